// The GUI side of the I/O board link: wanted outputs, their publication, input latching and
// edges, and the safety-door rule.
#include "linkfixture.h"

#include "core/controlport.h"
#include "core/keptpolarity.h"
#include "params/setupstandin.h"
#include "platform/sys/clock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include <QSignalSpy>
#include <QThread>
#include <vector>

using mmtest::BoardSim;

namespace {

void setMask(int (&arr)[9], int mask)
{
    for (int i = 0; i < 9; ++i)
        arr[i] = (mask >> i) & 1;
}

} // namespace

TEST_F(LinkTest, IOSetOutFollowsPolarityAlarmSoundAndTheFourthOutput)
{
    struct Op {
        int i, on;
    };
    struct Case {
        const char* name;
        int noAlarmSound;
        int outInitState;  // bit i: output i inverted
        int out4Use;
        std::vector<Op> ops;
        int word;          // outWord afterwards
    };
    const Case cases[] = {
        {"all inactive after construction", 0, 0, 0, {}, 0x000},
        {"inverted output 0 rests at 1", 0, 0x001, 0, {}, 0x001},
        {"all inverted", 0, 0x1FF, 0, {}, 0x1FF},
        {"on", 0, 0, 0, {{0, 1}, {8, 1}}, 0x101},
        {"on then off", 0, 0, 0, {{0, 1}, {0, 0}}, 0x000},
        {"inverted output goes to 0 when on", 0, 0x001, 0, {{0, 1}}, 0x000},
        {"alarm output never switched on", 1, 0, 0, {{2, 1}}, 0x000},
        {"alarm output switched off still applies", 1, 0x004, 0, {{2, 0}}, 0x004},
        {"inverted alarm output keeps its rest level", 1, 0x004, 0, {{2, 1}}, 0x004},
        {"alarm off: the mirror on output 3 stays too", 1, 0, 3, {{2, 1}}, 0x000},
        {"alarm sound on: output 3 mirrors output 2", 0, 0, 3, {{2, 1}}, 0x00C},
        {"output 3 mirrors output 0", 0, 0, 1, {{0, 1}}, 0x009},
        {"output 3 mirrors output 1", 0, 0, 2, {{1, 1}, {0, 1}}, 0x00B},
        {"mirror follows off", 0, 0, 1, {{0, 1}, {0, 0}}, 0x000},
        {"mirror takes the inverted level", 0, 0x001, 1, {{0, 0}}, 0x009},
        {"output 3 follows the inverted output 0 from construction on", 0, 0x001, 1, {}, 0x009},
        {"mirror of an inverted output switched on", 0, 0x001, 1, {{0, 0}, {0, 1}}, 0x000},
        {"outputs beyond 0..8 are ignored", 0, 0, 0, {{9, 1}, {-1, 1}, {31, 1}}, 0x000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        para.noAlarmSound = c.noAlarmSound;
        setMask(para.outInitState, c.outInitState);
        para.out4Use = c.out4Use;
        ControlPort cp;
        for (const Op& op : c.ops)
            cp.IOSetOut(op.i, op.on);
        EXPECT_EQ(cp.outWord, c.word);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(cp.IOState(1, i), (c.word >> i) & 1) << "output " << i;
    }
}

TEST_F(LinkTest, IOFlashOutPublishesTheWordAndSignalsOnlyAChange)
{
    para.outInitState[5] = 1;
    ControlPort cp;
    EXPECT_EQ(gDataOut, 0x020);  // published at construction
    QSignalSpy spy(&cp, &ControlPort::sigIOChange);

    cp.IOSetOut(0, 1);
    EXPECT_EQ(gDataOut, 0x020) << "nothing reaches the thread before IOFlashOut";
    cp.IOFlashOut();
    EXPECT_EQ(gDataOut, 0x021);
    EXPECT_EQ(spy.count(), 1);
    cp.IOFlashOut();
    EXPECT_EQ(spy.count(), 1);
    cp.IOSetOut(0, 1);
    cp.IOFlashOut();
    EXPECT_EQ(spy.count(), 1);
    cp.IOResetAllOut();
    cp.IOFlashOut();
    EXPECT_EQ(gDataOut, 0x020);
    EXPECT_EQ(spy.count(), 2);
}

// While releases are held, the thread is sent what becomes active at once and what goes inactive
// only when the last hold ends; outputs outside the held ones, and the polarity, as ever.
TEST_F(LinkTest, AHeldReleaseReachesTheThreadOnlyWithTheWordOfTheWholeStep)
{
    para.outInitState[1] = 1;  // output 1 active at level 0
    ControlPort cp;
    QSignalSpy spy(&cp, &ControlPort::sigIOChange);
    cp.IOSetOut(0, 1);
    cp.IOSetOut(1, 1);
    cp.IOSetOut(5, 1);
    cp.IOFlashOut();
    ASSERT_EQ(gDataOut, 0x021);  // outputs 0, 1 (inverted) and 5 active
    QList<int> sent;
    QObject::connect(&cp, &ControlPort::sigIOChange, [&] { sent << gDataOut; });
    {
        const ControlPort::ReleasesHeld outer(&cp, boardout::bit(0) | boardout::bit(1));
        cp.IOSetOut(1, 0);  // a verdict frees ejection
        cp.IOSetOut(5, 0);  // and an output nobody withholds with
        cp.IOFlashOut();
        EXPECT_EQ(gDataOut, 0x001) << "ejection stays active, output 5 goes";
        EXPECT_EQ(cp.outWord, 0x003) << "the wanted word has it free";
        {
            const ControlPort::ReleasesHeld inner(&cp, 0);
            cp.IOSetOut(0, 0);
            cp.IOSetOut(2, 1);  // an alarm: at once
            cp.IOFlashOut();
            EXPECT_EQ(gDataOut, 0x005);
        }
        EXPECT_EQ(gDataOut, 0x005) << "the outer hold still holds";
        cp.IOSetOut(1, 1);  // the stage taken after the verdict withholds ejection again
        cp.IOFlashOut();
    }
    EXPECT_EQ(gDataOut, 0x004) << "closing freed at the end, ejection never";
    EXPECT_EQ(sent, (QList<int>{0x001, 0x005, 0x004}));
    for (int w : sent)
        EXPECT_EQ(w & 0x002, 0) << "ejection free in a word sent";
    {
        const ControlPort::ReleasesHeld quiet(&cp, boardout::bit(2));
    }
    EXPECT_EQ(sent.size(), 3) << "a step that published nothing sends nothing at its end";
    EXPECT_GE(spy.count(), 3);
}

TEST_F(LinkTest, IOStateReportsInputsByPolarityOnceLatched)
{
    para.inInitState[0] = 1;
    para.inInitState[7] = 1;
    ControlPort cp;
    {
        QMutexLocker lock(pMutexIO);
        gDataIn = 0x082;  // bits 1 and 7
    }
    EXPECT_EQ(cp.IOState(0, 1), 0) << "not latched yet";
    cp.IOInTrigger(0);
    const int expected[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(cp.IOState(0, i), expected[i]) << "input " << i;
}

// Input edges, by polarity and with input 3 folded into another input, and the safety door,
// driven from the simulated board.
TEST_F(LinkTest, InputEdgesAndTheSafetyDoorFollowTheBoard)
{
    struct Step {
        int inputs;     // the board's input word
        int edges;      // bit i: IOInTrigger(i) reported an edge
        int outWord;    // the wanted outputs afterwards
        bool door;      // gisSafeDoorOpen afterwards
        int active;     // bit i: IOState(0, i)
    };
    struct Case {
        const char* name;
        int inInitState, in4Use, sysFunc;
        std::vector<int> on;      // outputs switched on (and published) first
        std::vector<Step> steps;
        int boardOutputs;         // what the board holds at the end
    };
    const Case cases[] = {
        {"rising edges under normal polarity", 0, 0, 0, {},
         {{0x000, 0x000, 0, false, 0x000},
          {0x001, 0x001, 0, false, 0x001},
          {0x001, 0x000, 0, false, 0x001},
          {0x0F5, 0x0F4, 0, false, 0x0F5},
          {0x000, 0x000, 0, false, 0x000}},
         0},
        {"inverted input 0 becomes active when its bit drops", 0x001, 0, 0, {},
         {{0x001, 0x000, 0, false, 0x000},
          {0x000, 0x001, 0, false, 0x001},
          {0x000, 0x000, 0, false, 0x001},
          {0x001, 0x000, 0, false, 0x000}},
         0},
        {"input 3 drives input 0", 0, 1, 0, {}, {{0x008, 0x009, 0, false, 0x009}}, 0},
        {"input 3 drives input 1", 0, 2, 0, {}, {{0x008, 0x00A, 0, false, 0x00A}}, 0},
        {"input 3 drives input 2", 0, 3, 0, {}, {{0x008, 0x00C, 0, false, 0x00C}}, 0},
        {"input 3 alone when unused", 0, 0, 0, {}, {{0x008, 0x008, 0, false, 0x008}}, 0},
        {"door opened: alarm output off at once", 0, 0, 0, {0, 2},
         {{0x002, 0x002, 0x005, false, 0x002}, {0x000, 0x000, 0x001, true, 0x000}},
         0x001},
        {"door opened in the multi-detection function", 0, 0, 3, {2},
         {{0x002, 0x002, 0x004, false, 0x002}, {0x000, 0x000, 0x000, true, 0x000}},
         0x000},
        {"door opened with the alarm output off", 0, 0, 0, {0},
         {{0x002, 0x002, 0x001, false, 0x002}, {0x000, 0x000, 0x001, true, 0x000}},
         0x001},
        {"two-colour function leaves the door alone", 0, 0, 1, {2},
         {{0x002, 0x002, 0x004, false, 0x002}, {0x000, 0x000, 0x004, false, 0x000}},
         0x004},
        {"turntable function leaves the door alone", 0, 0, 2, {2},
         {{0x002, 0x002, 0x004, false, 0x002}, {0x000, 0x000, 0x004, false, 0x000}},
         0x004},
        {"inverted door opens when its bit rises", 0x002, 0, 0, {2},
         {{0x000, 0x000, 0x004, false, 0x002},
          {0x002, 0x000, 0x000, true, 0x000},
          {0x000, 0x002, 0x000, true, 0x002}},
         0x000},
        {"door through input 3 (safety use)", 0, 2, 0, {2},
         {{0x008, 0x00A, 0x004, false, 0x00A}, {0x000, 0x000, 0x000, true, 0x000}},
         0x000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        setMask(para.inInitState, c.inInitState);
        para.in4Use = c.in4Use;
        para.sysFunc = c.sysFunc;
        startBoard();
        startLink();
        for (int i : c.on)
            port->IOSetOut(i, 1);
        port->IOFlashOut();
        int k = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(k++);
            ASSERT_TRUE(board->ok(QStringLiteral("inputs %1").arg(s.inputs)));
            ASSERT_TRUE(waitForInputs(s.inputs));
            int edges = 0;
            for (int i = 0; i < 9; ++i)
                edges |= port->IOInTrigger(i) << i;
            int active = 0;
            for (int i = 0; i < 9; ++i)
                active |= port->IOState(0, i) << i;
            EXPECT_EQ(edges, s.edges);
            EXPECT_EQ(port->outWord, s.outWord);
            EXPECT_EQ(gisSafeDoorOpen, s.door);
            EXPECT_EQ(active, s.active);
        }
        // The door rule publishes at once: the board follows without the cycle's help.
        EXPECT_TRUE(mmtest::waitUntil([&] { return board->state().outputs == c.boardOutputs; }));
        TearDown();
    }
}

// The cycle step runs on the input-change signal and reads the word through IOInTrigger:
// the word must already be stored when the signal goes out.
TEST_F(LinkTest, AnInputChangeIsStoredBeforeItIsSignalled)
{
    startBoard();
    startLink();
    std::vector<int> seen;
    QMutex seenMutex;
    QObject::connect(port->ioThread, &IOThread::sigIOChange, port->ioThread,
                     [&] {
                         const int w = dataIn();
                         QMutexLocker lock(&seenMutex);
                         seen.push_back(w);
                     },
                     Qt::DirectConnection);
    for (int w : {0x010, 0x000, 0x3FF, 0x001}) {
        ASSERT_TRUE(board->ok(QStringLiteral("inputs %1").arg(w)));
        ASSERT_TRUE(waitForInputs(w));
    }
    // The signal follows the store: give the last one time to arrive.
    mmtest::waitUntil([&] { QMutexLocker l(&seenMutex); return seen.size() >= 4; }, 10000);
    QMutexLocker lock(&seenMutex);
    EXPECT_EQ(seen, (std::vector<int>{0x010, 0x000, 0x3FF, 0x001}));
}

TEST_F(LinkTest, AShortPulseReachesTheCycleAsOneEdge)
{
    startBoard();
    startLink();
    QObject receiver;
    int edges = 0, calls = 0;
    QObject::connect(port->ioThread, &IOThread::sigIOChange, &receiver, [&] {
        ++calls;
        edges += port->IOInTrigger(4);
    });
    ASSERT_TRUE(waitForPolls(2));
    ASSERT_TRUE(board->ok("pulse 4 100"));
    ASSERT_TRUE(mmtest::waitUntil([&] { return calls >= 2; }));
    EXPECT_EQ(edges, 1);
    EXPECT_EQ(dataIn(), 0);
}

// The cycle reads an input's edge at its passes; between two passes the board may report any
// number of changes (a pass kept off its core for a second while the machine signals). The
// cycle last read `read`; the board then reported `between`, the last of which stands: an edge
// is due when the input went active in between, whatever level the cycle read before and reads
// now, and it is taken once.
TEST_F(LinkTest, EveryActiveGoingChangeBetweenTwoPassesIsOneEdge)
{
    struct Case {
        const char* name;
        int inInitState, in4Use, input;
        int read;                  // the word the cycle read at its last pass
        std::vector<int> between;  // the words the board reported before the next pass
        int edge;                  // what the next pass reads for `input`
    };
    const Case cases[] = {
        {"still at rest", 0, 0, 0, 0x000, {0x000}, 0},
        {"went active", 0, 0, 0, 0x000, {0x001}, 1},
        {"came and went", 0, 0, 0, 0x000, {0x001, 0x000}, 1},
        {"fell", 0, 0, 0, 0x001, {0x000}, 0},
        {"fell and came again", 0, 0, 0, 0x001, {0x000, 0x001}, 1},
        {"fell, came again and went", 0, 0, 0, 0x001, {0x000, 0x001, 0x000}, 1},
        {"two pulses", 0, 0, 0, 0x000, {0x001, 0x000, 0x001, 0x000}, 1},
        {"another input's pulse", 0, 0, 0, 0x001, {0x000, 0x004, 0x000}, 0},
        {"inverted: released", 0x001, 0, 0, 0x000, {0x001}, 0},
        {"inverted: released, pressed and released", 0x001, 0, 0, 0x000, {0x001, 0x000, 0x001}, 1},
        {"input 3 drives input 0: it fell, came again and went", 0, 1, 0, 0x008, {0x000, 0x008, 0x000}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        setMask(para.inInitState, c.inInitState);
        para.in4Use = c.in4Use;
        startBoard();
        startLink();
        ASSERT_TRUE(board->ok(QStringLiteral("inputs %1").arg(c.read)));
        ASSERT_TRUE(waitForInputs(c.read));
        // A pass reads every input, as the cycle's does.
        const auto pass = [&] {
            int edges = 0;
            for (int i = 0; i < 9; ++i)
                edges |= port->IOInTrigger(i) << i;
            return (edges >> c.input) & 1;
        };
        pass();
        // The stage on `input` cuts outputs 4 and 5; output 4 is withheld, output 5 free.
        port->setStageCuts([&](int y) { return y == c.input ? boardout::Outputs(boardout::bit(4) | boardout::bit(5)) : 0; });
        port->IOSetOut(4, 1);
        port->IOFlashOut();
        for (int w : c.between) {
            ASSERT_TRUE(board->ok(QStringLiteral("inputs %1").arg(w)));
            ASSERT_TRUE(waitForInputs(w));
        }
        // A verdict frees output 4 before the pass: the word keeps it withheld exactly while the
        // stage the board reported is not yet taken, and withholds nothing that was free.
        port->IOSetOut(4, 0);
        port->IOFlashOut();
        EXPECT_EQ((port->untakenEdges() >> c.input) & 1, c.edge);
        EXPECT_EQ((gDataOut >> 4) & 1, c.edge) << "output 4 in the word before the pass";
        EXPECT_EQ((gDataOut >> 5) & 1, 0) << "output 5 was free";
        EXPECT_EQ(pass(), c.edge);
        EXPECT_EQ(pass(), 0) << "an edge is taken once";
        EXPECT_EQ(port->untakenEdges(), 0);
        port->IOFlashOut();
        EXPECT_EQ(gDataOut & 0x030, 0) << "the pass took the stage: the verdict's release goes out (the cut is the cycle's)";
        TearDown();
    }
}

// A pulse ends once the board's replies have shown its outputs, as the published word gives them,
// for the pulse's length: the wait left, what a board that has not shown them yet is given (the
// next reply), and nothing to wait for without a board that answered.
TEST_F(LinkTest, APulseEndsOnceTheBoardShowedItsOutputsForItsLength)
{
    constexpr int kNever = -1;
    struct Case {
        const char* name;
        int published;      // outputs switched on in the published word
        int held;           // what the board's last reply showed; -1: no reply yet
        int ago[2];         // ms since the replies show output 0 and 1 at that level
        int low, high;      // the wait pulseEndWait(outputs 0 and 1, 100 ms) gives
    };
    const Case cases[] = {
        {"no reply yet: the caller's clock decides", 0x002, -1, {kNever, kNever}, 0, 0},
        {"the pulse's word not shown yet", 0x002, 0x000, {500, 500}, ControlPort::kPulsePollMs, ControlPort::kPulsePollMs},
        {"shown for 30 ms", 0x002, 0x002, {500, 30}, 67, 71},
        {"shown for its length", 0x002, 0x002, {500, 100}, 0, 0},
        {"shown longer", 0x002, 0x002, {500, 400}, 0, 0},
        {"an output outside the pulse differs", 0x012, 0x002, {500, 150}, 0, 0},
        {"one of its outputs shown, the other not", 0x003, 0x002, {500, 500}, ControlPort::kPulsePollMs,
         ControlPort::kPulsePollMs},
        {"both shown, the later for 40 ms", 0x003, 0x003, {40, 500}, 57, 61},
        {"its end shown: the output back at rest for 20 ms", 0x000, 0x000, {500, 20}, 77, 81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlPort cp;
        IOThread link;
        cp.ioThread = &link;
        for (int n = 0; n < 9; ++n)
            cp.IOSetOut(n, (c.published >> n) & 1);
        cp.IOFlashOut();
        const qint64 now = Clock::monotonicMs();
        {
            QMutexLocker lock(pMutexIO);
            link.boardHeld = c.held;
            for (int n = 0; n < 2; ++n)
                link.boardHeldSince[n] = now - c.ago[n];
        }
        const int wait = cp.pulseEndWait(boardout::bit(0) | boardout::bit(1), 100);
        EXPECT_GE(wait, c.low);
        EXPECT_LE(wait, c.high);
        cp.ioThread = nullptr;
    }
    ControlPort alone;
    EXPECT_EQ(alone.pulseEndWait(boardout::bit(1), 100), 0) << "no board link: nothing to wait for";
}

// ---- the polarity the board is driven with ----

namespace {

// The program folder of a test: the kept polarity's file lies there.
class InFolder {
public:
    InFolder() : before(QDir::currentPath()) { QDir::setCurrent(dir.path()); }
    ~InFolder() { QDir::setCurrent(before); }
    QString file() const { return dir.filePath(QString::fromLatin1(keptpolarity::kFile)); }

private:
    QTemporaryDir dir;
    QString before;
};

// The set-up taught on the machine: mould closing, the alarm and the ROI outputs inverted.
void teach(WizardPara& p)
{
    setMask(p.outInitState, 0x0F5);
    p.noAlarmSound = 0;
    p.out4Use = 0;
}

// Another file laid at path (made before the old one goes, as a copy or a rename lays it: its
// identity is another).
void replaceFile(const QString& path, const QByteArray& bytes)
{
    mmtest::writeFile(path + QStringLiteral(".new"), bytes);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".new"), path));
}

std::unique_ptr<WizardPara> shippedSetUp()
{
    auto p = std::make_unique<WizardPara>();
    setMask(p->outInitState, 0x004);  // the shipped set-up inverts the alarm only
    return p;
}

}  // namespace

TEST_F(LinkTest, AStartWithoutTheOperatorsParametersKeepsTheKeptPolarity)
{
    InFolder folder;
    using keptpolarity::Source;
    ControlPort cp;
    // No set-up taught and nothing kept: the shipped set-up's polarity, never kept.
    EXPECT_EQ(keptpolarity::atStart(cp, nullptr, shippedSetUp).outputs, Source::StandIn);
    EXPECT_EQ(cp.outWord, 0x004);
    EXPECT_FALSE(QFile::exists(folder.file()));

    // The taught set-up read whole: its polarity drives the board and is kept.
    teach(para);
    EXPECT_EQ(keptpolarity::atStart(cp, &para, shippedSetUp).outputs, Source::Taught);
    EXPECT_EQ(cp.outWord, 0x0F5);
    ASSERT_TRUE(keptpolarity::read());

    // The next start finds no set-up taught: the kept polarity, at rest and with the mould cut
    // and the alarm on; the defaults' and the shipped polarity would both give other words.
    ControlPort next;
    setMask(para.outInitState, 0);
    next.setWithhold(boardout::Reason::Latch, boardout::bit(0) | boardout::bit(2));
    EXPECT_EQ(keptpolarity::atStart(next, nullptr, shippedSetUp).outputs, Source::Kept);
    EXPECT_EQ(next.outWord, 0x0F0) << "the cut and the alarm at the levels the machine is wired for";
    EXPECT_EQ(gDataOut, 0x0F0) << "published at once";
    next.setWithhold(boardout::Reason::Latch, 0);
    EXPECT_EQ(next.outWord, 0x0F5);

    // A kept file that does not read whole is no kept polarity: the shipped one stands in.
    const QByteArray damaged[] = {
        "",
        "noise",
        R"({"inverted":245,"alarmSilent":false})",
        R"({"inverted":245,"alarmSilent":false,"out3Follows":4})",
        R"({"inverted":512,"alarmSilent":false,"out3Follows":0})",
        R"({"inverted":24.5,"alarmSilent":false,"out3Follows":0})",
        R"({"inverted":"245","alarmSilent":false,"out3Follows":0})",
        R"({"inverted":245,"alarmSilent":0,"out3Follows":0})",
        R"({"inverted":245,"alarmSilent":false,"out3Follows":0,"more":1})",
        R"([245,false,0])",
        R"({"inverted":245,"alarmSilent":false,"out3Follows":0,"laid":""})",
        R"({"inverted":245,"alarmSilent":false,"out3Follows":0,"laid":7})",
    };
    for (const QByteArray& bytes : damaged) {
        SCOPED_TRACE(bytes.toStdString());
        mmtest::writeFile(folder.file(), bytes);
        EXPECT_FALSE(keptpolarity::read());
        ControlPort again;
        EXPECT_EQ(keptpolarity::atStart(again, nullptr, shippedSetUp).outputs, Source::StandIn);
        EXPECT_EQ(again.outWord, 0x004);
    }
    mmtest::writeFile(folder.file(), R"({"inverted":9,"alarmSilent":true,"out3Follows":1,"laid":"1:2"})");
    const std::optional<boardout::Polarity> read = keptpolarity::read();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->inverted, 9);
    EXPECT_TRUE(read->alarmSilent);
    EXPECT_EQ(read->out3Follows, 1);
}

