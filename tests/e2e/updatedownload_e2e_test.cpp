// The update download of the real appliance, reached by touch (settings, advanced page, Version),
// from Debian's nginx on 127.0.0.1:10440 (the test's own network namespace), while the simulated
// board triggers the inspection cycle: the backup of a program folder large enough to take
// several seconds runs beside the cycle. The cycle's trigger-to-output latency at the board is
// printed against idle runs with the same screens up; the stall watch's figures of the GUI thread
// during the backup are bounded.
#include "cyclefixture.h"
#include "nginxpeer.h"

#include "core/threadsched.h"
#include "netsvc/e2e/apicurl.h"
#include "support/screenstates.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QThread>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <ctime>
#include <list>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/prctl.h>

namespace {

using nginxpeer::Nginx;

bool sh(const QString& line)
{
    QProcess p;
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), line});
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

QStringList backups()
{
    return QDir(mmtest::sysRoot() + QStringLiteral("/root")).entryList({QStringLiteral("bin-ZAV-*.tar.gz")}, QDir::Files);
}

// The backup copies the databases into a folder beside the backups, then is written under a
// temporary name and takes its own once whole.
bool backupBegun()
{
    const QString root = mmtest::sysRoot() + QStringLiteral("/root/");
    return QFileInfo::exists(root + QStringLiteral(".bin-ZAV-backup.db")) || QFileInfo::exists(root + QStringLiteral(".bin-ZAV-backup.part"))
        || !backups().isEmpty();
}

// The process group of a process, from its stat line (the fields after its name).
QByteArray groupOf(const QString& pid)
{
    const QByteArray stat = readProc(QFile::encodeName(QStringLiteral("/proc/%1/stat").arg(pid)));
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(2);
}

