// The production counters in count.ini (fixtures as a plant might leave them, the file as
// written) and the statistics record of an evaluation per system function and mould side.
#include "logfixture.h"

#include "camview/cammerwidget.h"
#include "core/globals.h"
#include "core/latestwriter.h"
#include "mainwin/operationlog.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"
#include "support/filesizelimit.h"
#include "support/testsupport.h"
#include "widgets/warnbox.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

using namespace logtest;

namespace {

const QString kCountIni = QStringLiteral("cnt_net/workspace/count.ini");

std::vector<int> values(const std::atomic<int>* counters)
{
    std::vector<int> out;
    for (int k = 0; k < 8; ++k)
        out.push_back(counters[k].load());
    return out;
}

void fillAll(int v)
{
    for (int k = 0; k < 8; ++k) {
        gAllNum[k] = v;
        gFailNum[k] = v;
        gAllCycleNum[k] = v;
        gFailCycleNum[k] = v;
    }
    gSyncNGNum = v;
    gSyncNGCycleNum = v;
}

using Counts = std::vector<int>;
const Counts kZero(8, 0);

class CountersTest : public LogWindowTest {};

}  // namespace

TEST_F(CountersTest, CountIniFixturesAreReadEntryByEntry)
{
    struct Case {
        const char* name;
        QByteArray ini;  // null: no file
        Counts all, fail, allCycle, failCycle;
        int syncNG, syncNGCycle;
    } cases[] = {
        {"no file", QByteArray(), kZero, kZero, kZero, kZero, 0, 0},
        {"three entries", "[General]\nlist_allnum=5, 6, 7\n", {5, 6, 7, 0, 0, 0, 0, 0}, kZero, kZero, kZero, 0, 0},
        {"range", "[General]\nlist_failnum=100000001, -1, 100000000, 3, 0, 99999999, -100000000, 2147483647\n",
         kZero, {0, 0, 100000000, 3, 0, 99999999, 0, 0}, kZero, kZero, 0, 0},
        {"key with upper-case C", "[General]\ngSyncNGCycleNum=7\ngSyncNGNum=4\n", kZero, kZero, kZero, kZero, 4, 0},
        {"key as written", "[General]\ngSyncNGcycleNum=9\n", kZero, kZero, kZero, kZero, 0, 9},
        {"no number", "[General]\nlist_allcyclenum=4, abc, 6, 1.5, , 0x10, 8, 9\n", kZero, kZero,
         {4, 0, 6, 0, 0, 0, 8, 9}, kZero, 0, 0},
        {"more than eight", "[General]\nlist_failcyclenum=1, 2, 3, 4, 5, 6, 7, 8, 9, 10\n", kZero, kZero, kZero,
         {1, 2, 3, 4, 5, 6, 7, 8}, 0, 0},
        {"one entry", "[General]\nlist_allnum=42\n", {42, 0, 0, 0, 0, 0, 0, 0}, kZero, kZero, kZero, 0, 0},
        {"single counters unchecked", "[General]\ngSyncNGNum=-5\ngSyncNGcycleNum=200000000\n", kZero, kZero, kZero,
         kZero, -5, 200000000},
        {"not an INI file", "\x01\x02garbage\nno=1,2\n", kZero, kZero, kZero, kZero, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(kCountIni);
        if (!c.ini.isNull())
            mmtest::writeFile(kCountIni, c.ini);
        fillAll(77);  // whatever was counted before is replaced
        QSettings settings(kCountIni, QSettings::IniFormat);
        win->countSettings = &settings;
        win->CountRead();
        win->countSettings = nullptr;
        EXPECT_EQ(values(gAllNum), c.all);
        EXPECT_EQ(values(gFailNum), c.fail);
        EXPECT_EQ(values(gAllCycleNum), c.allCycle);
        EXPECT_EQ(values(gFailCycleNum), c.failCycle);
        EXPECT_EQ(gSyncNGNum.load(), c.syncNG);
        EXPECT_EQ(gSyncNGCycleNum.load(), c.syncNGCycle);
    }
}

TEST_F(CountersTest, TheConstructionCreatesTheWorkspaceAndReadsTheCounters)
{
    fillAll(3);
    win->InitCountAndRecord();
    ASSERT_NE(win->countSettings, nullptr);
    EXPECT_TRUE(QFileInfo(QStringLiteral("cnt_net/workspace")).isDir());
    EXPECT_EQ(QFileInfo(win->countSettings->fileName()).absoluteFilePath(), QFileInfo(kCountIni).absoluteFilePath());
    EXPECT_EQ(win->countSettings->format(), QSettings::IniFormat);
    EXPECT_EQ(win->countSettings->parent(), QCoreApplication::instance());
    EXPECT_EQ(values(gAllNum), kZero);  // no file: every counter starts at 0
    EXPECT_EQ(gSyncNGCycleNum.load(), 0);
    EXPECT_FALSE(QFileInfo::exists(kCountIni));  // created by the first write
}

// A disk that takes 300 ms for the write.
void slowDisk()
{
    QThread::msleep(300);
}

TEST_F(CountersTest, CountWriteLeavesTheSixKeysOnDiskWhileTheGuiThreadGoesOn)
{
    win->InitCountAndRecord();
    RiZuDovezo::setCountWriteHold(slowDisk);
    for (int k = 0; k < 8; ++k) {
        gAllNum[k] = 100 + k;
        gFailNum[k] = k;
        gAllCycleNum[k] = 50 + k;
        gFailCycleNum[k] = k == 2 ? 100000000 : 0;
    }
    gSyncNGNum = 12;
    gSyncNGCycleNum = 6;
    // The GUI thread's timers keep running while the slow disk writes the file.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QElapsedTimer held;
    held.start();
    win->CountWrite();
    EXPECT_LT(held.elapsed(), 100) << "CountWrite waited for the disk";
    while (held.elapsed() < 250)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_GE(ticks, 10);
    ASSERT_TRUE(RiZuDovezo::waitCountsWritten());
    RiZuDovezo::setCountWriteHold(nullptr);

    const QString text = QString::fromUtf8(mmtest::readFile(kCountIni));
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty()) << "count.ini is not on disk";
    EXPECT_EQ(lines.takeFirst(), "[General]");
    lines.sort();
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("gSyncNGNum=12"),
                         QStringLiteral("gSyncNGcycleNum=6"),
                         QStringLiteral("list_allcyclenum=50, 51, 52, 53, 54, 55, 56, 57"),
                         QStringLiteral("list_allnum=100, 101, 102, 103, 104, 105, 106, 107"),
                         QStringLiteral("list_failcyclenum=0, 0, 100000000, 0, 0, 0, 0, 0"),
                         QStringLiteral("list_failnum=0, 1, 2, 3, 4, 5, 6, 7"),
                     }));

    // A restart reads back what was written.
    fillAll(0);
    delete win->countSettings;
    win->countSettings = new QSettings(kCountIni, QSettings::IniFormat);
    win->CountRead();
    EXPECT_EQ(values(gAllNum), (Counts{100, 101, 102, 103, 104, 105, 106, 107}));
    EXPECT_EQ(values(gFailCycleNum), (Counts{0, 0, 100000000, 0, 0, 0, 0, 0}));
    EXPECT_EQ(gSyncNGNum.load(), 12);
    EXPECT_EQ(gSyncNGCycleNum.load(), 6);
}

