/*
 * Keeps one background thread that takes jobs from a list and writes, composes or removes one file
 * at a time. Callers only queue a job through `post`, which starts the thread at the first job.
 * One mutex guards the list, the busy flag and the set of failed paths, and is released during
 * disk work so that callers do not wait for the disk. The destructor lets the thread empty the
 * list before it joins.
 */
#include "core/latestwriter.h"
#include "platform/sys/workthreads.h"

#include "core/durablefile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdlib>

namespace {

// The test seam's hold: while the named file exists, nothing is written.
void holdWhileAsked()
{
    const char* name = std::getenv("MM_KEPT_WRITE_HOLD");
    if (!name || !*name)
        return;
    const QString file = QString::fromLocal8Bit(name);
    while (QFile::exists(file))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

LatestWriter& LatestWriter::instance()
{
    static LatestWriter writer;
    return writer;
}

LatestWriter::~LatestWriter()
{
    {
        // The flag is set under the mutex so that the thread cannot check its condition, miss the
        // notification and then sleep for good.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void LatestWriter::write(const QString& path, const QByteArray& bytes)
{
    post({path, false, bytes, {}});
}

void LatestWriter::compose(const QString& path, Compose compose)
{
    post({path, false, {}, std::move(compose)});
}

void LatestWriter::discard(const QString& path)
{
    post({path, true, {}, {}});
}

void LatestWriter::post(Job job)
{
    // Absolute paths make two spellings of one file compare equal below, and a later change of
    // working directory cannot redirect the job.
    job.path = QFileInfo(job.path).absoluteFilePath();
    std::lock_guard<std::mutex> lock(m_mutex);
    bool replaced = false;
    // A newer job takes over the waiting one's place in the list. A waiting `compose` is dropped,
    // not chained, so its successor must carry any change that still matters. A job already taken
    // by the thread is no longer listed, so a newer one for its path is written after it.
    for (Job& waiting : m_pending) {
        if (waiting.path == job.path) {
            waiting = std::move(job);
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_pending.push_back(std::move(job));
    if (!m_thread.joinable())
        m_thread = cycleThread([this] { run(); });
    m_wake.notify_all();
}

bool LatestWriter::waitWritten(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // An empty list is not enough: the job being written has already left it, and `m_busy` stands
    // for it.
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_pending.empty() && !m_busy; });
}

bool LatestWriter::waitLanded(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool idle =
        m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_pending.empty() && !m_busy; });
    return idle && m_unwritten.isEmpty();
}

void LatestWriter::setHold(void (*hold)())
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = hold;
}

void LatestWriter::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_pending.empty() || m_stop; });
        // Stopping is looked at only once the list is empty, so jobs queued before the destructor
        // still run.
        if (m_pending.empty())
            break;  // stopping, everything written
        const Job job = std::move(m_pending.front());
        m_pending.pop_front();
        m_busy = true;
        void (*hold)() = m_hold;
        lock.unlock();
        if (hold)
            hold();
        holdWhileAsked();
        const bool ok = writeOne(job);
        lock.lock();
        // The outcome is recorded before `m_busy` falls, so `waitLanded` never sees an idle writer
        // with an old result. A later success for the same path clears its failure.
        if (ok)
            m_unwritten.remove(job.path);
        else
            m_unwritten.insert(job.path);
        m_busy = false;
        m_idle.notify_all();
    }
}

bool LatestWriter::writeOne(const Job& job)
{
    QString why;
    bool ok = false;
    if (job.removal) {
        ok = removeFileDurably(job.path);
        if (!ok)
            why = QStringLiteral("cannot remove");
    } else if (job.compose) {
        QByteArray old;
        QFile f(job.path);
        if (f.open(QIODevice::ReadOnly))
            old = f.readAll();
        ok = writeFileDurably(job.path, job.compose(old), &why);
    } else {
        ok = writeFileDurably(job.path, job.bytes, &why);
    }
    if (!ok)
        qWarning().noquote() << job.path << "cannot be" << (job.removal ? "removed" : "written") << "(" << why
                             << ") - it holds what it held before";
    // Emitted with the mutex free and before the waiters are woken.
    emit written(job.path, ok, job.removal, why);
    return ok;
}
