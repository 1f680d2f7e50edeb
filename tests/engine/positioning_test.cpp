// Positioning: the part found in a frame and the frame moved (and turned) back onto the template.
#include "enginerig.h"

#include "core/imagegeometry.h"
#include "mainwin/rizudovezo.h"
#include "platform/vision/synthscene.h"

#include <QRegularExpression>
#include <QtGlobal>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace {

constexpr int W = 640, H = 480;

// Info lines the engine writes while the object lives.
class InfoLines {
public:
    InfoLines() { previous_ = qInstallMessageHandler(collect); }
    ~InfoLines() { qInstallMessageHandler(previous_); }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }

private:
    static void collect(QtMsgType type, const QMessageLogContext&, const QString& msg)
    {
        if (type == QtInfoMsg)
            lines() << msg;
    }
    QtMessageHandler previous_;
};

struct Mould {
    cv::Mat scene;  // clean scene
    cv::Mat tpl;    // template slot 0: the scene as the camera saw it
};

Mould mould(uint64_t seed = 4)
{
    synth::SceneLayout layout;
    layout.width = W;
    layout.height = H;
    layout.seed = seed;
    Mould m;
    m.scene = synth::mould(layout).image;
    synth::Lighting cam;
    cam.noise = 3;
    m.tpl = synth::render(m.scene, cv::Mat::eye(3, 3, CV_64F), cam, {}, seed + 1);
    return m;
}

cv::Mat frame(const Mould& m, double dx, double dy, double angle = 0, uint64_t seed = 9)
{
    synth::Pose pose;
    pose.dx = dx;
    pose.dy = dy;
    pose.angle = angle;
    synth::Lighting cam;
    cam.noise = 3;
    return synth::render(m.scene, synth::homography(pose, m.scene.size()), cam, {}, seed);
}

double meanDiff(const cv::Mat& a, const cv::Mat& b, const cv::Rect& r)
{
    cv::Mat d;
    cv::absdiff(a(r), b(r), d);
    return cv::mean(d)[0];
}

// A rig with positioning on for detection d, the template in slot 0.
void positioning(EngineRig& rig, const Mould& m, int d, int maxOffset, int rotateAngle)
{
    rig.para.motionCorrect = 0;
    rig.para.maxOffset = maxOffset;
    rig.para.rotateAngle = rotateAngle;
    rig.para.accuracy = 5;
    rig.para.zoomLayers = 5;
    rig.setTemplate(d, 0, m.tpl);
}

const cv::Rect kCentre(W / 4, H / 4, W / 2, H / 2);
const cv::Rect kInner(W / 4 + 20, H / 4 + 20, W / 2 - 40, H / 2 - 40);

} // namespace

TEST(EnginePositioning, ContrastAndLayersFollowTheStoredOffset)
{
    struct Case {
        int maxOffset, zoomLayers, contrast, layers;
    };
    const Case cases[] = {{1, 5, 255, 5},      {8000, 5, 255, 5},    {8000, 0, 255, 10}, {100, 0, 255, 10},
                          {8001, 5, 1, 5},     {8010, 0, 10, 0},     {8254, 3, 254, 3},  {8255, 5, 30, 5},
                          {8255, 0, 30, 0}};
    for (const Case& c : cases) {
        const CammerRecong::ShapeTuning t = CammerRecong::shapeTuning(c.maxOffset, c.zoomLayers);
        EXPECT_EQ(t.contrast, c.contrast) << c.maxOffset << "/" << c.zoomLayers;
        EXPECT_EQ(t.zoomLayers, c.layers) << c.maxOffset << "/" << c.zoomLayers;
    }
}

