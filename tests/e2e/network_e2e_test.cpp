// The network settings dialog of the real appliance, reached by touch from the settings: its API
// switch turns the HTTP API on port 10100 from refusing (403) to answering (200), applied by the
// refresh button with the dialog left open, and back by the OK button, which closes it.
#include "../netsvc/e2e/apicurl.h"

#include "support/appliance.h"
#include "support/testsupport.h"

#include <QJsonDocument>
#include <QImage>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <functional>

namespace {

// Where the finger goes on the 1920 x 1080 screen.
constexpr QPoint kCameraView{400, 400};        // brings the side menu
constexpr QPoint kSettingsButton{1800, 320};   // the side menu's settings
constexpr QPoint kNetworkButton{810, 955};     // the settings' network button
constexpr QPoint kApiSwitch{1048, 221};        // the dialog (1280 x 960, centred): the API switch
constexpr QPoint kRefreshButton{1542, 169};
constexpr QPoint kOkButton{1542, 90};

bool tap(mmtest::Appliance& app, QPoint p)
{
    return app.tap(p.x(), p.y());
}

// Grabs the screen until `shows` holds for it (at most 15 s).
bool screenShows(const mmtest::Appliance& app, const std::function<bool(const QImage&)>& shows)
{
    return app.waitForScreen(mmtest::programDir() + QStringLiteral("/screen.png"),
                             [&](const QImage& s) { return s.width() == 1920 && shows(s); });
}
bool blueAt(const QImage& s, int x, int y, int by)
{
    const QColor c = s.pixelColor(x, y);
    return c.blue() > c.red() + by;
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
    ASSERT_TRUE(tap(app, kCameraView));
    ASSERT_TRUE(screenShows(app, [](const QImage& s) { return s.pixel(1700, 300) == qRgb(50, 47, 47); })) << "the side menu";
    ASSERT_TRUE(tap(app, kSettingsButton));
    ASSERT_TRUE(screenShows(app, [](const QImage& s) { return blueAt(s, 960, 90, 40); })) << "the settings";
    ASSERT_TRUE(tap(app, kNetworkButton));
    ASSERT_TRUE(screenShows(app, [](const QImage& s) { return !blueAt(s, 1000, 400, 15); })) << "the network dialog";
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
    EXPECT_TRUE(screenShows(app, [](const QImage& s) { return blueAt(s, 1000, 400, 15); })) << "the dialog is closed";
}

} // namespace
