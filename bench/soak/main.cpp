// bench_soak: N inspection cycles (MM_SOAK_CYCLES, default 10,000) of the real appliance through
// the simulated board, while wrk asks the HTTP API's read routes 50 times a second, mbpoll polls
// the Modbus registers 10 times a second, two subscribers take the pushes, our agent the agent
// link's reports and the shared video, and a fake USB disk the result pictures (the rig of
// tests/e2e/whole). Every 100 cycles it samples the program's resident memory, descriptors,
// sockets, threads and the files of a result folder locally and on the USB disk; at the end it
// prints a summary and checks: memory growth after the warm-up (the first 1,000 cycles, or the
// first two thirds of a shorter run) under 5 %, descriptors, sockets and threads flat, the result
// folder at its limit, every count equal to the cycles the board saw (and those to the triggers
// but for a few whose edge came while the previous cycle was busy; the pushed pictures but for a
// few stored after the next cycle started), and no GUI stall the machine itself does not show: a
// bare thread beside the appliance ticks like the stall watch (whole::HiccupProbe), and a stall
// line longer than its longest hiccup by more than the watch's limit is the appliance's own.
#include "wholerig.h"

#include "core/stallwatch.h"
#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "agente2e.h"
#include "netsvcsupport.h"

namespace {

constexpr int kKept = 50;        // pictures kept per result folder
constexpr int kPulseMs = 200;    // two passes of the cycle at least, even when one is late
constexpr int kPeriodMs = 450;   // from one trigger to the next: the writer stores a cycle's
                                 // pictures in batches every 200 ms, and only those stored
                                 // before the next cycle starts go with its record

struct Sample {
    int cycle = 0;
    qint64 rssKb = 0;
    int fds = 0, sockets = 0, threads = 0;
    int local = 0, disk = 0;
    double seconds = 0;
};

int socketsOf(qint64 pid)
{
    int n = 0;
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fdDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        char target[256] = {};
        const QByteArray path = QFile::encodeName(fdDir + QLatin1Char('/') + fd);
        const ssize_t len = ::readlink(path.constData(), target, sizeof target - 1);
        n += len > 0 && QByteArray(target, int(len)).startsWith("socket:");
    }
    return n;
}

Sample sample(const whole::Rig& rig, qint64 pid, int cycle, double seconds)
{
    Sample s;
    s.cycle = cycle;
    s.seconds = seconds;
    s.rssKb = mmtest::procStatusKb(pid, "VmRSS:");
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    s.fds = QDir(fdDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size();
    s.sockets = socketsOf(pid);
    s.threads = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::Dirs).size();
    s.local = rig.localPictures(QStringLiteral("camera1/detect2/OK"));
    s.disk = rig.diskPicturesAllDays(QStringLiteral("camera1/detect2/OK"));
    return s;
}

// wrk's script: the API's read routes in turn, two connections, each waiting 30 ms after an answer (about 50 a second).
QString wrkScript()
{
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    return mmtest::writeFile(QStringLiteral("soak.lua"), QStringLiteral(
        "local routes = {\n"
        "  {'get_product_infos', '{}'},\n"
        "  {'get_last_detectinfo', '{}'},\n"
        "  {'get_records', '{\"datetime_start\":\"%1 00:00:00\",\"datetime_end\":\"%1 23:59:59\"}'},\n"
        "  {'production_count_bytime', '{\"starttime\":\"%1 00:00:00\",\"finishtime\":\"%1 23:59:59\"}'},\n"
        "}\n"
        "local i = 0\n"
        "request = function()\n"
        "  i = i %% #routes + 1\n"
        "  return wrk.format('POST', '/v18/http/' .. routes[i][1], {['Content-Type'] = 'application/json'}, routes[i][2])\n"
        "end\n"
        "delay = function() return 30 end\n").arg(day).replace(QStringLiteral("%%"), QStringLiteral("%")).toUtf8());
}

