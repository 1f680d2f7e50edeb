#include "platform/sys/syspath.h"

#include <QFile>

QString sysPath(const QString& absolutePath)
{
    const QByteArray root = qgetenv("MM_SYSROOT");
    if (root.isEmpty() || !absolutePath.startsWith(QLatin1Char('/')))
        return absolutePath;
    QString base = QString::fromLocal8Bit(root);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + absolutePath;
}

QByteArray sysPathLocal8(const QString& absolutePath)
{
    return QFile::encodeName(sysPath(absolutePath));
}
