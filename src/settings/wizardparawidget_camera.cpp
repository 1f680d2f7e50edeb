// The settings dialog's camera page: image settings of one camera at a time, handed to the
// camera as they are edited, and the camera-wide inspection switches.
//
// A camera that has no view, or whose camera is not open, gets nothing: no ranges, no white
// balance, no defaults; its editors still write the edit copy. Its stored values are shown as
// they are stored: the editors take the page's own ranges, widened to hold them, never the
// ranges of the camera edited before.
#include "settings/wizardparawidget.h"

#include "camview/cammerwidget.h"
#include "core/globals.h"
#include "engine/camerainterface.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "widgets/checkbox.h"
#include "widgets/choosebox.h"
#include "widgets/colorbutton.h"
#include "widgets/editbox.h"

#include <algorithm>

namespace {

// These three constants are row numbers in gaLanStr; the column is the current language, gLan.
constexpr int kRowRestoreQuestion = 527;
constexpr int kRowSimpleDisplay = 300;
constexpr int kRowCompleteDisplay = 299;

// The editors whose range the camera reports: the page's own range, the camera's range call and
// the edit copy's entry.
struct CameraRange {
    EditBox* WizardParaWidget::*box;
    int min, max;
    // The range call gets both limits by reference, already holding the page's own range when
    // setCamerParamRange makes the call.
    void (CameraInterface::*range)(int&, int&);
    int (WizardPara::*member)[8];
};
// Saturation, 3D noise and speed have no row here, so their editors keep the fixed ranges given in
// buildCameraPage.
const CameraRange kCameraRanges[] = {
    {&WizardParaWidget::exposeBox, 1, 100, &CameraInterface::exposureRange, &WizardPara::exposeTime},
    {&WizardParaWidget::gainBox, 0, 64, &CameraInterface::gainRange, &WizardPara::adjustPlus},
    {&WizardParaWidget::sharpBox, 0, 100, &CameraInterface::sharpnessRange, &WizardPara::sharp},
    {&WizardParaWidget::contrastBox, 0, 200, &CameraInterface::contrastRange, &WizardPara::contrast},
    {&WizardParaWidget::gammaBox, 0, 250, &CameraInterface::gammaRange, &WizardPara::gamma},
};

// Finds the table row by comparing member pointers, so that the range used to build an editor and
// the one used later for a closed camera come from the same place.
const CameraRange& cameraRange(EditBox* WizardParaWidget::*box)
{
    for (const CameraRange& r : kCameraRanges)
        if (r.box == box)
            return r;
    // Reached only for an editor that is not in the table, which then gets the exposure range. A
    // new call of ranged therefore needs its own row in kCameraRanges.
    return kCameraRanges[0];
}

} // namespace

