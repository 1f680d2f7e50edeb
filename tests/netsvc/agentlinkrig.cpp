/*
 * Drives the process-wide agent link against an agent service in the test process. The constructor
 * starts the agent, connects the link and makes one heartbeat round trip before the rig counts as
 * ready. What the agent received is parsed again from its record file on each query.
 */
#include "agentlinkrig.h"

#include "netsvc/drq_netmn.h"
#include "netsvc/viewwatch2qrn.h"
#include "settings/netserviceconfig.h"
#include "support/testsupport.h"

#include <QJsonDocument>

namespace netsvctest {

LinkRig::LinkRig(const QJsonObject& flags, bool video)
    : agent(QStringLiteral("no-settings.json"), mmtest::programDir() + QStringLiteral("/agent-received.jsonl"))
    , net(DRQ_NETMN::getInstance())
    , link(DRQ_NETMN::getInstance()->remote_link)
    , recordFile_(mmtest::programDir() + QStringLiteral("/agent-received.jsonl"))
{
    agent.setFlags(flags);
    agent.start();
    if (!agent.listening())
        return;
    net->setWorkTask(true, video, false);
    link->init();
    link->hb_timer.stop();
    link->running_timer.stop();
    // The heartbeat is sent only once the link is connected, so construction can wait up to 3 s
    // and then 5 s more.
    ready_ = mmtest::waitUntil([this] { return link->getSoftCnted(); }, 3000) && beat();
}

LinkRig::~LinkRig()
{
    // The link belongs to the singleton and outlives the rig, so it is quieted here for the next
    // user.
    link->startVideo(false);
    link->hb_timer.stop();
    link->running_timer.stop();
}

bool LinkRig::beat()
{
    // The reply also says "needvideo": true, which nothing else sets: its arrival shows the reply
    // has been handled.
    QJsonObject flags = agent.flags();
    flags.insert(QStringLiteral("needvideo"), true);
    agent.setFlags(flags);
    // Cleared before sending: a true left by an earlier beat would end the wait at once.
    link->needvideo = false;
    link->sndHeartBeat();
    return mmtest::waitUntil([this] { return link->needvideo.load(); }, 5000);
}

QList<QJsonObject> LinkRig::received() const
{
    QList<QJsonObject> out;
    for (const QByteArray& line : mmtest::readFile(recordFile_).split('\n'))
        if (!line.isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

QList<QJsonObject> LinkRig::received(const QString& path) const
{
    QList<QJsonObject> out;
    for (const QJsonObject& o : received())
        if (o.value(QStringLiteral("path")).toString() == path)
            out << o;
    return out;
}

bool LinkRig::waitFor(const QString& path, int count, int timeoutMs) const
{
    // Counts all matching reports in the file, earlier ones included.
    return mmtest::waitUntil([&] { return received(path).size() >= count; }, timeoutMs);
}

} // namespace netsvctest
