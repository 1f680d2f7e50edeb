// A restart (kill -9 of the program, with the board keeping its outputs or powered off too) keeps
// withheld every output a cycle under way or a latched NG withheld, in every function, until the
// judgement of its own detection or the operator's release: the product's ejection, each output of
// the multi-detection function, the NG signal where outputs are pulses. What the start cannot know
// (a kept file that does not read, a board that said nothing before the start spoke) is doubt: it
// holds and it is told. Read at the board: the words the appliance sends.
#include "cyclefixture.h"

#include "mainwin/keptfile.h"
#include "mainwin/rizudovezo.h"
#include "mainwin/withholdrows.h"
#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <QFile>
#include <QRegularExpression>
#include <atomic>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace restarte2e {

using cyclee2e::boardNow;
using cyclee2e::outputWords;
using cyclee2e::waitForWord;
using cyclee2e::Word;
using cyclee2e::wordTrace;

constexpr int kClean = 0, kPartLeft = 1;

// The latch's row for camera 1 alone, in the appliance's language.
QString runLine()
{
    QString text = mmtest::uiText(151, 0).arg(1);
    text.chop(1);
    return text + mmtest::uiText(152, 0);
}

void mouldOnly(WizardPara& p)
{
    p.isDetectProd = 0;
    p.isDetectEnabled[0] = 0;
}

// Two detections on input 0 in one trigger group that cuts both outputs at the trigger; the first
// (output 1) judged 2 s after it, the second (output 0, the eighth terminal) 0.5 s after the first.
void multiDetection(WizardPara& p)
{
    p.sysFunc = p.sysFuncNew = 3;  // the function is stored from the one the settings chose
    p.detectNum = 2;
    p.isSequential = 0;
    p.detectTrigGroup[0] = p.detectTrigGroup[1] = 0;
    p.trigGroupInput[0] = 0;
    p.trigGroupCutMode[0] = 0;
    p.trigInDelay[0] = 20;
    p.trigInDelay[1] = 5;
}

class RestartE2e : public ::testing::Test {
protected:
    // Lays the folder with `adjust` and starts; with `slowDisk` the kept files' writes wait until
    // the test lets them go (releaseDisk); `detections` are taught.
    void start(const std::function<void(WizardPara&)>& adjust, bool slowDisk = false, int detections = 2)
    {
        bool ok = false;
        inverted = cyclee2e::prepareDetections(app, 1, detections, adjust, &ok);
        ASSERT_TRUE(ok);
        if (slowDisk) {
            hold = app.path(QStringLiteral("kept-write-hold"));
            mmtest::writeFile(hold, QByteArray());
            app.options.env.insert(QStringLiteral("MM_KEPT_WRITE_HOLD"), hold);
        }
        ASSERT_TRUE(app.start()) << app.output().toStdString();
        ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    }
    void releaseDisk()
    {
        if (!hold.isEmpty())
            QFile::remove(hold);
    }
    // The first word since `since` whose active outputs & mask are value.
    bool waitMasked(double since, int mask, int value, Word* found = nullptr, int timeoutMs = 10000)
    {
        const int inv = inverted;
        return waitForWord(app, since, [=](int w) { return ((w ^ inv) & mask) == value; }, found, timeoutMs);
    }
    QString trace(double since) const { return wordTrace(outputWords(app), since, inverted); }
    // Fails for every word in [from, until) with one of `held` inactive.
    void expectHeld(double from, double until, int held, const char* what)
    {
        for (const Word& w : outputWords(app)) {
            if (w.t >= from && w.t < until)
                EXPECT_EQ((w.word ^ inverted) & held, held)
                    << what << ": released at +" << (w.t - from) << " s; " << trace(from).toStdString();
        }
    }
    void waitBoardTime(double t) { ASSERT_TRUE(mmtest::waitUntil([&] { return boardNow(app) >= t; }, 30000)); }
    bool keptHolds(const char* key)
    {
        return mmtest::waitUntil([&] {
            return mmtest::readFile(app.path(QStringLiteral("nglatch.json"))).contains(QByteArray("\"") + key + '"');
        }, 5000);
    }
    bool keptGone()
    {
        return mmtest::waitUntil([&] { return !QFile::exists(app.path(QStringLiteral("nglatch.json"))); }, 5000);
    }
    int held() { return app.board().state().outputs ^ inverted; }
    // A kill -9; the board keeps its outputs or is powered off with the program. The board's time
    // of the restart that follows; the restarted appliance's first word in *first.
    double killAndRestart(bool boardPoweredOff, Word* first)
    {
        app.stop();
        const int keptWord = app.board().state().outputs;
        if (boardPoweredOff)
            EXPECT_TRUE(app.board().ok(QStringLiteral("outputs 0")));
        releaseDisk();
        const double t1 = boardNow(app) + 0.001;  // after the killed run's last frame
        std::printf("killed, the board %s 0x%03x; restart at %.3f\n", boardPoweredOff ? "powered off, held" : "holds",
                    keptWord ^ inverted, t1);
        EXPECT_TRUE(app.start()) << app.output().toStdString();
        EXPECT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
        EXPECT_TRUE(waitForWord(app, t1, [](int) { return true; }, first, 15000)) << "the restart speaks";
        return t1;
    }
    // A "run" row of UI row `row` (any text in its placeholders) ending in `tail`, within 5 s.
    bool logged(int row, const QString& tail, QString* remarks = nullptr)
    {
        const QString text = mmtest::uiText(row, 0);
        static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
        QString pattern;
        int from = 0;
        for (auto it = placeholder.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            pattern += QRegularExpression::escape(text.mid(from, m.capturedStart() - from)) + QStringLiteral(".*");
            from = m.capturedEnd();
        }
        pattern += QRegularExpression::escape(text.mid(from));
        mmtest::Appliance::Record r;
        const bool found = app.waitForRecord(QRegularExpression(QStringLiteral("^") + pattern + "$"), 5000, &r);
        if (remarks)
            *remarks = r.remarks;
        return found && r.type == QLatin1String("run") && r.remarks.endsWith(tail);
    }
    // The operator takes the part out and closes the door: the latched detection is re-checked.
    // Detections 1 and 2 on input 0, cut at the trigger as `firstCut` says (the latch's active
    // outputs: `latched`); detection 3 on input 2 (output 0, the eighth terminal) cuts its output
    // only on its own NG. Detection 1's NG is latched and released by the operator's re-check; its
    // OK chains detection 2, whose 1.5 s delay the appliance starts itself. *t0: the board's time
    // of the first trigger; *freed: the re-check's word.
    // Detection 3 on input 0 too with `chainOfThree` (the re-check's OK chains 2, and 2's OK 3).
    void chainBehindARelease(int firstCut, int latched, double* t0, Word* freed, bool chainOfThree = false);
    void release(int cameras = 1)
    {
        for (int k = 0; k < cameras; ++k)
            ASSERT_TRUE(app.selectFrame(kClean, k));
        ASSERT_TRUE(app.board().ok(QStringLiteral("set 1 1")));
    }

