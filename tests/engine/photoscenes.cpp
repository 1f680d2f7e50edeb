/*
 * Turns a fixed set of grey photos into test material: templates, camera frames with random pose
 * and light, and flaws placed inside the ROI. Random choices come from the caller's generator, and
 * every draw advances it, so adding or reordering draws changes all scenes that follow for the
 * same seed. Two environment variables set how many frames a sweep runs and which surfaces it
 * covers.
 */
#include "photoscenes.h"

#include <QtGlobal>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace photo {

const std::vector<Surface>& surfaces()
{
    static const std::vector<Surface> all = [] {
        // Tuned on the first eight; the last four were kept apart to check that what was tuned
        // holds on surfaces it never saw.
        const struct {
            const char* name;
            bool heldOut;
        } list[] = {{"brick", false},  {"fabric", false}, {"print", false}, {"grass", false},
                    {"wood", false},   {"orange", false}, {"apple", false}, {"moon", false},
                    {"gravel", true},  {"pcb", true},     {"fur", true},    {"graffiti", true}};
        std::vector<Surface> v;
        for (const auto& e : list) {
            const std::string path = std::string(MM_SOURCE_DIR) + "/tests/engine/data/photos/" + e.name + ".png";
            const cv::Mat img = cv::imread(path, cv::IMREAD_GRAYSCALE);
            // A photo that can't be read comes back empty and fails this test like one of the
            // wrong size; it is left out silently, so the list can be shorter than the table.
            if (img.rows == kSide && img.cols == kSide)
                v.push_back({e.name, img, e.heldOut});
        }
        return v;
    }();
    return all;
}

cv::Mat turned(const cv::Mat& image, int quarterTurns)
{
    // Brings negative turns into 0 to 3 as well: -1 becomes 3, a counterclockwise quarter.
    const int q = ((quarterTurns % 4) + 4) % 4;
    if (q == 0)
        return image.clone();
    cv::Mat out;
    cv::rotate(image, out, q == 1 ? cv::ROTATE_90_CLOCKWISE : q == 2 ? cv::ROTATE_180 : cv::ROTATE_90_COUNTERCLOCKWISE);
    return out;
}

cv::Mat templateOf(const cv::Mat& surface, const Camera& cam, uint64_t seed)
{
    return synth::snapshot(surface, cam.noise, seed);
}

cv::Mat frameOf(const cv::Mat& surface, const Camera& cam, cv::RNG& rng, const std::vector<synth::Defect>& flaws,
                uint64_t seed)
{
    const synth::Pose pose = synth::jitter(rng, cam.jitter);
    synth::Lighting light;
    light.noise = cam.noise;
    light.gain = 1.0 + rng.uniform(-cam.gain, cam.gain);
    return synth::render(surface, synth::homography(pose, surface.size()), light, flaws, seed);
}

synth::Defect smallObject(cv::RNG& rng, bool solid)
{
    synth::Defect d;
    // The upper bound is excluded, so diameters run from 15 to 30.
    d.diameter = rng.uniform(15, 31);
    d.contrast = 60;
    d.solid = solid;
    // Half the diameter plus 3 pixels keeps the whole object inside the ROI: 18 for a diameter of
    // 30.
    const double m = d.diameter / 2.0 + 3;
    // Drawn one at a time, the last coordinate first: the order in which a call's arguments are
    // evaluated is the compiler's own, and a seed must give the same scenes with any compiler.
    const double y = rng.uniform(kRoi.y + m, kRoi.y + kRoi.height - m);
    d.centre = cv::Point2d(rng.uniform(kRoi.x + m, kRoi.x + kRoi.width - m), y);
    return d;
}

Replacement tenthReplaced(cv::RNG& rng, const cv::Mat& surface, bool flat, const cv::Mat& other)
{
    const double area = kRoi.area() / 10.0;
    // Drawn on a log scale, so that half as wide as high is as likely as twice as wide.
    const double aspect = std::exp(rng.uniform(std::log(0.5), std::log(2.0)));
    const int w = int(std::lround(std::sqrt(area * aspect)));
    // Rounded up so the patch never covers less than the tenth: for an area of 1000 and aspect 1,
    // w is 32 and h is 32, giving 1024.
    const int h = int(std::ceil(area / w));
    const int y = kRoi.y + rng.uniform(0, kRoi.height - h + 1);  // y first, as above
    const cv::Rect r(kRoi.x + rng.uniform(0, kRoi.width - w + 1), y, w, h);
    if (flat) {
        const double level = cv::mean(surface(r))[0] + rng.uniform(-20.0, 20.0);
        return {synth::cover(r, level), true};
    }
    // The other image must be at least w by h; the + 1 lets the cut reach its last row.
    const int fromY = rng.uniform(0, other.rows - h + 1);
    const cv::Rect from(rng.uniform(0, other.cols - w + 1), fromY, w, h);
    return {synth::paste(r, other(from).clone()), false};
}

int framesPerSurface(int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("MM_ACCURACY_FRAMES", &ok);
    // Unset, non-numeric, zero and negative values all give the fallback.
    return ok && n > 0 ? n : fallback;
}

bool inSweep(const Surface& s)
{
    const QByteArray set = qgetenv("MM_PHOTO_SET");
    if (set == "tuning")
        return !s.heldOut;
    if (set == "held-out")
        return s.heldOut;
    // Unset or any other value takes all surfaces.
    return true;
}

}  // namespace photo
