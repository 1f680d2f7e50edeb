// The camera view's construction, buffers, panel widgets, scales and mask sets.
#include "camview/cammerwidget.h"
#include "camview/cammerwidget_livepicture.h"
#include "camview/parametersets.h"
#include "camview/picturebands.h"

#include "core/globals.h"
#include "engine/cameramanager.h"
#include "engine/cammerrecongnize.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/slider.h"
#include "widgets/uifont.h"

#include <QLabel>
#include <QTimer>
#include <algorithm>

// Sets up one camera's view and keeps the frame sizes, scales, masks and stored frames that
// drawing and judging rely on. Construction opens the camera first, since buffers, panel,
// templates, parameter sets and engine all follow from a frame that exists; a camera that stays
// closed ends it early. The raw public pointers name objects held by the private owners. A view
// without a camera gets its geometry from setFrameGeometry instead, and the resize path recomputes
// the widget scales. Template and recent-NG slots are filled through one format check and read as
// black until then.
CammerWidget::CammerWidget(RiZuDovezo* parent, int camera, _cameraInfo info)
    : QWidget(parent), cameraIndex(camera), pluginName(info.pluginName)
{
    static_assert(sizeof serialNumber == sizeof info.serialNumber, "the serial number is copied whole");
    std::copy(std::begin(info.serialNumber), std::end(info.serialNumber), serialNumber);
    screenScaleX = screenScaleY = 1.0f;

    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    hide();

    // The index is checked before isColors is read; a camera outside 0..7, or a missing gpWPara,
    // starts as grey.
    isColor = gpWPara && cameraIndex >= 0 && cameraIndex < 8 && gpWPara->isColors[cameraIndex] != 0;

    ownedCamera.reset(CameraManager::getInstance()->createCamera(info));
    this->camera = ownedCamera.get();
    CameraOpen();  // logs why when there is no camera object or it does not open
    // On this return the parameter sets, engine, timers and panel widgets are still null, so code
    // reached by such a view must test them, as resizeEvent does with moveAllButton.
    if (!opened)
        return;

    isSimulated = this->camera->typeFlags() == CameraTypeSimulation;

    // imageWidth, imageHeight and isColor must be final here: the buffers and the overlay below
    // take their size and type from them.
    allocateBuffers();
    lastRoi = -1;
    hitHandle = -1;
    editMode = 0;
    polygonPointCount = 0;
    previewActive = polygonGesture = touchDown = false;

    createPanel();

    ngOverlay = cv::Mat::zeros(imageHeight, imageWidth, CV_8UC1);
    blinkPhase = 0;
    allOk = true;

    const int prepared = detectionsPrepared();
    for (int d = 0; d < prepared; ++d) {
        retrainPending[d] = false;
        loadTemplates(d);
        skipDetection[d] = false;
        recentNgCount[d] = 0;  // the ring's frames are allocated when the first NG fills them
    }
    recentNgIndex = 0;
    LoadIgnorePoint();

    // The running set is created and loaded before the engine, which is constructed with a pointer
    // to it. The editing set is only created here, not loaded.
    ownedRunParams.reset(newParameterSet(cameraIndex, this));
    runParams = ownedRunParams.get();
    runParams->LoadDatafromFile(this);
    ownedEditParams.reset(newParameterSet(cameraIndex, this));
    editParams = ownedEditParams.get();

    ownedEngine.reset(new CammerRecong(runParams, this));
    engine = ownedEngine.get();

    // The ROI set is handed over before acquisition starts, so it must already be loaded from
    // file.
    HotCameraUpdateROI();
    CameraStart();
    initSetting();

    alarmBlinkTimer = new QTimer(this);
    fpsTimer = new QTimer(this);
    fpsTimer->start(1000);
    // Both timers must exist by now, because this call connects them.
    connectLossHandling();

    paramPageSwitched = false;
    moveMode = 0;
    setCurRoi(-1);
}

// Leaves camera, parameter sets and engine null and the frame size 0, so until setFrameGeometry
// runs templateFrame returns an empty Mat and setShowSW keeps its old scale.
CammerWidget::CammerWidget(int camera, QWidget* parent)
    : QWidget(parent), cameraIndex(camera)
{
    // UniqueConnection refuses a second connection of the same pair, which would otherwise handle
    // each click twice.
    connect(this, &CammerWidget::clicked, this, &CammerWidget::SlotCheckDoubleClicked, Qt::UniqueConnection);
}

// After the body, members are destroyed in reverse order of declaration: the engine goes before
// the parameter sets it was given, and the camera object after both.
CammerWidget::~CammerWidget()
{
    livePicture.reset();  // its thread ends before anything it posts to is gone
}

void ParameterSetDeleter::operator()(CammerSingleton* set) const
{
    deleteParameterSet(set);
}

