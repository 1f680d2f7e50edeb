// The link's bytes on the wire, through a pseudo-terminal and the simulated board.
#include "linkfixture.h"

#include "platform/serial/posix_qextserialport.h"

#include <QThread>

using mmtest::BoardSim;
using mmtest::hexBytes;

namespace {

QByteArray statusFrame(int inputs, int outputs)
{
    return BoardSim::boardFrame(2, inputs & 0xFF, (inputs >> 8) & 3, outputs & 0xFF, (outputs >> 8) & 3);
}

QStringList hostHex(const BoardSim& b)
{
    QStringList l;
    for (const QByteArray& f : b.hostFrames())
        l << hexBytes(f);
    return l;
}

} // namespace

TEST(CalcLRC, IsThePlainEightBitSum)
{
    struct Case {
        QByteArray bytes;
        int sum;
    };
    const Case cases[] = {
        {QByteArray(), 0},
        {QByteArray::fromHex("5f020000"), 0x61},
        {QByteArray::fromHex("5f010501"), 0x66},
        {QByteArray::fromHex("ffff"), 0xFE},  // carries are dropped, no complement
        {QByteArray::fromHex("5f02fb030501"), 0x65},
    };
    for (const Case& c : cases) {
        QByteArray b = c.bytes;
        EXPECT_EQ(calcLRC(reinterpret_cast<uchar*>(b.data()), ushort(b.size())), c.sum)
            << c.bytes.toHex().constData();
    }
}

TEST_F(LinkTest, ComSendPutsExactFramesOnThePortOfTheConfiguredNumber)
{
    gisCOM = 3;
    startBoard(0, 3);
    ComInit();
    ASSERT_NE(gpCom, nullptr);
    EXPECT_EQ(gpCom->portName(), mmtest::sysRoot() + "/dev/ttyS3");
    EXPECT_EQ(gpCom->baudRate(), 115200);
    EXPECT_EQ(gpCom->dataBits(), 8);
    EXPECT_EQ(gpCom->parity(), QextSerialBase::ParityNone);
    EXPECT_EQ(gpCom->stopBits(), 1);
    EXPECT_EQ(gpCom->flowControl(), QextSerialBase::FlowOff);

    struct Case {
        int cmd, value;
        const char* wire;
    };
    const Case cases[] = {
        {2, 0, "5F 02 00 00 61 F5"},
        {1, 0x0105, "5F 01 05 01 66 F5"},
        {1, 0x3FF, "5F 01 FF 03 62 F5"},
        {1, 0x12345, "5F 01 45 23 C8 F5"},  // only the low 16 bits travel
        {3, 0, "5F 03 00 00 62 F5"},
        {4, 0, "5F 04 00 00 63 F5"},
    };
    QStringList expected;
    for (const Case& c : cases) {
        ComSend(c.cmd, c.value);
        expected << c.wire;
    }
    ASSERT_TRUE(mmtest::waitUntil([&] { return board->hostFrames().size() >= expected.size(); }));
    EXPECT_EQ(hostHex(*board), expected);
    delete gpCom;
    gpCom = nullptr;
}

TEST_F(LinkTest, PollsWithStatusRequestsAndTakesTheInputWord)
{
    startBoard();
    startLink();
    ASSERT_TRUE(waitForPolls(5));
    ASSERT_TRUE(board->ok("inputs 0x2A5"));
    EXPECT_TRUE(waitForInputs(0x2A5));
    ASSERT_TRUE(waitForPolls(3));
    // The outputs agree (all inactive), so the board hears nothing but status requests.
    const QStringList frames = hostHex(*board);
    ASSERT_GE(frames.size(), 8);
    for (const QString& f : frames)
        EXPECT_EQ(f, "5F 02 00 00 61 F5");
    EXPECT_EQ(inputSignals.load(), 1);
}

