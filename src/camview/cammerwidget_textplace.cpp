// Where the camera view's texts go over its picture: each where nothing stands over it (the ROI
// editor's column, the status strip, the zoom slider), whole inside the view, clear of the results
// it shows; the stopped line, the reason lines and the counters in the free band nearest their own
// place, at a readable size however small the view is drawn.
#include "camview/cammerwidget.h"
#include "camview/drawroiwidget.h"
#include "camview/picturebands.h"
#include "camview/viewpaint.h"

#include "core/globals.h"
#include "mainwin/iostatus.h"
#include "mainwin/rizudovezo.h"
#include "widgets/floatslider.h"
#include "widgets/uifont.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

using viewpaint::kHeaderHeight;

namespace {

constexpr int kRowDetectionStopped = 827;
constexpr int kStoppedLineHeight = 130;  // window coordinates

} // namespace

namespace viewpaint {

int readableSize(float scaleX, float scaleY)
{
    return int(std::ceil(16.0f / std::max(0.01f, std::min(scaleX, scaleY))));
}

bool nearestFreePlace(const std::function<QVector<QRect>(const QPoint&)>& bandsAt, const QPoint& preferred,
                      int top, int bottom, int width, const QRect& inside, const QVector<QRect>& taken,
                      const QTransform& window, QPoint& place)
{
    const QTransform toWindow = window.inverted();
    std::vector<int> xs{preferred.x(), 5, int(toWindow.mapRect(inside).right()) - width - 10};
    for (const QRect& r : taken) {
        const QRect w = toWindow.mapRect(r);
        xs.push_back(w.right() + 10);
        xs.push_back(w.left() - width - 10);
    }
    const auto free = [&](const QPoint& at) {
        for (const QRect& b : bandsAt(at)) {
            if (!inside.contains(b))
                return false;
            for (const QRect& r : taken)
                if (r.intersects(b))
                    return false;
        }
        return true;
    };
    const auto bestOn = [&](int y, int& cost) {
        bool found = false;
        for (int x : xs) {
            const int c = std::abs(x - preferred.x()) + std::abs(y - preferred.y());
            if (x >= 0 && (!found || c < cost) && free(QPoint(x, y))) {
                place = QPoint(x, y);
                cost = c;
                found = true;
            }
        }
        return found;
    };
    int cost = 0;
    if (bestOn(preferred.y(), cost))
        return true;
    bool found = false;
    const QPoint kept = place;
    QPoint best;
    for (int y = top; y <= bottom; y += 5) {
        int c = 0;
        if (bestOn(y, c) && (!found || c < cost)) {
            best = place;
            cost = c;
            found = true;
        }
    }
    place = found ? best : kept;
    return found;
}

} // namespace viewpaint

using viewpaint::nearestFreePlace;
using viewpaint::readableSize;

void CammerWidget::paintStoppedLine(QPainter& painter, const QVector<QRect>& results) const
{
    const QString text = gaLanStr[kRowDetectionStopped][gLan];
    const QFontMetrics fm(viewFont(90));
    const QTransform window = QTransform::fromScale(windowScaleX, windowScaleY);
    const auto band = [&](int top) {
        return bandShown(window, bandOf(fm, QRect(0, top, gShowW, kStoppedLineHeight), Qt::AlignCenter, text));
    };
    const auto free = [&](int top) {
        const QRect b = band(top);
        return std::none_of(results.begin(), results.end(), [&](const QRect& r) { return r.intersects(b); });
    };
    const int preferred = gShowH * 3 / 10;
    int top = preferred;
    if (!free(top)) {
        int best = -1;
        for (int t = kHeaderHeight + 10; t + kStoppedLineHeight <= gShowH - 10; t += 10)
            if (free(t) && (best < 0 || std::abs(t - preferred) < std::abs(best - preferred)))
                best = t;
        if (best >= 0)
            top = best;
    }
    QRegion allowed(rect());
    for (const QRect& r : results)
        allowed -= r;
    painter.save();
    painter.resetTransform();
    painter.setClipRegion(allowed);
    painter.setTransform(window);
    painter.setFont(viewFont(90));
    painter.setPen(Qt::red);
    drawOnPicture(painter, QRect(0, top, gShowW, kStoppedLineHeight), Qt::AlignCenter, text);
    painter.restore();
}

