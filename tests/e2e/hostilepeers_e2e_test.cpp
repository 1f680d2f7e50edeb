// Hostile peers on the plant network against the real appliance, in the test's own network
// namespace, with the stall watch on: a host holding Modbus connections, a subscriber sending
// megabytes, requests pipelined behind a running job, an update server whose listings never end
// or weigh megabytes and whose packages mislead. What a machine would see is read back: the
// descriptors and threads the process holds, its memory, the HTTP answers, operation-log rows,
// result pictures and the files in the program folder, and the GUI thread's stalls. Each test
// prints its figures.
#include "../netsvc/e2e/apicurl.h"
#include "cyclefixture.h"

#include "support/appliance.h"
#include "support/busyloops.h"
#include "support/screenstates.h"
#include "support/testsupport.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <vector>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

// The helpers and the tests share a namespace of their own: the e2e programs are compiled in
// batches, whose other sources have helpers of the same names.
namespace hostilepeers {

QString source(const char* relative)
{
    return mmtest::sourceDir() + QLatin1Char('/') + QLatin1String(relative);
}

int descriptors(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// A field of /proc/<pid>/status as a number (Threads, VmRSS in kB), -1 when the process is gone.
qint64 statusField(qint64 pid, const char* name)
{
    for (const QByteArray& line : mmtest::readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith(QByteArray(name) + ':'))
            return line.mid(int(qstrlen(name)) + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Bytes of the info log files of the run.
qint64 infoLogBytes(const mmtest::Appliance& app)
{
    qint64 n = 0;
    for (const QFileInfo& f : QDir(app.path(QStringLiteral("cnt_net/workspace/log"))).entryInfoList({QStringLiteral("LOG_*")}, QDir::Files))
        n += f.size();
    return n;
}

int pictures(const mmtest::Appliance& app)
{
    int n = 0;
    for (QDirIterator it(app.path(QStringLiteral("alarmimage")), {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++n;
    return n;
}

// The API switched on, the stall watch on.
void apiOn(mmtest::Appliance& app)
{
    app.options.env.insert(QStringLiteral("MM_STALL_WATCH"), QStringLiteral("1"));
    mmtest::writeFile(app.path(QStringLiteral("cnt_net/config.json")),
                      QJsonDocument(QJsonObject{{"devicename", "press7"}, {"device_workapifunc", true}}).toJson());
}

// When the appliance had started: the GUI thread's work of the start-up is not the peers'.
QDateTime gServingSince;

bool started(mmtest::Appliance& app)
{
    // The network services start after the ready row; the notification is the start-up's last step.
    const bool up = app.start() && app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))) && app.pid() > 0;
    gServingSince = QDateTime::currentDateTime();
    return up;
}

// A program's output lines; events are not needed meanwhile (the appliance is another process).
QStringList run(const QString& program, const QStringList& args, int timeoutMs = 120000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000) || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(3000);
    }
    return QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The GUI thread was never held by the appliance's own work nor by a lock that work beside it
// kept, once the appliance had started: the start-up's work is not the peers'.
void expectGuiThreadNeverHeld(const mmtest::Appliance& app)
{
    mmtest::expectGuiThreadNeverHeld(app, "beside the peers", gServingSince);
}

void printStalls(const mmtest::Appliance& app)
{
    std::printf("GUI stalls: %d lines, longest %d ms, longest of its own %d ms, longest in CPU time %d ms\n%s\n", app.stallCount(),
                app.longestStallMs(), app.longestOwnStallMs(), app.stallFigures(gServingSince).cpuMs,
                app.stallLines().toStdString().c_str());
}

// A child that dies with the test.
class Child : public QProcess {
protected:
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }
};

// One host holds 1,100 idle Modbus connections while the appliance may have 1,024 descriptors:
// the server keeps 32 of them, so the HTTP API answers, clearing the counts writes its row, the
// cycle stores its result pictures and a master polling meanwhile is served; afterwards the
// descriptors are back where they were.
TEST(HostilePeersE2E, IdleModbusConnectionsLeaveTheApplianceItsDescriptors)
{
    mmtest::Appliance app;
    bool ok = false;
    cyclee2e::prepareLatencyRun(app, &ok);
    ASSERT_TRUE(ok);
    apiOn(app);
    // The appliance's descriptor limit as Debian gives a process: 1,024.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit appliance = saved;
    appliance.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &appliance), 0);
    const bool up = started(app);
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(up) << app.output().toStdString();
    ASSERT_TRUE(app.camera(QStringLiteral("select 0 0")).startsWith(QLatin1String("ok")));
    const qint64 pid = app.pid();
    ASSERT_TRUE(mmtest::waitUntil([] {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), 502);
        return s.waitForConnected(200);
    }, 30000));
    const int before = descriptors(pid);

    Child holder;
    holder.start(QStringLiteral("/usr/bin/python3"), {source("tests/netsvc/modbus/holdmasters.py"), "502", "1100"});
    ASSERT_TRUE(holder.waitForReadyRead(60000));
    const QByteArray held = holder.readLine().trimmed();
    // The count settles once the server has taken (and closed) what it was offered.
    int during = descriptors(pid);
    mmtest::waitUntil([&] {
        const int now = descriptors(pid);
        const bool settled = now == during;
        during = now;
        QThread::msleep(500);
        return settled;
    }, 30000);
    const int peak = during;

    const apicurl::Http products = apicurl::curl(QStringLiteral("get_product_infos"));
    const apicurl::Http cleared = apicurl::curl(QStringLiteral("set_clear_curcount"));
    const bool row = app.waitForRecord(QRegularExpression(QStringLiteral("^API: 清除计数$")), 10000);
    const int picturesBefore = pictures(app);
    EXPECT_TRUE(app.pulseInput(0, 150));
    const bool stored = mmtest::waitUntil([&] { return pictures(app) > picturesBefore; }, 10000);
    const QStringList polled = run(QStringLiteral("mbpoll"), {"-m", "tcp", "-0", "-a", "1", "-r", "0", "-c", "4", "-t", "4", "-1",
                                                             "-p", "502", "127.0.0.1"}, 30000);
    const bool modbusServed = polled.join('\n').contains(QLatin1String("[0]:"));

    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    const QByteArray stillOpen = holder.readAllStandardOutput().trimmed();
    EXPECT_TRUE(mmtest::waitUntil([&] { return descriptors(pid) <= before + 2; }, 10000));
    const int after = descriptors(pid);
    const apicurl::Http later = apicurl::curl(QStringLiteral("get_product_infos"));

    std::printf("descriptors: %d before, %d while one host %s of 1100 idle masters (%s at the end), %d after\n", before, peak,
                held.constData(), stillOpen.constData(), after);
    std::printf("meanwhile: get_product_infos %d, set_clear_curcount %d, its row %s, result picture %s, mbpoll %s; "
                "afterwards get_product_infos %d; \"result image not written\" %d times\n",
                products.status, cleared.status, row ? "written" : "missing", stored ? "stored" : "missing",
                modbusServed ? "served" : "not served", later.status, app.countLog(QStringLiteral("result image not written")));
    printStalls(app);
    EXPECT_LE(peak, before + 32 + 8) << "the idle connections took the appliance's descriptors";
    EXPECT_EQ(products.status, 200);
    EXPECT_EQ(cleared.status, 200);
    EXPECT_TRUE(row);
    EXPECT_TRUE(stored);
    EXPECT_TRUE(modbusServed) << polled.join('\n').toStdString();
    EXPECT_EQ(later.status, 200);
    EXPECT_EQ(app.countLog(QStringLiteral("result image not written")), 0);
    expectGuiThreadNeverHeld(app);
}

