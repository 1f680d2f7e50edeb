#pragma once
// The polarity the board was last driven with by the set-up the operator taught (which outputs are
// inverted, whether the alarm sounds, what output 3 follows), kept on the disk in
// "outpolarity.json" of the program folder. A start that finds no such set-up in PARAM.db (it is
// missing, does not read, or the shipped copy stands in for it) drives the board with the kept
// polarity: the machine is wired for it, and the built-in or shipped one could turn a cut into a
// mould closing allowed and silence the alarm on an NG.
//
// The file is written (durably) only when the taught polarity changes: the system parameters
// read whole at a start, saved from the settings (a restored parameter group is read at the start
// that follows it), and when the shipped copy is laid in place of PARAM.db (it names that copy:
// its system parameters were not taught here, also once the operator's areas are saved in it).
#include "core/outputword.h"

#include <functional>
#include <memory>
#include <optional>

class ControlPort;
class WizardPara;

namespace keptpolarity {

extern const char kFile[];  // "outpolarity.json", in the program folder

// The kept polarity, when the file is there and every field reads: "inverted" 0..511,
// "alarmSilent" true or false, "out3Follows" 0..3, and "laid" (a copy laid in place of PARAM.db
// since, by its identity: a non-empty text) or not, nothing else.
[[nodiscard]] std::optional<boardout::Polarity> read();
// pol (taught) kept on the disk unless the file holds it already; false when it could not be written.
bool keep(const boardout::Polarity& pol);
// A copy (the shipped set-up) has just been laid in place of PARAM.db: its system parameters were
// not taught on this machine. The kept polarity names it; false when nothing is kept or it could
// not be written.
bool markLaid();
// PARAM.db is still the copy laid since the polarity was taught (the operator has saved no system
// parameters since; a restored group is another file).
bool laidCopyInPlace();

// Whether PARAM.db holds the set-up the operator taught: it reads whole (`readsWhole`) and is
// neither the shipped copy laid in place of a damaged or missing one (also once areas are saved
// in it: its system parameters are the shipped ones) nor the set-up of a parameter group restore
// left half done.
bool taughtSetUpInPlace(bool readsWhole);

// Where the polarity the board is driven with from the start on came from.
enum class Source { Taught, Kept, StandIn };
// Gives port its polarity before its first word reaches the board: that of `taught` (the
// operator's system parameters, read whole; kept on the disk), else the kept one, else that of
// the set-up standing in (`standIn` loads it, the shipped one as a rule; null when it does not
// load either: nothing inverted). Only the taught one is kept.
Source atStart(ControlPort& port, const WizardPara* taught, const std::function<std::unique_ptr<WizardPara>()>& standIn);

}  // namespace keptpolarity

// The outputs' polarity of the system parameters p, given to port (the word it gives now is
// published at once); kept on the disk when `keep` (p is the set-up the operator taught). The one
// place the polarity is derived from parameters.
boardout::Polarity polarityFromParameters(ControlPort& port, const WizardPara& p, bool keep);
