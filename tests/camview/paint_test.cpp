// What a camera view paints, read from its 32-bit picture (rgbBuffer) and from the widget as
// grabbed: the overlays and when they show, the template of a latched NG, the countdown, the
// views that paint nothing, the editor's record pictures.
#include "paintrig.h"

#include "camview/drawroiwidget.h"
#include "core/globals.h"
#include "engine/param_roi.h"

#include <QPolygonF>
#include <QTimer>

namespace {

constexpr QRgb kRed = 0xFFFF0000u;
constexpr QRgb kCyan = 0xFF00FFFFu;
const QRgb kFrame = qRgb(PaintRig::kGrey, PaintRig::kGrey, PaintRig::kGrey);

// A 960 x 540 grey camera shown at 960 x 540 (screen scales 2, window scales 0.5): detection 0
// has an NG rectangle at (100..299, 100..299), an OK one at (400..599, 100..299); the NG overlay
// is set over the whole frame, so any red pixel comes from the painter's choice.
class Painting : public PaintRig {
protected:
    void SetUp() override
    {
        PaintRig::SetUp();
        makeView(960, 540, false, QSize(960, 540));
        for (CammerSingleton* set : {run.get(), edit.get()}) {
            addRect(set, 0, 0, QRect(QPoint(100, 100), QPoint(299, 299)));
            addRect(set, 0, 1, QRect(QPoint(400, 100), QPoint(599, 299)));
        }
        view->ngOverlay.setTo(255);
        view->roiOk[0][0] = false;
        view->allOk = false;
        showTimer = new QTimer(win.get());
        showTimer->setInterval(2000);
        win->showTimer = showTimer;
    }
    QTimer* showTimer = nullptr;
};

// The view as the right-hand view of a page of the screen's size, in an NG latch on the live page
// with the NG column open at the screen's right edge over it; the view is the fixture's again
// when it ends.
class UnderTheColumn {
public:
    UnderTheColumn(RiZuDovezo& win, CammerWidget& view)
        : win(win), view(view), column(&win)
    {
        page.setGeometry(0, 0, gShowW, gShowH);
        view.setParent(&page);
        view.move(gShowW - view.width(), 0);
        win.resultState = 2;
        win.runState = 3;
        gSource = 1;
        column.setParent(&page);
        win.drawRoiWidget = &column;
        page.show();
        column.move(gShowW - column.width() - 10, 0);
        column.show();
    }
    ~UnderTheColumn()
    {
        win.drawRoiWidget = nullptr;
        view.setParent(nullptr);
    }

private:
    RiZuDovezo& win;
    CammerWidget& view;
    QWidget page;
    DrawROIWidget column;
};

// Pixels of `area` in the orange of the reason lines.
int orange(const QImage& image, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            n += qRed(c) > 200 && qGreen(c) > 110 && qGreen(c) < 190 && qBlue(c) < 60 ? 1 : 0;
        }
    return n;
}

} // namespace

