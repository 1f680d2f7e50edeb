// What the view tells its camera, from which parameter set, and what it does with the frames.
#include "viewrig.h"

#include "core/globals.h"
#include "support/testsupport.h"

#include "platform/sys/clock.h"
#include "archive/stru_saveimage.h"
#include "camview/viewpaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJsonDocument>
#include <QPainter>
#include <functional>
#include <opencv2/imgcodecs.hpp>

using namespace viewrig;

namespace {

// Distinct values per camera and per set: a value read from the wrong place shows.
void fillSettings(WizardPara& p, int base)
{
    for (int c = 0; c < 8; ++c) {
        p.exposeTime[c] = base + 10 + c;
        p.adjustPlus[c] = base + 20 + c;
        p.sharp[c] = base + 30 + c;
        p.contrast[c] = base + 40 + c;
        p.gamma[c] = base + 50 + c;
        p.saturation[c] = base + 60 + c;
        p.noise3D[c] = base + 70 + c;
        p.noise2D[c] = base + 80 + c;
        p.hMirror[c] = 0;
        p.vMirror[c] = 0;
    }
    p.cameraSpeed = base + 5;
}

// Counts the paint events of the widget it filters.
struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// The view shown on the live page in a window, its camera painted (numCamera back at the end).
struct ShownLive {
    ShownLive(QWidget& window, CammerWidget& view, QSize size)
    {
        numCamera = 1;
        gSource = -1;
        window.resize(800, 600);
        window.show();
        view.setGeometry(QRect(QPoint(0, 0), size));
        view.show();
    }
    ~ShownLive() { numCamera = savedNumCamera; }
    const int savedNumCamera = numCamera;
};

} // namespace

