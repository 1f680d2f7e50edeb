// Camera discovery: the packets byte by byte, both ends' handling of every packet (log lines,
// commands, acknowledgements, signals, short and long packets), the readdressing plan, and
// whole exchanges: on loopback in a private network namespace, and between two namespaces
// joined by veth pairs with the device in a process of its own, checked by tshark's decoder.
//
// Everything that binds the protocol's fixed ports or broadcasts runs in a private network
// namespace of its own, so nothing leaves this machine and parallel runs do not meet.
#include "core/publictools.h"
#include "netcore/udp_acam_client.h"
#include "netcore/udp_acam_server.h"
#include "periphsupport.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtEndian>
#include <arpa/inet.h>
#include <cstring>
#include <functional>
#include <limits>
#include <gtest/gtest.h>

using periph::LogCapture;
using periph::UdpPeer;

namespace {

const char* const kId = "SC_#0badf00d_#20240517_082502034";  // 32 characters, as the devices make them
const qint64 kTime = 1715933702034;                           // 2024-05-17 08:15:02.034 UTC

// An expected packet: zero bytes with fields laid over them.
class Packet {
public:
    // Every byte a test does not set stays zero and is compared too, so a builder that leaves
    // something in a gap between fields fails the comparison.
    explicit Packet(int size)
        : b_(size, '\0')
    {
    }
    Packet& hex(int off, const char* h) { return put(off, QByteArray::fromHex(h)); }
    Packet& ip(int off, const char* dotted)
    {
        const quint32 a = inet_addr(dotted);
        return put(off, QByteArray(reinterpret_cast<const char*>(&a), 4));
    }
    Packet& text(int off, const QByteArray& t) { return put(off, t); }
    // The numbers inside the custom payload are little-endian, unlike the header fields:
    // sub-command 1 is laid down as 01 00 00 00.
    Packet& le32(int off, quint32 v)
    {
        const quint32 x = qToLittleEndian(v);
        return put(off, QByteArray(reinterpret_cast<const char*>(&x), 4));
    }
    Packet& le64(int off, qint64 v)
    {
        const qint64 x = qToLittleEndian(v);
        return put(off, QByteArray(reinterpret_cast<const char*>(&x), 8));
    }
    QByteArray bytes() const { return b_; }

private:
    // Overwrites as many bytes as it writes, so the packet keeps its size as long as the field
    // ends inside it. A field running past the end would lengthen the packet and show up as a
    // difference in size.
    Packet& put(int off, const QByteArray& v)
    {
        b_.replace(off, v.size(), v);
        return *this;
    }
    QByteArray b_;
};

// Takes the length from the string, so zero bytes inside it survive. A conversion through a C
// string would stop at the first one, and the acknowledgements begin with zero bytes.
QByteArray q(const std::string& s)
{
    return QByteArray(s.data(), int(s.size()));
}

// Hex with a space every byte and a line every 16, for readable differences.
std::string dump(const QByteArray& b)
{
    std::string out;
    for (int i = 0; i < b.size(); i += 16)
        out += QByteArray::number(i).rightJustified(4, ' ').toStdString() + ": "
            + b.mid(i, 16).toHex(' ').toStdString() + "\n";
    return out;
}

// Compares the dumps instead of the raw arrays, so a failure shows the differing rows with their
// decimal offsets. It expands to a plain EXPECT_EQ, which lets callers stream a case name after
// it.
#define EXPECT_BYTES(actual, expected) EXPECT_EQ(dump(actual), dump(expected))

// The length field 0x00d8 is 216, the 224 bytes less the 8-byte header. The hardware address takes
// bytes 8 to 13, the text fields are zero-padded, and the id is cut at 32 characters, filling
// bytes 176 to 207 with no terminator and leaving the last 16 bytes zero.
QByteArray discoveryAck(const char* id, const char* requester, const char* ip, const char* mask, const char* gw,
                        const char* macHex)
{
    return Packet(224)
        .hex(0, "0000000300d80001")
        .hex(8, macHex)
        .ip(16, requester)
        .ip(20, ip)
        .ip(24, mask)
        .ip(28, gw)
        .text(32, "GEV")
        .text(64, "DRQ-KT417-20XR")
        .text(96, "V2.8.6 180210 143913")
        .text(128, "DRQ MONITOR")
        .text(176, QByteArray(id).left(32))
        .bytes();
}

// The hardware address and the four network addresses sit where the discovery acknowledgement has
// them, but the id follows directly at offset 32. The length 0x0038 is 56, the 64 bytes less the
// header.
QByteArray forceIpAck(const char* id, const char* requester, const char* ip, const char* mask, const char* gw,
                      const char* macHex)
{
    return Packet(64)
        .hex(0, "0000000500380001")
        .hex(8, macHex)
        .ip(16, requester)
        .ip(20, ip)
        .ip(24, mask)
        .ip(28, gw)
        .text(32, QByteArray(id).left(32))
        .bytes();
}

// Shares its offsets with the acknowledgement above. The places of the hardware address and the
// requester, bytes 8 to 19, stay zero in the command.
QByteArray forceIpCmd(const char* ip, const char* mask, const char* gw, const char* id)
{
    return Packet(64).hex(0, "4211000400380001").ip(20, ip).ip(24, mask).ip(28, gw).text(32, QByteArray(id).left(32)).bytes();
}

// The 16 payload bytes (0x0010) are the sub-command at 8, four zero bytes, and the time in
// milliseconds at 16. The gap at 12 must be zero as well.
QByteArray customCmd(quint32 sub, qint64 time)
{
    return Packet(24).hex(0, "4211008200100001").le32(8, sub).le64(16, time).bytes();
}

// Gives the packet builders a writable pointer into the caller's own array. It takes a non-const
// reference, so a temporary, whose buffer would be gone after the expression, does not compile.
char* c(QByteArray& b)
{
    return b.data();
}

// Makes the sender address that a receive would report, for tests that hand a packet straight to
// the analysis. Address and port are both in network byte order.
sockaddr_in from(const char* ip, quint16 port = 40000)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr(ip);
    a.sin_port = htons(port);
    return a;
}

// The initializer is positional: the fourth member stays empty, and the hardware address comes
// before the gateway. Swapping the last two arguments would still compile.
DeviceNetInfo_Detail iface(const char* name, const char* ip, const char* mask, const char* mac, const char* gw)
{
    return DeviceNetInfo_Detail{name, ip, mask, QString(), mac, gw};
}

} // namespace

// ---------------------------------------------------------------- packets

