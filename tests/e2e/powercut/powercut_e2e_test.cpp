// A power cut at every step of every change of the operator's data, on the real appliance.
//
// Each change (a group restored, a group backed up over an existing one, a group deleted, a
// settings change confirmed, an update package placed) is made once by
// touch on the running appliance with the fault library preloaded (powercut/faultshim.c). From
// the moment the change is asked for, the library numbers every rename, unlink and write of a
// file of the program folder, in the appliance and in every program it starts, and before each
// step N lays a copy of the program folder: the disk as a power cut at step N leaves it. Then the
// real binary is started on every copy (several at once, each in a folder and a network namespace
// of its own, on Qt's offscreen screen), and once it is up its data is compared with the state
// before the change and the state after it: every piece of the operator's data must be one or the
// other, whole, the pieces one change moves must move together, no staging name may be left, and
// where the change kept a journal the appliance must say (a row of the operation log) whether it
// finished or undid the change, matching what is on the disk.
//
// That a copy is the disk of a cut is checked too: for one step of each change the appliance is
// really killed there (SIGKILL of the appliance and of the program taking the step) and the
// folder it leaves is compared with the copy of that step.
//
// The table of each change (step, what it was, the state each piece came back in) is printed.
#include "support/appliance.h"
#include "support/keypad.h"
#include "support/testsupport.h"

#include "core/startupnotices.h"
#include "params/wizardpara.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>

namespace {

const QString kShim = QStringLiteral(MM_FAULT_SHIM);

// Written by others than the appliance's steps: logs, the command log, the binary's output.
const QStringList kSkip = {QStringLiteral("cnt_net/workspace/log"), QStringLiteral("commands.log"),
                           QStringLiteral("appliance.out"), QStringLiteral("xvfb.err"), QStringLiteral(".Xauthority"),
                           QStringLiteral("appliance.pid"), QStringLiteral("simcamera.sock")};
// Never changed by a change: left out of the copies and linked into every restart folder.
const QStringList kLeave = {QStringLiteral("images"), QStringLiteral("help"), QStringLiteral("cnt_net/pynet_monitor"),
                            QStringLiteral("cnt_net/export_result_statistics"), QStringLiteral("sysroot"),
                            QStringLiteral("standins")};

// Screen places on 1920 x 1080 (the settings dialog's corner is at 60, 65).
constexpr int kDialogX = 60, kDialogY = 65;
const QPoint kCameraView(400, 400);
const QPoint kSettingsButton(1800, 320);
const QPoint kAdvanceButton(kDialogX + 1350, kDialogY + 890);
const QPoint kGroupNameEdit(kDialogX + 155, kDialogY + 145);
const QPoint kBackupButton(kDialogX + 372, kDialogY + 145);
const QPoint kRestoreButton(kDialogX + 372, kDialogY + 210);
const QPoint kDeleteButton(kDialogX + 372, kDialogY + 275);
const QPoint kFactoryButton(kDialogX + 1630 + 75, kDialogY + 335 + 25);
const QPoint kSemiAuto(1010, 257);
const QPoint kConfirm(1710, 930);
const QPoint kYes(960 - 375 + 215, 540 - 185 + 285);

QString md5(const QByteArray& b)
{
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex());
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString sqlite(const QString& db, const QString& query)
{
    return QFileInfo::exists(db) ? run(QStringLiteral("sqlite3"), {db, query}) : QStringLiteral("(none)");
}

// Files below folder/sub (names matching filter, relative to folder): "<name> <md5>" each.
QStringList filesBelow(const QString& folder, const QString& sub, const QStringList& filter = {})
{
    QStringList out;
    const QDir base(folder);
    QDirIterator it(base.filePath(sub), filter, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out << base.relativeFilePath(path) + QLatin1Char(' ') + md5(mmtest::readFile(path));
    }
    out.sort();
    return out;
}

// The operator's data of a program folder, piece by piece, as text to compare.
using Pieces = QMap<QString, QString>;

Pieces pieces(const QString& f)
{
    Pieces p;
    QStringList setUp{sqlite(f + QStringLiteral("/PARAM.db"), QStringLiteral(".dump"))};
    for (const QString& d : QDir(f).entryList({QStringLiteral("cammer*")}, QDir::Dirs, QDir::Name))
        setUp << filesBelow(f, d);
    p[QStringLiteral("set-up")] = setUp.join(QLatin1Char('\n'));
    p[QStringLiteral("active group")] = QString::fromUtf8(mmtest::readFile(f + QStringLiteral("/sysadd.txt")));
    QStringList groups;
    for (const QString& e : filesBelow(f, QStringLiteral("paraGroup")))
        if (!e.contains(QLatin1String("/.")))
            groups << e;
    p[QStringLiteral("groups")] = groups.join(QLatin1Char('\n'));
    p[QStringLiteral("log")] = sqlite(f + QStringLiteral("/RECORD.db"),
                                      QStringLiteral("SELECT recordtime, remarks, recordtype FROM RECORD "
                                                     "WHERE recordtype <> 'info' ORDER BY rowid"))
                               + filesBelow(f, QStringLiteral("RECORD")).join(QLatin1Char('\n'));
    QStringList statistics;
    const QString counts = QStringLiteral("SELECT value1 FROM resstatistics WHERE name='statisticsjson'");
    statistics << QStringLiteral("live: ") + sqlite(f + QStringLiteral("/ResStatistics.db"), counts);
    for (const QString& e : QDir(f + QStringLiteral("/ResStatistics")).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name))
        statistics << e + QStringLiteral(": ") + sqlite(f + QStringLiteral("/ResStatistics/") + e, counts);
    p[QStringLiteral("statistics")] = statistics.join(QLatin1Char('\n'));
    p[QStringLiteral("day start")] = QString::fromUtf8(mmtest::readFile(f + QStringLiteral("/resstatistics.json")));
    p[QStringLiteral("counters")] = QString::fromUtf8(mmtest::readFile(f + QStringLiteral("/cnt_net/workspace/count.ini")));
    p[QStringLiteral("update")] = filesBelow(f, QString(), {QStringLiteral("newupdate*")}).join(QLatin1Char('\n'));
    p[QStringLiteral("pictures")] = filesBelow(f, QStringLiteral("alarmimage")).join(QLatin1Char('\n'));
    return p;
}