// The cycle reports our agent received, followed while it runs: the appliance restarts the agent
// every 20 minutes (the new one is told it is connected and registered, as a real agent finds out
// from its platform) and the agent keeps its reports in a file it rotates at 1 MB.
struct AgentReports {
    QSet<QString> cycles;  // time and record id of every detectonceinfo report
    qint64 pid = 0;
    int restarts = 0;
    // A restarted agent is told at once (checked every 10 cycles): until then the appliance holds
    // its reports.
    void watchRestart(const whole::Rig& rig)
    {
        const QList<qint64> now = netsvctest::processes(QStringLiteral("pynet_monitor"));
        if (now.size() == 1 && now.first() != pid) {
            if (pid != 0)
                ++restarts;
            pid = now.first();
            agente2e::control(rig.app, R"(flags {"cntserver": true, "register": true})");
        }
    }
    void follow(const whole::Rig& rig)
    {
        watchRestart(rig);
        const QString file = rig.app.path(QStringLiteral("cnt_net/pynet_monitor/received.jsonl"));
        for (const QString& f : {file + QStringLiteral(".1"), file})
            for (const QByteArray& l : mmtest::readFile(f).split('\n'))
                if (l.contains("\"/inline/bymain/detectonceinfo\"")) {
                    const QJsonObject o = QJsonDocument::fromJson(l).object();
                    cycles.insert(o.value(QStringLiteral("time")).toString() + o.value(QStringLiteral("id")).toString());
                }
    }
};

