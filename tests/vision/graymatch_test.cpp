#include "platform/vision/graymatch.h"
#include "platform/vision/synthscene.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace {

// A small piece of a mould scene: a cavity with its pins and rim, plate around it.
struct Piece {
    cv::Mat scene;   // clean template scene (noise-free)
    cv::Mat tpl;     // the taught template: the scene as a camera sees it (noisy)
    cv::Rect roi;
};

Piece piece(uint64_t seed = 7)
{
    Piece p;
    p.scene = synth::mould(synth::sized(240, 200, 1, 1, false, seed)).image;
    p.tpl = synth::snapshot(p.scene, 3, seed + 100);
    p.roi = cv::Rect(30, 20, 180, 160);
    return p;
}

GrayMatch trained(const Piece& p, int sensitivity = 45, int amplify = 0, const cv::Mat& mask = cv::Mat())
{
    GrayMatch g;
    g.Create(p.roi.width, p.roi.height, mask, 0);
    g.AddTemp(p.tpl(p.roi));
    g.Train(sensitivity, amplify, 100, 150);
    return g;
}

int flagged(const GrayMatch& g, const cv::Mat& crop, cv::Mat* outMask = nullptr)
{
    cv::Mat out;
    g.Match(crop, out);
    if (outMask)
        *outMask = out;
    return cv::countNonZero(out);
}

cv::Mat frame(const Piece& p, synth::Pose pose, synth::Lighting light, std::vector<synth::Defect> defects = {},
              uint64_t seed = 1)
{
    return synth::render(p.scene, synth::homography(pose, p.scene.size()), light, defects, seed);
}

} // namespace

TEST(GrayMatch, TheTemplateItselfHasNoFlaw)
{
    const Piece p = piece();
    for (int sens : {0, 25, 45, 100}) {
        const GrayMatch g = trained(p, sens);
        ASSERT_TRUE(g.IsValid());
        EXPECT_EQ(flagged(g, p.tpl(p.roi)), 0) << sens;
    }
}

TEST(GrayMatch, CleanFramesUnderShiftLightAndNoiseStayInBand)
{
    // What the camera shows of a good part: moved by up to 2 px, lamp flicker of 3 %, noisy.
    const Piece p = piece();
    const GrayMatch g = trained(p, 45);
    struct Case {
        double dx, dy, gain;
    };
    const Case cases[] = {{0, 0, 1.0}, {2, -2, 1.0}, {-1.5, 0.5, 1.03}, {0.4, 1.7, 0.97}, {-2, 2, 1.03}, {1, 1, 0.97}};
    const cv::Mat open = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3));
    int seed = 1;
    for (const Case& c : cases) {
        synth::Pose pose;
        pose.dx = c.dx;
        pose.dy = c.dy;
        synth::Lighting light;
        light.gain = c.gain;
        light.noise = 3;
        const cv::Mat f = frame(p, pose, light, {}, seed++);
        cv::Mat out;
        g.Match(f(p.roi), out);
        cv::morphologyEx(out, out, cv::MORPH_OPEN, open);
        EXPECT_EQ(cv::countNonZero(out), 0) << c.dx << "," << c.dy << " x" << c.gain;
        EXPECT_EQ(g.lastShift(), cv::Point(cvRound(c.dx), cvRound(c.dy))) << c.dx << "," << c.dy;
    }
}

TEST(GrayMatch, FlagsAReferenceFlawWhereItLies)
{
    // A 15 px disc 60 grey levels off the template, on the plate, on the cavity floor and on a pin.
    const Piece p = piece();
    const GrayMatch g = trained(p, 45);
    const cv::Point2d spots[] = {{40, 30}, {120, 150}, {75, 75}, {170, 100}};
    for (const cv::Point2d& at : spots) {
        synth::Defect d;
        d.centre = at;
        synth::Lighting light;
        light.noise = 3;
        synth::Pose pose;
        pose.dx = 1.3;
        pose.dy = -0.8;
        const cv::Mat f = frame(p, pose, light, {d});
        cv::Mat out;
        const int n = flagged(g, f(p.roi), &out);
        const cv::Mat truth = synth::defectMask(d, f.size())(p.roi);
        const int inside = cv::countNonZero(out & truth);
        EXPECT_GE(inside, cv::countNonZero(truth) * 6 / 10) << at;
        EXPECT_LE(n - inside, 10) << at;  // nothing but noise specks elsewhere
    }
}

TEST(GrayMatch, HigherSensitivityNeverFlagsLess)
{
    const Piece p = piece();
    synth::Defect d;
    d.centre = {100, 60};
    d.contrast = 25;
    synth::Lighting light;
    light.noise = 4;
    light.gain = 1.05;
    const cv::Mat f = frame(p, synth::Pose(), light, {d});
    int previous = -1;
    for (int sens = 0; sens <= 100; sens += 10) {
        const int n = flagged(trained(p, sens), f(p.roi));
        EXPECT_GE(n, previous) << sens;
        previous = n;
    }
    EXPECT_GT(previous, 0);
}

TEST(GrayMatch, PixelsOutsideTheMaskAreNeverFlagged)
{
    const Piece p = piece();
    cv::Mat mask(p.roi.size(), CV_8UC1, cv::Scalar(0));
    cv::circle(mask, cv::Point(90, 80), 50, cv::Scalar(255), -1);
    const GrayMatch g = trained(p, 45, 0, mask);
    cv::Mat f = p.tpl.clone();
    cv::bitwise_not(f, f);  // everything wrong
    cv::Mat out;
    g.Match(f(p.roi), out);
    EXPECT_GT(cv::countNonZero(out), 0);
    EXPECT_EQ(cv::countNonZero(out & ~mask), 0);
}

