// What a detection is judged on, asked before the engine runs: a set-up read whole (the view's
// setupFaultWhy) and, from every camera, a frame that came in since the detection became due.
// A detection whose delay is over waits for those frames (its delay timer looks again every
// kFrameWaitTickMs, so the passes stay busy as during the delay) up to kFrameWaitMs; a camera
// without one then is judged NG, "no new picture from camera N". Under external triggering the
// frames came with the trigger: only those of the set that started the cycle count, and a camera
// that missed the trigger is NG for it. A re-check needs a frame newer than the one judged last.
// Whatever is not judged is NG, says why on its view and in a row.
#include "mainwin/rizudovezo.h"
#include "core/uitext.h"
#include "mainwin/rizudovezo_cycle_util.h"

#include "camview/cammerwidget.h"
#include "core/judgementrows.h"
#include "core/judgeablerows.h"
#include "core/storedrows.h"
#include "engine/cammerrecongnize.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"
#include "widgets/warnbox.h"

#include <QDebug>
#include <QSize>
#include <QThread>
#include <QTimer>

#include <algorithm>

using namespace cycle;

namespace {

// The display name of detection d by the system function.
QString judgedDetectionName(int d)
{
    const int func = gpWPara ? gpWPara->sysFunc : 0;
    const int first = func == 3 ? 477 : (func == 1 || func == 2) ? 372 : 263;
    return d >= 0 && d < 8 ? langTextClamped(first + d) : QString();
}

}  // namespace

bool RiZuDovezo::cameraFrameSince(int k, qint64 moment)
{
    CammerWidget* v = cameraWidgets[k];
    if (!v)
        return false;
    if (!v->frameCameSince(moment))
        v->UpdateImage();  // what came since the last pull
    return v->frameCameSince(moment);
}

QString RiZuDovezo::notJudgeableWhy(int k, int d, qint64 moment, int* area)
{
    if (area)
        *area = -1;
    CammerWidget* v = k >= 0 && k < 8 ? cameraWidgets[k] : nullptr;
    if (!v)
        return langTextClamped(judgementrows::kRowCameraLost).arg(k + 1);
    const QString setup = v->setupFaultWhy(d, area);
    if (!setup.isEmpty())
        return setup;
    // A detection whose areas, on every camera, only shape the inspection (ignore, position, angle
    // correction) would say OK on whatever the mould holds: its OK would protect nothing. (One
    // without any area was never taught: it judges as it always did, and the screen shows no area.)
    bool areas = false, judges = false;
    for (int c = 0; c < numCamera && c < 8 && !judges; ++c) {
        const CammerWidget* w = cameraWidgets[c];
        if (!w || !w->runParams || d < 0 || d >= CammerSingleton::kDetections)
            continue;
        const CammerSingleton& s = *w->runParams;
        for (int j = 0; j < std::clamp(s.roiCount[d], 0, int(CammerSingleton::kRois)) && !judges; ++j) {
            areas = true;
            judges = CammerSingleton::knownRoiType(s.roiType[d][j]) && CammerSingleton::judgedRoiType(s.roiType[d][j]);
        }
    }
    if (areas && !judges)
        return langTextClamped(storedrows::kRowNothingJudged);
    if (!v->frameTakenConnected())
        return langTextClamped(judgementrows::kRowCameraLost).arg(k + 1);
    if (!cameraFrameSince(k, moment)) {
        // Under external triggering the frames are the trigger: a camera without one missed it.
        const bool external = gpWPara && gpWPara->externalTrig && moment == externalSetMoment;
        return langTextClamped(external ? judgeablerows::kRowMissedTrigger : judgementrows::kRowNoNewPicture).arg(k + 1);
    }
    return QString();
}

void RiZuDovezo::refuseCamera(int k, int d, const QString& why, int area)
{
    CammerWidget* v = cameraWidgets[k];
    v->allOk = false;
    if (v->engine)
        v->engine->refuseRun(d);
    v->notJudgedReason[d] = why;
    v->notJudgedArea[d] = area;
    const QString row = langTextClamped(judgementrows::kRowNotJudged).arg(k + 1).arg(judgedDetectionName(d), why);
    qWarning().noquote() << "camera" << k + 1 << "detection" << d + 1 << "not judged:" << why;
    InsertRecord(row, QStringLiteral("run"));
}

