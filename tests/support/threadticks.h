#pragma once
// Whether the calling thread keeps serving its events: a 10 ms timer counting its ticks and the
// longest gap between two of them, for tests that run a slow operation against a slowed fake.
// Tests judge the thread by its own standstill in a gap (running, or asleep in a wait it
// entered), not by the time it stood ready on the run queue while other processes had the cores
// (core/threadsched.h): that time a loaded machine adds and no code of ours can prevent.
// Where the thread's work is what is judged (a handler or a parser fed hostile input), the most
// CPU time it ran in one gap is the figure: waits a loaded machine stretches (a page brought in
// from a busy disk, a lock held by a thread off its core) do not count in it.
#include "core/threadsched.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>

namespace mmtest {

class ThreadTicks {
public:
    ThreadTicks()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            const ThreadSched sched = threadSchedNow();
            const qint64 gap = now - m_last;
            m_longest = std::max(m_longest, gap);
            const qint64 queuedInGap = (sched.queuedNs - m_lastSched.queuedNs) / 1000000;
            const qint64 own = gap - queuedInGap;
            const qint64 cpuInGap = (sched.cpuNs - m_lastSched.cpuNs) / 1000000;
            if (cpuInGap > m_longestCpu) {
                m_longestCpu = cpuInGap;
                m_longestCpuGap = gap;
            }
            m_longestAsleep = std::max(m_longestAsleep, own - cpuInGap);
            if (own > m_longestOwn) {
                m_longestOwn = own;
                m_longestOwnQueued = queuedInGap;
                m_longestOwnCpu = cpuInGap;
                m_longestOwnGap = gap;
            }
            m_last = now;
            m_lastSched = sched;
            ++m_ticks;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_lastSched = threadSchedNow();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    qint64 elapsed() const { return m_clock.elapsed(); }
    // The longest gap less the time the thread stood on the run queue in it.
    qint64 longestOwnGap() const { return m_longestOwn; }
    // The most CPU time the thread ran in one gap.
    qint64 longestCpuInGap() const { return m_longestCpu; }
    // The longest the thread slept in waits it entered within one gap (its own time less the
    // time it ran): what a wait for another thread or the disk costs it, which the machine's
    // load stretches far less than the time the thread's own work takes.
    qint64 longestAsleepInGap() const { return m_longestAsleep; }
    int ticks() const { return m_ticks; }
    std::string cpuGapText() const
    {
        char text[120];
        std::snprintf(text, sizeof text, "%lld ms running in a gap of %lld ms; ",
                      static_cast<long long>(m_longestCpu), static_cast<long long>(m_longestCpuGap));
        return text + ownGapText();
    }
    std::string ownGapText() const
    {
        char text[200];
        std::snprintf(text, sizeof text,
                      "%lld ms of its own (%lld ms running) in a gap of %lld ms (%lld ms waiting for a core); longest gap %lld ms",
                      static_cast<long long>(m_longestOwn), static_cast<long long>(m_longestOwnCpu),
                      static_cast<long long>(m_longestOwnGap), static_cast<long long>(m_longestOwnQueued),
                      static_cast<long long>(m_longest));
        return text;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_longest = 0;
    ThreadSched m_lastSched;
    qint64 m_longestOwn = 0, m_longestOwnQueued = 0, m_longestOwnCpu = 0, m_longestOwnGap = 0;
    qint64 m_longestCpu = 0, m_longestCpuGap = 0;
    qint64 m_longestAsleep = 0;
    int m_ticks = 0;
};

} // namespace mmtest