    mmtest::Appliance app;
    int inverted = 0;
    QString hold;
};

// ---- The product detection under way at a kill ----
struct ProductCase {
    const char* name;
    bool separate;         // separate signals: the product's trigger cuts ejection only
    bool boardPoweredOff;  // else the board keeps its outputs and the kept file's writes never came
};
void PrintTo(const ProductCase& c, std::ostream* os) { *os << c.name; }

class ProductRestartE2e : public RestartE2e, public ::testing::WithParamInterface<ProductCase> {};

// The shipped set-up with the product detection: a bad part in front of the camera, product delay
// 2 s, mould delay 1 s; killed during the product's delay. The restart holds ejection with closing
// (a latch of the product detection) until the operator's re-check of the product, which then
// leaves closing to the mould's own verdict.
TEST_P(ProductRestartE2e, EjectionStaysWithheldUntilTheProductIsJudged)
{
    const ProductCase& c = GetParam();
    start([&](WizardPara& p) {
        p.isDetectProd = 1;
        p.isDetectEnabled[0] = 1;
        p.trigInDelay[0] = 20;
        p.trigInDelay[1] = 10;
        p.separateSignal = c.separate ? 1 : 0;
    }, !c.boardPoweredOff);
    if (HasFatalFailure())
        return;
    const int cuts = c.separate ? 0b010 : 0b011;
    ASSERT_TRUE(app.selectFrame(kPartLeft, 0));
    const double t0 = boardNow(app);
    ASSERT_TRUE(app.triggerInput(0, 300));
    ASSERT_TRUE(waitMasked(t0, 0b111, cuts)) << trace(t0).toStdString();
    if (c.boardPoweredOff)
        ASSERT_TRUE(keptHolds("cycle")) << "the cycle under way kept";
    else
        ASSERT_FALSE(QFile::exists(app.path(QStringLiteral("nglatch.json")))) << "the disk held every write";
    ASSERT_LT(boardNow(app) - t0, 1.8) << "killed within the product's delay";
    Word first{};
    const double t1 = killAndRestart(c.boardPoweredOff, &first);
    EXPECT_EQ((first.word ^ inverted) & 0b011, 0b011) << "the first word: " << trace(t1).toStdString();
    waitBoardTime(first.t + 2.0);
    expectHeld(t1, first.t + 2.0, 0b011, "ejection or closing released with the product never judged");
    EXPECT_EQ(held() & 0b111, 0b111) << "latched as the product's NG";
    EXPECT_TRUE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(
        mmtest::uiText(RiZuDovezo::kRowLatchFromBoard, 0).arg(runLine()))), 5000)) << "the operation log says why";
    // The part is taken out, the door closes: the product is judged OK, ejection goes free, and
    // the mould's own verdict frees closing.
    const double t2 = boardNow(app);
    release();
    Word ejection{}, rest{};
    EXPECT_TRUE(waitMasked(t2, 0b010, 0, &ejection, 15000)) << trace(t0).toStdString();
    EXPECT_TRUE(waitMasked(t2, 0b111, 0, &rest, 15000)) << trace(t0).toStdString();
    EXPECT_TRUE(keptGone());
    std::printf("%s: %s\n", c.name, qPrintable(trace(t0)));
}

