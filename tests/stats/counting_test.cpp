// Counting records into hour slots, cameras, detections and whole cycles; shift sums; the
// day roll-over as the model sees it.
#include "statsfixture.h"

#include "core/globals.h"
#include "platform/sys/clock.h"
#include "stats/resstatisticsdatabase.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

using namespace statstest;

namespace {

// With this start, slot n covers the hour that begins n hours after 08:00: slot 2 is 10:00, slot
// 16 is midnight.
const QString kDayStart = QStringLiteral("2024-05-01 08:00:00");

int sumOf(const QList<int>& l)
{
    int s = 0;
    for (int v : l)
        s += v;
    return s;
}

// Every slot of every counter of the group, OK and NG, for comparisons of "nothing else changed".
QList<int> allSlots(const CountGroup& g)
{
    // The walk order is fixed: a camera's detections, its summary, then the group's own counters.
    // A counter that grows lengthens the list, so growth shows up as a difference too.
    QList<int> out;
    auto add = [&out](const CountDetect& d) { out += d.OK; out += d.NG; };
    for (const CountCamera& c : g.cameras) {
        for (const CountDetect& d : c.detects)
            add(d);
        add(c.summary);
    }
    for (const CountDetect& d : g.summary.detects)
        add(d);
    add(g.summary.summary);
    return out;
}

// Adds a common starting point to the statistics fixture: a day that begins at 08:00 with the
// clock standing at that very moment, so records made without moving the clock fall in slot 0.
class Counting : public StatsTest {
protected:
    ResStatisticsParam& startDay(const QString& groupName = QStringLiteral("default"), int detections = 2)
    {
        // The shift file has to be in place before the start, because the model takes its day
        // start from it there.
        writeShiftFile(kDayStart);
        return start(QStringLiteral("2024-05-01 08:00:00"), groupName, detections);
    }
    // Looks the group up on each call, so it still gives a current group after a roll-over has
    // replaced the list.
    CountGroup& group(int i = 0) { return model->live.groups[i]; }
};

} // namespace

// The slot is the number of whole hours since the day start, held at 47 at most: 3599 s gives 0,
// 3600 s gives 1, 86430 s gives 24, and three days, which would be 72, gives 47. Saving is off
// here, so a late record is counted in the old day instead of closing it.
TEST_F(Counting, SlotFollowsTheTimeSinceTheDayStart)
{
    struct Case { qint64 after; int slot; } cases[] = {
        {0, 0}, {3599, 0}, {3600, 1}, {11 * 3600 + 1800, 11}, {23 * 3600 + 3599, 23},
        {24 * 3600 + 30, 24},   // after the day's end, before the check rolls it over: its own hour
        {3 * 86400, 47},        // the saving stopped for days: the last slot a day may hold
    };
    for (const Case& c : cases) {
        // The sums below must be exactly 1, so the day is started again for each case.
        startDay();
        Clock::setFixed(at(kDayStart).addSecs(c.after));
        // Camera 0 is OK and camera 1 NG, so one record checks both lists; the summary of the
        // detection is NG because one camera is.
        model->addRecord(0, 7, {true, false}, false);
        const CountDetect& cam0 = group().cameras[0].detects[0];
        const CountDetect& cam1 = group().cameras[1].detects[0];
        // value() gives 0 where the list is too short, so a counter that was not grown to slot 24
        // or 47 fails the check instead of indexing past its 24 entries.
        EXPECT_EQ(cam0.OK.value(c.slot), 1) << c.after;
        // The slot check alone would miss a second count elsewhere; the sum over the list rules
        // that out.
        EXPECT_EQ(sumOf(cam0.OK), 1) << c.after;
        EXPECT_EQ(cam1.NG.value(c.slot), 1) << c.after;
        EXPECT_EQ(sumOf(group().summary.detects[0].NG), 1) << c.after;
        EXPECT_EQ(group().summary.detects[0].NG.value(c.slot), 1) << c.after;
    }
}

