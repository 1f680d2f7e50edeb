// The agent link against our agent's service in the test process, each case in its own network
// namespace (the agent's port is fixed), on the settable clock.
#include "agentlinkrig.h"
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "netcore/tcpreactor.h"
#include "netsvc/drq_netmn.h"
#include "netsvc/viewwatch2qrn.h"
#include "netsvcsupport.h"
#include "periphsupport.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "support/loglines.h"
#include "support/testsupport.h"
#include "support/threadticks.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

using netsvctest::LinkRig;

const QString kHeartbeat = QStringLiteral("/inline/bymain/heartbeat");
QString path(const char* name) { return QStringLiteral("/inline/bymain/") + QLatin1String(name); }

CTask_FormData replyWith(const QJsonObject& body)
{
    CTask_FormData reply;
    reply.json = body;
    return reply;
}

// The main window the link reads (result and run state, cycle period).
struct Window {
    Window() { gpWin = &win; }
    ~Window() { gpWin = nullptr; }
    RiZuDovezo win;
};

TEST(AgentLink, DeviceStateFromResultThenRunState)
{
    struct Case {
        int resultState, runState;
        const char* text;
    };
    const Case cases[] = {
        {2, 1, "检测完毕NG"}, {2, 3, "检测完毕NG"}, {3, 1, "设置区域中"}, {1, 3, "检测完毕OK"},
        {0, 2, "模板训练中"}, {0, 1, "运行中"},     {0, 3, "停止检测"},   {0, 0, "UNKNOW"},
        {4, 1, "运行中"},     {0, 7, "UNKNOW"},
    };
    EXPECT_EQ(ViewWatch2QRN::deviceState(), "UNKNOW") << "no main window";
    Window w;
    for (const Case& c : cases) {
        w.win.resultState = c.resultState;
        w.win.runState = c.runState;
        EXPECT_EQ(ViewWatch2QRN::deviceState(), QString::fromUtf8(c.text)) << c.resultState << "/" << c.runState;
    }
}

