// What the ROI editor asks of the engine: the preview of the selected ROI while its sliders move,
// and the generation of ROIs on every cavity like the sample ones.
#include "engine/cammerrecongnize.h"

#include "camview/cammerwidget.h"
#include "core/globals.h"
#include "core/imagegeometry.h"
#include "engine/stru_roiinfo.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"

#include <QDebug>
#include <QVector>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

// ---- live test ----

void CammerRecong::RunTest(int d, int roi)
{
    // No ROI selected (-1), or none that can exist: nothing to preview, nothing touched.
    if (d < 0 || d >= kDetections || roi < 0 || roi >= kRois)
        return;
    try {
        runTestUnsafe(d, roi);
    } catch (const std::exception& e) {
        qWarning() << "RunTest" << d << roi << "failed:" << e.what();
    }
}

void CammerRecong::runTestUnsafe(int d, int roi)
{
    CammerWidget& v = *view;
    const CammerSingleton* ep = v.editParams;
    if (!ep)
        return;
    const int W = v.imageWidth, H = v.imageHeight;

    // The shown template; a colour camera previews the grey types on its hue buffer as the last
    // training or evaluation left it.
    cv::Mat grey, colour;
    if (v.currentTemplate >= 0 && v.currentTemplate < CammerWidget::kTemplateSlots) {
        const cv::Mat& shown = v.templates[d][v.currentTemplate];
        if (v.isColor) {
            if (shown.type() == CV_8UC4 && shown.cols == W && shown.rows == H)
                colour = shown;
        } else if (frameIsGrey8(shown)) {
            grey = shown;
        }
    }
    if (v.isColor && frameIsGrey8(v.hueBuffer))
        grey = v.hueBuffer;

    if (!frameIsGrey8(v.ngOverlay))
        v.ngOverlay = cv::Mat::zeros(H, W, CV_8UC1);
    else
        v.ngOverlay.setTo(0);
    v.roiValue[d][roi] = 0;
    v.alarmRects[d][roi][0].x1 = 0;

    if (roi >= std::clamp(ep->roiCount[d], 0, kRois))
        return;
    const int type = ep->roiType[d][roi];
    const bool band = type == ROI_SPOT || type == ROI_BLACK_AREA || type == ROI_WHITE_AREA ||
                      type == ROI_WHITE_COUNT || type == ROI_BLACK_COUNT || type == ROI_COLOR_SPOT;
    if (!band) {
        v.update();  // nothing to preview: the overlay stays empty
        return;
    }
    RoiBox box;
    if (!roiBox(*ep, d, roi, box))
        return;
    const cv::Mat& roiMask = v.editMasks[d][roi];
    if (grey.empty() || roiMask.type() != CV_8UC1 || roiMask.cols != box.width || roiMask.rows != box.height)
        return;

    const cv::Rect r = box.frame;
    // Before the first training there is no inspection mask: every pixel of the ROI counts.
    cv::Mat inspection;
    if (frameIsGrey8(inspectMasks[d]))
        cv::bitwise_and(inspectMasks[d](r), roiMask(box.mask), inspection);
    else
        inspection = roiMask(box.mask).clone();
    cv::Mat ng = cv::Mat::zeros(r.height, r.width, CV_8UC1);
    long long k = 1;
    const cv::Mat colourCrop = colour.empty() ? cv::Mat() : colour(r);
    // The preview opens with the stored spot size and clears a count one step earlier than the
    // evaluation does.
    thresholdMask(type, grey(r), colourCrop, inspection, ep->param1[d][roi], ep->param2[d][roi], ep->param3[d][roi],
                  gpWPara ? gpWPara->minSpot : 1, 3, ng, k);
    if (type == ROI_COLOR_SPOT && colourCrop.empty())
        k = 1;

    cv::Mat overlay = v.ngOverlay(r), result;
    std::vector<std::vector<cv::Point>> contours;
    openAndMark(ng, k, overlay, result, contours);
    const bool counts = type == ROI_WHITE_COUNT || type == ROI_BLACK_COUNT;
    v.roiValue[d][roi] = counts ? int(contours.size()) : cv::countNonZero(result);
    v.overlayShown = true;
    v.update();
}

// ---- ROI generation ----

void CammerRecong::GenROI(int d)
{
    if (d < 0 || d >= kDetections)
        return;
    try {
        genRoiUnsafe(d);
    } catch (const std::exception& e) {
        qWarning() << "GenROI" << d << "failed:" << e.what();
    }
}

