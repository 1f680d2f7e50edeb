// The Modbus/TCP server on port 502 against a raw python3 master (exact bytes on the wire):
// the register map, the exception answers, framing of split and joined requests, the counter
// clear and what it writes, closing while a request waits on the GUI thread, and connections
// that come and go. Each test runs in a private network namespace of its own.
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "netsvc/modbusserver.h"
#include "periphsupport.h"
#include "platform/sys/clock.h"
#include "support/loglines.h"
#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QEventLoop>
#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

// What the server holds, looked at in its own thread; the GUI thread serves events meanwhile
// (a request in flight may be waiting on it).
struct ModbusServerTestPeer {
    // Connections, or -1 when the server does not run.
    static int connections(ModbusServer& s)
    {
        return inPoolThread(s, [](QTcpServer* t) { return int(t->findChildren<QTcpSocket*>().size()); });
    }
    // Runs the idle sweep in the server's thread and waits for it; the connections it left.
    static int sweep(ModbusServer& s)
    {
        return inPoolThread(s, [&s](QTcpServer*) {
            s.sweepConnections();
            return int(s.connections_.size());
        });
    }
    // Runs look in the server's thread, later; nothing when the server does not run.
    static void inPoolThreadAsync(ModbusServer& s, const std::function<void(QTcpServer*)>& look)
    {
        QTcpServer* listening = s.server.data();
        if (listening)
            QMetaObject::invokeMethod(listening, [=] { look(listening); }, Qt::QueuedConnection);
    }

private:
    static int inPoolThread(ModbusServer& s, const std::function<int(QTcpServer*)>& look)
    {
        QTcpServer* listening = s.server.data();
        if (!listening)
            return -1;
        auto result = std::make_shared<std::atomic<int>>(-2);
        QMetaObject::invokeMethod(listening, [=] { result->store(look(listening)); }, Qt::QueuedConnection);
        mmtest::waitUntil([&] { return result->load() != -2; }, 5000);
        return result->load();
    }
};

namespace {

// A sanitizer build serves several times slower: waits that depend on its speed stretch alike.
#ifdef MM_TEST_TIME_FACTOR
constexpr int kTimeFactor = MM_TEST_TIME_FACTOR;
#else
constexpr int kTimeFactor = 1;
#endif

const QString kCountIni = QStringLiteral("cnt_net/workspace/count.ini");

// A main window whose operation-log rows are counted instead of stored.
class RecordingWindow : public RiZuDovezo {
public:
    using RiZuDovezo::InsertRecord;
    void InsertRecord(const QString& remarks, const QString& type) override { rows << remarks + "|" + type; }
    QStringList rows;
};

QString hex(QString spaced)
{
    return spaced.remove(QLatin1Char(' ')).toLower();
}

QStringList repeated(const QString& value)
{
    QStringList out;
    for (int k = 0; k < 8; ++k)
        out << value;
    return out;
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// Serves events (the requests' hops into this thread among them) until the process has ended.
bool serveUntilFinished(QProcess& p, int timeoutMs)
{
    if (p.state() == QProcess::NotRunning)
        return true;
    QEventLoop loop;
    QObject::connect(&p, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return p.state() == QProcess::NotRunning;
}

// Aborts the test program when it is not cancelled within the time given (a deadlock).
class Watchdog {
public:
    Watchdog(int ms, const char* what)
        : thread_([this, ms, what] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return cancelled_; })) {
                fprintf(stderr, "watchdog: %s did not return within %d ms\n", what, ms);
                fflush(stderr);
                abort();
            }
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool cancelled_ = false;
    std::thread thread_;
};

class ModbusServerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Clock::reset();
        server.reset();
        if (win) {
            delete win->countSettings;
            win.reset();
        }
        setCounters(0, 0, 0);
    }

    // The window, its counters (largest camera count 300, 17 NG inspections) and the server on
    // every address, port 502.
    void startAppliance()
    {
        win = std::make_unique<RecordingWindow>();
        win->countSettings = new QSettings(kCountIni, QSettings::IniFormat);
        win->runState = 1;
        win->resultState = 0;
        setCounters(300, 17, 40);
        server = std::make_unique<ModbusServer>();
        ASSERT_TRUE(server->isRunning());
    }

    static void setCounters(int largest, int ng, int cycles)
    {
        for (int k = 0; k < 8; ++k) {
            gAllNum[k] = k == 2 ? largest : largest / 3;
            gFailNum[k] = k == 2 ? 5 : 0;
            gAllCycleNum[k] = cycles;
            gFailCycleNum[k] = cycles / 4;
        }
        gSyncNGNum = ng;
        gSyncNGCycleNum = cycles / 2;
    }

    // Runs the raw master through its steps (GUI events are served meanwhile); its output lines.
    static QStringList master(const QStringList& steps, quint16 port = 502, int timeoutMs = 30000)
    {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), QStringList{script(), QString::number(port)} + steps);
        EXPECT_TRUE(p.waitForStarted(5000));
        EXPECT_TRUE(serveUntilFinished(p, timeoutMs));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static QString script() { return mmtest::sourceDir() + QStringLiteral("/tests/netsvc/modbus/rawmaster.py"); }

    // The answer to one request on a fresh connection (n bytes expected).
    static QString ask(const QString& request, int n) { return master({"s" + hex(request), "r" + QString::number(n)}).value(0); }

    std::unique_ptr<RecordingWindow> win;
    std::unique_ptr<ModbusServer> server;
};

}  // namespace

