// The operation log: the rows as the sqlite3 tool reads them, remarks that hold SQL, an older
// RECORD.db, the change of day on the settable clock with time.txt fixtures, archives that
// exist or cannot be written, clearing, and the time a day change of 10,000 rows takes.
#include "logfixture.h"

#include "core/globals.h"
#include "core/threadsched.h"
#include "mainwin/operationlog.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "support/testsupport.h"
#include "widgets/warnbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <iostream>

using namespace logtest;

namespace {

// A relative name, so it is looked up in the current directory, as are time.txt, RECORDNULL.db and
// the RECORD folder in the tests below.
const QString kRecord = QStringLiteral("RECORD.db");

// The day goes into the name as it stands, without a check: "2024-05-06" gives
// RECORD/2024-05-06.db.
QString archive(const char* day)
{
    return QStringLiteral("RECORD/%1.db").arg(QLatin1String(day));
}

// Every file and folder under the program folder, for "nothing written elsewhere".
QStringList filesAround()
{
    QStringList out;
    const QDir dir(mmtest::programDir());
    // A std::function rather than auto, because the lambda has to call itself by name. It takes
    // paths relative to the program folder, so two listings can be compared as plain strings.
    std::function<void(const QString&)> walk = [&](const QString& rel) {
        for (const QFileInfo& fi : QDir(dir.filePath(rel)).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            const QString r = rel.isEmpty() ? fi.fileName() : rel + QLatin1Char('/') + fi.fileName();
            out << r;
            // A linked folder is listed but not entered, so a link that points back up cannot make
            // the walk endless.
            if (fi.isDir() && !fi.isSymLink())
                walk(r);
        }
    };
    walk(QString());
    // Sorted, because callers compare whole lists with ==, once against a list they have extended
    // and sorted themselves.
    out.sort();
    return out;
}

// A reader of the log as the HTTP API's jobs and the log page are: a connection of its own on
// the file, which may hold a read transaction for as long as its answer takes.
class Reader {
public:
    explicit Reader(const QString& file)
    {
        // The connection name is fixed, so one Reader can exist at a time; a second would take
        // over the first one's connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(file);
        open = db.open();
    }
    ~Reader()
    {
        // The connection is closed before its name is removed, and close() keeps its handle local,
        // so none is left when removeDatabase runs. Qt warns about a connection still in use
        // otherwise.
        close();
        QSqlDatabase::removeDatabase(kName);
    }
    // Begins a read transaction: the rows as they stand now, until end().
    int beginRead()
    {
        // The false keeps Qt from opening the connection on lookup, so asking for it never reopens
        // one that close() has shut.
        QSqlQuery q(QSqlDatabase::database(kName, false));
        q.exec(QStringLiteral("BEGIN"));
        // A plain BEGIN in SQLite takes no snapshot yet; the first SELECT does. The count is
        // therefore what fixes the rows this reader goes on seeing, not merely a return value.
        return count();
    }
    int count()
    {
        QSqlQuery q(QSqlDatabase::database(kName, false));
        // A failed query gives -1, which keeps it apart from an empty table, which gives 0.
        return q.exec(QStringLiteral("SELECT count(*) FROM RECORD")) && q.next() ? q.value(0).toInt() : -1;
    }
    void end() { QSqlQuery(QSqlDatabase::database(kName, false)).exec(QStringLiteral("COMMIT")); }
    void close()
    {
        QSqlDatabase db = QSqlDatabase::database(kName, false);
        db.close();
    }
    // Set once by the constructor, so that a test can assert on it before it relies on the counts.
    bool open = false;

private:
    static inline const QString kName = QStringLiteral("reader");
};

// Fixture for the tests below. They drive the window's log through InsertRecord, SlotCheckDate and
// ClearRecord, move the day with the fixed Clock, and then judge the files on disk rather than the
// window's own state alone.
class RecordTest : public LogWindowTest {
protected:
    // The construction's share of the log, at the given moment.
    void startAt(const char* when)
    {
        // The clock has to be set first: the start compares today with the day in time.txt, and
        // with the real date it would archive under the wrong day.
        Clock::setFixed(at(when));
        win->InitCountAndRecord();
    }
    QString rows(const QString& file = kRecord)
    {
        // Ordered by rowid, so the rows come back in the order they were inserted, even where the
        // clock went back between them. Columns are parted by a bar and rows by a line end, as in
        // "10.00.00|Unlogged|waits|info".
        return sqlite(file, QStringLiteral("select recordtime, recordpassword, remarks, recordtype from RECORD order by rowid"));
    }
};

}  // namespace