// A subscriber that sends 19 MB at a time, and bodies of every hostile shape up to the bound:
// the big ones are answered 413 before they are parsed, a registry holding the address's share
// says that it did not take the new subscribers, the log grows by lines, not megabytes, and the
// GUI thread never stalls.
TEST(HostilePeersE2E, SubscriberBodiesNeitherStallTheGuiThreadNorFloodTheLog)
{
    mmtest::Appliance app;
    app.prepare();
    apiOn(app);
    ASSERT_TRUE(started(app)) << app.output().toStdString();
    const qint64 pid = app.pid();
    const qint64 logBefore = infoLogBytes(app);
    const qint64 rssBefore = statusField(pid, "VmRSS");

    QJsonArray full;
    for (int i = 0; i < 64; ++i)
        full.append(QJsonObject{{"subscriber_ip", "10.0.0.1"}, {"subscriber_port", 20000 + i}, {"subscriber_topic", "detected_info"}});
    ASSERT_EQ(apicurl::curl(QStringLiteral("subscriber_baseinfo"), {{"subscriber", full}}).status, 200);

    const QString products = QStringLiteral("/v18/http/get_product_infos=") + mmtest::writeFile(QStringLiteral("empty.json"), "{}");
    QStringList bigAnswers;
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < 3; ++k)
        bigAnswers << run(QStringLiteral("/usr/bin/python3"), {source("tests/netsvc/api/pipelined.py"), "10100", "--big",
                                                      QString::number(19 * 1024 * 1024), products}).value(1);
    const qint64 bigMs = t.elapsed();

    QJsonArray more;
    for (int i = 0; i < 500; ++i)
        more.append(QJsonObject{{"subscriber_ip", "10.0.0.2"}, {"subscriber_port", 30000 + i}, {"subscriber_topic", "detected_picture"}});
    const apicurl::Http refused = apicurl::curl(QStringLiteral("subscriber_baseinfo"), {{"subscriber", more}});
    const QStringList hostile = run(QStringLiteral("/usr/bin/python3"), {source("tests/netsvc/api/hostilebodies.py"), "10100", "5", "40", "65536"});
    int answered = 0;
    QStringList nulKeys;  // keys that differ only after a raw NUL: refused as malformed
    for (const QString& line : hostile) {
        answered += line.endsWith(QLatin1String(" 200")) || line.endsWith(QLatin1String(" 400"));
        if (line.contains(QLatin1String(" nul_keys ")))
            nulKeys << line.section(QLatin1Char(' '), 2);
    }
    const qint64 logGrowth = infoLogBytes(app) - logBefore;
    const qint64 rssAfter = statusField(pid, "VmRSS");

    std::printf("3 x 19 MB bodies: %s in %lld ms; a full registry asked for 500 more: \"%s\"; %d of %d hostile bodies "
                "answered; info log grew by %lld bytes, %d \"registry full\" lines; VmRSS %lld kB before, %lld kB after\n",
                bigAnswers.join(QStringLiteral(", ")).toStdString().c_str(), static_cast<long long>(bigMs),
                refused.result().value(QStringLiteral("errorstring")).toString().toStdString().c_str(), answered, int(hostile.size()),
                static_cast<long long>(logGrowth), app.countLog(QStringLiteral("registry full")), static_cast<long long>(rssBefore),
                static_cast<long long>(rssAfter));
    printStalls(app);
    EXPECT_EQ(bigAnswers.join(QStringLiteral(", ")).toStdString(), "413 200, 413 200, 413 200");
    EXPECT_EQ(refused.result().value(QStringLiteral("errorstring")).toString().toStdString(), "订阅已满");
    EXPECT_EQ(refused.result().value(QStringLiteral("subscribe_result")).toArray().size(), 16) << "one address's share";
    EXPECT_LE(app.countLog(QStringLiteral("registry full")), 1 + int(hostile.size())) << "one line per request at most";
    EXPECT_EQ(answered, int(hostile.size()));
    ASSERT_FALSE(nulKeys.isEmpty()) << "the seed sends no body with NUL keys";
    EXPECT_EQ(nulKeys.count(QStringLiteral("400")), nulKeys.size()) << nulKeys.join(' ').toStdString();
    EXPECT_LT(logGrowth, 512 * 1024);
    expectGuiThreadNeverHeld(app);
}

