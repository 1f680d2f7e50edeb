// Skipping and re-checking a latched NG from the editor: "Don't Detect" for the shown camera or
// for all cameras, the cycle's skip input (notCheckcur), and "Re-detected", which the cycle's
// re-check input also clicks.
#include "camview/drawroiwidget.h"
#include "core/uitext.h"
#include "mainwin/rizudovezo_cycle_util.h"

#include "camview/cammerwidget.h"
#include "core/controlport.h"
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"
#include "widgets/passwordbox.h"

namespace {
// Turns a wish to pass over a latched NG into camera flags, then lets win->CheckNG(true) judge
// again. Skipping one camera and re-checking meet in reCutAndReRun, which re-runs only cameras
// whose allOk and skipDetection flags are both clear, so its callers set those flags first.
// Skipping all cameras goes through win->ResetRun and runs no algorithm here. ROI edits pass
// through SlotSaveData before the re-run or reset, and alarmHandled is set before CheckNG on every
// path.
constexpr qint64 kReCheckDebounceMs = 999;
// The detection's slot k and the last slot L by system function.
void detectionSlot(int d, int& k, int& last)
{
    // Without parameters the function counts as 0, so k is d itself. Functions 1 and 2 fold the
    // detections into pairs: d = 3 gives k = 1, d = 2 gives k = 0. For function 3 with gDNum = 4,
    // d = 3 is the last slot and d = 1 is neither first nor last.
    const int func = gpWPara ? gpWPara->sysFunc : 0;
    if (func == 3) {
        k = d;
        last = gDNum - 1;
    } else if (func == 1 || func == 2) {
        k = d & 1;
        last = 1;
    } else {
        k = d;
        last = 1;
    }
}
}  // namespace

void DrawROIWidget::reCutAndReRun()
{
    const int d = win->currentDetect;
    int k = 0, last = 1;
    detectionSlot(d, k, last);
    const WizardPara* p = gpWPara;
    // Re-cut: it only withholds.
    if (gpControlIO && p) {
        // Only the first and the last slot write an output; a middle slot of function 3 writes
        // none. If k is 0 and also last, the last-slot branch wins.
        if (k == last) {
            if (!p->cutClampOnMoldAlarm && !p->moldNgClosePulse)
                cycle::out(0, 1);
        } else if (k == 0) {
            if (!p->noEjectorCtrlProd && !p->ejectorPulseOnProdNg && !p->cutEjectorOnProdAlarm)
                cycle::out(1, 1);
        }
        cycle::flush();
    }
    // Re-run the other cameras.
    if (k >= 0 && k < 8)
        win->pendingCameras[k] = 0;
    if (d >= 0 && d < CammerWidget::kDetections && p && p->isDetectEnabled[d]) {
        for (int i = 0; i < numCamera && i < 8; ++i) {
            CammerWidget* v = win->cameraWidgets[i];
            if (!v || v->skipDetection[d] || v->allOk)
                continue;
            if (k >= 0 && k < 8)
                win->pendingCameras[k] |= 1u << i;
            win->RunAlgorithm(i, d);
            v->setDetectType(v->allOk ? DT_RECHECK_OK : DT_RECHECK_NG);
        }
    }
    win->alarmHandled = true;
    win->CheckNG(true);
}

