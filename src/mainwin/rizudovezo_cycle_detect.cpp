// Detection runs: the 100 ms delay ticks of an armed detection, the run of a detection on one
// camera (engine, immediate NG outputs, display frame, recent NG frames, template re-capture),
// the delayed door detection and the hand-over of result images to the writer.
#include "mainwin/rizudovezo.h"
#include "mainwin/rizudovezo_cycle_util.h"

#include "archive/saveimageworker.h"
#include "camview/cammerwidget.h"
#include "engine/cameramanager.h"
#include "engine/cammerrecongnize.h"
#include "netsvc/drq_netmn.h"
#include "netsvc/viewwatch2qrn.h"
#include "params/cammersingleton.h"
#include "platform/sys/clock.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QTimer>
#include <cstring>

using namespace cycle;

int RiZuDovezo::multiOutput(int d)
{
    return OutputNo[d == gDNum - 1 ? 7 : qBound(0, d, 7)] - 1;
}

void RiZuDovezo::TimerUp0() { TimerUp(0); }
void RiZuDovezo::TimerUp1() { TimerUp(1); }
void RiZuDovezo::TimerUp2() { TimerUp(2); }
void RiZuDovezo::TimerUp3() { TimerUp(3); }
void RiZuDovezo::TimerUp4() { TimerUp(4); }
void RiZuDovezo::TimerUp5() { TimerUp(5); }
void RiZuDovezo::TimerUp6() { TimerUp(6); }
void RiZuDovezo::TimerUp7() { TimerUp(7); }

void RiZuDovezo::TimerUp(int value)
{
    const int d = value;
    if (!validDetect(d) || !gpWPara)
        return;
    const WizardPara& p = para();
    const float c = detectCountdown[d];

    if (!awaitingFrames(d)) {
        // Pre-cut: the mould close is withheld preCut tenths before the last detection runs.
        if (d == lastDetect() && p.preCut >= 1 && p.preCut <= 99 && c * 10 <= p.preCut + 0.01f && !p.okNgPulse) {
            out(0, 1);  // withholds
            flush();
        }

        if (c > 0.11f) {
            detectCountdown[d] = c - 0.1f;
            for (int k = 0; k < numCamera && k < 8; ++k) {
                if (CammerWidget* v = cameraWidgets[k])
                    v->update(int(520 * v->windowScaleX), int(5 * v->windowScaleY), 130, 36);
            }
            return;
        }
    }

    // The delay is over: every camera is judged on a frame it delivered since.
    bool waited = false;
    if (!framesDue(d, waited))
        return;
    detectTimers[d]->stop();
    // A detection the appliance started itself counts while the machine's signals are kept: a
    // stage signalled meanwhile is taken right after its verdict, and the two reach the board as
    // one word, so that the verdict never frees what that stage withholds, not even for the
    // moment between them. A verdict given within a pass is taken with the pass's word.
    const bool selfJudged = selfStarted & (1u << d);
    const ControlPort::ReleasesHeld together(gpControlIO, boardout::cuttable(detections()));
    // What its OK chains on was started as it was.
    judgingSelfStarted = selfJudged;
    selfStarted &= ~(1u << d);
    const int door = doorTriggerFlag;
    if (waited)
        doorTriggerFlag = frameWaitDoor[d];  // the run it was when it began to wait
    for (int k = 0; k < numCamera && k < 8; ++k) {
        CammerWidget* v = cameraWidgets[k];
        if (!v)
            continue;
        v->setDetectType(DT_MANUAL);
        RunAlgorithm(k, d);
        if (triggerSource == 2)
            v->setDetectType(v->allOk ? DT_MANUAL_OK : DT_MANUAL_NG);
    }
    bool allOk = true;
    for (int k = 0; k < numCamera && k < 8; ++k) {
        if (cameraWidgets[k] && !cameraWidgets[k]->allOk)
            allOk = false;
    }
    CheckNG(false);
    judgingSelfStarted = false;
    displayPhase = 2;
    runFrameMoment = -1;
    if (waited) {
        doorTriggerFlag = door;
        if (manualCutsPending[d] && resultState == 2)
            manualNgCuts(d);
    }
    manualCutsPending[d] = false;

    // Template auto update after an OK mould.
    if (resultState != 2 && d == lastDetect() && allOk && reCheckMode == 0 && p.isTempAutoUpdate) {
        gisReShape = true;
        for (int k = 0; k < numCamera && k < 8; ++k) {
            if (cameraWidgets[k])
                cameraWidgets[k]->SaveReTrainImage(1);
        }
    }
    if (selfJudged && passStartMs < 0)
        Run();
}

