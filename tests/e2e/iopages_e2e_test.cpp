// The multi-detection I/O pages in the real appliance: with PARAM.db in the multi-detection
// function, the settings' input/output page (behind the factory code) offers "Custom IO", which
// opens the I/O configuration page over the dialog, and "IO name", which hides the dialog for the
// I/O names page; each page's Confirm returns to the dialog. The screens are kept in build/gallery.
#include "support/appliance.h"
#include "support/testsupport.h"
#include "widgets/uifont.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QVector>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The dialog and the I/O page lie centred on the 1920 x 1080 screen: (60, 65) is their corner.
constexpr int kX = 60, kY = 65;

int countPixels(const QImage& img, const QRect& area, bool (*match)(const QColor&))
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += match(img.pixelColor(x, y)) ? 1 : 0;
    return n;
}

bool cyan(const QColor& c) { return c.red() < 90 && c.green() > 200 && c.blue() > 200; }
bool yellow(const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() < 90; }

// A white glyph's pixels within `box`, cut to their bounding box and scaled to a 10 x 14 grid.
QVector<bool> glyph(const QImage& img, const QRect& box)
{
    QRect bound;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 170 && c.green() > 170 && c.blue() > 170)
                bound |= QRect(x, y, 1, 1);
        }
    QVector<bool> out(140, false);
    if (bound.isEmpty())
        return out;
    for (int gy = 0; gy < 14; ++gy)
        for (int gx = 0; gx < 10; ++gx) {
            const int x = bound.left() + (gx * bound.width() + bound.width() / 2) / 10;
            const int y = bound.top() + (gy * bound.height() + bound.height() / 2) / 14;
            const QColor c = img.pixelColor(x, y);
            out[gy * 10 + gx] = c.red() > 170 && c.green() > 170 && c.blue() > 170;
        }
    return out;
}

// The digit a keypad key at `centre` shows: the nearest of the ten digits drawn in the interface font.
int readDigit(const QImage& screen, const QPoint& centre)
{
    static QVector<QVector<bool>> refs;
    if (refs.isEmpty()) {
        for (int d = 0; d < 10; ++d) {
            QImage img(60, 60, QImage::Format_RGB32);
            img.fill(Qt::black);
            QPainter p(&img);
            p.setPen(Qt::white);
            p.setFont(uiFont(27));
            p.drawText(img.rect(), Qt::AlignCenter, QString::number(d));
            p.end();
            refs << glyph(img, img.rect());
        }
    }
    const QVector<bool> g = glyph(screen, QRect(centre.x() - 25, centre.y() - 25, 50, 50));
    int best = -1, bestScore = 1 << 30;
    for (int d = 0; d < 10; ++d) {
        int score = 0;
        for (int i = 0; i < 140; ++i)
            score += g[i] != refs[d][i] ? 1 : 0;
        if (score < bestScore) {
            bestScore = score;
            best = d;
        }
    }
    return best;
}

bool sqliteWrite(const QString& db, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {db, sql});
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

} // namespace

TEST(IOPagesE2E, CustomIOAndIONameOpenTheirPagesFromTheSettings)
{
    mmtest::Appliance app;
    app.prepare();
    // The multi-detection function with three detections: detections 0 and 1 in group 0 on
    // input choice 0, detection 2 in group 1 on input choice 2.
    ASSERT_TRUE(sqliteWrite(app.path(QStringLiteral("PARAM.db")),
                            QStringLiteral("UPDATE sysparam SET value='3 0 0 0 0 0 0 0' WHERE name='numFailDetect';"
                                           "UPDATE sysparam SET value='3 0 2 0 0 0 0 0 0 1 1 0 0 0 0 0 0 0 0 0' WHERE name='system8';"
                                           "UPDATE sysparam SET value='0 0 1 -1 -1 -1 -1 -1 5 5 0 0 0 0 0 0 0 0 0 0' WHERE name='system9';")));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    const QString outDir = mmtest::binaryDir() + QStringLiteral("/gallery");
    QDir().mkpath(outDir);
    auto shot = [&](const QString& name) {
        const QString path = outDir + QStringLiteral("/e2e_") + name + QStringLiteral(".png");
        QThread::msleep(700);
        EXPECT_TRUE(app.screenshot(path));
        return QImage(path);
    };
    const QRect title(kX + 700, kY + 15, 400, 60);                  // the I/O page's cyan title
    auto dialogShown = [](const QImage& s) {
        const QColor band = s.pixelColor(960, 90);  // the dialog's title band
        return band.blue() > band.red() + 40;
    };

    ASSERT_TRUE(app.tap(400, 400));   // a camera view: the side menu
    ASSERT_TRUE(app.tap(1800, 320));  // settings
    QImage s = shot(QStringLiteral("iopages_settings"));
    ASSERT_TRUE(dialogShown(s));

    // The input/output page asks for the factory code.
    ASSERT_TRUE(app.tap(kX + 945 + 105, kY + 845 + 45, 300));
    shot(QStringLiteral("iopages_password"));
    // The password keypad shuffles its digits: read them off the screen, then touch 6, 2, 9, 4.
    ASSERT_TRUE(app.tap(1000, 450));  // the password field: its keypad comes
    const QVector<QPoint> keyCentres = [] {
        QVector<QPoint> c;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col)
                c << QPoint(800 + 106 * col, 769 + 76 * row);
        return c;
    }();
    const QImage pad = shot(QStringLiteral("iopages_keypad"));
    QVector<int> digitAt;
    for (int k = 0; k < 10; ++k)
        digitAt << readDigit(pad, keyCentres[k]);
    for (int d : {6, 2, 9, 4}) {
        const int k = digitAt.indexOf(d);
        ASSERT_GE(k, 0) << "digit " << d << " not found on the keypad";
        ASSERT_TRUE(app.tap(keyCentres[k].x(), keyCentres[k].y()));
        QThread::msleep(200);
    }
    shot(QStringLiteral("iopages_password_typed"));
    ASSERT_TRUE(app.tap(795, 624));  // its Confirm
    s = shot(QStringLiteral("iopages_io"));
    ASSERT_TRUE(dialogShown(s));
    EXPECT_LT(countPixels(s, title, cyan), 50) << "no I/O configuration page yet";

    ASSERT_TRUE(app.tap(kX + 1630 + 80, kY + 172 + 25));  // "Custom IO"
    s = shot(QStringLiteral("iopages_custom_io"));
    EXPECT_GT(countPixels(s, title, cyan), 200) << "the I/O configuration page's title";

    ASSERT_TRUE(app.tap(kX + 1550 + 100, kY + 855 + 37));  // its Confirm: the page returns to the dialog
    s = shot(QStringLiteral("iopages_io_after_confirm"));
    EXPECT_LT(countPixels(s, title, cyan), 50);
    EXPECT_TRUE(dialogShown(s));

    ASSERT_TRUE(app.tap(kX + 1630 + 80, kY + 228 + 25));  // "IO name"
    s = shot(QStringLiteral("iopages_io_name"));
    EXPECT_FALSE(dialogShown(s)) << "the dialog hides for the names page";
    EXPECT_GT(countPixels(s, QRect(150, 355, 1620, 80), yellow), 300) << "the terminal headings";

    // The names page is a grid of 8 columns 180 px wide, 10 px apart, centred: its Confirm is in
    // the last column, below the four rows of 60 px.
    ASSERT_TRUE(app.tap(960 - 755 + 7 * 190 + 90, 540 - 175 + 4 * 70 + 35));
    s = shot(QStringLiteral("iopages_after_names"));
    EXPECT_TRUE(dialogShown(s)) << "the names page returns to the dialog";
}
