// bench_pushes: trigger pulses on input 0 of the simulated board, the real appliance judging one
// camera's OK frame on each (mould detection, OK and NG signalled by pulses), first with nobody
// subscribed, then with 20 subscribers of "detected_info" whose connections are never answered
// (listeners with a full accept queue on loopback, in the test's own network namespace) beside one
// real subscriber of both topics. Prints the trigger-to-result latency at the board (p50, p95,
// max) of both runs, what the real subscriber received, and the appliance's open descriptors and
// threads before and after the subscribed run. Goal: p95 within 5 ms of the run without
// subscribers, every record and picture received, and no thread or descriptor left by the pushes:
// within 35 s (Qt's pools keep an idle thread 30 s) every thread begun since is gone and the
// descriptors are back to their number.
#include "cyclefixture.h"

#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using cyclee2e::latencies;
using cyclee2e::percentile;

namespace {

// The names of a process's threads (their comm), sorted.
QStringList threadNames(const QString& proc)
{
    QStringList names;
    for (const QString& t : QDir(proc + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        names << QString::fromUtf8(mmtest::readFile(proc + QStringLiteral("/task/") + t + QStringLiteral("/comm"))).trimmed();
    names.sort();
    return names;
}

// Descriptor targets (sockets, pipes, files), sorted.
QStringList descriptorTargets(const QString& proc)
{
    QStringList out;
    for (const QFileInfo& f : QDir(proc + QStringLiteral("/fd")).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        out << f.symLinkTarget().section(QLatin1Char('/'), -1).section(QLatin1Char('['), 0, 0);
    out.sort();
    return out;
}

int entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

// The ids of a process's threads.
QSet<QString> threadIds(const QString& proc)
{
    const QStringList ids = QDir(proc + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(ids.begin(), ids.end());
}

// Qt's thread pools keep a thread that ran a job for 30 s after its last one (with the event
// dispatcher the job made, one descriptor): the appliance is settled once every thread begun
// since `before` has ended and the descriptors are back to `fdsBefore`. A thread or descriptor
// that a push leaked is still there after the pools' expiry.
constexpr int kSettleMs = 35000;
bool settle(const QString& proc, const QSet<QString>& before, int fdsBefore, qint64* tookMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        const bool settled = (threadIds(proc) - before).isEmpty() && entries(proc + QStringLiteral("/fd")) <= fdsBefore;
        if (settled || t.elapsed() > kSettleMs) {
            *tookMs = t.elapsed();
            return settled;
        }
        QThread::msleep(250);
    }
}

struct Peer {
    std::unique_ptr<QProcess> proc;
    QList<quint16> ports;
    QString dir;
    ~Peer()
    {
        if (proc) {
            proc->kill();
            proc->waitForFinished(3000);
        }
    }
    int received(const char* suffix) const { return QDir(dir).entryList({QStringLiteral("*") + suffix}, QDir::Files).size(); }
};

void startPeer(Peer& p, const QStringList& args, const QString& name)
{
    p.dir = mmtest::programDir() + QLatin1Char('/') + name;
    QDir().mkpath(p.dir);
    p.proc = std::make_unique<QProcess>();
    QStringList a{mmtest::sourceDir() + QStringLiteral("/tests/netsvc/subscriber.py"), args.value(0), p.dir};
    a << args.mid(1);
    p.proc->start(QStringLiteral("/usr/bin/python3"), a);
    QByteArray line;
    for (int i = 0; i < 50 && !line.contains('\n'); ++i) {
        p.proc->waitForReadyRead(200);
        line += p.proc->readAllStandardOutput();
    }
    for (const QByteArray& s : line.mid(5).trimmed().split(' '))
        p.ports << quint16(s.toInt());
}

bool subscribe(const QJsonArray& list)
{
    const QString file = mmtest::writeFile(QStringLiteral("subscribe.json"),
                                           QJsonDocument(QJsonObject{{"subscriber", list}}).toJson(QJsonDocument::Compact));
    QProcess p;
    p.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("20"), QStringLiteral("-H"),
                                     QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"),
                                     QLatin1Char('@') + file, QStringLiteral("http://127.0.0.1:10100/v18/http/subscriber_baseinfo")});
    p.waitForFinished(25000);
    const QJsonObject r = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    return r.value("result").toObject().value("subscribe_result").toArray().size() == list.size();
}

} // namespace

TEST(PushLatency, TwentySilentSubscribersDoNotDelayTheResults)
{
    const int pulses = qEnvironmentVariableIsSet("MM_PUSH_PULSES") ? qEnvironmentVariableIntValue("MM_PUSH_PULSES") : 200;
    mmtest::Appliance app;
    bool ok = false;
    const int inverted = cyclee2e::prepareLatencyRun(app, &ok);
    ASSERT_TRUE(ok);
    mmtest::writeFile(app.path(QStringLiteral("cnt_net/config.json")),
                      QJsonDocument(QJsonObject{{"devicename", "press7"}, {"device_workapifunc", true}}).toJson());
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.camera(QStringLiteral("select 0 0")).startsWith(QLatin1String("ok")));
    QThread::msleep(500);
    const qint64 pid = mmtest::readFile(app.path(QStringLiteral("appliance.pid"))).trimmed().toLongLong();
    const QString proc = QStringLiteral("/proc/%1").arg(pid);

