// The main window built as the start-up builds it, in a program folder with the shipped
// databases and simulated cameras: camera views, databases, folders, the ready row, the output
// cut, the shared boxes, the simulated road and the missing-database road.
#include "archive/saveimageworker.h"
#include "camview/cammerwidget.h"
#include "core/controlport.h"
#include "core/globals.h"
#include "core/judgementrows.h"
#include "core/uitext.h"
#include "engine/cameramanager.h"
#include "logfixture.h"
#include "mainwin/customionamewidget.h"
#include "mainwin/indexbutton.h"
#include "settings/wizardparawidget.h"
#include "widgets/combobox.h"
#include "mainwin/iostatus.h"
#include "stats/statisticswidget.h"
#include "archive/copy2movedisk.h"
#include "mainwin/recordrows.h"
#include "mainwin/rizudovezo.h"
#include "periphsupport.h"
#include "params/wizardpara.h"
#include "platform/sys/commandrunner.h"
#include "stats/resstatisticsparam.h"
#include "support/immutablefile.h"
#include "support/modalanswer.h"
#include "support/screensize.h"
#include "support/testsupport.h"
#include "widgets/choosebox.h"
#include "widgets/colorbutton.h"
#include "widgets/floatslider.h"
#include "widgets/lostcamerawarnbox.h"
#include "widgets/numberinput.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include "widgets/numcharinput.h"
#include "widgets/passwordbox.h"
#include "widgets/warnbox.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

QString row(int r)
{
    return gaLanStr[r][gLan];
}

QJsonObject camera(const QString& serial, bool failOpen = false)
{
    QJsonObject c{{"serial", serial}, {"width", 320}, {"height", 240}};
    if (failOpen)
        c.insert("failOpen", true);
    return c;
}

QJsonArray cameras(int n)
{
    QJsonArray list;
    for (int i = 0; i < n; ++i)
        list.append(camera(QStringLiteral("CAM%1").arg(i, 2, 10, QLatin1Char('0'))));
    return list;
}

QStringList serials(const QVector<_cameraInfo>& list)
{
    QStringList out;
    for (const _cameraInfo& c : list)
        out << cameraSerialNumber(c);
    return out;
}

class ConstructionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillLanguageTable();
        const QString shipped = mmtest::binaryDir() + QStringLiteral("/shipped/");
        QFile::copy(shipped + "paraGroup/default/PARAM.db", "PARAM.db");
        QFile::copy(shipped + "paraGroup/default/SN.db", "SN.db");
        QDir().mkpath("paraGroup/default");
        QFile::copy(shipped + "paraGroup/default/PARAM.db", "paraGroup/default/PARAM.db");
        QFile::copy(shipped + "RECORDNULL.db", "RECORDNULL.db");
        QFile::copy(shipped + "RECORDNULL.db", "RECORD.db");
        QFile::copy(shipped + "ResStatisticsNULL.db", "ResStatisticsNULL.db");
        ASSERT_TRUE(QFileInfo::exists("PARAM.db") && QFileInfo::exists("RECORD.db"));
        savedDNum = gDNum;
    }

    void TearDown() override
    {
        // The shared keypads are re-created when deleted; not once the test is over.
        for (QObject* pad : {static_cast<QObject*>(gpNumPad), static_cast<QObject*>(gpNumCharPad)})
            if (pad)
                QObject::disconnect(pad, &QObject::destroyed, nullptr, nullptr);
        win.reset();
        gpNumPad = nullptr;
        gpNumCharPad = nullptr;
        gpWarnBox = nullptr;
        gpChooseBox = nullptr;
        gpPasswordBox = nullptr;
        gpProductAlarmWarnBox = nullptr;
        delete gpLostCameraWarnBox;
        gpLostCameraWarnBox = nullptr;
        delete gpControlIO;
        gpControlIO = nullptr;
        delete ResStatisticsParam::instance;
        delete CameraManager::_instance;
        for (const char* name : {"dbIn", "dbRecord", "dbT"}) {
            QSqlDatabase::database(name, false).close();
        }
        // The window's construction made both parameter sets; the process keeps them, a test ends them.
        delete gpWPara;
        gpWPara = nullptr;
        delete gpWParaBak;
        gpWParaBak = nullptr;
        numCamera = 0;
        gDNum = savedDNum;
        qunsetenv("MM_SIM_CAMERAS");
    }

    // The scenario (typeFlags 1: cameras that report themselves real) and the window built on it.
    void build(const QJsonArray& list, int typeFlags = 1)
    {
        const QJsonObject scenario{{"typeFlags", typeFlags}, {"cameras", list}};
        qputenv("MM_SIM_CAMERAS", mmtest::writeFile("scenario.json", QJsonDocument(scenario).toJson()).toUtf8());
        win = std::make_unique<RiZuDovezo>();
        win->construct();
    }

    QStringList recordRows()
    {
        return logtest::sqlite("RECORD.db", "SELECT remarks, recordtype FROM RECORD").split('\n', Qt::SkipEmptyParts);
    }

    std::unique_ptr<RiZuDovezo> win;
    int savedDNum = 0;
};