void RiZuDovezo::EvaluateCamera(int camera, int detect)
{
    CammerWidget* v = cameraWidgets[camera];
    if (!v->engine)
        return;
    v->engine->HomoTransShape(detect);
    v->engine->ShapeMatch();
    v->engine->Run(detect);
}

namespace {

void saveTestImage(const CammerWidget& v, int k, int d, const QVector<QRgb>& grays)
{
    if (v.rawBuffer.empty())
        return;
    QImage image;
    if (v.isColor) {
        image = QImage(v.rawBuffer.data, v.imageWidth, v.imageHeight, v.imageWidth * 4, QImage::Format_RGB32);
    } else {
        image = QImage(v.rawBuffer.data, v.imageWidth, v.imageHeight, v.imageWidth, QImage::Format_Indexed8);
        image.setColorTable(grays);
    }
    const QString dir = QStringLiteral("./originalimage/cammer%1%2").arg(k + 1).arg(d + 1);
    QDir().mkpath(dir);
    image.save(QStringLiteral("%1/template%2.bmp")
                   .arg(dir, Clock::localText(QDateTime::currentMSecsSinceEpoch(), QStringLiteral("yyyyMMdd-hhmmss-zzz"))));
}

bool editorShowsLive() { return gSource == -1 || gSource == 1; }

} // namespace

