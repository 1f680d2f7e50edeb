// The camera view's painting: the frame (or the editor's picture) stretched over the view, the
// NG, ignore and test overlays written into the view's 32-bit picture, the result mark, the ROIs
// with their values, the status line, the countdown of a running delay, the counters and the
// shape being drawn.
//
// Three modes by the ROI editor's image source (gSource): the stored record pictures (3, 4), the
// recent NG frames (2), and the camera view itself (-1 running, 0 templates, 1 live).
#include "camview/cammerwidget.h"
#include "camview/drawroiwidget.h"
#include "camview/keptpicturerows.h"
#include "camview/picturebands.h"
#include "camview/roilabels.h"

#include "core/globals.h"
#include "core/judgementrows.h"
#include "core/screenrows.h"
#include "core/imagegeometry.h"
#include "mainwin/iostatus.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"
#include "widgets/floatslider.h"
#include "widgets/uifont.h"

#include <QPainter>
#include <QPainterPath>
#include <opencv2/imgproc.hpp>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace {

constexpr unsigned kRed = 0xFFFF0000u;   // pure red as an RGB32 pixel
constexpr unsigned kCyan = 0xFF00FFFFu;  // pure cyan

// What the painter reads of the main window; without one the view paints as if detection ran
// idle on detection 0 with no editor open.
struct WindowState {
    int editDetect = 0, currentDetect = 0, shownCamera = 0;
    int resultState = 0, runState = 1, displayPhase = 3;
    int reCheckMode = 0;
    bool latchRestored = false;  // the NG latch came back from before a restart
    bool latchFromBoard = false;  // ... from mould closing the board held withheld
    int latchDoubtRow = 0;        // ... from what the start could not know (its row)
    int reCheckCounts[8] = {};
    bool resultShowing = false;  // the 2000 ms result display runs
    int countdownDetect = -1;    // first detection whose delay timer runs
    float countdown = 0;
    int drawTool = 0;
    bool polygonPending = false;
    int pixelValue = 0;
    double offsetX = 0, offsetY = 0, scale = 1.0;
    const DrawROIWidget* editor = nullptr;

    static WindowState read()
    {
        WindowState s;
        const RiZuDovezo* w = gpWin;
        if (!w)
            return s;
        s.editDetect = w->editDetect;
        s.currentDetect = w->currentDetect;
        s.shownCamera = w->shownCamera;
        s.resultState = w->resultState;
        s.runState = w->runState;
        s.displayPhase = w->displayPhase;
        s.reCheckMode = w->reCheckMode;
        s.latchRestored = w->latchRestored;
        s.latchFromBoard = w->latchFromBoard;
        s.latchDoubtRow = w->latchDoubtRow;
        std::copy(std::begin(w->reCheckCounts), std::end(w->reCheckCounts), s.reCheckCounts);
        s.resultShowing = w->showTimer && w->showTimer->isActive();
        const int detections = std::clamp(gDNum, 0, 8);
        for (int i = 0; i < detections; ++i) {
            if (w->detectTimers[i] && w->detectTimers[i]->isActive()) {
                s.countdownDetect = i;
                s.countdown = w->detectCountdown[i];
                break;
            }
        }
        s.drawTool = w->drawTool;
        s.polygonPending = w->polygonPending;
        s.pixelValue = w->pixelValue;
        s.offsetX = w->viewOffsetX;
        s.offsetY = w->viewOffsetY;
        s.scale = w->viewScale;
        s.editor = w->drawRoiWidget;
        return s;
    }

    void zoom(QPainter& painter) const
    {
        painter.translate(offsetX, offsetY);
        painter.scale(scale, scale);
    }
};

bool validDetection(int d) { return d >= 0 && d < CammerWidget::kDetections; }

// The size hints: the filter size in a blue light enough to read on the band, the area limit.
const QColor kFilterHint(90, 150, 255);
const QColor kAreaHint(0xE9, 0x96, 0x7A);
// The status lines at the view's top, in window coordinates: one line, or two with the template's
// time on the template page.
constexpr int kHeaderHeight = 50;
constexpr int kHeaderHeightTemplate = 98;
constexpr int kRoiTextSize = 30;  // the ROIs' value texts
constexpr int kRowDetectionStopped = 827;
constexpr int kRowAlarm = 146;  // "Alarm": the status word of an NG latch
// A camera that should stream and has not brought a new frame for this long shows the age of
// the picture it still shows (ten frames at the slowest rate a camera streams).
constexpr qint64 kFrozenShownMs = 1000;

// An ROI's colour while no result is shown: a blue that reads on the band (dark blue did not).
const QColor kIdleRoi(100, 181, 246);
// The counters line "NG %1 / Total %2      FPS %3" in green, its NG count in red once there is an NG.
QString countersText(int ng, int total, int fps)
{
    return gaLanStr[316][gLan].arg(ng).arg(total).arg(fps);
}

void drawCounters(QPainter& p, const QPoint& at, int ng, int total, int fps)
{
    const QString format = gaLanStr[316][gLan];
    const int mark = format.indexOf(QLatin1String("%1"));
    if (mark < 0 || ng == 0) {
        drawOnPicture(p, at, countersText(ng, total, fps));
        return;
    }
    const QString ngPart = format.left(mark) + QString::number(ng);
    const QString rest = format.mid(mark + 2).arg(total).arg(fps);
    const QFontMetrics fm = p.fontMetrics();
    fillBand(p, bandAround(inkOf(p, ngPart + rest, at, fm.horizontalAdvance(ngPart + rest))));
    const QPen green = p.pen();
    p.setPen(Qt::red);
    p.drawText(at, ngPart);
    p.setPen(green);
    p.drawText(at + QPoint(fm.horizontalAdvance(ngPart), 0), rest);
}

// The display name of detection d by the system function.
QString detectionName(int d)
{
    const int func = gpWPara ? gpWPara->sysFunc : 0;
    const int first = func == 3 ? 477 : (func == 1 || func == 2) ? 372 : 263;
    return validDetection(d) ? gaLanStr[first + d][gLan] : QString();
}

