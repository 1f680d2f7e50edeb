#include "core/besideeventloop.h"
#include "platform/sys/workthreads.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

bool runBesideEventLoop(const std::function<bool()>& work)
{
    QFutureWatcher<bool> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(BesidePool::shared().run([work] { return work(); }));
    if (!watcher.isFinished())
        loop.exec();
    return watcher.result();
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
    besideThread([&work, &result, done] {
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
    return runBesideEventLoopOnOwnThread(work);
}
