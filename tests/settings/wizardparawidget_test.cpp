// The settings dialog's frame: which control each page shows under which settings, where the
// controls sit, how the pages are entered, what opening and hiding do, and that no control
// writes the live parameter set.
#include "settingsrig.h"

#include "periphsupport.h"

#include "archive/versiondownloaddialog.h"
#include "core/globals.h"
#include "settings/networkmanager.h"
#include "settings/networksettingdialog.h"
#include "support/appliance.h"
#include "support/modalanswer.h"
#include "support/testsupport.h"
#include "support/touch.h"
#include "widgets/checkbox.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/edit.h"
#include "widgets/editbox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <functional>
#include <memory>

namespace {

const QStringList kFrame{"commonButton", "cameraButton", "networkButton", "ioButton", "advanceButton", "confirmButton"};

const QStringList kCameraFactory{
    "sharp", "contrast", "gamma", "saturation", "noise3D", "cameraSpeed", "autoWDR", "noise2D", "vMirror", "hMirror",
    "isColors", "isGrayHue", "externalTrig", "freezeAfterAlarm", "showAllParam", "isDefectAlg", "isSpotAlg",
    "isIgnoreAlg", "isLocateAlg", "isBlackArea", "isWhiteArea", "isWhiteNum", "isBlackNum", "matchBrightness",
    "angleCorrect", "isSimilarity"};

const QStringList kIOSwitches{
    "prodNgNoEjector", "ejectorPulseOnProdNg", "moldNgClosePulse", "stopClampWhenStop", "okNgPulse",
    "cutClampAfterMoldOk", "cutEjectorAfterProdOk", "doorTrigDetect", "doorClearAlarm", "cutEjectorOnProdAlarm",
    "cutClampOnMoldAlarm", "prodAlarmOut5", "prodNgDoorSkip", "moldNgTimedRelease", "noEjectorWhenStop",
    "cutEjectorWhenClamp", "noEjectorCtrlProd", "noDetectRelease", "inputResetReCheck", "noAlarmSound",
    "resampleNoCut", "stopCutOut4", "moldAlarmOut4"};

const QStringList kAdvance{
    "groupNameEdit", "groupBackupButton", "groupList", "groupRestoreButton", "groupDeleteButton", "exportDataButton",
    "updateAppButton", "modifyTimeButton", "recordButton", "exitButton", "imgSaveSetButton", "calibrateButton",
    "maxOffset", "rotateAngle", "accuracy", "zoomLayers", "amplify", "minSpot", "screenOffTime", "autoLogoutTime",
    "picNumNG", "picNumOK", "tempNum", "pswEdit0", "pswEdit1", "pswButton", "nocheckPswEdit0", "nocheckPswEdit1",
    "nocheckPswButton", "alarmPswEdit0", "alarmPswEdit1", "alarmPswButton", "showFactoryParam", "showSnapshot",
    "pswNoCheck", "pswAddTemp", "pswStopDetect", "saveTestImages", "ngShowSwitch", "addAllCamTemp",
    "sampleSeparately", "ngTemplate0", "skipOkCamReCheck", "useStatistics", "separateSignal", "cameraDisconnect",
    "continueArea", "rectToQuad", "continueCopyArea", "imageZoom", "polygonOpenStart", "ngTemplate1",
    "restoreFactoryButton", "versionButton"};

struct Settings {
    int page, func, factory, detectNum, showAll, out5;
};

// What the operator must see, written out from the page descriptions.
QSet<QString> expectedVisible(const Settings& s)
{
    QStringList v = kFrame;
    const bool multi = s.func == 3;
    switch (s.page) {
    case 0:
        v << "trigDelay0" << "trigDelay1";
        for (int k = 2; multi && k < s.detectNum; ++k)
            v << QStringLiteral("trigDelay%1").arg(k);
        v << "reCheckNum" << "reCheckDelay";
        if (!s.showAll)
            v << "filterSize" << "defectArea";
        v << "isDetectProd" << "isSemiAuto" << "motionCorrect" << "isPswUsed" << "isTempAutoUpdate"
          << "resetCountButton" << "languageCombo" << "shutDownButton";
        break;
    case 1:
        v << "restoreButton" << "whiteBalanceButton" << "showModeButton" << "switchCameraButton" << "reorderButton"
          << "exposeTime" << "adjustPlus";
        if (s.factory)
            v << kCameraFactory;
        break;
    case 3: {
        v << "reInspectDelay" << "preCut" << "ejectorPulse" << "clampPulse" << "out4Pulse" << "shakeEraseTime"
          << "in4Use" << "out4Use" << kIOSwitches << "sysFuncNew";
        if (s.factory) {
            v << "okMoldNum" << "shieldPin" << "comIndex";
            // Outputs 0..3 always; output 4 with "output O5"; in the multi-detection function one
            // per detection.
            int outputs = s.out5 ? 5 : 4;
            if (multi)
                outputs = std::max(outputs, s.detectNum);
            for (int i = 0; i < outputs; ++i)
                v << QStringLiteral("outInitState%1").arg(i);
        }
        if (s.func == 1 || s.func == 2)
            v << "moldSide";
        if (s.func == 3)
            v << "customIOButton" << "ioNameButton";
        break;
    }
    case 4:
        v << kAdvance;
        break;
    case 5:
        v << "recordList" << "recordTable";
        break;
    }
    return QSet<QString>(v.begin(), v.end());
}

} // namespace

