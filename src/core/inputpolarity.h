#pragma once
// How the machine's signals are read from the board's input word: which inputs are active at level
// 0, and which input the spare input 3 also drives. Taken from the system parameters in one place
// (polarityFromParameters, core/keptpolarity.h) and at the start from what is kept, like the
// outputs' polarity: read with another polarity, a mould stage is never seen and the mould closes
// uninspected.
#include <cstdint>

class WizardPara;

struct InputPolarity {
    static constexpr int kInputs = 9;  // inputs 0..8 of the word

    std::uint16_t inverted = 0;  // bit n: input n is active when its bit is 0
    int in3Drives = 0;           // 1..3: input 3 also drives input 0..2 (its bit ORed into theirs)

    static InputPolarity of(const WizardPara& p);

    // The word with input 3 folded into the input it drives.
    int fold(int word) const;
    // Whether input i (0..8) is active at the level `bit`.
    bool active(int i, bool bit) const { return i >= 0 && i < kInputs && (bit != bool((inverted >> i) & 1)); }
    // Bit n: the level of input n at rest.
    int restWord() const { return inverted; }
    // The inputs whose toggles stand for input i: itself, and input 3 when it drives i.
    int drivenBy(int i) const { return (1 << i) | (in3Drives == i + 1 ? 1 << 3 : 0); }

    bool operator==(const InputPolarity& o) const { return inverted == o.inverted && in3Drives == o.in3Drives; }
    bool operator!=(const InputPolarity& o) const { return !(*this == o); }
};
