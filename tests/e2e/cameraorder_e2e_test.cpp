// The camera order in the real appliance: three simulated cameras of known serial numbers, each
// showing a picture of its own grey level. The operator reaches the camera order dialog through
// the side menu, the settings and the camera page, gives the first two positions each other's
// number and declines the power-off: SN.db holds the new order, and after a restart the first two
// positions show each other's camera. The screens are kept in build/gallery.
#include "cameraorderrig.h"
#include "support/appliance.h"
#include "support/pixels.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"

#include <QImage>
#include <gtest/gtest.h>

TEST(CameraOrderE2E, SwappingTheFirstTwoPositionsShowsEachOthersCameraAfterTheRestart)
{
    mmtest::Appliance app;
    cameraorder::Rig rig(app, 3, QStringLiteral("e2e_cameraorder_"));
    rig.setScenario();
    app.prepare();
    ASSERT_TRUE(rig.layPictures());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));

    ASSERT_TRUE(rig.waitFor(QStringLiteral("before"), [&](const QImage& s) { return rig.everyCellLive(s); }))
        << "every view shows its camera";
    ASSERT_EQ(rig.cameraAt(0), 0);
    ASSERT_EQ(rig.cameraAt(1), 1);
    ASSERT_EQ(rig.cameraAt(2), 2);

    ASSERT_TRUE(rig.openDialog()) << "the camera order dialog";
    EXPECT_TRUE(rig.choose(0, 1));  // NO.2
    EXPECT_TRUE(rig.choose(1, 0));  // NO.1
    ASSERT_TRUE(rig.confirm());
    // The power question (750 x 370, centred) covers the third choice (light but for its text)
    // with its dark face.
    const QRect third(rig.left() + 364, rig.top() + 155 - 8, 152, 16);
    ASSERT_TRUE(rig.waitFor(QStringLiteral("powerquestion"), [&](const QImage& s) {
        return double(mmtest::countPixels(s, third, [](QRgb c) { return qGray(c) < 90; })) / (152 * 16) > 0.9;
    })) << "the power question";
    // "no".
    ASSERT_TRUE(app.tap(1920 / 2 - 375 + 375 + 50 + 110, 1080 / 2 - 185 + 185 + 50 + 50));

    QStringList order;
    mmtest::waitUntil([&] {
        order.clear();
        for (const QStringList& r : app.sql(QStringLiteral("SN.db"), QStringLiteral("SELECT value FROM sysparam WHERE name IN "
                                                                                   "('serialNB0','serialNB1','serialNB2') ORDER BY name;")))
            order << r.value(0);
        return order == QStringList{"SIMCAM01", "SIMCAM00", "SIMCAM02"};
    }, 10000);
    EXPECT_EQ(order, (QStringList{"SIMCAM01", "SIMCAM00", "SIMCAM02"}));
    // "no" to the power question: neither restart nor power-off was asked of the system.
    for (const mmtest::Appliance::Command& c : app.commands())
        EXPECT_FALSE(c.text == QLatin1String("reboot") || c.text == QLatin1String("init 0")) << c.text.toStdString();

    app.stop();
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(rig.waitFor(QStringLiteral("after"), [&](const QImage& s) { return rig.everyCellLive(s); }))
        << "every view shows a camera after the restart";
    EXPECT_EQ(rig.cameraAt(0), 1);
    EXPECT_EQ(rig.cameraAt(1), 0);
    EXPECT_EQ(rig.cameraAt(2), 2);
}
