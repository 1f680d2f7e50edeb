/*
 * Overrides process-wide state for a test, fills a window with synthetic camera data and takes it
 * all down again. SetUp has to run before buildEditor, and buildEditor before latchMould or frame,
 * because those two read the window and views it made. TearDown releases the window first, then
 * the parameter sets and boxes, and puts the saved globals back.
 */
#include "editorrig.h"

#include "camview/parametersets.h"
#include "core/globals.h"
#include "params/cammersingleton.h"
#include "platform/sys/clock.h"
#include "widgets/choosebox.h"
#include "widgets/warnbox.h"

#include <QDir>
#include <opencv2/core.hpp>

void EditorTest::SetUp()
{
    CycleTest::SetUp();
    savedTempNum = gTempNum;
    savedDoor = gisSafeDoorOpen;
    gTempNum = 5;
    gisSafeDoorOpen = true;
    para.tempNum = 5;
    // Only the mould detection, no delay: one trigger evaluates and latches.
    para.isDetectEnabled[0] = 0;
    para.isDetectProd = 0;
    warnBox = std::make_unique<WarnBox>();
    chooseBox = std::make_unique<ChooseBox>();
    gpWarnBox = warnBox.get();
    gpChooseBox = chooseBox.get();
    // Re-check presses of an earlier test lie more than a second back.
    Clock::advanceMs(2000);
}

void EditorTest::TearDown()
{
    win.reset();  // views and editor first, then the sets they point at
    for (auto& camera : sets)
        for (CammerSingleton*& s : camera) {
            // The table has room for eight cameras but buildEditor fills only as many as it was
            // asked for, so the remaining slots are still null here.
            if (s)
                deleteParameterSet(s);
            s = nullptr;
        }
    // The global pointers are cleared before the boxes they refer to are destroyed, so they never
    // dangle.
    gpWarnBox = nullptr;
    gpChooseBox = nullptr;
    warnBox.reset();
    chooseBox.reset();
    gTempNum = savedTempNum;
    gisSafeDoorOpen = savedDoor;
    Clock::reset();
    CycleTest::TearDown();
}

void EditorTest::buildEditor(int cameras)
{
    build(cameras);
    gpWin = win.get();
    win->resize(1920, 1080);
    for (int c = 0; c < cameras; ++c) {
        CammerWidget* v = win->cameraWidgets[c];
        if (c == 1)
            v->setFrameGeometry(64, 48, true);
        for (int k = 0; k < 2; ++k)
            sets[c][k] = newParameterSet(c, v);
        v->runParams = sets[c][0];
        v->editParams = sets[c][1];
        // The live picture is seeded 100 or 101 and the templates 10 and 11, so no template equals
        // it. The clone gives the display buffer its own pixels; drawing into it leaves the
        // aligned picture intact.
        v->alignedBuffer = frame(c, 100 + c);
        v->displayBuffer = v->alignedBuffer.clone();
        for (int d = 0; d < 8; ++d) {
            QDir().mkpath(v->detectionFolder(d));
            for (int kind = 0; kind < 2; ++kind) {
                const QString path = QStringLiteral("./alarmimage/camera%1/detect%2/%3")
                                         .arg(c + 1).arg(d + 1).arg(kind ? QStringLiteral("OK") : QStringLiteral("NG"));
                QDir().mkpath(path);
                win->alarmDirs[c][d][kind] = QDir(path);
            }
        }
        for (int d = 0; d < 2; ++d) {
            v->setTemplateFrame(d, 0, frame(c, 10 + d));
            v->templateUsed[d][0] = 1;
            v->templateCount[d] = 1;
        }
    }
    editor = new RecordingEditor(win.get());
    win->drawRoiWidget = editor;
}

void EditorTest::latchMould(std::initializer_list<int> ngCameras)
{
    for (int c : ngCameras)
        judge(c, {false});
    edge(0);
    setInput(0, false);
    // The latch's file on the disk, as a restart would find it.
    EXPECT_TRUE(RiZuDovezo::waitCountsWritten());
}

cv::Mat EditorTest::frame(int camera, unsigned seed) const
{
    const CammerWidget* v = win->cameraWidgets[camera];
    // Size and format come from the view as it is now, so its geometry must be set before this
    // call, as buildEditor does for the second camera.
    cv::Mat m(v->imageHeight, v->imageWidth, v->isColor ? CV_8UC4 : CV_8UC1);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

QStringList EditorTest::ofKind(const QString& kind) const
{
    QStringList rows;
    // Matching the bar along with the kind keeps "info" from also taking rows of a longer kind
    // such as "information|x".
    for (const QString& r : win->records)
        if (r.startsWith(kind + QLatin1Char('|')))
            rows << r.mid(kind.size() + 1);
    return rows;
}