// Requests pipelined on one connection are served in order, each after the one before, whatever
// path and whatever job runs: a hundred connections in a row, each with three requests of one path
// in one write, for the three paths whose answers run as jobs beside the GUI thread and for
// clearing the counts; then the clock's path with the two requests behind the first sent while
// its job runs (the dispatcher refuses 503 only another connection's request of a busy path). A
// peer clearing the counts 60 times in a row is answered every time; the rows it leaves are its
// share of a minute.
TEST(HostilePeersE2E, PipelinedRequestsOfOneConnectionAreServedInOrder)
{
    mmtest::Appliance app;
    const QString standins = mmtest::programDir() + QStringLiteral("/standins");
    mmtest::installStandIn(QStringLiteral("date"), "#!/bin/sh\n");
    mmtest::installStandIn(QStringLiteral("hwclock"), "#!/bin/sh\n");
    app.options.env.insert(QStringLiteral("MM_STANDIN_DIR"), standins);
    app.options.env.insert(QStringLiteral("PATH"), standins + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    app.prepare();
    apiOn(app);
    ASSERT_TRUE(started(app)) << app.output().toStdString();
    QElapsedTimer minute;
    minute.start();
    const struct {
        const char* route;
        QJsonObject body;
    } cases[] = {
        {"production_count_bytime", {{"starttime", "2024-05-01 10:30:00"}, {"finishtime", "2024-05-01 12:10:00"}}},
        {"set_localclock", {{"datetime", "2024-03-01 08:00:00"}}},
        {"get_records", {{"datetime_start", "2024-03-01 00:00:00"}, {"datetime_end", "2024-03-03 23:59:59"}}},
        {"set_clear_curcount", {}},
    };
    QElapsedTimer t;
    t.start();
    for (const auto& c : cases) {
        const QString arg = QStringLiteral("/v18/http/") + QLatin1String(c.route) + QLatin1Char('=')
            + mmtest::writeFile(QStringLiteral("%1.json").arg(QLatin1String(c.route)), QJsonDocument(c.body).toJson(QJsonDocument::Compact));
        const QString line = run(QStringLiteral("/usr/bin/python3"), {source("tests/netsvc/api/pipelined.py"), "10100", "--repeat", "100", arg, arg, arg}).value(1);
        std::printf("%s, three requests in one write on each of 100 connections in a row: %s\n", c.route, line.toStdString().c_str());
        EXPECT_TRUE(line.startsWith(QLatin1String("100 of 100 connections answered 200 in order"))) << c.route << ": " << line.toStdString();
    }
    std::printf("1,200 requests in %lld ms\n", static_cast<long long>(t.elapsed()));
    EXPECT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^API: 修改系统时间,2024-03-01 08:00:00$")), 5000));

    // The clock's job now takes 0.3 s: the two requests behind the first reach the dispatcher while it runs.
    mmtest::installStandIn(QStringLiteral("date"), "#!/bin/sh\nsleep 0.3\n");
    const QString clock = QStringLiteral("/v18/http/set_localclock=") + mmtest::writeFile(QStringLiteral("clock.json"), R"({"datetime":"2024-03-01 09:00:00"})");
    const QString products = QStringLiteral("/v18/http/get_product_infos=-");
    const QString behind = run(QStringLiteral("/usr/bin/python3"), {source("tests/netsvc/api/pipelined.py"), "10100", "--repeat", "3", "--gap-ms", "100",
                                                          clock, products, clock}).value(1);
    std::printf("set_localclock, get_product_infos, set_localclock, the last two sent 100 ms after the first, 3 connections: %s\n",
                behind.toStdString().c_str());
    EXPECT_TRUE(behind.startsWith(QLatin1String("3 of 3 connections answered 200 in order"))) << behind.toStdString();

    // Every change of the clock left its row, whatever else the peer asked.
    const int clockRows = app.sql(QStringLiteral("RECORD.db"), QStringLiteral("SELECT count(*) FROM RECORD WHERE remarks LIKE 'API: 修改系统时间,%'"))
                              .value(0).value(0).toInt();
    EXPECT_EQ(clockRows, 3 * 100 + 3 * 2) << "a change of the clock without its row";
    // A peer clearing the counts 60 times in a row, each request once the one before was answered.
    const QString clearRows = QStringLiteral("SELECT count(*) FROM RECORD WHERE remarks = 'API: 清除计数'");
    const int rowsBefore = app.sql(QStringLiteral("RECORD.db"), clearRows).value(0).value(0).toInt();
    QStringList clears{source("tests/netsvc/api/pipelined.py"), "10100", "--serial"};
    for (int k = 0; k < 60; ++k)
        clears << QStringLiteral("/v18/http/set_clear_curcount=-");
    const QString answers = run(QStringLiteral("/usr/bin/python3"), clears).value(1);
    const int rows = app.sql(QStringLiteral("RECORD.db"), clearRows).value(0).value(0).toInt();
    const int cleared = answers.count(QLatin1String("200"));
    const int minutes = int(minute.elapsed() / 60000) + 1;
    std::printf("set_clear_curcount 60 times in a row: %d answered 200; its rows in the run %d (%d before the 60), within %d minute(s)\n",
                cleared, rows, rowsBefore, minutes);
    printStalls(app);
    EXPECT_EQ(cleared, 60);
    // The counts were 0 all along: no clear changed them, so every row is within the peer's share.
    EXPECT_GE(rows, 1);
    EXPECT_LE(rows, 10 * minutes);
    expectGuiThreadNeverHeld(app);
}

// The first line the appliance answers to bytes sent from `from` on a connection of their own.
QByteArray firstLineOfAnswer(const QString& from, const QByteArray& bytes)
{
    QTcpSocket s;
    s.bind(QHostAddress(from));
    s.connectToHost(QStringLiteral("127.0.0.1"), 10100);
    if (!s.waitForConnected(3000))
        return "not connected";
    s.write(bytes);
    QByteArray got;
    while (!got.contains("\r\n") && s.waitForReadyRead(5000))
        got += s.readAll();
    return got.left(got.indexOf("\r\n"));
}

// One address opens connections as fast as 32 threads can, each sending a request and leaving;
// a plant client on another address asks once every 0.5 s on a fresh connection meanwhile and is
// answered every time. The flood asks another path than the client: a request for a path whose
// handler is running for another connection is answered 503 by design, which a client asking
// the flood's own path meets whenever its request lands inside one of the flood's handlers
// (more often the more a loaded machine stretches them). Request lines and heads over the bound
// are answered with their reasons. A peer that has spent its share of rows on clears of counts
// already 0 still leaves the row of its clock change. One appliance for all of it.
TEST(HostilePeersE2E, APlantClientIsServedBesideAConnectionFloodAndEveryChangeIsLogged)
{
    mmtest::Appliance app;
    const QString standins = mmtest::programDir() + QStringLiteral("/standins");
    mmtest::installStandIn(QStringLiteral("date"), "#!/bin/sh\n");
    mmtest::installStandIn(QStringLiteral("hwclock"), "#!/bin/sh\n");
    app.options.env.insert(QStringLiteral("MM_STANDIN_DIR"), standins);
    app.options.env.insert(QStringLiteral("PATH"), standins + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    app.prepare();
    apiOn(app);
    ASSERT_TRUE(started(app)) << app.output().toStdString();
    const qint64 pid = app.pid();

    // The rows: 12 clears of counts already 0, then the clock, all from one address.
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(apicurl::curl(QStringLiteral("set_clear_curcount"), {}, QStringLiteral("127.0.0.5")).status, 200);
    EXPECT_EQ(apicurl::curl(QStringLiteral("set_localclock"), {{"datetime", "2024-03-01 08:00:00"}}, QStringLiteral("127.0.0.5")).status, 200);
    EXPECT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^API: 修改系统时间,2024-03-01 08:00:00$")), 5000))
        << "the clock changed and no row says so";
    const int clearRows = app.sql(QStringLiteral("RECORD.db"), QStringLiteral("SELECT count(*) FROM RECORD WHERE remarks = 'API: 清除计数'"))
                              .value(0).value(0).toInt();
    EXPECT_EQ(clearRows, 10) << "no-ops are logged within the address's share";

    // The texts on the wire.
    const QByteArray longLine = firstLineOfAnswer(QStringLiteral("127.0.0.6"), "GET /v18/http/" + QByteArray(70 * 1024, 'a') + " HTTP/1.1\r\n\r\n");
    const QByteArray longHead = firstLineOfAnswer(QStringLiteral("127.0.0.6"), "GET /v18/http/get_product_infos HTTP/1.1\r\nX: "
                                                                                  + QByteArray(70 * 1024, 'h') + "\r\n\r\n");
    std::printf("a request line of 70 KiB: \"%s\"; a head of 70 KiB: \"%s\"\n", longLine.constData(), longHead.constData());
    EXPECT_EQ(longLine, QByteArray("HTTP/1.1 414 URI Too Long"));
    EXPECT_EQ(longHead, QByteArray("HTTP/1.1 431 Request Header Fields Too Large"));

    // The flood, for 8 s, and the plant client beside it.
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    std::vector<std::thread> flood;
    for (int k = 0; k < 32; ++k)
        flood.emplace_back([&] {
            const QByteArray ask = "GET /v18/http/get_last_detectinfo HTTP/1.1\r\nUser-Agent: flood\r\n\r\n";
            sockaddr_in from{}, to{};
            from.sin_family = to.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7F000002);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(10100);
            while (!stop) {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0
                    && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
                    ++opened;
                    ::send(fd, ask.constData(), size_t(ask.size()), MSG_NOSIGNAL);
                }
                ::close(fd);
            }
        });
    // Plant clients' new connections beside it, 50 a second from 10 addresses: none of their SYNs
    // is dropped behind the flood (the system sends a dropped one again a second later).
    std::atomic<int> probes{0}, synAgain{0}, probeMsMax{0};
    std::thread prober([&] {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(10100);
        for (int k = 0; !stop; k = (k + 1) % 10) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7F00000A + quint32(k));
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            QElapsedTimer c;
            c.start();
            if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0
                && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
                ++probes;
                probeMsMax = std::max(probeMsMax.load(), int(c.elapsed()));
                tcp_info info{};
                socklen_t len = sizeof info;
                if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_total_retrans > 0)
                    ++synAgain;
            }
            ::close(fd);
            QThread::msleep(20);
        }
    });
    int asked = 0, answered = 0, fdsMax = 0;
    qint64 rssMax = 0;
    QList<qint64> ms;
    QStringList missed;  // the status (0: none) and time of each request not answered 200
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 8000) {
        const apicurl::Http h = apicurl::curl(QStringLiteral("get_product_infos"), {}, QStringLiteral("127.0.0.3"));
        ++asked;
        if (h.status == 200) {
            ++answered;
            ms << h.ms;
        } else {
            missed << QStringLiteral("%1 after %2 ms").arg(h.status).arg(h.ms);
        }
        fdsMax = qMax(fdsMax, descriptors(pid));
        rssMax = qMax(rssMax, statusField(pid, "VmRSS"));
        QThread::msleep(500);
    }
    stop = true;
    for (std::thread& th : flood)
        th.join();
    prober.join();
    std::sort(ms.begin(), ms.end());
    std::printf("one address opening %d connections in 8 s; the plant client on another answered %d of %d, slowest %lld ms; "
                "descriptors at most %d, VmRSS at most %lld kB; \"opens more faster than\" logged %d times\n",
                opened.load(), answered, asked, static_cast<long long>(ms.isEmpty() ? 0 : ms.last()), fdsMax,
                static_cast<long long>(rssMax), app.countLog(QStringLiteral("opens more faster than")));
    std::printf("new connections of 10 other addresses beside it: %d, a SYN sent again for %d, the slowest connected in %d ms\n",
                probes.load(), synAgain.load(), probeMsMax.load());
    printStalls(app);
    EXPECT_EQ(answered, asked) << missed.join(QStringLiteral(", ")).toStdString();
    EXPECT_GE(app.countLog(QStringLiteral("opens more faster than")), 1) << "the flood was never held back";
    EXPECT_GE(probes.load(), 100);
    EXPECT_EQ(synAgain.load(), 0) << "a plant client's SYN was dropped behind the flood";
    EXPECT_LE(fdsMax, descriptors(pid) + 16 + 64);
    expectGuiThreadNeverHeld(app);
}

// Operation-log archives of `days` days from 2024-01-01 in the program folder, each of `rows` rows
// from 08:00 on, one a minute, whose remarks are "row <n>" and `more`.
bool layArchiveDays(mmtest::Appliance& app, int days, int rows, const QString& more = QString())
{
    QDir().mkpath(app.path(QStringLiteral("RECORD")));
    const QString first = app.path(QStringLiteral("RECORD/2024-01-01.db"));
    QString sql = QStringLiteral("CREATE TABLE RECORD (recordtime TEXT, recordpassword TEXT, remarks TEXT, recordtype TEXT);BEGIN;");
    for (int i = 0; i < rows; ++i)
        sql += QStringLiteral("INSERT INTO RECORD VALUES ('%1.%2.00','未登录','row %3%4','set');")
                   .arg((i / 60 + 8) % 24, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')).arg(i).arg(more);
    sql += QStringLiteral("COMMIT;");
    // Read from a file: a day of long rows is more than one argument of a program may hold.
    const QString script = mmtest::writeFile(QStringLiteral("day.sql"), sql.toUtf8());
    if (run(QStringLiteral("sqlite3"), {first, QStringLiteral(".read ") + script}).contains(QStringLiteral("Error")))
        return false;
    for (int d = 1; d < days; ++d)
        if (!QFile::copy(first, app.path(QStringLiteral("RECORD/%1.db").arg(QDate(2024, 1, 1).addDays(d).toString(Qt::ISODate)))))
            return false;
    return true;
}

// Server-side connections of port 10100 still established with a peer address (/proc/net/tcp and
// tcp6 of the namespace; the listening socket takes both families): all of them, and those whose
// send queue holds reply bytes the peer has not taken.
struct Held {
    int open = 0;
    int untaken = 0;
};
Held heldFrom(const QByteArray& ipv4Hex)
{
    Held h;
    // The tables are read in pieces while they change: a connection may be listed twice.
    QSet<QByteArray> seen;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
        for (const QByteArray& line : mmtest::readFile(QLatin1String(table)).split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() < 5 || f.at(3) != "01" || !f.at(1).endsWith(":2774") || !f.at(2).split(':').value(0).endsWith(ipv4Hex))
                continue;
            if (seen.contains(f.at(2)))
                continue;
            seen.insert(f.at(2));
            ++h.open;
            h.untaken += f.at(4).split(':').value(0).toLongLong(nullptr, 16) > 0;
        }
    return h;
}

