// A board that misbehaves on the line is told to the GUI side: one that does not take its output
// word, and one that answers no poll (whatever other frames it sends).
#include "linkfixture.h"

#include "platform/sys/clock.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QThread>
#include <ctime>

using mmtest::BoardSim;
using mmtest::hexBytes;

namespace {

// The board's log clock (CLOCK_MONOTONIC seconds), whatever the link's clock is set to.
double boardClock()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The link's notices as they are emitted, with the board's time.
struct Notices {
    QMutex mutex;
    QList<QPair<double, bool>> refuses, silent;

    void watch(IOThread* t)
    {
        QObject::connect(t, &IOThread::sigBoardRefuses, t, [this](bool on) {
            QMutexLocker lock(&mutex);
            refuses << qMakePair(boardClock(), on);
        }, Qt::DirectConnection);
        QObject::connect(t, &IOThread::sigBoardSilent, t, [this](bool on) {
            QMutexLocker lock(&mutex);
            silent << qMakePair(boardClock(), on);
        }, Qt::DirectConnection);
    }
    QList<QPair<double, bool>> refusals()
    {
        QMutexLocker lock(&mutex);
        return refuses;
    }
    QList<QPair<double, bool>> silences()
    {
        QMutexLocker lock(&mutex);
        return silent;
    }
};

// Output commands the board got in [from, to) of its clock.
QList<BoardSim::Entry> outputCommands(const BoardSim& board, double from, double to = 1e12)
{
    QList<BoardSim::Entry> out;
    for (const BoardSim::Entry& e : board.log())
        if (e.dir == QLatin1String("host>") && e.bytes.size() == 6 && uchar(e.bytes[1]) == 1 && e.t >= from && e.t < to)
            out << e;
    return out;
}

class BoardFaultTest : public LinkTest {
protected:
    // The link with its notices watched from the thread's first round.
    void startWatchedLink()
    {
        port = std::make_unique<ControlPort>();
        port->ioThread = new IOThread();
        notices.watch(port->ioThread);
        port->ioThread->start(QThread::InheritPriority);
        port->updateThreadProtectTiming();
    }
    Notices notices;
};

} // namespace

// The board's reply has room for ten outputs, the word has nine: a board whose replies carry a
// tenth bit holds the word all the same. Compared whole, it read as a board that never takes its
// word: told as a fault and sent the word ten times a second for good.
TEST_F(BoardFaultTest, ATenthBitInTheBoardsReplyIsNoOutputOfTheWord)
{
    startBoard();
    startWatchedLink();
    ASSERT_TRUE(waitForPolls(3));
    port->IOSetOut(0, 1);
    port->IOSetOut(2, 1);
    port->IOFlashOut();
    ASSERT_TRUE(mmtest::waitUntil([&] { return board->state().outputs == 0b101; }, 3000));
    ASSERT_TRUE(board->ok("refuse 1"));
    ASSERT_TRUE(board->ok("outputs 0x205"));
    const double since = boardClock();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < IOThread::kRefusedMs + 1000) {
        port->updateThreadProtectTiming();
        QThread::msleep(100);
    }
    ASSERT_TRUE(waitForPolls(10));
    EXPECT_TRUE(notices.refusals().isEmpty()) << "no fault told";
    EXPECT_TRUE(outputCommands(*board, since).isEmpty()) << "the board holds the word: nothing sent again";
}

