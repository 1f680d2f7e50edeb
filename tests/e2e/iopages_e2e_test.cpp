// The multi-detection I/O pages in the real appliance: with PARAM.db in the multi-detection
// function, the settings' input/output page (behind the factory code) offers "Custom IO", which
// opens the I/O configuration page over the dialog, and "IO name", which hides the dialog for the
// I/O names page; each page's Confirm returns to the dialog. The screens are kept in build/gallery.
#include "support/appliance.h"
#include "support/testsupport.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QVector>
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

// A light glyph's pixels within `box`, cut to their bounding box and scaled to a 12 x 16 grid.
QVector<bool> glyph(const QImage& img, const QRect& box)
{
    QRect bound;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (img.pixelColor(x, y).lightness() > 150)
                bound |= QRect(x, y, 1, 1);
    QVector<bool> out(12 * 16, false);
    if (bound.isEmpty())
        return out;
    for (int gy = 0; gy < 16; ++gy)
        for (int gx = 0; gx < 12; ++gx) {
            const int x = bound.left() + (gx * bound.width() + bound.width() / 2) / 12;
            const int y = bound.top() + (gy * bound.height() + bound.height() / 2) / 16;
            out[gy * 12 + gx] = img.pixelColor(x, y).lightness() > 150;
        }
    return out;
}

// The digit a keypad key at `centre` shows: the nearest of the ten digits drawn in the fonts the
// keys may use.
int readDigit(const QImage& screen, const QPoint& centre)
{
    static QVector<QVector<bool>> refs;
    static QVector<int> refDigit;
    if (refs.isEmpty()) {
        for (const char* family : {"WenQuanYi Micro Hei", "DejaVu Sans", "Sans Serif", "Noto Sans"}) {
            for (int d = 0; d < 10; ++d) {
                QImage img(60, 60, QImage::Format_RGB32);
                img.fill(Qt::black);
                QPainter p(&img);
                p.setPen(Qt::white);
                QFont font(QString::fromLatin1(family));
                font.setPixelSize(27);
                p.setFont(font);
                p.drawText(img.rect(), Qt::AlignCenter, QString::number(d));
                p.end();
                refs << glyph(img, img.rect());
                refDigit << d;
            }
        }
    }
    const QVector<bool> g = glyph(screen, QRect(centre.x() - 25, centre.y() - 25, 50, 50));
    int best = -1, bestScore = 1 << 30;
    for (int r = 0; r < refs.size(); ++r) {
        int score = 0;
        for (int i = 0; i < g.size(); ++i)
            score += g[i] != refs[r][i] ? 1 : 0;
        if (score < bestScore) {
            bestScore = score;
            best = refDigit[r];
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

    // Screenshots until `ready` holds on one (at most 10 s); the last one.
    auto waitScreen = [&](const QString& name, const std::function<bool(const QImage&)>& ready) {
        QImage img;
        for (int n = 0; n < 14; ++n) {
            img = shot(name);
            if (ready(img))
                break;
        }
        return img;
    };
    // Page 3 places "Custom IO" (a dark button) where page 0 has the white language choice.
    auto ioPage = [](const QImage& img) {
        const QColor c = img.pixelColor(kX + 1630 + 140, kY + 172 + 40);
        return c.red() < 120 && c.green() < 120;
    };

    // The input/output page asks for the factory code. Its keypad shuffles the digits: they are
    // read off the screen, then 6, 2, 9, 4 are touched. A touch lost on a busy machine repeats the
    // whole entry.
    const QVector<QPoint> keyCentres = [] {
        QVector<QPoint> c;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col)
                c << QPoint(800 + 106 * col, 769 + 76 * row);
        return c;
    }();
    bool onIOPage = false;
    for (int attempt = 0; attempt < 4 && !onIOPage; ++attempt) {
        ASSERT_TRUE(app.tap(kX + 945 + 105, kY + 845 + 45, 300));
        auto asking = [](const QImage& img) { return img.pixelColor(1000, 450).lightness() > 200; };  // the white field
        if (!asking(waitScreen(QStringLiteral("iopages_password"), asking)))
            continue;  // the touch was lost
        QVector<int> digitAt;
        auto allDigits = [&](const QImage& pad) {
            digitAt.clear();
            for (int k = 0; k < 10; ++k)
                digitAt << readDigit(pad, keyCentres[k]);
            for (int d = 0; d < 10; ++d)
                if (!digitAt.contains(d))
                    return false;
            return true;
        };
        bool padRead = false;
        for (int touch = 0; touch < 3 && !padRead; ++touch) {
            ASSERT_TRUE(app.tap(1000, 450, 150));  // the password field: its keypad comes
            QThread::msleep(300);
            QImage pad;
            for (int n = 0; n < 4 && !padRead; ++n)
                padRead = allDigits(pad = shot(QStringLiteral("iopages_keypad")));
        }
        if (!padRead) {
            app.tap(1125, 624, 150);  // Cancel, and again
            continue;
        }
        for (int d : {6, 2, 9, 4}) {
            const int k = digitAt.indexOf(d);
            ASSERT_GE(k, 0) << "digit " << d << " not read off the keypad: " << [&] {
                QStringList read;
                for (int v : digitAt)
                    read << QString::number(v);
                return read.join(QLatin1Char(' ')).toStdString();
            }();
            ASSERT_TRUE(app.tap(keyCentres[k].x(), keyCentres[k].y(), 150));
            QThread::msleep(300);
        }
        ASSERT_TRUE(app.tap(795, 624, 150));  // the box's Confirm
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
