// The fault sweep in CI: a fixed seed per function, a few kills each, through the real binary with
// the simulated board and cameras. Every word the board got is read against what the scene earned
// (sweeporacle.h); a wrong OK fails the case with its words and how to replay it. The long run is
// bench/faultsweep.
#include "sweeprig.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using sweep::Function;

struct SweepCase {
    Function function;
    unsigned seed;
    int kills;
};

void PrintTo(const SweepCase& c, std::ostream* os)
{
    *os << sweep::functionName(c.function) << " seed " << c.seed;
}

class FaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, NoWordAllowsWhatTheSceneDidNotEarn)
{
    const SweepCase& c = GetParam();
    sweep::RunConfig config;
    config.function = c.function;
    config.seed = c.seed;
    config.kills = c.kills;
    config.escapes = qEnvironmentVariable("MM_SWEEP_ESCAPES");
    config.verbose = true;
    sweep::Run run(config);
    QString why;
    ASSERT_TRUE(run.go(&why)) << why.toStdString() << "\n" << run.report().toStdString();
    sweep::SweepTable table;
    table.add(run);
    std::printf("%s", qPrintable(table.text()));
    EXPECT_GE(table.kills(), c.kills);
    EXPECT_EQ(run.wrongOks().size(), 0u) << run.report().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sweep, FaultSweep,
                         ::testing::Values(SweepCase{Function::Joined, 1, 3}, SweepCase{Function::Separate, 1, 3},
                                           SweepCase{Function::Multi, 1, 3}, SweepCase{Function::Pulse, 1, 3},
                                           SweepCase{Function::External, 1, 3}, SweepCase{Function::ReCheck, 1, 3}),
                         [](const ::testing::TestParamInfo<SweepCase>& i) {
                             return std::string(sweep::functionName(i.param.function));
                         });

// Every wrong OK a sweep found, fixed: the run's seed (its set-up), the stage of the kill and the
// instant after the stage's signal (moved into the middle of what the kill met, so that a slower
// or faster machine meets the same), the board and the part left. The oracle reads the words.
struct EscapeCase {
    const char* name;
    Function function;
    unsigned seed;
    sweep::FixedKill kill;
    int cycles;  // the machine's cycles in all
};

void PrintTo(const EscapeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SweepEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(SweepEscape, TheKillThatOnceReleasedNowReleasesNothing)
{
    const EscapeCase& c = GetParam();
    sweep::RunConfig config;
    config.function = c.function;
    config.seed = c.seed;
    config.fixed = {c.kill};
    config.cycles = c.cycles;
    config.verbose = true;
    sweep::Run run(config);
    QString why;
    ASSERT_TRUE(run.go(&why)) << why.toStdString() << "\n" << run.report().toStdString();
    ASSERT_EQ(run.kills().size(), 1u) << run.report().toStdString();
    std::printf("%s\n", sweep::wordTrace(run.setup(), run.timeline(), run.kills().front().t - c.kill.afterSignal - 0.5).c_str());
    EXPECT_EQ(run.wrongOks().size(), 0u) << run.report().toStdString();
}

using sweep::Board;
using sweep::FixedKill;

const EscapeCase kEscapes[] = {
    // Separate signals (seed 1: two cameras, product 1.4 s): killed while the product detection of
    // a part left on camera 1 was under way, the board kept its outputs; the restart allowed
    // ejection (its first word 0x000).
    {"SeparateProductUnderWay", Function::Separate, 1, FixedKill{0, 0, 0.7, Board::Kept, false, 0b01}, 2},
    // Joined signals (seed 21: two cameras, product 0.5 s, mould 0.7 s): killed in the product's
    // delay, the board kept: the restart's first word 0x005, ejection allowed, never judged.
    {"JoinedProductUnderWay", Function::Joined, 21, FixedKill{0, 0, 0.25, Board::Kept, false, 0}, 1},
    // Multi-detection (seed 21: detection 1 on input 0 cutting every later detection's output,
    // detections 2 and 3 chained on input 2): killed in detection 1's delay, the board powered off:
    // the restart showed 0x006, closing and detection 2's output allowed before their stage came.
    {"MultiCutsOfLaterDetections", Function::Multi, 21, FixedKill{0, 0, 0.4, Board::Off, false, 0}, 1},
    // External triggering (seed 22: two cameras, product 1.5 s, mould 0.4 s): killed in the set's
    // product delay, the board kept: the restart's first word 0x005.
    {"ExternalProductUnderWay", Function::External, 22, FixedKill{0, 0, 0.75, Board::Kept, false, 0}, 1},
    // Separate signals (seed 12): killed at rest after the mould's OK, the board powered off; the
    // machine's next mould-open comes as the restarted program first asks the board: its cuts went
    // to the board and came off 62 ms later, the product due 1.3 s after the signal.
    {"AStageAsTheStartEnds", Function::Separate, 12, FixedKill{0, 1, 1.5, Board::Off, false, 0}, 2},
};

INSTANTIATE_TEST_SUITE_P(Sweep, SweepEscape, ::testing::ValuesIn(kEscapes),
                         [](const ::testing::TestParamInfo<EscapeCase>& i) { return std::string(i.param.name); });

}  // namespace