// The inputs' polarity is kept beside the outputs': a start without the taught set-up reads the
// machine's signals as the taught one did. Taught here: input 2 inverted, input 3 drives input 0
// (the mould stage wired to the spare input); the shipped set-up does neither.
TEST_F(LinkTest, AStartWithoutTheOperatorsParametersReadsTheInputsWithTheKeptPolarity)
{
    InFolder folder;
    using keptpolarity::Source;
    teach(para);
    setMask(para.inInitState, 0x004);
    para.in4Use = 1;
    {
        ControlPort cp;
        const keptpolarity::Sources taught = keptpolarity::atStart(cp, &para, shippedSetUp);
        EXPECT_EQ(taught.inputs, Source::Taught);
        const std::optional<InputPolarity> kept = keptpolarity::readInputs();
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->inverted, 0x004);
        EXPECT_EQ(kept->in3Drives, 1);
    }
    setMask(para.inInitState, 0);
    para.in4Use = 0;  // what stands in is read live from here on

    struct Step {
        int inputs;  // the board's input word
        int edges;   // bit i: IOInTrigger(i) reported an edge
        int active;  // bit i: IOState(0, i)
    };
    const Step steps[] = {
        {0x004, 0x000, 0x000},  // at rest: input 2 high
        {0x00C, 0x009, 0x009},  // the stage on input 3: input 0 with it
        {0x004, 0x000, 0x000},
        {0x000, 0x004, 0x004},  // input 2's bit drops: active
    };
    {
        ControlPort waiting;  // the start awaits the board's first word: every input at rest
        waiting.awaitBoardInputs();
        EXPECT_EQ(keptpolarity::atStart(waiting, nullptr, shippedSetUp).inputs, Source::Kept);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(waiting.inLast[i], i == 2) << "input " << i << " at rest";
    }
    ControlPort next;
    EXPECT_EQ(keptpolarity::atStart(next, nullptr, shippedSetUp).inputs, Source::Kept);
    int k = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(k++);
        {
            QMutexLocker lock(pMutexIO);
            gDataIn = s.inputs;
        }
        int edges = 0, active = 0;
        for (int i = 0; i < 9; ++i)
            edges |= next.IOInTrigger(i) << i;
        for (int i = 0; i < 9; ++i)
            active |= next.IOState(0, i) << i;
        EXPECT_EQ(edges, s.edges);
        EXPECT_EQ(active, s.active);
    }
}

