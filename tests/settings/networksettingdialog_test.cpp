// The network settings dialog: its rows from the card lists, saving the cards, the client
// settings in ./cnt_net/config.json with the service restart, the link state and the ping tool.
#include "settings/networksettingdialog.h"

#include "core/globals.h"
#include "core/uitext.h"
#include "netsvc/drq_netmn.h"
#include "periphsupport.h"
#include "platform/sys/asyncchild.h"
#include "platform/sys/commandrunner.h"
#include "settings/network_carditem.h"
#include "settings/networkmanager.h"
#include "core/changejournal.h"
#include "core/savefailurerows.h"
#include "support/modalanswer.h"
#include "support/testsupport.h"
#include "widgets/edit.h"
#include "widgets/editip.h"
#include "widgets/textshowwidget.h"

#include <QCheckBox>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QTextBrowser>
#include <QTimer>
#include <QApplication>
#include <gtest/gtest.h>

namespace {

// Puts the test's root in front of an absolute path, so the card lists and /proc/net/dev are read
// and written there and not on the machine.
QString sys(const QString& abs)
{
    return mmtest::sysRoot() + abs;
}

// Lays out what a dialog loads: the live cards in /proc/net/dev, then the card lists. Call it
// before newDialog(), which reads them while the dialog is built.
void writeCards(const QStringList& live, const QByteArray& wired, const QByteArray& wifi = QByteArray())
{
    // The two header lines and lo are always there, so even a test with no live cards has one
    // interface that must not become a row.
    QByteArray dev = "Inter-|   Receive\n face |bytes    packets\n    lo:    1234      10    0\n";
    for (const QString& n : live)
        dev += n.toUtf8() + ":   5000      10    0    0    0     0          0         0        0       0\n";
    mmtest::writeFile(sys("/proc/net/dev"), dev);
    mmtest::writeFile(sys(NetworkManager::kWiredList), wired);
    // Without wifi content no wifi list is written at all, rather than an empty one.
    if (!wifi.isEmpty())
        mmtest::writeFile(sys(NetworkManager::kWifiList), wifi);
}

// A dialog of the test's own (the global one stays untouched), on a fresh manager.
std::unique_ptr<NetworkSettingDialog> newDialog()
{
    // The manager is a singleton, so the speeds and priority name of an earlier test would carry
    // over. They are cleared before the dialog is built, because loading the rows sets the
    // priority name again.
    NetworkManager* m = NetworkManager::getInstance();
    m->speedTimer.stop();
    m->speedMap.clear();
    m->priorityName.clear();
    gShowW = 1920;
    gShowH = 1080;
    return std::make_unique<NetworkSettingDialog>();
}

// A name without a row gives a null pointer, so ask only for cards that are both live and listed.
Network_CardItem* row(NetworkSettingDialog* d, const char* name)
{
    return static_cast<Network_CardItem*>(d->cardItems.value(QLatin1String(name)));
}

// A missing or unreadable file gives an empty object, so a check on its values fails instead of
// crashing.
QJsonObject fileObject(const QString& path)
{
    return QJsonDocument::fromJson(mmtest::readFile(path)).object();
}

} // namespace

