/*
 * Checks a generator of synthetic mould pictures by comparing its output pixel by pixel or through
 * grey-level statistics. A layout from sized goes into mould, which returns an image with its
 * cavity and insert rectangles. That image then passes through render, with a homography,
 * lighting, defects and a seed, or through changed, with edits to a region. Tests build their own
 * scenes and share no state, so they can run in any order. Where a test varies one input and keeps
 * the rest, a difference in the output can be put down to that input.
 */
#include "platform/vision/synthscene.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace {

// The mean covers channel 0 alone, so a colour image has to be split into planes before it is
// passed in.
double meanAbsDiff(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat d;
    cv::absdiff(a, b, d);
    return cv::mean(d)[0];
}

} // namespace

TEST(SynthScene, TheSameSeedGivesTheSamePictures)
{
    synth::SceneLayout layout = synth::sized(200, 150, 3, 2, false, 5);
    const synth::Scene a = synth::mould(layout), b = synth::mould(layout);
    EXPECT_EQ(cv::countNonZero(a.image != b.image), 0);
    // The seed is the sole field altered, so the new picture cannot differ for another reason.
    layout.seed = 6;
    EXPECT_GT(cv::countNonZero(synth::mould(layout).image != a.image), 0);

    synth::Lighting light;
    light.noise = 3;
    const cv::Mat H = synth::homography(synth::Pose(), a.image.size());
    // The last argument picks the noise pattern: with noise at 3, equal values must repeat it
    // exactly and different values must not.
    EXPECT_EQ(cv::countNonZero(synth::render(a.image, H, light, {}, 1) != synth::render(a.image, H, light, {}, 1)), 0);
    EXPECT_GT(cv::countNonZero(synth::render(a.image, H, light, {}, 1) != synth::render(a.image, H, light, {}, 2)), 0);
}

TEST(SynthScene, CavitiesFormTheRequestedGrid)
{
    const synth::Scene s = synth::mould(synth::sized(400, 300, 4, 3));
    // Fatal on a wrong count, because fixed indices such as cavities[5] are read below.
    ASSERT_EQ(s.cavities.size(), 12u);
    for (size_t k = 0; k < s.cavities.size(); ++k) {
        const cv::Rect c = s.cavities[k];
        // The intersection equals the cavity only when the whole cavity lies inside the 400 x 300
        // picture.
        EXPECT_EQ(c & cv::Rect(0, 0, 400, 300), c);
        EXPECT_EQ(c.size(), s.cavities[0].size());
        // the cavity floor is darker than the plate around it
        EXPECT_LT(s.image.at<uchar>(c.y + c.height / 5, c.x + c.width / 8), 110) << k;
    }
    // With four columns, index 5 is row 1, column 1, directly below index 1.
    EXPECT_EQ(s.cavities[5].x, s.cavities[1].x);  // row by row
}

TEST(SynthScene, APoseMovesThePictureByWhatItSays)
{
    const cv::Mat tpl = synth::mould(synth::sized(240, 180)).image;
    synth::Pose pose;
    pose.dx = 3;
    pose.dy = -2;
    const cv::Mat f = synth::render(tpl, synth::homography(pose, tpl.size()), synth::Lighting(), {}, 1);
    const cv::Rect inner(10, 10, 200, 150);
    // A whole-pixel shift needs no interpolation, so equality is exact. The 10 pixel margin keeps
    // the shifted window, x 13 to 212 and y 8 to 157, inside the frame.
    EXPECT_EQ(cv::countNonZero(f(inner + cv::Point(3, -2)) != tpl(inner)), 0);

    // a turn about the centre leaves the centre where it is and moves a corner as a rotation does
    synth::Pose turn;
    turn.angle = 10;
    const cv::Mat H = synth::homography(turn, tpl.size());
    std::vector<cv::Point2d> pts{{120, 90}, {220, 90}}, out;
    cv::perspectiveTransform(pts, out, H);
    EXPECT_NEAR(out[0].x, 120, 1e-9);
    EXPECT_NEAR(out[0].y, 90, 1e-9);
    // The second point starts 100 pixels right of the centre (120, 90), so 10 degrees takes it to
    // about (218.5, 72.6); y grows downwards, hence the minus sign for y.
    EXPECT_NEAR(out[1].x, 120 + 100 * std::cos(10 * CV_PI / 180), 1e-9);
    EXPECT_NEAR(out[1].y, 90 - 100 * std::sin(10 * CV_PI / 180), 1e-9);  // counter-clockwise on screen
}