TEST_F(ModbusServerTest, ReadsAndRefusalsCarryTheExactBytes)
{
    MM_IN_OWN_NETNS();
    startAppliance();
    struct Case {
        const char* name;
        const char* request;
        const char* answer;
    } cases[] = {
        {"read 0-3", "00 01 00 00 00 06 01 03 00 00 00 04", "00 01 00 00 00 0B 01 03 08 00 01 00 00 01 2C 00 11"},
        {"read 2-6", "00 02 00 00 00 06 01 03 00 02 00 05",
         "00 02 00 00 00 0D 01 03 0A 01 2C 00 11 00 00 00 00 00 00"},
        {"read 3 alone, other transaction and unit", "ab cd 00 00 00 06 ff 03 00 03 00 01",
         "ab cd 00 00 00 05 ff 03 02 00 11"},
        {"read the last register", "00 03 00 00 00 06 01 03 ff ff 00 01", "00 03 00 00 00 05 01 03 02 00 00"},
        {"function 4", "00 04 00 00 00 06 01 04 00 00 00 04", "00 04 00 00 00 03 01 84 01"},
        {"function 1", "00 05 00 00 00 06 01 01 00 00 00 04", "00 05 00 00 00 03 01 81 01"},
        {"function 2 alone", "00 06 00 00 00 02 01 02", "00 06 00 00 00 03 01 82 01"},
        {"quantity 0", "00 07 00 00 00 06 01 03 00 00 00 00", "00 07 00 00 00 03 01 83 03"},
        {"quantity 126", "00 08 00 00 00 06 01 03 00 00 00 7e", "00 08 00 00 00 03 01 83 03"},
        {"quantity 65535", "00 09 00 00 00 06 01 03 00 00 ff ff", "00 09 00 00 00 03 01 83 03"},
        {"past register 65535", "00 0a 00 00 00 06 01 03 ff ff 00 02", "00 0a 00 00 00 03 01 83 02"},
        {"read too short for its function", "00 0b 00 00 00 04 01 03 00 00", "00 0b 00 00 00 03 01 83 03"},
        {"read of 11 bytes", "00 0c 00 00 00 05 01 03 00 00 00", "00 0c 00 00 00 03 01 83 03"},
        {"write at 5", "00 0d 00 00 00 09 01 10 00 05 00 01 02 00 01", "00 0d 00 00 00 03 01 90 02"},
        {"write 3-5", "00 0e 00 00 00 0d 01 10 00 03 00 03 06 00 00 00 01 00 00", "00 0e 00 00 00 03 01 90 02"},
        {"write quantity 0", "00 0f 00 00 00 07 01 10 00 04 00 00 00", "00 0f 00 00 00 03 01 90 03"},
        {"write quantity 124", "00 10 00 00 00 07 01 10 00 00 00 7c f8", "00 10 00 00 00 03 01 90 03"},
        {"byte count not twice the quantity", "00 11 00 00 00 09 01 10 00 04 00 01 01 00 01",
         "00 11 00 00 00 03 01 90 03"},
        {"values shorter than the byte count", "00 12 00 00 00 08 01 10 00 04 00 01 02 00",
         "00 12 00 00 00 03 01 90 03"},
        {"write without byte count", "00 13 00 00 00 06 01 10 00 04 00 01", "00 13 00 00 00 03 01 90 03"},
        {"single write at 5", "00 14 00 00 00 06 01 06 00 05 00 01", "00 14 00 00 00 03 01 86 02"},
        {"single write too short", "00 15 00 00 00 05 01 06 00 04 00", "00 15 00 00 00 03 01 86 03"},
        {"single write to register 0", "00 16 00 00 00 06 01 06 00 00 00 07", "00 16 00 00 00 06 01 06 00 00 00 07"},
        {"write to registers 0-3 only", "00 17 00 00 00 0f 01 10 00 00 00 04 08 00 01 00 02 00 03 00 04",
         "00 17 00 00 00 06 01 10 00 00 00 04"},
        {"read 0-3 again", "00 18 00 00 00 06 01 03 00 00 00 04", "00 18 00 00 00 0B 01 03 08 00 01 00 00 01 2C 00 11"},
    };
    // One connection, one request after the other.
    QStringList steps;
    for (const Case& c : cases)
        steps << "s" + hex(c.request) << "r" + QString::number(hex(c.answer).size() / 2);
    const QStringList got = master(steps);
    ASSERT_EQ(got.size(), int(std::size(cases))) << got.join('\n').toStdString();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(got[int(i)], hex(cases[i].answer)) << cases[i].name;
    EXPECT_EQ(win->rows, QStringList());

    // The largest read: 125 registers, the snapshot then zeros.
    const QString all = ask("00 19 00 00 00 06 01 03 00 00 00 7d", 9 + 250);
    EXPECT_EQ(all, hex("00 19 00 00 00 FD 01 03 FA 00 01 00 00 01 2C 00 11") + QString(121 * 4, QLatin1Char('0')));
}