TEST_F(ViewTest, SettersTellTheCameraTheirValueFromTheEditCopyWhileTheSettingsAreShown)
{
    fillSettings(para, 1000);
    fillSettings(editCopy, 2000);
    para.hMirror[1] = 1;      // live: on; edit copy: off
    editCopy.vMirror[1] = 1;  // live: off; edit copy: on
    para.autoWDR = 0;
    editCopy.autoWDR = 1;
    CammerWidget* views[2] = {};
    const QJsonArray cameras{QJsonObject{{"width", 32}, {"height", 24}},
                             QJsonObject{{"colour", true}, {"width", 32}, {"height", 24}}};
    para.isColors[1] = 1;
    views[0] = build(cameras, 0);
    views[1] = build(cameras, 1);
    CammerWidget* v = views[1];
    ASSERT_TRUE(v->opened && v->isColor);
    clearCalls(0);

    QWidget settings;  // stands in for the settings dialog
    const struct Case {
        const char* what;
        std::function<void(CammerWidget*)> call;
        QStringList live, edit;  // calls on camera 1, in order
    } cases[] = {
        {"exposure", &CammerWidget::SetExposeTime, {"setExposure 1011"}, {"setExposure 2011"}},
        {"gain", &CammerWidget::SetAdjustPlus, {"setGain 1021"}, {"setGain 2021"}},
        {"sharpness", &CammerWidget::SetSharp, {"setSharpness 1031"}, {"setSharpness 2031"}},
        {"contrast", &CammerWidget::SetContrast, {"setContrast 1041"}, {"setContrast 2041"}},
        {"gamma", &CammerWidget::SetGamma, {"setGamma 1051"}, {"setGamma 2051"}},
        {"saturation", &CammerWidget::SetSaturation, {"setValue 10 1061"}, {"setValue 10 2061"}},
        {"3D noise", &CammerWidget::Set3DNoise, {"setValue 8 1071"}, {"setValue 8 2071"}},
        {"2D noise", &CammerWidget::Set2DNoise, {"setValue 9 1081"}, {"setValue 9 2081"}},
        {"shading", &CammerWidget::SetWDR, {"stopGrab", "setWdr 0", "startGrab"}, {"stopGrab", "setWdr 1", "startGrab"}},
        {"horizontal mirror", &CammerWidget::SetHMirror, {"stopGrab", "setHorizontalMirror 1", "startGrab"},
         {"stopGrab", "setHorizontalMirror 0", "startGrab"}},
        {"vertical mirror", &CammerWidget::SetVMirror, {"stopGrab", "setVerticalMirror 0", "startGrab"},
         {"stopGrab", "setVerticalMirror 1", "startGrab"}},
        {"speed, always live", &CammerWidget::SetSpeed, {"stopGrab", "setSpeed 1005", "startGrab"},
         {"stopGrab", "setSpeed 1005", "startGrab"}},
        {"white balance", &CammerWidget::SetWB, {"whiteBalanceOnce"}, {"whiteBalanceOnce"}},
        {"trigger", [](CammerWidget* w) { w->CameraChangeTrig(true); }, {"setTriggerMode 1"}, {"setTriggerMode 1"}},
        {"start", [](CammerWidget* w) { EXPECT_TRUE(w->CameraStart()); }, {"startGrab"}, {"startGrab"}},
        {"stop", &CammerWidget::CameraStop, {"stopGrab"}, {"stopGrab"}},
        {"manual frame", &CammerWidget::ManualUpdateImage, {"manualUpdate"}, {"manualUpdate"}},
        {"running set", &CammerWidget::HotCameraUpdateROI,
         {QStringLiteral("setValue 0 %1").arg(quintptr(v->runParams), 0, 16)},
         {QStringLiteral("setValue 0 %1").arg(quintptr(v->runParams), 0, 16)}},
    };
    // Where the settings come from: no dialog, a hidden dialog, a shown one.
    const struct {
        const char* what;
        QWidget* dialog;
        bool shown, edit;
    } sources[] = {{"no settings dialog", nullptr, false, false},
                   {"settings dialog hidden", &settings, false, false},
                   {"settings dialog shown", &settings, true, true}};
    for (const auto& s : sources) {
        win->paraWidget = s.dialog;
        settings.setVisible(s.shown);
        EXPECT_EQ(CammerWidget::settingsSource(), s.edit ? &editCopy : &para) << s.what;
        for (const Case& c : cases) {
            clearCalls(1);
            c.call(v);
            EXPECT_EQ(calls(1), s.edit ? c.edit : c.live) << s.what << ": " << c.what;
        }
    }
    win->paraWidget = nullptr;
    EXPECT_TRUE(calls(0).isEmpty()) << "camera 0 is not touched by view 1";

    // A grey camera has no white balance.
    views[0]->SetWB();
    EXPECT_TRUE(calls(0).isEmpty());

    // A closed camera gets nothing more.
    clearCalls(1);
    v->CameraClose();
    EXPECT_FALSE(v->opened);
    for (const Case& c : cases) {
        if (QString(c.what) != "start" && QString(c.what) != "running set")
            c.call(v);
    }
    EXPECT_FALSE(v->CameraStart());
    v->CameraClose();
    EXPECT_EQ(v->HotCameraGetTemperature(0, 1), 0);
    EXPECT_EQ(calls(1), QStringList{"closeCamera"});
}

