#pragma once
// A program folder's set-up loaded in process as the appliance's start loads it, and frames
// judged as a detection run judges them: for tests and fuzzers that change what lies in the folder
// (PARAM.db's rows, templates, masks) and read what the judgement makes of it.
//
// load(): PARAM.db opened (its proof read: RiZuDovezo::openParamDatabase), the system parameters
// loaded (WizardPara::LoadDatafromFile), a camera view per simulated camera (the simulated camera
// plug-in beside the test binary, its scenario written into the folder) with its areas, templates
// and ignore masks loaded and its engine trained, all as the main window's construction makes
// them. judge(): the camera shows a frame, the view pulls it, RiZuDovezo::notJudgeableWhy says
// whether the detection can be judged on it, and only then the engine runs
// (RiZuDovezo::EvaluateCamera) and the view's all-OK flag is the verdict.
//
// The rig works in the current folder (the test's program folder); one rig at a time. Test
// programs that use it depend on the simulated camera plug-in (add_dependencies ... simcamera).
#include <QString>
#include <QStringList>
#include <memory>

class CameraInterface;
class CammerWidget;
class RiZuDovezo;
class WizardPara;

namespace mmtest {

// The simulated camera plug-in, loaded (once) from the plug-in folder beside the test binary as the
// program loads its plug-ins; null when it is not there.
CameraInterface* simCameraPlugin();

class SetUpRig {
public:
    SetUpRig();
    ~SetUpRig();
    SetUpRig(const SetUpRig&) = delete;
    SetUpRig& operator=(const SetUpRig&) = delete;

    // The screen the appliance runs on (gShowW x gShowH) while the rig is loaded; 1920 x 1080 by
    // default. Set before load().
    int screenWidth = 1920, screenHeight = 1080;

    // Loads the folder's set-up with `cameras` simulated cameras, each a grey (or colour) camera of
    // width x height showing the image files `images` (frame 0 first). False when PARAM.db does
    // not open or a camera view has no camera. Anything loaded before is unloaded first.
    bool load(int cameras, const QStringList& images, int width, int height, bool colour = false);
    void unload();

    struct Verdict {
        bool judged = false;  // the set-up and the frame let the detection be judged
        bool ok = false;      // judged and every area OK
        QString why;          // why it is not judged (the view's and the row's reason), else empty
    };
    // Camera k shows image `frame`, takes a picture of it, and detection d is judged on it.
    Verdict judge(int k, int d, int frame);

    RiZuDovezo* window() const;
    CammerWidget* view(int k) const;
    WizardPara* parameters() const;

    // A command line to the simulated camera plug-in; its answer.
    static QString camera(const QString& line);

private:
    struct Loaded;
    std::unique_ptr<Loaded> loaded;
};

}  // namespace mmtest
