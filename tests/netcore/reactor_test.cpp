#include "core/publictools.h"
#include "netcore/jsonpieces.h"
#include "netcore/replybuilder.h"
#include "netcore/session.h"
#include "netcore/tcpreactor.h"
#include "netpeer.h"
#include "platform/sys/clock.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <memory>
#include <sys/ioctl.h>
#include <thread>
#include <vector>

using DRQC::TcpCliReactor;
using DRQC::TcpReactor;
using DRQC::TcpServReactor;
using nettest::RawClient;
using nettest::Wire;

namespace {

// Receives a reactor's records in the test thread.
struct Inbox : QObject {
    QList<CTask_FormData> requests;
    QList<QPair<CTask_FormData, bool>> responses;
    explicit Inbox(TcpReactor& r)
    {
        connect(&r, &TcpReactor::sigRequest, this, [this](CTask_FormData f) { requests << f; }, Qt::QueuedConnection);
        connect(&r, &TcpReactor::sigResponse, this, [this](CTask_FormData f, bool s) { responses << qMakePair(f, s); },
                Qt::QueuedConnection);
    }
    bool waitRequests(int n) { return mmtest::waitUntil([&] { return requests.size() >= n; }); }
    bool waitResponses(int n) { return mmtest::waitUntil([&] { return responses.size() >= n; }); }
};

bool listen(TcpServReactor& r)
{
    return r.reAction(QHostAddress::LocalHost, 0) && r.port != 0;
}

int liveSessions(TcpReactor& r)
{
    QMutexLocker lock(&r.session_mutex);
    int n = 0;
    for (const QPointer<Session>& s : qAsConst(r.sessions))
        n += s.isNull() ? 0 : 1;
    return n;
}

int tableSize(TcpReactor& r)
{
    QMutexLocker lock(&r.session_mutex);
    return r.sessions.size();
}

QByteArray get(const QByteArray& url, const QByteArray& id)
{
    return "GET " + url + " HTTP/1.1\r\nUser-Agent: " + id + "\r\n\r\n";
}

CTask_FormData replyTo(const CTask_FormData& req, const QString& what)
{
    CTask_FormData r;
    r.uuid = req.uuid;
    r.session_index = req.session_index;
    r.json.insert("what", what);
    return r;
}

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 p = probe.serverPort();
    probe.close();
    return p;
}

} // namespace

TEST(Reactor, SessionsAreNumberedAcrossAllReactors)
{
    // The numbering is the process's, whatever ran before in it: start it as a new process has it.
    TcpReactor::_increase_index_session = 0;
    TcpServReactor a, b;
    ASSERT_TRUE(listen(a));
    ASSERT_TRUE(listen(b));
    Inbox ia(a), ib(b);
    RawClient c1, c2, c3;
    ASSERT_TRUE(c1.connectTo(a.port));
    c1.send(get("/x", "one"));
    ASSERT_TRUE(ia.waitRequests(1));
    ASSERT_TRUE(c2.connectTo(b.port));
    c2.send(get("/x", "two"));
    ASSERT_TRUE(ib.waitRequests(1));
    ASSERT_TRUE(c3.connectTo(a.port));
    c3.send(get("/x", "three"));
    ASSERT_TRUE(ia.waitRequests(2));
    EXPECT_EQ(ia.requests[0].session_index, 1) << "the first session of the process";
    EXPECT_EQ(ib.requests[0].session_index, 2);
    EXPECT_EQ(ia.requests[1].session_index, 3);
    EXPECT_EQ(ia.requests[0].peer_ip, "127.0.0.1");
    EXPECT_EQ(ia.requests[0].peer_port, c1.socket.localPort());
    EXPECT_GT(a.last_active_ms.load(), 0);
}

