#include "mainwin/leftchange.h"

#include "core/changejournal.h"
#include "core/globals.h"
#include "core/savefailurerows.h"
#include "mainwin/rizudovezo.h"
#include "widgets/standingbox.h"

bool settleLeftChange(const QString& kind)
{
    QString why;
    while (ChangeJournal::pending(kind)) {
        ChangeRecovery left;
        for (const ChangeRecovery& r : ChangeJournal::left())
            if (r.kind == kind)
                left = r;
        if (why.isEmpty())
            why = left.why;
        if (!askBox(gaLanStr[SaveFailureRow::kLeftChangeQuestion][gLan].arg(kind, left.subject, why)))
            return false;
        const ChangeRecovery r = ChangeJournal::settle(kind);
        if (r.result == ChangeRecovery::Stuck) {
            why = r.why;  // asked again, with what stands in the way now
            continue;
        }
        if (r.result == ChangeRecovery::SetAside)
            continue;  // its files stay as they lie; the log says where the journal went
        if (gpWin)
            gpWin->InsertRecord(gaLanStr[r.result == ChangeRecovery::Finished ? SaveFailureRow::kLeftChangeFinished
                                                                              : SaveFailureRow::kLeftChangeUndone][gLan]
                                    .arg(kind, r.subject),
                                QStringLiteral("operate"));
        tellBox(gaLanStr[r.result == ChangeRecovery::Finished ? SaveFailureRow::kLeftChangeFinished
                                                                     : SaveFailureRow::kLeftChangeUndone][gLan]
                           .arg(kind, r.subject));
    }
    return true;
}
