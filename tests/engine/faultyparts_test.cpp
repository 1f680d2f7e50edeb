// Faulty parts on generated mould scenes, as a plant engineer would try them: each is NG on the
// ROI of its cavity, and the same mould without the fault passes.
#include "enginerig.h"

#include "platform/vision/synthscene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int W = 320, H = 240;

// A 2 x 2 mould, one ROI of the given type per cavity (the cavity with its rim), trained on a
// camera picture of the clean mould. Factory settings otherwise: brightness matching off.
struct Mould {
    Mould(EngineRig& rig, int type, int p1, bool matchBrightness = false)
    {
        layout = synth::sized(W, H, 2, 2, false, 41);
        const synth::Scene s = synth::mould(layout);
        scene = s.image;
        cavities = s.cavities;
        rig.para.matchBrightness = matchBrightness;
        for (const cv::Rect& c : cavities) {
            const cv::Rect r = (c + cv::Point(-6, -6) + cv::Size(12, 12)) & cv::Rect(0, 0, W, H);
            rois.push_back(r);
            rig.addRect(0, QRect(r.x, r.y, r.width, r.height), type, p1, 100, 3);
        }
        rig.setTemplate(0, 0, synth::snapshot(scene, 3, 42));
        rig.engine().VarTrain(0);
    }
    // The scene as the camera shows it: a little off, noisy, the light as given.
    cv::Mat frame(const cv::Mat& shown, double gain = 1.0, uint64_t seed = 43) const
    {
        synth::Pose pose;
        pose.dx = 0.8;
        pose.dy = -1.2;
        synth::Lighting light;
        light.noise = 3;
        light.gain = gain;
        return synth::render(shown, synth::homography(pose, shown.size()), light, {}, seed);
    }
    synth::SceneLayout layout;
    cv::Mat scene;
    std::vector<cv::Rect> cavities;
    std::vector<cv::Rect> rois;
};

// Only the ROI of cavity k is NG (and so the camera).
void expectOnlyNg(const EngineRig& rig, size_t rois, size_t k, const std::string& what)
{
    EXPECT_FALSE(rig.view.allOk) << what;
    for (size_t i = 0; i < rois; ++i)
        EXPECT_EQ(rig.view.roiOk[0][i], i != k) << what << ", ROI " << i << " value " << rig.view.roiValue[0][i];
}

} // namespace

TEST(EngineFaultyParts, ATranslucentPartDimmingOrBrighteningACavityIsNg)
{
    // A translucent part left in a cavity shows it 0.70 to 1.45 times as bright. Defect ROIs
    // compare brightness as taught, at the sensitivity a missing ROI row loads (25) and the one
    // a new ROI gets (45); frame brightness matching, when on, does not hide a single cavity.
    for (int sensitivity : {25, 45}) {
        for (bool matchBrightness : {false, true}) {
            EngineLog log;
            EngineRig rig(W, H);
            const Mould m(rig, ROI_DEFECT, sensitivity, matchBrightness);
            const std::string setting =
                "sensitivity " + std::to_string(sensitivity) + (matchBrightness ? ", matching" : "");
            for (double lamp : {0.97, 1.03}) {
                rig.runOn(0, m.frame(m.scene, lamp));
                EXPECT_TRUE(rig.view.allOk) << setting << ", clean, light x" << lamp;
            }
            for (size_t k = 0; k < m.cavities.size(); ++k) {
                for (double factor : {0.70, 0.75, 1.30, 1.45}) {
                    rig.runOn(0, m.frame(synth::changed(m.scene, {synth::tint(m.cavities[k], factor)})));
                    expectOnlyNg(rig, m.rois.size(), k,
                                 setting + ", cavity " + std::to_string(k) + " x" + std::to_string(factor));
                }
            }
        }
    }
}

TEST(EngineFaultyParts, ASimilarityRoiSeesAForeignObjectAMissingInsertAndAChangedLook)
{
    // Similarity ROIs at the default minimum score 80.
    EngineLog log;
    EngineRig rig(W, H);
    const Mould m(rig, ROI_SIMILARITY, 80);
    for (double lamp : {0.97, 1.0, 1.03}) {
        rig.runOn(0, m.frame(m.scene, lamp));
        EXPECT_TRUE(rig.view.allOk) << "clean, light x" << lamp;
        for (size_t i = 0; i < m.rois.size(); ++i)
            EXPECT_GE(rig.view.roiValue[0][i], 80) << "clean, light x" << lamp;
    }
    for (size_t k = 0; k < m.cavities.size(); ++k) {
        const cv::Rect r = m.rois[k];
        // a tenth of the ROI, on the pins and on the insert
        const int side = int(std::ceil(std::sqrt(r.area() / 10.0)));
        const cv::Rect onPins(r.x + r.width / 5, r.y + r.height / 5, side, side);
        const cv::Rect onInsert(r.x + (r.width - side) / 2, r.y + r.height - side - 8, side, side);
        synth::SceneLayout noInsert = m.layout;
        noInsert.missingInserts = {int(k)};
        struct Case {
            std::string what;
            cv::Mat scene;
        };
        const Case cases[] = {
            {"flat object on the pins", synth::changed(m.scene, {synth::cover(onPins, 150)})},
            {"flat object on the insert", synth::changed(m.scene, {synth::cover(onInsert, 100)})},
            {"textured object on the pins", synth::changed(m.scene, {synth::texture(onPins, 140, 30, k + 1)})},
            {"textured object on the insert", synth::changed(m.scene, {synth::texture(onInsert, 100, 30, k + 1)})},
            {"missing insert", synth::mould(noInsert).image},
            {"half the contrast", synth::changed(m.scene, {synth::contrast(r, 0.5)})},
            {"a quarter darker", synth::changed(m.scene, {synth::tint(r, 0.75)})},
            {"a quarter brighter", synth::changed(m.scene, {synth::tint(r, 1.25)})},
        };
        for (const Case& c : cases) {
            rig.runOn(0, m.frame(c.scene));
            expectOnlyNg(rig, m.rois.size(), k, c.what + ", cavity " + std::to_string(k));
            EXPECT_LT(rig.view.roiValue[0][k], 80) << c.what << ", cavity " << k;
        }
    }
}