// One host asks the operation log (1.7 MB an answer) on 128 and then on 1,000 connections, reads
// only the status line of each answer and leaves the rest untaken, while an MES on another address
// of the namespace asks every 50 ms on a fresh connection: the MES is answered throughout, the
// host holds at most its share of sessions, the appliance's memory and descriptors stay bounded,
// and the held sessions end by the time bound of an untaken reply (30 s).
TEST(HostilePeersE2E, RepliesOneHostLeavesUntakenNeitherHoldTheApiNorTheMemory)
{
    mmtest::Appliance app;
    app.prepare();
    apiOn(app);
    // 30 archive days of 800 rows: the month's log is about 1.7 MB of JSON.
    ASSERT_TRUE(layArchiveDays(app, 30, 800, QStringLiteral(" of the day, set by the operator")));
    ASSERT_TRUE(started(app)) << app.output().toStdString();
    const qint64 pid = app.pid();
    const QJsonObject month{{"datetime_start", "2024-01-01 00:00:00"}, {"datetime_end", "2024-01-30 23:59:59"}};
    const apicurl::Http whole = apicurl::curl(QStringLiteral("get_records"), month);
    ASSERT_EQ(whole.status, 200);
    const QString records = QStringLiteral("/v18/http/get_records=") + mmtest::writeFile(QStringLiteral("month.json"), QJsonDocument(month).toJson());

    Child probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {source("tests/netsvc/api/probe.py"), "10100", "127.0.0.2", "50"});
    ASSERT_TRUE(probe.waitForStarted(5000));
    // The 128 are left to the time bound; the 1,000 (the same share of sessions) are dropped by
    // the host a few seconds after they are all open.
    for (int count : {128, 1000}) {
        const bool toTheBound = count == 128;
        const qint64 rssBefore = statusField(pid, "VmRSS");
        const int fdsBefore = descriptors(pid);
        QElapsedTimer t;
        t.start();
        Child hog;
        hog.start(QStringLiteral("/usr/bin/python3"), {source("tests/netsvc/api/unreadreplies.py"), "10100", "127.0.0.1", QString::number(count), records});
        qint64 rssMax = rssBefore;
        int fdsMax = fdsBefore, heldMax = 0, untakenMax = 0;
        QByteArray opened;
        qint64 openedMs = -1, endedMs = -1;
        // Until every connection is open, then until the appliance holds none of them.
        mmtest::waitUntil([&] {
            rssMax = qMax(rssMax, statusField(pid, "VmRSS"));
            fdsMax = qMax(fdsMax, descriptors(pid));
            const Held held = heldFrom("0100007F");
            heldMax = qMax(heldMax, held.open);
            untakenMax = qMax(untakenMax, held.untaken);
            if (openedMs < 0 && hog.canReadLine()) {
                opened = hog.readLine().trimmed();
                openedMs = t.elapsed();
            }
            if (!toTheBound && openedMs >= 0 && t.elapsed() > openedMs + 3000)
                hog.closeWriteChannel();
            if (openedMs >= 0 && held.open == 0)
                endedMs = t.elapsed();
            return endedMs >= 0;
        }, 120000);
        hog.closeWriteChannel();
        hog.waitForFinished(10000);
        std::printf("%d connections from one host, the month's log asked and left untaken: %s after %lld ms; connections it held "
                    "at most %d, %d of them with replies untaken, none after %lld ms; VmRSS %lld kB before, at most %lld kB; descriptors %d "
                    "before, at most %d\n",
                    count, opened.constData(), static_cast<long long>(openedMs), heldMax, untakenMax, static_cast<long long>(endedMs),
                    static_cast<long long>(rssBefore), static_cast<long long>(rssMax), fdsBefore, fdsMax);
        EXPECT_GE(openedMs, 0) << "the host's connections never all opened";
        EXPECT_GE(endedMs, 0) << "the host's sessions were still held after 120 s";
        if (toTheBound)
            EXPECT_LE(endedMs, openedMs + 30000 + 5000) << "the held sessions outlived the time bound";
        // (Connections beyond the share are established by the system before the appliance takes
        // and closes them.)
        EXPECT_LE(untakenMax, 16) << "one address held more than its share";
        EXPECT_LT(rssMax - rssBefore, 96 * 1024) << "kB";
        EXPECT_LE(fdsMax, fdsBefore + 16 + 16);
    }
    probe.closeWriteChannel();
    ASSERT_TRUE(probe.waitForFinished(15000));
    const QString probed = QString::fromLatin1(probe.readAllStandardOutput()).trimmed();
    std::printf("the MES on 127.0.0.2 every 50 ms meanwhile: %s\n", probed.toStdString().c_str());
    const QStringList f = probed.split(QLatin1Char(' '));
    EXPECT_GT(f.value(3).toInt(), 100) << probed.toStdString();
    EXPECT_EQ(f.value(5), QStringLiteral("0")) << probed.toStdString();
    EXPECT_LT(f.value(9).toDouble(), 1000) << "p99 ms: " << probed.toStdString();
}

// The numbers of a peer program's last line by the word before each ("polls 40 answered 40" gives
// polls 40 and answered 40).
QMap<QString, double> figures(const QString& line)
{
    QMap<QString, double> f;
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 1; i < words.size(); ++i) {
        bool number = false;
        const double v = words.at(i).toDouble(&number);
        if (number)
            f.insert(words.at(i - 1), v);
    }
    return f;
}

