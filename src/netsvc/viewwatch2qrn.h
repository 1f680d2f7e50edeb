#pragma once
// The link to the remote-platform agent, the outside program ./cnt_net/pynet_monitor/pynet_monitor
// that carries the appliance's reports to a remote monitoring platform.
//
// The link starts the agent, keeps a TCP client connection to it on 127.0.0.1:10431 and sends it
// HTTP/1.1 POSTs with JSON bodies under "/inline/bymain/": a heartbeat every 3 s, working and
// stopped minutes, every finished cycle, the start and end of each NG alarm, result pictures,
// operation-log rows, template changes and the shared video memory. Only the heartbeat's reply
// is read; with the connection's liveness it gives the link state. Reports made while the agent
// is not ready (restarted every 20 minutes, reconnecting, not yet through to the platform) wait and
// go out, in order, once it is.
//
// Threads: everything runs in the GUI thread but sndAlarmPicture (result-image writer thread)
// and isAllowSnd_2_VW (also the video copier thread). The reply flags, the alarm state and the
// switches are atomics; the alarm texts are guarded by alarm_mutex.
#include "netcore/httpmanager.h"
#include "netsvc/videoshareinfo.h"

#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QSharedPointer>
#include <QTimer>
#include <atomic>

class DRQ_NETMN;
class VideoThread;

class ViewWatch2QRN : public HttpManager {
    Q_OBJECT
public:
    static constexpr quint16 kAgentPort = 10431;
    static constexpr int kHeartbeatTickMs = 1000;
    static constexpr int kRunningTimerMs = 60000;
    static constexpr quint64 kRestartTicks = 1200;     // the whole link (agent too) every 20 min
    static constexpr quint64 kHeartbeatEvery = 3;      // ticks between heartbeats while alive
    static constexpr qint64 kSilenceMs = 8000;         // longer silence: the agent counts as lost
    static constexpr qint64 kWorkingWindowMs = 180000; // a minute counts as working within it
    static constexpr int kReportEveryCalls = 12;       // working time within one hour
    static constexpr int kHeldReports = 256;           // reports kept while the agent is not ready
    static constexpr qint64 kAgentStartMs = 10000;     // a just started agent may take this to listen
    static constexpr int kMaxReplyBytes = 64 * 1024;   // the largest reply body taken from the agent

    explicit ViewWatch2QRN(DRQ_NETMN* manager);
    ~ViewWatch2QRN() override;

    // Kills the agent ("killall -9 pynet_monitor", "killall -9 hls_avmn", each waited for; from
    // the running event loop the GUI thread serves its events meanwhile, and the heartbeat tick
    // leaves the link alone until init is done).
    // Switched off: stops the video, removes the shares, stops the timers. Switched on: starts
    // the agent with the absolute path of the network service settings file as its argument,
    // connects to it, makes, starts and offers the video while video is on, starts the timers.
    void init();
    // 1 ready; -1 switched off or not started; -2 agent not connected or silent for more than
    // 8000 ms; -3 agent not connected to the platform server; -4 device not registered there.
    int isAllowSnd_2_VW();
    // A connection to the agent exists and it was heard from within the last 8000 ms.
    bool getSoftCnted();

    void sndHeartBeat();
    // The "deviceState" text of the heartbeat from the main window's result and run state.
    static QString deviceState();

    // Reports. Made while the link is switched on; sent at once while the link state is 0 or
    // more, else held (the oldest given up beyond kHeldReports) until the link is ready again.
    void sndDetectOnceInfo();                 // a finished cycle, with the period record's id
    void sndAlarmStartTiming(int detect);     // an NG latched: a new alarm id, alarm_state 1
    void updataAlarmInfo();
    void sndAlarmFinishTiming();              // only while alarm_state is 2 (NG released)
    // A stored result picture; an OK one only while the agent asked for OK pictures. The
    // request carries recordUuid, the id of the period record the picture was taken into; when
    // none is given, the id of the record held now; with no record nothing is sent.
    void sndAlarmPicture(int camera, int detect, bool ok, QString path, QString recordUuid = QString());
    void sndRecordOperate(QJsonObject row);   // an operation-log row, unchanged
    // {"camera": int or [ints], "detect": int or [ints]}, forwarded unchanged.
    void syncTempList(QJsonObject changed);
    // Appends how the alarm was cleared (" 相机<n>:" and the way) to clear_method.
    void addClearMethod(int camera, int type);
    // Reports waiting for the agent.
    int heldReports();

    // The shared video.
    void sndVideoMeminfo();
    void startVideo(bool on);
    void createVideoShare(int id, int width, int height);
    void destoryVideoShare();

    DRQ_NETMN* manager;
    QTimer hb_timer;
    QMap<int, VideoShareInfo> video_shares;
    QSharedPointer<VideoThread> video_thread;
    QTimer running_timer;
    int working_minutes = 0;
    int stop_minutes = 0;
    std::atomic<qint64> cycle_start_ms{0};  // last cycle start, ms since the epoch
    QMutex alarm_mutex;                      // guards alarm_uuid and clear_method
    QString alarm_uuid;
    std::atomic<qint64> alarm_start_ms{0};
    QString clear_method;
    // 0 no alarm, 1 alarm started, 2 alarm cleared and its finish report due; written by the
    // inspection cycle.
    std::atomic<int> alarm_state{0};
    std::atomic<bool> cntserver{false};
    std::atomic<bool> registered{false};
    std::atomic<bool> needokimg{false};
    std::atomic<bool> needvideo{false};

    // The heartbeat tick count (never reset by the link) and the working-time report's calls
    // within the hour and that hour ("yyyyMMdd_hh"); members so that tests can place them.
    quint64 times_hb = 0;
    int running_times = 0;
    QString cache_datetime;

public slots:
    void SlotTimerHB();
    void handle_HeartBeat(CTask_FormData reply);
    void update_running_time();

private:
    void initOnce();
    void post(const QString& path, const QJsonObject& body, const QString& uuid = QString());
    // A report: sent behind the held ones while the link is ready, else held; dropped while
    // switched off.
    void report(const QString& path, const QJsonObject& body, const QString& uuid = QString());
    // Sends the held reports once the link is ready.
    void sendHeld();
    void sendHeldLocked();
    bool switchedOn() { return isAllowSnd_2_VW() != -1; }
    bool connectToAgent();
    // Segments attached for shares that were made again on another segment; detached once the
    // copier that may write to them has stopped.
    QList<void*> stale_addresses_;
    bool init_busy_ = false;   // init waits for the kills
    bool init_again_ = false;  // init was called meanwhile
    qint64 agent_started_ms_ = 0;  // when init last started the agent (monotonic)
    // Reports are made in the GUI thread and the result-image writer thread.
    QMutex held_mutex_;
    QList<CTask_FormData> held_;
    bool held_overflow_logged_ = false;
};
