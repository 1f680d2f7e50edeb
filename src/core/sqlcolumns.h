#pragma once
// Schema and JSON helpers for the SQLite databases and the JSON settings files.
#include <QJsonArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

bool columnExists(QSqlDatabase& db, const QString& table, const QString& column);
// True only when it added the column.
bool addColumnIfNotExists(QSqlDatabase& db, const QString& table, const QString& column, const QString& type);
QStringList jsonArray2StringList(const QJsonArray& a);
bool checkDevelop(const QString& text);
