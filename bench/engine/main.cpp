// bench_engine [iterations] [threads]: timings of one 200 x 200 defect and similarity ROI, of one
// detection run per camera on 1280 x 1024 frames, grey and colour, with 10 and 100 ROIs, then of
// positioning and ROI generation. For
// every stage the first run is shown apart from the warm runs (median and 95th percentile),
// beside the same frames through the bare OpenCV calls that stage needs, and the ratio
// engine / bare.
#include "benchtiming.h"
#include "enginerig.h"
#include "positioning.h"

#include "core/miscfunc.h"
#include "platform/vision/synthscene.h"

#include <QApplication>
#include <QFile>
#include <opencv2/calib3d.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/matchers.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int W = 1280, H = 1024;

using bench::measure;
using bench::row;
using bench::Timing;

// ROI types of the mixed set, in turn: mostly defect ROIs, as on real moulds.
int typeOf(int i, bool colour)
{
    static const int grey[10] = {ROI_DEFECT, ROI_DEFECT, ROI_SIMILARITY, ROI_DEFECT, ROI_SPOT,
                                 ROI_DEFECT, ROI_BLACK_AREA, ROI_DEFECT, ROI_WHITE_COUNT, ROI_DEFECT};
    const int t = grey[i % 10];
    return colour && t == ROI_SPOT ? int(ROI_COLOR_SPOT) : t;
}

// FNV-1a over bytes.
struct Digest {
    unsigned long long h = 1469598103934665603ULL;
    void add(const void* p, size_t n)
    {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t k = 0; k < n; ++k)
            h = (h ^ b[k]) * 1099511628211ULL;
    }
    void add(const cv::Mat& m)
    {
        add(&m.rows, sizeof m.rows);
        add(&m.cols, sizeof m.cols);
        const int type = m.type();
        add(&type, sizeof type);
        for (int y = 0; y < m.rows; ++y)
            add(m.ptr(y), m.cols * m.elemSize());
    }
};

// Everything a detection run of detection 0 leaves, and what training left: verdicts, values,
// boxes, the NG overlay, the plane of a colour frame, the records, the inspection mask and the
// brightness target. Equal digests: equal results, bit for bit.
unsigned long long resultDigest(EngineRig& rig, int rois)
{
    Digest g;
    const CammerWidget& v = rig.view;
    g.add(&v.allOk, sizeof v.allOk);
    for (int i = 0; i < rois; ++i) {
        g.add(&v.roiOk[0][i], sizeof v.roiOk[0][i]);
        g.add(&v.roiValue[0][i], sizeof v.roiValue[0][i]);
        const AlarmRect* b = v.alarmRects[0][i];
        g.add(b, sizeof(AlarmRect) * size_t(1 + std::clamp(b[0].x1, 0, CammerRecong::kMaxBoxes)));
    }
    g.add(v.ngOverlay);
    if (v.isColor)
        g.add(v.hueBuffer);
    for (const param_roi& r : rig.records())
        g.add(&r, sizeof r);
    g.add(rig.engine().inspectMasks[0]);
    g.add(&rig.engine().templateNorm[0], sizeof(double));
    return g.h;
}

