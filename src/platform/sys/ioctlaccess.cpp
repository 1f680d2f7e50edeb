#include "platform/sys/ioctlaccess.h"

#include <QMutex>
#include <sys/ioctl.h>

namespace {
QMutex gHookMutex;
IoctlHook gHook;
}

int sysIoctl(int fd, unsigned long request, void* arg)
{
    IoctlHook hook;
    {
        QMutexLocker lock(&gHookMutex);
        hook = gHook;
    }
    if (hook)
        return hook(fd, request, arg);
    return ::ioctl(fd, request, arg);
}

void setIoctlHook(IoctlHook hook)
{
    QMutexLocker lock(&gHookMutex);
    gHook = std::move(hook);
}
