#pragma once
// An agent link connected to our agent's service running in the test process on 127.0.0.1:10431
// (call from a test that runs in its own network namespace). The link's timers are stopped: the
// test drives the ticks itself.
#include "../../tools/agent/agentserver.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>

class DRQ_NETMN;
class ViewWatch2QRN;

namespace netsvctest {

class LinkRig {
public:
    // Starts the agent service with the heartbeat flags given and the link (network function on,
    // video as given); true when the link is connected and the first heartbeat reply was read.
    explicit LinkRig(const QJsonObject& flags = {{"cntserver", true}, {"register", true}}, bool video = false);
    ~LinkRig();
    bool ready() const { return ready_; }

    // Reports the agent kept, oldest first: {"path", "id", "body", "time"}.
    QList<QJsonObject> received() const;
    QList<QJsonObject> received(const QString& path) const;
    // Waits (serving events) until the agent has kept `count` reports of the path.
    bool waitFor(const QString& path, int count, int timeoutMs = 3000) const;
    // Sends a heartbeat and waits until its reply has been handled (the agent's reply then says
    // "needvideo": true as well).
    bool beat();

    AgentServer agent;
    DRQ_NETMN* net;
    ViewWatch2QRN* link;

private:
    QString recordFile_;
    bool ready_ = false;
};

} // namespace netsvctest