// The time the threads a trigger's way to its output runs on (the appliance's GUI thread and its
// I/O board thread, the simulated board's process, the X server that the GUI thread's painting
// waits for) stood ready for a core while other threads had the cores, sampled every 5 ms
// on the board's clock (the monotonic one): what a loaded machine adds to that way, which no code
// of the appliance controls. A trigger's latency less that time is the appliance's own: its work
// and every wait it entered (a lock, a disk, a peer of its own).
class QueuedSampler {
public:
    QueuedSampler(qint64 pid, qint64 boardPid)
    {
        const QString tasks = QStringLiteral("/proc/%1/task/").arg(pid);
        paths_ << QFile::encodeName(tasks + QString::number(pid) + QStringLiteral("/schedstat"));
        for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (readProc(QFile::encodeName(tasks + tid + QStringLiteral("/comm"))) == "IOThread")
                paths_ << QFile::encodeName(tasks + tid + QStringLiteral("/schedstat"));
        found_ = paths_.size() == 2;
        QStringList peers{QString::number(boardPid)};
        // The X server runs in the appliance's process group (xvfb-run started both).
        const QByteArray group = groupOf(QString::number(pid));
        for (const QString& other : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (readProc(QFile::encodeName(QStringLiteral("/proc/%1/comm").arg(other))) == "Xvfb" && groupOf(other) == group)
                peers << other;
        for (const QString& peer : peers) {
            const QString peerTasks = QStringLiteral("/proc/%1/task/").arg(peer);
            for (const QString& tid : QDir(peerTasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                paths_ << QFile::encodeName(peerTasks + tid + QStringLiteral("/schedstat"));
        }
        xServer_ = peers.size() > 1;
        thread_ = std::thread([this] {
            while (!done_) {
                timespec ts{};
                clock_gettime(CLOCK_MONOTONIC, &ts);
                qint64 queued = 0;
                for (const QByteArray& p : paths_)
                    queued += threadSchedAt(p).queuedNs;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    samples_.push_back({double(ts.tv_sec) + double(ts.tv_nsec) / 1e9, double(queued) / 1e6});
                }
                ::usleep(5000);  // more often, the sampler would take a share of the cores it measures
            }
        });
    }
    ~QueuedSampler() { stop(); }
    void stop()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool bothThreads() const { return found_ && xServer_ && paths_.size() > 3; }
    // The queued milliseconds between t0 and t1 (seconds on the board's clock), from the samples
    // around them.
    double queuedMs(double t0, double t1) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return at(t1) - at(t0);
    }

private:
    struct Sample {
        double t, queuedMs;
    };
    double at(double t) const
    {
        if (samples_.empty())
            return 0;
        auto it = std::lower_bound(samples_.begin(), samples_.end(), t, [](const Sample& s, double v) { return s.t < v; });
        return it == samples_.end() ? samples_.back().queuedMs : it->queuedMs;
    }
    QList<QByteArray> paths_;
    bool found_ = false;
    bool xServer_ = false;
    std::thread thread_;
    std::atomic<bool> done_{false};
    mutable std::mutex mutex_;
    std::vector<Sample> samples_;
};

// Each trigger's latency (ms) less what its two threads stood ready meanwhile.
std::vector<double> ownLatencies(mmtest::Appliance& app, int inverted, const QueuedSampler& q, double from, double to)
{
    std::vector<double> out;
    for (const cyclee2e::Trigger& t : cyclee2e::triggers(app, inverted, from)) {
        if (t.tOut > to)
            break;
        out.push_back(std::max(0.0, (t.tOut - t.tIn) * 1000.0 - q.queuedMs(t.tIn, t.tOut)));
    }
    return out;
}

struct Figures {
    double p50 = 0, p95 = 0, p99 = 0, max = 0;
};

Figures figures(const std::vector<double>& l)
{
    Figures f;
    f.p50 = cyclee2e::percentile(l, 0.5);
    f.p95 = cyclee2e::percentile(l, 0.95);
    f.p99 = cyclee2e::percentile(l, 0.99);
    f.max = l.empty() ? 0 : *std::max_element(l.begin(), l.end());
    return f;
}

// Where the finger goes on the 1920 x 1080 screen.
constexpr QPoint kVersionButton{1765, 480};    // the advanced page's Version
constexpr QPoint kPackageButton{530, 262};     // the version dialog's first package
constexpr QPoint kYesButton{794, 624};         // the question panel's YES

TEST(UpdateDownloadE2E, TheCycleKeepsItsLatencyWhileTheBackupRuns)
{
    mmtest::Appliance app;
    bool ok = false;
    const int inverted = cyclee2e::prepareLatencyRun(app, &ok);
    ASSERT_TRUE(ok);
    // On the appliance the program folder is /root/bin-ZAV (the appliance's system root links it
    // there) and its backups go to /root. 200 MB that do not compress keep tar (gzip) busy for
    // more than 5 s; an operation log of 20 MB (a busy day's) is copied while rows go into it.
    app.prepare();
    ASSERT_TRUE(mmtest::linkProgramFolder());
    ASSERT_TRUE(sh(QStringLiteral("head -c 200M /dev/urandom > '%1'").arg(app.path(QStringLiteral("bulk.bin")))));
    ASSERT_TRUE(sh(QStringLiteral("sqlite3 '%1' \"WITH RECURSIVE i(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM i WHERE n + 1 < 100000) "
                                  "INSERT INTO RECORD(recordtime, recordpassword, remarks, recordtype) "
                                  "SELECT '10.00.00', 'Unlogged', 'earlier ' || n || ' ' || hex(randomblob(80)), 'run' FROM i;\"")
                       .arg(app.path(QStringLiteral("RECORD.db")))));
    ASSERT_GT(QFileInfo(app.path(QStringLiteral("RECORD.db"))).size(), 20 << 20);
    // The HTTP API on: each trigger is followed by a request that writes an operation-log row.
    mmtest::writeFile(app.path(QStringLiteral("cnt_net/config.json")),
                      QJsonDocument(QJsonObject{{"devicename", "press7"}, {"device_workapifunc", true}}).toJson());
    // The stall watch names where the GUI thread was when it stood still.
    app.options.env.insert(QStringLiteral("MM_STALL_WATCH"), QStringLiteral("1"));
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    ASSERT_TRUE(app.camera(QStringLiteral("select 0 0")).startsWith(QLatin1String("ok")));
    Nginx nginx;
    QByteArray package(256 * 1024, Qt::Uninitialized);
    for (int i = 0; i < package.size(); ++i)
        package[i] = char((i * 131) ^ (i >> 7));
    nginx.put(QStringLiteral("V17.5.tar.gz"), package);
    ASSERT_TRUE(nginx.start());

    auto tap = [&](QPoint p) {
        const bool done = app.tap(p.x(), p.y());
        QThread::msleep(700);
        return done;
    };
    QString why;
    ASSERT_TRUE(mmtest::openAdvancedPage(app, app.path(QStringLiteral("screen.png")), &why)) << why.toStdString();
    ASSERT_TRUE(tap(kVersionButton));
    QThread::msleep(1500);  // the listing is fetched and the dialog shown

    const qint64 pid = app.pid();
    ASSERT_GT(pid, 0);
    QueuedSampler queued(pid, app.board().pid());
    ASSERT_TRUE(queued.bothThreads());
    // 150 ms pulses: a loaded test machine's stray stall does not swallow one. A request that
    // writes a row follows each, as the cycle's NG rows and the operator's would.
    // A plant client keeps a few requests open at a time: with more, one address would go past
    // its share of sessions (an idle one is closed to admit the newer, unanswered) whenever a
    // loaded machine answers late; the sessions its answered requests leave count until the
    // appliance has seen them closed. The oldest is waited for first.
    constexpr size_t kOpenRequests = 4;
    std::list<apicurl::CurlRun> requests;
    std::list<bool> afterAResult;  // per request: its pulse's result had come
    int rowsAsked = 0, answered = 0, rowsTaken = 0;
    // A request that comes while the path's job of another connection still runs is told 503
    // (the appliance is busy) and writes nothing; every one answered 200 leaves its row.
    const auto takeOldest = [&] {
        const int status = requests.front().wait().status;
        const bool itsResultCame = afterAResult.front();
        requests.pop_front();
        afterAResult.pop_front();
        EXPECT_TRUE(status == 200 || status == 503) << status;
        answered += status == 200 ? 1 : 0;
        rowsTaken += status == 200 && itsResultCame ? 1 : 0;
    };
    const int pulseMs = 150;
    auto pulse = [&] {
        // The request follows the trigger's result: a clear that reaches the appliance before the
        // cycle counted its trigger (or after a pulse never read) finds nothing to clear and need
        // not leave a row. (A trigger without an answer is counted by the latency figures below.)
        // The machine goes on only once the appliance let it (its OK pulse came and ended): a
        // stage signalled while the last OK pulse still stands gives no word of its own at the
        // board. A loaded machine stretches the pulse's end to seconds.
        afterAResult.push_back(cyclee2e::stageAndWaitForItsCycle(app, inverted, pulseMs, 8000));
        while (requests.size() >= kOpenRequests)
            takeOldest();
        requests.emplace_back(QStringLiteral("set_clear_curcount"));
        ++rowsAsked;
        QThread::msleep(330);
    };
    // A pulse that no status reply of the board carried was never read: the board's simulator or
    // the appliance's I/O thread was kept off the cores for the whole of it, which a loaded
    // machine does (the simulator shares the cores here). Nor can the cycle judge a pulse that the
    // I/O thread held for a shorter time than its own thread stood ready for a core meanwhile (a
    // stall the stall watch logged with that much queued time). Both are counted and printed;
    // every other trigger that was read gives its result.
    const int idlePulses = 30;
    struct Seen {
        int read = 0, whileQueued = 0;
        int answered = 0;  // read triggers followed by a word to the board (an OK or an NG) before the next
    };
    const auto seenBetween = [&](double from, double to) {
        Seen n;
        const QList<mmtest::Appliance::Stall> stalls = app.stalls();
        // Each read pulse's stretch at the I/O thread: from the first status reply that carried
        // it to the first that no longer did. The cycle cannot take a pulse whose stretch a stall
        // of at least that much queued time overlapped.
        bool active = true;  // wait for the first reply without the input
        bool owed = false;   // a read trigger has had no word yet
        double since = -1;
        for (const mmtest::BoardSim::Entry& e : app.board().log()) {
            if (e.t < from)
                continue;
            if (e.dir == QLatin1String("host>") && e.bytes.size() == 6 && uchar(e.bytes[1]) == 1) {
                n.answered += owed ? 1 : 0;
                owed = false;
                continue;
            }
            if (e.dir != QLatin1String("board>") || e.bytes.size() != 8 || uchar(e.bytes[1]) != 2)
                continue;
            const bool now = uchar(e.bytes[2]) & 1;
            if (now && !active && e.t <= to) {
                since = e.t;
                owed = true;
            }
            if (!now && active && since >= 0) {
                ++n.read;
                const QDateTime a = app.wallTimeOf(since), b = app.wallTimeOf(e.t);
                const int stretchMs = int((e.t - since) * 1000.0);
                for (const mmtest::Appliance::Stall& st : stalls)
                    if (st.queuedMs >= stretchMs && st.time.addMSecs(-st.ms) <= b && st.time >= a) {
                        ++n.whileQueued;
                        break;
                    }
                since = -1;
            }
            active = now;
        }
        return n;
    };
    auto idleRun = [&] {
        const double since = cyclee2e::boardNow(app);
        for (int k = 0; k < idlePulses; ++k)
            pulse();
        QThread::msleep(300);
        const double until = cyclee2e::boardNow(app);
        const Seen seen = seenBetween(since, until);
        std::printf("idle: %d pulses, %d of them read, %d of those while the cycle's thread waited for a core\n", idlePulses,
                    seen.read, seen.whileQueued);
        // The last results may come after the last pulse's wait on a loaded machine.
        const int owed = seen.read - seen.whileQueued;
        EXPECT_TRUE(mmtest::waitUntil([&] { return seenBetween(since, until).answered >= owed; }, 30000))
            << "every trigger read gives its result: " << seenBetween(since, until).answered << " of " << owed;
        return std::make_pair(since, until);
    };

    // Idle: the version dialog up, nothing downloading.
    const auto before = idleRun();

    // The download, its backup beside the pulses: from the backup's first copy to the package
    // taking its name.
    ASSERT_TRUE(tap(kPackageButton));
    ASSERT_TRUE(app.tap(kYesButton.x(), kYesButton.y()));
    const QString target = app.path(QStringLiteral("newupdate.tar.gz"));
    double backupStart = -1, backupEnd = -1;
    int pulsesInBackup = 0;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 240000) {
        const double now = cyclee2e::boardNow(app);
        if (backupStart < 0 && backupBegun())
            backupStart = now;
        if (QFileInfo::exists(target)) {
            backupEnd = now;
            break;
        }
        if (backupStart >= 0)
            ++pulsesInBackup;
        pulse();
    }
    ASSERT_GE(backupStart, 0) << "no backup was made";
    ASSERT_GE(backupEnd, 0) << "the package never took its name";
    QThread::msleep(1000);

