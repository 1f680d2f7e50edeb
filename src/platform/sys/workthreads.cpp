#include "platform/sys/workthreads.h"

#include <QThreadPool>

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kLowestNice = 19;
constexpr int kWhoProcess = 1;   // IOPRIO_WHO_PROCESS: one thread or process, by its id
constexpr int kClassIdle = 3;    // IOPRIO_CLASS_IDLE
constexpr int kClassShift = 13;  // IOPRIO_CLASS_SHIFT

pid_t thisThread() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Linux keeps a nice value and an I/O class per thread (and hands both to the programs and
// threads it starts): this lowers the one thread.
void lowerTask(pid_t tid)
{
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kLowestNice) != 0)
        qWarning("a thread beside the cycle keeps its CPU priority: setpriority failed");
    if (::syscall(SYS_ioprio_set, kWhoProcess, tid, kClassIdle << kClassShift) != 0)
        qWarning("a thread beside the cycle keeps its I/O class: ioprio_set failed");
}

thread_local int tLowered = 0;  // AtLowestPriority objects alive on this thread

} // namespace

namespace workthreads {

void lowerThisThread() { lowerTask(thisThread()); }

void restoreThisThread()
{
    const pid_t tid = thisThread();
    errno = 0;
    const int mainNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), mainNice);
    ::syscall(SYS_ioprio_set, kWhoProcess, tid, 0);  // no class: the one the CPU priority gives
}

} // namespace workthreads

AtLowestPriority::AtLowestPriority()
{
    if (tLowered++ == 0)
        workthreads::lowerThisThread();
}

AtLowestPriority::~AtLowestPriority()
{
    if (--tLowered == 0)
        workthreads::restoreThisThread();
}

std::thread besideThread(std::function<void()> body)
{
    return std::thread([body = std::move(body)] {
        AtLowestPriority low;
        body();
    });
}

std::thread cycleThread(std::function<void()> body)
{
    return std::thread(std::move(body));
}

BesideThread::BesideThread(QObject* parent)
    : QThread(parent)
{
    // Both are emitted from the thread itself: started before its run(), finished after it.
    connect(this, &QThread::started, this, [] { workthreads::lowerThisThread(); }, Qt::DirectConnection);
    connect(this, &QThread::finished, this, [] { workthreads::restoreThisThread(); }, Qt::DirectConnection);
}

CycleThread::CycleThread(QObject* parent)
    : QThread(parent)
{
}

BesidePool::BesidePool()
    : pool_(new QThreadPool)
    , own_(pool_)
{
}

BesidePool::BesidePool(QThreadPool* shared)
    : pool_(shared)
{
}

BesidePool::~BesidePool()
{
    if (own_)
        own_->waitForDone();
}

BesidePool& BesidePool::shared()
{
    static BesidePool pool(QThreadPool::globalInstance());
    return pool;
}

void BesidePool::setMaxThreadCount(int count) { pool_->setMaxThreadCount(count); }
void BesidePool::setExpiryTimeout(int ms) { pool_->setExpiryTimeout(ms); }
bool BesidePool::waitForDone(int ms) { return pool_->waitForDone(ms); }
void BesidePool::clear() { pool_->clear(); }
int BesidePool::activeThreadCount() const { return pool_->activeThreadCount(); }
int BesidePool::maxThreadCount() const { return pool_->maxThreadCount(); }
void BesidePool::releaseThread() { pool_->releaseThread(); }
void BesidePool::reserveThread() { pool_->reserveThread(); }

void BesidePool::start(std::function<void()> job)
{
    pool_->start([job = std::move(job)] {
        AtLowestPriority low;
        job();
    });
}