int CammerWidget::frameType() const
{
    return isColor ? CV_8UC4 : CV_8UC1;
}

// With gDNum 2 this gives 2, or 8 when sysFunc is 3; gDNum 12 is cut to 8 to stay inside the
// arrays. A gDNum below 1 gives 0 even when sysFunc is 3.
int CammerWidget::detectionsPrepared() const
{
    if (gDNum < 1)
        return 0;
    if (gpWPara && gpWPara->sysFunc == 3)
        return kDetections;
    return std::min(gDNum, int(kDetections));
}

void CammerWidget::allocateBuffers()
{
    const int h = imageHeight, w = imageWidth;
    if (isColor)
        hueBuffer = cv::Mat::zeros(h, w, CV_8UC1);
    displayBuffer = cv::Mat::zeros(h, w, frameType());
    rgbBuffer = cv::Mat::zeros(h, w, CV_8UC4);
    // The QImage wraps rgbBuffer's pixels without copying or owning them. Whoever reallocates
    // rgbBuffer must rebuild displayImage too, or it points at freed memory.
    displayImage = QImage(rgbBuffer.data, w, h, int(rgbBuffer.step[0]), QImage::Format_RGB32);
    rawBuffer = cv::Mat::zeros(h, w, frameType());
    alignedBuffer = cv::Mat::zeros(h, w, frameType());
    homographyBuffer = cv::Mat::zeros(h, w, frameType());
}

void CammerWidget::createPanel()
{
    const QString none;
    sliderMinWH = new Slider(0, 10, 1, 25, this, none);
    sliderSensitivity = new Slider(0, 100, 1, 25, this, none);
    sliderArea = new Slider(0, 1000, 1, 50, this, none);

    funcLabel = new QLabel(gaLanStr[2][gLan], this);
    funcLabel->setFont(uiFont(30));
    QPalette green = funcLabel->palette();
    green.setColor(QPalette::WindowText, Qt::green);
    green.setColor(QPalette::Window, kTextBand);  // on the band texts over the picture stand on
    funcLabel->setPalette(green);
    // Without this the label would not paint the Window colour set above, and the text would stand
    // directly on the picture.
    funcLabel->setAutoFillBackground(true);

    funcButton = new ColorButton(none, this, 3);
    paramSwitchButton = new ColorButton(gaLanStr[3][gLan], this, 3);

    outputCombo = new ComboBox(this);
    // The item data counts from 0: "N1" carries 0 and "N4" carries 3.
    for (int n = 0; n < 4; ++n)
        outputCombo->addItem(QStringLiteral("N%1").arg(n + 1), n);
    outputCombo->setFont(uiFont(20));
    outputCombo->setItemHeight(50);

    nextRoiButton = new ColorButton(gaLanStr[4][gLan], this, 3);
    objectButton = new ColorButton(none, this, 3);
    // The list holds the addresses of the member pointers, so the loop fills the members
    // themselves and not copies of them.
    for (ColorButton** b : {&add10Button, &add1Button, &sub1Button, &sub10Button}) {
        *b = new ColorButton(none, this, 3);
        (*b)->SetRepeat();
    }

    // The bottom row of editing buttons, 65 px high, 11 px above the screen's bottom edge.
    const int top = gShowH - kBottomRowRise, bottom = gShowH - 11;
    struct RowButton {
        ColorButton** button;
        QString text;
        int size, x1, x2;
        bool repeat;
    };
    // x1 and x2 are both inside the button, as QRect built from two points includes its corners:
    // 240..399 is 160 px wide, and the next button at 410 leaves a 10 px gap.
    const RowButton row[] = {
        {&genRoiButton, gaLanStr[790][gLan], 3, 240, 399, false},
        {&syncRoiButton, gaLanStr[709][gLan], 3, 410, 569, false},
        {&syncOffsetButton, gaLanStr[761][gLan], 3, 580, 739, false},
        {&syncParamButton, gaLanStr[709][gLan], 3, 750, 909, false},
        {&fineTuneButton, gaLanStr[5][gLan], 4, 920, 1019, false},
        {&moveUpButton, gaLanStr[5][gLan], 4, 1030, 1179, true},
        {&moveDownButton, gaLanStr[6][gLan], 4, 1190, 1339, true},
        {&moveLeftButton, gaLanStr[7][gLan], 4, 1350, 1499, true},
        {&moveRightButton, gaLanStr[8][gLan], 4, 1510, 1659, true},
        {&moveAllButton, none, 4, 1670, 1839, false},
    };
    for (const RowButton& r : row) {
        *r.button = new ColorButton(r.text, this, r.size);
        (*r.button)->setGeometry(QRect(QPoint(r.x1, top), QPoint(r.x2, bottom)));
        if (r.repeat)
            (*r.button)->SetRepeat();
    }
    // Must follow the loop: it replaces the place the table gave moveAllButton, and the compact
    // layout needs the row's buttons to exist.
    placeMoveModeButton(false);
    fineTuneButton->setCheckable(true);

    // Every panel widget stays hidden until the panel is laid out for a selected ROI.
    for (QWidget* w : std::initializer_list<QWidget*>{
             sliderMinWH, sliderSensitivity, sliderArea, funcLabel, funcButton, paramSwitchButton, outputCombo,
             nextRoiButton, objectButton, add10Button, add1Button, sub1Button, sub10Button, genRoiButton,
             syncRoiButton, syncOffsetButton, syncParamButton, fineTuneButton, moveUpButton, moveDownButton,
             moveLeftButton, moveRightButton, moveAllButton})
        w->hide();
    // Comes last because connecting needs the widgets to have been created.
    connectPanel();
}

