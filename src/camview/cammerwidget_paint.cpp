// The camera view's painting: the frame (or the editor's picture) stretched over the view, the
// NG, ignore and test overlays written into the view's 32-bit picture, the result mark, the ROIs
// with their values, the status line, the countdown of a running delay, the counters and the
// shape being drawn.
//
// Three modes by the ROI editor's image source (gSource): the stored record pictures (3, 4) and the
// recent NG frames (2), painted in cammerwidget_records.cpp, and the camera view itself (-1
// running, 0 templates, 1 live).
#include "camview/cammerwidget.h"
#include "camview/drawroiwidget.h"
#include "camview/keptpicturerows.h"
#include "camview/picturebands.h"
#include "camview/roilabels.h"
#include "camview/viewpaint.h"
#include "camview/viewscene.h"
#include "camview/viewshapes.h"
#include "camview/viewstate.h"

#include "core/globals.h"
#include "core/judgementrows.h"
#include "core/screenrows.h"
#include "core/imagegeometry.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"
#include "widgets/uifont.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr unsigned kRed = 0xFFFF0000u;   // pure red as an RGB32 pixel
constexpr unsigned kCyan = 0xFF00FFFFu;  // pure cyan

// A camera that should stream and has not brought a new frame for this long shows the age of
// the picture it still shows (ten frames at the slowest rate a camera streams).
constexpr qint64 kFrozenShownMs = 1000;

} // namespace

using viewpaint::countersText;
using viewpaint::detectionName;
using viewpaint::drawCounters;
using viewpaint::drawStretched;
using viewpaint::imageRectOf;
using viewpaint::kRoiTextSize;
using viewpaint::markPoint;
using viewpaint::outlinePath;
using viewpaint::roiTextBox;
using viewpaint::screenSized;
using viewpaint::shapeBounds;
using viewpaint::showsStoppedLine;
using viewpaint::statusText;
using viewpaint::validDetection;
using viewpaint::WindowState;

// ---- the 32-bit picture ----

void CammerWidget::markRoiPixels(const CammerSingleton& set, int d, int j, const cv::Mat& mask, unsigned rgb)
{
    if (mask.type() != CV_8UC1 || mask.cols != imageWidth || mask.rows != imageHeight)
        return;
    // A ring's square may pass the frame's right or bottom edge: only its part inside is marked.
    cv::Rect frameRoi, unused;
    if (!clipImageRect(imageRectOf(set, d, j), imageWidth, imageHeight, frameRoi, unused))
        return;
    for (int y = frameRoi.y; y < frameRoi.y + frameRoi.height; ++y) {
        const uchar* m = mask.ptr<uchar>(y);
        auto* px = reinterpret_cast<uint32_t*>(rgbBuffer.ptr<uchar>(y));
        for (int x = frameRoi.x; x < frameRoi.x + frameRoi.width; ++x)
            if (m[x])
                px[x] = rgb;
    }
}

// ---- painting ----

void CammerWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    pictureOutlines.clear();
    pictureNgOutlines.clear();
    if (gSource == 3 || gSource == 4)
        paintRecords(painter);
    else if (gSource == 2)
        paintRecentNg(painter);
    else
        paintView(painter);
}

// ---- the view's page ----