TEST_F(RecordTest, TheShippedEmptyLogHoldsTheTableOfFourTextColumns)
{
    const QString shipped = mmtest::binaryDir() + QStringLiteral("/shipped/RECORDNULL.db");
    EXPECT_EQ(sqlite(shipped, QStringLiteral("pragma integrity_check")), "ok");
    // The list of everything in the schema is just the one name, so an extra table or index would
    // fail here too.
    EXPECT_EQ(sqlite(shipped, QStringLiteral("select group_concat(name, ',') from sqlite_master")), "RECORD");
    EXPECT_EQ(sqlite(shipped, QStringLiteral("select group_concat(name || ' ' || type, ', ') from pragma_table_info('RECORD')")),
              "recordtime TEXT, recordpassword TEXT, remarks TEXT, recordtype TEXT");
    EXPECT_EQ(recordRows(shipped), 0);
}

TEST_F(RecordTest, RowsCarryTimeRightsTextAndKindInTheLanguageShown)
{
    startAt("2024-05-06T08:05:07");
    // The times run backwards in places but stay on one date, so no change of day mixes in. The
    // colons of the clock become dots in the stored time: 08:05:07 is kept as 08.05.07.
    struct { int lan; int level; const char* when; const char* expected; } cases[] = {
        {1, Unlogged, "2024-05-06T08:05:07", "08.05.07|Unlogged|r|run"},
        {1, PrimaryUser, "2024-05-06T13:00:59", "13.00.59|Primary|r|run"},
        {1, AdvancedUser, "2024-05-06T23:59:00", "23.59.00|Advanced|r|run"},
        {1, 7, "2024-05-06T09:10:11", "09.10.11|Unlogged|r|run"},   // any other level: unlogged
        {0, Unlogged, "2024-05-06T20:00:00", "20.00.00|未登录|r|run"},  // after a language change
        {0, PrimaryUser, "2024-05-06T20:00:01", "20.00.01|初级用户|r|run"},
        {0, AdvancedUser, "2024-05-06T20:00:02", "20.00.02|高级用户|r|run"},
        {3, Unlogged, "2024-05-06T20:00:03", "20.00.03|ログインしていない|r|run"},
    };
    QStringList expected;
    // Language, level and clock are set anew before each row, and the file is compared after the
    // last one. A row must therefore keep the label of the moment it was inserted; relabelling
    // earlier rows on a language change would fail.
    for (const auto& c : cases) {
        gLan = c.lan;
        win->rightsLevel = c.level;
        Clock::setFixed(at(c.when));
        win->InsertRecord(QStringLiteral("r"), QStringLiteral("run"));
        expected << QString::fromUtf8(c.expected);
    }
    EXPECT_EQ(rows(), expected.join(QLatin1Char('\n')));
}

TEST_F(RecordTest, OneArgumentFormStoresAnEmptyKind)
{
    startAt("2024-05-06T10:00:00");
    win->InsertRecord(QStringLiteral("plain"));
    win->InsertRecord(QStringLiteral("typed"), QStringLiteral("operate"));
    // A null QString would normally be bound as SQL NULL. The log has to store it as empty text,
    // the same as the form with one argument.
    win->InsertRecord(QStringLiteral("null kind"), QString());
    // An empty text and NULL print alike in plain output; quote() shows them as '' and NULL, and
    // typeof() confirms that the value is text.
    EXPECT_EQ(sqlite(kRecord, QStringLiteral("select remarks, quote(recordtype), typeof(recordtype) from RECORD order by rowid")),
              "plain|''|text\ntyped|'operate'|text\nnull kind|''|text");
}

TEST_F(RecordTest, RemarksHoldingSqlAreStoredAsTypedAndTheTableStaysIntact)
{
    startAt("2024-05-06T10:00:00");
    // None of the remarks holds a line end, so the whole column can be compared with the list
    // joined by line ends.
    const QStringList remarks = {
        QStringLiteral("operator's note"),
        QStringLiteral("x'); DROP TABLE RECORD; --"),
        QStringLiteral("a; DELETE FROM RECORD"),
        QStringLiteral("-- just a comment"),
        QStringLiteral("/* open comment"),
        QStringLiteral("''; '\"both\"'"),
        QStringLiteral("%1 %2 ?"),
    };
    for (const QString& r : remarks)
        win->InsertRecord(r, QStringLiteral("API"));
    EXPECT_EQ(sqlite(kRecord, QStringLiteral("select remarks from RECORD order by rowid")), remarks.join(QLatin1Char('\n')));
    // Seven rows went in and seven must be there, all of the one kind "API": nothing in a remark
    // ran as a statement or spilled into the next column.
    EXPECT_EQ(sqlite(kRecord, QStringLiteral("select count(*), count(distinct recordtype) from RECORD")), "7|1");
    EXPECT_EQ(sqlite(kRecord, QStringLiteral("select group_concat(name) from sqlite_master")), "RECORD");
    EXPECT_EQ(sqlite(kRecord, QStringLiteral("pragma integrity_check")), "ok");
}