TEST(GvcpPackets, CommandsByteByByte)
{
    // Freezes the clock, so the packet that carries the current time can be compared byte for
    // byte.
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(kTime));
    QByteArray ip("10.77.1.2"), mask("255.255.255.0"), gw("10.77.1.254"), id(kId);
    struct Case {
        const char* name;
        QByteArray built;
        QByteArray expected;
    };
    // The restart command is expected with a zero time field although the clock is fixed at kTime;
    // of these commands the clock command alone carries the time.
    const QList<Case> cases = {
        {"discovery", q(UDP_ACam_Client::gvcp_cmd_discover()), QByteArray::fromHex("4211000200000001")},
        {"clock", q(UDP_ACam_Client::gvcp_cmd_uptime()), customCmd(1, kTime)},
        {"restart", q(UDP_ACam_Client::gvcp_cmd_rebootdaemon()), customCmd(2, 0)},
        {"force-IP", q(UDP_ACam_Client::gvcp_cmd_forceip(c(ip), c(mask), c(gw), c(id))),
         forceIpCmd("10.77.1.2", "255.255.255.0", "10.77.1.254", kId)},
    };
    for (const Case& k : cases)
        EXPECT_BYTES(k.built, k.expected) << k.name;
    // The clock packet spelled out once: 2024-05-17 08:15:02.034 UTC is 0x018f859e6792 ms.
    EXPECT_EQ(cases[1].expected.mid(8).toHex().toStdString(), "010000000000000092679e858f010000");

    // A longer id fills the field and stops; a short one is zero-padded.
    QByteArray longId = QByteArray(kId) + "EXTRA", shortId("dev-7");
    // The id field is the last 32 bytes of the 64-byte packet, so a builder that copied the whole
    // 37-character id would write past its end.
    EXPECT_BYTES(q(UDP_ACam_Client::gvcp_cmd_forceip(c(ip), c(mask), c(gw), c(longId))),
                 forceIpCmd("10.77.1.2", "255.255.255.0", "10.77.1.254", kId));
    EXPECT_BYTES(q(UDP_ACam_Client::gvcp_cmd_forceip(c(ip), c(mask), c(gw), c(shortId))),
                 forceIpCmd("10.77.1.2", "255.255.255.0", "10.77.1.254", "dev-7"));
}

TEST(GvcpPackets, AcknowledgementsByteByByte)
{
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(kTime));
    QByteArray id(kId), req("192.168.3.7"), ip("10.77.1.2"), mask("255.255.0.0"), gw("10.77.0.1"),
        mac("02:1a:2B:3c:4d:5e"), badMac("02:1a:2b:3c:4d");
    // The hardware address mixes upper and lower case digits on purpose: 2B and 2b must both give
    // the byte 0x2b.
    EXPECT_BYTES(q(UDP_ACam_Server::gvcp_ack_discover(c(id), c(req), c(ip), c(mask), c(gw), c(mac))),
                 discoveryAck(kId, "192.168.3.7", "10.77.1.2", "255.255.0.0", "10.77.0.1", "021a2b3c4d5e"));
    EXPECT_BYTES(q(UDP_ACam_Server::gvcp_ack_forceip(c(id), c(req), c(ip), c(mask), c(gw), c(mac))),
                 forceIpAck(kId, "192.168.3.7", "10.77.1.2", "255.255.0.0", "10.77.0.1", "021a2b3c4d5e"));
    // A hardware address that is not six pairs gives six zero bytes.
    EXPECT_BYTES(q(UDP_ACam_Server::gvcp_ack_discover(c(id), c(req), c(ip), c(mask), c(gw), c(badMac))),
                 discoveryAck(kId, "192.168.3.7", "10.77.1.2", "255.255.0.0", "10.77.0.1", "000000000000"));
    // Same layout as the custom command, but with code 0x0083 and zeros in the first two bytes.
    // Both acknowledgements carry the current time, the one for restart too, although the restart
    // command itself sends zero.
    EXPECT_BYTES(q(UDP_ACam_Server::gvcp_ack_updatetime()),
                 Packet(24).hex(0, "0000008300100001").le32(8, 1).le64(16, kTime).bytes());
    EXPECT_BYTES(q(UDP_ACam_Server::gvcp_ack_rebootdaemon()),
                 Packet(24).hex(0, "0000008300100001").le32(8, 2).le64(16, kTime).bytes());
}

// ---------------------------------------------------------------- the device end

namespace {

// A device whose interfaces are loopback addresses, in a private namespace, and a
// controller-side listener for what it sends.
class DeviceOnLoopback : public ::testing::Test {
protected:
    // Call this after MM_IN_OWN_NETNS, from the test body: it creates the device and binds the
    // controller port, and both must happen inside the private namespace. That is why it is not a
    // SetUp().
    void prepare()
    {
        device = std::make_unique<UDP_ACam_Server>();
        device->interfaces.clear();
        device->interfaces.insert("02:00:00:00:00:01", iface("mmnone1", "127.0.0.1", "255.0.0.0", "02:00:00:00:00:01", "127.0.0.254"));
        device->interfaces.insert("02:00:00:00:00:02", iface("mmnone2", "127.0.0.2", "255.255.0.0", "02:00:00:00:00:02", "127.0.0.253"));
        controllers = std::make_unique<UdpPeer>("255.255.255.255", gvcp::kControllerPort, true);
        ASSERT_TRUE(controllers->ok());
        // Drops the lines logged while the device started, so that the tests see what their own
        // packets cause.
        log.clear();
    }
    // The log lines of one handled packet, from its first line on.
    QStringList handle(const QByteArray& packet, const char* sender = "127.0.0.9", QString* result = nullptr)
    {
        log.clear();
        // Calls the analysis directly instead of sending a datagram, so the handling is finished
        // when this returns. The sender given here becomes the requester address in an
        // acknowledgement.
        const QString r = device->AnalysisRecvMessage(from(sender), packet);
        if (result)
            *result = r;
        return log.lines();
    }
    // Declared first so that it is destroyed last: it is still there when the device and the
    // listener are torn down.
    LogCapture log;
    std::unique_ptr<UDP_ACam_Server> device;
    std::unique_ptr<UdpPeer> controllers;
};

} // namespace

TEST_F(DeviceOnLoopback, DiscoveryIsAnsweredOncePerInterfaceOverTheNetwork)
{
    MM_IN_OWN_NETNS();
    prepare();
    UdpPeer controller("127.0.0.9", 0, true);
    ASSERT_TRUE(controller.ok());
    // An 8-byte command is complete whatever its length field says.
    controller.sendTo(QByteArray::fromHex("42110002abcd0001"), "255.255.255.255", gvcp::kDevicePort);
    const QList<UdpPeer::Datagram> acks = controllers->collect(600);
    ASSERT_EQ(acks.size(), 2);
    const QByteArray id = device->uuid.toLatin1();
    EXPECT_EQ(acks[0].fromIp, "127.0.0.1");
    // The requester field repeats the address the command came from, while address, mask, gateway
    // and hardware address are those of the interface that answers.
    EXPECT_BYTES(acks[0].bytes, discoveryAck(id, "127.0.0.9", "127.0.0.1", "255.0.0.0", "127.0.0.254", "020000000001"));
    EXPECT_EQ(acks[1].fromIp, "127.0.0.2");
    EXPECT_BYTES(acks[1].bytes, discoveryAck(id, "127.0.0.9", "127.0.0.2", "255.255.0.0", "127.0.0.253", "020000000002"));
    // The acknowledgements do not leave from the device's listening port 3956 but from a port of
    // 10001 or above.
    EXPECT_GE(acks[0].fromPort, 10001);
    EXPECT_NE(acks[0].fromPort, acks[1].fromPort);  // a fresh socket for every send

    const QStringList lines = log.lines();
    const QString uuid = device->uuid;
    const QStringList expected = {
        "AnalysisRecvMessage",
        "ArmServ-Send(gvcp_ack_discover) callback from: " + uuid + " 127.0.0.1 to 127.0.0.9",
        "ArmServ-Send(gvcp_ack_discover) callback from: " + uuid + " 127.0.0.2 to 127.0.0.9",
        "end AnalysisRecvMessage",
    };
    QStringList handled;
    // The datagram lines contain port numbers that change from run to run, so they are taken out
    // here and matched by pattern below.
    for (const QString& l : lines)
        if (!l.startsWith("[UDP_"))
            handled << l;
    EXPECT_EQ(handled, expected);
    // The logged text ends at the first zero byte. Of the received 42 11 00 02 ... only B and 0x11
    // are shown, and the count in brackets is 2, not 8.
    EXPECT_EQ(lines.filter(QRegularExpression(R"(^\[UDP_RCV\] 255\.255\.255\.255/3956 <- 127\.0\.0\.9/\d+ \(2\): B\x11$)")).size(), 1)
        << lines.join("\n").toStdString();
    // The acknowledgement begins with a zero byte, so its text is empty, while the count for
    // sending is the full 224 bytes.
    EXPECT_EQ(lines.filter(QRegularExpression(R"(^\[UDP_SND\] 127\.0\.0\.[12]/\d+ -> 255\.255\.255\.255/10400 \(224\): $)")).size(), 2)
        << lines.join("\n").toStdString();
}

