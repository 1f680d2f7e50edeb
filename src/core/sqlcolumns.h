#pragma once
// Schema and JSON helpers for the SQLite databases and the JSON settings files.
#include <QJsonArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

bool columnExists(QSqlDatabase& db, const QString& table, const QString& column);
// True only when it added the column.
bool addColumnIfNotExists(QSqlDatabase& db, const QString& table, const QString& column, const QString& type);
QStringList jsonArray2StringList(const QJsonArray& a);
// A whole number in [lo, hi], when v is one (JSON numbers are doubles: 1.5, 1e300, "1" or true are
// none): what a strict reader of a kept file takes.
std::optional<int> jsonWholeNumber(const QJsonValue& v, int lo, int hi);
bool checkDevelop(const QString& text);
