/*
 * Runs a group of SQL statements between begin and commit on the query's own connection, and
 * reports and rolls back on failure. The statements passed in must use that connection to be
 * covered.
 */
#include "params/savetransaction.h"

#include <QDebug>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

bool saveInOneTransaction(QSqlQuery& query, const QString& what, const std::function<bool()>& statements)
{
    // QSqlQuery hands out a const driver, but beginning, committing and rolling back are non-const
    // calls.
    QSqlDriver* driver = query.driver() ? const_cast<QSqlDriver*>(query.driver()) : nullptr;
    if (!driver || !driver->hasFeature(QSqlDriver::Transactions) || !driver->beginTransaction()) {
        qWarning().noquote() << "PARAM.db:" << what << "not saved, no transaction could be begun"
                             << (driver ? driver->lastError().text() : QStringLiteral("(no database)"));
        return false;
    }
    const bool ran = statements();
    // Closes a result still open on the query, since a statement in progress can make SQLite
    // refuse the commit.
    query.finish();
    if (ran && driver->commitTransaction())
        return true;
    if (ran)
        qWarning().noquote() << "PARAM.db:" << what << "not saved, the commit failed:" << driver->lastError().text();
    else
        qWarning().noquote() << "PARAM.db:" << what << "not saved, nothing of it is kept";
    // After SQLITE_FULL SQLite may have rolled back already; the rollback then only says so.
    driver->rollbackTransaction();
    return false;
}

bool runStatement(QSqlQuery& query, const QString& sql, const QVariantList& values)
{
    bool ok = query.prepare(sql);
    if (ok) {
        // Values bind by position, so their order must match the placeholders.
        for (const QVariant& v : values)
            query.addBindValue(v);
        ok = query.exec();
    }
    if (!ok)
        qWarning().noquote() << "PARAM.db:" << sql << values << "failed:" << query.lastError().text();
    return ok;
}
