// The appliance from power-on to the running main window, seen from outside: its log files,
// folders, settings file, operation log, command log and the I/O board's wire.
#include "core/judgementrows.h"
#include "core/polarityrows.h"
#include "support/appliance.h"
#include "support/testsupport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

const QString kStartLine = QStringLiteral("*********************** application 18.22.1.85 ***********************");
const QString kNotify = QStringLiteral("notify-send \"监视器已开启\"");
const QString kNetworkScript = QStringLiteral("python3 ./cnt_net/kvomv20_upnetcard.py &");

// Host frames of one command with their times, from the board's log.
QList<mmtest::BoardSim::Entry> hostFramesOf(mmtest::Appliance& app, int cmd)
{
    QList<mmtest::BoardSim::Entry> out;
    for (const auto& e : app.board().log())
        if (e.dir == QLatin1String("host>") && e.bytes.size() == 6 && uchar(e.bytes.at(1)) == cmd)
            out << e;
    return out;
}

int wordOf(const QByteArray& hostFrame)
{
    return uchar(hostFrame.at(2)) | (uchar(hostFrame.at(3)) << 8);
}

// Whether a process started by this one may lock its memory without a limit: CAP_IPC_LOCK (as
// root) or an unlimited RLIMIT_MEMLOCK.
bool mayLockMemory()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY)
        return true;
    for (const QByteArray& l : mmtest::readFile(QStringLiteral("/proc/self/status")).split('\n'))
        if (l.startsWith("CapEff:"))
            return (l.mid(7).trimmed().toULongLong(nullptr, 16) >> 14) & 1;  // CAP_IPC_LOCK
    return false;
}

// The binary's code in a process: its range and how much of it is in memory.
struct CodeMapping {
    quintptr start = 0, end = 0;
    qint64 rssKb = -1;
};

CodeMapping codeMapping(qint64 pid)
{
    CodeMapping m;
    bool in = false;
    for (const QByteArray& l : mmtest::readFile(QStringLiteral("/proc/%1/smaps").arg(pid)).split('\n')) {
        const QList<QByteArray> f = l.simplified().split(' ');
        if (f.size() >= 5 && f.at(0).contains('-') && !f.at(0).endsWith(':')) {
            in = f.size() >= 6 && f.at(1) == "r-xp" && f.at(5).endsWith("/mouldmonitor");
            if (in) {
                const QList<QByteArray> range = f.at(0).split('-');
                m.start = range.value(0).toULongLong(nullptr, 16);
                m.end = range.value(1).toULongLong(nullptr, 16);
            }
        } else if (in && l.startsWith("Rss:")) {
            m.rssKb = f.value(1).toLongLong();
            in = false;
        }
    }
    return m;
}

bool isReadyRow(const QString& remarks, int cameras)
{
    for (int lang = 0; lang < 4; ++lang)
        if (remarks == mmtest::uiText(150, lang).arg(cameras))
            return true;
    return false;
}

} // namespace

