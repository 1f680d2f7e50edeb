// boardsim: a simulated I/O board on a pseudo-terminal.
//
// It opens a pseudo-terminal, links its slave side at the given path(s) and speaks the board's
// serial protocol on it:
//   host frames (6 bytes)  5F cmd value-low value-high sum F5
//   board frames (8 bytes) 5F cmd d0 d1 d2 d3 sum F5       (sum: 8-bit sum of the bytes before)
//   cmd 1: take the output word          (no reply)
//   cmd 2: status: reply with the input word (d0, d1) and the outputs held (d2, d3)
//   cmd 3/4: temperature, first/second bank: eight replies, one 32-bit value each
//
// Every frame in either direction is logged with a monotonic time stamp. Commands arrive one
// per line on the control socket (--control) and on standard input; each gets one answer
// line, "ok ..." or "error ...":
//   inputs WORD          set the input word (0x.. for hex)
//   set BIT 0|1          set one input bit
//   pulse BIT MS         give an input bit the other level for MS milliseconds
//   outputs WORD         make the board hold these outputs
//   refuse 0|1           ignore output commands (the held outputs stay)
//   silent 0|1           answer nothing (frames are still taken and logged)
//   stray CMD MS         every MS milliseconds send one valid frame of command CMD (0..255, data
//                        0), asked or not, silent or not; MS 0 stops them
//   garbage N            send N noise bytes that hold no frame
//   raw HEX...           send these bytes as they are
//   temp IDX VALUE       temperature value IDX (0..7 first bank, 8..15 second bank)
//   unplug               the board's device goes away: the pseudo-terminal is closed and the
//                        links removed (the host's open line hangs up)
//   plug                 the device comes back on a new pseudo-terminal at the same links, as a
//                        board that has just been powered: it holds no outputs
//   mark TEXT            write TEXT into the log
//   state                inputs, outputs, switches and frame counts
//   quit                 end the simulator
//
// Usage: boardsim --link PATH [--link PATH...] [--control SOCKET] [--log FILE] [--outputs-log FILE]
//                 [--inputs WORD]
// --outputs-log names a file of its own for the output words the host sends, one line each time
// the word changes (the first one too): the monotonic time, the wall-clock time and the word,
// "12.345678 14:07:31.218 outputs 0x005 = 0:1 1:0 2:1 3:0 4:0 5:0 6:0 7:0 8:0 9:0"
// (bit n: the level the host gives output n), without the status polls of the main log.
// Once the links exist it prints "ready <slave device>" on standard output.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

volatile sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

FILE* gLog = nullptr;
FILE* gOutputsLog = nullptr;

double monoSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

long long monoMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void logLine(const char* fmt, ...)
{
    if (!gLog)
        return;
    std::fprintf(gLog, "%.6f ", monoSeconds());
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(gLog, fmt, ap);
    va_end(ap);
    std::fputc('\n', gLog);
    std::fflush(gLog);
}

std::string hex(const unsigned char* p, size_t n)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

unsigned char sum8(const unsigned char* p, size_t n)
{
    unsigned s = 0;
    for (size_t i = 0; i < n; ++i)
        s += p[i];
    return static_cast<unsigned char>(s & 0xFF);
}

bool parseNumber(const std::string& s, long* out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0')
        return false;
    *out = v;
    return true;
}

std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> w;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t')
            ++j;
        if (j > i)
            w.push_back(line.substr(i, j - i));
        i = j;
    }
    return w;
}

struct Pulse {
    long long dueMs;
    int bit;
    int level;
};

struct Board {
    int master = -1;
    int slave = -1;                  // kept open: the line stays up while the host reopens it
    std::string slaveName;
    std::vector<std::string> links;
    unsigned inputs = 0;
    unsigned outputs = 0;
    bool refuse = false;
    bool silent = false;
    int strayCmd = 0;                // stray frames: their command, period and next time
    long strayEveryMs = 0;
    long long strayDueMs = 0;
    long temps[16] = {};
    std::vector<unsigned char> rx;   // host bytes not yet taken
    std::vector<unsigned char> tx;   // bytes waiting to be written to the line
    std::vector<Pulse> pulses;
    unsigned long frames[5] = {};    // host frames per command 0..4 (0: any other)
    unsigned long noise = 0;         // host bytes that were not part of a frame
    unsigned seed = 12345;

