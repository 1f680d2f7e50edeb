#pragma once
// The appliance's wall clock under test: the real one shifted by an offset the test sets at any
// moment (libfaketime, preloaded into the appliance, reads it from a file). Timers run on the real
// monotonic clock.
#include "support/appliance.h"
#include "support/testsupport.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstdio>

namespace mmtest {

class FakeClock {
public:
    static QString library() { return QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"); }
    static bool available() { return QFileInfo::exists(library()); }

    // Before app.start(). cacheSeconds: how long the library keeps an offset it read (0: it reads
    // the file at every call of the clock, which a test of exact hours wants and a busy appliance
    // pays for).
    explicit FakeClock(Appliance& app, int cacheSeconds = 0)
        : file_(app.path(QStringLiteral("faketime.rc")))
    {
        app.options.env.insert(QStringLiteral("LD_PRELOAD"), library());
        app.options.env.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), file_);
        if (cacheSeconds <= 0)
            app.options.env.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
        else
            app.options.env.insert(QStringLiteral("FAKETIME_CACHE_DURATION"), QString::number(cacheSeconds));
        app.options.env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        writeFile(file_, "+0\n");
    }
    // False when the offset could not be written.
    bool set(const QDateTime& t)
    {
        offset_ = QDateTime::currentDateTime().secsTo(t);
        // Written whole under another name and renamed over the file: the library reads either
        // the old offset or the new one, never half a line or no file.
        const QString tmp = file_ + QStringLiteral(".tmp");
        writeFile(tmp, QStringLiteral("%1%2\n").arg(offset_ >= 0 ? "+" : "").arg(offset_).toUtf8());
        return std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(file_).constData()) == 0;
    }
    QDateTime now() const { return QDateTime::currentDateTime().addSecs(offset_); }

private:
    QString file_;
    qint64 offset_ = 0;
};

} // namespace mmtest
