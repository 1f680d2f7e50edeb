#pragma once
// Inside the statistics database: one statistics day file opened on a connection of the calling
// thread, and the file names of the live file, the template and the archive.
#include "stats/statsfiles.h"

#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>

class QSqlQuery;

namespace StatsDayFile {

const QString kLiveFile = QStringLiteral("ResStatistics.db");
const QString kTemplateFile = QStringLiteral("ResStatisticsNULL.db");
const QString kArchiveDir = QStringLiteral("./ResStatistics");
// The new day's file made at a roll-over before the closed day leaves the live file; it becomes
// the live file once the closed day is archived.
const QString kNextFile = QStringLiteral("ResStatistics.db.next");
// A closed day whose archive folder cannot take it waits beside the live file under this name
// ("ResStatistics-<date>-<n>.unarchived") until it can.
const QString kUnarchivedPattern = QStringLiteral("ResStatistics-*.unarchived");

// The connection base (for example "dbResStatistics") on path, opened and tested with a first
// statement; closed and removed again at the end of the scope. Not nested for the same base.
class DayFile {
public:
    DayFile(const QString& base, const QString& path);
    ~DayFile();
    DayFile(const DayFile&) = delete;
    DayFile& operator=(const DayFile&) = delete;

    bool isOpen() const { return open_; }
    // The file opened but SQLite finds it damaged or no database (not merely busy).
    bool damaged() const { return damaged_; }
    QSqlDatabase db() const;

private:
    QString name_;
    bool open_ = false;
    bool damaged_ = false;
};

// Whether the file at path is a damaged database (see DayFile::damaged).
bool isDamaged(const QString& path);
// Whether an SQLite error says the file is damaged or no database.
bool damageError(const QString& nativeCode);

// Creates the table resstatistics when it is missing (logged either way).
void ensureTable(QSqlQuery& q);
// A new day file at path holding json in its counts row, synced. False when it failed.
bool writeDayFile(const QString& path, const QJsonObject& json);
// The template becomes the live file: copied to a temporary name, synced and renamed.
bool installTemplate();

}
