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
    return Outputs((word ^ pol.inverted) & ((1 << kOutputs) - 1));
}

bool closingHeldUnexplained(int heldWord, bool cycleKept, const Polarity& pol, const Withholds& w)
{
    // Every level low is what a board just powered holds, whatever the polarity: it tells nothing
    // (a power cut of the program and the board together is told by the cycle kept on the disk).
    const bool held = heldWord > 0 && (activeInWord(heldWord, pol) & bit(0));
    if (!held && !cycleKept)
        return false;
    for (int k = 0; k < kReasons; ++k) {
        if (keptThroughRestart(Reason(k)) && (w[k] & bit(0)))
            return false;
    }
    return true;
}

}  // namespace boardout
