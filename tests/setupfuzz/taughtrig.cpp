/*
 * Sets up a taught program folder in the current directory and judges changed copies of it with
 * the application's own window, view and database code, fed by a simulated camera. teach() starts
 * from the shipped PARAM.db, stores templates, an ignore mask and areas through the editor, and
 * returns the folder as a map of paths to bytes. judge() lays such a map down, starts the
 * parameters and view afresh and gathers a verdict per enabled detection. Both work through
 * process-wide globals, which the constructor saves and the destructor puts back, and both need
 * the view dropped and the database closed before files are replaced.
 */
#include "taughtrig.h"

#include "camview/cammerwidget.h"
#include "camview/drawroiwidget.h"
#include "camview/parametersets.h"
#include "core/globals.h"
#include "core/uitext.h"
#include "engine/cameramanager.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "params/paramdbcheck.h"
#include "params/setupproof.h"
#include "params/setupstandin.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"
#include "support/modalanswer.h"
#include "support/testsupport.h"
#include "widgets/choosebox.h"
#include "widgets/warnbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <opencv2/imgproc.hpp>
#include <cstring>

namespace setupfuzz {

namespace {

// The scenario's camera size, cavity() and grown() all build on these; kSx and kSy must follow a
// change, being 1920 / 640 and 1080 / 480.
constexpr int kW = 640, kH = 480;
// Screen pixels per image pixel of a 640 x 480 camera on a 1920 x 1080 screen.
constexpr double kSx = 3.0, kSy = 2.25;

// The simulated scene's cavity c at rest (3 columns, 2 rows, row by row), as the scene lays them.
cv::Rect cavity(int c)
{
    // Margins are a sixth of the image, and a cavity fills the middle 70% of its grid cell. Cavity
    // 4 is column 1, row 1: mx is 106 and cw about 142.67, so x is 106 + int(164.07) = 270 and the
    // width int(99.87) = 99.
    const int mx = kW / 6, my = kH / 6;
    const double cw = double(kW - 2 * mx) / 3, ch = double(kH - 2 * my) / 2;
    const int col = c % 3, row = c / 3;
    return cv::Rect(mx + int(col * cw + cw * 0.15), my + int(row * ch + ch * 0.15), int(cw * 0.7), int(ch * 0.7));
}

// Fractions are cut off, not rounded: image point (10, 10) becomes (30, 22), as 10 * 2.25 is 22.5.
QPoint screen(int x, int y) { return QPoint(int(x * kSx), int(y * kSy)); }

// Finds the simulator by asking each plug-in's meta-object for a control(QString) method, so
// nothing here depends on its class. The first match answers; without one the text returned
// differs from "ok", which makes show() fail.
QString simControl(const QString& line)
{
    for (CameraInterface* p : CameraManager::getInstance()->plugins) {
        if (p->metaObject()->indexOfMethod("control(QString)") >= 0) {
            QString reply;
            QMetaObject::invokeMethod(p, "control", Q_RETURN_ARG(QString, reply), Q_ARG(QString, line));
            return reply;
        }
    }
    return QStringLiteral("no simulated camera plug-in");
}

// A view of camera 0 as the main window builds it at its start.
CammerWidget* buildView(RiZuDovezo* win)
{
    // Returns null when no camera was found. The view is entered in the window's slot 0, from
    // where dropView() takes it again.
    CameraManager* manager = CameraManager::getInstance();
    if (manager->cameras.isEmpty())
        return nullptr;
    auto* v = new CammerWidget(win, 0, manager->cameras[0]);
    win->cameraWidgets[0] = v;
    numCamera = 1;
    return v;
}

// May be called with no view built, since deleting a null pointer does nothing; clearing the slot
// makes a second call harmless.
void dropView(RiZuDovezo* win)
{
    delete win->cameraWidgets[0];
    win->cameraWidgets[0] = nullptr;
    numCamera = 0;
}

// The camera shows frame k from now on, and the view has taken it.
bool show(CammerWidget* v, int k)
{
    if (simControl(QStringLiteral("select %1 0").arg(k)) != QLatin1String("ok"))
        return false;
    return v->UpdateImage();
}

// Appends an area to detection d at the first free slot j and raises the count last. The far
// corner takes the - 1 because a QRect made of two points includes both: an image width of 99 from
// x = 270 ends at pixel 368.
void addRect(CammerSingleton& s, CammerWidget* v, int d, int type, const cv::Rect& image)
{
    const int j = s.roiCount[d];
    s.shapeType[d][j] = CammerSingleton::ShapeRect;
    s.rect[d][j].rect = QRect(screen(image.x, image.y), screen(image.x + image.width - 1, image.y + image.height - 1));
    s.rect[d][j].setShowA(v->screenScaleX, v->screenScaleY);
    s.rect[d][j].setImageRect();
    v->editMasks[d][j] = s.rect[d][j].UpdateMask();
    CammerWidget::GetFuncInitParam(type, s.param1[d][j], s.param2[d][j], s.param3[d][j]);
    s.roiType[d][j] = type;
    s.roiCount[d] = j + 1;
}

// The radius is in screen pixels while the centre is in image pixels. As the two scales differ, a
// radius of 90 covers 30 image pixels across but 40 down.
void addRing(CammerSingleton& s, CammerWidget* v, int d, const cv::Point& centre, int screenRadius)
{
    const int j = s.roiCount[d];
    s.shapeType[d][j] = CammerSingleton::ShapeCircle;
    Circle& c = s.circle[d][j];
    const QPoint p = screen(centre.x, centre.y);
    c.centerX = p.x();
    c.centerY = p.y();
    c.radius = screenRadius;
    c.innerRadius = 0;
    c.UpdateRect();
    c.setShowA(v->screenScaleX, v->screenScaleY);
    c.setImageRect();
    v->editMasks[d][j] = c.UpdateMask();
    CammerWidget::GetFuncInitParam(0, s.param1[d][j], s.param2[d][j], s.param3[d][j]);
    s.roiType[d][j] = 0;
    s.roiCount[d] = j + 1;
}

// The four points are the middles of the sides of `inside`, which gives a diamond, a shape no
// rectangle area could stand for.
void addPolygon(CammerSingleton& s, CammerWidget* v, int d, const cv::Rect& inside)
{
    const int j = s.roiCount[d];
    s.shapeType[d][j] = CammerSingleton::ShapePolygon;
    const QPoint pts[] = {screen(inside.x, inside.y + inside.height / 2), screen(inside.x + inside.width / 2, inside.y),
                          screen(inside.x + inside.width - 1, inside.y + inside.height / 2),
                          screen(inside.x + inside.width / 2, inside.y + inside.height - 1)};
    RePolygon& poly = s.polygon[d][j];
    poly.count = 4;
    for (int i = 0; i < 4; ++i)
        poly.points[i] = pts[i];
    poly.setShowA(v->screenScaleX, v->screenScaleY);
    poly.setImageRect();
    v->editMasks[d][j] = poly.UpdateMask();
    CammerWidget::GetFuncInitParam(0, s.param1[d][j], s.param2[d][j], s.param3[d][j]);
    s.roiType[d][j] = 0;
    s.roiCount[d] = j + 1;
}

// A negative `by` shrinks: -12 turns a cavity 99 wide into 75. The intersection keeps a grown
// rectangle within the image.
cv::Rect grown(const cv::Rect& r, int by)
{
    return cv::Rect(r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by) & cv::Rect(0, 0, kW, kH);
}

// Keys are paths relative to the current directory, the same form layFiles() writes back, so a
// folder read here can be laid down again unchanged.
Files folderFiles()
{
    Files files;
    files.insert(QStringLiteral("PARAM.db"), mmtest::readFile(QStringLiteral("PARAM.db")));
    for (const QString& dir : QDir(QStringLiteral(".")).entryList({QStringLiteral("cammer*")}, QDir::Dirs)) {
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(path, mmtest::readFile(path));
        }
    }
    return files;
}

}  // namespace

