/*
 * Checks image shifts, turns and clipping, nearness tests and screen clamping against hand-worked
 * tables and a slow reference. The image tests build a seeded random picture, let shiftedByRule
 * work out the expected result and compare the two through same, so size and type count as well as
 * pixels. The two screen clamping tests use a fixture, because their limits follow from the screen
 * size. The other tests pass everything they need as arguments.
 */
#include "core/globals.h"
#include "core/imagegeometry.h"
#include "support/screensize.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// The clamping tests run on a 1024 x 768 screen.
class ScreenSize : public ::testing::Test {
    // GoogleTest builds a new fixture object for each test, so the size is set before the body
    // runs and the object is gone after it.
    mmtest::ScopedScreenSize screen{1024, 768};
};

cv::Mat randomImage(int w, int h, int seed)
{
    cv::Mat m(h, w, CV_8UC1);
    cv::RNG rng(seed);
    // The upper bound is exclusive, so the values run from 1 to 255.
    rng.fill(m, cv::RNG::UNIFORM, 1, 256);  // no zero pixels, so a lost pixel shows
    return m;
}

// The shift by its pixel rule, as plainly as it can be written.
cv::Mat shiftedByRule(const cv::Mat& src, int dx, int dy)
{
    // Pixels whose source falls outside the image keep this zero. With a width of 7 and dx 7, sx
    // is negative in every column and the whole result stays black.
    cv::Mat out(src.size(), CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < src.rows; ++y)
        for (int x = 0; x < src.cols; ++x) {
            // The subtraction needs the wider type: with x = 0 and dx = INT_MIN the result is
            // 2147483648, one more than an int holds.
            const long long sy = (long long)y - dy, sx = (long long)x - dx;
            if (sy >= 0 && sy < src.rows && sx >= 0 && sx < src.cols)
                out.at<uchar>(y, x) = src.at<uchar>(int(sy), int(sx));
        }
    return out;
}

bool same(const cv::Mat& a, const cv::Mat& b)
{
    // Size and type are tested first because OpenCV throws when it compares matrices that do not
    // match. countNonZero takes one channel, so this works for grey images only.
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

} // namespace

TEST(MoveImage, ShiftsByWholePixelsAndFillsZero)
{
    const cv::Mat src = randomImage(7, 5, 1);
    // On a 7 x 5 image, (6, 4) leaves just source pixel (0, 0), in the bottom-right corner. (7, 0)
    // and (0, -5) are the smallest shifts along their axis that leave nothing.
    const struct { int dx, dy; } cases[] = {
        {0, 0}, {1, 0}, {0, 1}, {-2, 3}, {3, -4}, {6, 4}, {-6, -4},
        {7, 0}, {0, -5}, {100, 0}, {-100, 2}, {INT_MAX, 0}, {INT_MIN, INT_MIN},
    };
    for (const auto& c : cases) {
        // The 9s are neither the fill value nor a leftover of the previous case, so a zero that
        // MoveImage forgets to write shows up.
        cv::Mat dst(5, 7, CV_8UC1, cv::Scalar(9));
        MoveImage(src, dst, c.dx, c.dy);
        EXPECT_TRUE(same(dst, shiftedByRule(src, c.dx, c.dy))) << c.dx << "," << c.dy;
    }
    cv::Mat dst(5, 7, CV_8UC1, cv::Scalar(9));
    MoveImage(src, dst, 8, 0);  // dx larger than the width
    EXPECT_EQ(cv::countNonZero(dst), 0);
}

TEST(MoveImage, AllocatesAMissingOrMisfitDestination)
{
    const cv::Mat src = randomImage(9, 6, 2);
    cv::Mat none;
    MoveImage(src, none, 2, 1);
    EXPECT_TRUE(same(none, shiftedByRule(src, 2, 1)));
    // Two rows by three columns against a 9 x 6 source: the comparison below passes only if the
    // destination takes the source's size.
    cv::Mat small(2, 3, CV_8UC1, cv::Scalar(1));
    MoveImage(src, small, -1, -2);
    EXPECT_TRUE(same(small, shiftedByRule(src, -1, -2)));
}

TEST(MoveImage, ShiftsInPlace)
{
    // The moves go both ways on each axis. A copy within one buffer that runs in a fixed direction
    // would overwrite pixels it has yet to read for some of them.
    for (const auto& d : {cv::Point(2, 1), cv::Point(-3, 2), cv::Point(1, -1)}) {
        cv::Mat img = randomImage(8, 6, 3);
        // Must be computed before the call, which overwrites the source.
        const cv::Mat expected = shiftedByRule(img, d.x, d.y);
        const uchar* data = img.data;
        MoveImage(img, img, d.x, d.y);
        EXPECT_TRUE(same(img, expected)) << d;
        EXPECT_EQ(img.data, data);  // the caller's buffer holds the result
    }
    // a destination that overlaps the source without being the same header
    cv::Mat big = randomImage(10, 6, 4);
    // Both windows lie in big and share its columns 2 to 7, so writing column 0 of right changes
    // column 2 of left.
    const cv::Mat left = big(cv::Rect(0, 0, 8, 6)), right = big(cv::Rect(2, 0, 8, 6));
    const cv::Mat expected = shiftedByRule(left.clone(), 1, 0);
    // Copying a Mat copies the header only, so dst still refers to the pixels of right.
    cv::Mat dst = right;
    MoveImage(left, dst, 1, 0);
    EXPECT_TRUE(same(dst, expected));
}

