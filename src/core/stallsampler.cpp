#include "core/stallsampler.h"
#include "platform/sys/workthreads.h"
#include "core/threadsched.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// What the signal handler writes: the only state it touches. One sample is in flight at a time.
constexpr int kMaxFrames = 64;
void* g_frames[kMaxFrames];
std::atomic<int> g_depth{0};
std::atomic<void*> g_interrupted{nullptr};
sem_t g_done;

// Where the thread was when the signal came, from the context the kernel saved.
void* interruptedAt(const void* context)
{
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return nullptr;
#endif
}

void onSampleSignal(int, siginfo_t*, void* context)
{
    const int saved = errno;
    g_interrupted.store(interruptedAt(context), std::memory_order_relaxed);
    g_depth.store(backtrace(g_frames, kMaxFrames), std::memory_order_release);
    sem_post(&g_done);
    errno = saved;
}

// The index of the interrupted frame in a sample: the frames before it are the handler's own and
// the signal's trampoline, and as many more as wrap backtrace() (a sanitizer's interceptor adds
// one). Without the interrupted address among them, the two of a plain handler are skipped.
int firstInterruptedFrame(void* const* frames, int depth, const void* interrupted)
{
    for (int i = 0; interrupted && i < depth; ++i)
        if (frames[i] == interrupted)
            return i;
    return std::min(2, depth);
}

// The signal of the samples, installed once and never taken away: a real-time signal reaching a
// thread with its default action would end the process.
int sampleSignal()
{
    static const int sig = [] {
        const int s = SIGRTMIN + 5;
        if (s > SIGRTMAX)
            return 0;
        sem_init(&g_done, 0, 0);
        void* warm[4];
        backtrace(warm, 4);  // loads the unwinder now, not inside the handler
        struct sigaction sa {};
        sa.sa_sigaction = onSampleSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART | SA_SIGINFO;
        return sigaction(s, &sa, nullptr) == 0 ? s : 0;
    }();
    return sig;
}

// The function symbols of the program itself, read from its own symbol table: the program is not
// linked with its symbols exported, so dladdr names only what the shared libraries export.
class ProgramSymbols {
public:
    ProgramSymbols()
    {
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* self) -> int {
                auto* me = static_cast<ProgramSymbols*>(self);
                me->m_bias = info->dlpi_addr;
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                    if (ph.p_type != PT_LOAD)
                        continue;
                    const quintptr lo = info->dlpi_addr + ph.p_vaddr;
                    me->m_lo = me->m_lo ? std::min(me->m_lo, lo) : lo;
                    me->m_hi = std::max(me->m_hi, quintptr(lo + ph.p_memsz));
                }
                return 1;  // the first object is the program
            },
            this);
        readSymbolTable();
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0)
            m_dir = QFileInfo(QString::fromLocal8Bit(exe, int(n))).absolutePath() + QLatin1Char('/');
    }

    bool contains(quintptr a) const { return a >= m_lo && a < m_hi; }
    const QString& dir() const { return m_dir; }

    // The mangled name of the function holding a, or nullptr.
    const char* name(quintptr a) const
    {
        if (m_syms.empty() || a < m_bias)
            return nullptr;
        const quintptr v = a - m_bias;
        auto it = std::upper_bound(m_syms.begin(), m_syms.end(), v, [](quintptr x, const Sym& s) { return x < s.start; });
        if (it == m_syms.begin())
            return nullptr;
        --it;
        return v < it->start + std::max<quintptr>(it->size, 1) ? m_strings.data() + it->name : nullptr;
    }

