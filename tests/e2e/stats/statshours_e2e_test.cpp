// Every production count in its own hour, day and camera, in the real appliance under a fake
// clock: cycles made in known hours of two days (before and after midnight, before and after the
// morning roll-over), a second camera plugged in during the first day, with the morning shift at
// 06:00 and at 08:00. The count query (HTTP production_count_bytime), the statistics export and the
// statistics page (pictures in <build>/gallery, for looking at) are read back hour by hour. And
// the night the clock goes back, in Europe/Berlin, read back through the count query.
#include "../cyclefixture.h"
#include "../../netsvc/e2e/apicurl.h"

#include "params/wizardpara.h"
#include "support/fakeclock.h"
#include "support/fakedisks.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QThread>
#include <cstdio>
#include <ctime>
#include <gtest/gtest.h>

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
// Logged by the statistics database thread at every save of the live file.
const QString kSaveLine = QStringLiteral("statistics table exists, no need to create a new one.");
// The period of the appliance's check of the day (the minute's check, shortened for the test).
constexpr int kCheckMs = 5000;

// Cycles of one hour as the count query gives them: machine cycles and NG ones, and per camera.
struct Hour {
    int all = 0, ng = 0;
    int camAll[2] = {0, 0};
    int camNg[2] = {0, 0};
    bool operator==(const Hour& o) const
    {
        return all == o.all && ng == o.ng && camAll[0] == o.camAll[0] && camAll[1] == o.camAll[1] &&
               camNg[0] == o.camNg[0] && camNg[1] == o.camNg[1];
    }
};

QString text(const Hour& h)
{
    return QStringLiteral("%1/%2 [%3/%4 %5/%6]").arg(h.all).arg(h.ng).arg(h.camAll[0]).arg(h.camNg[0]).arg(h.camAll[1]).arg(h.camNg[1]);
}