CammerWidget::ViewScene CammerWidget::viewScene()
{
    ViewScene v;
    v.s = WindowState::read();
    const WindowState& s = v.s;
    v.wp = &labelParams();
    v.templateSource = gSource == 0;
    v.liveSource = gSource == 1;
    v.set = v.templateSource ? editParams : runParams;
    v.d = v.templateSource ? s.editDetect : s.currentDetect;
    const int d = v.d;
    v.detectionOk = v.set && validDetection(d);
    v.count = v.detectionOk ? std::clamp(v.set->roiCount[d], 0, int(kRois)) : 0;
    v.shown = cameraIndex == s.shownCamera;
    // A detection not judged marks the ROI its reason names, none when the reason is about the
    // whole detection: the others were not judged and read as neither OK nor NG.
    v.notJudged = !v.templateSource && v.detectionOk && !allOk && !notJudgedReason[d].isEmpty();
    v.notJudgedArea = v.detectionOk ? notJudgedArea[d] : -1;
    // An NG latch that came back through a restart: the picture it was judged on where one was
    // kept (its own outlines and values painted in), else the live one and a word that none was.
    v.keptLatch = s.latchRestored && s.resultState == 2 && !allOk && (gSource == -1 || v.liveSource);
    v.keptShown = v.keptLatch && !keptPicture.isNull();
    // Without its picture, which area a kept NG marked did not survive the restart: none shows a
    // verdict (the live picture's areas were not judged for it).
    v.verdictUnknown = v.keptLatch && !v.keptShown;
    // The kept picture's record of the judgement: the areas it marks NG, where its texts stand.
    v.kept = v.keptShown && v.detectionOk ? &readKeptPicture(d) : nullptr;
    // The kept picture as the view shows it (picture pixels to widget pixels). Its texts reach the
    // screen too small to read where its labels' size does.
    if (v.keptShown) {
        if (v.shown) {
            v.pictureTransform.translate(s.offsetX, s.offsetY);
            v.pictureTransform.scale(s.scale, s.scale);
        }
        v.pictureTransform.scale(double(width()) / keptPicture.width(), double(height()) / keptPicture.height());
    }
    v.keptTextsSmall = v.kept &&
        kResultLabelSize * std::min(v.pictureTransform.m11(), v.pictureTransform.m22()) < viewpaint::kLeastScreenSize;
    // Where the shown results stand (the result mark, every ROI with its value text), in widget
    // pixels: the stopped line and the reason lines take bands clear of them.
    v.markShown = s.resultState == 1 || (v.liveSource && (s.resultState == 0 || s.resultState == 2));
    v.roisShown = (s.resultState == 0 || s.resultState == 1 || v.templateSource ||
                   (s.resultState == 2 && v.liveSource)) && !v.keptShown;
    v.windowScale = QTransform::fromScale(windowScaleX, windowScaleY);
    // as the painter draws the result mark and the ROIs
    if (v.shown) {
        v.roiTransform.translate(s.offsetX, s.offsetY);
        v.roiTransform.scale(s.scale, s.scale);
    }
    v.roiTransform.scale(windowScaleX, windowScaleY);
    v.ngAreaOf.resize(v.count);
    v.ngOutlineOf.resize(v.count);
    return v;
}

bool CammerWidget::ViewScene::unmarked(int j) const
{
    return verdictUnknown || (notJudged && j != notJudgedArea);
}

bool CammerWidget::ViewScene::keptNg(int j) const { return kept && j < kept->ng.size() && kept->ng[j]; }

bool CammerWidget::ViewScene::shapeKnown(int j) const
{
    const int t = set->shapeType[d][j];
    return t == CammerSingleton::ShapeRect || t == CammerSingleton::ShapeCircle || t == CammerSingleton::ShapePolygon;
}

QString CammerWidget::areaText(const ViewScene& v, int j) const
{
    const int d = v.d;
    const CammerSingleton* set = v.set;
    const QString limit = viewLimitText(set->roiType[d][j], set->param1[d][j], set->param2[d][j], set->param3[d][j],
                                        v.templateSource, *v.wp);
    return v.unmarked(j) ? viewRoiTextUnjudged(j + 1, v.count, limit) : viewRoiText(j + 1, v.count, limit, roiValue[d][j]);
}

bool CammerWidget::drawnNg(const ViewScene& v, int j) const
{
    return v.set->roiType[v.d][j] != 2 && v.s.resultState != 0 && !v.unmarked(j) && !allOk && !roiOk[v.d][j];
}

