// The serial port class on a pseudo-terminal whose master side the test holds.
#include "platform/serial/posix_qextserialport.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QThread>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <thread>
#include <termios.h>
#include <unistd.h>

namespace {

class Pty {
public:
    Pty()
    {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0)
            slaveName = QString::fromLocal8Bit(name);
    }
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
    // Reads from the master side until n bytes came or the time is up.
    QByteArray readMaster(int n, int timeoutMs = 5000)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < n && t.elapsed() < timeoutMs) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char buf[512];
                const ssize_t r = ::read(master, buf, sizeof buf);
                if (r > 0)
                    got.append(buf, int(r));
            }
        }
        return got;
    }
    int master = -1, slave = -1;
    QString slaveName;
};

termios attrsOf(const Posix_QextSerialPort& port)
{
    termios t{};
    ::tcgetattr(port.handle(), &t);
    return t;
}

} // namespace

TEST(SerialPort, OpensRawWithTheLineSettingsOfTheBoard)
{
    Pty pty;
    ASSERT_FALSE(pty.slaveName.isEmpty());
    Posix_QextSerialPort port(pty.slaveName, QextSerialBase::Polling);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite));
    EXPECT_TRUE(port.isOpen());
    EXPECT_TRUE(port.isSequential());
    ASSERT_TRUE(port.setBaudRate(115200));
    ASSERT_TRUE(port.setDataBits(8));
    port.setParity(QextSerialBase::ParityNone);
    ASSERT_TRUE(port.setStopBits(1));
    port.setFlowControl(QextSerialBase::FlowOff);
    port.setTimeout(1);

    const termios t = attrsOf(port);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
    EXPECT_EQ(cfgetispeed(&t), speed_t(B115200));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    EXPECT_NE(t.c_cflag & CREAD, tcflag_t(0));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), tcflag_t(0));
    EXPECT_EQ(t.c_oflag & OPOST, tcflag_t(0));
}

// A pseudo-terminal keeps 8 data bits and no parity whatever it is told, so those two are
// left to the real line.
TEST(SerialPort, LineSettingsReachTheDeviceAndBadOnesAreRefused)
{
    struct Case {
        const char* name;
        std::function<bool(Posix_QextSerialPort&)> apply;
        bool accepted;
        std::function<bool(const termios&)> check;
    };
    const Case cases[] = {
        {"two stop bits", [](auto& p) { return p.setStopBits(2); }, true,
         [](const termios& t) { return (t.c_cflag & CSTOPB) != 0; }},
        {"hardware flow", [](auto& p) { p.setFlowControl(QextSerialBase::FlowHardware); return true; }, true,
         [](const termios& t) { return (t.c_cflag & CRTSCTS) != 0; }},
        {"software flow", [](auto& p) { p.setFlowControl(QextSerialBase::FlowXonXoff); return true; }, true,
         [](const termios& t) { return (t.c_iflag & IXON) != 0; }},
        {"9600 baud", [](auto& p) { return p.setBaudRate(9600); }, true,
         [](const termios& t) { return cfgetospeed(&t) == B9600; }},
        {"unknown speed keeps 115200", [](auto& p) { return p.setBaudRate(12345); }, false,
         [](const termios& t) { return cfgetospeed(&t) == B115200; }},
        {"nine data bits keep 8", [](auto& p) { return p.setDataBits(9); }, false,
         [](const termios& t) { return (t.c_cflag & CSIZE) == CS8; }},
        {"three stop bits keep 1", [](auto& p) { return p.setStopBits(3); }, false,
         [](const termios& t) { return (t.c_cflag & CSTOPB) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        Posix_QextSerialPort port(pty.slaveName, QextSerialBase::Polling);
        port.setBaudRate(115200);  // before open: applied at open
        ASSERT_TRUE(port.open(QIODevice::ReadWrite));
        EXPECT_EQ(c.apply(port), c.accepted);
        EXPECT_TRUE(c.check(attrsOf(port)));
    }
}

TEST(SerialPort, CountsWaitingBytesAndPassesEveryByteValueUnchanged)
{
    Pty pty;
    Posix_QextSerialPort port(pty.slaveName, QextSerialBase::Polling);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite));
    port.setBaudRate(115200);
    port.setTimeout(1);
    EXPECT_LE(port.bytesWaiting(), 0);

    QByteArray all;
    for (int v = 0; v < 256; ++v)
        all.append(char(v));
    ASSERT_EQ(::write(pty.master, all.constData(), size_t(all.size())), all.size());
    ASSERT_TRUE(mmtest::waitUntil([&] { return port.bytesWaiting() == 256; }));
    EXPECT_EQ(port.bytesAvailable(), 256);
    char buf[300];
    EXPECT_EQ(port.read(buf, 100), 100);
    EXPECT_EQ(port.bytesWaiting(), 156);
    EXPECT_EQ(port.read(buf + 100, 200), 156);
    EXPECT_EQ(QByteArray(buf, 256), all);

    EXPECT_EQ(port.write(all), 256);
    EXPECT_EQ(pty.readMaster(256), all);
}

