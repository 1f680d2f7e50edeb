#pragma once
// The network service manager: one per process, created on first use and never destroyed.
// It holds the per-ROI results of the running cycle for the network services.
#include "engine/param_roi.h"

#include <QMap>
#include <QMutex>
#include <QString>

class DRQ_NETMN {
public:
    DRQ_NETMN();

    // The manager, created on first use; never fails.
    static DRQ_NETMN* getInstance();
    static DRQ_NETMN* __instance;

    // Results of the running cycle under the key "<camera>;<detection>;<roi>" (decimal, from 0).
    // Everyone who reads or writes it holds cache_mutex meanwhile.
    QMap<QString, param_roi> roi_cache;
    QMutex cache_mutex;
};
