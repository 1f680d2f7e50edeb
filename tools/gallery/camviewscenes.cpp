// Camera views on synthetic mould frames: an OK result, a latched NG, the template page of the
// ROI editor with its hints and legend, four cameras side by side, the recent NG page and the
// record page; and two result pictures as the writer stores them.
#include "gallery.h"
#include "picturetexts.h"

#include "archive/saveimageworker.h"
#include "camview/cammerwidget.h"
#include "camview/drawroiwidget.h"
#include "camview/parametersets.h"
#include "core/controlport.h"
#include "core/globals.h"
#include "core/judgementrows.h"
#include "mainwin/iostatus.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"
#include "platform/vision/synthscene.h"
#include "widgets/choosebox.h"
#include "widgets/colorbutton.h"
#include "widgets/floatslider.h"
#include "widgets/splashframe.h"
#include "widgets/warnbox.h"

#include <QApplication>
#include <QDateTime>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <functional>
#include <iterator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int W = 1280, H = 1024;

// One camera-less view of a synthetic mould with six ROIs on detection 0 (both parameter sets)
// and the engine's results written in by hand: `ng` puts a flaw into cavity 4.
struct SceneView {
    std::unique_ptr<CammerWidget> view;
    std::unique_ptr<CammerSingleton, ParameterSetDeleter> run, edit;
};

void addRect(CammerSingleton* set, const CammerWidget& v, int j, const cv::Rect& r, int type, int p1, int p2, int p3)
{
    ClustomRect& s = set->rect[0][j];
    s.rect = QRect(QPoint(int(r.x * v.screenScaleX), int(r.y * v.screenScaleY)),
                   QPoint(int((r.x + r.width - 1) * v.screenScaleX), int((r.y + r.height - 1) * v.screenScaleY)));
    s.setShowA(v.screenScaleX, v.screenScaleY);
    s.imageRect = QRect(r.x, r.y, r.width, r.height);
    set->shapeType[0][j] = CammerSingleton::ShapeRect;
    set->roiType[0][j] = type;
    set->param1[0][j] = p1;
    set->param2[0][j] = p2;
    set->param3[0][j] = p3;
}

SceneView makeView(int camera, bool colour, bool ng, uint64_t seed, QWidget* parent, QSize size)
{
    SceneView s;
    s.view = std::make_unique<CammerWidget>(camera, parent);
    CammerWidget& v = *s.view;
    v.setFrameGeometry(W, H, colour);
    const synth::Scene scene = synth::mould(synth::sized(W, H, 3, 2, colour, seed));
    std::vector<synth::Defect> flaws;
    if (ng) {
        synth::Defect flaw;
        const cv::Rect c = scene.cavities[4];
        flaw.centre = cv::Point2d(c.x + c.width * 0.6, c.y + c.height * 0.4);
        flaw.diameter = 46;
        flaw.contrast = 90;
        flaws.push_back(flaw);
    }
    synth::Lighting light;
    light.noise = 2;
    const cv::Mat frame = synth::render(scene.image, cv::Mat::eye(3, 3, CV_64F), light, flaws, seed + 1);
    frame.copyTo(v.rawBuffer);
    frame.copyTo(v.alignedBuffer);
    frame.copyTo(v.displayBuffer);
    v.setTemplateFrame(0, 0, scene.image);
    v.templateCount[0] = 3;
    v.resize(size);
    v.setWinSW();
    v.setWinSH();
    v.setShowSW();
    v.setShowSH();

    s.run.reset(newParameterSet(camera, &v));
    s.edit.reset(newParameterSet(camera, &v));
    v.runParams = s.run.get();
    v.editParams = s.edit.get();
    const int types[6][4] = {{0, 30, 100, 3}, {6, 75, 0, 0}, {0, 30, 100, 3}, {7, 120, (3 << 16) | 1, 4},
                             {0, 30, 100, 3}, {1, 20, 900, (230 << 8) | 40}};
    const int values[6] = {12, 91, 4, 2, 0, 310};
    for (CammerSingleton* set : {s.run.get(), s.edit.get()}) {
        for (int j = 0; j < 6; ++j) {
            const cv::Rect c = scene.cavities[size_t(j)];
            addRect(set, v, j, cv::Rect(c.x - 6, c.y - 6, c.width + 12, c.height + 12), types[j][0], types[j][1],
                    types[j][2], types[j][3]);
        }
        // A ring around the sprue and an ignored strip, to show both other outlines.
        Circle& ring = set->circle[0][6];
        ring.centerX = 960;
        ring.centerY = 990;
        ring.radius = 60;
        ring.innerRadius = 25;
        ring.rect = QRect(900, 930, 120, 120);
        ring.setShowA(v.screenScaleX, v.screenScaleY);
        ring.setImageRect();
        set->shapeType[0][6] = CammerSingleton::ShapeCircle;
        set->roiType[0][6] = 5;
        set->param2[0][6] = 40;
        set->param3[0][6] = 255;
        QPoint strip[4] = {QPoint(60, 300), QPoint(140, 300), QPoint(140, 780), QPoint(60, 780)};
        set->polygon[0][7] = RePolygon(4, strip);
        set->polygon[0][7].setShowA(v.screenScaleX, v.screenScaleY);
        set->polygon[0][7].setImageRect();
        set->shapeType[0][7] = CammerSingleton::ShapePolygon;
        set->roiType[0][7] = 2;
        set->roiCount[0] = 8;
    }
    // The masks a load of the set-up builds: the views judge their ROIs.
    for (int j = 0; j < 8; ++j) {
        const CammerSingleton& r = *s.run;
        if (r.shapeType[0][j] == CammerSingleton::ShapeRect)
            v.runMasks[0][j] = r.rect[0][j].UpdateMask();
        else if (r.shapeType[0][j] == CammerSingleton::ShapeCircle)
            v.runMasks[0][j] = r.circle[0][j].UpdateMask();
        else
            v.runMasks[0][j] = r.polygon[0][j].UpdateMask();
    }
    v.allOk = !ng;
    for (int j = 0; j < 8; ++j) {
        v.roiOk[0][j] = true;
        v.roiValue[0][j] = j < 6 ? values[j] : 0;
    }
    v.ngOverlay = cv::Mat::zeros(H, W, CV_8UC1);
    v.ignoreMasks[0] = cv::Mat::zeros(H, W, CV_8UC1);
    cv::rectangle(v.ignoreMasks[0], cv::Rect(scene.cavities[2].x + 20, scene.cavities[2].y + 20, 60, 40),
                  cv::Scalar(255), cv::FILLED);
    if (ng) {
        const cv::Mat flaw = synth::defectMask(flaws[0], cv::Size(W, H));
        flaw.copyTo(v.ngOverlay);
        const cv::Rect box = cv::boundingRect(flaw);
        v.roiOk[0][4] = false;
        v.roiValue[0][4] = cv::countNonZero(flaw);
        v.alarmRects[0][4][0].x1 = 1;
        v.alarmRects[0][4][1] = AlarmRect{box.x, box.y, box.x + box.width, box.y + box.height};
    }
    return s;
}

