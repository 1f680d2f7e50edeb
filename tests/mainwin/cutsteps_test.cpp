// A power cut at each step of the changes the screens make to the operator's data, in a small
// harness instead of the whole appliance: the change runs in a child process of this program (a
// disabled case of CutDriver or CutLogDriver, run on its own) with the fault library preloaded,
// which copies the program folder before every write, rename, link, unlink and fsync inside it: the
// disk as a cut at that step leaves it. Each copy is then started on as the appliance's start-up
// does (the changes it finds left are finished or undone, its databases opened) and must hold
// the data before the change or the data after it, whole and byte for byte; once a step has left
// the new data no later step leaves the old. One step of each change is cut for real (SIGKILL)
// and restarted on the same folder, to show that the copies are what a cut leaves.
#include "editorrig.h"
#include "logfixture.h"

#include "camview/samplefiles.h"
#include "core/changejournal.h"
#include "core/globals.h"
#include "engine/camerainterface.h"
#include "engine/cameramanager.h"
#include "platform/sys/clock.h"
#include "settings/networkmanager.h"
#include "support/modalanswer.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cstdio>
#include <functional>
#include <sched.h>
#include <sys/mount.h>

namespace cutsteps {

// Set in the child: the arm file (its content names the program folder) and the folder the
// program folder is copied to once the change is over.
const char* const kArmVariable = "MM_FAULT_ARM";
const char* const kAfterVariable = "MM_CUT_AFTER";

void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from + QStringLiteral("/."), to});
}

// Where the driven run's program folder lies, kept beside the arm file.
QString placeFile(const QString& arm) { return arm + QStringLiteral(".place"); }

// In the child: the program folder before the change is kept for the parent, and the steps
// inside it count from here on.
void arm()
{
    copyFolder(mmtest::programDir(), qEnvironmentVariable(kAfterVariable) + QStringLiteral(".before"));
    mmtest::writeFile(placeFile(qEnvironmentVariable(kArmVariable)), mmtest::programDir().toUtf8());
    mmtest::writeFile(qEnvironmentVariable(kArmVariable), mmtest::programDir().toUtf8());
}

// In the child: the change is over; the program folder as it left it is kept for the parent.
void disarm()
{
    QFile::remove(qEnvironmentVariable(kArmVariable));
    copyFolder(mmtest::programDir(), qEnvironmentVariable(kAfterVariable));
}

bool driven() { return qEnvironmentVariableIsSet(kArmVariable) && qEnvironmentVariableIsSet(kAfterVariable); }

// ---- the changes, as the screens make them ----

class CutDriver : public EditorTest {
protected:
    void SetUp() override
    {
        if (!driven())
            GTEST_SKIP() << "run by CutSteps in a child process";
        EditorTest::SetUp();
    }
};

// Rectangles of the mould detection of camera 1 in the editing set.
void rectangles(CammerSingleton& s, int count)
{
    s.roiCount[1] = count;
    for (int j = 0; j < count; ++j) {
        s.roiType[1][j] = 0;
        s.shapeType[1][j] = CammerSingleton::ShapeRect;
        s.rect[1][j].rect = QRect(60 * j + 10, 10, 40, 40);
        s.param1[1][j] = 10 + j;
        s.param2[1][j] = 20;
        s.param3[1][j] = 30;
    }
}

// The editor's save: five ROIs stored, then a sixth added and saved.
TEST_F(CutDriver, DISABLED_EditorSave)
{
    buildEditor();
    ASSERT_TRUE(win->openParamDatabase());
    mmtest::ModalAnswer yes(1, 2);
    win->resultState = 3;
    editor->Reset(false);
    rectangles(*sets[0][1], 5);
    editor->SlotSaveData();
    editor->Reset(false);
    rectangles(*sets[0][1], 6);
    arm();
    editor->SlotSaveData();
    disarm();
    EXPECT_EQ(yes.answered(), 2);
    EXPECT_EQ(sets[0][0]->roiCount[1], 6);
}

// Add As Template on a latched NG of camera 1.
TEST_F(CutDriver, DISABLED_AddAsTemplate)
{
    buildEditor();
    gTempNum = 3;
    latchMould({0});
    ASSERT_EQ(win->resultState, 2);
    CammerWidget* v = win->cameraWidgets[0];
    const int d = win->currentDetect;
    const int count = v->templateCount[d];
    win->shownCamera = 0;
    mmtest::ModalAnswer yes(1);
    arm();
    editor->SlotAddTemp();
    ASSERT_TRUE(RiZuDovezo::waitCountsWritten());  // the released latch's file, with the change
    disarm();
    EXPECT_EQ(v->templateCount[d], count + 1);
}