void CammerWidget::paintView(QPainter& painter)
{
    if (cameraIndex >= numCamera)
        return;
    ViewScene v = viewScene();

    // 1. The frame into the 32-bit picture, with the overlays; without overlays the picture made
    // beside the GUI thread when it is the frame shown.
    const bool havePicture = preparePicture();
    const bool overlays = havePicture && v.detectionOk && markOverlays(v, false);
    const QImage* live = nullptr;
    if (havePicture && !overlays && livePicture && framePainted(displayBuffer))
        live = livePicture->take(displayBuffer, size(), !screenSized(displayImage));
    if (!live) {
        composePicture(displayBuffer);
        if (overlays)
            markOverlays(v, true);
        live = &displayImage;
    }

    // 2. The zoom of the camera shown alone, until the ROIs are drawn.
    painter.save();
    if (v.shown)
        v.s.zoom(painter);
    if (havePicture)
        paintPicture(painter, v, *live);
    placeStatusLines(v);
    placeResults(v);

    // The stopped line goes over the picture, beneath the results, in a band where no result
    // stands (and never onto one).
    if (showsStoppedLine(v.s.runState, v.s.resultState))
        paintStoppedLine(painter, v.results);
    if ((v.roisShown || v.keptTextsSmall) && v.detectionOk)
        paintAreas(painter, v);
    if (v.markShown)
        paintResultMark(painter);

    // 9. End of the zoom.
    painter.restore();

    paintTopLines(painter, v);

    // 14. Back to screen coordinates, zoomed again for the shape being drawn.
    painter.save();
    if (v.shown)
        v.s.zoom(painter);
    if (editMode == 1)
        paintDrawnShape(painter, v);
    // 16. End of the zoom.
    painter.restore();
}

// The NG, ignore and test pixels written into the 32-bit picture.
bool CammerWidget::markOverlays(const ViewScene& v, bool mark)
{
    bool shown = false;
    const auto markRoi = [&](int d, int j, const cv::Mat& mask, unsigned rgb) {
        shown = true;
        if (mark)
            markRoiPixels(*v.set, d, j, mask, rgb);
    };
    const WindowState& s = v.s;
    const int d = v.d, count = v.count;
    const bool templateSource = v.templateSource, liveSource = v.liveSource;
    // 3. Red NG pixels of the NG ROIs: while the result is shown, and blinking in the NG latch
    // on the live page.
    const bool ngShown = (!allOk && s.resultShowing) || (s.resultState == 2 && liveSource && blinkPhase == 0);
    if (ngShown)
        for (int j = 0; j < count; ++j)
            if (!roiOk[d][j] && v.shapeKnown(j) && !v.unmarked(j))
                markRoi(d, j, ngOverlay, kRed);
    // 4. Cyan ignored pixels on the template page.
    if (templateSource)
        for (int j = 0; j < count; ++j)
            if (v.shapeKnown(j))
                markRoi(d, j, ignoreMasks[d], kCyan);
    // 5. Cyan test pixels of the selected ROI.
    if (overlayShown && currentRoi >= 0 && currentRoi < count && v.shapeKnown(currentRoi))
        markRoi(d, currentRoi, ngOverlay, kCyan);
    return shown;
}

// 6. The picture, or template 0 in the second blink phase of a latched NG when the view
// switches templates.
void CammerWidget::paintPicture(QPainter& painter, const ViewScene& v, const QImage& live)
{
    const WindowState& s = v.s;
    const int d = v.d;
    const bool showTemplate = v.wp->ngShowSwitch && !allOk && s.resultState == 2 && v.liveSource && blinkPhase == 1 &&
                              validDetection(d);
    if (v.keptShown) {
        // Where its texts would reach the screen too small to read, the picture is drawn
        // without them (their bands dark and empty); the labels show again at their own size
        // among the view's texts (step 8).
        const QImage& picture = v.keptTextsSmall ? v.kept->withoutTexts : keptPicture;
        drawStretched(painter, *this, picture, !screenSized(picture));
    } else if (showTemplate) {
        const cv::Mat t = templateFrame(d, 0);
        const QImage image = isColor
            ? QImage(t.data, t.cols, t.rows, int(t.step[0]), QImage::Format_RGB32)
            : QImage(t.data, t.cols, t.rows, int(t.step[0]), QImage::Format_Grayscale8);
        drawStretched(painter, *this, image, !screenSized(image));
    } else {
        drawStretched(painter, *this, live, !screenSized(displayImage));
    }
}

