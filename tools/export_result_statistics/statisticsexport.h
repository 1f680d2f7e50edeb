#pragma once
// One statistics day file into a result folder ./ResStatistics/<date>/ (or <date>_2, ...):
// counts.csv (every hour slot of every group, camera and detection), summary.csv (shift totals
// and pass rates) and one PNG per group and camera choice with the whole-cycle charts of the
// morning and the night shift. The day file is only read.
#include "stats/countgroup.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace statsexport {

// A name that stays one folder inside its parent: letters and digits are kept, everything else
// (slashes, dots, blanks) becomes "_"; never empty.
QString safeName(const QString& name);

// Reads a day file (only reads it); false with the reason in error when it cannot be read.
bool readDay(const QString& dbPath, CountGroupList& day, QString* error);
// Writes the result folder of a day below outRoot; on success the folder, else an empty string
// and the reason in error.
// notes: lines saying what of that date could not be read, written after the figures of both
// tables.
QString writeDay(const CountGroupList& day, const QString& outRoot, QString* error,
                 const QStringList& notes = QStringList());
// Exports dbPath below outRoot; on success the result folder, else an empty string and the
// reason in error.
QString exportDay(const QString& dbPath, const QString& outRoot, QString* error);

// What became of one day file of an export.
struct Exported {
    QString path;
    QString date;    // the date of the day it holds (empty when it could not be read)
    QString folder;  // the result folder of that date, empty when none was written
    QString error;
    bool unreadable = false;  // the file is there but cannot be read: its folder says so
};
// Exports day files below outRoot, one result folder per date: day files of the same date (the
// clock went back, or a closed day waiting for its archive) are added up hour by hour into one.
// A file that is there but cannot be read gives its date's folder a line saying so instead of
// counts (the live file's date then is today's).
QList<Exported> exportDays(const QStringList& dbPaths, const QString& outRoot);

}
