// What the statistics page reads: the shown day, its group and the shift accessors.
#include "statsfixture.h"

#include "core/globals.h"
#include "stats/resstatisticsdatabase.h"
#include "stats/statsdayfile.h"
#include "stats/statsfiles.h"
#include "platform/sys/clock.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>

using namespace statstest;

namespace {

// A counter whose OK slot i holds base + i and NG slot i holds 100 + base + i.
CountDetect counter(int base)
{
    CountDetect d;
    for (int i = 0; i < 24; ++i) {
        d.OK << base + i;
        d.NG << 100 + base + i;
    }
    return d;
}

// Group g: 2 cameras of 2 detections; camera c detection d starts at 10 * c + d, camera
// summaries at 50 + c, the all-cameras counters at 60 + d, the whole cycles at 70.
CountGroupList day()
{
    CountGroup g;
    g.groupName = "g";
    for (int c = 0; c < 2; ++c) {
        CountCamera cam;
        for (int d = 0; d < 2; ++d)
            cam.detects << counter(10 * c + d);
        cam.summary = counter(50 + c);
        g.cameras << cam;
    }
    for (int d = 0; d < 2; ++d)
        g.summary.detects << counter(60 + d);
    g.summary.summary = counter(70);
    CountGroupList l;
    l.date = "2024-03-03";
    l.groups << g;
    return l;
}

QList<int> range(int from, int count)
{
    QList<int> l;
    for (int i = 0; i < count; ++i)
        l << from + i;
    return l;
}

} // namespace

class Shown : public StatsTest {};

// The charts' hours come from the shift hours, their values from the slots of those clock hours
// in the day, whose slot 0 is the hour the day started at (its groups carry it).
TEST_F(Shown, AccessorTable)
{
    struct Case {
        const char* name;
        int mS, mE, nS, nE;
        int start;  // the hour the shown day started at
        int shift, camera, detect;
        bool ok;
        QList<int> res;     // getRes
        QList<int> labels;  // getShiftTimeList(shift)
        int count;          // getCount
    };
    QList<int> night = range(20, 4) + range(0, 8);
    int sumMorning = 0, sumNight = 0;
    for (int i = 0; i < 12; ++i)
        sumMorning += 70 + i, sumNight += 70 + 12 + i;
    const Case cases[] = {
        {"default hours, morning", 8, 20, 20, 8, 8, 0, 8, 8, true, range(70, 12), range(8, 12), sumMorning},
        {"default hours, night", 8, 20, 20, 8, 8, 1, 8, 8, true, range(82, 12), night, sumNight},
        {"default hours, night NG", 8, 20, 20, 8, 8, 1, 8, 8, false, range(182, 12), night, 12 * 182 + 66},
        {"whole day", 8, 20, 20, 8, 8, 2, 1, 1, true, range(11, 24), range(0, 24), 24 * 11 + 276},
        {"equal hours", 8, 8, 20, 8, 8, 0, 8, 8, true, {}, range(8, 16) + range(0, 8), 0},
        {"night hours before the day's start", 8, 20, 4, 8, 8, 1, 8, 8, true, range(90, 4), range(4, 4), 0},
        {"night hours over the day's start", 8, 20, 6, 10, 8, 1, 8, 8, true, range(92, 2) + range(70, 2), range(6, 4), 0},
        {"a day started at 06:00, morning shift 8 to 20", 8, 20, 20, 8, 6, 0, 8, 8, true, range(72, 12), range(8, 12),
         12 * 72 + 66},
        {"a day started at 06:00, night shift 20 to 8", 8, 20, 20, 8, 6, 1, 8, 8, true, range(84, 10) + range(70, 2),
         night, 24 * 70 + 276 - (12 * 72 + 66)},
        {"a day started at midnight, night 20 to 8", 0, 20, 20, 8, 0, 1, 8, 8, true, range(90, 4) + range(70, 8), night,
         0},
        {"shift 3", 8, 20, 20, 8, 8, 3, 8, 8, true, {}, {}, 0},
        {"all cameras, detection 1", 8, 20, 20, 8, 8, 0, 8, 1, true, range(61, 12), range(8, 12), 12 * 61 + 66},
        {"camera 1, whole cycles", 8, 20, 20, 8, 8, 0, 1, 8, true, range(51, 12), range(8, 12), 12 * 51 + 66},
        {"camera beyond the stored ones", 8, 20, 20, 8, 8, 0, 2, 8, true, {}, range(8, 12), 0},
        {"detection beyond the stored ones", 8, 20, 20, 8, 8, 0, 0, 2, true, {}, range(8, 12), 0},
    };
    ResStatisticsParam m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.morningsStart = c.mS, m.morningsEnd = c.mE, m.nightStart = c.nS, m.nightEnd = c.nE;
        m.shown = day();
        m.shown.groups[0].morningStart = c.start;
        m.calcCount(m.shown);
        m.shownGroupName = "g";
        EXPECT_EQ(m.getRes(c.shift, c.ok, c.camera, c.detect), c.res);
        EXPECT_EQ(m.getShiftTimeList(c.shift), c.labels);
        if (c.count || c.shift == 3 || c.camera == 2 || c.detect == 2 || c.mS == c.mE) {
            EXPECT_EQ(m.getCount(c.shift, c.ok, c.camera, c.detect), c.count);
        }
    }
}