TEST_F(ConstructionTest, OneCameraFillsTheScreenAndTheWindowIsReady)
{
    MM_IN_OWN_NETNS();  // the Modbus server listens on port 502
    build(cameras(1));
    ASSERT_EQ(numCamera, 1);
    EXPECT_EQ(win->shownCamera, 0);
    ASSERT_NE(win->cameraWidgets[0], nullptr);
    // The whole width, down to the status strip's top (it stands under no view's results).
    ASSERT_NE(win->ioStatusWidget, nullptr);
    EXPECT_EQ(win->cameraWidgets[0]->geometry(), QRect(0, 0, gShowW, win->ioStatusWidget->geometry().top()));
    EXPECT_FALSE(win->cameraWidgets[0]->isHidden());
    EXPECT_EQ(gpWin, win.get());
    EXPECT_EQ(win->size(), QSize(gShowW, gShowH));

    // Exactly one row at start-up: the ready row with the number of cameras, kind "info".
    EXPECT_EQ(recordRows(), QStringList{row(150).arg(1) + "|info"});
    // The day file is created with today's date, and the day check finds no change.
    EXPECT_EQ(mmtest::readFile("time.txt").trimmed(), QDate::currentDate().toString("yyyy-MM-dd").toUtf8());
    EXPECT_EQ(win->recordDay(), QDate::currentDate().toString("yyyy-MM-dd"));
    EXPECT_TRUE(QFileInfo("cnt_net/workspace").isDir());

    // Detection runs once the window is ready: the cycle's mould closing follows the start's
    // options (withheld only when it is cut until a mould is OK). Until a pass has read the
    // board's inputs the start withholds it all the same: a cycle may have been under way.
    ASSERT_NE(gpControlIO, nullptr);
    EXPECT_EQ(win->runState, 1);
    const int cutAtStart = gpWPara->cutClampAfterMoldOk && gpWPara->clampPulse > 0 ? 1 : 0;
    EXPECT_EQ(gpControlIO->withheld(boardout::Reason::Cycle) & 1, cutAtStart);
    EXPECT_EQ(gpControlIO->withheld(boardout::Reason::InputsUnread) & 1, 1);
    EXPECT_FALSE(gpControlIO->boardInputsRead());
    EXPECT_EQ(gDataOut & 1, 1 ^ (gpWPara->outInitState[0] ? 1 : 0));

    // Folders of camera 1, every detection; the stored paths keep their double slashes.
    for (int d = 1; d <= 8; ++d) {
        for (const char* kind : {"NG", "OK"})
            EXPECT_TRUE(QFileInfo(QString("alarmimage/camera1/detect%1/%2").arg(d).arg(kind)).isDir());
        EXPECT_TRUE(QFileInfo(QString("cammer1%1").arg(d)).isDir());
        EXPECT_TRUE(QFileInfo(QString("originalimage/cammer1%1").arg(d)).isDir());
    }
    EXPECT_EQ(win->alarmDirs[0][2][0].path(), "./alarmimage//camera1//detect3//NG");
    EXPECT_FALSE(QFileInfo("alarmimage/camera2").exists());

    // The writer runs in its own thread; the statistics know the group.
    ASSERT_NE(win->imageWorkerThread, nullptr);
    EXPECT_TRUE(win->imageWorkerThread->isRunning());
    EXPECT_EQ(win->imageWorker->thread(), win->imageWorkerThread);
    ASSERT_NE(ResStatisticsParam::instance, nullptr);
    EXPECT_EQ(ResStatisticsParam::instance->curGroupName, gpWPara->getCurGroupName());

    // Fixed widgets, from the screen size.
    EXPECT_EQ(win->versionLabel->text(), "Ver:18.22.1.85");
    EXPECT_EQ(win->versionLabel->geometry(), QRect(gShowW - 240, gShowH - 50, 240, 30));
    EXPECT_EQ(win->modeLabel->geometry(), QRect(gShowW - 240, gShowH - 85, 240, 30));
    EXPECT_EQ(win->modeLabel->text(), row(722) + row(384 + gpWPara->sysFunc));
    // Two lines of room for the export status, the lower one where a single line stood.
    EXPECT_EQ(win->statusLabel->geometry(), QRect(gShowW - 240, gShowH - 150, 240, 60));
    EXPECT_TRUE(win->statusLabel->text().isEmpty());
    EXPECT_EQ(win->helpButton->geometry(), QRect(5, 300, 70, 70));
    EXPECT_EQ(win->zoomSlider->geometry(), QRect((gShowW - 1000) / 2, gShowH - 125, 1000, 35));
    EXPECT_EQ(win->zoomSlider->slider->minimum(), 100);
    EXPECT_EQ(win->zoomSlider->slider->maximum(), 500);

    // The shared boxes live in the window; the lost-camera box on its own.
    for (QWidget* box : std::initializer_list<QWidget*>{gpWarnBox, gpChooseBox, gpNumPad, gpNumCharPad, gpPasswordBox,
                                                        gpProductAlarmWarnBox})
        EXPECT_EQ(box->parentWidget(), win.get()) << box->metaObject()->className();
    EXPECT_EQ(gpLostCameraWarnBox->parentWidget(), nullptr);
    EXPECT_TRUE(gpChooseBox->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(gpWarnBox->isVisible());

    // The I/O names page: built after the settings dialog, on its I/O page's copies, hidden.
    auto* names = qobject_cast<CustomIONameWidget*>(win->ioNameWidget);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->parentWidget(), win.get());
    EXPECT_TRUE(names->isHidden());
    ASSERT_NE(names->ioWidget, nullptr);
    EXPECT_EQ(names->ioWidget, qobject_cast<WizardParaWidget*>(win->paraWidget)->ioWidget);
    EXPECT_EQ(names->inputBoxes[0]->currentIndex(), gpWPara->inFunc[0]);
}

