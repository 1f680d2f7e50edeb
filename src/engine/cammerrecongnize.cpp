#include "engine/cammerrecongnize.h"
#include "engine/imghomotrans.h"

#include "camview/cammerwidget.h"
#include "core/globals.h"
#include "core/imagegeometry.h"
#include "core/miscfunc.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"

#include <QDebug>
#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>

#include <exception>
#include <vector>

namespace {

// Features the alignment template should show; fewer are used all the same.
constexpr int kMinTemplateFeatures = 300;
constexpr float kMatchConfidence = 0.4f;

} // namespace

CammerRecong::CammerRecong(CammerSingleton* runParams_, CammerWidget* view_)
    : runParams(runParams_), view(view_), aligners(new ImgHomoTrans[kDetections])
{
    // OpenCL device probing only adds latency and varying results to these small images.
    cv::ocl::setUseOpenCL(false);
    for (int d = 0; d < kDetections; ++d) {
        searchRects[d] = cv::Rect(0, 0, 0, 0);
        if (gpWPara && gpWPara->isDetectEnabled[d]) {
            CreateHomoShape(d);
            CreateShape(d);
            VarTrain(d);
        }
    }
}

CammerRecong::~CammerRecong() = default;

bool CammerRecong::roiBox(int d, int i, RoiBox& box) const
{
    return roiBox(*runParams, d, i, box);
}

bool CammerRecong::roiBox(const CammerSingleton& set, int d, int i, RoiBox& box) const
{
    box = RoiBox();
    const QRect* r;
    switch (set.shapeType[d][i]) {
    case CammerSingleton::ShapeRect:
        r = &set.rect[d][i].imageRect;
        break;
    case CammerSingleton::ShapeCircle:
        r = &set.circle[d][i].imageRect;
        break;
    default:
        r = &set.polygon[d][i].imageRect;
        break;
    }
    box.width = r->width();
    box.height = r->height();
    // A ring's square can reach past the frame: only the part inside is ever cut out.
    return clipImageRect(*r, view->imageWidth, view->imageHeight, box.frame, box.mask);
}

void CammerRecong::forEachRoi(int n, const std::function<void(int)>& work)
{
    if (n < kSideBySideRois) {
        for (int j = 0; j < n; ++j)
            work(j);
        return;
    }
    cv::parallel_for_(cv::Range(0, n), [&](const cv::Range& range) {
        for (int j = range.start; j < range.end; ++j)
            work(j);
    }, n);
}

bool CammerRecong::frameIsGrey8(const cv::Mat& m) const
{
    return m.type() == CV_8UC1 && m.cols == view->imageWidth && m.rows == view->imageHeight;
}

bool CammerRecong::holdsFrame(const cv::Mat& m) const
{
    return !m.empty() && m.type() == (view->isColor ? CV_8UC4 : CV_8UC1) && m.cols == view->imageWidth &&
           m.rows == view->imageHeight;
}

bool CammerRecong::copyFrame(const cv::Mat& src, cv::Mat& dst) const
{
    if (!holdsFrame(src) || !holdsFrame(dst))
        return false;
    src.copyTo(dst);  // same size and type: written in place
    return true;
}

// ---- image alignment ----

void CammerRecong::CreateHomoShape(int d)
{
    if (d < 0 || d >= kDetections)
        return;
    try {
        createHomoShapeUnsafe(d);
    } catch (const std::exception& e) {
        aligners[d] = ImgHomoTrans();  // no template features: frames pass on unaligned
        qWarning() << "CreateHomoShape" << d << "failed:" << e.what();
    }
}

