#pragma once
// What a program folder gives a reader that takes every stored byte as it stands: the rows of
// every table of PARAM.db (each value with its storage type, in no particular order, duplicates
// counted) and the bytes of every file in the detection folders. Two folders that give the same
// reading hold the same set-up for whatever reads them; a mutation that changes the reading
// changes what a judgement reads. It knows nothing of what the appliance accepts.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace setupfuzz {

// A program folder's files by path relative to the folder ("PARAM.db", "cammer12/template0.bmp").
using Files = QMap<QString, QByteArray>;

struct Reading {
    bool databaseReadable = false;  // SQLite opens it, finds no damage and reads every row
    QStringList rows;               // "<table>\t<row as quoted values>", sorted; schema first
    Files images;                   // every file of a detection folder

    bool operator==(const Reading& o) const
    {
        return databaseReadable == o.databaseReadable && rows == o.rows && images == o.images;
    }
    bool operator!=(const Reading& o) const { return !(*this == o); }
    // What differs from `o`, for a report (the first few rows and files).
    QString differences(const Reading& o) const;
};

// The reading of `files` (its PARAM.db is written to a scratch file under `scratchDir` to be read).
Reading readWhole(const Files& files, const QString& scratchDir);

}  // namespace setupfuzz
