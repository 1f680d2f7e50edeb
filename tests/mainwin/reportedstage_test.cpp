// A verdict and the machine's next stage that the board reported while the verdict was given:
// the pass that judged had read the inputs before the reply came, so no pass has taken that stage
// yet. The board must not be told an output is free that the stage cuts, not even for the moment
// until the next pass takes it.
#include "cyclerig.h"

#include "core/globals.h"

#include <QMutexLocker>

namespace {

TEST_F(CycleTest, AVerdictFreesNothingThatAStageTheBoardReportedBeforeItCutsUntilAPassHasTakenThatStage)
{
    const auto multi = [](WizardPara& p) {
        // Detections 1 and 2 on input 0 (group 0), 3 on input 2 (group 1); each trigger cuts its
        // group's outputs.
        chainOnInputZero(p, 1, 1);
    };
    const auto separate = [](WizardPara& p) {
        p.separateSignal = 1;
        p.trigInput[1] = 2;
    };
    struct Case {
        const char* name;
        std::function<void(WizardPara&)> set;
        std::function<void()> reach;    // up to the verdict
        std::function<void()> judgeIt;  // gives it (an OK)
        int detect;                     // the detection judged
        std::function<int()> freed;     // the output its OK frees
        int signal;                     // the machine's next stage, reported while it is judged
    };
    const Case cases[] = {
        {"standard: the mould's OK in the pass of its signal, the next cycle's signal reported",
         [](WizardPara&) {}, [] {}, [this] { edge(0); }, 1, [] { return 0; }, 0},
        {"standard: the product's OK (ejection) in the pass of its signal", [](WizardPara&) {}, [] {},
         [this] { edge(0); }, 0, [] { return 1; }, 0},
        {"separate signals: the mould's OK, its input's next signal reported", separate,
         [this] { pulse(0); }, [this] { edge(2); }, 1, [] { return 0; }, 2},
        {"standard: the operator's re-check releases the mould's latch",
         [](WizardPara&) {},
         [this] {
             judge(0, {true, false});
             pulse(0);
             ASSERT_EQ(win->resultState, 2) << "the mould latched";
         },
         [this] { win->ReCheck(); }, 1, [] { return 0; }, 0},
        {"multi-detection: detection 3's OK at the end of its delay", multi,
         [this] {
             pulse(0);
             for (int d = 0; d < 2; ++d) {
                 tickUntilRun(d);
                 pass();
             }
             pulse(2);
             ASSERT_TRUE(win->detectTimers[2]->isActive()) << "detection 3 counts";
         },
         [this] { tickUntilRun(2); }, 2, [] { return RiZuDovezo::multiOutput(2); }, 2},
        {"multi-detection: detection 1's OK, the next cycle's signal on its input", multi,
         [this] {
             pulse(0);
             ASSERT_TRUE(win->detectTimers[0]->isActive()) << "detection 1 counts";
         },
         [this] { tickUntilRun(0); }, 0, [] { return RiZuDovezo::multiOutput(0); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(para);
        build();
        // The polling thread's side of the link (never started): the changes it stored.
        auto* thread = new IOThread;
        {
            QMutexLocker lock(pMutexIO);
            thread->statusHeard = true;
        }
        port->ioThread = thread;  // the link deletes it
        c.reach();
        if (HasFatalFailure())
            return;
        const int freed = c.freed();
        bool reported = false;
        const auto untaken = [&] {
            QMutexLocker lock(pMutexIO);
            return reported && (thread->inputToggles & (1 << c.signal)) != 0;
        };
        // A pulse that came and went while the detection was being judged.
        win->onEvaluate = [&](int, int d) {
            if (d != c.detect || reported)
                return;
            QMutexLocker lock(pMutexIO);
            thread->inputToggles |= 1 << c.signal;
            reported = true;
        };
        QList<int> sentMeanwhile;
        QObject::connect(port.get(), &ControlPort::sigIOChange, [&] {
            if (untaken())
                sentMeanwhile << gDataOut;
        });
        c.judgeIt();
        ASSERT_TRUE(reported) << "the detection was judged";
        ASSERT_TRUE(untaken()) << "no pass has taken the stage yet";
        const int standing = gDataOut;
        EXPECT_TRUE((standing >> freed) & 1) << "the word out frees output " << freed << ": 0x" << std::hex << standing;
        for (int w : sentMeanwhile)
            EXPECT_TRUE((w >> freed) & 1) << "a word freed output " << freed << ": 0x" << std::hex << w;
        pass();
        EXPECT_FALSE(untaken()) << "the pass took the stage";
        win->onEvaluate = nullptr;
        TearDown();
        SetUp();
    }
}

}  // namespace