private:
    struct Sym {
        quintptr start;
        quintptr size;
        size_t name;
    };

    void readSymbolTable()
    {
        const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st {};
        void* map = fstat(fd, &st) == 0 && st.st_size > 0 ? mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
        ::close(fd);
        if (map == MAP_FAILED)
            return;
        const auto* base = static_cast<const char*>(map);
        const size_t size = size_t(st.st_size);
        const auto* eh = reinterpret_cast<const ElfW(Ehdr)*>(base);
        const bool sane = size >= sizeof(ElfW(Ehdr)) && memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 &&
                          eh->e_shentsize == sizeof(ElfW(Shdr)) && eh->e_shoff + size_t(eh->e_shnum) * sizeof(ElfW(Shdr)) <= size;
        if (sane) {
            const auto* sh = reinterpret_cast<const ElfW(Shdr)*>(base + eh->e_shoff);
            for (int i = 0; i < eh->e_shnum; ++i) {
                if (sh[i].sh_type != SHT_SYMTAB || sh[i].sh_link >= eh->e_shnum)
                    continue;
                const ElfW(Shdr)& strs = sh[sh[i].sh_link];
                if (sh[i].sh_offset + sh[i].sh_size > size || strs.sh_offset + strs.sh_size > size)
                    continue;
                m_strings.assign(base + strs.sh_offset, base + strs.sh_offset + strs.sh_size);
                m_strings.push_back('\0');
                const auto* sym = reinterpret_cast<const ElfW(Sym)*>(base + sh[i].sh_offset);
                const size_t count = sh[i].sh_size / sizeof(ElfW(Sym));
                for (size_t k = 0; k < count; ++k)
                    if (ELF64_ST_TYPE(sym[k].st_info) == STT_FUNC && sym[k].st_value && sym[k].st_name < strs.sh_size)
                        m_syms.push_back({quintptr(sym[k].st_value), quintptr(sym[k].st_size), sym[k].st_name});
                break;
            }
        }
        munmap(map, size);
        std::sort(m_syms.begin(), m_syms.end(), [](const Sym& a, const Sym& b) { return a.start < b.start; });
    }

    quintptr m_bias = 0, m_lo = 0, m_hi = 0;
    std::vector<Sym> m_syms;
    std::vector<char> m_strings;
    QString m_dir;
};

const ProgramSymbols& programSymbols()
{
    static const ProgramSymbols symbols;
    return symbols;
}

// "Foo::bar(int, QString const&) const" -> "Foo::bar"; lambdas keep where they stand:
// "Foo::bar()::{lambda()#1}::operator()() const" -> "Foo::bar::{lambda()#1}::operator()".
QString shortName(const char* mangled)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString n = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    free(demangled);
    n.replace(QLatin1String("(anonymous namespace)"), QLatin1String("anon"));
    if (n.endsWith(QLatin1String(" const")))
        n.chop(6);
    if (n.endsWith(QLatin1Char(')'))) {
        int depth = 0;
        for (int i = n.size() - 1; i >= 0; --i) {
            if (n[i] == QLatin1Char(')'))
                ++depth;
            else if (n[i] == QLatin1Char('(') && --depth == 0) {
                if (!n.leftRef(i).endsWith(QLatin1String("operator")))
                    n.truncate(i);
                break;
            }
        }
    }
    // A template function's name starts with its return type: "void ns::f<int>" -> "ns::f<int>".
    int depth = 0;
    for (int i = 0; i < n.size(); ++i) {
        if (n[i] == QLatin1Char('<') || n[i] == QLatin1Char('('))
            ++depth;
        else if (n[i] == QLatin1Char('>') || n[i] == QLatin1Char(')'))
            --depth;
        else if (n[i] == QLatin1Char(' ') && depth == 0 && !n.leftRef(i).endsWith(QLatin1String("operator"))) {
            n.remove(0, i + 1);
            break;
        }
    }
    static const QRegularExpression innerArgs(QStringLiteral("\\([^()]*\\)(?= const)? ?(?=::)"));
    n.remove(innerArgs);
    return n;
}

// Library code instantiated inside our program (templates, moc's dispatch) is not ours to show.
bool isLibraryName(const QString& n)
{
    static const char* const prefixes[] = {"std::", "__gnu_cxx::", "QtPrivate::", "QtConcurrent::", "testing::",
                                           "QFunctorSlotObject", "QMetaObject::", "_start", "__"};
    for (const char* p : prefixes)
        if (n.startsWith(QLatin1String(p)))
            return true;
    return n.contains(QLatin1String("::qt_static_metacall")) || n.contains(QLatin1String("::qt_metacall")) ||
           (n.startsWith(QLatin1Char('Q')) && !n.contains(QLatin1String("::")));
}

