// Timing and framing figures of the board link that the inspection cycle relies on: the request
// pace, the liveness limit and a single output command per pass.
#include "linkfixture.h"

#include "platform/sys/clock.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <algorithm>

using mmtest::BoardSim;

namespace {

QList<double> statusRequestTimes(const BoardSim& board)
{
    QList<double> t;
    for (const BoardSim::Entry& e : board.log()) {
        if (e.dir == QLatin1String("host>") && e.bytes.size() == 6 && uchar(e.bytes[1]) == 2)
            t << e.t;
    }
    return t;
}

int outputCommands(const BoardSim& board)
{
    int n = 0;
    for (const QByteArray& f : board.hostFrames())
        n += f.size() == 6 && uchar(f[1]) == 1;
    return n;
}

// The timer slack of this process's thread called `name`, in nanoseconds; -1 when there is none.
long timerSlackOfThread(const QString& name)
{
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly) || QString::fromLatin1(comm.readAll()).trimmed() != name)
            continue;
        // The kernel shows a thread's slack at the top level of /proc only.
        QFile slack(QStringLiteral("/proc/") + tid + QStringLiteral("/timerslack_ns"));
        if (!slack.open(QIODevice::ReadOnly))
            return -1;
        return QString::fromLatin1(slack.readAll()).trimmed().toLong();
    }
    return -1;
}

} // namespace

TEST_F(LinkTest, ThePollingThreadSleepsItsFiveMillisecondsWithoutTimerSlack)
{
    // Both the reply to a request and an output word published by the cycle wait one pass of
    // the polling thread before they are taken; the kernel's default slack of 50 us would
    // lengthen each of those waits. The slack is read where the kernel keeps it, so the figure
    // does not depend on how loaded the machine is.
    startBoard();
    startLink();
    ASSERT_TRUE(waitForPolls(3));
    const long slack = timerSlackOfThread(QStringLiteral("IOThread"));
    ASSERT_GE(slack, 0) << "the polling thread is found under its class name";
    EXPECT_LE(slack, 1000);
}

TEST_F(LinkTest, StatusRequestsFollowEachOtherFiveMillisecondsApart)
{
    startBoard();
    startLink();
    ASSERT_TRUE(waitForPolls(300));
    const QList<double> t = statusRequestTimes(*board);
    ASSERT_GE(t.size(), 300);
    std::vector<double> gaps;
    for (int k = 1; k < t.size(); ++k)
        gaps.push_back((t[k] - t[k - 1]) * 1000.0);
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const double median = gaps[gaps.size() / 2];
    // One request per pass and a 5 ms sleep between passes: a 4 ms or a 10 ms loop falls outside.
    EXPECT_GE(median, 4.9);
    EXPECT_LE(median, 7.5);
}

TEST_F(LinkTest, PollingGoesOnTenSecondsAfterTheLastRefreshAndStopsAtEleven)
{
    startBoard();
    startLink();
    ASSERT_TRUE(waitForPolls(3));
    // Refresh just after a whole second of the monotonic clock, so that the next 0.8 s stay in
    // the same whole second.
    ASSERT_TRUE(mmtest::waitUntil([] { return Clock::monotonicMs() % 1000 < 50; }, 3000));
    port->updateThreadProtectTiming();
    Clock::advanceMs(10000);
    // Within the 0.8 s left of that whole second.
    EXPECT_TRUE(waitForPolls(20, 800)) << "ten seconds without a refresh: still polling";

    // Eleven seconds: the board is left alone. A request already under way may still arrive
    // (late, on a loaded machine); a polling link sends a hundred in that time.
    Clock::advanceMs(1000);
    const long before = board->state().cmd2;
    QThread::msleep(800);
    EXPECT_LE(board->state().cmd2 - before, 2) << "eleven seconds: the board is left alone";

    port->updateThreadProtectTiming();
    EXPECT_TRUE(waitForPolls(5, 3000));
    Clock::reset();
}

TEST_F(LinkTest, SeveralDisagreeingRepliesInOneReadBringOneOutputCommand)
{
    startBoard();
    startLink();
    ASSERT_TRUE(waitForPolls(3));
    ASSERT_TRUE(board->ok("silent 1"));
    port->IOSetOut(1, 1);
    port->IOFlashOut();
    QThread::msleep(100);
    const QByteArray reply = BoardSim::boardFrame(2, 0, 0, 0, 0);  // the board holds no output
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        const int before = outputCommands(*board);
        ASSERT_TRUE(board->ok(BoardSim::rawCommand(reply + reply + reply)));
        ASSERT_TRUE(mmtest::waitUntil([&] { return outputCommands(*board) > before; }, 2000));
        QThread::msleep(100);
        EXPECT_EQ(outputCommands(*board), before + 1);
    }
    Clock::reset();
}

// The cycle's pass may come late (a long evaluation, a repaint): a pulse that began and ended
// meanwhile is still one edge, for an input active high and for one active low.
TEST_F(LinkTest, APulseOverBeforeTheNextPassIsStillOneEdge)
{
    for (int inverted : {0, 1}) {
        SCOPED_TRACE(inverted);
        SetUp();
        para.inInitState[4] = inverted;
        startBoard(inverted ? 1 << 4 : 0);
        startLink();
        ASSERT_TRUE(waitForPolls(3));
        EXPECT_EQ(port->IOInTrigger(4), 0);
        ASSERT_TRUE(board->ok("pulse 4 60"));
        // No pass while the pulse lasts.
        QThread::msleep(200);
        ASSERT_TRUE(waitForPolls(3));
        EXPECT_EQ(port->IOInTrigger(4), 1);
        EXPECT_EQ(port->IOInTrigger(4), 0);
        TearDown();
    }
}
