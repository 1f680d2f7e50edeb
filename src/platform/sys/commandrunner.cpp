#include "platform/sys/commandrunner.h"
#include "platform/sys/workthreads.h"

#include "platform/sys/asyncchild.h"
#include "platform/sys/childprocess.h"
#include "platform/sys/deskstandin.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QStandardPaths>

#include <thread>
#include <unistd.h>

namespace {

// Programs that reboot, power off, set the clock, mount or unmount, or change the network.
const QStringList kDangerous = {
    "reboot", "poweroff", "halt", "shutdown", "init", "telinit", "systemctl",
    "date", "hwclock", "timedatectl",
    "mount", "umount", "mkfs", "fdisk", "parted", "dd",
    "ifconfig", "ip", "route", "iwconfig", "iwlist", "netplan", "dhclient", "nmcli", "wpa_supplicant",
    "killall", "pkill", "ipcrm", "ping",
};

// Of those, the ones that only touch the network of the namespace they run in.
const QStringList kNetwork = {
    "ifconfig", "ip", "route", "iwconfig", "iwlist", "netplan", "dhclient", "nmcli", "wpa_supplicant", "ping",
};

QString joinText(const QString& program, const QStringList& args)
{
    QStringList parts{program};
    for (const QString& a : args)
        parts << (a.contains(QLatin1Char(' ')) || a.isEmpty() ? QLatin1Char('\'') + a + QLatin1Char('\'') : a);
    return parts.join(QLatin1Char(' '));
}

bool isStandIn(const QString& word)
{
    const QByteArray dir = qgetenv("MM_STANDIN_DIR");
    if (dir.isEmpty())
        return false;
    const QString exe = word.contains(QLatin1Char('/')) ? word : QStandardPaths::findExecutable(word);
    if (exe.isEmpty())
        return false;
    const QString canonDir = QFileInfo(QString::fromLocal8Bit(dir)).canonicalFilePath();
    const QString canonExe = QFileInfo(exe).canonicalFilePath();
    return !canonDir.isEmpty() && canonExe.startsWith(canonDir + QLatin1Char('/'));
}

bool dangerousWord(const QString& word)
{
    const QString base = QFileInfo(word).fileName();
    if (base.startsWith(QLatin1String("mkfs")))
        return !isStandIn(word);
    if (kDangerous.contains(base)) {
        if (kNetwork.contains(base) && CommandRunner::inPrivateNetns())
            return false;
        return !isStandIn(word);
    }
    return false;
}

// Under test, and on a desk, no command may restart or power off the machine, set its clock,
// mount or unmount, or change its network.
bool refusesDangerous()
{
    return !qEnvironmentVariableIsEmpty("MM_UNDER_TEST") || deskstandin::onDesk();
}

// The machine's restart ("reboot", "init 6") and power-off ("init 0", "poweroff", "halt"), given
// alone: on a desk the program's stand-ins take their place. Anything else is no such command.
bool machineAction(const CommandRecord& rec, deskstandin::Action* action)
{
    QStringList words;
    const QString base = QFileInfo(rec.program).fileName();
    if ((base == QLatin1String("sh") || base == QLatin1String("bash")) && rec.args.size() == 2
        && rec.args.at(0) == QLatin1String("-c"))
        words = rec.args.at(1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    else
        words = QStringList{rec.program} + rec.args;
    if (words.isEmpty())
        return false;
    words[0] = QFileInfo(words.at(0)).fileName();
    const QString line = words.join(QLatin1Char(' '));
    if (line == QLatin1String("reboot") || line == QLatin1String("init 6")) {
        *action = deskstandin::Action::Restart;
        return true;
    }
    if (line == QLatin1String("init 0") || line == QLatin1String("poweroff") || line == QLatin1String("halt")) {
        *action = deskstandin::Action::End;
        return true;
    }
    return false;
}

// With MM_COMMAND_LOG set, every command is appended to that file, one line each:
// <ran|recorded|refused> TAB <waited|detached> TAB <exit code, or "-"> TAB <command text>.
void logCommand(const char* how, bool detached, const QString& exit, const QString& text)
{
    static QMutex mutex;
    const QByteArray path = qgetenv("MM_COMMAND_LOG");
    if (path.isEmpty())
        return;
    QString line = text;
    line.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    const QByteArray record = QByteArray(how) + '\t' + (detached ? "detached" : "waited") + '\t' + exit.toUtf8() + '\t'
        + line.toUtf8() + '\n';
    QMutexLocker lock(&mutex);
    QFile f(QFile::decodeName(path));
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(record);
}

// A waited-for program's line: not started, killed for making no progress or for its time
// (childprocess.h), crashed or its exit code.
void logRun(const CommandResult& r, const QString& text)
{
    const QString exit = !r.started                   ? QStringLiteral("not-started")
                       : r.stalled                     ? QStringLiteral("stalled")
                       : !r.finished && r.exitCode < 0 ? QStringLiteral("timeout")
                       : r.finished                    ? QString::number(r.exitCode)
                                                       : QStringLiteral("crashed");
    logCommand("ran", false, exit, text);
}

} // namespace

CommandRunner& CommandRunner::instance()
{
    static CommandRunner runner;
    return runner;
}

bool CommandRunner::isDangerousShell(const QString& commandLine)
{
    // Split into simple commands at the shell's separators and look at each command word.
    static const QRegularExpression sep(QStringLiteral("[;&|\\n()`]|\\$\\("));
    const QStringList segments = commandLine.split(sep, Qt::SkipEmptyParts);
    for (const QString& seg : segments) {
        QStringList words = seg.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        while (!words.isEmpty()) {
            const QString& w = words.first();
            if (w.contains(QLatin1Char('=')) && !w.startsWith(QLatin1Char('=')) && !w.contains(QLatin1Char('/')))
                words.removeFirst();  // VAR=value prefix
            else if (w == QLatin1String("sudo") || w == QLatin1String("exec") || w == QLatin1String("nohup")
                     || w == QLatin1String("env") || w == QLatin1String("then") || w == QLatin1String("do")
                     || w == QLatin1String("else") || w == QLatin1String("!") || w == QLatin1String("{")
                     || w == QLatin1String("timeout"))
                words.removeFirst();
            else
                break;
        }
        if (words.isEmpty())
            continue;
        QString first = words.first();
        first.remove(QLatin1Char('"')).remove(QLatin1Char('\''));
        if (dangerousWord(first))
            return true;
        if ((first.contains(QLatin1String("kvomv20_upnetcard")) || seg.contains(QLatin1String("kvomv20_upnetcard")))
            && !inPrivateNetns())
            return true;  // the network card script rewrites the host's network set-up
        if ((QFileInfo(first).fileName() == QLatin1String("sh") || QFileInfo(first).fileName() == QLatin1String("bash"))
            && words.size() >= 3 && words.at(1) == QLatin1String("-c")) {
            QStringList rest = words.mid(2);
            QString inner = rest.join(QLatin1Char(' '));
            inner.remove(QLatin1Char('"')).remove(QLatin1Char('\''));
            if (isDangerousShell(inner))
                return true;
        }
    }
    return false;
}

bool CommandRunner::isDangerous(const QString& program, const QStringList& args)
{
    const QString base = QFileInfo(program).fileName();
    if ((base == QLatin1String("sh") || base == QLatin1String("bash")) && args.size() >= 2 && args.at(0) == QLatin1String("-c"))
        return isDangerousShell(args.at(1));
    if (dangerousWord(program))
        return true;
    for (const QString& a : args)
        if (a.contains(QLatin1String("kvomv20_upnetcard")) && !inPrivateNetns())
            return true;
    return false;
}

bool CommandRunner::isNetworkCommand(const QString& word)
{
    return kNetwork.contains(QFileInfo(word).fileName());
}

bool CommandRunner::inPrivateNetns()
{
    // The namespace identity of this very process: the real /proc, not a test root.
    const QString host = qEnvironmentVariable("MM_HOST_NETNS");
    if (host.isEmpty())
        return false;
    char buf[128];
    const ssize_t n = ::readlink("/proc/self/ns/net", buf, sizeof buf - 1);
    if (n <= 0)
        return false;
    return QString::fromLatin1(buf, int(n)) != host;
}

bool CommandRunner::intercept(const CommandRecord& rec, CommandResult* result)
{
    deskstandin::Action standIn = deskstandin::Action::End;
    {
        QMutexLocker lock(&m_mutex);
        const bool recording = m_mode == Mode::Recording;
        const bool refused = !recording && refusesDangerous() && isDangerous(rec.program, rec.args);
        if (!recording && !refused)
            return false;
        m_records.append(rec);
        if (!refused)
            return answer(rec, result);
        *result = CommandResult{};
        logCommand("refused", rec.detached, QStringLiteral("-"), rec.text);
        if (!deskstandin::onDesk() || !machineAction(rec, &standIn)) {
            qWarning() << "command refused under test:" << rec.text;
            return true;
        }
    }
    // The machine's restart or power-off on a desk: the program restarts or ends in its place (the
    // lock is not held: neither returns, but a test's hook does).
    qInfo().noquote() << "desk: in place of the machine's" << rec.text
                      << (standIn == deskstandin::Action::Restart ? "the program starts again" : "the program ends");
    deskstandin::perform(standIn);
    return true;
}

// A recorded command's answer: the first canned answer whose pattern matches, else exit code 0
// and no output. Called with m_mutex held.
bool CommandRunner::answer(const CommandRecord& rec, CommandResult* result)
{
    CommandResult reply;
    reply.started = true;
    reply.finished = true;
    reply.exitCode = 0;
    for (const auto& canned : m_canned) {
        if (canned.first.match(rec.text).hasMatch()) {
            reply = canned.second;
            break;
        }
    }
    *result = reply;
    logCommand("recorded", rec.detached, rec.detached ? QStringLiteral("-") : QString::number(reply.exitCode), rec.text);
    return true;
}

CommandResult CommandRunner::shell(const QString& command, int timeoutMs)
{
    CommandRecord rec{QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, command, false};
    CommandResult result;
    if (intercept(rec, &result))
        return result;
    return run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, timeoutMs);
}

