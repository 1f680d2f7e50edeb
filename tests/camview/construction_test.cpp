// Views built from the simulated cameras: what opens, what the buffers and the panel look like,
// what the camera is told, what is prepared per detection, what it costs, and a first judgement.
#include "viewrig.h"

#include "core/globals.h"
#include "engine/camerainterface.h"
#include "engine/cameramanager.h"
#include "engine/cammerrecongnize.h"
#include "params/cammersingleton.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/slider.h"

#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QTimer>
#include <opencv2/imgproc.hpp>

#include <cstring>

using namespace viewrig;

namespace {

// Tests here put the global settings, template files and database rows in place first, then call
// build(), because the view takes them in while it is constructed. They then compare the view's
// members, the log lines and the calls recorded by the simulated camera with numbers worked out
// from the case. This helper serves the memory test, which takes its difference around the
// building of one view.
long residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    // Without /proc the result is -1 both times, so the growth comes out as 0 and fails the lower
    // bound of the memory test instead of passing unnoticed.
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    // The second field of statm is the number of resident pages, counted here as 4096 bytes each.
    // A missing field reads as 0.
    return fields.value(1).toLong() * 4096;
}

} // namespace

// What is asked for (askColour) and what the camera answers (colour) are separate columns: a grey
// camera asked for colour must end up with a grey view and one byte per pixel.
TEST_F(ViewTest, ViewsOfTheSimulatedCamerasOpenAsTheCameraAnswers)
{
    const struct Case {
        const char* what;
        QJsonObject camera;
        bool askColour;  // WizardPara::isColors of the camera
        bool opened, colour;
        // Zero for a camera that fails to open. Otherwise bufferBytes is width x height x bytes
        // per pixel: 640 x 480 x 1 = 307200 for grey, 1280 x 1024 x 4 = 5242880 for colour.
        int width, height, bufferBytes;
    } cases[] = {
        {"grey 640 x 480", {{"serial", "GREY640"}, {"width", 640}, {"height", 480}}, false, true, false, 640, 480,
         640 * 480},
        {"colour 1280 x 1024", {{"serial", "COLOUR1280"}, {"colour", true}, {"width", 1280}, {"height", 1024}}, true,
         true, true, 1280, 1024, 1280 * 1024 * 4},
        {"colour asked of a grey camera", {{"serial", "GREYONLY"}, {"width", 320}, {"height", 240}}, true, true, false,
         320, 240, 320 * 240},
        {"failOpen", {{"serial", "BROKEN"}, {"failOpen", true}}, false, false, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        para.isColors[0] = c.askColour;
        // Made before the view, since the line about a failed open is written during construction.
        LogLines log;
        CammerWidget* v = build(c.camera);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->opened, c.opened);
        EXPECT_EQ(v->isColor, c.colour);
        EXPECT_EQ(v->imageWidth, c.width);
        EXPECT_EQ(v->imageHeight, c.height);
        EXPECT_EQ(v->bufferBytes, c.bufferBytes);
        EXPECT_EQ(v->cameraIndex, 0);
        EXPECT_EQ(QString::fromUtf8(v->serialNumber), c.camera["serial"].toString());
        EXPECT_EQ(v->pluginName, QStringLiteral("SimCamera"));
        EXPECT_TRUE(v->isHidden());
        EXPECT_TRUE(v->hasMouseTracking());
        EXPECT_EQ(v->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        EXPECT_EQ(v->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        if (!c.opened) {
            // Nothing but the failed camera: the main window deletes such a view at once.
            EXPECT_TRUE(log.contains("camera open fail camera NO  0 camera SN BROKEN"));
            EXPECT_TRUE(v->rawBuffer.empty() && v->displayBuffer.empty() && v->rgbBuffer.empty());
            EXPECT_TRUE(v->ngOverlay.empty() && v->ignoreMasks[0].empty() && v->templates[0][0].empty());
            EXPECT_TRUE(v->displayImage.isNull());
            EXPECT_EQ(v->runParams, nullptr);
            EXPECT_EQ(v->editParams, nullptr);
            EXPECT_EQ(v->engine, nullptr);
            EXPECT_EQ(v->fpsTimer, nullptr);
            EXPECT_EQ(v->sliderMinWH, nullptr);
            delete v;
            // The checks below follow engine, fpsTimer and the parameter sets, all null in a view
            // that did not open.
            continue;
        }
        EXPECT_TRUE(v->isSimulated);
        EXPECT_EQ(v->pixelCount, c.width * c.height);
        const int frameType = c.colour ? CV_8UC4 : CV_8UC1;
        // These four share the camera's own pixel layout and have no row padding, so bufferBytes
        // covers a whole frame in one block.
        for (const cv::Mat* m : {&v->rawBuffer, &v->displayBuffer, &v->alignedBuffer, &v->homographyBuffer}) {
            EXPECT_EQ(m->type(), frameType);
            EXPECT_EQ(m->size(), cv::Size(c.width, c.height));
            EXPECT_TRUE(m->isContinuous());
            EXPECT_EQ(int(m->total() * m->elemSize()), c.bufferBytes);
        }
        // countNonZero takes a single channel only. reshape(1) presents a colour frame as one
        // channel four times as wide, so the fourth byte of each pixel is checked too.
        EXPECT_EQ(cv::countNonZero(v->displayBuffer.reshape(1)), 0);
        // Four bytes per pixel even for a grey camera, because the 32-bit displayImage lies
        // directly on this memory.
        EXPECT_EQ(v->rgbBuffer.type(), CV_8UC4);
        EXPECT_EQ(v->displayImage.size(), QSize(c.width, c.height));
        EXPECT_EQ(v->displayImage.format(), QImage::Format_RGB32);
        EXPECT_EQ(v->displayImage.bytesPerLine(), 4 * c.width);
        // constBits() never detaches the image, so it shows the real address. As the two share
        // pixels, giving rgbBuffer new memory without making displayImage anew would leave the
        // picture pointing at the old block.
        EXPECT_EQ(v->displayImage.constBits(), v->rgbBuffer.data) << "the picture has no pixels of its own";
        EXPECT_EQ(v->hueBuffer.empty(), !c.colour);
        EXPECT_EQ(v->ngOverlay.size(), cv::Size(c.width, c.height));
        // Screen pixels per camera pixel, separately for each axis: a 640 x 480 camera gives 1920
        // / 640 = 3 and 1080 / 480 = 2.25, so the picture may be stretched.
        EXPECT_FLOAT_EQ(v->screenScaleX, 1920.0f / c.width);
        EXPECT_FLOAT_EQ(v->screenScaleY, 1080.0f / c.height);
        EXPECT_FLOAT_EQ(v->viewScaleX, 1920.0f / c.width);
        EXPECT_FLOAT_EQ(v->viewScaleY, 1080.0f / c.height);
        EXPECT_FLOAT_EQ(v->windowScaleX, 1.0f);
        ASSERT_NE(v->runParams, nullptr);
        ASSERT_NE(v->editParams, nullptr);
        // Two distinct objects: if they were one, an edit in the panel would change the running
        // inspection at once.
        EXPECT_NE(v->runParams, v->editParams);
        EXPECT_EQ(v->runParams->camera, 0);
        ASSERT_NE(v->engine, nullptr);
        // The engine works on the view's running set itself, not on a set of its own.
        EXPECT_EQ(v->engine->runParams, v->runParams);
        EXPECT_EQ(v->engine->view, v);
        EXPECT_TRUE(v->allOk);
        EXPECT_EQ(v->currentRoi, -1);
        EXPECT_EQ(v->lastRoi, -1);
        EXPECT_EQ(v->hitHandle, -1);
        EXPECT_TRUE(v->cameraConnected);
        EXPECT_EQ(v->detectType, WAIT_DETECT);
        ASSERT_NE(v->fpsTimer, nullptr);
        EXPECT_TRUE(v->fpsTimer->isActive());
        EXPECT_EQ(v->fpsTimer->interval(), 1000);
        ASSERT_NE(v->alarmBlinkTimer, nullptr);
        EXPECT_FALSE(v->alarmBlinkTimer->isActive());
    }
}

TEST_F(ViewTest, ACameraNoPlugInMakesIsLoggedWithItsSerialNumberReadBounded)
{
    _cameraInfo info;
    info.pluginName = QStringLiteral("NoSuchPlugin");
    std::memset(info.serialNumber, 'S', sizeof info.serialNumber);  // no NUL anywhere
    LogLines log;
    // Built directly, since build() is given camera descriptions for the simulator. The parent
    // window outlives this local view, whose destructor takes it off the parent's child list, so
    // it is not deleted twice.
    CammerWidget v(win.get(), 3, info);
    EXPECT_FALSE(v.opened);
    EXPECT_EQ(v.camera, nullptr);
    EXPECT_TRUE(v.rawBuffer.empty());
    // A whole line is compared, not a part of one: reading past the 100 characters of the array
    // would add to the line and fail here.
    EXPECT_TRUE(log.lines().contains(QStringLiteral("camera open fail camera NO  3 camera SN ") + QString(100, 'S')))
        << log.lines().join('\n').toStdString();
}

TEST_F(ViewTest, PanelWidgetsAreMadeHiddenWithTheirCaptionsAndTheBottomRow)
{
    CammerWidget* v = build(QJsonObject{{"width", 64}, {"height", 48}});
    ASSERT_TRUE(v->opened);
    struct Slot {
        Slider* slider;
        int max, value;
    };
    for (const Slot& s : {Slot{v->sliderMinWH, 10, 10}, Slot{v->sliderSensitivity, 100, 25}, Slot{v->sliderArea, 1000, 50}}) {
        EXPECT_EQ(s.slider->minimum(), 0);
        EXPECT_EQ(s.slider->maximum(), s.max);
        EXPECT_EQ(s.slider->pageStep(), 1);
        EXPECT_EQ(s.slider->value(), s.value);
        EXPECT_TRUE(s.slider->isHidden());
    }
    EXPECT_EQ(v->funcLabel->text(), "Func");
    EXPECT_EQ(v->funcLabel->font().pixelSize(), 30);
    EXPECT_EQ(v->funcLabel->palette().color(QPalette::WindowText), QColor(Qt::green));
    EXPECT_EQ(v->paramSwitchButton->text(), "param Switch");
    EXPECT_EQ(v->nextRoiButton->text(), "ROI Switch");
    ASSERT_EQ(v->outputCombo->count(), 4);
    // Captions count from 1 and the stored data from 0, so "N1" carries 0 and "N4" carries 3.
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(v->outputCombo->itemText(n), QStringLiteral("N%1").arg(n + 1));
        EXPECT_EQ(v->outputCombo->itemData(n).toInt(), n);
    }
    EXPECT_EQ(v->outputCombo->font().pixelSize(), 20);
    for (ColorButton* b : {v->funcButton, v->paramSwitchButton, v->nextRoiButton, v->objectButton, v->add10Button}) {
        EXPECT_EQ(b->sizeClass, 3);
        EXPECT_TRUE(b->isHidden());
    }
    for (ColorButton* b : {v->add10Button, v->add1Button, v->sub1Button, v->sub10Button, v->moveUpButton,
                           v->moveDownButton, v->moveLeftButton, v->moveRightButton})
        EXPECT_TRUE(b->autoRepeat());
    EXPECT_FALSE(v->moveAllButton->autoRepeat());
    EXPECT_TRUE(v->fineTuneButton->isCheckable());

    // x1 and x2 are the first and last pixel column, both included: 240 to 399 is a button 160
    // wide.
    const struct {
        ColorButton* button;
        const char* text;
        int size, x1, x2;
    } row[] = {
        {v->genRoiButton, "Generate area", 3, 240, 399}, {v->syncRoiButton, "sync param", 3, 410, 569},
        {v->syncOffsetButton, "sync modified", 3, 580, 739}, {v->syncParamButton, "sync param", 3, 750, 909},
        {v->fineTuneButton, "Move U", 4, 920, 1019},         {v->moveUpButton, "Move U", 4, 1030, 1179},
        {v->moveDownButton, "Move D", 4, 1190, 1339},        {v->moveLeftButton, "Move L", 4, 1350, 1499},
        {v->moveRightButton, "Move R", 4, 1510, 1659},       {v->moveAllButton, "", 4, 1510, 1659},
    };
    for (const auto& r : row) {
        SCOPED_TRACE(r.x1);
        EXPECT_EQ(r.button->text(), QString::fromUtf8(r.text));
        EXPECT_EQ(r.button->sizeClass, r.size);
        // The move-mode button's place in the row (x 1670..1839) lies under the editor column at
        // its usual place at the right edge: it stands on top of "Move R" there, back in the row
        // with the column at the left edge.
        const int lift = r.button == v->moveAllButton ? 70 : 0;
        // QRect built from two points includes both corners, so the row runs from y = 1005 to
        // 1069, 65 high. Lifted by 70, the move-mode button covers 935 to 999 and clears "Move R"
        // by five rows.
        EXPECT_EQ(r.button->geometry(), QRect(QPoint(r.x1, 1080 - 75 - lift), QPoint(r.x2, 1080 - 11 - lift)));
        EXPECT_TRUE(r.button->isHidden());
    }
    // With true the button goes into the row, without lift, to the right of "Move R". The call
    // with false afterwards puts it back for the checks that follow.
    v->placeMoveModeButton(true);
    EXPECT_EQ(v->moveAllButton->geometry(), QRect(QPoint(1670, 1080 - 75), QPoint(1839, 1080 - 11)));
    v->placeMoveModeButton(false);
    // Shown, the view still shows none of them.
    win->show();
    // isVisible() is also false for a child of a hidden parent, so window and view must both be
    // shown or the loop below would prove nothing.
    v->show();
    for (QWidget* w : v->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
}

TEST_F(ViewTest, TheCameraIsOpenedSetUpGivenTheRunningSetAndStarted)
{
    // Camera 1 of two, with settings of its own: every value is this camera's.
    for (int c = 0; c < 8; ++c) {
        // Base plus index makes each value tell its camera: 101 is the exposure of camera 1, and
        // 100 would betray camera 0's.
        para.exposeTime[c] = 100 + c;
        para.adjustPlus[c] = 200 + c;
        para.contrast[c] = 300 + c;
        para.sharp[c] = 400 + c;
        para.gamma[c] = 500 + c;
        para.saturation[c] = 600 + c;
        para.noise3D[c] = 700 + c;
        para.noise2D[c] = 800 + c;
    }
    // One mirror is set for camera 1 and the other for camera 0, so the expected VMirror true and
    // HMirror false show that each is read at the right index.
    para.vMirror[1] = 1;
    para.hMirror[0] = 1;
    para.autoWDR = 0;
    para.externalTrig = 1;
    para.cameraSpeed = 9;
    editCopy.exposeTime[1] = 1;  // the edit copy plays no part
    CammerWidget* v = build(QJsonArray{QJsonObject{{"width", 32}, {"height", 24}},
                                       QJsonObject{{"width", 64}, {"height", 48}}},
                            1);
    ASSERT_TRUE(v->opened);
    EXPECT_EQ(v->cameraIndex, 1);
    const QStringList log = calls(1);
    // The order matters: colour mode before opening, settings once the camera is open, the running
    // set before grabbing starts, and the settings again after the start.
    ASSERT_EQ(log.size(), 6) << log.join('\n').toStdString();
    EXPECT_EQ(log[0], "setColorMode 0");
    EXPECT_EQ(log[1], "openCamera");
    // The last argument is the address of runParams in hexadecimal, which proves that the camera
    // gets the running set and not the edit copy.
    EXPECT_EQ(log[3], QStringLiteral("setValue 0 %1").arg(quintptr(v->runParams), 0, 16));
    EXPECT_EQ(log[4], "startGrab");
    const QJsonObject expected{
        {"exposetime", 101}, {"gain", 201},    {"contrast", 301},  {"sharp", 401},    {"gammma", 501},
        {"saturation", 601}, {"ThreeDNoise", 701}, {"TwoDNoise", 801}, {"WDR", false}, {"VMirror", true},
        {"HMirror", false},  {"sysUsage", true},  {"speed", 9},
    };
    // Entries 2 and 5 are the two times the settings are sent, and both must carry the same full
    // set.
    for (int i : {2, 5}) {
        ASSERT_TRUE(log[i].startsWith("applySettings ")) << log[i].toStdString();
        // "applySettings " is 14 characters long with its space; the JSON text starts after it.
        const QJsonObject sent = QJsonDocument::fromJson(log[i].mid(14).toUtf8()).object();
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(sent.size(), 13);
        // The comparison above already fails on a wrong type, such as 1 for true; this loop names
        // the key at fault.
        for (const QString& key : expected.keys())
            EXPECT_EQ(sent[key].type(), expected[key].type()) << key.toStdString();
    }
}

// In function 3 all eight are prepared even though gDNum is 3. In the others gDNum decides, and 0
// prepares none.
TEST_F(ViewTest, DetectionsPreparedAreAllEightInTheMultiDetectionFunctionElseGDNum)
{
    const struct {
        int sysFunc, dnum, prepared;
    } cases[] = {{3, 3, 8}, {0, 2, 2}, {1, 4, 4}, {0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "function " << c.sysFunc << ", gDNum " << c.dnum);
        para.sysFunc = c.sysFunc;
        gDNum = c.dnum;
        CammerWidget* v = build(QJsonObject{{"width", 40}, {"height", 30}});
        ASSERT_TRUE(v->opened);
        for (int d = 0; d < 8; ++d) {
            const bool prepared = d < c.prepared;
            EXPECT_EQ(v->templateCount[d], prepared ? 1 : 0) << d;  // the default reference
            EXPECT_EQ(v->templateUsed[d][0], prepared ? 1 : 0) << d;
            EXPECT_EQ(v->templates[d][0].empty(), !prepared) << d;
            EXPECT_EQ(v->ignoreMasks[d].empty(), !prepared) << d;
            // The recent-NG ring takes memory only when an NG fills it; it reads black.
            EXPECT_TRUE(v->recentNgFrames[d][0].empty());
            // The slot itself is empty; recentNgFrame() is how callers read it without having to
            // check for that first.
            EXPECT_EQ(cv::countNonZero(v->recentNgFrame(d, 0)), 0);
            EXPECT_EQ(v->recentNgCount[d], 0);
        }
        delete v;
    }
}

TEST_F(ViewTest, HundredTemplateColourViewTakesMemoryOnlyForWhatItHolds)
{
    para.sysFunc = 3;  // eight detections
    para.isColors[0] = 1;
    gTempNum = 100;
    const cv::Mat a = noise(1280, 1024, CV_8UC4, 1), b = noise(1280, 1024, CV_8UC4, 2);
    // Folder cammer11 belongs to camera 0, detection 0: both numbers in the name count from 1. The
    // other seven detections get no files.
    writeBmp("cammer11/template0.bmp", a);
    writeBmp("cammer11/template1.bmp", b);
    // A small view is built and dropped first, so that one-time loading is not counted as memory
    // of the view measured below.
    delete build(QJsonObject{{"colour", true}, {"width", 32}, {"height", 24}});  // plug-in and database in use
    const long before = residentBytes();
    CammerWidget* v = build(QJsonObject{{"colour", true}, {"width", 1280}, {"height", 1024}});
    const long grown = residentBytes() - before;
    ASSERT_TRUE(v->opened);
    ASSERT_TRUE(v->isColor);
    EXPECT_EQ(v->templateCount[0], 2);
    EXPECT_EQ(v->templateCount[7], 1);
    int allocated = 0;
    for (int d = 0; d < 8; ++d)
        for (int k = 0; k < 100; ++k)
            allocated += !v->templates[d][k].empty();
    // Detection 0 fills slots 0 and 1 from its files, and detections 1 to 7 fill slot 0 each: 2 +
    // 7 = 9 of 800.
    EXPECT_EQ(allocated, 9) << "two files and seven default references";
    EXPECT_EQ(cv::countNonZero(v->templateFrame(0, 99).reshape(1)), 0);
    std::printf("[ memory ] colour 1280 x 1024 view, 8 x 100 template slots: process grew by %.1f MB\n",
                grown / 1048576.0);
    // Under AddressSanitizer every block carries shadow and red zones, and freed blocks wait in
    // its quarantine: three times the bound, still far below the 800 slots filled (4 GB).
#ifdef __SANITIZE_ADDRESS__
    constexpr long kBound = 450L << 20;
#else
    // Nine colour templates take 9 x 5242880 bytes, 45 MB; the rest of the bound leaves room for
    // masks, working buffers and the engine.
    constexpr long kBound = 150L << 20;
#endif
    EXPECT_LT(grown, kBound);
    EXPECT_GT(grown, 9L * 1280 * 1024 * 4) << "the measure sees at least the templates";
}

TEST_F(ViewTest, TheBuiltEngineJudgesAPulledFrameLikeTheTemplateOkAndADefectNg)
{
    // Detection 1 (the mould) with one defect ROI over most of a 640 x 480 frame; on the
    // 1920 x 1080 screen the ROI's screen rectangle is three times as wide, 2.25 times as high.
    const cv::Mat good = noise(640, 480, CV_8UC1, 7);
    cv::Mat bad = good.clone();
    // A white square of 40 with a black one of 32 inside leaves a white rim 4 pixels wide. At x
    // 250 to 289 and y 200 to 239 it lies well inside the ROI.
    cv::rectangle(bad, cv::Rect(250, 200, 40, 40), cv::Scalar(255), cv::FILLED);
    cv::rectangle(bad, cv::Rect(254, 204, 32, 32), cv::Scalar(0), cv::FILLED);
    writeBmp("cammer12/template0.bmp", good);
    setRow("detect1", "1 0 0 0 0 0 0 0 0");
    // The last four numbers are screen corners: left 300, top 225, right 1500, bottom 900. Divided
    // by 3 and 2.25 they give camera pixels 100, 100 to 500, 400, hence the 400 x 300 mask checked
    // below.
    setRow("ROI1-0", "3 45 150 0 1 0 0 300 225 1500 900");
    para.isDetectEnabled[1] = 1;
    // The good picture comes first, as the first judgement expects a frame equal to the template.
    CammerWidget* v = build(QJsonObject{{"images", QJsonArray{writePng("good.png", good), writePng("bad.png", bad)}}});
    ASSERT_TRUE(v->opened);
    ASSERT_EQ(v->runParams->roiCount[1], 1);
    EXPECT_EQ(v->runMasks[1][0].size(), cv::Size(400, 300));

    // One inspection pass for detection 1: the frame is pulled first, aligned and matched next,
    // and judged last, so Run() works on results of the same frame. An ASSERT_ could not stand in
    // here, as it returns without a value and the lambda returns a bool.
    auto judge = [v] {
        EXPECT_TRUE(v->UpdateImage());
        v->engine->HomoTransShape(1);
        v->engine->ShapeMatch();
        v->engine->Run(1);
        return v->allOk;
    };
    EXPECT_TRUE(judge()) << "the frame equals the template";
    EXPECT_TRUE(v->roiOk[1][0]);
    EXPECT_EQ(v->roiValue[1][0], 0);
    // Called between the two passes, so that the second one judges the next picture in the list,
    // the one with the square.
    v->ManualUpdateImage();
    EXPECT_FALSE(judge()) << "a square left in the mould";
    EXPECT_FALSE(v->roiOk[1][0]);
    EXPECT_GT(v->roiValue[1][0], 100);
}