TEST(EnginePositioning, ModelAreaReferencePointAndSearchRectangle)
{
    const Mould m = mould();
    struct Case {
        const char* what;
        int maxOffset;
        std::vector<QRect> positionRois;  // inclusive corners
        cv::Point centre;
        cv::Rect search;
    };
    const Case cases[] = {
        {"no position ROI: the centre half", 50, {}, {320, 240}, {110, 70, 420, 340}},
        {"offset 8010: the whole frame", 8010, {}, {320, 240}, {0, 0, W, H}},
        {"a position ROI, margin clipped by the frame", 40, {QRect(QPoint(20, 30), QPoint(219, 179))}, {120, 105},
         {0, 0, 260, 220}},
        {"two position ROIs: the first counts", 10,
         {QRect(QPoint(300, 200), QPoint(399, 299)), QRect(QPoint(20, 30), QPoint(219, 179))}, {350, 250},
         {290, 190, 120, 120}},
    };
    for (const Case& c : cases) {
        EngineRig rig(W, H);
        positioning(rig, m, 0, c.maxOffset, 0);
        rig.addRect(0, QRect(QPoint(5, 5), QPoint(60, 60)), ROI_DEFECT, 45, 100, 3);
        for (const QRect& r : c.positionRois)
            rig.addRect(0, r, ROI_POSITION);
        CammerRecong& e = rig.engine();
        e.CreateShape(0);
        EXPECT_TRUE(e.shapeModels[0].IsValid()) << c.what;
        EXPECT_EQ(e.modelCenterX[0], c.centre.x) << c.what;
        EXPECT_EQ(e.modelCenterY[0], c.centre.y) << c.what;
        EXPECT_EQ(e.searchRects[0], c.search) << c.what;
    }
}

TEST(EnginePositioning, OffSettingsAndColourLeaveTheFrameAsItIs)
{
    const Mould m = mould();
    const cv::Mat shifted = frame(m, 12.0, -7.0);
    struct Case {
        const char* what;
        int motionCorrect;
        bool colour;
        bool build;  // the model was built
    };
    const Case cases[] = {{"positioning off", -1, false, false},
                          {"positioning switched off after the model was built", -1, false, true},
                          {"colour camera", 0, true, false}};
    for (const Case& c : cases) {
        EngineRig rig(W, H, c.colour);
        cv::Mat tpl = m.tpl, img = shifted;
        if (c.colour) {
            cv::cvtColor(m.tpl, tpl, cv::COLOR_GRAY2BGRA);
            cv::cvtColor(shifted, img, cv::COLOR_GRAY2BGRA);
        }
        positioning(rig, {m.scene, tpl}, 0, 100, 0);
        rig.para.isDetectEnabled[0] = c.build && !c.colour ? 1 : 0;
        CammerRecong& e = rig.engine();
        EXPECT_EQ(e.shapeModels[0].IsValid(), c.build) << c.what;
        rig.para.motionCorrect = c.motionCorrect;
        e.CreateShape(0);
        EXPECT_EQ(e.shapeModels[0].IsValid(), c.build) << c.what;
        img.copyTo(rig.view.homographyBuffer);
        e.ShapeMatch();
        EXPECT_EQ(cv::norm(rig.view.alignedBuffer, img, cv::NORM_INF), 0.0) << c.what;
    }
}

TEST(EnginePositioning, AShiftedPartIsMovedBackOntoTheTemplate)
{
    const Mould m = mould();
    RiZuDovezo win;
    struct Case {
        double dx, dy;
        int maxOffset;
    };
    const Case cases[] = {{0, 0, 50}, {12.4, -7.6, 50}, {-31.0, 22.3, 50}, {48.6, 35.2, 8000}, {-3.5, 0.5, 8010}};
    for (const Case& c : cases) {
        InfoLines log;
        InfoLines::lines().clear();
        EngineRig rig(W, H);
        positioning(rig, m, 0, c.maxOffset, 0);
        CammerRecong& e = rig.engine();
        e.CreateShape(0);
        const cv::Mat img = frame(m, c.dx, c.dy);
        img.copyTo(rig.view.homographyBuffer);
        win.currentDetect = 0;
        e.ShapeMatch();
        EXPECT_LT(meanDiff(rig.view.alignedBuffer, m.tpl, kInner), 6.0) << c.dx << "," << c.dy;
        // Shift only: the aligned frame is the frame moved by whole pixels.
        const int dx = int(std::lround(-c.dx)), dy = int(std::lround(-c.dy));
        cv::Mat moved;
        bool exact = false;
        for (int ey = -1; ey <= 1 && !exact; ++ey)
            for (int ex = -1; ex <= 1 && !exact; ++ex) {
                MoveImage(img, moved, dx + ex, dy + ey);
                exact = cv::norm(moved, rig.view.alignedBuffer, cv::NORM_INF) == 0;
            }
        EXPECT_TRUE(exact) << c.dx << "," << c.dy;
        ASSERT_EQ(InfoLines::lines().size(), 1);
        const QString line = InfoLines::lines()[0];
        EXPECT_TRUE(line.startsWith("OK运行时间")) << line.toStdString();
        EXPECT_TRUE(line.contains(QString("x:  %1").arg(dx)) || line.contains(QString("x:  %1").arg(dx - 1)) ||
                    line.contains(QString("x:  %1").arg(dx + 1)))
            << line.toStdString();
        // instances found: the part alone, or beside it a repeat far enough off to be told apart
        const QRegularExpressionMatch count = QRegularExpression("s: (\\d+)$").match(line);
        ASSERT_TRUE(count.hasMatch()) << line.toStdString();
        const int instances = count.captured(1).toInt();
        EXPECT_GE(instances, 1) << line.toStdString();
        if (std::hypot(c.dx, c.dy) < kCentre.height / 4.0) {
            EXPECT_EQ(instances, 1) << line.toStdString();
        }
    }
}

