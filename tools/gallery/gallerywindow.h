#pragma once
// The gallery's main window: scenes that stand for a state of the running program reach it by the
// program's own calls on this window (a detection evaluated by the cycle, its NG latched by the
// cycle's latch, a stop by the stop command, area setting by its command). The engine's verdicts
// are those the scene wrote into its views, and nothing is written to the operation log: the
// gallery runs in the build's folder of shipped data.
#include "mainwin/rizudovezo.h"

class GalleryWindow : public RiZuDovezo {
public:
    using RiZuDovezo::InsertRecord;
    void EvaluateCamera(int, int) override {}
    void InsertRecord(const QString&, const QString&) override {}
};

// What a picture of a program state must not show: a state the program never reaches (a latched
// NG with detection running, a result shown without its display time, an editor page without a
// latch or area setting). Empty when the state is one the program reaches.
QString unreachableState();
