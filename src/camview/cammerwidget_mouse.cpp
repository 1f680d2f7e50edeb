// Touch editing of the ROIs on the editor's template page: drawing rectangles, rings and
// polygons, selecting, moving and reshaping them, double taps, fine moves and the pixel readout;
// the rules a kept shape follows are in cammerwidget_shapes.cpp. Shapes are kept in points of the
// full-screen view (gShowW x gShowH); a touch is turned into such a point with the zoom and pan of
// the main window and the view's own scale (its size against the screen's) undone.
#include "camview/cammerwidget.h"

#include "camview/drawroiwidget.h"
#include "core/globals.h"
#include "core/judgementrows.h"
#include "core/imagegeometry.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/warnbox.h"

#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

bool continueArea() { return gpWPara && gpWPara->continueArea; }
// True when a polygon is drawn as one stroke: moves add its points and the release saves it.
// Otherwise each press adds one vertex and moves add none.
bool freeHand() { return gpWin && gpWin->polygonPending; }

// Every vertex of a polygon shifted by (dx, dy) stays strictly inside the screen margins.
bool polygonFits(const RePolygon& poly, int dx, int dy)
{
    for (int k = 0; k < poly.count; ++k) {
        const int x = poly.points[k].x() + dx, y = poly.points[k].y() + dy;
        // Strict on all four sides: with gShowW at 1920, x may run from 3 to 1916. One vertex
        // outside refuses the whole shift, because clamping vertices one by one would bend the
        // polygon.
        if (!(x > 2 && x < gShowW - 3 && y > 2 && y < gShowH - 3))
            return false;
    }
    return true;
}

void shiftPolygon(RePolygon& poly, int dx, int dy)
{
    for (int k = 0; k < poly.count; ++k)
        poly.points[k] += QPoint(dx, dy);
    poly.BoundingRect();
}

// The double-tap reference, shared by all camera views for the life of the program.
struct DoubleTap {
    // False until a first tap is stored, so that the zero time and point below are never taken for
    // a tap to pair with.
    bool set = false;
    qint64 time = 0;
    QPoint point;
};
DoubleTap& doubleTap()
{
    static DoubleTap tap;
    return tap;
}

} // namespace

// ---- touches in screen points ----

QPoint CammerWidget::screenPoint(QPoint widgetPos) const
{
    // Without the main window there is no zoom to undo, and a zoom of 0 would be divided by below:
    // the position goes back unchanged.
    if (!gpWin || gpWin->viewScale == 0)
        return widgetPos;
    // The view shows the whole screen's points in its own size (it may end above the status
    // strip, or share the screen).
    const double sx = gShowW > 0 && width() > 0 ? double(width()) / gShowW : 1.0;
    const double sy = gShowH > 0 && height() > 0 ? double(height()) / gShowH : 1.0;
    // Pan is taken off first, then zoom and view scale together. A view 960 wide on a 1920 screen
    // has sx 0.5; with zoom 2 and offset -100, a touch at 300 gives (300 + 100) / (2 * 0.5) = 400.
    return QPoint(int((widgetPos.x() - gpWin->viewOffsetX) / (gpWin->viewScale * sx)),
                  int((widgetPos.y() - gpWin->viewOffsetY) / (gpWin->viewScale * sy)));
}

// ---- selection ----

bool CammerWidget::GetSelectedRect()
{
    // Makes the first ROI whose own shape carries the selected mark the current one. When none is
    // marked, currentRoi stays as it was, so callers must go by the answer or check the index.
    if (!editParams)
        return false;
    const int d = editedDetection();
    // The count is capped at the size of the arrays, so a larger one cannot lead the loop past
    // their end; zero or less runs no round.
    const int count = std::min(editParams->roiCount[d], int(kRois));
    for (int j = 0; j < count; ++j) {
        bool selected = false;
        switch (editParams->shapeType[d][j]) {
        case CammerSingleton::ShapeRect: selected = editParams->rect[d][j].IsSelected(); break;
        case CammerSingleton::ShapePolygon: selected = editParams->polygon[d][j].IsSelected(); break;
        case CammerSingleton::ShapeCircle: selected = editParams->circle[d][j].IsSelected(); break;
        default: break;
        }
        if (selected) {
            setCurRoi(j);
            return true;
        }
    }
    return false;
}