void config(bool colour, int rois, int iterations)
{
    std::printf("%s, %d ROIs, %d x %d\n", colour ? "colour" : "grey", rois, W, H);
    EngineLog log;
    EngineRig rig(W, H, colour);
    rig.para.angleCorrect = 1;
    rig.para.colorAreaMin = 0;
    rig.para.colorAreaMax = W * H;
    const cv::Mat scene = synth::mould(synth::sized(W, H, 4, 3, colour, 5)).image;
    const cv::Mat tpl = synth::snapshot(scene, 3, 1);
    synth::Lighting cam;
    cam.noise = 3;
    // A good part: moved and turned for the grey camera, which aligns it; only jittered for the
    // colour camera, which does not.
    synth::Pose pose;
    pose.dx = colour ? 1.5 : 6;
    pose.dy = colour ? -1 : -4;
    pose.angle = colour ? 0.0 : 1.0;
    synth::Lighting light = cam;
    light.gain = 1.05;
    const cv::Mat frame = synth::render(scene, synth::homography(pose, scene.size()), light, {}, 2);

    // ROIs on a grid over the frame, 96 x 72 pixels each.
    const int cols = 10;
    std::vector<cv::Rect> boxes;
    for (int i = 0; i < rois; ++i) {
        const int cx = i % cols, cy = (i / cols) % 10;
        const cv::Rect r(40 + cx * 120, 40 + cy * 95, 96, 72);
        boxes.push_back(r);
        // parameters a good part passes
        const int type = typeOf(i, colour);
        const int wide = 255 << 16;  // a 0..255 range
        int p1 = 0, p2 = 0, p3 = 0;
        switch (type) {
        case ROI_DEFECT: p1 = 45; p2 = 100; p3 = 3; break;
        case ROI_SIMILARITY: p1 = 60; break;
        case ROI_SPOT: p1 = 0; p2 = 1000000; p3 = 200 << 8; break;
        case ROI_BLACK_AREA: p1 = 60; p2 = 0; p3 = 1000000; break;
        case ROI_WHITE_COUNT: p1 = 128; p2 = 0xFFFF << 16; p3 = 1; break;
        case ROI_COLOR_SPOT: p1 = p2 = p3 = wide; break;
        }
        rig.addRect(0, QRect(r.x, r.y, r.width, r.height), type, p1, p2, p3);
    }
    rig.setTemplate(0, 0, tpl);
    frame.copyTo(rig.view.rawBuffer);
    CammerRecong& e = rig.engine();

    // ---- alignment (grey cameras; a colour frame is copied) ----
    const Timing tBuild = measure(iterations, [&] { e.CreateHomoShape(0); });
    const Timing tAlign = measure(iterations, [&] { e.HomoTransShape(0); });
    cv::Mat greyTpl, greyFrame;
    if (colour) {
        cv::cvtColor(tpl, greyTpl, cv::COLOR_BGRA2GRAY);
        cv::cvtColor(frame, greyFrame, cv::COLOR_BGRA2GRAY);
    } else {
        greyTpl = tpl;
        greyFrame = frame;
    }
    const float s = std::min(1.0f, std::sqrt(500000.0f / float(W * H)));
    cv::detail::ImageFeatures tf, ff;
    auto sift = [&](const cv::Mat& img, cv::detail::ImageFeatures& f) {
        cv::Mat small;
        cv::resize(img, small, cv::Size(), s, s, cv::INTER_LINEAR_EXACT);
        cv::detail::computeImageFeatures(cv::SIFT::create(0, 3, 0.04, 10, 1.6), small, f);
    };
    const Timing bBuild = measure(iterations, [&] {
        if (!colour)
            sift(greyTpl, tf);
    });
    const Timing bAlign = measure(iterations, [&] {
        if (colour) {
            frame.copyTo(rig.view.homographyBuffer);
            return;
        }
        sift(greyFrame, ff);
        cv::detail::BestOf2NearestMatcher m(false, 0.4f, 6, 6);
        cv::detail::MatchesInfo info;
        m(ff, tf, info);
        std::vector<cv::Point2f> a, b;
        for (const cv::DMatch& d : info.matches) {
            a.push_back(ff.keypoints[size_t(d.queryIdx)].pt / s);
            b.push_back(tf.keypoints[size_t(d.trainIdx)].pt / s);
        }
        cv::Mat out;
        if (a.size() >= 4) {
            const cv::Mat Hm = cv::findHomography(a, b, cv::RANSAC, 3.0, cv::noArray(), 2000, 0.995);
            if (!Hm.empty())
                cv::warpPerspective(greyFrame, out, Hm, greyFrame.size());
        }
    });

    // ---- positioning (a copy until positioning exists) ----
    const Timing tPos = measure(iterations, [&] { e.ShapeMatch(); });
    const Timing bPos = measure(iterations, [&] { rig.view.homographyBuffer.copyTo(rig.view.alignedBuffer); });

    // ---- training ----
    const Timing tTrain = measure(iterations, [&] { e.VarTrain(0); });
    // The bare training: the plane of the template (for a colour camera its hue, byte 0 taken
    // as red as the engine takes it, straight from the 4-byte pixels), its L2 norm (the brightness
    // target), the inspection mask (the ignore mask inverted) and per ROI the mask it is trained
    // in and the band of what the template shows around each pixel.
    cv::Mat hsv, plane, inspect;
    const cv::Mat& ignore = rig.view.ignoreMasks[0];
    const cv::Mat k3 = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    auto planeOf = [&](const cv::Mat& img) -> const cv::Mat& {
        if (!colour)
            return img;
        cv::cvtColor(img, hsv, cv::COLOR_RGB2HSV_FULL);
        cv::extractChannel(hsv, plane, 0);
        return plane;
    };
    const Timing bTrain = measure(iterations, [&] {
        const cv::Mat& p = planeOf(tpl);
        (void)cv::norm(p, cv::NORM_L2);
        cv::bitwise_not(ignore, inspect);
        for (int i = 0; i < rois; ++i) {
            const cv::Rect& r = boxes[size_t(i)];
            cv::Mat trainMask, lo, hi;
            cv::bitwise_and(inspect(r), rig.view.runMasks[0][i], trainMask);
            cv::erode(p(r), lo, k3);
            cv::dilate(p(r), hi, k3);
        }
    });

    // ---- evaluation ----
    e.HomoTransShape(0);
    e.ShapeMatch();
    const Timing tRun = measure(iterations, [&] { e.Run(0); });
    // The bare evaluation: the plane of the frame, the NG overlay cleared, and per ROI the
    // difference from the template thresholded, kept to the inspected pixels of the ROI, opened,
    // its contours and area, and marked in the overlay.
    const cv::Mat refPlane = planeOf(tpl).clone();
    cv::Mat overlay(H, W, CV_8UC1);
    const Timing bRun = measure(iterations, [&] {
        const cv::Mat& p = planeOf(rig.view.alignedBuffer);
        overlay.setTo(0);
        const cv::Mat k3 = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3));
        for (int i = 0; i < rois; ++i) {
            const cv::Rect& r = boxes[size_t(i)];
            cv::Mat inspection, diff, ng;
            cv::bitwise_and(inspect(r), rig.view.runMasks[0][i], inspection);
            cv::absdiff(p(r), refPlane(r), diff);
            cv::threshold(diff, ng, 30, 255, cv::THRESH_BINARY);
            cv::bitwise_and(ng, inspection, ng);
            cv::morphologyEx(ng, ng, cv::MORPH_OPEN, k3);
            std::vector<std::vector<cv::Point>> contours;
            cv::findContours(ng, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
            (void)cv::countNonZero(ng);
            cv::Mat mark = overlay(r);
            cv::bitwise_or(mark, ng, mark);
        }
    });

    row("align build", tBuild, bBuild);
    row("alignment", tAlign, bAlign);
    row("positioning", tPos, bPos);
    row("training", tTrain, bTrain);
    row("evaluation", tRun, bRun);
    Timing total;
    total.first = tAlign.first + tPos.first + tRun.first;
    for (size_t k = 0; k < tRun.warm.size(); ++k)
        total.warm.push_back(tAlign.warm[k] + tPos.warm[k] + tRun.warm[k]);
    Timing bareTotal;
    bareTotal.first = bAlign.first + bPos.first + bRun.first;
    for (size_t k = 0; k < bRun.warm.size(); ++k)
        bareTotal.warm.push_back(bAlign.warm[k] + bPos.warm[k] + bRun.warm[k]);
    row("detection", total, bareTotal);
    int ngRois = 0;
    for (int i = 0; i < rois; ++i)
        ngRois += !rig.view.roiOk[0][i];
    std::printf("  verdict: %s (%d NG ROIs), results %016llx\n\n", rig.view.allOk ? "OK" : "NG", ngRois,
                resultDigest(rig, rois));
    if (getenv("BENCH_DEBUG"))
        for (int i = 0; i < rois; ++i)
            if (!rig.view.roiOk[0][i])
                std::printf("    NG ROI %d type %d value %d\n", i, rig.params->roiType[0][i], rig.view.roiValue[0][i]);
}

