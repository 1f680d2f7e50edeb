// Requests per second and latency of one small JSON route of a service built on the network
// core, dispatched in the serial-URL mode as the appliance's HTTP API is, with the appliance's
// logging on; beside nginx (one worker) answering the same body bytes, driven by the same
// load generator (wrk, keep-alive) in the same run. Prints the ratios core / nginx.
//   bench_http [seconds per run (default 5)] [connection counts (default "1,50")] [nolog]
//   bench_http serve [seconds] [nolog]   only the service, on port 18080 (for a profiler)
// "nolog" drops the log lines instead of writing them, to show what the logging costs.
//   bench_http api [seconds] [connection counts (default "1,8")] [nolog]
// The appliance's HTTP API itself on "get_product_infos" (its handler, Device-ID and CORS header)
// beside nginx answering the same body and headers, with the share of 503 answers; a 100 ms
// re-armed single-shot timer in the same thread, as the inspection cycle runs, measures how late
// it fires, idle and under each load (p50/p99/max; also written to the file MM_CYCLE_STATS names).
// Needs wrk and nginx (scripts/deps). Runs in a temporary program folder.
#include "core/globals.h"
#include "core/logmanager.h"
#include "netcore/httpmanager.h"
#include "netcore/tcpreactor.h"
#include "netsvc/drq_netmn.h"
#include "netsvc/httpapiserver.h"
#include "netsvc/httpapistate.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

QByteArray kPath = "/v18/http/bench_product";
// Extra header lines nginx adds to match the service's reply.
QByteArray gNginxHeaders;

// The route: a small object, as the product-information route answers.
QJsonObject resultObject()
{
    QJsonObject o;
    o.insert("camera_count", 4);
    o.insert("device_sn", "MM-BENCH-0001");
    o.insert("run_status", 1);
    o.insert("detect_status", 0);
    o.insert("detect_all", 123456);
    o.insert("detect_ng", 78);
    return o;
}

class BenchService : public HttpManager {
public:
    BenchService()
        : HttpManager(DRQT_TCP_SERVER)
    {
        handlers.insert(kPath, [this](CTask_FormData req) {
            CTask_FormData reply;
            reply.uuid = req.uuid;
            reply.session_index = req.session_index;
            reply.device_id = gDeviceID;
            reply.json = resultObject();
            sendAsync(reply);
        });
    }
};

QByteArray gBody;  // the API mode's reply body

// What the core writes as body, for nginx to answer the same.
QByteArray replyBody()
{
    if (!gBody.isEmpty())
        return gBody;
    QJsonObject env;
    env.insert("code", 0);
    env.insert("msg", "OK");
    env.insert("result", resultObject());
    return QJsonDocument(env).toJson(QJsonDocument::Compact);
}

quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Runs a program to its end while this thread keeps serving.
QByteArray runServing(const QString& program, const QStringList& args, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return QByteArray();
    QEventLoop loop;
    QObject::connect(&p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(2000);
    }
    return p.readAll();
}

struct Result {
    double rps = 0;
    double p50ms = 0, p99ms = 0;
    long long requests = 0, non2xx = 0, errors = 0;
    double cpuUs = 0;  // server CPU time per request, microseconds
    bool ok = false;
};

double toMs(const QString& v, const QString& unit)
{
    const double x = v.toDouble();
    if (unit == "us")
        return x / 1000.0;
    if (unit == "s")
        return x * 1000.0;
    if (unit == "m")
        return x * 60000.0;
    return x;
}

Result parseWrk(const QByteArray& out)
{
    Result r;
    const QString s = QString::fromUtf8(out);
    const auto rps = QRegularExpression("Requests/sec:\\s+([0-9.]+)").match(s);
    const auto p50 = QRegularExpression("\\n\\s+50%\\s+([0-9.]+)(us|ms|s|m)").match(s);
    const auto p99 = QRegularExpression("\\n\\s+99%\\s+([0-9.]+)(us|ms|s|m)").match(s);
    const auto total = QRegularExpression("(\\d+) requests in").match(s);
    const auto non2xx = QRegularExpression("Non-2xx or 3xx responses: (\\d+)").match(s);
    const auto errs = QRegularExpression("Socket errors: connect (\\d+), read (\\d+), write (\\d+), timeout (\\d+)").match(s);
    if (!rps.hasMatch() || !p50.hasMatch() || !p99.hasMatch())
        return r;
    r.rps = rps.captured(1).toDouble();
    r.p50ms = toMs(p50.captured(1), p50.captured(2));
    r.p99ms = toMs(p99.captured(1), p99.captured(2));
    r.requests = total.captured(1).toLongLong();
    r.non2xx = non2xx.hasMatch() ? non2xx.captured(1).toLongLong() : 0;
    if (errs.hasMatch())
        for (int i = 1; i <= 4; ++i)
            r.errors += errs.captured(i).toLongLong();
    r.ok = true;
    return r;
}