// Detection d taught as detection 0 is, with the same results: for a scene whose latch falls on
// the detection that ends the cycle.
void sameOnDetection(SceneView& s, int d)
{
    for (CammerSingleton* set : {s.run.get(), s.edit.get()}) {
        set->roiCount[d] = set->roiCount[0];
        for (int j = 0; j < 8; ++j) {
            set->param1[d][j] = set->param1[0][j];
            set->param2[d][j] = set->param2[0][j];
            set->param3[d][j] = set->param3[0][j];
            set->roiType[d][j] = set->roiType[0][j];
            set->rect[d][j] = set->rect[0][j];
            set->circle[d][j] = set->circle[0][j];
            set->polygon[d][j] = set->polygon[0][j];
            set->shapeType[d][j] = set->shapeType[0][j];
        }
    }
    CammerWidget& v = *s.view;
    for (int j = 0; j < 8; ++j) {
        v.runMasks[d][j] = v.runMasks[0][j];
        v.roiOk[d][j] = v.roiOk[0][j];
        v.roiValue[d][j] = v.roiValue[0][j];
        std::copy(std::begin(v.alarmRects[0][j]), std::end(v.alarmRects[0][j]), std::begin(v.alarmRects[d][j]));
    }
    v.ignoreMasks[d] = v.ignoreMasks[0];
    v.templates[d][0] = v.templates[0][0];
    v.templateCount[d] = v.templateCount[0];
    v.templateUsed[d][0] = v.templateUsed[0][0];
}

// The main window's state the views paint, put back when the scene ends.
class WindowScene {
public:
    WindowScene()
        : saved{gpWin->shownCamera, gpWin->resultState, gpWin->displayPhase, gSource, numCamera, gpWin->runState,
                gpWin->currentDetect}
        , savedShowTimer(gpWin->showTimer)
        , savedDelay(gpWin->detectTimers[0])
    {
        showTimer.setInterval(2000);
        showTimer.setSingleShot(true);
        delay.setInterval(100);
        gpWin->showTimer = &showTimer;
        gpWin->detectTimers[0] = &delay;
    }
    ~WindowScene()
    {
        gpWin->shownCamera = saved[0];
        gpWin->resultState = saved[1];
        gpWin->displayPhase = saved[2];
        gSource = saved[3];
        numCamera = saved[4];
        gpWin->runState = saved[5];
        gpWin->currentDetect = saved[6];
        gpWin->showTimer = savedShowTimer;
        gpWin->detectTimers[0] = savedDelay;
        gpWin->drawRoiWidget = nullptr;
        for (auto& w : gpWin->cameraWidgets)
            w = nullptr;
    }
    QTimer showTimer, delay;

private:
    int saved[7];
    QTimer* savedShowTimer;
    QTimer* savedDelay;
};

// The delay of detection d has run out: the cycle waits for a frame of every camera taken since,
// evaluates it on every camera (the views hold the engine's verdicts) and shows, latches or
// releases as it does in the running program.
void evaluate(int d)
{
    gpWin->detectCountdown[d] = 0;
    gpWin->TimerUp(d);
    if (gpWin->detectTimers[d] && gpWin->detectTimers[d]->isActive()) {
        // The frames come in; the wait's next tick judges them.
        for (CammerWidget* v : gpWin->cameraWidgets)
            if (v)
                v->lastFrameMs = Clock::monotonicMs();
        gpWin->TimerUp(d);
    }
}

