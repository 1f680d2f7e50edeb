// Result evaluation: the results of one detection on all cameras become the machine's outputs,
// the result display or the NG latch, the production counts and the result images; the timers
// that end the output pulses; the automatic re-check and the automatic skip of a latched mould NG.
#include "mainwin/rizudovezo.h"

#include "mainwin/rizudovezo_cycle_util.h"

#include "camview/cammerwidget.h"
#include "camview/drawroiwidget.h"
#include "core/leds.h"
#include "engine/cammerrecongnize.h"
#include "netsvc/drq_netmn.h"
#include "netsvc/viewwatch2qrn.h"

#include <QTimer>

using namespace cycle;

namespace {

ViewWatch2QRN* remoteLink()
{
    return DRQ_NETMN::getInstance()->remote_link;
}

} // namespace

// The detection after multiDetect with a trigger input runs without a new edge when it shares
// the input, and a stage waiting for the scan (its input pending) after it; otherwise the input
// waiting for the scan carries over. `self`: the judged detection was started by the appliance
// itself (or re-checked), and so is what it chains.
static void chainNext(RiZuDovezo& w, bool self)
{
    const WizardPara& p = para();
    int next = -1;
    for (int j = w.multiDetect + 1; j < gDNum && j < 8; ++j) {
        if (p.trigInput[j] != -1) {
            next = j;
            break;
        }
    }
    const bool sameInput = next >= 0 && validDetect(w.multiDetect) && p.trigInput[next] == p.trigInput[w.multiDetect];
    w.chainTrigInput = sameInput ? p.trigInput[next] : w.pendingTrigInput;
    w.chainSelfStarted = sameInput && self;
    if (!sameInput)
        w.pendingTrigInput = -1;
}

