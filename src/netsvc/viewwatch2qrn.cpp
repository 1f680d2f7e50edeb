/*
 * Kills and relaunches the agent program, watches whether it can take messages, and turns events
 * of the inspection into JSON posts to it. init() starts the agent, the connection and the timers;
 * SlotTimerHB() then checks the link on each tick, and the heartbeat's reply sets the flags that
 * isAllowSnd_2_VW() reads. Event reports go through report(), which sends, holds or drops them by
 * that state, while heartbeats, working time and the video offer go straight out through post().
 * The held list is guarded by held_mutex_, the alarm's id and clearing text by alarm_mutex.
 */
#include "netsvc/viewwatch2qrn.h"

#include "core/besideeventloop.h"
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "netcore/tcpreactor.h"
#include "netsvc/drq_netmn.h"
#include "netsvc/videothread.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "platform/sys/syspath.h"
#include "settings/netserviceconfig.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QThread>

namespace {

const QString kPrefix = QStringLiteral("/inline/bymain/");
const QString kHeartbeat = QStringLiteral("/inline/bymain/heartbeat");

QString path(const char* name)
{
    return kPrefix + QLatin1String(name);
}

// One shell word holding text exactly: in single quotes, each quote as '\''.
QString quotedForShell(QString text)
{
    // The text is taken by value because replace() edits it in place. A folder /a'b becomes
    // '/a'\''b': the quoting is closed, an escaped quote added and the quoting opened again.
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

} // namespace

// cycle_start_ms begins at the time of construction, so the first three minutes can count as
// working before a cycle has run.
ViewWatch2QRN::ViewWatch2QRN(DRQ_NETMN* manager_)
    : HttpManager(DRQT_TCP_CLIENT)
    , manager(manager_)
    , cycle_start_ms(Clock::epochMs())
{
    // Whatever listens on the agent's port answers with a few flags: a larger body is dropped
    // unread (the link then counts the agent as silent).
    max_body_bytes = kMaxReplyBytes;
    // Replies are matched by the path of their request, so this key has to stay the one
    // sndHeartBeat() posts to.
    handlers.insert(kHeartbeat, [this](CTask_FormData reply) { handle_HeartBeat(reply); });
    connect(&hb_timer, &QTimer::timeout, this, &ViewWatch2QRN::SlotTimerHB);
    connect(&running_timer, &QTimer::timeout, this, &ViewWatch2QRN::update_running_time);
}

ViewWatch2QRN::~ViewWatch2QRN() = default;

void ViewWatch2QRN::init()
{
    // A call made while an earlier one waits for its kills (a settings change, a tick) is done
    // once that one has finished, by the switches as they are then.
    if (init_busy_) {
        init_again_ = true;
        return;
    }
    init_busy_ = true;
    do {
        // Cleared before the pass, not after it: a call that arrives during the wait sets it again
        // and gets one more pass, however many such calls there were.
        init_again_ = false;
        initOnce();
    } while (init_again_);
    init_busy_ = false;
}

void ViewWatch2QRN::initOnce()
{
    qInfo() << "ViewWatch2QRN::init";
    const auto killAgent = [] {
        CommandRunner& runner = CommandRunner::instance();
        runner.run(QStringLiteral("killall"), {QStringLiteral("-9"), QStringLiteral("pynet_monitor")});
        runner.run(QStringLiteral("killall"), {QStringLiteral("-9"), QStringLiteral("hls_avmn")});
        return true;
    };
    // Both kills are waited for, one after the other. Once the program runs its event loop, the
    // wait leaves the GUI thread serving the cycle, the screen and the network meanwhile; during
    // start-up nothing else may run in between, so there it is a plain wait.
    if (QThread::currentThread()->loopLevel() > 0)
        runBesideEventLoop(killAgent);
    else
        killAgent();
    CommandRunner& runner = CommandRunner::instance();
    // The switch is read after the kills, so a change made while they were waited for already
    // decides this pass.
    if (!manager->device_worknetfunc) {
        {
            // Reports held for a link now switched off are not to go out at some later start. The
            // lock ends with this block: startVideo() below may serve GUI events while it waits,
            // and a report() made there needs the same non-recursive mutex.
            QMutexLocker lock(&held_mutex_);
            held_.clear();
        }
        // The copier has to end before the segment and semaphore it uses are removed.
        startVideo(false);
        destoryVideoShare();
        hb_timer.stop();
        running_timer.stop();
        return;
    }
    // Through the shell, detached, its output to nowhere; the settings path is quoted, so a program
    // folder with blanks, quotes or other characters a shell would read still starts the agent.
    runner.shellDetached(QStringLiteral("./cnt_net/pynet_monitor/pynet_monitor %1 > /dev/null 2>&1 &")
                             .arg(quotedForShell(NetServiceConfig::absolutePath())));
    // Begins the kAgentStartMs grace in SlotTimerHB(). If the connection below fails because the
    // agent does not listen yet, the tick keeps trying without killing it.
    agent_started_ms_ = Clock::monotonicMs();
    connectToAgent();
    if (manager->device_workvideo) {
        // Has to come first: it fills video_shares, which startVideo() hands to the copier and
        // sndVideoMeminfo() lists. One I420 picture of this size takes 1920 * 1080 * 3 / 2 =
        // 3110400 bytes.
        createVideoShare(0, 1920, 1080);
        startVideo(true);
        sndVideoMeminfo();
    }
    if (!hb_timer.isActive())
        hb_timer.start(kHeartbeatTickMs);
    // Starting a running timer begins its interval anew. While the agent cannot be reached, init()
    // comes about every 10 s, and a 60 s timer restarted each time would not fire at all.
    if (!running_timer.isActive())
        running_timer.start(kRunningTimerMs);
}

bool ViewWatch2QRN::connectToAgent()
{
    return startReactor(QHostAddress(QHostAddress::LocalHost), kAgentPort, DISPATCH_QUEUED);
}

bool ViewWatch2QRN::getSoftCnted()
{
    // The local shared pointer keeps the reactor alive through the check, even when the link
    // replaces it meanwhile.
    const std::shared_ptr<DRQC::TcpReactor> r = currentReactor();
    auto* client = dynamic_cast<DRQC::TcpCliReactor*>(r.get());
    if (!client || !client->hasSession())
        return false;
    return Clock::epochMs() - r->last_active_ms.load() <= kSilenceMs;
}

// The checks go from the outside in, so the code names the first obstacle. Callers tell -1, where
// a report is dropped, from the other negative codes, where it is held; a missing reactor gives -1
// too.
int ViewWatch2QRN::isAllowSnd_2_VW()
{
    if (!manager->device_worknetfunc || !currentReactor())
        return -1;
    if (!getSoftCnted())
        return -2;
    if (!cntserver)
        return -3;
    if (!registered)
        return -4;
    return 1;
}

// Does not ask for the link state. The heartbeat depends on this: its reply sets the flags that
// isAllowSnd_2_VW() waits for, so it cannot wait for them itself.
void ViewWatch2QRN::post(const QString& url, const QJsonObject& body, const QString& uuid)
{
    CTask_FormData form;
    form.url = url;
    form.json = body;
    form.uuid = uuid;
    sendAsync(form);
}

void ViewWatch2QRN::report(const QString& url, const QJsonObject& body, const QString& uuid)
{
    CTask_FormData form;
    form.url = url;
    form.json = body;
    form.uuid = uuid;
    // Held across the state check and the sending, so that reports of the two threads leave in the
    // order they were queued.
    QMutexLocker lock(&held_mutex_);
    const int state = isAllowSnd_2_VW();
    if (state == -1)
        return;
    // Queued even when the link is ready, so the new report goes out behind older ones still held.
    held_.append(form);
    if (state >= 0) {
        sendHeldLocked();
        return;
    }
    // The 257th report pushes out the oldest. The warning is written once per outage;
    // sendHeldLocked() arms it again.
    if (held_.size() > kHeldReports) {
        held_.removeFirst();
        if (!held_overflow_logged_)
            qWarning() << "agent link: the agent has not been ready for" << kHeldReports
                       << "reports; the oldest ones are given up";
        held_overflow_logged_ = true;
    }
}

void ViewWatch2QRN::sendHeld()
{
    QMutexLocker lock(&held_mutex_);
    if (!held_.isEmpty() && isAllowSnd_2_VW() >= 0)
        sendHeldLocked();
}

// The caller holds held_mutex_ already; locking it here again would block the thread on itself.
void ViewWatch2QRN::sendHeldLocked()
{
    for (const CTask_FormData& form : qAsConst(held_))
        sendAsync(form);
    held_.clear();
    held_overflow_logged_ = false;
}

int ViewWatch2QRN::heldReports()
{
    QMutexLocker lock(&held_mutex_);
    return held_.size();
}

// ---------------------------------------------------------------- heartbeat

void ViewWatch2QRN::SlotTimerHB()
{
    // Counted before the busy check, so ticks during a start still count, and a restart that falls
    // due in one of them is passed over until the next multiple of 1200.
    const quint64 n = ++times_hb;
    if (init_busy_)
        return;  // the link is being started again: that start connects
    if (n % kRestartTicks == 0) {
        qInfo() << "restart time up by 15min";
        init();
        return;
    }
    if (getSoftCnted()) {
        if (n % kHeartbeatEvery == 0)
            sndHeartBeat();
        sendHeld();
        return;
    }
    // Keeps reports held after a reconnection until a new heartbeat reply says that the platform
    // is reachable.
    cntserver = false;
    // A new connection gets its heartbeat at once, not at the next third tick, because held
    // reports wait for the reply. The video offer is repeated here, as otherwise only init() makes
    // it.
    if (connectToAgent()) {
        sndHeartBeat();
        sndVideoMeminfo();
    } else if (Clock::monotonicMs() - agent_started_ms_ >= kAgentStartMs) {
        // Not while the agent just started may still be on its way to listening: killing it then
        // and starting another, every second, would never let a slow-starting agent come up.
        init();
    }
}

QString ViewWatch2QRN::deviceState()
{
    if (!gpWin)
        return QStringLiteral("UNKNOW");
    // A result state of 1 to 3 decides the text by itself; the run state is looked at for other
    // values only.
    switch (gpWin->resultState) {
    case 2:
        return QStringLiteral("检测完毕NG");
    case 3:
        return QStringLiteral("设置区域中");
    case 1:
        return QStringLiteral("检测完毕OK");
    default:
        break;
    }
    switch (gpWin->runState) {
    case 2:
        return QStringLiteral("模板训练中");
    case 1:
        return QStringLiteral("运行中");
    case 3:
        return QStringLiteral("停止检测");
    default:
        return QStringLiteral("UNKNOW");
    }
}

void ViewWatch2QRN::sndHeartBeat()
{
    QJsonObject body;
    body.insert(QStringLiteral("deviceBaseinfo"), QStringLiteral("cpu：10%，memory：10%，disk：10%"));
    body.insert(QStringLiteral("deviceState"), deviceState());
    body.insert(QStringLiteral("isPutVideo"), bool(manager->device_workvideo));
    body.insert(QStringLiteral("cameracount"), numCamera);
    post(kHeartbeat, body);
}

void ViewWatch2QRN::handle_HeartBeat(CTask_FormData reply)
{
    // Cleared first, so a reply without a "result" object, or with a key that is missing or not a
    // JSON boolean, leaves the flag false; a number 1 does not count as true.
    cntserver = false;
    registered = false;
    needokimg = false;
    needvideo = false;
    const QJsonValue result = reply.json.value(QStringLiteral("result"));
    if (!result.isObject())
        return;
    const QJsonObject r = result.toObject();
    const struct {
        const char* key;
        std::atomic<bool>* flag;
    } keys[] = {{"cntserver", &cntserver}, {"register", &registered}, {"needokimg", &needokimg}, {"needvideo", &needvideo}};
    for (const auto& k : keys) {
        const QJsonValue v = r.value(QLatin1String(k.key));
        if (v.isBool())
            *k.flag = v.toBool();
    }
    sendHeld();
}

// ---------------------------------------------------------------- working time

void ViewWatch2QRN::update_running_time()
{
    const qint64 now = Clock::epochMs();
    // Each call adds one minute to exactly one counter. Run state 3 counts as stopped at once,
    // without waiting for the three-minute window to pass.
    if (gpWin && gpWin->runState == 3)
        ++stop_minutes;
    else if (now - cycle_start_ms.load() <= kWorkingWindowMs)
        ++working_minutes;
    else
        ++stop_minutes;

    const QDateTime local = Clock::now();
    const QString hour = local.toString(QStringLiteral("yyyyMMdd_hh"));
    if (hour == cache_datetime) {
        // After a report the next eleven calls see 0 to 10 and return; the twelfth sees 11 and
        // reports. A new hour reports on its first call, as does the very first call, when
        // cache_datetime is still empty.
        const int before = running_times++;
        if (before < kReportEveryCalls - 1)
            return;
    }
    running_times = 0;
    cache_datetime = hour;
    QJsonObject body;
    body.insert(QStringLiteral("working_time"), working_minutes);
    body.insert(QStringLiteral("stop_time"), stop_minutes);
    body.insert(QStringLiteral("record_timepart"), local.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    post(path("working_time_record"), body);
    working_minutes = 0;
    stop_minutes = 0;
}

// ---------------------------------------------------------------- reports

void ViewWatch2QRN::sndDetectOnceInfo()
{
    if (!switchedOn())
        return;
    DRQ_NETMN* net = DRQ_NETMN::getInstance();
    QMap<QString, param_roi> cache;
    {
        // Only the copy is made under the lock; grouping and building the JSON work on the copy.
        std::lock_guard<std::mutex> lock(net->cache_mutex);
        cache = net->roi_cache;
    }
    // Grouped by the text "camera;detect"; each group keeps the cache's (text) key order.
    QMap<QString, QList<param_roi>> groups;
    // Stays true for an empty cache, which is reported as a good result with no details.
    bool allOk = true;
    for (const param_roi& r : qAsConst(cache)) {
        // The groups sort as text, so camera 10 comes before camera 2.
        groups[QStringLiteral("%1;%2").arg(r.cameraIndex).arg(r.detectIndex)].append(r);
        allOk = allOk && r.ok == 1;
    }
    QJsonArray detail;
    for (auto g = groups.constBegin(); g != groups.constEnd(); ++g) {
        const QStringList parts = g.key().split(QLatin1Char(';'));
        QJsonArray rois;
        for (const param_roi& r : g.value())
            rois.append(QJsonObject{{QStringLiteral("roi_id"), r.roiIndex},
                                    {QStringLiteral("algorithm_type"), r.roiType},
                                    {QStringLiteral("algorithm_result"), r.value},
                                    {QStringLiteral("algorithm_sensitivity"), r.param1},
                                    {QStringLiteral("algorithm_areaMin"), r.param2},
                                    {QStringLiteral("is_alarm"), r.ok}});
        detail.append(QJsonObject{{QStringLiteral("camera"), parts.first().toInt()},
                                  {QStringLiteral("detect"), parts.last().toInt()},
                                  {QStringLiteral("roi_detail"), rois}});
    }
    // The cycle time less the alarm cleared during the cycle (whole tenths of a second).
    const int period = gpWin ? gpWin->cyclePeriod : 0;
    int tenths = period;
    {
        QMutexLocker lock(&net->last_alarm_ms.mutex);
        // The alarm time is in ms, the period in tenths: a period of 125 with an alarm of 3250 ms
        // gives 125 - 32 = 93, sent as 9.3.
        if (!net->last_alarm_ms.value_list.isEmpty())
            tenths = period - net->last_alarm_ms.value_list.first() / 100;
    }
    QJsonObject body;
    body.insert(QStringLiteral("result"), allOk);
    body.insert(QStringLiteral("dtime"), tenths / 10.0);
    body.insert(QStringLiteral("detect_detail"), detail);
    report(path("detectonceinfo"), body, net->period_records.getValue().uuid);
}

void ViewWatch2QRN::updataAlarmInfo()
{
    QString id;
    // The kernel hands out a new random id at each read, with a line end that is cut off. When the
    // file cannot be opened, the time in ms serves as the id.
    QFile f(sysPath(QStringLiteral("/proc/sys/kernel/random/uuid")));
    if (f.open(QIODevice::ReadOnly))
        id = QString::fromUtf8(f.readAll()).remove(QLatin1Char('\n'));
    else
        id = QString::number(Clock::epochMs());
    {
        QMutexLocker lock(&alarm_mutex);
        alarm_uuid = id;
        clear_method.clear();
    }
    // Set after the id is stored, so whoever sees state 1 finds the new alarm's id.
    alarm_state = 1;
}

void ViewWatch2QRN::sndAlarmStartTiming(int detect)
{
    if (!switchedOn())
        return;
    updataAlarmInfo();
    QJsonObject body;
    body.insert(QStringLiteral("alarm_detect"), detect);
    {
        QMutexLocker lock(&alarm_mutex);
        body.insert(QStringLiteral("uuid"), alarm_uuid);
    }
    alarm_start_ms = Clock::epochMs();
    report(path("alarm_starttiming"), body);
}

void ViewWatch2QRN::sndAlarmFinishTiming()
{
    if (!switchedOn() || alarm_state != 2)
        return;
    // Leaving state 2 here keeps a second call from reporting the same alarm again.
    alarm_state = 0;
    QJsonObject body;
    {
        QMutexLocker lock(&alarm_mutex);
        body.insert(QStringLiteral("clear_method"), clear_method);
        body.insert(QStringLiteral("uuid"), alarm_uuid);
    }
    // Kept for sndDetectOnceInfo(), which takes it off the cycle time.
    const int held = int(Clock::epochMs() - alarm_start_ms.load());
    manager->last_alarm_ms.update([held](int& v) { v = held; });
    report(path("alarm_finishtiming"), body);
}

void ViewWatch2QRN::sndAlarmPicture(int camera, int detect, bool ok, QString picturePath, QString recordUuid)
{
    if (!switchedOn() || (ok && !needokimg))
        return;
    if (recordUuid.isEmpty()) {
        DRQ_NETMN::sAPI_LastDetect_Info rec;
        if (!DRQ_NETMN::getInstance()->period_records.copyValue(&rec))
            return;
        recordUuid = rec.uuid;
    }
    QJsonObject body;
    body.insert(QStringLiteral("camera"), camera);
    body.insert(QStringLiteral("detect"), detect);
    body.insert(QStringLiteral("result"), ok ? 1 : 0);
    body.insert(QStringLiteral("alarmpic_path"), picturePath);
    {
        QMutexLocker lock(&alarm_mutex);
        // The body carries the alarm's id, while the request itself carries the period record's.
        body.insert(QStringLiteral("uuid"), alarm_uuid);
    }
    report(path("alarmpicture"), body, recordUuid);
}

void ViewWatch2QRN::sndRecordOperate(QJsonObject row)
{
    if (!switchedOn())
        return;
    report(path("recordoperate"), row);
}

void ViewWatch2QRN::syncTempList(QJsonObject changed)
{
    if (!switchedOn())
        return;
    QJsonObject body;
    body.insert(QStringLiteral("cameraId"), changed.value(QStringLiteral("camera")));
    body.insert(QStringLiteral("detectId"), changed.value(QStringLiteral("detect")));
    body.insert(QStringLiteral("pagenum"), 1);
    body.insert(QStringLiteral("pagesize"), 10);
    report(path("synctemplist"), body);
}

void ViewWatch2QRN::addClearMethod(int camera, int type)
{
    QMutexLocker lock(&alarm_mutex);
    // Without a ready link the text gathered so far is dropped too, so a later finish report does
    // not carry half a history.
    if (isAllowSnd_2_VW() < 0) {
        clear_method.clear();
        return;
    }
    QString how;
    switch (type) {
    case 4:
        how = QStringLiteral("不检测此模解除");
        break;
    case 5:
        how = QStringLiteral("添加为模板解除");
        break;
    case 6:
        how = QStringLiteral("重新检测切换到模腔检测");
        break;
    case 7:
        how = QStringLiteral("进行重检检测");
        break;
    case 8:
        how = QStringLiteral("重检检测OK");
        break;
    default:
        how = QStringLiteral("unknow");
        break;
    }
    // Cameras count from 0 here and from 1 in the text: camera 0 with type 5 adds " 相机1:添加为模板解除".
    // Several calls within one alarm add up in order.
    clear_method += QStringLiteral(" 相机%1:").arg(camera + 1) + how;
}