// The system calls the GUI thread may be held in by the kernel, and where their file is: the
// descriptor or the path (argument 1 or 2), or neither.
enum class Arg { None, Fd1, Path1, Path2 };
struct SyscallName {
    long nr;
    const char* name;
    Arg arg;
};
const SyscallName kSyscalls[] = {
    {SYS_read, "read", Arg::Fd1},           {SYS_write, "write", Arg::Fd1},
    {SYS_pread64, "pread64", Arg::Fd1},     {SYS_pwrite64, "pwrite64", Arg::Fd1},
    {SYS_fsync, "fsync", Arg::Fd1},         {SYS_fdatasync, "fdatasync", Arg::Fd1},
    {SYS_close, "close", Arg::Fd1},         {SYS_ioctl, "ioctl", Arg::Fd1},
    {SYS_ftruncate, "ftruncate", Arg::Fd1}, {SYS_getdents64, "getdents64", Arg::Fd1},
    {SYS_fstat, "fstat", Arg::Fd1},         {SYS_openat, "openat", Arg::Path2},
    {SYS_newfstatat, "newfstatat", Arg::Path2}, {SYS_statx, "statx", Arg::Path2},
    {SYS_unlinkat, "unlinkat", Arg::Path2}, {SYS_renameat2, "renameat2", Arg::Path2},
    {SYS_mkdirat, "mkdirat", Arg::Path2},   {SYS_sync, "sync", Arg::None},
    {SYS_syncfs, "syncfs", Arg::Fd1},       {SYS_msync, "msync", Arg::None},
    {SYS_mmap, "mmap", Arg::None},          {SYS_munmap, "munmap", Arg::None},
    {SYS_clone, "clone", Arg::None},        {SYS_clone3, "clone3", Arg::None},
    {SYS_execve, "execve", Arg::Path1},     {SYS_wait4, "wait4", Arg::None},
#ifdef SYS_open
    {SYS_open, "open", Arg::Path1},         {SYS_stat, "stat", Arg::Path1},
    {SYS_unlink, "unlink", Arg::Path1},     {SYS_rename, "rename", Arg::Path1},
    {SYS_mkdir, "mkdir", Arg::Path1},       {SYS_rmdir, "rmdir", Arg::Path1},
    {SYS_vfork, "vfork", Arg::None},        {SYS_fork, "fork", Arg::None},
#endif
};

// A string of this process at an address another thread passed to the kernel, read without
// trusting the address: it may be gone by now.
QString stringAt(quintptr address)
{
    char buf[256] = {};
    iovec local{buf, sizeof buf - 1};
    iovec remote{reinterpret_cast<void*>(address), sizeof buf - 1};
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) <= 0)
        return {};
    return QString::fromLocal8Bit(buf, int(strnlen(buf, sizeof buf - 1)));
}

// A wait for the X server's answer: the call of the display library the thread waits in.
bool xReplyWait(const QString& name)
{
    return name.startsWith(QLatin1String("xcb_wait_for_reply")) || name == QLatin1String("xcb_request_check")
        || name == QLatin1String("_XReply");
}

// Code of the display library: a futex wait beneath it waits for the connection to the X server
// (its answer, its turn to read or to write the connection), which no job of ours holds.
bool displayLibrary(const QString& name)
{
    return xReplyWait(name) || name.startsWith(QLatin1String("xcb_")) || name.startsWith(QLatin1String("libxcb.so"))
        || name.startsWith(QLatin1String("libX11.so")) || name.startsWith(QLatin1String("_XEventsQueued"))
        || name.startsWith(QLatin1String("_XFlush"));
}

} // namespace

QString StallSampler::kernelWait(pid_t tid)
{
    const QByteArray task = "/proc/self/task/" + QByteArray::number(tid) + '/';
    const QList<QByteArray> call = readProc(task + "syscall").split(' ');
    if (call.isEmpty() || call.first().isEmpty() || call.first() == "running")
        return {};
    bool ok = false;
    const long nr = call.first().toLong(&ok);
    if (!ok)
        return {};
    const auto arg = [&](int i) { return i < call.size() ? call[i].toULongLong(nullptr, 16) : 0ULL; };
    QString what;
    if (nr < 0) {
        what = QStringLiteral("a page fault");
    } else {
        what = QStringLiteral("system call %1").arg(nr);
        for (const SyscallName& s : kSyscalls) {
            if (s.nr != nr)
                continue;
            what = QLatin1String(s.name);
            QString file;
            if (s.arg == Arg::Fd1) {
                char link[4096];
                const QByteArray fdPath = "/proc/self/fd/" + QByteArray::number(qulonglong(arg(1)));
                const ssize_t n = readlink(fdPath.constData(), link, sizeof link);
                if (n > 0)
                    file = QString::fromLocal8Bit(link, int(n));
            } else if (s.arg == Arg::Path1 || s.arg == Arg::Path2) {
                file = stringAt(quintptr(arg(s.arg == Arg::Path1 ? 1 : 2)));
            }
            if (!file.isEmpty())
                what += QStringLiteral(" of ") + file;
            break;
        }
    }
    const QByteArray wchan = readProc(task + "wchan");
    if (!wchan.isEmpty() && wchan != "0")
        what += QStringLiteral(", asleep in ") + QString::fromLatin1(wchan);
    return what;
}

