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

// The board is not heard while the verdict's OK pulse comes and goes (a board, or the thread
// that polls it, kept off the cores longer than the pulse lasts): the polling thread sends a word
// only when a reply shows the board holding another one, so the pulse that was over before the
// next reply never reached the board and the machine never got its OK. The pulse stands at the
// board for its length once the board answers again.
TEST(LatePassE2e, AnOkPulseOverBeforeTheBoardIsHeardAgainStandsThereForItsLength)
{
    mmtest::Appliance app;
    int inverted = 0;
    QString why;
    ASSERT_TRUE(cyclee2e::startLatencyRun(app, &inverted, &why)) << why.toStdString();
    const auto result = [&](int w) { return ((w ^ inverted) & 2) != 0; };  // output 1: the OK pulse
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const double since = cyclee2e::boardNow(app);
        ASSERT_TRUE(app.setInput(0, true));
        // The board goes silent once it has reported the input: the cycle reads it and judges
        // meanwhile (the OK pulse lasts 100 ms).
        ASSERT_TRUE(mmtest::waitUntil([&] { return !cyclee2e::risingEdges(app, since).empty(); }, 4000));
        ASSERT_TRUE(app.board().ok(QStringLiteral("silent 1")));
        QThread::msleep(500);  // the length of the silence, several pulses long
        const double heard = cyclee2e::boardNow(app);
        ASSERT_TRUE(app.board().ok(QStringLiteral("silent 0")));
        cyclee2e::Word ok{}, end{};
        EXPECT_TRUE(cyclee2e::waitForWord(app, since, result, &ok, 4000))
            << qPrintable(cyclee2e::wordTrace(cyclee2e::outputWords(app), since, inverted));
        if (ok.t > 0) {
            // It stood the pulse's 100 ms at the board (it came after the silence unless the
            // board took it just before).
            ASSERT_TRUE(cyclee2e::waitForWord(app, ok.t, [&](int x) { return !result(x); }, &end));
            std::printf("round %d: the OK pulse at the board %+.0f ms after the silence, for %.0f ms\n", round,
                        (ok.t - heard) * 1000, (end.t - ok.t) * 1000);
            EXPECT_GE(end.t - ok.t, 0.095) << qPrintable(cyclee2e::wordTrace(cyclee2e::outputWords(app), since, inverted));
        }
        // The input falls and the board reports it before the next round.
        const double fall = cyclee2e::boardNow(app);
        ASSERT_TRUE(app.setInput(0, false));
        ASSERT_TRUE(mmtest::waitUntil([&] {
            for (const mmtest::BoardSim::Entry& e : app.board().log())
                if (e.t > fall && e.dir == QLatin1String("board>") && e.bytes.size() == 8 && uchar(e.bytes[1]) == 2 && !(uchar(e.bytes[2]) & 1))
                    return true;
            return false;
        }, 4000));
    }
}

} // namespace
