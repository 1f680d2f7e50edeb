// Real Modbus masters against the running appliance on port 502: mbpoll and pymodbus read the
// registers and clear the per-camera counts, tshark decodes every answer as Modbus/TCP, and
// connections that come and go leave the appliance's descriptor count flat.
#include "cyclefixture.h"
#include "params/wizardpara.h"
#include "support/appliance.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

// Waits until the appliance accepts connections on port 502.
bool listening(int timeoutMs = 60000)
{
    return mmtest::waitUntil([] {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), 502);
        return s.waitForConnected(200);
    }, timeoutMs);
}

// A program's exit code and output (stdout and stderr together).
int run(const QString& program, const QStringList& args, QString* out, int timeoutMs = 30000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(3000);
        return -2;
    }
    *out = QString::fromLocal8Bit(p.readAll());
    return p.exitCode();
}

// mbpoll's registers 0-3 ("[0]: 1" lines), or its output when it failed.
std::string mbpollRead()
{
    QString out;
    const int rc = run("mbpoll", {"-m", "tcp", "-0", "-a", "1", "-r", "0", "-c", "4", "-t", "4", "-1", "-p", "502",
                                  "127.0.0.1"},
                       &out);
    if (rc != 0)
        return QStringLiteral("mbpoll failed (%1): %2").arg(rc).arg(out).toStdString();
    QStringList values;
    const QRegularExpression line(QStringLiteral("\\[(\\d+)\\]:\\s+(-?\\d+)"));
    for (auto m = line.globalMatch(out); m.hasNext();)
        values << m.next().captured(2);
    return values.join(' ').toStdString();
}

// Reads until mbpoll shows `expected` (a cycle is under way meanwhile); the last reading.
std::string waitForMbpoll(const std::string& expected, int timeoutMs = 10000)
{
    std::string last;
    mmtest::waitUntil([&] {
        last = mbpollRead();
        return last == expected;
    }, timeoutMs);
    return last;
}

// The count.ini the appliance starts from: largest per-camera count 300, 17 NG inspections.
void writeCounts(mmtest::Appliance& app)
{
    mmtest::writeFile(app.path("cnt_net/workspace/count.ini"),
                      "[General]\nlist_allnum=120, 300, 0, 0, 0, 0, 0, 0\nlist_failnum=4, 9, 0, 0, 0, 0, 0, 0\n"
                      "gSyncNGNum=17\nlist_allcyclenum=60, 150, 0, 0, 0, 0, 0, 0\n"
                      "list_failcyclenum=2, 3, 0, 0, 0, 0, 0, 0\ngSyncNGcycleNum=5\n");
}

QStringList eightZeros()
{
    QStringList out;
    for (int k = 0; k < 8; ++k)
        out << QStringLiteral("0");
    return out;
}

QStringList countList(const mmtest::Appliance& app, const char* key)
{
    return app.countIni(QString::fromLatin1(key)).toStringList();
}

// The appliance's process: the mouldmonitor whose working directory is the program folder.
qint64 appliancePid(const mmtest::Appliance& app)
{
    const QString dir = QFileInfo(app.dir()).canonicalFilePath();
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        if (mmtest::readFile("/proc/" + entry + "/comm").trimmed() != "mouldmonitor")
            continue;
        if (QFileInfo("/proc/" + entry + "/cwd").canonicalFilePath() == dir)
            return pid;
    }
    return -1;
}

int descriptors(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

QString source(const char* relative)
{
    return mmtest::sourceDir() + QLatin1Char('/') + QString::fromLatin1(relative);
}

}  // namespace

