#pragma once
// The places the update download and the backup of the program folder share (through the
// root-path seam): the program folder on the appliance and the folder its backups go to.
#include "platform/sys/syspath.h"

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace updatefolders {

inline QString programFolder()
{
    return sysPath(QStringLiteral("/root/bin-ZAV"));
}

inline QString backupFolder()
{
    return sysPath(QStringLiteral("/root"));
}

// Whether two paths lie on one file system (false when either cannot be looked at).
inline bool onOneDisk(const QString& a, const QString& b)
{
    struct stat sa, sb;
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev;
}

}  // namespace updatefolders
