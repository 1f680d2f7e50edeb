// The operation-log page on a program folder laid with the sqlite3 tool: today's RECORD.db on the
// main window's connection and archives in ./RECORD, one of them older than the kind column and
// one "x.db" that is a folder. The clock is fixed on 2026-12-10.
#include "settings/operationlogpage.h"

#include "core/globals.h"
#include "core/uitext.h"
#include "mainwin/rizudovezo.h"
#include "platform/sys/clock.h"
#include "support/sqlshell.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QHeaderView>
#include <QListWidget>
#include <QProcess>
#include <QSqlTableModel>
#include <QTableView>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Runs the operation-log page against real SQLite files in the working folder and checks what its
// day list and table show. The fixture lays the live log and the archives, opens the main window's
// connection on the live log and hands the page the list, the table and the window. Each test
// calls fillDays() first, then picks days through choose() and reads the result back through
// listed(), shownRows() and headers(). The sqlite3 tool lays the data and reads the files back
// independently of the page's own connections.
QString sqlite(const QString& file, const QString& sql)
{
    QString error;
    const QString text = mmtest::sqlShellText(file, sql, {}, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return text.trimmed();
}

// The column order fixes the model's indexes used below: 0 the time, 2 the remarks, 3 the kind,
// which the page hides.
const QString kTable = QStringLiteral("CREATE TABLE RECORD (recordtime TEXT, recordpassword TEXT, remarks TEXT, recordtype TEXT);");

class OperationLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillLanguageTable();
        savedLan = gLan;
        Clock::setFixed(QDateTime(QDate(2026, 12, 10), QTime(15, 30, 0)));
        QDir().mkpath(QStringLiteral("RECORD"));
        // The three rows are laid out of time order (09, 14, 11), so a table that merely kept the
        // insertion order would fail the newest-first checks.
        sqlite(QStringLiteral("RECORD.db"),
               kTable + QStringLiteral("INSERT INTO RECORD VALUES('09.05.00','Unlogged','started','info');"
                                       "INSERT INTO RECORD VALUES('14.20.11','Advanced','settings saved','set');"
                                       "INSERT INTO RECORD VALUES('11.00.59','Primary','detection stopped','operate');"));
        sqlite(QStringLiteral("RECORD/2026-12-08.db"),
               kTable + QStringLiteral("INSERT INTO RECORD VALUES('08.00.00','Unlogged','day eight','info');"));
        // Written by a program before the kind column existed.
        sqlite(QStringLiteral("RECORD/2026-12-09.db"),
               QStringLiteral("CREATE TABLE RECORD (recordtime TEXT, recordpassword TEXT, remarks TEXT);"
                              "INSERT INTO RECORD VALUES('07.00.00','Primary','old morning');"
                              "INSERT INTO RECORD VALUES('19.45.00','Primary','old evening');"));
        // A folder passes a filter on the ".db" suffix alone and so becomes a day in the list;
        // notes.txt below lacks the suffix and must stay out of it.
        QDir().mkpath(QStringLiteral("RECORD/x.db"));
        mmtest::writeFile(QStringLiteral("RECORD/notes.txt"), "not a day");

        win = std::make_unique<RiZuDovezo>();
        // The page's model for today is expected on this very connection, so its name is checked
        // again in the tests.
        win->recordDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbRecord"));
        win->recordDb.setDatabaseName(QStringLiteral("RECORD.db"));
        ASSERT_TRUE(win->recordDb.open());
        win->recordDir = QDir(QStringLiteral("./RECORD"));
        page = std::make_unique<OperationLogPage>(&days, &table, win.get());
    }
    void TearDown() override
    {
        // The order matters: Qt wants no model, query or QSqlDatabase copy left on a connection
        // when removeDatabase() is called. The page goes first, then the window with its copy, and
        // only then the two names.
        page.reset();
        win->recordDb.close();
        win.reset();
        QSqlDatabase::removeDatabase(QStringLiteral("dbRecord"));
        QSqlDatabase::removeDatabase(QStringLiteral("dbList"));
        Clock::reset();
        gLan = savedLan;
    }
    QStringList listed() const
    {
        QStringList out;
        for (int i = 0; i < days.count(); ++i)
            out << days.item(i)->text();
        return out;
    }
    void choose(int row)
    {
        days.setCurrentRow(row);
        // setCurrentRow() alone emits no itemClicked, which a real click would, so the signal is
        // sent by hand.
        emit days.itemClicked(days.item(row));
    }
    // The visible cells, row by row, columns joined by '|'.
    QStringList shownRows() const
    {
        QStringList out;
        QAbstractItemModel* m = table.model();
        // A table without a model counts as one without rows, so a caller can compare with an
        // empty list either way.
        if (!m)
            return out;
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(); ++c)
                if (!table.isColumnHidden(c))
                    cells << m->index(r, c).data().toString();
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    // Needs a model on the table, so it is called after fillDays().
    QStringList headers() const
    {
        QStringList out;
        for (int c = 0; c < table.model()->columnCount(); ++c)
            if (!table.isColumnHidden(c))
                out << table.model()->headerData(c, Qt::Horizontal).toString();
        return out;
    }
    // One hash over the bytes of both dated archives and the live log, in a fixed order; a change
    // in one of them changes the result.
    static QByteArray archiveDigest()
    {
        QCryptographicHash h(QCryptographicHash::Sha256);
        for (const char* f : {"RECORD/2026-12-08.db", "RECORD/2026-12-09.db", "RECORD.db"})
            h.addData(mmtest::readFile(QLatin1String(f)));
        return h.result();
    }

    QListWidget days;
    QTableView table;
    std::unique_ptr<RiZuDovezo> win;
    std::unique_ptr<OperationLogPage> page;
    int savedLan = 0;
};

