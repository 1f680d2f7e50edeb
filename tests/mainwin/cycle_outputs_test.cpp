// Result evaluation: re-checks, the latch and its release, pulse mode, the multi-detection cut
// modes, counting after a manual NG, the production limit and the automatic skip.
#include "cyclerig.h"

#include "camview/parametersets.h"
#include "core/globals.h"
#include "params/cammersingleton.h"

#include <QTimer>
#include <functional>
#include <memory>

namespace {

using Eval = QPair<int, int>;

TEST_F(CycleTest, TwoReChecksThenOneLatchOneLogLineOneImageSet)
{
    mouldOnly(para);
    para.reCheckNum[1] = 2;
    build();
    judge(0, {false, false, false});
    edge(0);
    EXPECT_EQ(win->reCheckMode, 1);
    EXPECT_EQ(win->resultState, 0);
    EXPECT_TRUE(images().isEmpty());
    EXPECT_FALSE(outActive(2));  // no alarm while re-checks are left
    pass();
    EXPECT_EQ(win->evaluations.size(), 2);
    EXPECT_EQ(win->reCheckMode, 1);
    EXPECT_TRUE(images().isEmpty());
    pass();
    EXPECT_EQ(win->evaluations.size(), 3);
    EXPECT_EQ(win->resultState, 2);
    EXPECT_EQ(win->runState, 3);
    EXPECT_TRUE(outActive(0));
    EXPECT_TRUE(outActive(2));
    EXPECT_EQ(win->records, QStringList{QStringLiteral("run|Camera 1 Alarm")});
    ASSERT_EQ(images().size(), 1);
    EXPECT_FALSE(images()[0].isOk);
    EXPECT_EQ(gAllNum[0].load(), 1);
    EXPECT_EQ(gFailNum[0].load(), 1);
    EXPECT_EQ(gFailCycleNum[0].load(), 1);
    // Passes while latched neither re-check nor scan.
    pass();
    pulse(0);
    EXPECT_EQ(win->evaluations.size(), 3);
}

TEST_F(CycleTest, AMouldOkAtTheFirstTryIsStoredEvenWithReChecksLeft)
{
    mouldOnly(para);
    para.reCheckNum[1] = 2;
    build();
    edge(0);
    ASSERT_EQ(images().size(), 1);
    EXPECT_TRUE(images()[0].isOk);
    EXPECT_EQ(gAllNum[0].load(), 1);
}

TEST_F(CycleTest, AnOkReCheckReleasesALatchedMouldAndCountsOnceMore)
{
    mouldOnly(para);
    build();
    judge(0, {false, true});
    edge(0);
    ASSERT_EQ(win->resultState, 2);
    ASSERT_TRUE(outActive(0) && outActive(2));
    win->ReCheck();
    EXPECT_FALSE(outActive(0));
    EXPECT_FALSE(outActive(2));
    EXPECT_EQ(win->runState, 1);
    EXPECT_EQ(win->resultState, 1);
    EXPECT_TRUE(win->showTimer->isActive());
    EXPECT_EQ(win->showTimer->interval(), 2000);
    EXPECT_EQ(gAllCycleNum[0].load(), 2);
    EXPECT_EQ(gFailCycleNum[0].load(), 2);  // the camera stays marked NG for this cycle
    fire(win->showTimer);
    EXPECT_EQ(win->resultState, 0);
}

TEST_F(CycleTest, PulseModeSignalsOkAndNgWithPulsesAndNeverLatches)
{
    struct Case {
        bool verdict;
        int during;  // outputs 0..2 during the pulse
    } cases[] = {{true, 0b010}, {false, 0b101}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict);
        mouldOnly(para);
        para.okNgPulse = 1;
        para.clampPulse = 5;
        build();
        judge(0, {c.verdict});
        edge(0);
        EXPECT_EQ(activeOutputs() & 0b111, c.during);
        EXPECT_NE(win->resultState, 2);
        ASSERT_TRUE(win->notAllowCloseTimer->isActive());
        EXPECT_EQ(win->notAllowCloseTimer->interval(), 500);
        fire(win->notAllowCloseTimer);
        EXPECT_EQ(activeOutputs() & 0b111, 0);
        TearDown();
        SetUp();
    }
}