namespace {

// Hands every whole line of buffer to onLine and removes it; with flush also a last partial one.
void deliverLines(QByteArray& buffer, const CommandRunner::LineCallback& onLine, bool flush)
{
    int end;
    while ((end = buffer.indexOf('\n')) >= 0) {
        QByteArray line = buffer.left(end);
        if (line.endsWith('\r'))
            line.chop(1);
        buffer.remove(0, end + 1);
        onLine(line);
    }
    if (flush && !buffer.isEmpty()) {
        onLine(buffer);
        buffer.clear();
    }
}

} // namespace

CommandResult CommandRunner::run(const QString& program, const QStringList& args, int timeoutMs,
                                 const QByteArray& input, const LineCallback& onLine)
{
    return runLimited(program, args, timeoutMs, -1, input, onLine);
}

CommandResult CommandRunner::runWhileProgressing(const QString& program, const QStringList& args,
                                                 const ProgressLimit& limit)
{
    return runLimited(program, args, limit.ceilingMs, limit.stillMs, QByteArray(), LineCallback());
}

CommandResult CommandRunner::runLimited(const QString& program, const QStringList& args, int ceilingMs, int stillMs,
                                        const QByteArray& input, const LineCallback& onLine)
{
    CommandRecord rec{program, args, joinText(program, args), false};
    if (program == QLatin1String("/bin/sh") && args.size() == 2 && args.at(0) == QLatin1String("-c"))
        rec.text = args.at(1);
    CommandResult result;
    if (intercept(rec, &result)) {
        if (onLine) {
            QByteArray canned = result.out;
            deliverLines(canned, onLine, true);
        }
        return result;
    }

    // Started without copying this program's memory (childprocess.h).
    QByteArray pending;
    const auto onOutput = [&](const QByteArray& chunk) {
        pending += chunk;
        deliverLines(pending, onLine, false);
    };
    result = childprocess::run(program, args, childprocess::Limits{ceilingMs, stillMs}, input,
                               onLine ? std::function<void(const QByteArray&)>(onOutput) : nullptr);
    logRun(result, rec.text);
    // A program killed for its time leaves its last partial line unsaid, as it would have been.
    if (onLine && result.started && (result.finished || result.exitCode >= 0))
        deliverLines(pending, onLine, true);
    return result;
}

