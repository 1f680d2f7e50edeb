// bench_cyclebeside: the cycle beside background work. The real appliance judges one camera's OK
// frame on every trigger of input 0 of the simulated board (mould detection, no delay, OK and NG
// by pulses, so every result is a fresh output word); trigger -> output is read from the board's
// own log, from the status reply that first carries the input to the first output command with
// the result. Rows: idle, then while each job the appliance runs beside its cycle runs, then idle
// again; busy loops share the cycle's cores all along (the appliance and the loops on the same two
// cores, the board and the plant's clients off them), as the cycle's image work shares them on a
// production cell. Each
// row: judged/triggers, p50, p99, max, and its p99 less the idle reference's (the first idle row,
// the same run) with the ratio of the two; the goal is a difference of at most 10 ms. Beside them
// the GUI thread's stall lines in the row (the stall watch on): the longest, the most CPU time
// in one, and the most time found waiting on a lock another thread held.
//
// The jobs:
//   records   one address asks the operation log's month (about 19.5 MB of JSON, the largest API
//             answer) on two connections, reading each answer whole, again and again
//   backup    the update's backup of the program folder (200 MB that do not compress, the month's
//             log), reached by touch (settings, advanced page, Version, the package, YES) from
//             Debian's nginx: from YES until the package takes its name, a plant client clearing
//             the counts every 0.1 s meanwhile (an operation-log row each); all rows then run
//             with the version dialog up (the idle ones too)
//
//   MM_CYCLE_BESIDE_TRIGGERS  triggers per row (default 100, one every 0.33 s)
//   MM_CYCLE_BESIDE_BUSY      busy loops per core of the cycle (default 2)
//   MM_CYCLE_BESIDE_JOBS      the jobs to run, comma-separated (default all)
#include "cyclefixture.h"
#include "nginxpeer.h"

#include "support/appliance.h"
#include "support/busyloops.h"
#include "support/screenstates.h"
#include "support/testsupport.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using cyclee2e::percentile;

int envInt(const char* name, int fallback)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : fallback;
}

// ---------------------------------------------------------------- the jobs

// 30 archive days of the operation log, `rows` a day with remarks of `remarkChars` characters.
bool layArchiveDays(mmtest::Appliance& app, int days, int rows, int remarkChars)
{
    QDir().mkpath(app.path(QStringLiteral("RECORD")));
    const QString first = app.path(QStringLiteral("RECORD/2024-01-01.db"));
    const QString remark = QString(remarkChars, QLatin1Char('x'));
    QString sql = QStringLiteral("CREATE TABLE RECORD (recordtime TEXT, recordpassword TEXT, remarks TEXT, recordtype TEXT);BEGIN;");
    for (int i = 0; i < rows; ++i)
        sql += QStringLiteral("INSERT INTO RECORD VALUES ('%1.%2.%3','未登录','row %4 %5','set');")
                   .arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                   .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                   .arg(i % 60, 2, 10, QLatin1Char('0'))
                   .arg(i)
                   .arg(remark);
    sql += QStringLiteral("COMMIT;");
    const QString file = app.path(QStringLiteral("days.sql"));
    mmtest::writeFile(file, sql.toUtf8());
    QProcess p;
    p.setStandardInputFile(file);
    p.start(QStringLiteral("sqlite3"), {first});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return false;
    for (int d = 1; d < days; ++d)
        if (!QFile::copy(first, app.path(QStringLiteral("RECORD/%1.db").arg(QDate(2024, 1, 1).addDays(d).toString(Qt::ISODate)))))
            return false;
    return true;
}

