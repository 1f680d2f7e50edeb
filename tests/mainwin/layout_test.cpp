// Camera layout and zoom: the grid of one to eight views, the views' scales, the shown camera
// alone, the zoom about the last touch and the pan.
#include "camview/cammerwidget.h"
#include "camview/drawroiwidget.h"
#include "core/globals.h"
#include "mainwin/iostatus.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "support/screensize.h"
#include "widgets/floatslider.h"

#include <QImage>
#include <QSlider>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Cell = RiZuDovezo::Cell;

struct Grid {
    int n;
    std::vector<int> lefts, tops;
    int cellW, cellH;
};

TEST(CameraLayout, GridOfOneToEightViewsAt1920x1080)
{
    const Grid grids[] = {
        {1, {0}, {0}, 1920, 1080},
        {2, {0, 960}, {0, 0}, 960, 1080},
        {3, {0, 960, 0}, {0, 0, 540}, 960, 540},
        {4, {0, 960, 0, 960}, {0, 0, 540, 540}, 960, 540},
        {5, {0, 641, 1282, 0, 641}, {0, 0, 0, 540, 540}, 641, 540},
        {6, {0, 641, 1282, 0, 641, 1282}, {0, 0, 0, 540, 540, 540}, 641, 540},
        {7, {0, 480, 960, 1440, 0, 480, 960}, {0, 0, 0, 0, 540, 540, 540}, 480, 540},
        {8, {0, 480, 960, 1440, 0, 480, 960, 1440}, {0, 0, 0, 0, 540, 540, 540, 540}, 480, 540},
    };
    for (const Grid& g : grids) {
        SCOPED_TRACE(g.n);
        int cw = 0, ch = 0;
        const QVector<Cell> cells = RiZuDovezo::cameraCells(1920, 1080, g.n, g.n, &cw, &ch);
        ASSERT_EQ(cells.size(), g.n);
        EXPECT_EQ(cw, g.cellW);
        EXPECT_EQ(ch, g.cellH);
        for (int k = 0; k < g.n; ++k) {
            EXPECT_EQ(cells[k].left, g.lefts[size_t(k)]) << "view " << k;
            EXPECT_EQ(cells[k].top, g.tops[size_t(k)]) << "view " << k;
            EXPECT_EQ(cells[k].right - cells[k].left + 1, g.cellW) << "view " << k;
            EXPECT_EQ(cells[k].bottom - cells[k].top + 1, g.cellH) << "view " << k;
        }
    }
    // Six views: the third column ends two pixels past the screen's edge.
    int cw = 0, ch = 0;
    EXPECT_EQ(RiZuDovezo::cameraCells(1920, 1080, 6, 6, &cw, &ch)[2].right, 1922);
    // One camera shown alone out of three: the whole screen, the others without a place.
    const QVector<Cell> alone = RiZuDovezo::cameraCells(1920, 1080, 3, 1, &cw, &ch);
    EXPECT_EQ(alone[1].left, 0);
    EXPECT_EQ(alone[1].right, 1919);
    EXPECT_EQ(alone[1].bottom, 1079);
    EXPECT_LT(alone[0].right, alone[0].left);
    EXPECT_LT(alone[2].right, alone[2].left);
    EXPECT_EQ(cw, 1920);
    EXPECT_EQ(ch, 1080);
}

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gpWPara = &para;
        para.imageZoom = 1;
        win = std::make_unique<RiZuDovezo>();
        win->zoomSlider = new FloatSlider(win.get());
        win->zoomSlider->scale = 100.0f;
        win->zoomSlider->slider->setRange(100, 500);
        savedCameras = numCamera;
    }
    void TearDown() override
    {
        win.reset();
        gpWPara = nullptr;
        numCamera = savedCameras;
    }
    void views(int n)
    {
        numCamera = n;
        for (int k = 0; k < n; ++k) {
            win->cameraWidgets[k] = new CammerWidget(k, win.get());
            win->cameraWidgets[k]->setFrameGeometry(1280, 1024, false);
        }
    }

    mmtest::ScopedScreenSize screen{1920, 1080};
    WizardPara para;
    std::unique_ptr<RiZuDovezo> win;
    int savedCameras = 0;
};