// A peer program's last line after its standard input closed.
QString endOf(Child& child, int timeoutMs = 30000)
{
    child.closeWriteChannel();
    if (!child.waitForFinished(timeoutMs))
        child.kill();
    return QString::fromLatin1(child.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')).last();
}

// Plant clients beside peers that take nothing, on one appliance for the 36 s of a slow read: an
// MES reads the month's operation log (1.7 MB) at 48 KB/s, longer than the 30 s a reply may wait
// untaken, and gets it whole; 128 addresses, then 128 addresses of one IPv6 host's /64, each hold a
// session whose answer they leave untaken and connect again at once when it is closed, while an
// MES asks once a second on its kept connection and another on a fresh one each time: both are
// answered every time and the kept connection is never closed. 32 Modbus masters poll every 0.2 s
// and a new address connects every 0.5 s, while a SCADA master polling once a second is answered
// every time on its one connection.
TEST(HostilePeersE2E, PlantClientsAreServedBesidePeersThatTakeNothing)
{
    mmtest::Appliance app;
    app.prepare();
    apiOn(app);
    // 30 archive days of 800 rows: the month's log is about 1.7 MB of JSON, a day's 57 KB.
    ASSERT_TRUE(layArchiveDays(app, 30, 800, QStringLiteral(" of the day, set by the operator")));
    ASSERT_TRUE(started(app)) << app.output().toStdString();
    // One IPv6 host's /64, local on the loopback of the test's own network namespace.
    ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), {"-6", "route", "replace", "local", "fd00:83::/64", "dev", "lo"}), 0);
    ASSERT_TRUE(mmtest::waitUntil([] {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), 502);
        return s.waitForConnected(200);
    }, 30000));
    const QJsonObject month{{"datetime_start", "2024-01-01 00:00:00"}, {"datetime_end", "2024-01-30 23:59:59"}};
    const QJsonObject day{{"datetime_start", "2024-01-02 00:00:00"}, {"datetime_end", "2024-01-02 23:59:59"}};
    const apicurl::Http whole = apicurl::curl(QStringLiteral("get_records"), month);
    ASSERT_EQ(whole.status, 200);
    auto records = [](const char* file, const QJsonObject& q) {
        return QStringLiteral("/v18/http/get_records=") + mmtest::writeFile(QLatin1String(file), QJsonDocument(q).toJson());
    };
    auto python = [](Child& c, const char* script, const QStringList& args) {
        c.start(QStringLiteral("/usr/bin/python3"), QStringList{source(script)} + args);
        return c.waitForStarted(5000);
    };

    QElapsedTimer t;
    t.start();
    Child slow, kept, fresh, masters;
    ASSERT_TRUE(python(slow, "tests/netsvc/api/slowreader.py", {"10100", "127.0.0.13", "49152", records("month.json", month)}));
    ASSERT_TRUE(python(kept, "tests/netsvc/api/probe.py", {"10100", "127.0.0.10", "1000", "/v18/http/get_product_infos", "keep"}));
    ASSERT_TRUE(python(fresh, "tests/netsvc/api/probe.py", {"10100", "127.0.0.11", "1000"}));
    ASSERT_TRUE(python(masters, "tests/netsvc/modbus/mastersbeside.py", {"502", "127.0.0.12", "32"}));
    // The slow read's answer waits in its connection before the peers ask the same path.
    ASSERT_TRUE(mmtest::waitUntil([] { return heldFrom("0D00007F").untaken > 0; }, 30000));
    const QString dayAsked = records("day.json", day);
    QStringList peers;
    for (const auto& [to, from] : {std::pair<const char*, const char*>{"127.0.0.1", "127.0.1.{}"}, {"fd00:83::1", "fd00:83::1:{}"}}) {
        Child hogs;
        ASSERT_TRUE(python(hogs, "tests/netsvc/api/stalledpeers.py", {"10100", to, from, "128", dayAsked}));
        slow.waitForFinished(peers.isEmpty() ? 15000 : 60000);
        peers << endOf(hogs);
    }
    ASSERT_TRUE(slow.state() == QProcess::NotRunning || slow.waitForFinished(60000));
    const QString read = QString::fromLatin1(slow.readAllStandardOutput()).trimmed();
    const QString keptLine = endOf(kept), freshLine = endOf(fresh), mastersLine = endOf(masters);
    std::printf("in %lld s: the month's log (%lld bytes) read at 48 KB/s: %s\n128 IPv4 peers leaving answers untaken: %s\n"
                "128 IPv6 peers of one /64: %s\nthe MES on its kept connection: %s\nthe MES on fresh connections: %s\n"
                "the SCADA master beside 32 masters and newcomers: %s\n",
                static_cast<long long>(t.elapsed() / 1000), static_cast<long long>(whole.body.size()), read.toStdString().c_str(),
                peers.value(0).toStdString().c_str(), peers.value(1).toStdString().c_str(), keptLine.toStdString().c_str(),
                freshLine.toStdString().c_str(), mastersLine.toStdString().c_str());
    printStalls(app);

    const QMap<QString, double> r = figures(read);
    EXPECT_EQ(r.value("status"), 200) << read.toStdString();
    EXPECT_GT(r.value("of"), 1500000) << read.toStdString();
    EXPECT_EQ(r.value("body"), r.value("of")) << "the slow reader's answer was cut: " << read.toStdString();
    EXPECT_GT(r.value("transfer"), 31) << "read within the write bound, which it was to outlast";
    // A reader taking its answer is never closed, neither for its bound nor to admit another peer (a
    // session closed with its answer wholly handed to the system still delivers it). A reader the
    // loaded machine left without the processor for a second took nothing meanwhile: the rules may
    // close it as a peer that takes nothing.
    QStringList readerClosed;
    for (const mmtest::Appliance::LogLine& l : app.logLines())
        if (l.text.contains(QLatin1String("\"127.0.0.13\" closed")))
            readerClosed << l.text;
    if (r.value("longest") < 0.9) {
        EXPECT_TRUE(readerClosed.isEmpty()) << "the slow reader's session was closed: " << readerClosed.join(" | ").toStdString();
    } else {
        std::printf("the slow reader went %.2f s without a read: its session's closing is not judged (%d closing lines)\n",
                    r.value("longest"), int(readerClosed.size()));
    }
    for (const QString& line : peers) {
        const QMap<QString, double> p = figures(line);
        EXPECT_GT(p.value("reconnects") + p.value("refused"), 0) << "the sessions were never all taken: " << line.toStdString();
    }
    for (const QString& line : {keptLine, freshLine}) {
        const QMap<QString, double> m = figures(line);
        EXPECT_GE(m.value("probes"), 30) << line.toStdString();
        EXPECT_EQ(m.value("answered"), m.value("probes")) << line.toStdString();
    }
    EXPECT_EQ(figures(keptLine).value("reconnects"), 0) << "the MES's kept connection was closed: " << keptLine.toStdString();
    const QMap<QString, double> m = figures(mastersLine);
    EXPECT_GE(m.value("polls"), 30) << mastersLine.toStdString();
    EXPECT_EQ(m.value("answered"), m.value("polls")) << mastersLine.toStdString();
    EXPECT_EQ(m.value("reconnects"), 0) << "the SCADA master's connection was closed: " << mastersLine.toStdString();
    EXPECT_GT(m.value("newcomers"), 0) << mastersLine.toStdString();
}

// The first seconds of an attack: 128 addresses each ask the month's operation log (about 19.5 MB
// of JSON) with a receive buffer of 4 KB and read nothing, connecting again at once when cut. One
// such answer is made at a time: the peers asking meanwhile are told the path is busy and sit with
// the refusal in their buffers, the others wait for their answers, so every place is held by a
// peer its place does not serve. A plant client the appliance has never seen asks for the product
// information on a fresh connection 4 times, one every 0.25 s: it is answered every time, the
// first time before any of the peers has been cut with its answer begun (the order, not a time a
// loaded machine stretches). Before, the peers told busy kept their places as clients polling
// between two requests, and the plant client was refused every time in 9 runs of 13.
TEST(HostilePeersE2E, APlantClientNewToTheApplianceIsAnsweredAtTheStartOfAnAttack)
{
    mmtest::Appliance app;
    app.prepare();
    apiOn(app);
    ASSERT_TRUE(layArchiveDays(app, 30, 3400, QString(120, QLatin1Char('x'))));
    ASSERT_TRUE(started(app)) << app.output().toStdString();
    const QJsonObject month{{"datetime_start", "2024-01-01 00:00:00"}, {"datetime_end", "2024-01-30 23:59:59"}};
    const QString asked = QStringLiteral("/v18/http/get_records=")
        + mmtest::writeFile(QStringLiteral("month.json"), QJsonDocument(month).toJson());
    Child peers, plant;
    peers.start(QStringLiteral("/usr/bin/python3"), {source("tests/netsvc/api/stalledpeers.py"), "10100", "127.0.0.1", "127.0.1.{}", "128", asked});
    ASSERT_TRUE(peers.waitForStarted(5000));
    // Every place is taken (120 and the 8 kept for clients known to read their replies, which the
    // appliance lets the rest wait for) once it holds all 128 connections.
    ASSERT_TRUE(mmtest::waitUntil([] { return heldFrom("01007F").open >= 128; }, 30000)) << heldFrom("01007F").open;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PROBES"), QStringLiteral("4"));
    plant.setProcessEnvironment(env);
    plant.start(QStringLiteral("/usr/bin/python3"), {source("tests/netsvc/api/probe.py"), "10100", "127.0.0.11", "250"});
    ASSERT_TRUE(plant.waitForStarted(5000));
    // Each probe gives up after 5 s: the bound ends a hang.
    ASSERT_TRUE(plant.waitForFinished(60000));
    const QString plantLine = endOf(plant), peersLine = endOf(peers);
    const QMap<QString, double> p = figures(plantLine), a = figures(peersLine);
    std::printf("the plant client: %s\nthe peers: %s\n", plantLine.toStdString().c_str(), peersLine.toStdString().c_str());
    EXPECT_EQ(p.value("probes"), 4) << plantLine.toStdString();
    EXPECT_EQ(p.value("answered"), p.value("probes")) << plantLine.toStdString();
    if (p.value("answered") < p.value("probes"))
        for (const auto& l : app.logLines())
            if (l.text.contains(QLatin1String("127.0.0.11")) || l.text.contains(QLatin1String("TcpReactor")))
                std::printf("%s\n", l.text.toStdString().c_str());
    ASSERT_GT(p.value("first"), 0) << plantLine.toStdString();
    EXPECT_TRUE(a.value("firstcut") < 0 || p.value("first") < a.value("firstcut"))
        << "the plant client got a place only once a peer had been cut with its answer begun: " << plantLine.toStdString()
        << " | " << peersLine.toStdString();
}

