// The period record beside the result-image writer's thread, under ThreadSanitizer. The main
// thread plays the inspection cycle: start, the engine's ROI inserts, picture jobs (a picture of
// its own and the names, moved into the writer's hand-over queue), finish, and now and then a
// detection stop or both services switched off; between steps it takes back what the writer
// stored and gives it to the record, as the GUI thread does. A second thread plays the writer: it
// takes the jobs in batches through the same queue, lagging behind by a varying time, writes each
// picture file and hands it back through the second queue. The writer never calls the manager.
//
// Passes when ThreadSanitizer reports nothing (it ends the program with status 66 on a report)
// and every record holds only pictures of its own cycle.
//   record_tsan <seconds>
#include "archive/handoverqueue.h"
#include "netsvc/drq_netmn.h"
#include "netsvc/httpapistate.h"
#include "platform/sys/clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QImage>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

// No main window here and no HTTP request is served: the API server goes without a state.
HttpApiState* newMainWindowApiState(DRQ_NETMN*, SubscriberRegistry*)
{
    return nullptr;
}

namespace {

struct Job {
    int camera = 0;
    int detect = 0;
    bool ok = false;
    QString path;
    QImage image;  // owns its pixels: made on the cycle's side
};

struct Stored {
    int camera = 0;
    int detect = 0;
    bool ok = false;
    QString path;
};

// The writer's two queues, as the result-image writer keeps them: the cycle's side pushes jobs
// and takes back what was stored without ever waiting; the writer takes up to ten jobs at a time.
class Writer {
public:
    explicit Writer()
        : thread_([this] { loop(); })
    {
    }
    ~Writer() { finish(); }
    // Writes what waits, then ends the thread.
    void finish()
    {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
    }
    // The cycle's side.
    void enqueue(Job&& job) { jobs_.pushFromCycle(std::move(job)); }
    // The cycle's side: what was stored since the last call, to the record.
    void deliver(DRQ_NETMN* net)
    {
        jobs_.flushFromCycle();
        std::vector<Stored> back;
        if (!stored_.takeFromCycle(1000, &back))
            return;
        for (const Stored& s : back)
            net->add_PeriodRecord_Picture(s.camera, s.detect, s.ok, s.path);
    }
    int written() const { return written_; }  // read after finish()
    int dropped() const { return jobs_.dropped() + stored_.dropped(); }

private:
    void loop()
    {
        std::mt19937 rng(7);
        for (;;) {
            const bool last = stop_.load();
            std::vector<Job> batch = jobs_.take(10);
            if (batch.empty()) {
                if (last)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            // Lags behind the cycle: mostly a little, sometimes past the next cycle's start.
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 8 == 0 ? 25 + rng() % 30 : rng() % 4));
            for (Job& job : batch) {
                std::ofstream(job.path.toStdString(), std::ios::binary)
                    << "\xFF\xD8 " << job.image.pixel(1, 1) << " \xFF\xD9";
                stored_.push({job.camera, job.detect, job.ok, job.path});
                ++written_;
            }
        }
    }

    HandOverQueue<Job> jobs_{50};
    HandOverQueue<Stored> stored_{200};
    std::atomic<bool> stop_{false};
    int written_ = 0;
    std::thread thread_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? atoi(argv[1]) : 10;
    const QString root = QDir::currentPath() + QStringLiteral("/alarmimage");
    for (int c = 1; c <= 2; ++c)
        for (int d = 1; d <= 2; ++d)
            for (const char* r : {"OK", "NG"})
                QDir().mkpath(QStringLiteral("%1/camera%2/detect%3/%4").arg(root).arg(c).arg(d).arg(r));

    DRQ_NETMN* net = DRQ_NETMN::getInstance();
    net->devicename = QStringLiteral("press7");
    net->setWorkTask(true, false, false);

