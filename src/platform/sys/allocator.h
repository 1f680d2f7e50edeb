#pragma once
// How the C library's memory allocator serves the program's threads. Set once, first thing in
// main(), before any thread starts: the allocator fixes how many arenas it makes when the ninth
// thread first allocates, and a setting after that changes nothing.
//
// Each arena has one lock, taken by every allocation that the calling thread's own cache of small
// blocks cannot serve. The main thread (the GUI and the inspection cycle) allocates from the main
// arena. By default the allocator makes at most 8 arenas per processor the system has (16 on a
// two-core appliance) and hands every thread beyond that an arena already in use, the main one
// first; a thread at the lowest priority kept off its core while it holds that lock then holds
// the cycle for as long as the busy cores keep it waiting (hundreds of milliseconds).
namespace allocator {

// Arenas the allocator may make: more than the threads the appliance ever runs at once, so that
// each thread gets one of its own and the main arena serves only the main thread. An arena is made
// only when a thread first allocates and none of an ended thread is free, so this bounds nothing
// the appliance uses; an arena costs 64 MB of address space (not memory) until it is used.
constexpr int kArenas = 1024;

// The step the main arena's heap grows by (address space; memory only once it is used).
constexpr long kHeapStep = 64L * 1024 * 1024;

// The allocator's settings for the appliance: the arenas above, large blocks kept, and the main
// arena grown in steps of kHeapStep.
void setUp();

}  // namespace allocator
