/*
 * Queues start-up notices as row numbers with arguments in one mutex-guarded list, so the language
 * is chosen only when text() runs. addRecoveryNotice turns the outcome of an interrupted change
 * into such a row, and takeStartupNotices empties the queue into the caller's hands.
 */
#include "core/startupnotices.h"

#include "core/globals.h"
#include "core/savefailurerows.h"

#include <QMutex>

namespace {

QMutex gMutex;
QList<StartupNotice> gNotices;

} // namespace

QString StartupNotice::text() const
{
    // A gLan outside 0..3 reads column 0 instead of running past the row.
    QString t = gaLanStr[row][(gLan >= 0 && gLan < 4) ? gLan : 0];
    // Each arg() fills the lowest-numbered marker still left, so args must follow the order %1, %2
    // of the row.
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
    // Swapped under the lock, so a notice added meanwhile lands in this batch or the next, never
    // in both.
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
        {"resample", SaveFailureRow::kResampleFinished, SaveFailureRow::kResampleUndone},
        {"logday", SaveFailureRow::kLogDayFinished, SaveFailureRow::kLogDayUndone},
        {"network", SaveFailureRow::kNetworkFinished, SaveFailureRow::kNetworkUndone},
    };
    // Stuck, and a kind the table does not list, both end in the kChangeStuck row below.
    if (r.result != ChangeRecovery::Stuck) {
        for (const Rows& k : rows) {
            if (r.kind == QLatin1String(k.kind)) {
                // Kind "backup" gives row 862 when Finished and 863 otherwise.
                addStartupNotice(r.result == ChangeRecovery::Finished ? k.finished : k.undone,
                                 r.subject.isEmpty() ? QStringList() : QStringList{r.subject});
                return;
            }
        }
    }
    // A journal that does not read names no subject: its file stands for it.
    addStartupNotice(kChangeStuck, {r.kind, r.subjectText()});
}