// Every write of outputs 0-2 (mould-close permission, ejector permission, alarm), and what earns
// it. A release goes through releaseWhenEarned, with its cause; every other write only
// withholds (makes the output active) and says so where it stands.
//
// Releases (releaseWhenEarned, cause in brackets):
//  - CheckNG: the OK's outputs (JudgedOk): pulse mode 0/1/2, the multi-detection output, product
//    OK output 1, mould OK output 0; the OK that clears a latch, outputs 0/1/2 (JudgedOk). The
//    ROI editor's skip, re-check and added template and the automatic skip reach it through
//    CheckNG. The production limit is decided before any of these is written.
//  - The pulse ends (PulseEnd): OutTimerOutNG output 1, OutTimerNotAllowClose and
//    OutTimerNotAllowThimble in pulse mode and in "mould NG close pulse" mode, releaseTimer
//    output 2 (rizudovezo_cycle.cpp).
//  - The cycle start with the product's ejector pulse or alarm cut: output 1 (CycleStart,
//    rizudovezo_cycle.cpp).
//  - StartDetect and the restart after a template capture (Start, rizudovezo_cycle_control.cpp):
//    every output at rest but the start's cuts; the capture's restart releases nothing while
//    another camera of its cycle is NG.
//  - StopDetect (Stop): the outputs' stop state.
//  - BackTrain (TemplatesChecked, rizudovezo_ngack.cpp): output 0, only after CheckNG has judged
//    what the engine saw while the templates were checked, and only when every camera's latest
//    judgement is an OK and no detection of a cycle is still to run.
//  - The production limit's Confirm (LimitConfirmed, productalarmwarnbox.cpp): outputs 0 and 2;
//    a stop's mould cut stays.
//  - The editor's page change away from a latched NG's live page (AlarmSilenced,
//    drawroiwidget_sources.cpp): output 2 only.
//  - The safety door's opening (DoorOpened, core/controlport.cpp): output 2 only, never the
//    alarm of a latch or of the production limit.
// Writes that only withhold (active), each marked where it stands:
//  - the construction (output 0 cut as the board link is made; a kept latch's outputs at
//    start-up), StartDetect's start cuts and the cut without a camera view;
//  - the cycle: a lost camera (Run, LostCamera), the cycle start's mould and ejector cuts, the
//    manual trigger's latch cut (manualNgCuts, also when a detection that waited for its frames
//    ends NG), the door detection's and the multi-detection outputs, the pre-cut (TimerUp), the
//    NG outputs of RunAlgorithm, the capture's cut;
//  - CheckNG's NG outputs, the latch's door cut, the limit's cut, the cut-again pulses
//    (OutTimerNotAllowClose, OutTimerNotAllowThimble, OutTimerSysFunc4Output), ReCheck's cut;
//  - StopDetect's stop cuts; BackTrain's ejector cut; the ROI editor's re-cut
//    (camview/drawroiwidget_recheck.cpp).
// The board link's own construction sets every output at rest without the board hearing it (its
// thread starts after the main window's cut); the door rule without a main window (the link
// alone, in tools and the link's tests) ends the alarm itself.
// The ends of an OK pulse (output 1 going inactive in pulse mode) end a release, so they withdraw
// it rather than release anything. The output queue and the ROI NG outputs touch outputs 3-7 only.
bool RiZuDovezo::releaseWhenEarned(int n, Earned why, int level)
{
    if (n < 0 || n > 2) {
        out(n, level);
        return true;
    }
    const bool permission = n == 0 || n == 1;  // mould closing, ejection
    const bool latched = resultState == 2;
    const bool stopped = runState == 3 && !latched;
    bool earned = true;
    // Never while a camera is lost, or its frame is one from before the loss.
    if (permission) {
        earned = CameraCheck();
        for (int k = 0; k < numCamera && k < 8 && earned; ++k)
            earned = !cameraWidgets[k] || cameraWidgets[k]->frameTakenConnected();
    }
    // The production limit's cut and alarm wait for its box.
    if (n != 1 && productionAlarm && why != Earned::LimitConfirmed)
        earned = false;
    // A template capture holds the mould until the operator has seen the new templates.
    if (n == 0 && gFromTrain && why != Earned::TemplatesChecked)
        earned = false;
    switch (why) {
    case Earned::JudgedOk:
    case Earned::PulseEnd:
    case Earned::CycleStart:
    case Earned::TemplatesChecked:
        // A latch is left only by the OK that clears it, which ends the latch first.
        earned = earned && !stopped && !latched;
        break;
    case Earned::LimitConfirmed:
        // The limit's end gives back what the limit took, not what a stop holds.
        earned = earned && !latched && !(n == 0 && stopped && gpWPara && para().stopClampWhenStop == 1);
        break;
    case Earned::AlarmSilenced:
        earned = earned && n == 2;
        break;
    case Earned::DoorOpened:
        // The door ends a pulse's alarm; a latch's alarm ends with the latch, the limit's with
        // its box.
        earned = earned && n == 2 && !latched;
        break;
    case Earned::Start:  // the start has cleared the latch and set detecting
    case Earned::Stop:
        break;
    }
    if (earned)
        out(n, level);
    if (earned && why == Earned::AlarmSilenced)
        silenceLatchAlarm();
    return earned;
}

bool RiZuDovezo::ngLatchesNow(int pos) const
{
    if (!gpWPara || gFromTrain || resultState == 2)
        return false;
    if (!ngLatchesInMode(pos))
        return false;
    return multiFunction() || !validDetect(pos) || reCheckCounts[pos] <= 0;
}

QString RiZuDovezo::alarmText(const bool camNg[8]) const
{
    // "Camera 1、Camera 2 Alarm": the separator after the last camera goes.
    QString text;
    for (int k = 0; k < numCamera && k < 8; ++k) {
        if (camNg[k])
            text += gaLanStr[151][gLan].arg(k + 1);
    }
    text.chop(1);
    // The English word is stored without the blank the other languages carry before it.
    const QString word = gaLanStr[152][gLan];
    return text + (word.startsWith(QLatin1Char(' ')) ? word : QLatin1Char(' ') + word);
}

