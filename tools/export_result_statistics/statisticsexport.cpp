/*
 * Turns day files of counts into result folders, each with two CSV tables and a set of PNG charts.
 * A day file is first checked and loaded, then added to the other days of its date, and only when
 * the whole path list has been read is a folder written for each date. Failures travel back as an
 * empty folder path plus an error text. A file that exists but cannot be read still leads to a
 * folder, with a note in both tables. The shift hours must be loaded before the sums are
 * calculated, and the sums before the tables and charts are made.
 */
#include "statisticsexport.h"

#include "stats/camerastatisticswidget.h"
#include "stats/histogram.h"
#include "stats/resstatisticsdatabase.h"
#include "stats/resstatisticsparam.h"
#include "stats/statsfiles.h"
#include "platform/sys/clock.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QTextStream>

namespace statsexport {

namespace {

// Stands in for an index where the sum over cameras or detections is meant. Real indexes have to
// stay below it, or indexName would call them "all" too.
const int kSummary = 8;
const int kChartW = 1550;
const int kChartH = 420;

QString indexName(int i)
{
    return i == kSummary ? QStringLiteral("all") : QString::number(i + 1);
}

// A CSV cell: quoted when it holds a separator, a quote or a line end.
QString cell(const QString& v)
{
    // A quote inside is doubled before the outer quotes go on; the other way round the outer ones
    // would be doubled as well. So a"b becomes "a""b".
    if (!v.contains(QLatin1Char(',')) && !v.contains(QLatin1Char('"')) && !v.contains(QLatin1Char('\n')))
        return v;
    QString q = v;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// The shift hours of the program folder's shift settings, without writing the file.
void loadShiftHours(ResStatisticsParam& m)
{
    // If the file is missing, or holds no JSON object, m keeps the hours it was constructed with.
    QFile f(QStringLiteral("resstatistics.json"));
    if (f.open(QIODevice::ReadOnly)) {
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
        if (doc.isObject())
            m.laodConfigFromJson(doc.object());
    }
}

// Every (camera, detection) counter of a group with its index names.
template <typename F>
void eachCounter(const CountGroup& g, F f)
{
    // Hands over a camera's detections first and its own summary last, under index kSummary. The
    // group's summary goes the same way as one more camera, so its rows follow those of the real
    // cameras.
    auto camera = [&](const CountCamera& c, int ci) {
        for (int d = 0; d < c.detects.size(); ++d)
            f(ci, d, c.detects.at(d));
        f(ci, kSummary, c.summary);
    };
    for (int c = 0; c < g.cameras.size(); ++c)
        camera(g.cameras.at(c), c);
    camera(g.summary, kSummary);
}

// Tries base, then base_2, base_3 and so on until nothing of that name exists under root. Nothing
// is created here; the caller's mkdir does that and reports a failure.
QString freeFolder(const QString& root, const QString& base)
{
    QString name = base;
    for (int n = 2; QFileInfo::exists(root + QLatin1Char('/') + name); ++n)
        name = base + QStringLiteral("_%1").arg(n);
    return name;
}

bool writeText(const QString& path, const QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = text.toUtf8();
    // QFile buffers what it is given, so a full disk may only show up at the flush; both results
    // count.
    return f.write(bytes) == bytes.size() && f.flush();
}

} // namespace

// Distinct names can come out equal: "A/1" and "A 1" both give "A_1". Callers that need unique
// names must see to that themselves.
QString safeName(const QString& name)
{
    QString out;
    for (const QChar c : name)
        out += (c.isLetterOrNumber() || c == QLatin1Char('-')) ? c : QLatin1Char('_');
    return out.isEmpty() ? QStringLiteral("_") : out;
}

// The day is filled only after all three checks have passed; on false it is untouched and error
// holds the reason.
bool readDay(const QString& dbPath, CountGroupList& day, QString* error)
{
    if (!QFileInfo(dbPath).isFile()) {
        *error = QStringLiteral("no such file");
        return false;
    }
    bool opened = false;
    const QJsonObject json = ResStatisticsDatabase::readDayFile(dbPath, &opened, QString(), QString(), false);
    if (!opened) {
        *error = QStringLiteral("the day file does not open");
        return false;
    }
    if (!ResStatisticsDatabase::holdsDay(json)) {
        *error = QStringLiteral("its counts are no statistics day");
        return false;
    }
    ResStatisticsParam::StuCountFromJson(day, json);
    ResStatisticsParam::normalizeHours(day);
    // A day without a usable date takes the file name up to its last dot, so 2024-05-01.db gives
    // 2024-05-01.
    if (!QDate::fromString(day.date, QStringLiteral("yyyy-MM-dd")).isValid())
        day.date = QFileInfo(dbPath).completeBaseName();
    return true;
}

QString exportDay(const QString& dbPath, const QString& outRoot, QString* error)
{
    CountGroupList day;
    if (!readDay(dbPath, day, error))
        return QString();
    return writeDay(day, outRoot, error);
}

QList<Exported> exportDays(const QStringList& dbPaths, const QString& outRoot)
{
    // The days by date, in the order first met: the parts of a date (the clock went back, and a
    // day of that date is archived and another one live) are added up into one.
    // A day file that is there but cannot be read still gives its date a folder, which says so
    // instead of showing its counts as zeros.
    QList<Exported> results;
    // Three parallel lists: one index stands for the same date in each, so they must grow
    // together.
    QStringList dates;
    QList<CountGroupList> days;
    QList<QStringList> notes;
    for (const QString& path : dbPaths) {
        Exported r;
        r.path = path;
        CountGroupList day;
        const bool read = readDay(path, day, &r.error);
        if (!read && QFileInfo(path).isFile()) {
            r.unreadable = true;
            day = CountGroupList();
            day.date = StatsFiles::dateOfFile(path);
            if (day.date.isEmpty())  // the live file: the day it would hold is today's
                day.date = Clock::now().date().toString(QStringLiteral("yyyy-MM-dd"));
        }
        // A path that is no file gets neither date nor folder; its result keeps only the error
        // from readDay.
        if (read || r.unreadable) {
            r.date = day.date;
            int at = dates.indexOf(day.date);
            if (at < 0) {
                at = dates.size();
                dates << day.date;
                days << CountGroupList();
                notes << QStringList();
            }
            ResStatisticsParam::mergeCounts(days[at], day);
            if (r.unreadable)
                notes[at] << QStringLiteral("The statistics of %1 in %2 could not be read (%3): this folder holds no counts of them")
                                 .arg(day.date, path, r.error);
        }
        results << r;
    }
    for (int i = 0; i < dates.size(); ++i) {
        QString error;
        const QString folder = writeDay(days.at(i), outRoot, &error, notes.at(i));
        for (Exported& r : results) {
            // Files of one date share the folder and the write error, but an unreadable one keeps
            // its own reason for failing.
            if (r.date == dates.at(i)) {
                r.folder = folder;
                if (!r.unreadable)
                    r.error = error;
            }
        }
    }
    return results;
}

// Returns the new folder's path, or an empty string with error set. After a failure, what was
// already written stays on disk.
QString writeDay(const CountGroupList& whole, const QString& outRoot, QString* error, const QStringList& notes)
{
    ResStatisticsParam m;
    loadShiftHours(m);
    CountGroupList day = whole;
    m.calcCount(day);
    // The chart calls below take no day as argument, so the calculated day has to be in m before
    // them, and the group name too.
    m.shown = day;
    const QString date = day.date;
    const QDate firstDay = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));

