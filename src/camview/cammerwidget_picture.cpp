// The camera view's picture under its texts: the frame (or a kept or template picture) in the
// view's 32-bit buffer, scaled to the view.
#include "camview/cammerwidget.h"
#include "camview/viewpaint.h"

#include "core/globals.h"

#include <QPainter>
#include <opencv2/imgproc.hpp>

namespace {

// The picture scaled smoothly to w x h. Down to half its size in each direction the scaling is
// OpenCV's bilinear one, vectorised, into a buffer kept across paints (GUI thread only): Qt's own
// smooth scaling of a frame to the view held the GUI thread several milliseconds per paint, and a
// trigger handed over by the I/O thread in that time waited for it. A picture shrunk further (the
// small views of many cameras) keeps Qt's averaging, which no detail slips through. The image
// returned may share the buffer: draw it before the next call.
QImage smoothlyScaled(const QImage& image, int w, int h)
{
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
    static cv::Mat scaled;
    const cv::Mat source(image.height(), image.width(), type, const_cast<uchar*>(image.constBits()),
                         size_t(image.bytesPerLine()));
    cv::resize(source, scaled, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    return QImage(scaled.data, w, h, int(scaled.step[0]), image.format());
}

} // namespace

namespace viewpaint {

void drawStretched(QPainter& painter, const QWidget& w, const QImage& image, bool smooth)
{
    if (image.isNull() || w.width() <= 0 || w.height() <= 0)
        return;
    if (image.width() == w.width() && image.height() == w.height()) {
        painter.drawImage(0, 0, image);
        return;
    }
    if (smooth)
        painter.drawImage(0, 0, smoothlyScaled(image, w.width(), w.height()));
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

void CammerWidget::composePicture(const cv::Mat& frame)
{
    if (!preparePicture())
        return;
    const bool fits = frame.cols == imageWidth && frame.rows == imageHeight && frame.isContinuous() &&
                      frame.type() == (isColor ? CV_8UC4 : CV_8UC1);
    if (!fits)
        rgbBuffer.setTo(0);
    else if (isColor)
        frame.copyTo(rgbBuffer);  // same size and type: into the same pixels
    else
        cv::cvtColor(frame, rgbBuffer, cv::COLOR_GRAY2BGRA);  // red = green = blue = grey, into the same pixels
}