TEST_F(OperationLogTest, TodayFirstThenTheArchiveNewestFirst)
{
    page->fillDays();
    // Today leads whatever its name; the rest descend as text, which puts "x" before "2026-12-09"
    // because letters sort after digits.
    EXPECT_EQ(listed(), (QStringList{"2026-12-10", "x", "2026-12-09", "2026-12-08"}));
    EXPECT_EQ(days.currentRow(), 0);
    // Entering again lists afresh: a day archived meanwhile appears, the choice goes back to today.
    sqlite(QStringLiteral("RECORD/2026-12-07.db"), kTable);
    // Moves the choice off today, so that row 0 afterwards shows fillDays() resetting it.
    choose(2);
    page->fillDays();
    EXPECT_EQ(listed(), (QStringList{"2026-12-10", "x", "2026-12-09", "2026-12-08", "2026-12-07"}));
    EXPECT_EQ(days.currentRow(), 0);
}

TEST_F(OperationLogTest, WithoutArchiveOnlyToday)
{
    QDir(QStringLiteral("RECORD")).removeRecursively();
    page->fillDays();
    EXPECT_EQ(listed(), QStringList{"2026-12-10"});
    EXPECT_EQ(shownRows().size(), 3);
}

TEST_F(OperationLogTest, TodayNewestFirstWithThreeHeadersAndTheKindHidden)
{
    for (int lan : {0, 1}) {
        // Set before fillDays(), so that the headers are filled in this language.
        gLan = lan;
        page->fillDays();
        SCOPED_TRACE(lan);
        EXPECT_EQ(shownRows(), (QStringList{"14.20.11|Advanced|settings saved", "11.00.59|Primary|detection stopped",
                                            "09.05.00|Unlogged|started"}));
        EXPECT_EQ(headers(), lan == 0 ? (QStringList{"时间", "用户", "操作内容"})
                                      : (QStringList{"Time", "User", "Operation content"}));
        EXPECT_TRUE(table.isColumnHidden(3));
        EXPECT_EQ(table.columnWidth(0), 120);
        EXPECT_TRUE(table.verticalHeader()->isHidden());
        EXPECT_EQ(page->recordModel->database().connectionName(), QStringLiteral("dbRecord"));
        // With OnManualSubmit an edit stays in the model's cache until submitAll() is called.
        EXPECT_EQ(page->recordModel->editStrategy(), QSqlTableModel::OnManualSubmit);
    }
}