TEST_F(LayoutTest, ViewsTakeTheirCellsAndTheirScales)
{
    views(3);
    win->shownCamera = 3;
    win->viewScale = 2.0;
    win->viewOffsetX = 40;
    win->ChangeCammer();
    EXPECT_EQ(win->viewScale, 1.0) << "the zoom is reset";
    EXPECT_EQ(win->viewOffsetX, 0.0);
    EXPECT_EQ(win->cameraWidgets[2]->geometry(), QRect(0, 540, 960, 540));
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(win->cameraWidgets[k]->windowScaleX, 0.5f);
        EXPECT_FLOAT_EQ(win->cameraWidgets[k]->windowScaleY, 0.5f);
        EXPECT_FLOAT_EQ(win->cameraWidgets[k]->viewScaleX, 960.0f / 1280.0f);
        EXPECT_FLOAT_EQ(win->cameraWidgets[k]->viewScaleY, 540.0f / 1024.0f);
    }
    EXPECT_TRUE(win->zoomSlider->isHidden()) << "no zoom while all views are shown";

    // Camera 2 alone: it fills the screen, the others are hidden, the zoom slider appears.
    win->shownCamera = 1;
    win->ChangeCammer();
    EXPECT_EQ(win->cameraWidgets[1]->geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_TRUE(win->cameraWidgets[0]->isHidden());
    EXPECT_TRUE(win->cameraWidgets[2]->isHidden());
    EXPECT_FALSE(win->zoomSlider->isHidden());
    EXPECT_FLOAT_EQ(win->cameraWidgets[0]->windowScaleX, 1.0f) << "hidden views get the same scales";
    EXPECT_FLOAT_EQ(win->cameraWidgets[1]->viewScaleX, 1920.0f / 1280.0f);

    // Image zoom switched off: the slider stays hidden in every layout.
    para.imageZoom = 0;
    win->ChangeCammer();
    EXPECT_TRUE(win->zoomSlider->isHidden());

    // Multi-screen from the side menu.
    win->SlotReturn();
    EXPECT_EQ(win->shownCamera, 3);
    EXPECT_FALSE(win->cameraWidgets[0]->isHidden());
}

// Two views and the editor's column open (an NG latch): they stand in the part the column leaves,
// on the side away from it, one above the other on a 1024 x 768 screen and side by side on a wide
// one; they follow the column to the other side, and share the whole screen again once it closes.
// A camera shown alone takes the whole part beside the column.
TEST_F(LayoutTest, TwoViewsStandBesideTheColumnOneAboveTheOtherOnANarrowScreen)
{
    const struct {
        int w, h;
        QRect first, second;  // with the column at the right; at the left they move right of it
    } cases[] = {
        {1024, 768, QRect(0, 0, 774, 384), QRect(0, 384, 774, 384)},
        {1920, 1080, QRect(0, 0, 835, 1080), QRect(835, 0, 835, 1080)},
    };
    views(2);
    win->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        mmtest::ScopedScreenSize size{c.w, c.h};
        const bool stacked = c.first.height() != c.h;
        win->shownCamera = 2;
        win->ChangeCammer();
        DrawROIWidget column(win.get());
        win->drawRoiWidget = &column;
        column.show();
        column.SlotShowHide();  // the column to the left edge
        const int beside = column.width() + 10;
        EXPECT_EQ(win->cameraWidgets[0]->geometry(), c.first.translated(beside, 0));
        EXPECT_EQ(win->cameraWidgets[1]->geometry(), c.second.translated(beside, 0));
        EXPECT_EQ(win->cameraWidgets[stacked ? 0 : 1]->geometry().right(), c.w - 1) << "to the screen's edge";

        column.SlotShowHide();  // and back to the right edge
        EXPECT_EQ(win->cameraWidgets[0]->geometry(), c.first);
        EXPECT_EQ(win->cameraWidgets[1]->geometry(), c.second);
        for (int k = 0; k < 2; ++k) {
            // The texts and the touches follow the view's own size; the picture fills it.
            const CammerWidget& v = *win->cameraWidgets[k];
            EXPECT_FLOAT_EQ(v.windowScaleX, float(c.first.width()) / c.w);
            EXPECT_FLOAT_EQ(v.windowScaleY, float(c.first.height()) / c.h);
            EXPECT_FLOAT_EQ(v.viewScaleX, c.first.width() / 1280.0f);
            EXPECT_FLOAT_EQ(v.viewScaleY, c.first.height() / 1024.0f);
            EXPECT_FALSE(v.geometry().intersects(column.geometry())) << "view " << k << " under the column";
        }

        column.hide();
        EXPECT_EQ(win->cameraWidgets[0]->geometry(), QRect(0, 0, c.w / 2, c.h));
        EXPECT_EQ(win->cameraWidgets[1]->geometry(), QRect(c.w / 2, 0, c.w / 2, c.h));
        EXPECT_FLOAT_EQ(win->cameraWidgets[1]->windowScaleY, 1.0f);

        // Camera 2 alone with the column open: the whole part beside it.
        win->shownCamera = 1;
        column.show();
        win->ChangeCammer();
        EXPECT_EQ(win->cameraWidgets[1]->geometry(), QRect(0, 0, c.w - beside, c.h));
        EXPECT_TRUE(win->cameraWidgets[0]->isHidden());
        win->drawRoiWidget = nullptr;
    }
}

