// The production count query by time range: hour series from the statistics day files, zeros
// for hours without data, the day files picked by date (the live one by its own date).
#include "core/globals.h"
#include "stats/countgroup.h"
#include "stats/countquery.h"
#include "stats/resstatisticsdatabase.h"
#include "stats/resstatisticsparam.h"
#include "stats/statsdayfile.h"
#include "stats/statsfiles.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSemaphore>
#include <thread>
#include <gtest/gtest.h>

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

QDateTime at(const QString& text)
{
    return QDateTime::fromString(text, kFormat);
}

// The NG count every slot of counter (camera, detect) holds: it names the counter (summaries
// are -1). Its OK count is the slot index, so a value names its slot too.
int ngOf(int camera, int detect)
{
    return (camera + 2) * 10 + (detect + 2);
}

// A statistics day as the statistics code stores it: one group, `cameras` cameras of `detects`
// detections, starting at morningStart.
QJsonObject day(const QString& date, int cameras, int detects, int morningStart = 8,
                const QString& group = QStringLiteral("default"))
{
    const int savedCameras = numCamera, savedDetects = gDNum;
    numCamera = cameras;
    gDNum = detects;
    CountGroup g;
    ResStatisticsParam::initStuCountGroup(g, group);
    g.morningStart = morningStart;
    auto fill = [](CountDetect& d, int c, int det) {
        for (int i = 0; i < 24; ++i) {
            d.OK[i] = i;
            d.NG[i] = ngOf(c, det);
        }
    };
    for (int c = 0; c < g.cameras.size(); ++c) {
        for (int d = 0; d < g.cameras[c].detects.size(); ++d)
            fill(g.cameras[c].detects[d], c, d);
        fill(g.cameras[c].summary, c, -1);
    }
    for (int d = 0; d < g.summary.detects.size(); ++d)
        fill(g.summary.detects[d], -1, d);
    fill(g.summary.summary, -1, -1);
    numCamera = savedCameras;
    gDNum = savedDetects;
    CountGroupList l;
    l.date = date;
    l.groups.append(g);
    return ResStatisticsParam::StuCountToJson(l);
}

void writeArchive(const QJsonObject& json)
{
    QDir().mkpath(QStringLiteral("ResStatistics"));
    ASSERT_TRUE(StatsDayFile::writeDayFile(
        QStringLiteral("ResStatistics/%1.db").arg(json.value(QStringLiteral("date")).toString()), json));
}

// The shipped empty day file, which the archive step installs as the new live file.
void installDayTemplate()
{
    QFile::remove(QStringLiteral("ResStatisticsNULL.db"));
    ASSERT_TRUE(QFile::copy(mmtest::binaryDir() + QStringLiteral("/shipped/ResStatisticsNULL.db"),
                            QStringLiteral("ResStatisticsNULL.db")));
}

void writeLive(const QJsonObject& json)
{
    ASSERT_TRUE(StatsDayFile::writeDayFile(QStringLiteral("ResStatistics.db"), json));
}

QList<int> ints(const QJsonValue& v)
{
    QList<int> out;
    for (const QJsonValue& e : v.toArray())
        out << e.toInt(-9999);
    return out;
}

// A series of `ng` counts over the hoursOf given, with each slot's OK count added for "all".
QList<int> series(const QList<int>& hoursOf, int ng, bool all)
{
    QList<int> out;
    for (int s : hoursOf)
        out << (s < 0 ? 0 : (all ? s + ng : ng));
    return out;
}

QList<int> range(int from, int to)
{
    QList<int> out;
    for (int i = from; i <= to; ++i)
        out << i;
    return out;
}