// The development set-up (the probe finds it): no network script, no waits; two cameras.
TEST(StartUp, ComesUpWithItsFilesTheReadyRowAndTheBoardLink)
{
    mmtest::Appliance app;
    app.options.cameras = 2;
    app.prepare();
    // A settings file of the network settings: its keys survive, the version keys are replaced.
    mmtest::writeFile(app.path("cnt_net/config.json"),
                      R"({"version": "1.0", "camcount": 7, "deviceName": "press 12", "port": 10100})");
    QFile::remove(app.path("time.txt"));
    ASSERT_TRUE(app.start());
    // The notification is the last step before the event loop.
    mmtest::Appliance::Command notify;
    ASSERT_TRUE(app.waitForCommand(QRegularExpression("^notify-send"), 10000, &notify));
    EXPECT_EQ(notify.text.toStdString(), kNotify.toStdString());
    EXPECT_TRUE(notify.detached);

    // One start line in the log.
    EXPECT_EQ(app.countLog(kStartLine), 1);
    int exact = 0;
    for (const auto& l : app.logLines())
        exact += l.text == kStartLine ? 1 : 0;
    EXPECT_EQ(exact, 1) << "the start line is the message alone";

    // config.json: the version keys and every other key.
    const QJsonObject cfg = QJsonDocument::fromJson(mmtest::readFile(app.path("cnt_net/config.json"))).object();
    EXPECT_EQ(cfg.value("version").toString().toStdString(), "18.22.1.85");
    EXPECT_TRUE(cfg.value("camcount").isDouble());
    EXPECT_EQ(cfg.value("camcount").toInt(), 2);
    EXPECT_EQ(cfg.value("deviceName").toString().toStdString(), "press 12");
    EXPECT_EQ(cfg.value("port").toInt(), 10100);

    // Result, detection and test-image folders for every camera in use and detection, none beyond.
    for (int c = 1; c <= 2; ++c) {
        for (int d = 1; d <= 8; ++d) {
            for (const char* kind : {"NG", "OK"})
                EXPECT_TRUE(QFileInfo(app.path(QString("alarmimage/camera%1/detect%2/%3").arg(c).arg(d).arg(kind))).isDir())
                    << c << " " << d << " " << kind;
            EXPECT_TRUE(QFileInfo(app.path(QString("cammer%1%2").arg(c).arg(d))).isDir()) << c << d;
            EXPECT_TRUE(QFileInfo(app.path(QString("originalimage/cammer%1%2").arg(c).arg(d))).isDir()) << c << d;
        }
    }
    EXPECT_FALSE(QFileInfo::exists(app.path("alarmimage/camera3")));
    EXPECT_TRUE(QFileInfo(app.path("RECORD")).isDir());
    EXPECT_TRUE(QFileInfo(app.path("cnt_net/workspace")).isDir());

    // time.txt was missing: it holds today's date.
    EXPECT_EQ(QString::fromUtf8(mmtest::readFile(app.path("time.txt"))).trimmed(),
              QDate::currentDate().toString("yyyy-MM-dd"));

    // Exactly one row at start-up: row 150 with the number of cameras, type "info".
    const auto rows = app.records();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(isReadyRow(rows.at(0).remarks, 2)) << rows.at(0).remarks.toStdString();
    EXPECT_EQ(rows.at(0).type.toStdString(), "info");

    // The desktop notification went out once; no network script.
    int notifications = 0, scripts = 0;
    for (const auto& c : app.commands()) {
        notifications += c.text.startsWith("notify-send") ? 1 : 0;
        scripts += c.text.contains("kvomv20_upnetcard") ? 1 : 0;
    }
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(scripts, 0) << "the development set-up starts no network script";

    // The board: the outputs detection starts with (the board thread starts after the main
    // window, whose construction starts detection), and status requests every 5 ms, still going
    // past 11 s.
    QList<mmtest::BoardSim::Entry> status;
    ASSERT_TRUE(mmtest::waitUntil([&] { return !(status = hostFramesOf(app, 2)).isEmpty(); }, 5000));
    const double first = status.first().t;
    while (app.running() && app.msSinceStart() < 60000) {
        status = hostFramesOf(app, 2);
        if (status.last().t > first + 12.2)
            break;
        QThread::msleep(200);
    }
    ASSERT_TRUE(app.running()) << app.output().toStdString();
    const auto outputs = hostFramesOf(app, 1);
    ASSERT_FALSE(outputs.isEmpty());
    // The board is asked what it holds before it is told anything. Detection runs from the start:
    // until it has read the board's inputs the start holds mould closing (a cycle may have been under
    // way when the program ended); a board that answers at once is read before its first word, which
    // then already allows closing. Either way, with nothing kept and no trigger, closing is allowed
    // within the first reads of the inputs and held by every word before that.
    EXPECT_LT(status.first().t, outputs.first().t) << "a word went out before the board was asked what it holds";
    int released = -1;
    for (int k = 0; k < outputs.size() && released < 0; ++k) {
        if ((wordOf(outputs.at(k).bytes) & 1) == 0)
            released = k;
    }
    ASSERT_GE(released, 0) << "the start's hold never ended";
    for (int k = 0; k < released; ++k)
        EXPECT_EQ(wordOf(outputs.at(k).bytes) & 1, 1) << mmtest::hexBytes(outputs.at(k).bytes).toStdString();
    EXPECT_LT(outputs.at(released).t - status.first().t, 3.0) << "the start's hold outlasted the first reads of the inputs";
    EXPECT_EQ(app.board().state().outputs & 1, 0);
    int inWindow = 0;
    double maxGap = 0, previous = -1;
    for (const auto& e : status) {
        if (e.t < first + 11.0 || e.t > first + 12.0)
            continue;
        ++inWindow;
        if (previous >= 0)
            maxGap = std::max(maxGap, e.t - previous);
        previous = e.t;
    }
    std::printf("status requests between 11 s and 12 s: %d, longest pause %.1f ms\n", inWindow, maxGap * 1000);
    // 200 requests a second at 5 ms; a loaded test machine stretches the timer.
    EXPECT_GE(inWindow, 80) << "status requests between 11 s and 12 s after the first";
    EXPECT_LT(maxGap, 0.5) << "longest pause between status requests past 11 s";
    app.stop();
    EXPECT_FALSE(app.running());
}

