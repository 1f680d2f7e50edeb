#pragma once
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
class AsyncChild;

// What a command gave back.
struct CommandResult {
    bool started = false;   // the program could be started
    bool finished = false;  // it ended within the time limit (false: killed or never started)
    int exitCode = -1;      // exit code when it finished normally
    bool stalled = false;   // killed because it made no progress for its limit (see ProgressLimit)
    QByteArray out;         // standard output
    QByteArray err;         // standard error
    bool ok() const { return started && finished && exitCode == 0; }
};

// A bound that a busy machine does not stretch: the program is killed once neither it nor any
// process it started has used processor time or read or written a byte for stillMs (the
// result says stalled), or when it has run ceilingMs by the clock whatever it does. Where the
// system shows no progress of the program (/proc, read through the root-path seam, lacks it)
// only the ceiling holds. A program that does not end when killed (a process waiting on a
// dead disk ends only once the disk answers) is left to a thread that waits for it: the call
// returns all the same, not finished.
struct ProgressLimit {
    int stillMs = 30000;
    int ceilingMs = 30 * 60 * 1000;
};

// One command as the runner saw it.
struct CommandRecord {
    QString program;        // "/bin/sh" for shell commands
    QStringList args;
    QString text;           // the shell command line, or program and arguments joined by blanks
    bool detached = false;
};

// Every shell command and outside program of the system is run through this one class.
//
// Real mode runs the command. Recording mode runs nothing: it records the command and
// answers with a canned result (exit code 0 and no output unless a canned answer matches).
//
// Under test (environment MM_UNDER_TEST set) commands that would reboot or power off the
// machine, set the clock, mount or unmount, or change the host's network are never run for
// real, even in real mode: they are recorded and refused, unless the program resolves (through
// PATH) to a stand-in inside the folder named by MM_STANDIN_DIR. Commands that only change the
// network (ifconfig, ip, ping, the network card script, ...) are let through when this process
// runs in a network namespace of its own: one whose identity differs from MM_HOST_NETNS, which
// the test that enters the namespace records first.
//
// On a desk (environment MM_DESK set, as scripts/run sets it) the same commands are refused; the
// machine's restart ("reboot", "init 6") and power-off ("init 0", "poweroff", "halt"), each given
// alone, are logged as refused too, and then the program starts again in their place or ends
// (deskstandin.h), so that a program that has flushed before its restart never runs on. In
// recording mode nothing of this happens: the command is only recorded.
class CommandRunner {
public:
    enum class Mode { Real, Recording };

    static CommandRunner& instance();

    // "/bin/sh -c command", waits up to timeoutMs (negative: no limit).
    CommandResult shell(const QString& command, int timeoutMs = 30000);
    // A program with its arguments, optionally fed with standard input. onLine, when given,
    // receives every line of standard output (without its line end) as it arrives, also the
    // lines of a canned answer; result.out still holds all of it.
    using LineCallback = std::function<void(const QByteArray& line)>;
    CommandResult run(const QString& program, const QStringList& args, int timeoutMs = 30000,
                      const QByteArray& input = QByteArray(), const LineCallback& onLine = LineCallback());
    // Runs program with args within limit (ProgressLimit above).
    CommandResult runWhileProgressing(const QString& program, const QStringList& args,
                                      const ProgressLimit& limit = ProgressLimit());
    // "/bin/sh -c command" as a child process while the calling thread keeps serving its events
    // in a local event loop (timers, the inspection cycle and painting go on in the GUI thread);
    // waits up to timeoutMs (negative: no limit).
    CommandResult shellInEventLoop(const QString& command, int timeoutMs = -1);
    // Started in the background; the result is whether it could be started.
    bool shellDetached(const QString& command);
    bool startDetached(const QString& program, const QStringList& args);
    // Starts program in child, standard output and error merged; the caller reads child's output
    // and ends it. False when it is refused or does not start. In recording mode no program runs:
    // child gives the canned answer's output and finishes.
    bool startAsync(AsyncChild* child, const QString& program, const QStringList& args);

    // True when this process runs in a network namespace other than the host's (MM_HOST_NETNS).
    static bool inPrivateNetns();

    // Test control.
    void setMode(Mode mode);
    Mode mode() const;
    // The first canned answer whose pattern matches the command text is returned.
    void addCanned(const QString& pattern, const CommandResult& result);
    void clearCanned();
    QList<CommandRecord> records() const;
    QStringList recorded() const;  // the command texts, oldest first
    void clearRecords();
    void reset();                  // real mode, no records, no canned answers

    // True when the command line contains a command that must not run for real under test.
    // In a private network namespace the network commands do not count.
    static bool isDangerous(const QString& program, const QStringList& args);
    static bool isDangerousShell(const QString& commandLine);
    static bool isNetworkCommand(const QString& word);

private:
    CommandRunner() = default;
    CommandResult runLimited(const QString& program, const QStringList& args, int ceilingMs, int stillMs,
                             const QByteArray& input, const LineCallback& onLine);
    bool intercept(const CommandRecord& rec, CommandResult* result);
    bool answer(const CommandRecord& rec, CommandResult* result);

    mutable QMutex m_mutex;
    Mode m_mode = Mode::Real;
    QList<CommandRecord> m_records;
    QList<QPair<QRegularExpression, CommandResult>> m_canned;
};
