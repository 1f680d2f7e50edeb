// The camera order in the real appliance: three simulated cameras of known serial numbers, each
// showing a picture of its own grey level. The operator reaches the camera order dialog through
// the side menu, the settings and the camera page, gives the first two positions each other's
// number and declines the power-off: SN.db holds the new order, and after a restart the first two
// positions show each other's camera. The screens are kept in build/gallery.
#include "support/appliance.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"

#include "mainwin/rizudovezo.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const int kGrey[3] = {250, 10, 130};  // the picture of each scenario camera

// The mean grey of a 40 x 40 square in the middle of the cell of position `position`.
int cellGrey(const QImage& screen, int position)
{
    int cw = 0, ch = 0;
    const QVector<RiZuDovezo::Cell> cells = RiZuDovezo::cameraCells(1920, 1080, 3, 3, &cw, &ch);
    const RiZuDovezo::Cell& c = cells.at(position);
    const int cx = (c.left + c.right) / 2, cy = (c.top + c.bottom) / 2;
    long sum = 0;
    for (int y = cy - 20; y < cy + 20; ++y)
        for (int x = cx - 20; x < cx + 20; ++x)
            sum += qGray(screen.pixel(x, y));
    return int(sum / 1600);
}

// Which scenario camera a grey level belongs to, -1 for none.
int cameraOf(int grey)
{
    for (int k = 0; k < 3; ++k)
        if (std::abs(grey - kGrey[k]) < 30)
            return k;
    return -1;
}

} // namespace

TEST(CameraOrderE2E, SwappingTheFirstTwoPositionsShowsEachOthersCameraAfterTheRestart)
{
    mmtest::Appliance app;
    app.options.cameras = 3;
    QStringList pictures;
    for (int k = 0; k < 3; ++k)
        pictures << app.path(QStringLiteral("grey%1.png").arg(k));
    app.options.scenario = [pictures](QJsonObject& root) {
        QJsonArray cams = root.value(QStringLiteral("cameras")).toArray();
        for (int k = 0; k < cams.size(); ++k) {
            QJsonObject c = cams.at(k).toObject();
            c[QStringLiteral("images")] = QJsonArray{pictures.at(k)};
            c[QStringLiteral("width")] = 640;
            c[QStringLiteral("height")] = 480;
            cams[k] = c;
        }
        root[QStringLiteral("cameras")] = cams;
    };
    app.prepare();
    for (int k = 0; k < 3; ++k) {
        QImage picture(640, 480, QImage::Format_Grayscale8);
        picture.fill(QColor(kGrey[k], kGrey[k], kGrey[k]));
        ASSERT_TRUE(picture.save(pictures.at(k)));
    }
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    const QString outDir = mmtest::galleryDir();
    QDir().mkpath(outDir);
    auto shot = [&](const QString& name) {
        const QString path = outDir + QStringLiteral("/e2e_cameraorder_") + name + QStringLiteral(".png");
        QThread::msleep(700);
        EXPECT_TRUE(app.screenshot(path));
        return QImage(path);
    };

    QImage screen = shot(QStringLiteral("before"));
    ASSERT_EQ(cameraOf(cellGrey(screen, 0)), 0);
    ASSERT_EQ(cameraOf(cellGrey(screen, 1)), 1);
    ASSERT_EQ(cameraOf(cellGrey(screen, 2)), 2);

    // Side menu, settings, camera page, "reordering". The settings dialog lies at (60, 65).
    ASSERT_TRUE(app.tap(400, 400));
    QThread::msleep(500);
    ASSERT_TRUE(app.tap(1800, 320));
    QThread::msleep(800);
    ASSERT_TRUE(app.tap(60 + 345 + 105, 65 + 845 + 45));
    QThread::msleep(500);
    ASSERT_TRUE(app.tap(60 + 1550 + 100, 65 + 56 + 27));
    screen = shot(QStringLiteral("dialog"));

    // The dialog (550 x 560) is centred: its choices at x 360, rows 60 apart from y 10. A touch
    // opens a choice's list over it, rows of 50, its current item where the choice is.
    const int left = 1920 / 2 - 275, top = 1080 / 2 - 280;
    auto choose = [&](int position, int item) {
        const int boxY = top + 10 + 60 * position;
        EXPECT_TRUE(app.tap(left + 360 + 80, boxY + 25));
        QThread::msleep(600);
        shot(QStringLiteral("list%1").arg(position));
        EXPECT_TRUE(app.tap(left + 360 + 80, boxY + 50 * (item - position) + 25));
        QThread::msleep(500);
    };
    choose(0, 1);  // NO.2
    choose(1, 0);  // NO.1
    shot(QStringLiteral("chosen"));
    ASSERT_TRUE(app.tap(left + 30 + 245, top + 490 + 25));  // Confirm
    QThread::msleep(800);
    shot(QStringLiteral("powerquestion"));
    // The power question (750 x 370, centred): "no".
    ASSERT_TRUE(app.tap(1920 / 2 - 375 + 375 + 50 + 110, 1080 / 2 - 185 + 185 + 50 + 50));
    QThread::msleep(800);

    const QList<QStringList> sn =
        app.sql(QStringLiteral("SN.db"), QStringLiteral("SELECT value FROM sysparam WHERE name IN "
                                                        "('serialNB0','serialNB1','serialNB2') ORDER BY name;"));
    QStringList order;
    for (const QStringList& r : sn)
        order << r.value(0);
    EXPECT_EQ(order, (QStringList{"SIMCAM01", "SIMCAM00", "SIMCAM02"}));
    // "no" to the power question: neither restart nor power-off was asked of the system.
    for (const mmtest::Appliance::Command& c : app.commands())
        EXPECT_FALSE(c.text == QLatin1String("reboot") || c.text == QLatin1String("init 0")) << c.text.toStdString();

    app.stop();
    ASSERT_TRUE(app.start());
    screen = shot(QStringLiteral("after"));
    EXPECT_EQ(cameraOf(cellGrey(screen, 0)), 1);
    EXPECT_EQ(cameraOf(cellGrey(screen, 1)), 0);
    EXPECT_EQ(cameraOf(cellGrey(screen, 2)), 2);
}
