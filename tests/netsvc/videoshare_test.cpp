// The shared video against a standard-library python reader, each case in private network and
// IPC namespaces (the agent's port and the share's keys are fixed). The main window paints colour
// bars and its frame number, as 16 black or white blocks, at the top and at the bottom.
#include "agentlinkrig.h"
#include "core/globals.h"
#include "core/threadsched.h"
#include "mainwin/rizudovezo.h"
#include "netsvc/drq_netmn.h"
#include "netsvc/videothread.h"
#include "netsvc/viewwatch2qrn.h"
#include "periphsupport.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "support/testsupport.h"
#include "support/owntime.h"
#include "support/threadticks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <set>
#include <sys/sem.h>
#include <sys/shm.h>
#include <atomic>
#include <chrono>
#include <thread>

#define MM_IN_OWN_NET_AND_IPC_NS()                                                                    \
    do {                                                                                              \
        QString why_;                                                                                 \
        const periph::Netns where_ = periph::reRunInOwnNetns(&why_, {QStringLiteral("-n"), QStringLiteral("-i")}); \
        if (where_ == periph::Netns::Skipped)                                                         \
            GTEST_SKIP() << why_.toStdString();                                                       \
        if (where_ == periph::Netns::Done)                                                            \
            return;                                                                                   \
    } while (0)

namespace {

// A sanitizer build grabs, converts and copies several times slower: the rate it must reach
// drops alike (the plain build keeps ten pictures a second).
#ifdef MM_TEST_TIME_FACTOR
constexpr int kVideoTimeFactor = MM_TEST_TIME_FACTOR;
#else
constexpr int kVideoTimeFactor = 1;
#endif

using netsvctest::LinkRig;

const QColor kBars[8] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue, Qt::black};

// The main window as the video sees it: eight bars, the frame number at the top and the bottom.
class BarsWindow : public RiZuDovezo {
public:
    explicit BarsWindow(QSize size)
    {
        resize(size);
        gpWin = this;
    }
    ~BarsWindow() override { gpWin = nullptr; }
    int painted = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const int w = width(), h = height(), band = h * 40 / 1080;
        p.fillRect(rect(), Qt::black);
        for (int i = 0; i < 8; ++i)
            p.fillRect(QRect(i * w / 8, band, (i + 1) * w / 8 - i * w / 8, h - 2 * band), kBars[i]);
        ++painted;
        for (int bit = 0; bit < 16; ++bit) {
            const QColor c = (painted >> (15 - bit)) & 1 ? Qt::white : Qt::black;
            const int x0 = bit * w / 32, x1 = (bit + 1) * w / 32;
            p.fillRect(QRect(x0, 0, x1 - x0, band), c);
            p.fillRect(QRect(x0, h - band, x1 - x0, band), c);
        }
    }
};

struct Offer {
    int shmid = -1, semid = -1, size = 0, width = 0, height = 0;
};

Offer lastOffer(const LinkRig& rig)
{
    Offer o;
    const QList<QJsonObject> got = rig.received(QStringLiteral("/inline/bymain/offervideomem"));
    if (got.isEmpty())
        return o;
    const QJsonObject s = got.last().value("body").toObject().value("memoryinfo").toArray().first().toObject();
    o.shmid = s.value("shmid").toInt(-1);
    o.semid = s.value("semid").toInt(-1);
    o.size = s.value("size").toInt();
    o.width = s.value("width").toInt();
    o.height = s.value("height").toInt();
    return o;
}

QString readerScript()
{
    return mmtest::sourceDir() + QStringLiteral("/tests/netsvc/videoreader.py");
}

// Runs the reader while the GUI thread goes on serving events (the grab runs there).
QJsonObject readFor(const Offer& o, double seconds, const QString& frameFile)
{
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {readerScript(), "read", QString::number(o.shmid), QString::number(o.semid), QString::number(o.width),
                  QString::number(o.height), QString::number(seconds), frameFile});
    mmtest::waitUntil([&] { return reader.state() == QProcess::NotRunning; }, int(seconds * 1000) + 10000);
    const QByteArray out = reader.readAllStandardOutput();
    return QJsonDocument::fromJson(out).object();
}

struct Yuv {
    double y, u, v;
};

