/*
 * Tests the shape finder on pictures rendered from a synthetic mould scene, where the true pose is
 * known, and on inputs that must give no result. The helpers build a plate with its taught
 * template, create a model from the centre half, render frames with a chosen shift, turn,
 * brightness and noise, and work out where a template point must lie in them. Find() reports the
 * move that brings an instance back onto the model, so its expected shifts and angles have the
 * opposite sign to the pose, while search() gives the instance's own position. Fixed seeds keep
 * the poses and noise the same from run to run.
 */
#include "platform/vision/findshape.h"
#include "platform/vision/synthscene.h"

#include "core/imagegeometry.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A mould plate as the camera saw it when the template was taken, and the positioning model of
// its centre half, as the engine builds it (reference point at the area's centre).
struct Plate {
    cv::Mat scene;  // clean scene
    cv::Mat tpl;    // taught template (camera picture with noise)
    cv::Rect area;  // model area in frame pixels
    cv::Point ref;  // reference point in frame pixels
};

// At the default size the area is (160, 120, 320, 240) and the reference point (320, 240). The
// template is rendered with the identity, so it lies pixel on pixel over the scene. Its noise
// seed, 53 by default, is one that no call of frame() here uses, so template and frame do not
// share their noise.
Plate plate(int width = 640, int height = 480, uint64_t seed = 3)
{
    synth::SceneLayout layout;
    layout.width = width;
    layout.height = height;
    layout.seed = seed;
    Plate s;
    s.scene = synth::mould(layout).image;
    synth::Lighting cam;
    cam.noise = 3;
    s.tpl = synth::render(s.scene, cv::Mat::eye(3, 3, CV_64F), cam, {}, seed + 50);
    s.area = cv::Rect(width / 4, height / 4, width / 2, height / 2);
    s.ref = cv::Point(s.area.x + s.area.width / 2, s.area.y + s.area.height / 2);
    return s;
}

// The crop comes from the area, but the reference point is given in frame pixels: Find() then
// answers a whole frame directly with a frame shift. CreateShape's result is not checked here, so
// a caller may get an invalid model and has to ask IsValid(). A contrast of 255 leaves the
// threshold to the model, unlike 254, which is taken as a real one and finds no edge that steep.
FindShape model(const Plate& s, int range, int contrast = 255, int accuracy = 5, int layers = 5, double minScore = 0)
{
    FindShape f;
    f.CreateShape(s.tpl(s.area), minScore, 0, range, s.ref.x, s.ref.y, false, contrast, cv::Mat(), accuracy, layers);
    return f;
}

// Renders from the clean scene and not from the template, so the template's noise is not carried
// into the frame.
cv::Mat frame(const Plate& s, const synth::Pose& pose, uint64_t seed, double gain = 1.0, double noise = 3)
{
    synth::Lighting light;
    light.gain = gain;
    light.noise = noise;
    return synth::render(s.scene, synth::homography(pose, s.scene.size()), light, {}, seed);
}

// Where a template point lies in a frame rendered with pose.
cv::Point2d posed(const synth::Pose& pose, cv::Size size, cv::Point2d p)
{
    const cv::Mat H = synth::homography(pose, size);
    cv::Mat v = (cv::Mat_<double>(3, 1) << p.x, p.y, 1.0);
    cv::Mat q = H * v;
    // Dividing by the third coordinate keeps the point right for a homography with perspective as
    // well.
    return {q.at<double>(0) / q.at<double>(2), q.at<double>(1) / q.at<double>(2)};
}

// A plate of 4 x 3 identical cavities.
synth::Scene grid()
{
    synth::SceneLayout layout;
    layout.width = 800;
    layout.height = 600;
    layout.cavitiesX = 4;
    layout.cavitiesY = 3;
    layout.seed = 9;
    return synth::mould(layout);
}

// The gap is taken the short way round the circle: 179.2 and -179.2 differ by 358.4, which gives
// 1.6.
double angleGap(double a, double b)
{
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}