// The first baseline of the reason lines: the nearest to just below the result mark at the left
// edge where their bands lie inside the view, cover no result or text of the header (`taken`) and
// lie clear of the column over the view and the status strip; the lines move aside of an area
// where no line at the left edge is free. Where no place is free (a small view full of areas
// beside the column), they stand at the nearest place that covers no text (`texts`) and lies
// clear of the column, across an outline where they must; else below the mark, clipped off the
// results, which stay whole.
QVector<QRect> CammerWidget::paintReasonLines(QPainter& painter, const QStringList& given, int left,
                                              const QVector<QRect>& shown, const QVector<QRect>& texts) const
{
    QStringList lines = given;
    constexpr int kLineStep = 45, kPreferred = 250, kLineSize = 35;
    QFont font = viewFont(kLineSize);
    QFontMetrics fm(font);
    const QTransform window = QTransform::fromScale(windowScaleX, windowScaleY);
    const QVector<QRect> taken = shown + standingOver();
    // The lines' distance grows with a size above theirs: no line's band covers the one above.
    int step = kLineStep;
    // Each line's ink at the origin, measured once per size: the search below tries many places.
    QVector<QRect> inks;
    const auto measure = [&] {
        inks.clear();
        for (const QString& line : lines)
            inks << inkOf(fm, line, QPoint(0, 0), fm.horizontalAdvance(line));
    };
    measure();
    const auto bands = [&](const QPoint& at) {
        QVector<QRect> out;
        for (int k = 0; k < lines.size(); ++k)
            out << bandShown(window, bandAround(inks[k].translated(at + QPoint(0, k * step))));
        return out;
    };
    const int viewH = int(height() / std::max(0.01f, windowScaleY));  // window coordinates
    // At their size, else smaller down to a readable size, where a place is free. A view drawn
    // much smaller than the screen (a narrow one beside the column, a grid of many) tries its
    // readable size first and, where no place is free for that, smaller ones down to their size,
    // never below the least size a text of the view takes.
    QPoint at(left, kPreferred);
    const int readable = readableSize(windowScaleX, windowScaleY);
    // The lines at a size, broken beside the column or as given.
    const auto setSize = [&](int size, bool broken) {
        font = viewFont(size);
        fm = QFontMetrics(font);
        step = std::max(kLineStep, kLineStep * font.pixelSize() / kLineSize);
        lines = broken ? brokenBesideColumn(given, fm, left) : given;
        measure();
    };
    // The free place nearest `place` where the lines cover none of `avoid`.
    const auto freePlace = [&](const QVector<QRect>& avoid, QPoint& place) {
        int widest = 0;
        for (const QString& line : lines)
            widest = std::max(widest, fm.horizontalAdvance(line));
        return nearestFreePlace([&](const QPoint& p) { return bands(p); }, place, kHeaderHeight + fm.ascent() + 10,
                                viewH - int(lines.size() - 1) * step - fm.descent(), widest, rect(), avoid, window, place);
    };
    bool placed = false;
    for (int size = std::max(kLineSize, readable); size >= std::min(kLineSize, readable) && !placed; size -= 3) {
        setSize(size, true);
        placed = freePlace(taken, at);
        if (!placed)
            setSize(kLineSize, false);
    }
    QVector<QRect> clipped = taken;
    if (!placed) {
        const QVector<QRect> textsTaken = texts + standingOver();
        setSize(std::min(kLineSize, readable), true);
        QPoint near(left, kPreferred);
        if (freePlace(textsTaken, near)) {
            at = near;
            clipped = textsTaken;
        } else {
            setSize(kLineSize, false);
        }
    }
    QRegion allowed(rect());
    for (const QRect& r : clipped)
        allowed -= r;
    painter.save();
    painter.resetTransform();
    painter.setClipRegion(allowed);
    painter.setTransform(window);
    painter.setFont(font);
    painter.setPen(QColor(255, 153, 0));
    for (int k = 0; k < lines.size(); ++k)
        drawOnPicture(painter, at + QPoint(0, k * step), lines[k]);
    painter.restore();
    return bands(at);
}

QPoint CammerWidget::countersPlace(const QString& line, int baseline, const QVector<QRect>& shown,
                                   const QVector<QRect>& texts, QPainter& painter, bool& found) const
{
    found = true;
    QVector<QRect> taken = shown;
    const QRect column = columnOver();
    if (!column.isEmpty())
        taken << column;
    const QTransform window = QTransform::fromScale(windowScaleX, windowScaleY);
    const int viewH = int(height() / std::max(0.01f, windowScaleY));  // window coordinates
    const QPoint preferred(750, baseline);
    // On its own line, at its size or smaller down to a readable size; then anywhere at its size.
    for (int size = painter.font().pixelSize(); size >= 0; size -= 3) {
        const bool anywhere = size < readableSize(windowScaleX, windowScaleY);
        const QFont font = anywhere ? painter.font() : uiFont(size);
        const QFontMetrics fm(font);
        const int width = fm.horizontalAdvance(line);
        const QRect ink = inkOf(fm, line, QPoint(0, 0), width);
        const auto band = [&](const QPoint& at) { return QVector<QRect>{bandShown(window, bandAround(ink.translated(at)))}; };
        QPoint at = preferred;
        if (nearestFreePlace(band, at, preferred.y(), anywhere ? viewH - fm.descent() : preferred.y(),
                             width, rect(), taken, window, at)) {
            painter.setFont(font);
            return at;
        }
        if (anywhere)
            break;
    }
    // Every place is taken (a small view full of areas that the column half covers): the nearest
    // place at a readable size that covers no text and lies clear of the column, across an outline
    // where it must; the counters stay whole and readable.
    QVector<QRect> textsTaken = texts;
    if (!column.isEmpty())
        textsTaken << column;
    const QFont font = uiFont(std::min(painter.font().pixelSize(), readableSize(windowScaleX, windowScaleY)));
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(line);
    const QRect ink = inkOf(fm, line, QPoint(0, 0), width);
    QPoint at = preferred;
    if (nearestFreePlace([&](const QPoint& p) { return QVector<QRect>{bandShown(window, bandAround(ink.translated(p)))}; },
                         at, baseline, viewH - fm.descent(), width, rect(), textsTaken, window, at)) {
        painter.setFont(font);
        return at;
    }
    found = false;
    return preferred;
}

