#include "netcore/httpmanager.h"
#include "netcore/session.h"
#include "netcore/tcpreactor.h"
#include "netpeer.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <thread>

using nettest::BlockingClient;
using nettest::RawClient;
using nettest::Wire;

namespace {

// Info lines of the process, for the dispatcher's log checks.
QMutex gLogMutex;
QStringList gLog;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    QMutexLocker lock(&gLogMutex);
    gLog << msg;
}
QStringList logged()
{
    QMutexLocker lock(&gLogMutex);
    return gLog;
}

// A service with routes of its own, as the HTTP API builds on the base.
class TestService : public HttpManager {
public:
    explicit TestService(DRQT_TYPE type = DRQT_TCP_SERVER)
        : HttpManager(type)
    {
        handlers.insert("/known", [this](CTask_FormData req) {
            handlerThread = QThread::currentThread();
            CTask_FormData reply;
            reply.uuid = req.uuid;
            reply.session_index = req.session_index;
            reply.json.insert("q", req.query.value("q"));
            sendAsync(reply);
        });
    }
    quint16 port() const { return reactor ? reactor->port : 0; }
    // An empty 200 answer to the request.
    void answer(const CTask_FormData& req)
    {
        CTask_FormData reply;
        reply.uuid = req.uuid;
        reply.session_index = req.session_index;
        sendAsync(reply);
    }
    std::atomic<QThread*> handlerThread{nullptr};
};

using Check = std::function<void(bool ok, const QString& what)>;

// Runs the peers' script on a thread of its own while this thread serves the service's events
// (a handler may hold it until `release`); what the script found wrong.
QStringList runPeer(QSemaphore& release, const std::function<void(const Check&)>& script)
{
    std::atomic<bool> done{false};
    QStringList problems;
    std::thread peer([&] {
        script([&](bool ok, const QString& what) {
            if (!ok)
                problems << what;
        });
        done = true;
    });
    mmtest::waitUntil([&] { return done.load(); }, 20000);
    release.release();
    peer.join();
    return problems;
}

const QByteArray k404 = R"({"code":-1,"msg":"no found url","result":{}})";
const QByteArray k503 = R"({"code":-1,"msg":"服务器忙碌中","result":{}})";

} // namespace

TEST(Dispatcher, UnknownPathsGet404AndHandlersRunWhereTheModeSays)
{
    enum Where { Gui, Reactor, Pool };
    struct Case {
        int mode;
        Where where;
        const char* log404;
    };
    const Case cases[] = {
        {HttpManager::DISPATCH_QUEUED, Gui, "SlotRecvRequest 404 Not Found"},
        {HttpManager::DISPATCH_DIRECT, Reactor, "SlotRecvRequest 404 Not Found"},
        {HttpManager::DISPATCH_WORKERS, Pool, nullptr},
        {HttpManager::DISPATCH_SERIAL_URL, Gui, "SlotRecvRequest_Pre_ThreadMold2 404 Not Found"},
    };
    for (const Case& c : cases) {
        {
            QMutexLocker lock(&gLogMutex);
            gLog.clear();
        }
        qInstallMessageHandler(captureLog);
        TestService svc;
        ASSERT_TRUE(svc.startReactor(QHostAddress::LocalHost, 0, c.mode)) << c.mode;
        RawClient client;
        ASSERT_TRUE(client.connectTo(svc.port()));
        client.send("GET /unknown HTTP/1.1\r\nUser-Agent: u404\r\n\r\nGET /known?q=7 HTTP/1.1\r\nUser-Agent: k1\r\n\r\n");
        Wire a, b;
        ASSERT_TRUE(client.next(&a)) << c.mode;
        ASSERT_TRUE(client.next(&b)) << c.mode;
        // The two answers may come in either order in the worker mode.
        if (!a.head.contains("u404"))
            std::swap(a, b);
        EXPECT_EQ(a.headerLines(), "HTTP/1.1 404 Not Found|HOST: 127.0.0.1:" + QByteArray::number(client.socket.localPort())
                                       + "|User-Agent: u404|Content-Length: 44")
            << c.mode;
        EXPECT_EQ(a.body, k404) << c.mode;
        EXPECT_EQ(b.body, R"({"code":0,"msg":"OK","result":{"q":"7"}})") << c.mode;
        QThread* t = svc.handlerThread;
        EXPECT_EQ(t == QThread::currentThread(), c.where == Gui) << c.mode;
        QThread* reactorThread = nullptr;
        {
            QMutexLocker lock(&svc.reactor->session_mutex);
            if (!svc.reactor->sessions.isEmpty() && svc.reactor->sessions.first())
                reactorThread = svc.reactor->sessions.first()->thread();
        }
        EXPECT_EQ(t == reactorThread, c.where == Reactor) << c.mode;
        qInstallMessageHandler(nullptr);
        const QStringList log = logged();
        if (c.log404) {
            EXPECT_TRUE(log.contains(c.log404)) << c.mode << ": " << log.join(" / ").toStdString();
        }
        const QString timing = c.mode == HttpManager::DISPATCH_WORKERS
            ? "[Short_RCV] ********************************* \"/known\" usetime_ms:"
            : "[Short_RCV][SlotRecvRequest] ********************** \"/known\" usetime_ms:";
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& l) {
            return l.startsWith(timing) && l.endsWith("packs: 1");
        })) << c.mode << ": " << log.join(" / ").toStdString();
    }
}

