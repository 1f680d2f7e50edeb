#include "platform/sys/childprocess.h"
#include "platform/sys/syspath.h"
#include "platform/sys/workthreads.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <dirent.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace childprocess {

namespace {

constexpr int kLowestGroupNice = 19;

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The argument vector of program and args, kept alive with this object.
class Argv {
public:
    Argv(const QString& program, const QStringList& args)
    {
        store_.push_back(QFile::encodeName(program));
        for (const QString& a : args)
            store_.push_back(a.toLocal8Bit());
        for (QByteArray& s : store_)
            ptrs_.push_back(s.data());
        ptrs_.push_back(nullptr);
    }
    const char* file() const { return store_.front().constData(); }
    char** get() { return ptrs_.data(); }

private:
    std::vector<QByteArray> store_;
    std::vector<char*> ptrs_;
};

// posix_spawnp with the child's signals at their defaults and none blocked (the caller's thread
// may block some, and a program expects a clean start), in a session of its own when asked.
bool spawn(Argv& argv, const posix_spawn_file_actions_t* actions, bool newSession, pid_t* pid)
{
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return false;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);
    const int rc = posix_spawnp(pid, argv.file(), actions, &attr, argv.get(), environ);
    posix_spawnattr_destroy(&attr);
    // The program runs at the priority of the thread that starts it (Linux hands a thread's nice
    // value and I/O class to its children): one that work beside the cycle starts (a copy, an
    // archive, a backup) at the lowest, one that the GUI thread waits for at the cycle's own.
    return rc == 0;
}

// A write into a pipe whose reader has gone raises SIGPIPE: held back in this thread and taken
// away when it came, so that it never ends the program.
ssize_t writeQuietly(int fd, const char* data, size_t size)
{
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EPIPE) {
        const timespec now{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return n;
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Linux's scheduler shares the processor between sessions first (each session is a group, and a
// group's weight does not follow the nice values of its tasks), then between the tasks of each.
// A program in a session of its own would weigh as much as the whole appliance, its cycle
// included, whatever its own priority: nobody waits for a detached program, so its session gets
// the lowest weight there is. Its own processes keep the priority they were started with.
// A system without the file groups no sessions.
void weighAsBackground(pid_t pid)
{
    const int fd = ::open(sysPathLocal8(QStringLiteral("/proc/%1/autogroup").arg(pid)).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return;
    const QByteArray nice = QByteArray::number(kLowestGroupNice);
    const bool set = fd >= 0 && ::write(fd, nice.constData(), size_t(nice.size())) == nice.size();
    if (fd >= 0)
        ::close(fd);
    if (!set)
        qWarning("a program started apart weighs as much as the appliance: its session's weight was not set");
}

} // namespace

void drain(int& fd, QByteArray* out, const std::function<void(const QByteArray&)>& onChunk)
{
    char buf[16384];
    while (fd >= 0) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            const QByteArray chunk(buf, int(n));
            *out += chunk;
            if (onChunk)
                onChunk(chunk);
        } else if (n == 0) {
            closeFd(fd);
        } else if (errno != EINTR) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                closeFd(fd);
            return;
        }
    }
}

