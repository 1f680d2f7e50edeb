// Times one camera's detection parameters on a full table: 8 detections of 100 polygon ROIs,
// loaded for a 1280 x 1024 camera on a 1920 x 1080 screen (masks included), then saved.
//   bench_cammerload [vertices per polygon (default 500)] [repetitions (default 3)]
// Runs in a temporary program folder; PARAM.db is made there.
#include "camview/cammerwidget.h"
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"

#include <QApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

namespace {

// Elapsed time in fractional milliseconds; the steady clock cannot jump when the system time is
// adjusted.
double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Sorts its own copy, so the caller's samples keep their order. An even count gives the upper
// middle value: four samples give index 2. The vector must not be empty, which main ensures by
// running at least one repetition.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A freehand-like outline of n vertices inside the screen.
QString polygonRow(std::mt19937& rng, int n)
{
    std::uniform_int_distribution<int> cx(250, 1670), cy(250, 830), r(60, 240);
    const int x0 = cx(rng), y0 = cy(rng), base = r(rng);
    // The vertex count n goes in front of the coordinates, so it has to match the number of x y
    // pairs the loop appends.
    QString row = QStringLiteral("3 25 100 0 258 0 %1 ").arg(n);
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * k / n;
        // The radius swings by a fifth around base, seven times per turn: base 100 gives radii
        // from 80 to 120.
        const int rr = base + int(base * 0.2 * std::sin(7 * a));
        row += QStringLiteral("%1 %2 ").arg(x0 + int(rr * std::cos(a))).arg(y0 + int(rr * std::sin(a)));
    }
    return row;
}

} // namespace

// Fills a fresh database with polygon rows, then times building, loading and saving the parameter
// set against one view, and prints medians beside the first construction.
int main(int argc, char** argv)
{
    // Text that is not a number parses as 0 and is raised to 3, the fewest vertices a polygon can
    // have.
    const int vertices = argc > 1 ? std::clamp(std::atoi(argv[1]), 3, 8096) : 500;
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // Qt reads this while QApplication is constructed, so it has to be set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    gShowW = 1920;
    gShowH = 1080;

    RiZuDovezo win;
    if (!win.openParamDatabase())
        return 1;
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("dbIn")));
        q.exec(QStringLiteral("create table cammer0 (name TEXT, value TEXT)"));
        // One transaction spans all 808 inserts (8 detections with 101 rows each), so they are not
        // committed one by one.
        QSqlDatabase::database(QStringLiteral("dbIn")).transaction();
        // The fixed seed repeats the same outlines on each run of a build, which keeps timings
        // comparable.
        std::mt19937 rng(3);
        q.prepare(QStringLiteral("insert into cammer0 values(?, ?)"));
        for (int d = 0; d < 8; ++d) {
            q.addBindValue(QStringLiteral("detect%1").arg(d));
            q.addBindValue(QStringLiteral("100 0 0 0 0 0 0 0 0"));
            q.exec();
            for (int j = 0; j < 100; ++j) {
                q.addBindValue(QStringLiteral("ROI%1-%2").arg(d).arg(j));
                q.addBindValue(polygonRow(rng, vertices));
                q.exec();
            }
        }
        QSqlDatabase::database(QStringLiteral("dbIn")).commit();
    }

    CammerWidget view(0);
    view.setFrameGeometry(1280, 1024, false);

    auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<CammerSingleton> set(new CammerSingleton(0, &view));
    const double firstConstruct = msSince(t0);

    std::vector<double> construct, load, save;
    for (int i = 0; i < reps; ++i) {
        t0 = std::chrono::steady_clock::now();
        new (set.get()) CammerSingleton(0, &view);  // same memory, already mapped
        construct.push_back(msSince(t0));
        // The clock restarts before each step, so loading does not include construction.
        t0 = std::chrono::steady_clock::now();
        set->LoadDatafromFile(&view);
        load.push_back(msSince(t0));
        t0 = std::chrono::steady_clock::now();
        set->SaveDatatoFile();
        save.push_back(msSince(t0));
    }
    // Counted after the timed loop, from the masks in the view that was passed to the load.
    long long maskPixels = 0;
    for (int d = 0; d < 8; ++d)
        for (int j = 0; j < 100; ++j)
            maskPixels += (long long)view.runMasks[d][j].total();

    std::printf("camera parameters: 8 x 100 polygons of %d vertices, %zu bytes per set\n", vertices,
                sizeof(CammerSingleton));
    std::printf("  first construction (fresh memory) %10.1f ms\n", firstConstruct);
    std::printf("  construction (mapped memory)      %10.1f ms (median of %d)\n", median(construct), reps);
    std::printf("  load with masks                   %10.1f ms (median of %d), %lld mask pixels\n", median(load), reps,
                maskPixels);
    std::printf("  save                              %10.1f ms (median of %d)\n", median(save), reps);
    // Assigning an empty query releases the old one's result before win is destroyed.
    win.paramQuery = QSqlQuery();
    return 0;
}
