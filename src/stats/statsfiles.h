#pragma once
// File steps of the statistics that must survive a kill or a power cut at any moment: a file is
// written under a temporary name, synced and renamed over its target, so that the target is
// always either the old file or the new one, whole.
#include <QByteArray>
#include <QString>

namespace StatsFiles {

// Writes bytes to "<path>.tmp", syncs it and renames it to path (replacing it).
bool writeReplacing(const QString& path, const QByteArray& bytes);
// Copies the file from to "<to>.tmp", syncs it and renames it to to (replacing it).
bool copyReplacing(const QString& from, const QString& to);
// Renames from to to, replacing to, and syncs the folder of to.
bool renameReplacing(const QString& from, const QString& to);

}
