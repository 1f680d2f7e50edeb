// The settings dialog in the real appliance: a press on the camera views brings the side menu,
// its settings button opens the dialog over the main window, which goes from all three cameras
// to camera 0 alone, and camera 0 (only it) is handed the image settings the camera page loads.
// The screens are kept in build/gallery.
#include "support/appliance.h"
#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <gtest/gtest.h>
#include <functional>

namespace {

QStringList calls(mmtest::Appliance& app, int camera)
{
    const QString reply = app.camera(QStringLiteral("calls %1").arg(camera));
    QStringList out;
    if (!reply.startsWith(QStringLiteral("ok ")))
        return out;
    for (const QJsonValue& v : QJsonDocument::fromJson(reply.mid(3).toUtf8()).array())
        out << v.toString();
    return out;
}

bool hasExposure(const QStringList& calls)
{
    for (const QString& c : calls)
        if (c.startsWith(QStringLiteral("setExposure ")))
            return true;
    return false;
}

} // namespace

TEST(SettingsE2E, TheSideMenuOpensTheSettingsOnCameraZero)
{
    mmtest::Appliance app;
    app.options.cameras = 3;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));  // start-up behind
    const QString outDir = mmtest::galleryDir();
    QDir().mkpath(outDir);
    // Grabs the screen until it shows what the step waits for; the picture is kept in the gallery.
    auto shot = [&](const QString& name, const std::function<bool(const QImage&)>& shows) {
        const QString path = outDir + QStringLiteral("/e2e_") + name + QStringLiteral(".png");
        EXPECT_TRUE(app.waitForScreen(path, shows)) << name.toStdString();
        return QImage(path);
    };
    // The dialog's title band lies at its top edge, 65 pixels down on the 1920 x 1080 screen.
    const auto titleBand = [](const QImage& s) {
        const QColor band = s.width() == 1920 ? s.pixelColor(960, 90) : QColor();
        return band.blue() > band.red() + 40;
    };

    ASSERT_TRUE(app.tap(400, 400));  // a camera view: the side menu comes, its buttons dark grey
    shot(QStringLiteral("settings_sidemenu"), [](const QImage& s) {
        return s.width() == 1920 && s.pixel(1700, 140) == qRgb(50, 47, 47) && s.pixel(1700, 300) == qRgb(50, 47, 47);
    });
    for (int c = 0; c < 3; ++c)
        app.camera(QStringLiteral("clear-calls %1").arg(c));
    ASSERT_TRUE(app.tap(1800, 320));  // the settings button
    // Opening loads the camera page: camera 0 is told its image settings.
    QElapsedTimer waited;
    waited.start();
    while (!hasExposure(calls(app, 0)) && waited.elapsed() < 5000)
        QThread::msleep(100);
    const QImage screen = shot(QStringLiteral("settings_open"), titleBand);
    EXPECT_TRUE(hasExposure(calls(app, 0))) << calls(app, 0).join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(hasExposure(calls(app, 1)));
    EXPECT_FALSE(hasExposure(calls(app, 2)));
    const QColor band = screen.pixelColor(960, 90);
    EXPECT_GT(band.blue(), band.red() + 40) << "title band at (960, 90)";
}