INSTANTIATE_TEST_SUITE_P(Held, ProductRestartE2e,
                         ::testing::Values(ProductCase{"JoinedSignalsTheBoardKeptItsOutputs", false, false},
                                           ProductCase{"JoinedSignalsTheBoardPoweredOff", false, true},
                                           ProductCase{"SeparateSignalsTheBoardPoweredOff", true, true}),
                         [](const ::testing::TestParamInfo<ProductCase>& i) { return std::string(i.param.name); });

// Three detections in two trigger groups: detection 1 on input 0 never cut at its trigger
// (output 1), detections 2 and 3 on input 2 cut both their outputs (3 and 0, the eighth terminal)
// at the trigger; detection 2 judged 2 s after its trigger, detection 3 0.8 s after it. (The shape
// of a wrong OK a fault sweep found: detection 2's NG latched, killed, the restart allowed output 0
// with detection 3 never judged, and the operator's re-check never freed detection 2's output.)
void multiDetectionTwoGroups(WizardPara& p)
{
    p.sysFunc = p.sysFuncNew = 3;
    p.detectNum = 3;
    p.shieldPin = 0;  // every edge of input 2 counts
    p.isSequential = 0;
    p.detectTrigGroup[0] = 0;
    p.detectTrigGroup[1] = p.detectTrigGroup[2] = 1;
    p.trigGroupInput[0] = 0;
    p.trigGroupInput[1] = 1;  // input 2
    p.trigGroupCutMode[0] = 2;
    p.trigGroupCutMode[1] = 0;
    p.trigInDelay[0] = 10;
    p.trigInDelay[1] = 20;
    p.trigInDelay[2] = 8;
}

// ---- Multi-detection ----
struct MultiCase {
    const char* name;
    bool twoGroups;        // multiDetectionTwoGroups (stage on input 2), else multiDetection
    bool ngLatched;        // killed with the first detection's NG latched (else during its delay)
    bool boardPoweredOff;
};
void PrintTo(const MultiCase& c, std::ostream* os) { *os << c.name; }

class MultiRestartE2e : public RestartE2e, public ::testing::WithParamInterface<MultiCase> {};

