#pragma once
// What the start-up found and did about the operator's data before the window was built (an
// interrupted change finished or undone, a damaged file set aside): each notice is one row of the
// UI text table with its arguments, kept until the window is up and then shown to the operator
// once, in the language of the settings, and written to the operation log (kind "info").
#include "core/changejournal.h"

#include <QList>
#include <QString>
#include <QStringList>

struct StartupNotice {
    int row = 0;
    QStringList args;
    QString text() const;  // the row in the current language with its arguments
};

void addStartupNotice(int row, const QStringList& args = {});
// The notices so far, oldest first; they are taken (the list is empty afterwards).
QList<StartupNotice> takeStartupNotices();

// The notice of what the start-up did with an interrupted change.
void addRecoveryNotice(const ChangeRecovery& r);

// UI text rows of the notices.
namespace NoticeRow {
constexpr int kRestoreFinished = 860;
constexpr int kRestoreUndone = 861;
constexpr int kBackupFinished = 862;
constexpr int kBackupUndone = 863;
constexpr int kDeleteFinished = 864;
constexpr int kDeleteUndone = 865;
constexpr int kUpdateFinished = 866;
constexpr int kUpdateUndone = 867;
constexpr int kChangeStuck = 868;
constexpr int kStatisticsSetAside = 869;
}
