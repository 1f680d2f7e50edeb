// The network settings dialog of the real appliance, reached by touch from the settings: its API
// switch turns the HTTP API on port 10100 from refusing (403) to answering (200), applied by the
// refresh button with the dialog left open, and back by the OK button, which closes it. The boxes
// its card editor and its save raise stand over those windows, where the finger reaches them.
#include "../netsvc/e2e/apicurl.h"

#include "support/appliance.h"
#include "support/screenstates.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QImage>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <functional>

namespace {

// Where the finger goes on the 1920 x 1080 screen.
constexpr QPoint kNetCameraView{400, 400};        // brings the side menu
constexpr QPoint kSettingsButton{1800, 320};   // the side menu's settings
constexpr QPoint kNetworkButton{810, 955};     // the settings' network button
constexpr QPoint kApiSwitch{1048, 221};        // the dialog (1280 x 960, centred): the API switch
constexpr QPoint kRefreshButton{1542, 169};
constexpr QPoint kOkButton{1542, 90};
// The dialog's rows of cards, 130 px apart: the first row's edit button.
constexpr QPoint kFirstCardEdit{977, 212};
constexpr int kCardRow = 130;
// The card editor of a wired card (800 x 500), centred on the dialog: its OK and Cancel in its
// title bar.
const QRect kCardEditor(560, 290, 800, 500);
constexpr QPoint kCardEditorOk{560 + 740, 290 + 30};
constexpr QPoint kCardEditorCancel{560 + 620, 290 + 30};
// The network dialog itself (1280 x 960, centred).
const QRect kNetworkDialog(320, 60, 1280, 960);

bool tap(mmtest::Appliance& app, QPoint p)
{
    return app.tap(p.x(), p.y());
}

// Grabs the screen until `shows` holds for it (at most 15 s); a named screen is kept in the gallery
// (e2e_network_<name>.png).
bool screenShows(const mmtest::Appliance& app, const std::function<bool(const QImage&)>& shows, const char* name = nullptr)
{
    QString png = mmtest::programDir() + QStringLiteral("/screen.png");
    if (name) {
        QDir().mkpath(mmtest::galleryDir());
        png = mmtest::galleryDir() + QStringLiteral("/e2e_network_%1.png").arg(QLatin1String(name));
    }
    return app.waitForScreen(png, [&](const QImage& s) { return s.width() == 1920 && shows(s); });
}
bool blueAt(const QImage& s, int x, int y, int by)
{
    const QColor c = s.pixelColor(x, y);
    return c.blue() > c.red() + by;
}

// The network dialog's grey over the settings' dark blue.
bool networkDialogShown(const QImage& s)
{
    return !blueAt(s, 1000, 400, 15);
}

// The status of get_product_infos once it is `want`, or the last one after 10 s: the services
// restart after the settings file is written.
int apiStatus(int want)
{
    int status = 0;
    mmtest::waitUntil([&] { return (status = apicurl::curl(QStringLiteral("get_product_infos")).status) == want; }, 10000);
    return status;
}

bool apiSwitchInFile(const mmtest::Appliance& app)
{
    return QJsonDocument::fromJson(mmtest::readFile(app.path(QStringLiteral("cnt_net/config.json"))))
        .object()
        .value(QStringLiteral("device_workapifunc"))
        .toBool();
}

TEST(NetworkE2E, TheApiSwitchOfTheNetworkDialogOpensAndClosesTheApi)
{
    mmtest::Appliance app;
    app.prepare();
    mmtest::writeFile(app.path(QStringLiteral("cnt_net/config.json")),
                      QJsonDocument(QJsonObject{{"devicename", "press7"}, {"device_workapifunc", false}}).toJson());
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    // The network services start after the ready row; the notification is the start-up's last step.
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    EXPECT_EQ(apicurl::curl(QStringLiteral("get_product_infos")).status, 403);

    // Each tap waits for the screen it asked for: the side menu (its dark grey buttons), the
    // settings (their title band), the network dialog (its grey over the settings' dark blue).
    ASSERT_TRUE(tap(app, kNetCameraView));
    ASSERT_TRUE(screenShows(app, [](const QImage& s) { return s.pixel(1700, 300) == qRgb(50, 47, 47); })) << "the side menu";
    ASSERT_TRUE(tap(app, kSettingsButton));
    ASSERT_TRUE(screenShows(app, [](const QImage& s) { return blueAt(s, 960, 90, 40); })) << "the settings";
    ASSERT_TRUE(tap(app, kNetworkButton));
    ASSERT_TRUE(screenShows(app, networkDialogShown)) << "the network dialog";
    ASSERT_TRUE(tap(app, kApiSwitch));
    QThread::msleep(600);
    EXPECT_FALSE(apiSwitchInFile(app)) << "ticking alone writes nothing";
    ASSERT_TRUE(tap(app, kRefreshButton));
    EXPECT_TRUE(mmtest::waitUntil([&] { return apiSwitchInFile(app); }, 10000));
    EXPECT_EQ(apiStatus(200), 200) << "the API answers once its switch is on";

    // Untick and OK: written, the services restarted again, the dialog gone.
    ASSERT_TRUE(tap(app, kApiSwitch));
    ASSERT_TRUE(tap(app, kOkButton));
    EXPECT_TRUE(mmtest::waitUntil([&] { return !apiSwitchInFile(app); }, 10000));
    EXPECT_EQ(apiStatus(403), 403);
    // The settings' dark blue shows again where the dialog's grey stood.
    EXPECT_TRUE(screenShows(app, [](const QImage& s) { return !networkDialogShown(s); })) << "the dialog is closed";
}

// The card editor's refusal of an address that cannot work, and the question about a change of
// the card lists an earlier run left, each over the window that raised it: the box's frame and
// buttons on the screen within that window, its button answering it. Behind its window the box
// would be unseen and hold every tap.
TEST(NetworkE2E, TheBoxesOfTheCardEditorAndOfTheSaveStandOverThemAndTakeTheirTaps)
{
    mmtest::Appliance app;
    app.prepare();
    // Two wired cards: cd0 as it can work, cd1 on its subnet's broadcast address.
    const QString root = mmtest::sysRoot();
    mmtest::writeFile(root + QStringLiteral("/proc/net/dev"),
                      "Inter-|   Receive |  Transmit\n face |bytes packets\n    lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                      "   cd0: 1000 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 0\n   cd1: 1000 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 0\n");
    const QByteArray wired =
        R"j({"netcard_info":[{"name":"cd0","address":"10.9.9.2","netmask":"255.255.255.0","gateway":"10.9.9.1","isdhcp":false,"iswifi":false,"ispriority":true},)j"
        R"j({"name":"cd1","address":"10.9.8.255","netmask":"255.255.255.0","gateway":"","isdhcp":false,"iswifi":false,"ispriority":false}]})j";
    mmtest::writeFile(root + QStringLiteral("/etc/netplan/netplan_prejson.txt"), wired);
    mmtest::writeFile(root + QStringLiteral("/etc/netplan/wifi_prejson.txt"), R"j({"netcard_info":[]})j");
    // A change of the card lists an earlier run left, its journal unreadable.
    mmtest::writeFile(app.path(QStringLiteral(".changes/network.journal")), "{ damaged");
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));