void CammerRecong::createHomoShapeUnsafe(int d)
{
    if (!gpWPara || !gpWPara->angleCorrect || view->isColor)
        return;
    ImgHomoTrans::warmUp();  // once per process, before the first frame is aligned
    const int W = view->imageWidth, H = view->imageHeight;
    const cv::Mat& slot0 = view->templates[d][0];
    const cv::Mat tpl = frameIsGrey8(slot0) ? slot0 : cv::Mat();
    cv::Mat mask = cv::Mat::zeros(std::max(H, 0), std::max(W, 0), CV_8UC1);
    bool any = false, lastHasArea = false;
    for (int i = 0; i < std::clamp(runParams->roiCount[d], 0, kRois); ++i) {
        if (runParams->roiType[d][i] != ROI_ANGLE_CORRECTION)
            continue;
        any = true;
        RoiBox box;
        lastHasArea = roiBox(d, i, box);  // an ROI wholly outside the frame counts as empty
        const cv::Mat& roiMask = view->runMasks[d][i];
        if (lastHasArea && roiMask.type() == CV_8UC1 && roiMask.cols == box.width && roiMask.rows == box.height)
            roiMask(box.mask).copyTo(mask(box.frame));  // zeros included: the later ROI wins
    }
    if (!any || !lastHasArea) {
        const cv::Rect centre = cv::Rect(W / 4, H / 4, 3 * W / 4, 3 * H / 4) & cv::Rect(0, 0, W, H);
        if (!centre.empty())
            mask(centre).setTo(255);
    }
    aligners[d].setTemplate(tpl, mask, kMinTemplateFeatures);
}

int CammerRecong::HomoTransShape(int d)
{
    // A frame that does not fit the camera (another size or pixel format) is not judged: the
    // run of this detection fails, and the view's buffers keep their memory, cleared.
    const bool fits = holdsFrame(view->rawBuffer) && holdsFrame(view->homographyBuffer);
    if (d >= 0 && d < kDetections)
        frameUnusable_[d] = !fits;
    if (!fits) {
        if (holdsFrame(view->homographyBuffer))
            view->homographyBuffer.setTo(cv::Scalar::all(0));
        return 1;
    }
    try {
        bool aligned = false;
        if (gpWPara && gpWPara->angleCorrect && !view->isColor && d >= 0 && d < kDetections) {
            aligned = aligners[d].transImageHomo(view->rawBuffer, view->homographyBuffer, kMatchConfidence);
        }
        if (!aligned)
            copyFrame(view->rawBuffer, view->homographyBuffer);
    } catch (const std::exception& e) {
        qWarning() << "HomoTransShape" << d << "failed:" << e.what();
        try {
            copyFrame(view->rawBuffer, view->homographyBuffer);
        } catch (const std::exception&) {
        }
    }
    return 1;
}

// ---- training ----

void CammerRecong::VarTrain(int d)
{
    if (d < 0 || d >= kDetections)
        return;
    try {
        varTrainUnsafe(d);
    } catch (const std::exception& e) {
        // Without a usable inspection mask every ROI of the detection reports an error and the
        // camera is judged NG, rather than untrained ROIs passing as OK.
        for (int i = 0; i < kRois; ++i) {
            grayModels[d][i].Clear();
            surfModels[d][i].Clear();
        }
        inspectMasks[d].release();
        qWarning() << "VarTrain" << d << "failed:" << e.what();
    }
}

