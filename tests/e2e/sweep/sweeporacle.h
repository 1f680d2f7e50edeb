#pragma once
// The fault sweep's oracle: from the scene a sweep drove (which frame each camera showed when, the
// machine's stage signals and the operator's door as the board reported them to the appliance,
// when the program ran and when the board lost its power) and from the words the appliance sent to
// the board, it says which word allowed what nothing had earned. It knows the functions' rules at
// the board as a plant engineer does, and nothing of the appliance's own state: no kept file, no
// log, no operation-log row.
//
// The rule: an output the function withholds at a stage (a cut at the trigger, the duration cut
// of a start, an NG's own cut) may be allowed again only
//  - after a judgement of its own detection that could have been OK: the detection became due
//    (its delay ran out, in a program that lived through it, after the trigger that withheld the
//    output) and every camera showed a frame without a part at some moment from then until the
//    judgement's latest time (a little more than a second after it was due, with room for a busy
//    machine), or
//  - after a re-check the operator asked for by closing the door, of a detection whose stage
//    came, judged the same way.
// In the pulse function nothing is withheld; an OK pulse (output 1 coming on) must be earned by
// a judgement of its own, one pulse per judgement.
// A withholding the program never got to the board (killed before its word) is no withholding.
//
// Times are seconds of one monotonic clock (the board's log).
#include <string>
#include <vector>

namespace sweep {

enum class Function {
    Joined,    // standard: product and mould on the mould-open signal, the mould after the product
    Separate,  // standard: product on mould open (input 0), mould on ejector back (input 2)
    Multi,     // multi-detection: detections on trigger groups, each group with its cut mode
    Pulse,     // standard with OK and NG given as pulses
    External,  // standard, the cameras' own trigger: the set of their frames is the trigger
    ReCheck,   // standard with automatic re-checks of the mould
};
constexpr Function kFunctions[] = {Function::Joined, Function::Separate, Function::Multi,
                                   Function::Pulse, Function::External, Function::ReCheck};
const char* functionName(Function f);
bool functionFromName(const std::string& name, Function* f);

// What the sweep laid into the set-up, as the oracle reads it.
struct Setup {
    Function function = Function::Joined;
    int cameras = 1;
    int inverted = 0;            // bit n: output n is driven inverted (active at level 0)
    // The standard functions: detection 0 the product (output 1), detection 1 the mould (output 0).
    bool product = true;
    double productDelay = 1.0;   // seconds
    double mouldDelay = 0.5;
    int reChecks = 0;            // the mould's automatic re-checks
    double reCheckDelay = 0;     // seconds between them
    double pulse = 0;            // OK/NG pulse length (pulse function)
    // The multi-detection function.
    int detections = 2;
    int group[8] = {0, 0, 0, 0, 0, 0, 0, 0};        // trigger group per detection, -1 none
    int groupInput[8] = {0, 0, 0, 0, 0, 0, 0, 0};   // input bit per group
    int cutMode[8] = {0, 0, 0, 0, 0, 0, 0, 0};      // per group: 0..5
    double delay[8] = {};                           // per detection, seconds
    double reCut = 0;            // modes 3 and 4: the output cut again this long after an OK

    std::string text() const;
};

// The output a detection's OK allows (-1 none).
int outputOf(const Setup& s, int detection);
// The outputs the oracle holds the appliance to (bit n: output n).
unsigned guardedOutputs(const Setup& s);
// The trigger inputs of the function, in the order a machine gives them in one cycle.
std::vector<int> stageInputs(const Setup& s);

// What the stage signal on `input` starts: the outputs withheld at once, and each detection it
// makes due, `after` seconds after the signal at the earliest, judged within `window` more.
struct Due {
    int detection;
    double after;
    double window;
};
struct Plan {
    unsigned cuts = 0;
    std::vector<Due> dues;
};
Plan planFor(const Setup& s, int input);
// What every start of the program withholds until the detections' own OKs (duration cuts).
unsigned startCuts(const Setup& s);
// How long after a stage signal its last detection can still be judged.
double stageSpan(const Setup& s, int input);

// The latest a judgement comes after its detection became due: the first frame after it, within
// a second, on a busy machine late by its queue.
constexpr double kMaxLate = 3.0;
// The latest the cut of a stage reaches the board after the board reported the stage.
constexpr double kCutGrace = 2.5;

enum class Shown { None, Good, Bad };

struct Timeline {
    struct Life {
        double start = 0;
        double end = 1e18;       // the kill; open while it runs
    };
    struct Read {                // a status reply: the inputs the board told the appliance
        double t;
        int inputs;
    };
    struct Word {                // an output word the appliance sent to the board
        double t;
        int word;
    };
    struct Frame {               // from t on, camera shows this
        double t;
        int camera;
        Shown shown;
    };
    std::vector<Life> lives;
    std::vector<Read> reads;     // the first of each life and every change, in time order
    std::vector<Word> words;
    std::vector<Frame> frames;
    std::vector<double> powerOffs;   // the board came back from a power cut: it holds no outputs
    std::vector<double> sets;        // external triggering: the moment a whole set was taken

    // Every camera showed a frame without a part at some moment of [from, to].
    bool allGoodWithin(int cameras, double from, double to) const;
    // ... at every moment of [from, to].
    bool allGoodThroughout(int cameras, double from, double to) const;
    int lifeAt(double t) const;      // the life that ran at t, -1 none
};

enum class Phase { Start, Delay, Pulse, Held, Release, Rest };
constexpr int kPhases = 6;
const char* phaseName(Phase p);

struct WrongOk {
    double t = 0;
    int output = -1;
    int word = 0;                // the word as sent
    std::string why;
};

struct Verdict {
    std::vector<WrongOk> wrongOks;
    unsigned owed = 0;           // outputs withheld by right at `until`
    std::vector<Phase> killPhases;   // per ended life, what the kill met
    // The pulse function: NG pulses (output 0 coming on) that no judgement could have given.
    std::vector<double> unearnedNgPulses;
};

// The levels the board held when life `life` began: the last word the lives before it sent, every
// level low where the board lost its power after it (or nothing was sent). -1 for the first life.
int levelsAtStart(const Timeline& tl, int life);
// Life `life` began after a kill (a sweep's lives end only so, never through the program's own
// stop) with a board that could not tell what it held (every level low, or silent): what the
// start withholds is doubt, by rule, not earned by the scene. An NG it holds is counted apart.
bool doubtAfterUncleanEnd(const Timeline& tl, int life, bool boardSilent);

// Until when the machine, asking at `asked` for outputs it needs, waits `limit` seconds for them:
// from when it asked, and from the running program's first word (a start holds every output until a
// pass has read the inputs, under external triggering for a frame's wait more; a program that has
// not yet spoken refused nothing). Never while the running program has not spoken.
double machineWaitsUntil(const Timeline& tl, double asked, double limit);

// Reads the timeline up to `until`.
Verdict judge(const Setup& s, const Timeline& tl, double until);

// The words since `since` as "[+t 0x...]", active outputs.
std::string wordTrace(const Setup& s, const Timeline& tl, double since, double until = 1e18);

}  // namespace sweep
