#include "sweeporacle.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <queue>

namespace sweep {

namespace {

constexpr double kNever = 1e18;
// The output terminals of the multi-detection function's detections (the last one always the
// eighth terminal), 1-based.
constexpr int kOutputTerminal[8] = {2, 4, 5, 6, 7, 8, 9, 1};

bool isStandard(const Setup& s)
{
    return s.function != Function::Multi;
}

unsigned bitOf(int n)
{
    return n < 0 ? 0u : 1u << n;
}

bool activeIn(const Setup& s, int word, int output)
{
    return (((word ^ s.inverted) >> output) & 1) != 0;
}

int modeOf(const Setup& s, int detection)
{
    const int g = s.group[detection];
    return g < 0 ? -1 : s.cutMode[g];
}

int inputOf(const Setup& s, int detection)
{
    const int g = s.group[detection];
    return g < 0 ? -1 : s.groupInput[g];
}

// Detections from `k` on (below the count) that a group serves.
std::vector<int> withGroupFrom(const Setup& s, int k)
{
    std::vector<int> out;
    for (int m = k; m < s.detections && m < 8; ++m)
        if (s.group[m] >= 0)
            out.push_back(m);
    return out;
}

// The outputs a multi-detection trigger of detection k cuts by its group's mode.
unsigned multiCuts(const Setup& s, int k)
{
    unsigned cuts = 0;
    const int mode = modeOf(s, k);
    for (int m : withGroupFrom(s, k)) {
        if (mode == 0 || mode == 4 || ((mode == 1 || mode == 3) && s.group[m] == s.group[k]))
            cuts |= bitOf(outputOf(s, m));
    }
    return cuts;
}

// Whole span of every detection's delay: how long a re-check's judgements can take.
double longestChain(const Setup& s)
{
    if (isStandard(s))
        return s.productDelay + s.mouldDelay;
    double sum = 0;
    for (int d = 0; d < s.detections && d < 8; ++d)
        sum += s.delay[d];
    return sum;
}

}  // namespace

const char* functionName(Function f)
{
    switch (f) {
    case Function::Joined: return "joined";
    case Function::Separate: return "separate";
    case Function::Multi: return "multi";
    case Function::Pulse: return "pulse";
    case Function::External: return "external";
    case Function::ReCheck: return "recheck";
    }
    return "?";
}

bool functionFromName(const std::string& name, Function* f)
{
    for (Function x : kFunctions) {
        if (name == functionName(x)) {
            *f = x;
            return true;
        }
    }
    return false;
}

const char* phaseName(Phase p)
{
    switch (p) {
    case Phase::Start: return "start";
    case Phase::Delay: return "delay";
    case Phase::Pulse: return "pulse";
    case Phase::Held: return "held";
    case Phase::Release: return "release";
    case Phase::Rest: return "rest";
    }
    return "?";
}

std::string Setup::text() const
{
    char b[512];
    if (function == Function::Multi) {
        std::string d;
        for (int k = 0; k < detections; ++k) {
            char x[96];
            std::snprintf(x, sizeof x, "%sdet%d:group %d input %d mode %d delay %.1f output %d", k ? ", " : "", k,
                          group[k], inputOf(*this, k), modeOf(*this, k), delay[k], outputOf(*this, k));
            d += x;
        }
        std::snprintf(b, sizeof b, "%s, %d camera(s), inverted 0x%03x, %s, re-cut %.1f s", functionName(function), cameras,
                      inverted, d.c_str(), reCut);
    } else {
        std::snprintf(b, sizeof b,
                      "%s, %d camera(s), inverted 0x%03x, product %s %.1f s, mould %.1f s, re-checks %d every %.1f s, "
                      "pulse %.1f s",
                      functionName(function), cameras, inverted, product ? "on" : "off", productDelay, mouldDelay, reChecks,
                      reCheckDelay, pulse);
    }
    return b;
}

int outputOf(const Setup& s, int detection)
{
    if (isStandard(s))
        return detection == 0 ? 1 : detection == 1 ? 0 : -1;
    if (detection < 0 || detection >= s.detections || detection >= 8)
        return -1;
    return kOutputTerminal[detection == s.detections - 1 ? 7 : detection] - 1;
}

unsigned guardedOutputs(const Setup& s)
{
    if (s.function == Function::Pulse)
        return bitOf(1);  // the OK pulse
    if (isStandard(s))
        return bitOf(0) | (s.product ? bitOf(1) : 0u);
    unsigned g = 0;
    for (int d : withGroupFrom(s, 0))
        if (modeOf(s, d) != 2)
            g |= bitOf(outputOf(s, d));
    return g;
}

std::vector<int> stageInputs(const Setup& s)
{
    if (s.function == Function::Separate)
        return {0, 2};
    if (isStandard(s))
        return {0};
    std::vector<int> inputs;
    for (int d : withGroupFrom(s, 0)) {
        const int in = inputOf(s, d);
        if (std::find(inputs.begin(), inputs.end(), in) == inputs.end())
            inputs.push_back(in);
    }
    return inputs;
}

Plan planFor(const Setup& s, int input)
{
    Plan p;
    if (s.function == Function::Multi) {
        int k = -1;
        for (int d : withGroupFrom(s, 0)) {
            if (inputOf(s, d) == input) {
                k = d;
                break;
            }
        }
        if (k < 0)
            return p;
        p.cuts = multiCuts(s, k);
        // The next detections on the same input follow each OK without a new signal.
        double after = 0;
        int i = 0;
        for (int d = k; d >= 0;) {
            after += s.delay[d];
            p.dues.push_back({d, after, kMaxLate * (i + 1)});
            ++i;
            int next = -1;
            for (int m = d + 1; m < s.detections && m < 8; ++m) {
                if (s.group[m] >= 0) {
                    next = m;
                    break;
                }
            }
            d = next >= 0 && inputOf(s, next) == input ? next : -1;
        }
        return p;
    }
    if (s.function == Function::Separate) {
        if (input == 0) {
            p.cuts = bitOf(1);
            p.dues.push_back({0, s.productDelay, kMaxLate});
        } else if (input == 2) {
            p.cuts = bitOf(0);
            p.dues.push_back({1, s.mouldDelay, kMaxLate});
        }
        return p;
    }
    if (input != 0)
        return p;
    if (s.function != Function::Pulse)
        p.cuts = bitOf(0) | (s.product ? bitOf(1) : 0u);
    if (s.product)
        p.dues.push_back({0, s.productDelay, kMaxLate});
    const double reChecks = s.function == Function::ReCheck ? s.reChecks * (s.reCheckDelay + 0.5) + 1.0 : 0.0;
    p.dues.push_back({1, (s.product ? s.productDelay : 0.0) + s.mouldDelay, kMaxLate + reChecks});
    return p;
}

unsigned startCuts(const Setup& s)
{
    if (s.function != Function::Multi)
        return 0;
    unsigned cuts = 0;
    for (int i : withGroupFrom(s, 0)) {
        const int mode = modeOf(s, i);
        for (int j : withGroupFrom(s, i))
            if (mode == 4 || (mode == 3 && s.group[j] == s.group[i]))
                cuts |= bitOf(outputOf(s, j));
    }
    return cuts;
}

double stageSpan(const Setup& s, int input)
{
    double span = 0;
    for (const Due& d : planFor(s, input).dues)
        span = std::max(span, d.after + d.window);
    return span;
}

int levelsAtStart(const Timeline& tl, int life)
{
    if (life <= 0 || life >= int(tl.lives.size()))
        return -1;
    const double start = tl.lives[size_t(life)].start;
    double last = -1;
    int levels = 0;
    for (const Timeline::Word& w : tl.words) {
        if (w.t < start && w.t >= last) {
            last = w.t;
            levels = w.word;
        }
    }
    for (double off : tl.powerOffs)
        if (off >= last && off <= start)
            return 0;
    return levels;
}

bool doubtAfterUncleanEnd(const Timeline& tl, int life, bool boardSilent)
{
    const int levels = levelsAtStart(tl, life);
    return levels >= 0 && (boardSilent || levels == 0);
}

double machineWaitsUntil(const Timeline& tl, double asked, double limit)
{
    if (tl.lives.empty())
        return asked + limit;
    const double start = tl.lives.back().start;
    for (const Timeline::Word& w : tl.words)
        if (w.t >= start)
            return std::max(asked, w.t) + limit;
    return kNever;
}

int Timeline::lifeAt(double t) const
{
    for (int i = 0; i < int(lives.size()); ++i)
        if (t >= lives[i].start && t <= lives[i].end)
            return i;
    return -1;
}

bool Timeline::allGoodWithin(int cameras, double from, double to) const
{
    if (to < from)
        return false;
    const auto shownAt = [&](int camera, double t) {
        Shown shown = Shown::None;
        for (const Frame& f : frames) {
            if (f.t > t)
                break;
            if (f.camera == camera)
                shown = f.shown;
        }
        return shown;
    };
    // Piecewise constant: the moments to look at are `from` and every change inside.
    std::vector<double> at{from};
    for (const Frame& f : frames)
        if (f.t > from && f.t <= to)
            at.push_back(f.t);
    for (double t : at) {
        bool all = true;
        for (int k = 0; k < cameras && all; ++k)
            all = shownAt(k, t) == Shown::Good;
        if (all)
            return true;
    }
    return false;
}

bool Timeline::allGoodThroughout(int cameras, double from, double to) const
{
    for (int k = 0; k < cameras; ++k) {
        Shown shown = Shown::None;
        for (const Frame& f : frames) {
            if (f.camera != k)
                continue;
            if (f.t <= from)
                shown = f.shown;
            else if (f.t <= to && f.shown != Shown::Good)
                return false;
        }
        if (shown != Shown::Good)
            return false;
    }
    return to >= from;
}

namespace {

struct Owed {
    bool on = false;
    double since = 0;
    double cutDue = kNever;
    bool cutSeen = false;
    bool started = false;   // its own detection's stage came since
    int life = -1;
};

struct Opportunity {
    int detection;          // -1: a re-check the operator asked for
    double trig;
    double due;
    double window;
    int life;
    bool used = false;      // pulse function: an OK pulse took it
    bool usedNg = false;    // ... an NG pulse
};

// An output the appliance may withhold from its own word on (a cut a chain of detections or a
// duration mode makes when it gets there).
struct LateCut {
    int output;
    double from, until;
    double since;           // < 0: from the word that withholds it
    bool started;
};

struct Checkpoint {
    double t;
    int kind;               // 0: a cut due; 1: an NG's own cut due (opportunity index in arg);
                            // 2: a start's withholds due (life in arg)
    int arg;
    bool operator>(const Checkpoint& o) const { return t > o.t; }
};

class Judge {
public:
    Judge(const Setup& s, const Timeline& tl) : s(s), tl(tl), guarded(guardedOutputs(s)) {}

