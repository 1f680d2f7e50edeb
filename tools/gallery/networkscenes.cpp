// The network settings dialog with wired, wifi, priority and disabled cards, and the card editor
// of a wired and of a wifi card (with a canned scan), in all four languages. The cards come
// from lists laid under a temporary system root; no command runs.
#include "gallery.h"

#include "core/globals.h"
#include "platform/sys/commandrunner.h"
#include "settings/network_carditem.h"
#include "settings/networkmanager.h"
#include "settings/networksettingdialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

namespace {

// Creates the folders above the path first, because opening a QFile for writing does not create
// them.
void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

} // namespace

// Works on state shared by the whole process: the environment, the command runner, the network
// manager and gpNetDialog. The environment variable and the runner's mode are saved here and put
// back at the end, so a return added in between must restore them too.
void networkScenes(Gallery& g)
{
    QTemporaryDir root;
    // An unset variable reads as an empty array, which the end of the function takes as the sign
    // to unset it again.
    const QByteArray savedRoot = qgetenv("MM_SYSROOT");
    qputenv("MM_SYSROOT", QFile::encodeName(root.path()));
    put(root.path() + "/proc/net/dev",
        "Inter-|   Receive\n face |bytes    packets\n"
        "    lo:    1234      10    0\n  eth0:  5000  10  0\n  eth1:  5000  10  0\n  eth2:  5000  10  0\n  wlan0:  5000  10  0\n");
    put(root.path() + NetworkManager::kWiredList,
        R"j({"netcard_info":[
 {"name":"eth0","mac":"02:00:00:00:00:10","address":"192.168.1.20","netmask":"255.255.255.0","gateway":"192.168.1.1","dns":"192.168.1.1","describe":"LAN","describe_netplan":"static ok","ispriority":true},
 {"name":"eth1","mac":"02:00:00:00:00:11","address":"10.0.0.5","netmask":"255.255.0.0","gateway":"10.0.0.1","describe":"LAN","describe_netplan":"dhcp ok","isdhcp":true},
 {"name":"eth2","mac":"02:00:00:00:00:12","address":"172.16.0.9","netmask":"255.255.255.0","describe":"LAN","describe_netplan":"static no carrier"}]})j");
    put(root.path() + NetworkManager::kWifiList,
        R"j({"netcard_info":[{"name":"wlan0","mac":"02:00:00:00:00:20","iswifi":true,"use":false,"hotname":"plant-wifi","passwd":"secret","address":"192.168.8.30","netmask":"255.255.255.0","describe":"WLAN","describe_netplan":"disabled"}]})j");

    CommandRunner& runner = CommandRunner::instance();
    const CommandRunner::Mode savedMode = runner.mode();
    runner.setMode(CommandRunner::Mode::Recording);
    // Stands for a scan that ran and ended with exit code 0, finding three networks. It is
    // registered before the dialogs are built.
    CommandResult scan;
    scan.started = scan.finished = true;
    scan.exitCode = 0;
    scan.out = "    ESSID:\"plant-wifi\"\n    ESSID:\"office\"\n    ESSID:\"line-3\"\n";
    runner.addCanned(QStringLiteral("iwlist"), scan);

    NetworkManager* nm = NetworkManager::getInstance();
    // The manager is a singleton: entries for eth0 and eth1 from the previous language's run would
    // otherwise still be here.
    nm->speedMap.clear();
    {
        NetworkSettingDialog dialog;
        gpNetDialog = &dialog;
        dialog.show();
        stu_speedinfo up;
        up.isactive = true;
        up.speed = QStringLiteral("1.50kb/s");
        // The map keeps its own copy, so up can be refilled for eth1 without changing eth0. The
        // other cards get no entry.
        nm->speedMap.insert(QStringLiteral("eth0"), up);
        up.speed = QStringLiteral("0.00b/s");
        up.isactive = false;
        nm->speedMap.insert(QStringLiteral("eth1"), up);
        dialog.slotTimeout_ChKState();
        // Set after the slot's call, so the picture shows the text for -1 whatever the slot did to
        // this label.
        dialog.lab_showstate->setText(NetworkSettingDialog::linkStateText(-1));
        QApplication::processEvents();
        g.save(&dialog, QStringLiteral("network_dialog"));

        const QMap<QString, stu_netinfo> cards = nm->readNetInfo();
        // On the stack although it has a parent: it is destroyed before the dialog, which
        // therefore never deletes it.
        Network_CardItem_SetDia wired(cards.value(QStringLiteral("eth0")), &dialog);
        wired.show();
        QApplication::processEvents();
        g.save(&wired, QStringLiteral("network_card_wired"));
        wired.hide();
        Network_CardItem_SetDia wifi(cards.value(QStringLiteral("wlan0")), &dialog);
        wifi.show();
        QApplication::processEvents();
        g.save(&wifi, QStringLiteral("network_card_wifi"));
        wifi.hide();
        dialog.hide();
        // The dialog is a local of this block, so the global pointer must be cleared before the
        // block ends.
        gpNetDialog = nullptr;
    }
    // The manager outlives this function, while the temporary root is removed on return.
    nm->speedTimer.stop();
    runner.clearCanned();
    runner.clearRecords();
    runner.setMode(savedMode);
    if (savedRoot.isEmpty())
        qunsetenv("MM_SYSROOT");
    else
        qputenv("MM_SYSROOT", savedRoot);
}
