// The day archive: moving a closed day out of the live file into ./ResStatistics/<date>.db,
// adding it to an archive of the same date, and finishing what a kill interrupted. Every step
// is a rename or a new file renamed into place, so that each file is always whole.
#include "stats/resstatisticsdatabase.h"

#include "core/publictools.h"
#include "core/setaside.h"
#include "stats/resstatisticsparam.h"
#include "stats/statsdayfile.h"

#include "core/startupnotices.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>

using namespace StatsDayFile;

namespace {

QString archivePath(const QString& date)
{
    return kArchiveDir + QStringLiteral("/") + date + QStringLiteral(".db");
}

// The counts of a day file; false when it does not open.
bool readCounts(const QString& path, CountGroupList& day)
{
    bool opened = false;
    const QJsonObject json = ResStatisticsDatabase::readDayFile(path, &opened);
    if (opened)
        ResStatisticsParam::StuCountFromJson(day, json);
    return opened;
}

// The counts of an archive file that is to take a day; an archive that is damaged is set aside
// (it could never be read again, and a day added to it would be hidden with it) and counts as
// none. False when it can be neither read nor set aside.
bool readArchive(const QString& path, CountGroupList& day)
{
    if (readCounts(path, day))
        return true;
    if (!isDamaged(path))
        return false;
    const QString aside = setAsideDamagedFile(path);
    if (aside.isEmpty())
        return false;
    qWarning().noquote() << "statistics: the archive" << path << "is damaged, set aside as" << aside;
    day = CountGroupList();
    return true;
}

} // namespace

namespace StatsDayFile {

bool installTemplate()
{
    if (!QFile::exists(kTemplateFile)) {
        // The next open creates an empty file and the table test gives it its table.
        qWarning().noquote() << "statistics: template" << kTemplateFile << "missing";
        return false;
    }
    if (!StatsFiles::copyReplacing(kTemplateFile, kLiveFile)) {
        qWarning().noquote() << "statistics: cannot install" << kTemplateFile << "as" << kLiveFile;
        return false;
    }
    return true;
}

} // namespace StatsDayFile

bool ResStatisticsDatabase::archiveLiveFile(const QString& date)
{
    if (!QDir().mkpath(kArchiveDir))
        return false;
    const QString target = archivePath(date);
    if (!QFileInfo::exists(target)) {
        if (!StatsFiles::renameReplacing(kLiveFile, target))
            return false;
        StatsFiles::step("archive renamed");
        // The archive must open and hold the day before the live file is replaced.
        bool opened = false;
        const QJsonObject day = readDayFile(target, &opened);
        if (!opened || !day.contains(QStringLiteral("groups"))) {
            qWarning().noquote() << "statistics: archive" << target << "does not hold the day, left live";
            StatsFiles::renameReplacing(target, kLiveFile);
            return false;
        }
    } else {
        // An archive of that date exists (the clock went back): the day is set aside beside it
        // and added to it; a kill meanwhile leaves the part to be finished at the next save.
        // A part still waiting from an earlier try is never replaced.
        const QString part = target + QStringLiteral(".part");
        if (!finishPart(date) || QFileInfo::exists(part) || !StatsFiles::renameReplacing(kLiveFile, part))
            return false;
        StatsFiles::step("archive renamed");
        // The day is on the disk whatever follows: a part not added now is finished at the next
        // save or start.
        if (!finishPart(date))
            qWarning().noquote() << "statistics: the day" << date << "waits in" << part << "to be added to its archive";
    }
    installNext();
    return true;
}

bool ResStatisticsDatabase::installNext()
{
    if (QFileInfo::exists(kNextFile))
        return StatsFiles::renameReplacing(kNextFile, kLiveFile);
    return installTemplate();
}

bool ResStatisticsDatabase::liveFileHolds(const QString& date)
{
    if (!QFileInfo(kLiveFile).isFile())
        return false;
    bool opened = false;
    const QJsonObject day = readDayFile(kLiveFile, &opened);
    return opened && day.value(QStringLiteral("date")).toString() == date;
}

bool ResStatisticsDatabase::keepUnarchived(const QString& date)
{
    const QString name = QStringLiteral("ResStatistics-%1-%2.unarchived").arg(date).arg(QDateTime::currentMSecsSinceEpoch());
    if (!StatsFiles::renameReplacing(kLiveFile, name))
        return false;
    qWarning().noquote() << "statistics: the day" << date << "waits in" << name << "for its archive folder";
    return true;
}