TEST_F(SettingsTest, EachPageShowsItsControlsUnderTheFunctionFactoryDisplayDetectionsDisplayAllAndOutputO5)
{
    for (int func : {0, 1, 3}) {
        showForFunction(func);
        int cases = 0;
        for (int factory : {0, 1})
            for (int detectNum : {2, 4, 6})
                for (int showAll : {0, 1})
                    for (int out5 : {0, 1})
                        for (int page : {0, 1, 3, 4, 5}) {
                            editCopy.detectNum = detectNum;
                            dialog->showFactoryCheck->setChecked(factory);
                            dialog->showAllParamCheck->setChecked(showAll);
                            dialog->prodAlarmOut5Check->setChecked(out5);
                            dialog->pageIndex = page;
                            dialog->DoChangePage();
                            const Settings s{page, func, factory, detectNum, showAll, out5};
                            const QSet<QString> want = expectedVisible(s);
                            const QSet<QString> got = visibleNames();
                            EXPECT_EQ(got - want, QSet<QString>()) << "shown too: function " << func << " page "
                                                                  << page << " factory " << factory << " detections "
                                                                  << detectNum << " all " << showAll << " O5 " << out5;
                            EXPECT_EQ(want - got, QSet<QString>()) << "missing: function " << func << " page " << page
                                                                  << " factory " << factory << " detections "
                                                                  << detectNum << " all " << showAll << " O5 " << out5;
                            ++cases;
                        }
        EXPECT_EQ(cases, 120);
        dialog->hide();
    }
    // Page 2 (network) has nothing of its own.
    dialog->show();
    dialog->pageIndex = 2;
    dialog->DoChangePage();
    EXPECT_EQ(visibleNames(), QSet<QString>(kFrame.begin(), kFrame.end()));
}

