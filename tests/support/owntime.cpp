#include "support/owntime.h"

#include "core/threadsched.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace mmtest {

OwnClock::OwnClock()
{
    m_wall.start();
    ownMs();
}

qint64 OwnClock::ownMs()
{
    const qint64 now = m_wall.nsecsElapsed();
    const qint64 interval = now - m_lastWallNs;
    if (m_lastWallNs > 0 && interval < 10000000)  // a look at most every 10 ms: its own cost stays small
        return m_ownNs / 1000000;
    m_lastWallNs = now;
    QHash<qint64, qint64> queued;
    qint64 longestQueued = 0;
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const ThreadSched s = threadSchedAt(QByteArrayLiteral("/proc/self/task/") + tid.toLatin1() + "/schedstat");
        const qint64 id = tid.toLongLong();
        queued.insert(id, s.queuedNs);
        // A thread first seen now stood ready at most since its start, within this interval.
        longestQueued = std::max(longestQueued, s.queuedNs - m_queuedNs.value(id, 0));
    }
    m_queuedNs.swap(queued);
    m_ownNs += std::max<qint64>(0, interval - longestQueued);
    return m_ownNs / 1000000;
}

std::string OwnClock::text()
{
    char t[120];
    std::snprintf(t, sizeof t, "%lld ms of the process's own time in %lld ms by the clock",
                  static_cast<long long>(ownMs()), static_cast<long long>(wallMs()));
    return t;
}

bool waitUntilInOwnTime(const std::function<bool()>& pred, int ownMs, OwnClock* clock, int wallCapMs)
{
    OwnClock local;
    OwnClock& c = clock ? *clock : local;
    const qint64 ownStart = c.ownMs(), wallStart = c.wallMs();
    while (!pred()) {
        if (c.ownMs() - ownStart > ownMs || c.wallMs() - wallStart > wallCapMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace mmtest
