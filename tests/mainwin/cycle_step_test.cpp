// The cycle step: edges, busy passes, shield count, shake-erase, delays, manual triggers, the
// ninth input and the lost camera, seen at the outputs and at the engine's runs.
#include "cyclerig.h"

#include "core/globals.h"

#include <QTimer>
#include <functional>

namespace {

using Eval = QPair<int, int>;

TEST_F(CycleTest, AnEdgeDuringADelayIsLostNotQueued)
{
    para.trigInDelay[0] = 5;
    para.trigInDelay[1] = 5;
    build();
    pulse(0);
    ASSERT_TRUE(win->detectTimers[0]->isActive());
    const int started = win->lastCycleStart;
    pulse(0);  // busy: consumed and dropped
    EXPECT_EQ(tickUntilRun(0), 5);
    EXPECT_EQ(tickUntilRun(1), 10);  // the mould delay counts after the product delay
    pass();
    pass();
    EXPECT_EQ(win->evaluations, (QList<Eval>{{0, 0}, {0, 1}}));
    EXPECT_FALSE(win->detectTimers[0]->isActive());
    EXPECT_FALSE(win->detectTimers[1]->isActive());
    EXPECT_EQ(win->lastCycleStart, started);
}

// A detection the appliance starts on its own (chained on a re-check's OK, judged behind a
// released latch, forced after a release) counts a delay the machine cannot know of: the machine's
// next signal meanwhile is a stage of its own, kept and taken by the first pass free to scan it;
// that stage's outputs are cut and judged.
TEST_F(CycleTest, TheMachinesSignalWhileADetectionTheApplianceStartedCountsIsKept)
{
    const auto multi = [](WizardPara& p) {
        // Detections 1 and 2 not cut, detection 3 cutting its output on an NG.
        chainOnInputZero(p, 2, 5);
    };
    struct Case {
        const char* name;
        std::function<void(WizardPara&)> set;
        std::function<void()> selfStart;  // leaves the appliance's own detection counting
        int counting;                               // its delay timer
        int signal;                                 // the machine's next stage
        int stage;                                  // the detection that stage runs
        int withheld;                               // the output that stage's NG withholds (-1: its own)
    };
    const Case cases[] = {
        {"multi-detection, chained on a re-check's OK", multi,
         [this] {
             latchTheFirstAndReCheck({false, true, true, false});  // detection 2 follows on input 0
             pass();
         },
         1, 2, 2, -1},
        {"multi-detection, judged behind a released latch", multi,
         [this] {
             judge(0, {true, true, false});
             port->IOSetOut(RiZuDovezo::multiOutput(0), 1);  // the output it owes
             port->IOFlashOut();
             win->pendingBehindLatch = 1u;
             win->judgePendingBehindLatch();
         },
         0, 2, 2, -1},
        {"standard, the product forced after a mould latch's release",
         [](WizardPara& p) {
             p.trigInDelay[0] = 20;
             p.trigInDelay[1] = 10;
         },
         [this] {
             judge(0, {true, false, true, true, true, false});
             pulse(0);
             tickUntilRun(0);
             tickUntilRun(1);  // the mould latches
             ASSERT_EQ(win->resultState, 2);
             win->pendingCameras[0] = 1;  // a product behind the latch, as a start leaves it
             win->ReCheck();
             pass();
         },
         0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(para);
        build();
        const int withheld = c.withheld >= 0 ? c.withheld : RiZuDovezo::multiOutput(c.stage);
        c.selfStart();
        ASSERT_TRUE(win->detectTimers[c.counting]->isActive());
        ASSERT_FALSE(outActive(withheld));
        const int before = win->evaluations.size();
        pulse(c.signal);  // the machine's next stage
        // The appliance's own detection and whatever it chains are judged; the stage follows.
        const auto stageJudged = [&] { return win->evaluations.mid(before).contains(Eval{0, c.stage}); };
        for (int n = 0; n < 10 && !stageJudged(); ++n) {
            for (int d = 0; d < gDNum; ++d)
                tickUntilRun(d);
            pass();
        }
        EXPECT_TRUE(stageJudged()) << "the stage was judged";
        EXPECT_TRUE(outActive(withheld)) << "its NG withholds its output";
        TearDown();
        SetUp();
    }
}

// A stage whose signal waited for the appliance's own detection starts later than the machine gave
// it. The machine times its next signal from its own, and may give it while that stage's delays
// still count: a stage of its own, kept and judged after the late one (it was dropped as a repeat
// of the stage under way, and where nothing is cut at the signal its part left was never judged),
// behind the late stage's latch where that latches. Its NG withholds its output.
TEST_F(CycleTest, TheMachinesNextSignalDuringAStageThatWaitedForTheAppliancesOwnDetectionIsKept)
{
    // Multi-detection: detection 1 latched, its re-check's OK chains detection 2 (the appliance's
    // own); the machine's stage on input 0 waits for it.
    const auto chainedOnReCheck = [this] {
        latchTheFirstAndReCheck({});
        pass();
    };
    // Standard: a latch's release forces the other detection.
    const auto mouldForced = [this] {
        pulse(0);
        tickUntilRun(0);  // the product latches
        ASSERT_EQ(win->resultState, 2);
        win->ReCheck();
        pass();
    };
    const auto productForced = [this] {
        pulse(0);
        tickUntilRun(0);
        pulse(2);
        tickUntilRun(1);  // the mould latches
        ASSERT_EQ(win->resultState, 2);
        win->pendingCameras[0] = 1;  // a product behind the latch, as a start leaves it
        port->IOSetOut(1, 1);
        port->IOFlashOut();
        win->ReCheck();
        pass();
    };
    const auto standard = [](WizardPara& p) {
        p.trigInDelay[0] = 20;
        p.trigInDelay[1] = 10;
    };
    const auto separate = [](WizardPara& p) {
        p.separateSignal = 1;
        p.trigInput[1] = 2;
        p.trigInDelay[0] = 20;
        p.trigInDelay[1] = 10;
    };
    struct Case {
        const char* name;
        std::function<void(WizardPara&)> set;
        QList<bool> verdicts;            // camera 1's, in the order the engine runs
        std::function<void()> selfStart; // leaves the appliance's own detection counting
        int counting;                    // its delay timer
        int late;                        // the late stage's signal, kept while it counts
        QList<int> judgedFirst;          // the late stage's detections judged before the next signal
        int next;                        // the machine's next signal
        int stage;                       // the detection it runs
        int withheld;                    // what that detection's NG withholds (-1: its own output)
        bool cutAtSignal;                // withheld from the next signal on
        int lateRuns = 0;                // runs of that detection the late stage still owes then
    };
    const auto multi = [](int mode) { return [mode](WizardPara& p) { chainOnInputZero(p, mode, 5); }; };
    // NG, re-check OK, chained OK; the late stage: OK and OK (or NG, its re-check OK); the next: NG.
    const QList<bool> lateOk = {false, true, true, true, true, false};
    const QList<bool> lateNg = {false, true, true, true, false, true, false};
    const Case cases[] = {
        {"multi-detection, mode 1", multi(1), lateOk, chainedOnReCheck, 1, 0, {0}, 0, 0, -1, true},
        {"multi-detection, mode 1, the late stage latches", multi(1), lateNg, chainedOnReCheck, 1, 0, {0}, 0, 0, -1, true},
        {"multi-detection, mode 3", multi(3), lateOk, chainedOnReCheck, 1, 0, {0}, 0, 0, -1, true},
        {"multi-detection, mode 3, the late stage latches", multi(3), lateNg, chainedOnReCheck, 1, 0, {0}, 0, 0, -1, true},
        {"multi-detection, mode 5", multi(5), lateOk, chainedOnReCheck, 1, 0, {0}, 0, 0, -1, false},
        {"multi-detection, mode 5, the late stage latches", multi(5), lateNg, chainedOnReCheck, 1, 0, {0}, 0, 0, -1, false},
        // Product NG, re-check OK, forced mould OK; the late cycle's product OK, its mould OK (or
        // NG, re-check OK); the next cycle's product NG.
        {"standard, the next cycle", standard, {false, true, true, true, true, false}, mouldForced, 1, 0, {0}, 0, 0, 1, true},
        {"standard, the next cycle, the late mould latches", standard, {false, true, true, true, false, true, false},
         mouldForced, 1, 0, {0}, 0, 0, 1, true},
        {"standard, the next cycle signalled in the late product's delay", standard, {false, true, true, true, true, false},
         mouldForced, 1, 0, {}, 0, 0, 1, true, 1},
        // Product OK, mould NG, re-check OK, forced product OK; the late product OK; its mould
        // signal: NG.
        {"separate signals, the late cycle's mould", separate, {true, false, true, true, true, false}, productForced, 0, 0, {},
         2, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(para);
        build();
        for (bool v : c.verdicts)
            win->verdicts[0] << v;
        c.selfStart();
        ASSERT_TRUE(win->detectTimers[c.counting]->isActive()) << "the appliance's own detection counts";
        pulse(c.late);  // kept while it counts
        // The appliance's own verdict; the late stage is taken after it.
        const int own = win->evaluations.size();
        for (int n = 0; n < 1000 && win->evaluations.size() == own; ++n)
            win->TimerUp(c.counting);
        pass();
        for (int d : c.judgedFirst) {
            ASSERT_TRUE(win->detectTimers[d]->isActive()) << "the late stage counts";
            tickUntilRun(d);
            pass();
        }
        ASSERT_TRUE(win->detectTimers[0]->isActive() || win->detectTimers[1]->isActive()) << "the late stage counts";
        const int withheld = c.withheld >= 0 ? c.withheld : RiZuDovezo::multiOutput(c.stage);
        const int before = win->evaluations.size();
        QList<QPair<int, bool>> sent;  // (word, the next stage judged by then)
        const auto judged = [&] { return win->evaluations.mid(before).count(Eval{0, c.stage}) > c.lateRuns; };
        QObject::connect(port.get(), &ControlPort::sigIOChange, [&] { sent << qMakePair(int(gDataOut), judged()); });
        pulse(c.next);  // the machine's next signal
        runUntil(judged);
        EXPECT_TRUE(judged()) << "the next stage was judged";
        EXPECT_TRUE(outActive(withheld)) << "its NG withholds output " << withheld;
        QStringList trace;
        for (const auto& s : sent)
            trace << QString::number(s.first, 16);
        for (const auto& s : sent) {
            if (c.cutAtSignal && !s.second)
                EXPECT_TRUE((s.first >> withheld) & 1)
                    << "output " << withheld << " free before the next stage's verdict: " << trace.join(' ').toStdString();
        }
        TearDown();
        SetUp();
    }
}

// The stage the machine signalled while the appliance's own detection counted is taken right
// after that detection's verdict. Where the verdict frees an output the stage withholds again,
// the board is sent no word between them that frees it: the two come as one word.
TEST_F(CycleTest, AVerdictAndTheStageKeptDuringItReachTheBoardAsOneWord)
{
    const auto multi = [](WizardPara& p) {
        // Detection 1's trigger cuts every output.
        chainOnInputZero(p, 0, 5);
    };
    // A product left behind a mould latch, as a start leaves it, ejection withheld: the latch's
    // release forces it.
    const auto productBehindMouldLatch = [this](int mouldInput) {
        judge(0, {true, false, true, true, true, false});
        pulse(0);
        tickUntilRun(0);
        if (mouldInput != 0)
            pulse(mouldInput);
        tickUntilRun(1);  // the mould latches
        ASSERT_EQ(win->resultState, 2);
        win->pendingCameras[0] = 1;
        port->IOSetOut(1, 1);
        port->IOFlashOut();
        win->ReCheck();
        pass();
    };
    struct Case {
        const char* name;
        std::function<void(WizardPara&)> set;
        std::function<void()> selfStart;  // leaves the appliance's own detection counting
        int counting;                     // its delay timer
        int freed;                        // the output its OK frees
        int signal;                       // the machine's stage, which withholds that output again
    };
    const Case cases[] = {
        {"standard, the product forced after a mould latch's release",
         [](WizardPara& p) {
             p.trigInDelay[0] = 20;
             p.trigInDelay[1] = 10;
         },
         [&] { productBehindMouldLatch(0); }, 0, 1, 0},
        {"separate signals, the product forced after a mould latch's release",
         [](WizardPara& p) {
             p.separateSignal = 1;
             p.trigInput[1] = 2;
             p.trigInDelay[0] = 20;
             p.trigInDelay[1] = 10;
         },
         [&] { productBehindMouldLatch(2); }, 0, 1, 0},
        {"multi-detection, chained on a re-check's OK", multi,
         [this] {
             latchTheFirstAndReCheck({false, true, true, false});  // detection 2 follows on input 0
             pass();
         },
         1, RiZuDovezo::multiOutput(1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(para);
        build();
        c.selfStart();
        ASSERT_TRUE(win->detectTimers[c.counting]->isActive());
        ASSERT_TRUE(outActive(c.freed)) << "its detection withholds it";
        const int started = win->lastCycleStart;
        pulse(c.signal);  // kept while the detection counts
        words.clear();
        // Its verdict (OK); the stage taken after it may start the same detection's delay again.
        const int judged = win->evaluations.size();
        for (int n = 0; n < 1000 && win->evaluations.size() == judged; ++n)
            win->TimerUp(c.counting);
        pass();
        QStringList sent;
        for (int w : words)
            sent << QString::number(w, 16);
        for (int w : words)
            EXPECT_TRUE((w >> c.freed) & 1) << "a word freed output " << c.freed << ": " << sent.join(' ').toStdString();
        EXPECT_TRUE(outActive(c.freed)) << "the stage withholds it";
        EXPECT_TRUE(win->lastCycleStart != started || win->detectTimers[0]->isActive()) << "the stage was taken";
        TearDown();
        SetUp();
    }
}

// Multi-detection: the machine's next stage reaches the very pass that starts the detection a
// re-check's OK chained, on another input or on the chain's own. The chained detection counts
// first and its verdict is its own; the stage waits for it and is judged after. (On another
// input, both started in one pass and the chained verdict was given for the stage's detection:
// it freed that one's output and left its own withheld. On the chain's input, the edge was taken
// for the chain's and the machine's new cycle was never judged.)
TEST_F(CycleTest, AStageInThePassThatStartsAChainedDetectionWaitsForItsVerdict)
{
    struct Case {
        const char* name;
        int signal;  // the stage's input
        int stage;   // the detection it runs
    } cases[] = {{"the next detection's input", 2, 2}, {"the chain's own input: a new cycle", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chainOnInputZero(para, 1, 0);  // each cuts its own output at its trigger
        build();
        const int own2 = RiZuDovezo::multiOutput(1), ownStage = RiZuDovezo::multiOutput(c.stage);
        latchTheFirstAndReCheck({false, true, true, false});  // detection 2 follows on input 0
        pulse(c.signal);  // the chained dispatch and the stage's edge, then one pass more
        ASSERT_TRUE(win->detectTimers[1]->isActive()) << "the chained detection counts";
        EXPECT_FALSE(win->detectTimers[c.stage]->isActive()) << "the stage waits for the chained verdict";
        EXPECT_TRUE(outActive(ownStage)) << "its signal's cut stands while it waits";
        const int judged = win->evaluations.size();
        while (win->evaluations.size() == judged)
            win->TimerUp(1);  // detection 2: OK
        EXPECT_EQ(win->evaluations.last(), Eval(0, 1));
        if (c.stage != 0)
            EXPECT_FALSE(outActive(own2)) << "detection 2's OK frees its own output";
        EXPECT_TRUE(win->detectTimers[c.stage]->isActive()) << "the stage is taken after it";
        EXPECT_TRUE(outActive(ownStage)) << "and cuts its output";
        tickUntilRun(c.stage);  // the stage: NG
        EXPECT_EQ(win->evaluations.last(), Eval(0, c.stage));
        EXPECT_TRUE(outActive(ownStage)) << "its NG withholds its output";
        TearDown();
        SetUp();
    }
}

// Multi-detection: the machine signals its next stage (detections 1 and 2 on input 0) while
// detection 2, chained on a re-check's OK, counts. That stage withholds what its signal withholds
// from the signal on, even before the scan takes it; when detection 2's verdict is an NG that
// latches, the stage waits behind the latch, every output of it held, and is judged once the
// latch is released. Each output of the stage is freed only by its own verdict.
TEST_F(CycleTest, AStageKeptDuringTheAppliancesOwnDetectionOutlivesThatDetectionsLatch)
{
    struct Case {
        int mode;     // the cut mode of detections 1 and 2
        bool selfOk;  // the chained detection's verdict
    };
    const Case cases[] = {{1, true}, {1, false}, {3, true}, {3, false}, {5, true}, {5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.selfOk ? ", chained OK" : ", chained NG"));
        chainOnInputZero(para, c.mode, 5);
        build();
        const int own[2] = {RiZuDovezo::multiOutput(0), RiZuDovezo::multiOutput(1)};
        // Detection 1: NG, its re-check OK; detection 2 chained; the stage's two OKs (behind a
        // latch: detection 2's re-check first).
        latchTheFirstAndReCheck({false, true, c.selfOk});
        judge(0, c.selfOk ? std::initializer_list<bool>{true, true} : std::initializer_list<bool>{true, true, true});
        pass();
        ASSERT_TRUE(win->detectTimers[1]->isActive()) << "the chained detection counts";
        ASSERT_TRUE(win->selfStarted & 2u);

        // Each word the board is sent from the signal on, with the number of runs done by then.
        // What the stage withholds: the cut at its signal (modes 1 and 3); behind a latch (the
        // chained detection's NG), each output it owes.
        QList<SentWord> sent;
        const int before = win->evaluations.size();
        bool verdictGiven = false;
        QObject::connect(port.get(), &ControlPort::sigIOChange, [&] {
            sent << SentWord{gDataOut, int(win->evaluations.size()) - before, c.mode != 5 || (!c.selfOk && verdictGiven)};
        });
        pulse(0);  // the machine's next stage
        EXPECT_FALSE(win->detectTimers[0]->isActive()) << "it waits for the chained verdict";
        for (int n = 0; n < 2 && c.mode != 5; ++n)
            EXPECT_TRUE(outActive(own[n])) << "output " << own[n] << ": the stage's cut stands from its signal";
        while (win->evaluations.size() == before)
            win->TimerUp(1);
        verdictGiven = true;
        EXPECT_EQ(win->resultState == 2, !c.selfOk) << "an NG of the chained detection latches";
        // The operator's door releases a latch; the cycle goes on.
        int runs[2];
        runUntilOneAndTwoAreJudged(before, runs);
        ASSERT_GE(runs[0], 0) << "the stage's first detection was judged";
        ASSERT_GE(runs[1], 0) << "and the detection it chains";
        expectNoOutputFreeBeforeItsVerdict(sent, own, runs);
        EXPECT_FALSE(outActive(own[0]) || outActive(own[1]) || outActive(2))
            << "the stage's OKs free its outputs: " << wordTrace(sent);
        TearDown();
        SetUp();
    }
}

// Multi-detection, three detections on input 0: detection 1 latched, its re-check's OK chains
// detection 2 and that one detection 3 (the appliance's own). The machine signals its next stage
// while detection 2 counts: kept, its cut on the board at once. Detection 2's OK and detection 3's
// are not that stage's verdicts: each output the stage cut stays withheld until the stage's own
// detection frees it (detection 2's OK freed its output while the stage waited for detection 3).
TEST_F(CycleTest, AStageWaitingBehindAChainOfTheAppliancesOwnKeepsItsCutsUntilItsOwnVerdicts)
{
    for (int mode : {0, 1, 3}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        chainOnInputZero(para, mode, mode);
        para.trigInput[2] = 0;  // detection 3 joins them
        para.detectTrigGroupUsed[2] = 0;
        build();
        // Detection 1 NG, its re-check OK, detections 2 and 3 chained OK; the stage's three OKs.
        latchTheFirstAndReCheck({false, true, true, true, true, true, true});
        pass();
        ASSERT_TRUE(win->detectTimers[1]->isActive()) << "detection 2 counts, chained";
        const int before = win->evaluations.size();
        recordSentWithRuns(before);
        const QList<QPair<int, int>>& sent = sentWithRuns;  // (word, runs done since the signal)
        pulse(0);  // the machine's next stage
        runUntil([&] { return win->evaluations.size() - before >= 5; });
        // The chain's two verdicts come first, then the stage's three.
        ASSERT_EQ(win->evaluations.mid(before), (QList<Eval>{{0, 1}, {0, 2}, {0, 0}, {0, 1}, {0, 2}}));
        QStringList trace;
        for (const auto& s : sent)
            trace << QStringLiteral("%1@%2").arg(s.first, 3, 16, QLatin1Char('0')).arg(s.second);
        for (int d = 0; d < 3; ++d) {
            const int own = RiZuDovezo::multiOutput(d);
            for (const auto& s : sent) {
                if (s.second < 3 + d)  // before the stage's own verdict of detection d
                    EXPECT_TRUE((s.first >> own) & 1)
                        << "output " << own << " free before the stage's detection " << d + 1 << ": "
                        << trace.join(' ').toStdString();
            }
        }
        EXPECT_FALSE(outActive(RiZuDovezo::multiOutput(0)) || outActive(RiZuDovezo::multiOutput(1)) ||
                     outActive(RiZuDovezo::multiOutput(2)) || outActive(2))
            << "the stage's OKs free its outputs: " << trace.join(' ').toStdString();
        TearDown();
        SetUp();
    }
}

// Multi-detection with the inputs confirmed after a shake-erase time: detection 1's re-check OK
// chains detection 2 (the appliance's own), and the machine's stage on input 2 comes while it
// counts, is confirmed and waits. A bounce on that input afterwards, gone by its own confirmation,
// is no stage, and does not erase the one waiting: detection 3 is judged after the chain, and its
// output, cut at the stage's signal, is freed by no verdict but its own.
TEST_F(CycleTest, AConfirmationOfABounceLeavesAStageWaitingForTheChain)
{
    for (int mode : {0, 1, 3}) {
        SCOPED_TRACE(testing::Message() << "the stage's group cuts in mode " << mode);
        chainOnInputZero(para, 1, mode);
        para.shakeEraseTime = 3;
        build();
        // Detection 1 NG, its re-check OK, detection 2 chained OK; the stage's detection 3 OK.
        for (bool v : {false, true, true, true})
            win->verdicts[0] << v;
        edge(0);
        fire(win->confirmTimers[0]);
        setInput(0, false);
        pass();
        tickUntilRun(0);
        ASSERT_EQ(win->resultState, 2) << "detection 1 latched";
        win->ReCheck();
        pass();
        ASSERT_TRUE(win->detectTimers[1]->isActive()) << "detection 2 counts, chained";
        const int before = win->evaluations.size();
        recordSentWithRuns(before);
        edge(2);  // the stage, confirmed
        fire(win->confirmTimers[2]);
        setInput(2, false);
        pass();
        const int own = RiZuDovezo::multiOutput(2);
        ASSERT_TRUE(outActive(own)) << "the waiting stage's cut";
        edge(2);  // a bounce, gone when its confirmation comes
        setInput(2, false);
        pass();
        ASSERT_TRUE(win->detectTimers[1]->isActive()) << "still within the chain";
        fire(win->confirmTimers[2]);
        pass();
        runUntil([&] { return win->evaluations.mid(before).contains(Eval{0, 2}); });
        ASSERT_EQ(win->evaluations.mid(before), (QList<Eval>{{0, 1}, {0, 2}})) << "the chain, then the stage";
        for (const auto& w : sentWithRuns)
            EXPECT_TRUE(w.second >= 2 || ((w.first >> own) & 1)) << "output " << own << " free before its verdict";
        EXPECT_FALSE(outActive(own)) << "its OK frees it";
        TearDown();
        SetUp();
    }
}

// Multi-detection, detection 1 on input 0 and detections 2-4 on input 2. Detection 2 latched; its
// re-check's OK chains detection 3 and that one detection 4 (the appliance's own). The machine's
// next cycle signals input 0 while detection 3 counts: kept, it waits. The chain on input 2 is the
// cycle before, and runs first; the stage on the lower-numbered input after it; then the next
// cycle's input 2. Each output stays withheld from the stage's signal to its own verdict of the
// next cycle (the stage's group cuts every output in mode 0, its own in mode 1).
TEST_F(CycleTest, AStageWaitingOnALowerInputThanTheChainIsJudgedAfterTheChain)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "the stage's group cuts in mode " << mode);
        para.sysFunc = 3;
        para.detectNum = 4;
        para.isSequential = 0;
        for (int d = 0; d < 4; ++d) {
            para.isDetectEnabled[d] = 1;
            para.trigInDelay[d] = 5;
            para.trigInput[d] = d == 0 ? 0 : 2;
            para.detectTrigGroupUsed[d] = d == 0 ? 0 : 1;
        }
        for (int d = 4; d < 8; ++d)
            para.trigInput[d] = -1;  // as the set-up leaves the detections it does not use
        para.trigGroupCutMode[0] = mode;
        para.trigGroupCutMode[1] = 1;
        build();
        // Detection 1 OK; detection 2 NG, its re-check OK; detections 3 and 4 chained OK; the next
        // cycle all OK.
        for (bool v : {true, false, true, true, true, true, true, true, true, true})
            win->verdicts[0] << v;
        pulse(0);
        tickUntilRun(0);
        pulse(2);
        tickUntilRun(1);
        ASSERT_EQ(win->resultState, 2) << "detection 2 latched";
        win->ReCheck();
        pass();
        ASSERT_TRUE(win->detectTimers[2]->isActive()) << "detection 3 counts, chained";
        const int before = win->evaluations.size();
        recordSentWithRuns(before);
        pulse(0);  // the next cycle's first stage
        runUntil([&] { return win->evaluations.size() - before >= 3; });
        ASSERT_EQ(win->evaluations.mid(before), (QList<Eval>{{0, 2}, {0, 3}, {0, 0}}))
            << "the chain, then the stage that waited";
        pulse(2);  // the next cycle's second stage
        runUntil([&] { return win->evaluations.size() - before >= 6; });
        ASSERT_EQ(win->evaluations.mid(before).mid(3), (QList<Eval>{{0, 1}, {0, 2}, {0, 3}}));
        const std::string trace = sentTrace();
        const boardout::Outputs cut = win->triggerCuts(0);
        for (int d = 0; d < 4; ++d) {
            const int own = RiZuDovezo::multiOutput(d);
            if (!(cut & boardout::bit(own)))
                continue;
            for (const auto& w : sentWithRuns) {
                if (w.second <= 2 + d)  // before the next cycle's verdict of detection d
                    EXPECT_TRUE((w.first >> own) & 1) << "output " << own << " free before detection " << d + 1
                                                      << " of the next cycle: " << trace;
            }
        }
        for (int d = 0; d < 4; ++d)
            EXPECT_FALSE(outActive(RiZuDovezo::multiOutput(d))) << trace;
        TearDown();
        SetUp();
    }
}

// Standard function: the product latched, its release forces the mould, and the machine's next
// cycle is signalled while that mould counts: kept, its cuts on the board. The forced mould's NG
// waits for its automatic re-check, not a latch; the passes of that wait keep the next cycle. The
// re-check's OK frees neither closing nor ejection for it: each waits for that cycle's own verdict.
// The re-check's NG latches, and the next cycle's product waits behind that latch: the operator's
// re-check of the mould frees closing, the product's own verdict ejection.
TEST_F(CycleTest, AStageKeptDuringTheAppliancesOwnDetectionOutlivesItsAutomaticReCheck)
{
    struct Case {
        int delay;         // the re-check's
        bool reCheckOk;
        QList<Eval> then;  // the runs after the mould and its re-check
        int product;       // the run (since the signal) that judges the next cycle's product
        int mould;         // and the one whose OK frees closing
    };
    const Case cases[] = {{5, true, {{0, 0}, {0, 1}}, 2, 3},
                          {0, true, {{0, 0}, {0, 1}}, 2, 3},
                          {5, false, {{0, 1}, {0, 0}}, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "the re-check's delay " << c.delay << (c.reCheckOk ? ", OK" : ", NG"));
        para.trigInDelay[0] = 20;
        para.trigInDelay[1] = 10;
        para.reCheckNum[1] = 1;
        para.reCheckDelay = c.delay;
        build();
        // Product NG, its re-check OK; the forced mould NG, its automatic re-check; the next
        // cycle's product OK, its mould OK (or the operator's re-check OK, then the product OK).
        ASSERT_NO_FATAL_FAILURE(latchTheProductAndForceTheMould({false, true, false, c.reCheckOk, true, true}));
        const int before = win->evaluations.size();
        recordSentWithRuns(before);
        pulse(0);  // the machine's next cycle
        tickUntilRun(1);
        ASSERT_NE(win->resultState, 2) << "the forced mould's NG waits for its re-check";
        for (int n = 0; n < 30 && win->evaluations.size() - before < 2; ++n) {
            fire(win->reCheckTimer);
            pass();
        }
        ASSERT_EQ(win->evaluations.mid(before), (QList<Eval>{{0, 1}, {0, 1}})) << "the mould and its re-check";
        EXPECT_EQ(win->resultState == 2, !c.reCheckOk);
        runUntil([&] { return win->evaluations.size() - before >= 4; });
        EXPECT_EQ(win->evaluations.mid(before).mid(2), c.then) << "the next cycle is judged";
        const std::string trace = sentTrace();
        for (const auto& w : sentWithRuns) {
            EXPECT_TRUE(w.second > c.product || (w.first & 2)) << "ejection free before the product's verdict: " << trace;
            EXPECT_TRUE(w.second > c.mould || (w.first & 1)) << "closing free before the mould's verdict: " << trace;
        }
        EXPECT_EQ(activeOutputs() & 0b111, 0) << trace;
        TearDown();
        SetUp();
    }
}

// Multi-detection: the machine's stage on input 2 comes after the operator's door and before the
// re-check's verdict, while detection 1's latch still stands; the latch leaves it pending. The
// re-check's OK chains detection 2 on input 0: the chain runs first, and the stage after it (the
// chain on the same input took the stage's place, and detection 3 was never judged).
TEST_F(CycleTest, AStageSignalledBeforeTheReChecksVerdictIsJudgedAfterTheChainItStarts)
{
    for (bool chainOk : {true, false}) {
        SCOPED_TRACE(chainOk ? "the chained detection OK" : "the chained detection latches");
        chainOnInputZero(para, 1, 5);
        build();
        // Detection 1 NG, its re-check OK; detection 2 (and its re-check); the stage's detection 3 NG.
        QList<bool> verdicts = {false, true, chainOk};
        if (!chainOk)
            verdicts << true;
        verdicts << false;
        for (bool v : verdicts)
            win->verdicts[0] << v;
        pulse(0);
        tickUntilRun(0);
        ASSERT_EQ(win->resultState, 2) << "detection 1 latched";
        pulse(2);  // the stage, under the latch
        win->ReCheck();
        const int before = win->evaluations.size();
        const auto judged = [&] { return win->evaluations.mid(before).contains(Eval{0, 2}); };
        runUntil(judged);
        EXPECT_TRUE(judged()) << "detection 3 was judged";
        EXPECT_EQ(win->evaluations.mid(before).value(0), Eval(0, 1)) << "after the chain's detection 2";
        EXPECT_TRUE(outActive(RiZuDovezo::multiOutput(2))) << "its NG withholds its output";
        TearDown();
        SetUp();
    }
}

// Multi-detection: the machine's next stage is read while detection 1's latch stands (after a
// restart the latch is back before the board shows it; a stage of another group is no concern of
// the latch). It waits behind the latch, each of its outputs held, and is judged after the chain
// the re-check's OK starts; it was dropped, and the release freed its outputs unjudged.
TEST_F(CycleTest, AStageReadUnderALatchWaitsBehindIt)
{
    for (int mode : {1, 5}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        chainOnInputZero(para, mode, 5);
        build();
        // Detection 1 NG, its re-check OK, detection 2 chained OK; the stage's detection 1 NG.
        for (bool v : {false, true, true, false})
            win->verdicts[0] << v;
        pulse(0);
        tickUntilRun(0);
        ASSERT_EQ(win->resultState, 2) << "detection 1 latched";
        pulse(0);  // the machine's next stage, under the latch
        const int own = RiZuDovezo::multiOutput(0);
        EXPECT_TRUE(outActive(own) && outActive(RiZuDovezo::multiOutput(1))) << "the stage's outputs are held";
        win->ReCheck();
        const int before = win->evaluations.size();
        const auto judged = [&] { return win->evaluations.mid(before).contains(Eval{0, 0}); };
        runUntil(judged);
        EXPECT_TRUE(judged()) << "the stage was judged";
        EXPECT_EQ(win->evaluations.mid(before).value(0), Eval(0, 1)) << "after the chain's detection 2";
        EXPECT_TRUE(outActive(own)) << "its NG withholds its output";
        TearDown();
        SetUp();
    }
}

// Standard function: the mould forced after a product latch's release counts when the machine
// signals its next cycle; the mould's NG latches. That cycle's product waits behind the mould's
// latch, its ejection withheld from the signal on, and is judged after the release.
TEST_F(CycleTest, AProductSignalledDuringAForcedMouldWaitsBehindTheMouldsLatch)
{
    struct Case {
        const char* name;
        int separate;
    } cases[] = {{"joined signals", 0}, {"separate signals", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        para.separateSignal = c.separate;
        para.trigInput[1] = c.separate ? 2 : 0;
        para.trigInDelay[0] = 20;
        para.trigInDelay[1] = 10;
        build();
        // The product: NG, its re-check OK; the forced mould NG, its re-check OK; the next product OK.
        ASSERT_NO_FATAL_FAILURE(latchTheProductAndForceTheMould({false, true, false, true, true}));
        const int before = win->evaluations.size();
        recordSentWithRuns(before);
        const QList<QPair<int, int>>& sent = sentWithRuns;  // (word, runs done since the signal)
        pulse(0);  // the machine's next cycle
        EXPECT_TRUE(outActive(1)) << "its ejection is withheld from its signal on";
        tickUntilRun(1);
        ASSERT_EQ(win->resultState, 2) << "the forced mould latched";
        win->ReCheck();
        for (int n = 0; n < 5; ++n) {
            pass();
            tickUntilRun(0);
        }
        ASSERT_EQ(win->evaluations.mid(before), (QList<Eval>{{0, 1}, {0, 1}, {0, 0}})) << "the product is judged after the release";
        for (const auto& w : sent) {
            if (w.second <= 2)
                EXPECT_TRUE(w.first & 2) << "ejection free before the product's verdict (word " << w.first << ")";
        }
        EXPECT_FALSE(outActive(0) || outActive(1) || outActive(2));
        TearDown();
        SetUp();
    }
}

// Multi-detection: the detection a re-check's OK chains has no delay and is judged in the very
// pass that starts it; the machine's next stage reached that pass. Its edge waits for the next
// pass free to scan it, as behind a chained detection that counts a delay (it was lost at the
// pass's end, the stage never judged), and behind the chained detection's latch where that NG
// latches.
TEST_F(CycleTest, AStageInThePassOfAChainedDetectionWithoutDelayIsJudgedAfterIt)
{
    struct Case {
        const char* name;
        int signal;    // the stage's input
        int stage;     // the detection it runs
        bool chainOk;  // the chained detection's verdict
    } cases[] = {{"the next detection's input", 2, 2, true},
                 {"the chain's own input: a new cycle", 0, 0, true},
                 {"the chain's own input, the chained detection latches", 0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chainOnInputZero(para, 1, 5);
        para.trigInDelay[1] = 0;
        build();
        const int ownStage = RiZuDovezo::multiOutput(c.stage);
        // Detection 1 NG, its re-check OK; detection 2 chained; then (its re-check OK, and) the
        // stage's detections: the first NG.
        QList<bool> verdicts = {false, true, c.chainOk};
        if (!c.chainOk)
            verdicts << true;
        verdicts << false;
        for (bool v : verdicts)
            win->verdicts[0] << v;
        latchTheFirstAndReCheck({});
        const int before = win->evaluations.size();
        edge(c.signal);  // the chained detection, judged at once, and the stage's edge
        setInput(c.signal, false);
        ASSERT_EQ(win->evaluations.mid(before).value(0), Eval(0, 1)) << "the chained detection is judged first";
        const auto judged = [&] { return win->evaluations.mid(before + 1).contains(Eval{0, c.stage}); };
        runUntil(judged);
        EXPECT_TRUE(judged()) << "the stage was judged";
        EXPECT_TRUE(outActive(ownStage)) << "its NG withholds its output";
        TearDown();
        SetUp();
    }
}

TEST_F(CycleTest, TheMouldDelayAddsToTheProductDelayOnlyWhileTheProductIsInspected)
{
    struct Case {
        int productEnabled;
        int ticks;
    } cases[] = {{1, 15}, {0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.productEnabled);
        para.trigInDelay[0] = 10;
        para.trigInDelay[1] = 5;
        para.isDetectProd = c.productEnabled;
        para.isDetectEnabled[0] = c.productEnabled;
        build();
        pulse(0);
        EXPECT_EQ(tickUntilRun(1), c.ticks);
        TearDown();
        SetUp();
    }
}

TEST_F(CycleTest, ShieldCountIgnoresTheFirstEjectorEdgesUntilAnOkMould)
{
    // Semi-automatic: the mould detection waits for input 2.
    para.isSemiAuto = 1;
    para.trigInput[1] = 2;
    para.shieldPin = 3;
    build();
    for (int cycleNo = 0; cycleNo < 2; ++cycleNo) {
        SCOPED_TRACE(cycleNo);
        win->evaluations.clear();
        pulse(0);
        EXPECT_EQ(win->evaluations, (QList<Eval>{{0, 0}}));
        QList<int> mouldRuns;
        for (int e = 0; e < 5; ++e) {
            pulse(2);
            mouldRuns << win->evaluations.count(Eval{0, 1});
        }
        // Edges 1 to 3 ignored; the fourth runs the mould, whose OK resets the count.
        EXPECT_EQ(mouldRuns, (QList<int>{0, 0, 0, 1, 1}));
        EXPECT_EQ(win->shieldCount, 1);  // the fifth edge counted again
        win->shieldCount = 0;
    }
}

TEST_F(CycleTest, ShakeEraseConfirmsOnlyAnInputStillActive)
{
    para.shakeEraseTime = 3;
    build();
    edge(0);
    ASSERT_TRUE(win->confirmTimers[0]->isActive());
    EXPECT_EQ(win->confirmTimers[0]->interval(), 300);
    EXPECT_TRUE(win->evaluations.isEmpty());
    // A short pulse: gone when the confirmation comes.
    setInput(0, false);
    pass();
    fire(win->confirmTimers[0]);
    pass();
    EXPECT_TRUE(win->evaluations.isEmpty());
    EXPECT_FALSE(outActive(0));

    // A new edge restarts the confirmation; held long enough it starts the cycle.
    edge(0);
    EXPECT_TRUE(win->confirmTimers[0]->isActive());
    fire(win->confirmTimers[0]);
    EXPECT_TRUE(win->evaluations.isEmpty());
    pass();
    EXPECT_EQ(win->evaluations, (QList<Eval>{{0, 0}, {0, 1}}));
}

TEST_F(CycleTest, ADelayOfZeroEvaluatesInThePassAndALatchEndsTheScan)
{
    build();
    judge(0, {false});
    edge(0);
    // The product NG latched in the same pass; the mould on the same input was not run.
    EXPECT_EQ(win->evaluations, (QList<Eval>{{0, 0}}));
    EXPECT_EQ(win->resultState, 2);
    EXPECT_EQ(win->runState, 3);
    EXPECT_TRUE(outActive(0));
    EXPECT_TRUE(outActive(1));
    EXPECT_TRUE(outActive(2));
}

TEST_F(CycleTest, AManualTriggerWhileStoppedRunsWhenDetectionStartsAgain)
{
    build();
    win->StopDetect();
    win->manualDetect = 1;
    pass();
    pass();
    EXPECT_TRUE(win->evaluations.isEmpty());
    win->StartDetect();
    pass();
    EXPECT_EQ(win->evaluations, (QList<Eval>{{0, 1}}));
    EXPECT_EQ(win->manualDetect, gDNum);
    EXPECT_EQ(gAllNum[0].load(), 0);  // a manual run is not counted
    ASSERT_EQ(images().size(), 1);
    EXPECT_TRUE(images()[0].isOk);
}

TEST_F(CycleTest, AGroupOnTheEighthInputTerminalStartsItsDetections)
{
    para.sysFunc = 3;
    para.detectNum = 2;
    para.trigGroupInput[0] = 7;  // the eighth terminal: input bit 8
    para.detectTrigGroupUsed[0] = para.detectTrigGroupUsed[1] = 0;
    para.trigInput[0] = para.trigInput[1] = TriginNo[7] - 1;
    build();
    edge(8);
    EXPECT_EQ(win->evaluations, (QList<Eval>{{0, 0}}));
    pass();  // the second detection shares the input: it runs without a new edge
    EXPECT_EQ(win->evaluations, (QList<Eval>{{0, 0}, {0, 1}}));
}

TEST_F(CycleTest, ALostCameraCutsTheMouldSlowsThePassesAndScansNothing)
{
    para.trigInDelay[1] = 3;
    build(2);
    pulse(0);
    ASSERT_TRUE(win->detectTimers[1]->isActive());
    win->cameraWidgets[1]->cameraConnected = false;
    edge(0);
    EXPECT_TRUE(outActive(0));
    EXPECT_EQ(win->runTimer->interval(), 1000);
    EXPECT_FALSE(win->camerasOk);
    // The countdown goes on with its own timer.
    EXPECT_TRUE(win->detectTimers[1]->isActive());
    EXPECT_TRUE(win->records.isEmpty());

    win->cameraWidgets[1]->cameraConnected = true;
    pass();
    EXPECT_TRUE(win->camerasOk);
    EXPECT_EQ(win->runTimer->interval(), 100);
    EXPECT_EQ(win->records, QStringList{QStringLiteral("info|") + gaLanStr[656][1]});
}

} // namespace

namespace {

// Which detections the trigger inputs run in each system function (no delays, all OK).
TEST_F(CycleTest, TriggerInputsRunTheDetectionsOfEachSystemFunction)
{
    struct Case {
        const char* name;
        std::function<void(WizardPara&)> set;
        QList<int> edges;
        QList<int> detections;  // evaluated, in order
    } cases[] = {
        {"standard: product and mould on input 0", [](WizardPara&) {}, {0}, {0, 1}},
        {"standard, semi-automatic: the mould waits for input 2",
         [](WizardPara& p) { p.isSemiAuto = 1; p.trigInput[1] = 2; }, {0, 2}, {0, 1}},
        {"standard, semi-automatic: input 2 alone arms the mould again",
         [](WizardPara& p) { p.isSemiAuto = 1; p.trigInput[1] = 2; }, {2}, {1}},
        {"standard: input 2 without semi-automatic runs nothing", [](WizardPara&) {}, {2}, {}},
        {"two-colour, left mould on input 2",
         [](WizardPara& p) { p.sysFunc = 1; p.moldSide = 2; p.trigInput[0] = 0; p.trigInput[1] = 255; p.isDetectEnabled[2] = p.isDetectEnabled[3] = 1; },
         {0, 2}, {0, 1}},
        {"two-colour, right mould on input 3",
         [](WizardPara& p) { p.sysFunc = 1; p.moldSide = 2; p.trigInput[0] = 0; p.trigInput[1] = 255; p.isDetectEnabled[2] = p.isDetectEnabled[3] = 1; },
         {0, 3}, {0, 3}},
        {"turntable, left on input 0",
         [](WizardPara& p) { p.sysFunc = 2; p.moldSide = 2; p.trigInput[0] = p.trigInput[1] = 255; p.isDetectEnabled[2] = p.isDetectEnabled[3] = 1; },
         {0}, {0, 1}},
        {"turntable, right on input 3",
         [](WizardPara& p) { p.sysFunc = 2; p.moldSide = 2; p.trigInput[0] = p.trigInput[1] = 255; p.isDetectEnabled[2] = p.isDetectEnabled[3] = 1; },
         {3}, {2, 3}},
        {"multi-detection in sequence: inputs 0, 2, 3",
         [](WizardPara& p) {
             p.sysFunc = 3; p.detectNum = 3; p.isSequential = 1; p.isDetectEnabled[2] = 1;
             for (int d = 0; d < 3; ++d) p.detectTrigGroupUsed[d] = d;
             p.trigInput[0] = 0; p.trigInput[1] = 2; p.trigInput[2] = 3;
         },
         {0, 2, 3}, {0, 1, 2}},
        {"multi-detection in sequence: an input out of turn runs nothing",
         [](WizardPara& p) {
             p.sysFunc = 3; p.detectNum = 3; p.isSequential = 1; p.isDetectEnabled[2] = 1;
             for (int d = 0; d < 3; ++d) p.detectTrigGroupUsed[d] = d;
             p.trigInput[0] = 0; p.trigInput[1] = 2; p.trigInput[2] = 3;
         },
         {0, 3}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(para);
        build();
        for (int e : c.edges)
            pulse(e);
        QList<int> run;
        for (const Eval& e : win->evaluations)
            run << e.second;
        EXPECT_EQ(run, c.detections);
        TearDown();
        SetUp();
    }
}

} // namespace
