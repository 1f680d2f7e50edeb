#pragma once
// Scenes on real photographs of busy surfaces (tests/engine/data/photos, sources in its README):
// a small round object in a defect ROI, a tenth of a similarity ROI replaced by a flat patch or
// by a piece of another surface, and the clean surface, each as a camera shows it (sensor
// noise, lamp flicker and jitter between template and frame). Every scene follows from its seed.
#include "platform/vision/synthscene.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace photo {

constexpr int kSide = 240;                     // every photograph is kSide x kSide grey
const cv::Rect kRoi(20, 20, 200, 200);         // the ROI judged on it

struct Surface {
    std::string name;
    cv::Mat image;    // 8-bit grey, kSide x kSide
    bool heldOut;     // kept apart while the scoring was tuned
};
// The photographs, loaded once; empty when the folder is missing.
const std::vector<Surface>& surfaces();

// How the camera shows a scene: 2.5 grey levels of sensor noise, the light within +-3 %, the
// frame moved by up to 1.5 px against the template in both directions.
struct Camera {
    double noise = 2.5;
    double gain = 0.03;
    double jitter = 1.5;
};

// The surface turned by quarter turns (0..3): the same texture seen as another crop.
cv::Mat turned(const cv::Mat& image, int quarterTurns);

// The template a camera takes of the surface (noisy, in place).
cv::Mat templateOf(const cv::Mat& surface, const Camera& cam, uint64_t seed);

// A frame of the surface as changed, with the given flaws, under a random pose and light.
cv::Mat frameOf(const cv::Mat& surface, const Camera& cam, cv::RNG& rng, const std::vector<synth::Defect>& flaws,
                uint64_t seed);

// A round object of 15 to 30 px, 60 grey levels off its surroundings, lying wholly inside the
// ROI: solid (one grey level) or a stain (the surface shifted by 60).
synth::Defect smallObject(cv::RNG& rng, bool solid);

// A tenth of the ROI (aspect between 1:2 and 2:1, anywhere inside it) replaced: by a flat patch
// near the mean grey of what it covers, or by a piece of another surface.
struct Replacement {
    synth::Change change;
    bool flat;
};
Replacement tenthReplaced(cv::RNG& rng, const cv::Mat& surface, bool flat, const cv::Mat& other);

// Rates of one surface: how often it happened out of how many.
struct Rate {
    int hits = 0;
    int of = 0;
    double percent() const { return of ? 100.0 * hits / of : 0.0; }
};

// Frames per surface and kind: MM_ACCURACY_FRAMES, or `fallback`.
int framesPerSurface(int fallback);
// Which surfaces a sweep takes: MM_PHOTO_SET=tuning or held-out, every one by default.
bool inSweep(const Surface& s);

}  // namespace photo
