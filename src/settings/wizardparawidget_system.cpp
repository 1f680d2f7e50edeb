// The settings dialog's system actions: power off or restart, leaving the program, the language,
// the clock, the touch calibration, the production counters, clearing the operation log, the
// three passwords, the image archive settings and the way to the camera order dialog.
//
// The actions that end the program keep one pattern: the settings are confirmed and the live set
// saved (when PARAM.db cannot take them the action stops with the save's failure message: the
// program would come back without them), the operation log gets its line, the watchdog flag is cleared and everything pending is
// written (FLushAll) right before the final command, with no question or event loop between them:
// after the flush the program is restarted or powered off (on a desk the command runner restarts
// or ends it in their place), never left running with its databases closed. Every command goes
// through the command runner.
#include "settings/wizardparawidget.h"
#include "core/uitext.h"

#include "archive/saveimagesettingdailog.h"
#include "camview/cammerwidget.h"
#include "core/globals.h"
#include "core/leds.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "platform/sys/commandrunner.h"
#include "widgets/choosebox.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/edit.h"
#include "widgets/editdatetime.h"
#include "widgets/modifytimewidget.h"
#include "widgets/numberinput.h"
#include "widgets/warnbox.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonObject>
#include <QSignalBlocker>
#include <QThread>
#include <cstring>

namespace {

constexpr int kRowCountCleared = 255;
constexpr int kRowPswEmpty = 278;
constexpr int kRowPswChanged = 279;
constexpr int kRowPswMismatch = 280;
constexpr int kRowPowerOff = 291;
constexpr int kRowPowerOffLog = 292;
constexpr int kRowRestart = 293;
constexpr int kRowExit = 294;
constexpr int kRowExitLog = 295;
constexpr int kRowExitPressOk = 296;
constexpr int kRowClearLog = 297;
constexpr int kRowClearLogLog = 298;
constexpr int kRowLanguage = 318;
constexpr int kRowLanguageLog = 319;
constexpr int kRowModifyTime = 401;
constexpr int kRowModifyTimeAsk = 402;
constexpr int kRowClearCount = 616;

constexpr int kPasswordBytes = 32;  // the settings password keeps its first 32 Latin-1 bytes

const QString kOperate = QStringLiteral("operate");
const QString kCalibration = QStringLiteral("./tsc");

// The shared question box; true for yes.
bool ask(int row)
{
    if (!gpChooseBox)
        return false;
    gpChooseBox->setText(langText(row));
    return gpChooseBox->exec() == 1;
}

// The shared message box.
void tell(int row)
{
    if (!gpWarnBox)
        return;
    gpWarnBox->setText(langText(row));
    gpWarnBox->exec();
}

constexpr int kRowNotSaved = 767;

void runFinal(const QString& command)
{
    qInfo().noquote() << "system command:" << command;
    CommandRunner::instance().shell(command);
}

} // namespace

void WizardParaWidget::connectSystemActions()
{
    connect(shutDownButton, &QPushButton::clicked, this, &WizardParaWidget::SlotShutDown);
    connect(exitButton, &QPushButton::clicked, this, &WizardParaWidget::SlotExit);
    connect(languageCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WizardParaWidget::SlotChangeLan);
    connect(modifyTimeButton, &QPushButton::clicked, this, &WizardParaWidget::SlotModifyTime);
    connect(calibrateButton, &QPushButton::clicked, this, &WizardParaWidget::SlotCalibration);
    connect(resetCountButton, &QPushButton::clicked, this, &WizardParaWidget::ResetTotal);
    connect(pswButton[0], &QPushButton::clicked, this, &WizardParaWidget::ChangePwd);
    connect(pswButton[1], &QPushButton::clicked, this, &WizardParaWidget::ChangeNotCheckPwd);
    connect(pswButton[2], &QPushButton::clicked, this, &WizardParaWidget::ChangeAlarmPwd);
    connect(imgSaveSetButton, &QPushButton::clicked, this, &WizardParaWidget::SlotSaveImageSetting);
    connect(reorderButton, &QPushButton::clicked, this, &WizardParaWidget::SlotTuneCamera);
}

