#include "platform/vision/surf.h"
#include "platform/vision/synthscene.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace {

struct Scene {
    cv::Mat clean;  // noise-free scene
    cv::Mat tpl;    // taught template (noisy camera picture)
    cv::Rect roi;
};

Scene scene()
{
    Scene s;
    s.clean = synth::mould(synth::sized(240, 200, 1, 1, false, 11)).image;
    s.tpl = synth::snapshot(s.clean, 3, 5);
    s.roi = cv::Rect(50, 40, 140, 110);  // the cavity with its pins and insert
    return s;
}

SURF trained(const Scene& s, const cv::Rect& roi, const cv::Mat& mask = cv::Mat())
{
    SURF m;
    m.Create(roi.width, roi.height, mask);
    m.AddTemp(s.tpl(roi).clone(), 1, 50, 80);
    m.Train(0, 0, 0, 0);
    return m;
}

float score(const SURF& m, const cv::Mat& crop, cv::Mat* out = nullptr)
{
    cv::Mat c = crop.clone(), o;
    const float v = m.Match(c, o);
    if (out)
        *out = o;
    return v;
}

cv::Mat view(const Scene& s, double dx, double dy, double gain, double offset, double noise, uint64_t seed = 3)
{
    synth::Pose pose;
    pose.dx = dx;
    pose.dy = dy;
    synth::Lighting light;
    light.gain = gain;
    light.offset = offset;
    light.noise = noise;
    return synth::render(s.clean, synth::homography(pose, s.clean.size()), light, {}, seed);
}

} // namespace

TEST(Surf, TheSamePartScoresHighUnderShiftLightAndNoise)
{
    const Scene s = scene();
    const SURF m = trained(s, s.roi);
    ASSERT_TRUE(m.IsValid());
    EXPECT_GE(score(m, s.tpl(s.roi)), 99.f);
    struct Case {
        double dx, dy, gain, offset, noise;
    };
    const Case cases[] = {{0, 0, 1, 0, 3}, {2, -2, 1, 0, 3}, {-1.5, 1, 1.1, 0, 3}, {1, 0.5, 0.9, 0, 3},
                          {0, 0, 1, 15, 3}, {0.5, -1.5, 0.85, -10, 4}};
    for (const Case& c : cases) {
        cv::Mat out;
        const float v = score(m, view(s, c.dx, c.dy, c.gain, c.offset, c.noise)(s.roi), &out);
        EXPECT_GE(v, 95.f) << c.dx << "," << c.dy << " x" << c.gain << " +" << c.offset;
        EXPECT_LE(cv::countNonZero(out), 10);
    }
}

TEST(Surf, ADifferentOrMissingPartScoresLow)
{
    const Scene s = scene();
    const SURF m = trained(s, s.roi);
    cv::Mat inverted = 255 - s.tpl(s.roi);
    cv::Mat empty(s.roi.size(), CV_8UC1, cv::Scalar(160));  // bare plate, no cavity
    cv::Mat elsewhere = s.tpl(cv::Rect(0, 0, s.roi.width, s.roi.height)).clone();  // a corner of the plate
    cv::Mat noise(s.roi.size(), CV_8UC1);
    cv::RNG(9).fill(noise, cv::RNG::UNIFORM, 0, 256);
    EXPECT_LT(score(m, inverted), 30.f);
    EXPECT_LT(score(m, empty), 30.f);
    EXPECT_LT(score(m, elsewhere), 50.f);
    EXPECT_LT(score(m, noise), 30.f);
}

TEST(Surf, ALargerCoverLowersTheScoreAndShowsWhereItIs)
{
    const Scene s = scene();
    const SURF m = trained(s, s.roi);
    float previous = 101.f;
    for (int side : {0, 20, 40, 60, 80}) {
        cv::Mat c = s.tpl(s.roi).clone();
        const cv::Rect cover(10, 10, side, side);
        cv::rectangle(c, cover, cv::Scalar(230), -1);
        cv::Mat out;
        const float v = score(m, c, &out);
        EXPECT_LT(v, previous) << side;
        previous = v;
        if (side > 0) {
            const int inside = cv::countNonZero(out(cover));
            EXPECT_GE(inside, side * side / 2) << side;
            EXPECT_LE(cv::countNonZero(out) - inside, side * 4) << side;
        }
    }
    EXPECT_LT(previous, 80.f);
}