// The arrays hold 100 results, so find() must not be called with a larger maxCount.
struct Found {
    bool ok = false;
    int count = 0;
    int xs[100], ys[100];
    double angles[100];
};

Found find(const FindShape& f, cv::Mat image, int maxCount = 0)
{
    Found r;
    // Starts at a value no result can have, so a test that expects 0 after a failure also proves
    // that Find() wrote the count.
    double count = -1;
    r.ok = f.Find(image, maxCount, r.xs, r.ys, &count, r.angles);
    r.count = int(count);
    return r;
}

// Mean absolute grey difference of a and b inside r.
double meanDiff(const cv::Mat& a, const cv::Mat& b, const cv::Rect& r)
{
    // Both pictures must have the same size and type and contain r. Only the first channel's mean
    // is returned, which is the whole answer for grey pictures.
    cv::Mat d;
    cv::absdiff(a(r), b(r), d);
    return cv::mean(d)[0];
}

}  // namespace

TEST(FindShape, ShiftsAreRecoveredWithinAPixel)
{
    const Plate s = plate();
    const FindShape f = model(s, 0);
    ASSERT_TRUE(f.IsValid());
    struct Case {
        double dx, dy, gain;
    };
    // Besides whole-pixel moves there are shifts below one pixel and frames 10 % brighter or
    // darker. The largest shift puts the area's right edge at 160 + 95.6 + 320 = 575.6 and its
    // bottom at 430.3, so the part still lies whole in the 640 x 480 frame.
    const Case cases[] = {{0, 0, 1.0},     {7.3, -4.6, 1.0},   {-19.5, 12.2, 1.1}, {33.8, 25.1, 0.9},
                          {-0.4, 0.45, 1.0}, {-60.2, -44.7, 1.0}, {95.6, 70.3, 1.0}};
    uint64_t seed = 10;
    for (const Case& c : cases) {
        synth::Pose pose;
        pose.dx = c.dx;
        pose.dy = c.dy;
        const cv::Mat img = frame(s, pose, ++seed, c.gain);
        const Found r = find(f, img);
        ASSERT_TRUE(r.ok) << c.dx << "," << c.dy;
        ASSERT_EQ(r.count, 1);
        // The shift that brings the instance back onto the model.
        EXPECT_LE(std::abs(r.xs[0] - (-c.dx)), 1.0) << c.dx << "," << c.dy << " got " << r.xs[0];
        EXPECT_LE(std::abs(r.ys[0] - (-c.dy)), 1.0) << c.dx << "," << c.dy << " got " << r.ys[0];
        // With range 0 no turn is searched, so the angle has to be exactly 0 and not merely close
        // to it.
        EXPECT_EQ(r.angles[0], 0.0);
        const auto m = f.search(img, 0);
        ASSERT_EQ(m.size(), 1u);
        // Positions from search() have fractions and get a tighter bound than the whole pixels of
        // Find(), where a shift of 7.3 may come back as -7 or -8.
        EXPECT_NEAR(m[0].x, s.ref.x + c.dx, 0.35);
        EXPECT_NEAR(m[0].y, s.ref.y + c.dy, 0.35);
        EXPECT_GT(m[0].score, 0.7);
    }
}

TEST(FindShape, InASearchWindowTheResultIsRelativeToTheWindow)
{
    // The engine searches a window of the frame and subtracts the window's origin.
    const Plate s = plate();
    const FindShape f = model(s, 0);
    synth::Pose pose;
    pose.dx = -12.2;
    pose.dy = 8.9;
    const cv::Mat img = frame(s, pose, 4);
    const int v = 30;
    // The area grown by 30 pixels on each side: (130, 90, 380, 300).
    const cv::Rect win(s.area.x - v, s.area.y - v, s.area.width + 2 * v, s.area.height + 2 * v);
    // A clone knows nothing of the frame it was cut from, so the finder cannot reach pixels
    // outside the window.
    cv::Mat crop = img(win).clone();
    const Found r = find(f, crop);
    ASSERT_TRUE(r.ok);
    // The reference point stays in frame pixels, so the window's origin is contained in the
    // result. The instance lies at 320 - 12.2 - 130 = 177.8 in the crop, Find() gives about 320 -
    // 177.8 = 142.2, and taking off 130 leaves the true 12.2. In the same way y comes to about
    // 81.1, less 90 is -8.9.
    EXPECT_LE(std::abs((r.xs[0] - win.x) - 12.2), 1.0);
    EXPECT_LE(std::abs((r.ys[0] - win.y) + 8.9), 1.0);
}