TEST_F(CycleTest, SelfDurationCutReleasesTheDetectionsOutputAndCutsItAgainAfterTheClampPulse)
{
    para.sysFunc = 3;
    para.detectNum = 2;
    para.detectTrigGroupUsed[0] = para.detectTrigGroupUsed[1] = 0;
    para.trigGroupCutMode[0] = 3;
    para.clampPulse = 20;
    build();
    const int o0 = RiZuDovezo::multiOutput(0);
    EXPECT_EQ(o0, 1);
    EXPECT_EQ(RiZuDovezo::multiOutput(1), 0);  // the last detection: eighth output terminal
    EXPECT_TRUE(outActive(o0));                // cut from the start
    edge(0);
    EXPECT_EQ(win->evaluations, (QList<Eval>{{0, 0}}));
    EXPECT_FALSE(outActive(o0));
    ASSERT_TRUE(win->sysFunc4OutputTimer->isActive());
    EXPECT_EQ(win->sysFunc4OutputTimer->interval(), 2000);
    fire(win->sysFunc4OutputTimer);
    EXPECT_TRUE(outActive(o0));
    EXPECT_EQ(win->delayedCutOutput, -1);
}

TEST_F(CycleTest, AfterAManualNgNothingIsCountedUntilAnOk)
{
    para.prodNgNoEjector = 1;  // a product NG does not latch
    para.isDetectEnabled[1] = 0;
    build();
    judge(0, {false, false, true, true});
    win->manualDetect = 0;
    pass();
    EXPECT_EQ(win->triggerSource, 2);
    pulse(0);  // automatic NG: not counted
    EXPECT_EQ(gAllNum[0].load(), 0);
    pulse(0);  // automatic OK: removes the manual mark after its own evaluation
    EXPECT_EQ(gAllNum[0].load(), 0);
    EXPECT_EQ(win->triggerSource, 0);
    pulse(0);
    EXPECT_EQ(gAllNum[0].load(), 1);
}

TEST_F(CycleTest, TheProductionLimitCutsTheMouldAndIgnoresAnEdgeWithoutStoppingThePasses)
{
    mouldOnly(para);
    para.okMoldNum = 2;
    build();
    pulse(0);
    EXPECT_EQ(win->productionAlarm, 0);
    pulse(0);
    EXPECT_EQ(win->productionAlarm, 1);
    EXPECT_TRUE(outActive(0));
    EXPECT_TRUE(outActive(2));
    // An edge now is dropped, nothing scanned; the pass still ends re-armed (the board stays asked).
    win->runTimer->stop();
    edge(0);
    EXPECT_TRUE(win->runTimer->isActive());
    EXPECT_EQ(win->evaluations.size(), 2);
    // A re-capture resets the count; a manual trigger leaves it.
    win->productionAlarm = 0;
    win->productionCount = 1;
    win->manualDetect = 1;
    setInput(0, false);
    pass();
    EXPECT_EQ(win->productionCount, 1);
}

// A mould NG latched with a timed release after 3 s.
class TimedRelease : public CycleTest {
protected:
    void latch()
    {
        mouldOnly(para);
        para.moldNgTimedRelease = 1;
        para.out4Pulse = 30;
        build();
        judge(0, {false});
        edge(0);
    }
};

TEST_F(TimedRelease, ALatchedMouldIsSkippedAfterItsPulseAndCounted)
{
    latch();
    ASSERT_EQ(win->resultState, 2);
    EXPECT_TRUE(outActive(3));
    ASSERT_TRUE(win->clearNGTimer->isActive());
    EXPECT_EQ(win->clearNGTimer->interval(), 3000);
    fire(win->clearNGTimer);
    EXPECT_FALSE(outActive(0));
    EXPECT_FALSE(outActive(2));
    EXPECT_EQ(win->resultState, 1);
    EXPECT_EQ(gAllNum[0].load(), 2);
    EXPECT_EQ(win->records.last(), QStringLiteral("run|") + gaLanStr[103][1]);
}

