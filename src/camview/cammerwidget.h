#pragma once
// The view of one camera. It owns the camera object, the frame buffers every frame passes
// through, the camera's running and editing detection parameters, its inspection engine, the
// results of the last evaluation, the templates and ignore masks of every detection and the
// widgets of the ROI parameter panel. The main window, the inspection cycle, the engine and the
// ROI editor read and write its public members directly; everything runs in the GUI thread.
//
// d is a detection 0..7, j an ROI 0..99, k a template slot 0..99.
//
// Buffers are continuous cv::Mats of the frame size: a frame is 1 byte per pixel for a grey
// camera and 4 (blue, green, red, unused) for a colour one (CV_8UC1 / CV_8UC4, bufferBytes in
// all), a plane is 1 byte per pixel. Template slots and the recent-NG ring are allocated when
// first filled: an unfilled slot is an empty Mat and reads as a black frame (templateFrame,
// recentNgFrame).
//
// Masks: BackMask and RestorMask make the editing and the running masks share their pixels.
// Whoever changes an editing mask therefore assigns it a fresh matrix and never writes into it in
// place, so that the running inspection cannot change while the editor works.
#include "params/cammersingleton.h"
#include "params/circle.h"
#include "params/rect.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QPoint>
#include <QPolygonF>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QWidget>
#include <opencv2/core/mat.hpp>

#include <memory>

class CameraInterface;
class CammerRecong;
class LivePicture;
class CammerSingleton;
class ColorButton;
class ComboBox;
class QLabel;
class QTimer;
class RiZuDovezo;
class Slider;
class WizardPara;
struct _cameraInfo;
struct stru_saveImage;
class QPainter;
class QPainterPath;

// One alarm box of an ROI result: right and bottom are exclusive.
struct AlarmRect {
    int x1, y1, x2, y2;
};

// How the result a view is about to store came about; UpdateFailImage() turns it into the
// alarm-clear text of the result image.
enum DETECT_TYPE : int {
    WAIT_DETECT = 0,        // nothing pending; no result image is stored for the view
    DT_MANUAL = 1,          // an ordinary run at the end of a detection delay
    DT_SKIPPED = 4,         // "Don't Detect" on an NG
    DT_TEMPLATE_ADDED = 5,  // "Add As Temp" on an NG
    DT_RECHECK_NG = 7,      // a re-check judged NG (7 + all OK)
    DT_RECHECK_OK = 8,
    DT_MANUAL_NG = 9,       // a manual trigger judged NG (9 + all OK)
    DT_MANUAL_OK = 10,
};

// Frees a parameter set made by newParameterSet (camview/parametersets.h).
struct ParameterSetDeleter {
    void operator()(CammerSingleton* set) const;
};

// Plug-ins by name for CammerWidget::CreateCamera. Nothing fills it: camera objects are made by
// the camera plug-in manager.
extern QMap<QString, CameraInterface*> cameraInterfaceMap;

class CammerWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QVariantList pictureOutlines READ pictureOutlinesProperty)
    Q_PROPERTY(QVariantList pictureNgOutlines READ pictureNgOutlinesProperty)