// Check boxes end before the next control on their row and inside the dialog, so that a long
// text is drawn smaller instead of running under its neighbour.
TEST_F(SettingsTest, ControlsSitWhereTheLayoutPutsThemInBothRowPitches)
{
    struct Place {
        const char* name;
        QRect standard, multi;
    };
    const Place places[] = {
        {"commonButton", {45, 845, 210, 90}, {45, 845, 210, 90}},
        {"confirmButton", {1545, 845, 210, 90}, {1545, 845, 210, 90}},
        {"trigDelay0", {30, 105, 900, 50}, {30, 105, 900, 50}},
        {"trigDelay1", {30, 161, 900, 50}, {30, 154, 900, 50}},
        {"isTempAutoUpdate", {930, 335, 440, 50}, {930, 335, 440, 50}},
        {"languageCombo", {1640, 167, 150, 55}, {1640, 167, 150, 55}},
        {"exposeTime", {30, 116, 900, 50}, {30, 116, 900, 50}},
        {"isSimilarity", {1400, 462, 400, 50}, {1400, 462, 400, 50}},
        {"freezeAfterAlarm", {930, 462, 460, 50}, {930, 462, 460, 50}},
        {"isLocateAlg", {930, 742, 870, 50}, {930, 742, 870, 50}},
        {"switchCameraButton", {776, 60, 120, 60}, {776, 60, 120, 60}},
        {"shakeEraseTime", {480, 172, 420, 50}, {480, 172, 420, 50}},
        {"in4Use", {765, 294, 130, 50}, {765, 294, 130, 45}},
        {"out4Use", {765, 350, 130, 50}, {765, 338, 130, 45}},
        {"outInitState2", {765, 518, 130, 50}, {765, 470, 130, 45}},
        {"outInitState8", {765, 854, 130, 50}, {765, 734, 130, 45}},
        {"sysFuncNew", {1630, 116, 160, 50}, {1630, 116, 160, 50}},
        {"moldAlarmOut4", {1380, 676, 420, 50}, {1380, 676, 420, 50}},
        {"prodAlarmOut5", {930, 676, 440, 50}, {930, 676, 440, 50}},
        {"prodNgNoEjector", {930, 60, 690, 50}, {930, 60, 690, 50}},
        {"maxOffset", {30, 310, 420, 50}, {30, 310, 420, 50}},
        {"tempNum", {30, 585, 420, 50}, {30, 585, 420, 50}},
        {"alarmPswEdit1", {1420, 225, 200, 50}, {1420, 225, 200, 50}},
        {"useStatistics", {1380, 280, 420, 50}, {1380, 280, 420, 50}},
        {"cameraDisconnect", {1380, 380, 240, 50}, {1380, 380, 240, 50}},
        {"recordTable", {205, 50, 1600, 795}, {205, 50, 1600, 795}},
    };
    buildCameras(1);
    for (int func : {0, 3}) {
        para.sysFunc = func;
        rebuildDialog();
        EXPECT_EQ(dialog->geometry(), QRect(60, 65, 1800, 950)) << "centred on the 1920 x 1080 screen";
        for (const Place& p : places)
            EXPECT_EQ(named(p.name)->geometry(), func == 3 ? p.multi : p.standard) << p.name << " function " << func;
        if (func == 3)
            EXPECT_EQ(named("trigDelay5")->geometry().topLeft(), QPoint(30, 350)) << "the sixth delay";
        else
            EXPECT_EQ(dialog->findChild<QWidget*>("trigDelay2"), nullptr) << "delays 3 to 8 only for multi-detection";
    }

    // The re-detection rows below the n-th delay, both pitches, both screen widths; with eight
    // delays they move up until "Area" ends 5 pixels above the page buttons (845).
    struct Rows {
        int screen, func, n, count, recheck, filter, area, colorMin, colorMax;
    };
    const Rows rows[] = {
        {1920, 3, 2, 261, 311, 424, 484, 544, 604},
        {1920, 3, 4, 367, 417, 530, 590, 650, 710},
        {1920, 3, 8, 567, 617, 730, 790, 850, 910},
        {1920, 0, 2, 275, 325, 445, 505, 565, 625},
        {1920, 0, 4, 395, 445, 565, 625, 685, 745},
        {1920, 0, 8, 560, 610, 730, 790, 850, 910},
        // The small screen scrolls the page instead of squeezing its rows: the same places.
        {1024, 3, 2, 261, 311, 424, 484, 544, 604},
        {1024, 0, 4, 395, 445, 565, 625, 685, 745},
        {1024, 3, 8, 567, 617, 730, 790, 850, 910},
    };
    for (const Rows& r : rows) {
        mmtest::ScopedScreenSize size(r.screen, r.screen == 1024 ? 768 : 1080);
        para.sysFunc = r.func;
        rebuildDialog();
        dialog->ResetEBoxTrigDelayPos(r.n);
        const int want[] = {r.count, r.recheck, r.filter, r.area, r.colorMin, r.colorMax};
        const char* names[] = {"reCheckNum", "reCheckDelay", "filterSize", "defectArea", "colorAreaMin", "colorAreaMax"};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(named(names[i])->pos(), QPoint(30, want[i]))
                << names[i] << " screen " << r.screen << " function " << r.func << " n " << r.n;
    }
}

