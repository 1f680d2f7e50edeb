// A plant client that reads its replies, beside each attack a peer of the plant network can make:
// how many of its requests are answered and how fast (p99), with the process's memory and
// descriptors and the longest standstill of the GUI thread (where the services' handlers run).
// The reference is the same client in the same run with nobody else on the network.
//   MES keep-alive   one request a second on one kept connection (reconnecting when cut)
//   MES connections  one request a second, each on a new connection
//   SCADA master     one Modbus poll a second on its connection (reconnecting when cut)
// Each MES is kMesClients of them on addresses of their own, their polls spread over the second,
// so that a row's p99 rests on a hundred requests or more, not on its slowest one. Per row:
// answered/asked, p50, p99 and max, and where the slowest requests' time went: connecting (the
// SYN sent again when the appliance's queue of connections dropped it), from connected to the
// request read by the appliance (its accept and first read), from read to its handler in the GUI
// thread, and from the handler to the reply's last byte at the client; with the listen queue's
// overflows of the run (the namespace's own counters).
// The attacks:
//   flood     one address opens connections as fast as 64 threads can, each sending a request
//   stall4    128 IPv4 addresses each hold a session with a reply of 1 MB left untaken and
//             reconnect at once when it is closed
//   stall6    the same from 128 addresses of one IPv6 host's /64
//   modbus    32 masters on 32 addresses poll every 0.2 s, and a new address connects every 0.5 s
//   slowread  the MES reads a month of records (2 MB) at 64 KB/s beside its polls
//   heads     16 peers send request lines of 70 KiB again and again
//   bench_beside [seconds per attack (default 20)] [attacks (default all)]
// Runs in a private network namespace of its own (unshare -n): the HTTP service on port 10100,
// the Modbus server on 502, the /64 fd00:83::/64 local on its loopback.
#include "core/globals.h"
#include "core/publictools.h"
#include "mainwin/rizudovezo.h"
#include "netcore/httpmanager.h"
#include "netcore/netlimits.h"
#include "netcore/tcpreactor.h"
#include "netsvc/modbusserver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr quint16 kHttpPort = 10100;
constexpr quint16 kModbusPort = 502;
constexpr int kRecordsBytes = 2 * 1024 * 1024;
constexpr int kMesClients = 8;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Wall-clock milliseconds, fractional: the appliance stamps its requests on that clock.
double wallMs()
{
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    return double(tv.tv_sec) * 1000.0 + double(tv.tv_usec) / 1000.0;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// ---------------------------------------------------------------- the service under test

// What the appliance saw of each of the MES's requests in the current run (by its User-Agent,
// which the MES numbers): first and last byte read, its handler's start in the GUI thread.
struct Seen {
    qint64 firstRead = -1, lastRead = -1, handler = -1;
};
std::mutex gSeenMutex;
QHash<QString, Seen> gSeen;

void noteSeen(const CTask_FormData& req)
{
    if (!req.task_info.hasValue() || !req.uuid.startsWith(QLatin1String("mes-")))
        return;
    const TcpTsk_Info& t = req.task_info.getValue();
    std::lock_guard<std::mutex> lock(gSeenMutex);
    gSeen.insert(req.uuid, {t._tsk_firstrecv_timing, t._tsk_finishrecv_timing, gettimeofday_ms()});
}

class BesideService : public HttpManager {
public:
    BesideService()
        : HttpManager(DRQT_TCP_SERVER)
    {
        handlers.insert("/ok", [this](CTask_FormData req) {
            noteSeen(req);
            sendAsync(reply(req));
        });
        handlers.insert("/mb", [this](CTask_FormData req) {
            CTask_FormData r = reply(req);
            r.json.insert("x", QString(1024 * 1024, QLatin1Char('m')));
            sendAsync(r);
        });
        handlers.insert("/records", [this](CTask_FormData req) {
            CTask_FormData r = reply(req);
            r.json.insert("record", QString(kRecordsBytes, QLatin1Char('r')));
            sendAsync(r);
        });
    }
    static CTask_FormData reply(const CTask_FormData& req)
    {
        CTask_FormData r;
        r.uuid = req.uuid;
        r.session_index = req.session_index;
        r.json.insert("run_status", 1);
        return r;
    }
};

// ---------------------------------------------------------------- raw clients

struct Address {
    sockaddr_storage ss{};
    socklen_t len = 0;
};

Address address(const char* text, quint16 port = 0)
{
    Address a;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a.ss);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.ss);
    if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        a.len = sizeof *v4;
    } else if (inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        a.len = sizeof *v6;
    }
    return a;
}

