// The remote-platform agent (tools/agent) against curl and a socat platform server, and its
// start and stop by the network service manager. All in private network namespaces; the start
// and stop also in a private PID namespace, where "killall -9" reaches only the test's processes.
#include "netsvc/drq_netmn.h"
#include "netsvc/viewwatch2qrn.h"
#include "netsvcsupport.h"
#include "periphsupport.h"
#include "platform/sys/commandrunner.h"
#include "settings/netserviceconfig.h"
#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <cstdio>
#include <memory>

namespace {

using netsvctest::post;

const QString kHeartbeatPath = QStringLiteral("/inline/bymain/heartbeat");

// The tests compare the whole object, so a flag that is absent, additional or of another type than
// bool counts as a difference.
QJsonObject flags(bool cntserver, bool reg, bool okimg, bool video)
{
    return {{"cntserver", cntserver}, {"register", reg}, {"needokimg", okimg}, {"needvideo", video}};
}

// The agent laid into the program folder and started on the settings given.
class Agent {
public:
    // The settings are written before the process starts, since their path is its only argument. A
    // control path turns on the agent's control socket through the environment. A constructor
    // cannot return a failure, so tests must check started() first.
    explicit Agent(const QJsonObject& settings, const QString& control = QString())
    {
        netsvctest::writeConfig(settings);
        const QString exe = netsvctest::layInAgent();
        if (!control.isEmpty()) {
            // Starts from a copy of the current environment because setProcessEnvironment replaces
            // the child's whole environment, PATH included.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("MM_AGENT_CONTROL", control);
            proc_.setProcessEnvironment(env);
        }
        proc_.start(exe, {NetServiceConfig::absolutePath()});
        // A started process is not yet a listening one, so this also waits until port 10431
        // accepts. Each of the two waits has up to 5 seconds.
        started_ = proc_.waitForStarted(5000) && mmtest::waitUntil([] { return netsvctest::accepts(10431); }, 5000);
    }
    // Waits for the exit as well, so that an agent started next, as in a loop over cases, finds
    // port 10431 free.
    ~Agent()
    {
        proc_.kill();
        proc_.waitForFinished(3000);
    }
    bool started() const { return started_; }
    // Reads the file afresh on each call and returns one object per line in the order written. The
    // suffix ".1" selects the older lines that were moved aside.
    QList<QJsonObject> received(const QString& suffix = QString()) const
    {
        QList<QJsonObject> out;
        const QByteArray bytes = mmtest::readFile(mmtest::programDir() + "/cnt_net/pynet_monitor/received.jsonl" + suffix);
        // The line end after the last entry leaves an empty piece, which is skipped.
        for (const QByteArray& line : bytes.split('\n'))
            if (!line.isEmpty())
                out << QJsonDocument::fromJson(line).object();
        return out;
    }

private:
    QProcess proc_;
    bool started_ = false;
};

TEST(AgentProcess, HeartbeatAnswersItsIdAndTheFourFlags)
{
    // The ports are fixed numbers, so without a namespace of its own a test could meet another
    // process on 10431 or 10432.
    MM_IN_OWN_NETNS();
    // Nothing listens on 10432 in this namespace, so there is no platform link and the four flags
    // stay false.
    Agent agent({{"devicename", "press7"}, {"serveraddr", "127.0.0.1"}, {"serverport", "10432"}});
    ASSERT_TRUE(agent.started());
    const netsvctest::Reply r = post(10431, kHeartbeatPath, {{"deviceState", "运行中"}, {"cameracount", 2}}, "hb-7");
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.head.startsWith("HTTP/1.1 200 OK\r\n")) << r.head.toStdString();
    EXPECT_TRUE(r.head.contains("\r\nUser-Agent: hb-7\r\n")) << "the reply carries the request's id";
    EXPECT_EQ(r.body, (QJsonObject{{"code", 0}, {"msg", "OK"}, {"result", flags(false, false, false, false)}}));

    // The flags belong to the heartbeat; a post to another path gets the same envelope with an
    // empty result.
    const netsvctest::Reply other = post(10431, "/inline/bymain/recordoperate", {{"remarks", "x"}}, "op-1");
    EXPECT_EQ(other.body, (QJsonObject{{"code", 0}, {"msg", "OK"}, {"result", QJsonObject()}}));