TEST(FindShape, RotationsAreRecoveredWithinTheAccuracyStep)
{
    const Plate s = plate();
    struct Case {
        int range;
        double angle, dx, dy;
    };
    // The poses near half a turn test the seam of the full range: for -179.2 the expected answer
    // is 179.2, and an answer of -180 is still just 0.8 degrees off.
    const Case cases[] = {{30, 12.5, 3.2, -5.7},  {30, -27.0, -8.4, 2.1}, {30, 3.3, 0, 0},
                          {30, -0.6, 14.5, 9.5},  {180, 170.0, 4.4, -3.3}, {180, -95.0, -6.1, 7.8},
                          {180, 45.7, 0.5, 0.5},  {180, -179.2, 10, -10},  {180, 0.4, -2.5, 1.5}};
    uint64_t seed = 100;
    for (int range : {30, 180}) {
        const FindShape f = model(s, range);
        ASSERT_TRUE(f.IsValid());
        ASSERT_GT(f.angleStep(), 0.0);
        for (const Case& c : cases) {
            if (c.range != range)
                continue;
            synth::Pose pose;
            pose.angle = c.angle;
            pose.dx = c.dx;
            pose.dy = c.dy;
            const cv::Mat img = frame(s, pose, ++seed);
            // The expected shift comes from where the homography puts the reference point, not
            // from dx and dy, so the check holds whatever point the pose turns about.
            const cv::Point2d inst = posed(pose, img.size(), s.ref);
            const Found r = find(f, img);
            ASSERT_TRUE(r.ok) << range << " " << c.angle;
            EXPECT_LE(angleGap(r.angles[0], -c.angle), f.angleStep()) << range << " " << c.angle << " got "
                                                                       << r.angles[0];
            EXPECT_LE(std::abs(r.xs[0] - (s.ref.x - inst.x)), 1.0) << c.angle;
            EXPECT_LE(std::abs(r.ys[0] - (s.ref.y - inst.y)), 1.0) << c.angle;
        }
    }
}

TEST(FindShape, RandomPosesUnderNoiseAndLightAreAllRecovered)
{
    // Seeded random frames: shifts up to 40 px, turns across the range, 5 % to 15 % brighter or
    // darker, sensor noise of 3 to 6 grey levels. Every one must come back within a pixel and the
    // angle step: a wrong position means a wrong verdict on the mould.
    const Plate s = plate();
    cv::RNG rng(2024);
    for (int range : {0, 30, 180}) {
        const FindShape f = model(s, range);
        ASSERT_TRUE(f.IsValid());
        int worstPx = 0;
        double worstAngle = 0;
        for (int k = 0; k < 12; ++k) {
            const synth::Pose pose = synth::jitter(rng, 40, range);
            // The integer draw gives 0 or 1 and picks the brighter or the darker band, so a gain
            // close to 1 does not occur.
            const double gain = rng.uniform(0, 2) ? rng.uniform(1.05, 1.15) : rng.uniform(0.85, 0.95);
            const cv::Mat img = frame(s, pose, uint64_t(1000 + k), gain, rng.uniform(3.0, 6.0));
            const cv::Point2d inst = posed(pose, img.size(), s.ref);
            const Found r = find(f, img);
            ASSERT_TRUE(r.ok) << range << " #" << k;
            // The error is rounded before it is compared: 1.4 pixels count as 1 and pass, 1.6
            // count as 2 and fail.
            const int ex = int(std::lround(std::abs(r.xs[0] - (s.ref.x - inst.x))));
            const int ey = int(std::lround(std::abs(r.ys[0] - (s.ref.y - inst.y))));
            worstPx = std::max({worstPx, ex, ey});
            worstAngle = std::max(worstAngle, angleGap(r.angles[0], -pose.angle));
        }
        // The worst values are checked after all twelve frames, so a failure shows how far off the
        // range gets and not just its first miss.
        EXPECT_LE(worstPx, 1) << range;
        EXPECT_LE(worstAngle, f.angleStep()) << range;
    }
}

