// A camera view's share of a camera loss: it notices the loss, lets the main window withhold the
// mould close, logs the loss and retries the connection once a second until the camera is back.
// Also the NG blink and the frame-rate poll.
//
// The loss signal is always delivered queued, from the event loop: a camera object that signals
// while a frame is grabbed inside an inspection pass never runs the loss handling inside that
// pass. The retries run on a timer of the view rather than in a nested event loop, so a second
// loss never stacks one wait inside another.
#include "camview/cammerwidget.h"

#include "core/globals.h"
#include "engine/camerainterface.h"
#include "mainwin/rizudovezo.h"

#include <QTimer>

void CammerWidget::connectLossHandling()
{
    makeReconnectTimer();
    connect(alarmBlinkTimer, &QTimer::timeout, this, &CammerWidget::TimerShowAlarm);
    connect(fpsTimer, &QTimer::timeout, this, &CammerWidget::TimerFPS);
    if (camera)
        connect(camera, SIGNAL(sigCameraLost()), this, SLOT(SlotLoss()), Qt::QueuedConnection);
}

void CammerWidget::makeReconnectTimer()
{
    if (reconnectTimer)
        return;
    reconnectTimer = new QTimer(this);
    reconnectTimer->setSingleShot(true);
    reconnectTimer->setTimerType(Qt::PreciseTimer);
    connect(reconnectTimer, &QTimer::timeout, this, &CammerWidget::retryConnection);
}

void CammerWidget::SlotLoss()
{
    makeReconnectTimer();
    cameraConnected = false;
    if (gpWin)
        gpWin->LostCamera();
    if (camera)
        camera->handleLost();
    update();
    ++lossCount;
    if (gpWin)
        gpWin->InsertRecord(gaLanStr[655][gLan].arg(cameraIndex + 1).arg(lossCount), QStringLiteral("info"));
    if (!reconnectTimer->isActive())
        reconnectTimer->start(1000);
}

void CammerWidget::retryConnection()
{
    cameraConnected = camera && camera->reconnect();
    if (!cameraConnected) {
        reconnectTimer->start(1000);
        return;
    }
    initSetting();
}

void CammerWidget::TimerShowAlarm()
{
    if (allOk) {
        blinkPhase = 0;
        alarmBlinkTimer->stop();
    } else {
        blinkPhase = blinkPhase ? 0 : 1;
    }
    update();
}

void CammerWidget::TimerFPS()
{
    if (camera)
        camera->frameRate(&fps);
}