TEST_F(RecordTest, OlderRecordDbGainsTheKindColumn)
{
    writeOldRecordDb(kRecord, 2);
    startAt("2024-05-06T10:00:00");
    win->InsertRecord(QStringLiteral("new"), QStringLiteral("info"));
    EXPECT_EQ(sqlite(kRecord, QStringLiteral("select group_concat(name || ' ' || type, ', ') from pragma_table_info('RECORD')")),
              "recordtime TEXT, recordpassword TEXT, remarks TEXT, recordtype TEXT");
    // The rows from before the column existed keep NULL as their kind, while the new row has a
    // real text. Readers of an upgraded log have to cope with both.
    EXPECT_EQ(sqlite(kRecord, QStringLiteral("select remarks, quote(recordtype) from RECORD order by rowid")),
              "old 0|NULL\nold 1|NULL\nnew|'info'");
}

TEST_F(RecordTest, ARowThatFindsNoRecordDbWaitsCreatesNothingIsToldAndIsWrittenOnceItIsBack)
{
    // The global only borrows the box, which the unique_ptr owns. The global is cleared at the end
    // of the test, before the box is destroyed.
    std::unique_ptr<WarnBox> box(gpWarnBox = new WarnBox(nullptr));
    startAt("2024-05-06T10:00:00");
    // The window's own connection is closed before the file goes, so it does not hold on to the
    // deleted file.
    win->recordDb.close();
    ASSERT_TRUE(QFile::remove(kRecord));
    win->InsertRecord(QStringLiteral("waits"), QStringLiteral("info"));
    EXPECT_FALSE(win->waitRecordsWritten(300)) << "the row is not dropped: it waits";
    EXPECT_FALSE(QFileInfo::exists(kRecord));
    // The operator hears it once.
    EXPECT_TRUE(mmtest::waitUntil([&] { return win->recordTroubleTold; }, 3000));
    EXPECT_TRUE(gpWarnBox->isVisible());
    // The text has a placeholder, so only the part ahead of its first percent sign is compared
    // with the message shown.
    EXPECT_TRUE(gpWarnBox->message.startsWith(gaLanStr[974][gLan].section(QLatin1Char('%'), 0, 0))) << gpWarnBox->message.toStdString();
    ASSERT_TRUE(QFile::copy(QStringLiteral("RECORDNULL.db"), kRecord));
    // One second apart, so that the stored times tell the rows from each other: the row that
    // waited keeps 10.00.00, when it was inserted, and not the later moment it reached the file.
    Clock::advanceMs(1000);
    win->InsertRecord(QStringLiteral("next"), QStringLiteral("info"));
    EXPECT_EQ(rows(), "10.00.00|Unlogged|waits|info\n10.00.01|Unlogged|next|info");
    // The flag drops back once writing works again, so a later failure can be told anew.
    EXPECT_TRUE(mmtest::waitUntil([&] { return !win->recordTroubleTold; }, 3000)) << "written again";
    gpWarnBox = nullptr;
}

// The rows that wait are bounded: one beyond the bound is refused and the operator is told at
// once; the rows that waited are all written once the log can take them.
TEST_F(RecordTest, ARowBeyondTheRowsThatWaitIsRefusedAndToldAtOnce)
{
    std::unique_ptr<WarnBox> box(gpWarnBox = new WarnBox(nullptr));
    startAt("2024-05-06T10:00:00");
    // Nothing may be left waiting from the start, or the loop below would reach the bound too
    // early.
    ASSERT_TRUE(win->waitRecordsWritten());
    win->recordLog->setHold(true);  // a disk that takes nothing for now
    for (int i = 0; i < OperationLog::kMaxWaiting; ++i)
        win->InsertRecord(QStringLiteral("waits %1").arg(i), QStringLiteral("run"));
    // Exactly kMaxWaiting rows wait now and none has been refused: the bound itself still fits,
    // and the next row is the first one over it.
    EXPECT_FALSE(win->recordRefusedTold);
    win->InsertRecord(QStringLiteral("one too many"), QStringLiteral("run"));
    EXPECT_TRUE(mmtest::waitUntil([&] { return win->recordRefusedTold; }, 3000));
    // Only the first ten characters are compared, after the number has been filled into the text.
    EXPECT_TRUE(gpWarnBox->message.startsWith(gaLanStr[975][gLan].arg(OperationLog::kMaxWaiting).left(10)))
        << gpWarnBox->message.toStdString();
    win->recordLog->setHold(false);
    // The count equals the bound, so the refused row was dropped for good and did not slip in once
    // the hold ended.
    EXPECT_EQ(recordRows(kRecord), OperationLog::kMaxWaiting);
    // The loop counts from 0, so the last row accepted is numbered kMaxWaiting - 1. Finding it at
    // the end shows that the newest row was the one refused, not an older one pushed out.
    EXPECT_EQ(sqlite(kRecord, QStringLiteral("select remarks from RECORD order by rowid desc limit 1")),
              QStringLiteral("waits %1").arg(OperationLog::kMaxWaiting - 1));
    gpWarnBox = nullptr;
}

