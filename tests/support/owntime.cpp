/*
 * Measures how long a process could really run, by subtracting from each interval the longest wait
 * for a core among its threads. OwnClock does the sums from /proc whenever it is asked,
 * OwnTimeBeside asks from a second thread while the caller is blocked, and waitUntilInOwnTime()
 * uses the clock for a deadline.
 */
#include "support/owntime.h"

#include "core/threadsched.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace mmtest {

OwnClock::OwnClock(qint64 pid)
    : m_tasks(pid > 0 ? QByteArrayLiteral("/proc/") + QByteArray::number(pid) + "/task/" : QByteArrayLiteral("/proc/self/task/"))
    , m_self(pid <= 0 || pid == qint64(::getpid()))
{
    m_wall.start();
    // This first look stores each thread's counters, so that later looks count differences and not
    // the waits since the threads began.
    ownMs();
}

qint64 OwnClock::ownMs()
{
    const qint64 now = m_wall.nsecsElapsed();
    const qint64 interval = now - m_lastWallNs;
    if (m_lastWallNs > 0 && interval < 10000000)  // a look at most every 10 ms: its own cost stays small
        return m_ownNs / 1000000;
    m_lastWallNs = now;
    QHash<qint64, ThreadSched> seen;
    const qint64 self = qint64(::gettid());
    qint64 longestWait = 0;
    for (const QString& tid : QDir(QString::fromLatin1(m_tasks)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray task = m_tasks + tid.toLatin1();
        const ThreadSched s = threadSchedAt(task + "/schedstat");
        const qint64 id = tid.toLongLong();
        seen.insert(id, s);
        const ThreadSched before = m_sched.value(id);  // a thread first seen: since its start
        // The kernel adds a wait for a core to a thread's count only once the thread runs again:
        // a thread ready now (state R) that ran less than the interval waited for the rest.
        const QByteArray stat = readProc(task + "/stat");
        // A thread's name stands in parentheses and may itself contain spaces or ")", so the state
        // letter is found two places after the last one.
        const int close = stat.lastIndexOf(')');
        // The calling thread is running while it looks, so its own R is no sign of waiting.
        const bool ready = (!m_self || id != self) && close > 0 && stat.size() > close + 2 && stat.at(close + 2) == 'R';
        // A ready thread that ran 5 ms of a 20 ms interval waited 15 ms; if that is the longest
        // wait, own time grows by 5 ms.
        const qint64 wait = ready ? interval - (s.cpuNs - before.cpuNs) : s.queuedNs - before.queuedNs;
        longestWait = std::max(longestWait, wait);
    }
    m_sched.swap(seen);
    // A wait reported late can exceed the interval; it is cut to it, so own time never runs
    // backwards.
    m_ownNs += std::max<qint64>(0, interval - std::min(longestWait, interval));
    return m_ownNs / 1000000;
}

std::string OwnClock::text()
{
    char t[120];
    std::snprintf(t, sizeof t, "%lld ms of the process's own time in %lld ms by the clock",
                  static_cast<long long>(ownMs()), static_cast<long long>(wallMs()));
    return t;
}

OwnTimeBeside::OwnTimeBeside()
    : m_looker([this] {
        // The thread uses the other members at once, so m_looker has to stay the last one
        // declared.
        const qint64 start = m_clock.ownMs();
        while (m_run.load()) {
            m_ownMs = m_clock.ownMs() - start;
            ::usleep(1000);
        }
        m_ownMs = m_clock.ownMs() - start;
        m_wallMs = m_clock.wallMs();
    })
{
}

OwnTimeBeside::~OwnTimeBeside()
{
    stop();
}

qint64 OwnTimeBeside::stop()
{
    m_run = false;
    // Joining makes the plain m_wallMs readable afterwards, and a second stop(), as from the
    // destructor, finds nothing to join.
    if (m_looker.joinable())
        m_looker.join();
    return m_ownMs.load();
}

bool waitUntilInOwnTime(const std::function<bool()>& pred, int ownMs, OwnClock* clock, int wallCapMs)
{
    OwnClock local;
    OwnClock& c = clock ? *clock : local;
    const qint64 ownStart = c.ownMs(), wallStart = c.wallMs();
    while (!pred()) {
        // The condition gets a last look after the deadline, as it may have come true since the
        // loop's test.
        if (c.ownMs() - ownStart > ownMs || c.wallMs() - wallStart > wallCapMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace mmtest