// Names a change uses for its staging, and temporary names of the durable writes: none may be
// left once the appliance is up again.
QStringList leftovers(const QString& f)
{
    QStringList out;
    const QStringList top = QDir(f).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& e : top)
        if ((e.startsWith(QLatin1Char('.')) && e != QLatin1String(".Xauthority")) || e.endsWith(QLatin1String(".tmp"))
            || e.endsWith(QLatin1String(".part")))
            out << e;
    for (const QString& e : QDir(f + QStringLiteral("/paraGroup")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (e.startsWith(QLatin1Char('.')))
            out << QStringLiteral("paraGroup/") + e;
    for (const QString& e : QDir(f + QStringLiteral("/ResStatistics")).entryList(QDir::Files))
        if (!e.endsWith(QLatin1String(".db")))
            out << QStringLiteral("ResStatistics/") + e;
    return out;
}

// ---- the appliance started again on a folder ----

// The binary under test: MM_APPLIANCE_BIN (as for the appliance the change is driven on), else the
// build's.
QString binary()
{
    return qEnvironmentVariableIsEmpty("MM_APPLIANCE_BIN") ? mmtest::binaryDir() + QStringLiteral("/bin/mouldmonitor")
                                                           : qEnvironmentVariable("MM_APPLIANCE_BIN");
}

// The real binary in its own folder, network namespace and system root, on Qt's offscreen screen,
// without the simulated board: up once its start-up has sent the desktop notification.
class Restart {
public:
    Restart(const QString& folder, const QProcessEnvironment& extra) : folder_(folder)
    {
        QDir().mkpath(folder + QStringLiteral("/sysroot/dev"));
        QDir().mkpath(folder + QStringLiteral("/sysroot/root"));
        QFile::link(folder, folder + QStringLiteral("/sysroot/root/bin-ZAV"));
        // The simulated cameras answer on a socket of this folder.
        const QString scenario = folder + QStringLiteral("/scenario.json");
        QJsonObject s = QJsonDocument::fromJson(mmtest::readFile(scenario)).object();
        s.insert(QStringLiteral("control"), folder + QStringLiteral("/simcamera.sock"));
        mmtest::writeFile(scenario, QJsonDocument(s).toJson());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "MM_STANDIN_DIR", "LD_PRELOAD"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("MM_UNDER_TEST"), QStringLiteral("1"));
        env.insert(QStringLiteral("MM_SYSROOT"), folder + QStringLiteral("/sysroot"));
        env.insert(QStringLiteral("MM_COMMAND_LOG"), folder + QStringLiteral("/commands.log"));
        env.insert(QStringLiteral("MM_SIM_CAMERAS"), scenario);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"), QStringLiteral("/opt/Qt5.15.7/plugins/platforms"));
        for (const QString& k : extra.keys())
            env.insert(k, extra.value(k));
        proc_.setProcessEnvironment(env);
        proc_.setWorkingDirectory(folder);
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        proc_.setStandardOutputFile(folder + QStringLiteral("/appliance.out"));
        proc_.setStandardInputFile(QProcess::nullDevice());
        proc_.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("--"), QStringLiteral("setpriv"),
                                                 QStringLiteral("--pdeathsig"), QStringLiteral("KILL"), QStringLiteral("--"),
                                                 binary()});
        proc_.waitForStarted(10000);
    }
    ~Restart() { stop(); }
    bool up() const
    {
        return mmtest::readFile(folder_ + QStringLiteral("/commands.log")).contains("notify-send");
    }
    bool ended() const { return proc_.state() == QProcess::NotRunning; }
    void stop()
    {
        if (proc_.state() != QProcess::NotRunning) {
            ::kill(pid_t(proc_.processId()), SIGKILL);
            proc_.waitForFinished(10000);
        }
    }
    QString output() const { return QString::fromUtf8(mmtest::readFile(folder_ + QStringLiteral("/appliance.out"))).right(3000); }

