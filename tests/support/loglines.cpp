/*
 * Collects log messages through a process-wide Qt message handler into a static list, which the
 * mutex guards because any thread may log. While capturing, messages are not passed on to the
 * earlier handler.
 */
#include "support/loglines.h"

#include <QMutex>
#include <QMutexLocker>

namespace mmtest {

namespace {

QMutex gMutex;
QStringList gLines;
bool gCapturing = false;

void capture(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    QMutexLocker lock(&gMutex);
    if (gCapturing)
        gLines << msg;
}

} // namespace

LogLines::LogLines()
{
    {
        QMutexLocker lock(&gMutex);
        gLines.clear();
        gCapturing = true;
    }
    previous = qInstallMessageHandler(capture);
}

LogLines::~LogLines()
{
    qInstallMessageHandler(previous);
    QMutexLocker lock(&gMutex);
    gCapturing = false;
}

QStringList LogLines::lines() const
{
    QMutexLocker lock(&gMutex);
    return gLines;
}

int LogLines::count(const QString& text) const
{
    int n = 0;
    // lines() takes the lock itself and returns a copy, so count() must not hold the mutex here.
    for (const QString& line : lines())
        n += line.contains(text) ? 1 : 0;
    return n;
}

} // namespace mmtest
