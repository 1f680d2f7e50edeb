// The period record of the network service manager: opened at the cycle start, closed with the
// ROI results, given the result pictures that the image writer stores for the cycle.
#include "core/globals.h"
#include "netsvc/drq_netmn.h"
#include "agentlinkrig.h"
#include "netsvc/viewwatch2qrn.h"
#include "netsvcsupport.h"
#include "periphsupport.h"
#include "support/loglines.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"
#include "support/testsupport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <thread>

namespace {

using netsvctest::roi;

using Record = DRQ_NETMN::sAPI_LastDetect_Info;


// A result picture's path as the image writer names it: the job's time, then ".jpg".
QString picture(qint64 jobMs, int cam = 0, int det = 0, bool ok = true)
{
    // Camera and detection are given from zero but stand from one in the path, while the record's
    // picture keys keep the zero-based numbers. picture(kStart + 40, 1, 2, true) gives
    // camera2/detect3/OK and, in UTC, 2023-11-14_22.13.20.040.jpg, whereas its key is "1;2;1". The
    // time is local time with milliseconds; a name of another form cannot be placed in a cycle.
    return QStringLiteral("/pm/alarmimage/camera%1/detect%2/%3/%4.jpg")
        .arg(cam + 1)
        .arg(det + 1)
        .arg(ok ? "OK" : "NG")
        .arg(QDateTime::fromMSecsSinceEpoch(jobMs).toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss.zzz")));
}

// Fixture around the one DRQ_NETMN instance. The instance outlives each test, so SetUp puts back
// the state the tests read: switches, records, ROI cache, last result, alarm time and clock. A
// test that comes to depend on another field of the instance has to reset it here too.
class PeriodRecord : public testing::Test {
protected:
    void SetUp() override
    {
        net = DRQ_NETMN::getInstance();
        net->devicename = QStringLiteral("press7");
        // The first switch is the agent link, the third the API; either one makes the manager keep
        // records. The second does not count for that.
        net->setWorkTask(true, false, false);
        net->clearPeriodRecordAndCache();
        // These two values are cleared separately from the record and the cache, because tests ask
        // whether they are set at all, not just what they hold.
        net->last_alarm_ms.clear();
        net->last_result.clear();
        gDeviceID = QStringLiteral("DEV-0042");
        // Ids, start times and finish times are all taken from this clock, so with it fixed the
        // tests can compare exact strings.
        Clock::setFixed(QDateTime::fromMSecsSinceEpoch(kStart));
    }
    void TearDown() override
    {
        // A test may allocate gpWPara and leave it to the fixture to free; deleting null does
        // nothing for those that don't. The pointer is nulled so that the next test does not reach
        // the freed object.
        delete gpWPara;
        gpWPara = nullptr;
    }
    // Puts a ROI result straight into the cache that finish_PeriodRecord() reports from. The key
    // is "camera;detection;roi" without padding, so the map's text order puts "0;1;10" before
    // "0;1;2". A second insert with the same three indices replaces the first.
    void engineInsert(const param_roi& r)
    {
        std::lock_guard<std::mutex> lock(net->cache_mutex);
        net->roi_cache.insert(QStringLiteral("%1;%2;%3").arg(r.cameraIndex).arg(r.detectIndex).arg(r.roiIndex), r);
    }
    Record record()
    {
        // Copies the newest record, running or finished. The check is not fatal: with no record
        // the caller goes on with a default one, so its own comparisons fail as well.
        Record r;
        EXPECT_TRUE(net->period_records.copyValue(&r)) << "no period record";
        return r;
    }
    // One cycle: start, the ROI results, finish; the clock then stands 100 ms after the start.
    void cycle(const QList<param_roi>& rois)
    {
        // The start has to come before the inserts, since it empties the cache and would drop
        // results put in earlier.
        net->start_PeriodRecord();
        for (const param_roi& r : rois)
            engineInsert(r);
        // Moved between start and finish so that finishtime differs from starttime and a mix-up of
        // the two shows.
        Clock::advanceMs(100);
        net->finish_PeriodRecord();
    }

    static constexpr qint64 kStart = 1700000000000;  // 2023-11-14 22:13:20 UTC
    DRQ_NETMN* net = nullptr;
};

TEST_F(PeriodRecord, RecordIdIsDeviceNameAndStartInLowerCaseHex)
{
    net->start_PeriodRecord();
    const Record r = record();
    // The id is "V18#", the device name, "@" and the start in milliseconds since the epoch:
    // 1700000000000 is 18bcfe56800 in hex.
    EXPECT_EQ(r.uuid, "V18#press7@18bcfe56800");
    EXPECT_EQ(r.starttime, QDateTime::fromMSecsSinceEpoch(kStart).toString("yyyy-MM-dd hh:mm:ss.zzz"));
    EXPECT_TRUE(r.json.isEmpty()) << "a running cycle has no body";
    EXPECT_TRUE(r.pictures.isEmpty());

    // 0x10 is 16 ms after the epoch, which must give "10". The cycle above is left unfinished; a
    // new start still makes a record of its own, with the device name as it is at that moment,
    // here empty.
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(0x10));
    net->devicename.clear();
    net->start_PeriodRecord();
    EXPECT_EQ(record().uuid, "V18#@10") << "no leading zeros";
}

TEST_F(PeriodRecord, BothServicesOffKeepNoRecordAndEmptyTheCache)
{
    // A record of an earlier cycle while a service was on; then both switched off.
    cycle({roi(0, 0, 0, 1)});
    // Without a record at this point the checks below that it is gone would prove nothing.
    ASSERT_TRUE(net->period_records.hasValue());
    net->setWorkTask(false, true, false);
    // The cycle above has set last_result; it is emptied here so that a value found at the end
    // could only come from the finish with both services off.
    net->last_result.clear();

    net->add_PeriodRecord_Picture(0, 0, true, picture(kStart + 150));
    EXPECT_FALSE(net->period_records.hasValue()) << "a picture with both services off empties the record";

    net->start_PeriodRecord();
    EXPECT_FALSE(net->period_records.hasValue());
    // Inserted after the start, so that an empty cache afterwards is the work of the finish and
    // not of the start.
    engineInsert(roi(0, 0, 0, 1));
    net->finish_PeriodRecord();
    EXPECT_FALSE(net->period_records.hasValue());
    EXPECT_TRUE(net->roi_cache.isEmpty()) << "a finish with both services off empties the cache";
    EXPECT_FALSE(net->last_result.hasValue()) << "nothing reported, nothing remembered";

    for (const auto& sw : {std::make_pair(true, false), std::make_pair(false, true)}) {
        net->setWorkTask(sw.first, false, sw.second);
        net->start_PeriodRecord();
        EXPECT_TRUE(net->period_records.hasValue()) << "agent link " << sw.first << " API " << sw.second;
    }
}

TEST_F(PeriodRecord, CycleWithoutRoiIsReportedOkWithEmptyDetail)
{
    // Supplies the project name that the body reports as curProjectName. TearDown frees it.
    gpWPara = new WizardPara();
    gpWPara->groupName = QStringLiteral("mould-A");
    cycle({});
    const QJsonObject body = record().json;
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. Comparing the
    // whole list also catches an added field, such as the pictures, which stay out of the body.
    EXPECT_EQ(body.keys(), QStringList({"curProjectName", "detail", "detect_result", "device_id", "device_sn",
                                        "finishtime", "starttime", "uuid"}));
    EXPECT_EQ(body.value("detail").toArray(), QJsonArray());
    // With no ROI there is none that failed, so the cycle counts as good.
    EXPECT_EQ(body.value("detect_result"), QJsonValue(true));
    // The names cross over: device_id carries the manager's devicename, and device_sn carries
    // gDeviceID.
    EXPECT_EQ(body.value("device_id").toString(), "press7");
    EXPECT_EQ(body.value("device_sn").toString(), "DEV-0042");
    EXPECT_EQ(body.value("curProjectName").toString(), "mould-A");
    EXPECT_EQ(body.value("uuid").toString(), "V18#press7@18bcfe56800");
    EXPECT_EQ(body.value("starttime").toString(), record().starttime);
    EXPECT_EQ(body.value("finishtime").toString(),
              QDateTime::fromMSecsSinceEpoch(kStart + 100).toString("yyyy-MM-dd hh:mm:ss.zzz"));
}

// roi_algorithm has seven numbers: the value unsplit, the low bytes of the three parameters, then
// their bits 8 to 15 in the same order. A third parameter of 0x1234 therefore puts 0x34 at
// position 3 and 0x12 at position 6.
TEST_F(PeriodRecord, RoiParametersAreSplitIntoBytes)
{
    struct Case {
        int value, p1, p2, p3;
        QJsonArray expected;
    };
    const Case cases[] = {
        {57, 300, -1, 0, {57, 44, 255, 0, 1, 255, 0}},          // param2 -1: 255 and 255; 300 = 1 * 256 + 44
        {0, 255, 256, 0x1234, {0, 255, 0, 0x34, 0, 1, 0x12}},
        {-1, -1, -1, -1, {-1, 255, 255, 255, 255, 255, 255}},
        {70000, 0xABCDEF, 0, 0, {70000, 0xEF, 0, 0, 0xCD, 0, 0}},  // bits above 15 are not reported
    };
    for (const Case& c : cases) {
        // The arguments are camera, detection, ROI index, ok, value, three parameters and
        // function. Being the sole ROI of its cycle, it is the first entry of the first group
        // below. Each round starts a new cycle, so record() returns that round's result.
        cycle({roi(1, 2, 3, 1, c.value, c.p1, c.p2, c.p3, 5)});
        const QJsonObject group = record().json.value("detail").toArray().at(0).toObject();
        const QJsonObject r = group.value("rois").toArray().at(0).toObject();
        EXPECT_EQ(r.value("roi_algorithm").toArray(), c.expected) << c.p1 << " " << c.p2 << " " << c.p3;
        EXPECT_EQ(r.value("roi_index").toInt(), 3);
        EXPECT_EQ(r.value("roi_func").toInt(), 5);
        EXPECT_EQ(group.value("camera_index").toInt(), 1);
        EXPECT_EQ(group.value("detect_index").toInt(), 2);
    }
}

TEST_F(PeriodRecord, DetailGroupsByCameraAndDetectionWithRoisInIndexOrder)
{
    // Given out of order on purpose. In the cache, key "0;1;10" sorts before "0;1;2", so the
    // expected order 2, 3, 10 shows that the report orders ROIs by number and not by key.
    cycle({roi(1, 0, 0, 1), roi(0, 1, 10, 1), roi(0, 1, 2, 0), roi(0, 1, 3, 0), roi(0, 0, 0, 1)});
    const QJsonObject body = record().json;
    const QJsonArray detail = body.value("detail").toArray();
    ASSERT_EQ(detail.size(), 3);
    QStringList groups;
    for (const QJsonValue& g : detail) {
        QStringList rois;
        for (const QJsonValue& r : g.toObject().value("rois").toArray())
            rois << QStringLiteral("%1%2").arg(r.toObject().value("roi_index").toInt()).arg(r.toObject().value("roi_result").toBool() ? "+" : "-");
        // Folds a group into one line for comparison: "0;1:2-,3-,10+:NG" is camera 0, detection 1,
        // ROIs 2 and 3 failed, ROI 10 good. One failed ROI makes its group NG, and one NG group
        // makes the whole cycle false.
        groups << QStringLiteral("%1;%2:%3:%4")
                      .arg(g.toObject().value("camera_index").toInt())
                      .arg(g.toObject().value("detect_index").toInt())
                      .arg(rois.join(','))
                      .arg(g.toObject().value("detect_result").toBool() ? "OK" : "NG");
    }
    EXPECT_EQ(groups, QStringList({"0;0:0+:OK", "0;1:2-,3-,10+:NG", "1;0:0+:OK"}));
    EXPECT_EQ(body.value("detect_result"), QJsonValue(false));

    // Entries of one ROI index in one group: the later one (in cache key order) stands.
    QMap<QString, param_roi> cache;
    // Both keys hold a ROI whose own index is 4. One entry comes out, so the grouping goes by the
    // fields of the ROI and not by the key; the value 22 of the later key "0;0;2" replaces 11.
    cache.insert("0;0;1", roi(0, 0, 4, 1, 11));
    cache.insert("0;0;2", roi(0, 0, 4, 1, 22));
    const QJsonArray parsed = net->Parse_CacheDetectedRoiInfos_2_QJsonArray(cache);
    const QJsonArray rois = parsed.at(0).toObject().value("rois").toArray();
    ASSERT_EQ(rois.size(), 1);
    EXPECT_EQ(rois.at(0).toObject().value("roi_algorithm").toArray().at(0).toInt(), 22);
    EXPECT_TRUE(net->Parse_CacheDetectedRoiInfos_2_QJsonArray({}).isEmpty());
}

TEST_F(PeriodRecord, PicturesJoinTheRecordOfTheirCycleOnceItIsFinished)
{
    net->start_PeriodRecord();
    engineInsert(roi(0, 0, 0, 0));
    // Stored while the cycle still runs: it waits for the finish.
    net->add_PeriodRecord_Picture(0, 0, false, picture(kStart + 20));
    EXPECT_TRUE(record().pictures.isEmpty()) << "a running cycle's record lists no picture";
    Clock::advanceMs(100);
    net->finish_PeriodRecord();
    // The key is "camera;detection;result", with 0 for a failed result. The result comes from the
    // call's argument, not from the folder in the path: this path says OK, yet its key ends in 0.
    EXPECT_EQ(record().pictures, (QMap<QString, QString>{{"0;0;0", picture(kStart + 20)}}));

    // Once the cycle is finished a picture joins at once. This one has the key of the picture that
    // waited, so it takes its place, while the next one adds a second key.
    net->add_PeriodRecord_Picture(0, 0, false, picture(kStart + 30));
    net->add_PeriodRecord_Picture(1, 2, true, picture(kStart + 40, 1, 2, true));
    EXPECT_EQ(record().pictures,
              (QMap<QString, QString>{{"0;0;0", picture(kStart + 30)}, {"1;2;1", picture(kStart + 40, 1, 2, true)}}));

    // A second picture of the same camera, detection and result replaces the first.
    net->add_PeriodRecord_Picture(0, 0, false, picture(kStart + 60, 0, 0, false));
    EXPECT_EQ(record().pictures.value("0;0;0"), picture(kStart + 60, 0, 0, false));
    EXPECT_EQ(record().pictures.size(), 2);

    // A job made at the very start still belongs to the cycle.
    net->add_PeriodRecord_Picture(3, 3, true, picture(kStart, 3, 3));
    // The start itself is inside the cycle; one millisecond earlier belongs to the cycle before,
    // as the test of late pictures shows.
    EXPECT_TRUE(record().pictures.contains("3;3;1"));
}

// A cycle keeps at most kWaitingPictures until its finish; one more is told, not kept.
TEST_F(PeriodRecord, ARunningCycleKeepsItsBoundOfPictures)
{
    const int bound = DRQ_NETMN::PeriodRecords::kWaitingPictures;
    // The count runs on for the life of the instance and SetUp does not reset it, so the test
    // compares the difference.
    const int toldBefore = net->unpushed_pictures;
    mmtest::LogLines log;
    net->start_PeriodRecord();
    // Runs to the bound inclusive, so one picture more than fits. Camera, detection and result are
    // derived from i to give 128 different keys; with a repeated key one picture would replace
    // another and the size check would fail, so a bound above 128 needs more keys.
    for (int i = 0; i <= bound; ++i)
        net->add_PeriodRecord_Picture(i % 8, i / 8 % 8, i / 64 == 0, picture(kStart + 1 + i, i % 8, i / 8 % 8, i / 64 == 0));
    Clock::advanceMs(100);
    net->finish_PeriodRecord();
    EXPECT_EQ(record().pictures.size(), bound);
    // The path looked for is camera 0, detection 0, NG, which is what the loop makes for i equal
    // to the bound when that is 64: 64 % 8 = 0, 64 / 8 % 8 = 0, 64 / 64 = 1. With a bound that
    // does not give these numbers, the path here must change too, or the check passes without
    // testing anything.
    EXPECT_FALSE(record().pictures.values().contains(picture(kStart + 1 + bound, 0, 0, false))) << "the last one came too many";
    EXPECT_EQ(net->unpushed_pictures, toldBefore + 1);
    EXPECT_EQ(log.count(QStringLiteral("its cycle keeps too many pictures")), 1);
}

TEST_F(PeriodRecord, LatePictureOfAnEarlierCycleDoesNotJoinTheNextRecord)
{
    cycle({roi(0, 0, 0, 0)});
    const qint64 firstJob = kStart + 50;  // made during the first cycle, stored late
    Clock::advanceMs(400);
    // The first cycle ran from kStart to kStart + 100, so the second starts at kStart + 500.
    const qint64 secondStart = Clock::epochMs();
    cycle({roi(0, 0, 0, 1)});
    net->add_PeriodRecord_Picture(0, 0, false, picture(firstJob, 0, 0, false));
    // Made at kStart + 499, after the first cycle's finish but before the second's start. It still
    // counts to the first: a cycle takes jobs up to the next start, not just up to its own finish.
    net->add_PeriodRecord_Picture(0, 0, true, picture(secondStart - 1));
    EXPECT_TRUE(record().pictures.isEmpty()) << "jobs made before the record's start belong to an earlier cycle";

    // Names that carry no job time cannot be placed in a cycle.
    for (const QString& path : {QStringLiteral("/pm/a.jpg"), QStringLiteral("/pm/2023-11-14_22.13.20.jpg"),
                                QStringLiteral("/pm/2099-01-01 00:00:00.000.jpg"), QString()})
        net->add_PeriodRecord_Picture(0, 0, true, path);
    // The names tried have no time, no milliseconds, or a space and colons in place of "_" and
    // dots; the last is empty.
    EXPECT_TRUE(record().pictures.isEmpty());

    // 20 ms after the second cycle's finish, with no later start, so it joins that cycle.
    net->add_PeriodRecord_Picture(0, 0, true, picture(secondStart + 120));
    EXPECT_EQ(record().pictures.keys(), QStringList({"0;0;1"}));

    // The late ones joined the first cycle's record.
    std::lock_guard<std::mutex> lock(net->period_records.mutex);
    // Fatal, because first() on an empty list is undefined. The cycles stand oldest first.
    ASSERT_EQ(net->period_records.cycles.size(), 2);
    EXPECT_EQ(net->period_records.cycles.first().record.pictures,
              (QMap<QString, QString>{{"0;0;0", picture(firstJob, 0, 0, false)}, {"0;0;1", picture(secondStart - 1)}}));
}

// When the image writer hands a picture back, against its own cycle A (agent link on: its reports
// arrive in the order they were made, each with its record id). The picture joins A's record
// and goes out with A's id whenever it comes, after A's report; without a recent cycle of its
// own it goes nowhere and the log says so once, with the count.
TEST(PeriodRecordPictures, APictureJoinsItsOwnCyclesRecordWheneverItComes)
{
    MM_IN_OWN_NETNS();
    netsvctest::LinkRig rig;
    ASSERT_TRUE(rig.ready());
    DRQ_NETMN* net = rig.net;
    const QString info = QStringLiteral("/inline/bymain/detectonceinfo");
    const QString pic = QStringLiteral("/inline/bymain/alarmpicture");
    const QString sentinel = QStringLiteral("/inline/bymain/recordoperate");
    // This many further cycles push A out of the ones the manager remembers.
    const int kGone = DRQ_NETMN::PeriodRecords::kRecentCycles;

    // The moment at which the picture is handed back, relative to A's start and finish. The steps
    // in the loop below are switched on and off by these values.
    enum When { BeforeFinish, AfterFinish, AfterNextStart, AfterTwoMoreCycles, OfNoCycle, AfterStop, KeptThenStop,
                AfterItsCycleLeftTheRecent, ItsCycleNeverFinished };
    struct Case {
        const char* name;
        When when;
        bool pushed;     // joins A's record and goes out with A's id
        bool lastLists;  // the API's last record (the newest) lists it
    };
    // The two flags differ where a newer cycle has started by the time the picture comes: it still
    // joins A, but the last record is then another one.
    const Case cases[] = {
        {"before the finish", BeforeFinish, true, true},
        {"after the finish", AfterFinish, true, true},
        {"after the next start", AfterNextStart, true, false},
        {"after two more cycles", AfterTwoMoreCycles, true, false},
        {"of no known cycle", OfNoCycle, false, false},
        {"after detection stopped", AfterStop, false, false},
        {"kept, then detection stopped", KeptThenStop, false, false},
        {"after its cycle left the recent ones", AfterItsCycleLeftTheRecent, false, false},
        {"its cycle never finished", ItsCycleNeverFinished, false, false},
    };
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(1700000000000));
    // Counts over all cases, since the rig keeps what it received in earlier ones.
    int sentinels = 0;
    int told = net->unpushed_pictures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mmtest::LogLines log;
        net->clearPeriodRecordAndCache();
        // The case's own messages start at this index of the rig's list.
        const int before = rig.received().size();
        const auto cycle = [net] {
            Clock::advanceMs(100);
            net->start_PeriodRecord();
            Clock::advanceMs(100);
            net->finish_PeriodRecord();
        };
        Clock::advanceMs(100);
        // A job time 100 ms before A's start. The records have just been cleared, so no cycle
        // covers it.
        const QString early = picture(Clock::epochMs(), 0, 1, false);
        Clock::advanceMs(100);
        net->start_PeriodRecord();
        // Read before any further cycle starts, because getValue() returns the newest record.
        const QString uuid = net->period_records.getValue().uuid;
        Clock::advanceMs(20);
        // The path, and with it the job's time 20 ms into A, is settled here; deliver() can then
        // run at any later point without changing the cycle the picture belongs to.
        const QString path = c.when == OfNoCycle ? early : picture(Clock::epochMs(), 0, 1, false);
        const auto deliver = [&] { net->add_PeriodRecord_Picture(0, 1, false, path); };
        Clock::advanceMs(100);
        if (c.when == BeforeFinish || c.when == KeptThenStop || c.when == ItsCycleNeverFinished)
            deliver();
        // The stop comes while the picture is waiting, so that picture has to be given up and
        // told, although no finish follows.
        if (c.when == KeptThenStop)
            net->clearPeriodRecordAndCache();
        if (c.when != ItsCycleNeverFinished && c.when != KeptThenStop)
            net->finish_PeriodRecord();
        // Only started here; its finish comes after the delivery, so the picture arrives while the
        // next cycle is running.
        if (c.when == AfterNextStart) {
            Clock::advanceMs(100);
            net->start_PeriodRecord();
        }
        // Two cycles for the case that asks for them. The kept-then-stopped case gets one, to show
        // that the dropped picture does not turn up in a later record.
        for (int n = 0; n < (c.when == AfterTwoMoreCycles ? 2 : 0) + (c.when == KeptThenStop ? 1 : 0); ++n)
            cycle();
        if (c.when == AfterItsCycleLeftTheRecent || c.when == ItsCycleNeverFinished)
            for (int n = 0; n < kGone; ++n)
                cycle();
        if (c.when == AfterStop)
            net->clearPeriodRecordAndCache();
        if (c.when != BeforeFinish && c.when != KeptThenStop && c.when != ItsCycleNeverFinished)
            deliver();
        if (c.when == AfterNextStart)
            net->finish_PeriodRecord();

