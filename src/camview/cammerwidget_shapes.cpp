// The shapes the ROI editor keeps: a drawn or reshaped shape's least size, growing it until the
// judgement takes it (or putting back what it was), a new ROI's type and parameters, removing an
// ROI with the ignored pixels under it, and the copy of a detection's ROIs (no caller).
#include "camview/cammerwidget.h"

#include "core/globals.h"
#include "core/judgeablerows.h"
#include "engine/param_roi.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"
#include "widgets/warnbox.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// One axis (lo..hi) of a reshaped rectangle: the edge that moved stops kMinRoiSpan from the
// other one; both are clamped into the screen (3 .. limit - 3), where the other edge gives way.
void holdSpan(int& lo, int& hi, bool loMoved, int limit)
{
    // `last` is never less than `first` + `span`, so on a very small screen the clamps below still
    // get a valid range, one that has room for the least span.
    const int span = CammerWidget::kMinRoiSpan, first = 3, last = std::max(first + span, limit - 3);
    // The moved edge gives way first, so dragging one side does not push the opposite one along.
    // With a span of 10, lo = 6 and hi = 8 and the low edge moved, lo becomes -2.
    if (hi - lo < span) {
        if (loMoved)
            lo = hi - span;
        else
            hi = lo + span;
    }
    // Clamping can shorten the span again: the -2 above becomes 3 while hi stays 8.
    lo = std::clamp(lo, first, last);
    hi = std::clamp(hi, first, last);
    // The second widening ignores which edge moved and goes where there is room: lo = 3 with a
    // span of 10 puts hi at 13. At the far margin lo is taken back from hi instead.
    if (hi - lo < span) {
        if (lo + span <= last)
            hi = lo + span;
        else
            lo = hi - span;
    }
}

} // namespace

// ---- helpers ----

int CammerWidget::editedDetection() const
{
    // A missing main window or a detection out of range gives 0, so callers may use the result as
    // an index without checking it.
    const int d = gpWin ? gpWin->editDetect : 0;
    return (d >= 0 && d < kDetections) ? d : 0;
}

bool CammerWidget::validRoi(int j) const
{
    // Also false without `editParams`. The count is capped at kRois, so an accepted j lies inside
    // the per-ROI arrays as well.
    return editParams && j >= 0 && j < std::min(editParams->roiCount[editedDetection()], int(kRois));
}

// Brings what is derived from a shape up to date after its screen geometry changed: first the
// screen scale, then the image geometry, then the mask in `editMasks`. The caller guarantees
// `editParams` and valid indices. growUntilJudgeable judges that stored mask, so it calls this
// before each judgement.
void CammerWidget::finishShape(int d, int j)
{
    CammerSingleton& s = *editParams;
    switch (s.shapeType[d][j]) {
    case CammerSingleton::ShapeRect:
        s.rect[d][j].setShowA(screenScaleX, screenScaleY);
        s.rect[d][j].setImageRect();
        editMasks[d][j] = s.rect[d][j].UpdateMask();
        break;
    case CammerSingleton::ShapePolygon:
        s.polygon[d][j].setShowA(screenScaleX, screenScaleY);
        s.polygon[d][j].setImageRect();
        editMasks[d][j] = s.polygon[d][j].UpdateMask();
        break;
    case CammerSingleton::ShapeCircle:
        s.circle[d][j].setShowA(screenScaleX, screenScaleY);
        s.circle[d][j].setImageRect();
        editMasks[d][j] = s.circle[d][j].UpdateMask();
        break;
    default:
        break;
    }
}

void CammerWidget::markSelected(int d, int j, bool selected)
{
    // The limit is kRois and not the ROI count, because addRoi selects the new slot before it
    // raises the count.
    if (!editParams || j < 0 || j >= kRois)
        return;
    switch (editParams->shapeType[d][j]) {
    case CammerSingleton::ShapeRect: editParams->rect[d][j].SetSelected(selected); break;
    case CammerSingleton::ShapePolygon: editParams->polygon[d][j].SetSelected(selected); break;
    case CammerSingleton::ShapeCircle: editParams->circle[d][j].SetSelected(selected); break;
    default: break;
    }
}

