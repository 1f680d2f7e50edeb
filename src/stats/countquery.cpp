#include "stats/countquery.h"

#include "stats/statsfiles.h"
#include "stats/wallhours.h"

#include <QAtomicInteger>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QReadWriteLock>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVector>

namespace CountQuery {

namespace {

const QString kQueryDateFormat = QStringLiteral("yyyy-MM-dd");
// Counts of cameras and detections a day file may claim; anything above is no file of ours.
constexpr int kMaxEntries = 64;

using Series = QVector<int>;

// One object of "every_detect".
struct Detect {
    Series all, ng;
    QVector<Series> allDetail, ngDetail;
    bool numbered = false;  // made by a zero fill: carries "detect_index"
};

// The series over the hours of the range: value k is the wall-clock hour `first` + k hours (an
// hour the clock shows twice is one value, an hour it skips is a value of 0). Every
// day adds its slots at the hours they count, so that each hour has one value whatever the days'
// start hours; hours no day holds stay 0.
struct Model {
    qint64 firstWall = 0;  // WallHours::index of the range's first hour
    int hours = 0;
    int cameras = 0;  // arrays of "detect_all_detail", "detect_ng_detail" and each detail
    Series all, ng;
    QVector<Series> allDetail, ngDetail;
    QVector<Detect> every;