// The cycle beside the largest answers of the API: one address reads the month's operation log
// (about 19.5 MB) whole on two connections, again and again, while the machine signals a stage
// 0.33 s after each cycle's OK pulse ended. Every trigger gives its result, and the GUI thread is
// never held by work beside it: the answers built whole, copied and freed beside it held it on
// the allocator's lock 268 to 381 ms in one stall, of which it ran 8 to 17 ms.
TEST(HostilePeersE2E, TheCycleWaitsOnNoLockWhileTheLargestAnswersAreMade)
{
    // The test, the appliance and the reader on two cores with two busy loops each: the more the
    // threads that make and free the answers are kept off the cores, the longer a lock they hold
    // lasts. The board is another device on a plant: its simulator runs off those cores, where it
    // can (kept off them it would miss a whole stage's pulse, a trigger the appliance never saw).
    const cpu_set_t cores = mmtest::cycleCores();
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    ASSERT_EQ(sched_setaffinity(0, sizeof cores, &cores), 0);
    struct Restore {
        cpu_set_t set;
        ~Restore() { sched_setaffinity(0, sizeof set, &set); }
    } restore{saved};
    mmtest::Appliance app;
    bool ok = false;
    const int inverted = cyclee2e::prepareLatencyRun(app, &ok);
    ASSERT_TRUE(ok);
    apiOn(app);
    ASSERT_TRUE(layArchiveDays(app, 30, 3400, QString(120, QLatin1Char('x'))));
    ASSERT_TRUE(started(app)) << app.output().toStdString();
    ASSERT_TRUE(app.camera(QStringLiteral("select 0 0")).startsWith(QLatin1String("ok")));
    cpu_set_t offCycle;
    CPU_XOR(&offCycle, &saved, &cores);
    if (CPU_COUNT(&offCycle) > 0)
        ASSERT_TRUE(mmtest::pinTo(app.board().pid(), offCycle));
    const QJsonObject month{{"datetime_start", "2024-01-01 00:00:00"}, {"datetime_end", "2024-01-30 23:59:59"}};
    const QString asked = QStringLiteral("/v18/http/get_records=")
        + mmtest::writeFile(QStringLiteral("month.json"), QJsonDocument(month).toJson());
    Child reader;
    reader.start(QStringLiteral("/usr/bin/python3"), {source("tests/netsvc/api/readwhole.py"), "10100", "127.0.0.21", "2", asked});
    ASSERT_TRUE(reader.waitForStarted(5000));
    const double since = cyclee2e::boardNow(app);
    const int triggers = 40;
    {
        const mmtest::BusyLoops busy(cores, 2);
        // The machine goes on only once the appliance let it (its OK pulse come and ended); a
        // trigger left unanswered is counted below.
        for (int k = 0; k < triggers; ++k) {
            cyclee2e::stageAndWaitForItsCycle(app, inverted);
            QThread::msleep(330);
        }
    }
    const QString read = endOf(reader, 60000);
    QThread::msleep(300);
    const std::vector<double> judged = cyclee2e::latencies(app, inverted, since);
    std::printf("the month read whole beside the cycle: %s; %zu of %d triggers judged\n", read.toStdString().c_str(),
                judged.size(), triggers);
    printStalls(app);
    EXPECT_GT(figures(read).value("answers"), 0) << read.toStdString();
    EXPECT_GE(int(judged.size()), triggers - 1) << "every trigger gives its result";
    expectGuiThreadNeverHeld(app);
}

// One address registers 64 subscribers: it holds its share of the registry and is told that the rest
// were not taken; a topic that is never pushed is not taken at all. A subscriber registered from
// another address then gets in and receives the next cycle's report.
TEST(HostilePeersE2E, OneAddressHoldsItsShareOfTheRegistryAndAnotherIsServed)
{
    mmtest::Appliance app;
    bool ok = false;
    cyclee2e::prepare(app, [](WizardPara&) {}, &ok);
    ASSERT_TRUE(ok);
    apiOn(app);
    ASSERT_TRUE(started(app)) << app.output().toStdString();
    QJsonArray many;
    for (int i = 0; i < 64; ++i)
        many.append(QJsonObject{{"subscriber_ip", "10.0.0.1"}, {"subscriber_port", 20000 + i}, {"subscriber_topic", "detected_info"}});
    many.append(QJsonObject{{"subscriber_ip", "10.0.0.1"}, {"subscriber_port", 30000}, {"subscriber_topic", "detected_picture_0"}});
    const apicurl::Http hog = apicurl::curl(QStringLiteral("subscriber_baseinfo"), {{"subscriber", many}});
    const QJsonObject held = hog.result();

    const QString dir = mmtest::programDir() + QStringLiteral("/subscriber");
    QDir().mkpath(dir);
    Child subscriber;
    subscriber.start(QStringLiteral("/usr/bin/python3"), {source("tests/netsvc/subscriber.py"), "http", dir});
    ASSERT_TRUE(subscriber.waitForReadyRead(10000));
    const int port = subscriber.readLine().mid(5).trimmed().toInt();
    ASSERT_GT(port, 0);
    const apicurl::Http real = apicurl::curl(
        QStringLiteral("subscriber_baseinfo"),
        {{"subscriber", QJsonArray{QJsonObject{{"subscriber_ip", "127.0.0.1"}, {"subscriber_port", port}, {"subscriber_topic", "detected_info"}}}}},
        QStringLiteral("127.0.0.2"));
    const QString key = QStringLiteral("127.0.0.1;%1;detected_info").arg(port);
    ASSERT_TRUE(app.selectFrame(0, 0));
    ASSERT_TRUE(app.triggerInput(0, 300));
    const bool pushed = mmtest::waitUntil([&] { return !QDir(dir).entryList({QStringLiteral("*.body")}, QDir::Files).isEmpty(); }, 15000);
    std::printf("one address asked for 64 subscribers and one of \"detected_picture_0\": %d taken, \"%s\"; a subscriber from "
                "127.0.0.2: %s, %d keys held, \"%s\"; the next cycle's report %s\n",
                int(held.value(QStringLiteral("subscribe_result")).toArray().size()),
                held.value(QStringLiteral("errorstring")).toString().toStdString().c_str(),
                real.result().value(QStringLiteral("subscribe_result")).toArray().contains(key) ? "taken" : "NOT taken",
                int(real.result().value(QStringLiteral("subscribe_result")).toArray().size()),
                real.result().value(QStringLiteral("errorstring")).toString().toStdString().c_str(), pushed ? "received" : "NOT received");
    EXPECT_EQ(held.value(QStringLiteral("subscribe_result")).toArray().size(), 16);
    EXPECT_EQ(held.value(QStringLiteral("errorstring")).toString(), QStringLiteral("订阅已满"));
    for (const QJsonValue& k : held.value(QStringLiteral("subscribe_result")).toArray())
        EXPECT_TRUE(k.toString().endsWith(QLatin1String(";detected_info"))) << k.toString().toStdString();
    EXPECT_TRUE(real.result().value(QStringLiteral("subscribe_result")).toArray().contains(key));
    EXPECT_FALSE(real.result().contains(QStringLiteral("errorstring")));
    EXPECT_TRUE(pushed);
}

// The size of every file the appliance keeps under its program folder (links counted once, by
// their targets; the simulated board's log is the test's).
QMap<QString, qint64> fileSizes(const QString& dir)
{
    QMap<QString, qint64> sizes;
    for (QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories); it.hasNext();) {
        it.next();
        if (!it.fileName().startsWith(QLatin1String("boardsim")))
            sizes.insert(it.filePath().mid(dir.size() + 1), it.fileInfo().size());
    }
    return sizes;
}

// What the files grew by in all, and the three that grew most ("name +bytes, ...").
qint64 growth(const QMap<QString, qint64>& before, const QMap<QString, qint64>& after, QString* most)
{
    QList<QPair<qint64, QString>> grown;
    qint64 all = 0;
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        const qint64 d = it.value() - before.value(it.key());
        all += d;
        if (d > 0)
            grown << qMakePair(d, it.key());
    }
    std::sort(grown.begin(), grown.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList top;
    for (int i = 0; i < qMin(3, int(grown.size())); ++i)
        top << QStringLiteral("%1 +%2").arg(grown.at(i).second).arg(grown.at(i).first);
    *most = top.join(QStringLiteral(", "));
    return all;
}