bool CammerWidget::PtInRegion(QPoint p)
{
    return validRoi(currentRoi) && hits(editedDetection(), currentRoi, p);
}

bool CammerWidget::PtInRect(QPoint p)
{
    if (!editParams)
        return false;
    const int d = editedDetection();
    const int count = std::min(editParams->roiCount[d], int(kRois));
    // The search starts at the current ROI and wraps round, so that where areas overlap the
    // current one wins. With 4 ROIs and current 2 the order is 2, 3, 0, 1. The remainder by count
    // is taken only inside the loop, which a count of 0 never enters.
    const int start = validRoi(currentRoi) ? currentRoi : 0;
    for (int k = 0; k < count; ++k) {
        const int j = (start + k) % count;
        if (hits(d, j, p)) {
            setCurRoi(j);
            hitPoint = p;
            return true;
        }
    }
    return false;
}

// The test for the pointer's shape while nothing is dragged: unlike PtInRect it changes neither
// the current ROI nor hitPoint.
bool CammerWidget::PtInRectMove(QPoint p)
{
    if (!editParams)
        return false;
    const int d = editedDetection();
    const int count = std::min(editParams->roiCount[d], int(kRois));
    for (int j = 0; j < count; ++j)
        if (hits(d, j, p))
            return true;
    return false;
}

// ---- press, move, release ----

