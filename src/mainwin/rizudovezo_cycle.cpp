// The inspection cycle step: one pass reads the input edges, pulls a frame from every camera,
// supervises the cameras, handles the production alarm, the latched NG and the automatic
// re-check, and scans the trigger inputs that start cycles and arm detections.
#include "mainwin/rizudovezo.h"
#include "mainwin/rizudovezo_cycle_util.h"

#include "camview/cammerwidget.h"
#include "core/boardlinkrows.h"
#include "core/controlport.h"
#include "core/globals.h"
#include "netsvc/drq_netmn.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"
#include "widgets/productalarmwarnbox.h"
#include "widgets/warnbox.h"

#include <QDebug>
#include <QTimer>
#include <sys/time.h>

using namespace cycle;

int cycle::clock10()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<int>(tv.tv_sec * 10 + tv.tv_usec / 100000);
}

namespace {

QTimer* preciseTimer(QObject* parent, bool singleShot)
{
    auto* t = new QTimer(parent);
    t->setTimerType(Qt::PreciseTimer);
    t->setSingleShot(singleShot);
    return t;
}

// A set of externally triggered frames (opened at `openedAt`) that starts no cycle, as an edge of
// input 0 in such a pass would not: the engineer reads why.
void dropTriggerSet(qint64 openedAt, const char* why)
{
    qWarning().noquote() << "external trigger: the frames taken" << Clock::monotonicMs() - openedAt
                         << "ms ago start no cycle:" << why;
}

} // namespace

void RiZuDovezo::InitCycle()
{
    if (runTimer) {
        // Called again by the construction: the detection count is known now. A latch the start
        // brought back keeps its detection: its release gives that detection's output.
        manualDetect = gDNum;
        if (resultState != kNgLatched)
            multiDetect = gDNum - 1;
        triggerSource = 0;
        alarmHandled = anyCameraNG = false;
        connectCycleToBoard();
        return;
    }
    manualDetect = gDNum;
    multiDetect = gDNum - 1;

    runTimer = preciseTimer(this, true);
    connect(runTimer, &QTimer::timeout, this, &RiZuDovezo::Run);
    for (int i = 0; i < kInputs; ++i) {
        confirmTimers[i] = preciseTimer(this, false);
        connect(confirmTimers[i], &QTimer::timeout, this, [this, i] {
            confirmTimers[i]->stop();
            CheckInput(i);
        });
    }
    void (RiZuDovezo::*ticks[8])() = {&RiZuDovezo::TimerUp0, &RiZuDovezo::TimerUp1, &RiZuDovezo::TimerUp2,
                                      &RiZuDovezo::TimerUp3, &RiZuDovezo::TimerUp4, &RiZuDovezo::TimerUp5,
                                      &RiZuDovezo::TimerUp6, &RiZuDovezo::TimerUp7};
    for (int d = 0; d < 8; ++d) {
        detectTimers[d] = preciseTimer(this, false);
        detectTimers[d]->setInterval(100);
        connect(detectTimers[d], &QTimer::timeout, this, ticks[d]);
    }
    reInspectTimer = preciseTimer(this, true);
    connect(reInspectTimer, &QTimer::timeout, this, &RiZuDovezo::reInspectTimeout);
    reCheckTimer = preciseTimer(this, true);
    connect(reCheckTimer, &QTimer::timeout, this, &RiZuDovezo::ReCheck);
    showTimer = preciseTimer(this, false);
    connect(showTimer, &QTimer::timeout, this, &RiZuDovezo::TimerShow);
    outNGTimer = preciseTimer(this, false);
    connect(outNGTimer, &QTimer::timeout, this, &RiZuDovezo::OutTimerOutNG);
    notAllowCloseTimer = preciseTimer(this, false);
    connect(notAllowCloseTimer, &QTimer::timeout, this, &RiZuDovezo::OutTimerNotAllowClose);
    notAllowThimbleTimer = preciseTimer(this, false);
    connect(notAllowThimbleTimer, &QTimer::timeout, this, &RiZuDovezo::OutTimerNotAllowThimble);
    sysFunc4OutputTimer = preciseTimer(this, false);
    connect(sysFunc4OutputTimer, &QTimer::timeout, this, &RiZuDovezo::OutTimerSysFunc4Output);
    releaseTimer = preciseTimer(this, true);
    connect(releaseTimer, &QTimer::timeout, this, [this] {
        out(1, 0);  // the end of the OK's ejector pulse: a withdrawal, never a release
        releaseWhenEarned(2, Earned::PulseEnd);
        flush();
    });
    outputQueueTimer = preciseTimer(this, true);
    connect(outputQueueTimer, &QTimer::timeout, this, &RiZuDovezo::runOutputQueue);
    clearNGTimer = preciseTimer(this, true);
    connect(clearNGTimer, &QTimer::timeout, this, &RiZuDovezo::SlotClearNGAlarm);

    connectCycleToBoard();
}

