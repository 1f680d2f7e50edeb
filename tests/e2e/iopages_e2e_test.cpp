// The multi-detection I/O pages in the real appliance: with PARAM.db in the multi-detection
// function, the settings' input/output page (behind the factory code) offers "Custom IO", which
// opens the I/O configuration page over the dialog, and "IO name", which hides the dialog for the
// I/O names page; each page's Confirm returns to the dialog. The screens are kept in build/gallery.
#include "support/appliance.h"
#include "support/keypad.h"
#include "support/testsupport.h"

#include <QDir>
#include <QImage>
#include <cstdio>
#include <functional>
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
    const QString outDir = mmtest::galleryDir();
    QDir().mkpath(outDir);
    // Screenshots until `ready` holds on one (at most 10 s); the last one, kept in the gallery.
    auto waitScreen = [&](const QString& name, const std::function<bool(const QImage&)>& ready) {
        const QString path = outDir + QStringLiteral("/e2e_") + name + QStringLiteral(".png");
        app.waitForScreen(path, [&](const QImage& img) { return img.width() == 1920 && ready(img); }, 10000);
        return QImage(path);
    };
    const QRect title(kX + 700, kY + 15, 400, 60);                  // the I/O page's cyan title
    auto dialogShown = [](const QImage& s) {
        const QColor band = s.pixelColor(960, 90);  // the dialog's title band
        return band.blue() > band.red() + 40;
    };

    ASSERT_TRUE(app.tap(400, 400));   // a camera view: the side menu, its buttons dark grey
    QImage s = waitScreen(QStringLiteral("iopages_menu"), [](const QImage& img) {
        return img.pixel(1700, 140) == qRgb(50, 47, 47) && img.pixel(1700, 300) == qRgb(50, 47, 47);
    });
    ASSERT_TRUE(app.tap(1800, 320));  // settings
    s = waitScreen(QStringLiteral("iopages_settings"), dialogShown);
    ASSERT_TRUE(dialogShown(s));
    // Page 3 places "Custom IO" (a dark button) where page 0 has the white language choice.
    auto ioPage = [](const QImage& img) {
        const QColor c = img.pixelColor(kX + 1630 + 140, kY + 172 + 40);
        return c.red() < 120 && c.green() < 120;
    };

    // The input/output page asks for the factory code, on a keypad that shuffles its digits. A
    // touch lost on a busy machine repeats the whole entry.
    bool onIOPage = false;
    for (int attempt = 0; attempt < 4 && !onIOPage; ++attempt) {
        ASSERT_TRUE(app.tap(kX + 945 + 105, kY + 845 + 45, 300));
        auto asking = [](const QImage& img) { return img.pixelColor(1000, 450).lightness() > 200; };  // the white field
        if (!asking(waitScreen(QStringLiteral("iopages_password"), asking)))
            continue;  // the touch was lost
        QString why;
        if (!mmtest::typeOnShuffledKeypad(app, QStringLiteral("6294"), &why)) {
            std::printf("%s\n", qPrintable(why));
            app.tap(1125, 624, 150);  // Cancel, and again
            continue;
        }
        s = waitScreen(QStringLiteral("iopages_io"), ioPage);
        onIOPage = ioPage(s);
        if (!onIOPage && s.pixelColor(1000, 450).lightness() > 200)
            app.tap(1125, 624, 150);  // still asking: Cancel, and again
    }
    ASSERT_TRUE(onIOPage) << "the input/output page after the factory code";
    ASSERT_TRUE(dialogShown(s));
    EXPECT_LT(countPixels(s, title, cyan), 50) << "no I/O configuration page yet";

    ASSERT_TRUE(app.tap(kX + 1630 + 80, kY + 172 + 25, 150));  // "Custom IO"
    s = waitScreen(QStringLiteral("iopages_custom_io"), [&](const QImage& img) { return countPixels(img, title, cyan) > 200; });
    EXPECT_GT(countPixels(s, title, cyan), 200) << "the I/O configuration page's title";

    ASSERT_TRUE(app.tap(kX + 1550 + 100, kY + 855 + 37, 150));  // its Confirm: the page returns to the dialog
    s = waitScreen(QStringLiteral("iopages_io_after_confirm"), [&](const QImage& img) { return countPixels(img, title, cyan) < 50; });
    EXPECT_LT(countPixels(s, title, cyan), 50);
    EXPECT_TRUE(dialogShown(s));

    ASSERT_TRUE(app.tap(kX + 1630 + 80, kY + 228 + 25, 150));  // "IO name"
    s = waitScreen(QStringLiteral("iopages_io_name"), [&](const QImage& img) { return !dialogShown(img); });
    EXPECT_FALSE(dialogShown(s)) << "the dialog hides for the names page";
    EXPECT_GT(countPixels(s, QRect(150, 355, 1620, 80), yellow), 300) << "the terminal headings";

    // The names page is a grid of 8 columns 180 px wide, 10 px apart, centred: its Confirm is in
    // the last column, below the four rows of 60 px.
    ASSERT_TRUE(app.tap(960 - 755 + 7 * 190 + 90, 540 - 175 + 4 * 70 + 35, 150));
    s = waitScreen(QStringLiteral("iopages_after_names"), dialogShown);
    EXPECT_TRUE(dialogShown(s)) << "the names page returns to the dialog";
}
