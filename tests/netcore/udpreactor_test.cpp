// The datagram reactor against plain UDP peers on 127.0.0.1: what it sends, how datagrams
// become messages (split, joined, interleaved senders, noise, bounds), restarts and the
// worker's heartbeat.
#include "netcore/udpreactor.h"
#include "core/publictools.h"
#include "periphsupport.h"
#include "support/testsupport.h"

#include <QMutex>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

using periph::LogCapture;
using periph::UdpPeer;

namespace {

// The records the reactor hands on, in order, with their kind.
struct Received {
    QString kind;  // "request" or "response"
    CTask_FormData rec;
};

class Collector : public QObject {
public:
    explicit Collector(DRQC::UdpReactor* r)
    {
        connect(r, &DRQC::UdpReactor::sigRequest, this, [this](CTask_FormData f) { got << Received{"request", f}; },
                Qt::QueuedConnection);
        connect(r, &DRQC::UdpReactor::sigResponse, this, [this](CTask_FormData f) { got << Received{"response", f}; },
                Qt::QueuedConnection);
    }
    bool waitCount(int n, int ms = 3000) { return mmtest::waitUntil([&] { return got.size() >= n; }, ms); }
    QList<Received> got;
};

QByteArray request(const QByteArray& path, const QByteArray& agent, const QByteArray& json)
{
    QByteArray m = "POST " + path + " HTTP/1.1\r\n";
    if (!agent.isEmpty())
        m += "User-Agent: " + agent + "\r\n";
    m += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json;
    return m;
}

class UdpReactorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reactor = std::make_unique<DRQC::UdpReactor>();
        collector = std::make_unique<Collector>(reactor.get());
    }
    // Starts the reactor by a first send to peer a and returns the reactor's port as a saw it.
    quint16 open()
    {
        reactor->sendMsg("hello", "127.0.0.1", a.port());
        UdpPeer::Datagram d;
        if (!a.next(&d))
            return 0;
        return d.fromPort;
    }
    std::unique_ptr<DRQC::UdpReactor> reactor;
    std::unique_ptr<Collector> collector;
    UdpPeer a, b;
};

} // namespace

TEST_F(UdpReactorTest, FirstSendStartsTheReactorAndLeavesTheExactBytes)
{
    EXPECT_FALSE(reactor->isRunning());
    const QByteArray bytes("\x00\x01 datagram\r\n\x00", 14);
    EXPECT_TRUE(reactor->sendMsg(bytes, "127.0.0.1", a.port()));
    EXPECT_TRUE(reactor->isRunning());
    UdpPeer::Datagram d;
    ASSERT_TRUE(a.next(&d));
    EXPECT_EQ(d.bytes, bytes);
    EXPECT_EQ(d.fromIp, "127.0.0.1");
    EXPECT_GT(d.fromPort, 0);

    // Later sends leave from the same socket, in the order they were made.
    for (int i = 0; i < 5; ++i)
        reactor->sendMsg(QByteArray::number(i), "127.0.0.1", a.port());
    for (int i = 0; i < 5; ++i) {
        UdpPeer::Datagram n;
        ASSERT_TRUE(a.next(&n));
        EXPECT_EQ(n.bytes, QByteArray::number(i));
        EXPECT_EQ(n.fromPort, d.fromPort);
    }
}

// Datagrams from peer a ("a") or b ("b"), and what the reactor hands on.
struct FramingCase {
    const char* name;
    QList<QPair<char, QByteArray>> datagrams;
    QStringList expect;  // "kind url uuid from-peer body-n" per message, in order
};

void PrintTo(const FramingCase& c, std::ostream* os)
{
    *os << c.name;
}

