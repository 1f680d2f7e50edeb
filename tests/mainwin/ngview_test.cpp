// What the operator reads on the camera view, in the states the cycle itself makes: a latched NG
// (through the cycle's own latch) shows its marked defect with nothing over it and no "Detection
// stopped" anywhere, while a stop by the operator says so across the picture, beside the results.
// Read off the grabbed view by colour only (frame grey, the red marking, the dark text bands), so
// no font decides the outcome.
#include "editorrig.h"

#include "core/globals.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"
#include "support/pixels.h"

#include <QImage>
#include <functional>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int kGrey = 100;
// One grey camera of 640 x 360 shown full screen (screen scale 3): ROI 1 of both detections
// covers image pixels 200..299 x 100..199, screen 600..897 x 300..597, across the picture's upper
// third where the stopped line would stand; the defect is a disc in it.
const QRect kRoiImage(QPoint(200, 100), QPoint(299, 199));

class NgView : public EditorTest {
protected:
    void build()
    {
        buildEditor(1);
        CammerWidget* v = win->cameraWidgets[0];
        v->setFrameGeometry(640, 360, false);
        for (cv::Mat* m : {&v->rawBuffer, &v->alignedBuffer, &v->displayBuffer})
            *m = cv::Mat(360, 640, CV_8UC1, cv::Scalar(kGrey));
        cv::circle(v->ngOverlay, cv::Point(250, 150), 30, cv::Scalar(255), cv::FILLED);
        CammerSingleton* running = sets[0][0];
        for (int d : {0, 1}) {  // the view shows the product detection until the mould's latches
            ClustomRect& r = running->rect[d][0];
            r.rect = QRect(QPoint(kRoiImage.left() * 3, kRoiImage.top() * 3),
                           QPoint(kRoiImage.right() * 3, kRoiImage.bottom() * 3));
            r.setShowA(v->screenScaleX, v->screenScaleY);
            r.imageRect = kRoiImage;
            running->shapeType[d][0] = CammerSingleton::ShapeRect;
            running->roiType[d][0] = 0;
            running->roiCount[d] = 1;
            v->runMasks[d][0] = r.UpdateMask();  // a set-up whole enough to be judged
        }
        win->ChangeCammer();
        view = v;
    }
    QImage grab() const { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // The ROI on the view, its outline's pixels left out, and with the box of its value text above.
    QRect roiInside() const { return QRect(QPoint(600, 300), QPoint(897, 597)).adjusted(4, 4, -4, -4); }
    QRect roiWithText() const { return QRect(QPoint(596, 270), QPoint(1000, 601)); }

    static int count(const QImage& img, const QRect& area, const std::function<bool(QRgb)>& test)
    {
        return mmtest::countPixels(img, area, test);
    }
    // The frame's grey, the pure red of the NG marking, or a blend of the two (smooth scaling).
    static bool frameOrMarking(QRgb p)
    {
        const int r = qRed(p), g = qGreen(p), b = qBlue(p);
        return std::abs(g - b) <= 2 && g <= kGrey + 2 && std::abs(r - (kGrey + (kGrey - g) * 155 / 100)) <= 4;
    }
    // The dark band texts stand on over the picture.
    static bool band(QRgb p) { return std::max({qRed(p), qGreen(p), qBlue(p)}) < 60; }
    static bool reddish(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }

    // Below the status line, outside the result mark and the ROI with its text.
    int outsideResults(const QImage& img, const std::function<bool(QRgb)>& test) const
    {
        const QRect below(0, 60, img.width(), img.height() - 60);
        const QRect mark(0, 80, 300, 140);
        return count(img, below, test) - count(img, below & mark, test) - count(img, below & roiWithText(), test)
            + count(img, below & mark & roiWithText(), test);
    }

    CammerWidget* view = nullptr;
};

} // namespace

TEST_F(NgView, ALatchedNgShowsItsMarkedDefectWithNothingOverItAndNoStoppedLine)
{
    build();
    latchMould({0});
    ASSERT_EQ(win->resultState, 2);
    ASSERT_EQ(win->runState, 3) << "a latch stops detection";
    ASSERT_EQ(gSource, 1) << "the live page of the editor";
    ASSERT_FALSE(view->roiOk[1][0]);
    for (int phase : {0, 1}) {
        SCOPED_TRACE(phase == 0 ? "marking shown" : "marking blinked off");
        view->blinkPhase = phase;
        const QImage img = grab();
        const QRect inside = roiInside();
        EXPECT_EQ(count(img, inside, frameOrMarking), inside.width() * inside.height())
            << "something other than the frame and its NG marking lies on the marked ROI";
        EXPECT_EQ(count(img, inside, reddish) > 1000, phase == 0) << "the defect's red marking";
        EXPECT_EQ(outsideResults(img, band), 0) << "a text band beside the results: the stopped line?";
    }
}

TEST_F(NgView, AStopByTheOperatorSaysSoAcrossThePictureBesideTheResults)
{
    build();
    {
        mmtest::ModalAnswer yes(1);
        win->SlotStartStop();
        ASSERT_EQ(yes.answered(), 1);
    }
    ASSERT_EQ(win->runState, 3);
    ASSERT_EQ(gSource, -1);
    const QImage img = grab();
    EXPECT_GT(outsideResults(img, band), 20000) << "the stopped line's band";
    EXPECT_GT(outsideResults(img, reddish), 3000) << "its red letters";
    const QRect inside = roiInside();
    EXPECT_EQ(count(img, inside, frameOrMarking), inside.width() * inside.height()) << "the stopped line over the ROI";

    // Started again: the line is gone.
    win->SlotStartStop();
    ASSERT_EQ(win->runState, 1);
    EXPECT_EQ(outsideResults(grab(), band), 0);
}
