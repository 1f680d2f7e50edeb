#include <unistd.h>
#include "platform/sys/asyncchild.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "platform/sys/deskstandin.h"
#include "platform/sys/ioctlaccess.h"
#include "platform/sys/syspath.h"
#include "support/progressstandins.h"
#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <csignal>
#include <functional>
#include <sys/mman.h>
#include <sys/resource.h>
#include <gtest/gtest.h>

TEST(CommandRunner, RecordsInsteadOfRunningByDefaultInTests)
{
    auto& r = CommandRunner::instance();
    const QString marker = mmtest::programDir() + "/ran";
    const CommandResult res = r.shell("touch " + marker);
    EXPECT_TRUE(res.ok());
    EXPECT_FALSE(QFile::exists(marker));
    r.run("bash", {"-c", "blkid"}, 1000);
    r.shellDetached("notify-send x");
    EXPECT_EQ(r.recorded(), (QStringList{"touch " + marker, "bash -c blkid", "notify-send x"}));
    EXPECT_TRUE(r.records().at(2).detached);
}

TEST(CommandRunner, CannedAnswersMatchTheFirstPattern)
{
    auto& r = CommandRunner::instance();
    CommandResult blk;
    blk.started = blk.finished = true;
    blk.exitCode = 0;
    blk.out = "/dev/sda1: UUID=\"abc\" TYPE=\"ext4\"\n";
    r.addCanned("^bash -c blkid$", blk);
    CommandResult fail;
    fail.started = fail.finished = true;
    fail.exitCode = 3;
    r.addCanned("ping", fail);
    EXPECT_EQ(r.run("bash", {"-c", "blkid"}).out, blk.out);
    EXPECT_EQ(r.shell("ping -c 1 10.0.0.1").exitCode, 3);
    EXPECT_EQ(r.shell("ls").exitCode, 0);
}

TEST(CommandRunner, RealModeRunsAndCapturesOutput)
{
    auto& r = CommandRunner::instance();
    r.setMode(CommandRunner::Mode::Real);
    CommandResult res = r.shell("echo hello; echo oops >&2; exit 4");
    EXPECT_TRUE(res.started);
    EXPECT_TRUE(res.finished);
    EXPECT_EQ(res.exitCode, 4);
    EXPECT_EQ(res.out, "hello\n");
    EXPECT_EQ(res.err, "oops\n");
    res = r.run("cat", {}, 2000, "fed");
    EXPECT_EQ(res.out, "fed");
    EXPECT_TRUE(r.recorded().isEmpty());
}

TEST(CommandRunner, RealModeKillsACommandThatOverrunsItsLimit)
{
    auto& r = CommandRunner::instance();
    r.setMode(CommandRunner::Mode::Real);
    const CommandResult res = r.run("sleep", {"5"}, 200);
    EXPECT_TRUE(res.started);
    EXPECT_FALSE(res.finished);
}

