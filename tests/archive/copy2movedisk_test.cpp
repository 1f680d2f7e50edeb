// The USB image archive on a fake mounted disk: the disk it chooses, the queue, the day folders
// it keeps, and what it never does (write into a bare mount folder, follow a link on the disk,
// run a shell on a name from the disk). Its settings dialog.
#include "archive/copy2movedisk.h"
#include "archive/saveimagesettingdailog.h"
#include "archive/saveimageworker.h"
#include "archive/writerrig.h"  // prints QString in failures
#include "support/fakedisks.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "support/testsupport.h"
#include "widgets/checkbox.h"
#include "widgets/edit.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using fakedisks::FakeDisks;

namespace {

UPanInfo partition(const QString& uuid, const QString& mountPath)
{
    UPanInfo p;
    p.uuid = uuid;
    p.device = "/dev/sd" + uuid.left(1).toLower() + "1";
    p.mountPath = mountPath;
    return p;
}

QImage picture(int shade, int width = 64)
{
    QImage img(width, 48, QImage::Format_RGB32);
    img.fill(QColor(shade, 255 - shade, 90));
    return img;
}

const QString kSrc = "/opt/prog/alarmimage/camera1/detect1/OK";

class ArchiveTest : public testing::Test {
protected:
    void SetUp() override
    {
        Clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 31)));
        QDir().mkpath(mnt);
        disks.addMount("/dev/sdb1", mnt);
    }
    // A running archive without its loop: the test writes with writeOne.
    void choose(const QString& uuid = "B123-4567")
    {
        archive.diskInfoChange({partition(uuid, mnt)});
        archive.stopped = false;
    }
    QString monitor(const QString& uuid = "B123-4567") { return mnt + "/monitor_" + uuid; }
    QStringList dayFolders(const QString& uuid = "B123-4567")
    {
        return QDir(monitor(uuid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    int queued()
    {
        QMutexLocker lock(&archive.mutex);
        return archive.imageQueue.size();
    }
    QStringList queuedPaths()
    {
        QMutexLocker lock(&archive.mutex);
        return archive.imageQueue.keys();
    }

    FakeDisks disks;
    QString mnt = disks.path("/mnt");
    Copy2MoveDisk archive;
};

// ---- disk choice ----

struct ChoiceStep {
    QVector<UPanInfo> list;
    const char* prepath;   // relative to the test root; "" none
    const char* uuid;
    int signal;            // -1 none, 0 false, 1 true (while running)
};

TEST_F(ArchiveTest, ChoosesKeepsSwitchesAndClearsTheDiskAndSignalsOnlyWhileRunning)
{
    const QString r = disks.root();
    const std::vector<ChoiceStep> steps = {
        {{partition("A1", r + "/mnt"), partition("B2", r + "/mnt0")}, "/mnt", "A1", 1},  // first listed
        {{partition("B2", r + "/mnt0"), partition("A1", r + "/mnt3")}, "/mnt", "A1", -1}, // kept, path not refreshed
        {{partition("B2", r + "/mnt0")}, "/mnt0", "B2", -1},                              // switched, still a disk
        {{}, "", "", 0},                                                                  // cleared
        {{partition("C3", r + "/mnt1")}, "/mnt1", "C3", 1},
    };
    for (bool running : {true, false}) {
        SCOPED_TRACE(running ? "running" : "stopped");
        Copy2MoveDisk a;
        if (running)
            a.start();
        QSignalSpy spy(&a, &Copy2MoveDisk::diskStateChange);
        for (const ChoiceStep& s : steps) {
            a.diskInfoChange(s.list);
            EXPECT_EQ(a.prepath, QString(s.prepath).isEmpty() ? QString() : r + s.prepath);
            EXPECT_EQ(a.diskInUse.load(), QString(s.prepath) != QString()) << "what the status strip reads without the lock";
            EXPECT_EQ(a.device_id, QString(s.uuid));
            if (running && s.signal >= 0) {
                ASSERT_EQ(spy.size(), 1);
                EXPECT_EQ(spy.takeFirst().at(0).toBool(), s.signal == 1);
            }
            EXPECT_EQ(spy.size(), 0);
        }
        a.stop();
    }
}

TEST_F(ArchiveTest, ADiskChosenWhileStoppedIsUsedOnceStarted)
{
    archive.diskInfoChange({partition("B123-4567", mnt)});
    archive.add_map_actqueue(kSrc, "early", picture(10));
    EXPECT_EQ(queued(), 0) << "refused while stopped";
    archive.start();
    archive.add_map_actqueue(kSrc, "p", picture(10));
    const QString file = monitor() + "/20240305/camera1/detect1/OK/p.jpg";
    ASSERT_TRUE(mmtest::waitUntil([&] { return QFileInfo::exists(file); }, 2000));
    archive.stop();
    QImage back(file);
    EXPECT_EQ(back.size(), QSize(64, 48)) << "a JPEG that decodes";
    EXPECT_EQ(FakeDisks::filesBelow(mnt), QStringList{"monitor_B123-4567/20240305/camera1/detect1/OK/p.jpg"});
}

// ---- queue ----

TEST_F(ArchiveTest, RefusesPicturesWithoutARunningArchiveOrAMountedDisk)
{
    archive.add_map_actqueue(kSrc, "a", picture(1));  // stopped, no disk
    archive.stopped = false;
    archive.add_map_actqueue(kSrc, "b", picture(1));  // no disk
    EXPECT_EQ(queued(), 0);

    // The list still names a disk the watcher has already unmounted: /mnt is the system disk's
    // bare folder, nothing is made or queued there.
    archive.diskInfoChange({partition("C999-0000", disks.path("/mnt0"))});
    QDir().mkpath(disks.path("/mnt0"));
    archive.add_map_actqueue(kSrc, "c", picture(1));
    EXPECT_EQ(queued(), 0);
    EXPECT_TRUE(QDir(disks.path("/mnt0")).isEmpty());
}

TEST_F(ArchiveTest, HoldsElevenPicturesAndTheLaterOfTwoForOnePath)
{
    choose();
    archive.add_map_actqueue(kSrc, "same", picture(10));
    archive.add_map_actqueue(kSrc, "same", picture(200, 32));
    EXPECT_EQ(queued(), 1);
    {
        QMutexLocker lock(&archive.mutex);
        EXPECT_EQ(archive.imageQueue.first().width(), 32) << "the later picture waits";
    }
    for (int i = 0; i < 12; ++i)
        archive.add_map_actqueue(kSrc, QString("n%1").arg(i, 2, 10, QChar('0')), picture(i));
    EXPECT_EQ(queued(), 11);
    EXPECT_FALSE(queuedPaths().join(" ").contains("n10"));
    // Full: even a path already waiting is not replaced.
    archive.add_map_actqueue(kSrc, "same", picture(0, 16));
    QMutexLocker lock(&archive.mutex);
    EXPECT_EQ(archive.imageQueue.value(monitor() + "/20240305/camera1/detect1/OK/same.jpg").width(), 32);
}

TEST_F(ArchiveTest, WritesTheSmallestPathFirstWhateverTheOrderOfQueuing)
{
    choose();
    archive.add_map_actqueue("/p/alarmimage/camera2/detect1/NG", "a", picture(1));
    archive.add_map_actqueue("/p/alarmimage/camera1/detect2/OK", "b", picture(2));
    archive.add_map_actqueue("/p/alarmimage/camera1/detect1/NG", "c", picture(3));
    const QString day = monitor() + "/20240305/";
    archive.writeOne();
    EXPECT_EQ(FakeDisks::filesBelow(day), QStringList{"camera1/detect1/NG/c.jpg"});
    archive.writeOne();
    EXPECT_EQ(FakeDisks::filesBelow(day), (QStringList{"camera1/detect1/NG/c.jpg", "camera1/detect2/OK/b.jpg"}));
    archive.writeOne();
    EXPECT_EQ(FakeDisks::filesBelow(day).size(), 3);
}

TEST_F(ArchiveTest, TheLoopEmptiesTheQueueWithin50msOnceTheDiskIsGone)
{
    choose();
    for (int i = 0; i < 11; ++i)
        archive.add_map_actqueue(kSrc, QString("n%1").arg(i), picture(i));
    archive.diskInfoChange({});
    archive.start();
    QThread::msleep(120);
    EXPECT_EQ(queued(), 0);
    archive.stop();
    EXPECT_TRUE(FakeDisks::filesBelow(monitor()).isEmpty());
}

TEST_F(ArchiveTest, APictureWaitingWhenTheDiskIsUnmountedIsNotWrittenIntoTheBareFolder)
{
    choose();
    archive.add_map_actqueue(kSrc, "a", picture(1));
    archive.add_map_actqueue(kSrc, "b", picture(2));
    archive.writeOne();
    // The watcher unmounts: the line goes and the disk takes its files along; its list has not
    // reached the archive yet.
    QFile::remove(disks.path("/proc/mounts"));
    mmtest::writeFile(disks.path("/proc/mounts"), "/dev/sda2 / ext4 rw 0 0\n");
    QDir(mnt + "/monitor_B123-4567").removeRecursively();
    archive.writeOne();
    archive.add_map_actqueue(kSrc, "c", picture(3));
    archive.writeOne();
    EXPECT_TRUE(FakeDisks::filesBelow(mnt).isEmpty());
    EXPECT_TRUE(QDir(mnt).isEmpty()) << "no folder either";
}

// ---- day folders ----

TEST_F(ArchiveTest, EachFolderMadeRemovesTheOldestDayUntilDaysRemain)
{
    choose();
    for (int i = 0; i < 40; ++i)
        QDir().mkpath(monitor() + "/" + QDate(2024, 1, 1).addDays(i).toString("yyyyMMdd") + "/camera1");
    archive.days = 31;
    archive.add_map_actqueue(kSrc, "a", picture(1));  // the new day folder: 41, the oldest goes
    EXPECT_EQ(dayFolders().size(), 40);
    EXPECT_EQ(dayFolders().first(), "20240102");
    archive.add_map_actqueue(kSrc, "b", picture(1));  // no folder made: nothing goes
    EXPECT_EQ(dayFolders().size(), 40);
    for (int c = 2; c <= 12; ++c)                     // a folder per camera: one day each, down to 31
        archive.add_map_actqueue(QString("/p/alarmimage/camera%1/detect1/OK").arg(c), "x", picture(c));
    EXPECT_EQ(dayFolders().size(), 31);
    EXPECT_EQ(dayFolders().last(), "20240305");
    EXPECT_EQ(dayFolders().first(), "20240111");
}

TEST_F(ArchiveTest, DaysZeroRemovesTheDayJustMadeAndNothingAccumulates)
{
    choose();
    archive.days = 0;
    archive.add_map_actqueue(kSrc, "a", picture(1));
    EXPECT_TRUE(dayFolders().isEmpty());
    archive.writeOne();
    EXPECT_TRUE(FakeDisks::filesBelow(mnt).isEmpty());
}

// A full disk: the folder of a new day cannot be made, so the oldest day goes before it is tried
// (a stick that never freed a day would stay full for good).
TEST_F(ArchiveTest, AFolderThatCannotBeMadeStillRemovesTheOldestDayFirst)
{
    choose();
    for (const char* day : {"20240301", "20240302"})
        mmtest::writeFile(monitor() + "/" + day + "/camera1/detect1/OK/old.jpg", "old");
    // Today's folder cannot be made (a file holds its name, as a full disk refuses it).
    mmtest::writeFile(monitor() + "/20240305", "in the way");
    archive.days = 2;
    archive.add_map_actqueue(kSrc, "a", picture(1));
    EXPECT_EQ(dayFolders(), QStringList{"20240302"});
    EXPECT_EQ(queued(), 0) << "nothing is queued for a folder that is not there";
}

// A full disk (here: a file size limit) while a picture is written leaves no cut picture under the
// picture's name, and no temporary file either.
TEST_F(ArchiveTest, APictureCutShortByAFullDiskNeverTakesItsName)
{
    choose();
    QImage noisy(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, qRgb((x * 37 + y * 11) & 0xff, (x * y) & 0xff, (x ^ y) & 0xff));
    archive.add_map_actqueue(kSrc, "cut", noisy);
    archive.add_map_actqueue(kSrc, "whole", picture(1));
    const QString folder = monitor() + "/20240305/camera1/detect1/OK";
    {
        // Writes beyond 16 KiB fail, as on a full disk (the signal that would end the process
        // is ignored meanwhile).
        struct rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 16 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        archive.writeOne();  // "cut" comes first by name
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, oldHandler);
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList()) << "a cut picture or its temporary file stayed";
    archive.writeOne();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"whole.jpg"});
    EXPECT_FALSE(QImage(folder + "/whole.jpg").isNull());
}

