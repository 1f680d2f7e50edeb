// The second statistics day the statistics page reads, and its accessors.
#include "stats/resstatisticsparam.h"

#include "stats/resstatisticsdatabase.h"
#include "stats/statisticswidget.h"
#include "stats/statsfiles.h"

#include <QDebug>
#include <QFileInfo>
#include <QReadWriteLock>

namespace {

const int kSummary = 8;

// The counter of (camera, detect) in g, or null when an index is beyond the stored ones.
const CountDetect* pickCounter(const CountGroup& g, int camera, int detect)
{
    const CountCamera* cam = nullptr;
    if (camera == kSummary)
        cam = &g.summary;
    else if (camera >= 0 && camera < g.cameras.size())
        cam = &g.cameras.at(camera);
    if (!cam)
        return nullptr;
    if (detect == kSummary)
        return &cam->summary;
    if (detect >= 0 && detect < cam->detects.size())
        return &cam->detects.at(detect);
    return nullptr;
}

// The values of the `length` clock hours from `first` on, of a day whose slot 0 is the clock
// hour dayStartHour: each hour adds up the slots of that hour (a day longer than 24 hours has
// some hours twice).
QList<int> byHour(const QList<int>& hourSlots, int dayStartHour, int first, int length)
{
    QList<int> values;
    if (hourSlots.isEmpty())
        return values;
    for (int j = 0; j < length; ++j)
        values.append(0);
    for (int i = 0; i < hourSlots.size(); ++i) {
        const int j = ((dayStartHour + i - first) % 24 + 24) % 24;
        if (j < length)
            values[j] += hourSlots.at(i);
    }
    return values;
}

} // namespace

void ResStatisticsParam::slotUpdateRecord(int row, QString dbPath)
{
    if (row == 0) {
        loadWanted = 0;  // an answer still on its way belongs to an earlier pick
        showLiveDay();
        emit sigLoadFinish(true);
        return;
    }
    loadWanted = ++loadsAsked;
    emit sigUpdateRecord(dbPath);
}

void ResStatisticsParam::slotRecvRecord(QJsonObject json, bool ok)
{
    const int number = ++loadsAnswered;
    if (number != loadWanted) {
        qInfo().noquote() << "statistics: a day load answered after another pick, dropped";
        return;
    }
    loadWanted = 0;
    if (ok) {
        shown = CountGroupList();
        StuCountFromJson(shown, json);
    } else {
        initStuCount(shown);
    }
    calcCount(shown);
    emit sigLoadFinish(ok);
}

void ResStatisticsParam::showLiveDay()
{
    shown.date = live.date;
    shown.groups = live.groups;
    if (!sameDatePart.groups.isEmpty() && sameDatePart.date == live.date)
        mergeCounts(shown, sameDatePart);
    calcCount(shown);
}

CountGroupList ResStatisticsParam::sameDatePartOf(const QString& date)
{
    CountGroupList sameDatePart;
    const QString path = QStringLiteral("./ResStatistics/%1.db").arg(date);
    // Not while the archive step moves a day into or out of those files.
    QReadLocker dayFiles(&StatsFiles::dayFilesLock());
    // The archive of that date, and closed days of that date waiting beside the live file.
    QStringList files = StatsFiles::waitingFiles(QStringLiteral("."), date);
    if (QFileInfo::exists(path))
        files.prepend(path);
    for (const QString& file : files) {
        bool opened = false;
        const QJsonObject day = ResStatisticsDatabase::readDayFile(file, &opened, QString(), QString(), false);
        if (!opened)
            continue;
        CountGroupList part;
        StuCountFromJson(part, day);
        normalizeHours(part);
        mergeCounts(sameDatePart, part);
    }
    if (!sameDatePart.groups.isEmpty())
        sameDatePart.date = date;
    return sameDatePart;
}

void ResStatisticsParam::readSameDatePart()
{
    emit sigReadSameDatePart(getCurDBDate());
}

void ResStatisticsParam::slotSameDatePart(QString date, QJsonObject counts)
{
    // An answer for a day that has ended meanwhile: the next one is on its way.
    if (date != getCurDBDate())
        return;
    const bool had = !sameDatePart.groups.isEmpty() && sameDatePart.date == date;
    sameDatePart = CountGroupList();
    StuCountFromJson(sameDatePart, counts);
    if (!sameDatePart.groups.isEmpty())
        sameDatePart.date = date;
    // The page was listed without the part: shown again with it (or without the one it had).
    if ((had || !sameDatePart.groups.isEmpty()) && this == instance && StatisticsWidget::instance)
        StatisticsWidget::instance->updateList();
}

QList<QString> ResStatisticsParam::getGroups()
{
    QList<QString> names;
    for (const CountGroup& g : shown.groups)
        names.append(g.groupName);
    return names;
}

CountGroup ResStatisticsParam::getGoupFromName(QString name)
{
    for (const CountGroup& g : shown.groups) {
        if (g.groupName == name)
            return g;
    }
    CountGroup placeholder;
    placeholder.morningStart = 8;
    placeholder.nightStart = 20;
    placeholder.groupName = QStringLiteral("null");
    placeholder.summary.cameraID = -1;
    placeholder.summary.summary = CountDetect();
    return placeholder;
}

int ResStatisticsParam::getCount(int shift, bool ok, int camera, int detect)
{
    const CountGroup g = getGoupFromName(shownGroupName);
    if (g.groupName == QLatin1String("null"))
        return 0;
    const CountDetect* d = pickCounter(g, camera, detect);
    if (!d)
        return 0;
    const sCount* s = shift == 0 ? &d->morning : shift == 1 ? &d->night : shift == 2 ? &d->all : nullptr;
    if (!s)
        return 0;
    return ok ? s->ok : s->ng;
}

QList<int> ResStatisticsParam::getRes(int shift, bool ok, int camera, int detect)
{
    const CountGroup g = getGoupFromName(shownGroupName);
    if (g.groupName == QLatin1String("null"))
        return QList<int>();
    const CountDetect* d = pickCounter(g, camera, detect);
    if (!d)
        return QList<int>();
    const QList<int>& hours = ok ? d->OK : d->NG;
    const int dayStartHour = g.morningStart >= 0 && g.morningStart <= 23 ? g.morningStart : 8;
    switch (shift) {
    case 0:
        return byHour(hours, dayStartHour, morningsStart, (morningsEnd + 24 - morningsStart) % 24);
    case 1:
        return byHour(hours, dayStartHour, nightStart, (nightEnd + 24 - nightStart) % 24);
    case 2:
        return hours;
    default:
        return QList<int>();
    }
}

QList<int> ResStatisticsParam::getShiftTimeList(int shift)
{
    QList<int> labels;
    int start = 0;
    int end = 24;
    if (shift == 0 || shift == 1) {
        start = shift == 0 ? morningsStart : nightStart;
        end = shift == 0 ? morningsEnd : nightEnd;
        if (start >= end)
            end += 24;
    } else if (shift != 2) {
        return labels;
    }
    for (int h = start; h < end; ++h)
        labels.append(h % 24);
    return labels;
}

void ResStatisticsParam::setCurGroup()
{
    for (CountGroup& g : live.groups) {
        if (g.groupName == curGroupName) {
            g.morningStart = dayStartHour();
            g.nightStart = nightStart;
            return;
        }
    }
}
