/*
 * Keeps a ring in two forms, a screen shape that is edited and an image shape derived from it, and
 * turns the latter into a pixel mask. Centre, outer radius and bounding square describe the same
 * circle, so a change to one goes through UpdateRect or UpdateAll to realign the others. The image
 * fields follow only when setImageRect runs, which has to come after such a change and before
 * UpdateMask.
 */
#include "params/circle.h"

#include "params/shapesupport.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>

static_assert(std::is_trivially_copyable_v<Circle>, "copied and compared as raw memory");

Circle::Circle()
{
    shapes::zeroFill(this);
    // Zeroed bytes are not an empty QRect: right and bottom at 0 mean width 1, while the default
    // one has width 0.
    rect = QRect();
    imageRect = QRect();
    activeHandle = -1;
    selected = false;
    innerRadius = 0;
    scaleX = scaleY = 1.0f;  // 1:1 until the view sets its divisors
    UpdateAll();
}

void Circle::setShowA(float sx, float sy)
{
    scaleX = sx;
    scaleY = sy;
}

void Circle::UpdateRect()
{
    if (innerRadius > radius)
        innerRadius = radius;
    else if (innerRadius < 0)
        innerRadius = 0;
    // the ring never reaches past the top or left screen edge; the inner radius is not clamped
    // again when the outer one shrinks here
    if (radius > centerX)
        radius = centerX;
    if (radius > centerY)
        radius = centerY;
    rect = QRect(centerX - radius, centerY - radius, 2 * radius, 2 * radius);
}

// Fits the circle into the top-left corner of rect: 101 by 60 at (10, 20) gives radius 30 and
// centre (40, 50), and UpdateRect then shrinks rect to 60 by 60.
void Circle::UpdateAll()
{
    const int r = std::min(rect.width() / 2, rect.height() / 2);
    radius = r;
    centerX = rect.left() + r;
    centerY = rect.top() + r;
    UpdateRect();
}

bool Circle::PtInCtrl(QPoint p, int* handle)
{
    activeHandle = -1;
    if (selected) {
        const long long ddx = p.x() - centerX, ddy = p.y() - centerY;
        const long long d2 = ddx * ddx + ddy * ddy;
        const long long lo = radius - 20, hi = radius + 20;
        if (lo * lo <= d2 && d2 <= hi * hi) {
            // Near an axis through the centre the point takes an odd handle, otherwise the even
            // one of its quadrant. With centre (200, 200) and radius 100, (210, 105) lies in the
            // band of 80 to 120, near the vertical axis and above the centre: handle 1.
            if (std::abs(centerX - p.x()) < 20)
                activeHandle = p.y() <= centerY ? 1 : 5;
            else if (std::abs(centerY - p.y()) < 20)
                activeHandle = p.x() < centerX ? 7 : 3;
            else if (p.x() < centerX)
                activeHandle = p.y() > centerY ? 0 : 6;
            else
                activeHandle = p.y() > centerY ? 2 : 4;
        }
    }
    if (handle)
        *handle = activeHandle;
    return activeHandle >= 0;
}

bool Circle::Contains(QPoint p) const
{
    return rect.left() - 20 <= p.x() && p.x() <= rect.right() + 20 && rect.top() - 20 <= p.y()
        && p.y() <= rect.bottom() + 20;
}

void Circle::Resize(int, QPoint, QPoint to)
{
    // Only the distance from the fixed centre counts: an offset of (30, 40) gives radius 50.
    const float ddx = float(to.x() - centerX), ddy = float(to.y() - centerY);
    radius = static_cast<int>(sqrtf(ddx * ddx + ddy * ddy));
    UpdateRect();
}

void Circle::setImageRect()
{
    imageRadius = static_cast<int>(lrintf((radius / scaleX + radius / scaleY) * 0.5f));
    imageInnerRadius = static_cast<int>(lrintf((innerRadius / scaleX + innerRadius / scaleY) * 0.5f));
    imageCenterX = static_cast<int>(centerX / scaleX);
    imageCenterY = static_cast<int>(centerY / scaleY);
    // The averaged radius can exceed a centre coordinate: radius and centre 120 with divisors 2
    // and 4 give radius 45 but centre (60, 30), so it drops to 30.
    if (imageRadius > imageCenterX)
        imageRadius = imageCenterX;
    if (imageRadius > imageCenterY)
        imageRadius = imageCenterY;
    const int r = imageRadius;
    imageRect = QRect(imageCenterX - r, imageCenterY - r, 2 * r, 2 * r);
}

cv::Mat Circle::UpdateMask() const
{
    const int r = imageRadius;
    if (r <= 0)
        return cv::Mat();
    const long long outer = (long long)r * r, inner = (long long)imageInnerRadius * imageInnerRadius;
    cv::Mat mask(2 * r, 2 * r, CV_8UC1);
    for (int i = 0; i < 2 * r; ++i) {
        uchar* row = mask.ptr<uchar>(i);
        const long long di = i - r;
        for (int j = 0; j < 2 * r; ++j) {
            const long long dj = j - r;
            const long long d2 = dj * dj + di * di;
            // The outer bound is exclusive, the inner one inclusive: inner radius 0 keeps the
            // centre pixel, and equal radii give an all-zero mask.
            row[j] = (inner <= d2 && d2 < outer) ? 255 : 0;
        }
    }
    return mask;
}

void Circle::Draw(QPainter& painter) const
{
    painter.save();
    QPen pen = painter.pen();
    pen.setWidth(3);
    painter.setPen(pen);
    if (selected) {
        shapes::drawHandle(painter, centerX, rect.top(), activeHandle == 1);
        shapes::drawHandle(painter, rect.right(), centerY, activeHandle == 3);
        shapes::drawHandle(painter, centerX, rect.bottom(), activeHandle == 5);
        shapes::drawHandle(painter, rect.left(), centerY, activeHandle == 7);
        pen.setColor(Qt::magenta);
    }
    painter.setPen(pen);
    painter.drawEllipse(rect);
    pen.setColor(Qt::yellow);
    painter.setPen(pen);
    painter.drawEllipse(QRect(centerX - innerRadius, centerY - innerRadius, 2 * innerRadius, 2 * innerRadius));
    painter.restore();
}
