#include "platform/sys/clock.h"

#include <QElapsedTimer>

#include <atomic>

// Every thread reads the clock, the cycle's and those at the lowest priority beside it alike: a
// lock here would let a thread kept off the cores with it held stop the cycle's next reading. So
// nothing here is locked: what the tests set is kept in atomics, the value before the flag that
// makes it count, and a reader takes each with one load.
namespace {
std::atomic<bool> gFixed{false};
std::atomic<qint64> gFixedMs{0};
std::atomic<qint64> gOffsetMs{0};
std::atomic<qint64> gMonotonicShift{0};

const QElapsedTimer& monotonicBase()
{
    static const QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
}

namespace Clock {

qint64 epochMs()
{
    if (gFixed.load())
        return gFixedMs.load();
    return QDateTime::currentMSecsSinceEpoch() + gOffsetMs.load();
}

QDateTime now()
{
    return QDateTime::fromMSecsSinceEpoch(epochMs());
}

qint64 monotonicMs()
{
    return monotonicBase().elapsed() + gMonotonicShift.load();
}

void setFixed(const QDateTime& t)
{
    gFixedMs.store(t.toMSecsSinceEpoch());
    gFixed.store(true);
}

void advanceMs(qint64 ms)
{
    if (gFixed.load())
        gFixedMs.fetch_add(ms);
    else
        gOffsetMs.fetch_add(ms);
    gMonotonicShift.fetch_add(ms);
}

void reset()
{
    gFixed.store(false);
    gFixedMs.store(0);
    gOffsetMs.store(0);
    gMonotonicShift.store(0);
}

}