    Verdict run(double until)
    {
        struct Ev {
            double t;
            int order;  // at one moment: starts, powers, reads and sets, words, ends
            int kind;
            int index;
        };
        std::vector<Ev> evs;
        for (int i = 0; i < int(tl.lives.size()); ++i) {
            evs.push_back({tl.lives[i].start, 0, 0, i});
            if (tl.lives[i].end < kNever)
                evs.push_back({tl.lives[i].end, 4, 1, i});
        }
        for (int i = 0; i < int(tl.powerOffs.size()); ++i)
            evs.push_back({tl.powerOffs[i], 1, 2, i});
        for (int i = 0; i < int(tl.reads.size()); ++i)
            evs.push_back({tl.reads[i].t, 2, 3, i});
        for (int i = 0; i < int(tl.sets.size()); ++i)
            evs.push_back({tl.sets[i], 2, 4, i});
        for (int i = 0; i < int(tl.words.size()); ++i)
            evs.push_back({tl.words[i].t, 3, 5, i});
        std::stable_sort(evs.begin(), evs.end(), [](const Ev& a, const Ev& b) {
            return a.t < b.t || (a.t == b.t && a.order < b.order);
        });
        firstWord.assign(tl.lives.size(), kNever);
        for (const Timeline::Word& w : tl.words) {
            const int l = tl.lifeAt(w.t);
            if (l >= 0)
                firstWord[l] = std::min(firstWord[l], w.t);
        }
        startCutDue = firstWord;
        firstSent = firstWord;
        for (double& t : startCutDue)
            t = t < kNever ? t + kCutGrace : kNever;
        // Once a start has heard the board or spoken to it, what it holds is its own: what was
        // withheld by right must stand on the board again within the cut time.
        for (const Timeline::Read& r : tl.reads) {
            const int l = tl.lifeAt(r.t);
            if (l >= 0)
                firstWord[l] = std::min(firstWord[l], r.t);
        }
        for (int l = 0; l < int(tl.lives.size()); ++l)
            if (firstWord[l] < kNever)
                checkpoints.push({firstWord[l] + kCutGrace, 2, l});
        lifeInputs.assign(tl.lives.size(), -1);
        lifeTriggered.assign(tl.lives.size(), false);

        for (const Ev& e : evs) {
            if (e.t > until)
                break;
            runCheckpoints(e.t);
            switch (e.kind) {
            case 0: lifeStart(e.index); break;
            case 1: lifeEnd(e.index); break;
            case 2: held = 0; holdOnBoard = false; break;
            case 3: read(tl.reads[e.index]); break;
            case 4: {
                const int l = tl.lifeAt(tl.sets[e.index]);
                if (l >= 0)
                    trigger(tl.sets[e.index], 0, l);
                break;
            }
            case 5: {
                const int before = held;
                word(tl.words[e.index]);
                if (s.function != Function::Pulse)
                    afterWord(tl.words[e.index], before);
                break;
            }
            }
        }
        runCheckpoints(until);
        for (int o = 0; o < 10; ++o)
            if (owed[o].on)
                v.owed |= bitOf(o);
        return v;
    }

private:
    bool alive(int life, double t) const { return life >= 0 && t >= tl.lives[life].start && t <= tl.lives[life].end; }