// A command bounded by its progress, not by the clock: one that goes on writing, or whose
// processes go on starting and ending, runs well past the limit; one that computes without a
// byte is ended only by the clock's ceiling; one that makes no progress, itself or in a process
// it started, is ended with every process it started, and the result says it stalled.
TEST(CommandRunner, ACommandIsEndedForNoProgressNotForItsTime)
{
    auto& r = CommandRunner::instance();
    r.setMode(CommandRunner::Mode::Real);
    struct Case {
        const char* what;
        QString command;
        int ceilingMs;
        bool finished;
        bool stalled;
    };
    const QString file = mmtest::programDir() + "/written";
    ASSERT_TRUE(mmtest::showProcesses());
    const Case cases[] = {
        {"writes a line every 40 ms for 2 s, starting nothing", "exec perl -e '$| = 1; for (1 .. 50) { select(undef, undef, undef, 0.04); print \"x\\n\" }'",
         60000, true, false},
        {"a process it started writes into a file", "( for i in $(seq 50); do sleep 0.04; echo x >> '" + file + "'; done ) & wait",
         60000, true, false},
        {"computes without a byte", "exec awk 'BEGIN { while (1) {} }'", 2500, false, false},
        {"sleeps", "sleep 30", 60000, false, true},
        {"waits on a process it started that sleeps", "sleep 30 & echo $!; wait", 60000, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgressLimit limit;
        limit.stillMs = 800;
        limit.ceilingMs = c.ceilingMs;
        const CommandResult res = r.runWhileProgressing("sh", {"-c", c.command}, limit);
        EXPECT_TRUE(res.started);
        EXPECT_EQ(res.finished, c.finished);
        EXPECT_EQ(res.stalled, c.stalled);
        if (c.finished)
            EXPECT_EQ(res.exitCode, 0);
        const QString child = QString::fromLatin1(res.out).trimmed();
        if (c.stalled && !child.isEmpty()) {
            // The process it started ends with it, not 30 s later.
            EXPECT_TRUE(mmtest::waitUntil(
                [&] {
                    const QByteArray stat = mmtest::readFile("/proc/" + child + "/stat");
                    return stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
                },
                5000))
                << "process " << child.toStdString() << " left running";
        }
    }
}

// Progress is read from /proc through the root-path seam: where the seam shows no process, no
// reading judges the command and only the ceiling holds.
TEST(CommandRunner, WhereTheSystemShowsNoProgressOnlyTheCeilingHolds)
{
    auto& r = CommandRunner::instance();
    r.setMode(CommandRunner::Mode::Real);
    ASSERT_FALSE(QFileInfo::exists(qEnvironmentVariable("MM_SYSROOT") + "/proc"));
    ProgressLimit limit;
    limit.stillMs = 100;
    limit.ceilingMs = 60000;
    const CommandResult res = r.runWhileProgressing("sh", {"-c", "sleep 0.6"}, limit);
    EXPECT_TRUE(res.ok());
    EXPECT_FALSE(res.stalled);
}

// Cases a shell-out meets: a program that is missing, one killed by a signal, one leaving a child
// behind with its output open, output and input larger than a pipe holds, a reader that ends
// before its input is written, and output handed over line by line.
TEST(CommandRunner, RealModeRunsEveryKindOfProgramToItsEnd)
{
    auto& r = CommandRunner::instance();
    r.setMode(CommandRunner::Mode::Real);
    EXPECT_FALSE(r.run("no-such-program-here", {}).started);
    CommandResult res = r.shell("kill -9 $$");
    EXPECT_TRUE(res.started);
    EXPECT_FALSE(res.finished) << "killed by a signal";
    QElapsedTimer clock;
    clock.start();
    res = r.shell("sleep 5 & echo done");
    EXPECT_TRUE(res.ok());
    EXPECT_EQ(res.out, "done\n");
    EXPECT_LT(clock.elapsed(), 3000) << "the child left behind is not waited for";
    res = r.shell("head -c 1000000 /dev/zero; echo end >&2");
    EXPECT_EQ(res.out.size(), 1000000);
    EXPECT_EQ(res.err, "end\n");
    const QByteArray big(1000000, 'x');
    EXPECT_EQ(r.run("cat", {}, 10000, big).out, big);
    res = r.run("true", {}, 10000, big);
    EXPECT_TRUE(res.ok()) << "a reader that ended before its input: no SIGPIPE here";
    QStringList lines;
    res = r.run("sh", {"-c", "printf 'a\\nb\\r\\nc'"}, 10000, QByteArray(), [&](const QByteArray& l) { lines << QString(l); });
    EXPECT_EQ(lines, (QStringList{"a", "b", "c"}));
    res = r.run("sh", {"-c", "echo started; sleep 5"}, 300, QByteArray(), [&](const QByteArray& l) { lines << QString(l); });
    EXPECT_FALSE(res.finished);
    EXPECT_EQ(res.exitCode, -1);
    EXPECT_EQ(lines.last(), "started") << "lines come while the program runs";
}

// A detached program runs in a session of its own and is waited for by someone: no zombie stays.
TEST(CommandRunner, ADetachedProgramRunsOnItsOwnAndLeavesNoZombie)
{
    auto& r = CommandRunner::instance();
    r.setMode(CommandRunner::Mode::Real);
    const QString file = mmtest::programDir() + "/detached";
    ASSERT_TRUE(r.startDetached("sh", {"-c", "echo $$ $(cut -d' ' -f6 /proc/$$/stat) > " + file + ".tmp; mv " + file + ".tmp " + file}));
    ASSERT_TRUE(mmtest::waitUntil([&] { return QFile::exists(file); }, 5000));
    const QStringList words = QString(mmtest::readFile(file)).simplified().split(' ');
    ASSERT_EQ(words.size(), 2);
    EXPECT_EQ(words[0], words[1]) << "it leads a session of its own";
    EXPECT_TRUE(mmtest::waitUntil([&] { return !QFile::exists("/proc/" + words[0]); }, 5000)) << "reaped";
    EXPECT_TRUE(r.shellDetached("exit 0"));
    EXPECT_FALSE(r.startDetached("no-such-program-here", {}));
}

// While a command runs in the event loop, the loop serves timers; its output comes back.
TEST(CommandRunner, AShellInTheEventLoopLetsTheLoopRun)
{
    auto& r = CommandRunner::instance();
    r.setMode(CommandRunner::Mode::Real);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    const CommandResult res = r.shellInEventLoop("sleep 0.4; echo over");
    EXPECT_TRUE(res.ok());
    EXPECT_EQ(res.out, "over\n");
    EXPECT_GE(ticks, 5);
    EXPECT_TRUE(r.shellInEventLoop("true").ok()) << "a command that ends at once still ends the loop";
    EXPECT_FALSE(r.shellInEventLoop("sleep 5", 200).finished);
}

// Starting a program leaves this program's memory alone: after a fork every page would be
// copy-on-write, and writing it again would fault once per page (the GUI thread stalled on this
// for a hundred milliseconds and more each time the appliance started a command).
TEST(CommandRunner, StartingAProgramDoesNotMakeThisProgramsMemoryCopyOnWrite)
{
    auto& r = CommandRunner::instance();
    r.setMode(CommandRunner::Mode::Real);
    constexpr size_t kBytes = 64u << 20;
    void* mem = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    ::madvise(mem, kBytes, MADV_NOHUGEPAGE);  // a fault per 4 kB page
    char* bytes = static_cast<char*>(mem);
    const auto faultsWriting = [&] {
        rusage before{}, after{};
        ::getrusage(RUSAGE_THREAD, &before);
        for (size_t i = 0; i < kBytes; i += 4096)
            bytes[i] += 1;
        ::getrusage(RUSAGE_THREAD, &after);
        return after.ru_minflt - before.ru_minflt;
    };
    faultsWriting();  // the pages exist
    const std::function<void()> starts[] = {
        [&] { EXPECT_TRUE(r.run("true", {}).ok()); },
        [&] { EXPECT_TRUE(r.shell("true").ok()); },
        [&] { EXPECT_TRUE(r.shellDetached("true")); },
        [&] { EXPECT_TRUE(r.startDetached("true", {})); },
        [&] {
            AsyncChild child;
            EXPECT_TRUE(r.startAsync(&child, "true", {}));
        },
    };
    for (size_t k = 0; k < std::size(starts); ++k) {
        starts[k]();
        EXPECT_LT(faultsWriting(), 1000) << "start " << k << ": of " << kBytes / 4096 << " pages";
    }
    ::munmap(mem, kBytes);
}

TEST(CommandRunner, DangerousCommandsNeverRunUnderTest)
{
    struct Case { const char* cmd; bool dangerous; };
    const Case cases[] = {
        {"reboot", true}, {"sync; reboot", true}, {"init 0", true}, {"/sbin/poweroff", true},
        {"date -s \"2024-01-01 10:00:00\"", true}, {"hwclock -w", true},
        {"umount /mnt0", true}, {"mount -t vfat /dev/sdb1 /mnt", true},
        {"ifconfig eth0 192.168.1.5", true}, {"ip route add default via 1.2.3.4", true},
        {"cp a b && sync && reboot", true}, {"bash -c 'reboot'", true},
        {"python3 ./cnt_net/kvomv20_upnetcard.py &", true}, {"sudo shutdown -h now", true},
        {"X=1 reboot", true}, {"echo $(date)", true},
        {"cp -rf a b", false}, {"sync", false}, {"tar -czf x.tar.gz y", false},
        {"blkid", false}, {"notify-send hi", false}, {"ls /mnt", false},
        {"ping -c 1 x", true},  // typed targets route traffic off the machine
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandRunner::isDangerousShell(c.cmd), c.dangerous) << c.cmd;
    EXPECT_TRUE(CommandRunner::isDangerous("reboot", {}));
    EXPECT_TRUE(CommandRunner::isDangerous("/bin/sh", {"-c", "init 0"}));
    EXPECT_FALSE(CommandRunner::isDangerous("tar", {"-xf", "a.tar"}));

    // In real mode too, as the clock editor and the lost-camera box call them.
    auto& r = CommandRunner::instance();
    r.setMode(CommandRunner::Mode::Real);
    const CommandResult res = r.shell("date -s '2001-01-01'");
    EXPECT_FALSE(res.started);
    EXPECT_FALSE(r.run("date", {"-s", "2001-01-01 00:00:00"}, 3000).started);
    EXPECT_FALSE(r.run("hwclock", {"--systohc"}, 3000).started);
    EXPECT_FALSE(r.shell("init 0").started);
    EXPECT_EQ(r.recorded(), (QStringList{"date -s '2001-01-01'", "date -s '2001-01-01 00:00:00'", "hwclock --systohc",
                                         "init 0"}));
    EXPECT_GT(QDate::currentDate().year(), 2001);
}

TEST(CommandRunner, NetworkCommandsRunOnlyInANamespaceOtherThanTheHosts)
{
    char buf[128];
    const ssize_t n = ::readlink("/proc/self/ns/net", buf, sizeof buf - 1);
    ASSERT_GT(n, 0);
    const QByteArray own(buf, int(n));
    const QByteArray saved = qgetenv("MM_HOST_NETNS");
    struct Case { const char* host; bool networkAllowed; } cases[] = {
        {"", false}, {own.constData(), false}, {"net:[1]", true},
    };
    for (const Case& c : cases) {
        qputenv("MM_HOST_NETNS", c.host);
        EXPECT_EQ(CommandRunner::inPrivateNetns(), c.networkAllowed) << c.host;
        EXPECT_EQ(CommandRunner::isDangerousShell("ifconfig eth0 up"), !c.networkAllowed) << c.host;
        EXPECT_EQ(CommandRunner::isDangerousShell("python3 ./cnt_net/kvomv20_upnetcard.py"), !c.networkAllowed);
        EXPECT_EQ(CommandRunner::isDangerous("ping", {"192.0.2.1"}), !c.networkAllowed) << c.host;
        EXPECT_TRUE(CommandRunner::isDangerousShell("reboot")) << c.host;
        EXPECT_TRUE(CommandRunner::isDangerous("date", {"-s", "2001-01-01"})) << c.host;
    }
    qputenv("MM_HOST_NETNS", saved);
    if (saved.isEmpty())
        qunsetenv("MM_HOST_NETNS");
}

TEST(CommandRunner, AnAsynchronousChildGivesTheCannedOutputWhenRecording)
{
    auto& r = CommandRunner::instance();
    CommandResult canned;
    canned.started = canned.finished = true;
    canned.exitCode = 0;
    canned.out = "64 bytes from 192.0.2.1\n";
    r.addCanned("^ping ", canned);
    AsyncChild p;
    QSignalSpy ended(&p, &AsyncChild::finished);
    ASSERT_TRUE(r.startAsync(&p, "ping", {"192.0.2.1"}));
    EXPECT_FALSE(p.isRunning()) << "no program runs";
    ASSERT_TRUE(ended.wait(3000));
    EXPECT_EQ(ended.first().first().toInt(), 0);
    EXPECT_EQ(p.readAll(), canned.out);
    EXPECT_EQ(r.recorded(), QStringList{"ping 192.0.2.1"});
    // Refused in real mode on the host's network.
    r.setMode(CommandRunner::Mode::Real);
    AsyncChild q;
    EXPECT_FALSE(r.startAsync(&q, "ping", {"192.0.2.1"}));
    EXPECT_FALSE(q.isRunning());
}

// A program beside the event loop: its output as it comes, its end and exit code, a kill, and a
// close that leaves neither a zombie nor a late finish.
TEST(CommandRunner, AnAsynchronousChildRunsBesideTheEventLoop)
{
    auto& r = CommandRunner::instance();
    r.setMode(CommandRunner::Mode::Real);
    AsyncChild child;
    QSignalSpy ended(&child, &AsyncChild::finished);

    // Output in two parts, standard error merged, the exit code.
    ASSERT_TRUE(r.startAsync(&child, "sh", {"-c", "echo one; sleep 0.3; echo two >&2; exit 3"}));
    ASSERT_TRUE(child.isRunning());
    const qint64 pid = child.processId();
    EXPECT_TRUE(mmtest::waitUntil([&] { return child.bytesAvailable() > 0; }, 3000));
    EXPECT_EQ(child.readAll(), "one\n");
    EXPECT_TRUE(ended.isEmpty()) << "it still runs";
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(ended.first().first().toInt(), 3);
    EXPECT_EQ(child.readAll(), "two\n");
    EXPECT_FALSE(child.isRunning());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid))) << "reaped";

    // Killed: it finishes with -1.
    ended.clear();
    ASSERT_TRUE(r.startAsync(&child, "sleep", {"30"}));
    child.kill();
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(ended.first().first().toInt(), -1);

    // Closed while it runs (and a canned finish cancelled by a start): no finish, no zombie.
    ended.clear();
    ASSERT_TRUE(r.startAsync(&child, "sleep", {"30"}));
    const qint64 closedPid = child.processId();
    child.close();
    EXPECT_FALSE(child.isRunning());
    child.startCanned("x");
    ASSERT_TRUE(r.startAsync(&child, "sleep", {"30"}));
    const qint64 lastPid = child.processId();
    EXPECT_TRUE(mmtest::waitUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(closedPid)); }, 3000))
        << "the closed child is reaped";
    mmtest::waitUntil([] { return false; }, 200);  // time for a late finish to show
    EXPECT_TRUE(ended.isEmpty());
    EXPECT_TRUE(child.readAll().isEmpty());

    // A program that does not exist does not start.
    AsyncChild missing;
    EXPECT_FALSE(r.startAsync(&missing, "no-such-program-here", {}));
    EXPECT_FALSE(missing.isRunning());
    child.close();
    EXPECT_TRUE(mmtest::waitUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(lastPid)); }, 3000));
}

