// The WebSocket endpoints against Debian's python3-websockets: the server with python
// clients (exchange, dropped texts, one client or all, an answer given from inside the
// receiving call, an oversize message), the client with a python server (default ids, the
// ping and pong watch, failed and repeated connections).
#include "netcore/webskt_core.h"
#include "periphsupport.h"
#include "platform/sys/clock.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QMutex>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>

using periph::LogCapture;

namespace {

// A python3 websockets peer whose output lines are read as they come.
class PyPeer {
public:
    // Starts the script and returns at once. Of the arguments the first picks the peer's mode
    // ("client", "hold", "server", "silent") and the second is the port. Tests that connect to a
    // python server must therefore wait for its READY line first.
    explicit PyPeer(const QStringList& args)
    {
        // Python's error output joins the normal output, so a traceback shows up in lines() and
        // thus in the messages of failed assertions.
        proc.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Writing to a pipe, Python may take its encoding from the locale. lines() decodes UTF-8,
        // and the Chinese text in the exchange test would not survive another encoding.
        env.insert("PYTHONIOENCODING", "utf-8");
        proc.setProcessEnvironment(env);
        proc.start("/usr/bin/python3", QStringList{mmtest::sourceDir() + "/tests/netcore/peers/wspeer.py"} + args);
    }
    // A test that leaves early through a failed ASSERT still has its peer running. It is killed
    // and given up to 3 s to end before the QProcess member is destroyed.
    ~PyPeer()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(3000);
        }
    }
    // readAll() takes the new output out of the process, so it is appended to out. The result is
    // the whole output since the start, without blank lines, and can be asked for repeatedly.
    QStringList lines()
    {
        out += QString::fromUtf8(proc.readAll());
        return out.split('\n', Qt::SkipEmptyParts);
    }
    // Counts lines that begin with the given text, which is escaped so that it matches literally.
    // The count n covers the output since the start: waitFor("RECV", 2) succeeds at once if two
    // such lines came earlier.
    bool waitFor(const QString& line, int n = 1, int ms = 10000)
    {
        return mmtest::waitUntil([&] { return lines().filter(QRegularExpression("^" + QRegularExpression::escape(line))).size() >= n; }, ms);
    }
    bool waitEnd(int ms = 10000)
    {
        return mmtest::waitUntil([&] { return proc.state() == QProcess::NotRunning; }, ms);
    }
    // The payloads of the lines marked "RECV ", in the order they were printed. mid(5) cuts the
    // five characters of the marker, so "RECV {}" gives "{}".
    QStringList received()
    {
        QStringList r;
        for (const QString& l : lines())
            if (l.startsWith("RECV "))
                r << l.mid(5);
        return r;
    }
    QProcess proc;
    QString out;
};

// True when python3 can import websockets. If the interpreter does not start or takes over 10 s,
// waitForFinished() fails and the answer is false as well.
bool havePython()
{
    QProcess p;
    p.start("/usr/bin/python3", {"-c", "import websockets"});
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

// What a receiver got, from whichever thread it was called in.
struct Inbox {
    // Guards messages: the directly connected slots add from the thread that emits the signal,
    // while the test's thread polls size() and reads through at().
    QMutex mutex;
    QList<CTask_FormData_WebSkt_Json> messages;
    void add(const CTask_FormData_WebSkt_Json& m)
    {
        QMutexLocker lock(&mutex);
        messages << m;
    }
    int size()
    {
        QMutexLocker lock(&mutex);
        return messages.size();
    }
    // Returns a copy, so nothing refers into the list once the lock is gone. An index past the end
    // gives a default message instead of a crash.
    CTask_FormData_WebSkt_Json at(int i)
    {
        QMutexLocker lock(&mutex);
        return messages.value(i);
    }
};

// Builds a message to send. A null socket, the default, addresses all clients of a server; a
// client's pointer from a received message addresses that one.
CTask_FormData_WebSkt_Json message(const QString& url, const QString& agent, const QJsonObject& data, void* socket = nullptr)
{
    CTask_FormData_WebSkt_Json m;
    m.url = url;
    m.user_agent = agent;
    m.data = data;
    m.socket = socket;
    return m;
}

// Malformed text or a top-level array gives an empty object, so later look-ups yield empty values.
QJsonObject parse(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

class WebSktTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp() and keeps the test body from running, so a machine without
        // the package reports skipped tests rather than failures.
        if (!havePython())
            GTEST_SKIP() << "/usr/bin/python3 with python3-websockets is not available";
        port = periph::freeTcpPort();
    }
    quint16 port = 0;
    // As a fixture member it exists before the endpoints that the test bodies create and outlives
    // them, so their first and last log lines are captured.
    LogCapture log;
};

} // namespace

