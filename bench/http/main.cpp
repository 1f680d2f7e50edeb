// Requests per second and latency of one small JSON route of a service built on the network
// core, dispatched in the serial-URL mode as the appliance's HTTP API is, with the appliance's
// logging on; beside nginx (one worker) answering the same body bytes, driven by the same
// load generator (wrk, keep-alive) in the same run. Prints the ratios core / nginx.
//   bench_http [seconds per run (default 5)] [connection counts (default "1,50")] [nolog]
//   bench_http serve [seconds] [nolog]   only the service, on port 18080 (for a profiler)
// "nolog" drops the log lines instead of writing them, to show what the logging costs.
// Needs wrk and nginx (scripts/deps). Runs in a temporary program folder.
#include "core/globals.h"
#include "core/logmanager.h"
#include "netcore/httpmanager.h"
#include "netcore/tcpreactor.h"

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

const char kPath[] = "/v18/http/bench_product";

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

// What the core writes as body, for nginx to answer the same.
QByteArray replyBody()
{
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
    const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(kPath);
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
            + " {\n      default_type application/json;\n      return 200 '" + body + "';\n    }\n  }\n}\n";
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

    BenchService svc;
    const quint16 corePort = serveOnly ? 18080 : freePort();
    if (!svc.startReactor(QHostAddress::LocalHost, corePort, HttpManager::DISPATCH_SERIAL_URL)) {
        std::fprintf(stderr, "the service cannot listen on %u\n", corePort);
        return 1;
    }
    if (serveOnly) {
        const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
        std::printf("serving %s on 127.0.0.1:%u for %d s\n", kPath, corePort, seconds);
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

    std::printf("bench_http: GET %s, %d s per run, wrk -t1, nginx one worker process, body %d bytes, %s\n", kPath,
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
