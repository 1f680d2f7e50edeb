// The network settings dialog against real cards in a private network namespace: two veth pairs to a peer namespace (192.0.2.0/24), our network configuration script run for
// real, ifconfig sampled for real, ping of the peer.
#include "settings/network_carditem.h"
#include "settings/networkmanager.h"
#include "settings/networksettingdialog.h"

#include "core/globals.h"
#include "netsvc/drq_netmn.h"
#include <QJsonDocument>
#include <QJsonObject>
#include "periphsupport.h"
#include "platform/sys/asyncchild.h"
#include "platform/sys/commandrunner.h"
#include "support/testsupport.h"
#include "widgets/edit.h"
#include "widgets/editip.h"
#include "widgets/textshowwidget.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace {

QString ipv4Of(const QString& iface)
{
    QByteArray out;
    periph::sh(QStringLiteral("ip -4 addr show dev %1").arg(iface), &out);
    return QString::fromUtf8(out);
}

bool procAlive(qint64 pid)
{
    return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

} // namespace

TEST(NetDialogNetns, AStaticEditIsAppliedForRealAndTheRowsFollowTheCards)
{
    MM_IN_OWN_NETNS();
    periph::PeerNamespace peer;
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(peer.addLink("veth0", "02:00:00:00:42:01", "192.0.2.1/24", "veth1", "02:00:00:00:42:02", "192.0.2.2/24"));
    // A second card (no dummy cards here: the kernel has no module for them): another veth pair.
    ASSERT_TRUE(peer.addLink("dummy0", "02:00:00:00:42:03", "198.51.100.1/24", "dummy1", "02:00:00:00:42:04",
                             "198.51.100.2/24"));

    // Our script in the program folder, the lists under the test's root.
    QDir().mkpath("cnt_net");
    ASSERT_TRUE(QFile::copy(mmtest::sourceDir() + "/data/cnt_net/kvomv20_upnetcard.py", "cnt_net/kvomv20_upnetcard.py"));
    mmtest::writeFile(mmtest::sysRoot() + NetworkManager::kWiredList,
                      R"j({"netcard_info":[{"name":"veth0","address":"192.0.2.1","netmask":"255.255.255.0"},
                                           {"name":"dummy0","address":"198.51.100.1","netmask":"255.255.255.0"}]})j");
    CommandRunner::instance().setMode(CommandRunner::Mode::Real);
    gShowW = 1920;
    gShowH = 1080;
    NetworkManager::getInstance()->speedMap.clear();
    auto* dialog = new NetworkSettingDialog();
    gpNetDialog = dialog;
    ASSERT_EQ(dialog->cardItems.keys(), (QStringList{"dummy0", "veth0"}));
    auto* dummy = static_cast<Network_CardItem*>(dialog->cardItems.value("dummy0"));
    auto* veth = static_cast<Network_CardItem*>(dialog->cardItems.value("veth0"));

    // An edit to a static address, confirmed: both lists written, the script run, the address
    // on the card and in the reloaded row.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll] {
        auto* dia = qobject_cast<Network_CardItem_SetDia*>(QApplication::activeModalWidget());
        if (!dia)
            return;
        poll->stop();
        poll->deleteLater();
        dia->findChild<EditIP*>("IPAddressEdite_IP")->setAddress("198.51.100.5");
        dia->done(1);
    });
    poll->start(20);
    dummy->slotChgCardInfo();
    ASSERT_TRUE(mmtest::waitUntil([&] { return dummy->findChild<QLabel*>("labip")->text() == "198.51.100.5"; }, 60000))
        << mmtest::readFile(mmtest::sysRoot() + NetworkManager::kWiredList).toStdString();
    EXPECT_TRUE(ipv4Of("dummy0").contains("198.51.100.5/24")) << ipv4Of("dummy0").toStdString();
    EXPECT_TRUE(QFileInfo::exists(mmtest::sysRoot() + NetworkManager::kWifiList));
    EXPECT_TRUE(dummy->findChild<QLabel*>("labtip")->text().startsWith("LAN(")) << "the script's description";

    // Traffic over the veth turns its mark green with a speed.
    dialog->show();
    std::unique_ptr<QProcess> flood = peer.start("ping", {"-i", "0.2", "-s", "1200", "192.0.2.1"}, QProcessEnvironment::systemEnvironment());
    EXPECT_TRUE(mmtest::waitUntil([&] {
        return veth->styleSheet().contains("solid green") && veth->labSpeed->text().endsWith("b/s");
    }, 12000)) << veth->labSpeed->text().toStdString();
    flood->kill();
    flood->waitForFinished(2000);

    // Ping of the peer fills the panel; closing the panel ends it.
    dialog->editPingAddr->setText("192.0.2.2");
    dialog->slotStartPing();
    const qint64 pid = dialog->pingProcess->processId();
    ASSERT_TRUE(procAlive(pid));
    EXPECT_TRUE(mmtest::waitUntil([&] { return dialog->pingPanel->textBrowser->toPlainText().contains("bytes from 192.0.2.2"); }, 8000));
    emit dialog->pingPanel->sigHideWidget();
    EXPECT_TRUE(mmtest::waitUntil([&] { return !procAlive(pid); }, 3000));
    EXPECT_TRUE(dialog->pingPanel->textBrowser->toPlainText().isEmpty());

    // Hiding the dialog ends ping and keeps the text.
    dialog->slotStartPing();
    const qint64 pid2 = dialog->pingProcess->processId();
    ASSERT_TRUE(mmtest::waitUntil([&] { return dialog->pingPanel->textBrowser->toPlainText().contains("bytes from"); }, 8000));
    dialog->hide();
    EXPECT_TRUE(mmtest::waitUntil([&] { return !procAlive(pid2); }, 3000));
    EXPECT_FALSE(dialog->pingPanel->textBrowser->toPlainText().isEmpty());

    // A target that reads as an option starts nothing.
    dialog->show();
    dialog->editPingAddr->setText("-f");
    dialog->slotStartPing();
    EXPECT_FALSE(dialog->pingProcess->isRunning());
    dialog->hide();
    gpNetDialog = nullptr;
    delete dialog;
}

