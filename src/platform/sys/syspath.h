#pragma once
#include <QByteArray>
#include <QString>

// Every absolute system path (/proc, /sys, /dev, /etc, /run/udev, /mnt*, /root/bin-ZAV, ...)
// is resolved here. With MM_SYSROOT set, the path is placed under that folder, so that tests
// can lay out fake device files; with it unset, the path is returned unchanged.
QString sysPath(const QString& absolutePath);
QByteArray sysPathLocal8(const QString& absolutePath);
