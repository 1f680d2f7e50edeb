// Verdicts on real photographs of surfaces, busy (brick, fabric, print, grass, ...) and plain
// (wood, fruit skin, ...), four of them kept apart while the scoring was tuned, as an operator
// judges them: a small round object in a defect ROI is found, a tenth of a similarity ROI
// replaced scores below the minimum, and the clean surface under sensor noise, lamp flicker and
// jitter is never NG. Rates per surface are printed.
// MM_ACCURACY_FRAMES sets the frames per surface and kind, MM_PHOTO_SET=tuning or held-out one
// group of surfaces, MM_PHOTO_SEED another set of scenes.
#include "enginerig.h"
#include "photoscenes.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using photo::kRoi;
using photo::kSide;
using photo::Rate;

// Frames per surface and kind in CI; every surface is seen in its four quarter turns.
constexpr int kFrames = 40;

uint64_t seedBase()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("MM_PHOTO_SEED", &ok);
    return ok ? uint64_t(s) * 100003u : 0u;
}

// Detections 0 and 1 judge the ROI as a defect ROI at the sensitivity a missing ROI row loads
// (25) and the one a new ROI gets (45), with the system's area limit (100) and opening (3);
// detection 2 as a similarity ROI at the default minimum score (80).
struct Judge {
    static constexpr int kDefect25 = 0, kDefect45 = 1, kSimilarity = 2;
    Judge()
        : rig(kSide, kSide)
    {
        const QRect r(kRoi.x, kRoi.y, kRoi.width, kRoi.height);
        rig.addRect(kDefect25, r, ROI_DEFECT, 25, 100, 3);
        rig.addRect(kDefect45, r, ROI_DEFECT, 45, 100, 3);
        rig.addRect(kSimilarity, r, ROI_SIMILARITY, 80);
    }
    void teach(const cv::Mat& tpl)
    {
        for (int d = 0; d < 3; ++d) {
            rig.setTemplate(d, 0, tpl);
            rig.engine().VarTrain(d);
        }
    }
    bool ng(int d, const cv::Mat& frame)
    {
        rig.runOn(d, frame);
        return !rig.view.allOk;
    }
    EngineRig rig;
};

// One line per surface: its name, then each rate as hits/of and per cent.
void printRow(const std::string& name, const std::vector<Rate>& rates)
{
    std::string line = "  " + name;
    line.resize(12, ' ');
    for (const Rate& r : rates) {
        char cell[48];
        std::snprintf(cell, sizeof cell, "  %4d/%-4d %6.2f %%", r.hits, r.of, r.percent());
        line += cell;
    }
    std::printf("%s\n", line.c_str());
}

Rate sum(const std::vector<Rate>& rates)
{
    Rate t;
    for (const Rate& r : rates) {
        t.hits += r.hits;
        t.of += r.of;
    }
    return t;
}

// Prints the title, one row per surface swept (one cell per column) and the totals; returns the
// totals of the columns.
std::vector<Rate> printTable(const char* title, const std::vector<std::vector<Rate>>& columns)
{
    std::printf("%s\n", title);
    std::vector<Rate> totals;
    for (size_t s = 0; s < photo::surfaces().size(); ++s) {
        std::vector<Rate> row;
        for (const std::vector<Rate>& c : columns)
            row.push_back(c[s]);
        if (row[0].of)
            printRow(photo::surfaces()[s].name, row);
    }
    for (const std::vector<Rate>& c : columns)
        totals.push_back(sum(c));
    printRow("all", totals);
    return totals;
}

// Calls fn(surface index, turned surface, frame number, rng) for every frame of the sweep,
// after teaching the judge the template of each quarter turn.
template <class Fn>
void sweep(Judge& judge, int frames, uint64_t salt, Fn fn)
{
    const std::vector<photo::Surface>& all = photo::surfaces();
    const photo::Camera cam;
    for (size_t s = 0; s < all.size(); ++s) {
        if (!photo::inSweep(all[s]))
            continue;
        cv::RNG rng(seedBase() + salt * 1000 + s + 1);
        for (int q = 0; q < 4; ++q) {
            const cv::Mat surface = photo::turned(all[s].image, q);
            judge.teach(photo::templateOf(surface, cam, seedBase() + salt + 31 * s + q));
            for (int n = q; n < frames; n += 4)
                fn(s, surface, n, rng);
        }
    }
}

} // namespace

TEST(EngineRealSurfaces, PhotographsAreThere)
{
    ASSERT_EQ(photo::surfaces().size(), 12u) << "tests/engine/data/photos holds twelve 240 x 240 grey photographs";
}