// The worker loops start on their own threads; a request queued before they listen must still
// be taken, not wait for the next request to announce itself.
TEST(Dispatcher, WorkerModeTakesRequestsQueuedBeforeItsLoopsListen)
{
    TestService svc;
    CTask_FormData early;
    early.url = "/known";
    {
        QMutexLocker lock(&svc.queue_mutex);
        svc.request_queue.append(early);
    }
    ASSERT_TRUE(svc.startReactor(QHostAddress::LocalHost, 0, HttpManager::DISPATCH_WORKERS));
    EXPECT_TRUE(mmtest::waitUntil([&] { return svc.handlerThread.load() != nullptr; }, 10000));
    QMutexLocker lock(&svc.queue_mutex);
    EXPECT_TRUE(svc.request_queue.isEmpty());
}

// A request of another connection for a path whose handler runs is refused 503 at once; the
// running connection's own request of the path, pipelined behind, is served after it in turn.
TEST(Dispatcher, SerialModeAnswers503OnlyWhileThePathsHandlerRuns)
{
    TestService svc;
    QSemaphore release;
    std::atomic<int> slowRuns{0};
    svc.handlers.insert("/slow", [&](CTask_FormData req) {
        ++slowRuns;
        // Blocks the service's thread the way a long handler does.
        if (slowRuns == 1)
            release.tryAcquire(1, 10000);
        svc.answer(req);
    });
    ASSERT_TRUE(svc.startReactor(QHostAddress::LocalHost, 0, HttpManager::DISPATCH_SERIAL_URL));
    const quint16 port = svc.port();

    const QStringList problems = runPeer(release, [&](const Check& check) {
        BlockingClient first, second, other, later;
        Wire w;
        check(first.connectTo(port) && first.send("GET /slow HTTP/1.1\r\nUser-Agent: s1\r\n\r\n"), "send s1");
        QElapsedTimer t;
        t.start();
        while (slowRuns == 0 && t.elapsed() < 5000)
            QThread::msleep(5);
        check(second.connectTo(port) && second.send("GET /slow HTTP/1.1\r\nUser-Agent: s2\r\n\r\n"), "send s2");
        check(second.next(&w, 3000), "503 arrives while the handler runs");
        check(w.head.startsWith("HTTP/1.1 503 Service Unavailable\r\n"), "503 line: " + w.head);
        check(w.body == k503, "503 body: " + w.body);
        check(first.send("GET /slow HTTP/1.1\r\nUser-Agent: s1b\r\n\r\n"), "send s1b behind s1");
        check(other.connectTo(port) && other.send("GET /known HTTP/1.1\r\nUser-Agent: o1\r\n\r\n"), "send o1");
        check(other.quietFor(300), "another path waits its turn instead of being refused");
        check(first.quietFor(0), "s1 not answered yet");
        release.release();
        check(first.next(&w) && w.head.contains("User-Agent: s1\r\n") && w.head.startsWith("HTTP/1.1 200 OK"),
              "s1 answered after release");
        check(first.next(&w) && w.head.contains("User-Agent: s1b\r\n") && w.head.startsWith("HTTP/1.1 200 OK"),
              "s1b, pipelined behind s1 on its connection, answered 200 after it: " + w.head);
        check(other.next(&w) && w.head.contains("User-Agent: o1") && w.head.startsWith("HTTP/1.1 200 OK"),
              "o1 answered 200");
        check(later.connectTo(port) && later.send("GET /slow HTTP/1.1\r\nUser-Agent: s3\r\n\r\n"), "send s3");
        check(later.next(&w) && w.head.startsWith("HTTP/1.1 200 OK"), "the path serves again afterwards");
        check(second.quietFor(100), "s2 was refused, never run");
    });
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    EXPECT_EQ(slowRuns, 3);
}

