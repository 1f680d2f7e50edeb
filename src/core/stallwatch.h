#pragma once
// The GUI-thread stall watch: with MM_STALL_WATCH set (to anything but empty), a timer of the GUI
// thread measures how late it fires; a lateness above kStallLimitMs is logged as one warning line
//   GUI stall <milliseconds> ms (cpu <ms> ms, queued <ms> ms, <n> waits, <n> preempted, locked <ms> ms,
//             display <ms> ms)
// in the program's log (./cnt_net/workspace/log/LOG_*). Soak and end-to-end runs grep the log for
// kStallLinePrefix: the inspection cycle, the HTTP and Modbus handlers and the statistics counting
// all share the GUI thread, so a wait there delays every one of them. The part in brackets tells
// where the time went: the thread's own work (cpu), the time it stood ready for a core while other
// threads had the cores (queued: a loaded machine), the waits it entered itself (sleeps, blocking
// reads, process waits) and the times it was preempted; with stack sampling on, the time it was
// found waiting on a lock another thread held (locked: a mutex, a condition, a lock of the
// allocator or of the C library), which stretches with the holder's time off the cores and so
// counts apart from its own CPU time; and the time it was found waiting for the X server's answer
// (display: the same kind of wait, beneath the display library, on a server no job of ours
// holds). The lateness less the queued time is the thread's own standstill, which no load of the
// machine explains.
// With stack sampling on (as startFromEnvironment does), a watchdog thread samples the GUI
// thread's stack while it is late, and the stall line is followed by one more line
//   GUI stall at: f1 < f2 < f3 ... [in <frame>, <k> of <n> samples]
// naming the functions of our own code it was in, innermost first (core/stallsampler.h).
#include <QObject>
#include <QElapsedTimer>

#include <memory>

class QTimer;
class StallSampler;

inline constexpr const char kStallLinePrefix[] = "GUI stall ";
inline constexpr int kStallLimitMs = 50;
inline constexpr int kStallTickMs = 20;

class StallWatch : public QObject {
    Q_OBJECT
public:
    explicit StallWatch(QObject* parent = nullptr);
    ~StallWatch() override;
    // Starts the watch when MM_STALL_WATCH is set; returns the watch, or nullptr when unset.
    static StallWatch* startFromEnvironment(QObject* parent = nullptr);
    void start();
    // Samples the stack of the thread that calls this while it is late; call before start().
    void sampleStacks();
    // The stalls seen so far (lateness above the limit).
    int stalls() const { return m_stalls; }
    // The line logged for a lateness of ms milliseconds: "GUI stall 73 ms", followed by the thread's
    // CPU time, its time ready on the run queue, its voluntary and involuntary context switches
    // in that time and, when lockedMs is not negative, the time it waited on locks and for the X
    // server.
    static QString line(qint64 ms);
    static QString line(qint64 ms, qint64 cpuMs, qint64 queuedMs, long waits, long preempted, qint64 lockedMs = -1,
                        qint64 displayMs = 0);

private:
    void tick();

    QTimer* m_timer;
    std::unique_ptr<StallSampler> m_sampler;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_cpuUs = 0;
    qint64 m_queuedNs = 0;
    long m_waits = 0;
    long m_preempted = 0;
    int m_stalls = 0;
};