TEST(TransformImage, NoMoveIsAnExactCopy)
{
    const cv::Mat src = randomImage(33, 20, 5);
    cv::Mat dst;
    // With angle 0 the turning point must have no influence, and any smoothing would break the
    // exact comparison.
    TransformImage(src, dst, cv::Point(0, 0), cv::Point(10, 7), 0.0);
    EXPECT_TRUE(same(dst, src));
}

TEST(TransformImage, ShiftThenTurnAboutAPointOfTheUnmovedImage)
{
    // angle 0: only the shift
    const cv::Mat src = randomImage(30, 17, 6);
    cv::Mat dst;
    TransformImage(src, dst, cv::Point(4, -3), cv::Point(5, 5), 0.0);
    EXPECT_TRUE(same(dst, shiftedByRule(src, 4, -3)));

    // 90 degrees about the centre of a square image: a quarter turn counter-clockwise on screen
    const cv::Mat sq = randomImage(21, 21, 7);
    cv::Mat turned, expected;
    // Pixel (10, 10) is the exact centre of a 21 x 21 image, so a quarter turn lands each pixel on
    // another pixel and the lossless cv::rotate can serve as reference. The centre stays at (10,
    // 10) although the content has moved by (3, -2).
    TransformImage(sq, turned, cv::Point(3, -2), cv::Point(10, 10), 90.0);
    cv::rotate(shiftedByRule(sq, 3, -2), expected, cv::ROTATE_90_COUNTERCLOCKWISE);
    EXPECT_TRUE(same(turned, expected));
}

TEST(TransformImage, ContentMovedOffTheFrameCanTurnBackIn)
{
    // (10, 2) moved up by 5 leaves the 20 x 10 frame; a quarter turn about (10, 5) brings the
    // pixel 8 above the centre to 8 left of it
    cv::Mat src(10, 20, CV_8UC1, cv::Scalar(0));
    src.at<uchar>(2, 10) = 255;
    cv::Mat dst;
    TransformImage(src, dst, cv::Point(0, -5), cv::Point(10, 5), 90.0);
    // Stops the test on a wrong size, since the next check reads row 5, column 2 directly.
    ASSERT_EQ(dst.size(), src.size());
    // The dot goes from (10, 2) to (10, -3) and then to x = 10 - 8 = 2, y = 5; at() takes the row
    // first.
    EXPECT_EQ(dst.at<uchar>(5, 2), 255);
    EXPECT_EQ(cv::countNonZero(dst), 1);
}

TEST(NearTests, ToleranceIsClampedToThreeToFifty)
{
    // The comparison is strict: with tolerance 20 a distance of 19 is near and 20 is not.
    // Tolerance 1 counts as 3, so 2 is near and 3 is not.
    const struct { int distance, tol; bool near; } cases[] = {
        {2, 1, true},    // at least 3
        {3, 1, false},
        {19, 20, true},
        {20, 20, false},
        {49, 80, true},  // at most 50
        {50, 80, false},
        {0, -7, true},
    };
    for (const auto& c : cases) {
        // The two axes move in opposite directions, so a test that forgot the absolute value would
        // fail.
        EXPECT_EQ(PointAround(QPoint(100, 100), QPoint(100 + c.distance, 100 - c.distance), c.tol), c.near)
            << c.distance << " tol " << c.tol;
        EXPECT_EQ(PointAround(QPoint(100, 100), QPoint(100 + c.distance, 100), c.tol), c.near);
        EXPECT_EQ(LineAround(300, 300 - c.distance, c.tol), c.near);
        // The crossing coordinate 40 sits on one end of the edge from 40 to 60, so the distance
        // alone decides here.
        EXPECT_EQ(LineAround(300, 300 + c.distance, 40, 40, 60, c.tol), c.near);
    }
    // both axes must be near for a point
    EXPECT_FALSE(PointAround(QPoint(0, 0), QPoint(1, 30), 20));
    // the crossing coordinate must lie between the edge's ends, ends included
    EXPECT_TRUE(LineAround(10, 12, 60, 40, 60, 20));
    EXPECT_FALSE(LineAround(10, 12, 61, 40, 60, 20));
    EXPECT_FALSE(LineAround(10, 12, 39, 40, 60, 20));
}

