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
#include "camview/viewpaint.h"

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
using viewpaint::kHeaderHeight;
constexpr int kHeaderHeightTemplate = 98;
constexpr int kRoiTextSize = 30;  // the ROIs' value texts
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
        // An NG latch stops detection too: then the status of a camera it holds NG names the
        // latch; a camera judged OK says that detection stopped.
        pen = Qt::red;
        if (s.resultState == 2 && !v.allOk)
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

// The stopped line: "Detection stopped" in large red letters, seen from across the machine. It
// stands on the running views (no editor page) while detection is stopped outside an NG latch, that
// is after the operator's stop: a latch stops detection too, and then the NG marking is what the
// operator must see.
bool showsStoppedLine(int runState, int resultState)
{
    return runState == 3 && resultState != 2 && gSource == -1;
}
// A circle in the box from p - 5 to p + 4 in both axes.
void markPoint(QPainter& painter, QPoint p)
{
    painter.drawEllipse(QRect(QPoint(p.x() - 5, p.y() - 5), QPoint(p.x() + 4, p.y() + 4)));
}

} // namespace

using viewpaint::drawStretched;
using viewpaint::screenSized;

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

void CammerWidget::paintRecords(QPainter& painter)
{
    const WindowState s = WindowState::read();
    const DrawROIWidget* e = s.editor;
    painter.setFont(uiFont(35));
    painter.setPen(Qt::green);
    const int picCount = e ? e->picCount : 0;
    const int camera = e ? e->picCamera : 0;
    const QImage picture = e && picCount > 0 ? e->picImage : QImage();
    // The stored picture as the view shows it (picture pixels to widget pixels).
    QTransform toView;
    toView.translate(s.offsetX, s.offsetY);
    toView.scale(s.scale, s.scale);
    if (!picture.isNull())
        toView.scale(double(width()) / picture.width(), double(height()) / picture.height());

    // The view's lines: the camera and detection at the left, the count at 705, the picture's name
    // at 1205 or after a long count; in one line. A text that would reach under the column or past
    // the view's edge ends before them, after the text before it; where even so it does not fit,
    // it ends there a line below, away from the result and alarm texts written into the top left
    // of an NG picture.
    const QFontMetrics fm = painter.fontMetrics();
    const QRect column = columnOver();
    const int end = (column.isEmpty() || column.left() > rect().right() ? rect().right() : column.left() - 1) - 8;
    const QString where = gaLanStr[218][gLan].arg(camera + 1).arg(detectionName(s.editDetect));
    const QString kind = gaLanStr[gSource == 3 ? 699 : 700][gLan];
    const QString count = QStringLiteral("%1 %2 / %3").arg(kind).arg((e ? e->picIndex : 0) + 1).arg(picCount);
    QVector<QPair<QPoint, QString>> lines{{QPoint(5, 40), where}};
    int lineEnd = 5 + fm.horizontalAdvance(where);
    for (const QPair<int, QString>& next : {qMakePair(705, count), qMakePair(1205, e ? e->picName : QString())}) {
        const int w = fm.horizontalAdvance(next.second);
        QPoint at(std::max(next.first, lineEnd + 30), lines.back().first.y());
        if (at.x() + w > end)
            at.setX(std::max(lineEnd + 30, end - w));
        if (at.x() + w > end)
            at = QPoint(std::max(5, end - w), at.y() + fm.height());
        lines.append({at, next.second});
        lineEnd = at.x() + w;
    }
    QVector<QRect> own;
    for (const auto& l : lines)
        if (!l.second.isEmpty())
            own << bandAround(inkOf(fm, l.second, l.first, fm.horizontalAdvance(l.second)));

    // Where the picture is shown too small to read the texts written into it, it is drawn without
    // them (their bands dark and empty), and each band shows at the picture's own size near where
    // it stands, clear of the view's lines, the areas marked NG and one another: the result and
    // alarm lines first, then the labels of the areas marked NG, then the others (left out where no
    // place is free).
    const CammerWidget* owner =
        gpWin && camera >= 0 && camera < numCamera && gpWin->cameraWidgets[camera] ? gpWin->cameraWidgets[camera] : this;
    const bool textsSmall =
        !picture.isNull() && kResultLabelSize * std::min(toView.m11(), toView.m22()) < viewpaint::kLeastScreenSize;
    if (textsSmall)
        owner->readResultPicture(picture, e->picDetect, recordReading);
    const KeptReading& r = recordReading;
    const bool reshown = textsSmall && !r.withoutTexts.isNull();
    if (!picture.isNull()) {
        painter.save();
        s.zoom(painter);
        drawStretched(painter, *this, reshown ? r.withoutTexts : picture, false);
        painter.restore();
    }
    if (reshown) {
        const auto ng = [&](int j) { return j < r.ng.size() && r.ng[j] && j < r.areas.size() && !r.areas[j].isNull(); };
        QVector<QRect> ngAreas(r.labels.size());
        for (int j = 0; j < r.labels.size(); ++j)
            if (ng(j))
                ngAreas[j] = toView.mapRect(r.areas[j].adjusted(-2, -2, 2, 2));
        QVector<QPair<QRect, int>> bands;  // each band in the picture with the area it names (-1: none)
        // The lines at the top left as one block: their bands meet, and a line's band is read only
        // as far as the line below leaves it whole.
        QRect header;
        for (const QRect& h : r.header)
            header |= h;
        if (!header.isNull()) {
            painter.fillRect(toView.mapRect(header), Qt::black);
            bands.append({header, -1});
        }
        for (bool marked : {true, false})
            for (int j = 0; j < r.labels.size(); ++j)
                if (!r.labels[j].isNull() && ng(j) == marked)
                    bands.append({r.labels[j], j});
        QVector<QRect> boxes;
        for (const auto& b : bands)
            boxes << QRect(toView.map(b.first.topLeft()), b.first.size());
        QVector<QRect> placed;
        for (int k = 0; k < bands.size(); ++k) {
            const int j = bands[k].second;
            QVector<QRect> over = own;
            for (int a = 0; a < ngAreas.size(); ++a)
                if (!ngAreas[a].isNull())
                    over << (a == j ? toView.mapRect(r.areas[a]).adjusted(1, 1, -1, -1) : ngAreas[a]);
            QPoint shift;
            const bool free = clearShift(boxes[k], over, boxes.mid(k + 1), placed, shift);
            if (!free && j >= 0 && !ng(j))
                continue;
            placed << boxes[k].translated(shift);
            painter.drawImage(placed.back(), picture, bands[k].first);
        }
    }
    for (const auto& l : lines)
        drawOnPicture(painter, l.first, l.second);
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
    // Without its picture, which area a kept NG marked did not survive the restart: none shows a
    // verdict (the live picture's areas were not judged for it).
    const bool verdictUnknown = keptLatch && !keptShown;
    const auto unmarked = [&](int j) { return verdictUnknown || (notJudged && j != notJudgedArea[d]); };
    // The kept picture's record of the judgement: the areas it marks NG, where its texts stand.
    const KeptReading* kept = keptShown && detectionOk ? &readKeptPicture(d) : nullptr;
    const auto keptNg = [&](int j) { return kept && j < kept->ng.size() && kept->ng[j]; };
    // The kept picture as the view shows it (picture pixels to widget pixels). Its texts reach the
    // screen too small to read where its labels' size does.
    QTransform pictureTransform;
    if (keptShown) {
        if (shown) {
            pictureTransform.translate(s.offsetX, s.offsetY);
            pictureTransform.scale(s.scale, s.scale);
        }
        pictureTransform.scale(double(width()) / keptPicture.width(), double(height()) / keptPicture.height());
    }
    const bool keptTextsSmall =
        kept && kResultLabelSize * std::min(pictureTransform.m11(), pictureTransform.m22()) < viewpaint::kLeastScreenSize;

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
            // Where its texts would reach the screen too small to read, the picture is drawn
            // without them (their bands dark and empty); the labels show again at their own size
            // among the view's texts (step 8).
            const QImage& picture = keptTextsSmall ? kept->withoutTexts : keptPicture;
            drawStretched(painter, *this, picture, !screenSized(picture));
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
    // below, left of it; the labels keep clear of them. Its first line stands whole inside the view
    // (a small view raises its font above the line's place).
    QColor pen;
    const QString status = statusText(*this, s, d, true, pen);
    // In the editor with its column at the left screen edge, the left-hand texts start right of it.
    const int leftX = templateSource && legendLeft > 10 ? int(legendLeft / windowScaleX) : 5;
    const QTransform windowScale = QTransform::fromScale(windowScaleX, windowScaleY);
    const QFontMetrics statusMetrics(viewFont(35));
    const QStringList statusLines = brokenBesideColumn(
        {gaLanStr[313][gLan].arg(cameraIndex + 1).arg(detectionName(d), status)}, statusMetrics, leftX);
    const int statusStep = statusMetrics.height();
    const auto statusBand = [&](int k, int baseline) {
        return bandShown(windowScale, bandAround(inkOf(statusMetrics, statusLines[k], QPoint(leftX, baseline + k * statusStep),
                                                       statusMetrics.horizontalAdvance(statusLines[k]))));
    };
    int statusY = 40;
    if (!statusLines.isEmpty() && statusBand(0, statusY).top() < 0)
        statusY += int(std::ceil(-statusBand(0, statusY).top() / std::max(0.01f, windowScaleY)));
    QVector<QRect> statusBands;
    for (int k = 0; k < statusLines.size(); ++k)
        statusBands << statusBand(k, statusY);
    QTransform roiTransform;  // as the painter draws the result mark and the ROIs
    if (shown) {
        roiTransform.translate(s.offsetX, s.offsetY);
        roiTransform.scale(s.scale, s.scale);
    }
    roiTransform.scale(windowScaleX, windowScaleY);
    // An area's text: its number, limit and value; without the value where no verdict is shown.
    const auto roiText = [&](int j) {
        const QString limit = viewLimitText(set->roiType[d][j], set->param1[d][j], set->param2[d][j], set->param3[d][j],
                                            templateSource, wp);
        return unmarked(j) ? viewRoiTextUnjudged(j + 1, count, limit) : viewRoiText(j + 1, count, limit, roiValue[d][j]);
    };
    // The outline drawn red: the area is marked NG.
    const auto drawnNg = [&](int j) {
        return set->roiType[d][j] != 2 && s.resultState != 0 && !unmarked(j) && !allOk && !roiOk[d][j];
    };
    QVector<QRect> results;
    QVector<QRect> resultTexts;  // of them, the texts: the result mark and the ROIs' labels
    // What no text covers: the result mark and the areas marked NG (with their outlines), widget
    // pixels.
    QRect markBand;
    QVector<QRect> ngAreas;
    QVector<QRect> ngAreaOf(count);  // by ROI: its area marked NG, null for none
    QVector<QRect> ngOutlineOf(count);  // ... its outline's bounds
    {
        if (markShown) {
            const QFontMetrics fm(viewFont(100));
            const QString mark = allOk ? QStringLiteral("OK") : QStringLiteral("NG");
            markBand = bandShown(roiTransform, bandAround(inkOf(fm, mark, QPoint(5, 200), fm.horizontalAdvance(mark))));
            results << markBand;
            resultTexts << markBand;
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
                const QString text = roiText(j);
                resultTexts << bandShown(roiTransform, bandOf(fm, roiTextBox(anchor, templateSource, roiTransform, windowScaleY, font, text),
                                                           Qt::AlignLeft | Qt::AlignVCenter, text));
                results << roiTransform.mapRect(bounds.adjusted(-2, -2, 2, 2)) << resultTexts.back();
                if (drawnNg(j)) {
                    ngAreas << results[results.size() - 2];
                    ngAreaOf[j] = ngAreas.back();
                    ngOutlineOf[j] = roiTransform.mapRect(bounds);
                }
            }
        }
        if (keptShown && detectionOk) {
            // The kept picture holds its ROIs' outlines and labels as pixels: they stand where the
            // set draws the outlines, and where the result picture writes the labels, stretched
            // with the picture (where they read; else they show among the view's labels).
            for (int j = 0; j < count; ++j) {
                QRect bounds;
                QPoint anchor;
                if (!shapeBounds(*set, d, j, bounds, anchor))
                    continue;
                results << roiTransform.mapRect(bounds.adjusted(-2, -2, 2, 2));
                if (keptNg(j)) {
                    ngAreas << results.back();
                    ngAreaOf[j] = ngAreas.back();
                    ngOutlineOf[j] = roiTransform.mapRect(bounds);
                }
                for (const QPolygonF& outline : roiTransform.map(outlinePath(*set, d, j)).toSubpathPolygons()) {
                    pictureOutlines << outline;
                    if (keptNg(j))
                        pictureNgOutlines << outline;
                }
                if (!keptTextsSmall && j < kept->labels.size() && !kept->labels[j].isNull()) {
                    resultTexts << pictureTransform.mapRect(QRectF(kept->labels[j])).toAlignedRect();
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
    // The labels of a kept picture too small to read show at its own size, as parts of it.
    struct Label {
        QRect box;
        int flags;
        QString text;
        QColor pen;
        QTransform transform;
        bool ng = false;          // the label of an area marked NG: placed first, shown wherever it must
        QRect ownArea;            // that area (widget pixels, as among the areas not to cover)
        QRect ownOutline;         // its outline's bounds: the label may touch that edge from outside
        QRect source;             // a part of the kept picture shown in box (widget pixels); else a text
        bool shownWhole = true;   // false: no place is free of what it must not cover, and it is left out
    };
    QVector<Label> labels;
    const auto textLabel = [](const QRect& box, int flags, const QString& text, const QColor& pen, const QTransform& t,
                              const QRect& ownArea = QRect()) {
        return Label{box, flags, text, pen, t, !ownArea.isNull(), ownArea, QRect(), QRect(), true};
    };
    QString selectedText;
    if ((roisShown || keptTextsSmall) && detectionOk) {
        const QTransform zoomed = painter.transform();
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
                labels.append(textLabel(QRect(legendLeft, l.top, captionW, 30), Qt::AlignLeft | Qt::AlignVCenter,
                                        QStringLiteral("%1 :").arg(gaLanStr[l.row][gLan]), l.colour, zoomed));
                painter.fillRect(QRect(swatchX, l.top, 30, 30), l.colour);
                if (!wp.showAllParam)
                    labels.append(textLabel(QRect(swatchX + 45, l.top, 150, 30), Qt::AlignLeft | Qt::AlignVCenter,
                                            QString::number(l.value), l.colour, zoomed));
            }
        }
        const int selected = currentRoi;
        // b. The size hints of every ROI first: an outline (one marked NG) is drawn over them.
        for (int j = 0; j < count && roisShown && templateSource; ++j) {
            if (selected >= 0 && j != selected)
                continue;
            // Size hints: the filter size (blue) and the side of the area limit (#E9967A).
            const QRect ir = imageRectOf(*set, d, j);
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
                labels.append(textLabel(QRect(c.x() - 200, c.y() - 20, 400, 40), Qt::AlignCenter,
                                        gaLanStr[711][gLan], Qt::green, zoomed));
            }
        }
        for (int j = 0; j < count && roisShown; ++j) {
            // With an ROI selected on the template page, only it shows (every ROI in move mode 2).
            if (templateSource && selected >= 0 && j != selected && moveMode != 2)
                continue;

            // Outline in the ROI's result colour, in screen coordinates through the window scale.
            painter.save();
            painter.setTransform(roiTransform);
            QColor colour;
            if (set->roiType[d][j] == 2)
                colour = Qt::yellow;
            else if (s.resultState == 0 || unmarked(j))
                colour = kIdleRoi;
            else
                colour = drawnNg(j) ? Qt::red : Qt::green;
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
            const QString text = roiText(j);
            if (templateSource && selected >= 0)
                selectedText = text;
            else
                labels.append(textLabel(roiTextBox(anchor, templateSource, roiTransform, windowScaleY, painter.font(), text),
                                        Qt::AlignLeft | Qt::AlignVCenter, text, colour, roiTransform, ngAreaOf[j]));
            labels.back().ownOutline = ngOutlineOf[j];
        }
        // The kept picture's labels, each the part of the picture its band takes, at the picture's
        // own size, first where the picture shows it.
        for (int j = 0; keptTextsSmall && j < kept->labels.size(); ++j) {
            const QRect source = kept->labels[j];
            if (source.isNull())
                continue;
            const QPoint at = pictureTransform.map(source.topLeft());
            labels.append(Label{QRect(at, source.size()), 0, QString(), QColor(), QTransform(), keptNg(j),
                                j < ngAreaOf.size() ? ngAreaOf[j] : QRect(), j < ngOutlineOf.size() ? ngOutlineOf[j] : QRect(),
                                source, true});
        }
        // A text the column or the strip would hide, or that would lie on the result mark or an
        // area marked NG, moves off it, clear of the other texts where they stand; the labels of
        // the areas marked NG take their places first. Where no place is free of all that, the
        // label of an area judged OK is left out.
        QVector<QRect> over = standingOver() + statusBands + ngAreas;
        if (markShown)
            over << markBand;
        const auto bandOfLabel = [&](const Label& l) {
            return l.source.isNull() ? bandShown(l.transform, bandOf(painter.fontMetrics(), l.box, l.flags, l.text)) : l.box;
        };
        QVector<QRect> bands;
        for (const Label& l : labels)
            bands << bandOfLabel(l);
        QVector<int> order;
        for (int k = 0; k < labels.size(); ++k)
            if (labels[k].ng)
                order << k;
        for (int k = 0; k < labels.size(); ++k)
            if (!labels[k].ng)
                order << k;
        QVector<QRect> placed;
        for (int n = 0; n < order.size(); ++n) {
            const int k = order[n];
            Label& l = labels[k];
            QVector<QRect> others;
            for (int m = n + 1; m < order.size(); ++m)
                others << bands[order[m]];
            others << placed;
            // The label of an area marked NG may stand on that area's edge, not inside it.
            QVector<QRect> notCovered = over;
            if (!l.ownArea.isNull()) {
                notCovered.removeOne(l.ownArea);
                notCovered << l.ownOutline.adjusted(1, 1, -1, -1);
            }
            QPoint shift;
            const bool free = clearShift(bands[k], notCovered, others, placed, shift);
            if (!free && !l.ng) {
                l.shownWhole = false;
                continue;
            }
            if (l.source.isNull())
                l.box.translate(int(std::floor(shift.x() / l.transform.m11())), int(std::floor(shift.y() / l.transform.m22())));
            else
                l.box.translate(shift);
            bands[k] = bandOfLabel(l);
            placed << bands[k];
        }
        results << placed;  // where the texts stand now: the texts placed later keep clear of them
        resultTexts << placed;
        for (const Label& l : labels) {
            if (!l.shownWhole)
                continue;
            painter.save();
            if (l.source.isNull()) {
                painter.setTransform(l.transform);
                painter.setPen(l.pen);
                drawOnPicture(painter, l.box, l.flags, l.text);
            } else {
                painter.resetTransform();
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(l.box, keptPicture, l.source);
            }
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
        if (keptLatch)
            reasons << gaLanStr[keptShown ? keptpicturerows::kRowKeptPicture : keptpicturerows::kRowNoKeptPicture][gLan];
        if (verdictUnknown)
            reasons << gaLanStr[keptpicturerows::kRowAreasNotKept][gLan];
        if (!reasons.isEmpty())
            taken << paintReasonLines(painter, reasons, leftX, taken, resultTexts + taken.mid(results.size()) + ngAreas);
    }

    // 12. The counters, or the template slot and the selected ROI's text.
    painter.setPen(Qt::green);
    painter.setFont(viewFont(35));
    if (templateSource) {
        const int used = validDetection(d) ? templateCount[d] : 0;
        const QString line = gaLanStr[315][gLan].arg(currentTemplate + 1).arg(used).arg(selectedText);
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
