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
                         ::testing::Values(SweepCase{Function::Joined, 1, 5}, SweepCase{Function::Separate, 1, 4},
                                           SweepCase{Function::Multi, 1, 5}, SweepCase{Function::Pulse, 1, 4},
                                           SweepCase{Function::External, 1, 4}, SweepCase{Function::ReCheck, 1, 4}),
                         [](const ::testing::TestParamInfo<SweepCase>& i) {
                             return std::string(sweep::functionName(i.param.function));
                         });

}  // namespace