public:
    static constexpr int kDetections = 8;
    static constexpr int kRois = 100;
    static constexpr int kTemplateSlots = 100;
    static constexpr int kAlarmBoxes = 100;
    static constexpr int kRecentNg = 10;
    static constexpr int kPolygonPoints = 8096;
    // The smallest rectangle or ring drawing makes, in screen pixels: a rectangle's right edge
    // at least this far from its left one and its bottom from its top, a ring's bounding square
    // this wide (radius half of it). Reshaping keeps to it, and a smaller stored ROI is not judged.
    static constexpr int kMinRoiSpan = CammerSingleton::kMinRoiSpan;
    // The panel's bottom row of editing buttons: its top lies this far above the screen's bottom.
    static constexpr int kBottomRowRise = 75;
    // The right edge (exclusive) of the panel's widest row at its places (the bottom row's
    // "Move R"): a view narrower than this beside the editor column (a screen below 1920 wide)
    // gets the compact panel, whose rows run from the view's left edge to its right one.
    static constexpr int kPanelRight = 1660;
    // Whether the panel's places do not fit beside the editor column on this screen.
    static bool compactPanel();

    // The view of camera `camera` described by `info` (copied), a hidden child of the main
    // window: opens the camera through the camera plug-in manager and, when it opened, builds
    // the buffers, the panel, the templates and masks from the detection folders, the parameter
    // sets and the engine, and starts acquisition. The caller deletes a view whose camera did
    // not open (`opened` false): it holds nothing else.
    CammerWidget(RiZuDovezo* parent, int camera, _cameraInfo info);
    // A view without a camera, for the engine's and the parameter store's tests and benchmarks:
    // only setFrameGeometry gives it a frame.
    explicit CammerWidget(int camera = 0, QWidget* parent = nullptr);
    // Frees what the view owns: buffers, parameter sets, engine and camera object.
    ~CammerWidget() override;

    // Camera-less views: a frame of width x height pixels (4 bytes each when colour): sets the
    // frame geometry, the screen divisors from the screen size (gShowW, gShowH) and allocates
    // the raw, homography, aligned and hue buffers, the NG overlay and all ignore masks (zero).
    // Templates are not allocated here.
    void setFrameGeometry(int width, int height, bool color);

    // Makes roi the selected ROI of the view and of the editing set when it differs (-1 none).
    void setCurRoi(int roi);
    // Rebuilds the ROI parameter panel for the selected ROI of the edited detection: which
    // rows and buttons show, where the floating block goes (above, below or inside the ROI),
    // slider ranges, values and captions by the ROI's type (cammerwidget_panel.cpp).
    void ShowHideROIPara();
    // Default parameters of an ROI type; false (and the defect defaults) for an unknown type.
    // p2 and p3 of a similarity ROI are left as passed in.
    static bool GetFuncInitParam(int type, int& p1, int& p2, int& p3);
    // Text of the "sync ROI" button: the detection the ROIs of d are copied to.
    void updateSyncROIText(int d);
    // Camera-less views (the gallery): builds the panel a view with a camera has; once.
    void buildPanel();
    // The move-mode button ("Hide Set", "All Move", "Sing-Disp") where the editor column, at the
    // left screen edge or at the right one, leaves it free to be pressed.
    void placeMoveModeButton(bool editorOnLeft);
    // Left edge of the size hints' legend: right of the editor column while that stands at the
    // left screen edge, where it would cover the legend's captions.
    int legendLeft = 10;
    // Ends drawing and clears the selection: edit mode 0, no gesture; unless continuation areas
    // are on, no drawing tool and no polygon points; the selected ROI's shape of the edited
    // detection is marked not selected and the selection becomes -1.
    void DeselectROI();

    // ---- selection and mouse editing (cammerwidget_mouse.cpp) ----
    // The first ROI of the edited detection whose shape is marked selected becomes the
    // selection; false when none is.
    bool GetSelectedRect();
    // p (screen point) lies inside the selected ROI or on one of its handles.
    bool PtInRegion(QPoint p);
    // Selects the first ROI (from the selected one on, wrapping) that holds p or has a handle
    // there, and remembers p for "ROI Switch".
    bool PtInRect(QPoint p);
    // Some ROI of the edited detection holds p or has a handle there.
    bool PtInRectMove(QPoint p);
    // The collected polygon points become a new polygon ROI (with the polygon tool drawing),
    // unless they are too few or hold too few pixels to judge (polygonUsable): then the operator
    // is told and nothing is kept.
    void SavePolygon();
    // The first n collected points make an outline a polygon ROI may have
    // (CammerSingleton::usablePolygon) whose image mask holds the pixels of the smallest
    // rectangle at least.
    bool polygonUsable(int n) const;
    // Removes ROI j of the edited detection; the ignore mask under it is cleared (inside the
    // frame) and written at once. The caller clears the selection.
    void DeleteROI(int j);
    // Image position and pixel value under the widget position (x, y) of the shown camera.
    void MUpdateXYV(int x, int y);
    // Middle of the bounding box of the collected polygon points; (499999, 499999) for none.
    QPoint getPointsCenter() const;
    // A widget position as a point of the full-screen view, the zoom and pan and the view's size
    // against the screen's undone.
    QPoint screenPoint(QPoint widgetPos) const;
    // Forgets the double-tap reference (the next press is never a double tap).
    static void resetDoubleTap();

    // ---- scales (resizeEvent calls the four setters; the main window calls them directly) ----
    void setWinSW();   // windowScaleX = widget width / gShowW
    void setWinSH();   // windowScaleY = widget height / gShowH
    void setShowSW();  // viewScaleX = widget width / image width
    void setShowSH();  // viewScaleY = widget height / image height

    // ---- the two mask sets: both share their pixels afterwards (detections below gDNum) ----
    void BackMask();    // editing masks := running masks
    void RestorMask();  // running masks := editing masks

    // ---- camera control ----
    void CameraOpen();
    void CameraClose();
    bool CameraStart();
    void CameraStop();
    // Sends the 13 image settings of the live parameter set to the camera.
    void initSetting();
    // Asks the camera for its defaults and stores exposure, gain, sharpness, contrast, gamma and
    // speed into the settings' edit copy (gpWParaBak).
    void RestoreDefaultSettings();
    // Hands the running ROI set to the camera object (key 0).
    void HotCameraUpdateROI();
    // Pulls the newest frame into rawBuffer and, unless the display is held, into
    // displayBuffer; true when the camera delivered a new frame.
    bool UpdateImage();
    // The longest a live view that is shown goes without a paint while passes run and no new
    // frame comes (or while the picture of a new one is not ready).
    static constexpr qint64 kLiveRefreshMs = 200;
    // Tests: waits until the picture of every new frame handed beside the GUI thread is ready and
    // its paint asked for (false after timeoutMs).
    bool waitLivePicture(int timeoutMs);
    // A simulated camera produces its next frame.
    void ManualUpdateImage();
    // Setters of the camera's image settings from the settings source (settingsSource(); the
    // speed always from the live set); nothing reaches a camera that is not open.
    void SetExposeTime();
    void SetAdjustPlus();
    void SetSharp();
    void SetContrast();
    void SetGamma();
    void SetSaturation();
    void Set3DNoise();
    void Set2DNoise();
    void SetWDR();
    void SetHMirror();
    void SetVMirror();
    void SetSpeed();
    void SetWB();
    void CameraChangeTrig(bool external);
    // Present without a caller: a thermal camera's reading, and a camera made through
    // cameraInterfaceMap.
    int HotCameraGetTemperature(int detection, int function);
    CameraInterface* CreateCamera(_cameraInfo info);
    // The parameter set the setters read: the settings' edit copy while the settings dialog
    // (RiZuDovezo::paraWidget) is shown, the live set otherwise.
    static WizardPara* settingsSource();

    // ---- detection folders ----
    // "./cammer<c+1><d+1>", and the files in it.
    QString detectionFolder(int d) const;
    QString templateFile(int d, int k) const;
    QString ignoreMaskFile(int d) const;
    void LoadIgnorePoint();
    // Writes the ignore mask of detection d as an 8-bit grey BMP; a failure is logged.
    void SaveIgnorePoint(int d);
    // Template slot k of detection d, or recent-NG ring entry k, as it reads: a black frame while
    // it was never filled; empty out of range. The Mat shares the slot's pixels.
    cv::Mat templateFrame(int d, int k) const;
    cv::Mat recentNgFrame(int d, int k) const;
    // Copies a frame of this camera's format into the slot, allocating it on first use; false
    // (nothing changed) for another size or type, or out of range.
    bool setTemplateFrame(int d, int k, const cv::Mat& frame);
    bool setRecentNgFrame(int d, int k, const cv::Mat& frame);
    // Template 0 of detection d is the built-in placeholder (no template file could be loaded
    // and no frame has been taken as the template since): the detection judges against it.
    bool templateIsPlaceholder(int d) const;
    // The ROI editor shows template slot k of detection d on this view.
    bool editorShowsTemplate(int d, int k) const;

    // ---- what a detection is judged on (cammerwidget_judgement.cpp) ----
    // Why this camera's set-up of detection d cannot be judged, in the operator's language (the
    // text of its NG and of the operation-log row), empty when it can: the shipped set-up standing
    // in for a damaged PARAM.db, what loading could not take as stored, a judged ROI of an unknown
    // type, of no usable shape or with fewer pixels than the smallest rectangle, a template file
    // or the ignore-mask file that is there but does not read. The main window asks it, and for
    // the frame, before the engine runs (RiZuDovezo::notJudgeableWhy). The ROI the reason names
    // in *area, -1 when it is about the whole detection.
    QString setupFaultWhy(int d, int* area = nullptr) const;
    // A new frame came in while connected, after the last loss, at or after moment.
    bool frameCameSince(qint64 moment) const;
    // How long the view's newest frame has been its newest while the camera should stream (open,
    // connected, not simulated), in ms; -1 otherwise. Under external triggering only a frame older
    // than the last cycle's (the camera missed that trigger) has an age.
    qint64 frozenForMs() const;
    // Forgets slot k of detection d as an unreadable file (the slot was filled or its file removed).
    void templateSlotReplaced(int d, int k);

    // ---- result origin ----
    void setDetectType(DETECT_TYPE type);
    // The alarm-clear text of the pending result, then the type is back to WAIT_DETECT.
    QString UpdateFailImage();
    void DeleteAllFailImage();

    // ---- result pictures (cammerwidget_results.cpp) ----
    // Replaces job.image by the annotated result picture of detection job.detect: the inspected
    // frame (alignedBuffer, through rgbBuffer) as a new image owning its pixels, the camera's OK or
    // NG mark (allOk, whatever the job says), the safety-door text, every ROI's outline in its own
    // result's colour with the alarm boxes of an NG ROI and a label, and the alarm-clear text
    // (UpdateFailImage, which resets detectType).
    void SaveFailImage(stru_saveImage& job);
    // The boxes in which a result picture (`picture` its size) of detection d of the running set
    // writes the ROIs' labels (image pixels, font kResultLabelSize), `ng` telling which ROIs it
    // marks NG: each above its ROI, else below it, else inside its top, the first place where the
    // label's band (of the widest value it takes) stays in the picture and off the lines at its
    // top left and every ROI marked NG; above the ROI, or inside it under those lines, where no
    // place is free. Null for an unknown shape. The writer and the readers of a picture use it.
    QVector<QRect> resultLabelBoxes(int d, const QSize& picture, const QVector<bool>& ng) const;
    // The outline of ROI j of detection d of `set` as the result picture draws it (image pixels).
    QPainterPath resultOutline(const CammerSingleton& set, int d, int j) const;
    static constexpr int kResultLabelSize = 16;
    // The labels' bands reach this much further above and below their text: the picture is shown
    // shrunk where the view ends above the status strip, and the shrinking keeps the text on dark.
    static constexpr int kResultLabelBandTaller = 2;
    // A line the result picture writes at its top left: its font, where its baseline starts and
    // the texts it may hold there (the result, the safety door, how the alarm was cleared).
    struct PictureLine {
        QFont font;
        QPoint at;
        QStringList texts;
    };
    static QVector<PictureLine> resultHeaderLines();
    // Every alarm-clear text UpdateFailImage gives, in the current language.
    static QStringList alarmClearTexts();

    // The outlines of the ROIs whose result is shown as pixels of the picture (the picture a
    // latch kept through a restart was judged on), in widget pixels as the last paint placed them;
    // empty when the view draws its outlines itself. The view's own texts keep clear of them, and
    // a check of the screen reads them as the property "pictureOutlines" (polygons).
    QVariantList pictureOutlinesProperty() const;
    // Of them, those of the areas the picture marks NG (its outline there is red): no text of the
    // view covers them ("pictureNgOutlines").
    QVariantList pictureNgOutlinesProperty() const;

