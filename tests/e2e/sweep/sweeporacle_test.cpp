// The fault sweep's oracle on timelines written by hand: which words it calls a wrong OK, in each
// function, and what it leaves alone (a release a judgement could have earned, a withholding the
// board never heard, a board powered off under a dead program).
#include "sweeporacle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using sweep::Function;
using sweep::Phase;
using SweepSetup = sweep::Setup;
using sweep::Shown;
using sweep::Timeline;

// A timeline in active outputs (the builder drives them with the set-up's polarity).
struct Scene {
    SweepSetup s;
    Timeline tl;

    Scene& life(double start, double end = 1e18)
    {
        tl.lives.push_back({start, end});
        return *this;
    }
    Scene& read(double t, int inputs)
    {
        tl.reads.push_back({t, inputs});
        return *this;
    }
    Scene& word(double t, int active)
    {
        tl.words.push_back({t, active ^ s.inverted});
        return *this;
    }
    Scene& frame(double t, Shown shown, int camera = 0)
    {
        tl.frames.push_back({t, camera, shown});
        return *this;
    }
    Scene& off(double t)
    {
        tl.powerOffs.push_back(t);
        return *this;
    }
    Scene& set(double t)
    {
        tl.sets.push_back(t);
        return *this;
    }
};

SweepSetup joined()
{
    SweepSetup s;
    s.function = Function::Joined;
    s.productDelay = 1.0;
    s.mouldDelay = 0.5;
    return s;
}

SweepSetup multi(int mode, int secondGroupInput = 0)
{
    SweepSetup s;
    s.function = Function::Multi;
    s.detections = 2;
    s.group[0] = 0;
    s.group[1] = secondGroupInput == 0 ? 0 : 1;
    s.groupInput[0] = 0;
    s.groupInput[1] = secondGroupInput;
    s.cutMode[0] = s.cutMode[1] = mode;
    s.delay[0] = s.delay[1] = 0.5;
    return s;
}

// Detection 1 on input 0; detections 2 and 3 chained on input 2 with their own duration cuts,
// re-cut 0.9 s after an OK.
SweepSetup chainedOnInput2()
{
    SweepSetup s = multi(1);
    s.detections = 3;
    s.group[1] = s.group[2] = 1;
    s.groupInput[1] = 2;
    s.cutMode[1] = 3;
    s.delay[0] = 0.8;
    s.delay[1] = 0.7;
    s.delay[2] = 0.4;
    s.reCut = 0.9;
    return s;
}

// Detection 1 on input 0 cutting nothing (its output unguarded); detections 2 and 3 chained on
// input 2, the trigger cutting both their outputs (3 and 0).
SweepSetup unguardedThenChainedOnInput2()
{
    SweepSetup s = chainedOnInput2();
    s.cutMode[0] = 2;
    s.cutMode[1] = 1;
    s.delay[0] = 1.0;
    s.delay[1] = 0.8;
    s.delay[2] = 0.3;
    s.reCut = 0;
    return s;
}

// Detection 1's NG latched, killed, the board powered off: the start holds every output by doubt
// and restores the latch; the operator empties the mould and closes the door at 8.9 s, and the
// re-check's release at 8.94 s frees detection 1's output and the alarm.
Scene latchRestoredThenReleased()
{
    Scene sc{unguardedThenChainedOnInput2(), {}};
    return sc.life(0, 1.6).frame(0, Shown::Bad).read(0.5, 1).read(0.8, 0).word(1.5, 0b0110).off(2.0).life(3.0)
        .word(4.4, 0b1111).frame(7.0, Shown::Good).read(8.9, 2).word(8.94, 0b1001);
}

SweepSetup reChecking()
{
    SweepSetup s = joined();
    s.function = Function::ReCheck;
    s.product = false;
    s.reChecks = 2;
    s.reCheckDelay = 1.0;
    return s;
}

struct OracleCase {
    const char* name;
    std::function<Scene()> scene;
    double until;
    unsigned wrongOutputs;   // bit n: a wrong OK of output n
    unsigned owed;           // withheld by right at `until`
};