// Until the inspection cycle runs, the passes pull frames and publish the outputs; the flush
// before a restart leaves the operation log closed and the counters on disk.
TEST_F(ConstructionTest, PassesPullFramesAndTheFlushLeavesTheFilesWhole)
{
    MM_IN_OWN_NETNS();  // the Modbus server listens on port 502
    build(cameras(2));
    ASSERT_EQ(numCamera, 2);
    EXPECT_TRUE(mmtest::waitUntil([&] { return win->cameraWidgets[0]->frameCount >= 3 && win->cameraWidgets[1]->frameCount >= 3; }, 3000))
        << "frames: " << win->cameraWidgets[0]->frameCount << ", " << win->cameraWidgets[1]->frameCount;
    const int passes = gRunCount;
    EXPECT_TRUE(mmtest::waitUntil([&] { return gRunCount >= passes + 3; }, 1000)) << "a pass every 100 ms";
    EXPECT_LE(gRunCount, passes + 12) << "one chain of passes, not several";

    // A record reaches the statistics through sendRecord; the flush writes the day's counts.
    const QString saved = "SELECT * FROM resstatistics";
    const QString before = logtest::sqlite("ResStatistics.db", saved);
    emit win->sendRecord(0, 10, QList<bool>{false, true}, false);
    EXPECT_EQ(logtest::sqlite("ResStatistics.db", saved), before) << "not written by itself within the minute";
    win->FLushAll();
    EXPECT_FALSE(win->recordDb.isOpen());
    EXPECT_NE(logtest::sqlite("ResStatistics.db", saved), before) << "the day's statistics are saved";
}

// The flush comes right before a restart, which on a desk follows at once: a batch of pictures
// that the writer's thread took before the flush is on disk when the flush returns, not later.
TEST_F(ConstructionTest, TheFlushReturnsOnceTheWritersBatchInHandIsOnDisk)
{
    MM_IN_OWN_NETNS();  // the Modbus server listens on port 502
    build(cameras(1));
    ASSERT_NE(win->imageWorker, nullptr);
    // Twenty pictures of noise, one batch, which takes the writer well over the flush's own wait
    // (about a second alone) and well under its bound for the writer (ten seconds), also on a
    // loaded machine: fifty took over ten seconds there.
    constexpr int kPictures = 20;
    win->imageWorker->batchSize = kPictures;
    win->imageWorker->ngMax = 100;  // kept (the shipped settings keep none)
    QImage noise(1600, 1200, QImage::Format_RGB32);
    quint32 seed = 1;
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = (seed = seed * 1664525u + 1013904223u) | 0xff000000u;
    }
    const QString dir = QDir(QStringLiteral("alarmimage/camera1/detect1/NG")).absolutePath();
    QDir().mkpath(dir);
    QStringList files;
    for (int k = 0; k < kPictures; ++k) {
        stru_saveImage job;
        job.name = QStringLiteral("picture%1").arg(k, 2, 10, QLatin1Char('0'));
        job.dir = dir;
        job.image = noise;
        files << job.filePath();
        win->imageWorker->enqueue(job);
    }
    // The writer's next tick takes the whole batch out of the queue.
    ASSERT_TRUE(mmtest::waitUntil([&] { return win->imageWorker->queued() == 0; }, 5000));
    win->FLushAll();
    QStringList missing;
    for (const QString& f : files)
        if (!QFileInfo(f).isFile())
            missing << QFileInfo(f).fileName();
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " not yet written: " << missing.join(' ').toStdString();
}

