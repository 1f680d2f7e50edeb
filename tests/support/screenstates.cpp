#include "support/screenstates.h"

#include "support/appliance.h"
#include "support/keypad.h"

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cstdlib>

namespace mmtest {

namespace {

int grey(const QImage& s, int x, int y)
{
    return s.valid(x, y) ? qGray(s.pixel(x, y)) : -1;
}

bool white(QRgb c)
{
    return qRed(c) >= 245 && qGreen(c) >= 245 && qBlue(c) >= 245;
}

// A button's grey face, not a box's blue ground.
bool buttonFace(QRgb rgb)
{
    const QColor c = QColor::fromRgb(rgb);
    return std::abs(c.blue() - c.red()) <= 8 && c.lightness() > 25 && c.lightness() < 90;
}

const int kMinBoxW = 700, kMinBoxH = 300;

// Share of the pixels of row y between x0 and x1 (inclusive) that `is` holds for.
template <typename Is>
double rowShare(const QImage& s, int y, int x0, int x1, Is is)
{
    int n = 0;
    for (int x = x0; x <= x1; ++x)
        n += is(s.pixel(x, y)) ? 1 : 0;
    return double(n) / double(x1 - x0 + 1);
}

// The frame whose inside starts below row y between x0 and x1 (the row white, the one below
// not): both sides white beside the inside down to the bottom edge, a white row across, at least
// kMinBoxH below. What lies outside the frame (a white picture beside it) plays no part. Null
// when the run is no such frame.
QRect frameFrom(const QImage& s, int y, int x0, int x1)
{
    if (x0 < 1 || x1 + 1 >= s.width())
        return {};
    int bottom = y + 1;
    while (bottom + 1 < s.height() && white(s.pixel(x0 - 1, bottom)) && white(s.pixel(x1 + 1, bottom))
           && rowShare(s, bottom, x0, x1, white) < 0.95)
        ++bottom;
    if (bottom - y < kMinBoxH || rowShare(s, bottom, x0, x1, white) < 0.95)
        return {};
    // The frame's own width outside its inside, at most 6 px on each side.
    const auto outward = [&](int x, int yy, int dx, int dy) {
        int n = 0;
        while (n < 6 && s.valid(x + dx * (n + 1), yy + dy * (n + 1)) && white(s.pixel(x + dx * (n + 1), yy + dy * (n + 1))))
            ++n;
        return n;
    };
    const int mid = (y + bottom) / 2, centre = (x0 + x1) / 2;
    return QRect(QPoint(x0 - 1 - outward(x0 - 1, mid, -1, 0), y - outward(centre, y, 0, -1)),
                 QPoint(x1 + 1 + outward(x1 + 1, mid, 1, 0), bottom + outward(centre, bottom, 0, 1)));
}

// The buttons along the foot of `frame`: runs of button face at least 150 px wide in the lower
// part of the box, grouped by their left end, each group at least 20 rows high.
QVector<QRect> buttonsIn(const QImage& s, const QRect& frame)
{
    QVector<QRect> found;
    const int top = std::max(frame.top() + 8, frame.bottom() - 200);
    for (int y = top; y < frame.bottom() - 4; ++y) {
        int x = frame.left() + 6;
        while (x < frame.right() - 5) {
            if (!buttonFace(s.pixel(x, y))) {
                ++x;
                continue;
            }
            int end = x;
            while (end + 1 < frame.right() - 5 && buttonFace(s.pixel(end + 1, y)))
                ++end;
            if (end - x + 1 >= 150) {
                const QRect run(QPoint(x, y), QPoint(end, y));
                bool joined = false;
                for (QRect& b : found)
                    if (std::abs(b.left() - x) <= 6 && y - b.bottom() <= 40) {
                        b = b.united(run);
                        joined = true;
                        break;
                    }
                if (!joined)
                    found.push_back(run);
            }
            x = end + 1;
        }
    }
    QVector<QRect> buttons;
    for (const QRect& b : found)
        if (b.height() >= 20)
            buttons.push_back(b);
    std::sort(buttons.begin(), buttons.end(), [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
    return buttons;
}

} // namespace

bool sideMenuShown(const QImage& s)
{
    return s.valid(1900, 287) && grey(s, 1900, 287) < 90;
}

bool settingsShown(const QImage& s)
{
    if (!s.valid(960, 90))
        return false;
    const QColor band = s.pixelColor(960, 90);
    return band.blue() > band.red() + 40;
}

BoxOnScreen boxOnScreen(const QImage& shot)
{
    const QImage s = shot.convertToFormat(QImage::Format_RGB32);
    // The frame's top edge where its inside starts: a row white over at least kMinBoxW pixels
    // whose row below is not.
    for (int y = 0; y + kMinBoxH < s.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(s.constScanLine(y));
        const QRgb* below = reinterpret_cast<const QRgb*>(s.constScanLine(y + 1));
        for (int x = 0; x < s.width(); ++x) {
            if (!white(line[x]) || white(below[x]))
                continue;
            int end = x;
            while (end + 1 < s.width() && white(line[end + 1]) && !white(below[end + 1]))
                ++end;
            if (end - x + 1 >= kMinBoxW) {
                const QRect frame = frameFrom(s, y, x, end);
                if (!frame.isNull())
                    return BoxOnScreen{frame, buttonsIn(s, frame)};
            }
            x = end;
        }
    }
    return {};
}

QPoint boxButton(const QImage& s, int n)
{
    const BoxOnScreen box = boxOnScreen(s);
    return n >= 0 && n < box.buttons.size() ? box.buttons[n].center() : QPoint(-1, -1);
}

bool tapBoxButton(const Appliance& app, const QString& pngPath, int n)
{
    if (!app.screenshot(pngPath))
        return false;
    const QPoint at = boxButton(QImage(pngPath), n);
    return at.x() >= 0 && app.tap(at.x(), at.y());
}

bool confirmMessageBox(const Appliance& app, const QString& pngPath, int timeoutMs)
{
    return app.waitForScreen(pngPath, messageShown, timeoutMs) && tapBoxButton(app, pngPath)
        && app.waitForScreen(pngPath, [](const QImage& s) { return !messageShown(s); }, timeoutMs);
}

bool tapUntilShown(const Appliance& app, QPoint at, const QString& pngPath,
                   const std::function<bool(const QImage&)>& shows)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (app.screenshot(pngPath) && shows(QImage(pngPath)))
            return true;
        if (!app.tap(at.x(), at.y()))
            return false;
        if (app.waitForScreen(pngPath, shows, 10000))
            return true;
    }
    return false;
}

bool openAdvancedPage(Appliance& app, const QString& pngPath, QString* why)
{
    const auto fail = [why](const char* step) {
        if (why && why->isEmpty())
            *why = QString::fromLatin1(step);
        return false;
    };
    if (!tapUntilShown(app, QPoint(400, 400), pngPath, sideMenuShown))
        return fail("the side menu did not show");
    // Opening loads every camera's settings before the dialog shows.
    if (!tapUntilShown(app, QPoint(1800, 320), pngPath, settingsShown))
        return fail("the settings did not open");
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!tapUntilShown(app, QPoint(1410, 955), pngPath, passwordBoxShown))
            return fail("no password box");
        if (typeOnShuffledKeypad(app, QStringLiteral("6294"), why)) {
            if (why)
                why->clear();
            return app.waitForScreen(pngPath, advancedPageShown) || fail("the advanced page did not open");
        }
        // The password box's Cancel; the box goes before its button is tapped again.
        if (!app.tap(1125, 624) || !app.waitForScreen(pngPath, [](const QImage& s) { return !passwordBoxShown(s); }))
            return fail("the password box stayed after Cancel");
    }
    return false;
}

