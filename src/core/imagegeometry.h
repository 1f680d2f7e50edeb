#pragma once
// Whole-pixel and rotating moves of 8-bit images, the near-point and near-edge tests of the
// ROI handles, and clamping of screen coordinates into the screen (gShowW x gShowH).
#include <QPoint>
#include <QRect>
#include <opencv2/core/mat.hpp>

// dst receives src moved right by dx and down by dy; pixels with no source are 0.
// dst is (re)allocated when its size or type differs from src; src and dst may share data.
void MoveImage(cv::Mat src, cv::Mat& dst, int dx, int dy);

// dst receives src moved by shift, then rotated by angle degrees (counter-clockwise on screen)
// about centre, a point of the unmoved image. Same size as src; uncovered pixels are 0.
// The image is padded to a square of 1.414 x its larger side first, so that nothing the
// rotation brings back into view has been cut off by the move.
void TransformImage(cv::Mat src, cv::Mat& dst, cv::Point shift, cv::Point centre, double angle);

// Near tests of the ROI handles; tol is clamped to 3..50 first and the distance must be below it.
bool PointAround(QPoint a, QPoint b, int tol);
bool LineAround(int a, int b, int tol);
// |a - b| below the tolerance and lo <= c <= hi: a touch near a straight edge between its ends.
bool LineAround(int a, int b, int c, int lo, int hi, int tol);

// Clamps one screen coordinate into [3, limit - 3], the limit being gShowW when isX is non-zero,
// else gShowH. The four-argument forms take the camera image size from their callers but clamp
// screen coordinates, so w and h are not used.
void CheckInRange(int* v, int isX);
void CheckInRange(int* v, int isX, int w, int h);
// Orders the corners of r, then either moves it inside the screen keeping its size (right and
// bottom last, so an oversize rectangle ends with its right and bottom edges inside) or clamps
// every edge on its own.
void CheckInRange(QRect* r, bool keepSize);
void CheckInRange(QRect* r, int w, int h, bool keepSize);

// Kept for its callers' signature; does nothing.
void Threshold(const cv::Mat& src, const cv::Mat& mask, cv::Mat dst, int lo, int hi);

// Where an ROI's image rectangle meets a frame of frameW x frameH pixels. A ring's image square
// may reach past the frame (its image radius averages two different divisors); whoever cuts the
// frame with an ROI uses this instead of the raw rectangle. frameRoi is the part of the frame,
// maskRoi the same pixels inside the ROI's mask (origin at the rectangle's top-left corner).
// False, with both empty, when nothing of the rectangle lies inside the frame.
bool clipImageRect(const QRect& imageRect, int frameW, int frameH, cv::Rect& frameRoi, cv::Rect& maskRoi);
