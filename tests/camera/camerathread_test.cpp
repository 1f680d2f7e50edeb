// The marker search and the five-frame temporal filter.
#include "engine/camerathread.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace {

// Takes int because values above 0x7f do not fit a signed char without narrowing, which a braced
// list does not allow; the cast keeps the low eight bits.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Zero bytes with the four marker bytes written over them at the given position. The size stays
// the same as long as at + 4 is not greater than size.
QByteArray withMarkerAt(int size, int at)
{
    QByteArray b(size, '\0');
    const QByteArray m = bytes({0x73, 0x77, 0x82, 0x70});
    b.replace(at, 4, m);
    return b;
}

} // namespace

TEST(FindMagicNo, FindsTheMarkerWithinTheInclusiveLength)
{
    struct Case { const char* what; QByteArray data; int len; int expected; };
    // The length is the last index examined, not a count: a marker at 6 takes up bytes 6 to 9, so
    // 9 finds it and 8 does not. In the repeated-byte case the second 0x73 ends the match begun by
    // the first and is not itself taken as a new start.
    const Case cases[] = {
        {"marker at 5 of 20 bytes, len 19", withMarkerAt(20, 5), 19, 5},
        {"marker at the start", withMarkerAt(8, 0), 7, 0},
        {"marker ending exactly at position len", withMarkerAt(10, 6), 9, 6},
        {"marker ending one past len", withMarkerAt(10, 6), 8, -1},
        {"a repeated first byte breaks the match and is not retried",
         bytes({0x73, 0x73, 0x77, 0x82, 0x70}), 4, -1},
        {"a later full marker after a broken one", bytes({0x73, 0x77, 0x00, 0x73, 0x77, 0x82, 0x70}), 6, 3},
        {"three of four bytes", bytes({0x73, 0x77, 0x82, 0x00}), 3, -1},
        {"negative length examines nothing", withMarkerAt(8, 0), -1, -1},
        {"bytes above 0x7f compared unsigned", bytes({0x01, 0x73, 0x77, 0x82, 0x70}), 4, 1},
    };
    for (const Case& c : cases) {
        QByteArray d = c.data;
        EXPECT_EQ(FindMagicNo(d.data(), c.len), c.expected) << c.what;
    }
}

TEST(FindMagicNo, NullBufferAnswersMinusOne)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(FindMagicNo(nullptr, 100), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FindMagicNo input buf is NULL\n");
}

namespace {

QList<cv::Mat> frames8(std::initializer_list<int> values, cv::Size size = {7, 5})
{
    QList<cv::Mat> out;
    for (int v : values)
        out << cv::Mat(size, CV_8UC1, cv::Scalar(v));
    return out;
}

} // namespace

TEST(TimeFilter, WeightsFiveFramesWithRoundedRunningSums)
{
    struct Case { const char* what; QList<cv::Mat> frames; int expected; };
    // A single bright middle frame shows its weight directly: 255 x 0.6 = 153. The sixth frame of
    // the last case is bright too and would raise the result if it were used.
    const Case cases[] = {
        {"all 100 stay 100", frames8({100, 100, 100, 100, 100}), 100},
        {"the middle frame weighs 0.6", frames8({0, 0, 255, 0, 0}), 153},
        // 0.4 rounds to 0, then +0 +0.27 and +0.13 each round back to 0; one exact sum (0.8)
        // would give 1: the running sums are rounded.
        {"running sums are rounded", frames8({2, 2, 0, 2, 2}), 0},
        {"saturates at 255", frames8({255, 255, 255, 255, 255}), 255},
        {"a sixth frame is not used", frames8({0, 0, 255, 0, 0, 255}), 153},
    };
    for (const Case& c : cases) {
        cv::Mat out;
        TimeFilter(c.frames, out);
        ASSERT_EQ(out.size(), c.frames[2].size()) << c.what;
        ASSERT_EQ(out.type(), CV_8UC1) << c.what;
        // The comparison gives a mask of the pixels that differ, so zero means that the whole
        // image has the expected value.
        EXPECT_EQ(cv::countNonZero(out != c.expected), 0) << c.what << ": got " << int(out.at<uchar>(0, 0));
    }
}

TEST(TimeFilter, LeavesTheOutputAloneWithoutFiveMatchingFrames)
{
    struct Case { const char* what; QList<cv::Mat> frames; };
    QList<cv::Mat> mixedSize = frames8({1, 2, 3, 4, 5});
    mixedSize[4] = cv::Mat(3, 3, CV_8UC1, cv::Scalar(5));
    QList<cv::Mat> mixedType = frames8({1, 2, 3, 4, 5});
    // Five rows by seven columns is the same size as the other frames, so only the type differs.
    mixedType[1] = cv::Mat(5, 7, CV_16UC1, cv::Scalar(2));
    const Case cases[] = {
        {"no frame", {}},
        {"one frame", frames8({9})},
        {"four frames", frames8({1, 2, 3, 4})},
        {"frames of two sizes", mixedSize},
        {"frames of two types", mixedType},
    };
    for (const Case& c : cases) {
        // The size and the value 42 match none of the inputs, so an output that was reallocated or
        // written would be noticed.
        cv::Mat out(2, 2, CV_8UC1, cv::Scalar(42));
        TimeFilter(c.frames, out);
        EXPECT_EQ(out.size(), cv::Size(2, 2)) << c.what;
        EXPECT_EQ(cv::countNonZero(out != 42), 0) << c.what;
    }
}
