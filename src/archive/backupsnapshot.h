#pragma once
// The pieces of the program folder's backup that keep it consistent while the appliance runs on:
// the databases go into the backup as copies SQLite makes of them (a database the program writes
// while tar reads it would be torn), and tar's word on the rest is read file by file, so that only
// the files that are written all the time (the log files, the result pictures the writer adds and
// prunes) may change while it reads them. A database set aside as damaged, or found damaged by
// its copy, is evidence for the supplier: it goes into the backup as its bytes.
#include <QString>
#include <QStringList>
#include <QVector>

namespace backupsnapshot {

struct DatabaseFile {
    QString path;   // relative to the folder, with '/' between the parts
    qint64 bytes = 0;
};

// Whether the name is one a damaged file was set aside under ("<name>.damaged-<yyyyMMdd-hhmmss>",
// maybe "-<n>" more, and the side files of such a database).
bool isSetAside(const QString& path);

// Every SQLite database below folder (by the file's first 16 bytes), but for the download's
// temporary files (".download-*") and the files set aside as damaged.
QVector<DatabaseFile> databasesIn(const QString& folder);

enum class Copied {
    Whole,    // the copy is the database at one instant and passes SQLite's integrity check
    Damaged,  // the database itself is no whole database: the copy is removed
    Failed,   // no copy could be made (why says it)
};

// A consistent copy of the database at from, written to to (whose folder must exist; an earlier
// file there is replaced), with SQLite's online backup on a connection of its own: a few pages
// at a time, a read lock held for one step only, started again when another connection wrote
// the database meanwhile. A database that keeps being written by another program's connection
// is copied in one step at last, waiting up to busyMs for its writer. The copy is checked whole.
Copied copyDatabase(const QString& from, const QString& to, int busyMs, QString* why);
// The check of a copy made elsewhere: whole, or the database it came from is damaged.
Copied checkCopy(const QString& copy, QString* why);

// The member paths of the archive to leave out of the folder's own walk: each database and the
// journal files beside it, as tar names them when it walks "<top>/." (one pattern a line, to be
// taken literally and anchored).
QStringList excludedMembers(const QString& top, const QVector<DatabaseFile>& databases);

// Folders (relative to the program folder) whose files may change or go while tar reads them:
// log files grow, result pictures are written and pruned. Their copies in the backup are not
// the operator's data.
const QStringList& changingFolders();

// Whether tar's complaints (its standard error, in the C locale, of a walk of "<top>/." where top
// is the folder) name only files of the changing folders, or a folder whose entries changed while
// it was listed (a file added or a journal gone: the files themselves are read whole or named
// on a line of their own), or a socket tar leaves out. offending gets the first line that does not.
bool onlyChangingFilesChanged(const QString& top, const QString& folder, const QString& tarErrors, QString* offending);

}  // namespace backupsnapshot