TEST_F(ModbusServerTest, RegistersFollowTheRunAndResultStateAndTheCounters)
{
    MM_IN_OWN_NETNS();
    startAppliance();
    struct Case {
        const char* name;
        int runState, resultState, currentDetect, largest, ng;
        const char* registers;  // 0 to 3
    } cases[] = {
        {"detecting, idle", 1, 0, 0, 300, 17, "0001 0000 012c 0011"},
        {"stopped", 3, 0, 0, 300, 17, "0000 0000 012c 0011"},
        {"NG latched in the first detection", 1, 2, 0, 300, 17, "0001 0001 012c 0011"},
        {"NG latched in a later detection", 1, 2, 3, 300, 17, "0001 0002 012c 0011"},
        {"NG latched while stopped", 3, 2, 1, 300, 17, "0000 0002 012c 0011"},
        {"OK shown", 1, 1, 2, 300, 17, "0001 0000 012c 0011"},
        {"area setting", 1, 3, 0, 300, 17, "0001 0000 012c 0011"},
        {"counts past 16 bits", 1, 0, 0, 70000, 65537, "0001 0000 1170 0001"},
        {"all counts 0", 1, 0, 0, 0, 0, "0001 0000 0000 0000"},
    };
    for (const auto& c : cases) {
        win->runState = c.runState;
        win->resultState = c.resultState;
        win->currentDetect = c.currentDetect;
        setCounters(c.largest, c.ng, 9);
        EXPECT_EQ(ask("00 01 00 00 00 06 01 03 00 00 00 04", 17), hex("0001 0000 000b 01 03 08") + hex(c.registers))
            << c.name;
    }
}

