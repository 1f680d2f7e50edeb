#include "camview/viewstate.h"

#include "camview/cammerwidget.h"
#include "camview/picturebands.h"
#include "camview/roilabels.h"

#include "core/globals.h"
#include "core/screenrows.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"

#include <QPainter>
#include <QTimer>
#include <algorithm>

namespace viewpaint {

namespace {
constexpr int kRowAlarm = 146;  // "Alarm": the status word of an NG latch
} // namespace

WindowState WindowState::read()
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

void WindowState::zoom(QPainter& painter) const
{
    painter.translate(offsetX, offsetY);
    painter.scale(scale, scale);
}

bool validDetection(int d) { return d >= 0 && d < CammerWidget::kDetections; }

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

// The stopped line: "Detection stopped" in large red letters, seen from across the machine. It
// stands on the running views (no editor page) while detection is stopped outside an NG latch, that
// is after the operator's stop: a latch stops detection too, and then the NG marking is what the
// operator must see.
bool showsStoppedLine(int runState, int resultState)
{
    return runState == 3 && resultState != 2 && gSource == -1;
}

} // namespace viewpaint
