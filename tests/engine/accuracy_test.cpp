// Verdicts on generated mould scenes with the default ROI parameters: a reference flaw is found
// and a good part under everyday variation passes.
#include "enginerig.h"

#include "platform/vision/synthscene.h"

#include <QtGlobal>

#include <gtest/gtest.h>

namespace {

constexpr int W = 320, H = 240;
// Frames per sweep: 300 here; MM_ACCURACY_FRAMES asks for a longer sweep on demand.
const int kFrames = [] {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("MM_ACCURACY_FRAMES", &ok);
    return ok && n > 0 ? n : 300;
}();

// Two detections judge every frame with the same defect ROIs (each cavity with its rim): 0 with
// the sensitivity a missing ROI row loads (25), 1 with the one a new ROI gets (45). Area limit
// and opening size are the system defaults (100 pixels, 3). Detection 2 judges the same places
// with similarity ROIs at the default minimum score (80).
struct Bench {
    explicit Bench(bool matchBrightness = false)
        : rig(W, H)
    {
        rig.para.matchBrightness = matchBrightness;
        const synth::Scene s = synth::mould(synth::sized(W, H, 2, 2, false, 21));
        scene = s.image;
        cavities = s.cavities;
        const cv::Mat tpl = synth::snapshot(scene, 3, 99);
        for (const cv::Rect& c : s.cavities)
            rois.push_back(cv::Rect(c.x - 6, c.y - 6, c.width + 12, c.height + 12) & cv::Rect(0, 0, W, H));
        const int sens[2] = {25, 45};
        for (int d = 0; d < 3; ++d) {
            for (const cv::Rect& r : rois) {
                if (d < 2)
                    rig.addRect(d, QRect(r.x, r.y, r.width, r.height), ROI_DEFECT, sens[d], 100, 3);
                else
                    rig.addRect(d, QRect(r.x, r.y, r.width, r.height), ROI_SIMILARITY, 80);
            }
            rig.setTemplate(d, 0, tpl);
            rig.engine().VarTrain(d);
        }
    }

    // A frame as the camera gives it: moved by up to 2 px, the light `light` times as bright
    // (alternately brighter and darker), noisy; the scene changed as given.
    cv::Mat frame(int n, cv::RNG& rng, const std::vector<synth::Defect>& defects, double light = 0.03,
                  const std::vector<synth::Change>& changes = {})
    {
        const synth::Pose pose = synth::jitter(rng, 2.0);
        synth::Lighting l;
        l.noise = 3;
        l.gain = n % 2 ? 1.0 + light : 1.0 - light;
        const cv::Mat shown = changes.empty() ? scene : synth::changed(scene, changes);
        return synth::render(shown, synth::homography(pose, scene.size()), l, defects, 1000 + n);
    }

    EngineRig rig;
    cv::Mat scene;
    std::vector<cv::Rect> cavities;
    std::vector<cv::Rect> rois;
};

} // namespace

TEST(EngineAccuracy, AReferenceFlawInADefectRoiIsFound)
{
    // A 15 px disc 60 grey levels off the template, anywhere inside a cavity ROI: on the floor,
    // on pins and the insert, across their edges.
    EngineLog log;
    Bench b;
    cv::RNG rng(7);
    int found[2] = {0, 0};
    for (int n = 0; n < kFrames; ++n) {
        const int k = rng.uniform(0, int(b.rois.size()));
        const cv::Rect r = b.rois[size_t(k)];
        synth::Defect flaw;
        flaw.diameter = 15;
        flaw.contrast = 60;
        // y drawn first: the order of a call's arguments is the compiler's, a seed's flaws are not.
        const double y = rng.uniform(r.y + 10.0, r.y + r.height - 10.0);
        flaw.centre = cv::Point2d(rng.uniform(r.x + 10.0, r.x + r.width - 10.0), y);
        const cv::Mat f = b.frame(n, rng, {flaw});
        const cv::Rect where(int(flaw.centre.x) - 7, int(flaw.centre.y) - 7, 15, 15);
        for (int d = 0; d < 2; ++d) {
            b.rig.runOn(d, f);
            if (!b.rig.view.roiOk[d][k] && !b.rig.view.allOk && boxHits(b.rig.view.alarmRects[d][k], where))
                ++found[d];
        }
    }
    EXPECT_GE(found[0], kFrames * 99 / 100) << "sensitivity 25";
    EXPECT_GE(found[1], kFrames * 99 / 100) << "sensitivity 45";
    RecordProperty("found_sensitivity_25", found[0]);
    RecordProperty("found_sensitivity_45", found[1]);
}

