// The statistics page in the running appliance: counted cycles, the side menu's statistics
// button, the page on the screen and "Return".
#include "cyclefixture.h"

#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

double whiteShare(const QImage& img, const QRect& r)
{
    return mmtest::colourShare(img, r, qRgb(255, 255, 255));
}

TEST(StatisticsE2e, TheSideMenuOpensThePageAndReturnClosesIt)
{
    mmtest::Appliance app;
    bool ok = false;
    cyclee2e::prepare(app, [](WizardPara& p) { p.useStatistics = 1; }, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(app.selectFrame(0, 0));
        ASSERT_TRUE(app.triggerInput(0, 300));
        ASSERT_TRUE(mmtest::waitUntil(
            [&] { return app.countIni("list_allcyclenum").toStringList().value(0) == QString::number(i + 1); }, 8000));
    }

    const QString dir = mmtest::galleryDir() + "/";
    const QRect dayList(12, 140, 150, 600);  // the page's day list, below its first row
    // The side menu's "Statistics" button: its dark grey fills the right edge at its row.
    const QRect statisticsButton(1690, 480, 220, 80);
    ASSERT_TRUE(app.tap(800, 500));          // a press on the camera view shows the side menu
    ASSERT_TRUE(app.waitForScreen(dir + "appliance-statistics-menu.png", [&](const QImage& s) {
        return mmtest::colourShare(s, statisticsButton, qRgb(50, 47, 47)) > 0.8;
    })) << "the side menu is up";
    EXPECT_LT(whiteShare(QImage(dir + "appliance-statistics-menu.png"), dayList), 0.5);
    ASSERT_TRUE(app.tap(1800, 520));  // "Statistics" (logo, then five commands above it)
    EXPECT_TRUE(app.waitForScreen(dir + "appliance-statistics-page.png",
                                  [&](const QImage& s) { return whiteShare(s, dayList) > 0.9; }))
        << "the white page is up";

    ASSERT_TRUE(app.tap(1580, 35));  // "Return" (1480..1680) with the hours unchanged: no question
    EXPECT_TRUE(app.waitForScreen(dir + "appliance-statistics-returned.png",
                                  [&](const QImage& s) { return whiteShare(s, dayList) < 0.5; }))
        << "the page is closed";
    EXPECT_TRUE(app.running());
}

} // namespace
