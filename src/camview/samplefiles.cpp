// Ignore masks written durably, and Resample's files as one change of the journal "resample".
#include "camview/samplefiles.h"

#include "camview/cammerwidget.h"
#include "camview/drawroiwidget.h"
#include "core/changejournal.h"
#include "core/durablefile.h"
#include "core/globals.h"
#include "core/savefailurerows.h"
#include "mainwin/rizudovezo.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPair>
#include <QSet>
#include <QVector>

// Turns a view's in-memory ignore mask into an image and then into file bytes, written singly or
// as part of one journaled change across views and detections. ignoreMaskImage is the gate for
// both writers: a mask that is not 8-bit single-channel or not of the frame's size counts as
// absent. Its image borrows the view's pixels, so it must not outlive them. The views are told
// what their files hold only after the write or commit succeeded.
QImage ignoreMaskImage(const CammerWidget& v, int d)
{
    if (d < 0 || d >= CammerWidget::kDetections)
        return QImage();
    const cv::Mat& mask = v.ignoreMasks[d];
    if (mask.type() != CV_8UC1 || mask.cols != v.imageWidth || mask.rows != v.imageHeight || mask.empty())
        return QImage();
    // The row step is passed because QImage otherwise assumes rows padded to 4 bytes: a mask 641
    // wide stored without gaps has step 641, not 644, and would come out skewed.
    QImage image(mask.data, mask.cols, mask.rows, int(mask.step[0]), QImage::Format_Indexed8);
    image.setColorTable(gpWin ? gpWin->grayColorTable : RiZuDovezo::grayColors());
    return image;
}

bool saveIgnoreMask(CammerWidget& v, int d)
{
    if (d < 0 || d >= CammerWidget::kDetections)
        return false;
    const QString path = v.ignoreMaskFile(d);
    const QImage image = ignoreMaskImage(v, d);
    // A missing mask is only logged; the operator's box is kept for a failed encoding or write.
    if (image.isNull()) {
        qWarning().noquote() << "ignore mask not saved, there is none:" << path;
        return false;
    }
    QString why;
    const QByteArray bytes = encodedImage(image, path);
    if (bytes.isEmpty())
        why = QStringLiteral("%1 cannot be encoded").arg(path);
    // The repeated test keeps empty bytes from reaching writeSetupFile, and why keeps the text set
    // above.
    if (bytes.isEmpty() || !v.writeSetupFile(d, CammerWidget::ignoreMaskName(), bytes, &why)) {
        qCritical().noquote() << "ignore mask not saved, the file keeps what it held:" << why;
        tellNotSaved(gaLanStr[SaveFailureRow::kMaskNotSaved][gLan].arg(v.cameraIndex + 1));
        return false;
    }
    v.ignoreMaskUnreadable[d] = false;  // what is ignored is known again
    return true;
}

void tellNotSaved(const QString& message)
{
    DrawROIWidget::warn(message);
}

bool clearSamplesOnDisk(RiZuDovezo& win, bool shownOnly)
{
    ChangeJournal change(QStringLiteral("resample"), QString());
    QString why;
    bool ok = change.stage({}, &why);
    int aside = 0;
    // What the change does to each view's set-up files: proven once it is in place.
    struct Changed {
        CammerWidget* view;
        int d;
        QString file;
        QByteArray bytes;
        bool removed;
    };
    // Collected while staging, applied to the views only after the commit.
    QVector<Changed> changed;
    for (int c = 0; c < numCamera && c < 8 && ok; ++c) {
        CammerWidget* v = win.cameraWidgets[c];
        if (!v || (shownOnly && c != win.shownCamera))
            continue;
        for (int d = 0; d < gDNum && d < 8 && ok; ++d) {
            const QDir dir(v->detectionFolder(d));
            for (const QFileInfo& f : dir.entryInfoList({QStringLiteral("template*")}, QDir::Files, QDir::Name)) {
                // template1.bmp and template10.bmp go; neither name contains template0.bmp.
                if (f.fileName().contains(QLatin1String("template0.bmp")))
                    continue;
                // The counter runs across all views and detections, so template1.bmp from two
                // folders becomes resample-t0.old and resample-t1.old instead of colliding.
                const QString old = QStringLiteral("%1/resample-t%2.old").arg(ChangeJournal::folder()).arg(aside++);
                change.rename(f.filePath(), old);
                change.removeAtEnd(old);
                changed.append({v, d, f.fileName(), QByteArray(), true});
            }
            // A mask of the frame's size is cleared; without one there is nothing to clear.
            const QImage mask = ignoreMaskImage(*v, d);
            if (mask.isNull())
                continue;
            // A deep copy, so that the view's live mask keeps its pixels while the change can
            // still fail.
            QImage cleared = mask.copy();
            cleared.fill(0);
            const QByteArray bytes = encodedImage(cleared, v->ignoreMaskFile(d));
            ok = !bytes.isEmpty() && change.stageFile(v->ignoreMaskFile(d), bytes, &why);
            changed.append({v, d, CammerWidget::ignoreMaskName(), bytes, false});
        }
    }
    if (!ok) {
        change.abandon();  // nothing was switched: the staged copies go
    } else if (change.commit(&why)) {
        // A set, so a folder with three removed templates and a cleared mask is proven once, after
        // all four were reported.
        QSet<QPair<CammerWidget*, int>> folders;
        for (const Changed& c : changed) {
            c.view->setupFileWritten(c.d, c.file, c.removed ? nullptr : &c.bytes, false);
            folders.insert({c.view, c.d});
        }
        for (const auto& f : folders)
            f.first->proveSetupFiles(f.second);
        return true;
    }
    qCritical().noquote() << "Resample: the templates and ignore masks stay as they were:" << why;
    return false;
}
