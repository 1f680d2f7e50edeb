// A start that finds withheld outputs kept on the disk: the simulated I/O board is not spoken to
// before it has said what it holds; its first word then holds what the start brought back. And
// every start holds the cycle's cuts until it has read the board's inputs: a cycle may have been
// under way when the program ended.
#include "cyclerig.h"

#include "core/globals.h"
#include "core/latestwriter.h"
#include "core/runmark.h"
#include "core/screenrows.h"
#include "platform/sys/clock.h"
#include "support/boardsim.h"
#include "support/testsupport.h"

#include <QFile>
#include <functional>
#include <QMutexLocker>

namespace {

QStringList gCritical;
void keepCritical(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtCriticalMsg)
        gCritical << text;
}

class KeptStartOnTheBoard : public CycleTest {
protected:
    void TearDown() override
    {
        CycleTest::TearDown();  // the link (and its thread) before the board
        board.reset();
    }

    // The link's thread starts (the test runs the passes itself) and hears the board's first reply.
    bool startLinkAndHearBoard()
    {
        port->InitIOThread();
        QObject::disconnect(port->ioThread, nullptr, win.get(), nullptr);
        port->updateThreadProtectTiming();
        return mmtest::waitUntil([&] {
            QMutexLocker lock(pMutexIO);
            return port->ioThread->statusHeard;
        }, 5000);
    }

    // External triggering, two cameras, nothing kept: the window's start on the simulated board,
    // its hold standing, the board heard.
    static void externalTwoCameras(WizardPara& p)
    {
        p.externalTrig = 1;
        p.trigInDelay[0] = p.trigInDelay[1] = 3;
    }
    bool startExternalOnTheBoard()
    {
        externalTwoCameras(para);
        board = std::make_unique<mmtest::BoardSim>(QStringList{mmtest::sysRoot() + QStringLiteral("/dev/ttyS0")});
        if (!board->start(0))
            return false;
        QFile::remove(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
        build(2);
        win->holdUntilInputsRead();
        return startLinkAndHearBoard();
    }

    std::unique_ptr<mmtest::BoardSim> board;
};

} // namespace