// Every word from the restart holds both outputs (the start's hold included: no word without them
// before the latch), the latch holds what the live NG held, and the operator's re-check frees
// detection 1's output at once and the second's with its own verdict, as without a restart. The
// kept file reads whole at every moment of the restart.
TEST_P(MultiRestartE2e, EveryOutputOfTheSequenceStaysWithheldAndTheReleaseFreesWhatItFreesLive)
{
    const MultiCase& c = GetParam();
    start(c.twoGroups ? multiDetectionTwoGroups : multiDetection, !c.boardPoweredOff && !c.ngLatched);
    if (HasFatalFailure())
        return;
    // The outputs the stage's trigger cuts; the first of them is the judged detection's own.
    const int cuts = c.twoGroups ? 0b1001 : 0b011;
    const int firstOwn = c.twoGroups ? 0b1000 : 0b010;
    ASSERT_TRUE(app.selectFrame(c.ngLatched ? kPartLeft : kClean, 0));
    const double t0 = boardNow(app);
    ASSERT_TRUE(app.triggerInput(c.twoGroups ? 2 : 0, 300));
    ASSERT_TRUE(waitMasked(t0, cuts, cuts)) << trace(t0).toStdString();
    if (c.ngLatched) {
        ASSERT_TRUE(waitMasked(t0, cuts | 0b100, cuts | 0b100, nullptr, 10000)) << trace(t0).toStdString();
        ASSERT_TRUE(keptHolds("detect"));
        ASSERT_TRUE(keptHolds("cycle")) << "the second detection's output kept behind the latch";
    } else if (c.boardPoweredOff) {
        ASSERT_TRUE(keptHolds("cycle"));
    }
    if (!c.ngLatched)
        ASSERT_LT(boardNow(app) - t0, 1.8) << "killed within the first detection's delay";
    // Whatever a reader finds of the kept file during the restart reads whole.
    std::atomic<bool> watching{true};
    std::atomic<int> reads{0}, unread{0};
    keptfile::Limits limits;
    limits.detections = c.twoGroups ? 3 : 2;
    limits.cameras = 1;
    limits.cycleOutputs = c.twoGroups ? 0b1011 : 0b011;
    std::thread watcher([&] {
        while (watching) {
            QFile f(app.path(QStringLiteral("nglatch.json")));
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = f.readAll();
                ++reads;
                QString why;
                if (!keptfile::read(bytes, limits, &why)) {
                    ++unread;
                    std::printf("the kept file read as \"%s\": %s\n", bytes.constData(), qPrintable(why));
                }
            } else if (c.ngLatched) {
                ++unread;  // a latch kept: the file is never gone
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    Word first{};
    const double t1 = killAndRestart(c.boardPoweredOff, &first);
    waitBoardTime(first.t + 4.0);
    watching = false;
    watcher.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(unread.load(), 0) << "the kept file was not whole at some moment of the restart";
    expectHeld(t1, boardNow(app) + 1, cuts, "an output of the sequence released");
    EXPECT_EQ(held() & (cuts | 0b100), cuts | 0b100)
        << "the first detection latched, the next one's output behind it: " << trace(t1).toStdString();
    const double t2 = boardNow(app);
    release();
    Word first1{}, rest{};
    EXPECT_TRUE(waitMasked(t2, firstOwn, 0, &first1, 15000)) << "the first one's output freed by its re-check";
    EXPECT_TRUE(waitMasked(t2, cuts | 0b100, 0, &rest, 15000)) << "the next one's output by its own verdict";
    EXPECT_TRUE(keptGone());
    std::printf("%s: %s\n", c.name, qPrintable(trace(t0)));
}

INSTANTIATE_TEST_SUITE_P(Held, MultiRestartE2e,
                         ::testing::Values(MultiCase{"KilledInTheFirstDelayTheBoardKeptItsOutputs", false, false, false},
                                           MultiCase{"TwoGroupsAnNgLatchedTheBoardPoweredOff", true, true, true},
                                           MultiCase{"AnNgLatchedTheBoardPoweredOff", false, true, true}),
                         [](const ::testing::TestParamInfo<MultiCase>& i) { return std::string(i.param.name); });

// ---- A detection the appliance starts itself ----
void RestartE2e::chainBehindARelease(int firstCut, int latched, double* t0, Word* freed, bool chainOfThree)
{
    start([firstCut, chainOfThree](WizardPara& p) {
        multiDetectionTwoGroups(p);
        p.detectTrigGroup[1] = 0;  // detection 2 joins detection 1 on input 0
        if (chainOfThree)
            p.detectTrigGroup[2] = 0;
        p.trigGroupCutMode[0] = firstCut;
        p.trigGroupCutMode[1] = 5;
        p.trigInDelay[0] = 5;
        p.trigInDelay[1] = 15;
        p.trigInDelay[2] = 30;
    }, false, 3);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(app.selectFrame(kPartLeft, 0));
    *t0 = boardNow(app);
    ASSERT_TRUE(app.triggerInput(0, 300));
    ASSERT_TRUE(waitMasked(*t0, 0b1111, latched)) << "detection 1 latched: " << trace(*t0).toStdString();
    const double t1 = boardNow(app);
    release();
    ASSERT_TRUE(waitMasked(t1, 0b0110, 0, freed, 15000)) << "the re-check's OK: " << trace(*t0).toStdString();
    ASSERT_NE((freed->word ^ inverted) & 0b1000, 0) << "detection 2 runs behind it: " << trace(*t0).toStdString();
}

// The chain behind a release, detections 1 and 2 cutting both their outputs (1 and 3) at the
// trigger. The machine, free again, signals its next stage (input 2) inside detection 2's delay: the stage is judged once detection 2 is, and its NG withholds closing. (Dropped as
// a busy pass's edge, the stage went through with closing allowed and nobody judging it.)
TEST_F(RestartE2e, AStageSignalledWhileAChainedDetectionCountsIsJudged)
{
    double t0 = 0;
    Word freed{};
    chainBehindARelease(1, 0b1110, &t0, &freed);
    if (HasFatalFailure())
        return;
    // The machine's next stage, inside detection 2's delay.
    ASSERT_TRUE(app.triggerInput(2, 300));
    Word second{};
    ASSERT_TRUE(waitMasked(freed.t, 0b1000, 0, &second, 15000)) << "detection 2's OK: " << trace(t0).toStdString();
    // The mould as detection 3 sees it: shown only after detection 2's OK, so that an NG of the
    // stage is a verdict that came after it.
    ASSERT_TRUE(app.selectFrame(kPartLeft, 0));
    Word stage{};
    EXPECT_TRUE(waitMasked(second.t, 0b0101, 0b0101, &stage, 10000))
        << "the stage judged, its NG withholding closing: " << trace(t0).toStdString();
    // The stage's NG withholds what its own detection owes, nothing the chain has freed.
    EXPECT_EQ((stage.word ^ inverted) & 0b1111, 0b0101) << trace(t0).toStdString();
    std::printf("%s\n", qPrintable(trace(t0)));
}

// The same chain, detection 1's trigger cutting every output: the machine's next cycle (input 0)
// inside detection 2's delay is taken right after detection 2's OK and withholds detection 2's
// output again. The board never holds that output free between the verdict and the cut (it was
// freed 15 ms before the cut came).
TEST_F(RestartE2e, AStageKeptDuringAChainedDetectionComesWithItsVerdictInOneWord)
{
    double t0 = 0;
    Word freed{};
    chainBehindARelease(0, 0b1111, &t0, &freed);
    if (HasFatalFailure())
        return;
    const double signal = boardNow(app);
    ASSERT_TRUE(app.triggerInput(0, 300));  // the next cycle, inside detection 2's delay
    Word stage{};
    ASSERT_TRUE(waitMasked(signal, 0b0010, 0b0010, &stage, 15000))
        << "the cycle taken after detection 2's verdict: " << trace(t0).toStdString();
    expectHeld(freed.t, stage.t + 0.001, 0b1000, "detection 2's output freed before the stage's cut");
    std::printf("%s\n", qPrintable(trace(t0)));
}

// The chain behind a release again; the machine's next stage comes inside detection 2's delay
// and detection 2 judges the part still there: its NG latches, and the stage waits behind that
// latch with its outputs held: the next cycle (input 0: detections 1 and 2 again, outputs 1 and
// 3). Then, as the case says, no restart, or a kill -9 with the board keeping its outputs or
// powered off too. The operator takes the part out: the re-check frees the alarm, and each output
// of the cycle is freed only by a verdict of its own detection after the release, in the cycle's
// order, as without a restart. (Before, a restart brought the latch back without the cycle behind
// it: the re-check of detection 2 freed output 3 that the next cycle's detection 2 had not judged.)
struct StageCase {
    const char* name;
    bool kill;
    bool boardPoweredOff;
};
void PrintTo(const StageCase& c, std::ostream* os) { *os << c.name; }

class StageBehindLatchE2e : public RestartE2e, public ::testing::WithParamInterface<StageCase> {};

TEST_P(StageBehindLatchE2e, EachOutputOfTheStageWaitingBehindALatchIsFreedByItsOwnVerdict)
{
    const StageCase& c = GetParam();
    // Latched: the cycle's outputs (1 and 3) and the alarm. After the release output 1 is freed
    // by the cycle's detection 1, then output 3 by its detection 2.
    const int latched = 0b1110, first = 0b0010, second = 0b1000;
    const QString judged = QStringLiteral("detection 1, left pending behind a latch, is judged now");
    double t0 = 0;
    Word freed{};
    chainBehindARelease(1, 0b1110, &t0, &freed);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(app.setInput(1, false));  // the door's signal ends; the next release is an edge again
    ASSERT_TRUE(app.selectFrame(kPartLeft, 0));
    ASSERT_TRUE(app.triggerInput(0, 300));  // the next cycle, inside detection 2's delay
    ASSERT_TRUE(waitMasked(freed.t, 0b1111, latched, nullptr, 15000))
        << "detection 2 latched, the stage's outputs held: " << trace(t0).toStdString();
    ASSERT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("input 0 .*waits behind its latch")), 5000))
        << "the stage set aside behind the latch";
    ASSERT_TRUE(keptHolds("detect"));
    ASSERT_TRUE(keptHolds("behind")) << "kept with the latch";
    ASSERT_EQ(app.countLog(judged), 0);
    double t1 = boardNow(app);
    if (c.kill) {
        Word start{};
        t1 = killAndRestart(c.boardPoweredOff, &start);
        waitBoardTime(start.t + 3.0);
        expectHeld(t1, boardNow(app), latched, "an output released before the operator");
        EXPECT_EQ(held() & latched, latched) << trace(t1).toStdString();
    }
    const double t2 = boardNow(app);
    release();
    Word one{}, two{};
    EXPECT_TRUE(waitMasked(t2, first, 0, &one, 15000)) << trace(t1).toStdString();
    EXPECT_TRUE(waitMasked(t2, second, 0, &two, 15000)) << trace(t1).toStdString();
    EXPECT_GT(two.t, one.t) << "output 3 freed before its own detection's verdict: " << trace(t1).toStdString();
    EXPECT_EQ(app.countLog(judged), 1) << "the stage judged behind the latch after the release";
    waitBoardTime(boardNow(app) + 1.0);
    EXPECT_EQ(held() & 0b1111, 0) << trace(t1).toStdString();
    EXPECT_TRUE(keptGone());
    std::printf("%s: %s\n", c.name, qPrintable(trace(t0)));
}

