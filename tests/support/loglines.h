#pragma once
// Every log line written while a LogLines lives, from any thread (the message handler is the
// process's; one LogLines at a time).
#include <QStringList>
#include <QtGlobal>

namespace mmtest {

class LogLines {
public:
    LogLines();
    ~LogLines();
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    QStringList lines() const;
    int count(const QString& text) const;  // lines containing text

private:
    QtMessageHandler previous;
};

} // namespace mmtest