    if (!QDir().mkpath(outRoot)) {
        *error = QStringLiteral("cannot create ") + outRoot;
        return QString();
    }
    const QString folder = outRoot + QLatin1Char('/') + freeFolder(outRoot, safeName(date));
    if (!QDir().mkdir(folder)) {
        *error = QStringLiteral("cannot create ") + folder;
        return QString();
    }

    QString counts = QStringLiteral("date,hour,group,camera,detection,OK,NG\n");
    QString summary = QStringLiteral("group,camera,detection,shift,inspections,OK,NG,pass rate\n");
    const char* shifts[3] = {"morning", "night", "day"};
    for (const CountGroup& g : day.groups) {
        eachCounter(g, [&](int c, int d, const CountDetect& k) {
            for (int i = 0; i < k.OK.size() && i < k.NG.size(); ++i) {
                // Slots count from the start of the morning shift and may run past midnight: with
                // a start of 8, slot 20 is hour 28, written as hour 4 of the next date.
                const int hour = (g.morningStart + i) % 24;
                const QDate slotDate = firstDay.isValid() ? firstDay.addDays((g.morningStart + i) / 24) : QDate();
                counts += QStringLiteral("%1,%2,%3,%4,%5,%6,%7\n")
                              .arg(slotDate.isValid() ? slotDate.toString(QStringLiteral("yyyy-MM-dd")) : date)
                              .arg(hour)
                              .arg(cell(g.groupName), indexName(c), indexName(d))
                              .arg(k.OK.at(i))
                              .arg(k.NG.at(i));
            }
            // Same order as the names in shifts.
            const sCount* sums[3] = {&k.morning, &k.night, &k.all};
            for (int s = 0; s < 3; ++s)
                summary += QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8\n")
                               .arg(cell(g.groupName), indexName(c), indexName(d), QLatin1String(shifts[s]))
                               .arg(sums[s]->ok + sums[s]->ng)
                               .arg(sums[s]->ok)
                               .arg(sums[s]->ng)
                               .arg(CameraStatisticsWidget::passRate(sums[s]->ok, sums[s]->ng));
        });
    }
    // What could not be read is said after the figures, in both tables.
    for (const QString& note : notes) {
        counts += cell(note) + QLatin1Char('\n');
        summary += cell(note) + QLatin1Char('\n');
    }
    if (!writeText(folder + QStringLiteral("/counts.csv"), counts)
        || !writeText(folder + QStringLiteral("/summary.csv"), summary)) {
        *error = QStringLiteral("cannot write the tables");
        return QString();
    }

