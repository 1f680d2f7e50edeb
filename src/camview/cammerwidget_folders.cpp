// The camera view's detection folders: "./cammer<c><d>/" with the templates template<k>.bmp and
// the ignore mask ignorepoint.bmp of camera c and detection d (both from 1).
//
// Files are read and written through QImage, whose rows are padded to 4 bytes; the view's
// buffers are packed (row length = width x bytes per pixel). Pixels are therefore copied row by
// row and every wrap of a buffer states its row length, so that a frame whose width is not a
// multiple of 4 is neither sheared nor read past its end.
#include "camview/cammerwidget.h"

#include "camview/samplefiles.h"
#include "core/durablefile.h"
#include "core/storedrows.h"
#include "params/setupproof.h"
#include "core/globals.h"
#include "mainwin/rizudovezo.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <limits>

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

namespace {

quint32 le32(const QByteArray& b, int at)
{
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16 |
           quint32(uchar(b[at + 3])) << 24;
}

quint16 le16(const QByteArray& b, int at)
{
    return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8);
}

}  // namespace

bool wholeBmp(const QByteArray& bytes, QString* why)
{
    auto refuse = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    constexpr int kFileHeader = 14, kInfoHeader = 40;
    if (bytes.size() < kFileHeader + kInfoHeader)
        return refuse(QStringLiteral("%1 bytes hold no BMP header").arg(bytes.size()));
    if (bytes[0] != 'B' || bytes[1] != 'M')
        return refuse(QStringLiteral("no BMP"));
    // The file is as long as its header says, and the pixel rows its header describes lie whole
    // in it: a file cut short is never read with the rows a decoder would fill in.
    const qint64 size = bytes.size(), told = le32(bytes, 2), offset = le32(bytes, 10), info = le32(bytes, 14);
    if (told != size)
        return refuse(QStringLiteral("%1 bytes where its header says %2").arg(size).arg(told));
    const qint32 width = qint32(le32(bytes, 18)), height = qint32(le32(bytes, 22));
    const int planes = le16(bytes, 26), bits = le16(bytes, 28);
    const quint32 compression = le32(bytes, 30);
    if (info < kInfoHeader || offset < kFileHeader + info || planes != 1 || compression != 0 ||
        (bits != 8 && bits != 24) || width <= 0 || height == 0 || height == std::numeric_limits<qint32>::min())
        return refuse(QStringLiteral("no uncompressed 8 or 24 bit BMP (%1 bits, compression %2)").arg(bits).arg(compression));
    const qint64 rowBytes = (qint64(bits) * width + 31) / 32 * 4;
    const qint64 pixels = rowBytes * std::abs(qint64(height));
    if (offset + pixels > size)
        return refuse(QStringLiteral("its %1 x %2 pixels need %3 bytes after byte %4, the file holds %5")
                          .arg(width).arg(std::abs(qint64(height))).arg(pixels).arg(offset).arg(size));
    return true;
}

QString CammerWidget::proofFolder(int d) const
{
    return QStringLiteral("cammer%1%2").arg(cameraIndex + 1).arg(d + 1);
}

QString CammerWidget::templateName(int k)
{
    return QStringLiteral("template%1.bmp").arg(k);
}

QString CammerWidget::ignoreMaskName()
{
    return QStringLiteral("ignorepoint.bmp");
}

namespace {

// One set-up file of a detection folder as loading takes it: its bytes when they are the bytes
// proven (or, in a folder without a proof, whatever the file holds), else nothing, with the fault
// noted. `there` tells whether the file exists.
struct SetupFileRead {
    bool there = false;
    bool usable = false;
    QByteArray bytes;
};

SetupFileRead readSetupFile(const QString& path, const QString& name, setupproof::Verdict proof,
                            const QHash<QString, QByteArray>& proven, QMap<QString, int>& faults)
{
    SetupFileRead r;
    QFile file(path);
    r.there = file.exists();
    if (r.there && file.open(QIODevice::ReadOnly)) {
        r.bytes = file.readAll();
        r.usable = file.error() == QFileDevice::NoError;
    }
    if (proof != setupproof::Proven)
        return r;
    const bool listed = proven.contains(name);
    int fault = 0;
    if (!r.there && listed)
        fault = storedrows::kRowFileMissing;
    else if (r.there && !listed)
        fault = storedrows::kRowFileNotOwn;
    else if (r.there && setupproof::fileDigest(r.bytes) != proven.value(name))
        fault = storedrows::kRowFileNotSaved;
    if (fault) {
        faults.insert(name, fault);
        r.usable = false;
        qWarning().noquote() << path << (fault == storedrows::kRowFileMissing ? "was saved and is missing"
                                          : fault == storedrows::kRowFileNotOwn ? "was not saved by the appliance"
                                                                                : "is not the file saved last")
                             << ": its detection is not judged";
    }
    return r;
}

// The image of a set-up file's bytes: a BMP as long as its header says, decoded as a BMP.
bool decodeSetupImage(const QByteArray& bytes, QImage* image, QString* why)
{
    if (!wholeBmp(bytes, why))
        return false;
    *image = QImage::fromData(bytes, "BMP");
    if (image->isNull()) {
        *why = QStringLiteral("it does not decode");
        return false;
    }
    return true;
}

}  // namespace

void CammerWidget::readFolderProof(int d)
{
    setupFiles[d].clear();
    setupFileFaults[d].clear();
    folderProofVerdict[d] = setupproof::folderProof(proofFolder(d), &setupFiles[d]);
    if (folderProofVerdict[d] == setupproof::Differs) {
        setupFileFaults[d].insert(QString(), storedrows::kRowFileNotSaved);
        qWarning().noquote() << "the proof of" << proofFolder(d) << "is no proof the appliance writes: detection" << d + 1
                             << "of camera" << cameraIndex + 1 << "is not judged";
    }
}

