// The output word as a function of why each output is active and of the outputs' polarity, and
// its publication: every change of a reason or of a polarity reaches the polling thread.
#include "linkfixture.h"
#include "core/keptpolarity.h"

#include "core/outputword.h"

#include <QSignalSpy>

using boardout::bit;
using boardout::Reason;

namespace {

constexpr Reason kAllReasons[] = {Reason::Cycle, Reason::Latch, Reason::ReCheckWait, Reason::ProductionLimit,
                                  Reason::TemplateCheck, Reason::CameraLost, Reason::StopCut,
                                  Reason::InputsUnread};

boardout::Withholds only(Reason r, boardout::Outputs o)
{
    boardout::Withholds w{};
    w[int(r)] = o;
    return w;
}

using ReasonList = std::vector<std::pair<Reason, boardout::Outputs>>;

boardout::Withholds withholdsOf(const ReasonList& reasons)
{
    boardout::Withholds w{};
    for (const auto& r : reasons)
        w[int(r.first)] |= r.second;
    return w;
}

}  // namespace

TEST(OutputWord, IsTheUnionOfTheReasonsAtEachOutputsPolarity)
{
    struct Case {
        const char* name;
        ReasonList reasons;
        boardout::Outputs inverted;
        bool alarmSilent;
        int out3Follows;
        int word;
    };
    const boardout::Outputs mouldAlarm = bit(0) | bit(2);
    const Case cases[] = {
        {"nothing held", {}, 0, false, 0, 0x000},
        {"nothing held, outputs 0 and 2 inverted: their rest level is 1", {}, 0x005, false, 0, 0x005},
        {"a latch: mould cut and alarm", {{Reason::Latch, mouldAlarm}}, 0, false, 0, 0x005},
        {"a latch, inverted mould output", {{Reason::Latch, mouldAlarm}}, 0x001, false, 0, 0x004},
        {"a latch, inverted alarm output", {{Reason::Latch, mouldAlarm}}, 0x004, false, 0, 0x001},
        {"a latch, every output inverted", {{Reason::Latch, mouldAlarm}}, 0x1FF, false, 0, 0x1FA},
        {"a re-check wait holds the mould", {{Reason::ReCheckWait, bit(0)}}, 0, false, 0, 0x001},
        {"a re-check wait, inverted", {{Reason::ReCheckWait, bit(0)}}, 0x001, false, 0, 0x000},
        {"the production limit", {{Reason::ProductionLimit, mouldAlarm}}, 0, false, 0, 0x005},
        {"the production limit, inverted alarm", {{Reason::ProductionLimit, mouldAlarm}}, 0x004, false, 0, 0x001},
        {"templates not checked", {{Reason::TemplateCheck, bit(0)}}, 0, false, 0, 0x001},
        {"a lost camera", {{Reason::CameraLost, bit(0)}}, 0, false, 0, 0x001},
        {"a stop's cuts", {{Reason::StopCut, bit(0) | bit(1)}}, 0x002, false, 0, 0x001},
        {"two reasons on one output: one is enough", {{Reason::Latch, mouldAlarm}, {Reason::StopCut, bit(0)}}, 0, false,
         0, 0x005},
        {"the cycle released what a latch holds", {{Reason::Cycle, 0}, {Reason::Latch, mouldAlarm}}, 0, false, 0,
         0x005},
        {"the cycle's own ejector pulse beside a latch", {{Reason::Cycle, bit(1)}, {Reason::Latch, mouldAlarm}}, 0,
         false, 0, 0x007},
        {"alarm sound off: the latch cuts without the alarm", {{Reason::Latch, mouldAlarm}}, 0, true, 0, 0x001},
        {"alarm sound off, inverted alarm stays at its rest level", {{Reason::Latch, mouldAlarm}}, 0x004, true, 0,
         0x005},
        {"output 3 follows the alarm", {{Reason::Latch, mouldAlarm}}, 0, false, 3, 0x00D},
        {"output 3 follows the mould output's level, inverted", {{Reason::ReCheckWait, bit(0)}}, 0x001, false, 1,
         0x000},
        {"output 3 follows the released, inverted mould output", {}, 0x001, false, 1, 0x009},
        {"output 3 follows the ejector, not its own reason", {{Reason::Cycle, bit(3)}}, 0, false, 2, 0x000},
        {"the ROI outputs and the ninth output", {{Reason::Cycle, bit(4) | bit(8)}}, 0x010, false, 0, 0x100},
        {"bits beyond the ninth output are no output", {{Reason::Cycle, 0xFE00}}, 0, false, 0, 0x000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boardout::Polarity pol;
        pol.inverted = c.inverted;
        pol.alarmSilent = c.alarmSilent;
        pol.out3Follows = c.out3Follows;
        EXPECT_EQ(boardout::wordFor(withholdsOf(c.reasons), pol), c.word);
    }
}

TEST(OutputWord, EveryReasonHoldsEveryOutputInBothPolarities)
{
    for (Reason r : kAllReasons) {
        for (int n = 0; n < boardout::kOutputs; ++n) {
            for (bool inverted : {false, true}) {
                SCOPED_TRACE(std::string(boardout::reasonName(r)) + " output " + std::to_string(n) +
                             (inverted ? " inverted" : ""));
                boardout::Polarity pol;
                pol.inverted = inverted ? bit(n) : 0;
                const int rest = boardout::wordFor({}, pol);
                const int held = boardout::wordFor(only(r, bit(n)), pol);
                EXPECT_EQ(rest ^ held, 1 << n) << "only output n changes";
                EXPECT_EQ((held >> n) & 1, inverted ? 0 : 1) << "active is level 1, or 0 when inverted";
            }
        }
    }
}

// The functions a start decides for: which output each detection withholds to its verdict, in
// the order a cycle judges them, and whether its NG latches.
struct Function {
    const char* name;
    boardout::Detections det;
};

boardout::Detections functionOf(std::initializer_list<std::tuple<int, boardout::Outputs, bool>> detections)
{
    boardout::Detections d;
    for (const auto& [index, own, latches] : detections) {
        d.order[d.count++] = index;
        d.own[index] = own;
        d.latches[index] = latches;
    }
    return d;
}

// The standard function with the product detection: ejection to the product's verdict, closing to
// the mould's. Mould only; multi-detection with two and three detections (the last one's output
// is terminal 1, output 0; the others 1, 3); OK and NG pulses (only output 0, the NG signal; no NG
// latches); the mould's NG as a closing pulse; two mould halves sharing the outputs.
const boardout::Detections kStandard = functionOf({{0, bit(1), true}, {1, bit(0), true}});
const boardout::Detections kMouldOnly = functionOf({{1, bit(0), true}});
boardout::Detections multiOf(boardout::Detections d)
{
    d.latchHoldsClosing = false;
    return d;
}
const boardout::Detections kMulti2 = multiOf(functionOf({{0, bit(1), true}, {1, bit(0), true}}));
const boardout::Detections kMulti3 = multiOf(functionOf({{0, bit(1), true}, {1, bit(3), true}, {2, bit(0), true}}));
const boardout::Detections kPulses = functionOf({{0, bit(0), false}, {1, bit(0), false}});
const boardout::Detections kMouldPulse = functionOf({{0, bit(1), true}, {1, bit(0), false}});
// Two-colour, the left mould's half in use: its product and mould detections first, then the right's.
const boardout::Detections kTwoColour =
    functionOf({{0, bit(1), true}, {1, bit(0), true}, {2, bit(1), true}, {3, bit(0), true}});

// At a start: how the run before ended, what the board held (read with the polarity it was last
// driven with; -1: it said nothing before the start spoke), what the disk kept (a cycle under way, a
// latch, reasons, or a file that does not read) and what a stage still on judges again, against the
// function: what is held to whose verdict, and which detection latches (or is signalled NG).
//
// After an end that was not the program's own stop the kept files may lag what the board heard (a
// slow disk holding the writes of an NG the board already showed). Where the board cannot tell what
// it held (every level low, or silent) nothing kept explains the state: every output is held and a
// detection latches. A board that kept its power shows the outputs driven inverted at rest, and its
// word holds as after a clean end; a clean end's kept files are whole.
TEST(OutputWord, AStartHoldsEveryOutputTheRunBeforeMayHaveWithheldToItsOwnDetectionsVerdict)
{
    using End = boardout::PreviousEnd;
    struct Case {
        const char* name;
        const boardout::Detections& fn;
        End end;
        int held;  // the board's word, -1: not heard before the start spoke
        boardout::Outputs inverted = 0;
        boardout::Outputs keptCycle = 0;
        unsigned keptDetects = 0;
        int keptLatch = -1;
        ReasonList reasons = {};
        bool keptDoubt = false;
        boardout::Outputs judgedAgain = 0;
        // what is decided
        bool endDoubt = false;  // told as the end's doubt
        int latch = -1;
        bool pulse = false;
        boardout::Outputs hold = 0;
        unsigned pending = 0;
    };
    const boardout::Outputs both = bit(0) | bit(1);
    const ReasonList limit = {{Reason::ProductionLimit, bit(0) | bit(2)}};
    const ReasonList mouldLatch = {{Reason::Latch, bit(0) | bit(2)}};
    const Case cases[] = {
        {"a board just powered holds nothing", kStandard, End::Clean, 0x000},
        {"closing withheld: the mould latches", kStandard, End::Clean, 0x001, 0, 0, 0, -1, {}, false, 0, false, 1,
         false, bit(0)},
        {"the cycle's cuts: the product latches, the mould waits behind it", kStandard, End::Clean, 0x003, 0, 0, 0, -1,
         {}, false, 0, false, 0, false, bit(0) | bit(1), 0b10},
        // Closing the board did not hold let the machine go on: a stage may come under the latch,
        // which takes none; every cut is held, each to its own detection's verdict.
        {"separate signals, the product under way: ejection, and closing under the latch", kStandard, End::Clean, 0x002,
         0, 0, 0, -1, {}, false, 0, false, 0, false, bit(0) | bit(1), 0b10},
        {"the mould's NG word before its file", kStandard, End::Clean, 0x005, 0, 0, 0, -1, {}, false, 0, false, 1,
         false, bit(0)},
        {"the product's NG word before its file", kStandard, End::Clean, 0x007, 0, 0, 0, -1, {}, false, 0, false, 0,
         false, bit(0) | bit(1), 0b10},
        {"the alarm alone is no withheld permission", kStandard, End::Clean, 0x004},
        {"a tenth bit of the reply is no output", kStandard, End::Clean, 0x200},
        {"a board that said nothing first: every output, the product first", kStandard, End::Clean, -1, 0, 0, 0, -1, {},
         false, 0, false, 0, false, bit(0) | bit(1), 0b10},
        {"a board that said nothing first, mould only", kMouldOnly, End::Clean, -1, 0, 0, 0, -1, {}, false, 0, false, 1,
         false, bit(0)},
        {"a cycle kept under way, the board powered off", kStandard, End::Clean, 0x000, 0, bit(0) | bit(1), 0b11, -1,
         {}, false, 0, false, 0, false, bit(0) | bit(1), 0b10},
        {"separate signals kept under way: the product, and closing under the latch", kStandard, End::Clean, 0x000, 0,
         bit(1), 0b01, -1, {}, false, 0, false, 0, false, bit(0) | bit(1), 0b10},
        {"the mould kept under way after the product's OK: the next product's ejection too", kStandard, End::Clean,
         0x000, 0, bit(0), 0b10, -1, {}, false, 0, false, 1, false, bit(0) | bit(1), 0b01},
        {"the mould kept under way, closing held at the board: the machine stands", kStandard, End::Clean, 0x001, 0,
         bit(0), 0b10, -1, {}, false, 0, false, 1, false, bit(0)},
        {"a kept file that does not read", kStandard, End::Clean, 0x000, 0, 0, 0, -1, {}, true, 0, false, 0, false,
         bit(0) | bit(1), 0b10},
        {"a kept file that does not read, beside a kept stop", kStandard, End::Clean, 0x001, 0, 0, 0, -1,
         {{Reason::StopCut, bit(0)}}, true, 0, false, 0, false, bit(0) | bit(1), 0b10},
        {"the kept stop holds closing", kStandard, End::Clean, 0x001, 0, 0, 0, -1, {{Reason::StopCut, bit(0)}}},
        {"the kept re-check wait holds the product's cuts", kStandard, End::Clean, 0x003, 0, 0, 0, -1,
         {{Reason::ReCheckWait, bit(0) | bit(1)}}},
        {"the kept limit holds closing", kStandard, End::Clean, 0x005, 0, 0, 0, -1,
         {{Reason::ProductionLimit, bit(0) | bit(2)}}},
        {"a reason of the cycle's own, the start's or a lost camera's is not kept", kStandard, End::Clean, 0x001, 0, 0,
         0, -1, {{Reason::Cycle, bit(0)}, {Reason::InputsUnread, bit(0) | bit(1)}, {Reason::CameraLost, bit(0)}}, false,
         0, false, 1, false, bit(0)},
        {"a kept reason on another output explains nothing", kStandard, End::Clean, 0x001, 0, 0, 0, -1,
         {{Reason::StopCut, bit(1)}}, false, 0, false, 1, false, bit(0)},
        // Killed again under a restored mould latch: the product the first start left pending was
        // kept under way, so the second start knows it and the release still has it to judge.
        {"killed again under the restored mould latch: the product kept pending behind it", kStandard, End::Clean,
         0x007, 0, bit(1), 0b01, 1, {{Reason::Latch, bit(0) | bit(2)}}, false, 0, false, -1, false, bit(0) | bit(1),
         0b01},
        {"the kept mould latch stands, the product's cut waits behind it", kStandard, End::Clean, 0x003, 0, 0, 0, 1,
         {{Reason::Latch, bit(0) | bit(2)}}, false, 0, false, -1, false, bit(0) | bit(1), 0b01},
        {"the kept product latch, the mould kept under way behind it", kStandard, End::Clean, 0x000, 0, bit(0), 0b10, 0,
         {{Reason::Latch, bit(0) | bit(1) | bit(2)}}, false, 0, false, -1, false, bit(0) | bit(1), 0b10},
        {"the kept mould latch, the board powered off: the next product's ejection too", kStandard, End::Clean, 0x000,
         0, 0, 0, 1, {{Reason::Latch, bit(0) | bit(2)}}, false, 0, false, -1, false, bit(0) | bit(1), 0b01},
        {"inverted closing: level 1 is at rest", kStandard, End::Clean, 0x001, bit(0)},
        {"inverted closing: level 0 is withheld", kStandard, End::Clean, 0x004, bit(0), 0, 0, -1, {}, false, 0, false,
         1, false, bit(0)},
        {"inverted: every level low is a board just powered", kStandard, End::Clean, 0x000, 0x0F5},
        {"inverted: the taught NG word", kStandard, End::Clean, 0x0F0, 0x0F5, 0, 0, -1, {}, false, 0, false, 1, false,
         bit(0)},
        {"a stage still on judges both again", kStandard, End::Clean, 0x003, 0, 0, 0, -1, {}, false, bit(0) | bit(1)},
        {"a stage still on judges the product only: the mould latches", kStandard, End::Clean, 0x003, 0, 0, 0, -1, {},
         false, bit(1), false, 1, false, bit(0) | bit(1), 0b01},
        {"multi-detection: detection 1's delay, both outputs cut", kMulti2, End::Clean, 0x003, 0, 0, 0, -1, {}, false,
         0, false, 0, false, bit(0) | bit(1), 0b10},
        {"multi-detection kept under way, the board powered off", kMulti2, End::Clean, 0x000, 0, bit(0) | bit(1), 0b11,
         -1, {}, false, 0, false, 0, false, bit(0) | bit(1), 0b10},
        {"multi-detection: the kept latch of detection 1 and the last one's output behind it", kMulti2, End::Clean,
         0x000, 0, bit(0), 0b10, 0, {{Reason::Latch, bit(1) | bit(2)}}, false, 0, false, -1, false, bit(0), 0b10},
        {"multi-detection: a kept latch of the last one, the board powered off: its output alone", kMulti2, End::Clean,
         0x000, 0, 0, 0, 1, {{Reason::Latch, bit(0) | bit(2)}}},
        {"multi-detection, three: the second one's output and the last one's", kMulti3, End::Clean, 0x009, 0, 0, 0, -1,
         {}, false, 0, false, 1, false, bit(0) | bit(3), 0b100},
        {"multi-detection, three: a board that said nothing first", kMulti3, End::Clean, -1, 0, 0, 0, -1, {}, false, 0,
         false, 0, false, bit(0) | bit(1) | bit(3), 0b110},
        {"pulses: a kill during the NG pulse is signalled NG, not latched", kPulses, End::Clean, 0x005, 0, 0, 0, -1, {},
         false, 0, false, 0, true, bit(0)},
        {"pulses: the NG pulse of the detection kept under way", kPulses, End::Clean, 0x005, 0, 0, 0b10, -1, {}, false,
         0, false, 1, true, bit(0)},
        {"two-colour: the right mould's cycle kept under way", kTwoColour, End::Clean, 0x000, 0, bit(0) | bit(1),
         0b1100, -1, {}, false, 0, false, 2, false, bit(0) | bit(1), 0b1000},
        {"two-colour: the board's word alone is the half in use's", kTwoColour, End::Clean, 0x003, 0, 0, 0, -1, {},
         false, 0, false, 0, false, bit(0) | bit(1), 0b10},
        {"pulses: a cycle kept in its delay is signalled NG", kPulses, End::Clean, 0x000, 0, 0, 0b10, -1, {}, false, 0,
         false, 1, true},
        {"pulses: an OK pulse held is no withheld output", kPulses, End::Clean, 0x002},
        {"the mould's NG as a closing pulse", kMouldPulse, End::Clean, 0x005, 0, 0, 0, -1, {}, false, 0, false, 1, true,
         bit(0)},
        {"the mould's NG as a closing pulse, the product latched", kMouldPulse, End::Clean, 0x003, 0, 0, 0, -1, {},
         false, 0, false, 0, false, bit(0) | bit(1), 0b10},
        // how the run before ended: nothing kept
        {"clean, at rest", kStandard, End::Clean, 0x000},
        {"unclean, at rest: the product latches, the mould behind it", kStandard, End::Unclean, 0x000, 0, 0, 0, -1, {},
         false, 0, true, 0, false, both, 0b10},
        {"a mark that does not read, at rest", kStandard, End::Unreadable, 0x000, 0, 0, 0, -1, {}, false, 0, true, 0,
         false, both, 0b10},
        {"unclean, a tenth bit of the reply only", kStandard, End::Unclean, 0x200, 0, 0, 0, -1, {}, false, 0, true, 0,
         false, both, 0b10},
        {"unclean, closing held at the board: its word holds", kStandard, End::Unclean, 0x001, 0, 0, 0, -1, {}, false,
         0, false, 1, false, bit(0)},
        {"unclean, silent", kStandard, End::Unclean, -1, 0, 0, 0, -1, {}, false, 0, true, 0, false, both, 0b10},
        {"clean, silent: the board's doubt alone", kStandard, End::Clean, -1, 0, 0, 0, -1, {}, false, 0, false, 0,
         false, both, 0b10},
        {"unclean, inverted closing at rest: the board kept its power", kStandard, End::Unclean, 0x001, bit(0)},
        {"unclean, inverted, every level low: a board just powered", kStandard, End::Unclean, 0x000, 0x0F6, 0, 0, -1,
         {}, false, 0, true, 0, false, both, 0b10},
        {"a mark that does not read, inverted at rest", kStandard, End::Unreadable, 0x0F6, 0x0F6},
        // kept state
        {"clean, the kept limit", kStandard, End::Clean, 0x000, 0, 0, 0, -1, limit},
        {"unclean, the kept limit explains closing only", kStandard, End::Unclean, 0x000, 0, 0, 0, -1, limit, false, 0,
         true, 0, false, both, 0b10},
        {"clean, mould only, the kept limit", kMouldOnly, End::Clean, 0x000, 0, 0, 0, -1, limit},
        {"unclean, mould only, the kept limit may be stale: it latches", kMouldOnly, End::Unclean, 0x000, 0, 0, 0, -1,
         limit, false, 0, true, 1, false, bit(0)},
        {"unclean, mould only, the kept limit held at the board", kMouldOnly, End::Unclean, 0x005, 0, 0, 0, -1, limit},
        {"clean, the mould kept under way", kStandard, End::Clean, 0x000, 0, bit(0), 0b10, -1, {}, false, 0, false, 1,
         false, both, 0b01},
        {"unclean, the mould kept under way: every output, the product first", kStandard, End::Unclean, 0x000, 0,
         bit(0), 0b10, -1, {}, false, 0, false, 0, false, both, 0b10},
        {"unclean, the kept mould latch stands, the product behind it", kStandard, End::Unclean, 0x000, 0, 0, 0, 1,
         mouldLatch, false, 0, true, -1, false, both, 0b01},
        {"unclean, the kept mould latch held at the board", kStandard, End::Unclean, 0x005, 0, 0, 0, 1, mouldLatch,
         false, 0, false, -1, false, bit(0)},
        // other functions
        {"multi-detection, unclean, at rest", kMulti2, End::Unclean, 0x000, 0, 0, 0, -1, {}, false, 0, true, 0, false,
         both, 0b10},
        {"pulses, unclean, at rest: signalled NG", kPulses, End::Unclean, 0x000, 0, 0, 0, -1, {}, false, 0, true, 0,
         true, bit(0)},
        {"pulses, clean, at rest", kPulses, End::Clean, 0x000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boardout::StartFacts f;
        f.end = c.end;
        f.heldWord = c.held;
        f.pol.inverted = c.inverted;
        f.keptCycle = c.keptCycle;
        f.keptDetects = c.keptDetects;
        f.keptLatch = c.keptLatch;
        f.w = withholdsOf(c.reasons);
        f.keptDoubt = c.keptDoubt;
        f.judgedAgain = c.judgedAgain;
        const boardout::StartDecision d = boardout::decideStart(f, c.fn);
        EXPECT_EQ(d.endDoubt, c.endDoubt) << "told as the end's doubt";
        EXPECT_EQ(d.doubt, c.endDoubt || c.held < 0 || c.keptDoubt
                               || (c.end != End::Clean && c.held == 0 && c.keptDetects));
        EXPECT_EQ(d.latch, c.latch);
        EXPECT_EQ(d.pulse, c.pulse);
        EXPECT_EQ(d.hold, c.hold) << "0x" << std::hex << d.hold;
        EXPECT_EQ(d.pending, c.pending);
    }
}

// A detection left pending behind a start's latch is judged at the release where its stage may have
// come before the end (the machine does not signal it again while its output stays withheld): under
// doubt, kept under way, owner of an output the kept cycle withheld, or held under the new latch for
// closing that a board which kept its power showed released. Else it waits for its own signal.
TEST(OutputWord, AStartTellsWhichDetectionsBehindItsLatchTheReleaseJudgesAtOnce)
{
    using End = boardout::PreviousEnd;
    struct Case {
        const char* name;
        End end;
        int held;
        boardout::Outputs keptCycle;
        unsigned keptDetects;
        unsigned pending;
        unsigned signalled;
    };
    const Case cases[] = {
        {"the board kept its word, closing released by the mould's OK: the mould", End::Unclean, 0x002, bit(1), 0b01,
         0b10, 0b10},
        {"the same after the program's own stop", End::Clean, 0x002, bit(1), 0b01, 0b10, 0b10},
        {"a board just powered after a clean end: the mould waits for its signal", End::Clean, 0x000, bit(1), 0b01,
         0b10, 0},
        {"the board holds closing: the mould's signal is still to come", End::Clean, 0x003, 0, 0, 0b10, 0},
        {"the kept cycle withheld closing, the mould not named", End::Clean, 0x003, bit(0) | bit(1), 0b01, 0b10, 0b10},
        {"the mould kept under way", End::Clean, 0x003, bit(0) | bit(1), 0b11, 0b10, 0b10},
        {"a board that said nothing: every pending", End::Clean, -1, 0, 0, 0b10, 0b10},
        {"unclean, a board that shows nothing: every pending", End::Unclean, 0x000, bit(1), 0b01, 0b10, 0b10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boardout::StartFacts f;
        f.end = c.end;
        f.heldWord = c.held;
        f.keptCycle = c.keptCycle;
        f.keptDetects = c.keptDetects;
        const boardout::StartDecision d = boardout::decideStart(f, kStandard);
        EXPECT_EQ(d.latch, 0) << "the product latches";
        EXPECT_EQ(d.pending, c.pending);
        EXPECT_EQ(d.signalled, c.signalled);
    }
}

// The polling thread sends a word derived before the inputs it has just stored changed (a stage
// the cycle has not taken yet) only as far as it withholds: what the last word sent held active
// stays active, whatever the outputs' polarity; a word derived after the change goes as it is.
TEST(OutputWord, AWordDerivedBeforeTheInputsChangedFreesNothingTheLastWordSentHeld)
{
    boardout::Polarity plain, inverted0, follows0, silent;
    inverted0.inverted = bit(0);
    follows0.out3Follows = 1;
    silent.alarmSilent = true;
    struct Case {
        const char* name;
        boardout::Polarity pol;
        int published;
        bool beforeChange;
        int lastSent;
        int sent;
    };
    const Case cases[] = {
        {"derived after the change: as published", plain, 0x000, false, 0x003, 0x000},
        {"before the change: closing and ejection stay withheld", plain, 0x000, true, 0x003, 0x003},
        {"before the change: one freed, the other kept", plain, 0x002, true, 0x001, 0x003},
        {"before the change: a new cut goes at once", plain, 0x006, true, 0x000, 0x006},
        {"nothing sent yet", plain, 0x000, true, -1, 0x000},
        {"closing active at level 0 stays at 0", inverted0, 0x001, true, 0x000, 0x000},
        {"closing active at level 0, after the change", inverted0, 0x001, false, 0x000, 0x001},
        {"output 3 following closing stays with it", follows0, 0x000, true, 0x009, 0x009},
        {"an alarm that never sounds is not kept", silent, 0x000, true, 0x004, 0x000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boardout::wordToSend(c.published, c.beforeChange, c.lastSent, c.pol), c.sent);
    }
}

TEST(OutputWord, PolarityComesFromTheSystemParameters)
{
    WizardPara p;
    p.outInitState[0] = 1;
    p.outInitState[2] = 5;  // any non-zero value inverts
    p.noAlarmSound = 1;
    p.out4Use = 3;
    const boardout::Polarity pol = boardout::Polarity::of(p);
    EXPECT_EQ(pol.inverted, bit(0) | bit(2));
    EXPECT_TRUE(pol.alarmSilent);
    EXPECT_EQ(pol.out3Follows, 3);
    p.out4Use = 7;  // no such use
    EXPECT_EQ(boardout::Polarity::of(p).out3Follows, 0);
}

// Setting or ending any reason publishes the word at once; a polarity change is published by
// the next IOFlashOut. What another reason holds stays held.
TEST_F(LinkTest, EveryChangeOfAReasonOrAPolarityIsPublished)
{
    ControlPort cp;
    QSignalSpy spy(&cp, &ControlPort::sigIOChange);
    for (Reason r : kAllReasons) {
        SCOPED_TRACE(boardout::reasonName(r));
        const int before = spy.count();
        if (r == Reason::Cycle) {
            cp.IOSetOut(0, 1);
            EXPECT_EQ(gDataOut, 0) << "the cycle's own levels wait for IOFlashOut";
            cp.IOFlashOut();
        } else {
            cp.setWithhold(r, bit(0) | bit(2));
        }
        EXPECT_EQ(gDataOut & 0x001, 0x001);
        EXPECT_EQ(spy.count(), before + 1);
        // Another reason holds the mould too: ending this one leaves it held.
        cp.setWithhold(r == Reason::StopCut ? Reason::CameraLost : Reason::StopCut, bit(0));
        if (r == Reason::Cycle) {
            cp.IOSetOut(0, 0);
            cp.IOFlashOut();
        } else {
            cp.setWithhold(r, 0);
        }
        EXPECT_EQ(gDataOut & 0x001, 0x001) << "released while another reason holds it";
        cp.setWithhold(r == Reason::StopCut ? Reason::CameraLost : Reason::StopCut, 0);
        EXPECT_EQ(gDataOut, 0x000);
    }
    // The polarity of a held output changes: the same held output, the other level.
    cp.setWithhold(Reason::Latch, bit(0) | bit(2));
    ASSERT_EQ(gDataOut, 0x005);
    const int before = spy.count();
    para.outInitState[0] = 1;
    polarityFromParameters(cp, para, false);
    EXPECT_EQ(gDataOut, 0x004) << "the mould stays cut at its new level";
    EXPECT_EQ(spy.count(), before + 1);
    EXPECT_TRUE(cp.outputActive(0));
    EXPECT_TRUE(cp.outputActive(2));
    EXPECT_FALSE(cp.outputActive(1));
}
