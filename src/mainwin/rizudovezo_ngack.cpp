// What repeats or ends an evaluation outside the normal trigger road: the return from template
// training, "Resample" (new templates from the next frames), the manual snapshots, and the
// cycle's hand-offs to the ROI editor (skip and re-check of a latched NG).
#include "mainwin/rizudovezo.h"
#include "core/storedrows.h"

#include "mainwin/rizudovezo_cycle_util.h"
#include "mainwin/leftchange.h"

#include "camview/cammerwidget.h"
#include "camview/drawroiwidget.h"
#include "camview/samplefiles.h"
#include "core/controlport.h"
#include "core/globals.h"
#include "core/savefailurerows.h"
#include "core/leds.h"
#include "engine/cameramanager.h"
#include "params/wizardpara.h"
#include "widgets/choosebox.h"
#include "widgets/colorbutton.h"
#include "widgets/warnbox.h"

#include <QMetaObject>
#include <QPointer>

using namespace cycle;

namespace {
}  // namespace

void RiZuDovezo::queueEditorSkip()
{
    QPointer<DrawROIWidget> editor = drawRoiWidget;
    QMetaObject::invokeMethod(
        this, [editor] { if (editor) editor->notCheckcur(); }, Qt::QueuedConnection);
}

void RiZuDovezo::queueEditorReCheck()
{
    QPointer<DrawROIWidget> editor = drawRoiWidget;
    QMetaObject::invokeMethod(
        this, [editor] { if (editor && editor->reCheckButton) editor->reCheckButton->click(); },
        Qt::QueuedConnection);
}

int RiZuDovezo::checkNgDetect(uint* cameras) const
{
    // The first detection of the cycle with an NG, as a cycle latches its first NG (a product
    // NG's OK then re-arms the mould detection).
    for (int d = 0; d < 8; ++d) {
        uint ng = 0;
        for (int k = 0; k < numCamera && k < 8; ++k)
            ng |= checkVerdicts[k][d] == 2 ? 1u << k : 0u;
        if (ng) {
            if (cameras)
                *cameras = ng;
            return d;
        }
    }
    return -1;
}

bool RiZuDovezo::latchCheckNg()
{
    uint cameras = 0;
    const int d = checkNgDetect(&cameras);
    for (auto& verdicts : checkVerdicts)
        for (int& verdict : verdicts)
            verdict = 0;
    if (d < 0)
        return false;
    currentDetect = d;
    for (int k = 0; k < numCamera && k < 8; ++k) {
        if (CammerWidget* v = cameraWidgets[k])
            v->allOk = !(cameras & (1u << k));
    }
    CheckNG(true);  // it latches, as any NG
    return true;
}

void RiZuDovezo::BackTrain()
{
    if (!gpWPara)
        return;
    const WizardPara& p = *gpWPara;
    runState = 1;
    triggerSource = 0;
    // What the engine judged while the operator checked the templates is judged now; the mould
    // stays cut (since the capture) until that judgement has been made.
    const bool ng = latchCheckNg();
    setTemplateCheck(false);  // the cycle's own cut holds until the release below
    // A cycle that started during the check is judged by its own runs, which are still to come.
    bool cycleRunning = false;
    for (int d = 0; d < gDNum && d < 8; ++d)
        cycleRunning = cycleRunning || pendingCameras[d] != 0 || (detectTimers[d] && detectTimers[d]->isActive());
    if (!ng && !cycleRunning)
        CheckNG(true);  // evaluated, not counted
    bool allOk = true;
    for (int k = 0; k < numCamera && k < 8; ++k)
        allOk = allOk && (!cameraWidgets[k] || cameraWidgets[k]->allOk);
    // The operator has seen the new templates and every camera's latest judgement is an OK: the
    // mould may close.
    if (!p.okNgPulse) {
        if (allOk && !ng && !cycleRunning && reCheckMode == 0)
            releaseWhenEarned(0, Earned::TemplatesChecked);
        if (p.cutEjectorWhenClamp && p.isDetectEnabled[0] && !p.noEjectorCtrlProd && !p.ejectorPulseOnProdNg &&
            p.sysFunc == 0)
            out(1, 1);  // withholds
    }
    flush();
    // The new templates are trained at the end of the result display, or by the first detection
    // that judges before it (RunAlgorithm); a cycle under way is judged on them, so they are
    // trained now (its OK may then allow closing).
    if (cycleRunning && !ng)
        retrainModels(-1);
    else
        gisReTrain = true;
}