void RiZuDovezo::RunAlgorithm(int camera, int detect)
{
    const int k = camera;
    if (k < 0 || k >= 8 || !cameraWidgets[k] || !gpWPara)
        return;
    CammerWidget* v = cameraWidgets[k];
    const WizardPara& p = para();
    int d = detect;
    // The pair position becomes the detection of the mould half in use.
    if (pairFunction() && triggerSource != 2) {
        if (d > 1)
            d -= 2;
        if (halfSelect == 0)
            d += 2;
    }
    if (!validDetect(d))
        return;
    const int pos = pairPosition(d);
    currentDetect = d;
    pendingCameras[pos] &= ~(1u << k);

    if (saveTestImages)
        saveTestImage(*v, k, d, grayColorTable);

    // What the camera judges on: a frame since the run became due (a re-check: one newer than the
    // frame judged last), and its set-up read whole.
    qint64 moment = runFrameMoment;
    if (moment < 0) {
        newerFrame(k);
        moment = v->judgedFrameMs + 1;
    }
    int whyArea = -1;
    const QString why = notJudgeableWhy(k, d, moment, &whyArea);
    const bool frameDue = v->frameTakenConnected() && cameraFrameSince(k, moment);

    // Template re-capture: the frame becomes the template; nothing is evaluated. Only a frame
    // taken for this run becomes one; without it the capture waits for the next run.
    if (v->retrainPending[d] && frameDue) {
        if (p.isDetectEnabled[d]) {
            v->SaveReTrainImage(d);
            if (ViewWatch2QRN* link = DRQ_NETMN::getInstance()->remote_link)
                link->syncTempList(QJsonObject{{"camera", v->cameraIndex}, {"detect", d}});
        }
        v->retrainPending[d] = false;
        v->allOk = true;
        v->skipDetection[d] = true;
        capturedCameras |= 1u << k;
        bool left = false;
        for (int j = 0; j < numCamera && j < 8 && !left; ++j) {
            if (!cameraWidgets[j])
                continue;
            for (int e = 0; e < 8; ++e) {
                if (p.sysFunc == 2 && (e >> 1) == halfSelect)
                    continue;  // the other mould half
                if (cameraWidgets[j]->retrainPending[e] && p.isDetectEnabled[e]) {
                    left = true;
                    break;
                }
            }
        }
        if (!left) {
            // The operator checks the new templates before anything is judged on them: from here
            // until BackTrain the mould stays cut and CheckNG judges nothing. The check itself
            // (a password, the editor) opens after the pass.
            gFromTrain = 1;
            if (!p.okNgPulse)
                setTemplateCheck(true);  // kept: a restart asks for the check again
            for (auto& verdicts : checkVerdicts)
                for (int& verdict : verdicts)
                    verdict = 0;
            // Detection starts again for the cameras that took templates; what another camera
            // judged in this cycle stays.
            const uint captured = capturedCameras;
            capturedCameras = 0;
            startDetection(captured);
            if (!p.okNgPulse)
                out(0, 1);  // withholds until the templates are checked
            if (p.stopCutOut4)
                out(3, 0);
            flush();
            queueAreaCheck();
        } else if (editorShowsLive()) {
            v->update();
        }
        return;
    }

    // Templates checked since the models were last trained are trained before anything is judged
    // on them: the end of the result display would train them too late for a cycle that comes
    // before it, whose mould OK could then never allow closing.
    if (gisReTrain) {
        gisReTrain = false;
        retrainModels(-1);
    }

    // Judged only on a set-up read whole and a frame taken for this run: NG otherwise.
    if (why.isEmpty()) {
        v->notJudgedReason[d].clear();
        EvaluateCamera(k, d);
    } else {
        refuseCamera(k, d, why, whyArea);
    }
    v->judgedFrameMs = v->lastFrameMs;

    // The frame the view shows: the inspected one when it is held on a latching NG. While the
    // editor shows a template, a recent NG frame or a stored picture, that picture stays: the
    // operator draws on and adds what the page says it shows.
    const bool latches = (pos == 0 && !p.ejectorPulseOnProdNg) || (pos == 1 && !p.moldNgClosePulse);
    const bool inspected = CameraManager::getInstance()->simulated ||
        (!v->allOk && editorShowsLive() && p.freezeAfterAlarm && !p.okNgPulse && latches);
    const cv::Mat& shown = inspected ? v->alignedBuffer : v->rawBuffer;
    if (editorShowsLive() && !shown.empty() && !v->displayBuffer.empty() &&
        shown.total() * shown.elemSize() >= size_t(v->bufferBytes) &&
        v->displayBuffer.total() * v->displayBuffer.elemSize() >= size_t(v->bufferBytes))
        std::memcpy(v->displayBuffer.data, shown.data, size_t(v->bufferBytes));

    // Outputs that act at once on an NG camera; they only withhold.
    if (!v->allOk && !p.okNgPulse) {
        if (multiFunction()) {
            if (!(pos == 0 && p.ejectorPulseOnProdNg))
                out(2, 1);
        } else if (pos == 0) {
            if (!p.ejectorPulseOnProdNg && !p.noEjectorCtrlProd && !p.prodNgNoEjector) {
                out(1, 1);
                if (triggerSource != 2 && !p.preCut && !p.cutClampOnMoldAlarm && !p.separateSignal && !p.moldNgClosePulse)
                    out(0, 1);
            }
            if (!p.ejectorPulseOnProdNg && reCheckCounts[0] == 0)
                out(2, 1);
        } else if (pos == 1) {
            if (!p.moldNgClosePulse) {
                if (reCheckCounts[1] == 0)
                    out(0, 1);
                if (reCheckCounts[pos] == 0)
                    out(2, 1);
            }
        }
        if (pos == 0 && p.ejectorPulseOnProdNg && v->runParams) {
            const int rois = qBound(0, v->runParams->roiCount[0], CammerWidget::kRois);
            for (int r = 0; r < rois; ++r) {
                if (!v->roiOk[0][r])
                    roiNgOutputs[v->runParams->roiOutput[r] & 3] = true;
            }
        }
        if (v->detectType == DT_MANUAL && reCheckCounts[pos] == 0 && !v->alignedBuffer.empty()) {
            const int slot = v->recentNgCount[d] % CammerWidget::kRecentNg;
            v->setRecentNgFrame(d, slot, v->alignedBuffer);
            v->recentNgTimes[d][slot] = Clock::localText(QDateTime::currentMSecsSinceEpoch(), QStringLiteral("yyyy-MM-dd hh.mm.ss"));
            ++v->recentNgCount[d];
        }
    }

    cycleFreshFlags[k] = false;
    if (!v->allOk && reCheckCounts[pos] == 0)
        cycleOutputFlags[k] = false;
    // An NG that latches: its cut reaches the board at once, the kept file follows.
    if (!v->allOk && ngLatchesNow(pos))
        keepLatch(d, (keptLatchDetect == d ? keptLatchCameras : 0u) | (1u << k));
    else if (!v->allOk && ngWaitsForReCheck(pos))
        setReCheckWait(d, (kept.reCheckDetect == d ? kept.reCheckCameras : 0u) | (1u << k), reCheckCounts[pos]);
    flush();
    if (editorShowsLive())
        v->update();
}