TEST_F(ModbusServerTest, RequestsAreFramedByTheirLengthWhateverTheChunks)
{
    MM_IN_OWN_NETNS();
    startAppliance();
    const QString read1 = hex("00 01 00 00 00 06 01 03 00 00 00 04");
    const QString answer1 = hex("00 01 00 00 00 0B 01 03 08 00 01 00 00 01 2C 00 11");
    const QString read2 = hex("00 02 00 00 00 06 01 03 00 03 00 01");
    const QString answer2 = hex("00 02 00 00 00 05 01 03 02 00 11");
    const QString bad3 = hex("00 03 00 00 00 06 01 04 00 00 00 01");
    const QString answer3 = hex("00 03 00 00 00 03 01 84 01");

    // One request in three chunks 50 ms apart: one answer, nothing more.
    EXPECT_EQ(master({"s" + read1.left(10), "p50", "s" + read1.mid(10, 8), "p50", "s" + read1.mid(18), "r17", "n300"}),
              QStringList({answer1, "NONE"}));
    // A chunk that ends inside the MBAP head.
    EXPECT_EQ(master({"s" + read1.left(6), "p50", "s" + read1.mid(6), "r17"}), QStringList({answer1}));
    // Two and three requests in one send: their answers in order, each with its transaction id.
    EXPECT_EQ(master({"s" + read1 + read2, "r" + QString::number((answer1 + answer2).size() / 2), "n300"}),
              QStringList({answer1 + answer2, "NONE"}));
    EXPECT_EQ(master({"s" + read2 + bad3 + read1, "r" + QString::number((answer2 + answer3 + answer1).size() / 2)}),
              QStringList({answer2 + answer3 + answer1}));
    // A request, then the start of the next joined to it, then the rest.
    EXPECT_EQ(master({"s" + read1 + read2.left(10), "r17", "p50", "s" + read2.mid(10), "r11"}),
              QStringList({answer1, answer2}));
    // A length of 300 (or under 2) closes the connection unanswered; what came before is answered.
    EXPECT_EQ(master({"s" + hex("00 01 00 00 01 2c 01 03 00 00 00 04"), "e"}), QStringList({"EOF"}));
    EXPECT_EQ(master({"s" + hex("00 01 00 00 00 01 01"), "e"}), QStringList({"EOF"}));
    EXPECT_EQ(master({"s" + hex("00 01 00 00 00 00"), "e"}), QStringList({"EOF"}));
    EXPECT_EQ(master({"s" + read1 + hex("00 02 00 00 00 ff 01 03"), "r17", "e"}), QStringList({answer1, "EOF"}));
    // The largest length, 254, is one request (its function is not served).
    EXPECT_EQ(master({"s" + hex("00 04 00 00 00 fe 01 41") + QString(252 * 2, QLatin1Char('0')), "r9", "n200"}),
              QStringList({hex("00 04 00 00 00 03 01 c1 01"), "NONE"}));
    // A frame of another protocol id, whole or in pieces, is discarded unanswered; the requests
    // around it are answered.
    for (const char* other : {"00 09 00 01 00 06 01 03 00 00 00 04", "00 09 ff ff 00 06 01 10 00 04 00 01"}) {
        EXPECT_EQ(master({"s" + read1 + hex(other) + read2, "r" + QString::number((answer1 + answer2).size() / 2), "n300"}),
                  QStringList({answer1 + answer2, "NONE"}))
            << other;
        EXPECT_EQ(master({"s" + hex(other).left(14), "p50", "s" + hex(other).mid(14), "n300", "s" + read2, "r11"}),
                  QStringList({"NONE", answer2}))
            << other;
    }
    // Nine bytes of a request wait for the rest: no answer yet.
    EXPECT_EQ(master({"s" + read1.left(18), "n300"}), QStringList({"NONE"}));
}