Yuv expectedI420(const QColor& c)
{
    cv::Mat bgra(2, 2, CV_8UC4, cv::Scalar(c.blue(), c.green(), c.red(), 255));
    cv::Mat i420;
    cv::cvtColor(bgra, i420, cv::COLOR_BGRA2YUV_I420);
    return {double(i420.data[0]), double(i420.data[4]), double(i420.data[5])};
}

// Means of the planes within bar i of a 1920 x 1080 I420 frame (its middle, away from edges).
Yuv barMeans(const QByteArray& frame, int i)
{
    const int w = 1920, h = 1080;
    const auto* d = reinterpret_cast<const uchar*>(frame.constData());
    const cv::Mat y(h, w, CV_8UC1, const_cast<uchar*>(d));
    const cv::Mat u(h / 2, w / 2, CV_8UC1, const_cast<uchar*>(d + w * h));
    const cv::Mat v(h / 2, w / 2, CV_8UC1, const_cast<uchar*>(d + w * h + w * h / 4));
    const cv::Rect r(i * 240 + 40, 200, 160, 680);
    const cv::Rect r2(r.x / 2, r.y / 2, r.width / 2, r.height / 2);
    return {cv::mean(y(r))[0], cv::mean(u(r2))[0], cv::mean(v(r2))[0]};
}

// The bars window, the link with video on and ready, and the share it offered.
struct VideoRig {
    VideoRig()
        : win(QSize(1920, 1080))
        , rig({{"cntserver", true}, {"register", true}}, true)
    {
        ok = rig.ready() && rig.waitFor("/inline/bymain/offervideomem", 1);
        offer = lastOffer(rig);
        ok = ok && offer.shmid >= 0 && offer.semid >= 0;
    }
    BarsWindow win;
    LinkRig rig;
    Offer offer;
    bool ok = false;
};

// The grabs (paintings of the window) and copies so far, the time by the clock and the time the
// copier stood ready on a run queue.
struct Paces {
    int grabs = 0, copies = 0;
    qint64 wallNs = 0, copierQueuedNs = 0;

    // The grabs by the clock: their timer keeps its period on the clock, and their thread runs at
    // the process's own priority.
    double grabsPerSecond(const Paces& from) const { return perOwnSecond(grabs - from.grabs, 0, from); }
    double copiesPerOwnSecond(const Paces& from) const
    {
        return perOwnSecond(copies - from.copies, copierQueuedNs - from.copierQueuedNs, from);
    }
    double perOwnSecond(int n, qint64 queuedNs, const Paces& from) const
    {
        const qint64 own = wallNs - from.wallNs - queuedNs;
        return own > 0 ? n * 1e9 / double(own) : 0.0;
    }
};

// The time the copier thread has stood ready for a core so far; -1 while there is none.
qint64 copierQueuedNs()
{
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray task = QByteArrayLiteral("/proc/self/task/") + tid.toLatin1();
        if (readProc(task + "/comm") == "VideoThread")
            return threadSchedAt(task + "/schedstat").queuedNs;
    }
    return -1;
}

Paces pacesNow(const VideoRig& video)
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    Paces p;
    p.grabs = video.win.painted;
    p.copies = video.rig.link->video_thread ? video.rig.link->video_thread->frames_written.load() : 0;
    p.wallNs = clock.nsecsElapsed();
    p.copierQueuedNs = qMax<qint64>(0, copierQueuedNs());
    return p;
}

int semValue(int semid)
{
    return semctl(semid, 0, GETVAL);
}

void serve(int ms)
{
    mmtest::waitUntil([] { return false; }, ms);
}

// Serves events for ms of the process's own time: the copier, at the lowest priority, has had
// the cores it stood ready for that long.
void serveOwn(int ms)
{
    mmtest::waitUntilInOwnTime([] { return false; }, ms);
}

// A reader that takes the share's semaphore and holds it for `seconds` (it lets go when it is
// killed: SEM_UNDO); true once it holds it.
bool holdSemaphore(QProcess& holder, int semid, int seconds = 5)
{
    holder.start("/usr/bin/python3", {readerScript(), "hold", QString::number(semid), QString::number(seconds)});
    return mmtest::waitUntil([&] { holder.waitForReadyRead(10); return holder.readAllStandardOutput().contains("held"); }, 5000);
}