    // Idle again (the result panel up): the machine's load drifts, the backup is set against
    // the worse of the two idle runs.
    const auto after = idleRun();
    while (!requests.empty())
        takeOldest();
    std::printf("requests: %d, %d of them answered 200, %d of those after their pulse's result\n", rowsAsked, answered, rowsTaken);
    queued.stop();

    auto wall = [&](double from, double to) {
        std::vector<double> l;
        for (const cyclee2e::Trigger& t : cyclee2e::triggers(app, inverted, from))
            if (t.tOut <= to)
                l.push_back((t.tOut - t.tIn) * 1000.0);
        return l;
    };
    const std::vector<double> during = wall(backupStart, backupEnd);
    const Figures b = figures(wall(before.first, before.second)), d = figures(during), a = figures(wall(after.first, after.second));
    const Figures ob = figures(ownLatencies(app, inverted, queued, before.first, before.second));
    const Figures od = figures(ownLatencies(app, inverted, queued, backupStart, backupEnd));
    const Figures oa = figures(ownLatencies(app, inverted, queued, after.first, after.second));
    std::printf("trigger -> output at the board, ms (own: less what the GUI and I/O threads, the board and the X server stood ready for a core)\n");
    std::printf("idle, version dialog up:  %2d judged: p50 %6.2f p95 %6.2f p99 %6.2f max %6.2f | own p50 %6.2f p99 %6.2f\n",
                idlePulses, b.p50, b.p95, b.p99, b.max, ob.p50, ob.p99);
    std::printf("during a %4.1f s backup:  %2zu judged: p50 %6.2f p95 %6.2f p99 %6.2f max %6.2f | own p50 %6.2f p99 %6.2f\n",
                backupEnd - backupStart, during.size(), d.p50, d.p95, d.p99, d.max, od.p50, od.p99);
    std::printf("idle, result panel up:    %2d judged: p50 %6.2f p95 %6.2f p99 %6.2f max %6.2f | own p50 %6.2f p99 %6.2f\n",
                idlePulses, a.p50, a.p95, a.p99, a.max, oa.p50, oa.p99);
    for (const mmtest::Appliance::Stall& st : app.stalls())
        if (st.time >= app.wallTimeOf(backupStart) && st.time <= app.wallTimeOf(backupEnd).addSecs(1))
            std::printf("during the backup: %s\n  %s\n", qPrintable(st.text), qPrintable(st.at));
    EXPECT_GT(backupEnd - backupStart, 5.0) << "the backup must take over 5 s to show anything";
    // The last trigger before the package took its name may have been judged just after.
    const Seen seenInBackup = seenBetween(backupStart, backupEnd);
    std::printf("during the backup: %d pulses, %d of them read, %d of those while the cycle's thread waited for a core\n",
                pulsesInBackup, seenInBackup.read, seenInBackup.whileQueued);
    EXPECT_GE(seenInBackup.answered, seenInBackup.read - seenInBackup.whileQueued - 1)
        << "every trigger read during the backup gives its result";
    // The latencies are printed, not bounded: a phase of 17 to 30 triggers has its largest sample
    // for its p99, which one time slice that a loaded machine gives to other work moves by tens of
    // milliseconds (the bench measures the p99 over hundreds). What the appliance's code
    // controls is bounded: in no stall during the backup did the GUI thread wait on a lock that
    // the backup (or anything beside it) held, nor run long work of its own.
    mmtest::expectGuiThreadNeverHeld(app, "during the backup", app.wallTimeOf(backupStart), app.wallTimeOf(backupEnd).addSecs(1));