// ---- actions that end the program ----

bool WizardParaWidget::settingsSavedBeforeTheEnd()
{
    accept();
    if (confirmNotSaved)
        return false;  // Confirm has shown that its change could not be saved
    if (gpWPara && !gpWPara->SaveDatatoFile()) {
        qCritical().noquote() << "PARAM.db: the live settings could not be saved; the program does not end";
        tell(kRowNotSaved);
        return false;
    }
    return true;
}

void WizardParaWidget::SlotShutDown()
{
    if (refusedWhileExporting())
        return;  // a restart now would leave a half-written USB disk
    if (!ask(kRowPowerOff))
        return;
    if (!settingsSavedBeforeTheEnd())
        return;
    if (win)
        win->InsertRecord(langText(kRowPowerOffLog), kOperate);
    StopWTD();
    // Asked before the flush: while the question waits the cycle goes on, and what it counts,
    // logs and pictures is still written. After the flush nothing runs but the final command.
    const bool restart = ask(kRowRestart);
    if (win)
        win->FLushAll();
    runFinal(restart ? QStringLiteral("reboot") : QStringLiteral("init 0"));
}

void WizardParaWidget::SlotExit()
{
    if (refusedWhileExporting())  // ending the program would leave a half-written USB disk
        return;
    if (!ask(kRowExit))
        return;
    if (!settingsSavedBeforeTheEnd())
        return;
    if (win)
        win->InsertRecord(langText(kRowExitLog), kOperate);
    tell(kRowExitPressOk);
    for (int c = 0; c < numCamera && c < 8; ++c) {
        if (CammerWidget* view = cameraView(c)) {
            view->CameraStop();
            view->CameraClose();
        }
    }
    // Queued result images, the counters and the databases are written before the process ends,
    // as before a restart.
    if (win)
        win->FLushAll();
    Exit(0);
}

void WizardParaWidget::SlotChangeLan(int index)
{
    if (index == gLan || index < 0 || index >= languageCombo->count())
        return;
    if (refusedWhileExporting()) {
        const QSignalBlocker quiet(languageCombo);
        languageCombo->setCurrentIndex(gLan);
        return;
    }
    if (!ask(kRowLanguage))
        return;  // the choice keeps showing the new language until the dialog is shown again
    // Confirm in the language in use, then the live set saved with the new one. When PARAM.db
    // does not take it, the language in use stays, and so does the program.
    accept();
    const int old = gLan;
    bool saved = !confirmNotSaved;
    if (saved) {
        gLan = index;
        saved = !gpWPara || gpWPara->SaveDatatoFile();
        if (!saved) {
            gLan = old;
            qCritical().noquote() << "PARAM.db: the language could not be stored; the program does not restart";
            tell(kRowNotSaved);
        }
    }
    if (!saved) {
        const QSignalBlocker quiet(languageCombo);
        languageCombo->setCurrentIndex(old);
        return;
    }
    if (win) {
        gLan = old;  // the row is still in the old language
        win->InsertRecord(langText(kRowLanguageLog), kOperate);
        gLan = index;
    }
    StopWTD();
    if (win)
        win->FLushAll();
    runFinal(QStringLiteral("reboot"));
}

void WizardParaWidget::SlotModifyTime()
{
    if (!timeWidget || refusedWhileExporting())
        return;
    timeWidget->editor->ShowDateTime();
    if (timeWidget->exec() != 1)
        return;
    if (!ask(kRowModifyTimeAsk))
        return;
    timeWidget->editor->setSysDateTime();
    if (!settingsSavedBeforeTheEnd())
        return;
    if (win)
        win->InsertRecord(langText(kRowModifyTime), kOperate);
    StopWTD();
    if (win)
        win->FLushAll();
    QThread::msleep(1000);
    runFinal(QStringLiteral("reboot"));
}

