// Real peers against a service built on the dispatcher: curl, and a python3 socket client for
// what curl never sends (pipelining, split messages, oversize heads and bodies, half-closes,
// lower-case head names), and growth attacks measured on this process, the server.
#include "netcore/httpmanager.h"
#include "netcore/netlimits.h"
#include "netcore/tcpreactor.h"
#include "platform/sys/clock.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <atomic>
#include <iostream>
#include <thread>

namespace {

// Runs a peer program while this thread keeps serving.
struct PeerRun {
    int exitCode = -1;
    QByteArray out, err;
};

// Runs this thread's event loop (the service's thread: handlers run here) until pred() holds
// or the time is up; unlike a polling wait it serves each event as it comes.
bool serveUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QEventLoop loop;
    QTimer check, deadline;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(5);
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    if (!pred())
        loop.exec();
    return pred();
}

PeerRun runPeer(const QString& program, const QStringList& args, int timeoutMs = 20000)
{
    QProcess p;
    p.start(program, args);
    PeerRun r;
    if (!p.waitForStarted(5000))
        return r;
    serveUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(2000);
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The service the peers talk to, dispatched like the appliance's HTTP API.
class PeerService : public HttpManager {
public:
    PeerService()
        : HttpManager(DRQT_TCP_SERVER)
    {
        handlers.insert("/v1/echo", [this](CTask_FormData req) {
            CTask_FormData reply = replyTo(req);
            for (auto it = req.query.constBegin(); it != req.query.constEnd(); ++it)
                reply.json.insert(it.key(), it.value());
            sendAsync(reply);
        });
        auto json = [this](CTask_FormData req) {
            CTask_FormData reply = replyTo(req);
            reply.json.insert("got", req.json);
            handled << QString::number(req.json.value("n").toInt());
            sendAsync(reply);
        };
        handlers.insert("/v1/json", json);
        // A second path with the same handler: a request for a path whose handler still runs
        // is answered 503 by design, so the pipelining test spreads its requests over two paths.
        handlers.insert("/v1/json2", json);
        handlers.insert("/v1/slow", [this](CTask_FormData req) {
            entered = true;
            release.tryAcquire(1, 15000);
            sendAsync(replyTo(req));
        });
        handlers.insert("/v1/ping", [this](CTask_FormData req) { sendAsync(replyTo(req)); });
        handlers.insert("/v1/sleep", [this](CTask_FormData req) {
            QThread::msleep(300);
            sendAsync(replyTo(req));
        });
        handlers.insert("/v1/file", [this](CTask_FormData req) {
            CTask_FormData reply = replyTo(req);
            reply.content_type = "image/jpeg";
            reply.files.insert(filePath, QByteArray());
            sendAsync(reply);
        });
    }
    static CTask_FormData replyTo(const CTask_FormData& req)
    {
        CTask_FormData r;
        r.uuid = req.uuid;
        r.session_index = req.session_index;
        return r;
    }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(reactor->port).arg(path);
    }
    QStringList handled;  // "n" of each /v1/json request, in the order handled
    std::atomic<bool> entered{false};
    QSemaphore release;
    QString filePath;
};

// The dispatcher logs a line per request: tens of thousands here. Warnings still show.
void dropInfo(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type != QtInfoMsg && type != QtDebugMsg)
        std::cerr << msg.toStdString() << std::endl;
}

class Peers : public testing::Test {
protected:
    void SetUp() override
    {
        qInstallMessageHandler(dropInfo);
        ASSERT_TRUE(svc.startReactor(QHostAddress::LocalHost, 0, HttpManager::DISPATCH_SERIAL_URL));
    }
    void TearDown() override { qInstallMessageHandler(nullptr); }
    QJsonObject python(const QString& mode, const QStringList& more = {}, int timeoutMs = 20000)
    {
        const PeerRun r = runPeer("/usr/bin/python3",
                                  QStringList{mmtest::sourceDir() + "/tests/netcore/peers/rawclient.py", mode,
                                              QString::number(svc.reactor->port)}
                                      + more,
                                  timeoutMs);
        EXPECT_EQ(r.exitCode, 0) << mode.toStdString() << ": " << r.err.toStdString();
        return QJsonDocument::fromJson(r.out).object();
    }
    PeerService svc;
};