void DrawROIWidget::SlotNoCheckCur()
{
    const int d0 = win->currentDetect;
    const WizardPara* p = gpWPara;
    // 1.
    if (p && p->pswNoCheck) {
        NocheckPasswordBox box(win);
        if (box.exec() != 1)
            return;
    }
    // 2.
    if (!gisSafeDoorOpen && p && p->doorClearAlarm) {
        warn(langText(195));
        return;
    }
    // 3. All cameras.
    if (win->shownCamera == numCamera) {
        if (!ask(langText(102)))
            return;
        for (int c = 0; c < numCamera && c < 8; ++c)
            if (CammerWidget* v = win->cameraWidgets[c]; v && !v->allOk)
                v->setDetectType(DT_SKIPPED);
        SlotSaveData();
        gSource = -1;
        win->ResetRun();
        win->alarmHandled = true;
        win->CheckNG(true);
        win->InsertRecord(langText(103), QStringLiteral("operate"));
        return;
    }
    // 4. One camera.
    const int c = win->shownCamera;
    if (c < 0 || c >= numCamera || c >= 8 || !win->cameraWidgets[c])
        return;
    CammerWidget* v = win->cameraWidgets[c];
    if (v->allOk && win->anyCameraNG) {
        warn(langText(107));
        return;
    }
    // 5.
    if (!ask(langText(105).arg(c + 1)))
        return;
    // 6.
    if (d0 >= 0 && d0 < CammerWidget::kDetections) {
        for (int j = 0; j < CammerWidget::kRois; ++j) {
            v->roiOk[d0][j] = true;
            v->roiValue[d0][j] = 0;
        }
        // Both flags have to stand before reCutAndReRun: it passes over a camera with either one
        // set, so DT_SKIPPED stays and only the remaining NG cameras are judged again.
        v->skipDetection[d0] = true;
    }
    v->allOk = true;
    v->setDetectType(DT_SKIPPED);
    // 7. 8. 9.
    win->InsertRecord(langText(106).arg(c + 1), QStringLiteral("operate"));
    SlotSaveData();
    reCutAndReRun();
    followUp();
}

// Unlike the all-camera branch of SlotNoCheckCur, this has no password, door check or question of
// its own, though SlotSaveData can still ask when ROI edits differ. It also marks cameras that
// were OK.
void DrawROIWidget::notCheckcur()
{
    SlotSaveData();
    gSource = -1;
    win->ResetRun();
    for (int c = 0; c < numCamera && c < 8; ++c)
        if (CammerWidget* v = win->cameraWidgets[c])
            v->setDetectType(DT_SKIPPED);
    win->alarmHandled = true;
    win->CheckNG(true);
    win->InsertRecord(langText(103), QStringLiteral("run"));
}

void DrawROIWidget::SlotReCheck()
{
    // 1. Presses closer than a second apart count once. The monotonic clock: a wall clock set
    // back would ignore every press until it caught up again.
    const qint64 now = Clock::monotonicMs();
    // A press 999 ms after the last accepted one is dropped, one after 1000 ms counts. A dropped
    // press leaves lastReCheckMs alone, so repeated pressing does not lengthen the wait.
    if (reCheckPressed && now - lastReCheckMs <= kReCheckDebounceMs)
        return;
    reCheckPressed = true;
    lastReCheckMs = now;
    // 2.
    const int d = win->currentDetect;
    SlotSaveData();
    if (d < 0 || d >= CammerWidget::kDetections)
        return;
    win->detectCountdown[d] = 0;
    // 3.
    const bool skipOk = gpWPara && gpWPara->skipOkCamReCheck;
    for (int c = 0; c < numCamera && c < 8; ++c) {
        CammerWidget* v = win->cameraWidgets[c];
        if (!v)
            continue;
        if (skipOk && v->allOk)
            continue;
        // Clearing both flags makes reCutAndReRun take this camera again, even one that was OK or
        // skipped. With skipOkCamReCheck set they stay as they are, so OK cameras keep their
        // result.
        if (!skipOk) {
            v->skipDetection[d] = false;
            v->allOk = false;
        }
        for (int j = 0; j < CammerWidget::kRois; ++j) {
            v->roiOk[d][j] = true;
            v->roiValue[d][j] = 0;
        }
    }
    // 4. 5.
    reCutAndReRun();
    if (win->shownCamera >= 0 && win->shownCamera < numCamera && win->resultState == kNgLatched && gSource == 1)
        showNextNgCamera();
    // 6.
    if (win->resultState != kNgLatched) {
        gSource = -1;
        win->InsertRecord(gaLanStr[821][gLan].arg(reCheckTimes), QStringLiteral("operate"));
        return;
    }
    win->InsertRecord(gaLanStr[822][gLan].arg(reCheckTimes), QStringLiteral("operate"));
    ++reCheckTimes;
    QString cameras;
    for (int c = 0; c < numCamera && c < 8; ++c)
        if (CammerWidget* v = win->cameraWidgets[c]; v && !v->allOk)
            cameras += langText(151).arg(c + 1);
    cameras.chop(1);
    win->InsertRecord(cameras + gaLanStr[823][gLan], QStringLiteral("operate"));
}