void WizardParaWidget::SlotCalibration()
{
    if (refusedWhileExporting())
        return;
    // The touch calibration program is not part of this system: without it there is nothing to
    // calibrate, and no reason to restart.
    if (!QFileInfo(kCalibration).isFile()) {
        qWarning().noquote() << "touch calibration program missing in the program folder:" << kCalibration;
        return;
    }
    CommandRunner::instance().shell(kCalibration, -1);  // waits for the operator to finish
    if (win)
        win->FLushAll();
    runFinal(QStringLiteral("reboot"));
}

// ---- counters and operation log ----

void WizardParaWidget::ResetTotal()
{
    if (!askBox(langText(kRowClearCount)))
        return;
    clearAllCounters();  // every camera, in use or not
    if (win) {
        win->InsertRecord(langText(kRowCountCleared), kOperate);
        win->CountWrite();
    }
}

void WizardParaWidget::SlotClearRecord()
{
    if (!win || !win->CheckRoot())
        return;
    if (!ask(kRowClearLog))
        return;
    if (!win->CheckRoot())  // the rights may have lapsed while the question was open
        return;
    win->ClearRecord();
    win->InsertRecord(langText(kRowClearLogLog), kOperate);
}

// ---- passwords ----

namespace {

// The two fields of a password row: their text when both hold the same, not empty one.
bool readPasswordRow(Edit* const fields[2], QString* text)
{
    const QString first = fields[0]->text();
    const QString second = fields[1]->text();
    if (gpNumPad)
        gpNumPad->HideUpdate();
    if (first.isEmpty() || second.isEmpty()) {
        tell(kRowPswEmpty);  // also when only one is empty
        return false;
    }
    if (first != second) {
        tell(kRowPswMismatch);
        return false;
    }
    *text = first;
    return true;
}

void passwordTaken(Edit* const fields[2])
{
    tell(kRowPswChanged);
    fields[0]->clear();
    fields[1]->clear();
}

} // namespace

void WizardParaWidget::ChangePwd()
{
    QString text;
    if (!gpWParaBak || !readPasswordRow(pswEdit[0], &text))
        return;
    const QByteArray latin = text.toLatin1().left(kPasswordBytes);
    std::memset(gpWParaBak->password, 0, sizeof gpWParaBak->password);
    std::memcpy(gpWParaBak->password, latin.constData(), static_cast<size_t>(latin.size()));
    passwordTaken(pswEdit[0]);
}

void WizardParaWidget::ChangeNotCheckPwd()
{
    QString text;
    if (!gpWParaBak || !readPasswordRow(pswEdit[1], &text))
        return;
    gpWParaBak->nocheckPassword = text;
    passwordTaken(pswEdit[1]);
    update();
}

void WizardParaWidget::ChangeAlarmPwd()
{
    QString text;
    if (!gpWParaBak || !readPasswordRow(pswEdit[2], &text))
        return;
    gpWParaBak->alarmPassword = text;
    passwordTaken(pswEdit[2]);
    update();
}

// ---- image archive settings and camera order ----

void WizardParaWidget::SlotSaveImageSetting()
{
    if (!gpWParaBak)
        return;
    WizardPara& bak = *gpWParaBak;
    QJsonObject settings{{QStringLiteral("days"), bak.days},
                         {QStringLiteral("lostUpanAlarm"), bak.lostUpanAlarm},
                         {QStringLiteral("useDiskSaveImage"), bak.useDiskSaveImage}};
    SaveImageSettingDailog dialog(this);
    dialog.init(settings);
    if (dialog.exec() != 1)
        return;
    dialog.save(settings);
    // A days field that is not a number comes back as -1 and keeps the days stored.
    const QJsonValue days = settings.value(QStringLiteral("days"));
    if (!days.isUndefined() && days.toInt(-1) != -1)
        bak.days = days.toInt();
    bak.lostUpanAlarm = settings.value(QStringLiteral("lostUpanAlarm")).toInt();
    bak.useDiskSaveImage = settings.value(QStringLiteral("useDiskSaveImage")).toInt();
}

void WizardParaWidget::SlotTuneCamera()
{
    hide();
    if (win && win->changeCameraWidget) {
        win->changeCameraWidget->show();
        win->changeCameraWidget->raise();
    }
}
