// The ROI editor's image sources: what the camera views show (template, live, recent NG, OK and
// NG records), the camera and detection choices, the record pictures with their pages, and
// stepping with "Previous Picture" and "Next Picture".
#include "camview/drawroiwidget.h"
#include "core/uitext.h"

#include "camview/cammerwidget.h"
#include "camview/parametersets.h"
#include "core/controlport.h"
#include "core/globals.h"
#include "core/miscfunc.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>

namespace {
}  // namespace

// Puts the chosen picture source into the camera views and keeps camera, detection and record
// position consistent with it. SlotChangeSource is the hub: it resets the editing state, brings
// win->shownCamera into range, fills the display for the source, and is called again by the camera
// and detection choices with gSource unchanged. For the record sources it lists the folder once
// into picFiles; SlotChangeRange and stepPicture then only move picIndex, and LoadPic brings it
// into range and reads the picture. setSource itself only moves the choice in sourceBox.
void DrawROIWidget::setSource(int source)
{
    sourceBox->setCurrentIndex(source);
}

// Because camera and detection choices come back here with the same source, each step must bear
// repeating. With source 3 or 4 such a repeat lists the folder afresh and returns to the first
// picture.
void DrawROIWidget::SlotChangeSource(int s)
{
    // 1.
    panelOnLeft = false;
    // gSource already holds the new source while the password is asked, so a refusal has to write
    // this value back.
    const int previous = gSource;
    gSource = s;
    win->copyAreaMode = false;
    // 2. With NG latched the template source asks for the password. A refusal restores the
    // source shown before and its choice: the views keep refreshing and no editing opens.
    if (win->resultState == kNgLatched) {
        if (s == 0 && win->CheckPassword() == 0) {
            gSource = previous;
            const QSignalBlocker block(sourceBox);
            sourceBox->setCurrentIndex(previous);
            return;
        }
        // Reached only after the password step, so a refused template choice changes no output.
        // The live source leaves the outputs as they are.
        if (s != 1 && gpControlIO) {
            win->releaseWhenEarned(2, RiZuDovezo::Earned::AlarmSilenced);
            win->publishOutputs();
        }
    }
    // 3.
    for (int c = 0; c < numCamera && c < 8; ++c) {
        if (CammerWidget* v = win->cameraWidgets[c]) {
            v->currentTemplate = 0;
            v->DeselectROI();
            v->ShowHideROIPara();
        }
    }
    // 4. The shown camera: all cameras only with the live source.
    const int top = s == 1 ? numCamera : numCamera - 1;
    if (win->shownCamera < 0 || win->shownCamera > top) {
        win->shownCamera = 0;
        win->ChangeCammer();
    }
    {
        const QSignalBlocker block(cameraBox);
        cameraBox->setCurrentIndex(win->shownCamera);
    }
    // 5.
    if (win->ioStatusWidget)
        win->ioStatusWidget->setVisible(s != 0);
    showHideButton->setChecked(false);
    prevPictureButton->setText(langText(59));
    nextPictureButton->setText(langText(62));
    win->showhideHelp(false);
    win->MScaleSetToMin();
    // 6.
    const int shown = win->shownCamera;
    // Null when all cameras are shown, since shown then equals numCamera; the cases below have to
    // test v before using it.
    CammerWidget* v = (shown >= 0 && shown < numCamera && shown < 8) ? win->cameraWidgets[shown] : nullptr;
    const int d = win->editDetect;
    const bool detectOk = d >= 0 && d < CammerWidget::kDetections;
    switch (s) {
    case 2:
        if (v && detectOk) {
            v->recentNgIndex = 0;
            // An empty frame leaves the display buffer with the picture it had.
            const cv::Mat frame = v->recentNgFrame(d, 0);
            if (!frame.empty())
                frame.copyTo(v->displayBuffer);
            v->update();
        }
        break;
    case 0:
        drawRectButton->setText(langText(49));
        drawCircleButton->setText(langText(51));
        drawPolygonButton->setText(langText(53));
        drawHandButton->setText(langText(104));
        prevPictureButton->setText(langText(559));
        nextPictureButton->setText(langText(560));
        win->drawTool = 0;
        setCheckable();
        // The running set is copied once only. Clearing the flag keeps later calls, such as after
        // a camera choice, from overwriting ROIs the operator is editing.
        if (freshEditCopy) {
            freshEditCopy = false;
            copyRunningToEditing();
        }
        if (v && detectOk) {
            showTemplate(v->currentTemplate);
            v->updateSyncROIText(d);  // the copy button names the detection it copies to
        }
        break;
    case 1:
        if (win->resultState == kNgLatched) {
            const WizardPara* p = gpWPara;
            for (int c = 0; c < numCamera && c < 8; ++c) {
                CammerWidget* w = win->cameraWidgets[c];
                if (!w)
                    continue;
                w->blinkPhase = 0;
                // Detection 0 keeps its picture only while ejectorPulseOnProdNg is off, detection
                // 1 only while moldNgClosePulse is off; higher detections do not keep theirs.
                const bool keep = p && p->freezeAfterAlarm && !p->okNgPulse &&
                                  ((!p->ejectorPulseOnProdNg && win->currentDetect == 0) ||
                                   (!p->moldNgClosePulse && win->currentDetect == 1));
                if (keep && !w->alignedBuffer.empty())
                    w->alignedBuffer.copyTo(w->displayBuffer);
            }
            showIgnoreButton->setText(langText(64));
        }
        break;
    case 3:
    case 4: {
        picIsOk = s == 3 ? 1 : 0;
        pickRecordFolder();
        picIndex = 0;
        // Files only: a symbolic link in the folder is not a stored picture.
        const QDir dir = win->alarmDirs[picCamera][picDetect][picIsOk];
        picFiles.clear();
        // QDir::Time sorts the newest file first, so picIndex 0 is the latest record.
        for (const QFileInfo& f : dir.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Time)) {
            if (!f.isSymLink())
                picFiles << f.fileName();
        }
        picCount = picFiles.size();
        LoadPic();
        {
            const QSignalBlocker block(rangeBox);
            rangeBox->clear();
            // With 10 pictures per page and 25 files, the entries are 1~10, 11~20 and 21~30. An
            // empty folder still gets one entry, so index 0 exists.
            for (int p = 0; p <= picCount / kPicturesPerPage; ++p)
                rangeBox->addItem(QStringLiteral("%1~%2").arg(p * kPicturesPerPage + 1).arg((p + 1) * kPicturesPerPage));
            rangeBox->setCurrentIndex(0);
        }
        if (v)
            v->update();
        break;
    }
    default:
        break;
    }
    // 7.
    SlotChangePage();
}