bool CammerWidget::hits(int d, int j, QPoint p)
{
    CammerSingleton& s = *editParams;
    // Only filled because PtInCtrl asks for it; which handle was hit does not matter here, a press
    // on one counts as a press on the shape.
    int handle = -1;
    switch (s.shapeType[d][j]) {
    case CammerSingleton::ShapeRect: return s.rect[d][j].Contains(p) || s.rect[d][j].PtInCtrl(p, &handle);
    case CammerSingleton::ShapePolygon: return s.polygon[d][j].Contains(p) || s.polygon[d][j].PtInCtrl(p, &handle);
    case CammerSingleton::ShapeCircle: return s.circle[d][j].Contains(p) || s.circle[d][j].PtInCtrl(p, &handle);
    default: return false;
    }
}

void CammerWidget::holdRectSize(QRect& r, bool leftMoved, bool topMoved)
{
    // QRect's right and bottom are its last column and row, so a held span of kMinRoiSpan means a
    // width of at least kMinRoiSpan + 1 pixels. setCoords takes the same inclusive edges back.
    int left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
    holdSpan(left, right, leftMoved, gShowW);
    holdSpan(top, bottom, topMoved, gShowH);
    r.setCoords(left, top, right, bottom);
}

bool CammerWidget::ringJudgeable(const Circle& c) const
{
    if (CammerSingleton::ringFault(c) != CammerSingleton::RoiUsable)
        return false;
    // The scale and image geometry are worked out on a copy, so the caller's ring stays as it is
    // while holdRingSize tries one size after another.
    Circle probe = c;
    probe.setShowA(screenScaleX, screenScaleY);
    probe.setImageRect();
    return CammerSingleton::enoughPixels(probe.UpdateMask(), screenScaleX, screenScaleY);
}

void CammerWidget::holdRingSize(Circle& c) const
{
    // A radius is half a span, so the least one is half of kMinRoiSpan; the same amount is kept as
    // the least thickness between the inner and the outer circle.
    constexpr int least = kMinRoiSpan / 2;
    auto atLeast = [&c](int radius) {
        if (c.radius >= radius)
            return;
        // Raises the radius but never lowers it, then moves the centre so that the larger ring
        // keeps 3 pixels from the screen's edges. With gShowW = 640 and a radius of 5, centerX is
        // held in 8 .. 632. The inner std::max keeps the clamp's range valid when the ring is too
        // large for the screen.
        c.radius = radius;
        c.centerX = std::clamp(c.centerX, 3 + radius, std::max(3 + radius, gShowW - 3 - radius));
        c.centerY = std::clamp(c.centerY, 3 + radius, std::max(3 + radius, gShowH - 3 - radius));
    };
    atLeast(least);
    // Must follow atLeast: only with the radius at `least` or more is the upper bound not
    // negative. With `least` = 5, a ring of radius 3 and inner radius 2 becomes 5 and 0.
    c.innerRadius = std::clamp(c.innerRadius, 0, c.radius - least);
    c.UpdateRect();
    // Far more than the few pixels rounding to the image can take from the smallest ring.
    for (int step = 0; step < 4 * kMinRoiSpan && !ringJudgeable(c); ++step) {
        // The hole shrinks first, which adds pixels without changing the outline; the outer radius
        // grows only once the hole is gone.
        if (c.innerRadius > 0)
            --c.innerRadius;
        else
            atLeast(c.radius + 1);
        c.UpdateRect();
    }
}

