// The camera page as the simulated cameras see it: what each camera is told, from which values,
// on opening, on a camera switch, on a touch of a box, on restoring the defaults and on
// switching the shading off; and a page that has no camera to talk to.
#include "settingsrig.h"

#include "core/globals.h"
#include "support/modalanswer.h"
#include "widgets/checkbox.h"
#include "widgets/colorbutton.h"
#include "widgets/editbox.h"

#include <cstring>
#include <functional>

namespace {

// Per camera values inside every range, distinct per camera.
void fillCameras(WizardPara& p)
{
    for (int c = 0; c < 8; ++c) {
        p.exposeTime[c] = 100 + c;
        p.adjustPlus[c] = 20 + c;
        p.sharp[c] = 30 + c;
        p.contrast[c] = 40 + c;
        p.gamma[c] = 50 + c;
        p.saturation[c] = 60 + c;
        p.noise3D[c] = 1 + c;
        p.noise2D[c] = 0;
        p.hMirror[c] = 0;
        p.vMirror[c] = 0;
    }
    p.autoWDR = 0;
    p.cameraSpeed = 7;
}

// What camera c is told when the page loads its values.
QStringList imageCalls(int c)
{
    return {QStringLiteral("setExposure %1").arg(100 + c), QStringLiteral("setGain %1").arg(20 + c),
            QStringLiteral("setSharpness %1").arg(30 + c), QStringLiteral("setContrast %1").arg(40 + c),
            QStringLiteral("setGamma %1").arg(50 + c),     QStringLiteral("setValue 10 %1").arg(60 + c),
            QStringLiteral("setValue 8 %1").arg(1 + c)};
}

bool sameSet(const WizardPara& a, const WizardPara& b)
{
    return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof(WizardPara)) == 0;
}

} // namespace

TEST_F(SettingsTest, ACameraRangeClampsTheStoredValueInEditorEditCopyAndCamera)
{
    fillCameras(para);
    para.exposeTime[0] = 80;
    para.exposeTime[1] = 80;
    buildWith(cameraList(2, QJsonObject{{"ranges", QJsonObject{{"exposure", QJsonArray{10, 50}}}}}));
    for (int c = 0; c < 2; ++c)
        clearCalls(c);
    open();
    EXPECT_EQ(dialog->exposeBox->value(), 50);
    EXPECT_EQ(editCopy.exposeTime[0], 50);
    EXPECT_EQ(para.exposeTime[0], 80) << "the live set keeps its value until Confirm";
    QStringList want = imageCalls(0);
    want[0] = QStringLiteral("setExposure 50");
    EXPECT_EQ(calls(0), want);
    EXPECT_TRUE(calls(1).isEmpty());

    // The second camera reports the plug-in's wide range: 80 stays 80 there.
    dialog->SlotChangeCamera();
    EXPECT_EQ(dialog->exposeBox->value(), 80);
    EXPECT_EQ(editCopy.exposeTime[1], 80);
    EXPECT_EQ(calls(1).value(0), QStringLiteral("setExposure 80"));
}

