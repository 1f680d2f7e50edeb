// Confirm of the settings dialog: the one road from the operator's edits into the running system
// and PARAM.db. In order: the rights fall back from the factory level; every control is written
// into the edit copy; a set-up without any detection algorithm is refused; the edit copy is
// compared with the live set member by member; the operator is asked; a declined change gives the
// edit copy and the cameras their live values back; an agreed one is logged as one "set" row,
// its detection tables are derived, it becomes the live set and is saved, and what the running
// system must learn at once is re-applied; every path but the refusal hides the dialog.
#include "settings/wizardparawidget.h"
#include "core/uitext.h"

#include "archive/copy2movedisk.h"
#include "camview/cammerwidget.h"
#include "camview/drawroiwidget.h"
#include "core/controlport.h"
#include "core/globals.h"
#include "core/keptpolarity.h"
#include "engine/cammerrecongnize.h"
#include "mainwin/indexbutton.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "settings/settingschangelist.h"
#include "stats/resstatisticsparam.h"
#include "widgets/checkbox.h"
#include "widgets/choosebox.h"
#include "widgets/combobox.h"
#include "widgets/editbox.h"
#include "widgets/warnbox.h"

#include <QDebug>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace {

enum SysFunc { kStandard = 0, kTwoColour = 1, kTurntable = 2, kMultiDetect = 3 };

enum TextRow {
    kNoAlgorithm = 232, kSaveQuestion = 234, kRestartTemplates = 276, kRestartParameter = 277,
    kSafety = 302, kRsv = 304, kAlarm = 307, kRestartPort = 309, kNotSaved = 767,
};

void showMessage(int row)
{
    if (!gpWarnBox) {
        qWarning().noquote() << "Settings:" << langTextClamped(row);
        return;
    }
    gpWarnBox->setText(langTextClamped(row));
    gpWarnBox->raise();  // a box inside the main window comes over the dialog
    gpWarnBox->exec();
}

bool valid8(int i)
{
    return i >= 0 && i < 8;
}

// Names of the multi-detection terminals' functions; an index outside the tables (only a damaged
// PARAM.db holds one) reads as a reserved signal.
QString inputName(int function)
{
    if (function < 0 || function >= 16)
        return langTextClamped(kRsv);
    return inputFunctionText(function);
}

QString outputName(int function)
{
    if (function < 0 || function >= 14)
        return langTextClamped(kRsv);
    return outputFunctionText(function);
}

// What differs between the live set and the edit copy, remembered before the edit copy is
// changed or taken over.
struct Changes {
    Changes(const WizardPara& a, const WizardPara& b)
    {
        shapes = a.motionCorrect != b.motionCorrect || a.rotateAngle != b.rotateAngle;
        for (int c = 0; c < 8; ++c) {
            exposure[c] = a.exposeTime[c] != b.exposeTime[c];
            gain[c] = a.adjustPlus[c] != b.adjustPlus[c];
            sharp[c] = a.sharp[c] != b.sharp[c];
            contrast[c] = a.contrast[c] != b.contrast[c];
            gamma[c] = a.gamma[c] != b.gamma[c];
            saturation[c] = a.saturation[c] != b.saturation[c];
            noise3D[c] = a.noise3D[c] != b.noise3D[c];
            noise2D[c] = a.noise2D[c] != b.noise2D[c];
            hMirror[c] = a.hMirror[c] != b.hMirror[c];
            vMirror[c] = a.vMirror[c] != b.vMirror[c];
            colors = colors || a.isColors[c] != b.isColors[c];
        }
        autoWDR = (a.autoWDR != 0) != (b.autoWDR != 0);
        detectProd = a.isDetectProd != b.isDetectProd;
        tempNum = a.tempNum != b.tempNum;
        picNumNG = a.picNumNG != b.picNumNG;
        picNumOK = a.picNumOK != b.picNumOK;
        amplify = a.amplify != b.amplify;
        cameraSpeed = a.cameraSpeed != b.cameraSpeed;
        comIndex = a.comIndex != b.comIndex;
        grayHue = a.isGrayHue != b.isGrayHue;
        noLensOpt = a.noLensOpt != b.noLensOpt;
        externalTrig = a.externalTrig != b.externalTrig;
        showSnapshot = a.showSnapshot != b.showSnapshot;
        moldSide = a.moldSide != b.moldSide;
        sysFuncNew = a.sysFuncNew != b.sysFuncNew;
        maxOffset = a.maxOffset != b.maxOffset;
        days = a.days != b.days;
        useDiskSaveImage = a.useDiskSaveImage != b.useDiskSaveImage;
        accuracy = a.accuracy != b.accuracy;
        zoomLayers = a.zoomLayers != b.zoomLayers;
    }

