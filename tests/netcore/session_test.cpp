#include "netcore/acceptguard.h"
#include "netcore/httpmanager.h"
#include "netcore/peerquota.h"
#include "netcore/sci_execobj_recv.h"
#include "netcore/session.h"
#include "netcore/tcpreactor.h"
#include "platform/sys/clock.h"
#include "feedpieces.h"
#include "netpeer.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using nettest::Wire;

namespace {

// What the session handed on, one line per message.
QString describe(const char* kind, const CTask_FormData& f)
{
    QString body = QString::fromUtf8(QJsonDocument(f.json).toJson(QJsonDocument::Compact));
    if (!f.raw_body.isEmpty())
        body += "raw:" + QString::fromUtf8(f.raw_body);
    return QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(kind), f.url, f.uuid, body);
}

// Feeds the stream to a socketless session in pieces cut at the given offsets.
QStringList frame(const QByteArray& stream, QList<int> cuts, DRQC::TcpReactor* owner = nullptr)
{
    Session s(owner, nullptr, 5);
    QStringList got;
    QObject::connect(&s, &Session::sigRequest, [&](CTask_FormData f) { got << describe("REQ", f); });
    QObject::connect(&s, &Session::sigResponse, [&](CTask_FormData f) { got << describe("RSP", f); });
    std::sort(cuts.begin(), cuts.end());
    feedInPieces(s, stream, cuts);
    return got;
}

QByteArray request(const QByteArray& url, const QByteArray& id, const QByteArray& json)
{
    return "POST " + url + " HTTP/1.1\r\nUser-Agent: " + id + "\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(json.size()) + "\r\n\r\n" + json;
}

} // namespace

TEST(Framing, EveryWayOfCuttingTheStreamGivesTheSameMessages)
{
    struct Case {
        const char* what;
        QByteArray stream;
        QStringList expect;
    };
    const Case cases[] = {
        {"one request", request("/a", "i1", R"({"k":1})"), {R"(REQ /a i1 {"k":1})"}},
        {"pipelined requests and a response, all handled in order",
         request("/a", "i1", "{}") + request("/b", "i2", R"({"v":[1,2]})")
             + "HTTP/1.1 200 OK\r\nUser-Agent: i3\r\nContent-Type: application/json\r\nContent-Length: 8\r\n\r\n{\"r\":22}",
         {"REQ /a i1 {}", R"(REQ /b i2 {"v":[1,2]})", R"(RSP  i3 {"r":22})"}},
        {"noise and a stray CR LF before the start line are dropped",
         "garbage\r\n\r\n\r\nnoise line\r\nGET /x?q=1 HTTP/1.1\r\nUser-Agent: n1\r\n\r\n", {"REQ /x n1 {}"}},
        {"an HTTP/1.0 response head is discarded, the next one is read",
         "HTTP/1.0 200 OK\r\nUser-Agent: o\r\n\r\nGET /new HTTP/1.1\r\nUser-Agent: n\r\n\r\n", {"REQ /new n {}"}},
        {"a request of another HTTP version ends the stream: nothing after it is read",
         "GET /old HTTP/1.0\r\nUser-Agent: o\r\n\r\nGET /new HTTP/1.1\r\nUser-Agent: n\r\n\r\n", {}},
        {"head names in any case: the body is the message's, not the next head",
         "post /a HTTP/1.1\r\nuser-agent: a\r\ncontent-type: text/plain\r\ncontent-length: 3\r\n\r\nabc"
             + request("/b", "b", "{}"),
         {"REQ /a a {}raw:abc", "REQ /b b {}"}},
        {"a start line alone is a message", "GET /only HTTP/1.1\r\n\r\n" + request("/b", "i2", "{}"),
         {"REQ /only " + QString("defalut#") + "*", "REQ /b i2 {}"}},
        {"without Content-Length the body is framed as the next message",
         "POST /a HTTP/1.1\r\nUser-Agent: a\r\n\r\nPOST /b HTTP/1.1\r\nUser-Agent: b\r\nContent-Length: x\r\n\r\n"
         "POST /c HTTP/1.1\r\nUser-Agent: c\r\nContent-Length: 3\r\n\r\nabc",
         {"REQ /a a {}", "REQ /b b {}", "REQ /c c {}raw:abc"}},
        {"a body that does not parse is dropped, the next message is not",
         request("/bad", "b1", "{nope") + request("/good", "g1", "{}"), {"REQ /good g1 {}"}},
        {"a request line with too few pieces is handed on as a response",
         "GET HTTP/1.1\r\nUser-Agent: z\r\n\r\n", {"RSP  z {}"}},
    };
    QRandomGenerator rng(99);
    for (const Case& c : cases) {
        auto matches = [&](const QStringList& got) {
            if (got.size() != c.expect.size())
                return false;
            for (int i = 0; i < got.size(); ++i) {
                const QString& e = c.expect[i];
                if (e.endsWith('*') ? !got[i].startsWith(e.chopped(1)) : got[i] != e)
                    return false;
            }
            return true;
        };
        const QStringList whole = frame(c.stream, {});
        EXPECT_TRUE(matches(whole)) << c.what << ": " << whole.join(" | ").toStdString();
        QList<int> every;
        for (int i = 1; i < c.stream.size(); ++i)
            every << i;
        const QStringList bytewise = frame(c.stream, every);
        EXPECT_TRUE(matches(bytewise)) << c.what << " (byte by byte): " << bytewise.join(" | ").toStdString();
        for (int round = 0; round < 20; ++round) {
            QList<int> cuts;
            for (int n = rng.bounded(6); n > 0; --n)
                cuts << rng.bounded(qMax(1, c.stream.size()));
            const QStringList got = frame(c.stream, cuts);
            ASSERT_TRUE(matches(got)) << c.what << " (random cuts): " << got.join(" | ").toStdString();
        }
    }
}

TEST(Framing, RequestsCarryTheirReceiveTimingAndLeaveNoPendingRecord)
{
    DRQC::TcpServReactor owner;
    struct Case {
        QList<QByteArray> reads;
        qint64 recvTimes;
    };
    const QByteArray msg = request("/t", "tm", R"({"payload":"0123456789"})");
    const int headLen = msg.indexOf("\r\n\r\n") + 4;
    const Case cases[] = {
        {{msg}, 1},
        {{msg.left(headLen + 3), msg.mid(headLen + 3)}, 2},
        {{msg.left(10), msg.mid(10, headLen - 10 + 1), msg.mid(headLen + 1, 4), msg.mid(headLen + 5)}, 3},
    };
    for (const Case& c : cases) {
        Session s(&owner, nullptr, 8);
        QList<CTask_FormData> got;
        QObject::connect(&s, &Session::sigRequest, [&](CTask_FormData f) { got << f; });
        for (const QByteArray& r : c.reads)
            s.receiveBytes(r);
        ASSERT_EQ(got.size(), 1);
        ASSERT_TRUE(got[0].task_info.hasValue());
        const TcpTsk_Info t = got[0].task_info.getValue();
        EXPECT_EQ(t._tsk_uuid, "tm");
        EXPECT_EQ(t._tsk_recv_times, c.recvTimes);
        EXPECT_EQ(t._tsk_recvpacklength, 24);
        EXPECT_GE(t._tsk_finishrecv_timing, t._tsk_firstrecv_timing);
        EXPECT_GE(t._tsk_firstrecv_timing, t._tsk_create_timing);
        EXPECT_EQ(got[0].session_index, 8);
        EXPECT_EQ(owner.taskCount(), 0);
    }
    // An undecodable request takes its pending record with it.
    Session s(&owner, nullptr, 9);
    s.receiveBytes(request("/bad", "bad1", "{"));
    EXPECT_EQ(owner.taskCount(), 0);
}

TEST(Framing, ResponsesCarryThePendingRecordOfTheirRequest)
{
    DRQC::TcpServReactor owner;
    CTask_FormData sent;
    sent.url = "/inline/bymain/heartbeat";
    sent.uuid = "hb-1";
    owner.append_TcpTask(sent);

    Session s(&owner, nullptr, 4);
    QList<CTask_FormData> got;
    QObject::connect(&s, &Session::sigResponse, [&](CTask_FormData f) { got << f; });
    s.receiveBytes("HTTP/1.1 200 OK\r\nUser-Agent: hb-1\r\nContent-Length: 0\r\n\r\n"
                   "HTTP/1.1 200 OK\r\nUser-Agent: other\r\nContent-Length: 0\r\n\r\n");
    ASSERT_EQ(got.size(), 2);
    ASSERT_TRUE(got[0].task_info.hasValue());
    EXPECT_EQ(got[0].task_info.getValue()._tsk_url, "/inline/bymain/heartbeat");
    EXPECT_EQ(got[0].task_info.getValue()._tsk_recv_times, 1);
    EXPECT_FALSE(got[1].task_info.hasValue());
    EXPECT_TRUE(owner.isAliveTcpTask("hb-1")) << "the reactor, not the session, settles its own requests";
}

TEST(Framing, OversizeHeadOrBodyClosesTheConnection)
{
    struct Case {
        const char* what;
        QByteArray stream;
        bool refused;  // or answered and closed (a request's head over the bound: 431)
        int messages;
    };
    const QByteArray filler(Session::kMaxHeadBytes, 'h');
    const QByteArray maxHead = "GET /m HTTP/1.1\r\nX: " + filler.left(Session::kMaxHeadBytes - 20);
    const Case cases[] = {
        {"head of exactly the limit", maxHead + "\r\n\r\n", false, 1},
        {"head one byte over", maxHead + "h\r\n\r\n", true, 0},
        {"no empty line in sight", "GET /m HTTP/1.1\r\nX: " + filler, true, 0},
        {"a response's head over the limit", "HTTP/1.1 200 OK\r\nX: " + filler + "\r\n\r\n", true, 0},
        {"Content-Length at the limit waits for its body",
         "POST /m HTTP/1.1\r\nContent-Length: " + QByteArray::number(Session::kMaxBodyBytes) + "\r\n\r\nabc", false, 0},
        {"Content-Length over the limit",
         "POST /m HTTP/1.1\r\nContent-Length: " + QByteArray::number(Session::kMaxBodyBytes + 1)
             + "\r\n\r\n" + request("/after", "x", "{}"),
         true, 0},
        {"negative Content-Length completes at once",
         "POST /m HTTP/1.1\r\nContent-Length: -5\r\n\r\n" + request("/next", "x", "{}"), false, 2},
    };
    for (const Case& c : cases) {
        Session s(nullptr, nullptr, 1);
        int messages = 0;
        QObject::connect(&s, &Session::sigRequest, [&](CTask_FormData) { ++messages; });
        s.receiveBytes(c.stream);
        EXPECT_EQ(s.readsNoMore(), c.refused) << c.what;
        EXPECT_EQ(messages, c.messages) << c.what;
        if (c.refused) {
            s.receiveBytes(request("/late", "l", "{}"));
            EXPECT_EQ(messages, 0) << c.what << ": nothing is read after the close";
            EXPECT_TRUE(s.buffer.isEmpty()) << c.what;
        }
    }
}