public slots:
    // ---- camera loss, NG blink and frame rate (cammerwidget_loss.cpp) ----
    // The camera object's loss signal, always queued: the view marks the camera lost, lets the
    // main window react, writes the "info" line with its loss count and retries the connection
    // every second on reconnectTimer until the camera answers; then the settings are applied
    // again. A loss while retrying is counted and logged; the retries go on at the same pace.
    void SlotLoss();
    void TimerShowAlarm();  // alarmBlinkTimer: the NG marking alternates until the camera is OK
    void TimerFPS();        // fpsTimer: the camera object writes its frame rate into fps
    // The newest raw frame becomes the aligned frame and template 0 of detection d, and is saved
    // as template0.bmp of the detection folder (a failure is logged). The view shows it where it
    // shows live frames, or that very template; a page of the editor that shows another picture
    // keeps it.
    void SaveReTrainImage(int d);

    // ---- ROI parameter panel (cammerwidget_panel.cpp) ----
    void SlotSensitivity(int value);  // param1
    void SlotArea(int value);         // param2
    void SlotMinWH(int value);        // param3
    void SlotChangeParaShow();        // minimum / maximum halves of packed parameters
    void SlotChangeFunc();            // next enabled ROI type, with its defaults
    void SlotOutN(int index);         // NG output of the ROI (detection 0)
    void SlotChangeObject();          // which corner, radius, centre or vertex the nudges move
    void SlotAdd10();
    void SlotAdd1();
    void SlotSub1();
    void SlotSub10();
    void SlotSize(int step);          // nudge 0..3 of the edited part
    void SlotNextROI();               // the next ROI under the last touch point
    void SlotSyncOffset();
    void SlotSyncParam();
    void SlotSyncROI();
    void SlotGenROI();

    // ---- selection and mouse editing (cammerwidget_mouse.cpp) ----
    void SlotCheckDoubleClicked(QPoint pos);
    void SlotMoveT();
    void SlotMoveB();
    void SlotMoveL();
    void SlotMoveR();
    void SlotMove(int dx, int dy);    // one screen pixel, the selected ROI or all (move mode 2)
    void SlotMoveAll();               // cycles the move mode
    void CopyPara();                  // copies detections of the running set; nothing calls it

    // ---- copy area (cammerwidget_copy.cpp) ----
    // After confirmation a copy of the selected (or remembered, or newest) ROI lands at the
    // screen point p and becomes the selection.
    void SlotCopyArea(QPoint p);