TEST(AgentLink, StateFromSwitchConnectionSilenceAndReply)
{
    MM_IN_OWN_NETNS();
    Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(9, 0, 0)));
    LinkRig rig;
    ASSERT_TRUE(rig.ready());
    ViewWatch2QRN* link = rig.link;
    EXPECT_EQ(link->isAllowSnd_2_VW(), 1) << "connected, platform and registration reported";

    // Silence: the connection's last sign of life is the heartbeat reply just read.
    const qint64 last = link->currentReactor()->last_active_ms;
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(last + 8000));
    EXPECT_EQ(link->isAllowSnd_2_VW(), 1) << "silent for 8000 ms: still alive";
    Clock::advanceMs(1);
    EXPECT_EQ(link->isAllowSnd_2_VW(), -2) << "silent for 8001 ms: lost";
    EXPECT_FALSE(link->getSoftCnted());
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(last));

    struct Case {
        const char* name;
        QJsonObject reply;
        int state;
    };
    const QJsonObject ready{{"cntserver", true}, {"register", true}};
    const Case cases[] = {
        {"ready", {{"result", ready}}, 1},
        {"no result object", {{"cntserver", true}, {"register", true}}, -3},
        {"result not an object", {{"result", "ok"}}, -3},
        {"result an array", {{"result", QJsonArray{true, true}}}, -3},
        {"not connected to the platform", {{"result", QJsonObject{{"cntserver", false}, {"register", true}}}}, -3},
        {"not registered", {{"result", QJsonObject{{"cntserver", true}, {"register", false}}}}, -4},
        {"register missing", {{"result", QJsonObject{{"cntserver", true}}}}, -4},
        {"register as the string true", {{"result", QJsonObject{{"cntserver", true}, {"register", "true"}}}}, -4},
        {"cntserver as the number 1", {{"result", QJsonObject{{"cntserver", 1}, {"register", true}}}}, -3},
        {"ready again", {{"result", ready}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link->handle_HeartBeat(replyWith(c.reply));
        EXPECT_EQ(link->isAllowSnd_2_VW(), c.state);
    }
    link->handle_HeartBeat(replyWith({{"result", QJsonObject{{"cntserver", true}, {"register", true}, {"needokimg", true}, {"needvideo", "yes"}}}}));
    EXPECT_TRUE(link->needokimg);
    EXPECT_FALSE(link->needvideo) << "a flag that is not a bool reads false";
    link->handle_HeartBeat(replyWith({{"result", 3}}));
    EXPECT_FALSE(link->needokimg) << "a reply without a result object clears every flag";

    rig.net->device_worknetfunc = false;
    EXPECT_EQ(link->isAllowSnd_2_VW(), -1) << "switched off, whatever the connection";
    rig.net->device_worknetfunc = true;

    // Through the real agent: its reply sets the flags.
    rig.agent.setFlags({{"cntserver", true}, {"register", false}});
    ASSERT_TRUE(rig.beat());
    EXPECT_EQ(link->isAllowSnd_2_VW(), -4);
    rig.agent.setFlags({{"cntserver", true}, {"register", "true"}});
    ASSERT_TRUE(rig.beat());
    EXPECT_EQ(link->isAllowSnd_2_VW(), -4);
    rig.agent.setFlags({{"cntserver", true}, {"register", true}});
    ASSERT_TRUE(rig.beat());
    EXPECT_EQ(link->isAllowSnd_2_VW(), 1);
}

// Whatever listens on the agent's port could answer with megabytes: a reply body above 64 KiB is
// dropped unread (its flags never reach the link) and the connection goes on with the next reply.
TEST(AgentLink, AReplyLargerThanAnyAgentSendsIsDropped)
{
    MM_IN_OWN_NETNS();
    LinkRig rig;
    ASSERT_TRUE(rig.ready());
    EXPECT_EQ(rig.link->isAllowSnd_2_VW(), 1);
    mmtest::LogLines log;
    rig.agent.setFlags({{"cntserver", true}, {"register", false}, {"pad", QString(ViewWatch2QRN::kMaxReplyBytes, QLatin1Char('x'))}});
    EXPECT_FALSE(rig.beat()) << "the oversize reply was handled";
    EXPECT_EQ(rig.link->isAllowSnd_2_VW(), 1) << "its flags reached the link";
    EXPECT_EQ(log.count(QStringLiteral("bytes refused")), 1) << log.lines().join('\n').toStdString();
    rig.agent.setFlags({{"cntserver", true}, {"register", false}});
    ASSERT_TRUE(rig.beat());
    EXPECT_EQ(rig.link->isAllowSnd_2_VW(), -4);
}

TEST(AgentLink, HeartbeatEveryThirdTickAndWholeRestartAtTick1200)
{
    MM_IN_OWN_NETNS();
    Window w;
    numCamera = 2;
    LinkRig rig;
    ASSERT_TRUE(rig.ready());
    ViewWatch2QRN* link = rig.link;
    const int before = rig.received(kHeartbeat).size();
    link->times_hb = 0;
    for (int tick = 1; tick <= 10; ++tick)
        link->SlotTimerHB();
    ASSERT_TRUE(rig.waitFor(kHeartbeat, before + 3));
    mmtest::waitUntil([] { return false; }, 200);
    const QList<QJsonObject> beats = rig.received(kHeartbeat);
    EXPECT_EQ(beats.size(), before + 3) << "ticks 3, 6 and 9";
    const QJsonObject body = beats.last().value("body").toObject();
    EXPECT_EQ(body, (QJsonObject{{"deviceBaseinfo", "cpu：10%，memory：10%，disk：10%"}, {"deviceState", "运行中"},
                                 {"isPutVideo", false}, {"cameracount", 2}}));

    CommandRunner::instance().clearRecords();
    link->times_hb = 1199;
    link->SlotTimerHB();
    EXPECT_EQ(CommandRunner::instance().recorded(),
              QStringList({"killall -9 pynet_monitor", "killall -9 hls_avmn",
                           "./cnt_net/pynet_monitor/pynet_monitor '" + mmtest::programDir() + "/cnt_net/config.json' > /dev/null 2>&1 &"}))
        << "tick 1200 starts the agent again while the link is healthy";
    EXPECT_TRUE(link->hb_timer.isActive());
    link->hb_timer.stop();
    link->running_timer.stop();
}

TEST(AgentLink, LostAgentIsReconnectedOrTheLinkStartedAgain)
{
    MM_IN_OWN_NETNS();
    auto rig = std::make_unique<LinkRig>();
    ASSERT_TRUE(rig->ready());
    ViewWatch2QRN* link = rig->link;
    DRQ_NETMN* net = rig->net;
    // Silent past 8000 ms: the tick connects again and says hello at once (heartbeat, video).
    const int beats = rig->received(kHeartbeat).size();
    Clock::advanceMs(8001);
    ASSERT_FALSE(link->getSoftCnted());
    CommandRunner::instance().clearRecords();
    link->times_hb = 0;
    link->SlotTimerHB();
    EXPECT_TRUE(link->getSoftCnted());
    EXPECT_FALSE(link->cntserver) << "cleared until the agent's reply says so";
    EXPECT_TRUE(rig->waitFor(kHeartbeat, beats + 1));
    EXPECT_TRUE(rig->waitFor(path("offervideomem"), 1));
    EXPECT_TRUE(CommandRunner::instance().recorded().isEmpty()) << "the agent answered: not restarted";

    // The agent gone: the tick cannot connect and starts the whole link again.
    rig.reset();
    Clock::advanceMs(8001);
    CommandRunner::instance().clearRecords();
    const qint64 beforeStart = Clock::monotonicMs();
    link->SlotTimerHB();
    const qint64 afterStart = Clock::monotonicMs();
    EXPECT_EQ(CommandRunner::instance().recorded().value(0), "killall -9 pynet_monitor");
    EXPECT_EQ(CommandRunner::instance().recorded().size(), 3);
    EXPECT_EQ(link->isAllowSnd_2_VW(), -2);
    // The agent just started may still be on its way to listening: the ticks of its first 10 s
    // only try to connect; later the link starts it again. The clock runs on while the machine is
    // busy: each tick is placed by the time since the start, at most (inside) or at least (after).
    const auto advanceTo = [](qint64 from, qint64 ms) { Clock::advanceMs(std::max<qint64>(0, from + ms - Clock::monotonicMs())); };
    for (const qint64 at : {1000, 9000, 9700}) {
        advanceTo(beforeStart, at);
        CommandRunner::instance().clearRecords();
        link->SlotTimerHB();
        EXPECT_TRUE(CommandRunner::instance().recorded().isEmpty()) << "killed while starting, at " << at << " ms";
    }
    advanceTo(afterStart, 10000);
    link->SlotTimerHB();
    EXPECT_EQ(CommandRunner::instance().recorded().value(0), "killall -9 pynet_monitor") << "10 s after its start";
    // Switched off: the agent is killed and the timers stop.
    net->device_worknetfunc = false;
    CommandRunner::instance().clearRecords();
    link->init();
    EXPECT_EQ(CommandRunner::instance().recorded(), QStringList({"killall -9 pynet_monitor", "killall -9 hls_avmn"}));
    EXPECT_FALSE(link->hb_timer.isActive());
    EXPECT_FALSE(link->running_timer.isActive());
    EXPECT_EQ(link->isAllowSnd_2_VW(), -1);
}

// The restart kills the agent with two waited commands. From the running event loop a slow kill
// must not hold the GUI thread: its timers keep ticking, while the steps keep their order (both
// kills done, one after the other, before the agent starts), a restart asked for meanwhile follows
// the first one whole, and the heartbeat tick leaves the lost link alone until the restart is done.
TEST(AgentLink, RestartWaitsForSlowKillsWhileTheGuiThreadRunsInOrder)
{
    MM_IN_OWN_NETNS();
    Window w;
    LinkRig rig;
    ASSERT_TRUE(rig.ready());
    ViewWatch2QRN* link = rig.link;
    const QString steps = mmtest::programDir() + "/kills.log";
    const QString commands = mmtest::programDir() + "/commands.log";
    mmtest::installStandIn("killall", ("#!/bin/sh\necho \"begin $*\" >> '" + steps + "'\nsleep 0.3\necho \"end $*\" >> '"
                                       + steps + "'\n").toUtf8());
    const QString agent = mmtest::writeFile("cnt_net/pynet_monitor/pynet_monitor", "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(agent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("MM_COMMAND_LOG", QFile::encodeName(commands));
    CommandRunner::instance().setMode(CommandRunner::Mode::Real);

    const int beats = rig.received(kHeartbeat).size();
    Clock::advanceMs(8001);  // the link counts as lost: a tick would connect and say hello
    mmtest::ThreadTicks ticks;
    QEventLoop loop;
    bool done = false;
    QTimer::singleShot(0, &loop, [&] {
        ticks.start();
        link->times_hb = 1199;
        link->SlotTimerHB();  // tick 1200: the whole link again
        done = true;
        loop.quit();
    });
    QTimer::singleShot(150, &loop, [&] {
        link->SlotTimerHB();  // a tick while the kills run
        link->init();         // the settings saved meanwhile
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    ticks.stop();
    qunsetenv("MM_COMMAND_LOG");
    ASSERT_TRUE(done);
    EXPECT_GE(ticks.elapsed(), 1150) << "four kills of 300 ms each";
    EXPECT_LT(ticks.longestOwnGap(), 150) << "the GUI thread stood still while a kill ran: " << ticks.ownGapText();
    EXPECT_GE(ticks.ticks(), 40);

    const auto lines = [](const QString& file) {
        QStringList out;
        for (const QByteArray& line : mmtest::readFile(file).split('\n'))
            if (!line.isEmpty())
                out << QString::fromUtf8(line);
        return out;
    };
    EXPECT_EQ(lines(steps), QStringList({"begin -9 pynet_monitor", "end -9 pynet_monitor", "begin -9 hls_avmn", "end -9 hls_avmn",
                                         "begin -9 pynet_monitor", "end -9 pynet_monitor", "begin -9 hls_avmn",
                                         "end -9 hls_avmn"}));
    const QString start = "./cnt_net/pynet_monitor/pynet_monitor '" + mmtest::programDir() + "/cnt_net/config.json' > /dev/null 2>&1 &";
    EXPECT_EQ(lines(commands), QStringList({"ran\twaited\t0\tkillall -9 pynet_monitor", "ran\twaited\t0\tkillall -9 hls_avmn",
                                            "ran\tdetached\t-\t" + start, "ran\twaited\t0\tkillall -9 pynet_monitor",
                                            "ran\twaited\t0\tkillall -9 hls_avmn", "ran\tdetached\t-\t" + start}));
    EXPECT_TRUE(link->getSoftCnted()) << "connected again by the restart";
    EXPECT_TRUE(link->hb_timer.isActive());
    mmtest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(rig.received(kHeartbeat).size(), beats) << "the tick during the restart said hello on its own";
    link->hb_timer.stop();
    link->running_timer.stop();
}

TEST(AgentLink, WorkingMinutesByTheThreeMinuteRule)
{
    MM_IN_OWN_NETNS();
    Window w;
    LinkRig rig;
    ASSERT_TRUE(rig.ready());
    ViewWatch2QRN* link = rig.link;
    const QString report = path("working_time_record");
    QDateTime t(QDate(2026, 3, 2), QTime(10, 0, 30));
    Clock::setFixed(t);
    link->cycle_start_ms = t.toMSecsSinceEpoch();
    link->working_minutes = 0;
    link->stop_minutes = 0;
    auto minute = [&] {
        link->update_running_time();
        Clock::advanceMs(60000);
    };
    minute();  // 10:00:30, the first call after the start reports at once
    ASSERT_TRUE(rig.waitFor(report, 1));
    EXPECT_EQ(rig.received(report).last().value("body").toObject(),
              (QJsonObject{{"working_time", 1}, {"stop_time", 0}, {"record_timepart", "2026-03-02 10:00:30"}}));
    // 10:01:30 .. 10:11:30: cycle start 60 .. 660 s ago, working while at most 180 s ago; the
    // 12th call after the report (10:12:30, detection stopped: a stopped minute) reports:
    // 3 working (60, 120, 180 s), 9 stopped.
    for (int i = 0; i < 11; ++i)
        minute();
    mmtest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(rig.received(report).size(), 1) << "no report before the 12th call of the hour";
    w.win.runState = 3;
    link->cycle_start_ms = Clock::epochMs();  // a cycle now, but detection stopped: stopped
    minute();
    ASSERT_TRUE(rig.waitFor(report, 2));
    EXPECT_EQ(rig.received(report).last().value("body").toObject(),
              (QJsonObject{{"working_time", 3}, {"stop_time", 9}, {"record_timepart", "2026-03-02 10:12:30"}}));
    w.win.runState = 1;

    // A new hour reports at once, whatever the count.
    link->cycle_start_ms = QDateTime(QDate(2026, 3, 2), QTime(10, 59, 0)).toMSecsSinceEpoch();
    Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(10, 59, 30)));
    link->update_running_time();
    Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(11, 0, 10)));
    link->update_running_time();
    ASSERT_TRUE(rig.waitFor(report, 3));
    mmtest::waitUntil([] { return false; }, 150);
    EXPECT_EQ(rig.received(report).size(), 3);
    EXPECT_EQ(rig.received(report).last().value("body").toObject(),
              (QJsonObject{{"working_time", 2}, {"stop_time", 0}, {"record_timepart", "2026-03-02 11:00:10"}}));
}