// Creates the controls of page 1 and connects them in two ways. Values that exist once per camera
// go through slots that pick the entry of currentCamera; values that exist once for the whole
// machine are bound directly or written by a small lambda. No stored value is loaded here: that is
// the work of loadCameraImage and loadCameraBoxes.
void WizardParaWidget::buildCameraPage()
{
    restoreButton = button(1, Always, "restoreButton", 526, 232, 60, 120, 60);
    whiteBalanceButton = button(1, Always, "whiteBalanceButton", 791, 358, 60, 120, 60);
    // The label names the mode that a click leads to, not the current one, so the complete display
    // starts with the "simple display" text.
    showModeButton = button(1, Always, "showModeButton", kRowSimpleDisplay, 650, 60, 120, 60);
    switchCameraButton = button(1, Always, "switchCameraButton", 163, 776, 60, 120, 60);
    reorderButton = button(1, Always, "reorderButton", 396, 1550, 56, 200, 55);
    connect(restoreButton, &QPushButton::clicked, this, &WizardParaWidget::SlotRestoreDefaultSettings);
    connect(whiteBalanceButton, &QPushButton::clicked, this, &WizardParaWidget::SlotOnceWB);
    connect(showModeButton, &QPushButton::clicked, this, &WizardParaWidget::SlotChangeShowMode);
    connect(switchCameraButton, &QPushButton::clicked, this, &WizardParaWidget::SlotChangeCamera);
    // "reordering" leads to the camera order page, which is that page's own work.

    auto ranged = [this](EditBox* WizardParaWidget::*box, Shown shown, const char* name, int row, int y) {
        // The editor starts with the page's own limits; setCamerParamRange replaces them once it
        // is known which camera is edited.
        const CameraRange& r = cameraRange(box);
        this->*box = editBox(1, shown, name, row, r.min, r.max, 0, 0, 1, 30, y, 900, 50);
    };
    ranged(&WizardParaWidget::exposeBox, Always, "exposeTime", 164, 116);
    ranged(&WizardParaWidget::gainBox, Always, "adjustPlus", 165, 172);
    ranged(&WizardParaWidget::sharpBox, Factory, "sharp", 679, 228);
    ranged(&WizardParaWidget::contrastBox, Factory, "contrast", 680, 284);
    ranged(&WizardParaWidget::gammaBox, Factory, "gamma", 364, 340);
    saturationBox = editBox(1, Factory, "saturation", 681, 0, 100, 0, 0, 1, 30, 396, 900, 50);
    noise3DBox = editBox(1, Factory, "noise3D", 682, 0, 8, 0, 0, 1, 30, 452, 900, 50);
    speedBox = editBox(1, Factory, "cameraSpeed", 244, 0, 32, 0, 0, 1, 30, 508, 900, 50);
    // valueChanged also fires when code sets a value, so loading a camera runs these slots too.
    // They write to the entry of currentCamera, which must therefore be switched before the values
    // are loaded.
    connect(exposeBox, &EditBox::valueChanged, this, &WizardParaWidget::SetExposeTime);
    connect(gainBox, &EditBox::valueChanged, this, &WizardParaWidget::SetAdjust);
    connect(sharpBox, &EditBox::valueChanged, this, &WizardParaWidget::SetSharp);
    connect(contrastBox, &EditBox::valueChanged, this, &WizardParaWidget::SetContrast);
    connect(gammaBox, &EditBox::valueChanged, this, &WizardParaWidget::SetGamma);
    connect(saturationBox, &EditBox::valueChanged, this, &WizardParaWidget::SetSaturation);
    connect(noise3DBox, &EditBox::valueChanged, this, &WizardParaWidget::Set3DNoise);
    // The speed is applied to the cameras by Confirm; the editor only writes the edit copy.
    connect(speedBox, &EditBox::valueChanged, this, [](int v) {
        if (gpWParaBak)
            gpWParaBak->cameraSpeed = v;
    });

    autoWDRCheck = checkBox(1, Factory, "autoWDR", 388, 930, 70, 870, 50);
    noise2DCheck = checkBox(1, Factory, "noise2D", 683, 930, 126, 870, 60);
    vMirrorCheck = checkBox(1, Factory, "vMirror", 618, 930, 182, 870, 60);
    hMirrorCheck = checkBox(1, Factory, "hMirror", 617, 930, 238, 870, 60);
    // Shares its place with the colour box below, which is possible because this one is marked
    // Never.
    noLensOptCheck = checkBox(1, Never, "noLensOpt", 337, 930, 294, 870, 50);
    bind(noLensOptCheck, [](WizardPara& p) -> int& { return p.noLensOpt; });
    colorCheck = checkBox(1, Factory, "isColors", 270, 930, 294, 870, 50);
    // stateChanged reports the state itself, which SetAutoWDR stores, and it also fires when code
    // changes the box. The four boxes below use clicked, which setting a box from code does not
    // emit, so loading them has no side effects.
    connect(autoWDRCheck, &QCheckBox::stateChanged, this, &WizardParaWidget::SetAutoWDR);
    connect(noise2DCheck, &QCheckBox::clicked, this, &WizardParaWidget::set2DNoise);
    connect(vMirrorCheck, &QCheckBox::clicked, this, &WizardParaWidget::SetVMirror);
    connect(hMirrorCheck, &QCheckBox::clicked, this, &WizardParaWidget::SetHMirror);
    connect(colorCheck, &QCheckBox::clicked, this, &WizardParaWidget::SetColor);

    // Unlike the per-camera boxes above, each of these edits a single int of the edit copy, so a
    // plain member pointer is enough. box must not be null, as the loop writes through it without
    // a test.
    struct Switch {
        CheckBox** box;
        const char* name;
        int row, x, y;
        Shown shown;
        int WizardPara::*member;
    };
    const Switch switches[] = {
        {&grayHueCheck, "isGrayHue", 271, 930, 350, Factory, &WizardPara::isGrayHue},
        {&externalTrigCheck, "externalTrig", 519, 930, 406, Factory, &WizardPara::externalTrig},
        {&freezeCheck, "freezeAfterAlarm", 621, 930, 462, Factory, &WizardPara::freezeAfterAlarm},
        {&showAllParamCheck, "showAllParam", 200, 930, 518, Factory, &WizardPara::showAllParam},
        {&defectAlgCheck, "isDefectAlg", 196, 930, 574, Factory, &WizardPara::isDefectAlg},
        {&spotAlgCheck, "isSpotAlg", 197, 930, 630, Factory, &WizardPara::isSpotAlg},
        {&ignoreAlgCheck, "isIgnoreAlg", 198, 930, 686, Factory, &WizardPara::isIgnoreAlg},
        {&locateAlgCheck, "isLocateAlg", 199, 930, 742, Factory, &WizardPara::isLocateAlg},
        {&blackAreaCheck, "isBlackArea", 390, 1400, 126, Factory, &WizardPara::isBlackArea},
        {&whiteAreaCheck, "isWhiteArea", 391, 1400, 182, Factory, &WizardPara::isWhiteArea},
        {&whiteNumCheck, "isWhiteNum", 520, 1400, 238, Factory, &WizardPara::isWhiteNum},
        {&blackNumCheck, "isBlackNum", 625, 1400, 294, Factory, &WizardPara::isBlackNum},
        {&matchBrightnessCheck, "matchBrightness", 582, 1400, 350, Factory, &WizardPara::matchBrightness},
        {&angleCorrectCheck, "angleCorrect", 583, 1400, 406, Factory, &WizardPara::angleCorrect},
        {&similarityCheck, "isSimilarity", 397, 1400, 462, Factory, &WizardPara::isSimilarity},
        {&colorSpotCheck, "isColorSpot", 706, 1400, 518, Never, &WizardPara::isColorSpot},
    };
    for (const Switch& s : switches) {
        *s.box = checkBox(1, s.shown, s.name, s.row, s.x, s.y, 870, 50);
        const auto member = s.member;
        bind(*s.box, [member](WizardPara& p) -> int& { return p.*member; });
    }
    // The first two filter editors of page 0 follow "Display all the parameters" at once.
    connect(showAllParamCheck, &QCheckBox::clicked, this, [this] {
        if (pageIndex == 0)
            DoChangePage();
    });
}