class CountQueryTest : public ::testing::Test {
protected:
    CountQuery::Params params(const QString& start, const QString& end)
    {
        CountQuery::Params p;
        p.start = at(start);
        p.end = at(end);
        p.group = QStringLiteral("default");
        p.cameraCount = 2;
        p.detectCount = 2;
        p.today = QDate(2024, 6, 1);
        return p;
    }
    QJsonObject run(const CountQuery::Params& p)
    {
        QJsonObject out;
        out.insert(QStringLiteral("device_sn"), QStringLiteral("kept"));
        CountQuery::run(p, out);
        EXPECT_EQ(out.value(QStringLiteral("device_sn")).toString(), QStringLiteral("kept"));
        return out;
    }
    // Every series of the answer, as (name, values).
    static QList<QPair<QString, QList<int>>> allSeries(const QJsonObject& o)
    {
        QList<QPair<QString, QList<int>>> out;
        out << qMakePair(QStringLiteral("detect_all"), ints(o.value(QStringLiteral("detect_all"))));
        out << qMakePair(QStringLiteral("detect_ng"), ints(o.value(QStringLiteral("detect_ng"))));
        for (const char* k : {"detect_all_detail", "detect_ng_detail"}) {
            const QJsonArray a = o.value(QLatin1String(k)).toArray();
            for (int c = 0; c < a.size(); ++c)
                out << qMakePair(QStringLiteral("%1[%2]").arg(QLatin1String(k)).arg(c), ints(a.at(c)));
        }
        const QJsonArray every = o.value(QStringLiteral("every_detect")).toArray();
        for (int d = 0; d < every.size(); ++d) {
            const QJsonObject e = every.at(d).toObject();
            for (const char* k : {"detect_index_all", "detect_index_ng"})
                out << qMakePair(QStringLiteral("every[%1].%2").arg(d).arg(QLatin1String(k)), ints(e.value(QLatin1String(k))));
            for (const char* k : {"detect_index_all_detail", "detect_index_ng_detail"}) {
                const QJsonArray a = e.value(QLatin1String(k)).toArray();
                for (int c = 0; c < a.size(); ++c)
                    out << qMakePair(QStringLiteral("every[%1].%2[%3]").arg(d).arg(QLatin1String(k)).arg(c), ints(a.at(c)));
            }
        }
        return out;
    }
    static void expectLengths(const QJsonObject& o, int n)
    {
        for (const auto& s : allSeries(o))
            EXPECT_EQ(s.second.size(), n) << s.first.toStdString();
    }
};

// Every counter lands in its own series: machine cycles, whole cycles per camera, results per
// detection over all cameras and per camera; totals are OK plus NG.
TEST_F(CountQueryTest, EveryCounterFeedsItsSeriesOverTheSlotsOfTheRange)
{
    writeArchive(day(QStringLiteral("2024-05-01"), 2, 2));
    const QJsonObject o = run(params(QStringLiteral("2024-05-01 10:30:00"), QStringLiteral("2024-05-01 12:10:00")));
    const QList<int> hoursOf{2, 3, 4};  // hours 10, 11 and 12 of a day starting at 08:00
    EXPECT_EQ(ints(o.value(QStringLiteral("detect_all"))), series(hoursOf, ngOf(-1, -1), true));
    EXPECT_EQ(ints(o.value(QStringLiteral("detect_ng"))), series(hoursOf, ngOf(-1, -1), false));
    const QJsonArray allDetail = o.value(QStringLiteral("detect_all_detail")).toArray();
    const QJsonArray ngDetail = o.value(QStringLiteral("detect_ng_detail")).toArray();
    ASSERT_EQ(allDetail.size(), 2);
    ASSERT_EQ(ngDetail.size(), 2);
    const QJsonArray every = o.value(QStringLiteral("every_detect")).toArray();
    ASSERT_EQ(every.size(), 2);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(ints(allDetail.at(c)), series(hoursOf, ngOf(c, -1), true)) << c;
        EXPECT_EQ(ints(ngDetail.at(c)), series(hoursOf, ngOf(c, -1), false)) << c;
    }
    for (int d = 0; d < 2; ++d) {
        const QJsonObject e = every.at(d).toObject();
        EXPECT_FALSE(e.contains(QStringLiteral("detect_index"))) << "only zero-filled objects carry it";
        EXPECT_EQ(ints(e.value(QStringLiteral("detect_index_all"))), series(hoursOf, ngOf(-1, d), true)) << d;
        EXPECT_EQ(ints(e.value(QStringLiteral("detect_index_ng"))), series(hoursOf, ngOf(-1, d), false)) << d;
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(ints(e.value(QStringLiteral("detect_index_all_detail")).toArray().at(c)), series(hoursOf, ngOf(c, d), true));
            EXPECT_EQ(ints(e.value(QStringLiteral("detect_index_ng_detail")).toArray().at(c)), series(hoursOf, ngOf(c, d), false));
        }
    }
}

// The hours before the morning hour belong to the statistics day of the previous date.
TEST_F(CountQueryTest, EarlyHoursComeFromThePreviousStatisticsDay)
{
    writeArchive(day(QStringLiteral("2024-04-30"), 2, 2));
    writeArchive(day(QStringLiteral("2024-05-01"), 2, 2));
    const QJsonObject o = run(params(QStringLiteral("2024-05-01 03:00:00"), QStringLiteral("2024-05-01 10:00:00")));
    EXPECT_EQ(ints(o.value(QStringLiteral("detect_all"))),
              series(range(19, 23) + range(0, 2), ngOf(-1, -1), true));
    expectLengths(o, 8);
}