// A day longer than 24 hours (the morning hour moved later): an hour it holds twice shows both
// in its bar, and the shift sums still add up to the day.
TEST_F(Shown, ADayOfTwentySixHoursShowsEveryCount)
{
    ResStatisticsParam m;
    m.shown = day();
    CountDetect& cycles = m.shown.groups[0].summary.summary;
    cycles.OK << 1000 << 2000;  // 08:00 and 09:00 of the next morning
    cycles.NG << 0 << 0;
    m.calcCount(m.shown);
    m.shownGroupName = "g";
    QList<int> morning = range(70, 12);
    morning[0] += 1000;
    morning[1] += 2000;
    EXPECT_EQ(m.getRes(0, true, 8, 8), morning);
    EXPECT_EQ(m.getCount(0, true, 8, 8) + m.getCount(1, true, 8, 8), m.getCount(2, true, 8, 8));
    EXPECT_EQ(m.getCount(2, true, 8, 8), 24 * 70 + 276 + 3000);
}

TEST_F(Shown, UnknownGroupReadsAsThePlaceholder)
{
    ResStatisticsParam m;
    m.shown = day();
    m.calcCount(m.shown);
    m.shownGroupName = "other";
    EXPECT_EQ(m.getGoupFromName("other").groupName, "null");
    EXPECT_EQ(m.getGoupFromName("other").summary.cameraID, -1);
    EXPECT_TRUE(m.getGoupFromName("other").cameras.isEmpty());
    EXPECT_EQ(m.getCount(2, true, 8, 8), 0);
    EXPECT_TRUE(m.getRes(2, true, 8, 8).isEmpty());
    EXPECT_EQ(m.getGroups(), QList<QString>{"g"});
    m.shownGroupName = "g";
    EXPECT_EQ(m.getCount(2, true, 8, 8), 24 * 70 + 276);
}

TEST_F(Shown, RowZeroShowsTheLiveDayWithoutTheDatabaseThread)
{
    ResStatisticsParam m;  // never started: no database thread
    m.live = day();
    QSignalSpy loaded(&m, &ResStatisticsParam::sigLoadFinish);
    QSignalSpy asked(&m, &ResStatisticsParam::sigUpdateRecord);
    m.slotUpdateRecord(0, "ignored");
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_TRUE(loaded.at(0).at(0).toBool());
    EXPECT_EQ(asked.size(), 0);
    m.shownGroupName = "g";
    EXPECT_EQ(m.shown.date, "2024-03-03");
    EXPECT_EQ(m.getCount(0, true, 8, 8), 12 * 70 + 66) << "sums computed for the shown copy";
}