    const QString png = mmtest::programDir() + QStringLiteral("/screen.png");
    // The start-up could neither finish nor undo it, and says so.
    ASSERT_TRUE(mmtest::confirmMessageBox(app, png)) << "no word of the left change at the start";
    const auto boxOver = [](const QRect& window) {
        return [window](const QImage& s) {
            const mmtest::BoxOnScreen box = mmtest::boxOnScreen(s);
            return !box.buttons.isEmpty() && window.contains(box.frame.center());
        };
    };
    const auto cardEditorShown = [](const QImage& s) {
        // Its frame's bottom line.
        for (int x = kCardEditor.left() + 5; x < kCardEditor.right() - 5; x += 10)
            if (s.pixel(x, kCardEditor.bottom()) != qRgb(0xbd, 0xbd, 0xbd))
                return false;
        return true;
    };
    ASSERT_TRUE(tap(app, kNetCameraView));
    ASSERT_TRUE(screenShows(app, mmtest::sideMenuShown)) << "the side menu";
    ASSERT_TRUE(tap(app, kSettingsButton));
    ASSERT_TRUE(screenShows(app, mmtest::settingsShown)) << "the settings";
    ASSERT_TRUE(tap(app, kNetworkButton));
    ASSERT_TRUE(screenShows(app, networkDialogShown)) << "the network dialog";

    // cd1's editor: OK refuses its address and says why, over the editor; Confirm answers it and
    // leaves the editor up, Cancel closes it.
    ASSERT_TRUE(tap(app, kFirstCardEdit + QPoint(0, kCardRow)));
    ASSERT_TRUE(screenShows(app, cardEditorShown, "cd1_editor")) << "cd1's editor";
    ASSERT_TRUE(tap(app, kCardEditorOk));
    ASSERT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("card editor: .*10\\.9\\.8\\.255")), 10000));
    EXPECT_TRUE(screenShows(app, boxOver(kCardEditor), "cd1_refused")) << "the reason is not seen over the card editor";
    ASSERT_TRUE(mmtest::tapBoxButton(app, png, 0));
    EXPECT_TRUE(screenShows(app, [](const QImage& s) { return mmtest::boxOnScreen(s).frame.isNull(); }, "cd1_answered"))
        << "the reason's box did not take the tap";
    ASSERT_TRUE(screenShows(app, cardEditorShown)) << "the refused editor closed";
    ASSERT_TRUE(tap(app, kCardEditorCancel));
    ASSERT_TRUE(screenShows(app, [&](const QImage& s) { return !cardEditorShown(s); }, "cd1_cancelled")) << "Cancel did not close the editor";

    // cd0's editor confirmed: before the lists are written the left change is asked about, over
    // the dialog; yes sets it aside and the save goes on.
    ASSERT_TRUE(tap(app, kFirstCardEdit));
    ASSERT_TRUE(screenShows(app, cardEditorShown, "cd0_editor")) << "cd0's editor";
    ASSERT_TRUE(tap(app, kCardEditorOk));
    EXPECT_TRUE(screenShows(app, [&](const QImage& s) { return mmtest::questionShown(s) && boxOver(kNetworkDialog)(s); }, "left_change_question"))
        << "the question about the left change is not seen over the network dialog";
    ASSERT_TRUE(mmtest::tapBoxButton(app, png, 0));
    EXPECT_TRUE(mmtest::waitUntil([&] { return !QFileInfo::exists(app.path(QStringLiteral(".changes/network.journal"))); }, 10000))
        << "the answer did not settle the left change";
    EXPECT_TRUE(mmtest::waitUntil([&] { return mmtest::readFile(root + QStringLiteral("/etc/netplan/netplan_prejson.txt")) != wired; }, 10000))
        << "the card lists were not written after the answer";
    EXPECT_TRUE(screenShows(app, [](const QImage& s) { return mmtest::boxOnScreen(s).frame.isNull() && networkDialogShown(s); }, "saved"))
        << "a box is left, or the dialog closed";
}

} // namespace
