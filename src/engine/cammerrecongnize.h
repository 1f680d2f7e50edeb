#pragma once
// The inspection engine of one camera view. Per detection it keeps the homography aligner, the
// inspection mask and, per ROI, the trained grey comparison and similarity models. One detection
// run on a new frame is HomoTransShape(d) (raw frame to homography buffer), ShapeMatch()
// (homography buffer to aligned buffer) and Run(d) (every ROI judged OK or NG); the builders
// CreateHomoShape, CreateShape and VarTrain rebuild the models when ROIs, ignore points,
// templates or settings change.
//
// Everything runs in the GUI thread. No OpenCV exception leaves an operation: each entry point
// catches it, logs it and falls back to its failure result (the frame passes on unaligned, the
// camera is judged NG).
#include "engine/param_roi.h"
#include "platform/vision/graymatch.h"
#include "platform/vision/surf.h"

#include <opencv2/core.hpp>

#include <memory>

class CammerSingleton;
class CammerWidget;
class ImgHomoTrans;  // engine/imghomotrans.h (kept out of this header: feature headers are heavy)

class CammerRecong {
public:
    static constexpr int kDetections = 8;
    static constexpr int kRois = 100;
    static constexpr int kMaxBoxes = 99;  // alarm boxes kept per ROI

    // Called by the view's constructor once its buffers, masks, templates and parameter sets
    // exist; builds the models of every enabled detection.
    CammerRecong(CammerSingleton* runParams, CammerWidget* view);
    ~CammerRecong();
    CammerRecong(const CammerRecong&) = delete;
    CammerRecong& operator=(const CammerRecong&) = delete;

    // ---- image alignment ----
    // Aligns the raw frame onto detection d's template into the homography buffer (a copy when
    // alignment is off, on a colour camera or when the frame cannot be aligned). Always 1.
    int HomoTransShape(int d);
    // Sets detection d's alignment template from template slot 0 and the angle-correction ROIs.
    void CreateHomoShape(int d);

    // ---- positioning and training ----
    // Builds the positioning model of detection d (positioning is not built yet: nothing to do).
    void CreateShape(int d);
    // Moves the homography buffer of the main window's current detection into the aligned
    // buffer (until positioning exists: a copy).
    void ShapeMatch();
    // Rebuilds detection d's inspection mask and the models of its defect and similarity ROIs.
    void VarTrain(int d);

    // ---- evaluation ----
    // Judges every ROI of detection d on the aligned buffer; results go into the view and the
    // network service manager's ROI result cache.
    void Run(int d);
    // dst = 255 where lo <= src <= hi, else 0 (8-bit, src's size).
    void ThresholdFUNC(cv::Mat src, cv::Mat& dst, int lo, int hi);

    void AreaGen() {}

    CammerSingleton* runParams;
    CammerWidget* view;
    cv::Mat inspectMasks[kDetections];  // frame size, 255 = inspected (built by VarTrain)
    GrayMatch grayModels[kDetections][kRois];
    SURF surfModels[kDetections][kRois];
    std::unique_ptr<ImgHomoTrans[]> aligners;  // kDetections homography aligners
    // L2 norm of the last template image used in training: the brightness target of Run.
    // 0 until the detection has been trained; brightness matching is skipped while it is 0.
    double templateNorm[kDetections] = {};
    int modelCenterX[kDetections] = {};
    int modelCenterY[kDetections] = {};
    cv::Rect searchRects[kDetections];

private:
    // An ROI's image rectangle as the engine cuts it: width and height of the whole rectangle
    // (its mask's size), the part inside the frame and the same pixels within the mask.
    struct RoiBox {
        int width = 0, height = 0;
        cv::Rect frame, mask;
    };
    bool roiBox(int d, int i, RoiBox& box) const;
    bool frameIsGrey8(const cv::Mat& m) const;
    void createHomoShapeUnsafe(int d);
    void varTrainUnsafe(int d);
    void runUnsafe(int d);
    void logRunError(int cam, int d, int code);
};
