/*
 * Passes an ioctl to the hook if one is set, otherwise to the kernel.
 */
#include "platform/sys/ioctlaccess.h"

#include <QMutex>
#include <sys/ioctl.h>

namespace {
QMutex gIoctlHookMutex;
IoctlHook gIoctlHook;
}

int sysIoctl(int fd, unsigned long request, void* arg)
{
    // The copy is called after unlocking, so a hook may itself call setIoctlHook without
    // deadlocking.
    IoctlHook hook;
    {
        QMutexLocker lock(&gIoctlHookMutex);
        hook = gIoctlHook;
    }
    if (hook)
        return hook(fd, request, arg);
    return ::ioctl(fd, request, arg);
}

void setIoctlHook(IoctlHook hook)
{
    QMutexLocker lock(&gIoctlHookMutex);
    gIoctlHook = std::move(hook);
}