private:
    QString folder_;
    QProcess proc_;
};

// ---- a change and its run ----

struct Change {
    const char* name;
    // What moves together (a change that leaves one of them before and another after is half).
    QStringList together;
    // The journal the change keeps ("" for none) and the rows of the start-up's message when it
    // finished and when it undid the change.
    const char* journal;
    int finishedRow, undoneRow;
    // The folder before the start (app.prepare() done).
    std::function<void(mmtest::Appliance&)> lay;
    // On the running appliance: everything up to the touch that makes the change.
    std::function<bool(mmtest::Appliance&)> approach;
    // That touch.
    std::function<bool(mmtest::Appliance&)> begin;
    // The change is over (nothing of it writes any more).
    std::function<bool(mmtest::Appliance&)> ended;
    bool fakeClock = false;
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

bool tapAndWait(mmtest::Appliance& app, QPoint at, int settleMs = 700)
{
    const bool ok = app.tap(at.x(), at.y());
    QThread::msleep(settleMs);
    return ok;
}

// The settings dialog on its advanced page, behind the factory code.
bool openAdvancedPage(mmtest::Appliance& app)
{
    if (!tapAndWait(app, kCameraView) || !tapAndWait(app, kSettingsButton, 2500) || !tapAndWait(app, kAdvanceButton))
        return false;
    QString why;
    const bool typed = mmtest::typeOnShuffledKeypad(app, QStringLiteral("6294"), &why);
    EXPECT_TRUE(typed) << why.toStdString();
    QThread::msleep(800);
    return typed;
}

// The character keypad's top left corner: its face is painted in (200, 251, 240).
QPoint keypadOrigin(const QImage& shot)
{
    const QRgb face = qRgb(200, 251, 240);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) == face)
                return QPoint(x - 1, y - 1);
    return QPoint(-1, -1);
}

// The shipped PARAM.db with one of its texts set, so that two copies differ.
void layParamDb(const QString& path, const QString& alarmPassword)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(path);
    QFile::copy(mmtest::binaryDir() + QStringLiteral("/shipped/paraGroup/default/PARAM.db"), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    sqlite(path, QStringLiteral("UPDATE sysparam SET value='%1' WHERE name='alarmPassword'").arg(alarmPassword));
}

void layGroup(mmtest::Appliance& app, const QString& name, const QByteArray& tag)
{
    for (const char* d : {"cammer11", "cammer12"})
        mmtest::writeFile(app.path(QStringLiteral("paraGroup/%1/%2/template0.bmp").arg(name, QLatin1String(d))),
                          tag + ' ' + d);
    layParamDb(app.path(QStringLiteral("paraGroup/%1/PARAM.db").arg(name)), QString::fromLatin1(tag));
}

void layLiveSetUp(mmtest::Appliance& app)
{
    for (const char* d : {"cammer11", "cammer12"})
        mmtest::writeFile(app.path(QStringLiteral("%1/template0.bmp").arg(QLatin1String(d))), QByteArray("live ") + d);
}

