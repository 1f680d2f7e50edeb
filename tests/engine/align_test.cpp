// Image alignment: the homography aligner and the engine's alignment step.
#include "enginerig.h"

#include "engine/imghomotrans.h"
#include "platform/vision/synthscene.h"

#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace {

// How far the aligned frame lies from the template, measured on textured patches over the
// middle of the frame: the largest displacement found, in pixels.
double worstDisplacement(const cv::Mat& aligned, const cv::Mat& tpl, int* patches)
{
    // Stays 0 when no patch has enough texture, so a caller must check the patch count before it
    // reads a small result as good alignment.
    double worst = 0;
    *patches = 0;
    const int P = 64;
    // The outer sixth on each side is left out, as a moved frame has no scene content along its
    // borders. At 640 x 480 the patches start at y = 80, 144, ... 336 and x = 106, 170, ... 426: 5
    // rows of 6, 30 at most.
    for (int y = tpl.rows / 6; y + P <= tpl.rows * 5 / 6; y += P) {
        for (int x = tpl.cols / 6; x + P <= tpl.cols * 5 / 6; x += P) {
            const cv::Rect r(x, y, P, P);
            cv::Scalar m, sd;
            cv::meanStdDev(tpl(r), m, sd);
            if (sd[0] < 8)
                continue;  // too plain to measure
            cv::Mat a, b;
            // phaseCorrelate takes floating-point images only, so the 8-bit patches are converted
            // first.
            aligned(r).convertTo(a, CV_32F);
            tpl(r).convertTo(b, CV_32F);
            // Sub-pixel shift between the two patches. It is cyclic, so a shift past half a patch
            // (32 px) would wrap round and read as a smaller one.
            const cv::Point2d s = cv::phaseCorrelate(b, a);
            worst = std::max(worst, std::hypot(s.x, s.y));
            ++*patches;
        }
    }
    return worst;
}

cv::Mat scene(int w, int h, uint64_t seed = 3)
{
    return synth::snapshot(synth::mould(synth::sized(w, h, 3, 2, false, seed)).image, 2, seed);
}

} // namespace

TEST(EngineAlign, AKnownHomographyIsUndoneWithinAPixel)
{
    EngineLog log;
    const int w = 640, h = 480;
    EngineRig rig(w, h);
    rig.para.angleCorrect = 1;
    // Template and frames are both rendered from this clean scene, so their noise is independent
    // and cannot itself be matched.
    const cv::Mat clean = synth::mould(synth::sized(w, h)).image;
    const cv::Mat tpl = synth::snapshot(clean, 2, 1);
    rig.setTemplate(0, 0, tpl);
    rig.engine().CreateHomoShape(0);
    struct Case {
        double dx, dy, angle, perspective;
    };
    // A pure shift, a shift with rotation, and both with perspective. The shifts alone are 14.4,
    // 7.8 and 9.5 px, well above the 3 px demanded before alignment.
    const Case cases[] = {{12, -8, 0, 0}, {-6, 5, 4, 0}, {3, 9, -2.5, 18}};
    int seed = 10;
    for (const Case& c : cases) {
        synth::Pose pose;
        pose.dx = c.dx;
        pose.dy = c.dy;
        pose.angle = c.angle;
        pose.perspective = c.perspective;
        synth::Lighting light;
        light.noise = 2;
        light.gain = 1.05;
        const cv::Mat frame = synth::render(clean, synth::homography(pose, clean.size()), light, {}, seed++);
        frame.copyTo(rig.view.rawBuffer);
        // The 1 does not prove that the frame was aligned: a frame passed through unchanged
        // returns it too. Hence the measurements below.
        EXPECT_EQ(rig.engine().HomoTransShape(0), 1);
        int patches = 0;
        const double before = worstDisplacement(frame, tpl, &patches);
        const double after = worstDisplacement(rig.view.homographyBuffer, tpl, &patches);
        // Guards against an empty measurement, whose 0 would satisfy the limit after alignment.
        // Both calls count the same patches, since texture is judged on the template alone.
        EXPECT_GE(patches, 6);
        EXPECT_GT(before, 3.0) << c.dx << "," << c.dy << " " << c.angle;
        EXPECT_LT(after, 1.0) << c.dx << "," << c.dy << " " << c.angle;
    }
}