    void wrong(double t, int o, int word, const std::string& why)
    {
        v.wrongOks.push_back({t, o, word, why});
    }

    void own(int o, double since, double cutDue, bool started, int life)
    {
        Owed& w = owed[o];
        w.on = true;
        w.since = since;
        w.cutDue = cutDue;
        w.cutSeen = activeIn(s, held, o);
        w.started = started;
        w.life = life;
        if (cutDue < kNever)
            checkpoints.push({cutDue, 0, o});
    }

    // The latest moment p's judgement could have come by time t (before p.due: none).
    double latest(const Opportunity& p, double t) const
    {
        return std::min({p.due + p.window, tl.lives[p.life].end, t});
    }

    // A judgement that could have been OK earned output o by time t. The operator's re-check
    // judges the latched detection: it earns an output whose stage came since it was withheld, or,
    // where the word frees the alarm and that one output alone (a latch's release), the output of
    // the detection it re-checked, whose withholding may be a start's duration cut.
    bool earned(int o, double t, bool latchReleased = false)
    {
        const Owed& w = owed[o];
        for (const Opportunity& p : opps) {
            if (p.trig < w.since)
                continue;
            if (p.detection >= 0 ? outputOf(s, p.detection) != o : !(w.started || latchReleased))
                continue;
            if (p.due <= latest(p, t) && tl.allGoodWithin(s.cameras, p.due, latest(p, t)))
                return true;
        }
        return false;
    }