// The one reader of the kept file, for the inputs' fields: every one reads, or nothing is kept; a
// file kept before the inputs were still gives the outputs' polarity, and the inputs the
// stand-in's.
TEST_F(LinkTest, TheKeptInputsReadWholeOrNotAtAll)
{
    InFolder folder;
    using keptpolarity::Source;
    const auto shippedWithInput3 = [] {
        std::unique_ptr<WizardPara> p = shippedSetUp();
        p->in4Use = 2;
        return p;
    };
    struct Case {
        const char* bytes;
        Source outputs, inputs;  // where the start takes them from
        int outWord;             // the word at rest
        int inInverted, in3Drives;
    };
    const Source K = Source::Kept, S = Source::StandIn;
    const Case cases[] = {
        {R"({"inverted":245,"alarmSilent":false,"out3Follows":0,"inInverted":5,"in3Drives":1})", K, K, 0x0F5, 5, 1},
        {R"({"inverted":245,"alarmSilent":false,"out3Follows":0,"inInverted":511,"in3Drives":3,"laid":"1:2"})", K, K, 0x0F5, 511, 3},
        {R"({"inverted":245,"alarmSilent":false,"out3Follows":0,"inInverted":0,"in3Drives":0})", K, K, 0x0F5, 0, 0},
        // kept before the inputs were
        {R"({"inverted":245,"alarmSilent":false,"out3Follows":0})", K, S, 0x0F5, 0, 2},
        {R"({"inverted":245,"alarmSilent":false,"out3Follows":0,"laid":"1:2"})", K, S, 0x0F5, 0, 2},
        // damaged
        {R"({"inverted":245,"alarmSilent":false,"out3Follows":0,"inInverted":5})", S, S, 0x004, 0, 2},
        {R"({"inverted":245,"alarmSilent":false,"out3Follows":0,"in3Drives":1})", S, S, 0x004, 0, 2},
        {R"({"inverted":245,"alarmSilent":false,"out3Follows":0,"inInverted":512,"in3Drives":1})", S, S, 0x004, 0, 2},
        {R"({"inverted":245,"alarmSilent":false,"out3Follows":0,"inInverted":-1,"in3Drives":1})", S, S, 0x004, 0, 2},
        {R"({"inverted":245,"alarmSilent":false,"out3Follows":0,"inInverted":0.5,"in3Drives":1})", S, S, 0x004, 0, 2},
        {R"({"inverted":245,"alarmSilent":false,"out3Follows":0,"inInverted":"5","in3Drives":1})", S, S, 0x004, 0, 2},
        {R"({"inverted":245,"alarmSilent":false,"out3Follows":0,"inInverted":null,"in3Drives":1})", S, S, 0x004, 0, 2},
        {R"({"inverted":245,"alarmSilent":false,"out3Follows":0,"inInverted":5,"in3Drives":4})", S, S, 0x004, 0, 2},
        {R"({"inverted":245,"alarmSilent":false,"out3Follows":0,"inInverted":5,"in3Drives":-1})", S, S, 0x004, 0, 2},
        {R"({"inverted":245,"alarmSilent":false,"out3Follows":0,"inInverted":5,"in3Drives":true})", S, S, 0x004, 0, 2},
        {R"({"inverted":245,"alarmSilent":false,"out3Follows":0,"inInverted":5,"in3Drives":1,"more":1})", S, S, 0x004, 0, 2},
        {R"({"inverted":512,"alarmSilent":false,"out3Follows":0,"inInverted":5,"in3Drives":1})", S, S, 0x004, 0, 2},
        // the outputs' fields of another type, and nothing at all
        {R"({"inverted":"245","alarmSilent":false,"out3Follows":0,"inInverted":5,"in3Drives":1})", S, S, 0x004, 0, 2},
        {R"({"inverted":245,"alarmSilent":"true","out3Follows":0,"inInverted":5,"in3Drives":1})", S, S, 0x004, 0, 2},
        {R"({"inverted":245,"alarmSilent":0,"out3Follows":0,"inInverted":5,"in3Drives":1})", S, S, 0x004, 0, 2},
        {R"({"inverted":245,"alarmSilent":false,"out3Follows":1.5,"inInverted":5,"in3Drives":1})", S, S, 0x004, 0, 2},
        {R"({"inverted":245,"alarmSilent":false,"out3Follows":0,"inInverted":5,"in3Drives":1,"laid":""})", S, S, 0x004, 0, 2},
        {R"({"inverted":245,"alarmSilent":false,"out3Follows":0,"inInverted":5,"in3Drives":1,"laid":7})", S, S, 0x004, 0, 2},
        {"{}", S, S, 0x004, 0, 2},
        {"", S, S, 0x004, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        mmtest::writeFile(folder.file(), c.bytes);
        EXPECT_EQ(keptpolarity::read().has_value(), c.outputs == K);
        EXPECT_EQ(keptpolarity::readInputs().has_value(), c.inputs == K);
        ControlPort cp;
        const keptpolarity::Sources sources = keptpolarity::atStart(cp, nullptr, shippedWithInput3);
        EXPECT_EQ(sources.outputs, c.outputs);
        EXPECT_EQ(sources.inputs, c.inputs);
        EXPECT_EQ(sources.keptUnreadable, c.outputs == S) << "a kept file that does not read is doubt";
        EXPECT_EQ(cp.outWord, c.outWord);
        EXPECT_EQ(cp.inputPolarity().inverted, c.inInverted);
        EXPECT_EQ(cp.inputPolarity().in3Drives, c.in3Drives);
    }
    // A save of the system parameters keeps the inputs beside the outputs, and markLaid leaves them.
    ControlPort cp;
    teach(para);
    setMask(para.inInitState, 0x003);
    para.in4Use = 3;
    polarityFromParameters(cp, para, true);
    mmtest::writeFile(QDir::current().filePath(QStringLiteral("PARAM.db")), "the shipped copy");
    ASSERT_TRUE(keptpolarity::markLaid());
    const std::optional<InputPolarity> kept = keptpolarity::readInputs();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->inverted, 0x003);
    EXPECT_EQ(kept->in3Drives, 3);
}