    QHash<QString, int> cycleOfPicture;  // GUI thread only
    QHash<QString, int> cycleOfRecord;   // record id -> cycle
    int cycles = 0, records = 0, taken = 0, foreign = 0, stops = 0;
    std::mt19937 rng(11);
    const qint64 end = Clock::monotonicMs() + seconds * 1000;
    {
        Writer writer;
        // Every finished record among the recent cycles holds only pictures of its own cycle.
        auto check = [&] {
            QList<DRQ_NETMN::PeriodRecords::Cycle> recent;
            {
                std::lock_guard<std::mutex> lock(net->period_records.mutex);
                recent = net->period_records.cycles;
            }
            for (const DRQ_NETMN::PeriodRecords::Cycle& c : qAsConst(recent)) {
                if (c.record.json.isEmpty())
                    continue;
                ++records;
                const int own = cycleOfRecord.value(c.record.uuid, -1);
                for (const QString& path : qAsConst(c.record.pictures)) {
                    ++taken;
                    if (cycleOfPicture.value(path, -1) != own) {
                        ++foreign;
                        std::fprintf(stderr, "record of cycle %d holds %s of cycle %d\n", own, qPrintable(path),
                                     cycleOfPicture.value(path, -1));
                    }
                }
            }
        };
        while (Clock::monotonicMs() < end) {
            ++cycles;
            writer.deliver(net);
            check();
            // Both services off for a stretch: every picture then empties cache and record.
            net->setWorkTask(cycles % 60 >= 5, false, false);
            net->start_PeriodRecord();
            if (net->period_records.hasValue())
                cycleOfRecord.insert(net->period_records.getValue().uuid, cycles);
            for (int detect = 0; detect < 2; ++detect) {
                for (int camera = 0; camera < 2; ++camera) {
                    for (int roi = 0; roi < 12; ++roi) {
                        param_roi r;
                        r.cameraIndex = camera;
                        r.detectIndex = detect;
                        r.roiIndex = roi;
                        r.ok = rng() % 10 ? 1 : 0;
                        std::lock_guard<std::mutex> lock(net->cache_mutex);
                        net->roi_cache.insert(QStringLiteral("%1;%2;%3").arg(camera).arg(detect).arg(roi), r);
                    }
                    const bool ok = rng() % 3;
                    const QString path = QStringLiteral("%1/camera%2/detect%3/%4/%5.jpg")
                                             .arg(root)
                                             .arg(camera + 1)
                                             .arg(detect + 1)
                                             .arg(ok ? "OK" : "NG")
                                             .arg(Clock::now().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss.zzz")));
                    cycleOfPicture.insert(path, cycles);
                    Job job;
                    job.camera = camera;
                    job.detect = detect;
                    job.ok = ok;
                    job.path = path;
                    job.image = QImage(8, 6, QImage::Format_RGB32);
                    job.image.fill(QColor(cycles % 256, camera * 100, detect * 100));
                    writer.enqueue(std::move(job));
                    writer.deliver(net);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 3));
            }
            if (rng() % 9 == 0) {  // detection stopped in the middle of a cycle
                net->clearPeriodRecordAndCache();
                ++stops;
                std::this_thread::sleep_for(std::chrono::milliseconds(2 + rng() % 5));
                continue;
            }
            net->finish_PeriodRecord();
            writer.deliver(net);
            // The next cycle starts later than the last job of this one was made.
            std::this_thread::sleep_for(std::chrono::milliseconds(2 + rng() % 15));
        }
        writer.finish();
        writer.deliver(net);
        check();
        std::printf("%d cycles, %d detection stops, %d pictures written, %d finished records checked, "
                    "%d pictures taken into them, %d of another cycle, %d dropped by the queues\n",
                    cycles, stops, writer.written(), records, taken, foreign, writer.dropped());
        std::fflush(stdout);
    }
    if (foreign || !records || !taken) {
        std::fprintf(stderr, "FAILED: %s\n", foreign ? "a record holds pictures of another cycle" : "nothing was checked");
        return 1;
    }
    return 0;
}