signals:
    void clicked(QPoint pos);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The picture of a new frame is ready beside the GUI thread: the view is painted.
    void customEvent(QEvent* event) override;
    // Paints the frame or the editor's picture with the overlays, the result mark, the ROIs, the
    // status line, the countdown, the counters and the shape being drawn (cammerwidget_paint.cpp).
    // It writes nothing but rgbBuffer (and not even that where the live frame's picture was made
    // beside the GUI thread).
    void paintEvent(QPaintEvent* event) override;
    // Touch editing of the ROIs on the editor's template page (cammerwidget_mouse.cpp).
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

public:
    // ---- members, in the order the other parts of the program know them ----
    CammerSingleton* runParams = nullptr;   // running detection parameters, loaded at construction
    CammerSingleton* editParams = nullptr;  // editing copy; filled by the ROI editor
    CammerRecong* engine = nullptr;
    int cameraIndex = 0;                    // 0..7: position among the opened cameras
    char serialNumber[100] = {};            // as the camera description holds it: read it bounded
    QString pluginName;
    bool opened = false;                    // no camera operation reaches the camera while false
    bool isColor = false;                   // 4 bytes per pixel; the camera's answer rules
    int imageWidth = 0, imageHeight = 0;
    int pixelCount = 0;
    int bufferBytes = 0;                    // one frame
    float viewScaleX = 1.0f, viewScaleY = 1.0f;      // widget size / image size
    // gShowW / image width and gShowH / image height: screen coordinates per image pixel. 0 in a
    // camera-less view until setFrameGeometry.
    float screenScaleX = 0.0f, screenScaleY = 0.0f;
    float windowScaleX = 1.0f, windowScaleY = 1.0f;  // widget size / screen size
    cv::Mat runMasks[kDetections][kRois];   // image-space ROI masks, 255 inside
    cv::Mat editMasks[kDetections][kRois];
    cv::Mat displayBuffer;                  // frame shown by the view
    cv::Mat rgbBuffer;                      // CV_8UC4 picture composed by the painter
    QImage displayImage;                    // RGB32 over rgbBuffer, row length 4 x width
    cv::Mat rawBuffer;                      // newest frame of the camera (input of the engine)
    cv::Mat homographyBuffer;               // after the homography alignment
    cv::Mat alignedBuffer;                  // after the positioning: the inspected frame
    cv::Mat hueBuffer;                      // plane: hue or grey of a colour frame (colour only)
    QTimer* alarmBlinkTimer = nullptr;      // NG blink, not started here
    QTimer* fpsTimer = nullptr;             // frame-rate poll, every 1000 ms
    int hitHandle = -1;
    int editMode = 0;
    bool previewActive = false;
    ClustomRect previewRect;
    Circle previewCircle;
    QPoint pressPoint, lastPoint, hitPoint;
    QPoint polygonPoints[kPolygonPoints];
    int polygonPointCount = 0;
    bool polygonGesture = false;
    bool touchDown = false;
    bool paramPageSwitched = false;
    bool skipDetection[kDetections] = {};
    Slider* sliderMinWH = nullptr;
    Slider* sliderSensitivity = nullptr;
    Slider* sliderArea = nullptr;
    QLabel* funcLabel = nullptr;
    ColorButton* funcButton = nullptr;
    ColorButton* paramSwitchButton = nullptr;
    ComboBox* outputCombo = nullptr;
    int editObject = 0;
    ColorButton* objectButton = nullptr;
    ColorButton* add10Button = nullptr;
    ColorButton* add1Button = nullptr;
    ColorButton* sub1Button = nullptr;
    ColorButton* sub10Button = nullptr;
    ColorButton* nextRoiButton = nullptr;
    ColorButton* syncOffsetButton = nullptr;
    ColorButton* syncParamButton = nullptr;
    ColorButton* syncRoiButton = nullptr;
    int moveMode = 0;
    ColorButton* fineTuneButton = nullptr;
    ColorButton* moveUpButton = nullptr;
    ColorButton* moveDownButton = nullptr;
    ColorButton* moveLeftButton = nullptr;
    ColorButton* moveRightButton = nullptr;
    ColorButton* moveAllButton = nullptr;
    ColorButton* genRoiButton = nullptr;
    int currentRoi = -1;                    // selected ROI, -1 none
    int lastRoi = -1;
    bool roiOk[kDetections][kRois] = {};
    bool allOk = false;
    bool retrainPending[kDetections] = {};
    int roiValue[kDetections][kRois] = {};
    AlarmRect alarmRects[kDetections][kRois][kAlarmBoxes] = {};  // [d][j][0].x1: number of boxes
    cv::Mat ngOverlay;                      // plane, 255 = NG
    int blinkPhase = 0;
    bool overlayShown = false;
    int frameCount = 0;                     // new frames received since construction
    int fps = 0;
    int lossCount = 0;
    bool cameraConnected = true;
    int frameLossMark = 0;                  // lossCount when the last new frame came in
    qint64 lastFrameMs = -1;                // Clock::monotonicMs when the last new frame came in
    qint64 livePaintAskedMs = -1;           // Clock::monotonicMs when a pass last asked for a paint
    qint64 judgedFrameMs = -1;              // lastFrameMs of the frame judged last
    // Why detection d was not judged in its last run (empty when it was): shown with its NG.
    QString notJudgedReason[kDetections];
    // The result picture an NG latch kept through a restart was judged on (null when none was
    // kept): shown in place of the live picture while that latch stands.
    QImage keptPicture;
    // The ROI that reason names, -1 for none: the only one the view marks as NG then.
    int notJudgedArea[kDetections] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // Template slots of a detection whose file is there but does not read as a frame of this
    // camera, and whether its ignore-mask file is such a file: the detection is not judged.
    QVector<int> unreadableTemplates[kDetections];
    bool ignoreMaskUnreadable[kDetections] = {};
    // The set-up files of detection d's folder (templates, ignore mask) as they stand proven, file
    // name -> digest: what loading found proven (or, in a folder without a proof, read whole),
    // and what the view wrote since. Written as the folder's proof (setupproof) whenever the view
    // writes or removes one of them, so that a file another hand changed never becomes proven.
    QHash<QString, QByteArray> setupFiles[kDetections];
    // Files of detection d that are not the files proven, file name -> the storedrows row that
    // says how (not the file saved last, missing, not saved by the appliance; the name "" for a
    // folder proof that is no proof the appliance writes): not loaded, the detection not judged.
    QMap<QString, int> setupFileFaults[kDetections];
    // The set-up file `fileName` of detection d's folder written with `bytes`, durably, and the
    // folder proven with it; false (and *why) when the file keeps what it held. Every writer of a
    // template or an ignore mask goes through it (or, for a change of the journal, through
    // setupFileWritten once the change is in place).
    bool writeSetupFile(int d, const QString& fileName, const QByteArray& bytes, QString* why = nullptr);
    // The same for a file removed: false when it is still there.
    bool removeSetupFile(int d, const QString& fileName);
    // A set-up file written (bytes) or removed (null) by a change the view did not make itself:
    // the folder proven with it (`prove` false: by a later proveSetupFiles, for several files).
    void setupFileWritten(int d, const QString& fileName, const QByteArray* bytes, bool prove = true);
    bool proveSetupFiles(int d);
    // The folder of detection d as the proof names it ("cammer12"), and the file name of a slot.
    QString proofFolder(int d) const;
    static QString templateName(int k);
    static QString ignoreMaskName();
    // The frame in rawBuffer came in while the camera was connected, after its last loss: a
    // frame kept from before a loss is never judged.
    bool frameTakenConnected() const { return cameraConnected && frameLossMark == lossCount; }
    QTimer* reconnectTimer = nullptr;       // the 1000 ms retry while the camera is lost
    cv::Mat ignoreMasks[kDetections];       // plane, 255 = ignored
    cv::Mat templates[kDetections][kTemplateSlots];  // slot 0 is the reference template
    int templateCount[kDetections] = {};
    int currentTemplate = 0;
    int templateUsed[kDetections][kTemplateSlots] = {};
    cv::Mat recentNgFrames[kDetections][kRecentNg];
    QString recentNgTimes[kDetections][kRecentNg];   // "yyyy-MM-dd hh.mm.ss"
    int recentNgIndex = 0;
    int recentNgCount[kDetections] = {};
    bool isSimulated = true;                // frames only on request (ManualUpdateImage)
    bool selectLastRoiPending = false;
    DETECT_TYPE detectType = WAIT_DETECT;
    CameraInterface* camera = nullptr;

