#include "platform/sys/clock.h"

#include <QElapsedTimer>
#include <QMutex>

namespace {
QMutex gClockMutex;
bool gFixed = false;
qint64 gFixedMs = 0;
qint64 gOffsetMs = 0;
qint64 gMonotonicShift = 0;
}

namespace Clock {

qint64 epochMs()
{
    QMutexLocker lock(&gClockMutex);
    if (gFixed)
        return gFixedMs;
    return QDateTime::currentMSecsSinceEpoch() + gOffsetMs;
}

QDateTime now()
{
    return QDateTime::fromMSecsSinceEpoch(epochMs());
}

qint64 monotonicMs()
{
    static QElapsedTimer timer = [] { QElapsedTimer t; t.start(); return t; }();
    QMutexLocker lock(&gClockMutex);
    return timer.elapsed() + gMonotonicShift;
}

void setFixed(const QDateTime& t)
{
    QMutexLocker lock(&gClockMutex);
    gFixed = true;
    gFixedMs = t.toMSecsSinceEpoch();
}

void advanceMs(qint64 ms)
{
    QMutexLocker lock(&gClockMutex);
    if (gFixed)
        gFixedMs += ms;
    else
        gOffsetMs += ms;
    gMonotonicShift += ms;
}

void reset()
{
    QMutexLocker lock(&gClockMutex);
    gFixed = false;
    gFixedMs = 0;
    gOffsetMs = 0;
    gMonotonicShift = 0;
}

}