void CammerRecong::varTrainUnsafe(int d)
{
    for (int i = 0; i < kRois; ++i) {
        if (grayModels[d][i].IsValid())
            grayModels[d][i].Clear();
        if (surfModels[d][i].IsValid())
            surfModels[d][i].Clear();
    }

    // Inspection mask: the ignore mask, overwritten inside every ignore ROI's box by that ROI's
    // mask (so an ignore ROI also un-ignores its box outside its shape), then inverted.
    const int count = std::clamp(runParams->roiCount[d], 0, kRois);
    const cv::Mat& ignore = view->ignoreMasks[d];
    if (frameIsGrey8(ignore))
        inspectMasks[d] = ignore.clone();
    else
        inspectMasks[d].release();  // nothing to inspect against: Run reports it
    cv::Mat& inspect = inspectMasks[d];
    if (!inspect.empty()) {
        for (int i = 0; i < count; ++i) {
            if (runParams->roiType[d][i] != ROI_IGNORE)
                continue;
            RoiBox box;
            const cv::Mat& roiMask = view->runMasks[d][i];
            if (roiBox(d, i, box) && roiMask.type() == CV_8UC1 && roiMask.cols == box.width &&
                roiMask.rows == box.height)
                roiMask(box.mask).copyTo(inspect(box.frame));
        }
        cv::bitwise_not(inspect, inspect);
    }

    // The template images the walk over the slots uses: the first templateCount used slots (at
    // least one when any is used). The walk is the same for every ROI, so each slot's image
    // (for a colour camera its hue or grey plane) and its norm are computed once.
    struct Slot {
        cv::Mat image;
        double norm;
    };
    std::vector<Slot> usedSlotImages;
    bool usedSlotsDone = false;
    auto usedSlots = [&]() -> const std::vector<Slot>& {
        if (usedSlotsDone)
            return usedSlotImages;
        usedSlotsDone = true;
        int n = 0;
        for (int k = 0; k < std::clamp(gTempNum, 0, int(CammerWidget::kTemplateSlots)); ++k) {
            if (!view->templateUsed[d][k])
                continue;
            const cv::Mat& t = view->templates[d][k];
            if (t.cols != view->imageWidth || t.rows != view->imageHeight)
                continue;
            Slot s;
            if (view->isColor) {
                if (t.type() != CV_8UC4)
                    continue;
                if (gisGrayHue)
                    RGBA2Gray(t, s.image);
                else
                    RGBA2Hue(t, s.image);
            } else {
                if (t.type() != CV_8UC1)
                    continue;
                s.image = t;
            }
            s.norm = cv::norm(s.image, cv::NORM_L2);
            usedSlotImages.push_back(s);
            if (++n >= view->templateCount[d])
                break;
        }
        return usedSlotImages;
    };

    // The ROIs to train, in order; each one's model is built from its own masks and crops, so
    // the models are built side by side on OpenCV's threads. An exception is raised for the first
    // ROI in order that failed (the catch above then drops every model).
    std::vector<int> toTrain;
    std::vector<RoiBox> trainBoxes;
    for (int i = 0; i < count; ++i) {
        const int type = runParams->roiType[d][i];
        if (type != ROI_DEFECT && type != ROI_SIMILARITY)
            continue;
        RoiBox box;
        if (!roiBox(d, i, box))
            continue;  // nothing of it inside the frame: not trained
        const cv::Mat& roiMask = view->runMasks[d][i];
        if (inspect.empty() || roiMask.type() != CV_8UC1 || roiMask.cols != box.width || roiMask.rows != box.height)
            continue;  // Run reports such an ROI as an error
        toTrain.push_back(i);
        trainBoxes.push_back(box);
    }
    const bool trainedAny = !toTrain.empty();
    if (trainedAny && !usedSlots().empty())
        templateNorm[d] = usedSlotImages.back().norm;  // the last slot's, as every ROI leaves it
    std::vector<std::exception_ptr> errors(toTrain.size());
    auto train = [&](size_t j) {
        try {
            const int i = toTrain[j];
            const RoiBox& box = trainBoxes[j];
            const int type = runParams->roiType[d][i];
            cv::Mat trainMask;
            cv::bitwise_and(inspect(box.frame), view->runMasks[d][i](box.mask), trainMask);
            const int w = box.frame.width, h = box.frame.height;
            const int p1 = runParams->param1[d][i];
            if (type == ROI_SIMILARITY)
                surfModels[d][i].Create(w, h, trainMask.clone());
            else
                grayModels[d][i].Create(w, h, trainMask, 0);
            for (const Slot& s : usedSlotImages) {
                const cv::Mat crop = s.image(box.frame);
                if (type == ROI_SIMILARITY)
                    surfModels[d][i].AddTemp(crop.clone(), 1, 50, p1);
                else
                    grayModels[d][i].AddTemp(crop);
            }
            if (type == ROI_SIMILARITY)
                surfModels[d][i].Train(0, 0, 0, 0);
            else
                grayModels[d][i].Train(p1, gpWPara ? gpWPara->amplify : 0, 100, 150);
        } catch (...) {
            errors[j] = std::current_exception();
        }
    };
    forEachRoi(int(toTrain.size()), [&](int j) { train(size_t(j)); });
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
    // The hue buffer ends as the training leaves it: the plane of the last slot used.
    if (view->isColor && trainedAny && !usedSlotImages.empty())
        usedSlotImages.back().image.copyTo(view->hueBuffer);
}
