// The settings dialog: pages 0, 1, 3 and 4 with the factory display on and off, pages 0 and 3
// in the multi-detection function with six detections, page 0 with eight, the camera page's
// simple display; in all four languages.
#include "gallery.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "settings/wizardparawidget.h"
#include "widgets/checkbox.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <memory>

namespace {

// Values an appliance could hold, inside every editor's range.
void fill(WizardPara& p, int sysFunc, int detections)
{
    // Both the function in use and the newly chosen one get the same value, so the dialog starts
    // with no change of function pending between them.
    p.sysFunc = sysFunc;
    p.sysFuncNew = sysFunc;
    p.detectNum = detections;
    // Runs in steps of 5, from 5 at index 0 to 40 at index 7, so each editor shows a different
    // number.
    for (int k = 0; k < 8; ++k)
        p.trigInDelay[k] = 5 + 5 * k;
    p.reCheckNum[1] = 2;
    p.reCheckDelay = 15;
    p.filterSize = 3;
    p.defectArea = 100;
    p.motionCorrect = 0;
    for (int c = 0; c < 8; ++c) {
        p.exposeTime[c] = 30;
        p.adjustPlus[c] = 32;
        p.contrast[c] = 50;
        p.gamma[c] = 70;
        p.saturation[c] = 50;
        p.noise3D[c] = 2;
    }
    p.cameraSpeed = 12;
    p.ejectorPulse = 5;
    p.clampPulse = 5;
    p.shakeEraseTime = 2;
    p.okMoldNum = 10;
    p.in4Use = 2;
    p.maxOffset = 100;
    p.minSpot = 3;
    p.screenOffTime = 600;
    p.autoLogoutTime = 300;
    p.picNumNG = 500;
    p.picNumOK = 200;
    p.tempNum = 10;
    p.isDefectAlg = 1;
    p.useStatistics = 1;
}

// The scene table fills this by position, so the order of the members matters. Rows may stop after
// factory and take the defaults; a row that needs another detection count must spell out simple
// first, as settings_system_multi8 does.
struct Scene {
    const char* name;
    int sysFunc;
    int page;
    bool factory;
    bool simple = false;
    int detections = 6;
};

} // namespace

void settingsDialogScenes(Gallery& gallery, RiZuDovezo& mainWindow)
{
    RiZuDovezo* win = &mainWindow;
    const Scene scenes[] = {
        {"settings_system", 0, 0, true},          {"settings_system_plain", 0, 0, false},
        {"settings_camera", 0, 1, true},          {"settings_camera_plain", 0, 1, false},
        {"settings_io", 0, 3, true},              {"settings_io_plain", 0, 3, false},
        {"settings_advanced", 0, 4, true},        {"settings_advanced_plain", 0, 4, false},
        {"settings_system_multi6", 3, 0, true},   {"settings_io_multi6", 3, 3, true},
        {"settings_camera_simple", 0, 1, true, true},
        {"settings_system_multi8", 3, 0, true, false, 8},
    };
    // The globals are pointed at two locals for the length of this function. They must be put back
    // before it returns, or they would point at dead stack objects.
    WizardPara* savedPara = gpWPara;
    WizardPara* savedBak = gpWParaBak;
    WizardPara para, bak;
    gpWPara = &para;
    gpWParaBak = &bak;
    const bool winShown = win->isVisible();
    win->show();
    for (const Scene& s : scenes) {
        fill(para, s.sysFunc, s.detections);
        para.showFactoryParam = s.factory ? 1 : 0;
        // Copied after the factory flag is set, so that the parameters and their backup agree in
        // every field when the dialog is built.
        bak = para;
        // Each scene gets a new dialog, built only once the parameters are filled. The window is
        // its parent, but the unique_ptr deletes it at the end of the pass, which also takes it
        // off the parent's child list, so it is not deleted twice.
        std::unique_ptr<WizardParaWidget> dialog(new WizardParaWidget(win));
        win->paraWidget = dialog.get();
        dialog->show();
        win->rightsLevel = 2;
        // Page 0 has no branch: the dialog stays on the page it opens with.
        if (s.page == 1)
            dialog->SlotToCamera();
        else if (s.page == 3)
            dialog->SlotToIO();
        else if (s.page == 4)
            dialog->SlotToAdvance();
        if (s.simple)
            dialog->SlotChangeShowMode();
        QApplication::processEvents();
        gallery.save(dialog.get(), QLatin1String(s.name));
        // On a screen smaller than the dialog its page scrolls: the page's foot as well.
        QScrollBar* bar = dialog->pageArea ? dialog->pageArea->verticalScrollBar() : nullptr;
        // The range is empty when the whole page fits, and then the scene gives a single picture.
        // Otherwise a second one, such as settings_io_scrolled, is taken at the lowest position.
        if (bar && bar->maximum() > bar->minimum()) {
            bar->setValue(bar->maximum());
            QApplication::processEvents();
            gallery.save(dialog.get(), QLatin1String(s.name) + QStringLiteral("_scrolled"));
        }
        // The window does not own the dialog; its pointer is cleared before the unique_ptr deletes
        // the object at the end of this pass.
        win->paraWidget = nullptr;
    }
    if (!winShown)
        win->hide();
    gpWPara = savedPara;
    gpWParaBak = savedBak;
}