void CammerWidget::mousePressEvent(QMouseEvent* event)
{
    const int px = event->pos().x(), py = event->pos().y();
    // Sent before any of the checks below, so presses that edit nothing are reported too. Slots
    // connected directly run here, before the drawing state is read.
    emit clicked(QPoint(px, py));
    RiZuDovezo* w = gpWin;
    const int c = cameraIndex;
    if (w && c == w->shownCamera) {
        w->panLastX = px;
        w->panLastY = py;
        MUpdateXYV(px, py);
    }
    if (!w || c >= numCamera || !editParams) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (w->shownCamera == numCamera) {
        // The multi-screen grid: the tapped camera fills the screen; nothing is edited.
        w->shownCamera = c;
        w->ChangeCammer();
        if (w->resultState == 2 && gSource == 1 && w->drawRoiWidget && w->drawRoiWidget->cameraBox)
            w->drawRoiWidget->cameraBox->setCurrentIndex(c);
        QWidget::mousePressEvent(event);
        return;
    }
    if (gSource != 0) {
        setCursor(Qt::ArrowCursor);
        QWidget::mousePressEvent(event);
        return;
    }
    // editMode tells move and release what this touch does: 0 nothing, 1 drawing, 2 moving a
    // shape, 3 dragging a handle, 5 a rectangle or ring that has only its first corner. Each press
    // starts again from 0.
    editMode = 0;
    touchDown = true;
    const QPoint p = screenPoint(QPoint(px, py));
    const int d = editedDetection();
    CammerSingleton& s = *editParams;

    if (w->copyAreaMode) {
        // One tap uses the copy mode up, unless copying is set to go on. The tap ends here, so it
        // neither draws nor selects.
        if (!(gpWPara && gpWPara->continueCopyArea))
            w->copyAreaMode = false;
        SlotCopyArea(p);
        return;
    }

    if (w->drawTool != 0) {
        if (continueArea())
            DeselectROI();
        setCursor(Qt::CrossCursor);
        pressPoint = lastPoint = p;
        if (w->drawTool == 1) {
            // Only the top left corner is new; the opposite one is still that of the last preview
            // until a move sets it. Mode 5 marks this, and a release in it keeps nothing.
            previewRect.rect.setTopLeft(p);
            editMode = 5;
            previewActive = true;
        } else if (w->drawTool == 4) {
            previewCircle.rect.setTopLeft(p);
            editMode = 5;
            previewActive = true;
        } else if (selectLastRoiPending) {
            // A double tap has just saved a polygon: the new ROI is selected.
            const int n = s.roiCount[d] - 1;
            // This press adds no vertex. With no ROI in the list n is -1: nothing becomes current
            // and no polygon is marked.
            setCurRoi(n);
            if (n >= 0)
                s.polygon[d][n].SetSelected(true);
            selectLastRoiPending = false;
        } else {
            editMode = 1;
            // Only the first press of a polygon enters here; the flag stays set between the taps
            // until the polygon is saved or dropped.
            if (!polygonGesture) {
                polygonGesture = true;
                if (continueArea() && !freeHand() && w->drawRoiWidget)
                    w->drawRoiWidget->startDrawPloygn();
            }
            if (!freeHand()) {
                // With the list full, the press adds no vertex and the last one is given up as
                // well, which leaves kPolygonPoints - 1, the most that SavePolygon takes.
                if (polygonPointCount >= kPolygonPoints) {
                    polygonPointCount = kPolygonPoints - 1;
                    if (gpWarnBox) {
                        gpWarnBox->setText(gaLanStr[35][gLan]);
                        gpWarnBox->exec();
                    }
                } else {
                    // A count below zero is treated as an empty list, so the index never goes
                    // below the first slot.
                    polygonPoints[std::max(polygonPointCount, 0)] = p;
                    polygonPointCount = std::max(polygonPointCount, 0) + 1;
                }
            }
        }
    } else if (GetSelectedRect()) {
        const int i = currentRoi;
        // GetSelectedRect has just made the selected ROI current, so this asks about that one
        // alone. Its handles are tried only once the point counts as a hit.
        if (PtInRegion(p)) {
            int handle = -1;
            bool onHandle = false;
            switch (s.shapeType[d][i]) {
            case CammerSingleton::ShapeRect: onHandle = s.rect[d][i].PtInCtrl(p, &handle); break;
            case CammerSingleton::ShapePolygon: onHandle = s.polygon[d][i].PtInCtrl(p, &handle); break;
            case CammerSingleton::ShapeCircle: onHandle = s.circle[d][i].PtInCtrl(p, &handle); break;
            default: break;
            }
            if (onHandle) {
                hitHandle = handle;
                editMode = 3;
            } else {
                setCursor(Qt::SizeAllCursor);
                editMode = 2;
            }
            pressPoint = p;
            // Must come before the first change: the release hands the ROI to keepJudgeable, which
            // may have to put the earlier shape back.
            rememberShape(d, i);
            // The flag set here picks the branch in mouseMoveEvent: polygons go by polygonGesture,
            // rectangles and rings by previewActive.
            if (s.shapeType[d][i] == CammerSingleton::ShapePolygon)
                polygonGesture = true;
            else
                previewActive = true;
        } else {
            // A tap beside the selection only deselects; the next tap selects.
            if (validRoi(i))
                lastRoi = i;
            setCurRoi(-1);
            setCursor(Qt::CrossCursor);
            pressPoint = lastPoint = p;
            // The saved index is needed here, since currentRoi is already -1.
            markSelected(d, i, false);
        }
    } else if (PtInRect(p)) {
        const int i = currentRoi;
        setCursor(Qt::SizeAllCursor);
        markSelected(d, i, true);
        pressPoint = p;
        editObject = 0;
        // The touch that selects a shape can move it at once. Handles are not tried here, so
        // reshaping takes another press on the shape now selected.
        editMode = 2;
        rememberShape(d, i);
        if (s.shapeType[d][i] == CammerSingleton::ShapePolygon)
            polygonGesture = true;
        else
            previewActive = true;
    }
    update();
    QWidget::mousePressEvent(event);
}

