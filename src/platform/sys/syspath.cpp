#include "platform/sys/syspath.h"

#include <QFile>

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The process of a "/proc/<pid>" path or of one below it; 0 for any other path, and for one
// that climbs out of the entry again ("..").
pid_t procEntry(const QString& path)
{
    static const QLatin1String kProc("/proc/");
    if (!path.startsWith(kProc) || path.contains(QLatin1String("/..")))
        return 0;
    const int end = path.indexOf(QLatin1Char('/'), kProc.size());
    bool ok = false;
    const long pid = path.midRef(kProc.size(), end < 0 ? -1 : end - kProc.size()).toLong(&ok);
    return ok && pid > 0 ? pid_t(pid) : 0;
}

// The parent of a process, from the machine's /proc; 0 when it cannot be read (gone).
pid_t parentOf(pid_t pid)
{
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    // "<pid> (<name>) <state> <ppid> ...": the name may hold blanks and brackets, and ends at the
    // last ')'.
    const char* name = std::strrchr(buf, ')');
    char state = 0;
    int parent = 0;
    return name && std::sscanf(name + 1, " %c %d", &state, &parent) == 2 ? pid_t(parent) : 0;
}

// This process, or one that it started, directly or through others.
bool startedHere(pid_t pid)
{
    const pid_t self = ::getpid();
    for (int hops = 0; pid > 1 && hops < 256; ++hops) {
        if (pid == self)
            return true;
        pid = parentOf(pid);
    }
    return false;
}

} // namespace

QString sysPath(const QString& absolutePath)
{
    const QByteArray root = qgetenv("MM_SYSROOT");
    if (root.isEmpty() || !absolutePath.startsWith(QLatin1Char('/')))
        return absolutePath;
    const pid_t process = procEntry(absolutePath);
    if (process && !qEnvironmentVariableIsEmpty("MM_SYSROOT_OWN_PROCESSES") && startedHere(process))
        return absolutePath;
    QString base = QString::fromLocal8Bit(root);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + absolutePath;
}

QByteArray sysPathLocal8(const QString& absolutePath)
{
    return QFile::encodeName(sysPath(absolutePath));
}
