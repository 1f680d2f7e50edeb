#pragma once
// One sample ROI of the ROI generation: its bounding box in image pixels, a copy of its editing
// mask, its shape kind and copies of its shapes.
#include "params/circle.h"
#include "params/polygon.h"
#include "params/rect.h"

#include <opencv2/core/mat.hpp>

struct stru_RoiInfo {
    int x = 0, y = 0, w = 0, h = 0;
    cv::Mat mask;
    int shapeType = 0;  // 1 rectangle, 2 polygon, 4 ring
    ClustomRect rect;
    Circle circle;
    RePolygon polygon;
};