// A stick pulled while a picture was written keeps the picture's temporary file, named
// "<name>.jpg.XXXXXX" where the disk has no unnamed temporary files (vfat). When the disk is chosen
// again, the first turn of the loop removes such leftovers from its monitor_ folder and nothing
// else: not a picture, not a name of another form, nothing off the monitor_ folder or behind a link.
TEST_F(ArchiveTest, PicturesCutShortByAPulledStickGoWhenItIsChosenAgain)
{
    const QString ng = monitor() + "/20240304/camera1/detect1/NG/";
    const QString outside = mmtest::programDir() + "/elsewhere/";
    const QStringList leftovers = {
        mmtest::writeFile(ng + "a.jpg.WGqnjs", "cut"),
        mmtest::writeFile(monitor() + "/20240305/camera2/detect3/OK/b.jpg.AbCdEf", "cut"),
    };
    const QStringList kept = {
        mmtest::writeFile(ng + "a.jpg", "whole"),
        mmtest::writeFile(ng + "c.jpg.abc", "not six letters"),
        mmtest::writeFile(ng + "d.jpg.AbCdE1", "a digit"),
        mmtest::writeFile(ng + "e.png.AbCdEf", "not a picture of the archive"),
        mmtest::writeFile(ng + "notes.txt", "the user's"),
        mmtest::writeFile(mnt + "/f.jpg.AbCdEf", "off the monitor_ folder"),
        mmtest::writeFile(outside + "g.jpg.AbCdEf", "behind a link"),
    };
    ASSERT_TRUE(QFile::link(outside, monitor() + "/20240303"));
    choose();
    archive.writeOne();
    for (const QString& f : leftovers)
        EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
    for (const QString& f : kept)
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();

    // Only a disk just chosen is looked through; pulled and chosen again, it is once more.
    const QString later = mmtest::writeFile(ng + "h.jpg.QwErTy", "cut");
    archive.writeOne();
    EXPECT_TRUE(QFileInfo::exists(later));
    archive.diskInfoChange({});
    archive.writeOne();
    EXPECT_TRUE(QFileInfo::exists(later)) << "no disk, nothing looked at";
    choose();
    archive.writeOne();
    EXPECT_FALSE(QFileInfo::exists(later));
    for (const QString& f : kept)
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
}