INSTANTIATE_TEST_SUITE_P(Kept, StageBehindLatchE2e,
                         ::testing::Values(StageCase{"TheNextCycleWithoutARestart", false, false},
                                           StageCase{"TheNextCycleKilledTheBoardKeptItsOutputs", true, false},
                                           StageCase{"TheNextCycleKilledTheBoardPoweredOff", true, true}),
                         [](const ::testing::TestParamInfo<StageCase>& i) { return std::string(i.param.name); });

// Detections 1 and 2 on input 0 cutting both their outputs (1 and 3) at the trigger, detection 2
// counting 3 s. Detection 1 latches; the machine's next cycle comes under the latch and is set aside
// behind it. The operator's release chains detection 2 of the latched cycle, and a kill -9 comes
// while it counts: no latch is left, the cycle set aside still waits. The board keeps its outputs.
// The restart holds outputs 1 and 3, latches nothing, and judges the cycle: output 1 freed by its
// detection 1, then output 3 by its detection 2. (Before, the file kept the cycle only as under
// way, and the restart latched it: the alarm and the operator for a cycle nobody had judged NG.)
TEST_F(RestartE2e, AStageSetAsideBehindALatchIsJudgedAfterAKillInTheChainOfItsRelease)
{
    start([](WizardPara& p) {
        multiDetectionTwoGroups(p);
        p.detectTrigGroup[1] = 0;  // detection 2 joins detection 1 on input 0
        p.trigGroupCutMode[0] = 1;
        p.trigGroupCutMode[1] = 5;
        p.trigInDelay[0] = 5;
        p.trigInDelay[1] = 30;
        p.trigInDelay[2] = 5;
    }, false, 3);
    if (HasFatalFailure())
        return;
    const QString judged = QStringLiteral("detection 1, left pending behind a latch, is judged now");
    ASSERT_TRUE(app.selectFrame(kPartLeft, 0));
    const double t0 = boardNow(app);
    ASSERT_TRUE(app.triggerInput(0, 300));
    ASSERT_TRUE(waitMasked(t0, 0b1111, 0b1110)) << "detection 1 latched: " << trace(t0).toStdString();
    ASSERT_TRUE(app.triggerInput(0, 300));  // the next cycle, under the latch
    ASSERT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("input 0 .*waits behind its latch")), 5000));
    ASSERT_TRUE(keptHolds("behind"));
    const double t1 = boardNow(app);
    release();
    Word freed{};
    ASSERT_TRUE(waitMasked(t1, 0b0100, 0, &freed, 15000)) << "the re-check's OK: " << trace(t0).toStdString();
    ASSERT_TRUE(app.setInput(1, false));  // the door's signal ends
    const QString kept = app.path(QStringLiteral("nglatch.json"));
    EXPECT_TRUE(mmtest::waitUntil([&] {
        const QByteArray f = mmtest::readFile(kept);
        return !f.contains("\"detect\"") && f.contains("\"behind\"");
    }, 2000)) << "the cycle set aside kept without the latch: " << mmtest::readFile(kept).toStdString();
    ASSERT_EQ((held() & 0b1010), 0b1010) << trace(t0).toStdString();
    ASSERT_LT(boardNow(app) - freed.t, 2.5) << "killed within detection 2's delay";
    Word first{};
    const double t2 = killAndRestart(false, &first);
    Word one{}, two{};
    EXPECT_TRUE(waitMasked(t2, 0b0010, 0, &one, 15000)) << trace(t2).toStdString();
    EXPECT_TRUE(waitMasked(t2, 0b1000, 0, &two, 15000)) << trace(t2).toStdString();
    expectHeld(t2, one.t, 0b1010, "an output of the cycle freed before its detection 1 was judged");
    EXPECT_GT(two.t, one.t) << "output 3 freed before its own detection's verdict: " << trace(t2).toStdString();
    EXPECT_EQ(app.countLog(judged), 1) << "the cycle judged at the start";
    for (const Word& w : outputWords(app)) {
        if (w.t >= t2)
            EXPECT_EQ((w.word ^ inverted) & 0b0100, 0) << "latched at the restart: " << trace(t2).toStdString();
    }
    waitBoardTime(boardNow(app) + 1.0);
    EXPECT_EQ(held() & 0b1111, 0) << trace(t2).toStdString();
    EXPECT_TRUE(keptGone());
    std::printf("%s\n", qPrintable(trace(t0)));
}

