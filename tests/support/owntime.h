#pragma once
// The process's own time: the time by the clock less, in each moment, the time its most delayed
// thread stood ready on a run queue while other processes had the cores (each thread's schedstat,
// and for a thread ready at a look the part of the interval it did not run).
// Work beside the cycle runs at the lowest priority, so a machine whose cores are busy stretches
// its deliveries and copies without bound; a wait whose deadline is counted in own time still runs
// out when the work is lost or stuck (its threads asleep, or running on their own time), and does
// not run out while the machine keeps the work from a core. Busy loops of the waiting process
// itself stand ready all the time and stop this clock: they belong in a process of their own.
#include "core/threadsched.h"

#include <QElapsedTimer>
#include <QHash>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace mmtest {

class OwnClock {
public:
    // pid: another process whose own time is counted (the appliance a case drives); 0 for this one.
    explicit OwnClock(qint64 pid = 0);
    // Reads every thread's schedstat and counts the time since the last look; call it often (a
    // thread that ends between two looks takes its time on the run queue with it).
    qint64 ownMs();
    qint64 wallMs() const { return m_wall.elapsed(); }
    std::string text();

private:
    QByteArray m_tasks;  // "/proc/<pid>/task/"
    bool m_self = true;
    QElapsedTimer m_wall;
    qint64 m_lastWallNs = 0;
    qint64 m_ownNs = 0;
    QHash<qint64, ThreadSched> m_sched;  // by thread id
};

// Own time across a call that blocks the calling thread (a nested event loop, a wait for a thread
// to end): a thread of its own looks at the process every millisecond while this lives.
class OwnTimeBeside {
public:
    OwnTimeBeside();
    ~OwnTimeBeside();
    OwnTimeBeside(const OwnTimeBeside&) = delete;
    OwnTimeBeside& operator=(const OwnTimeBeside&) = delete;
    // Stops looking; the own ms since construction (the same on every later call).
    qint64 stop();
    qint64 wallMs() const { return m_wallMs; }

private:
    OwnClock m_clock;
    std::atomic<bool> m_run{true};
    std::atomic<qint64> m_ownMs{0};
    qint64 m_wallMs = 0;
    std::thread m_looker;
};

// Processes events until pred() is true, or ownMs of the process's own time pass, or wallCapMs by
// the clock (the bound of a machine that never lets the work run); returns pred(). `clock`, when
// given, is the clock used, for the message of a failure.
bool waitUntilInOwnTime(const std::function<bool()>& pred, int ownMs, OwnClock* clock = nullptr,
                        int wallCapMs = 600000);

} // namespace mmtest