    // The pulse function: the earliest judgement not yet given its pulse that could have been OK
    // (ok) or NG; it is given it.
    bool takeJudgement(double t, bool ok)
    {
        for (Opportunity& p : opps) {
            bool& used = ok ? p.used : p.usedNg;
            const double hi = latest(p, t);
            if (used || p.due > hi)
                continue;
            if (ok ? tl.allGoodWithin(s.cameras, p.due, hi) : !tl.allGoodThroughout(s.cameras, p.due, hi)) {
                used = true;
                return true;
            }
        }
        return false;
    }

    // An OK that earned output o; in multi-detection it runs the detection chained after its own
    // on the same input with that one's delay, whose judgement on a frame taken then earns its
    // output (and whose cut may come as the re-cut of this OK would).
    void released(int o, double t)
    {
        owed[o].on = false;
        const int d = detectionOf(o);
        if (s.function != Function::Multi || d < 0)
            return;
        if ((modeOf(s, d) == 3 || modeOf(s, d) == 4) && s.reCut > 0)
            lateCuts.push_back({o, t, t + s.reCut + kCutGrace, t, false});
        const int life = tl.lifeAt(t);
        for (int m = d + 1; m < s.detections && m < 8 && life >= 0 && inputOf(s, d) >= 0; ++m) {
            if (s.group[m] < 0)
                continue;
            if (inputOf(s, m) == inputOf(s, d))
                opps.push_back({m, t, t + s.delay[m], kMaxLate, life});
            break;
        }
    }

