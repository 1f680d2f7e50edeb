// What the view reads off a result picture of its camera (the picture an NG latch kept through a
// restart, a stored one the record pages show): which areas it marks NG (their outlines are red in
// it) and where its texts stand (each on the dark band the result-image writer puts under it), so
// that the view shows those texts readable and keeps its own texts off those areas. Nothing else
// of the judgement survived: the picture is its record.
#include "camview/cammerwidget.h"
#include "camview/picturebands.h"
#include "camview/roilabels.h"

#include "params/cammersingleton.h"
#include "params/wizardpara.h"
#include "widgets/uifont.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// A pixel of the dark band under a text: what the band left of the picture (at most 35 of 255
// through it), blurred by the picture's compression.
bool bandDark(QRgb c) { return qGray(c) <= 70; }

// A pixel of a text on its band: brighter than the band, or far more of one colour than of the
// others (the writer's texts are green and red, which the compression blurs into the band).
bool textPixel(QRgb c)
{
    const int hi = std::max({qRed(c), qGreen(c), qBlue(c)}), lo = std::min({qRed(c), qGreen(c), qBlue(c)});
    return qGray(c) >= 90 || (hi - lo >= 60 && hi >= 100);
}

// The column x of a band from top to bottom: its two rows below the top and above the bottom,
// where no glyph reaches (the band stands a few pixels beyond its text's ink), are dark.
bool bandColumn(const QImage& picture, int x, int top, int bottom)
{
    for (int y : {top + 1, top + 2, bottom - 2, bottom - 1})
        if (!bandDark(picture.pixel(x, y)))
            return false;
    return true;
}

// The band of a text the writer may have drawn: `least` is where the band of its shortest form
// stands, `most` where that of its longest would. The band is there when every column of `least`
// belongs to one and some pixel between its dark rows is a text's; it reaches right as long as its
// columns do, up to `most`. Null when there is none.
QRect bandIn(const QImage& picture, QRect least, QRect most)
{
    const QRect inside = picture.rect();
    least &= inside;
    most &= inside;
    if (least.width() < 2 || least.height() < 7)
        return QRect();
    const int top = least.top(), bottom = least.bottom();
    bool text = false;
    for (int x = least.left(); x <= least.right(); ++x) {
        if (!bandColumn(picture, x, top, bottom))
            return QRect();
        for (int y = top + 3; y <= bottom - 3 && !text; ++y)
            text = textPixel(picture.pixel(x, y));
    }
    if (!text)
        return QRect();
    int right = least.right();
    while (right < most.right() && bandColumn(picture, right + 1, top, bottom))
        ++right;
    return QRect(QPoint(least.left(), top), QPoint(right, bottom));
}

// Whether an outline drawn through `outline` (picture pixels) is red rather than green: along its
// length, the pixels near it that are far more red than anything else against those far more green.
bool outlineRed(const QImage& picture, const QPainterPath& outline)
{
    int red = 0, green = 0;
    for (const QPolygonF& part : outline.toSubpathPolygons()) {
        for (int k = 0; k + 1 < part.size(); ++k) {
            const QLineF edge(part[k], part[k + 1]);
            const int steps = std::max(1, int(edge.length() / 3));
            for (int i = 0; i <= steps; ++i) {
                const QPoint at = edge.pointAt(double(i) / steps).toPoint();
                int bestRed = 0, bestGreen = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const QPoint p = at + QPoint(dx, dy);
                        if (!picture.rect().contains(p))
                            continue;
                        const QRgb c = picture.pixel(p);
                        bestRed = std::max(bestRed, qRed(c) - std::max(qGreen(c), qBlue(c)));
                        bestGreen = std::max(bestGreen, qGreen(c) - std::max(qRed(c), qBlue(c)));
                    }
                if (bestRed >= 60 && bestRed > bestGreen)
                    ++red;
                else if (bestGreen >= 60)
                    ++green;
            }
        }
    }
    return red > green;
}

