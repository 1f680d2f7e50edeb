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
#include "support/keypad.h"
#include "support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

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

bool started(mmtest::Appliance& app)
{
    // The network services start after the ready row; the notification is the start-up's last step.
    return app.start() && app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))) && app.pid() > 0;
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

void printStalls(const mmtest::Appliance& app)
{
    std::printf("GUI stalls: %d lines, longest %d ms, longest of its own %d ms\n%s", app.stallCount(), app.longestStallMs(),
                app.longestOwnStallMs(), app.stallLines().toStdString().c_str());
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
    holder.start(QStringLiteral("python3"), {source("tests/netsvc/modbus/holdmasters.py"), "502", "1100"});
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
    EXPECT_LT(app.longestOwnStallMs(), 100) << app.stallLines().toStdString();
}

// A subscriber that sends 19 MB at a time, and bodies of every hostile shape up to the bound:
// the big ones are answered 413 before they are parsed, a full registry says that it did not take
// the new subscribers, the log grows by lines, not megabytes, and the GUI thread never stalls.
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
        bigAnswers << run(QStringLiteral("python3"), {source("tests/netsvc/api/pipelined.py"), "10100", "--big",
                                                      QString::number(19 * 1024 * 1024), products}).value(1);
    const qint64 bigMs = t.elapsed();

    QJsonArray more;
    for (int i = 0; i < 500; ++i)
        more.append(QJsonObject{{"subscriber_ip", "10.0.0.2"}, {"subscriber_port", 30000 + i}, {"subscriber_topic", "detected_picture"}});
    const apicurl::Http refused = apicurl::curl(QStringLiteral("subscriber_baseinfo"), {{"subscriber", more}});
    const QStringList hostile = run(QStringLiteral("python3"), {source("tests/netsvc/api/hostilebodies.py"), "10100", "5", "40", "65536"});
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
    EXPECT_EQ(refused.result().value(QStringLiteral("subscribe_result")).toArray().size(), 64);
    EXPECT_LE(app.countLog(QStringLiteral("registry full")), 1 + int(hostile.size())) << "one line per request at most";
    EXPECT_EQ(answered, int(hostile.size()));
    ASSERT_FALSE(nulKeys.isEmpty()) << "the seed sends no body with NUL keys";
    EXPECT_EQ(nulKeys.count(QStringLiteral("400")), nulKeys.size()) << nulKeys.join(' ').toStdString();
    EXPECT_LT(logGrowth, 512 * 1024);
    EXPECT_LT(app.longestOwnStallMs(), 100) << app.stallLines().toStdString();
}

