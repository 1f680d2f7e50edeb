/*
 * Answers the commands of a controller on behalf of one device. A datagram that UDP_Core receives
 * on the command port enters at AnalysisRecvMessage, which checks the header and picks a handler
 * by command code. Discovery and force-IP commands are answered by broadcasting an acknowledgement
 * built from the interface table, while custom commands set the clock or end in a signal. The
 * interface table and the uuid come from the UDP_Core constructor, and a force-IP command that
 * names this uuid changes both the system's network settings and the table.
 */
#include "netcore/udp_acam_server.h"

#include "core/publictools.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "platform/sys/syspath.h"

#include <QDateTime>
#include <QDebug>
#include <QtEndian>
#include <arpa/inet.h>
#include <cstring>

namespace {

quint32 addr(const char* text)
{
    // inet_addr already returns network byte order, so the result goes into a packet record
    // without swapping.
    return text ? quint32(inet_addr(text)) : 0;
}

void putText(char* field, int width, const char* text)
{
    // Zeroing first pads a short text and keeps stale bytes out of the packet; a text as long as
    // the field is stored without a terminator.
    std::memset(field, 0, size_t(width));
    std::memcpy(field, text, strnlen(text, size_t(width)));
}

// The address part both acknowledgements share: hardware address, requester, address,
// netmask, gateway.
template <typename Payload>
void putAddresses(Payload& p, char* requester, char* ip, char* netmask, char* gateway, char* mac)
{
    if (mac)
        string2ethaddr(QString::fromLatin1(mac), p.mac);  // six zero bytes when malformed
    p.requester_ip = addr(requester);
    p.ip = addr(ip);
    p.netmask = addr(netmask);
    p.gateway = addr(gateway);
}

template <typename Payload>
std::string packet(quint16 code, const Payload& p)
{
    // The record is sent as it lies in memory, which works because the payload structs are packed.
    // A discovery acknowledgement has 216 payload bytes, so the packet is 224 bytes long.
    return gvcp::header(true, code, quint16(sizeof p)) + std::string(reinterpret_cast<const char*>(&p), sizeof p);
}

// Both custom acknowledgements differ in the sub-command alone; the time they carry is this
// device's own clock at the moment of building, not a value echoed from the command.
std::string customAck(quint32 sub)
{
    gvcp_custom_payload p;
    std::memset(&p, 0, sizeof p);
    p.sub_le = qToLittleEndian(sub);
    p.time_ms_le = qToLittleEndian(qint64(Clock::epochMs()));
    return packet(gvcp::GVCP_CUSTOM_ACK, p);
}

} // namespace

UDP_ACam_Server::UDP_ACam_Server(QObject* parent)
    : UDP_Core(parent)
{
    addListen(gvcp::kBroadcast, gvcp::kDevicePort);
}

UDP_ACam_Server::~UDP_ACam_Server()
{
    // No datagram may reach this object's handler once its own part is gone.
    stopListen();
}

std::string UDP_ACam_Server::gvcp_ack_discover(char* id, char* requester, char* ip, char* netmask, char* gateway,
                                               char* mac)
{
    gvcp_discover_ack_payload p;
    // The reserved fields are not set below, so this is what makes them zero on the wire.
    std::memset(&p, 0, sizeof p);
    putAddresses(p, requester, ip, netmask, gateway, mac);
    putText(p.protocol, sizeof p.protocol, kProtocol);
    putText(p.model, sizeof p.model, kModel);
    putText(p.version, sizeof p.version, kVersion);
    putText(p.name, sizeof p.name, kName);
    gvcp::putId(p.id, id);
    return packet(gvcp::GVCP_DISCOVERY_ACK, p);
}

std::string UDP_ACam_Server::gvcp_ack_forceip(char* id, char* requester, char* ip, char* netmask, char* gateway,
                                              char* mac)
{
    gvcp_forceip_ack_payload p;
    std::memset(&p, 0, sizeof p);
    putAddresses(p, requester, ip, netmask, gateway, mac);
    gvcp::putId(p.id, id);
    return packet(gvcp::GVCP_FORCEIP_ACK, p);
}

