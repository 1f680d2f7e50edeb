/*
 * Controller side of a GVCP camera link: it finds cameras by broadcast, moves those whose address
 * is unusable or taken, sends them the time and restarts their daemon. An action sends its packets
 * and then sits in waitMs, whose nested event loop lets AnalysisRecvMessage take in the
 * acknowledgements. The shared state is cameras, keyed by device id: findCamera refills it, while
 * planForceIP, ActForceIP and ActRebootDaemon read it, so without an earlier discovery they have
 * nothing to act on.
 */
#include "netcore/udp_acam_client.h"

#include "core/publictools.h"
#include "platform/sys/clock.h"

#include <QDebug>
#include <QEventLoop>
#include <QSet>
#include <QTimer>
#include <QtEndian>
#include <arpa/inet.h>
#include <cstring>

namespace {

std::string customCmd(quint32 sub, qint64 timeMs)
{
    gvcp_custom_payload p;
    // Bytes not assigned below go out as zero instead of leftover stack content.
    std::memset(&p, 0, sizeof p);
    p.sub_le = qToLittleEndian(sub);
    p.time_ms_le = qToLittleEndian(timeMs);
    return gvcp::header(false, gvcp::GVCP_CUSTOM_CMD, sizeof p) + std::string(reinterpret_cast<const char*>(&p), sizeof p);
}

} // namespace

UDP_ACam_Client::UDP_ACam_Client(QObject* parent)
    : UDP_Core(parent)
{
    addListen(gvcp::kBroadcast, gvcp::kControllerPort);
    // Blocks the constructor for about kUpdateTimeWaitMs, and other events of this thread run
    // meanwhile.
    ActUpdateTime();
}

UDP_ACam_Client::~UDP_ACam_Client()
{
    // No datagram may reach this object's handler once its own part is gone.
    stopListen();
}

// ---------------------------------------------------------------- packets

std::string UDP_ACam_Client::gvcp_cmd_discover()
{
    return gvcp::header(false, gvcp::GVCP_DISCOVERY_CMD, 0);
}

std::string UDP_ACam_Client::gvcp_cmd_uptime()
{
    return customCmd(gvcp::CUSTOM_UPDATE_TIME, Clock::epochMs());
}

std::string UDP_ACam_Client::gvcp_cmd_rebootdaemon()
{
    return customCmd(gvcp::CUSTOM_REBOOT_DAEMON, 0);
}

std::string UDP_ACam_Client::gvcp_cmd_forceip(char* ip, char* netmask, char* gateway, char* id)
{
    gvcp_forceip_cmd_payload p;
    std::memset(&p, 0, sizeof p);
    // inet_addr already returns network byte order, so the value is stored without a swap. A null
    // argument leaves the field 0.
    p.ip = ip ? quint32(inet_addr(ip)) : 0;
    p.netmask = netmask ? quint32(inet_addr(netmask)) : 0;
    p.gateway = gateway ? quint32(inet_addr(gateway)) : 0;
    gvcp::putId(p.id, id);
    return gvcp::header(false, gvcp::GVCP_FORCEIP_CMD, sizeof p) + std::string(reinterpret_cast<const char*>(&p), sizeof p);
}

// ---------------------------------------------------------------- receiving

QString UDP_ACam_Client::AnalysisRecvMessage(sockaddr_in, const QByteArray& recvbuf)
{
    quint16 code = 0, length = 0;
    if (!gvcp::readHeader(recvbuf, &code, &length)) {
        qInfo() << "AppCli-Recv: packet of" << recvbuf.size() << "bytes shorter than a header, dropped";
        // A dropped packet gives the same result as a handled one, so callers can't tell them
        // apart by it.
        return QStringLiteral("success");
    }
    if (code == gvcp::GVCP_DISCOVERY_ACK) {
        gvcp_discover_ack_payload p;
        if (gvcp::takePayload(recvbuf, length, &p, sizeof p, "AppCli-Recv(GVCP_DISCOVERY_ACK)")) {
            const QString key = gvcp::idText(p.id);
            // A device that answers through several interfaces keeps one entry, that of its last
            // answer, and requester_ip then names the local address used for it.
            cameras.insert(key, p);
            qInfo().noquote() << "AppCli-Recv(GVCP_DISCOVERY_ACK):" << gvcp::fieldText(p.model, sizeof p.model) << key
                              << gvcp::ipText(p.ip) << gvcp::ipText(p.netmask) << "->" << gvcp::ipText(p.requester_ip);
        }
    } else if (code == gvcp::GVCP_FORCEIP_ACK) {
        gvcp_forceip_ack_payload p;
        if (gvcp::takePayload(recvbuf, length, &p, sizeof p, "AppCli-Recv(GVCP_FORCEIP_ACK)")) {
            const QString key = gvcp::idText(p.id);
            // Only a device already discovered is updated; its entry then shows the new address
            // without another discovery.
            auto it = cameras.find(key);
            if (it != cameras.end()) {
                it->requester_ip = p.requester_ip;
                it->ip = p.ip;
                it->netmask = p.netmask;
                it->gateway = p.gateway;
                qInfo().noquote() << "AppCli-Recv(GVCP_FORCEIP_ACK) found:" << key << gvcp::ipText(p.ip)
                                  << gvcp::ipText(p.netmask) << "->" << gvcp::ipText(p.requester_ip);
            }
        }
    }
    qInfo("-----------------------------------------------------");
    return QStringLiteral("success");
}

