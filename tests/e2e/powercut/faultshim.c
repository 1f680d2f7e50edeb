// A power cut at any step of a change, for the real binary: preloaded (LD_PRELOAD) into the
// appliance and every program it starts (cp, rm, ...), this library counts each rename, unlink,
// write and fsync that touches a file of the program folder while the test has armed it, and either
// stops everything at the Nth such step, as a power cut would, or lays a copy of the program
// folder before each step: the disk as a cut at that step would leave it.
//
// Environment (all but MM_FAULT_DIR optional; without MM_FAULT_DIR the library does nothing):
//   MM_FAULT_DIR        the program folder (absolute); only steps on paths inside it count.
//                       "@arm": the folder the arm file names (its content), read when it appears,
//                       for a test program whose program folder is made after it started
//   MM_FAULT_SKIP       colon-separated paths relative to it whose steps do not count (the log
//                       files, the command log)
//   MM_FAULT_ARM        a file: steps count only while it exists
//   MM_FAULT_TRACE      a file: one line of 256 bytes per counted step, "<n> <pid> <step> <path>";
//                       its size tells how many steps counted so far (in every process)
//   MM_FAULT_AT         N > 0: the Nth counted step is not done; the appliance and the program
//                       taking the step are killed (SIGKILL) instead
//   MM_FAULT_SNAPSHOTS  a folder: before the Nth counted step the program folder (without the
//                       paths of MM_FAULT_SKIP and MM_FAULT_LEAVE) is copied to <folder>/<N>
//   MM_FAULT_LEAVE      colon-separated paths relative to the program folder left out of the
//                       copies (large files that never change: pictures, programs)
//   MM_FAULT_EVERY      "1": fsync and fdatasync (of files and folders), link and linkat (a
//                       file made without a name and then named) and sendfile count as steps too
//   MM_FAULT_FULL       N > 0: the disk is full from the Nth counted step on: that write and
//                       every later one inside the program folder write nothing and fail with
//                       ENOSPC (renames, unlinks and fsyncs still happen)
// Only the appliance (/proc/self/exe named mouldmonitor) and the programs it starts take part:
// the appliance puts its process id into MM_FAULT_MAIN, which its children inherit (a test
// program that drives a change itself sets MM_FAULT_MAIN=0: only the process taking the step
// is killed). Steps of all
// of them are taken one at a time (a lock on the trace file), so that a copy sees no step half
// done and the numbering is one order.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static int active = 0;
static char dir[PATH_MAX];
static size_t dirLen = 0;
static pid_t mainPid = 0;
static long cutAt = 0;
static long fullFrom = 0;
static int dirFromArm = 0;
static int fsyncCounts = 0;  // MM_FAULT_EVERY

static int inside(const char* abs);

static const char* env(const char* name)
{
    const char* v = getenv(name);
    return v && *v ? v : NULL;
}

__attribute__((constructor)) static void faultInit(void)
{
    const char* d = env("MM_FAULT_DIR");
    if (d && strcmp(d, "@arm") == 0)
        dirFromArm = 1;
    else if (!d || !realpath(d, dir))
        return;
    dirLen = strlen(dir);
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        const char* base = strrchr(exe, '/');
        if (base && strcmp(base + 1, "mouldmonitor") == 0) {
            char pid[32];
            snprintf(pid, sizeof pid, "%d", (int)getpid());
            setenv("MM_FAULT_MAIN", pid, 1);
        }
    }
    const char* m = env("MM_FAULT_MAIN");
    if (!m)
        return;
    mainPid = (pid_t)atol(m);
    const char* at = env("MM_FAULT_AT");
    cutAt = at ? atol(at) : 0;
    const char* full = env("MM_FAULT_FULL");
    fullFrom = full ? atol(full) : 0;
    const char* syncs = env("MM_FAULT_EVERY");
    fsyncCounts = syncs && strcmp(syncs, "1") == 0;
    active = 1;
}

// ---- paths ----

