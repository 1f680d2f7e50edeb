#include "netsvc/viewwatch2qrn.h"

#include "netsvc/drq_netmn.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "settings/netserviceconfig.h"

#include <QDebug>

ViewWatch2QRN::ViewWatch2QRN(DRQ_NETMN* manager_)
    : HttpManager(DRQT_TCP_CLIENT)
    , manager(manager_)
    , cycle_start_ms(Clock::epochMs())
{
}

void ViewWatch2QRN::init()
{
    qInfo() << "ViewWatch2QRN::init";
    CommandRunner& runner = CommandRunner::instance();
    runner.run(QStringLiteral("killall"), {QStringLiteral("-9"), QStringLiteral("pynet_monitor")});
    runner.run(QStringLiteral("killall"), {QStringLiteral("-9"), QStringLiteral("hls_avmn")});
    if (!manager->device_worknetfunc)
        return;
    // A program with its argument, not a shell line: the program folder may hold any character.
    runner.startDetached(QStringLiteral("./cnt_net/pynet_monitor/pynet_monitor"), {NetServiceConfig::absolutePath()});
}

bool ViewWatch2QRN::getSoftCnted()
{
    return false;
}

int ViewWatch2QRN::isAllowSnd_2_VW()
{
    if (!manager->device_worknetfunc)
        return -1;
    if (!getSoftCnted())
        return -2;
    return 1;
}

// The messages themselves come with the link. Each is sent only while the link state is 0 or
// more, which it never is before the link exists: nothing to send.
void ViewWatch2QRN::sndDetectOnceInfo() {}
void ViewWatch2QRN::sndAlarmStartTiming(int) {}
void ViewWatch2QRN::sndAlarmFinishTiming() {}
void ViewWatch2QRN::sndAlarmPicture(int, int, bool, QString) {}
void ViewWatch2QRN::sndRecordOperate(QJsonObject) {}
void ViewWatch2QRN::syncTempList(QJsonObject) {}
