#include "camview/picturebands.h"

#include <QFontMetrics>
#include <QPainter>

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
} // namespace

QRect bandAround(const QRect& ink)
{
    return ink.adjusted(-kBandMargin, -3, kBandMargin, 3);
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
    p.fillRect(bandAround(inkOf(p, text, at, width)), kTextBand);
    p.drawText(at, text);
    return at.x() + width;
}

void drawOnPicture(QPainter& p, const QRect& box, int flags, const QString& text, int taller)
{
    if (text.isEmpty())
        return;
    p.fillRect(bandOf(p.fontMetrics(), box, flags, text).adjusted(0, -taller, 0, taller), kTextBand);
    p.drawText(box, flags, text);
}
