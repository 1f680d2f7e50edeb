#pragma once
// A main window in a fresh program folder that holds the shipped empty operation log (as
// RECORDNULL.db and as the working RECORD.db), with the text table filled; the settable clock,
// the counters and the language are put back afterwards. sqlite() reads a database with the
// sqlite3 command-line tool, as a plant engineer would.
#include "mainwin/rizudovezo.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <memory>

namespace logtest {

// Output of the sqlite3 tool for sql on file (rows on lines, columns split by '|'), trimmed.
QString sqlite(const QString& file, const QString& sql);
// Row count of table RECORD in file, -1 when the tool fails.
int recordRows(const QString& file);
QDateTime at(const char* isoDateTime);  // a local date and time, "yyyy-MM-ddThh:mm:ss"

class LogWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // RECORD.db as an older program left it: three columns, no "recordtype".
    static void writeOldRecordDb(const QString& file, int rows);
    // RECORD.db replaced by a copy of from, as by hand: the readers' connection and the writer let
    // the file go first, and the side files of the one replaced go with it (they would be taken
    // for the new file's).
    void layRecord(const QString& from);
    // n rows of the shipped layout appended to file ("hh.mm.ss" from 10.00.00 on, remarks "row <i>").
    static void appendRows(const QString& file, int n, const QString& prefix = QStringLiteral("row"));

    std::unique_ptr<RiZuDovezo> win;
    int savedLan = 0;
};

}  // namespace logtest
