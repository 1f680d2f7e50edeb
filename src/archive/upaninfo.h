#pragma once
// One USB partition as the disk watcher lists it. Registered under the meta-type names "UPanInfo"
// and "QVector<UPanInfo>" at start-up, so that lists travel through queued signals.
#include <QMetaType>
#include <QString>
#include <QVector>

struct UPanInfo {
    QString uuid;       // file-system UUID: the key of every lookup
    QString pathId;     // by-path name of the device (constructor scan only)
    QString label;      // volume label
    QString device;     // device node, for example /dev/sdb1
    QString fsType;     // file-system type (constructor scan only)
    QString bus;        // bus of the device
    QString mountPath;  // mount point, empty until mounted
};

Q_DECLARE_METATYPE(UPanInfo)
Q_DECLARE_METATYPE(QVector<UPanInfo>)
