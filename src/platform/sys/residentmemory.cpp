/*
 * Asks whether the process may lock memory without a limit, by resource limit or by capability,
 * locks it only then, and reports each outcome as text instead of failing.
 */
#include "platform/sys/residentmemory.h"

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A lock under a finite limit would make every allocation beyond it fail later.
bool mayLockWithoutLimit(rlimit* limit)
{
    if (getrlimit(RLIMIT_MEMLOCK, limit) == 0 && limit->rlim_cur == RLIM_INFINITY)
        return true;
    // Pid 0 means the calling thread. Version 3 splits each capability set into 32-bit words,
    // hence the array below: CAP_IPC_LOCK, number 14, is bit 14 of word 0.
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &head, data) != 0)
        return false;
    return (data[CAP_TO_INDEX(CAP_IPC_LOCK)].effective & CAP_TO_MASK(CAP_IPC_LOCK)) != 0;
}
#endif

}  // namespace

QString residentmemory::keep()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers reserve their shadow memory by the terabyte.
    return QStringLiteral("memory: not locked (a sanitizer build)");
#else
    // The check fills this and the refusal message reuses it: a soft limit of 65536 bytes prints
    // as 64 kB.
    rlimit limit{};
    if (!mayLockWithoutLimit(&limit))
        return QStringLiteral("memory: not locked (no CAP_IPC_LOCK, locked-memory limit %1 kB)")
            .arg(qulonglong(limit.rlim_cur / 1024));
    if (mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) != 0)
        return QStringLiteral("memory: not locked (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return QStringLiteral("memory: kept resident");
#endif
}