// The status line (painted at 10) where the column stands over the view goes on in lines below,
// left of it; the labels keep clear of them. Its first line stands whole inside the view (a small
// view raises its font above the line's place).
void CammerWidget::placeStatusLines(ViewScene& v)
{
    const QString status = statusText(*this, v.s, v.d, true, v.pen);
    // In the editor with its column at the left screen edge, the left-hand texts start right of it.
    const int leftX = v.templateSource && legendLeft > 10 ? int(legendLeft / windowScaleX) : 5;
    v.leftX = leftX;
    const QFontMetrics statusMetrics(viewFont(35));
    v.statusLines = brokenBesideColumn(
        {gaLanStr[313][gLan].arg(cameraIndex + 1).arg(detectionName(v.d), status)}, statusMetrics, leftX);
    const QStringList& statusLines = v.statusLines;
    const int statusStep = statusMetrics.height();
    v.statusStep = statusStep;
    const auto statusBand = [&](int k, int baseline) {
        return bandShown(v.windowScale, bandAround(inkOf(statusMetrics, statusLines[k], QPoint(leftX, baseline + k * statusStep),
                                                         statusMetrics.horizontalAdvance(statusLines[k]))));
    };
    int statusY = 40;
    if (!statusLines.isEmpty() && statusBand(0, statusY).top() < 0)
        statusY += int(std::ceil(-statusBand(0, statusY).top() / std::max(0.01f, windowScaleY)));
    v.statusY = statusY;
    for (int k = 0; k < statusLines.size(); ++k)
        v.statusBands << statusBand(k, statusY);
}

// Where the shown results stand: the result mark, every area with its value text (and the kept
// picture's outlines and labels), the areas marked NG and their outlines, widget pixels.
void CammerWidget::placeResults(ViewScene& v)
{
    const CammerSingleton* set = v.set;
    const int d = v.d, count = v.count;
    const bool templateSource = v.templateSource;
    const KeptReading* kept = v.kept;
    const QTransform& roiTransform = v.roiTransform;
    const QTransform& pictureTransform = v.pictureTransform;
    QVector<QRect>& results = v.results;
    QVector<QRect>& resultTexts = v.resultTexts;
    QRect& markBand = v.markBand;
    QVector<QRect>& ngAreas = v.ngAreas;
    QVector<QRect>& ngAreaOf = v.ngAreaOf;
    QVector<QRect>& ngOutlineOf = v.ngOutlineOf;
    if (v.markShown) {
        const QFontMetrics fm(viewFont(100));
        const QString mark = allOk ? QStringLiteral("OK") : QStringLiteral("NG");
        markBand = bandShown(roiTransform, bandAround(inkOf(fm, mark, QPoint(5, 200), fm.horizontalAdvance(mark))));
        results << markBand;
        resultTexts << markBand;
    }
    if (v.roisShown && v.detectionOk) {
        // Each outline, and its value text's band as step 8 paints it.
        const QFont font = viewFont(kRoiTextSize);
        const QFontMetrics fm(font);
        for (int j = 0; j < count; ++j) {
            QRect bounds;
            QPoint anchor;
            if (!shapeBounds(*set, d, j, bounds, anchor))
                continue;
            const QString text = areaText(v, j);
            resultTexts << bandShown(roiTransform, bandOf(fm, roiTextBox(anchor, templateSource, roiTransform, windowScaleY, font, text),
                                                       Qt::AlignLeft | Qt::AlignVCenter, text));
            results << roiTransform.mapRect(bounds.adjusted(-2, -2, 2, 2)) << resultTexts.back();
            if (drawnNg(v, j)) {
                ngAreas << results[results.size() - 2];
                ngAreaOf[j] = ngAreas.back();
                ngOutlineOf[j] = roiTransform.mapRect(bounds);
            }
        }
    }
    if (v.keptShown && v.detectionOk) {
        // The kept picture holds its ROIs' outlines and labels as pixels: they stand where the
        // set draws the outlines, and where the result picture writes the labels, stretched
        // with the picture (where they read; else they show among the view's labels).
        for (int j = 0; j < count; ++j) {
            QRect bounds;
            QPoint anchor;
            if (!shapeBounds(*set, d, j, bounds, anchor))
                continue;
            results << roiTransform.mapRect(bounds.adjusted(-2, -2, 2, 2));
            if (v.keptNg(j)) {
                ngAreas << results.back();
                ngAreaOf[j] = ngAreas.back();
                ngOutlineOf[j] = roiTransform.mapRect(bounds);
            }
            for (const QPolygonF& outline : roiTransform.map(outlinePath(*set, d, j)).toSubpathPolygons()) {
                pictureOutlines << outline;
                if (v.keptNg(j))
                    pictureNgOutlines << outline;
            }
            if (!v.keptTextsSmall && j < kept->labels.size() && !kept->labels[j].isNull()) {
                resultTexts << pictureTransform.mapRect(QRectF(kept->labels[j])).toAlignedRect();
                results << resultTexts.back();
            }
        }
    }
}