// The status word of detection d and its pen, as the status line and the recent-NG page show it;
// withPhase adds the cycle's phase (the status line), else "detecting" while running.
QString statusText(const CammerWidget& v, const WindowState& s, int d, bool withPhase, QColor& pen)
{
    if (validDetection(d) && v.retrainPending[d]) {
        pen = Qt::cyan;
        return gaLanStr[310][gLan];
    }
    if (s.runState == 3) {
        // An NG latch stops detection too: then the status names the latch, not a stop.
        pen = Qt::red;
        if (s.resultState == 2)
            return gaLanStr[s.latchDoubtRow   ? s.latchDoubtRow
                            : s.latchFromBoard  ? screenrows::kRowLatchFromBoardShown
                            : s.latchRestored ? screenrows::kRowLatchKeptShown
                                              : kRowAlarm][gLan];
        return gaLanStr[311][gLan];
    }
    pen = Qt::green;
    if (!withPhase)
        return gaLanStr[312][gLan];
    if (s.reCheckMode)
        return gaLanStr[701][gLan].arg(reCheckOrdinal(d, labelParams(), s.reCheckCounts));
    switch (s.displayPhase) {
    case 1:
        return gaLanStr[312][gLan];
    case 2:
        return gaLanStr[528][gLan];
    case 3:
        return gaLanStr[529][gLan];
    default:
        return QString();
    }
}

// The image rectangle of ROI j (inclusive corners), null for an unknown shape.
QRect imageRectOf(const CammerSingleton& set, int d, int j)
{
    switch (set.shapeType[d][j]) {
    case CammerSingleton::ShapeRect:
        return set.rect[d][j].imageRect;
    case CammerSingleton::ShapeCircle:
        return set.circle[d][j].imageRect;
    case CammerSingleton::ShapePolygon:
        return set.polygon[d][j].imageRect;
    default:
        return QRect();
    }
}

// Where an ROI's value text goes: the box above its anchor, or inside the ROI where the box would
// reach into the status lines at the view's top. t: the painter's transform for the ROIs.
// `font`: the labels' font, whose box grows upwards by as much as its line is taller than at their
// own size, and wider where `text` needs more (a small view raises the font): the box clips it.
QRect roiTextBox(const QPoint& anchor, bool templateSource, const QTransform& t, float windowScaleY, const QFont& font,
                 const QString& text)
{
    const QFontMetrics fm(font);
    const int grow = std::max(0, fm.height() - QFontMetrics(uiFont(kRoiTextSize)).height());
    const int top = (templateSource ? 29 : 26) + grow, bottom = templateSource ? 5 : 2;
    const int width = std::max(400, fm.horizontalAdvance(text) + 1);
    QRect box(QPoint(anchor.x(), anchor.y() - top), QPoint(anchor.x() + width - 1, anchor.y() - bottom));
    const int header = int((templateSource ? kHeaderHeightTemplate : kHeaderHeight) * windowScaleY);
    if (t.mapRect(QRectF(box)).top() < header)
        box.moveTop(anchor.y() + bottom);
    return box;
}

// An ROI's outline in screen coordinates with the anchor of its text; false for an unknown shape.
bool shapeBounds(const CammerSingleton& set, int d, int j, QRect& bounds, QPoint& anchor)
{
    switch (set.shapeType[d][j]) {
    case CammerSingleton::ShapeRect:
        bounds = set.rect[d][j].rect.normalized();
        anchor = set.rect[d][j].rect.topLeft();
        return true;
    case CammerSingleton::ShapeCircle:
        bounds = set.circle[d][j].rect.normalized();
        anchor = set.circle[d][j].rect.topLeft();
        return true;
    case CammerSingleton::ShapePolygon: {
        const RePolygon& poly = set.polygon[d][j];
        if (poly.count <= 0 || poly.count > RePolygon::kMaxPoints)
            return false;
        bounds = QPolygon(QVector<QPoint>(poly.points, poly.points + poly.count)).boundingRect();
        anchor = poly.points[0];
        return true;
    }
    default:
        return false;
    }
}

// Draws the ROI's shape in screen coordinates; false for an unknown shape. anchor: where its text
// goes (top-left corner of a rectangle or of a ring's square, first vertex of a polygon).
bool drawShape(QPainter& painter, const CammerSingleton& set, int d, int j, QPoint& anchor)
{
    QRect bounds;
    if (!shapeBounds(set, d, j, bounds, anchor))
        return false;
    switch (set.shapeType[d][j]) {
    case CammerSingleton::ShapeRect:
        set.rect[d][j].Draw(painter);
        break;
    case CammerSingleton::ShapeCircle:
        set.circle[d][j].Draw(painter);
        break;
    default:
        set.polygon[d][j].Draw(painter);
        break;
    }
    return true;
}

// ROI j's outline as the set draws it, in screen coordinates: a rectangle's or a polygon's edges, a
// ring's two circles; empty for an unknown shape.
QPainterPath outlinePath(const CammerSingleton& set, int d, int j)
{
    QPainterPath path;
    switch (set.shapeType[d][j]) {
    case CammerSingleton::ShapeRect:
        path.addRect(QRectF(set.rect[d][j].rect.normalized()));
        break;
    case CammerSingleton::ShapeCircle: {
        const Circle& c = set.circle[d][j];
        path.addEllipse(QRectF(c.rect));
        if (c.innerRadius > 0)
            path.addEllipse(QRectF(c.centerX - c.innerRadius, c.centerY - c.innerRadius, 2 * c.innerRadius,
                                   2 * c.innerRadius));
        break;
    }
    case CammerSingleton::ShapePolygon: {
        const RePolygon& poly = set.polygon[d][j];
        if (poly.count > 0 && poly.count <= RePolygon::kMaxPoints) {
            path.addPolygon(QPolygonF(QPolygon(QVector<QPoint>(poly.points, poly.points + poly.count))));
            path.closeSubpath();
        }
        break;
    }
    default:
        break;
    }
    return path;
}

int isqrt(int v) { return v > 0 ? int(std::sqrt(double(v))) : 0; }

// The least font size (window pixels) of a text painted through a window scale of `scaleX` by
// `scaleY` that still reads: 16 screen pixels in the narrower direction.
int readableSize(float scaleX, float scaleY)
{
    return int(std::ceil(16.0f / std::max(0.01f, std::min(scaleX, scaleY))));
}

