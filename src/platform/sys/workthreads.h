#pragma once
// Every thread the appliance starts is started here, and here it gets its priority. The
// inspection cycle (the GUI thread, the board link, the cameras, the kept state's writer) runs at
// the process's own priority; every other piece of work (replies to peers, the statistics, the
// operation log's writer, USB disks and exports, backups, updates, the result pictures, pushes,
// video) runs beside it at the lowest CPU priority (nice 19) and in the idle I/O class, so that a
// core or a disk the cycle wants is the cycle's the moment it wants it. A program inherits the
// priority of the thread that starts it (platform/sys/childprocess.cpp): the copies, archives and
// backups that work beside the cycle starts run at the lowest; one the GUI thread waits for keeps
// the cycle's, as it must.
//
// Threads: `besideThread` / `cycleThread` for a std::thread, `BesideThread` / `CycleThread` in
// place of QThread (as a base class or as a thread with an event loop), `BesidePool` in place of
// QThreadPool.
#include <QFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <memory>
#include <thread>
#include <utility>

class QThreadPool;

namespace workthreads {

// The calling thread at the lowest CPU priority and in the idle I/O class.
void lowerThisThread();
// The calling thread at the process's own CPU priority again, its I/O class the one that follows
// from it (quietly: a process without the right to raise a priority keeps the thread low).
void restoreThisThread();

} // namespace workthreads

// While it lives, the calling thread runs at the lowest CPU priority and in the idle I/O class;
// then at the priority it had before. Nested ones keep the thread low until the outermost ends.
class AtLowestPriority {
public:
    AtLowestPriority();
    ~AtLowestPriority();
    AtLowestPriority(const AtLowestPriority&) = delete;
    AtLowestPriority& operator=(const AtLowestPriority&) = delete;
};

// A thread for work beside the cycle: body runs at the lowest priority. The thread's end (its
// memory given back, its exit) comes at the usual priority, so that no lock the allocator takes
// meanwhile is held by a thread kept off the cores.
std::thread besideThread(std::function<void()> body);
// A thread of the cycle itself: body runs at the process's own priority.
std::thread cycleThread(std::function<void()> body);

// A QThread for work beside the cycle: from its start to its end it runs at the lowest priority,
// whether it runs an event loop (objects moved to it) or a subclass's run().
class BesideThread : public QThread {
    Q_OBJECT
public:
    explicit BesideThread(QObject* parent = nullptr);
};

// A QThread of the cycle itself (the board link, a camera): the process's own priority.
class CycleThread : public QThread {
    Q_OBJECT
public:
    explicit CycleThread(QObject* parent = nullptr);
};

// A pool of threads for work beside the cycle: each job runs at the lowest priority.
class BesidePool {
public:
    BesidePool();
    ~BesidePool();
    BesidePool(const BesidePool&) = delete;
    BesidePool& operator=(const BesidePool&) = delete;

    // The process's shared pool (Qt's global one), its jobs lowered as these are.
    static BesidePool& shared();

    void setMaxThreadCount(int count);
    void setExpiryTimeout(int ms);
    bool waitForDone(int ms = -1);
    void clear();
    int activeThreadCount() const;
    int maxThreadCount() const;
    // A job that holds its thread for long lets the pool start another in its place meanwhile.
    void releaseThread();
    void reserveThread();

    void start(std::function<void()> job);
    template <typename F>
    auto run(F job) -> QFuture<decltype(job())>
    {
        return QtConcurrent::run(pool_, [job = std::move(job)]() mutable {
            AtLowestPriority low;
            return job();
        });
    }

private:
    explicit BesidePool(QThreadPool* shared);
    QThreadPool* pool_;
    std::unique_ptr<QThreadPool> own_;
};