void RiZuDovezo::connectCycleToBoard()
{
    // A change of the published outputs reads the inputs again right away.
    if (!gpControlIO || boardLink == gpControlIO)
        return;
    boardLink = gpControlIO;
    // What a stage withholds is the cycle's rule: the link keeps it withheld from the board's
    // report of the stage's edge until a pass has taken that edge.
    gpControlIO->setStageCuts([this](int y) { return gpWPara ? stageCuts(y) : boardout::Outputs(0); });
    connect(gpControlIO, &ControlPort::sigIOChange, this, [this] {
        // What the cycle under way withholds, kept as it stands once its word is out.
        keepCycleUnderWay();
        runTimer->start(1);
        if (ioStatusWidget)
            ioStatusWidget->update();
    }, Qt::QueuedConnection);
}

void RiZuDovezo::boardLinkChanged(bool silent)
{
    // The strip shows it while it lasts (IOStatusWidget reads the link); the loss is written once.
    if (silent)
        InsertRecord(gaLanStr[kRowBoardSilent][gLan], QStringLiteral("info"));
    if (ioStatusWidget)
        ioStatusWidget->update();
}

void RiZuDovezo::boardRefusalChanged(bool refuses)
{
    if (refuses)
        InsertRecord(gaLanStr[boardlinkrows::kRowBoardRefuses][gLan], QStringLiteral("info"));
    if (ioStatusWidget)
        ioStatusWidget->update();
}

int RiZuDovezo::CheckInput(int i)
{
    if (i < 0 || i >= kInputs)
        return 0;
    // An edge still active after the shake-erase time is a signal. One that is gone was a bounce:
    // it takes nothing away from a signal confirmed before and still waiting for its scan.
    const bool active = inputActive(i);
    if (active)
        inputTriggered[i] = true;
    return active;
}

void RiZuDovezo::endOfPass()
{
    endStartHold();
    flush();
    // Edges wait for the first pass free to scan them only while what keeps the passes busy is a
    // detection the appliance started itself; otherwise a pass's edges end with it.
    if (!edgesWait) {
        for (bool& t : inputTriggered)
            t = false;
    }
    // A stage kept withholds what its signal withholds from the pass that keeps it on.
    bool cut = false;
    for (int y = 0; y < kInputs; ++y) {
        if (!inputTriggered[y]) {
            keptCut &= ~(1u << y);
        } else if (!(keptCut & (1u << y))) {
            keptCut |= 1u << y;
            const boardout::Outputs o = stageCuts(y);
            for (int n = 0; n < boardout::kOutputs; ++n) {
                if (o & boardout::bit(n)) {
                    out(n, 1);  // withholds
                    cut = true;
                }
            }
        }
    }
    if (cut)
        flush();
    runTimer->start(100);
    if (gpControlIO)
        gpControlIO->updateThreadProtectTiming();
}