// The appliance's own start-up (the probe does not find the development set-up): the network
// card script is started (refused under test, logged) and the fixed waits hold the main window
// back for 15 s.
TEST(StartUp, OnTheApplianceTheNetworkScriptRunsAndTheCamerasAreAwaited)
{
    mmtest::Appliance app;
    app.options.developmentProbe = false;
    ASSERT_TRUE(app.start());
    mmtest::Appliance::Command script;
    ASSERT_TRUE(app.waitForCommand(QRegularExpression("kvomv20_upnetcard"), 1000, &script));
    EXPECT_EQ(script.text.toStdString(), kNetworkScript.toStdString());
    EXPECT_EQ(script.how.toStdString(), "refused");
    mmtest::Appliance::LogLine line;
    ASSERT_TRUE(app.waitForLog(QRegularExpression("^" + QRegularExpression::escape(kStartLine) + "$"), 1000, &line));
    EXPECT_EQ(app.countLog(kStartLine), 1);
    const qint64 afterStart = app.startTime().msecsTo(line.time);
    EXPECT_GE(afterStart, 15000) << "the start line came " << afterStart << " ms after the start";
    EXPECT_LT(afterStart, 40000);
    // From the first line of the log (the probe's answer, once the log manager exists): the
    // fifteen waits alone.
    const auto lines = app.logLines();
    ASSERT_FALSE(lines.isEmpty());
    const qint64 afterFirstLine = lines.first().time.msecsTo(line.time);
    EXPECT_GE(afterFirstLine, 15000) << "the start line came " << afterFirstLine << " ms after the log's first";
    std::printf("start line %lld ms after the start, %lld ms after the log's first line\n", afterStart, afterFirstLine);
    // The probe asks the shell first, the script follows at once, before the waits; the
    // notification comes after the main window.
    const auto cmds = app.commands();
    ASSERT_GE(cmds.size(), 2);
    EXPECT_EQ(cmds.at(0).text.toStdString(), "bash -c 'echo $QT_QPA_PLATFORM_PLUGIN_PATH'");
    EXPECT_EQ(cmds.at(0).how.toStdString(), "ran");
    EXPECT_TRUE(cmds.at(1).text.contains("kvomv20_upnetcard")) << cmds.at(1).text.toStdString();
    EXPECT_TRUE(app.waitForCommand(QRegularExpression("^notify-send")));
    const auto rows = app.records();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(isReadyRow(rows.at(0).remarks, 1));
}

