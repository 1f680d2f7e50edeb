// bench_camview [iterations]: one camera view of a 1280 x 1024 frame (grey, then colour) with 20
// ROIs and a shown NG result, painted onto a full-screen 1920 x 1080 view and a 960 x 540 grid
// view; and the result picture of that detection with its JPEG file. Each beside the least the
// same pixels need without the view: the frame converted to 32 bits and scaled to the widget
// (smooth, as the view scales) and drawn; the frame converted, copied and encoded as JPEG. The
// first run is shown apart from the warm runs (median, 95th percentile), and the ratio view /
// bare of the medians.
#include "benchtiming.h"

#include "archive/saveimageworker.h"
#include "camview/cammerwidget.h"
#include "camview/parametersets.h"
#include "core/globals.h"
#include "core/uitext.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"
#include "platform/vision/synthscene.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int W = 1280, H = 1024;

using bench::measure;
using bench::row;
using bench::Timing;

struct Rig {
    std::unique_ptr<CammerWidget> view;
    std::unique_ptr<CammerSingleton, ParameterSetDeleter> run;
    cv::Mat frame;
};

Rig makeRig(bool colour)
{
    Rig r;
    r.view = std::make_unique<CammerWidget>(0);
    CammerWidget& v = *r.view;
    v.setFrameGeometry(W, H, colour);
    const synth::Scene scene = synth::mould(synth::sized(W, H, 5, 4, colour, 7));
    r.frame = synth::snapshot(scene.image, 2, 8);
    r.frame.copyTo(v.displayBuffer);
    r.frame.copyTo(v.alignedBuffer);
    r.run.reset(newParameterSet(0, &v));
    v.runParams = r.run.get();
    CammerSingleton& set = *r.run;
    for (int j = 0; j < 20; ++j) {
        const cv::Rect c = scene.cavities[size_t(j)];
        ClustomRect& s = set.rect[0][j];
        s.rect = QRect(int(c.x * v.screenScaleX), int(c.y * v.screenScaleY), int(c.width * v.screenScaleX),
                       int(c.height * v.screenScaleY));
        s.setShowA(v.screenScaleX, v.screenScaleY);
        s.imageRect = QRect(c.x, c.y, c.width, c.height);
        set.shapeType[0][j] = CammerSingleton::ShapeRect;
        set.roiType[0][j] = j % 3 == 0 ? 6 : 0;
        set.param1[0][j] = 70;
        set.param2[0][j] = 100;
        v.roiOk[0][j] = j % 4 != 0;
        v.roiValue[0][j] = 10 * j;
        v.alarmRects[0][j][0].x1 = 1;
        v.alarmRects[0][j][1] = AlarmRect{c.x + 5, c.y + 5, c.x + 25, c.y + 25};
    }
    set.roiCount[0] = 20;
    v.allOk = false;
    v.ngOverlay = cv::Mat::zeros(H, W, CV_8UC1);
    cv::circle(v.ngOverlay, cv::Point(W / 2, H / 2), 300, cv::Scalar(255), cv::FILLED);
    return r;
}

// The frame as the view's 32-bit picture, without the view.
cv::Mat converted(const cv::Mat& frame)
{
    cv::Mat out;
    if (frame.channels() == 4)
        frame.copyTo(out);
    else
        cv::cvtColor(frame, out, cv::COLOR_GRAY2BGRA);
    return out;
}

void config(bool colour, int iterations, const QString& dir)
{
    std::printf("%s camera, %d x %d, 20 ROIs, NG shown\n", colour ? "colour" : "grey", W, H);
    Rig r = makeRig(colour);
    for (const QSize size : {QSize(1920, 1080), QSize(960, 540)}) {
        r.view->resize(size);
        r.view->setWinSW();
        r.view->setWinSH();
        r.view->setShowSW();
        r.view->setShowSH();
        QImage target(size, QImage::Format_RGB32);
        const Timing view = measure(iterations, [&] { r.view->render(&target); });
        const Timing bare = measure(iterations, [&] {
            const cv::Mat px = converted(r.frame);
            const QImage image(px.data, px.cols, px.rows, int(px.step[0]), QImage::Format_RGB32);
            QPainter p(&target);
            p.drawImage(0, 0, image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        });
        char stage[32];
        std::snprintf(stage, sizeof stage, "paint %dx%d", size.width(), size.height());
        row(stage, view, bare);
    }
    // The picture alone, its file alone (temporary name, renamed), then both together.
    stru_saveImage job;
    job.dir = dir;
    const Timing picture = measure(iterations, [&] { r.view->SaveFailImage(job); });
    const Timing barePicture = measure(iterations, [&] {
        const cv::Mat px = converted(r.frame);
        job.image = QImage(px.data, px.cols, px.rows, int(px.step[0]), QImage::Format_RGB32).copy();
    });
    row("result", picture, barePicture);
    r.view->SaveFailImage(job);
    int n = 0;
    const Timing file = measure(iterations, [&] {
        job.name = QStringLiteral("view%1").arg(n++ % 4);
        SaveImageWorker::writeJpeg(job);
    });
    const Timing bareFile = measure(iterations, [&] {
        job.image.save(QStringLiteral("%1/bare%2.jpg").arg(dir).arg(n++ % 4), "JPG");
    });
    row("jpeg file", file, bareFile);
    const Timing both = measure(iterations, [&] {
        job.name = QStringLiteral("view%1").arg(n++ % 4);
        r.view->SaveFailImage(job);
        SaveImageWorker::writeJpeg(job);
    });
    const Timing bareBoth = measure(iterations, [&] {
        const cv::Mat px = converted(r.frame);
        const QImage image = QImage(px.data, px.cols, px.rows, int(px.step[0]), QImage::Format_RGB32).copy();
        image.save(QStringLiteral("%1/bare%2.jpg").arg(dir).arg(n++ % 4), "JPG");
    });
    row("result+jpeg", both, bareBoth);
}

} // namespace

int main(int argc, char** argv)
{
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    gShowW = 1920;
    gShowH = 1080;
    gDNum = 2;
    numCamera = 1;
    gSource = -1;
    gLan = 1;
    fillLanguageTable();
    WizardPara para;
    para.defectArea = 100;
    para.filterSize = 3;
    gpWPara = &para;
    RiZuDovezo win;
    QTimer showing;
    showing.start(100000);
    win.showTimer = &showing;
    win.resultState = 1;

    std::printf("camera view: %d warm runs per stage; ratio = view median / bare median\n", iterations);
    config(false, iterations, dir.path());
    config(true, iterations, dir.path());
    gpWPara = nullptr;
    return 0;
}
