// The ROI editor's drawing tools, ROI deletion and ignore-point commands. The buttons only choose
// the mode the shown camera view's touch handling carries out (RiZuDovezo::drawTool,
// polygonPending, copyAreaMode); with continuation areas a tool stays on for several shapes and
// its button names the end of the tool.
#include "camview/drawroiwidget.h"
#include "core/uitext.h"

#include "camview/cammerwidget.h"
#include "camview/samplefiles.h"
#include "core/globals.h"
#include "engine/cammerrecongnize.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"
#include "widgets/colorbutton.h"

#include <algorithm>

namespace {

// Turns presses of the editor's tool buttons into the mode flags drawTool, polygonPending and
// copyAreaMode on the main window, and carries out the deleting and ignore-point commands directly
// on the shown camera view. Drawing and ROI deletion work only while one camera stands on the
// template source, the ignore commands only on a single camera with NG. Polygon and hand drawing
// share drawTool 2 and differ only in polygonPending. Each tool change puts back the button texts
// of the tools it ends and then calls setCheckable, so flags, texts and button states have to
// change together.
bool continueAreaOn() { return gpWPara && gpWPara->continueArea; }
bool continueCopy() { return gpWPara && gpWPara->continueCopyArea; }

// The single camera shown on the template page, or null.
CammerWidget* editedView(RiZuDovezo* win)
{
    // The index is checked before the array access, since shownCamera can lie outside 0 to
    // numCamera - 1 when no single camera is shown. The array entry itself may be null, so callers
    // test the result.
    if (!win || gSource != 0 || win->shownCamera < 0 || win->shownCamera >= numCamera)
        return nullptr;
    return win->cameraWidgets[win->shownCamera];
}

void deselect(CammerWidget* v)
{
    v->DeselectROI();
    v->ShowHideROIPara();
}

} // namespace

// With continuation areas the button is a switch: from drawTool 0 a press gives 1 and text 716,
// the next press gives 0 and text 49. Without them every press selects the tool again, and nothing
// here switches it off.
void DrawROIWidget::SlotDrawRect()
{
    CammerWidget* v = editedView(win);
    if (!v)
        return;
    if (continueAreaOn() && win->drawTool == 1) {
        win->drawTool = 0;
        drawRectButton->setText(langText(49));
    } else if (continueAreaOn()) {
        win->copyAreaMode = false;
        deselect(v);
        win->drawTool = 1;
        drawPolygonButton->setText(langText(53));
        drawCircleButton->setText(langText(51));
        drawHandButton->setText(langText(104));
        drawRectButton->setText(langText(716));
    } else {
        win->copyAreaMode = false;
        deselect(v);
        win->drawTool = 1;
        // Without continuation areas only the polygon button ever gets another text from the
        // drawing tools, so it is the only one to put back.
        drawPolygonButton->setText(langText(53));
    }
    setCheckable();
}

void DrawROIWidget::SlotDrawCircle()
{
    CammerWidget* v = editedView(win);
    if (!v)
        return;
    if (continueAreaOn() && win->drawTool == 4) {
        win->drawTool = 0;
        drawCircleButton->setText(langText(51));
    } else if (continueAreaOn()) {
        win->copyAreaMode = false;
        deselect(v);
        win->drawTool = 4;
        drawPolygonButton->setText(langText(53));
        drawRectButton->setText(langText(49));
        drawHandButton->setText(langText(104));
        drawCircleButton->setText(langText(748));
    } else {
        win->copyAreaMode = false;
        deselect(v);
        win->drawTool = 4;
        drawPolygonButton->setText(langText(53));
    }
    setCheckable();
}