TEST_F(ScreenSize, CoordinatesAreClampedIntoTheScreen)
{
    // The limits are 3 and the screen size less 3: 1024 - 3 = 1021 for x, 768 - 3 = 765 for y.
    const struct { int v, isX, expected; } cases[] = {
        {0, 1, 3}, {-50, 1, 3}, {2, 1, 3}, {3, 1, 3}, {500, 1, 500}, {1020, 1, 1020},
        {1021, 1, 1021}, {1022, 1, 1021}, {1023, 1, 1021}, {5000, 1, 1021},
        {0, 0, 3}, {765, 0, 765}, {766, 0, 765}, {767, 0, 765}, {1000, 0, 765},
    };
    for (const auto& c : cases) {
        int v = c.v;
        CheckInRange(&v, c.isX);
        EXPECT_EQ(v, c.expected) << c.v << " isX " << c.isX;
        v = c.v;
        CheckInRange(&v, c.isX, 640, 480);  // the image size does not matter
        EXPECT_EQ(v, c.expected) << c.v << " isX " << c.isX;
    }
}

TEST_F(ScreenSize, RectanglesAreOrderedAndMovedOrClamped)
{
    // QRect built from two points includes both corners. Right edge 1040 is 19 past 1021, so
    // keeping the size moves left from 1000 to 981, while clamping leaves left at 1000 and cuts
    // the right edge. For the oversized rectangle the shifts are 1100 - 1021 = 79 and 800 - 765 =
    // 35.
    const struct { QRect in; bool keepSize; QRect out; } cases[] = {
        {QRect(QPoint(1000, 10), QPoint(1040, 50)), true, QRect(QPoint(981, 10), QPoint(1021, 50))},
        {QRect(QPoint(1000, 10), QPoint(1040, 50)), false, QRect(QPoint(1000, 10), QPoint(1021, 50))},
        {QRect(QPoint(0, 1), QPoint(40, 30)), true, QRect(QPoint(3, 3), QPoint(43, 32))},
        {QRect(QPoint(0, 1), QPoint(40, 30)), false, QRect(QPoint(3, 3), QPoint(40, 30))},
        // swapped corners are ordered first
        {QRect(QPoint(200, 300), QPoint(100, 250)), true, QRect(QPoint(100, 250), QPoint(200, 300))},
        {QRect(QPoint(1040, 50), QPoint(1000, 10)), true, QRect(QPoint(981, 10), QPoint(1021, 50))},
        {QRect(QPoint(800, 900), QPoint(700, 600)), false, QRect(QPoint(700, 600), QPoint(800, 765))},
        // larger than the screen: right and bottom end inside, left and top below 3
        {QRect(QPoint(0, 0), QPoint(1100, 800)), true, QRect(QPoint(-79, -35), QPoint(1021, 765))},
        {QRect(QPoint(0, 0), QPoint(1100, 800)), false, QRect(QPoint(3, 3), QPoint(1021, 765))},
    };
    for (const auto& c : cases) {
        QRect r = c.in;
        CheckInRange(&r, c.keepSize);
        EXPECT_EQ(r, c.out) << c.in.left() << "," << c.in.top() << " keep " << c.keepSize;
        r = c.in;
        // The form that takes an image size must give the same result, so 640 x 480 does not
        // tighten the limits.
        CheckInRange(&r, 640, 480, c.keepSize);
        EXPECT_EQ(r, c.out);
    }
}

TEST(ClipImageRect, CutsTheFramePartAndTheMatchingMaskPart)
{
    // The frame is 100 x 60. An image at (-5, -3) of 20 x 20 loses 5 columns and 3 rows, which
    // leaves 15 x 17 at the frame's origin, and its mask part starts at (5, 3).
    const struct { QRect image; bool inside; cv::Rect frame, mask; } cases[] = {
        {QRect(10, 20, 30, 40), true, cv::Rect(10, 20, 30, 40), cv::Rect(0, 0, 30, 40)},
        {QRect(90, 50, 20, 20), true, cv::Rect(90, 50, 10, 10), cv::Rect(0, 0, 10, 10)},   // past right and bottom
        {QRect(-5, -3, 20, 20), true, cv::Rect(0, 0, 15, 17), cv::Rect(5, 3, 15, 17)},      // past left and top
        {QRect(100, 10, 5, 5), false, cv::Rect(), cv::Rect()},                              // wholly outside
        {QRect(QPoint(50, 10), QPoint(40, 20)), false, cv::Rect(), cv::Rect()},             // negative size
        {QRect(5, 5, 0, 0), false, cv::Rect(), cv::Rect()},
    };
    for (const auto& c : cases) {
        // Starting from non-empty rectangles shows that a false return also resets both to empty.
        cv::Rect frame(1, 1, 1, 1), mask(1, 1, 1, 1);
        EXPECT_EQ(clipImageRect(c.image, 100, 60, frame, mask), c.inside) << c.image.x() << "," << c.image.y();
        EXPECT_EQ(frame, c.frame);
        EXPECT_EQ(mask, c.mask);
    }
}