// ---------------------------------------------------------------- actions

void UDP_ACam_Client::waitMs(int ms)
{
    // Acknowledgements that arrive meanwhile are handled in this thread during the wait.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QMap<QString, gvcp_discover_ack_payload> UDP_ACam_Client::findCamera()
{
    // The result holds only devices that answer during this call, and the full wait is spent even
    // if all answer early.
    cameras.clear();
    const QList<DeviceNetInfo_Detail> records = interfaces.values();
    for (const DeviceNetInfo_Detail& rec : records)
        gvcp::broadcast(*this, gvcp_cmd_discover(), gvcp::kDevicePort, rec.ip);
    waitMs(kDiscoveryWaitMs);
    return cameras;
}

// Lists only the devices that must move. In each entry name is the local address to send from and
// mac is the device id, not what those fields usually hold.
QList<DeviceNetInfo_Detail> UDP_ACam_Client::planForceIP()
{
    // Candidates, in ascending order of the device id.
    QList<DeviceNetInfo_Detail> entries;
    for (auto it = cameras.constBegin(); it != cameras.constEnd(); ++it) {
        const QString deviceIp = gvcp::ipText(it->ip);
        const QString deviceMask = gvcp::ipText(it->netmask);
        const QString requester = gvcp::ipText(it->requester_ip);
        const DeviceNetInfo_Detail local = foundNetBaseByIP(requester);
        if (local.name.isEmpty())
            continue;  // answered through an address that is none of ours
        const QString deviceNet = getSubNet(deviceIp, deviceMask);
        const QString controllerNet = getSubNet(requester, local.netmask);
        if (deviceNet.isEmpty() || controllerNet.isEmpty())
            continue;
        DeviceNetInfo_Detail e;
        e.name = requester;
        e.mac = it.key();
        if (deviceNet == controllerNet) {
            e.ip = deviceIp;
            e.netmask = deviceMask;
        } else {
            // The controller's own address: certain to conflict below, so the device is moved.
            e.ip = requester;
            e.netmask = local.netmask;
        }
        entries << e;
    }

    // The controller's own addresses count as taken from the start. In id order the first device
    // on a free address keeps it and is left out of the plan; later ones on the same address move.
    QSet<QString> used;
    for (const DeviceNetInfo_Detail& rec : qAsConst(interfaces))
        used.insert(rec.ip);
    QList<DeviceNetInfo_Detail> plan;
    for (DeviceNetInfo_Detail e : qAsConst(entries)) {
        if (!used.contains(e.ip)) {
            used.insert(e.ip);
            continue;
        }
        const QStringList parts = e.ip.split(QLatin1Char('.'));
        if (parts.size() != 4)
            continue;
        const int last = parts.at(3).toInt();
        for (int n = 0; n < kReaddressTries; ++n) {
            // Tries the following last octets, wrapping within 1 to 253: from 20 the first try is
            // 21, from 253 it is 1. If A and B share .20 and C has .21, B takes .21 and C, finding
            // it used, moves to .22. A device with no free candidate within kReaddressTries stays
            // out of the plan.
            QString candidate = e.ip;
            if (!setIPLast(candidate, ((last + n) % 253) + 1))
                break;
            if (!used.contains(candidate)) {
                e.ip = candidate;
                e.gateway = candidate;
                used.insert(candidate);
                plan << e;
                break;
            }
        }
    }
    return plan;
}

void UDP_ACam_Client::ActForceIP()
{
    const QList<DeviceNetInfo_Detail> plan = planForceIP();
    if (plan.isEmpty())
        return;
    for (const DeviceNetInfo_Detail& e : plan) {
        // The arrays are named because the packet builder takes char pointers, which must stay
        // valid during the call.
        QByteArray ip = e.ip.toLatin1(), mask = e.netmask.toLatin1(), gw = e.gateway.toLatin1(), id = e.mac.toLatin1();
        gvcp::broadcast(*this, gvcp_cmd_forceip(ip.data(), mask.data(), gw.data(), id.data()), gvcp::kDevicePort, e.name);
    }
    waitMs(kForceIPWaitMs);
}

void UDP_ACam_Client::ActUpdateTime()
{
    const QList<DeviceNetInfo_Detail> records = interfaces.values();
    // The packet is built anew for each interface, so each carries the time of its own sending.
    for (const DeviceNetInfo_Detail& rec : records)
        gvcp::broadcast(*this, gvcp_cmd_uptime(), gvcp::kDevicePort, rec.ip);
    waitMs(kUpdateTimeWaitMs);
}

void UDP_ACam_Client::ActRebootDaemon(const QString& id)
{
    auto it = cameras.constFind(id);
    if (it == cameras.constEnd()) {
        qInfo("Reboot KvoCamera error!");
        return;
    }
    // The camera's stored address selects the local address to send from; with no match nothing is
    // sent.
    const QString local = getSameUseNet(gvcp::ipText(it->ip));
    if (local.isEmpty())
        return;
    gvcp::broadcast(*this, gvcp_cmd_rebootdaemon(), gvcp::kDevicePort, local);
    waitMs(kUpdateTimeWaitMs);
}