TEST_F(DeviceOnLoopback, ForceIpCommandsAndAcknowledgement)
{
    MM_IN_OWN_NETNS();
    prepare();
    auto& runner = CommandRunner::instance();
    QByteArray newIp("127.0.0.7"), mask("255.0.0.0"), gw("127.0.0.1"), own = device->uuid.toLatin1(), other(kId);
    const QByteArray forMe = q(UDP_ACam_Client::gvcp_cmd_forceip(c(newIp), c(mask), c(gw), c(own)));

    // For this device: four commands on its first interface, then the acknowledgement built from
    // that interface (its re-read fails: the interface does not exist), sent from its address.
    QStringList lines = handle(forMe);
    // The order matters: the old addresses and routes go first, then the new address is set, and
    // the default route comes last because its gateway can be reached only once the interface has
    // an address again.
    EXPECT_EQ(runner.recorded(), (QStringList{"ip addr flush dev mmnone1", "ip route flush table main",
                                              "ifconfig mmnone1 127.0.0.7 netmask 255.0.0.0",
                                              "route add default gw 127.0.0.1"}));
    UdpPeer::Datagram d;
    ASSERT_TRUE(controllers->next(&d));
    EXPECT_EQ(d.fromIp, "127.0.0.1");
    EXPECT_BYTES(d.bytes, forceIpAck(own, "127.0.0.9", "127.0.0.1", "255.0.0.0", "127.0.0.254", "020000000001"));
    // The negative lookahead keeps the lines that do not start with [UDP_, leaving the handling
    // itself without the datagram log.
    lines = lines.filter(QRegularExpression("^(?!\\[UDP_)"));
    EXPECT_EQ(lines, (QStringList{"AnalysisRecvMessage",
                                  "ArmServ-Recv(gvcp_forceip_req): " + device->uuid + " 127.0.0.7 255.0.0.0 127.0.0.1",
                                  "ioctl SIOCGIFHWADDR error",  // the interface cannot be read again
                                  "ArmServ-Send(gvcp_forceip_req) response new info: " + device->uuid + " 127.0.0.1",
                                  "---------------------------------", "end AnalysisRecvMessage"}));

    // For another device, or with a payload length beyond the record (the excess is ignored):
    // the receive line and the dashes, no command, no answer.
    runner.clearRecords();
    // Differs from forMe in the id alone, so the id must be what stops the device from obeying.
    QByteArray forOther = q(UDP_ACam_Client::gvcp_cmd_forceip(c(newIp), c(mask), c(gw), c(other)));
    lines = handle(forOther);
    EXPECT_EQ(lines, (QStringList{"AnalysisRecvMessage",
                                  QStringLiteral("ArmServ-Recv(gvcp_forceip_req): %1 127.0.0.7 255.0.0.0 127.0.0.1").arg(kId),
                                  "---------------------------------", "end AnalysisRecvMessage"}));
    // Byte 5 is the low byte of the big-endian length, which turns 0x0038 into 0x00ff, or 255.
    // With 300 bytes appended the payload is 356 bytes long, so the packet passes the length check
    // and tests the cut at the record instead.
    forOther[5] = char(0xff);
    EXPECT_EQ(handle(forOther + QByteArray(300, 'z')), lines);
    EXPECT_TRUE(runner.recorded().isEmpty());
    EXPECT_FALSE(controllers->next(&d, 300));

    // A packet shorter than its length field says is dropped with a line, never read past.
    lines = handle(forMe.left(40));
    // Start line, drop line, dashes and end line. Cutting to 40 bytes leaves 32 after the header,
    // against the 56 the header announces.
    EXPECT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines.value(1).startsWith("ArmServ-Recv(gvcp_forceip_req) dropped: payload length 56 but 32 bytes"))
        << lines.join("\n").toStdString();
    EXPECT_EQ(lines.value(2), "---------------------------------");
    EXPECT_TRUE(runner.recorded().isEmpty());

    // Without interfaces nothing is changed or answered.
    device->interfaces.clear();
    // The command carries this device's own id, so here it is the empty interface table that keeps
    // it from acting.
    lines = handle(forMe);
    EXPECT_EQ(lines.size(), 4);
    EXPECT_TRUE(runner.recorded().isEmpty());
    EXPECT_FALSE(controllers->next(&d, 300));
}

