/*
 * Blocks until the window's pending log records are written, and returns at once without a
 * recordLog.
 */
#include "support/logrows.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"

#include <gtest/gtest.h>

namespace mmtest {

void waitForLogRows()
{
    if (gpWin && gpWin->recordLog)
        EXPECT_TRUE(gpWin->waitRecordsWritten()) << "the operation log's rows are not written within 10 s";
}

}  // namespace mmtest