// The views' blink stands still in the phase that shows the NG marking: the pictures are taken
// at any moment of it.
void holdBlink(const std::vector<CammerWidget*>& views)
{
    for (CammerWidget* v : views) {
        if (v->alarmBlinkTimer)
            v->alarmBlinkTimer->stop();
        v->blinkPhase = 0;
    }
}

// A step of a scene that must have led where the scene says; a gallery fault otherwise.
bool reached(Gallery& g, bool where, const char* what)
{
    if (!where) {
        ++g.failed;
        std::fprintf(stderr, "gallery: %s_%s: the program did not get there\n", qPrintable(Gallery::languageTag()), what);
    }
    return where;
}

void singleScenes(Gallery& g, WizardPara& para)
{
    WindowScene scene;
    numCamera = 1;
    gpWin->shownCamera = 0;
    gAllCycleNum[0] = 1284;
    gFailCycleNum[0] = 3;
    DrawROIWidget editor(gpWin);
    editor.hide();
    gpWin->drawRoiWidget = &editor;

    // An OK result, shown for its two seconds; the result picture the writer gets of it.
    gpWin->StartDetect();  // before the views hold the engine's verdicts: a start clears results
    SceneView ok = makeView(0, false, false, 11, nullptr, QSize(1920, 1080));
    ok.view->fps = 9;
    gpWin->cameraWidgets[0] = ok.view.get();
    evaluate(0);
    ok.view->show();
    if (reached(g, gpWin->resultState == 1, "camview_ok"))
        g.save(ok.view.get(), QStringLiteral("camview_ok"));
    const QString tag = Gallery::languageTag();
    stru_saveImage okJob, ngJob;
    okJob.isOk = true;
    okJob.dir = ngJob.dir = g.outDir;
    okJob.name = tag + QStringLiteral("_result_ok");
    ngJob.name = tag + QStringLiteral("_result_ng");
    ok.view->SaveFailImage(okJob);

    // Detection stopped by the operator once the result's display is over: said across the
    // picture, large enough to be read from the machine, beside the ROIs.
    gpWin->TimerShow();
    gpWin->StopDetect();
    if (reached(g, gpWin->runState == 3, "camview_stopped"))
        g.save(ok.view.get(), QStringLiteral("camview_stopped"));
    gpWin->StartDetect();

    // An NG latched by the cycle: the editor opens on the live page over the view.
    SceneView ng = makeView(0, false, true, 11, nullptr, QSize(1920, 1080));
    ng.view->fps = 9;
    gpWin->cameraWidgets[0] = ng.view.get();
    evaluate(0);
    holdBlink({ng.view.get()});
    ng.view->show();
    if (reached(g, gpWin->resultState == 2 && gSource == 1, "camview_ng_latch"))
        g.save(ng.view.get(), QStringLiteral("camview_ng_latch"));

    // The template page of the editor during the latch: every ROI's size hints, the legend, the
    // ignored pixels.
    para.continueArea = 0;
    gTempTime = QStringLiteral("2024-03-05 14.07.31");
    editor.setSource(0);
    if (reached(g, gSource == 0, "camview_template_hints"))
        g.save(ng.view.get(), QStringLiteral("camview_template_hints"));

    // The recent NG page: the latched frame.
    editor.setSource(2);
    if (reached(g, gSource == 2, "camview_recent_ng"))
        g.save(ng.view.get(), QStringLiteral("camview_recent_ng"));
    editor.setSource(1);

    // The two result pictures as the writer stores them (the NG one as after a template was added
    // from a detection the safety door started), then the NG one on the record page.
    gpWin->doorTriggerFlag = 1;
    ng.view->setDetectType(DT_TEMPLATE_ADDED);
    ng.view->SaveFailImage(ngJob);
    gpWin->doorTriggerFlag = 0;
    for (const stru_saveImage* job : {&okJob, &ngJob})
        if (SaveImageWorker::writeJpeg(*job))
            std::printf("%s\n", qPrintable(job->filePath()));
        else
            ++g.failed;

    // The latch released by an OK re-check, then the NG records from the main window's records
    // command: the stored picture is what the page shows.
    ng.view->allOk = true;
    for (bool& ok : ng.view->roiOk[0])
        ok = true;
    evaluate(0);
    gpWin->TimerShow();
    reached(g, gpWin->resultState == 0 && gpWin->runState == 1, "camview_latch_released");
    QTemporaryDir folder;
    stru_saveImage stored = ngJob;
    stored.dir = folder.path();
    stored.name = QStringLiteral("2024-03-05_14.07.31.218");
    SaveImageWorker::writeJpeg(stored);
    for (auto& detection : gpWin->alarmDirs[0])
        detection[0] = QDir(folder.path());  // the NG folder of whichever detection the page opens on
    // The page opens on the records of the current detection: that of the stored picture (the
    // product detection, on).
    const int savedDetect = gpWin->currentDetect, savedEnabled = para.isDetectEnabled[0];
    gpWin->currentDetect = ngJob.detect;
    para.isDetectEnabled[0] = 1;
    gpWin->SlotShowAlarmImgae();
    picturetexts::sameAs(editor.picImage, ngJob.image);
    if (reached(g, gSource == 4 && editor.picCount == 1, "camview_records"))
        g.save(ng.view.get(), QStringLiteral("camview_records"));
    editor.SlotReturn();
    gpWin->currentDetect = savedDetect;
    para.isDetectEnabled[0] = savedEnabled;
    for (auto& detection : gpWin->alarmDirs[0])
        detection[0] = QDir();
}