TEST(FindShape, TransformingTheFrameByTheResultGivesTheTemplateBack)
{
    // What positioning does with the result: move the frame by the shift, turn it about the
    // model's reference point; the model area must then show the template again.
    const Plate s = plate();
    const cv::Rect inner(s.area.x + 20, s.area.y + 20, s.area.width - 40, s.area.height - 40);
    struct Case {
        int range;
        synth::Pose pose;
    };
    const Case cases[] = {{0, {11.6, -7.3, 0, 0}}, {30, {-9.2, 5.5, 21.0, 0}}, {180, {6.0, 4.0, -140.0, 0}}};
    uint64_t seed = 200;
    for (const Case& c : cases) {
        const FindShape f = model(s, c.range);
        const cv::Mat img = frame(s, c.pose, ++seed);
        const Found r = find(f, img);
        ASSERT_TRUE(r.ok) << c.pose.angle;
        cv::Mat back;
        // The results already are the move back and go in with their signs unchanged. A model with
        // range 0 has no angle to undo, so a plain shift is enough for it.
        if (c.range > 0)
            TransformImage(img, back, cv::Point(r.xs[0], r.ys[0]), s.ref, r.angles[0]);
        else
            MoveImage(img, back, r.xs[0], r.ys[0]);
        const double before = meanDiff(img, s.tpl, inner);
        const double after = meanDiff(back, s.tpl, inner);
        // Guards the test itself: if the frame did not differ clearly from the template
        // beforehand, a small difference afterwards would prove nothing.
        EXPECT_GT(before, 15.0) << c.pose.angle;
        // Two noisy pictures (sd 3 each) and the rounding to whole pixels.
        EXPECT_LT(after, 6.0) << c.pose.angle;
    }
}

TEST(FindShape, AGridOfCavitiesGivesEveryInstanceOnceInAFixedOrder)
{
    const synth::Scene sc = grid();
    synth::Lighting cam;
    cam.noise = 3;
    const cv::Mat tpl = synth::render(sc.image, cv::Mat::eye(3, 3, CV_64F), cam, {}, 1);
    ASSERT_EQ(sc.cavities.size(), 12u);
    // One cavity grown by 2 pixels on each side, so that its outline lies inside the sample and
    // not on its border.
    const cv::Rect sample = sc.cavities[5] + cv::Size(4, 4) - cv::Point(2, 2);
    const cv::Point ref(sample.x + sample.width / 2, sample.y + sample.height / 2);

    struct Case {
        int range;
        double angle;
    };
    for (const Case c : {Case{0, 0.0}, Case{30, 4.0}, Case{180, 180.0}}) {
        FindShape f;
        ASSERT_TRUE(f.CreateShape(tpl(sample), 60.0, 0, c.range, ref.x, ref.y, false, 255, cv::Mat(), 5, 5));
        synth::Pose pose;
        pose.angle = c.angle;
        // Unturned, the frame is the template itself, noise included; the turned ones are rendered
        // afresh with another noise seed.
        cv::Mat img = c.angle == 0 ? tpl.clone()
                                   : synth::render(sc.image, synth::homography(pose, tpl.size()), cam, {}, 2);
        // Asks for far more than the 12 instances there are, so a false or double find would show
        // in the count instead of being cut off.
        const Found r = find(f, img, 100);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.count, 12) << c.range;
        // Every cavity exactly once.
        std::vector<int> hits(12, 0);
        for (int k = 0; k < r.count; ++k) {
            // Turns the reported move back into the instance's own position: the reference point
            // less the shift.
            const cv::Point2d at(ref.x - r.xs[k], ref.y - r.ys[k]);
            for (size_t i = 0; i < sc.cavities.size(); ++i) {
                const cv::Rect& cv_ = sc.cavities[i];
                const cv::Point2d centre(cv_.x + cv_.width / 2.0, cv_.y + cv_.height / 2.0);
                const cv::Point2d want = posed(pose, tpl.size(), centre);
                // The 1.5 pixels leave room for whole-pixel results on both axes and for the half
                // pixel the reference point loses when a side is odd.
                if (std::hypot(at.x - want.x, at.y - want.y) <= 1.5)
                    ++hits[i];
            }
            EXPECT_LE(angleGap(r.angles[k], -c.angle), f.angleStep()) << k;
        }
        // With twelve results in all, a cavity reported twice would leave another one at 0, so
        // both faults show here.
        for (size_t i = 0; i < hits.size(); ++i)
            EXPECT_EQ(hits[i], 1) << "cavity " << i << " range " << c.range;
        // Best first, and the same order every time.
        const auto m = f.search(img, 100);
        for (size_t k = 1; k < m.size(); ++k)
            EXPECT_GE(m[k - 1].score, m[k].score);
        // The repeat is compared for equality without tolerance: the same model and picture must
        // give identical results in identical places.
        const Found again = find(f, img, 100);
        for (int k = 0; k < r.count; ++k) {
            EXPECT_EQ(again.xs[k], r.xs[k]);
            EXPECT_EQ(again.ys[k], r.ys[k]);
            EXPECT_EQ(again.angles[k], r.angles[k]);
        }
        // maxCount 0 gives the best one only, the one listed first.
        const Found best = find(f, img, 0);
        ASSERT_EQ(best.count, 1);
        EXPECT_EQ(best.xs[0], r.xs[0]);
        EXPECT_EQ(best.ys[0], r.ys[0]);
    }
}

