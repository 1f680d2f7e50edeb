/*
 * Looks at mouse presses and releases on their way to their receivers and passes other events
 * straight on. The calibration moves through three states kept in tscTimer and tscArmed: idle,
 * timing a held press, and armed once the time is up. press() starts the timer, longPressDone()
 * arms, and release() either runs the calibration or stops the timer.
 */
#include "mainwin/mapplication.h"

#include "core/globals.h"
#include "core/leds.h"
#include "engine/cameramanager.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "widgets/warnbox.h"

#include <QDebug>
#include <QEvent>
#include <QThread>
#include <QTimer>

MApplication* MApplication::_instance = nullptr;
qint64 MApplication::lasttouch = 0;
bool MApplication::ts_first_enable = false;
QString ts_create;
QString ts_firstpress;
QString ts_calibrate;
int ts_calibrate_times = 0;

namespace {

constexpr int kLongPressMs = 5000;
// A press at most this long after the last handled one is only delivered, with no timer started:
// after one at 1000 ms, 1010 is passed through and 1011 is handled. Qt sends one touch through
// notify() for the window and again for the widget.
constexpr int kDebounceMs = 10;
constexpr int kRowCalibrate = 370;

QString stamp()
{
    return Clock::localNowText(QStringLiteral("yyyyMMdd_hhmmss.zzz"));
}

bool camerasSimulated()
{
    return CameraManager::getInstance()->simulated;
}

}  // namespace

MApplication::MApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    _instance = this;
    tscArmed = false;
    tscTimer = new QTimer(this);
    tscTimer->setTimerType(Qt::PreciseTimer);  // a long press is 5 s, not 4.75
    connect(tscTimer, &QTimer::timeout, this, &MApplication::longPressDone, Qt::DirectConnection);
    ts_create = stamp();
}

MApplication::~MApplication()
{
    // Only the registered object clears the pointer, so a later instance would keep its own.
    if (_instance == this)
        _instance = nullptr;
}

// Stops the timing only; a long press that has already armed the calibration stays armed.
void MApplication::manualStopTscTimeup()
{
    tscTimer->stop();
}

void MApplication::longPressDone()
{
    // A QTimer repeats unless told otherwise, so it is stopped here to fire once per press.
    tscTimer->stop();
    // Asked again because what held at the press may have changed by the time the timer fires.
    if (gpWin && camerasSimulated()) {
        tscArmed = true;
        noticeBox(gaLanStr[kRowCalibrate][gLan]);
    }
}

bool MApplication::notify(QObject* receiver, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return press(receiver, event);
    case QEvent::MouseButtonRelease:
        // The release is handled before its receiver gets it, and is still delivered afterwards.
        release();
        break;
    default:
        break;
    }
    return QApplication::notify(receiver, event);
}

bool MApplication::press(QObject* receiver, QEvent* event)
{
    const qint64 now = Clock::epochMs();
    if (now - lasttouch <= kDebounceMs)
        return QApplication::notify(receiver, event);
    lasttouch = Clock::epochMs();

    // A press during a running or completed long press does not restart the timing.
    if (camerasSimulated() && !tscTimer->isActive() && !tscArmed) {
        ++ts_calibrate_times;
        if (!ts_first_enable) {
            // The very first press only records its time.
            ts_firstpress = stamp();
            ts_first_enable = true;
            return QApplication::notify(receiver, event);
        }
        tscTimer->start(kLongPressMs);
    }
    // The settings are in seconds and the timers in milliseconds: 60 starts 60000. A time of 0
    // leaves its timer untouched.
    if (gpWPara && gpWin) {
        if (gpWin->logoutTimer && gpWPara->autoLogoutTime > 0)
            gpWin->logoutTimer->start(gpWPara->autoLogoutTime * 1000);
        if (gpWin->backlightTimer && gpWPara->screenOffTime > 0)
            gpWin->backlightTimer->start(gpWPara->screenOffTime * 1000);
    }
    // Tested after the timers were restarted, so the screen-off time counts from the waking touch.
    if (gpWin && gpWin->backlightOff) {
        LCDOnOff(1);
        return true;  // the touch that wakes the screen does nothing else
    }
    return QApplication::notify(receiver, event);
}

void MApplication::release()
{
    if (tscArmed) {
        ts_calibrate = stamp();
        qInfo().noquote() << "ts_calibrate: create/press/release,times" << ts_create << ts_firstpress << ts_calibrate
                          << ts_calibrate_times;
        CommandRunner::instance().shell(QStringLiteral("./tsc"), -1);
        qInfo().noquote() << "isTs Timeout ./tsc running";
        if (gpWin) {
            QThread::msleep(500);
            // Must return before the reboot is asked for, as the restart ends the program.
            gpWin->FLushAll();
            CommandRunner::instance().shell(QStringLiteral("reboot"));
            tscArmed = false;
        }
    } else if (tscTimer->isActive()) {
        tscTimer->stop();  // released before 5 s
    }
}
