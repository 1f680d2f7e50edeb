// The result pictures a camera view hands to the result-image writer, and the re-training frame
// it stores as a detection's reference template.
#include "camview/cammerwidget.h"
#include "camview/roilabels.h"

#include "archive/stru_saveimage.h"
#include "camview/drawroiwidget.h"
#include "camview/picturebands.h"
#include "camview/samplefiles.h"
#include "core/durablefile.h"
#include "core/globals.h"
#include "core/savefailurerows.h"
#include "core/miscfunc.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"
#include "widgets/uifont.h"

#include <QApplication>
#include <QDebug>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {
// The foot of the texts at the picture's top left (the result, the door, how the alarm was cleared).
constexpr int kHeaderBottom = 118;
} // namespace

void CammerWidget::SaveFailImage(stru_saveImage& job)
{
    const int d = job.detect;
    // 1. The inspected frame, through the view's 32-bit work buffer, into a picture of its own:
    // the job waits in another thread while the view goes on painting into rgbBuffer.
    composePicture(alignedBuffer);
    if (!preparePicture()) {
        job.image = QImage();
        return;
    }
    job.image = displayImage.copy();

    QPainter painter(&job.image);
    const QPen green(Qt::green), red(Qt::red);
    // Texts in a red light enough to keep their contrast on the band through the JPEG's coarser
    // colour.
    const QPen textRed(QColor(255, 80, 80));

    // 2. The camera's result, and whether the safety door started the detection.
    const QVector<PictureLine> header = resultHeaderLines();
    painter.setFont(header[0].font);
    painter.setPen(allOk ? green : textRed);
    drawOnPicture(painter, header[0].at, allOk ? QStringLiteral("OK") : QStringLiteral("NG"));
    drawOnPicture(painter, header[1].at, gpWin && gpWin->doorTriggerFlag ? header[1].texts.front() : QString());

    // 3. Every ROI: outline and label in its own result's colour, alarm boxes of an NG ROI. Each
    // text stands on a dark band, as on the view: the pictures are read on any screen.
    painter.setFont(uiFont(kResultLabelSize));
    const CammerSingleton* set = runParams;
    const bool detectionValid = set && d >= 0 && d < kDetections;
    const int count = detectionValid ? std::clamp(set->roiCount[d], 0, int(kRois)) : 0;
    const WizardPara& wp = labelParams();
    struct Label {
        QRect box;
        QPen pen;
        QString text;
    };
    QVector<Label> labels;  // after every outline: no outline runs through a label
    for (int i = 0; i < count; ++i) {
        const bool ok = roiOk[d][i];
        painter.setPen(ok ? green : red);
        if (!ok) {
            const AlarmRect* boxes = alarmRects[d][i];
            const int n = std::clamp(boxes[0].x1, 0, int(kAlarmBoxes) - 1);
            for (int k = 1; k <= n; ++k) {
                const AlarmRect& b = boxes[k];
                if (b.x2 <= b.x1 || b.y2 <= b.y1)
                    continue;
                // The box's last column and row are x2 - 1 and y2 - 1: a 1-pixel outline on them.
                painter.drawRect(b.x1, b.y1, b.x2 - 1 - b.x1, b.y2 - 1 - b.y1);
            }
        }
        switch (set->shapeType[d][i]) {
        case CammerSingleton::ShapeRect:
            painter.drawRect(set->rect[d][i].imageRect);
            break;
        case CammerSingleton::ShapePolygon: {
            const RePolygon& poly = set->polygon[d][i];
            const int points = std::clamp(poly.count, 0, int(RePolygon::kMaxPoints));
            if (points > 0)
                painter.drawPolygon(poly.imagePoints, points, Qt::OddEvenFill);
            break;
        }
        case CammerSingleton::ShapeCircle:
            if (screenScaleX > 0 && screenScaleY > 0) {
                // The ring keeps screen geometry: drawn through the screen-to-image scale.
                painter.save();
                painter.scale(1.0 / screenScaleX, 1.0 / screenScaleY);
                set->circle[d][i].Draw(painter);
                painter.restore();
            }
            break;
        default:
            break;
        }
        const QString param = resultParamText(set->roiType[d][i], set->param1[d][i], set->param2[d][i], wp);
        labels.append({QRect(), ok ? green : textRed, resultLabel(i + 1, count, param, roiValue[d][i])});
    }
    QVector<bool> ng(count);
    for (int i = 0; i < count; ++i)
        ng[i] = !roiOk[d][i];
    const QVector<QRect> boxes = resultLabelBoxes(d, job.image.size(), ng);
    for (int i = 0; i < labels.size() && i < boxes.size(); ++i)
        labels[i].box = boxes[i];
    for (const Label& l : labels) {
        if (l.box.isNull())
            continue;
        painter.setPen(l.pen);
        drawOnPicture(painter, l.box, Qt::AlignLeft | Qt::AlignVCenter, l.text, kResultLabelBandTaller);
    }

    // 4. How the alarm was cleared; this also ends the pending result origin.
    painter.setFont(header[2].font);
    painter.setPen(textRed);
    drawOnPicture(painter, header[2].at, UpdateFailImage());
}