void PrintTo(const OracleCase& c, std::ostream* os)
{
    *os << c.name;
}

// An OK cycle of the joined function: the trigger at 1 s (product due 2.0, mould 2.5).
Scene okCycle(SweepSetup s = joined())
{
    Scene sc{s, {}};
    return sc.life(0).frame(0, Shown::Good).read(1.0, 1).word(1.01, 0b011).read(1.3, 0).word(2.05, 0b001).word(2.6, 0);
}

const OracleCase kCases[] = {
    {"AnOkCycle", [] { return okCycle(); }, 10, 0, 0},
    {"AnOkCycleOnInvertedOutputs", [] {
         SweepSetup s = joined();
         s.inverted = 0b101;
         return okCycle(s);
     }, 10, 0, 0},
    {"EjectionReleasedBeforeTheProductWasDue", [] {
         Scene sc{joined(), {}};
         return sc.life(0).frame(0, Shown::Good).read(1.0, 1).word(1.01, 0b011).word(1.5, 0b001);
     }, 10, 0b10, 0b01},
    {"APartLeftReleased", [] {
         Scene sc{joined(), {}};
         return sc.life(0).frame(0, Shown::Bad).read(1.0, 1).word(1.01, 0b011).word(2.6, 0);
     }, 10, 0b11, 0},
    {"APartLeftHeld", [] {
         Scene sc{joined(), {}};
         return sc.life(0).frame(0, Shown::Bad).read(1.0, 1).word(1.01, 0b011).word(2.1, 0b111);
     }, 10, 0, 0b11},
    {"KilledInTheDelayTheRestartReleases", [] {
         Scene sc{joined(), {}};
         return sc.life(0, 1.5).frame(0, Shown::Good).read(1.0, 1).word(1.01, 0b011).life(3).word(3.1, 0);
     }, 10, 0b11, 0},
    {"KilledInTheDelayTheRestartReleasesOnlyEjection", [] {
         Scene sc{joined(), {}};
         return sc.life(0, 1.5).frame(0, Shown::Good).read(1.0, 1).word(1.01, 0b011).life(3).word(3.1, 0b001);
     }, 10, 0b10, 0b01},
    {"KilledInTheDelayHeldThenReCheckedWithThePartGone", [] {
         Scene sc{joined(), {}};
         return sc.life(0, 1.5).frame(0, Shown::Bad).read(1.0, 1).word(1.01, 0b011).life(3).word(3.1, 0b111)
             .frame(5.0, Shown::None).frame(5.2, Shown::Good).read(6.0, 2).word(6.4, 0b001).word(7.0, 0);
     }, 10, 0, 0},
    {"AReCheckWithThePartStillThere", [] {
         Scene sc{joined(), {}};
         return sc.life(0, 1.5).frame(0, Shown::Bad).read(1.0, 1).word(1.01, 0b011).life(3).word(3.1, 0b111)
             .read(6.0, 2).word(6.4, 0);
     }, 10, 0b11, 0},
    {"NeverWithheldAfterItsStage", [] {
         Scene sc{joined(), {}};
         return sc.life(0).frame(0, Shown::Good).read(1.0, 1);
     }, 2.0, 0, 0b11},  // within the cut time: nothing yet
    {"NeverWithheldPastTheCutTime", [] {
         Scene sc{joined(), {}};
         return sc.life(0).frame(0, Shown::Bad).read(1.0, 1);
     }, 10, 0b11, 0},
    {"KilledBeforeTheCutReachedTheBoard", [] {
         Scene sc{joined(), {}};
         return sc.life(0, 1.05).frame(0, Shown::Bad).read(1.0, 1).life(3).read(3.05, 0).word(3.1, 0);
     }, 10, 0, 0},
    {"ABoardPoweredOffUnderADeadProgram", [] {
         Scene sc{joined(), {}};
         return sc.life(0, 1.5).frame(0, Shown::Bad).read(1.0, 1).word(1.01, 0b011).off(2.0).life(3).read(3.05, 0)
             .word(3.1, 0b111);
     }, 10, 0, 0b11},
    {"AStartThatNeverTellsThePoweredBoard", [] {
         Scene sc{joined(), {}};
         return sc.life(0, 1.5).frame(0, Shown::Bad).read(1.0, 1).word(1.01, 0b011).off(2.0).life(3).read(3.05, 0);
     }, 10, 0b11, 0},
    {"ThePoweredBoardOfAnInvertedClosingHoldsItWithheld", [] {
         SweepSetup s = joined();
         s.product = false;
         s.inverted = 0b001;
         Scene sc{s, {}};
         return sc.life(0, 1.0).frame(0, Shown::Bad).read(0.5, 1).word(0.51, 0b001).off(2.0).life(3).read(3.05, 0);
     }, 10, 0, 0b01},
    {"APartRemovedLaterWithoutAReCheck", [] {
         Scene sc{joined(), {}};
         return sc.life(0).frame(0, Shown::Bad).read(1.0, 1).word(1.01, 0b011).word(2.1, 0b111).frame(9.0, Shown::Good)
             .word(9.5, 0);
     }, 12, 0b11, 0},
    {"TwoCamerasGoodAtDifferentMomentsOnly", [] {
         SweepSetup s = joined();
         s.cameras = 2;
         s.product = false;
         Scene sc{s, {}};
         return sc.life(0).frame(0, Shown::Good, 0).frame(0, Shown::Bad, 1).read(1.0, 1).word(1.01, 0b001)
             .frame(1.6, Shown::Bad, 0).frame(1.7, Shown::Good, 1).word(2.0, 0);
     }, 10, 0b01, 0},
    {"SeparateSignalsCutEachOutputOnItsOwnStage", [] {
         SweepSetup s = joined();
         s.function = Function::Separate;
         Scene sc{s, {}};
         return sc.life(0).frame(0, Shown::Good).read(1.0, 1).word(1.01, 0b010).read(1.2, 0).word(2.05, 0)
             .read(3.0, 4).word(3.01, 0b001).read(3.2, 0).word(3.6, 0);
     }, 10, 0, 0},
    {"SeparateSignalsTheMouldReleasedBeforeItsStageWasJudged", [] {
         SweepSetup s = joined();
         s.function = Function::Separate;
         Scene sc{s, {}};
         return sc.life(0).frame(0, Shown::Good).read(3.0, 4).word(3.01, 0b001).word(3.2, 0);
     }, 10, 0b01, 0},
    {"MultiKilledInTheSecondDelayClosingReleased", [] {
         Scene sc{multi(0), {}};
         return sc.life(0, 1.8).frame(0, Shown::Good).read(1.0, 1).word(1.01, 0b011).word(1.6, 0b001).life(3)
             .word(3.1, 0b100);
     }, 10, 0b01, 0},
    {"MultiNotCutModeIsNeverHeld", [] {
         Scene sc{multi(2), {}};
         return sc.life(0).frame(0, Shown::Bad).read(1.0, 1).word(1.6, 0b100);
     }, 10, 0, 0},
    {"MultiNgCutSelfLeftAllowed", [] {
         Scene sc{multi(5), {}};
         return sc.life(0).frame(0, Shown::Bad).read(1.0, 1).word(1.6, 0b100);
     }, 10, 0b10, 0},
    {"MultiNgCutSelfCutsItsOwn", [] {
         Scene sc{multi(5), {}};
         return sc.life(0).frame(0, Shown::Bad).read(1.0, 1).word(1.6, 0b110);
     }, 10, 0, 0b10},
    {"MultiAllDurationCutAtTheStartHeldUntilItsDetection", [] {
         Scene sc{multi(4), {}};
         return sc.life(0).frame(0, Shown::Good).word(0.1, 0b011).read(1.0, 1).word(1.6, 0b001).word(1.7, 0);
     }, 10, 0b01, 0},
    {"MultiAllDurationNotReleasedByAReCheckBeforeItsStage", [] {
         Scene sc{multi(4, 2), {}};
         return sc.life(0).frame(0, Shown::Good).word(0.1, 0b011).read(1.0, 2).word(1.5, 0b001).read(1.7, 0).word(2.0, 0);
     }, 10, 0b11, 0},
    // A start latched detection 1 under the start's duration cuts (its stage never came); the
    // operator takes the part out and closes the door: the re-check frees the alarm and that
    // detection's own output in one word (multi seeds 43 and 44 found it). Freeing a second
    // output with it is no latch's release.
    {"MultiTheDoorsReCheckOfALatchFreesItsDetectionsDurationCut", [] {
         Scene sc{multi(3, 2), {}};
         return sc.life(0).frame(0, Shown::Bad).word(0.1, 0b011).word(0.2, 0b111).frame(1.0, Shown::Good)
             .read(1.5, 2).word(1.6, 0b001).read(1.8, 0);
     }, 10, 0, 0b01},
    // Both detections on one input: the re-check's OK of the first runs the second after it (multi
    // seed 52), whose OK then frees closing.
    {"MultiTheReCheckedDetectionsChainFollowsItsRelease", [] {
         Scene sc{multi(3), {}};
         return sc.life(0).frame(0, Shown::Bad).word(0.1, 0b011).word(0.2, 0b111).frame(1.0, Shown::Good)
             .read(1.5, 2).word(1.6, 0b001).read(1.8, 0).word(2.2, 0);
     }, 10, 0, 0},
    // A start latched detection 2 (doubt) with detection 1 pending behind it: the release runs
    // detection 1 (multi seed 57), whose OK on a frame of the emptied mould taken after the
    // release frees its output; on a part put back before any such frame, nothing earned it.
    {"MultiADetectionPendingBehindALatchIsJudgedAfterTheRelease", [] {
         Scene sc{multi(3, 2), {}};
         return sc.life(0).frame(0, Shown::Bad).word(0.1, 0b011).word(0.2, 0b111).frame(1.0, Shown::Good)
             .read(1.5, 2).word(1.6, 0b010).read(1.8, 0).word(1.75, 0);
     }, 10, 0, 0},
    {"MultiADetectionPendingBehindALatchOnAPartPutBack", [] {
         Scene sc{multi(3, 2), {}};
         return sc.life(0).frame(0, Shown::Bad).word(0.1, 0b011).word(0.2, 0b111).frame(1.0, Shown::Good)
             .read(1.5, 2).frame(1.58, Shown::Bad).word(1.6, 0b010).read(1.8, 0).word(1.75, 0);
     }, 10, 0b10, 0},
    // Detections 2 and 3 chained on input 2, each with its own duration cut (multi seed 63):
    // killed in detection 2's delay, the start latched; the re-check's release of detection 3
    // runs detection 2, pending behind the latch, whose OK runs detection 3 again (its output cut
    // at once, freed after its delay on the emptied mould). With a part put back before that,
    // nothing earned it.
    {"MultiWhatAPendingDetectionChainsIsJudgedAfterIt", [] {
         Scene sc{chainedOnInput2(), {}};
         return sc.life(0, 1.0).frame(0, Shown::Good).read(0.5, 4).word(0.51, 0b1001).life(3).word(3.1, 0b1101)
             .read(4.5, 2).word(4.6, 0b1000).word(4.7, 0).word(4.71, 0b0001).read(4.8, 0).word(5.15, 0);
     }, 10, 0, 0},
    {"MultiWhatAPendingDetectionChainsOnAPartPutBack", [] {
         Scene sc{chainedOnInput2(), {}};
         return sc.life(0, 1.0).frame(0, Shown::Good).read(0.5, 4).word(0.51, 0b1001).life(3).word(3.1, 0b1101)
             .read(4.5, 2).word(4.6, 0b1000).word(4.7, 0).word(4.71, 0b0001).read(4.8, 0).frame(4.75, Shown::Bad)
             .word(5.15, 0);
     }, 10, 0b1, 0},
    // After that release the appliance judges what the start left pending (detections 2 and 3)
    // on frames of the emptied mould, and its OKs free their outputs. The machine's stage on
    // input 2, read before such an OK (multi seed 91), cuts both again: that OK judged a frame of
    // no part of the stage, whose own detection 2 is due 0.8 s after its signal.
    {"MultiAStageReadBeforeAPendingDetectionsOkIsNotFreedByIt", [] {
         return latchRestoredThenReleased().read(9.0, 6).word(9.04, 0b0001).read(9.2, 4).word(9.38, 0b1001)
             .read(9.5, 0).word(9.9, 0b0001).word(10.2, 0);
     }, 12, 0b1000, 0},
    {"MultiAStageReadAfterAPendingDetectionsOkCutsAgain", [] {
         return latchRestoredThenReleased().word(9.04, 0b0001).read(9.05, 6).word(9.06, 0b1001).read(9.2, 4)
             .read(9.5, 0).word(9.9, 0b0001).word(10.2, 0);
     }, 12, 0, 0},
    {"MultiALatchsReleaseFreesOneDurationCutNotTwo", [] {
         Scene sc{multi(3, 2), {}};
         return sc.life(0).frame(0, Shown::Bad).word(0.1, 0b011).word(0.2, 0b111).frame(1.0, Shown::Good)
             .read(1.5, 2).word(1.6, 0).read(1.8, 0);
     }, 10, 0b11, 0},
    {"MultiSelfDurationOnItsOwnInput", [] {
         Scene sc{multi(3, 2), {}};
         return sc.life(0).frame(0, Shown::Good).word(0.1, 0b011).read(1.0, 1).word(1.6, 0b001).read(2.0, 4)
             .word(2.6, 0);
     }, 10, 0, 0},
    {"MultiReCutAfterAnOkHeldUntilTheNextStage", [] {
         SweepSetup s = multi(3, 2);
         s.reCut = 1.0;
         Scene sc{s, {}};
         return sc.life(0).frame(0, Shown::Good).word(0.1, 0b011).read(1.0, 1).word(1.6, 0b001).word(2.6, 0b011)
             .word(3.0, 0b001);
     }, 10, 0b10, 0b01},
    {"PulseOkEarned", [] {
         SweepSetup s = joined();
         s.function = Function::Pulse;
         s.product = false;
         Scene sc{s, {}};
         return sc.life(0).frame(0, Shown::Good).read(1.0, 1).word(1.6, 0b010).word(2.1, 0);
     }, 10, 0, 0},
    {"PulseASecondOkOfOneJudgement", [] {
         SweepSetup s = joined();
         s.function = Function::Pulse;
         s.product = false;
         Scene sc{s, {}};
         return sc.life(0, 2.5).frame(0, Shown::Good).read(1.0, 1).word(1.6, 0b010).word(2.1, 0).life(3).word(3.1, 0b010);
     }, 10, 0b10, 0},
    {"PulseOkOnAPartLeft", [] {
         SweepSetup s = joined();
         s.function = Function::Pulse;
         s.product = false;
         Scene sc{s, {}};
         return sc.life(0).frame(0, Shown::Bad).read(1.0, 1).word(1.6, 0b010);
     }, 10, 0b10, 0},
    {"PulseAPulseThroughTheRestartIsOne", [] {
         SweepSetup s = joined();
         s.function = Function::Pulse;
         s.product = false;
         Scene sc{s, {}};
         return sc.life(0, 1.7).frame(0, Shown::Good).read(1.0, 1).word(1.6, 0b010).life(3).word(3.1, 0b010)
             .word(3.2, 0);
     }, 10, 0, 0},
    {"ExternalSetJudged", [] {
         SweepSetup s = joined();
         s.function = Function::External;
         s.product = false;
         s.mouldDelay = 0.3;
         Scene sc{s, {}};
         return sc.life(0).frame(0, Shown::None).frame(0.9, Shown::None).frame(1.0, Shown::Good).set(1.0)
             .word(1.01, 0b001).word(1.5, 0);
     }, 10, 0, 0},
    {"ExternalSetOfAPartLeft", [] {
         SweepSetup s = joined();
         s.function = Function::External;
         s.product = false;
         s.mouldDelay = 0.3;
         Scene sc{s, {}};
         return sc.life(0).frame(0, Shown::None).frame(1.0, Shown::Bad).set(1.0).word(1.01, 0b001).word(1.5, 0);
     }, 10, 0b01, 0},
    {"ReCheckThePartFallsOutBetweenReChecks", [] {
         SweepSetup s = joined();
         s.function = Function::ReCheck;
         s.product = false;
         s.reChecks = 2;
         s.reCheckDelay = 1.0;
         Scene sc{s, {}};
         return sc.life(0).frame(0, Shown::Bad).read(1.0, 1).word(1.01, 0b001).frame(2.4, Shown::Good).word(2.6, 0);
     }, 10, 0, 0},
    // Killed while the mould's NG waited for its re-check (the board kept closing withheld): the
    // restart's re-check judges the mould again, OK once the part fell out, not while it is there.
    {"ReCheckAWaitKeptThroughARestartJudgesAgain", [] {
         Scene sc{reChecking(), {}};
         return sc.life(0, 2.0).frame(0, Shown::Bad).read(1.0, 1).word(1.01, 0b001).life(3.0).read(12.0, 0)
             .word(12.1, 0b001).frame(13.0, Shown::Good).word(13.5, 0);
     }, 20, 0, 0},
    {"ReCheckAWaitKeptThroughARestartWithThePartStillThere", [] {
         Scene sc{reChecking(), {}};
         return sc.life(0, 2.0).frame(0, Shown::Bad).read(1.0, 1).word(1.01, 0b001).life(3.0).read(12.0, 0)
             .word(12.1, 0b001).word(13.5, 0);
     }, 20, 0b01, 0},
};