namespace {

// The whole of a small /proc file (through the root-path seam); empty when it cannot be read.
QByteArray readProcFile(const QString& path)
{
    QByteArray data;
    const int fd = ::open(sysPathLocal8(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return data;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            data.append(buf, int(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    return data;
}

// utime + stime + cutime + cstime of a /proc/<pid>/stat line (the fields after the name, which
// may hold blanks and parentheses, are counted from its last ')').
bool statTicks(const QByteArray& stat, quint64* ticks)
{
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 15)
        return false;
    *ticks = 0;
    for (int i = 11; i <= 14; ++i)
        *ticks += fields.at(i).toULongLong();
    return true;
}

quint64 ioBytes(const QByteArray& io)
{
    quint64 bytes = 0;
    for (const QByteArray& line : io.split('\n'))
        if (line.startsWith("rchar:") || line.startsWith("wchar:"))
            bytes += line.mid(6).trimmed().toULongLong();
    return bytes;
}

// The processes pid started and has not waited for yet, from its threads' children lists.
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> out;
    const QString task = QStringLiteral("/proc/%1/task").arg(pid);
    DIR* dir = ::opendir(sysPathLocal8(task).constData());
    if (!dir)
        return out;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        const QByteArray list = readProcFile(task + QLatin1Char('/') + QLatin1String(e->d_name) + QStringLiteral("/children"));
        for (const QByteArray& word : list.split(' ')) {
            bool ok = false;
            const pid_t child = pid_t(word.trimmed().toLong(&ok));
            if (ok && child > 0)
                out.push_back(child);
        }
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
}

// How long the program gets after SIGKILL to end: one waiting on a device that no longer answers
// ends only when the device does.
constexpr int kKilledEndMs = 5000;

// Kills the program and every process it started (the processes it started first, so that none
// is started anew by a parent still running), and waits up to kKilledEndMs for its end. True when
// it ended (*status holds its status); otherwise a thread of its own waits for it.
bool killAndWait(pid_t pid, int pidfd, int* status)
{
    const std::vector<pid_t> tree = progressOf(pid).tree;
    for (auto it = tree.rbegin(); it != tree.rend(); ++it)
        if (*it != pid)
            ::kill(*it, SIGKILL);
    ::kill(pid, SIGKILL);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const pid_t r = ::waitpid(pid, status, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
        const int left = kKilledEndMs - int(clock.elapsed());
        if (left <= 0)
            break;
        if (pidfd >= 0) {
            pollfd fd{pidfd, POLLIN, 0};
            ::poll(&fd, 1, left);
        } else {
            ::usleep(10000);
        }
    }
    qWarning("a killed program has not ended within %d ms: its end is waited for apart", kKilledEndMs);
    reapInBackground(pid);
    return false;
}

} // namespace

Progress progressOf(pid_t root)
{
    Progress p;
    std::vector<pid_t> queue{root};
    for (size_t i = 0; i < queue.size(); ++i) {
        const pid_t pid = queue[i];
        const QString base = QStringLiteral("/proc/%1/").arg(pid);
        quint64 ticks = 0;
        if (!statTicks(readProcFile(base + QStringLiteral("stat")), &ticks)) {
            if (pid == root)
                return p;  // not shown: no reading at all
            continue;      // ended meanwhile
        }
        p.ticks += ticks;
        p.bytes += ioBytes(readProcFile(base + QStringLiteral("io")));
        p.tree.push_back(pid);
        for (pid_t child : childrenOf(pid))
            if (std::find(queue.begin(), queue.end(), child) == queue.end())
                queue.push_back(child);
    }
    p.valid = true;
    return p;
}

CommandResult run(const QString& program, const QStringList& args, int timeoutMs, const QByteArray& input,
                  const std::function<void(const QByteArray& chunk)>& onOutput)
{
    return run(program, args, Limits{timeoutMs, -1}, input, onOutput);
}

CommandResult run(const QString& program, const QStringList& args, const Limits& limits, const QByteArray& input,
                  const std::function<void(const QByteArray& chunk)>& onOutput)
{
    const int timeoutMs = limits.ceilingMs;
    CommandResult result;
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        for (int* p : {in, out, err}) {
            closeFd(p[0]);
            closeFd(p[1]);
        }
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    Argv argv(program, args);
    pid_t pid = -1;
    result.started = spawn(argv, &actions, false, &pid);
    posix_spawn_file_actions_destroy(&actions);
    closeFd(in[0]);
    closeFd(out[1]);
    closeFd(err[1]);
    int toChild = in[1], fromOut = out[0], fromErr = err[0];
    if (!result.started) {
        closeFd(toChild);
        closeFd(fromOut);
        closeFd(fromErr);
        return result;
    }
    for (int fd : {toChild, fromOut, fromErr})
        setNonBlocking(fd);
    if (input.isEmpty())
        closeFd(toChild);

    // The child's end shows as a readable pidfd; without one (an old kernel) it is looked for
    // every 10 ms.
    int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    QElapsedTimer clock;
    clock.start();
    // Progress is read a few times within stillMs, at most once a second.
    bool watchProgress = limits.stillMs >= 0;
    const qint64 lookEveryMs = std::clamp<qint64>(limits.stillMs / 5, 20, 1000);
    Progress last;
    qint64 lastProgressAt = 0, nextLook = 0;
    qsizetype written = 0;
    int status = 0;
    bool ended = false, killed = false;
    while (!ended) {
        pollfd fds[4];
        nfds_t n = 0;
        for (int fd : {fromOut, fromErr})
            if (fd >= 0)
                fds[n++] = {fd, POLLIN, 0};
        if (toChild >= 0)
            fds[n++] = {toChild, POLLOUT, 0};
        if (pidfd >= 0)
            fds[n++] = {pidfd, POLLIN, 0};
        int waitMs = timeoutMs < 0 ? -1 : std::max<int>(0, timeoutMs - int(clock.elapsed()));
        if (pidfd < 0)
            waitMs = waitMs < 0 ? 10 : std::min(waitMs, 10);
        if (watchProgress) {
            const int toLook = int(std::max<qint64>(0, nextLook - clock.elapsed()));
            waitMs = waitMs < 0 ? toLook : std::min(waitMs, toLook);
        }
        if (::poll(fds, n, waitMs) < 0 && errno != EINTR)
            break;
        drain(fromOut, &result.out, onOutput);
        drain(fromErr, &result.err, {});
        if (toChild >= 0) {
            const ssize_t w = writeQuietly(toChild, input.constData() + written, size_t(input.size() - written));
            if (w > 0)
                written += w;
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
                closeFd(toChild);
        }
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            ended = r == pid;
            break;
        }
        const qint64 now = clock.elapsed();
        if (watchProgress && now >= nextLook) {
            const Progress p = progressOf(pid);
            if (!p.valid) {
                watchProgress = false;  // nothing to judge by: the ceiling alone holds
            } else if (p != last) {
                last = p;
                lastProgressAt = now;
            } else if (now - lastProgressAt >= limits.stillMs) {
                result.stalled = true;
            }
            nextLook = now + lookEveryMs;
        }
        if (result.stalled || (timeoutMs >= 0 && now >= timeoutMs)) {
            killed = true;
            ended = killAndWait(pid, pidfd, &status);
            break;
        }
    }
    // What the program wrote before it ended; a child it left behind holding the pipes is not
    // waited for.
    drain(fromOut, &result.out, onOutput);
    drain(fromErr, &result.err, {});
    closeFd(toChild);
    closeFd(fromOut);
    closeFd(fromErr);
    closeFd(pidfd);
    if (killed || !ended)
        return result;
    result.finished = WIFEXITED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    return result;
}

bool startDetached(const QString& program, const QStringList& args)
{
    Argv argv(program, args);
    pid_t pid = -1;
    if (!spawn(argv, nullptr, true, &pid))
        return false;
    weighAsBackground(pid);
    reapInBackground(pid);
    return true;
}

void reapInBackground(pid_t pid)
{
    // Nobody waits for it but this thread, which ends with it.
    try {
        besideThread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
    }
}

bool startWithOutput(const QString& program, const QStringList& args, pid_t* pid, int* out, int* exitFd)
{
    *pid = -1;
    *out = *exitFd = -1;
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    Argv argv(program, args);
    const bool started = spawn(argv, &actions, false, pid);
    posix_spawn_file_actions_destroy(&actions);
    closeFd(pipeFds[1]);
    if (!started) {
        closeFd(pipeFds[0]);
        *pid = -1;
        return false;
    }
    setNonBlocking(pipeFds[0]);
    *out = pipeFds[0];
    *exitFd = int(::syscall(SYS_pidfd_open, *pid, 0));
    return true;
}

} // namespace childprocess
