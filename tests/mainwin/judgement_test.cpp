// A detection is judged only on frames every camera delivered after it became due: it waits for
// them a bounded time, and a camera whose stream has stopped is NG with the reason, in its row.
#include "cyclerig.h"

#include "core/globals.h"
#include "platform/sys/clock.h"

#include <QTimer>
#include <functional>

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

// A detection that is not judged is an NG that latches: its cut and its alarm stand in every word
// the board is sent from then on, whatever else the cycle does meanwhile (passes, the door opened
// and closed, a new edge, the result display's end, a stop that sets the cycle's own outputs to
// rest), so that a board that polls late still gets both; the start of detection ends the latch.
TEST_F(JudgementTest, TheAlarmOfADetectionNotJudgedStandsUntilTheLatchEnds)
{
    build(1);
    setInput(1, true);  // the door is closed
    pass();
    win->frozen[0] = true;
    edge(0);
    Clock::advanceMs(kWaitMs + 10);
    win->TimerUp(1);
    ASSERT_EQ(notJudgedRows().size(), 1);
    ASSERT_EQ(win->resultState, 2);
    const std::function<void()> meanwhile[] = {
        [this] { pass(); },
        [this] { setInput(0, false); pass(); },
        [this] { setInput(1, false); pass(); },  // the door opened
        [this] { setInput(1, true); pass(); },
        [this] { pulse(0); },
        [this] { fire(win->showTimer); fire(win->releaseTimer); fire(win->notAllowCloseTimer); },
        [this] { win->StopDetect(); pass(); },
    };
    for (const auto& step : meanwhile)
        step();
    const int alarmAndCut = (1 << 0) | (1 << 2);
    int first = -1;
    for (int i = 0; i < words.size(); ++i) {
        if (first < 0 && (words[i] & alarmAndCut) == alarmAndCut)
            first = i;
        if (first >= 0) {
            EXPECT_EQ(words[i] & alarmAndCut, alarmAndCut) << "word " << i << " of " << words.size();
        }
    }
    ASSERT_GE(first, 0) << "no word with the cut and the alarm";
    EXPECT_TRUE(outActive(0) && outActive(2));
    win->frozen[0] = false;
    win->StartDetect();
    EXPECT_NE(win->resultState, 2);
    EXPECT_FALSE(outActive(2)) << "the start ends the latch and its alarm";
}

namespace {

QStringList gWarnings;

void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        gWarnings << text;
}

}  // namespace

// Under external triggering a set of frames that a pass takes acts as an edge of input 0; where an
// edge would be dropped (a delay counting, detection stopped, an NG latched) the set starts no
// cycle either, and the log says so with why. Otherwise it starts one, judged on its frames.
TEST_F(JudgementTest, ASetOfFramesThatStartsNoCycleIsSaidInTheLog)
{
    const struct Case {
        const char* name;
        std::function<void()> before;  // after the build
        const char* why;               // empty: the set starts a cycle
        int runs;                      // detections run from then on
    } cases[] = {
        {"a delay counting", [this] { edge(0); setInput(0, false); ASSERT_TRUE(win->detectTimers[1]->isActive()); },
         "a detection's delay is counting", 1},
        {"stopped", [this] { win->StopDetect(); }, "detection is stopped", 0},
        {"the production limit", [this] { win->productionAlarm = true; }, "the production limit is reached", 0},
        {"an NG latched", [this] { para.trigInDelay[1] = 0; judge(0, {false}); pulse(0); ASSERT_EQ(win->resultState, 2); },
         "an NG is latched", 0},
        {"idle", [] {}, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        para.externalTrig = 1;
        para.trigInDelay[1] = 5;
        build(1);
        c.before();
        const int runs = win->evaluations.size();
        gWarnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
        // Camera 1's frame came in a while ago: the pass takes the set as it stands.
        Clock::advanceMs(3 * kWaitMs);
        win->cTrigImage.bits = 1;
        win->cTrigImage.openedAt = Clock::monotonicMs() - 2 * kWaitMs;
        pass();
        pass();
        tickUntilRun(1);
        pass();  // a set still waiting would start a cycle here
        tickUntilRun(1);
        qInstallMessageHandler(previous);
        const QStringList said = gWarnings.filter(QStringLiteral("external trigger"));
        if (*c.why) {
            ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
            EXPECT_TRUE(said[0].endsWith(QLatin1String(c.why))) << said[0].toStdString();
        } else {
            EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
        }
        EXPECT_EQ(win->evaluations.size(), runs + c.runs);
        TearDown();
        SetUp();
    }
}

// A set taken in the last pass of a delay starts the next cycle once the delay is over (as an
// edge there would), and that cycle is judged on the frames of the set, not on later ones.
TEST_F(JudgementTest, ASetTakenAsADelayEndsStartsTheNextCycleOnItsOwnFrames)
{
    para.externalTrig = 1;
    para.trigInDelay[1] = 5;
    build(1);
    edge(0);
    setInput(0, false);
    ASSERT_TRUE(win->detectTimers[1]->isActive());
    Clock::advanceMs(3 * kWaitMs);
    const qint64 openedAt = Clock::monotonicMs() - 2 * kWaitMs;
    win->cTrigImage.bits = 1;
    win->cTrigImage.openedAt = openedAt;
    pass();  // busy: the set is taken and waits
    tickUntilRun(1);
    const int runs = win->evaluations.size();
    Clock::advanceMs(100);
    pass();  // the next cycle starts
    EXPECT_EQ(win->triggerSetMoment(), openedAt);
    tickUntilRun(1);
    EXPECT_EQ(win->evaluations.size(), runs + 1);
}

TEST_F(JudgementTest, FramesThatCameInTimeAreJudgedAtOnce)
{
    build(2);
    edge(0);
    EXPECT_EQ(win->evaluations, (QList<QPair<int, int>>{{0, 1}, {1, 1}}));
    EXPECT_FALSE(win->detectTimers[1]->isActive());
    EXPECT_FALSE(outActive(0));
}
