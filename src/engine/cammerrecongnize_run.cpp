// Evaluation of a detection: every ROI judged OK or NG on the aligned frame.
#include "engine/cammerrecongnize.h"

#include "camview/cammerwidget.h"
#include "core/miscfunc.h"
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "netsvc/drq_netmn.h"
#include "params/cammersingleton.h"
#include "params/roiparamranges.h"
#include "params/wizardpara.h"

#include <QDebug>
#include <mutex>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <vector>

namespace {

// A range packed into one parameter: its two ends in the low and the high 16 bits, in either
// order; a grey band in bytes 0 and 1, in either order.
struct Range {
    int lo, hi;
};
Range halves16(int p)
{
    const int a = roiparams::half16(p, false), b = roiparams::half16(p, true);
    return {std::min(a, b), std::max(a, b)};
}
Range bytes01(int p)
{
    const int a = roiparams::byteOf(p, 0), b = roiparams::byteOf(p, 1);
    return {std::min(a, b), std::max(a, b)};
}
int byte0(int p) { return roiparams::byteOf(p, 0); }

// The opening size an ROI asks for, kept to what can matter for a w x h crop: an elliptic
// element wider than the crop's diagonal already reaches every pixel from every pixel, so any
// larger one gives the same result (and a stored value far out of range cannot allocate a huge
// element).
int openingSize(long long k, int w, int h)
{
    const long long cap = 2LL * (long long)std::ceil(std::hypot(double(w), double(h))) + 3;
    return int(std::clamp(k, 1LL, cap));
}

// The parameter fields of a record as the ROI's type fills them; the others stay -1.
void fillRecordParams(int type, int p1, int p2, int p3, param_roi& rec)
{
    switch (type) {
    case ROI_DEFECT:
        rec.param1 = p1;
        rec.param2 = p2;
        rec.param3 = p3;
        break;
    case ROI_SPOT:
        rec.param1 = p1;
        rec.param2 = p2;
        break;
    case ROI_BLACK_AREA:
    case ROI_WHITE_AREA:
        rec.param1 = 0;
        rec.param2 = p2;
        break;
    case ROI_SIMILARITY:
        rec.param1 = p1;
        rec.param2 = -1;
        break;
    case ROI_COLOR_SPOT:
        rec.param1 = -1;
        rec.param2 = -1;
        break;
    default:
        break;
    }
}

// Every type but the three that only shape the inspection is judged; a type outside the known
// ones is judged too, and can only end NG.
bool isJudged(int type) { return type != ROI_IGNORE && type != ROI_POSITION && type != ROI_ANGLE_CORRECTION; }


void storeRecord(int cam, int d, int i, const param_roi& rec)
{
    const QString key = QStringLiteral("%1;%2;%3").arg(cam).arg(d).arg(i);
    DRQ_NETMN* net = DRQ_NETMN::getInstance();
    std::lock_guard<std::mutex> lock(net->cache_mutex);
    net->roi_cache.insert(key, rec);
}

// The record of an ROI that could not be judged: not measured (value -1), NG.
param_roi failedRecord(int cam, int d, int i, int type, int p1, int p2, int p3)
{
    param_roi rec;
    rec.cameraIndex = cam;
    rec.detectIndex = d;
    rec.roiIndex = i;
    rec.roiType = type;
    rec.value = -1;
    fillRecordParams(type, p1, p2, p3, rec);
    rec.ok = 0;
    return rec;
}

} // namespace

void CammerRecong::ThresholdFUNC(cv::Mat src, cv::Mat& dst, int lo, int hi)
{
    if (src.empty()) {
        dst.release();
        return;
    }
    if (lo > hi) {
        dst = cv::Mat::zeros(src.size(), CV_8UC1);
        return;
    }
    cv::inRange(src, cv::Scalar(lo), cv::Scalar(hi), dst);
}

