#pragma once
// A case in a time zone of its own: TZ as the case wants it, and as it was afterwards.
#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace mmtest {

class ScopedZone {
public:
    explicit ScopedZone(const char* tz) : had_(qEnvironmentVariableIsSet("TZ")), saved_(qgetenv("TZ"))
    {
        qputenv("TZ", tz);
        tzset();
    }
    ~ScopedZone()
    {
        if (had_)
            qputenv("TZ", saved_);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    bool had_;
    QByteArray saved_;
};

} // namespace mmtest