std::vector<Change> changes()
{
    using mmtest::Appliance;
    return {
        {"Restore", {QStringLiteral("set-up")}, "restore", NoticeRow::kRestoreFinished, NoticeRow::kRestoreUndone,
         [](Appliance& app) {
             layLiveSetUp(app);
             layGroup(app, QStringLiteral("A"), "A");
             // The list shows the active group "A" chosen: the restore keeps sysadd.txt as it is.
             mmtest::writeFile(app.path(QStringLiteral("sysadd.txt")), "0\n");
         },
         [](Appliance& app) { return openAdvancedPage(app) && tapAndWait(app, kRestoreButton, 1000); },
         [](Appliance& app) { return app.tap(kYes.x(), kYes.y()); },
         [](Appliance& app) { return app.waitForCommand(QRegularExpression(QStringLiteral("^reboot")), 30000); }},
        {"BackupOverAGroup", {QStringLiteral("groups"), QStringLiteral("active group")}, "backup", NoticeRow::kBackupFinished, NoticeRow::kBackupUndone,
         [](Appliance& app) {
             layLiveSetUp(app);
             layGroup(app, QStringLiteral("64"), "old");
             mmtest::writeFile(app.path(QStringLiteral("paraGroup/64/cammer13/template0.bmp")), "a detection gone since");
             mmtest::writeFile(app.path(QStringLiteral("sysadd.txt")), "-1\n");
         },
         [](Appliance& app) {
             if (!openAdvancedPage(app) || !tapAndWait(app, kGroupNameEdit, 800))
                 return false;
             const QString shot = mmtest::programDir() + QStringLiteral("_keypad.png");
             app.screenshot(shot);
             const QPoint at = keypadOrigin(QImage(shot).convertToFormat(QImage::Format_RGB32));
             if (at.x() < 0)
                 return false;
             for (const int id : {5, 3})  // "1234567890_": 6 and 4
                 tapAndWait(app, at + QPoint(10 + 70 * id + 32, 10 + 32), 300);
             // Backup, its question, then the question whether to cover "64".
             return tapAndWait(app, kBackupButton, 800) && tapAndWait(app, kYes, 1500);
         },
         [](Appliance& app) { return app.tap(kYes.x(), kYes.y()); },
         [](Appliance& app) {
             return app.waitForLog(QRegularExpression(QStringLiteral("change: backup 64 finished")), 30000);
         }},
        {"Delete", {QStringLiteral("groups"), QStringLiteral("active group")}, "delete", NoticeRow::kDeleteFinished, NoticeRow::kDeleteUndone,
         [](Appliance& app) {
             layGroup(app, QStringLiteral("A"), "A");
             layGroup(app, QStringLiteral("B"), "B");
             mmtest::writeFile(app.path(QStringLiteral("sysadd.txt")), "0\n");  // "A", chosen in the list
         },
         [](Appliance& app) { return openAdvancedPage(app) && tapAndWait(app, kDeleteButton, 1000); },
         [](Appliance& app) { return app.tap(kYes.x(), kYes.y()); },
         [](Appliance& app) {
             return app.waitForLog(QRegularExpression(QStringLiteral("change: delete A finished")), 30000);
         }},
        {"Confirm", {QStringLiteral("set-up")}, "", 0, 0,
         [](Appliance&) {},
         [](Appliance& app) {
             return tapAndWait(app, kCameraView) && tapAndWait(app, kSettingsButton, 2500) && tapAndWait(app, kSemiAuto, 500)
                 && tapAndWait(app, kConfirm, 2000);
         },
         [](Appliance& app) { return app.tap(kYes.x(), kYes.y()); },
         [](Appliance& app) {
             return mmtest::waitUntil([&] {
                 for (const Appliance::Record& r : app.records())
                     if (r.type == QLatin1String("set"))
                         return true;
                 return false;
             }, 30000);
         }},
        {"UpdatePackage", {QStringLiteral("update")}, "update", NoticeRow::kUpdateFinished, NoticeRow::kUpdateUndone,
         [](Appliance& app) {
             mmtest::writeFile(app.path(QStringLiteral("paraGroup/default/20clearsh.tar.gz")), QByteArray(300000, 'f'));
             mmtest::writeFile(app.path(QStringLiteral("newupdate.tar.gz")), "an earlier package");
             mmtest::writeFile(app.path(QStringLiteral("newupdate.zip")), "an earlier package of another kind");
         },
         [](Appliance& app) { return openAdvancedPage(app) && tapAndWait(app, kFactoryButton, 1000); },
         [](Appliance& app) { return app.tap(kYes.x(), kYes.y()); },
         [](Appliance& app) { return app.waitForCommand(QRegularExpression(QStringLiteral("^reboot")), 30000); }},
    };
}