TEST_F(RecordTest, OverMidnightTheDayIsArchivedAndTheNextRowStartsTheNewFile)
{
    // No time.txt: the first start takes today and writes it.
    startAt("2024-05-06T23:58:30");
    EXPECT_EQ(mmtest::readFile(QStringLiteral("time.txt")), "2024-05-06");
    EXPECT_TRUE(QFileInfo(QStringLiteral("RECORD")).isDir());
    ASSERT_NE(win->checkDateTimer, nullptr);
    EXPECT_TRUE(win->checkDateTimer->isActive());
    // In milliseconds: the day is checked once a minute.
    EXPECT_EQ(win->checkDateTimer->interval(), 60000);

    win->InsertRecord(QStringLiteral("before midnight"), QStringLiteral("run"));
    Clock::advanceMs(60000);
    win->SlotCheckDate();  // 23:59:30, same day: nothing moves
    EXPECT_FALSE(QFileInfo::exists(archive("2024-05-06")));
    win->InsertRecord(QStringLiteral("last minute"), QStringLiteral("operate"));

    Clock::setFixed(at("2024-05-07T00:00:30"));
    win->SlotCheckDate();
    EXPECT_EQ(rows(archive("2024-05-06")),
              "23.58.30|Unlogged|before midnight|run\n23.59.30|Unlogged|last minute|operate");
    EXPECT_EQ(recordRows(kRecord), 0);
    EXPECT_EQ(mmtest::readFile(QStringLiteral("time.txt")), "2024-05-07");
    EXPECT_EQ(win->recordDay(), "2024-05-07");
    // The exact list of files also rules out a temporary or side file left in the folder after the
    // move.
    EXPECT_EQ(QDir(QStringLiteral("RECORD")).entryList(QDir::Files), QStringList{QStringLiteral("2024-05-06.db")});

    win->InsertRecord(QStringLiteral("new day"), QStringLiteral("info"));
    EXPECT_EQ(rows(), "00.00.30|Unlogged|new day|info");
    EXPECT_EQ(recordRows(archive("2024-05-06")), 2);
    // The day change went without any shell command.
    EXPECT_TRUE(CommandRunner::instance().recorded().isEmpty());
}

TEST_F(RecordTest, TheMinuteTimerRunsTheDayCheck)
{
    startAt("2024-05-06T23:59:50");
    win->InsertRecord(QStringLiteral("late"), QStringLiteral("run"));
    Clock::setFixed(at("2024-05-07T00:00:50"));
    // The interval is cut to 1 ms and the slot is not called directly, so this passes only if the
    // timer is connected to the day check.
    win->checkDateTimer->start(1);
    EXPECT_TRUE(mmtest::waitUntil([] { return QFileInfo::exists(archive("2024-05-06")); }, 3000));
    EXPECT_EQ(recordRows(archive("2024-05-06")), 1);
}

TEST_F(RecordTest, ARowWrittenAfterMidnightBeforeTheCheckGoesToTheNewDay)
{
    startAt("2024-05-06T23:59:50");
    win->InsertRecord(QStringLiteral("old day"), QStringLiteral("run"));
    Clock::setFixed(at("2024-05-07T00:00:05"));
    // SlotCheckDate is not called in this test. InsertRecord has to notice the new date by itself
    // and move the old day away before its own row is written.
    win->InsertRecord(QStringLiteral("new day"), QStringLiteral("run"));
    EXPECT_EQ(rows(archive("2024-05-06")), "23.59.50|Unlogged|old day|run");
    EXPECT_EQ(rows(), "00.00.05|Unlogged|new day|run");
    EXPECT_EQ(mmtest::readFile(QStringLiteral("time.txt")), "2024-05-07");
}