void CammerWidget::placeMoveModeButton(bool editorOnLeft)
{
    if (compactPanel()) {
        placeCompactRows();  // its place in the fine-tuning row, wherever the column stands
        return;
    }
    // Its place in the bottom row (x 1670..1839) lies under the editor column at its usual place
    // at the right screen edge (from x gShowW - 250): there it stands on top of "Move R" instead.
    const int top = gShowH - 75, bottom = gShowH - 11;
    // On a screen 1080 high the row spans y 1005..1069. Raised by 70 the button spans 935..999,
    // which leaves 5 px above "Move R".
    if (editorOnLeft)
        moveAllButton->setGeometry(QRect(QPoint(1670, top), QPoint(1839, bottom)));
    else
        moveAllButton->setGeometry(QRect(QPoint(1510, top - 70), QPoint(1659, bottom - 70)));
}

// A width or height that is not positive changes nothing. displayBuffer, rgbBuffer and the widget
// scales are not updated here.
void CammerWidget::setFrameGeometry(int width, int height, bool color)
{
    if (width <= 0 || height <= 0)
        return;
    isColor = color;
    imageWidth = width;
    imageHeight = height;
    pixelCount = width * height;
    // For example, 640 x 480 is 307200 pixels, so a colour frame takes 1228800 bytes and a grey
    // one 307200.
    bufferBytes = pixelCount * (color ? 4 : 1);
    screenScaleX = float(gShowW) / float(width);
    screenScaleY = float(gShowH) / float(height);
    const int type = frameType();
    rawBuffer = cv::Mat::zeros(height, width, type);
    homographyBuffer = cv::Mat::zeros(height, width, type);
    alignedBuffer = cv::Mat::zeros(height, width, type);
    hueBuffer = cv::Mat::zeros(height, width, CV_8UC1);
    ngOverlay = cv::Mat::zeros(height, width, CV_8UC1);
    // Covers all eight detections whatever gDNum is, so a mask never keeps the previous frame
    // size. The reference is needed to replace the array's own entries.
    for (cv::Mat& m : ignoreMasks)
        m = cv::Mat::zeros(height, width, CV_8UC1);
}

// Selecting the ROI already selected returns before editParams is told, so a set assigned later
// does not learn the current selection from a repeated call.
void CammerWidget::setCurRoi(int roi)
{
    if (roi == currentRoi)
        return;
    currentRoi = roi;
    if (editParams)
        editParams->setSelectRoi(roi);
}



void CammerWidget::DeselectROI()
{
    editMode = 0;
    polygonGesture = false;
    // With continuation areas on, the drawing tool and the points collected so far survive, so the
    // outline can be carried on.
    if (!(gpWPara && gpWPara->continueArea)) {
        if (gpWin)
            gpWin->drawTool = 0;
        polygonPointCount = 0;
    }
    // The drawing state above is reset even when no ROI is selected; only the shape marks need an
    // index.
    const int i = currentRoi;
    if (i == -1)
        return;
    const int d = gpWin ? gpWin->editDetect : -1;
    // The checks guard the array accesses only: when they fail, the selection is still cleared
    // below. All three shapes are unmarked, which saves looking up the ROI's type.
    if (editParams && d >= 0 && d < kDetections && i >= 0 && i < kRois) {
        editParams->rect[d][i].SetSelected(false);
        editParams->circle[d][i].SetSelected(false);
        editParams->polygon[d][i].SetSelected(false);
    }
    setCurRoi(-1);
}

// ---- scales ----

void CammerWidget::resizeEvent(QResizeEvent* event)
{
    setWinSW();
    setWinSH();
    setShowSW();
    setShowSH();
    // A resize can arrive before the panel is built. moveAllButton is the last button created in
    // the bottom row, so once it is set the others in that row are too.
    if (moveAllButton && compactPanel())
        placeCompactRows();  // the compact panel's rows follow the view's width
    QWidget::resizeEvent(event);
}