TEST(FindShape, NeverWritesMoreThanAsked)
{
    const synth::Scene sc = grid();
    const cv::Rect sample = sc.cavities[0];
    FindShape f;
    // The reference point may be (0, 0) here, since the test looks at how many entries are written
    // and not at their values.
    ASSERT_TRUE(f.CreateShape(sc.image(sample), 60.0, 0, 0, 0, 0, false, 255, cv::Mat(), 5, 5));
    // The plate holds 12 cavities, more than the largest number asked for, so the limit and not
    // the picture decides how many come back.
    for (int maxCount : {0, 1, 5}) {
        int xs[16], ys[16];
        double angles[16];
        // The marker lies far outside any shift an 800 x 600 picture can give, so an entry that
        // still holds it was not written.
        std::fill(xs, xs + 16, -12345);
        std::fill(ys, ys + 16, -12345);
        std::fill(angles, angles + 16, -12345.0);
        double count = 0;
        cv::Mat img = sc.image.clone();
        ASSERT_TRUE(f.Find(img, maxCount, xs, ys, &count, angles));
        // Asking for 0 and asking for 1 both mean a single result.
        const int n = std::max(1, maxCount);
        EXPECT_EQ(count, n);
        for (int k = n; k < 16; ++k) {
            EXPECT_EQ(xs[k], -12345);
            EXPECT_EQ(ys[k], -12345);
            EXPECT_EQ(angles[k], -12345.0);
        }
    }
}