    void growCameras(int n)
    {
        cameras = qMax(cameras, n);
        for (QVector<Series>* detail : {&allDetail, &ngDetail})
            while (detail->size() < cameras)
                detail->append(Series(hours, 0));
        for (Detect& d : every)
            for (QVector<Series>* detail : {&d.allDetail, &d.ngDetail})
                while (detail->size() < cameras)
                    detail->append(Series(hours, 0));
    }
    void growDetects(int n, bool numbered)
    {
        while (every.size() < n) {
            Detect d;
            d.all = Series(hours, 0);
            d.ng = Series(hours, 0);
            d.numbered = numbered;
            every.append(d);
        }
        growCameras(cameras);
    }
};


int clampCount(int n)
{
    return qBound(0, n, kMaxEntries);
}

// The wall hour at which a day of that date starting at hour begins.
qint64 atHour(const QDate& date, int hour)
{
    if (hour < 0 || hour > 23)
        hour = 8;
    return WallHours::index(date, hour);
}

// The index in the series of the wall hour `wall` (may lie outside 0..hours-1).
qint64 indexOf(const Model& m, qint64 wall)
{
    return wall - m.firstWall;
}

// Whether `slots` hours from dayStart reach into the range.
bool overlaps(const Model& m, qint64 dayStart, int hourSlots)
{
    const qint64 from = indexOf(m, dayStart);
    return from < m.hours && from + hourSlots > 0;
}

int slotValue(const QJsonArray& a, int i)
{
    return i < a.size() ? a.at(i).toInt(0) : 0;
}

// The slots of one group of a day into the series, each at its own hour.
void fillGroup(Model& m, const QJsonObject& group, qint64 dayStart)
{
    const qint64 from = indexOf(m, dayStart);
    for (const QJsonValue& cv : group.value(QStringLiteral("datas")).toArray()) {
        const QJsonObject camera = cv.toObject();
        const int c = camera.value(QStringLiteral("cameraID")).toInt(0);
        for (const QJsonValue& dv : camera.value(QStringLiteral("data")).toArray()) {
            const QJsonObject detect = dv.toObject();
            const int d = detect.value(QStringLiteral("detectID")).toInt(0);
            const QJsonArray okSlots = detect.value(QStringLiteral("OK")).toArray();
            const QJsonArray ngSlots = detect.value(QStringLiteral("NG")).toArray();
            // A counter the series have no place for (ids beyond the counts the day names) is
            // left out.
            Series* all = nullptr;
            Series* ng = nullptr;
            if (c == -1 && d == -1) {
                all = &m.all;
                ng = &m.ng;
            } else if (d == -1) {
                if (c >= 0 && c < m.allDetail.size()) {
                    all = &m.allDetail[c];
                    ng = &m.ngDetail[c];
                }
            } else if (d >= 0 && d < m.every.size()) {
                Detect& e = m.every[d];
                if (c == -1) {
                    all = &e.all;
                    ng = &e.ng;
                } else if (c >= 0 && c < e.allDetail.size()) {
                    all = &e.allDetail[c];
                    ng = &e.ngDetail[c];
                }
            }
            if (!all)
                continue;
            const int hourSlots = qMax(okSlots.size(), ngSlots.size());
            for (int i = 0; i < hourSlots; ++i) {
                const qint64 k = from + i;
                if (k < 0 || k >= m.hours)
                    continue;
                const int ngValue = slotValue(ngSlots, i);
                (*ng)[int(k)] += ngValue;
                (*all)[int(k)] += slotValue(okSlots, i) + ngValue;
            }
        }
    }
}

// The longest hour list of a group: the hours the day holds (24 at least).
int slotsOf(const QJsonObject& group)
{
    int hourSlots = 24;
    for (const QJsonValue& cv : group.value(QStringLiteral("datas")).toArray())
        for (const QJsonValue& dv : cv.toObject().value(QStringLiteral("data")).toArray()) {
            const QJsonObject detect = dv.toObject();
            hourSlots = qMax(hourSlots, detect.value(QStringLiteral("OK")).toArray().size());
            hourSlots = qMax(hourSlots, detect.value(QStringLiteral("NG")).toArray().size());
        }
    return hourSlots;
}

// One statistics day's object into the series; false when it gave nothing to the range.
bool addDay(Model& m, const QJsonObject& day, const Params& p)
{
    const QDate dayDate = QDate::fromString(day.value(QStringLiteral("date")).toString(), kQueryDateFormat);
    if (!dayDate.isValid())
        return false;
    bool found = false;
    for (const QJsonValue& gv : day.value(QStringLiteral("groups")).toArray()) {
        const QJsonObject g = gv.toObject();
        if (g.value(QStringLiteral("groupName")).toString() != p.group)
            continue;
        // The day's slot 0 is the hour it started at, which its groups carry.
        const QJsonValue ms = g.value(QStringLiteral("morningStart"));
        const qint64 dayStart = atHour(dayDate, ms.isDouble() ? ms.toInt(8) : 8);
        if (!overlaps(m, dayStart, slotsOf(g)))
            continue;
        found = true;
        m.growDetects(clampCount(g.value(QStringLiteral("detectCount")).toInt(0)), false);
        m.growCameras(clampCount(g.value(QStringLiteral("cameraCount")).toInt(0)));
        fillGroup(m, g, dayStart);
    }
    return found;
}

// A day without data that reaches into the range (counted from the shift hour): the series
// take the system's cameras and detections.
void zeroFill(Model& m, const QDate& date, const Params& p)
{
    if (!overlaps(m, atHour(date, p.shiftMorningHour), 24))
        return;
    m.growCameras(clampCount(p.cameraCount));
    m.growDetects(clampCount(p.detectCount), true);
}

QAtomicInteger<quint64> gConnectionSerial;

// A day file read on a connection of this call only; *opened false when it does not open.
// A file of the older layout is read as the day legacyDate of the group legacyGroup.
QJsonObject readDay(const QString& path, const QString& legacyDate, const QString& legacyGroup, const Params& p,
                    bool* opened)
{
    *opened = false;
    if (!QFileInfo(path).isFile())
        return QJsonObject();
    const QString name = QStringLiteral("dbFindResStatistics#%1").arg(gConnectionSerial.fetchAndAddRelaxed(1));
    QJsonObject day;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
        if (db.open()) {
            QSqlQuery q(db);
            // SQLite opens any file; one that is no database shows at the first statement.
            if (q.exec(QStringLiteral("select count(*) from sqlite_master"))) {
                *opened = true;
                QString text;
                if (q.exec(QStringLiteral("select value1 from resstatistics where name='statisticsjson'")) && q.next())
                    text = q.value(0).toString();
                if (text.isEmpty()) {
                    if (p.legacy)
                        day = p.legacy(q, legacyDate, legacyGroup);
                } else {
                    day = QJsonDocument::fromJson(text.toLocal8Bit()).object();
                }
            } else {
                qWarning().noquote() << "count query:" << path << "is not usable:" << q.lastError().text();
            }
            q.clear();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return day;
}

QJsonArray seriesJson(const Series& s)
{
    QJsonArray a;
    for (int v : s)
        a.append(v);
    return a;
}

QJsonArray seriesJson(const QVector<Series>& list)
{
    QJsonArray a;
    for (const Series& s : list)
        a.append(seriesJson(s));
    return a;
}

} // namespace

bool acceptable(const QDateTime& start, const QDateTime& end)
{
    if (!start.isValid() || !end.isValid())
        return false;
    return start.date().daysTo(end.date()) <= kMaxDays;
}

void run(const Params& p, QJsonObject& out)
{
    Model m;
    if (acceptable(p.start, p.end)) {
        // One value per hour from the hour of the start to the hour of the end.
        m.firstWall = WallHours::index(p.start);
        const qint64 last = WallHours::index(p.end);
        m.hours = m.firstWall <= last ? int(last - m.firstWall) + 1 : 0;
        m.all = Series(m.hours, 0);
        m.ng = Series(m.hours, 0);
    }
    if (m.hours > 0) {
        // The live file and the archive are read as one: a day the archive step moves meanwhile
        // would be met twice, or half.
        QReadLocker dayFiles(&StatsFiles::dayFilesLock());
        const QString live = QDir(p.folder).filePath(QStringLiteral("ResStatistics.db"));
        const QString archive = QDir(p.folder).filePath(QStringLiteral("ResStatistics/%1.db"));
        // The live file holds the statistics day that started last: before the morning hour
        // that is yesterday's, which it counts under its own date (and not under today's).
        bool liveOpened = false;
        const QJsonObject liveDay = readDay(live, p.today.toString(kQueryDateFormat), p.group, p, &liveOpened);
        QDate liveDate = QDate::fromString(liveDay.value(QStringLiteral("date")).toString(), kQueryDateFormat);
        if (!liveDate.isValid())
            liveDate = p.today;
        StatsFiles::step("query read the live file");

        // A day runs up to 47 hours: the days from two dates before the start's on may reach in.
        for (QDate date = p.start.date().addDays(-2); date <= p.end.date(); date = date.addDays(1)) {
            const QString name = date.toString(kQueryDateFormat);
            bool opened = false;
            bool found = false;
            const QJsonObject archived = readDay(archive.arg(name), name, QStringLiteral("default"), p, &opened);
            if (opened)
                found = addDay(m, archived, p);
            // A closed day waiting beside the live file for its archive folder: in one place only,
            // since it leaves that place for the archive by a rename while no query reads.
            for (const QString& path : StatsFiles::waitingFiles(p.folder, name)) {
                const QJsonObject waiting = readDay(path, name, QStringLiteral("default"), p, &opened);
                if (opened)
                    found = addDay(m, waiting, p) || found;
            }
            // The live day adds to an archived part of the same date (the clock went back).
            if (date == liveDate && liveOpened)
                found = addDay(m, liveDay, p) || found;
            if (!found)
                zeroFill(m, date, p);
        }
    }
    QJsonArray every;
    for (const Detect& d : m.every) {
        QJsonObject o;
        o.insert(QStringLiteral("detect_index_all"), seriesJson(d.all));
        o.insert(QStringLiteral("detect_index_ng"), seriesJson(d.ng));
        o.insert(QStringLiteral("detect_index_all_detail"), seriesJson(d.allDetail));
        o.insert(QStringLiteral("detect_index_ng_detail"), seriesJson(d.ngDetail));
        if (d.numbered)
            o.insert(QStringLiteral("detect_index"), int(&d - m.every.constData()) + 1);
        every.append(o);
    }
    out.insert(QStringLiteral("detect_all"), seriesJson(m.all));
    out.insert(QStringLiteral("detect_ng"), seriesJson(m.ng));
    out.insert(QStringLiteral("detect_all_detail"), seriesJson(m.allDetail));
    out.insert(QStringLiteral("detect_ng_detail"), seriesJson(m.ngDetail));
    out.insert(QStringLiteral("every_detect"), every);
}

}
