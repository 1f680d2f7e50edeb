// The settings dialog's advanced page: the parameter groups, the shape-positioning parameters,
// the image record limits, the screen and log-out timers, the three passwords, the display and
// editor switches and the buttons of the system actions. The buttons' actions are connected by
// the work that provides them.
#include "settings/wizardparawidget.h"

#include "archive/versiondownloaddialog.h"
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "widgets/checkbox.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/edit.h"
#include "widgets/editbox.h"

namespace {

// Passed as the unit of the two timer editors, screenOffTime and autoLogoutTime; the other
// parameters pass 0 there.
constexpr int kRowUnitS = 540;
constexpr char kThinBorder[] = "border:1px solid rgb(160, 160, 160);";

} // namespace

// Builds the controls of page 4 and ties most values to the edit copy through bind. Controls made
// here with new must be appended to controls by hand, with their page and display rule; button,
// editBox and checkBox take both as arguments. On a small screen hostFor returns leftHalf or
// rightHalf, so buildFittedFrame has to have run before this.
void WizardParaWidget::buildAdvancePage()
{
    const QFont font = QFont_Pix(QStringLiteral("wqy-microhei"), 25);

    // The x given to hostFor is the one used in setGeometry below. Moving the control across
    // kRightHalf means changing both, or the wrong half becomes its parent.
    groupNameEdit = new Edit(Edit::EditUseCharPad, hostFor(30));
    groupNameEdit->setObjectName(QStringLiteral("groupNameEdit"));
    groupNameEdit->setStyleSheet(QLatin1String(kThinBorder));
    groupNameEdit->setFont(font);
    groupNameEdit->setGeometry(30, 115, 250, 60);
    controls.append({groupNameEdit, 4, Always});
    groupBackupButton = button(4, Always, "groupBackupButton", 182, 297, 115, 150, 60);
    groupList = new FuzzyComboBox(hostFor(30));
    groupList->setObjectName(QStringLiteral("groupList"));
    groupList->setFont(font);
    groupList->setItemHeight(60);
    groupList->setGeometry(30, 180, 250, 60);
    controls.append({groupList, 4, Always});
    groupRestoreButton = button(4, Always, "groupRestoreButton", 183, 297, 180, 150, 60);
    groupDeleteButton = button(4, Always, "groupDeleteButton", 184, 297, 245, 150, 60);
    exportDataButton = button(4, Always, "exportDataButton", 326, 564, 111, 150, 60);
    updateAppButton = button(4, Always, "updateAppButton", 325, 564, 176, 150, 60);
    modifyTimeButton = button(4, Always, "modifyTimeButton", 401, 560, 245, 150, 60);
    recordButton = button(4, Always, "recordButton", 206, 720, 115, 150, 60);
    exitButton = button(4, Always, "exitButton", 210, 720, 180, 150, 60);
    // Built after "Exit" at the same place, so a touch there reaches this one.
    imgSaveSetButton = button(4, Always, "imgSaveSetButton", 698, 720, 180, 150, 60);
    calibrateButton = button(4, Always, "calibrateButton", 458, 720, 245, 150, 60);

    // One row per numeric parameter. box is the address of the dialog's own pointer, which the
    // loop below fills, and member names the WizardPara field the editor is bound to.
    struct Param {
        EditBox** box;
        const char* name;
        int row, min, max, unit, x, y;
        int WizardPara::*member;
    };
    const int S = kRowUnitS;
    const Param params[] = {
        {&maxOffsetBox, "maxOffset", 213, 1, 8255, 0, 30, 310, &WizardPara::maxOffset},
        {&rotateAngleBox, "rotateAngle", 403, 0, 180, 0, 480, 310, &WizardPara::rotateAngle},
        {&accuracyBox, "accuracy", 663, 0, 10, 0, 30, 365, &WizardPara::accuracy},
        {&zoomLayersBox, "zoomLayers", 664, 0, 10, 0, 480, 365, &WizardPara::zoomLayers},
        {&amplifyBox, "amplify", 188, 0, 4, 0, 30, 420, &WizardPara::amplify},
        {&minSpotBox, "minSpot", 181, 1, 20, 0, 480, 420, &WizardPara::minSpot},
        {&screenOffBox, "screenOffTime", 243, 30, 9999, S, 30, 475, &WizardPara::screenOffTime},
        {&autoLogoutBox, "autoLogoutTime", 189, 0, 1000, S, 480, 475, &WizardPara::autoLogoutTime},
        {&picNumNGBox, "picNumNG", 186, 0, 20000, 0, 30, 530, &WizardPara::picNumNG},
        {&picNumOKBox, "picNumOK", 187, 0, 20000, 0, 480, 530, &WizardPara::picNumOK},
        {&tempNumBox, "tempNum", 185, 1, 100, 0, 30, 585, &WizardPara::tempNum},
    };
    // The places form two columns at x 30 and 480. An editor is 420 wide, so the left one ends at
    // 450 and leaves a gap of 30; the rows are 55 apart for a height of 50.
    for (const Param& p : params) {
        *p.box = editBox(4, Always, p.name, p.row, p.min, p.max, p.unit, 0, 1, p.x, p.y, 420, 50, true);
        // The member pointer is copied out of the row and captured by value, because params is a
        // local array that is gone when this function returns, while the binding is used later.
        const auto member = p.member;
        bind(*p.box, [member](WizardPara& w) -> int& { return w.*member; });
    }
    // The range of this editor starts at 30, so 0 has to be admitted separately. The log-out time
    // needs no such call, as its range starts at 0.
    screenOffBox->setUse0(true);  // 0: the backlight stays on

    // Passwords: settings, no-detection, alarm; two fields and "Change PWD" each.
    const bool japanese = gLan == 3;
    // Stems of the object names: row 1 gives nocheckPswEdit0, nocheckPswEdit1 and
    // nocheckPswButton. The order must match the first index of pswEdit and pswButton.
    const char* rowNames[3] = {"psw", "nocheckPsw", "alarmPsw"};
    for (int r = 0; r < 3; ++r) {
        // The rows lie at 115, 170 and 225, so the last one ends at 275, just above the first
        // check boxes at 280.
        const int y = 115 + 55 * r;
        for (int col = 0; col < 2; ++col) {
            // hostFor sends an x equal to kRightHalf to the right half, so both fields share one
            // parent whatever their exact place is.
            Edit* e = new Edit(0, hostFor(kRightHalf));
            e->setObjectName(QStringLiteral("%1Edit%2").arg(QLatin1String(rowNames[r])).arg(col));
            e->setEchoMode(QLineEdit::Password);
            e->setStyleSheet(QLatin1String(kThinBorder));
            e->setFont(font);
            // Both layouts end at 1620, 10 short of the button at 1630, and keep 100 between the
            // two fields: 1230 + 145 = 1375 to 1475, or 1120 + 200 = 1320 to 1420. The narrower
            // fields leave 110 more to the left of the first one.
            if (japanese)
                e->setGeometry(col == 0 ? 1230 : 1475, y, 145, 50);
            else
                e->setGeometry(col == 0 ? 1120 : 1420, y, 200, 50);
            controls.append({e, 4, Always});
            pswEdit[r][col] = e;
        }
        const QByteArray name = QByteArray(rowNames[r]) + "Button";
        pswButton[r] = button(4, Always, name.constData(), 171, 1630, y, 150, 50);
    }

    // box is null where the dialog keeps no pointer to the check box. member is a function instead
    // of a member pointer because a single array element such as ngTemplate[0] cannot be named by
    // an int WizardPara::* pointer.
    struct Switch {
        CheckBox** box;
        const char* name;
        int row, x, y, w;
        Shown shown;
        std::function<int&(WizardPara&)> member;
    };
    // Wraps a plain int member in the function form that the table needs.
    auto m = [](int WizardPara::*member) {
        return [member](WizardPara& p) -> int& { return p.*member; };
    };
    // Two entries marked Never share a place with a visible one: showRoiRealtime with ngShowSwitch
    // at 930, 580, and useLog with useStatistics at 1380, 280. Showing either of them needs a new
    // place first.
    const Switch switches[] = {
        {&showFactoryCheck, "showFactoryParam", 254, 930, 280, 870, Always, m(&WizardPara::showFactoryParam)},
        {&showSnapshotCheck, "showSnapshot", 272, 930, 330, 870, Always, m(&WizardPara::showSnapshot)},
        {nullptr, "pswNoCheck", 194, 930, 380, 870, Always, m(&WizardPara::pswNoCheck)},
        {nullptr, "pswAddTemp", 341, 930, 430, 870, Always, m(&WizardPara::pswAddTemp)},
        {nullptr, "pswStopDetect", 556, 930, 480, 870, Always, m(&WizardPara::pswStopDetect)},
        {&saveTestImagesCheck, "saveTestImages", 201, 930, 530, 880, Always, nullptr},
        {&showRoiRealtimeCheck, "showRoiRealtime", 470, 930, 580, 870, Never, m(&WizardPara::showRoiRealtime)},
        {nullptr, "ngShowSwitch", 691, 930, 580, 870, Always, m(&WizardPara::ngShowSwitch)},
        {nullptr, "addAllCamTemp", 622, 930, 630, 870, Always, m(&WizardPara::addAllCamTemp)},
        {nullptr, "sampleSeparately", 624, 930, 680, 870, Always, m(&WizardPara::sampleSeparately)},
        {nullptr, "ngTemplate0", 692, 930, 730, 870, Always, [](WizardPara& p) -> int& { return p.ngTemplate[0]; }},
        {nullptr, "skipOkCamReCheck", 760, 930, 780, 870, Always, m(&WizardPara::skipOkCamReCheck)},
        {nullptr, "useStatistics", 554, 1380, 280, 720, Always, m(&WizardPara::useStatistics)},
        {&useLogCheck, "useLog", 558, 1380, 280, 870, Never, m(&WizardPara::useLog)},
        {nullptr, "separateSignal", 623, 1380, 330, 870, Always, m(&WizardPara::separateSignal)},
        {nullptr, "cameraDisconnect", 658, 1380, 380, 870, Always, m(&WizardPara::cameraDisconnect)},
        {nullptr, "continueArea", 671, 1380, 430, 870, Always, m(&WizardPara::continueArea)},
        {nullptr, "rectToQuad", 676, 1380, 480, 870, Always, m(&WizardPara::rectToQuad)},
        {nullptr, "continueCopyArea", 694, 1380, 530, 870, Always, m(&WizardPara::continueCopyArea)},
        {nullptr, "imageZoom", 696, 1380, 630, 870, Always, m(&WizardPara::imageZoom)},
        {nullptr, "polygonOpenStart", 697, 1380, 680, 870, Always, m(&WizardPara::polygonOpenStart)},
        {nullptr, "ngTemplate1", 693, 1380, 730, 870, Always, [](WizardPara& p) -> int& { return p.ngTemplate[1]; }},
    };
    for (const Switch& s : switches) {
        CheckBox* box = checkBox(4, s.shown, s.name, s.row, s.x, s.y, s.w, 50);
        if (s.box)
            *s.box = box;
        // A std::function made from nullptr tests false, so saveTestImages gets a check box but no
        // binding to the edit copy here.
        if (s.member)
            bind(box, s.member);
    }
    restoreFactoryButton = button(4, Always, "restoreFactoryButton", 551, 1630, 335, 150, 50);
    versionButton = button(4, Always, "versionButton", 615, 1630, 390, 150, 50);
    // The only button of this page whose click is connected in this function.
    connect(versionButton, &QPushButton::clicked, this, &WizardParaWidget::SlotToVerion);
}

void WizardParaWidget::SlotToVerion()
{
    // The dialog pointer and its owner both come from the main window, so without one the click
    // does nothing.
    if (gpWin)
        runVersionDialog(gpWin, gpWin->versionDialog, versionButton, gpWarnBox);
}