// A press can mean start, finish the shape or end the tool, depending on drawTool, polygonPending
// and whether a polygon is being drawn.
void DrawROIWidget::SlotDrawPloygn()
{
    CammerWidget* v = editedView(win);
    if (!v)
        return;
    // Kept from before SavePolygon, because drawTool is looked at again after that call to choose
    // the button text.
    const int t = win->drawTool;
    if (continueAreaOn() && t == 2 && !win->polygonPending) {
        // Read before SavePolygon so that the choice below rests on the state at the press. With a
        // polygon in progress the press closes it and the tool stays on for the next one; with
        // none in progress the press ends the tool.
        const bool drawing = v->polygonGesture;
        v->SavePolygon();
        if (drawing) {
            v->polygonGesture = false;
            v->editMode = 0;
            v->ShowHideROIPara();
            win->drawTool = 2;
        } else {
            win->drawTool = 0;
        }
        drawPolygonButton->setText(langText(win->drawTool == 0 ? 53 : 33));
        drawCircleButton->setText(langText(51));
        drawRectButton->setText(langText(49));
        drawHandButton->setText(langText(104));
        v->update();
    } else if (continueAreaOn()) {
        // Copy mode ends here too: a tap must add a vertex, not ask for a copy.
        win->copyAreaMode = false;
        win->polygonPending = false;
        // Vertices left from an unfinished polygon would otherwise become part of the new one.
        v->polygonPointCount = 0;
        deselect(v);
        win->drawTool = 2;
        drawPolygonButton->setText(langText(33));
        drawCircleButton->setText(langText(51));
        drawRectButton->setText(langText(49));
        drawHandButton->setText(langText(104));
    } else {
        win->copyAreaMode = false;
        win->polygonPending = false;
        if (t == 2) {
            v->SavePolygon();
            // The text goes back only if the tool is off after the save; while drawTool is still 2
            // the button keeps its text.
            if (win->drawTool == 0)
                drawPolygonButton->setText(langText(53));
            v->update();
        } else {
            deselect(v);
            win->drawTool = 2;
            drawPolygonButton->setText(langText(33));
        }
    }
    setCheckable();
}

void DrawROIWidget::SlotDrawHand()
{
    CammerWidget* v = editedView(win);
    if (!v)
        return;
    // drawTool 2 alone could also be the polygon tool, so polygonPending must be set too before
    // this press counts as ending hand drawing.
    if (continueAreaOn() && win->drawTool == 2 && win->polygonPending) {
        win->polygonPending = false;
        win->drawTool = 0;
        drawHandButton->setText(langText(104));
    } else if (continueAreaOn()) {
        win->copyAreaMode = false;
        win->polygonPending = true;
        deselect(v);
        v->polygonPointCount = 0;
        win->drawTool = 2;
        drawPolygonButton->setText(langText(53));
        drawHandButton->setText(langText(717));
        drawCircleButton->setText(langText(51));
        drawRectButton->setText(langText(49));
    } else {
        win->copyAreaMode = false;
        win->polygonPending = true;
        deselect(v);
        win->drawTool = 2;
        drawPolygonButton->setText(langText(53));
    }
    setCheckable();
}

// Copying and drawing exclude each other, so switching copy mode on sets drawTool to 0 and resets
// all four tool texts. Only with continued copying does a second press end the mode; otherwise
// each press switches it on again.
void DrawROIWidget::SlotCopyArea()
{
    if (!editedView(win))
        return;
    if (continueCopy() && win->copyAreaMode) {
        win->copyAreaMode = false;
        copyAreaButton->setText(langText(9));
    } else {
        win->copyAreaMode = true;
        win->drawTool = 0;
        drawPolygonButton->setText(langText(53));
        drawCircleButton->setText(langText(51));
        drawRectButton->setText(langText(49));
        drawHandButton->setText(langText(104));
        if (continueCopy())
            copyAreaButton->setText(langText(715));
    }
    setCheckable();
}

// Changes the button text only; the drawing mode stays as it is.
void DrawROIWidget::startDrawPloygn()
{
    drawPolygonButton->setText(langText(670));
}

void DrawROIWidget::SlotDeleteROI()
{
    if (!editedView(win))
        return;
    win->copyAreaMode = false;
    CammerWidget* v = editedView(win);
    if (v->currentRoi == -1) {
        warn(langText(65));
    } else if (ask(langText(66))) {
        // The view is looked up again because the shown camera or the source may have changed
        // while the question was open. On the live source nothing is deleted.
        CammerWidget* still = (win->shownCamera >= 0 && win->shownCamera < numCamera && gSource != 1)
                                  ? win->cameraWidgets[win->shownCamera]
                                  : nullptr;
        if (still) {
            still->DeleteROI(still->currentRoi);
            // The selected index named the ROI just deleted, so it must not stay selected.
            still->setCurRoi(-1);
            still->ShowHideROIPara();
        }
    }
    win->update();
}

void DrawROIWidget::SlotDeleteAllROI()
{
    if (!editedView(win))
        return;
    win->copyAreaMode = false;
    if (ask(langText(67))) {
        CammerWidget* v = editedView(win);
        const int d = win->editDetect;
        if (v && v->editParams && d >= 0 && d < CammerWidget::kDetections) {
            // Only the count goes to 0, and only in the editing set; the running set keeps its
            // ROIs. The ignore mask, in contrast, is cleared and saved at once below.
            v->editParams->roiCount[d] = 0;
            v->setCurRoi(-1);
            v->ShowHideROIPara();
            if (!v->ignoreMasks[d].empty())
                v->ignoreMasks[d].setTo(0);
            v->SaveIgnorePoint(d);
            win->update();
        }
    }
}