TEST_F(ArchiveTest, ANonDayFolderNamedFromTheDiskIsRemovedInCodeWithoutFollowingLinks)
{
    choose();
    const QString outside = mmtest::writeFile(mmtest::programDir() + "/precious/keep.txt", "keep");
    const QString hostile = monitor() + "/0 x;reboot;rm -rf $HOME";
    QDir().mkpath(hostile + "/sub");
    mmtest::writeFile(hostile + "/sub/f.txt", "f");
    QFile::link(QFileInfo(outside).absolutePath(), hostile + "/link");
    QDir().mkpath(monitor() + "/20240304");
    archive.days = 1;
    archive.add_map_actqueue(kSrc, "a", picture(1));
    EXPECT_EQ(dayFolders(), (QStringList{"20240304", "20240305"}));
    EXPECT_TRUE(QFileInfo::exists(outside)) << "a link inside is removed, not followed";
    for (const QString& c : CommandRunner::instance().recorded())
        EXPECT_FALSE(c.contains("rm")) << c.toStdString();

    // A link in the monitor_ folder that sorts first goes by itself.
    QFile::link(QFileInfo(outside).absolutePath(), monitor() + "/000link");
    archive.add_map_actqueue("/p/alarmimage/camera2/detect1/OK", "b", picture(1));
    EXPECT_FALSE(QFileInfo(monitor() + "/000link").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside));
}