    bool shapes = false, colors = false, autoWDR = false;
    bool exposure[8] = {}, gain[8] = {}, sharp[8] = {}, contrast[8] = {}, gamma[8] = {};
    bool saturation[8] = {}, noise3D[8] = {}, noise2D[8] = {}, hMirror[8] = {}, vMirror[8] = {};
    bool detectProd = false, tempNum = false, picNumNG = false, picNumOK = false, amplify = false;
    bool cameraSpeed = false, comIndex = false, grayHue = false, noLensOpt = false, externalTrig = false;
    bool showSnapshot = false, moldSide = false, sysFuncNew = false, maxOffset = false, days = false;
    bool useDiskSaveImage = false, accuracy = false, zoomLayers = false;
};

} // namespace

// Step 2: every control of the system, input/output and advanced pages and the camera-wide
// controls of the camera page into the edit copy. The per-camera image editors and boxes wrote
// the edit copy as they changed.
void WizardParaWidget::readControls(WizardPara& edit)
{
    for (const Binding& b : bindings) {
        int& member = b.member(edit);
        if (auto* e = qobject_cast<EditBox*>(b.widget))
            member = e->value();
        else if (auto* c = qobject_cast<QCheckBox*>(b.widget))
            member = static_cast<CheckBox*>(c)->value();
        else if (auto* m = qobject_cast<QComboBox*>(b.widget); m && m->currentIndex() >= 0)
            member = m->currentIndex();
    }
    edit.motionCorrect = motionCorrectCheck->value() - 1;  // checked 0, unchecked -1
    edit.isColor = colorCheck->value();
    edit.cameraSpeed = speedBox->value();
    // Shading keeps the live set's value while the box shows it; a change stores the check state.
    const WizardPara* live = gpWPara;
    if (!live || (live->autoWDR != 0) != autoWDRCheck->isChecked())
        edit.autoWDR = autoWDRCheck->isChecked() ? Qt::Checked : Qt::Unchecked;
    else
        edit.autoWDR = live->autoWDR;
    for (int i = 0; i < 9; ++i)
        if (outInitCombo[i] && outInitCombo[i]->currentIndex() >= 0)
            edit.outInitState[i] = outInitCombo[i]->currentIndex();
    // Straight to the main window: it holds even when the changes are declined.
    if (win)
        win->saveTestImages = saveTestImagesCheck->value() != 0;
}

