#pragma once
// Rectangle ROI. A plain fixed-size value: the detection parameters keep 800 of them and are
// compared and copied as raw memory, so no virtual members, no owning members, no destructor.
#include <QPoint>
#include <QRect>
#include <opencv2/core/mat.hpp>

class QPainter;

class ClustomRect {
public:
    ClustomRect();

    bool IsSelected() const { return selected; }
    void SetSelected(bool s) { selected = s; }
    void setShowA(float sx, float sy);

    // Handle under p (corners first, then the sides), -1 when none or not selected.
    bool PtInCtrl(QPoint p, int* handle);
    bool Contains(QPoint p) const;                // inside rect grown by 20 pixels
    void Resize(int handle, QPoint from, QPoint to);
    void GetRectExt(QRect& out) const { out = rect; }

    void setImageRect();
    cv::Mat UpdateMask() const;  // imageRect's size, all 255; empty for an unordered rectangle
    void Draw(QPainter& painter) const;

    QRect rect;        // screen coordinates
    QRect imageRect;   // image coordinates
    bool selected;
    int dx, dy;        // offsets of the last Resize, per axis that moved
    float scaleX, scaleY;
    int activeHandle;  // handle of the last PtInCtrl, -1 none
};
