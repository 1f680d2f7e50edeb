#pragma once
// Small helpers the inspection cycle's files share: the live parameters, the board outputs and
// the system functions.
#include "core/controlport.h"
#include "core/globals.h"
#include "params/wizardpara.h"

namespace cycle {

inline const WizardPara& para() { return *gpWPara; }
// Output n active (1) or inactive (0) in the wanted word; published at flush().
inline void out(int n, int on)
{
    if (gpControlIO)
        gpControlIO->IOSetOut(n, on);
}
inline void flush()
{
    if (gpControlIO)
        gpControlIO->IOFlashOut();
}
// Input i active in the latched input word.
inline bool inputActive(int i) { return gpControlIO && gpControlIO->IOState(0, i) != 0; }
// The two-colour and turntable functions: two pairs of detections, indexed by pair position.
inline bool pairFunction() { return para().sysFunc == 1 || para().sysFunc == 2; }
inline bool multiFunction() { return para().sysFunc == 3; }
// The detection that ends a cycle.
inline int lastDetect() { return multiFunction() ? gDNum - 1 : 1; }
// Pair position of detection d in the two-colour and turntable functions, d otherwise.
inline int pairPosition(int d) { return pairFunction() ? (d & 1) : d; }
inline bool validDetect(int d) { return d >= 0 && d < 8; }
// The cycle clock: tenths of a second of the wall clock.
int clock10();

} // namespace cycle