// The left end of a text block's first baseline (window coordinates) nearest to `preferred` where
// the bands bandsAt(place) gives (widget pixels) lie inside `inside` and cover none of `taken`:
// first along the preferred line, then on every line from `top` to `bottom` (5 px apart). The
// places tried on a line are the preferred x, the left edge, flush with the right edge and just
// beside each taken area. False when no place is free.
bool nearestFreePlace(const std::function<QVector<QRect>(const QPoint&)>& bandsAt, const QPoint& preferred,
                      int top, int bottom, int width, const QRect& inside, const QVector<QRect>& taken,
                      const QTransform& window, QPoint& place)
{
    const QTransform toWindow = window.inverted();
    std::vector<int> xs{preferred.x(), 5, int(toWindow.mapRect(inside).right()) - width - 10};
    for (const QRect& r : taken) {
        const QRect w = toWindow.mapRect(r);
        xs.push_back(w.right() + 10);
        xs.push_back(w.left() - width - 10);
    }
    const auto free = [&](const QPoint& at) {
        for (const QRect& b : bandsAt(at)) {
            if (!inside.contains(b))
                return false;
            for (const QRect& r : taken)
                if (r.intersects(b))
                    return false;
        }
        return true;
    };
    const auto bestOn = [&](int y, int& cost) {
        bool found = false;
        for (int x : xs) {
            const int c = std::abs(x - preferred.x()) + std::abs(y - preferred.y());
            if (x >= 0 && (!found || c < cost) && free(QPoint(x, y))) {
                place = QPoint(x, y);
                cost = c;
                found = true;
            }
        }
        return found;
    };
    int cost = 0;
    if (bestOn(preferred.y(), cost))
        return true;
    bool found = false;
    const QPoint kept = place;
    QPoint best;
    for (int y = top; y <= bottom; y += 5) {
        int c = 0;
        if (bestOn(y, c) && (!found || c < cost)) {
            best = place;
            cost = c;
            found = true;
        }
    }
    place = found ? best : kept;
    return found;
}

// The stopped line: "Detection stopped" in large red letters, seen from across the machine. It
// stands on the running views (no editor page) while detection is stopped outside an NG latch, that
// is after the operator's stop: a latch stops detection too, and then the NG marking is what the
// operator must see.
bool showsStoppedLine(int runState, int resultState)
{
    return runState == 3 && resultState != 2 && gSource == -1;
}
constexpr int kStoppedLineHeight = 130;  // window coordinates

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

// The picture drawn over the whole widget: one scaled copy, smooth unless it has the screen size.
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

// A circle in the box from p - 5 to p + 4 in both axes.
void markPoint(QPainter& painter, QPoint p)
{
    painter.drawEllipse(QRect(QPoint(p.x() - 5, p.y() - 5), QPoint(p.x() + 4, p.y() + 4)));
}

} // namespace

// ---- the 32-bit picture ----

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
    if (gSource == 3 || gSource == 4)
        paintRecords(painter);
    else if (gSource == 2)
        paintRecentNg(painter);
    else
        paintView(painter);
}

void CammerWidget::paintRecords(QPainter& painter)
{
    const WindowState s = WindowState::read();
    const DrawROIWidget* e = s.editor;
    painter.setFont(uiFont(35));
    painter.setPen(Qt::green);
    const int picCount = e ? e->picCount : 0;
    if (picCount > 0) {
        painter.save();
        s.zoom(painter);
        drawStretched(painter, *this, e->picImage, false);
        painter.restore();
    }
    const int camera = e ? e->picCamera : 0;
    const QString where = gaLanStr[218][gLan].arg(camera + 1).arg(detectionName(s.editDetect));
    const QString name = e ? e->picName : QString();
    // One line in every language: a name on a second line would run into the alarm text written
    // into the top left of an NG picture.
    drawOnPicture(painter, QPoint(5, 40), where);
    const QString kind = gaLanStr[gSource == 3 ? 699 : 700][gLan];
    const int countEnd = drawOnPicture(painter, QPoint(705, 40),
                                       QStringLiteral("%1 %2 / %3").arg(kind).arg((e ? e->picIndex : 0) + 1).arg(picCount));
    // The picture's name follows the count, later where a long count would run into it.
    drawOnPicture(painter, QPoint(std::max(1205, countEnd + 30), 40), name);
}

void CammerWidget::paintRecentNg(QPainter& painter)
{
    const WindowState s = WindowState::read();
    const int d = s.editDetect;
    composePicture(displayBuffer);
    if (preparePicture()) {
        painter.save();
        s.zoom(painter);
        drawStretched(painter, *this, displayImage, false);
        painter.restore();
    }
    QColor pen;
    const QString status = statusText(*this, s, d, false, pen);
    painter.setFont(uiFont(35));
    painter.setPen(pen);
    drawOnPicture(painter, QPoint(5, 40), gaLanStr[313][gLan].arg(cameraIndex + 1).arg(detectionName(d), status));
    painter.setPen(Qt::green);
    const int stored = validDetection(d) ? std::min(recentNgCount[d], int(kRecentNg)) : 0;
    drawOnPicture(painter, QPoint(700, 40), gaLanStr[314][gLan].arg(detectionName(d)).arg(recentNgIndex + 1).arg(stored));
    if (validDetection(d) && recentNgIndex >= 0 && recentNgIndex < kRecentNg)
        drawOnPicture(painter, QPoint(5, 80), recentNgTimes[d][recentNgIndex]);
}