class StatisticsHours : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (!mmtest::FakeClock::available())
            GTEST_SKIP() << "faketime is not installed";
        morning = GetParam();
        day1 = QDate(2024, 5, 1);
        day2 = day1.addDays(1);
        clock = std::make_unique<mmtest::FakeClock>(app);
        // The minute's check and save every few seconds: the test waits for saves, not minutes.
        app.options.env.insert(QStringLiteral("MM_STATS_CHECK_MS"), QString::number(kCheckMs));
        // The USB disk the export goes to.
        disks = std::make_unique<fakedisks::FakeDisks>();
        disks->installStandIns();
        disks->addSystemDisk();
        disks->addPartition("b8:17", "1111-AAAA", "sdb1", "vfat", 100, "EXPORT");
        disks->setBlkid("/dev/sda2: UUID=\"aaaa-sys\" TYPE=\"ext4\"\n/dev/sdb1: UUID=\"1111-AAAA\" TYPE=\"vfat\"\n");
        app.options.env.insert(QStringLiteral("MM_STANDIN_DIR"), mmtest::programDir() + QStringLiteral("/standins"));
        bool ok = false;
        cyclee2e::prepareCameras(app, 2, [](WizardPara& p) {
            // One detection a cycle, OK and NG told by pulses: an NG does not latch.
            p.isDetectProd = 0;
            p.isDetectEnabled[0] = 0;
            p.trigInDelay[1] = 0;
            p.okNgPulse = 1;
            p.clampPulse = 1;
            p.useStatistics = 1;
        }, &ok);
        ASSERT_TRUE(ok);
        mmtest::writeFile(app.path(QStringLiteral("cnt_net/config.json")),
                          QJsonDocument(QJsonObject{{"devicename", "press7"}, {"device_workapifunc", true}}).toJson());
        writeShiftFile();
        setCameras(1);
    }

    // The shift hours, and the statistics day that began on day1 at the morning hour.
    void writeShiftFile()
    {
        mmtest::writeFile(app.path(QStringLiteral("resstatistics.json")),
                          QJsonDocument(QJsonObject{{"time", QString::number(QDateTime(day1, QTime(morning, 0)).toSecsSinceEpoch())},
                                                    {"morningsStart", morning}, {"morningsEnd", morning + 12},
                                                    {"nightStart", morning + 12}, {"nightEnd", morning}})
                              .toJson());
    }

    // The simulated cameras of the next start: the first `n` of the two prepared.
    void setCameras(int n)
    {
        const QString path = app.path(QStringLiteral("scenario.json"));
        QJsonObject scenario = QJsonDocument::fromJson(mmtest::readFile(path)).object();
        if (allCameras.isEmpty())
            allCameras = scenario.value(QStringLiteral("cameras")).toArray();
        QJsonArray cams;
        for (int i = 0; i < n; ++i)
            cams.append(allCameras.at(i));
        scenario.insert(QStringLiteral("cameras"), cams);
        mmtest::writeFile(path, QJsonDocument(scenario).toJson());
        cameras = n;
    }

    // One machine cycle at the fake time `when`; ngCameras lists the cameras showing a part left.
    void cycle(const QDateTime& when, QList<int> ngCameras = {})
    {
        ASSERT_TRUE(clock->set(when));
        for (int k = 0; k < cameras; ++k)
            ASSERT_TRUE(app.camera(QStringLiteral("select %1 %2").arg(ngCameras.contains(k) ? 1 : 0).arg(k)).startsWith("ok"));
        QThread::msleep(300);  // the next passes pull the frames
        const int before = app.countIni(QStringLiteral("list_allcyclenum")).toStringList().value(0).toInt();
        const double since = cyclee2e::boardNow(app);
        ASSERT_TRUE(app.pulseInput(0, 300));
        ASSERT_TRUE(mmtest::waitUntil([&] {
            return app.countIni(QStringLiteral("list_allcyclenum")).toStringList().value(0).toInt() == before + 1;
        }, 10000)) << "no cycle at " << when.toString(kTimeFormat).toStdString();
        // The board has told the appliance that input 0 is off again: the next pulse is a new edge.
        ASSERT_TRUE(mmtest::waitUntil([&] {
            bool on = false;
            for (const mmtest::BoardSim::Entry& e : app.board().log()) {
                if (e.t < since || e.dir != QLatin1String("board>") || e.bytes.size() != 8 || uchar(e.bytes[1]) != 2)
                    continue;
                if (uchar(e.bytes[2]) & 1)
                    on = true;
                else if (on)
                    return true;
            }
            return false;
        }, 10000)) << "input 0 off after the cycle at " << when.toString(kTimeFormat).toStdString();
        const QDateTime hour(when.date(), QTime(when.time().hour(), 0));
        Hour& h = made[hour];
        ++h.all;
        h.ng += ngCameras.isEmpty() ? 0 : 1;
        for (int k = 0; k < cameras; ++k) {
            ++h.camAll[k];
            h.camNg[k] += ngCameras.contains(k) ? 1 : 0;
        }
    }

    // The hours from `first` to `last` as the count query answers them.
    QMap<QDateTime, Hour> query(const QDateTime& first, const QDateTime& last, QJsonObject* reply = nullptr)
    {
        const apicurl::Http h = apicurl::curl(QStringLiteral("production_count_bytime"),
                                              {{"starttime", first.toString(kTimeFormat)}, {"finishtime", last.toString(kTimeFormat)}});
        EXPECT_EQ(h.status, 200);
        const QJsonObject r = h.json.value(QStringLiteral("result")).toObject();
        if (reply)
            *reply = r;
        QMap<QDateTime, Hour> out;
        const QJsonArray all = r.value(QStringLiteral("detect_all")).toArray();
        const QJsonArray ng = r.value(QStringLiteral("detect_ng")).toArray();
        const QJsonArray allDetail = r.value(QStringLiteral("detect_all_detail")).toArray();
        const QJsonArray ngDetail = r.value(QStringLiteral("detect_ng_detail")).toArray();
        for (int i = 0; i < all.size(); ++i) {
            Hour v;
            v.all = all.at(i).toInt();
            v.ng = ng.at(i).toInt();
            for (int k = 0; k < 2; ++k) {
                v.camAll[k] = allDetail.at(k).toArray().at(i).toInt();
                v.camNg[k] = ngDetail.at(k).toArray().at(i).toInt();
            }
            out.insert(first.addSecs(3600 * i), v);
        }
        return out;
    }

    // What was made in the hours from first to last, zeros included.
    QMap<QDateTime, Hour> expected(const QDateTime& first, const QDateTime& last) const
    {
        QMap<QDateTime, Hour> out;
        for (QDateTime t = first; t <= last; t = t.addSecs(3600))
            out.insert(t, made.value(t));
        return out;
    }

    // The live file holds what was made from `from` on (its last save came after the cycles).
    bool liveFileHolds(const QDateTime& from)
    {
        const QList<QStringList> rows = app.sql(QStringLiteral("ResStatistics.db"),
                                                QStringLiteral("select value1 from resstatistics where name='statisticsjson'"));
        if (rows.isEmpty())
            return false;
        const QJsonObject day = QJsonDocument::fromJson(rows.first().join(QLatin1Char('|')).toUtf8()).object();
        int cycles = 0;
        for (const QJsonValue& g : day.value(QStringLiteral("groups")).toArray())
            for (const QJsonValue& c : g.toObject().value(QStringLiteral("datas")).toArray())
                if (c.toObject().value(QStringLiteral("cameraID")).toInt() == -1)
                    for (const QJsonValue& d : c.toObject().value(QStringLiteral("data")).toArray())
                        if (d.toObject().value(QStringLiteral("detectID")).toInt() == -1)
                            for (const char* key : {"OK", "NG"})
                                for (const QJsonValue& v : d.toObject().value(QLatin1String(key)).toArray())
                                    cycles += v.toInt();
        int wanted = 0;
        for (auto it = made.begin(); it != made.end(); ++it)
            if (it.key() >= from)
                wanted += it.value().all;
        return cycles == wanted;
    }

    void printTable(const char* title, const QMap<QDateTime, Hour>& got, const QMap<QDateTime, Hour>& want)
    {
        std::printf("%s (hour: cycles/NG [camera 1 cycles/NG, camera 2 cycles/NG])\n", title);
        for (auto it = want.begin(); it != want.end(); ++it) {
            const Hour g = got.value(it.key());
            if (it.value().all || g.all)
                std::printf("  %s  made %-18s answered %-18s%s\n", qPrintable(it.key().toString("yyyy-MM-dd hh:00")),
                            qPrintable(text(it.value())), qPrintable(text(g)), g == it.value() ? "" : "  <-- differs");
        }
    }

    // The export's counts.csv files on the USB disk, by the hours their rows name.
    QMap<QDateTime, Hour> exported(QStringList* files)
    {
        QMap<QDateTime, Hour> out;
        const QString mnt = disks->path(QStringLiteral("/mnt"));
        for (const QString& f : fakedisks::FakeDisks::filesBelow(mnt)) {
            if (!f.endsWith(QLatin1String("/counts.csv")))
                continue;
            *files << f;
            for (const QString& line : QString::fromUtf8(mmtest::readFile(mnt + QLatin1Char('/') + f)).split('\n')) {
                const QStringList c = line.split(QLatin1Char(','));  // date,hour,group,camera,detection,OK,NG
                if (c.size() != 7 || c[4] != QLatin1String("all") || c[0] == QLatin1String("date"))
                    continue;
                const QDateTime hour(QDate::fromString(c[0], QStringLiteral("yyyy-MM-dd")), QTime(c[1].toInt(), 0));
                const int all = c[5].toInt() + c[6].toInt(), ng = c[6].toInt();
                Hour& h = out[hour];
                if (c[3] == QLatin1String("all")) {
                    h.all += all;
                    h.ng += ng;
                } else if (c[3].toInt() >= 1 && c[3].toInt() <= 2) {
                    h.camAll[c[3].toInt() - 1] += all;
                    h.camNg[c[3].toInt() - 1] += ng;
                }
            }
        }
        return out;
    }

    int morning = 8;
    QDate day1, day2;
    std::unique_ptr<fakedisks::FakeDisks> disks;
    mmtest::Appliance app;
    std::unique_ptr<mmtest::FakeClock> clock;
    QJsonArray allCameras;
    int cameras = 1;
    QMap<QDateTime, Hour> made;
};

