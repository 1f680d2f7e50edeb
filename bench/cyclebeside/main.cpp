// bench_cyclebeside: the cycle beside background work. The real appliance judges one camera's OK
// frame on every trigger of input 0 of the simulated board (mould detection, no delay, OK and NG
// by pulses, so every result is a fresh output word; statistics on); trigger -> output is read
// from the board's own log, from the status reply that first carries the input to the first
// output command with the result. A row for each job the appliance runs beside its cycle (the job
// again and again until the phase has its triggers), against idle phases of its own; busy loops share
// the cycle's cores all along (the appliance and the loops on the same two cores, the board and
// the plant's clients off them), as the cycle's image work shares them on a production cell. The
// loops run in this program's session, a group of their own beside the appliance's, so that the
// jobs still get their share and every row measures its job; with MM_CYCLE_BESIDE_BUSY_IN_SESSION
// they run in the appliance's own session, weighed as part of it as its image threads would be:
// beside loops of the cycle's own weight the jobs, at the lowest priority, then get little of the
// cores, and each row's note tells how far its job came.
// A shared machine's load drifts over a run by more than the goal, so each row is measured in
// rounds: an idle phase, then a phase beside its job, again and again; the row's figures are the
// job's less its own idle phases': the difference of the p99s over the pooled phases (goal: at most
// 10 ms), the least and most difference of one round (the spread), the p50's difference, and from
// the stall watch's lines (the GUI thread's stalls) the differences of the firm figures, which a
// machine's load stretches far less: the longest time found waiting on a lock another thread held,
// the longest time found waiting for the X server's answer (no lock of ours: told apart), the
// longest time ready for a core in one stall, and the CPU time in all stalls.
//
// The jobs (the settings' advanced page is up for all rows but the update's backup, which has the
// version dialog up, in its idle phases too: one before the backup and one after it):
//   records   one address asks the operation log's month (about 19.5 MB of JSON, the largest API
//             answer) on two connections, reading each answer whole, again and again
//   stats     the statistics' day roll-over and its archive: the appliance's clock (libfaketime)
//             goes a day on every 3 s, and each day counted is archived as the next one starts
//   export    the settings' export to a USB disk of every kind but the test images (the detection
//             folders, one with 200 MB that do not compress, and the month's log), by touch, until
//             its sync; a run with a copy that failed counts as failed
//   groups    a parameter group's backup (its detection folders, one of 64 MB, and PARAM.db), by
//             touch, the group overwritten each time
//   backup    the update's backup of the program folder (200 MB that do not compress, the month's
//             log), reached by touch (Version, the package, YES) from Debian's nginx: from YES
//             until the package takes its name, a plant client clearing the counts every 0.1 s
//             meanwhile (an operation-log row each)
//
//   MM_CYCLE_BESIDE_TRIGGERS  triggers per row beside its job, and as many idle (default 100, one every 0.33 s)
//   MM_CYCLE_BESIDE_ROUNDS    rounds a row's triggers are spread over (default 4)
//   MM_CYCLE_BESIDE_STALLS    print the GUI thread's stall lines, per phase
//   MM_CYCLE_BESIDE_BUSY      busy loops per core of the cycle (default 2)
//   MM_CYCLE_BESIDE_BUSY_IN_SESSION  the busy loops in the appliance's session
//   MM_CYCLE_BESIDE_JOBS      the jobs to run, comma-separated (default all)
//   MM_CYCLE_BESIDE_REPEAT    times each job row is run (default 1)
#include "cyclefixture.h"
#include "nginxpeer.h"

#include "params/wizardpara.h"
#include "support/fakeclock.h"
#include "support/fakedisks.h"
#include "support/keypad.h"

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
#include <QImage>
#include <QRect>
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
#include <mutex>
#include <ctime>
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

// Seconds of the monotonic clock, which the board's log shares.
double monotonicS()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The times a job ran: from the step that started it to its end, on the monotonic clock.
class Windows {
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        from_ = monotonicS();
    }
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (from_ >= 0)
            spans_.push_back({from_, monotonicS()});
        from_ = -1;
    }
    bool isOpen() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return from_ >= 0;
    }
    // Whether t lies in a span, or after the start of the one open, `slack` seconds added at its end.
    bool contains(double t, double slack) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (from_ >= 0 && t >= from_)
            return true;
        for (const auto& s : spans_)
            if (t >= s.first && t <= s.second + slack)
                return true;
        return false;
    }
    double seconds() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        double n = 0;
        for (const auto& s : spans_)
            n += s.second - s.first;
        return n;
    }