TEST_F(ModbusServerTest, WritingOneToRegisterFourClearsThePerCameraCountsOnly)
{
    MM_IN_OWN_NETNS();
    startAppliance();
    struct Case {
        const char* name;
        const char* request;
        const char* answer;
        bool clears;
    } cases[] = {
        {"1 to register 4", "00 01 00 00 00 09 01 10 00 04 00 01 02 00 01", "00 01 00 00 00 06 01 10 00 04 00 01", true},
        {"0 to register 4", "00 02 00 00 00 09 01 10 00 04 00 01 02 00 00", "00 02 00 00 00 06 01 10 00 04 00 01", false},
        {"2 to register 4", "00 03 00 00 00 09 01 10 00 04 00 01 02 00 02", "00 03 00 00 00 06 01 10 00 04 00 01", false},
        {"registers 3-4, 1 for register 4", "00 04 00 00 00 0b 01 10 00 03 00 02 04 12 34 00 01",
         "00 04 00 00 00 06 01 10 00 03 00 02", true},
        {"registers 3-4, 1 for register 3", "00 05 00 00 00 0b 01 10 00 03 00 02 04 00 01 00 00",
         "00 05 00 00 00 06 01 10 00 03 00 02", false},
        {"registers 0-4, 1 for register 4", "00 06 00 00 00 11 01 10 00 00 00 05 0a 00 01 00 01 00 01 00 01 00 01",
         "00 06 00 00 00 06 01 10 00 00 00 05", true},
        {"registers 0-3 only, all 1", "00 07 00 00 00 0f 01 10 00 00 00 04 08 00 01 00 01 00 01 00 01",
         "00 07 00 00 00 06 01 10 00 00 00 04", false},
        {"single write of 1 to register 4", "00 08 00 00 00 06 01 06 00 04 00 01", "00 08 00 00 00 06 01 06 00 04 00 01",
         true},
        {"single write of 0 to register 4", "00 09 00 00 00 06 01 06 00 04 00 00", "00 09 00 00 00 06 01 06 00 04 00 00",
         false},
        {"single write of 1 to register 3", "00 0a 00 00 00 06 01 06 00 03 00 01", "00 0a 00 00 00 06 01 06 00 03 00 01",
         false},
        {"1 to register 4 at 5", "00 0b 00 00 00 0b 01 10 00 04 00 02 04 00 01 00 01", "00 0b 00 00 00 03 01 90 02", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setCounters(300, 17, 40);
        QFile::remove(kCountIni);
        const QStringList got = master({"s" + hex(c.request), "r" + QString::number(hex(c.answer).size() / 2),
                                        "s" + hex("00 63 00 00 00 06 01 03 00 02 00 02"), "r13"});
        ASSERT_EQ(got.size(), 2);
        EXPECT_EQ(got[0], hex(c.answer));
        // Register 2 reads 0 after a clear; register 3 (NG inspections of any camera) is kept.
        EXPECT_EQ(got[1], hex("00 63 00 00 00 07 01 03 04") + (c.clears ? hex("0000 0011") : hex("012c 0011")));
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(gAllNum[k].load(), c.clears ? 0 : (k == 2 ? 300 : 100)) << k;
            EXPECT_EQ(gFailNum[k].load(), c.clears ? 0 : (k == 2 ? 5 : 0)) << k;
            EXPECT_EQ(gAllCycleNum[k].load(), 40) << k;
            EXPECT_EQ(gFailCycleNum[k].load(), 10) << k;
        }
        EXPECT_EQ(gSyncNGNum.load(), 17);
        EXPECT_EQ(gSyncNGCycleNum.load(), 20);
        // A clear is written to disk (by the counter file's own thread); nothing else writes the file.
        ASSERT_TRUE(RiZuDovezo::waitCountsWritten());
        EXPECT_EQ(QFileInfo::exists(kCountIni), c.clears);
        if (c.clears) {
            QSettings saved(kCountIni, QSettings::IniFormat);
            EXPECT_EQ(saved.value("list_allnum").toStringList(), repeated("0"));
            EXPECT_EQ(saved.value("list_failnum").toStringList(), repeated("0"));
            EXPECT_EQ(saved.value("list_allcyclenum").toStringList(), repeated("40"));
            EXPECT_EQ(saved.value("gSyncNGNum").toInt(), 17);
        }
    }
    EXPECT_EQ(win->rows, QStringList());  // no operation-log row
}

TEST_F(ModbusServerTest, StoppingWhileARequestWaitsOnTheGuiThreadNeitherHangsNorClears)
{
    MM_IN_OWN_NETNS();
    startAppliance();
    QFile::remove(kCountIni);
    for (const char* request : {"00 01 00 00 00 09 01 10 00 04 00 01 02 00 01", "00 02 00 00 00 06 01 03 00 00 00 04"}) {
        SCOPED_TRACE(request);
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {script(), "502", "s" + hex(request), "msent", "e"});
        // The GUI thread is busy (no events served) while the request arrives and waits on it.
        ASSERT_TRUE(p.waitForReadyRead(10000));
        QThread::msleep(300);
        {
            Watchdog watchdog(10000, "stopping the server");
            server->deinitialize();
        }
        EXPECT_FALSE(server->isRunning());
        ASSERT_TRUE(mmtest::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 10000));
        // Closed unanswered, and the given-up clear is not done later either.
        EXPECT_EQ(QString::fromLatin1(p.readAllStandardOutput()), "sent\nEOF\n");
        QCoreApplication::processEvents();
        EXPECT_EQ(gAllNum[2].load(), 300);
        ASSERT_TRUE(RiZuDovezo::waitCountsWritten());
        EXPECT_FALSE(QFileInfo::exists(kCountIni));
        // It starts again and answers.
        ASSERT_TRUE(server->reAction(QHostAddress::Any, 502));
        EXPECT_EQ(ask("00 07 00 00 00 06 01 03 00 02 00 01", 11), hex("00 07 00 00 00 05 01 03 02 01 2c"));
    }
}