    const QList<QJsonObject> got = agent.received();
    // Stops here on a wrong count, since the lines below index into the list.
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].value("path").toString(), kHeartbeatPath);
    EXPECT_EQ(got[0].value("id").toString(), "hb-7");
    EXPECT_EQ(got[0].value("body").toObject().value("deviceState").toString(), "运行中");
    EXPECT_FALSE(got[0].value("time").toString().isEmpty());
    EXPECT_EQ(got[1].value("id").toString(), "op-1");
}

TEST(AgentProcess, PlatformConnectionSetsTheFlagsAndGetsEveryLine)
{
    MM_IN_OWN_NETNS();
    const QString platformFile = mmtest::programDir() + "/platform.txt";
    QProcess platform;
    // With -u, socat only copies what it receives to the file and sends nothing back. Without fork
    // it takes a single connection, which has to be the agent's.
    platform.start("socat", {"-u", "TCP-LISTEN:10432,bind=127.0.0.1,reuseaddr", "OPEN:" + platformFile + ",creat,append"});
    ASSERT_TRUE(platform.waitForStarted(5000));
    // Asks ss for the listening port instead of connecting to it, because a trial connection would
    // use up the only one socat accepts.
    ASSERT_TRUE(mmtest::waitUntil([] { return periph::sh("ss -ltn | grep -q :10432") == 0; }, 5000));

    QElapsedTimer t;
    t.start();
    Agent agent({{"devicename", "press7"}, {"serveraddr", "127.0.0.1"}, {"serverport", "10432"}, {"agent_needokimg", true}});
    ASSERT_TRUE(agent.started());
    QJsonObject result;
    int n = 0;
    // The agent connects to the platform in its own time, so heartbeats are repeated, each with a
    // new id, until one reports the link. The 5 seconds include the agent's start.
    while (t.elapsed() < 5000) {
        result = post(10431, kHeartbeatPath, {{"n", n}}, QStringLiteral("hb-%1").arg(n)).body.value("result").toObject();
        ++n;
        if (result.value("cntserver").toBool())
            break;
        QThread::msleep(100);
    }
    const qint64 took = t.elapsed();
    // The first heartbeat that reports the link must already carry the other flags: registered
    // because there is a device name, OK pictures because the settings ask for them, no video.
    EXPECT_EQ(result, flags(true, true, true, false)) << "after " << took << " ms";
    std::printf("platform link up after %lld ms, %d heartbeats\n", took, n);

    post(10431, "/inline/bymain/detectonceinfo", {{"result", true}, {"dtime", 5.7}}, "V18#press7@18bcfe56800");
    post(10431, "/inline/bymain/recordoperate", {{"remarks", "API: 清除计数"}}, "op-2");
    QStringList ids;
    // socat writes the file while it is being read, so the list is rebuilt from scratch on each
    // try until the last id sent is there.
    ASSERT_TRUE(mmtest::waitUntil([&] {
        ids.clear();
        for (const QByteArray& line : mmtest::readFile(platformFile).split('\n'))
            if (!line.isEmpty())
                ids << QJsonDocument::fromJson(line).object().value("id").toString();
        return ids.endsWith("op-2");
    }, 3000)) << ids.join(' ').toStdString();
    // Heartbeat n - 1 is the one that first reported the link. The lines before it are not
    // compared, since whether they reached the platform depends on when the link came up.
    EXPECT_EQ(ids.mid(ids.size() - 3), QStringList({QStringLiteral("hb-%1").arg(n - 1), "V18#press7@18bcfe56800", "op-2"}))
        << "each line the agent keeps also goes to the platform, once connected";
    // The agent's own file has the n heartbeats and the two posts, including heartbeats from
    // before the link was up.
    EXPECT_EQ(agent.received().size(), n + 2);
    platform.kill();
    platform.waitForFinished(3000);
}