// Three requests of a path pipelined on one connection, the first of which runs as a job beside
// the GUI thread: all three are answered in turn. (A request that reaches the server only while
// the path's handler runs is refused 503, as it must be: on a machine where the GUI thread takes
// the first request before the others have arrived that can happen, so each path is given a few
// tries; before the mend the two behind a job were refused every time.)
TEST(HostilePeersE2E, RequestsPipelinedBehindARunningJobAreServedInTurn)
{
    mmtest::Appliance app;
    const QString standins = mmtest::programDir() + QStringLiteral("/standins");
    mmtest::installStandIn(QStringLiteral("date"), "#!/bin/sh\nsleep 0.5\n");
    mmtest::installStandIn(QStringLiteral("hwclock"), "#!/bin/sh\n");
    app.options.env.insert(QStringLiteral("MM_STANDIN_DIR"), standins);
    app.options.env.insert(QStringLiteral("PATH"), standins + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    app.prepare();
    apiOn(app);
    ASSERT_TRUE(started(app)) << app.output().toStdString();
    const struct {
        const char* route;
        QJsonObject body;
    } cases[] = {
        {"production_count_bytime", {{"starttime", "2024-05-01 10:30:00"}, {"finishtime", "2024-05-01 12:10:00"}}},
        {"set_localclock", {{"datetime", "2024-03-01 08:00:00"}}},
        {"get_records", {{"datetime_start", "2024-03-01 00:00:00"}, {"datetime_end", "2024-03-03 23:59:59"}}},
    };
    for (const auto& c : cases) {
        const QString arg = QStringLiteral("/v18/http/") + QLatin1String(c.route) + QLatin1Char('=')
            + mmtest::writeFile(QStringLiteral("%1.json").arg(QLatin1String(c.route)), QJsonDocument(c.body).toJson(QJsonDocument::Compact));
        QStringList tries;
        while (tries.size() < 5 && (tries.isEmpty() || tries.last() != QLatin1String("200 200 200")))
            tries << run(QStringLiteral("python3"), {source("tests/netsvc/api/pipelined.py"), "10100", arg, arg, arg}).value(1);
        std::printf("%s pipelined three times: %s\n", c.route, tries.join(QStringLiteral("; ")).toStdString().c_str());
        EXPECT_EQ(tries.last().toStdString(), "200 200 200") << c.route;
    }
    EXPECT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^API: 修改系统时间,2024-03-01 08:00:00$")), 5000));

    // A peer clearing the counts 60 times in a row, each request once the one before was answered:
    // each clear writes its operation-log row in the GUI thread.
    QStringList clears{source("tests/netsvc/api/pipelined.py"), "10100", "--serial"};
    for (int k = 0; k < 60; ++k)
        clears << QStringLiteral("/v18/http/set_clear_curcount=-");
    const QString answers = run(QStringLiteral("python3"), clears).value(1);
    const int rows = app.sql(QStringLiteral("RECORD.db"), QStringLiteral("SELECT count(*) FROM RECORD WHERE remarks = 'API: 清除计数'"))
                         .value(0).value(0).toInt();
    const int cleared = answers.count(QLatin1String("200"));
    std::printf("set_clear_curcount 60 times in a row: %d answered 200, %d rows\n", cleared, rows);
    printStalls(app);
    EXPECT_EQ(cleared, 60);
    EXPECT_EQ(rows, 60);
    EXPECT_LT(app.longestOwnStallMs(), 100) << app.stallLines().toStdString();
}

// Where the finger goes on the 1920 x 1080 screen to reach the update download.
constexpr QPoint kCameraView{400, 400};        // brings the side menu
constexpr QPoint kSettingsButton{1800, 320};   // the side menu's settings
constexpr QPoint kAdvancedButton{1410, 955};   // the settings' advanced page (factory code)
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
    if (!tapAndWait(app, kCameraView) || !tapAndWait(app, kSettingsButton) || !tapAndWait(app, kAdvancedButton))
        return false;
    if (!mmtest::typeOnShuffledKeypad(app, QStringLiteral("6294"), why))
        return false;
    QThread::msleep(700);
    return app.tap(kVersionButton.x(), kVersionButton.y());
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
    EXPECT_LT(app.longestOwnStallMs(), 100) << app.stallLines().toStdString();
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

    ASSERT_TRUE(tapAndWait(app, kCameraView));
    ASSERT_TRUE(tapAndWait(app, kSettingsButton));
    ASSERT_TRUE(tapAndWait(app, kNetworkButton));
    app.screenshot(shotsDir() + QStringLiteral("/network_dialog.png"));
    ASSERT_TRUE(tapAndWait(app, kCardEditButton));
    const QString editor = shotsDir() + QStringLiteral("/card_editor.png");
    ASSERT_TRUE(app.screenshot(editor));
    const QPoint corner = editorCorner(editor);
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
    QDir().mkpath(app.path(QStringLiteral("RECORD")));
    const QString first = app.path(QStringLiteral("RECORD/2024-01-01.db"));
    QString sql = QStringLiteral("CREATE TABLE RECORD (recordtime TEXT, recordpassword TEXT, remarks TEXT, recordtype TEXT);BEGIN;");
    for (int i = 0; i < 200; ++i)
        sql += QStringLiteral("INSERT INTO RECORD VALUES ('%1.%2.00','未登录','row %3','set');").arg(i / 60 + 8, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')).arg(i);
    sql += QStringLiteral("COMMIT;");
    ASSERT_FALSE(run(QStringLiteral("sqlite3"), {first, sql}).contains(QStringLiteral("Error")));
    for (int d = 1; d < 366; ++d)
        ASSERT_TRUE(QFile::copy(first, app.path(QStringLiteral("RECORD/%1.db").arg(QDate(2024, 1, 1).addDays(d).toString(Qt::ISODate)))));
    ASSERT_TRUE(started(app)) << app.output().toStdString();
    const apicurl::Http h = apicurl::curl(QStringLiteral("get_records"),
                                          {{"datetime_start", "2024-01-01 00:00:00"}, {"datetime_end", "2024-12-31 23:59:59"}});
    std::printf("get_records over 366 archive days: status %d, %d rows in %lld ms\n", h.status,
                int(h.result().value(QStringLiteral("record")).toArray().size()), static_cast<long long>(h.ms));
    printStalls(app);
    EXPECT_EQ(h.status, 200);
    EXPECT_EQ(h.result().value(QStringLiteral("record")).toArray().size(), 366 * 200);
    EXPECT_LT(app.longestOwnStallMs(), 100) << app.stallLines().toStdString();
}

} // namespace hostilepeers
