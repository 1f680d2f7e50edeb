// Positioning: the part found in the frame and the frame moved (and turned) back onto the template.
#include "engine/cammerrecongnize.h"

#include "camview/cammerwidget.h"
#include "core/globals.h"
#include "core/imagegeometry.h"
#include "core/miscfunc.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <exception>

CammerRecong::ShapeTuning CammerRecong::shapeTuning(int maxOffset, int zoomLayers)
{
    // Offsets above 8000 search the whole frame and carry a contrast of their own.
    if (maxOffset >= 8255)
        return {30, zoomLayers};
    if (maxOffset > 8000)
        return {maxOffset - 8000, zoomLayers};
    return {255, zoomLayers == 0 ? 10 : zoomLayers};
}

cv::Mat CammerRecong::greyPlane(const cv::Mat& img, cv::Mat& plane) const
{
    if (img.cols != view->imageWidth || img.rows != view->imageHeight || img.empty())
        return cv::Mat();
    if (!view->isColor)
        return img.type() == CV_8UC1 ? img : cv::Mat();
    if (img.type() != CV_8UC4)
        return cv::Mat();
    const bool ok = gisGrayHue ? RGBA2Gray(img, plane) : RGBA2Hue(img, plane);
    return ok ? plane : cv::Mat();
}

void CammerRecong::CreateShape(int d)
{
    if (d < 0 || d >= kDetections)
        return;
    try {
        createShapeUnsafe(d);
    } catch (const std::exception& e) {
        // Without a model frames pass on unmoved.
        shapeModels[d].Clear();
        searchRects[d] = cv::Rect(0, 0, 0, 0);
        qWarning() << "CreateShape" << d << "failed:" << e.what();
    }
}

void CammerRecong::createShapeUnsafe(int d)
{
    const WizardPara* wp = gpWPara;
    if (!wp || wp->motionCorrect == -1 || view->isColor)
        return;
    const int W = view->imageWidth, H = view->imageHeight;

    // The model area: the first position ROI, or the centre half of the frame.
    cv::Rect area(W / 4, H / 4, W / 2, H / 2);
    cv::Mat mask(std::max(area.height, 0), std::max(area.width, 0), CV_8UC1, cv::Scalar(255));
    const int count = std::clamp(runParams->roiCount[d], 0, kRois);
    for (int i = 0; i < count; ++i) {
        if (runParams->roiType[d][i] != ROI_POSITION)
            continue;
        RoiBox box;
        if (roiBox(d, i, box)) {
            area = box.frame;
            const cv::Mat& roiMask = view->runMasks[d][i];
            if (roiMask.type() == CV_8UC1 && roiMask.cols == box.width && roiMask.rows == box.height)
                mask = roiMask(box.mask).clone();
            else
                mask = cv::Mat(area.size(), CV_8UC1, cv::Scalar(255));
        }
        break;  // only the first position ROI counts
    }
    modelCenterX[d] = area.x + area.width / 2;
    modelCenterY[d] = area.y + area.height / 2;

    const cv::Mat& slot0 = view->templates[d][0];
    const cv::Rect inFrame = area & cv::Rect(0, 0, W, H);
    const cv::Mat crop = frameIsGrey8(slot0) && inFrame == area && !area.empty() ? slot0(area) : cv::Mat();
    const ShapeTuning t = shapeTuning(wp->maxOffset, wp->zoomLayers);
    shapeModels[d].CreateShape(crop, 0.0, 0, wp->rotateAngle, modelCenterX[d], modelCenterY[d], false, t.contrast,
                               mask.clone(), wp->accuracy, t.zoomLayers);

    // The search margin is the stored offset itself: above 8000 the whole frame.
    const long long v = std::max(0, wp->maxOffset);
    const long long x = area.x - v, y = area.y - v, w = area.width + 2 * v, h = area.height + 2 * v;
    const long long x0 = std::max(0LL, x), y0 = std::max(0LL, y);
    const long long x1 = std::min<long long>(W, x + w), y1 = std::min<long long>(H, y + h);
    if (x1 > x0 && y1 > y0)
        searchRects[d] = cv::Rect(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
    else
        searchRects[d] = cv::Rect(0, 0, 0, 0);
}

void CammerRecong::ShapeMatch()
{
    try {
        shapeMatchUnsafe();
    } catch (const std::exception& e) {
        qWarning() << "ShapeMatch failed:" << e.what();
        try {
            view->homographyBuffer.copyTo(view->alignedBuffer);
        } catch (const std::exception&) {
        }
    }
}

void CammerRecong::shapeMatchUnsafe()
{
    CammerWidget& v = *view;
    const WizardPara* wp = gpWPara;
    const int d = gpWin ? gpWin->currentDetect : 0;
    if (!wp || wp->motionCorrect == -1 || v.isColor || d < 0 || d >= kDetections || !shapeModels[d].IsValid() ||
        !frameIsGrey8(v.homographyBuffer)) {
        v.homographyBuffer.copyTo(v.alignedBuffer);
        return;
    }

    QElapsedTimer timer;
    timer.start();
    const cv::Rect sr = searchRects[d] & cv::Rect(0, 0, v.imageWidth, v.imageHeight);
    cv::Mat image = sr.empty() ? cv::Mat() : v.homographyBuffer(sr).clone();
    int xs[1] = {0}, ys[1] = {0};
    double count = 0, angles[1] = {0};
    const bool found = shapeModels[d].Find(image, 0, xs, ys, &count, angles);
    const qint64 ms = timer.elapsed();
    if (!found) {
        qInfo() << "NG运行时间" << ms;
        v.homographyBuffer.copyTo(v.alignedBuffer);
        return;
    }
    const int dx = xs[0] - sr.x, dy = ys[0] - sr.y;
    if (wp->rotateAngle >= 1 && wp->rotateAngle <= 180)
        TransformImage(v.homographyBuffer, v.alignedBuffer, cv::Point(dx, dy), cv::Point(modelCenterX[d], modelCenterY[d]),
                       angles[0]);
    else
        MoveImage(v.homographyBuffer, v.alignedBuffer, dx, dy);
    qInfo() << "OK运行时间" << ms << "x: " << dx << "y: " << dy << "a: " << angles[0] << "s:" << count;
}