void CammerWidget::mouseMoveEvent(QMouseEvent* event)
{
    const int px = event->pos().x(), py = event->pos().y();
    RiZuDovezo* w = gpWin;
    const int c = cameraIndex;
    if (w && c == w->shownCamera)
        MUpdateXYV(px, py);
    if (!w || c >= numCamera || !editParams) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (gSource != 0) {
        if (event->buttons() == Qt::LeftButton)
            w->updateMScale(px, py);
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint p = screenPoint(QPoint(px, py));
    // Called for its effect: the selected ROI becomes the current one before the index is read
    // below.
    GetSelectedRect();
    const int d = editedDetection();
    const int i = currentRoi;
    CammerSingleton& s = *editParams;
    // A drag counts once it has gone 3 units in either direction after division by the screen
    // scale: at a scale of 2 that is 6 points. Slow moves are not lost, because pressPoint stays
    // put until a step is taken.
    const bool passed = screenScaleX > 0 && screenScaleY > 0 &&
                        (std::abs(p.x() - pressPoint.x()) / screenScaleX >= 3 ||
                         std::abs(p.y() - pressPoint.y()) / screenScaleY >= 3);

    if (previewActive) {
        const bool ring = w->drawTool == 4;
        switch (editMode) {
        case 5:
        case 1: {
            QPoint q = p;
            if (editMode == 1) {
                int x = q.x(), y = q.y();
                CheckInRange(&x, 1);
                CheckInRange(&y, 0);
                q = QPoint(x, y);
            }
            if (ring) {
                previewCircle.rect.setBottomRight(q);
                previewCircle.UpdateAll();
            } else {
                previewRect.rect.setBottomRight(q);
            }
            // The preview now has both corners, so a release from here on can keep it. Repainting
            // starts with the next move.
            if (editMode == 5)
                editMode = 1;
            else
                update();
            break;
        }
        case 2:
            if (validRoi(i) && passed) {
                lastPoint = p;
                const QPoint delta = p - pressPoint;
                if (s.shapeType[d][i] == CammerSingleton::ShapeCircle) {
                    QRect r = s.circle[d][i].rect.translated(delta);
                    CheckInRange(&r, true);
                    s.circle[d][i].rect = r;
                    s.circle[d][i].UpdateAll();
                } else {
                    QRect r = s.rect[d][i].rect.translated(delta);
                    CheckInRange(&r, true);
                    s.rect[d][i].rect = r;
                }
                // The shape has already made this step, so the next one counts from here. A drag
                // over 100, 110 and 115 moves it by 10 and then 5; with the old start the second
                // step would be 15.
                pressPoint = p;
                update();
            }
            break;
        case 3:
            if (validRoi(i)) {
                lastPoint = p;
                if (s.shapeType[d][i] == CammerSingleton::ShapeCircle) {
                    s.circle[d][i].Resize(hitHandle, pressPoint, lastPoint);
                    // The order matters: the resized rectangle is first brought into range, then
                    // the ring is updated from it, and only then is its size held.
                    CheckInRange(&s.circle[d][i].rect, false);
                    s.circle[d][i].UpdateAll();
                    holdRingSize(s.circle[d][i]);
                } else {
                    s.rect[d][i].Resize(hitHandle, pressPoint, lastPoint);
                    // Handles 0, 6, 7 move the left edge, 0, 1, 2 the top one.
                    holdRectSize(s.rect[d][i].rect, hitHandle == 0 || hitHandle == 6 || hitHandle == 7,
                                 hitHandle >= 0 && hitHandle <= 2);
                }
                pressPoint = p;
                update();
            }
            break;
        default:
            break;
        }
    } else if (polygonGesture) {
        if (editMode == 2 && touchDown && validRoi(i)) {
            if (passed) {
                lastPoint = p;
                RePolygon& poly = s.polygon[d][i];
                const QPoint delta = p - pressPoint;
                // A step that would take any vertex into the margin is skipped whole. pressPoint
                // then stays, so the polygon catches up once the distance from it fits again.
                if (polygonFits(poly, delta.x(), delta.y())) {
                    shiftPolygon(poly, delta.x(), delta.y());
                    poly.setShowA(screenScaleX, screenScaleY);
                    poly.setImageRect();
                    pressPoint = p;
                }
                update();
            }
        } else if (editMode == 3 && touchDown && validRoi(i)) {
            lastPoint = p;
            s.polygon[d][i].Resize(hitHandle, pressPoint, lastPoint, screenScaleX, screenScaleY);
            pressPoint = p;
            update();
        } else if (editMode == 1 && freeHand()) {
            // A stroke stops growing at kPolygonPoints - 1 points. Further moves are dropped
            // without a message, while the tapped polygon warns when it is full.
            if (polygonPointCount <= kPolygonPoints - 2) {
                polygonPoints[std::max(polygonPointCount, 0)] = p;
                polygonPointCount = std::max(polygonPointCount, 0) + 1;
            }
            update();
        }
    } else {
        int handle = -1;
        const int kind = validRoi(i) ? s.shapeType[d][i] : 0;
        if ((kind == CammerSingleton::ShapeRect && s.rect[d][i].PtInCtrl(p, &hitHandle)) ||
            (kind == CammerSingleton::ShapeCircle && s.circle[d][i].PtInCtrl(p, &hitHandle))) {
            static const Qt::CursorShape cursors[4] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                                       Qt::SizeHorCursor};
            // Eight handles share four cursors, since opposite ones stretch along the same line: 0
            // and 4 both take the first. The second remainder keeps a negative handle in range: -1
            // becomes 3.
            setCursor(cursors[((hitHandle % 4) + 4) % 4]);
        } else if (kind == CammerSingleton::ShapePolygon && s.polygon[d][i].PtInCtrl(p, &handle)) {
            setCursor(Qt::SizeFDiagCursor);
        } else if (PtInRectMove(p)) {
            setCursor(Qt::SizeAllCursor);
        } else {
            // Only a drag that starts from no shape and no drawing reaches this, so moving the
            // picture never competes with editing.
            if (event->buttons() == Qt::LeftButton)
                w->updateMScale(px, py);
            setCursor(Qt::ArrowCursor);
            update();
        }
    }
    QWidget::mouseMoveEvent(event);
}