// 7. The result mark, after the ROIs: no outline runs through it.
void CammerWidget::paintResultMark(QPainter& painter)
{
    painter.save();
    painter.scale(windowScaleX, windowScaleY);
    painter.setFont(viewFont(100));
    painter.setPen(allOk ? Qt::green : Qt::red);
    drawOnPicture(painter, QPoint(5, 200), allOk ? QStringLiteral("OK") : QStringLiteral("NG"));
    painter.restore();
}

// 10.-13. The lines over the picture through the window scale: the status line, the countdown of
// the first running delay, the reasons a picture stopped coming or a detection was not judged, the
// counters (or the template slot and the selected ROI's text), the colour under the last touch and
// the template's time.
void CammerWidget::paintTopLines(QPainter& painter, const ViewScene& v)
{
    const WindowState& s = v.s;
    const int d = v.d, leftX = v.leftX, statusY = v.statusY, statusStep = v.statusStep;
    const bool templateSource = v.templateSource, shown = v.shown;
    const QStringList& statusLines = v.statusLines;
    const QVector<QRect>& statusBands = v.statusBands;
    const QVector<QRect>& results = v.results;
    const QVector<QRect>& resultTexts = v.resultTexts;
    const QVector<QRect>& ngAreas = v.ngAreas;
    const QTransform& windowScale = v.windowScale;
    // 10. The status line, through the window scale up to the counters.
    painter.save();
    painter.scale(windowScaleX, windowScaleY);
    painter.setFont(viewFont(35));
    painter.setPen(v.pen);
    for (int k = 0; k < statusLines.size(); ++k)
        drawOnPicture(painter, QPoint(leftX, statusY + k * statusStep), statusLines[k]);
    // What the counters and the reason lines keep clear of (widget pixels): the shown results and
    // the texts painted before them.
    QVector<QRect> taken = results + statusBands;
    const int belowStatus = statusY - 40 + int(statusLines.size() - 1) * statusStep;

    // 11. The countdown of the first running delay.
    if (s.countdownDetect >= 0 && s.countdown > 0.02f) {
        painter.setFont(viewFont(45));
        const QString countdown = QString::number(double(s.countdown), 'g', 3);
        const QPoint at(leftX, 90 + belowStatus);
        drawOnPicture(painter, at, countdown);
        taken << bandShown(windowScale,
            bandAround(inkOf(painter, countdown, at, painter.fontMetrics().horizontalAdvance(countdown))));
    }

    // A picture that stopped coming says how old it is; a detection not judged says why: in orange
    // lines placed as the stopped line is, clear of every shown result and of the column beside.
    // They take their place before the counters, which move aside of them.
    if (!templateSource) {
        QStringList reasons;
        const qint64 frozen = frozenForMs();
        if (frozen >= kFrozenShownMs)
            reasons << gaLanStr[judgementrows::kRowPictureAge][gLan].arg(frozen / 1000);
        if (validDetection(d) && !allOk && !notJudgedReason[d].isEmpty())
            reasons << notJudgedReason[d];
        if (v.keptLatch)
            reasons << gaLanStr[v.keptShown ? keptpicturerows::kRowKeptPicture : keptpicturerows::kRowNoKeptPicture][gLan];
        if (v.verdictUnknown)
            reasons << gaLanStr[keptpicturerows::kRowAreasNotKept][gLan];
        if (!reasons.isEmpty())
            taken << paintReasonLines(painter, reasons, leftX, taken, resultTexts + taken.mid(results.size()) + ngAreas);
    }

    // 12. The counters, or the template slot and the selected ROI's text.
    painter.setPen(Qt::green);
    painter.setFont(viewFont(35));
    if (templateSource) {
        const int used = validDetection(d) ? templateCount[d] : 0;
        const QString line = gaLanStr[315][gLan].arg(currentTemplate + 1).arg(used).arg(v.selectedText);
        drawOnPicture(painter, topLinePlace(painter, line, 850, statusBands), line);
        painter.setFont(viewFont(35));
    } else {
        const int c = std::clamp(cameraIndex, 0, 7);
        const int ng = gFailCycleNum[c].load(), total = gAllCycleNum[c].load();
        const QString line = countersText(ng, total, fps);
        // Where every place at a readable size covers an area marked NG or another text, they are
        // left out.
        bool found = false;
        const QPoint at = countersPlace(line, statusY, taken, resultTexts + taken.mid(results.size()) + ngAreas, painter, found);
        if (found) {
            drawCounters(painter, at, ng, total, fps);
            taken << bandShown(windowScale,
                bandAround(inkOf(painter, line, at, painter.fontMetrics().horizontalAdvance(line))));
        }
    }

    // 13. The colour under the last touch, and the template's time.
    if (templateSource) {
        if (shown && s.resultState != 1 && isColor) {
            const QRgb rgb = QRgb(s.pixelValue);
            drawOnPicture(painter, QPoint(800, 80),
                          gaLanStr[712][gLan] + QStringLiteral("%1, %2, %3").arg(qRed(rgb)).arg(qGreen(rgb)).arg(qBlue(rgb)));
        }
        drawOnPicture(painter, QPoint(leftX, 80), gTempTime);
    }
    painter.restore();
}