// On the 1024 x 768 screen the dialog fills the screen: the page buttons and Confirm in one row
// along its foot, the page between the title band and them in an area that scrolls. Each page
// shows what it shows on the large screen, and every control of it lies whole in that area once
// scrolled to, keeps its size and lies over no other one.
TEST_F(SettingsTest, OnTheSmallScreenEveryControlOfEveryPageLiesWholeInTheScrolledPage)
{
    mmtest::ScopedScreenSize size(1024, 768);
    win->resize(1024, 768);
    const QRect screen(0, 0, 1024, 768);
    for (int func : {0, 3}) {
        showForFunction(func);
        ASSERT_TRUE(dialog->fitted());
        EXPECT_EQ(dialog->geometry(), screen);
        QWidget* view = dialog->pageArea->viewport();
        const QRect page(view->mapTo(dialog, QPoint(0, 0)), view->size());
        EXPECT_GE(page.top(), WizardParaWidget::kTitleHeight) << "below the title band";
        for (const QString& name : kFrame) {
            const QRect b = named(name)->geometry();
            EXPECT_TRUE(screen.contains(b)) << name.toStdString();
            EXPECT_FALSE(b.intersects(dialog->pageArea->geometry())) << name.toStdString();
            EXPECT_GE(b.width(), 150) << name.toStdString();
            EXPECT_GE(b.height(), 60) << name.toStdString();
        }
        for (int factory : {0, 1})
            for (int detectNum : {2, 8})
                for (int showAll : {0, 1})
                    for (int pg : {0, 1, 3, 4, 5}) {
                        const Settings s{pg, func, factory, detectNum, showAll, 1};
                        editCopy.detectNum = detectNum;
                        dialog->showFactoryCheck->setChecked(factory);
                        dialog->showAllParamCheck->setChecked(showAll);
                        dialog->prodAlarmOut5Check->setChecked(true);
                        dialog->pageIndex = s.page;
                        dialog->DoChangePage();
                        const std::string where = "function " + std::to_string(func) + " page " + std::to_string(s.page)
                            + " factory " + std::to_string(factory) + " detections " + std::to_string(detectNum)
                            + " all " + std::to_string(showAll);
                        EXPECT_EQ(visibleNames(), expectedVisible(s)) << where;
                        // What a finger touches: the buttons, fields and choices, also those
                        // inside an editor.
                        QVector<QPair<QWidget*, QRect>> placed;
                        const auto touched = [](const QWidget* w) {
                            return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w)
                                || qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QLineEdit*>(w);
                        };
                        for (QWidget* w : dialog->pageHolder->findChildren<QWidget*>()) {
                            bool part = false;  // of a choice or a table
                            for (QWidget* a = w->parentWidget(); a != dialog->pageHolder; a = a->parentWidget())
                                part = part || touched(a);
                            if (!touched(w) || part || !w->isVisibleTo(dialog))
                                continue;
                            const QSize before = w->size();
                            // Scrolled as far as it takes to bring it whole into the page.
                            const QRect inHolder(w->mapTo(dialog->pageHolder, QPoint(0, 0)), w->size());
                            QScrollBar* bar = dialog->pageArea->verticalScrollBar();
                            bar->setValue(std::clamp(bar->value(), inHolder.bottom() + 1 - page.height(), inHolder.top()));
                            const QRect at(w->mapTo(dialog, QPoint(0, 0)), w->size());
                            EXPECT_TRUE(page.contains(at)) << qPrintable(w->objectName()) << " in "
                                                           << qPrintable(w->parentWidget()->objectName()) << " at "
                                                           << at.x() << "," << at.y() << " " << at.width() << "x"
                                                           << at.height() << ", " << where;
                            EXPECT_EQ(w->size(), before);
                            // A touch in its middle reaches it, not a half of the page lying over
                            // it; "Exit" lies under "img save set" on purpose.
                            if (w->objectName() != QLatin1String("exitButton"))
                                EXPECT_FALSE(mmtest::touchPoint(w).isNull())
                                    << qPrintable(w->objectName()) << " at " << at.x() << "," << at.y() << ", " << where;
                            placed.append({w, QRect(w->mapTo(dialog->pageHolder, QPoint(0, 0)), w->size())});
                        }
                        // Neighbours may share a margin of 4 px (the camera page's boxes); "img save
                        // set" lies on "Exit" on purpose.
                        for (int i = 0; i < placed.size(); ++i)
                            for (int j = i + 1; j < placed.size(); ++j) {
                                const QRect a = placed[i].second, b = placed[j].second, both = a & b;
                                EXPECT_FALSE(both.width() > 4 && both.height() > 4 && !a.contains(b) && !b.contains(a))
                                    << qPrintable(placed[i].first->objectName()) << " in "
                                    << qPrintable(placed[i].first->parentWidget()->objectName()) << " and "
                                    << qPrintable(placed[j].first->objectName()) << " in "
                                    << qPrintable(placed[j].first->parentWidget()->objectName()) << ", " << where;
                            }
                    }
        dialog->hide();
    }
}