void RiZuDovezo::latchNg(const bool camNg[8], const QString& row)
{
    const WizardPara& p = para();
    const bool multi = multiFunction();
    const int d = pairPosition(currentDetect);
    uint cameras = 0;
    for (int k = 0; k < numCamera && k < 8; ++k)
        cameras |= camNg[k] ? 1u << k : 0u;
    // Published, then kept on the disk; it holds what a re-check wait held.
    keepLatch(currentDetect, cameras);
    endReCheckWait();
    if (ViewWatch2QRN* link = remoteLink())
        link->sndAlarmStartTiming(currentDetect);
    if (doorTriggerFlag && !multi) {
        out(0, 1);  // withholds: the door's detection latched
        flush();
    }
    if (backlightOff) {
        LCDOnOff(1);
        if (p.screenOffTime > 0 && backlightTimer)
            backlightTimer->start(p.screenOffTime * 1000);
    }
    SetStopDetect();
    resultState = 2;
    shownCamera = numCamera;
    ChangeCammer();
    for (QWidget* w : {helpWidget, paraWidget, indexButton}) {
        if (w)
            w->hide();
    }
    if (drawRoiWidget)
        drawRoiWidget->Reset(false);
    reCheckMode = 0;
    LEDOnOff(6, 0);
    LEDOnOff(7, 1);
    if (d == 1 && p.moldNgTimedRelease) {
        out(3, 1);
        flush();
        if (p.out4Pulse > 0)
            clearNGTimer->start(p.out4Pulse * 100);
    }
    InsertRecord(row, QStringLiteral("run"));
}

