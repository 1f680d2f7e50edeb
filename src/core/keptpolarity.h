#pragma once
// The polarity the board was last driven and read with by the set-up the operator taught (which
// outputs are inverted, whether the alarm sounds, what output 3 follows; which inputs are inverted,
// what input 3 drives), kept on the disk in "outpolarity.json" of the program folder. A start that
// finds no such set-up in PARAM.db (it is missing, does not read, or the shipped copy stands in for
// it) drives and reads the board with the kept polarity: the machine is wired for it, and the
// built-in or shipped one could turn a cut into a mould closing allowed, silence the alarm on an
// NG, or never see the mould stage that starts a detection.
//
// The file is written (durably) only when the taught polarity changes: the system parameters
// read whole at a start, saved from the settings (a restored parameter group is read at the start
// that follows it), and when the shipped copy is laid in place of PARAM.db (it names that copy:
// its system parameters were not taught here, also once the operator's areas are saved in it).
#include "core/inputpolarity.h"
#include "core/outputword.h"

#include <functional>
#include <memory>
#include <optional>

class ControlPort;
class WizardPara;

namespace keptpolarity {

extern const char kFile[];  // "outpolarity.json", in the program folder

// The kept outputs' polarity, when the file is there and every field reads: "inverted" 0..511,
// "alarmSilent" true or false, "out3Follows" 0..3, the inputs' "inInverted" 0..511 and "in3Drives"
// 0..3 both or neither (a file kept before the inputs were), and "laid" (a copy laid in place of
// PARAM.db since, by its identity: a non-empty text) or not, nothing else.
[[nodiscard]] std::optional<boardout::Polarity> read();
// The kept inputs' polarity: none where the file does not read (as above) or holds no inputs.
[[nodiscard]] std::optional<InputPolarity> readInputs();
// pol and in (taught) kept on the disk unless the file holds them already; false when they could
// not be written.
bool keep(const boardout::Polarity& pol, const InputPolarity& in);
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

// Where the polarity the board is driven and read with from the start on came from.
enum class Source { Taught, Kept, StandIn };
struct Sources {
    Source outputs;
    Source inputs;
    // The kept file was there, needed, and did not read: the polarity the board was last driven
    // with is not known (doubt).
    bool keptUnreadable = false;
};
// Gives port its polarity, the outputs' and the inputs', before its first word reaches the board:
// that of `taught` (the operator's system parameters, read whole; kept on the disk), else the kept
// one, else that of the set-up standing in (`standIn` loads it, the shipped one as a rule; null
// when it does not load either: nothing inverted). Only the taught one is kept.
Sources atStart(ControlPort& port, const WizardPara* taught, const std::function<std::unique_ptr<WizardPara>()>& standIn);

}  // namespace keptpolarity

// The outputs' and the inputs' polarity of the system parameters p, given to port (the word the
// outputs' gives now is published at once); kept on the disk when `keep` (p is the set-up the
// operator taught). The one place the polarity is derived from parameters.
boardout::Polarity polarityFromParameters(ControlPort& port, const WizardPara& p, bool keep);
