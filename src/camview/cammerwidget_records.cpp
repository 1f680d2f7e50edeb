// The record pages of the ROI editor: the stored record pictures (image sources 3 and 4) and the
// recent NG frames (2), each with its lines of camera, detection and place in the list.
#include "camview/cammerwidget.h"
#include "camview/drawroiwidget.h"
#include "camview/picturebands.h"
#include "camview/viewpaint.h"
#include "camview/viewstate.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "widgets/uifont.h"

#include <QPainter>
#include <algorithm>

using viewpaint::detectionName;
using viewpaint::drawStretched;
using viewpaint::statusText;
using viewpaint::validDetection;
using viewpaint::WindowState;

void CammerWidget::paintRecords(QPainter& painter)
{
    const WindowState s = WindowState::read();
    const DrawROIWidget* e = s.editor;
    painter.setFont(uiFont(35));
    painter.setPen(Qt::green);
    const int picCount = e ? e->picCount : 0;
    const int camera = e ? e->picCamera : 0;
    const QImage picture = e && picCount > 0 ? e->picImage : QImage();
    // The stored picture as the view shows it (picture pixels to widget pixels).
    QTransform toView;
    toView.translate(s.offsetX, s.offsetY);
    toView.scale(s.scale, s.scale);
    if (!picture.isNull())
        toView.scale(double(width()) / picture.width(), double(height()) / picture.height());

    // The view's lines: the camera and detection at the left, the count at 705, the picture's name
    // at 1205 or after a long count; in one line. A text that would reach under the column or past
    // the view's edge ends before them, after the text before it; where even so it does not fit,
    // it ends there a line below, away from the result and alarm texts written into the top left
    // of an NG picture.
    const QFontMetrics fm = painter.fontMetrics();
    const QRect column = columnOver();
    const int end = (column.isEmpty() || column.left() > rect().right() ? rect().right() : column.left() - 1) - 8;
    const QString where = gaLanStr[218][gLan].arg(camera + 1).arg(detectionName(s.editDetect));
    const QString kind = gaLanStr[gSource == 3 ? 699 : 700][gLan];
    const QString count = QStringLiteral("%1 %2 / %3").arg(kind).arg((e ? e->picIndex : 0) + 1).arg(picCount);
    QVector<QPair<QPoint, QString>> lines{{QPoint(5, 40), where}};
    int lineEnd = 5 + fm.horizontalAdvance(where);
    for (const QPair<int, QString>& next : {qMakePair(705, count), qMakePair(1205, e ? e->picName : QString())}) {
        const int w = fm.horizontalAdvance(next.second);
        QPoint at(std::max(next.first, lineEnd + 30), lines.back().first.y());
        if (at.x() + w > end)
            at.setX(std::max(lineEnd + 30, end - w));
        if (at.x() + w > end)
            at = QPoint(std::max(5, end - w), at.y() + fm.height());
        lines.append({at, next.second});
        lineEnd = at.x() + w;
    }
    QVector<QRect> own;
    for (const auto& l : lines)
        if (!l.second.isEmpty())
            own << bandAround(inkOf(fm, l.second, l.first, fm.horizontalAdvance(l.second)));

    // Where the picture is shown too small to read the texts written into it, it is drawn without
    // them (their bands dark and empty), and each band shows at the picture's own size near where
    // it stands, clear of the view's lines, the areas marked NG and one another: the result and
    // alarm lines first, then the labels of the areas marked NG, then the others (left out where no
    // place is free).
    const CammerWidget* owner =
        gpWin && camera >= 0 && camera < numCamera && gpWin->cameraWidgets[camera] ? gpWin->cameraWidgets[camera] : this;
    const bool textsSmall =
        !picture.isNull() && kResultLabelSize * std::min(toView.m11(), toView.m22()) < viewpaint::kLeastScreenSize;
    if (textsSmall)
        owner->readResultPicture(picture, e->picDetect, recordReading);
    const KeptReading& r = recordReading;
    const bool reshown = textsSmall && !r.withoutTexts.isNull();
    if (!picture.isNull()) {
        painter.save();
        s.zoom(painter);
        drawStretched(painter, *this, reshown ? r.withoutTexts : picture, false);
        painter.restore();
    }
    if (reshown) {
        const auto ng = [&](int j) { return j < r.ng.size() && r.ng[j] && j < r.areas.size() && !r.areas[j].isNull(); };
        QVector<QRect> ngAreas(r.labels.size());
        for (int j = 0; j < r.labels.size(); ++j)
            if (ng(j))
                ngAreas[j] = toView.mapRect(r.areas[j].adjusted(-2, -2, 2, 2));
        QVector<QPair<QRect, int>> bands;  // each band in the picture with the area it names (-1: none)
        // The lines at the top left as one block: their bands meet, and a line's band is read only
        // as far as the line below leaves it whole.
        QRect header;
        for (const QRect& h : r.header)
            header |= h;
        if (!header.isNull()) {
            painter.fillRect(toView.mapRect(header), Qt::black);
            bands.append({header, -1});
        }
        for (bool marked : {true, false})
            for (int j = 0; j < r.labels.size(); ++j)
                if (!r.labels[j].isNull() && ng(j) == marked)
                    bands.append({r.labels[j], j});
        QVector<QRect> boxes;
        for (const auto& b : bands)
            boxes << QRect(toView.map(b.first.topLeft()), b.first.size());
        QVector<QRect> placed;
        for (int k = 0; k < bands.size(); ++k) {
            const int j = bands[k].second;
            QVector<QRect> over = own;
            for (int a = 0; a < ngAreas.size(); ++a)
                if (!ngAreas[a].isNull())
                    over << (a == j ? toView.mapRect(r.areas[a]).adjusted(1, 1, -1, -1) : ngAreas[a]);
            QPoint shift;
            const bool free = clearShift(boxes[k], over, boxes.mid(k + 1), placed, shift);
            if (!free && j >= 0 && !ng(j))
                continue;
            placed << boxes[k].translated(shift);
            painter.drawImage(placed.back(), picture, bands[k].first);
        }
    }
    for (const auto& l : lines)
        drawOnPicture(painter, l.first, l.second);
}

void CammerWidget::paintRecentNg(QPainter& painter)
{
    const WindowState s = WindowState::read();
    const int d = s.editDetect;
    composePicture(displayBuffer);
    if (preparePicture()) {
        painter.save();
        s.zoom(painter);
        drawStretched(painter, *this, displayImage, false);
        painter.restore();
    }
    QColor pen;
    const QString status = statusText(*this, s, d, false, pen);
    painter.setFont(uiFont(35));
    painter.setPen(pen);
    drawOnPicture(painter, QPoint(5, 40), gaLanStr[313][gLan].arg(cameraIndex + 1).arg(detectionName(d), status));
    painter.setPen(Qt::green);
    const int stored = validDetection(d) ? std::min(recentNgCount[d], int(kRecentNg)) : 0;
    drawOnPicture(painter, QPoint(700, 40), gaLanStr[314][gLan].arg(detectionName(d)).arg(recentNgIndex + 1).arg(stored));
    if (validDetection(d) && recentNgIndex >= 0 && recentNgIndex < kRecentNg)
        drawOnPicture(painter, QPoint(5, 80), recentNgTimes[d][recentNgIndex]);
}
