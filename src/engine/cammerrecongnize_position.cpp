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
#include <cmath>
#include <exception>
#include <limits>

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
    repeatDistance[d] = 0;  // measured again for the new model when needed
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
            copyFrame(view->homographyBuffer, view->alignedBuffer);
        } catch (const std::exception&) {
        }
    }
}

double CammerRecong::measureRepeatDistance(int d)
{
    // Every instance of the model in template slot 0, the taught one among them; the nearest
    // other one is the nearest repeat. Instances closer than the search tells apart (half the
    // model's smaller side) are one instance, so a repeat is never nearer than that.
    const FindShape& model = shapeModels[d];
    const cv::Size ms = model.modelSize();
    const double apart = 0.5 * std::min(ms.width, ms.height);
    const cv::Mat& slot0 = view->templates[d][0];
    if (!frameIsGrey8(slot0))
        return apart;  // nothing to measure on: no shift beyond what cannot be a repeat
    constexpr int kMax = 100;
    int xs[kMax], ys[kMax];
    double count = 0, angles[kMax];
    cv::Mat image = slot0.clone();
    if (!model.Find(image, kMax, xs, ys, &count, angles))
        return apart;  // the template does not show its own model: trust no far shift
    const int n = std::min(int(count), kMax);
    int taught = 0;
    for (int k = 1; k < n; ++k)
        if (std::hypot(xs[k], ys[k]) < std::hypot(xs[taught], ys[taught]))
            taught = k;
    double nearest = std::numeric_limits<double>::infinity();
    for (int k = 0; k < n; ++k)
        if (k != taught)
            nearest = std::min(nearest, std::hypot(xs[k] - xs[taught], ys[k] - ys[taught]));
    return nearest;
}

bool CammerRecong::acceptShift(int d, cv::Mat& image, cv::Point origin, Shift& shift)
{
    // A shift shorter than a quarter of the model's smaller side is the nearest instance (others
    // lie at least half that side from it) and shorter than half the distance to any repeat.
    const FindShape& model = shapeModels[d];
    const cv::Size ms = model.modelSize();
    const double sure = 0.25 * std::min(ms.width, ms.height);
    if (std::hypot(shift.dx, shift.dy) < sure)
        return true;

    // Farther off: the best instance may be a neighbouring cavity while the part itself lies
    // nearer (or is missing). Of every instance found, the one nearest the taught place counts.
    constexpr int kMax = 100;
    int xs[kMax], ys[kMax];
    double count = 0, angles[kMax];
    if (model.Find(image, kMax, xs, ys, &count, angles)) {
        const int n = std::min(int(count), kMax);
        shift.found = n;
        for (int k = 0; k < n; ++k) {
            const int dx = xs[k] - origin.x, dy = ys[k] - origin.y;
            if (std::hypot(dx, dy) < std::hypot(shift.dx, shift.dy)) {
                shift.dx = dx;
                shift.dy = dy;
                shift.angle = angles[k];
            }
        }
    }
    if (std::hypot(shift.dx, shift.dy) < sure)
        return true;
    if (repeatDistance[d] <= 0)
        repeatDistance[d] = measureRepeatDistance(d);
    return std::hypot(shift.dx, shift.dy) < 0.5 * repeatDistance[d];
}

void CammerRecong::shapeMatchUnsafe()
{
    CammerWidget& v = *view;
    const WizardPara* wp = gpWPara;
    const int d = gpWin ? gpWin->currentDetect : 0;
    if (!wp || wp->motionCorrect == -1 || v.isColor || d < 0 || d >= kDetections || !shapeModels[d].IsValid() ||
        !frameIsGrey8(v.homographyBuffer) || !frameIsGrey8(v.alignedBuffer)) {
        copyFrame(v.homographyBuffer, v.alignedBuffer);
        return;
    }

    QElapsedTimer timer;
    timer.start();
    const cv::Rect sr = searchRects[d] & cv::Rect(0, 0, v.imageWidth, v.imageHeight);
    cv::Mat image = sr.empty() ? cv::Mat() : v.homographyBuffer(sr).clone();
    int xs[1] = {0}, ys[1] = {0};
    double count = 0, angles[1] = {0};
    bool found = shapeModels[d].Find(image, 0, xs, ys, &count, angles);
    Shift shift;
    shift.dx = xs[0] - sr.x;
    shift.dy = ys[0] - sr.y;
    shift.angle = angles[0];
    shift.found = int(count);
    bool repeat = false;
    if (found && !acceptShift(d, image, sr.tl(), shift)) {
        found = false;
        repeat = true;
    }
    const qint64 ms = timer.elapsed();
    if (!found) {
        // The part is missing, or what was found is another instance of it (a neighbouring
        // cavity): the frame is judged where it lies.
        if (repeat)
            qInfo() << "NG运行时间" << ms << "x: " << shift.dx << "y: " << shift.dy << "repeat:" << repeatDistance[d];
        else
            qInfo() << "NG运行时间" << ms;
        copyFrame(v.homographyBuffer, v.alignedBuffer);
        return;
    }
    const int dx = shift.dx, dy = shift.dy;
    if (wp->rotateAngle >= 1 && wp->rotateAngle <= 180)
        TransformImage(v.homographyBuffer, v.alignedBuffer, cv::Point(dx, dy), cv::Point(modelCenterX[d], modelCenterY[d]),
                       shift.angle);
    else
        MoveImage(v.homographyBuffer, v.alignedBuffer, dx, dy);
    qInfo() << "OK运行时间" << ms << "x: " << dx << "y: " << dy << "a: " << shift.angle << "s:" << shift.found;
}