// CPU seconds (user and system) a process has used so far.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the command.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// wrk with one thread; the server's CPU time over the run gives its cost per request.
Result runWrk(quint16 port, int connections, int seconds, qint64 serverPid)
{
    const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QString::fromLatin1(kPath));
    const double cpu0 = cpuSeconds(serverPid);
    const QByteArray out = runServing("wrk", {"-t1", QStringLiteral("-c%1").arg(connections),
                                              QStringLiteral("-d%1s").arg(seconds), "--latency", url},
                                      (seconds + 20) * 1000);
    const double cpu = cpuSeconds(serverPid) - cpu0;
    Result r = parseWrk(out);
    if (r.requests > 0)
        r.cpuUs = cpu * 1e6 / double(r.requests);
    if (!r.ok)
        std::fprintf(stderr, "wrk said:\n%s\n", out.constData());
    return r;
}

void printRow(const char* who, int conns, const Result& r)
{
    std::printf("  %-6s c=%-3d %9.0f req/s  p50 %7.3f ms  p99 %7.3f ms  per request %6.3f ms  server cpu %6.1f us  "
                "(%lld requests, %lld non-2xx, %lld socket errors)\n",
                who, conns, r.rps, r.p50ms, r.p99ms, r.rps > 0 ? 1000.0 * conns / r.rps : 0.0, r.cpuUs, r.requests,
                r.non2xx, r.errors);
}

// nginx as one process (its only worker) answering the same body on the same path.
class Nginx {
public:
    bool start(const QString& dir, quint16 port)
    {
        const QByteArray body = replyBody();
        QByteArray conf;
        conf += "worker_processes 1;\nmaster_process off;\ndaemon off;\npid " + dir.toUtf8() + "/nginx.pid;\nerror_log " + dir.toUtf8()
            + "/nginx-error.log;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
              "  keepalive_requests 100000000;\n  keepalive_timeout 120s;\n  server_tokens off;\n"
              "  client_body_temp_path " + dir.toUtf8() + "/nb;\n  proxy_temp_path " + dir.toUtf8() + "/np;\n"
              "  fastcgi_temp_path " + dir.toUtf8() + "/nf;\n  uwsgi_temp_path " + dir.toUtf8() + "/nu;\n"
              "  scgi_temp_path " + dir.toUtf8() + "/ns;\n"
              "  server {\n    listen 127.0.0.1:" + QByteArray::number(port) + ";\n    location = " + kPath
            + " {\n      default_type application/json;\n" + gNginxHeaders + "      return 200 '" + body + "';\n    }\n  }\n}\n";
        QFile f(dir + "/nginx.conf");
        if (!f.open(QIODevice::WriteOnly) || f.write(conf) != conf.size())
            return false;
        f.close();
        proc_.setProcessChannelMode(QProcess::ForwardedChannels);
        proc_.start("nginx", {"-p", dir, "-c", dir + "/nginx.conf"});
        if (!proc_.waitForStarted(5000))
            return false;
        // Listening once a connection is accepted.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(200))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    qint64 pid() const { return proc_.processId(); }
    ~Nginx()
    {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.terminate();
            if (!proc_.waitForFinished(3000))
                proc_.kill();
            proc_.waitForFinished(2000);
        }
    }

private:
    QProcess proc_;
};

// The state the API's handler reads: two cameras with counts.
class BenchState : public HttpApiState {
public:
    bool apiSwitchedOn() const override { return true; }
    int cameraCount() const override { return 2; }
    int detectCount() const override { return 2; }
    QString deviceSn() const override { return gDeviceID; }
    QString deviceName() const override { return QStringLiteral("press7"); }
    int runState() const override { return 1; }
    int resultState() const override { return 0; }
    int currentDetect() const override { return 0; }
    Counters counters() const override
    {
        Counters c;
        c.allNum[0] = 123456;
        c.allNum[1] = 123450;
        c.failNum[0] = 78;
        c.allCycleNum[0] = 123456;
        c.syncNGCycleNum = 80;
        return c;
    }
    void clearCounters() override {}
    void insertRecord(const QString&, const QString&) override {}
    QSqlDatabase recordDb() const override { return QSqlDatabase(); }
    QDate today() const override { return QDate::currentDate(); }
    bool lastRecord(LastRecord*) const override { return false; }
    SubscriberRegistry* subscribers() override { return nullptr; }
    CountQuery::Params countParams(const QString&, const QString&) const override { return CountQuery::Params(); }
};