void RiZuDovezo::Run()
{
    if (!gpWPara || !gpControlIO || !runTimer)
        return;
    // Frames this pass pulls came in after the edges it reads: a detection due in it may judge them.
    passStartMs = Clock::monotonicMs();
    struct PassEnd {
        qint64& start;
        ~PassEnd() { start = -1; }
    } passEnd{passStartMs};
    // The pass's word is derived once: a verdict given within it and a stage it takes after that
    // verdict reach the board together, never the verdict's release first.
    const ControlPort::ReleasesHeld together(gpControlIO, boardout::cuttable(detections()));
    const WizardPara& p = para();
    ++gRunCount;

    // 1. A pass is busy while a delay counts. While the machine's own signal started it, the
    // pass's edges are consumed and lost, and so is the set of frames an external trigger brought
    // in the pass before (said in the log): the machine repeats the stage under way. While only
    // detections the appliance started itself count (judged behind a released latch, chained on
    // a re-check's OK, forced after a release, a stage taken late behind one of those), the
    // machine cannot know a delay counts and its next stage may come: what it signals waits, and
    // the first pass free to scan takes it.
    // Edges this pass reads came while the pass before kept them: they are the machine's stages
    // kept, even when the verdict that ended the appliance's own detection latched in between.
    const bool waited = edgesWait;
    bool busy = false;
    bool machineBusy = false;
    for (int d = 0; d < gDNum && d < 8; ++d) {
        if (!detectTimers[d]->isActive())
            continue;
        busy = true;
        machineBusy = machineBusy || !(selfStarted & (1u << d));
    }
    edgesWait = busy && !machineBusy;
    if (machineBusy) {
        if (pendingTrigInput == 0 && takenSetMoment >= 0)
            dropTriggerSet(takenSetMoment, "a detection's delay is counting");
        pendingTrigInput = -1;
        takenSetMoment = -1;
    }

    // 2. Input edges: this is the one place they are read.
    for (int i = 0; i < kInputs; ++i) {
        if (!gpControlIO->IOInTrigger(i) || machineBusy)
            continue;
        // While the limit's box is open an edge is taken and dropped; the pass goes on, so the
        // board stays asked and told the cut (step 5).
        if (productionAlarm)
            continue;
        if (i == 2 && p.shieldPin > 0) {
            const int c = shieldCount++;
            if (c < p.shieldPin)
                continue;
        }
        if (p.shakeEraseTime > 0) {
            confirmTimers[i]->stop();
            confirmTimers[i]->start(p.shakeEraseTime * 100);
        } else {
            inputTriggered[i] = true;
        }
    }

    // 3. Frames. Under external triggering they are the trigger: the set of one signal is taken
    // when every camera delivered into it, or as it stands once it waited kFrameWaitMs for a
    // camera that missed the signal (cycle::TriggerSet).
    int delivered = 0;
    for (int k = 0; k < numCamera && k < 8; ++k) {
        CammerWidget* v = cameraWidgets[k];
        if (v && v->UpdateImage() && p.externalTrig && resultState != 2)
            delivered |= 1 << k;
    }
    qint64 setMoment = -1;
    const bool triggerSet = p.externalTrig && cTrigImage.pass(numCamera, delivered, passStartMs, kFrameWaitMs, &setMoment);
    // A pass that ends before the trigger scan drops the set it took, and says so when it ends,
    // whichever way it ends: each early end only tells why.
    struct UntakenSet {
        bool pending;
        qint64 moment;
        const char* why = "the pass ended before its trigger scan";
        ~UntakenSet()
        {
            if (pending)
                dropTriggerSet(moment, why);
        }
    } untaken{triggerSet, setMoment};
    const auto dropSet = [&](const char* why) { untaken.why = why; };

    // 4. Camera supervision: while a camera is lost the mould stays cut, nothing is scanned and
    // the pass comes once a second. The GUI thread is not stalled meanwhile: the pass keeps the
    // board link alive, so that a board that goes silent or is plugged again is seen and told
    // the wanted word.
    if (!CameraCheck()) {
        dropSet("a camera is lost");
        out(0, 1);  // withholds
        setCameraLost(true);
        endStartHold();
        flush();
        if (gpWarnBox) {
            gpWarnBox->setText(gaLanStr[39][gLan]);
            gpWarnBox->show();
        }
        runTimer->start(1000);
        camerasOk = false;
        gpControlIO->updateThreadProtectTiming();
        return;
    }
    if (!camerasOk) {
        camerasOk = true;
        setCameraLost(false);
        if (p.cameraDisconnect && gpLostCameraWarnBox)
            gpLostCameraWarnBox->hide();
        if (gpWarnBox) {
            gpWarnBox->setText(gaLanStr[656][gLan]);
            gpWarnBox->show();
        }
        InsertRecord(gaLanStr[656][gLan], QStringLiteral("info"));
    }

    // 5. Production alarm.
    if (productionAlarm) {
        // Shown over what is open (it raises itself); a question asked later stands over it.
        if (gpProductAlarmWarnBox && !gpProductAlarmWarnBox->isVisible())
            gpProductAlarmWarnBox->show();
        dropSet("the production limit is reached");
        endOfPass();
        return;
    }

    // 6. NG latched: only the door and reset inputs do something. A stage the machine signalled
    // while the appliance's own detection counted is no edge of the latch's time: that detection's
    // latch overtook it, and it waits behind the latch. In multi-detection so does every stage
    // read under a latch: the latch withholds its own detection's output, not what the machine
    // needs for another stage (nor, after a restart, what the board showed before it was back).
    if (resultState == 2) {
        if (waited || multiFunction()) {
            for (int y = 0; y < kInputs; ++y) {
                if (y != 1 && inputTriggered[y] && keepStageBehindLatch(y))
                    inputTriggered[y] = false;
            }
        }
        const bool f0 = inputTriggered[0], f1 = inputTriggered[1], f2 = inputTriggered[2];
        const bool f3 = inputTriggered[3];
        const bool a0 = inputActive(0), a3 = inputActive(3);
        if (f1) {
            inputTriggered[1] = false;
            if (p.prodNgDoorSkip && currentDetect == 0) {
                queueEditorSkip();
                pendingTrigInput = 2;
            } else {
                for (int k = 0; k < numCamera && k < 8; ++k) {
                    if (cameraWidgets[k]) {
                        for (int d = 0; d < gDNum && d < 8; ++d)
                            cameraWidgets[k]->skipDetection[d] = false;
                    }
                }
                if (p.sysFunc == 2) {
                    if (a0 && !a3)
                        halfSelect = 1;
                    else if (a3 && !a0)
                        halfSelect = 0;
                }
                if (p.reInspectDelay > 0)
                    reInspectTimer->start(p.reInspectDelay * 100);
                else
                    queueEditorReCheck();
            }
        } else if (p.sysFunc == 0 && p.inputResetReCheck) {
            if (((f0 && currentDetect == 0) || (f2 && currentDetect == 1)) && validDetect(currentDetect)) {
                for (int k = 0; k < numCamera && k < 8; ++k) {
                    if (cameraWidgets[k])
                        cameraWidgets[k]->skipDetection[currentDetect] = false;
                }
                queueEditorReCheck();
            }
        }
        if (f2 && currentDetect == 0)
            pendingTrigInput = 2;
        if (f3 && p.noDetectRelease)
            queueEditorSkip();
        dropSet("an NG is latched");
        endOfPass();
        return;
    }

    // 7. Automatic re-check. A stage kept behind the appliance's own detection before its NG is
    // the machine's: it waits for the re-check's verdict as it waited for that detection. An edge
    // read while the re-check waits is dropped.
    if (reCheckMode) {
        for (int y = 0; y < kInputs; ++y) {
            if (!(keptCut & (1u << y)))
                inputTriggered[y] = false;
        }
        edgesWait = edgesWait || keptCut != 0;
        const int r = pairPosition(currentDetect);
        if (validDetect(r) && reCheckCounts[r] > 0 && !reCheckTimer->isActive()) {
            --reCheckCounts[r];
            if (cycleReCheckDelay == 0)
                ReCheck();
            else
                reCheckTimer->start(cycleReCheckDelay * 100);
        }
        dropSet("an automatic re-check is under way");
        endOfPass();
        return;
    }

    // 8. Door-trigger detection.
    if (p.doorTrigDetect && runState != 3 && (inputTriggered[1] || (pendingTrigInput == 1 && forcedDetect != 0))) {
        inputTriggered[1] = false;
        pendingTrigInput = -1;
        for (int k = 0; k < numCamera && k < 8; ++k) {
            if (!cameraWidgets[k])
                continue;
            cameraWidgets[k]->skipDetection[1] = false;
            if (pairFunction())
                cameraWidgets[k]->skipDetection[3] = false;
        }
        if (p.reInspectDelay > 0)
            reInspectTimer->start(p.reInspectDelay * 100);
        else
            doorDetection();
    }

    // 9. Stopped.
    if (runState == 3) {
        if (p.sysFunc == 1) {
            if (inputTriggered[2] && p.moldSide != 1)
                halfSelect = 1;
            if (inputTriggered[3] && p.moldSide != 0)
                halfSelect = 0;
        }
        dropSet("detection is stopped");
        endOfPass();
        return;
    }

    // 10. Manual trigger: the detection runs now, without its delay.
    if (manualDetect != gDNum) {
        const int n = manualDetect;
        manualDetect = gDNum;
        const bool enabled = validDetect(n) &&
            (p.isDetectEnabled[n] || (pairFunction() && n + 2 < 8 && p.isDetectEnabled[n + 2]));
        if (enabled) {
            triggerSource = 2;
            markCycleStart();
            if (n == 0) {
                for (bool& o : roiNgOutputs)
                    o = false;
            }
            // A manual run is judged once: no re-check is left over from the running cycle.
            reCheckCounts[0] = 0;
            reCheckCounts[1] = 0;
            if (multiFunction()) {
                multiDetect = n;
                out(multiOutput(n), 1);  // withholds
            }
            manualRunDue = true;
            TimerUp(n);
            manualRunDue = false;
            if (awaitingFrames(n)) {
                manualCutsPending[n] = true;  // its cuts come with its result
            } else if (resultState == 2) {
                manualNgCuts(n);
                dropSet("a manual trigger latched an NG");
                endOfPass();
                return;
            }
        }
    }

    // 11. External camera trigger: the set taken in step 3 acts as an edge of input 0 (a pass
    // that ends before this step drops it, as it drops the edges). One taken in a busy pass waits
    // for the next pass, which drops it when that is busy as well.
    if (triggerSet) {
        pendingTrigInput = 0;
        takenSetMoment = setMoment;
        untaken.pending = false;
    } else if (pendingTrigInput != 0) {
        takenSetMoment = -1;
    }

    // 12. Trigger scan.
    if (!busy)
        scanTriggers();

    // 13.
    endOfPass();
}