bool StallSampler::inLockWait(pid_t tid)
{
    const QByteArray task = "/proc/self/task/" + QByteArray::number(tid) + '/';
    return lockWaitIn(readProc(task + "syscall"), readProc(task + "stat"));
}

bool StallSampler::lockWaitIn(const QByteArray& syscall, const QByteArray& stat)
{
    const int end = syscall.indexOf(' ');
    bool ok = false;
    const long nr = (end < 0 ? syscall : syscall.left(end)).toLong(&ok);
    if (!ok || nr != SYS_futex)
        return false;
    // The state follows the command name, which is in brackets and may hold any character: the
    // last ") " ends it. A thread the lock's holder has woken stays in the call until it has a
    // core again; it reads "R" meanwhile and waits for a core, not for the lock.
    const int name = stat.lastIndexOf(") ");
    if (name < 0 || name + 2 >= stat.size())
        return false;
    return stat.at(name + 2) == 'S';
}

struct StallSampler::Private {
    int after = 0, every = 0;
    pthread_t target {};
    pid_t tid = 0;
    std::atomic<qint64> lastTick{0};
    std::atomic<quint64> epoch{0};
    std::thread watchdog;
    std::mutex m;
    std::condition_variable wake;
    bool stop = false;
    bool running = false;

    QMutex samplesLock;
    quint64 samplesEpoch = 0;
    QList<QList<Frame>> samples;
    // What the thread waited for in the kernel in the gap of kernelEpoch, while a sample could
    // not reach it.
    quint64 kernelEpoch = 0;
    QString kernelNote;
    // The longest the watchdog itself woke late in the gap of heldEpoch: a watchdog held as
    // long as the watched thread means the whole process waited for a core.
    quint64 heldEpoch = 0;
    qint64 heldMs = 0;
    // The time the thread was found in a futex wait while late, in the gap of waitEpoch: not yet
    // told apart (its sample not yet come), a lock's, the X server's.
    quint64 waitEpoch = 0;
    qint64 unsorted = 0;
    qint64 locked = 0;
    qint64 display = 0;
    // A look found a wait that a sample is to tell apart.
    bool sortWanted = false;
    qint64 lastLook = 0;

    // The figures of gap e, cleared when e is a new gap; called with samplesLock held.
    void toWaitEpoch(quint64 e)
    {
        if (waitEpoch != e) {
            waitEpoch = e;
            unsorted = locked = display = 0;
        }
    }

    static qint64 nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // One look for a lock wait of the late thread: the time since the last look is counted
    // when the thread waits on a futex now.
    void lookForLockWait()
    {
        const qint64 now = nowMs();
        const qint64 step = lastLook ? std::min<qint64>(now - lastLook, kLookCapMs) : 0;
        lastLook = now;
        if (step <= 0 || now - lastTick.load() <= kLookForLocksAfterMs || !inLockWait(tid))
            return;
        QMutexLocker lock(&samplesLock);
        toWaitEpoch(epoch.load());
        unsorted += step;
        sortWanted = true;
    }

    // The waits found in the gap of sampleEpoch and not yet told apart are of the kind the
    // sample taken in that gap shows.
    void sortWaits(quint64 sampleEpoch, const QList<Frame>& frames)
    {
        QMutexLocker lock(&samplesLock);
        sortWanted = false;
        if (waitEpoch != sampleEpoch || unsorted == 0 || frames.isEmpty())
            return;
        (waitKind(frames) == WaitKind::Display ? display : locked) += unsorted;
        unsorted = 0;
    }