// The shown camera must be a single one with a view, because it is used as an index without a
// test; both callers in this file check that first.
void DrawROIWidget::showTemplate(int slot)
{
    const int shown = win->shownCamera;
    CammerWidget* v = win->cameraWidgets[shown];
    const int d = win->editDetect;
    const cv::Mat frame = v->templateFrame(d, slot);
    if (!frame.empty())
        frame.copyTo(v->displayBuffer);
    GetTempTIme(shown, d, slot);
    // The hue buffer is derived from the display buffer, so it has to be computed after the
    // template has been copied there.
    if (v->isColor && !v->displayBuffer.empty()) {
        if (gisGrayHue)
            RGBA2Gray(v->displayBuffer, v->hueBuffer);
        else
            RGBA2Hue(v->displayBuffer, v->hueBuffer);
    }
    v->update();
}

void DrawROIWidget::pickRecordFolder()
{
    picCamera = cameraBox->currentIndex();
    picDetect = detectBox->currentIndex();
    // The camera box may stand on "all cameras", index numCamera, which has no record folder; it
    // falls back to camera 0, as does an empty box with index -1.
    if (picCamera < 0 || picCamera >= numCamera)
        picCamera = 0;
    if (picDetect < 0 || picDetect >= gDNum)
        picDetect = 0;
}

// The file name comes from the list SlotChangeSource made, but the folder from the boxes as they
// stand now. A change of camera or detection must therefore list again before a picture is loaded.
void DrawROIWidget::LoadPic()
{
    // 1.
    pickRecordFolder();
    // 2.
    if (picCount <= 0) {
        picIndex = 0;
        picName.clear();
        return;
    }
    // 3.
    if (picIndex >= picCount)
        picIndex = picCount - 1;
    if (picIndex < 0)
        picIndex = 0;
    // 4.
    QString name = picFiles.value(picIndex);
    if (name.endsWith(QLatin1String(".jpg")))
        name.chop(4);
    picName = name;
    const QDir dir = win->alarmDirs[picCamera][picDetect][picIsOk];
    picImage = QImage(dir.absoluteFilePath(picFiles.value(picIndex)));
}

void DrawROIWidget::SlotChangeRange(int p)
{
    const int shown = win->shownCamera;
    if (shown < 0 || shown >= numCamera || !win->cameraWidgets[shown])
        return;
    const int t = win->cameraWidgets[shown]->currentTemplate;
    if (t < 0 || t >= gTempNum || win->editDetect < 0 || win->editDetect >= gDNum)
        return;
    // LoadPic corrects the index, so a page of -1, as a box without a choice reports, ends at
    // picture 0.
    picIndex = p * kPicturesPerPage;
    LoadPic();
}

void DrawROIWidget::SlotChangeCamera(int i)
{
    // An index past the end means all cameras for the live source and the last camera otherwise:
    // with four cameras, 4 stays 4 or becomes 3.
    if (i >= numCamera)
        i = gSource == 1 ? numCamera : numCamera - 1;
    win->shownCamera = i;
    win->ChangeCammer();
    SlotChangeSource(gSource);
}