// The side menu, the status strip, the export path table and the status notices are part of the
// built window.
TEST_F(ConstructionTest, SideMenuStripAndExportNoticesAreWired)
{
    MM_IN_OWN_NETNS();  // the Modbus server listens on port 502
    build(cameras(2));
    auto* menu = qobject_cast<IndexButton*>(win->indexButton);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->geometry(), QRect(gShowW - 240, 0, 240, gShowH));
    EXPECT_TRUE(menu->isHidden()) << "hidden until a camera view is touched";
    EXPECT_EQ(menu->startStopButton->text(), row(127)) << "detection started";
    auto* strip = dynamic_cast<IOStatusWidget*>(win->ioStatusWidget);
    ASSERT_NE(strip, nullptr);
    // 180 high on a screen wide enough for the date beside the lamps, a line more on a narrower one.
    const int stripH = gShowW >= 1920 ? 180 : 225;
    EXPECT_EQ(strip->geometry(), QRect(0, gShowH - stripH, gShowW, stripH));
    EXPECT_EQ(win->getPathContext().size(), 6);
    EXPECT_EQ(win->getExportPathByContext({win->exportAllName}), QStringList{"./*"});

    // A press on a camera view brings the column.
    QTest::mouseClick(win->cameraWidgets[1], Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_FALSE(menu->isHidden());

    ASSERT_NE(StatisticsWidget::instance, nullptr);
    emit StatisticsWidget::instance->sigExportProgress(40, 10);
    EXPECT_EQ(win->statusLabel->text(), row(723).arg(25));
    emit StatisticsWidget::instance->sigExportDataFinish();
    EXPECT_EQ(win->statusLabel->text(), QString());
    emit Copy2MoveDisk::getInstance()->diskStateChange(true);
    EXPECT_EQ(recordRows().last(), row(724) + "|info");
}

// A screen that deletes its children may take a shared keypad with it: the keypad comes back at
// once, without parent; the replacement is not watched again.
TEST_F(ConstructionTest, ADeletedKeypadIsReplacedOnce)
{
    MM_IN_OWN_NETNS();  // the Modbus server listens on port 502
    build(cameras(1));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        NumberInput* num = gpNumPad;
        NumCharInput* chars = gpNumCharPad;
        delete num;
        delete chars;
        if (round == 0) {
            ASSERT_NE(gpNumPad, nullptr);
            ASSERT_NE(gpNumCharPad, nullptr);
            EXPECT_EQ(gpNumPad->parentWidget(), nullptr);
            EXPECT_EQ(gpNumCharPad->parentWidget(), nullptr);
            EXPECT_TRUE(gpNumPad->isHidden());
        } else {
            EXPECT_EQ(gpNumPad, nullptr);
            EXPECT_EQ(gpNumCharPad, nullptr);
        }
    }
}

TEST_F(ConstructionTest, ACameraThatDoesNotOpenLeavesNoGap)
{
    MM_IN_OWN_NETNS();  // the Modbus server listens on port 502
    build(QJsonArray{camera("FIRST"), camera("SECOND", true), camera("THIRD")});
    ASSERT_EQ(numCamera, 2);
    EXPECT_EQ(win->shownCamera, 2) << "two cameras: side by side";
    EXPECT_EQ(QByteArray(win->cameraWidgets[0]->serialNumber), QByteArray("FIRST"));
    EXPECT_EQ(QByteArray(win->cameraWidgets[1]->serialNumber), QByteArray("THIRD"));
    EXPECT_EQ(win->cameraWidgets[1]->cameraIndex, 1);
    EXPECT_EQ(win->cameraWidgets[2], nullptr);
    EXPECT_EQ(serials(CameraManager::getInstance()->cameras), (QStringList{"FIRST", "THIRD"}));
    EXPECT_EQ(win->findChildren<CammerWidget*>().size(), 2);
    EXPECT_TRUE(QFileInfo("alarmimage/camera2/detect8/OK").isDir());
    EXPECT_FALSE(QFileInfo("alarmimage/camera3").exists());
    EXPECT_FALSE(QFileInfo("cammer31").exists());
    EXPECT_EQ(recordRows(), QStringList{row(150).arg(2) + "|info"});
}