TEST(SynthScene, LightingAndNoiseChangeTheGreyLevelsAsAsked)
{
    const cv::Mat tpl = synth::mould(synth::sized(200, 150)).image;
    const cv::Mat I = cv::Mat::eye(3, 3, CV_64F);
    synth::Lighting brighter;
    brighter.gain = 1.1;
    const cv::Mat b = synth::render(tpl, I, brighter, {}, 1);
    EXPECT_NEAR(cv::mean(b)[0], cv::mean(tpl)[0] * 1.1, 1.0);
    synth::Lighting noisy;
    noisy.noise = 4;
    const cv::Mat n = synth::render(tpl, I, noisy, {}, 1);
    cv::Mat d;
    // Float output keeps negative differences. In bytes they would clip to 0, which would raise
    // the mean and shrink the spread.
    cv::subtract(n, tpl, d, cv::noArray(), CV_32F);
    cv::Scalar m, sd;
    cv::meanStdDev(d, m, sd);
    EXPECT_NEAR(sd[0], 4.0, 0.3);
    EXPECT_NEAR(m[0], 0.0, 0.3);
}

TEST(SynthScene, ADefectHasItsSizeAndContrast)
{
    synth::SceneLayout layout = synth::sized(200, 150);
    layout.texture = 0;
    const synth::Scene s = synth::mould(layout);
    const cv::Mat I = cv::Mat::eye(3, 3, CV_64F);
    const cv::Rect cav = s.cavities[0];
    struct Case {
        cv::Point2d at;
        int sign;
    };
    // on the plate (bright): darker; on the cavity floor (dark): brighter
    const Case cases[] = {{{8.5, 100.5}, -1}, {{cav.x + cav.width / 2.0, cav.y + cav.height * 0.85}, +1}};
    for (const Case& c : cases) {
        synth::Defect d;
        d.centre = c.at;
        d.diameter = 15;
        d.contrast = 60;
        const cv::Mat m = synth::defectMask(d, s.image.size());
        // The disc's area is about 176.7 pixels; the tolerance of 12 absorbs the stepped edge.
        EXPECT_NEAR(cv::countNonZero(m), CV_PI * 7.5 * 7.5, 12);
        const cv::Mat f = synth::render(s.image, I, synth::Lighting(), {d}, 1);
        cv::Mat diff;
        cv::subtract(f, s.image, diff, m, CV_32F);
        // The mask limits the sum to the defect, so dividing by its pixel count gives the mean
        // signed change, near -60 on the plate and +60 on the floor.
        EXPECT_NEAR(cv::sum(diff)[0] / cv::countNonZero(m), c.sign * 60.0, 2.0) << c.at;
        EXPECT_EQ(cv::countNonZero(f != s.image), cv::countNonZero(m));
    }
}

TEST(SynthScene, ColourScenesHaveFourBytesAndAnEmptyFourth)
{
    const cv::Mat c = synth::mould(synth::sized(160, 120, 3, 2, true)).image;
    ASSERT_EQ(c.type(), CV_8UC4);
    std::vector<cv::Mat> ch;
    cv::split(c, ch);
    EXPECT_EQ(cv::countNonZero(ch[3]), 0);
    // A grey picture stored in four bytes would have equal planes 0 and 2 and give 0 here.
    EXPECT_GT(meanAbsDiff(ch[0], ch[2]), 5.0);  // really coloured
    synth::Lighting light;
    light.noise = 3;
    const cv::Mat f = synth::render(c, cv::Mat::eye(3, 3, CV_64F), light, {}, 1);
    cv::split(f, ch);
    EXPECT_EQ(f.type(), CV_8UC4);
    EXPECT_EQ(cv::countNonZero(ch[3]), 0);

    // a flaw of another colour moves each byte by its own amount
    synth::Defect d;
    d.centre = {80.5, 60.5};
    d.colourShift = cv::Scalar(40, -20, -30);
    const cv::Mat tinted = synth::render(c, cv::Mat::eye(3, 3, CV_64F), synth::Lighting(), {d}, 1);
    // at takes row then column, so (60, 80) is the pixel around the centre x 80.5, y 60.5.
    const cv::Vec4b before = c.at<cv::Vec4b>(60, 80), after = tinted.at<cv::Vec4b>(60, 80);
    // The sum is formed as int and then clamped: 230 + 40 gives 255, not a wrapped 14.
    EXPECT_EQ(after[0], cv::saturate_cast<uchar>(before[0] + 40));
    EXPECT_EQ(after[1], cv::saturate_cast<uchar>(before[1] - 20));
    EXPECT_EQ(after[2], cv::saturate_cast<uchar>(before[2] - 30));
    EXPECT_EQ(after[3], 0);
}