// The copy of the program folder as the library lays it, made by the test (the state once the
// change is over).
void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir base(from);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = base.relativeFilePath(path);
        bool out = false;
        for (const QString& s : kSkip + kLeave)
            out = out || rel == s || rel.startsWith(s + QLatin1Char('/'));
        if (out)
            continue;
        const QFileInfo info(path);
        if (info.isSymLink())
            QFile::link(info.symLinkTarget(), to + QLatin1Char('/') + rel);
        else if (info.isDir())
            QDir().mkpath(to + QLatin1Char('/') + rel);
        else
            QFile::copy(path, to + QLatin1Char('/') + rel);
    }
}

// A restart folder from a copy: the copy, and links to what never changes.
QString restartFolder(const QString& original, const QString& copy, const QString& to)
{
    run(QStringLiteral("cp"), {QStringLiteral("-a"), copy, to});
    for (const QString& e : kLeave) {
        if (e == QLatin1String("sysroot") || e == QLatin1String("standins"))
            continue;
        if (QFileInfo::exists(original + QLatin1Char('/') + e)) {
            QDir().mkpath(QFileInfo(to + QLatin1Char('/') + e).path());
            QFile::link(original + QLatin1Char('/') + e, to + QLatin1Char('/') + e);
        }
    }
    return to;
}

struct Outcome {
    bool up = false;
    Pieces pieces;
    QStringList leftovers;
    QStringList notices;  // "info" rows other than the ready row
    QString output;
};

// Starts the binary on each folder, `parallel` at a time, and reads what it left once up.
std::vector<Outcome> restartAll(const QStringList& folders, const QProcessEnvironment& env, int parallel = 4)
{
    std::vector<Outcome> out(size_t(folders.size()));
    const QString ready = QStringLiteral("%1");
    const QString lastRow = QStringLiteral("SELECT coalesce(max(rowid), 0) FROM RECORD");
    for (int from = 0; from < folders.size(); from += parallel) {
        std::vector<std::unique_ptr<Restart>> batch;
        QStringList rowsBefore;
        for (int i = from; i < folders.size() && i < from + parallel; ++i) {
            rowsBefore << sqlite(folders.at(i) + QStringLiteral("/RECORD.db"), lastRow).trimmed();
            batch.push_back(std::make_unique<Restart>(folders.at(i), env));
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 90000) {
            bool all = true;
            for (const auto& r : batch)
                all = all && (r->up() || r->ended());
            if (all)
                break;
            QThread::msleep(100);
        }
        for (size_t k = 0; k < batch.size(); ++k) {
            Outcome& o = out[size_t(from) + k];
            o.up = batch[k]->up();
            batch[k]->stop();
            o.output = batch[k]->output();
            const QString folder = folders.at(from + int(k));
            o.pieces = pieces(folder);
            o.leftovers = leftovers(folder);
            // The rows of this start: "info", after the last row the copy held.
            const QStringList rows = sqlite(folder + QStringLiteral("/RECORD.db"),
                                            QStringLiteral("SELECT remarks FROM RECORD WHERE recordtype = 'info' AND rowid > %1 "
                                                           "ORDER BY rowid").arg(rowsBefore.at(int(k)).toLongLong()))
                                         .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (const QString& r : rows) {
                bool isReady = false;
                for (int lan = 0; lan < 4; ++lan)
                    isReady = isReady || r.startsWith(mmtest::uiText(150, lan).section(ready, 0, 0));
                if (!isReady)
                    o.notices << r;
            }
        }
    }
    return out;
}

