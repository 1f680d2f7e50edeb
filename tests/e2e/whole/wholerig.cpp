#include "wholerig.h"

#include "agente2e.h"
#include "core/stallwatch.h"
#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace whole {

// Shared between the probe's thread and its callers: stopping is atomic, hiccups is guarded by
// mutex, and thread is touched only from the owner's side.
struct HiccupProbe::State {
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    QList<int> hiccups;
    std::thread thread;
};

HiccupProbe::HiccupProbe()
    : d(new State)
{
    // The thread holds a plain pointer to the State, so the State has to outlive it; the
    // destructor ensures that by joining in stop().
    d->thread = std::thread([s = d.get()] {
        using Clock = std::chrono::steady_clock;
        constexpr auto kTick = std::chrono::milliseconds(::kStallTickMs);
        std::vector<char> a(8 << 20, 1), b(a.size());
        volatile unsigned x = 1;
        // Taken after the buffers are filled, so their allocation is not measured. The first pass
        // comes out at about minus one tick and records nothing.
        Clock::time_point last = Clock::now();
        while (!s->stopping.load()) {
            const Clock::time_point now = Clock::now();
            // Lateness is the gap between two passes less one tick: with a tick of 10 ms, a pass
            // that begins 35 ms after the one before is 25 ms late.
            const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(now - last - kTick).count();
            last = now;
            if (late > ::kStallLimitMs) {
                std::lock_guard<std::mutex> lock(s->mutex);
                s->hiccups << int(late);
            }
            // Each pass does real memory and arithmetic work, so a machine short of either shows
            // up as lateness as well as one that wakes the thread late. The volatile x keeps the
            // compiler from dropping the loop.
            std::memcpy(b.data(), a.data(), a.size());
            for (int k = 0; k < 1000000; ++k)
                x = x * 1664525u + 1013904223u;
            // The deadline counts from this pass's start, so the work is part of the tick. After a
            // late pass the schedule starts afresh, and one hiccup is not reported again by the
            // passes that follow.
            std::this_thread::sleep_until(now + kTick);
        }
    });
}

HiccupProbe::~HiccupProbe() { stop(); }

void HiccupProbe::stop()
{
    // The flag is read once per pass, so the join lasts until the current work and sleep are over.
    // A second call, such as the destructor's after an explicit stop(), finds nothing to join.
    d->stopping = true;
    if (d->thread.joinable())
        d->thread.join();
}

QList<int> HiccupProbe::hiccupsMs() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->hiccups;
}

int HiccupProbe::longestMs() const
{
    // Works on the copy that hiccupsMs() made under the lock; taking the mutex here as well would
    // deadlock, as it is not recursive.
    const QList<int> h = hiccupsMs();
    return h.isEmpty() ? 0 : *std::max_element(h.begin(), h.end());
}

const QString Rig::kDiskUuid = QStringLiteral("5555-EEEE");

Subscriber::~Subscriber()
{
    stop();
}

bool Subscriber::start(const QString& name)
{
    dir = mmtest::programDir() + QLatin1Char('/') + name;
    QDir().mkpath(dir);
    proc = std::make_unique<QProcess>();
    proc->start(QStringLiteral("/usr/bin/python3"), {mmtest::sourceDir() + QStringLiteral("/tests/netsvc/subscriber.py"), QStringLiteral("http"), dir});
    QByteArray line;
    // Output may arrive in pieces, so it is collected until a newline is seen, for at most 50
    // waits of 200 ms, about 10 s.
    for (int i = 0; i < 50 && !line.contains('\n'); ++i) {
        proc->waitForReadyRead(200);
        line += proc->readAllStandardOutput();
    }
    // The port follows a prefix of five characters. Missing or non-numeric text converts to 0,
    // which the return value reports as a failed start.
    port = quint16(line.mid(5).trimmed().toInt());
    return port != 0;
}

void Subscriber::stop()
{
    if (proc) {
        proc->kill();
        proc->waitForFinished(3000);
        proc.reset();
    }
}

int Subscriber::count(const QString& suffix) const
{
    return QDir(dir).entryList({QStringLiteral("*") + suffix}, QDir::Files).size();
}

