/*
 * Moves and rotates images, tests whether points and edges lie close together, and keeps
 * coordinates and rectangles inside their bounds. TransformImage pads the image, shifts it with
 * MoveImage, rotates it and cuts the original area out again. The screen clamps share one margin
 * of 3 pixels and read gShowW and gShowH at each call, so the screen size must be set first.
 */
#include "core/imagegeometry.h"

#include "core/globals.h"

#include <algorithm>
#include <cstdlib>
#include <opencv2/imgproc.hpp>

namespace {

bool sharesMemory(const cv::Mat& a, const cv::Mat& b)
{
    if (a.empty() || b.empty())
        return false;
    // Compares the whole buffers, not the visible parts, so two separate regions of one image also
    // count as sharing.
    return a.datastart < b.dataend && b.datastart < a.dataend;
}

int clampTolerance(int tol) { return std::clamp(tol, 3, 50); }

void clampCoordinate(int* v, int limit)
{
    if (*v <= 2)
        *v = 3;
    else if (*v >= limit - 2)
        *v = limit - 3;
}

} // namespace

void MoveImage(cv::Mat src, cv::Mat& dst, int dx, int dy)
{
    if (sharesMemory(src, dst))
        src = src.clone();  // shifting in place would read pixels already overwritten
    // create keeps a buffer of matching size and type, and setTo then wipes it; a source sharing
    // that buffer must have been cloned before this.
    dst.create(src.size(), src.type());
    dst.setTo(cv::Scalar::all(0));
    const int w = src.cols, h = src.rows;
    // 64-bit so that offsets near the int limits cannot wrap into the image
    const long long lx = dx, ly = dy;
    // A shift of a full width or height leaves nothing visible, so dst stays all 0.
    if (w == 0 || h == 0 || std::llabs(lx) >= w || std::llabs(ly) >= h)
        return;
    const int cw = w - std::abs(dx), ch = h - std::abs(dy);
    // With w 640 and dx 10, 630 columns go from x 0 to x 10; with dx -10 they go from x 10 to x 0.
    const cv::Rect from(std::max(0, -dx), std::max(0, -dy), cw, ch);
    const cv::Rect to(std::max(0, dx), std::max(0, dy), cw, ch);
    src(from).copyTo(dst(to));
}

void TransformImage(cv::Mat src, cv::Mat& dst, cv::Point shift, cv::Point centre, double angle)
{
    if (src.empty()) {
        dst.release();
        return;
    }
    const int w = src.cols, h = src.rows;
    // For 640 x 480, s is 904, padX 132 and padY 212, giving a canvas of 904 x 904.
    const int s = static_cast<int>(std::max(w, h) * 1.414);
    const int padX = (s - w) / 2, padY = (s - h) / 2;
    // The engine calls this on every frame: keep the three canvases between calls.
    thread_local cv::Mat padded, moved, turned;
    cv::copyMakeBorder(src, padded, padY, padY, padX, padX, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    MoveImage(padded, moved, shift.x, shift.y);
    // centre is given in src coordinates, so the padding is added: (320, 240) becomes (452, 452)
    // in that canvas.
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(static_cast<float>(centre.x + padX),
                                                          static_cast<float>(centre.y + padY)),
                                              angle, 1.0);
    cv::warpAffine(moved, turned, m, moved.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    // Copying keeps dst from pointing into the canvas that the next call on this thread
    // overwrites.
    turned(cv::Rect(padX, padY, w, h)).copyTo(dst);
}

bool PointAround(QPoint a, QPoint b, int tol)
{
    const int t = clampTolerance(tol);
    // The test is a square, not a circle, and strict: tol 0 counts as 3, so a difference of 2
    // passes and 3 does not.
    return std::abs(a.x() - b.x()) < t && std::abs(a.y() - b.y()) < t;
}

bool LineAround(int a, int b, int tol) { return std::abs(a - b) < clampTolerance(tol); }

bool LineAround(int a, int b, int c, int lo, int hi, int tol)
{
    return LineAround(a, b, tol) && lo <= c && c <= hi;
}

void CheckInRange(int* v, int isX) { clampCoordinate(v, isX ? gShowW : gShowH); }

void CheckInRange(int* v, int isX, int, int) { CheckInRange(v, isX); }

void CheckInRange(QRect* r, bool keepSize)
{
    int left = r->left(), top = r->top(), right = r->right(), bottom = r->bottom();
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    if (keepSize) {
        // Both edges move by the same amount: left -5 and right 94 become 3 and 102, still 100
        // pixels wide.
        if (left <= 2) {
            right += 3 - left;
            left = 3;
        }
        if (top <= 2) {
            bottom += 3 - top;
            top = 3;
        }
        if (right >= gShowW - 2) {
            left -= right - (gShowW - 3);
            right = gShowW - 3;
        }
        if (bottom >= gShowH - 2) {
            top -= bottom - (gShowH - 3);
            bottom = gShowH - 3;
        }
    } else {
        clampCoordinate(&left, gShowW);
        clampCoordinate(&right, gShowW);
        clampCoordinate(&top, gShowH);
        clampCoordinate(&bottom, gShowH);
    }
    r->setCoords(left, top, right, bottom);
}

void CheckInRange(QRect* r, int, int, bool keepSize) { CheckInRange(r, keepSize); }

void Threshold(const cv::Mat&, const cv::Mat&, cv::Mat, int, int) {}

bool clipImageRect(const QRect& imageRect, int frameW, int frameH, cv::Rect& frameRoi, cv::Rect& maskRoi)
{
    const cv::Rect whole(imageRect.x(), imageRect.y(), imageRect.width(), imageRect.height());
    frameRoi = cv::Rect();
    maskRoi = cv::Rect();
    if (whole.width <= 0 || whole.height <= 0 || frameW <= 0 || frameH <= 0)
        return false;
    const cv::Rect inside = whole & cv::Rect(0, 0, frameW, frameH);
    if (inside.empty())
        return false;
    frameRoi = inside;
    // A 100 x 50 rectangle at (-10, 20) in a 640 x 480 frame gives frameRoi (0, 20, 90, 50) and
    // maskRoi (10, 0, 90, 50).
    maskRoi = cv::Rect(inside.x - whole.x, inside.y - whole.y, inside.width, inside.height);
    return true;
}