void RiZuDovezo::manualNgCuts(int n)
{
    // The latch's cuts withhold.
    const WizardPara& p = para();
    if (!p.okNgPulse && !multiFunction()) {
        if (n == 1 && !p.moldNgClosePulse)
            out(0, 1);
        if (n == 0 && !p.noEjectorCtrlProd && !p.ejectorPulseOnProdNg)
            out(1, 1);
    }
    flush();
}

void RiZuDovezo::markCycleStart()
{
    // The clock's tenths do not fit an int: the difference is taken modulo 2^32.
    const int now = clock10();
    cyclePeriod = int(unsigned(now) - unsigned(lastCycleStart));
    lastCycleStart = now;
}

void RiZuDovezo::doorDetection()
{
    doorTriggerFlag = 1;
    if (multiFunction()) {
        multiDetect = gDNum - 1;
        out(OutputNo[7] - 1, 1);  // withholds
        TimerUp(gDNum - 1);
    } else {
        TimerUp(1);
    }
    doorTriggerFlag = 0;
}

boardout::Outputs RiZuDovezo::startCuts(int y, bool productPending) const
{
    const WizardPara& p = para();
    if (p.okNgPulse || multiFunction())
        return 0;
    boardout::Outputs o = 0;
    const bool mouldCut = !p.preCut && !p.cutClampOnMoldAlarm && !p.moldNgClosePulse &&
        !(p.resampleNoCut && triggerSource == 1) && !(p.sysFunc == 0 && p.separateSignal == 1 && y != 2);
    if (mouldCut)
        o |= boardout::bit(0);
    if (productPending && !p.ejectorPulseOnProdNg && !p.cutEjectorOnProdAlarm && !p.noEjectorCtrlProd &&
        !p.prodNgNoEjector && !(p.sysFunc == 0 && p.separateSignal == 1 && y != 0))
        o |= boardout::bit(1);
    return o;
}