TEST_F(ViewTest, RestoreDefaultsSendsTheEditCopyAndReadsBackSixValuesIntoItOnly)
{
    fillSettings(editCopy, 2000);
    editCopy.hMirror[1] = 1;
    editCopy.externalTrig = 1;
    editCopy.autoWDR = 1;
    fillSettings(para, 1000);
    const WizardPara liveBefore = para;
    const QJsonArray cameras{
        QJsonObject{{"width", 32}, {"height", 24}},  // answers all ten defaults
        QJsonObject{{"width", 32},
                    {"height", 24},
                    // gamma missing, sharpness not a number, mirrors answered but never read back
                    {"defaults", QJsonObject{{"exposeTime", 40}, {"adjustPlus", 41}, {"sharp", "soft"},
                                             {"contrast", 43}, {"speed", 44}, {"isHMirror", 0}}}},
    };
    CammerWidget* views[2] = {build(cameras, 0), build(cameras, 1)};
    const struct {
        int camera;
        int exposure, gain, sharp, contrast, gamma, speed;
    } cases[] = {{0, 30, 32, 0, 50, 70, 12}, {1, 40, 41, 0, 43, 0, 44}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        const int i = c.camera;
        clearCalls(i);
        views[i]->RestoreDefaultSettings();
        const QStringList log = calls(i);
        ASSERT_EQ(log.size(), 1) << log.join('\n').toStdString();
        const QString head = QStringLiteral("defaultSettings %1 ").arg(i);
        ASSERT_TRUE(log[0].startsWith(head)) << log[0].toStdString();
        const QJsonObject sent = QJsonDocument::fromJson(log[0].mid(head.size()).toUtf8()).object();
        EXPECT_EQ(sent, (QJsonObject{{"exposeTime", 2010 + i}, {"adjustPlus", 2020 + i}, {"sharp", 2030 + i},
                                     {"contrast", 2040 + i}, {"gamma", 2050 + i}, {"isHMirror", i == 1 ? 1 : 0},
                                     {"isVMirror", 0}, {"speed", 2005}, {"sysUsage", 1}, {"isWDR", 1}}));
        EXPECT_EQ(editCopy.exposeTime[i], c.exposure);
        EXPECT_EQ(editCopy.adjustPlus[i], c.gain);
        EXPECT_EQ(editCopy.sharp[i], c.sharp);
        EXPECT_EQ(editCopy.contrast[i], c.contrast);
        EXPECT_EQ(editCopy.gamma[i], c.gamma);
        EXPECT_EQ(editCopy.cameraSpeed, c.speed);
        EXPECT_EQ(editCopy.hMirror[1], 1) << "sent, not read back";
        EXPECT_EQ(editCopy.externalTrig, 1);
        EXPECT_EQ(editCopy.autoWDR, 1);
        editCopy.cameraSpeed = 2005;
    }
    EXPECT_EQ(editCopy.exposeTime[2], 2012) << "other cameras keep theirs";
    EXPECT_EQ(std::memcmp(&para, &liveBefore, sizeof para), 0) << "the live set is left alone";
}

TEST_F(ViewTest, PulledFramesAreTheCameraFramesByteForByteAndOnlyNewOnesCount)
{
    const cv::Mat a = noise(637, 481, CV_8UC1, 11), b = noise(637, 481, CV_8UC1, 12);
    const cv::Mat colourA = noise(637, 481, CV_8UC3, 13);
    para.isColors[1] = 1;
    const QJsonArray cameras{QJsonObject{{"images", QJsonArray{writePng("a.png", a), writePng("b.png", b)}}},
                             QJsonObject{{"colour", true}, {"images", QJsonArray{writePng("c.png", colourA)}}}};
    CammerWidget* v = build(cameras, 0);
    ASSERT_TRUE(v->opened);
    ASSERT_EQ(v->imageWidth, 637);
    // The frame files as the camera reads them back from disk.
    const cv::Mat fileA = cv::imread((mmtest::programDir() + "/a.png").toStdString(), cv::IMREAD_GRAYSCALE);
    const cv::Mat fileB = cv::imread((mmtest::programDir() + "/b.png").toStdString(), cv::IMREAD_GRAYSCALE);

    EXPECT_TRUE(v->UpdateImage()) << "acquisition starts with the picture the camera sees";
    EXPECT_EQ(v->frameCount, 1);
    EXPECT_TRUE(sameBytes(v->rawBuffer, fileA));
    EXPECT_FALSE(v->UpdateImage()) << "the same frame again";
    EXPECT_FALSE(v->UpdateImage());
    EXPECT_EQ(v->frameCount, 1);
    v->ManualUpdateImage();
    EXPECT_TRUE(v->UpdateImage());
    EXPECT_EQ(v->frameCount, 2);
    EXPECT_TRUE(sameBytes(v->rawBuffer, fileB));
    EXPECT_TRUE(sameBytes(v->displayBuffer, fileB));

    para.hMirror[0] = 1;
    v->SetHMirror();
    v->ManualUpdateImage();  // back to the first file, mirrored
    EXPECT_TRUE(v->UpdateImage());
    cv::Mat flipped;
    cv::flip(fileA, flipped, 1);
    EXPECT_TRUE(sameBytes(v->rawBuffer, flipped));
    EXPECT_EQ(v->frameCount, 3);

    CammerWidget* c = build(cameras, 1);
    ASSERT_TRUE(c->isColor);
    EXPECT_TRUE(c->UpdateImage());
    const cv::Mat fileC = cv::imread((mmtest::programDir() + "/c.png").toStdString(), cv::IMREAD_COLOR);
    EXPECT_TRUE(sameBytes(c->rawBuffer, bgra(fileC)));
}