TEST(Reactor, RepliesReachOnlyTheirOwnSession)
{
    TcpServReactor r;
    ASSERT_TRUE(listen(r));
    Inbox in(r);
    RawClient c1, c2;
    ASSERT_TRUE(c1.connectTo(r.port));
    ASSERT_TRUE(c2.connectTo(r.port));
    c1.send(get("/a", "from-1"));
    c2.send(get("/b", "from-2"));
    ASSERT_TRUE(in.waitRequests(2));
    for (const CTask_FormData& req : in.requests)
        r.post_async(replyTo(req, req.uuid));
    Wire w1, w2;
    ASSERT_TRUE(c1.next(&w1));
    ASSERT_TRUE(c2.next(&w2));
    EXPECT_TRUE(w1.head.contains("User-Agent: from-1"));
    EXPECT_EQ(w1.body, R"({"code":0,"msg":"OK","result":{"what":"from-1"}})");
    EXPECT_TRUE(w2.head.contains("User-Agent: from-2"));
    EXPECT_TRUE(c1.quietFor(200));
    EXPECT_TRUE(c2.quietFor(0));

    // -1 writes on every session, -2 on none, an unknown index nowhere.
    CTask_FormData all;
    all.uuid = "all";
    r.post_async(all);
    ASSERT_TRUE(c1.next(&w1));
    ASSERT_TRUE(c2.next(&w2));
    EXPECT_TRUE(w1.head.contains("User-Agent: all") && w2.head.contains("User-Agent: all"));
    CTask_FormData none = all;
    none.session_index = -2;
    r.post_async(none);
    CTask_FormData nowhere = all;
    nowhere.session_index = 999999;
    r.post_async(nowhere);
    EXPECT_TRUE(c1.quietFor(300));
    EXPECT_TRUE(c2.quietFor(0));
}

TEST(Reactor, PostAsyncNumbersIdsAndRecordsOnlyRequests)
{
    Clock::setFixed(QDateTime(QDate(2025, 6, 7), QTime(8, 9, 10, 11)));
    TcpServReactor a, b;
    CTask_FormData req;
    req.url = "/push";
    req.session_index = -2;
    a.post_async(req);
    b.post_async(req);
    CTask_FormData reply;
    reply.session_index = -2;
    a.post_async(reply);
    ASSERT_EQ(a.taskCount(), 1);
    ASSERT_EQ(b.taskCount(), 1);
    const QString idA = a.tasks.firstKey(), idB = b.tasks.firstKey();
    EXPECT_TRUE(idA.startsWith("defalut#20250607_080910_011#"));
    EXPECT_EQ(idB.section('#', 2).toInt(), idA.section('#', 2).toInt() + 1) << "one counter for all reactors";
    EXPECT_EQ(a.tasks.first()._tsk_url, "/push");
    EXPECT_EQ(a.tasks.first()._tsk_create_timing, Clock::epochMs());
    req.uuid = "given";
    a.post_async(req);
    EXPECT_TRUE(a.isAliveTcpTask("given"));
}

TEST(Reactor, PendingRecordsExpireStrictlyAfterSixtySeconds)
{
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(1700000000000));
    TcpServReactor r;
    r.append_TcpTask(QStringLiteral("old"));
    Clock::advanceMs(1);
    r.append_TcpTask(QStringLiteral("young"));
    Clock::advanceMs(59999);  // "old" is exactly 60000 ms old
    r.expireTasks();
    EXPECT_TRUE(r.isAliveTcpTask("old"));
    Clock::advanceMs(1);
    r.expireTasks();
    EXPECT_FALSE(r.isAliveTcpTask("old"));
    EXPECT_TRUE(r.isAliveTcpTask("young"));
    EXPECT_EQ(r.task_timer.interval(), 30001);
    EXPECT_EQ(r.session_timer.interval(), 10001);
}

TEST(Reactor, TimingUpdatesTouchOnlyKnownRecordsAndNames)
{
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(1700000000000));
    TcpServReactor r;
    r.append_TcpTask(QStringLiteral("u"));
    auto record = [&] { return r.getTcpTask("u").getValue(); };
    r.update_TcpTsk_ByUuid("other", "tskup_firstrecv_timing", {});
    r.update_TcpTsk_ByUuid("u", "tskup_Firstrecv_timing", {});
    r.update_TcpTsk_ByUuid("u", "no_such_update", {QVariant(5)});
    EXPECT_EQ(record().getReportParam(), TcpTsk_Info(record()).getReportParam()) << "nothing changed";
    EXPECT_EQ(record()._tsk_recv_times, -1);
    Clock::advanceMs(5);
    r.update_TcpTsk_ByUuid("u", "tskup_firstrecv_timing", {});
    r.update_TcpTsk_ByUuid("u", "tskup_recv_times", {});
    r.update_TcpTsk_ByUuid("u", "tskup_chg_recvpacklength", {QVariant(77)});
    Clock::advanceMs(5);
    r.update_TcpTsk_ByUuid("u", "tskup_finishrecv_timing", {});
    const TcpTsk_Info t = record();
    EXPECT_EQ(t._tsk_firstrecv_timing, 1700000000005);
    EXPECT_EQ(t._tsk_recv_times, 2);
    EXPECT_EQ(t._tsk_recvpacklength, 77);
    EXPECT_EQ(t._tsk_finishrecv_timing, 1700000000010);
    const CVariant<TcpTsk_Info> taken = r.remove_TaskFromList("u");
    EXPECT_EQ(taken.getValue()._tsk_finishact_timing, 1700000000010);
    EXPECT_FALSE(r.remove_TaskFromList("u").hasValue());
}