TEST_F(CountersTest, AZeroedCounterSetIsWrittenWithAllEightEntries)
{
    win->InitCountAndRecord();
    win->CountWrite();
    ASSERT_TRUE(RiZuDovezo::waitCountsWritten());
    const QString text = QString::fromUtf8(mmtest::readFile(kCountIni));
    for (const char* key : {"list_allnum", "list_failnum", "list_allcyclenum", "list_failcyclenum"})
        EXPECT_TRUE(text.contains(QStringLiteral("\n%1=0, 0, 0, 0, 0, 0, 0, 0\n").arg(QLatin1String(key)))) << key << "\n"
                                                                                                          << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\ngSyncNGNum=0\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\ngSyncNGcycleNum=0\n")));
}

// A count.ini write the disk refuses leaves the counts before it whole, for a restart to read;
// what else a plant keeps in the file (a key, a group) stays as it stands through every write.
TEST_F(CountersTest, AWriteTheDiskRefusesLeavesTheCountsBeforeWhole)
{
    mmtest::writeFile(kCountIni, "[General]\nlist_allnum=5, 6\nplant_note=kept\n\n[Line]\nname=A\n");
    win->InitCountAndRecord();
    EXPECT_EQ(values(gAllNum), (Counts{5, 6, 0, 0, 0, 0, 0, 0}));
    fillAll(3);
    win->CountWrite();
    ASSERT_TRUE(RiZuDovezo::waitCountsWritten());
    const QByteArray written = mmtest::readFile(kCountIni);
    EXPECT_TRUE(written.startsWith("[General]\n")) << written.toStdString();
    EXPECT_TRUE(written.contains("\nlist_allnum=3, 3, 3, 3, 3, 3, 3, 3\n")) << written.toStdString();
    fillAll(9);
    {
        // The operation log's own refusal of its rows on this disk is told in its own test: its
        // box here would stand in the place of the one this test reads.
        win->recordLog->setHold(true);
        mmtest::FileSizeLimit full(16);
        win->CountWrite();
        ASSERT_TRUE(RiZuDovezo::waitCountsWritten());
    }
    EXPECT_EQ(mmtest::readFile(kCountIni), written);
    EXPECT_EQ(QDir(QStringLiteral("cnt_net/workspace")).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("count.ini")});
    fillAll(0);
    win->CountRead();
    EXPECT_EQ(values(gAllNum), Counts(8, 3));
    EXPECT_EQ(values(gFailCycleNum), Counts(8, 3));
    EXPECT_EQ(gSyncNGCycleNum.load(), 3);
    QSettings s(kCountIni, QSettings::IniFormat);
    EXPECT_EQ(s.value(QStringLiteral("plant_note")).toString(), QStringLiteral("kept"));
    EXPECT_EQ(s.value(QStringLiteral("Line/name")).toString(), QStringLiteral("A"));
}

