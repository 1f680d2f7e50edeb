// Cameras that report themselves simulated: the start-up asks whether to forget the remembered
// camera order (answered on the screen), and a 5 s press announces the touch calibration, which
// runs when the finger is lifted, followed by a restart.
#include "support/appliance.h"
#include "support/testsupport.h"

#include <QThread>
#include <gtest/gtest.h>

namespace {

// The question box's buttons at 1920x1080.
const QPoint kYes(800, 640);
const QPoint kNo(1120, 640);

QStringList serials(const mmtest::Appliance& app)
{
    QStringList out;
    for (const QStringList& row : app.sql("SN.db", "SELECT value FROM sysparam WHERE name LIKE 'serialNB%' ORDER BY name"))
        out << row.value(0);
    return out;
}

} // namespace

class SimulatedRoad : public testing::TestWithParam<bool> {};

TEST_P(SimulatedRoad, TheQuestionIsAnsweredOnTheScreenAndALongPressCalibrates)
{
    const bool yes = GetParam();
    mmtest::Appliance app;
    app.options.typeFlags = 0;
    app.options.cameras = 2;
    app.options.waitReady = false;
    ASSERT_TRUE(app.start());
    QThread::msleep(1500);
    ASSERT_TRUE(app.records().isEmpty()) << "the start-up waits for the answer";
    app.screenshot(mmtest::galleryDir() + "/appliance-simulated-question.png");
    const QPoint button = yes ? kYes : kNo;
    ASSERT_TRUE(mmtest::waitUntil([&] {
        app.tap(button.x(), button.y());
        return app.waitReady(1000);
    }, 20000)) << app.output().toStdString();

    const QStringList sn = serials(app);
    ASSERT_EQ(sn.size(), 8);
    if (yes)
        EXPECT_EQ(sn.join(',').toStdString(), "SIMCAM00,SIMCAM01,0,0,0,0,0,0");
    else
        EXPECT_EQ(sn.join(',').toStdString(), "0,0,0,0,0,0,0,0");

    // Held for 5 s: the calibration is announced; nothing runs before the finger is lifted.
    ASSERT_TRUE(app.tap(960, 540));  // a first touch only records its time
    QThread::msleep(300);
    ASSERT_TRUE(app.press(960, 540));
    QThread::msleep(5600);
    app.screenshot(mmtest::galleryDir() + "/appliance-calibration-announced.png");
    for (const auto& c : app.commands())
        EXPECT_NE(c.text.toStdString(), "./tsc");
    ASSERT_TRUE(app.release());
    ASSERT_TRUE(app.waitForCommand(QRegularExpression("^reboot$"), 10000));
    QStringList texts;
    for (const auto& c : app.commands())
        if (c.text == "./tsc" || c.text == "reboot")
            texts << c.how + " " + c.text;
    EXPECT_EQ(texts.join(" | ").toStdString(), "ran ./tsc | refused reboot");
}

INSTANTIATE_TEST_SUITE_P(StartUp, SimulatedRoad, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Yes" : "No"; });