TEST(VideoShare, WindowArrivesWholeAsI420AtTheGrabsPaceAndScaled)
{
    MM_IN_OWN_NET_AND_IPC_NS();
    VideoRig video;
    ASSERT_TRUE(video.ok);
    LinkRig& rig = video.rig;
    const Offer o = video.offer;
    rig.link->hb_timer.start(ViewWatch2QRN::kHeartbeatTickMs);  // heartbeats keep the link ready
    EXPECT_EQ(o.size, 3110400);
    EXPECT_EQ(o.width, 1920);
    EXPECT_EQ(o.height, 1080);
    EXPECT_EQ(rig.received("/inline/bymain/offervideomem").last().value("body").toObject().value("memoryinfo").toArray().first().toObject(),
              (QJsonObject{{"shmid", o.shmid}, {"semid", o.semid}, {"cameraid", 0}, {"size", 3110400}, {"width", 1920},
                           {"height", 1080}, {"fps", 20}}));

    for (const QSize size : {QSize(1920, 1080), QSize(1280, 1024)}) {
        SCOPED_TRACE(QStringLiteral("window %1 x %2").arg(size.width()).arg(size.height()).toStdString());
        video.win.resize(size);
        // The copier runs at the lowest priority: it has copied pictures of the new size before the
        // reads, and the reads go on (3 s each) until it has made a dozen copies in them, which
        // busy cores can keep it from for most of a read.
        const int atResize = pacesNow(video).copies;
        serve(300);
        ASSERT_TRUE(mmtest::waitUntilInOwnTime([&] { return pacesNow(video).copies >= atResize + 2; }, 5000));
        const QString frameFile = mmtest::programDir() + "/frame.i420";
        const Paces before = pacesNow(video);
        Paces after = before;
        std::set<int> numbers;
        int torn = 0, reads = 0;
        double seconds = 0;
        do {
            const QJsonObject got = readFor(o, 3.0, frameFile);
            after = pacesNow(video);
            const QJsonArray frames = got.value("frames").toArray();
            // A read waits for the semaphore, which a copier kept off the cores holds meanwhile.
            ASSERT_FALSE(frames.isEmpty()) << QJsonDocument(got).toJson().toStdString();
            for (const QJsonValue& f : frames) {
                const QJsonArray e = f.toArray();
                numbers.insert(e[1].toInt());
                torn += e[1].toInt() != e[2].toInt();
            }
            seconds += frames.last().toArray()[0].toDouble() - frames.first().toArray()[0].toDouble();
        } while (++reads < 10 && after.copies - before.copies < 12);
        EXPECT_EQ(torn, 0) << "top and bottom of every copy from the same picture";
        const double fps = (int(numbers.size()) - reads) / seconds;
        const double grabs = after.grabsPerSecond(before), copies = after.copiesPerOwnSecond(before);
        std::printf("window %dx%d: %zu distinct frames in %d reads of %.2f s, %.1f frames/s; %.1f grabs a second, %.1f "
                    "copies a second of the copier's own time\n", size.width(), size.height(), numbers.size(), reads, seconds, fps,
                    grabs, copies);
        EXPECT_GE(numbers.size(), 2u) << "the share carries the pictures as they come";
        // A picture every 80 ms is 12.5 a second, which an idle machine reaches (bench_video keeps
        // that figure). The copier runs at the lowest priority, so busy cores stretch the rate
        // the reader sees without bound (0.7 a second with two busy loops per core): its period
        // is judged in its own time, the time by the clock less the time it stood ready for a
        // core; the grabs' by the clock. At least 7 a second, which a grab or a copy period
        // doubled to 160 ms (6.25 a second) falls short of; a copier kept from its core past its
        // period copies at once, as it should, and its own time shows no period.
        EXPECT_GE(grabs, 7.0 / kVideoTimeFactor);
        EXPECT_GE(copies, 7.0 / kVideoTimeFactor);

        const QByteArray frame = mmtest::readFile(frameFile);
        ASSERT_EQ(frame.size(), 3110400);
        for (int i = 0; i < 8; ++i) {
            const Yuv want = expectedI420(kBars[i]);
            const Yuv have = barMeans(frame, i);
            EXPECT_NEAR(have.y, want.y, 2.0) << "bar " << i;
            EXPECT_NEAR(have.u, want.u, 2.0) << "bar " << i;
            EXPECT_NEAR(have.v, want.v, 2.0) << "bar " << i;
        }
    }
}