qint64 RiZuDovezo::dueMoment(qint64 now) const
{
    // Under external triggering the frames are the trigger: those of the set that started it. A
    // manual run started no set: it needs frames taken for it.
    if (gpWPara && gpWPara->externalTrig && externalSetMoment >= 0 && !manualRunDue)
        return externalSetMoment;
    // In a pass, what its pull brought counts: it came in after the edge the pass reads.
    return passStartMs >= 0 ? passStartMs : now;
}

bool RiZuDovezo::awaitingFrames(int d) const
{
    return validDetect(d) && detectTimers[d] && detectTimers[d]->isActive() &&
           detectTimers[d]->interval() == kFrameWaitTickMs;
}

bool RiZuDovezo::framesDue(int d, bool& waited)
{
    const qint64 now = Clock::monotonicMs();
    waited = awaitingFrames(d);
    if (!waited) {
        frameMoment[d] = dueMoment(now);
        frameWaitDoor[d] = doorTriggerFlag;
    }
    bool all = true;
    for (int k = 0; k < numCamera && k < 8; ++k) {
        CammerWidget* v = cameraWidgets[k];
        if (!v || cameraFrameSince(k, frameMoment[d]))
            continue;
        // A simulation makes a frame when asked: once per run.
        if (v->isSimulated && !waited) {
            v->ManualUpdateImage();
            if (cameraFrameSince(k, frameMoment[d]))
                continue;
        }
        all = false;
    }
    if (!all && now < frameMoment[d] + kFrameWaitMs) {
        detectCountdown[d] = 0;
        if (!waited)
            detectTimers[d]->start(kFrameWaitTickMs);
        return false;
    }
    runFrameMoment = frameMoment[d];
    return true;
}

bool RiZuDovezo::newerFrame(int k)
{
    CammerWidget* v = cameraWidgets[k];
    if (!v)
        return false;
    const qint64 after = v->judgedFrameMs + 1;
    const qint64 deadline = Clock::monotonicMs() + kFrameWaitMs;
    if (v->isSimulated && !cameraFrameSince(k, after))
        v->ManualUpdateImage();
    while (!cameraFrameSince(k, after)) {
        if (Clock::monotonicMs() >= deadline || !v->frameTakenConnected())
            return false;
        QThread::msleep(kFrameWaitTickMs / 2);
    }
    return true;
}

void RiZuDovezo::reportSetupFaults()
{
    QStringList lines;
    for (int k = 0; k < numCamera && k < 8; ++k) {
        CammerWidget* v = cameraWidgets[k];
        if (!v)
            continue;
        for (int d = 0; d < gDNum && d < 8; ++d) {
            if (!gpWPara || !gpWPara->isDetectEnabled[d])
                continue;
            // Areas drawn on another screen, converted to this one: the operator checks them.
            const QSize from = v->runParams ? v->runParams->convertedFrom(d) : QSize();
            if (!from.isEmpty()) {
                const QString row = langTextClamped(storedrows::kRowAreasConverted)
                                        .arg(k + 1)
                                        .arg(judgedDetectionName(d))
                                        .arg(from.width())
                                        .arg(from.height())
                                        .arg(gShowW)
                                        .arg(gShowH);
                qWarning().noquote() << "start-up:" << row;
                InsertRecord(row, QStringLiteral("info"));
            }
            const QString why = v->setupFaultWhy(d);
            if (why.isEmpty())
                continue;
            const QString row = langTextClamped(judgementrows::kRowNotJudged).arg(k + 1).arg(judgedDetectionName(d), why);
            qCritical().noquote() << "start-up:" << row;
            InsertRecord(row, QStringLiteral("info"));
            lines << row;
        }
    }
    if (lines.isEmpty() || !gpWarnBox)
        return;
    // Shown without waiting: the cycle runs (and judges these detections NG) meanwhile.
    gpWarnBox->setText(langTextClamped(judgementrows::kRowNotJudgedAtStart) + QStringLiteral("\r\n") + lines.join(QStringLiteral("\r\n")));
    gpWarnBox->show();
}
