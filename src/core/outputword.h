#pragma once
// The word the I/O board should hold, derived in one place from why each output is active.
//
// Every output is active while at least one reason holds it: the cycle's own levels (the cuts a
// trigger, a judged NG or a pulse's end makes, the OK and NG pulses, which their timers end), a
// latched NG, an NG waiting for its automatic re-check, the production limit, templates not yet
// checked, a lost camera, a stop that cuts the mould, a start that has not yet read the board's
// inputs. A reason is set and cleared by its owner
// (ControlPort::setWithhold); nothing writes a level. The electrical level of each output
// follows from its configured polarity when the word is derived, so a polarity change is one
// more derivation, never a stale level on the wire.
#include <array>
#include <cstdint>

class WizardPara;

namespace boardout {

constexpr int kOutputs = 9;  // outputs 0..8 of the word

// Bit n: output n.
using Outputs = std::uint16_t;
constexpr Outputs bit(int n) { return n >= 0 && n < kOutputs ? Outputs(1u << n) : Outputs(0); }

enum class Reason : int {
    Cycle = 0,        // the cycle's own levels (ControlPort::IOSetOut)
    Latch,            // a latched NG, or an NG judged while templates are checked
    ReCheckWait,      // an NG waiting for its automatic re-check
    ProductionLimit,  // the production limit reached, until its box is confirmed
    TemplateCheck,    // captured templates in use before the operator has checked them
    CameraLost,       // a camera is lost, or its frame is one from before the loss
    StopCut,          // detection stopped with "stop cuts the mould" / "stop cuts ejection"
    InputsUnread,     // from the start until a pass has read the board's inputs: a cycle may
                      // have been under way when the program ended
};
constexpr int kReasons = 8;
const char* reasonName(Reason r);

// What makes each output active, one mask per reason.
using Withholds = std::array<Outputs, kReasons>;

// How the outputs reach the wire, from the system parameters.
struct Polarity {
    Outputs inverted = 0;      // bit n: output n is active at level 0 ("Output n initial state" 1)
    bool alarmSilent = false;  // "The alarm sound does not output when NG": output 2 never active
    int out3Follows = 0;       // 1..3: output 3 takes the level of output 0..2
    static Polarity of(const WizardPara& p);
};

// The outputs that are active: the union of the reasons (the alarm left out when silent).
Outputs activeOutputs(const Withholds& w, const Polarity& pol);
// The word: bit n is the electrical level of output n.
int wordFor(const Withholds& w, const Polarity& pol);

// The reasons kept on the disk, which a restart brings back before the board hears a word.
bool keptThroughRestart(Reason r);
// The outputs a word shows active, read with the polarity it was driven with (output 3, while it
// follows another output, shows that output's level).
Outputs activeInWord(int word, const Polarity& pol);
// At a start: mould closing was withheld when the program ended (output 0 active in heldWord,
// the board's status reply from before this run spoke to it, read with the polarity it was last
// driven with; or a cycle kept on the disk as under way) and none of the kept reasons in w
// withholds it. The program ended while a cycle was under way, or before its latch was kept: the
// part may still be in the mould. A word that was not heard (negative), or every level low (a board
// just powered), tells nothing.
bool closingHeldUnexplained(int heldWord, bool cycleKept, const Polarity& pol, const Withholds& w);

}  // namespace boardout