TEST_F(LinkTest, TheKeptPolarityStandsForACopyLaidInPlaceOfPARAMdb)
{
    InFolder folder;
    setupstandin::reset();
    const QString param = QDir::current().filePath(QStringLiteral("PARAM.db"));
    mmtest::writeFile(param, "the taught set-up");
    ControlPort cp;
    teach(para);
    polarityFromParameters(cp, para, true);  // a save of the system parameters
    ASSERT_TRUE(keptpolarity::read());
    EXPECT_TRUE(keptpolarity::taughtSetUpInPlace(true));

    // The shipped copy laid in place of a damaged PARAM.db (a new file): it reads whole, and it
    // stands in.
    replaceFile(param, "the shipped copy");
    setupstandin::begin(QStringLiteral("PARAM.db.damaged-1"));
    ASSERT_TRUE(keptpolarity::markLaid());
    setupstandin::reset();
    ASSERT_TRUE(setupstandin::resume()) << "the next start finds the copy still laid";
    const auto laidCopy = [] { return shippedSetUp(); };
    const std::unique_ptr<WizardPara> laid = laidCopy();
    const auto startOn = [&](ControlPort& port) {
        return keptpolarity::atStart(port, keptpolarity::taughtSetUpInPlace(true) ? laid.get() : nullptr, laidCopy);
    };
    ControlPort next;
    EXPECT_EQ(startOn(next).outputs, keptpolarity::Source::Kept);
    EXPECT_EQ(next.outWord, 0x0F5) << "the laid copy's polarity would give 0x004";

    // The operator's areas saved in every detection end the stand-in; the system parameters are
    // still the shipped ones: the kept polarity stays.
    for (int c = 0; c < 8; ++c)
        setupstandin::end(c, 0xffu);
    ASSERT_TRUE(setupstandin::setAsideName().isEmpty());
    ControlPort afterAreas;
    EXPECT_EQ(startOn(afterAreas).outputs, keptpolarity::Source::Kept);
    EXPECT_EQ(afterAreas.outWord, 0x0F5);

    // The operator saves the system parameters: that polarity is taught, published and kept, and
    // PARAM.db is the taught set-up again.
    setMask(para.outInitState, 0x001);
    polarityFromParameters(afterAreas, para, true);
    EXPECT_EQ(afterAreas.outWord, 0x001);
    ASSERT_TRUE(keptpolarity::read());
    EXPECT_EQ(keptpolarity::read()->inverted, 0x001);
    EXPECT_TRUE(keptpolarity::taughtSetUpInPlace(true));

    // Laid again, then replaced by another file (a restored group): that file is the taught set-up.
    ASSERT_TRUE(keptpolarity::markLaid());
    EXPECT_FALSE(keptpolarity::taughtSetUpInPlace(true));
    replaceFile(param, "a restored group");
    EXPECT_TRUE(keptpolarity::taughtSetUpInPlace(true));
    EXPECT_FALSE(keptpolarity::taughtSetUpInPlace(false)) << "a PARAM.db that does not read whole is never taught";
    setupstandin::reset();
}