TEST_F(DeviceOnLoopback, CustomCommandsAndOtherPackets)
{
    MM_IN_OWN_NETNS();
    prepare();
    auto& runner = CommandRunner::instance();
    // The spies exist before the first packet, because a signal emitted earlier would not be
    // counted.
    QSignalSpy clock(device.get(), &UDP_ACam_Server::sig_updatetime);
    QSignalSpy restart(device.get(), &UDP_ACam_Server::sig_rebootdaemon);
    const QStringList startEnd = {"AnalysisRecvMessage", "end AnalysisRecvMessage"};
    QString result;

    // Clock: the zone file, then date and hwclock with the time in this device's local time.
    EXPECT_EQ(handle(customCmd(1, kTime)), startEnd);
    // Computed with the zone of this process instead of being written out, so the test does not
    // depend on where it runs.
    const QString local = QDateTime::fromMSecsSinceEpoch(kTime).toString("yyyyMMdd hh:mm:ss");
    // recorded() is a readable form that puts quotes around an argument containing spaces, which
    // makes the quotes look nested wrongly. The check of args below shows what bash really
    // receives: -c and one script.
    EXPECT_EQ(runner.recorded(),
              (QStringList{"cp /usr/share/zoneinfo/Asia/Shanghai " + mmtest::sysRoot() + "/etc/localtime",
                           "bash -c 'date -s '" + local + "' && hwclock --systohc'"}));
    ASSERT_EQ(runner.records().size(), 2);
    EXPECT_EQ(runner.records()[1].args, (QStringList{"-c", "date -s '" + local + "' && hwclock --systohc"}));
    EXPECT_EQ(clock.count(), 1);

    struct Case {
        const char* name;
        QByteArray packet;
        QString result;
        // The count includes the start and end lines: 2 means nothing else was logged, 3 means one
        // extra line such as a drop, and 1 means the packet was turned away for being shorter than
        // a header.
        int lines;  // log lines
        int clockSignals, restartSignals;
    };
    // The result says whether the packet was long enough to be analysed, not whether it had an
    // effect: unknown codes and dropped payloads still give "success". Seven bytes is one short of
    // the 8-byte header, and left(20) leaves 12 payload bytes where 16 are announced.
    const QList<Case> cases = {
        {"restart", customCmd(2, 0), "success", 2, 0, 1},
        {"unknown sub-command", customCmd(3, kTime), "success", 2, 0, 0},
        {"time that is no date", customCmd(1, std::numeric_limits<qint64>::max()), "success", 3, 0, 0},
        {"custom shorter than its length", customCmd(1, kTime).left(20), "success", 3, 0, 0},
        {"unknown code", QByteArray::fromHex("4211009900000001"), "success", 2, 0, 0},
        {"another protocol", QByteArray::fromHex("0011000200000001"), "success", 2, 0, 0},
        {"seven bytes", QByteArray::fromHex("42110002000000"), "no success", 1, 0, 0},
        {"empty", QByteArray(), "no success", 1, 0, 0},
    };
    for (const Case& k : cases) {
        // The clock command above left two commands and a signal behind. Everything is cleared
        // before each packet so that the counts belong to that packet alone.
        runner.clearRecords();
        clock.clear();
        restart.clear();
        const QStringList lines = handle(k.packet, "127.0.0.9", &result);
        EXPECT_EQ(result, k.result) << k.name;
        EXPECT_EQ(lines.size(), k.lines) << k.name << "\n" << lines.join("\n").toStdString();
        // A packet shorter than the header logs a single line, so there is no start and end pair
        // to check.
        if (k.lines >= 2) {
            EXPECT_EQ(lines.first(), "AnalysisRecvMessage") << k.name;
            EXPECT_EQ(lines.last(), "end AnalysisRecvMessage") << k.name;
        }
        // Holds for the restart case too: the device only emits a signal there and leaves the
        // restart to whoever is connected to it.
        EXPECT_TRUE(runner.recorded().isEmpty()) << k.name;
        EXPECT_EQ(clock.count(), k.clockSignals) << k.name;
        EXPECT_EQ(restart.count(), k.restartSignals) << k.name;
    }
    // The device answers no custom command.
    UdpPeer::Datagram d;
    // The listener has been bound since prepare(), so an answer to any of the packets above, the
    // valid clock command included, would be waiting in its socket now.
    EXPECT_FALSE(controllers->next(&d, 200));
}

// ---------------------------------------------------------------- the controller end

namespace {

// Drops the 8-byte header. What remains is what the controller stores for a device, which makes a
// packet comparable with a table entry.
QByteArray payloadOf(const QByteArray& packet)
{
    return packet.mid(8);
}

// Turns a packet into a table entry as if it had been received. The packet must contain at least
// the 8-byte header, since the payload size is computed by subtracting it.
gvcp_discover_ack_payload recordOf(const QByteArray& packet)
{
    gvcp_discover_ack_payload p;
    // Clears the record first, so that a payload shorter than the record leaves zeros behind it
    // and not leftover stack bytes.
    std::memset(&p, 0, sizeof p);
    std::memcpy(&p, packet.constData() + 8, qMin<size_t>(sizeof p, size_t(packet.size() - 8)));
    return p;
}

QByteArray bytesOf(const gvcp_discover_ack_payload& p)
{
    return QByteArray(reinterpret_cast<const char*>(&p), sizeof p);
}

} // namespace

TEST(GvcpController, AcknowledgementsFillAndRefreshTheDeviceTable)
{
    MM_IN_OWN_NETNS();
    LogCapture log;
    UDP_ACam_Client controller;
    // Without interfaces of its own the controller works on nothing but the packets handed to it
    // here.
    controller.interfaces.clear();
    const QString dashes(53, '-');
    auto handle = [&](const QByteArray& packet) {
        log.clear();
        // The controller reports "success" for every packet in this test, even one of four bytes,
        // whereas the device answers "no success" below 8 bytes. The log lines and the table tell
        // what happened.
        EXPECT_EQ(controller.AnalysisRecvMessage(from("10.0.0.5"), packet), "success");
        return log.lines();
    };
    const QByteArray ack = discoveryAck(kId, "192.168.1.10", "10.0.0.5", "255.255.255.0", "10.0.0.1", "02aabbccddee");
    EXPECT_EQ(handle(ack), (QStringList{QStringLiteral("AppCli-Recv(GVCP_DISCOVERY_ACK): DRQ-KT417-20XR %1 10.0.0.5 255.255.255.0 -> 192.168.1.10").arg(kId), dashes}));
    ASSERT_EQ(controller.cameras.keys(), QStringList{kId});  // the full 32 characters, no terminator needed
    EXPECT_BYTES(bytesOf(controller.cameras.value(kId)), payloadOf(ack));

    // A force-IP acknowledgement refreshes the four addresses of a known device only.
    QByteArray other("SC_#00000000_#20240101_000000000");
    // The id has the full 32 characters but is not in the table: no "found" line is logged and no
    // entry is added.
    EXPECT_EQ(handle(forceIpAck(other, "192.168.1.10", "192.168.1.99", "255.255.255.0", "192.168.1.99", "02aabbccddee")),
              QStringList{dashes});
    EXPECT_EQ(controller.cameras.size(), 1);
    EXPECT_EQ(handle(forceIpAck(kId, "192.168.1.10", "192.168.1.11", "255.255.255.0", "192.168.1.11", "02aabbccddee")),
              (QStringList{QStringLiteral("AppCli-Recv(GVCP_FORCEIP_ACK) found: %1 192.168.1.11 255.255.255.0 -> 192.168.1.10").arg(kId), dashes}));
    // The expectation is a discovery acknowledgement with the new addresses, because the force-IP
    // acknowledgement carries no model or version texts: those have to survive from the first
    // packet.
    EXPECT_BYTES(bytesOf(controller.cameras.value(kId)),
                 payloadOf(discoveryAck(kId, "192.168.1.10", "192.168.1.11", "255.255.255.0", "192.168.1.11", "02aabbccddee")));

    // Other packets: the dashes only; packets shorter than their length field: a drop line,
    // nothing stored; fewer than 8 bytes: nothing but the drop line. A longer payload than the
    // record holds is cut at the record.
    const int before = controller.cameras.size();
    EXPECT_EQ(handle(QByteArray::fromHex("4211000200000001")), QStringList{dashes});
    EXPECT_EQ(handle(QByteArray::fromHex("0000008300100001") + QByteArray(16, 0)), QStringList{dashes});
    // Cut to 100 bytes, the packet has 92 after the header where 216 are announced. Its id lies
    // beyond the cut, so storing it would create a wrong entry.
    QStringList lines = handle(discoveryAck("SC_#short", "1.2.3.4", "1.2.3.5", "255.0.0.0", "1.2.3.1", "020000000001").left(100));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("AppCli-Recv(GVCP_DISCOVERY_ACK) dropped: payload length 216 but 92 bytes"));
    // Four bytes do not even make a header, so the dashes that close the handling of other packets
    // are missing too.
    EXPECT_EQ(handle(QByteArray::fromHex("00000003")).size(), 1);
    EXPECT_EQ(controller.cameras.size(), before);
    QByteArray longer = discoveryAck("SC_#long", "1.2.3.4", "1.2.3.5", "255.0.0.0", "1.2.3.1", "020000000001");
    // Byte 4 is the high byte of the length, so 0x00d8 becomes 0x01d8. The 256 bytes appended
    // below bring the payload to exactly 216 + 256 = 472, and the length check passes.
    longer[4] = 0x01;  // 0x01d8: 472 bytes said
    handle(longer + QByteArray(256, 'x'));
    // The entry must equal the first 216 payload bytes, without any of the appended x. The key
    // also shows that a short id ends at its zero padding.
    EXPECT_BYTES(bytesOf(controller.cameras.value("SC_#long")), payloadOf(longer));
}