// A board that answers every poll but keeps other outputs than the link wants: after a short
// while that is a fault, told once, and the word is sent again at a bounded rate until the board
// holds it; a board that takes the word late, within that while, is no fault.
TEST_F(BoardFaultTest, ABoardThatKeepsOtherOutputsThanWantedIsToldOnceAndNotFlooded)
{
    struct Case {
        const char* name;
        int refuseMs;     // the board ignores output commands this long after the word changed
        bool fault;
    };
    const Case cases[] = {
        {"takes the word after a second: no fault", 1000, false},
        {"takes the word after three seconds: a fault until then", 3000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        notices.refuses.clear();
        startBoard();
        startWatchedLink();
        ASSERT_TRUE(waitForPolls(3));
        ASSERT_TRUE(board->ok("refuse 1"));
        const double changed = boardClock();
        port->IOSetOut(0, 1);
        port->IOSetOut(2, 1);
        port->IOFlashOut();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < c.refuseMs) {
            port->updateThreadProtectTiming();
            QThread::msleep(100);
        }
        EXPECT_EQ(board->state().outputs, 0) << "refused so far";
        const double taken = boardClock();
        ASSERT_TRUE(board->ok("refuse 0"));
        ASSERT_TRUE(mmtest::waitUntil([&] { return board->state().outputs == 0b101; }, 3000)) << "the word is taken";
        ASSERT_TRUE(waitForPolls(10));

        const QList<QPair<double, bool>> said = notices.refusals();
        if (!c.fault) {
            EXPECT_TRUE(said.isEmpty()) << "a board that takes its word is no fault";
        } else {
            ASSERT_EQ(said.size(), 2) << "told once, and once that it holds the word again";
            EXPECT_TRUE(said[0].second);
            EXPECT_GE(said[0].first - changed, IOThread::kRefusedMs / 1000.0 - 0.05);
            EXPECT_LE(said[0].first - changed, IOThread::kRefusedMs / 1000.0 + 1.0);
            EXPECT_FALSE(said[1].second);
            EXPECT_GE(said[1].first, taken);
        }

        // Every command carried the wanted word: at once, a few times quickly, then at most ten a
        // second (a board that refused used to get one after each of ~135 replies a second).
        const QList<BoardSim::Entry> sent = outputCommands(*board, changed, taken);
        ASSERT_FALSE(sent.isEmpty());
        for (const BoardSim::Entry& e : sent)
            EXPECT_EQ(hexBytes(e.bytes), "5F 01 05 00 65 F5");
        EXPECT_LE(sent.first().t - changed, 0.5) << "the new word goes at once";
        const double span = taken - sent.first().t;
        const int bound = IOThread::kQuickResends + 1 + int(span * 1000 / IOThread::kResendMs) + 2;
        EXPECT_LE(sent.size(), bound) << "over " << span << " s";
        EXPECT_GE(sent.size(), int(span * 1000 / IOThread::kResendMs / 2)) << "still told while it refuses";
        // Held: nothing more is sent.
        const double settled = boardClock();
        ASSERT_TRUE(waitForPolls(20));
        EXPECT_TRUE(outputCommands(*board, settled).isEmpty());
        TearDown();
    }
}

// Only a status reply answers a poll. A board that answers none but sends a valid frame of another
// command now and then is silent all the same; a status frame does count. The link's clock is
// moved on a second at a time (its liveness refreshed as the cycle does) while the board's frames
// come in real time between the steps.
TEST_F(BoardFaultTest, OnlyAStatusReplyCountsAsTheBoardsAnswer)
{
    struct Case {
        const char* name;
        int strayCommand;
        bool silent;
    };
    const Case cases[] = {
        {"temperature frames", 3, true},
        {"frames of an unknown command", 5, true},
        {"status frames", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        notices.silent.clear();
        startBoard();
        startWatchedLink();
        ASSERT_TRUE(waitForPolls(3));
        ASSERT_TRUE(board->ok("silent 1"));
        ASSERT_TRUE(board->ok(QStringLiteral("stray %1 50").arg(c.strayCommand)));
        int movedMs = 0;
        while (movedMs < IOThread::kSilentMs + 2000 && notices.silences().isEmpty()) {
            QThread::msleep(120);  // a few stray frames reach the link
            Clock::advanceMs(1000);
            movedMs += 1000;
            port->updateThreadProtectTiming();
        }
        QThread::msleep(120);
        Clock::reset();
        const QList<QPair<double, bool>> said = notices.silences();
        if (c.silent) {
            ASSERT_EQ(said.size(), 1) << "silent, though frames came every 50 ms";
            EXPECT_TRUE(said[0].second);
            EXPECT_GE(movedMs, IOThread::kSilentMs - 1000) << "not before its time";
        } else {
            EXPECT_TRUE(said.isEmpty()) << "status frames are answers";
        }
        TearDown();
    }
}
