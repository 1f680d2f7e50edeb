// The live picture made beside the GUI thread: exactly what the view's own paint made of the same
// frame, given only for that frame and view, and never waited for by the GUI thread.
#include "camview/cammerwidget_livepicture.h"
#include "camview/viewpaint.h"

#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <atomic>

namespace {

// A frame of noise (seeded).
cv::Mat noise(int width, int height, int type, unsigned seed)
{
    cv::Mat m(height, width, type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// The picture drawn over a widget of `view` size as the view draws it.
QImage drawn(const QImage& picture, QSize view, bool smooth)
{
    QWidget widget;
    widget.resize(view);
    QImage out(view, QImage::Format_RGB32);
    out.fill(Qt::magenta);
    QPainter painter(&out);
    viewpaint::drawStretched(painter, widget, picture, smooth);
    painter.end();
    return out;
}

// What the view painted of `frame` before: the frame in 32 bits on the GUI thread, stretched over
// the widget.
QImage paintedByTheView(const cv::Mat& frame, QSize view, bool smooth)
{
    cv::Mat rgb;
    if (frame.type() == CV_8UC4)
        rgb = frame.clone();
    else
        cv::cvtColor(frame, rgb, cv::COLOR_GRAY2BGRA);
    return drawn(QImage(rgb.data, rgb.cols, rgb.rows, int(rgb.step[0]), QImage::Format_RGB32), view, smooth);
}

} // namespace

TEST(LivePicture, APictureIsWhatTheViewPaintedOfExactlyTheFrameAndViewHandedOver)
{
    const struct Case {
        const char* what;
        int type, width, height;
        QSize view;
        bool smooth;
    } cases[] = {
        {"grey, enlarged", CV_8UC1, 64, 48, {640, 480}, true},
        {"grey, shrunk less than half", CV_8UC1, 637, 481, {400, 300}, true},
        {"grey, shrunk more than half (Qt's averaging)", CV_8UC1, 637, 481, {200, 150}, true},
        {"colour, enlarged", CV_8UC4, 64, 48, {300, 200}, true},
        {"grey, the view's size", CV_8UC1, 64, 48, {64, 48}, true},
        {"screen-sized: the painter scales it", CV_8UC1, 320, 240, {640, 480}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<int> readies{0};
        LivePicture live([&] { ++readies; });
        const cv::Mat frame = noise(c.width, c.height, c.type, 7);
        const int madeHere = viewpaint::picturesMadeOnThisThread();
        ASSERT_TRUE(live.hand(frame, c.view, c.smooth));
        ASSERT_TRUE(live.waitMade(10000));
        const QImage* picture = live.take(frame, c.view, c.smooth);
        ASSERT_NE(picture, nullptr);
        const QImage got = drawn(*picture, c.view, c.smooth);
        EXPECT_EQ(viewpaint::picturesMadeOnThisThread(), madeHere) << "nothing converted or scaled on this thread";
        EXPECT_EQ(readies.load(), 1);
        EXPECT_TRUE(got == paintedByTheView(frame, c.view, c.smooth)) << "pixel for pixel";

        // Only for the frame's own pixels, the view's size and the same scaling.
        cv::Mat other = frame.clone();
        other.data[other.total() * other.elemSize() - 1] ^= 1;
        EXPECT_EQ(live.take(other, c.view, c.smooth), nullptr) << "one byte of the frame differs";
        EXPECT_EQ(live.take(frame, c.view + QSize(1, 0), c.smooth), nullptr) << "another view size";
        EXPECT_EQ(live.take(frame, c.view, !c.smooth), nullptr) << "another scaling";
        EXPECT_NE(live.take(frame, c.view, c.smooth), nullptr) << "taken again for another paint of the frame";
    }
}

// Frames handed over while the thread makes pictures: every picture taken is its own frame's
// whole, never one made of another frame or of a frame still being copied.
TEST(LivePicture, FramesHandedOverFasterThanMadeGiveOnlyWholePicturesOfTheirOwnFrame)
{
    const QSize view(160, 120);
    std::atomic<int> readies{0};
    LivePicture live([&] { ++readies; });
    std::vector<cv::Mat> frames;
    for (unsigned k = 0; k < 8; ++k)
        frames.push_back(noise(320, 240, CV_8UC1, 100 + k));
    std::vector<QImage> expected;
    for (const cv::Mat& f : frames)
        expected.push_back(paintedByTheView(f, view, true));
    int handed = 0;
    for (int round = 0; round < 200; ++round) {
        const size_t k = size_t(round) % frames.size();
        handed += live.hand(frames[k], view, true);
        for (size_t j = 0; j < frames.size(); ++j)
            if (const QImage* p = live.take(frames[j], view, true))
                EXPECT_TRUE(drawn(*p, view, true) == expected[j]) << "round " << round << ", frame " << j;
    }
    ASSERT_TRUE(live.waitMade(10000));
    const size_t last = size_t(199) % frames.size();
    const QImage* p = live.take(frames[last], view, true);
    ASSERT_NE(p, nullptr) << "the last frame handed over is made";
    EXPECT_TRUE(drawn(*p, view, true) == expected[last]);
    EXPECT_GT(handed, 0);
    EXPECT_LE(readies.load(), handed);
}