// Step 9, the stored half: the detection tables of the edit copy's system function.
void WizardParaWidget::deriveDetectionTables(WizardPara& edit)
{
    if (edit.sysFunc == kMultiDetect) {
        const int n = edit.detectNum;
        edit.detectSlotNum = n;
        for (int d = 0; d < 8; ++d) {
            if (d >= n) {
                edit.isDetectEnabled[d] = 0;
                edit.trigInput[d] = -1;
                continue;
            }
            // A group or input choice outside the tables (a damaged PARAM.db) leaves the
            // detection out of use instead of reading beyond the tables.
            const int g = edit.detectTrigGroup[d];
            const bool usable = valid8(g) && valid8(edit.trigGroupInput[g]);
            edit.detectTrigGroupUsed[d] = (g == -1 || valid8(g)) ? g : -1;
            if (usable) {
                edit.isDetectEnabled[d] = 1;
                edit.trigInput[d] = TriginNo[edit.trigGroupInput[g]] - 1;
            } else {
                edit.isDetectEnabled[d] = 0;
                edit.trigInput[d] = -1;
            }
        }
        return;
    }

    edit.detectSlotNum = 4;
    if (edit.sysFunc == kStandard) {
        edit.isDetectEnabled[1] = 1;
        edit.trigInput[0] = 0;
        edit.isDetectEnabled[0] = edit.isDetectProd;
        edit.trigInput[1] = edit.isSemiAuto ? 2 : 0;
        const int v = edit.ejectorPulseOnProdNg ? 0 : 1;
        if (!edit.prodAlarmOut5)
            edit.outInitState[4] = v;
        edit.outInitState[5] = edit.outInitState[6] = edit.outInitState[7] = v;
        return;
    }
    if (edit.sysFunc != kTwoColour && edit.sysFunc != kTurntable)
        return;

    // Two-colour and turntable: the pair of detections of each mould side.
    if (static_cast<unsigned>(edit.moldSide) > 3)
        edit.moldSide = 0;
    const int p = edit.isDetectProd ? 1 : 0;
    const bool turntable = edit.sysFunc == kTurntable;
    auto second = [&](int own) { return turntable ? (edit.isSemiAuto ? 2 : own) : own; };
    int* on = edit.isDetectEnabled;
    if (edit.moldSide == 0) {
        on[0] = p; on[1] = 1; on[2] = 0; on[3] = 0;
        edit.trigInput[0] = 0;
        edit.trigInput[1] = turntable ? second(0) : 2;
    } else if (edit.moldSide == 1) {
        on[0] = 0; on[1] = 0; on[2] = p; on[3] = 1;
        edit.trigInput[0] = turntable ? 3 : 0;
        edit.trigInput[1] = second(3);
    } else {
        on[0] = p; on[1] = 1; on[2] = p; on[3] = 1;
        edit.trigInput[0] = turntable ? 255 : 0;
        edit.trigInput[1] = second(255);
    }
}

// Step 9, the running half: what the cycle, the ROI editor, the statistics and the status strip
// take from the stored tables.
void WizardParaWidget::applyDetectionState(const WizardPara& asEdited, const WizardPara& edit)
{
    if (edit.sysFunc == kMultiDetect) {
        const int n = edit.detectNum;
        const int used = std::clamp(n, 0, 8);
        if (n != gDNum) {
            ResStatisticsParam::getInstance()->checkCameraDetectCount(n);
            if (win && win->drawRoiWidget)
                win->drawRoiWidget->ChangeDetectNum(n);
            for (int c = 0; c < numCamera && c < 8; ++c) {
                CammerWidget* view = cameraView(c);
                for (int d = 0; d < used; ++d) {
                    if (win && asEdited.isDetectEnabled[d])
                        win->pendingCameras[d] = 0;
                    if (view)
                        view->skipDetection[d] = false;
                    if (win)
                        win->detectArmed[d] = 0;
                }
                if (win) {
                    win->cycleFreshFlags[c] = false;
                    win->cycleOutputFlags[c] = false;
                }
            }
            if (win)
                win->currentDetect = n - 1;
        }
        gDNum = n;
        gaName[0] = inputName(edit.inFunc[0]);
        gaName[1] = langTextClamped(kSafety);
        for (int k = 1; k < 8; ++k)
            gaName[1 + k] = inputName(edit.inFunc[k]);
        gaName[9] = outputName(edit.outFunc[0]);
        gaName[10] = outputName(edit.outFunc[1]);
        gaName[11] = langTextClamped(kAlarm);
        for (int k = 2; k < 8; ++k)
            gaName[10 + k] = outputName(edit.outFunc[k]);
        return;
    }
    if (edit.sysFunc == kStandard) {
        if (win && !edit.isDetectProd && win->currentDetect == 0)
            win->currentDetect = 1;
        gaName[7] = edit.moldAlarmOut4 ? QStringLiteral(" O 4") : langTextClamped(kRsv);
        return;
    }
    if (edit.sysFunc != kTwoColour && edit.sysFunc != kTurntable)
        return;
    if (win && edit.moldSide == 0)
        win->halfSelect = 1;
    else if (win && edit.moldSide == 1)
        win->halfSelect = 0;
    if (win && !edit.isDetectProd && win->currentDetect % 2 == 0 && gDNum > 0)
        win->currentDetect = (win->currentDetect + 1) % gDNum;
}

