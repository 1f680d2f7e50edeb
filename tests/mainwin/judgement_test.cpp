// A detection is judged only on frames every camera delivered after it became due: it waits for
// them a bounded time, and a camera whose stream has stopped is NG with the reason, in its row.
#include "cyclerig.h"

#include "core/globals.h"
#include "platform/sys/clock.h"

#include <QTimer>

namespace {

// How long a detection whose delay is over waits for a camera's new frame: the operator is told a
// hung camera within a second, so the figure is stated here, not taken from the code.
constexpr int kWaitMs = 1000;

class JudgementTest : public CycleTest {
protected:
    void SetUp() override
    {
        CycleTest::SetUp();
        // The mould detection alone, on input 0, without a delay.
        para.isDetectProd = 0;
        para.isDetectEnabled[0] = 0;
    }
    void TearDown() override
    {
        Clock::reset();
        CycleTest::TearDown();
    }
    QStringList notJudgedRows() const
    {
        return win->records.filter(QStringLiteral("not judged"));
    }
};

}  // namespace

TEST_F(JudgementTest, AStoppedStreamIsWaitedForABoundedTimeThenJudgedNgWithTheReason)
{
    build(2);
    win->frozen[1] = true;
    edge(0);
    // Camera 2 has not delivered a frame since the edge: nothing is judged yet, the detection
    // waits (its timer looks again, the passes count as busy).
    EXPECT_TRUE(win->evaluations.isEmpty());
    EXPECT_TRUE(win->detectTimers[1]->isActive());
    Clock::advanceMs(kWaitMs - 10);
    win->TimerUp(1);
    EXPECT_TRUE(win->evaluations.isEmpty());
    EXPECT_FALSE(outActive(2)) << "no alarm while it waits";
    // The bound passes: camera 1 is judged on its frame, camera 2 NG without one.
    Clock::advanceMs(20);
    win->TimerUp(1);
    EXPECT_FALSE(win->detectTimers[1]->isActive());
    EXPECT_EQ(win->evaluations, (QList<QPair<int, int>>{{0, 1}}));
    EXPECT_TRUE(win->cameraWidgets[0]->allOk);
    EXPECT_FALSE(win->cameraWidgets[1]->allOk);
    EXPECT_EQ(notJudgedRows(), QStringList{QStringLiteral("run|Camera 2 Mold not judged: no new picture from camera 2")});
    EXPECT_EQ(win->cameraWidgets[1]->notJudgedReason[1], QStringLiteral("no new picture from camera 2"));
    EXPECT_TRUE(outActive(0)) << "mould closing withheld";
    EXPECT_TRUE(outActive(2)) << "alarm";
    EXPECT_EQ(win->resultState, 2);
}

TEST_F(JudgementTest, AStreamThatComesBackWithinTheBoundIsJudged)
{
    build(2);
    win->frozen[1] = true;
    edge(0);
    EXPECT_TRUE(win->evaluations.isEmpty());
    Clock::advanceMs(kWaitMs / 2);
    win->frozen[1] = false;
    win->TimerUp(1);
    EXPECT_EQ(win->evaluations, (QList<QPair<int, int>>{{0, 1}, {1, 1}}));
    EXPECT_TRUE(notJudgedRows().isEmpty());
    EXPECT_FALSE(outActive(0)) << "an OK of both cameras allows mould closing";
}

TEST_F(JudgementTest, FramesThatCameInTimeAreJudgedAtOnce)
{
    build(2);
    edge(0);
    EXPECT_EQ(win->evaluations, (QList<QPair<int, int>>{{0, 1}, {1, 1}}));
    EXPECT_FALSE(win->detectTimers[1]->isActive());
    EXPECT_FALSE(outActive(0));
}