TEST_F(Shown, ArchivedDayLoadsAndALateAnswerIsDropped)
{
    QDir().mkdir("ResStatistics");
    ASSERT_TRUE(StatsDayFile::writeDayFile("ResStatistics/2024-03-01.db", oneCount("2024-03-01", "moldA", 8, 8, 3, 7)));
    ASSERT_TRUE(StatsDayFile::writeDayFile("ResStatistics/2024-03-02.db", oneCount("2024-03-02", "moldB", 8, 8, 3, 9)));
    writeShiftFile("2024-03-03 08:00:00");
    ResStatisticsParam& m = start("2024-03-03 09:00:00", "moldC");
    QSignalSpy loaded(&m, &ResStatisticsParam::sigLoadFinish);

    m.slotUpdateRecord(2, "ResStatistics/2024-03-01.db");
    ASSERT_TRUE(mmtest::waitUntil([&] { return loaded.size() == 1; }));
    EXPECT_EQ(m.getGroups(), QList<QString>{"moldA"});

    // An archived day, then the current day at once: the archive's answer comes late.
    m.slotUpdateRecord(1, "ResStatistics/2024-03-02.db");
    m.slotUpdateRecord(0, QString());
    ASSERT_EQ(loaded.size(), 2);
    drain();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(loaded.size(), 2) << "the late answer is dropped";
    EXPECT_EQ(m.shown.date, "2024-03-03");

    // Two archived picks in a row: only the last one is shown.
    m.slotUpdateRecord(1, "ResStatistics/2024-03-02.db");
    m.slotUpdateRecord(2, "ResStatistics/2024-03-01.db");
    ASSERT_TRUE(mmtest::waitUntil([&] { return loaded.size() == 3; }));
    drain();
    QCoreApplication::processEvents();
    EXPECT_EQ(loaded.size(), 3);
    EXPECT_EQ(m.getGroups(), QList<QString>{"moldA"});

    // A day file that does not open: one empty "default" group of the current day.
    m.slotUpdateRecord(1, "ResStatistics/none/2024-02-01.db");
    ASSERT_TRUE(mmtest::waitUntil([&] { return loaded.size() == 4; }));
    EXPECT_FALSE(loaded.at(3).at(0).toBool());
    EXPECT_EQ(m.getGroups(), QList<QString>{"default"});
    EXPECT_EQ(m.shown.date, "2024-03-03");
}

TEST_F(Shown, SetCurGroupStampsTheRecordedGroup)
{
    writeShiftFile("2024-03-03 08:00:00");
    ResStatisticsParam& m = start("2024-03-03 09:00:00", "moldA");
    cycle();
    m.morningsStart = 6;
    m.nightStart = 18;
    m.setCurGroup();
    for (const CountGroup& g : m.live.groups) {
        if (g.groupName == "moldA") {
            EXPECT_EQ(g.morningStart, 8) << "the day started at 08:00; the new hour starts the next one";
            EXPECT_EQ(g.nightStart, 18);
        }
    }
}

// A roll-over while the database thread holds the day files (it is inside the archive step of
// the day before): the GUI thread closes the day and goes on without waiting for their lock,
// and the archived part of the new day's date (the clock went back) still comes to be shown.
TEST_F(Shown, TheRollOverNeverWaitsForTheDayFilesTheDatabaseThreadHolds)
{
    installShippedTemplate();
    start("2024-03-03 09:00:00");
    cycle();
    drain();
    QDir().mkpath("ResStatistics");
    makeDayFile("ResStatistics/2024-03-05.db", oneCount("2024-03-05", "default", 0, 0, 0, 2));
    std::atomic<bool> held{false}, holding{false}, timedOut{false};
    QSemaphore reached, release;
    StatsFiles::setStepHook([&](const char* step) {
        if (QByteArray(step) != "archive renamed" || held.exchange(true))
            return;
        holding = true;
        reached.release();
        timedOut = !release.tryAcquire(1, 10000);
        holding = false;
    });
    struct Unhook {
        QSemaphore& s;
        ~Unhook()
        {
            s.release();
            StatsFiles::setStepHook({});
        }
    } unhook{release};
    Clock::setFixed(at("2024-03-04 09:00:00"));
    model->checkDate();
    ASSERT_TRUE(reached.tryAcquire(1, 10000)) << "the database thread archives the day before";
    Clock::setFixed(at("2024-03-05 09:00:00"));
    model->checkDate();  // closes 2024-03-04 and asks for the part of 2024-03-05
    EXPECT_TRUE(holding) << "the GUI thread waited for the database thread's archive step";
    EXPECT_FALSE(timedOut);
    release.release();
    drain();
    drain();
    QCoreApplication::processEvents();
    // The current day shown: the archived part's two OK counts with it.
    model->slotUpdateRecord(0, QString());
    EXPECT_EQ(model->shown.date, "2024-03-05");
    ASSERT_EQ(model->shown.groups.size(), 1);
    ASSERT_FALSE(model->shown.groups.first().cameras.isEmpty());
    ASSERT_FALSE(model->shown.groups.first().cameras.first().detects.isEmpty());
    int ok = 0;
    for (int n : model->shown.groups.first().cameras.first().detects.first().OK)
        ok += n;
    EXPECT_EQ(ok, 2);
}
