// The ROI editor's templates: "Add As Temp" from a latched NG or the recent NG page, "Delete Temp"
// of the shown slot, deleting all templates but the reference for re-sampling, and the switch
// to the next NG camera that the NG actions share.
#include "camview/drawroiwidget.h"
#include "core/uitext.h"

#include "camview/cammerwidget.h"
#include "core/durablefile.h"
#include "core/globals.h"
#include "core/savefailurerows.h"
#include "engine/cammerrecongnize.h"
#include "mainwin/rizudovezo.h"
#include "netsvc/drq_netmn.h"
#include "netsvc/viewwatch2qrn.h"
#include "params/wizardpara.h"
#include "widgets/combobox.h"
#include "widgets/passwordbox.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalBlocker>

namespace {
// The frame as a file image: a grey plane as 8-bit indexed with the grey table, a colour frame as
// RGB32. Rows are copied one by one, so the image's own row length (4-byte aligned) never
// shears an odd width.
QImage frameImage(const cv::Mat& frame, const QVector<QRgb>* grayTable)
{
    const bool grey = frame.type() == CV_8UC1;
    QImage image(frame.cols, frame.rows, grey ? QImage::Format_Indexed8 : QImage::Format_RGB32);
    if (grey && grayTable)
        image.setColorTable(*grayTable);
    const int rowBytes = frame.cols * int(frame.elemSize());
    for (int y = 0; y < frame.rows; ++y)
        std::memcpy(image.scanLine(y), frame.ptr(y), size_t(rowBytes));
    return image;
}
}  // namespace

int DrawROIWidget::oldestTemplateSlot(const QString& folder, int slotCount)
{
    // Only "template<k>.bmp" with a decimal k >= 1 names a slot: "template_old.bmp" or
    // "template-1.bmp" are no slots and are passed over for the next oldest.
    static const QRegularExpression slotName(QStringLiteral("^template([0-9]+)\\.bmp$"));
    const QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("template*.bmp")}, QDir::Files,
                                                  QDir::Time | QDir::Reversed);
    for (const QFileInfo& f : files) {
        const QRegularExpressionMatch m = slotName.match(f.fileName());
        if (!m.hasMatch())
            continue;
        bool ok = false;
        const qlonglong k = m.captured(1).toLongLong(&ok);
        if (!ok || k < 1)
            continue;
        if (k >= slotCount) {
            removeFileDurably(f.absoluteFilePath());
            return slotCount - 1;
        }
        return int(k);
    }
    return slotCount - 1;
}

bool DrawROIWidget::AddTemp(int c, int d)
{
    if (c < 0 || c >= numCamera || c >= 8 || d < 0 || d >= CammerWidget::kDetections)
        return true;
    CammerWidget* v = win->cameraWidgets[c];
    if (!v)
        return true;
    // 1. An OK camera gets no template (except from the recent NG page).
    if (gSource != 2 && v->allOk)
        return true;
    // 2. The slot.
    int k = -1;
    const bool newSlot = v->templateCount[d] < gTempNum;
    if (newSlot) {
        for (int i = 0; i < gTempNum && i < CammerWidget::kTemplateSlots; ++i) {
            if (v->templateUsed[d][i] == 0) {
                k = i;
                break;
            }
        }
        if (k < 0)
            return true;
    } else {
        k = oldestTemplateSlot(v->detectionFolder(d), gTempNum);
    }
    // 3. The image.
    cv::Mat frame;
    if (gSource == 2) {
        // The recent NG frame the page shows. A later NG may have taken its ring slot since it
        // was brought up; the operator adds the frame he looked at, not the newer one.
        const int e = win->editDetect;
        frame = c == win->shownCamera ? v->displayBuffer : v->recentNgFrame(e, v->recentNgIndex);
    } else {
        frame = v->alignedBuffer;
    }
    // 4. The file first, whole or not at all; the slot takes the frame only once it is stored.
    const cv::Mat previous = v->templateFrame(d, k).clone();
    if (!frame.empty())
        v->setTemplateFrame(d, k, frame);
    const cv::Mat stored = v->templateFrame(d, k);
    if (!stored.empty()) {
        QString why;
        const QByteArray bytes = encodedImage(frameImage(stored, &win->grayColorTable), v->templateFile(d, k));
        if (bytes.isEmpty())
            why = QStringLiteral("%1 cannot be encoded").arg(v->templateFile(d, k));
        if (bytes.isEmpty() || !v->writeSetupFile(d, CammerWidget::templateName(k), bytes, &why)) {
            qCritical().noquote() << "template not added, the file keeps what it held:" << why;
            if (!previous.empty())
                v->setTemplateFrame(d, k, previous);
            warn(langText(SaveFailureRow::kTemplateNotSaved).arg(c + 1));
            return false;
        }
    }
    if (newSlot) {
        v->templateUsed[d][k] = 1;
        ++v->templateCount[d];
    }
    // 5.
    if (gSource == 2) {
        retrainCamera[c] = true;
    } else if (gSource == 1) {
        if (v->engine)
            v->engine->VarTrain(win->currentDetect);
        v->skipDetection[d] = true;
        v->setDetectType(DT_TEMPLATE_ADDED);
        win->InsertRecord(langText(109).arg(c + 1), QStringLiteral("operate"));
    }
    return true;
}

