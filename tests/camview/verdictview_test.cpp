// What a camera view shows of a verdict, read from its pixels: no text of it lies on an area it
// marks NG nor on its result mark; an NG latch kept through a restart shows which area its kept
// picture marks NG and that picture's labels at a readable size, or, without a picture, no verdict
// on any area; in a latch a camera judged OK does not read as the alarm; the status line stands
// whole inside the smallest view.
#include "paintrig.h"

#include "archive/saveimageworker.h"
#include "archive/stru_saveimage.h"
#include "camview/drawroiwidget.h"
#include "core/globals.h"
#include "engine/param_roi.h"
#include "support/screensize.h"

#include <QPolygonF>
#include <QTemporaryDir>
#include <QVariant>

namespace {

// Pixels of `area` in the red of the result picture's NG texts (255, 80, 80), through its JPEG.
int verdictTextRed(const QImage& image, const QRect& area)
{
    int n = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            const QRgb c = image.pixel(x, y);
            n += qRed(c) >= 130 && qRed(c) - std::max(qGreen(c), qBlue(c)) >= 60 ? 1 : 0;
        }
    return n;
}

// Pixels of `area` that a text's band darkens (the frame is a flat grey of 100).
int dark(const QImage& image, const QRect& area)
{
    int n = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            n += qGray(image.pixel(x, y)) < 40 ? 1 : 0;
    return n;
}

// A 1280 x 1024 grey camera (screen scales 1.5, 1.05) in an NG latch on the live page, shown in
// a view of `widget` pixels: area 1 (rectangle) marked NG at image (400..699, 300..599); a small
// OK area 2 whose label's place above it lies inside area 1, and an OK area 3 at the top left.
class Verdicts : public PaintRig {
protected:
    void show(QSize widget)
    {
        makeView(1280, 1024, false, widget);
        addRect(run.get(), 0, 0, QRect(400, 300, 300, 300));
        addRect(run.get(), 0, 1, QRect(500, 560, 120, 200));  // its top edge inside area 1
        addRect(run.get(), 0, 2, QRect(60, 700, 200, 200));
        view->roiValue[0][0] = 1658;
        view->roiOk[0][0] = false;
        view->roiOk[0][1] = view->roiOk[0][2] = true;
        view->allOk = false;
        win->resultState = 2;
        win->runState = 3;
        gSource = 1;
    }
    // The result picture the writer stores of detection 1's NG, as shown.
    QImage resultPicture()
    {
        stru_saveImage job;
        job.detect = 0;
        view->SaveFailImage(job);
        return job.image;
    }
    QRect widgetRect(const QRect& image) const
    {
        const double sx = double(view->width()) / 1280, sy = double(view->height()) / 1024;
        return QRect(int(image.x() * sx), int(image.y() * sy), int(image.width() * sx), int(image.height() * sy));
    }
};

}  // namespace

// In a view of a single camera and in one as small as one of eight on a 1024 x 768 screen, the
// label whose place lies inside the NG area moves off it, and nothing of the view's texts darkens
// the area (the view's grey stays grey there, but for the red NG marking) or the result mark.
TEST_F(Verdicts, NoTextLiesOnAnAreaMarkedNgOrOnTheResultMark)
{
    mmtest::ScopedScreenSize small{1024, 768};
    for (QSize widget : {QSize(1024, 768), QSize(774, 543), QSize(258, 181)}) {
        SCOPED_TRACE(widget.width());
        show(widget);
        const QImage shown = grab();
        const QRect ng = widgetRect(QRect(400, 300, 300, 300)).adjusted(2, 2, -2, -2);
        EXPECT_EQ(dark(shown, ng), 0) << "a band on the NG area";
        EXPECT_GT(reddish(shown, widgetRect(QRect(0, 0, 1280, 1024))), 0);
    }
}