void ResStatisticsDatabase::finishInterruptedRollOver()
{
    QFile::remove(kNextFile + QStringLiteral(".tmp"));
    if (!QFileInfo::exists(kNextFile))
        return;
    if (!QFileInfo::exists(kLiveFile)) {
        // Cut after the closed day left: the new day's file takes its place.
        installNext();
        return;
    }
    bool opened = false;
    const QJsonObject day = readDayFile(kLiveFile, &opened);
    const QString date = day.value(QStringLiteral("date")).toString();
    if (opened && day.value(QStringLiteral("closed")).toBool() && !date.isEmpty()) {
        qInfo().noquote() << "statistics: finishing the interrupted roll-over of" << date;
        if (!archiveLiveFile(date) && keepUnarchived(date))
            installNext();
        return;
    }
    if (!opened && isDamaged(kLiveFile)) {
        const QString aside = setAsideDamagedFile(kLiveFile);
        if (!aside.isEmpty()) {
            addStartupNotice(NoticeRow::kStatisticsSetAside, {QFileInfo(aside).fileName()});
            installNext();
        }
        return;
    }
    // The closed day was not saved yet: the live file holds it with all it counted, and the
    // model closes it again.
    QFile::remove(kNextFile);
}

bool ResStatisticsDatabase::finishPart(const QString& date)
{
    const QString target = archivePath(date);
    const QString part = target + QStringLiteral(".part");
    const QString merged = target + QStringLiteral(".merged");
    const QString tmp = target + QStringLiteral(".tmp");
    if (QFileInfo::exists(merged)) {
        QFile::remove(part);
        return StatsFiles::renameReplacing(merged, target);
    }
    if (!QFileInfo::exists(part))
        return true;
    if (!QFileInfo::exists(target))
        return StatsFiles::renameReplacing(part, target);
    CountGroupList sum;
    CountGroupList day;
    if (!readArchive(target, sum) || !readCounts(part, day)) {
        qWarning().noquote() << "statistics: cannot add" << part << "to" << target;
        return false;
    }
    if (sum.date.isEmpty())
        sum.date = date;
    ResStatisticsParam::mergeCounts(sum, day);
    // The sum is complete once it carries the name ".merged": from then on the part is no
    // longer needed, and a retry only renames.
    if (!writeDayFile(tmp, ResStatisticsParam::StuCountToJson(sum)) || !StatsFiles::renameReplacing(tmp, merged)) {
        QFile::remove(tmp);
        return false;
    }
    QFile::remove(part);
    syncPath(kArchiveDir);
    return StatsFiles::renameReplacing(merged, target);
}

bool ResStatisticsDatabase::archiveJson(const QString& date, const QJsonObject& json)
{
    if (!QDir().mkpath(kArchiveDir))
        return false;
    if (!finishPart(date))
        return false;
    const QString target = archivePath(date);
    QJsonObject day = json;
    if (QFileInfo::exists(target)) {
        CountGroupList sum;
        CountGroupList add;
        if (!readArchive(target, sum))
            return false;
        if (sum.date.isEmpty())
            sum.date = date;
        ResStatisticsParam::StuCountFromJson(add, json);
        ResStatisticsParam::mergeCounts(sum, add);
        day = ResStatisticsParam::StuCountToJson(sum);
    }
    const QString tmp = target + QStringLiteral(".tmp");
    if (!writeDayFile(tmp, day) || !StatsFiles::renameReplacing(tmp, target)) {
        QFile::remove(tmp);
        return false;
    }
    return true;
}

void ResStatisticsDatabase::finishInterruptedArchives()
{
    finishUnarchivedFiles();
    const QDir dir(kArchiveDir);
    if (!dir.exists())
        return;
    const QStringList left = dir.entryList({QStringLiteral("*.db.part"), QStringLiteral("*.db.merged")}, QDir::Files);
    for (const QString& name : left) {
        const QString date = name.left(name.indexOf(QStringLiteral(".db.")));
        qInfo().noquote() << "statistics: finishing the interrupted archive step of" << date;
        finishPart(date);
    }
    for (const QString& name : dir.entryList({QStringLiteral("*.db.tmp")}, QDir::Files))
        QFile::remove(dir.filePath(name));
}

void ResStatisticsDatabase::finishUnarchivedFiles()
{
    // Closed days that waited beside the live file for their archive folder.
    for (const QString& name : QDir().entryList({kUnarchivedPattern}, QDir::Files, QDir::Name)) {
        const QString date = name.mid(QStringLiteral("ResStatistics-").size(), 10);
        if (!QDir().mkpath(kArchiveDir))
            return;
        const QString target = archivePath(date);
        const QString part = target + QStringLiteral(".part");
        if (!finishPart(date) || QFileInfo::exists(part))
            continue;
        if (!QFileInfo::exists(target) ? StatsFiles::renameReplacing(name, target)
                                       : (StatsFiles::renameReplacing(name, part) && finishPart(date)))
            qInfo().noquote() << "statistics: the day" << date << "waited in" << name << "and is archived now";
    }
}

void ResStatisticsDatabase::retryUnarchived(QStringList& archived)
{
    for (int i = 0; i < unarchived.size();) {
        const QString date = unarchived.at(i).first;
        // While the live file still holds the day it is moved as a whole; afterwards the kept
        // counts are written.
        const bool done = liveFileHolds(date) ? archiveLiveFile(date) : archiveJson(date, unarchived.at(i).second);
        if (!done) {
            ++i;
            continue;
        }
        qInfo().noquote() << "statistics: the day" << date << "is archived now";
        unarchived.removeAt(i);
        archived << date;
    }
}