// Returns null without a main window or for an index outside the cameras in use. The limit of 8 is
// the size of the per-camera arrays and holds even if numCamera is larger. Callers test the result
// before using it.
CammerWidget* WizardParaWidget::cameraView(int camera) const
{
    if (!win || camera < 0 || camera >= numCamera || camera >= 8)
        return nullptr;
    return win->cameraWidgets[camera];
}

// Adds the test for an open camera to cameraView, so callers that talk to the camera directly need
// only one null check.
CameraInterface* WizardParaWidget::openCamera(int camera) const
{
    CammerWidget* view = cameraView(camera);
    return view && view->opened ? view->camera : nullptr;
}

// ---- live setters ----

namespace {

// The edit copy's entry of camera c, or null when there is no such entry.
int* entry(int (WizardPara::*member)[8], int c)
{
    if (!gpWParaBak || c < 0 || c >= 8)
        return nullptr;
    // The brackets matter: the member array is selected first, then its element. The result points
    // into the edit copy itself, so writing through it changes the edited settings.
    return &(gpWParaBak->*member)[c];
}

} // namespace

// Generates one slot per image editor. The value goes into the edit copy first, because the view
// call that follows is given no value of its own. Either step is skipped on its own when its
// target is missing, so a camera without a view still has its setting edited.
#define MM_LIVE_SETTER(slot, member, viewCall)          \
    void WizardParaWidget::slot(int v)                  \
    {                                                   \
        if (int* e = entry(&WizardPara::member, currentCamera)) \
            *e = v;                                     \
        if (CammerWidget* view = cameraView(currentCamera)) \
            view->viewCall();                           \
    }

// For example, with currentCamera 2 a gain of 12 is stored in adjustPlus[2], and then
// SetAdjustPlus runs on the view of camera 2.
MM_LIVE_SETTER(SetExposeTime, exposeTime, SetExposeTime)
MM_LIVE_SETTER(SetAdjust, adjustPlus, SetAdjustPlus)
MM_LIVE_SETTER(SetSharp, sharp, SetSharp)
MM_LIVE_SETTER(SetContrast, contrast, SetContrast)
MM_LIVE_SETTER(SetGamma, gamma, SetGamma)
MM_LIVE_SETTER(SetSaturation, saturation, SetSaturation)
MM_LIVE_SETTER(Set3DNoise, noise3D, Set3DNoise)
#undef MM_LIVE_SETTER

