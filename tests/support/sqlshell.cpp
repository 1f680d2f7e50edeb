/*
 * Runs SQL on a database file through the SQLite library and hands the results back as rows or as
 * printed text. The text form is built on the row form, except for a text whose first character
 * after blanks is a dot, which goes to a real sqlite3 program. Each call opens its own connection
 * or process, so temporary tables and open transactions do not carry over to the next call.
 */
#include "support/sqlshell.h"

#include <QFile>
#include <QProcess>
#include <sqlite3.h>

namespace mmtest {

QList<QStringList> sqlShellRows(const QString& file, const QString& sql, const SqlShellOptions& options, QString* error)
{
    QList<QStringList> rows;
    if (error)
        error->clear();
    sqlite3* db = nullptr;
    // As the shell: a file that is not there yet is laid (empty) unless it reads only.
    const int flags = options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // A failed open usually still hands back a handle: the message is read from it, and it has to
    // be closed like any other.
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, flags, nullptr) != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return rows;
    }
    if (options.busyMs > 0)
        sqlite3_busy_timeout(db, options.busyMs);
    const QByteArray text = sql.toUtf8();
    const char* next = text.constData();
    bool failed = false;
    // Preparing compiles one statement and moves next past it, so "a; b" takes two rounds and the
    // loop ends at the closing zero.
    while (!failed && next && *next) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, next, -1, &st, &next) != SQLITE_OK) {
            failed = true;
            break;
        }
        if (!st)
            continue;  // blanks or a comment
        int step;
        while ((step = sqlite3_step(st)) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                // The text is asked for before its length, because asking may convert the value to
                // UTF-8 and the byte count must be that of the converted form.
                const char* v = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                row << (v ? QString::fromUtf8(v, sqlite3_column_bytes(st, c)) : QString());
            }
            rows << row;
        }
        // Rows gathered before a failure, from this statement and earlier ones, are still
        // returned.
        failed = step != SQLITE_DONE;
        sqlite3_finalize(st);
    }
    if (failed && error)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    return rows;
}

QString sqlShellText(const QString& file, const QString& sql, const SqlShellOptions& options, QString* error)
{
    if (sql.trimmed().startsWith(QLatin1Char('.'))) {
        // The shell's own commands (.dump, .schema, ...) are the shell's.
        QStringList args;
        if (options.readOnly)
            args << QStringLiteral("-readonly");
        if (options.busyMs > 0)
            args << QStringLiteral("-cmd") << QStringLiteral(".timeout %1").arg(options.busyMs);
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), args << QStringLiteral("-bail") << file << sql);
        const bool ran = shell.waitForFinished(60000) && shell.exitStatus() == QProcess::NormalExit;
        if (error)
            *error = ran && shell.exitCode() == 0 ? QString() : QString::fromUtf8(shell.readAllStandardError()) + shell.errorString();
        return QString::fromUtf8(shell.readAllStandardOutput());
    }
    QString out;
    for (const QStringList& row : sqlShellRows(file, sql, options, error))
        out += row.join(QLatin1Char('|')) + QLatin1Char('\n');
    return out;
}

}  // namespace mmtest
