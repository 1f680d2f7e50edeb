// Trigger groups set on the multi-detection I/O page, confirmed and applied to the live set as the
// settings' Confirm does, then run by the cycle against the simulated I/O board: a pulse on a
// group's input terminal starts exactly that group's detections, and the outputs the board holds
// follow the group's cut mode.
#include "cyclerig.h"

#include "core/globals.h"
#include "mainwin/iowidget.h"
#include "support/boardsim.h"
#include "support/testsupport.h"
#include "widgets/checkbox.h"
#include "widgets/combobox.h"

#include <QMutexLocker>
#include <QTest>

namespace {

using Eval = QPair<int, int>;

class IOGroupsOnTheBoard : public CycleTest {
protected:
    void TearDown() override
    {
        delete page;
        page = nullptr;
        CycleTest::TearDown();  // the link (and its thread) before the board
        board.reset();
    }

    // Three detections: group 0 (detections 0 and 1) on input choice 0 = terminal 1 = bit 0, group 1
    // (detection 2) on input choice 2 = terminal 4 = bit 3, both in `mode`; set on the page and
    // confirmed into the edit copy, which is then applied to the live set.
    void configure(int mode)
    {
        para.sysFunc = 3;
        para.detectNum = 3;
        page = new IOWidget(nullptr);
        editCopy = para;  // the settings opened
        page->detectNumBox->setCurrentIndex(1);
        page->reset();
        page->rows[0]->detectChecks[0]->click();
        page->rows[0]->detectChecks[1]->click();
        page->rows[1]->detectChecks[2]->click();
        page->rows[1]->inputBox->setCurrentIndex(2);
        page->rows[0]->cutModeBox->setCurrentIndex(mode);
        page->rows[1]->cutModeBox->setCurrentIndex(mode);
        page->notSequentialBox->setChecked(true);
        page->accept();
        ASSERT_EQ(editCopy.detectTrigGroup[2], 1);
        // What the settings' Confirm does with the edit copy.
        para = editCopy;
        para.deriveDetectTables();
        ASSERT_EQ(para.trigInput[0], 0);
        ASSERT_EQ(para.trigInput[2], 3);

        board = std::make_unique<mmtest::BoardSim>(QStringList{mmtest::sysRoot() + QStringLiteral("/dev/ttyS0")});
        ASSERT_TRUE(board->start(0));
        build();
        port->InitIOThread();
        // The test makes the passes itself.
        QObject::disconnect(port->ioThread, nullptr, win.get(), nullptr);
        port->updateThreadProtectTiming();
    }

    // One pass, then the I/O thread has a few of its 5 ms rounds.
    void step()
    {
        pass();
        QTest::qWait(20);
    }
    // The detection outputs the board holds once it has the link's word.
    int boardHolds()
    {
        const int wanted = port->outWord & 0x1ff;
        EXPECT_TRUE(mmtest::waitUntil([&] { return (board->state().outputs & 0x1ff) == wanted; }, 10000))
            << "board " << board->state().outputs << " link " << wanted;
        return board->state().outputs & kDetectionOutputs;
    }
    // The board's input bit goes active; passes until `detections` more detections ran, then the
    // bit goes inactive again and a few more passes start nothing.
    void trigger(int bit, int detections)
    {
        const int before = win->evaluations.size();
        ASSERT_TRUE(board->ok(QStringLiteral("set %1 1").arg(bit)));
        ASSERT_TRUE(mmtest::waitUntil([&] {
            QMutexLocker lock(pMutexIO);
            return (gDataIn >> bit) & 1;
        }, 10000));
        for (int n = 0; n < 20 && win->evaluations.size() < before + detections; ++n)
            step();
        ASSERT_TRUE(board->ok(QStringLiteral("set %1 0").arg(bit)));
        ASSERT_TRUE(mmtest::waitUntil([&] {
            QMutexLocker lock(pMutexIO);
            return !((gDataIn >> bit) & 1);
        }, 10000));
        for (int n = 0; n < 3; ++n)
            step();
    }

    // Outputs: detection 0 switches output 1 (terminal 2), detection 1 output 3 (terminal 4), the
    // last detection output 0 (terminal 1); active = withheld.
    static constexpr int kD0 = 1 << 1, kD1 = 1 << 3, kD2 = 1 << 0;
    static constexpr int kDetectionOutputs = kD0 | kD1 | kD2;
    IOWidget* page = nullptr;
    std::unique_ptr<mmtest::BoardSim> board;
};

TEST_F(IOGroupsOnTheBoard, APulseOnAGroupsInputStartsItsDetectionsAndTheOutputsFollowItsCutMode)
{
    struct Case {
        int mode;
        QList<bool> verdicts;  // detections 0, 1, 2 in turn
        int afterGroup0;       // detection outputs the board holds once group 0's detections ran
        int afterGroup1;       // and once group 1's detection ran
    } cases[] = {
        // Cut all: group 0's trigger withholds every grouped detection's output, the last
        // detection's too; each OK releases its own, so the last one stays withheld until it ran.
        {0, {true, true, true}, kD2, 0},
        // Cut self: only the group's own outputs; the last detection's output is not touched.
        {1, {true, true, true}, 0, 0},
        // NG cut self: nothing at the trigger; an NG withholds its own output.
        {5, {true, false}, kD1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cut mode " << c.mode);
        configure(c.mode);
        for (bool v : c.verdicts)
            win->verdicts[0] << v;
        step();
        EXPECT_EQ(boardHolds(), 0) << "nothing withheld before a trigger";
        trigger(0, 2);
        EXPECT_EQ(win->evaluations, (QList<Eval>{{0, 0}, {0, 1}})) << "group 0: detections 0 and 1, not 2";
        EXPECT_EQ(boardHolds(), c.afterGroup0);
        if (c.afterGroup1 >= 0) {
            trigger(3, 1);
            EXPECT_EQ(win->evaluations, (QList<Eval>{{0, 0}, {0, 1}, {0, 2}})) << "group 1: detection 2";
            EXPECT_EQ(boardHolds(), c.afterGroup1);
        }
        // Every word the appliance sent the board kept the third detection's output as the mode says:
        // only cut all withholds it while group 0 runs.
        bool lastCut = false;
        for (const QByteArray& f : board->hostFrames())
            if (f.size() > 3 && f[1] == 1 && (f[2] & kD2))
                lastCut = true;
        EXPECT_EQ(lastCut, c.mode == 0);
        TearDown();
        SetUp();
    }
}

} // namespace