QVector<CammerWidget::PictureLine> CammerWidget::resultHeaderLines()
{
    QFont clearFont = QApplication::font();
    clearFont.setPixelSize(26);
    return {{uiFont(26), QPoint(5, 80), {QStringLiteral("OK"), QStringLiteral("NG")}},
            {uiFont(26), QPoint(5, 110), {gaLanStr[265][gLan]}},
            {clearFont, QPoint(55, 80), alarmClearTexts()}};
}

QPainterPath CammerWidget::resultOutline(const CammerSingleton& set, int d, int j) const
{
    QPainterPath outline;
    switch (set.shapeType[d][j]) {
    case CammerSingleton::ShapeRect:
        outline.addRect(QRectF(set.rect[d][j].imageRect));
        break;
    case CammerSingleton::ShapeCircle:
        // The ring keeps screen geometry: drawn through the screen-to-image scale.
        if (screenScaleX > 0 && screenScaleY > 0) {
            QPainterPath ring;
            ring.addEllipse(QRectF(set.circle[d][j].rect));
            outline = QTransform::fromScale(1.0 / screenScaleX, 1.0 / screenScaleY).map(ring);
        }
        break;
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
    return outline;
}

QVector<QRect> CammerWidget::resultLabelBoxes(int d, const QSize& picture, const QVector<bool>& ng) const
{
    const CammerSingleton* set = runParams;
    if (!set || d < 0 || d >= kDetections)
        return {};
    const int count = std::clamp(set->roiCount[d], 0, int(kRois));
    const WizardPara& wp = labelParams();
    QVector<QRect> areas(count);
    for (int j = 0; j < count; ++j)
        areas[j] = resultOutline(*set, d, j).boundingRect().toAlignedRect();
    const auto marked = [&](int j) { return j < ng.size() && ng[j] && !areas[j].isNull(); };
    // The lines at the top left, as far as their longest texts reach.
    QVector<QRect> header;
    for (const PictureLine& line : resultHeaderLines()) {
        const QFontMetrics fm(line.font);
        for (const QString& t : line.texts)
            if (!t.isEmpty())
                header << bandAround(inkOf(fm, t, line.at, fm.horizontalAdvance(t)));
    }
    const QFontMetrics fm(uiFont(kResultLabelSize));
    constexpr int kBoxH = 25, kAbove = 26, kBeside = 2;
    QVector<QRect> boxes(count);
    for (int j = 0; j < count; ++j) {
        QPoint anchor;
        switch (set->shapeType[d][j]) {
        case CammerSingleton::ShapeRect:
            anchor = set->rect[d][j].imageRect.topLeft();
            break;
        case CammerSingleton::ShapePolygon:
            if (set->polygon[d][j].count <= 0)
                continue;
            anchor = set->polygon[d][j].imagePoints[0];
            break;
        case CammerSingleton::ShapeCircle:
            anchor = set->circle[d][j].imageRect.topLeft();
            break;
        default:
            continue;
        }
        const QString param = resultParamText(set->roiType[d][j], set->param1[d][j], set->param2[d][j], wp);
        const QString widest = resultLabel(j + 1, count, param, 99999999);
        const int bottom = std::max(anchor.y(), areas[j].isNull() ? anchor.y() : areas[j].bottom());
        const QRect above(anchor.x(), anchor.y() - kAbove, 400, kBoxH);
        const QRect below(anchor.x(), bottom + 1 + kBeside, 400, kBoxH);
        const QRect inside(anchor.x(), anchor.y() + kBeside, 400, kBoxH);
        const auto free = [&](const QRect& box, bool inOwn) {
            const QRect band = bandOf(fm, box, Qt::AlignLeft | Qt::AlignVCenter, widest).adjusted(0, -kResultLabelBandTaller, 0, kResultLabelBandTaller);
            if (!QRect(QPoint(0, 0), picture).contains(band))
                return false;
            for (const QRect& h : header)
                if (band.intersects(h))
                    return false;
            for (int a = 0; a < count; ++a)
                if (marked(a) && (a != j || inOwn) && band.intersects(areas[a]))
                    return false;
            return true;
        };
        if (free(above, false))
            boxes[j] = above;
        else if (free(below, false))
            boxes[j] = below;
        else if (free(inside, true))
            boxes[j] = inside;
        else
            boxes[j] = above.top() < kHeaderBottom ? inside : above;
    }
    return boxes;
}

namespace {
// Per camera: the operator was told that a template could not be saved (told again once one was).
bool templateNotSavedTold[8] = {};
}  // namespace

void CammerWidget::SaveReTrainImage(int d)
{
    if (d < 0 || d >= kDetections || rawBuffer.empty() || imageWidth <= 0 || imageHeight <= 0)
        return;
    rawBuffer.copyTo(alignedBuffer);
    // The slot as it was, for when its file cannot be written: the view keeps judging on what the
    // disk holds.
    const cv::Mat previous = templates[d][0].clone();
    const bool wasPlaceholder = placeholderTemplate[d];
    if (!setTemplateFrame(d, 0, alignedBuffer))
        return;
    const bool showsTemplate = editorShowsTemplate(d, 0);
    if (gSource == -1 || gSource == 1 || showsTemplate)
        alignedBuffer.copyTo(displayBuffer);
    if (showsTemplate && isColor) {
        if (gisGrayHue)
            RGBA2Gray(displayBuffer, hueBuffer);
        else
            RGBA2Hue(displayBuffer, hueBuffer);
    }
    const cv::Mat& slot = templates[d][0];
    // The slot's rows are packed: the wrap states their length, so that grey frames whose width
    // is not a multiple of 4 are neither sheared nor read past their end.
    QImage image;
    if (isColor) {
        image = QImage(slot.data, slot.cols, slot.rows, int(slot.step[0]), QImage::Format_RGB32);
    } else {
        image = QImage(slot.data, slot.cols, slot.rows, int(slot.step[0]), QImage::Format_Indexed8);
        image.setColorTable(gpWin ? gpWin->grayColorTable : RiZuDovezo::grayColors());
    }
    const QString path = templateFile(d, 0);
    QString why;
    const QByteArray bytes = encodedImage(image, path);
    if (bytes.isEmpty())
        why = QStringLiteral("%1 cannot be encoded").arg(path);
    if (bytes.isEmpty() || !writeSetupFile(d, templateName(0), bytes, &why)) {
        qCritical().noquote() << "template not saved, the file and the view keep the template they had:" << why;
        templates[d][0] = previous;
        placeholderTemplate[d] = wasPlaceholder;
        templateSlotReplaced(d, 0);
        // Told once until a template is written again (the automatic update tries every OK
        // mould), after the cycle's step.
        bool& told = templateNotSavedTold[std::clamp(cameraIndex, 0, 7)];
        if (!told) {
            told = true;
            const QString message = gaLanStr[SaveFailureRow::kTemplateNotSaved][gLan].arg(cameraIndex + 1);
            QMetaObject::invokeMethod(this, [message] { tellNotSaved(message); }, Qt::QueuedConnection);
        }
        return;
    }
    templateNotSavedTold[std::clamp(cameraIndex, 0, 7)] = false;
    if (showsTemplate) {
        if (gpWin && gpWin->drawRoiWidget)
            gpWin->drawRoiWidget->GetTempTIme(cameraIndex, d, 0);
        update();
    }
}