TEST_F(ConstructionTest, OnlyTheFirstEightCamerasAreUsed)
{
    MM_IN_OWN_NETNS();  // the Modbus server listens on port 502
    build(cameras(9));
    ASSERT_EQ(numCamera, 8);
    EXPECT_EQ(win->shownCamera, 8);
    EXPECT_EQ(CameraManager::getInstance()->cameras.size(), 8);
    EXPECT_FALSE(serials(CameraManager::getInstance()->cameras).contains("CAM08"));
    EXPECT_EQ(QByteArray(win->cameraWidgets[7]->serialNumber), QByteArray("CAM07"));
    // The grid of eight: four per row, half the height above the status strip.
    const int above = win->ioStatusWidget->geometry().top();
    EXPECT_EQ(win->cameraWidgets[5]->geometry(), QRect(gShowW / 4, above / 2, gShowW / 4, above / 2));
}

TEST_F(ConstructionTest, WithoutAnyCameraMouldClosingStaysWithheldAndTheOperatorIsTold)
{
    MM_IN_OWN_NETNS();  // the Modbus server listens on port 502
    // No camera opens, and no simulated one exists: the camera order question comes (no).
    mmtest::ModalAnswer question(0);
    build(QJsonArray{camera("ONLY", true)});
    EXPECT_EQ(question.text(), row(134));
    EXPECT_EQ(numCamera, 0);
    EXPECT_EQ(gDataOut & 1, gpWPara->outInitState[0] ? 0 : 1) << "output 0 stays cut";
    EXPECT_FALSE(gpWarnBox->isHidden()) << "shown with the window";
    EXPECT_EQ(gpWarnBox->message, row(39));
    EXPECT_EQ(recordRows(), QStringList{row(150).arg(0) + "|info"});
    EXPECT_FALSE(QFileInfo("alarmimage").exists());
}

// No real camera: the simulated ones are used, and the operator is asked whether to forget the
// remembered camera order (yes stores the simulated cameras' serial numbers in SN.db).
TEST_F(ConstructionTest, SimulatedCamerasAskAboutTheCameraOrder)
{
    MM_IN_OWN_NETNS();  // the Modbus server listens on port 502
    for (int answer : {1, 0}) {
        SCOPED_TRACE(answer ? "yes" : "no");
        QFile::remove("SN.db");
        QFile::copy(mmtest::binaryDir() + "/shipped/paraGroup/default/SN.db", "SN.db");
        QFile::setPermissions("SN.db", QFile::ReadOwner | QFile::WriteOwner);
        mmtest::ModalAnswer box(answer);
        build(QJsonArray{camera("SIMA"), camera("SIMB")}, 0);
        EXPECT_EQ(box.answered(), 1);
        EXPECT_EQ(box.text(), row(134));
        EXPECT_TRUE(CameraManager::getInstance()->simulated);
        EXPECT_EQ(numCamera, 2);
        const QString stored = logtest::sqlite("SN.db", "SELECT value FROM sysparam WHERE name IN ('serialNB0','serialNB1') ORDER BY name");
        EXPECT_EQ(stored, answer ? QString("SIMA\nSIMB") : QString("0\n0"));
        EXPECT_FALSE(CommandRunner::instance().recorded().contains("reboot")) << "simulated cameras never restart the machine";
        TearDown();
        SetUp();
    }
}