TEST(FindShape, AMissingPartIsNotFound)
{
    const Plate s = plate();
    // The model area painted over with bare plate: nothing of the part is left.
    cv::Mat img = frame(s, synth::Pose(), 7);
    cv::Mat plate(s.area.size(), CV_8UC1);
    cv::RNG rng(5);
    rng.fill(plate, cv::RNG::NORMAL, 160, 3);
    // Reaches 40 pixels beyond the area on each side, (120, 80, 400, 320), which leaves the 320 x
    // 240 model room to move within the painted part.
    const cv::Rect cover(s.area.x - 40, s.area.y - 40, s.area.width + 80, s.area.height + 80);
    cv::resize(plate, plate, cover.size());
    plate.copyTo(img(cover));
    for (int range : {0, 30, 180}) {
        const FindShape f = model(s, range);  // minimum score 0: the built-in floor
        // Just the painted part is searched, because the frame around it still shows the rest of
        // the scene.
        const Found r = find(f, img(cover).clone());
        EXPECT_FALSE(r.ok) << range;
        EXPECT_EQ(r.count, 0) << range;
    }
    // The part, half covered by a foreign object, is still found where it is.
    cv::Mat half = frame(s, synth::Pose(), 8);
    // Covers the left 106 of the area's 320 columns with an even dark grey.
    half(cv::Rect(s.area.x, s.area.y, s.area.width / 3, s.area.height)).setTo(40);
    const Found r = find(model(s, 0), half);
    ASSERT_TRUE(r.ok);
    EXPECT_LE(std::abs(r.xs[0]), 1);
    EXPECT_LE(std::abs(r.ys[0]), 1);
}

TEST(FindShape, DegenerateInputsGiveNoModelOrNothingFound)
{
    const Plate s = plate();
    const cv::Mat crop = s.tpl(s.area);
    const cv::Mat flat(100, 100, CV_8UC1, cv::Scalar(128));
    cv::Mat slightlyNoisy(100, 100, CV_8UC1);
    // A spread of half a grey level around 128 leaves steps of a level or two: noise that must not
    // be taken for edges.
    cv::RNG(1).fill(slightlyNoisy, cv::RNG::NORMAL, 128, 0.5);
    struct Model {
        const char* what;
        cv::Mat crop, mask;
        int contrast;
    };
    // Each row has one thing wrong with it; the valid crop is used wherever the mask or the
    // contrast is what must be refused.
    const Model bad[] = {
        {"empty crop", cv::Mat(), cv::Mat(), 255},
        {"flat crop", flat, cv::Mat(), 255},
        {"flat crop, low contrast asked", flat, cv::Mat(), 1},
        {"crop flat but for faint noise", slightlyNoisy, cv::Mat(), 255},
        {"colour crop", cv::Mat(100, 100, CV_8UC3, cv::Scalar(1, 2, 3)), cv::Mat(), 255},
        {"all-zero mask", crop, cv::Mat::zeros(crop.size(), CV_8UC1), 255},
        {"mask of another size", crop, cv::Mat(10, 10, CV_8UC1, cv::Scalar(255)), 255},
        {"mask of another type", crop, cv::Mat(crop.size(), CV_16UC1, cv::Scalar(255)), 255},
        {"tiny crop", crop(cv::Rect(0, 0, 2, 2)), cv::Mat(), 255},
        {"no edge as steep as asked", crop, cv::Mat(), 254},
    };
    for (const Model& m : bad) {
        FindShape f;
        EXPECT_FALSE(f.CreateShape(m.crop, 0, 0, 30, 10, 10, false, m.contrast, m.mask, 5, 5)) << m.what;
        EXPECT_FALSE(f.IsValid()) << m.what;
        cv::Mat img = s.tpl.clone();
        // Searching with a model that was not built has to fail and still set the count to 0.
        const Found r = find(f, img);
        EXPECT_FALSE(r.ok) << m.what;
        EXPECT_EQ(r.count, 0) << m.what;
    }
    EXPECT_FALSE(FindShape().IsValid());

    // A good model against images it cannot be in.
    const FindShape f = model(s, 180);
    ASSERT_TRUE(f.IsValid());
    // Two of these are one pixel short of the 320 x 240 model in one direction and larger in the
    // other, 319 x 250 and 330 x 239, so each side has to be checked by itself. The others are
    // empty or not 8-bit grey.
    const cv::Mat images[] = {cv::Mat(), s.tpl(cv::Rect(0, 0, s.area.width - 1, s.area.height + 10)).clone(),
                              s.tpl(cv::Rect(0, 0, s.area.width + 10, s.area.height - 1)).clone(),
                              cv::Mat(s.tpl.size(), CV_8UC3, cv::Scalar(9, 9, 9)), cv::Mat(s.tpl.size(), CV_16UC1)};
    for (const cv::Mat& img : images) {
        const Found r = find(f, img);
        EXPECT_FALSE(r.ok) << img.size() << " type " << img.type();
        EXPECT_EQ(r.count, 0);
    }
    // A flat image of the model's size and null result arrays.
    EXPECT_FALSE(find(f, cv::Mat(s.area.size(), CV_8UC1, cv::Scalar(50))).ok);
    cv::Mat img = s.tpl.clone();
    // Starts at 7 so that the check below sees it set to 0 even though the call is refused for its
    // missing array.
    double count = 7;
    int xs[1], ys[1];
    double angles[1];
    EXPECT_FALSE(f.Find(img, 0, nullptr, ys, &count, angles));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(f.Find(img, 0, xs, ys, nullptr, angles));
}

