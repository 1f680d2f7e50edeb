#pragma once
// Journals of changes an earlier run left, laid by hand, and what the operator is told of them.
#include "core/changejournal.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace mmtest {

// The journal of `kind` as a change writes it, with the given phase, renames and count of renames
// done (none when negative); its folder is made.
void layJournal(const QString& kind, const QString& subject, const QString& phase,
                const QList<QPair<QString, QString>>& renames = {}, int done = -1);
// What ChangeJournal::left() says of the change of `kind` (an empty kind when none is left).
ChangeRecovery leftChangeOf(const QString& kind);
// The ASCII words of the log's English line of `r` that `text` shows, other than those of the
// names it speaks of (its kind, its subject or journal, the files of its reason).
QStringList englishShown(const QString& text, const ChangeRecovery& r);

}  // namespace mmtest