// Rejection has two forms. Without a usable object, or without user_agent, nothing is kept; when
// just data is missing or is no object, url and user_agent stay filled in and valid alone tells
// that the message is bad.
TEST(WebSktMessage, ParsingAndWireText)
{
    struct Case {
        const char* text;
        bool valid;
        const char* url;
        const char* agent;
        const char* data;
    };
    const QList<Case> cases = {
        {R"({"url":"/a","user_agent":"u-1","data":{"n":1}})", true, "/a", "u-1", R"({"n":1})"},
        {R"({"url":"/a","user_agent":"u-1","data":{}})", true, "/a", "u-1", "{}"},
        {R"({"url":5,"user_agent":true,"data":{}})", true, "5", "true", "{}"},  // converted to text
        {R"({"url":"/a","user_agent":"u-1","data":[1]})", false, "/a", "u-1", "{}"},
        {R"({"url":"/a","user_agent":"u-1"})", false, "/a", "u-1", "{}"},
        {R"({"url":"/a","data":{"n":1}})", false, "", "", "{}"},
        {R"([{"url":"/a","user_agent":"u","data":{}}])", false, "", "", "{}"},
        {R"({"url":"/a","user_agent":"u","data":{})", false, "", "", "{}"},
        {"", false, "", "", "{}"},
        // A repeated key makes the text malformed, at any level.
        {R"({"url":"/a","user_agent":"u","data":{"n":1},"data":{"n":2}})", false, "", "", "{}"},
        {R"({"url":"/a","user_agent":"u","data":{"n":[1],"\u006e":2}})", false, "", "", "{}"},
    };
    for (const Case& c : cases) {
        const CTask_FormData_WebSkt_Json m = WebSkt_Core::analyseBuffer_Setup1_Json(QString::fromUtf8(c.text));
        EXPECT_EQ(m.valid, c.valid) << c.text;
        EXPECT_EQ(m.socket, nullptr) << c.text;
        EXPECT_EQ(m.url, c.url) << c.text;
        EXPECT_EQ(m.user_agent, c.agent) << c.text;
        EXPECT_EQ(QJsonDocument(m.data).toJson(QJsonDocument::Compact).toStdString(), c.data) << c.text;
    }
    // QJsonObject keeps its keys sorted, hence data before url before user_agent whatever the
    // order of assignment. The socket and the valid flag do not go on the wire.
    EXPECT_EQ(message("/x", "id", QJsonObject{{"k", "v"}, {"n", 2}}).wireText(),
              R"({"data":{"k":"v","n":2},"url":"/x","user_agent":"id"})");
}