void CammerRecong::genRoiUnsafe(int d)
{
    CammerWidget& v = *view;
    CammerSingleton* ep = v.editParams;
    const WizardPara* wp = gpWPara;
    if (!ep || !wp)
        return;
    const int W = v.imageWidth, H = v.imageHeight;

    // The samples: the first two ROIs that are not position ROIs, with what the copies take over.
    struct Sample {
        RoiBox box;
        bool inFrame;
        int type, p1, p2, p3;
    };
    QVector<stru_RoiInfo> infos;
    std::vector<Sample> samples;
    const int count = std::clamp(ep->roiCount[d], 0, kRois);
    for (int i = 0; i < count && infos.size() < 2; ++i) {
        if (ep->roiType[d][i] == ROI_POSITION)
            continue;
        Sample s;
        s.inFrame = roiBox(*ep, d, i, s.box);
        s.type = ep->roiType[d][i];
        s.p1 = ep->param1[d][i];
        s.p2 = ep->param2[d][i];
        s.p3 = ep->param3[d][i];
        stru_RoiInfo info;
        const int kind = ep->shapeType[d][i];
        const QRect& ir = kind == CammerSingleton::ShapeRect     ? ep->rect[d][i].imageRect
                          : kind == CammerSingleton::ShapeCircle ? ep->circle[d][i].imageRect
                                                                 : ep->polygon[d][i].imageRect;
        info.x = ir.left();
        info.y = ir.top();
        info.w = ir.width();
        info.h = ir.height();
        info.mask = v.editMasks[d][i].clone();
        info.shapeType = kind;
        info.rect = ep->rect[d][i];
        info.circle = ep->circle[d][i];
        info.polygon = ep->polygon[d][i];
        infos.push_back(info);
        samples.push_back(s);
    }
    if (samples.empty())
        return;

    // Colour cameras are searched on the hue or grey plane the evaluation sees.
    cv::Mat plane0, planeShown;
    const cv::Mat model = greyPlane(v.templates[d][0], plane0);
    const int shownSlot = v.currentTemplate;
    const cv::Mat shown = shownSlot >= 0 && shownSlot < CammerWidget::kTemplateSlots
                              ? greyPlane(v.templates[d][shownSlot], planeShown)
                              : cv::Mat();
    const ShapeTuning tuning = shapeTuning(wp->maxOffset, wp->zoomLayers);

    for (size_t j = 0; j < samples.size(); ++j) {
        const Sample& s = samples[j];
        const stru_RoiInfo& info = infos[int(j)];
        // The model is the sample's part inside the frame; its centre is the reference point.
        const cv::Rect r = s.box.frame;
        const int cx = r.x + r.width / 2, cy = r.y + r.height / 2;
        qInfo() << "Template positioning center" << "x:" << cx << "y:" << cy;
        cv::Mat crop, mask;
        if (s.inFrame && !model.empty()) {
            crop = model(r);
            if (info.mask.type() == CV_8UC1 && info.mask.cols == s.box.width && info.mask.rows == s.box.height)
                mask = info.mask(s.box.mask).clone();
        }
        FindShape finder;
        if (!finder.CreateShape(crop, 60.0, 0, wp->rotateAngle, cx, cy, false, tuning.contrast, mask, wp->accuracy,
                                tuning.zoomLayers))
            return;

        // One sample searches the whole template, two share it: the first the left half, the
        // second the right half.
        const cv::Rect area = samples.size() == 1 ? cv::Rect(0, 0, W, H) : cv::Rect(int(j) * (W / 2), 0, W / 2, H);
        cv::Mat image = shown.empty() ? cv::Mat() : shown(area).clone();
        int xs[kRois], ys[kRois];
        double angles[kRois], found = 0;
        if (!finder.Find(image, kRois, xs, ys, &found, angles) || found <= 0)
            return;
        qInfo() << "Number of matching targets" << found;

        if (j == 0)
            ep->roiCount[d] = 0;
        v.setCurRoi(-1);
        v.ShowHideROIPara();
        for (int k = 0; k < int(found); ++k) {
            qInfo() << "roi index: " << k << "x:" << xs[k] << "y:" << ys[k] << "a:" << angles[k];
            const int n = ep->roiCount[d];
            if (n >= kRois)
                break;  // a detection holds 100 ROIs: later instances get none
            // The displacement from the sample to the instance, in image pixels and on screen.
            const int ix = area.x - xs[k], iy = area.y - ys[k];
            const int sx = int(std::lround(ix * double(v.screenScaleX)));
            const int sy = int(std::lround(iy * double(v.screenScaleY)));
            placeCopy(d, n, info, sx, sy);
            ep->shapeType[d][n] = info.shapeType;
            ep->roiType[d][n] = s.type;
            ep->param1[d][n] = s.p1;
            ep->param2[d][n] = s.p2;
            ep->param3[d][n] = s.p3;
            ep->roiCount[d] = n + 1;
        }
    }
    v.update();
}

void CammerRecong::placeCopy(int d, int n, const stru_RoiInfo& info, int sx, int sy)
{
    CammerWidget& v = *view;
    CammerSingleton* ep = v.editParams;
    const int W = v.imageWidth, H = v.imageHeight;
    switch (info.shapeType) {
    case CammerSingleton::ShapeRect: {
        ClustomRect c = info.rect;
        c.rect.translate(sx, sy);
        CheckInRange(&c.rect, W, H, true);
        c.setShowA(v.screenScaleX, v.screenScaleY);
        c.setImageRect();
        c.SetSelected(false);
        v.editMasks[d][n] = c.UpdateMask();
        ep->rect[d][n] = c;
        break;
    }
    case CammerSingleton::ShapeCircle: {
        Circle c = info.circle;
        c.rect.translate(sx, sy);
        CheckInRange(&c.rect, W, H, true);
        c.UpdateAll();
        c.setShowA(v.screenScaleX, v.screenScaleY);
        c.setImageRect();
        c.SetSelected(false);
        v.editMasks[d][n] = c.UpdateMask();
        ep->circle[d][n] = c;
        break;
    }
    default: {
        RePolygon& p = ep->polygon[d][n];
        p = info.polygon;
        for (int i = 0; i < std::clamp(p.count, 0, RePolygon::kMaxPoints); ++i) {
            int x = p.points[i].x() + sx, y = p.points[i].y() + sy;
            CheckInRange(&x, 1, W, H);
            CheckInRange(&y, 0, W, H);
            p.points[i] = QPoint(x, y);
        }
        p.setShowA(v.screenScaleX, v.screenScaleY);
        p.setImageRect();
        p.SetSelected(false);
        v.editMasks[d][n] = p.UpdateMask();
        break;
    }
    }
}