TEST_F(RecordTest, AStartDaysLaterArchivesUnderTheDateOfTimeTxt)
{
    // Blanks around the date are ignored and the first line alone counts, so both forms mean
    // 2024-05-01.
    struct { const char* name; QByteArray timeTxt; } cases[] = {
        {"plain", "2024-05-01"},
        {"line end and blanks", "  2024-05-01\r\nsomething else\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QStringLiteral("RECORD")).removeRecursively();
        layRecord(QStringLiteral("RECORDNULL.db"));
        appendRows(kRecord, 3);
        mmtest::writeFile(QStringLiteral("time.txt"), c.timeTxt);
        // Closed so that the start below opens the file just laid and does not go on with the one
        // from the round before.
        win->recordDb.close();
        startAt("2024-05-04T07:30:00");
        // The rows go under the date they belong to, 2024-05-01, although the program starts on
        // 2024-05-04.
        EXPECT_EQ(rows(archive("2024-05-01")), "10.00.00|Unlogged|row 0|run\n10.00.01|Unlogged|row 1|run\n10.00.02|Unlogged|row 2|run");
        EXPECT_EQ(recordRows(kRecord), 0);
        EXPECT_EQ(mmtest::readFile(QStringLiteral("time.txt")), "2024-05-04");
        EXPECT_EQ(win->recordDay(), "2024-05-04");
        // The start runs once per round, so the settings object and the timer of this round are
        // put away before the next one sets them up again.
        delete win->countSettings;
        win->countSettings = nullptr;
        win->checkDateTimer->stop();
    }
}

TEST_F(RecordTest, AnExistingArchiveOfThatDateKeepsItsRowsAndGainsTheDays)
{
    QDir().mkpath(QStringLiteral("RECORD"));
    writeOldRecordDb(archive("2024-05-01"), 2);  // an older archive, without the kind column
    appendRows(kRecord, 3, QStringLiteral("day"));
    mmtest::writeFile(QStringLiteral("time.txt"), "2024-05-01");
    startAt("2024-05-02T00:01:00");
    // The archive is extended, not replaced: its two old rows stay first with NULL as their kind,
    // and the three rows of the day follow in their order with 'run'.
    EXPECT_EQ(sqlite(archive("2024-05-01"), QStringLiteral("select recordtime, remarks, quote(recordtype) from RECORD order by rowid")),
              "09.00.00|old 0|NULL\n09.00.01|old 1|NULL\n10.00.00|day 0|'run'\n10.00.01|day 1|'run'\n10.00.02|day 2|'run'");
    EXPECT_EQ(QDir(QStringLiteral("RECORD")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("2024-05-01.db")});
    EXPECT_EQ(recordRows(kRecord), 0);
}

TEST_F(RecordTest, AnOlderRecordDbIsArchivedWithEmptyKinds)
{
    writeOldRecordDb(kRecord, 2);
    mmtest::writeFile(QStringLiteral("time.txt"), "2024-05-01");
    // The day check finds the file before any row of the new day is written.
    Clock::setFixed(at("2024-05-02T06:00:00"));
    win->recordDir = QDir(QStringLiteral("./RECORD"));
    QDir().mkpath(QStringLiteral("RECORD"));
    // The log is started by hand with the day its rows belong to, and not through startAt, so that
    // the change of day is left to the explicit check on the next line.
    win->recordLog->start(RiZuDovezo::recordFile(), QStringLiteral("2024-05-01"), win->recordDir);
    win->SlotCheckDate();
    EXPECT_EQ(sqlite(archive("2024-05-01"), QStringLiteral("select remarks, quote(recordtype) from RECORD order by rowid")),
              "old 0|NULL\nold 1|NULL");
    EXPECT_EQ(recordRows(kRecord), 0);
}

TEST_F(RecordTest, AnArchiveThatCannotBeWrittenLeavesTheDayInPlaceUntilTheRetrySucceeds)
{
    // Each case blocks the archive in its own way and then lifts the block. The number is how many
    // rows the archive should hold from before the failed check: the 4 kept ones, or 6 where the
    // archive already had 2.
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::function<void()> repair;
        int archivedAfterRepair;
    } cases[] = {
        {"a folder in the archive's place",
         [] { QDir().mkpath(archive("2024-05-01") + QStringLiteral("/sub")); },
         [] { QDir(archive("2024-05-01")).removeRecursively(); }, 4},
        {"an archive that is no database",
         [] { mmtest::writeFile(archive("2024-05-01"), QByteArray(4096, 'x')); },
         [] { QFile::remove(archive("2024-05-01")); }, 4},
        {"no empty log to start the next day from",
         [] { QFile::rename(QStringLiteral("RECORDNULL.db"), QStringLiteral("kept.db")); },
         [] { QFile::rename(QStringLiteral("kept.db"), QStringLiteral("RECORDNULL.db")); }, 4},
        {"no empty log, and an archive of that date with two rows",
         [] {
             // The merge target is fine here and only the empty log is missing. Rows copied into
             // the archive before the failure shows would be copied again on the retry, which the
             // total of 6 would expose.
             QFile::copy(QStringLiteral("RECORDNULL.db"), archive("2024-05-01"));
             appendRows(archive("2024-05-01"), 2, QStringLiteral("earlier"));
             QFile::rename(QStringLiteral("RECORDNULL.db"), QStringLiteral("kept.db"));
         },
         [] { QFile::rename(QStringLiteral("kept.db"), QStringLiteral("RECORDNULL.db")); }, 6},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QStringLiteral("RECORD")).removeRecursively();
        win->recordDb.close();
        layRecord(QStringLiteral("RECORDNULL.db"));
        appendRows(kRecord, 4, QStringLiteral("keep"));
        mmtest::writeFile(QStringLiteral("time.txt"), "2024-05-01");
        // Only the first round goes through the full start; the later ones have a window already
        // set up and just point the log at the fresh file and day.
        if (run++ == 0) {
            startAt("2024-05-01T22:00:00");
        } else {
            Clock::setFixed(at("2024-05-01T22:00:00"));
            win->recordLog->start(RiZuDovezo::recordFile(), QStringLiteral("2024-05-01"), win->recordDir);
        }
        QDir().mkpath(QStringLiteral("RECORD"));
        c.breakIt();
        // Taken after the breakage, so the listing holds the obstacle itself and the comparison
        // below sees only what the failed check left behind.
        const QStringList before = filesAround();

        Clock::setFixed(at("2024-05-02T00:00:40"));
        win->SlotCheckDate();
        EXPECT_EQ(recordRows(kRecord), 4);
        EXPECT_EQ(win->recordDay(), "2024-05-01");
        EXPECT_EQ(mmtest::readFile(QStringLiteral("time.txt")), "2024-05-01");
        EXPECT_EQ(filesAround(), before);  // no half-made archive or fresh log left behind

        // Rows written within the minute do not try again; the first one after it does.
        c.repair();
        // The check failed at 00:00:40. This row comes at 00:01:10, 30 s later, so no retry is
        // made and it joins the old day's file as its fifth row. The next one comes at 00:01:40, a
        // full 60 s after the failure, and sets off the retry.
        Clock::advanceMs(30000);
        win->InsertRecord(QStringLiteral("while broken"), QStringLiteral("run"));
        EXPECT_EQ(recordRows(kRecord), 5);
        EXPECT_EQ(win->recordDay(), "2024-05-01");
        Clock::advanceMs(30000);
        win->InsertRecord(QStringLiteral("after the minute"), QStringLiteral("run"));
        // The one added is the row "while broken", which had gone into the old day's file: 4 + 1 =
        // 5, or 6 + 1 = 7 with the earlier archive. A higher count would mean rows copied twice.
        EXPECT_EQ(recordRows(archive("2024-05-01")), c.archivedAfterRepair + 1);  // each row once
        EXPECT_EQ(rows(), "00.01.40|Unlogged|after the minute|run");
        EXPECT_EQ(win->recordDay(), "2024-05-02");
        EXPECT_EQ(mmtest::readFile(QStringLiteral("time.txt")), "2024-05-02");
    }
}