TEST_F(ModbusServerTest, ConnectionsThatEndLeaveNoDescriptorBehind)
{
    MM_IN_OWN_NETNS();
    startAppliance();
    ask("00 01 00 00 00 06 01 03 00 00 00 04", 17);  // the pool thread and its first socket exist
    const int before = openDescriptors();
    EXPECT_EQ(master({"c1000"}), QStringList({"CYCLES 1000"}));
    // Connections closed by the server go as well.
    for (int i = 0; i < 20; ++i)
        master({"s" + hex("00 01 00 00 01 2c"), "e"});
    EXPECT_TRUE(mmtest::waitUntil([&] { return openDescriptors() <= before; }, 5000))
        << "descriptors before " << before << ", after " << openDescriptors();
    // The connection objects go too.
    EXPECT_TRUE(mmtest::waitUntil([&] { return ModbusServerTestPeer::connections(*server) == 0; }, 5000))
        << ModbusServerTestPeer::connections(*server) << " connections kept";
}

TEST_F(ModbusServerTest, APortInUseLeavesTheSecondServerOffAndTheFirstServing)
{
    MM_IN_OWN_NETNS();
    startAppliance();
    ModbusServer second;
    EXPECT_FALSE(second.isRunning());
    second.deinitialize();  // nothing to stop
    EXPECT_EQ(ask("00 01 00 00 00 06 01 03 00 00 00 04", 17), hex("00 01 00 00 00 0B 01 03 08 00 01 00 00 01 2C 00 11"));
}

TEST_F(ModbusServerTest, AMasterThatDoesNotReadItsAnswersIsNotReadFurther)
{
    MM_IN_OWN_NETNS();
    // Small socket buffers in this namespace, so that answers not taken away pile up in the
    // server rather than in the kernel.
    for (const char* knob : {"/proc/sys/net/ipv4/tcp_wmem", "/proc/sys/net/ipv4/tcp_rmem"}) {
        QFile f(QString::fromLatin1(knob));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << knob;
        f.write("4096 4096 4096\n");
    }
    startAppliance();
    const QString read1 = hex("00 01 00 00 00 06 01 03 00 00 00 04");
    const QString answer1 = hex("00 01 00 00 00 0B 01 03 08 00 01 00 00 01 2C 00 11");
    const int requests = 20000;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MM_TEST_TIME_FACTOR"), QString::number(kTimeFactor));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/usr/bin/python3"), {script(), "502", QStringLiteral("t%1:").arg(requests) + read1, "mflood", "p2000",
                                        QStringLiteral("k%1:").arg(requests * 17) + answer1});
    ASSERT_TRUE(p.waitForStarted(5000));
    // While the master sends and does not read, the answers waiting on its connection stay bounded
    // (looked at every 20 ms; the GUI thread serves the requests' hops meanwhile).
    std::atomic<int> largest{0};
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        ModbusServerTestPeer::inPoolThreadAsync(*server, [&](QTcpServer* t) {
            for (QTcpSocket* c : t->findChildren<QTcpSocket*>())
                largest = qMax(largest.load(), int(c->bytesToWrite()));
        });
    });
    sampler.start(20);
    // 1.8 s of the flood, counted from its first answer held (python's start may take seconds on
    // a loaded machine).
    EXPECT_TRUE(mmtest::waitUntil([&] { return largest.load() > 0; }, 20000)) << "the flood never came";
    mmtest::waitUntil([] { return false; }, 1800);
    sampler.stop();
    EXPECT_LT(largest.load(), 128 * 1024) << "answers held for a master that does not read them";
    // Then it reads them all, each in order (each request hops to the GUI thread: 3 s alone,
    // 6 s under a sanitizer, longer on a loaded machine).
    ASSERT_TRUE(serveUntilFinished(p, 150000 * kTimeFactor));
    EXPECT_EQ(QString::fromLatin1(p.readAllStandardOutput()), QStringLiteral("flood\nSAME %1\n").arg(requests));
}