    void send(const unsigned char* p, size_t n, const char* what)
    {
        tx.insert(tx.end(), p, p + n);
        logLine("board> %s%s%s", hex(p, n).c_str(), what ? " " : "", what ? what : "");
    }

    // A changed output word into the outputs log.
    long lastWord = -1;
    void logOutputWord(unsigned word)
    {
        if (!gOutputsLog || long(word) == lastWord)
            return;
        lastWord = long(word);
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tm local{};
        localtime_r(&now.tv_sec, &local);
        std::fprintf(gOutputsLog, "%.6f %02d:%02d:%02d.%03ld outputs 0x%03X =", monoSeconds(), local.tm_hour,
                     local.tm_min, local.tm_sec, now.tv_nsec / 1000000, word);
        for (int n = 0; n < 10; ++n)
            std::fprintf(gOutputsLog, " %d:%u", n, (word >> n) & 1u);
        std::fputc('\n', gOutputsLog);
        std::fflush(gOutputsLog);
    }

    void sendFrame(unsigned char cmd, unsigned d0, unsigned d1, unsigned d2, unsigned d3,
                   const char* what = nullptr)
    {
        unsigned char f[8] = {0x5F, cmd, (unsigned char)d0, (unsigned char)d1,
                              (unsigned char)d2, (unsigned char)d3, 0, 0xF5};
        f[6] = sum8(f, 6);
        send(f, 8, what);
    }

    void hostFrame(const unsigned char* f)
    {
        const unsigned cmd = f[1];
        const unsigned value = f[2] | (f[3] << 8);
        frames[cmd <= 4 ? cmd : 0]++;
        logLine("host> %s", hex(f, 6).c_str());
        if (cmd == 1) {
            logOutputWord(value & 0x3FF);
            if (!refuse)
                outputs = value & 0x3FF;
            return;
        }
        if (silent)
            return;
        if (cmd == 2) {
            sendFrame(2, inputs & 0xFF, (inputs >> 8) & 3, outputs & 0xFF, (outputs >> 8) & 3);
        } else if (cmd == 3 || cmd == 4) {
            const int base = cmd == 3 ? 0 : 8;
            for (int k = 0; k < 8; ++k) {
                const unsigned long v = static_cast<unsigned long>(temps[base + k]);
                sendFrame(cmd, v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, (v >> 24) & 0xFF);
            }
        }
    }

    // Takes whole host frames from the received bytes; anything else is skipped a byte at a
    // time, like the host does with the board's bytes.
    void scan()
    {
        size_t pos = 0;
        size_t noiseStart = 0;
        bool inNoise = false;
        auto flushNoise = [&](size_t end) {
            if (inNoise && end > noiseStart) {
                logLine("host?> %s", hex(rx.data() + noiseStart, end - noiseStart).c_str());
                noise += end - noiseStart;
            }
            inNoise = false;
        };
        while (rx.size() - pos >= 6) {
            const unsigned char* f = rx.data() + pos;
            if (f[0] == 0x5F && f[5] == 0xF5 && sum8(f, 4) == f[4]) {
                flushNoise(pos);
                hostFrame(f);
                pos += 6;
            } else {
                if (!inNoise) {
                    inNoise = true;
                    noiseStart = pos;
                }
                ++pos;
            }
        }
        flushNoise(pos);
        rx.erase(rx.begin(), rx.begin() + static_cast<long>(pos));
    }

    unsigned char noiseByte()
    {
        for (;;) {
            seed = seed * 1103515245u + 12345u;
            const unsigned char b = static_cast<unsigned char>((seed >> 16) & 0xFF);
            if (b != 0x5F)
                return b;
        }
    }
};

void mkdirs(const std::string& path);