TEST(EngineAlign, TheFramePassesUnchangedWhenAlignmentIsOffImpossibleOrColour)
{
    struct Case {
        const char* what;
        bool angleCorrect, colour, featureless;
    };
    const Case cases[] = {
        {"alignment off", false, false, false},
        {"colour camera", true, true, false},
        {"a frame without features", true, false, true},
    };
    for (const Case& c : cases) {
        EngineLog log;
        EngineRig rig(320, 240, c.colour);
        rig.para.angleCorrect = c.angleCorrect;
        cv::Mat tpl = scene(320, 240);
        if (c.colour)
            cv::cvtColor(tpl, tpl, cv::COLOR_GRAY2BGRA);
        rig.setTemplate(0, 0, tpl);
        rig.engine().CreateHomoShape(0);
        // A flat grey frame offers no corners to match, while the template keeps its own: the
        // alignment fails on the frame's side.
        cv::Mat frame = c.featureless ? cv::Mat(240, 320, CV_8UC1, cv::Scalar(90)) : tpl.clone();
        if (!c.featureless) {
            cv::Mat moved;
            // Turned by 3 degrees, so that an alignment wrongly carried out would change the
            // picture and show up in the comparison.
            cv::warpAffine(frame, moved, cv::getRotationMatrix2D(cv::Point2f(160, 120), 3, 1.0), frame.size());
            frame = moved;
        }
        frame.copyTo(rig.view.rawBuffer);
        // A marker value: a buffer that was never written cannot pass for a copy of the frame.
        rig.view.homographyBuffer.setTo(7);
        EXPECT_EQ(rig.engine().HomoTransShape(0), 1) << c.what;
        ASSERT_EQ(rig.view.homographyBuffer.size(), frame.size());
        EXPECT_EQ(cv::norm(rig.view.homographyBuffer, frame, cv::NORM_INF), 0.0) << c.what;
    }
}

TEST(EngineAlign, TemplateFeaturesComeFromTheAngleCorrectionRois)
{
    const int w = 320, h = 240;
    struct Probe {
        int x, y, value;
    };
    struct Case {
        const char* what;
        int rois;  // 0: none; 1: a rectangle; 2: the rectangle and an overlapping ring after it
        bool lastEmpty;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {"no ROI: the lower right part from a quarter in", 0, false,
         {{w / 4, h / 4, 255}, {w / 4 - 1, h / 2, 0}, {w / 2, h / 4 - 1, 0}, {w - 1, h - 1, 255}}},
        {"one rectangle", 1, false, {{150, 150, 255}, {99, 150, 0}, {250, 200, 0}}},
        {"the later ring wins in its box, zeros included", 2, false,
         {{150, 150, 255}, {165, 165, 0}, {190, 190, 255}, {215, 190, 255}, {99, 99, 0}}},
        {"a last ROI without area adds the default part", 3, true, {{150, 150, 255}, {w - 5, h - 5, 255}, {10, 10, 0}}},
    };
    for (const Case& c : cases) {
        EngineLog log;
        EngineRig rig(w, h);
        rig.para.angleCorrect = 1;
        // A QRect from two points includes both corners, so this covers 100 to 199 and the probe
        // at x = 99 lies just outside.
        if (c.rois >= 1)
            rig.addRect(0, QRect(QPoint(100, 100), QPoint(199, 199)), ROI_ANGLE_CORRECTION);
        // The ring's box runs from about 160 to 220. (165,165) is 35 px from the centre, beyond
        // the radius of 30, so the ring clears it although the rectangle had set it; (215,190) is
        // 25 px away and set, although outside the rectangle.
        if (c.rois >= 2)
            rig.addRing(0, QPoint(190, 190), 30, 0, ROI_ANGLE_CORRECTION);
        if (c.rois == 3) {
            // Added with an area and then emptied by hand, so the slot still counts as the last
            // ROI of its type but covers nothing.
            const int i = rig.addRect(0, QRect(QPoint(20, 20), QPoint(40, 40)), ROI_ANGLE_CORRECTION);
            rig.params->rect[0][i].imageRect = QRect(20, 20, 0, 0);
        }
        rig.addRect(0, QRect(QPoint(0, 0), QPoint(50, 50)), ROI_DEFECT);  // other types do not count
        rig.setTemplate(0, 0, scene(w, h));
        rig.engine().CreateHomoShape(0);
        const ImgHomoTrans& a = rig.engine().aligners[0];
        // 320 x 240 is below the feature budget, so the mask is not scaled down and the probes can
        // use image coordinates directly.
        EXPECT_FLOAT_EQ(a.scale, 1.0f);
        // Must stop the test on failure: the at() calls below would otherwise read outside the
        // mask.
        ASSERT_EQ(a.featureMask.size(), cv::Size(w, h)) << c.what;
        for (const Probe& p : c.probes)
            EXPECT_EQ(a.featureMask.at<uchar>(p.y, p.x), p.value) << c.what << " at " << p.x << "," << p.y;
        for (const cv::KeyPoint& k : a.features[1].keypoints)
            EXPECT_GT(a.featureMask.at<uchar>(cvRound(k.pt.y), cvRound(k.pt.x)), 0) << c.what;
    }
}

