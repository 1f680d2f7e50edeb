#pragma once
// A seeded synthetic view of a mould: a textured steel plate with a grid of cavities, each with
// an ejector pin, and an L-shaped mark in one corner so that rotation shows. Parts can be left
// in cavities; every frame can be shifted and rotated. The same setup always gives the same
// pixels.
//
// "synthetic": {
//   "seed": 1,
//   "cavities": [3, 2],                 columns, rows
//   "noise": 2.0,                       sensor noise (standard deviation, grey levels)
//   "frames": 4,                        frame 0 at rest, the others jittered within
//   "shift": 0, "rotation": 0,          ... this many pixels and degrees,
//   "parts": [[1, 4]],                  ... with a part left in cavity 4 of frame 1;
//   "frames": [ {"dx": 3, "dy": -2, "angle": 1.5, "parts": [0, 5]}, {} ]   or every frame given
// }
#include <QJsonObject>
#include <opencv2/core.hpp>
#include <vector>

struct SimFramePose {
    double dx = 0, dy = 0;     // pixels
    double angle = 0;          // degrees, counter-clockwise on screen, about the centre
    std::vector<int> parts;    // cavities (row by row from 0) holding a part left behind
};

struct SimSceneSetup {
    quint64 seed = 1;
    int columns = 3, rows = 2;
    double noise = 2.0;
    std::vector<SimFramePose> frames{SimFramePose{}};

    static SimSceneSetup fromJson(const QJsonObject& o);
};

// The cavity rectangles of a scene of that size at rest, row by row.
std::vector<cv::Rect> simCavities(const SimSceneSetup& setup, cv::Size size);

// Frame k of the scene: CV_8UC3 (blue, green, red) when colour, else CV_8UC1.
cv::Mat renderSimFrame(const SimSceneSetup& setup, int k, cv::Size size, bool colour);