TEST(EngineRealSurfaces, ASmallObjectOnABusySurfaceIsFound)
{
    // Half of the objects are solid, half are stains that keep the surface's texture.
    EngineLog log;
    Judge judge;
    const int frames = photo::framesPerSurface(kFrames);
    const size_t n = photo::surfaces().size();
    std::vector<Rate> found25(n), found45(n);
    const photo::Camera cam;
    sweep(judge, frames, 1, [&](size_t s, const cv::Mat& surface, int i, cv::RNG& rng) {
        const synth::Defect object = photo::smallObject(rng, i % 2 == 0);
        const cv::Mat frame = photo::frameOf(surface, cam, rng, {object}, seedBase() + 7000 + 97 * s + i);
        const int r = object.diameter / 2;
        const cv::Rect where(int(object.centre.x) - r, int(object.centre.y) - r, 2 * r + 1, 2 * r + 1);
        Rate* rates[2] = {&found25[s], &found45[s]};
        for (int d : {Judge::kDefect25, Judge::kDefect45}) {
            judge.ng(d, frame);
            rates[d]->of++;
            rates[d]->hits += !judge.rig.view.roiOk[d][0] && boxHits(judge.rig.view.alarmRects[d][0], where);
        }
    });
    const std::vector<Rate> total = printTable("small objects found        sensitivity 25            sensitivity 45",
                                               {found25, found45});
    const Rate all25 = total[0], all45 = total[1];
    EXPECT_GE(all25.percent(), 99.0) << "sensitivity 25";
    EXPECT_GE(all45.percent(), 99.0) << "sensitivity 45";
    RecordProperty("found_sensitivity_25", all25.hits);
    RecordProperty("found_sensitivity_45", all45.hits);
    RecordProperty("objects", all25.of);
}

TEST(EngineRealSurfaces, ATenthOfASimilarityRoiReplacedScoresBelowTheMinimum)
{
    // Half are flat patches (an insert gone), half pieces of another of the surfaces.
    EngineLog log;
    Judge judge;
    const int frames = photo::framesPerSurface(kFrames);
    const std::vector<photo::Surface>& all = photo::surfaces();
    std::vector<Rate> flat(all.size()), piece(all.size());
    const photo::Camera cam;
    sweep(judge, frames, 2, [&](size_t s, const cv::Mat& surface, int i, cv::RNG& rng) {
        const size_t o = (s + 1 + size_t(rng.uniform(0, int(all.size()) - 1))) % all.size();
        const cv::Mat other = photo::turned(all[o].image, rng.uniform(0, 4));
        const photo::Replacement rep = photo::tenthReplaced(rng, surface, i % 2 == 0, other);
        const cv::Mat frame =
            photo::frameOf(synth::changed(surface, {rep.change}), cam, rng, {}, seedBase() + 9000 + 97 * s + i);
        judge.ng(Judge::kSimilarity, frame);
        Rate& r = rep.flat ? flat[s] : piece[s];
        r.of++;
        r.hits += judge.rig.view.roiValue[Judge::kSimilarity][0] < 80 && !judge.rig.view.roiOk[Judge::kSimilarity][0];
    });
    const Rate total =
        sum(printTable("replacements below 80      flat patch                piece of another surface", {flat, piece}));
    EXPECT_GE(total.percent(), 97.0);
    // And on nearly every frame of every surface: a plain one hides a flat patch only from a
    // comparison that takes its fine texture for noise.
    for (size_t s = 0; s < all.size(); ++s) {
        if (flat[s].of) {
            EXPECT_GE(sum({flat[s], piece[s]}).percent(), 95.0) << all[s].name;
        }
    }
    RecordProperty("below_minimum", total.hits);
    RecordProperty("replacements", total.of);
}

TEST(EngineRealSurfaces, CleanFramesOfBusySurfacesAreNeverNg)
{
    // A wrong NG stops production: not one clean frame may be NG, on any surface.
    EngineLog log;
    Judge judge;
    const int frames = photo::framesPerSurface(kFrames);
    const size_t n = photo::surfaces().size();
    std::vector<Rate> ng25(n), ng45(n), ngSim(n);
    std::vector<int> worstArea(n, 0), worstScore(n, 100);
    const photo::Camera cam;
    sweep(judge, frames, 3, [&](size_t s, const cv::Mat& surface, int i, cv::RNG& rng) {
        const cv::Mat frame = photo::frameOf(surface, cam, rng, {}, seedBase() + 11000 + 97 * s + i);
        Rate* rates[3] = {&ng25[s], &ng45[s], &ngSim[s]};
        for (int d = 0; d < 3; ++d) {
            rates[d]->of++;
            rates[d]->hits += judge.ng(d, frame);
            const int v = judge.rig.view.roiValue[d][0];
            if (d == Judge::kSimilarity)
                worstScore[s] = std::min(worstScore[s], v);
            else
                worstArea[s] = std::max(worstArea[s], v);
        }
    });
    const std::vector<Rate> total = printTable(
        "clean frames NG            sensitivity 25            sensitivity 45            similarity 80", {ng25, ng45, ngSim});
    for (size_t s = 0; s < n; ++s) {
        if (!ng25[s].of)
            continue;
        std::printf("  %-10s worst clean area %d, worst clean score %d\n", photo::surfaces()[s].name.c_str(), worstArea[s],
                    worstScore[s]);
        EXPECT_EQ(ng25[s].hits + ng45[s].hits + ngSim[s].hits, 0) << photo::surfaces()[s].name;
    }
    RecordProperty("ng", total[0].hits + total[1].hits + total[2].hits);
}
