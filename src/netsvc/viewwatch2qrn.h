#pragma once
// The link to the remote-platform agent, the outside program ./cnt_net/pynet_monitor/pynet_monitor
// that carries the appliance's reports to a remote monitoring platform.
//
// So far it starts and stops the agent process by the agent link switch; the link itself (the
// TCP connection to the agent on 127.0.0.1:10431 with its heartbeat) is not built yet, so the
// link state is -1 (switched off) or -2 (agent not connected) and every gated report sends
// nothing.
#include "netcore/httpmanager.h"

#include <QJsonObject>
#include <atomic>

class DRQ_NETMN;

class ViewWatch2QRN : public HttpManager {
    Q_OBJECT
public:
    explicit ViewWatch2QRN(DRQ_NETMN* manager);

    // Kills the agent ("killall -9 pynet_monitor", "killall -9 hls_avmn", each waited for) and,
    // while the agent link switch is on, starts it again, detached, as a program with the
    // absolute path of the network service settings file as its only argument.
    void init();
    // 1 ready; -1 switched off or not started; -2 agent not connected; -3 agent not connected
    // to the platform server; -4 device not registered on the platform.
    int isAllowSnd_2_VW();
    // The connection to the agent is alive.
    bool getSoftCnted();

    // Reports, each sent only while the link state is 0 or more.
    void sndDetectOnceInfo();                                       // a finished cycle
    void sndAlarmStartTiming(int detect);                           // an NG latched
    void sndAlarmFinishTiming();                                    // a latched NG released
    void sndAlarmPicture(int camera, int detect, bool ok, QString path);  // a stored picture
    void sndRecordOperate(QJsonObject row);                         // an operation-log row
    void syncTempList(QJsonObject changed);                         // templates changed

    DRQ_NETMN* manager;
    std::atomic<qint64> cycle_start_ms{0};  // last cycle start, ms since the epoch
    // 0 no alarm, 1 alarm started, 2 alarm cleared and its finish report due; written by the
    // inspection cycle.
    std::atomic<int> alarm_state{0};
};