// A latch kept through a restart with the picture it was judged on: the view reads which area the
// picture marks NG (its red outline) and reports that one alone; shown at 0.4 of its size, the
// picture's labels (16 px, too small there) show at their own size beside its areas, the red one of
// the NG area whole.
TEST_F(Verdicts, AKeptPictureShowsItsNgAreaAndItsLabelsReadable)
{
    mmtest::ScopedScreenSize small{1024, 768};
    show(QSize(1024, 768));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.jpg"));
    ASSERT_TRUE(resultPicture().save(path, "JPG", 95));
    const QImage kept = QImage(path).convertToFormat(QImage::Format_RGB32);
    // The NG area's label in the picture: its red text, 16 px tall.
    const QRect labelBox = view->resultLabelBoxes(0, kept.size(), {true, false, false}).value(0);
    const int redInPicture = verdictTextRed(kept, labelBox.adjusted(0, -4, 0, 0));  // above the outline
    ASSERT_GT(redInPicture, 40);

    for (double scale : {1.0, 0.4}) {
        SCOPED_TRACE(scale);
        makeView(1280, 1024, false, QSize(int(1280 * scale), int(1024 * scale)));
        show(QSize(int(1280 * scale), int(1024 * scale)));
        win->latchRestored = true;
        view->roiOk[0][0] = true;  // what a restart leaves: the verdicts were not kept
        view->roiValue[0][0] = 0;
        view->keptPicture = kept;
        const QImage shown = grab();
        const QVariantList ng = view->property("pictureNgOutlines").toList();
        ASSERT_EQ(ng.size(), 1);
        const QRect bounds = ng.front().value<QPolygonF>().boundingRect().toAlignedRect();
        const QRect expected = widgetRect(QRect(400, 300, 300, 300));
        EXPECT_LE((bounds.topLeft() - expected.topLeft()).manhattanLength(), 3);
        EXPECT_EQ(view->property("pictureOutlines").toList().size(), 3);
        // The label's red text whole, at the picture's size (at 0.4 it would keep a sixth of it).
        const QRect ngShown = expected.adjusted(2, 2, -2, -2);
        QImage outside = shown;
        for (int y = ngShown.top(); y <= ngShown.bottom(); ++y)
            for (int x = ngShown.left(); x <= ngShown.right(); ++x)
                outside.setPixel(x, y, qRgb(100, 100, 100));
        // (below the status line, the counters and the result mark)
        EXPECT_GT(verdictTextRed(outside, outside.rect().adjusted(0, 110, 0, 0)), redInPicture * 7 / 10);
        // The picture's own band of area 2's label, which its writer put into area 1, is there as
        // it was written (without its text); the view puts none of its own there.
        if (scale < 1) {
            const QRect inside = ngShown.adjusted(4, 4, -4, -4);
            const int written = dark(view->keptPicture.scaled(shown.size()), inside);
            EXPECT_LE(dark(shown, inside), written * 13 / 10 + 20) << "a band of the view's on the NG area";
        }
    }
    win->latchRestored = false;
}

// Where the result picture's writer puts an area's label: never on an area it marks NG (area 2's
// place above it lies in area 1), nor on the result, door and alarm-clear lines at its top left
// (an area starting just below them, OK or NG); the label is written whole somewhere.
TEST_F(Verdicts, TheResultPictureWritesNoLabelOnAnNgAreaOrItsTopLines)
{
    show(QSize(1280, 1024));
    win->doorTriggerFlag = 1;
    view->setDetectType(DT_TEMPLATE_ADDED);
    // The outline of the area added below crosses the door line: its pixels are left out of both.
    const auto withoutOutline = [](QImage image) {
        for (int y = 0; y < 130; ++y)
            for (int x = 0; x < 600; ++x)
                if ((std::abs(y - 100) <= 1 && x >= 58 && x <= 361) || ((std::abs(x - 60) <= 1 || std::abs(x - 359) <= 2) && y >= 98))
                    image.setPixel(x, y, qRgb(100, 100, 100));
        return image;
    };
    const QImage bare = withoutOutline(resultPicture());
    EXPECT_EQ(dark(bare, QRect(400, 300, 300, 300).adjusted(3, 3, -3, -3)), 0) << "a band on area 1, marked NG";
    // The lines at the top left, red on their bands, as written with no area near them.
    const QRect topLines(0, 50, 560, 70);
    const int linesRed = verdictTextRed(bare, topLines);
    ASSERT_GT(linesRed, 200);
    for (bool ng : {false, true}) {
        SCOPED_TRACE(ng);
        addRect(run.get(), 0, 2, QRect(60, 100, 300, 200));  // starts between the door line's rows
        view->roiOk[0][2] = !ng;
        win->doorTriggerFlag = 1;
        view->setDetectType(DT_TEMPLATE_ADDED);
        const QImage written = withoutOutline(resultPicture());
        EXPECT_EQ(verdictTextRed(written, topLines), linesRed) << "a label on the lines at the top left";
        const QRect label = view->resultLabelBoxes(0, written.size(), {true, false, ng}).value(2);
        ASSERT_FALSE(label.isNull());
        EXPECT_FALSE(label.intersects(topLines));
        if (ng)
            EXPECT_FALSE(label.intersects(QRect(60, 100, 300, 200))) << "a label inside its own NG area";
    }
    win->doorTriggerFlag = 0;
}

