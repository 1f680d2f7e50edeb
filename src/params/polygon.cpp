/*
 * Keeps a polygon as screen vertices plus a copy in image pixels, and turns the copy into a byte
 * mask. Screen points are the source: setImageRect converts them with the stored scales and then
 * calls BoundingRect, which derives the hit rectangle and the image rectangle. UpdateMask relies
 * on both being current, because it fills imagePoints into a mask of imageRect's size. PtInCtrl
 * remembers the vertex it found, and Draw highlights that one. The mask can be computed in two
 * ways, by scanline and by testing each pixel, with the same result intended.
 */
#include "params/polygon.h"

#include "core/globals.h"
#include "core/imagegeometry.h"
#include "params/shapesupport.h"

#include <QPainter>
#include <algorithm>
#include <climits>
#include <opencv2/imgproc.hpp>
#include <vector>

static_assert(std::is_trivially_copyable_v<RePolygon>, "copied and compared as raw memory");

namespace {

// A negative n gives an empty contour instead of a huge size_t allocation.
std::vector<cv::Point> contourOf(const QPoint* pts, int n)
{
    std::vector<cv::Point> c(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        c[size_t(i)] = cv::Point(pts[i].x(), pts[i].y());
    return c;
}

bool strictlyInside(const std::vector<cv::Point>& contour, int x, int y)
{
    if (contour.empty())
        return false;
    // Without distance measuring, the test yields a positive value inside, 0 on the outline and a
    // negative one outside, so > 0 leaves the outline out.
    return cv::pointPolygonTest(contour, cv::Point2f(float(x), float(y)), false) > 0;
}

long long floorDiv(long long a, long long b)  // b > 0
{
    // C++ division truncates towards zero, so a negative inexact quotient is one too high: -7 / 2
    // gives -3 with remainder -1, and the step down makes it -4.
    long long q = a / b;
    if ((a % b != 0) && (a < 0))
        --q;
    return q;
}

struct Edge {
    int ymin, ymax;  // the edge crosses rows ymin .. ymax - 1 (half-open, like the per-pixel test)
    // A point on the edge and its slope dxdy_num / den. den keeps the sign of the edge's direction
    // and is never 0, because horizontal edges are not stored.
    long long x0, y0, dxdy_num, den;
};

} // namespace

// Even-odd scanline fill that equals the per-pixel strict point-in-polygon test:
// - a row y meets every edge with min(y0, y1) <= y < max(y0, y1) once, at a rational x;
// - a pixel is inside when an odd number of those crossings lie right of it; with the crossings
//   sorted that is the spans [ceil(c1), ceil(c2) - 1], [ceil(c3), ceil(c4) - 1], ...;
// - then every pixel on the outline is cleared: integer crossings, vertices and horizontal edges.
cv::Mat polygonMaskScanline(const QPoint* pts, int n, const QRect& rect)
{
    const int W = rect.width(), H = rect.height();
    if (W <= 0 || H <= 0)
        return cv::Mat();
    cv::Mat mask(H, W, CV_8UC1, cv::Scalar(0));
    if (n <= 0)
        return mask;
    const int left = rect.left(), top = rect.top(), right = rect.right(), bottom = rect.bottom();

    std::vector<Edge> edges;
    edges.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        // Vertex 0 is paired with the last one, which closes the outline.
        const QPoint a = pts[i == 0 ? n - 1 : i - 1], b = pts[i];
        if (a.y() == b.y())
            continue;  // horizontal: never crossed, only its pixels are outline
        Edge e;
        e.ymin = std::min(a.y(), b.y());
        e.ymax = std::max(a.y(), b.y());
        // Row ymax no longer belongs to the edge, hence <= against top but a strict > against
        // bottom.
        if (e.ymax <= top || e.ymin > bottom)
            continue;
        e.x0 = a.x();
        e.y0 = a.y();
        e.dxdy_num = b.x() - a.x();
        e.den = b.y() - a.y();
        edges.push_back(e);
    }
    // Sorted by first row, the edges can be taken up with one index that only moves forward.
    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.ymin < r.ymin; });

    // Points into edges, which must not grow or be reordered from here on.
    std::vector<const Edge*> active;
    std::vector<int> xs;
    std::vector<int> onEdge;
    size_t next = 0;
    for (int y = top; y <= bottom; ++y) {
        // On the first row this also takes up edges that began above the rectangle.
        while (next < edges.size() && edges[next].ymin <= y)
            active.push_back(&edges[next++]);
        active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge* e) { return e->ymax <= y; }),
                     active.end());
        if (active.empty()) {
            if (next == edges.size())
                break;
            continue;
        }
        xs.clear();
        onEdge.clear();
        for (const Edge* e : active) {
            // x = x0 + (y - y0) * (x1 - x0) / (y1 - y0) as num / den with den > 0
            long long num = e->x0 * e->den + (y - e->y0) * e->dxdy_num;
            long long den = e->den;
            if (den < 0) {
                num = -num;
                den = -den;
            }
            const long long c = -floorDiv(-num, den);  // ceil
            // Half the int range leaves room for the - 1 taken from a span's end below.
            const long long clamped = std::clamp<long long>(c, INT_MIN / 2, INT_MAX / 2);
            xs.push_back(int(clamped));
            if (num % den == 0)
                onEdge.push_back(int(clamped));
        }
        std::sort(xs.begin(), xs.end());
        uchar* row = mask.ptr<uchar>(y - top);
        // Crossings pair up because a closed outline meets a row an even number of times. With xs
        // = {2, 5} pixels 2 to 4 are filled.
        for (size_t k = 0; k + 1 < xs.size(); k += 2) {
            const int from = std::max(xs[k], left), to = std::min(xs[k + 1] - 1, right);
            if (from <= to)
                std::fill(row + (from - left), row + (to - left) + 1, uchar(255));
        }
        // Has to follow all spans of the row: a span starts on its integer crossing, and another
        // span may cover a crossing as well.
        for (int x : onEdge)
            if (x >= left && x <= right)
                row[x - left] = 0;
    }

    // Clears what the half-open rows miss, such as a vertex at the lower end of its edges. Each
    // vertex is b exactly once; a horizontal edge clears its whole run, any other edge only b.
    for (int i = 0; i < n; ++i) {
        const QPoint a = pts[i == 0 ? n - 1 : i - 1], b = pts[i];
        if (b.y() < top || b.y() > bottom)
            continue;
        uchar* row = mask.ptr<uchar>(b.y() - top);
        const int from = a.y() == b.y() ? std::min(a.x(), b.x()) : b.x();
        const int to = a.y() == b.y() ? std::max(a.x(), b.x()) : b.x();
        for (int x = std::max(from, left); x <= std::min(to, right); ++x)
            row[x - left] = 0;
    }
    return mask;
}