private:
    mutable std::mutex mutex_;
    double from_ = -1;
    std::vector<std::pair<double, double>> spans_;
};

// A job the appliance runs beside its cycle, driven again and again from a thread of its own
// (taps, the clock, files) while the test's thread sends the triggers; stopped, it lets the run
// under way end. run() drives one run, opens the window once the job itself has started (the
// steps that start it are the operator's, not the job's) and says whether it ended as it should.
class Repeated {
public:
    explicit Repeated(std::function<bool(Windows&)> run)
        : thread_([this, run] {
            while (!stop_) {
                const bool ok = run(windows_);
                windows_.close();
                ++(ok ? done_ : failed_);
            }
        })
    {
    }
    ~Repeated() { stop(); }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int done() const { return done_; }
    int failed() const { return failed_; }
    Windows& windows() { return windows_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> done_{0}, failed_{0};
    Windows windows_;
    std::thread thread_;
};

// ---------------------------------------------------------------- a row

// One phase of a row: a stretch of triggers, idle or beside the job.
struct Row {
    std::string name;
    std::vector<double> ms;
    int triggers = 0;
    int unseen = 0;  // triggers no status reply of the board carried
    int stalls = 0, longestStall = 0, cpuInAll = 0, mostLocked = 0, mostDisplay = 0, mostQueued = 0;
    std::string note;
    std::string stallLines;  // the stall lines, with where the sampler found the thread
};

// Triggers every 0.33 s until `more` says the job is over (and at least `least` of them), the
// latencies of those judged, and the stall lines logged meanwhile. With `windows`, only the
// triggers sent while the job ran count (and as many are sent as that takes).
Row runRow(mmtest::Appliance& app, int inverted, const std::string& name, int least, const std::function<bool(int)>& more,
           const Windows* windows = nullptr)
{
    Row r;
    r.name = name;
    // The stall lines logged from here on (by their order: their times are the appliance's clock,
    // which the statistics row moves on by days).
    const int stallsBefore = app.stalls().size();
    const double since = monotonicS();
    // A trigger counts from a status reply without the input on: the phase's first one waits for
    // such a reply (the input is off between triggers), or it would be neither seen nor judged.
    mmtest::waitUntil([&] {
        for (const mmtest::BoardSim::Entry& e : app.board().log())
            if (e.t >= since && e.dir == QLatin1String("board>") && e.bytes.size() == 8 && uchar(e.bytes[1]) == 2)
                return true;
        return false;
    }, 2000);
    std::vector<double> pulses;  // every pulse sent, and whether it counts
    std::vector<bool> counts;
    // A job that never starts (a tap lost, a step that fails) ends its row after ten times the
    // triggers sent, the row short of them.
    while ((r.triggers < least && int(pulses.size()) < least * 10) || more(r.triggers)) {
        const bool in = !windows || windows->isOpen();
        pulses.push_back(monotonicS());
        counts.push_back(in);
        app.pulseInput(0, 150);
        r.triggers += in;
        QThread::msleep(330);
    }
    QThread::msleep(500);
    pulses.push_back(monotonicS());
    // A trigger's edge and result lie between its pulse and the next one's.
    const std::vector<cyclee2e::Result> results = cyclee2e::results(app, inverted, since);
    const std::vector<double> edges = cyclee2e::risingEdges(app, since);
    auto within = [&](double t, size_t k) { return t >= pulses[k] && t < pulses[k + 1]; };
    for (size_t k = 0; k + 1 < pulses.size(); ++k) {
        if (!counts[k])
            continue;
        r.unseen += std::none_of(edges.begin(), edges.end(), [&](double t) { return within(t, k); });
        for (const cyclee2e::Result& res : results)
            if (within(res.tIn, k)) {
                r.ms.push_back(res.ms);
                break;
            }
    }
    const QList<mmtest::Appliance::Stall> stalls = app.stalls();
    for (int i = stallsBefore; i < stalls.size(); ++i) {
        const mmtest::Appliance::Stall& s = stalls.at(i);
        ++r.stalls;
        r.stallLines += "    " + s.text.toStdString() + (s.at.isEmpty() ? "" : "\n      " + s.at.toStdString()) + "\n";
        r.longestStall = std::max(r.longestStall, s.ms);
        r.cpuInAll += s.cpuMs;
        r.mostLocked = std::max(r.mostLocked, s.lockedMs);
        r.mostDisplay = std::max(r.mostDisplay, s.displayMs);
        r.mostQueued = std::max(r.mostQueued, s.queuedMs);
    }
    return r;
}

// A row of `triggers` triggers sent while the job runs, again and again; the runs it made noted.
Row runJobRow(mmtest::Appliance& app, int inverted, const std::string& name, int triggers,
              const std::function<bool(Windows&)>& job, const char* what)
{
    Repeated runs(job);
    Row r = runRow(app, inverted, name, triggers, [](int) { return false; }, &runs.windows());
    runs.stop();
    r.note = QStringLiteral("%1 %2 in %3 s%4").arg(runs.done()).arg(QLatin1String(what))
                 .arg(runs.windows().seconds(), 0, 'f', 0)
                 .arg(runs.failed() ? QStringLiteral(", %1 failed").arg(runs.failed()) : QString())
                 .toStdString();
    return r;
}

// A job's row: its phases beside the job and the idle phases between them, in rounds (idle, job,
// idle, job, ...), so that a machine whose load drifts over the run weighs on both alike.
struct Compared {
    std::string name;
    std::vector<Row> idle, job;
};

std::vector<double> pooled(const std::vector<Row>& phases)
{
    std::vector<double> all;
    for (const Row& r : phases)
        all.insert(all.end(), r.ms.begin(), r.ms.end());
    return all;
}

// The figures of a row, each the job's less the idle phases' of the same rounds.
struct Difference {
    double p50 = 0, p99 = 0;
    double lowest = 0, highest = 0;  // the p99 difference of one round, the least and the most
    int judged = 0, triggers = 0, unseen = 0, idleJudged = 0, idleTriggers = 0;
    // stalls in all; longest lock wait; longest wait for the X server; longest wait for a core; CPU in stalls
    int stalls = 0, locked = 0, display = 0, queued = 0, cpu = 0;
};

Difference differenceOf(const Compared& c)
{
    Difference d;
    const std::vector<double> job = pooled(c.job), idle = pooled(c.idle);
    d.p50 = percentile(job, 0.5) - percentile(idle, 0.5);
    d.p99 = percentile(job, 0.99) - percentile(idle, 0.99);
    bool first = true;
    for (size_t i = 0; i < std::min(c.idle.size(), c.job.size()); ++i) {
        const double one = percentile(c.job[i].ms, 0.99) - percentile(c.idle[i].ms, 0.99);
        d.lowest = first ? one : std::min(d.lowest, one);
        d.highest = first ? one : std::max(d.highest, one);
        first = false;
    }
    int idleStalls = 0, idleLocked = 0, idleDisplay = 0, idleQueued = 0, idleCpu = 0;
    for (const Row& r : c.job) {
        d.judged += int(r.ms.size());
        d.triggers += r.triggers;
        d.unseen += r.unseen;
        d.stalls += r.stalls;
        d.locked = std::max(d.locked, r.mostLocked);
        d.display = std::max(d.display, r.mostDisplay);
        d.queued = std::max(d.queued, r.mostQueued);
        d.cpu += r.cpuInAll;
    }
    for (const Row& r : c.idle) {
        d.idleJudged += int(r.ms.size());
        d.idleTriggers += r.triggers;
        idleStalls += r.stalls;
        idleLocked = std::max(idleLocked, r.mostLocked);
        idleDisplay = std::max(idleDisplay, r.mostDisplay);
        idleQueued = std::max(idleQueued, r.mostQueued);
        idleCpu += r.cpuInAll;
    }
    d.stalls -= idleStalls;
    d.locked -= idleLocked;
    d.display -= idleDisplay;
    d.queued -= idleQueued;
    d.cpu -= idleCpu;
    return d;
}

void print(const Compared& c)
{
    const Difference d = differenceOf(c);
    std::string notes;
    for (const Row& r : c.job)
        if (!r.note.empty())
            notes += (notes.empty() ? "" : "; ") + r.note;
    std::printf("%-20s %3d/%-3d (%d unseen) idle %3d/%-3d  p99 %+8.2f (rounds %+8.2f .. %+8.2f)  p50 %+7.2f  %-7s  stalls %+3d, "
                "longest lock wait %+5d, for the X server %+5d, longest wait for a core %+5d, cpu in stalls %+5d  %s\n",
                c.name.c_str(), d.judged, d.triggers, d.unseen, d.idleJudged, d.idleTriggers, d.p99, d.lowest, d.highest, d.p50,
                d.judged == 0 ? "no data" : d.p99 <= 10.0 ? "met" : "NOT met", d.stalls, d.locked, d.display, d.queued, d.cpu, notes.c_str());
    if (qEnvironmentVariableIsSet("MM_CYCLE_BESIDE_STALLS"))
        for (size_t i = 0; i < c.job.size(); ++i) {
            if (i < c.idle.size() && !c.idle[i].stallLines.empty())
                std::printf("  round %zu, idle:\n%s", i + 1, c.idle[i].stallLines.c_str());
            if (!c.job[i].stallLines.empty())
                std::printf("  round %zu, %s:\n%s", i + 1, c.name.c_str(), c.job[i].stallLines.c_str());
        }
    std::fflush(stdout);
}

bool wanted(const char* job)
{
    const QString only = qEnvironmentVariable("MM_CYCLE_BESIDE_JOBS");
    return only.isEmpty() || only.split(QLatin1Char(',')).contains(QLatin1String(job));
}

bool sh(const QString& line)
{
    QProcess p;
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), line});
    return p.waitForFinished(300000) && p.exitCode() == 0;
}