// One 200 x 200 defect or similarity ROI judged on a 640 x 480 frame (the evaluation of a single
// ROI), beside the bare OpenCV calls a comparison with the template needs: difference,
// threshold, mask, opening, contours and area.
void perRoi(int type, int iterations)
{
    constexpr int w = 640, h = 480;
    EngineLog log;
    EngineRig rig(w, h);
    const cv::Mat scene = synth::mould(synth::sized(w, h, 2, 1, false, 8)).image;
    const cv::Mat tpl = synth::snapshot(scene, 2.5, 1);
    const cv::Rect r(220, 140, 200, 200);
    rig.addRect(0, QRect(r.x, r.y, r.width, r.height), type, type == ROI_DEFECT ? 45 : 80, 100, 3);
    rig.setTemplate(0, 0, tpl);
    synth::Pose pose;
    pose.dx = 1.2;
    pose.dy = -0.7;
    synth::Lighting light;
    light.noise = 2.5;
    light.gain = 1.02;
    synth::render(scene, synth::homography(pose, scene.size()), light, {}, 2).copyTo(rig.view.rawBuffer);
    CammerRecong& e = rig.engine();
    e.VarTrain(0);
    e.HomoTransShape(0);
    e.ShapeMatch();
    const Timing t = measure(iterations, [&] { e.Run(0); });
    const cv::Mat k3 = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3));
    const cv::Mat inspect(r.size(), CV_8UC1, cv::Scalar(255));
    const Timing b = measure(iterations, [&] {
        cv::Mat diff, ng;
        cv::absdiff(rig.view.alignedBuffer(r), tpl(r), diff);
        cv::threshold(diff, ng, 30, 255, cv::THRESH_BINARY);
        cv::bitwise_and(ng, inspect, ng);
        cv::morphologyEx(ng, ng, cv::MORPH_OPEN, k3);
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(ng, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        (void)cv::countNonZero(ng);
    });
    row(type == ROI_DEFECT ? "defect ROI" : "similarity", t, b);
    if (rig.records().isEmpty())
        std::printf("  (the ROI was not judged)\n");
}