cv::Mat polygonMaskPerPixel(const QPoint* pts, int n, const QRect& rect)
{
    const int W = rect.width(), H = rect.height();
    if (W <= 0 || H <= 0)
        return cv::Mat();
    const std::vector<cv::Point> contour = contourOf(pts, n);
    cv::Mat mask(H, W, CV_8UC1, cv::Scalar(0));
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            if (strictlyInside(contour, rect.left() + j, rect.top() + i))
                mask.at<uchar>(i, j) = 255;
    return mask;
}

// The rectangles are set again after the zero fill because an all-zero QRect covers one pixel: its
// right and bottom edges are inclusive, and the empty QRect() has them at -1.
RePolygon::RePolygon()
{
    shapes::zeroFill(this);
    rect = imageRect = spareRect = QRect();
    selected = hand = false;
    scaleX = scaleY = 1.0f;  // 1:1 until the view sets its divisors
    node = -1;
}

// Only the screen points are filled in. imagePoints and both rectangles need setImageRect, after
// setShowA if the scale is not 1:1. A null pts gives an empty polygon.
RePolygon::RePolygon(int n, QPoint* pts) : RePolygon()
{
    count = std::clamp(n, 0, kMaxPoints);
    if (pts)
        std::copy(pts, pts + count, points);
    else
        count = 0;
}

void RePolygon::setShowA(float sx, float sy)
{
    scaleX = sx;
    scaleY = sy;
}