// A day without any file: zeros over its hours, the camera arrays and detection objects of the
// system's counts, each detection object numbered.
TEST_F(CountQueryTest, MissingDayIsZerosShapedByTheSystemCounts)
{
    CountQuery::Params p = params(QStringLiteral("2024-05-01 10:00:00"), QStringLiteral("2024-05-01 13:59:59"));
    p.cameraCount = 3;
    p.detectCount = 2;
    const QJsonObject o = run(p);
    EXPECT_EQ(ints(o.value(QStringLiteral("detect_all"))), QList<int>({0, 0, 0, 0}));
    EXPECT_EQ(o.value(QStringLiteral("detect_all_detail")).toArray().size(), 3);
    EXPECT_EQ(o.value(QStringLiteral("detect_ng_detail")).toArray().size(), 3);
    const QJsonArray every = o.value(QStringLiteral("every_detect")).toArray();
    ASSERT_EQ(every.size(), 2);
    EXPECT_EQ(every.at(0).toObject().value(QStringLiteral("detect_index")).toInt(), 1);
    EXPECT_EQ(every.at(1).toObject().value(QStringLiteral("detect_index")).toInt(), 2);
    EXPECT_EQ(every.at(1).toObject().value(QStringLiteral("detect_index_all_detail")).toArray().size(), 3);
    expectLengths(o, 4);
}

// A camera the first day does not have starts with zeros, so that all arrays keep one length.
TEST_F(CountQueryTest, CameraAddedOnALaterDayIsPaddedWithZeros)
{
    writeArchive(day(QStringLiteral("2024-05-01"), 1, 1));
    writeArchive(day(QStringLiteral("2024-05-02"), 2, 2));
    const QJsonObject o = run(params(QStringLiteral("2024-05-02 06:00:00"), QStringLiteral("2024-05-02 09:00:00")));
    // 06:00 and 07:00 from the day of 05-01 (hoursOf 22, 23), 08:00 and 09:00 from 05-02 (0, 1).
    const QJsonArray allDetail = o.value(QStringLiteral("detect_all_detail")).toArray();
    ASSERT_EQ(allDetail.size(), 2);
    EXPECT_EQ(ints(allDetail.at(0)), series({22, 23, 0, 1}, ngOf(0, -1), true));
    EXPECT_EQ(ints(allDetail.at(1)), series({-1, -1, 0, 1}, ngOf(1, -1), true));
    const QJsonArray every = o.value(QStringLiteral("every_detect")).toArray();
    ASSERT_EQ(every.size(), 2);
    EXPECT_EQ(ints(every.at(1).toObject().value(QStringLiteral("detect_index_all"))), series({-1, -1, 0, 1}, ngOf(-1, 1), true));
    expectLengths(o, 4);
}

// With a morning hour of 6, a missing day is counted from 06:00 like the days with data: no hour
// of the range is missing or counted twice.
TEST_F(CountQueryTest, ZeroFillCountsFromTheShiftHour)
{
    writeArchive(day(QStringLiteral("2024-05-01"), 2, 2, 6));
    CountQuery::Params p = params(QStringLiteral("2024-05-02 00:00:00"), QStringLiteral("2024-05-02 12:00:00"));
    p.shiftMorningHour = 6;
    const QJsonObject o = run(p);
    // 00:00 to 05:00 from the day of 05-01 (hoursOf 18 to 23), 06:00 to 12:00 zeros: 13 hours.
    EXPECT_EQ(ints(o.value(QStringLiteral("detect_all"))), series(range(18, 23) + QList<int>({-1, -1, -1, -1, -1, -1, -1}), ngOf(-1, -1), true));
    expectLengths(o, 13);
}

