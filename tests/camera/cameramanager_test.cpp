// The camera manager: plug-in loading, the remembered serial numbers in SN.db, the camera order
// they give, the choice between real and simulated cameras and the creation of camera objects.
#include "camtest.h"

#include "engine/cameramanager.h"
#include "platform/sys/commandrunner.h"
#include "support/filesizelimit.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMap>
#include <QPluginLoader>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Builds the smallest record the tests need. The id plays no part in the serial number, so two
// records may share a serial and still be told apart; setCameraSerialNumber puts the text into the
// record's fixed-size field.
_cameraInfo cam(const QByteArray& serial, int id = 0, const QString& plugin = "fake")
{
    _cameraInfo c;
    c.id = id;
    c.pluginName = plugin;
    setCameraSerialNumber(c, serial);
    return c;
}

// Turns camera records into text that compares and prints easily. An id other than zero is
// appended, so a twin with id 2 shows as "CAM-AAAA-01#2", while id 0 leaves the bare serial
// number.
QStringList serials(const QVector<_cameraInfo>& list)
{
    QStringList out;
    for (const _cameraInfo& c : list)
        out << cameraSerialNumber(c) + (c.id ? QString("#%1").arg(c.id) : QString());
    return out;
}

// A plug-in that lives in the test: it reports a fixed list and counts the requests for cameras.
// The cameras it hands out stay in made and are deleted by its destructor, so a test must neither
// delete them nor use them after the plug-in is gone.
class FakePlugin : public CameraInterface {
public:
    FakePlugin(const QString& name, int flags, QVector<_cameraInfo> list, const QString& tag = QString())
        : m_name(name), m_flags(flags), m_list(std::move(list)), m_tag(tag) {}
    ~FakePlugin() override { qDeleteAll(made); }
    QString pluginName() override { return m_name; }
    int typeFlags() override { return m_flags; }
    QVector<_cameraInfo> findCameras() override { return m_list; }
    CameraInterface* createCamera(_cameraInfo info) override
    {
        ++asked;
        auto* c = new CameraInterface;
        // The tag goes into the object name because two fakes may share one plug-in name; only the
        // tag then shows which of them made the camera.
        c->setObjectName(m_tag + ":" + cameraSerialNumber(info));
        made.push_back(c);
        return c;
    }
    int asked = 0;
    std::vector<CameraInterface*> made;
private:
    QString m_name;
    int m_flags;
    QVector<_cameraInfo> m_list;
    QString m_tag;
};