TEST(AgentProcess, FlagsFollowTheSettings)
{
    MM_IN_OWN_NETNS();
    QProcess platform;
    // With fork, socat goes on listening after a connection, as each case starts a new agent that
    // connects again. What arrives is thrown away.
    platform.start("socat", {"-u", "TCP-LISTEN:10432,bind=127.0.0.1,reuseaddr,fork", "OPEN:/dev/null"});
    ASSERT_TRUE(platform.waitForStarted(5000));
    ASSERT_TRUE(mmtest::waitUntil([] { return periph::sh("ss -ltn | grep -q :10432") == 0; }, 5000));
    struct Case {
        const char* name;
        QJsonObject settings;
        QJsonObject expected;
    };
    const QJsonObject base{{"serveraddr", "127.0.0.1"}, {"serverport", "10432"}};
    // Adds the platform address only where a case has not set the key itself, so the case with
    // port 10433 keeps its own port.
    auto with = [&](QJsonObject o) {
        for (auto it = base.begin(); it != base.end(); ++it)
            if (!o.contains(it.key()))
                o.insert(it.key(), it.value());
        return o;
    };
    const Case cases[] = {
        {"no device name: connected, not registered", with({{"devicename", ""}}), flags(true, false, false, false)},
        {"device name not a string", with({{"devicename", 12}}), flags(true, false, false, false)},
        {"video and OK pictures wanted", with({{"devicename", "p"}, {"agent_needvideo", true}, {"agent_needokimg", true}}),
         flags(true, true, true, true)},
        {"wants given as strings", with({{"devicename", "p"}, {"agent_needvideo", "true"}}), flags(true, true, false, false)},
        {"no platform server", {{"devicename", "p"}}, flags(false, false, false, false)},
        {"platform port not listening", with({{"devicename", "p"}, {"serverport", "10433"}}), flags(false, false, false, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one pass of the loop: its destructor ends the process before the next case
        // writes new settings and starts another agent on the same port.
        Agent agent(c.settings);
        ASSERT_TRUE(agent.started());
        QJsonObject result;
        // The first answers may come before the platform link is up, so the flags are asked for
        // until they match or 3 seconds pass.
        mmtest::waitUntil([&] {
            result = post(10431, kHeartbeatPath, {}, "hb").body.value("result").toObject();
            return result == c.expected;
        }, 3000);
        // After a timeout the result still holds the last answer, so a failure shows which flag
        // differed.
        EXPECT_EQ(result, c.expected);
    }
    platform.kill();
    platform.waitForFinished(3000);
}

TEST(AgentProcess, ReceivedFileStaysBounded)
{
    MM_IN_OWN_NETNS();
    Agent agent({{"devicename", "press7"}});
    ASSERT_TRUE(agent.started());
    // Each line is a little over 409600 bytes. Two of them fit into 1 MiB (1048576 bytes) but
    // three, about 1228800, do not, so the third post forces the file to be moved aside.
    const QString big(400 * 1024, QLatin1Char('r'));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(post(10431, "/inline/bymain/recordoperate", {{"remarks", big}}, QStringLiteral("op-%1").arg(i)).exitCode, 0);
    const QString file = mmtest::programDir() + "/cnt_net/pynet_monitor/received.jsonl";
    EXPECT_LE(QFileInfo(file).size(), 1 << 20);
    EXPECT_LE(QFileInfo(file + ".1").size(), 1 << 20);
    QStringList ids;
    // The file moved aside holds the older lines, so it is read first to get the ids in the order
    // they were sent.
    for (const QJsonObject& o : agent.received(".1") + agent.received())
        ids << o.value("id").toString();
    EXPECT_EQ(ids, QStringList({"op-0", "op-1", "op-2"})) << "the older lines move aside whole";
}

TEST(AgentProcess, ControlSocketSetsTheFlagsAndSilence)
{
    MM_IN_OWN_NETNS();
    const QString socket = mmtest::programDir() + "/agent.ctl";
    Agent agent({{"devicename", "press7"}}, socket);
    ASSERT_TRUE(agent.started());
    // The socket file appears before the agent listens on it: wait until it answers a connection.
    ASSERT_TRUE(mmtest::waitUntil([&] {
        // A new socket for each try, so a refused attempt leaves no state behind for the next.
        QLocalSocket probe;
        probe.connectToServer(socket);
        return probe.waitForConnected(200);
    }, 5000));
    // Sends one command on a connection of its own and returns the one-line answer without its
    // line end. If it cannot connect it returns a text that matches neither "ok" nor "error".
    auto say = [&](const QByteArray& line) {
        QLocalSocket s;
        s.connectToServer(socket);
        if (!s.waitForConnected(2000))
            return QByteArray("not connected");
        s.write(line + '\n');
        s.flush();
        // An answer may arrive in several pieces: reading goes on until a whole line is there, or
        // until 2 seconds pass without data or the connection ends.
        while (!s.canReadLine() && s.waitForReadyRead(2000)) {
        }
        return s.readLine().trimmed();
    };
    // Register is given as a string on purpose and must come back as a string. Needvideo is not
    // given and comes back as false.
    EXPECT_EQ(say(R"(flags {"cntserver": true, "register": "true", "needokimg": true})"), "ok");
    EXPECT_EQ(post(10431, kHeartbeatPath, {}, "hb-1").body.value("result").toObject(),
              (QJsonObject{{"cntserver", true}, {"register", "true"}, {"needokimg", true}, {"needvideo", false}}))
        << "the flags given replace the agent's own, whatever their type";
    // Without an object the command withdraws the override. With no platform set, the agent's own
    // flags are all false.
    EXPECT_EQ(say("flags"), "ok");
    EXPECT_EQ(post(10431, kHeartbeatPath, {}, "hb-2").body.value("result").toObject(), flags(false, false, false, false));
    // Valid JSON that is not an object is refused, as is an unknown command.
    EXPECT_EQ(say("flags [1]"), "error");
    EXPECT_EQ(say("louder"), "error");

    EXPECT_EQ(say("silence on"), "ok");
    // While silent the agent still accepts and keeps the message but sends no reply, so curl fails
    // and there is no head.
    const netsvctest::Reply silent = post(10431, kHeartbeatPath, {}, "hb-3");
    EXPECT_NE(silent.exitCode, 0) << "no answer: curl times out";
    EXPECT_TRUE(silent.head.isEmpty());
    EXPECT_EQ(say("silence off"), "ok");
    // A post answered again shows that silence ended without restarting the agent.
    EXPECT_EQ(post(10431, "/inline/bymain/recordoperate", {{"remarks", "x"}}, "op-1").exitCode, 0);
    QStringList ids;
    for (const QJsonObject& o : agent.received())
        ids << o.value("id").toString();
    EXPECT_EQ(ids, QStringList({"hb-1", "hb-2", "hb-3", "op-1"})) << "kept while silent too";
}

TEST(AgentStart, InitStartStartsAndStopsTheAgent)
{
    MM_IN_OWN_NET_AND_PID_NS();
    // Process 1 of a private PID namespace with its own /proc: the real killall reaches nothing else.
    mmtest::installStandIn("killall", "#!/bin/sh\nexec /usr/bin/killall \"$@\"\n");
    // This test looks at live processes, so the commands must really run and not just be recorded.
    CommandRunner::instance().setMode(CommandRunner::Mode::Real);
    // A program folder whose name a shell would read as two commands, with a blank and quotes.
    const QString folder = mmtest::programDir() + "/program dir;touch pwned 'it\"s";
    QDir().mkpath(folder);
    // The agent is started by a path relative to the current folder, so this decides which copy
    // runs.
    QDir::setCurrent(folder);
    netsvctest::layInAgent(folder);

    DRQ_NETMN* net = DRQ_NETMN::getInstance();
    // Writes the settings first and then calls initStart, which acts on them: it ends a running
    // agent and, if the function is on, starts a new one.
    auto configure = [&](bool on) {
        NetServiceConfig::writeObject(QJsonObject{{"devicename", "press7"}, {"device_worknetfunc", on}},
                                      folder + "/cnt_net/config.json");
        net->initStart();
    };
    // Process ids of earlier rounds, so an agent that survived its kill is not taken for the new
    // one.
    QList<qint64> before;
    // The first round starts an agent where none runs; the second must replace the one from the
    // first.
    for (int round = 0; round < 2; ++round) {
        configure(true);
        // Started in the background: its command line is there once its exec is done. The agent
        // killed for it can still be there a moment after the kill, on a busy machine alone
        // until the new one's exec is done: only a new one counts.
        ASSERT_TRUE(mmtest::waitUntil([&before] {
            const QList<qint64> agents = netsvctest::processes("pynet_monitor");
            return agents.size() == 1 && !before.contains(agents.first()) &&
                   !netsvctest::commandLine(agents.first()).isEmpty();
        }, 5000)) << "one new agent after round " << round << " (initStart restarts the agent)";
        const qint64 pid = netsvctest::processes("pynet_monitor").value(0);
        EXPECT_FALSE(before.contains(pid)) << "initStart restarts the agent";
        before << pid;
        // The odd folder name arrives as a single argument, with its blank, semicolon and quotes
        // intact, so the shell has not split it.
        EXPECT_EQ(netsvctest::commandLine(pid),
                  QStringList({"./cnt_net/pynet_monitor/pynet_monitor", folder + "/cnt_net/config.json"}))
            << "one argument: the absolute settings path";
        // The killed agent can hold the port for a moment while it exits (a connection to it gets
        // no answer); the new one listens once it is free: wait for a heartbeat's answer.
        QJsonObject result;
        ASSERT_TRUE(mmtest::waitUntil([&] {
            result = post(10431, kHeartbeatPath, {}, "hb").body.value("result").toObject();
            return !result.isEmpty();
        }, 10000)) << "no agent answers a heartbeat after round " << round;
        EXPECT_EQ(result, flags(false, false, false, false));
        // Switched on without a platform: nothing may be sent, whether the link to the agent is
        // already up (-3, the agent has no platform) or not yet (-2).
        const int allowed = net->isAllowSnd_2_VW();
        EXPECT_TRUE(allowed == -2 || allowed == -3) << allowed;
    }
    // Switched off, initStart only ends the agent; the waits allow for the time the process and
    // its port need to go away.
    configure(false);
    EXPECT_TRUE(mmtest::waitUntil([] { return netsvctest::processes("pynet_monitor").isEmpty(); }, 5000));
    EXPECT_TRUE(mmtest::waitUntil([] { return !netsvctest::accepts(10431); }, 3000));
    // With the function off the answer is -1, apart from -2 and -3, which mean that it is on but
    // cannot send yet.
    EXPECT_EQ(net->isAllowSnd_2_VW(), -1);
    // Had the shell cut the path at the semicolon, "touch pwned" would have left a file, so both
    // the program folder and the folder inside it are checked.
    EXPECT_FALSE(QFileInfo::exists(mmtest::programDir() + "/pwned"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/pwned"));
    // The HTTP API still answers: ending the agent does not take it down.
    EXPECT_TRUE(netsvctest::accepts(10100));
}

TEST(AgentStart, KillsAreWaitedForAndTheStartLineQuotesTheSettingsPath)
{
    MM_IN_OWN_NETNS();  // initStart also starts the HTTP API on port 10100
    // The apostrophe would end a single-quoted shell string early, so the start line has to escape
    // it.
    const QString folder = mmtest::programDir() + "/it's here";
    QDir().mkpath(folder);
    QDir::setCurrent(folder);
    DRQ_NETMN* net = DRQ_NETMN::getInstance();
    // The first settings turn the agent on, so this start gives two kills and one start line.
    mmtest::writeFile(folder + "/cnt_net/config.json", QJsonDocument(QJsonObject{{"device_worknetfunc", true}}).toJson());
    net->initStart();
    // Now the agent is off and the API on. The second call must add the two kills only, since the
    // API switch starts no agent.
    mmtest::writeFile(folder + "/cnt_net/config.json",
                      QJsonDocument(QJsonObject{{"device_worknetfunc", false}, {"device_workapifunc", true}}).toJson());
    net->initStart();
    QStringList seen;
    // Each record becomes one line of program, arguments and how it was run, so order, arguments
    // and waiting are compared together.
    for (const CommandRecord& r : CommandRunner::instance().records())
        seen << QStringLiteral("%1|%2|%3").arg(r.program, r.args.join('|'), r.detached ? "detached" : "waited");
    // The kills are waited for, so they are over before the new agent starts and cannot hit it.
    // The start is detached and ends in "&". The apostrophe in "it's here" is written as '\'':
    // close the quote, an escaped apostrophe, open the quote again. The shell then hands the agent
    // the original path as one argument.
    EXPECT_EQ(seen, QStringList({"killall|-9|pynet_monitor|waited", "killall|-9|hls_avmn|waited",
                                 "/bin/sh|-c|./cnt_net/pynet_monitor/pynet_monitor '" + mmtest::programDir() +
                                     "/it'\\''s here/cnt_net/config.json' > /dev/null 2>&1 &|detached",
                                 "killall|-9|pynet_monitor|waited", "killall|-9|hls_avmn|waited"}));
}

} // namespace