TEST(NetDialog, RowsInNameOrderAndASaveWritesBothListsFromTheRows)
{
    // The cases are mixed on purpose: eth1 is listed before eth0, both claim priority, and gone0
    // is listed but not live.
    writeCards({"eth1", "eth0", "wlan0"},
               R"j({"netcard_info":[{"name":"eth1","ispriority":true,"address":"192.0.2.11"},{"name":"eth0","ispriority":true},{"name":"gone0"}]})j",
               R"j({"netcard_info":[{"name":"wlan0","iswifi":true,"use":false,"hotname":"plant"}]})j");
    auto d = newDialog();
    EXPECT_EQ(d->cardItems.keys(), (QStringList{"eth0", "eth1", "wlan0"}));
    EXPECT_EQ(d->findChild<QScrollArea*>("cardScroll")->widget()->height(), 3 * 130);
    EXPECT_EQ(NetworkManager::getInstance()->priorityName, "eth1") << "the last priority row in name order";
    // Loading the lists must not touch the network; only a save runs the script.
    EXPECT_TRUE(CommandRunner::instance().recorded().filter("kvomv20").isEmpty());

    // The address is changed in the row only, so finding it after the save shows that the rows,
    // not the old file, are the source.
    row(d.get(), "eth0")->info.address = QStringLiteral("192.0.2.10");
    d->slotUpdateAll();
    const QJsonArray wired = fileObject(sys(NetworkManager::kWiredList)).value("netcard_info").toArray();
    ASSERT_EQ(wired.size(), 2) << "gone0 has no row and is dropped";
    EXPECT_EQ(wired[0].toObject().value("name"), "eth0");
    // Both cards came in with priority, but just the one held in priorityName, eth1, keeps the
    // flag when saved.
    EXPECT_EQ(wired[0].toObject().value("ispriority"), false);
    EXPECT_EQ(wired[1].toObject().value("ispriority"), true);
    const QJsonArray wifi = fileObject(sys(NetworkManager::kWifiList)).value("netcard_info").toArray();
    ASSERT_EQ(wifi.size(), 1);
    EXPECT_EQ(wifi[0].toObject().value("use"), false);
    EXPECT_EQ(CommandRunner::instance().recorded().filter("kvomv20").size(), 1) << "the script runs after the save";
    EXPECT_EQ(row(d.get(), "eth0")->findChild<QLabel*>("labip")->text(), "192.0.2.10") << "reloaded";
}

// Apply, tapped on the dialog as the operator has it: open, in its modal loop.
void applyInOpenDialog(NetworkSettingDialog* d)
{
    // exec() blocks, so the save is queued first and runs once the modal loop turns. done(0) comes
    // after slotUpdateAll() returns, so a box opened by the save is answered before the dialog
    // closes.
    QTimer::singleShot(0, d, [d] {
        d->slotUpdateAll();
        d->done(0);
    });
    d->exec();
}

// A change of the card lists a cut left is settled before a new one, asked about over the dialog:
// a box under this window would be unseen and hold every tap. Set aside (its journal does not
// read), the save goes on.
TEST(NetDialog, ALeftChangeOfTheCardsIsAskedAboutOverTheDialog)
{
    writeCards({"eth0"}, R"j({"netcard_info":[{"name":"eth0","ispriority":true}]})j");
    mmtest::writeFile(ChangeJournal::folder() + QStringLiteral("/network.journal"), "{ damaged");
    // Guards the setup: with no pending journal no question would be asked, and the checks below
    // would test nothing.
    ASSERT_TRUE(ChangeJournal::pending(QStringLiteral("network")));
    auto d = newDialog();
    // The answerer has to exist before the dialog's loop starts, since applyInOpenDialog() returns
    // only after the box is closed.
    mmtest::ModalAnswer yes(1);
    applyInOpenDialog(d.get());
    ASSERT_EQ(yes.answered(), 1);
    EXPECT_EQ(yes.classNames(), QStringList{QStringLiteral("ChooseBox")});
    EXPECT_EQ(yes.parents().value(0), d.get()) << "the question stands behind the dialog";
    EXPECT_FALSE(ChangeJournal::pending(QStringLiteral("network")));
    EXPECT_EQ(fileObject(sys(NetworkManager::kWiredList)).value("netcard_info").toArray().size(), 1);
}

// Card lists that cannot be written are told over the dialog, in the box the dialog's modal loop
// lets the operator confirm; the lists stay as they were.
TEST(NetDialog, CardListsThatCannotBeWrittenAreToldOverTheDialog)
{
    fillLanguageTable();
    const QByteArray before = R"j({"netcard_info":[{"name":"eth0","ispriority":true}]})j";
    writeCards({"eth0"}, before);
    // A directory stands where the save needs its new file, and its child keeps it from being
    // simply removed. Unlike file permissions, this also stops a test run as root.
    ASSERT_TRUE(QDir().mkpath(sys(NetworkManager::kWiredList) + QStringLiteral(".apply.new/in-the-way")));
    auto d = newDialog();
    // Makes the rows differ from the file, so an unchanged file at the end means the write really
    // failed.
    row(d.get(), "eth0")->info.address = QStringLiteral("192.0.2.10");
    mmtest::ModalAnswer told(1);
    applyInOpenDialog(d.get());
    ASSERT_EQ(told.answered(), 1);
    EXPECT_EQ(told.classNames(), QStringList{QStringLiteral("WarnBox")}) << "the dialog's loop held the message";
    EXPECT_EQ(told.text(), gaLanStr[SaveFailureRow::kNetworkNotSaved][gLan]);
    EXPECT_EQ(told.parents().value(0), d.get()) << "the message stands behind the dialog";
    EXPECT_EQ(mmtest::readFile(sys(NetworkManager::kWiredList)), before);
}

