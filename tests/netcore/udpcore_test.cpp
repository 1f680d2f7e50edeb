// The datagram core: its sending socket, the listener and the hand-over of datagrams to the
// object's thread with their log lines, immediate sends and waiting exchanges against plain
// peers on 127.0.0.1, the interface table (in a private network namespace) and the address
// look-ups on it.
#include "netcore/udp_core.h"
#include "periphsupport.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <atomic>
#include <thread>

using periph::LogCapture;
using periph::UdpPeer;

namespace {

// Records what the handler is given, then does what the base does.
class RecordingCore : public UDP_Core {
public:
    struct Got {
        QString fromIp;
        quint16 fromPort;
        QByteArray bytes;
        bool inOwnThread;
    };
    QString AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf) override
    {
        got << Got{QString::fromLatin1(inet_ntoa(saclient.sin_addr)), ntohs(saclient.sin_port), recvbuf,
                   QThread::currentThread() == thread()};
        return UDP_Core::AnalysisRecvMessage(saclient, recvbuf);
    }
    ~RecordingCore() override { stopListen(); }
    QList<Got> got;
};

Udpsend_Cond toPeer(quint16 port, int waitMs, int repeatMs = 0)
{
    Udpsend_Cond c;
    c.dst_ip = "127.0.0.1";
    c.dst_port = port;
    c.local_ip = "127.0.0.1";
    c.wait_ms = waitMs;
    c.repeat_ms = repeatMs;
    return c;
}

// Runs send_core in a thread of its own while this thread serves events (and the peer).
struct Exchange {
    int result = -1;
    std::string reply;
    qint64 ms = 0;
    std::atomic<bool> done{false};
    std::thread t;
    void start(UDP_Core* core, Udpsend_Cond cond, std::string bytes)
    {
        t = std::thread([=] {
            QElapsedTimer timer;
            timer.start();
            result = core->send_core(cond, bytes, reply);
            ms = timer.elapsed();
            done = true;
        });
    }
    void finish()
    {
        mmtest::waitUntil([&] { return done.load(); }, 5000);
        t.join();
    }
};

} // namespace

TEST(BroadcastSocket, BindsARandomPortOnTheLocalAddressAndSendsRawBytes)
{
    UdpPeer peer;
    Udpsend_Cond cond = toPeer(peer.port(), 0);
    KVU_BroadcastSocket s(cond);
    ASSERT_GT(s.sock, 0);
    EXPECT_EQ(s.localAddress(), "127.0.0.1");
    EXPECT_GE(s.localPort(), 10001);
    EXPECT_FALSE(s.localPort() >= 10410 && s.localPort() <= 10419);

    const std::string bytes("a\0b\xff", 4);
    EXPECT_EQ(s.send(bytes), 4);
    EXPECT_EQ(s.send("xyz", 2), 2);
    UdpPeer::Datagram d;
    ASSERT_TRUE(peer.next(&d));
    EXPECT_EQ(d.bytes, QByteArray("a\0b\xff", 4));
    EXPECT_EQ(d.fromPort, s.localPort());
    ASSERT_TRUE(peer.next(&d));
    EXPECT_EQ(d.bytes, "xy");

    // Every socket picks its own port.
    KVU_BroadcastSocket other(cond);
    EXPECT_NE(other.localPort(), s.localPort());
}

TEST(BroadcastSocket, AnAddressOfNoInterfaceGivesNoSocket)
{
    Udpsend_Cond cond = toPeer(9, 0);
    cond.local_ip = "192.0.2.1";
    QElapsedTimer t;
    t.start();
    KVU_BroadcastSocket s(cond);
    EXPECT_EQ(s.sock, 0);
    EXPECT_EQ(s.send("x"), -1);
    EXPECT_LT(t.elapsed(), 3000);  // a thousand failing binds are quick
}

class UdpCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = periph::freeUdpPort();
        ASSERT_EQ(core.addListen("127.0.0.1", port), 0);
    }
    LogCapture log;
    RecordingCore core;
    quint16 port = 0;
    UdpPeer peer;
};