TEST(Reactor, ServerReadsStoppedOnceItsHeartbeatIsTwoSecondsOld)
{
    TcpServReactor r;
    ASSERT_TRUE(listen(r));
    EXPECT_TRUE(r.isRunning());
    r.alive_tick = curtime_qint64_2_int() - 199;
    EXPECT_TRUE(r.isRunning());
    bool sawStopped = false;
    for (int i = 0; i < 5 && !sawStopped; ++i) {  // the worker's heartbeat may refresh it meanwhile
        r.alive_tick = curtime_qint64_2_int() - 200;
        sawStopped = !r.isRunning();
    }
    EXPECT_TRUE(sawStopped);
    EXPECT_TRUE(mmtest::waitUntil([&] { return r.isRunning(); }, 3000)) << "the worker beats every second";
    // Stopping (here by the destructor) does not depend on the heartbeat.
    r.alive_tick = curtime_qint64_2_int() - 10000;
    r.deinitialize();
    EXPECT_FALSE(r.workerActive());
    EXPECT_FALSE(r.isRunning());
}

TEST(Reactor, StartFailuresLeaveTheReactorStopped)
{
    TcpServReactor first;
    ASSERT_TRUE(listen(first));
    TcpServReactor second;
    EXPECT_FALSE(second.reAction(QHostAddress::LocalHost, first.port)) << "port in use";
    EXPECT_FALSE(second.isRunning());
    EXPECT_EQ(second.server, nullptr);

    TcpCliReactor client;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(client.reAction(QHostAddress::LocalHost, closedPort()));
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_FALSE(client.hasSession());
    EXPECT_TRUE(mmtest::waitUntil([&] { return !client.isRunning(); }, 2000));
    EXPECT_EQ(client.last_active_ms.load(), 0);

    // A second start replaces the first: still one listener, answering.
    ASSERT_TRUE(first.reAction(QHostAddress::LocalHost, 0));
    Inbox in(first);
    RawClient c;
    ASSERT_TRUE(c.connectTo(first.port));
    c.send(get("/again", "g"));
    EXPECT_TRUE(in.waitRequests(1));
}

TEST(Reactor, ClientAndServerCorrelateAnswersToRequests)
{
    TcpServReactor server;
    ASSERT_TRUE(listen(server));
    Inbox serverIn(server);
    TcpCliReactor client;
    ASSERT_TRUE(client.reAction(QHostAddress::LocalHost, server.port));
    EXPECT_TRUE(client.hasSession());
    EXPECT_TRUE(client.isRunning());
    EXPECT_GT(client.last_active_ms.load(), 0);
    Inbox clientIn(client);

    CTask_FormData hb;
    hb.url = "/inline/bymain/heartbeat";
    hb.json.insert("cameracount", 2);
    // Sent from a thread of its own, as the result-image writer does.
    std::thread other([&] { client.post_async(hb); });
    other.join();
    ASSERT_TRUE(serverIn.waitRequests(1));
    const CTask_FormData got = serverIn.requests[0];
    EXPECT_EQ(got.url, "/inline/bymain/heartbeat");
    EXPECT_EQ(got.json.value("cameracount").toInt(), 2);
    EXPECT_TRUE(got.uuid.startsWith("defalut#"));
    EXPECT_TRUE(client.isAliveTcpTask(got.uuid));

    server.post_async(replyTo(got, "answer"));
    CTask_FormData stray;
    stray.uuid = "stray";
    stray.session_index = got.session_index;
    server.post_async(stray);
    ASSERT_TRUE(clientIn.waitResponses(2));
    const auto& [answer, stashed] = clientIn.responses[0];
    EXPECT_TRUE(stashed);
    EXPECT_EQ(answer.task_info.getValue()._tsk_url, "/inline/bymain/heartbeat");
    EXPECT_GT(answer.task_info.getValue()._tsk_finishact_timing, 0);
    EXPECT_EQ(answer.json.value("result").toObject().value("what").toString(), "answer");
    EXPECT_FALSE(client.isAliveTcpTask(got.uuid));
    EXPECT_FALSE(clientIn.responses[1].second) << "an answer to nothing we asked is not stashed";
    EXPECT_EQ(server.taskCount(), 0) << "replies leave no pending record";
}

