/*
 * Runs the log manager two ways: as a child process that logs, crashes or aborts, and by direct
 * calls to its static clean-up functions on files made up beforehand. The child tests read its
 * exit state and printed source lines, then look at what it left in the log folder; the clean-up
 * tests lay out names and links, call once and compare the listing. Both work on relative paths
 * and count files, so child and test must share a working directory that holds no earlier logs.
 */
#include "core/logmanager.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <utime.h>

namespace {

// Relative, so it names the child's folder only while the test itself runs in programDir(), which
// runChild gives the child.
const QString kLog = "cnt_net/workspace/log";

// lines maps the keys the child prints, "info" and "warn", to the source lines of those log calls.
struct ChildRun {
    int exitCode = 0;
    bool crashed = false;
    QMap<QString, int> lines;
};

ChildRun runChild(const QString& mode)
{
    QProcess p;
    p.setWorkingDirectory(mmtest::programDir());
    p.start(MM_LOGCHILD, {mode});
    p.waitForFinished(30000);
    ChildRun r;
    // Means something only when crashed is false; Qt gives no valid exit code for a crashed
    // process.
    r.exitCode = p.exitCode();
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    for (const QByteArray& l : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> kv = l.split(':');
        // The piece after the last newline is empty and splits into one part, so it is skipped
        // here.
        if (kv.size() == 2)
            r.lines[kv[0]] = kv[1].toInt();
    }
    return r;
}

QStringList logFiles(const QString& pattern = "*")
{
    // QDir::System also lists dangling links, which QDir::Files alone hides, so a leftover one
    // shows up. The order is textual: "12_" comes before "3_".
    return QDir(kLog).entryList({pattern}, QDir::Files | QDir::System, QDir::Name);
}

QByteArray readOnly(const QString& pattern)
{
    const QStringList f = logFiles(pattern);
    // EXPECT, since ASSERT cannot be used in a function that returns a value; with no match the
    // caller gets empty bytes.
    EXPECT_EQ(f.size(), 1) << pattern.toStdString() << " " << f.join(",").toStdString();
    return f.isEmpty() ? QByteArray() : mmtest::readFile(kLog + "/" + f.first());
}

void touch(const QString& name, const QByteArray& content = "x")
{
    mmtest::writeFile(kLog + "/" + name, content);
}

} // namespace

TEST(LogRouting, LevelsPrefixesAndSourceLines)
{
    const ChildRun run = runChild("critical");
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(QDir("cnt_net/workspace/log_stdout").exists());
    const QByteArray info = readOnly("LOG_*.log");
    EXPECT_FALSE(info.contains("debug-line-never-logged"));
    EXPECT_TRUE(info.contains(QString("logchild.cpp:%1] info line 中文").arg(run.lines["info"]).toUtf8())) << info.toStdString();
    EXPECT_TRUE(info.contains(QString("logchild.cpp:%1] ---warning--- warn line").arg(run.lines["warn"]).toUtf8()));
    EXPECT_TRUE(info.contains("logmanager.cpp"));
    // The critical line carries a logmanager.cpp position, not the logchild.cpp one of the call,
    // so only its form is matched.
    EXPECT_TRUE(QRegularExpression("logmanager\\.cpp:\\d+\\] \tcrit line").match(QString::fromUtf8(info)).hasMatch());
    const QByteArray error = readOnly("ERROR_*.log");
    EXPECT_TRUE(error.contains("\tcrit line"));
    EXPECT_FALSE(error.contains("warn line"));
    // value(0) gives an empty string when nothing matches, so a missing file fails the pattern
    // instead of indexing past the list.
    EXPECT_TRUE(QRegularExpression("^LOG_\\d{8}-\\d{6}\\.\\d+\\.log$").match(logFiles("LOG_*").value(0)).hasMatch());
}