TEST_F(ConstructionTest, AMissingDatabaseIsRestoredAndTheMachineRestarts)
{
    MM_IN_OWN_NETNS();  // the Modbus server listens on port 502
    struct Case {
        const char* file;
        int row;
        const char* from;  // the shipped copy laid in its place
    } cases[] = {
        {"PARAM.db", 160, "paraGroup/default/PARAM.db"},
        {"RECORD.db", 135, "RECORDNULL.db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QFile::remove(c.file);
        CommandRunner::instance().clearRecords();
        mmtest::ModalAnswer box(1, 5);
        build(cameras(1));
        EXPECT_GE(box.answered(), 1);
        ASSERT_FALSE(box.texts().isEmpty());
        EXPECT_EQ(box.texts().first(), row(c.row));
        QStringList order;
        for (const QString& cmd : CommandRunner::instance().recorded())
            if (cmd.startsWith("cp ") || cmd == "sync" || cmd == "reboot")
                order << cmd;
        EXPECT_EQ(order, (QStringList{"sync", "reboot"}));
        // The shipped copy is laid whole by the durable writer before the restart is asked for
        // (which is recorded, not run); the start-up goes on with it.
        const QString schema = "select sql from sqlite_master order by name";
        EXPECT_EQ(logtest::sqlite(c.file, schema), logtest::sqlite(c.from, schema));
        EXPECT_NE(logtest::sqlite(c.from, schema), "");
        TearDown();
        SetUp();
    }
}

// RECORD.db gone after a kill, its write-ahead file left with rows: the shipped empty log laid in
// its place does not take them (they are pages of another file); the side files are set aside.
TEST_F(ConstructionTest, AWriteAheadFileLeftWithoutItsLogIsSetAsideNotTakenByTheNewLog)
{
    MM_IN_OWN_NETNS();  // the Modbus server listens on port 502
    {
        // A log in write-ahead mode with rows in its side file, as a kill leaves it.
        QFile::remove("RECORD.db");
        QFile::copy(mmtest::binaryDir() + "/shipped/RECORDNULL.db", "gone.db");
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "gone");
        db.setDatabaseName("gone.db");
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("PRAGMA journal_mode=WAL"));
        q.finish();
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(q.exec(QString("INSERT INTO RECORD(recordtime, recordpassword, remarks, recordtype) "
                                       "VALUES('09.00.00', 'x', 'orphan %1', 'run')").arg(i)));
        ASSERT_GT(QFileInfo("gone.db-wal").size(), 0);
        ASSERT_TRUE(QFile::copy("gone.db-wal", "RECORD.db-wal"));
        ASSERT_TRUE(QFile::copy("gone.db-shm", "RECORD.db-shm"));
        db.close();
    }
    QSqlDatabase::removeDatabase("gone");
    const QByteArray wal = mmtest::readFile("RECORD.db-wal");
    mmtest::ModalAnswer box(1, 5);
    build(cameras(1));
    ASSERT_TRUE(win->waitRecordsWritten());
    EXPECT_EQ(logtest::sqlite("RECORD.db", "SELECT count(*) FROM RECORD WHERE remarks LIKE 'orphan %'"), "0");
    EXPECT_EQ(logtest::sqlite("RECORD.db", "PRAGMA integrity_check"), "ok");
    const QStringList aside = QDir(".").entryList({"RECORD.db-wal.damaged-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(mmtest::readFile(aside.first()), wal);
    EXPECT_EQ(QDir(".").entryList({"RECORD.db-shm.damaged-*"}).size(), 1);
}

// A damaged RECORD.db that cannot be set aside stays as it is: the operator is told why, and the
// rows of every run go to RECORD.db.kept beside it until a start can set RECORD.db aside, which
// then takes the kept rows back, as does a whole RECORD.db laid by hand.
TEST_F(ConstructionTest, RowsOfAnOperationLogThatCannotBeSetAsideAreKeptForTheNextStart)
{
    MM_IN_OWN_NETNS();  // the Modbus server listens on port 502
    QByteArray noise(20000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919) % 251);
    QFile::remove("RECORD.db");
    mmtest::writeFile("RECORD.db", noise);
    mmtest::ImmutableFile stuck("RECORD.db");
    if (!stuck.on())
        GTEST_SKIP() << "the test folder's file system has no immutable attribute";
    const QString ready = row(150).arg(1) + "|info";
    const QString keptHead = row(recordrows::kRowRecordKeptBeside).section("%1", 0, 0);
    const QString lostHead = row(recordrows::kRowRecordRowsLost).section("%1", 0, 0);
    // Rows one a line: a row's own line breaks read as " / ".
    auto rowsOf = [](const char* file) {
        return logtest::sqlite(file, "SELECT replace(replace(remarks, char(13), ''), char(10), ' / '), recordtype FROM RECORD")
            .split('\n', Qt::SkipEmptyParts);
    };
    auto flat = [](QString text) { return text.remove('\r').replace('\n', " / "); };
    auto keptRows = [&] { return rowsOf("RECORD.db.kept"); };
    auto restart = [&] {
        TearDown();
        SetUp();
        CommandRunner::instance().clearRecords();
    };
    auto rebootAsked = [] {
        return CommandRunner::instance().recorded().contains(QStringLiteral("reboot"));
    };

    struct Run {
        const char* what;
        bool withEmptyLog;  // RECORDNULL.db there to lay the kept log from
        int keptRows;       // rows in RECORD.db.kept afterwards, -1: none there
    } runs[] = {
        {"nothing to lay a log beside from", false, -1},
        {"the first run beside it", true, 2},
        {"the next start writes on", true, 4},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.what);
        if (!r.withEmptyLog)
            QFile::remove("RECORDNULL.db");
        mmtest::ModalAnswer box(1, 1);
        build(cameras(1));
        ASSERT_EQ(box.answered(), 1);
        const QString told = box.texts().first();
        EXPECT_TRUE(told.startsWith(r.withEmptyLog ? keptHead : lostHead)) << told.toStdString();
        EXPECT_TRUE(told.contains(QString::fromLocal8Bit(std::strerror(EPERM)))) << told.toStdString();
        EXPECT_FALSE(rebootAsked()) << "a restart would come back to the same file";
        EXPECT_EQ(mmtest::readFile("RECORD.db"), noise);
        EXPECT_TRUE(QDir(".").entryList({"RECORD.db.damaged-*"}).isEmpty());
        if (r.keptRows < 0) {
            EXPECT_FALSE(QFileInfo::exists("RECORD.db.kept"));
        } else {
            EXPECT_EQ(RiZuDovezo::recordFile(), "RECORD.db.kept");
            const QStringList rows = keptRows();
            ASSERT_EQ(rows.size(), r.keptRows) << rows.join('\n').toStdString();
            EXPECT_EQ(rows.mid(r.keptRows - 2), (QStringList{flat(told) + "|info", ready}));
        }
        restart();
    }
    const QStringList kept = keptRows();

    // The file can be set aside again: the kept log takes its place with every row, and the
    // restart follows the box as after any damaged log, without laying an empty one over it.
    stuck.lift();
    {
        mmtest::ModalAnswer box(1, 1);
        build(cameras(1));
        ASSERT_EQ(box.answered(), 1);
        const QStringList aside = QDir(".").entryList({"RECORD.db.damaged-*"});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(mmtest::readFile(aside.first()), noise);
        const QString setAside = row(recordrows::kRowRecordAsideKeptBack).arg(aside.first(), "RECORD.db.kept");
        EXPECT_EQ(box.texts().first(), row(135) + "\r\n" + setAside);
        QStringList order;
        for (const QString& cmd : CommandRunner::instance().recorded())
            if (cmd.startsWith("cp ") || cmd == "sync" || cmd == "reboot")
                order << cmd;
        EXPECT_EQ(order, (QStringList{"sync", "reboot"}));
        EXPECT_FALSE(QFileInfo::exists("RECORD.db.kept"));
        EXPECT_EQ(RiZuDovezo::recordFile(), "RECORD.db");
        EXPECT_EQ(rowsOf("RECORD.db"), kept + (QStringList{flat(setAside) + "|info", ready}));
    }

    // Rows kept beside a RECORD.db that is whole again (laid by hand) are appended to it.
    restart();
    const QStringList before = rowsOf("RECORD.db");
    mmtest::writeFile("RECORD.db.kept", mmtest::readFile("RECORDNULL.db"));
    logtest::sqlite("RECORD.db.kept", "INSERT INTO RECORD(recordtime, recordpassword, remarks) VALUES('09.00.00', 'x', 'kept row')");
    {
        mmtest::ModalAnswer box(1, 1);
        build(cameras(1));
        EXPECT_EQ(box.answered(), 0);
        EXPECT_FALSE(QFileInfo::exists("RECORD.db.kept"));
        const QString back = row(recordrows::kRowRecordTakenBack).arg("RECORD.db.kept");
        EXPECT_EQ(rowsOf("RECORD.db"), before + (QStringList{"kept row|", back + "|info", ready}));
    }
}