TEST_F(Painting, RedNgPixelsOnlyWhileTheResultShowsOrBlinkOnTheLatchedLivePage)
{
    const struct {
        const char* what;
        bool cameraOk, showing;
        int resultState, source, blink;
        bool red;
    } cases[] = {
        {"result display runs", false, true, 1, -1, 0, true},
        {"result display over", false, false, 0, -1, 0, false},
        {"latch, live, phase 0", false, false, 2, 1, 0, true},
        {"latch, live, phase 1", false, false, 2, 1, 1, false},
        {"latch without the editor", false, false, 2, -1, 0, false},
        {"latch on the template page", false, false, 2, 0, 0, false},
        {"camera OK while shown", true, true, 1, -1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view->allOk = c.cameraOk;
        c.showing ? showTimer->start() : showTimer->stop();
        win->resultState = c.resultState;
        gSource = c.source;
        view->blinkPhase = c.blink;
        const QImage shown = grab();
        EXPECT_EQ(picture(200, 200), c.red ? kRed : kFrame);
        EXPECT_EQ(shown.pixel(200, 200), c.red ? kRed : kFrame);
        EXPECT_EQ(picture(500, 200), kFrame) << "an OK ROI";
        EXPECT_EQ(picture(800, 400), kFrame) << "outside every ROI";
    }
}

TEST_F(Painting, CyanIgnoredPixelsOnTheTemplatePageOnly)
{
    view->ignoreMasks[0].setTo(0);
    view->ignoreMasks[0](cv::Rect(150, 150, 20, 20)).setTo(255);
    view->ignoreMasks[0](cv::Rect(700, 400, 20, 20)).setTo(255);  // outside every ROI
    view->allOk = true;
    gSource = 0;
    grab();
    EXPECT_EQ(picture(160, 160), kCyan);
    EXPECT_EQ(picture(145, 160), kFrame);
    EXPECT_EQ(picture(710, 410), kFrame);
    gSource = 1;
    grab();
    EXPECT_EQ(picture(160, 160), kFrame);
}

TEST_F(Painting, TheLatchedNgAlternatesWithTemplateZeroWhenTemplatesSwitch)
{
    cv::Mat tpl(540, 960, CV_8UC1, cv::Scalar(180));
    ASSERT_TRUE(view->setTemplateFrame(0, 0, tpl));
    win->resultState = 2;
    gSource = 1;
    const struct {
        int switching, blink;
        QRgb atFree;  // a frame pixel outside every ROI
    } cases[] = {{1, 1, qRgb(180, 180, 180)}, {1, 0, kFrame}, {0, 1, kFrame}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "switch " << c.switching << ", phase " << c.blink);
        para.ngShowSwitch = c.switching;
        view->blinkPhase = c.blink;
        EXPECT_EQ(grab().pixel(800, 400), c.atFree);
    }
    view->allOk = true;
    para.ngShowSwitch = 1;
    view->blinkPhase = 1;
    EXPECT_EQ(grab().pixel(800, 400), kFrame) << "only an NG camera shows its template";
}

TEST_F(Painting, AViewBeyondTheCamerasInUsePaintsNothing)
{
    showTimer->start();
    numCamera = 1;
    makeView(960, 540, false, QSize(960, 540), 1);
    view->runParams = run.get();
    view->allOk = false;
    view->ngOverlay.setTo(255);
    grab();
    EXPECT_TRUE(view->rgbBuffer.empty()) << "not even the frame is converted";
    EXPECT_NE(grab().pixel(800, 400), kFrame);

    numCamera = 2;
    EXPECT_EQ(grab().pixel(800, 400), kFrame);
}

TEST_F(Painting, TheCountdownShowsWhileTheFirstRunningDelayIsAbove20Ms)
{
    view->allOk = true;
    view->resize(1920, 1080);  // window scale 1: the countdown at (5, 90), 45 px
    view->setWinSW();
    view->setWinSH();
    QTimer delay0(win.get()), delay1(win.get());
    win->detectTimers[0] = &delay0;
    win->detectTimers[1] = &delay1;
    const QRect countdown(5, 52, 160, 40);  // below the status line, above the 80 px lines
    const struct {
        bool run0;
        float left0;
        bool run1;
        float left1;
        bool shown;
    } cases[] = {
        {true, 0.03f, false, 0, true},  {true, 0.02f, false, 0, false}, {true, 0.0f, false, 0, false},
        {false, 5.0f, true, 2.5f, true}, {true, 0.01f, true, 2.5f, false}, {false, 5.0f, false, 5.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.run0 << " " << c.left0 << " / " << c.run1 << " " << c.left1);
        c.run0 ? delay0.start(100) : delay0.stop();
        c.run1 ? delay1.start(100) : delay1.stop();
        win->detectCountdown[0] = c.left0;
        win->detectCountdown[1] = c.left1;
        const int marked = notGrey(grab(), countdown, kGrey);
        if (c.shown)
            EXPECT_GT(marked, 30);
        else
            EXPECT_EQ(marked, 0);
    }
}