// A full disk refuses count.ini: the operator is told at once (the shared box and one "info"
// row), and the counts as they stand are written by themselves once there is room again.
TEST_F(CountersTest, ACountFileTheDiskRefusesIsToldAndWrittenOnceThereIsRoom)
{
    const int savedRetry = RiZuDovezo::countRetryMs;
    RiZuDovezo::countRetryMs = 300;
    std::unique_ptr<WarnBox> box(gpWarnBox = new WarnBox(nullptr));
    Clock::setFixed(at("2024-05-06T10:00:00"));
    win->InitCountAndRecord();
    fillAll(4);
    int writes = 0;
    QObject::connect(&LatestWriter::instance(), &LatestWriter::written, win.get(), [&] { ++writes; }, Qt::QueuedConnection);
    {
        // The operation log's row of this refusal waits until there is room (released below):
        // written now, its own refusal's box would stand in the place of the one this test reads.
        win->recordLog->setHold(true);
        mmtest::FileSizeLimit full(16);
        win->CountWrite();
        ASSERT_TRUE(RiZuDovezo::waitCountsWritten());
        EXPECT_TRUE(mmtest::waitUntil([&] { return win->countsUnwritten; }, 3000)) << "the failed write is heard";
        EXPECT_TRUE(gpWarnBox->isVisible());
        EXPECT_TRUE(gpWarnBox->message.startsWith(gaLanStr[977][gLan].left(20))) << gpWarnBox->message.toStdString();
        // Tried again while the disk is still full: told once only.
        EXPECT_TRUE(mmtest::waitUntil([&] { return writes >= 2; }, 3000)) << "tried again";
        ASSERT_TRUE(RiZuDovezo::waitCountsWritten());
    }
    win->recordLog->setHold(false);
    EXPECT_FALSE(QFileInfo::exists(kCountIni));
    fillAll(5);  // counted meanwhile
    EXPECT_TRUE(mmtest::waitUntil([&] { return !win->countsUnwritten; }, 3000)) << "written again";
    EXPECT_TRUE(mmtest::readFile(kCountIni).contains("\nlist_allnum=5, 5, 5, 5, 5, 5, 5, 5\n"));
    EXPECT_EQ(sqlite(QStringLiteral("RECORD.db"), QStringLiteral("select count(*) from RECORD where recordtype='info' and remarks like '%count%'")),
              "1");
    gpWarnBox = nullptr;
    RiZuDovezo::countRetryMs = savedRetry;
}

// The e2e tests poll count.ini while the appliance rewrites it: a new count of the same length,
// written within one tick of the file system's clock, carries the old file's modification time.
TEST_F(CountersTest, ARewriteWithTheSameLengthAndTimeIsReadAfresh)
{
    const struct timespec sameTime[2] = {{1700000000, 5000000}, {1700000000, 5000000}};
    for (const char* count : {"0", "1", "2"}) {
        mmtest::writeFile(kCountIni, QByteArray("[General]\nlist_allcyclenum=") + count + ", 0\n");
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(kCountIni).constData(), sameTime, 0), 0);
        EXPECT_EQ(mmtest::iniValue(kCountIni, QStringLiteral("list_allcyclenum")).toStringList().value(0),
                  QLatin1String(count));
    }
}