// Bytes that came in before the port was opened (the replies a killed run never read, noise at
// power-on) say nothing of the board's state now: the first read sees only what came after.
TEST(SerialPort, BytesFromBeforeTheOpenAreNotRead)
{
    Pty pty;
    termios raw{};
    ASSERT_EQ(::tcgetattr(pty.slave, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &raw), 0);
    const QByteArray stale("\x5F\x02\x01\x00\xF4\x00\x56\xF5", 8);  // a status reply: input 1 active
    ASSERT_EQ(::write(pty.master, stale.constData(), size_t(stale.size())), stale.size());
    int queued = 0;
    ASSERT_TRUE(mmtest::waitUntil([&] { return ::ioctl(pty.slave, FIONREAD, &queued) == 0 && queued == 8; }));

    Posix_QextSerialPort port(pty.slaveName, QextSerialBase::Polling);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite));
    port.setTimeout(1);
    const QByteArray fresh("\x5F\x02\x00\x00\xF4\x00\x55\xF5", 8);
    ASSERT_EQ(::write(pty.master, fresh.constData(), size_t(fresh.size())), fresh.size());
    ASSERT_TRUE(mmtest::waitUntil([&] { return port.bytesWaiting() >= 8; }));
    char buf[32];
    EXPECT_EQ(QByteArray(buf, int(port.read(buf, sizeof buf))), fresh);
}

TEST(SerialPort, AReadWaitsAtMostTheTimeOut)
{
    Pty pty;
    Posix_QextSerialPort port(pty.slaveName, QextSerialBase::Polling);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite));
    char buf[16];
    QElapsedTimer t;

    port.setTimeout(0);
    t.start();
    EXPECT_EQ(port.read(buf, 16), 0);
    EXPECT_LT(t.elapsed(), 100);

    port.setTimeout(300);
    t.restart();
    EXPECT_EQ(port.read(buf, 16), 0);
    EXPECT_GE(t.elapsed(), 250);

    // A byte arriving within the time-out ends the wait.
    port.setTimeout(5000);
    // A plain thread: its join orders the write before the pty is closed, also for the race
    // checker (a QThread's end is signalled inside Qt, which it does not see).
    std::thread writer([&] {
        QThread::msleep(100);
        ::write(pty.master, "Z", 1);
    });
    t.restart();
    EXPECT_EQ(port.read(buf, 16), 1);
    EXPECT_EQ(buf[0], 'Z');
    EXPECT_LT(t.elapsed(), 4000);
    writer.join();
}

TEST(SerialPort, AMissingDeviceDoesNotOpen)
{
    Posix_QextSerialPort port(mmtest::programDir() + "/no-such-tty", QextSerialBase::Polling);
    EXPECT_FALSE(port.open(QIODevice::ReadWrite));
    EXPECT_FALSE(port.isOpen());
    EXPECT_LE(port.bytesWaiting(), 0);
    // A file that is not a terminal cannot take line settings.
    const QString plain = mmtest::writeFile("plain", "x");
    Posix_QextSerialPort notTty(plain, QextSerialBase::Polling);
    EXPECT_FALSE(notTty.open(QIODevice::ReadWrite));
}