// The fault library in the appliance's environment.
void preload(mmtest::Appliance& app, const QString& work, int cutAt)
{
    QStringList skip = kSkip;
    app.options.env.insert(QStringLiteral("LD_PRELOAD"), kShim);
    app.options.env.insert(QStringLiteral("MM_FAULT_DIR"), app.dir());
    app.options.env.insert(QStringLiteral("MM_FAULT_SKIP"), skip.join(QLatin1Char(':')));
    app.options.env.insert(QStringLiteral("MM_FAULT_LEAVE"), kLeave.join(QLatin1Char(':')));
    app.options.env.insert(QStringLiteral("MM_FAULT_ARM"), work + QStringLiteral("/armed"));
    app.options.env.insert(QStringLiteral("MM_FAULT_TRACE"), work + QStringLiteral("/trace"));
    if (cutAt > 0)
        app.options.env.insert(QStringLiteral("MM_FAULT_AT"), QString::number(cutAt));
    else
        app.options.env.insert(QStringLiteral("MM_FAULT_SNAPSHOTS"), work + QStringLiteral("/copies"));
}

QStringList traceLines(const QString& work)
{
    QStringList out;
    for (const QString& l : QString::fromUtf8(mmtest::readFile(work + QStringLiteral("/trace"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out << l.simplified();
    return out;
}

// Empties the test's program folder for another appliance (the stand-ins stay).
void clearProgramFolder()
{
    const QDir dir(mmtest::programDir());
    for (const QString& e : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (e == QLatin1String("standins"))
            continue;
        const QFileInfo info(dir.filePath(e));
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
}

// Drives the change on an appliance with the library loaded; true once the change is over.
bool drive(mmtest::Appliance& app, const Change& c, const QString& work, int cutAt)
{
    app.prepare();
    c.lay(app);
    preload(app, work, cutAt);
    if (!app.start())
        return false;
    if (!app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send")), 30000) || !c.approach(app))
        return false;
    mmtest::writeFile(work + QStringLiteral("/armed"), "armed");
    if (!c.begin(app))
        return false;
    if (cutAt > 0)
        return mmtest::waitUntil([&] { return !app.running(); }, 60000);
    const bool over = c.ended(app);
    QThread::msleep(300);  // the last step's library call has returned
    QFile::remove(work + QStringLiteral("/armed"));
    return over;
}

class PowerCut : public ::testing::TestWithParam<Change> {};

} // namespace

TEST_P(PowerCut, EveryStepLeavesTheStateBeforeOrAfterWholeAndSaysWhich)
{
    ASSERT_TRUE(QFileInfo::exists(kShim)) << kShim.toStdString();
    const Change c = GetParam();
    QElapsedTimer clock;
    clock.start();
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/powercut-XXXXXX"));
    ASSERT_TRUE(work.isValid());
    QDir().mkpath(work.path() + QStringLiteral("/copies"));

    // The change, made once, with a copy of the folder before each of its steps.
    mmtest::Appliance app;
    ASSERT_TRUE(drive(app, c, work.path(), 0)) << "the change did not run through";
    app.stop();
    const QStringList trace = traceLines(work.path());
    const int steps = trace.size();
    ASSERT_GT(steps, 0) << "no step of the change was seen";
    // The state after it: copy number steps + 1.
    copyFolder(app.dir(), work.path() + QStringLiteral("/copies/%1").arg(steps + 1));
    const qint64 driven = clock.elapsed();

    QStringList folders;
    for (int n = 1; n <= steps + 1; ++n)
        folders << restartFolder(app.dir(), work.path() + QStringLiteral("/copies/%1").arg(n),
                                 work.path() + QStringLiteral("/restart-%1").arg(n));
    const std::vector<Outcome> outcomes = restartAll(folders, QProcessEnvironment());
    const Pieces before = outcomes.front().pieces;
    const Pieces after = outcomes.back().pieces;
    for (const QString& piece : c.together)
        EXPECT_NE(before.value(piece), after.value(piece)) << piece.toStdString() << " does not change";

    std::printf("%s: %d steps (drive %.1f s, %d restarts %.1f s)\n", c.name, steps, driven / 1000.0, steps + 1,
                (clock.elapsed() - driven) / 1000.0);
    std::printf("  %-4s %-60s %s\n", "step", "cut before", "back as (pieces that differ before/after)");
    for (int n = 1; n <= steps + 1; ++n) {
        const Outcome& o = outcomes[size_t(n - 1)];
        SCOPED_TRACE(QStringLiteral("%1, cut before step %2 of %3: %4")
                         .arg(QLatin1String(c.name)).arg(n).arg(steps)
                         .arg(n <= steps ? trace.at(n - 1) : QStringLiteral("(after the last step)"))
                         .toStdString());
        ASSERT_TRUE(o.up) << "the appliance did not come up again:\n" << o.output.toStdString();
        QStringList states;
        QString moved;  // the state of the pieces that move together
        for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
            const QString& piece = it.key();
            if (before.value(piece) == after.value(piece)) {
                EXPECT_EQ(o.pieces.value(piece), before.value(piece)) << piece.toStdString() << " changed";
                continue;
            }
            const QString now = o.pieces.value(piece);
            const QString state = now == before.value(piece) ? QStringLiteral("before")
                                  : now == after.value(piece) ? QStringLiteral("after")
                                                              : QStringLiteral("HALF");
            EXPECT_NE(state, QStringLiteral("HALF")) << piece.toStdString() << " is neither as before nor as after:\n"
                                                     << now.toStdString() << "\n-- before:\n" << before.value(piece).toStdString()
                                                     << "\n-- after:\n" << after.value(piece).toStdString();
            if (c.together.contains(piece)) {
                EXPECT_TRUE(moved.isEmpty() || moved == state) << piece.toStdString() << " is " << state.toStdString()
                                                                << ", another piece of the change " << moved.toStdString();
                moved = state;
            }
            states << piece + QLatin1Char(' ') + state;
        }
        EXPECT_EQ(o.leftovers, QStringList()) << "left over";
        // Where the copy holds the change's journal, the appliance says what it did with it.
        const bool journal = *c.journal
            && QFileInfo::exists(work.path() + QStringLiteral("/copies/%1/.changes/%2.journal").arg(n).arg(QLatin1String(c.journal)));
        QStringList expected;
        if (journal) {
            const int row = moved == QLatin1String("after") ? c.finishedRow : c.undoneRow;
            const QString subject = QJsonDocument::fromJson(mmtest::readFile(
                work.path() + QStringLiteral("/copies/%1/.changes/%2.journal").arg(n).arg(QLatin1String(c.journal))))
                                        .object().value(QStringLiteral("subject")).toString();
            expected << mmtest::uiText(row, 0).replace(QStringLiteral("%1"), subject);
        }
        EXPECT_EQ(o.notices, expected);
        std::printf("  %-4d %-60s %s%s\n", n, qPrintable(n <= steps ? trace.at(n - 1).section(QLatin1Char(' '), 2) : QStringLiteral("-")),
                    qPrintable(states.join(QStringLiteral(", "))), journal ? " (said)" : "");
    }

    // A copy is the disk of a cut: killed for real at a step in the middle, the appliance leaves
    // the folder that step's copy holds, and starts again into the same state.
    const int middle = (steps + 1) / 2;
    QTemporaryDir cutWork(QDir::tempPath() + QStringLiteral("/powercut-XXXXXX"));
    clearProgramFolder();
    {
        mmtest::Appliance killed;
        ASSERT_TRUE(drive(killed, c, cutWork.path(), middle)) << "the appliance was not stopped at step " << middle;
        killed.stop();
        copyFolder(killed.dir(), cutWork.path() + QStringLiteral("/left"));
        const QString copy = work.path() + QStringLiteral("/copies/%1").arg(middle);
        const QString left = cutWork.path() + QStringLiteral("/left");
        // The operation log's rows carry the time of day of each run: compared without it. The
        // simulated board's log and the screenshots are the test's own. A rollback journal begins
        // with a nonce SQLite draws for each transaction: its bytes differ from run to run (what it
        // holds is compared through the restart of every copy above).
        const QString differences = run(QStringLiteral("diff"), {QStringLiteral("-r"), QStringLiteral("-x"), QStringLiteral("RECORD.db*"),
                                                                 QStringLiteral("-x"), QStringLiteral("*-journal"),
                                                                 QStringLiteral("-x"), QStringLiteral("boardsim*.log"),
                                                                 QStringLiteral("-x"), QStringLiteral("*.png"), copy, left});
        EXPECT_TRUE(differences.isEmpty()) << "the cut at step " << middle << " left another disk than its copy:\n"
                                           << differences.toStdString();
        const QString rows = QStringLiteral("SELECT remarks, recordtype FROM RECORD ORDER BY rowid");
        EXPECT_EQ(sqlite(left + QStringLiteral("/RECORD.db"), rows), sqlite(copy + QStringLiteral("/RECORD.db"), rows));
    }
    std::printf("%s: %.1f s in all\n", c.name, clock.elapsed() / 1000.0);
}

INSTANTIATE_TEST_SUITE_P(Changes, PowerCut, ::testing::ValuesIn(changes()),
                         [](const ::testing::TestParamInfo<Change>& i) { return std::string(i.param.name); });