void RiZuDovezo::applyMouldCut(int y)
{
    if (startCuts(y, false) & boardout::bit(0))
        out(0, 1);  // withholds
}

void RiZuDovezo::scanTriggers()
{
    const WizardPara& p = para();
    const int f = p.sysFunc;
    // The input a chained detection follows on is scanned first: that detection is the next of the
    // cycle under way, before any stage the machine signalled since, whatever input it came on.
    int order[kInputs];
    int inputs = 0;
    if (chainTrigInput >= 0 && chainTrigInput < kInputs)
        order[inputs++] = chainTrigInput;
    for (int y = 0; y < kInputs; ++y) {
        if (y != chainTrigInput)
            order[inputs++] = y;
    }
    for (int i = 0; i < inputs; ++i) {
        const int y = order[i];
        if (!inputTriggered[y] && y != chainTrigInput && y != pendingTrigInput)
            continue;
        // The machine's edge on the input a chained detection follows on is a stage of its own:
        // the chained detection runs first, and the edge is scanned after it, as behind any
        // detection that counts.
        const bool chained = y == chainTrigInput;
        const bool byEdge = inputTriggered[y] && !chained;
        // A stage pending on another input waits for the chain as an edge does.
        if (!chained) {
            inputTriggered[y] = false;
            pendingTrigInput = -1;
        }

        // a. Does the input start a cycle?
        bool start = false;
        if (f == 0)
            start = y == 0 || (y == 2 && p.separateSignal == 1);
        else if (f == 1)
            start = y == 0;
        else if (f == 2)
            start = (y == 0 && p.moldSide != 1) || (y == 3 && p.moldSide != 0);
        else if (!p.isSequential)
            start = true;
        else
            start = y == 0 && chainTrigInput == -1 && pendingCameras[qBound(0, gDNum - 1, 7)] == 0;

        if (start) {
            // b. Cycle start.
            DRQ_NETMN::getInstance()->start_PeriodRecord();
            for (bool& c : cycleCameraNG)
                c = false;
            markCycleStart();
            // The frames this cycle is judged on under external triggering: those of the set
            // that started it, or, when an input did, those taken since.
            externalSetMoment = y == 0 && takenSetMoment >= 0 ? takenSetMoment : passStartMs;
            takenSetMoment = -1;
            for (int d = 0; d < gDNum && d < 8; ++d)
                pendingCameras[d] = 0;
            reCheckCounts[0] = 0;
            for (bool& o : roiNgOutputs)
                o = false;
            gisSafeDoorOpen = false;
            cycleReCheckDelay = p.reCheckDelay;
            reCheckCounts[1] = (p.okNgPulse || p.moldNgClosePulse) ? 0 : p.reCheckNum[1];
            if (multiFunction()) {
                for (int& r : reCheckCounts)
                    r = 0;
            }
            for (int k = 0; k < numCamera && k < 8; ++k) {
                CammerWidget* v = cameraWidgets[k];
                for (int d = 0; d < gDNum && d < 8; ++d) {
                    if (p.isDetectEnabled[d])
                        pendingCameras[multiFunction() ? d : (d & 1)] |= 1u << k;
                    if (v)
                        v->skipDetection[d] = false;
                    detectArmed[d] = 1;
                }
                cycleFreshFlags[k] = true;
                cycleOutputFlags[k] = true;
            }
            // c. Start cuts.
            if (!p.okNgPulse && !multiFunction()) {
                applyMouldCut(y);
                if (pendingCameras[0]) {
                    if (p.ejectorPulseOnProdNg || p.cutEjectorOnProdAlarm) {
                        for (int o : {1, 4, 5, 6, 7})
                            releaseWhenEarned(o, Earned::CycleStart);
                    } else if (startCuts(y, true) & boardout::bit(1)) {
                        out(1, 1);  // withholds
                    }
                }
                flush();
            }
            if (f == 2)
                halfSelect = y == 0 ? 1 : 0;
        } else if (f != 3) {
            // d. No cycle start: the mould detection may be armed again, later detections armed.
            bool rearm = false;
            if (f == 1) {
                if (y == 2 && p.moldSide != 1) {
                    rearm = true;
                    halfSelect = 1;
                } else if (y == 3 && p.moldSide != 0) {
                    rearm = true;
                    halfSelect = 0;
                }
            } else if ((f == 0 && p.isSemiAuto) || f == 2) {
                rearm = y == 2;
            }
            if (rearm) {
                const int moldIndex = (pairFunction() && halfSelect == 0) ? 3 : 1;
                pendingCameras[1] = 0;
                for (int k = 0; k < numCamera && k < 8; ++k) {
                    if (CammerWidget* v = cameraWidgets[k]) {
                        for (int d = 0; d < gDNum && d < 8; ++d)
                            v->skipDetection[d] = false;
                    }
                    if (p.isDetectEnabled[moldIndex])
                        pendingCameras[1] |= 1u << k;
                }
                if (!p.okNgPulse) {
                    applyMouldCut(y);
                    flush();
                }
            }
            // A forced product (pending behind a released mould latch) is armed by its own cameras.
            if (pendingCameras[f == 0 && forcedDetect == 0 ? 0 : 1] == 0)
                continue;
        }

        // e. Multi-detection: which detection of the sequence this input runs.
        if (f == 3) {
            // Every input may carry a trigger group, whatever the number of detections.
            const int last = qBound(0, gDNum - 1, 7);
            if (pendingCameras[last] == 0)
                continue;
            int k = -1;
            if (!p.isSequential) {
                for (int j = chainTrigInput != -1 ? multiDetect + 1 : 0; j < 8; ++j) {
                    if (p.trigInput[j] == y) {
                        k = j;
                        break;
                    }
                }
                if (k < 0)
                    continue;
            } else {
                for (int s = 1; s <= gDNum; ++s) {
                    const int j = (multiDetect + s) % gDNum;
                    if (p.detectTrigGroupUsed[j] != -1) {
                        k = j;
                        break;
                    }
                }
                if (k < 0)
                    continue;
                if (y != 0 && chainTrigInput == -1 && p.trigInput[k] != y && k != 0)
                    return;
            }
            const int g = p.detectTrigGroupUsed[k];
            const bool prevValid = multiDetect >= 0 && multiDetect < 8;
            const bool sameGroup = prevValid && p.detectTrigGroupUsed[multiDetect] == g;
            const bool skipCut = p.isSequential && sameGroup && !(y == 0 && multiDetect == gDNum - 1);
            if (!skipCut) {
                const boardout::Outputs cuts = triggerCuts(k);
                for (int n = 0; n < boardout::kOutputs; ++n) {
                    if (cuts & boardout::bit(n))
                        out(n, 1);  // withholds
                }
            }
            multiDetect = k;
        }

        // f. Dispatch.
        bool stop = false;
        bool stopSelf = false;  // what stopped the scan was started by the appliance itself
        // Kept under way once its word is out (a detection judged at once, within its dispatch,
        // is over already).
        struct KeepUnderWay {
            RiZuDovezo* win;
            ~KeepUnderWay() { win->keepCycleUnderWay(); }
        } keepUnderWay{this};
        const int count = pairFunction() ? 2 : qMin(gDNum, 8);
        for (int an = 0; an < count; ++an) {
            const int idx = (pairFunction() && halfSelect == 0) ? an + 2 : an;
            if (!p.isDetectEnabled[idx] || detectTimers[an]->isActive())
                continue;
            bool match = false;
            bool forced = false;
            if (f == 0) {
                if (an == forcedDetect) {
                    match = forced = true;
                    forcedDetect = -1;
                    lastDelay = 0;
                } else {
                    match = p.trigInput[an] == y;
                }
            } else if (f == 1) {
                match = p.trigInput[an] == y || (p.trigInput[an] == 255 && (y == 2 || y == 3));
            } else if (f == 2) {
                match = p.trigInput[an] == y || (p.trigInput[an] == 255 && (y == 0 || y == 3));
            } else {
                match = an == multiDetect && pendingCameras[an] != 0;
            }
            if (!match)
                continue;
            // Started by the appliance itself: forced after a release, or chained on a detection
            // that was (no edge of the machine's in it). A stage whose edge waited for such a
            // detection starts later than the machine gave it; the machine times its next signal
            // from its own and cannot know that this stage's delays still count: they are the
            // appliance's own as well, and what the machine signals meanwhile waits for them.
            const bool late = byEdge && (keptCut & (1u << y));
            const bool self = forced || late || (y == chainTrigInput && chainSelfStarted && !byEdge);
            selfStarted = self ? selfStarted | (1u << an) : selfStarted & ~(1u << an);
            dispatchedSinceStart |= 1u << idx;
            pendingBehindLatch &= ~(1u << idx);
            int delay = p.trigInDelay[an];
            if (f == 0 && an > 0 && !p.isSemiAuto && p.isDetectProd)
                delay += lastDelay;
            lastDelay = delay;
            if (delay > 0) {
                detectCountdown[an] = delay / 10.0f;
                detectTimers[an]->start(100);
                displayPhase = 1;
            } else {
                detectCountdown[an] = 0;
                TimerUp(an);
                if (runState == 3 || multiFunction()) {
                    stop = true;
                    stopSelf = self;
                    break;
                }
            }
        }
        if (stop) {
            // Judged at once within this pass: the inputs left wait for the next pass free to
            // scan them as behind the same detection counting a delay (behind its latch where
            // its NG latched), or are dropped as there while the machine's signal started it.
            edgesWait = edgesWait || stopSelf;
            return;
        }
        chainTrigInput = -1;
        chainSelfStarted = false;
        update();
        // Multi-detection: one detection of the sequence counts at a time, and its verdict is
        // given for the one multiDetect names. Once this scan has started its delay, the inputs
        // left are what they are in a pass busy with it: kept for the first pass free to scan
        // them while the appliance started it itself, dropped while the machine's signal did.
        if (f == 3 && validDetect(multiDetect) && detectTimers[multiDetect]->isActive()) {
            edgesWait = selfStarted & (1u << multiDetect);
            return;
        }
        if (chained && inputTriggered[y])
            --i;  // the edge that came with the chain, now as an edge
    }
}

