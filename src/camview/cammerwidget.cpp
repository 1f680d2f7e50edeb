#include "camview/cammerwidget.h"

#include "core/globals.h"
#include "params/cammersingleton.h"

CammerWidget::CammerWidget(int camera, QWidget* parent)
    : QWidget(parent), cameraIndex(camera)
{
}

CammerWidget::~CammerWidget() = default;

void CammerWidget::setFrameGeometry(int width, int height, bool color)
{
    if (width <= 0 || height <= 0)
        return;
    isColor = color;
    imageWidth = width;
    imageHeight = height;
    pixelCount = width * height;
    bufferBytes = pixelCount * (color ? 4 : 1);
    screenScaleX = float(gShowW) / float(width);
    screenScaleY = float(gShowH) / float(height);
    const int frameType = color ? CV_8UC4 : CV_8UC1;
    rawBuffer = cv::Mat::zeros(height, width, frameType);
    homographyBuffer = cv::Mat::zeros(height, width, frameType);
    alignedBuffer = cv::Mat::zeros(height, width, frameType);
    hueBuffer = cv::Mat::zeros(height, width, CV_8UC1);
    ngOverlay = cv::Mat::zeros(height, width, CV_8UC1);
    for (cv::Mat& m : ignoreMasks)
        m = cv::Mat::zeros(height, width, CV_8UC1);
}

void CammerWidget::setCurRoi(int roi)
{
    if (roi == currentRoi)
        return;
    currentRoi = roi;
    if (editParams)
        editParams->setSelectRoi(roi);
}

void CammerWidget::ShowHideROIPara() {}