QString Counts::text() const
{
    auto list = [](const QList<int>& l) {
        QStringList s;
        for (int v : l)
            s << QString::number(v);
        return s.join(QLatin1Char(','));
    };
    // Each arg() fills the lowest marker left, so the order of the calls must match the numbering.
    // The joined lists hold only numbers and commas, so they cannot bring in a marker of their
    // own.
    return QStringLiteral("board cuts %1, count.ini cycles [%2] inspections [%3] NG cycles %4, API detect_all %5 "
                          "detect_ng %6, Modbus %7 %8 %9 %10, pushed records %11 pictures %12, agent cycles %13, "
                          "run rows %14, statistics cycles %15")
        .arg(boardCuts).arg(list(cycleNum), list(allNum)).arg(ngCycles).arg(apiDetectAll).arg(apiDetectNg)
        .arg(modbus[0]).arg(modbus[1]).arg(modbus[2]).arg(modbus[3]).arg(pushedInfo).arg(pushedPictures)
        .arg(agentCycles).arg(runRows).arg(statsCycles);
}

bool Rig::layProc()
{
    // The namespace re-run leads the whole of /proc there (for the routing table).
    const QString root = mmtest::sysRoot() + QStringLiteral("/proc");
    // A link left here has to go first: mkpath() would accept it as the folder, and the links
    // below would then be aimed at its target.
    if (QFileInfo(root).isSymLink())
        QFile::remove(root);
    QDir().mkpath(root);
    for (const QString& e : QDir(QStringLiteral("/proc")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        bool pid = false;
        e.toInt(&pid);
        // Entries that are numbers are processes and come and go, so they get no link; mounts gets
        // none either. Linking a name that already exists just fails, so the function can run
        // again.
        if (!pid && e != QLatin1String("mounts"))
            QFile::link(QStringLiteral("/proc/") + e, root + QLatin1Char('/') + e);
    }
    return true;
}

Rig::Rig(int cameras_)
    : cameras(cameras_)
{
}

Rig::~Rig()
{
    info.stop();
    pictures.stop();
    if (app.running())
        app.stop();
}

bool Rig::prepare(const std::function<void(WizardPara&)>& adjust)
{
    disks.installStandIns();
    disks.addWholeDisk(QStringLiteral("b8:0"), 1000);
    disks.addPartition(QStringLiteral("b8:2"), QStringLiteral("aaaa-sys"), QStringLiteral("sda2"), QStringLiteral("ext4"), 1000,
                       QStringLiteral("root"), QStringLiteral("ata"));
    // This partition is the one start() waits to see mounted, and its UUID names the mount folder
    // in which diskPictures() looks.
    disks.addPartition(QStringLiteral("b8:17"), kDiskUuid, QStringLiteral("sdb1"), QStringLiteral("vfat"), 100,
                       QStringLiteral("PLANT"));
    agente2e::useRealAgent(app);
    // mount and umount stand-ins beside killall and ipcrm: one folder of them (installStandIn).
    app.options.env.insert(QStringLiteral("MM_STALL_WATCH"), QStringLiteral("1"));
    bool ok = false;
    // The returned mask is kept because every later reading of the cycle output is XORed with it.
    // adjust runs after the two settings here, so a caller can override them.
    inverted = cyclee2e::prepareCameras(app, cameras, [&](WizardPara& p) {
        p.useStatistics = 1;
        p.useDiskSaveImage = 1;
        adjust(p);
    }, &ok);
    mmtest::writeFile(app.path(QStringLiteral("cnt_net/config.json")),
                      QJsonDocument(QJsonObject{{"devicename", "press7"}, {"device_worknetfunc", true},
                                                {"device_workvideo", true}, {"device_workapifunc", true}}).toJson());
    return ok;
}

namespace {

int notifications(const mmtest::Appliance& app)
{
    int n = 0;
    for (const mmtest::Appliance::Command& c : app.commands())
        n += c.text.startsWith(QLatin1String("notify-send"));
    return n;
}

} // namespace

bool Rig::start(QString* why)
{
    // Counted before the launch, so that on a restart a notification from the earlier run is not
    // taken for the new one.
    const int notified = notifications(app);
    if (!app.start()) {
        *why = QStringLiteral("the appliance did not start: ") + app.output();
        return false;
    }
    // The waits from here on add up: 30 s for this, 15 and 10 s for the agent, 20 s for Modbus and
    // 15 s for the disk, so a start can take about 90 s before it fails.
    if (!mmtest::waitUntil([&] { return notifications(app) > notified; }, 30000)) {
        *why = QStringLiteral("no start-up notification");
        return false;
    }
    if (!agentRegistered(why))
        return false;
    if (!mmtest::waitUntil([] {
            QTcpSocket s;
            s.connectToHost(QStringLiteral("127.0.0.1"), 502);
            return s.waitForConnected(200);
        }, 20000)) {
        *why = QStringLiteral("Modbus is not listening");
        return false;
    }
    // The space after the device name keeps a longer one such as /dev/sdb10 from matching.
    if (!mmtest::waitUntil([&] { return disks.mounts().join('\n').contains(QStringLiteral("/dev/sdb1 ")); }, 15000)) {
        *why = QStringLiteral("the USB disk was not mounted: ") + disks.calls().join('\n');
        return false;
    }
    return true;
}

bool Rig::agentRegistered(QString* why)
{
    // The flags are sent again on each turn until the control socket answers ok.
    if (!mmtest::waitUntil([&] { return agente2e::control(app, R"(flags {"cntserver": true, "register": true})") == "ok"; }, 15000)) {
        *why = QStringLiteral("the agent's control socket did not answer");
        return false;
    }
    const QString beat = QStringLiteral("/inline/bymain/heartbeat");
    // The baseline is read after the flags were accepted, so only a heartbeat that arrives later
    // counts, not one already in the reports.
    const int beats = agente2e::reports(app, beat).size();
    if (!mmtest::waitUntil([&] { return agente2e::reports(app, beat).size() > beats; }, 10000)) {
        *why = QStringLiteral("no heartbeat reached the agent");
        return false;
    }
    return true;
}

bool Rig::subscribe(QString* why)
{
    if (!info.start(QStringLiteral("sub_info")) || !pictures.start(QStringLiteral("sub_pictures"))) {
        *why = QStringLiteral("a subscriber did not start");
        return false;
    }
    // Holds the answer of the last attempt, so a timeout can show what the appliance replied.
    QJsonObject reply;
    const bool ok = mmtest::waitUntil([&] { return renewSubscriptions(&reply); }, 10000);
    if (!ok)
        *why = QStringLiteral("subscriber_baseinfo: ") + QString::fromUtf8(QJsonDocument(reply).toJson());
    return ok;
}

bool Rig::renewSubscriptions(QJsonObject* reply)
{
    const QJsonArray list{
        QJsonObject{{"subscriber_ip", "127.0.0.1"}, {"subscriber_port", info.port}, {"subscriber_topic", "detected_info"}},
        QJsonObject{{"subscriber_ip", "127.0.0.1"}, {"subscriber_port", pictures.port}, {"subscriber_topic", "detected_picture"}},
    };
    QJsonObject answer;
    api(QStringLiteral("subscriber_baseinfo"), QJsonObject{{"subscriber", list}}, &answer);
    if (reply)
        *reply = answer;
    // Both topics must be listed in the result. A failed request leaves answer empty, which gives
    // a size of 0 and so false.
    return answer.value("result").toObject().value("subscribe_result").toArray().size() == 2;
}

double Rig::trigger(bool partLeft, int pulseMs)
{
    // The picture has to be in place before the pulse, and the board's time is read before it too,
    // so that the returned time precedes whatever the trigger causes.
    app.selectFrame(partLeft ? 1 : 0);
    const double t = cyclee2e::boardNow(app);
    app.triggerInput(0, pulseMs);
    return t;
}

Rig::BoardCycles Rig::boardCycles() const
{
    BoardCycles b;
    // Starting as on means a log that opens with the output on does not count as a cut. For on,
    // off, on, on, off, on the result is 2 cuts, with b.on true from the last word.
    bool wasOn = true;
    for (const cyclee2e::Word& w : cyclee2e::outputWords(app)) {
        b.on = (w.word ^ inverted) & (1 << cycleOutput);
        b.cuts += b.on && !wasOn;
        wasOn = b.on;
    }
    return b;
}

bool Rig::waitForCuts(int cuts, int timeoutMs)
{
    return mmtest::waitUntil([&] { return boardCycles().cuts >= cuts; }, timeoutMs);
}

bool Rig::waitForCycle(int cuts, int timeoutMs)
{
    // The board's log grows with every poll of the link: a long run reads it every 20 ms, not at
    // each turn of a wait.
    QElapsedTimer t;
    t.start();
    for (;;) {
        const BoardCycles b = boardCycles();
        // Enough cuts alone would return in the middle of a cycle; the output must also be off
        // again. The test comes before the timeout check, so it is made at least once.
        if (b.cuts >= cuts && !b.on)
            return true;
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
}

bool Rig::waitForCycleEnd(int timeoutMs)
{
    // Looks only at the latest word, so it also succeeds before a cycle has begun; wait for the
    // cut first. An empty log does not count as an end.
    return mmtest::waitUntil([&] {
        const QList<cyclee2e::Word> words = cyclee2e::outputWords(app);
        return !words.isEmpty() && ((words.last().word ^ inverted) & (1 << cycleOutput)) == 0;
    }, timeoutMs);
}

namespace {

QList<int> ints(const QVariant& v)
{
    QList<int> out;
    // An entry that is not a number becomes 0 and keeps its place, so positions in the list still
    // match the cameras.
    for (const QString& s : v.toStringList())
        out << s.trimmed().toInt();
    return out;
}

// Cycles (OK + NG) of the day counts JSON: every group's summary camera's summary counter.
int statsCycles(const QJsonObject& day)
{
    int n = 0;
    for (const QJsonValue& g : day.value(QStringLiteral("groups")).toArray()) {
        // last() on an empty array yields an undefined value, so a group without data adds 0. OK
        // values 3, 0, 2 and an NG value of 1 add 6.
        const QJsonArray datas = g.toObject().value(QStringLiteral("datas")).toArray();
        const QJsonArray data = datas.last().toObject().value(QStringLiteral("data")).toArray();
        const QJsonObject summary = data.last().toObject();
        for (const char* k : {"OK", "NG"})
            for (const QJsonValue& h : summary.value(QLatin1String(k)).toArray())
                n += h.toInt();
    }
    return n;
}

} // namespace

Counts Rig::counts() const
{
    Counts c;
    c.boardCuts = boardCycles().cuts;
    c.cycleNum = ints(app.countIni(QStringLiteral("list_allcyclenum"))).mid(0, cameras);
    c.allNum = ints(app.countIni(QStringLiteral("list_allnum"))).mid(0, cameras);
    // -1 tells a key that is absent from a count of 0; the API values below use it in the same way
    // for missing fields.
    c.ngCycles = app.countIni(QStringLiteral("gSyncNGcycleNum")).isValid() ? app.countIni(QStringLiteral("gSyncNGcycleNum")).toInt() : -1;
    QJsonObject reply;
    if (api(QStringLiteral("get_product_infos"), QJsonObject(), &reply) == 200) {
        const QJsonObject r = reply.value(QStringLiteral("result")).toObject();
        c.apiDetectAll = r.value(QStringLiteral("detect_all")).toInt(-1);
        c.apiDetectNg = r.value(QStringLiteral("detect_ng")).toInt(-1);
    }
    modbus(c.modbus);
    c.pushedInfo = info.proc ? info.count() : 0;
    c.pushedPictures = pictures.proc ? pictures.count() : 0;
    c.agentCycles = agente2e::reports(app, QStringLiteral("/inline/bymain/detectonceinfo")).size();
    for (const mmtest::Appliance::Record& r : app.records())
        c.runRows += r.type == QLatin1String("run");
    // The day's counts, and the days that ended while the rig ran: a statistics day begins at its
    // start hour (08:00 as shipped), and a run across it finds the earlier cycles in that day's
    // archive file.
    QStringList databases{QStringLiteral("ResStatistics.db")};
    for (const QString& day : QDir(app.path(QStringLiteral("ResStatistics"))).entryList({QStringLiteral("*.db")}, QDir::Files))
        databases << QStringLiteral("ResStatistics/") + day;
    for (const QString& db : databases) {
        const QList<QStringList> rows = app.sql(db, QStringLiteral("SELECT value1 FROM resstatistics WHERE name = 'statisticsjson'"));
        // The max() keeps a negative starting value out of the sum: from -1, files with 12 and 30
        // cycles give 42. If no file has a row, the starting value stays.
        if (!rows.isEmpty())
            c.statsCycles = std::max(c.statsCycles, 0) + statsCycles(QJsonDocument::fromJson(rows.first().value(0).toUtf8()).object());
    }
    return c;
}

bool Rig::modbus(int out[4])
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Reads four holding registers once, numbered from 0, so that the bracketed numbers in the
    // output can serve as indexes into out.
    p.start(QStringLiteral("mbpoll"), {"-m", "tcp", "-0", "-a", "1", "-r", "0", "-c", "4", "-t", "4", "-1", "-p", "502", "127.0.0.1"});
    if (!p.waitForFinished(15000) || p.exitCode() != 0)
        return false;
    const QString text = QString::fromLocal8Bit(p.readAll());
    const QRegularExpression line(QStringLiteral("\\[(\\d+)\\]:\\s+(-?\\d+)"));
    for (auto m = line.globalMatch(text); m.hasNext();) {
        const auto x = m.next();
        const int r = x.captured(1).toInt();
        // A line such as "[2]: 17" sets out[2] to 17. Registers without a line, and all four after
        // a failed call, keep what the caller had in them.
        if (r >= 0 && r < 4)
            out[r] = x.captured(2).toInt();
    }
    return true;
}

int Rig::localPictures(const QString& folder) const
{
    return QDir(app.path(QStringLiteral("alarmimage/") + folder)).entryList({QStringLiteral("*.jpg")}, QDir::Files).size();
}

int Rig::diskPictures(const QString& folder) const
{
    // Only today's folder is counted, so a run across midnight loses sight of its earlier
    // pictures; diskPicturesAllDays() covers that case.
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    return QDir(disks.path(QStringLiteral("/mnt/monitor_") + kDiskUuid + QLatin1Char('/') + day + QLatin1Char('/') + folder))
        .entryList({QStringLiteral("*.jpg")}, QDir::Files).size();
}

int Rig::diskPicturesAllDays(const QString& folder) const
{
    const QDir disk(disks.path(QStringLiteral("/mnt/monitor_") + kDiskUuid));
    int n = 0;
    // Matches eight-character folder names that begin with 20, the yyyyMMdd form, and passes over
    // other folders on the disk.
    for (const QString& day : disk.entryList({QStringLiteral("20??????")}, QDir::Dirs))
        n += QDir(disk.filePath(day + QLatin1Char('/') + folder)).entryList({QStringLiteral("*.jpg")}, QDir::Files).size();
    return n;
}

int api(const QString& route, const QJsonObject& body, QJsonObject* reply)
{
    static int n = 0;
    // Body files rotate through sixteen names, so the 17th call overwrites the file of the first
    // and a long run does not pile them up.
    const QString file = mmtest::writeFile(QStringLiteral("whole_curl%1.json").arg(++n % 16),
                                           QJsonDocument(body).toJson(QJsonDocument::Compact));
    QProcess p;
    // curl writes the status code on a line of its own after the body. The empty Expect header
    // stops it from waiting for a 100-continue, and its 10 s limit ends before the 15 s wait
    // below.
    p.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-w"), QStringLiteral("\n%{http_code}"), QStringLiteral("--max-time"),
                                     QStringLiteral("10"), QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                                     QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("--data-binary"), QLatin1Char('@') + file,
                                     QStringLiteral("http://127.0.0.1:10100/v18/http/") + route});
    p.waitForFinished(15000);
    const QByteArray out = p.readAllStandardOutput();
    // The body may contain newlines itself, so the last one is the divider. When curl gets no
    // answer the code converts to 0, which callers see as a status other than 200.
    const int split = out.lastIndexOf('\n');
    if (reply)
        *reply = QJsonDocument::fromJson(out.left(split)).object();
    return out.mid(split + 1).toInt();
}

} // namespace whole
