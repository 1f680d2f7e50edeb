#pragma once
// A damaged file of the operator's data (a database that does not open, a file that is no
// database) is never deleted: it is set aside beside itself under a name that says so, for the
// supplier to look at, and the caller lays a good copy in its place.
#include <QString>

// Renames path to "<name>.damaged-<yyyyMMdd-hhmmss>" in its folder (a second one within the same
// second gets "-2", "-3", ... appended), together with the SQLite side files of a database
// ("<name>-journal", "-wal", "-shm"), which belong to it and would otherwise be applied to the
// copy laid in its place. Returns the new path, or an empty string when nothing could be renamed
// (*why, when given, then says why).
QString setAsideDamagedFile(const QString& path, QString* why = nullptr);