boardout::Outputs RiZuDovezo::triggerCuts(int k) const
{
    const WizardPara& p = para();
    const int g = validDetect(k) ? p.detectTrigGroupUsed[k] : -1;
    if (g < 0)
        return 0;
    const int mode = g < 8 ? p.trigGroupCutMode[g] : 2;
    boardout::Outputs o = 0;
    for (int m = k; m < gDNum && m < 8; ++m) {
        const int gm = p.detectTrigGroupUsed[m];
        if (((mode == 0 || mode == 4) && gm != -1) || ((mode == 1 || mode == 3) && gm == g))
            o |= boardout::bit(multiOutput(m));
    }
    return o;
}

boardout::Outputs RiZuDovezo::stageCuts(int y) const
{
    const WizardPara& p = para();
    if (p.okNgPulse || runState == 3)
        return 0;
    if (multiFunction()) {
        for (int k = 0; k < gDNum && k < 8; ++k) {
            if (p.isDetectEnabled[k] && p.detectTrigGroupUsed[k] != -1 && p.trigInput[k] == y)
                return triggerCuts(k);  // the first detection on it starts the stage
        }
        return 0;
    }
    if (p.sysFunc == 0 && (y == 0 || (y == 2 && p.separateSignal == 1)))
        return startCuts(y, p.isDetectEnabled[0]);
    return 0;
}