// Resample: the templates but the reference deleted and the ignore masks cleared, as one change.
TEST_F(CutDriver, DISABLED_Resample)
{
    buildEditor();
    // SN.db holds the cameras in use (none here), as Resample stores them again.
    CameraManager* cm = CameraManager::getInstance();
    cm->cameras.clear();
    cm->loadCameraSN();
    for (int c = 0; c < 2; ++c) {
        CammerWidget* v = win->cameraWidgets[c];
        for (int d = 0; d < 2; ++d) {
            mmtest::writeFile(v->templateFile(d, 1), "taught 1");
            mmtest::writeFile(v->templateFile(d, 2), "taught 2");
            v->ignoreMasks[d].setTo(255);
            ASSERT_TRUE(saveIgnoreMask(*v, d));
        }
    }
    mmtest::ModalAnswer yes(1);
    arm();
    win->SlotReTrain();
    disarm();
    EXPECT_FALSE(QFile::exists(win->cameraWidgets[0]->templateFile(1, 2)));
}

// The camera order taken on the camera page: SN.db holds the new order.
TEST_F(CutDriver, DISABLED_CameraOrder)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cutsteps"));
        db.setDatabaseName(mmtest::programDir() + QStringLiteral("/SN.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("create table sysparam(name text, value text)")));
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(q.exec(QStringLiteral("insert into sysparam values('serialNB%1', '%2')")
                                   .arg(i)
                                   .arg(i == 0 ? QStringLiteral("CAM-AAAA-01") : i == 1 ? QStringLiteral("CAM-BBBB-02") : QStringLiteral("0"))));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("cutsteps"));
    CameraManager m;
    m.loadCameraSN();
    _cameraInfo a, b;
    setCameraSerialNumber(a, "CAM-AAAA-01");
    setCameraSerialNumber(b, "CAM-BBBB-02");
    m.cameras = {a, b};
    arm();
    const bool taken = m.resortCameraSN({1, 0});
    disarm();
    EXPECT_TRUE(taken);
}

// Network Apply: the wired and the wireless card lists.
TEST_F(CutDriver, DISABLED_NetworkApply)
{
    mmtest::writeFile(mmtest::sysRoot() + NetworkManager::kWiredList, R"j({"netcard_info":[{"name":"eth0"}]})j");
    mmtest::writeFile(mmtest::sysRoot() + NetworkManager::kWifiList, R"j({"netcard_info":[{"name":"wlan0"}]})j");
    const QJsonArray wired{QJsonObject{{QStringLiteral("name"), QStringLiteral("eth0")}, {QStringLiteral("ip"), QStringLiteral("10.0.0.9")}}};
    const QJsonArray wifi{QJsonObject{{QStringLiteral("name"), QStringLiteral("wlan0")}, {QStringLiteral("ip"), QStringLiteral("10.0.1.9")}}};
    arm();
    const bool written = NetworkManager::writeCardLists(wired, wifi);
    disarm();
    EXPECT_TRUE(written);
}

class CutLogDriver : public logtest::LogWindowTest {
protected:
    void SetUp() override
    {
        if (!driven())
            GTEST_SKIP() << "run by CutSteps in a child process";
        LogWindowTest::SetUp();
    }
};

// The first check after midnight closes the operation log's day.
TEST_F(CutLogDriver, DISABLED_OperationLogDay)
{
    Clock::setFixed(logtest::at("2024-05-06T23:58:30"));
    win->InitCountAndRecord();
    win->InsertRecord(QStringLiteral("before midnight"), QStringLiteral("run"));
    win->InsertRecord(QStringLiteral("last minute"), QStringLiteral("operate"));
    ASSERT_TRUE(RiZuDovezo::waitCountsWritten());
    Clock::setFixed(logtest::at("2024-05-07T00:00:30"));
    arm();
    win->SlotCheckDate();
    disarm();
    EXPECT_EQ(win->recordDay(), QStringLiteral("2024-05-07"));
}