// The small screen's page moves only when the operator scrolls it: focus passing from field to
// field (as it does when the dialog is shown or the side menu hidden) leaves it where it is, also
// when it reaches a field below the page's fold.
TEST_F(SettingsTest, OnTheSmallScreenFocusPassingThroughThePageNeverScrollsIt)
{
    mmtest::ScopedScreenSize size(1024, 768);
    win->resize(1024, 768);
    buildCameras(1);
    dialog->show();
    QApplication::setActiveWindow(win.get());
    QApplication::processEvents();
    QScrollBar* bar = dialog->pageArea->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    ASSERT_GT(bar->maximum(), 0) << "the system page is taller than its area";
    QWidget* view = dialog->pageArea->viewport();
    bool belowTheFold = false;
    dialog->commonButton->setFocus();
    for (int i = 0; i < 60 && !belowTheFold; ++i) {
        QWidget* at = QApplication::focusWidget();
        ASSERT_NE(at, nullptr);
        QTest::keyClick(at, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (now && dialog->pageHolder->isAncestorOf(now))
            belowTheFold = now->mapTo(view, QPoint(0, now->height())).y() > view->height();
        EXPECT_EQ(bar->value(), 0) << "focus on " << qPrintable(now ? now->objectName() : QString());
    }
    EXPECT_TRUE(belowTheFold) << "the focus reached a field below the fold";
}

// The large screen keeps the dialog as it is laid out: centred, its controls on the dialog itself,
// nothing scrolled.
TEST_F(SettingsTest, OnTheLargeScreenTheDialogIsLaidOutWhole)
{
    buildCameras(1);
    EXPECT_FALSE(dialog->fitted());
    EXPECT_EQ(dialog->pageArea, nullptr);
    for (QWidget* w : dialogControls())
        EXPECT_EQ(w->parentWidget(), dialog) << w->objectName().toStdString();
}

TEST_F(SettingsTest, JapanesePasswordFieldsAreNarrowerAndTheButtonsStay)
{
    buildCameras(1);
    gLan = 3;
    rebuildDialog();
    EXPECT_EQ(named("pswEdit0")->geometry(), QRect(1230, 115, 145, 50));
    EXPECT_EQ(named("nocheckPswEdit1")->geometry(), QRect(1475, 170, 145, 50));
    EXPECT_EQ(named("alarmPswButton")->geometry(), QRect(1630, 225, 150, 50));
}

TEST_F(SettingsTest, PagesAreEnteredOnceAndTheFactoryPagesOnlyWithTheFactoryLevel)
{
    buildCameras(1);
    open();
    EXPECT_EQ(dialog->pageIndex, 0);

    // Refused: the page stays.
    win->rightsLevel = 1;
    dialog->SlotToCamera();
    ASSERT_EQ(dialog->pageIndex, 1);
    // Called through lambdas: in gcc's UBSan build (-O1) a member-pointer call here took a
    // garbage object pointer for the fixture.
    const std::function<void()> refused[] = {[this] { dialog->SlotToIO(); }, [this] { dialog->SlotToAdvance(); }};
    for (const auto& slot : refused) {
        mmtest::ModalAnswer refuse(0);
        slot();
        EXPECT_EQ(refuse.answered(), 1) << "the password is asked";
        EXPECT_EQ(dialog->pageIndex, 1);
        EXPECT_TRUE(named("exposeTime")->isVisible());
    }

    // With the factory level the page opens; pressing it again asks nothing even without it.
    const struct {
        std::function<void()> slot;
        int page;
        const char* control;
    } pages[] = {{refused[0], 3, "sysFuncNew"}, {refused[1], 4, "maxOffset"}};
    for (const auto& p : pages) {
        win->rightsLevel = 2;
        p.slot();
        EXPECT_EQ(dialog->pageIndex, p.page);
        EXPECT_TRUE(named(p.control)->isVisible());
        win->rightsLevel = 0;
        mmtest::ModalAnswer none(0, 1, 300);
        p.slot();
        EXPECT_EQ(none.answered(), 0) << "the same page again asks nothing";
        EXPECT_EQ(dialog->pageIndex, p.page);
    }
    EXPECT_EQ(win->rightsLevel, 0) << "the dialog never changes the level by itself";

    // The page buttons are wired to the slots.
    win->rightsLevel = 2;
    dialog->commonButton->click();
    EXPECT_EQ(dialog->pageIndex, 0);
    dialog->ioButton->click();
    EXPECT_EQ(dialog->pageIndex, 3);
    dialog->cameraButton->click();
    EXPECT_EQ(dialog->pageIndex, 1);
    dialog->advanceButton->click();
    EXPECT_EQ(dialog->pageIndex, 4);
}

TEST_F(SettingsTest, HiddenOnTheCameraPageItReopensOnTheSystemPage)
{
    buildCameras(1);
    open();
    dialog->SlotToCamera();
    ASSERT_TRUE(named("exposeTime")->isVisible());
    dialog->hide();
    EXPECT_EQ(dialog->pageIndex, 0);
    open();
    EXPECT_EQ(dialog->pageIndex, 0);
    EXPECT_TRUE(named("trigDelay0")->isVisible());
    EXPECT_FALSE(named("exposeTime")->isVisible());
}

TEST_F(SettingsTest, OpenedWithAllCamerasShownItSwitchesTheMainWindowToCameraZero)
{
    buildCameras(3);
    ASSERT_EQ(win->shownCamera, 3);
    open();
    EXPECT_EQ(win->shownCamera, 0);
    EXPECT_EQ(dialog->currentCamera, 0);
    EXPECT_EQ(dialog->GetoutSet(), 0);
    EXPECT_TRUE(win->cameraWidgets[0]->isVisible());
    EXPECT_FALSE(win->cameraWidgets[1]->isVisible());

    // A single camera shown stays the one edited.
    dialog->hide();
    win->shownCamera = 2;
    win->ChangeCammer();
    open();
    EXPECT_EQ(dialog->currentCamera, 2);
}

// Each language by its own name, whatever the language: Japanese as "日本語", not as the Chinese
// word for it ("日文").
TEST_F(SettingsTest, TheLanguageChoiceNamesEachLanguageInItselfWhateverTheLanguage)
{
    buildCameras(1);
    const QStringList names{QStringLiteral("简体中文"), QStringLiteral("English"), QStringLiteral("繁體中文"),
                            QStringLiteral("日本語")};
    for (int lan : {0, 1, 3}) {
        gLan = lan;
        rebuildDialog();
        open();
        ASSERT_EQ(dialog->languageCombo->count(), 4);
        for (int col = 0; col < 4; ++col)
            EXPECT_EQ(dialog->languageCombo->itemText(col), names[col]) << "language " << lan;
        EXPECT_EQ(dialog->languageCombo->currentIndex(), lan);
        dialog->hide();
    }
}

TEST_F(SettingsTest, EditingEveryKindOfControlNeverWritesTheLiveSet)
{
    buildCameras(2);
    para.reCheckDelay = 15;
    para.noise2D[0] = 0;
    para.autoWDR = 2;
    para.in4Use = 1;
    para.screenOffTime = 60;
    para.sysFunc = 0;
    rebuildDialog();
    const WizardPara before = para;
    open();
    win->rightsLevel = 2;

    dialog->reCheckDelayBox->setValue(40);             // an editor of page 0
    dialog->detectProdCheck->click();                  // a box
    dialog->motionCorrectCheck->click();
    dialog->SlotToCamera();
    dialog->exposeBox->setValue(77);                   // a live camera editor
    dialog->noise2DCheck->click();                     // a camera box acting on a click
    dialog->hMirrorCheck->click();
    dialog->autoWDRCheck->click();                     // shading, acting on its state
    dialog->speedBox->setValue(9);
    dialog->SlotChangeCamera();
    dialog->gainBox->setValue(5);
    dialog->SlotToIO();
    dialog->in4UseCombo->setCurrentIndex(3);           // a choice
    dialog->sysFuncCombo->setCurrentIndex(3);
    dialog->prodAlarmOut5Check->click();
    dialog->SlotToAdvance();
    dialog->screenOffBox->setValue(100);               // a narrow editor

    EXPECT_EQ(std::memcmp(static_cast<const void*>(&before), static_cast<const void*>(&para), sizeof(WizardPara)), 0)
        << "the live set is untouched";
    EXPECT_EQ(dialog->reCheckDelayBox->value(), 40) << "page 0's editors keep their value until Confirm reads it";
    EXPECT_EQ(editCopy.exposeTime[0], 77);
    EXPECT_EQ(editCopy.noise2D[0], 1);
    EXPECT_EQ(editCopy.hMirror[0], 1);
    EXPECT_EQ(editCopy.autoWDR, 0);
    EXPECT_EQ(editCopy.cameraSpeed, 9);
    EXPECT_EQ(editCopy.adjustPlus[1], 5);
    EXPECT_EQ(editCopy.adjustPlus[0], para.adjustPlus[0]);
}

// The advanced page's version button asks the update server (127.0.0.1:10440 here): the download
// dialog stands while it waits; a server that never answers its listing gets the operator's
// warning in its place, and the button works again.
TEST_F(SettingsTest, TheVersionButtonAsksTheUpdateServerAndWarnsWhenItStaysSilent)
{
    QString why;
    if (!mmtest::enterPrivateNetwork(&why))
        GTEST_SKIP() << "no private network namespace: " << why.toStdString();
    QTcpServer silent;  // accepts, never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 10440));
    buildCameras(1);
    open();
    auto* version = qobject_cast<QPushButton*>(named("versionButton"));
    ASSERT_NE(version, nullptr);
    // Answers the first box that is not the download dialog itself.
    std::unique_ptr<mmtest::ModalAnswer> answer;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QDialog* box = mmtest::ModalAnswer::openModalBox();
        if (box && !qobject_cast<VersionDownloadDialog*>(box) && !answer)
            answer = std::make_unique<mmtest::ModalAnswer>(1);
    });
    watch.start(10);
    version->click();
    watch.stop();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->texts(), QStringList{gaLanStr[820][gLan]});  // "网络异常无法访问"
    EXPECT_TRUE(version->isEnabled());
    EXPECT_EQ(win->versionDialog, nullptr);
}