TEST(ImgHomoTrans, ScalesLargeTemplatesToTheFeatureBudget)
{
    struct Case {
        int w, h;
        float scale;
    };
    // The scale is the square root of 500000 over the pixel count, capped at 1. 1000 x 1000 gives
    // sqrt(0.5) = 0.7071; 640 x 480 has 307200 pixels and stays at 1; 1280 x 1024 gives about
    // 0.6176, a mask 791 columns wide.
    const Case cases[] = {{1000, 1000, 0.70710677f}, {640, 480, 1.0f}, {1280, 1024, std::sqrt(500000.0f / (1280 * 1024))}};
    for (const Case& c : cases) {
        ImgHomoTrans t;
        cv::Mat mask(c.h, c.w, CV_8UC1, cv::Scalar(255));
        t.setTemplate(scene(c.w, c.h), mask, 300);
        EXPECT_FLOAT_EQ(t.scale, c.scale) << c.w;
        EXPECT_EQ(t.featureMask.cols, cvRound(c.w * c.scale)) << c.w;
        EXPECT_EQ(t.features.size(), 2u);
        EXPECT_EQ(t.features[1].img_idx, 1);
    }
}

TEST(ImgHomoTrans, UnusableTemplatesLeaveNoFeaturesAndFramesPassUnaligned)
{
    const cv::Mat tpl = scene(320, 240);
    struct Case {
        const char* what;
        cv::Mat tpl, mask;
    };
    const Case cases[] = {
        {"empty template", cv::Mat(), cv::Mat()},
        {"mask of another size", tpl, cv::Mat(10, 10, CV_8UC1, cv::Scalar(255))},
        {"mask of another type", tpl, cv::Mat(240, 320, CV_16UC1, cv::Scalar(255))},
    };
    for (const Case& c : cases) {
        ImgHomoTrans t;
        t.setTemplate(tpl, cv::Mat(), 0);  // a good template first: the bad one must drop it
        ASSERT_FALSE(t.features[1].keypoints.empty());
        EXPECT_FALSE(t.setTemplate(c.tpl, c.mask, 0)) << c.what;
        EXPECT_TRUE(t.features[1].keypoints.empty()) << c.what;
        // Filled with 3 so that any write by the failed call shows. Unlike HomoTransShape, which
        // still delivers the frame, transImageHomo leaves its output alone here.
        cv::Mat out(240, 320, CV_8UC1, cv::Scalar(3));
        EXPECT_FALSE(t.transImageHomo(tpl, out, 0.4f)) << c.what;
        EXPECT_EQ(cv::countNonZero(out != 3), 0) << c.what;
    }
    ImgHomoTrans t;
    EXPECT_TRUE(t.setTemplate(tpl, cv::Mat(), 10));
    // Follows a successful template on the same object; a flat grey picture has no corners to
    // reach the 300 asked for.
    EXPECT_FALSE(t.setTemplate(cv::Mat(240, 320, CV_8UC1, cv::Scalar(50)), cv::Mat(), 300));  // too few
    cv::Mat out;
    EXPECT_FALSE(t.transImageHomo(cv::Mat(), out, 0.4f));
}

TEST(EngineAlign, BuildingAnEngineSwitchesOpenClOff)
{
    EngineRig rig(64, 48);
    // Called for its effect alone: OpenCV's OpenCL switch is read afterwards, not the engine.
    rig.engine();
    EXPECT_FALSE(cv::ocl::useOpenCL());
}