// curl's head lines "|"-joined, the HOST line (curl's own port) made constant.
QByteArray curlHead(const QByteArray& out)
{
    QString head = QString::fromUtf8(out.left(out.indexOf("\r\n\r\n")));
    head.replace("\r\n", "|");
    head.replace(QRegularExpression("HOST: 127\\.0\\.0\\.1:\\d+"), "HOST: <peer>");
    return head.toUtf8();
}

// The User-Agent curl sends: "curl/<version>".
QByteArray curlAgent()
{
    const QList<QByteArray> words = runPeer("curl", {"-V"}).out.split(' ');
    return "curl/" + words.value(1);
}

} // namespace

TEST_F(Peers, CurlGetsQueryAnswersWithTheirExactHead)
{
    const PeerRun r = runPeer("curl", {"-s", "-i", svc.url("/v1/echo?b=x&a=1&a=2")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray body = R"({"code":0,"msg":"OK","result":{"a":"2","b":"x"}})";
    EXPECT_EQ(curlHead(r.out), "HTTP/1.1 200 OK|HOST: <peer>|User-Agent: " + curlAgent()
                                   + "|Content-Type: application/json|Content-Length: "
                                   + QByteArray::number(body.size()));
    EXPECT_TRUE(r.out.endsWith("\r\n\r\n" + body));
}

TEST_F(Peers, CurlPostsJsonAndGets404ForUnknownPaths)
{
    struct Case {
        QStringList args;
        QByteArray out;
    };
    const Case cases[] = {
        {{"-H", "Content-Type: application/json", "-H", "Expect:", "--data", R"({"n":5,"s":"é","l":[1,2]})",
          svc.url("/v1/json")},
         R"({"code":0,"msg":"OK","result":{"got":{"l":[1,2],"n":5,"s":"é"}}}200)"},
        {{svc.url("/v1/nothing/here")}, R"({"code":-1,"msg":"no found url","result":{}}404)"},
        {{"-X", "DELETE", svc.url("/v1/echo?k=v")}, R"({"code":0,"msg":"OK","result":{"k":"v"}}200)"},
    };
    for (const Case& c : cases) {
        const PeerRun r = runPeer("curl", QStringList{"-s", "-w", "%{http_code}"} + c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(QString::fromUtf8(r.out), QString::fromUtf8(c.out)) << c.args.join(' ').toStdString();
    }
}

TEST_F(Peers, CurlGets503WhileTheSameHandlerIsBusy)
{
    QByteArray second;
    std::atomic<bool> done{false};
    std::thread other([&] {
        for (int i = 0; i < 500 && !svc.entered; ++i)
            QThread::msleep(10);
        QProcess p;
        p.start("curl", {"-s", "-w", "%{http_code}", svc.url("/v1/slow")});
        p.waitForFinished(10000);
        second = p.readAllStandardOutput();
        svc.release.release();
        done = true;
    });
    const PeerRun first = runPeer("curl", {"-s", "-w", "%{http_code}", svc.url("/v1/slow")});
    serveUntil([&] { return done.load(); }, 15000);
    other.join();
    EXPECT_EQ(QString::fromUtf8(second), QStringLiteral(R"({"code":-1,"msg":"服务器忙碌中","result":{}}503)"));
    EXPECT_EQ(first.out, R"({"code":0,"msg":"OK","result":{}}200)");
}

TEST_F(Peers, CurlDownloadsAFileIntact)
{
    QByteArray data(2 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator rng(11);
    for (int i = 0; i < data.size(); i += 4)
        *reinterpret_cast<quint32*>(data.data() + i) = rng.generate();
    svc.filePath = mmtest::writeFile("alarmimage/pic.jpg", data);
    const QString out = mmtest::programDir() + "/got.jpg";
    const PeerRun r = runPeer("curl", {"-s", "-o", out, "-w", "%{http_code} %{content_type} %{size_download}",
                                       svc.url("/v1/file")});
    EXPECT_EQ(r.out, "200 image/jpeg " + QByteArray::number(data.size()));
    EXPECT_EQ(QCryptographicHash::hash(mmtest::readFile(out), QCryptographicHash::Sha256),
              QCryptographicHash::hash(data, QCryptographicHash::Sha256));
}

TEST_F(Peers, PythonPipelinedRequestsAreAllHandledInOrder)
{
    const QJsonArray msgs = python("pipeline").value("messages").toArray();
    ASSERT_EQ(msgs.size(), 3);
    const char* expect[][3] = {
        {"p1", "HTTP/1.1 200 OK", R"({"code":0,"msg":"OK","result":{"got":{"n":1}}})"},
        {"p2", "HTTP/1.1 404 Not Found", R"({"code":-1,"msg":"no found url","result":{}})"},
        {"p3", "HTTP/1.1 200 OK", R"({"code":0,"msg":"OK","result":{"got":{"n":3}}})"},
    };
    for (int i = 0; i < 3; ++i) {
        const QJsonObject m = msgs[i].toObject();
        EXPECT_EQ(m.value("id").toString().toStdString(), expect[i][0]);
        EXPECT_EQ(m.value("status").toString().toStdString(), expect[i][1]);
        EXPECT_EQ(m.value("body").toString().toStdString(), expect[i][2]);
    }
    EXPECT_EQ(svc.handled, (QStringList{"1", "3"}));
}

TEST_F(Peers, PythonSplitRequestIsReassembled)
{
    const QJsonArray msgs = python("split").value("messages").toArray();
    ASSERT_EQ(msgs.size(), 1);
    EXPECT_EQ(msgs[0].toObject().value("id").toString(), "split-1");
    EXPECT_EQ(msgs[0].toObject().value("body").toString(),
              R"({"code":0,"msg":"OK","result":{"got":{"n":42,"text":"in pieces"}}})");
}

TEST_F(Peers, PythonOversizeHeadIsAnswered431OversizeLengthIsCutOff)
{
    // A request whose head is over the bound is told so before the connection closes; a body
    // announced over the bound is cut off without an answer.
    const struct {
        const char* mode;
        const char* firstLine;
    } cases[] = {{"oversize_head", "HTTP/1.1 431 Request Header Fields Too Large"}, {"oversize_length", ""}};
    for (const auto& c : cases) {
        const QJsonObject r = python(c.mode);
        EXPECT_TRUE(r.value("closed").toBool()) << c.mode;
        EXPECT_EQ(r.value("first_line").toString().toStdString(), c.firstLine) << c.mode;
        if (!*c.firstLine) {
            EXPECT_EQ(r.value("received").toInt(), 0) << c.mode;
        }
    }
    // The service goes on serving others.
    const PeerRun r = runPeer("curl", {"-s", svc.url("/v1/echo?still=up")});
    EXPECT_EQ(r.out, R"({"code":0,"msg":"OK","result":{"still":"up"}})");
}

TEST_F(Peers, PythonStrictlySequentialRequestsNeverGet503)
{
    // Each request is sent once the reply to the one before is in: the path is always free
    // again by then, however quickly the peer answers.
    const QJsonObject r = python("sequential", {"20000"}, 120000);
    const QJsonObject statuses = r.value("statuses").toObject();
    EXPECT_EQ(statuses.value("HTTP/1.1 200 OK").toInt(), 20000) << QJsonDocument(r).toJson().toStdString();
    EXPECT_EQ(statuses.size(), 1) << QJsonDocument(r).toJson().toStdString();
}

TEST_F(Peers, PythonPipelinedRepliesLeaveInRequestOrder)
{
    // Sent while a handler of /v1/sleep runs: paths answered at once (404) and paths a handler
    // answers later, the running path among them; the replies come back in the order of the
    // requests, also when every request carries the same correlation id (as curl's and wrk's
    // do). A request of the connection is served after its own running one; another
    // connection's request of the running path is refused 503.
    const char* expect[][3] = {
        {"s1", "HTTP/1.1 200 OK", R"({"code":0,"msg":"OK","result":{}})"},
        {"e1", "HTTP/1.1 200 OK", R"({"code":0,"msg":"OK","result":{"n":"e1"}})"},
        {"n1", "HTTP/1.1 404 Not Found", R"({"code":-1,"msg":"no found url","result":{}})"},
        {"s2", "HTTP/1.1 200 OK", R"({"code":0,"msg":"OK","result":{}})"},
        {"j1", "HTTP/1.1 200 OK", R"({"code":0,"msg":"OK","result":{"got":{"n":1}}})"},
        {"n2", "HTTP/1.1 404 Not Found", R"({"code":-1,"msg":"no found url","result":{}})"},
        {"e2", "HTTP/1.1 200 OK", R"({"code":0,"msg":"OK","result":{"n":"e2"}})"},
    };
    for (const bool same : {false, true}) {
        const QJsonObject r = python("order", same ? QStringList{"same"} : QStringList{});
        const QJsonArray msgs = r.value("messages").toArray();
        ASSERT_EQ(msgs.size(), 7) << QJsonDocument(r).toJson().toStdString();
        for (int i = 0; i < 7; ++i) {
            const QJsonObject m = msgs[i].toObject();
            EXPECT_EQ(m.value("id").toString().toStdString(), same ? "same" : expect[i][0]) << i;
            EXPECT_EQ(m.value("status").toString().toStdString(), expect[i][1]) << i << " same ids: " << same;
            EXPECT_EQ(m.value("body").toString().toStdString(), expect[i][2]) << i << " same ids: " << same;
        }
        EXPECT_FALSE(r.value("closed").toBool());
        const QJsonObject other = r.value("other").toObject();
        EXPECT_EQ(other.value("status").toString().toStdString(), "HTTP/1.1 503 Service Unavailable")
            << QJsonDocument(r).toJson().toStdString();
        EXPECT_EQ(other.value("body").toString().toStdString(), R"({"code":-1,"msg":"服务器忙碌中","result":{}})");
    }
}

TEST_F(Peers, PythonLowerCaseHeadNamesFrameTheBody)
{
    const QJsonObject r = python("lowercase");
    const QJsonArray msgs = r.value("messages").toArray();
    ASSERT_EQ(msgs.size(), 2) << QJsonDocument(r).toJson().toStdString();
    EXPECT_EQ(msgs[0].toObject().value("id").toString(), "lc1");
    EXPECT_EQ(msgs[0].toObject().value("body").toString(), R"({"code":0,"msg":"OK","result":{"got":{"n":11}}})");
    EXPECT_EQ(msgs[1].toObject().value("id").toString(), "lc2");
    EXPECT_EQ(msgs[1].toObject().value("body").toString(), R"({"code":0,"msg":"OK","result":{"got":{"n":22}}})");
    EXPECT_EQ(svc.handled, (QStringList{"11", "22"}));
}

TEST_F(Peers, RequestsThatLeftClientsWaitingAreAnswered)
{
    // A JSON body that does not parse: 400 with the reason in the envelope; the connection
    // goes on serving (curl sends a second URL on it).
    const PeerRun bad = runPeer("curl", {"-s", "-w", "|%{http_code}|%{num_connects}\\n", "-H",
                                         "Content-Type: application/json", "--data", "{nope", svc.url("/v1/json"),
                                         "--next", "-s", "-w", "|%{http_code}|%{num_connects}", svc.url("/v1/echo?x=1")});
    EXPECT_EQ(QString::fromUtf8(bad.out),
              QStringLiteral(R"({"code":-1,"msg":"json error: unterminated object","result":{}}|400|1)"
                             "\n"
                             R"({"code":0,"msg":"OK","result":{"x":"1"}}|200|0)"));
    EXPECT_TRUE(svc.handled.isEmpty());

    // Another HTTP version: 505, and the server closes the connection.
    const PeerRun old = runPeer("curl", {"-s", "-i", "--http1.0", svc.url("/v1/echo?a=1")});
    EXPECT_EQ(old.exitCode, 0) << old.err.toStdString();
    EXPECT_EQ(curlHead(old.out).toStdString(), ("HTTP/1.1 505 OK|HOST: <peer>|User-Agent: " + curlAgent()
                                                 + "|Content-Length: 58|Connection: close").toStdString());
    EXPECT_TRUE(old.out.endsWith(R"({"code":-1,"msg":"http version not supported","result":{}})"));
    const QJsonObject raw10 = python("http10");
    EXPECT_EQ(raw10.value("messages").toArray().size(), 1);
    EXPECT_EQ(raw10.value("messages").toArray()[0].toObject().value("status").toString(), "HTTP/1.1 505 OK");
    EXPECT_TRUE(raw10.value("closed").toBool());

    // A peer that half-closes after its requests: each is answered, in order, then the server
    // closes (the first one's handler is still running when the peer's end is seen).
    const QJsonObject half = python("halfclose");
    const QJsonArray msgs = half.value("messages").toArray();
    ASSERT_EQ(msgs.size(), 3) << QJsonDocument(half).toJson().toStdString();
    EXPECT_EQ(msgs[0].toObject().value("status").toString(), "HTTP/1.1 200 OK");
    EXPECT_EQ(msgs[1].toObject().value("status").toString(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(msgs[2].toObject().value("body").toString(), R"({"code":0,"msg":"OK","result":{"got":{"n":3}}})");
    EXPECT_TRUE(half.value("closed").toBool());
}

// ---------------------------------------------------------------- growth attacks

namespace {

// AddressSanitizer keeps freed blocks in its quarantine and gives every block red zones: resident
// memory says nothing about the budgets there, so those builds check descriptors and answers only.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kRssMeasured = false;
#else
constexpr bool kRssMeasured = true;
#endif

// This process's resident memory and open descriptors.
struct Usage {
    qint64 rssKb = 0;
    int fds = 0;
};

Usage usageNow()
{
    Usage u;
    QFile status("/proc/self/status");
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                u.rssKb = line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    u.fds = QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
    return u;
}

// One attack by growth.py against the service while this thread keeps serving; the usage is
// sampled every 20 ms: "before" just ahead of the attack, the peak from then until the
// attacker lets go, "after" a second after that.
struct GrowthRun {
    Usage before, peak, after;
    QJsonObject result;
    QStringList phases;

    bool run(const QString& mode, quint16 port, const std::function<void(const QString&)>& onPhase = {})
    {
        QProcess p;
        p.start("/usr/bin/python3", {mmtest::sourceDir() + "/tests/netcore/peers/growth.py", mode, QString::number(port)});
        if (!p.waitForStarted(5000))
            return false;
        bool during = false;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            if (!during)
                return;
            const Usage u = usageNow();
            peak.rssKb = qMax(peak.rssKb, u.rssKb);
            peak.fds = qMax(peak.fds, u.fds);
        });
        sampler.start(20);
        QByteArray out;
        auto handle = [&](const QByteArray& line) {
            if (!line.startsWith("phase ")) {
                result = QJsonDocument::fromJson(line).object();
                return;
            }
            const QString name = QString::fromUtf8(line.mid(6));
            phases << name;
            if (name == "before") {
                before = peak = usageNow();
                during = true;
            } else if (name == "release") {
                during = false;
            } else if (name == "done") {
                after = usageNow();
            }
            if (onPhase)
                onPhase(name);
        };
        serveUntil([&] {
            out += p.readAllStandardOutput();
            int nl;
            while ((nl = out.indexOf('\n')) >= 0) {
                handle(out.left(nl).trimmed());
                out.remove(0, nl + 1);
            }
            return p.state() == QProcess::NotRunning && !p.canReadLine();
        }, 60000);
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(2000);
        }
        out += p.readAllStandardOutput();
        if (!out.trimmed().isEmpty())
            handle(out.trimmed());
        const QByteArray err = p.readAllStandardError();
        if (!err.isEmpty())
            ADD_FAILURE() << err.toStdString();
        return phases == QStringList{"before", "attack", "hold", "release", "done"};
    }

    std::string describe() const
    {
        return QStringLiteral("rss kB before %1 peak %2 after %3; fds before %4 peak %5 after %6; %7")
            .arg(before.rssKb)
            .arg(peak.rssKb)
            .arg(after.rssKb)
            .arg(before.fds)
            .arg(peak.fds)
            .arg(after.fds)
            .arg(QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact)))
            .toStdString();
    }

    // The second client got only 200s, and kept getting them while the attack ran.
    void expectLegitServed(int minDuring) const
    {
        const QJsonObject st = result.value("legit_statuses").toObject();
        EXPECT_EQ(st.keys(), QStringList{"HTTP/1.1 200 OK"}) << describe();
        EXPECT_EQ(result.value("legit_errors").toInt(), 0) << describe();
        EXPECT_GE(result.value("legit_during").toInt(), minDuring) << describe();
    }
};

} // namespace

TEST_F(Peers, GrowthPipeliningWithoutReadingIsHeldBackByTcp)
{
    GrowthRun g;
    ASSERT_TRUE(g.run("pipeline", svc.reactor->port)) << g.describe();
    std::cout << "pipeline attack: " << g.describe() << std::endl;
    // The session stops reading at 64 requests ahead of their replies: the attacker is held
    // back long before its 80 MB are out, and the process grows by a few MB at most.
    EXPECT_TRUE(g.result.value("held_back").toBool()) << g.describe();
    EXPECT_LT(g.result.value("sent").toDouble(), 40.0 * 1024 * 1024) << g.describe();
    if (kRssMeasured) {
        EXPECT_LT(g.peak.rssKb - g.before.rssKb, 16 * 1024) << g.describe();
        EXPECT_LT(g.after.rssKb - g.before.rssKb, 8 * 1024) << g.describe();
    }
    EXPECT_LE(g.peak.fds - g.before.fds, 2) << g.describe();
    EXPECT_LE(g.after.fds - g.before.fds, 1) << g.describe();
    g.expectLegitServed(50);
}

TEST_F(Peers, GrowthLargeBodiesShareOneBudget)
{
    GrowthRun g;
    ASSERT_TRUE(g.run("bodies", svc.reactor->port)) << g.describe();
    std::cout << "large bodies attack: " << g.describe() << std::endl;
    // Of four bodies just under the 64 MiB cap only one fits the budget of all sessions; it
    // is answered, the other three connections are refused at their heads.
    EXPECT_EQ(g.result.value("answered").toInt(), 1) << g.describe();
    EXPECT_EQ(g.result.value("refused").toInt(), 3) << g.describe();
    if (kRssMeasured) {
        EXPECT_LT(g.peak.rssKb - g.before.rssKb, 100 * 1024) << g.describe();
        EXPECT_LT(g.after.rssKb - g.before.rssKb, 8 * 1024) << g.describe();
    }
    EXPECT_LE(g.after.fds - g.before.fds, 1) << g.describe();
    g.expectLegitServed(20);
}

TEST_F(Peers, GrowthPartialHeadsAreEvictedAndTimedOut)
{
    // 200 connections of one address that never finish their heads: beyond the address's share
    // of the reactor's sessions its oldest stuck ones are closed to admit its new ones; the rest
    // close once their heads have been incomplete for 30 s (the clock is moved: 25 s and a
    // little closes nothing, 33 s all). The second client, of another address, is served while
    // the address's sessions are evicted, and again once the stuck ones have timed out; it asks
    // nothing while the clock moves (the reactor has looked at its session meanwhile, so that
    // no reply of it waits as untaken from before a move).
    Usage at25;
    bool closedAt33 = false;
    GrowthRun g;
    // Returns once the reactor has looked at every session's time bounds at least once more.
    auto sweptOnce = [&] {
        int seen = 0, last = svc.reactor->alive_tick.load();
        return serveUntil([&] {
            const int now = svc.reactor->alive_tick.load();
            if (now != last) {
                last = now;
                ++seen;
            }
            return seen >= 2;  // the heartbeat that swept has ended when the next one begins
        }, 5000);
    };
    const bool ok = g.run("heads", svc.reactor->port, [&](const QString& phase) {
        if (phase != "hold")
            return;
        EXPECT_TRUE(sweptOnce());
        Clock::advanceMs(25000);
        EXPECT_TRUE(sweptOnce());
        at25 = usageNow();
        Clock::advanceMs(8000);
        // Past their 30 s the stuck heads close at the reactor's next look.
        closedAt33 = serveUntil([&] { return usageNow().fds - g.before.fds <= 1; }, 3000);
    });
    ASSERT_TRUE(ok) << g.describe();
    std::cout << "partial heads attack: " << g.describe() << "; fds at 25 s " << at25.fds << std::endl;
    EXPECT_TRUE(g.result.value("legit_paused").toBool()) << g.describe();
    EXPECT_EQ(g.result.value("closed_by_server").toInt(), 200) << g.describe();
    EXPECT_TRUE(closedAt33) << "stuck heads still open 3 s after 33 s; " << g.describe();
    EXPECT_GE(g.result.value("legit_after_close").toInt(), 20) << g.describe();
    const int share = NetLimits::get().maxSessionsPerAddress;
    EXPECT_LE(g.peak.fds - g.before.fds, share + 1) << g.describe();
    EXPECT_GE(at25.fds - g.before.fds, share) << "heads younger than 30 s stay open; " << g.describe();
    EXPECT_LE(g.after.fds - g.before.fds, 1) << g.describe();
    if (kRssMeasured) {
        EXPECT_LT(g.peak.rssKb - g.before.rssKb, 16 * 1024) << g.describe();
    }
    g.expectLegitServed(50);
}
