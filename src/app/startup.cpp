/*
 * Holds the splash screen until the machine is ready: one shell echo decides between jumping
 * straight to step 50 and starting a detached script followed by fifteen one-second waits. Probe
 * and wait are virtual calls on the context, so a subclass can replace both without changing the
 * sequence.
 */
#include "app/startup.h"

#include "platform/sys/commandrunner.h"
#include "widgets/splashframe.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QThread>

const char kDevelopmentPluginPath[] = "/opt/Qt5.15.7/plugins/platforms";

bool isOpen_Env()
{
    const CommandResult r = CommandRunner::instance().run(
        QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("echo $QT_QPA_PLATFORM_PLUGIN_PATH")}, 30000);
    QByteArray out = r.out + r.err;  // the two channels merged
    const int nul = out.indexOf('\0');
    if (nul >= 0)
        out.truncate(nul);
    // Empty output gives an empty first line, which compares unequal, so the waits are then run.
    const QString first = QString::fromUtf8(out).split(QLatin1Char('\n')).value(0);
    qInfo().noquote() << first;
    return first == QLatin1String(kDevelopmentPluginPath);
}

bool StartUpContext::probe()
{
    return isOpen_Env();
}

void StartUpContext::waitOneSecond()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Without this sleep an idle event queue would spin a core; the second can overrun by one
        // pass.
        QThread::msleep(20);
    }
}

void waitForEnvironment(StartUpContext& ctx, SplashFrame* splash)
{
    const auto step = [splash](int n, const QString& text) {
        if (splash)
            splash->flushstep(n, text);
    };
    if (!ctx.probe()) {
        // The appliance: the network cards are configured in the background; the cameras take
        // their time to power up.
        CommandRunner::instance().shellDetached(QStringLiteral("python3 ./cnt_net/kvomv20_upnetcard.py &"));
        for (int s = 6; s <= 10; ++s) {
            ctx.waitOneSecond();
            step(s, QStringLiteral("配置网卡中..."));
        }
        int s = 15;
        step(s, QStringLiteral("等待相机开启..."));
        for (int k = 1; k <= 10; ++k) {
            ctx.waitOneSecond();
            // k = 3, 6 and 9 add 2, the other seven add 3: 15 + 6 + 21 ends at 42.
            s += k % 3 == 0 ? 2 : 3;
            step(s, QStringLiteral("等待相机开启..."));
        }
    }
    step(50, QStringLiteral("相机等待完毕..."));
}
