// A lost camera does not stall the GUI thread: the cycle's passes, once a second while the camera
// is away, keep the board link alive. A board that goes silent during a long loss is said, and one
// plugged again is told the cut the loss holds at once, not when the camera comes back. The same
// holds while the production limit's box waits for its confirm and the machine keeps signalling.
#include "cyclerig.h"

#include "core/globals.h"
#include "platform/sys/clock.h"
#include "support/boardsim.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QTest>
#include <functional>

namespace {

class CameraLossOnTheBoard : public CycleTest {
protected:
    void TearDown() override
    {
        Clock::reset();
        CycleTest::TearDown();  // the link (and its thread) before the board
        board.reset();
    }

    // One second of the loss: the link's clock moves on and the cycle makes its pass, as the run
    // timer does while a camera is lost; then the I/O thread has some rounds.
    void lostSecond()
    {
        Clock::advanceMs(1000);
        pass();
        QTest::qWait(40);
    }
    // One second of the limit's box: the link's clock moves on, the cycle's own timer makes its
    // passes (the test makes none) and the I/O thread has some rounds.
    void boxSecond()
    {
        Clock::advanceMs(1000);
        QTest::qWait(150);
    }
    // A board on the link, its thread running; the window's reactions to the thread are the test's.
    void startLinked()
    {
        board = std::make_unique<mmtest::BoardSim>(QStringList{mmtest::sysRoot() + QStringLiteral("/dev/ttyS0")});
        ASSERT_TRUE(board->start(0));
        build();
        port->InitIOThread();
        QObject::disconnect(port->ioThread, nullptr, win.get(), nullptr);
        port->updateThreadProtectTiming();
        pass();
    }
    // The board unplugged is said silent once; plugged again, holding nothing, it is told `wanted`
    // within a few seconds made by `second`.
    void replug(const std::function<void()>& second, int wanted)
    {
        ASSERT_TRUE(board->ok("unplug"));
        for (int s = 0; s < 16 && silentRows() == 0; ++s)
            second();
        EXPECT_EQ(silentRows(), 1) << win->records.join(" / ").toStdString();
        EXPECT_TRUE(port->boardSilent);
        ASSERT_TRUE(board->ok("plug"));
        ASSERT_EQ(board->state().outputs, 0);
        bool told = false;
        for (int s = 0; s < 3 && !told; ++s) {
            second();
            told = mmtest::waitUntil([&] { return board->state().outputs == wanted; }, 500);
        }
        EXPECT_TRUE(told) << "the board holds 0x" << std::hex << board->state().outputs << ", 0x" << wanted
                          << " wanted";
    }
    int silentRows() const { return win->records.filter(gaLanStr[RiZuDovezo::kRowBoardSilent][1]).size(); }

    std::unique_ptr<mmtest::BoardSim> board;
};

} // namespace

TEST_F(CameraLossOnTheBoard, ABoardPluggedAgainLongIntoACameraLossIsSaidSilentAndToldTheCut)
{
    startLinked();

    win->cameraWidgets[0]->cameraConnected = false;
    pass();
    ASSERT_TRUE(outActive(0)) << "the loss cuts the mould";
    const int wanted = port->outWord & 0x3FF;
    ASSERT_TRUE(mmtest::waitUntil([&] { return board->state().outputs == wanted; }, 5000));

    // Twelve seconds into the loss the board is still asked.
    for (int s = 0; s < 12; ++s)
        lostSecond();
    const long polls = board->state().cmd2;
    EXPECT_TRUE(mmtest::waitUntil([&] { return board->state().cmd2 > polls + 10; }, 2000))
        << "the link stopped asking the board during the loss";

    // The board's device goes; its silence is said once, on the strip and in the operation log.
    // It comes back as a fresh board, holding nothing: it is told the cut within a second or two.
    replug([this] { lostSecond(); }, wanted);
    EXPECT_TRUE(mmtest::waitUntil([&] {
        QCoreApplication::processEvents();
        return !port->boardSilent;
    }, 3000)) << "answers again";
    EXPECT_EQ(silentRows(), 1);
}

TEST_F(CameraLossOnTheBoard, TheLimitBoxIgnoresEdgesButKeepsTheBoardAskedAndToldTheCut)
{
    startLinked();

    win->setProductionLimit(true);
    pass();
    ASSERT_TRUE(outActive(0) && outActive(2)) << "the limit cuts the mould and sounds the alarm";
    const int wanted = port->outWord & 0x3FF;
    ASSERT_TRUE(mmtest::waitUntil([&] { return board->state().outputs == wanted; }, 5000));

    // The machine signals input 0 and holds it while the box is open: the edge is dropped (no
    // detection starts), the cycle's passes go on and the board is still asked twelve seconds on.
    ASSERT_TRUE(board->ok("inputs 1"));
    ASSERT_TRUE(mmtest::waitUntil([] {
        QMutexLocker lock(pMutexIO);
        return (gDataIn & 1) != 0;
    }, 2000));
    for (int s = 0; s < 12; ++s)
        boxSecond();
    EXPECT_TRUE(win->runTimer->isActive()) << "the cycle was not re-armed after the edge";
    EXPECT_TRUE(win->evaluations.isEmpty());
    for (int d = 0; d < gDNum; ++d)
        EXPECT_FALSE(win->detectTimers[d]->isActive()) << "detection " << d << " started under the box";
    EXPECT_EQ(win->productionAlarm, 1);
    const long polls = board->state().cmd2;
    EXPECT_TRUE(mmtest::waitUntil([&] { return board->state().cmd2 > polls + 10; }, 2000))
        << "the link stopped asking the board while the box was open";

    // Unplugged and plugged again under the box: said silent once, then told the cut.
    replug([this] { boxSecond(); }, wanted);
    EXPECT_EQ(win->productionAlarm, 1);
}