TEST_P(StatisticsHours, QueryPageAndExportAgreeHourByHourWithTheCyclesMade)
{
    auto at = [&](const QDate& d, int h, int m, int s = 0) { return QDateTime(d, QTime(h, m, s)); };

    // The first camera alone in the morning of the first day.
    ASSERT_TRUE(clock->set(at(day1, 10, 20)));
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    const int savesBefore = app.countLog(kSaveLine);
    ASSERT_NO_FATAL_FAILURE(cycle(at(day1, 10, 20)));
    ASSERT_NO_FATAL_FAILURE(cycle(at(day1, 10, 21), {0}));
    ASSERT_NO_FATAL_FAILURE(cycle(at(day1, 10, 22)));
    ASSERT_TRUE(mmtest::waitUntil([&] { return app.countLog(kSaveLine) > savesBefore && liveFileHolds(at(day1, 0, 0)); }, 75000))
        << "the minute's save";
    app.stop();

    // The second camera is plugged in at noon.
    setCameras(2);
    ASSERT_TRUE(clock->set(at(day1, 12, 30)));
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_NO_FATAL_FAILURE(cycle(at(day1, 12, 30), {1}));
    ASSERT_NO_FATAL_FAILURE(cycle(at(day1, 12, 31), {1}));
    ASSERT_NO_FATAL_FAILURE(cycle(at(day1, 12, 32)));
    // Before and after midnight, the last hour of the day, and the first of the next one before
    // the minute's check has closed the day.
    ASSERT_NO_FATAL_FAILURE(cycle(at(day1, 23, 40)));
    ASSERT_NO_FATAL_FAILURE(cycle(at(day2, 0, 10), {0}));
    ASSERT_NO_FATAL_FAILURE(cycle(at(day2, morning - 1, 50)));
    // The first cycle of the new day comes right after a check, seconds before the next one: the
    // cycle itself finds the day over.
    const int savesBeforeTheDayEnds = app.countLog(kSaveLine);
    ASSERT_TRUE(mmtest::waitUntil([&] { return app.countLog(kSaveLine) > savesBeforeTheDayEnds; }, 4 * kCheckMs))
        << "a check before the day's end";
    ASSERT_NO_FATAL_FAILURE(cycle(at(day2, morning, 0, 5), {0, 1}));
    ASSERT_NO_FATAL_FAILURE(cycle(at(day2, morning, 0, 6)));

    // The roll-over archives the first day; the live file holds the second one's cycles.
    const QString archive = app.path(QStringLiteral("ResStatistics/%1.db").arg(day1.toString("yyyy-MM-dd")));
    ASSERT_TRUE(mmtest::waitUntil([&] { return QFileInfo::exists(archive); }, 75000)) << "the first day archived";
    EXPECT_TRUE(mmtest::waitUntil([&] { return liveFileHolds(at(day2, morning, 0)); }, 75000)) << "the second day saved";

    const QDateTime first = at(day1, 9, 0), last = at(day2, morning + 1, 0);
    QJsonObject reply;
    const QMap<QDateTime, Hour> answered = query(first, last, &reply);
    const QMap<QDateTime, Hour> want = expected(first, last);
    printTable("count query", answered, want);
    EXPECT_EQ(reply.value(QStringLiteral("detect_all")).toArray().size(), want.size()) << "one value per hour";
    EXPECT_TRUE(answered == want);

    // The statistics page: the second day, then the first one, all cameras and camera 2.
    const QString shots = mmtest::galleryDir() + QStringLiteral("/statshours-%1-").arg(morning);
    QDir().mkpath(mmtest::galleryDir());
    auto tap = [&](int x, int y) {
        EXPECT_TRUE(app.tap(x, y));
        QThread::msleep(800);
    };
    tap(800, 500);   // a press on the camera view shows the side menu
    tap(1800, 520);  // "Statistics"
    EXPECT_TRUE(app.screenshot(shots + "day2.png"));
    tap(80, 141);    // the second row of the day list: the first day
    EXPECT_TRUE(app.screenshot(shots + "day1.png"));
    tap(671, 91);    // the tab of camera 2
    EXPECT_TRUE(app.screenshot(shots + "day1-camera2.png"));

    // The export of the last seven days onto the USB disk: "Export DT", "7 days", "Confirm".
    auto syncs = [&] {
        int n = 0;
        for (const mmtest::Appliance::Command& c : app.commands())
            n += c.text == QLatin1String("sync") ? 1 : 0;
        return n;
    };
    const int syncsBefore = syncs();
    // Each tap waits for what it changes on the screen (the dialog, the ticked range): the page
    // redraws at every save, and a tap made before the dialog is up would land on the page.
    const QString probe = shots + QStringLiteral("probe.png");
    auto tapUntilChanged = [&](int x, int y, const QRect& area) {
        ASSERT_TRUE(app.screenshot(probe));
        const QImage before = QImage(probe).copy(area);
        EXPECT_TRUE(app.tap(x, y));
        ASSERT_TRUE(app.waitForScreen(probe, [&](const QImage& s) { return s.copy(area) != before; }))
            << "no change on the screen after the tap at " << x << ", " << y;
    };
    ASSERT_NO_FATAL_FAILURE(tapUntilChanged(1760, 35, QRect(600, 380, 400, 240)));  // "Export DT": the dialog
    ASSERT_NO_FATAL_FAILURE(tapUntilChanged(857, 415, QRect(837, 400, 40, 30)));    // "7 days" ticked
    QFile::remove(probe);
    tap(698, 583);
    QStringList files;
    QMap<QDateTime, Hour> rows;
    ASSERT_TRUE(mmtest::waitUntil([&] {
        files.clear();
        rows = exported(&files);
        return files.size() == 2;
    }, 30000)) << "counts.csv of both days on the disk";
    ASSERT_TRUE(mmtest::waitUntil([&] { return syncs() > syncsBefore; }, 30000)) << "the export ends with its sync";
    files.clear();
    rows = exported(&files);
    QThread::msleep(500);
    EXPECT_TRUE(app.screenshot(shots + "exported.png"));
    tap(959, 640);  // the end of the export: "OK"
    std::printf("export: %s\n", qPrintable(files.join(QLatin1Char(' '))));
    const QMap<QDateTime, Hour> wantRows = expected(at(day1, morning, 0), at(day2.addDays(1), morning - 1, 0));
    printTable("export", rows, wantRows);
    EXPECT_TRUE(rows == wantRows) << "one row per hour of each day, each in its own hour";
    EXPECT_TRUE(app.running());
}

