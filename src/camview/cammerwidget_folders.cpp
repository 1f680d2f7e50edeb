// The camera view's detection folders: "./cammer<c><d>/" with the templates template<k>.bmp and
// the ignore mask ignorepoint.bmp of camera c and detection d (both from 1).
//
// Files are read and written through QImage, whose rows are padded to 4 bytes; the view's
// buffers are packed (row length = width x bytes per pixel). Pixels are therefore copied row by
// row and every wrap of a buffer states its row length, so that a frame whose width is not a
// multiple of 4 is neither sheared nor read past its end.
#include "camview/cammerwidget.h"

#include "camview/samplefiles.h"
#include "core/globals.h"
#include "mainwin/rizudovezo.h"

#include <QDebug>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace {

// The image's pixels as a packed matrix of `type` (its rows are padded, the matrix's are not).
cv::Mat packedCopy(const QImage& image, int type)
{
    cv::Mat out(image.height(), image.width(), type);
    const size_t rowBytes = out.cols * out.elemSize();
    for (int y = 0; y < out.rows; ++y)
        std::memcpy(out.ptr(y), image.constScanLine(y), rowBytes);
    return out;
}

} // namespace

QString CammerWidget::detectionFolder(int d) const
{
    return QStringLiteral("./cammer%1%2").arg(cameraIndex + 1).arg(d + 1);
}

QString CammerWidget::templateFile(int d, int k) const
{
    return detectionFolder(d) + QStringLiteral("/template%1.bmp").arg(k);
}

QString CammerWidget::ignoreMaskFile(int d) const
{
    return detectionFolder(d) + QStringLiteral("/ignorepoint.bmp");
}

void CammerWidget::loadTemplates(int d)
{
    const int slotCount = std::clamp(gTempNum, 1, int(kTemplateSlots));
    templateCount[d] = 0;
    unreadableTemplates[d].clear();
    for (int k = 0; k < kTemplateSlots; ++k) {
        templateUsed[d][k] = 0;
        templates[d][k].release();  // an unused slot reads as a black frame
    }
    for (int k = 0; k < slotCount; ++k) {
        QImage image;
        const QString file = templateFile(d, k);
        // Accepted: this camera's size and format (8 bits per pixel for grey, 32 for colour).
        if (!image.load(file) || image.width() != imageWidth || image.height() != imageHeight ||
            (long long)image.depth() * imageWidth * imageHeight != 8LL * bufferBytes) {
            // A file that is there but is no frame of this camera is a template that was taught
            // and cannot be read: the detection is not judged (never against a stand-in).
            if (QFileInfo::exists(file)) {
                unreadableTemplates[d].append(k);
                qWarning().noquote() << "template" << file << "does not read as a" << imageWidth << "x" << imageHeight
                                     << (isColor ? "colour" : "grey") << "frame: detection" << d + 1 << "of camera"
                                     << cameraIndex + 1 << "is not judged";
            }
            continue;
        }
        templates[d][k] = packedCopy(image, frameType());
        templateUsed[d][k] = 1;
        ++templateCount[d];
    }
    // The built-in placeholder only for a detection that was never taught: no template file at all.
    placeholderTemplate[d] = !templateUsed[d][0] && unreadableTemplates[d].isEmpty();
    if (placeholderTemplate[d]) {
        // The default reference, never written to disk: white in the middle, black around.
        const int w = imageWidth, h = imageHeight;
        cv::Mat& t = templates[d][0];
        t = cv::Mat::zeros(h, w, frameType());
        t(cv::Rect(w / 4, h / 4, 2 * (w / 4) + 1, 2 * (h / 4) + 1)).setTo(cv::Scalar::all(255));
        templateUsed[d][0] = 1;
        ++templateCount[d];
    }
}

void CammerWidget::LoadIgnorePoint()
{
    const int prepared = detectionsPrepared();
    for (int d = 0; d < prepared; ++d) {
        QImage image;
        const QString file = ignoreMaskFile(d);
        ignoreMaskUnreadable[d] = false;
        if (image.load(file) && image.depth() == 8 && image.width() == imageWidth && image.height() == imageHeight) {
            ignoreMasks[d] = packedCopy(image, CV_8UC1);
            continue;
        }
        ignoreMasks[d] = cv::Mat::zeros(imageHeight, imageWidth, CV_8UC1);  // nothing ignored
        // A mask file that is there but does not read: what the operator ignored is not known.
        if (QFileInfo::exists(file)) {
            ignoreMaskUnreadable[d] = true;
            qWarning().noquote() << "ignore mask" << file << "does not read as a" << imageWidth << "x" << imageHeight
                                 << "plane: detection" << d + 1 << "of camera" << cameraIndex + 1 << "is not judged";
        }
    }
}

void CammerWidget::SaveIgnorePoint(int d)
{
    saveIgnoreMask(*this, d);
}