TEST(Reactor, SessionsGoAwayHoweverTheConnectionEnds)
{
    TcpServReactor r;
    ASSERT_TRUE(listen(r));
    Inbox in(r);
    struct Case {
        const char* what;
        std::function<void(RawClient&)> end;
    };
    const Case cases[] = {
        {"peer closes", [](RawClient& c) { c.socket.disconnectFromHost(); }},
        {"peer resets", [](RawClient& c) { c.socket.abort(); }},
        {"peer sends an oversize head", [](RawClient& c) { c.send(QByteArray(Session::kMaxHeadBytes + 100, 'h')); }},
    };
    for (const Case& c : cases) {
        RawClient peer;
        ASSERT_TRUE(peer.connectTo(r.port)) << c.what;
        ASSERT_TRUE(mmtest::waitUntil([&] { return liveSessions(r) == 1; })) << c.what;
        c.end(peer);
        EXPECT_TRUE(mmtest::waitUntil([&] { return liveSessions(r) == 0 && tableSize(r) == 0; })) << c.what;
    }
}

TEST(Reactor, PurgeKeepsLiveSessions)
{
    TcpServReactor r;
    ASSERT_TRUE(listen(r));
    Inbox in(r);
    RawClient c;
    ASSERT_TRUE(c.connectTo(r.port));
    ASSERT_TRUE(mmtest::waitUntil([&] { return liveSessions(r) == 1; }));
    r.remove_ClientSession(-2);
    r.purgeSessions();
    EXPECT_EQ(liveSessions(r), 1);
    EXPECT_EQ(r.getAliveSession().size(), 1);
    c.send(get("/still", "s"));
    ASSERT_TRUE(in.waitRequests(1));
    r.post_async(replyTo(in.requests[0], "here"));
    Wire w;
    EXPECT_TRUE(c.next(&w));
}

TEST(Reactor, BlockingSendWaitsForTheMatchingAnswer)
{
    TcpServReactor r;
    CTask_FormData req;
    req.url = "/ask";
    req.uuid = "sync-1";
    CTask_FormData resp;
    EXPECT_FALSE(r.post_sync(req, resp, 1000)) << "no session";
    ASSERT_TRUE(listen(r));
    RawClient c;
    ASSERT_TRUE(c.connectTo(r.port));
    ASSERT_TRUE(mmtest::waitUntil([&] { return r.getAliveSession().size() == 1; }));
    EXPECT_FALSE(r.post_sync(req, resp, 0));
    EXPECT_FALSE(r.post_sync(req, resp, 60001));
    EXPECT_TRUE(c.quietFor(200)) << "refused before sending";

    // The peer answers whatever it is asked, with the id it was given.
    QObject::connect(&c.socket, &QTcpSocket::readyRead, &c.socket, [&] {
        c.pending() += c.socket.readAll();
        Wire w;
        while (nettest::takeMessage(c.pending(), &w)) {
            const QByteArray id = w.head.mid(w.head.indexOf("User-Agent: ") + 12).split('\r').first();
            c.send("HTTP/1.1 200 OK\r\nUser-Agent: " + id + "-reply\r\nContent-Length: 0\r\n\r\n");
        }
    });
    ASSERT_TRUE(r.post_sync(req, resp, 5000));
    EXPECT_EQ(resp.uuid, "sync-1-reply");
}

