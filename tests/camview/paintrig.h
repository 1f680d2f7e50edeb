#pragma once
// Camera-less views for the painting and result-picture tests: a frame of a chosen size whose
// buffers hold a flat grey, both parameter sets empty, a main window for the state the painter
// reads, the live parameter set, English texts, one camera of two detections on a 1920 x 1080
// screen.
#include "camview/cammerwidget.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"
#include "support/screensize.h"

#include <QImage>
#include <gtest/gtest.h>
#include <memory>

class PaintRig : public ::testing::Test {
public:
    static constexpr int kGrey = 100;  // every frame buffer's value

protected:
    void SetUp() override;
    void TearDown() override;

    // The view of camera `camera`: frame width x height, colour or grey, the widget sized
    // widget; rawBuffer, alignedBuffer and displayBuffer flat grey, scales set.
    void makeView(int width, int height, bool colour, QSize widget, int camera = 0);
    // ROI j of detection d of `set`: a rectangle at `image` (image pixels), its screen rectangle
    // through the view's screen scales; type is the RoiType. Counts ROIs up to j.
    void addRect(CammerSingleton* set, int d, int j, const QRect& image, int type = 0);
    // A ring of screen centre and radius, its image square as the shape computes it.
    void addRing(CammerSingleton* set, int d, int j, QPoint centre, int radius, int type = 0);

    QImage grab();                       // the view as painted
    QRgb picture(int x, int y) const;    // the view's 32-bit picture (rgbBuffer)

    WizardPara para;
    std::unique_ptr<RiZuDovezo> win;
    std::unique_ptr<CammerWidget> view;
    std::unique_ptr<CammerSingleton, ParameterSetDeleter> run, edit;
    mmtest::ScopedScreenSize screen{1920, 1080};

private:
    int savedLan = 0, savedDNum = 0, savedNumCamera = 0, savedSource = 0;
};

// Pixels of `image` inside `area` that are mostly red (red > 200, green and blue < 60), mostly
// green, or neither of the view's frame grey.
int reddish(const QImage& image, const QRect& area);
int greenish(const QImage& image, const QRect& area);
int notGrey(const QImage& image, const QRect& area, int grey);
