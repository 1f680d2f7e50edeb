#include "core/startupnotices.h"

#include "core/globals.h"

#include <QMutex>

namespace {

QMutex gMutex;
QList<StartupNotice> gNotices;

} // namespace

QString StartupNotice::text() const
{
    QString t = gaLanStr[row][(gLan >= 0 && gLan < 4) ? gLan : 0];
    for (const QString& a : args)
        t = t.arg(a);
    return t;
}

void addStartupNotice(int row, const QStringList& args)
{
    QMutexLocker lock(&gMutex);
    gNotices.append(StartupNotice{row, args});
}

QList<StartupNotice> takeStartupNotices()
{
    QMutexLocker lock(&gMutex);
    QList<StartupNotice> out;
    out.swap(gNotices);
    return out;
}

void addRecoveryNotice(const ChangeRecovery& r)
{
    using namespace NoticeRow;
    struct Rows {
        const char* kind;
        int finished, undone;
    };
    const Rows rows[] = {
        {"restore", kRestoreFinished, kRestoreUndone},
        {"backup", kBackupFinished, kBackupUndone},
        {"delete", kDeleteFinished, kDeleteUndone},
        {"update", kUpdateFinished, kUpdateUndone},
    };
    if (r.result != ChangeRecovery::Stuck) {
        for (const Rows& k : rows) {
            if (r.kind == QLatin1String(k.kind)) {
                addStartupNotice(r.result == ChangeRecovery::Finished ? k.finished : k.undone, {r.subject});
                return;
            }
        }
    }
    addStartupNotice(kChangeStuck, {r.kind, r.subject});
}
