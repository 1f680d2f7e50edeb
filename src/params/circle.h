#pragma once
// Ring ROI (an inner radius of 0 is a full disc). A plain fixed-size value, compared and copied
// as raw memory by its owners.
#include <QPoint>
#include <QRect>
#include <opencv2/core/mat.hpp>

class QPainter;

class Circle {
public:
    Circle();

    bool IsSelected() const { return selected; }
    void SetSelected(bool s) { selected = s; }
    void setShowA(float sx, float sy);

    bool PtInCtrl(QPoint p, int* handle);  // only the outer circle has handles
    bool Contains(QPoint p) const;
    void Resize(int handle, QPoint from, QPoint to);  // the outer circle passes through `to`
    void GetRectExt(QRect& out) const { out = rect; }

    void UpdateRect();  // clamps the radii, then rect from centre and radius
    void UpdateAll();   // centre and radius from rect, then UpdateRect
    // Image centre and radii. With different divisors the image square may reach past the frame
    // on the right or bottom; the stored shape is kept and users of imageRect clip to the frame.
    void setImageRect();
    cv::Mat UpdateMask() const;
    void Draw(QPainter& painter) const;

    QRect rect;       // bounding square of the outer circle, screen coordinates
    QRect imageRect;
    int centerX, centerY, radius, innerRadius;
    int imageCenterX, imageCenterY, imageRadius, imageInnerRadius;
    bool selected;
    float scaleX, scaleY;
    int activeHandle;
};