TEST(VideoShare, NothingWrittenUnlessTheLinkIsReady)
{
    MM_IN_OWN_NET_AND_IPC_NS();
    VideoRig video;
    ASSERT_TRUE(video.ok);
    LinkRig& rig = video.rig;
    const Offer o = video.offer;
    auto* mem = static_cast<char*>(shmat(o.shmid, nullptr, 0));
    ASSERT_NE(mem, reinterpret_cast<char*>(-1));
    const QByteArray marker("not written by the copier");
    auto mark = [&] {
        serveOwn(200);  // a copy under way ends
        memcpy(mem, marker.constData(), size_t(marker.size()));
    };
    auto intact = [&] { return QByteArray(mem, marker.size()) == marker; };

    struct Case {
        const char* name;
        QJsonObject flags;
        qint64 silenceMs;
        int state;
    };
    const Case cases[] = {
        {"platform not connected", {{"cntserver", false}, {"register", true}}, 0, -3},
        {"not registered", {{"cntserver", true}, {"register", false}}, 0, -4},
        {"agent silent", {{"cntserver", true}, {"register", true}}, 8001, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.agent.setFlags(c.flags);
        ASSERT_TRUE(rig.beat());
        Clock::advanceMs(c.silenceMs);
        ASSERT_EQ(rig.link->isAllowSnd_2_VW(), c.state);
        mark();
        serveOwn(600);
        EXPECT_TRUE(intact());
        Clock::reset();
    }
    // Ready again: a copy replaces the marker (the check above can see a write). The copier runs
    // at the lowest priority, and a loaded machine stretches its copies past the agent's silence
    // bound by the clock: heartbeats keep the link ready, and the wait's bound only ends a hang
    // (a copier that copies without pause stands ready all the time, so own time would stand).
    rig.agent.setFlags({{"cntserver", true}, {"register", true}});
    rig.link->hb_timer.start(ViewWatch2QRN::kHeartbeatTickMs);
    ASSERT_TRUE(rig.beat());
    ASSERT_EQ(rig.link->isAllowSnd_2_VW(), 1);
    memcpy(mem, marker.constData(), size_t(marker.size()));
    EXPECT_TRUE(mmtest::waitUntil([&] { return !intact(); }, 60000));
    shmdt(mem);
}

TEST(VideoShare, ReinitKeepsSegmentSemaphoreAndABinaryLock)
{
    MM_IN_OWN_NET_AND_IPC_NS();
    VideoRig video;
    ASSERT_TRUE(video.ok);
    LinkRig& rig = video.rig;
    const Offer first = video.offer;
    int highest = 0;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20; ++i) {
            highest = std::max(highest, semValue(first.semid));
            serve(10);
        }
        rig.link->init();
        rig.link->hb_timer.stop();
        rig.link->running_timer.stop();
        ASSERT_TRUE(rig.waitFor("/inline/bymain/offervideomem", 2 + round));
        const Offer again = lastOffer(rig);
        EXPECT_EQ(again.shmid, first.shmid);
        EXPECT_EQ(again.semid, first.semid);
    }
    EXPECT_LE(highest, 1);
    rig.link->startVideo(false);
    EXPECT_EQ(semValue(first.semid), 1) << "free, and never more than one writer in";
    struct shmid_ds ds;
    ASSERT_EQ(shmctl(first.shmid, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_nattch, 1u) << "attached once, however often made again";

    // Switched off: the copier stops, the segment and the semaphore are removed.
    CommandRunner::instance().clearRecords();
    rig.net->device_worknetfunc = false;
    rig.link->init();
    const QStringList cmds = CommandRunner::instance().recorded();
    EXPECT_EQ(cmds.mid(2), QStringList({QStringLiteral("ipcrm -m %1").arg(first.shmid), QStringLiteral("ipcrm -s %1").arg(first.semid)}));
    EXPECT_FALSE(rig.link->video_thread);
    // The same commands for real (ipcrm through a stand-in, in this test's IPC namespace): the
    // semaphore is gone, the segment goes once the last process detaches it.
    mmtest::installStandIn("ipcrm", "#!/bin/sh\nexec /usr/bin/ipcrm \"$@\"\n");
    CommandRunner::instance().setMode(CommandRunner::Mode::Real);
    rig.link->destoryVideoShare();
    EXPECT_EQ(semValue(first.semid), -1);
    struct shmid_ds gone;
    EXPECT_TRUE(shmctl(first.shmid, IPC_STAT, &gone) != 0 || (gone.shm_perm.mode & SHM_DEST)) << "removed";
    CommandRunner::instance().setMode(CommandRunner::Mode::Recording);
    // Nothing recorded: nothing to remove.
    rig.link->video_shares.clear();
    CommandRunner::instance().clearRecords();
    rig.link->destoryVideoShare();
    EXPECT_TRUE(CommandRunner::instance().recorded().isEmpty());
}

