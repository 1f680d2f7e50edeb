#pragma once
// A thread stopped where it stands, as busy cores stop one at the lowest priority: the check that
// what it was doing holds no lock another thread needs.
#include <functional>

namespace mmtest {

// Runs busy over and over on a thread of its own, stops that thread (by a signal whose handler
// waits) up to tries times wherever it stands, and each time runs other on a third thread. The
// number of times other did not return within two seconds while the busy thread stood (0 when
// nothing busy does holds what other needs).
int heldWhileStopped(const std::function<void()>& busy, const std::function<void()>& other, int tries = 100);

// The same with other run on the calling thread (for what only the GUI thread may do, a paint):
// a watcher lets the stopped thread go after two seconds; the number of times other returned only
// after that.
int heldWhileStoppedHere(const std::function<void()>& busy, const std::function<void()>& other, int tries = 100);

}  // namespace mmtest
