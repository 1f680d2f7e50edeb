// Camera layout and zoom: all camera views side by side in a grid, or one alone on the whole
// screen, which can be zoomed with the slider and panned by dragging.
#include "mainwin/rizudovezo.h"

#include "camview/cammerwidget.h"
#include "camview/drawroiwidget.h"
#include "core/globals.h"
#include "params/wizardpara.h"
#include "widgets/colorbutton.h"
#include "widgets/floatslider.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>

QVector<RiZuDovezo::Cell> RiZuDovezo::cameraCells(int W, int H, int n, int shown, int* cellW, int* cellH)
{
    QVector<Cell> cells;
    *cellW = W;
    *cellH = H;
    if (n <= 0)
        return cells;
    if (n == 1) {
        cells.append({0, 0, W - 1, H - 1});
        return cells;
    }
    if (shown != n) {
        // One camera alone; the others have no place.
        for (int k = 0; k < n; ++k)
            cells.append(k == shown ? Cell{0, 0, W - 1, H - 1} : Cell{0, 0, -1, -1});
        return cells;
    }
    if (n == 2) {
        const int w = W / 2;
        cells = {{0, 0, w - 1, H - 1}, {w, 0, 2 * w - 1, H - 1}};
        *cellW = w;
        return cells;
    }
    int columns, w;
    const int h = H / 2;
    if (n <= 4) {
        columns = 2;
        w = W / 2;
    } else if (n <= 6) {
        columns = 3;
        w = W / 3;
    } else {
        columns = 4;
        w = W / 4;
    }
    // Five and six views: columns one pixel wider than a third, starting at 0, w + 1, 2w + 2
    // (the third reaches two pixels past a 1920 screen's edge).
    const int step = columns == 3 ? w + 1 : w;
    for (int k = 0; k < n; ++k) {
        const int left = (k % columns) * step;
        const int top = (k / columns) * h;
        cells.append({left, top, left + step - 1, top + h - 1});
    }
    *cellW = step;
    *cellH = h;
    return cells;
}

QRect RiZuDovezo::viewRegion() const
{
    const QRect screen(0, 0, gShowW, gShowH);
    if (!ioStatusWidget || ioStatusWidget->isHidden())
        return screen;
    return screen & QRect(0, 0, gShowW, std::max(1, ioStatusWidget->geometry().top()));
}

void RiZuDovezo::setViewScales(int cw, int ch)
{
    for (int k = 0; k < numCamera; ++k) {
        CammerWidget* view = cameraWidgets[k];
        if (!view)
            continue;
        view->windowScaleX = float(double(cw) / gShowW);
        view->windowScaleY = float(double(ch) / gShowH);
        view->viewScaleX = view->imageWidth > 0 ? float(double(cw) / view->imageWidth) : 1.0f;
        view->viewScaleY = view->imageHeight > 0 ? float(double(ch) / view->imageHeight) : 1.0f;
    }
}

void RiZuDovezo::ChangeCammer()
{
    viewOffsetX = viewOffsetY = 0;
    viewScale = 1.0;
    if (numCamera <= 0)
        return;  // no view to lay out
    const QRect region = viewRegion();
    viewsLaidIn = region;
    int cw = 0, ch = 0;
    int left = 0, width = region.width();
    QVector<Cell> cells;
    int columns = 0;
    if (numCamera == 1)
        shownCamera = 0;
    if (columnLeavesViews(&left, &width, &columns)) {
        if (shownViews() == numCamera) {
            cells = cellsBeside(left, width, region.height(), numCamera, columns, &cw, &ch);
        } else {
            // The camera shown alone takes the whole part beside the column; the others stay hidden.
            const Cell alone = cellsBeside(left, width, region.height(), 1, 1, &cw, &ch).front();
            for (int k = 0; k < numCamera; ++k)
                cells.append(k == shownCamera ? alone : Cell{0, 0, -1, -1});
        }
        viewsBesideColumn = left;
    } else {
        cells = cameraCells(region.width(), region.height(), numCamera, shownCamera, &cw, &ch);
        viewsBesideColumn = -1;
    }
    for (int k = 0; k < numCamera; ++k) {
        CammerWidget* view = cameraWidgets[k];
        if (!view)
            continue;
        const Cell& c = cells.at(k);
        if (c.right < c.left) {
            view->hide();
            continue;
        }
        view->setGeometry(QRect(QPoint(c.left, c.top), QPoint(c.right, c.bottom)));
        view->show();
    }
    setViewScales(cw, ch);
    if (numCamera == 1)
        return;  // the zoom slider stays as it was
    showhideMscale();
    if (zoomSlider)
        zoomSlider->setToMinValue();
}

QVector<RiZuDovezo::Cell> RiZuDovezo::cellsBeside(int left, int width, int height, int n, int columns, int* cellW,
                                                  int* cellH)
{
    columns = std::max(1, std::min(columns, n));
    const int rows = (n + columns - 1) / columns;
    const int w = width / columns, h = height / rows;
    QVector<Cell> cells;
    for (int k = 0; k < n; ++k) {
        const int x = left + (k % columns) * w, y = (k / columns) * h;
        cells.append({x, y, x + w - 1, y + h - 1});
    }
    *cellW = w;
    *cellH = h;
    return cells;
}