// 15. The shape being drawn.
void CammerWidget::paintDrawnShape(QPainter& painter, const ViewScene& v)
{
    const WindowState& s = v.s;
    const WizardPara& wp = *v.wp;
    painter.setPen(Qt::green);
    painter.setFont(uiFont(30));
    if (s.drawTool == 4) {
        previewCircle.Draw(painter);
    } else if (s.drawTool == 1) {
        previewRect.Draw(painter);
    } else if (s.drawTool == 2 && polygonPointCount >= 1) {
        const int n = std::min(polygonPointCount, int(kPolygonPoints));
        QPen outline(Qt::green, 2);
        if (wp.continueArea)
            outline.setColor(Qt::magenta);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        if (wp.polygonOpenStart)
            painter.drawPolyline(polygonPoints, n);
        else
            painter.drawPolygon(polygonPoints, n, Qt::OddEvenFill);
        painter.setPen(QPen(Qt::cyan, 2));
        markPoint(painter, polygonPoints[0]);
        // The hint to end the polygon over its outline, on its band.
        if (wp.continueArea && n >= 3 && !s.polygonPending) {
            const QPoint c = getPointsCenter();
            painter.setPen(Qt::green);
            const QRect box(c.x() - 200, c.y() - 20, 400, 40);
            const QString hint = gaLanStr[711][gLan];
            drawOnPicture(painter, placeClear(box, Qt::AlignCenter, hint, painter, standingOver()), Qt::AlignCenter,
                          hint);
        }
    }
}


namespace {
QVariantList asVariants(const QVector<QPolygonF>& polygons)
{
    QVariantList list;
    for (const QPolygonF& p : polygons)
        list << QVariant(p);
    return list;
}
}  // namespace

QVariantList CammerWidget::pictureOutlinesProperty() const { return asVariants(pictureOutlines); }

QVariantList CammerWidget::pictureNgOutlinesProperty() const { return asVariants(pictureNgOutlines); }
