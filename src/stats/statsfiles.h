#pragma once
// File steps of the statistics that must survive a kill or a power cut at any moment: a file is
// written under a temporary name, synced and renamed over its target, so that the target is
// always either the old file or the new one, whole.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class QReadWriteLock;

namespace StatsFiles {

// Writes bytes to "<path>.tmp", syncs it and renames it to path (replacing it).
bool writeReplacing(const QString& path, const QByteArray& bytes);
// Copies the file from to "<to>.tmp", syncs it and renames it to to (replacing it).
bool copyReplacing(const QString& from, const QString& to);
// Renames from to to, replacing to, and syncs the folder of to.
bool renameReplacing(const QString& from, const QString& to);

// The closed days waiting beside the live file in folder for their archive folder
// ("ResStatistics-<date>-<n>.unarchived"), of that date (empty: of every date), by name, as
// paths below folder.
QStringList waitingFiles(const QString& folder, const QString& date = QString());
// The date the name of a day file gives ("<date>.db", "ResStatistics-<date>-<n>.unarchived");
// empty for any other name.
QString dateOfFile(const QString& path);

// The day files as one whole: the archive step, which moves a day from the live file into the
// archive (or into an archive of the same date), holds it for writing from before its first
// rename to its end; a reader of more than one day file (the count query) holds it for reading
// while it reads them. A reader then finds each day in one place, whole: never in the live file
// and again in the archive, never half in a part being added.
QReadWriteLock& dayFilesLock();

// Test seam: called with the name of the step reached ("roll-over begins", "new day staged",
// "closed day saved", "archive renamed": the live file has just been renamed into the archive or
// beside it; "query read the live file"), in the thread that reached it. Empty: nothing is called.
void setStepHook(std::function<void(const char* step)> hook);
void step(const char* name);

}