// A divisor that is not there yet (no screen size, no frame) leaves the scale as it is.
void CammerWidget::setWinSW()
{
    // Converted to float before dividing: a 960 px view on a 1920 px screen gives 0.5, where
    // integer division would give 0.
    if (gShowW > 0)
        windowScaleX = float(width()) / float(gShowW);
}

void CammerWidget::setWinSH()
{
    if (gShowH > 0)
        windowScaleY = float(height()) / float(gShowH);
}

void CammerWidget::setShowSW()
{
    // Equals windowScaleX times screenScaleX: a 960 px view of a 640 px image on a 1920 px screen
    // gives 0.5 x 3 = 1.5.
    if (imageWidth > 0)
        viewScaleX = float(width()) / float(imageWidth);
}

void CammerWidget::setShowSH()
{
    if (imageHeight > 0)
        viewScaleY = float(height()) / float(imageHeight);
}

// ---- mask sets ----

void CammerWidget::BackMask()
{
    // Clamped because gDNum sizes the loop over fixed arrays: -1 copies nothing and 12 copies 8
    // detections.
    const int n = std::clamp(gDNum, 0, int(kDetections));
    // Assigning a cv::Mat copies its header and shares the pixels, so this is cheap, but a later
    // write in place would show in both sets.
    for (int d = 0; d < n; ++d)
        std::copy(std::begin(runMasks[d]), std::end(runMasks[d]), editMasks[d]);
}

// The reverse of BackMask: the running masks of detections below gDNum are replaced by the edited
// ones, while those from gDNum on keep what they had.
void CammerWidget::RestorMask()
{
    const int n = std::clamp(gDNum, 0, int(kDetections));
    for (int d = 0; d < n; ++d)
        std::copy(std::begin(editMasks[d]), std::end(editMasks[d]), runMasks[d]);
}

// ---- lazily allocated frames ----

bool CammerWidget::storeFrame(cv::Mat& slot, const cv::Mat& frame) const
{
    // The empty test matters before any geometry is set: an empty Mat has type CV_8UC1 and size 0
    // x 0, which would match a grey view without a frame.
    if (frame.type() != frameType() || frame.cols != imageWidth || frame.rows != imageHeight || frame.empty())
        return false;
    slot = frame.clone();  // fresh pixels: nothing that shared the old ones sees the change
    return true;
}

cv::Mat CammerWidget::templateFrame(int d, int k) const
{
    if (d < 0 || d >= kDetections || k < 0 || k >= kTemplateSlots || imageWidth <= 0 || imageHeight <= 0)
        return cv::Mat();
    const cv::Mat& slot = templates[d][k];
    // The black frame is made anew on each call and not kept in the slot, so writing into it fills
    // nothing, while writing into a filled slot's result changes the stored template.
    return slot.empty() ? cv::Mat(cv::Mat::zeros(imageHeight, imageWidth, frameType())) : slot;
}

cv::Mat CammerWidget::recentNgFrame(int d, int k) const
{
    if (d < 0 || d >= kDetections || k < 0 || k >= kRecentNg || imageWidth <= 0 || imageHeight <= 0)
        return cv::Mat();
    const cv::Mat& slot = recentNgFrames[d][k];
    return slot.empty() ? cv::Mat(cv::Mat::zeros(imageHeight, imageWidth, frameType())) : slot;
}

bool CammerWidget::setTemplateFrame(int d, int k, const cv::Mat& frame)
{
    if (d < 0 || d >= kDetections || k < 0 || k >= kTemplateSlots)
        return false;
    // Storing comes first: a refused frame leaves the placeholder and unreadable-file marks as
    // they were, so the detection is not taken as repaired.
    if (!storeFrame(templates[d][k], frame))
        return false;
    // Only slot 0 can be the built-in placeholder, so filling another slot leaves the mark
    // standing.
    if (k == 0)
        placeholderTemplate[d] = false;
    templateSlotReplaced(d, k);
    return true;
}

bool CammerWidget::templateIsPlaceholder(int d) const
{
    return d >= 0 && d < kDetections && placeholderTemplate[d];
}

bool CammerWidget::editorShowsTemplate(int d, int k) const
{
    return gSource == 0 && gpWin && gpWin->shownCamera == cameraIndex && gpWin->editDetect == d &&
           currentTemplate == k;
}

// Stores the pixels only; recentNgIndex, recentNgCount and the entry's time are left to the
// caller.
bool CammerWidget::setRecentNgFrame(int d, int k, const cv::Mat& frame)
{
    if (d < 0 || d >= kDetections || k < 0 || k >= kRecentNg)
        return false;
    return storeFrame(recentNgFrames[d][k], frame);
}
