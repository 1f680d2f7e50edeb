// The camera view's areas with their values: the size hints and their legend on the template page,
// each area's outline in its result colour, then every text on its band, placed where nothing it
// must not cover lies (the column, the strip, the status lines, the result mark, the areas marked
// NG), so that no outline runs through a text. The labels of a kept picture too small to read show
// at the picture's own size, as parts of it.
#include "camview/cammerwidget.h"
#include "camview/picturebands.h"
#include "camview/viewscene.h"
#include "camview/viewshapes.h"

#include "core/globals.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// The size hints: the filter size in a blue light enough to read on the band, the area limit.
const QColor kFilterHint(90, 150, 255);
const QColor kAreaHint(0xE9, 0x96, 0x7A);
// An ROI's colour while no result is shown: a blue that reads on the band (dark blue did not).
const QColor kIdleRoi(100, 181, 246);

// A text, or a part of the kept picture, to place over the view.
struct AreaLabel {
    QRect box;
    int flags;
    QString text;
    QColor pen;
    QTransform transform;
    bool ng = false;          // the label of an area marked NG: placed first, shown wherever it must
    QRect ownArea;            // that area (widget pixels, as among the areas not to cover)
    QRect ownOutline;         // its outline's bounds: the label may touch that edge from outside
    QRect source;             // a part of the kept picture shown in box (widget pixels); else a text
    bool shownWhole = true;   // false: no place is free of what it must not cover, and it is left out
};

} // namespace

