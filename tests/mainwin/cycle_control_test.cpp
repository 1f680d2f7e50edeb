// Detection start and stop, the main window's share of a camera loss, the view's loss count
// and its log lines, and the flush before a restart.
#include "cyclerig.h"

#include "core/globals.h"
#include "support/modalanswer.h"
#include "widgets/choosebox.h"
#include "widgets/lostcamerawarnbox.h"
#include "widgets/warnbox.h"

#include <QSettings>
#include <QTimer>

namespace {

// Drives the main window through its start, stop and camera-loss paths and checks the output word,
// the run state and the log records these leave. Each test fills the shared parameters first and
// then calls build(), which leaves detection running, so a test calls StartDetect itself only to
// start again. Output bits count from zero: bit 0 withholds mould closing, bit 1 ejection. Tests
// that loop over cases rebuild the rig by hand between rounds, and those that lend a stack box to
// a global pointer clear it before returning.
TEST_F(CycleTest, StartAndStopLeaveTheOutputsTheirOptionsAsk)
{
    struct Case {
        const char* name;
        // A null member pointer marks a row that runs with no option set.
        int WizardPara::*option;
        bool stop;
        int word;
    } cases[] = {
        {"start, ejector cut while clamping", &WizardPara::cutEjectorWhenClamp, false, 0b10},
        {"start, nothing", nullptr, false, 0},
        {"stop, mould cut", &WizardPara::stopClampWhenStop, true, 0b01},
        {"stop, ejector cut", &WizardPara::noEjectorWhenStop, true, 0b10},
        {"stop, nothing", nullptr, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.option)
            para.*c.option = 1;
        build();
        // Whatever a cycle left on the outputs.
        pulse(0);
        // Output 5 is in none of the expected words, so a start or stop that left it on would fail
        // every row.
        gpControlIO->IOSetOut(5, 1);
        gpControlIO->IOFlashOut();
        if (c.stop)
            win->StopDetect();
        else
            win->StartDetect();
        EXPECT_EQ(activeOutputs(), c.word);
        // A latched NG also leaves run state 3, so the output word is checked beside it.
        EXPECT_EQ(win->runState, c.stop ? 3 : 1);
        // A fresh rig for each row; otherwise the ejector option of row one would still be set for
        // "start, nothing", which expects 0.
        TearDown();
        SetUp();
    }
}

TEST_F(CycleTest, TheStartStopButtonAsksBeforeStoppingAndNeedsThePasswordWhenSet)
{
    ChooseBox box;
    gpChooseBox = &box;
    para.pswStopDetect = 1;
    para.isPswUsed = 1;
    // Makes a stop switch on output 3, which the later start must release.
    para.stopCutOut4 = 1;
    build();
    {
        // No password given: no question, nothing stops.
        mmtest::ModalAnswer answer(1);
        win->SlotStartStop();
        EXPECT_EQ(answer.answered(), 0);
        EXPECT_EQ(win->runState, 1);
        EXPECT_TRUE(win->records.isEmpty());
    }
    para.isPswUsed = 0;
    {
        mmtest::ModalAnswer answer(0);  // "no"
        win->SlotStartStop();
        EXPECT_EQ(answer.text(), gaLanStr[140][1]);
        EXPECT_EQ(win->runState, 1);
    }
    {
        mmtest::ModalAnswer answer(1);
        win->SlotStartStop();
        EXPECT_EQ(win->runState, 3);
        EXPECT_TRUE(outActive(3));
    }
    win->SlotStartStop();  // a start asks nothing
    EXPECT_EQ(win->runState, 1);
    EXPECT_FALSE(outActive(3));
    // Four presses, two records: the press without the password and the one answered "no" log
    // nothing.
    EXPECT_EQ(win->records, (QStringList{QStringLiteral("operate|") + gaLanStr[141][1],
                                         QStringLiteral("operate|") + gaLanStr[142][1]}));
    gpChooseBox = nullptr;
}

TEST_F(CycleTest, MultiDetectionStartCutsFollowTheGroupsCutModes)
{
    para.sysFunc = 3;
    para.detectNum = 3;
    para.isDetectEnabled[2] = 1;
    para.detectTrigGroupUsed[0] = para.detectTrigGroupUsed[1] = 0;
    // Detection 2 goes to group 1 (mode 3) while 0 and 1 share group 0 (mode 4); both modes cut
    // from the start, giving 0b1011.
    para.detectTrigGroupUsed[2] = 1;
    para.trigGroupCutMode[0] = 4;
    para.trigGroupCutMode[1] = 3;
    build();
    // Detections 0, 1 on output terminals 2 and 4, the last on terminal 1.
    EXPECT_EQ(activeOutputs(), (1 << 1) | (1 << 3) | (1 << 0));
    win->StopDetect();
    EXPECT_EQ(win->currentDetect, 2);
    EXPECT_EQ(win->multiDetect, 2);
}

TEST_F(CycleTest, AStopDuringACountdownEndsItWithoutARunAndAStartClearsTheRun)
{
    // Ten ticks of 0.1 s. The product has no delay, so the pulse judges it at once and leaves the
    // mould counting.
    para.trigInDelay[1] = 10;
    build();
    pulse(0);
    ASSERT_TRUE(win->detectTimers[1]->isActive());
    // Leftovers of a run, planted by hand so that the start has something to clear.
    win->reCheckCounts[1] = 3;
    win->cameraWidgets[0]->allOk = false;
    win->StopDetect();
    EXPECT_FALSE(win->detectTimers[1]->isActive());
    EXPECT_EQ(win->detectCountdown[1], 0.0f);
    EXPECT_EQ(win->evaluations.size(), 1);  // the product only
    win->StartDetect();
    EXPECT_EQ(win->reCheckCounts[1], 0);
    EXPECT_TRUE(win->cameraWidgets[0]->allOk);
    EXPECT_EQ(win->resultState, 0);
}

TEST_F(CycleTest, ACameraLossCutsTheMouldUnlessStoppedAndShowsTheChosenBox)
{
    WarnBox warn;
    LostCameraWarnBox lost;
    gpWarnBox = &warn;
    gpLostCameraWarnBox = &lost;
    for (int disconnectBox : {0, 1}) {
        for (bool stopped : {false, true}) {
            // The trace number joins both loops: 11 is the second box with detection stopped.
            SCOPED_TRACE(disconnectBox * 10 + stopped);
            para.cameraDisconnect = disconnectBox;
            build();
            if (stopped)
                win->StopDetect();
            win->LostCamera();
            EXPECT_EQ(outActive(0), !stopped);
            EXPECT_EQ(lost.isVisible(), disconnectBox == 1);
            EXPECT_EQ(warn.isVisible(), disconnectBox == 0);
            if (!disconnectBox)
                EXPECT_EQ(warn.message, gaLanStr[39][1]);
            // The boxes outlive the rounds, so one left open would spoil the next round's
            // visibility check.
            warn.hide();
            lost.hide();
            TearDown();
            SetUp();
        }
    }
    gpWarnBox = nullptr;
    gpLostCameraWarnBox = nullptr;
}

TEST_F(CycleTest, EachViewCountsItsOwnLossesAndRetriesEverySecond)
{
    build(2);
    CammerWidget* v1 = win->cameraWidgets[0];
    CammerWidget* v2 = win->cameraWidgets[1];
    v1->SlotLoss();
    EXPECT_FALSE(v1->cameraConnected);
    EXPECT_TRUE(outActive(0));
    ASSERT_TRUE(v1->reconnectTimer->isActive());
    EXPECT_EQ(v1->reconnectTimer->interval(), 1000);
    v1->SlotLoss();  // again while retrying: counted and logged, no second wait
    v2->SlotLoss();
    const QString row = gaLanStr[655][1];
    // The first number is the view, the second its own count: view 2 starts at 1 although view 1
    // has already lost twice.
    EXPECT_EQ(win->records, (QStringList{QStringLiteral("info|") + row.arg(1).arg(1),
                                         QStringLiteral("info|") + row.arg(1).arg(2),
                                         QStringLiteral("info|") + row.arg(2).arg(1)}));
    // Without a camera object the retry fails and is armed again.
    fire(v1->reconnectTimer);
    EXPECT_FALSE(v1->cameraConnected);
    EXPECT_TRUE(v1->reconnectTimer->isActive());
    EXPECT_FALSE(win->CameraCheck());
}

TEST_F(CycleTest, TheFlushBeforeARestartWritesTheCounters)
{
    build();
    win->countSettings = new QSettings(QStringLiteral("count.ini"), QSettings::IniFormat, win.get());
    pulse(0);  // product and mould counted
    // One pulse cannot count to 7, so the value read back must come from this assignment.
    gAllNum[0] = 7;
    win->FLushAll();
    QSettings onDisk(QStringLiteral("count.ini"), QSettings::IniFormat);
    EXPECT_EQ(onDisk.value(QStringLiteral("list_allnum")).toStringList().value(0), QStringLiteral("7"));
}

} // namespace