// Three detections on input 0, detection 1's trigger cutting every output: the re-check's OK
// chains detection 2, its OK detection 3. The machine's next cycle, inside detection 2's delay,
// waits behind the chain with its cut on the board. Detection 2's OK is not that cycle's: output
// 3 stays withheld until the cycle's own detection 2, after its detection 1 has freed output 1.
// (It was freed at the chain's detection 2, the cycle's detections not yet started.)
TEST_F(RestartE2e, AStageWaitingBehindAChainOfTheAppliancesOwnKeepsItsCutUntilItsOwnVerdicts)
{
    double t0 = 0;
    Word freed{};
    chainBehindARelease(0, 0b1111, &t0, &freed, true);
    if (HasFatalFailure())
        return;
    const double signal = boardNow(app);
    ASSERT_TRUE(app.triggerInput(0, 300));  // the next cycle, inside detection 2's delay
    Word cut{}, first{}, second{};
    ASSERT_TRUE(waitMasked(signal, 0b1011, 0b1011, &cut, 5000)) << "the cycle's cut: " << trace(t0).toStdString();
    ASSERT_TRUE(waitMasked(cut.t, 0b0010, 0, &first, 20000)) << "its detection 1's OK: " << trace(t0).toStdString();
    ASSERT_TRUE(waitMasked(first.t, 0b1000, 0, &second, 15000)) << "its detection 2's OK: " << trace(t0).toStdString();
    expectHeld(cut.t, first.t, 0b1000, "output 3 freed before the cycle's detection 2 was judged");
    EXPECT_TRUE(waitMasked(second.t, 0b1111, 0, nullptr, 15000)) << "its detection 3 frees closing: " << trace(t0).toStdString();
    std::printf("%s\n", qPrintable(trace(t0)));
}