void RiZuDovezo::CheckNG(bool isClearNG)
{
    if (!gpWPara)
        return;
    // The cycle under way is kept as this verdict leaves it, once its outputs are published (an
    // NG's latch or re-check wait is kept first).
    struct EndsUnderWay {
        RiZuDovezo* win;
        ~EndsUnderWay() { win->keepCycleUnderWay(); }
    } endsUnderWay{this};
    if (gFromTrain) {
        // The operator checks the templates of a capture: nothing is judged now, but what the
        // engine saw is kept for the check's end, which judges it; an NG among it is kept on the
        // disk as the latch it will be.
        const int judged = currentDetect;
        for (int k = 0; k < numCamera && k < 8 && validDetect(judged); ++k) {
            if (CammerWidget* v = cameraWidgets[k])
                checkVerdicts[k][judged] = v->allOk ? 1 : 2;
        }
        uint cameras = 0;
        const int ngDetect = checkNgDetect(&cameras);
        if (ngDetect >= 0)
            keepLatch(ngDetect, cameras);
        else if (resultState != 2)
            dropKeptLatch();
        return;
    }
    const WizardPara& p = para();
    const bool multi = multiFunction();
    const int d = pairPosition(currentDetect);
    const int last = lastDetect();

    // 2. Which cameras are NG; they blink.
    bool camNg[8] = {};
    bool ng = false;
    for (int k = 0; k < numCamera && k < 8; ++k) {
        CammerWidget* v = cameraWidgets[k];
        if (v && !v->allOk) {
            camNg[k] = true;
            ng = true;
            if (v->alarmBlinkTimer)
                v->alarmBlinkTimer->start(1000);
        }
    }
    anyCameraNG = ng;
    if (d == 1 && p.shieldPin > 0 && !ng)
        shieldCount = 0;
    alarmHandled = false;

    const bool latching = ng && ngLatchesInMode(currentDetect);
    bool reCheckPending = false;
    // The production limit is decided before any release of this OK is written: the OK that
    // reaches it never lets the mould close, not even for a moment.
    const bool limitReached = !ng && d == 1 && p.okMoldNum > 0 && triggerSource == 0 &&
        productionCount + 1 >= p.okMoldNum;
    if (limitReached)
        setProductionLimit(true);
    // An OK of the latched detection ends the latch; detection runs again. Its outputs follow.
    const bool clearsLatch = !ng && resultState == 2 && !(d == 0 && p.ejectorPulseOnProdNg);
    if (clearsLatch) {
        resultState = 0;
        runState = 1;
    }

    // 3-5. Outputs of the result. An output a stage of the machine's not yet taken withholds is
    // that stage's to free, not this verdict's.
    const auto freesOwn = [this](int n) { return !(heldForStages() & boardout::bit(n)); };
    if (p.okNgPulse) {
        if (ng) {
            out(0, 1);  // withholds
            out(1, 0);  // no OK pulse: withdraws the OK signal, never a release
            out(2, 1);
        } else {
            releaseWhenEarned(0, Earned::JudgedOk);
            releaseWhenEarned(1, Earned::JudgedOk, 1);  // the OK pulse
            releaseWhenEarned(2, Earned::JudgedOk);
        }
        flush();
        if (p.clampPulse > 0)
            notAllowCloseTimer->start(p.clampPulse * 100);
    } else if (multi) {
        const int o = multiOutput(multiDetect);
        const int g = validDetect(multiDetect) ? p.detectTrigGroupUsed[multiDetect] : -1;
        const int mode = g >= 0 && g < 8 ? p.trigGroupCutMode[g] : 2;
        if (!ng) {
            if (freesOwn(o))
                releaseWhenEarned(o, Earned::JudgedOk);
            if ((mode == 3 || mode == 4) && p.clampPulse > 0) {
                delayedCutPending = 1;
                delayedCutOutput = o;
                sysFunc4OutputTimer->start(p.clampPulse * 100);
            }
            chainNext(*this, clearsLatch || judgingSelfStarted);
            if (chainTrigInput == -1)
                judgePendingBehindLatch();
            reCheckMode = 0;
            flush();
        } else if (mode == 5) {
            out(o, 1);  // withholds
        }
    } else if (!ng) {
        if (d == 0) {
            if (p.prodNgNoEjector) {
                // The ejector pulse is this mode's OK signal.
                if (releaseWhenEarned(1, Earned::JudgedOk, 1) && p.ejectorPulse > 0)
                    releaseTimer->start(p.ejectorPulse * 100);
            } else if (!p.noEjectorCtrlProd && !p.ejectorPulseOnProdNg && freesOwn(1)) {
                releaseWhenEarned(1, Earned::JudgedOk);
            }
        } else if (d == 1 && !gisReTrain && !p.moldNgClosePulse && freesOwn(0)) {
            releaseWhenEarned(0, Earned::JudgedOk);
        }
        reCheckMode = 0;
        flush();
    }

    if (!ng) {
        // 6. OK: the latch clears, the result is shown.
        if (clearsLatch) {
            if (ViewWatch2QRN* link = remoteLink())
                link->alarm_state = 2;
            if (drawRoiWidget)
                drawRoiWidget->Restart();
            if (multi) {
                releaseWhenEarned(2, Earned::JudgedOk);
            } else if (d == 1) {
                releaseWhenEarned(0, Earned::JudgedOk);
                releaseWhenEarned(2, Earned::JudgedOk);
                flush();
            } else if (d == 0) {
                releaseWhenEarned(1, Earned::JudgedOk);
                releaseWhenEarned(2, Earned::JudgedOk);
                flush();
            }
            ResetRun();
            dropKeptLatch();  // after the release: a restart in between finds the latch kept
            // The mould follows the product's release. With separate signals it has a signal of
            // its own: where the machine gave it before a restart left the mould pending behind
            // this latch, it does not give it again while closing stays withheld, and the mould
            // is judged now too.
            if (d == 0 && p.sysFunc == 0 && (!p.isSemiAuto || (pendingBehindLatch & underWayBeforeStart & 2u))) {
                pendingTrigInput = 1;
                forcedDetect = 1;
            } else if (d == 1 && p.sysFunc == 0 && pendingCameras[0] != 0 && !detectTimers[0]->isActive()) {
                // A product a start left pending behind the mould's latch (the machine may have
                // opened the mould under it, a stage the latch never took) is judged now: its
                // ejection stays withheld until that verdict.
                pendingTrigInput = 1;
                forcedDetect = 0;
            }
            if (p.prodAlarmOut5 && d == 0 && p.ejectorPulse == 0)
                out(4, 0);
            if (p.moldAlarmOut4 && d == 1 && p.clampPulse == 0)
                out(3, 0);
        }
        if ((resultState == 0 || resultState == 1) && !(paraWidget && paraWidget->isVisible())) {
            resultState = 1;
            showTimer->start(2000);
            shownDetect = currentDetect;
            update();
            LEDOnOff(6, 1);
            LEDOnOff(7, 0);
        }
        if (d == 1 && p.isDetectEnabled[0] && p.cutEjectorWhenClamp && !p.noEjectorCtrlProd && !p.ejectorPulseOnProdNg) {
            out(1, 1);  // withholds
            flush();
        }
    } else {
        // 7. NG.
        if (!multi && !p.okNgPulse && d == 0 && p.prodNgNoEjector && p.ejectorPulse > 0)
            releaseTimer->start(p.ejectorPulse * 100);
        if (latching) {
            if (p.prodAlarmOut5 && d == 0) {
                out(4, 1);
                outputQueue = {stru_outputInfo{4, 0}};
                if (p.ejectorPulse > 0)
                    outputQueueTimer->start(p.ejectorPulse * 100);
            }
            if (p.moldAlarmOut4 && d == 1) {
                out(3, 1);
                outputQueue = {stru_outputInfo{3, 0}};
                if (p.clampPulse > 0)
                    outputQueueTimer->start(p.clampPulse * 100);
            }
            if (resultState == 2) {
                // Latched already: neither latched again nor re-checked.
            } else if (validDetect(d) && reCheckCounts[d] > 0 && !multi) {
                reCheckMode = 1;
                reCheckPending = true;
                uint cameras = 0;
                for (int k = 0; k < 8; ++k)
                    cameras |= camNg[k] ? 1u << k : 0u;
                // Held (and kept) before anything else: the part is in the mould until the re-check.
                setReCheckWait(currentDetect, cameras, reCheckCounts[d]);
            } else {
                // 8. Latch.
                latchNg(camNg, alarmText(camNg));
            }
        }
        if (!latching && (resultState == 0 || resultState == 1) && !(paraWidget && paraWidget->isVisible())) {
            resultState = 1;
            showTimer->start(2000);
            shownDetect = currentDetect;
            update();
            LEDOnOff(6, p.okNgPulse ? 0 : 1);
            LEDOnOff(7, p.okNgPulse ? 1 : 0);
        }
    }

    if (!reCheckPending) {
        // 9. Counting.
        if (!isClearNG && triggerSource == 0) {
            if (p.useStatistics)
                AddStatistics();
            for (int k = 0; k < numCamera && k < 8; ++k) {
                if (camNg[k]) {
                    cycleCameraNG[k] = true;
                    gFailNum[k].fetch_add(1);
                }
                gAllNum[k].fetch_add(1);
            }
            if (ng)
                gSyncNGNum.fetch_add(1);
            if (d == last) {
                bool cycleNg = false;
                for (int k = 0; k < numCamera && k < 8; ++k) {
                    if (cycleCameraNG[k]) {
                        gFailCycleNum[k].fetch_add(1);
                        cycleNg = true;
                    }
                    gAllCycleNum[k].fetch_add(1);
                }
                if (cycleNg)
                    gSyncNGCycleNum.fetch_add(1);
                DRQ_NETMN::getInstance()->finish_PeriodRecord();
                CountWrite();
            }
        }

        // 10. After the result.
        if (!ng) {
            if (d == 0 && p.ejectorPulseOnProdNg) {
                if (p.cutEjectorAfterProdOk && p.ejectorPulse > 0)
                    notAllowThimbleTimer->start(p.ejectorPulse * 100);
            } else {
                if (d == 1 && p.cutClampAfterMoldOk && p.clampPulse > 0)
                    notAllowCloseTimer->start(p.clampPulse * 100);
                if (d == 0 && p.cutEjectorAfterProdOk && p.ejectorPulse > 0)
                    notAllowThimbleTimer->start(p.ejectorPulse * 100);
            }
            if (d == 1 && p.okMoldNum > 0) {
                if (triggerSource == 0) {
                    ++productionCount;
                    if (limitReached) {
                        out(0, 1);  // withholds: the limit's cut and alarm, until its box
                        out(2, 1);
                        flush();
                    }
                } else if (triggerSource == 1) {
                    productionCount = 0;
                }
            }
        } else {
            if (d == 0 && p.ejectorPulseOnProdNg) {
                for (int i = 0; i < 4; ++i) {
                    if (roiNgOutputs[i])
                        out(4 + i, 1);
                }
                if (!p.noEjectorCtrlProd)
                    out(1, 1);  // withholds
                flush();
                if (p.ejectorPulse > 0)
                    outNGTimer->start(p.ejectorPulse * 100);
                if (multi)
                    chainNext(*this, judgingSelfStarted);
            }
            if (d == 1 && p.moldNgClosePulse) {
                out(0, 1);  // withholds
                out(2, 1);
                flush();
                if (p.clampPulse > 0)
                    notAllowCloseTimer->start(p.clampPulse * 100);
            }
        }

        // 11. Result images: not for an NG that is judged again.
        for (int k = 0; k < numCamera && k < 8; ++k)
            addSaveImage(k);
        if (!ng && triggerSource == 2)
            triggerSource = 0;
    }

    // A re-check wait ends with the judgement that follows it (an OK, a latch).
    if (!reCheckPending)
        endReCheckWait();

    // 12.
    if (ViewWatch2QRN* link = remoteLink())
        link->sndAlarmFinishTiming();
}