TEST_F(ViewTest, LiveFramesReachTheDisplayOnlyWhileNothingHoldsIt)
{
    const struct Case {
        int source;       // gSource
        int external;     // WizardPara::externalTrig
        int freeze;       // WizardPara::freezeAfterAlarm
        int resultState;  // RiZuDovezo::resultState
        bool newFrame;
        bool shown;
    } cases[] = {
        {-1, 0, 0, 0, true, true},   // running
        {1, 0, 0, 0, true, true},    // editor on the live picture
        {0, 0, 0, 0, true, false},   // editor on a template
        {2, 0, 0, 0, true, false},   // recent NG images
        {3, 0, 0, 0, true, false},   // OK records
        {4, 0, 0, 0, true, false},   // NG records
        {-1, 1, 0, 0, true, false},  // external trigger: only detection runs show frames
        {1, 0, 1, 2, true, false},   // frozen while the NG is latched
        {-1, 0, 1, 1, true, true},   // frozen only while latched
        {-1, 0, 0, 2, true, true},   // latched but not frozen
        {-1, 0, 0, 0, false, true},  // the last frame again, copied all the same
        {0, 0, 0, 0, false, false},
    };
    const cv::Mat a = noise(64, 48, CV_8UC1, 21), b = noise(64, 48, CV_8UC1, 22);
    CammerWidget* v = build(QJsonObject{{"images", QJsonArray{writePng("a.png", a), writePng("b.png", b)}}});
    ASSERT_TRUE(v->opened);
    v->UpdateImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gSource " << c.source << ", external " << c.external << ", freeze "
                                        << c.freeze << ", result state " << c.resultState << ", new " << c.newFrame);
        gSource = c.source;
        para.externalTrig = c.external;
        para.freezeAfterAlarm = c.freeze;
        win->resultState = c.resultState;
        v->displayBuffer.setTo(7);
        const int count = v->frameCount;
        if (c.newFrame)
            v->ManualUpdateImage();
        EXPECT_EQ(v->UpdateImage(), c.newFrame);
        EXPECT_EQ(v->frameCount, count + (c.newFrame ? 1 : 0)) << "pulled and counted in every case";
        if (c.shown)
            EXPECT_TRUE(sameBytes(v->displayBuffer, v->rawBuffer));
        else
            EXPECT_EQ(cv::countNonZero(v->displayBuffer != 7), 0);
    }
}