TEST(CommandRunner, StandInsInTheNamedFolderMayRun)
{
    mmtest::installStandIn("reboot", "#!/bin/sh\necho stand-in reboot\n");
    auto& r = CommandRunner::instance();
    r.setMode(CommandRunner::Mode::Real);
    const CommandResult res = r.shell("reboot");
    EXPECT_TRUE(res.ok());
    EXPECT_EQ(res.out, "stand-in reboot\n");
}

// On a desk (MM_DESK; scripts/run sets it) the dangerous commands are refused even without
// MM_UNDER_TEST, and the machine's restart or power-off, given alone, hands over to the program's
// stand-in right after its refusal: the program starts again or ends. Other commands keep their
// refusal; recording, and a test without MM_DESK, never reach a stand-in.
TEST(CommandRunner, OnADeskTheMachinesRestartAndPowerOffHandOverToTheProgramsStandIns)
{
    enum Way { Shell, Run, Detached };
    struct Case {
        Way way;
        QString program;
        QStringList args;
        const char* standIn;  // "restart", "end" or "" for none
        bool refused;
    };
    const Case cases[] = {
        {Shell, "reboot", {}, "restart", true},
        {Run, "reboot", {}, "restart", true},
        {Run, "/sbin/reboot", {}, "restart", true},
        {Shell, " init  6 ", {}, "restart", true},
        {Detached, "reboot", {}, "restart", true},
        {Shell, "init 0", {}, "end", true},
        {Run, "init", {"0"}, "end", true},
        {Shell, "poweroff", {}, "end", true},
        {Run, "/bin/sh", {"-c", "halt"}, "end", true},
        // Not the machine's restart or power-off alone: refused, nothing more.
        {Shell, "sync; reboot", {}, "", true},
        {Shell, "reboot -f", {}, "", true},
        {Shell, "init 3", {}, "", true},
        {Shell, "date -s '2001-01-01'", {}, "", true},
        {Run, "mount", {"/dev/sdb1", "/mnt"}, "", true},
        {Shell, "true", {}, "", false},
    };
    const QString log = mmtest::programDir() + "/commands.log";
    qputenv("MM_COMMAND_LOG", QFile::encodeName(log));
    const QByteArray underTest = qgetenv("MM_UNDER_TEST");
    qunsetenv("MM_UNDER_TEST");
    qputenv("MM_DESK", "1");
    QStringList standIns;
    deskstandin::setHook([&standIns](deskstandin::Action a) {
        standIns << (a == deskstandin::Action::Restart ? "restart" : "end");
    });
    auto& r = CommandRunner::instance();
    r.setMode(CommandRunner::Mode::Real);
    QStringList expectLog;
    for (const Case& c : cases) {
        const QString text = c.way == Shell ? c.program : (QStringList{c.program} + c.args).join(' ');
        SCOPED_TRACE(text.toStdString());
        standIns.clear();
        bool started = false;
        if (c.way == Shell)
            started = r.shell(c.program, 3000).started;
        else if (c.way == Run)
            started = r.run(c.program, c.args, 3000).started;
        else
            started = r.shellDetached(c.program);
        EXPECT_EQ(started, !c.refused);
        EXPECT_EQ(standIns, *c.standIn ? QStringList{c.standIn} : QStringList{});
        if (c.refused)
            expectLog << QString("refused\t%1\t-\t%2").arg(c.way == Detached ? "detached" : "waited", c.way == Run && c.program == "/bin/sh" ? c.args.at(1) : text);
        else
            expectLog << "ran\twaited\t0\t" + text;
    }
    EXPECT_EQ(QString::fromUtf8(mmtest::readFile(log)).split('\n', Qt::SkipEmptyParts), expectLog);

    // Recording: only recorded. Under test without a desk: refused as ever, no stand-in.
    standIns.clear();
    r.setMode(CommandRunner::Mode::Recording);
    EXPECT_TRUE(r.shell("reboot").ok());
    r.setMode(CommandRunner::Mode::Real);
    qunsetenv("MM_DESK");
    qputenv("MM_UNDER_TEST", "1");
    EXPECT_FALSE(r.shell("reboot").started);
    EXPECT_FALSE(r.shell("init 0").started);
    EXPECT_TRUE(standIns.isEmpty()) << standIns.join(',').toStdString();

    deskstandin::setHook({});
    qunsetenv("MM_COMMAND_LOG");
    if (underTest.isEmpty())
        qunsetenv("MM_UNDER_TEST");
    else
        qputenv("MM_UNDER_TEST", underTest);
}

