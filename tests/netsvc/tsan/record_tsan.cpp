// The period record shared by the GUI thread and the result-image writer's thread, under
// ThreadSanitizer. The main thread plays the inspection cycle: start, the engine's ROI inserts,
// picture jobs, finish, and now and then a detection stop or both services switched off. A
// second thread plays the writer: it takes the jobs in batches, lagging behind by a varying
// time, writes each picture file and hands it to the manager as the writer does.
//
// Passes when ThreadSanitizer reports nothing (it ends the program with status 66 on a report)
// and every record holds only pictures of its own cycle.
//   record_tsan <seconds>
#include "netsvc/drq_netmn.h"
#include "netsvc/httpapistate.h"
#include "platform/sys/clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QHash>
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
    int camera;
    int detect;
    bool ok;
    QString path;
};

// The writer's queue, as the result-image writer keeps it: the GUI thread appends, the writer
// takes up to ten jobs at a time.
class Writer {
public:
    explicit Writer(DRQ_NETMN* net)
        : net_(net)
        , thread_([this] { loop(); })
    {
    }
    ~Writer() { finish(); }
    // Writes what waits, then ends the thread.
    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    void enqueue(Job job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(job));
        }
        wake_.notify_all();
    }
    int written() const { return written_; }  // read after finish()

private:
    void loop()
    {
        std::mt19937 rng(7);
        for (;;) {
            std::vector<Job> batch;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait_for(lock, std::chrono::milliseconds(5), [this] { return stop_ || !queue_.empty(); });
                if (stop_ && queue_.empty())
                    return;
                while (!queue_.empty() && batch.size() < 10) {
                    batch.push_back(std::move(queue_.front()));
                    queue_.pop_front();
                }
            }
            // Lags behind the cycle: mostly a little, sometimes past the next cycle's start.
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 8 == 0 ? 25 + rng() % 30 : rng() % 4));
            for (const Job& job : batch) {
                std::ofstream(job.path.toStdString(), std::ios::binary) << "\xFF\xD8 picture \xFF\xD9";
                net_->add_PeriodRecord_Picture(job.camera, job.detect, job.ok, job.path);
                ++written_;
            }
        }
    }

    DRQ_NETMN* net_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stop_ = false;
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
    int cycles = 0, records = 0, taken = 0, foreign = 0, stops = 0;
    std::mt19937 rng(11);
    const qint64 end = Clock::monotonicMs() + seconds * 1000;
    {
        Writer writer(net);
        int recordCycle = -1;
        auto check = [&] {
            DRQ_NETMN::sAPI_LastDetect_Info rec;
            if (!net->period_records.copyValue(&rec) || rec.json.isEmpty())
                return;
            ++records;
            for (const QString& path : qAsConst(rec.pictures)) {
                ++taken;
                if (cycleOfPicture.value(path, -1) != recordCycle) {
                    ++foreign;
                    std::fprintf(stderr, "record of cycle %d holds %s of cycle %d\n", recordCycle, qPrintable(path),
                                 cycleOfPicture.value(path, -1));
                }
            }
        };
        while (Clock::monotonicMs() < end) {
            ++cycles;
            check();
            // Both services off for a stretch: every picture then empties cache and record.
            net->setWorkTask(cycles % 60 >= 5, false, false);
            net->start_PeriodRecord();
            recordCycle = cycles;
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
                    writer.enqueue({camera, detect, ok, path});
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
            // The next cycle starts later than the last job of this one was made.
            std::this_thread::sleep_for(std::chrono::milliseconds(2 + rng() % 15));
        }
        writer.finish();
        check();
        std::printf("%d cycles, %d detection stops, %d pictures written, %d finished records checked, "
                    "%d pictures taken into them, %d of another cycle\n",
                    cycles, stops, writer.written(), records, taken, foreign);
        std::fflush(stdout);
    }
    if (foreign || !records || !taken) {
        std::fprintf(stderr, "FAILED: %s\n", foreign ? "a record holds pictures of another cycle" : "nothing was checked");
        return 1;
    }
    return 0;
}
