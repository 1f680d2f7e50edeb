#pragma once
// How a plain termination ends the program: Ctrl-C (SIGINT) and SIGTERM are asked-for ends, not
// crashes. The GUI thread logs "ended by SIGINT (Ctrl-C)" or "ended by SIGTERM", runs beforeEnd
// (the main window's flush, so that what was counted, logged and pictured is written) and the
// process ends with status 0, without a stack trace. A second such signal while the first is
// served ends the process at once with status 128 + the signal. Crashes (SIGSEGV, SIGABRT, ...)
// keep the log manager's handler, which logs their stack.
#include <functional>

// Once, in the GUI thread, after the application object and the log manager exist.
void endQuietlyOnTermination(std::function<void()> beforeEnd);