TEST_F(KeptStartOnTheBoard, TheBoardsFirstWordHoldsWhatTheStartBroughtBack)
{
    struct Case {
        const char* name;
        QByteArray file;
        int held;
    };
    const Case cases[] = {
        {"an NG waiting for its re-check", R"({"recheck":{"detect":1,"cameras":[0],"left":1}})", 0b001},
        {"a latch", R"({"detect":1,"cameras":[0]})", 0b101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        para.reCheckDelay = 50;  // the re-check waits 5 s: the words are the start's
        board = std::make_unique<mmtest::BoardSim>(QStringList{mmtest::sysRoot() + QStringLiteral("/dev/ttyS0")});
        ASSERT_TRUE(board->start(0));  // holding every output at rest: released
        QFile::remove(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
        mmtest::writeFile(QString::fromLatin1(RiZuDovezo::kKeptLatchFile), c.file);
        build();
        win->holdUntilInputsRead();
        win->restoreKeptLatch();  // the polling thread has not started
        ASSERT_EQ(activeOutputs() & c.held, c.held);
        port->InitIOThread();
        port->updateThreadProtectTiming();
        // The first word the board hears (a pass may end the re-check wait after it).
        QList<mmtest::BoardSim::Entry> sent;
        const auto firstWord = [&] {
            sent.clear();
            for (const mmtest::BoardSim::Entry& e : board->log()) {
                if (e.dir == QLatin1String("host>") && e.bytes.size() == 6) {
                    sent << e;
                    if (uchar(e.bytes[1]) == 1)
                        return true;
                }
            }
            return false;
        };
        ASSERT_TRUE(mmtest::waitUntil(firstWord, 5000)) << "no word sent";
        EXPECT_EQ(int(uchar(sent[0].bytes[1])), 2) << "the first frame asks what the board holds";
        const int word = uchar(sent.last().bytes[2]) | (uchar(sent.last().bytes[3]) << 8);
        EXPECT_EQ(word & c.held, c.held) << "the first word: 0x" << std::hex << word;
        TearDown();
        SetUp();
    }
}

// A cycle may have been under way when the program ended, its trigger read and its cut on the
// board. Until a pass has read the board's inputs the start withholds what a cycle's start
// withholds; that pass takes a stage still on as the trigger it is, whose cycle holds the cut on,
// or finds none and the hold ends. The start-up's passes before the link runs read nothing.
TEST_F(KeptStartOnTheBoard, AStartHoldsTheCyclesCutsUntilAPassHasReadTheBoardsInputs)
{
    struct Case {
        const char* name;
        int inputs;    // the board's input word
        int inverted;  // input 0 active at level 0
        bool stage;    // the mould stage is on
    };
    const Case cases[] = {
        {"the stage still on", 0x001, 0, true},
        {"no stage on", 0x000, 0, false},
        {"the stage still on, input 0 active at level 0", 0x000, 1, true},
        {"no stage on, input 0 at rest at level 1", 0x001, 1, false},
    };
    constexpr int kCuts = 0b011;  // mould closing and the product's ejection
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        para.trigInDelay[0] = para.trigInDelay[1] = 3;
        para.inInitState[0] = c.inverted;
        board = std::make_unique<mmtest::BoardSim>(QStringList{mmtest::sysRoot() + QStringLiteral("/dev/ttyS0")});
        ASSERT_TRUE(board->start(0));
        ASSERT_TRUE(board->ok(QStringLiteral("inputs %1").arg(c.inputs)));
        QFile::remove(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
        build();
        win->holdUntilInputsRead();
        ASSERT_EQ(activeOutputs() & kCuts, kCuts) << "the start's hold";
        pass();  // the link has not started: nothing read, nothing started
        EXPECT_EQ(activeOutputs() & kCuts, kCuts) << "a pass that read no input ended the hold";
        EXPECT_FALSE(win->detectTimers[0]->isActive() || win->detectTimers[1]->isActive());

        ASSERT_TRUE(startLinkAndHearBoard());
        pass();
        if (c.stage) {
            EXPECT_TRUE(win->detectTimers[0]->isActive() && win->detectTimers[1]->isActive())
                << "the stage still on started no cycle";
            EXPECT_EQ(activeOutputs() & kCuts, kCuts) << "the cycle's cuts hold to its verdict";
        } else {
            EXPECT_FALSE(win->detectTimers[0]->isActive() || win->detectTimers[1]->isActive());
            EXPECT_EQ(activeOutputs() & kCuts, 0) << "no stage on: the hold ends with the pass";
        }
        const int wanted = port->outWord & 0x3FF;
        EXPECT_TRUE(mmtest::waitUntil([&] { return board->state().outputs == wanted; }, 5000));
        // Every word the board was sent holds the cuts but the last one of a start with no stage
        // (a board at rest that has read no stage may hear none).
        QList<int> sent;
        for (const mmtest::BoardSim::Entry& e : board->log()) {
            if (e.dir == QLatin1String("host>") && e.bytes.size() == 6 && uchar(e.bytes[1]) == 1)
                sent << (uchar(e.bytes[2]) | (uchar(e.bytes[3]) << 8));
        }
        ASSERT_TRUE(!sent.isEmpty() || !c.stage);
        for (int k = 0; k < sent.size() - (c.stage ? 0 : 1); ++k)
            EXPECT_EQ(sent[k] & kCuts, kCuts) << "word " << k << " released: 0x" << std::hex << sent[k];
        TearDown();
        SetUp();
    }
}

// Under external triggering the cameras are the trigger: a set the machine triggered before the
// start's hold ends may still be on its way. The hold lasts while a set is open, and until the
// cameras have had the time a set waits for a late camera since the inputs were read; a set that
// completes then starts its cycle, whose cuts hold to its verdict.
TEST_F(KeptStartOnTheBoard, UnderExternalTriggeringTheStartsHoldWaitsForASetOnItsWay)
{
    struct Case {
        const char* name;
        int setOpensAfterMs;  // after the pass that read the inputs (-1: no set comes)
    };
    const Case cases[] = {
        {"no set comes", -1},
        {"camera 1's frame at once, camera 2's late", 0},
        {"camera 1's frame just before the hold would end", RiZuDovezo::kFrameWaitMs - 100},
    };
    constexpr int kCuts = 0b011;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startExternalOnTheBoard());
        pass();  // the inputs are read: no stage on
        EXPECT_EQ(activeOutputs() & kCuts, kCuts) << "the hold ended before a set on its way could come";
        if (c.setOpensAfterMs >= 0) {
            Clock::advanceMs(c.setOpensAfterMs);
            win->cTrigImage.bits = 1;
            win->cTrigImage.openedAt = Clock::monotonicMs();
            Clock::advanceMs(RiZuDovezo::kFrameWaitMs - 50 - c.setOpensAfterMs / 2);
            pass();
            EXPECT_TRUE(win->startHold) << "the hold ended with a set open";
            EXPECT_EQ(activeOutputs() & kCuts, kCuts);
            // Camera 2 never delivers: the set is taken as it stands and starts its cycle.
            Clock::advanceMs(RiZuDovezo::kFrameWaitMs);
            pass();
            EXPECT_TRUE(win->detectTimers[0]->isActive() && win->detectTimers[1]->isActive()) << "the set's cycle";
            EXPECT_FALSE(win->startHold);
            EXPECT_EQ(activeOutputs() & kCuts, kCuts) << "the set's cuts hold to its verdict";
        } else {
            Clock::advanceMs(RiZuDovezo::kFrameWaitMs - 50);
            pass();
            EXPECT_EQ(activeOutputs() & kCuts, kCuts) << "the hold ended before the cameras had their time";
            Clock::advanceMs(100);
            pass();
            EXPECT_FALSE(win->startHold);
            EXPECT_EQ(activeOutputs() & kCuts, 0) << "nothing came: the hold ends";
        }
        Clock::reset();
        TearDown();
        SetUp();
    }
}

