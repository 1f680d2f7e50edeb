// Mutations of a taught set-up by the thousand, each loaded and judged as the appliance does on
// the frame with a part left in the mould. Prints the counts per kind of mutation (tried, not
// made, changed what is read, not judged, judged NG, unchanged and judged as before, escapes),
// every escape with its seed and index (tests/setupfuzz replays it with the same draw), and the
// time per trial against a reference measured in the same run: the untouched set-up loaded and
// judged.
//   build/bin/bench_setupfuzz                       seed 1, 2300 trials (100 of each kind)
//   MM_FUZZ_SEED=7 MM_FUZZ_TRIALS=5000 MM_FUZZ_STACKED=3 build/bin/bench_setupfuzz
//   MM_FUZZ_SCREEN=1024x768 build/bin/bench_setupfuzz     judged on a panel of another size than
//                                                        the one it was taught on
//   MM_FUZZ_WITHOUT_PROOF=1 build/bin/bench_setupfuzz   the taught folder as an older PARAM.db holds
//                                                        it, without the proof of its saves
#include "setupfuzzer.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <cstdio>

using namespace setupfuzz;

namespace {

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

}  // namespace

TEST(SetupFuzzBench, MutationsOfATaughtSetUp)
{
    const quint64 seed = quint64(envInt("MM_FUZZ_SEED", 1));
    const int trials = envInt("MM_FUZZ_TRIALS", 100 * int(Kind::Count));
    const int stacked = envInt("MM_FUZZ_STACKED", 0);
    const bool withoutProof = envInt("MM_FUZZ_WITHOUT_PROOF", 0) != 0;
    SetupFuzzer fuzzer(withoutProof ? SetupFuzzer::Proof::WithoutProof : SetupFuzzer::Proof::Saved);
    const QStringList screen = qEnvironmentVariable("MM_FUZZ_SCREEN", QStringLiteral("1920x1080")).split(QLatin1Char('x'));
    if (screen.size() == 2) {
        fuzzer.rig().judgeWidth = screen[0].toInt();
        fuzzer.rig().judgeHeight = screen[1].toInt();
    }

    // Reference: the untouched set-up, laid, read and judged as every trial is.
    const int refRuns = 20;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < refRuns; ++i) {
        const Judgement j = fuzzer.rig().judge(fuzzer.taught(), kPartFrame);
        ASSERT_FALSE(j.releases()) << j.text().toStdString();
    }
    const double refMs = double(t.nsecsElapsed()) / 1e6 / refRuns;

    QStringList escapes;
    t.restart();
    const QMap<QString, Counts> counts = fuzzer.sweep(seed, 0, trials, stacked, [&](int index, const Trial& tr) {
        if (tr.escaped())
            escapes << QStringLiteral("seed %1 index %2%3: %4\n    -> %5\n    read: %6")
                           .arg(seed).arg(index).arg(stacked > 0 ? QStringLiteral(" stacked %1").arg(stacked) : QString())
                           .arg(tr.mutation.text(), tr.judgement.text(), tr.changes.isEmpty() ? QStringLiteral("unchanged") : tr.changes);
    });
    const double trialMs = double(t.nsecsElapsed()) / 1e6 / std::max(1, trials);

    std::printf("seed %llu, %d trials on a %d x %d panel%s%s\n%s\n", (unsigned long long)seed, trials,
                fuzzer.rig().judgeWidth, fuzzer.rig().judgeHeight,
                withoutProof ? ", the taught folder without the proof of its saves" : "",
                stacked > 0 ? qPrintable(QStringLiteral(", %1 mutations stacked in each").arg(stacked)) : "",
                qPrintable(SetupFuzzer::table(counts)));
    std::printf("time per trial: %.2f x the untouched set-up's load and judgement (%.1f ms against %.1f ms, on a shared machine)\n",
                trialMs / refMs, trialMs, refMs);
    std::printf("escapes: %d\n%s\n", int(escapes.size()), qPrintable(escapes.join(QLatin1Char('\n'))));
}
