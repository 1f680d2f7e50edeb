// Copy area, the editor's drawing and delete buttons, and the ignore-point commands.
#include "roieditrig.h"

#include "engine/param_roi.h"
#include "mainwin/rizudovezo.h"
#include "widgets/colorbutton.h"

#include <QImage>

namespace {

// Drives the ROI editor through touches sent to the camera view and direct calls of its slots,
// then checks the edited ROI set, the tool state and the ignore mask. Drawn ROIs live in the
// view's edit set in widget positions (1920 x 1080), while masks and alarm boxes use camera pixels
// (1280 x 1024). A ModalAnswer has to exist before the tap or slot that opens a box, and the box
// texts are compared through text(), which looks a row up in the current language. The
// ignore-point test works on the running set instead, so it fills in the judgement results by
// hand.
QString text(int row) { return gaLanStr[row][gLan]; }

class CopyArea : public RoiEditTest {
protected:
    // Draws one polygon ROI through the editor. Free hand is a single stroke that ends with the
    // release. The vertex tool needs its slot called twice, first to start and then to close the
    // outline after the taps. The list must not be empty, since its first and last points are read
    // directly.
    void polygon(std::initializer_list<QPoint> points, bool hand = false)
    {
        if (hand) {
            editor->SlotDrawHand();
            press(*points.begin());
            for (QPoint p : points)
                move(p);
            release(*(points.end() - 1));
            return;
        }
        editor->SlotDrawPloygn();
        for (QPoint p : points)
            tap(p);
        editor->SlotDrawPloygn();
    }
};

TEST_F(CopyArea, ARectangleLandsCentredOnTheTapAndBecomesTheSelection)
{
    drawRect({100, 100}, {400, 300});
    // Type, parameter and output get distinctive values on the source, so finding them on ROI 1
    // shows that they were copied along with the geometry.
    edit().roiType[0][0] = ROI_WHITE_AREA;
    edit().param2[0][0] = 4321;
    edit().roiOutput[0] = 2;
    win->copyAreaMode = true;
    mmtest::ModalAnswer yes(1);
    tap({500, 400});
    EXPECT_EQ(yes.text(), text(38));
    ASSERT_EQ(count(), 2);
    // The source spans 300 x 200, so a copy centred on the tap at (500, 400) reaches 150 to each
    // side and 100 up and down: 350..650 and 300..500.
    EXPECT_EQ(edit().rect[0][1].rect, QRect(QPoint(350, 300), QPoint(650, 500)));
    EXPECT_EQ(edit().roiType[0][1], ROI_WHITE_AREA);
    EXPECT_EQ(edit().param2[0][1], 4321);
    EXPECT_EQ(edit().roiOutput[1], 2) << "detection 0 keeps the source's NG output";
    EXPECT_EQ(view->currentRoi, 1);
    EXPECT_TRUE(edit().rect[0][1].IsSelected());
    EXPECT_FALSE(edit().rect[0][0].IsSelected());
    EXPECT_FALSE(view->editMasks[0][1].empty());
    EXPECT_FALSE(win->copyAreaMode) << "one-shot without continuous copy";
}

TEST_F(CopyArea, EdgeCases)
{
    const struct {
        const char* what;
        int rois;         // rectangles drawn first
        bool deselect;    // a tap beside the selection first
        bool forgetLast;  // and no remembered ROI
        int answer;
        bool continuous;
        int countAfter;
        int selectedSource;  // the ROI whose geometry the copy has (its width), -1 none
        bool modeAfter;
        int questions;
    } cases[] = {
        {"no ROI: not even a question", 0, false, false, 1, false, 0, -1, false, 0},
        {"no: nothing, one-shot mode ends", 1, false, false, 0, false, 1, -1, false, 1},
        {"continuous copy stays on", 1, false, false, 1, true, 2, 0, true, 1},
        {"nothing selected: the remembered ROI", 2, true, false, 1, false, 3, 1, false, 1},
        {"nothing selected, none remembered: the newest", 2, true, true, 1, false, 3, 1, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one view, so the ROI count, selection, remembered ROI and copy mode are
        // reset; otherwise a case would start with the ROIs of the one before.
        edit().roiCount[0] = 0;
        view->setCurRoi(-1);
        view->lastRoi = -1;
        win->copyAreaMode = false;
        para.continueCopyArea = c.continuous;
        // The second rectangle is made 100 wider (700..1000 against 100..300), so the width of a
        // copy tells which ROI it came from.
        for (int k = 0; k < c.rois; ++k)
            drawRect({100 + 600 * k, 100}, {300 + 600 * k + 100 * k, 300});
        if (c.deselect) {
            // Selects the older ROI before the tap on empty ground, so that the remembered ROI (0)
            // differs from the newest (1) and the two fallbacks can be told apart.
            view->setCurRoi(0);
            edit().rect[0][0].SetSelected(true);
            edit().rect[0][1].SetSelected(false);
            tap({1700, 1000});
            EXPECT_EQ(view->lastRoi, 0);
            if (c.forgetLast)
                view->lastRoi = -1;
        }
        win->copyAreaMode = true;
        mmtest::ModalAnswer answer(c.answer);
        tap({900, 700});
        EXPECT_EQ(answer.answered(), c.questions);
        EXPECT_EQ(count(), c.countAfter);
        EXPECT_EQ(win->copyAreaMode, c.modeAfter);
        if (c.countAfter > c.rois) {
            const int n = c.countAfter - 1;
            // The remembered ROI 0 is expected only when it was deselected and not forgotten;
            // otherwise the source is the last one drawn.
            const int src = c.deselect && !c.forgetLast ? 0 : c.rois - 1;
            EXPECT_EQ(edit().rect[0][n].rect.width(), edit().rect[0][src].rect.width());
            EXPECT_EQ(edit().rect[0][n].rect.center(), QPoint(900, 700));
        }
    }
}

TEST_F(CopyArea, PolygonsLandWithTheFirstVertexOnTheTapAndArePressedAgainstTheEdge)
{
    polygon({{200, 200}, {600, 220}, {500, 600}});
    win->copyAreaMode = true;
    mmtest::ModalAnswer yes(1, 2);
    tap({500, 400});
    ASSERT_EQ(count(), 2);
    // The first vertex moves from (200, 200) to (500, 400), and the same shift of 300 and 200
    // takes the second from (600, 220) to (900, 420).
    EXPECT_EQ(edit().polygon[0][1].points[0], QPoint(500, 400));
    EXPECT_EQ(edit().polygon[0][1].points[1], QPoint(900, 420));
    EXPECT_FALSE(edit().polygon[0][1].getHand());
    // The first copy ended the one-shot mode, so it is switched on again for the second tap.
    win->copyAreaMode = true;
    tap({1800, 400});
    ASSERT_EQ(count(), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(edit().polygon[0][2].points[k].x(), 1917);
    // The second vertex lies 400 right of the first, so a tap at x = 1800 would put it at 2200,
    // beyond the 1920 wide view; it must end on the limit, 1917.
    EXPECT_EQ(edit().polygon[0][2].points[1].x(), 1917);
}

TEST_F(CopyArea, AFreeHandOutlineCopiesAsFreeHandAndAHundredRoisRefuseAfterTheQuestion)
{
    polygon({{200, 200}, {260, 210}, {320, 260}, {330, 330}, {260, 360}, {200, 300}, {190, 250}}, true);
    ASSERT_EQ(count(), 1);
    ASSERT_TRUE(edit().polygon[0][0].getHand());
    win->copyAreaMode = true;
    {
        mmtest::ModalAnswer yes(1);
        tap({800, 500});
    }
    EXPECT_TRUE(edit().polygon[0][1].getHand());
    // Sets the count directly instead of drawing a hundred ROIs. The copy question still comes
    // first, then the refusal, and the count stays at 100.
    edit().roiCount[0] = 100;
    win->copyAreaMode = true;
    mmtest::ModalAnswer answers(1, 2);
    tap({800, 500});
    EXPECT_EQ(answers.texts(), QStringList({text(38), text(36)}));
    EXPECT_EQ(count(), 100);
}

// ---- drawing buttons ----

struct ToolCase {
    const char* what;
    bool continuation;
    void (DrawROIWidget::*slot)();
    int tool;
    bool hand;
    // The button whose text is checked. Free hand without continuation names its end on the
    // polygon button, not on its own.
    ColorButton* DrawROIWidget::*button;
    int endText;   // the button's text with the tool on
    // With continuation a second press switches the tool off (0); without it the tool stays
    // chosen.
    int again;     // the tool after a second press
};

class DrawingButtons : public RoiEditTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(DrawingButtons, ChooseTheToolAndNameItsEnd)
{
    const ToolCase c = GetParam();
    para.continueArea = c.continuation;
    drawRect({100, 100}, {400, 300});
    // drawRect() sets tool 1, so without this reset the rectangle cases would begin with their
    // tool already on, and the first press would not be a change of tool.
    win->drawTool = 0;
    win->copyAreaMode = true;
    (editor->*c.slot)();
    EXPECT_EQ(win->drawTool, c.tool);
    // Polygon and free hand share tool number 2; this flag is what tells them apart.
    EXPECT_EQ(win->polygonPending, c.hand);
    EXPECT_FALSE(win->copyAreaMode);
    EXPECT_EQ(view->currentRoi, -1) << "a new tool deselects";
    ColorButton* b = editor->*c.button;
    EXPECT_EQ(b->text(), text(c.endText));
    EXPECT_EQ(b->isCheckable(), c.continuation);
    EXPECT_EQ(b->isChecked(), c.continuation);
    if (c.continuation) {
        EXPECT_FALSE(editor->copyAreaButton->isEnabled()) << "only the active tool's button is enabled";
        EXPECT_TRUE(b->isEnabled());
    }
    (editor->*c.slot)();
    EXPECT_EQ(win->drawTool, c.again);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, DrawingButtons,
    ::testing::Values(
        ToolCase{"rect", false, &DrawROIWidget::SlotDrawRect, 1, false, &DrawROIWidget::drawRectButton, 49, 1},
        ToolCase{"rect, continuation", true, &DrawROIWidget::SlotDrawRect, 1, false, &DrawROIWidget::drawRectButton, 716, 0},
        ToolCase{"ring", false, &DrawROIWidget::SlotDrawCircle, 4, false, &DrawROIWidget::drawCircleButton, 51, 4},
        ToolCase{"ring, continuation", true, &DrawROIWidget::SlotDrawCircle, 4, false, &DrawROIWidget::drawCircleButton, 748, 0},
        ToolCase{"polygon", false, &DrawROIWidget::SlotDrawPloygn, 2, false, &DrawROIWidget::drawPolygonButton, 33, 2},
        ToolCase{"polygon, continuation", true, &DrawROIWidget::SlotDrawPloygn, 2, false, &DrawROIWidget::drawPolygonButton, 33, 0},
        ToolCase{"free hand", false, &DrawROIWidget::SlotDrawHand, 2, true, &DrawROIWidget::drawPolygonButton, 53, 2},
        ToolCase{"free hand, continuation", true, &DrawROIWidget::SlotDrawHand, 2, true, &DrawROIWidget::drawHandButton, 717, 0}));

TEST_F(RoiEditTest, CopyButtonOneShotOrContinuous)
{
    for (bool continuous : {false, true}) {
        SCOPED_TRACE(continuous);
        para.continueCopyArea = continuous;
        win->copyAreaMode = false;
        win->drawTool = 1;
        editor->SlotCopyArea();
        EXPECT_TRUE(win->copyAreaMode);
        EXPECT_EQ(win->drawTool, 0);
        EXPECT_EQ(editor->copyAreaButton->text(), text(continuous ? 715 : 9));
        EXPECT_EQ(editor->copyAreaButton->isChecked(), continuous);
        editor->SlotCopyArea();
        // A second press ends the mode only when copying is continuous; in one-shot mode it stays
        // armed.
        EXPECT_EQ(win->copyAreaMode, !continuous);
    }
}

TEST_F(RoiEditTest, DrawingButtonsDoNothingOnTheLivePageOrWithAllCamerasShown)
{
    // Source 1 is tried with camera 0 shown, and source 0 with shownCamera equal to numCamera,
    // which stands for all cameras, so each pass has just one reason to refuse.
    for (int source : {1, 0}) {
        gSource = source;
        win->shownCamera = source == 0 ? numCamera : 0;
        editor->SlotDrawRect();
        editor->SlotDrawPloygn();
        editor->SlotDrawHand();
        editor->SlotDrawCircle();
        editor->SlotCopyArea();
        EXPECT_EQ(win->drawTool, 0);
        EXPECT_FALSE(win->copyAreaMode);
        EXPECT_FALSE(win->polygonPending);
    }
}

TEST_F(RoiEditTest, DeletingWithoutASelectionWarnsWithASelectionAsks)
{
    drawRect({100, 100}, {400, 300});
    drawRect({600, 100}, {900, 300});
    view->DeselectROI();
    {
        mmtest::ModalAnswer ok(1);
        editor->SlotDeleteROI();
        EXPECT_EQ(ok.text(), text(65));
    }
    EXPECT_EQ(count(), 2);
    view->setCurRoi(0);
    mmtest::ModalAnswer yes(1);
    editor->SlotDeleteROI();
    EXPECT_EQ(yes.text(), text(66));
    ASSERT_EQ(count(), 1);
    // Deleting ROI 0 moves the later one down: the rectangle starting at x = 600 is now at index
    // 0.
    EXPECT_EQ(edit().rect[0][0].rect.left(), 600);
    EXPECT_EQ(view->currentRoi, -1);
}

TEST_F(RoiEditTest, DeleteAllWritesAnEmptyIgnoreMaskAtOnceEvenWhenTheSaveIsDeclined)
{
    drawRect({100, 100}, {400, 300});
    // Fills the mask first, so the zeros read back from the file below can't simply be the mask's
    // earlier content.
    view->ignoreMasks[0].setTo(255);
    {
        mmtest::ModalAnswer yes(1);
        editor->SlotDeleteAllROI();
        EXPECT_EQ(yes.text(), text(67));
    }
    EXPECT_EQ(count(), 0);
    {
        // Declining the save must not bring the old mask back: the file is read only after this
        // answer.
        mmtest::ModalAnswer no(0);
        editor->SlotSaveData();
    }
    const QImage saved(view->ignoreMaskFile(0));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(1280, 1024));
    for (QPoint p : {QPoint(0, 0), QPoint(640, 512), QPoint(1279, 1023)})
        EXPECT_EQ(qGray(saved.pixel(p)), 0);
    EXPECT_EQ(view->runParams->roiCount[0], 0) << "nothing was running";
}

TEST_F(RoiEditTest, IgnoringAlarmPointsStaysInsideTheFrameAndRefusesLargeAreas)
{
    // Masks of their own (a walk past the frame's edge leaves their buffers: AddressSanitizer
    // stops it), then views into frames one pixel larger, whose extra row and column must stay
    // as they were (a plain build sees the walk there).
    for (const bool framed : {false, true}) {
        SCOPED_TRACE(framed ? "masks inside larger frames" : "masks of their own");
        CammerSingleton& run = *view->runParams;
        // Ignoring alarm points works from the running set and its last results, so two ROIs are
        // entered there directly, without drawing or saving.
        run.roiCount[0] = 2;
        win->currentDetect = 0;
        view->allOk = false;
        view->roiOk[0][0] = false;
        view->roiOk[0][1] = false;
        view->roiValue[0][0] = 150;
        // One above the limit of 2000, so ROI 1 is refused while ROI 0 with 150 is accepted in the
        // same call.
        view->roiValue[0][1] = 2001;
        cv::Mat ngFrame(1025, 1281, CV_8UC1, cv::Scalar(255)), ignoreFrame(1025, 1281, CV_8UC1, cv::Scalar(77));
        if (framed) {
            // A cv::Mat made from a rectangle shares the larger frame's memory, so a write one
            // step too far lands in the extra row or column and can be seen there.
            view->ngOverlay = ngFrame(cv::Rect(0, 0, 1280, 1024));
            view->ignoreMasks[0] = ignoreFrame(cv::Rect(0, 0, 1280, 1024));
        } else {
            view->ngOverlay = cv::Mat(1024, 1280, CV_8UC1, cv::Scalar(255));
            view->ignoreMasks[0] = cv::Mat(1024, 1280, CV_8UC1);
        }
        // Clears only the 1280 x 1024 view; in the framed pass the border around it keeps its 77.
        view->ignoreMasks[0].setTo(0);
        // A box reaching the frame's bottom-right corner (right and bottom exclusive).
        view->alarmRects[0][0][0].x1 = 1;
        // Covers columns 1270..1279 and rows 1014..1023. Boxes start at entry 1, with x1 of entry
        // 0 set to 1 for the single box.
        view->alarmRects[0][0][1] = AlarmRect{1270, 1014, 1280, 1024};
        view->alarmRects[0][1][0].x1 = 1;
        view->alarmRects[0][1][1] = AlarmRect{0, 0, 50, 50};
        para.isPswUsed = 0;
        mmtest::ModalAnswer answers(1, 2);
        editor->SlotIgnoreAlarmPoint();
        EXPECT_EQ(answers.texts(), QStringList({text(113), text(115).arg(2000)}));
        EXPECT_EQ(view->ignoreMasks[0].at<uchar>(1023, 1279), 255);
        // Row 1013 is just above the box. The NG overlay is 255 there too, so it is the box that
        // keeps this pixel out of the mask.
        EXPECT_EQ(view->ignoreMasks[0].at<uchar>(1013, 1279), 0);
        EXPECT_EQ(view->ignoreMasks[0].at<uchar>(10, 10), 0) << "the large area is left";
        const QImage saved(view->ignoreMaskFile(0));
        ASSERT_FALSE(saved.isNull());
        // QImage::pixel takes x before y, while cv::Mat::at takes the row first; (1275, 1020) is
        // inside the box.
        EXPECT_EQ(qGray(saved.pixel(1275, 1020)), 255);
        if (framed) {
            // Valid rows end at 1023 and valid columns at 1279, so row 1024 and column 1280 are
            // the guard, and each pixel in them must still be 77.
            EXPECT_EQ(cv::countNonZero(ignoreFrame.row(1024) != 77), 0) << "a row past the frame was written";
            EXPECT_EQ(cv::countNonZero(ignoreFrame.col(1280) != 77), 0) << "a column past the frame was written";
        }
    }
}

} // namespace
