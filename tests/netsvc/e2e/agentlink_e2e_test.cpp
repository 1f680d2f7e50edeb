// The agent link of the running appliance with our agent, in private PID, network and IPC
// namespaces (the product's "killall -9" by name reaches only this test's processes; the agent's
// port and the video keys are fixed): heartbeats, operation-log rows, the shared video against the
// screen, a silent agent, a killed agent, and the function switched off at the next start.
#include "agente2e.h"
#include "netsvcsupport.h"
#include "support/appliance.h"
#include "support/testsupport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <signal.h>

namespace {

using agente2e::Report;
using agente2e::reports;

const QString kHeartbeat = QStringLiteral("/inline/bymain/heartbeat");
const QString kOffer = QStringLiteral("/inline/bymain/offervideomem");
const QString kRow = QStringLiteral("/inline/bymain/recordoperate");

// Mean of the Y plane of I420 frame bytes, or of an image converted as the copier converts it.
double meanY(const QByteArray& i420, int w, int h)
{
    const cv::Mat y(h, w, CV_8UC1, const_cast<char*>(i420.constData()));
    return cv::mean(y)[0];
}
double meanY(const QImage& screen)
{
    const QImage bgra = screen.convertToFormat(QImage::Format_RGB32).scaled(1920, 1080);
    const cv::Mat m(bgra.height(), bgra.width(), CV_8UC4, const_cast<uchar*>(bgra.constBits()), size_t(bgra.bytesPerLine()));
    cv::Mat i420;
    cv::cvtColor(m, i420, cv::COLOR_BGRA2YUV_I420);
    return cv::mean(i420(cv::Rect(0, 0, 1920, 1080)))[0];
}

TEST(AgentLinkE2E, HeartbeatsRowsVideoSilenceRestartAndSwitchOff)
{
    MM_AGENT_E2E_NAMESPACES();
    mmtest::Appliance app;
    agente2e::useRealAgent(app);
    app.options.env.insert(QStringLiteral("MM_STALL_WATCH"), QStringLiteral("1"));
    app.prepare();
    const QJsonObject on{{"devicename", "press7"}, {"device_worknetfunc", true}, {"device_workvideo", true}, {"device_workapifunc", true}};
    mmtest::writeFile(app.path("cnt_net/config.json"), QJsonDocument(on).toJson());
    ASSERT_TRUE(app.start()) << app.output().toStdString();

    ASSERT_TRUE(mmtest::waitUntil([] { return netsvctest::processes("pynet_monitor").size() == 1; }, 10000));
    const qint64 firstAgent = netsvctest::processes("pynet_monitor").value(0);
    ASSERT_TRUE(mmtest::waitUntil([&] { return agente2e::control(app, R"(flags {"cntserver": true, "register": true})") == "ok"; }, 5000));

    // Heartbeats every 3 s (the first ones after the start follow the connection instead).
    const int before = reports(app, kHeartbeat).size();
    ASSERT_TRUE(mmtest::waitUntil([&] { return reports(app, kHeartbeat).size() >= before + 5; }, 20000));
    const QList<Report> beats = reports(app, kHeartbeat).mid(before + 1);
    // The ticks are the GUI thread's: a tick it could not take in time, standing ready for a core
    // on a loaded machine, comes late or is dropped. That time (the stall watch's) widens the
    // bound; a tick the thread itself held up does not.
    for (int i = 1; i < beats.size(); ++i) {
        const qint64 gap = beats[i - 1].time.msecsTo(beats[i].time);
        const int queued = app.queuedMsBetween(beats[i - 1].time.addMSecs(-3000), beats[i].time);
        EXPECT_NEAR(double(gap), 3000.0, 600.0 + queued) << "heartbeat " << i << "\n"  // every third tick; two would be 2000
                                                         << app.stallLines().toStdString();
    }
    EXPECT_EQ(beats.last().body.value("deviceBaseinfo").toString(), "cpu：10%，memory：10%，disk：10%");
    EXPECT_EQ(beats.last().body.value("isPutVideo").toBool(), true);
    EXPECT_EQ(beats.last().body.value("cameracount").toInt(), 1);

    // Operation-log rows: what RECORD.db holds, sent before each insert.
    ASSERT_EQ(agente2e::api("set_clear_curcount"), 200);
    ASSERT_EQ(agente2e::api("set_clear_curcount"), 200);
    ASSERT_TRUE(mmtest::waitUntil([&] { return reports(app, kRow).size() >= 2; }, 5000));
    QList<QJsonObject> sent;
    for (const Report& r : reports(app, kRow))
        sent << r.body;
    // Each row is sent before it is inserted, and the log's writer inserts it on its own thread:
    // the second can reach the agent before it is in the database.
    QList<QJsonObject> stored;
    mmtest::waitUntil([&] {
        stored.clear();
        for (const QStringList& row : app.sql("RECORD.db", "SELECT recordtime, recordpassword, remarks, recordtype FROM RECORD WHERE recordtype = 'API'"))
            stored << QJsonObject{{"recordtime", row.value(0)}, {"recordpassword", row.value(1)}, {"remarks", row.value(2)}, {"recordtype", row.value(3)}};
        return stored.size() >= sent.size();
    }, 5000);
    EXPECT_EQ(sent, stored);
    EXPECT_EQ(stored.size(), 2);

    // The shared video: the screen, as the agent reads it.
    const QList<Report> offers = reports(app, kOffer);
    ASSERT_FALSE(offers.isEmpty());
    const QJsonObject share = offers.last().body.value("memoryinfo").toArray().first().toObject();
    const QString frameFile = app.path("frame.i420");
    QProcess reader;
    reader.start("/usr/bin/python3", {mmtest::sourceDir() + "/tests/netsvc/videoreader.py", "read", QString::number(share.value("shmid").toInt()),
                                      QString::number(share.value("semid").toInt()), "1920", "1080", "1.5", frameFile});
    ASSERT_TRUE(reader.waitForFinished(20000));
    const QJsonArray frames = QJsonDocument::fromJson(reader.readAllStandardOutput()).object().value("frames").toArray();
    EXPECT_GT(frames.size(), 20);
    const QByteArray frame = mmtest::readFile(frameFile);
    ASSERT_EQ(frame.size(), 3110400);
    const QString shot = app.path("screen.png");
    ASSERT_TRUE(app.screenshot(shot));
    const double shared = meanY(frame, 1920, 1080), screen = meanY(QImage(shot));
    std::printf("mean Y: shared frame %.1f, screen %.1f\n", shared, screen);
    EXPECT_GT(shared, 1.0) << "the copier wrote the segment";
    EXPECT_NEAR(shared, screen, 4.0);

    // A silent agent: lost 8001 ms after the last message it sent, then the link connects again
    // (a heartbeat and the video offer at once).
    const int offersBefore = reports(app, kOffer).size();
    ASSERT_EQ(agente2e::control(app, "silence on"), "ok");
    const QDateTime silent = QDateTime::currentDateTime();
    ASSERT_TRUE(mmtest::waitUntil([&] { return reports(app, kOffer).size() > offersBefore; }, 15000));
    const QDateTime reconnect = reports(app, kOffer).value(offersBefore).time;
    QDateTime lastAnswered;
    for (const Report& r : reports(app, kHeartbeat))
        if (r.time < silent)
            lastAnswered = r.time;
    const qint64 lostAfter = lastAnswered.msecsTo(reconnect);
    std::printf("silent agent: reconnected %lld ms after its last answer\n", lostAfter);
    EXPECT_GT(lostAfter, 8000);
    EXPECT_LT(lostAfter, 8000 + 1000 + 1000) << "at the first second's tick after 8000 ms";
    ASSERT_EQ(agente2e::control(app, "silence off"), "ok");

    // A killed agent is started again.
    ::kill(pid_t(firstAgent), SIGKILL);
    qint64 secondAgent = 0;
    EXPECT_TRUE(mmtest::waitUntil([&] {
        const QList<qint64> p = netsvctest::processes("pynet_monitor");
        secondAgent = p.size() == 1 && p.first() != firstAgent ? p.first() : 0;
        return secondAgent != 0;
    }, 15000));
    EXPECT_TRUE(app.waitForCommand(QRegularExpression("^killall -9 hls_avmn"), 1000));

    // Switched off at the next start: the agent left from before is killed.
    app.stop();
    ASSERT_FALSE(netsvctest::processes("pynet_monitor").isEmpty()) << "a power cut leaves the agent running";
    QJsonObject off = on;
    off.insert("device_worknetfunc", false);
    mmtest::writeFile(app.path("cnt_net/config.json"), QJsonDocument(off).toJson());
    ASSERT_TRUE(app.start());
    EXPECT_TRUE(mmtest::waitUntil([] { return netsvctest::processes("pynet_monitor").isEmpty(); }, 10000));
    app.stop();
}

} // namespace