// A peer on 20 connections pipelining requests to clear the counts for 20 s: every request is
// answered, and the disk grows by the peer's share of log lines and rows a minute, not by a line and
// a row per request.
TEST(HostilePeersE2E, AFloodOfRequestsGrowsTheDiskByItsShareOfLinesAndRows)
{
    mmtest::Appliance app;
    app.prepare();
    apiOn(app);
    ASSERT_TRUE(started(app)) << app.output().toStdString();
    const QMap<QString, qint64> before = fileSizes(app.dir());
    const qint64 logBefore = infoLogBytes(app);
    QElapsedTimer t;
    t.start();
    const QString flood = run(QStringLiteral("/usr/bin/python3"), {source("tests/netsvc/api/flood.py"), "10100", "20",
                                                         "/v18/http/set_clear_curcount", "3", "20"}).value(0);
    const double minutes = double(t.elapsed()) / 60000.0;
    QString most;
    const qint64 grew = growth(before, fileSizes(app.dir()), &most);
    const int rows = app.sql(QStringLiteral("RECORD.db"), QStringLiteral("SELECT count(*) FROM RECORD WHERE remarks = 'API: 清除计数'"))
                         .value(0).value(0).toInt();
    std::printf("20 connections pipelining set_clear_curcount for %.0f s: %s; the program folder grew by %lld bytes (%.0f a minute; "
                "%s), the info log by %lld; %d rows; \"[Short_RCV]\" %d lines, \"503\" %d lines\n",
                minutes * 60, flood.toStdString().c_str(), static_cast<long long>(grew), grew / minutes, most.toStdString().c_str(),
                static_cast<long long>(infoLogBytes(app) - logBefore), rows, app.countLog(QStringLiteral("[Short_RCV]")),
                app.countLog(QStringLiteral("503  Service Unavailable")));
    const QStringList f = flood.split(QLatin1Char(' '));
    // Its connections beyond its share of 16 close its own idle ones; it connects again.
    EXPECT_GT(f.value(1).toInt(), 1000) << flood.toStdString();
    EXPECT_LE(rows, 10 * (int(minutes) + 1));
    EXPECT_LT(grew / minutes, 128 * 1024) << "bytes a minute";
}

// Where the finger goes on the 1920 x 1080 screen to reach the update download.
constexpr QPoint kCameraView{400, 400};        // brings the side menu
constexpr QPoint kSettingsButton{1800, 320};   // the side menu's settings
constexpr QPoint kVersionButton{1765, 480};    // the advanced page's Version
constexpr QPoint kFirstPackage{530, 262};      // the version dialog's first package
constexpr QPoint kYesButton{794, 624};         // the question panel's YES
constexpr QPoint kExitButton{1520, 90};        // the version dialog's exit

bool tapAndWait(mmtest::Appliance& app, QPoint p)
{
    const bool done = app.tap(p.x(), p.y());
    QThread::msleep(700);  // the next screen is up
    return done;
}

// Settings, advanced page (factory code), Version: the dialog opens and reads the listings.
bool openVersionDialog(mmtest::Appliance& app, QString* why)
{
    return mmtest::openAdvancedPage(app, app.path(QStringLiteral("screen.png")), why)
        && app.tap(kVersionButton.x(), kVersionButton.y());
}

// A listing in the update server's autoindex layout naming these files.
QByteArray listingOf(const QStringList& files)
{
    QByteArray rows;
    for (const QString& f : files)
        rows += "<a href=\"" + f.toLatin1() + "\">" + f.toLatin1() + "</a>                    12-Dec-2026 18:14      42\r\n";
    return "<html>\r\n<head><title>Index of /monitor/</title></head>\r\n<body>\r\n<h1>Index of /monitor/</h1><hr><pre>"
           "<a href=\"../\">../</a>\r\n" + rows + "</pre><hr></body>\r\n</html>\r\n";
}

QStringList newupdateFiles(const mmtest::Appliance& app)
{
    return QDir(app.dir()).entryList({QStringLiteral("newupdate*")}, QDir::Files);
}