QFont CammerWidget::viewFont(int size) const
{
    // A text's size on screen: its font's size times the square root of the area scale.
    using viewpaint::kLeastScreenSize;
    const double scale = std::sqrt(std::max(1e-4, double(windowScaleX) * double(windowScaleY)));
    return uiFont(std::max(size, int(std::ceil(kLeastScreenSize / scale))));
}

QRect CammerWidget::columnOver() const
{
    const DrawROIWidget* column = gpWin ? gpWin->drawRoiWidget : nullptr;
    if (!column || !column->isVisible())
        return QRect();
    return QRect(mapFromGlobal(column->mapToGlobal(QPoint(0, 0))), column->size());
}

QVector<QRect> CammerWidget::standingOver() const
{
    QVector<QRect> over;
    const QRect column = columnOver();
    if (!column.isEmpty())
        over << column;
    // The status strip along the screen's foot stands over the views' lower edge: its lamps and
    // its texts, and the zoom slider above them; the picture shows between them.
    const auto* strip = gpWin ? dynamic_cast<const IOStatusWidget*>(gpWin->ioStatusWidget) : nullptr;
    if (strip && strip->isVisible()) {
        const QPoint origin = mapFromGlobal(strip->mapToGlobal(QPoint(0, 0)));
        for (const QRect& r : strip->paintedAreas())
            over << r.translated(origin);
    }
    const QWidget* slider = gpWin ? gpWin->zoomSlider : nullptr;
    if (slider && slider->isVisible() && slider->parentWidget())
        over << QRect(mapFromGlobal(slider->parentWidget()->mapToGlobal(slider->pos())), slider->size());
    return over;
}

QRect CammerWidget::placeClear(const QRect& box, int flags, const QString& text, const QPainter& painter,
                               const QVector<QRect>& over, const QVector<QRect>& others,
                               const QVector<QRect>& placed, bool* found) const
{
    const QTransform& t = painter.transform();
    if (found)
        *found = true;
    if (text.isEmpty() || t.m11() <= 0 || t.m22() <= 0)
        return box;
    QPoint shift;
    const bool free = clearShift(bandShown(t, bandOf(painter.fontMetrics(), box, flags, text)), over, others, placed, shift);
    if (found)
        *found = free;
    return box.translated(int(std::floor(shift.x() / t.m11())), int(std::floor(shift.y() / t.m22())));
}