const char* verdictName(Verdict v)
{
    switch (v) {
    case Verdict::NotRun: return "not run";
    case Verdict::NotJudged: return "not judged";
    case Verdict::NG: return "NG";
    case Verdict::OK: return "OK";
    }
    return "?";
}

// One OK is enough, whatever the others say. Without an OK the result is true only if every
// detection is NotRun; NotJudged counts as run here, so a single NotJudged among NotRun entries
// gives false.
bool Judgement::releases() const
{
    bool anyRun = false;
    for (Verdict v : verdict) {
        if (v == Verdict::OK)
            return true;
        anyRun = anyRun || v != Verdict::NotRun;
    }
    return !anyRun;
}

// A detection that did not run is left out unless it carries a reason. Numbers are printed from 1,
// so index 0 reads "detection 1".
QString Judgement::text() const
{
    QStringList parts;
    for (int d = 0; d < kMax; ++d) {
        if (verdict[d] == Verdict::NotRun && why[d].isEmpty())
            continue;
        QString s = QStringLiteral("detection %1 %2").arg(d + 1).arg(QLatin1String(verdictName(verdict[d])));
        if (!why[d].isEmpty())
            s += QStringLiteral(" (%1)").arg(why[d]);
        parts << s;
    }
    return parts.join(QStringLiteral(", "));
}