void CammerWidget::mouseReleaseEvent(QMouseEvent* event)
{
    RiZuDovezo* w = gpWin;
    if (!w || cameraIndex >= numCamera || gSource != 0 || !editParams) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const int d = editedDetection();
    CammerSingleton& s = *editParams;
    // Puts the tool away after one shape; in continuous drawing it stays for the next.
    auto endTool = [&] {
        if (!continueArea())
            w->drawTool = 0;
    };

    if (previewActive) {
        if (editMode == 1) {
            const bool ring = w->drawTool == 4;
            if (ring)
                previewCircle.UpdateAll();
            const QRect r = ring ? previewCircle.rect : previewRect.rect;
            // QRect's right minus left is one less than its width, so a kept shape is at least
            // kMinRoiSpan + 1 points wide and high. A drag up or to the left gives a negative span
            // and is dropped like one too small.
            if (r.right() - r.left() >= kMinRoiSpan && r.bottom() - r.top() >= kMinRoiSpan) {
                if (s.roiCount[d] >= kRois) {
                    warnLimit();
                    previewActive = false;
                } else {
                    // The shape is written into the slot just past the ROIs in use, and its type
                    // with it, before growUntilJudgeable works on that slot. Only addRoi makes it
                    // count, so a refused shape leaves the list as it was.
                    const int n = s.roiCount[d];
                    int shape = CammerSingleton::ShapeRect;
                    if (ring) {
                        Circle c = previewCircle;
                        // A new ring starts without a hole. UpdateAll has to follow, so that it
                        // works with the radius set here and not with the preview's.
                        c.innerRadius = 0;
                        c.UpdateAll();
                        c.selected = false;
                        s.circle[d][n] = c;
                        shape = CammerSingleton::ShapeCircle;
                    } else if (gpWPara && gpWPara->rectToQuad) {
                        // The corners go round the rectangle in order; listing them row by row
                        // would make the outline cross itself.
                        QPoint corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
                        s.polygon[d][n] = RePolygon(4, corners);
                        s.polygon[d][n].SetHand(false);
                        shape = CammerSingleton::ShapePolygon;
                    } else {
                        ClustomRect copy = previewRect;
                        copy.selected = false;
                        s.rect[d][n] = copy;
                    }
                    // Kept only as the judgement takes it: grown to that where it falls short.
                    s.shapeType[d][n] = shape;
                    if (growUntilJudgeable(d, n))
                        addRoi(d, shape);
                    else
                        refuseShape();
                    endTool();
                    editMode = 0;
                    previewActive = false;
                }
            } else {
                endTool();
                editMode = 0;
                previewActive = false;
            }
        } else if (editMode == 5) {
            // The touch never moved, so there is no second corner: the tap ends the tool and keeps
            // nothing.
            endTool();
            editMode = 0;
            previewActive = false;
        } else if (editMode == 2 || editMode == 3) {
            previewActive = false;
        }
    }

    // Both kinds of gesture end here, polygons included. The check waits for the release, so a
    // shape may pass through sizes the judgement would refuse while it is dragged.
    if (editMode == 2 || editMode == 3) {
        if (validRoi(currentRoi))
            keepJudgeable(d, currentRoi);
        polygonGesture = false;
        editMode = 0;
    } else if (editMode == 1 && polygonGesture && freeHand()) {
        // A stroke needs at least 6 points to be saved. A shorter one is dropped without a
        // message, as a touch rather than an outline.
        if (polygonPointCount > 5) {
            SavePolygon();
        } else {
            polygonGesture = false;
            editMode = 0;
            endTool();
            polygonPointCount = 0;
            ShowHideROIPara();
            update();
        }
    }
    ShowHideROIPara();
    touchDown = false;
    update();
    QWidget::mouseReleaseEvent(event);
}

void CammerWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends the second press of a quick pair here instead of to mousePressEvent. The base class
    // passes it on to mousePressEvent, so that the second tap also draws, selects and emits
    // clicked.
    QWidget::mouseDoubleClickEvent(event);
}

// ---- double tap ----

void CammerWidget::resetDoubleTap()
{
    doubleTap() = DoubleTap();
}

void CammerWidget::SlotCheckDoubleClicked(QPoint pos)
{
    // Timed on the monotonic clock: setting the wall clock back must not make a late press a
    // double tap.
    DoubleTap& ref = doubleTap();
    const qint64 now = Clock::monotonicMs();
    // The second tap must come within 799 ms and lie within 19 pixels on each axis. One 500 ms
    // later, 10 to the right and 12 down, counts; one after 800 ms does not.
    const bool isDouble = ref.set && now - ref.time >= 0 && now - ref.time <= 799 &&
                          std::abs(pos.x() - ref.point.x()) <= 19 && std::abs(pos.y() - ref.point.y()) <= 19;
    // Stored before the return below, so taps made while nothing can be drawn count as a first tap
    // too. A pair does not clear it: a third quick tap forms another pair with the second.
    ref.set = true;
    ref.time = now;
    ref.point = pos;
    RiZuDovezo* w = gpWin;
    if (!isDouble || !continueArea() || gSource != 0 || !w || !w->drawRoiWidget)
        return;
    DrawROIWidget* editor = w->drawRoiWidget;
    switch (w->drawTool) {
    case 2:
        if (w->polygonPending) {
            editor->SlotDrawHand();
        } else {
            // The first tap of the pair added a vertex: it is taken back (never below none).
            polygonPointCount = std::max(polygonPointCount - 1, 0);
            selectLastRoiPending = true;
            editor->SlotDrawPloygn();
        }
        break;
    case 4: editor->SlotDrawCircle(); break;
    case 1: editor->SlotDrawRect(); break;
    default: break;
    }
}

