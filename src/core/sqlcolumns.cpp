/*
 * Adds missing columns to SQLite tables and reads JSON values and text strictly by type.
 */
#include "core/sqlcolumns.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// Table and column names come from the program's own constants; quoting them keeps a
// reserved word or an odd character from breaking the statement.
QString quoteIdent(const QString& name)
{
    // Quotes inside the name are doubled as SQL demands: a"b becomes "a""b".
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}
}

bool columnExists(QSqlDatabase& db, const QString& table, const QString& column)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1);").arg(quoteIdent(table)))) {
        qWarning() << "Failed to get table info:" << q.lastError().text();
        return false;
    }
    while (q.next()) {
        // Field 1 of a table_info row is the column's name. The comparison heeds case, though
        // SQLite itself does not.
        if (q.value(1).toString() == column)
            return true;
    }
    return false;
}

bool addColumnIfNotExists(QSqlDatabase& db, const QString& table, const QString& column, const QString& type)
{
    if (columnExists(db, table, column)) {
        qDebug() << "Column" << column << "already exists in table" << table;
        return false;
    }
    QSqlQuery q(db);
    // The type goes in unquoted because it is SQL text, not a name. False therefore means either
    // already there or failed; only the log tells which.
    if (!q.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3;").arg(quoteIdent(table), quoteIdent(column), type))) {
        qWarning() << "Failed to add column:" << q.lastError().text();
        return false;
    }
    qDebug() << "Column" << column << "added to table" << table;
    return true;
}

QStringList jsonArray2StringList(const QJsonArray& a)
{
    QStringList out;
    for (const QJsonValue& v : a) {
        if (v.isString())
            out << v.toString();
    }
    return out;
}

std::optional<int> jsonWholeNumber(const QJsonValue& v, int lo, int hi)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The range is checked before the conversion, as int(d) is undefined for a double outside int.
    // Written as a negation, it also turns away NaN.
    if (!(d >= lo && d <= hi) || d != double(int(d)))
        return std::nullopt;
    return int(d);
}

// False as soon as a line with the word Received has a second field that is 0 or no number:
// "Received 4" passes, "Received 0" does not. Text without such a line gives true.
bool checkDevelop(const QString& text)
{
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char(' '));
        if (!fields.contains(QStringLiteral("Received")))
            continue;
        // A line holding only the word has no count: it counts as 0.
        const int received = fields.size() > 1 ? fields.at(1).toInt() : 0;
        if (received == 0)
            return false;
    }
    return true;
}