TEST(EnginePositioning, ATurnedPartIsTurnedBackWithARotationRange)
{
    const Mould m = mould();
    RiZuDovezo win;
    struct Case {
        int rotateAngle;
        double angle, dx, dy;
    };
    const Case cases[] = {{30, 12.0, 6.5, -4.5}, {30, -25.0, -10.0, 3.0}, {180, 150.0, 4.0, 8.0},
                          {180, -91.0, -2.0, -6.0}};
    for (const Case& c : cases) {
        EngineRig rig(W, H);
        positioning(rig, m, 0, 8000, c.rotateAngle);
        CammerRecong& e = rig.engine();
        e.CreateShape(0);
        const cv::Mat img = frame(m, c.dx, c.dy, c.angle);
        img.copyTo(rig.view.homographyBuffer);
        e.ShapeMatch();
        EXPECT_GT(meanDiff(img, m.tpl, kInner), 15.0);
        EXPECT_LT(meanDiff(rig.view.alignedBuffer, m.tpl, kInner), 6.0) << c.angle;
    }
}

TEST(EnginePositioning, WithoutARotationRangeOnlyTheShiftIsApplied)
{
    // A turned part under rotateAngle 0: the frame is moved by whole pixels and not turned.
    const Mould m = mould();
    RiZuDovezo win;
    EngineRig rig(W, H);
    positioning(rig, m, 0, 60, 0);
    CammerRecong& e = rig.engine();
    e.CreateShape(0);
    const cv::Mat img = frame(m, 5.0, 3.0, 1.0);
    img.copyTo(rig.view.homographyBuffer);
    e.ShapeMatch();
    bool moved = false;
    for (int dy = -8; dy <= 2 && !moved; ++dy)
        for (int dx = -10; dx <= 0 && !moved; ++dx) {
            cv::Mat m2;
            MoveImage(img, m2, dx, dy);
            moved = cv::norm(m2, rig.view.alignedBuffer, cv::NORM_INF) == 0;
        }
    EXPECT_TRUE(moved);
}

TEST(EnginePositioning, AMissingPartLeavesTheFrameUnalignedAndLogsIt)
{
    const Mould m = mould();
    RiZuDovezo win;
    InfoLines log;
    InfoLines::lines().clear();
    EngineRig rig(W, H);
    positioning(rig, m, 0, 40, 30);
    CammerRecong& e = rig.engine();
    e.CreateShape(0);
    // Bare plate where the part should be, and 40 pixels around it.
    cv::Mat img = frame(m, 0, 0);
    const cv::Rect cover = (kCentre - cv::Point(40, 40)) + cv::Size(80, 80);
    cv::Mat plate(cover.size(), CV_8UC1);
    cv::RNG(3).fill(plate, cv::RNG::NORMAL, 160, 3);
    plate.copyTo(img(cover));
    img.copyTo(rig.view.homographyBuffer);
    rig.view.alignedBuffer.setTo(77);
    e.ShapeMatch();
    EXPECT_EQ(cv::norm(rig.view.alignedBuffer, img, cv::NORM_INF), 0.0);
    ASSERT_EQ(InfoLines::lines().size(), 1);
    EXPECT_TRUE(InfoLines::lines()[0].startsWith("NG运行时间")) << InfoLines::lines()[0].toStdString();
}