// Before the morning hour the live file still holds yesterday's statistics day: it counts under
// its own date, and today's date (whose day has not begun) adds nothing.
TEST_F(CountQueryTest, LiveFileBeforeTheMorningHourCountsUnderItsOwnDate)
{
    writeLive(day(QStringLiteral("2024-05-01"), 2, 2));
    CountQuery::Params p = params(QStringLiteral("2024-05-02 00:00:00"), QStringLiteral("2024-05-02 02:30:00"));
    p.today = QDate(2024, 5, 2);
    const QJsonObject o = run(p);
    EXPECT_EQ(ints(o.value(QStringLiteral("detect_all"))), series({16, 17, 18}, ngOf(-1, -1), true));
    expectLengths(o, 3);

    // After the morning hour the live file is today's.
    writeLive(day(QStringLiteral("2024-05-02"), 2, 2));
    writeArchive(day(QStringLiteral("2024-05-01"), 2, 2));
    p.end = at(QStringLiteral("2024-05-02 09:00:00"));
    const QJsonObject after = run(p);
    EXPECT_EQ(ints(after.value(QStringLiteral("detect_all"))), series(range(16, 23) + range(0, 1), ngOf(-1, -1), true));
}

// A day of one camera and detection whose machine cycles (OK) are the given slots, started at
// the hour `start`.
QJsonObject cyclesDay(const QString& date, int start, const QList<int>& hourSlots)
{
    CountGroupList l;
    l.date = date;
    CountGroup g;
    g.groupName = QStringLiteral("default");
    g.morningStart = start;
    CountCamera cam;
    cam.detects << CountDetect();
    g.cameras << cam;
    g.summary.detects << CountDetect();
    g.summary.summary.OK = hourSlots;
    for (int i = 0; i < hourSlots.size(); ++i)
        g.summary.summary.NG << 0;
    l.groups << g;
    return ResStatisticsParam::StuCountToJson(l);
}

QList<int> slotsWith(int n, const QMap<int, int>& values)
{
    QList<int> out;
    for (int i = 0; i < n; ++i)
        out << values.value(i);
    return out;
}