// The band of `text` drawn with its baseline at `at` (drawOnPicture's), or into `box` as the
// labels are (`taller`: the rows the writer adds above and below).
QRect bandAt(const QFontMetrics& fm, const QPoint& at, const QString& text)
{
    return bandAround(inkOf(fm, text, at, fm.horizontalAdvance(text)));
}

}  // namespace

const CammerWidget::KeptReading& CammerWidget::readKeptPicture(int d) const
{
    readResultPicture(keptPicture, d, keptReading);
    return keptReading;
}

void CammerWidget::readResultPicture(const QImage& picture, int d, KeptReading& r) const
{
    if (picture.isNull() || !runParams || d < 0 || d >= kDetections) {
        r = KeptReading();
        return;
    }
    if (r.picture == picture.cacheKey() && r.detection == d)
        return;
    r = KeptReading();
    r.picture = picture.cacheKey();
    r.detection = d;
    const CammerSingleton& set = *runParams;
    const int count = std::clamp(set.roiCount[d], 0, int(kRois));
    const WizardPara& wp = labelParams();
    // The outlines stand where the set draws them, in the picture's pixels.
    const QTransform toPicture = screenScaleX > 0 && screenScaleY > 0
        ? QTransform::fromScale(1.0 / screenScaleX, 1.0 / screenScaleY)
        : QTransform();
    const QFontMetrics labelFont(uiFont(kResultLabelSize));
    constexpr int kLabelBandTaller = 2;  // as the writer draws the labels' bands
    for (int j = 0; j < count; ++j) {
        QPainterPath outline;
        switch (set.shapeType[d][j]) {
        case CammerSingleton::ShapeRect:
            outline.addRect(QRectF(set.rect[d][j].imageRect));
            break;
        case CammerSingleton::ShapeCircle: {
            const Circle& c = set.circle[d][j];
            QPainterPath ring;
            ring.addEllipse(QRectF(c.rect));
            outline = toPicture.map(ring);
            break;
        }
        case CammerSingleton::ShapePolygon: {
            const RePolygon& poly = set.polygon[d][j];
            if (poly.count > 0 && poly.count <= RePolygon::kMaxPoints) {
                outline.addPolygon(QPolygonF(QPolygon(QVector<QPoint>(poly.imagePoints, poly.imagePoints + poly.count))));
                outline.closeSubpath();
            }
            break;
        }
        default:
            break;
        }
        r.ng << (!outline.isEmpty() && outlineRed(picture, outline));
        r.areas << outline.boundingRect().toAlignedRect();
        const QRect box = resultLabelBox(set, d, j);
        if (box.isNull()) {
            r.labels << QRect();
            continue;
        }
        // From the label with a one-digit value to one with the widest value an area takes.
        const QString param = resultParamText(set.roiType[d][j], set.param1[d][j], set.param2[d][j], wp);
        const auto band = [&](int value) {
            const QString text = resultLabel(j + 1, count, param, value);
            return bandOf(labelFont, box, Qt::AlignLeft | Qt::AlignVCenter, text).adjusted(0, -kLabelBandTaller, 0, kLabelBandTaller);
        };
        r.labels << bandIn(picture, band(0), band(99999999));
    }
    for (const PictureLine& line : resultHeaderLines()) {
        const QFontMetrics fm(line.font);
        QString shortest, longest;
        for (const QString& t : line.texts) {
            if (t.isEmpty())
                continue;
            if (shortest.isEmpty() || fm.horizontalAdvance(t) < fm.horizontalAdvance(shortest))
                shortest = t;
            if (fm.horizontalAdvance(t) > fm.horizontalAdvance(longest))
                longest = t;
        }
        if (shortest.isEmpty())
            continue;
        const QRect found = bandIn(picture, bandAt(fm, line.at, shortest.left(1)), bandAt(fm, line.at, longest));
        if (!found.isNull())
            r.header << found;
    }
    // For a view that shows the picture too small to read its texts: each band as dark as it is,
    // without its text (the view shows the labels again at their own size).
    r.withoutTexts = picture.copy();
    QPainter erase(&r.withoutTexts);
    for (const QRect& band : r.labels + r.header)
        if (!band.isNull())
            erase.fillRect(band, Qt::black);
}