TEST(AgentLink, CycleReportCarriesTheRecordIdAndTheAlarmFreeTime)
{
    MM_IN_OWN_NETNS();
    Window w;
    LinkRig rig;
    ASSERT_TRUE(rig.ready());
    DRQ_NETMN* net = rig.net;
    const QString report = path("detectonceinfo");
    w.win.cyclePeriod = 57;

    // Empty cache, nothing held: "result" true, no detail, 5.7 s.
    net->start_PeriodRecord();
    const QString uuid = net->period_records.getValue().uuid;
    net->last_alarm_ms.clear();
    net->last_result.clear();
    net->finish_PeriodRecord();
    ASSERT_TRUE(rig.waitFor(report, 1));
    QJsonObject got = rig.received(report).last();
    EXPECT_EQ(got.value("id").toString(), uuid);
    EXPECT_EQ(got.value("body").toObject(), (QJsonObject{{"result", true}, {"dtime", 5.7}, {"detect_detail", QJsonArray()}}));

    // 2350 ms held by a cleared alarm: (57 - 23) / 10.
    net->last_alarm_ms.setValue(2350);
    net->remote_link->sndDetectOnceInfo();
    ASSERT_TRUE(rig.waitFor(report, 2));
    EXPECT_DOUBLE_EQ(rig.received(report).last().value("body").toObject().value("dtime").toDouble(), 3.4);

    // ROI results grouped by camera;detect in text order, each group in key order (ROI 10 before 2).
    net->start_PeriodRecord();
    {
        std::lock_guard<std::mutex> lock(net->cache_mutex);
        for (const param_roi& p : {netsvctest::roi(1, 0, 0, 1, 80, 60, 5, 0, 3), netsvctest::roi(0, 1, 2, 1, 90, 70, 6, 0, 1),
                                   netsvctest::roi(0, 1, 10, 0, 30, 70, 6, 0, 2)})
            net->roi_cache.insert(QStringLiteral("%1;%2;%3").arg(p.cameraIndex).arg(p.detectIndex).arg(p.roiIndex), p);
    }
    net->remote_link->sndDetectOnceInfo();
    ASSERT_TRUE(rig.waitFor(report, 3));
    const QJsonObject body = rig.received(report).last().value("body").toObject();
    EXPECT_FALSE(body.value("result").toBool());
    auto r = [](int id, int type, int value, int sens, int area, int ok) {
        return QJsonObject{{"roi_id", id},          {"algorithm_type", type}, {"algorithm_result", value},
                           {"algorithm_sensitivity", sens}, {"algorithm_areaMin", area}, {"is_alarm", ok}};
    };
    EXPECT_EQ(body.value("detect_detail").toArray(),
              (QJsonArray{QJsonObject{{"camera", 0}, {"detect", 1}, {"roi_detail", QJsonArray{r(10, 2, 30, 70, 6, 0), r(2, 1, 90, 70, 6, 1)}}},
                          QJsonObject{{"camera", 1}, {"detect", 0}, {"roi_detail", QJsonArray{r(0, 3, 80, 60, 5, 1)}}}}));

    // While the link is not up the report waits for it.
    rig.link->handle_HeartBeat(replyWith({}));
    net->remote_link->sndDetectOnceInfo();
    mmtest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(rig.received(report).size(), 3) << "-3: not sent yet";
    EXPECT_EQ(rig.link->heldReports(), 1);
}

