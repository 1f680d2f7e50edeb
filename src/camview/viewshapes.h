#pragma once
// The areas of a detection as the camera view paints them: their shapes, outlines and the boxes of
// their value texts, in screen coordinates.
#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QString>

class CammerSingleton;
class QFont;
class QPainter;
class QTransform;

namespace viewpaint {

// The status lines at the view's top, in window coordinates: one line, or two with the template's
// time on the template page.
constexpr int kHeaderHeightTemplate = 98;
constexpr int kRoiTextSize = 30;  // the ROIs' value texts

// The image rectangle of ROI j (inclusive corners), null for an unknown shape.
QRect imageRectOf(const CammerSingleton& set, int d, int j);

// Where an ROI's value text goes: the box above its anchor, or inside the ROI where the box would
// reach into the status lines at the view's top. t: the painter's transform for the ROIs.
// `font`: the labels' font, whose box grows upwards by as much as its line is taller than at their
// own size, and wider where `text` needs more (a small view raises the font): the box clips it.
QRect roiTextBox(const QPoint& anchor, bool templateSource, const QTransform& t, float windowScaleY, const QFont& font,
                 const QString& text);

// An ROI's outline in screen coordinates with the anchor of its text; false for an unknown shape.
bool shapeBounds(const CammerSingleton& set, int d, int j, QRect& bounds, QPoint& anchor);

// Draws the ROI's shape in screen coordinates; false for an unknown shape. anchor: where its text
// goes (top-left corner of a rectangle or of a ring's square, first vertex of a polygon).
bool drawShape(QPainter& painter, const CammerSingleton& set, int d, int j, QPoint& anchor);

// ROI j's outline as the set draws it, in screen coordinates: a rectangle's or a polygon's edges, a
// ring's two circles; empty for an unknown shape.
QPainterPath outlinePath(const CammerSingleton& set, int d, int j);

int isqrt(int v);
// A circle in the box from p - 5 to p + 4 in both axes.
void markPoint(QPainter& painter, QPoint p);

} // namespace viewpaint
