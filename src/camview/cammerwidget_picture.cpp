// The camera view's picture under its texts: the frame (or a kept or template picture) in the
// view's 32-bit buffer, scaled to the view.
#include "camview/cammerwidget.h"
#include "camview/viewpaint.h"

#include "core/globals.h"

#include <QPainter>
#include <opencv2/imgproc.hpp>

namespace {

// Conversions and scalings of a picture made by the calling thread (tests read it).
thread_local int picturesMade = 0;

} // namespace

namespace viewpaint {

// Down to half its size in each direction the scaling is OpenCV's bilinear one, vectorised, into
// `buffer`: Qt's own smooth scaling of a frame to the view held a thread several milliseconds per
// picture. A picture shrunk further (the small views of many cameras) keeps Qt's averaging, which
// no detail slips through.
QImage smoothlyScaled(const QImage& image, int w, int h, cv::Mat& buffer)
{
    ++picturesMade;
    int type = -1;
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        type = CV_8UC4;
        break;
    case QImage::Format_Grayscale8:
        type = CV_8UC1;
        break;
    default:
        break;
    }
    if (type < 0 || 2 * w < image.width() || 2 * h < image.height())
        return image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const cv::Mat source(image.height(), image.width(), type, const_cast<uchar*>(image.constBits()),
                         size_t(image.bytesPerLine()));
    cv::resize(source, buffer, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    return QImage(buffer.data, w, h, int(buffer.step[0]), image.format());
}

void frameIn32Bits(const cv::Mat& frame, cv::Mat& rgb)
{
    ++picturesMade;
    if (frame.type() == CV_8UC4)
        frame.copyTo(rgb);  // same size and type: into the same pixels
    else
        cv::cvtColor(frame, rgb, cv::COLOR_GRAY2BGRA);  // red = green = blue = grey, into the same pixels
}

int picturesMadeOnThisThread() { return picturesMade; }

} // namespace viewpaint

namespace viewpaint {

void drawStretched(QPainter& painter, const QWidget& w, const QImage& image, bool smooth)
{
    if (image.isNull() || w.width() <= 0 || w.height() <= 0)
        return;
    if (image.width() == w.width() && image.height() == w.height()) {
        painter.drawImage(0, 0, image);
        return;
    }
    if (smooth) {
        static cv::Mat scaled;  // the GUI thread's: drawn before the next call
        painter.drawImage(0, 0, smoothlyScaled(image, w.width(), w.height(), scaled));
    }
    else
        painter.drawImage(QRect(0, 0, w.width(), w.height()), image);  // the painter scales it, pixel by pixel
}

bool screenSized(const QImage& image) { return image.width() == gShowW && image.height() == gShowH; }

} // namespace viewpaint

bool CammerWidget::preparePicture()
{
    if (imageWidth <= 0 || imageHeight <= 0)
        return false;
    if (rgbBuffer.type() != CV_8UC4 || rgbBuffer.cols != imageWidth || rgbBuffer.rows != imageHeight ||
        !rgbBuffer.isContinuous())
        rgbBuffer = cv::Mat::zeros(imageHeight, imageWidth, CV_8UC4);
    if (displayImage.constBits() != rgbBuffer.data || displayImage.width() != imageWidth ||
        displayImage.height() != imageHeight)
        displayImage = QImage(rgbBuffer.data, imageWidth, imageHeight, int(rgbBuffer.step[0]), QImage::Format_RGB32);
    return true;
}

bool CammerWidget::framePainted(const cv::Mat& frame) const
{
    return frame.cols == imageWidth && frame.rows == imageHeight && frame.isContinuous() &&
           frame.type() == (isColor ? CV_8UC4 : CV_8UC1);
}

void CammerWidget::composePicture(const cv::Mat& frame)
{
    if (!preparePicture())
        return;
    if (framePainted(frame))
        viewpaint::frameIn32Bits(frame, rgbBuffer);
    else
        rgbBuffer.setTo(0);
}
