// A wait beside the event loop: the work runs on another thread, the calling thread's timers keep
// firing until it is done, and its result comes back.
#include "core/besideeventloop.h"
#include "support/testsupport.h"
#include "support/threadticks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

TEST(BesideEventLoop, TheCallingThreadKeepsServingItsTimersWhileTheWorkWaits)
{
    for (const bool result : {true, false}) {
        SCOPED_TRACE(result);
        mmtest::ThreadTicks tick;
        QThread* caller = QThread::currentThread();
        QThread* worker = nullptr;
        tick.start();
        const bool got = runBesideEventLoop([&] {
            worker = QThread::currentThread();
            QThread::msleep(250);  // a slow disk
            return result;
        });
        const qint64 took = tick.elapsed();
        tick.stop();
        EXPECT_EQ(got, result);
        EXPECT_NE(worker, caller);
        EXPECT_GE(took, 240);
        EXPECT_GE(tick.ticks(), 10);
        EXPECT_LT(tick.longestOwnGap(), 150) << "the calling thread stood still: " << tick.ownGapText();
    }
}

// Work that must leave the processor and the disk to the cycle runs at nice 19 in the idle I/O
// class, on a thread of its own: the calling thread keeps its priority and serves its timers
// meanwhile.
TEST(BesideEventLoop, LowPriorityWorkRunsAloneAtTheLowestCpuAndIoPriority)
{
    const auto nice = [] { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); };
    const auto ioClass = [] { return static_cast<int>(::syscall(SYS_ioprio_get, 1, ::syscall(SYS_gettid))) >> 13; };
    const int callerNice = nice();
    const int callerIo = ioClass();
    mmtest::ThreadTicks tick;
    int workNice = -100, workIo = -1;
    QThread* worker = nullptr;
    tick.start();
    const bool got = runBesideEventLoopAtLowestPriority([&] {
        workNice = nice();
        workIo = ioClass();
        worker = QThread::currentThread();
        QThread::msleep(250);
        return true;
    });
    tick.stop();
    EXPECT_TRUE(got);
    EXPECT_NE(worker, QThread::currentThread());
    EXPECT_EQ(workNice, 19);
    EXPECT_EQ(workIo, 3) << "the idle I/O class";
    EXPECT_EQ(nice(), callerNice);
    EXPECT_EQ(ioClass(), callerIo);
    EXPECT_GE(tick.ticks(), 10);

    // Work on the shared pool runs low as well (that the pool's thread is raised again after it:
    // tests/platform/workthreads_test.cpp).
    int poolNice = -100;
    EXPECT_TRUE(runBesideEventLoop([&] {
        poolNice = nice();
        return true;
    }));
    EXPECT_EQ(poolNice, 19);
}

// What the low-priority thread does after its work (its thread-local objects destroyed, its
// memory given back, its exit) is never waited for by the caller, and it does it at the main
// thread's priority: a thread-local object whose destructor takes 400 ms and records the thread's
// priority then.
struct SlowEnd {
    static std::atomic<int> niceAtEnd;
    static std::atomic<bool> ended;
    bool touched = false;
    ~SlowEnd()
    {
        if (!touched)
            return;
        niceAtEnd = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
        QThread::msleep(400);
        ended = true;
    }
};
std::atomic<int> SlowEnd::niceAtEnd{-100};
std::atomic<bool> SlowEnd::ended{false};
thread_local SlowEnd slowEnd;

TEST(BesideEventLoop, TheCallerNeverWaitsForTheLowPriorityThreadsEnd)
{
    const int callerNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    SlowEnd::ended = false;
    QElapsedTimer took;
    took.start();
    EXPECT_TRUE(runBesideEventLoopAtLowestPriority([] {
        slowEnd.touched = true;
        return true;
    }));
    EXPECT_FALSE(SlowEnd::ended) << "the caller waited " << took.elapsed() << " ms for the thread to end";
    mmtest::waitUntil([] { return SlowEnd::ended.load(); }, 5000);
    ASSERT_TRUE(SlowEnd::ended);
    EXPECT_EQ(SlowEnd::niceAtEnd, callerNice);
}

} // namespace
