// The result-image writer: its queue bound, its ticks, the pruning of the alarm image folders,
// the flush before a restart, the hand-offs and the thread the main window runs it in.
#include "writerrig.h"

#include "archive/copy2movedisk.h"
#include "netsvc/drq_netmn.h"
#include "support/testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

using namespace writerrig;

namespace {

const QString kFull = QStringLiteral("DBWriter queue full, dropping oldest record to keep memory bounded");

QString name(int i) { return QStringLiteral("2024-03-05_14.07.%1.000").arg(i, 2, 10, QLatin1Char('0')); }

// A file of some bytes, modified `ageSeconds` before now.
void oldFile(const QString& dir, const QString& fileName, int ageSeconds)
{
    const QString path = dir + QLatin1Char('/') + fileName;
    mmtest::writeFile(path, "old");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
}

class WriterTest : public ::testing::Test {
protected:
    void SetUp() override { worker.setHandOff(&handOff); }
    SaveImageWorker worker{5, 5};
    RecordingHandOff handOff;
};

} // namespace

TEST_F(WriterTest, FiftyJobsWaitAndTheFiftyFirstDropsExactlyTheOldestOnce)
{
    LogLines log;
    const QString dir = folder(QStringLiteral("alarmimage/camera1/detect1/NG"));
    for (int i = 0; i < 50; ++i)
        worker.enqueue(job(dir, name(i)));
    EXPECT_EQ(worker.queued(), 50);
    EXPECT_EQ(log.count(kFull), 0);

    worker.enqueue(job(dir, name(50)));
    EXPECT_EQ(log.count(kFull), 1);
    ASSERT_EQ(worker.queued(), 50);
    EXPECT_EQ(worker.queue.first().name, name(1));
    EXPECT_EQ(worker.queue.last().name, name(50));
}

TEST_F(WriterTest, TwentyFiveJobsAreWrittenTenTenAndFiveOldestFirst)
{
    worker.okMax = worker.ngMax = 100;
    const QString dir = folder(QStringLiteral("alarmimage/camera1/detect2/NG"));
    for (int i = 0; i < 25; ++i)
        worker.enqueue(job(dir, name(i), false, i, 0, 1));

    QStringList expected;
    const int perTick[] = {10, 10, 5, 0};
    for (int tick = 0; tick < 4; ++tick) {
        worker.processQueue();
        for (int k = 0; k < perTick[tick]; ++k)
            expected << name(int(expected.size())) + QStringLiteral(".jpg");
        EXPECT_EQ(files(dir), expected) << "after tick " << tick + 1;
    }
    ASSERT_EQ(handOff.recorded().size(), 25);
    for (int i = 0; i < 25; ++i) {
        const Recorded r = handOff.recorded()[i];
        EXPECT_EQ(r.path, dir + QLatin1Char('/') + name(i) + QStringLiteral(".jpg"));
        EXPECT_EQ(r.camera, 0);
        EXPECT_EQ(r.detect, 1);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(handOff.archived()[i].name, name(i));
        EXPECT_EQ(handOff.archived()[i].dir, dir);
    }
}

TEST_F(WriterTest, AStoredPictureIsAWholeJpegOfTheJobWithNoTemporaryFileLeft)
{
    const QString dir = folder(QStringLiteral("alarmimage/camera2/detect1/OK"));
    worker.enqueue(job(dir, name(7), true, 40, 1, 0));
    worker.processQueue();
    EXPECT_EQ(files(dir), QStringList{name(7) + QStringLiteral(".jpg")});
    QImageReader reader(dir + QLatin1Char('/') + name(7) + QStringLiteral(".jpg"));
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage back = reader.read();
    ASSERT_EQ(back.size(), QSize(64, 48));
    const QRgb px = back.pixel(30, 20), want = qRgb(40, 280 & 255, 200);
    EXPECT_NEAR(qRed(px), qRed(want), 6);
    EXPECT_NEAR(qGreen(px), qGreen(want), 6);
    EXPECT_NEAR(qBlue(px), qBlue(want), 6);
}

// Pruning after a write: files already in the folder (name, seconds old), the OK and NG limits,
// the job's kind, and the files left (the new one is "new.jpg").
struct PruneCase {
    const char* what;
    std::vector<std::pair<const char*, int>> before;
    int okMax, ngMax;
    bool okJob;
    QStringList left;
};