bool questionShown(const QImage& s)
{
    const BoxOnScreen box = boxOnScreen(s);
    return !box.frame.isNull() && box.buttons.size() == 2;
}

bool messageShown(const QImage& s)
{
    const BoxOnScreen box = boxOnScreen(s);
    if (box.frame.isNull() || box.buttons.size() != 1)
        return false;
    // Confirm stands in the middle of the box's foot.
    return std::abs(box.buttons[0].center().x() - box.frame.center().x()) <= 10;
}

bool passwordBoxShown(const QImage& s)
{
    return grey(s, 1000, 450) > 200;
}

bool advancedPageShown(const QImage& s)
{
    // Inside both fields in every language: the labels before them differ in width.
    return settingsShown(s) && grey(s, 1330, 204) > 240 && grey(s, 1600, 204) > 240;
}

bool semiAutoTicked(const QImage& s)
{
    if (!s.valid(1010, 257))
        return false;
    const QColor tick = s.pixelColor(1010, 257);
    return tick.green() > tick.red() + 60 && tick.green() > tick.blue() + 40;
}

QPoint characterKeypadOrigin(const QImage& shot)
{
    const QImage s = shot.convertToFormat(QImage::Format_RGB32);
    const QRgb face = qRgb(200, 251, 240) & 0xffffff;
    for (int y = 0; y < s.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(s.constScanLine(y));
        for (int x = 0; x < s.width(); ++x)
            if ((line[x] & 0xffffff) == face)
                return QPoint(x - 1, y - 1);
    }
    return QPoint(-1, -1);
}

QRect changedArea(const QImage& before, const QImage& after, const QRect& area)
{
    QRect r;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            if (before.pixel(x, y) != after.pixel(x, y))
                r |= QRect(x, y, 2, 2);
    return r;
}

} // namespace mmtest
