#include "support/screenstates.h"

#include <QColor>
#include <QImage>
#include <cstdlib>

namespace mmtest {

namespace {

int grey(const QImage& s, int x, int y)
{
    return s.valid(x, y) ? qGray(s.pixel(x, y)) : -1;
}

// A box's white frame: 750 x 370 in the middle of the screen.
bool boxShown(const QImage& s)
{
    for (const QPoint& p : {QPoint(586, 500), QPoint(1333, 500), QPoint(900, 356), QPoint(900, 723)})
        if (grey(s, p.x(), p.y()) < 250)
            return false;
    return true;
}

// A button's grey face, not a box's blue ground.
bool buttonAt(const QImage& s, int x, int y)
{
    if (!s.valid(x, y))
        return false;
    const QColor c = s.pixelColor(x, y);
    return std::abs(c.blue() - c.red()) <= 8 && c.lightness() > 25 && c.lightness() < 90;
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

bool questionShown(const QImage& s)
{
    return boxShown(s) && buttonAt(s, 720, 610);
}

bool messageShown(const QImage& s)
{
    return boxShown(s) && !buttonAt(s, 720, 610) && buttonAt(s, 960, 610);
}

bool passwordBoxShown(const QImage& s)
{
    return grey(s, 1000, 450) > 200;
}

bool advancedPageShown(const QImage& s)
{
    return settingsShown(s) && grey(s, 1279, 204) > 240 && grey(s, 1578, 204) > 240;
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

} // namespace mmtest