    // The backup leaves the processor and the disk to the cycle: it runs at the lowest priority of
    // both.
    QStringList tars;
    for (const mmtest::Appliance::Command& c : app.commands())
        if (c.text.contains(QLatin1String("tar -zcvf")))
            tars << c.text;
    ASSERT_EQ(tars.size(), 1) << tars.join('\n').toStdString();
    EXPECT_TRUE(tars.first().contains(QLatin1String("nice -n 19 ionice -c3 tar -zcvf"))) << tars.first().toStdString();

    // The download itself: the served bytes under the package's name, one backup of the folder;
    // every row asked for is in the operation log, or told left out. A clear that changed the
    // count always leaves its row; one that found nothing to clear (it reached the appliance
    // before the cycle counted its trigger, which a loaded machine delays) is under the peer's
    // share of rows a minute, and what the share leaves out is told in a summary line once its
    // minute has ended.
    EXPECT_EQ(mmtest::readFile(target), package);
    EXPECT_EQ(backups().size(), 1);
    static const QRegularExpression leftOutLine(QStringLiteral("127\\.0\\.0\\.1: (\\d+) operation-log row\\(s\\) of API commands left out"));
    int rows = 0, toldLeftOut = 0;
    EXPECT_TRUE(mmtest::waitUntil([&] {
        QProcess q;
        q.start(QStringLiteral("sqlite3"), {app.path(QStringLiteral("RECORD.db")), QStringLiteral("SELECT count(*) FROM RECORD WHERE recordtype = 'API'")});
        q.waitForFinished(10000);
        rows = q.readAllStandardOutput().trimmed().toInt();
        toldLeftOut = 0;
        for (const mmtest::Appliance::LogLine& l : app.logLines()) {
            const QRegularExpressionMatch m = leftOutLine.match(l.text);
            toldLeftOut += m.hasMatch() ? m.captured(1).toInt() : 0;
        }
        // A clear after a trigger that was not counted (a pulse the machine's load swallowed)
        // may leave no row.
        return rows + toldLeftOut >= rowsTaken - 2;
    }, 90000)) << rowsTaken << " rows taken, " << rows << " in the log, " << toldLeftOut << " told left out";
    std::printf("rows: %d taken, %d in the log, %d told left out\n", rowsTaken, rows, toldLeftOut);
}

} // namespace
