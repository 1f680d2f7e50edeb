// The result-image writer: its queue bound, its ticks, the pruning of the alarm image folders,
// the flush before a restart, the hand-offs and the thread the main window runs it in.
#include "writerrig.h"

#include "archive/copy2movedisk.h"
#include "netsvc/drq_netmn.h"
#include "support/stoppedthread.h"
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
#include <algorithm>
#include <condition_variable>
#include <thread>
#include <memory>
#include <mutex>
#include <vector>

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
    EXPECT_EQ(log.count(QStringLiteral("(1 result pictures dropped unwritten since the start)")), 1);
    EXPECT_EQ(worker.droppedPictures(), 1);
    ASSERT_EQ(worker.queued(), 50);
    EXPECT_EQ(worker.waiting().front().name, name(1));
    EXPECT_EQ(worker.waiting().back().name, name(50));

    // Every drop is counted; what is written is what was kept, and the dropped are never named.
    for (int i = 51; i < 54; ++i)
        worker.enqueue(job(dir, name(i)));
    EXPECT_EQ(worker.droppedPictures(), 4);
    EXPECT_EQ(log.count(QStringLiteral("(4 result pictures dropped unwritten since the start)")), 1);
    worker.okMax = worker.ngMax = 100;
    for (int tick = 0; tick < 5; ++tick)
        worker.processQueue();
    worker.deliverStored();
    QStringList kept;
    for (int i = 4; i < 54; ++i)
        kept << name(i) + QStringLiteral(".jpg");
    EXPECT_EQ(files(dir), kept);
    ASSERT_EQ(handOff.recorded().size(), 50);
    EXPECT_EQ(handOff.recorded().front().path, dir + QLatin1Char('/') + name(4) + QStringLiteral(".jpg"));
}

// What the writer hands back waits for the GUI thread in a queue of its own, bounded too: when
// the GUI thread has not taken it for 250 pictures, the oldest 50 notes are dropped and said so
// once; the files stay, and no note names a picture twice.
TEST_F(WriterTest, StoredPicturesWaitingForTheGuiThreadAreBoundedAndTheLossIsLogged)
{
    worker.okMax = worker.ngMax = 1000;
    worker.pauseMs = 0;
    worker.batchSize = 50;
    const QString dir = folder(QStringLiteral("alarmimage/camera1/detect1/OK"));
    int n = 0;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 50; ++i, ++n)
            worker.enqueue(job(dir, QStringLiteral("p%1").arg(n, 3, 10, QLatin1Char('0')), true));
        worker.processQueue();
    }
    LogLines log;
    worker.deliverStored();
    worker.deliverStored();
    EXPECT_EQ(files(dir).size(), 250);
    EXPECT_EQ(log.count(QStringLiteral("result pictures stored but never handed to the network record: 50 since the start")), 1);
    ASSERT_EQ(handOff.recorded().size(), SaveImageWorker::kMaxStored);
    EXPECT_EQ(handOff.recorded().front().path, dir + QStringLiteral("/p050.jpg"));
    EXPECT_EQ(handOff.recorded().back().path, dir + QStringLiteral("/p249.jpg"));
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
        EXPECT_TRUE(handOff.recorded().isEmpty()) << "the record is the GUI thread's: nothing before the delivery";
    }
    worker.deliverStored();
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
        w.deliverStored();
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
    EXPECT_EQ(log.count(QStringLiteral("result image not written")), 0) << "the writer's thread logs nothing";
    worker.deliverStored();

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
    worker.deliverStored();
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
    worker->deliverStored();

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
    worker.deliverStored();
    EXPECT_EQ(cached(), 1) << "a picture that was not written is not reported";

    worker.enqueue(job(folder(QStringLiteral("alarmimage/camera1/detect1/NG")), name(2)));
    worker.processQueue();
    EXPECT_EQ(cached(), 1) << "the writer's thread leaves the record and the cache alone";
    worker.deliverStored();
    EXPECT_EQ(cached(), 0);
}