void CammerWidget::paintView(QPainter& painter)
{
    if (cameraIndex >= numCamera)
        return;
    const WindowState s = WindowState::read();
    const WizardPara& wp = labelParams();
    const bool templateSource = gSource == 0;
    const bool liveSource = gSource == 1;
    const CammerSingleton* set = templateSource ? editParams : runParams;
    const int d = templateSource ? s.editDetect : s.currentDetect;
    const bool detectionOk = set && validDetection(d);
    const int count = detectionOk ? std::clamp(set->roiCount[d], 0, int(kRois)) : 0;
    const bool shown = cameraIndex == s.shownCamera;
    // A detection not judged marks the ROI its reason names, none when the reason is about the
    // whole detection: the others were not judged and read as neither OK nor NG.
    const bool notJudged = !templateSource && detectionOk && !allOk && !notJudgedReason[d].isEmpty();
    // An NG latch that came back through a restart: the picture it was judged on where one was
    // kept (its own outlines and values painted in), else the live one and a word that none was.
    const bool keptLatch = s.latchRestored && s.resultState == 2 && !allOk && (gSource == -1 || liveSource);
    const bool keptShown = keptLatch && !keptPicture.isNull();
    const auto unmarked = [&](int j) { return notJudged && j != notJudgedArea[d]; };
    const auto shapeKnown = [&](int j) {
        const int t = set->shapeType[d][j];
        return t == CammerSingleton::ShapeRect || t == CammerSingleton::ShapeCircle ||
               t == CammerSingleton::ShapePolygon;
    };

    // 1. The frame into the 32-bit picture.
    composePicture(displayBuffer);
    const bool havePicture = preparePicture();

    // 2. The zoom of the camera shown alone, until the ROIs are drawn.
    painter.save();
    if (shown)
        s.zoom(painter);

    if (havePicture && detectionOk) {
        // 3. Red NG pixels of the NG ROIs: while the result is shown, and blinking in the NG latch
        // on the live page.
        const bool ngShown = (!allOk && s.resultShowing) || (s.resultState == 2 && liveSource && blinkPhase == 0);
        if (ngShown)
            for (int j = 0; j < count; ++j)
                if (!roiOk[d][j] && shapeKnown(j) && !unmarked(j))
                    markRoiPixels(*set, d, j, ngOverlay, kRed);
        // 4. Cyan ignored pixels on the template page.
        if (templateSource)
            for (int j = 0; j < count; ++j)
                if (shapeKnown(j))
                    markRoiPixels(*set, d, j, ignoreMasks[d], kCyan);
        // 5. Cyan test pixels of the selected ROI.
        if (overlayShown && currentRoi >= 0 && currentRoi < count && shapeKnown(currentRoi))
            markRoiPixels(*set, d, currentRoi, ngOverlay, kCyan);
    }

    // 6. The picture, or template 0 in the second blink phase of a latched NG when the view
    // switches templates.
    if (havePicture) {
        const bool showTemplate = wp.ngShowSwitch && !allOk && s.resultState == 2 && liveSource && blinkPhase == 1 &&
                                  validDetection(d);
        if (keptShown) {
            drawStretched(painter, *this, keptPicture, !screenSized(keptPicture));
        } else if (showTemplate) {
            const cv::Mat t = templateFrame(d, 0);
            const QImage image = isColor
                ? QImage(t.data, t.cols, t.rows, int(t.step[0]), QImage::Format_RGB32)
                : QImage(t.data, t.cols, t.rows, int(t.step[0]), QImage::Format_Grayscale8);
            drawStretched(painter, *this, image, !screenSized(image));
        } else {
            drawStretched(painter, *this, displayImage, !screenSized(displayImage));
        }
    }

    // Where the shown results stand (the result mark, every ROI with its value text), in widget
    // pixels: the stopped line and the reason lines take bands clear of them.
    const bool markShown = s.resultState == 1 || (liveSource && (s.resultState == 0 || s.resultState == 2));
    const bool roisShown = (s.resultState == 0 || s.resultState == 1 || templateSource ||
                            (s.resultState == 2 && liveSource)) && !keptShown;
    // The status line (painted at 10) where the column stands over the view goes on in lines
    // below, left of it; the labels keep clear of them.
    QColor pen;
    const QString status = statusText(*this, s, d, true, pen);
    // In the editor with its column at the left screen edge, the left-hand texts start right of it.
    const int leftX = templateSource && legendLeft > 10 ? int(legendLeft / windowScaleX) : 5;
    const QTransform windowScale = QTransform::fromScale(windowScaleX, windowScaleY);
    const QFontMetrics statusMetrics(viewFont(35));
    const QStringList statusLines = brokenBesideColumn(
        {gaLanStr[313][gLan].arg(cameraIndex + 1).arg(detectionName(d), status)}, statusMetrics, leftX);
    const int statusStep = statusMetrics.height();
    QVector<QRect> statusBands;
    for (int k = 0; k < statusLines.size(); ++k)
        statusBands << bandShown(windowScale, bandAround(inkOf(statusMetrics, statusLines[k], QPoint(leftX, 40 + k * statusStep),
                                                               statusMetrics.horizontalAdvance(statusLines[k]))));
    QVector<QRect> results;
    QVector<QRect> resultTexts;  // of them, the texts: the result mark and the ROIs' labels
    {
        QTransform roiTransform;  // as the painter draws the result mark and the ROIs
        if (shown) {
            roiTransform.translate(s.offsetX, s.offsetY);
            roiTransform.scale(s.scale, s.scale);
        }
        roiTransform.scale(windowScaleX, windowScaleY);
        if (markShown) {
            const QFontMetrics fm(viewFont(100));
            const QString mark = allOk ? QStringLiteral("OK") : QStringLiteral("NG");
            results << bandShown(roiTransform, bandAround(inkOf(fm, mark, QPoint(5, 200), fm.horizontalAdvance(mark))));
            resultTexts << results.back();
        }
        if (roisShown && detectionOk) {
            // Each outline, and its value text's band as step 8 paints it.
            const QFont font = viewFont(kRoiTextSize);
            const QFontMetrics fm(font);
            for (int j = 0; j < count; ++j) {
                QRect bounds;
                QPoint anchor;
                if (!shapeBounds(*set, d, j, bounds, anchor))
                    continue;
                const QString text = viewRoiText(j + 1, count,
                                                 viewLimitText(set->roiType[d][j], set->param1[d][j], set->param2[d][j],
                                                               set->param3[d][j], templateSource, wp),
                                                 roiValue[d][j]);
                resultTexts << bandShown(roiTransform, bandOf(fm, roiTextBox(anchor, templateSource, roiTransform, windowScaleY, font, text),
                                                           Qt::AlignLeft | Qt::AlignVCenter, text));
                results << roiTransform.mapRect(bounds.adjusted(-2, -2, 2, 2)) << resultTexts.back();
            }
        }
        if (keptShown && detectionOk) {
            // The kept picture holds its ROIs' outlines and labels as pixels: they stand where the
            // set draws the outlines, and where the result picture writes the labels, stretched
            // with the picture. A label is taken as wide as any value could make it.
            QTransform pictureTransform;
            if (shown) {
                pictureTransform.translate(s.offsetX, s.offsetY);
                pictureTransform.scale(s.scale, s.scale);
            }
            pictureTransform.scale(double(width()) / keptPicture.width(), double(height()) / keptPicture.height());
            const QFontMetrics fm(uiFont(kResultLabelSize));
            for (int j = 0; j < count; ++j) {
                QRect bounds;
                QPoint anchor;
                if (!shapeBounds(*set, d, j, bounds, anchor))
                    continue;
                results << roiTransform.mapRect(bounds.adjusted(-2, -2, 2, 2));
                for (const QPolygonF& outline : roiTransform.map(outlinePath(*set, d, j)).toSubpathPolygons())
                    pictureOutlines << outline;
                const QString label = resultLabel(j + 1, count,
                                                  resultParamText(set->roiType[d][j], set->param1[d][j],
                                                                  set->param2[d][j], wp),
                                                  std::max(roiValue[d][j], 9999999));
                const QRect box = resultLabelBox(*set, d, j);
                if (!box.isNull()) {
                    resultTexts << pictureTransform.mapRect(bandOf(fm, box, Qt::AlignLeft | Qt::AlignVCenter, label));
                    results << resultTexts.back();
                }
            }
        }
    }

    // The stopped line goes over the picture, beneath the results, in a band where no result
    // stands (and never onto one).
    if (showsStoppedLine(s.runState, s.resultState))
        paintStoppedLine(painter, results);

    // 8. The ROIs with their values: the hints and outlines first, then every text on its band, so
    // that no outline runs through a text, and a text the editor's column would hide moves beside it.
    struct Label {
        QRect box;
        int flags;
        QString text;
        QColor pen;
        QTransform transform;
    };
    QVector<Label> labels;
    QString selectedText;
    if (roisShown && detectionOk) {
        const QTransform zoomed = painter.transform();
        const QTransform roiTransform = QTransform::fromScale(windowScaleX, windowScaleY) * zoomed;
        painter.setFont(viewFont(kRoiTextSize));
        if (templateSource) {
            // a. The legend of the size hints, above the row of editing buttons along the screen's
            // bottom edge (which would cover its values); its swatches follow the longer caption.
            const int H = height() - 1;
            const int rowsBottom = std::min(H - 15, gShowH - kBottomRowRise - 6);
            const struct {
                int row;
                QColor colour;
                int value, top;
            } legend[2] = {{22, kFilterHint, wp.filterSize, rowsBottom - 74},
                           {24, kAreaHint, wp.defectArea, rowsBottom - 29}};
            int captionW = 150;
            for (const auto& l : legend)
                captionW = std::max(captionW, painter.fontMetrics().horizontalAdvance(
                                                  QStringLiteral("%1 :").arg(gaLanStr[l.row][gLan])) + 10);
            const int swatchX = legendLeft + captionW;
            for (const auto& l : legend) {
                labels.append({QRect(legendLeft, l.top, captionW, 30), Qt::AlignLeft | Qt::AlignVCenter,
                               QStringLiteral("%1 :").arg(gaLanStr[l.row][gLan]), l.colour, zoomed});
                painter.fillRect(QRect(swatchX, l.top, 30, 30), l.colour);
                if (!wp.showAllParam)
                    labels.append({QRect(swatchX + 45, l.top, 150, 30), Qt::AlignLeft | Qt::AlignVCenter,
                                   QString::number(l.value), l.colour, zoomed});
            }
        }
        const int selected = currentRoi;
        for (int j = 0; j < count; ++j) {
            const QRect ir = imageRectOf(*set, d, j);
            if (templateSource) {
                if (selected < 0 || j == selected) {
                    // Size hints: the filter size (blue) and the side of the area limit (#E9967A).
                    const int type = set->roiType[d][j];
                    int f = 0, side = 0;
                    if (!wp.showAllParam) {
                        f = wp.filterSize;
                        side = isqrt(wp.defectArea);
                    } else if (type == 0) {
                        f = set->param3[d][j];
                        side = isqrt(set->param2[d][j]);
                    } else if (type == 7 || type == 8) {
                        f = 2 * set->param3[d][j] + 1;
                    }
                    const int x1 = ir.left(), x2 = ir.right(), y1 = ir.top(), y2 = ir.bottom();
                    const int cy = int(((y1 + y2) / 2) * screenScaleY);
                    const int leftX = int(((x1 + x2) / 2 - (x2 - x1) / 4) * screenScaleX);
                    const int rightX = int(((x1 + x2) / 2 + (x2 - x1) / 4) * screenScaleX);
                    if (f > 0)
                        painter.fillRect(QRect(leftX - f / 2, cy - f / 2, f, f), kFilterHint);
                    if (side > 0)
                        painter.fillRect(QRect(rightX - side / 2, cy - side / 2, side, side), kAreaHint);
                    const bool continuing = wp.continueArea && selected >= 0 &&
                                            (s.drawTool == 1 || s.drawTool == 4 || (s.drawTool == 2 && s.polygonPending));
                    if (continuing) {
                        const QPoint c(int(((x1 + x2) / 2) * screenScaleX), int(((y1 + y2) / 2) * screenScaleY));
                        labels.append({QRect(c.x() - 200, c.y() - 20, 400, 40), Qt::AlignCenter, gaLanStr[711][gLan],
                                       Qt::green, zoomed});
                    }
                }
                if (selected >= 0 && j != selected && moveMode != 2)
                    continue;
            }

            // Outline in the ROI's result colour, in screen coordinates through the window scale.
            painter.save();
            painter.setTransform(roiTransform);
            QColor colour;
            if (set->roiType[d][j] == 2)
                colour = Qt::yellow;
            else if (s.resultState == 0 || unmarked(j))
                colour = kIdleRoi;
            else
                colour = allOk || roiOk[d][j] ? Qt::green : Qt::red;
            painter.setPen(colour);
            QPoint anchor;
            const bool drawn = drawShape(painter, *set, d, j, anchor);
            if (drawn && templateSource && j == selected && set->shapeType[d][j] == CammerSingleton::ShapePolygon &&
                editObject >= 0 && editObject < set->polygon[d][j].count) {
                painter.setPen(QPen(Qt::cyan, 2));
                markPoint(painter, set->polygon[d][j].points[editObject]);
            }
            painter.restore();
            if (!drawn)
                continue;
            const QString limit = viewLimitText(set->roiType[d][j], set->param1[d][j], set->param2[d][j],
                                                set->param3[d][j], templateSource, wp);
            const QString text = viewRoiText(j + 1, count, limit, roiValue[d][j]);
            if (templateSource && selected >= 0)
                selectedText = text;
            else
                labels.append({roiTextBox(anchor, templateSource, roiTransform, windowScaleY, painter.font(), text),
                               Qt::AlignLeft | Qt::AlignVCenter, text, colour, roiTransform});
        }
        // A text the column or the strip would hide moves off it, clear of the other texts where
        // they stand.
        const QVector<QRect> over = standingOver() + statusBands;
        QVector<QRect> bands;
        for (const Label& l : labels)
            bands << bandShown(l.transform, bandOf(painter.fontMetrics(), l.box, l.flags, l.text));
        for (int k = 0; k < labels.size(); ++k) {
            Label& l = labels[k];
            painter.save();
            painter.setTransform(l.transform);
            QVector<QRect> others = bands;
            others.remove(k);
            // The result mark (painted after them) and the labels placed before it: a label that
            // would lie on one moves beside it.
            QVector<QRect> placed = bands.mid(0, k);
            if (markShown) {
                others << resultTexts.front();
                placed << resultTexts.front();
            }
            l.box = placeClear(l.box, l.flags, l.text, painter, over, others, placed);
            bands[k] = bandShown(l.transform, bandOf(painter.fontMetrics(), l.box, l.flags, l.text));
            painter.restore();
        }
        results << bands;  // where the texts stand now: the texts placed later keep clear of them
        resultTexts << bands;
        for (const Label& l : labels) {
            painter.save();
            painter.setTransform(l.transform);
            painter.setPen(l.pen);
            drawOnPicture(painter, l.box, l.flags, l.text);
            painter.restore();
        }
    }

    // 7. The result mark, after the ROIs: no outline runs through it.
    if (markShown) {
        painter.save();
        painter.scale(windowScaleX, windowScaleY);
        painter.setFont(viewFont(100));
        painter.setPen(allOk ? Qt::green : Qt::red);
        drawOnPicture(painter, QPoint(5, 200), allOk ? QStringLiteral("OK") : QStringLiteral("NG"));
        painter.restore();
    }

    // 9. End of the zoom.
    painter.restore();

    // 10. The status line, through the window scale up to the counters.
    painter.save();
    painter.scale(windowScaleX, windowScaleY);
    painter.setFont(viewFont(35));
    painter.setPen(pen);
    for (int k = 0; k < statusLines.size(); ++k)
        drawOnPicture(painter, QPoint(leftX, 40 + k * statusStep), statusLines[k]);
    // What the counters and the reason lines keep clear of (widget pixels): the shown results and
    // the texts painted before them.
    QVector<QRect> taken = results + statusBands;
    const int belowStatus = int(statusLines.size() - 1) * statusStep;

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
        if (keptLatch)
            reasons << gaLanStr[keptShown ? keptpicturerows::kRowKeptPicture : keptpicturerows::kRowNoKeptPicture][gLan];
        if (!reasons.isEmpty())
            taken << paintReasonLines(painter, reasons, leftX, taken, resultTexts + taken.mid(results.size()));
    }

    // 12. The counters, or the template slot and the selected ROI's text.
    painter.setPen(Qt::green);
    painter.setFont(viewFont(35));
    if (templateSource) {
        const int used = validDetection(d) ? templateCount[d] : 0;
        drawOnPicture(painter, QPoint(850, 40), gaLanStr[315][gLan].arg(currentTemplate + 1).arg(used).arg(selectedText));
    } else {
        const int c = std::clamp(cameraIndex, 0, 7);
        const int ng = gFailCycleNum[c].load(), total = gAllCycleNum[c].load();
        const QString line = countersText(ng, total, fps);
        const QPoint at = countersPlace(line, taken, resultTexts + taken.mid(results.size()), painter);
        drawCounters(painter, at, ng, total, fps);
        taken << bandShown(windowScale,
            bandAround(inkOf(painter, line, at, painter.fontMetrics().horizontalAdvance(line))));
    }

    // 13. The colour under the last touch, and the template's time.
    if (templateSource) {
        if (shown && s.resultState != 1 && isColor) {
            const QRgb v = QRgb(s.pixelValue);
            drawOnPicture(painter, QPoint(800, 80),
                          gaLanStr[712][gLan] + QStringLiteral("%1, %2, %3").arg(qRed(v)).arg(qGreen(v)).arg(qBlue(v)));
        }
        drawOnPicture(painter, QPoint(leftX, 80), gTempTime);
    }

    // 14. Back to screen coordinates, zoomed again for the shape being drawn.
    painter.restore();
    painter.save();
    if (shown)
        s.zoom(painter);

    // 15. The shape being drawn.
    if (editMode == 1) {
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
    // 16. End of the zoom.
    painter.restore();
}

