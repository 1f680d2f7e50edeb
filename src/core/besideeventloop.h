#pragma once
// A wait of the GUI thread turned into a wait beside its event loop: work (a file sync, a removal
// through the command runner, ...) runs on the shared pool at the lowest priority while the
// calling thread serves its events in a local loop, so that the inspection cycle, the network
// handlers and the screen go on meanwhile. Returns work's result once it is done. The caller guards against re-entry by the
// events served meanwhile, as around any local event loop.
#include <functional>

bool runBesideEventLoop(const std::function<bool()>& work);

// The same on a thread of its own that the calling thread never waits for (no join, no lock it
// could hold): a thread the cycle keeps off the cores holds nothing the caller needs.
bool runBesideEventLoopOnOwnThread(const std::function<bool()>& work);

// The same (all work beside the cycle runs at the lowest CPU priority and in the idle I/O class:
// platform/sys/workthreads.h), for work such as a backup's reads and copies.
bool runBesideEventLoopAtLowestPriority(const std::function<bool()>& work);