    void run(int sig)
    {
        programSymbols();  // read the symbol table here, off the watched thread
        bool pending = false;
        quint64 pendingEpoch = 0;
        qint64 lastSample = 0;
        quint64 lastEpoch = epoch.load();
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m);
                if (stop)
                    break;
                if (!pending) {
                    const qint64 before = nowMs();
                    wake.wait_for(lock, std::chrono::milliseconds(10));
                    const qint64 late = nowMs() - before - 10;
                    const quint64 e = epoch.load();
                    QMutexLocker held(&samplesLock);
                    if (heldEpoch != e) {
                        heldEpoch = e;
                        heldMs = 0;
                    }
                    heldMs = std::max(heldMs, late);
                }
                if (stop)
                    break;
            }
            if (!pending)
                lookForLockWait();
            if (pending) {
                timespec until {};
                clock_gettime(CLOCK_REALTIME, &until);
                until.tv_nsec += 10 * 1000 * 1000;
                if (until.tv_nsec >= 1000000000) {
                    until.tv_nsec -= 1000000000;
                    ++until.tv_sec;
                }
                if (sem_timedwait(&g_done, &until) != 0) {
                    // The thread is in the kernel and no signal reaches it there (a flush to disk,
                    // a page read from disk): what it waits for is read now, while it waits; the
                    // sample comes on its way out.
                    bool noted = false;
                    {
                        QMutexLocker lock(&samplesLock);
                        noted = kernelEpoch == pendingEpoch && !kernelNote.isEmpty();
                    }
                    if (!noted) {
                        const QString note = kernelWait(tid);
                        QMutexLocker lock(&samplesLock);
                        kernelEpoch = pendingEpoch;
                        kernelNote = note;
                    }
                    continue;
                }
                pending = false;
                const int depth = g_depth.load(std::memory_order_acquire);
                const int first = firstInterruptedFrame(g_frames, depth, g_interrupted.load(std::memory_order_relaxed));
                QList<Frame> frames = depth > first ? symbolise(g_frames + first, depth - first) : QList<Frame>();
                sortWaits(pendingEpoch, frames);
                // A sample is taken in the gap it was asked for, even one that came late: the
                // signal is handled as soon as the thread leaves the kernel, before its next tick.
                if (!frames.isEmpty()) {
                    QMutexLocker lock(&samplesLock);
                    if (samplesEpoch != pendingEpoch) {
                        samples.clear();
                        samplesEpoch = pendingEpoch;
                    }
                    if (samples.size() < 32)
                        samples.append(frames);
                }
                continue;
            }
            const quint64 e = epoch.load();
            const qint64 now = nowMs();
            if (e != lastEpoch) {
                lastEpoch = e;
                lastSample = 0;
            }
            bool sortNow = false;
            {
                QMutexLocker lock(&samplesLock);
                sortNow = sortWanted && waitEpoch == e;
            }
            if (!sortNow && (now - lastTick.load() < after || (lastSample && now - lastSample < every)))
                continue;
            lastSample = now;
            pendingEpoch = e;
            pending = pthread_kill(target, sig) == 0;
        }
        // A sample still in flight is let through before the thread goes: the handler posts to
        // the semaphore in any case, the next start must not see that post as its own.
        if (pending) {
            timespec until {};
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_sec += 2;
            sem_timedwait(&g_done, &until);
        }
    }
};

StallSampler::StallSampler(int sampleAfterMs, int sampleEveryMs)
    : d(std::make_unique<Private>())
{
    d->after = sampleAfterMs;
    d->every = sampleEveryMs;
    d->target = pthread_self();
}

StallSampler::~StallSampler()
{
    if (!d->running)
        return;
    {
        std::lock_guard<std::mutex> lock(d->m);
        d->stop = true;
    }
    d->wake.notify_all();
    d->watchdog.join();
}

bool StallSampler::start()
{
    if (d->running)
        return true;
    const int sig = sampleSignal();
    if (!sig)
        return false;
    while (sem_trywait(&g_done) == 0) {
    }
    d->target = pthread_self();
    d->tid = pid_t(syscall(SYS_gettid));
    d->lastTick = Private::nowMs();
    d->watchdog = cycleThread([this, sig] { d->run(sig); });
    pthread_setname_np(d->watchdog.native_handle(), "stallwatch");
    d->running = true;
    return true;
}

void StallSampler::tick()
{
    d->lastTick = Private::nowMs();
    d->epoch.fetch_add(1);
}

QString StallSampler::take()
{
    QList<QList<Frame>> samples;
    qint64 heldMs = 0;
    QString kernel;
    {
        QMutexLocker lock(&d->samplesLock);
        // The samples of the gap that just ended: taken while the epoch before this tick held.
        const quint64 ended = d->epoch.load() - 1;
        if (d->samplesEpoch == ended)
            samples.swap(d->samples);
        else
            d->samples.clear();
        if (d->heldEpoch == ended)
            heldMs = d->heldMs;
        if (d->kernelEpoch == ended)
            kernel = d->kernelNote;
        d->kernelNote.clear();
    }
    const QString inKernel = kernel.isEmpty() ? QString() : QStringLiteral("(in the kernel: %1)").arg(kernel);
    if (!samples.isEmpty())
        return inKernel.isEmpty() ? line(samples) : line(samples) + QLatin1Char(' ') + inKernel;
    if (!inKernel.isEmpty())
        return QLatin1String(kLinePrefix) + inKernel;
    if (heldMs >= kHeldWatchdogMs)
        return QStringLiteral("%1(not sampled: the watchdog thread was held %2 ms as well, the process waited for a core)")
            .arg(QLatin1String(kLinePrefix))
            .arg(heldMs);
    return {};
}