TEST(LogRouting, CleanRunWritesNoErrorFile)
{
    ASSERT_EQ(runChild("normal").exitCode, 0);
    EXPECT_TRUE(logFiles("ERROR_*").isEmpty());
    EXPECT_EQ(logFiles("LOG_*").size(), 1);
}

TEST(LogRouting, CrashReportReachesTheErrorFileAndTheNextStartArchivesItAsError)
{
    const ChildRun crash = runChild("crash");
    EXPECT_TRUE(crash.crashed);
    const QByteArray error = readOnly("ERROR_*.log");
    EXPECT_TRUE(error.contains("SIGSEGV")) << error.toStdString();
    const QString crashedLog = logFiles("LOG_*").value(0);
    // Skips "LOG_" and takes the 15 characters of date and time: "LOG_20240517-081502.4711.log"
    // gives "20240517_081502", the form used in archive names.
    const QString stamp = crashedLog.mid(4, 15).replace('-', '_');

    ASSERT_EQ(runChild("normal").exitCode, 0);
    EXPECT_TRUE(logFiles("*.txt").contains("1_ERROR_" + stamp + ".txt")) << logFiles().join(" ").toStdString();
    EXPECT_TRUE(logFiles("ERROR_*").isEmpty());    // the old error file went with its link
    // Both runs logged a warning, so this also shows that warnings get no file of their own.
    EXPECT_TRUE(logFiles("WARNING_*").isEmpty());

    // The run after a clean one is archived as a plain log.
    const QString cleanLog = logFiles("LOG_*").value(0);
    // The name had to be read before this start, which turns that log into archive number 2.
    ASSERT_EQ(runChild("normal").exitCode, 0);
    const QString cleanStamp = cleanLog.mid(4, 15).replace('-', '_');
    EXPECT_EQ(logFiles("*.txt"), (QStringList{"1_ERROR_" + stamp + ".txt", "2_LOG_" + cleanStamp + ".txt"}));
}

TEST(LogRouting, FatalMessageIsWrittenThenAborts)
{
    const ChildRun run = runChild("fatal");
    EXPECT_TRUE(run.crashed);
    // Read after the process has died, so the line must have reached the disk before the abort.
    EXPECT_TRUE(readOnly("FATAL_*.log").contains("\tfatal line"));
}

TEST(LogCleanup, FirstStartCreatesNothingButTheFolders)
{
    LogManager::clearup_cachelogfile();  // no folder yet: nothing happens
    QDir().mkpath(kLog);
    LogManager::clearup_cachelogfile();
    EXPECT_TRUE(logFiles().isEmpty());
}

TEST(LogCleanup, PreviousRunBecomesTheNextNumberAndGapsClose)
{
    QDir().mkpath(kLog);
    // Numbers 1, 3, 4, 9, 12 must become 1 to 5 in numeric order; sorting as text would put 12
    // ahead of 3.
    for (const char* n : {"1_LOG_20240101_000000.txt", "3_LOG_20240102_000000.txt", "4_ERROR_20240103_000000.txt",
                          "9_LOG_20240104_000000.txt", "12_LOG_20240105_000000.txt"})
        touch(n);
    touch("LOG_20240517-081502.4711.log", "previous run");
    touch("WARNING_20240517-081502.4711.log");
    // The target is relative to the link's own folder, so it resolves inside kLog.
    QFile::link("LOG_20240517-081502.4711.log", kLog + "/mouldmonitor.INFO");
    QFile::link("WARNING_20240517-081502.4711.log", kLog + "/mouldmonitor.WARNING");
    touch("notes.txt");
    touch("README");  // no "." in its name: left alone
    touch("7_LOG_x.txt");  // three parts: deleted
    touch("X_LOG_20240101_010101.txt");  // interrupted earlier clean-up: deleted

    LogManager::clearup_cachelogfile();
    // The previous run becomes 6 and stays a LOG, since a WARNING link does not mark it as an
    // error.
    EXPECT_EQ(logFiles(), (QStringList{"1_LOG_20240101_000000.txt", "2_LOG_20240102_000000.txt",
                                       "3_ERROR_20240103_000000.txt", "4_LOG_20240104_000000.txt",
                                       "5_LOG_20240105_000000.txt", "6_LOG_20240517_081502.txt", "README"}));
    EXPECT_EQ(mmtest::readFile(kLog + "/6_LOG_20240517_081502.txt"), "previous run");
}