TEST_F(UdpCoreTest, DatagramsReachTheHandlerInTheObjectsThreadWithTheirLogLine)
{
    struct Case {
        QByteArray sent;
        QString logged;  // after "[UDP_RCV] 127.0.0.1/<port> <- 127.0.0.1/<peer> "
    };
    const QByteArray full(2048, 'a');
    const QList<Case> cases = {
        {"hello", "(5): hello"},
        {QByteArray("hel\0lo", 6), "(3): hel"},
        {QByteArray(), "(0): "},
        {full, "(2048): " + QString::fromLatin1(full)},
        {QByteArray("\xe4\xbd\xa0\xe5\xa5\xbd", 6), QStringLiteral("(6): ") + QString::fromLatin1("??")},
    };
    for (const Case& c : cases) {
        log.clear();
        core.got.clear();
        ASSERT_EQ(peer.sendTo(c.sent, "127.0.0.1", port), c.sent.size());
        ASSERT_TRUE(mmtest::waitUntil([&] { return !core.got.isEmpty(); })) << c.logged.toStdString();
        EXPECT_EQ(core.got[0].bytes, c.sent);  // the datagram's own bytes, no padding
        EXPECT_EQ(core.got[0].fromIp, "127.0.0.1");
        EXPECT_EQ(core.got[0].fromPort, peer.port());
        EXPECT_TRUE(core.got[0].inOwnThread);
        const QString prefix = QStringLiteral("[UDP_RCV] 127.0.0.1/%1 <- 127.0.0.1/%2 ").arg(port).arg(peer.port());
        ASSERT_TRUE(log.waitFor("[UDP_RCV]"));
        EXPECT_EQ(log.lines().filter("[UDP_RCV]").first(), prefix + c.logged);
    }
}

TEST_F(UdpCoreTest, BaseHandlerEmitsTheTextOfTheDatagram)
{
    QStringList texts;
    QObject::connect(&core, &UDP_Core::sig_sync_send_core, [&](QString t) { texts << t; });
    peer.sendTo(QByteArray("reply\0tail", 10), "127.0.0.1", port);
    ASSERT_TRUE(mmtest::waitUntil([&] { return !texts.isEmpty(); }));
    EXPECT_EQ(texts, QStringList{"reply"});
}

TEST_F(UdpCoreTest, ADatagramLargerThanTheBufferIsDroppedWithALogLine)
{
    peer.sendTo(QByteArray(2049, 'b'), "127.0.0.1", port);
    ASSERT_TRUE(log.waitFor("over 2048, dropped"));
    EXPECT_EQ(log.count("datagram of 2049 bytes"), 1);
    peer.sendTo("next", "127.0.0.1", port);
    ASSERT_TRUE(mmtest::waitUntil([&] { return !core.got.isEmpty(); }));
    ASSERT_EQ(core.got.size(), 1);
    EXPECT_EQ(core.got[0].bytes, "next");
}

TEST_F(UdpCoreTest, FurtherSocketsAreWatchedAndAFailedBindLeavesThemAlone)
{
    EXPECT_EQ(core.addListen("192.0.2.1", 3999), 4);  // no such local address
    EXPECT_TRUE(log.lines().contains("listen: 192.0.2.1 / 3999"));
    const quint16 second = periph::freeUdpPort();
    ASSERT_EQ(core.addListen("127.0.0.1", second), 0);
    EXPECT_EQ(core.sockets.size(), 2);
    peer.sendTo("one", "127.0.0.1", port);
    ASSERT_TRUE(mmtest::waitUntil([&] { return core.got.size() == 1; }));
    peer.sendTo("two", "127.0.0.1", second);
    ASSERT_TRUE(mmtest::waitUntil([&] { return core.got.size() == 2; }));
    EXPECT_EQ(core.got[0].bytes, "one");
    EXPECT_EQ(core.got[1].bytes, "two");
    EXPECT_EQ(log.count(QStringLiteral("[UDP_RCV] 127.0.0.1/%1 <-").arg(second)), 1);

    // A stopped listener starts again with the next socket, and watches all of them.
    core.stopListen();
    EXPECT_FALSE(core.listen_future.isRunning());
    ASSERT_EQ(core.addListen("127.0.0.1", periph::freeUdpPort()), 0);
    peer.sendTo("three", "127.0.0.1", port);
    ASSERT_TRUE(mmtest::waitUntil([&] { return core.got.size() == 3; }));
}