TEST(GvcpController, ReaddressingPlan)
{
    MM_IN_OWN_NETNS();
    UDP_ACam_Client controller;
    controller.interfaces.clear();
    // The requester address stored with a device selects one of these two interfaces, and that
    // interface supplies the network and the mask for the new address.
    controller.interfaces.insert("02:00:00:00:00:01", iface("eth0", "192.168.1.10", "255.255.255.0", "02:00:00:00:00:01", "192.168.1.1"));
    controller.interfaces.insert("02:00:00:00:00:02", iface("eth1", "10.20.0.1", "255.255.0.0", "02:00:00:00:00:02", "10.20.0.254"));
    // Puts a device into the table as a discovery would, without any traffic. The requester is the
    // controller address through which the device answered.
    auto device = [&](const QString& id, const char* requester, const char* ip, const char* mask) {
        QByteArray idb = id.toLatin1();
        controller.cameras.insert(id, recordOf(discoveryAck(idb, requester, ip, mask, "0.0.0.0", "020000000009")));
    };
    auto plan = [&] {
        QStringList out;
        // The plan reuses the interface record with other meanings: mac holds the device id and
        // name holds the address of the controller's interface. The gateway is set to the new
        // address itself.
        for (const DeviceNetInfo_Detail& e : controller.planForceIP()) {
            EXPECT_EQ(e.gateway, e.ip);
            EXPECT_TRUE(e.reserved.isEmpty());
            out << QStringLiteral("%1 %2/%3 via %4").arg(e.mac, e.ip, e.netmask, e.name);
        }
        return out;
    };
    struct Case {
        const char* name;
        // Fills the device table and is run just before planning, after the table of the previous
        // case has been cleared.
        std::function<void()> devices;
        QStringList plan;
    };
    const QList<Case> cases = {
        {"in the network on a free address: kept",
         [&] { device("a", "192.168.1.10", "192.168.1.50", "255.255.255.0"); }, {}},
        {"two devices on one address: the first id keeps it",
         [&] {
             // b is inserted before a, yet a keeps the address: the id decides, not the order of
             // insertion. b then counts on from its own .50 to .51.
             device("b", "192.168.1.10", "192.168.1.50", "255.255.255.0");
             device("a", "192.168.1.10", "192.168.1.50", "255.255.255.0");
         },
         {"b 192.168.1.51/255.255.255.0 via 192.168.1.10"}},
        {"a foreign network: the next free address after the controller's, its netmask",
         [&] { device("a", "192.168.1.10", "172.16.4.4", "255.255.0.0"); },
         {"a 192.168.1.11/255.255.255.0 via 192.168.1.10"}},
        {"at .253 in conflict: the count wraps to .1",
         [&] {
             // After .253 the count goes on with .1, so .254 is not handed out. .1 is free among
             // the devices, and b gets it.
             device("a", "192.168.1.10", "192.168.1.253", "255.255.255.0");
             device("b", "192.168.1.10", "192.168.1.253", "255.255.255.0");
         },
         {"b 192.168.1.1/255.255.255.0 via 192.168.1.10"}},
        {"on the controller's own address",
         [&] { device("a", "10.20.0.1", "10.20.0.1", "255.255.0.0"); },
         {"a 10.20.0.2/255.255.0.0 via 10.20.0.1"}},
        {"answered through an address that is none of the controller's: left alone",
         [&] { device("a", "192.168.1.99", "172.16.4.4", "255.255.0.0"); }, {}},
        {"in id order, each takes the next address no one holds yet",
         [&] {
             // a sits on the controller's .10 and moves to .11, although b still reports .11,
             // because b comes later. b then finds .11 taken and gets .12. c is foreign, so it
             // counts from the controller's .10 past .11 and .12 to .13.
             device("a", "192.168.1.10", "192.168.1.10", "255.255.255.0");
             device("b", "192.168.1.10", "192.168.1.11", "255.255.255.0");
             device("c", "192.168.1.10", "172.16.0.1", "255.255.0.0");
         },
         {"a 192.168.1.11/255.255.255.0 via 192.168.1.10", "b 192.168.1.12/255.255.255.0 via 192.168.1.10",
          "c 192.168.1.13/255.255.255.0 via 192.168.1.10"}},
    };
    for (const Case& k : cases) {
        controller.cameras.clear();
        k.devices();
        EXPECT_EQ(plan(), k.plan) << k.name;
    }

    // 252 devices on one address of a /24: the first keeps it, the next 250 get .2 to .251,
    // the last finds no free address in 250 tries and is left out.
    controller.cameras.clear();
    controller.interfaces.clear();
    // The controller sits at .254, outside the range that is tried, so it takes none of the
    // addresses counted below.
    controller.interfaces.insert("02:00:00:00:00:01", iface("eth0", "10.1.1.254", "255.255.255.0", "02:00:00:00:00:01", "10.1.1.1"));
    // The number is padded to three digits so that the ids sort as the numbers do, dev009 before
    // dev010. The plan goes by id order, and without the padding dev10 would come before dev2.
    for (int i = 0; i < 252; ++i)
        device(QStringLiteral("dev%1").arg(i, 3, 10, QLatin1Char('0')), "10.1.1.254", "10.1.1.1", "255.255.255.0");
    const QStringList many = plan();
    // 252 devices less dev000, which stays on .1, and dev251, whose 250 tries run from .2 to .251
    // and find each of them given away, although .252 is still free.
    ASSERT_EQ(many.size(), 250);
    EXPECT_EQ(many.first(), "dev001 10.1.1.2/255.255.255.0 via 10.1.1.254");
    EXPECT_EQ(many.last(), "dev250 10.1.1.251/255.255.255.0 via 10.1.1.254");
}

