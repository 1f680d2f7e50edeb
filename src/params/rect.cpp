/*
 * Holds a rectangle in screen coordinates, lets it be grabbed and dragged by its corners and
 * sides, and derives its image rectangle and mask. PtInCtrl picks a handle and remembers it for
 * Draw; Resize takes the handle number as an argument and changes only the screen rectangle.
 * setImageRect must follow before UpdateMask reflects the change. Handles run clockwise from the
 * top left, 0 to 7, with corners even and sides odd.
 */
#include "params/rect.h"

#include "core/imagegeometry.h"
#include "params/shapesupport.h"

#include <QPainter>

static_assert(std::is_trivially_copyable_v<ClustomRect>, "copied and compared as raw memory");

// QRect() is assigned after the zero fill because zeroed bytes would describe a rectangle of one
// pixel, not an empty one.
ClustomRect::ClustomRect()
{
    shapes::zeroFill(this);
    rect = QRect();
    imageRect = QRect();
    selected = false;
    scaleX = scaleY = 1.0f;  // 1:1 until the view sets its divisors
    activeHandle = -1;
}

void ClustomRect::setShowA(float sx, float sy)
{
    scaleX = sx;
    scaleY = sy;
}

// The corners are tried before the sides, since a point near a corner can also lie near the two
// sides that meet there. When unselected, or on a miss, -1 is stored and reported.
bool ClustomRect::PtInCtrl(QPoint p, int* handle)
{
    activeHandle = -1;
    if (selected) {
        const int x1 = rect.left(), y1 = rect.top(), x2 = rect.right(), y2 = rect.bottom();
        const int w = rect.width(), h = rect.height();
        if (PointAround(QPoint(x1, y1), p, 20))
            activeHandle = 0;
        else if (PointAround(QPoint(x2, y1), p, 20))
            activeHandle = 2;
        else if (PointAround(QPoint(x1, y2), p, 20))
            activeHandle = 6;
        else if (PointAround(QPoint(x2, y2), p, 20))
            activeHandle = 4;
        else if (LineAround(x1, p.x(), p.y(), y1, y2, w / 4))
            activeHandle = 7;
        else if (LineAround(x2, p.x(), p.y(), y1, y2, w / 4))
            activeHandle = 3;
        else if (LineAround(y1, p.y(), p.x(), x1, x2, h / 4))
            activeHandle = 1;
        else if (LineAround(y2, p.y(), p.x(), x1, x2, h / 4))
            activeHandle = 5;
    }
    if (handle)
        *handle = activeHandle;
    return activeHandle >= 0;
}

// The margin of 20 lets a press just outside the outline, where a handle can still be grabbed,
// count as a hit.
bool ClustomRect::Contains(QPoint p) const
{
    return rect.left() - 20 <= p.x() && p.x() <= rect.right() + 20 && rect.top() - 20 <= p.y()
        && p.y() <= rect.bottom() + 20;
}

// A corner moves two edges, a side one, and a handle outside 0 to 7 none. Nothing is clamped, so
// dragging an edge past its opposite leaves a rectangle with swapped corners, which UpdateMask
// answers with an empty Mat.
void ClustomRect::Resize(int handle, QPoint from, QPoint to)
{
    const QPoint d = to - from;
    const bool movesX = handle == 0 || handle == 2 || handle == 3 || handle == 4 || handle == 6 || handle == 7;
    const bool movesY = handle >= 0 && handle <= 6 && handle != 3;
    if (handle == 0 || handle == 6 || handle == 7)
        rect.setLeft(rect.left() + d.x());
    if (handle == 2 || handle == 3 || handle == 4)
        rect.setRight(rect.right() + d.x());
    if (handle == 0 || handle == 1 || handle == 2)
        rect.setTop(rect.top() + d.y());
    if (handle == 4 || handle == 5 || handle == 6)
        rect.setBottom(rect.bottom() + d.y());
    // An axis that did not move keeps the offset of an earlier call.
    if (movesX)
        dx = d.x();
    if (movesY)
        dy = d.y();
}

void ClustomRect::setImageRect()
{
    const int x = shapes::toImage(rect.left(), scaleX);
    const int y = shapes::toImage(rect.top(), scaleY);
    // the converted width, not the difference of two rounded corners
    const int w = shapes::toImage(rect.width(), scaleX);
    const int h = shapes::toImage(rect.height(), scaleY);
    // QRect's corners are inclusive: x = 10 and w = 5 give the columns 10 to 14.
    imageRect.setCoords(x, y, x + w - 1, y + h - 1);
}

cv::Mat ClustomRect::UpdateMask() const
{
    // a rectangle stored with swapped corners has a negative size: no pixel belongs to it
    if (imageRect.width() <= 0 || imageRect.height() <= 0)
        return cv::Mat();
    return cv::Mat(imageRect.height(), imageRect.width(), CV_8UC1, cv::Scalar(255));
}

void ClustomRect::Draw(QPainter& painter) const
{
    painter.save();
    QPen pen = painter.pen();
    pen.setWidth(3);
    painter.setPen(pen);
    if (!selected) {
        painter.drawRect(rect);
    } else {
        // In this order corner i is handle 2 * i, and the side from corner i to the next is handle
        // 2 * i + 1. For i = 1 that is the right side, 3; for i = 3 the modulo closes the outline
        // with the left side, 7.
        const QPoint corners[4] = {rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()};
        for (int i = 0; i < 4; ++i)
            shapes::drawHandle(painter, corners[i].x(), corners[i].y(), activeHandle == 2 * i);
        for (int i = 0; i < 4; ++i) {
            pen.setColor(activeHandle == 2 * i + 1 ? Qt::yellow : Qt::magenta);
            painter.setPen(pen);
            painter.drawLine(corners[i], corners[(i + 1) % 4]);
        }
    }
    painter.restore();
}