namespace {

// One screen pixel more of an edge pair: the far edge moves out, or the near one where the far one
// is at the screen's margin; false at both.
bool growSpan(int& lo, int& hi, int limit)
{
    // With limit = 640 the far edge moves up to 637, then the near one down to 3; a pair at 3 and
    // 637 cannot grow.
    if (hi + 1 <= limit - 3)
        ++hi;
    else if (lo - 1 >= 3)
        --lo;
    else
        return false;
    return true;
}

// A quadrilateral as a rectangle makes it: corners clockwise from the top left.
bool rectangleQuad(const RePolygon& p)
{
    // Exact equality is meant: growUntilJudgeable rewrites all four corners from two edge pairs,
    // which would change the form of a tilted or skewed quadrilateral.
    if (p.count != 4)
        return false;
    const QPoint* q = p.points;
    return q[0].y() == q[1].y() && q[1].x() == q[2].x() && q[2].y() == q[3].y() && q[3].x() == q[0].x() &&
           q[0].x() < q[1].x() && q[0].y() < q[3].y();
}

}  // namespace

// Judges the shape, grows it by a step and judges again, until it is usable or cannot grow. On
// false the shape and its mask stay as the last attempt left them; keepJudgeable puts the old
// shape back.
bool CammerWidget::growUntilJudgeable(int d, int j)
{
    CammerSingleton& s = *editParams;
    // Far more than the few pixels rounding to the image can take away from the smallest shape.
    constexpr int kMostSteps = 4 * kMinRoiSpan;
    for (int step = 0;; ++step) {
        finishShape(d, j);
        if (s.shapeJudgeable(d, j, editMasks[d][j], screenScaleX, screenScaleY) == CammerSingleton::RoiUsable)
            return true;
        // Tested after the judgement, so the result of the last growth step is still judged before
        // giving up.
        if (step == kMostSteps)
            return false;
        switch (s.shapeType[d][j]) {
        case CammerSingleton::ShapeRect: {
            QRect& r = s.rect[d][j].rect;
            int left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
            // The edges grow in local copies, so the rectangle is unchanged when either axis has
            // no room.
            if (!growSpan(left, right, gShowW) || !growSpan(top, bottom, gShowH))
                return false;
            r.setCoords(left, top, right, bottom);
            break;
        }
        case CammerSingleton::ShapeCircle: {
            Circle& c = s.circle[d][j];
            const Circle before = c;
            // holdRingSize runs its own loop of steps, so one pass here may change the ring by
            // several pixels. If neither radius changed, another pass could not help either.
            holdRingSize(c);
            if (c.radius == before.radius && c.innerRadius == before.innerRadius)
                return false;
            break;
        }
        case CammerSingleton::ShapePolygon: {
            RePolygon& p = s.polygon[d][j];
            if (!rectangleQuad(p))
                return false;
            // rectangleQuad has confirmed the corner order, so points 0 and 2 are the top left and
            // bottom right.
            int left = p.points[0].x(), top = p.points[0].y(), right = p.points[2].x(), bottom = p.points[2].y();
            if (!growSpan(left, right, gShowW) || !growSpan(top, bottom, gShowH))
                return false;
            // Written back clockwise from the top left, so that rectangleQuad accepts the polygon
            // again on the next step.
            const QPoint corners[4] = {QPoint(left, top), QPoint(right, top), QPoint(right, bottom), QPoint(left, bottom)};
            std::copy(std::begin(corners), std::end(corners), p.points);
            break;
        }
        default:
            return false;
        }
    }
}

// Takes the copy that keepJudgeable restores, so it has to run before the shape is changed. Only
// the kind is stored with it, not d and j: both calls must be about the same ROI.
void CammerWidget::rememberShape(int d, int j)
{
    const CammerSingleton& s = *editParams;
    shapeBefore.kind = s.shapeType[d][j];
    switch (shapeBefore.kind) {
    case CammerSingleton::ShapeRect: shapeBefore.rect = s.rect[d][j]; break;
    case CammerSingleton::ShapeCircle: shapeBefore.circle = s.circle[d][j]; break;
    case CammerSingleton::ShapePolygon:
        // The polygon's copy is allocated on first use and reused afterwards.
        if (!shapeBefore.polygon)
            shapeBefore.polygon = std::make_unique<RePolygon>();
        *shapeBefore.polygon = s.polygon[d][j];
        break;
    default: break;
    }
}