TEST_F(TimedRelease, AfterTheLatchWasClearedItCountsNothing)
{
    latch();
    win->StartDetect();  // the operator cleared the latch first
    const QStringList before = win->records;
    win->SlotClearNGAlarm();
    EXPECT_EQ(gAllNum[0].load(), 1);
    EXPECT_EQ(win->records, before);
}

} // namespace

namespace {

// One cycle of the standard function (product and mould on input 0, no delay, one camera) under
// an option: the outputs after the pass, the latch, and the outputs after the pulse timer ends.
TEST_F(CycleTest, ResultOutputsFollowTheirOptions)
{
    struct Case {
        const char* name;
        std::function<void(WizardPara&)> set;
        bool product, mould;   // verdicts, OK = true
        int after;             // outputs active after the pass (bits 0..7)
        bool latched;
        QTimer* RiZuDovezo::*pulse;  // the timer that ends a pulse, or null
        int interval;
        int afterPulse;
    } cases[] = {
        {"all OK", [](WizardPara&) {}, true, true, 0, false, nullptr, 0, 0},
        {"product NG latches", [](WizardPara&) {}, false, true, 0b111, true, nullptr, 0, 0},
        {"mould NG latches", [](WizardPara&) {}, true, false, 0b101, true, nullptr, 0, 0},
        {"product NG without ejector: alarm pulse", [](WizardPara& p) { p.prodNgNoEjector = 1; p.ejectorPulse = 5; },
         false, true, 0b100, false, &RiZuDovezo::releaseTimer, 500, 0},
        {"product NG: ejector and ROI output pulse", [](WizardPara& p) { p.ejectorPulseOnProdNg = 1; p.ejectorPulse = 5; },
         false, true, (1 << 1) | (1 << 6), false, &RiZuDovezo::outNGTimer, 500, 0},
        {"mould NG: close cut and alarm pulse", [](WizardPara& p) { p.moldNgClosePulse = 1; p.clampPulse = 5; },
         true, false, 0b101, false, &RiZuDovezo::notAllowCloseTimer, 500, 0},
        {"mould OK cuts the ejector again", [](WizardPara& p) { p.cutEjectorWhenClamp = 1; },
         true, true, 0b010, false, nullptr, 0, 0},
        {"mould OK: close cut again after the clamp pulse", [](WizardPara& p) { p.cutClampAfterMoldOk = 1; p.clampPulse = 5; },
         true, true, 0, false, &RiZuDovezo::notAllowCloseTimer, 500, 0b001},
        {"latched product NG pulses O5", [](WizardPara& p) { p.prodAlarmOut5 = 1; p.ejectorPulse = 5; },
         false, true, 0b10111, true, &RiZuDovezo::outputQueueTimer, 500, 0b00111},
        {"latched mould NG pulses O4", [](WizardPara& p) { p.moldAlarmOut4 = 1; p.clampPulse = 5; },
         true, false, 0b1101, true, &RiZuDovezo::outputQueueTimer, 500, 0b0101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(para);
        build();
        // ROI 0 of the product detection reports on ROI output 2 (output 6).
        std::unique_ptr<CammerSingleton, ParameterSetDeleter> set(newParameterSet(0, win->cameraWidgets[0]));
        set->roiCount[0] = 1;
        set->roiOutput[0] = 2;
        set->shapeType[0][0] = CammerSingleton::ShapeRect;  // a rectangle the judgement can read
        set->rect[0][0].rect = QRect(QPoint(10, 10), QPoint(40, 40));
        win->cameraWidgets[0]->runMasks[0][0] = cv::Mat(10, 10, CV_8UC1, cv::Scalar(255));
        win->cameraWidgets[0]->runParams = set.get();
        judge(0, {c.product, c.mould});
        edge(0);
        EXPECT_EQ(activeOutputs() & 0xFF, c.after);
        EXPECT_EQ(win->resultState == 2, c.latched);
        if (c.pulse) {
            QTimer* t = win.get()->*c.pulse;
            ASSERT_TRUE(t->isActive());
            EXPECT_EQ(t->interval(), c.interval);
            fire(t);
            EXPECT_EQ(activeOutputs() & 0xFF, c.afterPulse);
        }
        win->cameraWidgets[0]->runParams = nullptr;
        TearDown();
        SetUp();
    }
}

} // namespace
