// A lost camera does not stall the GUI thread: the cycle's passes, once a second while the camera
// is away, keep the board link alive. A board that goes silent during a long loss is said, and one
// plugged again is told the cut the loss holds at once, not when the camera comes back.
#include "cyclerig.h"

#include "core/globals.h"
#include "platform/sys/clock.h"
#include "support/boardsim.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QTest>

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
    int silentRows() const { return win->records.filter(gaLanStr[RiZuDovezo::kRowBoardSilent][1]).size(); }

    std::unique_ptr<mmtest::BoardSim> board;
};

} // namespace

TEST_F(CameraLossOnTheBoard, ABoardPluggedAgainLongIntoACameraLossIsSaidSilentAndToldTheCut)
{
    board = std::make_unique<mmtest::BoardSim>(QStringList{mmtest::sysRoot() + QStringLiteral("/dev/ttyS0")});
    ASSERT_TRUE(board->start(0));
    build();
    port->InitIOThread();
    QObject::disconnect(port->ioThread, nullptr, win.get(), nullptr);  // the test makes the passes
    port->updateThreadProtectTiming();
    pass();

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
    ASSERT_TRUE(board->ok("unplug"));
    for (int s = 0; s < 16 && silentRows() == 0; ++s)
        lostSecond();
    EXPECT_EQ(silentRows(), 1) << win->records.join(" / ").toStdString();
    EXPECT_TRUE(port->boardSilent);

    // It comes back as a fresh board, holding nothing: it is told the cut within a second or two.
    ASSERT_TRUE(board->ok("plug"));
    ASSERT_EQ(board->state().outputs, 0);
    bool told = false;
    for (int s = 0; s < 3 && !told; ++s) {
        lostSecond();
        told = mmtest::waitUntil([&] { return board->state().outputs == wanted; }, 500);
    }
    EXPECT_TRUE(told) << "the board holds 0x" << std::hex << board->state().outputs << ", 0x" << wanted << " wanted";
    EXPECT_TRUE(mmtest::waitUntil([&] {
        QCoreApplication::processEvents();
        return !port->boardSilent;
    }, 3000)) << "answers again";
    EXPECT_EQ(silentRows(), 1);
}
