#include "camview/viewshapes.h"

#include "camview/viewpaint.h"
#include "params/cammersingleton.h"
#include "widgets/uifont.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace viewpaint {

// The image rectangle of ROI j (inclusive corners), null for an unknown shape.
QRect imageRectOf(const CammerSingleton& set, int d, int j)
{
    switch (set.shapeType[d][j]) {
    case CammerSingleton::ShapeRect:
        return set.rect[d][j].imageRect;
    case CammerSingleton::ShapeCircle:
        return set.circle[d][j].imageRect;
    case CammerSingleton::ShapePolygon:
        return set.polygon[d][j].imageRect;
    default:
        return QRect();
    }
}

// Where an ROI's value text goes: the box above its anchor, or inside the ROI where the box would
// reach into the status lines at the view's top. t: the painter's transform for the ROIs.
// `font`: the labels' font, whose box grows upwards by as much as its line is taller than at their
// own size, and wider where `text` needs more (a small view raises the font): the box clips it.
QRect roiTextBox(const QPoint& anchor, bool templateSource, const QTransform& t, float windowScaleY, const QFont& font,
                 const QString& text)
{
    const QFontMetrics fm(font);
    const int grow = std::max(0, fm.height() - QFontMetrics(uiFont(kRoiTextSize)).height());
    const int top = (templateSource ? 29 : 26) + grow, bottom = templateSource ? 5 : 2;
    const int width = std::max(400, fm.horizontalAdvance(text) + 1);
    QRect box(QPoint(anchor.x(), anchor.y() - top), QPoint(anchor.x() + width - 1, anchor.y() - bottom));
    const int header = int((templateSource ? kHeaderHeightTemplate : kHeaderHeight) * windowScaleY);
    if (t.mapRect(QRectF(box)).top() < header)
        box.moveTop(anchor.y() + bottom);
    return box;
}

// An ROI's outline in screen coordinates with the anchor of its text; false for an unknown shape.
bool shapeBounds(const CammerSingleton& set, int d, int j, QRect& bounds, QPoint& anchor)
{
    switch (set.shapeType[d][j]) {
    case CammerSingleton::ShapeRect:
        bounds = set.rect[d][j].rect.normalized();
        anchor = set.rect[d][j].rect.topLeft();
        return true;
    case CammerSingleton::ShapeCircle:
        bounds = set.circle[d][j].rect.normalized();
        anchor = set.circle[d][j].rect.topLeft();
        return true;
    case CammerSingleton::ShapePolygon: {
        const RePolygon& poly = set.polygon[d][j];
        if (poly.count <= 0 || poly.count > RePolygon::kMaxPoints)
            return false;
        bounds = QPolygon(QVector<QPoint>(poly.points, poly.points + poly.count)).boundingRect();
        anchor = poly.points[0];
        return true;
    }
    default:
        return false;
    }
}

// Draws the ROI's shape in screen coordinates; false for an unknown shape. anchor: where its text
// goes (top-left corner of a rectangle or of a ring's square, first vertex of a polygon).
bool drawShape(QPainter& painter, const CammerSingleton& set, int d, int j, QPoint& anchor)
{
    QRect bounds;
    if (!shapeBounds(set, d, j, bounds, anchor))
        return false;
    switch (set.shapeType[d][j]) {
    case CammerSingleton::ShapeRect:
        set.rect[d][j].Draw(painter);
        break;
    case CammerSingleton::ShapeCircle:
        set.circle[d][j].Draw(painter);
        break;
    default:
        set.polygon[d][j].Draw(painter);
        break;
    }
    return true;
}

// ROI j's outline as the set draws it, in screen coordinates: a rectangle's or a polygon's edges, a
// ring's two circles; empty for an unknown shape.
QPainterPath outlinePath(const CammerSingleton& set, int d, int j)
{
    QPainterPath path;
    switch (set.shapeType[d][j]) {
    case CammerSingleton::ShapeRect:
        path.addRect(QRectF(set.rect[d][j].rect.normalized()));
        break;
    case CammerSingleton::ShapeCircle: {
        const Circle& c = set.circle[d][j];
        path.addEllipse(QRectF(c.rect));
        if (c.innerRadius > 0)
            path.addEllipse(QRectF(c.centerX - c.innerRadius, c.centerY - c.innerRadius, 2 * c.innerRadius,
                                   2 * c.innerRadius));
        break;
    }
    case CammerSingleton::ShapePolygon: {
        const RePolygon& poly = set.polygon[d][j];
        if (poly.count > 0 && poly.count <= RePolygon::kMaxPoints) {
            path.addPolygon(QPolygonF(QPolygon(QVector<QPoint>(poly.points, poly.points + poly.count))));
            path.closeSubpath();
        }
        break;
    }
    default:
        break;
    }
    return path;
}

int isqrt(int v) { return v > 0 ? int(std::sqrt(double(v))) : 0; }
// A circle in the box from p - 5 to p + 4 in both axes.
void markPoint(QPainter& painter, QPoint p)
{
    painter.drawEllipse(QRect(QPoint(p.x() - 5, p.y() - 5), QPoint(p.x() + 4, p.y() + 4)));
}

} // namespace viewpaint
