// The whole appliance at once: the real binary laid out as scripts/run lays it, four simulated
// cameras, the simulated board, every network function on, with our agent reading the shared
// video, two python3 subscribers, curl, mbpoll and pymodbus, and a fake USB disk, all in the test's
// own PID, network and IPC namespaces (wholerig.h).
#include "wholerig.h"

#include "agente2e.h"
#include "netsvcsupport.h"
#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

using whole::Counts;
using whole::Rig;

constexpr int kCameras = 4;
constexpr int kKept = 3;  // pictures kept per result folder

// The longest GUI-thread stall accepted. Under a sanitizer our own code runs about three times
// slower (the stall samples show the GUI thread painting: the main window grabbed for the shared
// video, the camera views), and the load of a sanitizer suite preempts that work in proportion:
// the limit stretches by the time factor like every other bound of the sanitizer build. A wait
// that does not depend on our code's speed (a copy or a backup in the GUI thread) counts against
// the plain build's limit there.
#ifdef MM_TEST_TIME_FACTOR
constexpr int kStallLimitMs = whole::kStallLimitMs * MM_TEST_TIME_FACTOR;
#else
constexpr int kStallLimitMs = whole::kStallLimitMs;
#endif

const QString kAlarmStart = QStringLiteral("/inline/bymain/alarm_starttiming");
const QString kAlarmFinish = QStringLiteral("/inline/bymain/alarm_finishtiming");
const QString kAlarmPicture = QStringLiteral("/inline/bymain/alarmpicture");

// Mould detection only (the second, on input 0 after 0.3 s); a latched NG is released by the timed
// release after 3 s; a few pictures kept per folder, so that the folders reach their limit.
void wholeParameters(WizardPara& p)
{
    p.isDetectProd = 0;
    p.isDetectEnabled[0] = 0;
    p.moldNgTimedRelease = 1;
    p.out4Pulse = 30;
    p.picNumOK = kKept;
    p.picNumNG = kKept;
}

// The shared video read by the video reader for `seconds`: the frames it copied.
class VideoReader {
public:
    void start(const mmtest::Appliance& app, double seconds)
    {
        const QList<agente2e::Report> offers = agente2e::reports(app, QStringLiteral("/inline/bymain/offervideomem"));
        if (offers.isEmpty())
            return;
        const QJsonObject share = offers.last().body.value("memoryinfo").toArray().first().toObject();
        proc_.start("/usr/bin/python3", {mmtest::sourceDir() + "/tests/netsvc/videoreader.py", "read",
                                         QString::number(share.value("shmid").toInt()), QString::number(share.value("semid").toInt()),
                                         QString::number(share.value("width").toInt()), QString::number(share.value("height").toInt()),
                                         QString::number(seconds), app.path("frame.i420")});
    }
    int frames()
    {
        if (proc_.state() == QProcess::NotRunning && proc_.exitCode() != 0)
            return -1;
        proc_.waitForFinished(30000);
        return QJsonDocument::fromJson(proc_.readAllStandardOutput()).object().value("frames").toArray().size();
    }

private:
    QProcess proc_;
};

