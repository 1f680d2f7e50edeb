// A power cut at every step of every change of the operator's data, on the real appliance.
//
// Each change (a group restored, a group backed up over an existing one, a group deleted, a
// settings change confirmed, a statistics day archived, an update package placed) is made once by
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
#include "support/screenstates.h"
#include "support/sqlshell.h"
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
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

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
    return QFileInfo::exists(db) ? mmtest::sqlShellText(db, query) : QStringLiteral("(none)");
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

// The counts of a statistics file, a piece for each day ("statistics <date>"): a line per camera
// and detection with a count, naming the file and the sums of its OK and NG hours. A day counted
// twice shows in two files, a day lost in none, a day cut short in its sums; a day without any count
// (the empty file a start lays) shows nothing, as no file at all.
void addCounts(Pieces& p, const QString& db, const QString& name)
{
    const QString text = sqlite(db, QStringLiteral("SELECT value1 FROM resstatistics WHERE name='statisticsjson'"));
    const QJsonObject day = QJsonDocument::fromJson(text.toUtf8()).object();
    if (QFileInfo::exists(db) && !text.trimmed().isEmpty() && day.isEmpty()) {
        p[QStringLiteral("statistics unreadable")] += name + QLatin1Char('\n');
        return;
    }
    const auto sum = [](const QJsonValue& hours) {
        qint64 n = 0;
        for (const QJsonValue& h : hours.toArray())
            n += qint64(h.toDouble());
        return n;
    };
    const QString date = day.value(QStringLiteral("date")).toString();
    for (const QJsonValue& g : day.value(QStringLiteral("groups")).toArray())
        for (const QJsonValue& c : g.toObject().value(QStringLiteral("datas")).toArray())
            for (const QJsonValue& d : c.toObject().value(QStringLiteral("data")).toArray()) {
                const qint64 ok = sum(d.toObject().value(QStringLiteral("OK")));
                const qint64 ng = sum(d.toObject().value(QStringLiteral("NG")));
                if (ok || ng)
                    p[QStringLiteral("statistics ") + date] += QStringLiteral("%1: camera %2 detection %3 OK %4 NG %5\n")
                                                                  .arg(name)
                                                                  .arg(c.toObject().value(QStringLiteral("cameraID")).toInt())
                                                                  .arg(d.toObject().value(QStringLiteral("detectID")).toInt())
                                                                  .arg(ok).arg(ng);
            }
}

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
    // The rows without their times, which differ from run to run: the archived days' (a start on a
    // later date moves the day's rows into RECORD/<date>.db), then the current day's.
    const QString rows = QStringLiteral("SELECT remarks, recordtype FROM RECORD WHERE recordtype <> 'info' ORDER BY rowid");
    QString log;
    for (const QString& day : QDir(f + QStringLiteral("/RECORD")).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name))
        log += sqlite(f + QStringLiteral("/RECORD/") + day, rows);
    p[QStringLiteral("log")] = log + sqlite(f + QStringLiteral("/RECORD.db"), rows);
    addCounts(p, f + QStringLiteral("/ResStatistics.db"), QStringLiteral("live"));
    for (const QString& e : QDir(f + QStringLiteral("/ResStatistics")).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name))
        addCounts(p, f + QStringLiteral("/ResStatistics/") + e, e);
    p[QStringLiteral("day start")] = QString::fromUtf8(mmtest::readFile(f + QStringLiteral("/resstatistics.json")));
    p[QStringLiteral("counters")] = QString::fromUtf8(mmtest::readFile(f + QStringLiteral("/cnt_net/workspace/count.ini")));
    p[QStringLiteral("update")] = filesBelow(f, QString(), {QStringLiteral("newupdate*")}).join(QLatin1Char('\n'));
    // A picture's name is the time it was taken: its folder and its bytes stand for it.
    QStringList pictures = filesBelow(f, QStringLiteral("alarmimage"));
    for (QString& e : pictures)
        e = e.section(QLatin1Char('/'), 0, -2) + QLatin1Char(' ') + e.section(QLatin1Char(' '), -1);
    pictures.sort();
    p[QStringLiteral("pictures")] = pictures.join(QLatin1Char('\n'));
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
// without the simulated board: up once its start-up has sent the desktop notification and the
// statistics have ended what the start gave them (a closed day the start finds in the live file
// is archived on the statistics' own thread, which may still be at it when the window is up).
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
        if (!mmtest::readFile(folder_ + QStringLiteral("/commands.log")).contains("notify-send"))
            return false;
        static const QRegularExpression begun(QStringLiteral("statistics: the live file holds the day \\S+ instead of \\S+ - archiving it"));
        static const QRegularExpression ended(QStringLiteral("statistics: the day \\S+ (is archived|could not be archived)"));
        const QString log = logText();
        if (log.count(begun) > log.count(ended))
            return false;
        // Each start-up notice is handed to the operation log's writer thread just before the
        // notification: up once its row is written, else a kill now would take the queued row
        // with it and the start would look as if it had said nothing.
        static const QRegularExpression notice(QStringLiteral("start-up notice: ([^\n]*)"));
        for (auto it = notice.globalMatch(log); it.hasNext();) {
            QString text = it.next().captured(1);
            const QString query = QStringLiteral("SELECT count(*) FROM RECORD WHERE remarks = '%1'")
                                      .arg(text.replace(QLatin1Char('\''), QStringLiteral("''")));
            if (sqlite(folder_ + QStringLiteral("/RECORD.db"), query).trimmed().toInt() < 1)
                return false;
        }
        return true;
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
    // The log files of this start (the copies hold none: the folder's log is left out of them).
    QString logText() const
    {
        const QDir dir(folder_ + QStringLiteral("/cnt_net/workspace/log"));
        QString text;
        for (const QString& name : dir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name))
            text += QString::fromUtf8(mmtest::readFile(dir.filePath(name)));
        return text;
    }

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
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