INSTANTIATE_TEST_SUITE_P(MorningShift, StatisticsHours, ::testing::Values(6, 8),
                         [](const ::testing::TestParamInfo<int>& i) { return QStringLiteral("At%1").arg(i.param).toStdString(); });

// The same appliance in a time zone with summer time, across the autumn change (2026-10-25: 03:00
// summer time becomes 02:00 again, a statistics day of 25 hours): the count query gives one value
// per hour of the wall clock, the hour shown twice holding the cycles of both, and every cycle in
// the hour the wall clock showed when it was made.
class StatisticsHoursSummerTime : public StatisticsHours {
protected:
    void SetUp() override
    {
        savedTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
        app.options.env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
        StatisticsHours::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        day1 = QDate(2026, 10, 24);
        day2 = day1.addDays(1);
        writeShiftFile();
    }
    void TearDown() override
    {
        StatisticsHours::TearDown();
        if (savedTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", savedTz);
        tzset();
    }
    QByteArray savedTz;
};

TEST_P(StatisticsHoursSummerTime, TheHourShownTwiceIsOneHourAndEveryCycleInItsWallClockHour)
{
    const QDateTime before(day2, QTime(1, 30));  // summer time
    ASSERT_EQ(before.offsetFromUtc(), 7200) << "the test process runs in Europe/Berlin";
    const QDateTime firstOfTwice = before.addSecs(3600);    // 02:30 summer time
    const QDateTime secondOfTwice = before.addSecs(7200);   // 02:30 winter time
    ASSERT_EQ(secondOfTwice.time(), QTime(2, 30));
    ASSERT_TRUE(clock->set(QDateTime(day1, QTime(23, 50))));
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    const int savesBefore = app.countLog(kSaveLine);
    ASSERT_NO_FATAL_FAILURE(cycle(QDateTime(day1, QTime(23, 50))));
    ASSERT_NO_FATAL_FAILURE(cycle(before));
    ASSERT_NO_FATAL_FAILURE(cycle(firstOfTwice, {0}));
    ASSERT_NO_FATAL_FAILURE(cycle(secondOfTwice));
    ASSERT_NO_FATAL_FAILURE(cycle(QDateTime(day2, QTime(7, 30))));
    ASSERT_NO_FATAL_FAILURE(cycle(QDateTime(day2, QTime(7, 31)), {0}));
    ASSERT_TRUE(mmtest::waitUntil([&] { return app.countLog(kSaveLine) > savesBefore && liveFileHolds(QDateTime(day1, QTime(0, 0))); }, 75000))
        << "the minute's save";

    // The wall-clock hours from 22:00 to 07:00: 10 of them, 02:00 once.
    QStringList wall;
    for (int i = 0; i < 10; ++i)
        wall << QStringLiteral("%1 %2").arg(day1.addDays((22 + i) / 24).toString("yyyy-MM-dd")).arg((22 + i) % 24, 2, 10, QLatin1Char('0'));
    QMap<QString, Hour> want;
    for (auto it = made.begin(); it != made.end(); ++it) {
        Hour& h = want[it.key().toString(QStringLiteral("yyyy-MM-dd hh"))];
        h.all += it.value().all;
        h.ng += it.value().ng;
    }
    const apicurl::Http h = apicurl::curl(QStringLiteral("production_count_bytime"),
                                          {{"starttime", QStringLiteral("%1 22:00:00").arg(day1.toString("yyyy-MM-dd"))},
                                           {"finishtime", QStringLiteral("%1 07:59:59").arg(day2.toString("yyyy-MM-dd"))}});
    ASSERT_EQ(h.status, 200);
    const QJsonObject r = h.json.value(QStringLiteral("result")).toObject();
    const QJsonArray all = r.value(QStringLiteral("detect_all")).toArray();
    const QJsonArray ng = r.value(QStringLiteral("detect_ng")).toArray();
    QStringList gotRows, wantRows;
    for (int i = 0; i < wall.size(); ++i) {
        gotRows << QStringLiteral("%1 %2/%3").arg(wall.at(i)).arg(all.at(i).toInt()).arg(ng.at(i).toInt());
        wantRows << QStringLiteral("%1 %2/%3").arg(wall.at(i)).arg(want.value(wall.at(i)).all).arg(want.value(wall.at(i)).ng);
    }
    EXPECT_EQ(all.size(), wall.size()) << "one value per hour of the wall clock";
    EXPECT_EQ(gotRows.join(QStringLiteral("; ")).toStdString(), wantRows.join(QStringLiteral("; ")).toStdString());
    EXPECT_EQ(want.value(wall.at(4)).all, 2) << "both 02:30 in the hour shown twice";
    EXPECT_TRUE(app.running());
}

INSTANTIATE_TEST_SUITE_P(Berlin, StatisticsHoursSummerTime, ::testing::Values(8),
                         [](const ::testing::TestParamInfo<int>& i) { return QStringLiteral("At%1").arg(i.param).toStdString(); });

} // namespace

