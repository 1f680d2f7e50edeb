// Real peers against a service built on the dispatcher: curl, and a python3 socket client for
// what curl never sends (pipelining, split messages, oversize heads and bodies).
#include "netcore/httpmanager.h"
#include "netcore/tcpreactor.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {

// Runs a peer program while this thread keeps serving.
struct PeerRun {
    int exitCode = -1;
    QByteArray out, err;
};

PeerRun runPeer(const QString& program, const QStringList& args, int timeoutMs = 20000)
{
    QProcess p;
    p.start(program, args);
    PeerRun r;
    if (!p.waitForStarted(5000))
        return r;
    mmtest::waitUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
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

class Peers : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(svc.startReactor(QHostAddress::LocalHost, 0, HttpManager::DISPATCH_SERIAL_URL));
    }
    QJsonObject python(const QString& mode)
    {
        const PeerRun r = runPeer("/usr/bin/python3", {mmtest::sourceDir() + "/tests/netcore/peers/rawclient.py", mode,
                                                       QString::number(svc.reactor->port)});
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
    mmtest::waitUntil([&] { return done.load(); }, 15000);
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
    // Answers carry their request's id; a 404 is answered at once by the reactor's thread and
    // may overtake the answers that the service's thread builds.
    QMap<QString, QJsonObject> byId;
    for (const QJsonValue& v : msgs)
        byId.insert(v.toObject().value("id").toString(), v.toObject());
    const char* expect[][3] = {
        {"p1", "HTTP/1.1 200 OK", R"({"code":0,"msg":"OK","result":{"got":{"n":1}}})"},
        {"p2", "HTTP/1.1 404 Not Found", R"({"code":-1,"msg":"no found url","result":{}})"},
        {"p3", "HTTP/1.1 200 OK", R"({"code":0,"msg":"OK","result":{"got":{"n":3}}})"},
    };
    for (const auto& e : expect) {
        ASSERT_TRUE(byId.contains(e[0])) << e[0];
        EXPECT_EQ(byId[e[0]].value("status").toString().toStdString(), e[1]);
        EXPECT_EQ(byId[e[0]].value("body").toString().toStdString(), e[2]);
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

TEST_F(Peers, PythonOversizeHeadOrLengthIsCutOffWithoutAnswer)
{
    for (const QString mode : {"oversize_head", "oversize_length"}) {
        const QJsonObject r = python(mode);
        EXPECT_TRUE(r.value("closed").toBool()) << mode.toStdString();
        EXPECT_EQ(r.value("received").toInt(), 0) << mode.toStdString();
    }
    // The service goes on serving others.
    const PeerRun r = runPeer("curl", {"-s", svc.url("/v1/echo?still=up")});
    EXPECT_EQ(r.out, R"({"code":0,"msg":"OK","result":{"still":"up"}})");
}
