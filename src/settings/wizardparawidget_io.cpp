// The settings dialog's input/output page: output timings, the spare input and output, the
// initial state of each output, the I/O board's serial port, the system function with its mould
// side, and the switches of the cycle logic. Nothing here acts before Confirm.
#include "settings/wizardparawidget.h"

#include "core/globals.h"
#include "mainwin/iowidget.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "widgets/checkbox.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/editbox.h"

namespace {

// The value of sysFunc at which checkOutputNum lets detectNum admit outputs beyond the fixed ones.
constexpr int kMultiDetect = 3;
constexpr int kRowUnitS = 540;
constexpr int kRowUnitT = 660;

// Looks the texts up in the language gLan holds at the time of the call; a later change of gLan
// does not reach a list already built. The order of the row numbers fixes the combo index: in
// rows({204, 211}) row 204 is index 0.
QStringList rows(std::initializer_list<int> list)
{
    QStringList out;
    for (int r : list)
        out << gaLanStr[r][gLan];
    return out;
}

} // namespace

// Builds page 3 from tables. bind() ties a control to one WizardPara field through an accessor
// that takes the set as its argument, so the same binding serves whichever set is handed in.
void WizardParaWidget::buildIOPage()
{
    const int S = kRowUnitS, Tn = kRowUnitT;
    // One edit box of the page: box is the address of the widget's pointer that receives the new
    // control, member the parameter field it edits.
    struct Timing {
        EditBox** box;
        const char* name;
        int row, min, max, unit, type, scale, x, y;
        Shown shown;
        int WizardPara::*member;
    };
    // Two columns, at x 30 and 480, with rows 56 apart; a box 420 wide ends at 450, 30 short of
    // the second column. The iTime row has the same place as reInspectDelay, which works because
    // its Shown value is Never.
    const Timing timings[] = {
        {&reInspectDelayBox, "reInspectDelay", 685, 0, 10000, S, 2, 10, 30, 60, Always, &WizardPara::reInspectDelay},
        {&preCutBox, "preCut", 166, 0, 100, S, 2, 10, 480, 60, Always, &WizardPara::preCut},
        {&ejectorPulseBox, "ejectorPulse", 168, 0, 1000, S, 2, 10, 30, 116, Always, &WizardPara::ejectorPulse},
        {&clampPulseBox, "clampPulse", 169, 0, 1000, S, 2, 10, 480, 116, Always, &WizardPara::clampPulse},
        {&out4PulseBox, "out4Pulse", 667, 0, 100, S, 2, 10, 30, 172, Always, &WizardPara::out4Pulse},
        {&shakeEraseBox, "shakeEraseTime", 524, 0, 100, S, 2, 10, 480, 172, Always, &WizardPara::shakeEraseTime},
        {&okMoldNumBox, "okMoldNum", 662, 0, 100, Tn, 0, 1, 30, 228, Factory, &WizardPara::okMoldNum},
        {&shieldPinBox, "shieldPin", 630, 0, 100, Tn, 0, 1, 480, 228, Factory, &WizardPara::shieldPin},
        {&iTimeBox, "iTime", 336, 0, 10000, S, 2, 1, 30, 60, Never, &WizardPara::iTime},
    };
    for (const Timing& t : timings) {
        *t.box = editBox(3, t.shown, t.name, t.row, t.min, t.max, t.unit, t.type, t.scale, t.x, t.y, 420, 50, true);
        // The accessor outlives this table, so it captures a copy of the member pointer; a
        // captured reference to t would dangle once the function returns.
        const auto member = t.member;
        bind(*t.box, [member](WizardPara& p) -> int& { return p.*member; });
    }

    // With multiDetect the rows of this column move closer together: the last of the nine
    // initial-state combos starts at 382 + 44 * 8 = 734, instead of 406 + 56 * 8 = 854.
    const bool multi = multiDetect;
    const int h = multi ? 45 : 50;
    in4UseCombo = comboBox(3, Always, "in4Use", rows({455, 404, 405, 406}), 765, 294, 130, h);
    bind(in4UseCombo, [](WizardPara& p) -> int& { return p.in4Use; });
    out4UseCombo = comboBox(3, Always, "out4Use", rows({455, 407, 408, 409}), 765, multi ? 338 : 350, 130, h);
    bind(out4UseCombo, [](WizardPara& p) -> int& { return p.out4Use; });
    // Unlike the two combos above, these nine are not bound to a WizardPara field here.
    for (int i = 0; i < 9; ++i) {
        const QByteArray name = "outInitState" + QByteArray::number(i);
        outInitCombo[i] = comboBox(3, Custom, name.constData(), rows({204, 211}), 765,
                                   multi ? 382 + 44 * i : 406 + 56 * i, 130, h);
    }
    // The index is one less than the port number: index 0 is COM1, index 7 is COM8.
    QStringList ports;
    for (int k = 1; k <= 8; ++k)
        ports << QStringLiteral("  COM%1").arg(k);
    comCombo = comboBox(3, Factory, "comIndex", ports, 1630, 60, 160, 50);
    bind(comCombo, [](WizardPara& p) -> int& { return p.comIndex; });
    sysFuncCombo = comboBox(3, Always, "sysFuncNew", rows({384, 385, 386, 472}), 1630, 116, 160, 50);
    bind(sysFuncCombo, [](WizardPara& p) -> int& { return p.sysFuncNew; });
    // The slot uses moldSideCombo, customIOButton and ioNameButton without a null check, so the
    // index must not change before the three are created below.
    connect(sysFuncCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &WizardParaWidget::SlotChangeSysFun);
    moldSideCombo = comboBox(3, Custom, "moldSide", rows({376, 377, 383}), 1630, 172, 160, 50);
    bind(moldSideCombo, [](WizardPara& p) -> int& { return p.moldSide; });
    // Takes the same place as moldSideCombo; SlotChangeSysFun shows at most one of the two.
    customIOButton = button(3, Custom, "customIOButton", 473, 1630, 172, 160, 50);
    ioNameButton = button(3, Custom, "ioNameButton", 498, 1630, 228, 160, 50);
    connect(customIOButton, &QPushButton::clicked, this, &WizardParaWidget::SlotShowIOWidget);
    connect(ioNameButton, &QPushButton::clicked, this, &WizardParaWidget::SlotShowCustomIONameWidget);
    // The detection-group page: loaded once from the live set, shown over the dialog by "Custom IO".
    ioWidget = new IOWidget(this);

    // One check box of the page; box stays null where the control is reached only through its
    // binding and needs no pointer in the widget.
    struct Switch {
        CheckBox** box;
        const char* name;
        int row, x, y;
        int WizardPara::*member;
    };
    // The right column starts at y 228 to leave the rows at 60, 116 and 172 to the combos at x
    // 1630. Its first switch still shares its row with ioNameButton.
    const Switch switches[] = {
        {nullptr, "prodNgNoEjector", 686, 930, 60, &WizardPara::prodNgNoEjector},
        {nullptr, "ejectorPulseOnProdNg", 190, 930, 116, &WizardPara::ejectorPulseOnProdNg},
        {nullptr, "moldNgClosePulse", 659, 930, 172, &WizardPara::moldNgClosePulse},
        {nullptr, "stopClampWhenStop", 179, 930, 228, &WizardPara::stopClampWhenStop},
        {nullptr, "okNgPulse", 202, 930, 284, &WizardPara::okNgPulse},
        {nullptr, "cutClampAfterMoldOk", 193, 930, 340, &WizardPara::cutClampAfterMoldOk},
        {nullptr, "cutEjectorAfterProdOk", 513, 930, 396, &WizardPara::cutEjectorAfterProdOk},
        {nullptr, "doorTrigDetect", 265, 930, 452, &WizardPara::doorTrigDetect},
        {nullptr, "doorClearAlarm", 195, 930, 508, &WizardPara::doorClearAlarm},
        {nullptr, "cutEjectorOnProdAlarm", 515, 930, 564, &WizardPara::cutEjectorOnProdAlarm},
        {nullptr, "cutClampOnMoldAlarm", 562, 930, 620, &WizardPara::cutClampOnMoldAlarm},
        {&prodAlarmOut5Check, "prodAlarmOut5", 756, 930, 676, &WizardPara::prodAlarmOut5},
        {nullptr, "prodNgDoorSkip", 629, 930, 732, &WizardPara::prodNgDoorSkip},
        {nullptr, "moldNgTimedRelease", 666, 930, 788, &WizardPara::moldNgTimedRelease},
        {nullptr, "noEjectorWhenStop", 687, 1380, 228, &WizardPara::noEjectorWhenStop},
        {nullptr, "cutEjectorWhenClamp", 178, 1380, 284, &WizardPara::cutEjectorWhenClamp},
        {nullptr, "noEjectorCtrlProd", 192, 1380, 340, &WizardPara::noEjectorCtrlProd},
        {nullptr, "noDetectRelease", 677, 1380, 396, &WizardPara::noDetectRelease},
        {nullptr, "inputResetReCheck", 688, 1380, 452, &WizardPara::inputResetReCheck},
        {nullptr, "noAlarmSound", 689, 1380, 508, &WizardPara::noAlarmSound},
        {nullptr, "resampleNoCut", 690, 1380, 564, &WizardPara::resampleNoCut},
        {&stopCutOut4Check, "stopCutOut4", 751, 1380, 620, &WizardPara::stopCutOut4},
        {nullptr, "moldAlarmOut4", 757, 1380, 676, &WizardPara::moldAlarmOut4},
    };
    for (const Switch& s : switches) {
        CheckBox* box = checkBox(3, Always, s.name, s.row, s.x, s.y, 870, 50);
        if (s.box)
            *s.box = box;
        const auto member = s.member;
        bind(box, [member](WizardPara& p) -> int& { return p.*member; });
    }
    // clicked, unlike toggled, is not emitted by setChecked, so loading the parameters into the
    // box does not call DoChangePage.
    connect(prodAlarmOut5Check, &QCheckBox::clicked, this, &WizardParaWidget::DoChangePage);
}