void RiZuDovezo::TimerShow()
{
    showTimer->stop();
    if (resultState == 2) {
        displayPhase = 3;
    } else {
        LEDOnOff(6, 1);
        LEDOnOff(7, 1);
        if (gpWPara && reCheckMode == 0 && shownDetect == currentDetect && gDNum > 0) {
            const WizardPara& p = para();
            const int n = (currentDetect + 1) % gDNum;
            if (multiFunction()) {
                for (int s = 0; s < gDNum; ++s) {
                    const int j = (n + s) % gDNum;
                    if (validDetect(j) && p.isDetectEnabled[j]) {
                        currentDetect = j;
                        break;
                    }
                }
            } else {
                currentDetect = n;
                if (n % 2 == 0 && !p.isDetectProd)
                    currentDetect = (n + 1) % gDNum;
                if (pairFunction()) {
                    if (p.moldSide == 0)
                        currentDetect = currentDetect % 2;
                    else if (p.moldSide == 1)
                        currentDetect = currentDetect % 2 + 2;
                }
            }
        }
        displayPhase = 3;
        if (resultState == 1) {
            resultState = 0;
            update();
        }
    }

    // Models rebuilt now that nothing is shown.
    if (gisReTrain) {
        gisReTrain = false;
        retrainModels(-1);
    } else if (gisReShape) {
        gisReShape = false;
        retrainModels(1);
    }
}