TEST(VideoShare, ASegmentThatCannotBeMadeIsOfferedAsMinusOneAndNeverWritten)
{
    MM_IN_OWN_NET_AND_IPC_NS();
    // Another program holds the key with a smaller segment: ours cannot be made at that size.
    const int other = shmget(ftok("/tmp", 1000), 4096, IPC_CREAT | 0600);
    ASSERT_GE(other, 0);
    BarsWindow win(QSize(1920, 1080));
    LinkRig rig({{"cntserver", true}, {"register", true}}, true);
    ASSERT_TRUE(rig.ready());
    ASSERT_TRUE(rig.waitFor("/inline/bymain/offervideomem", 1));
    const Offer o = lastOffer(rig);
    EXPECT_EQ(o.shmid, -1);
    EXPECT_GE(o.semid, 0) << "the semaphore is made all the same";
    EXPECT_EQ(o.size, 3110400);
    ASSERT_EQ(rig.link->isAllowSnd_2_VW(), 1);
    serve(500);
    EXPECT_EQ(rig.link->video_thread->frames_written, 0);
    shmctl(other, IPC_RMID, nullptr);
}

TEST(VideoShare, ReaderHoldingTheSemaphoreNeverHoldsUpTheCycle)
{
    MM_IN_OWN_NET_AND_IPC_NS();
    VideoRig video;
    ASSERT_TRUE(video.ok);
    LinkRig& rig = video.rig;
    const Offer o = video.offer;
    rig.link->hb_timer.start(ViewWatch2QRN::kHeartbeatTickMs);  // heartbeats keep the link ready
    periph::LogCapture log;

    // The cycle's 100 ms single-shot timer, re-armed at each pass: how late each pass comes.
    auto lateness = [&](int ms) {
        QList<qint64> late;
        QElapsedTimer clock;
        clock.start();
        qint64 due = 100;
        bool ended = false;
        // The timers are the guard's: one still pending when this returns (a loaded machine) is
        // dropped with it instead of firing into this frame later.
        QObject guard;
        std::function<void()> step = [&] {
            late << clock.elapsed() - due;
            due = clock.elapsed() + 100;
            if (clock.elapsed() < ms)
                QTimer::singleShot(100, &guard, step);
            else
                ended = true;
        };
        QTimer::singleShot(100, &guard, step);
        mmtest::waitUntil([&] { return ended; }, ms + 5000);
        std::sort(late.begin(), late.end());
        return late;
    };
    const QList<qint64> free = lateness(2500);

    QProcess holder;
    ASSERT_TRUE(holdSemaphore(holder, o.semid, 600));  // until it is killed below
    const QList<qint64> held = lateness(2500);
    // Still held: the copier stopped as at a re-initialisation, and a new one started. The copier
    // runs at the lowest priority: its stop is the time by the clock less the time it stood ready
    // for a core meanwhile, read every millisecond beside the stop (it ends within it).
    std::atomic<bool> stopping{true};
    const qint64 queuedBefore = copierQueuedNs();
    std::atomic<qint64> queuedLast{queuedBefore};
    std::thread sampler([&] {
        while (stopping.load()) {
            const qint64 q = copierQueuedNs();
            if (q >= 0)
                queuedLast = q;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    QElapsedTimer t;
    t.start();
    rig.link->startVideo(false);
    const qint64 stopWallMs = t.elapsed();
    stopping = false;
    sampler.join();
    const qint64 stopMs = stopWallMs - (queuedLast - queuedBefore) / 1000000;
    rig.link->startVideo(true);
    mmtest::waitUntilInOwnTime([&] { return log.count("the video semaphore was not free") == 2; }, 1500);
    std::printf("cycle timer lateness: free median %lld max %lld ms; semaphore held median %lld max %lld ms; copier stopped in %lld ms"
                " of its own (%lld by the clock)\n",
                free.value(free.size() / 2), free.last(), held.value(held.size() / 2), held.last(), stopMs, stopWallMs);
    // A GUI thread that waited for the semaphore would be late by its 200 ms time-out at every grab
    // (with the grab put back in it the median was 312 ms late); the two medians, taken one after
    // the other, differ by up to 66 ms on a 2-core machine loaded by other work, whatever the
    // reader does.
    EXPECT_LT(held.value(held.size() / 2) - free.value(free.size() / 2), 150);
    EXPECT_LT(stopMs, 300) << "stopping the copier waits at most one semaphore time-out";
    EXPECT_EQ(rig.link->video_thread->frames_written, 0) << "the new copier wrote nothing while the reader held on";
    EXPECT_EQ(log.count("the video semaphore was not free"), 2) << "one warning per copier";
    holder.kill();
    holder.waitForFinished(5000);
    EXPECT_TRUE(mmtest::waitUntilInOwnTime([&] { return rig.link->video_thread->frames_written > 0; }, 2000))
        << "copies again once the reader lets go; semaphore " << semValue(o.semid) << ", link state "
        << rig.link->isAllowSnd_2_VW() << ", reader " << holder.state() << " " << holder.readAll().toStdString();
}

// The link's restart (every 20 minutes, video on) stops the copier, which may be waiting for a
// semaphore a reader holds: from the running event loop the GUI thread keeps ticking meanwhile.
TEST(VideoShare, TheRestartStopsTheCopierWhileTheGuiThreadRuns)
{
    MM_IN_OWN_NET_AND_IPC_NS();
    VideoRig video;
    ASSERT_TRUE(video.ok);
    LinkRig& rig = video.rig;
    const Offer o = video.offer;
    rig.link->hb_timer.start(ViewWatch2QRN::kHeartbeatTickMs);  // heartbeats keep the link ready
    periph::LogCapture log;
    // The first grabs of a process paint into memory never touched before (8 MB each, 23 ms of
    // page faults here and three times that on a loaded machine): over before the measure.
    ASSERT_TRUE(mmtest::waitUntil([&] { return video.win.painted >= 6; }, 5000));
    QProcess holder;
    ASSERT_TRUE(holdSemaphore(holder, o.semid));
    // The restart has to come while the copier waits for the semaphore: each copier warns once when
    // its first wait has run out and begins the next at once. A loaded machine can let most of
    // that next wait pass before the restart runs; such a try measures nothing and is made again
    // with the new copier, which waits in turn.
    qint64 took = -1;
    std::unique_ptr<mmtest::ThreadTicks> ticks;
    for (int attempt = 1; attempt <= 3 && took < 100; ++attempt) {
        // The copier runs at the lowest priority: its warning comes within its own time.
        ASSERT_TRUE(mmtest::waitUntilInOwnTime([&] { return log.count("the video semaphore was not free") == attempt; }, 3000));
        ticks = std::make_unique<mmtest::ThreadTicks>();
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            ticks->start();
            rig.link->init();
            took = ticks->elapsed();
            QTimer::singleShot(50, &loop, &QEventLoop::quit);  // a tick after the restart closes its gap
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        ticks->stop();
        std::printf("restart %d: took %lld ms, %d ticks, %s\n", attempt, took, ticks->ticks(), ticks->cpuGapText().c_str());
    }
    EXPECT_GE(took, 100) << "the copier waited for the semaphore";
    EXPECT_GE(ticks->ticks(), 3) << "the GUI thread's timer ran before, during and after the restart";
    // What the code controls, not what a loaded machine stretches: the time the GUI thread slept in
    // one gap (waiting for the copier to end, 172-184 ms; serving its events meanwhile, 12 ms or
    // less) and its own work in one gap (the restart's, 7-11 ms here). The gap by the clock, which
    // a loaded two-core machine stretched past any bound, is printed.
    EXPECT_LT(ticks->longestAsleepInGap(), 80) << "the GUI thread waited while the copier ended: " << ticks->ownGapText();
    EXPECT_LT(ticks->longestCpuInGap(), 100) << ticks->cpuGapText();
    ASSERT_TRUE(rig.link->video_thread);
    EXPECT_TRUE(rig.link->video_thread->isRunning()) << "a new copier runs";
    rig.link->hb_timer.stop();
    rig.link->running_timer.stop();
    holder.kill();
    holder.waitForFinished(3000);
}

} // namespace