// The values are matched to the members by position, so this order must stay that of the struct's
// declaration.
TaughtRig::Globals TaughtRig::Globals::now()
{
    return {gShowW, gShowH, gLan, gDNum, gTempNum, gSource, numCamera};
}

void TaughtRig::Globals::put() const
{
    gShowW = screenW;
    gShowH = screenH;
    gLan = language;
    gDNum = detections;
    gTempNum = templateSlots;
    gSource = editorSource;
    numCamera = cameras;
}

// `saved` is filled in the initialiser list, before the body overwrites the globals. The scenario
// holds three frames, as many as captureFrames() takes, with a part listed in the middle one
// alone. MM_SIM_CAMERAS is set before plug-ins are loaded and cameras searched. The manager is
// shared by the process, so a later rig finds the plug-ins already loaded.
TaughtRig::TaughtRig() : saved(Globals::now())
{
    // A 1920 x 1080 screen, English texts, the editor showing no picture.
    Globals{1920, 1080, 1, saved.detections, saved.templateSlots, -1, saved.cameras}.put();
    fillLanguageTable();
    win = std::make_unique<RiZuDovezo>();
    const QJsonObject camera{{"width", kW}, {"height", kH}, {"advance", "manual"},
                             {"synthetic", QJsonObject{{"frames", QJsonArray{QJsonObject{}, QJsonObject{{"parts", QJsonArray{4}}},
                                                                             QJsonObject{}}}}}};
    const QString scenario = mmtest::writeFile(QStringLiteral("scenario.json"),
                                               QJsonDocument(QJsonObject{{"cameras", QJsonArray{camera}}}).toJson());
    qputenv("MM_SIM_CAMERAS", scenario.toUtf8());
    CameraManager* manager = CameraManager::getInstance();
    if (manager->plugins.isEmpty())
        manager->loadPlugins();  // Plugins/Cameras beside the binary, as beside the program
    manager->findCameras();
}

// The order matters: the view goes while its window lives, closeParam() needs `win`, and the
// window goes while gpWPara still points at a live object. The saved globals come last because
// dropView() itself sets numCamera to 0.
TaughtRig::~TaughtRig()
{
    dropView(win.get());
    closeParam();
    win.reset();
    gpWPara = nullptr;
    para.reset();
    setupstandin::reset();
    setupproof::reset();
    qunsetenv("MM_SIM_CAMERAS");
    saved.put();
}

QString TaughtRig::scratchDir() const
{
    return QDir::currentPath() + QStringLiteral("/fuzzscratch");
}

// Expects PARAM.db in place and the former connection closed. Assigning `para` frees the previous
// WizardPara, so gpWPara has to be pointed at the new one straight away.
void TaughtRig::openParam()
{
    win->openParamDatabase();
    para = std::make_unique<WizardPara>();
    gpWPara = para.get();
    para->LoadDatafromFile();
    // What the main window copies from the parameters before it builds the views.
    gTempNum = para->tempNum;
    gisGrayHue = para->isGrayHue;
}

