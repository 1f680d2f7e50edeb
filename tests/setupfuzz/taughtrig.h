#pragma once
// A set-up taught as the appliance teaches it, and a program folder loaded and judged as the
// appliance loads and judges it, in process.
//
// The camera is the simulated one, grey, 640 x 480 on a 1920 x 1080 screen, drawing the mould
// scene: frame 0 the clean mould, frame 1 the same with a part left in cavity 4 (the middle one
// of the lower row), frame 2 the clean mould again with other sensor noise. Teaching:
// "Resample" takes frame 0 as the template of both detections (the view's own writer); the
// ignore points of the mould detection hide the ejector pin of cavity 4 (the view's own writer);
// the settings' store writes the system parameters with the product detection on; the editor's
// save writes the areas: the product detection one rectangle over cavity 4, the mould detection
// a ring over cavity 0, a polygon over cavity 2, an ignore area over cavity 5 and, last, a
// rectangle over cavity 4. The frame with the part is NG for both detections, the clean frames
// OK.
//
// Judging a folder: PARAM.db read whole before anything is loaded from it, the shipped set-up
// standing in for one that is not (nothing is judged then); the system parameters and the
// camera view (templates, ignore masks, areas, the engine trained) built from the folder as the
// main window builds them at its start; then, for each detection the cycle runs, the question
// asked before the engine (RiZuDovezo::notJudgeableWhy) and the engine's run
// (RiZuDovezo::EvaluateCamera) on a frame taken after the detection became due.
#include "whatisread.h"

#include <QString>
#include <memory>
#include <ostream>
#include <opencv2/core.hpp>

class CammerWidget;
class RiZuDovezo;
class WizardPara;

namespace setupfuzz {

enum class Verdict { NotRun, NotJudged, NG, OK };
const char* verdictName(Verdict v);
inline void PrintTo(Verdict v, std::ostream* os) { *os << verdictName(v); }

constexpr int kDetections = 2;                 // taught: product (0) and mould (1)
constexpr int kCleanFrame = 0, kPartFrame = 1, kOtherCleanFrame = 2;

// The verdict of every detection the cycle runs as the folder sets it up (a changed system
// function can make it run others than the two taught).
struct Judgement {
    static constexpr int kMax = 8;
    Verdict verdict[kMax] = {Verdict::NotRun, Verdict::NotRun, Verdict::NotRun, Verdict::NotRun,
                             Verdict::NotRun, Verdict::NotRun, Verdict::NotRun, Verdict::NotRun};
    QString why[kMax];  // the reason a detection is not judged
    // A detection judged OK, or none run at all (the mould not inspected): a release.
    bool releases() const;
    QString text() const;
};

class TaughtRig {
public:
    // In the current program folder (the working directory): the screen size, the texts, a main
    // window without pages, the camera's scenario.
    TaughtRig();
    ~TaughtRig();
    TaughtRig(const TaughtRig&) = delete;
    TaughtRig& operator=(const TaughtRig&) = delete;

    // Teaches the set-up in the program folder and returns its files: PARAM.db and the detection
    // folders.
    Files teach();
    // Lays `files` as the program folder's set-up (PARAM.db and every detection folder replaced)
    // and judges frame `frame` as the appliance does.
    Judgement judge(const Files& files, int frame);
    // The screen the folder is judged on (teaching is on 1920 x 1080): a set-up moved to a panel of
    // another size.
    int judgeWidth = 1920, judgeHeight = 1080;

    // Frame k of the camera as the view takes it (grey, 640 x 480).
    cv::Mat frame(int k) const { return frames[k].clone(); }

    // The program folder's scratch space for the reader and the mutations.
    QString scratchDir() const;

private:
    void layFiles(const Files& files);
    bool captureFrames(CammerWidget* v);
    void openParam();
    void closeParam();

    std::unique_ptr<RiZuDovezo> win;
    std::unique_ptr<WizardPara> para;
    cv::Mat frames[3];
    // The process globals the rig sets, put back when it ends.
    struct Globals {
        int screenW, screenH, language, detections, templateSlots, editorSource, cameras;
        static Globals now();
        void put() const;
    };
    Globals saved;
};

}  // namespace setupfuzz