void CammerWidget::loadTemplates(int d)
{
    const int slotCount = std::clamp(gTempNum, 1, int(kTemplateSlots));
    templateCount[d] = 0;
    unreadableTemplates[d].clear();
    readFolderProof(d);
    const auto proof = setupproof::Verdict(folderProofVerdict[d]);
    const QHash<QString, QByteArray> proven = setupFiles[d];
    for (int k = 0; k < kTemplateSlots; ++k) {
        templateUsed[d][k] = 0;
        templates[d][k].release();  // an unused slot reads as a black frame
    }
    for (int k = 0; k < slotCount; ++k) {
        const QString file = templateFile(d, k);
        const SetupFileRead read = readSetupFile(file, templateName(k), proof, proven, setupFileFaults[d]);
        if (!read.there || setupFileFaults[d].contains(templateName(k)))
            continue;
        // Accepted: a whole BMP of this camera's size and format (8 bits per pixel for grey, 32
        // for colour, which the file holds with 24).
        QImage image;
        QString why;
        if (!read.usable || !decodeSetupImage(read.bytes, &image, &why) || image.width() != imageWidth ||
            image.height() != imageHeight || (long long)image.depth() * imageWidth * imageHeight != 8LL * bufferBytes) {
            // A file that is there but is no frame of this camera is a template that was taught
            // and cannot be read: the detection is not judged (never against a stand-in).
            unreadableTemplates[d].append(k);
            qWarning().noquote() << "template" << file << "does not read as a" << imageWidth << "x" << imageHeight
                                 << (isColor ? "colour" : "grey") << "frame" << (why.isEmpty() ? QString() : "(" + why + ")")
                                 << ": detection" << d + 1 << "of camera" << cameraIndex + 1 << "is not judged";
            continue;
        }
        if (proof != setupproof::Proven)
            setupFiles[d].insert(templateName(k), setupproof::fileDigest(read.bytes));
        templates[d][k] = packedCopy(image, frameType());
        templateUsed[d][k] = 1;
        ++templateCount[d];
    }
    // The built-in placeholder only for a detection that was never taught: no template file at all.
    placeholderTemplate[d] = !templateUsed[d][0] && unreadableTemplates[d].isEmpty() && setupFileFaults[d].isEmpty();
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
        const QString file = ignoreMaskFile(d);
        ignoreMaskUnreadable[d] = false;
        ignoreMasks[d] = cv::Mat::zeros(imageHeight, imageWidth, CV_8UC1);  // nothing ignored
        const QHash<QString, QByteArray> proven = folderProofVerdict[d] == setupproof::Proven
            ? setupFiles[d] : QHash<QString, QByteArray>();
        const SetupFileRead read = readSetupFile(file, ignoreMaskName(), setupproof::Verdict(folderProofVerdict[d]), proven, setupFileFaults[d]);
        if (!read.there || setupFileFaults[d].contains(ignoreMaskName()))
            continue;
        QImage image;
        QString why;
        if (read.usable && decodeSetupImage(read.bytes, &image, &why) && image.depth() == 8 &&
            image.width() == imageWidth && image.height() == imageHeight) {
            if (folderProofVerdict[d] != setupproof::Proven)
                setupFiles[d].insert(ignoreMaskName(), setupproof::fileDigest(read.bytes));
            ignoreMasks[d] = packedCopy(image, CV_8UC1);
            continue;
        }
        // A mask file that is there but does not read: what the operator ignored is not known.
        ignoreMaskUnreadable[d] = true;
        qWarning().noquote() << "ignore mask" << file << "does not read as a" << imageWidth << "x" << imageHeight
                             << "plane" << (why.isEmpty() ? QString() : "(" + why + ")") << ": detection" << d + 1
                             << "of camera" << cameraIndex + 1 << "is not judged";
    }
}

bool CammerWidget::writeSetupFile(int d, const QString& fileName, const QByteArray& bytes, QString* why)
{
    if (d < 0 || d >= kDetections)
        return false;
    if (!writeFileDurably(detectionFolder(d) + QLatin1Char('/') + fileName, bytes, why))
        return false;
    setupFileWritten(d, fileName, &bytes);
    return true;
}

bool CammerWidget::removeSetupFile(int d, const QString& fileName)
{
    if (d < 0 || d >= kDetections)
        return false;
    if (!removeFileDurably(detectionFolder(d) + QLatin1Char('/') + fileName))
        return false;
    setupFileWritten(d, fileName, nullptr);
    return true;
}

void CammerWidget::setupFileWritten(int d, const QString& fileName, const QByteArray* bytes, bool prove)
{
    if (d < 0 || d >= kDetections)
        return;
    // The file first, then its proof: a power cut between the two leaves a file that differs from
    // its proof, and the detection not judged, never a file taken as saved that was not.
    if (bytes)
        setupFiles[d].insert(fileName, setupproof::fileDigest(*bytes));
    else
        setupFiles[d].remove(fileName);
    setupFileFaults[d].remove(fileName);
    if (folderProofVerdict[d] == setupproof::Differs) {
        // The folder's proof was none the appliance writes: only the files the view wrote since
        // are proven now; any other file of the folder is doubted at the next start.
        setupFileFaults[d].remove(QString());
        folderProofVerdict[d] = setupproof::Proven;
    }
    if (prove)
        proveSetupFiles(d);
}

bool CammerWidget::proveSetupFiles(int d)
{
    if (d < 0 || d >= kDetections || !setupproof::proveFolder(proofFolder(d), setupFiles[d]))
        return false;
    folderProofVerdict[d] = setupproof::Proven;
    return true;
}

void CammerWidget::SaveIgnorePoint(int d)
{
    saveIgnoreMask(*this, d);
}
