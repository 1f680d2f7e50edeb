// What releases mould closing (output 0), ejection (output 1) and the alarm (output 2): the rule
// every release follows, and the cycle's roads that must not release what no inspection earned
// (a lost camera, a template capture, the production limit in pulse mode, a stop).
#include "cyclerig.h"

#include "core/globals.h"

#include <QDir>
#include <QTimer>
#include <functional>

namespace {

using Earned = RiZuDovezo::Earned;

void mouldOnly(WizardPara& p)
{
    p.isDetectEnabled[0] = 0;
    p.isDetectProd = 0;
}

// The rule: which causes release which output in which state. Every output starts active; the
// case's state is set, then releaseWhenEarned asked for outputs 0, 1 and 2.
TEST_F(CycleTest, AReleaseIsEarnedOnlyOutsideLossCaptureStopLatchAndLimit)
{
    struct Case {
        const char* name;
        std::function<void()> state;
        Earned why;
        bool released[3];  // outputs 0, 1, 2
    };
    auto lose = [this] { win->cameraWidgets[1]->cameraConnected = false; };
    auto staleFrame = [this] { ++win->cameraWidgets[1]->lossCount; };  // back, no frame since
    auto stopped = [this] { win->runState = 3; };
    auto latched = [this] { win->runState = 3; win->resultState = 2; };
    auto limit = [this] { win->productionAlarm = 1; };
    auto capture = [] { gFromTrain = 1; };
    auto nothing = [] {};
    const Case cases[] = {
        {"an OK, nothing in the way", nothing, Earned::JudgedOk, {true, true, true}},
        {"an OK with a camera lost", lose, Earned::JudgedOk, {false, false, true}},
        {"an OK on a frame from before a loss", staleFrame, Earned::JudgedOk, {false, false, true}},
        {"an OK while stopped", stopped, Earned::JudgedOk, {false, false, false}},
        {"an OK while latched", latched, Earned::JudgedOk, {false, false, false}},
        {"an OK while the limit box is open", limit, Earned::JudgedOk, {false, true, false}},
        {"an OK while captured templates wait", capture, Earned::JudgedOk, {false, true, true}},
        {"a pulse end while latched", latched, Earned::PulseEnd, {false, false, false}},
        {"a pulse end while the limit box is open", limit, Earned::PulseEnd, {false, true, false}},
        {"a pulse end while stopped", stopped, Earned::PulseEnd, {false, false, false}},
        {"the templates checked", capture, Earned::TemplatesChecked, {true, true, true}},
        {"the limit confirmed", limit, Earned::LimitConfirmed, {true, true, true}},
        {"the limit confirmed with a camera lost", [&] { limit(); lose(); }, Earned::LimitConfirmed,
         {false, false, true}},
        {"a start with a camera lost", lose, Earned::Start, {false, false, true}},
        {"a stop while the limit box is open", limit, Earned::Stop, {false, true, false}},
        {"a stop while captured templates wait", capture, Earned::Stop, {false, true, true}},
        {"the alarm silenced while latched", latched, Earned::AlarmSilenced, {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(2);
        for (int n = 0; n < 3; ++n)
            port->IOSetOut(n, 1);
        c.state();
        for (int n = 0; n < 3; ++n) {
            EXPECT_EQ(win->releaseWhenEarned(n, c.why), c.released[n]) << "output " << n;
            EXPECT_EQ(outActive(n), !c.released[n]) << "output " << n;
        }
        gFromTrain = 0;
        TearDown();
        SetUp();
    }
}

// A camera lost while the mould's delay counts: its run judges NG without its frame, the mould
// and the alarm are held, and the loss is what the log says the NG was.
TEST_F(CycleTest, ACountdownEndingWithACameraLostJudgesNgOnTheOthersFramesOnly)
{
    mouldOnly(para);
    para.trigInDelay[1] = 5;
    build(2);
    pulse(0);
    ASSERT_TRUE(win->detectTimers[1]->isActive());
    EXPECT_TRUE(outActive(0));
    win->cameraWidgets[1]->cameraConnected = false;
    ++win->cameraWidgets[1]->lossCount;
    tickUntilRun(1);
    EXPECT_EQ(win->evaluations, (QList<QPair<int, int>>{{0, 1}})) << "the lost camera's old frame is not judged";
    EXPECT_EQ(win->resultState, 2);
    EXPECT_TRUE(outActive(0));
    EXPECT_TRUE(outActive(2));
    EXPECT_EQ(win->records, QStringList{QStringLiteral("run|Camera 2Alarm")});
    // Back, but without a new frame yet: the re-check of the latch still cannot release.
    win->cameraWidgets[1]->cameraConnected = true;
    win->ReCheck();
    EXPECT_EQ(win->resultState, 2);
    EXPECT_TRUE(outActive(0));
    // A frame taken since: judged, and its OK releases.
    win->cameraWidgets[1]->frameLossMark = win->cameraWidgets[1]->lossCount;
    win->ReCheck();
    EXPECT_EQ(win->resultState, 1);
    EXPECT_FALSE(outActive(0));
    EXPECT_FALSE(outActive(2));
}

// The pass that finds a camera lost cuts the mould, also after an OK released it.
TEST_F(CycleTest, ThePassCutsTheMouldThatAnOkReleasedOnceACameraIsLost)
{
    mouldOnly(para);
    build(2);
    pulse(0);
    ASSERT_FALSE(outActive(0));
    win->cameraWidgets[1]->cameraConnected = false;
    pass();
    EXPECT_TRUE(outActive(0));
    EXPECT_EQ(win->runTimer->interval(), 1000);
}

// The last capture of a resample: the mould is cut, CheckNG judges nothing, and only leaving the
// template check releases it.
TEST_F(CycleTest, ACaptureHoldsTheMouldUntilTheTemplatesAreChecked)
{
    mouldOnly(para);
    build(1);
    win->cameraWidgets[0]->retrainPending[1] = true;
    QDir().mkpath(win->cameraWidgets[0]->detectionFolder(1));
    win->triggerSource = 1;
    pulse(0);
    EXPECT_EQ(gFromTrain, 1) << "set before CheckNG runs";
    EXPECT_TRUE(outActive(0));
    EXPECT_TRUE(win->evaluations.isEmpty());
    // Cycles while the editor shows the new templates: judged by nobody, nothing released.
    pulse(0);
    EXPECT_TRUE(outActive(0));
    EXPECT_EQ(gAllNum[0].load(), 0);
    gFromTrain = 0;  // the editor's return
    win->BackTrain();
    EXPECT_FALSE(outActive(0));
}

// Pulse mode, production limit: the end of the last OK pulse ends the OK signal only; mould cut
// and alarm stay until the limit box is confirmed.
TEST_F(CycleTest, InPulseModeTheLimitOutlastsTheOkPulse)
{
    mouldOnly(para);
    para.okNgPulse = 1;
    para.clampPulse = 5;
    para.okMoldNum = 1;
    build();
    pulse(0);
    ASSERT_EQ(win->productionAlarm, 1);
    EXPECT_EQ(activeOutputs() & 0b111, 0b111);
    ASSERT_TRUE(fire(win->notAllowCloseTimer));
    EXPECT_EQ(activeOutputs() & 0b111, 0b101);
}

// A stop while an automatic re-check waits for its delay: the re-check never runs, nothing is
// judged or counted, the stop's outputs stay.
TEST_F(CycleTest, AStopEndsThePendingReCheck)
{
    mouldOnly(para);
    para.reCheckNum[1] = 2;
    para.reCheckDelay = 50;
    para.stopClampWhenStop = 1;
    build();
    judge(0, {false, true});
    edge(0);
    pass();
    ASSERT_TRUE(win->reCheckTimer->isActive());
    win->StopDetect();
    EXPECT_FALSE(win->reCheckTimer->isActive());
    EXPECT_EQ(win->reCheckMode, 0);
    pass();
    fire(win->reCheckTimer);
    EXPECT_EQ(win->evaluations.size(), 1);
    EXPECT_EQ(gAllNum[0].load(), 0);
    EXPECT_TRUE(outActive(0));
}

} // namespace
