/*
 * Sets up and clears away a main window working on its own copies of the shipped log databases,
 * and reads or rewrites such files from outside it. SetUp() lays the files before the window is
 * built; TearDown() closes the window's connection before that connection's name is removed. The
 * row helpers go through sqlite(), which first waits for pending log rows, so that they don't work
 * on a file still being filled.
 */
#include "logfixture.h"

#include "core/globals.h"
#include "core/uitext.h"
#include "mainwin/operationlog.h"
#include "support/logrows.h"
#include "support/sqlshell.h"
#include "support/testsupport.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>

namespace logtest {

QString sqlite(const QString& file, const QString& sql)
{
    mmtest::waitForLogRows();
    QString error;
    const QString text = mmtest::sqlShellText(file, sql, {}, &error);
    if (!error.isEmpty()) {
        ADD_FAILURE() << "sqlite3 " << file.toStdString() << " \"" << sql.toStdString() << "\": " << error.toStdString();
        // Not a number, so recordRows() turns a failed call into -1; ADD_FAILURE marks the test
        // failed but lets it run on.
        return QStringLiteral("<sqlite3 failed>");
    }
    return text.trimmed();
}

int recordRows(const QString& file)
{
    bool ok = false;
    const int n = sqlite(file, QStringLiteral("select count(*) from RECORD")).toInt(&ok);
    return ok ? n : -1;
}

QDateTime at(const char* isoDateTime)
{
    return QDateTime::fromString(QString::fromLatin1(isoDateTime), Qt::ISODate);
}

void LogWindowTest::SetUpTestSuite()
{
    fillLanguageTable();
}

void LogWindowTest::SetUp()
{
    savedLan = gLan;
    gLan = 1;
    const QString shipped = mmtest::binaryDir() + QStringLiteral("/shipped/RECORDNULL.db");
    ASSERT_TRUE(QFile::copy(shipped, QStringLiteral("RECORDNULL.db"))) << shipped.toStdString();
    ASSERT_TRUE(QFile::copy(shipped, QStringLiteral("RECORD.db")));
    // QFile::copy takes the permissions along, so a read-only shipped file would give copies that
    // can't be written.
    QFile::setPermissions(QStringLiteral("RECORDNULL.db"), QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(QStringLiteral("RECORD.db"), QFile::ReadOwner | QFile::WriteOwner);
    win = std::make_unique<RiZuDovezo>();
}

void LogWindowTest::TearDown()
{
    // TearDown() runs even when an assertion ended SetUp() early, and then there is no window.
    if (win) {
        win->recordDb.close();
        delete win->countSettings;
        win.reset();
    }
    // Qt wants the QSqlDatabase objects on a connection gone before its name is removed, hence
    // after win and its recordDb.
    QSqlDatabase::removeDatabase(QStringLiteral("dbRecord"));
    clearAllCounters();
    gLan = savedLan;
}

void LogWindowTest::layRecord(const QString& from)
{
    win->recordDb.close();
    win->recordLog->start(RiZuDovezo::recordFile(), QString(), win->recordDir);
    ASSERT_TRUE(win->waitRecordsWritten());
    for (const char* name : {"RECORD.db", "RECORD.db-wal", "RECORD.db-shm"})
        QFile::remove(QString::fromLatin1(name));
    // QFile::copy doesn't overwrite: this succeeds only once the old RECORD.db is removed.
    ASSERT_TRUE(QFile::copy(from, QStringLiteral("RECORD.db")));
}

void LogWindowTest::writeOldRecordDb(const QString& file, int rows)
{
    QFile::remove(file);
    sqlite(file, QStringLiteral("CREATE TABLE RECORD (recordtime TEXT, recordpassword TEXT, remarks TEXT);"));
    for (int i = 0; i < rows; ++i)
        sqlite(file, QStringLiteral("INSERT INTO RECORD VALUES('09.00.%1', 'Primary', 'old %2');")
                         .arg(i, 2, 10, QLatin1Char('0')).arg(i));
}

// Row i is i seconds after 10.00.00: row 3661 gets 11.01.01, and after 14 hours (50400 rows) the
// times start over. n must be at least 1, since row 0 seeds the recursion whatever n is.
void LogWindowTest::appendRows(const QString& file, int n, const QString& prefix)
{
    // Built by concatenation: the printf format of the SQL must not meet QString::arg.
    sqlite(file, QStringLiteral("WITH RECURSIVE i(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM i WHERE n + 1 < ")
                     + QString::number(n)
                     + QStringLiteral(") INSERT INTO RECORD SELECT printf('%02d.%02d.%02d', 10 + n / 3600 % 14, "
                                      "n / 60 % 60, n % 60), 'Unlogged', '")
                     + prefix + QStringLiteral(" ' || n, 'run' FROM i;"));
}

}  // namespace logtest
