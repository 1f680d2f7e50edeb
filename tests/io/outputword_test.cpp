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
        {"two reasons on one output: one is enough", {{Reason::Latch, mouldAlarm}, {Reason::StopCut, bit(0)}}, 0, false, 0, 0x005},
        {"the cycle released what a latch holds", {{Reason::Cycle, 0}, {Reason::Latch, mouldAlarm}}, 0, false, 0, 0x005},
        {"the cycle's own ejector pulse beside a latch", {{Reason::Cycle, bit(1)}, {Reason::Latch, mouldAlarm}}, 0, false, 0, 0x007},
        {"alarm sound off: the latch cuts without the alarm", {{Reason::Latch, mouldAlarm}}, 0, true, 0, 0x001},
        {"alarm sound off, inverted alarm stays at its rest level", {{Reason::Latch, mouldAlarm}}, 0x004, true, 0, 0x005},
        {"output 3 follows the alarm", {{Reason::Latch, mouldAlarm}}, 0, false, 3, 0x00D},
        {"output 3 follows the mould output's level, inverted", {{Reason::ReCheckWait, bit(0)}}, 0x001, false, 1, 0x000},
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

// At a start, the outputs the board held from the run before, read with the polarity it was last
// driven with, against the reasons the start brought back from the disk: mould closing held with
// no kept reason for it means a cycle was under way, or an NG was not yet kept, when the program
// ended.
TEST(OutputWord, ClosingTheBoardHeldIsUnexplainedOnlyWithoutAKeptReason)
{
    struct Case {
        const char* name;
        int held;  // the board's word, -1: not heard
        bool cycleKept;
        boardout::Outputs inverted;
        ReasonList reasons;
        bool unexplained;
    };
    const Case cases[] = {
        {"a freshly powered board holds nothing", 0x000, false, 0, {}, false},
        {"at rest", 0x000, false, 0, {{Reason::InputsUnread, bit(0) | bit(1)}}, false},
        {"closing withheld, nothing kept", 0x001, false, 0, {}, true},
        {"an NG's word, nothing kept", 0x005, false, 0, {}, true},
        {"closing withheld, the start's own hold is not kept", 0x001, false, 0,
         {{Reason::InputsUnread, bit(0)}, {Reason::Cycle, bit(0)}, {Reason::CameraLost, bit(0)}}, true},
        {"inverted closing: level 0 is withheld", 0x004, false, bit(0), {}, true},
        {"inverted closing and alarm: closing withheld, the alarm at rest", 0x004, false, bit(0) | bit(2), {}, true},
        {"inverted: every level low is a board just powered", 0x000, false, 0x0F5, {}, false},
        {"inverted: a board just powered, a cycle kept under way", 0x000, true, 0x0F5, {}, true},
        {"inverted closing: level 1 is at rest", 0x001, false, bit(0), {}, false},
        {"inverted, a board at rest under the taught polarity", 0x0F5, false, 0x0F5, {}, false},
        {"inverted, the taught NG word", 0x0F0, false, 0x0F5, {}, true},
        {"only the alarm and the ejection held", 0x006, false, 0, {}, false},
        {"a board that said nothing", -1, false, 0, {}, false},
        {"the kept latch holds it", 0x005, false, 0, {{Reason::Latch, bit(0) | bit(2)}}, false},
        {"the kept re-check wait holds it", 0x001, false, 0, {{Reason::ReCheckWait, bit(0)}}, false},
        {"the kept limit holds it", 0x005, false, 0, {{Reason::ProductionLimit, bit(0) | bit(2)}}, false},
        {"the kept template check holds it", 0x001, false, 0, {{Reason::TemplateCheck, bit(0)}}, false},
        {"the kept stop holds it", 0x001, false, 0, {{Reason::StopCut, bit(0)}}, false},
        {"a kept reason on another output explains nothing", 0x001, false, 0, {{Reason::StopCut, bit(1)}}, true},
        {"a cycle kept under way, a board that said nothing", -1, true, 0, {}, true},
        {"a cycle kept under way, a board just powered", 0x000, true, 0, {}, true},
        {"a cycle kept under way, the kept stop holds closing", 0x000, true, 0, {{Reason::StopCut, bit(0)}}, false},
        {"a cycle kept under way, the kept latch holds closing", 0x005, true, 0, {{Reason::Latch, bit(0) | bit(2)}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boardout::Polarity pol;
        pol.inverted = c.inverted;
        EXPECT_EQ(boardout::closingHeldUnexplained(c.held, c.cycleKept, pol, withholdsOf(c.reasons)), c.unexplained);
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