CommandResult CommandRunner::shellInEventLoop(const QString& command, int timeoutMs)
{
    CommandRecord rec{QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, command, false};
    CommandResult result;
    if (intercept(rec, &result))
        return result;

    // The command is waited for by a thread of its own while this one runs its event loop; the
    // loop's end is posted, so a command that ends before the loop runs still ends it.
    QEventLoop loop;
    std::thread waiter = besideThread([&] {
        result = childprocess::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, timeoutMs, QByteArray(), nullptr);
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    waiter.join();
    logRun(result, rec.text);
    return result;
}

bool CommandRunner::shellDetached(const QString& command)
{
    CommandRecord rec{QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, command, true};
    CommandResult result;
    if (intercept(rec, &result))
        return result.started;
    const bool started = childprocess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    logCommand("ran", true, started ? QStringLiteral("-") : QStringLiteral("not-started"), rec.text);
    return started;
}

bool CommandRunner::startDetached(const QString& program, const QStringList& args)
{
    CommandRecord rec{program, args, joinText(program, args), true};
    CommandResult result;
    if (intercept(rec, &result))
        return result.started;
    const bool started = childprocess::startDetached(program, args);
    logCommand("ran", true, started ? QStringLiteral("-") : QStringLiteral("not-started"), rec.text);
    return started;
}

bool CommandRunner::startAsync(AsyncChild* child, const QString& program, const QStringList& args)
{
    CommandRecord rec{program, args, joinText(program, args), true};
    CommandResult result;
    if (intercept(rec, &result)) {
        if (!result.started)
            return false;
        child->startCanned(result.out);
        return true;
    }
    const bool started = child->start(program, args);
    logCommand("ran", true, started ? QStringLiteral("-") : QStringLiteral("not-started"), rec.text);
    return started;
}

void CommandRunner::setMode(Mode mode)
{
    QMutexLocker lock(&m_mutex);
    m_mode = mode;
}

CommandRunner::Mode CommandRunner::mode() const
{
    QMutexLocker lock(&m_mutex);
    return m_mode;
}

void CommandRunner::addCanned(const QString& pattern, const CommandResult& result)
{
    QMutexLocker lock(&m_mutex);
    m_canned.append({QRegularExpression(pattern), result});
}

void CommandRunner::clearCanned()
{
    QMutexLocker lock(&m_mutex);
    m_canned.clear();
}

QList<CommandRecord> CommandRunner::records() const
{
    QMutexLocker lock(&m_mutex);
    return m_records;
}

QStringList CommandRunner::recorded() const
{
    QMutexLocker lock(&m_mutex);
    QStringList out;
    for (const auto& r : m_records)
        out << r.text;
    return out;
}

void CommandRunner::clearRecords()
{
    QMutexLocker lock(&m_mutex);
    m_records.clear();
}

void CommandRunner::reset()
{
    QMutexLocker lock(&m_mutex);
    m_mode = Mode::Real;
    m_records.clear();
    m_canned.clear();
}
