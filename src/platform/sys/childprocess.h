#pragma once

#include "platform/sys/commandrunner.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <sys/types.h>
#include <vector>

// Programs started without copying the caller's memory. A fork of the running appliance (a few
// hundred MB, every page of it) marks all its memory copy-on-write: for a while every thread pays
// a fault for each page it writes, and the GUI thread stalls for tens to hundreds of milliseconds
// (QProcess forks). posix_spawn shares the memory until the child has called exec.
namespace childprocess {

// Runs program (looked up in PATH) with args, feeding input to its standard input, until it ends
// or timeoutMs (-1: no limit) has passed; then it is killed. Standard output is handed to onOutput
// as it arrives, when given. Output still buffered in the pipes when the program ends is read; a
// child the program left running with the pipes open is not waited for. A program killed for its
// time ends with finished false and exitCode -1, one ended by a signal with finished false and the
// signal's number.
CommandResult run(const QString& program, const QStringList& args, int timeoutMs, const QByteArray& input,
                  const std::function<void(const QByteArray& chunk)>& onOutput);

// How long run() lets a program go on: ceilingMs by the clock (-1: no limit) and, with stillMs
// not negative, no longer than stillMs without progress (processor time used, bytes read or
// written, a process started or ended, by the program or any process it started, as /proc shows
// them through the root-path seam). A program killed for no progress ends with stalled set; it
// and the processes it started are killed. Where /proc does not show the program, only the
// ceiling holds.
struct Limits {
    int ceilingMs = -1;
    int stillMs = -1;
};
CommandResult run(const QString& program, const QStringList& args, const Limits& limits, const QByteArray& input,
                  const std::function<void(const QByteArray& chunk)>& onOutput);

// The progress of process root and every process it started, as /proc shows it (through the
// root-path seam): a reading that changes whenever any of them uses processor time, reads or
// writes, or one of them starts or ends. valid is false when /proc does not show root.
struct Progress {
    bool valid = false;
    quint64 ticks = 0;           // processor time, its own and that of the children it waited for
    quint64 bytes = 0;           // read and written, through any file, pipe or socket
    std::vector<pid_t> tree;     // root first, then every process it started, parents before children
    bool operator==(const Progress& o) const { return valid == o.valid && ticks == o.ticks && bytes == o.bytes && tree == o.tree; }
    bool operator!=(const Progress& o) const { return !(*this == o); }
};
Progress progressOf(pid_t root);

// Starts program with args detached, in a session of its own, with this program's standard
// streams; a thread of its own waits for its end. The session weighs the least the scheduler
// gives (the program is work nobody waits for). False when it could not be started.
bool startDetached(const QString& program, const QStringList& args);

// Starts program with args, standard input from /dev/null, standard output and error into one
// pipe; *out is its reading end (non-blocking) and *exitFd a descriptor that becomes readable when
// the child has ended (-1 where the system has none: look with waitpid). False when it did not
// start.
bool startWithOutput(const QString& program, const QStringList& args, pid_t* pid, int* out, int* exitFd);

// Reads what the non-blocking fd holds now into out (each chunk to onChunk, when given); closes fd
// and sets it to -1 at its end or on an error.
void drain(int& fd, QByteArray* out, const std::function<void(const QByteArray&)>& onChunk);

// Waits for the end of a child nobody else waits for, in a thread of its own.
void reapInBackground(pid_t pid);

} // namespace childprocess