namespace {

class StatisticsRecordTest : public LogWindowTest {
protected:
    void SetUp() override
    {
        LogWindowTest::SetUp();
        qRegisterMetaType<QList<bool>>();
        savedNumCamera = numCamera;
        savedDNum = gDNum;
        gpWPara = new WizardPara;
    }
    void TearDown() override
    {
        delete gpWPara;
        gpWPara = nullptr;
        numCamera = savedNumCamera;
        gDNum = savedDNum;
        LogWindowTest::TearDown();
    }
    int savedNumCamera = 0;
    int savedDNum = 0;
};

}  // namespace

TEST_F(StatisticsRecordTest, OneRecordPerEvaluationWithHourCamerasAndCycleEnd)
{
    // Views of four cameras; only the three in use report.
    const bool ok[4] = {true, false, true, false};
    for (int k = 0; k < 4; ++k) {
        win->cameraWidgets[k] = new CammerWidget(k, win.get());
        win->cameraWidgets[k]->allOk = ok[k];
    }
    numCamera = 3;

    struct Case {
        const char* name;
        int sysFunc, moldSide, dNum, detect;
        const char* when;
        int hour;
        bool last;
    } cases[] = {
        {"standard, product", 0, 0, 2, 0, "2024-05-06T00:00:00", 0, false},
        {"standard, mould", 0, 0, 2, 1, "2024-05-06T23:59:59", 23, true},
        {"two-colour left, product", 1, 0, 4, 0, "2024-05-06T07:59:59", 7, false},
        {"two-colour left, mould", 1, 0, 4, 1, "2024-05-06T08:00:00", 8, true},
        {"two-colour right, product", 1, 1, 4, 2, "2024-05-06T12:30:00", 12, false},
        {"two-colour right, mould", 1, 1, 4, 3, "2024-05-06T12:30:00", 12, true},
        {"two-colour both, left mould", 1, 2, 4, 1, "2024-05-06T13:00:00", 13, true},
        {"two-colour both, right product", 1, 2, 4, 2, "2024-05-06T13:00:00", 13, false},
        {"two-colour both, right mould", 1, 2, 4, 3, "2024-05-06T13:00:00", 13, true},
        {"turntable left, mould", 2, 0, 4, 1, "2024-05-06T19:15:00", 19, true},
        {"turntable left, product", 2, 0, 4, 0, "2024-05-06T19:15:00", 19, false},
        {"turntable right, mould", 2, 1, 4, 3, "2024-05-06T19:15:00", 19, true},
        {"multi-detection, 4th of 5", 3, 0, 5, 3, "2024-05-06T01:00:00", 1, false},
        {"multi-detection, 5th of 5", 3, 0, 5, 4, "2024-05-06T01:00:00", 1, true},
        {"multi-detection, 1st of 1", 3, 0, 1, 0, "2024-05-06T02:00:00", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gpWPara->sysFunc = c.sysFunc;
        gpWPara->moldSide = c.moldSide;
        gDNum = c.dNum;
        win->currentDetect = c.detect;
        Clock::setFixed(at(c.when));
        QSignalSpy spy(win.get(), &RiZuDovezo::sendRecord);
        win->AddStatistics();
        ASSERT_EQ(spy.count(), 1);
        const QList<QVariant> args = spy.takeFirst();
        EXPECT_EQ(args.at(0).toInt(), c.detect);
        EXPECT_EQ(args.at(1).toInt(), c.hour);
        EXPECT_EQ(args.at(2).value<QList<bool>>(), (QList<bool>{true, false, true}));
        EXPECT_EQ(args.at(3).toBool(), c.last);
    }
}

TEST_F(StatisticsRecordTest, CameraResultsFollowTheViewsInCameraOrder)
{
    // Views created out of order; a camera of the record without a view counts as NG.
    numCamera = 4;
    gDNum = 2;
    for (int k : {2, 0, 1})
        win->cameraWidgets[k] = new CammerWidget(k, win.get());
    win->cameraWidgets[2]->allOk = true;
    win->cameraWidgets[0]->allOk = true;
    win->cameraWidgets[1]->allOk = false;
    QSignalSpy spy(win.get(), &RiZuDovezo::sendRecord);
    win->AddStatistics();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(2).value<QList<bool>>(), (QList<bool>{true, false, true, false}));
}