// The agent is restarted every 20 minutes and may lose its platform: what the appliance reports
// meanwhile waits, in the order it was made, and reaches the agent once the link is ready again;
// only a link switched off drops reports, and a long absence keeps the newest ones.
TEST(AgentLink, ReportsMadeWhileTheAgentIsNotReadyGoOutInOrderOnceItIs)
{
    MM_IN_OWN_NETNS();
    Window w;
    LinkRig rig;
    ASSERT_TRUE(rig.ready());
    ViewWatch2QRN* link = rig.link;
    DRQ_NETMN* net = rig.net;
    const auto row = [](int n) { return QJsonObject{{"recordtime", "09.00.00"}, {"remarks", QString::number(n)}}; };
    const auto pathsAfter = [&rig](int from) {
        QStringList out;
        const QList<QJsonObject> all = rig.received();
        for (int i = from; i < all.size(); ++i)
            if (all[i].value("path").toString() != kHeartbeat)
                out << all[i].value("path").toString().mid(15);
        return out;
    };
    const QString pic = path("alarmpicture");

    struct Case {
        const char* name;
        std::function<void()> makeNotReady;
        std::function<bool()> makeReady;
    };
    const Case cases[] = {
        {"agent not through to the platform (-3)", [&] { link->handle_HeartBeat(replyWith({})); }, [&] { return rig.beat(); }},
        {"agent silent, the tick connects again (-2)", [] { Clock::advanceMs(8001); },
         [&] {
             link->times_hb = 0;
             link->SlotTimerHB();
             return mmtest::waitUntil([&] { return link->isAllowSnd_2_VW() == 1; }, 3000);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = rig.received().size();
        c.makeNotReady();
        ASSERT_LT(link->isAllowSnd_2_VW(), -1);
        net->start_PeriodRecord();
        link->sndDetectOnceInfo();
        link->sndRecordOperate(row(1));
        link->alarm_state = 0;
        link->sndAlarmStartTiming(2);
        EXPECT_EQ(link->alarm_state, 1) << "the alarm is started for the agent to hear of";
        link->sndAlarmPicture(0, 2, false, "/p/ng.jpg");
        link->syncTempList({{"camera", 0}, {"detect", 2}});
        link->alarm_state = 2;
        link->sndAlarmFinishTiming();
        EXPECT_EQ(link->heldReports(), 6);
        mmtest::waitUntil([] { return false; }, 200);
        EXPECT_TRUE(pathsAfter(before).isEmpty());

        ASSERT_TRUE(c.makeReady());
        link->sndRecordOperate(row(2));
        ASSERT_TRUE(rig.waitFor(path("recordoperate"), 2 * (&c - cases) + 2));
        EXPECT_EQ(pathsAfter(before), QStringList({"detectonceinfo", "recordoperate", "alarm_starttiming", "alarmpicture",
                                                   "synctemplist", "alarm_finishtiming", "recordoperate"}));
        EXPECT_EQ(rig.received(pic).last().value("id").toString(), net->period_records.getValue().uuid);
        EXPECT_EQ(rig.received(path("recordoperate")).last().value("body").toObject(), row(2)) << "made when ready: last";
        EXPECT_EQ(link->heldReports(), 0);
    }

    // A long absence: the newest kHeldReports wait, the oldest are given up.
    link->handle_HeartBeat(replyWith({}));
    const int rowsBefore = rig.received(path("recordoperate")).size();
    const int extra = 5;
    for (int n = 0; n < ViewWatch2QRN::kHeldReports + extra; ++n)
        link->sndRecordOperate(row(n));
    EXPECT_EQ(link->heldReports(), ViewWatch2QRN::kHeldReports);
    ASSERT_TRUE(rig.beat());
    ASSERT_TRUE(rig.waitFor(path("recordoperate"), rowsBefore + ViewWatch2QRN::kHeldReports));
    const QList<QJsonObject> rows = rig.received(path("recordoperate")).mid(rowsBefore);
    ASSERT_EQ(rows.size(), ViewWatch2QRN::kHeldReports);
    EXPECT_EQ(rows.first().value("body").toObject(), row(extra));
    EXPECT_EQ(rows.last().value("body").toObject(), row(ViewWatch2QRN::kHeldReports + extra - 1));

    // Switched off: what waits is dropped, and nothing is made while off.
    link->handle_HeartBeat(replyWith({}));
    link->sndRecordOperate(row(-1));
    EXPECT_EQ(link->heldReports(), 1);
    net->device_worknetfunc = false;
    link->init();
    EXPECT_EQ(link->heldReports(), 0);
    link->sndRecordOperate(row(-2));
    link->sndDetectOnceInfo();
    EXPECT_EQ(link->heldReports(), 0);
}

TEST(AgentLink, AlarmStartFinishAndThePictures)
{
    MM_IN_OWN_NETNS();
    LinkRig rig;
    ASSERT_TRUE(rig.ready());
    ViewWatch2QRN* link = rig.link;
    DRQ_NETMN* net = rig.net;
    Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(9, 0, 0)));

    // The id comes from the kernel's uuid file (through the system root, here a file of ours).
    QFile::remove(mmtest::sysRoot() + "/proc");
    mmtest::writeFile(mmtest::sysRoot() + "/proc/sys/kernel/random/uuid", "6f1c9a7e-2b1d-4c55-9e0a-3d2f5b6c7d8e\n");
    link->sndAlarmStartTiming(3);
    EXPECT_EQ(link->alarm_state, 1);
    ASSERT_TRUE(rig.waitFor(path("alarm_starttiming"), 1));
    EXPECT_EQ(rig.received(path("alarm_starttiming")).last().value("body").toObject(),
              (QJsonObject{{"alarm_detect", 3}, {"uuid", "6f1c9a7e-2b1d-4c55-9e0a-3d2f5b6c7d8e"}}));
    link->sndAlarmFinishTiming();
    mmtest::waitUntil([] { return false; }, 150);
    EXPECT_TRUE(rig.received(path("alarm_finishtiming")).isEmpty()) << "only once the NG is released";

    // Released after 2350 ms: the finish carries the same id, the time goes to the cycle report.
    net->last_alarm_ms.setValue(0);
    Clock::advanceMs(2350);
    link->alarm_state = 2;
    link->sndAlarmFinishTiming();
    EXPECT_EQ(link->alarm_state, 0);
    EXPECT_EQ(net->last_alarm_ms.getValue(), 2350);
    ASSERT_TRUE(rig.waitFor(path("alarm_finishtiming"), 1));
    EXPECT_EQ(rig.received(path("alarm_finishtiming")).last().value("body").toObject(),
              (QJsonObject{{"clear_method", ""}, {"uuid", "6f1c9a7e-2b1d-4c55-9e0a-3d2f5b6c7d8e"}}));
    // Nothing held: nothing stored.
    net->last_alarm_ms.clear();
    link->alarm_state = 2;
    link->sndAlarmFinishTiming();
    EXPECT_FALSE(net->last_alarm_ms.hasValue());

    // Without the uuid file the id is the time in ms.
    QFile::remove(mmtest::sysRoot() + "/proc/sys/kernel/random/uuid");
    link->sndAlarmStartTiming(0);
    ASSERT_TRUE(rig.waitFor(path("alarm_starttiming"), 2));
    EXPECT_EQ(rig.received(path("alarm_starttiming")).last().value("body").toObject().value("uuid").toString(),
              QString::number(Clock::epochMs()));

    // Pictures: NG always, OK only while the agent asked for them; the record's id as request id.
    net->start_PeriodRecord();
    const QString uuid = net->period_records.getValue().uuid;
    const QString pic = path("alarmpicture");
    link->sndAlarmPicture(0, 1, false, "/p/ng.jpg");
    link->sndAlarmPicture(0, 1, true, "/p/ok.jpg");
    ASSERT_TRUE(rig.waitFor(pic, 1));
    mmtest::waitUntil([] { return false; }, 150);
    QList<QJsonObject> got = rig.received(pic);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].value("id").toString(), uuid);
    EXPECT_EQ(got[0].value("body").toObject(),
              (QJsonObject{{"camera", 0}, {"detect", 1}, {"result", 0}, {"alarmpic_path", "/p/ng.jpg"},
                           {"uuid", QString::number(Clock::epochMs())}}));
    rig.agent.setFlags({{"cntserver", true}, {"register", true}, {"needokimg", true}});
    ASSERT_TRUE(rig.beat());
    link->sndAlarmPicture(1, 0, true, "/p/ok.jpg", "V18#kept@1");
    ASSERT_TRUE(rig.waitFor(pic, 2));
    got = rig.received(pic);
    EXPECT_EQ(got[1].value("id").toString(), "V18#kept@1") << "the id the record had when the picture was taken in";
    EXPECT_EQ(got[1].value("body").toObject().value("result").toInt(), 1);
    // No record: nothing to tie the picture to, nothing sent.
    net->period_records.clear();
    link->sndAlarmPicture(0, 0, false, "/p/late.jpg");
    mmtest::waitUntil([] { return false; }, 150);
    EXPECT_EQ(rig.received(pic).size(), 2);
}