// The approach's screen grabs lie beside the program folder, out of every copy.
QString screenPath()
{
    return mmtest::programDir() + QStringLiteral("_screen.png");
}

// A tap, then the screen it asks for.
bool tapFor(mmtest::Appliance& app, QPoint at, const std::function<bool(const QImage&)>& shows)
{
    return app.tap(at.x(), at.y()) && app.waitForScreen(screenPath(), shows);
}

// The settings dialog on its advanced page, behind the factory code.
bool openAdvancedPage(mmtest::Appliance& app)
{
    if (!tapFor(app, kCameraView, mmtest::sideMenuShown) || !tapFor(app, kSettingsButton, mmtest::settingsShown)
        || !tapFor(app, kAdvanceButton, mmtest::passwordBoxShown))
        return false;
    QString why;
    const bool typed = mmtest::typeOnShuffledKeypad(app, QStringLiteral("6294"), &why);
    EXPECT_TRUE(typed) << why.toStdString();
    return typed && app.waitForScreen(screenPath(), mmtest::advancedPageShown);
}

// The part of the screen a question box covers.
QImage questionArea(const QImage& s)
{
    return s.copy(QRect(960 - 375, 540 - 185, 750, 370));
}

// Yes to the question on the screen, then another question (not the same box again).
bool yesForAnotherQuestion(mmtest::Appliance& app)
{
    if (!app.waitForScreen(screenPath(), mmtest::questionShown))
        return false;
    const QImage first = questionArea(QImage(screenPath()));
    return tapFor(app, kYes, [&](const QImage& s) { return mmtest::questionShown(s) && questionArea(s) != first; });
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

// The system parameters of a PARAM.db changed through the parameter set itself.
void adjustParams(const QString& paramDb, const std::function<void(WizardPara&)>& adjust)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("powercut"));
        db.setDatabaseName(paramDb);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        WizardPara p;
        p.loadFrom(q);
        adjust(p);
        ASSERT_TRUE(p.saveTo(q));
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("powercut"));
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

