#include "stats/countquery.h"

#include <QAtomicInteger>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVector>

namespace CountQuery {

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
constexpr int kSlots = 24;
// Counts of cameras and detections a day file may claim; anything above is no file of ours.
constexpr int kMaxEntries = 64;

using Series = QVector<int>;

// One object of "every_detect".
struct Detect {
    Series all, ng;
    QVector<Series> allDetail, ngDetail;
    int index = 0;  // "detect_index" when not 0 (made by a zero fill)
};

struct Model {
    Series all, ng;
    QVector<Series> allDetail, ngDetail;
    QVector<Detect> every;
};

void appendZeros(Series& s, int n)
{
    for (int i = 0; i < n; ++i)
        s.append(0);
}

// Grows the list to n arrays, each new one zeros as long as the first (empty when none).
void growTo(QVector<Series>& list, int n)
{
    while (list.size() < n)
        list.append(Series(list.isEmpty() ? 0 : list.first().size(), 0));
}

// A new object of "every_detect": zeros shaped like the first one, or empty arrays.
Detect zeroCopyOfFirst(const QVector<Detect>& every)
{
    Detect d;
    if (every.isEmpty())
        return d;
    const Detect& f = every.first();
    d.all = Series(f.all.size(), 0);
    d.ng = Series(f.ng.size(), 0);
    for (const Series& s : f.allDetail)
        d.allDetail.append(Series(s.size(), 0));
    for (const Series& s : f.ngDetail)
        d.ngDetail.append(Series(s.size(), 0));
    return d;
}

int clampCount(int n)
{
    return qBound(0, n, kMaxEntries);
}

// The hour slots lo..hi-1 of the statistics day starting at dayStart that the range covers;
// false when the range does not reach into that day.
bool slotRange(const QDateTime& dayStart, const QDateTime& start, const QDateTime& end, int* lo, int* hi)
{
    const qint64 s = dayStart.secsTo(start);
    const qint64 e = dayStart.secsTo(end);
    if (s >= 86400 || e < 0)
        return false;
    *lo = s < 3600 ? 0 : int(s / 3600);
    *hi = e < 82800 ? int(e / 3600) + 1 : kSlots;
    return true;
}

QDateTime atHour(const QDate& date, int hour)
{
    if (hour < 0 || hour > 23)
        hour = 8;
    return QDateTime(date, QTime(hour, 0, 0));
}

// A day with data: the series grow to its cameras and detections; hours that it does not have
// are zeros.
void slice(Model& m, int lo, int hi, int cameraCount, int detectCount)
{
    const int n = qMax(0, hi - lo);
    while (m.every.size() < detectCount)
        m.every.append(zeroCopyOfFirst(m.every));
    for (int k = 0; k < m.every.size(); ++k) {
        Detect& d = m.every[k];
        const bool absent = k >= detectCount;
        if (absent) {
            appendZeros(d.all, n);
            appendZeros(d.ng, n);
        }
        for (QVector<Series>* detail : {&d.allDetail, &d.ngDetail}) {
            growTo(*detail, cameraCount);
            for (int c = 0; c < detail->size(); ++c)
                if (absent || c >= cameraCount)
                    appendZeros((*detail)[c], n);
        }
    }
    for (QVector<Series>* detail : {&m.allDetail, &m.ngDetail}) {
        growTo(*detail, cameraCount);
        for (int c = cameraCount; c < detail->size(); ++c)
            appendZeros((*detail)[c], n);
    }
}

// A day without data: zeros over the hours of the range that fall into it, counted from the
// hour the statistics day starts at.
void zeroFill(Model& m, const QDate& date, const Params& p)
{
    int lo = 0, hi = 0;
    if (!slotRange(atHour(date, p.shiftMorningHour), p.start, p.end, &lo, &hi))
        return;
    const int cameras = clampCount(p.cameraCount);
    growTo(m.allDetail, cameras);
    growTo(m.ngDetail, cameras);
    while (m.every.size() < clampCount(p.detectCount)) {
        Detect d = zeroCopyOfFirst(m.every);
        d.index = m.every.size() + 1;
        m.every.append(d);
    }
    for (Detect& d : m.every) {
        growTo(d.allDetail, cameras);
        growTo(d.ngDetail, cameras);
    }
    const int n = qMax(0, hi - lo);
    appendZeros(m.all, n);
    appendZeros(m.ng, n);
    for (QVector<Series>* detail : {&m.allDetail, &m.ngDetail})
        for (Series& s : *detail)
            appendZeros(s, n);
    for (Detect& d : m.every) {
        appendZeros(d.all, n);
        appendZeros(d.ng, n);
        for (QVector<Series>* detail : {&d.allDetail, &d.ngDetail})
            for (Series& s : *detail)
                appendZeros(s, n);
    }
}

int slotValue(const QJsonArray& a, int i)
{
    return i < a.size() ? a.at(i).toInt(0) : 0;
}

// The values of one group of a day into the hours lo..hi-1 of the series.
void fillGroup(Model& m, const QJsonObject& group, int lo, int hi)
{
    for (const QJsonValue& cv : group.value(QStringLiteral("datas")).toArray()) {
        const QJsonObject camera = cv.toObject();
        const int c = camera.value(QStringLiteral("cameraID")).toInt(0);
        for (const QJsonValue& dv : camera.value(QStringLiteral("data")).toArray()) {
            const QJsonObject detect = dv.toObject();
            const int d = detect.value(QStringLiteral("detectID")).toInt(0);
            const QJsonArray okSlots = detect.value(QStringLiteral("OK")).toArray();
            const QJsonArray ngSlots = detect.value(QStringLiteral("NG")).toArray();
            // A counter the grown series have no place for (ids beyond the counts the day
            // names) is left out.
            Series* all = nullptr;
            Series* ng = nullptr;
            if (c == -1 && d == -1) {
                all = &m.all;
                ng = &m.ng;
            } else if (d == -1) {
                if (c >= 0 && c < m.allDetail.size() && c < m.ngDetail.size()) {
                    all = &m.allDetail[c];
                    ng = &m.ngDetail[c];
                }
            } else if (d >= 0 && d < m.every.size()) {
                Detect& e = m.every[d];
                if (c == -1) {
                    all = &e.all;
                    ng = &e.ng;
                } else if (c >= 0 && c < e.allDetail.size() && c < e.ngDetail.size()) {
                    all = &e.allDetail[c];
                    ng = &e.ngDetail[c];
                }
            }
            if (!all)
                continue;
            for (int i = lo; i < hi; ++i) {
                const int ngValue = slotValue(ngSlots, i);
                const int okValue = slotValue(okSlots, i);
                ng->append(ngValue);
                all->append(okValue + ngValue);
            }
        }
    }
}

// One statistics day's object into the series; false when it gave nothing (zero fill then).
bool addDay(Model& m, const QJsonObject& day, const Params& p)
{
    const QDate dayDate = QDate::fromString(day.value(QStringLiteral("date")).toString(), kDateFormat);
    const QJsonArray groups = day.value(QStringLiteral("groups")).toArray();
    if (!dayDate.isValid() || groups.isEmpty())
        return false;
    bool found = false;
    for (const QJsonValue& gv : groups) {
        const QJsonObject g = gv.toObject();
        if (g.value(QStringLiteral("groupName")).toString() != p.group)
            continue;
        const int cameraCount = clampCount(g.value(QStringLiteral("cameraCount")).toInt(0));
        const int detectCount = clampCount(g.value(QStringLiteral("detectCount")).toInt(0));
        const QJsonValue ms = g.value(QStringLiteral("morningStart"));
        const int morningStart = ms.isDouble() ? ms.toInt(8) : 8;
        int lo = 0, hi = 0;
        if (!slotRange(atHour(dayDate, morningStart), p.start, p.end, &lo, &hi))
            continue;
        found = true;
        slice(m, lo, hi, cameraCount, detectCount);
        fillGroup(m, g, lo, qMax(lo, hi));
    }
    return found;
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

QJsonArray toJson(const Series& s)
{
    QJsonArray a;
    for (int v : s)
        a.append(v);
    return a;
}

QJsonArray toJson(const QVector<Series>& list)
{
    QJsonArray a;
    for (const Series& s : list)
        a.append(toJson(s));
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
        const QString live = QDir(p.folder).filePath(QStringLiteral("ResStatistics.db"));
        const QString archive = QDir(p.folder).filePath(QStringLiteral("ResStatistics/%1.db"));
        // The live file holds the statistics day that started last: before the morning hour
        // that is yesterday's, which it counts under its own date (and not under today's).
        bool liveOpened = false;
        const QJsonObject liveDay = readDay(live, p.today.toString(kDateFormat), p.group, p, &liveOpened);
        QDate liveDate = QDate::fromString(liveDay.value(QStringLiteral("date")).toString(), kDateFormat);
        if (!liveDate.isValid())
            liveDate = p.today;

        QDateTime day = p.start.addDays(-2);
        while (day < p.end) {
            day = day.addDays(1);
            const QDate date = day.date();
            bool opened = false;
            QJsonObject counts;
            if (date == liveDate) {
                opened = liveOpened;
                counts = liveDay;
            } else {
                const QString name = date.toString(kDateFormat);
                counts = readDay(archive.arg(name), name, QStringLiteral("default"), p, &opened);
            }
            if (!opened || !addDay(m, counts, p))
                zeroFill(m, date, p);
        }
    }
    QJsonArray every;
    for (const Detect& d : m.every) {
        QJsonObject o;
        o.insert(QStringLiteral("detect_index_all"), toJson(d.all));
        o.insert(QStringLiteral("detect_index_ng"), toJson(d.ng));
        o.insert(QStringLiteral("detect_index_all_detail"), toJson(d.allDetail));
        o.insert(QStringLiteral("detect_index_ng_detail"), toJson(d.ngDetail));
        if (d.index)
            o.insert(QStringLiteral("detect_index"), d.index);
        every.append(o);
    }
    out.insert(QStringLiteral("detect_all"), toJson(m.all));
    out.insert(QStringLiteral("detect_ng"), toJson(m.ng));
    out.insert(QStringLiteral("detect_all_detail"), toJson(m.allDetail));
    out.insert(QStringLiteral("detect_ng_detail"), toJson(m.ngDetail));
    out.insert(QStringLiteral("every_detect"), every);
}

}