std::string UDP_ACam_Server::gvcp_ack_updatetime()
{
    return customAck(gvcp::CUSTOM_UPDATE_TIME);
}

std::string UDP_ACam_Server::gvcp_ack_rebootdaemon()
{
    return customAck(gvcp::CUSTOM_REBOOT_DAEMON);
}

// ---------------------------------------------------------------- handling

QString UDP_ACam_Server::AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf)
{
    quint16 code = 0, length = 0;
    if (!gvcp::readHeader(recvbuf, &code, &length)) {
        qInfo() << "AnalysisRecvMessage: packet of" << recvbuf.size() << "bytes shorter than a header, dropped";
        return QStringLiteral("no success");
    }
    qInfo("AnalysisRecvMessage");
    // Commands begin with the key byte and acknowledgements with a zero status, so an
    // acknowledgement that arrives here is ignored. The result is still "success", as is that of
    // an unknown code; the other result is kept for a packet shorter than a header.
    if (quint8(recvbuf.at(0)) == gvcp::kKey) {
        // The requester is taken from the datagram's sender address, as the packet itself does not
        // carry it.
        const QString requester = gvcp::ipText(saclient.sin_addr.s_addr);
        switch (code) {
        case gvcp::GVCP_DISCOVERY_CMD:
            onDiscovery(requester);  // the payload length field plays no part
            break;
        case gvcp::GVCP_FORCEIP_CMD:
            onForceIP(requester, recvbuf, length);
            break;
        case gvcp::GVCP_CUSTOM_CMD:
            onCustom(recvbuf, length);
            break;
        default:
            break;
        }
    }
    qInfo("end AnalysisRecvMessage");
    return QStringLiteral("success");
}

void UDP_ACam_Server::onDiscovery(const QString& requester)
{
    QByteArray id = uuid.toLatin1();
    QByteArray req = requester.toLatin1();
    const QList<DeviceNetInfo_Detail> records = interfaces.values();  // the table may not change meanwhile
    for (const DeviceNetInfo_Detail& rec : records) {
        QByteArray ip = rec.ip.toLatin1(), mask = rec.netmask.toLatin1(), gw = rec.gateway.toLatin1(),
                   mac = rec.mac.toLatin1();
        // Binding to the record's own address makes it the source address of the acknowledgement,
        // so a device with two interfaces answers twice, each time from the address it reports.
        gvcp::broadcast(*this, gvcp_ack_discover(id.data(), req.data(), ip.data(), mask.data(), gw.data(), mac.data()),
                        gvcp::kControllerPort, rec.ip);
        qInfo().noquote() << "ArmServ-Send(gvcp_ack_discover) callback from:" << uuid << rec.ip << "to" << requester;
    }
}

