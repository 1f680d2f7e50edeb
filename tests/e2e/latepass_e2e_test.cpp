// The cycle's pass comes late: the appliance's GUI thread, which runs the cycle, is held stopped
// (ptrace) for longer than a trigger lasts, as a saturated machine keeps it off its core for a
// second, while its board thread goes on polling the board. What the board reported meanwhile
// must reach the cycle.
#include "cyclefixture.h"

#include "support/testsupport.h"

#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <thread>

namespace {

// Holds thread `tid` stopped for `ms` milliseconds; false when it could not be stopped.
bool holdThread(pid_t tid, int ms)
{
    if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0)
        return false;
    if (::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
        ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
        return false;
    }
    int status = 0;
    ::waitpid(tid, &status, __WALL);
    QThread::msleep(ms);
    ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    return true;
}

// The cycle read the end of one trigger only after the next one had come and gone: the input
// fell, rose and fell between two of its passes. Before, the pass took that for the first
// trigger's fall and the second trigger was never judged.
TEST(LatePassE2e, ATriggerThatComesAndGoesWhileTheCycleIsHeldIsJudged)
{
    mmtest::Appliance app;
    int inverted = 0;
    QString why;
    ASSERT_TRUE(cyclee2e::startLatencyRun(app, &inverted, &why)) << why.toStdString();
    const auto result = [&](int w) { return ((w ^ inverted) & 2) != 0; };  // output 1: the OK pulse
    const pid_t gui = pid_t(app.pid());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // A trigger judged as usual, its input still standing when its OK pulse is over: the
        // cycle read it active and is held before the input falls.
        double since = cyclee2e::boardNow(app);
        ASSERT_TRUE(app.setInput(0, true));
        cyclee2e::Word w{};
        ASSERT_TRUE(cyclee2e::waitForWord(app, since, result, &w));
        ASSERT_TRUE(cyclee2e::waitForWord(app, w.t, [&](int x) { return !result(x); }, nullptr));
        since = cyclee2e::boardNow(app);
        bool held = false;
        std::thread holder([&] { held = holdThread(gui, 1200); });
        QThread::msleep(200);
        ASSERT_TRUE(app.setInput(0, false));
        QThread::msleep(150);
        ASSERT_TRUE(app.pulseInput(0, 150));
        holder.join();
        ASSERT_TRUE(held);
        EXPECT_TRUE(cyclee2e::waitForWord(app, since + 0.3, result, nullptr, 4000))
            << qPrintable(cyclee2e::wordTrace(cyclee2e::outputWords(app), since, inverted));
        QThread::msleep(300);
    }
}

} // namespace