// The network button runs the one network settings dialog, made on first use and kept; cancelled,
// it applies nothing and the settings stay on their page.
TEST_F(SettingsTest, TheNetworkButtonRunsTheOneNetworkDialogAndKeepsThePage)
{
    // A process of its own: the dialog and the card manager it starts are the program's for good.
    MM_IN_OWN_NETNS();
    mmtest::writeFile(mmtest::sysRoot() + NetworkManager::kWiredList, R"j({"netcard_info":[{"name":"eth0"}]})j");
    mmtest::writeFile(mmtest::sysRoot() + "/proc/net/dev", "Inter-|   Receive\n face |bytes    packets\n    lo:    1234      10    0\n");
    NetworkSettingDialog* const before = gpNetDialog;
    buildCameras(1);
    open();
    const int page = dialog->pageIndex;
    auto* network = qobject_cast<QPushButton*>(named("networkButton"));
    ASSERT_NE(network, nullptr);
    for (int press = 0; press < 2; ++press) {
        mmtest::ModalAnswer answer(0);
        network->click();
        ASSERT_EQ(answer.answered(), 1) << "press " << press;
        EXPECT_EQ(answer.classNames().value(0), QStringLiteral("NetworkSettingDialog"));
    }
    ASSERT_NE(gpNetDialog, nullptr);
    if (before)
        EXPECT_EQ(gpNetDialog, before) << "never made twice";
    EXPECT_EQ(dialog->pageIndex, page);
}
