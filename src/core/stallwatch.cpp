/*
 * Measures how late a repeating timer fires on the thread whose event loop runs it, and logs a
 * warning when that lateness passes the limit. Each tick compares the thread's CPU time, context
 * switches and run-queue wait with the values kept from the tick before, so the figures describe
 * one gap. An optional sampler adds the stack and lock times; it has to exist before start().
 */
#include "core/stallwatch.h"
#include "core/stallsampler.h"
#include "core/threadsched.h"

#include <QDebug>
#include <QTimer>

#include <sys/resource.h>

namespace {

struct ThreadUsage {
    qint64 cpuUs = 0;
    long waits = 0;
    long preempted = 0;
};

// RUSAGE_THREAD counts the calling thread only, so this must run on the watched thread. If the
// call fails, all fields stay zero.
ThreadUsage threadUsage()
{
    ThreadUsage u;
    struct rusage r {};
    if (getrusage(RUSAGE_THREAD, &r) == 0) {
        u.cpuUs = qint64(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000 + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
        u.waits = r.ru_nvcsw;
        u.preempted = r.ru_nivcsw;
    }
    return u;
}

} // namespace

StallWatch::StallWatch(QObject* parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(kStallTickMs);
    connect(m_timer, &QTimer::timeout, this, &StallWatch::tick);
}

StallWatch::~StallWatch() = default;

// Call it on the thread to be watched, as the sampler watches the one that constructs it.
void StallWatch::sampleStacks()
{
    // A gap of the tick plus most of the limit is sampled, so that a stall above the limit has
    // been sampled at least once on a machine that wakes the watchdog a little late.
    if (!m_sampler)
        m_sampler = std::make_unique<StallSampler>(kStallTickMs + kStallLimitMs * 3 / 5, 30);
}

StallWatch* StallWatch::startFromEnvironment(QObject* parent)
{
    // Any non-empty value turns the watch on, even "0".
    if (qEnvironmentVariableIsEmpty("MM_STALL_WATCH"))
        return nullptr;
    auto* watch = new StallWatch(parent);
    watch->sampleStacks();
    watch->start();
    qInfo().noquote() << "stall watch on: GUI-thread lateness above" << kStallLimitMs << "ms is logged";
    return watch;
}

void StallWatch::start()
{
    m_clock.start();
    m_last = 0;
    const ThreadUsage u = threadUsage();
    m_cpuUs = u.cpuUs;
    m_waits = u.waits;
    m_preempted = u.preempted;
    m_queuedNs = threadSchedNow().queuedNs;
    if (m_sampler)
        m_sampler->start();
    m_timer->start();
}

QString StallWatch::line(qint64 ms)
{
    return QStringLiteral("%1%2 ms").arg(QLatin1String(kStallLinePrefix)).arg(ms);
}

QString StallWatch::line(qint64 ms, qint64 cpuMs, qint64 queuedMs, long waits, long preempted, qint64 lockedMs, qint64 displayMs)
{
    // A negative lockedMs means there is no sampler, and drops the display time too.
    const QString locked = lockedMs < 0 ? QString() : QStringLiteral(", locked %1 ms, display %2 ms").arg(lockedMs).arg(displayMs);
    return line(ms) + QStringLiteral(" (cpu %1 ms, queued %2 ms, %3 waits, %4 preempted%5)")
                          .arg(cpuMs)
                          .arg(queuedMs)
                          .arg(waits)
                          .arg(preempted)
                          .arg(locked);
}

void StallWatch::tick()
{
    const qint64 now = m_clock.elapsed();
    // With a 20 ms tick, 320 ms between ticks is 300 ms late; the CPU and queue figures still
    // cover all 320.
    const qint64 late = now - m_last - kStallTickMs;
    m_last = now;
    const ThreadUsage u = threadUsage();
    const qint64 queuedNs = threadSchedNow().queuedNs;
    if (m_sampler)
        m_sampler->tick();
    // Taken on every tick, so samples from a gap below the limit are not reported with a later
    // stall.
    const QString where = m_sampler ? m_sampler->take() : QString();
    if (late > kStallLimitMs) {
        ++m_stalls;
        qWarning().noquote() << line(late, (u.cpuUs - m_cpuUs) / 1000, (queuedNs - m_queuedNs) / 1000000,
                                     u.waits - m_waits, u.preempted - m_preempted, m_sampler ? m_sampler->lockedMs() : -1,
                                     m_sampler ? m_sampler->displayMs() : 0);
        if (!where.isEmpty())
            qWarning().noquote() << where;
    }
    m_cpuUs = u.cpuUs;
    m_waits = u.waits;
    m_preempted = u.preempted;
    m_queuedNs = queuedNs;
}