// Qt's own dialogs (the update's file dialog: "Look in:", "Cancel") speak the language the
// stored parameters give, as the screens do: the start-up loads Qt's catalogue for it.
TEST_F(ConstructionTest, QtsOwnDialogsSpeakTheStoredLanguage)
{
    MM_IN_OWN_NETNS();  // the Modbus server listens on port 502
    const int savedLan = gLan;
    struct Case {
        int language;
        const char* lookIn;
        const char* cancel;
    } cases[] = {
        {3, "アドレス:", "キャンセル"},
        {2, "尋找於：", "取消"},
        {1, "Look in:", "Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        QStringList system2 = logtest::sqlite("PARAM.db", "SELECT value FROM sysparam WHERE name='system2'")
                                  .split(' ', Qt::SkipEmptyParts);
        ASSERT_GT(system2.size(), 12);
        system2[12] = QString::number(c.language);  // the language's place in the row
        logtest::sqlite("PARAM.db",
                        QStringLiteral("UPDATE sysparam SET value='%1' WHERE name='system2'").arg(system2.join(' ')));
        build(cameras(1));
        ASSERT_EQ(gLan, c.language);
        {
            QFileDialog dialog(win.get());  // gone before the window is
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
            auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            ASSERT_TRUE(lookIn && buttons && buttons->button(QDialogButtonBox::Cancel));
            EXPECT_EQ(lookIn->text(), QString::fromUtf8(c.lookIn));
            EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8(c.cancel));
        }
        TearDown();
        SetUp();
    }
    gLan = savedLan;
    loadQtTranslations(gLan);
}

