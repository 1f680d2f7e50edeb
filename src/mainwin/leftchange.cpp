/*
 * Holds a new change back until no older one of its kind is pending. Each turn of the loop asks
 * the operator, lets the journal settle what is left and then looks again, so only the journal's
 * own answer ends it with true.
 */
#include "mainwin/leftchange.h"

#include "core/changejournal.h"
#include "core/globals.h"
#include "core/savefailurerows.h"
#include "mainwin/rizudovezo.h"
#include "widgets/standingbox.h"

bool settleLeftChange(const QString& kind)
{
    QString reason;  // what the operator reads of what is stuck
    while (ChangeJournal::pending(kind)) {
        ChangeRecovery left;
        left.kind = kind;
        for (const ChangeRecovery& r : ChangeJournal::left())
            if (r.kind == kind)
                left = r;
        // Filled from the journal only while empty, so that the reason of a failed attempt is not
        // overwritten on the next turn.
        if (reason.isEmpty())
            reason = left.reasonText();
        // Declining returns before settle() is called for this turn.
        if (!askBox(gaLanStr[SaveFailureRow::kLeftChangeQuestion][gLan].arg(kind, left.subjectText(), reason)))
            return false;
        const ChangeRecovery r = ChangeJournal::settle(kind);
        if (r.result == ChangeRecovery::Stuck) {
            reason = r.reasonText();  // asked again, with what stands in the way now
            continue;
        }
        if (r.result == ChangeRecovery::SetAside)
            continue;  // its files stay as they lie; the log says where the journal went
        // Without a main window the record is skipped, but the operator is still told below.
        if (gpWin)
            gpWin->InsertRecord(gaLanStr[r.result == ChangeRecovery::Finished ? SaveFailureRow::kLeftChangeFinished
                                                                              : SaveFailureRow::kLeftChangeUndone][gLan]
                                    .arg(kind, r.subjectText()),
                                QStringLiteral("operate"));
        tellBox(gaLanStr[r.result == ChangeRecovery::Finished ? SaveFailureRow::kLeftChangeFinished
                                                                     : SaveFailureRow::kLeftChangeUndone][gLan]
                           .arg(kind, r.subjectText()));
    }
    return true;
}