// A start asks the board what it holds before it sends a word: the outputs its first status reply
// shows are kept for the start, and no word goes until the start has taken them. A board that
// answers nothing is sent the wanted word a second after the thread started, and nothing is taken
// from its later replies (they show that word).
TEST_F(LinkTest, AStartHearsWhatTheBoardHoldsBeforeItSendsAWord)
{
    const auto outputCommands = [this] {
        int n = 0;
        for (const BoardSim::Entry& e : board->log())
            n += e.dir == QLatin1String("host>") && e.bytes.size() == 6 && uchar(e.bytes[1]) == 1;
        return n;
    };
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "the board answers nothing" : "the board answers");
        startBoard();
        ASSERT_TRUE(board->ok(QStringLiteral("outputs 0x005")));  // the run before's NG
        ASSERT_TRUE(board->ok(QStringLiteral("silent %1").arg(silent ? 1 : 0)));
        startLink(false);
        port->awaitBoardInputs();
        port->setWithhold(boardout::Reason::InputsUnread, boardout::bit(0));
        QElapsedTimer since;
        since.start();
        port->InitIOThread();
        port->updateThreadProtectTiming();
        if (!silent) {
            ASSERT_TRUE(mmtest::waitUntil([&] { return port->heldAtStart() >= 0; }, 3000));
            EXPECT_EQ(port->heldAtStart(), 0x005);
            if (since.elapsed() < IOThread::kStartAskMs)
                EXPECT_EQ(outputCommands(), 0) << "a word before the start took what the board held";
            port->startTaken();
            EXPECT_TRUE(mmtest::waitUntil([&] { return board->state().outputs == 0x001; }, 2000));
            EXPECT_LT(since.elapsed(), IOThread::kStartAskMs) << "the word waited for the second";
        } else {
            ASSERT_TRUE(mmtest::waitUntil([&] { return outputCommands() > 0; }, 5000));
            EXPECT_GE(since.elapsed(), IOThread::kStartAskMs - 50);
            EXPECT_EQ(board->state().outputs, 0x001) << "the silent board still takes the word";
            ASSERT_TRUE(board->ok(QStringLiteral("silent 0")));
            ASSERT_TRUE(mmtest::waitUntil([&] {
                QMutexLocker lock(pMutexIO);
                return port->ioThread->statusHeard;
            }, 3000));
            EXPECT_EQ(port->heldAtStart(), -1) << "taken from a reply after the start spoke";
        }
        port.reset();
        board.reset();
    }
}