void DrawROIWidget::SlotChangeDetect(int d)
{
    const int shown = win->shownCamera;
    if (shown < 0 || shown >= numCamera || gSource < 0 || gSource == 1)
        return;
    const WizardPara* p = gpWPara;
    const int side = p ? p->moldSide : 0;
    // Mold side 0 refuses detections 2 and 3, side 1 refuses 0 and 1; other values refuse none.
    // The box is put back with its signals blocked so that the correction does not count as a new
    // choice.
    if ((side == 0 && (d == 2 || d == 3)) || (side == 1 && (d == 0 || d == 1))) {
        {
            const QSignalBlocker block(detectBox);
            detectBox->setCurrentIndex(win->editDetect);
        }
        warn(langText(752));
        return;
    }
    const int func = p ? p->sysFunc : 0;
    // For functions 1 and 2 the even detections are the product ones, so d = 2 is refused like d =
    // 0 while isDetectProd is off.
    const bool product = (func == 0 && d == 0) || ((func == 1 || func == 2) && d >= 0 && d % 2 == 0);
    if (product && p && !p->isDetectProd) {
        warn(langText(118));
        detectBox->setCurrentIndex(1);
        return;
    }
    win->copyAreaMode = false;
    CammerWidget* view = win->cameraWidgets[shown];
    if (view)
        view->DeselectROI();
    win->drawTool = 0;
    if (view)
        view->updateSyncROIText(d);  // the sync button names the detection d copies to
    // Must be set before SlotChangeSource, which reads editDetect to choose the frames it shows.
    win->editDetect = d;
    SlotChangeSource(gSource);
}

void DrawROIWidget::ChangeDetectNum(int n)
{
    detectBox->clear();
    if (n >= 1)
        detectBox->addItems(detectionNames(3, n));
}

void DrawROIWidget::GetTempTIme(int c, int d, int n)
{
    // Camera and detection count from one in the path, the slot from zero: c = 0, d = 1, n = 2
    // gives ./cammer12/template2.bmp. Without the file the time text is empty.
    const QFileInfo f(QStringLiteral("./cammer%1%2/template%3.bmp").arg(c + 1).arg(d + 1).arg(n));
    gTempTime = f.exists() ? f.lastModified().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss")) : QString();
}

void DrawROIWidget::SlotTempLast()
{
    stepPicture(-1);
}

void DrawROIWidget::SlotTempNext()
{
    stepPicture(1);
}

void DrawROIWidget::stepPicture(int dir)
{
    const int shown = win->shownCamera;
    if (shown < 0 || shown >= numCamera || shown >= 8 || !win->cameraWidgets[shown])
        return;
    CammerWidget* v = win->cameraWidgets[shown];
    const int d = win->editDetect;
    if (v->currentTemplate < 0 || v->currentTemplate >= gTempNum || d < 0 || d >= gDNum)
        return;
    switch (gSource) {
    case 1:
        v->update();
        return;
    case 2: {
        const int stored = v->recentNgCount[d];
        // The stored count may exceed the number of frames kept, so it is capped. With 3 frames,
        // forward from index 2 goes to 0 and back from 0 goes to 2.
        const int n = std::min(stored, int(CammerWidget::kRecentNg));
        int i = v->recentNgIndex;
        if (n == 0) {
            i = 0;
        } else if (dir < 0) {
            i = i <= 0 ? n - 1 : i - 1;
        } else {
            const int last = stored > CammerWidget::kRecentNg ? CammerWidget::kRecentNg - 1 : n - 1;
            i = i >= last ? 0 : i + 1;
        }
        v->recentNgIndex = i;
        const cv::Mat frame = v->recentNgFrame(d, i);
        if (!frame.empty())
            frame.copyTo(v->displayBuffer);
        v->update();
        return;
    }
    case 0: {
        // Each slot is looked at once; with no used slot the shown one stays.
        int k = v->currentTemplate;
        // With four slots of which 0 and 2 are used, forward from 2 tries 3 and stops at 0. The
        // last try comes back to the starting slot, so a single used slot is simply shown again.
        for (int tries = 0; tries < gTempNum; ++tries) {
            k = dir < 0 ? (k == 0 ? gTempNum - 1 : k - 1) : (k == gTempNum - 1 ? 0 : k + 1);
            if (v->templateUsed[d][k] == 1) {
                v->currentTemplate = k;
                showTemplate(k);
                return;
            }
        }
        return;
    }
    default:
        break;
    }
    if (picCount <= 0)
        return;
    const int p = std::max(0, rangeBox->currentIndex());
    const int first = p * kPicturesPerPage;
    const int last = (p + 1) * kPicturesPerPage - 1;
    // Stepping wraps inside the chosen page. With 10 per page and 25 pictures, page 2 holds 20 to
    // 24: back from 20 gives 29, cut to 24, and forward from 24 gives 20. The test for i < 0 is
    // needed on page 0, because -1 / 10 is 0 in C++ and would pass as the same page.
    if (dir < 0) {
        int i = picIndex - 1;
        if (i < 0 || i / kPicturesPerPage < p)
            i = last;
        picIndex = std::min(i, picCount - 1);
    } else {
        int i = picIndex + 1;
        if (i / kPicturesPerPage > p || i >= picCount)
            i = first;
        picIndex = i;
    }
    LoadPic();
    v->update();
}
