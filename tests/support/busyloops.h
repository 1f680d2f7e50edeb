#pragma once
// Busy loops sharing the cores of the appliance's cycle, as the cycle's image work shares them on a
// production cell: cycleCores() picks the first two cores the calling thread may run on, pinTo()
// puts the running appliance's threads on them (the threads it makes later inherit that), and the
// loops run beside it. The test's own peers (the board, the plant's clients) stay off them: on a
// plant they are other machines.
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QString>
#include <atomic>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace mmtest {

inline cpu_set_t cycleCores()
{
    cpu_set_t allowed, two;
    CPU_ZERO(&two);
    sched_getaffinity(0, sizeof allowed, &allowed);
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &two);
            ++n;
        }
    return two;
}

// Every thread of process `pid` on `cores`; false when one could not be moved.
inline bool pinTo(qint64 pid, const cpu_set_t& cores)
{
    bool all = pid > 0;
    for (const QString& tid : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        all = sched_setaffinity(pid_t(tid.toLongLong()), sizeof cores, &cores) == 0 && all;
    return all;
}

class BusyLoops {
public:
    BusyLoops(const cpu_set_t& cores, int perCore)
    {
        const int n = CPU_COUNT(&cores) * perCore;
        for (int i = 0; i < n; ++i)
            threads_.emplace_back([this, cores] {
                pthread_setaffinity_np(pthread_self(), sizeof cores, &cores);
                volatile unsigned x = 0;
                while (!stop_)
                    for (int k = 0; k < 100000; ++k)
                        x = x * 33 + unsigned(k);
            });
    }
    ~BusyLoops()
    {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;
    int count() const { return int(threads_.size()); }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The busy loops an appliance started in its own session (Appliance::Options::busyLoopsInSession):
// while this lives they spin on `cores`. On a production cell the image work that shares the
// cycle's cores is the appliance's own; the scheduler weighs a session (its autogroup) against
// the others as a whole, so loops in another session would take a share the cell never gives.
class SessionBusyLoops {
public:
    SessionBusyLoops(qint64 appPid, const QString& go, const cpu_set_t& cores)
        : go_(go)
    {
        const QString children = QString::fromLatin1(
            readAll(QStringLiteral("/proc/%1/task/%1/children").arg(appPid))).trimmed();
        for (const QString& pid : children.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (readAll(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains("busyloop.sh")
                && sched_setaffinity(pid_t(pid.toLongLong()), sizeof cores, &cores) == 0)
                ++count_;
        QFile f(go_);
        f.open(QIODevice::WriteOnly);
    }
    ~SessionBusyLoops() { QFile::remove(go_); }
    SessionBusyLoops(const SessionBusyLoops&) = delete;
    SessionBusyLoops& operator=(const SessionBusyLoops&) = delete;
    int count() const { return count_; }

private:
    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString go_;
    int count_ = 0;
};

} // namespace mmtest