TEST_F(UdpCoreTest, ImmediateSendAndRefusedConditions)
{
    UdpPeer dst;
    std::string reply = "untouched";
    EXPECT_EQ(core.send_core(toPeer(dst.port(), -1), "x", reply), 32);
    EXPECT_EQ(core.send_core(toPeer(dst.port(), 100, -1), "x", reply), 32);
    UdpPeer::Datagram d;
    EXPECT_FALSE(dst.next(&d, 200));

    const std::string bytes("cmd\0with zero", 13);
    EXPECT_EQ(core.send_core(toPeer(dst.port(), 0), bytes, reply), 0);
    EXPECT_EQ(reply, "untouched");
    ASSERT_TRUE(dst.next(&d));
    EXPECT_EQ(d.bytes, QByteArray(bytes.data(), 13));
    EXPECT_EQ(log.lines().filter("[UDP_SND]"),
              QStringList{QStringLiteral("[UDP_SND] 127.0.0.1/%1 -> 127.0.0.1/%2 (13): cmd").arg(d.fromPort).arg(dst.port())});
}

TEST_F(UdpCoreTest, WaitingExchangeEndsWithTheReply)
{
    UdpPeer dst;
    Exchange ex;
    ex.start(&core, toPeer(dst.port(), 1000), "ping");
    UdpPeer::Datagram d;
    ASSERT_TRUE(dst.next(&d));
    EXPECT_EQ(d.bytes, "ping");
    // The answer goes to the core's listening socket, whose handler ends the exchange.
    dst.sendTo("pong\0rest", "127.0.0.1", port);
    ex.finish();
    EXPECT_EQ(ex.result, 0);
    EXPECT_EQ(ex.reply, "pong");
    EXPECT_LT(ex.ms, 900);
}

TEST_F(UdpCoreTest, WaitingExchangeTimings)
{
    // Times allow for Qt's coarse timers, which may fire up to 5 % early.
    struct Case {
        int wait, repeat;
        int minSent, maxSent;
        qint64 minMs, maxMs;
    };
    const QList<Case> cases = {
        {200, 0, 1, 1, 180, 700},      // sent once at once, no reply
        {5000, 0, 1, 1, 940, 2000},    // the time limit counts as 1000 ms
        {200, 500, 0, 0, 180, 700},    // the interval outlasts the limit: nothing leaves
        {450, 100, 2, 4, 420, 1000},   // every 100 ms until the limit
    };
    for (const Case& c : cases) {
        UdpPeer dst;
        Exchange ex;
        ex.start(&core, toPeer(dst.port(), c.wait, c.repeat), "tick");
        const QList<UdpPeer::Datagram> sent = dst.collect(int(qMin(c.wait, 1000)) + 150);
        ex.finish();
        EXPECT_EQ(ex.result, 16) << c.wait << "/" << c.repeat;
        EXPECT_GE(sent.size(), c.minSent) << c.wait << "/" << c.repeat;
        if (c.repeat > 0) {
            // Repeats never come closer than their interval, and none leaves once the exchange is
            // over: a limit that a busy machine lets fire late leaves room for one more, never two
            // in one interval.
            EXPECT_LE(sent.size(), qMax<qint64>(c.maxSent, ex.ms * 100 / (95 * c.repeat)))
                << c.wait << "/" << c.repeat << ", " << ex.ms << " ms";
        } else {
            EXPECT_LE(sent.size(), c.maxSent) << c.wait << "/" << c.repeat;
        }
        for (const auto& d : sent)
            EXPECT_EQ(d.bytes, "tick");
        EXPECT_GE(ex.ms, c.minMs) << c.wait << "/" << c.repeat;
        EXPECT_LE(ex.ms, c.maxMs) << c.wait << "/" << c.repeat;
    }
}