TEST(GvcpController, DiscoveryRestartAndClockOnLoopback)
{
    MM_IN_OWN_NETNS();
    LogCapture log;
    UDP_ACam_Server device;
    device.interfaces.clear();
    device.interfaces.insert("02:00:00:00:00:05", iface("mmnone", "127.0.0.5", "255.0.0.0", "02:00:00:00:00:05", "127.0.0.254"));
    QSignalSpy clock(&device, &UDP_ACam_Server::sig_updatetime);
    QSignalSpy restart(&device, &UDP_ACam_Server::sig_rebootdaemon);

    // No interface of its own yet: the controller's start sends nothing and lasts 200 ms.
    QElapsedTimer t;
    t.start();
    UDP_ACam_Client controller;
    EXPECT_GE(t.elapsed(), 200);
    t.restart();
    EXPECT_TRUE(controller.findCamera().isEmpty());  // nothing sent, 500 ms of waiting
    // The wait is 500 ms. The bound is 5 percent lower because Qt's coarse timers may fire that
    // much early.
    EXPECT_GE(t.elapsed(), 475);
    EXPECT_TRUE(log.lines().filter("[UDP_SND]").isEmpty());
    // A starting controller sets the clock of the devices it reaches. Without an interface there
    // was nowhere to send the command, so the device has seen nothing.
    EXPECT_EQ(clock.count(), 0);

    controller.interfaces.insert("00:00:00:00:00:00", iface("lo", "127.0.0.1", "255.0.0.0", "00:00:00:00:00:00", "127.0.0.1"));
    const auto found = controller.findCamera();
    ASSERT_EQ(found.keys(), QStringList{device.uuid});
    QByteArray id = device.uuid.toLatin1();
    EXPECT_BYTES(bytesOf(found.first()),
                 payloadOf(discoveryAck(id, "127.0.0.1", "127.0.0.5", "255.0.0.0", "127.0.0.254", "020000000005")));
    EXPECT_EQ(log.count("AppCli-Recv(GVCP_DISCOVERY_ACK): DRQ-KT417-20XR " + device.uuid + " 127.0.0.5 255.0.0.0 -> 127.0.0.1"), 1);

    controller.ActUpdateTime();
    EXPECT_EQ(clock.count(), 1);
    // Counts everything recorded since the test began, which also shows that discovery runs no
    // command on the device.
    EXPECT_EQ(CommandRunner::instance().recorded().size(), 2);  // cp and date

    // The id is looked up in the table that findCamera() filled, so discovery has to come first.
    controller.ActRebootDaemon(device.uuid);
    EXPECT_EQ(restart.count(), 1);
    log.clear();
    // An unknown id ends with one error line. The exact comparison of the log also shows that no
    // datagram was sent.
    controller.ActRebootDaemon("no such device");
    EXPECT_EQ(log.lines(), QStringList{"Reboot KvoCamera error!"});
    EXPECT_EQ(restart.count(), 1);

    // A device the controller shares no network with gets no restart command.
    controller.interfaces.clear();
    controller.interfaces.insert("02:00:00:00:00:09", iface("eth9", "10.9.9.9", "255.255.255.0", "02:00:00:00:00:09", "10.9.9.1"));
    log.clear();
    controller.ActRebootDaemon(device.uuid);
    // The condition never holds, so this simply waits 300 ms, giving a command sent by mistake
    // time to reach the device before the count is checked.
    mmtest::waitUntil([] { return false; }, 300);
    EXPECT_EQ(restart.count(), 1);
    EXPECT_TRUE(log.lines().filter("[UDP_SND]").isEmpty());
}

// ---------------------------------------------------------------- two namespaces

namespace {

QString devicePeerProgram()
{
    return mmtest::binaryDir() + "/bin/gvcp_device_peer";
}

// Captures GVCP packets on some links with tshark and decodes them.
class Capture {
public:
    // Returns false if tshark is missing or does not start capturing. The callers then go on with
    // their other checks and skip the decoding at the end. Start it before sending: earlier
    // packets are not in the file.
    bool start(const QStringList& links)
    {
        if (QStandardPaths::findExecutable("tshark").isEmpty())
            return false;
        file_ = mmtest::programDir() + "/gvcp.pcapng";
        QStringList args;
        for (const QString& l : links)
            args << "-i" << l << "-f" << "udp port 3956 or udp port 10400";  // a filter per link
        args << "-w" << file_;
        // The start message may come on the error channel, so the channels are merged. The wait
        // below peeks instead of reading, which leaves the text in the buffer for the next look.
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        proc_.start("tshark", args);
        // tshark says on which links it captures once it does.
        return mmtest::waitUntil([&] { return proc_.peek(1 << 16).count("Capture started") > 0 || proc_.state() == QProcess::NotRunning; }, 15000)
            && proc_.state() == QProcess::Running;
    }
    // Every packet as its decoded GVCP fields, in capture order.
    QList<QJsonObject> stop()
    {
        QList<QJsonObject> packets;
        // Covers a capture that never started or ended early: the caller gets an empty list.
        if (proc_.state() == QProcess::NotRunning)
            return packets;
        // Gives the last packets time to reach tshark. It is then asked to end instead of being
        // killed, so that it can finish the file.
        mmtest::waitUntil([] { return false; }, 300);
        proc_.terminate();
        proc_.waitForFinished(10000);
        // Decoding is a second run over the finished file. Port 10400 has to be mapped to gvcp by
        // hand, otherwise the acknowledgements sent there would not be decoded as that protocol.
        QByteArray out;
        // tshark repeats a key for a field shown twice; merged into an array here, the last one
        // taken below (a repeated key with an object before it leaks inside Qt's JSON parser).
        periph::run("tshark", {"-r", file_, "-d", "udp.port==10400,gvcp", "-T", "json", "--no-duplicate-keys"}, &out);
        // Skips whatever tshark printed before the JSON array, such as a warning, which would make
        // the parser reject the whole text.
        const QJsonArray all = QJsonDocument::fromJson(out.mid(out.indexOf('['))).array();
        for (const QJsonValue& v : all) {
            const QJsonObject layers = v.toObject().value("_source").toObject().value("layers").toObject();
            QJsonObject fields;
            flatten(layers.value("gvcp").toObject(), &fields);
            // The sender and the destination port come from other layers than gvcp. They are added
            // under their full names so that a test finds everything in one flat object.
            fields.insert("ip.src", layers.value("ip").toObject().value("ip.src"));
            fields.insert("udp.dstport", layers.value("udp").toObject().value("udp.dstport"));
            packets << fields;
        }
        return packets;
    }

private:
    // Brings the fields of nested objects up to one level. When a name occurs more than once the
    // value visited last stays, because insert replaces an earlier one.
    static void flatten(const QJsonObject& o, QJsonObject* out)
    {
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QJsonArray repeated = it->toArray();
            // A single value is wrapped in an array of one, so that repeated and single fields go
            // through the same loop.
            for (const QJsonValue& v : it->isArray() ? repeated : QJsonArray{*it}) {
                if (v.isObject())
                    flatten(v.toObject(), out);
                else
                    out->insert(it.key(), v);
            }
        }
    }
    QProcess proc_;
    QString file_;
};

