// Copy area: in the editor's copy-area mode a tap on the view places a copy of the selected ROI
// (shape, type, parameters) at the tapped point, after the operator confirms, where the copy is
// a shape the judgement takes.
#include "camview/cammerwidget.h"

#include "core/globals.h"
#include "core/imagegeometry.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "widgets/choosebox.h"
#include "widgets/warnbox.h"

void CammerWidget::SlotCopyArea(QPoint p)
{
    if (!editParams)
        return;
    const int d = editedDetection();
    CammerSingleton& s = *editParams;
    const int count = s.roiCount[d];
    if (count <= 0)
        return;
    if (!gpChooseBox)
        return;
    gpChooseBox->setText(gaLanStr[38][gLan]);
    if (gpChooseBox->exec() != 1)
        return;
    if (count >= kRois) {
        warnLimit();
        return;
    }
    int src = currentRoi;
    if (!validRoi(src)) {
        src = (lastRoi >= 0 && lastRoi < count) ? lastRoi : count - 1;
        setCurRoi(src);
    }
    const int n = count;
    switch (s.shapeType[d][src]) {
    case CammerSingleton::ShapePolygon: {
        const RePolygon& from = s.polygon[d][src];
        RePolygon& to = s.polygon[d][n];
        to = from;
        const QPoint origin = from.points[0];
        for (int k = 0; k < from.count; ++k) {
            int x = p.x() + from.points[k].x() - origin.x();
            int y = p.y() + from.points[k].y() - origin.y();
            CheckInRange(&x, 1);
            CheckInRange(&y, 0);
            to.points[k] = QPoint(x, y);
        }
        to.BoundingRect();
        to.SetHand(from.getHand());
        break;
    }
    case CammerSingleton::ShapeCircle: {
        Circle& to = s.circle[d][n];
        to = s.circle[d][src];
        QRect r = to.rect;
        r.translate(p - QPoint((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2));
        CheckInRange(&r, true);
        to.rect = r;
        to.UpdateAll();
        break;
    }
    case CammerSingleton::ShapeRect: {
        ClustomRect& to = s.rect[d][n];
        to = s.rect[d][src];
        QRect r = to.rect;
        r.translate(p - QPoint((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2));
        CheckInRange(&r, true);
        to.rect = r;
        break;
    }
    default:
        return;
    }
    s.shapeType[d][n] = s.shapeType[d][src];
    // Kept only as the judgement takes it: a copy squeezed at the screen's edge grows to that, or
    // is not made.
    if (!growUntilJudgeable(d, n)) {
        refuseShape();
        update();
        return;
    }
    markSelected(d, n, true);
    markSelected(d, src, false);
    s.param1[d][n] = s.param1[d][src];
    s.param2[d][n] = s.param2[d][src];
    s.param3[d][n] = s.param3[d][src];
    s.roiType[d][n] = s.roiType[d][src];
    roiValue[d][n] = 0;
    if (d == 0)
        s.roiOutput[n] = s.roiOutput[src];
    s.roiCount[d] = count + 1;
    setCurRoi(n);
    ShowHideROIPara();
    update();
}
