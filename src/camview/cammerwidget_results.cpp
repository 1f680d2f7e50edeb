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
#include <QPainter>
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
        const QRect box = resultLabelBox(*set, d, i);
        if (box.isNull())
            continue;
        labels.append({box, ok ? green : textRed, resultLabel(i + 1, count, param, roiValue[d][i])});
    }
    // The picture is shown shrunk where the view ends above the status strip: the labels' bands
    // reach 2 px further above and below, so that the shrinking keeps their small text on dark.
    constexpr int kLabelBandTaller = 2;
    for (const Label& l : labels) {
        painter.setPen(l.pen);
        drawOnPicture(painter, l.box, Qt::AlignLeft | Qt::AlignVCenter, l.text, kLabelBandTaller);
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

QRect CammerWidget::resultLabelBox(const CammerSingleton& set, int d, int j)
{
    QPoint anchor;
    switch (set.shapeType[d][j]) {
    case CammerSingleton::ShapeRect:
        anchor = set.rect[d][j].imageRect.topLeft();
        break;
    case CammerSingleton::ShapePolygon:
        if (set.polygon[d][j].count <= 0)
            return QRect();
        anchor = set.polygon[d][j].imagePoints[0];
        break;
    case CammerSingleton::ShapeCircle:
        anchor = set.circle[d][j].imageRect.topLeft();
        break;
    default:
        return QRect();
    }
    QRect box(anchor.x(), anchor.y() - 26, 400, 25);
    // Above the ROI, unless that is where the result and its origin stand: then inside it.
    if (box.top() < kHeaderBottom)
        box.moveTop(anchor.y() + 2);
    return box;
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