void UDP_ACam_Server::onForceIP(const QString& requester, const QByteArray& packet, quint16 length)
{
    gvcp_forceip_cmd_payload cmd;
    if (gvcp::takePayload(packet, length, &cmd, sizeof cmd, "ArmServ-Recv(gvcp_forceip_req)")) {
        const QString target = gvcp::idText(cmd.id);
        const QString newIp = gvcp::ipText(cmd.ip), newMask = gvcp::ipText(cmd.netmask),
                      newGw = gvcp::ipText(cmd.gateway);
        qInfo().noquote() << "ArmServ-Recv(gvcp_forceip_req):" << target << newIp << newMask << newGw;
        // The command is a broadcast that other devices receive too, so the id decides who obeys.
        // A device that is not the target stays silent. The interface changed is the first of the
        // table, which is ordered by hardware address and not by name.
        if (target == uuid && !interfaces.isEmpty()) {
            const DeviceNetInfo_Detail first = interfaces.first();
            CommandRunner& runner = CommandRunner::instance();
            // The order matters: old addresses and routes go first, then the new address brings
            // back the route to its own subnet, and only then can the default route be added,
            // since its gateway must be reachable.
            runner.run(QStringLiteral("ip"), {QStringLiteral("addr"), QStringLiteral("flush"), QStringLiteral("dev"), first.name});
            runner.run(QStringLiteral("ip"), {QStringLiteral("route"), QStringLiteral("flush"), QStringLiteral("table"), QStringLiteral("main")});
            runner.run(QStringLiteral("ifconfig"), {first.name, newIp, QStringLiteral("netmask"), newMask});
            runner.run(QStringLiteral("route"), {QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("gw"), newGw});

            char ip[32] = {0}, mask[32] = {0}, gw[32] = {0}, mac[32] = {0};
            // The settings are read back from the system, so the acknowledgement reports what took
            // effect and not what was asked for. If reading fails, the old record stays and is
            // what gets reported.
            if (GetIfAddr(first.name.toLatin1().constData(), ip, mask, gw, mac) >= 0) {
                // The key is the hardware address, as in the UDP_Core constructor, so an unchanged
                // interface replaces its own entry.
                DeviceNetInfo_Detail& rec = interfaces[QString::fromLatin1(mac)];
                rec = DeviceNetInfo_Detail{first.name, QString::fromLatin1(ip), QString::fromLatin1(mask), QString(),
                                           QString::fromLatin1(mac), QString::fromLatin1(gw)};
            }
            const DeviceNetInfo_Detail now = interfaces.first();
            QByteArray id = uuid.toLatin1(), req = requester.toLatin1(), nip = now.ip.toLatin1(),
                       nmask = now.netmask.toLatin1(), ngw = now.gateway.toLatin1(), nmac = now.mac.toLatin1();
            // Sent from the address now in the table, because a socket could no longer be bound to
            // the one just removed.
            gvcp::broadcast(*this, gvcp_ack_forceip(id.data(), req.data(), nip.data(), nmask.data(), ngw.data(), nmac.data()),
                            gvcp::kControllerPort, now.ip);
            qInfo().noquote() << "ArmServ-Send(gvcp_forceip_req) response new info:" << uuid << now.ip;
        }
    }
    qInfo("---------------------------------");
}

void UDP_ACam_Server::onCustom(const QByteArray& packet, quint16 length)
{
    gvcp_custom_payload cmd;
    if (!gvcp::takePayload(packet, length, &cmd, sizeof cmd, "ArmServ-Recv(gvcp_custom_cmd)"))
        return;
    // takePayload copies raw bytes, so the little-endian fields are converted where they are read.
    switch (qFromLittleEndian(cmd.sub_le)) {
    case gvcp::CUSTOM_UPDATE_TIME: {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(qFromLittleEndian(cmd.time_ms_le));
        if (!at.isValid() || at.date().year() < 1970 || at.date().year() > 9999) {
            // Not a time the clock can take ("date -s ''" would even set it to midnight).
            qInfo() << "ArmServ-Recv(gvcp_custom_cmd): time" << qFromLittleEndian(cmd.time_ms_le) << "is no date, clock left alone";
            break;
        }
        CommandRunner& runner = CommandRunner::instance();
        // The date command reads its text as local time, so the zone file has to be in place
        // before it runs.
        runner.run(QStringLiteral("cp"), {QStringLiteral("/usr/share/zoneinfo/Asia/Shanghai"), sysPath(QStringLiteral("/etc/localtime"))});
        const QString when = at.toString(QStringLiteral("yyyyMMdd hh:mm:ss"));
        // A shell is needed for the && operator, which writes the hardware clock only if setting
        // the system clock succeeded.
        runner.run(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("date -s '%1' && hwclock --systohc").arg(when)});
        emit sig_updatetime();
        break;
    }
    case gvcp::CUSTOM_REBOOT_DAEMON:
        // The restart is left to whoever is connected to this signal; no acknowledgement is sent
        // here.
        emit sig_rebootdaemon();
        break;
    default:
        break;
    }
}