// Tells whether output i, counted from 0, is admitted. Normally 0 to 3 are, and 4 as well while
// prodAlarmOut5Check is ticked, even before Confirm. In multi-detection a detectNum of 6 admits 0
// to 5, but a small one takes nothing away: with 2, output 3 still passes by the last line. The
// function comes from the live set, detectNum from the edit copy.
bool WizardParaWidget::checkOutputNum(int i)
{
    if (gpWPara && gpWPara->sysFunc == kMultiDetect && gpWParaBak && gpWParaBak->detectNum > i)
        return true;
    return prodAlarmOut5Check->isChecked() ? i <= 4 : i <= 3;
}

// Everything is hidden first, so controls of the previous choice cannot remain; index 0, or -1 for
// no choice, leaves all three hidden.
void WizardParaWidget::SlotChangeSysFun(int index)
{
    moldSideCombo->hide();
    customIOButton->hide();
    ioNameButton->hide();
    if (index == 1 || index == 2) {
        moldSideCombo->show();
    } else if (index == 3) {
        customIOButton->show();
        ioNameButton->show();
    }
    fitBoxesToRoom();  // the boxes beside them give back or take the buttons' room
}

// raise() is needed because the page is a child of the dialog and has to lie above its sibling
// controls.
void WizardParaWidget::SlotShowIOWidget()
{
    // The detection-group page lies over the dialog and returns to it by itself.
    if (ioWidget) {
        ioWidget->show();
        ioWidget->raise();
    }
}

// Leaves the dialog for the names page of the main window. The page is looked up before anything
// changes, and the typed values go into the edit copy, not the live set.
void WizardParaWidget::SlotShowCustomIONameWidget()
{
    QWidget* page = win ? win->ioNameWidget : nullptr;
    if (!page)
        return;  // nothing to lead to: the dialog stays
    // Showing the dialog again reloads its controls from the edit copy: what was typed so far goes
    // there first, so that the names page does not undo it.
    if (gpWParaBak)
        readControls(*gpWParaBak);
    hide();
    page->show();
    page->raise();
}