TEST(LogCleanup, ErrorLinkMarksTheRunAndAtMostTwentyStay)
{
    QDir().mkpath(kLog);
    for (int i = 1; i <= 20; ++i)
        touch(QString("%1_LOG_20240101_%2.txt").arg(i).arg(i, 6, 10, QChar('0')));
    touch("LOG_20240517-081502.4711.log");
    // Stamped eight seconds after the log; the archive is expected to carry the log's time,
    // 081502, not this one.
    touch("ERROR_20240517-081510.4711.log");
    QFile::link("LOG_20240517-081502.4711.log", kLog + "/mm.INFO");
    QFile::link("ERROR_20240517-081510.4711.log", kLog + "/mm.ERROR");
    QFile::link("gone.log", kLog + "/mm.FATAL");  // dangling: not a live link, deleted as a candidate

    LogManager::clearup_cachelogfile();
    const QStringList files = logFiles();
    // Twenty archives and the new run make 21, so number 1 goes and the others move down: 2
    // becomes 1, 20 becomes 19, the new one 20.
    ASSERT_EQ(files.size(), 20) << files.join(" ").toStdString();
    EXPECT_FALSE(files.contains("1_LOG_20240101_000001.txt"));      // the oldest went
    EXPECT_TRUE(files.contains("1_LOG_20240101_000002.txt"));
    EXPECT_TRUE(files.contains("19_LOG_20240101_000020.txt"));
    EXPECT_TRUE(files.contains("20_ERROR_20240517_081502.txt"));
}

TEST(LogCleanup, TwoRunsOfTheSameSecondKeepBothArchives)
{
    QDir().mkpath(kLog);
    // These names differ only in the part after the time, which archive names drop, so only the
    // leading number keeps the two apart.
    touch("LOG_20240517-081502.100.log", "first");
    touch("LOG_20240517-081502.200.log", "second");
    LogManager::clearup_cachelogfile();
    const QStringList files = logFiles();
    ASSERT_EQ(files.size(), 2) << files.join(" ").toStdString();
    QByteArray both;
    for (const QString& f : files) {
        // Either may come first, so the contents are pooled rather than tied to a number.
        EXPECT_TRUE(f.startsWith("1_") || f.startsWith("2_")) << f.toStdString();
        both += mmtest::readFile(kLog + "/" + f);
    }
    EXPECT_TRUE(both.contains("first"));
    EXPECT_TRUE(both.contains("second"));
}

TEST(LogCleanup, StdoutFolderKeepsTheFiftyNewest)
{
    QDir().mkpath("cnt_net/workspace/log_stdout");
    for (int i = 0; i < 60; ++i) {
        const QString f = mmtest::writeFile(QString("cnt_net/workspace/log_stdout/out%1").arg(i), "x");
        // Files written in a quick loop could share a time, so each gets its own, one second
        // apart, with out0 the oldest.
        struct utimbuf u{time_t(100000 + i), time_t(100000 + i)};
        utime(QFile::encodeName(f).constData(), &u);
    }
    LogManager::pruneStdoutFolder();
    const QStringList left = QDir("cnt_net/workspace/log_stdout").entryList(QDir::Files);
    EXPECT_EQ(left.size(), 50);
    // Ten of sixty must go, out0 to out9 by age; by name, out10 would sort before out2.
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(left.contains(QString("out%1").arg(i)));
    EXPECT_TRUE(left.contains("out10"));
}