// Every hour of the range once, in order, from the day that holds it, whatever hour the days
// started at and whatever the shift hour says now.
TEST_F(CountQueryTest, EveryHourOnceFromTheDayThatHoldsItWhateverItsStartHour)
{
    struct Case {
        const char* name;
        QList<QJsonObject> archived;
        QJsonObject live;
        QDate today;
        int shiftHour;
        const char* start;
        const char* end;
        QList<int> expected;  // detect_all
    };
    const QList<Case> cases = {
        {"a day started at 06:00, the shift hour 8 now: 62 cycles at 10:00",
         {cyclesDay("2024-05-01", 6, slotsWith(24, {{4, 62}}))}, {}, QDate(2024, 6, 1), 8,
         "2024-05-01 09:00:00", "2024-05-01 12:59:59", {0, 62, 0, 0}},
        {"the same with the shift hour 6", {cyclesDay("2024-05-01", 6, slotsWith(24, {{4, 62}}))}, {}, QDate(2024, 6, 1),
         6, "2024-05-01 09:00:00", "2024-05-01 12:59:59", {0, 62, 0, 0}},
        {"a day started at 08:00, the shift hour 6 now", {cyclesDay("2024-05-01", 8, slotsWith(24, {{2, 5}}))}, {},
         QDate(2024, 6, 1), 6, "2024-05-01 09:00:00", "2024-05-01 12:59:59", {0, 5, 0, 0}},
        {"32 hours across a missing day",
         {cyclesDay("2024-05-01", 6, slotsWith(24, {{18, 1}, {23, 2}})),
          cyclesDay("2024-05-03", 6, slotsWith(24, {{0, 3}, {1, 4}, {2, 9}}))},
         {}, QDate(2024, 6, 1), 8, "2024-05-02 00:00:00", "2024-05-03 07:59:59",
         slotsWith(32, {{0, 1}, {5, 2}, {30, 3}, {31, 4}})},
        {"the morning hour moved from 8 to 10: a day of 26 hours, then one from 10:00",
         {cyclesDay("2024-05-01", 8, slotsWith(26, {{22, 1}, {23, 2}, {24, 3}, {25, 4}})),
          cyclesDay("2024-05-02", 10, slotsWith(24, {{0, 5}, {2, 6}}))},
         {}, QDate(2024, 6, 1), 10, "2024-05-02 06:00:00", "2024-05-02 12:10:00", {1, 2, 3, 4, 5, 0, 6}},
        {"the morning hour moved from 8 to 6: a day of 22 hours, then one from 06:00",
         {cyclesDay("2024-05-01", 8, slotsWith(24, {{20, 1}, {21, 2}})),
          cyclesDay("2024-05-02", 6, slotsWith(24, {{0, 3}, {1, 4}}))},
         {}, QDate(2024, 6, 1), 6, "2024-05-02 04:00:00", "2024-05-02 07:59:59", {1, 2, 3, 4}},
        {"before the morning hour the live file holds yesterday's day of 06:00",
         {}, cyclesDay("2024-05-01", 6, slotsWith(24, {{19, 7}, {23, 8}})), QDate(2024, 5, 2), 8,
         "2024-05-02 00:00:00", "2024-05-02 08:30:00", slotsWith(9, {{1, 7}, {5, 8}})},
        {"the live day and an archived part of the same date add up",
         {cyclesDay("2024-05-02", 8, slotsWith(24, {{1, 10}}))}, cyclesDay("2024-05-02", 8, slotsWith(24, {{1, 5}, {2, 1}})),
         QDate(2024, 5, 2), 8, "2024-05-02 09:00:00", "2024-05-02 10:00:00", {15, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir("ResStatistics").removeRecursively();
        QFile::remove("ResStatistics.db");
        for (const QJsonObject& d : c.archived)
            writeArchive(d);
        if (!c.live.isEmpty())
            writeLive(c.live);
        CountQuery::Params p = params(c.start, c.end);
        p.today = c.today;
        p.shiftMorningHour = c.shiftHour;
        p.cameraCount = 1;
        p.detectCount = 1;
        const QJsonObject o = run(p);
        EXPECT_EQ(ints(o.value(QStringLiteral("detect_all"))), c.expected);
        expectLengths(o, c.expected.size());
    }
}

// Another group's counts are not the asked group's: that day reads as zeros.
TEST_F(CountQueryTest, OnlyTheAskedGroupCounts)
{
    writeArchive(day(QStringLiteral("2024-05-01"), 2, 2, 8, QStringLiteral("mouldB")));
    const QJsonObject o = run(params(QStringLiteral("2024-05-01 10:00:00"), QStringLiteral("2024-05-01 11:00:00")));
    EXPECT_EQ(ints(o.value(QStringLiteral("detect_all"))), QList<int>({0, 0}));
    CountQuery::Params p = params(QStringLiteral("2024-05-01 10:00:00"), QStringLiteral("2024-05-01 11:00:00"));
    p.group = QStringLiteral("mouldB");
    EXPECT_EQ(ints(run(p).value(QStringLiteral("detect_all"))), series({2, 3}, ngOf(-1, -1), true));
}

// Ranges up to 366 days are read, a longer one is refused; either is answered at once.
TEST_F(CountQueryTest, RangeIsBoundedTo366Days)
{
    EXPECT_TRUE(CountQuery::acceptable(at(QStringLiteral("2024-01-01 00:00:00")), at(QStringLiteral("2025-01-01 23:00:00"))));
    EXPECT_FALSE(CountQuery::acceptable(at(QStringLiteral("2024-01-01 00:00:00")), at(QStringLiteral("2025-01-02 00:00:00"))));
    EXPECT_FALSE(CountQuery::acceptable(QDateTime(), at(QStringLiteral("2025-01-02 00:00:00"))));

    QElapsedTimer t;
    t.start();
    const QJsonObject full = run(params(QStringLiteral("2024-01-01 08:00:00"), QStringLiteral("2025-01-01 07:59:59")));
    EXPECT_EQ(ints(full.value(QStringLiteral("detect_all"))).size(), 366 * 24);
    const QJsonObject refused = run(params(QStringLiteral("0001-01-01 00:00:00"), QStringLiteral("9999-12-31 23:59:59")));
    EXPECT_TRUE(ints(refused.value(QStringLiteral("detect_all"))).isEmpty());
    EXPECT_LT(t.elapsed(), 3000);
}

// The statistics' own entry reads the system's state: the active group, the shift hour.
TEST_F(CountQueryTest, LoadCountTakesTheShiftHourOfTheStatistics)
{
    const CountQuery::Params p = ResStatisticsDatabase::countParams(QStringLiteral("2024-05-01 10:00:00"),
                                                                    QStringLiteral("2024-05-01 11:00:00"),
                                                                    QStringLiteral("g1"));
    EXPECT_EQ(p.group, QStringLiteral("g1"));
    EXPECT_EQ(p.start, at(QStringLiteral("2024-05-01 10:00:00")));
    EXPECT_EQ(p.shiftMorningHour, ResStatisticsParam::instance ? ResStatisticsParam::instance->morningsStart : 8);
    QJsonObject out;
    ResStatisticsDatabase::loadCount(QStringLiteral("2024-05-01 10:00:00"), QStringLiteral("2024-05-01 11:00:00"), out,
                                     QStringLiteral("g1"));
    EXPECT_EQ(ints(out.value(QStringLiteral("detect_all"))), QList<int>({0, 0}));
}


// ---- the query beside the archive step ----

// The archive step and the query in two threads, each stopped at a named step until released.
class ArchiveRace : public CountQueryTest {
protected:
    void SetUp() override
    {
        StatsFiles::setStepHook([this](const char* step) {
            if (QByteArray(step) == held) {
                reached.release();
                release.acquire();
            }
        });
    }
    void TearDown() override
    {
        StatsFiles::setStepHook({});
        release.release(10);
        if (archiver.joinable())
            archiver.join();
        if (query.joinable())
            query.join();
    }
    // The day of the live file moved to its archive, in a thread of its own.
    void archive(const QString& date, const QJsonObject& json)
    {
        archiver = std::thread([this, date, json] {
            ResStatisticsParam owner;
            ResStatisticsDatabase db(&owner);
            db.saveRecord(date, json, true);
            archived.release();
        });
    }
    void ask(const CountQuery::Params& p)
    {
        query = std::thread([this, p] {
            CountQuery::run(p, answer);
            answered.release();
        });
    }
    QByteArray held;
    QSemaphore reached, release, archived, answered;
    std::thread archiver, query;
    QJsonObject answer;
};

// The query has read the live file when the archive step comes: the step waits until the query is
// done, so the day is not met again in its archive (it was, counted twice).
TEST_F(ArchiveRace, AQueryThatReadTheLiveFileCountsTheDayOnceWhileTheDayIsArchived)
{
    installDayTemplate();
    const QJsonObject closed = day(QStringLiteral("2024-05-31"), 1, 1);
    writeLive(closed);
    CountQuery::Params p = params(QStringLiteral("2024-05-31 08:00:00"), QStringLiteral("2024-06-01 07:00:00"));
    const QJsonObject once = run(p);  // the day read from the live file alone
    held = "query read the live file";
    ask(p);
    ASSERT_TRUE(reached.tryAcquire(1, 10000));
    archive(QStringLiteral("2024-05-31"), closed);
    const bool archivedMeanwhile = archived.tryAcquire(1, 500);
    EXPECT_FALSE(archivedMeanwhile) << "the day moved while the query was reading";
    release.release();
    ASSERT_TRUE(answered.tryAcquire(1, 10000));
    ASSERT_TRUE(archivedMeanwhile || archived.tryAcquire(1, 10000));
    EXPECT_EQ(allSeries(answer), allSeries(once));
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("ResStatistics/2024-05-31.db")));
    StatsFiles::setStepHook({});
    EXPECT_EQ(allSeries(run(p)), allSeries(once)) << "the day is read from its archive as it was from the live file";
}

