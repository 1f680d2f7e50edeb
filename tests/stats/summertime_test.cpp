// Every cycle in the wall-clock hour it was made in, on the nights the clock changes
// (Europe/Berlin): the model's day, the page's shift figures, the day archived at the roll-over
// and the count query agree hour by hour with the cycles made.
#include "statsfixture.h"

#include "platform/sys/clock.h"
#include "stats/countquery.h"
#include "stats/wallhours.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <cstdlib>
#include <ctime>

using namespace statstest;

namespace {

class SummerTime : public StatsTest {
protected:
    void SetUp() override
    {
        StatsTest::SetUp();
        savedTz = qgetenv("TZ");
        hadTz = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    void TearDown() override
    {
        StatsTest::TearDown();
        if (hadTz)
            qputenv("TZ", savedTz);
        else
            qunsetenv("TZ");
        tzset();
        Clock::reset();
    }
    QByteArray savedTz;
    bool hadTz = false;
};

// Cycles by wall-clock hour (WallHours::index): a QDateTime of an hour the clock shows twice
// names either of the two, so the hours are counted as the calendar numbers them.
using Hours = QMap<qint64, int>;

// Machine cycles of a day JSON by the wall hour of each slot: the day's date at the group's
// morningStart, plus the slot's number.
Hours cyclesByWallHour(const QJsonObject& day)
{
    Hours out;
    const QJsonObject g = day.value("groups").toArray().first().toObject();
    const qint64 first = WallHours::index(QDate::fromString(day.value("date").toString(), "yyyy-MM-dd"),
                                          g.value("morningStart").toInt(8));
    const QList<int> ok = hours(day, "default", 8, 8, "OK");
    const QList<int> ng = hours(day, "default", 8, 8, "NG");
    for (int i = 0; i < qMax(ok.size(), ng.size()); ++i)
        if (ok.value(i) + ng.value(i))
            out[first + i] += ok.value(i) + ng.value(i);
    return out;
}

} // namespace

TEST_F(SummerTime, EveryCycleCountsInItsWallClockHourAcrossTheClockChanges)
{
    struct Case {
        const char* name;
        const char* dayStart;  // local
        int morning;
        int realHours;         // real hours from the day start to the next one
    };
    const Case cases[] = {
        {"autumn: the clock goes back from 03:00 to 02:00, a day of 25 hours", "2026-10-24 08:00:00", 8, 25},
        {"spring: the clock jumps from 02:00 to 03:00, a day of 23 hours", "2026-03-28 08:00:00", 8, 23},
        {"spring, the morning hour is the hour the clock skips", "2026-03-28 02:00:00", 2, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        QFile::remove("ResStatistics.db");
        QDir("ResStatistics").removeRecursively();
        const int evening = (c.morning + 12) % 24;
        writeShiftFile(c.dayStart, c.morning, evening, evening, c.morning);
        start(c.dayStart);
        QSignalSpy saves(model.get(), &ResStatisticsParam::sigSaveRecord);
        const qint64 t0 = at(c.dayStart).toSecsSinceEpoch();

        // 1, 2 or 3 cycles at half past every real hour, and the minute's check after them.
        Hours made;
        int morning = 0, night = 0;
        for (int h = 0; h < c.realHours; ++h) {
            const QDateTime t = QDateTime::fromSecsSinceEpoch(t0 + h * 3600 + 1800);
            Clock::setFixed(t);
            const int n = h % 3 + 1;
            for (int k = 0; k < n; ++k)
                cycle();
            made[WallHours::index(t)] += n;
            (((t.time().hour() - c.morning + 24) % 24) < 12 ? morning : night) += n;
            Clock::setFixed(t.addSecs(60));
            model->checkDate();
        }
        drain();
        for (const QList<QVariant>& s : saves)
            EXPECT_FALSE(s.at(2).toBool()) << "closed early, at a check on " << s.at(0).toString().toStdString();
        EXPECT_EQ(cyclesByWallHour(dayJson("ResStatistics.db")), made) << "live file";

        // The page: the shift figures of the current day.
        model->showLiveDay();
        model->shownGroupName = "default";
        EXPECT_EQ(model->getCount(0, true, 8, 8) + model->getCount(0, false, 8, 8), morning);
        EXPECT_EQ(model->getCount(1, true, 8, 8) + model->getCount(1, false, 8, 8), night);

        // The roll-over at the next morning hour archives the day as it was counted.
        const QDateTime end = QDateTime::fromSecsSinceEpoch(t0 + qint64(c.realHours) * 3600);
        Clock::setFixed(end.addSecs(30));
        model->checkDate();
        drain();
        const QString date = at(c.dayStart).date().toString("yyyy-MM-dd");
        ASSERT_TRUE(QFile::exists("ResStatistics/" + date + ".db"));
        EXPECT_EQ(cyclesByWallHour(dayJson("ResStatistics/" + date + ".db")), made) << "archive";
        EXPECT_EQ(model->getCurDBDate(), end.date().toString("yyyy-MM-dd"));

        // The count query over the day: one value per wall-clock hour.
        CountQuery::Params p;
        p.start = at(c.dayStart);
        p.end = end.addSecs(-1);
        p.group = "default";
        p.cameraCount = 2;
        p.detectCount = 2;
        p.shiftMorningHour = c.morning;
        p.today = end.date();
        QJsonObject out;
        CountQuery::run(p, out);
        QList<int> expected;
        const QDate d0 = p.start.date();
        const int h0 = p.start.time().hour();
        const int n = int(d0.daysTo(p.end.date())) * 24 + p.end.time().hour() - h0 + 1;
        for (int i = 0; i < n; ++i)  // a skipped hour is a value nobody counted in
            expected << made.value(WallHours::index(d0, h0) + i);
        QList<int> series;
        for (const QJsonValue& v : out.value("detect_all").toArray())
            series << v.toInt();
        EXPECT_EQ(series, expected) << "query";
    }
}