// A blocking connection from `from` to `to`; -1 when it fails. rcvbuf: a small receive buffer.
int openFrom(const std::string& from, const char* to, quint16 port, int timeoutMs = 3000, int rcvbuf = 0)
{
    const Address src = address(from.c_str());
    const Address dst = address(to, port);
    const int fd = ::socket(dst.ss.ss_family, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_IP, IP_FREEBIND, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (rcvbuf > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&src.ss), src.len) != 0
        || ::connect(fd, reinterpret_cast<const sockaddr*>(&dst.ss), dst.len) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Reads one HTTP reply; its status (0: none within the socket's timeout, or the connection
// closed). takePerSecond: reads the body at that rate (bytes a second), 0 as fast as it comes.
// firstByteAt: set to wallMs() when the reply's first byte arrives.
int readReply(int fd, std::string& buf, qint64 takePerSecond = 0, const std::atomic<bool>* stop = nullptr,
              double* firstByteAt = nullptr)
{
    char chunk[16384];
    size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return 0;
        if (firstByteAt && buf.empty())
            *firstByteAt = wallMs();
        buf.append(chunk, size_t(n));
    }
    const std::string head = buf.substr(0, end);
    size_t length = 0;
    const size_t cl = head.find("Content-Length: ");
    if (cl != std::string::npos)
        length = size_t(std::atoll(head.c_str() + cl + 16));
    const size_t total = end + 4 + length;
    const auto t0 = Clock::now();
    qint64 taken = qint64(buf.size());
    while (buf.size() < total) {
        if (stop && *stop)
            return 0;
        size_t want = std::min(sizeof chunk, total - buf.size());
        if (takePerSecond > 0) {
            const double due = double(taken) * 1000.0 / double(takePerSecond);
            const double ahead = due - msSince(t0);
            if (ahead > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(qint64(ahead * 1000)));
            want = std::min<size_t>(want, 4096);
        }
        const ssize_t n = ::recv(fd, chunk, want, 0);
        if (n <= 0)
            return 0;
        buf.append(chunk, size_t(n));
        taken += n;
    }
    const int status = std::atoi(head.c_str() + 9);
    buf.erase(0, total);
    return status;
}

std::string get(const char* path, const char* who)
{
    return std::string("GET ") + path + " HTTP/1.1\r\nUser-Agent: " + who + "\r\n\r\n";
}

// ---------------------------------------------------------------- the plant's clients

// One request of the MES, on the wall clock (ms): asked, connected (-1: on a kept connection),
// the reply's first and last byte; the SYNs sent again while connecting.
struct Request {
    std::string uuid;
    double start = 0, connected = -1, firstByte = -1, lastByte = -1;
    int synAgain = 0;
    bool ok = false;
};

struct Tally {
    std::mutex mutex;
    int asked = 0, answered = 0, reconnects = 0;
    std::vector<double> ms;
    std::vector<Request> requests;
    void note(bool ok, double took)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++asked;
        if (ok) {
            ++answered;
            ms.push_back(took);
        }
    }
    void note(const Request& r)
    {
        note(r.ok, r.lastByte - r.start);
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(r);
    }
};