// A plant client asking a route of the API on kept connections of its own, again and again, each
// answer read whole: after a short one (under a megabyte) it waits `pauseMs` before it asks again.
class RecordsReader {
public:
    RecordsReader(const char* from, int connections, const char* route = "get_records", int pauseMs = 100)
        : pause_ms_(pauseMs)
    {
        const QByteArray body = QByteArray(route) == "get_records"
            ? QJsonDocument(QJsonObject{{"datetime_start", "2024-01-01 00:00:00"}, {"datetime_end", "2024-01-30 23:59:59"}})
                  .toJson(QJsonDocument::Compact)
            : QByteArray("{}");
        const std::string ask = std::string("POST /v18/http/") + route + " HTTP/1.1\r\nHost: appliance\r\nUser-Agent: mes\r\n"
                                "Content-Type: application/json\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\n\r\n" + body.toStdString();
        for (int i = 0; i < connections; ++i)
            threads_.emplace_back([this, from, ask] { run(from, ask); });
    }
    ~RecordsReader()
    {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }
    // Whole answers of a megabyte and more, and short ones (the path busy for the other connection).
    int answers() const { return answers_; }
    int shortAnswers() const { return short_; }
    qint64 largest() const { return largest_; }

private:
    void run(const char* from, const std::string& ask)
    {
        int fd = -1;
        std::string buf;
        while (!stop_) {
            if (fd < 0) {
                fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in src{}, dst{};
                src.sin_family = dst.sin_family = AF_INET;
                inet_pton(AF_INET, from, &src.sin_addr);
                inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
                dst.sin_port = htons(10100);
                const int one = 1;
                ::setsockopt(fd, SOL_IP, IP_FREEBIND, &one, sizeof one);
                timeval tv{2, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0
                    || ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
                    ::close(fd);
                    fd = -1;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    continue;
                }
                buf.clear();
            }
            const qint64 got = exchange(fd, ask, buf);
            if (got < 0) {
                ::close(fd);
                fd = -1;
                continue;
            }
            ++(got >= 1000000 ? answers_ : short_);
            largest_ = std::max<qint64>(largest_, got);
            // Told the path is busy with its other connection's answer (or a command's answer):
            // it asks again shortly.
            if (got < 1000000)
                std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms_));
        }
        if (fd >= 0)
            ::close(fd);
    }
    // One request and its whole answer: the body's size, -1 when the connection failed.
    qint64 exchange(int fd, const std::string& ask, std::string& buf)
    {
        if (::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) != ssize_t(ask.size()))
            return -1;
        char chunk[65536];
        size_t end;
        while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                if (stop_ || n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    return -1;
                continue;
            }
            buf.append(chunk, size_t(n));
        }
        const size_t cl = buf.find("Content-Length: ");
        const size_t length = cl < end ? size_t(std::atoll(buf.c_str() + cl + 16)) : 0;
        size_t have = buf.size() - end - 4;
        buf.clear();
        while (have < length) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                if (stop_ || n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    return -1;
                continue;
            }
            have += size_t(n);
        }
        return qint64(length);
    }

    const int pause_ms_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answers_{0};
    std::atomic<int> short_{0};
    std::atomic<qint64> largest_{0};
    std::vector<std::thread> threads_;
};

// ---------------------------------------------------------------- a row

struct Row {
    std::string name;
    std::vector<double> ms;
    int triggers = 0;
    int stalls = 0, longestStall = 0, mostCpu = 0, mostLocked = 0;
    std::string note;
    std::string stallLines;  // the longest stalls' lines, with where the sampler found the thread
};

// Triggers every 0.33 s until `more` says the job is over (and at least `least` of them), the
// latencies of those judged, and the stall lines logged meanwhile.
Row runRow(mmtest::Appliance& app, int inverted, const std::string& name, int least, const std::function<bool(int)>& more)
{
    Row r;
    r.name = name;
    const QDateTime wallFrom = QDateTime::currentDateTime();
    const double since = cyclee2e::boardNow(app);
    while (r.triggers < least || more(r.triggers)) {
        app.pulseInput(0, 150);
        ++r.triggers;
        QThread::msleep(330);
    }
    QThread::msleep(500);
    r.ms = cyclee2e::latencies(app, inverted, since);
    for (const mmtest::Appliance::Stall& s : app.stalls()) {
        if (s.time < wallFrom)
            continue;
        ++r.stalls;
        if (s.ms >= 100)
            r.stallLines += "    " + s.text.toStdString() + (s.at.isEmpty() ? "" : "\n      " + s.at.toStdString()) + "\n";
        r.longestStall = std::max(r.longestStall, s.ms);
        r.mostCpu = std::max(r.mostCpu, s.cpuMs);
        r.mostLocked = std::max(r.mostLocked, s.lockedMs);
    }
    return r;
}

void print(const Row& r, const Row& idle)
{
    const double p99 = percentile(r.ms, 0.99), ref = percentile(idle.ms, 0.99);
    const double max = r.ms.empty() ? 0 : *std::max_element(r.ms.begin(), r.ms.end());
    std::printf("%-16s %3zu/%-3d  p50 %7.2f  p99 %7.2f  max %7.2f  p99-idle %+7.2f  ratio %5.2f  %-7s  stalls %2d, longest %4d, "
                "cpu %3d, locked %4d%s%s\n",
                r.name.c_str(), r.ms.size(), r.triggers, percentile(r.ms, 0.5), p99, max, p99 - ref, ref > 0 ? p99 / ref : 0.0,
                &r == &idle ? "(ref)" : p99 - ref <= 10.0 ? "met" : "NOT met", r.stalls, r.longestStall, r.mostCpu, r.mostLocked,
                r.note.empty() ? "" : "  ", r.note.c_str());
    if (qEnvironmentVariableIsSet("MM_CYCLE_BESIDE_STALLS"))
        std::printf("%s", r.stallLines.c_str());
    std::fflush(stdout);
}

bool wanted(const char* job)
{
    const QString only = qEnvironmentVariable("MM_CYCLE_BESIDE_JOBS");
    return only.isEmpty() || only.split(QLatin1Char(',')).contains(QLatin1String(job));
}

} // namespace