// A 100 ms single-shot timer re-armed at every firing, as the inspection cycle's step runs in the
// GUI thread: how late each firing comes.
class RunTimer : public QObject {
public:
    RunTimer()
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] {
            late_.append(double(since_.nsecsElapsed()) / 1e6 - 100.0);
            since_.restart();
            timer_.start(100);
        });
        since_.start();
        timer_.start(100);
    }
    QVector<double> take()
    {
        QVector<double> v = late_;
        late_.clear();
        return v;
    }

private:
    QTimer timer_;
    QElapsedTimer since_;
    QVector<double> late_;
};

QString latenessLine(const char* what, QVector<double> v)
{
    if (v.isEmpty())
        return QStringLiteral("%1: no firing").arg(QLatin1String(what));
    std::sort(v.begin(), v.end());
    auto at = [&v](double q) { return v.at(std::min(v.size() - 1, int(q * v.size()))); };
    return QStringLiteral("%1: %2 firings, lateness p50 %3 ms, p99 %4 ms, max %5 ms")
        .arg(QLatin1String(what))
        .arg(v.size())
        .arg(at(0.5), 0, 'f', 3)
        .arg(at(0.99), 0, 'f', 3)
        .arg(v.last(), 0, 'f', 3);
}

// Serves for ms while the run timer fires.
void serveFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int runApi(QCoreApplication& app, const QString& dir, int seconds, const QList<int>& counts, bool noLog)
{
    (void)app;
    kPath = "/v18/http/get_product_infos";
    BenchState state;
    DRQ_NETMN* net = DRQ_NETMN::getInstance();
    net->workspace = dir + QStringLiteral("/");
    net->setWorkTask(false, false, true);
    HttpApiServer* api = net->api_server;
    api->setState(&state);
    api->port = freePort();
    api->init();
    // The body and headers the API answers, for nginx to answer the same.
    CTask_FormData probe;
    probe.url = QString::fromLatin1(kPath);
    const HttpApiRoutes::Answer a = HttpApiRoutes::handle(probe, state);
    QJsonObject env;
    env.insert("code", 0);
    env.insert("msg", "OK");
    env.insert("result", a.json);
    gBody = QJsonDocument(env).toJson(QJsonDocument::Compact);
    gNginxHeaders = "      add_header Device-ID " + gDeviceID.toUtf8() + ";\n      add_header Access-Control-Allow-Origin *;\n";

    const quint16 nginxPort = freePort();
    Nginx nginx;
    if (!nginx.start(dir, nginxPort)) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    std::printf("bench_http api: %s, %d s per run, wrk -t1, nginx one worker process, body %d bytes, %s\n", kPath.constData(),
                seconds, int(gBody.size()), noLog ? "log lines dropped" : "log lines written as the appliance does");
    RunTimer runTimer;
    QStringList stats;
    serveFor(seconds * 1000);
    stats << latenessLine("idle", runTimer.take());
    bool ok = true;
    for (int c : counts) {
        const qint64 self = QCoreApplication::applicationPid();
        runWrk(api->port, c, 1, self);
        runTimer.take();
        const Result core = runWrk(api->port, c, seconds, self);
        stats << latenessLine(c == 1 ? "under wrk -c1" : qPrintable(QStringLiteral("under wrk -c%1").arg(c)), runTimer.take());
        runWrk(nginxPort, c, 1, nginx.pid());
        const Result ref = runWrk(nginxPort, c, seconds, nginx.pid());
        printRow("api", c, core);
        printRow("nginx", c, ref);
        if (!core.ok || !ref.ok || ref.rps <= 0) {
            ok = false;
            continue;
        }
        // 503 answers are the busy path's; wrk counts them as non-2xx.
        const double ok200 = core.rps * (core.requests > 0 ? double(core.requests - core.non2xx) / double(core.requests) : 0.0);
        std::printf("  at %d connection%s: api %.0f answers 200/s, nginx %.0f; ratio %.2fx; p99 %.3f vs %.3f ms (%.2fx); 503 "
                    "share %.2f %%\n",
                    c, c == 1 ? "" : "s", ok200, ref.rps, ok200 / ref.rps, core.p99ms, ref.p99ms,
                    ref.p99ms > 0 ? core.p99ms / ref.p99ms : 0.0,
                    core.requests > 0 ? 100.0 * double(core.non2xx) / double(core.requests) : 0.0);
    }
    std::printf("run timer (100 ms):\n");
    for (const QString& l : stats)
        std::printf("  %s\n", qPrintable(l));
    const QByteArray statsFile = qgetenv("MM_CYCLE_STATS");
    if (!statsFile.isEmpty()) {
        QFile f(QString::fromLocal8Bit(statsFile));
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write(stats.join(QLatin1Char('\n')).toUtf8() + "\n");
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool serveOnly = argc > 1 && QByteArray(argv[1]) == "serve";
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path())) {
        std::fprintf(stderr, "no temporary program folder\n");
        return 1;
    }
    const bool noLog = app.arguments().contains("nolog");
    if (noLog)
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    else
        new LogManager(&app);  // the appliance's logging: every info line of the dispatcher goes to the log files
    gDeviceID = "MM-BENCH-0001";

    if (argc > 1 && QByteArray(argv[1]) == "api") {
        const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
        QList<int> counts;
        for (const QByteArray& c : QByteArray(argc > 3 && QByteArray(argv[3]) != "nolog" ? argv[3] : "1,8").split(','))
            counts << std::max(1, c.toInt());
        if (QStandardPaths::findExecutable("wrk").isEmpty() || QStandardPaths::findExecutable("nginx").isEmpty()) {
            std::fprintf(stderr, "bench_http needs wrk and nginx (scripts/deps)\n");
            return 1;
        }
        return runApi(app, dir.path(), seconds, counts, noLog);
    }

    BenchService svc;
    const quint16 corePort = serveOnly ? 18080 : freePort();
    if (!svc.startReactor(QHostAddress::LocalHost, corePort, HttpManager::DISPATCH_SERIAL_URL)) {
        std::fprintf(stderr, "the service cannot listen on %u\n", corePort);
        return 1;
    }
    if (serveOnly) {
        const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
        std::printf("serving %s on 127.0.0.1:%u for %d s\n", kPath.constData(), corePort, seconds);
        std::fflush(stdout);
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
        return app.exec();
    }

    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QList<int> counts;
    for (const QByteArray& c : QByteArray(argc > 2 && QByteArray(argv[2]) != "nolog" ? argv[2] : "1,50").split(','))
        counts << std::max(1, c.toInt());
    if (QStandardPaths::findExecutable("wrk").isEmpty() || QStandardPaths::findExecutable("nginx").isEmpty()) {
        std::fprintf(stderr, "bench_http needs wrk and nginx (scripts/deps)\n");
        return 1;
    }
    const quint16 nginxPort = freePort();
    Nginx nginx;
    if (!nginx.start(dir.path(), nginxPort)) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }

    std::printf("bench_http: GET %s, %d s per run, wrk -t1, nginx one worker process, body %d bytes, %s\n", kPath.constData(),
                seconds, int(replyBody().size()), noLog ? "log lines dropped" : "log lines written as the appliance does");
    bool ok = true;
    for (int c : counts) {
        // A short warm-up of each, then the measured runs.
        const qint64 self = QCoreApplication::applicationPid();
        runWrk(corePort, c, 1, self);
        const Result core = runWrk(corePort, c, seconds, self);
        runWrk(nginxPort, c, 1, nginx.pid());
        const Result ref = runWrk(nginxPort, c, seconds, nginx.pid());
        printRow("core", c, core);
        printRow("nginx", c, ref);
        if (!core.ok || !ref.ok || ref.rps <= 0) {
            ok = false;
            continue;
        }
        std::printf("  ratio core/nginx at %d connection%s: %.2fx requests/s, p50 %.2fx, p99 %.2fx, server cpu per request "
                    "%.2fx\n",
                    c, c == 1 ? "" : "s", core.rps / ref.rps, ref.p50ms > 0 ? core.p50ms / ref.p50ms : 0.0,
                    ref.p99ms > 0 ? core.p99ms / ref.p99ms : 0.0, ref.cpuUs > 0 ? core.cpuUs / ref.cpuUs : 0.0);
    }
    return ok ? 0 : 1;
}