TEST(ModbusMasters, MbpollAndPymodbusReadAndClearWhileTsharkDecodesEveryAnswer)
{
    QString why;
    ASSERT_TRUE(mmtest::enterPrivateNetwork(&why)) << why.toStdString();
    mmtest::Appliance app;
    app.prepare();
    writeCounts(app);

    // tshark on the namespace's loopback, for the whole conversation.
    const QString capture = app.path("modbus.pcapng");
    QProcess tshark;
    tshark.start("tshark", {"-i", "lo", "-f", "tcp port 502", "-w", capture});
    ASSERT_TRUE(tshark.waitForStarted(5000));
    ASSERT_TRUE(mmtest::waitUntil([&] {
        tshark.waitForReadyRead(100);
        return tshark.readAllStandardError().contains("Capturing on") || QFileInfo(capture).size() > 0;
    }, 15000));

    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(listening());
    // mbpoll: detecting, nothing latched, 300 and 17.
    EXPECT_EQ(mbpollRead(), "1 0 300 17");
    // pymodbus: reads, clears with write_registers(4, [1]), and gets exceptions for what is not served.
    const int rowsBefore = app.records().size();
    QString out;
    ASSERT_EQ(run("/usr/bin/python3", {source("tests/e2e/modbus/pymaster.py"), "502"}, &out), 0) << out.toStdString();
    EXPECT_EQ(out.split('\n', Qt::SkipEmptyParts),
              QStringList({"read 1 0 300 17", "clear ok 4 1", "read 1 0 0 17", "range exception 2", "quantity exception 3",
                           "write5 exception 2", "input exception 1"}))
        << out.toStdString();
    // count.ini is rewritten by its own thread, a moment after the clear is answered.
    EXPECT_TRUE(mmtest::waitUntil([&] { return countList(app, "list_allnum") == eightZeros(); }, 5000))
        << countList(app, "list_allnum").join(',').toStdString();
    EXPECT_EQ(countList(app, "list_failnum"), eightZeros());
    EXPECT_EQ(countList(app, "list_allcyclenum"), QStringList({"60", "150", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(app.countIni("gSyncNGNum").toInt(), 17);
    EXPECT_EQ(app.records().size(), rowsBefore);  // no operation-log row

    // Stopped and started on fresh counts: mbpoll clears with one written value (function 6).
    app.stop();
    writeCounts(app);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(listening());
    EXPECT_EQ(mbpollRead(), "1 0 300 17");
    ASSERT_EQ(run("mbpoll", {"-m", "tcp", "-0", "-a", "1", "-r", "4", "-t", "4", "-1", "-p", "502", "127.0.0.1", "1"}, &out),
              0)
        << out.toStdString();
    EXPECT_EQ(mbpollRead(), "1 0 0 17");
    EXPECT_TRUE(mmtest::waitUntil([&] { return countList(app, "list_allnum") == eightZeros(); }, 5000))
        << countList(app, "list_allnum").join(',').toStdString();

    // Every answer the appliance sent decodes as Modbus/TCP, none malformed.
    QThread::msleep(500);
    ::kill(pid_t(tshark.processId()), SIGINT);
    ASSERT_TRUE(tshark.waitForFinished(10000));
    ASSERT_EQ(run("tshark", {"-r", capture, "-Y", "tcp.srcport == 502 && tcp.len > 0", "-T", "fields", "-e",
                             "mbtcp.trans_id", "-e", "modbus.func_code", "-e", "_ws.malformed"},
                  &out),
              0)
        << out.toStdString();
    QStringList answers;
    for (const QString& l : out.split('\n', Qt::SkipEmptyParts))
        if (!l.startsWith("Running as user"))
            answers << l;
    EXPECT_GE(answers.size(), 10) << out.toStdString();
    for (const QString& a : answers) {
        const QStringList f = a.split('\t');
        ASSERT_GE(f.size(), 2) << a.toStdString();
        EXPECT_FALSE(f[0].isEmpty()) << "not decoded as Modbus/TCP: " << a.toStdString();
        EXPECT_FALSE(f[1].isEmpty()) << "no function: " << a.toStdString();
        EXPECT_TRUE(f.size() < 3 || f[2].isEmpty()) << "malformed: " << a.toStdString();
    }
    ASSERT_EQ(run("tshark", {"-r", capture, "-Y", "_ws.malformed || _ws.expert.severity == error"}, &out), 0);
    EXPECT_EQ(out.trimmed().remove(QRegularExpression("^Running as user[^\n]*\n?")), QString()) << out.toStdString();
}

TEST(ModbusMasters, ConnectionsThatComeAndGoLeaveTheDescriptorCountFlat)
{
    mmtest::Appliance app;
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(listening());
    const qint64 pid = appliancePid(app);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(mbpollRead(), "1 0 0 0");
    QThread::msleep(500);
    const int before = descriptors(pid);
    QString out;
    ASSERT_EQ(run("/usr/bin/python3", {source("tests/netsvc/modbus/rawmaster.py"), "502", "c1000"}, &out, 120000), 0)
        << out.toStdString();
    EXPECT_EQ(out.trimmed(), "CYCLES 1000");
    EXPECT_TRUE(mmtest::waitUntil([&] { return descriptors(pid) <= before; }, 5000))
        << "descriptors before " << before << ", after " << descriptors(pid);
    EXPECT_EQ(mbpollRead(), "1 0 0 0");
}

TEST(ModbusMasters, MbpollFollowsTheCyclesAndSeesAMouldNgLatched)
{
    mmtest::Appliance app;
    bool ok = false;
    // Only the mould detection (the second), on input 0; an NG stays latched.
    cyclee2e::prepare(app, [](WizardPara& p) {
        p.isDetectProd = 0;
        p.isDetectEnabled[0] = 0;
    }, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(listening());
    EXPECT_EQ(mbpollRead(), "1 0 0 0");

    auto trigger = [&](bool partLeft) {
        ASSERT_TRUE(app.selectFrame(partLeft ? 1 : 0, 0));
        ASSERT_TRUE(app.triggerInput(0, 300));
    };
    trigger(false);
    EXPECT_EQ(waitForMbpoll("1 0 1 0"), "1 0 1 0") << "an OK cycle counts";
    trigger(true);
    // The latch stops detection (register 0 reads 0) and names a later detection (register 1: 2).
    EXPECT_EQ(waitForMbpoll("0 2 2 1"), "0 2 2 1") << "the mould NG latched";

    // Cleared through function 16 (registers 3 and 4, mbpoll's form for two values): the
    // per-camera count goes, the NG count of any camera and the latch stay.
    QString out;
    ASSERT_EQ(run("mbpoll", {"-m", "tcp", "-0", "-a", "1", "-r", "3", "-t", "4", "-1", "-p", "502", "127.0.0.1", "0", "1"},
                  &out),
              0)
        << out.toStdString();
    EXPECT_EQ(mbpollRead(), "0 2 0 1");
    // count.ini follows the clearing once it is written out (a loaded machine lets the reply
    // overtake the file).
    EXPECT_TRUE(mmtest::waitUntil([&] {
        return countList(app, "list_allnum") == eightZeros() && countList(app, "list_failnum") == eightZeros();
    }, 5000)) << countList(app, "list_allnum").join(' ').toStdString() << " / "
              << countList(app, "list_failnum").join(' ').toStdString();
}
