#pragma once
// What the files that paint the camera view share: cammerwidget_paint.cpp (the modes and their
// steps), cammerwidget_picture.cpp (the picture under the texts) and cammerwidget_textplace.cpp
// (where the texts go over it).
#include <QPoint>
#include <QRect>
#include <QTransform>
#include <QVector>

#include <functional>

class QImage;
class QPainter;
class QWidget;
namespace cv { class Mat; }

namespace viewpaint {

// The status lines at the view's top, in window coordinates: one line.
constexpr int kHeaderHeight = 50;
// The least size (screen pixels) a text reaches the screen in.
constexpr double kLeastScreenSize = 14;

// The picture drawn over the whole widget: one scaled copy, smooth unless it has the screen size
// (`smooth` false: the painter scales it, pixel by pixel).
void drawStretched(QPainter& painter, const QWidget& w, const QImage& image, bool smooth);
// The image has the screen's size: it is drawn as it is.
bool screenSized(const QImage& image);
// The image smoothly scaled to w x h as drawStretched scales it; the result may share `buffer`'s
// pixels (any thread, each with its own buffer).
QImage smoothlyScaled(const QImage& image, int w, int h, cv::Mat& buffer);
// A frame (CV_8UC4 colour: copied; CV_8UC1 grey g: red = green = blue = g) into the CV_8UC4 `rgb`,
// reusing its pixels when it has the frame's size (any thread).
void frameIn32Bits(const cv::Mat& frame, cv::Mat& rgb);
// How many conversions and smooth scalings of a picture the calling thread made so far.
int picturesMadeOnThisThread();

// The least font size (window pixels) of a text painted through a window scale of `scaleX` by
// `scaleY` that still reads: 16 screen pixels in the narrower direction.
int readableSize(float scaleX, float scaleY);
// The left end of a text block's first baseline (window coordinates) nearest to `preferred` where
// the bands bandsAt(place) gives (widget pixels) lie inside `inside` and cover none of `taken`:
// first along the preferred line, then on every line from `top` to `bottom` (5 px apart). The
// places tried on a line are the preferred x, the left edge, flush with the right edge and just
// beside each taken area. False when no place is free.
bool nearestFreePlace(const std::function<QVector<QRect>(const QPoint&)>& bandsAt, const QPoint& preferred,
                      int top, int bottom, int width, const QRect& inside, const QVector<QRect>& taken,
                      const QTransform& window, QPoint& place);

} // namespace viewpaint