void gridScene(Gallery& g, WizardPara& para)
{
    WindowScene scene;
    QWidget page;
    page.setGeometry(0, 0, 1920, 1080);
    page.setStyleSheet(QStringLiteral("background:black;"));
    std::vector<SceneView> views;
    numCamera = 4;
    gpWin->StartDetect();  // before the views hold the engine's verdicts: a start clears results
    for (int c = 0; c < 4; ++c) {
        views.push_back(makeView(c, c == 2, c == 1, 21 + uint64_t(c), &page, QSize(959, 539)));
        views.back().view->fps = 10 - c;
        gpWin->cameraWidgets[c] = views.back().view.get();
        gAllCycleNum[c] = 1284;
        gFailCycleNum[c] = c == 1 ? 4 : 0;
    }
    gpWin->SlotReturn();  // all cameras side by side
    // The mould detection judged camera 2 NG in pulse mode, which shows the result for its two
    // seconds without a latch; meanwhile the next mould's trigger has started the product
    // detection's delay (the trigger scan reads the board, which the gallery has not: its start
    // of the delay is done here as the scan does it).
    para.okNgPulse = 1;
    evaluate(1);
    holdBlink({views[1].view.get()});
    gpWin->detectCountdown[0] = 1.25f;
    scene.delay.start();
    gpWin->displayPhase = 1;
    page.show();
    if (reached(g, gpWin->resultState == 1 && gpWin->shownCamera == 4, "camview_grid"))
        g.save(&page, QStringLiteral("camview_grid"));
    scene.delay.stop();
    gpWin->detectCountdown[0] = 0;
    gpWin->TimerShow();
    para.okNgPulse = 0;
}

// The ROI editor's column over two cameras (the second one colour), with the status strip made
// before it as the main window makes them: the template page of area setting, the live page of a
// latched NG, the NG record page, and "End Set" asking whether to save with the column moved to
// the left edge.
void editorScenes(Gallery& g)
{
    WindowScene scene;
    numCamera = 2;
    gpWin->shownCamera = 0;
    gpWin->currentDetect = 0;
    QWidget page;
    page.setGeometry(0, 0, 1920, 1080);
    page.setObjectName(QStringLiteral("page"));
    page.setStyleSheet(QStringLiteral("#page{background:black;}"));
    std::vector<SceneView> views;
    gpWin->StartDetect();  // before the views hold the engine's verdicts: a start clears results
    for (int c = 0; c < 2; ++c) {
        views.push_back(makeView(c, c == 1, true, 31 + uint64_t(c), &page, QSize(1920, 1080)));
        gpWin->cameraWidgets[c] = views.back().view.get();
        views.back().view->templateUsed[0][0] = 1;
        views.back().view->templateCount[0] = 1;
    }
    if (!gpPixmapOUT[0]) {
        gpPixmapOUT[0] = new QPixmap(QStringLiteral("./images/OUT1.png"));
        gpPixmapOUT[1] = new QPixmap(QStringLiteral("./images/OUT0.png"));
    }
    gpWPara->setBuiltinSignalNames();  // the strip's names, as the parameters' load gives them
    auto* strip = new IOStatusWidget(gpWin);
    strip->setParent(&page);
    gpWin->ioStatusWidget = strip;
    auto* editor = new DrawROIWidget(gpWin);
    editor->setParent(&page);
    gpWin->drawRoiWidget = editor;

    // Area setting from the side menu: the template page of the product detection.
    gpWPara->isDetectEnabled[0] = 1;
    page.show();
    gpWin->SlotAdjustArea();
    if (reached(g, gpWin->resultState == 3 && gSource == 0, "editor_template"))
        g.save(&page, QStringLiteral("editor_template"));
    editor->SlotReturn();  // "End Set", nothing changed

    // An NG latched by the cycle on camera 1, camera 2 OK: both side by side on the live page.
    views[1].view->allOk = true;
    for (bool& ok : views[1].view->roiOk[0])
        ok = true;
    evaluate(0);
    holdBlink({views[0].view.get(), views[1].view.get()});
    if (reached(g, gpWin->resultState == 2 && gSource == 1 && gpWin->shownCamera == 2, "editor_ng_live"))
        g.save(&page, QStringLiteral("editor_ng_live"));

    // Released by an OK re-check; the NG record page from the main window's records command with
    // one stored result picture of camera 1.
    views[0].view->allOk = true;
    for (bool& ok : views[0].view->roiOk[0])
        ok = true;
    evaluate(0);
    gpWin->TimerShow();
    reached(g, gpWin->resultState == 0, "editor_latch_released");
    QTemporaryDir folder;
    stru_saveImage job;
    job.dir = folder.path();
    job.name = QStringLiteral("2024-03-05_14.07.31.218");
    views[0].view->SaveFailImage(job);
    SaveImageWorker::writeJpeg(job);
    for (auto& detection : gpWin->alarmDirs[0])
        detection[0] = QDir(folder.path());  // the NG folder of whichever detection the page opens on
    // The page opens on the records of the current detection: that of the stored picture.
    const int savedDetect = gpWin->currentDetect;
    gpWin->currentDetect = job.detect;
    gpWin->SlotShowAlarmImgae();
    picturetexts::sameAs(editor->picImage, job.image);
    if (reached(g, gpWin->resultState == 3 && gSource == 4 && editor->picCount == 1, "editor_ng_records"))
        g.save(&page, QStringLiteral("editor_ng_records"));
    editor->SlotReturn();
    gpWin->currentDetect = savedDetect;

    // "End Set" with an edit not saved yet, the column moved to the left edge: the shared choice
    // box asks whether to save. The picture is taken while it asks; the answer is no.
    {
        ChooseBox* savedBox = gpChooseBox;
        ChooseBox box(nullptr, 750, 370);
        box.setParent(&page);
        box.setWindowFlags(box.windowFlags() | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
        gpChooseBox = &box;
        gpWin->SlotAdjustArea();
        reached(g, gpWin->resultState == 3, "editor_save_question");
        editor->SlotShowHide();
        views[0].view->editParams->detectParam[0][0] += 1;
        QTimer answer;
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (!box.isVisible())
                return;
            answer.stop();
            g.save(&page, QStringLiteral("editor_save_question"));
            box.reject();
        });
        answer.start();
        editor->SlotReturn();
        gpChooseBox = savedBox;
    }
    gpWin->ioStatusWidget = nullptr;
    for (auto& detection : gpWin->alarmDirs[0])
        detection[0] = QDir();
    for (auto& w : gpWin->cameraWidgets)
        w = nullptr;
    gpWin->shownCamera = 0;
}