TEST(SysPath, PlacesAbsolutePathsUnderTheSysroot)
{
    EXPECT_EQ(sysPath("/dev/led"), mmtest::sysRoot() + "/dev/led");
    EXPECT_EQ(sysPath("relative/x"), "relative/x");
    qputenv("MM_SYSROOT", "/tmp/root/");
    EXPECT_EQ(sysPath("/proc/cpuinfo"), "/tmp/root/proc/cpuinfo");
    qunsetenv("MM_SYSROOT");
    EXPECT_EQ(sysPath("/proc/cpuinfo"), "/proc/cpuinfo");
    EXPECT_EQ(sysPathLocal8("/dev/ttyS0"), QByteArray("/dev/ttyS0"));
}

// Under a system root that shows its own processes, /proc/<pid> of this process and of every
// process it started (through others too) is the machine's; everything else under /proc stays
// under the root: another process's entries, the machine's tables, "self", a path that only
// looks like a process's.
TEST(SysPath, ShowsTheMachinesEntriesOfItsOwnProcessesOnly)
{
    const QByteArray saved = qgetenv("MM_SYSROOT");
    qputenv("MM_SYSROOT", "/tmp/root");
    QProcess child;
    child.start("sh", {"-c", "sleep 30 & echo $!; wait"});
    ASSERT_TRUE(child.waitForReadyRead(5000));
    const QString grandchild = QString::fromLatin1(child.readLine()).trimmed();
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QString parent = QString::number(::getppid());
    const struct {
        QString path;
        bool machines;
    } cases[] = {
        {"/proc/" + self + "/stat", true},
        {"/proc/" + QString::number(child.processId()) + "/io", true},
        {"/proc/" + QString::number(child.processId()) + "/autogroup", true},
        {"/proc/" + grandchild + "/task/" + grandchild + "/children", true},
        {"/proc/" + grandchild, true},
        {"/proc/" + parent + "/stat", false},
        {"/proc/1/autogroup", false},
        {"/proc/self/stat", false},
        {"/proc/mounts", false},
        {"/proc/net/route", false},
        {"/proc/sys/kernel/random/uuid", false},
        {"/proc/" + self + "x/stat", false},
        {"/proc/0/stat", false},
        {"/proc/-" + self + "/stat", false},
        {"/procs/" + self + "/stat", false},
        {"/proc", false},
        {"/proc/" + self + "/../1/autogroup", false},
        {"/proc/" + self + "/..", false},
        {"/proc/" + self + "/task/../../mounts", false},
    };
    for (const char* shown : {"1", ""}) {
        qputenv("MM_SYSROOT_OWN_PROCESSES", shown);
        for (const auto& c : cases)
            EXPECT_EQ(sysPath(c.path), c.machines && *shown ? c.path : "/tmp/root" + c.path) << c.path.toStdString() << " shown " << shown;
    }
    qputenv("MM_SYSROOT_OWN_PROCESSES", "1");
    ::kill(grandchild.toInt(), SIGKILL);
    child.waitForFinished(5000);
    EXPECT_EQ(sysPath("/proc/" + grandchild + "/stat"), "/tmp/root/proc/" + grandchild + "/stat") << "a process that has ended";
    qunsetenv("MM_SYSROOT_OWN_PROCESSES");
    qputenv("MM_SYSROOT", saved);
}

TEST(Clock, FixedShiftedAndMonotonic)
{
    const QDateTime t(QDate(2024, 5, 17), QTime(8, 15, 2));
    Clock::setFixed(t);
    EXPECT_EQ(Clock::now(), t);
    const qint64 m0 = Clock::monotonicMs();
    Clock::advanceMs(1500);
    EXPECT_EQ(Clock::now(), t.addMSecs(1500));
    EXPECT_GE(Clock::monotonicMs() - m0, 1500);
    Clock::reset();
    EXPECT_LE(qAbs(Clock::epochMs() - QDateTime::currentMSecsSinceEpoch()), 1000);
    const qint64 a = Clock::monotonicMs();
    EXPECT_GE(Clock::monotonicMs(), a);
}

TEST(Ioctl, HookSeesRequestWords)
{
    QList<unsigned long> seen;
    setIoctlHook([&](int, unsigned long req, void*) { seen << req; return 0; });
    EXPECT_EQ(sysIoctl(5, 0x5A0180FF, nullptr), 0);
    setIoctlHook({});
    EXPECT_EQ(seen, QList<unsigned long>{0x5A0180FFul});
    EXPECT_LT(sysIoctl(-1, 0x1234, nullptr), 0);
}