// Opens a pseudo-terminal in raw mode and links its slave side at the board's links (only links
// are replaced, never a device or file that is there). An error text, or empty.
std::string plugIn(Board& b)
{
    b.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (b.master < 0 || ::grantpt(b.master) != 0 || ::unlockpt(b.master) != 0)
        return "cannot open a pseudo-terminal";
    b.slaveName = ::ptsname(b.master);
    b.slave = ::open(b.slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (b.slave < 0)
        return "cannot open the slave side";
    termios t{};
    if (::tcgetattr(b.slave, &t) == 0) {
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B115200);
        ::cfsetospeed(&t, B115200);
        ::tcsetattr(b.slave, TCSANOW, &t);
    }
    for (const std::string& l : b.links) {
        struct stat st{};
        if (::lstat(l.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode))
                return l + " exists and is not a link";
            ::unlink(l.c_str());
        }
        mkdirs(l);
        if (::symlink(b.slaveName.c_str(), l.c_str()) != 0)
            return "cannot link " + l;
    }
    return std::string();
}

// Removes the links that still lead to this board's line and closes the line.
void unplug(Board& b)
{
    for (const std::string& l : b.links) {
        char target[4096];
        const ssize_t n = ::readlink(l.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, size_t(n)) == b.slaveName)
            ::unlink(l.c_str());
    }
    if (b.slave >= 0)
        ::close(b.slave);
    if (b.master >= 0)
        ::close(b.master);
    b.slave = b.master = -1;
    b.rx.clear();
    b.tx.clear();
}

std::string runCommand(Board& b, const std::string& line)
{
    const std::vector<std::string> w = words(line);
    if (w.empty())
        return "error empty";
    logLine("ctl> %s", line.c_str());
    const std::string& c = w[0];
    long v1 = 0, v2 = 0;
    char buf[256];
    if (c == "inputs" && w.size() == 2 && parseNumber(w[1], &v1) && v1 >= 0 && v1 <= 0x3FF) {
        b.inputs = static_cast<unsigned>(v1);
    } else if (c == "set" && w.size() == 3 && parseNumber(w[1], &v1) && parseNumber(w[2], &v2)
               && v1 >= 0 && v1 < 10) {
        b.inputs = v2 ? (b.inputs | (1u << v1)) : (b.inputs & ~(1u << v1));
    } else if (c == "pulse" && w.size() == 3 && parseNumber(w[1], &v1) && parseNumber(w[2], &v2)
               && v1 >= 0 && v1 < 10 && v2 >= 0) {
        const int bit = static_cast<int>(v1);
        const int level = (b.inputs >> bit) & 1;
        b.inputs ^= 1u << bit;
        b.pulses.push_back({monoMs() + v2, bit, level});
    } else if (c == "outputs" && w.size() == 2 && parseNumber(w[1], &v1) && v1 >= 0
               && v1 <= 0x3FF) {
        b.outputs = static_cast<unsigned>(v1);
    } else if ((c == "refuse" || c == "silent") && w.size() == 2 && parseNumber(w[1], &v1)) {
        (c == "refuse" ? b.refuse : b.silent) = v1 != 0;
    } else if (c == "stray" && w.size() == 3 && parseNumber(w[1], &v1) && parseNumber(w[2], &v2)
               && v1 >= 0 && v1 <= 255 && v2 >= 0) {
        b.strayCmd = static_cast<int>(v1);
        b.strayEveryMs = v2;
        b.strayDueMs = monoMs() + v2;
    } else if (c == "garbage" && w.size() == 2 && parseNumber(w[1], &v1) && v1 >= 0
               && v1 <= 1000000) {
        std::vector<unsigned char> g(static_cast<size_t>(v1));
        for (auto& x : g)
            x = b.noiseByte();
        b.tx.insert(b.tx.end(), g.begin(), g.end());
        logLine("board> garbage %ld bytes", v1);
    } else if (c == "raw" && w.size() >= 2) {
        std::string digits;
        for (size_t i = 1; i < w.size(); ++i)
            digits += w[i];
        if (digits.size() % 2 != 0)
            return "error odd number of hex digits";
        std::vector<unsigned char> bytes;
        for (size_t i = 0; i < digits.size(); i += 2) {
            long x;
            if (!parseNumber("0x" + digits.substr(i, 2), &x))
                return "error bad hex";
            bytes.push_back(static_cast<unsigned char>(x));
        }
        b.send(bytes.data(), bytes.size(), "(raw)");
    } else if (c == "temp" && w.size() == 3 && parseNumber(w[1], &v1) && parseNumber(w[2], &v2)
               && v1 >= 0 && v1 < 16) {
        b.temps[v1] = v2;
    } else if (c == "unplug" && w.size() == 1) {
        if (b.master < 0)
            return "error not plugged";
        unplug(b);
        logLine("unplugged");
    } else if (c == "plug" && w.size() == 1) {
        if (b.master >= 0)
            return "error plugged already";
        const std::string why = plugIn(b);
        if (!why.empty())
            return "error " + why;
        b.outputs = 0;
        logLine("plugged %s", b.slaveName.c_str());
    } else if (c == "mark") {
        // logged above
    } else if (c == "state" && w.size() == 1) {
        std::snprintf(buf, sizeof buf,
                      "ok inputs=0x%03X outputs=0x%03X refuse=%d silent=%d stray=%d/%ld cmd1=%lu cmd2=%lu "
                      "cmd3=%lu cmd4=%lu other=%lu noise=%lu",
                      b.inputs, b.outputs, b.refuse ? 1 : 0, b.silent ? 1 : 0, b.strayCmd, b.strayEveryMs, b.frames[1],
                      b.frames[2], b.frames[3], b.frames[4], b.frames[0], b.noise);
        return buf;
    } else if (c == "quit" && w.size() == 1) {
        gStop = 1;
    } else {
        return "error unknown command: " + line;
    }
    return "ok";
}

