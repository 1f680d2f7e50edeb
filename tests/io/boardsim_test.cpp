// The simulated board itself, spoken to through the serial port class: the other link tests
// and the cycle tests rely on it answering like the board.
#include "platform/serial/posix_qextserialport.h"
#include "support/boardsim.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <vector>

using mmtest::BoardSim;
using mmtest::hexBytes;

namespace {

// Each test talks to the simulator from two sides: control commands and state go straight through
// sim, while host frames travel over the serial line that port holds open on the same link name.
class BoardSimTest : public testing::Test {
protected:
    // The table test also calls this directly to get a fresh board. The assignment to sim destroys
    // the previous simulator, which takes its link away, before start() puts the link up again
    // under the same name.
    void SetUp() override
    {
        link = mmtest::sysRoot() + "/dev/ttyS0";
        sim = std::make_unique<BoardSim>(QStringList{link});
        ASSERT_TRUE(sim->start());
        // The port can only be opened once start() has succeeded, because the link it opens is
        // made by the simulator.
        port = std::make_unique<Posix_QextSerialPort>(link, QextSerialBase::Polling);
        ASSERT_TRUE(port->open(QIODevice::ReadWrite));
        port->setBaudRate(115200);
    }

    // Builds a six-byte host frame: 5F, command, value low byte, value high byte, checksum, F5.
    // The checksum is the low byte of the sum of the first four bytes, so hostFrame(1, 7) gives 5F
    // 01 07 00 67 F5.
    QByteArray hostFrame(int cmd, int value)
    {
        QByteArray f(6, 0);
        f[0] = char(0x5F);
        f[1] = char(cmd);
        f[2] = char(value & 0xFF);
        f[3] = char((value >> 8) & 0xFF);
        // The casts keep bytes from 0x80 up from being added as negative numbers where char is
        // signed. The outer cast drops the carry: for value 0xF0 and command 1 the sum 0x150
        // becomes 0x50.
        f[4] = char(uchar(f[0]) + uchar(f[1]) + uchar(f[2]) + uchar(f[3]));
        f[5] = char(0xF5);
        return f;
    }

    // Reads until n bytes came, or waits `quietMs` and returns what came.
    QByteArray readBytes(int n, int timeoutMs = 5000)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        // It takes whatever is waiting, so the result can be longer than n, and on a timeout
        // shorter. With n = 0 it returns at once without reading.
        while (got.size() < n && t.elapsed() < timeoutMs) {
            if (port->bytesWaiting() > 0)
                got += port->read(port->bytesWaiting());
            else
                QThread::msleep(2);
        }
        return got;
    }

    QString link;
    std::unique_ptr<BoardSim> sim;
    // Declared after sim, so it is destroyed first and the port goes before the simulator at its
    // other end.
    std::unique_ptr<Posix_QextSerialPort> port;
};

} // namespace