// The device process in the peer namespace, its address commands run for real there through
// stand-ins that also note them, its clock commands only noted.
class DevicePeer {
public:
    bool start(periph::PeerNamespace& ns)
    {
        const QString dir = mmtest::programDir() + "/devicepeer";
        QDir().mkpath(dir + "/bin");
        QDir().mkpath(dir + "/sysroot/etc");
        QFile::link("/proc", dir + "/sysroot/proc");
        noted_ = dir + "/commands.log";
        // Writes a shell script that appends its name and arguments to the log and then runs the
        // body. The three-argument arg() fills the places in one pass, so a percent sign inside a
        // value is not taken for another place.
        auto standIn = [&](const QString& name, const QString& body) {
            const QString path = dir + "/bin/" + name;
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> %2\n%3\n").arg(name, noted_, body).toUtf8());
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        standIn("ip", "exec /usr/sbin/ip \"$@\"");
        standIn("ifconfig", "exec /usr/sbin/ifconfig \"$@\"");
        standIn("route", "exec /usr/sbin/route \"$@\"");
        // A network namespace does not separate the system clock, so the real date would change
        // the time of the whole machine. Exit status 0 lets the && in the device's script go on to
        // hwclock.
        standIn("date", "exit 0");
        standIn("hwclock", "exit 0");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", dir + "/bin:" + env.value("PATH"));
        env.insert("MM_STANDIN_DIR", dir + "/bin");
        env.insert("MM_SYSROOT", dir + "/sysroot");
        env.insert("MM_UNDER_TEST", "1");
        env.insert("MM_ALLOW_ROUTE_CHANGE", "1");
        proc_ = ns.start(devicePeerProgram(), {}, env);
        proc_->setProcessChannelMode(QProcess::MergedChannels);
        // READY is printed once the device listens, so a packet sent after this cannot arrive too
        // early.
        if (!mmtest::waitUntil([&] { return output().contains("READY "); }, 10000))
            return false;
        const QString ready = output().split('\n').filter("READY ").first();
        // The first 6 characters are "READY " and the rest of the line is the device id.
        id = ready.mid(6).trimmed();
        return id.size() == 32;
    }
    ~DevicePeer()
    {
        // Closing its standard input is the signal for the device program to end; it is killed if
        // that takes more than 5 seconds. Declare the peer after its namespace, so that the
        // process ends before the namespace is taken down.
        if (proc_) {
            proc_->closeWriteChannel();
            if (!proc_->waitForFinished(5000)) {
                proc_->kill();
                proc_->waitForFinished(2000);
            }
        }
    }
    QString output()
    {
        // readAll() empties the process buffer, so the text is collected in out_. Each call
        // therefore returns everything printed since the start.
        if (proc_)
            out_ += QString::fromLocal8Bit(proc_->readAll());
        return out_;
    }
    QStringList lines() { return output().split('\n', Qt::SkipEmptyParts); }
    // Counts from the start of the process, not from this call, so n must include the occurrences
    // of earlier steps.
    bool waitFor(const QString& part, int n = 1)
    {
        return mmtest::waitUntil([&] { return output().count(part) >= n; }, 5000);
    }
    QStringList commands() { return QString::fromLocal8Bit(mmtest::readFile(noted_)).split('\n', Qt::SkipEmptyParts); }
    QString id;

private:
    std::unique_ptr<QProcess> proc_;
    QString out_;
    QString noted_;
};

QString value(const QJsonObject& o, const char* key)
{
    // An array gives its first element, anything else its own text. A missing field gives an empty
    // string, not an error.
    const QJsonValue v = o.value(key);
    return v.isArray() ? v.toArray().first().toString() : v.toString();
}

} // namespace

TEST(GvcpNamespaces, DeviceWithTwoLinksAnswersOnEach)
{
    MM_IN_OWN_NETNS();
    ASSERT_TRUE(QFile::exists(devicePeerProgram())) << devicePeerProgram().toStdString();
    periph::PeerNamespace ns;
    ASSERT_TRUE(ns.ok());
    ASSERT_TRUE(ns.addLink("mmga", "02:00:00:00:0a:01", "10.77.1.1/24", "mmpa", "02:00:00:00:0a:02", "10.77.1.2/24"));
    ASSERT_TRUE(ns.addLink("mmgb", "02:00:00:00:0b:01", "10.77.2.1/24", "mmpb", "02:00:00:00:0b:02", "10.77.2.2/24"));
    ASSERT_EQ(ns.exec("ip route add default via 10.77.1.1 dev mmpa"), 0);
    DevicePeer device;
    ASSERT_TRUE(device.start(ns)) << device.output().toStdString();
    Capture capture;
    const bool decoding = capture.start({"mmga", "mmgb"});

    UdpPeer controllers("255.255.255.255", gvcp::kControllerPort, true);
    UdpPeer controller("10.77.1.1", 0, true);
    ASSERT_TRUE(controllers.ok() && controller.ok());
    ASSERT_EQ(controller.sendTo(q(UDP_ACam_Client::gvcp_cmd_discover()), "255.255.255.255", gvcp::kDevicePort), 8);
    QList<UdpPeer::Datagram> acks = controllers.collect(800);
    ASSERT_EQ(acks.size(), 2) << device.output().toStdString();
    // The two links deliver independently, so the order of arrival is not fixed and the answers
    // are sorted by address before they are compared.
    std::sort(acks.begin(), acks.end(), [](const auto& x, const auto& y) { return x.fromIp < y.fromIp; });
    const QByteArray id = device.id.toLatin1();
    EXPECT_EQ(acks[0].fromIp, "10.77.1.2");
    EXPECT_BYTES(acks[0].bytes, discoveryAck(id, "10.77.1.1", "10.77.1.2", "255.255.255.0", "10.77.1.1", "020000000a02"));
    EXPECT_EQ(acks[1].fromIp, "10.77.2.2");
    EXPECT_BYTES(acks[1].bytes, discoveryAck(id, "10.77.1.1", "10.77.2.2", "255.255.255.0", "10.77.1.1", "020000000b02"));

    // A force-IP command for another device and an unknown custom command change nothing and
    // are not answered.
    QByteArray ip("10.77.1.9"), mask("255.255.255.0"), other(kId);
    controller.sendTo(q(UDP_ACam_Client::gvcp_cmd_forceip(c(ip), c(mask), c(ip), c(other))), "255.255.255.255", gvcp::kDevicePort);
    controller.sendTo(customCmd(3, kTime), "255.255.255.255", gvcp::kDevicePort);
    EXPECT_TRUE(controllers.collect(500).isEmpty());
    // Three handled packets: the discovery, the force-IP command and the custom command. Without
    // this wait the log could be read before the last one is finished.
    ASSERT_TRUE(device.waitFor("end AnalysisRecvMessage", 3));
    QStringList handled;
    for (const QString& l : device.lines())
        if (!l.startsWith("[UDP_") && !l.startsWith("READY") && !l.startsWith("listen:") && !l.startsWith("UDP_Core modify"))
            handled << l;
    // Skips the four lines of the discovery: its start, two acknowledgements and its end.
    EXPECT_EQ(handled.mid(4), (QStringList{"AnalysisRecvMessage",
                                           QStringLiteral("ArmServ-Recv(gvcp_forceip_req): %1 10.77.1.9 255.255.255.0 10.77.1.9").arg(kId),
                                           "---------------------------------", "end AnalysisRecvMessage",
                                           "AnalysisRecvMessage", "end AnalysisRecvMessage"}))
        << handled.join("\n").toStdString();
    EXPECT_TRUE(device.commands().isEmpty());

    if (!decoding) {
        // Placed at the end so that everything above has already been checked when the test
        // reports itself as skipped.
        GTEST_SKIP() << "tshark is not installed: the packets were not decoded independently";
    }
    const QList<QJsonObject> packets = capture.stop();
    QStringList seen;
    for (const QJsonObject& p : packets) {
        // Commands and acknowledgements have different header fields: a command shows key and
        // flags, an acknowledgement shows its status.
        const bool ack = p.contains("gvcp.ack");
        seen << QStringLiteral("%1 %2 %3 len=%4 id=%5 %6")
                    .arg(value(p, "ip.src"), value(p, "udp.dstport"),
                         ack ? "ack=" + value(p, "gvcp.ack") + " status=" + value(p, "gvcp.cmd.status")
                             : "cmd=" + value(p, "gvcp.cmd.command") + " key=" + value(p, "gvcp.message_key_code") + " flags=" + value(p, "gvcp.cmd.flags"),
                         value(p, "gvcp.cmd.payloadlength"), value(p, "gvcp.cmd.req_id"),
                         p.contains("gvcp.cmd.forceip.ip") ? "new=" + value(p, "gvcp.cmd.forceip.ip") : QString());
    }
    // The command leaves on the link of its address; each acknowledgement on its own link.
    std::sort(seen.begin(), seen.end());
    // Sorted as text, so the order of capture plays no part. The rows without a new address end in
    // a space because the last place of the pattern is empty.
    EXPECT_EQ(seen, (QStringList{"10.77.1.1 3956 cmd=0x0002 key=0x42 flags=0x11 len=0x0000 id=0x0001 ",
                                 "10.77.1.1 3956 cmd=0x0004 key=0x42 flags=0x11 len=0x0038 id=0x0001 new=10.77.1.9",
                                 "10.77.1.1 3956 cmd=0x0082 key=0x42 flags=0x11 len=0x0010 id=0x0001 ",
                                 "10.77.1.2 10400 ack=0x0003 status=0x0000 len=0x00d8 id=0x0001 ",
                                 "10.77.2.2 10400 ack=0x0003 status=0x0000 len=0x00d8 id=0x0001 "}))
        << seen.join("\n").toStdString();
}

