/*
 * Reads a thread's running and queued times from its schedstat line, leaving both zero when the
 * line cannot be read or parsed.
 */
#include "core/threadsched.h"

#include <fcntl.h>
#include <unistd.h>

#include <QList>

QByteArray readProc(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return n > 0 ? QByteArray(buf, int(n)).trimmed() : QByteArray();
}

ThreadSched threadSchedNow()
{
    // The path names whichever thread opens it, so this must be called on the thread being
    // measured.
    return threadSchedAt("/proc/thread-self/schedstat");
}

ThreadSched threadSchedAt(const QByteArray& schedstatPath)
{
    // "<ns on the cpu> <ns waiting on a run queue> <timeslices>"
    const QList<QByteArray> fields = readProc(schedstatPath).split(' ');
    ThreadSched s;
    bool cpuOk = false, queuedOk = false;
    if (fields.size() >= 2) {
        const qint64 cpu = fields.at(0).toLongLong(&cpuOk);
        const qint64 queued = fields.at(1).toLongLong(&queuedOk);
        // Both numbers must parse before either is stored, so a caller never gets half a pair.
        if (cpuOk && queuedOk) {
            s.cpuNs = cpu;
            s.queuedNs = queued;
        }
    }
    return s;
}