// ---- ignore points: no page shows their buttons ----

namespace {

// The shown camera when it is a single NG camera, else null.
CammerWidget* ngView(RiZuDovezo* win)
{
    if (!win || win->shownCamera < 0 || win->shownCamera >= numCamera)
        return nullptr;
    CammerWidget* v = win->cameraWidgets[win->shownCamera];
    // Unlike editedView this does not look at the image source, only at the camera's result.
    return (v && !v->allOk) ? v : nullptr;
}

} // namespace

void DrawROIWidget::SlotShowHideAlarmPoint()
{
    CammerWidget* v = ngView(win);
    if (!v) {
        warn(langText(107));
        return;
    }
    // Phase 2 is the state this button switches on; from any other phase a press leads to 2, and
    // from 2 back to 0.
    if (v->blinkPhase == 2) {
        v->blinkPhase = 0;
        showIgnoreButton->setText(langText(64));
    } else {
        v->blinkPhase = 2;
        showIgnoreButton->setText(langText(112));
    }
    v->update();
}

// Adds the NG pixels inside the alarm boxes of each failed ROI to the detection's ignore mask.
// Pixels are only ever set here, so repeated use adds to what was ignored before.
void DrawROIWidget::SlotIgnoreAlarmPoint()
{
    CammerWidget* v = ngView(win);
    if (!v) {
        warn(langText(107));
        return;
    }
    if (!win->CheckPassword() || !ask(langText(113)))
        return;
    win->InsertRecord(langText(114).arg(v->cameraIndex + 1), QStringLiteral("operate"));
    const int d = win->currentDetect;
    if (d < 0 || d >= CammerWidget::kDetections || !v->runParams)
        return;
    cv::Mat& mask = v->ignoreMasks[d];
    const cv::Mat& ng = v->ngOverlay;
    const int count = std::min(v->runParams->roiCount[d], int(CammerWidget::kRois));
    for (int j = 0; j < count; ++j) {
        if (v->roiOk[d][j])
            continue;
        // A ROI with a value of 2001 is refused with a message while one with 2000 is taken; the
        // remaining ROIs are still handled.
        if (v->roiValue[d][j] > 2000) {
            warn(langText(115).arg(2000));
            continue;
        }
        // Both images are read with the same row and column below, so they must have equal size.
        if (mask.empty() || ng.empty() || mask.size() != ng.size())
            continue;
        // Entry 0 of the list holds the number of boxes in its x1, and the boxes start at entry 1:
        // x1 = 3 means entries 1, 2 and 3. The limit keeps the index inside the array.
        const int boxes = std::min(v->alarmRects[d][j][0].x1, CammerWidget::kAlarmBoxes - 1);
        for (int b = 1; b <= boxes; ++b) {
            const AlarmRect& r = v->alarmRects[d][j][b];
            // Alarm boxes have exclusive right and bottom edges; only pixels of the frame.
            const int x1 = std::max(r.x1, 0), x2 = std::min(r.x2, mask.cols);
            const int y1 = std::max(r.y1, 0), y2 = std::min(r.y2, mask.rows);
            for (int y = y1; y < y2; ++y)
                for (int x = x1; x < x2; ++x)
                    if (ng.at<uchar>(y, x))
                        mask.at<uchar>(y, x) = 255;
        }
    }
    v->update();
    // Saving and VarTrain come after the loop, once for the detection, when the mask holds the
    // pixels of all its ROIs.
    v->SaveIgnorePoint(d);
    if (v->engine)
        v->engine->VarTrain(d);
}

// Clears the mask of the whole current detection, not just that of one ROI, after a question but
// without the password that ignoring asks for.
void DrawROIWidget::SlotDeleteIgnorePoint()
{
    CammerWidget* v = ngView(win);
    if (!v) {
        warn(langText(107));
        return;
    }
    if (!ask(langText(116)))
        return;
    const int d = win->currentDetect;
    if (d < 0 || d >= CammerWidget::kDetections)
        return;
    if (!v->ignoreMasks[d].empty())
        v->ignoreMasks[d].setTo(0);
    v->update();
    // The row follows what the disk holds (a failed save was told).
    if (saveIgnoreMask(*v, d))
        win->InsertRecord(langText(117).arg(v->cameraIndex + 1), QStringLiteral("operate"));
    // Runs even if the save failed, because the mask in memory has already been cleared.
    if (v->engine)
        v->engine->VarTrain(d);
}
