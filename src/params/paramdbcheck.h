#pragma once
// Whether a PARAM.db file (a parameter group's, before it is restored) holds a set-up the
// appliance can run on: the load reads it without falling back to defaults.
#include <QString>
#include <QStringList>

struct ParamDbCheck {
    bool whole = false;
    QString why;           // what is wrong, for the log; empty when whole
    QStringList folders;   // the detection folders it names: cammer<c><d> (from 1) of every
                           // detection of the cameras in use that has ROIs
};

// Checks, on a read-only connection of its own:
//  - SQLite finds no damage in the file (PRAGMA integrity_check answers "ok");
//  - table sysparam holds the fifteen rows the load never creates (trigInDelay to system6);
//  - for each of the first `cameras` camera tables (cammer0, ...) and each detection of the
//    file's own system function, a detection row with an ROI count of 0 to 100 and, when it has
//    ROIs, every ROI row; such a detection names its detection folder.
ParamDbCheck checkParamDatabase(const QString& path, int cameras);

// Whether the PARAM.db the appliance is about to load holds a whole set-up. SQLite opens any file
// (noise, a file cut short): a file that is no whole PARAM.db shows only in what its statements
// read, so it is read here before the set-up is loaded from it.
// True when the file at path is an SQLite database that passes its quick check and holds the
// tables sysparam and cammer0 to cammer7 with the columns name and value, every row of them
// readable, and every row of sysparam the load never creates again. Nothing is written but
// SQLite's own roll-back of a transaction a power cut interrupted. False with why (for the log)
// otherwise.
bool paramDatabaseWhole(const QString& path, QString* why = nullptr);

// The UI language (0..3) a PARAM.db file holds in its row system2 where that row reads whole
// (the file may be damaged elsewhere), else -1. The file is opened read-only.
int storedLanguage(const QString& path);