TEST(EnginePositioning, TheMainWindowsCurrentDetectionChoosesTheModel)
{
    // Detection 1 has the model; detection 0 has none (positioning was built for 1 only).
    const Mould m = mould();
    RiZuDovezo win;
    EngineRig rig(W, H);
    positioning(rig, m, 1, 50, 0);
    CammerRecong& e = rig.engine();
    e.CreateShape(1);
    ASSERT_FALSE(e.shapeModels[0].IsValid());
    const cv::Mat img = frame(m, 9.0, 6.0);
    for (int d : {0, 1}) {
        img.copyTo(rig.view.homographyBuffer);
        win.currentDetect = d;
        e.ShapeMatch();
        const bool copied = cv::norm(rig.view.alignedBuffer, img, cv::NORM_INF) == 0;
        EXPECT_EQ(copied, d == 0) << d;
    }
}

TEST(EnginePositioning, PositioningTurnsAShiftedGoodPartFromNgIntoOk)
{
    // What positioning is for: defect ROIs judge a part that lies 15 pixels off where the
    // template shows it. Unmoved, every edge is a flaw; moved back, the part is good.
    const Mould m = mould();
    RiZuDovezo win;
    for (int motionCorrect : {-1, 0}) {
        EngineLog log;
        EngineRig rig(W, H);
        positioning(rig, m, 0, 60, 0);
        rig.para.motionCorrect = motionCorrect;
        rig.addRect(0, QRect(QPoint(200, 150), QPoint(439, 329)), ROI_DEFECT, 45, 100, 3);
        rig.engine().CreateShape(0);
        rig.engine().VarTrain(0);
        rig.runOn(0, frame(m, 15.3, -9.6));
        EXPECT_EQ(rig.view.allOk, motionCorrect == 0) << motionCorrect << " value " << rig.view.roiValue[0][0];
    }
}

namespace {

// A 3 x 1 mould as the factory offset sees it: the whole frame searched for the model taught on
// cavity 0, defect ROIs on cavities 0 and 1 with the defaults.
struct ThreeCavities {
    explicit ThreeCavities(EngineRig& rig, int rotateAngle)
    {
        const synth::Scene s = synth::mould(synth::sized(W, H, 3, 1, false, 31));
        scene = s.image;
        cavities = s.cavities;
        synth::Lighting cam;
        cam.noise = 3;
        rig.para.motionCorrect = 0;
        rig.para.maxOffset = 8000;
        rig.para.rotateAngle = rotateAngle;
        rig.para.accuracy = 5;
        rig.setTemplate(0, 0, synth::render(scene, cv::Mat::eye(3, 3, CV_64F), cam, {}, 32));
        const cv::Rect c0 = cavities[0];
        rig.addRect(0, QRect(c0.x, c0.y, c0.width, c0.height), ROI_POSITION);
        for (int k : {0, 1}) {
            const cv::Rect r = cavities[size_t(k)] + cv::Point(-6, -6) + cv::Size(12, 12);
            rig.addRect(0, QRect(r.x, r.y, r.width, r.height), ROI_DEFECT, 45, 100, 3);
        }
        rig.engine().CreateShape(0);
        rig.engine().VarTrain(0);
    }
    cv::Mat frame(const cv::Mat& shown, double dx, double dy, uint64_t seed) const
    {
        synth::Pose pose;
        pose.dx = dx;
        pose.dy = dy;
        synth::Lighting cam;
        cam.noise = 3;
        return synth::render(shown, synth::homography(pose, shown.size()), cam, {}, seed);
    }
    cv::Mat scene;
    std::vector<cv::Rect> cavities;
};

} // namespace

