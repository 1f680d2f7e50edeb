#pragma once
// Polygon ROI, from clicked vertices or a freehand stroke. A plain fixed-size value (about
// 130 KB), compared and copied as raw memory by its owners.
#include <QPoint>
#include <QRect>
#include <opencv2/core/mat.hpp>

class QPainter;

class RePolygon {
public:
    static constexpr int kMaxPoints = 8096;

    RePolygon();
    RePolygon(int n, QPoint* pts);  // n is clamped to 0..kMaxPoints

    bool IsSelected() const { return selected; }
    void SetSelected(bool s) { selected = s; }
    void setShowA(float sx, float sy);
    void SetHand(bool h) { hand = h; }
    bool getHand() const { return hand; }
    void setNode(int n) { node = n; }

    bool PtInCtrl(QPoint p, int* handle);  // lowest vertex near p
    bool Contains(QPoint& p) const;
    // Moves vertex i by to - from unless that leaves the screen; image point with sx, sy.
    void Resize(int i, QPoint from, QPoint to, float sx, float sy);
    void BoundingRect();
    void setImageRect();
    // 255 where the pixel lies strictly inside the polygon of imagePoints (even-odd; pixels on an
    // edge or a vertex are outside), imageRect's size.
    cv::Mat UpdateMask() const;
    void Draw(QPainter& painter) const;

    int count;
    // The vertex arrays (nearly all of a polygon's bytes) are not built point by point: the
    // constructor's zeroFill clears them, and on zeroed memory nothing writes them.
    union { QPoint points[kMaxPoints]; };       // screen coordinates
    union { QPoint imagePoints[kMaxPoints]; };  // image pixels
    QRect rect;                      // screen hit rectangle, grown 20 pixels left and up
    QRect imageRect;
    bool selected;
    bool hand;                       // freehand stroke: no vertex squares
    int dx, dy;
    QRect spareRect;
    float scaleX, scaleY;
    int node;                        // vertex of the last PtInCtrl, -1 none
};

// The mask by the per-pixel definition (a point-in-polygon test for every pixel of rect, pixel
// (0, 0) at rect's top-left corner): the reference the scanline fill of UpdateMask must equal.
cv::Mat polygonMaskPerPixel(const QPoint* pts, int n, const QRect& rect);
// The scanline fill behind UpdateMask, on any vertex list.
cv::Mat polygonMaskScanline(const QPoint* pts, int n, const QRect& rect);
