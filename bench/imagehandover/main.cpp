// What handing a result picture to the writer costs the inspection cycle, per frame size: the
// picture's own copy (the view paints the job into a copy of its frame), the push of a job that
// owns it (moved into the writer's queue), and the push of a job given by reference (deep copy in
// the push). Each as a median over rounds, and as a ratio to the JPEG encoding of the same frame
// in the same run, which is what the cycle would pay were the writer's work done inline.
//   taskset -c A build/bin/bench_imagehandover [rounds]
#include "archive/saveimageworker.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double medianUs(int rounds, const std::function<void()>& step)
{
    std::vector<double> t;
    t.reserve(size_t(rounds));
    for (int k = 0; k < rounds; ++k) {
        QElapsedTimer timer;
        timer.start();
        step();
        t.push_back(timer.nsecsElapsed() / 1000.0);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

QImage frame(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    quint32 seed = 7;
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<quint32*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = ((seed = seed * 1664525u + 1013904223u) >> 8) | 0xff000000u;
    }
    return img;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 31;
    std::printf("%-11s %10s %10s %12s %12s %14s %12s\n", "frame", "MB", "jpeg us", "copy us", "copy/jpeg",
                "push moved us", "push ref us");
    const QSize sizes[] = {{1280, 1024}, {1920, 1080}, {2592, 1944}};
    for (const QSize& s : sizes) {
        const QImage shown = frame(s.width(), s.height());
        const double jpeg = medianUs(std::max(3, rounds / 5), [&] {
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            shown.save(&out, "JPG");
        });
        const double copy = medianUs(rounds, [&] { QImage c = shown.copy(); });
        SaveImageWorker worker(10, 10);
        worker.batchSize = 1000;
        stru_saveImage job;
        job.dir = QStringLiteral("/nowhere");
        job.name = QStringLiteral("2024-03-05_14.07.31.482");
        // Only the push is timed; the writer's take (and the picture's free) is not the cycle's.
        const auto pushUs = [&](bool moved) {
            std::vector<double> t;
            for (int k = 0; k < rounds; ++k) {
                stru_saveImage j = job;
                j.image = moved ? shown.copy() : shown;
                QElapsedTimer timer;
                timer.start();
                if (moved)
                    worker.enqueue(std::move(j));
                else
                    worker.enqueue(j);
                t.push_back(timer.nsecsElapsed() / 1000.0);
                worker.jobs.take(1000);
            }
            std::sort(t.begin(), t.end());
            return t[t.size() / 2];
        };
        const double pushMoved = pushUs(true), pushRef = pushUs(false);
        std::printf("%4dx%-6d %10.1f %10.0f %12.0f %12.3f %14.1f %12.0f\n", s.width(), s.height(),
                    shown.sizeInBytes() / 1e6, jpeg, copy, copy / jpeg, pushMoved, pushRef);
    }
    return 0;
}
