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

// The column x of a band from top to bottom: some pixel of the three rows below its top and of the
// three above its bottom, where no glyph reaches (the band stands a few pixels beyond its text's
// ink), is dark. (The picture's compression blurs the band's edge into a bright picture: the row
// next to it may not be.)
bool bandColumn(const QImage& picture, int x, int top, int bottom)
{
    const auto darkIn = [&](int from, int to) {
        for (int y = from; y <= to; ++y)
            if (bandDark(picture.pixel(x, y)))
                return true;
        return false;
    };
    return darkIn(top + 1, top + 3) && darkIn(bottom - 3, bottom - 1);
}

// The band of a text the writer may have drawn: `least` is where the band of its shortest form
// stands, `most` where that of its longest would. The band is there when all but a tenth of the
// columns of `least` belong to one (the compression's blocks may brighten a few) and some pixel
// between its dark rows is a text's; it reaches right as long as its columns do (a gap of two at
// most), up to `most`. Null when there is none.
QRect bandIn(const QImage& picture, QRect least, QRect most)
{
    const QRect inside = picture.rect();
    least &= inside;
    most &= inside;
    if (least.width() < 2 || least.height() < 7)
        return QRect();
    const int top = least.top(), bottom = least.bottom();
    bool text = false;
    int missing = 0;
    for (int x = least.left(); x <= least.right(); ++x) {
        if (!bandColumn(picture, x, top, bottom) && ++missing > least.width() / 10)
            return QRect();
        for (int y = top + 3; y <= bottom - 3 && !text; ++y)
            text = textPixel(picture.pixel(x, y));
    }
    if (!text)
        return QRect();
    int right = least.right();
    for (int x = right + 1; x <= most.right() && x <= right + 3; ++x)
        if (bandColumn(picture, x, top, bottom))
            right = x;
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
    const QFontMetrics labelFont(uiFont(kResultLabelSize));
    for (int j = 0; j < count; ++j) {
        const QPainterPath outline = resultOutline(set, d, j);
        r.ng << (!outline.isEmpty() && outlineRed(picture, outline));
        r.areas << outline.boundingRect().toAlignedRect();
    }
    // The labels stand where the writer put them, knowing which areas it marked NG.
    const QVector<QRect> boxes = resultLabelBoxes(d, picture.size(), r.ng);
    for (int j = 0; j < count; ++j) {
        const QRect box = j < boxes.size() ? boxes[j] : QRect();
        if (box.isNull()) {
            r.labels << QRect();
            continue;
        }
        // From the label with a one-digit value to one with the widest value an area takes.
        const QString param = resultParamText(set.roiType[d][j], set.param1[d][j], set.param2[d][j], wp);
        const auto band = [&](int value) {
            const QString text = resultLabel(j + 1, count, param, value);
            return bandOf(labelFont, box, Qt::AlignLeft | Qt::AlignVCenter, text).adjusted(0, -kResultLabelBandTaller, 0, kResultLabelBandTaller);
        };
        r.labels << bandIn(picture, band(0), band(99999999));
    }
    // Each line's band is as tall as the glyphs of the text it holds (a descender reaches lower):
    // the line's texts are tried from the widest, and the first whose band is there is it.
    for (const PictureLine& line : resultHeaderLines()) {
        const QFontMetrics fm(line.font);
        QStringList texts;
        for (const QString& t : line.texts)
            if (!t.isEmpty())
                texts << t;
        std::stable_sort(texts.begin(), texts.end(),
                         [&](const QString& a, const QString& b) { return fm.horizontalAdvance(a) > fm.horizontalAdvance(b); });
        for (const QString& t : texts) {
            const QRect band = bandAt(fm, line.at, t);
            const QRect found = bandIn(picture, band, band);
            if (!found.isNull()) {
                r.header << found;
                break;
            }
        }
    }
    // For a view that shows the picture too small to read its texts: each band as dark as it is,
    // without its text (the view shows the labels again at their own size).
    r.withoutTexts = picture.copy();
    QPainter erase(&r.withoutTexts);
    for (const QRect& band : r.labels + r.header)
        if (!band.isNull())
            erase.fillRect(band, Qt::black);
}
