// The fault sweep in CI: a fixed seed per function through the real binary with the simulated board
// and cameras. Each run first makes the kills of every wrong OK a sweep once found in that function
// (the escape's seed, so its set-up; its stage, the instant after the stage's signal moved into the
// middle of what the kill met, the board, the part left), then kills drawn from the seed. Every word
// the board got is read against what the scene earned (sweeporacle.h); a wrong OK fails the case
// with its words and how to replay it. The long run is bench/faultsweep.
#include "sweeprig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using sweep::Board;
using sweep::FixedKill;
using sweep::Function;

struct SweepCase {
    Function function;
    unsigned seed;
    std::vector<FixedKill> escapes;
    int kills;  // drawn after the escapes
    bool released = false;  // the operator's release frees the machine after every kill
    int cycles = 0;  // when set, the run's cycles (drawn kills replay a long run's draws as they were)
    bool open = false;  // an escape the appliance still lets through: runs only with MM_SWEEP_OPEN set
};

void PrintTo(const SweepCase& c, std::ostream* os)
{
    *os << sweep::functionName(c.function) << " seed " << c.seed;
}

// The escapes, as found:
const SweepCase kCases[] = {
    // Joined signals (seed 21: two cameras, product 0.5 s, mould 0.7 s): killed in the product's
    // delay, the board kept: the restart's first word was 0x005, ejection allowed, never judged.
    {Function::Joined, 21, {FixedKill{0, 0, 0.25, Board::Kept, false, 0}}, 1},
    // Joined signals (seed 41: two cameras, product 1.4 s, mould 1.0 s): killed just after the
    // mould's OK word, before its file followed (the disk holding from after the product's OK):
    // the restart latched the mould from the cycle the file still held, the board allowing closing
    // all through it; the machine's next mould-open came under the latch, which takes no stage,
    // and that product's ejection was never cut. Killed again under that latch (the board kept):
    // the release freed closing and the alarm but ejection waited for a product verdict nothing
    // started, and the machine stood.
    {Function::Joined, 41, {FixedKill{0, 0, 2.9, Board::Kept, true, 0, 1.9}}, 1, true},
    // Joined signals (seed 68: one camera, outputs 1, 2, 4-7 inverted, product 0.5 s, mould 0.3 s):
    // an NG latched 0x007 with a part left while the disk held the kept writes; killed 0.6 s later,
    // the board powered off: neither the disk nor the board remembered the cycle, and the restart
    // allowed both outputs. A start after a kill whose board shows nothing now holds by doubt.
    {Function::Joined, 68, {FixedKill{0, 0, 1.154, Board::Off, true, 0b1, 0.0}}, 0, true},
    // Separate signals (seed 1: two cameras, product 1.4 s): killed while the product detection of a
    // part left on camera 1 was under way, the board kept: the restart allowed ejection (0x000).
    // Then killed at rest after the mould's OK, the board powered off, and the machine's next
    // mould-open comes as the restarted program first asks the board (seed 12 found it): its cuts
    // came off at the first pass, the product never judged. That start now holds by doubt (killed,
    // the board shows nothing): the product latched, the mould behind it; the re-check released
    // ejection but closing waited for a mould signal the machine, standing, never gave: the mould
    // a doubt holds is judged at the release.
    {Function::Separate, 1,
     {FixedKill{0, 0, 0.7, Board::Kept, false, 0b01}, FixedKill{1, 1, 1.5, Board::Off, false, 0}}, 0, true},
    // Separate signals (seed 64: two cameras, product 0.5 s, mould 0.7 s): killed in the mould's
    // delay, the board silent at the restart: the start holds both outputs, latches the product and
    // leaves the mould pending behind it. The operator's re-check freed ejection and the alarm, but
    // the mould's signal had come before the kill and the machine does not give it again while
    // closing is withheld: closing stayed held through every door, the machine stood.
    {Function::Separate, 64, {FixedKill{0, 1, 0.35, Board::Silent, false, 0}}, 0, true},
    // Separate signals (seed 94: one camera, product 1.2 s, mould 0.8 s): the mould's NG latched,
    // killed 1.1 s after its signal with the board powered off: the restart kept the latch and held
    // the product by doubt. The door's re-check freed closing; killed again 0.6 s after the door,
    // before the product behind the latch was judged, the board kept: the restart held closing
    // again under the product's new latch, and after the product's re-check closing stayed
    // withheld through every door, the machine standing: it gave the mould's signal before the
    // kills and gives no other while closing is withheld. The release now judges the mould too.
    {Function::Separate, 94, {FixedKill{0, 1, 1.08, Board::Off, true, 0b1, 0.95, {}, -1, Board::Kept, -1, false, 0.6}}, 0, true},
    // Multi-detection (seed 21: detection 1 on input 0 cutting every later detection's output,
    // detections 2 and 3 chained on input 2): killed in detection 1's delay, the board powered off:
    // the restart showed 0x006, closing and detection 2's output allowed before their stage came.
    {Function::Multi, 21, {FixedKill{0, 0, 0.4, Board::Off, false, 0}}, 1},
    // Multi-detection (seed 44: detection 1 on input 0 with its own duration cut, detections 2 and
    // 3 chained on input 2): killed after detection 1's OK, the board kept, so that the next life
    // holds its output by the start's duration cut alone; killed again in detection 2's delay, the
    // board kept: the start latches detection 1, the first that owes a verdict, the others pending
    // behind it. The operator's re-check with the mould empty frees its output with the alarm (the
    // sweep had called that a wrong OK: a door re-check earned only what a stage had withheld),
    // and detections 2 and 3 were never judged again: their outputs stood, the machine with them.
    {Function::Multi, 44, {FixedKill{0, 0, 1.5, Board::Kept, false, 0}, FixedKill{0, 1, 0.5, Board::Kept, false, 0}}, 0, true},
    // Multi-detection (seed 57: one camera; detections 1 and 2 chained on input 0, each with its
    // own duration cut; detection 3 on input 2 cutting its output on an NG): killed in detection
    // 2's delay after detection 1's OK, the board kept: the start latches detection 2, detection 1
    // pending behind it (its output held again by the start's duration cut). The operator's
    // re-check releases the latch and runs detection 1, judged after the release.
    {Function::Multi, 57, {FixedKill{0, 0, 0.75, Board::Kept, false, 0}}, 0, true},
    // Multi-detection (seed 89: detections 1-3 on input 0, each cutting its own output on an NG),
    // the long run's first two kills with its draws as they were: killed twice in detection 1's
    // delay, the board kept, a part left on both cameras the second time. After the operator's
    // release the chained detection 3 counted when the machine signalled its next cycle (a part
    // left); its NG latched and dropped the kept signal: that cycle's detection 1 was never judged
    // and its output stayed allowed with the part in the mould. The third kill, at rest with a
    // latch standing and the next cycle waiting behind it, the board kept: the restart's latch was
    // released, the detection left pending behind it judged, and the machine's next signal came
    // meanwhile and waited; that cycle was taken late, and the machine's signal after it, given
    // at its own time while that late cycle's last detection counted, was dropped as a repeat:
    // its detection 1 was never judged, its output allowed with a part left.
    {Function::Multi, 89, {}, 3, true, 7},
    // Multi-detection (seed 101: detections 1-3 chained on input 0, every output cut at the
    // trigger): killed after the cycle's verdicts whose end never reached the disk, the board
    // kept: the restart latched detection 1 by doubt. Killed again as the operator came, the board
    // powered off (showing every output allowed). The door closed and the machine signalled its
    // next cycle 0.1 s later, both while the program started again: the start read both inputs
    // high, the door's re-check released the latch, and that cycle was never taken (no cut, no
    // detection): every output allowed with it unjudged. (The long run's kill at this seed met a
    // second fault: the re-check's chained detection 2 freed output 3 after a cycle kept in its
    // delay had cut it.) Now the cycle read under the restored latch waits behind it.
    {Function::Multi, 101, {FixedKill{0, 0, 2.9, Board::Kept, true, 0, 0.5, {}, 0.2, Board::Off, 0.1, true}}, 0, false, 0, false},
    // Multi-detection (seed 123: detections 1 and 2 chained on input 0, each cutting its own
    // output at the trigger; detection 3 on input 2 cutting closing on an NG): killed 0.97 s after
    // the input-2 stage's OK, every output allowed, the board powered off: the start latched
    // detection 1 by doubt, detection 2 pending behind it (the machine waiting for the restarted
    // program's first word, which the long run's draws gave). The door's re-check released the latch
    // and the machine signalled its next cycle 0.2 s later, inside the pending detection 2's
    // delay: that cycle's trigger cut output 3 again, and the pending OK freed it 0.7 s into the
    // new cycle, before the cycle's own detection 2 could be judged.
    {Function::Multi, 123, {FixedKill{0, 1, 0.97, Board::Off, false, 0, 0, {}, -1, Board::Kept, 0.2, true}}, 0},
    // Multi-detection (seed 91: detection 1 on input 0 cutting nothing, detections 2 and 3 chained
    // on input 2, its trigger cutting both): detection 1's NG latched, killed 1.07 s after its
    // signal, the board powered off. The start restored the latch and held detections 2 and 3 by
    // doubt; the machine waits for its first word. After the door's release the appliance judged
    // detection 2, left pending, on a frame of the emptied mould, and the machine signalled input 2
    // 60-100 ms after the release, before that OK: the OK freed output 3, and the stage's cut
    // came 0.3 s later, after detection 3 (a stage kept behind the appliance's own chain), or
    // 1.7 ms later, the pass having freed it before it took the stage the board had reported
    // 12 ms before. Its detection 2 is due 0.8 s after the signal. A race of the signal with the
    // pending OK (signal 60-120 ms after the release): lost in 4 of 8 runs, and in 1 to 3 of 8 once
    // a stage kept behind the appliance's own chain held its cut (the OK's word went out 19 ms
    // after the board reported input 2, published before the polling thread had stored that
    // reply, or before a pass had taken it). Now no word frees what a stage the board reported
    // cuts until a pass has taken that stage.
    {Function::Multi, 91, {FixedKill{0, 0, 1.07, Board::Off, false, 0b1, 0, {}, -1, Board::Kept, 0.06, true}}, 0},
    // External triggering (seed 22: two cameras, product 1.5 s, mould 0.4 s): killed in the set's
    // product delay, the board kept: the restart's first word was 0x005.
    {Function::External, 22, {FixedKill{0, 0, 0.75, Board::Kept, false, 0}}, 1},
    // External triggering (seed 42: one camera): killed 1.24 s after the set, the board silent at the
    // restart; the next set came while the program was starting, and the start's hold ended at a
    // pass before its frame reached the program: closing allowed 8 ms before that set was taken.
    {Function::External, 42, {FixedKill{0, 0, 1.24, Board::Silent, false, 0}}, 0},
    // External triggering (seed 51: one camera, product 1.3 s, mould 1.0 s): killed 2.38 s after
    // the set, the mould empty, the board powered off: the start latched the mould, the product's
    // ejection pending behind it. A triggered camera takes a picture only when asked: once the
    // operator had one taken of the empty mould, the re-check freed closing, but the product was
    // judged on frames since the pass that ran it, "no new picture", and latched again; the
    // operator's next re-check was then followed by a cycle whose mould was judged before its
    // product. Now both wait for a frame taken since the start and are judged on the operator's.
    {Function::External, 51, {FixedKill{0, 0, 2.38, Board::Off, false, 0}}, 0, true},
    // External triggering (seed 76: two cameras, product 0.5 s, mould 0.6 s): killed at rest; the
    // restart's board still held the word from before, so the machine's next set came while the
    // program was starting: its hold withheld both outputs and it was killed before judging the set
    // (0.36 s after it in the sweep, the board kept). Killed again while starting, the board powered
    // off, and once more while starting, the board kept: a start keeps no cycle before its own
    // decision, and the board came back from the power cut holding nothing, so the last restart
    // allowed closing with that set never judged. A start after an end that was not the program's
    // own stop, on a board that shows nothing, holds by doubt until the operator's re-check.
    {Function::External, 76,
     {FixedKill{0, 0, 2.6, Board::Kept, false, 0}, FixedKill{1, 0, 0.7, Board::Kept, false, 0, 0.0, {Board::Off, Board::Kept}}},
     0, true},
    {Function::Pulse, 1, {}, 2},
    {Function::ReCheck, 1, {}, 2},
};

class FaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, NoWordAllowsWhatTheSceneDidNotEarn)
{
    const SweepCase& c = GetParam();
    if (c.open && !qEnvironmentVariableIsSet("MM_SWEEP_OPEN"))
        GTEST_SKIP() << "an open escape: set MM_SWEEP_OPEN to run it";
    sweep::RunConfig config;
    config.function = c.function;
    config.seed = c.seed;
    config.fixed = c.escapes;
    config.kills = c.kills;
    if (c.cycles) {
        config.cycles = c.cycles;
    } else if (!c.kills) {
        int last = 0;
        for (const FixedKill& f : c.escapes)
            last = std::max(last, f.cycle);
        config.cycles = last + 2;
    }
    config.escapes = qEnvironmentVariable("MM_SWEEP_ESCAPES");
    config.verbose = true;
    sweep::Run run(config);
    QString why;
    ASSERT_TRUE(run.go(&why)) << why.toStdString() << "\n" << run.report().toStdString();
    sweep::SweepTable table;
    table.add(run);
    std::printf("%s", qPrintable(table.text()));
    // With MM_SWEEP_WORDS set, every word of the run (a case's words before and after a mend).
    if (qEnvironmentVariableIsSet("MM_SWEEP_WORDS"))
        std::printf("words: %s\n", sweep::wordTrace(run.setup(), run.timeline(), 0).c_str());
    // A machine the operator could not release ends the run early (a wrong NG, told in the table).
    if (!run.standing())
        EXPECT_GE(table.kills(), c.kills + int(c.escapes.size()));
    if (c.released)
        EXPECT_FALSE(run.standing()) << run.report().toStdString();
    EXPECT_EQ(run.wrongOks().size(), 0u) << run.report().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sweep, FaultSweep, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultSweep::ParamType>& i) {
                             return std::string(sweep::functionName(i.param.function)) + "_" + std::to_string(i.param.seed);
                         });

}  // namespace