// The absolute form of path as seen from dirfd (AT_FDCWD: the working folder); the last part
// need not exist.
static int absolute(int dirfd, const char* path, char* out)
{
    if (!path)
        return 0;
    if (path[0] == '/') {
        snprintf(out, PATH_MAX, "%s", path);
        return 1;
    }
    char base[PATH_MAX];
    if (dirfd == AT_FDCWD) {
        if (!getcwd(base, sizeof base))
            return 0;
    } else {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        const ssize_t n = readlink(link, base, sizeof base - 1);
        if (n <= 0)
            return 0;
        base[n] = 0;
    }
    snprintf(out, PATH_MAX, "%s/%s", base, path);
    return 1;
}

// Whether rel (relative to the program folder) lies in one of the colon-separated paths of list.
static int listed(const char* list, const char* rel)
{
    if (!list)
        return 0;
    const char* p = list;
    while (*p) {
        const char* end = strchr(p, ':');
        const size_t len = end ? (size_t)(end - p) : strlen(p);
        if (len && strncmp(rel, p, len) == 0 && (rel[len] == 0 || rel[len] == '/'))
            return 1;
        if (!end)
            break;
        p = end + 1;
    }
    return 0;
}

static int inside(const char* abs)
{
    if (strncmp(abs, dir, dirLen) != 0 || (abs[dirLen] != '/' && abs[dirLen] != 0))
        return 0;
    const char* rel = abs[dirLen] == '/' ? abs + dirLen + 1 : abs + dirLen;
    return !listed(env("MM_FAULT_SKIP"), rel);
}

static int armed(void)
{
    const char* arm = env("MM_FAULT_ARM");
    if (!arm || access(arm, F_OK) != 0)
        return 0;
    if (dirFromArm && dirLen == 0) {
        char named[PATH_MAX];
        const int fd = (int)syscall(SYS_openat, AT_FDCWD, arm, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        const ssize_t n = (ssize_t)syscall(SYS_read, fd, named, sizeof named - 1);
        syscall(SYS_close, fd);
        if (n <= 0)
            return 0;
        named[n] = 0;
        named[strcspn(named, "\n")] = 0;
        if (!realpath(named, dir))
            return 0;
        dirLen = strlen(dir);
    }
    return dirLen > 0;
}

// ---- the copy of the program folder ----

static void copyFile(const char* from, const char* to, mode_t mode)
{
    const int in = (int)syscall(SYS_openat, AT_FDCWD, from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    const int out = (int)syscall(SYS_openat, AT_FDCWD, to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode & 07777);
    if (out >= 0) {
        char buf[65536];
        for (;;) {
            const ssize_t n = (ssize_t)syscall(SYS_read, in, buf, sizeof buf);
            if (n <= 0)
                break;
            ssize_t done = 0;
            while (done < n) {
                const ssize_t w = (ssize_t)syscall(SYS_write, out, buf + done, (size_t)(n - done));
                if (w <= 0)
                    break;
                done += w;
            }
        }
        syscall(SYS_close, out);
    }
    syscall(SYS_close, in);
}

static void copyTree(const char* from, const char* to, const char* rel)
{
    DIR* d = opendir(from);
    if (!d)
        return;
    syscall(SYS_mkdirat, AT_FDCWD, to, 0755);
    struct dirent* e;
    while ((e = readdir(d))) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        char f[PATH_MAX], t[PATH_MAX], r[PATH_MAX];
        snprintf(f, sizeof f, "%s/%s", from, e->d_name);
        snprintf(t, sizeof t, "%s/%s", to, e->d_name);
        snprintf(r, sizeof r, "%s%s%s", rel, *rel ? "/" : "", e->d_name);
        if (listed(env("MM_FAULT_SKIP"), r) || listed(env("MM_FAULT_LEAVE"), r))
            continue;
        struct stat st;
        if (lstat(f, &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            copyTree(f, t, r);
        } else if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            const ssize_t n = readlink(f, target, sizeof target - 1);
            if (n > 0) {
                target[n] = 0;
                syscall(SYS_symlinkat, target, AT_FDCWD, t);
            }
        } else if (S_ISREG(st.st_mode)) {
            copyFile(f, t, st.st_mode);
        }
    }
    closedir(d);
}

// ---- one counted step ----

// Takes the lock, numbers the step, writes its trace line; then cuts or copies as asked. Returns
// the lock's descriptor (to be released after the step), or -1 when the step does not count.
static long lastStep = 0;  // the number of the step counted last in this process

static int counted(const char* what, const char* abs)
{
    const char* trace = env("MM_FAULT_TRACE");
    if (!trace)
        return -1;
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, trace, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    flock(fd, LOCK_EX);
    if (!armed()) {  // disarmed while waiting for the lock
        flock(fd, LOCK_UN);
        syscall(SYS_close, fd);
        return -1;
    }
    struct stat st;
    fstat(fd, &st);
    const long n = (long)(st.st_size / 256) + 1;
    lastStep = n;
    char line[256];
    memset(line, ' ', sizeof line);
    const int len = snprintf(line, sizeof line, "%ld %d %s %s", n, (int)getpid(), what, abs + dirLen + (abs[dirLen] == '/'));
    if (len > 0 && len < (int)sizeof line)
        line[len] = ' ';
    line[sizeof line - 1] = '\n';
    syscall(SYS_write, fd, line, sizeof line);
    const char* snaps = env("MM_FAULT_SNAPSHOTS");
    if (snaps) {
        char to[PATH_MAX];
        snprintf(to, sizeof to, "%s/%ld", snaps, n);
        copyTree(dir, to, "");
    }
    if (cutAt > 0 && n == cutAt) {
        // The power goes: nothing more of the appliance or of this program happens.
        if (mainPid > 0)
            kill(mainPid, SIGKILL);
        kill(getpid(), SIGKILL);
    }
    return fd;
}

static void release(int fd)
{
    if (fd < 0)
        return;
    flock(fd, LOCK_UN);
    syscall(SYS_close, fd);
}

// A step on a path (rename, unlink): counted when armed and inside the program folder.
static int pathStep(const char* what, int dirfd, const char* path)
{
    if (!active || !armed())
        return -1;
    char abs[PATH_MAX];
    if (!absolute(dirfd, path, abs) || !inside(abs))
        return -1;
    return counted(what, abs);
}

// A write or an fsync on a descriptor: counted when it is a file (or, for an fsync, a folder)
// inside the program folder.
static int fdStep(const char* what, int fd)
{
    if (!active)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || (S_ISDIR(st.st_mode) && strcmp(what, "fsync") == 0)) || !armed())
        return -1;
    char link[64], abs[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, abs, sizeof abs - 1);
    if (n <= 0)
        return -1;
    abs[n] = 0;
    if (!inside(abs))
        return -1;
    return counted(what, abs);
}