TEST_F(RecordTest, TimeTxtThatIsNoDateWritesNothingOutsideTheArchiveFolder)
{
    // Several of these come close to a date: 2024-02-30 has the right form but is not in the
    // calendar, 2024-5-1 lacks its zeros, one has a good date only on its second line, and the
    // last starts with a good date but goes on as a path.
    const QByteArray cases[] = {"../x", "2024-13-45;x", "2024-02-30", "2024-5-1", "", "/tmp/y\n2024-05-01",
                                "2024-05-01/../../z"};
    for (const QByteArray& timeTxt : cases) {
        SCOPED_TRACE(timeTxt.toStdString());
        win->recordDb.close();
        layRecord(QStringLiteral("RECORDNULL.db"));
        appendRows(kRecord, 2);
        mmtest::writeFile(QStringLiteral("time.txt"), timeTxt);
        QStringList before = filesAround();
        startAt("2024-05-06T09:00:00");
        // Unreadable counts as today: the rows stay in RECORD.db, time.txt holds today.
        EXPECT_EQ(recordRows(kRecord), 2);
        EXPECT_EQ(win->recordDay(), "2024-05-06");
        EXPECT_EQ(mmtest::readFile(QStringLiteral("time.txt")), "2024-05-06");
        // These are the folders the start itself may create. From the second round on they are
        // already in the listing, hence the removal of duplicates before sorting.
        before << QStringLiteral("RECORD") << QStringLiteral("cnt_net") << QStringLiteral("cnt_net/workspace");
        before.removeDuplicates();
        before.sort();
        EXPECT_EQ(filesAround(), before);
        EXPECT_TRUE(QDir(QStringLiteral("RECORD")).isEmpty());
        EXPECT_TRUE(CommandRunner::instance().recorded().isEmpty());
        delete win->countSettings;
        win->countSettings = nullptr;
        win->checkDateTimer->stop();
    }
}

TEST_F(RecordTest, ClearRecordEmptiesOnlyToday)
{
    QDir().mkpath(QStringLiteral("RECORD"));
    // Yesterday's archive is a copy of the empty log with rows added, so it has the same table as
    // today's file.
    QFile::copy(QStringLiteral("RECORDNULL.db"), archive("2024-05-05"));
    appendRows(archive("2024-05-05"), 5, QStringLiteral("yesterday"));
    startAt("2024-05-06T11:00:00");
    win->InsertRecord(QStringLiteral("one"), QStringLiteral("set"));
    win->InsertRecord(QStringLiteral("two"), QStringLiteral("set"));
    win->ClearRecord();
    EXPECT_EQ(recordRows(kRecord), 0);
    EXPECT_EQ(recordRows(archive("2024-05-05")), 5);
    Clock::advanceMs(1000);
    win->InsertRecord(QStringLiteral("after clearing"), QStringLiteral("operate"));
    // The table is still there and takes rows after clearing; only its content went.
    EXPECT_EQ(rows(), "11.00.01|Unlogged|after clearing|operate");
}