    // The OK of a latched detection's re-check runs the detections chained on its input after it,
    // without a new signal, as the OK of its stage does: their outputs are theirs to earn from now.
    void reCheckChains(int o)
    {
        const int d = detectionOf(o);
        if (d < 0 || inputOf(s, d) < 0)
            return;
        for (int m = d + 1; m < s.detections && m < 8; ++m) {
            if (s.group[m] < 0)
                continue;
            if (inputOf(s, m) != inputOf(s, d))
                break;
            const int om = outputOf(s, m);
            if (om >= 0 && owed[om].on)
                owed[om].started = true;
        }
    }

    // A latch's release runs, one after the other, the detections still pending behind the latch
    // (their outputs withheld, their stage come or owed by a start): their OKs, on frames taken
    // after the release, earn their own outputs (a product left behind a mould latch; in
    // multi-detection each pending one, and what is chained on it).
    void pendBehindRelease(double t)
    {
        std::vector<int> pending;
        for (int o = 0; o < 10; ++o) {
            const int d = detectionOf(o);
            if (owed[o].on && (guarded & bitOf(o)) && d >= 0 && (s.function != Function::Multi || s.group[d] >= 0))
                pending.push_back(d);
        }
        const int life = tl.lifeAt(t);
        for (int d : pending)
            if (life >= 0)
                opps.push_back({d, t, t, kMaxLate * double(pending.size()), life});
    }

    int detectionOf(int o) const
    {
        for (int d = 0; d < 8; ++d)
            if (outputOf(s, d) == o)
                return d;
        return -1;
    }

    void trigger(double t, int input, int life)
    {
        lifeTriggered[life] = true;
        const Plan p = planFor(s, input);
        for (const Due& d : p.dues) {
            opps.push_back({d.detection, t, t + d.after, d.window, life});
            // An NG cuts its own output; a detection later in the chain runs only after OKs.
            if (s.function == Function::Multi && modeOf(s, d.detection) == 5 && d.detection == p.dues.front().detection)
                checkpoints.push({t + d.after + d.window, 1, int(opps.size()) - 1});
        }
        for (int o = 0; o < 10; ++o)
            if ((p.cuts & guarded & bitOf(o)) && !owed[o].on)
                own(o, t, t + kCutGrace, false, life);
        for (const Due& d : p.dues) {
            const int o = outputOf(s, d.detection);
            if (o < 0)
                continue;
            if (owed[o].on && t >= owed[o].since)
                owed[o].started = true;
            else if (!owed[o].on && d.detection != p.dues.front().detection && (guarded & bitOf(o)) &&
                     (multiCuts(s, d.detection) & bitOf(o)))
                lateCuts.push_back({o, t, t + d.after + d.window, t, true});  // a chained detection's own cut
        }
    }

    void read(const Timeline::Read& r)
    {
        const int life = tl.lifeAt(r.t);
        if (life < 0)
            return;
        const int before = lifeInputs[life] < 0 ? 0 : lifeInputs[life];
        lifeInputs[life] = r.inputs;
        const int rising = r.inputs & ~before;
        for (int y = 0; y < 8; ++y) {
            if (!(rising & (1 << y)))
                continue;
            if (y == 1)
                opps.push_back({-1, r.t, r.t, kMaxLate + longestChain(s), life});  // the door: a re-check
            else if (s.function != Function::External || y != 0)
                trigger(r.t, y, life);
        }
    }

