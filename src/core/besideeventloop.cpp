#include "core/besideeventloop.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cerrno>
#include <thread>

#include <sys/eventfd.h>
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

// Gives the calling thread the main thread's CPU priority back and the I/O class that follows
// from it (quietly: a process without the right to raise a thread's priority keeps it low).
void restoreThisThread()
{
    const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    errno = 0;
    const int mainNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), mainNice);
    constexpr int kWhoProcess = 1;
    ::syscall(SYS_ioprio_set, kWhoProcess, tid, 0);  // no class: the one the CPU priority gives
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

AtLowestPriority::AtLowestPriority()
{
    lowerThisThread();
}

AtLowestPriority::~AtLowestPriority()
{
    restoreThisThread();
}

bool runBesideEventLoopOnOwnThread(const std::function<bool()>& work)
{
    // The calling thread never waits for the thread: no join, no mutex, no posted event (each
    // would let a thread that the cycle's work keeps off the cores hold the caller). It learns of
    // the end by an eventfd its event loop watches, and the thread touches nothing of the caller's
    // after it has written that.
    const int done = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (done < 0) {
        qWarning("work runs beside the event loop on the pool: no eventfd");
        return runBesideEventLoop(work);
    }
    std::atomic<bool> result{false};
    std::thread([&work, &result, done] {
        result.store(work(), std::memory_order_release);
        const quint64 one = 1;
        while (::write(done, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }).detach();
    QEventLoop loop;
    QSocketNotifier ended(done, QSocketNotifier::Read);
    bool over = false;
    QObject::connect(&ended, &QSocketNotifier::activated, &loop, [&] {
        quint64 count = 0;
        if (::read(done, &count, sizeof count) == sizeof count && count > 0) {
            over = true;
            loop.quit();
        }
    });
    while (!over)
        loop.exec();
    ended.setEnabled(false);
    ::close(done);
    return result.load(std::memory_order_acquire);
}

bool runBesideEventLoopAtLowestPriority(const std::function<bool()>& work)
{
    // A thread of its own: a pool thread lowered would stay low for the pool's next work. The
    // thread's end (its memory given back, its exit) comes at the usual priority, so that no lock
    // the allocator takes meanwhile is held by a thread kept off the cores.
    return runBesideEventLoopOnOwnThread([&work] {
        AtLowestPriority low;
        return work();
    });
}