// A detection that was not judged marks only the ROI its reason names (its NG pixels and a red
// outline); the others were not judged and are drawn as idle, not as found NG. A reason about the
// whole detection marks none.
TEST_F(Painting, ANotJudgedDetectionMarksOnlyTheAreaItsReasonNames)
{
    view->roiOk[0][0] = view->roiOk[0][1] = false;  // what a refused run leaves
    view->notJudgedReason[0] = QStringLiteral("area 2: value 10 of its stored row is not a number");
    showTimer->start();
    win->resultState = 1;
    const QRect first(QPoint(90, 90), QPoint(310, 310)), second(QPoint(390, 90), QPoint(610, 310));
    const struct {
        int area;
        bool firstRed, secondRed;
    } cases[] = {{1, false, true}, {0, true, false}, {-1, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area);
        view->notJudgedArea[0] = c.area;
        const QImage shown = grab();
        EXPECT_EQ(picture(200, 200), c.firstRed ? kRed : kFrame);
        EXPECT_EQ(picture(500, 200), c.secondRed ? kRed : kFrame);
        EXPECT_EQ(reddish(shown, first) > 0, c.firstRed) << reddish(shown, first);
        EXPECT_EQ(reddish(shown, second) > 0, c.secondRed) << reddish(shown, second);
    }
    // judged again: the NG ROI is marked as found
    view->notJudgedReason[0].clear();
    view->roiOk[0][1] = true;
    grab();
    EXPECT_EQ(picture(200, 200), kRed);
    EXPECT_EQ(picture(500, 200), kFrame);
}

// A latch kept through a restart shows the picture it was judged on, whose outlines and labels are
// pixels of that picture: the view reports where the outlines stand (a rectangle's edges, a ring's
// circle), and its reason line keeps clear of those areas as it does of the outlines it draws.
// Without a kept picture the view draws the outlines itself and reports none.
TEST_F(Painting, AKeptPicturesAreasAreResultsTheViewReportsAndItsReasonLineKeepsClearOf)
{
    addRing(run.get(), 0, 2, QPoint(1600, 800), 100);  // widget square (750, 350) to (850, 450)
    win->resultState = 2;
    win->runState = 3;
    win->latchRestored = true;
    gSource = 1;  // the live page the latch opens
    QImage kept(960, 540, QImage::Format_RGB32);
    kept.fill(qRgb(60, 60, 60));
    const QRect areas[2] = {QRect(QPoint(96, 96), QPoint(303, 303)), QRect(QPoint(396, 96), QPoint(603, 303))};
    for (bool pictureKept : {true, false}) {
        SCOPED_TRACE(pictureKept ? "picture kept" : "no picture kept");
        view->keptPicture = pictureKept ? kept : QImage();
        const QImage shown = grab();
        const QVariantList outlines = view->property("pictureOutlines").toList();
        EXPECT_GT(orange(shown, shown.rect()), 100);  // the reason line is there
        for (const QRect& area : areas)
            EXPECT_EQ(orange(shown, area), 0);
        if (!pictureKept) {
            EXPECT_TRUE(outlines.isEmpty());
            continue;
        }
        ASSERT_EQ(outlines.size(), 3);
        const QRect expected[3] = {QRect(100, 100, 200, 200), QRect(400, 100, 200, 200), QRect(750, 350, 100, 100)};
        for (int k = 0; k < 3; ++k) {
            const QRect bounds = outlines[k].value<QPolygonF>().boundingRect().toAlignedRect();
            EXPECT_LE((bounds.topLeft() - expected[k].topLeft()).manhattanLength(), 2) << k;
            EXPECT_LE((bounds.bottomRight() - expected[k].bottomRight()).manhattanLength(), 2) << k;
        }
    }
}