        // Where it is.
        QStringList holders;
        {
            // Held in a block of its own, so the mutex is released before getValue() is called
            // below.
            std::lock_guard<std::mutex> lock(net->period_records.mutex);
            for (const DRQ_NETMN::PeriodRecords::Cycle& k : qAsConst(net->period_records.cycles)) {
                if (k.record.pictures.values().contains(path))
                    holders << k.record.uuid;
                EXPECT_TRUE(k.waiting.isEmpty()) << "nothing waits once its cycle is finished";
            }
        }
        // Comparing the whole list also fails if a second record holds the picture.
        EXPECT_EQ(holders, c.pushed ? QStringList{uuid} : QStringList()) << "the record of its own cycle holds it";
        EXPECT_EQ(net->period_records.getValue().pictures.values().contains(path), c.lastLists);

        // What the agent got, in order: a later report proves that nothing else comes.
        net->remote_link->sndRecordOperate(QJsonObject{{"remarks", "sentinel"}});
        // Reports arrive in order, so once this one is in, whatever the case sent before it is in
        // as well, and a missing picture is truly missing.
        ASSERT_TRUE(rig.waitFor(sentinel, ++sentinels));
        QStringList seen;
        for (const QJsonObject& r : rig.received().mid(before)) {
            // Pictures are taken whatever their id, so one sent with another cycle's id shows up
            // and fails the comparison. Of the reports just A's are kept, as the additional cycles
            // send their own.
            if (r.value("path").toString() == pic)
                seen << QStringLiteral("picture %1").arg(r.value("id").toString() == uuid ? "A" : r.value("id").toString());
            else if (r.value("path").toString() == info && r.value("id").toString() == uuid)
                seen << QStringLiteral("A's report");
        }
        const QStringList reportOnly{"A's report"};
        const QStringList reportThenPicture{"A's report", "picture A"};
        // In these two cases A is never finished, so not even its report goes out.
        const bool finished = c.when != KeptThenStop && c.when != ItsCycleNeverFinished;
        EXPECT_EQ(seen, c.pushed ? reportThenPicture : (finished ? reportOnly : QStringList()));