// Where the finger goes on the 1920 x 1080 screen: the settings dialog's corner is at (60, 65).
constexpr int kDialogX = 60, kDialogY = 65;
const QPoint kExportButton(kDialogX + 564 + 75, kDialogY + 111 + 30);
const QPoint kGroupNameEdit(kDialogX + 155, kDialogY + 145);
const QPoint kGroupBackupButton(kDialogX + 372, kDialogY + 145);
const QPoint kVersionButton(1765, 480);
const QPoint kYes(794, 624);  // the question panel's YES

int commandsNamed(const mmtest::Appliance& app, const QString& text)
{
    int n = 0;
    for (const mmtest::Appliance::Command& c : app.commands())
        n += c.text == text;
    return n;
}

// The settings' advanced page, opened (behind the factory code) unless it is up.
bool advancedPageUp(mmtest::Appliance& app)
{
    const QString shot = app.path(QStringLiteral("advanced.png"));
    if (app.screenshot(shot) && mmtest::advancedPageShown(QImage(shot)))
        return true;
    QString why;
    const bool up = mmtest::openAdvancedPage(app, shot, &why);
    if (!up)
        std::printf("the advanced page did not open: %s\n", why.toStdString().c_str());
    return up;
}

// How often the appliance's log files say that a copy of an export failed only on pictures the
// rotation removed meanwhile.
int copiesShortOfRemovedPictures(const mmtest::Appliance& app)
{
    int n = 0;
    const QDir logs(app.path(QStringLiteral("cnt_net/workspace/log")));
    for (const QString& name : logs.entryList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile f(logs.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            n += f.readAll().count("were removed while they were copied");
    }
    return n;
}

// One export of all files to the USB disk by touch, until its sync; the disk is emptied after it.
bool exportOnce(mmtest::Appliance& app, const fakedisks::FakeDisks& disks, Windows& windows)
{
    const QString shot = app.path(QStringLiteral("export.png"));
    if (!advancedPageUp(app) || !app.screenshot(shot))
        return false;
    const QImage before(shot);
    const QRect dialog(kDialogX, kDialogY, 1800, 950);
    if (!app.tap(kExportButton.x(), kExportButton.y()))
        return false;
    // The chooser opens over a few frames: its place once it stands still.
    const QRect chooser = mmtest::waitForStillChange(app, shot, before, dialog, QSize(200, 150));
    if (chooser.width() <= 200 || chooser.height() <= 150)
        return false;
    // Every kind but the test images: "all files" would take the program folder whole, and here
    // the disks' folder lies inside it (the system root of the test), which cp cannot copy into
    // itself: each such export failed at once.
    app.tap(chooser.left() + 40, chooser.top() + 35);  // every kind
    QThread::msleep(700);
    app.tap(chooser.left() + 70, chooser.top() + 102);  // the first kind, the test images, off
    QThread::msleep(700);
    app.tap(chooser.left() + chooser.width() / 4, chooser.bottom() - 35);  // its export button
    if (!app.waitForScreen(shot, mmtest::questionShown))
        return false;
    const int syncs = commandsNamed(app, QStringLiteral("sync"));
    const int told = copiesShortOfRemovedPictures(app);
    windows.open();
    app.tap(kYes.x(), kYes.y());
    const int copies = int(app.commands().size());
    const bool ended = mmtest::waitUntil([&] { return commandsNamed(app, QStringLiteral("sync")) > syncs; }, 600000);
    windows.close();
    // Each copy of the export whole: a cp that failed makes the run a failed one, unless the
    // appliance found that it failed only on pictures the rotation removed meanwhile (as many
    // such copies as its log says so; the log reaches its file within half a minute).
    int failedCopies = 0;
    const QList<mmtest::Appliance::Command> commands = app.commands();
    for (int i = copies; i < commands.size(); ++i)
        failedCopies += commands.at(i).text.startsWith(QLatin1String("cp ")) && commands.at(i).outcome != QLatin1String("0");
    // The message that tells the export's end, confirmed.
    if (app.waitForScreen(shot, mmtest::messageShown, 10000))
        mmtest::tapBoxButton(app, shot, 0);
    const bool whole = ended
        && (failedCopies == 0
            || mmtest::waitUntil([&] { return failedCopies <= copiesShortOfRemovedPictures(app) - told; }, 40000));
    sh(QStringLiteral("rm -rf '%1'/????-??-??_??.??.??").arg(disks.path(QStringLiteral("/mnt"))));
    return whole;
}

// One backup of the parameter group "64" by touch (the settings close after it and their name
// field is empty when they open again, so they are opened and the name typed each time: a backup
// without a name is refused with a message): its question and the question whether to overwrite
// it, each answered YES; until the group holds a PARAM.db newer than the answer.
bool groupBackupOnce(mmtest::Appliance& app, const QString& group, Windows* windows)
{
    const QString shot = app.path(QStringLiteral("groups.png"));
    const QString param = group + QStringLiteral("/PARAM.db");
    if (!advancedPageUp(app))
        return false;
    // The name on the character keypad ("1234567890_": 6 and 4).
    if (!mmtest::typeOnCharacterKeypad(app, kGroupNameEdit, {5, 3}, shot)) {
        std::printf("the group's name could not be typed\n");
        return false;
    }
    if (!mmtest::tapUntilShown(app, kGroupBackupButton, shot, mmtest::questionShown))
        return false;
    const bool overwrite = QFileInfo::exists(param);
    if (!overwrite && windows)
        windows->open();
    const QDateTime from = QDateTime::currentDateTime().addSecs(-1);
    if (!mmtest::tapBoxButton(app, shot, 0))
        return false;
    // A group there already: the question whether to overwrite it.
    if (overwrite) {
        if (!app.waitForScreen(shot, mmtest::questionShown, 10000))
            return false;
        if (windows)
            windows->open();
        if (!mmtest::tapBoxButton(app, shot, 0))
            return false;
    }
    const bool done = mmtest::waitUntil([&] {
        return QFileInfo(param).lastModified() > from && !QFileInfo::exists(app.path(QStringLiteral("paraGroup/.backup-new")));
    }, 120000);
    if (windows)
        windows->close();
    return done;
}

} // namespace

