#pragma once
// The inspection engine of one camera view. Per detection it keeps the homography aligner, the
// inspection mask and, per ROI, the trained grey comparison and similarity models. One detection
// run on a new frame is HomoTransShape(d) (raw frame to homography buffer), ShapeMatch()
// (homography buffer to aligned buffer) and Run(d) (every ROI judged OK or NG); the builders
// CreateHomoShape, CreateShape and VarTrain rebuild the models when ROIs, ignore points,
// templates or settings change.
//
// Everything is called in the GUI thread; VarTrain and Run work on many ROIs side by side on
// OpenCV's threads and wait for them. No OpenCV exception leaves an operation: each entry point catches it, logs
// it and falls back to its failure result (the frame passes on unaligned, the camera is judged NG).
#include "engine/param_roi.h"
#include "platform/vision/findshape.h"
#include "platform/vision/graymatch.h"
#include "platform/vision/surf.h"

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <vector>

class CammerSingleton;
class CammerWidget;
class QString;
class ImgHomoTrans;  // engine/imghomotrans.h (kept out of this header: feature headers are heavy)
struct stru_RoiInfo;

class CammerRecong {
public:
    static constexpr int kDetections = 8;
    static constexpr int kRois = 100;
    static constexpr int kMaxBoxes = 99;  // alarm boxes kept per ROI
    // From this many ROIs on, training and evaluation work on them side by side on OpenCV's
    // threads. Fewer take about a millisecond one after the other, less than a woken thread can
    // cost on a busy machine.
    static constexpr int kSideBySideRois = 16;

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
    // part is not found. The frame is never moved onto another instance of the model: of the
    // instances found the one nearest the taught place counts, and where the model recurs in
    // template slot 0 a shift of half the distance to its nearest repeat or more counts as a
    // missing part.
    void ShapeMatch();
    // Rebuilds detection d's inspection mask and the models of its defect and similarity ROIs.
    void VarTrain(int d);

    // ---- evaluation ----
    // Judges every ROI of detection d on the aligned buffer; results go into the view and the
    // network service manager's ROI result cache. An ROI that cannot be judged (no mask, no
    // trained model, nothing inside the frame) is NG with a failed record; a run that cannot be
    // judged at all (a frame that does not fit the camera, an exception) makes every ROI of the
    // detection NG with a failed record. Both write "REG RUN ERROR" to the operation log.
    void Run(int d);
    // Detection d is not judged on this frame (the caller knows why, and tells it): the camera
    // and every judged ROI NG, their records failed ones, nothing of an earlier run shown.
    void refuseRun(int d);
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
    // Distance in pixels from the taught place of the positioning model to its nearest repeat in
    // template slot 0 (infinity: it does not recur). Measured when a search first finds the part
    // far enough off for a repeat to matter; 0 until then, and again after every CreateShape.
    double repeatDistance[kDetections] = {};

    // Error codes of an ROI or a run that cannot be judged ("REG RUN ERROR = camera, detection, code").
    enum RunError {
        ErrorNoMask = -1,     // the ROI has no mask (or one of another size)
        ErrorUntrained = -2,  // no inspection mask, or the ROI's comparison model is not trained
        ErrorOutside = -3,    // the ROI's box is empty or lies wholly outside the frame
        ErrorFrame = -4,      // the run failed: a frame that does not fit the camera, an exception
        ErrorUnknownType = -5,  // the ROI's type is none the engine has a rule for
    };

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
    // Opens ng with an elliptic k x k element into result and finds its external contours;
    // openAndMark also ORs result into overlay.
    static void openNg(const cv::Mat& ng, long long k, cv::Mat& result, std::vector<std::vector<cv::Point>>& contours);
    static void openAndMark(const cv::Mat& ng, long long k, cv::Mat& overlay, cv::Mat& result,
                            std::vector<std::vector<cv::Point>>& contours);
    // Whether ROI i of detection d can be judged (code 0, box filled in), else its error code
    // (RunError) and why.
    struct RoiCheck {
        int code;
        const char* why;
    };
    RoiCheck checkRoi(int d, int i, RoiBox& box) const;
    // Calls work(j) for j = 0 .. n - 1: side by side from kSideBySideRois on, else in order.
    // work must not throw.
    static void forEachRoi(int n, const std::function<void(int)>& work);
    // The grey image a detection is seen in on this camera: the 8-bit frame, or a colour frame's
    // hue or grey plane (written into plane). Empty when img is not a frame of this camera.
    cv::Mat greyPlane(const cv::Mat& img, cv::Mat& plane) const;
    bool frameIsGrey8(const cv::Mat& m) const;
    // A frame buffer of this camera: its size and its pixel format (1 or 4 bytes).
    bool holdsFrame(const cv::Mat& m) const;
    // Copies src into dst only where both hold a frame of this camera: the view's buffers keep
    // their memory. False when nothing was copied.
    bool copyFrame(const cv::Mat& src, cv::Mat& dst) const;
    // Of the instances found, the shift (dx, dy, turn) that positioning accepts, or false when
    // the part counts as missing. best is the search's best instance; image and its origin in the
    // frame are searched again for every instance when that one lies far enough off for the
    // nearest not to be the best.
    struct Shift {
        int dx = 0, dy = 0;
        double angle = 0;
        int found = 0;
    };
    bool acceptShift(int d, cv::Mat& image, cv::Point origin, Shift& shift);
    double measureRepeatDistance(int d);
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
    // Writes the operation-log line "REG RUN ERROR = cam, d, code" and one warning line that also
    // names the ROI (roi -1: the whole run) and why.
    void logRunError(int cam, int d, int code, int roi, const QString& why);
    // ROI i of detection d not judged: NG, value 0, no boxes, a failed record in the cache.
    void markRoiFailed(int d, int i);
    // An ROI that cannot be judged: the camera and the ROI NG, a failed record, the error logged.
    void failRoi(int d, int i, int code, const QString& why);
    // A run that cannot be judged: the camera and every judged ROI of detection d NG, their
    // records replaced by failed ones, the error logged.
    void failRun(int d, const QString& why);

    // Set by HomoTransShape when the frame handed to detection d cannot be judged (it does not fit
    // the camera); Run reports that run as failed and clears it.
    bool frameUnusable_[kDetections] = {};
};
