// A wait beside the event loop: the work runs on another thread, the calling thread's timers keep
// firing until it is done, and its result comes back.
#include "core/besideeventloop.h"
#include "support/threadticks.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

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

} // namespace