TEST(FindShape, ArgumentsSetContrastLevelsAndMask)
{
    const Plate s = plate();
    struct Case {
        int contrast, layers;
        bool valid;
        int levels;  // -1: chosen (more than one)
    };
    // A layer count of 0 leaves the number of levels to the model, which must then choose more
    // than one; any other count has to be used as given.
    const Case cases[] = {{255, 1, true, 1}, {255, 3, true, 3}, {255, 0, true, -1},
                          {30, 5, true, 5},  {10, 2, true, 2},  {254, 5, false, 0}};
    for (const Case& c : cases) {
        const FindShape f = model(s, 0, c.contrast, 5, c.layers);
        EXPECT_EQ(f.IsValid(), c.valid) << c.contrast << "/" << c.layers;
        if (!c.valid)
            continue;
        if (c.levels < 0) {
            EXPECT_GT(f.levels(), 1);
        } else {
            EXPECT_EQ(f.levels(), c.levels);
        }
        // For 255 the model picks its own contrast, so there is no given value to compare with.
        if (c.contrast != 255) {
            EXPECT_EQ(f.contrast(), c.contrast);
        }
        // Every number of levels finds the same place.
        synth::Pose pose;
        pose.dx = 5.4;
        pose.dy = -3.6;
        const Found r = find(f, frame(s, pose, 3));
        ASSERT_TRUE(r.ok) << c.contrast << "/" << c.layers;
        // Find() gives the way back, about -5.4 and +3.6, hence the signs here and in the next
        // line.
        EXPECT_LE(std::abs(r.xs[0] + 5.4), 1.0);
        EXPECT_LE(std::abs(r.ys[0] - 3.6), 1.0);
    }
    // A lower contrast takes more edge points; a mask leaves out what it hides.
    EXPECT_GT(model(s, 0, 10).pointCount(), model(s, 0, 60).pointCount());
    // Zero hides a pixel and 255 keeps it: the left half of the area stays in the model.
    cv::Mat half(s.area.size(), CV_8UC1, cv::Scalar(0));
    half(cv::Rect(0, 0, half.cols / 2, half.rows)).setTo(255);
    FindShape masked;
    // Contrast 30 is also that of the unmasked model it is compared with, so the mask alone
    // accounts for the smaller number of points.
    ASSERT_TRUE(masked.CreateShape(s.tpl(s.area), 0, 0, 0, s.ref.x, s.ref.y, false, 30, half, 5, 5));
    EXPECT_LT(masked.pointCount(), model(s, 0, 30).pointCount());
    // What the mask hides may change freely.
    cv::Mat img = s.tpl.clone();
    // The paint starts 2 pixels past the mask's border, at x = 322, while the kept columns end at
    // 319: the new grey step stays clear of the edges the model uses.
    img(cv::Rect(s.area.x + s.area.width / 2 + 2, s.area.y, s.area.width / 2 - 2, s.area.height)).setTo(90);
    const Found r = find(masked, img);
    ASSERT_TRUE(r.ok);
    EXPECT_LE(std::abs(r.xs[0]), 1);
    EXPECT_LE(std::abs(r.ys[0]), 1);
    // If the hidden half counted, its painted-over edges would pull the score down.
    EXPECT_GT(masked.search(img, 0)[0].score, 0.8);
}
