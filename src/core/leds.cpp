#include "core/leds.h"

#include "core/runmark.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "platform/sys/commandrunner.h"
#include "platform/sys/ioctlaccess.h"
#include "platform/sys/syspath.h"

#include <QDebug>
#include <QThread>
#include <cstdio>
#include <unistd.h>

namespace {

quint8 gLedMask = 0xFF;  // all LED bits set until the first LEDOnOff call changes one

// A path as a shell word: quoted only when it holds anything beyond plain path characters.
QString shellWord(const QString& path)
{
    for (const QChar c : path) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('/') || c == QLatin1Char('_')
              || c == QLatin1Char('-') || c == QLatin1Char('.'))) {
            QString q = path;
            q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
            return QLatin1Char('\'') + q + QLatin1Char('\'');
        }
    }
    return path;
}

// The LED device counts as open for any valid descriptor, 0 included.
bool ledDeviceOpen() { return gfLED >= 0; }

} // namespace

void LCDOnOff(int on)
{
    const bool powerFile = !gpWPara || !gpWPara->isSupportLCD();
    qInfo() << "LCDOnOff isOn" << on << (powerFile ? "true" : "false");
    if (powerFile) {
        const QString file =
            shellWord(sysPath(QStringLiteral("/sys/class/backlight/intel_backlight/bl_power")));
        CommandRunner::instance().shell(QStringLiteral("echo %1 > %2").arg(on ? 0 : 1).arg(file));
    } else if (ledDeviceOpen()) {
        sysIoctl(gfLED, on ? kLedBacklightOn : kLedBacklightOff, nullptr);
    }
    if (gpWin)
        gpWin->backlightOff = on ? 0 : 1;
}

void LEDOnOff(int n, int on)
{
    if (n < 0 || n > 7)
        return;
    gLedMask = static_cast<quint8>((gLedMask & ~(1u << n)) | ((unsigned(on) & 1u) << n));
    if (ledDeviceOpen())
        sysIoctl(gfLED, kLedSetMask | gLedMask, nullptr);
}

void StopWTD()
{
    gisRunWTD = false;
    QThread::sleep(1);
}

namespace {
ExitHook gExitHook;
} // namespace

void setExitHook(ExitHook hook)
{
    gExitHook = std::move(hook);
}

void Exit(int code)
{
    StopWTD();
    if (gExitHook) {
        gExitHook(code);
        return;
    }
    runmark::endRun();
    std::fflush(nullptr);
    ::_exit(code);
}