// 128 addresses that leave 1 MB replies untaken and reconnect keep a request each queued for the
// service's thread; an MES polling from its own address must not wait behind all of them, nor
// behind the first burst of such peers, not known yet. A reader asking without pause goes ahead
// of the others only now and then.
TEST(Dispatcher, SerialModeServesAnAddressThatTakesItsRepliesBeforeOnesThatLeaveThemUntaken)
{
    TestService svc;
    QSemaphore release;
    std::atomic<int> holdRuns{0};
    QStringList served;  // the service's thread only
    // Arrivals ("+q", the reactor's thread, once the service queued the request) and services
    // ("=q") in the order they happened.
    QMutex arrivedMutex;
    QStringList arrived, events;
    svc.handlers.insert("/hold", [&](CTask_FormData req) {
        // Holds the service's thread while the others queue up behind it.
        if (++holdRuns == 1)
            release.tryAcquire(1, 10000);
        svc.answer(req);
    });
    for (const char* path : {"/heavy", "/light"})
        svc.handlers.insert(path, [&](CTask_FormData req) {
            served << req.query.value("q");
            {
                QMutexLocker lock(&arrivedMutex);
                events << "=" + req.query.value("q");
            }
            svc.answer(req);
        });
    ASSERT_TRUE(svc.startReactor(QHostAddress::LocalHost, 0, HttpManager::DISPATCH_SERIAL_URL));
    const quint16 port = svc.port();
    // What reached the queue to the service's thread.
    QObject::connect(svc.reactor.get(), &DRQC::TcpReactor::sigRequest, [&](CTask_FormData req) {
        QMutexLocker lock(&arrivedMutex);
        arrived << req.query.value("q");
        events << "+" + req.query.value("q");
    });
    auto queued = [&](const QStringList& qs) {
        return mmtest::waitUntil([&] {
            QMutexLocker lock(&arrivedMutex);
            for (const QString& q : qs)
                if (!arrived.contains(q))
                    return false;
            return true;
        }, 5000);
    };
    // 127.0.1.1 had a session closed with its replies untaken; 127.0.1.3 had one too, and has
    // since taken a reply whole; 127.0.1.4 has taken its replies; 127.0.1.2 is not known.
    svc.reactor->noteLeftUntaken("127.0.1.1", 0);
    svc.reactor->noteLeftUntaken("127.0.1.3", 0);
    svc.reactor->noteRepliesTaken("127.0.1.3");
    svc.reactor->noteRepliesTaken("127.0.1.4");
    EXPECT_TRUE(svc.reactor->leftRepliesUntaken("127.0.1.1"));
    EXPECT_FALSE(svc.reactor->leftRepliesUntaken("127.0.1.3"));
    EXPECT_TRUE(svc.reactor->tookRepliesLately("127.0.1.3"));
    EXPECT_FALSE(svc.reactor->tookRepliesLately("127.0.1.2"));

    const QStringList problems = runPeer(release, [&](const Check& check) {
        BlockingClient hold, untaken1, untaken2, unknown, forgiven, reader;
        Wire w;
        check(hold.connectTo(port) && hold.send("GET /hold HTTP/1.1\r\n\r\n"), "send hold");
        check(mmtest::waitUntil([&] { return holdRuns.load() == 1; }, 5000), "the hold runs");
        // Two pipelined on one connection and one on another, all of the untaken address, then
        // the unknown address's, the forgiven address's, and three pipelined of the reader's.
        check(untaken1.connectTo(port, "127.0.1.1")
                  && untaken1.send("GET /heavy?q=u1 HTTP/1.1\r\n\r\nGET /heavy?q=u2 HTTP/1.1\r\n\r\n"),
              "send u1 u2");
        check(untaken2.connectTo(port, "127.0.1.1") && untaken2.send("GET /heavy?q=u3 HTTP/1.1\r\n\r\n"), "send u3");
        check(queued({"u1", "u3"}), "u1 u3 queued");
        check(unknown.connectTo(port, "127.0.1.2") && unknown.send("GET /light?q=n1 HTTP/1.1\r\n\r\n"), "send n1");
        check(queued({"n1"}), "n1 queued");
        check(forgiven.connectTo(port, "127.0.1.3") && forgiven.send("GET /light?q=f1 HTTP/1.1\r\n\r\n"), "send f1");
        check(queued({"f1"}), "f1 queued");
        check(reader.connectTo(port, "127.0.1.4")
                  && reader.send("GET /light?q=p1 HTTP/1.1\r\n\r\nGET /light?q=p2 HTTP/1.1\r\n\r\nGET /light?q=p3 HTTP/1.1\r\n\r\n"),
              "send p1 p2 p3");
        check(queued({"p1"}), "p1 queued");
        release.release();
        check(hold.next(&w), "hold answered");
        check(unknown.next(&w) && w.head.startsWith("HTTP/1.1 200 OK"), "n1 answered 200");
        check(forgiven.next(&w) && w.head.startsWith("HTTP/1.1 200 OK"), "f1 answered 200");
        for (int k = 0; k < 3; ++k)
            check(reader.next(&w) && w.head.startsWith("HTTP/1.1 200 OK"), "p1/p2/p3 answered 200");
        for (int k = 0; k < 2; ++k)
            check(untaken1.next(&w) && w.head.startsWith("HTTP/1.1 200 OK"), "u1/u2 answered 200");
        check(untaken2.next(&w) && w.head.startsWith("HTTP/1.1 200 OK"), "u3 answered 200");
    });
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    // The readers' first requests in the order they came, then the unknown address's before the
    // reader's later ones, then the untaken address's, each still served and its connection's
    // in order.
    const std::string order = served.join(' ').toStdString();
    ASSERT_EQ(served.size(), 8) << order;
    EXPECT_EQ(served.mid(0, 2), (QStringList{"f1", "p1"})) << order;
    EXPECT_LT(served.indexOf("n1"), served.indexOf("p3")) << order << ": a reader asking without pause kept a newcomer waiting";
    EXPECT_LT(served.indexOf("p2"), served.indexOf("p3")) << order;
    EXPECT_LT(served.indexOf("u1"), served.indexOf("u2")) << order;
    QStringList all = served;
    all.sort();
    EXPECT_EQ(all, (QStringList{"f1", "n1", "p1", "p2", "p3", "u1", "u2", "u3"})) << order;
    // The untaken address's requests wait for every other request queued with them. A reader's
    // pipelined request reaches the queue only once the one before it is answered: on a loaded
    // machine the untaken ones may go first then, as the only ones waiting.
    QSet<QString> waiting, done;
    for (const QString& e : qAsConst(events)) {
        const QString q = e.mid(1);
        if (q.isEmpty())
            continue;  // the hold
        if (e.startsWith('+')) {
            if (!done.contains(q))
                waiting.insert(q);
            continue;
        }
        done.insert(q);
        waiting.remove(q);
        if (q.startsWith('u'))
            for (const QString& other : qAsConst(waiting))
                EXPECT_TRUE(other.startsWith('u')) << q.toStdString() << " served while " << other.toStdString() << " waited: "
                                                   << events.join(' ').toStdString();
    }
}