TEST(GrayMatch, TemplatesAreCopiedWhenAdded)
{
    const Piece p = piece();
    cv::Mat source = p.tpl.clone();
    GrayMatch g;
    g.Create(p.roi.width, p.roi.height, cv::Mat(), 0);
    g.AddTemp(source(p.roi));  // a view into a buffer that is overwritten later
    source.setTo(0);
    g.Train(45, 0, 100, 150);
    EXPECT_EQ(flagged(g, p.tpl(p.roi)), 0);
}

TEST(GrayMatch, SeveralTemplatesWidenTheBandToWhatEachShows)
{
    // Two good states of the same place: a pin in front and a pin pulled back (darker).
    const Piece p = piece();
    cv::Mat second = p.tpl.clone();
    cv::circle(second, cv::Point(100, 90), 12, cv::Scalar(60), -1);
    GrayMatch one = trained(p, 45);
    GrayMatch both;
    both.Create(p.roi.width, p.roi.height, cv::Mat(), 0);
    both.AddTemp(p.tpl(p.roi));
    both.AddTemp(second(p.roi));
    both.Train(45, 0, 100, 150);
    EXPECT_EQ(both.templateCount(), 2);
    EXPECT_GT(flagged(one, second(p.roi)), 150);
    EXPECT_EQ(flagged(both, second(p.roi)), 0);
    EXPECT_EQ(flagged(both, p.tpl(p.roi)), 0);
}

TEST(GrayMatch, AmplifyAcceptsPartsThatTurnALittle)
{
    const Piece p = piece();
    synth::Pose pose;
    pose.angle = 1.2;  // about the scene centre: about 1.5 px at the ROI's corners
    synth::Lighting light;
    light.noise = 2;
    const cv::Mat f = frame(p, pose, light);
    const cv::Mat open = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3));
    auto openedArea = [&](int amplify) {
        cv::Mat out;
        trained(p, 45, amplify).Match(f(p.roi), out);
        cv::morphologyEx(out, out, cv::MORPH_OPEN, open);
        return cv::countNonZero(out);
    };
    EXPECT_GT(openedArea(0), 0);
    EXPECT_EQ(openedArea(2), 0);
}

TEST(GrayMatch, APartDarkerOrBrighterThanTaughtIsAFlaw)
{
    // Brightness is compared as taught: a translucent part over the whole crop, or a lamp gone
    // dim, shows as a flaw over most of it at the sensitivity a new ROI gets and at the one a
    // missing row loads.
    const Piece p = piece();
    for (int sens : {25, 45}) {
        const GrayMatch g = trained(p, sens);
        for (double gain : {0.6, 0.7, 0.75, 1.3, 1.45}) {
            synth::Lighting light;
            light.gain = gain;
            light.noise = 3;
            const int n = flagged(g, frame(p, synth::Pose(), light)(p.roi));
            EXPECT_GT(n, p.roi.area() / 4) << sens << " x" << gain;
        }
    }
}

TEST(GrayMatch, UnusableInputLeavesTheModelInvalidAndTheOutputEmpty)
{
    const Piece p = piece();
    struct Case {
        const char* what;
        int w, h;
        cv::Mat mask;
        bool addTemplate;
        bool valid;
    };
    const Case cases[] = {
        {"no template", 180, 160, cv::Mat(), false, false},
        {"zero size", 0, 160, cv::Mat(), true, false},
        {"mask of another size", 180, 160, cv::Mat(10, 10, CV_8UC1, cv::Scalar(255)), true, false},
        {"mask of another type", 180, 160, cv::Mat(160, 180, CV_32FC1, cv::Scalar(1)), true, false},
        {"usable", 180, 160, cv::Mat(), true, true},
    };
    for (const Case& c : cases) {
        GrayMatch g;
        g.Create(c.w, c.h, c.mask, 0);
        if (c.addTemplate)
            g.AddTemp(p.tpl(p.roi));
        g.Train(45, 0, 100, 150);
        EXPECT_EQ(g.IsValid(), c.valid) << c.what;
        cv::Mat out;
        g.Match(255 - p.tpl(p.roi), out);
        EXPECT_EQ(out.size(), p.roi.size()) << c.what;
        EXPECT_EQ(cv::countNonZero(out) > 0, c.valid) << c.what;
    }
    // A trained model refuses crops of another size or type without flagging anything.
    GrayMatch g = trained(p);
    cv::Mat out;
    g.Match(p.tpl(cv::Rect(0, 0, 50, 50)), out);
    EXPECT_EQ(out.size(), cv::Size(50, 50));
    EXPECT_EQ(cv::countNonZero(out), 0);
    cv::Mat wide;
    p.tpl(p.roi).convertTo(wide, CV_16U);
    g.Match(wide, out);
    EXPECT_EQ(cv::countNonZero(out), 0);
    g.Clear();
    EXPECT_FALSE(g.IsValid());
    EXPECT_EQ(g.templateCount(), 0);
}

TEST(GrayMatch, FlatCropsAreComparedWhereTheyLie)
{
    // Nothing to register on: a flat plate is compared in place, and a flaw on it still shows.
    cv::Mat plate(60, 80, CV_8UC1, cv::Scalar(150));
    GrayMatch g;
    g.Create(80, 60, cv::Mat(), 0);
    g.AddTemp(plate);
    g.Train(45, 0, 100, 150);
    cv::Mat f = plate.clone();
    cv::circle(f, cv::Point(40, 30), 7, cv::Scalar(90), -1);
    cv::Mat out;
    g.Match(f, out);
    EXPECT_EQ(g.lastShift(), cv::Point(0, 0));
    EXPECT_EQ(cv::countNonZero(out), cv::countNonZero(f != 150));
}