struct Client {
    int fd;
    std::string in;
};

bool setNonBlocking(int fd)
{
    const int fl = fcntl(fd, F_GETFL);
    return fl >= 0 && fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0;
}

void writeAll(int fd, const std::string& s)
{
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t w = ::write(fd, s.data() + done, s.size() - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0)
                return;
        } else {
            return;
        }
    }
}

// Takes complete lines from buf and answers each on fd.
void takeLines(Board& b, std::string& buf, int replyFd)
{
    size_t nl;
    while ((nl = buf.find('\n')) != std::string::npos) {
        std::string line = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (words(line).empty())
            continue;
        writeAll(replyFd, runCommand(b, line) + "\n");
    }
}

void mkdirs(const std::string& path)
{
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '/') {
            const std::string p = path.substr(0, i);
            ::mkdir(p.c_str(), 0755);
        }
    }
}

int fail(const char* what)
{
    std::fprintf(stderr, "boardsim: %s: %s\n", what, std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> links;
    std::string controlPath, logPath, outputsLogPath;
    long initialInputs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 < argc && a == "--link")
            links.push_back(argv[++i]);
        else if (i + 1 < argc && a == "--control")
            controlPath = argv[++i];
        else if (i + 1 < argc && a == "--log")
            logPath = argv[++i];
        else if (i + 1 < argc && a == "--outputs-log")
            outputsLogPath = argv[++i];
        else if (i + 1 < argc && a == "--inputs" && parseNumber(argv[i + 1], &initialInputs))
            ++i;
        else {
            std::fprintf(stderr,
                         "usage: boardsim --link PATH [--link PATH...] [--control SOCKET] "
                         "[--log FILE] [--outputs-log FILE] [--inputs WORD]\n");
            return 2;
        }
    }
    if (links.empty()) {
        std::fprintf(stderr, "boardsim: no --link given\n");
        return 2;
    }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    gLog = logPath.empty() ? stderr : std::fopen(logPath.c_str(), "a");
    if (!gLog)
        return fail("cannot open the log");
    if (!outputsLogPath.empty()) {
        gOutputsLog = std::fopen(outputsLogPath.c_str(), "a");
        if (!gOutputsLog)
            return fail("cannot open the outputs log");
    }

    Board board;
    board.inputs = static_cast<unsigned>(initialInputs) & 0x3FF;
    board.links = links;
    const std::string why = plugIn(board);
    if (!why.empty()) {
        std::fprintf(stderr, "boardsim: %s: %s\n", why.c_str(), std::strerror(errno));
        return 1;
    }
    const std::string slaveName = board.slaveName;

    int listener = -1;
    if (!controlPath.empty()) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (controlPath.size() >= sizeof addr.sun_path) {
            std::fprintf(stderr, "boardsim: control path too long\n");
            return 1;
        }
        std::strcpy(addr.sun_path, controlPath.c_str());
        ::unlink(controlPath.c_str());
        mkdirs(controlPath);
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listener < 0 || ::bind(listener, (sockaddr*)&addr, sizeof addr) != 0
            || ::listen(listener, 8) != 0)
            return fail("cannot open the control socket");
    }

    logLine("ready %s", slaveName.c_str());
    std::printf("ready %s\n", slaveName.c_str());
    std::fflush(stdout);

    std::vector<Client> clients;
    std::string stdinBuf;
    bool stdinOpen = true;
    setNonBlocking(STDIN_FILENO);

    while (!gStop) {
        std::vector<pollfd> fds;
        fds.push_back({board.master, short(POLLIN | (board.tx.empty() ? 0 : POLLOUT)), 0});
        fds.push_back({stdinOpen ? STDIN_FILENO : -1, POLLIN, 0});
        fds.push_back({listener, POLLIN, 0});
        for (const Client& c : clients)
            fds.push_back({c.fd, POLLIN, 0});

        int timeoutMs = 200;
        const long long now = monoMs();
        for (const Pulse& p : board.pulses) {
            const long long d = p.dueMs - now;
            timeoutMs = int(d < 0 ? 0 : (d < timeoutMs ? d : timeoutMs));
        }
        if (board.strayEveryMs > 0) {
            const long long d = board.strayDueMs - now;
            timeoutMs = int(d < 0 ? 0 : (d < timeoutMs ? d : timeoutMs));
        }
        const int r = ::poll(fds.data(), fds.size(), timeoutMs);
        if (r < 0 && errno != EINTR)
            return fail("poll");

        // Pulses that have run out take their old level back.
        const long long after = monoMs();
        for (size_t i = 0; i < board.pulses.size();) {
            if (board.pulses[i].dueMs <= after) {
                const Pulse p = board.pulses[i];
                board.inputs = p.level ? (board.inputs | (1u << p.bit)) : (board.inputs & ~(1u << p.bit));
                logLine("ctl> pulse of input %d ended", p.bit);
                board.pulses.erase(board.pulses.begin() + long(i));
            } else {
                ++i;
            }
        }
        if (board.strayEveryMs > 0 && board.strayDueMs <= after) {
            board.strayDueMs = after + board.strayEveryMs;
            if (board.master >= 0)
                board.sendFrame(static_cast<unsigned char>(board.strayCmd), 0, 0, 0, 0, "(stray)");
        }
        if (r <= 0)
            continue;

        if (board.master >= 0 && (fds[0].revents & POLLIN)) {
            unsigned char buf[4096];
            ssize_t n;
            while ((n = ::read(board.master, buf, sizeof buf)) > 0)
                board.rx.insert(board.rx.end(), buf, buf + n);
            board.scan();
        }
        if (board.master >= 0 && !board.tx.empty()) {
            const ssize_t w = ::write(board.master, board.tx.data(), board.tx.size());
            if (w > 0)
                board.tx.erase(board.tx.begin(), board.tx.begin() + w);
        }
        if (stdinOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
            char buf[1024];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                stdinBuf.append(buf, static_cast<size_t>(n));
                takeLines(board, stdinBuf, STDOUT_FILENO);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                stdinOpen = false;  // no more commands from there; keep running
            }
        }
        const size_t polledClients = clients.size();
        if (listener >= 0 && (fds[2].revents & POLLIN)) {
            int c;
            while ((c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0)
                clients.push_back({c, std::string()});
        }
        for (size_t i = 0; i < polledClients; ++i) {
            const short re = fds[3 + i].revents;
            if (!(re & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[1024];
            const ssize_t n = ::read(clients[i].fd, buf, sizeof buf);
            if (n > 0) {
                clients[i].in.append(buf, static_cast<size_t>(n));
                takeLines(board, clients[i].in, clients[i].fd);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                ::close(clients[i].fd);
                clients[i].fd = -1;
            }
        }
        for (size_t i = 0; i < clients.size();) {
            if (clients[i].fd < 0)
                clients.erase(clients.begin() + long(i));
            else
                ++i;
        }
    }

    unplug(board);
    if (!controlPath.empty())
        ::unlink(controlPath.c_str());
    logLine("stopped");
    return 0;
}