// A stored result picture on the NG record page of a 1024 x 768 screen, shown at 0.8 x 0.75 of its
// size (its 16 px labels would read at 12 px), read back from the file its writer stored: the labels show at the picture's own size, the red
// one of the NG area whole and outside that area.
TEST_F(Verdicts, AStoredRecordShownSmallShowsItsLabelsReadable)
{
    mmtest::ScopedScreenSize small{1024, 768};
    show(QSize(1280, 1024));
    // Through the writer's file (its JPEG blurs the bands' edges), as the page reads it back.
    QTemporaryDir dir;
    stru_saveImage job;
    job.detect = 0;
    job.dir = dir.path();
    job.name = QStringLiteral("2024-03-05_14.07.31.218");
    view->SaveFailImage(job);
    ASSERT_TRUE(SaveImageWorker::writeJpeg(job));
    const QImage stored = QImage(job.filePath()).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(stored.isNull());
    const QRect labelBox = view->resultLabelBoxes(0, stored.size(), {true, false, false}).value(0);
    const int redInPicture = verdictTextRed(stored, labelBox.adjusted(0, -4, 0, 0));
    ASSERT_GT(redInPicture, 40);

    show(QSize(1024, 768));
    DrawROIWidget editor(win.get());
    win->drawRoiWidget = &editor;
    editor.picImage = stored;
    editor.picCount = 1;
    editor.picName = QStringLiteral("2024-03-05_14.07.31.218");
    gSource = 4;
    const QImage shown = grab();
    // Above area 1 (at 0.8 x 0.75 from 320, 225) and its outline, below the picture's result and
    // alarm lines at the top left: the label whole, at 16 px (shrunk with the picture, 0.6 of it).
    EXPECT_GT(verdictTextRed(shown, QRect(250, 150, 500, 72)), redInPicture * 8 / 10);
    win->drawRoiWidget = nullptr;
}

// Without its picture, which area the kept NG marked is not known: no area shows a verdict colour
// (the live picture's areas in the idle blue), no value, and two reason lines say so.
TEST_F(Verdicts, AKeptNgWithoutItsPictureShowsNoVerdictOnAnyArea)
{
    show(QSize(960, 540));
    const QImage judged = grab();
    EXPECT_GT(reddish(judged, widgetRect(QRect(400, 300, 300, 300))), 0);
    win->latchRestored = true;
    const QImage shown = grab();
    const QRect below(0, 110, shown.width(), shown.height() - 110);  // below the header and the result mark
    EXPECT_EQ(reddish(shown, below), 0);
    EXPECT_EQ(greenish(shown, below), 0);
    int blue = 0, orangeRows = 0;
    for (int y = 0; y < shown.height(); ++y) {
        int orange = 0;
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c(shown.pixel(x, y));
            blue += c.blue() > 200 && c.green() > 140 && c.red() > 60 && c.red() < 140 ? 1 : 0;
            orange += c.red() > 200 && c.green() > 110 && c.green() < 190 && c.blue() < 60 ? 1 : 0;
        }
        orangeRows += orange > 0 ? 1 : 0;
    }
    EXPECT_GT(blue, 300) << "the outlines in the idle blue";
    EXPECT_GT(orangeRows, 30) << "two reason lines";
    win->latchRestored = false;
}

// In a latch the camera it holds NG names the latch; one judged OK says that detection stopped,
// in every language: its status line ends where that of a camera stopped by the operator does,
// the NG one's elsewhere. In a view as small as one of eight on a 1024 x 768 screen the line
// stands whole below the view's top edge.
TEST_F(Verdicts, InALatchACameraJudgedOkReadsStoppedAndItsLineStandsWhole)
{
    mmtest::ScopedScreenSize small{1024, 768};
    // The top row and the right end of the red status line's glyphs.
    const auto line = [&](int& top) {
        const QImage shown = grab();
        int right = -1;
        top = -1;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb c = shown.pixel(x, y);
                if (qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60) {
                    top = top < 0 ? y : top;
                    right = std::max(right, x);
                }
            }
        return right;
    };
    for (int lan : {0, 1, 2, 3}) {
        gLan = lan;
        SCOPED_TRACE(lan);
        int top = 0;
        show(QSize(258, 181));
        win->resultState = 0;  // stopped by the operator
        view->allOk = true;
        const int stopped = line(top);
        show(QSize(258, 181));
        view->allOk = true;  // judged OK in another camera's latch
        view->roiOk[0][0] = true;
        EXPECT_EQ(line(top), stopped);
        EXPECT_GE(top, 2) << "the line's top cut at the view's edge";
        show(QSize(258, 181));  // held NG by the latch
        EXPECT_NE(line(top), stopped);
        EXPECT_GE(top, 2) << "the line's top cut at the view's edge";
    }
    gLan = 1;
}