// A finger on the view: pressed at a, moved to b in steps, lifted (a == b: a tap).
void fingerDrag(QWidget* w, QPoint a, QPoint b)
{
    auto send = [w](QEvent::Type type, QPoint p, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(p), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, a, Qt::LeftButton);
    for (int k = 1; k <= 4 && a != b; ++k)
        send(QEvent::MouseMove, a + (b - a) * k / 4, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, b, Qt::NoButton);
}

// ROI editing on the template page of one camera: the parameter panel above, below and inside
// an ROI, the step buttons of a ring, an open polygon, copy mode and fine tuning.
void roiEditScenes(Gallery& g)
{
    WindowScene scene;
    numCamera = 1;
    gpWin->shownCamera = 0;
    gpWin->editDetect = 0;
    // On the screen's size; the touches below are places of the 1920 x 1080 screen, moved to it.
    QWidget page;
    page.setGeometry(0, 0, gShowW, gShowH);
    page.setObjectName(QStringLiteral("page"));
    page.setStyleSheet(QStringLiteral("#page{background:black;}"));
    const auto at = [](int x, int y) { return QPoint(x * gShowW / 1920, y * gShowH / 1080); };
    gpWin->StartDetect();
    SceneView sv = makeView(0, false, false, 41, &page, QSize(gShowW, gShowH));
    CammerWidget* v = sv.view.get();
    v->buildPanel();
    gpWin->cameraWidgets[0] = v;
    auto* editor = new DrawROIWidget(gpWin);
    editor->setParent(&page);
    gpWin->drawRoiWidget = editor;
    gpWPara->isDetectEnabled[0] = 1;
    gpWPara->isDefectAlg = 1;
    gpWPara->isSpotAlg = 1;
    gpWPara->isWhiteNum = 1;
    page.show();
    gpWin->SlotAdjustArea();  // area setting from the side menu: the template page
    reached(g, gpWin->resultState == 3 && gSource == 0, "roi_editing");
    v->raise();
    editor->raise();
    auto fresh = [&] {
        v->DeselectROI();
        v->editParams->roiCount[0] = 0;
        v->ShowHideROIPara();
    };
    auto rect = [&](QPoint a, QPoint b) {
        gpWin->drawTool = 1;
        fingerDrag(v, at(a.x(), a.y()), at(b.x(), b.y()));
    };

    fresh();
    rect({300, 500}, {800, 800});
    g.save(&page, QStringLiteral("roi_panel_above"));
    fresh();
    rect({300, 60}, {800, 250});
    g.save(&page, QStringLiteral("roi_panel_below"));
    fresh();
    rect({300, 60}, {800, 1000});
    v->editParams->roiType[0][0] = 7;  // white count: two sliders and the min/max switch
    v->ShowHideROIPara();
    g.save(&page, QStringLiteral("roi_panel_inside"));

    fresh();
    gpWin->drawTool = 4;
    fingerDrag(v, at(700, 350), at(1100, 750));
    g.save(&page, QStringLiteral("roi_ring_steps"));
    v->SlotChangeObject();
    v->SlotChangeObject();
    g.save(&page, QStringLiteral("roi_ring_centre"));

    fresh();
    gpWPara->continueArea = 1;
    editor->setCheckable();
    editor->SlotDrawPloygn();
    for (QPoint p : {at(400, 300), at(900, 320), at(800, 700)})
        fingerDrag(v, p, p);
    g.save(&page, QStringLiteral("roi_polygon_open"));
    editor->SlotDrawPloygn();
    gpWin->drawTool = 0;
    gpWPara->continueArea = 0;

    gpWPara->continueCopyArea = 1;
    editor->setCheckable();
    editor->SlotCopyArea();
    g.save(&page, QStringLiteral("roi_copy_mode"));
    editor->SlotCopyArea();
    gpWPara->continueCopyArea = 0;
    editor->setCheckable();

    v->setCurRoi(0);
    v->editParams->polygon[0][0].SetSelected(true);
    v->fineTuneButton->setChecked(true);
    v->ShowHideROIPara();
    v->SlotMoveAll();
    g.save(&page, QStringLiteral("roi_fine_tune"));
    v->fineTuneButton->setChecked(false);

    gSource = -1;
    gpWin->drawRoiWidget = nullptr;
    for (auto& w : gpWin->cameraWidgets)
        w = nullptr;
    gpWin->shownCamera = 0;
}