TEST(Dispatcher, AnswersToOwnRequestsReachTheRequestsHandler)
{
    DRQC::TcpServReactor peer;
    ASSERT_TRUE(peer.reAction(QHostAddress::LocalHost, 0));
    QList<CTask_FormData> atPeer;
    QObject ctx;
    QObject::connect(&peer, &DRQC::TcpReactor::sigRequest, &ctx, [&](CTask_FormData f) { atPeer << f; },
                     Qt::QueuedConnection);

    TestService client(DRQT_TCP_CLIENT);
    QList<CTask_FormData> answers;
    client.handlers.insert("/inline/bymain/heartbeat", [&](CTask_FormData f) { answers << f; });
    client.setProperty("name", "agent-link");
    ASSERT_TRUE(client.startReactor(QHostAddress::LocalHost, peer.port, HttpManager::DISPATCH_QUEUED));
    EXPECT_EQ(client.reactor->property("name").toString(), "agent-link");

    CTask_FormData hb;
    hb.url = "/inline/bymain/heartbeat";
    client.sendAsync(hb);
    CTask_FormData other;
    other.url = "/inline/bymain/working_time_record";
    client.sendAsync(other);
    ASSERT_TRUE(mmtest::waitUntil([&] { return atPeer.size() == 2; }));
    for (const CTask_FormData& req : atPeer) {
        CTask_FormData reply;
        reply.uuid = req.uuid;
        reply.session_index = req.session_index;
        reply.json.insert("cntserver", true);
        peer.post_async(reply);
    }
    CTask_FormData unasked;
    unasked.uuid = "nobody-asked";
    peer.post_async(unasked);
    ASSERT_TRUE(mmtest::waitUntil([&] { return !answers.isEmpty(); }));
    mmtest::waitUntil([] { return false; }, 300);
    ASSERT_EQ(answers.size(), 1) << "only the heartbeat's answer has a handler; strays call nothing";
    EXPECT_EQ(answers[0].uuid, atPeer[0].uuid);
    EXPECT_TRUE(answers[0].json.value("result").toObject().value("cntserver").toBool());
}