// A stop of the program's own, then a power cut while running: each next start finds its files as
// they were and reports ready again. After its own stop (SIGTERM, as the system's shut-down sends
// it) the start sets the outputs as the first start did, the board powered off meanwhile too.
// After the power cut the board shows nothing of what it held and the kept files may lag it: the
// start holds closing by doubt, latched and told, until the operator's re-check.
TEST(StartUp, ComesBackAfterAPowerCut)
{
    mmtest::Appliance app;
    app.options.cameras = 2;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForCommand(QRegularExpression("^notify-send")));
    // The word a start settles on: the first that allows mould closing. A start holds closing until
    // it has read the board's inputs; a board read before its first word gets the settled word at
    // once. Either way nothing kept, no trigger: closing is allowed.
    const auto settledWord = [&](double since) {
        int word = -1;
        mmtest::waitUntil([&] {
            for (const auto& e : hostFramesOf(app, 1)) {
                if (e.t > since && (wordOf(e.bytes) & 1) == 0) {
                    word = wordOf(e.bytes);
                    return true;
                }
            }
            return false;
        }, 10000);
        return word;
    };
    const int wordBefore = settledWord(-1);
    ASSERT_GE(wordBefore, 0) << "the first start never allowed closing";
    ASSERT_TRUE(app.quit()) << "the program's own stop";
    ASSERT_TRUE(app.board().ok("outputs 0"));  // the board lost its outputs with the power
    ASSERT_TRUE(app.start());
    auto rows = app.records();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(isReadyRow(rows.at(1).remarks, 2)) << rows.at(1).remarks.toStdString();
    EXPECT_EQ(app.countLog(kStartLine), 2);
    // The word the restart settles on (the board thread starts after the main window, so after
    // the ready row).
    int firstWord = settledWord(app.startMonotonic());
    ASSERT_GE(firstWord, 0) << "no output command after the restart allowed closing";
    EXPECT_EQ(firstWord, wordBefore) << "the restart sets the outputs as the first start did";

    app.stop();  // a power cut
    ASSERT_TRUE(app.board().ok("outputs 0"));
    ASSERT_TRUE(app.start());
    const double started = app.startMonotonic();
    EXPECT_TRUE(isReadyRow(app.records().value(2).remarks, 2));
    const QString doubtRow = mmtest::uiText(981, 0);  // the unclean end's row, up to the cameras
    const QString doubt = doubtRow.left(doubtRow.indexOf(QLatin1String("%1")));
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(doubt)), 15000))
        << "the start tells its doubt";
    EXPECT_TRUE(mmtest::waitUntil([&] { return (app.board().state().outputs & 1) == 1; }, 5000)) << "closing held";
    for (const auto& e : hostFramesOf(app, 1))
        EXPECT_FALSE(e.t > started && (wordOf(e.bytes) & 1) == 0) << "closing allowed before the re-check";
    // The operator looks at the mould and closes the door: the re-check releases it.
    const double door = app.board().log().last().t;
    ASSERT_TRUE(app.board().ok("set 1 1"));
    firstWord = settledWord(door);
    EXPECT_EQ(firstWord, wordBefore) << "released by the re-check";
}

// What the running binary has touched stays in memory. The machine's reclaim takes pages it finds
// idle; here it is asked for outright, a page-out of the program's own code (the kernel does it for
// any process's pages it is allowed to): the pages stay, so no thread of the appliance waits for
// one to be read back.
TEST(StartUp, KeepsThePagesItTouchedInMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer builds leave their memory as it is";
#endif
    if (!mayLockMemory())
        GTEST_SKIP() << "a process started here may not lock memory without a limit (no CAP_IPC_LOCK)";
    mmtest::Appliance app;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForCommand(QRegularExpression("^notify-send")));
    EXPECT_EQ(app.countLog(QStringLiteral("memory: kept resident")), 1);
    const qint64 pid = app.pid();
    ASSERT_GT(pid, 0);
    EXPECT_GT(mmtest::procStatusKb(pid, "VmLck:"), 0);
    const CodeMapping code = codeMapping(pid);
    ASSERT_GT(code.rssKb, 0);
    const int pidfd = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
    ASSERT_GE(pidfd, 0) << std::strerror(errno);
    iovec range{reinterpret_cast<void*>(code.start), size_t(code.end - code.start)};
    const long paged = syscall(SYS_process_madvise, pidfd, &range, 1, MADV_PAGEOUT, 0);
    const int error = errno;
    ::close(pidfd);
    EXPECT_EQ(paged, -1) << "the kernel paged out " << paged << " bytes of the program's code";
    EXPECT_EQ(error, EINVAL) << std::strerror(error);
    EXPECT_GE(codeMapping(pid).rssKb, code.rssKb);
}

// Without the right to lock beyond the usual limit (a desk run as a normal user: no CAP_IPC_LOCK,
// 8 MB), the memory is left as it is: a lock under a limit would make every allocation beyond it
// fail later on.
TEST(StartUp, WithoutTheRightToLockItLeavesMemoryAsItIs)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer builds leave their memory as it is";
#endif
    mmtest::Appliance app;
    app.prepare();
    const QString wrapper = app.path(QStringLiteral("unprivileged.sh"));
    mmtest::writeFile(wrapper, QStringLiteral("#!/bin/sh\nulimit -l 8192\nexec setpriv --bounding-set -ipc_lock -- \"%1\" \"$@\"\n")
                                   .arg(mmtest::binaryDir() + QStringLiteral("/bin/mouldmonitor"))
                                   .toUtf8());
    ASSERT_TRUE(QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray before = qgetenv("MM_APPLIANCE_BIN");
    qputenv("MM_APPLIANCE_BIN", wrapper.toLocal8Bit());
    const bool started = app.start();
    if (before.isEmpty())
        qunsetenv("MM_APPLIANCE_BIN");
    else
        qputenv("MM_APPLIANCE_BIN", before);
    ASSERT_TRUE(started) << app.output().toStdString();
    EXPECT_EQ(app.countLog(QStringLiteral("memory: not locked (no CAP_IPC_LOCK, locked-memory limit 8192 kB)")), 1);
    const qint64 pid = app.pid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(mmtest::procStatusKb(pid, "VmLck:"), 0);
}