// The record's list may be longer or shorter than the group's cameras. Extra entries add cameras,
// missing ones leave their cameras uncounted, and the detection's summary is NG as soon as one
// entry present is NG. An empty list therefore counts as OK.
TEST_F(Counting, CameraEntriesBeyondOrShortOfTheGroupsCameras)
{
    // Set before the day starts, because a new group is given this many cameras.
    numCamera = 3;
    struct Case {
        const char* what;
        QList<bool> cameraOk;
        QList<int> cameraOkCounts;  // per camera: OK in slot 0 (-1: NG)
        bool summaryOk;
    } cases[] = {
        {"more entries than cameras: the camera added during the day counts", {true, true, true, false}, {1, 1, 1}, false},
        {"fewer entries: only the first cameras count", {true, false}, {1, -1, 0}, false},
        {"fewer entries, all OK: the summary follows them", {true}, {1, 0, 0}, true},
        {"no entries: cameras unchanged, summary OK", {}, {0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        startDay();
        model->addRecord(1, 8, c.cameraOk, false);
        for (int j = 0; j < 3; ++j) {
            const CountDetect& d = group().cameras[j].detects[1];
            // The expected value is a code, not a count: 1 means one OK, -1 one NG, and 0 that
            // neither list was touched.
            EXPECT_EQ(d.OK[0], c.cameraOkCounts[j] == 1 ? 1 : 0) << c.what << " camera " << j;
            EXPECT_EQ(d.NG[0], c.cameraOkCounts[j] == -1 ? 1 : 0) << c.what << " camera " << j;
        }
        // Four entries make four cameras, one to three leave the three there were. It is an ASSERT
        // because the next check indexes camera 3.
        ASSERT_EQ(group().cameras.size(), qMax(3, int(c.cameraOk.size()))) << c.what;
        if (c.cameraOk.size() > 3) {
            EXPECT_EQ(group().cameras[3].detects[1].NG[0], 1) << c.what;
        }
        EXPECT_EQ(group().summary.detects[1].OK[0], c.summaryOk ? 1 : 0) << c.what;
        EXPECT_EQ(group().summary.detects[1].NG[0], c.summaryOk ? 0 : 1) << c.what;
        // The last argument was false, so the cycle is still open and the whole-cycle counters
        // must stay at zero.
        EXPECT_EQ(sumOf(group().summary.summary.OK) + sumOf(group().summary.summary.NG), 0) << c.what;
    }
}

// A camera's NG is remembered from record to record until the one whose last argument is true.
// That record files the whole-cycle results in its own hour, while the detection counters keep the
// hour of their own record.
TEST_F(Counting, ThreeDetectionCycleWithOneCameraNgInTheSecond)
{
    numCamera = 3;
    gDNum = 3;
    startDay(QStringLiteral("default"), 3);
    // 3610 s after the start is slot 1; the closing record at 7210 s is slot 2.
    Clock::setFixed(at(kDayStart).addSecs(3600 + 10));
    model->addRecord(0, 9, {true, true, true}, false);
    model->addRecord(1, 9, {true, false, true}, false);
    Clock::setFixed(at(kDayStart).addSecs(2 * 3600 + 10));  // the third record in the next hour
    model->addRecord(2, 10, {true, true, true}, true);

    const CountGroup& g = group();
    // Camera 1 was NG in slot 1, but its whole-cycle NG is filed in slot 2, where the cycle
    // closed, and just once for the three records.
    EXPECT_EQ(g.cameras[1].summary.NG[2], 1);
    EXPECT_EQ(sumOf(g.cameras[1].summary.NG) + sumOf(g.cameras[1].summary.OK), 1);
    // The other cameras close OK although the cycle as a whole is NG: a camera's summary follows
    // its own results alone.
    EXPECT_EQ(g.cameras[0].summary.OK[2], 1);
    EXPECT_EQ(g.cameras[2].summary.OK[2], 1);
    EXPECT_EQ(g.summary.summary.NG[2], 1);
    EXPECT_EQ(sumOf(g.summary.summary.OK), 0);
    // The detection counters are split over the hours: detections 0 and 1 in slot 1, detection 2
    // in slot 2.
    EXPECT_EQ(g.cameras[1].detects[1].NG[1], 1);
    EXPECT_EQ(g.summary.detects[1].NG[1], 1);
    EXPECT_EQ(g.summary.detects[0].OK[1], 1);
    EXPECT_EQ(g.summary.detects[2].OK[2], 1);

    // The flags start afresh: the next cycle is OK everywhere.
    model->addRecord(0, 10, {true, true, true}, false);
    model->addRecord(1, 10, {true, true, true}, false);
    model->addRecord(2, 10, {true, true, true}, true);
    // Had the NG of camera 1 been kept beyond its cycle, this one would be NG as well and the NG
    // count below would be 2.
    EXPECT_EQ(group().cameras[1].summary.OK[2], 1);
    EXPECT_EQ(group().summary.summary.OK[2], 1);
    EXPECT_EQ(group().summary.summary.NG[2], 1);
}

// The shift hours give the morning shift its length, counted from slot 0; the remaining slots are
// night. The sums are taken from the hour lists each time, so changing the hours redistributes
// counts already made.
TEST_F(Counting, ShiftSumsFromTheShiftHours)
{
    startDay();
    CountDetect d;
    // Sizes the hour lists; the loop below writes by index and needs the entries to exist.
    ResStatisticsParam::initStuCountDetect(d);
    for (int i = 0; i < 24; ++i) {
        d.OK[i] = 1;
        // NG sits in the first twelve slots alone, so the NG sums show which slots went to the
        // morning, where the OK sums show just how many.
        d.NG[i] = i < 12 ? 2 : 0;
    }
    // From 6 to 10 is four slots, 0 to 3: OK 4 x 1 = 4 and NG 4 x 2 = 8, leaving 20 and 16 for the
    // night. From 20 to 8 wraps over midnight and is twelve hours again, the same split as the
    // default.
    struct Case { int mStart, mEnd; int morningOk, nightOk, morningNg, nightNg; } cases[] = {
        {8, 20, 12, 12, 24, 0},  // default: slots 0..11 are the morning shift
        {8, 8, 0, 24, 0, 24},    // equal hours: every slot is night
        {6, 10, 4, 20, 8, 16},
        {20, 8, 12, 12, 24, 0},
    };
    for (const Case& c : cases) {
        model->morningsStart = c.mStart;
        model->morningsEnd = c.mEnd;
        model->calcCount(d);
        EXPECT_EQ(d.morning.ok, c.morningOk) << c.mStart << "-" << c.mEnd;
        EXPECT_EQ(d.night.ok, c.nightOk) << c.mStart << "-" << c.mEnd;
        EXPECT_EQ(d.morning.ng, c.morningNg) << c.mStart << "-" << c.mEnd;
        EXPECT_EQ(d.night.ng, c.nightNg) << c.mStart << "-" << c.mEnd;
        // Whatever the split, the totals stay 24 x 1 OK and 12 x 2 NG.
        EXPECT_EQ(d.all.ok, 24);
        EXPECT_EQ(d.all.ng, 24);
    }
}

// Counting looks the group up by its exact name and creates it when there is none, with the day's
// hours and the current number of cameras. Counts of the earlier group stay where they are.
TEST_F(Counting, ANewGroupNameStartsItsOwnGroup)
{
    numCamera = 3;
    startDay(QStringLiteral("moldA"));
    cycle();
    // Setting the name creates nothing by itself; the next cycle does.
    model->curGroupName = QStringLiteral("moldB");
    // Camera 2 is NG in detection 0, which makes the whole cycle NG for moldB.
    cycle(2, 0);
    // Both references below need two groups to exist, so the test stops here if there are not.
    ASSERT_EQ(model->live.groups.size(), 2);
    const CountGroup& a = group(0);
    const CountGroup& b = group(1);
    EXPECT_EQ(a.groupName, "moldA");
    EXPECT_EQ(b.groupName, "moldB");
    EXPECT_EQ(b.morningStart, 8);
    EXPECT_EQ(b.nightStart, 20);
    EXPECT_EQ(b.cameras.size(), 3);
    EXPECT_EQ(a.summary.summary.OK[0], 1);
    // The NG was made under moldB and must not appear in the group that was current before.
    EXPECT_EQ(sumOf(a.summary.summary.NG), 0);
    EXPECT_EQ(b.summary.summary.NG[0], 1);
    EXPECT_EQ(b.cameras[2].detects[0].NG[0], 1);
    // Case matters.
    model->curGroupName = QStringLiteral("molda");
    cycle();
    EXPECT_EQ(model->live.groups.size(), 3);
}

// Growing reaches the summary and every camera of the group named by curGroupName; other groups of
// the day keep the detections they were counted with.
TEST_F(Counting, CheckCameraDetectCountGrowsTheCurrentGroupOnly)
{
    startDay(QStringLiteral("moldA"));
    model->curGroupName = QStringLiteral("moldB");
    // The start made moldA; this cycle makes moldB, which the call below then finds as the current
    // group.
    cycle();
    model->checkCameraDetectCount(4);
    EXPECT_EQ(model->detectCount, 4);
    EXPECT_EQ(group(0).cameras[0].detects.size(), 2);
    EXPECT_EQ(group(1).summary.detects.size(), 4);
    for (const CountCamera& c : group(1).cameras) {
        ASSERT_EQ(c.detects.size(), 4);
        // A new detection comes with its 24 slots, so counting can index it straight away.
        EXPECT_EQ(c.detects[3].OK.size(), 24);
    }
    // Never shrinks.
    model->checkCameraDetectCount(1);
    // The configured number follows the call down to 1, while the counters keep their four
    // entries: cutting them would lose results already counted.
    EXPECT_EQ(model->detectCount, 1);
    EXPECT_EQ(group(1).summary.detects.size(), 4);
    EXPECT_EQ(group(1).cameras[1].detects.size(), 4);
}

TEST_F(Counting, DetectionIndexBeyondTheCountersGrowsThemOutsideZeroToSevenIsDropped)
{
    startDay();
    // Two detections exist, so index 5 needs six. The cameras and the summary grow together, which
    // keeps an index valid in all of them.
    model->addRecord(5, 8, {true, false}, false);
    for (const CountCamera& c : group().cameras)
        EXPECT_EQ(c.detects.size(), 6);
    EXPECT_EQ(group().summary.detects.size(), 6);
    EXPECT_EQ(group().cameras[1].detects[5].NG[0], 1);
    EXPECT_EQ(group().summary.detects[5].NG[0], 1);

    // Taken after the growth, so a dropped record must leave both the counts and the sizes exactly
    // like this.
    const QList<int> before = allSlots(group());
    for (int bad : {-1, 8, 100}) {
        // The call also claims to close a cycle, so a dropped record must leave the whole-cycle
        // counters alone too.
        model->addRecord(bad, 8, {true, true}, true);
        EXPECT_EQ(allSlots(group()), before) << bad;
        EXPECT_EQ(group().summary.detects.size(), 6) << bad;
    }
}

// The minute's check saves the live day while it runs and closes it at its end. Closing sends the
// finished day out under its own date and begins a new one that holds just the group being
// counted, with zero counts.
TEST_F(Counting, RollOverSavesTheClosedDayAndStartsAnEmptyOne)
{
    startDay(QStringLiteral("moldA"));
    model->curGroupName = QStringLiteral("moldB");
    cycle();
    // The checks read the signal's arguments by position: 0 is the date, 1 the day as JSON, 2
    // whether the day is closed.
    QSignalSpy saves(model.get(), &ResStatisticsParam::sigSaveRecord);

    Clock::setFixed(at(QStringLiteral("2024-05-02 07:59:59")));
    model->checkDate();
    ASSERT_EQ(saves.size(), 1);
    EXPECT_FALSE(saves.at(0).at(2).toBool()) << "86399 s after the day start";

    // Exactly 86400 s after the start: the end belongs to the new day, so this second already
    // closes the old one.
    Clock::setFixed(at(QStringLiteral("2024-05-02 08:00:00")));
    model->checkDate();
    ASSERT_EQ(saves.size(), 2);
    EXPECT_EQ(saves.at(1).at(0).toString(), "2024-05-01");
    EXPECT_TRUE(saves.at(1).at(2).toBool());
    const QJsonObject closed = saves.at(1).at(1).toJsonObject();
    EXPECT_EQ(closed.value("date").toString(), "2024-05-01");
    // Both groups are archived, also moldA, which was made at the start and has no counts.
    EXPECT_EQ(closed.value("groups").toArray().size(), 2);
    // The pair 8, 8 asks for the whole-cycle counter, not for a camera or detection of that
    // number.
    EXPECT_EQ(total(closed, "moldB", 8, 8, "OK"), 1);

    EXPECT_EQ(model->dayStart, secs("2024-05-02 08:00:00"));
    EXPECT_EQ(model->getCurDBDate(), "2024-05-02");
    // moldA is not carried over; it would return with the first cycle counted under its name.
    ASSERT_EQ(model->live.groups.size(), 1);
    EXPECT_EQ(model->live.date, "2024-05-02");
    EXPECT_EQ(group().groupName, "moldB");
    EXPECT_EQ(group().cameras.size(), 2);
    EXPECT_EQ(sumOf(allSlots(group())), 0);
    drain();  // the database thread writes the shift file of the roll-over
    EXPECT_EQ(QJsonDocument::fromJson(mmtest::readFile("resstatistics.json")).object().value("time").toString(),
              QString::number(secs("2024-05-02 08:00:00")));
}

// A day start that lies ahead of the clock is replaced by the latest morning hour already reached,
// and the shift file is rewritten with it. After that the minute's check must find an ordinary
// open day.
TEST_F(Counting, FutureDayStartIsCorrectedAndNothingIsArchivedEveryMinute)
{
    // At 10:00 the 08:00 of the same date has passed, so it is taken. At 06:00 or 07:00 it has
    // not, so the start is 08:00 of the day before.
    struct Case {
        const char* what;
        QString shiftFileStart;  // empty: no shift file
        QString now;
        QString expectedStart;
    } cases[] = {
        {"first start before the morning hour", QString(), "2024-05-02 06:00:00", "2024-05-01 08:00:00"},
        {"clock set back", "2024-05-09 08:00:00", "2024-05-02 10:00:00", "2024-05-02 08:00:00"},
        {"clock set back before the morning hour", "2024-05-09 08:00:00", "2024-05-02 07:00:00", "2024-05-01 08:00:00"},
    };
    for (const Case& c : cases) {
        // The file of the previous case would otherwise be read, and the first case needs a start
        // without one.
        QFile::remove("resstatistics.json");
        if (!c.shiftFileStart.isEmpty())
            writeShiftFile(c.shiftFileStart);
        start(c.now);
        EXPECT_EQ(model->dayStart, secs(c.expectedStart)) << c.what;
        EXPECT_EQ(QJsonDocument::fromJson(mmtest::readFile("resstatistics.json")).object().value("time").toString(),
                  QString::number(secs(c.expectedStart))) << c.what;
        // Attached after the start, so the five checks below account for every signal it sees.
        QSignalSpy saves(model.get(), &ResStatisticsParam::sigSaveRecord);
        for (int minute = 0; minute < 5; ++minute) {
            Clock::advanceMs(60000);
            model->checkDate();
        }
        ASSERT_EQ(saves.size(), 5) << c.what;
        // Argument 2 is the closed flag: five minutes after the start no day has ended, so each of
        // these saves is of the open day.
        for (const QList<QVariant>& s : saves)
            EXPECT_FALSE(s.at(2).toBool()) << c.what;
    }
}

// After a gap of several mornings the new day starts at the last one passed, and no day is
// archived for the dates between.
TEST_F(Counting, RollOverAfterALongStopLandsOnTheLatestMorningHour)
{
    startDay();
    // The timer was stopped for two days; it starts again before the morning hour.
    Clock::setFixed(at("2024-05-03 06:00:00"));
    QSignalSpy saves(model.get(), &ResStatisticsParam::sigSaveRecord);
    model->checkDate();
    EXPECT_TRUE(saves.at(0).at(2).toBool());
    EXPECT_EQ(saves.at(0).at(0).toString(), "2024-05-01");
    // 08:00 on the 3rd is still two hours ahead at 06:00, so the day that begins is that of the
    // 2nd.
    EXPECT_EQ(model->dayStart, secs("2024-05-02 08:00:00"));
    for (int minute = 0; minute < 3; ++minute) {
        Clock::advanceMs(60000);
        model->checkDate();
    }
    // One save from the roll-over and three from the minutes after it. A start set in the future
    // or left in the past would show as a further closed day among the last three.
    ASSERT_EQ(saves.size(), 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(saves.at(i).at(2).toBool());
    // The next day closes at its morning hour.
    Clock::setFixed(at("2024-05-03 08:00:01"));
    model->checkDate();
    EXPECT_TRUE(saves.last().at(2).toBool());
    EXPECT_EQ(saves.last().at(0).toString(), "2024-05-02");
}

// A statistics day runs from its start to the morning hour of the next date, also when that hour
// was moved during the day: the day that ends and the day that begins keep their own dates, each
// carries the hour it started at, and every cycle is counted once, under the hour it was made in.
TEST_F(Counting, EveryCycleStaysInItsOwnHourAndDayAcrossTheRollOver)
{
    // The clock is set to the step's time before it acts, so the steps of a case must be in time
    // order.
    struct Step {
        const char* at;
        char what;  // 'r' a cycle, 'c' the minute's check, 'h' the morning hour moved to `hour` on the page
        int hour = 0;
    };
    struct Case {
        const char* name;
        int morning;             // shift file: morning start, the day starts at it on 2024-05-01
        QList<Step> steps;
        QStringList closed;      // days closed, in order
        QString liveDate;
        int liveStart;           // the hour the current day started at
    };
    // In "moved later" the day runs from 08:00 to 10:00 the next morning, 26 hours, so the cycle
    // at 09:50 is in slot 25 and the check at 08:00:30 closes nothing. In "moved earlier than now"
    // the day has been over since 06:00 when the hour changes at 07:30: the cycles of 06:20 and
    // 07:10 go to the new day, the one of 05:50 stays.
    const QList<Case> cases = {
        {"unchanged, a cycle after the day's end before the check", 8,
         {{"2024-05-01 10:20:00", 'r'}, {"2024-05-02 07:59:00", 'r'}, {"2024-05-02 08:00:20", 'r'},
          {"2024-05-02 08:00:40", 'c'}, {"2024-05-02 08:30:00", 'r'}},
         {"2024-05-01"}, "2024-05-02", 8},
        {"moved later, 08:00 to 10:00: the day ends at 10:00 the next morning", 8,
         {{"2024-05-01 09:10:00", 'r'}, {"2024-05-01 15:00:00", 'h', 10}, {"2024-05-02 07:30:00", 'r'},
          {"2024-05-02 08:00:30", 'c'}, {"2024-05-02 08:10:00", 'r'}, {"2024-05-02 09:50:00", 'r'},
          {"2024-05-02 10:00:30", 'c'}, {"2024-05-02 10:05:00", 'r'}, {"2024-05-03 09:59:00", 'r'},
          {"2024-05-03 10:00:10", 'c'}},
         {"2024-05-01", "2024-05-02"}, "2024-05-03", 10},
        {"moved earlier, 08:00 to 06:00: the day ends at 06:00", 8,
         {{"2024-05-01 08:10:00", 'r'}, {"2024-05-01 15:00:00", 'h', 6}, {"2024-05-02 05:40:00", 'r'},
          {"2024-05-02 06:00:30", 'c'}, {"2024-05-02 06:10:00", 'r'}, {"2024-05-02 07:10:00", 'r'}},
         {"2024-05-01"}, "2024-05-02", 6},
        {"moved earlier than now: the hours since move into the new day", 8,
         {{"2024-05-01 08:10:00", 'r'}, {"2024-05-02 05:50:00", 'r'}, {"2024-05-02 06:20:00", 'r'},
          {"2024-05-02 07:10:00", 'r'}, {"2024-05-02 07:30:00", 'h', 6}, {"2024-05-02 07:40:00", 'r'}},
         {"2024-05-01"}, "2024-05-02", 6},
        {"morning at 06:00 across midnight", 6,
         {{"2024-05-01 10:20:00", 'r'}, {"2024-05-01 23:40:00", 'r'}, {"2024-05-02 00:10:00", 'r'},
          {"2024-05-02 05:50:00", 'r'}, {"2024-05-02 06:00:05", 'r'}, {"2024-05-02 06:00:40", 'c'},
          {"2024-05-02 07:10:00", 'r'}},
         {"2024-05-01"}, "2024-05-02", 6},
        {"morning at midnight", 0,
         {{"2024-05-01 23:30:00", 'r'}, {"2024-05-02 00:00:20", 'r'}, {"2024-05-02 00:00:50", 'c'}},
         {"2024-05-01"}, "2024-05-02", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous model is dropped before its files are removed, so no stored day or count
        // reaches the next case.
        model.reset();
        QFile::remove("ResStatistics.db");
        QDir("ResStatistics").removeRecursively();
        // The hour is padded to two digits, 6 becoming 06:00:00, to keep the date format; the
        // shifts are twelve hours each, so a morning at 6 gives 6, 18, 18, 6.
        writeShiftFile(QString("2024-05-01 %1:00:00").arg(c.morning, 2, 10, QChar('0')), c.morning,
                       (c.morning + 12) % 24, (c.morning + 12) % 24, c.morning);
        start(QString("2024-05-01 %1:00:00").arg(c.morning, 2, 10, QChar('0')));
        QSignalSpy saves(model.get(), &ResStatisticsParam::sigSaveRecord);
        QMap<QDateTime, int> made;
        for (const Step& st : c.steps) {
            Clock::setFixed(at(st.at));
            if (st.what == 'r') {
                cycle();
                // The key is the cycle's time cut to the hour: 10:20:00 less 1200 s is 10:00:00,
                // the form cyclesByHour gives back.
                ++made[at(st.at).addSecs(-at(st.at).time().minute() * 60 - at(st.at).time().second())];
            } else if (st.what == 'c') {
                model->checkDate();
            } else {
                // What "Return" does after the question was answered yes.
                QJsonObject hours{{"morningsStart", st.hour}, {"morningsEnd", (st.hour + 12) % 24},
                                  {"nightStart", (st.hour + 12) % 24}, {"nightEnd", st.hour}};
                ASSERT_TRUE(model->checkParam(hours));
                model->laodConfigFromJson(hours);
                // The order matters: the hours are loaded, handed to the current group, then
                // checked. In "moved earlier than now" no further check follows, so the one here
                // has to close the day.
                model->setCurGroup();
                model->checkDate();
            }
        }
        QStringList closed;
        QMap<QDateTime, int> filed;
        QMap<QString, int> startOf;
        // Adds a day's cycles to those of the days before it, so a cycle held by two days gives 2
        // where 1 was made. It also notes the start hour on the day's groups, -1 when the field is
        // missing.
        auto file = [&](const QJsonObject& day) {
            const QMap<QDateTime, int> hours = cyclesByHour(day, "default");
            for (auto it = hours.begin(); it != hours.end(); ++it)
                filed[it.key()] += it.value();
            for (const QJsonValue& g : day.value("groups").toArray())
                startOf[day.value("date").toString()] = g.toObject().value("morningStart").toInt(-1);
        };
        for (const QList<QVariant>& save : saves) {
            // Saves of the open day are passed over: they repeat cycles that the closing save or
            // the live day brings anyway.
            if (!save.at(2).toBool())
                continue;
            closed << save.at(0).toString();
            EXPECT_EQ(save.at(1).toJsonObject().value("date").toString(), save.at(0).toString());
            file(save.at(1).toJsonObject());
        }
        // The live day is read from memory through the same JSON form, so closed and open days are
        // counted by the same code.
        const QJsonObject live = ResStatisticsParam::StuCountToJson(model->live);
        file(live);
        EXPECT_EQ(closed, c.closed);
        EXPECT_EQ(model->live.date, c.liveDate);
        EXPECT_EQ(model->getCurDBDate(), c.liveDate);
        EXPECT_EQ(model->dayStartHour(), c.liveStart);
        EXPECT_EQ(startOf.value(c.liveDate), c.liveStart) << "the current day's groups carry its start hour";
        for (const QString& d : c.closed)
            EXPECT_NE(startOf.value(d, -1), -1) << d.toStdString();
        // Comparing the maps whole catches a cycle that was lost, counted twice or put under
        // another hour.
        EXPECT_EQ(filed, made) << "every cycle once, under its own hour";
        // A closed day holds no hour of a later day: its slots end where the next day starts.
        for (const QList<QVariant>& save : saves) {
            if (!save.at(2).toBool())
                continue;
            const QMap<QDateTime, int> hours = cyclesByHour(save.at(1).toJsonObject(), "default");
            // The day after a closed one is the next in the list, or the live day for the last: in
            // "moved later" the 1st is followed by the 2nd, and the 2nd by the live 3rd.
            const int next = c.closed.indexOf(save.at(0).toString()) + 1;
            const QString nextDate = next < c.closed.size() ? c.closed.at(next) : c.liveDate;
            const QDateTime nextStart(QDate::fromString(nextDate, "yyyy-MM-dd"), QTime(startOf.value(nextDate), 0));
            // A day closed without cycles has no last key to ask for.
            if (!hours.isEmpty()) {
                // Keys are the beginnings of hours, so the comparison is strict: with a next start
                // at 10:00 the last hour allowed is 09:00.
                EXPECT_LT(hours.lastKey(), nextStart) << save.at(0).toString().toStdString();
            }
        }
    }
}

// Saving on, a record the day cannot hold (the program was off for days, the clock went back)
// rolls the day over before it is counted.
TEST_F(Counting, ARecordFarPastTheDayRollsItOverFirstWhileSaving)
{
    startDay();
    cycle();
    // This is what makes the difference to a late record with saving off, which is put into the
    // old day's last slot.
    model->setTimer(true);
    QSignalSpy saves(model.get(), &ResStatisticsParam::sigSaveRecord);
    // Three days and an hour and a half after the start, far beyond the 48 slots a day may hold.
    Clock::setFixed(at("2024-05-04 09:30:00"));
    cycle();
    // The roll-over at the cycle's first record, the new day saved again at its last.
    ASSERT_EQ(saves.size(), 2);
    EXPECT_TRUE(saves.at(0).at(2).toBool());
    EXPECT_EQ(saves.at(0).at(0).toString(), "2024-05-01");
    EXPECT_FALSE(saves.at(1).at(2).toBool());
    EXPECT_EQ(saves.at(1).at(0).toString(), "2024-05-04");
    EXPECT_EQ(model->live.date, "2024-05-04");
    // The new day starts at 08:00 on the 4th, not at the record's own time, so 09:30 is filed
    // under 09:00.
    EXPECT_EQ(cyclesByHour(ResStatisticsParam::StuCountToJson(model->live), "default"),
              (QMap<QDateTime, int>{{at("2024-05-04 09:00:00"), 1}}));
    model->setTimer(false);
}

// The cycle that rolls the day over is in the live file of the new day as soon as it is counted,
// not only at the next minute's save: a power cut after it keeps it (count.ini has it already).
// Its first record rolls the day over; with two detections its last one comes after the roll-over.
TEST_F(Counting, TheCycleThatRollsTheDayOverIsOnTheDiskWithTheRollOver)
{
    // With one detection the record that rolls the day over also closes the cycle; with two, the
    // closing record finds the new day already begun.
    for (int detections : {1, 2}) {
        SCOPED_TRACE(detections);
        model.reset();
        QFile::remove("ResStatistics.db");
        QDir("ResStatistics").removeRecursively();
        writeShiftFile(kDayStart);
        start(kDayStart, QStringLiteral("default"), detections);
        cycle();
        model->setTimer(true);
        // 24 hours and 20 minutes after the start; slot 24 could hold it, but with saving on the
        // ended day is closed first.
        Clock::setFixed(at("2024-05-02 08:20:00"));
        // Camera 0 is NG in the last detection: index 0 with one detection, index 1 with two.
        cycle(0, detections - 1);
        // The file is written on the database's thread; reading before it has finished could show
        // the earlier state.
        drain();
        const QJsonObject stored = dayJson("ResStatistics.db");
        EXPECT_EQ(stored.value("date").toString(), "2024-05-02");
        EXPECT_EQ(cyclesByHour(stored, "default"), (QMap<QDateTime, int>{{at("2024-05-02 08:00:00"), 1}}));
        EXPECT_EQ(total(stored, "default", 8, 8, "NG"), 1) << "the whole cycle, NG in its last detection";
        // The NG is also on camera 0 under its own detection, so the record itself reached the
        // file and not just the cycle's result.
        EXPECT_EQ(total(stored, "default", 0, detections - 1, "NG"), 1);
        model->setTimer(false);
    }
}

// The hour a day starts at is on every group of it, whatever the shift hours say.
TEST_F(Counting, GroupsCarryTheHourTheirDayStartedAt)
{
    // The day starts at 06:00, the program at 10:20: the groups must take the day's hour, not the
    // hour of the start and not the usual 8.
    writeShiftFile("2024-05-01 06:00:00", 6, 18, 18, 6);
    start("2024-05-01 10:20:00", "moldA");
    cycle();
    model->curGroupName = "moldB";  // a group change during the day
    cycle();
    for (const CountGroup& g : model->live.groups)
        EXPECT_EQ(g.morningStart, 6) << g.groupName.toStdString();
    // New hours on the page: the day keeps its start; the night hour is taken.
    model->morningsStart = 7;
    model->nightStart = 19;
    // The morning hour of a running day cannot change, because it gives the slots their meaning:
    // with 7 instead of 6, counts made at 10:00 would read as 11:00.
    model->setCurGroup();
    EXPECT_EQ(model->live.groups[1].morningStart, 6);
    EXPECT_EQ(model->live.groups[1].nightStart, 19);
    model.reset();

    // A live file of an older program, stamped 8 for a day that started at 06:00.
    QJsonObject old = oneCount("2024-05-01", "moldA", 8, 8, 4, 62);
    QFile::remove("ResStatistics.db");
    makeDayFile("ResStatistics.db", old);
    writeShiftFile("2024-05-01 06:00:00", 6, 18, 18, 6);
    start("2024-05-01 11:00:00", "moldA");
    EXPECT_EQ(model->live.groups[0].morningStart, 6);
    EXPECT_EQ(cyclesByHour(ResStatisticsParam::StuCountToJson(model->live), "moldA"),
              (QMap<QDateTime, int>{{at("2024-05-01 10:00:00"), 62}}));
}

// A camera added during the day (the day file has one, the appliance two): its results count,
// and the whole cycles follow it.
TEST_F(Counting, ACameraAddedDuringTheDayJoinsTheGroup)
{
    // The first run has a single camera, so the stored group holds one and the second run has to
    // extend it.
    numCamera = 1;
    writeShiftFile(kDayStart);
    start("2024-05-01 09:00:00");
    cycle();
    // Waits until the day is stored, since the next start reads its group from that file.
    ASSERT_TRUE(model->saveNowBlocking());
    model.reset();

    numCamera = 2;
    start("2024-05-01 10:00:00");
    // The start does not add the camera; the first record with two entries does.
    ASSERT_EQ(group().cameras.size(), 1) << "as stored";
    for (int i = 0; i < 10; ++i)
        cycle(1, 0);  // camera 2 NG in the first detection
    ASSERT_EQ(group().cameras.size(), 2);
    EXPECT_EQ(sumOf(group().cameras[1].detects[0].NG), 10);
    EXPECT_EQ(sumOf(group().cameras[1].summary.NG), 10);
    // Ten o'clock is slot 2 of a day begun at 08:00, also for a camera that joined later: its
    // slots are those of the day.
    EXPECT_EQ(group().cameras[1].summary.NG[2], 10);
    EXPECT_EQ(sumOf(group().summary.summary.NG), 10);
    // The OK is the cycle of the one-camera run, so the stored count survived the restart and the
    // growth.
    EXPECT_EQ(sumOf(group().summary.summary.OK), 1);
    EXPECT_EQ(group().cameras[1].detects.size(), 2);
    // The added camera's summary has the usual 24 slots and not just those since it joined.
    EXPECT_EQ(group().cameras[1].summary.OK.size(), 24);
}

// Checks the JSON form twice: its layout by hand, then the way through the database file and back
// into counters.
TEST_F(Counting, DayJsonOfTwoCamerasAndTwoDetectionsRoundTrips)
{
    CountGroupList day;
    day.date = "2024-05-01";
    CountGroup g;
    ResStatisticsParam::initStuCountGroup(g, "moldA");
    // Differs from the 8 and 20 of the shift file, so hours filled in from there would be noticed.
    g.morningStart = 6;
    g.nightStart = 18;
    // The running number gives each slot a value of its own: 9 counters of 48 slots take 1 to 432.
    // A swapped slot, or OK and NG exchanged, cannot go unseen.
    int v = 1;
    auto fill = [&v](CountDetect& d) {
        for (int i = 0; i < 24; ++i) {
            d.OK[i] = v++;
            d.NG[i] = v++;
        }
    };
    for (CountCamera& c : g.cameras) {
        for (CountDetect& d : c.detects)
            fill(d);
        fill(c.summary);
    }
    for (CountDetect& d : g.summary.detects)
        fill(d);
    fill(g.summary.summary);
    day.groups.append(g);

    const QJsonObject json = ResStatisticsParam::StuCountToJson(day);
    const QJsonObject group = json.value("groups").toArray().at(0).toObject();
    EXPECT_EQ(group.value("cameraCount").toInt(), 2);
    EXPECT_EQ(group.value("detectCount").toInt(), 2);
    EXPECT_EQ(group.value("morningStart").toInt(), 6);
    const QJsonArray cameras = group.value("datas").toArray();
    // Two cameras and, last, the group's summary written like a camera with the id -1.
    ASSERT_EQ(cameras.size(), 3);
    // The same three ids serve the detections below, which are also two and a summary.
    const int cameraIds[] = {0, 1, -1};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(cameras.at(c).toObject().value("cameraID").toInt(), cameraIds[c]);
        const QJsonArray detects = cameras.at(c).toObject().value("data").toArray();
        ASSERT_EQ(detects.size(), 3);
        for (int d = 0; d < 3; ++d) {
            EXPECT_EQ(detects.at(d).toObject().value("detectID").toInt(), cameraIds[d]);
            EXPECT_EQ(detects.at(d).toObject().value("OK").toArray().size(), 24);
        }
    }

    // Through the live file and back.
    writeShiftFile(kDayStart);
    start("2024-05-01 09:00:00");
    // The slot runs on the database's thread and the call blocks until it is done, so the file can
    // be read right after. The JSON is passed straight in, so the model's live day plays no part.
    ASSERT_TRUE(QMetaObject::invokeMethod(model->db, "slotSaveRecord", Qt::BlockingQueuedConnection,
                                          Q_ARG(QString, "2024-05-01"), Q_ARG(QJsonObject, json), Q_ARG(bool, false)));
    const QJsonObject stored = dayJson("ResStatistics.db");
    EXPECT_EQ(stored, json);
    CountGroupList back;
    ResStatisticsParam::StuCountFromJson(back, stored);
    ASSERT_EQ(back.groups.size(), 1);
    EXPECT_EQ(back.date, "2024-05-01");
    EXPECT_EQ(back.groups[0].groupName, "moldA");
    EXPECT_EQ(back.groups[0].morningStart, 6);
    EXPECT_EQ(back.groups[0].nightStart, 18);
    // Compares all 432 numbers in order; the ids are checked one by one below because the
    // flattened list leaves them out.
    EXPECT_EQ(allSlots(back.groups[0]), allSlots(g));
    EXPECT_EQ(back.groups[0].summary.cameraID, -1);
    EXPECT_EQ(back.groups[0].cameras[1].cameraID, 1);
    EXPECT_EQ(back.groups[0].summary.summary.detectID, -1);
}

TEST_F(Counting, StoredDayOfOtherShapesIsNormalisedAtStart)
{
    // Starts from a well-formed day with 7 in slot 3 of camera 0, detection 0, and then bends its
    // shape.
    QJsonObject day = oneCount("2024-05-01", "default", 0, 0, 3, 7);
    // Hour lists of 20 and 30 entries; a counter without "OK".
    QJsonObject g = day.value("groups").toArray().at(0).toObject();
    QJsonArray datas = g.value("datas").toArray();
    QJsonObject cam0 = datas.at(0).toObject();
    QJsonArray data = cam0.value("data").toArray();
    QJsonObject d0 = data.at(0).toObject();
    QJsonArray shortList;
    // Keeps the 7 in slot 3, so padding the list must leave what was stored in its place.
    for (int i = 0; i < 20; ++i)
        shortList.append(i == 3 ? 7 : 0);
    QJsonArray longList;
    for (int i = 0; i < 30; ++i)
        longList.append(1);
    d0.insert("OK", shortList);
    d0.insert("NG", longList);
    // Qt's JSON objects are values: a changed inner part has to be put back into its parent, level
    // by level up to the day, or the change is lost.
    data.replace(0, d0);
    QJsonObject d1 = data.at(1).toObject();
    d1.remove("OK");
    data.replace(1, d1);
    data.removeAt(2);  // no summary counter
    cam0.insert("data", data);
    datas.replace(0, cam0);
    g.insert("datas", datas);
    day.insert("groups", QJsonArray{g});

    CountGroupList read;
    ResStatisticsParam::StuCountFromJson(read, day);
    // Parsing leaves the lengths alone; it is the start of the model that evens them out.
    EXPECT_TRUE(read.groups[0].cameras[0].detects[1].OK.isEmpty()) << "read at the length stored";

    makeDayFile("ResStatistics.db", day);
    writeShiftFile(kDayStart);
    // The stored camera has two detections and the start asks for three, so a whole counter has to
    // be added as well.
    start("2024-05-01 10:00:00", "default", 3);
    const CountCamera& c0 = group().cameras[0];
    ASSERT_EQ(c0.detects.size(), 3);
    for (int d = 0; d < 3; ++d) {
        EXPECT_EQ(c0.detects[d].OK.size(), 24) << d;
        // Short lists are filled up to 24, longer ones are kept: cutting the 30 entries would drop
        // counts.
        EXPECT_EQ(c0.detects[d].NG.size(), d == 0 ? 30 : 24) << "a day may hold more hours than 24: " << d;
    }
    EXPECT_EQ(c0.summary.OK.size(), 24);
    EXPECT_EQ(c0.detects[0].OK[3], 7);
    EXPECT_EQ(c0.detects[0].NG.value(29), 1);
    // The total takes in all 30 entries of 1, those past slot 23 included.
    EXPECT_EQ(c0.detects[0].all.ng, 30);
    // Counting works on every slot now.
    Clock::setFixed(at("2024-05-02 07:30:00"));
    cycle();
    // 07:30 the next morning is 23 and a half hours after the start, slot 23, which the summary
    // and the list without "OK" did not have as stored.
    EXPECT_EQ(group().cameras[0].summary.OK[23], 1);
    EXPECT_EQ(group().cameras[0].detects[1].OK[23], 1);
}

// The group on show is chosen at the start: the first one of the stored day, even when another
// name is being counted, or the counted name when the day has no groups.
TEST_F(Counting, ShownGroupIsTheFirstStoredOneOrTheCountedOne)
{
    writeShiftFile(kDayStart);
    makeDayFile("ResStatistics.db", oneCount("2024-05-01", "moldX", 0, 0, 0, 1));
    start("2024-05-01 09:00:00", "moldA");
    EXPECT_EQ(model->shownGroupName, "moldX");
    model.reset();

    // A counts row that is no JSON object: a day without groups.
    QFile::remove("ResStatistics.db");
    // The row has the right name but text that does not parse, so the day is found and yields
    // nothing.
    sqlite("ResStatistics.db", "create table resstatistics (name TEXT PRIMARY KEY, value1 TEXT NOT NULL, value2 TEXT NOT NULL);"
                               "insert into resstatistics values ('statisticsjson', 'not json', '');");
    start("2024-05-01 09:00:00", "moldA");
    // Such a day does not stop the start, and no group is made in its place until something is
    // counted.
    EXPECT_TRUE(model->live.groups.isEmpty());
    EXPECT_EQ(model->shownGroupName, "moldA");
    cycle();
    ASSERT_EQ(model->live.groups.size(), 1);
    EXPECT_EQ(group().groupName, "moldA");
}

// Starting the model creates the timer without running it; setTimer switches it on and off, and
// with it the saving each minute.
TEST_F(Counting, SaveTimerRunsEveryMinuteOnlyWhileSwitchedOn)
{
    startDay();
    ASSERT_NE(model->saveTimer, nullptr);
    EXPECT_FALSE(model->saveTimer->isActive()) << "init does not start it";
    model->setTimer(true);
    EXPECT_TRUE(model->saveTimer->isActive());
    EXPECT_EQ(model->saveTimer->interval(), 60000);
    EXPECT_FALSE(model->saveTimer->isSingleShot());
    QSignalSpy saves(model.get(), &ResStatisticsParam::sigSaveRecord);
    // Emits the timer's signal by name, so what is connected to it runs at once and the test need
    // not wait 60000 ms.
    ASSERT_TRUE(QMetaObject::invokeMethod(model->saveTimer, "timeout"));
    EXPECT_EQ(saves.size(), 1) << "the timer's tick saves";
    model->setTimer(false);
    EXPECT_FALSE(model->saveTimer->isActive());
}

// Needs no model and so no fixture: it asks Qt's type system alone, the way a queued connection
// does when it has to store an argument.
TEST(StatisticsRecords, CountGroupIsKnownByNameForQueuedConnections)
{
    registerStatisticsTypes();
    // A queued connection finds the type by the name in the signature and copies the argument.
    const int id = QMetaType::type("CountGroup");
    // An unknown name gives this value, and a queued connection then cannot deliver the argument.
    ASSERT_NE(id, int(QMetaType::UnknownType));
    CountGroup sent;
    ResStatisticsParam::initStuCountGroup(sent, "moldA");
    sent.morningStart = 6;
    // Makes a copy through the registered type alone, with no CountGroup named in the call, which
    // is how Qt keeps an argument until the receiver's thread takes it.
    void* copy = QMetaType::create(id, &sent);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(static_cast<CountGroup*>(copy)->groupName, "moldA");
    EXPECT_EQ(static_cast<CountGroup*>(copy)->morningStart, 6);
    // The copy belongs to the test and is known to Qt by its id, so it is released with the same
    // id, which runs the right destructor.
    QMetaType::destroy(id, copy);
}
