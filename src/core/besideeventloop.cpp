#include "core/besideeventloop.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Lowers the calling thread alone (Linux keeps a nice value and an I/O class per thread).
void lowerThisThread()
{
    const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19) != 0)
        qWarning("a low-priority thread keeps its CPU priority: setpriority failed");
    constexpr int kWhoProcess = 1;   // IOPRIO_WHO_PROCESS: one thread, by its id
    constexpr int kClassIdle = 3;    // IOPRIO_CLASS_IDLE
    constexpr int kClassShift = 13;  // IOPRIO_CLASS_SHIFT
    if (::syscall(SYS_ioprio_set, kWhoProcess, tid, kClassIdle << kClassShift) != 0)
        qWarning("a low-priority thread keeps its I/O class: ioprio_set failed");
}

}  // namespace

bool runBesideEventLoop(const std::function<bool()>& work)
{
    QFutureWatcher<bool> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [work] { return work(); }));
    if (!watcher.isFinished())
        loop.exec();
    return watcher.result();
}

bool runBesideEventLoopAtLowestPriority(const std::function<bool()>& work)
{
    // A thread of its own: a pool thread lowered would stay low for the pool's next work.
    bool result = false;
    QThread* thread = QThread::create([&work, &result] {
        lowerThisThread();
        result = work();
    });
    QEventLoop loop;
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    if (!thread->isFinished())
        loop.exec();
    thread->wait();
    delete thread;
    return result;
}