TEST(Reactor, RemovingASessionFromItsOwnRequestDoesNotDeadlock)
{
    TcpServReactor r;
    // Runs in the worker thread, in the middle of the session's framing step, as a service
    // receiving with a direct connection would.
    QObject::connect(&r, &TcpReactor::sigRequest, &r, [&r](CTask_FormData req) {
        CTask_FormData bye = replyTo(req, "bye");
        bye.status = 404;
        r.post_async(bye);
        r.remove_ClientSession(req.session_index);
        r.post_async(replyTo(req, "after removal goes nowhere"));
    }, Qt::DirectConnection);
    ASSERT_TRUE(listen(r));
    RawClient a, b;
    ASSERT_TRUE(a.connectTo(r.port));
    ASSERT_TRUE(b.connectTo(r.port));
    a.send(get("/x", "a1") + get("/y", "a2"));
    b.send(get("/x", "b1"));
    Wire w;
    ASSERT_TRUE(a.next(&w));
    EXPECT_TRUE(w.head.startsWith("HTTP/1.1 404 Not Found"));
    EXPECT_TRUE(a.waitClosed());
    ASSERT_TRUE(b.next(&w));
    EXPECT_TRUE(b.waitClosed());
    EXPECT_TRUE(mmtest::waitUntil([&] { return tableSize(r) == 0; }));
    QElapsedTimer t;
    t.start();
    r.deinitialize();
    EXPECT_LT(t.elapsed(), 3000);
}

TEST(Reactor, StopsWhileClientsKeepSending)
{
    auto r = std::make_unique<TcpServReactor>();
    QObject::connect(r.get(), &TcpReactor::sigRequest, r.get(), [rp = r.get()](CTask_FormData req) {
        rp->post_async(replyTo(req, "x"));
    }, Qt::DirectConnection);
    ASSERT_TRUE(listen(*r));
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(clients.back()->connectTo(r->port));
        QByteArray burst;
        for (int k = 0; k < 50; ++k)
            burst += get("/load", QByteArray::number(i * 100 + k));
        clients.back()->send(burst);
    }
    mmtest::waitUntil([] { return false; }, 50);
    QElapsedTimer t;
    t.start();
    r.reset();
    EXPECT_LT(t.elapsed(), 5000);
    for (auto& c : clients)
        EXPECT_TRUE(c->waitClosed());
}

TEST(Reactor, OtherSessionsAreServedDuringAFileTransferAndAQuitterIsFreed)
{
    const QString path = mmtest::writeFile("big.bin", QByteArray(32 * 1024 * 1024, 'f'));
    TcpServReactor r;
    QObject::connect(&r, &TcpReactor::sigRequest, &r, [&r, path](CTask_FormData req) {
        CTask_FormData reply = replyTo(req, "x");
        if (req.url == "/file") {
            reply.json = QJsonObject();
            reply.files.insert(path, QByteArray());
        }
        r.post_async(reply);
    }, Qt::DirectConnection);
    ASSERT_TRUE(listen(r));

    RawClient slow, quick;
    ASSERT_TRUE(slow.connectTo(r.port));
    slow.socket.setReadBufferSize(8192);  // takes little off the wire: the transfer stalls
    slow.send(get("/file", "f1"));
    ASSERT_TRUE(mmtest::waitUntil([&] {
        slow.pending() += slow.socket.read(8192);
        return slow.pending().size() > 100;
    }));
    ASSERT_TRUE(quick.connectTo(r.port));
    quick.send(get("/ping", "q1"));
    Wire w;
    ASSERT_TRUE(quick.next(&w, 3000)) << "the worker keeps serving while a file streams";
    EXPECT_TRUE(w.head.contains("User-Agent: q1"));

    // The slow reader gives up in the middle of the file: its session goes once the writer
    // has let go of the socket, and the reactor carries on.
    slow.socket.abort();
    EXPECT_TRUE(mmtest::waitUntil([&] { return liveSessions(r) == 1; }, 5000));
    quick.send(get("/ping", "q2"));
    ASSERT_TRUE(quick.next(&w, 3000));
    EXPECT_TRUE(w.head.contains("User-Agent: q2"));
}