// The right-hand view of a grid under the NG column: a label the column would hide, standing
// right of the column's middle, moves to the left of the column, whole inside the view, not past
// the column where the screen's edge cuts it; and clear of a label already standing there.
TEST_F(Painting, ALabelUnderTheColumnMovesWhereTheViewShowsItWhole)
{
    addRect(run.get(), 0, 2, QRect(QPoint(850, 150), QPoint(940, 250)));  // its label at x 850..
    addRect(run.get(), 0, 3, QRect(QPoint(640, 150), QPoint(700, 250)));  // a label where it would land
    view->roiOk[0][0] = true;
    view->allOk = true;
    UnderTheColumn latch(*win, *view);  // the column stands over the view's x 710..949
    const QImage shown = grab();
    const QRect labelRow(0, 125, 960, 24);  // the labels' row above the areas' top edge
    EXPECT_EQ(greenish(shown, labelRow.adjusted(949, 0, 0, 0)), 0) << "past the column, at the screen's edge";
    EXPECT_EQ(greenish(shown, QRect(706, 100, 254, 49)), 0) << "under the column";
    // Both labels show left of the column, each on a dark band of its own: the one moved there
    // goes a line up or down from the one standing there.
    const auto bands = [&](const QRect& line) {
        int n = 0;
        for (int y = line.top(); y <= line.bottom(); ++y)
            for (int x = line.left(); x <= line.right(); ++x)
                n += qGray(shown.pixel(x, y)) < 40 ? 1 : 0;
        return n;
    };
    int lines = 0;
    for (int top : {108, 124, 140, 156})
        lines += bands(QRect(600, top, 110, 8)) > 300 ? 1 : 0;
    EXPECT_EQ(lines, 2);
}

// A right-hand view of a 1024 x 768 grid whose one area fills the picture, the NG column over its
// right half: no place clear of every result is left, and the counters stand whole beside the
// column, over the area but on no text, instead of at their place under the column.
TEST_F(PaintRig, TheCountersOfAViewFullOfAreasStandBesideTheColumnNotUnderIt)
{
    mmtest::ScopedScreenSize small{1024, 768};
    makeView(1280, 1024, false, QSize(512, 384));
    addRect(run.get(), 0, 0, QRect(0, 0, 1280, 1024));
    view->allOk = false;
    view->fps = 10;
    const int savedAll = gAllCycleNum[0].load(), savedFail = gFailCycleNum[0].load();
    gAllCycleNum[0] = 1284;
    gFailCycleNum[0] = 3;
    const QImage shown = [&] {
        UnderTheColumn latch(*win, *view);  // the column stands over the view's x 262..501
        return grab();
    }();
    EXPECT_EQ(greenish(shown, QRect(262, 3, 240, 378)), 0) << "under the column";
    EXPECT_GT(greenish(shown, QRect(5, 30, 255, 350)), 50) << "beside it";
    gAllCycleNum[0] = savedAll;
    gFailCycleNum[0] = savedFail;
}

// A view as small as one of eight beside the NG column on a 1024 x 768 screen (258 x 181), in an
// NG latch on the live page: an area's label, raised to a readable size, shows whole wherever its
// area stands: its box as wide as its text, inside the view at the right edge (where the
// neighbour view would paint over it), beside the result mark (which would paint over it).
TEST_F(PaintRig, ALabelOfASmallViewShowsWholeWhereverItsAreaStands)
{
    mmtest::ScopedScreenSize small{1024, 768};
    const struct {
        const char* where;
        QPoint area;  // the area's top left (image pixels), 120 x 200 each
    } cases[] = {
        {"in the middle", QPoint(400, 500)},
        {"at the right edge", QPoint(1150, 500)},
        {"below the result mark", QPoint(50, 210)},
    };
    int whole = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        makeView(1280, 1024, false, QSize(258, 181));
        addRect(run.get(), 0, 0, QRect(c.area, QSize(120, 200)), ROI_SPOT);
        run->param1[0][0] = 20;
        run->param2[0][0] = 900;
        view->roiValue[0][0] = 123456;  // "1: 20--900 / 123456", wider than the box at its size
        view->allOk = false;            // a red NG mark; the area and its label green
        win->resultState = 2;
        win->runState = 3;
        gSource = 1;
        const QImage shown = grab();
        // The line of the label, above the area's top edge.
        const int top = run->rect[0][0].rect.top() * view->height() / gShowH;
        const QRect line(0, std::max(0, top - 22), shown.width(), 21);
        const int green = greenish(shown, line);
        int lastGreen = -1, lastBand = -1;
        for (int y = line.top(); y <= line.bottom(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb p = shown.pixel(x, y);
                if (qGreen(p) > 150 && qRed(p) < 100)
                    lastGreen = std::max(lastGreen, x);
                else if (qGray(p) < 40)
                    lastBand = std::max(lastBand, x);
            }
        EXPECT_GT(green, 100);
        EXPECT_LE(lastBand - lastGreen, 10) << "the text ends where its band does";
        EXPECT_LT(lastBand, shown.width() - 1) << "its band inside the view";
        if (whole < 0)
            whole = green;
        EXPECT_NEAR(green, whole, whole / 10) << "as much of the text as in the middle";
    }
}