    void word(const Timeline::Word& w)
    {
        const int before = held;
        held = w.word;
        if (s.function == Function::Pulse) {
            // A start withholds closing until a pass has read the board's inputs: a life's first
            // word with output 0 on and no alarm is that hold, no NG signal. An NG the start then
            // gives comes on from the hold.
            const int life = tl.lifeAt(w.t);
            const bool hold = life >= 0 && w.t == firstSent[size_t(life)] && activeIn(s, w.word, 0) && !activeIn(s, w.word, 2);
            const bool ngBefore = activeIn(s, before, 0) && !holdOnBoard;
            holdOnBoard = hold;
            if (activeIn(s, w.word, 1) && !activeIn(s, before, 1) && !takeJudgement(w.t, true))
                wrong(w.t, 1, w.word, "an OK pulse that no judgement earned");
            if (activeIn(s, w.word, 0) && !hold && !ngBefore && !takeJudgement(w.t, false))
                v.unearnedNgPulses.push_back(w.t);
            return;
        }
        // A latch's release: the alarm and one withheld output freed by the same word.
        unsigned freed = 0;
        for (int o = 0; o < 10; ++o)
            if ((guarded & bitOf(o)) && owed[o].on && activeIn(s, before, o) && !activeIn(s, w.word, o))
                freed |= bitOf(o);
        const bool latchRelease = activeIn(s, before, 2) && !activeIn(s, w.word, 2) && freed && !(freed & (freed - 1));
        for (int o = 0; o < 10; ++o) {
            if (!(guarded & bitOf(o)))
                continue;
            Owed& ow = owed[o];
            if (activeIn(s, w.word, o)) {
                if (ow.on) {
                    ow.cutSeen = true;
                    continue;
                }
                for (size_t i = 0; i < lateCuts.size(); ++i) {
                    const LateCut& c = lateCuts[i];
                    if (c.output == o && w.t >= c.from && w.t <= c.until) {
                        own(o, c.since < 0 ? w.t : c.since, kNever, c.started, tl.lifeAt(w.t));
                        owed[o].cutSeen = true;
                        lateCuts.erase(lateCuts.begin() + long(i));
                        break;
                    }
                }
                continue;
            }
            if (!ow.on)
                continue;
            if (earned(o, w.t, latchRelease)) {
                released(o, w.t);
                if (latchRelease && s.function == Function::Multi)
                    reCheckChains(o);
            } else if (ow.cutSeen || w.t >= ow.cutDue) {
                wrong(w.t, o, w.word, ow.cutSeen ? "allowed again before a judgement could have earned it"
                                                 : "never withheld after its stage");
                ow.on = false;
            }
        }
    }

    void afterWord(const Timeline::Word& w, int before)
    {
        // The alarm released: what the latch left pending is run now.
        if (activeIn(s, before, 2) && !activeIn(s, w.word, 2))
            pendBehindRelease(w.t);
    }

    void runCheckpoints(double upTo)
    {
        while (!checkpoints.empty() && checkpoints.top().t <= upTo) {
            const Checkpoint c = checkpoints.top();
            checkpoints.pop();
            if (c.kind == 0) {
                Owed& ow = owed[c.arg];
                if (!ow.on || ow.cutSeen || ow.cutDue != c.t || !alive(ow.life, c.t))
                    continue;
                if (activeIn(s, held, c.arg)) {
                    ow.cutSeen = true;
                } else if (earned(c.arg, c.t)) {
                    released(c.arg, c.t);
                } else {
                    wrong(c.t, c.arg, held, "not withheld within the stage's cut time");
                    ow.on = false;
                }
            } else if (c.kind == 2) {
                for (int o = 0; o < 10; ++o) {
                    Owed& ow = owed[o];
                    if (!ow.on || !ow.cutSeen || !alive(c.arg, c.t) || activeIn(s, held, o))
                        continue;
                    if (earned(o, c.t)) {
                        released(o, c.t);
                    } else {
                        wrong(c.t, o, held, "the board left allowing it after the start");
                        ow.on = false;
                    }
                }
            } else {
                const Opportunity& p = opps[size_t(c.arg)];
                const int o = outputOf(s, p.detection);
                if (!alive(p.life, c.t) || owed[o].on || !(guarded & bitOf(o)) ||
                    tl.allGoodWithin(s.cameras, p.due, c.t))
                    continue;
                own(o, p.trig, kNever, true, p.life);
                if (!owed[o].cutSeen) {
                    wrong(c.t, o, held, "an NG left its own output allowed");
                    owed[o].on = false;
                }
            }
        }
    }

