// The settings dialog in the real appliance: a press on the camera views brings the side menu,
// its settings button opens the dialog over the main window, which goes from all three cameras
// to camera 0 alone, and camera 0 (only it) is handed the image settings the camera page loads.
// The screens are kept in build/gallery. On the 1024 x 768 screen the dialog fills the screen and
// its page scrolls: there the language is changed and a change confirmed by touch alone, every
// place read off the screen.
#include "support/appliance.h"
#include "support/gallery.h"
#include "support/screenstates.h"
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

namespace {

// The texts the small screen's case looks for, as the toolkit draws them: the language choice
// and its list (25 px), a check box's caption (28 px), a page title (30 px).
const QString kChinese = QStringLiteral("简体中文");
const QString kEnglish = QStringLiteral("English");

// Within the settings page (below the title band, above the page buttons, left of the scroll bar).
QRect pageArea(const QImage& s)
{
    const QRect band = mmtest::settingsTitleBand(s);
    const QVector<QRect> buttons = mmtest::settingsPageButtons(s);
    const QRect bar = mmtest::settingsScrollBar(s);
    if (band.isNull() || buttons.isEmpty())
        return {};
    const int right = bar.isNull() ? s.width() - 1 : bar.left() - 1;
    return QRect(QPoint(0, band.bottom() + 1), QPoint(right, buttons.first().top() - 1));
}

} // namespace

TEST(SettingsE2E, OnTheSmallScreenTheLanguageIsChangedAndAChangeConfirmedByTouchAlone)
{
    mmtest::Appliance app;
    app.options.screen = QStringLiteral("1024x768");
    app.options.env.insert(QStringLiteral("MM_DESK"), QStringLiteral("1"));  // the restart as on a desk
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    const QString shot = app.path(QStringLiteral("screen.png"));
    const auto keep = [&](const QString& name) {
        mmtest::keepInGallery(shot, QStringLiteral("e2e_small_") + name + QStringLiteral(".png"));
    };
    // The side menu from a touch on the camera picture, then its System Param button.
    const auto openSettings = [&] {
        if (!mmtest::tapUntilShown(app, QPoint(300, 300), shot, mmtest::sideMenuShown))
            return false;
        const QVector<QRect> menu = mmtest::sideMenuButtons(QImage(shot));
        return menu.size() >= 5 && mmtest::tapUntilShown(app, menu[2].center(), shot, mmtest::settingsShown);
    };
    // The text on the page, the page scrolled down by a touch on its scroll bar until it shows it.
    const auto onPage = [&](const QString& text, int px) {
        const auto found = [&](const QImage& s) { return !mmtest::findText(s, text, px, pageArea(s)).isNull(); };
        if (!app.screenshot(shot))
            return QRect();
        for (int step = 0; step < 4 && !found(QImage(shot)); ++step) {
            const QRect bar = mmtest::settingsScrollBar(QImage(shot));
            if (bar.isNull() || !app.tap(bar.center().x(), bar.bottom() - 40) || !app.waitForScreen(shot, found, 5000))
                continue;
        }
        const QImage s(shot);
        return mmtest::findText(s, text, px, pageArea(s));
    };

    ASSERT_TRUE(openSettings()) << "the settings dialog";
    keep(QStringLiteral("settings_open"));
    const QRect choice = onPage(kChinese, 25);
    ASSERT_FALSE(choice.isNull()) << "the language choice";
    keep(QStringLiteral("settings_language"));
    // Its list opens on the press; on a loaded machine the release may close it again: tapped anew.
    ASSERT_TRUE(mmtest::tapUntilShown(app, choice.center(), shot,
                                      [](const QImage& s) { return !mmtest::findText(s, kEnglish, 25).isNull(); }))
        << "the language list";
    keep(QStringLiteral("settings_language_list"));
    const QRect english = mmtest::findText(QImage(shot), kEnglish, 25);
    ASSERT_TRUE(mmtest::tapUntilShown(app, english.center(), shot, mmtest::questionShown)) << "the restart question";
    const int starts = app.readyRows();
    ASSERT_TRUE(mmtest::tapBoxButton(app, shot, 0)) << "YES";

    // The program starts again, in English: the side menu's button says so.
    ASSERT_TRUE(mmtest::waitUntil([&] { return app.readyRows() > starts || !app.running(); }, 60000));
    ASSERT_TRUE(app.running()) << app.output().right(3000).toStdString();
    ASSERT_TRUE(openSettings()) << "the settings dialog in English";
    keep(QStringLiteral("settings_english"));
    EXPECT_FALSE(mmtest::findText(QImage(shot), QStringLiteral("System Param"), 30,
                                  mmtest::settingsTitleBand(QImage(shot))).isNull())
        << "the page's title in English";

    // "Semiauto" ticked further down the page, Confirm, YES: the change is stored and logged.
    const QRect semiAuto = onPage(QStringLiteral("Semiauto"), 28);
    ASSERT_FALSE(semiAuto.isNull()) << "Semiauto";
    ASSERT_TRUE(app.tap(semiAuto.center().x(), semiAuto.center().y()));
    const QVector<QRect> buttons = mmtest::settingsPageButtons(QImage(shot));
    ASSERT_EQ(buttons.size(), 6);
    ASSERT_TRUE(mmtest::tapUntilShown(app, buttons[5].center(), shot, mmtest::questionShown)) << "Confirm's question";
    keep(QStringLiteral("settings_confirm"));
    ASSERT_TRUE(mmtest::tapBoxButton(app, shot, 0)) << "YES";
    EXPECT_TRUE(app.waitForScreen(shot, [](const QImage& s) { return !mmtest::settingsShown(s); }))
        << "the dialog closes";
    mmtest::Appliance::Record set;
    EXPECT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("Semiauto")), 10000, &set));
    EXPECT_EQ(set.type, QStringLiteral("set"));
}