// The view's paints while the cycle's passes pull frames: one per new frame whatever the passes
// between frames (a trigger brings several), and without new frames one per kLiveRefreshMs.
TEST_F(ViewTest, ALiveViewIsPaintedOncePerNewFrameAndAPassWithoutOneAddsNoPaintWithinTheRefreshTime)
{
    const cv::Mat a = noise(64, 48, CV_8UC1, 31), b = noise(64, 48, CV_8UC1, 32);
    CammerWidget* v = build(QJsonObject{{"images", QJsonArray{writePng("a.png", a), writePng("b.png", b)}}});
    ASSERT_TRUE(v->opened);
    gSource = -1;
    win->resize(800, 600);
    win->show();
    v->setGeometry(0, 0, 640, 480);
    v->show();
    PaintCount count;
    v->installEventFilter(&count);
    const auto pass = [&] {
        v->UpdateImage();
        ASSERT_TRUE(v->waitLivePicture(10000));  // a new frame's paint is asked for once its picture is made
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    pass();
    ASSERT_TRUE(v->isVisible());
    const struct Case {
        int frames;          // new frames, each followed by its pass
        int passesBetween;   // passes after each frame that bring none
        qint64 gapMs;        // the clock moved on before each of those passes
        int paints;
    } cases[] = {
        {10, 0, 0, 10},
        {10, 4, 0, 10},   // a trigger's passes between two frames
        {5, 4, 30, 5},    // the passes of 120 ms between frames: still within the refresh time
        {0, 20, 0, 0},    // no frame, no time gone
        {0, 6, CammerWidget::kLiveRefreshMs / 2, 3},  // every other pass is a refresh
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.passesBetween << " passes between, "
                                        << c.gapMs << " ms apart");
        // The last paint asked now, by a frame.
        v->ManualUpdateImage();
        pass();
        count.paints = 0;
        for (int f = 0; f < std::max(c.frames, 1); ++f) {
            if (c.frames > 0) {
                v->ManualUpdateImage();
                pass();
            }
            for (int k = 0; k < c.passesBetween; ++k) {
                Clock::advanceMs(c.gapMs);
                pass();
            }
        }
        EXPECT_EQ(count.paints, c.paints);
    }
    Clock::reset();
}

// A new frame's picture is made beside the GUI thread: the GUI thread converts and scales nothing
// for it and paints what it painted before. A frame put in the view's display by other means (the
// cycle's inspected frame, the editor) and a picture with overlays are the GUI thread's own again.
TEST_F(ViewTest, ANewFramesPictureIsMadeBesideTheGuiThreadAndPaintedAsTheGuiThreadPaintedIt)
{
    const cv::Mat a = noise(64, 48, CV_8UC1, 41), b = noise(64, 48, CV_8UC1, 42);
    CammerWidget* v = build(QJsonObject{{"images", QJsonArray{writePng("a.png", a), writePng("b.png", b)}}});
    ASSERT_TRUE(v->opened);
    const ShownLive shownLive(*win, *v, {640, 480});
    PaintCount count;
    v->installEventFilter(&count);
    const auto settle = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    // The picture's lower half, below every text of a view without areas.
    const QRect lower(0, 300, 640, 180);
    const auto pictureOf = [&](const cv::Mat& frame) {
        QImage rgb(frame.cols, frame.rows, QImage::Format_RGB32);
        for (int y = 0; y < frame.rows; ++y)
            for (int x = 0; x < frame.cols; ++x)
                rgb.setPixel(x, y, qRgb(frame.at<uchar>(y, x), frame.at<uchar>(y, x), frame.at<uchar>(y, x)));
        QImage out(v->size(), QImage::Format_RGB32);
        QPainter painter(&out);
        viewpaint::drawStretched(painter, *v, rgb, true);
        painter.end();
        return out.copy(lower);
    };
    const auto shown = [&] { return v->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(lower); };
    v->UpdateImage();
    ASSERT_TRUE(v->waitLivePicture(10000));
    settle();

    const int madeHere = viewpaint::picturesMadeOnThisThread();
    count.paints = 0;
    for (int f = 0; f < 6; ++f) {
        v->ManualUpdateImage();
        ASSERT_TRUE(v->UpdateImage());
        ASSERT_TRUE(v->waitLivePicture(10000));
        settle();
    }
    EXPECT_EQ(count.paints, 6) << "each new frame painted once its picture is made";
    EXPECT_EQ(viewpaint::picturesMadeOnThisThread(), madeHere) << "the GUI thread converted or scaled a frame";
    const cv::Mat& last = sameBytes(v->rawBuffer, a) ? a : b;
    ASSERT_TRUE(sameBytes(v->rawBuffer, last));
    const QImage expected = pictureOf(last);
    const int madeBeforeRepaint = viewpaint::picturesMadeOnThisThread();
    const QImage got = shown();
    EXPECT_TRUE(got == expected) << "the frame painted as the GUI thread painted it";
    EXPECT_EQ(viewpaint::picturesMadeOnThisThread(), madeBeforeRepaint) << "a repaint of the same frame takes the same picture";

    // The inspected frame put in the display (as the cycle does on a held NG): the GUI thread's
    // own picture of it, not the camera frame's made beside.
    const cv::Mat& other = &last == &a ? b : a;
    other.copyTo(v->displayBuffer);
    EXPECT_TRUE(shown() == pictureOf(other));
    EXPECT_GT(viewpaint::picturesMadeOnThisThread(), madeHere);

    // A latched NG blinking on the editor's live page: its area's NG pixels are written into the
    // GUI thread's own picture of the new frame.
    gSource = 1;
    win->resultState = 2;
    v->blinkPhase = 0;
    v->allOk = false;
    win->currentDetect = 0;
    CammerSingleton& set = *v->runParams;
    set.shapeType[0][0] = CammerSingleton::ShapeRect;
    set.rect[0][0].imageRect = QRect(8, 30, 40, 14);  // frame pixels: the view's rows 300 to 440
    set.roiType[0][0] = 0;
    set.roiCount[0] = 1;
    v->roiOk[0][0] = false;
    v->ngOverlay.setTo(255);
    v->ManualUpdateImage();
    ASSERT_TRUE(v->UpdateImage());
    ASSERT_TRUE(v->waitLivePicture(10000));
    settle();
    const QImage marked = shown();
    int red = 0;
    for (int y = 20; y < 100; ++y)
        for (int x = 120; x < 400; ++x)
            red += marked.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_GT(red, 10000) << "the NG area's pixels painted red";
}