TEST(NetDialog, MarksFollowTheSamplerOnlyWhileShown)
{
    writeCards({"eth0", "eth1"}, R"j({"netcard_info":[{"name":"eth0"},{"name":"eth1"}]})j");
    auto d = newDialog();
    // Only eth0 gets a sample. eth1 has no entry in the speed map and must show as inactive, with
    // a red frame and no speed.
    stu_speedinfo up;
    up.isactive = true;
    up.speed = QStringLiteral("1.50kb/s");
    NetworkManager::getInstance()->speedMap.insert("eth0", up);
    d->slotTimeout_ChKState();
    EXPECT_TRUE(row(d.get(), "eth0")->labSpeed->text().isEmpty()) << "hidden: nothing";
    d->show();
    d->slotTimeout_ChKState();
    EXPECT_EQ(row(d.get(), "eth0")->labSpeed->text(), "1.50kb/s");
    EXPECT_TRUE(row(d.get(), "eth0")->styleSheet().contains("solid green"));
    EXPECT_TRUE(row(d.get(), "eth1")->styleSheet().contains("solid red"));
    EXPECT_TRUE(row(d.get(), "eth1")->labSpeed->text().isEmpty());
    EXPECT_TRUE(NetworkManager::getInstance()->speedTimer.isActive());
    d->hide();
}

TEST(NetDialog, LinkStateTexts)
{
    fillLanguageTable();
    const int saved = gLan;
    for (int lang : {0, 1}) {
        gLan = lang;
        // The table rows do not follow the order of the states, for example -1 is row 605 but -2
        // is row 603. States 1 and 0 share row 607.
        const struct { int state; int row; } cases[] = {{-1, 605}, {-2, 603}, {-3, 604}, {-4, 606}, {1, 607}, {0, 607}};
        for (const auto& c : cases)
            EXPECT_EQ(NetworkSettingDialog::linkStateText(c.state), gaLanStr[c.row][lang]) << c.state;
    }
    // The loop compares the function with the same table it reads from, so two literal English
    // texts pin the table's content as well.
    gLan = 1;
    EXPECT_EQ(NetworkSettingDialog::linkStateText(-1), "Networking program not started");
    EXPECT_EQ(NetworkSettingDialog::linkStateText(-2), "Unsuccessful communication with Qrn");
    gLan = saved;
}

TEST(NetDialog, ClientSettingsReadOnlyWithTheirTypes)
{
    writeCards({}, R"j({"netcard_info":[]})j");
    // Each value tests a type: the number 12 is no device name and leaves the field empty, the
    // string "true" does not tick the box, and a real true does.
    mmtest::writeFile("cnt_net/config.json",
                      R"j({"devicename":12,"serveraddr":"192.0.2.7","device_workapifunc":"true","device_worknetfunc":true})j");
    auto d = newDialog();
    EXPECT_EQ(d->editDeviceName->text(), "");
    EXPECT_EQ(d->editServer->getAddress(), "192.0.2.7");
    EXPECT_EQ(d->editPingAddr->text(), "192.0.2.7");
    EXPECT_FALSE(d->chkApiFunc->isChecked());
    EXPECT_TRUE(d->chkNetFunc->isChecked());
    EXPECT_TRUE(d->cardItems.isEmpty());
    // The ping target follows every change of the server address.
    d->editPingAddr->setText("typed");
    // Changing the last octet from 7 to 9 replaces even a target typed by hand, so "typed" becomes
    // 192.0.2.9.
    d->editServer->octets[3]->setText("9");
    EXPECT_EQ(d->editPingAddr->text(), "192.0.2.9");
}