void TaughtRig::closeParam()
{
    if (!win)
        return;
    // An active query keeps hold of its connection, so it is replaced by an empty one before the
    // close. The false in the next call stops Qt from opening the database just to close it.
    win->paramQuery = QSqlQuery();
    QSqlDatabase::database(QStringLiteral("dbIn"), false).close();
}

Files TaughtRig::teach()
{
    // Laying a map with this one entry also removes every cammer folder, so teaching starts
    // without templates or masks of an earlier run.
    layFiles({{QStringLiteral("PARAM.db"),
               mmtest::readFile(mmtest::binaryDir() + QStringLiteral("/shipped/paraGroup/default/PARAM.db"))}});
    openParam();
    // The settings' store: the product detection on, the rest as shipped.
    para->isDetectProd = 1;
    para->SaveDatatoFile();
    closeParam();
    openParam();  // the start after it: the detections it enables

    // Detection 0 saves under cammer11 and detection 1 under cammer12; layFiles() has just removed
    // such folders, so they are made before anything is saved.
    for (int d = 0; d < kDetections; ++d)
        QDir().mkpath(QStringLiteral("cammer1%1").arg(d + 1));
    CammerWidget* v = buildView(win.get());
    if (!v || !v->opened)
        return {};
    if (!captureFrames(v))
        return {};
    // "Resample" on the clean mould: its frame becomes the template of both detections.
    show(v, kCleanFrame);
    for (int d = 0; d < kDetections; ++d)
        v->SaveReTrainImage(d);
    // Ignore points of the mould detection: the ejector pin of cavity 4.
    const cv::Rect c4 = cavity(4);
    // The radius is a tenth of the cavity's shorter side, at least 2: here 99 / 10 gives 9.
    cv::circle(v->ignoreMasks[1], (c4.tl() + c4.br()) / 2, std::max(2, std::min(c4.width, c4.height) / 10), cv::Scalar(255), cv::FILLED);
    v->SaveIgnorePoint(1);

    // The areas, drawn in the editor and saved with its "End Set": a rectangle around the part
    // (where the frame with the part differs from the clean one), other areas around it.
    cv::Mat diff;
    // Pixels differing by more than 40 grey levels count as the part; their bounding box is
    // widened by 12 pixels on each side.
    cv::absdiff(frames[kPartFrame], frames[kCleanFrame], diff);
    const cv::Rect part = grown(cv::boundingRect(diff > 40), 12);
    CammerSingleton& edit = *v->editParams;
    // Editing starts from a copy of the running parameters, and the add functions below append to
    // it. Detection 1 receives its ring, polygon and two rectangles in that order.
    copyStoredContent(edit, *v->runParams);
    v->BackMask();
    addRect(edit, v, 0, 0, part);
    const cv::Rect c0 = cavity(0);
    addRing(edit, v, 1, (c0.tl() + c0.br()) / 2, 90);
    addPolygon(edit, v, 1, grown(cavity(2), -12));
    addRect(edit, v, 1, 2, grown(cavity(5), -10));
    addRect(edit, v, 1, 0, part);
    {
        // The global pointers refer to boxes on this block's stack, so they are cleared before the
        // block ends. The modal answer lives just around the save it answers.
        WarnBox warn;
        ChooseBox choose;
        gpWarnBox = &warn;
        gpChooseBox = &choose;
        auto* editor = new DrawROIWidget(win.get());
        win->drawRoiWidget = editor;
        {
            mmtest::ModalAnswer yes(1, 1);
            editor->SlotSaveData();
        }
        win->drawRoiWidget = nullptr;
        delete editor;
        gpWarnBox = nullptr;
        gpChooseBox = nullptr;
    }
    // The database is closed before folderFiles() reads PARAM.db, so the bytes are taken after the
    // connection has let go of the file.
    dropView(win.get());
    closeParam();
    return folderFiles();
}

