// Transactions per second and latency of the appliance's Modbus/TCP server (function 3, registers
// 0-3) beside a single-thread libmodbus server holding the same five registers, both driven by
// the same libmodbus client loop in the same run, at 1 and at 8 connections; prints the ratios
// appliance / reference. The appliance's server runs as in the program: in its own pool thread,
// each request taking its snapshot in the GUI thread, where a 100 ms single-shot timer stands in
// for the inspection cycle's step and its lateness is measured (idle, and under each load). The
// appliance is measured twice: with the GUI thread idle between steps, and with each step busy
// for 20 ms (an evaluation), where every request waits until the step is done.
//   bench_modbus [seconds per run (default 10)] [connection counts (default "1,8")]
// The lateness lines are also appended to the file MM_CYCLE_STATS names.
// Runs in a private network namespace of its own (unshare -n), the appliance on port 502 and
// the reference on 1502 of its loopback. Needs libmodbus (scripts/deps).
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "netsvc/modbusserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <modbus.h>
#include <sys/select.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kAppliancePort = 502;
constexpr int kReferencePort = 1502;
constexpr int kStepMs = 100;

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5))];
}

// The reference: libmodbus's own single-thread server, select() over the listening socket and
// every connection, modbus_receive and modbus_reply on the same five registers.
class ReferenceServer {
public:
    ReferenceServer()
    {
        ctx_ = modbus_new_tcp("127.0.0.1", kReferencePort);
        map_ = modbus_mapping_new(0, 0, 5, 0);
        const uint16_t values[5] = {1, 0, 300, 17, 0};
        std::memcpy(map_->tab_registers, values, sizeof values);
        listen_ = modbus_tcp_listen(ctx_, 16);
        if (listen_ < 0) {
            fprintf(stderr, "reference server: %s\n", modbus_strerror(errno));
            exit(1);
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~ReferenceServer()
    {
        stop_ = true;
        thread_.join();
        close(listen_);
        modbus_mapping_free(map_);
        modbus_free(ctx_);
    }

private:
    void serve()
    {
        fd_set all;
        FD_ZERO(&all);
        FD_SET(listen_, &all);
        int maxFd = listen_;
        uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        while (!stop_) {
            fd_set ready = all;
            timeval tv{0, 100000};
            if (select(maxFd + 1, &ready, nullptr, nullptr, &tv) <= 0)
                continue;
            for (int fd = 0; fd <= maxFd; ++fd) {
                if (!FD_ISSET(fd, &ready))
                    continue;
                if (fd == listen_) {
                    int s = listen_;
                    const int client = modbus_tcp_accept(ctx_, &s);
                    if (client >= 0) {
                        FD_SET(client, &all);
                        maxFd = std::max(maxFd, client);
                    }
                    continue;
                }
                modbus_set_socket(ctx_, fd);
                const int rc = modbus_receive(ctx_, query);
                if (rc > 0) {
                    modbus_reply(ctx_, query, rc, map_);
                } else if (rc == -1) {
                    close(fd);
                    FD_CLR(fd, &all);
                }
            }
        }
    }

    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    int listen_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Load {
    double tps = 0;
    double p50 = 0, p99 = 0, max = 0;  // ms
    long errors = 0;
};

// `connections` libmodbus clients, each in a thread of its own, reading registers 0-3 as fast as
// answers come for `seconds`; the GUI thread keeps serving events meanwhile (and stepping).
Load drive(int port, int connections, int seconds, int pauseMs = 0)
{
    std::atomic<bool> stop{false};
    std::atomic<int> finished{0};
    std::vector<std::vector<double>> lat(connections);
    std::vector<long> errors(connections, 0);
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&, c] {
            modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
            modbus_set_response_timeout(ctx, 5, 0);
            if (modbus_connect(ctx) != 0) {
                fprintf(stderr, "connect to %d: %s\n", port, modbus_strerror(errno));
                errors[c] = -1;
                modbus_free(ctx);
                ++finished;
                return;
            }
            uint16_t regs[4];
            while (!stop) {
                const auto t0 = std::chrono::steady_clock::now();
                const int n = modbus_read_registers(ctx, 0, 4, regs);
                const auto t1 = std::chrono::steady_clock::now();
                if (n != 4 || regs[2] != 300 || regs[3] != 17)
                    ++errors[c];
                else
                    lat[c].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                if (pauseMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            }
            modbus_close(ctx);
            modbus_free(ctx);
            ++finished;
        });
    }
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    stop = true;
    // Clients may wait on the GUI thread until they see the stop: events are served until all ended.
    while (finished < connections)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (auto& t : clients)
        t.join();
    Load out;
    std::vector<double> all;
    for (int c = 0; c < connections; ++c) {
        all.insert(all.end(), lat[c].begin(), lat[c].end());
        out.errors += errors[c];
    }
    out.tps = all.size() / double(seconds);
    out.p50 = percentile(all, 0.50);
    out.p99 = percentile(all, 0.99);
    out.max = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
    return out;
}

// The inspection cycle's stand-in: a 100 ms single-shot timer re-armed at each step, optionally
// busy for busyMs per step; records how late each step fires.
class CycleStandIn : public QObject {
public:
    CycleStandIn()
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { step(); });
    }
    void start(int busyMs)
    {
        busy_ = busyMs;
        late_.clear();
        clock_.start();
        due_ = kStepMs;
        timer_.start(kStepMs);
    }
    void stop() { timer_.stop(); }
    std::vector<double> lateness() const { return late_; }

