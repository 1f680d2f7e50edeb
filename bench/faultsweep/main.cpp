// bench_faultsweep: the fault sweep's long run. For every function named in MM_SWEEP_FUNCTIONS
// (default all: joined, separate, multi, pulse, external, recheck) it runs MM_SWEEP_SEEDS seeds
// (default 10) from MM_SWEEP_FIRST_SEED (default 1), each a production run of the real appliance
// with MM_SWEEP_KILLS kills (default 10) at random instants, the board powered off or silent at
// some of them (tests/e2e/sweep). At the end it prints counts, not times: per function, what a
// kill met and what the board did, the kills, the wrong OKs (words that allowed what the scene
// had not earned; must be 0) and the wrong NGs (outputs the operator had to release though
// nothing withheld them by right). Each wrong OK is appended to MM_SWEEP_ESCAPES as found.
#include "sweeprig.h"

#include <QString>
#include <QStringList>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

struct Case {
    sweep::Function function;
    unsigned seed;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << sweep::functionName(c.function) << " seed " << c.seed;
}

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariable(name).toInt(&ok);
    return ok ? v : fallback;
}

std::vector<Case> cases()
{
    std::vector<sweep::Function> functions;
    for (const QString& n : qEnvironmentVariable("MM_SWEEP_FUNCTIONS").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        sweep::Function f;
        if (sweep::functionFromName(n.trimmed().toStdString(), &f))
            functions.push_back(f);
    }
    if (functions.empty())
        functions.assign(std::begin(sweep::kFunctions), std::end(sweep::kFunctions));
    const int seeds = envInt("MM_SWEEP_SEEDS", 10), first = envInt("MM_SWEEP_FIRST_SEED", 1);
    std::vector<Case> out;
    for (sweep::Function f : functions)
        for (int s = first; s < first + seeds; ++s)
            out.push_back({f, unsigned(s)});
    return out;
}

sweep::SweepTable& table()
{
    static sweep::SweepTable t;
    return t;
}

class Summary : public ::testing::Environment {
    void TearDown() override
    {
        std::printf("\nfault sweep: %d kills, %d wrong OKs, %d wrong NGs\n%s", table().kills(), table().wrongOks(),
                    table().wrongNgs(), qPrintable(table().text()));
        std::fflush(stdout);
    }
};

[[maybe_unused]] ::testing::Environment* const kSummary = ::testing::AddGlobalTestEnvironment(new Summary);

class FaultSweepBench : public ::testing::TestWithParam<Case> {};

TEST_P(FaultSweepBench, Run)
{
    sweep::RunConfig config;
    config.function = GetParam().function;
    config.seed = GetParam().seed;
    config.kills = envInt("MM_SWEEP_KILLS", 10);
    config.escapes = qEnvironmentVariable("MM_SWEEP_ESCAPES");
    config.verbose = qEnvironmentVariableIsSet("MM_SWEEP_VERBOSE");
    sweep::Run run(config);
    QString why;
    const bool went = run.go(&why);
    table().add(run);
    std::printf("%s seed %u: %d kills, %d wrong OKs\n", sweep::functionName(config.function), config.seed,
                int(run.kills().size()), int(run.wrongOks().size()));
    ASSERT_TRUE(went) << why.toStdString();
    EXPECT_EQ(run.wrongOks().size(), 0u) << run.report().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sweep, FaultSweepBench, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return std::string(sweep::functionName(i.param.function)) + "_" + std::to_string(i.param.seed);
                         });

}  // namespace