bool CammerWidget::keepJudgeable(int d, int j, bool tell)
{
    CammerSingleton& s = *editParams;
    // True also when the remembered kind differs, since there is then no matching shape to put
    // back; the ROI stays as the growing left it. True alone therefore does not prove the shape
    // judgeable.
    if (growUntilJudgeable(d, j) || shapeBefore.kind != s.shapeType[d][j])
        return true;
    switch (shapeBefore.kind) {
    case CammerSingleton::ShapeRect: s.rect[d][j] = shapeBefore.rect; break;
    case CammerSingleton::ShapeCircle: s.circle[d][j] = shapeBefore.circle; break;
    case CammerSingleton::ShapePolygon: s.polygon[d][j] = *shapeBefore.polygon; break;
    default: break;
    }
    // The mask still belongs to the grown attempt and has to be rebuilt from the restored shape.
    finishShape(d, j);
    if (tell)
        refuseShape();
    return false;
}

void CammerWidget::refuseShape()
{
    if (!gpWarnBox)
        return;
    gpWarnBox->setText(gaLanStr[judgeablerows::kRowShapeRefused][gLan].arg(kMinRoiSpan));
    gpWarnBox->exec();
}

void CammerWidget::warnLimit()
{
    if (!gpWarnBox)
        return;
    gpWarnBox->setText(gaLanStr[36][gLan]);
    gpWarnBox->exec();
}

// Turns the geometry the caller has already put into the slot after the last ROI into a full ROI.
// That slot must exist: the count has to be below kRois on entry.
void CammerWidget::addRoi(int d, int shape)
{
    CammerSingleton& s = *editParams;
    const int n = s.roiCount[d];
    s.shapeType[d][n] = shape;
    finishShape(d, n);
    // The new ROI is the one selection: a press must not pick up the one drawn before it.
    if (validRoi(currentRoi))
        markSelected(d, currentRoi, false);
    markSelected(d, n, true);
    // A further ROI takes over type and parameters from the one before it; only the first of a
    // detection gets defaults.
    if (n > 0) {
        s.param1[d][n] = s.param1[d][n - 1];
        s.param2[d][n] = s.param2[d][n - 1];
        s.param3[d][n] = s.param3[d][n - 1];
        s.roiType[d][n] = s.roiType[d][n - 1];
    } else {
        int type = ROI_DEFECT;
        if (gpWPara) {
            const std::pair<int, int> order[] = {
                {gpWPara->isSpotAlg, ROI_SPOT},          {gpWPara->isBlackArea, ROI_BLACK_AREA},
                {gpWPara->isWhiteArea, ROI_WHITE_AREA},  {gpWPara->isSimilarity, ROI_SIMILARITY},
                {gpWPara->isWhiteNum, ROI_WHITE_COUNT},  {gpWPara->isBlackNum, ROI_BLACK_COUNT},
                {gpWPara->isColorSpot, ROI_COLOR_SPOT}};
            // The first enabled entry wins, so the table's order is the priority: with isSpotAlg
            // off and both isBlackArea and isWhiteArea on, the type is ROI_BLACK_AREA. With none
            // on it stays ROI_DEFECT.
            for (const auto& o : order)
                if (o.first) {
                    type = o.second;
                    break;
                }
        }
        int p1 = 0, p2 = 0, p3 = 0;
        GetFuncInitParam(type, p1, p2, p3);
        s.param1[d][n] = p1;
        s.param2[d][n] = p2;
        s.param3[d][n] = p3;
        s.roiType[d][n] = type;
    }
    roiValue[d][n] = 0;
    if (d == 0)
        s.roiOutput[n] = 0;
    // Raised once the slot is filled: from here on validRoi accepts n, which is why setCurRoi
    // comes after it.
    s.roiCount[d] = n + 1;
    setCurRoi(n);
}

// ---- deleting ----