TEST_F(WriterTest, PruningKeepsTheNewestJpegFilesOfTheJobsKind)
{
    const PruneCase cases[] = {
        {"limit 0 removes the new file too", {{"a.jpg", 100}}, 5, 0, false, {}},
        {"limit 3 against 5 old files", {{"a.jpg", 50}, {"b.jpg", 40}, {"c.jpg", 30}, {"d.jpg", 20}, {"e.jpg", 10}},
         9, 3, false, {"d.jpg", "e.jpg", "new.jpg"}},
        {"a folder over the NG limit is cut down by its first write",
         {{"a.jpg", 60}, {"b.jpg", 50}, {"c.jpg", 40}, {"d.jpg", 30}, {"e.jpg", 20}, {"f.jpg", 10}}, 10, 2, false,
         {"f.jpg", "new.jpg"}},
        {"the OK limit for an OK job",
         {{"a.jpg", 60}, {"b.jpg", 50}, {"c.jpg", 40}, {"d.jpg", 30}, {"e.jpg", 20}, {"f.jpg", 10}}, 10, 2, true,
         {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "new.jpg"}},
        {"x.JPG counts, .jpeg and .png are never touched", {{"x.JPG", 30}, {"y.jpeg", 90}, {"z.png", 90}}, 1, 1, true,
         {"new.jpg", "y.jpeg", "z.png"}},
        {"equal times: the later suffix, then the later name goes first",
         {{"b.jpg", 30}, {"a.jpg", 30}, {"c.JPG", 30}}, 5, 2, false, {"c.JPG", "new.jpg"}},
    };
    int n = 0;
    for (const PruneCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dir = folder(QStringLiteral("case%1").arg(n++));
        for (const auto& [file, age] : c.before)
            oldFile(dir, QString::fromLatin1(file), age);
        RecordingHandOff sinks;
        SaveImageWorker w(c.okMax, c.ngMax);
        w.setHandOff(&sinks);
        w.enqueue(job(dir, QStringLiteral("new"), c.okJob));
        w.processQueue();
        EXPECT_EQ(files(dir), c.left);
        // Pruned or not, a picture that was written is handed on.
        ASSERT_EQ(sinks.recorded().size(), 1);
        EXPECT_EQ(sinks.recorded()[0].path, dir + QStringLiteral("/new.jpg"));
        EXPECT_EQ(sinks.archived().size(), 1);
    }
}

TEST_F(WriterTest, CleanupWritesWhatWaitsInOrderWithoutPruningOrHandOffThenKeepsLaterJobsUnwritten)
{
    worker.okMax = worker.ngMax = 0;  // a tick would remove every file it writes
    const QString dir = folder(QStringLiteral("alarmimage/camera1/detect1/NG"));
    for (int i = 0; i < 3; ++i)
        worker.enqueue(job(dir, name(i)));
    QSignalSpy finished(&worker, &SaveImageWorker::finished);
    LogLines log;

    worker.cleanup();

    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(files(dir), QStringList({name(0) + ".jpg", name(1) + ".jpg", name(2) + ".jpg"}));
    EXPECT_TRUE(handOff.recorded().isEmpty());
    EXPECT_TRUE(handOff.archived().isEmpty());
    QStringList written;
    for (const QString& line : log.lines())
        if (line.endsWith(QStringLiteral(".jpg")))
            written << line;
    EXPECT_EQ(written, QStringList({dir + "/" + name(0) + ".jpg", dir + "/" + name(1) + ".jpg",
                                    dir + "/" + name(2) + ".jpg"}));
    EXPECT_EQ(log.lines().last(), QStringLiteral("SaveImageWorker::cleanup"));

    worker.enqueue(job(dir, name(3)));
    EXPECT_EQ(worker.queued(), 1);
    worker.processQueue();
    EXPECT_EQ(files(dir).size(), 3);
    EXPECT_TRUE(handOff.recorded().isEmpty());
    for (int i = 0; i < 60; ++i)
        worker.enqueue(job(dir, name(i)));
    EXPECT_EQ(worker.queued(), 50) << "the queue stays bounded after the flush";
}

TEST_F(WriterTest, APictureThatCannotBeWrittenIsArchivedButNeverNamedToTheNetworkRecord)
{
    const QString dir = mmtest::writeFile(QStringLiteral("alarmimage/camera1/detect1/NG"), "a file, not a folder");
    LogLines log;
    worker.enqueue(job(dir, name(1)));
    worker.enqueue(job(folder(QStringLiteral("alarmimage/camera1/detect1/OK")), name(2), true));
    worker.processQueue();

    EXPECT_EQ(log.count(QStringLiteral("result image not written: %1/%2.jpg").arg(dir, name(1))), 1);
    ASSERT_EQ(handOff.archived().size(), 2);
    EXPECT_EQ(handOff.archived()[0].dir, dir);
    EXPECT_EQ(handOff.archived()[0].size, QSize(64, 48));
    ASSERT_EQ(handOff.recorded().size(), 1) << "only the picture that was written";
    EXPECT_EQ(handOff.recorded()[0].path, folder("alarmimage/camera1/detect1/OK") + "/" + name(2) + ".jpg");
    EXPECT_TRUE(QFileInfo(dir).isFile());
}

