#include "core/stallsampler.h"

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

} // namespace

struct StallSampler::Private {
    int after = 0, every = 0;
    pthread_t target {};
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
    // The longest the watchdog itself woke late in the gap of heldEpoch: a watchdog held as
    // long as the watched thread means the whole process waited for a core.
    quint64 heldEpoch = 0;
    qint64 heldMs = 0;

    static qint64 nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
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
            if (pending) {
                timespec until {};
                clock_gettime(CLOCK_REALTIME, &until);
                until.tv_nsec += 10 * 1000 * 1000;
                if (until.tv_nsec >= 1000000000) {
                    until.tv_nsec -= 1000000000;
                    ++until.tv_sec;
                }
                if (sem_timedwait(&g_done, &until) != 0)
                    continue;  // the thread is in the kernel (an fsync, a disk read): it answers on its way out
                pending = false;
                const int depth = g_depth.load(std::memory_order_acquire);
                const int first = firstInterruptedFrame(g_frames, depth, g_interrupted.load(std::memory_order_relaxed));
                QList<Frame> frames = depth > first ? symbolise(g_frames + first, depth - first) : QList<Frame>();
                if (epoch.load() == pendingEpoch && !frames.isEmpty()) {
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
            if (now - lastTick.load() < after || (lastSample && now - lastSample < every))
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
    d->lastTick = Private::nowMs();
    d->watchdog = std::thread([this, sig] { d->run(sig); });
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
    }
    if (samples.isEmpty() && heldMs >= kHeldWatchdogMs)
        return QStringLiteral("%1(not sampled: the watchdog thread was held %2 ms as well, the process waited for a core)")
            .arg(QLatin1String(kLinePrefix))
            .arg(heldMs);
    return samples.isEmpty() ? QString() : line(samples);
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
        notes << QStringLiteral("in %1").arg(frames.first().name);
    notes << QStringLiteral("%1 of %2 samples").arg(bestCount).arg(samples.size());
    return l + QStringLiteral(" [") + notes.join(QLatin1String(", ")) + QLatin1Char(']');
}