private:
    void step()
    {
        const double now = clock_.nsecsElapsed() / 1e6;
        late_.push_back(now - due_);
        if (busy_ > 0) {
            QElapsedTimer spin;
            spin.start();
            while (spin.elapsed() < busy_) {
            }
        }
        due_ = clock_.nsecsElapsed() / 1e6 + kStepMs;
        timer_.start(kStepMs);
    }
    QTimer timer_;
    QElapsedTimer clock_;
    double due_ = 0;
    int busy_ = 0;
    std::vector<double> late_;
};

void printLoad(const char* label, const Load& l)
{
    printf("  %-36s %9.0f tr/s  p50 %.3f ms  p99 %.3f ms  max %.1f ms  errors %ld\n", label, l.tps, l.p50, l.p99,
           l.max, l.errors);
}

// The lateness lines, also appended to the file MM_CYCLE_STATS names (as bench_http does).
QStringList gCycleStats;

void printLateness(const QString& what, const std::vector<double>& late)
{
    const QString line = QStringLiteral("cycle step lateness, %1: p50 %2 ms, p99 %3 ms, max %4 ms (%5 steps)")
                             .arg(what)
                             .arg(percentile(late, 0.5), 0, 'f', 2)
                             .arg(percentile(late, 0.99), 0, 'f', 2)
                             .arg(late.empty() ? 0.0 : *std::max_element(late.begin(), late.end()), 0, 'f', 2)
                             .arg(late.size());
    printf("  %s\n", qPrintable(line));
    gCycleStats << QStringLiteral("modbus ") + line;
}

// Re-runs the benchmark in a private network namespace with loopback up.
int reRunInOwnNamespace(int argc, char** argv)
{
    QStringList args{QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("ip link set lo up && exec \"$0\" \"$@\""), QString::fromLocal8Bit(argv[0])};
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

}  // namespace

void quiet(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        fprintf(stderr, "%s\n", qPrintable(text));
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("MM_BENCH_IN_NETNS"))
        return reRunInOwnNamespace(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(quiet);  // no line per connection
    const int seconds = argc > 1 ? atoi(argv[1]) : 10;
    QList<int> counts;
    for (const QString& c : QString::fromLatin1(argc > 2 ? argv[2] : "1,8").split(QLatin1Char(',')))
        counts << c.toInt();

    // The appliance's state: detecting, nothing latched, largest count 300, 17 NG.
    RiZuDovezo window;
    window.runState = 1;
    window.resultState = 0;
    gAllNum[0] = 300;
    gSyncNGNum = 17;
    ModbusServer server;
    if (!server.isRunning()) {
        fprintf(stderr, "the appliance's server does not listen on %d\n", kAppliancePort);
        return 1;
    }
    ReferenceServer reference;

    CycleStandIn cycle;
    printf("Modbus/TCP, function 3 on registers 0-3, %d s per run, libmodbus client loop\n", seconds);
    cycle.start(0);
    {
        QEventLoop idle;
        QTimer::singleShot(qMin(seconds, 5) * 1000, &idle, &QEventLoop::quit);
        idle.exec();
    }
    cycle.stop();
    printLateness("no load", cycle.lateness());

    for (int n : counts) {
        printf("\n%d connection%s:\n", n, n == 1 ? "" : "s");
        const Load ref = drive(kReferencePort, n, seconds);
        printLoad("reference (libmodbus, one thread):", ref);
        cycle.start(0);
        const Load idle = drive(kAppliancePort, n, seconds);
        cycle.stop();
        printLoad("appliance, GUI idle:", idle);
        printLateness(QStringLiteral("%1 connection(s), GUI idle").arg(n), cycle.lateness());
        cycle.start(20);
        const Load busy = drive(kAppliancePort, n, seconds);
        cycle.stop();
        printLoad("appliance, GUI busy 20 ms a step:", busy);
        printLateness(QStringLiteral("%1 connection(s), GUI busy 20 ms a step").arg(n), cycle.lateness());
        printf("  ratio appliance / reference: transactions %.3f (GUI idle), %.3f (GUI busy); p50 latency %.2fx\n",
               ref.tps > 0 ? idle.tps / ref.tps : 0.0, ref.tps > 0 ? busy.tps / ref.tps : 0.0,
               ref.p50 > 0 ? idle.p50 / ref.p50 : 0.0);
    }

    // What a plant does: 8 masters, each polling every 50 ms (160 requests/s).
    printf("\n8 masters polling every 50 ms:\n");
    const Load refPoll = drive(kReferencePort, 8, seconds, 50);
    printLoad("reference:", refPoll);
    cycle.start(0);
    const Load poll = drive(kAppliancePort, 8, seconds, 50);
    cycle.stop();
    printLoad("appliance:", poll);
    printLateness(QStringLiteral("8 masters polling every 50 ms"), cycle.lateness());
    const QByteArray statsFile = qgetenv("MM_CYCLE_STATS");
    if (!statsFile.isEmpty()) {
        QFile f(QString::fromLocal8Bit(statsFile));
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write(gCycleStats.join(QLatin1Char('\n')).toUtf8() + "\n");
    }
    return 0;
}