// An output change reaches the board one status reply later: the reply that still shows the
// old outputs makes the link send the output word, once.
TEST_F(LinkTest, OutputsAreReconciledOneStatusReplyAfterAChange)
{
    struct Case {
        const char* name;
        bool beep;
        int set[3];          // outputs switched on (-1: none)
        int boardOutputs;    // what the board ends up holding
        const char* wire;
    };
    const Case cases[] = {
        {"outputs 0 and 8", false, {0, 8, -1}, 0x101, "5F 01 01 01 62 F5"},
        {"output 2", false, {2, -1, -1}, 0x004, "5F 01 04 00 64 F5"},
        {"beeper keeps output 2 off", true, {0, 2, -1}, 0x001, "5F 01 01 00 61 F5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        gisBeepUsed = c.beep;
        startBoard();
        startLink();
        ASSERT_TRUE(waitForPolls(3));
        for (int i : c.set)
            if (i >= 0)
                port->IOSetOut(i, 1);
        port->IOFlashOut();
        ASSERT_TRUE(mmtest::waitUntil([&] { return board->state().outputs == c.boardOutputs; }));
        ASSERT_TRUE(waitForPolls(5));

        const QList<BoardSim::Entry> log = board->log();
        int firstOut = -1, outFrames = 0;
        for (int k = 0; k < log.size(); ++k) {
            if (log[k].dir == "host>" && log[k].bytes.at(1) == 1) {
                EXPECT_EQ(hexBytes(log[k].bytes), c.wire);
                if (firstOut < 0)
                    firstOut = k;
                ++outFrames;
            }
        }
        ASSERT_GE(firstOut, 1);
        EXPECT_EQ(outFrames, 1) << "the board took the word, so it is sent once";
        // The reply just before it shows the board still holding nothing.
        int reply = firstOut - 1;
        while (reply >= 0 && log[reply].dir != "board>")
            --reply;
        ASSERT_GE(reply, 0);
        EXPECT_EQ(hexBytes(log[reply].bytes), hexBytes(statusFrame(0, 0)));
        TearDown();
    }
}

// Bytes the board sends are taken frame by frame whatever the reads cut them into.
TEST_F(LinkTest, ReceivedBytesAreFramedRobustly)
{
    struct Case {
        const char* name;
        QList<QByteArray> chunks;  // sent with a pause between them
        int inputs;                // the word the link ends up with
        int changes;               // input-change signals on the way
    };
    const QByteArray f155 = statusFrame(0x155, 0);
    QByteArray badSum = statusFrame(0x0AA, 0);
    badSum[6] = char(badSum[6] + 1);
    QByteArray noEnd = statusFrame(0x0AA, 0);
    noEnd[7] = char(0xF4);
    const Case cases[] = {
        {"frame split across reads", {f155.left(3), f155.mid(3)}, 0x155, 1},
        {"garbage before a frame", {QByteArray::fromHex("005f11f55f0261") + f155}, 0x155, 1},
        {"bad checksum is skipped", {badSum + f155}, 0x155, 1},
        {"wrong end byte is skipped", {noEnd, f155}, 0x155, 1},
        {"d1 beyond two bits is masked", {BoardSim::boardFrame(2, 0x00, 0xFF, 0, 0)}, 0x300, 1},
        {"two replies in one chunk signal twice", {statusFrame(0x001, 0) + statusFrame(0x002, 0)}, 0x002, 2},
        {"unchanged word does not signal", {statusFrame(0, 0) + statusFrame(0, 0)}, 0, 0},
        {"other commands are ignored", {BoardSim::boardFrame(7, 1, 2, 3, 4) + f155}, 0x155, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        inputSignals = 0;
        startBoard();
        ASSERT_TRUE(board->ok("silent 1"));
        startLink();
        ASSERT_TRUE(waitForPolls(2));
        for (int k = 0; k < c.chunks.size(); ++k) {
            if (k > 0) {
                // The first part has surely been read before the rest arrives.
                ASSERT_TRUE(waitForPolls(3));
                EXPECT_EQ(dataIn(), 0) << "taken before the frame was complete";
            }
            ASSERT_TRUE(board->ok(BoardSim::rawCommand(c.chunks[k])));
        }
        // A pseudo-terminal hands written bytes to the reader through a kernel work queue, which
        // a loaded machine can delay by more than a few polls: wait for the outcome itself.
        mmtest::waitUntil([&] { return dataIn() == c.inputs && inputSignals.load() >= c.changes; }, 10000);
        ASSERT_TRUE(waitForPolls(3));
        EXPECT_EQ(dataIn(), c.inputs);
        EXPECT_EQ(inputSignals.load(), c.changes);
        TearDown();
    }
}

// A backlog beyond the 1 KiB receive buffer is taken over several passes: no frame in it is
// lost, the one at the very end included.
TEST_F(LinkTest, AFloodBeyondTheBufferLosesNoFrame)
{
    startBoard();
    ASSERT_TRUE(board->ok("silent 1"));
    startLink();
    ASSERT_TRUE(waitForPolls(2));

    QByteArray flood;
    const int frames = 300;  // 2,400 bytes
    for (int k = 1; k <= frames; ++k)
        flood += statusFrame(k % 2 ? 0x100 + (k & 0xFF) : 0x200 + (k & 0xFF), 0);
    // Stop the link reading while the flood is queued, so that it finds it all at once.
    gIOID = 0;
    ASSERT_TRUE(board->ok(BoardSim::rawCommand(flood)));
    ASSERT_TRUE(board->ok("garbage 1500"));
    const QByteArray last = statusFrame(0x3A5, 0);
    ASSERT_TRUE(board->ok(BoardSim::rawCommand(last)));
    QThread::msleep(300);
    gIOID = 1;
    EXPECT_TRUE(waitForInputs(0x3A5));
    EXPECT_EQ(inputSignals.load(), frames + 1);
}

TEST_F(LinkTest, TemperatureRepliesFillTheirBankAndNeverRunPastTheTable)
{
    startBoard();
    for (int k = 0; k < 16; ++k)
        ASSERT_TRUE(board->ok(QStringLiteral("temp %1 %2").arg(k).arg(k < 8 ? 1000 + k : -(k * 100000))));
    startLink();
    // The request schedule: status requests, then one per bank in every 210 passes.
    ASSERT_TRUE(mmtest::waitUntil([&] { return board->state().cmd4 >= 1; }, 20000));
    mmtest::waitUntil([&] { return gFTemp[15] == -1500000; }, 10000);  // the pty may deliver late
    ASSERT_TRUE(waitForPolls(3));
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(gFTemp[k].load(), k < 8 ? 1000 + k : -(k * 100000)) << k;
    const QList<QByteArray> hf = board->hostFrames();
    int firstT3 = -1, firstT4 = -1;
    for (int k = 0; k < hf.size(); ++k) {
        if (hf[k].at(1) == 3 && firstT3 < 0)
            firstT3 = k;
        if (hf[k].at(1) == 4 && firstT4 < 0)
            firstT4 = k;
    }
    EXPECT_EQ(firstT3, 199);
    EXPECT_EQ(firstT4, 209);

    // Unasked extra replies after the second bank's eight are dropped.
    ASSERT_TRUE(board->ok("silent 1"));
    QByteArray extra;
    for (int k = 0; k < 4; ++k)
        extra += BoardSim::boardFrame(4, 0x11, 0x22, 0x33, 0x44);
    const int sentinel = 0x1C1;
    ASSERT_TRUE(board->ok(BoardSim::rawCommand(extra + statusFrame(sentinel, 0))));
    ASSERT_TRUE(waitForInputs(sentinel));
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(gFTemp[k].load(), k < 8 ? 1000 + k : -(k * 100000)) << k;
}

TEST_F(LinkTest, UnaskedTemperatureRepliesStopAtTheEndOfTheFirstBank)
{
    startBoard();
    ASSERT_TRUE(board->ok("silent 1"));
    for (std::atomic<qint32>& t : gFTemp)
        t = -1;
    startLink();
    QByteArray burst;
    for (int k = 0; k < 20; ++k)
        burst += BoardSim::boardFrame(3, k, 0, 0, 0);
    ASSERT_TRUE(board->ok(BoardSim::rawCommand(burst + statusFrame(0x0F0, 0))));
    ASSERT_TRUE(waitForInputs(0x0F0));
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(gFTemp[k].load(), k < 8 ? k : -1) << k;
}
