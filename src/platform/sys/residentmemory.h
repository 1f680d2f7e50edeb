#pragma once

#include <QString>

// Keeps the memory the program has touched in memory. The system may otherwise take pages it
// finds idle (code run once in a while, pictures kept for reuse) and the next touch waits for them
// to be read back from disk: tens of milliseconds in the GUI thread, which paints and serves the
// cycle.
namespace residentmemory {

// Locks every page already touched and every page touched later (mlockall with MCL_ONFAULT:
// nothing is read in ahead), when the process may lock without a limit: CAP_IPC_LOCK, as the
// appliance runs, or an unlimited RLIMIT_MEMLOCK. Otherwise, and in sanitizer builds, memory
// stays as it is. Once, first thing in main(); returns the line for the log.
QString keep();

}  // namespace residentmemory