TEST_F(RecordTest, ClearingAfterMidnightArchivesYesterdayInsteadOfDeletingIt)
{
    startAt("2024-05-06T23:59:00");
    win->InsertRecord(QStringLiteral("yesterday's"), QStringLiteral("run"));
    Clock::setFixed(at("2024-05-07T00:00:10"));
    // No day check ran since midnight, so clearing has to change the day first. The row of the 6th
    // ends up in its archive, and what gets cleared is the new day's log.
    win->ClearRecord();
    EXPECT_EQ(recordRows(archive("2024-05-06")), 1);
    EXPECT_EQ(recordRows(kRecord), 0);
}

TEST_F(RecordTest, ADayOfTenThousandRowsChangesBesideTheGuiThread)
{
    // The log is open as in service. Two shapes: a new archive (every day), and an archive of
    // that date that exists already (after the clock went back). The change of day runs on the
    // log's own thread: the GUI thread's share (handing the check over) is what the cycle pays.
    QFile::copy(QStringLiteral("RECORDNULL.db"), QStringLiteral("day.db"));
    // One short of 10,000: the row "last of the day", inserted in every run, makes up the number.
    appendRows(QStringLiteral("day.db"), 9999);
    QFile::copy(QStringLiteral("RECORDNULL.db"), QStringLiteral("earlier.db"));
    appendRows(QStringLiteral("earlier.db"), 10000, QStringLiteral("earlier"));
    for (const bool existing : {false, true}) {
        // The worst of three runs is kept for the GUI thread, because the limit has to hold every
        // time. For the writer the best is kept, as the figure least disturbed by other load.
        qint64 worstGui = 0;
        qint64 bestWriter = std::numeric_limits<qint64>::max();
        for (int run = 0; run < 3; ++run) {
            win->recordDb.close();
            // The log's thread must have finished with the old files before the folder is removed
            // and a new RECORD.db is laid in their place.
            ASSERT_TRUE(win->waitRecordsWritten());
            QDir(QStringLiteral("RECORD")).removeRecursively();
            QDir().mkpath(QStringLiteral("RECORD"));
            if (existing)
                QFile::copy(QStringLiteral("earlier.db"), archive("2024-05-01"));
            layRecord(QStringLiteral("day.db"));
            win->recordDir = QDir(QStringLiteral("./RECORD"));
            win->recordLog->start(RiZuDovezo::recordFile(), QStringLiteral("2024-05-01"), win->recordDir);
            Clock::setFixed(at("2024-05-01T23:59:59"));
            win->InsertRecord(QStringLiteral("last of the day"), QStringLiteral("run"));
            ASSERT_TRUE(win->waitRecordsWritten());

            Clock::setFixed(at("2024-05-02T00:00:30"));
            QElapsedTimer t;
            // The thread's own CPU time is measured, not the time on the wall, so a busy machine
            // that takes the processor away does not count against the GUI thread.
            const ThreadSched before = threadSchedNow();
            t.start();
            win->SlotCheckDate();
            // Nanoseconds become whole milliseconds by integer division, so 5.9 ms counts as 5 and
            // still meets the limit of 5 below.
            worstGui = std::max(worstGui, (threadSchedNow().cpuNs - before.cpuNs) / 1000000);
            ASSERT_TRUE(win->waitRecordsWritten(30000));
            bestWriter = std::min(bestWriter, t.elapsed());
        }
        // An archive that already held 10000 rows gains the day's 10000, which makes 20000; a new
        // one holds the day alone.
        EXPECT_EQ(recordRows(archive("2024-05-01")), existing ? 20000 : 10000);
        EXPECT_EQ(recordRows(kRecord), 0);
        std::cout << "[ figure   ] day change of 10000 rows into " << (existing ? "an existing" : "a new")
                  << " archive: " << bestWriter << " ms on the log's thread, " << worstGui
                  << " ms of the GUI thread's own time" << std::endl;
        RecordProperty(existing ? "existing_archive_ms" : "new_archive_ms", static_cast<int>(bestWriter));
        EXPECT_LE(worstGui, 5) << "the GUI thread only hands the check over";
    }
}

