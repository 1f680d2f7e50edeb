// The harness itself against the binary: program folder, board, screen, namespace, stop.
#include "support/appliance.h"
#include "support/qstringprint.h"
#include "support/sqlshell.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(Harness, LaysTheProgramFolderAndRunsTheBinaryOnItsOwnScreen)
{
    mmtest::Appliance app;
    app.options.cameras = 2;
    app.options.waitReady = false;
    ASSERT_TRUE(app.start());
    for (const char* f : {"PARAM.db", "SN.db", "RECORD.db", "paraGroup/default/PARAM.db", "RECORDNULL.db",
                          "images/background.png", "cnt_net/pynet_monitor/pynet_monitor", "scenario.json"})
        EXPECT_TRUE(QFileInfo(app.path(QString::fromLatin1(f))).isFile()) << f;
    EXPECT_GT(app.sql("PARAM.db", "SELECT count(*) FROM sysparam").value(0).value(0).toInt(), 0);
    EXPECT_TRUE(QFileInfo(mmtest::sysRoot() + "/dev/ttyS0").isSymLink());
    EXPECT_TRUE(app.board().running());

    // Only loopback in the test's network namespace.
    const QStringList netdev = QString::fromLatin1(mmtest::readFile("/proc/self/net/dev")).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(netdev.size(), 3) << netdev.join('\n').toStdString();
    EXPECT_TRUE(netdev.at(2).trimmed().startsWith("lo:"));

    QThread::msleep(1500);
    ASSERT_TRUE(app.running()) << app.output().toStdString();
    // The program draws nothing with OpenGL: it loads no OpenGL driver nor the driver's compiler
    // library (their loading and relocation cost every start of every test).
    const qint64 pid = app.pid();
    ASSERT_GT(pid, 0);
    const QString maps = QString::fromLatin1(mmtest::readFile(QStringLiteral("/proc/%1/maps").arg(pid)));
    ASSERT_TRUE(maps.contains("libQt5Gui")) << maps.toStdString();
    for (const char* driver : {"libGLX_mesa", "_dri.so", "libLLVM"})
        EXPECT_FALSE(maps.contains(QLatin1String(driver))) << driver;
    const QString shot = app.path("screen.png");
    ASSERT_TRUE(app.screenshot(shot));
    const QImage img(shot);
    EXPECT_EQ(img.size(), QSize(1920, 1080));
    app.stop();
    EXPECT_FALSE(app.running());
    EXPECT_FALSE(QFileInfo::exists("/tmp/.X11-unix/X" + app.display().mid(1)));
}

// Peers the test starts share its network namespace: they reach the appliance's Modbus/TCP and
// HTTP ports on loopback, and two tests running at once never meet on them.
TEST(Harness, PeersReachTheApplianceInTheTestsOwnNetwork)
{
    mmtest::Appliance app;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForCommand(QRegularExpression("^notify-send")));
    QProcess ss;
    ss.start("ss", {"-ltnp"});
    ASSERT_TRUE(ss.waitForFinished(10000));
    const QString listening = QString::fromUtf8(ss.readAllStandardOutput());
    for (const char* port : {":502 ", ":10100 "})
        EXPECT_TRUE(listening.contains(QRegularExpression(QString(port) + ".*mouldmonitor"))) << port << listening.toStdString();
    QProcess mb;
    mb.start("mbpoll", {"-m", "tcp", "-a", "1", "-r", "1", "-c", "4", "-1", "-0", "127.0.0.1"});
    ASSERT_TRUE(mb.waitForFinished(15000));
    EXPECT_EQ(mb.exitCode(), 0) << mb.readAll().toStdString();
    EXPECT_TRUE(mb.readAllStandardOutput().contains("[4]:"));
}

// The info log of every run, in the order of the runs: the log manager archives an earlier run's
// info log as "<n>_ERROR_..." when that run logged an error, else as "<n>_LOG_..."; a restart's
// waits count the lines of all runs (the ready line of the run before must not go missing).
TEST(Harness, ReadsTheInfoLogOfEveryRunThoseThatLoggedAnErrorToo)
{
    mmtest::Appliance app;
    const QString log = app.path(QStringLiteral("cnt_net/workspace/log/"));
    QDir().mkpath(log);
    auto run = [](const char* time, const char* text) {
        return QByteArray("Log file created at: 2026/12/15 18:52:09\nI20261215 ") + time + " 17257 main.cpp:158] " + text + "\n";
    };
    mmtest::writeFile(log + QStringLiteral("2_ERROR_20261215_185209.txt"), run("18:52:09.522198", "second run"));
    mmtest::writeFile(log + QStringLiteral("10_LOG_20261215_185309.txt"), run("18:53:09.522198", "third run"));
    mmtest::writeFile(log + QStringLiteral("1_LOG_20261215_185109.txt"), run("18:51:09.522198", "first run"));
    mmtest::writeFile(log + QStringLiteral("LOG_20261215-185409.17605.log"), run("18:54:09.522198", "this run"));
    mmtest::writeFile(log + QStringLiteral("ERROR_20261215-185409.17605.log"), "E20261215 18:54:09.600000 17605 x.cpp:1] not an info line\n");
    QStringList texts;
    for (const mmtest::Appliance::LogLine& l : app.logLines())
        texts << l.text;
    EXPECT_EQ(texts, QStringList({"first run", "second run", "third run", "this run"}));
}