// A counted write that the full disk refuses: nothing is written.
static int refused(int lock)
{
    return lock >= 0 && fullFrom > 0 && lastStep >= fullFrom;
}

#define REAL(name) \
    static __typeof__(name)* real_##name; \
    if (!real_##name) \
        real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

// ---- the steps ----

int rename(const char* from, const char* to)
{
    REAL(rename);
    const int lock = pathStep("rename", AT_FDCWD, from);
    const int r = real_rename(from, to);
    const int e = errno;
    release(lock);
    errno = e;
    return r;
}

int renameat(int fromfd, const char* from, int tofd, const char* to)
{
    REAL(renameat);
    const int lock = pathStep("rename", fromfd, from);
    const int r = real_renameat(fromfd, from, tofd, to);
    const int e = errno;
    release(lock);
    errno = e;
    return r;
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned flags)
{
    REAL(renameat2);
    const int lock = pathStep("rename", fromfd, from);
    const int r = real_renameat2(fromfd, from, tofd, to, flags);
    const int e = errno;
    release(lock);
    errno = e;
    return r;
}

int unlink(const char* path)
{
    REAL(unlink);
    const int lock = pathStep("unlink", AT_FDCWD, path);
    const int r = real_unlink(path);
    const int e = errno;
    release(lock);
    errno = e;
    return r;
}

int unlinkat(int dirfd, const char* path, int flags)
{
    REAL(unlinkat);
    const int lock = pathStep((flags & AT_REMOVEDIR) ? "rmdir" : "unlink", dirfd, path);
    const int r = real_unlinkat(dirfd, path, flags);
    const int e = errno;
    release(lock);
    errno = e;
    return r;
}

int rmdir(const char* path)
{
    REAL(rmdir);
    const int lock = pathStep("rmdir", AT_FDCWD, path);
    const int r = real_rmdir(path);
    const int e = errno;
    release(lock);
    errno = e;
    return r;
}

ssize_t write(int fd, const void* buf, size_t count)
{
    REAL(write);
    const int lock = fdStep("write", fd);
    if (refused(lock)) {
        release(lock);
        errno = ENOSPC;
        return -1;
    }
    const ssize_t r = real_write(fd, buf, count);
    const int e = errno;
    release(lock);
    errno = e;
    return r;
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset)
{
    REAL(pwrite);
    const int lock = fdStep("write", fd);
    if (refused(lock)) {
        release(lock);
        errno = ENOSPC;
        return -1;
    }
    const ssize_t r = real_pwrite(fd, buf, count, offset);
    const int e = errno;
    release(lock);
    errno = e;
    return r;
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset)
{
    REAL(pwrite64);
    const int lock = fdStep("write", fd);
    if (refused(lock)) {
        release(lock);
        errno = ENOSPC;
        return -1;
    }
    const ssize_t r = real_pwrite64(fd, buf, count, offset);
    const int e = errno;
    release(lock);
    errno = e;
    return r;
}

ssize_t writev(int fd, const struct iovec* iov, int n)
{
    REAL(writev);
    const int lock = fdStep("write", fd);
    if (refused(lock)) {
        release(lock);
        errno = ENOSPC;
        return -1;
    }
    const ssize_t r = real_writev(fd, iov, n);
    const int e = errno;
    release(lock);
    errno = e;
    return r;
}

ssize_t copy_file_range(int in, off64_t* inOff, int out, off64_t* outOff, size_t len, unsigned flags)
{
    REAL(copy_file_range);
    const int lock = fdStep("write", out);
    if (refused(lock)) {
        release(lock);
        errno = ENOSPC;
        return -1;
    }
    const ssize_t r = real_copy_file_range(in, inOff, out, outOff, len, flags);
    const int e = errno;
    release(lock);
    errno = e;
    return r;
}

int fsync(int fd)
{
    REAL(fsync);
    const int lock = fsyncCounts ? fdStep("fsync", fd) : -1;
    const int r = real_fsync(fd);
    const int e = errno;
    release(lock);
    errno = e;
    return r;
}

int fdatasync(int fd)
{
    REAL(fdatasync);
    const int lock = fsyncCounts ? fdStep("fsync", fd) : -1;
    const int r = real_fdatasync(fd);
    const int e = errno;
    release(lock);
    errno = e;
    return r;
}

int linkat(int fromfd, const char* from, int tofd, const char* to, int flags)
{
    REAL(linkat);
    const int lock = fsyncCounts ? pathStep("link", tofd, to) : -1;
    const int r = real_linkat(fromfd, from, tofd, to, flags);
    const int e = errno;
    release(lock);
    errno = e;
    return r;
}

int link(const char* from, const char* to)
{
    REAL(link);
    const int lock = fsyncCounts ? pathStep("link", AT_FDCWD, to) : -1;
    const int r = real_link(from, to);
    const int e = errno;
    release(lock);
    errno = e;
    return r;
}

ssize_t sendfile(int out, int in, off_t* offset, size_t count)
{
    REAL(sendfile);
    const int lock = fsyncCounts ? fdStep("write", out) : -1;
    if (refused(lock)) {
        release(lock);
        errno = ENOSPC;
        return -1;
    }
    const ssize_t r = real_sendfile(out, in, offset, count);
    const int e = errno;
    release(lock);
    errno = e;
    return r;
}

ssize_t sendfile64(int out, int in, off64_t* offset, size_t count)
{
    REAL(sendfile64);
    const int lock = fsyncCounts ? fdStep("write", out) : -1;
    if (refused(lock)) {
        release(lock);
        errno = ENOSPC;
        return -1;
    }
    const ssize_t r = real_sendfile64(out, in, offset, count);
    const int e = errno;
    release(lock);
    errno = e;
    return r;
}