TEST_F(LayoutTest, OneCameraOnlyFillsTheScreenAndResetsTheZoom)
{
    views(1);
    win->cameraWidgets[0]->windowScaleX = 0.25f;
    win->zoomSlider->hide();
    win->shownCamera = 1;
    win->viewScale = 3.0;
    win->ChangeCammer();
    EXPECT_EQ(win->shownCamera, 0);
    EXPECT_EQ(win->viewScale, 1.0);
    EXPECT_EQ(win->cameraWidgets[0]->geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_FLOAT_EQ(win->cameraWidgets[0]->windowScaleX, 1.0f) << "the scales of its place";
    EXPECT_FLOAT_EQ(win->cameraWidgets[0]->viewScaleY, 1080.0f / 1024.0f);
    EXPECT_TRUE(win->zoomSlider->isHidden()) << "the slider stays as it was";

    // "Multi-screen" with one camera: only the zoom is reset.
    win->viewScale = 2.0;
    win->viewOffsetY = 12;
    win->SlotReturn();
    EXPECT_EQ(win->viewScale, 1.0);
    EXPECT_EQ(win->viewOffsetY, 0.0);
    EXPECT_EQ(win->shownCamera, 0);
}

// The status strip across the screen's foot stands under no view: while it is shown the views
// take the part above its top at every screen size and camera count, and the whole screen again
// once it is hidden (the area setting), without anyone laying them out anew. Under the strip, where
// it paints nothing, the window is dark.
TEST_F(LayoutTest, WithTheStatusStripShownTheViewsEndAtItsTop)
{
    const struct {
        int w, h, stripTop;
    } sizes[] = {{1024, 768, 543}, {1920, 1080, 900}};
    views(8);
    win->show();
    for (const auto& size : sizes) {
        mmtest::ScopedScreenSize screen{size.w, size.h};
        win->setGeometry(0, 0, size.w, size.h);
        auto* strip = new IOStatusWidget(win.get());
        win->ioStatusWidget = strip;
        strip->show();
        ASSERT_EQ(strip->geometry().top(), size.stripTop);
        EXPECT_EQ(win->viewRegion(), QRect(0, 0, size.w, size.stripTop));
        for (int n = 1; n <= 8; ++n) {
            SCOPED_TRACE(QStringLiteral("%1 x %2, %3 cameras").arg(size.w).arg(size.h).arg(n).toStdString());
            numCamera = n;
            win->shownCamera = n;
            win->ChangeCammer();
            int lowest = 0;
            for (int k = 0; k < n; ++k) {
                const QRect g = win->cameraWidgets[k]->geometry();
                EXPECT_LE(g.bottom(), size.stripTop - 1) << "view " << k << " under the strip";
                EXPECT_FALSE(g.intersects(strip->geometry())) << "view " << k;
                lowest = std::max(lowest, g.bottom());
            }
            // Rows of equal height: an odd region leaves at most a pixel row free.
            EXPECT_GE(lowest, size.stripTop - 2) << "the views reach the strip";
        }
        const QRect underRight(size.w - 20, size.h - 20, 10, 10);  // no lamp nor text there
        const QImage shown = win->grab(underRight).toImage();
        EXPECT_EQ(shown.pixelColor(5, 5), QColor(Qt::black)) << "the window under the strip is dark";

        // Hidden (the area setting) and shown again: the views follow at once.
        numCamera = 4;
        win->shownCamera = 4;
        win->ChangeCammer();
        strip->hide();
        EXPECT_EQ(win->viewRegion(), QRect(0, 0, size.w, size.h));
        EXPECT_EQ(win->cameraWidgets[3]->geometry(), QRect(size.w / 2, size.h / 2, size.w / 2, size.h / 2));
        EXPECT_FLOAT_EQ(win->cameraWidgets[3]->windowScaleY, 0.5f);
        strip->show();
        EXPECT_EQ(win->cameraWidgets[3]->geometry(),
                  QRect(size.w / 2, size.stripTop / 2, size.w / 2, size.stripTop / 2));
        EXPECT_FLOAT_EQ(win->cameraWidgets[3]->windowScaleY, float(size.stripTop / 2) / size.h);
        win->ioStatusWidget = nullptr;
        delete strip;
    }
}

// One camera above the strip: the whole width and the height above the strip, and the texts, the
// touches and the picture follow that size (a touch lands where the finger was, see the editor's
// cases).
TEST_F(LayoutTest, OneCameraAboveTheStripTakesTheScalesOfItsPlace)
{
    const struct {
        int w, h, stripTop;
    } sizes[] = {{1024, 768, 543}, {1920, 1080, 900}};
    views(1);
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.w);
        mmtest::ScopedScreenSize screen{size.w, size.h};
        IOStatusWidget strip(win.get());
        win->ioStatusWidget = &strip;
        win->ChangeCammer();
        const CammerWidget& v = *win->cameraWidgets[0];
        EXPECT_EQ(v.geometry(), QRect(0, 0, size.w, size.stripTop));
        EXPECT_FLOAT_EQ(v.windowScaleX, 1.0f);
        EXPECT_FLOAT_EQ(v.windowScaleY, float(size.stripTop) / size.h);
        EXPECT_FLOAT_EQ(v.viewScaleX, size.w / 1280.0f);
        EXPECT_FLOAT_EQ(v.viewScaleY, size.stripTop / 1024.0f);
        win->ioStatusWidget = nullptr;
    }
}