boardout::Outputs RiZuDovezo::heldForStages() const
{
    // The stages set aside behind a latch, and those whose signal waits for a pass free to scan
    // it: what their signal cut, as it was kept.
    boardout::Outputs o = stageHeld;
    for (int y = 0; y < kInputs; ++y) {
        if (inputTriggered[y] && (keptCut & (1u << y)))
            o |= stageCuts(y);
    }
    return o;
}

bool RiZuDovezo::keepStageBehindLatch(int y)
{
    const WizardPara& p = para();
    boardout::Outputs held = 0;
    if (multiFunction()) {
        // The detections that input runs, each owing its own output, and what its trigger cuts.
        held = stageCuts(y);
        for (int n = 0; n < gDNum && n < 8; ++n) {
            if (!p.isDetectEnabled[n] || p.detectTrigGroupUsed[n] == -1 || p.trigInput[n] != y)
                continue;
            held |= boardout::bit(multiOutput(n));
            stageBehindLatch |= 1u << n;
            pendingCameras[n] |= allCameras();
        }
        if (!held)
            return false;  // no detection runs on it
    } else if (p.sysFunc == 0 && pairPosition(currentDetect) == 1 && p.isDetectEnabled[0] && p.trigInput[0] == y &&
               (y == 0 || (y == 2 && p.separateSignal == 1))) {
        // A product signalled under the mould's latch: its ejection waits for its verdict, forced
        // at the latch's release as a product a start left behind it is (the latch's re-check
        // judges the mould on a frame taken since).
        pendingCameras[0] |= allCameras();
        held = startCuts(y, true) & boardout::bit(1);
    } else {
        // The latch's own re-check judges that stage's detection on a frame taken since, or the
        // latch takes the edge as it takes one of its own time (a mould signal under the product's
        // latch is judged after its release).
        return false;
    }
    qInfo("the stage signalled on input %d while the appliance's own detection counted waits behind its latch", y);
    if (multiFunction())
        stageHeld |= held;
    for (int n = 0; n < boardout::kOutputs; ++n) {
        if (held & boardout::bit(n))
            out(n, 1);  // withholds
    }
    flush();
    if (multiFunction())
        writeKept();  // kept with the latch, once its cut is published
    return true;
}