TEST(AgentLink, OperationRowsTemplateListsAndClearMethod)
{
    MM_IN_OWN_NETNS();
    LinkRig rig;
    ASSERT_TRUE(rig.ready());
    ViewWatch2QRN* link = rig.link;
    const QJsonObject row{{"recordtime", "09.00.00"}, {"recordpassword", "Unlogged"}, {"remarks", "a \"quoted\" remark"},
                          {"recordtype", "operate"}};
    link->sndRecordOperate(row);
    link->syncTempList({{"camera", QJsonArray{0, 0, 1}}, {"detect", QJsonArray{0, 2, 0}}});
    link->syncTempList({{"camera", 1}, {"detect", 3}});
    ASSERT_TRUE(rig.waitFor(path("synctemplist"), 2));
    ASSERT_TRUE(rig.waitFor(path("recordoperate"), 1));
    EXPECT_EQ(rig.received(path("recordoperate")).last().value("body").toObject(), row);
    const QList<QJsonObject> lists = rig.received(path("synctemplist"));
    EXPECT_EQ(lists[0].value("body").toObject(),
              (QJsonObject{{"cameraId", QJsonArray{0, 0, 1}}, {"detectId", QJsonArray{0, 2, 0}}, {"pagenum", 1}, {"pagesize", 10}}));
    EXPECT_EQ(lists[1].value("body").toObject(), (QJsonObject{{"cameraId", 1}, {"detectId", 3}, {"pagenum", 1}, {"pagesize", 10}}));

    link->addClearMethod(0, 4);
    link->addClearMethod(1, 8);
    link->addClearMethod(2, 99);
    EXPECT_EQ(link->clear_method, " 相机1:不检测此模解除 相机2:重检检测OK 相机3:unknow");
    rig.net->device_worknetfunc = false;
    link->addClearMethod(0, 5);
    EXPECT_EQ(link->clear_method, "") << "emptied while the link is down";
    link->sndRecordOperate(row);
    rig.net->device_worknetfunc = true;
    mmtest::waitUntil([] { return false; }, 150);
    EXPECT_EQ(rig.received(path("recordoperate")).size(), 1);
}

} // namespace