void CammerWidget::paintStoppedLine(QPainter& painter, const QVector<QRect>& results) const
{
    const QString text = gaLanStr[kRowDetectionStopped][gLan];
    const QFontMetrics fm(viewFont(90));
    const QTransform window = QTransform::fromScale(windowScaleX, windowScaleY);
    const auto band = [&](int top) {
        return bandShown(window, bandOf(fm, QRect(0, top, gShowW, kStoppedLineHeight), Qt::AlignCenter, text));
    };
    const auto free = [&](int top) {
        const QRect b = band(top);
        return std::none_of(results.begin(), results.end(), [&](const QRect& r) { return r.intersects(b); });
    };
    const int preferred = gShowH * 3 / 10;
    int top = preferred;
    if (!free(top)) {
        int best = -1;
        for (int t = kHeaderHeight + 10; t + kStoppedLineHeight <= gShowH - 10; t += 10)
            if (free(t) && (best < 0 || std::abs(t - preferred) < std::abs(best - preferred)))
                best = t;
        if (best >= 0)
            top = best;
    }
    QRegion allowed(rect());
    for (const QRect& r : results)
        allowed -= r;
    painter.save();
    painter.resetTransform();
    painter.setClipRegion(allowed);
    painter.setTransform(window);
    painter.setFont(viewFont(90));
    painter.setPen(Qt::red);
    drawOnPicture(painter, QRect(0, top, gShowW, kStoppedLineHeight), Qt::AlignCenter, text);
    painter.restore();
}