void RiZuDovezo::SlotReTrain()
{
    // 1.
    if (pageOpen())
        return;
    // 2.
    if (CheckPassword() == 0)
        return;
    // 3.
    if (!gpChooseBox)
        return;
    gpChooseBox->setText(gaLanStr[137][gLan]);
    if (gpChooseBox->exec() != 1)
        return;
    if ((paraWidget && paraWidget->isVisible()) || (drawRoiWidget && drawRoiWidget->isVisible()) ||
        resultState == kNgLatched)
        return;
    const WizardPara& p = *gpWPara;
    const bool one = p.sampleSeparately && shownCamera != numCamera && shownCamera >= 0 && shownCamera < numCamera;
    if (!settleLeftChange(QStringLiteral("resample")))
        return;
    // The files first, as one change: every template but the reference deleted and every ignore
    // mask cleared, or nothing of it (then nothing else of the resampling happens either).
    if (!clearSamplesOnDisk(*this, one)) {
        if (gpWarnBox) {
            gpWarnBox->setText(gaLanStr[SaveFailureRow::kResampleNotBegun][gLan]);
            gpWarnBox->exec();
        }
        return;
    }
    // 4.
    resultState = 0;
    capturedCameras = 0;
    if (runState == kStopped) {
        StartDetect();
        LEDOnOff(4, 1);
        if (p.stopCutOut4)
            out(3, 0);
        flush();
    }
    // 5.
    if (drawRoiWidget)
        drawRoiWidget->SlotTempDeleteAll();
    // 6. The masks, cleared on the disk already.
    for (int c = 0; c < numCamera && c < 8; ++c) {
        CammerWidget* v = cameraWidgets[c];
        if (!v || (one && c != shownCamera))
            continue;
        v->allOk = true;
        for (int d = 0; d < gDNum && d < 8; ++d) {
            if (p.isDetectEnabled[d])
                v->retrainPending[d] = true;
            if (!v->ignoreMasks[d].empty())
                v->ignoreMasks[d] = cv::Mat::zeros(v->ignoreMasks[d].size(), v->ignoreMasks[d].type());
            if (!ignoreMaskImage(*v, d).isNull())
                v->ignoreMaskUnreadable[d] = false;
            for (bool& ok : v->roiOk[d])
                ok = true;
        }
    }
    // 7.
    const QString who = one ? gaLanStr[586][gLan].arg(shownCamera + 1) : gaLanStr[585][gLan];
    InsertRecord(who + gaLanStr[139][gLan], QStringLiteral("operate"));
    // 8.
    triggerSource = 1;
    // 9.
    CameraManager* cm = CameraManager::getInstance();
    cm->resetCameraSN();
    if (!cm->saveCameraSN())
        CameraManager::tellOrderNotSaved();
    update();
}

void RiZuDovezo::SlotManualTrig(int d)
{
    // 1.
    if ((paraWidget && paraWidget->isVisible()) || (drawRoiWidget && drawRoiWidget->isVisible()))
        return;
    if (d < 0 || d >= gDNum || d >= 8 || !gpWPara)
        return;
    const WizardPara& p = *gpWPara;
    auto refuse = [](const QString& text) {
        if (!gpWarnBox)
            return;
        gpWarnBox->setText(text);
        gpWarnBox->exec();
    };
    // 2.
    if (!p.isDetectEnabled[d]) {
        refuse(gaLanStr[728][gLan]);
        return;
    }
    // 3.
    if ((p.sysFunc == 1 || p.sysFunc == 2) && gpControlIO) {
        const bool a0 = gpControlIO->IOState(0, 0) != 0;
        const bool a3 = gpControlIO->IOState(0, 3) != 0;
        if (!a0 && a3 && (d == 0 || d == 1)) {
            refuse(gaLanStr[731][gLan].arg(gaLanStr[730][gLan], gaLanStr[729][gLan]));
            return;
        }
        if (a0 && !a3 && (d == 2 || d == 3)) {
            refuse(gaLanStr[731][gLan].arg(gaLanStr[729][gLan], gaLanStr[730][gLan]));
            return;
        }
    }
    // Under external triggering a camera takes its picture at the machine's signal: a snapshot has
    // a fresh picture of every camera only where each takes one on request. Without, nothing is
    // judged (never the last trigger's pictures, however old) and the operator hears why.
    if (p.externalTrig) {
        for (int c = 0; c < numCamera && c < 8; ++c) {
            const CammerWidget* v = cameraWidgets[c];
            if (v && !v->isSimulated) {
                const QString why = gaLanStr[storedrows::kRowManualNoPicture][gLan];
                qWarning().noquote() << "manual snapshot of detection" << d + 1 << "refused: camera" << c + 1
                                     << "takes pictures only at the machine's trigger";
                InsertRecord(why, QStringLiteral("operate"));
                refuse(why);
                return;
            }
        }
    }
    // 4.
    manualDetect = d;
    for (int c = 0; c < numCamera && c < 8; ++c) {
        CammerWidget* v = cameraWidgets[c];
        if (!v)
            continue;
        for (int k = 0; k < gDNum && k < 8; ++k)
            v->skipDetection[k] = false;
        v->ManualUpdateImage();
    }
}

void RiZuDovezo::SlotManualTrig0()
{
    SlotManualTrig(0);
}

void RiZuDovezo::SlotManualTrig1()
{
    SlotManualTrig(1);
}