void DrawROIWidget::SlotAddTemp()
{
    const int rs = win->resultState;
    const int s = gSource;
    const WizardPara* p = gpWPara;
    // 1.
    if (rs == kNgLatched && s == 1) {
        if (!(p && p->addAllCamTemp)) {
            const int shown = win->shownCamera;
            const bool shownOk = shown >= 0 && shown < numCamera && win->cameraWidgets[shown] &&
                                 win->cameraWidgets[shown]->allOk;
            if (shown == numCamera || shownOk) {
                warn(langText(107));
                return;
            }
        }
        if (!gisSafeDoorOpen && p && p->doorClearAlarm) {
            warn(langText(195));
            return;
        }
    }
    // 2.
    if (gTempNum <= 1) {
        warn(langText(258));
        return;
    }
    // 3.
    if (p && p->pswAddTemp) {
        AlarmPasswordBox box(win);
        if (box.exec() != 1)
            return;
    }
    // 4.
    const int d = (rs == kNgLatched && s == 1) ? win->currentDetect : win->editDetect;
    // 5.
    if (!ask(langText(108)))
        return;
    // 6.
    const int shown = win->shownCamera;
    if (shown < 0 || shown > numCamera)
        return;
    const bool allowed = (rs == kNgLatched && (s == 1 || s == 2)) || (rs == kAreaSetting && s == 2) || rs == 0 ||
                         rs == 1;
    if (!allowed)
        return;
    // 7.
    QList<int> cameras;
    if (shown == numCamera) {
        for (int c = 0; c < numCamera && c < 8; ++c)
            cameras << c;
    } else {
        cameras << shown;
    }
    // A template that could not be stored adds nothing and releases nothing: the NG stays
    // latched (the operator was told) until it is added again or the mould is not detected.
    bool added = true;
    for (int c : cameras)
        added = AddTemp(c, d) && added;
    if (!added)
        return;
    // 8.
    if (s == 2)
        return;
    // 9.
    for (int c : cameras) {
        CammerWidget* v = win->cameraWidgets[c];
        if (!v || d < 0 || d >= CammerWidget::kDetections)
            continue;
        for (int j = 0; j < CammerWidget::kRois; ++j) {
            v->roiOk[d][j] = true;
            v->roiValue[d][j] = 0;
        }
        v->allOk = true;
    }
    // 10.
    SlotSaveData();
    win->alarmHandled = true;
    win->CheckNG(true);
    // 11.
    followUp();
}

void DrawROIWidget::followUp()
{
    const int shown = win->shownCamera;
    if (shown >= 0 && shown < numCamera && win->resultState == kNgLatched && gSource == 1)
        showNextNgCamera();
    if (win->resultState != kNgLatched)
        gSource = -1;
}

void DrawROIWidget::showNextNgCamera()
{
    const int n = numCamera;
    const int s0 = win->shownCamera;
    for (int i = 0; i < n; ++i) {
        const int c = (s0 + i) % n;
        if (c < 8 && win->cameraWidgets[c] && !win->cameraWidgets[c]->allOk) {
            win->shownCamera = c;
            break;
        }
    }
    win->ChangeCammer();
    const QSignalBlocker block(cameraBox);
    cameraBox->setCurrentIndex(win->shownCamera);
}

void DrawROIWidget::SlotTempDeleteCur()
{
    const int shown = win->shownCamera;
    if (shown < 0 || shown >= numCamera || shown >= 8 || !win->cameraWidgets[shown])
        return;
    CammerWidget* v = win->cameraWidgets[shown];
    const int d = win->editDetect;
    if (d < 0 || d >= CammerWidget::kDetections)
        return;
    // 1.
    if (v->currentTemplate == 0) {
        warn(langText(68));
        return;
    }
    // 2.
    if (!ask(langText(69)))
        return;
    if (win->shownCamera < 0 || win->shownCamera >= numCamera)
        return;
    // 3.
    const int k = v->currentTemplate;
    if (k < 0 || k >= CammerWidget::kTemplateSlots)
        return;
    v->templateUsed[d][k] = 0;
    --v->templateCount[d];
    retrainCamera[shown] = true;
    // 4.
    v->removeSetupFile(d, CammerWidget::templateName(k));
    v->templateSlotReplaced(d, k);
    // 5.
    SlotTempNext();
    // 6.
    win->InsertRecord(langText(70).arg(shown + 1).arg(k + 1), QStringLiteral("operate"));
}

void DrawROIWidget::SlotTempDeleteAll()
{
    QJsonArray cameras, detections;
    QList<int> which;
    const int shown = win->shownCamera;
    if (gpWPara && gpWPara->sampleSeparately && shown >= 0 && shown < numCamera) {
        which << shown;
    } else {
        for (int c = 0; c < numCamera && c < 8; ++c)
            which << c;
    }
    for (int c : which) {
        CammerWidget* v = win->cameraWidgets[c];
        if (!v)
            continue;
        for (int d = 0; d < gDNum && d < CammerWidget::kDetections; ++d) {
            v->templateCount[d] = 1;
            v->currentTemplate = 0;
            retrainCamera[c] = true;
            for (int k = 1; k < gTempNum && k < CammerWidget::kTemplateSlots; ++k)
                v->templateUsed[d][k] = 0;
            // The files went before, as one change with the masks (RiZuDovezo::clearSamplesOnDisk).
            for (int k = 1; k < CammerWidget::kTemplateSlots; ++k)
                if (!QFileInfo::exists(v->templateFile(d, k)))
                    v->templateSlotReplaced(d, k);
            cameras.append(v->cameraIndex);
            detections.append(d);
        }
    }
    syncTempList(QJsonObject{{QStringLiteral("camera"), cameras}, {QStringLiteral("detect"), detections}});
    win->InsertRecord(langText(71), QStringLiteral("run"));
}

void DrawROIWidget::syncTempList(const QJsonObject& changed)
{
    DRQ_NETMN* net = DRQ_NETMN::getInstance();
    if (net && net->remote_link)
        net->remote_link->syncTempList(changed);
}
