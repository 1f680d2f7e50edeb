#include "camview/picturebands.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

const QColor kTextBand(0, 0, 0, 220);

QString textBandStyle()
{
    return QStringLiteral("background-color:rgba(%1,%2,%3,%4);")
        .arg(kTextBand.red())
        .arg(kTextBand.green())
        .arg(kTextBand.blue())
        .arg(kTextBand.alpha());
}

namespace {
constexpr int kBandMargin = 4;  // the band's reach beyond the text on the left and right
constexpr int kBandMarginY = 3;  // above and below

// The band as the screen shows it: a painter scaling down (a small view) keeps at least its
// margins in screen pixels, else a thin rim of band leaves the text's edge on the bright picture.
QRect onScreen(const QTransform& t, const QRect& band)
{
    const double sx = std::hypot(t.m11(), t.m12()), sy = std::hypot(t.m21(), t.m22());
    const auto extra = [](int margin, double scale) {
        return scale > 0 && scale < 1 ? std::max(0, int(std::ceil(margin / scale)) - margin) : 0;
    };
    const int dx = extra(kBandMargin, sx), dy = extra(kBandMarginY, sy);
    return band.adjusted(-dx, -dy, dx, dy);
}
} // namespace

void fillBand(QPainter& p, const QRect& band) { p.fillRect(onScreen(p.worldTransform(), band), kTextBand); }

QRect bandShown(const QTransform& t, const QRect& band) { return t.mapRect(onScreen(t, band)); }

QRect bandAround(const QRect& ink)
{
    return ink.adjusted(-kBandMargin, -kBandMarginY, kBandMargin, kBandMarginY);
}

QRect inkOf(const QFontMetrics& fm, const QString& text, const QPoint& at, int width)
{
    const QRect glyphs = fm.tightBoundingRect(text);
    return QRect(at.x(), at.y() + glyphs.top(), width, glyphs.height());
}

QRect inkOf(const QPainter& p, const QString& text, const QPoint& at, int width)
{
    return inkOf(p.fontMetrics(), text, at, width);
}

QRect bandOf(const QFontMetrics& fm, const QRect& box, int flags, const QString& text)
{
    QRect ink = fm.boundingRect(box, flags, text);
    if (!text.contains(QLatin1Char('\n'))) {
        const QRect glyphs = fm.tightBoundingRect(text);
        ink = QRect(ink.left(), ink.top() + fm.ascent() + glyphs.top(), ink.width(), glyphs.height());
    }
    return bandAround(ink);
}

int drawOnPicture(QPainter& p, const QPoint& at, const QString& text)
{
    if (text.isEmpty())
        return at.x();
    const int width = p.fontMetrics().horizontalAdvance(text);
    fillBand(p, bandAround(inkOf(p, text, at, width)));
    p.drawText(at, text);
    return at.x() + width;
}

void drawOnPicture(QPainter& p, const QRect& box, int flags, const QString& text, int taller)
{
    if (text.isEmpty())
        return;
    p.fillRect(onScreen(p.worldTransform(), bandOf(p.fontMetrics(), box, flags, text)).adjusted(0, -taller, 0, taller),
               kTextBand);
    p.drawText(box, flags, text);
}
