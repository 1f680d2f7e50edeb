// The camera order in the real appliance: three simulated cameras of known serial numbers, each
// showing a picture of its own grey level. The operator reaches the camera order dialog through
// the side menu, the settings and the camera page, gives the first two positions each other's
// number and declines the power-off: SN.db holds the new order, and after a restart the first two
// positions show each other's camera. The screens are kept in build/gallery.
#include "support/appliance.h"
#include "support/pixels.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"

#include "mainwin/rizudovezo.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <functional>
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

const QRgb kMenuGrey = qRgb(50, 47, 47);    // the side menu's and the dialogs' buttons
const QRgb kTitleBlue = qRgb(34, 71, 121);  // the settings dialog's title bar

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
    // Grabs the screen until it shows what the step waits for; the picture is kept in the gallery.
    QImage screen;
    auto waitFor = [&](const QString& name, const std::function<bool(const QImage&)>& shows) {
        const QString path = outDir + QStringLiteral("/e2e_cameraorder_") + name + QStringLiteral(".png");
        const bool shown = app.waitForScreen(path, shows);
        screen = QImage(path);
        return shown;
    };
    const auto everyCellLive = [](const QImage& s) {
        return s.width() == 1920 && cameraOf(cellGrey(s, 0)) >= 0 && cameraOf(cellGrey(s, 1)) >= 0 && cameraOf(cellGrey(s, 2)) >= 0;
    };

    ASSERT_TRUE(waitFor(QStringLiteral("before"), everyCellLive)) << "every view shows its camera";
    ASSERT_EQ(cameraOf(cellGrey(screen, 0)), 0);
    ASSERT_EQ(cameraOf(cellGrey(screen, 1)), 1);
    ASSERT_EQ(cameraOf(cellGrey(screen, 2)), 2);

    // Side menu, settings, camera page, "reordering". The settings dialog lies at (60, 65); each
    // step waits for the screen the tap asked for.
    ASSERT_TRUE(app.tap(400, 400));
    ASSERT_TRUE(waitFor(QStringLiteral("menu"), [](const QImage& s) { return mmtest::colourShare(s, QRect(1690, 285, 220, 40), kMenuGrey) > 0.8; }))
        << "the side menu";
    ASSERT_TRUE(app.tap(1800, 320));
    ASSERT_TRUE(waitFor(QStringLiteral("settings"), [](const QImage& s) { return s.width() == 1920 && s.pixel(960, 88) == kTitleBlue; }))
        << "the settings dialog";
    ASSERT_TRUE(app.tap(60 + 345 + 105, 65 + 845 + 45));
    ASSERT_TRUE(waitFor(QStringLiteral("camerapage"), [](const QImage& s) { return mmtest::colourShare(s, QRect(1615, 125, 35, 40), kMenuGrey) > 0.8; }))
        << "the camera page and its reordering button";
    ASSERT_TRUE(app.tap(60 + 1550 + 100, 65 + 56 + 27));

    // The dialog (550 x 560) is centred: its choices at x 360, 160 wide, rows 60 apart from y 10.
    // A touch opens a choice's list over it, rows of 50, its current item (highlighted) where the
    // choice is. Each state is read off the share of a colour over a whole row of a choice, which
    // its text (in whatever face the system gives the dialog's font) covers only in part: a single
    // pixel there can fall on a glyph.
    const int left = 1920 / 2 - 275, top = 1080 / 2 - 280;
    const auto dark = [](QRgb c) { return qGray(c) < 90; };
    const auto highlighted = [](QRgb c) { return qBlue(c) > qRed(c) + 60; };
    const auto share = [](const QImage& s, const QRect& r, bool (*test)(QRgb)) {
        return double(mmtest::countPixels(s, r, test)) / (r.width() * r.height());
    };
    // The middle band (16 pixels high) of a row of 50 centred at y, across the choice.
    const auto rowAt = [&](int y) { return QRect(left + 364, y - 8, 152, 16); };
    const auto noListOpen = [&](const QImage& s) {
        for (int y : {top + 35, top + 85, top + 95, top + 145, top + 155})
            if (share(s, rowAt(y), highlighted) > 0.5)
                return false;
        return true;
    };
    ASSERT_TRUE(waitFor(QStringLiteral("dialog"), [&](const QImage& s) {
        return s.width() == 1920 && share(s, QRect(left + 100, top + 400, 350, 60), dark) > 0.95 &&
               share(s, rowAt(top + 35), dark) < 0.5 && noListOpen(s);
    })) << "the camera order dialog";
    auto choose = [&](int position, int item) {
        const int boxY = top + 10 + 60 * position;
        EXPECT_TRUE(app.tap(left + 360 + 80, boxY + 25));
        EXPECT_TRUE(waitFor(QStringLiteral("list%1").arg(position),
                            [&](const QImage& s) { return share(s, rowAt(boxY + 25), highlighted) > 0.5; }))
            << "the list of position " << position;
        EXPECT_TRUE(app.tap(left + 360 + 80, boxY + 50 * (item - position) + 25));
        EXPECT_TRUE(waitFor(QStringLiteral("chosen%1").arg(position), noListOpen)) << "the list closed";
    };
    choose(0, 1);  // NO.2
    choose(1, 0);  // NO.1
    ASSERT_TRUE(app.tap(left + 30 + 245, top + 490 + 25));  // Confirm
    // The power question (750 x 370, centred) covers the third choice (light but for its text)
    // with its dark face.
    ASSERT_TRUE(waitFor(QStringLiteral("powerquestion"), [&](const QImage& s) { return share(s, rowAt(top + 155), dark) > 0.9; }))
        << "the power question";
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
    ASSERT_TRUE(waitFor(QStringLiteral("after"), everyCellLive)) << "every view shows a camera after the restart";
    EXPECT_EQ(cameraOf(cellGrey(screen, 0)), 1);
    EXPECT_EQ(cameraOf(cellGrey(screen, 1)), 0);
    EXPECT_EQ(cameraOf(cellGrey(screen, 2)), 2);
}
