#pragma once
// The pieces of the program folder's backup that keep it consistent while the appliance runs on:
// the databases go into the backup as copies SQLite makes inside a read transaction of their own
// (a database the cycle writes while tar reads it would be torn), and tar's word on the rest is
// read file by file, so that only the files that are written all the time (the log files, the
// result pictures the writer adds and prunes) may change while it reads them.
#include <QString>
#include <QStringList>
#include <QVector>

namespace backupsnapshot {

struct DatabaseFile {
    QString path;   // relative to the folder, with '/' between the parts
    qint64 bytes = 0;
};

// Every SQLite database below folder (by the file's first 16 bytes), but for the download's
// temporary files (".download-*").
QVector<DatabaseFile> databasesIn(const QString& folder);

// A consistent copy of the database at from, written to to (whose folder must exist; an earlier
// file there is replaced), on a connection of its own that waits up to busyMs for a writer.
// False with why when SQLite could not read it whole.
bool copyDatabase(const QString& from, const QString& to, int busyMs, QString* why);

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
