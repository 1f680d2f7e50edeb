#include "platform/vision/surf.h"
#include "platform/vision/synthscene.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

TEST(Surf, TheSamePartScoresHighUnderJitterFlickerAndNoise)
{
    // A good part as the camera shows it: up to 2 px off, 3 % lamp flicker, sensor noise.
    const Scene s = scene();
    const SURF m = trained(s, s.roi);
    ASSERT_TRUE(m.IsValid());
    EXPECT_GE(score(m, s.tpl(s.roi)), 99.f);
    struct Case {
        double dx, dy, gain, offset, noise;
    };
    const Case cases[] = {{0, 0, 1, 0, 3},        {1.5, -1.5, 1, 0, 3}, {-1.5, 1, 1.03, 0, 3}, {1, 0.5, 0.97, 0, 3},
                          {0, 0, 1, 2, 3},        {0.5, -1.5, 0.97, 0, 4}, {2, -2, 1, 0, 3}, {-0.5, 0.5, 1.03, -2, 4}};
    for (const Case& c : cases) {
        cv::Mat out;
        const float v = score(m, view(s, c.dx, c.dy, c.gain, c.offset, c.noise)(s.roi), &out);
        EXPECT_GE(v, 90.f) << c.dx << "," << c.dy << " x" << c.gain << " +" << c.offset;
        EXPECT_LE(cv::countNonZero(out), 10);
    }
}

TEST(Surf, APartHalfAPixelOffKeepsItsEdges)
{
    // A small ROI of sharp edges (a pin and the rim beside it), the part half a pixel off in
    // either direction: compared where it lies to a fraction of a pixel, it still scores high.
    const Scene s = scene();
    const cv::Rect pin(62, 62, 48, 36);
    const SURF m = trained(s, pin);
    float worst = 100.f;
    for (double dx : {-1.5, -0.5, 0.5, 1.5})
        for (double dy : {-0.5, 0.5})
            for (uint64_t seed : {1, 2, 3})
                worst = std::min(worst, score(m, view(s, dx, dy, 1.0, 0, 3, seed)(pin)));
    EXPECT_GE(worst, 92.f) << worst;
    RecordProperty("worst", std::to_string(worst));
}

TEST(Surf, ATenthChangedAMissingInsertOrAChangedLookScoresBelowTheDefaultMinimum)
{
    // What a similarity ROI is for: a foreign object, flat or of another texture, over a tenth
    // of the ROI anywhere in it; the cavity's insert missing; the ROI at half its contrast or a
    // quarter darker or brighter (a translucent part). The default minimum score is 80.
    const Scene s = scene();
    const SURF m = trained(s, s.roi);
    synth::SceneLayout noInsert = synth::sized(240, 200, 1, 1, false, 11);
    noInsert.missingInserts = {0};
    const int side = int(std::ceil(std::sqrt(s.roi.area() / 10.0)));
    const cv::Point places[] = {{0, 0}, {s.roi.width - side, 0}, {(s.roi.width - side) / 2, (s.roi.height - side) / 2},
                                {0, s.roi.height - side}, {s.roi.width - side, s.roi.height - side}};
    struct Case {
        std::string what;
        cv::Mat scene;
    };
    std::vector<Case> cases;
    for (const cv::Point& at : places) {
        const cv::Rect patch(s.roi.tl() + at, cv::Size(side, side));
        const std::string where = " at " + std::to_string(at.x) + "," + std::to_string(at.y);
        cv::Scalar local, spread;
        cv::meanStdDev(s.clean(patch), local, spread);
        // Where the place shows structure (pins, edges), a cover of its own mean hides it; on a
        // plain floor such a cover changes nothing a camera could see.
        if (spread[0] >= 10)
            cases.push_back({"flat patch of the place's own mean" + where,
                             synth::changed(s.clean, {synth::cover(patch, local[0])})});
        cases.push_back({"dark flat patch" + where, synth::changed(s.clean, {synth::cover(patch, 40)})});
        cases.push_back({"bright flat patch" + where, synth::changed(s.clean, {synth::cover(patch, 220)})});
        cases.push_back({"another texture" + where, synth::changed(s.clean, {synth::texture(patch, local[0], 30, 7)})});
    }
    cases.push_back({"missing insert", synth::mould(noInsert).image});
    cases.push_back({"half the contrast", synth::changed(s.clean, {synth::contrast(s.roi, 0.5)})});
    cases.push_back({"a quarter darker", synth::changed(s.clean, {synth::tint(s.roi, 0.75)})});
    cases.push_back({"a quarter brighter", synth::changed(s.clean, {synth::tint(s.roi, 1.25)})});
    ASSERT_GE(cases.size(), 5u * 3 + 2 + 4);  // the structured places include the top corners and the centre
    for (const Case& c : cases) {
        synth::Pose pose;
        pose.dx = 0.7;
        pose.dy = -0.4;
        synth::Lighting light;
        light.noise = 3;
        const cv::Mat f = synth::render(c.scene, synth::homography(pose, c.scene.size()), light, {}, 4);
        EXPECT_LT(score(m, f(s.roi)), 80.f) << c.what;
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

TEST(Surf, ALargerCoverNeverRaisesTheScoreAndShowsWhereItIs)
{
    // The score is that of the least similar part of the ROI: a cover lowers it until it fills
    // a window of the comparison, and from a tenth of the ROI on it is below the default 80.
    const Scene s = scene();
    const SURF m = trained(s, s.roi);
    float previous = 101.f;
    for (int side : {0, 10, 20, 40, 60, 80}) {
        cv::Mat c = s.tpl(s.roi).clone();
        const cv::Rect cover(10, 10, side, side);
        cv::rectangle(c, cover, cv::Scalar(230), -1);
        cv::Mat out;
        const float v = score(m, c, &out);
        EXPECT_LE(v, previous) << side;
        previous = v;
        if (side == 0) {
            EXPECT_GE(v, 99.f);
        }
        if (side * side * 10 >= s.roi.area()) {
            EXPECT_LT(v, 80.f) << side;
        }
        if (side > 0) {
            const int inside = cv::countNonZero(out(cover));
            EXPECT_GE(inside, side * side / 2) << side;
            EXPECT_LE(cv::countNonZero(out) - inside, side * 4) << side;
        }
    }
}

TEST(Surf, FlatAreasAreComparedByTheirBrightness)
{
    // A plain plate: correlation would only see noise, the mean grey level decides, as taught.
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
        {"3 % brighter", 123.6, 3, 95, 100},
        {"3 % darker", 116.4, 3, 95, 100},
        {"a quarter brighter", 150, 3, 0, 79.9f},
        {"a quarter darker", 90, 3, 0, 79.9f},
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
