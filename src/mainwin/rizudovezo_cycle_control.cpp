// Detection start and stop with the outputs that belong to each, the reset of a run's results,
// the main window's reaction to a lost camera, and the flush before a reboot or power-off.
#include "mainwin/rizudovezo.h"
#include "mainwin/rizudovezo_cycle_util.h"

#include "archive/diskmanager.h"
#include "archive/saveimageworker.h"
#include "camview/cammerwidget.h"
#include "camview/drawroiwidget.h"
#include "core/leds.h"
#include "netsvc/drq_netmn.h"
#include "widgets/choosebox.h"
#include "widgets/lostcamerawarnbox.h"
#include "widgets/warnbox.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSettings>
#include <QSqlDatabase>
#include <QThread>
#include <QTimer>

using namespace cycle;

namespace {
constexpr int kImageWriterEndMs = 10000;  // ten pictures, slow disk included
} // namespace

void RiZuDovezo::StartDetect()
{
    startDetection(~0u);
}

void RiZuDovezo::startDetection(uint cameras)
{
    if (!gpControlIO || !gpWPara)
        return;
    const WizardPara& p = para();
    // A camera outside `cameras` that is NG now was judged in the running cycle (a capture of
    // the other cameras restarts detection in the middle of it): its judgement and the outputs
    // it withheld stay.
    bool otherNg = false;
    for (int k = 0; k < numCamera && k < 8; ++k)
        otherNg = otherNg || (!(cameras & (1u << k)) && cameraWidgets[k] && !cameraWidgets[k]->allOk);
    // Detecting from a clean state: no latch, no re-check, every camera OK.
    const bool wasLatched = resultState == 2;
    resultState = 0;
    reCheckMode = 0;
    for (int& r : reCheckCounts)
        r = 0;
    resetRunOf(cameras);
    runState = 1;
    shieldCount = 0;
    // Every output inactive but the start's cuts.
    if (!otherNg) {
        for (int n = 0; n < 9; ++n)
            releaseWhenEarned(n, Earned::Start);
    }
    // The start's cuts withhold.
    if (p.cutEjectorWhenClamp)
        out(1, 1);
    if (p.cutClampAfterMoldOk && p.clampPulse > 0)
        out(0, 1);
    if (p.cutEjectorAfterProdOk && p.ejectorPulse > 0)
        out(1, 1);
    // Without a camera view nothing is inspected, so nothing may be allowed: mould closing stays
    // withheld.
    if (numCamera <= 0)
        out(0, 1);
    mulitOutputInit();
    flush();
    // Detecting again: a stop's cut and a waiting re-check are over.
    setStopCut(false);
    endReCheckWait();
    // The operator's start ends a latch, and an NG kept for a latch its cycle never reached (a
    // stop in between): neither is kept for a restart. A capture's restart keeps the other
    // cameras' NG.
    pendingBehindLatch = 0;  // the start's cuts stand for every detection again
    stageBehindLatch = 0;
    stageHeld = 0;
    if (wasLatched || (cameras == ~0u && keptLatchDetect >= 0))
        dropKeptLatch();
    setStartStopRow(127);  // "Stop Detection"
}

void RiZuDovezo::mulitOutputInit()
{
    if (!multiFunction())
        return;
    const WizardPara& p = para();
    for (int i = 0; i < gDNum && i < 8; ++i) {
        const int g = p.detectTrigGroupUsed[i];
        if (g < 0 || g >= 8)
            continue;
        const int mode = p.trigGroupCutMode[g];
        for (int j = i; j < gDNum && j < 8; ++j) {
            const int gj = p.detectTrigGroupUsed[j];
            if ((mode == 4 && gj != -1) || (mode == 3 && gj == g))
                out(multiOutput(j), 1);  // withholds
        }
    }
}

void RiZuDovezo::SetStopDetect()
{
    if (gpWPara) {
        if (para().sysFunc == 0)
            pendingCameras[currentDetect != 0 ? 1 : 0] = 0;
        else if (pairFunction())
            pendingCameras[currentDetect & 1] = 0;
    }
    for (int d = 0; d < gDNum && d < 8; ++d) {
        if (detectTimers[d] && detectTimers[d]->isActive()) {
            detectTimers[d]->stop();
            detectCountdown[d] = 0;
        }
    }
    runState = 3;
}