// Anyone on the plant network may connect: the server keeps 32 masters, a new connection closing
// the one that has been quiet longest of the address holding the most; a master that asks keeps
// its place, and a master of another address keeps its one however quiet it is.
TEST_F(ModbusServerTest, AtMost32MastersAreKeptTheAddressHoldingTheMostGivesUpItsQuietest)
{
    MM_IN_OWN_NETNS();
    startAppliance();
    const QByteArray read1 = QByteArray::fromHex(hex("00 01 00 00 00 06 01 03 00 00 00 04").toLatin1());
    std::vector<std::unique_ptr<QTcpSocket>> held;
    auto open = [&] {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QStringLiteral("127.0.0.1"), 502);
        EXPECT_TRUE(s->waitForConnected(3000));
        held.push_back(std::move(s));
        Clock::advanceMs(10);  // each one has been quiet 10 ms less than the one before
    };
    auto closed = [&](int k) { return mmtest::waitUntil([&] { return held.at(size_t(k))->state() == QAbstractSocket::UnconnectedState; }, 5000); };
    for (int k = 0; k < 40; ++k) {
        open();
        ASSERT_TRUE(mmtest::waitUntil([&] { return ModbusServerTestPeer::connections(*server) == std::min(k + 1, 32); }, 5000))
            << "connection " << k << ": " << ModbusServerTestPeer::connections(*server) << " kept";
    }
    for (int k = 0; k < 8; ++k)
        EXPECT_TRUE(closed(k)) << "connection " << k;
    for (int k = 8; k < 40; ++k)
        EXPECT_EQ(held.at(size_t(k))->state(), QAbstractSocket::ConnectedState) << "connection " << k;

    // The oldest one left asks: it is served and becomes the newest; the next new connection
    // closes the one after it.
    held.at(8)->write(read1);
    ASSERT_TRUE(mmtest::waitUntil([&] { return held.at(8)->bytesAvailable() >= 17; }, 5000));
    EXPECT_EQ(held.at(8)->readAll().toHex(), hex("00 01 00 00 00 0B 01 03 08 00 01 00 00 01 2C 00 11").toLatin1());
    Clock::advanceMs(10);
    open();
    EXPECT_TRUE(closed(9));
    EXPECT_EQ(held.at(8)->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(ModbusServerTestPeer::connections(*server), 32);

    // A master of another address, quieter than any connection of the host that holds the rest.
    QTcpSocket other;
    ASSERT_TRUE(other.bind(QHostAddress(QStringLiteral("127.0.0.2"))));
    other.connectToHost(QStringLiteral("127.0.0.1"), 502);
    ASSERT_TRUE(other.waitForConnected(3000));
    EXPECT_TRUE(closed(10));
    for (int k = 0; k < 10; ++k)
        open();
    EXPECT_TRUE(closed(20));
    EXPECT_EQ(other.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(ModbusServerTestPeer::connections(*server), 32);
    other.write(read1);
    ASSERT_TRUE(mmtest::waitUntil([&] { return other.bytesAvailable() >= 17; }, 5000));
}

// 32 masters on 32 addresses hold every place, 31 of them polling every 0.2 s and the plant's
// SCADA master once a second; a new address every 0.5 s is refused and never closes a master
// within its share that polls (the SCADA master is the quietest of them all). Once a master has
// asked nothing for 10 s it has stopped polling, and a newcomer takes its place.
TEST_F(ModbusServerTest, ANewcomerNeverClosesAPollingMasterWithinItsShare)
{
    MM_IN_OWN_NETNS();
    startAppliance();
    const QByteArray read1 = QByteArray::fromHex(hex("00 01 00 00 00 06 01 03 00 00 00 04").toLatin1());
    auto connectFrom = [&](const QString& ip) {
        auto s = std::make_unique<QTcpSocket>();
        EXPECT_TRUE(s->bind(QHostAddress(ip)));
        s->connectToHost(QStringLiteral("127.0.0.1"), 502);
        s->waitForConnected(3000);  // a refused newcomer may be closed already
        return s;
    };
    auto poll = [&](QTcpSocket& s) {
        if (s.state() != QAbstractSocket::ConnectedState)
            return false;
        s.write(read1);
        const bool got = mmtest::waitUntil([&] { return s.bytesAvailable() >= 17; }, 3000);
        s.readAll();
        return got;
    };
    std::unique_ptr<QTcpSocket> scada = connectFrom(QStringLiteral("127.0.0.100"));
    ASSERT_TRUE(poll(*scada));
    std::vector<std::unique_ptr<QTcpSocket>> fast;
    for (int k = 0; k < 31; ++k) {
        fast.push_back(connectFrom(QStringLiteral("127.0.0.%1").arg(2 + k)));
        ASSERT_TRUE(poll(*fast.back())) << "master " << k;
    }
    ASSERT_TRUE(mmtest::waitUntil([&] { return ModbusServerTestPeer::connections(*server) == 32; }, 5000));

    int asked = 0, answered = 0;
    for (int step = 0; step < 16; ++step) {
        for (int tick = 0; tick < 5; ++tick) {
            Clock::advanceMs(100);
            if (tick % 2 == 0)
                for (auto& m : fast)
                    EXPECT_TRUE(poll(*m));
        }
        std::unique_ptr<QTcpSocket> newcomer = connectFrom(QStringLiteral("127.0.0.%1").arg(40 + step));
        EXPECT_TRUE(mmtest::waitUntil([&] { return newcomer->state() == QAbstractSocket::UnconnectedState; }, 3000))
            << "newcomer " << step << " was kept";
        if (step % 2 == 1) {
            ++asked;
            answered += poll(*scada);
        }
    }
    EXPECT_EQ(answered, asked) << "the SCADA master lost its place";
    EXPECT_EQ(scada->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(ModbusServerTestPeer::connections(*server), 32);

    // The first fast master stops polling; 10 s on, a newcomer takes its place.
    for (int second = 0; second < 10; ++second) {
        Clock::advanceMs(1000);
        EXPECT_TRUE(poll(*scada));
        for (size_t k = 1; k < fast.size(); ++k)
            EXPECT_TRUE(poll(*fast[k]));
    }
    std::unique_ptr<QTcpSocket> newcomer = connectFrom(QStringLiteral("127.0.0.60"));
    EXPECT_TRUE(mmtest::waitUntil([&] { return fast[0]->state() == QAbstractSocket::UnconnectedState; }, 3000))
        << "a master silent for 10 s kept its place";
    EXPECT_TRUE(poll(*newcomer));
    EXPECT_TRUE(poll(*scada));
    EXPECT_EQ(ModbusServerTestPeer::connections(*server), 32);
}

// A master that has sent nothing for a minute (no poll leaves so long a gap) is closed; one that
// polls stays.
TEST_F(ModbusServerTest, AConnectionSilentForAMinuteIsClosed)
{
    MM_IN_OWN_NETNS();
    startAppliance();
    QTcpSocket silent, polling;
    for (QTcpSocket* s : {&silent, &polling}) {
        s->connectToHost(QStringLiteral("127.0.0.1"), 502);
        ASSERT_TRUE(s->waitForConnected(3000));
    }
    ASSERT_TRUE(mmtest::waitUntil([&] { return ModbusServerTestPeer::connections(*server) == 2; }, 5000));
    // The clock's steps leave a second for the test's own running on either side of the minute
    // (the server's periodic sweep also runs on real time).
    Clock::advanceMs(59000);
    EXPECT_EQ(ModbusServerTestPeer::sweep(*server), 2) << "closed before its minute was up";
    polling.write(QByteArray::fromHex(hex("00 02 00 00 00 06 01 03 00 02 00 01").toLatin1()));
    ASSERT_TRUE(mmtest::waitUntil([&] { return polling.bytesAvailable() >= 11; }, 5000));
    polling.readAll();
    Clock::advanceMs(1100);
    EXPECT_EQ(ModbusServerTestPeer::sweep(*server), 1) << "kept after its minute was up";
    EXPECT_TRUE(mmtest::waitUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(polling.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(ModbusServerTestPeer::connections(*server), 1);
}

// Out of descriptors, the server's accept fails and Qt stops accepting for good; a second later
// the server listens anew, so masters are served once descriptors are free. (The test runs in a
// child process of its own: the limit stays there.)
TEST_F(ModbusServerTest, AcceptingGoesOnOnceDescriptorsAreFreeAgain)
{
    MM_IN_OWN_NETNS();
    mmtest::LogLines log;
    startAppliance();
    QString why;
    ASSERT_TRUE(periph::connectWhileExhausted(502, log, &why)) << why.toStdString();
    EXPECT_EQ(ask("00 07 00 00 00 06 01 03 00 02 00 01", 11), hex("00 07 00 00 00 05 01 03 02 01 2c"));
    // On its fresh socket the server accepts on without stopping again.
    const int failures = log.count(QStringLiteral("accepting a connection failed"));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(ask("00 08 00 00 00 06 01 03 00 02 00 01", 11), hex("00 08 00 00 00 05 01 03 02 01 2c"));
    EXPECT_EQ(log.count(QStringLiteral("accepting a connection failed")), failures);
}