// The writer runs at the lowest priority: busy cores can stop it anywhere for seconds, with
// whatever lock it holds in hand. The cycle's side of the record and of the writer (the record's
// start and finish, a picture handed over, what the writer stored taken back into the record)
// must never wait for it.
TEST(WriterHandOff, AWriterStoppedAnywhereHoldsNothingTheCyclesSideWaitsFor)
{
    DRQ_NETMN* net = DRQ_NETMN::getInstance();
    net->devicename = QStringLiteral("press7");
    net->setWorkTask(true, false, false);
    const QString dir = folder(QStringLiteral("alarmimage/camera1/detect1/NG"));
    SaveImageWorker worker(3, 3);  // the default hand-off: the archive (switched off) and the record
    worker.pauseMs = 0;
    const auto now = [] { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss.zzz")); };
    int made = 0;
    const auto writer = [&] {
        // Jobs of its own, so that it always has one in hand (the cycle's side pushes rarely).
        worker.jobs.push(job(dir, QStringLiteral("w%1").arg(made++ % 7)));
        worker.processQueue();
    };
    const auto cycleSide = [&] {
        net->start_PeriodRecord();
        worker.enqueue(job(dir, now()));
        worker.deliverStored();
        net->finish_PeriodRecord();
        worker.deliverStored();
    };
    EXPECT_EQ(mmtest::heldWhileStopped(writer, cycleSide, 60), 0)
        << "the cycle's side waited for a lock the stopped writer held";
    net->clearPeriodRecordAndCache();
}

// The same, without a chance stop: while the cycle's thread holds every lock of the record and
// the ROI cache, a whole round of the writer (write, archive, hand back, prune) still ends, and the
// picture joins its finished record once the cycle's thread takes it back.
TEST(WriterHandOff, AWritersRoundEndsWhileTheCycleHoldsTheRecordsAndTheCachesLocks)
{
    DRQ_NETMN* net = DRQ_NETMN::getInstance();
    net->devicename = QStringLiteral("press7");
    net->setWorkTask(true, false, false);
    const QString dir = folder(QStringLiteral("alarmimage/camera1/detect1/NG"));
    SaveImageWorker worker(100, 100);
    worker.pauseMs = 0;
    struct Held {
        const char* what;
        bool cache, record;
    };
    const Held rows[] = {{"the cache's lock", true, false}, {"the record's lock", false, true}, {"both", true, true}};
    int n = 0;
    for (const Held& row : rows) {
        SCOPED_TRACE(row.what);
        net->clearPeriodRecordAndCache();
        net->start_PeriodRecord();
        net->finish_PeriodRecord();
        const QString name = QDateTime::currentDateTime().addMSecs(1).toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss.zzz"));
        worker.enqueue(job(dir, name, false, n++));
        std::mutex doneMutex;
        std::condition_variable doneWake;
        bool done = false;
        {
            std::unique_lock<std::mutex> cache(net->cache_mutex, std::defer_lock);
            std::unique_lock<std::mutex> record(net->period_records.mutex, std::defer_lock);
            if (row.cache)
                cache.lock();
            if (row.record)
                record.lock();
            std::thread writer([&] {
                worker.processQueue();
                std::lock_guard<std::mutex> lock(doneMutex);
                done = true;
                doneWake.notify_all();
            });
            // A bound only for the fault: a writer that waits for the lock waits until it is let go.
            std::unique_lock<std::mutex> lock(doneMutex);
            EXPECT_TRUE(doneWake.wait_for(lock, std::chrono::seconds(5), [&] { return done; }))
                << "the writer's round waited for a lock the cycle's thread held";
            lock.unlock();
            if (cache.owns_lock())
                cache.unlock();
            if (record.owns_lock())
                record.unlock();
            writer.join();
        }
        worker.deliverStored();
        DRQ_NETMN::sAPI_LastDetect_Info rec;
        ASSERT_TRUE(net->period_records.copyValue(&rec));
        EXPECT_EQ(rec.pictures.value(QStringLiteral("0;0;0")), dir + QLatin1Char('/') + name + QStringLiteral(".jpg"));
    }
    net->clearPeriodRecordAndCache();
}

// The cycle's side of the hand-over never waits for its own lock either: a thread beside the
// cycle stopped inside a push or a take holds it. Pushes then wait in the cycle's own list,
// bounded, and go in with the next push that has the lock, the oldest dropped and counted.
TEST(HandOver, TheCyclesSideNeverWaitsForTheQueuesLockAndKeepsItsBound)
{
    HandOverQueue<int> q(5);
    int pushed = 0;
    std::vector<int> taken;
    std::mutex takenMutex;
    const auto beside = [&] {
        q.push(-1);
        std::vector<int> got = q.take(3);
        std::lock_guard<std::mutex> lock(takenMutex);
        taken.insert(taken.end(), got.begin(), got.end());
    };
    const auto cycleSide = [&] {
        for (int k = 0; k < 8; ++k)
            q.pushFromCycle(int(pushed++));
        std::vector<int> got;
        q.takeFromCycle(2, &got);
    };
    EXPECT_EQ(mmtest::heldWhileStopped(beside, cycleSide, 100), 0) << "the cycle's side waited for the queue's lock";

    // Whatever was pushed is taken once or dropped and counted, in order, never twice.
    q.flushFromCycle();
    std::vector<int> rest = q.takeAll();
    taken.insert(taken.end(), rest.begin(), rest.end());
    std::vector<int> fromCycle;
    for (int v : taken)
        if (v >= 0)
            fromCycle.push_back(v);
    EXPECT_TRUE(std::is_sorted(fromCycle.begin(), fromCycle.end()));
    EXPECT_EQ(std::adjacent_find(fromCycle.begin(), fromCycle.end()), fromCycle.end()) << "an item taken twice";
    EXPECT_GT(q.dropped(), 0);

    // The bound: a full queue drops exactly the oldest, the new item always enters.
    HandOverQueue<int> b(3);
    bool dropped[5];
    for (int v = 0; v < 5; ++v)
        dropped[v] = b.pushFromCycle(int(v));
    EXPECT_FALSE(dropped[2]);
    EXPECT_TRUE(dropped[3]);
    EXPECT_TRUE(dropped[4]);
    EXPECT_EQ(b.dropped(), 2);
    EXPECT_EQ(b.size(), 3);
    EXPECT_EQ(b.takeAll(), std::vector<int>({2, 3, 4}));
}