void CammerWidget::DeleteROI(int j)
{
    if (!validRoi(j))
        return;
    const int d = editedDetection();
    CammerSingleton& s = *editParams;
    // Stays null for an unknown shape type, and then no ignored pixels are cleared.
    QRect r;
    switch (s.shapeType[d][j]) {
    case CammerSingleton::ShapeRect: r = s.rect[d][j].imageRect; break;
    case CammerSingleton::ShapePolygon: r = s.polygon[d][j].imageRect; break;
    case CammerSingleton::ShapeCircle: r = s.circle[d][j].imageRect; break;
    default: break;
    }
    cv::Mat& mask = ignoreMasks[d];
    if (!mask.empty() && !r.isNull()) {
        // Only pixels inside the frame: a ring's image square may reach past it.
        const int x1 = std::max(r.left(), 0), x2 = std::min(r.right(), mask.cols - 1);
        const int y1 = std::max(r.top(), 0), y2 = std::min(r.bottom(), mask.rows - 1);
        // An ROI wholly outside the mask leaves an empty range and is skipped. The edges are
        // inclusive, hence the + 1: left = -5 and right = 20 become 0 .. 20, which is 21 columns.
        if (x1 <= x2 && y1 <= y2)
            mask(cv::Rect(x1, y1, x2 - x1 + 1, y2 - y1 + 1)).setTo(0);
    }
    SaveIgnorePoint(d);

    const int count = s.roiCount[d];
    // Closes the gap by moving each later ROI down one place: with 4 ROIs and j = 1, 2 goes to 1
    // and 3 to 2. For the last ROI the loop does not run and only the count drops.
    for (int k = j; k < count - 1; ++k) {
        // The type is read from k + 1, because slot k still has its old type until further down.
        switch (s.shapeType[d][k + 1]) {
        case CammerSingleton::ShapeRect: s.rect[d][k] = s.rect[d][k + 1]; break;
        case CammerSingleton::ShapePolygon: s.polygon[d][k] = s.polygon[d][k + 1]; break;
        case CammerSingleton::ShapeCircle: s.circle[d][k] = s.circle[d][k + 1]; break;
        default: break;
        }
        // The mask moves along with its shape, so nothing has to be computed again.
        editMasks[d][k] = editMasks[d][k + 1];
        s.param1[d][k] = s.param1[d][k + 1];
        s.param2[d][k] = s.param2[d][k + 1];
        s.param3[d][k] = s.param3[d][k + 1];
        s.roiType[d][k] = s.roiType[d][k + 1];
        s.shapeType[d][k] = s.shapeType[d][k + 1];
        if (d == 0)
            s.roiOutput[k] = s.roiOutput[k + 1];
    }
    s.roiCount[d] = count - 1;
}

// ---- copying detections of the running set (no caller) ----

void CammerWidget::CopyPara()
{
    if (!runParams || !gpWPara)
        return;
    // Source and target detections. No target is also a source, so the order of the pairs does not
    // matter; any other sysFunc leaves the list empty and copies nothing.
    std::vector<std::pair<int, int>> pairs;
    if (gpWPara->sysFunc == 0)
        pairs = {{0, 1}};
    else if (gpWPara->sysFunc == 1 || gpWPara->sysFunc == 2)
        pairs = {{1, 3}, {0, 2}};
    CammerSingleton& s = *runParams;
    for (const auto& pr : pairs) {
        const int from = pr.first, to = pr.second;
        const int count = std::min(s.roiCount[from], int(kRois));
        s.roiCount[to] = count;
        for (int j = 0; j < count; ++j) {
            // All three shapes are copied whatever the ROI's type, and the selection is cleared in
            // the copies only.
            s.rect[to][j] = s.rect[from][j];
            s.circle[to][j] = s.circle[from][j];
            s.polygon[to][j] = s.polygon[from][j];
            s.rect[to][j].SetSelected(false);
            s.circle[to][j].SetSelected(false);
            s.polygon[to][j].SetSelected(false);
            runMasks[to][j] = runMasks[from][j];
            s.param1[to][j] = s.param1[from][j];
            s.param2[to][j] = s.param2[from][j];
            s.param3[to][j] = s.param3[from][j];
            s.roiType[to][j] = s.roiType[from][j];
            s.shapeType[to][j] = s.shapeType[from][j];
        }
    }
}