TEST(Surf, FlatAreasAreComparedByTheirBrightness)
{
    // A plain plate: correlation would only see noise, the mean grey level decides.
    cv::Mat plate(60, 60, CV_8UC1);
    cv::RNG rng(4);
    rng.fill(plate, cv::RNG::NORMAL, 120, 2);
    SURF m;
    m.Create(60, 60, cv::Mat());
    m.AddTemp(plate, 1, 50, 80);
    m.Train(0, 0, 0, 0);
    struct Case {
        const char* what;
        double mean, sd;
        float lo, hi;
    };
    const Case cases[] = {
        {"same plate, other noise", 120, 3, 95, 100},
        {"10 % brighter", 132, 3, 95, 100},
        {"much brighter (something lies there)", 200, 3, 0, 20},
        {"much darker", 40, 3, 0, 20},
        {"textured (something lies there)", 120, 40, 0, 20},
    };
    for (const Case& c : cases) {
        // the grain of the surface: blocks of 4 x 4 pixels for texture, pixel noise otherwise
        const int grain = c.sd > 10 ? 4 : 1;
        cv::Mat coarse(60 / grain, 60 / grain, CV_8UC1), crop;
        rng.fill(coarse, cv::RNG::NORMAL, c.mean, c.sd);
        cv::resize(coarse, crop, cv::Size(60, 60), 0, 0, cv::INTER_NEAREST);
        const float v = score(m, crop);
        EXPECT_GE(v, c.lo) << c.what;
        EXPECT_LE(v, c.hi) << c.what;
    }
}

TEST(Surf, TheBestOfSeveralTemplatesCounts)
{
    const Scene s = scene();
    cv::Mat other = s.tpl(s.roi).clone();
    cv::rectangle(other, cv::Rect(30, 30, 60, 40), cv::Scalar(40), -1);  // second good variant
    SURF m;
    m.Create(s.roi.width, s.roi.height, cv::Mat());
    m.AddTemp(s.tpl(s.roi).clone(), 1, 50, 80);
    m.AddTemp(other.clone(), 1, 50, 80);
    m.Train(0, 0, 0, 0);
    EXPECT_GE(score(m, s.tpl(s.roi)), 99.f);
    EXPECT_GE(score(m, other), 99.f);
}

TEST(Surf, OnlyMaskedPixelsCount)
{
    const Scene s = scene();
    cv::Mat mask(s.roi.size(), CV_8UC1, cv::Scalar(0));
    mask(cv::Rect(0, 0, s.roi.width / 2, s.roi.height)).setTo(255);
    const SURF m = trained(s, s.roi, mask);
    cv::Mat c = s.tpl(s.roi).clone();
    c(cv::Rect(s.roi.width / 2 + 4, 0, s.roi.width / 2 - 4, s.roi.height)).setTo(0);  // the unmasked half wiped
    cv::Mat out;
    EXPECT_GE(score(m, c, &out), 95.f);
    EXPECT_EQ(cv::countNonZero(out & ~mask), 0);
}

TEST(Surf, UntrainedOrMismatchedScoresZero)
{
    const Scene s = scene();
    SURF none;
    EXPECT_FALSE(none.IsValid());
    cv::Mat out;
    EXPECT_EQ(score(none, s.tpl(s.roi), &out), 0.f);
    EXPECT_EQ(out.size(), s.roi.size());
    EXPECT_EQ(cv::countNonZero(out), 0);

    SURF noTemplate;
    noTemplate.Create(s.roi.width, s.roi.height, cv::Mat());
    noTemplate.Train(0, 0, 0, 0);
    EXPECT_FALSE(noTemplate.IsValid());

    SURF emptyMask;
    emptyMask.Create(s.roi.width, s.roi.height, cv::Mat(s.roi.size(), CV_8UC1, cv::Scalar(0)));
    emptyMask.AddTemp(s.tpl(s.roi).clone(), 1, 50, 80);
    emptyMask.Train(0, 0, 0, 0);
    EXPECT_FALSE(emptyMask.IsValid());

    const SURF m = trained(s, s.roi);
    EXPECT_EQ(score(m, s.tpl(cv::Rect(0, 0, 20, 20))), 0.f);
    cv::Mat tiny(1, 1, CV_8UC1, cv::Scalar(5));
    SURF one;
    one.Create(1, 1, cv::Mat());
    one.AddTemp(tiny, 1, 50, 80);
    one.Train(0, 0, 0, 0);
    EXPECT_GE(score(one, tiny), 99.f);
    m.Match(tiny, out);  // no throw on a 1 x 1 crop against a larger model
}