// The first baseline of the reason lines: the nearest to just below the result mark at the left
// edge where their bands lie inside the view, cover no result or text of the header (`taken`) and
// lie clear of the column over the view and the status strip; the lines move aside of an area
// where no line at the left edge is free. Where no place is free (a small view full of areas
// beside the column), they stand at the nearest place that covers no text (`texts`) and lies
// clear of the column, across an outline where they must; else below the mark, clipped off the
// results, which stay whole.
QVector<QRect> CammerWidget::paintReasonLines(QPainter& painter, const QStringList& given, int left,
                                              const QVector<QRect>& shown, const QVector<QRect>& texts) const
{
    QStringList lines = given;
    constexpr int kLineStep = 45, kPreferred = 250, kLineSize = 35;
    QFont font = viewFont(kLineSize);
    QFontMetrics fm(font);
    const QTransform window = QTransform::fromScale(windowScaleX, windowScaleY);
    const QVector<QRect> taken = shown + standingOver();
    // The lines' distance grows with a size above theirs: no line's band covers the one above.
    int step = kLineStep;
    // Each line's ink at the origin, measured once per size: the search below tries many places.
    QVector<QRect> inks;
    const auto measure = [&] {
        inks.clear();
        for (const QString& line : lines)
            inks << inkOf(fm, line, QPoint(0, 0), fm.horizontalAdvance(line));
    };
    measure();
    const auto bands = [&](const QPoint& at) {
        QVector<QRect> out;
        for (int k = 0; k < lines.size(); ++k)
            out << bandShown(window, bandAround(inks[k].translated(at + QPoint(0, k * step))));
        return out;
    };
    const int viewH = int(height() / std::max(0.01f, windowScaleY));  // window coordinates
    // At their size, else smaller down to a readable size, where a place is free. A view drawn
    // much smaller than the screen (a narrow one beside the column, a grid of many) tries its
    // readable size first and, where no place is free for that, smaller ones down to their size,
    // never below the least size a text of the view takes.
    QPoint at(left, kPreferred);
    const int readable = readableSize(windowScaleX, windowScaleY);
    // The lines at a size, broken beside the column or as given.
    const auto setSize = [&](int size, bool broken) {
        font = viewFont(size);
        fm = QFontMetrics(font);
        step = std::max(kLineStep, kLineStep * font.pixelSize() / kLineSize);
        lines = broken ? brokenBesideColumn(given, fm, left) : given;
        measure();
    };
    // The free place nearest `place` where the lines cover none of `avoid`.
    const auto freePlace = [&](const QVector<QRect>& avoid, QPoint& place) {
        int widest = 0;
        for (const QString& line : lines)
            widest = std::max(widest, fm.horizontalAdvance(line));
        return nearestFreePlace([&](const QPoint& p) { return bands(p); }, place, kHeaderHeight + fm.ascent() + 10,
                                viewH - int(lines.size() - 1) * step - fm.descent(), widest, rect(), avoid, window, place);
    };
    bool placed = false;
    for (int size = std::max(kLineSize, readable); size >= std::min(kLineSize, readable) && !placed; size -= 3) {
        setSize(size, true);
        placed = freePlace(taken, at);
        if (!placed)
            setSize(kLineSize, false);
    }
    QVector<QRect> clipped = taken;
    if (!placed) {
        const QVector<QRect> textsTaken = texts + standingOver();
        setSize(std::min(kLineSize, readable), true);
        QPoint near(left, kPreferred);
        if (freePlace(textsTaken, near)) {
            at = near;
            clipped = textsTaken;
        } else {
            setSize(kLineSize, false);
        }
    }
    QRegion allowed(rect());
    for (const QRect& r : clipped)
        allowed -= r;
    painter.save();
    painter.resetTransform();
    painter.setClipRegion(allowed);
    painter.setTransform(window);
    painter.setFont(font);
    painter.setPen(QColor(255, 153, 0));
    for (int k = 0; k < lines.size(); ++k)
        drawOnPicture(painter, at + QPoint(0, k * step), lines[k]);
    painter.restore();
    return bands(at);
}