// The states an operator must read at a glance, each reached by the program's own calls, on a
// page of the screen's size (the gallery runs at 1920 x 1080, and again at 1024 x 768) with the
// status strip and the editor's column as the main window makes them: a camera whose picture
// stopped coming (its age, and its detection not judged for it, latched NG) with one and with
// two cameras, an NG latch kept through a restart, one the start took from what the board held,
// and the board not answering.
void stateScenesOn(Gallery& g, WizardPara& para)
{
    const QSize screen(gShowW, gShowH);
    const auto run = [&](const char* name, int cameras, const std::function<bool(std::vector<SceneView>&)>& reach,
                         unsigned ngCameras = 0) {
        WindowScene scene;
        numCamera = cameras;
        gpWin->shownCamera = cameras > 1 ? cameras : 0;
        gpWin->currentDetect = 0;
        QWidget page;
        page.setGeometry(QRect(QPoint(0, 0), screen));
        page.setObjectName(QStringLiteral("page"));
        page.setStyleSheet(QStringLiteral("#page{background:black;}"));
        std::vector<SceneView> views;
        gpWin->StartDetect();  // before the views hold the engine's verdicts: a start clears results
        for (int c = 0; c < cameras; ++c) {
            views.push_back(makeView(c, false, ngCameras & (1u << c), 51 + uint64_t(c), &page, screen));
            CammerWidget& v = *views.back().view;
            v.fps = 10;
            v.templateUsed[0][0] = 1;
            gpWin->cameraWidgets[c] = &v;
            gAllCycleNum[c] = 1284;
            gFailCycleNum[c] = 3;
        }
        gpWPara->setBuiltinSignalNames();
        auto* strip = new IOStatusWidget(gpWin);
        strip->setParent(&page);
        gpWin->ioStatusWidget = strip;
        gpWin->ChangeCammer();  // the views above the strip
        auto* editor = new DrawROIWidget(gpWin);
        editor->setParent(&page);
        editor->hide();
        gpWin->drawRoiWidget = editor;
        page.show();
        strip->raise();
        if (reached(g, reach(views), name)) {
            std::vector<CammerWidget*> shown;
            for (SceneView& v : views)
                shown.push_back(v.view.get());
            holdBlink(shown);
            g.save(&page, QString::fromLatin1(name));
        }
        gpWin->ioStatusWidget = nullptr;
        for (auto& detection : gpWin->alarmDirs[0])
            detection[0] = QDir();
        editor->hide();
    };

    // Detection running on the product group an operator chose, logged in: the strip names both
    // beside its lamps, or above them where the screen leaves no room beside them.
    {
        const std::function<QStringList()> savedGroups = IOStatusWidget::groupList;
        IOStatusWidget::groupList = [] { return QStringList{QStringLiteral("default"), QStringLiteral("A-2031-cavity-L2")}; };
        para.isPswUsed = 1;
        para.groupIndex = 1;
        const int savedRights = gpWin->rightsLevel;
        gpWin->rightsLevel = PrimaryUser;
        run("state_product_group", 1, [&](std::vector<SceneView>&) { return gpWin->resultState == 0 && gpWin->runState == 1; });
        gpWin->rightsLevel = savedRights;
        para.isPswUsed = 0;
        para.groupIndex = 0;
        IOStatusWidget::groupList = savedGroups;
    }

    // A camera that stays connected and sends nothing new: the detection waits its second for a
    // picture, is not judged and latches NG; the view says how old its picture is and why.
    const auto frozen = [&](std::vector<SceneView>& views) {
        for (SceneView& s : views) {
            s.view->opened = true;
            s.view->cameraConnected = true;
            s.view->isSimulated = false;
            s.view->lastFrameMs = Clock::monotonicMs();
        }
        Clock::advanceMs(RiZuDovezo::kFrameWaitMs + 2000);
        gpWin->detectCountdown[0] = 0;
        gpWin->TimerUp(0);   // the delay is over: the frames are due
        Clock::advanceMs(RiZuDovezo::kFrameWaitMs + 100);
        gpWin->TimerUp(0);   // the wait's tick after its second: nothing came
        const CammerWidget& v = *views.front().view;
        return gpWin->resultState == 2 && !v.notJudgedReason[0].isEmpty() && v.frozenForMs() >= 1000;
    };
    run("state_frozen_not_judged", 1, frozen);
    // Two cameras: on a narrow screen the two views stand one above the other beside the NG column.
    run("state_frozen_not_judged_2", 2, frozen);
    // The list of detections the start-up could not judge is shown without waiting; the cycle
    // latches NG meanwhile and the editor's column opens beside it.
    WarnBox* const savedBox = gpWarnBox;
    run("state_not_judged_list_at_latch", 1, [&](std::vector<SceneView>& views) {
        auto* box = new WarnBox(nullptr);
        gpWarnBox = box;
        box->setText(gaLanStr[judgementrows::kRowNotJudgedAtStart][gLan] + QStringLiteral("\r\n") +
                     gaLanStr[judgementrows::kRowNotJudged][gLan].arg(1).arg(gaLanStr[263][gLan],
                         gaLanStr[judgementrows::kRowTemplateUnreadable][gLan].arg(2).arg(QStringLiteral("cammer11/template1.bmp"))) +
                     QStringLiteral("\r\n") +
                     gaLanStr[judgementrows::kRowNotJudged][gLan].arg(1).arg(gaLanStr[264][gLan],
                         gaLanStr[judgementrows::kRowUnknownType][gLan].arg(3).arg(42)));
        // As the program's shared box is part of its main window, this one is part of the page
        // that stands for that window here (shown as a box of the main window is, not as a
        // window of its own over another window).
        box->setParent(views.front().view->parentWidget(), Qt::Widget);
        box->QDialog::setVisible(true);
        return frozen(views) && box->isVisible() && !box->isWindow();
    });
    gpWarnBox = savedBox;
    Clock::reset();

    // The box of a damaged PARAM.db at start-up: in the language a file still holds, and where
    // none does, in the shipped language and English (on the Chinese screens).
    {
        const QString row = gaLanStr[judgementrows::kRowParamFromShipped][gLan].arg(QStringLiteral("PARAM.db.damaged-1"));
        WarnBox box;
        box.setText(gaLanStr[160][gLan] + QStringLiteral("\r\n") + row);
        box.show();
        g.save(&box, QStringLiteral("state_damaged_param_box"));
        if (gLan == 0) {
            box.setText(box.message + QStringLiteral("\r\n\r\n") + gaLanStr[160][1] + QStringLiteral("\r\n") +
                        gaLanStr[judgementrows::kRowParamFromShipped][1].arg(QStringLiteral("PARAM.db.damaged-1")));
            g.save(&box, QStringLiteral("state_damaged_param_box_and_english"));
        }
    }

    // An NG latch kept on the disk when the power went: the start-up latches it again, and shows
    // the result picture it was judged on where the writer kept one (the cycle's picture of an NG
    // part, written as the writer writes it), else the live picture and that none was kept.
    const auto keptLatch = [&](bool pictureKept, int camera = 0) {
        return [&, pictureKept, camera](std::vector<SceneView>&) {
            QString pictures;
            stru_saveImage job;
            if (pictureKept) {
                SceneView judged = makeView(camera, false, true, 77, nullptr, screen);
                judged.view->allOk = false;
                judged.view->roiOk[0][4] = false;
                job.camera = camera;
                job.detect = 0;
                job.dir = QDir(QStringLiteral("alarmimage/camera%1/detect1/NG").arg(camera + 1)).absolutePath();
                job.name = QStringLiteral("2026-12-14_08.05.31.482");
                judged.view->SaveFailImage(job);
                if (!QDir().mkpath(job.dir) || !SaveImageWorker::writeJpeg(job))
                    return false;
                pictures = QStringLiteral(R"(,"pictures":{"%1":"%2"})").arg(camera).arg(job.filePath());
            }
            QFile kept(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
            if (!kept.open(QIODevice::WriteOnly) ||
                kept.write(QStringLiteral(R"({"detect":0,"cameras":[%1]%2})").arg(camera).arg(pictures).toUtf8()) <= 0)
                return false;
            kept.close();
            const bool latched = gpWin->restoreKeptLatch();
            // The picture read back is the one the writer painted: it shows that one's texts.
            if (pictureKept)
                picturetexts::sameAs(gpWin->cameraWidgets[camera]->keptPicture, job.image);
            return latched && gpWin->resultState == 2 && gpWin->latchRestored &&
                gpWin->cameraWidgets[camera]->keptPicture.isNull() != pictureKept;
        };
    };
    run("state_kept_latch", 1, keptLatch(true));
    gpWin->dropKeptLatch();  // as the latch's end does
    run("state_kept_latch_no_picture", 1, keptLatch(false));
    gpWin->dropKeptLatch();
    // With four cameras in a grid, camera 2's latch kept with its picture: the column opens over
    // the right-hand views, whose texts move beside it.
    run("state_kept_latch_4", 4, keptLatch(true, 1));
    gpWin->dropKeptLatch();

    // The program ended during a cycle and nothing kept says why closing was withheld: the start
    // latches what the board still held, on every camera of the detection that ends the cycle;
    // with four cameras, a cycle kept as under way and no stage on, on a board that said nothing
    // before the start spoke: what it held is doubt, every camera latched. No picture was judged.
    const auto fromBoard = [&](int heldWord, const QByteArray& keptFile, uint latched) {
        return [&, heldWord, keptFile, latched](std::vector<SceneView>& views) {
            for (SceneView& s : views)
                sameOnDetection(s, 1);
            RiZuDovezo::waitCountsWritten();  // what the scene before kept is on the disk, then goes
            QFile::remove(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
            if (!keptFile.isEmpty()) {
                QFile kept(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
                if (!kept.open(QIODevice::WriteOnly) || kept.write(keptFile) != keptFile.size())
                    return false;
            }
            // The board's first status reply, heard before the start spoke to it.
            IOThread reply;
            {
                QMutexLocker lock(pMutexIO);
                reply.heldAtStart = heldWord;
            }
            gpControlIO->ioThread = heldWord >= 0 ? &reply : nullptr;
            const bool restored = gpWin->restoreKeptLatch();
            gpWin->latchWhatTheBoardHeld();
            gpControlIO->ioThread = nullptr;
            uint ng = 0;
            for (int k = 0; k < numCamera; ++k)
                ng |= gpWin->cameraWidgets[k]->allOk ? 0u : 1u << k;
            return !restored && gpWin->resultState == 2 && (heldWord < 0 ? gpWin->latchDoubtRow != 0 : gpWin->latchFromBoard) &&
                ng == latched &&
                (heldWord < 0 || reply.startTaken.load());
        };
    };
    boardout::Withholds cycleCuts{};
    cycleCuts[int(boardout::Reason::Cycle)] = boardout::bit(0) | boardout::bit(1);
    run("state_latch_from_board", 1, fromBoard(boardout::wordFor(cycleCuts, gpControlIO->polarity()), {}, 0x1u));
    gpWin->dropKeptLatch();
    run("state_latch_from_board_4", 4, fromBoard(-1, R"({"cycle":{"detects":[1],"outputs":[0]}})", 0xFu));
    gpWin->dropKeptLatch();

    // An NG latched by the cycle with three, four, six and eight cameras in a grid: the column opens
    // over the right-hand views, whose texts move beside it (camera 2 is NG, the others OK).
    for (const char* name : {"state_ng_latch_column_3", "state_ng_latch_column_4", "state_ng_latch_column_6",
                             "state_ng_latch_column_8"}) {
        const int cameras = QByteArray(name).right(1).toInt();
        run(name, cameras,
            [&](std::vector<SceneView>&) {
                evaluate(0);
                return gpWin->resultState == 2 && gSource == 1 && gpWin->shownCamera == cameras &&
                    gpWin->drawRoiWidget->isVisible();
            },
            0x2u);
    }

    // The board stopped answering: its link tells the main window so. The zoom slider of a single
    // camera stands where the main window places it.
    FloatSlider* const savedSlider = gpWin->zoomSlider;
    run("state_board_silent", 1, [&](std::vector<SceneView>& views) {
        QWidget* page = views.front().view->parentWidget();
        auto* slider = new FloatSlider(page);
        slider->setFixedSize(1000, 35);
        slider->move((gShowW - 1000) / 2, gShowH - 125);
        slider->show();
        slider->raise();
        gpWin->zoomSlider = slider;
        gpControlIO->boardSilent = true;
        gpWin->boardLinkChanged(true);
        return gpControlIO->boardSilent;
    });
    gpWin->zoomSlider = savedSlider;
    gpControlIO->boardSilent = false;
    Q_UNUSED(para);
}

} // namespace

void camviewScenes(Gallery& g)
{
    WizardPara para;
    para.filterSize = 5;
    para.defectArea = 100;
    para.colorAreaMin = 10;
    para.colorAreaMax = 5000;
    WizardPara* savedPara = gpWPara;
    const int savedDNum = gDNum;
    gpWPara = &para;
    gDNum = 2;
    singleScenes(g, para);
    gridScene(g, para);
    editorScenes(g);
    roiEditScenes(g);
    gpWPara = savedPara;
    gDNum = savedDNum;
}

void stateScenes(Gallery& g)
{
    // The start-up screen on the screen's size, with its longest step text (the cameras are looked
    // for); its bar at a third.
    {
        SplashFrame splash;
        splash.flushstep(30, gaLanStr[649][gLan]);
        g.save(&splash, QStringLiteral("state_splash_cameras"));
    }
    WizardPara para;
    para.filterSize = 5;
    para.defectArea = 100;
    WizardPara* savedPara = gpWPara;
    const int savedDNum = gDNum;
    gpWPara = &para;
    gDNum = 2;
    stateScenesOn(g, para);
    gpWPara = savedPara;
    gDNum = savedDNum;
}