TEST(CycleBeside, TriggerToOutputBesideEachBackgroundJob)
{
    const int triggers = envInt("MM_CYCLE_BESIDE_TRIGGERS", 100);
    const cpu_set_t cores = mmtest::cycleCores();
    mmtest::Appliance app;
    bool ok = false;
    const int inverted = cyclee2e::prepareLatencyRun(app, &ok);
    ASSERT_TRUE(ok);
    app.options.env.insert(QStringLiteral("MM_STALL_WATCH"), QStringLiteral("1"));
    mmtest::writeFile(app.path(QStringLiteral("cnt_net/config.json")),
                      QJsonDocument(QJsonObject{{"devicename", "press7"}, {"device_workapifunc", true}}).toJson());
    // The month: 30 days of 3,400 rows, about 19.5 MB of JSON.
    ASSERT_TRUE(layArchiveDays(app, 30, 3400, 120));
    const bool backup = wanted("backup");
    nginxpeer::Nginx nginx;
    if (backup) {
        // The program folder is /root/bin-ZAV of the appliance's system root, its backups go to /root.
        ASSERT_TRUE(mmtest::linkProgramFolder());
        QProcess head;
        head.setStandardOutputFile(app.path(QStringLiteral("bulk.bin")));
        head.start(QStringLiteral("head"), {QStringLiteral("-c"), QStringLiteral("200M"), QStringLiteral("/dev/urandom")});
        ASSERT_TRUE(head.waitForFinished(120000));
        QByteArray package(256 * 1024, Qt::Uninitialized);
        for (int i = 0; i < package.size(); ++i)
            package[i] = char((i * 131) ^ (i >> 7));
        nginx.put(QStringLiteral("V17.5.tar.gz"), package);
    }
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    ASSERT_TRUE(app.camera(QStringLiteral("select 0 0")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(mmtest::pinTo(app.pid(), cores));
    if (backup) {
        ASSERT_TRUE(nginx.start());
        QString why;
        ASSERT_TRUE(mmtest::openAdvancedPage(app, app.path(QStringLiteral("screen.png")), &why)) << why.toStdString();
        ASSERT_TRUE(app.tap(1765, 480));  // the advanced page's Version
        QThread::msleep(2000);            // the listing is fetched and the dialog shown
    }
    QThread::msleep(500);

    mmtest::BusyLoops busy(cores, envInt("MM_CYCLE_BESIDE_BUSY", 2));
    std::printf("the cycle beside background work: %d triggers a row, %d busy loops on the cycle's cores %s\n"
                "row              judged   trigger -> output at the board, ms                                  GUI stalls, ms\n",
                triggers, busy.count(), qEnvironmentVariable("MM_APPLIANCE_BIN").isEmpty() ? "" : "(another build)");
    const Row idle = runRow(app, inverted, "idle", triggers, [](int) { return false; });
    print(idle, idle);
    std::vector<Row> rows;

    if (wanted("records")) {
        std::unique_ptr<RecordsReader> reader(new RecordsReader("127.0.0.21", 2));
        Row r = runRow(app, inverted, "records x2", triggers, [](int) { return false; });
        const int answers = reader->answers(), shortOnes = reader->shortAnswers();
        const qint64 largest = reader->largest();
        reader.reset();
        r.note = QStringLiteral("%1 answers of %2 MB read whole, %3 short").arg(answers).arg(double(largest) / 1e6, 0, 'f', 1).arg(shortOnes).toStdString();
        print(r, idle);
        EXPECT_GT(answers, 0) << "no answer came whole";
        rows.push_back(r);
    }

    if (backup) {
        ASSERT_TRUE(app.tap(530, 262));  // the version dialog's first package
        QThread::msleep(700);
        ASSERT_TRUE(app.tap(794, 624));  // the question panel's YES
        const QString target = app.path(QStringLiteral("newupdate.tar.gz"));
        QElapsedTimer took;
        took.start();
        // An operation-log row every 0.1 s meanwhile: a plant client clearing the counts.
        std::unique_ptr<RecordsReader> clears(new RecordsReader("127.0.0.22", 1, "set_clear_curcount", 100));
        Row r = runRow(app, inverted, "update's backup", 1, [&](int n) { return n < 600 && !QFileInfo::exists(target); });
        const int cleared = clears->shortAnswers();
        clears.reset();
        r.note = QStringLiteral("%1 s from YES to the package's name%2, %3 clears answered")
                     .arg(double(took.elapsed()) / 1000.0, 0, 'f', 1)
                     .arg(QFileInfo::exists(target) ? QString() : QStringLiteral(", the package never came"))
                     .arg(cleared)
                     .toStdString();
        print(r, idle);
        rows.push_back(r);
    }

    const Row again = runRow(app, inverted, "idle again", triggers, [](int) { return false; });
    print(again, idle);
    for (const Row& r : rows)
        EXPECT_GE(int(r.ms.size()), r.triggers - 1) << r.name << ": every trigger gives its result";
}