TEST(NetDialogNetns, RefreshAndOkSaveTheClientSettingsAndRestartTheServicesCancelLeavesTheFile)
{
    MM_IN_OWN_NETNS();  // the HTTP API listens on port 10100
    QDir().mkpath("cnt_net");
    mmtest::writeFile(mmtest::sysRoot() + NetworkManager::kWiredList, R"j({"netcard_info":[]})j");
    const QByteArray before = R"j({"foreign":{"keep":[1,2]},"serverport":"9999","workspace":"/root/bin-ZAV/cnt_net/workspace/","devicename":"press7"})j";
    mmtest::writeFile("cnt_net/config.json", before);
    gShowW = 1920;
    gShowH = 1080;
    auto* dialog = new NetworkSettingDialog();
    EXPECT_EQ(dialog->editDeviceName->text(), "press7");

    // Cancel: the file stays byte for byte.
    dialog->chkApiFunc->setChecked(true);
    QTimer::singleShot(50, dialog, &QDialog::reject);
    EXPECT_EQ(dialog->exec(), 0);
    EXPECT_EQ(mmtest::readFile("cnt_net/config.json"), before);

    // Refresh with the API off: written, services restarted, the dialog stays open.
    dialog->show();
    dialog->chkApiFunc->setChecked(false);
    dialog->editServer->setAddress("192.0.2.7");
    dialog->editServer->octets[2]->clear();
    dialog->btnRefresh->click();
    EXPECT_TRUE(dialog->isVisible());
    QJsonObject o = QJsonDocument::fromJson(mmtest::readFile("cnt_net/config.json")).object();
    EXPECT_EQ(o.value("serveraddr"), "192.0.0.7") << "an empty octet is written as 0";
    EXPECT_EQ(o.value("serverport"), "10432");
    EXPECT_EQ(o.value("device_workapifunc"), false);
    EXPECT_EQ(o.value("videoapp_dir"), "/root/bin-ZAV/cnt_net/");
    EXPECT_EQ(o.value("workspace"), "/root/bin-ZAV/cnt_net/workspace/");
    EXPECT_EQ(QJsonDocument(o.value("foreign").toObject()).toJson(QJsonDocument::Compact), R"j({"keep":[1,2]})j");
    // curl while the event loop runs: the API is served in this thread.
    QProcess curl;
    curl.start("curl", {"-s", "-m", "10", "-o", "/dev/null", "-w", "%{http_code}", "http://127.0.0.1:10100/v18/http/get_product_infos"});
    mmtest::waitUntil([&] { return curl.state() == QProcess::NotRunning; }, 12000);
    EXPECT_EQ(curl.readAllStandardOutput(), "403") << "the API answers, refusing while its switch is off";
    EXPECT_EQ(DRQ_NETMN::getInstance()->device_workapifunc, false);

    // OK with the switch on: the same, and the dialog closes.
    dialog->chkApiFunc->setChecked(true);
    QTimer::singleShot(50, dialog, &CComp_DialogFrame::acceptDialog);
    const int result = dialog->exec();
    EXPECT_EQ(result, 1);
    if (result == 1)
        dialog->slotUpdateQRN();  // what the settings dialog does on acceptance
    EXPECT_FALSE(dialog->isVisible());
    o = QJsonDocument::fromJson(mmtest::readFile("cnt_net/config.json")).object();
    EXPECT_EQ(o.value("device_workapifunc"), true);
    EXPECT_EQ(DRQ_NETMN::getInstance()->device_workapifunc, true);
    delete dialog;
}
