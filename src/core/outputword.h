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
// follows another output, shows that output's level). Bits beyond the word's outputs (a board's
// reply has room for ten) are no output of it.
Outputs activeInWord(int word, const Polarity& pol);
// The word to send the board: `published` as the link derived it, unless it was derived before
// the latest change of the board's inputs was stored (`beforeChange`), a change that may be a
// stage cutting what it frees: then every output the last word sent (`lastSent`, -1 none) held
// active stays active in it.
int wordToSend(int published, bool beforeChange, int lastSent, const Polarity& pol);
constexpr int kWordMask = (1 << kOutputs) - 1;

// ---- What a start decides about what the run before may have left withheld ----
//
// Each detection of the running function withholds one permission from its trigger to its own
// verdict (its "own" output: the product detection ejection, the mould detection closing, in the
// multi-detection function each detection its output terminal; where outputs are pulses only the
// NG signal, output 0). A restart that finds one of them withheld, with nothing kept that explains
// it, or cannot know (a kept file that does not read, a board that said nothing before the start
// spoke), holds it until the judgement of its own detection: the first of them in the cycle's
// order latches (or, where its NG never latches, is signalled as its mode signals an NG), the
// others stay pending behind it, so that the operator's release frees what it frees without a
// restart.
struct Detections {
    int count = 0;
    int order[8] = {};         // detection indexes in the order a cycle judges them
    Outputs own[8] = {};       // by detection index: the output it withholds until its verdict
    bool latches[8] = {};      // by detection index: an NG of it latches
    // A latch holds mould closing, so no stage comes under it while it stands (in the
    // multi-detection function a latch holds its detection's output only, and the machine goes on).
    bool latchHoldsClosing = true;
};
// Every output some detection withholds: what a doubt holds.
Outputs cuttable(const Detections& d);

// How the run before ended, as the mark it keeps while it runs tells (core/runmark.h): through
// one of the program's own stops, which clear the mark once the kept writes are on the disk; or
// not (a kill, a crash, a power cut), when the kept files may lag what the board heard; or a mark
// that does not read as it is written, which is taken as the latter.
enum class PreviousEnd { Clean, Unclean, Unreadable };

struct StartFacts {
    PreviousEnd end = PreviousEnd::Clean;
    int heldWord = -1;          // the board's status reply before the start spoke (-1: none came first)
    Polarity pol;               // the polarity the board was last driven with
    bool keptDoubt = false;     // a kept file was there and does not read as its writer writes it
    Outputs keptCycle = 0;      // what a cycle kept under way withheld
    unsigned keptDetects = 0;   // the detections kept under way (bit d)
    int keptLatch = -1;         // the latch the kept file brought back (-1: none)
    Withholds w{};              // the reasons as the start brought them back
    Outputs judgedAgain = 0;    // what a cycle started since the start (a stage still on) holds to its verdict
};
struct StartDecision {
    Outputs hold = 0;         // withheld from now on, each until its own detection's verdict
    int latch = -1;           // the detection latched now (-1: none; the kept latch stands alone)
    bool pulse = false;       // its NG never latches: signalled as its mode signals an NG
    unsigned pending = 0;     // detections left to judge behind it (bit d)
    // Of those, the ones whose stage may have come before the end: a doubt, a detection kept under
    // way or owning an output the kept cycle withheld, or one held under a new latch for closing
    // a board that kept its power showed released (a verdict of the run before released it). The
    // machine does not signal such a stage again while their output stays withheld, so the
    // release judges them at once.
    unsigned signalled = 0;
    bool doubt = false;       // what was held is not known: every output some detection withholds
    Outputs unexplained = 0;  // held, and nothing kept explains it
    // The run before did not end through the program's own stop and the board cannot tell what
    // it held (its word is a just-powered board's, or it said nothing): the kept files may lag
    // what the board heard before the end, so every output is held and the start latches (the
    // kept latch stands). Set where no cycle kept under way names the detections it judges again:
    // the doubt is what the operator is told.
    bool endDoubt = false;
};
// The one place a start decides: from how the run before ended, what the board held (read with
// `pol`; every level low, a board just powered, tells nothing), what the disk kept and what it
// could not read.
StartDecision decideStart(const StartFacts& f, const Detections& d);

}  // namespace boardout