TEST(Soak, CyclesUnderLoadLeaveResourcesFlatAndCountsEqual)
{
    const int cycles = qEnvironmentVariableIsSet("MM_SOAK_CYCLES") ? qEnvironmentVariableIntValue("MM_SOAK_CYCLES") : 10000;
    // The samples as they come, also into the file MM_SOAK_LOG names (default
    // <build>/soak-<cycles>.log), which is shown once the run in the namespaces is over.
    if (qEnvironmentVariableIsEmpty("MM_SOAK_LOG") && qEnvironmentVariableIsEmpty("MM_IN_NETNS"))
        qputenv("MM_SOAK_LOG", QFile::encodeName(mmtest::binaryDir() + QStringLiteral("/soak-%1.log").arg(cycles)));
    {
        if (qEnvironmentVariableIsEmpty("MM_IN_NETNS"))
            QFile::remove(qEnvironmentVariable("MM_SOAK_LOG"));
        QString why;
        const agente2e::Where where = agente2e::enterNamespaces(&why, cycles * kPeriodMs + 600000);
        if (where == agente2e::Where::Skipped)
            GTEST_SKIP() << why.toStdString();
        if (where == agente2e::Where::Done) {
            std::printf("%s", mmtest::readFile(qEnvironmentVariable("MM_SOAK_LOG")).constData());
            return;
        }
    }
    QFile progress(qEnvironmentVariable("MM_SOAK_LOG"));
    if (!progress.fileName().isEmpty())
        progress.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    const auto line = [&](const QString& s) {
        const QByteArray text = s.toUtf8();
        std::fputs(text.constData(), stdout);
        std::fflush(stdout);
        if (progress.isOpen()) {
            progress.write(text);
            progress.flush();
        }
    };
    const int warm = std::min(1000, std::max(100, cycles * 2 / 3 / 100 * 100));
    whole::Rig rig(1);
    rig.cycleOutput = 1;
    // Mould detection only, at once, OK signalled by a pulse: one short cycle a trigger.
    ASSERT_TRUE(rig.prepare([](WizardPara& p) {
        p.isDetectProd = 0;
        p.isDetectEnabled[0] = 0;
        p.trigInDelay[1] = 0;
        p.okNgPulse = 1;
        p.clampPulse = 1;
        p.picNumOK = kKept;
        p.picNumNG = kKept;
    }));
    QString why;
    ASSERT_TRUE(rig.start(&why)) << why.toStdString();
    ASSERT_TRUE(rig.subscribe(&why)) << why.toStdString();
    ASSERT_TRUE(rig.app.camera(QStringLiteral("select 0")).startsWith(QLatin1String("ok")));
    const qint64 pid = rig.app.pid();
    ASSERT_GT(pid, 0);

    // The load: wrk at 50 requests a second, mbpoll at 10 polls a second.
    const int loadSeconds = cycles * kPeriodMs / 1000 + 120;
    QProcess wrk, mbpoll;
    wrk.setProcessChannelMode(QProcess::MergedChannels);
    wrk.start(QStringLiteral("wrk"), {"-t1", "-c2", QStringLiteral("-d%1s").arg(loadSeconds), "--timeout", "10s", "-s", wrkScript(),
                                      "http://127.0.0.1:10100"});
    mbpoll.setStandardOutputFile(QProcess::nullDevice());
    mbpoll.setStandardErrorFile(QProcess::nullDevice());
    mbpoll.start(QStringLiteral("mbpoll"), {"-m", "tcp", "-0", "-a", "1", "-r", "0", "-c", "4", "-t", "4", "-l", "100", "-p", "502",
                                            "127.0.0.1"});
    ASSERT_TRUE(wrk.waitForStarted(5000));
    ASSERT_TRUE(mbpoll.waitForStarted(5000));
    QThread::msleep(500);

    AgentReports agent;
    agent.follow(rig);
    whole::HiccupProbe machine;
    QList<Sample> samples;
    QElapsedTimer clock;
    clock.start();
    samples << sample(rig, pid, 0, 0);
    line(QString::asprintf("%7s %9s %5s %7s %7s %6s %6s %8s\n", "cycles", "RSS kB", "fds", "sockets", "threads", "local", "disk",
                              "seconds"));
    for (int c = 1; c <= cycles; ++c) {
        // The machine signals the next stage once the appliance let it go on (the cycle's OK pulse
        // came and ended at the board), and never sooner than the period: a trigger is never an
        // edge inside a cycle, however late a loaded machine runs it.
        if (c > 1 && !rig.waitForCycle(c - 1, 5000))
            line(QString::asprintf("  cycle %d: no OK pulse at the board within 5 s\n", c - 1));
        const qint64 due = qint64(c - 1) * kPeriodMs;
        const qint64 wait = due - clock.elapsed();
        if (wait > 0)
            QThread::msleep(ulong(wait));
        ASSERT_TRUE(rig.app.pulseInput(0, kPulseMs)) << "cycle " << c;
        if (c % 10 == 0)
            agent.watchRestart(rig);
        if (c % 100 == 0) {
            ASSERT_TRUE(rig.app.running()) << "the appliance ended at cycle " << c;
            agent.follow(rig);
            if (c % 1000 == 0)
                rig.renewSubscriptions();
            const Sample s = sample(rig, pid, c, clock.elapsed() / 1000.0);
            samples << s;
            line(QString::asprintf("%7d %9lld %5d %7d %7d %6d %6d %8.0f\n", s.cycle, s.rssKb, s.fds, s.sockets, s.threads,
                                      s.local, s.disk, s.seconds));
        }
    }
    QThread::msleep(2000);
    machine.stop();

    ::kill(pid_t(mbpoll.processId()), SIGINT);
    ::kill(pid_t(wrk.processId()), SIGINT);
    mbpoll.waitForFinished(5000);
    wrk.waitForFinished(5000);

    // Every count follows the cycles the board saw. The machine waits for each cycle's end, so
    // every trigger is a cycle of its own.
    whole::Counts n = rig.counts();
    const int ran = n.cycleNum.value(0);
    mmtest::waitUntil([&] {
        n = rig.counts();
        agent.follow(rig);
        return int(agent.cycles.size()) >= ran && n.pushedInfo >= ran && n.pushedPictures >= ran;
    }, 20000);
    // The statistics are saved every 60 s.
    mmtest::waitUntil([&] { return rig.counts().statsCycles >= ran; }, 70000);
    n = rig.counts();
    agent.follow(rig);
    n.agentCycles = agent.cycles.size();
    const int stalls = rig.app.stallCount();

    const Sample* w = nullptr;
    for (const Sample& s : samples)
        if (s.cycle == warm)
            w = &s;
    ASSERT_NE(w, nullptr);
    const Sample& last = samples.last();
    int fdMin = w->fds, fdMax = w->fds, sockMin = w->sockets, sockMax = w->sockets, thrMin = w->threads, thrMax = w->threads;
    for (const Sample& s : samples) {
        if (s.cycle < warm)
            continue;
        fdMin = std::min(fdMin, s.fds), fdMax = std::max(fdMax, s.fds);
        sockMin = std::min(sockMin, s.sockets), sockMax = std::max(sockMax, s.sockets);
        thrMin = std::min(thrMin, s.threads), thrMax = std::max(thrMax, s.threads);
    }
    const double growth = 100.0 * double(last.rssKb - w->rssKb) / double(w->rssKb);
    line(QString::asprintf("\nsoak summary: %d cycles in %.0f s\n", cycles, last.seconds));
    line(QString::asprintf("  RSS after %d cycles %lld kB, at the end %lld kB: %+.2f %% (goal under 5 %%)\n", warm, w->rssKb, last.rssKb, growth));
    line(QString::asprintf("  descriptors %d..%d, sockets %d..%d, threads %d..%d after %d cycles\n", fdMin, fdMax, sockMin, sockMax, thrMin,
                thrMax, warm));
    line(QString::asprintf("  result folder camera1/detect2/OK: %d pictures kept locally (limit %d), %d on the USB disk (all days)\n", last.local,
                kKept, rig.diskPicturesAllDays(QStringLiteral("camera1/detect2/OK"))));
    line(QString::asprintf("  triggers: %d pulses, %d cycles counted (%d triggers without a cycle), %d OK pulses at the board\n",
                           cycles, ran, cycles - ran, n.boardCuts));
    line(QString::asprintf("  agent: %d cycle reports, restarted %d times by the appliance\n", n.agentCycles, agent.restarts));
    line(QString::asprintf("  counts: %s\n", qPrintable(n.text())));
    line(QString::asprintf("  pictures pushed: %d of %d (one stored after the next cycle started goes with no record)\n",
                           n.pushedPictures, ran));
    const int longestStall = rig.app.longestStallMs();
    const QList<int> hiccups = machine.hiccupsMs();
    const int longestHiccup = machine.longestMs();
    // A GUI stall counts as the appliance's own when it is longer than the machine's longest
    // hiccup in the same run by more than the watch's own limit.
    int ownStalls = 0, longestOwn = 0;
    for (int ms : rig.app.stallsMs())
        if (ms > longestHiccup + ::kStallLimitMs) {
            ++ownStalls;
            longestOwn = std::max(longestOwn, ms);
        }
    line(QString::asprintf("  machine (a bare thread beside it, ticking like the stall watch): %d ticks late by more than %d ms, the longest %d ms\n",
                           int(hiccups.size()), ::kStallLimitMs, longestHiccup));
    line(QString::asprintf("  GUI stall lines: %d, the longest %d ms; longer than the machine's longest by more than %d ms: %d (longest %d ms)\n",
                           stalls, longestStall, ::kStallLimitMs, ownStalls, longestOwn));
    const QByteArray wrkOut = wrk.readAll();
    line(QString::asprintf("  wrk: %s\n", wrkOut.right(400).constData()));

    EXPECT_TRUE(rig.app.running());
    EXPECT_LT(growth, 5.0);
    EXPECT_LE(fdMax - fdMin, 4) << "descriptors flat";
    EXPECT_LE(sockMax - sockMin, 4) << "sockets flat";
    EXPECT_LE(thrMax - thrMin, 2) << "threads flat";
    EXPECT_EQ(last.local, kKept);
    EXPECT_EQ(ran, cycles) << "triggers without a cycle";
    EXPECT_EQ(n.cycleNum.value(0), ran);
    EXPECT_EQ(n.apiDetectAll, ran);
    EXPECT_EQ(n.modbus[2], ran);
    EXPECT_EQ(n.pushedInfo, ran);
    // A short run (CI's 300 cycles) reports the GUI thread's stalls and what they cost at the board
    // without failing on them: on a shared machine a few hundred cycles are too few to tell the
    // appliance from its neighbours. The long runs hold every limit.
    const bool strict = cycles >= 1000;
    // A picture the writer stores after the next cycle has started goes with no record (and so to
    // no subscriber): on a loaded machine a few may, 2 of CI's 300 on a 2-core machine. A long run
    // holds 1 in 200, a short one 1 in 50: pushes lost in more cycles fail either.
    EXPECT_LE(ran - n.pushedPictures, ran / (strict ? 200 : 50)) << "pictures not pushed";
    // Reports made while the appliance restarts the agent (every 20 minutes) and before the new
    // one is told it is registered wait for it: every cycle reaches the agent.
    EXPECT_EQ(n.agentCycles, ran) << "cycle reports the agent did not get, " << agent.restarts << " restarts";
    // Two OK pulses run together at the board when the first one's end is late.
    if (strict) {
        EXPECT_LE(ran - n.boardCuts, ran / 200) << "OK pulses at the board";
    }
    EXPECT_EQ(n.statsCycles, ran);
    // Day folders: a run may pass midnight.
    EXPECT_EQ(rig.diskPicturesAllDays(QStringLiteral("camera1/detect2/OK")), ran);
    if (strict) {
        EXPECT_EQ(ownStalls, 0) << stalls << " stall lines, the longest " << longestStall << " ms; the machine's longest hiccup "
                                << longestHiccup << " ms";
    }
}

} // namespace