// The logs are read as they grow: a poll between two writes, even in the middle of a line or of a
// message of several lines, sees what a reader of the whole file at that moment sees, and the lines
// read before come back unchanged. A file that is replaced by a shorter one is read anew.
TEST(Harness, ReadsTheLogsAsTheyGrowAsAWholeReadingWould)
{
    mmtest::Appliance app;
    const QString log = app.path(QStringLiteral("cnt_net/workspace/log/"));
    QDir().mkpath(log);
    const QString live = log + QStringLiteral("LOG_20261215-185409.17605.log");
    const QByteArray text = "Log file created at: 2026/12/15 18:54:09\n"
                            "I20261215 18:54:09.522198 17605 main.cpp:158] first\n"
                            "I20261215 18:54:09.622198 17605 main.cpp:160] a message\nof two lines\n"
                            "W20261215 18:54:10.022198 17605 main.cpp:170] last\n";
    mmtest::BoardSim& board = app.board();
    const QByteArray frames = "12.500 host> 5F 01 00 00 60 F5\nmark a test's note\n12.510 board> 5F 02 01 00 00 00 62 F5\n"
                              "12.600 host> 5F 01 02 00 62 F5\n";
    auto lines = [&] {
        QStringList out;
        for (const mmtest::Appliance::LogLine& l : app.logLines())
            out << QStringLiteral("%1 %2 %3").arg(l.severity).arg(l.time.toString(QStringLiteral("ss.zzz")), l.text);
        return out;
    };
    auto entries = [&] {
        QStringList out;
        for (const mmtest::BoardSim::Entry& e : board.log())
            out << QStringLiteral("%1 %2 %3").arg(e.t, 0, 'f', 3).arg(e.dir, mmtest::hexBytes(e.bytes));
        return out;
    };
    // What a reader of the whole file finds: a fresh harness on the same info log, and on a board
    // log of its own holding the same bytes.
    auto whole = [&](const QByteArray& boardPart) {
        mmtest::Appliance fresh;
        QStringList l;
        for (const mmtest::Appliance::LogLine& x : fresh.logLines())
            l << QStringLiteral("%1 %2 %3").arg(x.severity).arg(x.time.toString(QStringLiteral("ss.zzz")), x.text);
        mmtest::writeFile(fresh.board().logPath(), boardPart);
        QStringList b;
        for (const mmtest::BoardSim::Entry& e : fresh.board().log())
            b << QStringLiteral("%1 %2 %3").arg(e.t, 0, 'f', 3).arg(e.dir, mmtest::hexBytes(e.bytes));
        return std::make_pair(l, b);
    };
    // Cut after every byte (the two files each at the same share of their length).
    for (int cut = 0; cut <= text.size(); ++cut) {
        const int boardCut = cut * frames.size() / text.size();
        mmtest::writeFile(live, text.left(cut));
        mmtest::writeFile(board.logPath(), frames.left(boardCut));
        const auto expected = whole(frames.left(boardCut));
        ASSERT_EQ(lines(), expected.first) << "the info log cut after byte " << cut;
        ASSERT_EQ(entries(), expected.second) << "the board's log cut after byte " << boardCut;
        if (cut == text.indexOf("two lines"))  // the message as far as it is written
            EXPECT_EQ(lines().value(1), QStringLiteral("I 09.622 a message\nof "));
    }
    EXPECT_EQ(lines(), (QStringList{"I 09.522 first", "I 09.622 a message\nof two lines", "W 10.022 last"}));
    EXPECT_EQ(entries().size(), 3);
    // Written anew, shorter: read from its start.
    mmtest::writeFile(live, "I20261215 18:55:00.000000 17605 main.cpp:1] another\n");
    mmtest::writeFile(board.logPath(), "13.000 board> 5F 02 00 00 00 00 61 F5\n");
    EXPECT_EQ(lines(), QStringList{"I 00.000 another"});
    EXPECT_EQ(entries(), QStringList{"13.000 board> 5F 02 00 00 00 00 61 F5"});
}

