// The statistics page in the running appliance: counted cycles, the side menu's statistics
// button, the page on the screen and "Return".
#include "cyclefixture.h"

#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Share of white pixels in a rectangle of a screenshot.
double whiteShare(const QImage& img, const QRect& r)
{
    int white = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            white += img.pixel(x, y) == qRgb(255, 255, 255);
    return double(white) / (r.width() * r.height());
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
    ASSERT_TRUE(app.tap(800, 500));          // a press on the camera view shows the side menu
    QThread::msleep(500);
    ASSERT_TRUE(app.screenshot(dir + "appliance-statistics-menu.png"));
    EXPECT_LT(whiteShare(QImage(dir + "appliance-statistics-menu.png"), dayList), 0.5);
    ASSERT_TRUE(app.tap(1800, 520));  // "Statistics" (logo, then five commands above it)
    QThread::msleep(1000);
    ASSERT_TRUE(app.screenshot(dir + "appliance-statistics-page.png"));
    EXPECT_GT(whiteShare(QImage(dir + "appliance-statistics-page.png"), dayList), 0.9) << "the white page is up";

    ASSERT_TRUE(app.tap(1430, 35));  // "Return" with the hours unchanged: no question
    QThread::msleep(800);
    ASSERT_TRUE(app.screenshot(dir + "appliance-statistics-returned.png"));
    EXPECT_LT(whiteShare(QImage(dir + "appliance-statistics-returned.png"), dayList), 0.5);
    EXPECT_TRUE(app.running());
}

} // namespace