// Under external triggering a set the cameras took just before the inputs were read starts its
// cycle while the start's hold still waits for the cameras: before the start has decided. That
// cycle is kept beside what the run before kept (nothing here), so that the program's own stop
// then, with the board powered off after it, still finds it at the next start: latched, closing
// and ejection held. (It was kept only once the start had decided: the next start held nothing.)
TEST_F(KeptStartOnTheBoard, ACycleStartedBeforeTheStartHasDecidedIsKept)
{
    ASSERT_TRUE(startExternalOnTheBoard());
    // Camera 1's frame came a camera's wait ago, camera 2's never: the set is taken as it stands.
    win->cTrigImage.bits = 1;
    win->cTrigImage.openedAt = Clock::monotonicMs();
    Clock::advanceMs(RiZuDovezo::kFrameWaitMs + 10);
    pass();
    ASSERT_TRUE(win->detectTimers[0]->isActive()) << "the set's cycle";
    ASSERT_TRUE(win->startUndecided) << "the start waits for the cameras still";
    settle();
    QFile file(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(R"({"cycle":{"detects":[0,1],"outputs":[0,1]}})"));
    file.close();
    // The program's own stop, the board powered off after it.
    Clock::reset();
    TearDown();
    // The program's own stop: every kept write landed, the mark removed. (runmark::end also
    // asks that no earlier write of this process failed, and a test before may have made one fail.)
    ASSERT_TRUE(LatestWriter::instance().waitWritten());
    QFile::remove(QString::fromLatin1(runmark::kFile));
    ASSERT_FALSE(QFile::exists(QString::fromLatin1(runmark::kFile)));
    SetUp();
    externalTwoCameras(para);
    build(2);
    IOThread reply;
    restartOnTheBoard(reply, 0);
    EXPECT_EQ(win->resultState, 2) << "latched";
    EXPECT_EQ(activeOutputs() & 0b111, 0b111) << "0x" << std::hex << activeOutputs();
    settle();
}