// A database of the folder read in the test's process as the sqlite3 shell read it: text of every
// column, several statements in one query, a row of one empty column left out, nothing written.
TEST(Harness, ReadsADatabaseOfTheFolderReadOnly)
{
    mmtest::Appliance app;
    const QString db = app.path(QStringLiteral("look.db"));
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {db, "CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'x'), (2.5, NULL), ('', ''), (3, X'41');"
                                           "CREATE TABLE e(v); INSERT INTO e VALUES (''), ('y');"});
    ASSERT_TRUE(p.waitForFinished(15000));
    const QByteArray before = mmtest::readFile(db);
    EXPECT_EQ(app.sql(QStringLiteral("look.db"), QStringLiteral("SELECT a, b FROM t ORDER BY rowid")),
              (QList<QStringList>{{"1", "x"}, {"2.5", ""}, {"", ""}, {"3", "A"}}));
    EXPECT_EQ(app.sql(QStringLiteral("look.db"), QStringLiteral("SELECT v FROM e ORDER BY rowid")), QList<QStringList>{{"y"}});
    EXPECT_EQ(app.sql(QStringLiteral("look.db"), QStringLiteral("SELECT count(*) FROM t; SELECT b FROM t WHERE a = 1;")),
              (QList<QStringList>{{"4"}, {"x"}}));
    EXPECT_EQ(app.sql(QStringLiteral("look.db"), QStringLiteral("DELETE FROM t")), QList<QStringList>());
    EXPECT_EQ(app.sql(QStringLiteral("look.db"), QStringLiteral("SELECT count(*) FROM t")), QList<QStringList>{{"4"}});
    EXPECT_EQ(mmtest::readFile(db), before);
    EXPECT_EQ(app.sql(QStringLiteral("missing.db"), QStringLiteral("SELECT 1")), QList<QStringList>());
}

// Queries run in the test's process print what the sqlite3 shell prints and change what it
// changes: each step runs on a database of its own through both, the outputs and what is left in
// the files compared after every step.
TEST(Harness, RunsQueriesInItsOwnProcessAsTheShellRunsThem)
{
    mmtest::Appliance app;
    const QString shellDb = app.path(QStringLiteral("shell.db")), ownDb = app.path(QStringLiteral("own.db"));
    const struct {
        const char* sql;
        bool fails;
    } steps[] = {
        {"CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'x'), (2.5, NULL), ('', ''), (3, X'41'), (1e20, 0.1), (-0.0, 'a|b');", false},
        {"SELECT * FROM t ORDER BY rowid;", false},
        {"SELECT count(*) FROM t; SELECT a FROM t WHERE b = 'x';", false},
        {"SELECT '';", false},
        {" SELECT 7; -- a comment\n", false},
        {"SELECT nosuch FROM t; SELECT 8;", true},                                   // stops at the first that fails
        {"INSERT INTO t VALUES (9, 'y'); SELECT * FROM nosuch; INSERT INTO t VALUES (10, 'z');", true},
        {"CREATE TABLE u(k UNIQUE); INSERT INTO u VALUES (1); INSERT INTO u VALUES (1); INSERT INTO u VALUES (2);", true},
        {"SELECT count(*) FROM t; SELECT * FROM u;", false},
        {".schema t", false},                                                      // the shell's own command
    };
    for (const auto& step : steps) {
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {shellDb, QString::fromUtf8(step.sql)});
        ASSERT_TRUE(shell.waitForFinished(15000));
        QString error;
        const QString own = mmtest::sqlShellText(ownDb, QString::fromUtf8(step.sql), {}, &error);
        EXPECT_EQ(own, QString::fromUtf8(shell.readAllStandardOutput())) << step.sql;
        EXPECT_EQ(!error.isEmpty(), step.fails) << step.sql << ": " << error.toStdString();
        EXPECT_EQ(shell.exitCode() != 0, step.fails) << step.sql;
    }
    const QString dump = QStringLiteral(".dump");
    EXPECT_EQ(mmtest::sqlShellText(ownDb, dump), mmtest::sqlShellText(shellDb, dump));
    EXPECT_FALSE(mmtest::sqlShellText(ownDb, dump).isEmpty());

    // A file that is not there is laid as the shell lays it; read only, it is not.
    EXPECT_EQ(mmtest::sqlShellText(app.path(QStringLiteral("new.db")), QStringLiteral("SELECT 1;")), QStringLiteral("1\n"));
    EXPECT_TRUE(QFileInfo::exists(app.path(QStringLiteral("new.db"))));
    mmtest::SqlShellOptions readOnly;
    readOnly.readOnly = true;
    QString error;
    EXPECT_EQ(mmtest::sqlShellText(app.path(QStringLiteral("none.db")), QStringLiteral("SELECT 1;"), readOnly, &error), QString());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(app.path(QStringLiteral("none.db"))));
    // Read only, nothing is written.
    const QByteArray before = mmtest::readFile(ownDb);
    EXPECT_EQ(mmtest::sqlShellText(ownDb, QStringLiteral("DELETE FROM t;"), readOnly, &error), QString());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(mmtest::readFile(ownDb), before);
}