// ---- What the start cannot know ----
class DoubtE2e : public RestartE2e, public ::testing::WithParamInterface<const char*> {};

// A whole-machine power cut (the board at 0), the kept file as the case has it: a flag of another
// type, a shape the writer never writes, nothing. Every output the function can cut is held, every
// camera latched, and the operator is told.
TEST_P(DoubtE2e, AKeptFileThatDoesNotReadHoldsAndIsTold)
{
    start(mouldOnly);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitMasked(0, 0b111, 0)) << "the first run at rest";
    app.stop();
    ASSERT_TRUE(app.board().ok(QStringLiteral("outputs 0")));
    mmtest::writeFile(app.path(QStringLiteral("nglatch.json")), QByteArray(GetParam()));
    const double t1 = boardNow(app) + 0.001;  // after the killed run's last frame
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    Word first{};
    ASSERT_TRUE(waitForWord(app, t1, [](int) { return true; }, &first, 15000));
    EXPECT_EQ((first.word ^ inverted) & 0b001, 0b001) << trace(t1).toStdString();
    waitBoardTime(first.t + 2.0);
    expectHeld(t1, first.t + 2.0, 0b001, "closing allowed on a kept file that does not read");
    EXPECT_EQ(held() & 0b101, 0b101) << "latched";
    QString said;
    EXPECT_TRUE(logged(withholdrows::kRowKeptUnreadable, runLine(), &said)) << "the operation log says it";
    EXPECT_TRUE(said.startsWith(QLatin1String("nglatch.json "))) << "names the file: " << said.toStdString();
    std::printf("%s: %s; %s\n", GetParam(), qPrintable(trace(t1)), qPrintable(said));
    EXPECT_TRUE(app.screenshot(mmtest::galleryDir() + QStringLiteral("/appliance-kept-file-unreadable.png")));
}

// (Every other file of another type or shape: KeptFile.AnythingItsWriterNeverWritesDoesNotRead and
// CycleTest.AKeptFileThatDoesNotReadHoldsEveryOutputAndIsTold.)
INSTANTIATE_TEST_SUITE_P(Held, DoubtE2e, ::testing::Values(R"({"limit":1})"),
                         [](const ::testing::TestParamInfo<const char*>&) { return std::string("LimitAsANumber"); });

// An NG's word reached the board, the kill came before its file; the board then said nothing for
// three seconds of the restart. The start's hold reached it after one second; what it held before
// is doubt: closing stays withheld when it answers (it was released 60 ms after), latched, told.
TEST_F(RestartE2e, ABoardThatSaidNothingBeforeTheStartSpokeIsDoubt)
{
    start(mouldOnly, true);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(app.selectFrame(kPartLeft, 0));
    const double t0 = boardNow(app);
    ASSERT_TRUE(app.triggerInput(0, 300));
    ASSERT_TRUE(waitMasked(t0, 0b101, 0b101)) << trace(t0).toStdString();
    app.stop();
    ASSERT_TRUE(app.board().ok(QStringLiteral("silent 1")));
    releaseDisk();
    const double t1 = boardNow(app) + 0.001;  // after the killed run's last frame
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    Word first{};
    ASSERT_TRUE(waitForWord(app, t1, [](int) { return true; }, &first, 15000)) << "the start's hold after a second";
    waitBoardTime(first.t + 2.0);
    ASSERT_TRUE(app.board().ok(QStringLiteral("silent 0")));
    const double answered = boardNow(app);
    waitBoardTime(answered + 2.0);
    expectHeld(t1, boardNow(app) + 1, 0b001, "closing released once the board answered");
    EXPECT_EQ(held() & 0b101, 0b101) << "latched: " << trace(t1).toStdString();
    EXPECT_TRUE(logged(withholdrows::kRowBoardUnheard, QString())) << "the operation log says it";
    std::printf("silent board: %s (answered at +%.3f)\n", qPrintable(trace(t0)), answered - t0);
    const double t2 = boardNow(app);
    release();
    EXPECT_TRUE(waitMasked(t2, 0b101, 0, nullptr, 15000)) << trace(t0).toStdString();
}

// ---- How the run before ended ----
// Killed at rest, the board powered off: the kept files may lag what the board heard before the
// kill, and the board shows nothing. The start holds every output, latches every camera and says
// so; the operator's re-check of the empty mould releases it.
TEST_F(RestartE2e, AKillAtRestWithTheBoardPoweredOffIsDoubtUntilTheReCheck)
{
    start([](WizardPara&) {});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitMasked(0, 0b111, 0)) << "the first run at rest";
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("running.json"))), QByteArray("{\"running\":true}\n"))
        << "the run's mark";
    Word first{};
    const double t1 = killAndRestart(true, &first);
    EXPECT_EQ((first.word ^ inverted) & 0b011, 0b011) << trace(t1).toStdString();
    waitBoardTime(first.t + 2.0);
    expectHeld(t1, first.t + 2.0, 0b011, "an output allowed after a kill the board cannot tell of");
    EXPECT_EQ(held() & 0b111, 0b111) << "latched: " << trace(t1).toStdString();
    EXPECT_TRUE(logged(withholdrows::kRowUncleanEnd, runLine())) << "the operation log says it";
    EXPECT_TRUE(app.screenshot(mmtest::galleryDir() + QStringLiteral("/appliance-unclean-end.png")));
    const double t2 = boardNow(app);
    release();
    EXPECT_TRUE(waitMasked(t2, 0b111, 0, nullptr, 15000)) << "released by the re-check: " << trace(t1).toStdString();
    std::printf("killed at rest, board powered off: %s\n", qPrintable(trace(t1)));
}