TEST_F(WriterTest, APictureThatFailsHalfwayLeavesNoFileUnderItsName)
{
    const QString dir = folder(QStringLiteral("alarmimage/camera1/detect2/NG"));
    stru_saveImage broken = job(dir, name(3));
    broken.image = QImage();  // the encoder refuses it after the file was opened
    LogLines log;
    worker.enqueue(broken);
    worker.processQueue();
    EXPECT_TRUE(files(dir).isEmpty()) << files(dir).join(' ').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("result image not written")), 1);
    EXPECT_TRUE(handOff.recorded().isEmpty());
}

TEST(WriterThread, EveryJobLandsOnceWhenTheFlushMeetsARunningWriter)
{
    const QString dir = folder(QStringLiteral("alarmimage/camera1/detect1/OK"));
    RecordingHandOff handOff;
    LogLines log;
    auto owner = std::make_unique<QObject>();
    ImageWriterThread* thread = startImageWriter(owner.get(), 1000, 1000);
    SaveImageWorker* worker = thread->worker;
    worker->setHandOff(&handOff);
    ASSERT_TRUE(mmtest::waitUntil([&] { return thread->isRunning(); }));

    // Jobs arrive while the writer ticks: the first ones are taken by ticks, the rest by the flush.
    constexpr int kJobs = 40;
    for (int i = 0; i < 20; ++i)
        worker->enqueue(job(dir, name(i), true, i));
    ASSERT_TRUE(mmtest::waitUntil([&] { return !handOff.recorded().isEmpty(); }, 3000));
    for (int i = 20; i < kJobs; ++i)
        worker->enqueue(job(dir, name(i), true, i));
    QSignalSpy threadEnded(thread, &QThread::finished);
    worker->cleanup();
    ASSERT_TRUE(mmtest::waitUntil([&] { return thread->isFinished(); }, 5000)) << "finished() ends the thread";

    QStringList landed;
    for (const Recorded& r : handOff.recorded())
        landed << r.path;
    const int byTicks = landed.size();
    for (const QString& line : log.lines())
        if (line.endsWith(QStringLiteral(".jpg")))
            landed << line;
    EXPECT_GT(byTicks, 0);
    EXPECT_LT(byTicks, kJobs) << "the flush had jobs left to write";
    EXPECT_EQ(landed.size(), kJobs) << "every job written exactly once";
    EXPECT_EQ(QSet<QString>(landed.begin(), landed.end()).size(), kJobs);
    EXPECT_EQ(files(dir).size(), kJobs);

    // The window still holds the worker: a late job is kept and never written.
    worker->enqueue(job(dir, QStringLiteral("late"), true));
    QThread::msleep(450);
    QCoreApplication::processEvents();
    EXPECT_EQ(worker->queued(), 1);
    EXPECT_FALSE(files(dir).contains(QStringLiteral("late.jpg")));
    owner.reset();  // the thread with it, and the worker
}

TEST(WriterThread, ItsOwnerGoingEndsARunningWriterWithoutAFlush)
{
    const QString dir = folder(QStringLiteral("alarmimage/camera1/detect1/NG"));
    RecordingHandOff handOff;
    auto owner = std::make_unique<QObject>();
    ImageWriterThread* thread = startImageWriter(owner.get(), 5, 5);
    thread->worker->setHandOff(&handOff);
    ASSERT_TRUE(mmtest::waitUntil([&] { return thread->isRunning(); }));
    for (int i = 0; i < 30; ++i)
        thread->worker->enqueue(job(dir, name(i)));
    owner.reset();
    EXPECT_LE(files(dir).size(), 10) << "at most the batch a tick had taken";
}

TEST(WriterHandOff, WrittenPicturesReachTheNetworkServiceManagerSwitchedOff)
{
    // With both services off the manager only empties its ROI cache when it is told a picture.
    DRQ_NETMN* net = DRQ_NETMN::getInstance();
    net->setWorkTask(false, false, false);
    const auto cached = [net] {
        std::lock_guard<std::mutex> lock(net->cache_mutex);
        return net->roi_cache.size();
    };
    const auto fill = [net] {
        std::lock_guard<std::mutex> lock(net->cache_mutex);
        net->roi_cache.insert(QStringLiteral("0;0;0"), param_roi());
    };
    SaveImageWorker worker(5, 5);  // the default hand-off

    fill();
    worker.enqueue(job(mmtest::writeFile(QStringLiteral("blocked"), "a file"), name(1)));
    worker.processQueue();
    EXPECT_EQ(cached(), 1) << "a picture that was not written is not reported";

    worker.enqueue(job(folder(QStringLiteral("alarmimage/camera1/detect1/NG")), name(2)));
    worker.processQueue();
    EXPECT_EQ(cached(), 0);
}