TEST(Dispatcher, RestartingLeavesOneReactorAnsweringOnce)
{
    TestService svc;
    ASSERT_TRUE(svc.startReactor(QHostAddress::LocalHost, 0, HttpManager::DISPATCH_QUEUED));
    const quint16 firstPort = svc.port();
    ASSERT_TRUE(svc.startReactor(QHostAddress::LocalHost, 0, HttpManager::DISPATCH_QUEUED));
    RawClient old;
    old.connectTo(firstPort, 500);
    EXPECT_NE(old.socket.state(), QAbstractSocket::ConnectedState) << "the first reactor no longer listens";

    RawClient c;
    ASSERT_TRUE(c.connectTo(svc.port()));
    c.send("GET /known HTTP/1.1\r\nUser-Agent: once\r\n\r\n");
    Wire w;
    ASSERT_TRUE(c.next(&w));
    EXPECT_TRUE(c.quietFor(300)) << "a second reply would mean a second connection";
}

TEST(Dispatcher, WithoutAReactorNothingIsSent)
{
    TestService svc;
    CTask_FormData f;
    f.url = "/x";
    svc.sendAsync(f);
    svc.callback_immediately(f, 404, QString());
    EXPECT_EQ(svc.reactor, nullptr);

    HttpManager none(static_cast<DRQT_TYPE>(7));
    EXPECT_FALSE(none.startReactor(QHostAddress::LocalHost, 0, HttpManager::DISPATCH_QUEUED));
    EXPECT_EQ(none.reactor, nullptr);

    // An unknown dispatch mode starts the reactor but hands nothing on.
    TestService mute;
    ASSERT_TRUE(mute.startReactor(QHostAddress::LocalHost, 0, 9));
    RawClient c;
    ASSERT_TRUE(c.connectTo(mute.port()));
    c.send("GET /unknown HTTP/1.1\r\nUser-Agent: m\r\n\r\n");
    EXPECT_TRUE(c.quietFor(300));
}

TEST(Dispatcher, ImmediateAnswerCarriesTheRequestsIdSessionAndText)
{
    TestService svc;
    svc.handlers.insert("/off", [&](CTask_FormData req) {
        svc.callback_immediately(req, 403, QStringLiteral("未启用API服务"));
    });
    ASSERT_TRUE(svc.startReactor(QHostAddress::LocalHost, 0, HttpManager::DISPATCH_SERIAL_URL));
    RawClient c;
    ASSERT_TRUE(c.connectTo(svc.port()));
    c.send("POST /off HTTP/1.1\r\nUser-Agent: id-403\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    Wire w;
    ASSERT_TRUE(c.next(&w));
    EXPECT_TRUE(w.head.startsWith("HTTP/1.1 403 OK\r\n"));
    EXPECT_TRUE(w.head.contains("User-Agent: id-403"));
    EXPECT_EQ(w.body, R"({"code":0,"msg":"未启用API服务","result":{}})");
}
