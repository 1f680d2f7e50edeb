// The GUI-thread stall watch: a wait of the thread that runs its timer above the limit gives one
// "GUI stall <ms> ms" line; without MM_STALL_WATCH nothing is watched. With stack sampling on,
// the line is followed by "GUI stall at: ..." naming the function the thread was held in.
#include "core/stallsampler.h"
#include "core/stallwatch.h"
#include "core/threadsched.h"
#include "support/loglines.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <functional>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Functions that hold the thread for a while, by a wait or by work: the sampled stack must name
// them. Outside the anonymous namespace and never inlined, so that they keep their own frame.
namespace stallprobe {

__attribute__((noinline)) void sleepInTheGuiThread(int ms)
{
    QThread::msleep(ulong(ms));
    asm volatile("" ::: "memory");  // no tail call: the frame stays on the stack
}

__attribute__((noinline)) void workInTheGuiThread(int ms)
{
    QElapsedTimer t;
    t.start();
    volatile unsigned x = 0;
    while (t.elapsed() < ms)
        for (int i = 0; i < 10000; ++i)
            x = x * 33 + unsigned(i);
    asm volatile("" ::: "memory");
}

// A vfork's parent waits for its child where no signal reaches it, as a thread does in a flush to
// disk: the child sleeps ms before it ends.
__attribute__((noinline)) void waitInTheKernel(int ms)
{
    const pid_t child = vfork();
    if (child == 0) {
        const timespec pause{ms / 1000, (ms % 1000) * 1000000L};
        nanosleep(&pause, nullptr);
        _exit(0);
    }
    if (child > 0)
        waitpid(child, nullptr, 0);
    asm volatile("" ::: "memory");
}

} // namespace stallprobe

namespace {

// A stall line's figures.
struct StallLine {
    int ms = 0, cpuMs = 0, queuedMs = 0, waits = 0, preempted = 0;
    int lockedMs = -1;  // -1: the line has no lock figure (no stack sampling)
    int displayMs = -1;
    QString text;
};

StallLine parseStall(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(
        "GUI stall (\\d+) ms \\(cpu (\\d+) ms, queued (\\d+) ms, (\\d+) waits, (\\d+) preempted(?:, locked (\\d+) ms, display (\\d+) ms)?\\)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(),
            m.captured(5).toInt(), m.captured(6).isEmpty() ? -1 : m.captured(6).toInt(),
            m.captured(7).isEmpty() ? -1 : m.captured(7).toInt(), text};
}

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(StallWatch, ALongWaitOfTheThreadIsLoggedWithItsLateness)
{
    mmtest::LogLines log;
    StallWatch watch;
    watch.start();
    spin(3 * kStallTickMs);
    QThread::msleep(200);  // the GUI thread blocked
    spin(3 * kStallTickMs);
    ASSERT_GE(watch.stalls(), 1);
    int worst = 0;
    StallLine worstLine;
    for (const QString& l : log.lines()) {
        const StallLine line = parseStall(l);
        if (line.ms > worst) {
            worst = line.ms;
            worstLine = line;
        }
    }
    EXPECT_GE(worst, 200 - kStallTickMs - 5);
    EXPECT_LT(worst, 1000);
    EXPECT_GE(worstLine.waits, 1) << "the sleep is a wait of the thread itself";
    // Asleep, the thread stood on no run queue: the stall is its own.
    EXPECT_LT(worstLine.queuedMs, 50) << worstLine.text.toStdString();
}

// A thread that other threads keep off its core: the stall line tells that time as queued, so
// that the lateness less it (the thread's own standstill) stays small. A real-time spinner
// sharing the watch's one core holds the watch off for 150 ms.
TEST(StallWatch, TimeKeptOffTheCoreIsToldAsQueued)
{
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    int core = -1;
    for (int c = 0; c < CPU_SETSIZE && core < 0; ++c)
        if (CPU_ISSET(c, &saved))
            core = c;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);

    mmtest::LogLines log;
    StallWatch watch;
    watch.start();
    spin(3 * kStallTickMs);
    std::atomic<int> started{0};  // 1: spinning at real-time priority, -1: not allowed here
    std::thread spinner([&] {
        sched_setaffinity(0, sizeof one, &one);
        const sched_param p{1};
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) != 0) {
            started = -1;
            return;
        }
        started = 1;
        QElapsedTimer t;
        t.start();
        volatile unsigned x = 0;
        while (t.elapsed() < 150)
            x = x * 33 + 1;
    });
    while (started == 0)
        std::this_thread::yield();
    spin(3 * kStallTickMs);
    spinner.join();
    spin(3 * kStallTickMs);
    sched_setaffinity(0, sizeof saved, &saved);
    if (started < 0)
        GTEST_SKIP() << "no right to real-time priority here";

    StallLine worst;
    for (const QString& l : log.lines()) {
        const StallLine line = parseStall(l);
        if (line.ms > worst.ms)
            worst = line;
    }
    ASSERT_GE(worst.ms, 100) << log.lines().join('\n').toStdString();
    EXPECT_GE(worst.queuedMs, worst.ms - 30) << worst.text.toStdString();
    EXPECT_LT(worst.ms - worst.queuedMs, kStallLimitMs) << worst.text.toStdString();
}

TEST(StallWatch, AWaitBelowTheLimitIsNotLogged)
{
    mmtest::LogLines log;
    StallWatch watch;
    watch.start();
    spin(2 * kStallTickMs);
    QThread::msleep(kStallLimitMs / 3);
    spin(2 * kStallTickMs);
    // A loaded machine may add its own lateness; the short wait itself never reaches the limit.
    for (const QString& l : log.lines()) {
        if (l.contains(QLatin1String(kStallLinePrefix))) {
            EXPECT_GT(l.section(QLatin1String("GUI stall "), 1).section(' ', 0, 0).toInt(), kStallLimitMs);
        }
    }
    EXPECT_EQ(StallWatch::line(73), QStringLiteral("GUI stall 73 ms"));
    EXPECT_EQ(StallWatch::line(73, 2, 61, 1, 0), QStringLiteral("GUI stall 73 ms (cpu 2 ms, queued 61 ms, 1 waits, 0 preempted)"));
}

// With stack sampling on, the stall line tells the time the thread waited on a lock another thread
// held ("locked"), apart from a sleep of its own and from its own work: the lock wait of a thread
// that barely runs is what a CPU-time bound cannot see.
TEST(StallWatch, TheTimeTheThreadWaitedOnALockIsToldApart)
{
    const struct {
        const char* what;
        std::function<void(int)> hold;
        bool locked;
    } cases[] = {
        {"a lock another thread holds", [](int ms) {
             std::mutex m;
             std::atomic<bool> held{false};
             std::thread holder([&] {
                 std::lock_guard<std::mutex> lock(m);
                 held = true;
                 std::this_thread::sleep_for(std::chrono::milliseconds(ms));
             });
             while (!held)
                 std::this_thread::yield();
             m.lock();
             m.unlock();
             holder.join();
         }, true},
        {"a sleep", stallprobe::sleepInTheGuiThread, false},
        {"work", stallprobe::workInTheGuiThread, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mmtest::LogLines log;
        StallWatch watch;
        watch.sampleStacks();
        watch.start();
        spin(3 * kStallTickMs);
        c.hold(300);
        spin(3 * kStallTickMs);
        StallLine worst;
        for (const QString& l : log.lines()) {
            const StallLine line = parseStall(l);
            if (line.ms > worst.ms)
                worst = line;
        }
        ASSERT_GE(worst.ms, 200) << log.lines().join('\n').toStdString();
        ASSERT_GE(worst.lockedMs, 0) << "no lock figure: " << worst.text.toStdString();
        // Looked at every 10 ms or so: a watchdog a loaded machine holds looks less often.
        if (c.locked)
            EXPECT_GE(worst.lockedMs, 100) << worst.text.toStdString();
        else
            EXPECT_EQ(worst.lockedMs, 0) << worst.text.toStdString();
        // A lock's wait is sampled and told apart from a wait for the X server.
        EXPECT_EQ(worst.displayMs, 0) << worst.text.toStdString();
    }
    EXPECT_EQ(StallWatch::line(73, 2, 61, 1, 0, 40, 12),
              QStringLiteral("GUI stall 73 ms (cpu 2 ms, queued 61 ms, 1 waits, 0 preempted, locked 40 ms, display 12 ms)"));
}

// A futex wait is the X server's when the display library's code lies between it and our own
// (the paint or the sync waiting for the server's answer, or for its turn at the connection);
// anything else beneath our code is a lock another thread of ours holds. A display call deeper
// than our own innermost frame is not what the thread waits in.
TEST(StallWatch, AFutexWaitIsTheXServersOnlyBeneathTheDisplayLibrary)
{
    using F = StallSampler::Frame;
    using K = StallSampler::WaitKind;
    const F futex{QStringLiteral("libc.so.6+0x85f14"), false};
    const F cond{QStringLiteral("pthread_cond_wait"), false};
    const F lowLevel{QStringLiteral("__lll_lock_wait_private"), false};
    const F ours{QStringLiteral("CammerWidget::UpdateImage"), true};
    const F main{QStringLiteral("main"), true};
    const auto f = [](const char* name) { return F{QLatin1String(name), false}; };
    const struct {
        const char* what;
        QList<F> frames;
        K kind;
    } cases[] = {
        {"a paint waiting for the server's answer",
         {futex, cond, f("libxcb.so.1+0xcee5"), f("xcb_wait_for_reply"), f("QXcbConnection::sync"), ours, main}, K::Display},
        {"a reply of the 64-bit call", {futex, f("xcb_wait_for_reply64"), ours}, K::Display},
        {"a reply through the older library", {futex, cond, f("_XReply"), ours, main}, K::Display},
        {"a request checked", {futex, f("xcb_request_check"), ours}, K::Display},
        {"a flush waiting for its turn to write", {futex, cond, f("libxcb.so.1+0x10a2c"), f("xcb_flush"), ours}, K::Display},
        {"inside the library, no exported name", {futex, cond, f("libxcb.so.1+0xd1f0"), f("QXcbEventQueue::run")}, K::Display},
        {"none of ours", {futex, cond, f("xcb_wait_for_reply")}, K::Display},
        {"Qt's mutex", {futex, f("QBasicMutex::lockInternal"), ours, main}, K::Lock},
        {"the allocator's lock", {lowLevel, f("malloc"), f("QArrayData::allocate"), ours}, K::Lock},
        {"a condition of ours", {futex, cond, f("std::condition_variable::wait"), ours}, K::Lock},
        {"a lock taken by our code that the display library called",
         {futex, f("QBasicMutex::lockInternal"), ours, f("xcb_wait_for_reply"), main}, K::Lock},
        {"a lock in Qt's display plug-in, not in the library", {futex, f("QMutex::lock"), f("QXcbConnection::flush"), ours},
         K::Lock},
        {"no frames", {}, K::Lock},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StallSampler::waitKind(c.frames), c.kind) << c.what;
}

// A thread is counted as waiting on a lock only while it sleeps in the futex call: once the holder
// has woken it, it is still in the call until a core takes it, and that time is queued, not
// locked (a thread of the cycle kept off the cores by busy work beside it read as "locked" for
// the whole of a 1.7 s stall).
TEST(StallWatch, OnlyAThreadAsleepInAFutexCallWaitsOnALock)
{
    const QByteArray futex = QByteArray::number(SYS_futex) + " 0x7f2c1a40 0x80 0x2 0x0 0x0 0x0 0x7ffd 0x7f2c";
    const QByteArray poll = QByteArray::number(SYS_poll) + " 0x5611 0x3 0x13 0x0 0x0 0x0 0x7ffd 0x7f2c";
    const struct {
        const char* what;
        QByteArray syscall;
        QByteArray stat;
        bool locked;
    } cases[] = {
        {"asleep in a futex call", futex, "4711 (mouldmonitor) S 1 4711 4711 0 -1", true},
        {"woken, waiting for a core", futex, "4711 (mouldmonitor) R 1 4711 4711 0 -1", false},
        {"running", "running", "4711 (mouldmonitor) R 1 4711 4711 0 -1", false},
        {"asleep in another call", poll, "4711 (mouldmonitor) S 1 4711 4711 0 -1", false},
        {"a name with \") S\" in it, woken", futex, "4711 (a) S b) R 1 4711 4711 0 -1", false},
        {"a name with \") R\" in it, asleep", futex, "4711 (a) R b) S 1 4711 4711 0 -1", true},
        {"stopped in the call", futex, "4711 (mouldmonitor) t 1 4711 4711 0 -1", false},
        {"no state", futex, "", false},
        {"a cut stat", futex, "4711 (mouldmonitor) ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StallSampler::lockWaitIn(c.syscall, c.stat), c.locked) << c.what;

    // A real thread: asleep on a mutex another thread holds, then asleep in a sleep of its own.
    std::mutex m;
    std::atomic<pid_t> tid{0};
    std::atomic<bool> locked{false}, done{false};
    m.lock();
    std::thread waiter([&] {
        tid = pid_t(syscall(SYS_gettid));
        m.lock();
        m.unlock();
        locked = true;
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    QElapsedTimer t;
    t.start();
    bool seen = false;
    while (!seen && t.elapsed() < 10000) {
        seen = tid.load() != 0 && StallSampler::inLockWait(tid.load());
        std::this_thread::yield();
    }
    EXPECT_TRUE(seen) << "a thread asleep on a held mutex";
    m.unlock();
    const QByteArray calls = "/proc/self/task/" + QByteArray::number(tid.load()) + "/syscall";
    const QByteArray sleeping = QByteArray::number(SYS_clock_nanosleep) + ' ';
    t.restart();
    while ((!locked || !readProc(calls).startsWith(sleeping)) && t.elapsed() < 10000)
        std::this_thread::yield();
    ASSERT_TRUE(readProc(calls).startsWith(sleeping)) << readProc(calls).constData();
    EXPECT_FALSE(StallSampler::inLockWait(tid.load())) << "a thread in a sleep of its own";
    done = true;
    waiter.join();
}

// A stall in a wait for the X server's answer (a paint that waits for the server to take the
// last picture) is named by the display library's call: under it lies the same futex wait as a
// lock's, and "in libc.so.6+0x85f14" read as a lock another thread held.
TEST(StallWatch, AWaitForTheXServerIsNamedApartFromALock)
{
    using F = StallSampler::Frame;
    const F futex{QStringLiteral("libc.so.6+0x85f14"), false};
    const F cond{QStringLiteral("pthread_cond_wait"), false};
    const F ours{QStringLiteral("WizardParaWidget::SlotExportData"), true};
    const F main{QStringLiteral("main"), true};
    const struct {
        const char* what;
        QList<F> frames;
        const char* line;
    } cases[] = {
        {"a paint's wait for the server",
         {futex, cond, {QStringLiteral("libxcb.so.1+0xcee5"), false}, {QStringLiteral("xcb_wait_for_reply"), false},
          {QStringLiteral("QXcbConnection::sync"), false}, {QStringLiteral("QBackingStore::beginPaint"), false}, ours, main},
         "WizardParaWidget::SlotExportData < main [in xcb_wait_for_reply, 1 of 1 samples]"},
        {"a reply through the older library",
         {futex, {QStringLiteral("xcb_wait_for_reply64"), false}, {QStringLiteral("_XReply"), false}, ours, main},
         "WizardParaWidget::SlotExportData < main [in xcb_wait_for_reply64, 1 of 1 samples]"},
        {"a request checked", {futex, {QStringLiteral("xcb_request_check"), false}, ours},
         "WizardParaWidget::SlotExportData [in xcb_request_check, 1 of 1 samples]"},
        {"a lock", {futex, {QStringLiteral("QBasicMutex::lockInternal"), false}, ours, main},
         "WizardParaWidget::SlotExportData < main [in libc.so.6+0x85f14, 1 of 1 samples]"},
        {"a reply waited for in our own code, deeper than the innermost wait of ours",
         {futex, {QStringLiteral("QBasicMutex::lockInternal"), false}, ours, {QStringLiteral("xcb_wait_for_reply"), false}, main},
         "WizardParaWidget::SlotExportData < main [in libc.so.6+0x85f14, 1 of 1 samples]"},
        {"none of ours", {futex, cond, {QStringLiteral("xcb_wait_for_reply"), false}},
         "(none of ours) [in xcb_wait_for_reply, 1 of 1 samples]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StallSampler::line({c.frames}), QLatin1String(StallSampler::kLinePrefix) + QLatin1String(c.line)) << c.what;
}

// The stall lines and the "GUI stall at:" line that follows each of them.
QList<QPair<QString, QString>> stallsWithPlaces(const QStringList& lines)
{
    QList<QPair<QString, QString>> out;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains(QLatin1String(kStallLinePrefix)) && !lines[i].contains(QLatin1String(StallSampler::kLinePrefix)))
            out.append({lines[i], i + 1 < lines.size() && lines[i + 1].contains(QLatin1String(StallSampler::kLinePrefix))
                                      ? lines[i + 1] : QString()});
    return out;
}

TEST(StallWatch, TheSampledStackNamesTheFunctionThatHeldTheThread)
{
    const struct {
        const char* function;
        void (*hold)(int);
        const char* innermost;  // outside our code, where the thread waited; empty: not checked
    } cases[] = {
        {"stallprobe::sleepInTheGuiThread", stallprobe::sleepInTheGuiThread, "sleep"},
        {"stallprobe::workInTheGuiThread", stallprobe::workInTheGuiThread, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        mmtest::LogLines log;
        StallWatch watch;
        watch.sampleStacks();
        watch.start();
        spin(3 * kStallTickMs);
        c.hold(150);
        spin(3 * kStallTickMs);
        const auto stalls = stallsWithPlaces(log.lines());
        ASSERT_FALSE(stalls.isEmpty()) << log.lines().join('\n').toStdString();
        // The longest stall is the one of the probe (a loaded machine may add short ones).
        auto longest = std::max_element(stalls.begin(), stalls.end(), [](const auto& a, const auto& b) {
            return a.first.section(QLatin1String(kStallLinePrefix), 1).section(' ', 0, 0).toInt() <
                   b.first.section(QLatin1String(kStallLinePrefix), 1).section(' ', 0, 0).toInt();
        });
        const QString at = longest->second;
        RecordProperty(c.function, at.toStdString());
        ASSERT_TRUE(at.startsWith(QLatin1String(StallSampler::kLinePrefix))) << longest->first.toStdString() << " | " << at.toStdString();
        // Our innermost frame is the probe itself, its caller the test.
        EXPECT_TRUE(at.mid(int(strlen(StallSampler::kLinePrefix))).startsWith(QLatin1String(c.function) + QLatin1String(" < ")))
            << at.toStdString();
        EXPECT_TRUE(at.contains(QLatin1String("TheSampledStackNamesTheFunctionThatHeldTheThread"))) << at.toStdString();
        // The frame the thread was interrupted in, outside our code: the sleep of the C library
        // (not the signal's own trampoline); work of our own has no such frame.
        const QString in = QRegularExpression(QStringLiteral("\\[in ([^,\\]]+),")).match(at).captured(1);
        if (*c.innermost) {
            EXPECT_TRUE(in.contains(QLatin1String(c.innermost))) << at.toStdString();
        } else {
            EXPECT_TRUE(in.isEmpty()) << at.toStdString();
        }
        // The samples' count closes the place, or the kernel's note follows it: a look that found
        // the thread in a system call while no sample could reach it (a loaded machine).
        EXPECT_TRUE(at.contains(QRegularExpression(QStringLiteral("\\d+ of \\d+ samples\\]( \\(in the kernel: [^)]*\\))?$"))))
            << at.toStdString();
    }
}

// A stall the sampler's signal cannot enter: the place line says what the thread waited for in the
// kernel, read while it waited.
TEST(StallWatch, AThreadHeldInTheKernelIsToldWhatItWaitedFor)
{
    mmtest::LogLines log;
    StallWatch watch;
    watch.sampleStacks();
    watch.start();
    spin(3 * kStallTickMs);
    stallprobe::waitInTheKernel(200);
    spin(3 * kStallTickMs);
    const auto stalls = stallsWithPlaces(log.lines());
    ASSERT_FALSE(stalls.isEmpty()) << log.lines().join('\n').toStdString();
    bool told = false;
    for (const auto& s : stalls) {
        std::printf("%s\n%s\n", qPrintable(s.first), qPrintable(s.second));
        told = told || s.second.contains(QLatin1String("(in the kernel: vfork"));
    }
    EXPECT_TRUE(told) << log.lines().join('\n').toStdString();
}

// What a blocked thread waits for: the call, its file by descriptor or by path, and nothing for a
// thread at work.
TEST(StallWatch, KernelWaitNamesTheCallAndItsFile)
{
    const QString dir = QDir::tempPath() + QStringLiteral("/stallwatch-%1").arg(getpid());
    QDir().mkpath(dir);
    const QString fifo = dir + QStringLiteral("/no-writer");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    std::atomic<bool> stop{false};
    const struct {
        const char* what;
        std::function<void()> block;
        QString expected;  // the start of the answer; empty: none
    } cases[] = {
        {"a read of an empty pipe", [&] { char c; (void)!read(pipeFds[0], &c, 1); }, QStringLiteral("read of pipe:[")},
        {"an open of a fifo nobody writes", [&] { ::close(::open(fifo.toLocal8Bit().constData(), O_RDONLY)); },
         QStringLiteral("openat of ") + fifo},
        {"work", [&] { while (!stop) { } }, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<pid_t> tid{0};
        std::thread t([&] {
            tid = pid_t(syscall(SYS_gettid));
            c.block();
        });
        while (!tid)
            QThread::msleep(1);
        QThread::msleep(100);
        const QString got = StallSampler::kernelWait(tid);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(got.isEmpty()) << got.toStdString();
        } else {
            EXPECT_TRUE(got.startsWith(c.expected)) << got.toStdString();
            EXPECT_TRUE(got.contains(QLatin1String(", asleep in "))) << got.toStdString();
        }
        // Let the thread go: a byte for the reader, a writer for the fifo, the flag for the work.
        stop = true;
        (void)!write(pipeFds[1], "x", 1);
        ::close(::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK));
        t.join();
    }
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    QDir(dir).removeRecursively();
}

TEST(StallWatch, WithoutSamplingThereIsNoPlaceLine)
{
    mmtest::LogLines log;
    StallWatch watch;
    watch.start();
    spin(3 * kStallTickMs);
    stallprobe::sleepInTheGuiThread(150);
    spin(3 * kStallTickMs);
    EXPECT_GE(watch.stalls(), 1);
    for (const QString& l : log.lines())
        EXPECT_FALSE(l.contains(QLatin1String(StallSampler::kLinePrefix))) << l.toStdString();
}

TEST(StallWatch, OnlyWithTheEnvironmentVariable)
{
    qunsetenv("MM_STALL_WATCH");
    EXPECT_EQ(StallWatch::startFromEnvironment(), nullptr);
    qputenv("MM_STALL_WATCH", "1");
    StallWatch* watch = StallWatch::startFromEnvironment();
    qunsetenv("MM_STALL_WATCH");
    ASSERT_NE(watch, nullptr);
    delete watch;
}

} // namespace