    // The whole-cycle charts of both shifts, per group and camera choice.
    QStringList used;
    for (const CountGroup& g : day.groups) {
        m.shownGroupName = g.groupName;
        QList<int> cameras{kSummary};
        for (int c = 0; c < g.cameras.size(); ++c)
            cameras << c;
        QString groupFile = safeName(g.groupName);
        // Keeps groups whose safe names are equal from overwriting each other's charts: the second
        // "A_1" becomes "A_1_".
        while (used.contains(groupFile))
            groupFile += QLatin1Char('_');
        used << groupFile;
        for (int c : cameras) {
            // 900 pixels high: the title on top, the charts from 50 to 470 and from 470 to 890,
            // and 10 left over.
            QImage img(kChartW, 2 * kChartH + 60, QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter p(&img);
            p.setPen(Qt::black);
            QFont font(QStringLiteral("wqy-microhei"));
            font.setPixelSize(22);
            p.setFont(font);
            p.drawText(QRect(10, 0, kChartW - 20, 40), Qt::AlignVCenter | Qt::AlignLeft,
                       QStringLiteral("%1  %2  camera %3").arg(date, g.groupName, indexName(c)));
            for (int s = 0; s < 2; ++s) {
                // Without save and restore the second shift's offset would add to the first one's,
                // 50 + 470 = 520, and push its chart off the image.
                p.save();
                p.translate(0, 50 + s * kChartH);
                paintHistogram(p, kChartW, kChartH, m.getShiftTimeList(s), m.getRes(s, true, c, kSummary),
                               m.getRes(s, false, c, kSummary), QStringLiteral("OK"), QStringLiteral("NG"));
                p.restore();
            }
            // The painter must let go of the image before it is saved.
            p.end();
            const QString png = folder + QStringLiteral("/%1_camera_%2.png").arg(groupFile, indexName(c));
            if (!img.save(png, "PNG")) {
                *error = QStringLiteral("cannot write ") + png;
                return QString();
            }
        }
    }
    return folder;
}

}