private:
    // What a view with a camera made and frees again; the public pointers above name the same
    // objects (a camera-less view owns nothing: tests hand it their own sets).
    std::unique_ptr<CameraInterface> ownedCamera;
    std::unique_ptr<CammerSingleton, ParameterSetDeleter> ownedRunParams, ownedEditParams;
    std::unique_ptr<CammerRecong> ownedEngine;
    // The picture of each new live frame, made beside the GUI thread (cammerwidget_livepicture.h);
    // made with the view's first frame shown.
    std::unique_ptr<LivePicture> livePicture;
    // A new frame in displayBuffer handed to livePicture, which asks for the paint; false when
    // the paint is the GUI thread's own to ask for.
    bool handLivePicture();

    int frameType() const;       // CV_8UC1 or CV_8UC4
    int detectionsPrepared() const;  // 8 in the multi-detection function, else gDNum
    void allocateBuffers();
    void createPanel();
    void loadTemplates(int d);
    // The proof of detection d's folder into setupFiles and folderProofVerdict (faults cleared).
    void readFolderProof(int d);
    int folderProofVerdict[kDetections] = {};  // setupproof::Verdict of the folder as loaded
    bool storeFrame(cv::Mat& slot, const cv::Mat& frame) const;
    bool placeholderTemplate[kDetections] = {};  // see templateIsPlaceholder

    // ---- painting (cammerwidget_paint.cpp; the record pages: cammerwidget_records.cpp; the
    // picture: cammerwidget_picture.cpp; where the texts go: cammerwidget_textplace.cpp) ----
    // rgbBuffer and displayImage fit the frame (allocated when they do not); false without a frame.
    bool preparePicture();
    QVector<QPolygonF> pictureOutlines;  // see pictureOutlinesProperty
    QVector<QPolygonF> pictureNgOutlines;  // of them, those the picture marks NG
    // `frame` converted into rgbBuffer: a colour frame copied, a grey value g becoming the pixel with
    // red = green = blue = g; a frame of another size or type (framePainted false) paints black.
    void composePicture(const cv::Mat& frame);
    bool framePainted(const cv::Mat& frame) const;
    // Writes `rgb` into rgbBuffer where `mask` is non-zero, inside the image rectangle of ROI j of
    // detection d of `set` clipped to the frame.
    void markRoiPixels(const CammerSingleton& set, int d, int j, const cv::Mat& mask, unsigned rgb);
    void paintRecords(QPainter& painter);
    void paintRecentNg(QPainter& painter);
    void paintView(QPainter& painter);
    // The view's own page, step by step on what one paint shows (ViewScene, viewscene.h): the
    // overlays written into the 32-bit picture, the picture, the status lines' places, where the
    // results stand, the areas with their labels (cammerwidget_arealabels.cpp), the result mark, the
    // lines over the picture and the shape being drawn.
    struct ViewScene;
    ViewScene viewScene();
    // Writes the overlays the scene shows into rgbBuffer (only when `mark`); true when it shows any.
    bool markOverlays(const ViewScene& v, bool mark);
    // `live`: the live frame's picture (displayImage, or one made beside the GUI thread).
    void paintPicture(QPainter& painter, const ViewScene& v, const QImage& live);
    void placeStatusLines(ViewScene& v);
    void placeResults(ViewScene& v);
    void paintAreas(QPainter& painter, ViewScene& v);
    void paintResultMark(QPainter& painter);
    void paintTopLines(QPainter& painter, const ViewScene& v);
    void paintDrawnShape(QPainter& painter, const ViewScene& v);
    // Area j's text: its number, limit and value; without the value where no verdict is shown.
    QString areaText(const ViewScene& v, int j) const;
    // Area j's outline is drawn red: it is marked NG.
    bool drawnNg(const ViewScene& v, int j) const;
    // The stopped line across the picture, in the band nearest the picture's upper third where it
    // covers none of `results` (the shown result mark and ROIs, widget pixels); it is never drawn
    // onto them, even where no band is free.
    void paintStoppedLine(QPainter& painter, const QVector<QRect>& results) const;
    // The orange lines of a picture that stopped coming and of a detection not judged, at `left`
    // (window coordinates), in the band nearest below the result mark where they lie inside the
    // view and cover none of `shown` (the results and the header's texts, widget pixels), the ROI
    // editor's column and the status strip, else beside an area; never drawn onto them. Returns
    // their bands (widget pixels).
    QVector<QRect> paintReasonLines(QPainter& painter, const QStringList& lines, int left, const QVector<QRect>& shown,
                                    const QVector<QRect>& texts) const;
    // Where the counters line `line` (in `painter`'s font, through the window scale) starts: at its
    // place right of the status line (baseline `baseline`) where it lies whole inside the view,
    // clear of `shown` (widget pixels) and of the ROI editor's column, else the nearest such place on
    // its line, in a smaller font down to a readable size (set into `painter`), else the nearest such
    // place below; where none is free, the nearest place at a readable size clear of the column and
    // of `texts` (the texts among `shown`, and the areas marked NG), which may cross an outline of
    // an area judged OK. `found` false: not even such a place is free.
    QPoint countersPlace(const QString& line, int baseline, const QVector<QRect>& shown, const QVector<QRect>& texts,
                         QPainter& painter, bool& found) const;
    // The font of size `size` (window pixels) for a text the view paints through its window scale,
    // raised where the view is drawn so small that the text would reach the screen smaller than
    // 14 pixels (its size times the square root of the window scale's area).
    QFont viewFont(int size) const;
    // The ROI editor's column (its NG page in a latch) where it stands over this view, widget
    // pixels; empty when it is hidden.
    QRect columnOver() const;
    // What stands over the view and hides the picture where it paints (widget pixels): the ROI
    // editor's column, the status strip's lamps, texts and bands, the zoom slider.
    QVector<QRect> standingOver() const;
    // `box` of a text drawn with `painter`'s font and transform, moved where its band (clearShift)
    // lies; *found: a free place was found.
    QRect placeClear(const QRect& box, int flags, const QString& text, const QPainter& painter,
                     const QVector<QRect>& over, const QVector<QRect>& others = {},
                     const QVector<QRect>& placed = {}, bool* found = nullptr) const;
    // The shift (widget pixels) that moves `band` where nothing of `over` (what stands over the
    // view, standingOver(), and what a text must not cover: an area marked NG, the result mark,
    // the status lines) hides or is covered by it and it lies whole inside the view (a neighbour
    // view paints over what reaches past its edge): beside the column on the side it stands on,
    // else the other, beside what of `over` and of `placed` (the texts placed before it) it would
    // lie on, on its own line or the nearest line above or below that is free; on none of
    // `others` (other texts where they would stand) where such a place is left. False when no
    // place is free: the shift then brings it inside the view, beside what it lies on.
    bool clearShift(const QRect& band, const QVector<QRect>& over, const QVector<QRect>& others,
                    const QVector<QRect>& placed, QPoint& shift) const;
    // `lines` drawn with `fm` through the window scale from x `left` (window coordinates), each
    // broken at its spaces (else between characters) where its band would reach under the column
    // or past the view's right edge: every piece shows whole left of the column.
    QStringList brokenBesideColumn(const QStringList& lines, const QFontMetrics& fm, int left) const;
    // Where `text` starts on the view's top line (baseline 40, window coordinates through the
    // painter's transform): at `preferredX` where it shows whole there clear of `taken`; else
    // ending before the column or the view's right edge, drawn smaller (down to a readable size on
    // the screen) where it would still run into `taken`. Sets the painter's font to the size chosen.
    QPoint topLinePlace(QPainter& painter, const QString& text, int preferredX, const QVector<QRect>& taken) const;

    // ---- the picture a latch kept through a restart (cammerwidget_kept.cpp) ----
    // What the view reads off a result picture of detection d of this camera's running set, once
    // per picture: which areas its outlines mark NG (red), and where the result-image writer put
    // its texts.
    struct KeptReading {
        qint64 picture = 0;      // the picture's cache key; 0 while nothing is read
        int detection = -1;
        QVector<bool> ng;        // per ROI: its outline in the picture is red
        QVector<QRect> areas;    // per ROI: its outline's bounds in the picture (null: none)
        QVector<QRect> labels;   // per ROI: its label's band in the picture (null: none)
        QVector<QRect> header;   // the bands of the lines at the picture's top left it holds
        QImage withoutTexts;     // the picture with those bands dark and empty
    };
    void readResultPicture(const QImage& picture, int d, KeptReading& r) const;
    const KeptReading& readKeptPicture(int d) const;
    mutable KeptReading keptReading;
    mutable KeptReading recordReading;  // of the stored result picture the record pages show

    // ---- editing helpers (cammerwidget_shapes.cpp) ----
    int editedDetection() const;  // RiZuDovezo::editDetect, 0 without a main window
    bool validRoi(int j) const;   // 0 <= j < roiCount of the edited detection
    // Divisors, image geometry and a fresh editing mask for ROI j of detection d.
    void finishShape(int d, int j);
    // The shape of ROI j of d: marked selected or not; contains p or has a handle there.
    void markSelected(int d, int j, bool selected);
    bool hits(int d, int j, QPoint p);
    // A new ROI at index roiCount[d] (its shape stored by the caller): type and parameters,
    // value, output, count and selection.
    void addRoi(int d, int shape);
    // A rectangle whose corner or edge was dragged or nudged: the edge that moved (left or
    // right, top or bottom) stops kMinRoiSpan from the other one, then the edges are clamped into
    // the screen, where the other edge gives way if it must.
    static void holdRectSize(QRect& r, bool leftMoved, bool topMoved);
    // A reshaped ring: radius at least kMinRoiSpan / 2 and the inner radius that much below it;
    // then, where rounding to the image leaves it fewer pixels than the judgement needs
    // (CammerSingleton::ringFault, enoughPixels), the inner radius gives way, then the radius grows.
    void holdRingSize(Circle& c) const;
    bool ringJudgeable(const Circle& c) const;
    // A shape the editor keeps is one the judgement takes (CammerSingleton::shapeJudgeable on the
    // mask finishShape builds): a rectangle, a ring or a quadrilateral made of a rectangle that
    // falls short grows a screen pixel at a time (right and bottom edges, radius) until it holds.
    // False when it cannot (another polygon, the screen's edge); the mask is fresh either way.
    bool growUntilJudgeable(int d, int j);
    // The shape of ROI j of d before a move or reshape (a drag, a nudge of its size, a fine move),
    // put back when what the edit left cannot be judged and does not grow to it: false then, and
    // the operator is told why unless tell is false (a caller moving several tells once).
    void rememberShape(int d, int j);
    bool keepJudgeable(int d, int j, bool tell = true);
    void refuseShape();
    struct ShapeBefore {
        int kind = 0;
        ClustomRect rect;
        Circle circle;
        std::unique_ptr<RePolygon> polygon;
    } shapeBefore;
    void warnLimit();
    void connectPanel();
    void placePanel(int top, int bottom);
    // The compact panel's bottom row and its fine-tuning row along the view's width.
    void placeCompactRows();
    void resetSliders(int type);

    // ---- camera loss (cammerwidget_loss.cpp) ----
    void connectLossHandling();  // constructor: loss signal, retry, blink and frame-rate timers
    void makeReconnectTimer();
    void retryConnection();
};