void WizardParaWidget::boxClicked(int (WizardPara::*member)[8], CheckBox* box, void (CammerWidget::*call)())
{
    // The clicked slots take no argument, so the new state is read back from the box.
    if (int* e = entry(member, currentCamera))
        *e = box->value();
    // call is null for a setting that must not reach the running camera, as SetColor does; only
    // the edit copy changes then.
    if (CammerWidget* view = cameraView(currentCamera); view && call)
        (view->*call)();
}

void WizardParaWidget::set2DNoise()
{
    boxClicked(&WizardPara::noise2D, noise2DCheck, &CammerWidget::Set2DNoise);
}

void WizardParaWidget::SetHMirror()
{
    boxClicked(&WizardPara::hMirror, hMirrorCheck, &CammerWidget::SetHMirror);
}

void WizardParaWidget::SetVMirror()
{
    boxClicked(&WizardPara::vMirror, vMirrorCheck, &CammerWidget::SetVMirror);
}

void WizardParaWidget::SetColor()
{
    boxClicked(&WizardPara::isColors, colorCheck, nullptr);  // the colour mode takes effect at the next start
}

void WizardParaWidget::SetAutoWDR(int state)
{
    // One value serves all cameras, unlike the mirror and noise settings. Qt reports 0 for an
    // unticked box and 2 for a ticked one, and that number is stored as it is.
    if (gpWParaBak)
        gpWParaBak->autoWDR = state;
    // Switching the function off also raises this flag; switching it on again does not take the
    // flag back here.
    if (state == 0)
        reapplyCameras = true;
    // As the value is shared, every camera with a view is told, not just the one being edited.
    for (int c = 0; c < numCamera && c < 8; ++c)
        if (CammerWidget* view = cameraView(c))
            view->SetWDR();
}

// ---- ranges, switching, defaults, white balance ----

void WizardParaWidget::setCamerParamRange()
{
    // Must run after currentCamera has changed and before loadCameraImage, since setValue clamps
    // to the range that is set here.
    CameraInterface* cam = openCamera(currentCamera);
    for (const CameraRange& r : kCameraRanges) {
        int lo = r.min, hi = r.max;
        if (cam) {
            (cam->*r.range)(lo, hi);  // a stored value outside it is clamped when it is loaded
        } else if (const int* stored = entry(r.member, currentCamera)) {
            // With a page range of 0 to 200, a stored contrast of 230 gives 0 to 230, while a
            // stored 50 leaves the range alone. Without the widening, loading would clamp 230 to
            // 200 and valueChanged would write 200 over the stored value.
            lo = std::min(lo, *stored);
            hi = std::max(hi, *stored);
        }
        (this->*r.box)->setRange(lo, hi);
    }
}

// Shows the edit copy's values of the current camera, provided that its ranges are already set.
// The speed is left out because it is one value for all cameras.
void WizardParaWidget::loadCameraImage()
{
    if (!gpWParaBak || currentCamera < 0 || currentCamera >= 8)
        return;
    // bak refers to the live edit copy, not to a snapshot. Each setValue below can write back,
    // through its slot, to the same entry it was read from, which works because c equals
    // currentCamera.
    const WizardPara& bak = *gpWParaBak;
    const int c = currentCamera;
    // Each editor hands its value (clamped into the camera's range) to the edit copy and the
    // camera through valueChanged.
    exposeBox->setValue(bak.exposeTime[c]);
    gainBox->setValue(bak.adjustPlus[c]);
    sharpBox->setValue(bak.sharp[c]);
    contrastBox->setValue(bak.contrast[c]);
    gammaBox->setValue(bak.gamma[c]);
    saturationBox->setValue(bak.saturation[c]);
    noise3DBox->setValue(bak.noise3D[c]);
    loadCameraBoxes();
}

// Kept apart from the editors so that the boxes can be refreshed without sending any value to the
// camera.
void WizardParaWidget::loadCameraBoxes()
{
    if (!gpWParaBak || currentCamera < 0 || currentCamera >= 8)
        return;
    const WizardPara& bak = *gpWParaBak;
    const int c = currentCamera;
    // Setting a box does not click it: neither the edit copy nor the camera hears of it.
    noise2DCheck->setValue(bak.noise2D[c]);
    hMirrorCheck->setValue(bak.hMirror[c]);
    vMirrorCheck->setValue(bak.vMirror[c]);
    colorCheck->setValue(bak.isColors[c]);
}

