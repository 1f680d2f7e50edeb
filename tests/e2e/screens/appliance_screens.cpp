// The appliance's screen with 1, 2, 4 and 8 simulated cameras, grabbed from its X server into
// <build>/gallery/appliance-<n>-cameras.png for looking at (label screens; not compared).
#include "support/appliance.h"
#include "support/testsupport.h"

#include <QDir>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

class ApplianceScreens : public testing::TestWithParam<int> {};

TEST_P(ApplianceScreens, CameraLayout)
{
    const int n = GetParam();
    mmtest::Appliance app;
    app.options.cameras = n;
    ASSERT_TRUE(app.start());
    QThread::msleep(2500);  // live frames reach every view
    ASSERT_TRUE(app.running()) << app.output().toStdString();
    const QString out = mmtest::binaryDir() + QStringLiteral("/gallery/appliance-%1-cameras.png").arg(n);
    ASSERT_TRUE(app.screenshot(out));
    const QImage img(out);
    ASSERT_EQ(img.size(), QSize(1920, 1080));
    // Something is shown: not one colour over the whole screen.
    const QImage small = img.scaled(96, 54).convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            colours.insert(small.pixel(x, y));
    EXPECT_GT(colours.size(), 16) << "the screen is nearly uniform: " << out.toStdString();
    std::printf("screen: %s\n", qPrintable(out));
}

INSTANTIATE_TEST_SUITE_P(Cameras, ApplianceScreens, testing::Values(1, 2, 4, 8),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });
