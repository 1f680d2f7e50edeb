#pragma once
// Where the GUI thread stalls: a watchdog thread of the stall watch (MM_STALL_WATCH) that notices
// while the watched thread is late (no tick for longer than a limit) and samples that thread's
// stack. The sample is taken by a real-time signal sent to the thread; its handler only writes the
// return addresses into a preallocated buffer. The watchdog turns them into names (the program's
// own symbol table, dladdr for shared libraries, demangled) outside the handler and keeps them
// until the watched thread, running again, takes them with take():
//   GUI stall at: f1 < f2 < f3 ... [in <innermost frame>, <k> of <n> samples]
// f1 is the innermost function of our own code (the program and the plug-ins beside it) the thread
// was in, f2 its caller, and so on; the bracket names the frame it was in when that was outside our
// code (a sleep, a read, an fsync of the C library, a wait of Qt). A thread held in the kernel,
// where no signal reaches it (a flush to disk, a page read from disk), is sampled on its way out,
// and the line ends with what it waited for, read while it waited:
//   GUI stall at: f1 < f2 ... [...] (in the kernel: fdatasync of <file>, asleep in <function>)
// or, without a sample, "GUI stall at: (in the kernel: ...)". A stall in which the watchdog
// was held as well (a loaded machine gave the process no core) is told so instead:
//   GUI stall at: (not sampled: the watchdog thread was held <ms> ms as well, ...)
// Nothing of this runs unless the stall watch starts it.
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <atomic>
#include <memory>

class StallSampler {
public:
    // Watches the calling thread: a gap between two tick() calls longer than sampleAfterMs is
    // sampled, every sampleEveryMs while it lasts.
    StallSampler(int sampleAfterMs, int sampleEveryMs);
    ~StallSampler();
    StallSampler(const StallSampler&) = delete;
    StallSampler& operator=(const StallSampler&) = delete;

    // Starts the watchdog; false (and nothing runs) when no signal or thread could be had.
    bool start();
    // Called by the watched thread each time it runs its timer.
    void tick();
    // The "GUI stall at: ..." line of the samples taken since the last take(), or an empty string
    // when none was taken; clears them.
    QString take();
    // The time, in ms, the watched thread was found waiting on a lock another thread held in the
    // gap that the last tick() ended: asleep in a futex wait (a mutex, a condition, a lock of the
    // allocator or of the C library) while its tick was overdue; once woken, the time it waits for
    // a core is queued time, not this. Looked at every 10 ms or so, each look counting the time
    // since the one before (at most kLookCapMs): a lock its holder keeps while other work has the
    // cores shows here, however little the waiting thread itself ran. Each look that finds such a
    // wait has the stack sampled: a wait for the X server's answer (the same futex wait, under
    // the display library's call) counts as displayMs instead. A look whose sample did not come
    // counts here.
    qint64 lockedMs() const;
    // The time of the same gap it was found waiting for the X server's answer.
    qint64 displayMs() const;

    // Names of the frames at the given addresses, innermost first: our own functions, and for
    // each the flag whether it is ours. Exposed for the tests.
    struct Frame {
        QString name;
        bool ours = false;
    };
    static QList<Frame> symbolise(void* const* addresses, int count);
    // What a futex wait sampled with these frames (innermost first) waits for: the X server when
    // a call of the display library lies between it and our own code, else a lock.
    enum class WaitKind { Lock, Display };
    static WaitKind waitKind(const QList<Frame>& frames);
    // The line for a set of symbolised samples (each innermost first).
    static QString line(const QList<QList<Frame>>& samples);
    // What a thread of this process waits for in the kernel: the system call with its file
    // ("fdatasync of /data/RECORD.db", "a page fault") and the kernel function it sleeps in;
    // empty when it is not waiting.
    static QString kernelWait(pid_t tid);
    // Whether a thread of this process is asleep in a futex wait now.
    static bool inLockWait(pid_t tid);
    // The same from the thread's /proc "syscall" and "stat" texts: asleep in a futex call. Woken
    // and waiting for a core, it is still in the call but no longer waits on the lock.
    static bool lockWaitIn(const QByteArray& syscall, const QByteArray& stat);

    static constexpr const char kLinePrefix[] = "GUI stall at: ";
    // A stall without a sample is told as the process waiting for a core when the watchdog
    // itself woke this much late in it.
    static constexpr int kHeldWatchdogMs = 30;
    // Lock waits are looked for once the watched thread's tick is this late (the stall watch
    // ticks every 20 ms); one look counts at most kLookCapMs, so that a watchdog held itself
    // never counts the time it did not look.
    static constexpr int kLookForLocksAfterMs = 25;
    static constexpr int kLookCapMs = 20;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