// Two views beside the editor's open column (an NG latch) on a 1024 x 768 screen: above the strip,
// one above the other they would be nearly three times wider than tall (774 x 271) for a 5:4
// picture, so they stand side by side in the part the column leaves (387 x 543), on the side away
// from it; with the strip hidden they stand one above the other as before. On a wide screen they
// stand side by side beside the column above the strip.
TEST_F(LayoutTest, BesideTheColumnAboveTheStripTwoViewsStandSideBySide)
{
    const struct {
        int w, h;
        bool strip;
        QRect first, second;  // with the column at the right; at the left they move right of it
    } cases[] = {
        {1024, 768, true, QRect(0, 0, 387, 543), QRect(387, 0, 387, 543)},
        {1024, 768, false, QRect(0, 0, 774, 384), QRect(0, 384, 774, 384)},
        {1920, 1080, true, QRect(0, 0, 835, 900), QRect(835, 0, 835, 900)},
    };
    views(2);
    win->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, strip %2").arg(c.w).arg(c.strip).toStdString());
        mmtest::ScopedScreenSize size{c.w, c.h};
        IOStatusWidget strip(win.get());
        strip.setVisible(c.strip);
        win->ioStatusWidget = &strip;
        win->shownCamera = 2;
        win->ChangeCammer();
        DrawROIWidget column(win.get());
        win->drawRoiWidget = &column;
        column.show();
        EXPECT_EQ(win->cameraWidgets[0]->geometry(), c.first);
        EXPECT_EQ(win->cameraWidgets[1]->geometry(), c.second);
        column.SlotShowHide();  // the column to the left edge
        const int moved = column.width() + 10;
        EXPECT_EQ(win->cameraWidgets[0]->geometry(), c.first.translated(moved, 0));
        EXPECT_EQ(win->cameraWidgets[1]->geometry(), c.second.translated(moved, 0));
        column.SlotShowHide();  // and back to the right edge
        for (int k = 0; k < 2; ++k) {
            const CammerWidget& v = *win->cameraWidgets[k];
            EXPECT_EQ(v.geometry(), k == 0 ? c.first : c.second);
            EXPECT_FLOAT_EQ(v.windowScaleX, float(c.first.width()) / c.w) << "view " << k;
            EXPECT_FLOAT_EQ(v.windowScaleY, float(c.first.height()) / c.h) << "view " << k;
            EXPECT_FLOAT_EQ(v.viewScaleY, c.first.height() / 1024.0f) << "view " << k;
            EXPECT_FALSE(v.geometry().intersects(column.geometry())) << "view " << k << " under the column";
        }

        // The strip shown or hidden while the column stands: the views follow.
        strip.setVisible(!c.strip);
        EXPECT_EQ(win->cameraWidgets[1]->geometry().bottom() < c.h - 1, !c.strip);
        strip.setVisible(c.strip);
        EXPECT_EQ(win->cameraWidgets[0]->geometry(), c.first);
        column.hide();
        win->drawRoiWidget = nullptr;
        win->ioStatusWidget = nullptr;
    }
}