int pictureFolders(const QString& root)
{
    int n = 0;
    for (QDirIterator it(root, {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++n;
    return n;
}

// The rig laid out with the whole-test parameters and started, with both subscribers when asked.
void bringUp(Rig& rig, bool subscribers = true)
{
    ASSERT_TRUE(rig.prepare(wholeParameters));
    QString why;
    ASSERT_TRUE(rig.start(&why)) << why.toStdString();
    if (subscribers) {
        ASSERT_TRUE(rig.subscribe(&why)) << why.toStdString();
    }
}

// Counts agree everywhere after OK cycles; an NG latched and released, then the counters
// cleared through Modbus (function 16) and through the API.
TEST(WholeAppliance, CountsAgreeEverywhereAndAnNgIsLatchedReleasedAndCleared)
{
    MM_AGENT_E2E_NAMESPACES();
    Rig rig(kCameras);
    ASSERT_NO_FATAL_FAILURE(bringUp(rig));
    VideoReader video;
    video.start(rig.app, 6.0);

    // OK cycles, the counts everywhere.
    const int kCycles = 5;
    for (int c = 1; c <= kCycles; ++c) {
        rig.trigger(false);
        ASSERT_TRUE(rig.waitForCuts(c)) << rig.counts().text().toStdString();
        // The cycle is over once every camera's picture of it is pushed.
        ASSERT_TRUE(mmtest::waitUntil([&] { return rig.pictures.count() >= c * kCameras; }, 10000))
            << "cycle " << c << ": " << rig.counts().text().toStdString();
    }
    EXPECT_GT(video.frames(), 100) << "the agent's video reader copied frames while the cycles ran";
    Counts n;
    // count.ini is written by its own thread: it may follow the pushes by a moment.
    ASSERT_TRUE(mmtest::waitUntil([&] {
        n = rig.counts();
        return n.agentCycles >= kCycles && n.pushedInfo >= kCycles && n.cycleNum.value(0) >= kCycles;
    }, 10000)) << n.text().toStdString();
    std::printf("after %d OK cycles: %s\n", kCycles, qPrintable(n.text()));
    EXPECT_EQ(n.boardCuts, kCycles);
    EXPECT_EQ(n.cycleNum, QList<int>({kCycles, kCycles, kCycles, kCycles}));
    EXPECT_EQ(n.allNum, QList<int>({kCycles, kCycles, kCycles, kCycles})) << "one inspection a cycle per camera";
    EXPECT_EQ(n.ngCycles, 0);
    EXPECT_EQ(n.apiDetectAll, kCycles);
    EXPECT_EQ(n.apiDetectNg, 0);
    EXPECT_EQ(n.modbus[0], 1) << "detecting";
    EXPECT_EQ(n.modbus[1], 0) << "nothing latched";
    EXPECT_EQ(n.modbus[2], kCycles);
    EXPECT_EQ(n.modbus[3], 0);
    EXPECT_EQ(n.pushedInfo, kCycles);
    EXPECT_EQ(n.pushedPictures, kCycles * kCameras);
    EXPECT_EQ(n.agentCycles, kCycles);
    EXPECT_EQ(n.runRows, 0);
    for (int cam = 1; cam <= kCameras; ++cam) {
        const QString folder = QStringLiteral("camera%1/detect2/OK").arg(cam);
        EXPECT_EQ(rig.localPictures(folder), kKept) << folder.toStdString() << ": at its limit";
        EXPECT_TRUE(mmtest::waitUntil([&] { return rig.diskPictures(folder) == kCycles; }, 10000))
            << folder.toStdString() << " on the USB disk: " << rig.diskPictures(folder);
    }
    EXPECT_EQ(pictureFolders(rig.app.path("alarmimage")), kCameras * kKept);

    // An NG: latched, outputs cut, register 1 and detect_status set, the alarm at the agent
    // with its picture, released by the timed release.
    const double t = rig.trigger(true);
    cyclee2e::Word latch{};
    ASSERT_TRUE(mmtest::waitUntil([&] {
        for (const cyclee2e::Word& w : cyclee2e::outputWords(rig.app))
            if (w.t >= t && ((w.word ^ rig.inverted) & 0b101) == 0b101) {
                latch = w;
                return true;
            }
        return false;
    }, 8000)) << "mould cut and alarm at the board";
    // Read at once: the timed release comes 3 s after the NG, and a screenshot on a loaded
    // machine may take most of that.
    int regs[4] = {-1, -1, -1, -1};
    ASSERT_TRUE(Rig::modbus(regs));
    EXPECT_EQ(regs[0], 0) << "latched: not detecting";
    EXPECT_EQ(regs[1], 2) << "the mould detection latched";
    QJsonObject infos;
    ASSERT_EQ(whole::api("get_product_infos", {}, &infos), 200);
    EXPECT_EQ(infos.value("result").toObject().value("detect_status").toInt(), 2);
    // The screen with the four cameras and the latched NG, for looking at (<build>/gallery).
    QThread::msleep(600);  // the views show the result
    QDir().mkpath(mmtest::galleryDir());
    EXPECT_TRUE(rig.app.screenshot(mmtest::galleryDir() + "/appliance-whole-ng-latched.png"));
    ASSERT_TRUE(mmtest::waitUntil([&] { return !agente2e::reports(rig.app, kAlarmStart).isEmpty(); }, 8000));
    ASSERT_TRUE(mmtest::waitUntil([&] { return agente2e::reports(rig.app, kAlarmPicture).size() >= 1; }, 8000));
    ASSERT_TRUE(mmtest::waitUntil([&] { return !agente2e::reports(rig.app, kAlarmFinish).isEmpty(); }, 8000))
        << "the timed release finishes the alarm";
    const QString alarmId = agente2e::reports(rig.app, kAlarmStart).first().body.value("uuid").toString();
    EXPECT_EQ(agente2e::reports(rig.app, kAlarmFinish).first().body.value("uuid").toString(), alarmId);
    ASSERT_TRUE(mmtest::waitUntil([&] {
        return Rig::modbus(regs) && regs[0] == 1 && regs[1] == 0;
    }, 5000)) << "released: detecting again";
    // The released mould is skipped: the NG and the skipped cycle are both counted, as NG cycles.
    ASSERT_TRUE(mmtest::waitUntil([&] {
        n = rig.counts();
        return n.cycleNum.value(0) == kCycles + 2 && n.pushedInfo == kCycles + 2 && n.agentCycles == kCycles + 2;
    }, 8000)) << n.text().toStdString();
    std::printf("after the NG: %s\n", qPrintable(n.text()));
    EXPECT_EQ(n.cycleNum, QList<int>({kCycles + 2, kCycles + 2, kCycles + 2, kCycles + 2}));
    EXPECT_EQ(n.apiDetectAll, kCycles + 2);
    EXPECT_EQ(n.modbus[2], kCycles + 2);
    EXPECT_EQ(n.ngCycles, 2);
    EXPECT_EQ(n.apiDetectNg, 2);
    EXPECT_EQ(n.modbus[3], 1) << "one NG inspection";
    EXPECT_EQ(n.runRows, 2) << "operation-log rows: the NG and its timed release";
    EXPECT_EQ(n.boardCuts, kCycles + 1) << "one trigger, one cut";
    EXPECT_EQ(agente2e::reports(rig.app, kAlarmStart).size(), 1);
    EXPECT_EQ(agente2e::reports(rig.app, kAlarmFinish).size(), 1);
    EXPECT_EQ(rig.localPictures("camera1/detect2/NG"), 1);

    // Cleared through function 16 (registers 3 and 4): the per-camera counts go.
    QProcess mbpoll;
    mbpoll.start("mbpoll", {"-m", "tcp", "-0", "-a", "1", "-r", "3", "-t", "4", "-1", "-p", "502", "127.0.0.1", "0", "1"});
    ASSERT_TRUE(mbpoll.waitForFinished(15000));
    ASSERT_EQ(mbpoll.exitCode(), 0) << mbpoll.readAll().toStdString();
    ASSERT_TRUE(Rig::modbus(regs));
    EXPECT_EQ(regs[2], 0);
    EXPECT_TRUE(mmtest::waitUntil([&] { return rig.counts().allNum == QList<int>({0, 0, 0, 0}); }, 5000))
        << rig.counts().text().toStdString();
    // And through the API: an "API" row in the operation log.
    const int apiRows = rig.app.sql("RECORD.db", "SELECT COUNT(*) FROM RECORD WHERE recordtype = 'API'").value(0).value(0).toInt();
    ASSERT_EQ(whole::api("set_clear_curcount"), 200);
    EXPECT_TRUE(mmtest::waitUntil([&] {
        return rig.app.sql("RECORD.db", "SELECT COUNT(*) FROM RECORD WHERE recordtype = 'API'").value(0).value(0).toInt() == apiRows + 1;
    }, 5000));

    // The statistics day file holds every cycle once it is saved (every 60 s).
    EXPECT_TRUE(mmtest::waitUntil([&] { return rig.counts().statsCycles == kCycles + 2; }, 75000))
        << rig.counts().text().toStdString();
    EXPECT_TRUE(rig.app.running());
    // What the appliance controls: the GUI thread standing still in our own code (a durable write,
    // a copy, a backup waiting in a handler) and the CPU time it ran in one stall. A stall every
    // sample of which found it in the toolkit, waiting for the display server that a loaded machine
    // left without a core, is the machine's: its length by the clock is printed, not bounded.
    std::printf("GUI stalls: %d, longest %d ms, of its own %d ms, of our code %d ms, most CPU in one %d ms\n",
                rig.app.stallCount(), rig.app.longestStallMs(), rig.app.longestOwnStallMs(),
                rig.app.longestOwnStallOfOurCodeMs(), rig.app.longestStallCpuMs());
    EXPECT_LT(rig.app.longestOwnStallOfOurCodeMs(), kStallLimitMs) << rig.app.stallCount() << " stall lines:\n"
                                                                   << rig.app.stallLines().toStdString();
    EXPECT_LT(rig.app.longestStallCpuMs(), kStallLimitMs) << rig.app.stallLines().toStdString();
}

} // namespace

namespace {

// The files of the program folder matching pattern, the system root and the subscribers' folders
// left out.
QStringList filesBelow(const QString& dir, const QString& pattern)
{
    QStringList out;
    for (QDirIterator it(dir, {pattern}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString f = it.next();
        if (!f.contains(QLatin1String("/sysroot/")) && !f.contains(QLatin1String("/sub_")))
            out << f;
    }
    return out;
}

// A power cut in the middle of a cycle, and the start after it: every database passes its
// integrity check, every JSON file parses, the counters and the subscriptions are kept.
TEST(WholeAppliance, AKillMidCycleLeavesSoundFilesAndTheRestartKeepsCountersAndSubscriptions)
{
    MM_AGENT_E2E_NAMESPACES();
    Rig rig(kCameras);
    ASSERT_NO_FATAL_FAILURE(bringUp(rig));
    QString why;
    const int kCycles = 3;
    for (int c = 1; c <= kCycles; ++c) {
        rig.trigger(false);
        ASSERT_TRUE(rig.waitForCuts(c)) << rig.counts().text().toStdString();
        ASSERT_TRUE(mmtest::waitUntil([&] { return rig.pictures.count() >= c * kCameras; }, 10000)) << "cycle " << c;
    }
    // Killed while the cycle's delay runs and while its pictures are stored: the trigger returns
    // 300 ms after the appliance read the input, the moment of the cut.
    rig.trigger(false);
    rig.app.stop();
    const Counts before = rig.counts();
    std::printf("killed mid-cycle: %s\n", qPrintable(before.text()));

    const QStringList dbs = filesBelow(rig.app.dir(), QStringLiteral("*.db"));
    EXPECT_GE(dbs.size(), 4);
    for (const QString& db : dbs) {
        QProcess sqlite;
        sqlite.start("sqlite3", {db, "PRAGMA integrity_check;"});
        ASSERT_TRUE(sqlite.waitForFinished(15000));
        EXPECT_EQ(sqlite.readAllStandardOutput().trimmed(), "ok") << db.toStdString();
    }
    const QStringList json = filesBelow(rig.app.dir(), QStringLiteral("*.json"));
    EXPECT_GE(json.size(), 2);
    for (const QString& f : json) {
        QJsonParseError err{};
        QJsonDocument::fromJson(mmtest::readFile(f), &err);
        EXPECT_EQ(err.error, QJsonParseError::NoError) << f.toStdString() << ": " << err.errorString().toStdString();
    }

    // The restart: the counts the killed run wrote (the cut cycle counted or not), the
    // subscribers still registered, the agent reached again.
    ASSERT_TRUE(rig.start(&why)) << why.toStdString();
    Counts after;
    ASSERT_TRUE(mmtest::waitUntil([&] { after = rig.counts(); return after.apiDetectAll >= 0; }, 10000));
    std::printf("after the restart: %s\n", qPrintable(after.text()));
    const int kept = after.cycleNum.value(0);
    EXPECT_GE(kept, kCycles);
    EXPECT_LE(kept, kCycles + 1);
    EXPECT_EQ(after.cycleNum, QList<int>({kept, kept, kept, kept}));
    EXPECT_EQ(after.apiDetectAll, kept);
    EXPECT_EQ(after.modbus[2], kept);
    // Killed before the cycle's result was kept, its mould may still hold the part: it comes back
    // latched until its timed release, the skipped mould counted then.
    int base = kept;
    if (after.runRows > 0) {
        int regs[4] = {};
        ASSERT_TRUE(mmtest::waitUntil([&] { return Rig::modbus(regs) && regs[0] == 1 && regs[1] == 0; }, 10000))
            << "released: detecting again";
        ASSERT_TRUE(mmtest::waitUntil([&] {
            after = rig.counts();
            return after.cycleNum.value(0) == kept + 1;
        }, 10000)) << after.text().toStdString();
        base = kept + 1;
    }
    const int infoBefore = rig.info.count(), picturesBefore = rig.pictures.count(), agentBefore = rig.counts().agentCycles;
    rig.trigger(false);
    ASSERT_TRUE(mmtest::waitUntil([&] { return rig.counts().cycleNum.value(0) == base + 1; }, 10000));
    EXPECT_TRUE(mmtest::waitUntil([&] { return rig.info.count() == infoBefore + 1; }, 10000)) << "the record pushed without a new subscription";
    EXPECT_TRUE(mmtest::waitUntil([&] { return rig.pictures.count() == picturesBefore + kCameras; }, 10000));
    EXPECT_TRUE(mmtest::waitUntil([&] { return rig.counts().agentCycles == agentBefore + 1; }, 10000));
    EXPECT_TRUE(rig.app.running());
}

} // namespace

namespace {

// Hostile requests to the API in a loop for `seconds`: an injection in the operation-log query,
// a count over every year, a picture outside ./alarmimage, a body that is no JSON, a head with no
// end, a huge declared length.
QString hostileScript(int seconds)
{
    return mmtest::writeFile(QStringLiteral("hostile.sh"), QStringLiteral(
        "#!/bin/sh\n"
        "end=$(($(date +%s) + %1))\n"
        "u=http://127.0.0.1:10100/v18/http\n"
        "while [ $(date +%s) -lt $end ]; do\n"
        "  curl -s -o /dev/null -m 5 -H 'Content-Type: application/json' --data-binary "
        "'{\"datetime_start\":\"0001-01-01 00:00:00\",\"datetime_end\":\"9999-12-31 23:59:59\",\"operator\":\"x'\"'\"' OR '\"'\"'1'\"'\"'='\"'\"'1\"}' $u/get_records &\n"
        "  curl -s -o /dev/null -m 5 -H 'Content-Type: application/json' --data-binary "
        "'{\"starttime\":\"0001-01-01 00:00:00\",\"finishtime\":\"9999-12-31 23:59:59\"}' $u/production_count_bytime &\n"
        "  curl -s -o /dev/null -m 5 -H 'Content-Type: application/json' --data-binary "
        "'{\"camera_index\":0,\"detect_index\":0,\"detect_result\":true,\"picture_name\":\"../../PARAM.db\"}' $u/get_detected_picture &\n"
        "  curl -s -o /dev/null -m 5 -H 'Content-Type: application/json' --data-binary '{\"subscriber\":' $u/subscriber_baseinfo &\n"
        "  printf 'POST /v18/http/get_product_infos HTTP/1.1\\r\\nContent-Length: 99999999999\\r\\n\\r\\n{' | timeout 2 socat - TCP:127.0.0.1:10100 >/dev/null 2>&1 &\n"
        "  head -c 70000 /dev/urandom | timeout 2 socat - TCP:127.0.0.1:10100 >/dev/null 2>&1 &\n"
        "  wait\n"
        "done\n").arg(seconds).toUtf8());
}

// While the cycles run: the agent killed, a subscriber gone, hostile HTTP input, the USB disk
// pulled while pictures are copied, a camera lost and back. Every trigger is still cut and
// counted, and what is left keeps working.
TEST(WholeAppliance, TheCycleGoesOnThroughFaultsAroundIt)
{
    MM_AGENT_E2E_NAMESPACES();
    Rig rig(kCameras);
    ASSERT_NO_FATAL_FAILURE(bringUp(rig));
    QString why;
    QProcess hostile;
    hostile.start("sh", {hostileScript(40)});
    ASSERT_TRUE(hostile.waitForStarted());

    int triggers = 0;
    const auto cycle = [&](const char* during) {
        rig.trigger(false);
        ++triggers;
        EXPECT_TRUE(rig.waitForCuts(triggers)) << during << ": " << rig.counts().text().toStdString();
        EXPECT_TRUE(mmtest::waitUntil([&] { return rig.counts().cycleNum.value(0) == triggers; }, 8000))
            << during << ": " << rig.counts().text().toStdString();
        EXPECT_TRUE(rig.waitForCycleEnd()) << during << ": the mould's delay is over";
    };
    cycle("hostile requests");

    // The agent killed: started again; the cycle made while it was down reaches the new one too.
    const QList<qint64> agents = netsvctest::processes("pynet_monitor");
    ASSERT_EQ(agents.size(), 1);
    ::kill(pid_t(agents.first()), SIGKILL);
    cycle("the agent killed");
    ASSERT_TRUE(mmtest::waitUntil([&] {
        const QList<qint64> now = netsvctest::processes("pynet_monitor");
        return now.size() == 1 && now.first() != agents.first();
    }, 15000)) << "the agent is started again";
    ASSERT_TRUE(rig.agentRegistered(&why)) << why.toStdString();

    // A subscriber gone: the other still gets every picture.
    rig.info.stop();
    const int picturesBefore = rig.pictures.count();
    cycle("a subscriber gone");
    EXPECT_TRUE(mmtest::waitUntil([&] { return rig.pictures.count() == picturesBefore + kCameras; }, 10000));

    // The USB disk pulled right after a trigger, while that cycle's pictures are copied.
    rig.trigger(false);
    ++triggers;
    QThread::msleep(150);  // 450 ms after the cut
    rig.disks.pull("b8:17", Rig::kDiskUuid);
    EXPECT_TRUE(rig.waitForCuts(triggers));
    EXPECT_TRUE(mmtest::waitUntil([&] { return !rig.disks.mounts().join('\n').contains("/dev/sdb1 "); }, 10000)) << "unmounted";
    EXPECT_TRUE(rig.waitForCycleEnd());
    cycle("the USB disk pulled");
    EXPECT_EQ(rig.localPictures("camera1/detect2/OK"), kKept) << "the pictures are still stored locally";

    // A camera lost and back after two failed reconnections.
    ASSERT_TRUE(rig.app.camera("fail-reconnect 1 2").startsWith("ok"));
    ASSERT_TRUE(rig.app.camera("lose 1").startsWith("ok"));
    const QString backLine = mmtest::uiText(656, 0).section(QStringLiteral("\\"), 0, 0);
    ASSERT_TRUE(rig.app.waitForRecord(QRegularExpression(QRegularExpression::escape(backLine)), 20000)) << "camera 2 back";
    QThread::msleep(1500);
    cycle("a camera lost and back");

    hostile.waitForFinished(60000);
    cycle("after it all");
    const Counts n = rig.counts();
    std::printf("after the faults: %s\n", qPrintable(n.text()));
    EXPECT_EQ(n.cycleNum, QList<int>({triggers, triggers, triggers, triggers}));
    EXPECT_EQ(n.apiDetectAll, triggers);
    EXPECT_EQ(n.modbus[2], triggers);
    EXPECT_EQ(n.ngCycles, 0);
    EXPECT_TRUE(mmtest::waitUntil([&] { return rig.counts().agentCycles == triggers; }, 10000))
        << "every cycle reached an agent, the one while it was down once the new one was ready: "
        << rig.counts().text().toStdString();

    // A camera lost while the mould's delay counts: the run is judged NG on it, and nothing lets
    // the mould close while the camera is away, the NG's timed release 3 s later included. Once
    // it is back, the next OK cycle releases the mould.
    auto mouldWords = [&](double from) {
        QList<cyclee2e::Word> w;
        for (const cyclee2e::Word& x : cyclee2e::outputWords(rig.app))
            if (x.t >= from)
                w << cyclee2e::Word{x.t, (x.word ^ rig.inverted) & 1};
        return w;
    };
    ASSERT_TRUE(rig.app.selectFrame(0));
    ASSERT_TRUE(rig.app.camera("fail-reconnect 1 forever").startsWith("ok"));
    const double t0 = cyclee2e::boardNow(rig.app);
    ASSERT_TRUE(rig.app.setInput(0, true));
    ASSERT_TRUE(mmtest::waitUntil([&] {
        const QList<cyclee2e::Word> w = mouldWords(t0);
        return !w.isEmpty() && w.last().word == 1;
    }, 5000)) << "the cut at the trigger";
    ASSERT_TRUE(rig.app.camera("lose 1").startsWith("ok"));  // well inside the 0.3 s delay
    const double lost = cyclee2e::boardNow(rig.app);
    ASSERT_TRUE(rig.app.setInput(0, false));
    ASSERT_TRUE(mmtest::waitUntil([&] { return cyclee2e::boardNow(rig.app) > lost + 4.5; }, 10000));
    for (const cyclee2e::Word& w : mouldWords(lost))
        EXPECT_EQ(w.word, 1) << "mould close allowed " << w.t - lost << " s after camera 2 was lost";
    EXPECT_TRUE(rig.app.waitForRecord(QRegularExpression(QRegularExpression::escape(mmtest::uiText(103, 0))), 5000))
        << "the timed release skipped the NG";
    ASSERT_TRUE(rig.app.camera("fail-reconnect 1 0").startsWith("ok"));
    ASSERT_TRUE(mmtest::waitUntil([&] {
        int back = 0;
        for (const mmtest::Appliance::Record& r : rig.app.records())
            back += r.remarks.startsWith(backLine);
        return back >= 2;
    }, 8000)) << "camera 2 back";
    QThread::msleep(1500);
    const double t1 = rig.trigger(false);
    EXPECT_TRUE(mmtest::waitUntil([&] {
        const QList<cyclee2e::Word> w = mouldWords(t1);
        return !w.isEmpty() && w.last().word == 0;
    }, 8000)) << "an OK cycle releases the mould again";
    EXPECT_TRUE(rig.app.running());
}

// Midnight under faketime: the operation log and the statistics are archived by day, and
// get_records answers across both days.
TEST(WholeAppliance, MidnightArchivesTheLogAndTheStatisticsByDay)
{
    MM_AGENT_E2E_NAMESPACES();
    const QString lib = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
    if (!QFileInfo::exists(lib))
        GTEST_SKIP() << "faketime is not installed";
    Rig rig(kCameras);
    ASSERT_TRUE(rig.prepare(wholeParameters));
    // The program's clock runs from 23:59:30 of today; the statistics day starts at midnight.
    const QDate day1 = QDate::currentDate(), day2 = day1.addDays(1);
    const QDateTime fakeStart(day1, QTime(23, 59, 30));
    const qint64 offset = QDateTime::currentDateTime().secsTo(fakeStart);
    mmtest::writeFile(rig.app.path("resstatistics.json"),
                      QJsonDocument(QJsonObject{{"morningsStart", 0}, {"morningsEnd", 12}, {"nightStart", 12}, {"nightEnd", 0},
                                                {"time", QString::number(QDateTime(day1, QTime(0, 0)).toSecsSinceEpoch())}})
                          .toJson());
    rig.app.options.env.insert("LD_PRELOAD", lib);
    rig.app.options.env.insert("FAKETIME", QStringLiteral("%1%2").arg(offset >= 0 ? "+" : "").arg(offset));
    rig.app.options.env.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
    rig.app.options.env.insert("FAKETIME_NO_CACHE", "1");
    QString why;
    ASSERT_TRUE(rig.start(&why)) << why.toStdString();
    const QDateTime fakeNow = QDateTime::currentDateTime().addSecs(offset);
    ASSERT_LT(fakeNow.secsTo(QDateTime(day2, QTime(0, 0))), 30);
    ASSERT_GT(fakeNow.secsTo(QDateTime(day2, QTime(0, 0))), 2) << "the start-up ran into the new day";

    // After midnight: an NG (its rows go into the new day's log), and the first statistics save.
    ASSERT_TRUE(mmtest::waitUntil([&] { return QDateTime::currentDateTime().addSecs(offset) > QDateTime(day2, QTime(0, 0, 2)); }, 40000));
    rig.trigger(true);
    ASSERT_TRUE(rig.waitForCuts(1));
    const QString archive = rig.app.path("RECORD/" + day1.toString("yyyy-MM-dd") + ".db");
    EXPECT_TRUE(mmtest::waitUntil([&] { return QFileInfo::exists(archive); }, 10000)) << "the old day's log archived";
    EXPECT_GT(rig.app.sql("RECORD/" + day1.toString("yyyy-MM-dd") + ".db", "SELECT COUNT(*) FROM RECORD").value(0).value(0).toInt(), 0);
    ASSERT_TRUE(mmtest::waitUntil([&] { return rig.counts().runRows >= 1; }, 10000));
    const QString statsArchive = rig.app.path("ResStatistics/" + day1.toString("yyyy-MM-dd") + ".db");
    EXPECT_TRUE(mmtest::waitUntil([&] { return QFileInfo::exists(statsArchive); }, 75000)) << "the old day's statistics archived";

    QJsonObject reply;
    ASSERT_EQ(whole::api("get_records", {{"datetime_start", day1.toString("yyyy-MM-dd") + " 00:00:00"},
                                         {"datetime_end", day2.toString("yyyy-MM-dd") + " 23:59:59"}}, &reply), 200);
    int first = 0, second = 0;
    for (const QJsonValue& v : reply.value("result").toObject().value("record").toArray()) {
        const QString t = v.toArray().at(0).toString();  // [time, operator, remarks, type]
        first += t.startsWith(day1.toString("yyyy-MM-dd"));
        second += t.startsWith(day2.toString("yyyy-MM-dd"));
    }
    std::printf("get_records: %d rows of %s, %d of %s\n", first, qPrintable(day1.toString("yyyy-MM-dd")), second,
                qPrintable(day2.toString("yyyy-MM-dd")));
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);
    EXPECT_TRUE(rig.app.running());
}

} // namespace
