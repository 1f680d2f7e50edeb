// The ROI editor of the real appliance by touch (xdotool on its X screen): the side menu's area
// button opens the editor; a rectangle and a ring drawn by finger drags and saved with
// "End Set" reach PARAM.db where the finger was, and the operation log gets a line for each.
#include "support/appliance.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Where the finger goes on the 1920 x 1080 screen.
constexpr QPoint kCameraView{400, 400};   // brings the side menu
constexpr QPoint kAreaButton{1800, 480};  // the side menu's area settings: the ROI editor
constexpr QPoint kEndSet{1790, 267};      // the editor's buttons
constexpr QPoint kRectangleTool{1790, 345};
constexpr QPoint kRingTool{1790, 422};
constexpr QPoint kSaveYes{800, 638};      // the save question's YES

// A finger pressed at `from`, moved in ten steps to `to` and lifted there.
bool drag(const mmtest::Appliance& app, QPoint from, QPoint to)
{
    if (!app.press(from.x(), from.y()))
        return false;
    for (int k = 1; k <= 10; ++k) {
        const QPoint p = from + (to - from) * k / 10;
        QProcess x;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), app.display());
        env.insert(QStringLiteral("XAUTHORITY"), app.path(QStringLiteral(".Xauthority")));
        x.setProcessEnvironment(env);
        x.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
        if (!x.waitForFinished(10000) || x.exitCode() != 0)
            return false;
        QThread::msleep(30);
    }
    return app.release();
}

TEST(RoiEditE2E, ARectangleAndARingDrawnByFingerAreSavedWhereTheFingerWas)
{
    mmtest::Appliance app;
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    auto tap = [&](QPoint p) {
        const bool done = app.tap(p.x(), p.y());
        QThread::msleep(700);
        return done;
    };
    ASSERT_TRUE(tap(kCameraView));
    ASSERT_TRUE(tap(kAreaButton));
    QThread::msleep(1000);  // the editor loads the templates
    ASSERT_TRUE(tap(kRectangleTool));
    ASSERT_TRUE(drag(app, {700, 400}, {1000, 600}));
    QThread::msleep(300);
    ASSERT_TRUE(tap(kRingTool));
    ASSERT_TRUE(drag(app, {1300, 500}, {1420, 560}));
    QThread::msleep(300);
    ASSERT_TRUE(tap(kEndSet));
    ASSERT_TRUE(tap(kSaveYes));

    // The mould detection (product detection is off): its rows "ROI1-<n>", the fifth field the
    // shape kind (1 rectangle, 4 ring), the last four of a rectangle its image corners; the
    // camera's image fills the 1920 x 1080 screen unzoomed, so image and screen pixels agree.
    QList<QStringList> rows;
    ASSERT_TRUE(mmtest::waitUntil([&] {
        rows = app.sql(QStringLiteral("PARAM.db"), QStringLiteral("select name, value from cammer0 where name like 'ROI1-%' order by name"));
        return rows.size() == 2;
    }, 5000)) << rows.size();
    const QStringList rect = rows[0].value(1).split(QLatin1Char(' '));
    const QStringList ring = rows[1].value(1).split(QLatin1Char(' '));
    EXPECT_EQ(rows[0].value(0), QStringLiteral("ROI1-0"));
    EXPECT_EQ(rect.value(4), QStringLiteral("1")) << rows[0].value(1).toStdString();
    EXPECT_EQ(rect.mid(rect.size() - 4), QStringList({"700", "400", "1000", "600"})) << rows[0].value(1).toStdString();
    EXPECT_EQ(ring.value(4), QStringLiteral("4")) << rows[1].value(1).toStdString();
    EXPECT_EQ(app.sql(QStringLiteral("PARAM.db"), QStringLiteral("select value from cammer0 where name = 'detect1'")).value(0).value(0).section(QLatin1Char(' '), 0, 0),
              QStringLiteral("2"))
        << "the detection counts two ROIs";
    const QList<QStringList> added =
        app.sql(QStringLiteral("RECORD.db"), QStringLiteral("select remarks from RECORD where recordtype='set'"));
    ASSERT_EQ(added.size(), 2);
    EXPECT_TRUE(added[0].value(0).contains(QStringLiteral("矩形"))) << added[0].value(0).toStdString();
}

} // namespace