// One to eight views and the editor's column open (an NG latch): wherever the column would stand
// over a view, however much of it, every shown view stands in the part the column leaves, in the
// columns whose cells lie nearest the picture's shape, none under the column and none over
// another; a camera shown alone takes that whole part and the others stay hidden. The views
// follow the column to the left edge and take the whole region again once it closes.
TEST_F(LayoutTest, EveryShownViewStandsBesideTheOpenColumn)
{
    const struct {
        int w, h, n;
        bool strip;
        int shown;    // the camera shown alone; -1: all of them
        QSize cell;   // of every shown view, with the column open at the right
        int columns;  // of views beside the column
    } cases[] = {
        {1024, 768, 1, false, -1, QSize(774, 768), 1},
        {1024, 768, 1, true, -1, QSize(774, 543), 1},
        {1024, 768, 2, false, -1, QSize(774, 384), 1},
        {1024, 768, 3, false, -1, QSize(387, 384), 2},
        {1024, 768, 4, false, -1, QSize(387, 384), 2},
        {1024, 768, 6, false, -1, QSize(387, 256), 2},
        {1024, 768, 6, true, -1, QSize(258, 271), 3},
        {1024, 768, 6, true, 5, QSize(774, 543), 1},
        {1024, 768, 8, false, -1, QSize(258, 256), 3},
        {1920, 1080, 1, false, -1, QSize(1670, 1080), 1},
        {1920, 1080, 2, false, -1, QSize(835, 1080), 2},
        // A grid of four or six would leave the column only the edge of a view, but a part of
        // its picture all the same.
        {1920, 1080, 4, false, -1, QSize(835, 540), 2},
        {1920, 1080, 6, false, -1, QSize(556, 540), 3},
        {1920, 1080, 8, false, -1, QSize(556, 360), 3},
        // Above the strip four columns would keep the picture's shape a little better (417 x 450)
        // but squash the texts to half their width; three keep both near.
        {1920, 1080, 8, true, -1, QSize(556, 300), 3},
        {1920, 1080, 8, false, 3, QSize(1670, 1080), 1},
    };
    views(8);
    win->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 x %2, %3 views, shown %4, strip %5")
                         .arg(c.w).arg(c.h).arg(c.n).arg(c.shown).arg(c.strip).toStdString());
        mmtest::ScopedScreenSize size{c.w, c.h};
        IOStatusWidget strip(win.get());
        strip.setVisible(c.strip);
        win->ioStatusWidget = &strip;
        numCamera = c.n;
        win->shownCamera = c.shown < 0 ? c.n : c.shown;
        win->ChangeCammer();
        DrawROIWidget column(win.get());
        win->drawRoiWidget = &column;
        column.show();
        const QRect besides(0, 0, c.w - column.width() - 10, win->viewRegion().height());
        for (bool onLeft : {true, false}) {
            column.SlotShowHide();  // the column to the left edge, then back to the right
            SCOPED_TRACE(onLeft ? "column at the left" : "column at the right");
            const int moved = onLeft ? column.width() + 10 : 0;
            int place = 0;  // of the view among the shown ones
            for (int k = 0; k < c.n; ++k) {
                const CammerWidget& v = *win->cameraWidgets[k];
                if (c.shown >= 0 && k != c.shown) {
                    EXPECT_TRUE(v.isHidden()) << "view " << k;
                    continue;
                }
                const QRect g = v.geometry();
                EXPECT_TRUE(v.isVisible()) << "view " << k;
                EXPECT_EQ(g.size(), c.cell) << "view " << k;
                EXPECT_FLOAT_EQ(v.windowScaleX, float(c.cell.width()) / c.w) << "view " << k;
                EXPECT_FLOAT_EQ(v.windowScaleY, float(c.cell.height()) / c.h) << "view " << k;
                EXPECT_EQ(g.topLeft(),
                          QPoint(moved + place % c.columns * c.cell.width(), place / c.columns * c.cell.height()))
                    << "view " << k;
                EXPECT_TRUE(besides.translated(moved, 0).contains(g)) << "view " << k << " at " << g.x();
                EXPECT_FALSE(g.intersects(column.geometry())) << "view " << k << " under the column";
                for (int j = 0; j < k; ++j)
                    if (win->cameraWidgets[j]->isVisible())
                        EXPECT_FALSE(g.intersects(win->cameraWidgets[j]->geometry())) << "views " << j << " and " << k;
                ++place;
            }
        }
        column.hide();
        const int last = c.shown < 0 ? c.n - 1 : c.shown;
        int cw = 0, ch = 0;
        const Cell whole = RiZuDovezo::cameraCells(c.w, win->viewRegion().height(), c.n, win->shownCamera, &cw, &ch).at(last);
        EXPECT_EQ(win->cameraWidgets[last]->geometry(), QRect(QPoint(whole.left, whole.top), QPoint(whole.right, whole.bottom)))
            << "the whole region again once the column closes";
        win->drawRoiWidget = nullptr;
        win->ioStatusWidget = nullptr;
    }
    numCamera = 8;
}