// 8. The ROIs with their values: the hints and outlines first, then every text on its band, so that
// no outline runs through a text, and a text the editor's column would hide moves beside it.
void CammerWidget::paintAreas(QPainter& painter, ViewScene& v)
{
    using viewpaint::drawShape;
    using viewpaint::imageRectOf;
    using viewpaint::isqrt;
    using viewpaint::kRoiTextSize;
    using viewpaint::markPoint;
    using viewpaint::roiTextBox;
    const viewpaint::WindowState& s = v.s;
    const WizardPara& wp = *v.wp;
    const CammerSingleton* set = v.set;
    const int d = v.d, count = v.count;
    const bool templateSource = v.templateSource, roisShown = v.roisShown, keptTextsSmall = v.keptTextsSmall;
    const KeptReading* kept = v.kept;
    const QTransform& roiTransform = v.roiTransform;
    const QTransform& pictureTransform = v.pictureTransform;
    const QVector<QRect>& ngAreaOf = v.ngAreaOf;
    const QVector<QRect>& ngOutlineOf = v.ngOutlineOf;
    QString& selectedText = v.selectedText;
    QVector<AreaLabel> labels;
    const auto textLabel = [](const QRect& box, int flags, const QString& text, const QColor& pen, const QTransform& t,
                              const QRect& ownArea = QRect()) {
        return AreaLabel{box, flags, text, pen, t, !ownArea.isNull(), ownArea, QRect(), QRect(), true};
    };
    const QTransform zoomed = painter.transform();
    painter.setFont(viewFont(kRoiTextSize));
    if (templateSource) {
        // a. The legend of the size hints, above the row of editing buttons along the screen's
        // bottom edge (which would cover its values); its swatches follow the longer caption.
        const int H = height() - 1;
        const int rowsBottom = std::min(H - 15, gShowH - kBottomRowRise - 6);
        const struct {
            int row;
            QColor colour;
            int value, top;
        } legend[2] = {{22, kFilterHint, wp.filterSize, rowsBottom - 74},
                       {24, kAreaHint, wp.defectArea, rowsBottom - 29}};
        int captionW = 150;
        for (const auto& l : legend)
            captionW = std::max(captionW, painter.fontMetrics().horizontalAdvance(
                                              QStringLiteral("%1 :").arg(gaLanStr[l.row][gLan])) + 10);
        const int swatchX = legendLeft + captionW;
        for (const auto& l : legend) {
            labels.append(textLabel(QRect(legendLeft, l.top, captionW, 30), Qt::AlignLeft | Qt::AlignVCenter,
                                    QStringLiteral("%1 :").arg(gaLanStr[l.row][gLan]), l.colour, zoomed));
            painter.fillRect(QRect(swatchX, l.top, 30, 30), l.colour);
            if (!wp.showAllParam)
                labels.append(textLabel(QRect(swatchX + 45, l.top, 150, 30), Qt::AlignLeft | Qt::AlignVCenter,
                                        QString::number(l.value), l.colour, zoomed));
        }
    }
    const int selected = currentRoi;
    // b. The size hints of every ROI first: an outline (one marked NG) is drawn over them.
    for (int j = 0; j < count && roisShown && templateSource; ++j) {
        if (selected >= 0 && j != selected)
            continue;
        // Size hints: the filter size (blue) and the side of the area limit (#E9967A).
        const QRect ir = imageRectOf(*set, d, j);
        const int type = set->roiType[d][j];
        int f = 0, side = 0;
        if (!wp.showAllParam) {
            f = wp.filterSize;
            side = isqrt(wp.defectArea);
        } else if (type == 0) {
            f = set->param3[d][j];
            side = isqrt(set->param2[d][j]);
        } else if (type == 7 || type == 8) {
            f = 2 * set->param3[d][j] + 1;
        }
        const int x1 = ir.left(), x2 = ir.right(), y1 = ir.top(), y2 = ir.bottom();
        const int cy = int(((y1 + y2) / 2) * screenScaleY);
        const int leftX = int(((x1 + x2) / 2 - (x2 - x1) / 4) * screenScaleX);
        const int rightX = int(((x1 + x2) / 2 + (x2 - x1) / 4) * screenScaleX);
        if (f > 0)
            painter.fillRect(QRect(leftX - f / 2, cy - f / 2, f, f), kFilterHint);
        if (side > 0)
            painter.fillRect(QRect(rightX - side / 2, cy - side / 2, side, side), kAreaHint);
        const bool continuing = wp.continueArea && selected >= 0 &&
                                (s.drawTool == 1 || s.drawTool == 4 || (s.drawTool == 2 && s.polygonPending));
        if (continuing) {
            const QPoint c(int(((x1 + x2) / 2) * screenScaleX), int(((y1 + y2) / 2) * screenScaleY));
            labels.append(textLabel(QRect(c.x() - 200, c.y() - 20, 400, 40), Qt::AlignCenter,
                                    gaLanStr[711][gLan], Qt::green, zoomed));
        }
    }
    for (int j = 0; j < count && roisShown; ++j) {
        // With an ROI selected on the template page, only it shows (every ROI in move mode 2).
        if (templateSource && selected >= 0 && j != selected && moveMode != 2)
            continue;

        // Outline in the ROI's result colour, in screen coordinates through the window scale.
        painter.save();
        painter.setTransform(roiTransform);
        QColor colour;
        if (set->roiType[d][j] == 2)
            colour = Qt::yellow;
        else if (s.resultState == 0 || v.unmarked(j))
            colour = kIdleRoi;
        else
            colour = drawnNg(v, j) ? Qt::red : Qt::green;
        painter.setPen(colour);
        QPoint anchor;
        const bool drawn = drawShape(painter, *set, d, j, anchor);
        if (drawn && templateSource && j == selected && set->shapeType[d][j] == CammerSingleton::ShapePolygon &&
            editObject >= 0 && editObject < set->polygon[d][j].count) {
            painter.setPen(QPen(Qt::cyan, 2));
            markPoint(painter, set->polygon[d][j].points[editObject]);
        }
        painter.restore();
        if (!drawn)
            continue;
        const QString text = areaText(v, j);
        if (templateSource && selected >= 0)
            selectedText = text;
        else
            labels.append(textLabel(roiTextBox(anchor, templateSource, roiTransform, windowScaleY, painter.font(), text),
                                    Qt::AlignLeft | Qt::AlignVCenter, text, colour, roiTransform, ngAreaOf[j]));
        labels.back().ownOutline = ngOutlineOf[j];
    }
    // The kept picture's labels, each the part of the picture its band takes, at the picture's
    // own size, first where the picture shows it.
    for (int j = 0; keptTextsSmall && j < kept->labels.size(); ++j) {
        const QRect source = kept->labels[j];
        if (source.isNull())
            continue;
        const QPoint at = pictureTransform.map(source.topLeft());
        labels.append(AreaLabel{QRect(at, source.size()), 0, QString(), QColor(), QTransform(), v.keptNg(j),
                            j < ngAreaOf.size() ? ngAreaOf[j] : QRect(), j < ngOutlineOf.size() ? ngOutlineOf[j] : QRect(),
                            source, true});
    }
    // A text the column or the strip would hide, or that would lie on the result mark or an
    // area marked NG, moves off it, clear of the other texts where they stand; the labels of
    // the areas marked NG take their places first. Where no place is free of all that, the
    // label of an area judged OK is left out.
    QVector<QRect> over = standingOver() + v.statusBands + v.ngAreas;
    if (v.markShown)
        over << v.markBand;
    const auto bandOfLabel = [&](const AreaLabel& l) {
        return l.source.isNull() ? bandShown(l.transform, bandOf(painter.fontMetrics(), l.box, l.flags, l.text)) : l.box;
    };
    QVector<QRect> bands;
    for (const AreaLabel& l : labels)
        bands << bandOfLabel(l);
    QVector<int> order;
    for (int k = 0; k < labels.size(); ++k)
        if (labels[k].ng)
            order << k;
    for (int k = 0; k < labels.size(); ++k)
        if (!labels[k].ng)
            order << k;
    QVector<QRect> placed;
    for (int n = 0; n < order.size(); ++n) {
        const int k = order[n];
        AreaLabel& l = labels[k];
        QVector<QRect> others;
        for (int m = n + 1; m < order.size(); ++m)
            others << bands[order[m]];
        others << placed;
        // The label of an area marked NG may stand on that area's edge, not inside it.
        QVector<QRect> notCovered = over;
        if (!l.ownArea.isNull()) {
            notCovered.removeOne(l.ownArea);
            notCovered << l.ownOutline.adjusted(1, 1, -1, -1);
        }
        QPoint shift;
        const bool free = clearShift(bands[k], notCovered, others, placed, shift);
        if (!free && !l.ng) {
            l.shownWhole = false;
            continue;
        }
        if (l.source.isNull())
            l.box.translate(int(std::floor(shift.x() / l.transform.m11())), int(std::floor(shift.y() / l.transform.m22())));
        else
            l.box.translate(shift);
        bands[k] = bandOfLabel(l);
        placed << bands[k];
    }
    v.results << placed;  // where the texts stand now: the texts placed later keep clear of them
    v.resultTexts << placed;
    for (const AreaLabel& l : labels) {
        if (!l.shownWhole)
            continue;
        painter.save();
        if (l.source.isNull()) {
            painter.setTransform(l.transform);
            painter.setPen(l.pen);
            drawOnPicture(painter, l.box, l.flags, l.text);
        } else {
            painter.resetTransform();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(l.box, keptPicture, l.source);
        }
        painter.restore();
    }
}
