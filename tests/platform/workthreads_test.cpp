// Every thread and every program the appliance starts for work beside the inspection cycle runs at
// the lowest CPU priority (nice 19) and in the idle I/O class, whichever way it was started; the
// cycle's own threads and the thread that starts either keep the process's priority. Priorities
// are read where the system shows them: /proc/self/task/<tid>/stat and /proc/<pid>/stat (nice),
// ioprio_get and ionice (the I/O class).
#include "core/besideeventloop.h"
#include "platform/sys/asyncchild.h"
#include "platform/sys/commandrunner.h"
#include "platform/sys/workthreads.h"
#include "support/testsupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

pid_t thisTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Field 19 (nice) of a stat line: the fields after the command's closing parenthesis.
int niceInStat(const QByteArray& stat)
{
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return -100;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 16 ? fields.at(16).toInt() : -100;  // field 3 is at index 0
}

int niceOfThread(pid_t tid)
{
    return niceInStat(mmtest::readFile(QStringLiteral("/proc/self/task/%1/stat").arg(tid)));
}

int ioClassOfThread(pid_t tid)
{
    constexpr int kWhoProcess = 1;
    return static_cast<int>(::syscall(SYS_ioprio_get, kWhoProcess, tid)) >> 13;
}

// What "sh -c command" started by startAsync wrote, once it ended.
QByteArray asyncOutput(CommandRunner& r, const QString& command)
{
    AsyncChild child;
    QEventLoop loop;
    QObject::connect(&child, &AsyncChild::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!r.startAsync(&child, QStringLiteral("sh"), {QStringLiteral("-c"), command}))
        return QByteArray("not started");
    loop.exec();
    return child.readAll();
}

constexpr int kLowest = 19;
constexpr int kIdleClass = 3;

// What a thread saw of itself while it ran its work.
struct Seen {
    std::atomic<pid_t> tid{0};
    std::atomic<int> nice{-100};
    std::atomic<int> ioClass{-1};
    void look()
    {
        tid = thisTid();
        nice = niceOfThread(tid);
        ioClass = ioClassOfThread(tid);
    }
};

class LookingThread : public BesideThread {
public:
    explicit LookingThread(Seen* seen) : seen(seen) {}
    void run() override { seen->look(); }
    Seen* seen;
};

class LookingCycleThread : public CycleThread {
public:
    explicit LookingCycleThread(Seen* seen) : seen(seen) {}
    void run() override { seen->look(); }
    Seen* seen;
};

struct Way {
    const char* what;
    std::function<void(Seen*)> start;  // runs Seen::look on the thread and returns once it has
};

const std::vector<Way>& besideWays()
{
    static const std::vector<Way> ways = {
        {"besideThread", [](Seen* s) { besideThread([s] { s->look(); }).join(); }},
        {"a BesideThread's run()", [](Seen* s) {
             LookingThread t(s);
             t.start();
             t.wait();
         }},
        {"an object on a BesideThread's event loop", [](Seen* s) {
             BesideThread t;
             QObject there;
             there.moveToThread(&t);
             t.start();
             QMetaObject::invokeMethod(&there, [s] { s->look(); }, Qt::BlockingQueuedConnection);
             t.quit();
             t.wait();
         }},
        {"BesidePool::run", [](Seen* s) {
             BesidePool pool;
             pool.run([s] { s->look(); }).waitForFinished();
         }},
        {"BesidePool::start", [](Seen* s) {
             BesidePool pool;
             pool.start([s] { s->look(); });
             pool.waitForDone();
         }},
        {"the shared pool", [](Seen* s) { BesidePool::shared().run([s] { s->look(); }).waitForFinished(); }},
        {"runBesideEventLoop", [](Seen* s) {
             runBesideEventLoop([s] {
                 s->look();
                 return true;
             });
         }},
        {"runBesideEventLoopOnOwnThread", [](Seen* s) {
             runBesideEventLoopOnOwnThread([s] {
                 s->look();
                 return true;
             });
         }},
    };
    return ways;
}

TEST(WorkThreads, EveryWayOfStartingWorkBesideTheCycleRunsItAtTheLowestPriority)
{
    const pid_t caller = thisTid();
    const int callerNice = niceOfThread(caller);
    const int callerIo = ioClassOfThread(caller);
    ASSERT_NE(callerNice, kLowest);
    for (const Way& way : besideWays()) {
        SCOPED_TRACE(way.what);
        Seen seen;
        way.start(&seen);
        ASSERT_NE(seen.tid.load(), 0);
        EXPECT_NE(seen.tid.load(), caller) << "the work ran on the calling thread";
        EXPECT_EQ(seen.nice.load(), kLowest);
        EXPECT_EQ(seen.ioClass.load(), kIdleClass);
        EXPECT_EQ(niceOfThread(caller), callerNice) << "the calling thread was lowered";
        EXPECT_EQ(ioClassOfThread(caller), callerIo);
    }
}

TEST(WorkThreads, TheCyclesOwnThreadsKeepTheProcesssPriority)
{
    const int processNice = niceInStat(mmtest::readFile(QStringLiteral("/proc/self/stat")));
    const std::vector<Way> ways = {
        {"cycleThread", [](Seen* s) { cycleThread([s] { s->look(); }).join(); }},
        {"a CycleThread's run()", [](Seen* s) {
             LookingCycleThread t(s);
             t.start();
             t.wait();
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        Seen seen;
        way.start(&seen);
        EXPECT_EQ(seen.nice.load(), processNice);
        EXPECT_NE(seen.ioClass.load(), kIdleClass);
    }
}

// A pool's thread is lowered for its job, not for good: the shared pool also runs Qt's own jobs.
// And a job lowered twice over (a lowered stretch inside lowered work) stays low to its end.
TEST(WorkThreads, APoolThreadIsLowForItsJobAloneAndNestedLoweringHoldsToTheEnd)
{
    const int processNice = niceInStat(mmtest::readFile(QStringLiteral("/proc/self/stat")));
    BesidePool pool;
    pool.setMaxThreadCount(1);
    pool.setExpiryTimeout(-1);
    Seen during, afterInner;
    pool.run([&] {
            {
                AtLowestPriority inner;
            }
            afterInner.look();
            during.look();
        })
        .waitForFinished();
    EXPECT_EQ(afterInner.nice.load(), kLowest) << "an inner stretch's end raised the job";
    EXPECT_EQ(afterInner.ioClass.load(), kIdleClass);
    ASSERT_TRUE(mmtest::waitUntil([&] { return niceOfThread(during.tid) == processNice; }, 5000))
        << "the pool's thread stayed at nice " << niceOfThread(during.tid) << " after its job";
    EXPECT_NE(ioClassOfThread(during.tid), kIdleClass);
}

// The programs the command runner starts, each way it starts them: from work beside the cycle at
// the lowest priority, from the calling (normal) thread, which waits for some of them, at its
// own. The program reports its own nice value and I/O class.
TEST(WorkThreads, AProgramRunsAtThePriorityOfTheThreadThatStartsIt)
{
    auto& r = CommandRunner::instance();
    r.setMode(CommandRunner::Mode::Real);
    const QString report = QStringLiteral("echo $(cut -d')' -f2 /proc/$$/stat | cut -d' ' -f18) $(ionice -p $$)");
    const QString file = mmtest::programDir() + QStringLiteral("/report");
    const QString toFile = report + QStringLiteral(" > ") + file + QStringLiteral(".tmp; mv ") + file + QStringLiteral(".tmp ") + file;
    const auto fromFile = [&] {
        if (!mmtest::waitUntil([&] { return QFile::exists(file); }, 10000))
            return QByteArray("no report");
        const QByteArray out = mmtest::readFile(file);
        QFile::remove(file);
        return out;
    };
    struct Start {
        const char* what;
        std::function<QByteArray()> run;
        bool beside = false;  // the calling thread serves its events meanwhile: the program is beside work
    } starts[] = {
        {"run", [&] { return r.run(QStringLiteral("sh"), {QStringLiteral("-c"), report}).out; }},
        {"shell", [&] { return r.shell(report).out; }},
        {"shellInEventLoop", [&] { return r.shellInEventLoop(report).out; }, true},
        {"startAsync", [&] { return asyncOutput(r, report); }},
        {"startDetached", [&] {
             return r.startDetached(QStringLiteral("sh"), {QStringLiteral("-c"), toFile}) ? fromFile() : QByteArray("not started");
         }},
        {"shellDetached", [&] { return r.shellDetached(toFile) ? fromFile() : QByteArray("not started"); }},
    };
    const QByteArray callers = QByteArray::number(niceOfThread(thisTid())) + ' ';
    for (const Start& s : starts) {
        SCOPED_TRACE(s.what);
        QByteArray beside;
        besideThread([&] { beside = s.run().trimmed(); }).join();
        EXPECT_EQ(beside, QByteArray("19 idle"));
        const QByteArray own = s.run().trimmed();
        if (s.beside)
            EXPECT_EQ(own, QByteArray("19 idle"));
        else
            EXPECT_TRUE(own.startsWith(callers) && !own.endsWith("idle")) << own.constData();
    }
}

// The scheduler shares the processor between sessions first (one group each, weighed whatever
// the nice values in it), then between the tasks of a session. A program started apart, in a
// session of its own, has that session at the lowest weight, whoever starts it; every other
// program stays in the appliance's session and is weighed as a part of it.
TEST(WorkThreads, AProgramStartedApartWeighsTheLeastAndEveryOtherStaysInTheAppliancesGroup)
{
    const QByteArray ownGroup = mmtest::readFile(QStringLiteral("/proc/self/autogroup")).trimmed();
    if (ownGroup.isEmpty())
        GTEST_SKIP() << "this system groups no sessions";
    const QByteArray ownName = ownGroup.split(' ').first();
    // The system's own processes, seen through the root-path seam while this case runs.
    const QString procInRoot = qEnvironmentVariable("MM_SYSROOT") + QStringLiteral("/proc");
    QDir().mkpath(qEnvironmentVariable("MM_SYSROOT"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc"), procInRoot));
    const std::shared_ptr<void> unlink(nullptr, [&](void*) { QFile::remove(procInRoot); });
    auto& r = CommandRunner::instance();
    r.setMode(CommandRunner::Mode::Real);
    const QString report = QStringLiteral("cat /proc/$$/autogroup");
    // A program apart tells its process id and stays until it has been looked at from here, after
    // the start returned.
    const QString file = mmtest::programDir() + QStringLiteral("/apart");
    const QString tell = QStringLiteral("echo $$ > %1.tmp; mv %1.tmp %1; exec sleep 60").arg(file);
    const auto groupApart = [&] {
        if (!mmtest::waitUntil([&] { return QFile::exists(file); }, 10000))
            return QByteArray("no report");
        const pid_t pid = pid_t(mmtest::readFile(file).trimmed().toInt());
        QFile::remove(file);
        const QByteArray group = mmtest::readFile(QStringLiteral("/proc/%1/autogroup").arg(pid));
        if (pid > 0)
            ::kill(pid, SIGKILL);
        return group;
    };
    struct Start {
        const char* what;
        std::function<QByteArray()> run;
        bool apart;
    } starts[] = {
        {"run", [&] { return r.run(QStringLiteral("sh"), {QStringLiteral("-c"), report}).out; }, false},
        {"shell", [&] { return r.shell(report).out; }, false},
        {"shellInEventLoop", [&] { return r.shellInEventLoop(report).out; }, false},
        {"startAsync", [&] { return asyncOutput(r, report); }, false},
        {"startDetached", [&] {
             return r.startDetached(QStringLiteral("sh"), {QStringLiteral("-c"), tell}) ? groupApart() : QByteArray("not started");
         }, true},
        {"shellDetached", [&] { return r.shellDetached(tell) ? groupApart() : QByteArray("not started"); }, true},
    };
    for (const Start& s : starts)
        for (const bool beside : {false, true}) {
            SCOPED_TRACE(std::string(s.what) + (beside ? " from work beside the cycle" : " from the cycle's thread"));
            QByteArray group;
            if (beside)
                besideThread([&] { group = s.run().trimmed(); }).join();
            else
                group = s.run().trimmed();
            if (s.apart)
                EXPECT_TRUE(group.endsWith(" nice 19") && !group.startsWith(ownName + ' ')) << group.constData();
            else
                EXPECT_EQ(group, ownGroup);
        }
}

} // namespace
