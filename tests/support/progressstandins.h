#pragma once
// For tests of commands the command runner bounds by their progress (ProgressLimit): the test's
// system root shows no processes unless a test links this machine's /proc into it, and stand-ins
// that go on slowly or hang.
#include "support/testsupport.h"

#include <QFile>

namespace mmtest {

// <system root>/proc (of the MM_SYSROOT set now) becomes a link to this machine's /proc, so that
// the runner reads a command's progress through the root-path seam; false when the link could not
// be made. The link goes with the test's system root.
inline bool showProcesses()
{
    return QFile::link(QStringLiteral("/proc"), qEnvironmentVariable("MM_SYSROOT") + QStringLiteral("/proc"));
}

// A stand-in's first lines that go on slowly for about 1.2 s, writing and sleeping in short
// steps, before it does its work.
constexpr char kSlowButGoingOn[] = "for i in $(seq 30); do sleep 0.04; echo . > /dev/null; done\n";

}  // namespace mmtest