TEST_F(ArchiveTest, NeverWritesThroughALinkFoundOnTheDisk)
{
    const QString outside = mmtest::programDir() + "/elsewhere";
    QDir().mkpath(outside);
    // The disk's monitor_ folder is a link out of the disk.
    choose();
    QFile::link(outside, monitor());
    archive.add_map_actqueue(kSrc, "a", picture(1));
    archive.writeOne();
    EXPECT_TRUE(QDir(outside).isEmpty());

    // The target file is a link to a file off the disk: the link is replaced, the file untouched.
    QFile::remove(monitor());
    QDir().mkpath(monitor() + "/20240305/camera1/detect1/OK");
    const QString victim = mmtest::writeFile(outside + "/victim", "victim");
    QFile::link(victim, monitor() + "/20240305/camera1/detect1/OK/b.jpg");
    archive.add_map_actqueue(kSrc, "b", picture(1));
    archive.writeOne();
    EXPECT_EQ(mmtest::readFile(victim), "victim");
    EXPECT_FALSE(QFileInfo(monitor() + "/20240305/camera1/detect1/OK/b.jpg").isSymLink());
    EXPECT_FALSE(QImage(monitor() + "/20240305/camera1/detect1/OK/b.jpg").isNull());
}

TEST_F(ArchiveTest, TheFirstPictureAfterMidnightMakesTheNewDayAndPrunes)
{
    choose();
    archive.days = 2;
    QDir().mkpath(monitor() + "/20240303");
    Clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59, 900)));
    archive.add_map_actqueue(kSrc, "before", picture(1));
    EXPECT_EQ(dayFolders(), (QStringList{"20240303", "20240305"}));
    Clock::advanceMs(200);
    archive.add_map_actqueue(kSrc, "after", picture(2));
    EXPECT_EQ(dayFolders(), (QStringList{"20240305", "20240306"}));
    archive.writeOne();
    archive.writeOne();
    EXPECT_EQ(FakeDisks::filesBelow(monitor()),
              (QStringList{"20240305/camera1/detect1/OK/before.jpg", "20240306/camera1/detect1/OK/after.jpg"}));
}