TEST_F(SettingsTest, AClosedCameraShowsAndKeepsItsStoredValues)
{
    // Camera 0 is open and reports a narrow exposure range; camera 1 is closed. Its stored
    // values, one of them outside the page's own range, are shown and kept as stored, whether the
    // page comes to it by a switch or opens on it, and Confirm then has nothing to save.
    fillCameras(para);
    para.exposeTime[0] = 30;
    para.exposeTime[1] = 80;
    para.gamma[1] = 300;
    buildWith(cameraList(2, QJsonObject{{"ranges", QJsonObject{{"exposure", QJsonArray{10, 50}}}}}));
    win->cameraWidgets[1]->CameraClose();
    win->shownCamera = 0;
    struct Case {
        const char* what;
        std::function<void()> reach;
    };
    const Case cases[] = {
        {"switched to", [this] {
             open();
             dialog->SlotChangeCamera();
         }},
        {"opened on", [this] {
             open();  // the editors take camera 0's ranges
             dialog->hide();
             win->shownCamera = 1;
             open();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialog->hide();
        win->shownCamera = 0;
        c.reach();
        ASSERT_EQ(dialog->currentCamera, 1);
        EXPECT_EQ(dialog->exposeBox->value(), 80);
        EXPECT_EQ(dialog->gammaBox->value(), 300);
        EXPECT_EQ(editCopy.exposeTime[1], 80);
        EXPECT_EQ(editCopy.gamma[1], 300);
        EXPECT_TRUE(sameSet(para, editCopy));
        mmtest::ModalAnswer none(1, 1, 300);
        dialog->accept();
        EXPECT_EQ(none.answered(), 0) << "asked to save: " << none.text().toStdString();
        EXPECT_EQ(para.exposeTime[1], 80);
    }
    // The open camera still has its values clamped into its range.
    dialog->hide();
    win->shownCamera = 0;
    para.exposeTime[0] = 70;
    open();
    EXPECT_EQ(dialog->exposeBox->value(), 50);
    EXPECT_EQ(editCopy.exposeTime[0], 50);
}

TEST_F(SettingsTest, SwitchCameraWithOneCameraDoesNothing)
{
    fillCameras(para);
    buildCameras(1);
    open();
    clearCalls(0);
    dialog->switchCameraButton->click();
    EXPECT_EQ(dialog->currentCamera, 0);
    EXPECT_EQ(win->shownCamera, 0);
    EXPECT_TRUE(calls(0).isEmpty());
}

TEST_F(SettingsTest, SwitchCameraCyclesThroughTheCamerasAndEachGetsOnlyItsOwnValues)
{
    fillCameras(para);
    buildCameras(3);
    open();
    ASSERT_EQ(dialog->currentCamera, 0);
    for (int want : {1, 2, 0}) {
        for (int c = 0; c < 3; ++c)
            clearCalls(c);
        dialog->switchCameraButton->click();
        EXPECT_EQ(dialog->currentCamera, want);
        EXPECT_EQ(win->shownCamera, want) << "the main window shows the camera edited";
        EXPECT_TRUE(win->cameraWidgets[want]->isVisible());
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(calls(c), c == want ? imageCalls(c) : QStringList()) << "switch to " << want << ", camera " << c;
        EXPECT_EQ(dialog->exposeBox->value(), 100 + want);
        EXPECT_EQ(dialog->noise3DBox->value(), 1 + want);
    }
    EXPECT_TRUE(sameSet(para, editCopy)) << "loading a camera's own values changes nothing";
}

TEST_F(SettingsTest, CameraBoxesActOnATouchNeverOnLoadingOrSwitching)
{
    fillCameras(para);
    para.hMirror[1] = 1;
    para.vMirror[0] = 1;
    para.noise2D[1] = 1;
    para.isColors[1] = 1;
    buildCameras(2);
    for (int c = 0; c < 2; ++c)
        clearCalls(c);
    open();
    dialog->SlotChangeCamera();
    EXPECT_EQ(calls(0), imageCalls(0)) << "opening: the editors only";
    EXPECT_EQ(calls(1), imageCalls(1)) << "switching: the editors only";
    EXPECT_TRUE(dialog->hMirrorCheck->isChecked());
    EXPECT_TRUE(dialog->noise2DCheck->isChecked());
    EXPECT_TRUE(dialog->colorCheck->isChecked());
    EXPECT_FALSE(dialog->vMirrorCheck->isChecked());
    EXPECT_TRUE(sameSet(para, editCopy));

    const struct {
        CheckBox* WizardParaWidget::*box;
        int (WizardPara::*member)[8];
        QStringList told;
    } boxes[] = {
        {&WizardParaWidget::hMirrorCheck, &WizardPara::hMirror, {"stopGrab", "setHorizontalMirror 0", "startGrab"}},
        {&WizardParaWidget::vMirrorCheck, &WizardPara::vMirror, {"stopGrab", "setVerticalMirror 1", "startGrab"}},
        {&WizardParaWidget::noise2DCheck, &WizardPara::noise2D, {"setValue 9 0"}},
        {&WizardParaWidget::colorCheck, &WizardPara::isColors, {}},  // at the next start
    };
    for (const auto& b : boxes) {
        clearCalls(0);
        clearCalls(1);
        const int before = (editCopy.*b.member)[1];
        (dialog->*b.box)->click();
        EXPECT_EQ((editCopy.*b.member)[1], 1 - before);
        EXPECT_EQ((editCopy.*b.member)[0], (para.*b.member)[0]) << "camera 0 untouched";
        EXPECT_EQ(calls(1), b.told);
        EXPECT_TRUE(calls(0).isEmpty());
    }
}

TEST_F(SettingsTest, RestoreAsksAndOnYesLoadsThePluginDefaultsOfTheCameraEdited)
{
    fillCameras(para);
    buildCameras(2);
    open();
    dialog->SlotChangeCamera();
    const WizardPara before = editCopy;
    clearCalls(1);
    {
        mmtest::ModalAnswer no(0);
        dialog->restoreButton->click();
        EXPECT_EQ(no.answered(), 1);
        EXPECT_EQ(no.text(), gaLanStr[527][gLan]);
    }
    EXPECT_TRUE(sameSet(before, editCopy)) << "declined: nothing changes";
    EXPECT_TRUE(calls(1).isEmpty());

    mmtest::ModalAnswer yes(1);
    dialog->restoreButton->click();
    EXPECT_EQ(yes.answered(), 1);
    // The simulated camera's defaults.
    EXPECT_EQ(editCopy.exposeTime[1], 30);
    EXPECT_EQ(editCopy.adjustPlus[1], 32);
    EXPECT_EQ(editCopy.sharp[1], 0);
    EXPECT_EQ(editCopy.contrast[1], 50);
    EXPECT_EQ(editCopy.gamma[1], 70);
    EXPECT_EQ(editCopy.cameraSpeed, 12);
    EXPECT_EQ(editCopy.exposeTime[0], 100) << "the other camera keeps its values";
    EXPECT_EQ(dialog->exposeBox->value(), 30);
    EXPECT_EQ(dialog->speedBox->value(), 12);
    EXPECT_TRUE(calls(1).contains(QStringLiteral("setExposure 30")));
}

TEST_F(SettingsTest, ShadingOffMarksTheCamerasForConfirmAndTellsEveryCamera)
{
    fillCameras(para);
    para.autoWDR = 2;
    buildCameras(3);
    open();
    ASSERT_TRUE(dialog->autoWDRCheck->isChecked());
    EXPECT_FALSE(dialog->reapplyCameras);
    for (int c = 0; c < 3; ++c)
        clearCalls(c);
    dialog->autoWDRCheck->click();
    EXPECT_TRUE(dialog->reapplyCameras);
    EXPECT_EQ(editCopy.autoWDR, 0);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(calls(c), (QStringList{"stopGrab", "setWdr 0", "startGrab"})) << "camera " << c;
    dialog->autoWDRCheck->click();
    EXPECT_EQ(editCopy.autoWDR, 2);
    EXPECT_TRUE(dialog->reapplyCameras) << "until Confirm clears it";
    EXPECT_EQ(calls(2).value(4), QStringLiteral("setWdr 1"));
}

TEST_F(SettingsTest, WhiteBalanceGoesToTheCameraEditedWhetherColourOrNot)
{
    fillCameras(para);
    buildCameras(2);
    open();
    dialog->SlotChangeCamera();
    clearCalls(0);
    clearCalls(1);
    dialog->whiteBalanceButton->click();
    EXPECT_EQ(calls(1), QStringList{"whiteBalanceOnce"});
    EXPECT_TRUE(calls(0).isEmpty());
    EXPECT_TRUE(sameSet(para, editCopy)) << "nothing is stored";
}

TEST_F(SettingsTest, WithoutAnOpenCameraThePageDoesNothingButStillOpens)
{
    // No camera at all.
    buildWith(QJsonArray{});
    ASSERT_EQ(numCamera, 0);
    open();
    dialog->SlotToCamera();
    {
        mmtest::ModalAnswer none(1, 1, 300);
        dialog->restoreButton->click();
        dialog->whiteBalanceButton->click();
        dialog->switchCameraButton->click();
        dialog->exposeBox->setValue(40);
        dialog->hMirrorCheck->click();
        dialog->autoWDRCheck->click();
        EXPECT_EQ(none.answered(), 0) << "no question for a camera that is not there";
    }
    EXPECT_EQ(dialog->currentCamera, 0);
    dialog->hide();
    delete dialog;
    dialog = nullptr;
    win->paraWidget = nullptr;

    // A camera whose view has its camera closed, and a missing view.
    buildCameras(2);
    win->cameraWidgets[1]->CameraClose();
    dialog->hide();
    open();
    dialog->SlotChangeCamera();
    ASSERT_EQ(dialog->currentCamera, 1);
    clearCalls(1);
    {
        mmtest::ModalAnswer none(1, 1, 300);
        dialog->restoreButton->click();
        dialog->whiteBalanceButton->click();
        dialog->setCamerParamRange();
        dialog->exposeBox->setValue(41);
        EXPECT_EQ(none.answered(), 0);
    }
    EXPECT_TRUE(calls(1).isEmpty());
    EXPECT_EQ(editCopy.exposeTime[1], 41) << "the editor still writes the edit copy";

    CammerWidget* view = win->cameraWidgets[0];
    win->cameraWidgets[0] = nullptr;
    dialog->hide();
    win->shownCamera = 0;
    open();
    dialog->SlotToCamera();
    dialog->exposeBox->setValue(42);
    dialog->whiteBalanceButton->click();
    EXPECT_EQ(editCopy.exposeTime[0], 42);
    win->cameraWidgets[0] = view;
}

TEST_F(SettingsTest, SimpleDisplayKeepsTheImageEditorsAndHidesTheRest)
{
    buildCameras(1);
    para.showFactoryParam = 1;
    open();
    dialog->SlotToCamera();
    dialog->showModeButton->click();
    EXPECT_EQ(dialog->showMode, 1);
    EXPECT_EQ(dialog->showModeButton->text(), gaLanStr[299][gLan]);
    for (const char* name : {"confirmButton", "commonButton", "reorderButton", "cameraSpeed", "isColors", "isSimilarity"})
        EXPECT_FALSE(named(name)->isVisible()) << name;
    for (const char* name : {"exposeTime", "gamma", "noise3D", "hMirror", "autoWDR", "switchCameraButton"})
        EXPECT_TRUE(named(name)->isVisible()) << name;
    dialog->showModeButton->click();
    EXPECT_EQ(dialog->showMode, 0);
    EXPECT_EQ(dialog->showModeButton->text(), gaLanStr[300][gLan]);
    for (const char* name : {"confirmButton", "reorderButton", "cameraSpeed", "isSimilarity"})
        EXPECT_TRUE(named(name)->isVisible()) << name;
    EXPECT_FALSE(named("noLensOpt")->isVisible());

    // Every opening starts in the complete display.
    dialog->showModeButton->click();
    dialog->hide();
    open();
    EXPECT_EQ(dialog->showMode, 0);
    EXPECT_EQ(dialog->showModeButton->text(), gaLanStr[300][gLan]);
    EXPECT_TRUE(named("confirmButton")->isVisible());
}

// The complete display covers the camera view with a background of its own: a new frame of the
// view under it repaints nothing of the page. (Every frame repainted the page and all its controls
// over the view, on the thread that runs the cycle.) The simple display shows the picture around
// its controls: there each frame repaints the page's panel too.
TEST_F(SettingsTest, AFrameUnderTheCompleteDisplayRepaintsNothingOfThePageAndTheSimpleDisplayShowsIt)
{
    // The program's background is a picture without transparency, as the one it ships.
    QPixmap background(64, 36);
    background.fill(QColor(20, 40, 60));
    ASSERT_FALSE(background.hasAlphaChannel());
    QPixmap* const savedBackground = gpPixmapBG;
    gpPixmapBG = &background;
    buildCameras(1);
    open();
    dialog->SlotToCamera();
    // As the main view shows one camera: the whole window, the page over it.
    CammerWidget* view = win->cameraWidgets[0];
    ASSERT_TRUE(view);
    view->setGeometry(win->rect());
    view->show();
    dialog->raise();
    ASSERT_TRUE(view->isVisible() && dialog->isVisible());
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } page, picture;
    dialog->installEventFilter(&page);
    view->installEventFilter(&picture);
    const auto frames = [&](int n) {
        QCoreApplication::processEvents();
        page.paints = picture.paints = 0;
        for (int i = 0; i < n; ++i) {
            view->update();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    frames(5);
    EXPECT_EQ(picture.paints, 5) << "complete display: the view's frames are painted";
    EXPECT_EQ(page.paints, 0) << "complete display: the page over them is not";
    dialog->showModeButton->click();
    ASSERT_EQ(dialog->showMode, 1);
    frames(5);
    EXPECT_EQ(picture.paints, 5) << "simple display";
    EXPECT_EQ(page.paints, 5) << "simple display: the page's panel over the picture";
    dialog->showModeButton->click();
    frames(5);
    EXPECT_EQ(page.paints, 0) << "the complete display again";
    dialog->removeEventFilter(&page);
    view->removeEventFilter(&picture);
    dialog->hide();
    gpPixmapBG = savedBackground;
}