// The clock went back: an archive of the live day's date exists, and the archive step adds the
// live file to it. A query meanwhile waits for the sum; it found only the archived part.
TEST_F(ArchiveRace, AQueryWhileADayIsAddedToItsArchiveSeesTheWholeDay)
{
    installDayTemplate();
    const QJsonObject earlier = cyclesDay(QStringLiteral("2024-05-31"), 8, slotsWith(24, {{1, 4}}));
    const QJsonObject later = cyclesDay(QStringLiteral("2024-05-31"), 8, slotsWith(24, {{1, 3}, {5, 2}}));
    writeArchive(earlier);
    writeLive(later);
    CountQuery::Params p = params(QStringLiteral("2024-05-31 08:00:00"), QStringLiteral("2024-05-31 13:00:00"));
    p.cameraCount = 1;
    p.detectCount = 1;
    const QList<int> whole{0, 7, 0, 0, 0, 2};
    ASSERT_EQ(ints(run(p).value(QStringLiteral("detect_all"))), whole);
    held = "archive renamed";
    archive(QStringLiteral("2024-05-31"), later);
    ASSERT_TRUE(reached.tryAcquire(1, 10000));
    ask(p);
    const bool answeredMeanwhile = answered.tryAcquire(1, 500);
    EXPECT_FALSE(answeredMeanwhile) << "the query read while the day was half in its archive";
    release.release();
    ASSERT_TRUE(archived.tryAcquire(1, 10000));
    ASSERT_TRUE(answeredMeanwhile || answered.tryAcquire(1, 10000));
    EXPECT_EQ(ints(answer.value(QStringLiteral("detect_all"))), whole);
}

} // namespace
