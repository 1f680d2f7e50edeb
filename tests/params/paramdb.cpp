/*
 * Gives a test its own SQLite connection to a sysparam table and a collector for Qt's messages. A
 * ParamDb opens its connection under a fresh name and keeps one query to hand out, while its row
 * helpers run queries of their own on that connection. A MessageLog installs a process-wide
 * handler that appends to one shared list, and its destructor puts the previous handler back. List
 * and previous handler exist once, so two logs must not overlap.
 */
#include "paramdb.h"

#include <QMutex>
#include <QSqlError>
#include <QVariant>
#include <gtest/gtest.h>

namespace {
int gSerial = 0;
QMutex gLogMutex;
QStringList gLog;
QtMessageHandler gPrevious = nullptr;

void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&gLogMutex);
    gLog << message;
}
}

ParamDb::ParamDb(const QString& file, bool createTable)
    : m_connection(QStringLiteral("paramtest%1").arg(++gSerial))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(file);
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    m_query = QSqlQuery(db);
    if (createTable)
        EXPECT_TRUE(m_query.exec(QStringLiteral("create table sysparam (name TEXT, value TEXT)")));
}

ParamDb::~ParamDb()
{
    // removeDatabase needs the connection unused, or Qt warns and leaves queries that no longer
    // work. So the held query is replaced first, and the inner block ends the local handle.
    m_query = QSqlQuery();
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QSqlDatabase ParamDb::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

void ParamDb::setRow(const QString& name, const QString& value)
{
    QSqlQuery q(database());
    // The table has no unique key, so deleting first is what keeps a name to one row.
    q.prepare(QStringLiteral("delete from sysparam where name=?"));
    q.addBindValue(name);
    EXPECT_TRUE(q.exec());
    q.prepare(QStringLiteral("insert into sysparam values(?, ?)"));
    q.addBindValue(name);
    q.addBindValue(value);
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
}

void ParamDb::setRows(const QMap<QString, QString>& rows)
{
    QSqlDatabase db = database();
    db.transaction();
    for (auto it = rows.begin(); it != rows.end(); ++it)
        setRow(it.key(), it.value());
    db.commit();
}

void ParamDb::removeRow(const QString& name)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("delete from sysparam where name=?"));
    q.addBindValue(name);
    EXPECT_TRUE(q.exec());
}

QMap<QString, QString> ParamDb::rows()
{
    QMap<QString, QString> out;
    QSqlQuery q(database());
    EXPECT_TRUE(q.exec(QStringLiteral("select name, value from sysparam")));
    while (q.next())
        out.insert(q.value(0).toString(), q.value(1).toString());
    return out;
}

int ParamDb::count(const QString& name)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("select count(*) from sysparam where name=?"));
    q.addBindValue(name);
    EXPECT_TRUE(q.exec() && q.next());
    return q.value(0).toInt();
}

MessageLog::MessageLog()
{
    QMutexLocker lock(&gLogMutex);
    gLog.clear();
    gPrevious = qInstallMessageHandler(collect);
}

MessageLog::~MessageLog()
{
    qInstallMessageHandler(gPrevious);
}

QStringList MessageLog::lines() const
{
    QMutexLocker lock(&gLogMutex);
    return gLog;
}

bool MessageLog::contains(const QString& text) const
{
    for (const QString& line : lines())
        if (line.contains(text))
            return true;
    return false;
}
