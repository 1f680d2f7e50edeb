#pragma once
// One statistics day file into a result folder ./ResStatistics/<date>/ (or <date>_2, ...):
// counts.csv (every hour slot of every group, camera and detection), summary.csv (shift totals
// and pass rates) and one PNG per group and camera choice with the whole-cycle charts of the
// morning and the night shift. The day file is only read.
#include <QString>

namespace statsexport {

// A name that stays one folder inside its parent: letters and digits are kept, everything else
// (slashes, dots, blanks) becomes "_"; never empty.
QString safeName(const QString& name);

// Exports dbPath below outRoot; on success the result folder, else an empty string and the
// reason in error.
QString exportDay(const QString& dbPath, const QString& outRoot, QString* error);

}