TEST(CycleBeside, TriggerToOutputBesideEachBackgroundJob)
{
    const int triggers = envInt("MM_CYCLE_BESIDE_TRIGGERS", 100);
    const int repeat = std::max(1, envInt("MM_CYCLE_BESIDE_REPEAT", 1));
    const int rounds = std::max(1, envInt("MM_CYCLE_BESIDE_ROUNDS", 4));
    const cpu_set_t cores = mmtest::cycleCores();
    mmtest::Appliance app;
    bool ok = false;
    const int inverted = cyclee2e::prepare(app, [](WizardPara& p) {
        cyclee2e::latencyRunParameters(p);
        p.useStatistics = 1;
    }, &ok);
    ASSERT_TRUE(ok);
    app.options.env.insert(QStringLiteral("MM_STALL_WATCH"), QStringLiteral("1"));
    const int loopsPerCore = envInt("MM_CYCLE_BESIDE_BUSY", 2);
    const bool loopsApart = !qEnvironmentVariableIsSet("MM_CYCLE_BESIDE_BUSY_IN_SESSION");
    if (!loopsApart)
        app.options.busyLoopsInSession = CPU_COUNT(&cores) * loopsPerCore;
    mmtest::writeFile(app.path(QStringLiteral("cnt_net/config.json")),
                      QJsonDocument(QJsonObject{{"devicename", "press7"}, {"device_workapifunc", true}}).toJson());
    // The month: 30 days of 3,400 rows, about 19.5 MB of JSON.
    ASSERT_TRUE(layArchiveDays(app, 30, 3400, 120));
    const bool backup = wanted("backup"), exporting = wanted("export"), groups = wanted("groups"), stats = wanted("stats");
    nginxpeer::Nginx nginx;
    if (backup || exporting) {
        // The program folder is /root/bin-ZAV of the appliance's system root, its backups go to /root.
        ASSERT_TRUE(mmtest::linkProgramFolder());
        // In a detection folder: the export's templates take it, the update's backup the whole folder.
        ASSERT_TRUE(sh(QStringLiteral("head -c 200M /dev/urandom > '%1'").arg(app.path(QStringLiteral("cammer11/bulk.bin")))));
    }
    if (backup) {
        QByteArray package(256 * 1024, Qt::Uninitialized);
        for (int i = 0; i < package.size(); ++i)
            package[i] = char((i * 131) ^ (i >> 7));
        nginx.put(QStringLiteral("V17.5.tar.gz"), package);
    }
    // A detection folder of 64 MB for the group's backup to copy.
    if (groups)
        ASSERT_TRUE(sh(QStringLiteral("head -c 64M /dev/urandom > '%1'").arg(app.path(QStringLiteral("cammer12/bulk.bin")))));
    std::unique_ptr<fakedisks::FakeDisks> disks;
    if (exporting) {
        disks = std::make_unique<fakedisks::FakeDisks>();
        disks->installStandIns();
        disks->addSystemDisk();
        disks->addPartition("b8:17", "1111-AAAA", "sdb1", "vfat", 100, "EXPORT");
        app.options.env.insert(QStringLiteral("MM_STANDIN_DIR"), mmtest::programDir() + QStringLiteral("/standins"));
    }
    // The appliance's clock, for the statistics' days: read again once a second, and the day
    // looked at every second.
    std::unique_ptr<mmtest::FakeClock> clock;
    if (stats) {
        ASSERT_TRUE(mmtest::FakeClock::available()) << "faketime is not installed";
        clock = std::make_unique<mmtest::FakeClock>(app, 1);
        app.options.env.insert(QStringLiteral("MM_STATS_CHECK_MS"), QStringLiteral("1000"));
    }
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    ASSERT_TRUE(app.camera(QStringLiteral("select 0 0")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(mmtest::pinTo(app.pid(), cores));
    if (exporting)
        ASSERT_TRUE(mmtest::waitUntil([&] { return !disks->mounts().filter(QStringLiteral("/dev/sdb1 ")).isEmpty(); }, 10000));
    ASSERT_TRUE(advancedPageUp(app));
    const QString group = app.path(QStringLiteral("paraGroup/64"));
    if (groups) {
        ASSERT_TRUE(groupBackupOnce(app, group, nullptr)) << "the group's first backup";
    }
    QThread::msleep(500);

    std::unique_ptr<mmtest::BusyLoops> apart;
    std::unique_ptr<mmtest::SessionBusyLoops> inSession;
    if (loopsApart)
        apart = std::make_unique<mmtest::BusyLoops>(cores, loopsPerCore);
    else
        inSession = std::make_unique<mmtest::SessionBusyLoops>(app.pid(), app.busyLoopsGo(), cores);
    const int loops = apart ? apart->count() : inSession->count();
    ASSERT_EQ(loops, CPU_COUNT(&cores) * loopsPerCore) << "busy loops on the cycle's cores";
    std::printf("the cycle beside background work: %d triggers a row in %d rounds (idle, job, ...), %d busy loops on the cycle's cores, %s %s\n"
                "row                  judged (job, idle)            trigger -> output at the board, job less idle, ms      "
                "GUI thread in its stalls, job less idle, ms\n",
                triggers, rounds, loops, loopsApart ? "in a session apart" : "in the appliance's session",
                qEnvironmentVariable("MM_APPLIANCE_BIN").isEmpty() ? "" : "(another build)");
    std::vector<Compared> rows;
    const int perPhase = std::max(1, (triggers + rounds - 1) / rounds);
    auto idlePhase = [&] { return runRow(app, inverted, "idle", perPhase, [](int) { return false; }); };
    // The job rows' idle phases with the screen their jobs have up (a group backup closes the settings).
    auto idleOnAdvancedPage = [&] {
        advancedPageUp(app);
        return idlePhase();
    };
    // A row in rounds: an idle phase, then one beside the job, `rounds` times.
    auto compare = [&](const std::string& name, const std::function<Row(int)>& jobPhase) {
        Compared c;
        c.name = name;
        for (int i = 0; i < rounds; ++i) {
            c.idle.push_back(idleOnAdvancedPage());
            c.job.push_back(jobPhase(perPhase));
        }
        print(c);
        rows.push_back(std::move(c));
    };

    int day = 0;  // the statistics' days moved on so far
    for (int round = 0; round < repeat; ++round) {
        if (wanted("records"))
            compare("records x2", [&](int n) {
                std::unique_ptr<RecordsReader> reader(new RecordsReader("127.0.0.21", 2));
                Row r = runRow(app, inverted, "records x2", n, [](int) { return false; });
                const int answers = reader->answers(), shortOnes = reader->shortAnswers();
                const qint64 largest = reader->largest();
                reader.reset();
                r.note = QStringLiteral("%1 answers of %2 MB read whole, %3 short").arg(answers).arg(double(largest) / 1e6, 0, 'f', 1).arg(shortOnes).toStdString();
                EXPECT_GT(answers, 0) << "no answer came whole";
                return r;
            });
        if (stats)
            compare("statistics archive", [&](int n) {
                // The day rolls over every 3 s; every trigger of the phase counts.
                const QString archive = app.path(QStringLiteral("ResStatistics"));
                auto archived = [&] { return int(QDir(archive).entryList({QStringLiteral("*.db")}, QDir::Files).size()); };
                const int before = archived();
                Repeated days([&](Windows&) {
                    const int had = archived();
                    if (!clock->set(QDateTime::currentDateTime().addDays(++day)))
                        return false;
                    const bool ok = mmtest::waitUntil([&] { return archived() > had; }, 10000);
                    QThread::msleep(2000);
                    return ok;
                });
                Row r = runRow(app, inverted, "statistics archive", n, [](int) { return false; });
                days.stop();
                r.note = QStringLiteral("%1 days archived%2").arg(archived() - before)
                             .arg(days.failed() ? QStringLiteral(", %1 roll-overs not archived").arg(days.failed()) : QString())
                             .toStdString();
                return r;
            });
        if (exporting)
            compare("USB export", [&](int n) {
                return runJobRow(app, inverted, "USB export", n, [&](Windows& w) { return exportOnce(app, *disks, w); }, "exports");
            });
        if (groups)
            compare("group backup", [&](int n) {
                return runJobRow(app, inverted, "group backup", n, [&](Windows& w) { return groupBackupOnce(app, group, &w); }, "backups");
            });
    }

    if (backup) {
        // One backup a run: its idle phases are the version dialog's, before and after it.
        ASSERT_TRUE(nginx.start());
        ASSERT_TRUE(advancedPageUp(app));
        ASSERT_TRUE(app.tap(kVersionButton.x(), kVersionButton.y()));
        QThread::msleep(2000);  // the listing is fetched and the dialog shown
        Compared c;
        c.name = "update's backup";
        c.idle.push_back(idlePhase());
        ASSERT_TRUE(app.tap(530, 262));  // the version dialog's first package
        QThread::msleep(700);
        ASSERT_TRUE(app.tap(kYes.x(), kYes.y()));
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
        c.job.push_back(std::move(r));
        c.idle.push_back(idlePhase());
        print(c);
        rows.push_back(std::move(c));
    }
    for (const Compared& c : rows)
        for (const std::vector<Row>* phases : {&c.idle, &c.job})
            for (const Row& r : *phases)
                EXPECT_EQ(int(r.ms.size()), r.triggers) << c.name << ", " << r.name << ": every trigger gives its result";
}