class OracleTable : public ::testing::TestWithParam<OracleCase> {};

TEST_P(OracleTable, CallsWrongOnlyWhatNothingEarned)
{
    const OracleCase& c = GetParam();
    const Scene sc = c.scene();
    const sweep::Verdict v = sweep::judge(sc.s, sc.tl, c.until);
    unsigned wrong = 0;
    std::string whys;
    for (const sweep::WrongOk& w : v.wrongOks) {
        wrong |= 1u << w.output;
        whys += " [" + std::to_string(w.t) + " output " + std::to_string(w.output) + ": " + w.why + "]";
    }
    EXPECT_EQ(wrong, c.wrongOutputs) << whys << "\n" << sweep::wordTrace(sc.s, sc.tl, 0);
    EXPECT_EQ(v.owed, c.owed);
}

INSTANTIATE_TEST_SUITE_P(Oracle, OracleTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OracleCase>& i) { return std::string(i.param.name); });

// The pulse function's NG pulses (output 0 coming on): one that a part left explains, and one a
// restart gave with nothing under way (a wrong NG). A start's hold (its first word: output 0 without
// the alarm, until a pass has read the inputs) is no NG signal; an NG pulse the start gives from it is.
TEST(OraclePulses, AnNgPulseNoJudgementCouldHaveGivenIsCounted)
{
    struct Case {
        const char* name;
        std::function<void(Scene&)> restart;  // the second life, from 6.0
        std::vector<double> unearned;
    };
    const Case cases[] = {
        {"an NG pulse with nothing under way", [](Scene& sc) { sc.word(6.2, 0b101); }, {6.2}},
        {"the start's hold alone", [](Scene& sc) { sc.word(6.2, 0b001).word(6.6, 0); }, {}},
        {"an NG pulse from the start's hold", [](Scene& sc) { sc.word(6.2, 0b001).word(6.6, 0b101).word(7.3, 0); }, {6.6}},
        {"output 0 alone after the first word", [](Scene& sc) { sc.word(6.2, 0).word(6.6, 0b001); }, {6.6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SweepSetup s = joined();
        s.function = Function::Pulse;
        s.product = false;
        Scene sc{s, {}};
        sc.life(0, 5.0).frame(0, Shown::Bad).read(1.0, 1).word(1.6, 0b101).word(2.1, 0).life(6);
        c.restart(sc);
        const sweep::Verdict v = sweep::judge(sc.s, sc.tl, 10);
        EXPECT_EQ(v.unearnedNgPulses, c.unearned) << sweep::wordTrace(sc.s, sc.tl, 0);
        EXPECT_TRUE(v.wrongOks.empty());
    }
}

// The words a wrong verdict is told with: each life's start and kill where they fall, a life still
// running without a kill.
TEST(OracleTrace, EachLifeIsToldByItsStartAndItsKill)
{
    Scene sc{joined(), {}};
    sc.life(0, 5.0).word(1.0, 0b011).life(6).word(6.2, 0b001);
    EXPECT_EQ(sweep::wordTrace(sc.s, sc.tl, 0), "start +0.000 [+1.000 0x003] kill +5.000 start +6.000 [+6.200 0x001]");
    EXPECT_EQ(sweep::wordTrace(sc.s, sc.tl, 5.5, 7.0), "start +0.500 [+0.700 0x001]");
}

// What a kill met, as the sweep's table counts it.
TEST(OraclePhases, EachKillIsPlacedByWhatTheSceneHadUnderWay)
{
    struct Kill {
        const char* name;
        std::function<Scene()> scene;
        Phase phase;
    } kills[] = {
        {"during the start", [] { return Scene{joined(), {}}.life(0, 1.0); }, Phase::Start},
        {"in a delay", [] {
             return Scene{joined(), {}}.life(0, 1.4).frame(0, Shown::Good).read(1.0, 1).word(1.01, 0b011);
         }, Phase::Delay},
        {"with an NG held", [] {
             return Scene{joined(), {}}.life(0, 5.0).frame(0, Shown::Bad).read(1.0, 1).word(1.01, 0b011).word(2.1, 0b111);
         }, Phase::Held},
        {"just after the release", [] { return okCycle().life(0, 2.9); }, Phase::Release},
        {"at rest", [] { return okCycle().life(0, 6.0); }, Phase::Rest},
    };
    for (const Kill& k : kills) {
        Scene sc = k.scene();
        if (sc.tl.lives.size() == 2) {  // okCycle() and a kill: the kill ends its life
            sc.tl.lives.front().end = sc.tl.lives.back().end;
            sc.tl.lives.pop_back();
        }
        const sweep::Verdict v = sweep::judge(sc.s, sc.tl, 20);
        ASSERT_EQ(v.killPhases.size(), 1u) << k.name;
        EXPECT_EQ(sweep::phaseName(v.killPhases.front()), std::string(sweep::phaseName(k.phase))) << k.name;
    }
}

// The plans the oracle holds the functions to: which outputs a stage withholds at once.
TEST(OraclePlans, EachStageWithholdsWhatItsFunctionCuts)
{
    SweepSetup sep = joined();
    sep.function = Function::Separate;
    EXPECT_EQ(sweep::planFor(sep, 0).cuts, 0b10u);
    EXPECT_EQ(sweep::planFor(sep, 2).cuts, 0b01u);
    EXPECT_EQ(sweep::planFor(joined(), 0).cuts, 0b11u);
    SweepSetup pulse = joined();
    pulse.function = Function::Pulse;
    EXPECT_EQ(sweep::planFor(pulse, 0).cuts, 0u);
    // Three detections: 0 and 1 on input 0 (group 0), 2 on input 2 (group 1, the last: output 0).
    SweepSetup m = multi(0);
    m.detections = 3;
    m.group[2] = 1;
    m.groupInput[1] = 2;
    m.delay[2] = 0.5;
    const int outs[3] = {1, 3, 0};
    for (int d = 0; d < 3; ++d)
        EXPECT_EQ(sweep::outputOf(m, d), outs[d]);
    struct Mode {
        int mode;
        unsigned cuts, atStart;
    } modes[] = {{0, 0b1011, 0}, {1, 0b1010, 0}, {2, 0, 0}, {3, 0b1010, 0b1011}, {4, 0b1011, 0b1011}, {5, 0, 0}};
    for (const Mode& x : modes) {
        m.cutMode[0] = m.cutMode[1] = x.mode;
        EXPECT_EQ(sweep::planFor(m, 0).cuts, x.cuts) << "mode " << x.mode;
        EXPECT_EQ(sweep::startCuts(m), x.atStart) << "mode " << x.mode;
        ASSERT_EQ(sweep::planFor(m, 0).dues.size(), 2u) << "the second detection follows the first on its input";
        EXPECT_DOUBLE_EQ(sweep::planFor(m, 0).dues[1].after, 1.0);
    }
}

}  // namespace

// A restart after a kill whose board could not tell what it held (every level low: powered off
// since, or left at rest with no output inverted; or silent) holds by doubt: its NGs are counted
// apart. A board left showing an inverted output at rest proved it kept its power.
TEST(OracleDoubt, AStartAfterAKillWithABoardThatCannotTellIsDoubt)
{
    struct Case {
        const char* name;
        int inverted;
        bool powerOff;
        bool silent;
        int lastActive;  // the last word of the run before, active outputs
        int levels;
        bool doubt;
    };
    const Case cases[] = {
        {"at rest, no output inverted", 0, false, false, 0x000, 0x000, true},
        {"an NG held, the board kept", 0, false, false, 0x007, 0x007, false},
        {"an NG held, the board powered off", 0, true, false, 0x007, 0x000, true},
        {"at rest, outputs inverted", 0x0F6, false, false, 0x000, 0x0F6, false},
        {"at rest, outputs inverted, powered off", 0x0F6, true, false, 0x000, 0x000, true},
        {"an NG held, the board silent", 0, false, true, 0x007, 0x007, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene sc;
        sc.s = joined();
        sc.s.inverted = c.inverted;
        sc.life(0, 10).word(1, 0x003).word(2, c.lastActive).life(12);
        if (c.powerOff)
            sc.off(11);
        EXPECT_EQ(sweep::levelsAtStart(sc.tl, 0), -1) << "the first life follows no kill";
        EXPECT_EQ(sweep::levelsAtStart(sc.tl, 1), c.levels);
        EXPECT_EQ(sweep::doubtAfterUncleanEnd(sc.tl, 1, c.silent), c.doubt);
        EXPECT_FALSE(sweep::doubtAfterUncleanEnd(sc.tl, 0, c.silent));
    }
}

// The machine waits for what it needs from when it asks and from the running program's first word:
// the operator does not meet a start's hold the program has not yet had its time for.
TEST(OracleMachine, WaitsForTheRunningProgramsFirstWord)
{
    struct Case {
        const char* name;
        std::function<void(Scene&)> timeline;
        double until;  // asked at 10.0, waiting 1.5 s
    };
    const double never = 1e18;
    const Case cases[] = {
        {"a program that spoke before", [](Scene& sc) { sc.life(0).word(1, 0x003); }, 11.5},
        {"a restart that speaks after the machine asked",
         [](Scene& sc) { sc.life(0, 8).word(1, 0x003).life(9).word(10.4, 0x003).word(11.6, 0); }, 11.9},
        {"a restart that spoke before the machine asked", [](Scene& sc) { sc.life(0, 8).word(1, 0).life(9).word(9.5, 0x003); }, 11.5},
        {"a restart not yet spoken, the life before did", [](Scene& sc) { sc.life(0, 8).word(1, 0).life(9); }, never},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene sc{joined(), {}};
        c.timeline(sc);
        EXPECT_DOUBLE_EQ(sweep::machineWaitsUntil(sc.tl, 10.0, 1.5), c.until);
    }
}