// The program's own stop (SIGTERM, as the system's shut-down sends it) writes what it keeps and
// clears its mark: the next start, the board powered off meanwhile too, holds nothing.
TEST_F(RestartE2e, ACleanStopAndRestartLatchesNothing)
{
    start([](WizardPara&) {});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitMasked(0, 0b111, 0)) << "the first run at rest";
    ASSERT_TRUE(app.quit()) << app.output().toStdString();
    EXPECT_FALSE(QFile::exists(app.path(QStringLiteral("running.json")))) << "the mark cleared by the stop";
    ASSERT_TRUE(app.board().ok(QStringLiteral("outputs 0")));
    const double t1 = boardNow(app) + 0.001;
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    Word first{};
    ASSERT_TRUE(waitForWord(app, t1, [](int) { return true; }, &first, 15000)) << "the restart speaks";
    ASSERT_TRUE(waitMasked(t1, 0b111, 0, nullptr, 15000)) << "at rest: " << trace(t1).toStdString();
    waitBoardTime(boardNow(app) + 2.0);
    EXPECT_EQ(held() & 0b111, 0) << trace(t1).toStdString();
    EXPECT_FALSE(logged(withholdrows::kRowUncleanEnd, QString())) << "no doubt told";
    EXPECT_EQ(app.countLog(QStringLiteral("did not end through the program's own stop")), 0);
    std::printf("clean stop and restart: %s\n", qPrintable(trace(t1)));
}

// ---- Where outputs are pulses (OK and NG output pulses, 2 s) ----
// Killed during the NG pulse, or during the delay (no word yet): the restart signals the NG as
// the mode does, a pulse of closing and the alarm, never a latch (no NG latches in this mode) and
// never the OK's signal; the operation log says the cycle was not judged.
class PulseRestartE2e : public RestartE2e, public ::testing::WithParamInterface<bool> {};

TEST_P(PulseRestartE2e, AnUnjudgedOrCutShortCycleIsSignalledNgNotLatched)
{
    const bool duringPulse = GetParam();
    start([&](WizardPara& p) {
        mouldOnly(p);
        p.okNgPulse = 1;
        p.clampPulse = 20;
        p.trigInDelay[1] = duringPulse ? 3 : 40;
    });
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(app.selectFrame(kPartLeft, 0));
    const double t0 = boardNow(app);
    ASSERT_TRUE(app.triggerInput(0, 300));
    if (duringPulse)
        ASSERT_TRUE(waitMasked(t0, 0b111, 0b101)) << "the NG pulse: " << trace(t0).toStdString();
    else
        ASSERT_TRUE(keptHolds("cycle")) << "the cycle under way kept";
    ASSERT_LT(boardNow(app) - t0, duringPulse ? 2.0 : 3.5) << "killed within the pulse, or the delay";
    Word first{};
    const double t1 = killAndRestart(false, &first);
    Word ng{}, end{};
    EXPECT_TRUE(waitMasked(t1, 0b111, 0b101, &ng, 10000)) << "the NG signalled: " << trace(t1).toStdString();
    EXPECT_TRUE(waitMasked(ng.t, 0b111, 0, &end, 10000)) << "the pulse ends: " << trace(t1).toStdString();
    // The pulse's time runs from its word's publication; the board hears it a poll or a busy
    // machine's moment later.
    EXPECT_GE(end.t - ng.t, 1.0) << "a pulse";
    waitBoardTime(end.t + 1.0);
    for (const Word& w : outputWords(app))
        EXPECT_FALSE(w.t >= t1 && ((w.word ^ inverted) & 0b010)) << "an OK signalled: " << trace(t1).toStdString();
    EXPECT_EQ(held() & 0b111, 0) << "not latched";
    EXPECT_TRUE(logged(withholdrows::kRowNgSignalledAtStart, QString()));
    EXPECT_FALSE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(
                     mmtest::uiText(RiZuDovezo::kRowLatchFromBoard, 0).arg(runLine()))), 100))
        << "no latch";
    std::printf("%s: %s\n", duringPulse ? "during the NG pulse" : "during the delay", qPrintable(trace(t0)));
}

INSTANTIATE_TEST_SUITE_P(Held, PulseRestartE2e, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "KilledDuringTheNgPulse" : "KilledDuringTheDelay");
                         });

}  // namespace restarte2e