// The start's first pass reads the board's inputs as edges from rest. A stage the machine gave
// and took back between the board's first reply and that pass (a start busy with its kept state)
// still reaches it, once; with no stage there is no edge.
TEST_F(LinkTest, AStageThatComesAndGoesBeforeTheStartsFirstPassReachesIt)
{
    for (const bool stage : {true, false}) {
        SCOPED_TRACE(stage ? "a stage of 100 ms" : "no stage");
        startBoard();
        startLink(false);
        port->awaitBoardInputs();
        port->InitIOThread();
        port->updateThreadProtectTiming();
        ASSERT_TRUE(mmtest::waitUntil([&] {
            QMutexLocker lock(pMutexIO);
            return port->ioThread->statusHeard;
        }, 3000));
        if (stage) {
            ASSERT_TRUE(board->ok(QStringLiteral("pulse 0 100")));
            ASSERT_TRUE(mmtest::waitUntil([&] {
                QMutexLocker lock(pMutexIO);
                return port->ioThread->inputToggles != 0;
            }, 3000));
        }
        ASSERT_TRUE(mmtest::waitUntil([&] { return dataIn() == 0; }, 3000)) << "the stage is over before the first pass";
        ASSERT_TRUE(waitForPolls(2));
        EXPECT_FALSE(port->boardInputsRead());
        EXPECT_EQ(port->IOInTrigger(0), stage ? 1 : 0);
        EXPECT_TRUE(port->boardInputsRead());
        EXPECT_EQ(port->IOInTrigger(0), 0) << "one stage, one edge";
        port.reset();
        board.reset();
    }
}