void RiZuDovezo::retrainModels(int detect)
{
    for (int d = detect < 0 ? 0 : detect; d < gDNum && d < 8 && (detect < 0 || d == detect); ++d) {
        if (detect < 0 && !(gpWPara && para().isDetectEnabled[d]))
            continue;
        for (int k = 0; k < numCamera && k < 8; ++k) {
            CammerWidget* v = cameraWidgets[k];
            if (!v || !v->engine)
                continue;
            v->engine->CreateShape(d);
            v->engine->CreateHomoShape(d);
            v->engine->VarTrain(d);
        }
    }
}

void RiZuDovezo::OutTimerOutNG()
{
    outNGTimer->stop();
    if (!para().noEjectorCtrlProd)
        releaseWhenEarned(1, Earned::PulseEnd);
    for (int o = 4; o < 8; ++o)
        out(o, 0);
    flush();
}

namespace {

// The OK or NG pulse (`tenths` long) stands at the board for its length: while the board's replies
// have not shown its word that long (a board or polling thread kept off the cores), its end waits
// and the timer runs again for what is left. Else the machine would never see an OK whose pulse
// was over before the board was next heard.
bool pulseEndsLater(QTimer* timer, int tenths)
{
    const int wait = gpControlIO ? gpControlIO->pulseEndWait(boardout::bit(0) | boardout::bit(1), tenths * 100) : 0;
    if (wait > 0)
        timer->start(wait);
    return wait > 0;
}

} // namespace