// An unselected polygon offers no vertices. node is cleared first, so a miss also removes the
// highlight and reports -1 through handle.
bool RePolygon::PtInCtrl(QPoint p, int* handle)
{
    node = -1;
    if (selected) {
        for (int i = 0; i < count; ++i) {
            if (PointAround(points[i], p, 20)) {
                node = i;
                break;
            }
        }
    }
    if (handle)
        *handle = node;
    return node >= 0;
}

bool RePolygon::Contains(QPoint& p) const
{
    // A polygon small in either direction is hit anywhere in its rectangle, since its inside would
    // be hard to click. BoundingRect makes right - left the vertex span plus 19, so a span of 59
    // gives 78 and still uses the rectangle, while 60 goes to the exact test.
    if (rect.right() - rect.left() <= 78 || rect.bottom() - rect.top() <= 78)
        return rect.left() <= p.x() && p.x() <= rect.right() && rect.top() <= p.y() && p.y() <= rect.bottom();
    return strictlyInside(contourOf(points, count), p.x(), p.y());
}

// dx and dy are recorded even when the vertex stays put. A move that would leave the screen is
// dropped whole, not clamped. Neither rectangle is updated here, so BoundingRect has to follow
// before they are used.
void RePolygon::Resize(int i, QPoint from, QPoint to, float sx, float sy)
{
    dx = to.x() - from.x();
    dy = to.y() - from.y();
    if (i < 0 || i >= count)
        return;  // no such vertex
    const int x = points[i].x() + dx, y = points[i].y() + dy;
    if (!(2 < x && x < gShowW - 2 && 2 < y && y < gShowH - 2))
        return;
    points[i] = QPoint(x, y);
    imagePoints[i] = QPoint(shapes::toImage(x, sx), shapes::toImage(y, sy));
}

void RePolygon::BoundingRect()
{
    // With no vertex or one, the image rectangle is empty and UpdateMask returns an empty Mat.
    // With count 0 the first array element is still read, which the fixed-size arrays allow.
    if (count < 2) {
        imageRect = QRect(imagePoints[0].x(), imagePoints[0].y(), 0, 0);
        rect.setCoords(points[0].x() - 20, points[0].y() - 20, points[0].x() - 1, points[0].y() - 1);
        return;
    }
    auto extremes = [this](const QPoint* pts, int& minX, int& minY, int& maxX, int& maxY) {
        minX = maxX = pts[0].x();
        minY = maxY = pts[0].y();
        for (int i = 1; i < count; ++i) {
            minX = std::min(minX, pts[i].x());
            maxX = std::max(maxX, pts[i].x());
            minY = std::min(minY, pts[i].y());
            maxY = std::max(maxY, pts[i].y());
        }
    };
    int minX, minY, maxX, maxY;
    // the last column and row hold no strictly inside pixel, so the image rectangle stops before
    extremes(imagePoints, minX, minY, maxX, maxY);
    imageRect.setCoords(minX, minY, maxX - 1, maxY - 1);
    extremes(points, minX, minY, maxX, maxY);
    rect.setCoords(minX - 20, minY - 20, maxX - 1, maxY - 1);
}

// Converts every vertex anew with scaleX and scaleY, replacing image points that Resize stored
// with its own factors.
void RePolygon::setImageRect()
{
    for (int i = 0; i < count; ++i)
        imagePoints[i] = QPoint(shapes::toImage(points[i].x(), scaleX), shapes::toImage(points[i].y(), scaleY));
    BoundingRect();
}

cv::Mat RePolygon::UpdateMask() const { return polygonMaskScanline(imagePoints, count, imageRect); }

void RePolygon::Draw(QPainter& painter) const
{
    painter.save();
    QPen pen = painter.pen();
    pen.setWidth(3);
    painter.setPen(pen);
    if (selected) {
        // The squares are drawn before the pen turns magenta, so that colour reaches only the
        // outline.
        if (!hand)
            for (int i = 0; i < count; ++i)
                shapes::drawHandle(painter, points[i].x(), points[i].y(), node == i);
        pen.setColor(Qt::magenta);
    }
    painter.setPen(pen);
    painter.drawPolygon(points, count, Qt::OddEvenFill);
    painter.restore();
}
