// Touch editing on the shown view: what a gesture leaves in the editing set (kind, screen
// geometry, image rectangle, mask, type, parameters), selection, moving, handles, double taps,
// zoom, pixel readout, deletion.
#include "roieditrig.h"

#include "core/judgementrows.h"
#include "core/uitext.h"
#include "engine/param_roi.h"
#include "mainwin/rizudovezo.h"

#include <QDir>
#include <QImage>
#include <QTransform>

namespace {

// Takes the message from the table in the current language, so the tests compare with what the
// operator is shown and not with a copy of the wording.
QString text(int row) { return gaLanStr[row][gLan]; }

// The basic path the later tests build on: drag, shape stored in screen points, image rectangle
// and mask derived from it, type and parameters filled in, shape selected, tool ended.
TEST_F(RoiEditTest, ARectangleDraggedRightAndDownBecomesTheSelectedRoiWithItsImageRectangleAndMask)
{
    drawRect({100, 100}, {400, 300});
    ASSERT_EQ(count(), 1);
    CammerSingleton& s = edit();
    EXPECT_EQ(s.shapeType[0][0], CammerSingleton::ShapeRect);
    EXPECT_EQ(s.rect[0][0].rect, QRect(QPoint(100, 100), QPoint(400, 300)));
    // 301 x 201 screen pixels at 1.5 and 1.0546875 per image pixel.
    EXPECT_EQ(s.rect[0][0].imageRect, QRect(QPoint(67, 95), QPoint(267, 285)));
    // The mask has the size of the image rectangle. Position and size are rounded separately: the
    // top is 100 / 1.0546875 = 94.8, so 95, and the height 201 / 1.0546875 = 190.6, so 191, which
    // puts the bottom at 95 + 191 - 1 = 285. Dividing the bottom edge itself would give 284.
    EXPECT_EQ(view->editMasks[0][0].cols, 201);
    EXPECT_EQ(view->editMasks[0][0].rows, 191);
    // The first ROI takes the spot type when it is enabled, with its defaults.
    EXPECT_EQ(s.roiType[0][0], ROI_SPOT);
    EXPECT_EQ(s.param1[0][0], 80);
    EXPECT_EQ(s.param2[0][0], 500);
    EXPECT_EQ(s.param3[0][0], 12800);
    EXPECT_EQ(view->currentRoi, 0);
    EXPECT_TRUE(s.rect[0][0].IsSelected());
    EXPECT_EQ(win->drawTool, 0) << "without continuation areas the tool ends with the shape";
    EXPECT_EQ(view->editMode, 0);
    EXPECT_FALSE(view->previewActive);
}

// The span is the difference between the end points, not the number of pixels covered: 100 to 110
// counts as 10 and is kept, 100 to 109 counts as 9 and is not.
TEST_F(RoiEditTest, SmallUpLeftOrTappedRectanglesCreateNothingAndEndTheToolUnlessContinuation)
{
    const struct {
        const char* what;
        QPoint a, b;
        bool continuation, created;
    } cases[] = {
        {"10 x 10 px", {100, 100}, {110, 110}, false, true},
        {"9 px wide", {100, 100}, {109, 200}, false, false},
        {"9 px high", {100, 100}, {200, 109}, false, false},
        {"up and left", {400, 300}, {100, 100}, false, false},
        {"a tap", {300, 300}, {300, 300}, false, false},
        {"up and left, continuation", {400, 300}, {100, 100}, true, false},
        {"a tap, continuation", {300, 300}, {300, 300}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's shape and selection, so that count() speaks for this gesture
        // alone.
        edit().roiCount[0] = 0;
        view->setCurRoi(-1);
        para.continueArea = c.continuation;
        win->drawTool = 1;
        if (c.a == c.b)
            tap(c.a);
        else
            drag(c.a, c.b);
        EXPECT_EQ(count(), c.created ? 1 : 0);
        // The tool's end depends on continueArea alone: it ends after a refused gesture as well as
        // after a kept one.
        EXPECT_EQ(win->drawTool, c.continuation ? 1 : 0);
        EXPECT_EQ(view->editMode, 0);
        EXPECT_FALSE(view->previewActive);
    }
}

// The same drag as for a plain rectangle, but the result goes to the polygon array, and code that
// reads rect[0][0] for this ROI would find nothing of it.
TEST_F(RoiEditTest, WithRectToQuadARectangleBecomesAFourVertexPolygonClockwiseFromTopLeft)
{
    para.rectToQuad = 1;
    drawRect({100, 100}, {400, 300});
    ASSERT_EQ(count(), 1);
    const RePolygon& p = edit().polygon[0][0];
    EXPECT_EQ(edit().shapeType[0][0], CammerSingleton::ShapePolygon);
    ASSERT_EQ(p.count, 4);
    EXPECT_EQ(p.points[0], QPoint(100, 100));
    EXPECT_EQ(p.points[1], QPoint(400, 100));
    EXPECT_EQ(p.points[2], QPoint(400, 300));
    EXPECT_EQ(p.points[3], QPoint(100, 300));
    // The hand flag marks freehand outlines, as the freehand test below shows; a converted
    // rectangle must not carry it.
    EXPECT_FALSE(p.getHand());
}

TEST_F(RoiEditTest, ARingIsDraggedOutOverItsBoundingSquareWithoutAnInnerRadius)
{
    win->drawTool = 4;
    drag({300, 300}, {500, 500});
    ASSERT_EQ(count(), 1);
    const Circle& c = edit().circle[0][0];
    EXPECT_EQ(edit().shapeType[0][0], CammerSingleton::ShapeCircle);
    // The centre is the middle of the dragged square, (300 + 500) / 2 = 400.
    EXPECT_EQ(c.centerX, 400);
    EXPECT_EQ(c.centerY, 400);
    EXPECT_EQ(c.innerRadius, 0);
    // Half the side is 100; the bound leaves room for the radius to come out a little smaller.
    EXPECT_GT(c.radius, 90);
    EXPECT_FALSE(view->editMasks[0][0].empty());
    EXPECT_TRUE(c.IsSelected());
}

TEST_F(RoiEditTest, APolygonTappedVertexByVertexIsClosedByThePolygonButton)
{
    // The same slot opens and closes: the first call selects tool 2, and the call after the taps
    // turns the collected points into a ROI.
    editor->SlotDrawPloygn();
    ASSERT_EQ(win->drawTool, 2);
    for (QPoint p : {QPoint(200, 200), QPoint(600, 220), QPoint(500, 600)})
        tap(p);
    EXPECT_EQ(view->polygonPointCount, 3);
    EXPECT_EQ(count(), 0) << "a clicked polygon stays open across releases";
    editor->SlotDrawPloygn();
    ASSERT_EQ(count(), 1);
    const RePolygon& p = edit().polygon[0][0];
    EXPECT_EQ(p.count, 3);
    EXPECT_EQ(p.points[1], QPoint(600, 220));
    EXPECT_FALSE(p.getHand());
    // The collected points have to be emptied on closing, or the next outline would start with the
    // vertices of this one.
    EXPECT_EQ(view->polygonPointCount, 0);
    EXPECT_EQ(win->drawTool, 0);
    EXPECT_EQ(view->currentRoi, 0);
}

// An outline that would judge nothing is not kept: 2 points, 3 on a line, or 3 enclosing less
// than the smallest rectangle. The operator is told why; the next outline is drawn afresh.
TEST_F(RoiEditTest, APolygonThatEnclosesTooLittleIsRefusedWithAMessage)
{
    const std::vector<QPoint> outlines[] = {
        {QPoint(200, 200), QPoint(600, 220)},
        {QPoint(200, 200), QPoint(400, 300), QPoint(600, 400)},
        {QPoint(200, 200), QPoint(230, 200), QPoint(200, 205)},
    };
    // The second outline has no area, as its points share a slope of 1/2. The third encloses 30 x
    // 5 / 2 = 75 screen pixels, less than the 100 of a 10 x 10 rectangle.
    for (const std::vector<QPoint>& outline : outlines) {
        SCOPED_TRACE(outline.size());
        editor->SlotDrawPloygn();
        ASSERT_EQ(win->drawTool, 2);
        for (QPoint p : outline)
            tap(p);
        // Has to exist before the closing call, because the message is modal and the call would
        // otherwise wait for an operator.
        mmtest::ModalAnswer answer(1);
        editor->SlotDrawPloygn();
        EXPECT_EQ(answer.answered(), 1);
        EXPECT_EQ(answer.text(), text(judgementrows::kRowPolygonRefused).arg(10));
        EXPECT_EQ(count(), 0);
        EXPECT_EQ(view->polygonPointCount, 0);
    }
    // A triangle that encloses the smallest rectangle is kept, without a word.
    editor->SlotDrawPloygn();
    for (QPoint p : {QPoint(200, 200), QPoint(260, 200), QPoint(200, 240)})
        tap(p);
    // Stands ready in case a message does come up; answered() staying 0 proves that none did. This
    // triangle encloses 60 x 40 / 2 = 1200 screen pixels.
    mmtest::ModalAnswer none(1);
    editor->SlotDrawPloygn();
    EXPECT_EQ(none.answered(), 0);
    EXPECT_EQ(count(), 1);
}

TEST_F(RoiEditTest, ADoubleTapClosesAPolygonWithoutTheFirstTapsVertexAndSelectsIt)
{
    // Keeps the polygon tool selected after the shape is closed, which the drawTool check at the
    // end relies on.
    para.continueArea = 1;
    editor->SlotDrawPloygn();
    for (QPoint p : {QPoint(200, 200), QPoint(600, 220), QPoint(500, 600)})
        tap(p);
    // Each tap adds its vertex at once, so this one makes a fourth. Only the next tap reveals that
    // it was the start of a pair, and then it has to be taken back.
    tap({300, 500});
    tap({305, 505}, false);  // within 799 ms and 19 px
    ASSERT_EQ(count(), 1);
    const RePolygon& p = edit().polygon[0][0];
    EXPECT_EQ(p.count, 3) << "the vertex of the first tap of the pair is taken back";
    EXPECT_EQ(p.points[2], QPoint(500, 600));
    EXPECT_EQ(view->currentRoi, 0);
    EXPECT_TRUE(p.IsSelected());
    EXPECT_EQ(win->drawTool, 2) << "the polygon tool stays for the next polygon";
    EXPECT_FALSE(view->selectLastRoiPending);
}

// The limit is checked from both sides: 5 points leave no ROI, 6 leave one, and in both cases the
// collected points and the tool are reset.
TEST_F(RoiEditTest, AFreeHandOutlineOfFivePointsIsDroppedSixAreKept)
{
    for (int points : {5, 6}) {
        SCOPED_TRACE(points);
        edit().roiCount[0] = 0;
        editor->SlotDrawHand();
        ASSERT_TRUE(win->polygonPending);
        press({300, 300});
        // The zigzag between y 300 and 360 keeps the points off a single line. The outline ends up
        // with as many points as there are moves; press and release add none beyond that.
        for (int k = 0; k < points; ++k)
            move({300 + 40 * k, 300 + (k % 2) * 60});
        release({300 + 40 * points, 300});
        EXPECT_EQ(count(), points > 5 ? 1 : 0);
        if (points > 5) {
            EXPECT_EQ(edit().polygon[0][0].count, 6);
            EXPECT_TRUE(edit().polygon[0][0].getHand());
        }
        EXPECT_EQ(view->polygonPointCount, 0);
        EXPECT_EQ(win->drawTool, 0);
    }
}

TEST_F(RoiEditTest, ThePolygonHolds8095PointsAndTheNextTapWarns)
{
    editor->SlotDrawPloygn();
    tap({200, 200});
    // Puts the count at the limit directly instead of tapping up to it. The next tap brings the
    // message and leaves the count one below the limit.
    view->polygonPointCount = CammerWidget::kPolygonPoints;
    mmtest::ModalAnswer answer(1);
    tap({210, 230});
    EXPECT_EQ(answer.text(), text(35));
    EXPECT_EQ(view->polygonPointCount, CammerWidget::kPolygonPoints - 1);
}

TEST_F(RoiEditTest, TheHundredAndFirstRoiIsRefused)
{
    drawRect({100, 100}, {400, 300});
    // Only ROI 0 is real; the count alone is raised, so the next shape would need index 100 and is
    // refused.
    edit().roiCount[0] = 100;
    mmtest::ModalAnswer answer(1);
    drawRect({500, 500}, {700, 700});
    EXPECT_EQ(answer.text(), text(36));
    EXPECT_EQ(count(), 100);
    EXPECT_FALSE(view->previewActive);
}

// The table fixes the precedence when several flags are set: spot before black area, black area
// before colour spots, and defect when none is on.
TEST_F(RoiEditTest, TheFirstRoisTypeFollowsTheEnableFlagsTheNextCopiesThePrevious)
{
    const struct {
        const char* what;
        int spot, black, colour;
        int type;
    } cases[] = {
        {"defect only", 0, 0, 0, ROI_DEFECT},
        {"spot before black area", 1, 1, 0, ROI_SPOT},
        {"black area", 0, 1, 1, ROI_BLACK_AREA},
        {"colour spots", 0, 0, 1, ROI_COLOR_SPOT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        edit().roiCount[0] = 0;
        para.isSpotAlg = c.spot;
        para.isBlackArea = c.black;
        para.isColorSpot = c.colour;
        drawRect({100, 100}, {400, 300});
        EXPECT_EQ(edit().roiType[0][0], c.type);
    }
    // Values that differ from the spot defaults 80, 500 and 12800, so finding them in ROI 1 proves
    // a copy and not a fresh default.
    edit().param1[0][0] = 17;
    edit().param2[0][0] = 18;
    edit().param3[0][0] = 19;
    edit().roiType[0][0] = ROI_WHITE_AREA;
    drawRect({500, 500}, {700, 700});
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(edit().roiType[0][1], ROI_WHITE_AREA);
    EXPECT_EQ(edit().param1[0][1], 17);
    EXPECT_EQ(edit().param2[0][1], 18);
    EXPECT_EQ(edit().param3[0][1], 19);
}

TEST_F(RoiEditTest, ADragMovesASelectedRoiOnlyInStepsOfThreeImagePixels)
{
    drawRect({300, 300}, {600, 500});
    // 4 screen px in x is 2.67 image px: nothing; 5 is 3.33: the whole way.
    press({400, 400});
    // editMode is 0 when idle, 2 while a ROI is being moved and 3 while a handle is being dragged.
    EXPECT_EQ(view->editMode, 2);
    move({404, 400});
    EXPECT_EQ(edit().rect[0][0].rect.topLeft(), QPoint(300, 300));
    // The distance runs from the last accepted position, so the 4 pixels held back before are not
    // lost: the rectangle moves by 5, not by 1.
    move({405, 400});
    EXPECT_EQ(edit().rect[0][0].rect.topLeft(), QPoint(305, 300));
    move({405, 403});  // 2.84 image px in y
    EXPECT_EQ(edit().rect[0][0].rect.topLeft(), QPoint(305, 300));
    move({405, 404});
    EXPECT_EQ(edit().rect[0][0].rect.topLeft(), QPoint(305, 304));
    release({405, 404});
    // 305 / 1.5 = 203.3, so the image rectangle has followed the move by the time the finger is
    // lifted.
    EXPECT_EQ(edit().rect[0][0].imageRect.left(), 203);
    EXPECT_EQ(view->editMode, 0);
}

TEST_F(RoiEditTest, APolygonDragThatWouldCrossTheMarginIsRefusedWhole)
{
    editor->SlotDrawPloygn();
    for (QPoint p : {QPoint(20, 200), QPoint(300, 220), QPoint(200, 500)})
        tap(p);
    editor->SlotDrawPloygn();
    ASSERT_EQ(count(), 1);
    press({200, 300});
    ASSERT_EQ(view->editMode, 2);
    // The drag of -20 would take the vertex from x 20 to 0. No vertex moves at all, so the outline
    // keeps its form instead of being squeezed at the edge.
    move({180, 300});  // the first vertex would reach x 0
    EXPECT_EQ(edit().polygon[0][0].points[0], QPoint(20, 200));
    // A refused move does not shift the starting point: 210 is measured from the press at 200 and
    // gives 20 + 10 = 30, where counting from 180 would give 50.
    move({210, 300});
    EXPECT_EQ(edit().polygon[0][0].points[0], QPoint(30, 200));
    release({210, 300});
    EXPECT_FALSE(view->editMasks[0][0].empty());
}

TEST_F(RoiEditTest, EveryHandleOfASelectedRectangleReshapesItsSide)
{
    // Each handle is dragged by the same (-20, -10). A corner takes both parts, while a side takes
    // only the part across it: the top handle ignores the -20 and the left one the -10.
    const struct {
        QPoint grab;
        QRect after;
    } cases[] = {
        {{300, 300}, QRect(QPoint(280, 290), QPoint(600, 500))},  // 0 top-left
        {{450, 300}, QRect(QPoint(300, 290), QPoint(600, 500))},  // 1 top
        {{600, 300}, QRect(QPoint(300, 290), QPoint(580, 500))},  // 2 top-right
        {{600, 400}, QRect(QPoint(300, 300), QPoint(580, 500))},  // 3 right
        {{600, 500}, QRect(QPoint(300, 300), QPoint(580, 490))},  // 4 bottom-right
        {{450, 500}, QRect(QPoint(300, 300), QPoint(600, 490))},  // 5 bottom
        {{300, 500}, QRect(QPoint(280, 300), QPoint(600, 490))},  // 6 bottom-left
        {{300, 400}, QRect(QPoint(280, 300), QPoint(600, 500))},  // 7 left
    };
    for (const auto& c : cases) {
        edit().roiCount[0] = 0;
        drawRect({300, 300}, {600, 500});
        // Packs the handle's position into one number for the failure message: (450, 300) reads
        // 450300.
        SCOPED_TRACE(c.grab.x() * 1000 + c.grab.y());
        press(c.grab);
        EXPECT_EQ(view->editMode, 3);
        move(c.grab + QPoint(-20, -10));
        release(c.grab + QPoint(-20, -10));
        EXPECT_EQ(edit().rect[0][0].rect, c.after);
    }
}

TEST_F(RoiEditTest, ATapBesideDeselectsAndRemembersTheRoiTheNextTapSelectsAndMoves)
{
    drawRect({100, 100}, {400, 300});
    drawRect({700, 100}, {900, 300});
    ASSERT_EQ(view->currentRoi, 1);
    // A point outside both rectangles: the selection goes, but lastRoi still names the ROI that
    // had it.
    tap({1200, 800});
    EXPECT_EQ(view->currentRoi, -1);
    EXPECT_EQ(view->lastRoi, 1);
    EXPECT_FALSE(edit().rect[0][1].IsSelected());
    // One press both selects the ROI under the finger and starts moving it, with no separate tap
    // needed first.
    press({200, 200});
    EXPECT_EQ(view->currentRoi, 0);
    EXPECT_EQ(view->editMode, 2);
    EXPECT_TRUE(edit().rect[0][0].IsSelected());
    release({200, 200});
}

TEST_F(RoiEditTest, OnTheMultiScreenGridATapOnlyBringsTheCameraToFullScreen)
{
    // shownCamera equal to the number of cameras stands for the grid; smaller values name a single
    // camera.
    win->shownCamera = numCamera;
    // A drawing tool is active on purpose: the gesture is used up by the switch to full screen and
    // must not leave a rectangle behind.
    win->drawTool = 1;
    drag({100, 100}, {400, 300});
    EXPECT_EQ(win->shownCamera, 0);
    EXPECT_EQ(count(), 0);
}

TEST_F(RoiEditTest, ZoomedAndPannedTheRoiLandsWhereTheFingerWasOnThePicture)
{
    win->viewScale = 2.0;
    win->viewOffsetX = -300;
    win->viewOffsetY = -100;
    drawRect({500, 300}, {900, 700});
    ASSERT_EQ(count(), 1);
    // The offset is taken off before dividing by the zoom: x (500 + 300) / 2 = 400 and y (300 +
    // 100) / 2 = 200, and in the same way (900, 700) becomes (600, 400).
    EXPECT_EQ(edit().rect[0][0].rect, QRect(QPoint(400, 200), QPoint(600, 400)));
}

// The view ends above the status strip (1920 x 900 on the 1920 x 1080 screen), or stands beside
// the open column (1670 x 1080, right of the column at the left edge): a shape drawn with the
// finger is kept in points of the whole screen and painted back under the finger, and a touch
// where the window shows the picture's middle pixel names that pixel.
TEST_F(RoiEditTest, InAViewOfItsOwnSizeTheShapeLandsUnderTheFinger)
{
    // Above the strip only y is stretched, by 1080 / 900 = 1.2, so 100 becomes 120 and 300 becomes
    // 360. Beside the column only x is, by 1920 / 1670: 100 gives 114.97, kept as 114, and 400
    // gives 459.88, kept as 459.
    const struct {
        const char* name;
        bool besideColumn;  // else above the strip
        QRect view;         // where the view stands in the window
        QRect kept;         // the shape dragged from (100, 100) to (400, 300) of the view
    } cases[] = {
        {"above the strip", false, QRect(0, 0, 1920, 900), QRect(QPoint(100, 120), QPoint(400, 360))},
        {"beside the column", true, QRect(250, 0, 1670, 1080), QRect(QPoint(114, 100), QPoint(459, 300))},
    };
    win->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.besideColumn) {
            editor->show();
            editor->SlotShowHide();  // the column to the left edge; the view beside it
        } else {
            // Here the test places the view itself, so it also has to pass the new size on to the
            // scales; in the other case the editor's slot arranges the view.
            view->setGeometry(c.view);
            win->setViewScales(c.view.width(), c.view.height());
        }
        ASSERT_EQ(view->geometry(), c.view);
        edit().roiCount[0] = 0;
        drawRect({100, 100}, {400, 300});
        ASSERT_EQ(count(), 1);
        const QRect kept = edit().rect[0][0].rect;
        EXPECT_EQ(kept, c.kept);
        // As the view paints it: through its window scale.
        const QRect painted = QTransform::fromScale(view->windowScaleX, view->windowScaleY).mapRect(kept);
        // A tolerance of one pixel is needed because the kept points were cut to whole numbers:
        // 114 x 1670 / 1920 = 99.2.
        EXPECT_NEAR(painted.left(), 100, 1);
        EXPECT_NEAR(painted.top(), 100, 1);
        EXPECT_NEAR(painted.right(), 400, 1);
        EXPECT_NEAR(painted.bottom(), 300, 1);

        view->displayBuffer.setTo(0);
        view->displayBuffer.at<uchar>(512, 640) = 77;
        // Without a tool the tap reads a pixel instead of starting a shape.
        win->drawTool = 0;
        // c.view is in window coordinates and tap wants the view's own. QRect::center() of 1920
        // columns is 959, so the added 1 gives 960, and 960 / 1.5 = 640.
        tap(view->mapFrom(win.get(), c.view.center() + QPoint(1, 1)));
        EXPECT_EQ(win->zoomPivotX, 640);
        EXPECT_EQ(win->zoomPivotY, 512);
        EXPECT_EQ(win->pixelValue, 77);
    }
}

TEST_F(RoiEditTest, ThePixelReadoutGivesTheImagePointAndItsValue)
{
    view->displayBuffer.setTo(0);
    view->displayBuffer.at<uchar>(512, 640) = 77;
    win->viewScale = 1.0;
    press({960, 540});
    release({960, 540});
    EXPECT_EQ(win->zoomPivotX, 640);
    EXPECT_EQ(win->zoomPivotY, 512);
    EXPECT_EQ(win->pixelValue, 77);
    // The last screen column: 1919 / 1.5 = 1279.3, cut to 1279, the last column of the image.
    press({1919, 1079});  // still inside
    EXPECT_EQ(win->zoomPivotX, 1279);
    release({1919, 1079});
    // A marker value: with the picture shifted 100 to the right, x 50 lies left of it, the image
    // position turns negative, and the 5 must survive because there is no pixel to read.
    win->pixelValue = 5;
    win->viewOffsetX = 100;
    press({50, 540});  // left of the picture: the value stays
    EXPECT_LT(win->zoomPivotX, 0);
    EXPECT_EQ(win->pixelValue, 5);
    release({50, 540});
}

TEST_F(RoiEditTest, ThePixelReadoutOfAColourFrameIsTheWholeWord)
{
    view->isColor = true;
    view->displayBuffer = cv::Mat(1024, 1280, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    view->MUpdateXYV(960, 540);
    // The four channel bytes 1, 2, 3, 4 are read as one little-endian 32-bit word, so the first
    // channel ends up in the lowest byte.
    EXPECT_EQ(win->pixelValue, 0x04030201);
}

// One pair of taps: the time and horizontal distance between them, two special circumstances, and
// whether the pair must count as a double tap.
struct TapCase {
    const char* what;
    qint64 gapMs;
    int dx;
    bool first;  // the first press after start-up
    bool setBack;
    bool doubleTap;
};

class DoubleTaps : public RoiEditTest, public ::testing::WithParamInterface<TapCase> {};

TEST_P(DoubleTaps, EndTheRectangleToolOnlyWithinTimeAndDistance)
{
    const TapCase c = GetParam();
    para.continueArea = 1;
    editor->SlotDrawRect();
    ASSERT_EQ(win->drawTool, 1);
    // No earlier tap exists here, so a start value of zero for time and position must not pass as
    // the first half of a pair.
    if (c.first) {
        Clock::advanceMs(c.gapMs);
    } else {
        const qint64 before = Clock::monotonicMs();
        view->SlotCheckDoubleClicked({500, 500});
        const qint64 after = Clock::monotonicMs();
        // The second tap comes gapMs after the first on the clock the view reads, however long the
        // test took in between (a loaded machine may hold it up): counted from the first tap's
        // earliest possible moment where the gap must make a double tap, from its latest where not.
        Clock::advanceMs((c.doubleTap ? before : after) + c.gapMs - Clock::monotonicMs());
    }
    // Only the wall clock jumps. A gap taken from it would be about -3595 s, which is below 800 ms
    // and would pass for a double tap; the monotonic gap is 5 s.
    if (c.setBack)
        Clock::setFixed(Clock::now().addSecs(-3600));
    view->SlotCheckDoubleClicked({500 + c.dx, 500});
    EXPECT_EQ(win->drawTool, c.doubleTap ? 0 : 1);
}

// Both limits are exclusive: 799 ms and 19 px still make a pair, 800 ms and 20 px do not.
INSTANTIATE_TEST_SUITE_P(
    Times, DoubleTaps,
    ::testing::Values(TapCase{"799 ms", 799, 0, false, false, true}, TapCase{"800 ms", 800, 0, false, false, false},
                      TapCase{"19 px", 100, 19, false, false, true}, TapCase{"20 px", 100, 20, false, false, false},
                      TapCase{"first press", 0, 0, true, false, false},
                      TapCase{"clock set back an hour, 5 s later", 5000, 0, false, true, false}));

TEST_F(RoiEditTest, ATripleTapLeavesNoPolygonPointsNeverMinusOne)
{
    para.continueArea = 1;
    editor->SlotDrawPloygn();
    press({300, 300});
    EXPECT_EQ(view->polygonPointCount, 1);
    release({300, 300});
    // Closes the polygon and takes back the single vertex of the press, so the third tap meets an
    // empty outline.
    tap({300, 300}, false);
    tap({300, 300}, false);
    EXPECT_EQ(view->polygonPointCount, 0);
    // Runs the double-tap check with no point to take back; an unguarded decrement would leave -1,
    // which the next vertex would use as its index.
    view->polygonPointCount = 0;
    view->SlotCheckDoubleClicked({300, 300});
    view->SlotCheckDoubleClicked({300, 300});
    EXPECT_EQ(view->polygonPointCount, 0);
}

TEST_F(RoiEditTest, DeletingAnRoiClosesTheGapAndClearsTheIgnoreMaskUnderItInsideTheFrame)
{
    drawRect({100, 100}, {400, 300});
    win->drawTool = 4;
    drag({1700, 900}, {1900, 1070});
    drawRect({600, 600}, {800, 800});
    ASSERT_EQ(count(), 3);
    // Its image square reaching past the frame's bottom-right corner.
    edit().circle[0][1].imageRect = QRect(QPoint(1200, 950), QPoint(1300, 1040));
    // The mask is filled everywhere, so any zero found later was written by the deletion.
    view->ignoreMasks[0].setTo(255);
    view->DeleteROI(1);
    ASSERT_EQ(count(), 2);
    // The rectangle drawn third moves from index 2 to 1, taking over the place of the ring.
    EXPECT_EQ(edit().shapeType[0][1], CammerSingleton::ShapeRect);
    EXPECT_EQ(edit().rect[0][1].rect, QRect(QPoint(600, 600), QPoint(800, 800)));
    // The last pixel of the 1280 x 1024 frame. The ring's square runs on to (1300, 1040), so
    // clearing has to be clipped to the frame; (500, 500) lies outside the square and keeps its
    // 255.
    EXPECT_EQ(view->ignoreMasks[0].at<uchar>(1023, 1279), 0);
    EXPECT_EQ(view->ignoreMasks[0].at<uchar>(500, 500), 255);
    const QImage saved(view->ignoreMaskFile(0));
    ASSERT_FALSE(saved.isNull());
    // The mask file must match the mask in memory. QImage::pixel takes x before y, while at()
    // takes the row first.
    EXPECT_EQ(qGray(saved.pixel(1279, 1023)), 0);
    EXPECT_EQ(qGray(saved.pixel(500, 500)), 255);
}

TEST_F(RoiEditTest, FineMovesShiftTheSelectedRoiOrAllAndStopAtAPolygonAtTheMargin)
{
    drawRect({100, 100}, {400, 300});
    editor->SlotDrawPloygn();
    for (QPoint p : {QPoint(3, 500), QPoint(300, 520), QPoint(200, 800)})
        tap(p);
    editor->SlotDrawPloygn();
    drawRect({600, 600}, {800, 800});
    view->setCurRoi(0);
    view->SlotMoveR();
    EXPECT_EQ(edit().rect[0][0].rect.left(), 101);
    EXPECT_EQ(edit().rect[0][2].rect.left(), 600);
    // Two calls step moveMode from the selected ROI only to all ROIs.
    view->SlotMoveAll();
    view->SlotMoveAll();
    EXPECT_EQ(view->moveMode, 2);
    view->SlotMoveL();  // the polygon's first vertex would reach x 2: the series stops there
    // ROIs are moved in index order: ROI 0 has already gone from 101 back to 100 when the polygon
    // at index 1 refuses, and ROI 2 is not reached.
    EXPECT_EQ(edit().rect[0][0].rect.left(), 100);
    EXPECT_EQ(edit().polygon[0][1].points[0], QPoint(3, 500));
    EXPECT_EQ(edit().rect[0][2].rect.left(), 600);
    // Moving down brings no vertex nearer to the left margin, so this time the series runs through
    // to the last ROI.
    view->SlotMoveB();
    EXPECT_EQ(edit().rect[0][2].rect.top(), 601);
    EXPECT_EQ(edit().polygon[0][1].points[0], QPoint(3, 501));
}

TEST_F(RoiEditTest, CopyParaCopiesDetectionsOfTheRunningSet)
{
    // Which detection is copied where depends on sysFunc; each row names one source and its
    // target.
    const struct {
        int sysFunc;
        int from, to;
    } cases[] = {{0, 0, 1}, {1, 1, 3}, {2, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sysFunc);
        CammerSingleton& run = *view->runParams;
        run.roiCount[c.from] = 1;
        run.roiCount[c.to] = 0;
        run.shapeType[c.from][0] = CammerSingleton::ShapeRect;
        run.rect[c.from][0].rect = QRect(10, 20, 30, 40);
        // The source is selected on purpose: the copy takes over geometry and parameters but must
        // arrive unselected.
        run.rect[c.from][0].SetSelected(true);
        run.param2[c.from][0] = 1234;
        para.sysFunc = c.sysFunc;
        view->CopyPara();
        EXPECT_EQ(run.roiCount[c.to], 1);
        EXPECT_EQ(run.rect[c.to][0].rect, QRect(10, 20, 30, 40));
        EXPECT_FALSE(run.rect[c.to][0].IsSelected());
        EXPECT_EQ(run.param2[c.to][0], 1234);
    }
}

} // namespace
