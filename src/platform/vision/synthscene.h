#pragma once
// Seeded synthetic mould scenes with known answers, shared by the tests and the benchmarks.
//
// A scene is a template picture of a mould plate (a grid of cavities with pins, inserts and
// engraved marks on a lightly textured plate). Frames are rendered from it under a known pose
// (shift, rotation, perspective), brightness gain and offset, sensor noise and injected defects
// of known size and contrast. The same seed always gives the same pictures.
#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace synth {

struct SceneLayout {
    int width = 640;
    int height = 480;
    int cavitiesX = 3;   // grid of cavities
    int cavitiesY = 2;
    bool colour = false; // 4 bytes per pixel (byte 0 blue, 1 green, 2 red, 3 zero) instead of grey
    double texture = 3.0;  // standard deviation of the plate's fine texture, grey levels
    uint64_t seed = 1;
    // Cavities (row by row, from 0) whose insert is missing: the cavity floor shows instead.
    // Everything else is drawn as in the same layout with every insert.
    std::vector<int> missingInserts;
};

// A layout of the given size and grid; the rest as default.
SceneLayout sized(int width, int height, int cavitiesX = 3, int cavitiesY = 2, bool colour = false, uint64_t seed = 1);

struct Scene {
    cv::Mat image;                  // CV_8UC1, or CV_8UC4 for colour
    std::vector<cv::Rect> cavities; // cavity rectangles in template pixels, row by row
    std::vector<cv::Rect> inserts;  // the insert of each cavity (also where it is missing)
};

Scene mould(const SceneLayout& layout);

// Where the frame sees the template: a frame pixel p shows template pixel H^-1 p.
struct Pose {
    double dx = 0, dy = 0;   // shift in pixels
    double angle = 0;        // degrees, counter-clockwise on screen, about the image centre
    double perspective = 0;  // pixels by which the top corners move inwards (keystone)
};
cv::Mat homography(const Pose& pose, cv::Size size);  // 3x3 CV_64F, template -> frame

struct Lighting {
    double gain = 1.0;    // brightness factor (1.1 = 10 % brighter)
    double offset = 0.0;  // added grey levels
    double noise = 0.0;   // standard deviation of Gaussian sensor noise, grey levels
};

// A round flaw: every pixel of the disc shows the template value at that point moved by contrast
// grey levels (darker on bright ground, brighter on dark ground, by the template value at the
// centre). It is part of the scene: the frame's lighting and noise apply to it as to the rest.
// On a colour scene a non-zero colourShift is added to bytes 0, 1 and 2 instead: a flaw of
// another colour.
// A solid flaw (solid = true) is an object lying there instead: the disc shows one grey level,
// contrast grey levels off the mean of the ring around it (darker on bright surroundings), with
// the soft edge of a lens.
struct Defect {
    cv::Point2d centre;    // frame pixels
    int diameter = 15;
    int contrast = 60;
    cv::Scalar colourShift;
    bool solid = false;
};

// What a part left in the mould, or a part that came out wrong, does to a region of the scene.
// Changes are made to the scene before it is rendered: the frame's pose, light and noise apply
// to them as to the rest.
struct Change {
    enum Kind {
        Cover,     // something flat lies there: every pixel becomes `level` (grey on colour scenes)
        Texture,   // a foreign object of another texture: grains of `grain` pixels around `level`
                   // with a spread of `spread` grey levels
        Tint,      // a translucent part: every value times `factor`
        Contrast,  // the values pulled towards the region's mean: mean + (v - mean) x `factor`
        Paste,     // a piece of another surface: `piece` (8-bit grey, at least the area's size)
                   // laid there from its top left corner
    };
    Kind kind = Cover;
    cv::Rect area;  // template pixels; the part outside the scene is left out
    double level = 128;
    double factor = 1.0;
    double spread = 40;
    int grain = 4;
    uint64_t seed = 1;
    cv::Mat piece;
};
Change cover(const cv::Rect& area, double level);
Change texture(const cv::Rect& area, double level, double spread, uint64_t seed);
Change tint(const cv::Rect& area, double factor);
Change contrast(const cv::Rect& area, double factor);
Change paste(const cv::Rect& area, const cv::Mat& piece);

// The scene with the changes made, in order.
cv::Mat changed(const cv::Mat& scene, const std::vector<Change>& changes);

// Renders the template through H (template -> frame) at the template's size. Pixels that come
// from outside the template mirror its border, as a camera would keep seeing plate there.
cv::Mat render(const cv::Mat& tpl, const cv::Mat& H, const Lighting& light,
               const std::vector<Defect>& defects, uint64_t seed);

// The scene as a camera sees it in place: the template with sensor noise.
cv::Mat snapshot(const cv::Mat& tpl, double noise, uint64_t seed);

// Pixels a defect covers in a frame of the given size (255 inside), to check what was found.
cv::Mat defectMask(const Defect& d, cv::Size size);

// A random pose with |dx|, |dy| <= shift and |angle| <= degrees, from a seeded generator.
Pose jitter(cv::RNG& rng, double shift, double degrees = 0.0);

}  // namespace synth