// SN.db of the program folder, written and read on a connection of its own.
void writeSnDb(const QMap<QString, QString>& rows, bool withTable = true)
{
    {
        // The inner block is needed: the database handle and the query must be destroyed before
        // removeDatabase is called, or Qt warns that the connection is still in use. The same
        // pattern returns in readSnDb.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture");
        db.setDatabaseName(mmtest::programDir() + "/SN.db");
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        if (withTable)
            q.exec("create table sysparam(name text, value text)");
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            // The values are bound, not pasted into the statement, so serial numbers with quotes
            // reach the table unchanged.
            q.prepare("insert into sysparam values(?, ?)");
            q.addBindValue(it.key());
            q.addBindValue(it.value());
            q.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("fixture");
}

// Reads the whole table back, independently of the manager. When the file does not open or has no
// table the map stays empty, and the comparison in the test then fails with a readable difference.
QMap<QString, QString> readSnDb()
{
    QMap<QString, QString> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture");
        db.setDatabaseName(mmtest::programDir() + "/SN.db");
        if (db.open()) {
            QSqlQuery q("select name, value from sysparam", db);
            while (q.next())
                rows.insert(q.value(0).toString(), q.value(1).toString());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("fixture");
    return rows;
}

// Describes the full table as the manager keeps it: eight rows, serialNB0 to serialNB7, with "0"
// wherever no value is given. For {A, B} that is A, B and six zeros; values after the eighth are
// ignored.
QMap<QString, QString> snRows(const QStringList& values)
{
    QMap<QString, QString> rows;
    for (int i = 0; i < 8; ++i)
        rows.insert(QString("serialNB%1").arg(i), values.value(i, "0"));
    return rows;
}

// Eleven characters each, so all three lie within the 8 to 256 characters that count as a serial
// number when SN.db is loaded.
const QString A = "CAM-AAAA-01";
const QString B = "CAM-BBBB-02";
const QString C = "CAM-CCCC-03";

} // namespace

TEST(CameraManagerOrder, RememberedSerialNumbersComeFirstInTheirOrder)
{
    struct Case {
        const char* what;
        QStringList remembered;
        QVector<_cameraInfo> found;
        QStringList expected;
    };
    // In the first case B, C, A are found and A, B are remembered: A moves to the front, B
    // follows, and C, which is not remembered, comes last. Cameras that are not remembered keep
    // the order in which they were found, as the case with C and A shows.
    const Case cases[] = {
        {"remembered A, B; found B, C, A", {A, B}, {cam(B.toUtf8()), cam(C.toUtf8()), cam(A.toUtf8())}, {A, B, C}},
        {"twins take one place, the later-found first", {A},
         {cam(A.toUtf8(), 1), cam("X-CAMERA-9"), cam(A.toUtf8(), 2)}, {A + "#2", A + "#1", "X-CAMERA-9"}},
        {"nothing remembered: discovery order", {}, {cam(C.toUtf8()), cam(A.toUtf8())}, {C, A}},
        {"a remembered camera that is gone leaves no gap", {"GONE-CAMERA", B},
         {cam(A.toUtf8()), cam(B.toUtf8())}, {B, A}},
        {"serial numbers compare case-sensitively", {"cam-aaaa-01"}, {cam(B.toUtf8()), cam(A.toUtf8())}, {B, A}},
        {"no camera found", {A, B}, {}, {}},
    };
    for (const Case& c : cases) {
        CameraManager m;
        // Sets the two lists directly, so sortCamera is tried without SN.db or any plug-in.
        m.serialNumbers = QVector<QString>(c.remembered.begin(), c.remembered.end());
        m.cameras = c.found;
        m.sortCamera();
        EXPECT_EQ(serials(m.cameras), c.expected) << c.what;
    }
}

TEST(CameraManagerOrder, ASerialNumberFillingTheWholeFieldIsReadWithinIt)
{
    _cameraInfo full;
    // The field holds 100 bytes, all of them used here, so its reader has to stop at the field's
    // size instead of looking for a NUL. The other letter in deviceData would show up in the text
    // if the reading ran on into it.
    std::memset(full.serialNumber, 'Z', sizeof full.serialNumber);  // no terminating NUL
    std::memset(full.deviceData, 'D', sizeof full.deviceData);
    CameraManager m;
    m.serialNumbers = {QString(100, 'Z')};
    m.cameras = {cam(A.toUtf8()), full};
    m.sortCamera();
    ASSERT_EQ(m.cameras.size(), 2);
    EXPECT_EQ(cameraSerialNumber(m.cameras[0]), QString(100, 'Z'));
    // resetCameraSN takes the remembered numbers from the cameras in their present order, so after
    // the sort the full-length number stands before A.
    m.resetCameraSN();
    EXPECT_EQ(m.serialNumbers, (QVector<QString>{QString(100, 'Z'), A}));
}

TEST(CameraManagerSn, StoredValuesCountAsSerialNumbersByTheirLength)
{
    struct Case { const char* what; QStringList stored; QVector<QString> remembered; };
    // Loading keeps the values of 8 to 256 characters and closes the gaps. The "0" of an unused
    // row is one character long and so drops out by the same length rule as "SEVEN-7".
    const Case cases[] = {
        {"a gap moves later numbers up", {A, "0", B}, {A, B}},
        {"7 characters are no serial number", {"SEVEN-7", A}, {A}},
        {"8 characters are", {"EIGHT-08"}, {"EIGHT-08"}},
        {"256 characters are", {QString(256, 'L')}, {QString(256, 'L')}},
        {"257 characters are not", {QString(257, 'L'), B}, {B}},
        {"all empty", {}, {}},
    };
    for (const Case& c : cases) {
        // The file has to go before each case: with the old table still there, creating it would
        // fail and the new rows would be added to those of the previous case.
        QFile::remove(mmtest::programDir() + "/SN.db");
        writeSnDb(snRows(c.stored));
        CameraManager m;
        m.loadCameraSN();
        EXPECT_EQ(m.serialNumbers, c.remembered) << c.what;
        // No recorded command means that the file was accepted; an unusable SN.db would have led
        // to "sync" and "reboot".
        EXPECT_TRUE(CommandRunner::instance().recorded().isEmpty()) << c.what;
    }
}

TEST(CameraManagerSn, SavingWritesTheRememberedNumbersAndZeroesTheRest)
{
    writeSnDb(snRows({A, "0", B, "0", "0", "0", "0", C}));
    CameraManager m;
    m.loadCameraSN();
    ASSERT_EQ(m.serialNumbers, (QVector<QString>{A, B, C}));
    m.saveCameraSN();
    // The numbers came from rows 0, 2 and 7 and go back to rows 0, 1 and 2. Row 7 must be reset to
    // "0", or C would be stored twice and be loaded twice at the next start.
    EXPECT_EQ(readSnDb(), snRows({A, B, C}));
}

TEST(CameraManagerSn, AMissingFileOrTableIsCreatedSoTheOrderCanBeRemembered)
{
    struct Case { const char* what; bool file; bool table; };
    const Case cases[] = {{"no SN.db", false, false}, {"SN.db without its table", true, false},
                          {"SN.db with only some rows", true, true}};
    for (const Case& c : cases) {
        QFile::remove(mmtest::programDir() + "/SN.db");
        // The third case stores a single row, serialNB1, so B is remembered although row 0 does
        // not exist. The save must then add the missing rows as well as change the existing one,
        // since all eight are expected afterwards.
        if (c.file)
            writeSnDb(c.table ? QMap<QString, QString>{{"serialNB1", B}} : QMap<QString, QString>{}, c.table);
        {
            CameraManager m;
            m.loadCameraSN();
            EXPECT_EQ(m.serialNumbers, c.table ? QVector<QString>{B} : QVector<QString>{}) << c.what;
            m.cameras = {cam(C.toUtf8()), cam(A.toUtf8())};
            m.resetCameraSN();
            m.saveCameraSN();
        }
        EXPECT_EQ(readSnDb(), snRows({C, A})) << c.what;
        EXPECT_TRUE(CommandRunner::instance().recorded().isEmpty()) << c.what;
    }
}

TEST(CameraManagerSn, AnUnusableFileIsReplacedByTheFactoryCopyAndTheMachineRestarted)
{
    struct Case { const char* what; std::function<void()> make; };
    const Case cases[] = {
        {"not a database", [] { mmtest::writeFile("SN.db", QByteArray(4096, 'x')); }},
        {"a folder", [] { QDir().mkpath(mmtest::programDir() + "/SN.db"); }},
    };
    for (const Case& c : cases) {
        // SN.db may be a folder or a file after the previous case, and each of the two calls
        // removes just one of these kinds.
        QDir(mmtest::programDir() + "/SN.db").removeRecursively();
        QFile::remove(mmtest::programDir() + "/SN.db");
        c.make();
        mmtest::writeFile("paraGroup/default/SN.db", "the factory's SN.db");
        // The commands of the previous case would otherwise still be in the record, and the exact
        // comparison below would fail.
        CommandRunner::instance().clearRecords();
        CameraManager m;
        m.loadCameraSN();
        // The order matters: sync writes buffered data to the disk, so the replaced file is there
        // before the restart.
        EXPECT_EQ(CommandRunner::instance().recorded(),
                  (QStringList{"sync", "reboot"}))
            << c.what;
        // The factory copy is laid whole before the restart, where the file could be replaced.
        if (QFileInfo("SN.db").isFile())
            EXPECT_EQ(mmtest::readFile("SN.db"), "the factory's SN.db") << c.what;
        EXPECT_TRUE(m.serialNumbers.isEmpty()) << c.what;
    }
}

TEST(CameraManagerSn, SerialNumbersAreStoredVerbatimWhateverTheyHold)
{
    // Pasted into a statement, this text would end the string and drop the table; the second
    // serial number has a lone quote that would break the syntax. Both must come back from a new
    // manager exactly as they were stored.
    const QString nasty = "CAM'); drop table sysparam; --";
    writeSnDb(snRows({}));
    {
        CameraManager m;
        m.loadCameraSN();
        m.cameras = {cam(nasty.toUtf8()), cam("O'NEIL-CAM-7")};
        m.resetCameraSN();
        m.saveCameraSN();
    }
    EXPECT_EQ(readSnDb(), snRows({nasty, "O'NEIL-CAM-7"}));
    CameraManager again;
    again.loadCameraSN();
    EXPECT_EQ(again.serialNumbers, (QVector<QString>{nasty, "O'NEIL-CAM-7"}));
}

TEST(CameraManagerSn, ANewOrderIsSavedOnlyWhenItIsAPermutation)
{
    struct Case { const char* what; QVector<int> order; bool taken; QStringList saved; };
    // Each entry is an index into the cameras, listed in the order shown: {1, 0} puts camera 1, B,
    // first. Only as many entries as there are cameras are looked at, so the 2 in {1, 0, 2} is
    // ignored. Those that count must be a permutation of 0 to their number less one, which is why
    // {0} is taken and {1} is not.
    const Case cases[] = {
        {"cameras A, B shown as B, A", {1, 0}, true, {B, A}},
        {"unchanged order", {0, 1}, true, {A, B}},
        {"longer order: only the cameras count", {1, 0, 2}, true, {B, A}},
        {"shorter order: fewer remembered", {0}, true, {A}},
        {"a position twice", {0, 0}, false, {C}},
        {"a position past the cameras", {2, 0}, false, {C}},
        {"a negative position", {-1, 0}, false, {C}},
        {"a short order pointing past itself", {1}, false, {C}},
    };
    for (const Case& c : cases) {
        QFile::remove(mmtest::programDir() + "/SN.db");
        // C belongs to neither camera, so a refused order can be recognised: both SN.db and the
        // list in memory still hold C alone.
        writeSnDb(snRows({C}));
        {
            CameraManager m;
            m.loadCameraSN();
            m.cameras = {cam(A.toUtf8()), cam(B.toUtf8())};
            EXPECT_EQ(m.resortCameraSN(c.order), c.taken) << c.what;
            if (!c.taken)
                EXPECT_EQ(m.serialNumbers, QVector<QString>{C}) << c.what << ": nothing changed";
        }
        EXPECT_EQ(readSnDb(), snRows(c.saved)) << c.what;
    }
}

// A new order SN.db does not take (a full disk) is refused whole: SN.db keeps the old order, the
// manager keeps it too, and no row claims the new one.
TEST(CameraManagerSn, AnOrderSnDbDoesNotTakeLeavesTheOldOne)
{
    writeSnDb(snRows({C, B}));
    CameraManager m;
    m.loadCameraSN();
    m.cameras = {cam(A.toUtf8()), cam(B.toUtf8())};
    {
        mmtest::FileSizeLimit full(0);
        EXPECT_FALSE(m.resortCameraSN({1, 0}));
        // This puts A and B into the list in memory. The failed save must undo that too, since the
        // list is expected to be C, B again below.
        m.resetCameraSN();
        EXPECT_FALSE(m.saveCameraSN());
    }
    EXPECT_EQ(m.serialNumbers, (QVector<QString>{C, B}));
    EXPECT_EQ(readSnDb(), snRows({C, B}));
    // The refusal leaves nothing behind that blocks a later attempt: the same order is taken once
    // the limit has gone out of scope.
    EXPECT_TRUE(m.resortCameraSN({1, 0}));  // room again
    EXPECT_EQ(readSnDb(), snRows({B, A}));
}

TEST(CameraManagerFind, RealCamerasWinAndSimulatedOnesStandInWhenThereIsNone)
{
    struct Case {
        const char* what;
        std::vector<std::tuple<QString, int, QVector<_cameraInfo>>> plugins;
        QStringList cameras;
        bool simulated;
        QStringList simulatedList;
    };
    const _cameraInfo r1 = cam("REAL-0001"), r2 = cam("REAL-0002"), s1 = cam("SIMU-0001"), s2 = cam("SIMU-0002"),
                      t1 = cam("HEAT-0001");
    // The int is the plug-in's type flags: 0 is simulated, 1 and 2 are real. What decides is
    // whether a real camera was found, not whether a real plug-in is present: "gige" with an empty
    // list still leaves the simulated camera in use.
    const Case cases[] = {
        {"real and simulated", {{"sim", 0, {s1}}, {"gige", 1, {r1, r2}}}, {"REAL-0001", "REAL-0002"}, false, {"SIMU-0001"}},
        {"a thermal plug-in is real", {{"sim", 0, {s1}}, {"heat", 2, {t1}}}, {"HEAT-0001"}, false, {"SIMU-0001"}},
        {"only simulated", {{"sim", 0, {s1}}, {"sim2", 0, {s2}}}, {"SIMU-0001", "SIMU-0002"}, true,
         {"SIMU-0001", "SIMU-0002"}},
        {"a real plug-in that finds nothing", {{"gige", 1, {}}, {"sim", 0, {s1}}}, {"SIMU-0001"}, true, {"SIMU-0001"}},
        {"no plug-in", {}, {}, true, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<FakePlugin>> owned;
        CameraManager m;
        for (const auto& p : c.plugins) {
            // The manager holds plain pointers, and the unique_ptr keeps each fake at its address
            // while the vector grows.
            owned.push_back(std::make_unique<FakePlugin>(std::get<0>(p), std::get<1>(p), std::get<2>(p)));
            m.plugins << owned.back().get();
        }
        camtest::LogCapture log;
        m.findCameras();
        EXPECT_EQ(serials(m.cameras), c.cameras) << c.what;
        EXPECT_EQ(m.simulated, c.simulated) << c.what;
        if (!c.plugins.empty())
            EXPECT_TRUE(log.contains(std::get<0>(c.plugins.front()) + " find camera count: "
                                     + QString::number(std::get<2>(c.plugins.front()).size())))
                << c.what;
        // Asking for the simulated cameras replaces the list and sets the flag even when real ones
        // were found just before.
        m.findSumulateCameras();
        EXPECT_EQ(serials(m.cameras), c.simulatedList) << c.what;
        EXPECT_TRUE(m.simulated) << c.what;
    }
}

TEST(CameraManagerCreate, ThePluginOfTheRecordsNameMakesTheCameraTheLastOneWinning)
{
    FakePlugin first("twin", 1, {}, "first"), other("other", 1, {}, "other"), second("twin", 1, {}, "second");
    CameraManager m;
    m.plugins = {&first, &other, &second};
    CameraInterface* made = m.createCamera(cam(A.toUtf8(), 0, "twin"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->objectName(), "second:" + A);
    // Both plug-ins called "twin" are asked, and the camera of the later one is returned. The
    // first one's camera is not handed to the caller; here the fake that made it deletes it.
    EXPECT_EQ(first.asked, 1);
    EXPECT_EQ(second.asked, 1);
    EXPECT_EQ(other.asked, 0);

    EXPECT_EQ(m.createCamera(cam(A.toUtf8(), 0, "nobody")), nullptr);
    // The total is still 2, so a name that no plug-in bears leads to no request at all, just to a
    // null result.
    EXPECT_EQ(first.asked + second.asked + other.asked, 2);
}

TEST(CameraManagerPlugins, LoadsCameraPluginsIgnoresOthersAndLogsFilesThatDoNotLoad)
{
    const QString dir = mmtest::programDir() + "/plugins";
    QDir().mkpath(dir);
    ASSERT_TRUE(QFile::copy(MM_SIM_PLUGIN, dir + "/libsimcopy.so"));
    ASSERT_TRUE(QFile::copy(MM_NOTACAMERA_PLUGIN, dir + "/libnotacamera.so"));
    mmtest::writeFile(dir + "/libbroken.so", QByteArray(2048, '\x7f'));
    mmtest::writeFile(dir + "/readme.txt", "not a plug-in");
    // A folder whose name ends in .so must not count as a plug-in file: the three loaders below
    // belong to the simulator, the plug-in of another kind and the broken file.
    QDir().mkpath(dir + "/sub.so");

    camtest::LogCapture log;
    CameraManager m;
    m.loadPlugins(dir);
    EXPECT_EQ(m.loaders.size(), 3) << "every *.so file tried, and its loader kept";
    ASSERT_EQ(m.plugins.size(), 1);
    EXPECT_EQ(m.plugins[0]->pluginName(), "SimCamera");
    EXPECT_TRUE(log.contains("Cameras plugins libsimcopy.so load sucess."));
    EXPECT_FALSE(log.contains("libnotacamera.so load sucess."));
    EXPECT_TRUE(log.contains("Cameras plugins load fail: libbroken.so"));
    for (QPluginLoader* l : m.loaders) {
        if (l->fileName().endsWith("libnotacamera.so"))
            EXPECT_TRUE(l->isLoaded()) << "a plug-in of another kind stays loaded, unused";
    }

    CameraManager none;
    none.loadPlugins(mmtest::programDir() + "/nowhere");
    EXPECT_TRUE(none.loaders.isEmpty());
}

TEST(CameraManagerPlugins, StartUpWithTheSimulatedCamerasInTheRememberedOrder)
{
    QJsonArray cams;
    for (const QString& s : {A, B, C})
        cams << QJsonObject{{"serial", s}, {"width", 32}, {"height", 24}};
    // The scenario has to be in place before findCameras, which is when the simulated plug-in
    // lists its cameras.
    camtest::useScenario(QJsonObject{{"cameras", cams}});
    writeSnDb(snRows({C, "0", A}));

    camtest::LogCapture log;
    CameraManager m;
    m.loadPlugins();  // Plugins/Cameras beside the test binary, as beside the program
    EXPECT_TRUE(log.contains("Start loading plugins."));
    m.loadCameraSN();
    m.findCameras();
    m.sortCamera();
    // Put back before the first ASSERT, so that a failure there, which leaves the test at once,
    // cannot carry this scenario into later tests.
    camtest::useDefaultScenario();
    EXPECT_TRUE(m.simulated);
    QStringList order;
    for (const _cameraInfo& c : m.cameras)
        order << cameraSerialNumber(c);
    // The plug-in lists A, B, C. SN.db names C and A with a gap between them, so those two come
    // first and B, which is not remembered, follows.
    EXPECT_EQ(order, (QStringList{C, A, B}));
    // With this plug-in the caller owns the camera, unlike with the fakes above.
    std::unique_ptr<CameraInterface> first(m.createCamera(m.cameras[0]));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->openCamera());
    int w = 0, h = 0;
    first->imageSize(w, h);
    EXPECT_EQ(w, 32);
}

TEST(CameraManagerSingleton, IsMadeOnFirstUseAndRegistersTheRoiSetType)
{
    // Read before getInstance, which may set it. An earlier user in the same process may already
    // have made the manager and changed its flag, so the check on simulated below applies only
    // when this call made it.
    CameraManager* before = CameraManager::_instance;
    CameraManager* m = CameraManager::getInstance();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(CameraManager::getInstance(), m);
    EXPECT_FALSE(before == nullptr && m->simulated);
    EXPECT_NE(QMetaType::type("CammerSingleton *"), int(QMetaType::UnknownType));
    EXPECT_EQ(QMetaType::type("CammerSingleton *"), qMetaTypeId<CammerSingleton*>());
}