class UdpFraming : public UdpReactorTest, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(UdpFraming, DatagramsBecomeMessages)
{
    const FramingCase& c = GetParam();
    const quint16 port = open();
    ASSERT_GT(port, 0);
    for (const auto& d : c.datagrams) {
        UdpPeer& from = d.first == 'a' ? a : b;
        ASSERT_EQ(from.sendTo(d.second, "127.0.0.1", port), d.second.size());
        QThread::msleep(20);  // keeps the arrival order of the two senders
    }
    collector->waitCount(c.expect.size());
    // Nothing more follows.
    mmtest::waitUntil([] { return false; }, 150);
    QStringList got;
    for (const Received& r : collector->got) {
        const QString from = r.rec.peer_port == a.port() ? "a" : r.rec.peer_port == b.port() ? "b" : "?";
        QString uuid = r.rec.uuid;
        if (uuid.startsWith("defalut#"))
            uuid = uuid.endsWith("#-1") ? "generated#-1" : "generated-wrong-index:" + uuid;
        got << QStringLiteral("%1 %2 %3 %4 %5").arg(r.kind, r.rec.url.isEmpty() ? "-" : r.rec.url, uuid, from)
                   .arg(r.rec.json.value("n").toInt());
        EXPECT_EQ(r.rec.peer_ip, "127.0.0.1");
        EXPECT_EQ(r.rec.session_index, -1);
        EXPECT_FALSE(r.rec.task_info.hasValue());
    }
    EXPECT_EQ(got, c.expect);
}