// Step 12: the dialog closes and the statistics timer follows the live set.
void WizardParaWidget::finishAccept()
{
    hide();
    reapplyCameras = false;
    ResStatisticsParam::getInstance()->setTimer(gpWPara && gpWPara->useStatistics != 0);
    for (int c = 0; c < numCamera && c < 8; ++c)
        if (CammerWidget* view = cameraView(c))
            view->update();
    if (win)
        win->showhideMscale();
}

void WizardParaWidget::accept()
{
    WizardPara* live = gpWPara;
    WizardPara* edit = gpWParaBak;
    confirmNotSaved = false;
    if (!live || !edit)
        return;

    // 1. Confirm ends the factory level.
    if (win && win->rightsLevel == AdvancedUser)
        win->rightsLevel = live->isPswUsed ? PrimaryUser : Unlogged;

    // 2. and 3. The controls into the edit copy; the area and number algorithms need the
    // detailed parameters displayed.
    readControls(*edit);
    if (edit->isSpotAlg || edit->isWhiteArea || edit->isBlackArea || edit->isWhiteNum || edit->isBlackNum)
        showAllParamCheck->setValue(1);
    edit->showAllParam = showAllParamCheck->value();

    // 4. Without a detection algorithm nothing could be judged: the dialog stays open.
    if (!edit->isDefectAlg && !edit->isSpotAlg && !edit->isWhiteArea && !edit->isWhiteNum && !edit->isBlackArea
        && !edit->isSimilarity && !edit->isBlackNum && !edit->isColorSpot) {
        showMessage(kNoAlgorithm);
        return;
    }

    // 5. and 6.
    const Changes changed(*live, *edit);
    if (*live == *edit) {
        if (reapplyCameras && win)
            win->CameraSetSpeed();
        finishAccept();
        return;
    }

    // 7. The question; anything but yes gives back the live values.
    int answer = 0;
    if (gpChooseBox) {
        gpChooseBox->setText(langTextClamped(kSaveQuestion));
        gpChooseBox->raise();
        answer = gpChooseBox->exec();
    }
    if (answer != 1) {
        *edit = *live;
        // The views read the edit copy while the dialog is shown, the live set otherwise: both
        // hold the live values now.
        for (int c = 0; c < numCamera && c < 8; ++c) {
            CammerWidget* view = cameraView(c);
            if (!view)
                continue;
            if (changed.exposure[c] || reapplyCameras)
                view->SetExposeTime();
            if (changed.gain[c])
                view->SetAdjustPlus();
            if (changed.sharp[c])
                view->SetSharp();
            if (changed.contrast[c])
                view->SetContrast();
            if (changed.gamma[c])
                view->SetGamma();
            if (changed.saturation[c])
                view->SetSaturation();
            if (changed.noise3D[c])
                view->Set3DNoise();
            if (changed.noise2D[c])
                view->Set2DNoise();
            if (changed.hMirror[c])
                view->SetHMirror();
            if (changed.vMirror[c])
                view->SetVMirror();
            if (changed.autoWDR)
                view->SetWDR();
            if (reapplyCameras)
                view->SetSpeed();
        }
        finishAccept();
        return;
    }

    // 8. and 9. The change list from the live set's old values; the detection tables of the
    // edit copy, on a copy of it.
    const QString changeList = settingsChangeList(*live, *edit);
    const std::unique_ptr<WizardPara> stored(new WizardPara(*edit));
    deriveDetectionTables(*stored);

    // 10. Stored first. Only a change that PARAM.db holds reaches the running system, the live set
    // and the operation log: after a failed save the appliance keeps running on what is stored,
    // and the dialog stays open with the edit copy as the operator left it, so that Confirm asks
    // again (once there is room on the disk).
    if (!stored->SaveDatatoFile()) {
        confirmNotSaved = true;
        qCritical().noquote() << "PARAM.db: the system parameters could not be saved; the change is not taken";
        showMessage(kNotSaved);
        return;
    }
    applyDetectionState(*edit, *stored);
    *edit = *stored;
    if (win)
        win->InsertRecord(changeList, QStringLiteral("set"));
    *live = *edit;
    // The outputs' polarity and the alarm's use may have changed: the board is told the word they
    // give now, with every withheld output still withheld, and the polarity taught is kept.
    if (gpControlIO)
        polarityFromParameters(*gpControlIO, *live, true);

    // 11. What the running system must learn at once, from the live set.
    auto eachView = [this](const std::function<void(CammerWidget*)>& f) {
        for (int c = 0; c < numCamera && c < 8; ++c)
            if (CammerWidget* view = cameraView(c))
                f(view);
    };
    // Rebuilds, per camera view and live enabled detection, the engine's models in the order
    // given; each rebuild is logged.
    // Plain functions rather than member pointers: gcc's sanitizer build called a member
    // pointer here with a garbage object.
    using Build = void (*)(CammerRecong&, int);
    const Build shape = [](CammerRecong& e, int d) { e.CreateShape(d); };
    const Build alignment = [](CammerRecong& e, int d) { e.CreateHomoShape(d); };
    const Build templates = [](CammerRecong& e, int d) { e.VarTrain(d); };
    auto rebuild = [&](std::initializer_list<std::pair<const char*, Build>> builds) {
        eachView([&](CammerWidget* view) {
            if (!view->engine)
                return;
            for (int d = 0; d < gDNum && d < 8; ++d) {
                if (!live->isDetectEnabled[d])
                    continue;
                for (const auto& b : builds) {
                    b.second(*view->engine, d);
                    qInfo().noquote() << QStringLiteral("Settings applied: %1 of camera %2, detection %3 rebuilt")
                                             .arg(QLatin1String(b.first))
                                             .arg(view->cameraIndex)
                                             .arg(d);
                }
            }
        });
    };
    if (changed.externalTrig)
        eachView([live](CammerWidget* view) { view->CameraChangeTrig(live->externalTrig != 0); });
    if ((changed.cameraSpeed || reapplyCameras) && win)
        win->CameraSetSpeed();
    if (changed.maxOffset || changed.moldSide || changed.shapes)
        rebuild({{"shape model", shape}, {"alignment template", alignment}});
    if (changed.amplify)
        rebuild({{"template models", templates}});
    else if (changed.shapes || changed.maxOffset || changed.accuracy || changed.zoomLayers)
        rebuild({{"shape model", shape}});
    if (changed.tempNum || changed.picNumNG || changed.picNumOK)
        showMessage(kRestartTemplates);
    if (changed.comIndex || changed.colors || changed.grayHue || changed.noLensOpt)
        showMessage(kRestartPort);
    if (changed.sysFuncNew)
        showMessage(kRestartParameter);
    if ((changed.detectProd || changed.showSnapshot) && win)
        if (auto* menu = qobject_cast<IndexButton*>(win->indexButton))
            menu->ShowHide(0);
    if (changed.days)
        Copy2MoveDisk::getInstance()->days = live->days;
    if (changed.useDiskSaveImage) {
        if (live->useDiskSaveImage)
            Copy2MoveDisk::getInstance()->start();
        else
            Copy2MoveDisk::getInstance()->stop();
    }

    // 12.
    finishAccept();
}