// The live set-up's templates are no pictures: the start says in a box, as wide as its lines, that
// their detections are not judged. Confirmed as the operator would, before he goes on.
bool confirmStartBox(mmtest::Appliance& app)
{
    return mmtest::confirmMessageBox(app, screenPath());
}

// The statistics days of the test, taken from the clock once for the whole program: every
// appliance of a run that goes on past midnight lays and judges the same closed day. The day
// starts twelve hours away from that moment, so that no appliance of the test sees its day end
// while the test runs (the new day of the drive and of the killed run would differ).
struct StatisticsDays {
    QString closed;  // the day the live file holds when the change begins: it closed days ago
    int startHour;
};

const StatisticsDays& statisticsDays()
{
    static const StatisticsDays days = [] {
        const QDateTime now = QDateTime::currentDateTime();
        return StatisticsDays{now.date().addDays(-3).toString(QStringLiteral("yyyy-MM-dd")), (now.time().hour() + 12) % 24};
    }();
    return days;
}

// A statistics day of `date` with one OK in every hour of every counter of one camera.
QJsonObject countsOfADay(const QString& date)
{
    QJsonArray ones, zeros;
    for (int i = 0; i < 24; ++i) {
        ones.append(1);
        zeros.append(0);
    }
    auto camera = [&](int id) {
        QJsonArray data;
        for (int d : {0, 1, -1})
            data.append(QJsonObject{{"detectID", d}, {"OK", ones}, {"NG", zeros}});
        return QJsonObject{{"cameraID", id}, {"data", data}};
    };
    const int start = statisticsDays().startHour;
    const QJsonObject group{{"groupName", "default"}, {"morningStart", start}, {"nightStart", (start + 12) % 24}, {"cameraCount", 1},
                            {"detectCount", 2}, {"datas", QJsonArray{camera(0), camera(-1)}}};
    return QJsonObject{{"date", date}, {"groups", QJsonArray{group}}};
}