QPoint CammerWidget::countersPlace(const QString& line, const QVector<QRect>& shown, const QVector<QRect>& texts,
                                   QPainter& painter) const
{
    QVector<QRect> taken = shown;
    const QRect column = columnOver();
    if (!column.isEmpty())
        taken << column;
    const QTransform window = QTransform::fromScale(windowScaleX, windowScaleY);
    const int viewH = int(height() / std::max(0.01f, windowScaleY));  // window coordinates
    const QPoint preferred(750, 40);
    // On its own line, at its size or smaller down to a readable size; then anywhere at its size.
    for (int size = painter.font().pixelSize(); size >= 0; size -= 3) {
        const bool anywhere = size < readableSize(windowScaleX, windowScaleY);
        const QFont font = anywhere ? painter.font() : uiFont(size);
        const QFontMetrics fm(font);
        const int width = fm.horizontalAdvance(line);
        const QRect ink = inkOf(fm, line, QPoint(0, 0), width);
        const auto band = [&](const QPoint& at) { return QVector<QRect>{bandShown(window, bandAround(ink.translated(at)))}; };
        QPoint at = preferred;
        if (nearestFreePlace(band, at, anywhere ? 40 : preferred.y(), anywhere ? viewH - fm.descent() : preferred.y(),
                             width, rect(), taken, window, at)) {
            painter.setFont(font);
            return at;
        }
        if (anywhere)
            break;
    }
    // Every place is taken (a small view full of areas that the column half covers): the nearest
    // place at a readable size that covers no text and lies clear of the column, across an outline
    // where it must; the counters stay whole and readable.
    QVector<QRect> textsTaken = texts;
    if (!column.isEmpty())
        textsTaken << column;
    const QFont font = uiFont(std::min(painter.font().pixelSize(), readableSize(windowScaleX, windowScaleY)));
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(line);
    const QRect ink = inkOf(fm, line, QPoint(0, 0), width);
    QPoint at = preferred;
    if (nearestFreePlace([&](const QPoint& p) { return QVector<QRect>{bandShown(window, bandAround(ink.translated(p)))}; },
                         at, 40, viewH - fm.descent(), width, rect(), textsTaken, window, at)) {
        painter.setFont(font);
        return at;
    }
    return preferred;
}

