/*
 * Turns a folder's files, held in memory, into a reading that can be compared, and words the
 * difference between two readings. Files of the detection folders are copied as they are; the
 * database bytes go to a scratch file first, because SQLite opens a path, and come back as text
 * lines. A failure on the way leaves the database marked unreadable and without rows, so half a
 * database never passes for a small one. The connection name and scratch file name are fixed, so
 * readings must run one after another.
 */
#include "whatisread.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>

namespace setupfuzz {

namespace {

const QString kConnection = QStringLiteral("setupfuzzReader");

// Every row of every table, values quoted by SQLite itself (a text '7' and an integer 7 differ).
bool readRows(QSqlDatabase& db, QStringList* rows)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA integrity_check")) || !q.next() || q.value(0).toString() != QLatin1String("ok"))
        return false;
    // The query object is reused and a new exec drops the old result, so the names are collected
    // before the tables are read.
    QStringList tables;
    if (!q.exec(QStringLiteral("select type, name, tbl_name, sql from sqlite_master order by name")))
        return false;
    QStringList schema;
    while (q.next()) {
        schema << QStringLiteral("schema\t%1\t%2\t%3\t%4")
                      .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString());
        if (q.value(0).toString() == QLatin1String("table"))
            tables << q.value(1).toString();
    }
    QStringList all;
    for (const QString& table : tables) {
        QStringList columns;
        if (!q.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table)))
            return false;
        while (q.next())
            columns << QStringLiteral("quote(\"%1\")").arg(q.value(1).toString());
        // An empty column list would make the select below a syntax error and reject the whole
        // database.
        if (columns.isEmpty())
            continue;
        // For columns a and b this selects quote("a")||' '||quote("b"). quote() turns a null into
        // the text NULL; a bare null would make the whole joined row null.
        if (!q.exec(QStringLiteral("select %1 from \"%2\"").arg(columns.join(QStringLiteral("||' '||")), table)))
            return false;
        while (q.next())
            all << table + QLatin1Char('\t') + q.value(0).toString();
        // next() returns false at the end and on a failed step alike; the error tells them apart.
        if (q.lastError().isValid())
            return false;
    }
    // SQLite promises no row order without an order clause, so sorting lets equal contents compare
    // equal.
    std::sort(all.begin(), all.end());
    *rows = schema + all;
    return true;
}

}  // namespace

Reading readWhole(const Files& files, const QString& scratchDir)
{
    Reading r;
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        if (it.key().startsWith(QLatin1String("cammer")))
            r.images.insert(it.key(), it.value());
    }
    if (!files.contains(QStringLiteral("PARAM.db")))
        return r;
    QDir().mkpath(scratchDir);
    const QString path = scratchDir + QStringLiteral("/read.db");
    QFile::remove(path);
    {
        // The block closes the file, which flushes it, before SQLite opens the same path.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(files.value(QStringLiteral("PARAM.db"))) != files.value(QStringLiteral("PARAM.db")).size())
            return r;
    }
    {
        // The handle must go out of scope before removeDatabase, or Qt reports the connection as
        // still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open())
            r.databaseReadable = readRows(db, &r.rows);
        if (!r.databaseReadable)
            r.rows.clear();
        db.close();
    }
    QSqlDatabase::removeDatabase(kConnection);
    QFile::remove(path);
    return r;
}

QString Reading::differences(const Reading& o) const
{
    QStringList out;
    if (databaseReadable != o.databaseReadable)
        out << (databaseReadable ? QStringLiteral("PARAM.db reads whole here only") : QStringLiteral("PARAM.db does not read whole"));
    // removeOne takes out one copy per row of the other side, so duplicates count: a, a, b against
    // a, c leaves a, b here and c there.
    QStringList mine = rows, theirs = o.rows;
    for (const QString& row : o.rows)
        mine.removeOne(row);
    for (const QString& row : rows)
        theirs.removeOne(row);
    for (const QString& row : mine.mid(0, 4))
        out << QStringLiteral("+ ") + row;
    for (const QString& row : theirs.mid(0, 4))
        out << QStringLiteral("- ") + row;
    QStringList names = images.keys() + o.images.keys();
    names.removeDuplicates();
    for (const QString& name : names) {
        // value() gives empty bytes for a missing name, so contains() is compared too; a missing
        // file is reported as -1 bytes, an empty one as 0.
        if (images.value(name) != o.images.value(name) || images.contains(name) != o.images.contains(name))
            out << QStringLiteral("file %1: %2 bytes, was %3").arg(name).arg(images.contains(name) ? images.value(name).size() : -1)
                       .arg(o.images.contains(name) ? o.images.value(name).size() : -1);
    }
    return out.join(QStringLiteral("; "));
}

}  // namespace setupfuzz