void RiZuDovezo::OutTimerNotAllowClose()
{
    notAllowCloseTimer->stop();
    const WizardPara& p = para();
    if (p.okNgPulse && pulseEndsLater(notAllowCloseTimer, p.clampPulse))
        return;
    if (p.okNgPulse) {
        releaseWhenEarned(0, Earned::PulseEnd);
        out(1, 0);  // the end of an OK pulse: a withdrawal, never a release
        releaseWhenEarned(2, Earned::PulseEnd);
    } else if (p.moldNgClosePulse) {
        releaseWhenEarned(0, Earned::PulseEnd);
        releaseWhenEarned(2, Earned::PulseEnd);
    } else {
        if (runState == 3)
            return;
        out(0, 1);  // withholds: the cut after the clamp pulse
    }
    flush();
}

void RiZuDovezo::OutTimerNotAllowThimble()
{
    notAllowThimbleTimer->stop();
    if (para().okNgPulse && pulseEndsLater(notAllowThimbleTimer, para().ejectorPulse))
        return;
    if (para().okNgPulse) {
        releaseWhenEarned(0, Earned::PulseEnd);
        out(1, 0);  // the end of an OK pulse: a withdrawal, never a release
    } else {
        if (runState == 3)
            return;
        out(1, 1);  // withholds: the cut after the ejector pulse
    }
    flush();
}

void RiZuDovezo::OutTimerSysFunc4Output()
{
    sysFunc4OutputTimer->stop();
    if (multiFunction() && delayedCutPending && delayedCutOutput != -1) {
        out(delayedCutOutput, 1);  // withholds
        flush();
        delayedCutPending = 0;
        delayedCutOutput = -1;
    }
}

void RiZuDovezo::runOutputQueue()
{
    while (!outputQueue.isEmpty()) {
        const stru_outputInfo o = outputQueue.takeFirst();
        out(o.output, o.value);
    }
    flush();
}

void RiZuDovezo::ReCheck()
{
    if (!gpWPara || !validDetect(currentDetect))
        return;
    const WizardPara& p = para();
    const int pos = pairPosition(currentDetect);
    pendingCameras[pos] = 0;
    // Withholds while the re-check runs.
    if (pos == lastDetect() && (p.preCut == 0 || reCheckCounts[pos] == 0))
        out(0, 1);
    else if (pos == 0 && !p.noEjectorCtrlProd && !p.ejectorPulseOnProdNg)
        out(1, 1);
    flush();
    if (p.isDetectEnabled[currentDetect]) {
        for (int k = 0; k < numCamera && k < 8; ++k)
            pendingCameras[pos] |= 1u << k;
        for (int k = 0; k < numCamera && k < 8; ++k)
            RunAlgorithm(k, currentDetect);
    }
    CheckNG(false);
}

void RiZuDovezo::SlotClearNGAlarm()
{
    clearNGTimer->stop();
    // The latch may have been cleared meanwhile (re-check, the editor, a start): then there is
    // nothing to skip, and nothing must be counted or logged.
    if (resultState != 2)
        return;
    if (drawRoiWidget)
        drawRoiWidget->SlotSaveData();
    gSource = -1;
    ResetRun();
    alarmHandled = true;
    CheckNG(false);
    InsertRecord(gaLanStr[103][gLan], QStringLiteral("run"));
}
