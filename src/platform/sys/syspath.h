#pragma once
#include <QByteArray>
#include <QString>

// Every absolute system path (/proc, /sys, /dev, /etc, /run/udev, /mnt*, /root/bin-ZAV, ...)
// is resolved here. With MM_SYSROOT set, the path is placed under that folder, so that tests
// can lay out fake device files; with it unset, the path is returned unchanged.
// With MM_SYSROOT_OWN_PROCESSES set (to anything but empty) as well, the entries of this process
// and of the processes it started, directly or through others ("/proc/<pid>" and below), are the
// machine's own: the progress of a command it runs is read there as on the appliance, and the
// weight of a session it starts is set there. Every other path under /proc stays under the
// folder: no process it did not start is shown, and nothing else of the machine's /proc.
QString sysPath(const QString& absolutePath);
QByteArray sysPathLocal8(const QString& absolutePath);