void WizardParaWidget::SlotChangeCamera()
{
    // With a single camera there is nothing to switch to, and with none the remainder below would
    // divide by zero.
    if (numCamera <= 1)
        return;
    // Wraps around: with three cameras the order is 0, 1, 2 and then 0 again.
    currentCamera = (currentCamera + 1) % numCamera;
    if (win) {
        // The main window gets the new index before ChangeCammer is called, so that both show the
        // same camera.
        win->shownCamera = currentCamera;
        win->ChangeCammer();
    }
    // The ranges come before the values. In the other order the new camera's values would be
    // clamped into the previous camera's range, and the clamped numbers would be written to the
    // new camera's entries.
    setCamerParamRange();
    loadCameraImage();
    update();
}

void WizardParaWidget::SlotRestoreDefaultSettings()
{
    CammerWidget* view = cameraView(currentCamera);
    // A camera that is not open ends here, before the question is asked.
    if (!view || !view->opened || !gpChooseBox)
        return;
    gpChooseBox->setText(gaLanStr[kRowRestoreQuestion][gLan]);
    // Only an answer of 1 goes on; any other way of closing the box leaves the settings as they
    // are.
    if (gpChooseBox->exec() != 1)
        return;
    view->RestoreDefaultSettings();
    // The camera is still the same, so its ranges stay valid and only the values are loaded again.
    loadCameraImage();
    // loadCameraImage does not cover the speed, so it is refreshed separately.
    if (gpWParaBak)
        speedBox->setValue(gpWParaBak->cameraSpeed);
}

void WizardParaWidget::SlotOnceWB()
{
    // Goes straight to the camera and stores nothing in the edit copy; without an open camera the
    // click has no effect.
    if (CameraInterface* cam = openCamera(currentCamera))
        cam->whiteBalanceOnce();
}

// ---- simple display ----

void WizardParaWidget::SlotChangeShowMode()
{
    showMode = showMode == 0 ? 1 : 0;
    // The attribute promises Qt that the dialog paints every pixel itself, so nothing behind it is
    // drawn first. That holds only for the complete display at full size with a background picture
    // free of transparency. In the simple display the camera picture has to show through, so the
    // promise must be withdrawn.
    setAttribute(Qt::WA_OpaquePaintEvent, showMode == 0 && !fitted() && gpPixmapBG && !gpPixmapBG->hasAlphaChannel());
    // The page buttons, Confirm and "reordering" disappear in the simple display. showModeButton
    // is left out on purpose, as it is the way back, and so are the buttons for switching the
    // camera, the defaults and the white balance.
    QList<QWidget*> frame{commonButton, cameraButton, networkButton, ioButton, advanceButton, confirmButton, reorderButton};
    if (showMode == 1) {
        showModeButton->setText(gaLanStr[kRowCompleteDisplay][gLan]);
        for (QWidget* w : frame)
            w->hide();
        // The image editors other than the speed are not in this list, so a picture can still be
        // adjusted while it is in view.
        for (QWidget* w : QList<QWidget*>{speedBox, colorCheck, grayHueCheck, externalTrigCheck, freezeCheck,
                                          noLensOptCheck, showAllParamCheck, defectAlgCheck, spotAlgCheck,
                                          ignoreAlgCheck, locateAlgCheck, whiteAreaCheck, blackAreaCheck,
                                          colorSpotCheck, whiteNumCheck, blackNumCheck, similarityCheck,
                                          matchBrightnessCheck, angleCorrectCheck})
            w->hide();
    } else {
        showModeButton->setText(gaLanStr[kRowSimpleDisplay][gLan]);
        for (QWidget* w : frame)
            w->show();
        // These controls belong to the factory parameters, so they come back only while that
        // switch on the advanced page is ticked; otherwise they stay hidden.
        if (showFactoryCheck->isChecked()) {
            for (QWidget* w : QList<QWidget*>{speedBox, colorCheck, grayHueCheck, externalTrigCheck, freezeCheck,
                                              noise2DCheck, autoWDRCheck, showAllParamCheck, defectAlgCheck,
                                              spotAlgCheck, ignoreAlgCheck, locateAlgCheck, whiteAreaCheck,
                                              blackAreaCheck, colorSpotCheck, whiteNumCheck, blackNumCheck,
                                              similarityCheck, matchBrightnessCheck, angleCorrectCheck,
                                              hMirrorCheck, vMirrorCheck})
                w->show();
        }
    }
    update();
    // The main window is repainted as well, because the area around the simple display's panel
    // shows its camera picture.
    if (win)
        win->update();
}