// ---- polygons ----

bool CammerWidget::polygonUsable(int n) const
{
    if (!CammerSingleton::usablePolygon(polygonPoints, n))
        return false;
    // A trial polygon, so the list of ROIs is untouched. It gets the screen scale and its image
    // outline before UpdateMask, as the pixels are counted in the picture and not on the screen.
    auto outline = std::make_unique<RePolygon>(n, const_cast<QPoint*>(polygonPoints));
    outline->setShowA(screenScaleX, screenScaleY);
    outline->setImageRect();
    return CammerSingleton::enoughPixels(outline->UpdateMask(), screenScaleX, screenScaleY);
}

void CammerWidget::SavePolygon()
{
    RiZuDovezo* w = gpWin;
    if (editMode != 1 || !w || w->drawTool != 2 || !editParams)
        return;
    const int d = editedDetection();
    CammerSingleton& s = *editParams;
    if (s.roiCount[d] >= kRois) {
        warnLimit();
        return;
    }
    // At most kPolygonPoints - 1 vertices are kept; of a full list the last one is left out.
    const int n = std::min(polygonPointCount, kPolygonPoints - 1);
    if (!polygonUsable(n)) {
        // Fewer than 3 points, or an outline that holds fewer pixels than the smallest rectangle
        // (3 points on a line hold none): it would judge nothing. Nothing is kept; the operator
        // hears why, unless no point was set at all.
        const bool drawn = polygonPointCount > 0;
        // Cleared before the message box opens, so the refused points are already gone while it
        // waits. The tool and editMode stay, and the operator can start the polygon again at once.
        polygonPointCount = 0;
        if (drawn && gpWarnBox) {
            gpWarnBox->setText(gaLanStr[judgementrows::kRowPolygonRefused][gLan].arg(kMinRoiSpan));
            gpWarnBox->exec();
        }
        return;
    }
    const int j = s.roiCount[d];
    s.polygon[d][j] = RePolygon(n, polygonPoints);
    s.polygon[d][j].SetHand(w->polygonPending);
    addRoi(d, CammerSingleton::ShapePolygon);
    polygonGesture = false;
    editMode = 0;
    // Only strokes in continuous drawing keep the tool; a polygon set by taps puts it away even
    // there.
    if (!(continueArea() && w->polygonPending))
        w->drawTool = 0;
    polygonPointCount = 0;
    ShowHideROIPara();
    update();
}

QPoint CammerWidget::getPointsCenter() const
{
    // With no vertex there is no centre. The point returned lies far outside the screen, where (0,
    // 0) could pass for a real one.
    if (polygonPointCount <= 0)
        return QPoint(499999, 499999);
    const int n = std::min(polygonPointCount, int(kPolygonPoints));
    int minX = polygonPoints[0].x(), maxX = minX, minY = polygonPoints[0].y(), maxY = minY;
    for (int k = 1; k < n; ++k) {
        minX = std::min(minX, polygonPoints[k].x());
        maxX = std::max(maxX, polygonPoints[k].x());
        minY = std::min(minY, polygonPoints[k].y());
        maxY = std::max(maxY, polygonPoints[k].y());
    }
    // The middle of the box round the vertices, not their average: for x at 10, 20 and 90 it is
    // 50, not 40.
    return QPoint((minX + maxX) / 2, (minY + maxY) / 2);
}

// ---- pixel readout ----

