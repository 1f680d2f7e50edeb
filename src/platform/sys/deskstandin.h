#pragma once
#include <functional>

// A desk (a development machine, environment MM_DESK set) has no machine for the program to restart
// or power off. There the command runner hands the machine's restart and power-off to these
// stand-ins, which do to the program what the machine's command would do to it:
//   restartProgram  the program starts again: the same program file (a rebuilt one when it was
//                   rebuilt meanwhile, as an update takes effect at the machine's restart), the
//                   same arguments, environment and program folder, in place of this process
//                   (same process id, so whoever started it keeps waiting for it); descriptors,
//                   signal handlers and signal mask do not pass to it
//   endProgram      the program ends with status 0
// Neither returns; on the appliance neither runs. The caller has written what must survive first
// (the main window's flush), as before the machine's restart or power-off.
namespace deskstandin {

// True when the program runs on a desk (MM_DESK non-empty).
bool onDesk();

enum class Action { Restart, End };
// Runs the stand-in for action; while a hook is set (tests) the hook receives the action in its
// place and perform returns.
void perform(Action action);
using Hook = std::function<void(Action)>;
void setHook(Hook hook);  // empty: the stand-ins run again

// Runs right before either stand-in ends this process (the program's own stop).
void setBeforeEnd(std::function<void()> beforeEnd);

[[noreturn]] void restartProgram();
[[noreturn]] void endProgram();

} // namespace deskstandin