TEST(SynthScene, AMissingInsertShowsTheCavityFloorAndNothingElseChanges)
{
    synth::SceneLayout layout = synth::sized(300, 200, 3, 2, false, 8);
    const synth::Scene full = synth::mould(layout);
    // Index 4 in three columns is the middle of the second row.
    layout.missingInserts = {4};
    const synth::Scene missing = synth::mould(layout);
    ASSERT_EQ(full.inserts.size(), 6u);
    const cv::Rect ins = full.inserts[4];
    EXPECT_EQ(ins & full.cavities[4], ins);
    cv::Mat differs = full.image != missing.image;
    // only where the insert was (its softened edge included)
    const cv::Rect around = ins + cv::Point(-5, -5) + cv::Size(10, 10);
    EXPECT_GT(cv::countNonZero(differs(ins)), ins.area() * 9 / 10);
    // Blanking overwrites the mask, so it must follow the count inside the insert; whatever is
    // left lies outside.
    differs(around).setTo(0);
    EXPECT_EQ(cv::countNonZero(differs), 0);
    // the floor shows: as dark as the floor beside the insert
    const cv::Rect floor(full.cavities[4].x + 4, ins.y, ins.x - full.cavities[4].x - 8, ins.height);
    // The reference strip lies between the cavity's left side and the insert, 4 pixels clear of
    // both.
    EXPECT_NEAR(cv::mean(missing.image(ins))[0], cv::mean(full.image(floor))[0], 6.0);
}

TEST(SynthScene, ChangesAlterTheirRegionAsTheySay)
{
    const cv::Mat scene = synth::mould(synth::sized(240, 180, 1, 1, false, 9)).image;
    const cv::Rect r(60, 50, 80, 60);
    cv::Scalar m0, s0;
    // Measured before the table, since tint and contrast are judged relative to the untouched
    // region.
    cv::meanStdDev(scene(r), m0, s0);
    struct Case {
        const char* what;
        synth::Change change;
        double mean, spread, tolerance;
    };
    // Cover and texture set absolute levels. From mean 100 and spread 20, tint 0.75 would give 75
    // and 15, while contrast 0.5 would keep 100 and give 10.
    const Case cases[] = {
        {"cover", synth::cover(r, 150), 150, 0, 0.01},
        {"texture", synth::texture(r, 120, 30, 3), 120, 30, 6},
        {"tint", synth::tint(r, 0.75), m0[0] * 0.75, s0[0] * 0.75, 1.0},
        {"contrast", synth::contrast(r, 0.5), m0[0], s0[0] * 0.5, 1.0},
    };
    for (const Case& c : cases) {
        const cv::Mat out = synth::changed(scene, {c.change});
        cv::Scalar m, sd;
        cv::meanStdDev(out(r), m, sd);
        EXPECT_NEAR(m[0], c.mean, c.tolerance) << c.what;
        EXPECT_NEAR(sd[0], c.spread, c.tolerance) << c.what;
        cv::Mat outside = out != scene;
        // Clearing the region leaves just the changes that leaked past its border.
        outside(r).setTo(0);
        EXPECT_EQ(cv::countNonZero(outside), 0) << c.what;
    }
    // a colour scene: all three colours, byte 3 left at 0
    const cv::Mat colour = synth::mould(synth::sized(240, 180, 1, 1, true, 9)).image;
    const cv::Mat tinted = synth::changed(colour, {synth::tint(r, 0.5)});
    const cv::Vec4b a = colour.at<cv::Vec4b>(r.y + 5, r.x + 5), b = tinted.at<cv::Vec4b>(r.y + 5, r.x + 5);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(b[k], a[k] * 0.5, 1.0) << k;
    EXPECT_EQ(b[3], 0);
}