namespace {

// A reply body whose text takes the writer long to build: 400,000 numbers (about 9 MB of
// text, a few hundred ms of a core), made once and shared by every reply.
const QJsonArray& slowNumbers()
{
    static const QJsonArray numbers = [] {
        QJsonArray a;
        for (int i = 0; i < 400000; ++i)
            a.append(1.0 / (i + 3));
        return a;
    }();
    return numbers;
}

// Answers "/slow" with slowNumbers(), "/some" with 4,000 numbers (about 80 KB of text, built at
// once) and anything else with a small reply, in the test thread.
struct SlowService : QObject {
    int posted = 0;
    explicit SlowService(TcpServReactor& r)
    {
        slowNumbers();
        connect(&r, &TcpReactor::sigRequest, this, [this, &r](CTask_FormData req) {
            CTask_FormData reply = replyTo(req, req.url);
            if (req.url == "/slow")
                reply.json.insert("numbers", slowNumbers());
            if (req.url == "/some") {
                QJsonArray some;
                for (int i = 0; i < 4000; ++i)
                    some.append(slowNumbers().at(i));
                reply.json.insert("numbers", some);
            }
            r.post_async(reply);
            ++posted;
        });
    }
};

// Bytes of a reply have reached the client (read by its socket or waiting in the system).
bool hasBytes(RawClient& c)
{
    int queued = 0;
    ::ioctl(int(c.socket.socketDescriptor()), FIONREAD, &queued);
    return !c.pending().isEmpty() || c.socket.bytesAvailable() > 0 || queued > 0;
}

} // namespace

// While a reply of megabytes is being built, the reactor goes on reading and writing its other
// sessions: a small answer asked for afterwards by another client leaves before a byte of the
// large one, which then arrives whole.
TEST(Reactor, ALargeReplyIsBuiltBesideTheWorkerWhileOtherSessionsAreServed)
{
    TcpServReactor r;
    ASSERT_TRUE(listen(r));
    SlowService svc(r);
    RawClient big, small;
    ASSERT_TRUE(big.connectTo(r.port));
    ASSERT_TRUE(small.connectTo(r.port));
    Wire w;
    small.send(get("/ping", "s0"));
    ASSERT_TRUE(small.next(&w, 10000));

    big.send(get("/slow", "b1"));
    ASSERT_TRUE(mmtest::waitUntil([&] { return svc.posted == 2; }, 10000));
    small.send(get("/ping", "s1"));
    ASSERT_TRUE(small.next(&w, 30000));
    EXPECT_TRUE(w.head.contains("User-Agent: s1"));
    EXPECT_FALSE(hasBytes(big)) << "the small answer waited for the large one to be built";

    ASSERT_TRUE(big.next(&w, 60000));
    EXPECT_TRUE(w.head.contains("User-Agent: b1"));
    const QJsonObject whole = QJsonDocument::fromJson(w.body).object();
    EXPECT_EQ(whole.value("result").toObject().value("numbers").toArray().size(), slowNumbers().size());
}

// Three sessions of one address ask for replies slow to build, then a client of another
// address for one quick to build but too large for the reactor's thread: it is built beside the
// first of the three, not after the address has taken every builder.
TEST(Reactor, OneAddresssLargeRepliesNeverTakeEveryBuilder)
{
    TcpServReactor r;
    ASSERT_TRUE(listen(r));
    SlowService svc(r);
    std::vector<std::unique_ptr<RawClient>> hog;
    for (int k = 0; k < 3; ++k) {
        hog.push_back(std::make_unique<RawClient>(QHostAddress("127.0.0.2")));
        ASSERT_TRUE(hog.back()->connectTo(r.port));
        hog.back()->send(get("/slow", "hog"));
    }
    ASSERT_TRUE(mmtest::waitUntil([&] { return svc.posted == 3; }, 10000));
    RawClient other(QHostAddress("127.0.0.3"));
    ASSERT_TRUE(other.connectTo(r.port));
    other.send(get("/some", "other"));
    ASSERT_TRUE(mmtest::waitUntil([&] { return hasBytes(other); }, 60000));
    int hogAnswered = 0;
    for (auto& c : hog)
        hogAnswered += hasBytes(*c) ? 1 : 0;
    EXPECT_LE(hogAnswered, 1) << "the other address's reply waited while one address's replies took every builder";
    Wire w;
    ASSERT_TRUE(other.next(&w, 10000));
    EXPECT_TRUE(w.head.contains("User-Agent: other"));
    EXPECT_GT(w.body.size(), ReplyBuilder::kLargeBytes);
}

// A small reply posted while the large one before it on the same connection is being built, both
// to requests of one id, leaves after it: each answer goes with its own request.
TEST(Reactor, ASmallReplyBehindALargeOneOfItsSessionKeepsItsPlace)
{
    TcpServReactor r;
    ASSERT_TRUE(listen(r));
    SlowService svc(r);
    RawClient c;
    ASSERT_TRUE(c.connectTo(r.port));
    c.send(get("/slow", "same") + get("/ping", "same"));
    Wire first, second;
    ASSERT_TRUE(c.next(&first, 60000));
    ASSERT_TRUE(c.next(&second, 10000));
    EXPECT_GT(first.body.size(), 1000000) << "the small reply overtook the large one";
    EXPECT_EQ(second.body, R"({"code":0,"msg":"OK","result":{"what":"/ping"}})");
}