TEST(Framing, ReadingAheadStopsAt64UnansweredRequestsAndGoesOnAsRepliesLeave)
{
    Session s(nullptr, nullptr, 1);
    QStringList ids;
    QObject::connect(&s, &Session::sigRequest, [&](CTask_FormData f) { ids << f.uuid; });
    QByteArray stream;
    for (int i = 0; i < 70; ++i)
        stream += request("/a", "r" + QByteArray::number(i), "{}");
    s.receiveBytes(stream);
    EXPECT_EQ(ids.size(), 64);
    EXPECT_EQ(s.pendingReplies(), 64);
    EXPECT_TRUE(s.readingPaused());
    // Replies in any order: each one that leaves lets one more request through, in order.
    CTask_FormData reply;
    reply.uuid = "r5";
    s.SlotSendAction(SCI_ExecObj_Send(reply));
    EXPECT_EQ(ids.size(), 64) << "r5 waits for the replies to r0..r4";
    reply.uuid = "r0";
    s.SlotSendAction(SCI_ExecObj_Send(reply));
    EXPECT_EQ(ids.size(), 65);
    EXPECT_EQ(ids.last(), "r64");
    for (const char* id : {"r1", "r2", "r3", "r4"}) {
        reply.uuid = id;
        s.SlotSendAction(SCI_ExecObj_Send(reply));
    }
    EXPECT_EQ(ids.size(), 70);
    EXPECT_EQ(s.pendingReplies(), 64);
    EXPECT_TRUE(s.readingPaused());
    reply.uuid = "r6";
    s.SlotSendAction(SCI_ExecObj_Send(reply));
    EXPECT_FALSE(s.readingPaused());
}

