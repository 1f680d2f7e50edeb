#pragma once
// File steps of the statistics that must survive a kill or a power cut at any moment: a file is
// written under a temporary name, synced and renamed over its target, so that the target is
// always either the old file or the new one, whole.
#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

class QReadWriteLock;

namespace StatsFiles {

// Writes bytes to "<path>.tmp", syncs it and renames it to path (replacing it).
bool writeReplacing(const QString& path, const QByteArray& bytes);
// A file that more than one thread writes, each under a temporary name of its own: every write
// takes a number when it is asked for (ask), and the file takes a write only when no write asked
// for after it is on the disk already, so that a write made late never puts back older content.
class NewestWrites {
public:
    explicit NewestWrites(QString path);
    quint64 ask();
    // Writes bytes to tmp, syncs it and renames it to the path unless a later write is there:
    // true when bytes or a later write are on the disk, false when the file is as it was.
    bool write(const QByteArray& bytes, quint64 number, const QString& tmp);

private:
    const QString path_;
    std::atomic<quint64> asked_{0};
    QMutex newest_;  // onDisk_ and the rename, together
    quint64 onDisk_ = 0;
};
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
