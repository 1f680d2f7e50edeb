#include "netcore/netlimits.h"

#include <QMutex>

namespace {
QMutex gLimitsMutex;
NetLimits gLimits;
}

NetLimits NetLimits::get()
{
    QMutexLocker lock(&gLimitsMutex);
    return gLimits;
}

void NetLimits::set(const NetLimits& limits)
{
    QMutexLocker lock(&gLimitsMutex);
    gLimits = limits;
}