    auto run = [&](const char* what) {
        const double since = cyclee2e::boardNow(app);
        for (int k = 0; k < pulses; ++k) {
            EXPECT_TRUE(app.pulseInput(0, 80));
            QThread::msleep(330);
        }
        QThread::msleep(300);
        const std::vector<double> l = latencies(app, inverted, since);
        std::printf("%-34s %zu of %d judged: p50 %7.2f ms  p95 %7.2f ms  max %7.2f ms\n", what, l.size(), pulses,
                    percentile(l, 0.5), percentile(l, 0.95), l.empty() ? 0 : *std::max_element(l.begin(), l.end()));
        EXPECT_EQ(int(l.size()), pulses);
        return percentile(l, 0.95);
    };

    const double alone = run("no subscribers");

    Peer dead, real;
    startPeer(dead, {QStringLiteral("full"), QStringLiteral("20")}, QStringLiteral("dead"));
    startPeer(real, {QStringLiteral("http")}, QStringLiteral("real"));
    ASSERT_EQ(dead.ports.size(), 20);
    QJsonArray list;
    for (quint16 p : dead.ports)
        list.append(QJsonObject{{"subscriber_ip", "127.0.0.1"}, {"subscriber_port", p}, {"subscriber_topic", "detected_info"}});
    list.append(QJsonObject{{"subscriber_ip", "127.0.0.1"}, {"subscriber_port", real.ports.value(0)}, {"subscriber_topic", "detected_info"}});
    list.append(QJsonObject{{"subscriber_ip", "127.0.0.1"}, {"subscriber_port", real.ports.value(0)}, {"subscriber_topic", "detected_picture"}});
    ASSERT_TRUE(subscribe(list));
    QThread::msleep(500);
    const int fdsBefore = entries(proc + QStringLiteral("/fd")), threadsBefore = entries(proc + QStringLiteral("/task"));
    const QStringList namesBefore = threadNames(proc), targetsBefore = descriptorTargets(proc);
    const QSet<QString> idsBefore = threadIds(proc);
    const int picturesBefore = app.countLog(QStringLiteral("send success!"));
    Q_UNUSED(picturesBefore);

    const double withSubscribers = run("20 silent + 1 real subscriber");
    QThread::msleep(3500);  // every push client has ended
    qint64 settledMs = 0;
    const bool settled = settle(proc, idsBefore, fdsBefore, &settledMs);
    const int fdsAfter = entries(proc + QStringLiteral("/fd")), threadsAfter = entries(proc + QStringLiteral("/task"));
    const int records = app.countLog(QStringLiteral("[POST_2_APP] - /v18/http/post_detected_info : all-time(ms):"));
    const int pictures = app.countLog(QStringLiteral("[POST_2_APP] - /v18/http/post_detected_picture : all-time(ms):"));
    const int unreached = app.countLog(QStringLiteral("ERROR NO CONNECTED /v18/http/post_detected_info"));
    std::printf("real subscriber: %d records, %d pictures (%d and %d acknowledged); %d pushes unreached\n",
                real.received(".body") - pictures, pictures, records, pictures, unreached);
    std::printf("appliance: descriptors %d before, %d after; threads %d before, %d after (%s %.1f s after the pushes' end)\n",
                fdsBefore, fdsAfter, threadsBefore, threadsAfter, settled ? "settled" : "still not settled", settledMs / 1000.0);
    if (!settled)
        std::printf("threads before: %s\nthreads after:  %s\ndescriptors before: %s\ndescriptors after:  %s\n",
                    qPrintable(namesBefore.join(',')), qPrintable(threadNames(proc).join(',')),
                    qPrintable(targetsBefore.join(',')), qPrintable(descriptorTargets(proc).join(',')));
    EXPECT_LE(withSubscribers, alone + 5.0) << "p95 with subscribers " << withSubscribers << " ms, alone " << alone << " ms";
    EXPECT_EQ(records, pulses);
    EXPECT_EQ(pictures, pulses);
    EXPECT_EQ(unreached, 20 * pulses);
    EXPECT_TRUE(settled) << "threads or descriptors begun by the subscribed run outlived the thread pools' expiry";
    EXPECT_LE(fdsAfter, fdsBefore);
    EXPECT_LE(threadsAfter, threadsBefore);
}
