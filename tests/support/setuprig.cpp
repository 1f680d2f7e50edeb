/*
 * Stands in for the program's start-up inside a test process: it points the program's globals at
 * objects the rig owns, builds the window and camera views on them, and runs the judgement one
 * frame at a time. load() saves the globals it switches before building, and unload() takes the
 * window down and puts them back. All of this hangs on `loaded`; while it is null, the accessors
 * return null and unload() does nothing. judge() needs a loaded rig and otherwise only fills in a
 * reason.
 */
#include "support/setuprig.h"

#include "camview/cammerwidget.h"
#include "core/globals.h"
#include "core/uitext.h"
#include "engine/cameramanager.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QThread>

namespace mmtest {

CameraInterface* simCameraPlugin()
{
    CameraManager* manager = CameraManager::getInstance();
    // Static, so later calls search the plug-ins already there instead of loading them again.
    static bool loaded = false;
    if (!loaded) {
        manager->loadPlugins();  // Plugins/Cameras beside the test binary, as beside the program
        loaded = true;
    }
    // The simulated plug-in is told by its invokable control(QString), the method
    // SetUpRig::camera() calls by name.
    for (CameraInterface* p : manager->plugins)
        if (p->metaObject()->indexOfMethod("control(QString)") >= 0)
            return p;
    return nullptr;
}

// The globals gpWPara and gpWParaBak point into this object while the rig is loaded. `win` is
// declared after the parameters, so it is destroyed before them.
struct SetUpRig::Loaded {
    WizardPara para, editCopy;
    std::unique_ptr<RiZuDovezo> win;
    int savedW = 0, savedH = 0, savedDNum = 0, savedTempNum = 0, savedCameras = 0, savedSource = 0;
    WizardPara* savedPara = nullptr;
    WizardPara* savedEditCopy = nullptr;
};

SetUpRig::SetUpRig() = default;

SetUpRig::~SetUpRig()
{
    unload();
}

QString SetUpRig::camera(const QString& line)
{
    QString reply;
    if (CameraInterface* p = simCameraPlugin())
        QMetaObject::invokeMethod(p, "control", Q_RETURN_ARG(QString, reply), Q_ARG(QString, line));
    return reply;
}

bool SetUpRig::load(int cameras, const QStringList& images, int width, int height, bool colour)
{
    // Must come before the globals are saved below, or the values of the previous rig would be
    // saved as the ones to restore.
    unload();
    if (!simCameraPlugin())
        return false;
    fillLanguageTable();
    loaded.reset(new Loaded);
    Loaded& l = *loaded;
    l.savedW = gShowW;
    l.savedH = gShowH;
    l.savedDNum = gDNum;
    l.savedTempNum = gTempNum;
    l.savedCameras = numCamera;
    l.savedSource = gSource;
    l.savedPara = gpWPara;
    l.savedEditCopy = gpWParaBak;
    gShowW = screenWidth;
    gShowH = screenHeight;
    gSource = -1;

    // The simulated cameras first: whether a camera is colour is a system parameter, read below.
    QJsonArray list;
    // With `cameras` 2 the scenario lists RIG0 and RIG1, both showing the same images.
    for (int k = 0; k < cameras; ++k) {
        QJsonArray files;
        for (const QString& image : images)
            files.append(QDir(programDir()).absoluteFilePath(image));
        list.append(QJsonObject{{"serial", QStringLiteral("RIG%1").arg(k)}, {"images", files}, {"width", width},
                                {"height", height}, {"colour", colour}});
    }
    const QString scenario = writeFile(QStringLiteral("scenario.json"), QJsonDocument(QJsonObject{{"cameras", list}}).toJson());
    qputenv("MM_SIM_CAMERAS", scenario.toUtf8());

    // As the main window's construction: PARAM.db (its proof read before anything is loaded from
    // it), the system parameters, then the camera views.
    gpWPara = &l.para;
    gpWParaBak = &l.editCopy;
    l.win = std::make_unique<RiZuDovezo>();
    // A false return from here on leaves `loaded` set and the globals switched, until unload(),
    // the next load() or the destructor puts them back.
    if (!l.win->openParamDatabase())
        return false;
    l.para.LoadDatafromFile();
    gTempNum = l.para.tempNum;
    gisGrayHue = l.para.isGrayHue;
    CameraManager* manager = CameraManager::getInstance();
    manager->findCameras();
    // Finding more cameras than asked for is fine; fewer would make the index into `cameras` below
    // run past its end.
    if (manager->cameras.size() < cameras)
        return false;
    numCamera = cameras;
    for (int k = 0; k < cameras; ++k) {
        l.win->cameraWidgets[k] = new CammerWidget(l.win.get(), k, manager->cameras[k]);
        if (!l.win->cameraWidgets[k]->opened)
            return false;
    }
    return true;
}

void SetUpRig::unload()
{
    if (!loaded)
        return;
    Loaded& l = *loaded;
    if (l.win) {
        // An empty query replaces the window's own, so that none still holds the connection when
        // it is closed. The `false` keeps database() from opening it just for this.
        l.win->paramQuery = QSqlQuery();
        QSqlDatabase::database(QStringLiteral("dbIn"), false).close();
        l.win.reset();  // its views with it
    }
    qunsetenv("MM_SIM_CAMERAS");
    gShowW = l.savedW;
    gShowH = l.savedH;
    gDNum = l.savedDNum;
    gTempNum = l.savedTempNum;
    numCamera = l.savedCameras;
    gSource = l.savedSource;
    gpWPara = l.savedPara;
    gpWParaBak = l.savedEditCopy;
    // Last, because `l` refers into the object this deletes.
    loaded.reset();
}

SetUpRig::Verdict SetUpRig::judge(int k, int d, int frame)
{
    Verdict v;
    CammerWidget* view = this->view(k);
    if (!view) {
        v.why = QStringLiteral("no camera %1").arg(k);
        return v;
    }
    // Read before the frame is selected, so that a change in the count shows a picture pulled
    // after the command.
    const int before = view->frameCount;
    camera(QStringLiteral("select %1 %2").arg(frame).arg(k));
    // The picture the camera took of it, pulled as a pass pulls it.
    for (int tries = 0; tries < 500 && view->frameCount == before; ++tries) {
        // Sleeps only when no picture came: 500 failed tries of 2 ms give a camera at least a
        // second.
        if (!view->UpdateImage())
            QThread::msleep(2);
    }
    if (view->frameCount == before) {
        v.why = QStringLiteral("camera %1 took no picture of frame %2").arg(k).arg(frame);
        return v;
    }
    // Returning on a reason leaves `judged` false, so `ok` being false means a failed part only
    // when `judged` is true.
    v.why = window()->notJudgeableWhy(k, d, view->lastFrameMs);
    if (!v.why.isEmpty())
        return v;
    window()->EvaluateCamera(k, d);
    v.judged = true;
    v.ok = view->allOk;
    return v;
}

RiZuDovezo* SetUpRig::window() const
{
    return loaded ? loaded->win.get() : nullptr;
}

CammerWidget* SetUpRig::view(int k) const
{
    return loaded && loaded->win && k >= 0 && k < 8 ? loaded->win->cameraWidgets[k] : nullptr;
}

WizardPara* SetUpRig::parameters() const
{
    return loaded ? &loaded->para : nullptr;
}

}  // namespace mmtest