// ---- the writer's hand-off reaches the archive ----

TEST_F(ArchiveTest, TheWritersPicturesReachTheArchiveSingleton)
{
    Copy2MoveDisk* single = Copy2MoveDisk::getInstance();
    EXPECT_EQ(single, Copy2MoveDisk::getInstance());
    EXPECT_EQ(single->days, 31);
    single->diskInfoChange({partition("B123-4567", mnt)});
    single->stopped = false;
    const QString local = mmtest::programDir() + "/alarmimage/camera1/detect1/OK";
    QDir().mkpath(local);
    SaveImageWorker writer(5, 5);
    stru_saveImage job;
    job.name = "2024-03-05_14.07.31.482";
    job.dir = local;
    job.isOk = true;
    job.image = picture(7);
    writer.enqueue(job);
    writer.processQueue();
    single->writeOne();
    single->stopped = true;
    single->diskInfoChange({});
    EXPECT_TRUE(QFileInfo::exists(monitor() + "/20240305/camera1/detect1/OK/2024-03-05_14.07.31.482.jpg"));
}

// ---- settings dialog ----

TEST(ArchiveSettingsDialog, ReadsAndWritesTheThreeKeysAndAnEmptyDaysFieldGivesMinusOne)
{
    SaveImageSettingDailog dialog;
    QJsonObject empty;
    dialog.init(QJsonObject{{"lostUpanAlarm", 1}});
    EXPECT_TRUE(dialog.daysEdit->text().isEmpty()) << "a missing key leaves its field as built";
    EXPECT_EQ(dialog.useDiskCheck->value(), 0);
    EXPECT_EQ(dialog.lostAlarmCheck->value(), 1);
    dialog.save(empty);
    EXPECT_EQ(empty, (QJsonObject{{"days", -1}, {"useDiskSaveImage", 0}, {"lostUpanAlarm", 1}}));

    dialog.init(QJsonObject{{"days", 45}, {"useDiskSaveImage", 1}, {"lostUpanAlarm", 0}});
    QJsonObject out{{"other", "kept"}};
    dialog.save(out);
    EXPECT_EQ(out, (QJsonObject{{"other", "kept"}, {"days", 45}, {"useDiskSaveImage", 1}, {"lostUpanAlarm", 0}}));

    for (const char* text : {"abc", "", "4.5"}) {
        dialog.daysEdit->setText(text);
        bool ok = true;
        dialog.getDays(&ok);
        EXPECT_FALSE(ok) << text;
        dialog.save(out);
        EXPECT_EQ(out.value("days").toInt(), -1) << text;
    }
    dialog.setDays(0);
    dialog.save(out);
    EXPECT_EQ(out.value("days").toInt(), 0) << "no range is applied";
}

} // namespace
