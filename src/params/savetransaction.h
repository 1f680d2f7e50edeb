#pragma once
// The saves into PARAM.db are each one transaction: every row of the save reaches the file, or
// none does. A statement that fails ends the save at once and what it wrote is rolled back: after
// SQLITE_FULL (a full disk) SQLite may already have rolled the transaction back by itself, and a
// statement run after that would be stored on its own, outside any transaction, leaving half a
// set-up in the file.
#include <QString>
#include <QVariantList>
#include <functional>

class QSqlQuery;

// Begins a transaction on query's connection, runs statements (which return false at the first
// statement that failed, having said why) and commits. True only when every statement ran and
// the commit succeeded; otherwise the transaction is rolled back and false returned. Without a
// transaction (no connection, or one that refuses to begin one) nothing runs and the result is
// false. `what` names the save in the log lines.
bool saveInOneTransaction(QSqlQuery& query, const QString& what, const std::function<bool()>& statements);

// Runs one statement of PARAM.db with its values bound; logs the statement and answers false when
// it failed.
bool runStatement(QSqlQuery& query, const QString& sql, const QVariantList& values = {});