TEST(UdpCoreTables, AddressLookUps)
{
    UDP_Core core;
    core.interfaces.clear();
    core.interfaces.insert("02:00:00:00:00:01", {"eth0", "10.0.0.1", "255.255.255.0", "", "02:00:00:00:00:01", "10.0.0.254"});
    core.interfaces.insert("02:00:00:00:00:02", {"eth1", "192.168.1.10", "255.255.0.0", "", "02:00:00:00:00:02", "192.168.1.1"});
    core.interfaces.insert("02:00:00:00:00:03", {"eth2", "192.168.7.3", "255.255.0.0", "", "02:00:00:00:00:03", "192.168.1.1"});

    struct Case {
        QString asked;
        QString sameNet;
    };
    for (const Case& c : QList<Case>{{"10.0.0.7", "10.0.0.1"},
                                     {"10.0.1.7", ""},
                                     {"192.168.200.9", "192.168.7.3"},  // two records match: the last in key order
                                     {"not an address", ""},
                                     {"10.0.0", ""},
                                     {"", ""}})
        EXPECT_EQ(core.getSameUseNet(c.asked), c.sameNet) << c.asked.toStdString();

    EXPECT_EQ(core.foundNetBaseByIP("192.168.1.10").name, "eth1");
    EXPECT_EQ(core.foundNetBaseByIP("192.168.1.10").mac, "02:00:00:00:00:02");
    EXPECT_TRUE(core.foundNetBaseByIP("192.168.1.11").name.isEmpty());
    EXPECT_TRUE(core.foundNetBaseByIP("").name.isEmpty());

    EXPECT_EQ(core.uuid.size(), 32);
    EXPECT_TRUE(core.uuid.startsWith("SC_#"));
}

TEST(UdpCoreNetns, InterfaceTableOfThisMachine)
{
    MM_IN_OWN_NETNS();
    LogCapture log;
    {
        UDP_Core onlyLoopback;
        EXPECT_TRUE(onlyLoopback.interfaces.isEmpty());
        EXPECT_EQ(log.count("UDP_Core modify:"), 0);
    }
    // Three links; two of them report the same hardware address.
    periph::PeerNamespace peer;
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(peer.addLink("mmta", "02:00:00:00:0a:01", "10.61.1.1/24", "mmtpa", "02:00:00:00:0a:02", "10.61.1.2/24"));
    ASSERT_TRUE(peer.addLink("mmtb", "02:00:00:00:0b:01", "10.61.2.1/16", "mmtpb", "02:00:00:00:0b:02", "10.61.2.2/16"));
    ASSERT_TRUE(peer.addLink("mmtc", "02:00:00:00:0b:01", "10.61.3.1/24", "mmtpc", "02:00:00:00:0c:02", "10.61.3.2/24"));
    ASSERT_EQ(periph::sh("ip route add default via 10.61.1.254 dev mmta onlink"), 0);
    log.clear();
    UDP_Core core;
    ASSERT_EQ(core.interfaces.keys(), (QStringList{"02:00:00:00:0a:01", "02:00:00:00:0b:01"}));
    const DeviceNetInfo_Detail a = core.interfaces.value("02:00:00:00:0a:01");
    EXPECT_EQ(a.name, "mmta");
    EXPECT_EQ(a.ip, "10.61.1.1");
    EXPECT_EQ(a.netmask, "255.255.255.0");
    EXPECT_EQ(a.reserved, "");
    EXPECT_EQ(a.mac, "02:00:00:00:0a:01");
    EXPECT_EQ(a.gateway, "10.61.1.254");
    // The later of the two links with one hardware address holds the record.
    const DeviceNetInfo_Detail b = core.interfaces.value("02:00:00:00:0b:01");
    EXPECT_EQ(b.name, "mmtc");
    EXPECT_EQ(b.ip, "10.61.3.1");
    EXPECT_EQ(b.netmask, "255.255.255.0");
    EXPECT_EQ(log.lines().filter("UDP_Core modify:"),
              (QStringList{R"(UDP_Core modify: ("02:00:00:00:0a:01"))",
                           R"(UDP_Core modify: ("02:00:00:00:0a:01", "02:00:00:00:0b:01"))",
                           R"(UDP_Core modify: ("02:00:00:00:0a:01", "02:00:00:00:0b:01"))"}));
}