TEST(GvcpNamespaces, ControllerMovesADeviceFromAForeignNetworkIntoItsOwn)
{
    MM_IN_OWN_NETNS();
    ASSERT_TRUE(QFile::exists(devicePeerProgram())) << devicePeerProgram().toStdString();
    periph::PeerNamespace ns;
    ASSERT_TRUE(ns.ok());
    ASSERT_TRUE(ns.addLink("mmga", "02:00:00:00:0a:01", "10.77.1.1/24", "mmpa", "02:00:00:00:0c:02", "10.88.0.5/24"));
    // Nothing in the test owns 10.88.0.1. The route exists so that the device has a gateway to
    // report in its discovery acknowledgement.
    ASSERT_EQ(ns.exec("ip route add default via 10.88.0.1 dev mmpa onlink"), 0);
    ASSERT_EQ(periph::sh("ip route add default via 10.77.1.254 dev mmga onlink"), 0);
    DevicePeer device;
    ASSERT_TRUE(device.start(ns)) << device.output().toStdString();
    Capture capture;
    const bool decoding = capture.start({"mmga"});
    LogCapture log;

    // Starting the controller sets the device's clock.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    UDP_ACam_Client controller;
    ASSERT_EQ(controller.interfaces.keys(), QStringList{"02:00:00:00:0a:01"});
    ASSERT_TRUE(device.waitFor("SIG sig_updatetime")) << device.output().toStdString();
    const QStringList clockCommands = device.commands();
    ASSERT_EQ(clockCommands.size(), 2) << clockCommands.join("\n").toStdString();
    // The shell has removed the quotes around the time, so after the prefix the note holds just
    // the date and time.
    const QDateTime set = QDateTime::fromString(clockCommands[0].mid(QString("date -s ").size()), "yyyyMMdd hh:mm:ss");
    EXPECT_TRUE(set.isValid()) << clockCommands[0].toStdString();
    // The noted time has whole seconds, which alone can make it up to one second early; the rest
    // allows for the start of the controller.
    EXPECT_LE(qAbs(set.toMSecsSinceEpoch() - before), 3000) << clockCommands[0].toStdString();
    EXPECT_EQ(clockCommands[1], "hwclock --systohc");

    // Discovery finds the device on its foreign network.
    const auto found = controller.findCamera();
    ASSERT_EQ(found.keys(), QStringList{device.id});
    QByteArray id = device.id.toLatin1();
    EXPECT_BYTES(bytesOf(found.first()),
                 payloadOf(discoveryAck(id, "10.77.1.1", "10.88.0.5", "255.255.255.0", "10.88.0.1", "020000000c02")));

    // Readdressing gives it the first free address after the controller's; the device changes
    // its link for real and answers from there.
    ASSERT_EQ(controller.planForceIP().size(), 1);
    // Sends the planned address to the device. The table entry changes when the acknowledgement
    // arrives, and the wait below looks for exactly that.
    controller.ActForceIP();
    // A device slowed by a loaded machine may answer after the wait: the acknowledgement is
    // still taken when it comes.
    mmtest::waitUntil([&] { return gvcp::ipText(controller.cameras.value(device.id).ip) == "10.77.1.2"; }, 5000);
    // The first two notes are the clock commands. The gateway equals the new address, as the plan
    // sets it.
    EXPECT_EQ(device.commands().mid(2), (QStringList{"ip addr flush dev mmpa", "ip route flush table main",
                                                     "ifconfig mmpa 10.77.1.2 netmask 255.255.255.0",
                                                     "route add default gw 10.77.1.2"}));
    QByteArray addrs;
    ns.exec("ip -4 -o addr show dev mmpa", &addrs);
    EXPECT_TRUE(addrs.contains("inet 10.77.1.2/24")) << addrs.toStdString();
    EXPECT_FALSE(addrs.contains("10.88.0.5")) << addrs.toStdString();
    // This time the interface could be read again, so the acknowledgement brought the new address
    // and gateway, and the texts from the discovery are unchanged.
    EXPECT_BYTES(bytesOf(controller.cameras.value(device.id)),
                 payloadOf(discoveryAck(id, "10.77.1.1", "10.77.1.2", "255.255.255.0", "10.77.1.2", "020000000c02")));
    EXPECT_EQ(log.count("AppCli-Recv(GVCP_FORCEIP_ACK) found: " + device.id + " 10.77.1.2 255.255.255.0 -> 10.77.1.1"), 1);

    // Found again at its new address, it needs no further move.
    const auto again = controller.findCamera();
    ASSERT_EQ(again.keys(), QStringList{device.id});
    EXPECT_EQ(gvcp::ipText(again.first().ip), "10.77.1.2");
    // The device now lies in the controller's network on an address no one else holds, so planning
    // again must not move it on to .3.
    EXPECT_TRUE(controller.planForceIP().isEmpty());

    controller.ActRebootDaemon(device.id);
    EXPECT_TRUE(device.waitFor("SIG sig_rebootdaemon"));

    if (!decoding)
        GTEST_SKIP() << "tshark is not installed: the packets were not decoded independently";
    const QList<QJsonObject> packets = capture.stop();
    QStringList forceIp, acks;
    for (const QJsonObject& p : packets) {
        if (value(p, "gvcp.cmd.command") == "0x0004")
            forceIp << value(p, "ip.src") + " new=" + value(p, "gvcp.cmd.forceip.ip") + " len=" + value(p, "gvcp.cmd.payloadlength");
        if (p.contains("gvcp.ack"))
            acks << value(p, "ip.src") + " " + value(p, "gvcp.ack");
    }
    EXPECT_EQ(forceIp, QStringList{"10.77.1.1 new=10.77.1.2 len=0x0038"});
    EXPECT_EQ(acks, (QStringList{"10.88.0.5 0x0003", "10.77.1.2 0x0005", "10.77.1.2 0x0003"}));
}
