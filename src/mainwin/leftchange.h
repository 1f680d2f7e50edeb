#pragma once
// A change of the operator's data that an earlier run left and the start-up could neither finish
// nor undo (its journal is still in ./.changes) blocks every new change of its kind. Before such a
// change begins, the operator is shown what is left and why, and may have it finished or undone
// on the spot; what stood in its way is kept in ./.changes.
#include <QString>

// True when no change of `kind` is left (at once when none was; else after the operator had it
// settled); false when the operator declined or it could still not be settled. The question and
// the result stand over the window that asks (tellBox, askBox).
bool settleLeftChange(const QString& kind);