TEST(EnginePositioning, APartStuckInTheTaughtCavityIsNeverPositionedOntoItsNeighbour)
{
    // A flat grey part stuck in cavity 0 hides the model; cavities 1 and 2 show it one and two
    // pitches away. Moving the frame by a pitch would let cavity 0's ROI look at the clean
    // cavity 1: the part counts as missing instead, the frame is judged where it lies.
    RiZuDovezo win;
    for (int rotateAngle : {0, 30}) {
        EngineLog log;
        InfoLines info;
        EngineRig rig(W, H);
        const ThreeCavities m(rig, rotateAngle);
        const cv::Mat stuck = synth::changed(m.scene, {synth::cover(m.cavities[0], 128)});
        for (const cv::Point2d& at : {cv::Point2d(0, 0), cv::Point2d(4.4, -2.7)}) {
            InfoLines::lines().clear();
            const cv::Mat f = m.frame(stuck, at.x, at.y, 33);
            // what the search finds best: a neighbour, a pitch or two away
            int xs[1], ys[1];
            double n = 0, angles[1];
            cv::Mat whole = f.clone();
            ASSERT_TRUE(rig.engine().shapeModels[0].Find(whole, 0, xs, ys, &n, angles));
            EXPECT_GT(std::abs(xs[0]), m.cavities[1].x - m.cavities[0].x - 10) << rotateAngle;
            rig.runOn(0, f);
            EXPECT_FALSE(rig.view.allOk) << rotateAngle;
            EXPECT_FALSE(rig.view.roiOk[0][1]) << rotateAngle << " cavity 0's ROI sees the stuck part";
            if (at == cv::Point2d(0, 0)) {  // a part lying where it was taught is judged OK where it lies
                EXPECT_TRUE(rig.view.roiOk[0][2]) << rotateAngle << " cavity 1's ROI sees cavity 1";
            }
            EXPECT_EQ(cv::norm(rig.view.alignedBuffer, f, cv::NORM_INF), 0.0) << rotateAngle;
            ASSERT_EQ(InfoLines::lines().size(), 1);
            EXPECT_TRUE(InfoLines::lines()[0].startsWith("NG运行时间")) << InfoLines::lines()[0].toStdString();
        }
        // the nearest repeat of the model in the template is one cavity pitch away
        EXPECT_NEAR(rig.engine().repeatDistance[0], m.cavities[1].x - m.cavities[0].x, 2.0);
    }
}

TEST(EnginePositioning, OfSeveralInstancesTheOneNearestTheTaughtPlaceCounts)
{
    // Cavity 0 is there but a foreign object covers part of it, so its neighbours match the
    // model better. Positioning takes cavity 0 all the same, and its ROI finds the object.
    RiZuDovezo win;
    EngineLog log;
    InfoLines info;
    InfoLines::lines().clear();
    EngineRig rig(W, H);
    const ThreeCavities m(rig, 0);
    const cv::Rect c0 = m.cavities[0];
    const cv::Rect object(c0.x, c0.y + c0.height / 2, c0.width * 6 / 10, c0.height / 3);
    const cv::Mat f = m.frame(synth::changed(m.scene, {synth::cover(object, 200)}), -5.3, 3.6, 34);
    int xs[1], ys[1];
    double n = 0, angles[1];
    cv::Mat whole = f.clone();
    ASSERT_TRUE(rig.engine().shapeModels[0].Find(whole, 0, xs, ys, &n, angles));
    ASSERT_GT(std::abs(xs[0]), (m.cavities[1].x - c0.x) / 2) << "the best instance is a neighbour";
    rig.runOn(0, f);
    ASSERT_EQ(InfoLines::lines().size(), 1);
    const QString line = InfoLines::lines()[0];
    EXPECT_TRUE(line.startsWith("OK运行时间")) << line.toStdString();
    EXPECT_TRUE(line.contains("x:  5 ") || line.contains("x:  6 ")) << line.toStdString();
    EXPECT_LT(meanDiff(rig.view.alignedBuffer, rig.view.templates[0][0], m.cavities[1]), 6.0);
    EXPECT_FALSE(rig.view.roiOk[0][1]);
    EXPECT_TRUE(rig.view.roiOk[0][2]);

    // the same mould without the object: moved back and judged OK
    rig.runOn(0, m.frame(m.scene, -5.3, 3.6, 35));
    EXPECT_TRUE(rig.view.allOk);
}