// A right-hand view of a 1024 x 768 grid in an NG latch kept through a restart, the NG column
// over its right half: the status line, longer than the part of the view left of the column, goes
// on in a line below it there, in every language; nothing of it lies under the column.
TEST_F(PaintRig, AStatusLineTheColumnWouldHideGoesOnInLinesLeftOfIt)
{
    mmtest::ScopedScreenSize small{1024, 768};
    makeView(1280, 1024, false, QSize(512, 384));
    view->allOk = false;
    win->latchRestored = true;
    // The latch kept on the disk, and the one from closing the board held withheld.
    for (bool fromBoard : {false, true}) {
        win->latchFromBoard = fromBoard;
        for (int lan : {0, 1, 2, 3}) {
            gLan = lan;
            const QImage shown = [&] {
                UnderTheColumn latch(*win, *view);  // the column stands over the view's x 262..501
                return grab();
            }();
            EXPECT_EQ(reddish(shown, QRect(258, 0, 254, 60)), 0) << "under the column, language " << lan << (fromBoard ? " (board)" : "");
            EXPECT_GT(reddish(shown, QRect(0, 0, 258, 19)), 20) << "the first line, language " << lan << (fromBoard ? " (board)" : "");
            if (!fromBoard)  // its Chinese texts fit in one line
                EXPECT_GT(reddish(shown, QRect(0, 21, 258, 19)), 20) << "the line below, language " << lan;
        }
    }
    win->latchRestored = false;
    win->latchFromBoard = false;
}

TEST_F(Painting, ARingPastTheFramesCornerMarksOnlyItsPartInsideThePicture)
{
    addRing(run.get(), 0, 2, QPoint(1800, 1000), 300);  // image square (750, 350) to (1049, 649)
    ASSERT_GT(run->circle[0][2].imageRect.right(), 959);
    ASSERT_GT(run->circle[0][2].imageRect.bottom(), 539);
    view->roiOk[0][2] = false;
    showTimer->start();

    grab();
    EXPECT_EQ(picture(750, 350), kRed);
    EXPECT_EQ(picture(959, 539), kRed);
    EXPECT_EQ(picture(749, 400), kFrame);
    for (int y = 351; y < 540; y += 17)
        EXPECT_EQ(picture(5, y), kFrame) << "row " << y << " is not reached from the row above";
}

TEST_F(PaintRig, RecordPagesPaintTheEditorsPictureWhileItListsOne)
{
    makeView(960, 540, false, QSize(960, 540));
    DrawROIWidget editor(win.get());
    win->drawRoiWidget = &editor;
    editor.picImage = QImage(320, 240, QImage::Format_RGB32);
    editor.picImage.fill(qRgb(10, 20, 230));
    for (int source : {3, 4}) {
        gSource = source;
        editor.picCount = 1;
        EXPECT_EQ(grab().pixel(800, 400), qRgb(10, 20, 230));
        EXPECT_EQ(view->rgbBuffer.empty(), true) << "the camera frame is not converted";
        editor.picCount = 0;
        EXPECT_NE(grab().pixel(800, 400), qRgb(10, 20, 230));
    }
}

