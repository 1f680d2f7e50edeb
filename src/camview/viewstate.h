#pragma once
// What the camera view's painter reads of the main window, and the words it writes for a detection
// (its name, its status, the counters): shared by the view's own page and the record pages.
#include <QColor>
#include <QString>

class CammerWidget;
class DrawROIWidget;
class QPainter;
class QPoint;

namespace viewpaint {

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

    static WindowState read();
    // The zoom of the camera shown alone.
    void zoom(QPainter& painter) const;
};

bool validDetection(int d);

// The counters line "NG %1 / Total %2      FPS %3" in green, its NG count in red once there is an NG.
QString countersText(int ng, int total, int fps);

void drawCounters(QPainter& p, const QPoint& at, int ng, int total, int fps);

// The display name of detection d by the system function.
QString detectionName(int d);

// The status word of detection d and its pen, as the status line and the recent-NG page show it;
// withPhase adds the cycle's phase (the status line), else "detecting" while running.
QString statusText(const CammerWidget& v, const WindowState& s, int d, bool withPhase, QColor& pen);

// The stopped line: "Detection stopped" in large red letters, seen from across the machine. It
// stands on the running views (no editor page) while detection is stopped outside an NG latch, that
// is after the operator's stop: a latch stops detection too, and then the NG marking is what the
// operator must see.
bool showsStoppedLine(int runState, int resultState);

} // namespace viewpaint
