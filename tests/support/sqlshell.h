#pragma once
// A database file read (or written) in the test's own process, as the sqlite3 shell would:
// starting the shell for every look cost a test more CPU than the code under test (a fork of the
// test process and a program start for each query).
#include <QList>
#include <QString>
#include <QStringList>

namespace mmtest {

struct SqlShellOptions {
    bool readOnly = false;   // as the shell's -readonly
    int busyMs = 0;          // as ".timeout <ms>"; 0, as the shell, fails at once on a lock
};

// The rows the statements of `sql` give, in order, each as its columns' text (NULL as empty),
// as the shell reads them: the statements one after the other, stopping at the first that fails
// (*error then holds the shell's message). A file that is not there is laid empty, as the shell
// lays it, unless the options read only.
QList<QStringList> sqlShellRows(const QString& file, const QString& sql, const SqlShellOptions& options = {},
                                QString* error = nullptr);

// What the shell prints for them: a line per row, its columns between '|'. The shell's own
// commands (a text that starts with '.', such as ".dump") are run by the shell.
QString sqlShellText(const QString& file, const QString& sql, const SqlShellOptions& options = {},
                     QString* error = nullptr);

}  // namespace mmtest
