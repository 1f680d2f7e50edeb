#pragma once
// The view of one camera. For now it holds the data the parameter store and the inspection
// engine reach through their owner pointer: frame geometry and divisors, frame buffers, the
// ROI masks of the running and the editing set, templates, results and the selected ROI.
// d is a detection 0..7, i an ROI 0..99, k a template slot 0..99.
#include <QWidget>
#include <opencv2/core/mat.hpp>

class CammerSingleton;

// One alarm box of an ROI result: right and bottom are exclusive.
struct AlarmRect {
    int x1, y1, x2, y2;
};

class CammerWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDetections = 8;
    static constexpr int kRois = 100;
    static constexpr int kTemplateSlots = 100;
    static constexpr int kAlarmBoxes = 100;

    explicit CammerWidget(int camera = 0, QWidget* parent = nullptr);
    ~CammerWidget() override;

    // A camera of width x height pixels (4 bytes each when colour) has opened: sets the frame
    // geometry, the divisors from the screen size (gShowW, gShowH) and allocates the frame-sized
    // buffers (all zero). Templates are not allocated here.
    void setFrameGeometry(int width, int height, bool color);

    // Makes roi the selected ROI of the view and of the editing set when it differs (-1 none).
    void setCurRoi(int roi);
    // Shows the ROI parameter panel for the selected ROI; there is no panel yet.
    void ShowHideROIPara();

    // ---- frame geometry, read ----
    int cameraIndex = 0;
    bool isColor = false;
    int imageWidth = 0, imageHeight = 0;
    int pixelCount = 0;
    int bufferBytes = 0;
    // gShowW / frame width and gShowH / frame height; 0 until a camera has opened.
    float screenScaleX = 0.0f, screenScaleY = 0.0f;

    // ---- frame buffers (height x width, 1 or 4 bytes per pixel as the camera delivers) ----
    cv::Mat rawBuffer;         // newest frame
    cv::Mat homographyBuffer;  // aligned to the template (alignment), read by the positioning
    cv::Mat alignedBuffer;     // positioned (positioning), read by the evaluation
    cv::Mat hueBuffer;         // one byte per pixel: hue or grey plane of a colour frame

    // ---- masks: one per ROI of the running and of the editing set, 255 inside the shape ----
    cv::Mat runMasks[kDetections][kRois];
    cv::Mat editMasks[kDetections][kRois];
    cv::Mat ignoreMasks[kDetections];  // one byte per frame pixel, 255 = ignored

    // ---- templates ----
    cv::Mat templates[kDetections][kTemplateSlots];  // slot 0 is the reference template
    int templateUsed[kDetections][kTemplateSlots] = {};
    int templateCount[kDetections] = {};
    int currentTemplate = 0;

    CammerSingleton* editParams = nullptr;  // the editing parameter set

    // ---- results of the evaluation ----
    bool allOk = false;
    bool roiOk[kDetections][kRois] = {};
    int roiValue[kDetections][kRois] = {};
    AlarmRect alarmRects[kDetections][kRois][kAlarmBoxes] = {};  // [d][i][0].x1: number of boxes
    cv::Mat ngOverlay;  // one byte per frame pixel, 255 = NG
    bool overlayShown = false;

    int currentRoi = -1;  // selected ROI, -1 none
};