QString cpuModel()
{
    QFile f("/proc/cpuinfo");
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("model name"))
                return QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
    return QString();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    if (argc > 2)
        cv::setNumThreads(std::atoi(argv[2]));
    std::printf("bench_engine: %d warm runs per stage, OpenCV %s, %d threads, OpenCL %s, CPU %s\n", iterations,
                CV_VERSION, cv::getNumThreads(), cv::ocl::useOpenCL() ? "on" : "off", qPrintable(cpuModel()));
    std::printf("(first runs include the one-time costs each call pays: the first alignment build warms the feature finder and matcher for the whole process)\n\n");
    // BENCH_ONLY=roi, grey or colour runs only those timings (for profiling one path).
    const QByteArray only = qgetenv("BENCH_ONLY");
    if (only.isEmpty() || only == "roi") {
        std::printf("one 200 x 200 ROI, 640 x 480 grey\n");
        perRoi(ROI_DEFECT, iterations * 10);
        perRoi(ROI_SIMILARITY, iterations * 10);
        std::printf("\n");
        if (only == "roi")
            return 0;
    }
    for (bool colour : {false, true})
        for (int rois : {10, 100})
            if (only.isEmpty() || only == (colour ? "colour" : "grey"))
                config(colour, rois, iterations);
    if (!only.isEmpty())
        return 0;
    benchPositioning(iterations);
    benchGenRoi(iterations);
    return 0;
}
