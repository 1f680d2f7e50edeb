// Detection runs: the delay ticks, the pre-cut, the mould half of the two-colour function, manual
// results and the template re-capture on two cameras.
#include "cyclerig.h"

#include "core/globals.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using Eval = QPair<int, int>;

TEST_F(CycleTest, ADelayOfTwoAndAHalfSecondsRunsOnTheTwentyFifthTick)
{
    para.isDetectEnabled[0] = 0;
    para.isDetectProd = 0;
    para.trigInDelay[1] = 25;
    build();
    pulse(0);
    ASSERT_TRUE(win->detectTimers[1]->isActive());
    EXPECT_FLOAT_EQ(win->detectCountdown[1], 2.5f);
    for (int t = 1; t <= 24; ++t)
        win->TimerUp(1);
    EXPECT_NEAR(win->detectCountdown[1], 0.1f, 0.001f);
    EXPECT_TRUE(win->evaluations.isEmpty());
    win->TimerUp(1);
    EXPECT_EQ(win->evaluations, (QList<Eval>{{0, 1}}));
    EXPECT_FALSE(win->detectTimers[1]->isActive());
}

TEST_F(CycleTest, PreCutWithholdsTheMouldCloseHalfASecondBeforeTheMouldRuns)
{
    para.isDetectEnabled[0] = 0;
    para.isDetectProd = 0;
    para.trigInDelay[1] = 20;
    para.preCut = 5;
    build();
    pulse(0);
    EXPECT_FALSE(outActive(0));  // no cut at the trigger
    int firstCutTick = 0;
    for (int t = 1; t <= 20 && !firstCutTick; ++t) {
        win->TimerUp(1);
        if (outActive(0))
            firstCutTick = t;
    }
    // Tick 16 finds 0.5 s left.
    EXPECT_EQ(firstCutTick, 16);
}

// Two-colour machine, right mould: detection three enabled, pair position 1 pending on camera 1.
class RightMouldCycle : public CycleTest {
protected:
    void buildRightMouldAtPairPositionOne()
    {
        para.sysFunc = 1;
        para.isDetectEnabled[3] = 1;
        build();
        win->halfSelect = 0;
        win->pendingCameras[1] = 1;
    }
};

TEST_F(RightMouldCycle, TwoColourRightMouldEvaluatesDetectionThreeInPairPositionOne)
{
    buildRightMouldAtPairPositionOne();
    win->TimerUp(1);
    EXPECT_EQ(win->evaluations, (QList<Eval>{{0, 3}}));
    EXPECT_EQ(win->currentDetect, 3);
    EXPECT_EQ(win->pendingCameras[1], 0u);
    // Pair position 1 ends the cycle: counted as a whole cycle.
    EXPECT_EQ(gAllNum[0].load(), 1);
    EXPECT_EQ(gAllCycleNum[0].load(), 1);
    ASSERT_EQ(images().size(), 1);
    EXPECT_EQ(images()[0].detect, 3);
    EXPECT_TRUE(images()[0].dir.endsWith(QStringLiteral("/alarmimage/camera1/detect4/OK")));
}

// The result-image writer runs at the lowest priority: busy cores can stop it inside a take,
// with its queues' locks in hand. A pass that stores a picture must still return at once; the
// picture goes in with the next push or delivery once the writer lets go.
TEST_F(RightMouldCycle, APassThatStoresAPictureReturnsWhileTheWriterHoldsItsQueues)
{
    buildRightMouldAtPairPositionOne();
    std::mutex m;
    std::condition_variable wake;
    bool holding = false, passReturned = false, letGo = false;
    std::thread writerThread([&] {
        std::unique_lock<std::mutex> jobs = writer->jobs.holdLock();
        std::unique_lock<std::mutex> stored = writer->stored.holdLock();
        std::unique_lock<std::mutex> lock(m);
        holding = true;
        wake.notify_all();
        // A bound only for the fault: a pass that waits for the locks waits until they are let go.
        wake.wait_for(lock, std::chrono::seconds(3), [&] { return passReturned; });
        letGo = true;
    });
    {
        std::unique_lock<std::mutex> lock(m);
        wake.wait(lock, [&] { return holding; });
    }
    win->TimerUp(1);
    writer->deliverStored();
    bool whileHeld;
    {
        std::lock_guard<std::mutex> lock(m);
        whileHeld = !letGo;
        passReturned = true;
        wake.notify_all();
    }
    writerThread.join();
    EXPECT_TRUE(whileHeld) << "the pass waited for the writer's queues";
    EXPECT_EQ(win->evaluations, (QList<Eval>{{0, 3}}));
    ASSERT_EQ(images().size(), 1);
    writer->deliverStored();
    EXPECT_EQ(writer->queued(), 1) << "the picture is in the writer's queue once it lets go";
    EXPECT_EQ(writer->droppedPictures(), 0);
}

TEST_F(CycleTest, ManualResultsAreStoredAsTheManualTypeSaysAndNotCounted)
{
    struct Case {
        bool verdict;
        bool okImage;
        const char* folder;
    } cases[] = {{true, true, "/alarmimage/camera1/detect2/OK"}, {false, false, "/alarmimage/camera1/detect2/NG"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict);
        para.moldNgClosePulse = 1;  // the mould NG does not latch
        build();
        judge(0, {c.verdict});
        win->manualDetect = 1;
        pass();
        ASSERT_EQ(images().size(), 1);
        EXPECT_EQ(images()[0].isOk, c.okImage);
        EXPECT_TRUE(images()[0].dir.endsWith(QLatin1String(c.folder)));
        EXPECT_EQ(win->cameraWidgets[0]->detectType, WAIT_DETECT);  // consumed by the picture
        EXPECT_EQ(gAllNum[0].load(), 0);
        EXPECT_EQ(win->triggerSource, c.verdict ? 0 : 2);
        TearDown();
        SetUp();
    }
}

TEST_F(CycleTest, ReCaptureOnTwoCamerasRestartsDetectionAfterTheLastCapture)
{
    para.isDetectEnabled[0] = 0;
    para.isDetectProd = 0;
    build(2);
    for (int k = 0; k < 2; ++k) {
        win->cameraWidgets[k]->retrainPending[1] = true;
        QDir().mkpath(win->cameraWidgets[k]->detectionFolder(1));
    }
    win->triggerSource = 1;
    win->shieldCount = 5;  // a start puts it back to 0
    win->RunAlgorithm(0, 1);
    EXPECT_EQ(win->shieldCount, 5);
    EXPECT_TRUE(win->cameraWidgets[1]->retrainPending[1]);
    EXPECT_TRUE(win->cameraWidgets[0]->skipDetection[1]);
    win->RunAlgorithm(1, 1);
    EXPECT_EQ(win->shieldCount, 0);
    EXPECT_TRUE(win->evaluations.isEmpty());  // nothing judged
    EXPECT_TRUE(outActive(0));
    EXPECT_TRUE(QFile::exists(QStringLiteral("cammer12/template0.bmp")));
    EXPECT_TRUE(QFile::exists(QStringLiteral("cammer22/template0.bmp")));
    EXPECT_TRUE(win->areaCheckQueued);  // opens after the pass, never inside it
}

} // namespace
