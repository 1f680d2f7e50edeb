#pragma once
// The operation log's rows are written by the main window's log thread: a test that reads
// RECORD.db waits for what the window (gpWin, when there is one) has handed over so far.
namespace mmtest {
void waitForLogRows();
}