// The program ended during a cycle: a start whose board still held mould closing withheld, or that
// finds a cycle kept as under way, latches what nothing kept explains; the log says what the board
// held, or that it said nothing before the start spoke (what it held is doubt, shown as such). A
// board at rest after the program's own stop holds nothing; after a kill (the run's mark left, or
// a mark that does not read) the kept files may lag what the board heard: doubt, shown as such.
TEST_F(KeptStartOnTheBoard, ClosingNothingKeptExplainsLatchesAndTheLogSaysWhatTheBoardHeld)
{
    enum Mark { OwnStop, Killed, Unreadable };
    struct Case {
        const char* name;
        Mark mark;        // how the run before ended, as its mark tells
        int held;         // the board's first status reply (-1: it said nothing first)
        QByteArray file;  // what the disk kept
        bool latched;
        const char* said;
        int doubtRow;     // what the views show of the latch (0: the board's word)
    };
    const Case cases[] = {
        {"closing held, nothing kept", Killed, 0x003, {}, true, "(the board held 0x003, a cycle was not kept)", 0},
        {"a cycle kept, the board silent", Killed, -1, R"({"cycle":{"detects":[1],"outputs":[0]}})", true,
         "(the board said nothing before the start spoke, a cycle was kept)", screenrows::kRowBoardUnheardShown},
        {"every level low, nothing kept, after the program's own stop", OwnStop, 0x000, {}, false, "", 0},
        {"every level low, nothing kept, after a kill", Killed, 0x000, {}, true,
         "(the board held 0x000, a cycle was not kept)", screenrows::kRowUncleanEndShown},
        {"every level low, nothing kept, the run's mark unreadable", Unreadable, 0x000, {}, true,
         "(the board held 0x000, a cycle was not kept)", screenrows::kRowKeptUnreadableShown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
        if (!c.file.isEmpty())
            mmtest::writeFile(QString::fromLatin1(RiZuDovezo::kKeptLatchFile), c.file);
        QFile::remove(QString::fromLatin1(runmark::kFile));
        if (c.mark != OwnStop)
            mmtest::writeFile(QString::fromLatin1(runmark::kFile), c.mark == Killed ? runmark::bytes() : QByteArray("{}"));
        build();
        EXPECT_FALSE(win->restoreKeptLatch());
        EXPECT_EQ(mmtest::readFile(QString::fromLatin1(runmark::kFile)), runmark::bytes()) << "this run's own mark";
        IOThread reply;  // not started: what its first status reply stored
        {
            QMutexLocker lock(pMutexIO);
            reply.heldAtStart = c.held;
        }
        port->ioThread = c.held >= 0 ? &reply : nullptr;
        gCritical.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepCritical);
        win->latchWhatTheBoardHeld();
        qInstallMessageHandler(previous);
        port->ioThread = nullptr;
        EXPECT_EQ(win->latchFromBoard, c.latched && c.doubtRow == 0) << "what the board held";
        EXPECT_EQ(win->latchDoubtRow, c.doubtRow) << "what the start could not know is doubt";
        EXPECT_EQ(win->resultState == 2, c.latched);
        EXPECT_EQ(outActive(0), c.latched) << "mould closing";
        const QStringList said = gCritical.filter(QStringLiteral("were withheld when the program ended"));
        if (c.latched) {
            ASSERT_EQ(said.size(), 1) << gCritical.join('\n').toStdString();
            EXPECT_TRUE(said[0].contains(QLatin1String(c.said))) << said[0].toStdString();
        } else {
            EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
        }
        TearDown();
        SetUp();
    }
}

// Until it has heard the board, the start holds every output some detection of the function
// withholds to its verdict: a cycle of any of them may have been under way. Where outputs are
// pulses it holds the NG signal alone (output 1 active is an OK's signal).
TEST_F(KeptStartOnTheBoard, TheStartsHoldIsEveryOutputADetectionWithholdsInEveryFunction)
{
    struct Case {
        const char* name;
        std::function<void(WizardPara&)> set;
        int held;
    };
    const auto multi = [](int detections, int mode) {
        return [=](WizardPara& p) {
            p.sysFunc = 3;
            p.detectNum = detections;
            for (int d = 0; d < detections; ++d) {
                p.detectTrigGroupUsed[d] = 0;
                p.isDetectEnabled[d] = 1;
            }
            p.trigGroupCutMode[0] = mode;
        };
    };
    const Case cases[] = {
        {"standard, the product and the mould", [](WizardPara&) {}, 0b011},
        {"standard, the mould alone", [](WizardPara& p) { p.isDetectEnabled[0] = 0; }, 0b001},
        {"standard, the product's ejector not driven", [](WizardPara& p) { p.noEjectorCtrlProd = 1; }, 0b001},
        {"multi-detection, two, cut at the trigger", multi(2, 0), 0b011},
        {"multi-detection, two, never cut at the trigger", multi(2, 2), 0b011},
        {"multi-detection, three, cut on an NG", multi(3, 5), 0b1011},
        {"OK and NG pulses", [](WizardPara& p) { p.okNgPulse = 1; }, 0b001},
        {"two-colour", [](WizardPara& p) { p.sysFunc = 1; }, 0b011},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(para);
        build();
        win->holdUntilInputsRead();
        EXPECT_EQ(port->withheld(boardout::Reason::InputsUnread), c.held);
        EXPECT_EQ(activeOutputs() & c.held, c.held);
        TearDown();
        SetUp();
    }
}