// The record pages' texts stay on the first line in every language: the picture's own alarm
// text lies below it, at the top left.
TEST_F(PaintRig, RecordPageTextsStayOnTheFirstLineInEveryLanguage)
{
    makeView(1920, 1080, false, QSize(1920, 1080));
    DrawROIWidget editor(win.get());
    win->drawRoiWidget = &editor;
    editor.picName = QStringLiteral("2024-03-05_14.07.31.218");
    editor.picCount = 0;
    gSource = 4;
    for (int lan : {0, 1, 2, 3}) {
        gLan = lan;
        const QImage img = grab();
        EXPECT_GT(greenish(img, QRect(1205, 10, 400, 35)), 0) << "the name, language " << lan;
        EXPECT_GT(greenish(img, QRect(705, 10, 300, 35)), 0) << "the count, language " << lan;
        EXPECT_EQ(greenish(img, QRect(0, 50, 1920, 60)), 0) << "a second line, language " << lan;
    }
}

TEST_F(Painting, TheRecentNgPageShowsTheFrameWithoutOverlays)
{
    showTimer->start();
    gSource = 2;
    EXPECT_EQ(grab().pixel(200, 200), kFrame);
    EXPECT_EQ(picture(200, 200), kFrame);
}

// The frame is stretched over the view: smoothly (values in between across a sharp edge, the
// colours themselves unchanged away from it) when it is to grow or shrink, pixel by pixel when it
// has the screen's size. A frame of two halves, dark (30) on the left, light (220) on the right,
// read along the middle row of the grabbed view against the view's unscaled picture; the colour
// frame's channels differ so that swapped channels show.
TEST_F(PaintRig, TheFrameIsStretchedSmoothlyUnlessItHasTheScreensSize)
{
    const struct {
        const char* what;
        int width, height;
        bool colour;
        QSize widget;
        bool smooth;
    } cases[] = {
        {"grey, grows twice", 640, 480, false, QSize(1280, 960), true},
        {"colour, grows twice", 640, 480, true, QSize(1280, 960), true},
        {"grey, shrinks", 1280, 1024, false, QSize(960, 540), true},
        {"colour, shrinks to less than half", 1280, 1024, true, QSize(480, 270), true},
        {"colour, grows unevenly", 800, 600, true, QSize(1920, 1080), true},
        {"grey, screen-sized into half the screen", 1920, 1080, false, QSize(960, 540), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeView(c.width, c.height, c.colour, c.widget);
        cv::Mat& frame = view->displayBuffer;
        const int half = c.width / 2 + 1;  // an edge that falls inside a pixel of the view
        frame.colRange(0, half).setTo(cv::Scalar(30, 20, 10, 0));
        frame.colRange(half, c.width).setTo(cv::Scalar(220, 200, 180, 0));
        const QImage shown = grab();
        // The halves as the view's own unscaled picture holds them.
        const QRgb dark = picture(0, c.height / 2), light = picture(c.width - 1, c.height / 2);
        EXPECT_EQ(dark, c.colour ? qRgb(10, 20, 30) : qRgb(30, 30, 30));
        ASSERT_EQ(shown.size(), c.widget);
        const int y = c.widget.height() / 2;
        const int edge = c.widget.width() / 2;
        EXPECT_EQ(shown.pixel(edge / 4, y), dark);
        EXPECT_EQ(shown.pixel(edge + edge * 3 / 4, y), light);
        int between = 0;
        for (int x = edge - 4; x <= edge + 4; ++x) {
            const int b = qBlue(shown.pixel(x, y));
            between += b > qBlue(dark) + 5 && b < qBlue(light) - 5;
        }
        if (c.smooth)
            EXPECT_GE(between, 1) << "a smooth edge has values between the halves";
        else
            EXPECT_EQ(between, 0) << "a screen-sized frame is scaled pixel by pixel";
    }
}

// Colours that carry their meaning, at full screen size: an ROI without a result is a light blue
// that reads on its dark band (no longer dark blue, lost on a dark picture), the NG count turns
// red once there is an NG, and stopped detection is said in large red letters on the picture.
TEST_F(Painting, ColoursCarryTheirMeaning)
{
    view->allOk = true;
    view->resize(1920, 1080);
    view->setWinSW();
    view->setWinSH();
    win->resultState = 0;
    auto count = [](const QImage& img, const QRect& area, auto test) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += test(QColor(img.pixel(x, y))) ? 1 : 0;
        return n;
    };
    auto darkBlue = [](const QColor& c) { return c.blue() > 100 && c.red() < 40 && c.green() < 40; };
    auto lightBlue = [](const QColor& c) { return c.blue() > 200 && c.green() > 140 && c.red() > 60 && c.red() < 140; };
    QImage img = grab();
    EXPECT_EQ(count(img, img.rect(), darkBlue), 0) << "an idle ROI in dark blue";
    EXPECT_GT(count(img, img.rect(), lightBlue), 50) << "an idle ROI's outline and text";

    const QRect counters(750, 0, 400, 50);
    gFailCycleNum[0] = 0;
    gAllCycleNum[0] = 120;
    img = grab();
    EXPECT_EQ(reddish(img, counters), 0) << "no NG: the counters in green";
    EXPECT_GT(greenish(img, counters), 30);
    gFailCycleNum[0] = 3;
    img = grab();
    EXPECT_GT(reddish(img, counters), 30) << "the NG count in red";

    // Below the status line and counters.
    const QRect picture(0, 60, 1920, 1020);
    win->runState = 1;
    EXPECT_EQ(reddish(grab(), picture), 0);
    win->runState = 3;
    EXPECT_GT(reddish(grab(), picture), 3000) << "stopped detection across the picture";
    win->runState = 1;
    gFailCycleNum[0] = 0;
    gAllCycleNum[0] = 0;
}

