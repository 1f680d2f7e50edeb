/*
 * Outlines a square handle around a point and leaves its colour set in the painter's pen
 * afterwards.
 */
#include "params/shapesupport.h"

#include <QPainter>

namespace shapes {

void drawHandle(QPainter& painter, int cx, int cy, bool active)
{
    QPen pen = painter.pen();
    pen.setColor(active ? Qt::yellow : Qt::magenta);
    painter.setPen(pen);
    painter.drawRect(QRect(QPoint(cx - 10, cy - 10), QPoint(cx + 9, cy + 9)));
}

} // namespace shapes
