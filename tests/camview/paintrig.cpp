/*
 * Sets up the process-wide state a camera view reads, builds that view with its two parameter
 * sets, places shapes in them and turns the painted result into pixels a test can count. SetUp
 * must come first, as it creates the window and points gpWPara at the fixture's own para. makeView
 * comes next, because addRect and addRing convert through the view's screen scales. TearDown
 * releases the objects and restores the globals.
 */
#include "paintrig.h"

#include "camview/parametersets.h"
#include "core/globals.h"
#include "core/uitext.h"
#include "support/pixels.h"

void PaintRig::SetUp()
{
    fillLanguageTable();
    savedLan = gLan;
    savedDNum = gDNum;
    savedNumCamera = numCamera;
    savedSource = gSource;
    gLan = 1;
    gDNum = 2;
    numCamera = 1;
    gSource = -1;
    para.filterSize = 3;
    para.defectArea = 100;
    gpWPara = &para;
    win = std::make_unique<RiZuDovezo>();
}

void PaintRig::TearDown()
{
    // The view holds raw pointers to both sets, and gpWPara points into this fixture, so that
    // pointer is cleared only after the objects that may read it are gone.
    run.reset();
    edit.reset();
    view.reset();
    win.reset();
    gpWPara = nullptr;
    gLan = savedLan;
    gDNum = savedDNum;
    numCamera = savedNumCamera;
    gSource = savedSource;
}

void PaintRig::makeView(int width, int height, bool colour, QSize widget, int camera)
{
    view = std::make_unique<CammerWidget>(camera);
    view->setFrameGeometry(width, height, colour);
    const int type = colour ? CV_8UC4 : CV_8UC1;
    for (cv::Mat* m : {&view->rawBuffer, &view->alignedBuffer, &view->displayBuffer})
        *m = cv::Mat(height, width, type, cv::Scalar(kGrey, kGrey, kGrey, 0));
    view->resize(widget);
    view->setWinSW();
    view->setWinSH();
    view->setShowSW();
    view->setShowSH();
    run.reset(newParameterSet(camera, view.get()));
    edit.reset(newParameterSet(camera, view.get()));
    view->runParams = run.get();
    view->editParams = edit.get();
    view->allOk = true;
    for (auto& d : view->roiOk)
        for (bool& ok : d)
            ok = true;
}

void PaintRig::addRect(CammerSingleton* set, int d, int j, const QRect& image, int type)
{
    ClustomRect& r = set->rect[d][j];
    const float sx = view->screenScaleX, sy = view->screenScaleY;
    // The product is cut to whole pixels, not rounded: with scales of 3 and 2.25 the image corner
    // (100, 150) lands at (300, 337).
    r.rect = QRect(QPoint(int(image.left() * sx), int(image.top() * sy)),
                   QPoint(int(image.right() * sx), int(image.bottom() * sy)));
    r.setShowA(sx, sy);
    r.imageRect = image;
    set->shapeType[d][j] = CammerSingleton::ShapeRect;
    set->roiType[d][j] = type;
    // The count only grows, so filling slot 1 before slot 0 still leaves 2.
    set->roiCount[d] = std::max(set->roiCount[d], j + 1);
}

void PaintRig::addRing(CammerSingleton* set, int d, int j, QPoint centre, int radius, int type)
{
    Circle& c = set->circle[d][j];
    c.centerX = centre.x();
    c.centerY = centre.y();
    c.radius = radius;
    c.innerRadius = 0;
    c.rect = QRect(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    c.setShowA(view->screenScaleX, view->screenScaleY);
    c.setImageRect();
    set->shapeType[d][j] = CammerSingleton::ShapeCircle;
    set->roiType[d][j] = type;
    set->roiCount[d] = std::max(set->roiCount[d], j + 1);
}

QImage PaintRig::grab()
{
    return view->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRgb PaintRig::picture(int x, int y) const
{
    return view->displayImage.pixel(x, y);
}

using mmtest::countPixels;

int reddish(const QImage& image, const QRect& area)
{
    return countPixels(image, area, [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; });
}

int greenish(const QImage& image, const QRect& area)
{
    return countPixels(image, area, [](QRgb p) { return qGreen(p) > 200 && qRed(p) < 60 && qBlue(p) < 60; });
}

int notGrey(const QImage& image, const QRect& area, int grey)
{
    // A channel may be 8 off: for grey 100 the values 92 to 108 still pass as grey, and one
    // channel outside that is enough to count the pixel.
    return countPixels(image, area, [grey](QRgb p) {
        return std::abs(qRed(p) - grey) > 8 || std::abs(qGreen(p) - grey) > 8 || std::abs(qBlue(p) - grey) > 8;
    });
}