// A working database missing at start-up: the operator is told (the box waits for a tap), the
// shipped copy is laid, synced and the machine restarted; under test the restart is refused, so
// the start-up goes on with the restored file.
struct MissingDatabase {
    const char* file;
    const char* from;  // the shipped copy laid in its place
};

void PrintTo(const MissingDatabase& c, std::ostream* os)
{
    *os << c.file;
}

class StartUpWithout : public testing::TestWithParam<MissingDatabase> {};

TEST_P(StartUpWithout, TheDatabaseIsRestoredAndTheMachineRestarted)
{
    const MissingDatabase c = GetParam();
    mmtest::Appliance app;
    app.options.waitReady = false;
    app.prepare();
    ASSERT_TRUE(QFile::remove(app.path(c.file)));
    ASSERT_TRUE(app.start());
    QThread::msleep(1500);
    app.screenshot(mmtest::galleryDir()
                   + QString("/appliance-missing-%1.png").arg(QString(c.file).section('.', 0, 0)));
    // Nothing is laid before the operator has seen the box.
    ASSERT_FALSE(QFileInfo::exists(app.path(c.file)));
    for (const auto& cmd : app.commands())
        ASSERT_FALSE(cmd.text == "sync") << cmd.text.toStdString();
    // The box's button is in the middle of the screen: tapped until the copy is laid.
    ASSERT_TRUE(mmtest::waitUntil([&] {
        for (const auto& cmd : app.commands())
            if (cmd.text == "sync")
                return true;
        app.tap(960, 640);
        QThread::msleep(300);
        return false;
    }, 20000)) << "no copy after tapping the box";
    ASSERT_TRUE(app.waitReady(30000)) << app.output().toStdString();
    QStringList texts;
    for (const auto& cmd : app.commands())
        if (cmd.text.startsWith("cp ") || cmd.text == "sync" || cmd.text == "reboot")
            texts << cmd.how + " " + cmd.text;
    // The shipped copy is laid by the durable writer, then the restart is asked for; the start-up
    // goes on with it.
    EXPECT_EQ(texts.join(" | ").toStdString(), "ran sync | refused reboot");
    const auto schema = [](const QString& db) {
        QProcess q;
        q.start("sqlite3", {db, "select sql from sqlite_master order by name"});
        q.waitForFinished(10000);
        return q.readAllStandardOutput();
    };
    EXPECT_EQ(schema(app.path(c.file)), schema(app.path(c.from)));
    EXPECT_FALSE(schema(app.path(c.from)).isEmpty());
    QStringList rows;
    for (const mmtest::Appliance::Record& r : app.records())
        rows << r.remarks;
    if (QString(c.file) == QLatin1String("PARAM.db")) {
        // The shipped copy stands in (nothing is judged on it), and with no polarity kept from a
        // taught set-up the outputs and the inputs take the shipped one's: all is said.
        ASSERT_EQ(rows.size(), 4) << rows.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(rows.at(0), mmtest::uiText(polarityrows::kRowPolarityShipped, 0));
        EXPECT_EQ(rows.at(1), mmtest::uiText(polarityrows::kRowInputPolarityShipped, 0));
        EXPECT_TRUE(rows.at(3).contains(mmtest::uiText(judgementrows::kRowShippedStandsIn, 0).section(QLatin1Char('%'), 0, 0)))
            << rows.at(2).toStdString();
    } else {
        EXPECT_EQ(rows.size(), 1) << rows.join(QLatin1Char('\n')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(StartUp, StartUpWithout,
                         testing::Values(MissingDatabase{"PARAM.db", "paraGroup/default/PARAM.db"},
                                         MissingDatabase{"RECORD.db", "RECORDNULL.db"}),
                         [](const testing::TestParamInfo<MissingDatabase>& info) {
                             return QString(info.param.file).section('.', 0, 0).toStdString();
                         });
