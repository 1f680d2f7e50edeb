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
#include "platform/vision/findshape.h"
#include "platform/vision/graymatch.h"
#include "platform/vision/surf.h"

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

class CammerSingleton;
class CammerWidget;
class ImgHomoTrans;  // engine/imghomotrans.h (kept out of this header: feature headers are heavy)
struct stru_RoiInfo;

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
    // Builds detection d's positioning model from template slot 0 inside the first position ROI
    // (or the centre half of the frame), its reference point and its search rectangle. Nothing
    // happens while positioning is off or on a colour camera.
    void CreateShape(int d);
    // Moves (and, with a rotation range, turns) the homography buffer of the main window's
    // current detection so that the part lies where it lay in the template, into the aligned
    // buffer. A copy while positioning is off, on a colour camera, without a model, or when the
    // part is not found.
    void ShapeMatch();
    // Rebuilds detection d's inspection mask and the models of its defect and similarity ROIs.
    void VarTrain(int d);

    // ---- evaluation ----
    // Judges every ROI of detection d on the aligned buffer; results go into the view and the
    // network service manager's ROI result cache.
    void Run(int d);
    // dst = 255 where lo <= src <= hi, else 0 (8-bit, src's size).
    void ThresholdFUNC(cv::Mat src, cv::Mat& dst, int lo, int hi);

    // ---- ROI editor ----
    // Previews ROI roi of the editing set of detection d on the shown template: its value and NG
    // overlay as the evaluation would find them, without a verdict. Nothing without a selected ROI.
    void RunTest(int d, int roi);
    // Replaces the ROIs of detection d of the editing set by copies of its first one or two ROIs
    // (position ROIs aside) placed on every instance of them found on the shown template.
    void GenROI(int d);

    void AreaGen() {}

    // Contrast and pyramid levels of the positioning model by the stored offset setting v
    // (WizardPara::maxOffset, 1..8255; above 8000 it also carries a contrast) and zoomLayers.
    struct ShapeTuning {
        int contrast;
        int zoomLayers;
    };
    static ShapeTuning shapeTuning(int maxOffset, int zoomLayers);

    CammerSingleton* runParams;
    CammerWidget* view;
    cv::Mat inspectMasks[kDetections];  // frame size, 255 = inspected (built by VarTrain)
    GrayMatch grayModels[kDetections][kRois];
    SURF surfModels[kDetections][kRois];
    std::unique_ptr<ImgHomoTrans[]> aligners;  // kDetections homography aligners
    // L2 norm of the last template image used in training: the brightness target of Run.
    // 0 until the detection has been trained; brightness matching is skipped while it is 0.
    double templateNorm[kDetections] = {};
    FindShape shapeModels[kDetections];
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
    bool roiBox(const CammerSingleton& set, int d, int i, RoiBox& box) const;
    // NG mask of the band types (spot, black and white area and count, colour spot) of one crop
    // and the opening size they ask for: minSpot, or 2 x parameter 3 + 1 for the counts, whose
    // mask is cleared when that reaches 2 x (smaller side / 2) - countMargin. colourCrop is
    // empty on a grey camera. False (nothing written) for the other types.
    bool thresholdMask(int type, const cv::Mat& roiImage, const cv::Mat& colourCrop, const cv::Mat& inspection,
                       int p1, int p2, int p3, int minSpot, int countMargin, cv::Mat& ng, long long& k);
    // Opens ng with an elliptic k x k element into result, ORs result into overlay and finds its
    // external contours.
    static void openAndMark(const cv::Mat& ng, long long k, cv::Mat& overlay, cv::Mat& result,
                            std::vector<std::vector<cv::Point>>& contours);
    // The grey image a detection is seen in on this camera: the 8-bit frame, or a colour frame's
    // hue or grey plane (written into plane). Empty when img is not a frame of this camera.
    cv::Mat greyPlane(const cv::Mat& img, cv::Mat& plane) const;
    bool frameIsGrey8(const cv::Mat& m) const;
    void createHomoShapeUnsafe(int d);
    void varTrainUnsafe(int d);
    void runUnsafe(int d);
    void createShapeUnsafe(int d);
    void shapeMatchUnsafe();
    void runTestUnsafe(int d, int roi);
    void genRoiUnsafe(int d);
    // Puts a copy of the sample's shape, moved by (sx, sy) screen pixels and kept on screen, into
    // slot n of detection d of the editing set, with its mask.
    void placeCopy(int d, int n, const stru_RoiInfo& info, int sx, int sy);
    void logRunError(int cam, int d, int code);
};