QFont CammerWidget::viewFont(int size) const
{
    // A text's size on screen: its font's size times the square root of the area scale.
    constexpr double kLeastScreenSize = 14;
    const double scale = std::sqrt(std::max(1e-4, double(windowScaleX) * double(windowScaleY)));
    return uiFont(std::max(size, int(std::ceil(kLeastScreenSize / scale))));
}

QVariantList CammerWidget::pictureOutlinesProperty() const
{
    QVariantList outlines;
    for (const QPolygonF& p : pictureOutlines)
        outlines << QVariant(p);
    return outlines;
}

QRect CammerWidget::columnOver() const
{
    const DrawROIWidget* column = gpWin ? gpWin->drawRoiWidget : nullptr;
    if (!column || !column->isVisible())
        return QRect();
    return QRect(mapFromGlobal(column->mapToGlobal(QPoint(0, 0))), column->size());
}

QVector<QRect> CammerWidget::standingOver() const
{
    QVector<QRect> over;
    const QRect column = columnOver();
    if (!column.isEmpty())
        over << column;
    // The status strip along the screen's foot stands over the views' lower edge: its lamps and
    // its texts, and the zoom slider above them; the picture shows between them.
    const auto* strip = gpWin ? dynamic_cast<const IOStatusWidget*>(gpWin->ioStatusWidget) : nullptr;
    if (strip && strip->isVisible()) {
        const QPoint origin = mapFromGlobal(strip->mapToGlobal(QPoint(0, 0)));
        for (const QRect& r : strip->paintedAreas())
            over << r.translated(origin);
    }
    const QWidget* slider = gpWin ? gpWin->zoomSlider : nullptr;
    if (slider && slider->isVisible() && slider->parentWidget())
        over << QRect(mapFromGlobal(slider->parentWidget()->mapToGlobal(slider->pos())), slider->size());
    return over;
}

QRect CammerWidget::placeClear(const QRect& box, int flags, const QString& text, const QPainter& painter,
                               const QVector<QRect>& over, const QVector<QRect>& others,
                               const QVector<QRect>& placed) const
{
    const QTransform& t = painter.transform();
    if (text.isEmpty() || t.m11() <= 0 || t.m22() <= 0)
        return box;
    const QRect band = bandShown(t, bandOf(painter.fontMetrics(), box, flags, text));
    const auto meets = [](const QVector<QRect>& rects, const QRect& b) {
        return std::any_of(rects.begin(), rects.end(), [&](const QRect& o) { return o.intersects(b); });
    };
    const auto covered = [&](const QRect& b) { return meets(over, b) || meets(placed, b); };
    const QRect view = rect();
    if (!covered(band) && view.contains(band))
        return box;
    // The shift that brings the band inside the view (its left edge first where it is wider).
    const auto into = [](int low, int high, int lowest, int highest) {
        const int d = high > highest ? highest - high : 0;
        return low + d < lowest ? lowest - low : d;
    };
    const int inX = into(band.left(), band.right(), view.left(), view.right());
    const int inY = into(band.top(), band.bottom(), view.top(), view.bottom());
    // Beside the column, first on the side the text stands on; else inside the view, then beside
    // the text it lies on; off the strip, on its own side.
    const QRect column = columnOver();
    QVector<int> sides;
    const auto beside = [&](const QRect& o) {
        const int toLeft = o.left() - 4 - band.right(), toRight = o.right() + 4 - band.left();
        const bool leftFirst = band.center().x() < o.center().x();
        sides << (leftFirst ? toLeft : toRight) << (leftFirst ? toRight : toLeft);
    };
    if (band.intersects(column)) {
        beside(column);
    } else {
        sides << inX;
        for (const QRect& o : placed)
            if (o.intersects(band.translated(inX, inY)))
                beside(o);
    }
    const auto moved = [&](int dx, int dy) {
        return box.translated(int(std::floor(dx / t.m11())), int(std::floor(dy / t.m22())));
    };
    // Whole inside the view and on no other text: on its own line, else the nearest line above or
    // below, a band's height at a time.
    const auto free = [&](const QRect& b) {
        return view.contains(b) && !covered(b) &&
            std::none_of(others.begin(), others.end(), [&](const QRect& o) { return o.intersects(b); });
    };
    const int step = std::max(1, band.height());
    for (int k = 0; k <= 2 * (height() / step + 1); ++k) {
        const int dy = inY + (k + 1) / 2 * step * (k % 2 ? 1 : -1);
        for (int dx : sides)
            if (free(band.translated(dx, dy)))
                return moved(dx, dy);
    }
    // No free place: on a side where it lies whole inside the view, else on its own side.
    for (int dx : sides)
        if (view.contains(band.translated(dx, inY)))
            return moved(dx, inY);
    return moved(sides.front(), inY);
}

QStringList CammerWidget::brokenBesideColumn(const QStringList& lines, const QFontMetrics& fm, int left) const
{
    const QRect column = columnOver();
    const QTransform window = QTransform::fromScale(windowScaleX, windowScaleY);
    const auto fits = [&](const QString& piece) {
        const QRect band = bandShown(window, bandAround(inkOf(fm, piece, QPoint(left, 0), fm.horizontalAdvance(piece))));
        const bool besideColumn = column.isEmpty() || band.right() < column.left() || band.left() > column.right();
        return besideColumn && band.right() <= rect().right();
    };
    QStringList out;
    for (const QString& line : lines) {
        if (fits(line)) {
            out << line;
            continue;
        }
        // At the last space that leaves the piece whole beside the column; where no space does,
        // after the last character that does (a line without spaces). Where not one character
        // shows beside the column, the line stays whole.
        QString rest = line;
        while (!rest.isEmpty() && !fits(rest) && fits(rest.left(1))) {
            int cut = -1;
            for (int k = rest.indexOf(QLatin1Char(' ')); k > 0; k = rest.indexOf(QLatin1Char(' '), k + 1)) {
                if (!fits(rest.left(k)))
                    break;
                cut = k;
            }
            QString piece;
            if (cut > 0) {
                piece = rest.left(cut);
                rest = rest.mid(cut + 1);
            } else {
                int n = 1;
                while (n < rest.size() && fits(rest.left(n + 1)))
                    ++n;
                if (n < rest.size() && rest.at(n - 1).isHighSurrogate())
                    ++n;
                piece = rest.left(n);
                rest = rest.mid(n).trimmed();
            }
            out << piece;
        }
        if (!rest.isEmpty())
            out << rest;
    }
    return out;
}