void RiZuDovezo::reInspectTimeout()
{
    // While NG is latched the door edge belongs to the ROI editor's re-check.
    if (resultState == 2) {
        queueEditorReCheck();
        return;
    }
    doorDetection();
}

void RiZuDovezo::queueAreaCheck()
{
    // The area check asks for a password in a modal box: never inside a pass, which would run
    // further passes within this one. It opens once the event loop is back.
    if (areaCheckQueued)
        return;
    areaCheckQueued = true;
    QTimer::singleShot(0, this, [this] {
        areaCheckQueued = false;
        CheckArea(false);
    });
}

void RiZuDovezo::addSaveImage(int camera)
{
    const int k = camera;
    if (k < 0 || k >= numCamera || k >= 8 || !cameraWidgets[k])
        return;
    CammerWidget* v = cameraWidgets[k];
    const DETECT_TYPE t = v->detectType;
    if (t == WAIT_DETECT) {
        qDebug() << "camera " << k << "detect type is DETECT_TYPE::WAIT_DETECT, not save image";
        return;
    }
    stru_saveImage job;
    job.camera = k;
    job.detect = currentDetect;
    job.isOk = (t == DT_MANUAL && v->allOk) || t == DT_MANUAL_OK;
    job.dir = QDir::cleanPath(QDir(QStringLiteral("%1//camera%2//detect%3//%4")
                                       .arg(QStringLiteral("./alarmimage"))
                                       .arg(k + 1)
                                       .arg(currentDetect + 1)
                                       .arg(job.isOk ? QStringLiteral("OK") : QStringLiteral("NG")))
                                  .absolutePath());
    job.name = Clock::localText(QDateTime::currentMSecsSinceEpoch(), QStringLiteral("yyyy-MM-dd_hh.mm.ss.zzz"));
    v->SaveFailImage(job);
    // The picture a latch is judged on is named in the kept latch: a restart shows it again. The
    // name is the one within the program folder, which a restart reads from wherever the folder
    // now lies (a restored or moved folder keeps its pictures).
    if (!job.isOk && resultState == 2 && keptLatchDetect == currentDetect && (keptLatchCameras & (1u << k)) &&
        keptPictures[k].isEmpty() && !job.image.isNull()) {
        keptPictures[k] = QDir::current().relativeFilePath(job.filePath());
        writeKept();
    }
    if (imageWorker)
        imageWorker->enqueue(std::move(job));
}
