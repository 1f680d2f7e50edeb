// The busy dialog: it stays up while its job runs on a thread of its own and closes, accepted,
// once the job has returned, however the job ends and whenever the end arrives.
#include "widgets/ccomp_diawait.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <gtest/gtest.h>

namespace {

const int kWatchdogMs = 5000;
const int kWatchdogResult = -99;

// Runs exec() with a watchdog that ends a dialog which never closes (result kWatchdogResult).
int execGuarded(QDialog& dialog)
{
    QTimer::singleShot(kWatchdogMs, &dialog, [&dialog] { dialog.done(kWatchdogResult); });
    return dialog.exec();
}

TEST(BusyDialog, StaysUpWhileTheJobRunsOffTheGuiThreadAndReturnsOneAfterIt)
{
    const struct {
        int jobMs;
    } cases[] = {{0}, {1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jobMs);
        std::atomic<bool> jobDone{false};
        QThread* jobThread = nullptr;
        QElapsedTimer sinceStart;
        sinceStart.start();
        CComp_DiaWait wait([&] {
            jobThread = QThread::currentThread();
            QThread::msleep(c.jobMs);
            jobDone = true;
        });
        // Nothing to press: it closes only through the end of its job.
        EXPECT_TRUE(wait.findChildren<QAbstractButton*>().isEmpty());
        bool shownWhileRunning = false;
        QTimer::singleShot(50, &wait, [&] { shownWhileRunning = wait.isVisible() && !jobDone; });
        const int result = execGuarded(wait);
        const qint64 elapsed = sinceStart.elapsed();

        EXPECT_EQ(result, 1);
        EXPECT_TRUE(jobDone);
        // (A job that returns at once may end before a loaded machine fires the probe.)
        if (c.jobMs > 0) {
            EXPECT_TRUE(shownWhileRunning);
        }
        EXPECT_FALSE(wait.isVisible());
        EXPECT_NE(jobThread, QThread::currentThread());
        // Even a job that returns at once keeps the picture up for 100 ms.
        EXPECT_GE(elapsed, std::max(100, c.jobMs));
        EXPECT_LT(elapsed, c.jobMs + 2000);
    }
}

TEST(BusyDialog, JobRunsWhileEveryThreadOfTheGlobalPoolIsTaken)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    QSemaphore release;
    QSemaphore started;
    // Long loops (the USB archive, the disk watcher) hold the pool's threads.
    for (int i = 0; i < threads; ++i) {
        QtConcurrent::run(pool, [&] {
            started.release();
            release.acquire();
        });
    }
    ASSERT_TRUE(started.tryAcquire(threads, 5000));

    std::atomic<bool> jobDone{false};
    CComp_DiaWait wait([&] { jobDone = true; });
    const int result = execGuarded(wait);
    release.release(threads);
    pool->waitForDone(5000);

    EXPECT_EQ(result, 1);
    EXPECT_TRUE(jobDone);
}

TEST(BusyDialog, JobThatEndedBeforeExecStillClosesTheDialog)
{
    // The creator is held up (events run, the end of the job is delivered) before it reaches
    // exec(): the dialog must not wait forever for an end that already came.
    CComp_DiaWait wait([] {});
    QTest::qWait(400);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(execGuarded(wait), 1);
    EXPECT_LT(t.elapsed(), 1000);
}

TEST(BusyDialog, DestroyingTheDialogWaitsForItsJob)
{
    std::atomic<bool> jobDone{false};
    QElapsedTimer t;
    t.start();
    {
        CComp_DiaWait wait([&] {
            QThread::msleep(300);
            jobDone = true;
        });
    }
    EXPECT_TRUE(jobDone);
    EXPECT_GE(t.elapsed(), 400);  // 100 ms before the job, 300 ms of job
    // No end of the job arrives for the dialog that is gone.
    QTest::qWait(50);
}

TEST(BusyDialog, JobThatThrowsStillClosesTheDialog)
{
    CComp_DiaWait wait([] { throw std::runtime_error("script missing"); });
    EXPECT_EQ(execGuarded(wait), 1);
}

} // namespace