// The frame the cycle judges (rawBuffer, from which the inspected frame comes) and the result
// picture stored of it stay the camera's newest frame whole, whatever picture the view takes.
TEST_F(ViewTest, TheJudgedAndStoredFrameIsTheNewFrameWholeWhileTheViewShowsItsScaledPicture)
{
    const cv::Mat a = noise(637, 481, CV_8UC1, 51), b = noise(637, 481, CV_8UC1, 52);
    CammerWidget* v = build(QJsonObject{{"images", QJsonArray{writePng("a.png", a), writePng("b.png", b)}}});
    ASSERT_TRUE(v->opened);
    const ShownLive shownLive(*win, *v, {320, 240});
    const cv::Mat fileA = cv::imread((mmtest::programDir() + "/a.png").toStdString(), cv::IMREAD_GRAYSCALE);
    const cv::Mat fileB = cv::imread((mmtest::programDir() + "/b.png").toStdString(), cv::IMREAD_GRAYSCALE);
    for (const cv::Mat* file : {&fileA, &fileB}) {
        SCOPED_TRACE(file == &fileA ? "first frame" : "second frame");
        if (file == &fileB)
            v->ManualUpdateImage();
        const int madeHere = viewpaint::picturesMadeOnThisThread();
        ASSERT_TRUE(v->UpdateImage());
        ASSERT_TRUE(v->waitLivePicture(10000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        ASSERT_EQ(viewpaint::picturesMadeOnThisThread(), madeHere) << "the view painted the picture made beside";
        EXPECT_TRUE(sameBytes(v->rawBuffer, *file)) << "the judged frame is the new one, byte for byte";
        v->rawBuffer.copyTo(v->alignedBuffer);  // the positioning's copy when nothing moved
        stru_saveImage job;
        job.detect = 0;
        v->SaveFailImage(job);
        ASSERT_EQ(job.image.size(), QSize(637, 481)) << "the stored picture has the frame's size";
        int differing = 0;
        for (int y = 200; y < 481; y += 3)
            for (int x = 0; x < 637; x += 3)
                differing += job.image.pixel(x, y) != qRgb(file->at<uchar>(y, x), file->at<uchar>(y, x), file->at<uchar>(y, x));
        EXPECT_EQ(differing, 0) << "the stored picture is the new frame's pixels";
    }
}