TEST_F(BoardSimTest, AnswersLikeTheBoard)
{
    struct Case {
        const char* name;
        QStringList commands;  // control commands first
        QByteArray host;       // then these bytes from the host
        QByteArray reply;      // what the board answers
    };
    // A temperature request is answered with eight frames, one per channel. Channel 2 is the third
    // frame of command 3, and channel 15 is the last frame of command 4.
    QByteArray temps3, temps4;
    for (int k = 0; k < 8; ++k) {
        // Values go out low byte first: 0x12345678 becomes 78 56 34 12, and -1 becomes four FF
        // bytes.
        temps3 += BoardSim::boardFrame(3, k == 2 ? 0x78 : 0, k == 2 ? 0x56 : 0, k == 2 ? 0x34 : 0, k == 2 ? 0x12 : 0);
        temps4 += BoardSim::boardFrame(4, k == 7 ? 0xFF : 0, k == 7 ? 0xFF : 0, k == 7 ? 0xFF : 0, k == 7 ? 0xFF : 0);
    }
    // Words are split low byte first, so inputs 0x2A5 read back as A5 02 and input bit 9 as 02 in
    // the second byte. In the noise case 00 11 is stray, and the frame after it carries checksum
    // 62 where 61 is right, so only the good request that follows is answered.
    const Case cases[] = {
        {"status with nothing set", {}, hostFrame(2, 0), BoardSim::boardFrame(2, 0, 0, 0, 0)},
        {"status reports inputs and held outputs", {"inputs 0x2A5", "outputs 0x103"}, hostFrame(2, 0),
         BoardSim::boardFrame(2, 0xA5, 0x02, 0x03, 0x01)},
        {"output command is taken, status shows it", {}, hostFrame(1, 0x0105) + hostFrame(2, 0),
         BoardSim::boardFrame(2, 0, 0, 0x05, 0x01)},
        {"refused outputs stay as they were", {"outputs 0x001", "refuse 1"}, hostFrame(1, 0x0F0) + hostFrame(2, 0),
         BoardSim::boardFrame(2, 0, 0, 0x01, 0)},
        {"one input bit", {"set 9 1", "set 0 1", "set 0 0"}, hostFrame(2, 0), BoardSim::boardFrame(2, 0, 0x02, 0, 0)},
        {"silent board answers nothing", {"silent 1", "inputs 1"}, hostFrame(2, 0), QByteArray()},
        {"first temperature bank", {"temp 2 0x12345678"}, hostFrame(3, 0), temps3},
        {"second temperature bank", {"temp 15 -1"}, hostFrame(4, 0), temps4},
        {"noise and broken frames from the host are skipped", {"inputs 3"},
         QByteArray::fromHex("00115f02000062f5") + hostFrame(2, 0), BoardSim::boardFrame(2, 3, 0, 0, 0)},
        {"raw bytes go out as they are", {"raw 01 5F F5 aa"}, QByteArray(), QByteArray::fromHex("015ff5aa")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new board for each row, so that refused outputs, silence or set inputs do not carry
        // over into the next one.
        SetUp();
        for (const QString& cmd : c.commands)
            ASSERT_EQ(sim->command(cmd), "ok") << cmd.toStdString();
        port->write(c.host);
        const QByteArray got = readBytes(c.reply.size());
        // readBytes stops at the expected length, which is 0 for the silent board. This pause lets
        // surplus bytes arrive, and readAll then puts them into the comparison.
        QThread::msleep(100);
        EXPECT_EQ(hexBytes(got + port->readAll()), hexBytes(c.reply));
    }
}

TEST_F(BoardSimTest, LogsEveryFrameWithAMonotonicTimeStamp)
{
    port->write(hostFrame(2, 0));
    // Waiting for the reply here fixes the log order: the board's answer is logged before the next
    // host bytes are sent.
    readBytes(8);
    port->write(QByteArray::fromHex("99") + hostFrame(1, 7));
    // An output command gets no reply to wait for, so its counter shows when it has been handled.
    ASSERT_TRUE(mmtest::waitUntil([&] { return sim->state().cmd1 == 1; }));
    const QList<BoardSim::Entry> log = sim->log();
    QStringList lines;
    for (const BoardSim::Entry& e : log)
        lines << e.dir + " " + hexBytes(e.bytes);
    EXPECT_EQ(lines, (QStringList{"host> 5F 02 00 00 61 F5", "board> 5F 02 00 00 00 00 61 F5",
                                  "host?> 99", "host> 5F 01 07 00 67 F5"}));
    for (int k = 1; k < log.size(); ++k)
        EXPECT_LE(log[k - 1].t, log[k].t);
    const BoardSim::State s = sim->state();
    EXPECT_EQ(s.cmd2, 1);
    EXPECT_EQ(s.noise, 1);
    EXPECT_EQ(s.outputs, 7);
}

TEST_F(BoardSimTest, PulsesAnInputBitForItsTime)
{
    ASSERT_EQ(sim->command("inputs 0x040"), "ok");
    ASSERT_EQ(sim->command("pulse 6 300"), "ok");   // 1 -> 0 -> 1
    ASSERT_EQ(sim->command("pulse 2 300"), "ok");   // 0 -> 1 -> 0
    // A pulse inverts the bit's present level: bit 6 drops out of 0x040 and bit 2 comes up,
    // leaving 0x004 until both revert.
    EXPECT_EQ(sim->state().inputs, 0x004);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(mmtest::waitUntil([&] { return sim->state().inputs == 0x040; }, 5000));
    // The timer starts after the pulses did, so slightly less than 300 ms may be measured.
    EXPECT_GE(t.elapsed(), 200);
}

TEST_F(BoardSimTest, GarbageHoldsNoFrameStart)
{
    ASSERT_EQ(sim->command("garbage 3000"), "ok");
    const QByteArray g = readBytes(3000);
    EXPECT_EQ(g.size(), 3000);
    EXPECT_FALSE(g.contains(char(0x5F)));
}

// A board that answers no poll but sends a valid frame of another command now and then.
TEST_F(BoardSimTest, SendsStrayFramesAtItsPeriodWhileSilentUntilStopped)
{
    ASSERT_EQ(sim->command("silent 1"), "ok");
    ASSERT_EQ(sim->command("stray 5 200"), "ok");
    QElapsedTimer t;
    t.start();
    port->write(hostFrame(2, 0));  // not answered
    const QByteArray first = readBytes(8);
    const qint64 firstMs = t.elapsed();
    const QByteArray more = readBytes(8 * 4);
    const qint64 fifthMs = t.elapsed();
    ASSERT_EQ(first.size(), 8);
    EXPECT_EQ(hexBytes(first), "5F 05 00 00 00 00 64 F5");
    // The first frame comes one period after the command, not at once. The timer starts a little
    // after it, hence 150 and not 200.
    EXPECT_GE(firstMs, 150);
    ASSERT_EQ(more.size(), 32);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(hexBytes(more.mid(k * 8, 8)), "5F 05 00 00 00 00 64 F5");
    // Four periods lie between the first and the fifth frame: 800 ms, less 50 for jitter.
    EXPECT_GE(fifthMs - firstMs, 4 * 200 - 50) << "one frame per period";
    ASSERT_EQ(sim->command("stray 5 0"), "ok");
    // Clears a frame that was already under way, so that the 600 ms watch, three periods long,
    // sees only frames sent after the stop.
    QThread::msleep(50);
    port->readAll();
    EXPECT_TRUE(readBytes(8, 600).isEmpty()) << "stopped";
}

TEST_F(BoardSimTest, RefusesBadCommands)
{
    // These sit just past the limits: inputs have bits 0 to 9, temperature channels run from 0 to
    // 15, a stray command must fit one byte, and raw needs whole hex pairs.
    for (const char* bad : {"inputs 0x400", "inputs x", "set 10 1", "raw 5", "raw zz", "temp 16 1", "stray 256 10",
                            "stray 5 -1", "fly"})
        EXPECT_TRUE(sim->command(bad).startsWith("error")) << bad;
}

TEST(BoardSimTool, LinksOnlyWhereNothingElseIsAndRemovesItsLinkOnExit)
{
    const QString dev = mmtest::sysRoot() + "/dev/ttyS1";
    {
        BoardSim sim({dev});
        ASSERT_TRUE(sim.start());
        EXPECT_TRUE(QFileInfo(dev).isSymLink());
        EXPECT_TRUE(QFileInfo(dev).symLinkTarget().startsWith("/dev/pts/"));
    }
    EXPECT_FALSE(QFileInfo::exists(dev));
    // exists() follows links and is also false for a dangling one, so this check is what proves
    // the link itself was removed.
    EXPECT_FALSE(QFileInfo(dev).isSymLink());

    // A file that is there (a real device, say) is never replaced.
    mmtest::writeFile(dev, "keep");
    QProcess p;
    p.start(mmtest::binaryDir() + "/bin/boardsim", {"--link", dev});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_EQ(mmtest::readFile(dev), "keep");
}

// A board whose device goes away and comes back on another line (a USB adapter pulled and
// plugged): the port that is open sees its line gone, both while it is away and once a new line
// stands under the name; the port opened again is the board's, which holds no outputs.
TEST_F(BoardSimTest, AnUnpluggedBoardsLineIsGoneUntilItIsOpenedAgain)
{
    ASSERT_TRUE(sim->ok("outputs 5"));
    EXPECT_FALSE(port->lineGone());
    ASSERT_TRUE(sim->ok("unplug"));
    EXPECT_TRUE(port->lineGone());
    EXPECT_FALSE(QFileInfo::exists(link)) << "the link goes with the device";
    EXPECT_TRUE(sim->command("unplug").startsWith("error"));
    ASSERT_TRUE(sim->ok("plug"));
    EXPECT_TRUE(sim->command("plug").startsWith("error"));
    EXPECT_TRUE(port->lineGone()) << "the name leads to another line now";
    // The open port stays on its old line even with the board back. Only closing and opening it
    // again follows the name to the new one.
    port->close();
    ASSERT_TRUE(port->open(QIODevice::ReadWrite));
    EXPECT_FALSE(port->lineGone());
    port->write(hostFrame(2, 0));
    EXPECT_EQ(hexBytes(readBytes(8)), "5F 02 00 00 00 00 61 F5") << "a fresh board: no output held";
}

// The output words apart from the polls: one line per change of the word the host sends, so that
// a person follows what the appliance allowed and withheld without 200 status polls a second.
TEST(BoardSimTool, WritesEachChangedOutputWordToItsOwnLog)
{
    const QString dev = mmtest::sysRoot() + "/dev/ttyS2";
    const QString outputs = mmtest::programDir() + "/outputs.log";
    QProcess p;
    p.start(mmtest::binaryDir() + "/bin/boardsim", {"--link", dev, "--log", mmtest::programDir() + "/board.log",
                                                    "--outputs-log", outputs});
    ASSERT_TRUE(p.waitForReadyRead(10000));
    // The link is opened only after the tool has reported that it is ready.
    ASSERT_TRUE(p.readLine().startsWith("ready"));
    Posix_QextSerialPort port(dev, QextSerialBase::Polling);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite));
    auto frame = [](int cmd, int value) {
        QByteArray f = QByteArray::fromHex("5f00000000f5");
        f[1] = char(cmd);
        f[2] = char(value & 0xFF);
        f[3] = char((value >> 8) & 0xFF);
        f[4] = char(uchar(f[0]) + uchar(f[1]) + uchar(f[2]) + uchar(f[3]));
        return f;
    };
    // -1 stands for a status poll. The repeated 0x005 is no change, so five frames should leave
    // two lines.
    for (int value : {0x005, -1, 0x005, 0x204, -1})
        port.write(value < 0 ? frame(2, 0) : frame(1, value));
    QStringList lines;
    ASSERT_TRUE(mmtest::waitUntil([&] {
        lines = QString::fromUtf8(mmtest::readFile(outputs)).split('\n', Qt::SkipEmptyParts);
        return lines.size() >= 2;
    }, 10000));
    // The log is read again after the tool has ended, so that a surplus line written late would
    // still be counted.
    p.write("quit\n");
    ASSERT_TRUE(p.waitForFinished(10000));
    lines = QString::fromUtf8(mmtest::readFile(outputs)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    // 0x005 sets outputs 0 and 2, and 0x204 sets outputs 2 and 9.
    EXPECT_TRUE(lines[0].endsWith("outputs 0x005 = 0:1 1:0 2:1 3:0 4:0 5:0 6:0 7:0 8:0 9:0")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("outputs 0x204 = 0:0 1:0 2:1 3:0 4:0 5:0 6:0 7:0 8:0 9:1")) << lines[1].toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d{6} \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ").match(lines[0]).hasMatch());
}
