// The operation log of the real appliance when RECORD.db is damaged and cannot be set aside (the
// file system refuses to rename it): the operator is told at start-up, with the reason, and the
// run's rows go to RECORD.db.kept beside it, the damaged file left as it was. The next start
// writes on in the kept log; the first start that can set RECORD.db aside puts the kept log in its
// place. (A whole RECORD.db taking the kept rows back: tests/mainwin/construction_test.cpp.)
// And the rows a reader has seen in the log survive a kill of the program that wrote them.
#include "mainwin/recordrows.h"
#include "support/appliance.h"
#include "support/immutablefile.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A row as the appliance writes it as shipped (simplified Chinese), its line break read as " / ".
QString writtenRow(int row) { return mmtest::uiText(row, 0).replace(QStringLiteral("\\r\\n"), QStringLiteral(" / ")); }
QString rowStart(int row) { return writtenRow(row).section(QStringLiteral("%"), 0, 0); }

// The remarks of a log file's rows, in their order, line breaks read as " / "; empty while it
// cannot be read.
QStringList remarksIn(const mmtest::Appliance& app, const QString& file)
{
    QStringList out;
    const QString sql = QStringLiteral("SELECT replace(replace(remarks, char(13), ''), char(10), ' / ') FROM RECORD ORDER BY rowid");
    for (const QStringList& r : app.sql(file, sql))
        out << r.value(0);
    return out;
}

// Starts the appliance and taps the box's button in the middle of the screen, once this run of
// the program is on the screen (its first log line comes after its display connection; a touch
// before that could be the X server's last client and end it), until done() holds.
bool startAndAnswerTheBoxUntil(mmtest::Appliance& app, const std::function<bool()>& done)
{
    const QString onScreen = QStringLiteral("* application ");
    const int runsBefore = app.countLog(onScreen);
    app.options.waitReady = false;
    if (!app.start() || !mmtest::waitUntil([&] { return app.countLog(onScreen) > runsBefore; }, 60000))
        return false;
    return mmtest::waitUntil([&] {
        app.tap(960, 640);
        return mmtest::waitUntil(done, 1000);
    }, 60000);
}

TEST(RecordKeptE2e, TheRowsOfARunGoBesideAnUnmovableLog)
{
    mmtest::Appliance app;
    app.prepare();
    QByteArray noise(20000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919) % 251);
    mmtest::writeFile(app.path(QStringLiteral("RECORD.db")), noise);
    mmtest::ImmutableFile stuck(app.path(QStringLiteral("RECORD.db")));
    if (!stuck.on())
        GTEST_SKIP() << "the program folder's file system has no immutable attribute";
    const QRegularExpression ready(QStringLiteral("^") + QRegularExpression::escape(rowStart(150)));
    auto readyIn = [&](const QString& file) { return remarksIn(app, file).filter(ready).size(); };

    ASSERT_TRUE(startAndAnswerTheBoxUntil(app, [&] { return readyIn(QStringLiteral("RECORD.db.kept")) == 1; }))
        << app.output().toStdString();
    const QStringList kept = remarksIn(app, QStringLiteral("RECORD.db.kept"));
    ASSERT_EQ(kept.size(), 2);
    EXPECT_TRUE(kept.first().startsWith(rowStart(recordrows::kRowRecordKeptBeside))) << kept.first().toStdString();
    EXPECT_TRUE(kept.first().contains(QStringLiteral("Operation not permitted"))) << kept.first().toStdString();
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("RECORD.db"))), noise);
    EXPECT_TRUE(QDir(app.dir()).entryList({QStringLiteral("RECORD.db.damaged-*")}, QDir::Files).isEmpty());

    // The next start finds the log as it was: it tells the operator again and writes on in the
    // kept log, after the first run's rows.
    ASSERT_TRUE(app.quit());
    ASSERT_TRUE(startAndAnswerTheBoxUntil(app, [&] { return readyIn(QStringLiteral("RECORD.db.kept")) == 2; }))
        << app.output().toStdString();
    const QStringList twoRuns = remarksIn(app, QStringLiteral("RECORD.db.kept"));
    ASSERT_EQ(twoRuns.size(), 4) << twoRuns.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(twoRuns.mid(0, 2), kept);
    EXPECT_TRUE(twoRuns[2].startsWith(rowStart(recordrows::kRowRecordKeptBeside))) << twoRuns[2].toStdString();
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("RECORD.db"))), noise);

    // Once RECORD.db can be set aside, the kept log takes its place, with every row of both runs,
    // and the operator is told so; the damaged file stays beside it as it was.
    ASSERT_TRUE(app.quit());
    stuck.lift();
    ASSERT_TRUE(startAndAnswerTheBoxUntil(app, [&] { return readyIn(QStringLiteral("RECORD.db")) == 3; }))
        << app.output().toStdString();
    const QStringList back = remarksIn(app, QStringLiteral("RECORD.db"));
    ASSERT_EQ(back.size(), 6) << back.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(back.mid(0, 4), twoRuns);
    EXPECT_TRUE(back[4].startsWith(rowStart(recordrows::kRowRecordAsideKeptBack))) << back[4].toStdString();
    EXPECT_FALSE(QFileInfo::exists(app.path(QStringLiteral("RECORD.db.kept"))));
    const QStringList aside = QDir(app.dir()).entryList({QStringLiteral("RECORD.db.damaged-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(mmtest::readFile(app.path(aside.first())), noise);
}

// A power cut right after rows were written: every row a reader saw before the kill (they lie
// in the log's write-ahead file then, not yet in RECORD.db itself) is in the log after the
// restart, in its order, and the log is whole.
TEST(RecordKeptE2e, RowsAReaderSawBeforeAKillAreThereAfterTheRestart)
{
    mmtest::Appliance app;
    ASSERT_TRUE(app.start());
    const QString sideFile = app.path(QStringLiteral("RECORD.db-wal"));
    QStringList seen;
    for (const mmtest::Appliance::Record& r : app.records())
        seen << r.remarks;
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_GT(QFileInfo(sideFile).size(), 0) << "the rows are written ahead of the file";
    app.stop();  // a kill -9: no close, no checkpoint
    ASSERT_GT(QFileInfo(sideFile).size(), 0) << "the kill left the rows in the write-ahead file";

    ASSERT_TRUE(app.start()) << app.output().toStdString();
    QStringList after;
    for (const mmtest::Appliance::Record& r : app.records())
        after << r.remarks;
    EXPECT_EQ(after.mid(0, seen.size()), seen) << after.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(after.size(), seen.size()) << "the restart writes on after them";
    EXPECT_EQ(app.sql(QStringLiteral("RECORD.db"), QStringLiteral("PRAGMA integrity_check;")).value(0).value(0), QStringLiteral("ok"));
}

}  // namespace