qint64 StallSampler::lockedMs() const
{
    QMutexLocker lock(&d->samplesLock);
    return d->waitEpoch == d->epoch.load() - 1 ? d->locked + d->unsorted : 0;
}

qint64 StallSampler::displayMs() const
{
    QMutexLocker lock(&d->samplesLock);
    return d->waitEpoch == d->epoch.load() - 1 ? d->display : 0;
}

QList<StallSampler::Frame> StallSampler::symbolise(void* const* addresses, int count)
{
    const ProgramSymbols& program = programSymbols();
    QList<Frame> frames;
    for (int i = 0; i < count; ++i) {
        // A return address points after its call; the call itself belongs to the function before
        // it when the call is the function's last instruction. The innermost address is exact.
        const quintptr a = quintptr(addresses[i]) - (i > 0 ? 1 : 0);
        Frame f;
        const char* mangled = nullptr;
        Dl_info info {};
        const bool found = dladdr(reinterpret_cast<void*>(a), &info) != 0;
        if (program.contains(a)) {
            f.ours = true;
            mangled = program.name(a);
        } else if (found && info.dli_fname) {
            f.ours = !program.dir().isEmpty() && QString::fromLocal8Bit(info.dli_fname).startsWith(program.dir());
        }
        if (!mangled && found)
            mangled = info.dli_sname;
        if (mangled) {
            f.name = shortName(mangled);
        } else {
            f.name = found && info.dli_fname ? QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName() : QStringLiteral("?");
            f.name += QStringLiteral("+0x%1").arg(a - quintptr(found ? info.dli_fbase : nullptr), 0, 16);
        }
        if (f.ours && isLibraryName(f.name))
            f.ours = false;
        frames.append(f);
    }
    return frames;
}

StallSampler::WaitKind StallSampler::waitKind(const QList<Frame>& frames)
{
    for (const Frame& f : frames) {
        if (f.ours)
            break;
        if (displayLibrary(f.name))
            return WaitKind::Display;
    }
    return WaitKind::Lock;
}

namespace {

// Where a sample that ends outside our code waited: a wait for the X server is named by the
// display library's call (the futex under it is the same as a lock's), else the innermost frame.
QString waitedIn(const QList<StallSampler::Frame>& frames)
{
    for (const StallSampler::Frame& f : frames) {
        if (f.ours)
            break;
        if (xReplyWait(f.name))
            return f.name;
    }
    return frames.first().name;
}

} // namespace

QString StallSampler::line(const QList<QList<Frame>>& samples)
{
    constexpr int kShown = 8;
    constexpr int kKey = 3;
    // The samples grouped by their three innermost frames of ours; the largest group is shown.
    QHash<QString, int> groups;
    QString best;
    int bestCount = 0, bestIndex = 0;
    for (int s = 0; s < samples.size(); ++s) {
        QStringList key;
        for (const Frame& f : samples[s])
            if (f.ours && key.size() < kKey)
                key << f.name;
        const QString k = key.join(QLatin1String(" < "));
        const int c = ++groups[k];
        if (c > bestCount) {
            bestCount = c;
            best = k;
            bestIndex = s;
        }
    }
    const QList<Frame>& frames = samples[bestIndex];
    QStringList ours;
    for (const Frame& f : frames)
        if (f.ours && ours.size() < kShown)
            ours << f.name;
    QString l = QLatin1String(kLinePrefix) + (ours.isEmpty() ? QStringLiteral("(none of ours)") : ours.join(QLatin1String(" < ")));
    QStringList notes;
    if (!frames.isEmpty() && !frames.first().ours)
        notes << QStringLiteral("in %1").arg(waitedIn(frames));
    notes << QStringLiteral("%1 of %2 samples").arg(bestCount).arg(samples.size());
    return l + QStringLiteral(" [") + notes.join(QLatin1String(", ")) + QLatin1Char(']');
}