TEST(NetDialog, PingFillsThePanelAndEndsWithItOrWithTheDialog)
{
    writeCards({}, R"j({"netcard_info":[]})j");
    CommandResult canned;
    canned.started = canned.finished = true;
    canned.exitCode = 0;
    canned.out = "PING 192.0.2.7 56(84) bytes of data.\n64 bytes from 192.0.2.7: icmp_seq=1\n";
    // The pattern matches the whole command line from its start, so the ping gets this output
    // without any real traffic.
    CommandRunner::instance().addCanned("^ping ", canned);
    auto d = newDialog();
    d->show();
    // Refused targets: empty, one that reads as an option, and one that hides an option behind a
    // leading space. None may reach the command runner.
    for (const char* bad : {"", "-f", " -c1 x"}) {
        d->editPingAddr->setText(bad);
        d->slotStartPing();
        EXPECT_FALSE(d->pingProcess->isRunning()) << bad;
        EXPECT_FALSE(d->pingTimer->isActive()) << bad;
    }
    EXPECT_TRUE(CommandRunner::instance().recorded().filter("ping").isEmpty());

    d->editPingAddr->setText("192.0.2.7");
    d->slotStartPing();
    EXPECT_EQ(CommandRunner::instance().recorded().filter("ping"), QStringList{"ping 192.0.2.7"});
    EXPECT_TRUE(d->pingPanel->isVisible());
    // The output reaches the panel through the event loop, so it has to be waited for.
    ASSERT_TRUE(mmtest::waitUntil([&] { return d->pingPanel->textBrowser->toPlainText().contains("icmp_seq=1"); }));
    EXPECT_TRUE(d->pingPanel->textBrowser->toPlainText().startsWith("PING 192.0.2.7"));
    d->hide();
    EXPECT_FALSE(d->pingPanel->isVisible());
    EXPECT_FALSE(d->pingPanel->textBrowser->toPlainText().isEmpty()) << "hiding keeps the text";
    d->show();
    // Hiding the dialog took the panel down with its text kept, so it is shown again before the
    // other way of ending, its own close signal, is tried.
    d->pingPanel->show();
    emit d->pingPanel->sigHideWidget();
    EXPECT_TRUE(d->pingPanel->textBrowser->toPlainText().isEmpty()) << "closing the panel empties it";
    d->hide();
}

// The card editor is a window of its own: it opens in the middle of the network dialog, on the
// screen, not at the dialog's offsets from the screen's corner.
TEST(NetDialog, TheCardEditorOpensCentredOnTheDialog)
{
    writeCards({"eth1"}, R"j({"netcard_info":[{"name":"eth1","address":"192.0.2.11","netmask":"255.255.255.0"}]})j");
    auto d = newDialog();
    d->show();
    // The global points to this dialog only during the edit. It is restored before d is destroyed,
    // or it would be left dangling.
    NetworkSettingDialog* const saved = gpNetDialog;
    gpNetDialog = d.get();
    QRect at;
    QTimer poll;
    // slotChgCardInfo() blocks in the editor's modal loop, so a repeating timer inside that loop
    // waits for the editor, notes its place while it is still open and closes it with 0.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* editor = qobject_cast<Network_CardItem_SetDia*>(QApplication::activeModalWidget())) {
            at = editor->frameGeometry();
            editor->done(0);
        }
    });
    poll.start(20);
    row(d.get(), "eth1")->slotChgCardInfo();
    poll.stop();
    gpNetDialog = saved;
    const QRect frame = d->frameGeometry();
    // On the 1920x1080 screen the dialog's centre is (960, 540). An 800x500 editor centred there
    // starts at 960 - 400 = 560 and 540 - 250 = 290. Adding the dialog's offset (320, 60) a second
    // time, or leaving it out, would miss that point.
    EXPECT_EQ(frame.topLeft(), QPoint(320, 60));
    EXPECT_EQ(at.size(), QSize(800, 500));
    EXPECT_EQ(at.topLeft(), QPoint(560, 290));
    EXPECT_TRUE(frame.contains(at));
}