TEST_F(WebSktTest, ServerExchangesJsonWithPythonClients)
{
    WebSkt_Server server;
    Inbox inbox;
    // Starts at -1 so that a slot that did not run differs from a count of 0. It is atomic because
    // the slot runs in the endpoint's thread and the test reads it in its own.
    std::atomic<int> countedInside{-1};
    // Answered from inside the receiving call, in the endpoint's thread: sending and counting
    // there must not block on the server's own lock.
    QObject::connect(&server, &WebSkt_Core::sig_recv_message, &server, [&](CTask_FormData_WebSkt_Json m) {
        inbox.add(m);
        countedInside = server.isCnted();
        // Passing m.socket on sends the answer to the asking connection instead of to all clients.
        server.sendTextMessage(message("/reply", m.user_agent, QJsonObject{{"echo", m.data}}, m.socket));
    }, Qt::DirectConnection);
    ASSERT_TRUE(server.reAction(QHostAddress("127.0.0.1"), port));
    EXPECT_TRUE(server.isRunning());
    EXPECT_EQ(server.isCnted(), 0);
    // The default id is made from the time: 2024-05-17 08:15:02.034 becomes
    // "sc_webskt#20240517_081502_034", which the third reply must carry.
    Clock::setFixed(QDateTime(QDate(2024, 5, 17), QTime(8, 15, 2, 34)));

    PyPeer py({"client", QString::number(port), "3",
               R"({"url": "/a", "user_agent": "py-1", "data": {"n": 1}})",
               R"({"url": "/a", "data": {"n": 2}})",                         // no user_agent
               R"({"url": "/a", "user_agent": "py-3", "data": [3]})",        // data not an object
               "not json at all",
               R"({"url": "/b", "user_agent": "py-5", "data": {}})",
               R"({"url": "/c", "user_agent": "", "data": {"t": "中文"}})"});
    ASSERT_TRUE(py.waitFor("CLOSED")) << py.lines().join("\n").toStdString();
    // Six texts give three replies: the one without user_agent, the one with an array as data and
    // the one that is not JSON are dropped without ending the connection. An empty user_agent,
    // unlike a missing one, is accepted.
    EXPECT_EQ(py.received(), (QStringList{R"({"data":{"echo":{"n":1}},"url":"/reply","user_agent":"py-1"})",
                                          R"({"data":{"echo":{}},"url":"/reply","user_agent":"py-5"})",
                                          R"({"data":{"echo":{"t":"中文"}},"url":"/reply","user_agent":"sc_webskt#20240517_081502_034"})"}));
    // No wait is needed here: the slot stores a message before it answers, and the peer has
    // already printed all three answers.
    ASSERT_EQ(inbox.size(), 3);
    EXPECT_EQ(inbox.at(0).url, "/a");
    EXPECT_EQ(inbox.at(0).data.value("n").toInt(), 1);
    EXPECT_TRUE(inbox.at(0).valid);
    EXPECT_NE(inbox.at(0).socket, nullptr);
    EXPECT_EQ(inbox.at(1).socket, inbox.at(0).socket);
    EXPECT_EQ(inbox.at(2).data.value("t").toString(), "中文");
    EXPECT_EQ(countedInside.load(), 1);
    EXPECT_TRUE(log.waitFor("WebSkt_Server had one client disconnected: 127.0.0.1"));
    // The server handles the disconnection in its own time, after the peer has printed CLOSED, so
    // the count is polled.
    EXPECT_TRUE(mmtest::waitUntil([&] { return server.isCnted() == 0; }));
    EXPECT_EQ(log.count("WebSkt_Server has new client connected!"), 1);
}

TEST_F(WebSktTest, ServerSendsToOneClientOrToAll)
{
    WebSkt_Server server;
    Inbox inbox;
    QObject::connect(&server, &WebSkt_Core::sig_recv_message, &server, [&](CTask_FormData_WebSkt_Json m) { inbox.add(m); },
                     Qt::DirectConnection);
    ASSERT_TRUE(server.reAction(QHostAddress::LocalHost, port));
    PyPeer a({"hold", QString::number(port), "a"});
    PyPeer b({"hold", QString::number(port), "b"});
    ASSERT_TRUE(mmtest::waitUntil([&] { return inbox.size() == 2; })) << a.lines().join("\n").toStdString();
    // The two clients connect in no fixed order, so the first message may be b's. The user_agent
    // tells which connection belongs to a.
    void* sockA = inbox.at(0).user_agent == "a" ? inbox.at(0).socket : inbox.at(1).socket;
    ASSERT_NE(sockA, nullptr);
    EXPECT_EQ(server.isCnted(), 2);

    server.sendTextMessage(message("/one", "m1", {}, sockA));
    server.sendTextMessage(message("/all", "m2", {}));
    // Its address serves as a non-null pointer that matches none of the server's connections.
    int notAClient = 0;
    server.sendTextMessage(message("/all", "m3", {}, &notAClient));  // a connection it does not hold: all
    // Sent last. A WebSocket connection keeps the order of its messages, so a peer that has m4 was
    // already given what was meant for it before.
    server.sendTextMessage(message("/bye", "m4", {}));
    ASSERT_TRUE(a.waitFor("CLOSED") && b.waitFor("CLOSED")) << a.lines().join("\n").toStdString();
    auto agents = [](PyPeer& p) {
        QStringList r;
        for (const QString& t : p.received())
            r << parse(t).value("user_agent").toString();
        return r;
    };
    EXPECT_EQ(agents(a), (QStringList{"m1", "m2", "m3", "m4"}));
    // m1 is missing here because it was addressed to a's connection.
    EXPECT_EQ(agents(b), (QStringList{"m2", "m3", "m4"}));
    EXPECT_TRUE(mmtest::waitUntil([&] { return server.isCnted() == 0; }));
}

TEST_F(WebSktTest, AnOversizeMessageClosesOnlyItsConnection)
{
    WebSkt_Server server;
    Inbox inbox;
    QObject::connect(&server, &WebSkt_Core::sig_recv_message, &server, [&](CTask_FormData_WebSkt_Json m) { inbox.add(m); },
                     Qt::DirectConnection);
    ASSERT_TRUE(server.reAction(QHostAddress::LocalHost, port));
    WebSkt_Client big;
    ASSERT_TRUE(big.reAction(QHostAddress::LocalHost, port));
    // The padding alone has kMaxMessageBytes characters of one byte each in UTF-8; the JSON around
    // it takes the message over the limit.
    const QString pad(int(WebSkt_Core::kMaxMessageBytes), 'p');
    big.sendTextMessage(message("/big", "big", QJsonObject{{"pad", pad}}));
    ASSERT_TRUE(log.waitFor("WebSkt_Server had one client disconnected:", 15000)) << log.lines().join("\n").toStdString();
    // 1009 is the WebSocket close code for a message that is too big to process.
    EXPECT_TRUE(log.lines().filter("WebSkt_Server had one client disconnected:").first().contains("close code 1009"))
        << log.lines().join("\n").toStdString();
    EXPECT_EQ(inbox.size(), 0);

    // The server goes on serving.
    PyPeer py({"client", QString::number(port), "0", R"({"url": "/s", "user_agent": "small", "data": {}})"});
    ASSERT_TRUE(py.waitFor("CLOSED"));
    ASSERT_TRUE(mmtest::waitUntil([&] { return inbox.size() == 1; }));
    EXPECT_EQ(inbox.at(0).user_agent, "small");
}

TEST_F(WebSktTest, ServerThatCannotListen)
{
    // Holds the port for the whole test, so the server's own attempt to listen on it must fail.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, port));
    WebSkt_Server server;
    EXPECT_FALSE(server.reAction(QHostAddress::LocalHost, port));
    EXPECT_TRUE(log.lines().contains("websocket listen fail"));
    // The worker may end a little after reAction() has reported the failure, so its end is waited
    // for.
    EXPECT_TRUE(mmtest::waitUntil([&] { return !server.isRunning(); }));
}

TEST_F(WebSktTest, ClientExchangesJsonWithAPythonServer)
{
    PyPeer py({"server", QString::number(port)});
    ASSERT_TRUE(py.waitFor("READY")) << py.lines().join("\n").toStdString();
    WebSkt_Client client;
    Inbox inbox;
    QObject::connect(&client, &WebSkt_Core::sig_recv_message, &client, [&](CTask_FormData_WebSkt_Json m) { inbox.add(m); },
                     Qt::DirectConnection);
    EXPECT_EQ(client.isCnted(), 0);
    ASSERT_TRUE(client.reAction(QHostAddress("::ffff:127.0.0.1"), port));  // "::ffff:" is dropped from the address
    EXPECT_EQ(client.isCnted(), 1);
    EXPECT_TRUE(log.lines().contains("WebSkt_Client timer_connect_timeout.isActive() true"));
    EXPECT_TRUE(log.lines().contains("WebSkt_Client connected: 127.0.0.1"));

    // Fixed just around the two sends, so that the id filled in for the empty user_agent is known.
    // The second message brings its own id and keeps it.
    Clock::setFixed(QDateTime(QDate(2024, 5, 17), QTime(8, 15, 2, 34)));
    client.sendTextMessage(message("/q", "", QJsonObject{{"k", "v"}}));
    client.sendTextMessage(message("/q", "mine", QJsonObject{}));
    Clock::reset();  // the ping watch counts in real time
    ASSERT_TRUE(py.waitFor("RECV", 2));
    EXPECT_EQ(py.received(), (QStringList{R"({"data":{"k":"v"},"url":"/q","user_agent":"sc_webskt#20240517_081502_034"})",
                                          R"({"data":{},"url":"/q","user_agent":"mine"})"}));
    ASSERT_TRUE(mmtest::waitUntil([&] { return inbox.size() == 2; }));
    EXPECT_EQ(inbox.at(0).url, "/echo");
    EXPECT_EQ(inbox.at(0).user_agent, "sc_webskt#20240517_081502_034");
    EXPECT_EQ(inbox.at(0).data.value("got").toObject().value("k").toString(), "v");
    // For a client, the socket in a received message is its own web_socket.
    EXPECT_EQ(inbox.at(0).socket, client.web_socket.data());
    EXPECT_EQ(inbox.at(1).user_agent, "mine");

    // Pings every 900 ms are answered: still connected well past 2 s.
    mmtest::waitUntil([] { return false; }, 2500);
    EXPECT_EQ(client.isCnted(), 1);

    client.deinitialize();
    EXPECT_FALSE(client.isRunning());
    EXPECT_EQ(client.isCnted(), 0);
}

TEST_F(WebSktTest, ClientWatchesPongsAndConnectsAnew)
{
    // Nobody listens: the connection does not come within 200 ms.
    WebSkt_Client client;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(client.reAction(QHostAddress::LocalHost, port));
    // Bounds the failed attempt well above the 200 ms limit, leaving room for a slow machine while
    // still catching a call that hangs.
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_TRUE(log.lines().contains("WebSkt_Client timer_connect_timeout.isActive() false"));
    EXPECT_TRUE(mmtest::waitUntil([&] { return !client.isRunning(); }));
    EXPECT_EQ(client.isCnted(), 0);

    // A server that never answers a ping: connected at first, 0 two seconds on, the socket kept.
    PyPeer silent({"silent", QString::number(port)});
    ASSERT_TRUE(silent.waitFor("READY"));
    // The same client object is used again after its failed attempt, so a failure must leave it
    // able to start anew.
    ASSERT_TRUE(client.reAction(QHostAddress::LocalHost, port));
    EXPECT_EQ(client.isCnted(), 1);
    // A missing pong changes the count but does not close the connection: isCnted() turns 0 while
    // the socket and the worker, checked next, remain.
    EXPECT_TRUE(mmtest::waitUntil([&] { return client.isCnted() == 0; }, 3500));
    EXPECT_TRUE(client.web_socket);
    EXPECT_TRUE(client.isRunning());

    // reAction on a running client leaves the old server and connects to the new one.
    const quint16 second = periph::freeTcpPort();
    // The new server must be listening before reAction() is called, as the client gives a
    // connection just 200 ms.
    PyPeer py({"server", QString::number(second)});
    ASSERT_TRUE(py.waitFor("READY"));
    ASSERT_TRUE(client.reAction(QHostAddress::LocalHost, second));
    // The old peer's own CLOSED line shows that its connection was really ended and not merely
    // forgotten by the client.
    EXPECT_TRUE(silent.waitFor("CLOSED"));
    EXPECT_EQ(client.isCnted(), 1);
    client.sendTextMessage(message("/again", "x", {}));
    EXPECT_TRUE(py.waitFor("RECV"));
}
