/*
 * Moves a damaged file to a free, time-stamped name beside it and takes its side files along.
 */
#include "core/setaside.h"

#include "core/durablefile.h"
#include "platform/sys/clock.h"

#include <QDebug>
#include <QFileInfo>

namespace {

// A link whose target is gone fails exists() but still occupies the name, so it is asked for
// separately.
bool present(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QString setAsideDamagedFile(const QString& path, QString* failure)
{
    if (!present(path)) {
        if (failure)
            *failure = path + QStringLiteral(" is not there");
        return QString();
    }
    const QString stamp = Clock::now().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    // Counting starts at 2, the unnumbered name being the first.
    for (int n = 2; present(aside); ++n)
        aside = path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    QString why;
    if (!renameDurably(path, aside, &why)) {
        qCritical().noquote() << "the damaged file" << path << "cannot be set aside:" << why;
        if (failure)
            *failure = why;
        return QString();
    }
    for (const char* side : {"-journal", "-wal", "-shm"}) {
        const QString from = path + QLatin1String(side);
        // Side files take the new name as their base, so they still belong to the moved database.
        // A failure here is only logged: the main file has already moved, and its new path is
        // returned.
        if (present(from) && !renameDurably(from, aside + QLatin1String(side), &why))
            qCritical().noquote() << "the side file" << from << "of a damaged file cannot be set aside:" << why;
    }
    qWarning().noquote() << "the damaged file" << path << "is set aside as" << aside;
    return aside;
}