// An update server whose every folder lists the next one, beside a 20 MB listing, one of 5,000
// packages, one of half a megabyte of nested elements and one of 30,000 packages on a line: the
// dialog shows while it reads, the crawl stops at the layout's depth and its bounds,
// the threads and the memory of the appliance stay where they were and the GUI thread never
// stalls; its exit button leaves.
TEST(HostilePeersE2E, AnUpdateServerWhoseListingsNeverEndNeitherGrowsNorStallsTheAppliance)
{
    mmtest::Appliance app;
    app.prepare();
    app.options.env.insert(QStringLiteral("MM_STALL_WATCH"), QStringLiteral("1"));
    ASSERT_TRUE(started(app)) << app.output().toStdString();
    const qint64 pid = app.pid();
    Child server;
    server.start(QStringLiteral("/usr/bin/python3"), {source("tests/archive/download/hostilelistings.py"), "tree"});
    ASSERT_TRUE(server.waitForReadyRead(10000));
    ASSERT_EQ(server.readLine().trimmed(), QByteArray("ready"));
    const qint64 threadsBefore = statusField(pid, "Threads");
    const qint64 rssBefore = statusField(pid, "VmRSS");

    QString why;
    ASSERT_TRUE(openVersionDialog(app, &why)) << why.toStdString();
    // Threads and memory over 15 s of the crawl (a crawl without bounds never ends).
    qint64 threadsMax = 0, rssMax = 0;
    QElapsedTimer t;
    t.start();
    bool shot = false;
    while (t.elapsed() < 15000 && app.running()) {
        threadsMax = qMax(threadsMax, statusField(pid, "Threads"));
        rssMax = qMax(rssMax, statusField(pid, "VmRSS"));
        if (!shot && t.elapsed() > 3000)
            shot = app.screenshot(mmtest::programDir() + QStringLiteral("/version_dialog.png"));
        QThread::msleep(200);
    }
    const bool alive = app.running();
    server.kill();
    server.waitForFinished(5000);
    const QStringList served = QString::fromLatin1(server.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (alive)
        EXPECT_TRUE(tapAndWait(app, kExitButton));
    std::printf("update listings served: %d (%s...); appliance threads %lld before, at most %lld; VmRSS %lld kB before, at most "
                "%lld kB; %s\n",
                int(served.size()), served.mid(0, 6).join(QStringLiteral(", ")).toStdString().c_str(),
                static_cast<long long>(threadsBefore), static_cast<long long>(threadsMax), static_cast<long long>(rssBefore),
                static_cast<long long>(rssMax), alive ? "running" : "ENDED");
    printStalls(app);
    EXPECT_TRUE(alive) << app.output().right(2000).toStdString();
    EXPECT_TRUE(app.running());
    EXPECT_LE(served.size(), 7) << served.join('\n').toStdString();
    EXPECT_LE(threadsMax, threadsBefore + 3);
    EXPECT_LT(rssMax - rssBefore, 64 * 1024) << "kB";
    expectGuiThreadNeverHeld(app);
}

// Downloads `package` by touch from the cut server in `mode` (tests/archive/download/cutserver.py)
// over an earlier newupdate.tar.gz; prints and returns the program folder's newupdate files and
// what newupdate.tar.gz then holds.
void downloadByTouch(const char* what, const char* mode, const char* package, QStringList* files, QByteArray* stored)
{
    mmtest::Appliance app;
    app.prepare();
    ASSERT_TRUE(mmtest::linkProgramFolder());
    const QByteArray earlier = "the package of earlier\n";
    mmtest::writeFile(app.path(QStringLiteral("newupdate.tar.gz")), earlier);
    ASSERT_TRUE(started(app)) << app.output().toStdString();
    const QString listing = mmtest::writeFile(QStringLiteral("listing.html"), listingOf({QLatin1String(package)}));
    Child server;
    server.start(QStringLiteral("/usr/bin/python3"), {source("tests/archive/download/cutserver.py"), listing, QLatin1String(mode)});
    ASSERT_TRUE(server.waitForReadyRead(10000));
    QString why;
    ASSERT_TRUE(openVersionDialog(app, &why)) << why.toStdString();
    QThread::msleep(1500);  // the listing is read and the dialog shown
    ASSERT_TRUE(tapAndWait(app, kFirstPackage));
    ASSERT_TRUE(app.tap(kYesButton.x(), kYesButton.y()));
    // The outcome: another package under a name, or the failure's line.
    mmtest::waitUntil([&] {
        return app.countLog(QStringLiteral("update package:")) > 0 || newupdateFiles(app) != QStringList{"newupdate.tar.gz"}
            || mmtest::readFile(app.path(QStringLiteral("newupdate.tar.gz"))) != earlier;
    }, 60000);
    QThread::msleep(1000);  // the rename and the sync after it
    *files = newupdateFiles(app);
    *stored = mmtest::readFile(app.path(QStringLiteral("newupdate.tar.gz")));
    const bool there = QFileInfo::exists(app.path(QStringLiteral("newupdate.tar.gz")));
    std::printf("%s: the program folder holds %s; newupdate.tar.gz: %s (%d bytes)\n", what,
                files->join(QStringLiteral(", ")).toStdString().c_str(),
                !there ? "missing" : *stored == earlier ? "the earlier package" : "the served bytes", int(stored->size()));
}

// What the cut server sends as its package: bytes 0 to 255, 800 times.
QByteArray cutServersPackage()
{
    QByteArray served;
    for (int i = 0; i < 800; ++i)
        for (int b = 0; b < 256; ++b)
            served += char(b);
    return served;
}

// A package whose name holds "gz" before its extension is stored under the name the updater looks
// for, in place of the earlier package.
TEST(HostilePeersE2E, APackageIsStoredUnderTheNameTheUpdaterLooksFor)
{
    QStringList files;
    QByteArray stored;
    downloadByTouch("V17.5_hangzhou.tar.gz", "length-whole", "V17.5_hangzhou.tar.gz", &files, &stored);
    EXPECT_EQ(files, QStringList{"newupdate.tar.gz"});
    EXPECT_TRUE(stored == cutServersPackage()) << stored.size() << " bytes";
}

// A package whose end the server does not mark could be a cut one: a failure that leaves the
// earlier package as it was.
TEST(HostilePeersE2E, APackageWithoutAProvableEndLeavesTheEarlierOne)
{
    QStringList files;
    QByteArray stored;
    downloadByTouch("V17.9.tar.gz without a length", "nolength", "V17.9.tar.gz", &files, &stored);
    EXPECT_EQ(files, QStringList{"newupdate.tar.gz"});
    EXPECT_EQ(stored, QByteArray("the package of earlier\n"));
}

constexpr QPoint kNetworkButton{810, 955};     // the settings' network button
constexpr QPoint kCardEditButton{977, 212};     // the network dialog's first card row: its edit button
constexpr QPoint kCardEditorOk{740, 30};       // the card editor's OK in its title bar, from its corner

// The top left corner of the card editor (800 x 500 for a wired card) on a screenshot, found by
// the bottom line of its frame (#BDBDBD; the title bar covers the top one); (-1, -1) for none.
QPoint editorCorner(const QString& png)
{
    const QImage shot = QImage(png).convertToFormat(QImage::Format_RGB32);
    for (int y = shot.height() - 1; y >= 0; --y) {
        int run = 0;
        for (int x = 0; x < shot.width(); ++x) {
            run = shot.pixel(x, y) == qRgb(0xbd, 0xbd, 0xbd) ? run + 1 : 0;
            if (run == 790)
                return QPoint(x - run + 1, y - 499);
        }
    }
    return QPoint(-1, -1);
}

QString shotsDir()
{
    const QString dir = qEnvironmentVariable("MM_SHOTS_DIR", mmtest::programDir());
    QDir().mkpath(dir);
    return dir;
}

QList<QStringList> defaultRoutes()
{
    QList<QStringList> out;
    for (const QString& line : run(QStringLiteral("ip"), {"-4", "route", "show", "default"}))
        out << line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return out;
}

// A card with an address and without gateway or DNS, confirmed in the card editor of the real
// appliance (which opens centred on the network dialog): the script applies the address and no
// default route, and /etc/resolv.conf stays as it was.
TEST(HostilePeersE2E, ACardWithoutGatewayGetsNoDefaultRouteAndTheEditorOpensCentred)
{
    // The host's namespace, the one this test was started in (the test may have left it already).
    char host[128] = {};
    ASSERT_GT(::readlink(QStringLiteral("/proc/%1/ns/net").arg(::getppid()).toLatin1().constData(), host, sizeof host - 1), 0);
    QString why;
    ASSERT_TRUE(mmtest::enterPrivateNetwork(&why)) << why.toStdString();
    ASSERT_EQ(run(QStringLiteral("sh"), {"-c", "ip link del cd0 2>/dev/null; ip link add cd0 type veth peer name cd1 && ip link set cd1 up && echo ok"}),
              QStringList{"ok"});
    mmtest::Appliance app;
    app.options.env.insert(QStringLiteral("MM_HOST_NETNS"), QString::fromLatin1(host));  // the script runs in this namespace
    app.prepare();
    // The system root sees this namespace's cards; the lists name cd0 with an address only.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc"), mmtest::sysRoot() + QStringLiteral("/proc")));
    mmtest::writeFile(mmtest::sysRoot() + QStringLiteral("/etc/resolv.conf"), "nameserver 192.0.2.53\n");
    mmtest::writeFile(mmtest::sysRoot() + QStringLiteral("/etc/netplan/netplan_prejson.txt"),
                      R"j({"netcard_info":[{"name":"cd0","address":"10.9.9.2","netmask":"255.255.255.0","gateway":"","dns":"",
                          "isdhcp":false,"iswifi":false,"ispriority":true}]})j");
    mmtest::writeFile(mmtest::sysRoot() + QStringLiteral("/etc/netplan/wifi_prejson.txt"), R"j({"netcard_info":[]})j");
    ASSERT_TRUE(started(app)) << app.output().toStdString();

    const QString shot = app.path(QStringLiteral("screen.png"));
    ASSERT_TRUE(mmtest::tapUntilShown(app, kCameraView, shot, mmtest::sideMenuShown)) << "the side menu";
    ASSERT_TRUE(mmtest::tapUntilShown(app, kSettingsButton, shot, mmtest::settingsShown)) << "the settings";
    ASSERT_TRUE(tapAndWait(app, kNetworkButton));
    app.screenshot(shotsDir() + QStringLiteral("/network_dialog.png"));
    ASSERT_TRUE(app.tap(kCardEditButton.x(), kCardEditButton.y()));
    const QString editor = shotsDir() + QStringLiteral("/card_editor.png");
    QPoint corner(-1, -1);
    app.waitForScreen(editor, [&](const QImage&) { return (corner = editorCorner(editor)) != QPoint(-1, -1); });
    std::printf("the card editor opened at (%d,%d); the network dialog stands at (320,60), 1280 x 960\n", corner.x(), corner.y());
    EXPECT_EQ(corner, QPoint(560, 290));
    ASSERT_NE(corner, QPoint(-1, -1));
    ASSERT_TRUE(tapAndWait(app, corner + kCardEditorOk));
    // The script has run once the card's status, which only it writes, is in the list.
    const QString wired = mmtest::sysRoot() + QStringLiteral("/etc/netplan/netplan_prejson.txt");
    QJsonObject card;
    EXPECT_TRUE(mmtest::waitUntil([&] {
        card = QJsonDocument::fromJson(mmtest::readFile(wired)).object().value(QStringLiteral("netcard_info")).toArray().at(0).toObject();
        return !card.value(QStringLiteral("status")).toString().isEmpty();
    }, 60000)) << "the network script did not run";
    const QList<QStringList> routes = defaultRoutes();
    const QByteArray resolv = mmtest::readFile(mmtest::sysRoot() + QStringLiteral("/etc/resolv.conf"));
    std::printf("after the editor's OK: %d default route(s) %s; resolv.conf \"%s\"; the card's gateway \"%s\", dns \"%s\", status \"%s\"\n",
                int(routes.size()), routes.isEmpty() ? "" : routes.first().join(' ').toStdString().c_str(),
                QByteArray(resolv.trimmed()).replace('\n', " | ").constData(),
                card.value("gateway").toString().toStdString().c_str(), card.value("dns").toString().toStdString().c_str(),
                card.value("status").toString().toStdString().c_str());
    EXPECT_EQ(card.value("status").toString(), QStringLiteral("applied: 10.9.9.2/24"));
    EXPECT_TRUE(routes.isEmpty());
    EXPECT_EQ(resolv, QByteArray("nameserver 192.0.2.53\n"));
    EXPECT_EQ(card.value("gateway").toString(), QString());
    EXPECT_EQ(card.value("dns").toString(), QString());
    app.stop();
    run(QStringLiteral("ip"), {"link", "del", "cd0"});
}

// The operation log asked for over every day there is, with a year of archive days on disk.
TEST(HostilePeersE2E, AnOperationLogQueryOverAYearOfArchivesNeverHoldsTheGuiThread)
{
    mmtest::Appliance app;
    app.prepare();
    apiOn(app);
    ASSERT_TRUE(layArchiveDays(app, 366, 200));
    ASSERT_TRUE(started(app)) << app.output().toStdString();
    const apicurl::Http h = apicurl::curl(QStringLiteral("get_records"),
                                          {{"datetime_start", "2024-01-01 00:00:00"}, {"datetime_end", "2024-12-31 23:59:59"}});
    std::printf("get_records over 366 archive days: status %d, %d rows in %lld ms\n", h.status,
                int(h.result().value(QStringLiteral("record")).toArray().size()), static_cast<long long>(h.ms));
    printStalls(app);
    EXPECT_EQ(h.status, 200);
    EXPECT_EQ(h.result().value(QStringLiteral("record")).toArray().size(), 366 * 200);
    expectGuiThreadNeverHeld(app);
}

} // namespace hostilepeers