TEST(Framing, RefusalAbortsTheSocketAndOnlyConnectedSessionsWork)
{
    nettest::SocketPair pair;
    ASSERT_TRUE(pair.open());
    Session s(nullptr, pair.served, 2);
    EXPECT_TRUE(s.isWorking());
    EXPECT_EQ(s.peer_port, pair.client.localPort());
    pair.client.write(QByteArray(Session::kMaxHeadBytes + 10, 'x'));
    ASSERT_TRUE(mmtest::waitUntil([&] { return pair.client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(s.refused());
    EXPECT_FALSE(s.isWorking());

    Session none(nullptr, nullptr, 3);
    EXPECT_FALSE(none.isWorking());
    Session idle(nullptr, new QTcpSocket, 4);
    EXPECT_FALSE(idle.isWorking());
}

TEST(Framing, RepliesPostedDuringAFileStreamWaitForTheFileToEnd)
{
    QByteArray data(8 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator rng(3);
    for (int i = 0; i < data.size(); i += 4)
        *reinterpret_cast<quint32*>(data.data() + i) = rng.generate();
    const QString path = mmtest::writeFile("stream.bin", data);

    nettest::SocketPair pair;
    ASSERT_TRUE(pair.open());
    Session s(nullptr, pair.served, 6);
    CTask_FormData file;
    file.uuid = "file";
    file.files.insert(path, QByteArray());
    CTask_FormData quick;
    quick.uuid = "quick";
    quick.status = 404;

    // Posted first, so the file's own event loop delivers it in the middle of the transfer.
    QMetaObject::invokeMethod(&s, "SlotSendAction", Qt::QueuedConnection, Q_ARG(SCI_ExecObj_Send, SCI_ExecObj_Send(quick)));
    EXPECT_EQ(s.SlotSendAction(SCI_ExecObj_Send(file)), 1);

    QByteArray buf;
    Wire first, second;
    ASSERT_TRUE(mmtest::waitUntil([&] {
        buf += pair.client.readAll();
        return buf.size() >= data.size() + 200 && nettest::takeMessage(buf, &first);
    }, 10000));
    ASSERT_TRUE(mmtest::waitUntil([&] {
        buf += pair.client.readAll();
        return nettest::takeMessage(buf, &second);
    }));
    EXPECT_TRUE(first.head.contains("User-Agent: file"));
    EXPECT_EQ(QCryptographicHash::hash(first.body, QCryptographicHash::Sha256),
              QCryptographicHash::hash(data, QCryptographicHash::Sha256));
    EXPECT_TRUE(second.head.startsWith("HTTP/1.1 404 Not Found"));
    EXPECT_EQ(second.body, R"({"code":-1,"msg":"no found url","result":{}})");
}

TEST(Framing, SendFromAnotherThreadIsRepostedIntoTheSessionsThread)
{
    nettest::SocketPair pair;
    ASSERT_TRUE(pair.open());
    Session s(nullptr, pair.served, 7);
    CTask_FormData r;
    r.uuid = "far";
    int result = -1;
    std::thread other([&] { result = s.SlotSendAction(SCI_ExecObj_Send(r)); });
    other.join();
    EXPECT_EQ(result, 0);
    QByteArray buf;
    Wire w;
    ASSERT_TRUE(mmtest::waitUntil([&] {
        buf += pair.client.readAll();
        return nettest::takeMessage(buf, &w);
    }));
    EXPECT_TRUE(w.head.contains("User-Agent: far"));
}

TEST(Framing, QueueVariantHandsOnWhatItIsGiven)
{
    Session s(nullptr, nullptr, 11);
    QStringList got;
    QObject::connect(&s, &Session::sigRequest, &s, [&](CTask_FormData f) { got << f.url; }, Qt::DirectConnection);
    auto msg = std::make_shared<SCI_ExecObj_Recv>(QByteArray("GET /q HTTP/1.1\r\nUser-Agent: q"), 11);
    {
        QMutexLocker lock(&s.mutex);
        s.queue << msg;
    }
    s.analyseBuffer_Setup2();
    ASSERT_TRUE(s.wait(5000));
    EXPECT_EQ(got, QStringList{"/q"});
    EXPECT_FALSE(s.running);
}

namespace {

// A service whose /hold route never answers, whose /park route answers when the test says
// (answerParked), whose /ok route answers at once, whose /busy route says at once it is busy (503), whose /big route answers a JSON reply of 16 MB
// and whose /file route a file of 16 MB.
class HoldService : public HttpManager {
public:
    static constexpr int kBigBytes = 16 * 1024 * 1024;

    HoldService()
        : HttpManager(DRQT_TCP_SERVER)
    {
        handlers.insert("/hold", [](CTask_FormData) {});
        handlers.insert("/park", [this](CTask_FormData req) { parked_.append(req); });
        handlers.insert("/ok", [this](CTask_FormData req) { sendAsync(reply(req)); });
        handlers.insert("/busy", [this](CTask_FormData req) {
            CTask_FormData r = reply(req);
            r.status = 503;
            sendAsync(r);
        });
        handlers.insert("/big", [this](CTask_FormData req) {
            CTask_FormData r = reply(req);
            r.json.insert("x", QString(kBigBytes, QLatin1Char('x')));
            sendAsync(r);
        });
        handlers.insert("/mb", [this](CTask_FormData req) {
            CTask_FormData r = reply(req);
            r.json.insert("x", QString(1024 * 1024, QLatin1Char('m')));
            sendAsync(r);
        });
        handlers.insert("/file", [this](CTask_FormData req) {
            static const QString path = mmtest::writeFile("big.bin", QByteArray(kBigBytes, 'f'));
            CTask_FormData r = reply(req);
            r.files.insert(path, QByteArray());
            sendAsync(r);
        });
    }
    static CTask_FormData reply(const CTask_FormData& req)
    {
        CTask_FormData r;
        r.uuid = req.uuid;
        r.session_index = req.session_index;
        return r;
    }
    void answerParked()
    {
        for (const CTask_FormData& req : std::exchange(parked_, {}))
            sendAsync(reply(req));
    }
    quint16 port() const { return reactor->port; }
    // Sessions of the reactor that are open and not closing (of the peer's port, when given).
    int openSessions(quint16 peerPort = 0) const
    {
        QMutexLocker lock(&reactor->session_mutex);
        int n = 0;
        for (auto it = reactor->sessions.constBegin(); it != reactor->sessions.constEnd(); ++it)
            n += !it->isNull() && !(*it)->isClosing() && (peerPort == 0 || (*it)->peer_port == peerPort);
        return n;
    }

private:
    QList<CTask_FormData> parked_;
};

// A client that takes nothing of what it is sent beyond a few bytes.
void neverRead(nettest::RawClient& c)
{
    c.socket.setReadBufferSize(16);
}

// Waits until the reply bytes the reactor holds have not changed for 500 ms.
bool queueStandsStill(HoldService& svc)
{
    qint64 last = -1;
    QElapsedTimer still;
    still.start();
    return mmtest::waitUntil([&] {
        const qint64 now = svc.reactor->queuedBytes();
        if (now != last) {
            last = now;
            still.restart();
        }
        return still.elapsed() >= 500;
    }, 15000);
}

// A client that reads its replies, connected and answered once on its keep-alive connection.
bool answeredOnce(nettest::RawClient& c, quint16 port)
{
    Wire w;
    if (!c.connectTo(port))
        return false;
    c.send("GET /ok HTTP/1.1\r\nUser-Agent: mes\r\n\r\n");
    return c.next(&w);
}

// Peers of the addresses 127.0.1.1 to 127.0.1.count, each connected and asking `path` once;
// takers read what comes to them, the others take nothing beyond a few bytes.
bool peersAsking(std::vector<std::unique_ptr<nettest::RawClient>>& peers, quint16 port, int count, const char* path,
                 bool takers)
{
    for (int k = 1; k <= count; ++k) {
        peers.push_back(std::make_unique<nettest::RawClient>(QHostAddress(QStringLiteral("127.0.1.%1").arg(k))));
        if (!takers)
            neverRead(*peers.back());
        if (!peers.back()->connectTo(port))
            return false;
        peers.back()->send(QByteArray("GET ") + path + " HTTP/1.1\r\nUser-Agent: peer\r\n\r\n");
    }
    return true;
}

// Sessions of the reactor for which `holds` is true.
int sessionsWhere(HoldService& svc, const std::function<bool(const Session&)>& holds)
{
    QMutexLocker lock(&svc.reactor->session_mutex);
    int n = 0;
    for (auto it = svc.reactor->sessions.constBegin(); it != svc.reactor->sessions.constEnd(); ++it)
        n += !it->isNull() && holds(**it);
    return n;
}

// Restores the process's limits when a test changed them.
struct LimitsGuard {
    NetLimits saved = NetLimits::get();
    ~LimitsGuard() { NetLimits::set(saved); }
};

// A reactor of `sessions` sessions whose newcomers may wait for a place as long as a test takes;
// none of them kept for readers (the reserve has a case of its own).
void setPatientLimits(int sessions)
{
    NetLimits limits = NetLimits::get();
    limits.maxSessions = sessions;
    limits.readerReserve = 0;
    limits.newcomerWaitMs = 600000;
    NetLimits::set(limits);
}

} // namespace

TEST(Framing, TimeBoundsCloseStalledHeadsBodiesAndUnansweredRequests)
{
    // Each client is left in one state; the clock is moved to short of and then past
    // its bound (30 s for a message that stays incomplete, 60 s for a request left without
    // answer); the reactor looks every second.
    struct Case {
        const char* what;
        QByteArray bytes;
        qint64 under, over;
    };
    const Case cases[] = {
        {"head never finished", "GET /ok HTTP/1.1\r\nUser-Agent: h", 27000, 31500},
        {"body stalled", "POST /ok HTTP/1.1\r\nUser-Agent: b\r\nContent-Length: 10\r\n\r\nabc", 27000, 31500},
        {"request never answered", "GET /hold HTTP/1.1\r\nUser-Agent: u\r\n\r\n", 57000, 61500},
    };
    for (const Case& c : cases) {
        Clock::reset();
        HoldService svc;
        ASSERT_TRUE(svc.startReactor(QHostAddress::LocalHost, 0, HttpManager::DISPATCH_SERIAL_URL));
        nettest::RawClient client, other;
        ASSERT_TRUE(client.connectTo(svc.port()));
        ASSERT_TRUE(other.connectTo(svc.port()));
        client.send(c.bytes);
        ASSERT_TRUE(client.quietFor(300)) << c.what;
        Clock::advanceMs(c.under);
        EXPECT_TRUE(client.quietFor(1300)) << c.what;
        EXPECT_EQ(client.socket.state(), QAbstractSocket::ConnectedState) << c.what << ": closed too early";
        Clock::advanceMs(c.over - c.under);
        EXPECT_TRUE(client.waitClosed(2500)) << c.what << ": still open past its bound";
        // A quiet keep-alive client is not touched and still served.
        EXPECT_EQ(other.socket.state(), QAbstractSocket::ConnectedState) << c.what;
        other.send("GET /ok HTTP/1.1\r\nUser-Agent: o\r\n\r\n");
        Wire w;
        ASSERT_TRUE(other.next(&w)) << c.what;
        EXPECT_TRUE(w.head.startsWith("HTTP/1.1 200 OK")) << c.what;
    }
    Clock::reset();
}

TEST(Framing, AHeadBegunAtTheMonotonicClocksZeroStillTimesOut)
{
    // The monotonic clock reads 0 until its first millisecond has passed; a head whose first
    // byte came then is as incomplete as any other and closes after 30 s.
    std::unique_ptr<Session> s;
    for (int attempt = 0; attempt < 100; ++attempt) {
        s = std::make_unique<Session>(nullptr, nullptr, 21);
        Clock::advanceMs(-Clock::monotonicMs());
        s->receiveBytes("GET /ok HTTP/1.1\r\nUser-Agent: z");
        if (Clock::monotonicMs() == 0)
            break;  // the bytes were taken within the clock's millisecond 0
        s.reset();
        Clock::reset();
    }
    ASSERT_TRUE(s) << "never received within the clock's first millisecond";
    ASSERT_TRUE(s->holdsPartialMessage());
    Clock::advanceMs(29000);
    s->sweep();
    EXPECT_FALSE(s->refused()) << "closed before its bound";
    Clock::advanceMs(2000);
    s->sweep();
    EXPECT_TRUE(s->refused()) << "a head begun at 0 ms never timed out";
    Clock::reset();
}

namespace {

// Non-blocking connections to the loopback's port, and how many of them the kernel completed
// within `ms` (their SYNs answered, not dropped at a full queue).
int connectedWithin(quint16 port, int count, int ms, std::vector<int>* fds, const char* from = nullptr)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (from)
        ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<pollfd> polls;
    for (int k = 0; k < count; ++k) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        if (from)
            ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        polls.push_back({fd, POLLOUT, 0});
        fds->push_back(fd);
    }
    int connected = 0;
    QElapsedTimer t;
    t.start();
    while (connected < count && t.elapsed() < ms) {
        ::poll(polls.data(), polls.size(), 50);
        connected = 0;
        for (pollfd& p : polls) {
            int error = -1;
            socklen_t len = sizeof error;
            connected += (p.revents & POLLOUT) && ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
        }
    }
    return connected;
}

struct ClosedAtEnd {
    std::vector<int> fds;
    ~ClosedAtEnd()
    {
        for (int fd : fds)
            ::close(fd);
    }
};

} // namespace

// A host set aside (over its rate of new connections) connects to a queue of its own on the
// server's port: with nothing accepted, only as many of its connections as that queue holds
// complete and the rest wait for their SYNs to be sent again, while every connection of another
// address, IPv4 or IPv6, completes at once; all of them are taken by the same rounds. Another host
// of the set-aside /64 waits as well; once its time is up, the host's connections complete at once
// again.
TEST(Accepting, AHostSetAsideFillsAQueueOfItsOwnAndOthersConnectAtOnce)
{
    Clock::reset();
    QTcpServer server;
    ASSERT_TRUE(listenDeep(&server, QHostAddress::Any, 0));
    std::vector<int> taken;
    acceptInRounds(&server, 64, [&](int fd) { taken.push_back(fd); });
    const quint16 port = server.serverPort();
    setAside(&server, QStringLiteral("127.0.0.2"));
    setAside(&server, QStringLiteral("::1/64"));  // the loopback's /64 (::1)
    ClosedAtEnd flood, others;
    const int count = 3 * kAsideBacklog;
    const int aside = connectedWithin(port, count, 300, &flood.fds, "127.0.0.2");
    EXPECT_GE(aside, kAsideBacklog / 2) << "the host set aside was not accepted at all";
    EXPECT_LE(aside, kAsideBacklog + 1) << "the host set aside went on at the server's queue";
    EXPECT_EQ(connectedWithin(port, count, 300, &others.fds, "127.0.0.3"), count)
        << "another address waited for a SYN behind the host set aside";
    {
        // An IPv6 peer of the /64 set aside waits behind its own queue as well.
        const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(port);
        to.sin6_addr = in6addr_loopback;
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        pollfd p{fd, POLLOUT, 0};
        EXPECT_EQ(::poll(&p, 1, 300), 0) << "a peer of the /64 set aside connected by the server's queue";
        ::close(fd);
    }
    ASSERT_TRUE(mmtest::waitUntil([&] { return taken.size() >= size_t(aside + count); }, 5000)) << taken.size();

    // Its time up, the host goes by the server's queue again.
    Clock::advanceMs(kAsideMs + 1000);
    ASSERT_TRUE(mmtest::waitUntil([&] {
        ClosedAtEnd again;
        return connectedWithin(port, count, 300, &again.fds, "127.0.0.2") == count;
    }, 5000)) << "the host stayed set aside";
    for (int fd : taken)
        ::close(fd);
    Clock::reset();
}

// An address holds at most its share of the reactor's sessions: beyond it, one of its own idle
// sessions makes room, or, all busy, its new connection is refused while another address is
// served. With every session taken, a newcomer is admitted at the cost of the address that holds
// the most; one that holds as many as any address is refused.
// Every session of a full reactor reconnecting at once, and a plant client beside them, find room
// in the kernel's queue while the GUI thread is busy: none waits a second for its SYN to be sent
// again.
TEST(Framing, EverySessionReconnectingAtOnceWaitsInTheListenQueue)
{
    HoldService svc;
    ASSERT_TRUE(svc.startReactor(QHostAddress::Any, 0, HttpManager::DISPATCH_SERIAL_URL));
    const int count = NetLimits::get().maxSessions + 8;
    ASSERT_LE(count, listenBacklog());
    ClosedAtEnd clients;
    // A SYN the queue dropped is sent again after a second: within 900 ms only those the queue
    // took have connected, however long a loaded machine takes to hand them over.
    EXPECT_EQ(connectedWithin(svc.port(), count, 900, &clients.fds), count);
}

// The listen queue is as deep as the system allows (net.core.somaxconn, read through the root
// path): 600 connections that nobody accepts yet all complete at once, none waits a second for its
// SYN to be sent again; where the setting cannot be read the queue keeps 4096.
TEST(Accepting, TheListenQueueIsAsDeepAsTheSystemAllows)
{
    const QByteArray savedRoot = qgetenv("MM_SYSROOT");
    QTemporaryDir root;
    ASSERT_TRUE(QDir().mkpath(root.path() + "/proc/sys/net/core"));
    qputenv("MM_SYSROOT", QFile::encodeName(root.path()));
    const struct {
        const char* written;  // nullptr: no such file
        int depth;
    } cases[] = {{"1234\n", 1234}, {"65535", 65535}, {nullptr, 4096}, {"", 4096}, {"many\n", 4096}, {"0\n", 4096}};
    for (const auto& c : cases) {
        QFile f(root.path() + "/proc/sys/net/core/somaxconn");
        f.remove();
        if (c.written) {
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.written);
            f.close();
        }
        EXPECT_EQ(listenBacklog(), c.depth) << (c.written ? c.written : "(none)");
    }
    if (savedRoot.isNull())
        qunsetenv("MM_SYSROOT");
    else
        qputenv("MM_SYSROOT", savedRoot);

    QTcpServer server;
    ASSERT_TRUE(listenDeep(&server, QHostAddress::LocalHost, 0));
    ClosedAtEnd clients;
    const int count = 600;
    ASSERT_LE(count, listenBacklog());
    EXPECT_EQ(connectedWithin(server.serverPort(), count, 700, &clients.fds), count)
        << "connections waiting for an accept overflowed the listen queue";
}

// The listening socket's connections are taken in rounds: with 300 waiting, one turn of the event
// loop takes 64 of them and reads what a kept connection sent meanwhile; the next turns take the
// rest.
TEST(Accepting, ConnectionsAreTakenInRoundsAndKeptConnectionsAreReadBetweenThem)
{
    QTcpServer server;
    ASSERT_TRUE(listenDeep(&server, QHostAddress::LocalHost, 0));
    std::vector<int> taken;
    acceptInRounds(&server, 64, [&](int fd) { taken.push_back(fd); });
    ClosedAtEnd clients, accepted;
    ASSERT_EQ(connectedWithin(server.serverPort(), 1, 1000, &clients.fds), 1);
    ASSERT_TRUE(mmtest::waitUntil([&] { return taken.size() == 1; }));
    QTcpSocket kept;
    ASSERT_TRUE(kept.setSocketDescriptor(taken.front()));
    QByteArray read;
    QObject::connect(&kept, &QTcpSocket::readyRead, [&] { read += kept.readAll(); });

    ASSERT_EQ(connectedWithin(server.serverPort(), 300, 1000, &clients.fds), 300);
    ASSERT_EQ(::send(clients.fds.front(), "GET", 3, MSG_NOSIGNAL), 3);
    pollfd ready{int(server.socketDescriptor()), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 1000), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(taken.size(), 1u + 64u) << "one round took more than its share, or nothing";
    EXPECT_EQ(read, QByteArray("GET")) << "a kept connection was not read beside the round";
    int turns = 1;
    while (taken.size() < 301 && turns < 100) {
        QCoreApplication::processEvents();
        ++turns;
    }
    EXPECT_EQ(taken.size(), 301u);
    EXPECT_GE(turns, 5);
    accepted.fds.assign(taken.begin() + 1, taken.end());
}

TEST(Framing, EveryAddressGetsItsShareOfTheReactorsSessions)
{
    LimitsGuard guard;
    NetLimits limits = NetLimits::get();
    limits.maxSessions = 4;
    limits.readerReserve = 0;
    limits.maxSessionsPerAddress = 2;
    limits.newcomerWaitMs = 300;  // a newcomer finding no place is refused soon
    NetLimits::set(limits);
    HoldService svc;
    ASSERT_TRUE(svc.startReactor(QHostAddress::Any, 0, HttpManager::DISPATCH_SERIAL_URL));
    const QHostAddress a("127.0.0.1"), b("127.0.0.2"), c("127.0.0.3");
    Wire w;
    auto hold = [&](nettest::RawClient& client, const char* id) {
        client.send(QByteArray("GET /hold HTTP/1.1\r\nUser-Agent: ") + id + "\r\n\r\n");
        return client.quietFor(150);
    };
    auto busy = [&](nettest::RawClient& client, const char* id) { return client.connectTo(svc.port()) && hold(client, id); };
    auto served = [&](nettest::RawClient& client, const char* id) {
        client.send(QByteArray("GET /ok HTTP/1.1\r\nUser-Agent: ") + id + "\r\n\r\n");
        return client.next(&w) && w.head.startsWith("HTTP/1.1 200 OK");
    };
    // The accept may close before the client saw itself connected; either way it is never served.
    auto refused = [&](nettest::RawClient& client) {
        if (!client.connectTo(svc.port()))
            return client.socket.error() == QAbstractSocket::RemoteHostClosedError;
        return client.waitClosed(2000);
    };

    // A's share: one idle, one busy; a third of A closes the idle one.
    nettest::RawClient a1(a), a2(a), a3(a), a4(a);
    ASSERT_TRUE(a1.connectTo(svc.port()) && served(a1, "a1"));
    ASSERT_TRUE(busy(a2, "a2"));
    ASSERT_TRUE(a3.connectTo(svc.port()));
    EXPECT_TRUE(a1.waitClosed(2000)) << "A's idle session made room for A's new one";
    ASSERT_TRUE(served(a3, "a3"));
    ASSERT_TRUE(hold(a3, "a3b"));
    // A's share all busy: A is refused, B is served.
    EXPECT_TRUE(refused(a4));
    nettest::RawClient b1(b), b2(b), c1(c), c2(c);
    ASSERT_TRUE(b1.connectTo(svc.port()) && served(b1, "b1"));
    ASSERT_TRUE(hold(b1, "b1b"));
    ASSERT_TRUE(busy(b2, "b2"));
    ASSERT_TRUE(mmtest::waitUntil([&] { return svc.openSessions() == 4; }));
    // All four taken and busy, two each: C gets in at the cost of one of them.
    ASSERT_TRUE(c1.connectTo(svc.port()));
    ASSERT_TRUE(mmtest::waitUntil([&] {
        return a2.socket.state() != QAbstractSocket::ConnectedState || a3.socket.state() != QAbstractSocket::ConnectedState
            || b1.socket.state() != QAbstractSocket::ConnectedState || b2.socket.state() != QAbstractSocket::ConnectedState;
    }, 2000)) << "nobody made room for C";
    EXPECT_TRUE(served(c1, "c1"));
    ASSERT_TRUE(hold(c1, "c1b"));
    // Now one of A and B holds one session, the other two, C one: a second of C is refused, as
    // the address holding the most holds only one more.
    EXPECT_TRUE(refused(c2));
    EXPECT_EQ(svc.openSessions(), 4);
    EXPECT_EQ(c1.socket.state(), QAbstractSocket::ConnectedState);
}

namespace {

// Admits a connection through the reactor's own admission, as the server's accept does (a pointer
// to its protected member, formed in a derived class); called on the reactor's worker thread.
struct AdmitsAsAccepted : DRQC::TcpServReactor {
    static void admit(DRQC::TcpReactor* reactor, QTcpSocket* socket)
    {
        (reactor->*(&AdmitsAsAccepted::adoptSocket))(socket, true, -1);
    }
};

// Sessions of the reactor whose peers use one of the ports, and their descriptors.
QList<int> descriptorsOf(HoldService& svc, const QList<quint16>& ports)
{
    QList<int> fds;
    QMutexLocker lock(&svc.reactor->session_mutex);
    for (auto it = svc.reactor->sessions.constBegin(); it != svc.reactor->sessions.constEnd(); ++it)
        if (!it->isNull() && (*it)->socket && ports.contains((*it)->peer_port))
            fds << int((*it)->socket->socketDescriptor());
    return fds;
}

// The newcomer connects while the reactor's worker is held, after the peers did what `peersAct`
// does (closed, sent a request) and it reached the sessions' descriptors (those of the peers'
// ports). The worker then takes the newcomer from the listen queue and admits it as the server
// would, in the same turn: before its loop has handled anything of the peers meanwhile.
bool admitWhileWorkerHeld(HoldService& svc, nettest::RawClient& newcomer, const std::function<void()>& peersAct,
                          const QList<quint16>& actedPorts)
{
    auto* server = dynamic_cast<DRQC::TcpServReactor*>(svc.reactor.get());
    if (!server || !server->server)
        return false;
    QObject ctx;
    ctx.moveToThread(server->server->thread());
    QSemaphore held, go, done;
    bool admitted = false;
    QMetaObject::invokeMethod(&ctx, [&] {
        held.release();
        go.acquire();
        int fd = -1;
        QElapsedTimer waited;
        waited.start();
        while (fd < 0 && waited.elapsed() < 5000) {
            fd = ::accept4(int(server->server->socketDescriptor()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                QThread::msleep(1);
        }
        if (fd >= 0) {
            auto* socket = new QTcpSocket(server->server.get());
            if (socket->setSocketDescriptor(fd)) {
                AdmitsAsAccepted::admit(server, socket);
                admitted = true;
            } else {
                ::close(fd);
                delete socket;
            }
        }
        done.release();
    }, Qt::QueuedConnection);
    held.acquire();
    const QList<int> fds = descriptorsOf(svc, actedPorts);
    peersAct();
    // Every peer's end of stream or request is in the system before the newcomer comes.
    std::vector<pollfd> polls;
    for (int fd : fds)
        polls.push_back({fd, POLLIN, 0});
    QElapsedTimer waited;
    waited.start();
    bool arrived = false;
    while (!arrived && waited.elapsed() < 5000) {
        ::poll(polls.data(), polls.size(), 50);
        arrived = std::all_of(polls.begin(), polls.end(), [](const pollfd& p) { return p.revents != 0; });
    }
    const bool connected = newcomer.connectTo(svc.port());
    go.release();
    done.acquire();
    return arrived && connected && admitted && fds.size() == actedPorts.size();
}

} // namespace

// An address holding its share of 16 sessions opens another; the table gives what each of its
// sessions does (K: a keep-alive client between requests; G: answered, and its peer closes while
// the reactor's worker is held, so that the newcomer is admitted before that close is handled;
// W: waiting for its answer; S: a head begun and left; F: let in last, its request sent while the
// worker is held, not yet read), how long the reactor's clock moves on before F is let in, and
// what comes of it. Every request a client sent is answered, except to a session closed on
// purpose (the victim): a closed peer's place is free, a request on its way is never lost, a
// head left longer than the stall bound gives its place up, and with none of them the newcomer
// is refused.
TEST(Framing, AnAddressAtItsShareMakesRoomOnlyAtTheCostOfAPlaceThatLosesNoRequest)
{
    struct Row {
        const char* what;
        const char* sessions;
        int quietMs;     // the clock moves on this far before F is let in
        int victim;      // the session closed for the newcomer (-1: none)
        bool admitted;
    };
    const int stalled = NetLimits::get().stalledMs;
    const Row rows[] = {
        {"peers gone, not yet handled, free their places", "KKKKKKKKGGGGGGGG", 0, -1, true},
        {"a request on its way keeps its session, the oldest idle one goes", "KKKKKKKKKKKKKKKF", 0, 0, true},
        {"all waiting for their answers: refused", "WWWWWWWWWWWWWWWW", 0, -1, false},
        {"a head left past the stall bound gives its place up", "WWWWWWWWWWWWWWWS", stalled + 500, 15, true},
    };
    ASSERT_EQ(NetLimits::get().maxSessionsPerAddress, 16);
    for (int r = 0; r < int(std::size(rows)); ++r) {
        const Row& row = rows[r];
        SCOPED_TRACE(row.what);
        Clock::reset();
        HoldService svc;
        ASSERT_TRUE(svc.startReactor(QHostAddress::Any, 0, HttpManager::DISPATCH_QUEUED));
        const QHostAddress from(QStringLiteral("127.0.7.%1").arg(r + 1));
        const QByteArray kinds(row.sessions);
        std::vector<std::unique_ptr<nettest::RawClient>> peers;
        for (int k = 0; k < kinds.size(); ++k)
            peers.push_back(std::make_unique<nettest::RawClient>(from));
        auto asking = [&] { return sessionsWhere(svc, [](const Session& s) { return s.pendingReplies() > 0; }); };
        auto heads = [&] { return sessionsWhere(svc, [](const Session& s) { return s.holdsPartialMessage(); }); };
        for (int k = 0; k < kinds.size(); ++k) {
            nettest::RawClient& c = *peers[k];
            if (kinds[k] == 'K' || kinds[k] == 'G') {
                ASSERT_TRUE(answeredOnce(c, svc.port())) << k;
            } else if (kinds[k] == 'W' || kinds[k] == 'S') {
                ASSERT_TRUE(c.connectTo(svc.port())) << k;
                c.send(kinds[k] == 'W' ? "GET /park HTTP/1.1\r\nUser-Agent: w\r\n\r\n" : "GET /ok HTTP/1.1\r\nUser-Ag");
            }
        }
        ASSERT_TRUE(mmtest::waitUntil([&] {
            return svc.openSessions() == kinds.size() - kinds.count('F') && asking() == kinds.count('W')
                && heads() == kinds.count('S');
        })) << svc.openSessions() << " sessions, " << asking() << " asking, " << heads() << " heads begun";
        Clock::advanceMs(row.quietMs);
        QList<quint16> acting;
        for (int k = 0; k < kinds.size(); ++k) {
            if (kinds[k] == 'F')
                ASSERT_TRUE(peers[k]->connectTo(svc.port())) << k;
            if (kinds[k] == 'F' || kinds[k] == 'G')
                acting << peers[k]->socket.localPort();
        }
        ASSERT_TRUE(mmtest::waitUntil([&] { return svc.openSessions() == kinds.size(); }));

        nettest::RawClient newcomer(from);
        ASSERT_TRUE(admitWhileWorkerHeld(svc, newcomer, [&] {
            for (int k = 0; k < kinds.size(); ++k) {
                if (kinds[k] == 'G')
                    peers[k]->socket.abort();
                if (kinds[k] == 'F')
                    peers[k]->send("GET /ok HTTP/1.1\r\nUser-Agent: f\r\n\r\n");
            }
        }, acting));

        Wire w;
        if (row.admitted) {
            newcomer.send("GET /ok HTTP/1.1\r\nUser-Agent: new\r\n\r\n");
            EXPECT_TRUE(newcomer.next(&w) && w.head.startsWith("HTTP/1.1 200 OK")) << "the newcomer was refused";
        } else {
            EXPECT_TRUE(newcomer.waitClosed(2000)) << "a newcomer was admitted at the cost of a session waiting for its answer";
        }
        if (row.victim >= 0)
            EXPECT_TRUE(peers[row.victim]->waitClosed(2000)) << "session " << row.victim << " kept its place";
        svc.answerParked();
        for (int k = 0; k < kinds.size(); ++k) {
            nettest::RawClient& c = *peers[k];
            if (k == row.victim || kinds[k] == 'G')
                continue;
            if (kinds[k] == 'K')
                c.send("GET /ok HTTP/1.1\r\nUser-Agent: k\r\n\r\n");
            if (kinds[k] == 'S')
                c.send("ent: s\r\n\r\n");
            EXPECT_TRUE(c.next(&w) && w.head.startsWith("HTTP/1.1 200 OK")) << "session " << k << " (" << kinds[k]
                                                                            << ") lost its request";
            EXPECT_EQ(c.socket.state(), QAbstractSocket::ConnectedState) << k;
        }
    }
    Clock::reset();
}

// 128 addresses hold the reactor's 128 sessions: 119 peers that leave a reply of 1 MB untaken, a
// plant client that reads its replies, idle on its keep-alive connection (not known to read yet:
// none of its sessions has ended), and 8 clients known to read theirs in the places kept for
// such. A newcomer of a 129th address is admitted at the cost of one that takes nothing, never of
// the reader nor of a kept place.
TEST(Framing, ANewcomerTakesThePlaceOfAPeerLeavingItsRepliesUntakenNotOfAReader)
{
    Clock::reset();
    LimitsGuard guard;
    NetLimits limits = NetLimits::get();
    ASSERT_EQ(limits.maxSessions, 128);
    ASSERT_EQ(limits.readerReserve, 8);
    limits.maxQueuedBytes = 512LL * 1024 * 1024;
    NetLimits::set(limits);
    HoldService svc;
    // Queued: 119 requests of one path at once are all served, none answered 503.
    ASSERT_TRUE(svc.startReactor(QHostAddress::Any, 0, HttpManager::DISPATCH_QUEUED));
    Wire w;
    nettest::RawClient mes(QHostAddress("127.0.0.200"));
    ASSERT_TRUE(answeredOnce(mes, svc.port()));
    std::vector<std::unique_ptr<nettest::RawClient>> readers;
    for (int k = 1; k <= limits.readerReserve; ++k) {
        const QString from = QStringLiteral("127.0.3.%1").arg(k);
        svc.reactor->noteRepliesTaken(from);
        readers.push_back(std::make_unique<nettest::RawClient>(QHostAddress(from)));
        ASSERT_TRUE(answeredOnce(*readers.back(), svc.port())) << k;
    }
    std::vector<std::unique_ptr<nettest::RawClient>> hogs;
    ASSERT_TRUE(peersAsking(hogs, svc.port(), 119, "/mb", false));
    // Most of each reply waits in the system's send queue.
    auto waiting = [&] { return sessionsWhere(svc, [](const Session& s) { return s.outputWaitingSince().has_value(); }); };
    ASSERT_TRUE(mmtest::waitUntil([&] { return svc.openSessions() == 128 && waiting() == 119; }, 20000))
        << svc.openSessions() << " sessions, " << waiting() << " with replies waiting";
    Clock::advanceMs(2000);

    nettest::RawClient newcomer(QHostAddress("127.0.2.1"));
    ASSERT_TRUE(newcomer.connectTo(svc.port()));
    newcomer.send("GET /ok HTTP/1.1\r\nUser-Agent: new\r\n\r\n");
    EXPECT_TRUE(newcomer.next(&w)) << "a newcomer refused while 119 sessions held untaken replies";
    EXPECT_TRUE(mmtest::waitUntil([&] { return svc.openSessions() == 128; }));
    mes.send("GET /ok HTTP/1.1\r\nUser-Agent: mes2\r\n\r\n");
    EXPECT_TRUE(mes.next(&w)) << "the reader's idle session was closed for the newcomer";
    EXPECT_EQ(mes.socket.state(), QAbstractSocket::ConnectedState);
    for (size_t k = 0; k < readers.size(); ++k)
        EXPECT_EQ(readers[k]->socket.state(), QAbstractSocket::ConnectedState) << "a kept place was given up: 127.0.3." << k + 1;
    EXPECT_EQ(waiting(), 118) << "one session whose peer took nothing made room";
    Clock::reset();
}

// At an attack's start every peer asking the one long answer is told at once that its path is
// busy, takes the few bytes into its receive buffer and sits there: 8 such peers hold all places
// open to peers not known to read (8 more are kept for readers). None of them is served by its
// place, and none is taken for a reader by having "taken" the refusal: a newcomer is let in at
// the cost of the one told busy longest ago and answered; that peer coming back waits, and so
// does the next peer that lost its place, while another new address takes a place of its own.
TEST(Framing, PeersToldTheirPathIsBusyMakeRoomForANewcomer)
{
    Clock::reset();
    LimitsGuard guard;
    NetLimits limits = NetLimits::get();
    limits.maxSessions = 16;
    limits.readerReserve = 8;
    NetLimits::set(limits);
    HoldService svc;
    ASSERT_TRUE(svc.startReactor(QHostAddress::Any, 0, HttpManager::DISPATCH_QUEUED));
    std::vector<std::unique_ptr<nettest::RawClient>> told;
    for (int k = 1; k <= 8; ++k) {
        told.push_back(std::make_unique<nettest::RawClient>(QHostAddress(QStringLiteral("127.0.1.%1").arg(k))));
        neverRead(*told.back());
        ASSERT_TRUE(told.back()->connectTo(svc.port()));
        told.back()->send("GET /busy HTTP/1.1\r\nUser-Agent: peer\r\n\r\n");
        // One after another: the first is the one told longest ago.
        ASSERT_TRUE(mmtest::waitUntil([&] { return sessionsWhere(svc, [](const Session& s) { return s.toldBusy() && s.isIdle(); }) == k; }, 5000)) << k;
        Clock::advanceMs(10);
    }
    EXPECT_EQ(svc.openSessions(), 8);

    Wire w;
    nettest::RawClient plant(QHostAddress("127.0.2.1"));
    ASSERT_TRUE(plant.connectTo(svc.port()));
    plant.send("GET /ok HTTP/1.1\r\nUser-Agent: plant\r\n\r\n");
    EXPECT_TRUE(plant.next(&w, 2000) && w.head.startsWith("HTTP/1.1 200 OK")) << "a newcomer waited while peers told busy held every place";
    EXPECT_TRUE(told.front()->waitClosed(2000)) << "not the peer told busy longest ago made room";
    EXPECT_FALSE(svc.reactor->tookRepliesLately(QStringLiteral("127.0.1.1"))) << "a peer that was only told busy counts as a reader";

    nettest::RawClient back(QHostAddress("127.0.1.1"));
    ASSERT_TRUE(back.connectTo(svc.port()));
    back.send("GET /ok HTTP/1.1\r\nUser-Agent: again\r\n\r\n");
    EXPECT_TRUE(back.quietFor(300)) << "a peer that lost its place took another's coming back";
    EXPECT_EQ(told.at(1)->socket.state(), QAbstractSocket::ConnectedState);

    nettest::RawClient second(QHostAddress("127.0.2.2"));
    ASSERT_TRUE(second.connectTo(svc.port()));
    second.send("GET /ok HTTP/1.1\r\nUser-Agent: second\r\n\r\n");
    EXPECT_TRUE(second.next(&w, 2000) && w.head.startsWith("HTTP/1.1 200 OK"));
    EXPECT_TRUE(told.at(1)->waitClosed(2000)) << "the next told longest ago kept its place";
    Clock::reset();
}

// 120 peers not known either way, each waiting for its answer as in the first burst of an attack,
// hold all the places but the 8 kept for clients known to read their replies; 8 such clients come
// in at once and wait for answers of their own. A newcomer not known either way takes neither a
// kept place nor a reader's: it is let in at once at the cost of the peer not known to read that
// asked last, and served, not of a later asker that took a reply on its own connection before. That
// peer coming back waits for a place (such peers would only take each other's places), and so does
// a newcomer of an address that left replies untaken; another new address takes the place of the
// peer that asked last by then. Every reader keeps its session and gets its answer.
TEST(Framing, ANewcomerTakesThePlaceOfThePeerNotKnownToReadThatAskedLast)
{
    Clock::reset();
    LimitsGuard guard;
    setPatientLimits(128);
    NetLimits limits = NetLimits::get();
    limits.readerReserve = 8;
    NetLimits::set(limits);
    HoldService svc;
    ASSERT_TRUE(svc.startReactor(QHostAddress::Any, 0, HttpManager::DISPATCH_QUEUED));
    std::vector<std::unique_ptr<nettest::RawClient>> unknown;
    ASSERT_TRUE(peersAsking(unknown, svc.port(), 117, "/hold", true));
    auto asking = [&] { return sessionsWhere(svc, [](const Session& s) { return s.pendingReplies() > 0; }); };
    ASSERT_TRUE(mmtest::waitUntil([&] { return asking() == 117; }, 20000)) << asking() << " waiting for their answers";
    // The 118th and then the 119th ask once every earlier one is waiting, a millisecond of the
    // reactor's clock later: requests sent back to back may be read in another order, or within
    // the same millisecond, and which asked last is what the places are given by.
    for (int k = 118; k <= 119; ++k) {
        Clock::advanceMs(1);
        unknown.push_back(std::make_unique<nettest::RawClient>(QHostAddress(QStringLiteral("127.0.1.%1").arg(k))));
        ASSERT_TRUE(unknown.back()->connectTo(svc.port())) << k;
        unknown.back()->send("GET /hold HTTP/1.1\r\nUser-Agent: peer\r\n\r\n");
        ASSERT_TRUE(mmtest::waitUntil([&] { return asking() == k; }, 5000)) << asking() << " waiting for their answers";
    }
    // The 120th took a reply on its connection before it asked; it asks after all the others.
    Wire w;
    nettest::RawClient keeper(QHostAddress("127.0.5.1"));
    ASSERT_TRUE(answeredOnce(keeper, svc.port()));
    keeper.send("GET /hold HTTP/1.1\r\nUser-Agent: keeper\r\n\r\n");
    ASSERT_TRUE(mmtest::waitUntil([&] { return svc.openSessions() == 120 && asking() == 120; }, 5000));

    std::vector<std::unique_ptr<nettest::RawClient>> readers;
    for (int k = 1; k <= limits.readerReserve; ++k) {
        const QString from = QStringLiteral("127.0.3.%1").arg(k);
        svc.reactor->noteRepliesTaken(from);
        readers.push_back(std::make_unique<nettest::RawClient>(QHostAddress(from)));
        ASSERT_TRUE(readers.back()->connectTo(svc.port())) << k;
        readers.back()->send("GET /park HTTP/1.1\r\nUser-Agent: reader\r\n\r\n");
    }
    ASSERT_TRUE(mmtest::waitUntil([&] { return asking() == 128; }, 5000))
        << asking() << ": readers found no place while 120 peers not known either way held the rest";

    nettest::RawClient stranger(QHostAddress("127.0.2.1"));
    ASSERT_TRUE(stranger.connectTo(svc.port()));
    stranger.send("GET /ok HTTP/1.1\r\nUser-Agent: stranger\r\n\r\n");
    EXPECT_TRUE(stranger.next(&w) && w.head.startsWith("HTTP/1.1 200 OK")) << "a newcomer waited while peers not known held every place";
    EXPECT_TRUE(unknown.back()->waitClosed(2000)) << "the peer not known to read that asked last kept its place";
    EXPECT_EQ(keeper.socket.state(), QAbstractSocket::ConnectedState) << "a peer that took a reply on its connection made room";
    EXPECT_EQ(asking(), 127);

    // The peer that made room comes back, and a newcomer of an address that left replies untaken
    // comes: both wait.
    nettest::RawClient back(unknown.back()->from);
    svc.reactor->noteLeftUntaken(QStringLiteral("127.0.4.1"), Clock::monotonicMs());
    nettest::RawClient marked(QHostAddress("127.0.4.1"));
    for (nettest::RawClient* c : {&back, &marked}) {
        ASSERT_TRUE(c->connectTo(svc.port()));
        c->send("GET /ok HTTP/1.1\r\nUser-Agent: again\r\n\r\n");
    }
    EXPECT_TRUE(back.quietFor(500)) << "a peer that made room took another's place coming back";
    EXPECT_TRUE(marked.quietFor(100)) << "a newcomer that left replies untaken took a waiting peer's place";
    EXPECT_EQ(asking(), 127);

    // Another new address: the peer not known to read that asked last by now makes room.
    nettest::RawClient second(QHostAddress("127.0.2.2"));
    ASSERT_TRUE(second.connectTo(svc.port()));
    second.send("GET /ok HTTP/1.1\r\nUser-Agent: second\r\n\r\n");
    EXPECT_TRUE(second.next(&w) && w.head.startsWith("HTTP/1.1 200 OK"));
    EXPECT_TRUE(unknown.at(unknown.size() - 2)->waitClosed(2000)) << "not the last asker made room";

    svc.answerParked();
    for (size_t k = 0; k < readers.size(); ++k) {
        EXPECT_TRUE(readers[k]->next(&w) && w.head.startsWith("HTTP/1.1 200 OK")) << "127.0.3." << k + 1;
        EXPECT_EQ(readers[k]->socket.state(), QAbstractSocket::ConnectedState) << "127.0.3." << k + 1;
    }
    EXPECT_EQ(back.socket.state(), QAbstractSocket::ConnectedState) << "the peer coming back was refused at once";
    Clock::reset();
}

// The reactor's 8 sessions: a plant client polling on its keep-alive connection, 6 peers of 6
// addresses that have left replies untaken before (their sessions closed with output waiting) and
// now wait for their next answers, and a peer of a 7th address waiting for its first. A newcomer
// of an address that has left replies untaken as well finds no place and waits; a newcomer that
// has not is admitted at once, at the cost of the peer whose address began leaving its replies
// untaken first, never of the waiting peer of a clean address or of the polling client.
TEST(Framing, ANewcomerTakesThePlaceOfAPeerThatLeftRepliesUntakenWhileItWaitsForAnAnswer)
{
    Clock::reset();
    LimitsGuard guard;
    setPatientLimits(8);
    HoldService svc;
    ASSERT_TRUE(svc.startReactor(QHostAddress::Any, 0, HttpManager::DISPATCH_QUEUED));
    const qint64 now = Clock::monotonicMs();
    for (int k = 1; k <= 7; ++k)
        svc.reactor->noteLeftUntaken(QStringLiteral("127.0.1.%1").arg(k), k == 3 ? now - 5000 : now);
    Wire w;
    nettest::RawClient mes(QHostAddress("127.0.0.200"));
    ASSERT_TRUE(answeredOnce(mes, svc.port()));
    std::vector<std::unique_ptr<nettest::RawClient>> hogs, clean;
    ASSERT_TRUE(peersAsking(hogs, svc.port(), 6, "/hold", true));
    clean.push_back(std::make_unique<nettest::RawClient>(QHostAddress("127.0.3.1")));
    ASSERT_TRUE(clean.back()->connectTo(svc.port()));
    clean.back()->send("GET /hold HTTP/1.1\r\nUser-Agent: clean\r\n\r\n");
    auto asking = [&] { return sessionsWhere(svc, [](const Session& s) { return s.pendingReplies() > 0; }); };
    ASSERT_TRUE(mmtest::waitUntil([&] { return svc.openSessions() == 8 && asking() == 7; }))
        << svc.openSessions() << " sessions, " << asking() << " waiting for their answers";

    nettest::RawClient marked(QHostAddress("127.0.1.7"));
    ASSERT_TRUE(marked.connectTo(svc.port()));
    marked.send("GET /ok HTTP/1.1\r\nUser-Agent: marked\r\n\r\n");
    EXPECT_TRUE(marked.quietFor(500)) << "a newcomer that left replies untaken took another's place";
    EXPECT_EQ(asking(), 7);

    nettest::RawClient reader(QHostAddress("127.0.2.1"));
    ASSERT_TRUE(reader.connectTo(svc.port()));
    reader.send("GET /ok HTTP/1.1\r\nUser-Agent: reader\r\n\r\n");
    EXPECT_TRUE(reader.next(&w) && w.head.startsWith("HTTP/1.1 200 OK"))
        << "a reader waited while peers that left replies untaken held every place";
    EXPECT_TRUE(hogs[2]->waitClosed(2000)) << "the peer that began leaving its replies untaken first kept its place";
    for (size_t k = 0; k < hogs.size(); ++k)
        EXPECT_TRUE(k == 2 || hogs[k]->socket.state() == QAbstractSocket::ConnectedState) << "127.0.1." << k + 1;
    EXPECT_EQ(clean.back()->socket.state(), QAbstractSocket::ConnectedState) << "a clean address's waiting peer made room";
    mes.send("GET /ok HTTP/1.1\r\nUser-Agent: mes2\r\n\r\n");
    EXPECT_TRUE(mes.next(&w) && w.head.startsWith("HTTP/1.1 200 OK")) << "the polling client's session was closed";
    EXPECT_EQ(marked.socket.state(), QAbstractSocket::ConnectedState) << "the marked newcomer was refused at once";
    // The reader goes with its reply taken: its address reads its replies, the others' not.
    reader.socket.disconnectFromHost();
    EXPECT_TRUE(mmtest::waitUntil([&] { return svc.reactor->tookRepliesLately("127.0.2.1"); }, 3000))
        << "a reader that went with its replies taken is not known to read them";
    EXPECT_FALSE(svc.reactor->tookRepliesLately("127.0.1.1"));
    Clock::reset();
}

// The reactor's 2 sessions wait for their answers, of addresses known to read their replies (a
// newcomer never takes such a place), and the line of newcomers waiting for a place is full of
// peers not known either way, as at the first burst of an attack. A client whose address has taken
// its replies takes the place in line of the newest of them instead of being refused, and gets the
// first place that frees, before all that waited longer.
TEST(Framing, AClientThatReadsItsRepliesIsNeverShutOutByAFullLineOfNewcomers)
{
    Clock::reset();
    LimitsGuard guard;
    setPatientLimits(2);
    HoldService svc;
    ASSERT_TRUE(svc.startReactor(QHostAddress::Any, 0, HttpManager::DISPATCH_QUEUED));
    for (int k = 1; k <= 2; ++k)
        svc.reactor->noteRepliesTaken(QStringLiteral("127.0.1.%1").arg(k));
    std::vector<std::unique_ptr<nettest::RawClient>> holders, line;
    ASSERT_TRUE(peersAsking(holders, svc.port(), 2, "/hold", true));
    ASSERT_TRUE(mmtest::waitUntil([&] {
        return svc.openSessions() == 2 && sessionsWhere(svc, [](const Session& s) { return s.pendingReplies() > 0; }) == 2;
    }));
    const int perAddress = DRQC::TcpReactor::kMaxWaitingPerAddress;
    for (int k = 0; k < DRQC::TcpReactor::kMaxWaiting; ++k) {
        line.push_back(std::make_unique<nettest::RawClient>(QHostAddress(QStringLiteral("127.0.4.%1").arg(k / perAddress + 1))));
        ASSERT_TRUE(line.back()->connectTo(svc.port())) << k;
        line.back()->send("GET /ok HTTP/1.1\r\nUser-Agent: line\r\n\r\n");
    }
    nettest::RawClient late(QHostAddress("127.0.5.1"));
    ASSERT_TRUE(late.connectTo(svc.port()));
    ASSERT_TRUE(late.waitClosed(3000)) << "a newcomer was let wait in a full line";

    svc.reactor->noteRepliesTaken(QStringLiteral("127.0.2.1"));
    nettest::RawClient reader(QHostAddress("127.0.2.1"));
    ASSERT_TRUE(reader.connectTo(svc.port()));
    reader.send("GET /ok HTTP/1.1\r\nUser-Agent: reader\r\n\r\n");
    EXPECT_TRUE(reader.quietFor(500));
    EXPECT_EQ(reader.socket.state(), QAbstractSocket::ConnectedState) << "a reader was refused by a full line";
    EXPECT_TRUE(line.back()->waitClosed(2000)) << "the newest in line kept its place";

    // A holder goes with a reset: a peer that only half-closes still waits for its answer.
    const linger now{1, 0};
    ::setsockopt(int(holders.front()->socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    holders.front()->socket.abort();
    Wire w;
    EXPECT_TRUE(reader.next(&w) && w.head.startsWith("HTTP/1.1 200 OK")) << "the reader did not get the first place that freed";
    EXPECT_TRUE(line.front()->quietFor(300)) << "the oldest in line took the place before the reader";
    EXPECT_EQ(line.front()->socket.state(), QAbstractSocket::ConnectedState);
    Clock::reset();
}

// The reactor's 8 sessions: a plant client polling on its keep-alive connection, idle between
// two requests, and 7 peers of 7 addresses known to read their replies that wait for their
// answers (which come only later). A newcomer of a 9th address waits for a place and the plant
// client keeps its own; once the client has asked nothing for 10 s it has stopped polling, and the
// newcomer takes its idle session's place. A newcomer that finds no place within its wait is
// refused.
TEST(Framing, APollingClientKeepsItsPlaceAndANewcomerWaitsForOne)
{
    Clock::reset();
    LimitsGuard guard;
    NetLimits limits = NetLimits::get();
    limits.maxSessions = 8;
    limits.readerReserve = 0;
    NetLimits::set(limits);
    HoldService svc;
    ASSERT_TRUE(svc.startReactor(QHostAddress::Any, 0, HttpManager::DISPATCH_QUEUED));
    for (int k = 1; k <= 7; ++k)
        svc.reactor->noteRepliesTaken(QStringLiteral("127.0.1.%1").arg(k));
    Wire w;
    nettest::RawClient mes(QHostAddress("127.0.0.200"));
    ASSERT_TRUE(answeredOnce(mes, svc.port()));
    std::vector<std::unique_ptr<nettest::RawClient>> waiters;
    ASSERT_TRUE(peersAsking(waiters, svc.port(), 7, "/hold", true));
    auto asking = [&] { return sessionsWhere(svc, [](const Session& s) { return s.pendingReplies() > 0; }); };
    ASSERT_TRUE(mmtest::waitUntil([&] { return svc.openSessions() == 8 && asking() == 7; }))
        << svc.openSessions() << " sessions, " << asking() << " waiting for their answers";
    auto served = [&](nettest::RawClient& c, const char* id) {
        c.send(QByteArray("GET /ok HTTP/1.1\r\nUser-Agent: ") + id + "\r\n\r\n");
        return c.next(&w) && w.head.startsWith("HTTP/1.1 200 OK");
    };

    nettest::RawClient first(QHostAddress("127.0.2.1"));
    ASSERT_TRUE(first.connectTo(svc.port()));
    first.send("GET /ok HTTP/1.1\r\nUser-Agent: first\r\n\r\n");
    EXPECT_TRUE(first.quietFor(500)) << "a newcomer served while every session was taken";
    EXPECT_TRUE(served(mes, "mes2")) << "the polling client's idle session was closed for a newcomer";
    EXPECT_EQ(first.socket.state(), QAbstractSocket::ConnectedState) << "the newcomer was refused at once";

    // The client stops polling: the waiting newcomer takes its idle session's place.
    Clock::advanceMs(11000);
    EXPECT_TRUE(first.next(&w) && w.head.startsWith("HTTP/1.1 200 OK")) << "the waiting newcomer was never served";
    EXPECT_TRUE(mes.waitClosed(2000)) << "the session of a client silent for 11 s kept its place";
    EXPECT_EQ(asking(), 7) << "a session waiting for its answer made room";
    // A newcomer that finds no place within its wait is refused.
    nettest::RawClient second(QHostAddress("127.0.2.2"));
    ASSERT_TRUE(second.connectTo(svc.port()));
    ASSERT_TRUE(second.quietFor(300));
    Clock::advanceMs(limits.newcomerWaitMs + 500);
    EXPECT_TRUE(second.waitClosed(2000)) << "a newcomer waited past its bound";
    EXPECT_EQ(first.socket.state(), QAbstractSocket::ConnectedState);
    Clock::reset();
}

// The reactor's 8 sessions: a plant client that reads its replies, idle on its keep-alive
// connection, and 7 peers of 7 addresses that leave a reply of 1 MB untaken and reconnect at
// once when their session is closed; a newcomer of an 8th address of the same kind comes in.
// Through 24 reconnects, each admitted at the cost of a peer that took nothing, the reader keeps
// its session: a peer's stalling is counted across its reconnects, so a fresh session of a peer
// that has taken nothing for long never looks newer than the reader's idle one.
TEST(Framing, PeersReconnectingWithoutReadingNeverTakeTheReadersPlace)
{
    Clock::reset();
    LimitsGuard guard;
    NetLimits limits = NetLimits::get();
    limits.maxSessions = 8;
    limits.readerReserve = 0;
    limits.maxQueuedBytes = 512LL * 1024 * 1024;
    // Long bounds, so that the rounds' own time never makes a fresh session look stalled.
    limits.stalledMs = 20000;
    limits.writeWaitMs = 600000;
    NetLimits::set(limits);
    HoldService svc;
    ASSERT_TRUE(svc.startReactor(QHostAddress::Any, 0, HttpManager::DISPATCH_QUEUED));
    Wire w;
    nettest::RawClient mes(QHostAddress("127.0.0.200"));
    ASSERT_TRUE(answeredOnce(mes, svc.port()));
    const quint16 mesPort = mes.socket.localPort();

    auto waiting = [&](quint16 port) {
        QMutexLocker lock(&svc.reactor->session_mutex);
        for (auto it = svc.reactor->sessions.constBegin(); it != svc.reactor->sessions.constEnd(); ++it)
            if (!it->isNull() && !(*it)->isClosing() && (*it)->peer_port == port)
                return (*it)->outputWaitingSince().has_value();
        return false;
    };
    // A peer of the address that asks for 1 MB and takes none of it, once its reply waits.
    struct Hog {
        std::unique_ptr<nettest::RawClient> client;
        quint16 port;  // as connected: a socket the reactor cut no longer says
    };
    std::vector<Hog> hogs;
    auto stall = [&](const QString& from) {
        auto hog = std::make_unique<nettest::RawClient>(QHostAddress(from));
        neverRead(*hog);
        if (!hog->connectTo(svc.port()))
            return false;
        hog->send("GET /mb HTTP/1.1\r\nUser-Agent: hog\r\n\r\n");
        const quint16 port = hog->socket.localPort();
        hogs.push_back({std::move(hog), port});
        return mmtest::waitUntil([&] { return waiting(port); }, 15000);
    };
    for (int k = 1; k <= 7; ++k)
        ASSERT_TRUE(stall(QStringLiteral("127.0.1.%1").arg(k))) << k;
    ASSERT_EQ(svc.openSessions(), 8);
    Clock::advanceMs(30000);

    ASSERT_TRUE(stall("127.0.2.1")) << "the newcomer was refused";
    for (int round = 1; round <= 24; ++round) {
        // The peer whose session made room reconnects.
        auto gone = hogs.end();
        ASSERT_TRUE(mmtest::waitUntil([&] {
            gone = std::find_if(hogs.begin(), hogs.end(), [&](const Hog& h) { return svc.openSessions(h.port) == 0; });
            return gone != hogs.end() || svc.openSessions(mesPort) == 0;
        }, 5000)) << "round " << round << ": no session made room";
        ASSERT_EQ(svc.openSessions(mesPort), 1) << "round " << round << ": the reader's idle session was closed";
        const QString from = gone->client->from.toString();
        hogs.erase(gone);
        ASSERT_TRUE(stall(from)) << "round " << round << ": " << from.toStdString() << " was refused";
    }
    mes.send("GET /ok HTTP/1.1\r\nUser-Agent: mes2\r\n\r\n");
    EXPECT_TRUE(mes.next(&w)) << "the reader was not served after the reconnects";
    Clock::reset();
}

// The share of an address: an IPv4 address as it is, also when mapped into IPv6; an IPv6 address
// by its /64, which one host fills with addresses at will.
TEST(Framing, AnIPv6PeerIsCountedByItsSlash64)
{
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        {"192.168.1.20", "192.168.1.20"},
        {"::ffff:192.168.1.20", "192.168.1.20"},
        {"fd00:1:2:3::1", "fd00:1:2:3::/64"},
        {"fd00:1:2:3:ffff:eeee:dddd:cccc", "fd00:1:2:3::/64"},
        {"fd00:1:2:4::1", "fd00:1:2:4::/64"},
        {"::1", "::/64"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(peerShareKey(QHostAddress(QString::fromLatin1(c.address))).toStdString(), c.key) << c.address;
}

// An address holding sessions and opening more as fast as it can gets a burst
// of them, then as many as the rate allows; the rest are closed as soon as accepted, no session
// made, no request read. A client opening one connection after another, each closed before the
// next, is never held back; a plant client of another address is served meanwhile.
TEST(Framing, AnAddressHoldingSessionsOpensMoreAtABoundedRate)
{
    LimitsGuard guard;
    const NetLimits limits = NetLimits::get();
    HoldService svc;
    ASSERT_TRUE(svc.startReactor(QHostAddress::Any, 0, HttpManager::DISPATCH_SERIAL_URL));
    Wire w;
    const int inTurn = 3 * limits.newConnectionBurst;
    int answered = 0;
    for (int k = 0; k < inTurn; ++k) {
        nettest::RawClient c(QHostAddress("127.0.0.4"));
        if (c.connectTo(svc.port(), 1000)) {
            c.send("GET /ok HTTP/1.1\r\nUser-Agent: t\r\n\r\n");
            answered += c.next(&w);
        }
    }
    EXPECT_EQ(answered, inTurn) << "connections one after another were held back";

    // The flooding address has spent its share of log lines: that it is held back is said all the same.
    PeerQuota::logLines().reset();
    while (PeerQuota::logLines().admit(QStringLiteral("127.0.0.2"))) {
    }
    static QMutex logMutex;
    static QStringList lines;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& msg) {
        QMutexLocker lock(&logMutex);
        lines << msg;
    });
    const int firstIndex = DRQC::TcpReactor::_increase_index_session.load();
    const qint64 refusedBefore = svc.reactor->refusedAtAccept();
    QElapsedTimer took;
    took.start();
    std::vector<std::unique_ptr<nettest::RawClient>> flood;
    for (int k = 0; k < inTurn; ++k) {
        flood.push_back(std::make_unique<nettest::RawClient>(QHostAddress("127.0.0.2")));
        flood.back()->connectTo(svc.port(), 1000);
        flood.back()->send("GET /ok HTTP/1.1\r\nUser-Agent: f\r\n\r\n");
    }
    nettest::RawClient probe(QHostAddress("127.0.0.3"));
    ASSERT_TRUE(probe.connectTo(svc.port()));
    probe.send("GET /ok HTTP/1.1\r\nUser-Agent: p\r\n\r\n");
    EXPECT_TRUE(probe.next(&w));
    const int made = DRQC::TcpReactor::_increase_index_session.load() - firstIndex;
    const double allowed = 2 + limits.newConnectionBurst + 1
        + double(took.elapsed()) * limits.newConnectionsPerSecond / 1000.0;
    EXPECT_LE(made, int(allowed) + 1) << inTurn << " connections in " << took.elapsed() << " ms";
    EXPECT_GE(made, limits.newConnectionBurst) << "the burst was not admitted";
    // The rest went as bare descriptors, before any socket or session was made for them.
    EXPECT_GE(svc.reactor->refusedAtAccept() - refusedBefore, inTurn - int(allowed) - 1)
        << "connections over the rate were refused only after a socket was made for them";
    qInstallMessageHandler(nullptr);
    PeerQuota::logLines().reset();
    QMutexLocker lock(&logMutex);
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("127\\.0\\.0\\.2.* opens more faster than"))).size(), 1)
        << "a held-back flood whose lines its own connections spent: " << lines.join(QLatin1Char('\n')).toStdString();
}

// A reply the peer leaves untaken holds its session no longer than the time bound (30 s without
// a break), a streamed file no longer than its transfer limit; short of them the session stays.
TEST(Framing, RepliesLeftUntakenEndTheirSessionByTheTimeBound)
{
    struct Case {
        const char* route;
        qint64 under, over;
    };
    const Case cases[] = {
        {"/big", 27000, 31500},
        {"/file", 27000, 31500},
    };
    // A file's own transfer limit counts from its start and is not what is tried here.
    struct FileLimit {
        const int saved = SCI_ExecObj_Send::fileTransferLimitMs();
        ~FileLimit() { SCI_ExecObj_Send::setFileTransferLimitMs(saved); }
    } fileLimit;
    SCI_ExecObj_Send::setFileTransferLimitMs(600000);
    for (const Case& c : cases) {
        Clock::reset();
        HoldService svc;
        ASSERT_TRUE(svc.startReactor(QHostAddress::LocalHost, 0, HttpManager::DISPATCH_SERIAL_URL));
        nettest::RawClient client, other;
        neverRead(client);
        ASSERT_TRUE(client.connectTo(svc.port()));
        ASSERT_TRUE(other.connectTo(svc.port()));
        client.send(QByteArray("GET ") + c.route + " HTTP/1.1\r\nUser-Agent: u\r\n\r\n");
        const quint16 peer = client.socket.localPort();
        // Since when the client's session has waited for its peer to take anything.
        auto waitingSince = [&]() -> std::optional<qint64> {
            QMutexLocker lock(&svc.reactor->session_mutex);
            for (auto it = svc.reactor->sessions.constBegin(); it != svc.reactor->sessions.constEnd(); ++it)
                if (!it->isNull() && !(*it)->isClosing() && (*it)->peer_port == peer)
                    return (*it)->outputWaitingSince();
            return std::nullopt;
        };
        ASSERT_TRUE(mmtest::waitUntil([&] { return svc.reactor->queuedBytes() > 0 && waitingSince(); }, 15000)) << c.route;
        // The peer's system takes what its buffers hold first, and may take a little more later
        // (a window it reopens is found only by the next probe, which backs off): the bound
        // counts from the last bytes it took, so each step is measured from the session's mark.
        auto moveTo = [&](qint64 at) {
            const qint64 now = Clock::monotonicMs();
            if (at > now)
                Clock::advanceMs(at - now);
        };
        ASSERT_TRUE(queueStandsStill(svc)) << c.route;
        std::optional<qint64> mark = waitingSince();
        ASSERT_TRUE(mark) << c.route;
        moveTo(*mark + c.under);
        QThread::msleep(1300);
        EXPECT_EQ(svc.openSessions(peer), 1) << c.route << ": closed too early";
        bool closed = false;
        for (int round = 0; round < 4 && !closed; ++round) {
            mark = waitingSince();
            if (!mark)
                break;
            moveTo(*mark + c.over);
            closed = mmtest::waitUntil([&] { return svc.openSessions(peer) == 0; }, 2500);
        }
        EXPECT_TRUE(closed) << c.route << ": still open past its bound";
        EXPECT_EQ(svc.openSessions(), 1) << c.route;
        EXPECT_TRUE(mmtest::waitUntil([&] { return svc.reactor->queuedBytes() == 0; })) << c.route;
        Wire w;
        other.send("GET /ok HTTP/1.1\r\nUser-Agent: o\r\n\r\n");
        ASSERT_TRUE(other.next(&w)) << c.route;
        EXPECT_TRUE(w.head.startsWith("HTTP/1.1 200 OK")) << c.route;
    }
    Clock::reset();
}

// A peer that reads a long reply slowly but steadily keeps its session however long the reply
// takes (42 s here, the bound is 30 s without taking anything); once it stops taking, the bound
// ends the session.
TEST(Framing, ASlowSteadyReaderKeepsItsSessionPastTheWriteBound)
{
    Clock::reset();
    HoldService svc;
    ASSERT_TRUE(svc.startReactor(QHostAddress::LocalHost, 0, HttpManager::DISPATCH_SERIAL_URL));
    // A plain socket with a small receive buffer: it holds only what the test takes.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const int small = 16 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(svc.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const QByteArray ask("GET /big HTTP/1.1\r\nUser-Agent: slow\r\n\r\n");
    ASSERT_EQ(::send(fd, ask.constData(), size_t(ask.size()), 0), ask.size());
    ASSERT_TRUE(mmtest::waitUntil([&] { return svc.reactor->queuedBytes() > 0; }, 15000));
    auto take = [&](qint64 most) {
        static char chunk[64 * 1024];
        qint64 got = 0;
        while (got < most) {
            const ssize_t n = ::recv(fd, chunk, size_t(qMin<qint64>(sizeof chunk, most - got)), MSG_DONTWAIT);
            if (n <= 0)
                break;
            got += n;
        }
        return got;
    };
    qint64 total = 0;
    for (int round = 0; round < 7; ++round) {
        QThread::msleep(50);
        total += take(64 * 1024);
        // The reactor looks every second; each look sees 6 s go by and the peer's progress.
        Clock::advanceMs(6000);
        QThread::msleep(1200);
        ASSERT_EQ(svc.openSessions(), 1) << "a reading peer was cut after " << (round + 1) * 6 << " s, "
                                         << total << " bytes taken";
    }
    EXPECT_GT(total, 7 * 32 * 1024);
    // It stops taking: the bound ends the session.
    Clock::advanceMs(31500);
    EXPECT_TRUE(mmtest::waitUntil([&] { return svc.openSessions() == 0; }, 2500)) << "a peer that takes nothing kept its session";
    ::close(fd);
    Clock::reset();
}

// What peers leave untaken is bounded for one session and for all: a reply beyond a session's
// bound closes it at once; beyond the bound of all sessions the one whose peer has kept its
// replies waiting longest goes, and a reader that takes its reply gets it whole.
TEST(Framing, UntakenReplyBytesAreBoundedPerSessionAndForAll)
{
    // Making a JSON reply of 16 MB costs seconds of CPU on a loaded machine: the waits for one
    // are bounded generously, as what is checked is which session goes, not how soon.
    constexpr int kMakeMs = 60000;
    Clock::reset();
    LimitsGuard guard;
    NetLimits limits = NetLimits::get();
    limits.maxSessionQueuedBytes = 8 * 1024 * 1024;
    NetLimits::set(limits);
    {
        HoldService svc;
        ASSERT_TRUE(svc.startReactor(QHostAddress::LocalHost, 0, HttpManager::DISPATCH_SERIAL_URL));
        nettest::RawClient hog;
        neverRead(hog);
        ASSERT_TRUE(hog.connectTo(svc.port()));
        hog.send("GET /big HTTP/1.1\r\nUser-Agent: h\r\n\r\n");
        EXPECT_TRUE(mmtest::waitUntil([&] { return svc.openSessions() == 0; }, kMakeMs)) << "16 MB left untaken in one session";
        EXPECT_TRUE(mmtest::waitUntil([&] { return svc.reactor->queuedBytes() == 0; }));
    }
    limits.maxSessionQueuedBytes = 64 * 1024 * 1024;
    limits.maxQueuedBytes = 20 * 1024 * 1024;
    NetLimits::set(limits);
    HoldService svc;
    ASSERT_TRUE(svc.startReactor(QHostAddress::LocalHost, 0, HttpManager::DISPATCH_SERIAL_URL));
    nettest::RawClient first, second, reader;
    neverRead(first);
    neverRead(second);
    ASSERT_TRUE(first.connectTo(svc.port()) && second.connectTo(svc.port()) && reader.connectTo(svc.port()));
    const quint16 firstPort = first.socket.localPort(), secondPort = second.socket.localPort();
    // Since when each peer has left its output untaken, as last seen.
    QHash<quint16, qint64> marks;
    auto look = [&] {
        QMutexLocker lock(&svc.reactor->session_mutex);
        for (auto it = svc.reactor->sessions.constBegin(); it != svc.reactor->sessions.constEnd(); ++it)
            if (!it->isNull() && !(*it)->isClosing() && (*it)->outputWaitingSince())
                marks[(*it)->peer_port] = *(*it)->outputWaitingSince();
    };
    first.send("GET /big HTTP/1.1\r\nUser-Agent: f\r\n\r\n");
    ASSERT_TRUE(mmtest::waitUntil([&] { look(); return svc.reactor->queuedBytes() > 8 * 1024 * 1024 && marks.contains(firstPort); }, kMakeMs));
    // The first's peer takes what its system's buffers hold, then nothing; once that has stood
    // still the clock moves on, so that the second's output waits from a later time.
    ASSERT_TRUE(queueStandsStill(svc));
    Clock::advanceMs(10000);
    second.send("GET /big HTTP/1.1\r\nUser-Agent: s\r\n\r\n");
    // Two untaken replies are over the bound of all: the one waiting since earlier goes (the
    // first, unless its peer's system took more of it after the second's began to wait).
    ASSERT_TRUE(mmtest::waitUntil([&] { look(); return svc.openSessions() == 2; }, kMakeMs));
    EXPECT_TRUE(mmtest::waitUntil([&] { return svc.reactor->queuedBytes() <= limits.maxQueuedBytes; }));
    ASSERT_TRUE(marks.contains(firstPort) && marks.contains(secondPort));
    const bool firstEarlier = marks[firstPort] < marks[secondPort];
    EXPECT_EQ(svc.openSessions(firstEarlier ? firstPort : secondPort), 0)
        << "the later waiting session went instead of the earlier: waiting since " << marks[firstPort] << " and "
        << marks[secondPort];
    // A reader's reply over the bound again: the untaken one goes, the reader gets all of its own.
    reader.send("GET /big HTTP/1.1\r\nUser-Agent: r\r\n\r\n");
    Wire w;
    ASSERT_TRUE(reader.next(&w, kMakeMs));
    EXPECT_GT(w.body.size(), HoldService::kBigBytes);
    EXPECT_TRUE(mmtest::waitUntil([&] { return svc.openSessions() == 1; }, kMakeMs));
    Clock::reset();
}

// A request whose head is over the bound is answered 431 in its turn, after the answers to what
// came before it on the connection, and then the connection closes.
TEST(Framing, AHeadOverItsBoundIsAnswered431BeforeTheConnectionCloses)
{
    HoldService svc;
    ASSERT_TRUE(svc.startReactor(QHostAddress::LocalHost, 0, HttpManager::DISPATCH_SERIAL_URL));
    for (const QByteArray& huge : {QByteArray("GET /ok HTTP/1.1\r\nUser-Agent: big\r\nX: ") + QByteArray(Session::kMaxHeadBytes + 100, 'h') + "\r\n\r\n",
                                   QByteArray("GET /ok HTTP/1.1\r\nUser-Agent: big\r\nX: ") + QByteArray(Session::kMaxHeadBytes * 3, 'h')}) {
        nettest::RawClient client;
        ASSERT_TRUE(client.connectTo(svc.port()));
        client.send("GET /ok HTTP/1.1\r\nUser-Agent: before\r\n\r\n" + huge);
        Wire w;
        ASSERT_TRUE(client.next(&w));
        EXPECT_TRUE(w.head.contains("User-Agent: before"));
        ASSERT_TRUE(client.next(&w));
        EXPECT_TRUE(w.head.startsWith("HTTP/1.1 431 Request Header Fields Too Large\r\n")) << w.head.left(100).toStdString();
        EXPECT_TRUE(w.head.contains("User-Agent: big\r\n"));
        EXPECT_TRUE(w.head.contains("\r\nConnection: close"));
        EXPECT_EQ(w.body, QByteArray(R"({"code":-1,"msg":"request header fields too large","result":{}})"));
        EXPECT_TRUE(client.waitClosed(4000));
    }
}

// A request line that has not ended within the head's bound is answered 414, after the answers
// to what came before it, and the connection closes; bytes that are no request just close it.
TEST(Framing, ARequestLineOverTheHeadsBoundIsAnswered414)
{
    HoldService svc;
    ASSERT_TRUE(svc.startReactor(QHostAddress::LocalHost, 0, HttpManager::DISPATCH_SERIAL_URL));
    const QByteArray longTarget = "GET /" + QByteArray(Session::kMaxHeadBytes + 100, 'a');
    for (const QByteArray& line : {longTarget, longTarget + " HTTP/1.1\r\nUser-Agent: u\r\n\r\n"}) {
        nettest::RawClient client;
        ASSERT_TRUE(client.connectTo(svc.port()));
        client.send("GET /ok HTTP/1.1\r\nUser-Agent: before\r\n\r\n" + line);
        Wire w;
        ASSERT_TRUE(client.next(&w));
        EXPECT_TRUE(w.head.contains("User-Agent: before"));
        ASSERT_TRUE(client.next(&w));
        EXPECT_TRUE(w.head.startsWith("HTTP/1.1 414 URI Too Long\r\n")) << w.head.left(100).toStdString();
        EXPECT_TRUE(w.head.contains("\r\nConnection: close"));
        EXPECT_EQ(w.body, QByteArray(R"({"code":-1,"msg":"request line too long","result":{}})"));
        EXPECT_TRUE(client.waitClosed(4000));
    }
    nettest::RawClient noise;
    ASSERT_TRUE(noise.connectTo(svc.port()));
    noise.send(QByteArray(Session::kMaxHeadBytes + 100, 'z'));
    EXPECT_TRUE(noise.waitClosed(4000));
    EXPECT_TRUE(noise.pending().isEmpty()) << "bytes that are no request were answered";
}

// An accepted connection with nothing asked, nothing to write and no traffic for 300 s closes;
// short of that, or with a request under way, it stays.
TEST(Framing, AnIdleConnectionClosesAfterItsBound)
{
    Clock::reset();
    HoldService svc;
    ASSERT_TRUE(svc.startReactor(QHostAddress::LocalHost, 0, HttpManager::DISPATCH_SERIAL_URL));
    nettest::RawClient idle, asked;
    ASSERT_TRUE(idle.connectTo(svc.port()) && asked.connectTo(svc.port()));
    Wire w;
    idle.send("GET /ok HTTP/1.1\r\nUser-Agent: i\r\n\r\n");
    ASSERT_TRUE(idle.next(&w));
    asked.send("GET /ok HTTP/1.1\r\nUser-Agent: a\r\n\r\n");
    ASSERT_TRUE(asked.next(&w));
    Clock::advanceMs(290000);
    EXPECT_TRUE(idle.quietFor(1300));
    EXPECT_EQ(idle.socket.state(), QAbstractSocket::ConnectedState);
    asked.send("GET /ok HTTP/1.1\r\nUser-Agent: a2\r\n\r\n");
    ASSERT_TRUE(asked.next(&w));
    Clock::advanceMs(11500);
    EXPECT_TRUE(idle.waitClosed(2500)) << "idle past its bound";
    EXPECT_EQ(asked.socket.state(), QAbstractSocket::ConnectedState) << "active 11 s ago";
    Clock::reset();
}