bool CammerRecong::thresholdMask(int type, const cv::Mat& roiImage, const cv::Mat& colourCrop,
                                 const cv::Mat& inspection, int p1, int p2, int p3, int minSpot, int countMargin,
                                 cv::Mat& ng, long long& k)
{
    auto band = [&](int lo, int hi) {
        ThresholdFUNC(roiImage, ng, lo, hi);
        cv::bitwise_and(ng, inspection, ng);
    };
    switch (type) {
    case ROI_SPOT: {
        const Range b = bytes01(p3);
        band(b.lo, b.hi);
        k = minSpot;
        return true;
    }
    case ROI_BLACK_AREA:
    case ROI_BLACK_COUNT:
    case ROI_WHITE_AREA:
    case ROI_WHITE_COUNT: {
        const bool black = type == ROI_BLACK_AREA || type == ROI_BLACK_COUNT;
        if (black)
            band(0, byte0(p1));
        else
            band(byte0(p1), 255);
        if (type == ROI_BLACK_AREA || type == ROI_WHITE_AREA) {
            k = minSpot;
        } else {
            k = std::max(2LL * p3 + 1, 1LL);
            const int m = std::min(roiImage.cols, roiImage.rows);
            if (k >= 2 * (m / 2) - countMargin)
                ng.setTo(0);
        }
        return true;
    }
    case ROI_COLOR_SPOT: {
        if (!colourCrop.empty()) {
            std::vector<cv::Mat> planes;
            cv::split(colourCrop, planes);
            ng.setTo(255);
            const int params[3] = {p1, p2, p3};
            const int planeOf[3] = {2, 1, 0};  // red, green, blue
            for (int c = 0; c < 3; ++c) {
                const Range rg = halves16(params[c]);
                cv::Mat in;
                ThresholdFUNC(planes[size_t(planeOf[c])], in, rg.lo, rg.hi);
                cv::bitwise_and(in, inspection, in);
                cv::bitwise_and(ng, in, ng);
            }
        }
        k = minSpot;
        return true;
    }
    default:
        return false;
    }
}

void CammerRecong::openNg(const cv::Mat& ng, long long k, cv::Mat& result, std::vector<std::vector<cv::Point>>& contours)
{
    // Opening with an elliptic element removes specks narrower than the opening size.
    const int ks = openingSize(k, ng.cols, ng.rows);
    if (ks > 1 && cv::countNonZero(ng) > 0) {
        const cv::Mat element = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(ks, ks));
        cv::morphologyEx(ng, result, cv::MORPH_OPEN, element);
    } else {
        result = ng;
    }
    contours.clear();
    cv::findContours(result, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);  // reads result only
}

void CammerRecong::openAndMark(const cv::Mat& ng, long long k, cv::Mat& overlay, cv::Mat& result,
                               std::vector<std::vector<cv::Point>>& contours)
{
    openNg(ng, k, result, contours);
    cv::bitwise_or(overlay, result, overlay);
}

CammerRecong::RoiCheck CammerRecong::checkRoi(int d, int i, RoiBox& box) const
{
    const CammerWidget& v = *view;
    const int type = runParams->roiType[d][i];
    const cv::Mat& roiMask = v.runMasks[d][i];
    const bool inFrame = roiBox(d, i, box);
    if (roiMask.rows == 0 || roiMask.cols == 0)
        return {ErrorNoMask, "no mask"};
    if (inspectMasks[d].rows == 0 || inspectMasks[d].cols == 0)
        return {ErrorUntrained, "the detection is not trained"};
    if (!inFrame)
        return {ErrorOutside, "nothing of it lies inside the frame"};
    if (roiMask.type() != CV_8UC1 || roiMask.cols != box.width || roiMask.rows != box.height)
        return {ErrorNoMask, "its mask does not fit its box"};
    if (!frameIsGrey8(inspectMasks[d]))
        return {ErrorUntrained, "the detection is not trained"};
    // A defect or similarity ROI without a trained model (no template, or none of the frame's
    // size and format) has nothing to compare with.
    if ((type == ROI_DEFECT && !grayModels[d][i].IsValid()) || (type == ROI_SIMILARITY && !surfModels[d][i].IsValid()))
        return {ErrorUntrained, "no trained model (no usable template)"};
    return {0, nullptr};
}

void CammerRecong::logRunError(int cam, int d, int code, int roi, const QString& why)
{
    const QString line = QStringLiteral("REG RUN ERROR = %1, %2, %3").arg(cam).arg(d).arg(code);
    if (roi >= 0)
        qWarning().noquote() << QStringLiteral("%1: camera %2, detection %3, ROI %4: %5").arg(line).arg(cam).arg(d).arg(roi).arg(why);
    else
        qWarning().noquote() << QStringLiteral("%1: camera %2, detection %3: %4").arg(line).arg(cam).arg(d).arg(why);
    if (gpWin)
        gpWin->InsertRecord(line, QStringLiteral("info"));
}

void CammerRecong::markRoiFailed(int d, int i)
{
    CammerWidget& v = *view;
    const CammerSingleton& p = *runParams;
    v.roiOk[d][i] = false;
    v.roiValue[d][i] = 0;
    v.alarmRects[d][i][0].x1 = 0;
    storeRecord(v.cameraIndex, d, i,
                failedRecord(v.cameraIndex, d, i, p.roiType[d][i], p.param1[d][i], p.param2[d][i], p.param3[d][i]));
}

void CammerRecong::failRoi(int d, int i, int code, const QString& why)
{
    view->allOk = false;
    markRoiFailed(d, i);
    logRunError(view->cameraIndex, d, code, i, why);
}

