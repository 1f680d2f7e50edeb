#include "netsvc/drq_netmn.h"

DRQ_NETMN* DRQ_NETMN::__instance = nullptr;

DRQ_NETMN::DRQ_NETMN() = default;

DRQ_NETMN* DRQ_NETMN::getInstance()
{
    // Created by the start-up sequence in the GUI thread before any other thread asks.
    if (!__instance)
        __instance = new DRQ_NETMN();
    return __instance;
}