// A reader that holds its read transaction for two seconds (a month of rows asked for through
// the HTTP API) while a row is written every 100 ms: each row is written beside it, none waits
// for the reader, and the operator is told nothing. A fresh reader sees every row; the holding
// one still sees the rows as they stood when it began.
TEST_F(RecordTest, AReaderHoldingItsReadForSecondsHoldsNoRowBack)
{
    std::unique_ptr<WarnBox> box(gpWarnBox = new WarnBox(nullptr));
    startAt("2024-05-06T10:00:00");
    win->InsertRecord(QStringLiteral("before the reader"), QStringLiteral("info"));
    ASSERT_TRUE(win->waitRecordsWritten());
    Reader reader(kRecord);
    ASSERT_TRUE(reader.open);
    const int before = reader.beginRead();
    ASSERT_EQ(before, 1);
    QElapsedTimer held;
    held.start();
    int written = 0;
    while (held.elapsed() < 2000) {
        // The number is raised before use, so it always equals the rows handed over so far and can
        // be compared with the file directly.
        win->InsertRecord(QStringLiteral("beside the reader %1").arg(++written), QStringLiteral("run"));
        // qWait keeps the event loop running, so a notice sent to the GUI thread would arrive
        // during the loop.
        QTest::qWait(100);
    }
    // Every row handed over is written while the reader still holds its transaction.
    EXPECT_TRUE(win->waitRecordsWritten(10000)) << win->recordLog->waiting() << " rows wait for the reader";
    // The one added is the row from before the reader began. This count does not go through the
    // holding reader, so it sees the new rows.
    EXPECT_EQ(recordRows(kRecord), 1 + written);
    EXPECT_EQ(reader.count(), before) << "the reader's transaction sees the rows as they stood";
    // Lets notices still queued for the GUI thread arrive first; without it the two checks below
    // could pass merely because they came too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(win->recordTroubleTold);
    EXPECT_FALSE(gpWarnBox->isVisible()) << gpWarnBox->message.toStdString();
    reader.end();
    // Two seconds at 100 ms a row allow about 20. Asking for 15 leaves slack for a slow machine,
    // yet fails if inserting a row blocks for long.
    EXPECT_GE(written, 15);
    gpWarnBox = nullptr;
}

// At midnight a reader still has the log open (its rows partly in the write-ahead log beside the
// file): the day is archived only once the reader let it go, and then whole, as a plain file
// with no side file; the new day's log starts empty and whole.
TEST_F(RecordTest, TheDayIsArchivedWholeOnlyOnceNoReaderHasTheLogOpen)
{
    startAt("2024-05-06T23:58:00");
    for (int i = 0; i < 50; ++i)
        win->InsertRecord(QStringLiteral("row %1").arg(i), QStringLiteral("run"));
    ASSERT_TRUE(win->waitRecordsWritten());
    // Held by a pointer so that it can be dropped in the middle of the test. It never calls
    // beginRead(), so it is the open connection that holds the archiving back, not a transaction.
    auto reader = std::make_unique<Reader>(kRecord);
    ASSERT_EQ(reader->count(), 50);
    EXPECT_TRUE(hasWalSideFiles(kRecord)) << "the rows are written in write-ahead mode";
    {
        // The log page and the HTTP API read today's rows through the window's connection.
        QSqlQuery viaWindow(win->recordDb);
        ASSERT_TRUE(viaWindow.exec(QStringLiteral("SELECT count(*) FROM RECORD")) && viaWindow.next());
        EXPECT_EQ(viaWindow.value(0).toInt(), 50);
    }

    Clock::setFixed(at("2024-05-07T00:00:10"));
    win->SlotCheckDate();
    // This comes back true although the day was not archived: a change of day that is put off does
    // not count as a row still waiting.
    ASSERT_TRUE(win->waitRecordsWritten(30000));
    EXPECT_FALSE(QFileInfo::exists(archive("2024-05-06"))) << "archived under a reader";
    EXPECT_EQ(recordRows(kRecord), 50);
    EXPECT_EQ(win->recordDay(), "2024-05-06");

    reader.reset();
    // More than the minute that has to pass before another try. The clock now stands at 00:01:20,
    // the time the new day's first row carries below.
    Clock::advanceMs(70000);  // the next minute's check
    win->SlotCheckDate();
    ASSERT_TRUE(win->waitRecordsWritten(30000));
    EXPECT_EQ(win->recordDay(), "2024-05-07");
    EXPECT_EQ(recordRows(archive("2024-05-06")), 50);
    EXPECT_EQ(sqlite(archive("2024-05-06"), QStringLiteral("PRAGMA integrity_check")), "ok");
    // The journal mode is kept in the database file, so "delete" shows that the archive was
    // switched out of write-ahead mode and can be read or copied as a single file.
    EXPECT_EQ(sqlite(archive("2024-05-06"), QStringLiteral("PRAGMA journal_mode")), "delete");
    EXPECT_FALSE(hasWalSideFiles(archive("2024-05-06")));
    EXPECT_EQ(recordRows(kRecord), 0);
    EXPECT_EQ(sqlite(kRecord, QStringLiteral("PRAGMA integrity_check")), "ok");
    win->InsertRecord(QStringLiteral("new day"), QStringLiteral("info"));
    EXPECT_EQ(rows(), "00.01.20|Unlogged|new day|info");
}