void CammerRecong::failRun(int d, const QString& why)
{
    refuseRun(d);
    try {
        logRunError(view->cameraIndex, d, ErrorFrame, -1, why);
    } catch (const std::exception& e) {
        qWarning() << "Run" << d << "failed:" << e.what();
    }
}

void CammerRecong::refuseRun(int d)
{
    CammerWidget& v = *view;
    v.allOk = false;
    if (d < 0 || d >= kDetections)
        return;
    try {
        if (frameIsGrey8(v.ngOverlay))
            v.ngOverlay.setTo(0);  // nothing of an earlier run is shown as found in this one
        const int count = std::clamp(runParams->roiCount[d], 0, kRois);
        for (int i = 0; i < count; ++i)
            if (isJudged(runParams->roiType[d][i]))
                markRoiFailed(d, i);
    } catch (const std::exception& e) {
        qWarning() << "Run" << d << "failed:" << e.what();
    }
}

void CammerRecong::Run(int d)
{
    if (d < 0 || d >= kDetections) {
        view->allOk = false;
        return;
    }
    const bool unusable = frameUnusable_[d];
    frameUnusable_[d] = false;
    if (unusable) {
        const cv::Mat& raw = view->rawBuffer;
        failRun(d, QStringLiteral("a frame of %1 x %2 pixels of %3 bytes does not fit the camera's %4 x %5 of %6")
                       .arg(raw.cols)
                       .arg(raw.rows)
                       .arg(raw.elemSize())
                       .arg(view->imageWidth)
                       .arg(view->imageHeight)
                       .arg(view->isColor ? 4 : 1));
        return;
    }
    try {
        runUnsafe(d);
    } catch (const std::exception& e) {
        // The detection could not be judged: the camera is NG for this run.
        failRun(d, QString::fromLocal8Bit(e.what()));
    }
}

