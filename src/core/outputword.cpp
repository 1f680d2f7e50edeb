#include "core/outputword.h"

#include "params/wizardpara.h"

namespace boardout {

const char* reasonName(Reason r)
{
    switch (r) {
    case Reason::Cycle: return "cycle";
    case Reason::Latch: return "NG latch";
    case Reason::ReCheckWait: return "re-check wait";
    case Reason::ProductionLimit: return "production limit";
    case Reason::TemplateCheck: return "template check";
    case Reason::CameraLost: return "camera lost";
    case Reason::StopCut: return "stop";
    case Reason::InputsUnread: return "inputs not yet read";
    }
    return "?";
}

Polarity Polarity::of(const WizardPara& p)
{
    Polarity pol;
    for (int n = 0; n < kOutputs; ++n)
        pol.inverted |= p.outInitState[n] ? bit(n) : Outputs(0);
    pol.alarmSilent = p.noAlarmSound != 0;
    pol.out3Follows = p.out4Use >= 1 && p.out4Use <= 3 ? p.out4Use : 0;
    return pol;
}

Outputs activeOutputs(const Withholds& w, const Polarity& pol)
{
    Outputs active = 0;
    for (Outputs reason : w)
        active |= reason;
    active &= Outputs((1u << kOutputs) - 1);
    if (pol.alarmSilent)
        active &= Outputs(~bit(2));
    return active;
}

int wordFor(const Withholds& w, const Polarity& pol)
{
    int word = (activeOutputs(w, pol) ^ pol.inverted) & ((1 << kOutputs) - 1);
    // Output 3 mirrors the level of the output it follows, after that output's own polarity.
    if (pol.out3Follows) {
        const int followed = (word >> (pol.out3Follows - 1)) & 1;
        word = (word & ~(1 << 3)) | (followed << 3);
    }
    return word;
}

bool keptThroughRestart(Reason r)
{
    switch (r) {
    case Reason::Latch:
    case Reason::ReCheckWait:
    case Reason::ProductionLimit:
    case Reason::TemplateCheck:
    case Reason::StopCut:
        return true;
    case Reason::Cycle:
    case Reason::CameraLost:
    case Reason::InputsUnread:
        return false;
    }
    return false;
}

Outputs activeInWord(int word, const Polarity& pol)
{
    return Outputs((word ^ pol.inverted) & kWordMask);
}

int wordToSend(int published, bool beforeChange, int lastSent, const Polarity& pol)
{
    if (!beforeChange || lastSent < 0)
        return published;
    Withholds w{};
    w[int(Reason::Cycle)] = activeInWord(published, pol) | activeInWord(lastSent, pol);
    return wordFor(w, pol);
}

namespace {
StartDecision decideHolds(const StartFacts& f, const Detections& d);
}

Outputs cuttable(const Detections& d)
{
    Outputs o = 0;
    for (int i = 0; i < d.count && i < 8; ++i)
        o |= d.own[d.order[i] & 7];
    return o;
}

StartDecision decideStart(const StartFacts& f, const Detections& d)
{
    const StartDecision s = decideHolds(f, d);
    StartDecision out = s;
    unsigned withheldBefore = 0;
    for (int i = 0; i < d.count && i < 8; ++i) {
        const int dd = d.order[i] & 7;
        if (d.own[dd] & f.keptCycle)
            withheldBefore |= 1u << dd;
    }
    out.signalled = s.pending & (s.doubt ? ~0u : s.signalled | withheldBefore | f.keptDetects);
    return out;
}

namespace {
StartDecision decideHolds(const StartFacts& f, const Detections& d)
{
    StartDecision s;
    const Outputs cut = cuttable(d);
    // Every level low is what a board just powered holds, whatever the polarity: it tells nothing.
    // A board that kept its power shows at least the outputs driven inverted at rest, so where an
    // output is inverted, a word at rest proves the board heard every word of the run before.
    const bool boardBlank = f.heldWord < 0 || (f.heldWord & kWordMask) == 0;
    // The kept files follow the board's word (a slow disk never delays a withholding): after an
    // end that was not the program's own stop, they may lag it by what the end cut off. With a
    // board that cannot tell, nothing shows what was held then.
    const bool endUnknown = f.end != PreviousEnd::Clean && boardBlank;
    s.doubt = f.heldWord < 0 || f.keptDoubt || endUnknown;
    // Told as such where no cycle kept under way names what the start judges again.
    s.endDoubt = endUnknown && !f.keptDetects;
    const Outputs board = f.heldWord > 0 ? activeInWord(f.heldWord, f.pol) : Outputs(0);
    Outputs explained = f.judgedAgain;
    for (int k = 0; k < kReasons; ++k) {
        if (keptThroughRestart(Reason(k)))
            explained |= f.w[k];
    }
    const Outputs must = (f.keptCycle | board | (s.doubt ? cut : Outputs(0))) & cut;
    s.unexplained = must & ~explained;
    // The detections that owe a verdict: those kept under way, and the owner of each output held
    // (a detection kept under way first, else the first in the cycle's order that withholds it);
    // the first of those whose withheld output nothing explains latches.
    unsigned owners = 0, owe = 0;
    for (int i = 0; i < d.count && i < 8; ++i) {
        const int dd = d.order[i] & 7;
        if ((f.keptDetects & (1u << dd)) && (d.own[dd] & ~explained))
            owe |= 1u << dd;
    }
    owners = f.keptDetects;
    for (int n = 0; n < kOutputs; ++n) {
        if (!(must & bit(n)))
            continue;
        int owner = -1;
        for (int pass = 0; pass < 2 && owner < 0; ++pass) {
            for (int i = 0; i < d.count && i < 8 && owner < 0; ++i) {
                const int dd = d.order[i] & 7;
                if ((d.own[dd] & bit(n)) && (pass == 1 || (f.keptDetects & (1u << dd))))
                    owner = dd;
            }
        }
        if (owner < 0)
            continue;
        owners |= 1u << owner;
        if (s.unexplained & bit(n))
            owe |= 1u << owner;
    }
    // A latch takes no stage until it is released. Where the board did not hold mould closing
    // while the program was down (powered off, or released before the file followed the word),
    // the machine may be in its next cycle and open the mould under the latch: every output a
    // detection withholds is held then, each to its own detection's verdict after the release.
    const auto underLatch = [&](int latch) {
        if (!d.latchHoldsClosing || (board & bit(0)))
            return;
        for (int n = 0; n < kOutputs; ++n) {
            if (!(cut & bit(n)) || (s.hold & bit(n)))
                continue;
            s.hold |= bit(n);
            for (int i = 0; i < d.count && i < 8; ++i) {
                const int dd = d.order[i] & 7;
                if (d.own[dd] & bit(n)) {
                    if (dd != latch) {
                        s.pending |= 1u << dd;
                        // A board that kept its power shows closing released by a verdict of
                        // the run before: this cycle's stage of that detection came and was
                        // judged, and the machine, waiting to close, does not signal it again.
                        if (!boardBlank)
                            s.signalled |= 1u << dd;
                    }
                    break;
                }
            }
        }
    };
    if (f.keptLatch >= 0) {
        // The kept latch stands; what else was held waits behind it for its own detections.
        s.hold = must;
        s.pending = owners & ~(1u << (f.keptLatch & 7));
        underLatch(f.keptLatch & 7);
        return s;
    }
    // A kept file that does not read may have held anything (a limit, a stop), and so may one that
    // lags the board after an unclean end: it latches always.
    if (!(f.keptDoubt || endUnknown || owe) || !owners)
        return s;
    const unsigned chosen = owe ? owe : owners;
    for (int i = 0; i < d.count && i < 8; ++i) {
        const int dd = d.order[i] & 7;
        if (chosen & (1u << dd)) {
            s.latch = dd;
            break;
        }
    }
    s.pulse = !d.latches[s.latch];
    s.hold = must;
    s.pending = owners & ~(1u << s.latch);
    if (!s.pulse)
        underLatch(s.latch);
    return s;
}
}  // namespace

}  // namespace boardout