namespace {

// {"numbers": slowNumbers()} as one object and as its text in pieces.
const QJsonObject& numbersObject()
{
    static const QJsonObject o{{"numbers", slowNumbers()}};
    return o;
}

std::shared_ptr<const JsonPieces> numbersInPieces()
{
    static const std::shared_ptr<const JsonPieces> p = [] {
        auto text = std::make_shared<JsonPieces>();
        text->append(QJsonDocument(numbersObject()).toJson(QJsonDocument::Compact));
        return text;
    }();
    return p;
}

// What a session holds for its peer, read in the session's own thread: the bytes its socket
// holds, and all it counts as untaken.
struct Held {
    qint64 inSocket = -1, untaken = -1;
};
Held heldBy(TcpReactor& r, int index)
{
    QPointer<Session> s;
    {
        QMutexLocker lock(&r.session_mutex);
        s = r.sessions.value(index);
    }
    Held h;
    if (s)
        QMetaObject::invokeMethod(s, [&h, s] {
            h.inSocket = s->socket ? s->socket->bytesToWrite() : -1;
            h.untaken = s->queuedBytes();
        }, Qt::BlockingQueuedConnection);
    return h;
}

} // namespace

// A result made in pieces goes out as the very bytes the whole object would; to a peer that takes
// nothing, a piece or two at a time sits in the socket, and what is left of the result counts as
// reply bytes the peer leaves untaken (the reactor's bounds on them see it whole).
TEST(Reactor, AResultInPiecesGoesOutAsTheWholeWouldAPieceAtATime)
{
    TcpServReactor r;
    ASSERT_TRUE(listen(r));
    int slowIndex = -1;
    QObject::connect(&r, &TcpReactor::sigRequest, &r, [&](CTask_FormData req) {
        CTask_FormData reply = replyTo(req, "x");
        reply.json = QJsonObject();
        if (req.url == "/whole") {
            reply.json = numbersObject();
        } else {
            reply.result_pieces = numbersInPieces();
            if (req.uuid == "slow")
                slowIndex = req.session_index;
        }
        r.post_async(reply);
    }, Qt::DirectConnection);
    numbersInPieces();

    RawClient whole, pieces;
    ASSERT_TRUE(whole.connectTo(r.port));
    ASSERT_TRUE(pieces.connectTo(r.port));
    whole.send(get("/whole", "w"));
    pieces.send(get("/pieces", "p"));
    Wire a, b;
    ASSERT_TRUE(whole.next(&a, 60000));
    ASSERT_TRUE(pieces.next(&b, 60000));
    EXPECT_GT(b.body.size(), 8000000);
    EXPECT_TRUE(b.body == a.body) << "the pieces' bytes differ from the whole object's";
    QByteArray headA = a.head, headB = b.head;
    headA.replace("User-Agent: w", "");
    headB.replace("User-Agent: p", "");
    EXPECT_EQ(headB.replace(QByteArray::number(pieces.socket.localPort()), ""),
              headA.replace(QByteArray::number(whole.socket.localPort()), ""));

    RawClient slow;
    ASSERT_TRUE(slow.connectTo(r.port));
    slow.socket.setReadBufferSize(8192);  // takes little off the wire
    slow.send(get("/pieces", "slow"));
    Held held;
    // Until the system's buffers are full and the peer has stopped taking anything.
    ASSERT_TRUE(mmtest::waitUntil([&] {
        slow.pending() += slow.socket.read(8192);
        const Held before = slowIndex < 0 ? Held() : heldBy(r, slowIndex);
        QThread::msleep(200);
        held = slowIndex < 0 ? Held() : heldBy(r, slowIndex);
        return held.untaken > 0 && held.untaken == before.untaken;
    }, 20000));
    EXPECT_LE(held.inSocket, 2 * JsonPieces::kPieceBytes) << "the socket took more of the result than a piece or two";
    EXPECT_GT(held.untaken, numbersInPieces()->size() / 2) << "the result's pieces not yet written count as untaken";
    EXPECT_EQ(r.queuedBytes(), held.untaken);
}
