/*
 * Checks the helpers that look for and add a table column, against a SQLite database in memory,
 * and two small helpers for JSON lists and a line of packet counts. Each database test starts from
 * memoryDb(), which empties the one shared connection, so no table carries over.
 */
#include "core/sqlcolumns.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {
QSqlDatabase memoryDb()
{
    // The connection is reused under its name, because addDatabase on a name in use replaces that
    // connection with a warning.
    QSqlDatabase db = QSqlDatabase::contains("cols") ? QSqlDatabase::database("cols")
                                                     : QSqlDatabase::addDatabase("QSQLITE", "cols");
    // A database in memory ends with its connection, so closing and opening again gives an empty
    // one.
    db.close();
    db.setDatabaseName(":memory:");
    db.open();
    return db;
}

QStringList columnsOf(QSqlDatabase& db, const QString& table)
{
    QSqlQuery q(db);
    q.exec("PRAGMA table_info(" + table + ")");
    QStringList out;
    while (q.next())
        out << q.value(1).toString() + " " + q.value(2).toString();
    return out;
}
}

TEST(SqlColumns, AddsAMissingColumnOnce)
{
    QSqlDatabase db = memoryDb();
    QSqlQuery(db).exec("CREATE TABLE RECORD (time TEXT, remarks TEXT)");
    EXPECT_TRUE(columnExists(db, "RECORD", "time"));
    // SQLite itself ignores case in column names, so false here does not mean that such a column
    // could be added.
    EXPECT_FALSE(columnExists(db, "RECORD", "TIME"));  // case-sensitive
    EXPECT_FALSE(columnExists(db, "RECORD", "recordtype"));
    EXPECT_TRUE(addColumnIfNotExists(db, "RECORD", "recordtype", "TEXT"));
    EXPECT_EQ(columnsOf(db, "RECORD"), (QStringList{"time TEXT", "remarks TEXT", "recordtype TEXT"}));
    // False means that nothing was added; it is also the answer when the ALTER fails, so it does
    // not prove the column exists.
    EXPECT_FALSE(addColumnIfNotExists(db, "RECORD", "recordtype", "TEXT"));
    EXPECT_EQ(columnsOf(db, "RECORD").size(), 3);
}

TEST(SqlColumns, MissingTableAndClosedDatabase)
{
    QSqlDatabase db = memoryDb();
    EXPECT_FALSE(columnExists(db, "NOPE", "x"));
    EXPECT_FALSE(addColumnIfNotExists(db, "NOPE", "x", "TEXT"));  // ALTER fails: false
    db.close();
    EXPECT_FALSE(columnExists(db, "RECORD", "x"));
}

TEST(JsonUtils, StringsOnlyInOrder)
{
    const QJsonArray a = QJsonDocument::fromJson(R"(["J1900", 3, "N3160", null, {"x":1}, "E3845"])").array();
    // The number, the null and the object are dropped without a gap, so positions in the list
    // differ from those in the array.
    EXPECT_EQ(jsonArray2StringList(a), (QStringList{"J1900", "N3160", "E3845"}));
    EXPECT_TRUE(jsonArray2StringList(QJsonArray()).isEmpty());
}

TEST(JsonUtils, CheckDevelop)
{
    struct Case { const char* text; bool expect; };
    // Only a line with the word "Received" counts, and its second field must not be 0. Without
    // such a line the answer is true, and a 0 after an earlier 3 still makes it false.
    const Case cases[] = {
        {"Received 0 packets", false},
        {"Received 1 packets", true},
        {"no such word\nanother line", true},
        {"x\nReceived 3\n\nReceived 0 y", false},
        {"Received x", false},       // not a number counts as 0
        {"Received", false},         // a line holding only the word counts as 0
        {"Sent 5 Received", true},   // the second field is the count, wherever the word stands
        {"Sent Received 5", false},  // here the second field is the word itself: not a number
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkDevelop(c.text), c.expect) << c.text;
}
