#pragma once
// For tests of commands the command runner bounds by their progress (ProgressLimit): the test's
// system root shows no processes unless a test links this machine's /proc into it, and stand-ins
// that go on slowly or hang.
#include "support/testsupport.h"

#include <QByteArray>
#include <QFile>

#include <string>
#include <vector>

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

// A command bounded by its progress, stood in for twice: once hanging without a byte where the
// shell lines `hangs` take it (a disk that no longer answers), once going on slowly
// (kSlowButGoingOn, a busy machine); past those lines each becomes the real program. made:
// whether the command's work is done in the end.
struct ProgressCase {
    std::string what;
    QByteArray standIn;  // the whole script
    bool made;
};
inline std::vector<ProgressCase> hangingAndSlowStandIns(const char* noun, const QByteArray& real, const QByteArray& hangs)
{
    const QByteArray then = "exec " + real + " \"$@\"\n";
    return {{std::string("a ") + noun + " that hangs", "#!/bin/sh\n" + hangs + then, false},
            {std::string("a ") + noun + " that goes on slowly", QByteArray("#!/bin/sh\n") + kSlowButGoingOn + then, true}};
}

// A command's bound of no progress (a static of the code under test) set for a scope, and the
// earlier value put back at its end, also when an assertion ends the test early.
class ScopedStillMs {
public:
    ScopedStillMs(int& stillMs, int ms)
        : m_still(stillMs)
        , m_saved(stillMs)
    {
        stillMs = ms;
    }
    ~ScopedStillMs() { m_still = m_saved; }
    ScopedStillMs(const ScopedStillMs&) = delete;
    ScopedStillMs& operator=(const ScopedStillMs&) = delete;

private:
    int& m_still;
    int m_saved;
};

}  // namespace mmtest