bool CammerWidget::clearShift(const QRect& band, const QVector<QRect>& over, const QVector<QRect>& others,
                              const QVector<QRect>& placed, QPoint& shift) const
{
    const auto meets = [](const QVector<QRect>& rects, const QRect& b) {
        return std::any_of(rects.begin(), rects.end(), [&](const QRect& o) { return o.intersects(b); });
    };
    const auto covered = [&](const QRect& b) { return meets(over, b) || meets(placed, b); };
    const QRect view = rect();
    shift = QPoint();
    if (!covered(band) && view.contains(band))
        return true;
    // The shift that brings the band inside the view (its left edge first where it is wider).
    const auto into = [](int low, int high, int lowest, int highest) {
        const int d = high > highest ? highest - high : 0;
        return low + d < lowest ? lowest - low : d;
    };
    const int inX = into(band.left(), band.right(), view.left(), view.right());
    const int inY = into(band.top(), band.bottom(), view.top(), view.bottom());
    // Beside the column, first on the side the text stands on; else inside the view, then beside
    // what it lies on (an area marked NG, the result mark, a text placed before it); off the
    // strip, on its own side.
    const QRect column = columnOver();
    QVector<int> sides;
    const auto beside = [&](const QRect& o) {
        const int toLeft = o.left() - 4 - band.right(), toRight = o.right() + 4 - band.left();
        const bool leftFirst = band.center().x() < o.center().x();
        sides << (leftFirst ? toLeft : toRight) << (leftFirst ? toRight : toLeft);
    };
    if (band.intersects(column)) {
        beside(column);
    } else {
        sides << inX;
        for (const QVector<QRect>* rects : {&placed, &over})
            for (const QRect& o : *rects)
                if (o != column && o.intersects(band.translated(inX, inY)))
                    beside(o);
    }
    // Whole inside the view and on nothing it must not cover, on no other text where such a place
    // is left: the nearest to where it stands of the places on its own line and on the lines above
    // and below, a band's height apart (a line away counts twice its distance: a label keeps to
    // the edge of its area it names).
    const int step = std::max(1, band.height());
    for (bool besideOthers : {true, false}) {
        const auto free = [&](const QRect& b) {
            return view.contains(b) && !covered(b) &&
                (!besideOthers || std::none_of(others.begin(), others.end(), [&](const QRect& o) { return o.intersects(b); }));
        };
        bool found = false;
        int best = 0;
        for (int k = 0; k <= 2 * (height() / step + 1); ++k) {
            const int dy = inY + (k + 1) / 2 * step * (k % 2 ? 1 : -1);
            for (int dx : sides) {
                const int cost = std::abs(dx) + 2 * std::abs(dy);
                if ((!found || cost < best) && free(band.translated(dx, dy))) {
                    shift = QPoint(dx, dy);
                    best = cost;
                    found = true;
                }
            }
        }
        if (found)
            return true;
    }
    // No free place: on a side where it lies whole inside the view, else on its own side.
    for (int dx : sides)
        if (view.contains(band.translated(dx, inY))) {
            shift = QPoint(dx, inY);
            return false;
        }
    shift = QPoint(sides.front(), inY);
    return false;
}

QStringList CammerWidget::brokenBesideColumn(const QStringList& lines, const QFontMetrics& fm, int left) const
{
    const QRect column = columnOver();
    const QTransform window = QTransform::fromScale(windowScaleX, windowScaleY);
    const auto fits = [&](const QString& piece) {
        const QRect band = bandShown(window, bandAround(inkOf(fm, piece, QPoint(left, 0), fm.horizontalAdvance(piece))));
        const bool besideColumn = column.isEmpty() || band.right() < column.left() || band.left() > column.right();
        return besideColumn && band.right() <= rect().right();
    };
    QStringList out;
    for (const QString& line : lines) {
        if (fits(line)) {
            out << line;
            continue;
        }
        // At the last space that leaves the piece whole beside the column; where no space does,
        // after the last character that does (a line without spaces). Where not one character
        // shows beside the column, the line stays whole.
        QString rest = line;
        while (!rest.isEmpty() && !fits(rest) && fits(rest.left(1))) {
            int cut = -1;
            for (int k = rest.indexOf(QLatin1Char(' ')); k > 0; k = rest.indexOf(QLatin1Char(' '), k + 1)) {
                if (!fits(rest.left(k)))
                    break;
                cut = k;
            }
            QString piece;
            if (cut > 0) {
                piece = rest.left(cut);
                rest = rest.mid(cut + 1);
            } else {
                int n = 1;
                while (n < rest.size() && fits(rest.left(n + 1)))
                    ++n;
                if (n < rest.size() && rest.at(n - 1).isHighSurrogate())
                    ++n;
                piece = rest.left(n);
                rest = rest.mid(n).trimmed();
            }
            out << piece;
        }
        if (!rest.isEmpty())
            out << rest;
    }
    return out;
}

QPoint CammerWidget::topLinePlace(QPainter& painter, const QString& text, int preferredX, const QVector<QRect>& taken) const
{
    const QTransform t = painter.transform();
    const QRect column = columnOver();
    const int end = (column.isEmpty() || column.left() > rect().right() ? rect().right() : column.left() - 1) - 4;
    const auto bandFrom = [&](int x) {
        const QFontMetrics fm = painter.fontMetrics();
        return bandShown(t, bandAround(inkOf(fm, text, QPoint(x, 40), fm.horizontalAdvance(text))));
    };
    const auto clear = [&](const QRect& b) {
        return b.left() >= 0 && b.right() <= end &&
            std::none_of(taken.begin(), taken.end(), [&](const QRect& o) { return o.intersects(b); });
    };
    if (clear(bandFrom(preferredX)) || t.m11() <= 0)
        return QPoint(preferredX, 40);
    const int least = viewFont(1).pixelSize();
    QPoint at(preferredX, 40);
    for (int size = painter.font().pixelSize(); size >= least; --size) {
        painter.setFont(viewFont(size));
        const int over = bandFrom(preferredX).right() - end;
        at.setX(preferredX - std::max(0, int(std::ceil(over / t.m11()))));
        if (clear(bandFrom(at.x())))
            break;
    }
    return at;
}