bool RiZuDovezo::columnLeavesViews(int* left, int* width, int* columns) const
{
    if (numCamera < 1 || !drawRoiWidget || !drawRoiWidget->isVisible())
        return false;
    const QRect region = viewRegion();
    const int free = region.width() - drawRoiWidget->width() - 10;
    if (free < 1)
        return false;
    const int columnLeft = drawRoiWidget->panelOnLeft ? 0 : region.width() - drawRoiWidget->width() - 10;
    const int columnRight = columnLeft + drawRoiWidget->width() - 1;
    // A view the column stands over hides a part of its picture, and so of its result: every
    // shown view then stands beside the column, one shown alone as well as a grid.
    int cw = 0, ch = 0;
    bool over = false;
    for (const Cell& c : cameraCells(region.width(), region.height(), numCamera, shownCamera, &cw, &ch))
        if (c.right >= c.left && c.right >= columnLeft && c.left <= columnRight)
            over = true;
    if (!over)
        return false;
    *left = drawRoiWidget->panelOnLeft ? region.width() - free : 0;
    *width = free;
    if (columns) {
        // The count of columns whose cells lie nearest the shape of the camera's picture (4:3
        // until a frame is known) and of the screen: the picture is stretched the least, and so
        // are the texts drawn through the view's window scale; fewer columns on a tie.
        const CammerWidget* view = cameraWidgets[0];
        const double picture = view && view->imageWidth > 0 && view->imageHeight > 0
            ? double(view->imageWidth) / view->imageHeight
            : 4.0 / 3.0;
        const double screen = double(std::max(1, gShowW)) / std::max(1, gShowH);
        const int h = std::max(1, region.height());
        const int shown = shownViews();
        double best = -1;
        for (int c = 1; c <= shown; ++c) {
            const int rows = (shown + c - 1) / c;
            const double cell = double(free / c) / std::max(1, h / rows);
            const double away = std::abs(std::log(cell / picture)) + std::abs(std::log(cell / screen));
            if (best < 0 || away < best) {
                best = away;
                *columns = c;
            }
        }
    }
    return true;
}

int RiZuDovezo::shownViews() const
{
    return numCamera > 1 && shownCamera == numCamera ? numCamera : 1;
}

void RiZuDovezo::fitViews()
{
    int left = -1, width = 0;
    if (!columnLeavesViews(&left, &width))
        left = -1;
    if (left != viewsBesideColumn || viewRegion() != viewsLaidIn)
        ChangeCammer();
}

void RiZuDovezo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRegion outside = QRegion(rect()) - viewRegion();
    for (const QRect& r : outside)
        painter.fillRect(r, Qt::black);
}

void RiZuDovezo::SlotReturn()
{
    if ((paraWidget && paraWidget->isVisible()) || (drawRoiWidget && drawRoiWidget->isVisible()))
        return;
    if (numCamera > 1) {
        shownCamera = numCamera;
        ChangeCammer();
    } else {
        shownCamera = 0;
        viewOffsetX = viewOffsetY = 0;
        viewScale = 1.0;
    }
}

void RiZuDovezo::MScale(float s)
{
    if (s == 1.0f) {
        viewOffsetX = viewOffsetY = 0;
    } else {
        // The image point under the last touch stays where it is.
        const float qx = float((zoomPivotX - viewOffsetX) / viewScale);
        const float qy = float((zoomPivotY - viewOffsetY) / viewScale);
        viewOffsetX = double(float(zoomPivotX) - qx * s);
        viewOffsetY = double(float(zoomPivotY) - qy * s);
    }
    viewScale = s;
    update();
}

void RiZuDovezo::MScaleSetToMin()
{
    if (zoomSlider)
        zoomSlider->setToMinValue();
}

void RiZuDovezo::updateMScale(int x, int y)
{
    if (!(viewScale > 1.0))
        return;
    viewOffsetX += x - panLastX;
    viewOffsetY += y - panLastY;
    panLastX = x;
    panLastY = y;
    update();
    if (zoomSlider)
        zoomSlider->startTimer();
}

void RiZuDovezo::showhideMscale()
{
    const bool single = numCamera == 1 || shownCamera != numCamera;
    showhideMscale(gpWPara && gpWPara->imageZoom != 0 && single);
}

void RiZuDovezo::showhideMscale(bool on)
{
    if (zoomSlider)
        zoomSlider->setVisible(on);
}

void RiZuDovezo::showhideHelp(bool on)
{
    if (helpButton)
        helpButton->setVisible(on);
}

void RiZuDovezo::showhideVersion(bool on)
{
    if (versionLabel)
        versionLabel->setVisible(on);
    if (modeLabel)
        modeLabel->setVisible(on);
}
