// The help viewer in the real appliance: the help button opens the shipped pages full screen,
// the buttons step through them and jump to the alarm help, Return closes it. The screen is
// compared with the shipped page pictures away from the button band.
#include "support/appliance.h"
#include "support/testsupport.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// Whether the screen shows the page (the area left of and below the button band).
bool showsPage(const QImage& screen, const QImage& page)
{
    const QRect area(0, 80, 1280, 980);
    return screen.copy(area).convertToFormat(QImage::Format_RGB32) == page.copy(area).convertToFormat(QImage::Format_RGB32);
}

TEST(HelpViewerE2E, HelpButtonPagesAlarmAndReturn)
{
    mmtest::Appliance app;
    ASSERT_TRUE(app.start());
    const QStringList files = QDir(app.path(QStringLiteral("help"))).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    ASSERT_GE(files.size(), 7);
    auto page = [&](int i) { return QImage(app.path(QStringLiteral("help/") + files.at(i))); };
    const QString outDir = mmtest::galleryDir();
    QDir().mkpath(outDir);
    // The screen as it stands: no help page before the help button is tapped.
    auto shot = [&](const QString& name) {
        const QString path = outDir + QStringLiteral("/e2e_") + name + QStringLiteral(".png");
        EXPECT_TRUE(app.screenshot(path));
        return QImage(path);
    };
    // Grabs the screen until it shows help page i (at most 10 s): what a tap asks for comes when
    // the appliance gets to it.
    auto shows = [&](const QString& name, int i) {
        const QImage want = page(i);
        return app.waitForScreen(outDir + QStringLiteral("/e2e_") + name + QStringLiteral(".png"),
                                 [&](const QImage& img) { return showsPage(img, want); }, 10000);
    };

    EXPECT_FALSE(showsPage(shot(QStringLiteral("main")), page(0)));
    ASSERT_TRUE(app.tap(40, 335));  // the help button
    EXPECT_TRUE(shows(QStringLiteral("help_first"), 0));
    ASSERT_TRUE(app.tap(1685, 35));  // next step
    EXPECT_TRUE(shows(QStringLiteral("help_next"), 1));
    ASSERT_TRUE(app.tap(1530, 35));  // pre step, twice: wraps to the last page
    ASSERT_TRUE(app.tap(1530, 35));
    EXPECT_TRUE(shows(QStringLiteral("help_last"), files.size() - 1));
    ASSERT_TRUE(app.tap(1375, 35));  // Alarm
    EXPECT_TRUE(shows(QStringLiteral("help_alarm"), 6));
    ASSERT_TRUE(app.tap(1840, 35));  // Return
    EXPECT_TRUE(app.waitForScreen(outDir + QStringLiteral("/e2e_help_closed.png"),
                                  [&](const QImage& img) { return !img.isNull() && !showsPage(img, page(6)); }, 10000))
        << "the help closes";
    // Opened again, it shows the page it was left on.
    ASSERT_TRUE(app.tap(40, 335));
    EXPECT_TRUE(shows(QStringLiteral("help_again"), 6));
    EXPECT_TRUE(app.running());
}

}  // namespace