// The counters written to count.ini after a count.
TEST_F(CutLogDriver, DISABLED_Counts)
{
    Clock::setFixed(logtest::at("2024-05-06T10:00:00"));
    win->InitCountAndRecord();
    for (int k = 0; k < 8; ++k)
        gAllNum[k] = 100 + k;
    win->CountWrite();
    ASSERT_TRUE(RiZuDovezo::waitCountsWritten());
    for (int k = 0; k < 8; ++k)
        gAllNum[k] = 200 + k;
    gSyncNGNum = 7;
    arm();
    win->CountWrite();
    ASSERT_TRUE(RiZuDovezo::waitCountsWritten());
    disarm();
}

// ---- the parent ----

struct CutCase {
    const char* name;
    const char* driver;  // Suite.Case
    // Files that follow the change once it is stored (a latch released after the template is
    // on the disk): old while the data is old, old or new once it is new, never new before it.
    QStringList follows = {};
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

using Contents = QMap<QString, QByteArray>;

// A database as its reader finds it: opening it rolls back what a cut left half done, as the
// appliance's opening does; then its schema and every row of every table, in order.
QByteArray dump(const QString& file)
{
    QByteArray out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cutsteps-dump"));
        db.setDatabaseName(file);
        if (!db.open())
            return "does not open: " + db.lastError().text().toUtf8();
        QSqlQuery tables(db);
        if (!tables.exec(QStringLiteral("select name, sql from sqlite_master order by name")))
            out += "no schema: " + tables.lastError().text().toUtf8();
        while (tables.next()) {
            out += tables.value(1).toString().toUtf8() + '\n';
            QSqlQuery rows(db);
            if (!rows.exec(QStringLiteral("select * from \"%1\"").arg(tables.value(0).toString())))
                continue;  // an index
            while (rows.next()) {
                for (int k = 0; k < rows.record().count(); ++k)
                    out += rows.value(k).toString().toUtf8() + '|';
                out += '\n';
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("cutsteps-dump"));
    return out;
}

// nglatch.json as a restart reads it, less the time in the names of the pictures a latch was
// judged on: the result-image writer names a picture by the moment it was judged, and two runs of
// the same change (the driven one and the one cut in its middle) judge at other moments. Which
// camera has a picture, and in which folder (camera, detection, OK or NG), still counts; a file
// that does not read as JSON is compared as it lies.
QByteArray keptLatchRead(const QByteArray& bytes)
{
    QJsonParseError error{};
    QJsonObject o = QJsonDocument::fromJson(bytes, &error).object();
    if (error.error != QJsonParseError::NoError || !o.contains(QStringLiteral("pictures")))
        return bytes;
    QJsonObject pictures = o.value(QStringLiteral("pictures")).toObject();
    for (auto it = pictures.begin(); it != pictures.end(); ++it)
        it.value() = QFileInfo(it.value().toString()).path() + QStringLiteral("/<judged at>.jpg");
    o.insert(QStringLiteral("pictures"), pictures);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// What a reader of the folder sees: each file's bytes, a database by its dump. The hidden file
// a durable write had under way is never read and the next write replaces it: left out.
Contents contents(const QString& folder)
{
    Contents out;
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    for (const QString& f : files)
        if (f.endsWith(QStringLiteral(".db")))
            out[QDir(folder).relativeFilePath(f)] = dump(f);
    for (const QString& f : files) {
        const QString name = QFileInfo(f).fileName();
        if (f.endsWith(QStringLiteral(".db")) || name.endsWith(QStringLiteral("-journal"))
            || (name.startsWith(QLatin1Char('.')) && name.endsWith(QStringLiteral(".new"))) || !QFileInfo::exists(f))
            continue;
        out[QDir(folder).relativeFilePath(f)] =
            name == QLatin1String("nglatch.json") ? keptLatchRead(mmtest::readFile(f)) : mmtest::readFile(f);
    }
    return out;
}

// The copy moved to where the driven run had its program folder (a left change names its files
// by their full paths), and the start-up's part done there: the left changes finished or undone.
// What a reader then sees; the folder is gone afterwards.
Contents startOn(const QString& place, const QString& copy)
{
    if (copy != place)
        QDir(place).removeRecursively();
    if (copy != place && !QDir().rename(copy, place))
        return {{QStringLiteral("(no copy)"), copy.toUtf8()}};
    const QString here = QDir::currentPath();
    QDir::setCurrent(place);
    // Its log lines, one per copy, are the start-up's own.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    recoverInterruptedChanges();
    qInstallMessageHandler(previous);
    QDir::setCurrent(here);
    const Contents out = contents(place);
    QDir(place).removeRecursively();
    return out;
}

QString differenceOf(const Contents& a, const Contents& b)
{
    QStringList d;
    for (auto it = a.begin(); it != a.end(); ++it)
        if (!b.contains(it.key()))
            d << QStringLiteral("only before: ") + it.key();
        else if (b.value(it.key()) != it.value())
            d << QStringLiteral("differs: ") + it.key();
    for (auto it = b.begin(); it != b.end(); ++it)
        if (!a.contains(it.key()))
            d << QStringLiteral("only at the cut: ") + it.key();
    return d.join(QLatin1Char('\n'));
}

// The files of c that follow the change, and the rest (the data of the change).
Contents part(const Contents& c, const QStringList& follows, bool followers)
{
    Contents out;
    for (auto it = c.begin(); it != c.end(); ++it)
        if (follows.contains(it.key()) == followers)
            out.insert(it.key(), it.value());
    return out;
}

// The work folder on a tmpfs, mounted in a mount namespace of this process's own, which the
// children share (the host's mounts are never touched): the start-ups on a hundred copies sync
// each step they take, and on a loaded disk that is most of the case's time. Without a namespace
// of its own the case runs on the disk as it is.
class WorkOnTmpfs {
public:
    explicit WorkOnTmpfs(const QString& dir) : dir_(QFile::encodeName(dir))
    {
        static const bool privateMounts =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        mounted_ = privateMounts && ::mount("tmpfs", dir_.constData(), "tmpfs", 0, "size=256m") == 0;
    }
    ~WorkOnTmpfs()
    {
        if (mounted_)
            ::umount2(dir_.constData(), MNT_DETACH);
    }

private:
    QByteArray dir_;
    bool mounted_ = false;
};

class CutSteps : public ::testing::TestWithParam<CutCase> {
protected:
    // Runs the driver in a child; false when it did not end by itself with its case passed.
    bool drive(const QString& work, const QProcessEnvironment& extra, QString* output, bool* killed)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(MM_FAULT_SHIM));
        env.insert(QStringLiteral("MM_FAULT_DIR"), QStringLiteral("@arm"));
        env.insert(QStringLiteral("MM_FAULT_MAIN"), QStringLiteral("0"));
        env.insert(QStringLiteral("MM_FAULT_EVERY"), QStringLiteral("1"));
        env.insert(QLatin1String(kArmVariable), work + QStringLiteral("/arm"));
        env.insert(QStringLiteral("MM_FAULT_TRACE"), work + QStringLiteral("/trace"));
        env.insert(QLatin1String(kAfterVariable), work + QStringLiteral("/after"));
        env.insert(extra);
        env.remove(QStringLiteral("MM_WHOLE_RUN"));
        // The driven run's program folder beside the copies (a copy is moved where it was).
        QDir().mkpath(work + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("TMPDIR"), work + QStringLiteral("/tmp"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + QLatin1String(GetParam().driver)});
        const bool ended = child.waitForFinished(120000);
        *output = QString::fromLocal8Bit(child.readAll());
        *killed = ended && child.exitStatus() == QProcess::CrashExit;
        return ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
            && output->contains(QStringLiteral("[  PASSED  ] 1 test"));
    }
};

TEST_P(CutSteps, EachStepComesBackAsTheDataBeforeOrAfterWhole)
{
    const CutCase& c = GetParam();
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/mmcut-XXXXXX"));
    ASSERT_TRUE(work.isValid());
    work.setAutoRemove(!qEnvironmentVariableIsSet("MM_KEEP_TEST_DIRS"));
    const WorkOnTmpfs tmpfs(work.path());
    const QString arm = work.path() + QStringLiteral("/arm");
    QString output;
    bool killed = false;
    QProcessEnvironment copies;
    copies.insert(QStringLiteral("MM_FAULT_SNAPSHOTS"), work.path() + QStringLiteral("/steps"));
    ASSERT_TRUE(QDir().mkpath(work.path() + QStringLiteral("/steps")));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(drive(work.path(), copies, &output, &killed)) << output.toStdString();
    const QString place = QString::fromUtf8(mmtest::readFile(placeFile(arm)));
    const QStringList trace = QString::fromUtf8(mmtest::readFile(work.path() + QStringLiteral("/trace"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const int steps = trace.size();
    ASSERT_GT(steps, 0) << "the change took no step";
    ASSERT_FALSE(place.isEmpty());

    const Contents before = startOn(place, work.path() + QStringLiteral("/after.before"));
    const Contents after = startOn(place, work.path() + QStringLiteral("/after"));
    std::vector<Contents> left(size_t(steps) + 1);
    for (int n = 1; n <= steps; ++n)
        left[size_t(n)] = startOn(place, work.path() + QStringLiteral("/steps/%1").arg(n));
    const Contents oldData = part(before, c.follows, false), newData = part(after, c.follows, false);
    ASSERT_NE(oldData, newData) << "the change changed nothing";

    // Step by step: the old data or the new, whole; never the old again after the new; what
    // follows the change never ahead of it.
    QStringList table;
    int firstNew = steps + 1;
    for (int n = 1; n <= steps; ++n) {
        const Contents data = part(left[size_t(n)], c.follows, false), followers = part(left[size_t(n)], c.follows, true);
        const QString step = trace.at(n - 1).simplified().section(QLatin1Char(' '), 2);
        const bool isOld = data == oldData, isNew = data == newData;
        table << QStringLiteral("%1 %2 -> %3").arg(n).arg(step, isOld ? QStringLiteral("old") : isNew ? QStringLiteral("new") : QStringLiteral("MIXED"));
        EXPECT_TRUE(isOld || isNew) << c.name << ": a cut before step " << n << " (" << step.toStdString()
                                    << ") leaves neither the old data nor the new:\nagainst the old:\n"
                                    << differenceOf(oldData, data).toStdString() << "\nagainst the new:\n"
                                    << differenceOf(newData, data).toStdString();
        if (isNew)
            firstNew = std::min(firstNew, n);
        EXPECT_FALSE(isOld && n > firstNew) << c.name << ": the cut before step " << n << " takes the change back after step "
                                            << firstNew << " had made it";
        const Contents followedBefore = part(before, c.follows, true), followedAfter = part(after, c.follows, true);
        if (isOld)
            EXPECT_EQ(followers, followedBefore) << c.name << ": before step " << n << " " << c.follows.join(' ').toStdString()
                                                 << " went ahead of the change";
        else
            EXPECT_TRUE(followers == followedBefore || followers == followedAfter) << c.name << ": step " << n;
    }
    if (qEnvironmentVariableIsSet("MM_CUT_TABLE"))
        std::printf("%s, %d steps:\n  %s\n", c.name, steps, qPrintable(table.join(QStringLiteral("\n  "))));
    else
        std::printf("%s: %d steps, old before step %d, new from it\n", c.name, steps, firstNew);

    // A real cut in the middle, restarted on the same folder: what its copy showed.
    const int middle = (steps + 1) / 2;
    QFile::remove(work.path() + QStringLiteral("/trace"));
    QDir(work.path() + QStringLiteral("/after")).removeRecursively();
    QDir(work.path() + QStringLiteral("/after.before")).removeRecursively();
    QProcessEnvironment cut;
    cut.insert(QStringLiteral("MM_FAULT_AT"), QString::number(middle));
    EXPECT_FALSE(drive(work.path(), cut, &output, &killed));
    ASSERT_TRUE(killed) << "the driven change was not cut at step " << middle << ":\n" << output.toStdString();
    // The killed run's own program folder, as the cut left it.
    const QString killedPlace = QString::fromUtf8(mmtest::readFile(placeFile(arm)));
    ASSERT_TRUE(QFileInfo(killedPlace).isDir());
    const Contents restarted = startOn(killedPlace, killedPlace);
    EXPECT_TRUE(restarted == left[size_t(middle)]) << c.name << ": the cut at step " << middle << " left another disk than its copy:\n"
                                                   << differenceOf(left[size_t(middle)], restarted).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Changes, CutSteps,
                         ::testing::Values(CutCase{"EditorSave", "CutDriver.DISABLED_EditorSave"},
                                           CutCase{"AddAsTemplate", "CutDriver.DISABLED_AddAsTemplate", {QStringLiteral("nglatch.json")}},
                                           CutCase{"Resample", "CutDriver.DISABLED_Resample"},
                                           CutCase{"CameraOrder", "CutDriver.DISABLED_CameraOrder"},
                                           CutCase{"NetworkApply", "CutDriver.DISABLED_NetworkApply"},
                                           CutCase{"OperationLogDay", "CutLogDriver.DISABLED_OperationLogDay"},
                                           CutCase{"Counts", "CutLogDriver.DISABLED_Counts"}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace cutsteps
