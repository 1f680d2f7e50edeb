// Times the ROI polygon mask: the scanline fill that RePolygon::UpdateMask uses against the
// per-pixel point-in-polygon test it must equal, on one 600 x 600 polygon of 3,000 vertices.
//   bench_polygonmask [repetitions]
#include "params/polygon.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

namespace {

double medianMs(int reps, const std::function<cv::Mat()>& fn, cv::Mat& out)
{
    std::vector<double> ms;
    for (int i = 0; i < reps; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        out = fn();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // A wobbly star: 3,000 vertices around (300, 300), radii 150..299, so the outline crosses
    // every row many times, as a freehand stroke does.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> radius(150, 299);
    const int n = 3000;
    std::vector<QPoint> pts;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        const int r = radius(rng);
        pts.emplace_back(300 + int(std::lround(r * std::cos(a))), 300 + int(std::lround(r * std::sin(a))));
    }
    auto poly = std::make_unique<RePolygon>(n, pts.data());
    poly->setShowA(1.0f, 1.0f);
    poly->setImageRect();
    const QRect r = poly->imageRect;

    cv::Mat fast, reference;
    const double fastMs = medianMs(std::max(reps, 20), [&] { return poly->UpdateMask(); }, fast);
    const double refMs = medianMs(reps, [&] { return polygonMaskPerPixel(poly->imagePoints, poly->count, r); }, reference);
    const bool equal = fast.size() == reference.size() && cv::countNonZero(fast != reference) == 0;

    std::printf("polygon mask, %d vertices, %d x %d pixels\n", n, r.width(), r.height());
    std::printf("  scanline fill   %10.3f ms (median)\n", fastMs);
    std::printf("  per-pixel test  %10.3f ms (median of %d)\n", refMs, reps);
    std::printf("  ratio           %10.1f x\n", refMs / fastMs);
    std::printf("  masks equal     %s\n", equal ? "yes" : "NO");
    return equal ? 0 : 1;
}