        // Told once, with the count since the start.
        told += c.pushed ? 0 : 1;
        EXPECT_EQ(log.count(QStringLiteral("result picture not pushed")), c.pushed ? 0 : 1);
        EXPECT_EQ(net->unpushed_pictures, told);
        if (!c.pushed)
            EXPECT_EQ(log.count(QStringLiteral("(%1 result pictures pushed nowhere since the start)").arg(told)), 1);
    }
    Clock::reset();
}

// After a good cycle the alarm time has no value; after a failed one it is 0, whatever the cycle
// before was. The steps cover a change in both directions and two failures in a row.
TEST_F(PeriodRecord, AlarmTimeAccountingFollowsEveryCycle)
{
    struct Step {
        int ok;
        bool result;
        bool alarmHeld;
    };
    // OK, NG, OK, then NG, NG.
    const Step steps[] = {{1, true, false}, {0, false, true}, {1, true, false}, {0, false, true}, {0, false, true}};
    for (const Step& s : steps) {
        // Set before each cycle so that a value left untouched would show as 2350, different from
        // both expected outcomes.
        net->last_alarm_ms.setValue(2350);  // the duration of an alarm cleared meanwhile
        cycle({roi(0, 0, 0, s.ok)});
        EXPECT_EQ(net->last_result.getValue(), s.result);
        // Fatal, so that the value below is read only when the state is as expected.
        ASSERT_EQ(net->last_alarm_ms.hasValue(), s.alarmHeld) << "after a cycle with ok " << s.ok;
        if (s.alarmHeld)
            EXPECT_EQ(net->last_alarm_ms.getValue(), 0) << "reset after the report that used it";
    }
}

TEST_F(PeriodRecord, FinishWithoutStartAndStopOfDetection)
{
    net->finish_PeriodRecord();
    EXPECT_FALSE(net->period_records.hasValue()) << "no cycle start, nothing to finish";

    net->start_PeriodRecord();
    engineInsert(roi(0, 0, 0, 1));
    net->clearPeriodRecordAndCache();
    EXPECT_FALSE(net->period_records.hasValue());
    EXPECT_TRUE(net->roi_cache.isEmpty());
    // A finish after the stop must not bring back the record that the stop removed.
    net->finish_PeriodRecord();
    EXPECT_FALSE(net->period_records.hasValue());
}

TEST_F(PeriodRecord, StartEmptiesTheCacheOfTheCycleBefore)
{
    // A failed ROI left over from before the start. If it survived, detect_result would be false
    // and the detail would hold two groups instead of one.
    engineInsert(roi(5, 5, 5, 0));
    cycle({roi(0, 0, 0, 1)});
    EXPECT_EQ(record().json.value("detect_result"), QJsonValue(true));
    EXPECT_EQ(record().json.value("detail").toArray().size(), 1);
}

} // namespace