// A small view whose areas leave one free gap, as wide as one line: the reason a detection was
// not judged takes it, clear of every area, and the counters stand aside of it (on no text).
TEST_F(PaintRig, AReasonLineTakesTheOnlyFreeGapBeforeTheCounters)
{
    mmtest::ScopedScreenSize small{1024, 768};
    makeView(1280, 1024, false, QSize(512, 384));  // 0.4 x 0.375 widget pixels an image pixel
    const QRect areas[3] = {QRect(0, 0, 1280, 400), QRect(0, 500, 1280, 524), QRect(760, 400, 520, 100)};
    for (int j = 0; j < 3; ++j)
        addRect(run.get(), 0, j, areas[j]);
    view->allOk = false;
    view->fps = 10;
    view->notJudgedReason[0] = QStringLiteral("no new picture from camera 1");
    const int savedAll = gAllCycleNum[0].load(), savedFail = gFailCycleNum[0].load();
    gAllCycleNum[0] = 1284;
    gFailCycleNum[0] = 3;
    const QImage shown = grab();
    gAllCycleNum[0] = savedAll;
    gFailCycleNum[0] = savedFail;
    EXPECT_GT(orange(shown, QRect(0, 150, 304, 37)), 100) << "the reason in the gap";
    for (const QRect& a : areas) {
        const QRect widget(int(a.x() * 0.4), int(a.y() * 0.375), int(a.width() * 0.4), int(a.height() * 0.375));
        // Below the header, whose red NG count is no reason line.
        EXPECT_EQ(orange(shown, widget.adjusted(3, 3, -3, -3) & QRect(0, 40, 512, 344)), 0)
            << "over the area at " << widget.x() << "," << widget.y();
    }
    EXPECT_GT(greenish(shown, shown.rect()), 0) << "the counters";
}