QString closedDay()
{
    return statisticsDays().closed;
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
         [](Appliance& app) {
             return confirmStartBox(app) && openAdvancedPage(app) && tapFor(app, kRestoreButton, mmtest::questionShown);
         },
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
             // "1234567890_": 6 and 4; Backup, its question, then the question whether to cover "64".
             return confirmStartBox(app) && openAdvancedPage(app)
                 && mmtest::typeOnCharacterKeypad(app, kGroupNameEdit, {5, 3}, screenPath())
                 && tapFor(app, kBackupButton, mmtest::questionShown) && yesForAnotherQuestion(app);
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
         [](Appliance& app) { return openAdvancedPage(app) && tapFor(app, kDeleteButton, mmtest::questionShown); },
         [](Appliance& app) { return app.tap(kYes.x(), kYes.y()); },
         [](Appliance& app) {
             return app.waitForLog(QRegularExpression(QStringLiteral("change: delete A finished")), 30000);
         }},
        {"Confirm", {QStringLiteral("set-up")}, "", 0, 0,
         [](Appliance&) {},
         [](Appliance& app) {
             return tapFor(app, kCameraView, mmtest::sideMenuShown) && tapFor(app, kSettingsButton, mmtest::settingsShown)
                 && tapFor(app, kSemiAuto, mmtest::semiAutoTicked) && tapFor(app, kConfirm, mmtest::questionShown);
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
        // The first count of a day archives the closed day the live file still holds (the program
        // ran on past the day's start without a count). A start also archives a day it finds closed
        // in the live file: a cut before the archive step is whole once the appliance is up again.
        {"StatisticsArchive", {QStringLiteral("statistics ") + closedDay()}, "", 0, 0,
         [](Appliance& app) {
             // The cycle's picture is kept (not written and pruned again within the change).
             adjustParams(app.path(QStringLiteral("PARAM.db")), [](WizardPara& p) {
                 p.useStatistics = 1;
                 p.picNumOK = 10;
             });
             const QString live = app.path(QStringLiteral("ResStatistics.db"));
             QFile::copy(app.path(QStringLiteral("ResStatisticsNULL.db")), live);
             QFile::setPermissions(live, QFile::ReadOwner | QFile::WriteOwner);
             const QString json = QString::fromUtf8(QJsonDocument(countsOfADay(closedDay())).toJson(QJsonDocument::Compact));
             sqlite(live, QStringLiteral("CREATE TABLE IF NOT EXISTS resstatistics (name TEXT PRIMARY KEY, value1 TEXT NOT NULL, "
                                         "value2 TEXT NOT NULL); INSERT OR REPLACE INTO resstatistics VALUES('statisticsjson', '%1', '')")
                              .arg(json));
             const int start = statisticsDays().startHour, end = (start + 12) % 24;
             const QDateTime dayStart(QDate::fromString(closedDay(), QStringLiteral("yyyy-MM-dd")), QTime(start, 0));
             mmtest::writeFile(app.path(QStringLiteral("resstatistics.json")),
                               QJsonDocument(QJsonObject{{"time", QString::number(dayStart.toSecsSinceEpoch())},
                                                         {"morningsStart", start}, {"morningsEnd", end},
                                                         {"nightStart", end}, {"nightEnd", start}})
                                   .toJson());
         },
         // Up with the closed day still in the live file (no roll-over yet).
         [](Appliance& app) { return app.countLog(QStringLiteral("is archived")) == 0; },
         [](Appliance& app) { return app.triggerInput(0, 300); },
         [](Appliance& app) {
             return app.waitForLog(QRegularExpression(QStringLiteral("statistics: the day %1 is archived").arg(closedDay())), 30000)
                 && mmtest::waitUntil([&] { return app.countIni(QStringLiteral("list_allcyclenum")).toStringList().value(0) == "1"; },
                                      10000);
         }},
        {"UpdatePackage", {QStringLiteral("update")}, "update", NoticeRow::kUpdateFinished, NoticeRow::kUpdateUndone,
         [](Appliance& app) {
             mmtest::writeFile(app.path(QStringLiteral("paraGroup/default/20clearsh.tar.gz")), QByteArray(300000, 'f'));
             mmtest::writeFile(app.path(QStringLiteral("newupdate.tar.gz")), "an earlier package");
             mmtest::writeFile(app.path(QStringLiteral("newupdate.zip")), "an earlier package of another kind");
         },
         [](Appliance& app) { return openAdvancedPage(app) && tapFor(app, kFactoryButton, mmtest::questionShown); },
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
    QStringList notices;  // the start-up's notices (rows of the operation log)
    QString output;
};

// Starts the binary on each folder, `parallel` at a time, and reads what it left once up. Each
// one is stopped as soon as it is up (or has ended), and the next folder starts in its place: none
// runs on beside the slower ones of its batch.
std::vector<Outcome> restartAll(const QStringList& folders, const QProcessEnvironment& env, int parallel = 4)
{
    std::vector<Outcome> out(size_t(folders.size()));
    const QString lastRow = QStringLiteral("SELECT coalesce(max(rowid), 0) FROM RECORD");
    struct Running {
        int index;
        QString rowBefore;
        std::unique_ptr<Restart> restart;
        QElapsedTimer since;
    };
    std::vector<Running> running;
    int next = 0;
    while (next < folders.size() || !running.empty()) {
        while (next < folders.size() && int(running.size()) < parallel) {
            Running r;
            r.index = next;
            r.rowBefore = sqlite(folders.at(next) + QStringLiteral("/RECORD.db"), lastRow).trimmed();
            r.restart = std::make_unique<Restart>(folders.at(next), env);
            r.since.start();
            running.push_back(std::move(r));
            ++next;
        }
        bool finished = false;
        for (auto it = running.begin(); it != running.end();) {
            if (!it->restart->up() && !it->restart->ended() && it->since.elapsed() < 90000) {
                ++it;
                continue;
            }
            finished = true;
            Outcome& o = out[size_t(it->index)];
            o.up = it->restart->up();
            it->restart->stop();
            o.output = it->restart->output();
            const QString folder = folders.at(it->index);
            o.pieces = pieces(folder);
            o.leftovers = leftovers(folder);
            // The rows of this start: "info", after the last row the copy held.
            const QStringList rows = sqlite(folder + QStringLiteral("/RECORD.db"),
                                            QStringLiteral("SELECT remarks FROM RECORD WHERE recordtype = 'info' AND rowid > %1 "
                                                           "ORDER BY rowid").arg(it->rowBefore.toLongLong()))
                                         .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // Of them the start-up's notices of changes and damaged files (not, say, a board that
            // does not answer: the restarts run without one).
            for (const QString& r : rows) {
                bool isNotice = false;
                for (int row = NoticeRow::kRestoreFinished; row <= NoticeRow::kStatisticsSetAside; ++row)
                    for (int lan = 0; lan < 4; ++lan)
                        isNotice = isNotice || r.startsWith(mmtest::uiText(row, lan).section(QStringLiteral("%1"), 0, 0));
                if (isNotice)
                    o.notices << r;
            }
            it = running.erase(it);
        }
        if (!finished)
            QThread::msleep(50);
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

// Ends the counting: the library takes every step under the trace file's lock, so once the test
// holds it no step is under way, and none counts after the arming file is gone.
void disarm(const QString& work)
{
    const int fd = ::open(QFile::encodeName(work + QStringLiteral("/trace")).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::flock(fd, LOCK_EX);
    QFile::remove(work + QStringLiteral("/armed"));
    if (fd >= 0) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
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
    // A touch or a trigger that the cut ends half-way does not fail the drive.
    const bool begun = c.begin(app);
    if (cutAt > 0)
        return mmtest::waitUntil([&] { return !app.running(); }, 60000);
    if (!begun)
        return false;
    const bool over = c.ended(app);
    disarm(work);
    return over;
}

// The state each piece of the data an appliance came back up with is in ("<piece> before|after"):
// fails where a piece is neither as before nor as after the change, where pieces the change moves
// together are not in the same state (*moved: theirs), where a staging name is left, and where the
// start-up did not say what it did with a journal `folder` held before the start.
QStringList judge(const Outcome& o, const Pieces& before, const Pieces& after, const Change& c, const QString& folder,
                  QString* moved)
{
    QStringList states;
    QStringList names = before.keys() + after.keys() + o.pieces.keys();
    names.removeDuplicates();
    names.sort();
    for (const QString& piece : names) {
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
            EXPECT_TRUE(moved->isEmpty() || *moved == state) << piece.toStdString() << " is " << state.toStdString()
                                                              << ", another piece of the change " << moved->toStdString();
            *moved = state;
        }
        states << piece + QLatin1Char(' ') + state;
    }
    EXPECT_EQ(o.leftovers, QStringList()) << "left over";
    // Where the folder held the change's journal, the appliance says what it did with it.
    const QString journal = folder + QStringLiteral("/.changes/%1.journal").arg(QLatin1String(c.journal));
    QStringList expected;
    if (*c.journal && QFileInfo::exists(journal)) {
        const int row = *moved == QLatin1String("after") ? c.finishedRow : c.undoneRow;
        const QString subject = QJsonDocument::fromJson(mmtest::readFile(journal)).object().value(QStringLiteral("subject")).toString();
        expected << mmtest::uiText(row, 0).replace(QStringLiteral("%1"), subject);
        states << QStringLiteral("(said)");
    }
    EXPECT_EQ(o.notices, expected);
    return states;
}

// A trace's steps without their numbers and processes, the temporary files' numbers left out.
QStringList stepsOf(const QStringList& trace, int count)
{
    QStringList out;
    for (int i = 0; i < count && i < trace.size(); ++i)
        out << trace.at(i).section(QLatin1Char(' '), 2).replace(QRegularExpression(QStringLiteral("#\\d+ \\(deleted\\)")),
                                                                 QStringLiteral("#temporary"));
    return out;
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
        QString moved;
        const QStringList states = judge(o, before, after, c, work.path() + QStringLiteral("/copies/%1").arg(n), &moved);
        std::printf("  %-4d %-60s %s\n", n, qPrintable(n <= steps ? trace.at(n - 1).section(QLatin1Char(' '), 2) : QStringLiteral("-")),
                    qPrintable(states.join(QStringLiteral(", "))));
    }

    // A copy is the disk of a cut: killed for real at a step in the middle, the appliance leaves
    // the folder that step's copy holds (where the threads of the change took the steps up to it
    // in the same order as in the run with the copies), and starts again as that copy does.
    const int middle = (steps + 1) / 2;
    QTemporaryDir cutWork(QDir::tempPath() + QStringLiteral("/powercut-XXXXXX"));
    clearProgramFolder();
    {
        mmtest::Appliance killed;
        ASSERT_TRUE(drive(killed, c, cutWork.path(), middle)) << "the appliance was not stopped at step " << middle;
        killed.stop();
        const QString left = cutWork.path() + QStringLiteral("/left");
        copyFolder(killed.dir(), left);
        const QString copy = work.path() + QStringLiteral("/copies/%1").arg(middle);
        if (stepsOf(traceLines(cutWork.path()), middle) == stepsOf(trace, middle)) {
            // The operation log's rows carry the time of day of each run: compared without it (and
            // the day it names, time.txt, may have changed between the runs). The simulated board's
            // log and the screenshots are the test's own. A rollback journal begins with a nonce
            // SQLite draws for each transaction: its bytes differ from run to run (what it holds is
            // compared through the restarts).
            const QString differences = run(QStringLiteral("diff"), {QStringLiteral("-r"), QStringLiteral("-x"), QStringLiteral("RECORD.db*"),
                                                                     QStringLiteral("-x"), QStringLiteral("time.txt"),
                                                                     QStringLiteral("-x"), QStringLiteral("*-journal"),
                                                                     QStringLiteral("-x"), QStringLiteral("boardsim*.log"),
                                                                     QStringLiteral("-x"), QStringLiteral("*.png"), copy, left});
            EXPECT_TRUE(differences.isEmpty()) << "the cut at step " << middle << " left another disk than its copy:\n"
                                               << differences.toStdString();
            const QString rows = QStringLiteral("SELECT remarks, recordtype FROM RECORD ORDER BY rowid");
            EXPECT_EQ(sqlite(left + QStringLiteral("/RECORD.db"), rows), sqlite(copy + QStringLiteral("/RECORD.db"), rows));
        } else {
            std::printf("%s: the killed run took its first %d steps in another order; its disk is judged by its restart\n",
                        c.name, middle);
        }
        const std::vector<Outcome> again = restartAll({restartFolder(killed.dir(), left, cutWork.path() + QStringLiteral("/restart"))},
                                                      QProcessEnvironment());
        SCOPED_TRACE(QStringLiteral("%1, killed at step %2").arg(QLatin1String(c.name)).arg(middle).toStdString());
        ASSERT_TRUE(again.front().up) << "the appliance did not come up again:\n" << again.front().output.toStdString();
        QString moved;
        std::printf("  killed at %d: %s\n", middle, qPrintable(judge(again.front(), before, after, c, left, &moved).join(QStringLiteral(", "))));
    }
    std::printf("%s: %.1f s in all\n", c.name, clock.elapsed() / 1000.0);
}

INSTANTIATE_TEST_SUITE_P(Changes, PowerCut, ::testing::ValuesIn(changes()),
                         [](const ::testing::TestParamInfo<Change>& i) { return std::string(i.param.name); });