// A damaged PARAM.db is told in a box before anything is loaded, when the language (a row of that
// very file) is not known yet: the box speaks the language the set-aside file still holds, else
// the one of the active group's copy, else the shipped language and English (it was always
// Chinese). Its text stands whole above Confirm, on its own lines, at 1920 x 1080 and 1024 x 768
// (the last line, "every mould is judged NG", lay under Confirm).
TEST_F(ConstructionTest, TheBoxOfADamagedSetUpSpeaksTheLanguageAFileStillHoldsAndShowsItsTextWhole)
{
    MM_IN_OWN_NETNS();  // the Modbus server listens on port 502
    const int savedLan = gLan;
    const auto setLanguage = [](const QString& file, int language) {
        QStringList system2 = logtest::sqlite(file, "SELECT value FROM sysparam WHERE name='system2'")
                                  .split(' ', Qt::SkipEmptyParts);
        ASSERT_GT(system2.size(), 12);
        system2[12] = QString::number(language);  // the language's place in the row
        logtest::sqlite(file, QStringLiteral("UPDATE sysparam SET value='%1' WHERE name='system2'").arg(system2.join(' ')));
    };
    const auto noise = [] {
        QFile f("PARAM.db");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(20000, '\x5a'));
    };
    const auto head = [](int r, int lan) { return gaLanStr[r][lan].section('%', 0, 0); };
    struct Case {
        const char* name;
        std::function<void()> damage;
        QVector<int> languages;  // of the box, in order
        int row;                 // what stands in
    } cases[] = {
        {"the set-aside file's sysparam reads (Japanese)", [&] {
             setLanguage("PARAM.db", 3);
             logtest::sqlite("PARAM.db", "ALTER TABLE cammer0 RENAME COLUMN value TO v");
         }, {3}, judgementrows::kRowParamFromShipped},
        {"noise; the group's copy is English", [&] {
             setLanguage("PARAM.db", 1);
             QDir().mkpath("paraGroup/line1");
             ASSERT_TRUE(QFile::copy("PARAM.db", "paraGroup/line1/PARAM.db"));
             mmtest::writeFile("sysadd.txt", "0");
             noise();
         }, {1}, judgementrows::kRowParamFromGroup},
        {"noise and no group: the shipped language, then English", noise, {0, 1}, judgementrows::kRowParamFromShipped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        mmtest::ModalAnswer box(1, 5);
        build(cameras(1));
        ASSERT_GE(box.answered(), 1);
        const QString text = box.texts().first();
        int from = 0;
        for (int lan : c.languages) {
            SCOPED_TRACE(lan);
            const int at = text.indexOf(gaLanStr[160][lan], from);
            EXPECT_GE(at, 0) << qPrintable(text);
            EXPECT_GT(text.indexOf(head(c.row, lan), at), at) << qPrintable(text);
            from = std::max(from, at + 1);
        }
        if (c.languages.size() == 1)
            for (int lan : {0, 1, 2, 3})
                if (lan != c.languages.first())
                    EXPECT_LT(text.indexOf(head(c.row, lan)), 0) << "language " << lan << ": " << qPrintable(text);
        // Whole, on its own lines, above Confirm and on the screen, at both sizes.
        for (QSize screen : {QSize(1920, 1080), QSize(1024, 768)}) {
            SCOPED_TRACE(screen.width());
            mmtest::ScopedScreenSize size(screen.width(), screen.height());
            WarnBox shown(nullptr);
            shown.setText(text);
            shown.place();
            const BoxedText t = shown.paintedTexts().first();
            EXPECT_TRUE(boxedTextFits(t));
            EXPECT_FALSE(t.wrapped);
            EXPECT_GE(t.font.pixelSize(), WarnBox::kMinLineSize);
            EXPECT_LT(t.box.bottom(), shown.confirmButton->geometry().top());
            EXPECT_TRUE(QRect(0, 0, screen.width(), screen.height()).contains(shown.geometry())) << shown.geometry().width()
                << "x" << shown.geometry().height();
        }
        TearDown();
        SetUp();
        QFile::remove("sysadd.txt");
        QDir("paraGroup/line1").removeRecursively();
    }
    gLan = savedLan;
}

TEST(StartingDetection, ByFunctionProductDetectionAndMouldSide)
{
    struct Case {
        int sysFunc, isDetectProd, moldSide, expected;
    } cases[] = {
        {3, 0, 0, 0}, {3, 1, 1, 0},  // multi-detection: always the first
        {0, 1, 0, 0}, {0, 0, 0, 1},  // standard: the product detection only when it is on
        {0, 1, 1, 0},                // the mould side means nothing in the standard function
        {1, 1, 0, 0}, {1, 0, 0, 1}, {1, 1, 1, 2}, {1, 0, 1, 3},  // two-colour: right pair from 2
        {2, 1, 1, 2}, {2, 0, 2, 1},  // turntable: "both sides" starts on the left pair
    };
    for (const Case& c : cases)
        EXPECT_EQ(RiZuDovezo::startingDetection(c.sysFunc, c.isDetectProd, c.moldSide), c.expected)
            << "function " << c.sysFunc << ", product " << c.isDetectProd << ", side " << c.moldSide;
}

}  // namespace