void RiZuDovezo::StopDetect()
{
    if (!gpControlIO || !gpWPara)
        return;
    const WizardPara& p = para();
    // The period record of an unfinished cycle is dropped.
    DRQ_NETMN::getInstance()->clearPeriodRecordAndCache();
    // A pending re-check or door re-inspection never runs after the stop.
    reCheckTimer->stop();
    reInspectTimer->stop();
    reCheckMode = 0;
    for (int& r : reCheckCounts)
        r = 0;
    for (int n = 0; n < 9; ++n)
        releaseWhenEarned(n, Earned::Stop);
    // The stop's cuts withhold.
    if (p.stopClampWhenStop == 1)
        out(0, 1);
    if (p.noEjectorWhenStop == 1)
        out(1, 1);
    flush();
    // Kept through a restart; the re-check that waited never runs.
    setStopCut(true);
    endReCheckWait();
    capturedCameras = 0;  // a capture under way is abandoned
    for (int k = 0; k < numCamera && k < 8; ++k) {
        if (CammerWidget* v = cameraWidgets[k]) {
            for (bool& r : v->retrainPending)
                r = false;
        }
        for (int i = 0; i < kInputs; ++i) {
            inputTriggered[i] = false;
            confirmTimers[i]->stop();
        }
    }
    if (multiFunction()) {
        for (uint& c : pendingCameras)
            c = 0;
        currentDetect = multiDetect = gDNum - 1;
    }
    SetStopDetect();
    setStartStopRow(136);  // "Start Detection"
}

void RiZuDovezo::SlotStartStop()
{
    if (!gpWPara)
        return;
    auto editing = [this] {
        return (paraWidget && paraWidget->isVisible()) ||
            (drawRoiWidget && drawRoiWidget->isVisible());
    };
    if (editing())
        return;
    const WizardPara& p = para();
    if (runState == 3) {
        StartDetect();
        InsertRecord(gaLanStr[142][gLan], QStringLiteral("operate"));
        LEDOnOff(4, 1);
        if (p.stopCutOut4)
            out(3, 0);
        flush();
        update();
        return;
    }
    if (p.pswStopDetect) {
        if (!CheckPassword())
            return;
    }
    if (!gpChooseBox)
        return;
    gpChooseBox->setText(gaLanStr[140][gLan]);
    if (gpChooseBox->exec() != 1 || editing())
        return;
    StopDetect();
    InsertRecord(gaLanStr[141][gLan], QStringLiteral("operate"));
    LEDOnOff(4, 0);
    if (p.stopCutOut4)
        out(3, 1);
    flush();
    update();
}

void RiZuDovezo::ResetRun()
{
    resetRunOf(~0u);
}

void RiZuDovezo::resetRunOf(uint cameras)
{
    for (int k = 0; k < numCamera && k < 8; ++k) {
        CammerWidget* v = cameraWidgets[k];
        if (!v)
            continue;
        for (int d = 0; d < gDNum && d < 8; ++d)
            detectCountdown[d] = 0;
        if (!(cameras & (1u << k)))
            continue;
        v->allOk = true;
        for (int d = 0; d < gDNum && d < 8; ++d) {
            for (int j = 0; j < CammerWidget::kRois; ++j) {
                v->roiOk[d][j] = true;
                v->roiValue[d][j] = 0;
            }
        }
    }
}

void RiZuDovezo::LostCamera()
{
    qInfo() << "lsotCamera";
    if (runState != 3) {
        out(0, 1);  // withholds
        flush();
    }
    if (!gpWPara || !para().cameraDisconnect) {
        if (gpWarnBox) {
            gpWarnBox->setText(gaLanStr[39][gLan]);
            gpWarnBox->show();
        }
    } else if (gpLostCameraWarnBox) {
        gpLostCameraWarnBox->show();
    }
    update();
    QCoreApplication::processEvents();
}

bool RiZuDovezo::CameraCheck()
{
    // Without any camera view nothing can be inspected: treated as a lost camera.
    if (numCamera <= 0)
        return false;
    for (int k = 0; k < numCamera && k < 8; ++k) {
        if (cameraWidgets[k] && !cameraWidgets[k]->cameraConnected)
            return false;
    }
    return true;
}

void RiZuDovezo::CameraSetSpeed()
{
    for (int k = 0; k < numCamera && k < 8; ++k) {
        if (cameraWidgets[k])
            cameraWidgets[k]->SetSpeed();
    }
}

void RiZuDovezo::FLushAll()
{
    // What is counted must survive the restart that follows: the production counters and the
    // statistics counted since their last save (flushStores syncs and saves them).
    CountWrite();
    flushStores();
    if (QSqlDatabase::contains(QStringLiteral("dbIn")))
        QSqlDatabase::database(QStringLiteral("dbIn"), false).close();
    if (imageWorker)
        imageWorker->cleanup();
    // A batch the writer's thread took before is written by it: the thread ends once it has,
    // and the pictures are on disk before the restart that follows, which may come at once.
    if (imageWorkerThread && !imageWorkerThread->wait(kImageWriterEndMs))
        qWarning() << "the result-image writer did not end within" << kImageWriterEndMs << "ms";
    // No disk is mounted or unmounted past this point: the watcher's pass under way ends first.
    if (!DiskManager::_instance)
        DiskManager::_instance = new DiskManager(nullptr);
    DiskManager::_instance->stop();
    QThread::msleep(500);
}