TEST(EngineAccuracy, AGoodPartUnderNoiseLampFlickerAndJitterPasses)
{
    // Light within 3 %, 2 px of jitter, sensor noise: defect and similarity ROIs pass.
    EngineLog log;
    Bench b;
    cv::RNG rng(8);
    int ng[3] = {0, 0, 0};
    int worstArea = 0, worstScore = 100;
    for (int n = 0; n < kFrames; ++n) {
        const cv::Mat f = b.frame(n, rng, {});
        for (int d = 0; d < 3; ++d) {
            b.rig.runOn(d, f);
            if (!b.rig.view.allOk)
                ++ng[d];
            for (size_t k = 0; k < b.rois.size(); ++k) {
                if (d < 2)
                    worstArea = std::max(worstArea, b.rig.view.roiValue[d][k]);
                else
                    worstScore = std::min(worstScore, b.rig.view.roiValue[d][k]);
            }
        }
    }
    EXPECT_LE(ng[0], kFrames / 100) << "sensitivity 25";
    EXPECT_LE(ng[1], kFrames / 100) << "sensitivity 45";
    EXPECT_LE(ng[2], kFrames / 100) << "similarity 80";
    RecordProperty("ng_sensitivity_25", ng[0]);
    RecordProperty("ng_sensitivity_45", ng[1]);
    RecordProperty("ng_similarity", ng[2]);
    RecordProperty("worst_clean_area", worstArea);
    RecordProperty("worst_clean_score", worstScore);
}

TEST(EngineAccuracy, WithBrightnessMatchingTheWholeFramesLightIsCompensatedButADimmedCavityIsNot)
{
    // matchBrightness on: the frame is brought to the template's brightness first, so the
    // whole frame 10 % brighter or darker passes; a translucent part that dims one cavity to
    // 0.75 times stays a flaw there.
    EngineLog log;
    Bench b(true);
    cv::RNG rng(10);
    int ng[3] = {0, 0, 0}, found[3] = {0, 0, 0};
    for (int n = 0; n < kFrames; ++n) {
        const cv::Mat f = b.frame(n, rng, {}, 0.10);
        const int k = rng.uniform(0, int(b.cavities.size()));
        const cv::Mat dimmed = b.frame(n, rng, {}, 0.10, {synth::tint(b.cavities[size_t(k)], 0.75)});
        for (int d = 0; d < 3; ++d) {
            b.rig.runOn(d, f);
            ng[d] += !b.rig.view.allOk;
            b.rig.runOn(d, dimmed);
            found[d] += !b.rig.view.roiOk[d][k] && !b.rig.view.allOk;
        }
    }
    const char* what[3] = {"sensitivity 25", "sensitivity 45", "similarity 80"};
    for (int d = 0; d < 3; ++d) {
        EXPECT_LE(ng[d], kFrames / 100) << what[d];
        EXPECT_GE(found[d], kFrames * 99 / 100) << what[d];
    }
    RecordProperty("ng_sensitivity_25", ng[0]);
    RecordProperty("ng_sensitivity_45", ng[1]);
    RecordProperty("ng_similarity", ng[2]);
    RecordProperty("dimmed_found_sensitivity_25", found[0]);
    RecordProperty("dimmed_found_sensitivity_45", found[1]);
    RecordProperty("dimmed_found_similarity", found[2]);
}

TEST(EngineAccuracy, ColourCamerasJudgeOnTheHuePlaneWithoutFalseAlarms)
{
    // The hue of greyish surfaces jitters with sensor noise; a good part must pass all the same,
    // and a flaw of another colour must still be found, except where hue means little (on the
    // white pins a bluish speck changes it by no more than their own noise).
    EngineLog log;
    EngineRig rig(W, H, true);
    const synth::Scene s = synth::mould(synth::sized(W, H, 2, 2, true, 22));
    synth::Lighting camera;
    camera.noise = 3;
    std::vector<cv::Rect> rois;
    for (const cv::Rect& c : s.cavities)
        rois.push_back(cv::Rect(c.x - 6, c.y - 6, c.width + 12, c.height + 12) & cv::Rect(0, 0, W, H));
    for (const cv::Rect& r : rois)
        rig.addRect(0, QRect(r.x, r.y, r.width, r.height), ROI_DEFECT, 45, 100, 3);
    rig.setTemplate(0, 0, synth::snapshot(s.image, 3, 99));
    rig.engine().VarTrain(0);
    cv::RNG rng(9);
    const int frames = 100;
    int falseNg = 0, found = 0;
    for (int n = 0; n < frames; ++n) {
        const synth::Pose pose = synth::jitter(rng, 2.0);
        synth::Lighting light = camera;
        light.gain = n % 2 ? 1.1 : 0.9;
        const cv::Mat H = synth::homography(pose, s.image.size());
        rig.runOn(0, synth::render(s.image, H, light, {}, 500 + n));
        falseNg += !rig.view.allOk;
        const int k = rng.uniform(0, int(rois.size()));
        const cv::Rect r = rois[size_t(k)];
        synth::Defect flaw;
        // y drawn first: the order of a call's arguments is the compiler's, a seed's flaws are not.
        const double y = rng.uniform(r.y + 10.0, r.y + r.height - 10.0);
        flaw.centre = cv::Point2d(rng.uniform(r.x + 10.0, r.x + r.width - 10.0), y);
        flaw.colourShift = cv::Scalar(70, -40, -70);  // a bluish speck
        rig.runOn(0, synth::render(s.image, H, light, {flaw}, 900 + n));
        found += !rig.view.roiOk[0][k];
    }
    EXPECT_LE(falseNg, frames / 100);
    EXPECT_GE(found, frames * 85 / 100);
    RecordProperty("found", found);
}
