// The main window's own commands: the password checks behind the settings and the factory pages
// (the rights level), the entry into the settings and into area setting, the help page, the
// automatic logout, the editing hint and the run LED.
#include "mainwin/rizudovezo.h"

#include "camview/drawroiwidget.h"
#include "core/globals.h"
#include "core/leds.h"
#include "mainwin/indexbutton.h"
#include "params/wizardpara.h"
#include "widgets/passwordbox.h"

#include <QTimer>

namespace {
constexpr int kRunLed = 5;
}  // namespace

bool RiZuDovezo::pageOpen() const
{
    for (const QWidget* page : {static_cast<const QWidget*>(paraWidget), static_cast<const QWidget*>(drawRoiWidget),
                                static_cast<const QWidget*>(changeCameraWidget), static_cast<const QWidget*>(ioNameWidget)})
        if (page && page->isVisible())
            return true;
    return false;
}

int RiZuDovezo::CheckPassword()
{
    if (gpWPara && gpWPara->isPswUsed == 0)
        return 1;
    if (rightsLevel != Unlogged)
        return rightsLevel;
    if (gpPasswordBox)
        gpPasswordBox->exec();
    return rightsLevel;
}

bool RiZuDovezo::CheckRoot()
{
    if (rightsLevel == AdvancedUser)
        return true;
    if (gpPasswordBox)
        gpPasswordBox->exec();
    return rightsLevel == AdvancedUser;
}

void RiZuDovezo::SlotSystemPara()
{
    if (pageOpen())
        return;
    // The factory level never survives an entry into the settings.
    if (rightsLevel == AdvancedUser)
        rightsLevel = (gpWPara && gpWPara->isPswUsed != 0) ? PrimaryUser : Unlogged;
    if (CheckPassword() == 0)
        return;
    if (resultState == kNgLatched)
        return;
    if (gpWPara && gpWParaBak)
        *gpWParaBak = *gpWPara;
    if (auto* menu = qobject_cast<IndexButton*>(indexButton))
        menu->SlotShowHideTimeout();
    if (paraWidget)
        paraWidget->show();
    showhideMscale(false);
}

bool RiZuDovezo::openEditor(int source)
{
    if (!drawRoiWidget)
        return false;
    drawRoiWidget->Reset(false);
    if (source >= 0)
        drawRoiWidget->setSource(source);
    return true;
}

void RiZuDovezo::SlotAdjustArea()
{
    if (pageOpen() || resultState == kNgLatched)
        return;
    if (CheckPassword() == 0)
        return;
    enterArea(true, -1);
}

void RiZuDovezo::enterArea(bool hideStrip, int source)
{
    const int before = resultState;
    resultState = kAreaSetting;
    if (indexButton)
        indexButton->hide();
    if (hideStrip && ioStatusWidget)
        ioStatusWidget->hide();
    if (!openEditor(source))
        resultState = before;  // without an editor there is nothing to leave area setting by
}

void RiZuDovezo::CheckArea(bool)
{
    if (paraWidget && paraWidget->isVisible())
        paraWidget->hide();
    // The template capture set gFromTrain: it holds while the editor shows the new templates
    // and ends with BackTrain. Refused, or without an editor, detection runs on and the next
    // inspection judges with the new templates.
    if (CheckPassword() != 0) {
        enterArea(false, -1);
        gFromTrain = resultState == kAreaSetting ? 1 : 0;
    } else {
        gFromTrain = 0;
        runState = 1;
    }
    // Without the check, an NG the engine saw since the capture latches now, as any NG.
    if (!gFromTrain) {
        latchCheckNg();
        setTemplateCheck(false);
    }
}

void RiZuDovezo::CheckArea()
{
    CheckArea(false);
}

void RiZuDovezo::SlotShowAlarmImgae()
{
    if (pageOpen() || resultState == kNgLatched)
        return;
    enterArea(true, 4);  // the NG records
}

void RiZuDovezo::SlotHelp()
{
    if (helpWidget)
        helpWidget->show();
}

void RiZuDovezo::TimerLogout()
{
    logoutTimer->stop();
    rightsLevel = Unlogged;
}

void RiZuDovezo::SlotDrawHint()
{
    drawHintTimer->stop();
    gDrawHint = 0;
    update();
}

void RiZuDovezo::SlotFPS()
{
    static int toggle = 0;
    if (runState == kStopped) {
        LEDOnOff(kRunLed, 1);
    } else {
        toggle = !toggle;
        LEDOnOff(kRunLed, toggle ? 0 : 1);
    }
    update();
}
