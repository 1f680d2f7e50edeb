// bench_editor [iterations]: the ROI editor opened on a latched NG (DrawROIWidget::Reset, which
// copies every camera's running set into its editing set) and a save with nothing edited
// (DrawROIWidget::SlotSaveData, which compares them), on 1, 4 and 8 cameras whose sets are full:
// 8 detections of 100 ROIs, every fourth a polygon of 400 points. Beside them the plain way: the
// whole sets copied and compared as bytes. Shown beside the 100 ms of a cycle pass, since the
// editor opens inside one.
#include "benchtiming.h"

#include "camview/cammerwidget.h"
#include "camview/drawroiwidget.h"
#include "camview/parametersets.h"
#include "core/globals.h"
#include "core/uitext.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using bench::measure;
using bench::Timing;

// Every count is at its maximum, so nothing is left unused. Per detection, j = 3, 7, ... 99 become
// polygons: 25 of 100 ROIs, 200 over 8 detections. Each polygon fills both points and imagePoints,
// 160,000 points in all per set.
void fill(CammerSingleton& s)
{
    for (int d = 0; d < CammerSingleton::kDetections; ++d) {
        s.roiCount[d] = CammerSingleton::kRois;
        for (int j = 0; j < CammerSingleton::kRois; ++j) {
            s.roiType[d][j] = j % 4;
            s.param1[d][j] = j;
            s.param2[d][j] = d;
            s.param3[d][j] = 30;
            if (j % 4 == 3) {
                s.shapeType[d][j] = CammerSingleton::ShapePolygon;
                RePolygon& p = s.polygon[d][j];
                p.count = 400;
                for (int k = 0; k < 400; ++k)
                    p.points[k] = p.imagePoints[k] = QPoint(k, j + d);
            } else {
                s.shapeType[d][j] = CammerSingleton::ShapeRect;
                s.rect[d][j].rect = QRect(j, d, 40, 40);
            }
        }
    }
}

// Owns the parameter sets, two per camera: index 2c is the running set and 2c + 1 the editing set,
// so camera 3 has 6 and 7. The widgets hold only raw pointers into it, so it must outlive them.
struct Cameras {
    std::vector<std::unique_ptr<CammerSingleton, ParameterSetDeleter>> sets;
};

void line(const char* what, int n, const Timing& t, const Timing& plain)
{
    // Plain over editor, the inverse of the ratio bench::row prints: above 1 the editor is faster.
    // It is 0 when there is no warm time to divide by.
    const double ratio = t.median() > 0 ? plain.median() / t.median() : 0;
    // The median goes in twice because milliseconds of a 100 ms pass are also its percentage: 2.5
    // ms prints as 2.5%.
    std::printf("  %-22s %d cam   first %8.2f ms   warm %8.3f ms (p95 %8.3f)   plain first %8.2f  warm %8.2f ms   "
                "plain/editor %7.1f   warm = %5.1f%% of a 100 ms pass\n",
                what, n, t.first, t.median(), t.p95(), plain.first, plain.median(), ratio, t.median());
}

}  // namespace

int main(int argc, char** argv)
{
    // Must precede the QApplication, which picks its platform plugin on construction; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Text that is not a number gives 0: only the first runs are timed, and the warm figures print
    // as 0.
    const int iterations = argc > 1 ? std::atoi(argv[1]) : 20;
    QTemporaryDir dir;
    // Files written under relative paths land in the temporary directory, which is removed when
    // dir goes out of scope.
    QDir::setCurrent(dir.path());
    fillLanguageTable();
    gLan = 1;
    gShowW = 1920;
    gShowH = 1080;
    WizardPara para;
    para.isDetectEnabled[0] = para.isDetectEnabled[1] = 1;
    gpWPara = &para;
    gDNum = 2;
    gTempNum = 5;

    std::printf("bench_editor: %d warm runs; a parameter set is %zu MB\n", iterations,
                sizeof(CammerSingleton) >> 20);
    for (int n : {1, 4, 8}) {
        RiZuDovezo win;
        numCamera = n;
        Cameras cams;
        for (int c = 0; c < n; ++c) {
            auto* v = new CammerWidget(c, &win);
            v->setFrameGeometry(64, 48, false);
            cams.sets.emplace_back(newParameterSet(c, v));
            cams.sets.emplace_back(newParameterSet(c, v));
            // Only the running set is filled; the editing set stays as newParameterSet made it
            // until the first Reset.
            fill(*cams.sets[size_t(2 * c)]);
            v->runParams = cams.sets[size_t(2 * c)].get();
            v->editParams = cams.sets[size_t(2 * c + 1)].get();
            win.cameraWidgets[c] = v;
        }
        auto* editor = new DrawROIWidget(&win);
        win.drawRoiWidget = editor;
        win.resultState = 2;  // opened by an NG latch: the live page

        const Timing reset = measure(iterations, [&] { editor->Reset(false); });
        const Timing save = measure(iterations, [&] { editor->SlotSaveData(); });
        // Runs before the compare: it leaves both sets identical byte for byte, so memcmp has to
        // read them to the end.
        const Timing copy = measure(iterations, [&] {
            for (int c = 0; c < n; ++c)
                std::memcpy(static_cast<void*>(win.cameraWidgets[c]->editParams), win.cameraWidgets[c]->runParams,
                            sizeof(CammerSingleton));
        });
        // Summed over the first and all warm runs, so with 20 iterations one differing set counts
        // 21 times.
        int differ = 0;
        const Timing compare = measure(iterations, [&] {
            for (int c = 0; c < n; ++c)
                differ += std::memcmp(win.cameraWidgets[c]->editParams, win.cameraWidgets[c]->runParams,
                                      sizeof(CammerSingleton)) != 0;
        });
        line("Reset", n, reset, copy);
        line("SlotSaveData (no edit)", n, save, compare);
        if (differ)
            std::printf("  (plain compare found %d differing sets)\n", differ);
        // The pointers in win are cleared as their objects go, before cams and then win are
        // destroyed at the end of the pass.
        win.drawRoiWidget = nullptr;
        delete editor;
        for (int c = 0; c < n; ++c) {
            delete win.cameraWidgets[c];
            win.cameraWidgets[c] = nullptr;
        }
    }
    return 0;
}