// Paces a loop at one round a second until stop, the first round after `offsetMs`.
void everySecond(const std::atomic<bool>& stop, const std::function<void()>& round, int offsetMs = 0)
{
    auto next = Clock::now() + std::chrono::milliseconds(offsetMs);
    while (!stop && Clock::now() < next)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    while (!stop) {
        round();
        next += std::chrono::seconds(1);
        while (!stop && Clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The SYNs a connected socket sent again (its retransmissions so far).
int sentAgain(int fd)
{
    tcp_info info{};
    socklen_t len = sizeof info;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 ? int(info.tcpi_total_retrans) : 0;
}

// The MES number k of kMesClients: its address, its requests' User-Agent and its place in the second.
std::string mesAddress(const char* net, int k)
{
    return std::string(net) + std::to_string(k + 1);
}

int mesOffsetMs(int k)
{
    return k * 1000 / kMesClients;
}

// One request on fd (opened when -1, from `from`); closes and sets fd to -1 when it fails.
Request ask(int& fd, std::string& buf, const std::string& from, const std::string& uuid)
{
    Request r;
    r.uuid = uuid;
    r.start = wallMs();
    if (fd < 0) {
        fd = openFrom(from, "127.0.0.1", kHttpPort);
        buf.clear();
        if (fd >= 0) {
            r.connected = wallMs();
            r.synAgain = sentAgain(fd);
        }
    }
    r.ok = fd >= 0 && sendAll(fd, get("/ok", uuid.c_str())) && readReply(fd, buf, 0, nullptr, &r.firstByte) == 200;
    r.lastByte = wallMs();
    if (!r.ok && fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    return r;
}

void mesKeepAlive(const std::atomic<bool>& stop, Tally& t, int k)
{
    int fd = -1;
    std::string buf;
    int n = 0;
    everySecond(stop, [&] {
        if (fd < 0) {
            std::lock_guard<std::mutex> lock(t.mutex);
            ++t.reconnects;
        }
        t.note(ask(fd, buf, mesAddress("127.0.4.", k), "mes-keep-" + std::to_string(k) + "-" + std::to_string(++n)));
    }, mesOffsetMs(k));
    if (fd >= 0)
        ::close(fd);
}

void mesConnections(const std::atomic<bool>& stop, Tally& t, int k)
{
    int n = 0;
    everySecond(stop, [&] {
        int fd = -1;
        std::string buf;
        const Request r = ask(fd, buf, mesAddress("127.0.5.", k), "mes-new-" + std::to_string(k) + "-" + std::to_string(++n));
        if (fd >= 0)
            ::close(fd);
        t.note(r);
    }, mesOffsetMs(k));
}

std::string modbusRead(quint16 id)
{
    const unsigned char frame[12] = {quint8(id >> 8), quint8(id), 0, 0, 0, 6, 1, 3, 0, 0, 0, 4};
    return std::string(reinterpret_cast<const char*>(frame), sizeof frame);
}

bool modbusPoll(int fd, quint16 id)
{
    if (!sendAll(fd, modbusRead(id)))
        return false;
    char answer[17];
    size_t got = 0;
    while (got < sizeof answer) {
        const ssize_t n = ::recv(fd, answer + got, sizeof answer - got, 0);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return quint8(answer[0]) == quint8(id >> 8) && quint8(answer[1]) == quint8(id) && answer[7] == 3;
}

void scadaMaster(const std::atomic<bool>& stop, Tally& t, int)
{
    int fd = -1;
    quint16 id = 0;
    everySecond(stop, [&] {
        const auto t0 = Clock::now();
        if (fd < 0) {
            fd = openFrom("127.0.0.12", "127.0.0.1", kModbusPort);
            std::lock_guard<std::mutex> lock(t.mutex);
            ++t.reconnects;
        }
        const bool ok = fd >= 0 && modbusPoll(fd, ++id);
        if (!ok && fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        t.note(ok, msSince(t0));
    });
    if (fd >= 0)
        ::close(fd);
}

// ---------------------------------------------------------------- attacks

using Attack = std::function<void(const std::atomic<bool>& stop, std::vector<std::thread>& threads, Tally& legit)>;

void flood(const std::atomic<bool>& stop, std::vector<std::thread>& threads, Tally&)
{
    for (int k = 0; k < 64; ++k)
        threads.emplace_back([&stop] {
            const std::string ask = get("/ok", "flood");
            while (!stop) {
                const int fd = openFrom("127.0.0.2", "127.0.0.1", kHttpPort, 1000);
                if (fd < 0)
                    continue;
                sendAll(fd, ask);
                ::close(fd);
            }
        });
}

// 128 peers each holding a session with an untaken reply, reconnecting when cut.
void stalled(const std::atomic<bool>& stop, std::vector<std::thread>& threads, const std::function<std::string(int)>& from,
             const char* to)
{
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&stop, t, from, to] {
            std::vector<int> fds(16, -1);
            const std::string ask = get("/mb", "hog");
            while (!stop) {
                for (int k = 0; k < 16 && !stop; ++k) {
                    int& fd = fds[size_t(k)];
                    if (fd >= 0) {
                        char probe;
                        const ssize_t n = ::recv(fd, &probe, 1, MSG_DONTWAIT | MSG_PEEK);
                        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                            ::close(fd);
                            fd = -1;
                        }
                    }
                    if (fd < 0) {
                        fd = openFrom(from(t * 16 + k), to, kHttpPort, 1000, 4096);
                        if (fd >= 0)
                            sendAll(fd, ask);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            for (int fd : fds)
                if (fd >= 0)
                    ::close(fd);
        });
}

void stall4(const std::atomic<bool>& stop, std::vector<std::thread>& threads, Tally&)
{
    stalled(stop, threads, [](int k) { return "127.0.1." + std::to_string(k + 1); }, "127.0.0.1");
}

void stall6(const std::atomic<bool>& stop, std::vector<std::thread>& threads, Tally&)
{
    stalled(stop, threads, [](int k) { return "fd00:83::" + std::to_string(1000 + k); }, "fd00:83::1");
}

void modbusMasters(const std::atomic<bool>& stop, std::vector<std::thread>& threads, Tally&)
{
    for (int m = 0; m < 32; ++m)
        threads.emplace_back([&stop, m] {
            int fd = -1;
            quint16 id = 0;
            while (!stop) {
                if (fd < 0)
                    fd = openFrom("127.0.2." + std::to_string(m + 1), "127.0.0.1", kModbusPort, 1000);
                if (fd >= 0 && !modbusPoll(fd, ++id)) {
                    ::close(fd);
                    fd = -1;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            if (fd >= 0)
                ::close(fd);
        });
    threads.emplace_back([&stop] {
        std::vector<int> fds;
        for (int k = 0; !stop; ++k) {
            const int fd = openFrom("127.0.3." + std::to_string(k % 250 + 1), "127.0.0.1", kModbusPort, 1000);
            if (fd >= 0) {
                modbusPoll(fd, 1);
                fds.push_back(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        for (int fd : fds)
            ::close(fd);
    });
}

void slowRead(const std::atomic<bool>& stop, std::vector<std::thread>& threads, Tally& legit)
{
    // The MES itself reads the records, at 64 KB/s (about 33 s for 2 MB), while it polls.
    threads.emplace_back([&stop, &legit] {
        while (!stop) {
            const auto t0 = Clock::now();
            const int fd = openFrom("127.0.0.13", "127.0.0.1", kHttpPort, 5000, 16384);
            std::string buf;
            const bool ok = fd >= 0 && sendAll(fd, get("/records", "mes-records")) && readReply(fd, buf, 64 * 1024, &stop) == 200;
            if (fd >= 0)
                ::close(fd);
            if (!stop || ok) {
                std::lock_guard<std::mutex> lock(legit.mutex);
                ++legit.asked;
                legit.answered += ok;
                if (ok)
                    legit.ms.push_back(msSince(t0));
            }
        }
    });
}

void heads(const std::atomic<bool>& stop, std::vector<std::thread>& threads, Tally&)
{
    for (int k = 0; k < 16; ++k)
        threads.emplace_back([&stop] {
            const std::string line = "GET /" + std::string(70 * 1024, 'a') + " HTTP/1.1\r\nUser-Agent: h\r\n\r\n";
            while (!stop) {
                const int fd = openFrom("127.0.0.4", "127.0.0.1", kHttpPort, 1000);
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                sendAll(fd, line);
                std::string buf;
                readReply(fd, buf);
                ::close(fd);
            }
        });
}

// ---------------------------------------------------------------- the process as a machine sees it

long statusField(const char* name)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(int(strlen(name))).trimmed().split(' ').value(0).toLong();
    return -1;
}

int descriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// The namespace's counts of connections its listen queues dropped: overflows of the accept
// queue and SYNs dropped (TcpExt ListenOverflows, ListenDrops).
std::pair<long, long> listenDrops()
{
    QFile f(QStringLiteral("/proc/net/netstat"));
    if (!f.open(QIODevice::ReadOnly))
        return {-1, -1};
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith("TcpExt:") || !lines[i + 1].startsWith("TcpExt:"))
            continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        return {values.value(names.indexOf("ListenOverflows")).toLong(), values.value(names.indexOf("ListenDrops")).toLong()};
    }
    return {-1, -1};
}

struct Figures {
    int asked = 0, answered = 0, reconnects = 0;
    double p50 = 0, p99 = 0, max = 0;
    double queuedP99 = -1;  // from the request read to its handler in the GUI thread
    long rssKb = 0;
    int fds = 0;
    qint64 longestGuiGapMs = 0;
    long overflows = 0, synsDropped = 0;
    std::string slowest;  // where the slowest requests' time went
};

// Where one request's time went, in ms: connecting, connected (or asked, on a kept connection)
// to its last byte read by the appliance, from there to its handler, from the handler to the
// reply's last byte at the client.
std::string account(const Request& r, const QHash<QString, Seen>& seen)
{
    char line[256];
    const double took = r.lastByte - r.start;
    const double connected = r.connected >= 0 ? r.connected : r.start;
    const auto it = seen.constFind(QString::fromStdString(r.uuid));
    if (!r.ok || it == seen.constEnd()) {
        std::snprintf(line, sizeof line, "%.0f ms %s (connect %.0f ms, SYN again %d, not read by the appliance)", took,
                      r.ok ? "answered" : "unanswered", r.connected >= 0 ? r.connected - r.start : 0.0, r.synAgain);
        return line;
    }
    std::snprintf(line, sizeof line, "%.0f ms = connect %.0f (SYN again %d) + to read %.0f + queued %lld + to last byte %.0f", took,
                  connected - r.start, r.synAgain, double(it->lastRead) - connected,
                  static_cast<long long>(it->handler - it->lastRead), r.lastByte - double(it->handler));
    return line;
}

Figures summarize(Tally& t, int clients)
{
    std::lock_guard<std::mutex> lock(t.mutex);
    Figures f;
    f.asked = t.asked;
    f.answered = t.answered;
    f.reconnects = std::max(0, t.reconnects - clients);
    f.p50 = percentile(t.ms, 0.50);
    f.p99 = percentile(t.ms, 0.99);
    f.max = t.ms.empty() ? 0 : *std::max_element(t.ms.begin(), t.ms.end());
    std::vector<double> queued;
    QHash<QString, Seen> seen;
    {
        std::lock_guard<std::mutex> lock(gSeenMutex);
        seen = gSeen;
    }
    for (const Request& r : t.requests) {
        const auto it = seen.constFind(QString::fromStdString(r.uuid));
        if (it != seen.constEnd())
            queued.push_back(double(it->handler - it->lastRead));
    }
    if (!queued.empty())
        f.queuedP99 = percentile(queued, 0.99);
    // The slowest 1 % (at least three), the unanswered first.
    std::vector<Request> order = t.requests;
    std::sort(order.begin(), order.end(), [](const Request& a, const Request& b) {
        return a.ok != b.ok ? !a.ok : a.lastByte - a.start > b.lastByte - b.start;
    });
    const size_t shown = std::min(order.size(), std::max<size_t>(3, order.size() / 100));
    for (size_t i = 0; i < shown; ++i)
        f.slowest += (i ? "; " : "") + account(order[i], seen);
    return f;
}

// Runs `count` clients beside the attack for the time given, in the GUI thread's event loop; the
// longest gap of a 10 ms timer there, the peak memory and descriptors meanwhile.
Figures run(int seconds, const std::function<void(const std::atomic<bool>&, Tally&, int)>& client, int count, const Attack& attack)
{
    std::atomic<bool> stop{false};
    Tally legit;
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(gSeenMutex);
        gSeen.clear();
    }
    const std::pair<long, long> dropsBefore = listenDrops();
    // The plant's clients are there first, as a plant's MES or SCADA master is; the attack comes.
    std::vector<std::thread> clients;
    for (int k = 0; k < count; ++k)
        clients.emplace_back([&, k] { client(stop, legit, k); });
    {
        QEventLoop first;
        QTimer::singleShot(1200, &first, &QEventLoop::quit);
        first.exec();
    }
    if (attack)
        attack(stop, threads, legit);
    Figures peak;
    QElapsedTimer gap;
    gap.start();
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.restart());
        peak.rssKb = std::max(peak.rssKb, statusField("VmRSS:"));
        peak.fds = std::max(peak.fds, descriptors());
    });
    tick.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    stop = true;
    // The attackers' sockets close; the service goes on meanwhile.
    QEventLoop drain;
    std::thread joiner([&] {
        for (std::thread& t : clients)
            t.join();
        for (std::thread& t : threads)
            t.join();
        QMetaObject::invokeMethod(&drain, "quit", Qt::QueuedConnection);
    });
    drain.exec();
    joiner.join();
    tick.stop();
    Figures f = summarize(legit, count);
    f.rssKb = peak.rssKb;
    f.fds = peak.fds;
    f.longestGuiGapMs = longest;
    const std::pair<long, long> dropsAfter = listenDrops();
    f.overflows = dropsAfter.first - dropsBefore.first;
    f.synsDropped = dropsAfter.second - dropsBefore.second;
    // Let the sessions of the attack end before the next one.
    QEventLoop settle;
    QTimer::singleShot(2000, &settle, &QEventLoop::quit);
    settle.exec();
    return f;
}

void print(const char* attack, const char* client, const Figures& f, const Figures& ref)
{
    const double share = f.asked > 0 ? double(f.answered) / double(f.asked) : 0.0;
    std::printf("beside %-9s %-16s answered %d/%d (%.1f %%), p99 %.1f ms (alone %.1f ms), p50 %.1f ms, max %.1f ms, "
                "reconnects %d, RSS %ld kB, descriptors %d, longest GUI gap %lld ms, p99 queued for the GUI thread %.0f ms, "
                "listen queue overflows %ld, SYNs dropped %ld; goal >= 99 %% and p99 < 1000 ms: %s\n",
                attack, client, f.answered, f.asked, share * 100.0, f.p99, ref.p99, f.p50, f.max, f.reconnects, f.rssKb, f.fds,
                static_cast<long long>(f.longestGuiGapMs), f.queuedP99, f.overflows, f.synsDropped,
                share >= 0.99 && f.p99 < 1000.0 ? "met" : "NOT met");
    if (!f.slowest.empty())
        std::printf("   its slowest: %s\n", f.slowest.c_str());
    std::fflush(stdout);
}

int reRunInOwnNamespace(int argc, char** argv)
{
    QStringList args{QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("ip link set lo up && ip -6 route add local fd00:83::/64 dev lo && exec \"$0\" \"$@\""),
                     QString::fromLocal8Bit(argv[0])};
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    qputenv("MM_BENCH_IN_NETNS", "1");
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QStringLiteral("unshare"), args);
    if (!child.waitForStarted(10000) || !child.waitForFinished(-1))
        return 1;
    return child.exitCode();
}

void quiet(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtFatalMsg || type == QtCriticalMsg)
        fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("MM_BENCH_IN_NETNS"))
        return reRunInOwnNamespace(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 20;
    const QString only = argc > 2 ? QString::fromLatin1(argv[2]) : QString();

    RiZuDovezo window;
    window.runState = 1;
    window.resultState = 0;
    ModbusServer modbus;
    BesideService http;
    if (!modbus.isRunning() || !http.startReactor(QHostAddress::Any, kHttpPort, HttpManager::DISPATCH_SERIAL_URL)) {
        std::fprintf(stderr, "the services do not listen\n");
        return 1;
    }
    std::printf("a plant client beside each attack, %d s each; each MES is %d clients on addresses of their own, one request a second each\n", seconds, kMesClients);
    const struct Client {
        const char* name;
        std::function<void(const std::atomic<bool>&, Tally&, int)> run;
        bool modbus;
        int count;
    } clients[] = {
        {"MES keep-alive", mesKeepAlive, false, kMesClients},
        {"MES connections", mesConnections, false, kMesClients},
        // One master: the Modbus server's room is the attack's 32 masters and its newcomers.
        {"SCADA master", scadaMaster, true, 1},
    };
    QHash<QString, Figures> alone;
    for (const Client& c : clients) {
        alone.insert(QString::fromLatin1(c.name), run(std::min(seconds, 10), c.run, c.count, {}));
        print("nothing", c.name, alone.value(QString::fromLatin1(c.name)), alone.value(QString::fromLatin1(c.name)));
    }
    const struct {
        const char* name;
        Attack attack;
        bool modbus;
    } attacks[] = {
        {"flood", flood, false},   {"stall4", stall4, false},   {"stall6", stall6, false},
        {"modbus", modbusMasters, true}, {"slowread", slowRead, false}, {"heads", heads, false},
    };
    for (const auto& a : attacks) {
        if (!only.isEmpty() && !only.split(QLatin1Char(',')).contains(QLatin1String(a.name)))
            continue;
        for (const Client& c : clients) {
            if (c.modbus != a.modbus)
                continue;
            const bool records = QLatin1String(a.name) == QLatin1String("slowread");
            // The slow reader is the MES itself: its records are counted apart from its polls.
            Tally* recordsTally = nullptr;
            Figures f;
            if (records) {
                Tally readTally;
                recordsTally = &readTally;
                f = run(std::max(seconds, 40), c.run, c.count, [recordsTally](const std::atomic<bool>& stop, std::vector<std::thread>& threads, Tally&) {
                    slowRead(stop, threads, *recordsTally);
                });
                const Figures r = summarize(readTally, 0);
                std::printf("beside %-9s %-16s the records of 2 MB at 64 KB/s: read whole %d of %d, longest %.1f s\n", a.name,
                            "MES records", r.answered, r.asked, r.p99 / 1000.0);
                recordsTally = nullptr;
            } else {
                f = run(seconds, c.run, c.count, a.attack);
            }
            print(a.name, c.name, f, alone.value(QString::fromLatin1(c.name)));
            if (records)
                break;
        }
    }
    return 0;
}