static const QByteArray kReq1 = request("/v1/a?x=1", "id-1", R"({"n": 1})");
static const QByteArray kReq2 = request("/v1/b", "id-2", R"({"n": 2})");
static const QByteArray kResp = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 8\r\n\r\n{\"n\": 3}";

INSTANTIATE_TEST_SUITE_P(
    Cases, UdpFraming,
    ::testing::Values(
        FramingCase{"OneRequest", {{'a', kReq1}}, {"request /v1/a id-1 a 1"}},
        FramingCase{"ResponseWithoutAgent",
                    {{'a', "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}},
                    {"response - generated#-1 a 0"}},
        FramingCase{"SplitOverThreeDatagrams",
                    {{'a', kReq1.left(10)}, {'a', kReq1.mid(10, kReq1.size() - 14)}, {'a', kReq1.right(4)}},
                    {"request /v1/a id-1 a 1"}},
        FramingCase{"TwoMessagesInOneDatagram", {{'a', kReq1 + kResp}}, {"request /v1/a id-1 a 1", "response - generated#-1 a 3"}},
        FramingCase{"NoiseBeforeTheStartLine",
                    {{'a', "garbage\r\n" + kReq2}, {'a', "no start line\r\n\r\n"}, {'a', kReq1}},
                    {"request /v1/b id-2 a 2", "request /v1/a id-1 a 1"}},
        // The head from a, the body from b: one message, credited to a.
        FramingCase{"InterleavedSendersShareTheBuffer",
                    {{'a', kReq2.left(kReq2.size() - 5)}, {'b', kReq2.right(5)}},
                    {"request /v1/b id-2 a 2"}},
        // b completes the head that a began: the message is b's.
        FramingCase{"HeadCompletedByTheSecondSender",
                    {{'a', kReq2.left(20)}, {'b', kReq2.mid(20)}},
                    {"request /v1/b id-2 b 2"}},
        FramingCase{"BodyThatDoesNotDecodeIsDropped",
                    {{'a', request("/v1/bad", "id-9", "{not json")}, {'a', kReq2}},
                    {"request /v1/b id-2 a 2"}}),
    [](const ::testing::TestParamInfo<FramingCase>& i) { return std::string(i.param.name); });

TEST_F(UdpReactorTest, OversizeHeadsAndBodiesAreDroppedWithALogLine)
{
    LogCapture log;
    const quint16 port = open();
    ASSERT_GT(port, 0);

    // A head that never ends: more than 64 KiB in two datagrams.
    const QByteArray line = "X-Pad: " + QByteArray(40000, 'p') + "\r\n";
    a.sendTo("POST /v1/big HTTP/1.1\r\n" + line, "127.0.0.1", port);
    a.sendTo(line, "127.0.0.1", port);
    ASSERT_TRUE(log.waitFor("head over limit"));
    a.sendTo(kReq1, "127.0.0.1", port);
    ASSERT_TRUE(collector->waitCount(1));

    // A Content-Length above 64 MiB: the head and whatever of the body is buffered go.
    a.sendTo("POST /v1/huge HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n{\"n\": 7}", "127.0.0.1", port);
    ASSERT_TRUE(log.waitFor("Content-Length over limit"));
    a.sendTo(kReq2, "127.0.0.1", port);
    ASSERT_TRUE(collector->waitCount(2));
    mmtest::waitUntil([] { return false; }, 150);
    ASSERT_EQ(collector->got.size(), 2);
    EXPECT_EQ(collector->got[0].rec.url, "/v1/a");
    EXPECT_EQ(collector->got[1].rec.url, "/v1/b");
}

TEST_F(UdpReactorTest, RestartMovesToANewPortAndKeepsAPartialMessage)
{
    const quint16 first = open();
    ASSERT_GT(first, 0);
    // The head and part of the body reach the first socket.
    const QByteArray msg = request("/v1/keep", "id-k", R"({"n": 5, "pad": "0123456789"})");
    a.sendTo(msg.left(msg.size() - 10), "127.0.0.1", first);
    mmtest::waitUntil([] { return false; }, 100);

    reactor->sendMsg("again", "127.0.0.1", a.port(), true);
    UdpPeer::Datagram d;
    ASSERT_TRUE(a.next(&d));
    EXPECT_EQ(d.bytes, "again");
    const quint16 second = d.fromPort;
    EXPECT_NE(second, first);

    // The old port hears nothing any more: these bytes would corrupt the body if they arrived.
    a.sendTo("LOST", "127.0.0.1", first);
    mmtest::waitUntil([] { return false; }, 100);
    a.sendTo(msg.right(10), "127.0.0.1", second);
    ASSERT_TRUE(collector->waitCount(1));
    EXPECT_EQ(collector->got[0].rec.url, "/v1/keep");
    EXPECT_EQ(collector->got[0].rec.json.value("pad").toString(), "0123456789");
    EXPECT_EQ(collector->got[0].rec.peer_port, a.port());
}

TEST_F(UdpReactorTest, StartStopAndHeartbeat)
{
    EXPECT_TRUE(reactor->initialize());
    EXPECT_FALSE(reactor->initialize());  // already running: nothing changes
    EXPECT_TRUE(reactor->isRunning());
    EXPECT_TRUE(reactor->getTimerAlived());

    reactor->deinitialize();
    EXPECT_FALSE(reactor->isRunning());
    // Without the worker nothing refreshes the tick: alive for under 2 s, then not.
    const int now = curtime_qint64_2_int();
    struct Tick {
        int age;
        bool alive;
    };
    for (const Tick t : {Tick{0, true}, Tick{199, true}, Tick{200, false}, Tick{5000, false},
                         Tick{-50, true} /* a tick from before the counter wrapped */}) {
        reactor->alive_tick = now - t.age;
        EXPECT_EQ(reactor->getTimerAlived(), t.alive) << "age " << t.age;
    }

    // Real time: the heartbeat stops with the worker.
    EXPECT_TRUE(reactor->reAction());
    EXPECT_TRUE(mmtest::waitUntil([&] { return reactor->getTimerAlived(); }, 1500));
    reactor->deinitialize();
    EXPECT_TRUE(reactor->getTimerAlived());
    EXPECT_TRUE(mmtest::waitUntil([&] { return !reactor->getTimerAlived(); }, 3500));

    // A running reactor may be destroyed: it stops its worker first.
    reactor->initialize();
    collector.reset();
    reactor.reset();
}

TEST_F(UdpReactorTest, FailedSendIsLogged)
{
    LogCapture log;
    // Larger than any datagram: the system refuses it.
    reactor->sendMsg(QByteArray(70000, 'x'), "127.0.0.1", a.port());
    ASSERT_TRUE(log.waitFor("udp heartsend error:")) << log.lines().join("\n").toStdString();
    const QString line = log.lines().filter("udp heartsend error:").first();
    EXPECT_TRUE(line.startsWith("udp heartsend error: -1 70000 ")) << line.toStdString();
    UdpPeer::Datagram d;
    EXPECT_FALSE(a.next(&d, 200));
}
