/*
 * Derives the input polarity from the parameters and folds input 3 into the input it drives.
 */
#include "core/inputpolarity.h"

#include "params/wizardpara.h"

InputPolarity InputPolarity::of(const WizardPara& p)
{
    InputPolarity pol;
    for (int n = 0; n < kInputs; ++n)
        pol.inverted |= p.inInitState[n] ? std::uint16_t(1u << n) : std::uint16_t(0);
    // Values outside 1..3 mean that input 3 drives nothing.
    pol.in3Drives = p.in4Use >= 1 && p.in4Use <= 3 ? p.in4Use : 0;
    return pol;
}

int InputPolarity::fold(int word) const
{
    // With in3Drives 2, word 0x8 becomes 0xA.
    if (in3Drives)
        word |= ((word >> 3) & 1) << (in3Drives - 1);
    return word;
}