// A row longer than the operation column (an area's values in English) wraps in its row: every
// line of it lies inside the row's cell, none beyond the table's right edge, in both languages.
TEST_F(OperationLogTest, ALongOperationWrapsWithinItsRow)
{
    struct Case {
        int lan;
        QString remarks;
    };
    const Case cases[] = {
        {1, gaLanStr[78][1].arg(45).arg(3).arg(100) + QStringLiteral(" (camera 1, Mold, area 12)")},
        {3, gaLanStr[78][3].arg(45).arg(3).arg(100) + gaLanStr[78][3].arg(50).arg(5).arg(200)},
    };
    // The large font and the fixed table size make the texts wider than their column; the
    // assertion on the width below stops the case if they are not.
    table.setFont(QFont(QStringLiteral("wqy-microhei"), 25));
    table.resize(900, 600);
    table.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lan);
        gLan = c.lan;
        // 23.59.59 is later than every other row, so the text lands in row 0. The DELETE takes
        // away the previous case's row, which has the same time. The text stands inside SQL
        // quotes, so a case must hold no single quote.
        sqlite(QStringLiteral("RECORD.db"),
               QStringLiteral("DELETE FROM RECORD WHERE recordtime='23.59.59'; INSERT INTO RECORD VALUES('23.59.59','Advanced','%1','set');")
                   .arg(c.remarks));
        page->fillDays();
        // Lets pending layout and resize events run before the sizes are measured.
        QApplication::processEvents();
        ASSERT_EQ(table.model()->index(0, 2).data().toString(), c.remarks);
        const int width = table.columnWidth(2);
        ASSERT_GT(width, 0);
        ASSERT_LT(width, table.fontMetrics().horizontalAdvance(c.remarks)) << "the case needs a row wider than its column";
        // The row is as high as the text wrapped to its column.
        const int wrapped = table.fontMetrics()
                                .boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap | Qt::TextWrapAnywhere, c.remarks)
                                .height();
        EXPECT_GE(table.rowHeight(0), wrapped) << "row " << table.rowHeight(0) << " px for " << wrapped << " px of text";
        // The column's left edge plus its width must not pass the visible area's right edge.
        EXPECT_LE(table.columnViewportPosition(2) + width, table.viewport()->width());
    }
}

TEST_F(OperationLogTest, AnArchiveDayOnItsOwnConnection)
{
    page->fillDays();
    // Row 3 of today, x, 12-09, 12-08 is the day 2026-12-08.
    choose(3);
    EXPECT_EQ(shownRows(), QStringList{"08.00.00|Unlogged|day eight"});
    EXPECT_EQ(page->recordModel->database().connectionName(), QStringLiteral("dbList"));
    // The comparison is on the exact string, so the double slash in the path is part of what is
    // expected.
    EXPECT_EQ(page->recordDb.databaseName(), QDir(QStringLiteral("RECORD")).absolutePath() + QStringLiteral("//2026-12-08.db"));
    // Back to today: the live log again, the archive connection left on the last day shown.
    choose(0);
    EXPECT_EQ(shownRows().size(), 3);
    EXPECT_TRUE(page->recordDb.databaseName().endsWith(QStringLiteral("2026-12-08.db")));
}

TEST_F(OperationLogTest, AnOlderArchiveGainsTheKindColumnAndShowsItsRows)
{
    page->fillDays();
    choose(2);
    // Read with the tool, this shows that the column was added to the file itself and not only to
    // the model; the count below shows that both rows survived.
    EXPECT_EQ(sqlite(QStringLiteral("RECORD/2026-12-09.db"), QStringLiteral("SELECT name FROM pragma_table_info('RECORD');")),
              QStringLiteral("recordtime\nrecordpassword\nremarks\nrecordtype"));
    EXPECT_EQ(shownRows(), (QStringList{"19.45.00|Primary|old evening", "07.00.00|Primary|old morning"}));
    EXPECT_EQ(sqlite(QStringLiteral("RECORD/2026-12-09.db"), QStringLiteral("SELECT count(*) FROM RECORD;")),
              QStringLiteral("2"));
}

TEST_F(OperationLogTest, AFolderNamedLikeADayShowsAnEmptyTable)
{
    page->fillDays();
    choose(1);
    EXPECT_TRUE(shownRows().isEmpty());
    EXPECT_TRUE(QFileInfo(QStringLiteral("RECORD/x.db")).isDir());
    // A day picked after the folder must still open: the failure may not stay behind on the shared
    // archive connection.
    choose(3);
    EXPECT_EQ(shownRows().size(), 1);
}

TEST_F(OperationLogTest, ClickingAroundChangesNoByte)
{
    page->fillDays();
    choose(2);  // the older archive gains its column here
    // Taken after the older archive was altered, since adding the column rewrites that file and
    // would otherwise count as a change.
    const QByteArray before = archiveDigest();
    for (int round = 0; round < 3; ++round) {
        // Visits every listed day and returns to some, so each switch happens with an unsaved edit
        // in the model just left, except after row 1, whose table is empty.
        for (int row : {0, 1, 2, 3, 2, 0}) {
            choose(row);
            // Edits on the table stay in the model and are never written back.
            if (table.model() && table.model()->rowCount() > 0)
                table.model()->setData(table.model()->index(0, 2), QStringLiteral("changed"));
        }
        page->fillDays();
    }
    // The page is destroyed before the files are compared, so a write made while it is torn down
    // would be caught too.
    page.reset();
    EXPECT_EQ(archiveDigest(), before);
    EXPECT_EQ(sqlite(QStringLiteral("RECORD.db"), QStringLiteral("SELECT count(*) FROM RECORD WHERE remarks='changed';")),
              QStringLiteral("0"));
}

}  // namespace