void CammerWidget::MUpdateXYV(int x, int y)
{
    RiZuDovezo* w = gpWin;
    if (!w || width() <= 0 || height() <= 0 || w->viewScale == 0)
        return;
    // The picture fills the view: its real size, not the screen's.
    const float fx = float(x - w->viewOffsetX) * float(imageWidth);
    const float fy = float(y - w->viewOffsetY) * float(imageHeight);
    // A picture 1280 wide in a view of 640 at zoom 2 with offset -100: a touch at 220 gives 320 *
    // 1280 / (640 * 2) = column 320.
    const int ix = int(double(fx) / (double(width()) * w->viewScale));
    const int iy = int(double(fy) / (double(height()) * w->viewScale));
    // The pivot is stored before the range check, so it may lie outside the picture; the pixel
    // value then keeps its last reading.
    w->zoomPivotX = ix;
    w->zoomPivotY = iy;
    if (ix < 0 || iy < 0 || ix >= imageWidth || iy >= imageHeight || displayBuffer.empty())
        return;
    // The buffer's type is checked along with isColor, because at() with the wrong element type
    // would read other bytes. When the two disagree, the value stays as it was.
    if (isColor && displayBuffer.type() == CV_8UC4)
        w->pixelValue = int(displayBuffer.at<quint32>(iy, ix));
    else if (!isColor && displayBuffer.type() == CV_8UC1)
        w->pixelValue = displayBuffer.at<uchar>(iy, ix);
}

// ---- fine move ----

void CammerWidget::SlotMoveT() { SlotMove(0, -1); }
void CammerWidget::SlotMoveB() { SlotMove(0, 1); }
void CammerWidget::SlotMoveL() { SlotMove(-1, 0); }
void CammerWidget::SlotMoveR() { SlotMove(1, 0); }

void CammerWidget::SlotMove(int dx, int dy)
{
    if (!editParams)
        return;
    const int d = editedDetection();
    CammerSingleton& s = *editParams;
    int first = currentRoi, last = currentRoi;
    if (moveMode == 2) {
        first = 0;
        last = std::min(s.roiCount[d], int(kRois)) - 1;
    } else if (!validRoi(currentRoi)) {
        // With no current ROI the range is made empty: first -1 and last -2 run no round of the
        // loop.
        last = first - 1;
    }
    // Each moved shape is kept only as the judgement takes it (rounding to the image can take a
    // row of pixels from the smallest one): grown to that, else put back; told once.
    bool refused = false;
    for (int j = first; j <= last; ++j) {
        rememberShape(d, j);
        switch (s.shapeType[d][j]) {
        case CammerSingleton::ShapePolygon:
            if (!polygonFits(s.polygon[d][j], dx, dy)) {
                // The return skips the message at the end, so a refusal met earlier in the loop is
                // told here.
                if (refused)
                    refuseShape();
                return;  // this one and the rest stay; nothing is refreshed
            }
            shiftPolygon(s.polygon[d][j], dx, dy);
            break;
        case CammerSingleton::ShapeRect: {
            QRect r = s.rect[d][j].rect.translated(dx, dy);
            // Rectangles and rings are brought back into range and the loop goes on; only a
            // polygon at the margin ends it.
            CheckInRange(&r, true);
            s.rect[d][j].rect = r;
            break;
        }
        case CammerSingleton::ShapeCircle: {
            QRect r = s.circle[d][j].rect.translated(dx, dy);
            CheckInRange(&r, true);
            s.circle[d][j].rect = r;
            s.circle[d][j].UpdateAll();
            break;
        }
        default:
            break;
        }
        // keepJudgeable stands first so that it runs for each shape: the other way round, one
        // refusal would skip it for those that follow. The false keeps it quiet, as the message
        // comes once after the loop.
        refused = !keepJudgeable(d, j, false) || refused;
    }
    if (refused)
        refuseShape();
    ShowHideROIPara();
    update();
}

void CammerWidget::SlotMoveAll()
{
    if (currentRoi != -1) {
        // The mode goes 0, 1, 2 and back to 0, and only while an ROI is current. SlotMove tells
        // just 2 apart, which moves all ROIs of the detection; 0 and 1 both move the current one.
        moveMode = (moveMode + 1) % 3;
        static const int rows[3] = {12, 32, 34};
        if (moveAllButton)
            moveAllButton->setText(gaLanStr[rows[moveMode]][gLan]);
    }
    ShowHideROIPara();
}