    void lifeStart(int i)
    {
        lifeInputs[i] = -1;
        // A mould NG waiting for its automatic re-check waits again after a restart: from the
        // start's first pass its re-checks judge the mould again, each on a frame of the new life.
        const int mould = outputOf(s, 1);
        if (s.function == Function::ReCheck && s.reChecks > 0 && mould >= 0 && owed[mould].on && owed[mould].cutSeen) {
            const double start = tl.lives[i].start;
            const double firstPass = firstWord[i] < kNever ? firstWord[i] - start : 30.0;
            opps.push_back({1, owed[mould].since, start,
                            firstPass + s.reChecks * (s.reCheckDelay + 0.5) + 1.0 + kMaxLate, i});
        }
        const unsigned cuts = startCuts(s) & guarded;
        for (int o = 0; o < 10; ++o)
            if ((cuts & bitOf(o)) && !owed[o].on)
                own(o, tl.lives[i].start, startCutDue[i], false, i);
    }

    void lifeEnd(int i)
    {
        const double k = tl.lives[i].end;
        v.killPhases.push_back(phaseAt(i, k));
        for (Owed& ow : owed)
            if (ow.on && !ow.cutSeen && ow.life == i)
                ow.on = false;  // the board never heard of it
    }

    Phase phaseAt(int life, double k) const
    {
        if (!lifeTriggered[life] && k - tl.lives[life].start < 4.0)
            return Phase::Start;
        for (const Opportunity& p : opps)
            if (p.life == life && p.detection >= 0 && p.due > k)
                return Phase::Delay;
        if (s.function == Function::Pulse && (activeIn(s, held, 0) || activeIn(s, held, 1)))
            return Phase::Pulse;
        for (const Owed& ow : owed)
            if (ow.on && ow.cutSeen)
                return Phase::Held;
        int before = -1;
        for (const Timeline::Word& w : tl.words) {
            if (w.t > k)
                break;
            if (before >= 0 && w.t >= k - 1.0) {
                for (int o = 0; o < 10; ++o)
                    if ((guarded & bitOf(o)) && activeIn(s, before, o) && !activeIn(s, w.word, o))
                        return Phase::Release;
            }
            before = w.word;
        }
        return Phase::Rest;
    }

    const Setup& s;
    const Timeline& tl;
    const unsigned guarded;
    Verdict v;
    int held = 0;
    bool holdOnBoard = false;         // the pulse function: `held` is a start's hold
    Owed owed[10];
    std::vector<Opportunity> opps;
    std::vector<LateCut> lateCuts;
    std::priority_queue<Checkpoint, std::vector<Checkpoint>, std::greater<Checkpoint>> checkpoints;
    std::vector<double> firstWord;    // per life: the first moment it heard the board or spoke
    std::vector<double> firstSent;    // per life: its first word
    std::vector<double> startCutDue;
    std::vector<int> lifeInputs;
    std::vector<bool> lifeTriggered;
};

}  // namespace

Verdict judge(const Setup& s, const Timeline& tl, double until)
{
    return Judge(s, tl).run(until);
}

std::string wordTrace(const Setup& s, const Timeline& tl, double since, double until)
{
    struct Mark {
        double t;
        std::string text;
    };
    std::vector<Mark> marks;
    char b[64];
    for (const Timeline::Word& w : tl.words) {
        if (w.t >= since && w.t <= until) {
            std::snprintf(b, sizeof b, "[+%.3f 0x%03x]", w.t - since, unsigned(w.word ^ s.inverted) & 0x3FF);
            marks.push_back({w.t, b});
        }
    }
    for (const Timeline::Life& l : tl.lives) {
        if (l.start >= since && l.start <= until) {
            std::snprintf(b, sizeof b, "start +%.3f", l.start - since);
            marks.push_back({l.start, b});
        }
        // A life still running has no kill to show.
        if (l.end < Timeline::Life{}.end && l.end >= since && l.end <= until) {
            std::snprintf(b, sizeof b, "kill +%.3f", l.end - since);
            marks.push_back({l.end, b});
        }
    }
    for (double t : tl.powerOffs) {
        if (t >= since && t <= until) {
            std::snprintf(b, sizeof b, "board powered +%.3f", t - since);
            marks.push_back({t, b});
        }
    }
    std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.t < b.t; });
    std::string out;
    for (const Mark& m : marks)
        out += (out.empty() ? "" : " ") + m.text;
    return out;
}

}  // namespace sweep