TEST_F(LayoutTest, ZoomKeepsTheTouchedPointAndPanMovesOnlyWhileZoomed)
{
    win->zoomPivotX = 500;
    win->zoomPivotY = 300;
    win->MScale(2.0f);
    EXPECT_DOUBLE_EQ(win->viewOffsetX, -500.0);  // 500 - (500 - 0) / 1 * 2
    EXPECT_DOUBLE_EQ(win->viewOffsetY, -300.0);
    EXPECT_DOUBLE_EQ(win->viewScale, 2.0);
    // Zooming further about the same point keeps it in place: (500 + 500) / 2 * 3 = 1500.
    win->MScale(3.0f);
    EXPECT_DOUBLE_EQ(win->viewOffsetX, -1000.0);
    // A pivot that does not divide evenly: the quotient goes through single precision.
    win->zoomPivotX = 333;
    win->MScale(1.7f);
    const float q = float((333 - -1000.0) / 3.0);
    EXPECT_DOUBLE_EQ(win->viewOffsetX, double(333.0f - q * 1.7f));

    // The pan adds the finger's movement since the last position.
    win->panLastX = 100;
    win->panLastY = 100;
    const double x0 = win->viewOffsetX, y0 = win->viewOffsetY;
    win->updateMScale(130, 90);
    EXPECT_DOUBLE_EQ(win->viewOffsetX, x0 + 30);
    EXPECT_DOUBLE_EQ(win->viewOffsetY, y0 - 10);
    EXPECT_EQ(win->panLastX, 130);
    EXPECT_TRUE(win->zoomSlider->resetTimer->isActive()) << "panning keeps the zoom";

    // Back to 1.00: both offsets are 0 whatever the pivot; a drag then pans nothing.
    win->MScale(1.0f);
    EXPECT_EQ(win->viewOffsetX, 0.0);
    EXPECT_EQ(win->viewOffsetY, 0.0);
    win->updateMScale(400, 400);
    EXPECT_EQ(win->viewOffsetX, 0.0);
    EXPECT_EQ(win->panLastX, 130) << "not even the position is remembered";
}

}  // namespace
