// The agent link's reports of the inspection cycle on the running appliance, with our agent, in
// private PID, network and IPC namespaces: a report per finished cycle under the period record's
// id (the one the HTTP API reports as the last detection), an NG alarm's start and finish under
// one alarm id, and the NG pictures with their saved paths. Cycles through the simulated board
// and camera (tests/e2e/cyclefixture.h).
#include "agente2e.h"
#include "cyclefixture.h"
#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using agente2e::reports;

const QString kCycle = QStringLiteral("/inline/bymain/detectonceinfo");
const QString kAlarmStart = QStringLiteral("/inline/bymain/alarm_starttiming");
const QString kAlarmFinish = QStringLiteral("/inline/bymain/alarm_finishtiming");
const QString kPicture = QStringLiteral("/inline/bymain/alarmpicture");

// One trigger on input 0 with the camera showing the OK frame or the one with a part left.
void trigger(mmtest::Appliance& app, bool partLeft)
{
    ASSERT_TRUE(app.selectFrame(partLeft ? 1 : 0, 0));
    ASSERT_TRUE(app.triggerInput(0, 300));
}

QString lastRecordId()
{
    QJsonObject body;
    if (agente2e::api(QStringLiteral("get_last_detectinfo"), &body) != 200)
        return QString();
    return body.value(QStringLiteral("result")).toObject().value(QStringLiteral("uuid")).toString();
}

TEST(AgentCycleE2E, CyclesAlarmsAndPicturesReachTheAgent)
{
    MM_AGENT_E2E_NAMESPACES();
    mmtest::Appliance app;
    agente2e::useRealAgent(app);
    bool ok = false;
    // Only the mould detection; a latched NG is released by the timed release after 3 s.
    const int inverted = cyclee2e::prepare(app, [](WizardPara& p) {
        p.isDetectProd = 0;
        p.isDetectEnabled[0] = 0;
        p.moldNgTimedRelease = 1;
        p.out4Pulse = 30;
    }, &ok);
    ASSERT_TRUE(ok);
    mmtest::writeFile(app.path("cnt_net/config.json"),
                      QJsonDocument(QJsonObject{{"devicename", "press7"}, {"device_worknetfunc", true},
                                                {"device_workapifunc", true}}).toJson());
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(mmtest::waitUntil([&] { return agente2e::control(app, R"(flags {"cntserver": true, "register": true})") == "ok"; }, 10000));
    // Ready once a heartbeat has been answered with the flags (every 3 s).
    const int beats = reports(app, "/inline/bymain/heartbeat").size();
    ASSERT_TRUE(mmtest::waitUntil([&] { return reports(app, "/inline/bymain/heartbeat").size() > beats; }, 8000));
    QThread::msleep(300);

    // An OK cycle: one report under the record's id, no alarm, no picture (OK ones are not wanted).
    trigger(app, false);
    ASSERT_TRUE(mmtest::waitUntil([&] { return reports(app, kCycle).size() == 1; }, 8000));
    const agente2e::Report okCycle = reports(app, kCycle).first();
    EXPECT_TRUE(okCycle.body.value("result").toBool());
    // The first cycle after the start: its time counts from the start, not from the clock's zero.
    const double dtime = okCycle.body.value("dtime").toDouble();
    EXPECT_GE(dtime, 0.0);
    EXPECT_LE(dtime, app.msSinceStart() / 1000.0 + 1) << "the first cycle's time";
    EXPECT_TRUE(okCycle.id.startsWith("V18#press7@")) << okCycle.id.toStdString();
    EXPECT_EQ(okCycle.id, lastRecordId());
    const QJsonArray detail = okCycle.body.value("detect_detail").toArray();
    ASSERT_EQ(detail.size(), 1);
    EXPECT_EQ(detail[0].toObject().value("camera").toInt(), 0);
    EXPECT_EQ(detail[0].toObject().value("detect").toInt(), 1);

    // The OK cycle is over once the mould may close (output 0 inactive).
    ASSERT_TRUE(mmtest::waitUntil([&] {
        const QList<cyclee2e::Word> words = cyclee2e::outputWords(app);
        return !words.isEmpty() && ((words.last().word ^ inverted) & 1) == 0;
    }, 8000)) << "the OK cycle releases the mould";

    // An NG cycle: the alarm starts, its picture follows under the record's id, the timed release
    // finishes the alarm under the same alarm id.
    trigger(app, true);
    ASSERT_TRUE(mmtest::waitUntil([&] { return !reports(app, kAlarmStart).isEmpty(); }, 8000));
    const agente2e::Report start = reports(app, kAlarmStart).first();
    EXPECT_EQ(start.body.value("alarm_detect").toInt(), 1);
    const QString alarmId = start.body.value("uuid").toString();
    EXPECT_FALSE(alarmId.isEmpty());
    ASSERT_TRUE(mmtest::waitUntil([&] { return !reports(app, kPicture).isEmpty(); }, 8000));
    const agente2e::Report pic = reports(app, kPicture).first();
    const QString ngId = reports(app, kCycle).value(1).id;
    EXPECT_EQ(pic.id, ngId) << "the picture goes with its cycle's record";
    EXPECT_EQ(pic.body.value("uuid").toString(), alarmId);
    EXPECT_EQ(pic.body.value("result").toInt(), 0);
    EXPECT_EQ(pic.body.value("camera").toInt(), 0);
    EXPECT_EQ(pic.body.value("detect").toInt(), 1);
    const QString saved = pic.body.value("alarmpic_path").toString();
    EXPECT_TRUE(QFileInfo(saved).isAbsolute() ? QFileInfo::exists(saved) : QFileInfo::exists(app.path(saved))) << saved.toStdString();
    EXPECT_TRUE(saved.contains("/NG/")) << saved.toStdString();
    EXPECT_FALSE(reports(app, kCycle).value(1).body.value("result").toBool());

    ASSERT_TRUE(mmtest::waitUntil([&] { return !reports(app, kAlarmFinish).isEmpty(); }, 8000));
    const agente2e::Report finish = reports(app, kAlarmFinish).first();
    EXPECT_EQ(finish.body, (QJsonObject{{"clear_method", ""}, {"uuid", alarmId}}));
    const qint64 held = start.time.msecsTo(finish.time);
    EXPECT_NEAR(double(held), 3000.0, 700.0) << "released by the 3 s timed release";

    // Every cycle report carries a record id the HTTP API knew as the last detection.
    QSet<QString> ids;
    for (const agente2e::Report& r : reports(app, kCycle))
        ids.insert(r.id);
    EXPECT_EQ(ids.size(), 2) << "one record per cycle";
    EXPECT_TRUE(ids.contains(lastRecordId()));
    EXPECT_EQ(reports(app, kAlarmStart).size(), 1);
    EXPECT_EQ(reports(app, kAlarmFinish).size(), 1);
    app.stop();
}

} // namespace
