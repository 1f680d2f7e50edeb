#include "core/threadsched.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

ThreadSched threadSchedNow()
{
    // "<ns on the cpu> <ns waiting on a run queue> <timeslices>"; read with plain calls, as the
    // stall watch reads it on every tick of the GUI thread.
    ThreadSched s;
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return s;
    char buf[128];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return s;
    buf[n] = '\0';
    char* end = nullptr;
    const long long cpu = std::strtoll(buf, &end, 10);
    if (end == buf)
        return s;
    char* end2 = nullptr;
    const long long queued = std::strtoll(end, &end2, 10);
    if (end2 == end)
        return s;
    s.cpuNs = cpu;
    s.queuedNs = queued;
    return s;
}