void CammerRecong::runUnsafe(int d)
{
    CammerWidget& v = *view;
    const CammerSingleton& p = *runParams;
    const WizardPara* wp = gpWPara;
    const int cam = v.cameraIndex;
    const int count = std::clamp(p.roiCount[d], 0, kRois);
    const int W = v.imageWidth, H = v.imageHeight;

    v.allOk = true;
    for (int i = 0; i < count; ++i)
        v.roiOk[d][i] = true;

    // The grey image every ROI is judged on (a colour frame's hue or grey plane) and the colour
    // image of the colour-spot type.
    cv::Mat grey, colour;
    if (v.isColor) {
        if (v.alignedBuffer.type() != CV_8UC4 || v.alignedBuffer.cols != W || v.alignedBuffer.rows != H)
            throw std::runtime_error("aligned buffer does not hold the frame");
        if (gisGrayHue)
            RGBA2Gray(v.alignedBuffer, v.hueBuffer);
        else
            RGBA2Hue(v.alignedBuffer, v.hueBuffer);
        grey = v.hueBuffer;
        colour = v.alignedBuffer;
    } else {
        if (!frameIsGrey8(v.alignedBuffer))
            throw std::runtime_error("aligned buffer does not hold the frame");
        grey = v.alignedBuffer;
    }
    if (wp && wp->matchBrightness && templateNorm[d] > 0) {
        cv::Mat normalised;
        cv::normalize(grey, normalised, templateNorm[d], 0, cv::NORM_L2, -1);
        grey = normalised;
    }
    if (!frameIsGrey8(v.ngOverlay))
        v.ngOverlay = cv::Mat::zeros(H, W, CV_8UC1);
    else
        v.ngOverlay.setTo(0);

    const int minSpot = wp ? wp->minSpot : 0;
    const bool showAll = wp && wp->showAllParam;
    const int ngTemplateIndex = (wp && (wp->sysFunc == 1 || wp->sysFunc == 2)) ? d % 2 : d;
    const bool ngTemplate = wp && wp->ngTemplate[ngTemplateIndex];

    // Every ROI is measured on its own (its crops, its model, its masks), so many measurements
    // run side by side on OpenCV's threads; the ROIs are then judged, logged, drawn and recorded
    // in index order, as one after the other. An exception of a measurement is raised when its
    // ROI's turn comes, after everything before it is done.
    struct Finding {
        RoiCheck check{0, nullptr};
        cv::Rect frame;
        cv::Mat result;
        std::vector<std::vector<cv::Point>> contours;
        int value = 0, score = 0;
        std::exception_ptr error;
    };
    std::vector<Finding> found(static_cast<size_t>(count));
    std::vector<int> measured;
    for (int i = 0; i < count; ++i) {
        if (!isJudged(p.roiType[d][i]))
            continue;
        RoiBox box;
        Finding& f = found[size_t(i)];
        f.check = checkRoi(d, i, box);
        f.frame = box.frame;
        if (f.check.code == 0)
            measured.push_back(i);
    }
    auto measure = [&](int i) {
        Finding& f = found[size_t(i)];
        try {
            RoiBox box;
            roiBox(d, i, box);
            const int type = p.roiType[d][i];
            const cv::Rect r = box.frame;
            const cv::Mat roiImage = grey(r);
            cv::Mat inspection;
            cv::bitwise_and(inspectMasks[d](r), v.runMasks[d][i](box.mask), inspection);
            cv::Mat ng = cv::Mat::zeros(r.height, r.width, CV_8UC1);
            const int p1 = p.param1[d][i], p2 = p.param2[d][i], p3 = p.param3[d][i];
            long long k = 1;
            switch (type) {
            case ROI_DEFECT: {
                const int filter = showAll ? p3 : (wp ? wp->filterSize : 1);
                grayModels[d][i].Match(roiImage, ng);
                k = std::max(filter, 1);
                break;
            }
            case ROI_SIMILARITY: {
                cv::Mat copy = roiImage.clone();
                f.score = int(surfModels[d][i].Match(copy, ng));
                k = 1;
                break;
            }
            default:
                // The band types; a type without a rule measures nothing and is judged below.
                thresholdMask(type, roiImage, v.isColor ? colour(r) : cv::Mat(), inspection, p1, p2, p3,
                              std::max(minSpot, 1), 2, ng, k);
                break;
            }
            openNg(ng, k, f.result, f.contours);
            f.value = cv::countNonZero(f.result);
        } catch (...) {
            f.error = std::current_exception();
        }
    };
    forEachRoi(int(measured.size()), [&](int j) { measure(measured[size_t(j)]); });

    for (int i = 0; i < count; ++i) {
        const int type = p.roiType[d][i];
        AlarmRect* boxes = v.alarmRects[d][i];
        if (!isJudged(type)) {
            v.roiValue[d][i] = 0;
            boxes[0].x1 = 0;
            continue;
        }
        // An ROI that cannot be judged is NG, and so is the camera.
        const Finding& f = found[size_t(i)];
        if (f.check.code != 0) {
            failRoi(d, i, f.check.code, QString::fromLatin1(f.check.why));
            continue;
        }
        if (f.error)
            std::rethrow_exception(f.error);

        const cv::Rect r = f.frame;
        const int p1 = p.param1[d][i], p2 = p.param2[d][i], p3 = p.param3[d][i];
        cv::Mat overlay = v.ngOverlay(r);
        cv::bitwise_or(overlay, f.result, overlay);
        const std::vector<std::vector<cv::Point>>& contours = f.contours;
        const int nBoxes = std::min(int(contours.size()), kMaxBoxes);
        boxes[0] = AlarmRect{nBoxes, 0, 0, 0};
        for (int c = 0; c < nBoxes; ++c) {
            const cv::Rect b = cv::boundingRect(contours[size_t(c)]);
            boxes[c + 1] = AlarmRect{r.x + b.x, r.y + b.y, r.x + b.x + b.width, r.y + b.y + b.height};
        }
        const int value = f.value;
        const int score = f.score;
        v.roiValue[d][i] = value;

        bool isNg = false;
        switch (type) {
        case ROI_DEFECT: {
            const int limit = showAll ? p2 : (wp ? wp->defectArea : 0);
            isNg = value > limit;
            if (ngTemplate)
                isNg = !isNg;  // the template shows the bad state
            break;
        }
        case ROI_SPOT:
            isNg = value < p1 || value > p2;
            break;
        case ROI_BLACK_AREA:
        case ROI_WHITE_AREA:
            isNg = value < p2 || value > p3;
            break;
        case ROI_SIMILARITY:
            v.roiValue[d][i] = score;
            isNg = score < p1;
            break;
        case ROI_WHITE_COUNT:
        case ROI_BLACK_COUNT: {
            const int blobs = int(contours.size());
            v.roiValue[d][i] = blobs;
            const Range allowed = halves16(p2);
            isNg = blobs < allowed.lo || blobs > allowed.hi;
            break;
        }
        case ROI_COLOR_SPOT:
            isNg = !wp || value < wp->colorAreaMin || value > wp->colorAreaMax;
            break;
        default:
            // No rule judged it: never OK.
            failRoi(d, i, ErrorUnknownType, QStringLiteral("its type %1 is none the engine has a rule for").arg(type));
            continue;
        }
        if (isNg) {
            v.roiOk[d][i] = false;
            v.allOk = false;
        }

        param_roi rec;
        rec.cameraIndex = cam;
        rec.detectIndex = d;
        rec.roiIndex = i;
        rec.roiType = type;
        rec.value = value;
        fillRecordParams(type, p1, p2, p3, rec);
        rec.ok = isNg ? 0 : (v.allOk ? 1 : 0);
        storeRecord(cam, d, i, rec);
    }
}