// The stall lines of a run read back with the sampler's line after each: a stall every sample of
// which found the GUI thread in the toolkit beneath the event loop (waiting for the display
// server) is told from one in our own code, or held in the kernel on a file, or not sampled.
TEST(Harness, TellsAStallWaitingInTheToolkitFromOneOfOurCode)
{
    const struct {
        const char* at;  // the sampler's line after "GUI stall 576 ms (cpu 15 ms, queued 1 ms, ...)"
        bool toolkit;
    } cases[] = {
        {"GUI stall at: main [in libc.so.6+0x85f14, 18 of 18 samples]", true},
        {"GUI stall at: main [in writev, 1 of 1 samples]", true},
        {"GUI stall at: main [in libc.so.6+0x85f14, 3 of 4 samples]", false},
        {"GUI stall at: writeFileDurably < RiZuDovezo::writeKept < RiZuDovezo::addSaveImage < main [in __open64, 2 of 2 samples]", false},
        {"GUI stall at: main [in libc.so.6+0x85f14, 1 of 1 samples] (in the kernel: fdatasync of /x/RECORD.db-journal, asleep in folio_wait_bit)", false},
        {"GUI stall at: (not sampled: the watchdog thread was held 90 ms as well, the process waited for a core)", false},
        {"GUI stall at: (in the kernel: fsync of /x/count.ini, asleep in folio_wait_bit)", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at ? c.at : "no sampler line");
        mmtest::Appliance app;
        const QString log = app.path(QStringLiteral("cnt_net/workspace/log/"));
        QDir().mkpath(log);
        QByteArray lines = "Log file created at: 2026/12/15 22:59:01\n"
                           "I20261215 22:59:48.223634    19 stallwatch.cpp:102] ---warning--- GUI stall 576 ms (cpu 15 ms, queued 1 ms, 19 waits, 6 preempted)\n";
        if (c.at)
            lines += QByteArray("I20261215 22:59:48.223704    19 stallwatch.cpp:105] ---warning--- ") + c.at + "\n";
        lines += "I20261215 22:59:52.293560    19 stallwatch.cpp:102] ---warning--- GUI stall 51 ms (cpu 47 ms, queued 2 ms, 1 waits, 5 preempted)\n"
                 "I20261215 22:59:53.293560    19 stallwatch.cpp:102] ---warning--- GUI stall 345 ms (cpu 9 ms, queued 3 ms, 2 waits, 1 preempted, locked 320 ms)\n"
                 "I20261215 22:59:54.293560    19 stallwatch.cpp:102] ---warning--- GUI stall 130 ms (cpu 4 ms, queued 2 ms, 3 waits, 1 preempted, locked 10 ms, display 110 ms)\n";
        mmtest::writeFile(log + QStringLiteral("LOG_20261215-225901.19.log"), lines);
        const QList<mmtest::Appliance::Stall> stalls = app.stalls();
        ASSERT_EQ(stalls.size(), 4);
        EXPECT_EQ(stalls[0].inToolkitOnly(), c.toolkit);
        EXPECT_FALSE(stalls[1].inToolkitOnly()) << "a stall without a sampler line of its own";
        EXPECT_EQ(app.longestOwnStallMs(), 575);
        EXPECT_EQ(app.longestOwnStallOfOurCodeMs(), c.toolkit ? 342 : 575);
        EXPECT_EQ(app.longestStallCpuMs(), 47);
        EXPECT_EQ(stalls[0].lockedMs, 0) << "a line without a lock figure";
        EXPECT_EQ(app.longestStallLockedMs(), 320);
        // The wait for the X server is its own figure, not a lock's.
        EXPECT_EQ(stalls[3].lockedMs, 10);
        EXPECT_EQ(stalls[3].displayMs, 110);
        EXPECT_EQ(stalls[2].displayMs, 0) << "a line without a display figure";
        // The firm figures of the stalls that ended in a window, the longest of each.
        const mmtest::Appliance::StallFigures last = app.stallFigures(stalls[2].time, stalls[3].time);
        EXPECT_EQ(last.stalls, 2);
        EXPECT_EQ(last.cpuMs, 9);
        EXPECT_EQ(last.lockedMs, 320);
        EXPECT_EQ(last.displayMs, 110);
        EXPECT_EQ(last.blockedMs, 345 - 3 - 9);
        EXPECT_EQ(app.stallFigures(stalls[3].time).lockedMs, 10) << "from the last stall on";
        EXPECT_EQ(app.stallFigures({}, stalls[0].time).stalls, 1) << "up to the first stall";
    }
}