// Frames already held are kept, so the camera is stepped through them once per rig. The clone is
// needed because rawBuffer belongs to the view, which takes new pictures and is deleted between
// runs. A colour view is refused.
bool TaughtRig::captureFrames(CammerWidget* v)
{
    for (int k = 0; k < 3; ++k) {
        if (!frames[k].empty())
            continue;
        if (v->isColor || !show(v, k))
            return false;
        frames[k] = v->rawBuffer.clone();
    }
    return true;
}

// Old files are removed first: a template missing from the map must be missing on disk too, or a
// deletion would go unnoticed. The caller closes the database beforehand.
void TaughtRig::layFiles(const Files& files)
{
    QFile::remove(QStringLiteral("PARAM.db"));
    for (const QString& dir : QDir(QStringLiteral(".")).entryList({QStringLiteral("cammer*")}, QDir::Dirs))
        QDir(dir).removeRecursively();
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        mmtest::writeFile(it.key(), it.value());
}

Judgement TaughtRig::judge(const Files& files, int frame)
{
    Judgement out;
    // Clears what the former call may have left, since the early returns below leave the view or
    // the database open.
    dropView(win.get());
    closeParam();
    layFiles(files);
    setupstandin::reset();
    // The start reads PARAM.db whole before anything is loaded from it: the shipped set-up
    // stands in for one that is not, and stands in judging nothing.
    QString why;
    if (!paramDatabaseWhole(QStringLiteral("PARAM.db"), &why)) {
        for (int d = 0; d < kDetections; ++d) {
            out.verdict[d] = Verdict::NotJudged;
            out.why[d] = QStringLiteral("PARAM.db is not whole, the shipped set-up stands in: ") + why;
        }
        return out;
    }
    gShowW = judgeWidth;
    gShowH = judgeHeight;
    // Puts the taught screen size back on every way out. On the normal path this happens after the
    // view is dropped, so the view keeps the judging size for its whole life.
    struct TaughtScreen {
        ~TaughtScreen() { gShowW = 1920, gShowH = 1080; }
    } back;
    openParam();
    CammerWidget* v = buildView(win.get());
    if (!v || !v->opened) {
        for (int d = 0; d < kDetections; ++d)
            out.why[d] = QStringLiteral("no camera view");
        return out;
    }
    if (!captureFrames(v)) {
        for (int d = 0; d < kDetections; ++d)
            out.why[d] = QStringLiteral("the camera shows no frame");
        return out;
    }
    // The trigger comes a while after the start; the frame is taken after the detection is due.
    Clock::advanceMs(1000);
    // Read after the clock has moved on and before the frame is selected, so that the wanted
    // picture is the one taken after this moment.
    const qint64 due = Clock::monotonicMs();
    simControl(QStringLiteral("select %1 0").arg(frame));
    for (int d = 0; d < Judgement::kMax; ++d) {
        // Detections skipped here keep the verdict and empty reason that `out` started with, so
        // text() passes over a NotRun one.
        if (d >= gDNum || !gpWPara->isDetectEnabled[d])
            continue;  // the cycle does not run it
        win->currentDetect = d;
        out.why[d] = win->notJudgeableWhy(0, d, due);
        if (!out.why[d].isEmpty()) {
            out.verdict[d] = Verdict::NotJudged;
            continue;
        }
        // Guards the verdict against a stale picture: the view's buffer must equal the captured
        // frame byte for byte. total() counts pixels, which matches bytes for a grey picture of
        // one byte per pixel.
        if (!v->isColor && std::memcmp(v->rawBuffer.data, frames[frame].data, frames[frame].total()) != 0) {
            out.why[d] = QStringLiteral("judged another frame than frame %1").arg(frame);
            out.verdict[d] = Verdict::NotRun;
            continue;
        }
        // allOk belongs to the view and not to a detection, so it is read before the next round
        // evaluates again.
        win->EvaluateCamera(0, d);
        out.verdict[d] = v->allOk ? Verdict::OK : Verdict::NG;
    }
    dropView(win.get());
    closeParam();
    return out;
}

}  // namespace setupfuzz
