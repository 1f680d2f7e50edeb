// The ROI editor's calls into the engine: the live preview of the selected ROI and the
// generation of ROIs on every cavity like the sample ones.
#include "enginerig.h"

#include "core/globals.h"
#include "platform/vision/synthscene.h"

#include <QCoreApplication>
#include <QEvent>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The editing set: a second parameter set, shared by the tests of this process (it is large).
CammerSingleton& editSet(EngineRig& rig)
{
    static CammerSingleton* set = new CammerSingleton(0, &rig.view);
    set->owner = &rig.view;
    for (int d = 0; d < 8; ++d)
        set->roiCount[d] = 0;
    rig.view.editParams = set;
    return *set;
}

// ROIs of the editing set, given in screen coordinates of the view (its divisors apply).
int addEdit(EngineRig& rig, int d, int kind, int type, int p1, int p2, int p3)
{
    CammerSingleton& s = *rig.view.editParams;
    const int i = s.roiCount[d]++;
    s.shapeType[d][i] = kind;
    s.roiType[d][i] = type;
    s.param1[d][i] = p1;
    s.param2[d][i] = p2;
    s.param3[d][i] = p3;
    return i;
}

int editRect(EngineRig& rig, int d, QRect screen, int type, int p1 = 0, int p2 = 0, int p3 = 0)
{
    const int i = addEdit(rig, d, CammerSingleton::ShapeRect, type, p1, p2, p3);
    ClustomRect& r = rig.view.editParams->rect[d][i];
    r.rect = screen;
    r.setShowA(rig.view.screenScaleX, rig.view.screenScaleY);
    r.setImageRect();
    rig.view.editMasks[d][i] = r.UpdateMask();
    return i;
}

int editRing(EngineRig& rig, int d, QPoint centre, int radius, int inner, int type, int p1 = 0, int p2 = 0, int p3 = 0)
{
    const int i = addEdit(rig, d, CammerSingleton::ShapeCircle, type, p1, p2, p3);
    Circle& c = rig.view.editParams->circle[d][i];
    c.centerX = centre.x();
    c.centerY = centre.y();
    c.radius = radius;
    c.innerRadius = inner;
    c.UpdateRect();
    c.setShowA(rig.view.screenScaleX, rig.view.screenScaleY);
    c.setImageRect();
    rig.view.editMasks[d][i] = c.UpdateMask();
    return i;
}

int editPolygon(EngineRig& rig, int d, const std::vector<QPoint>& pts, int type, int p1 = 0, int p2 = 0, int p3 = 0)
{
    const int i = addEdit(rig, d, CammerSingleton::ShapePolygon, type, p1, p2, p3);
    RePolygon& p = rig.view.editParams->polygon[d][i];
    p.count = int(pts.size());
    for (size_t k = 0; k < pts.size(); ++k)
        p.points[k] = pts[k];
    p.setShowA(rig.view.screenScaleX, rig.view.screenScaleY);
    p.setImageRect();
    rig.view.editMasks[d][i] = p.UpdateMask();
    return i;
}

QRect imageRectOf(const CammerSingleton& s, int d, int i)
{
    switch (s.shapeType[d][i]) {
    case CammerSingleton::ShapeRect:
        return s.rect[d][i].imageRect;
    case CammerSingleton::ShapeCircle:
        return s.circle[d][i].imageRect;
    default:
        return s.polygon[d][i].imageRect;
    }
}

// Counts the paint events of a widget shown on the offscreen screen.
class Paints : public QObject {
public:
    explicit Paints(QWidget* w) : w_(w)
    {
        w->resize(64, 48);
        w->show();
        w->installEventFilter(this);
        QCoreApplication::processEvents();
        n_ = 0;
    }
    ~Paints() override
    {
        w_->removeEventFilter(this);
        w_->hide();
    }
    int count()
    {
        QCoreApplication::processEvents();
        return n_;
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++n_;
        return false;
    }

private:
    QWidget* w_;
    int n_ = 0;
};

// A mould plate of cols x rows identical cavities, as the camera saw it.
struct Plate {
    synth::Scene scene;
    cv::Mat tpl;
};

Plate plate(int w, int h, int cols, int rows, uint64_t seed = 21)
{
    synth::SceneLayout layout;
    layout.width = w;
    layout.height = h;
    layout.cavitiesX = cols;
    layout.cavitiesY = rows;
    layout.seed = seed;
    Plate p;
    p.scene = synth::mould(layout);
    synth::Lighting cam;
    cam.noise = 2;
    p.tpl = synth::render(p.scene.image, cv::Mat::eye(3, 3, CV_64F), cam, {}, seed);
    return p;
}

QRect toScreen(const EngineRig& rig, const cv::Rect& r)
{
    const float sx = rig.view.screenScaleX, sy = rig.view.screenScaleY;
    return QRect(QPoint(int(std::lround(r.x * sx)), int(std::lround(r.y * sy))),
                 QPoint(int(std::lround((r.x + r.width) * sx)) - 1, int(std::lround((r.y + r.height) * sy)) - 1));
}

// Which cavity each ROI of detection d covers (its image rectangle's centre within tol pixels
// of the cavity's centre), -1 for none.
std::vector<int> cavityOf(const CammerSingleton& s, int d, const std::vector<cv::Rect>& cavities, double tol)
{
    std::vector<int> out;
    for (int i = 0; i < s.roiCount[d]; ++i) {
        const QRect r = imageRectOf(s, d, i);
        const double x = r.left() + r.width() / 2.0, y = r.top() + r.height() / 2.0;
        int hit = -1;
        for (size_t c = 0; c < cavities.size(); ++c) {
            const cv::Rect& cv_ = cavities[c];
            if (std::hypot(x - (cv_.x + cv_.width / 2.0), y - (cv_.y + cv_.height / 2.0)) <= tol)
                hit = int(c);
        }
        out.push_back(hit);
    }
    return out;
}

} // namespace

// ---- live test ----

TEST(EngineLiveTest, BandTypesShowTheirValueAndOverlayOnTheShownTemplate)
{
    constexpr int W = 160, H = 120;
    // The shown template (slot 2): a dark 20 x 20 square and a bright 10 x 10 one inside the ROI.
    // The opening with minSpot 3 takes the four corner pixels off each.
    cv::Mat shown(H, W, CV_8UC1, cv::Scalar(120));
    shown(cv::Rect(30, 30, 20, 20)).setTo(20);
    shown(cv::Rect(70, 40, 10, 10)).setTo(240);
    struct Case {
        const char* what;
        int type, p1, p2, p3;
        int value;
        int overlay;  // NG pixels painted
    };
    const Case cases[] = {
        {"spot band 0..50 (stored reversed)", ROI_SPOT, 0, 10000, (0 << 8) | 50, 396, 396},
        {"spot band 200..255", ROI_SPOT, 0, 10000, (255 << 8) | 200, 96, 96},
        {"black area", ROI_BLACK_AREA, 50, 0, 10000, 396, 396},
        {"white area", ROI_WHITE_AREA, 200, 0, 10000, 96, 96},
        {"black count", ROI_BLACK_COUNT, 50, 0 | (9 << 16), 1, 1, 396},
        {"white count, specks below the opening", ROI_WHITE_COUNT, 200, 9 << 16, 6, 0, 0},
        {"colour spot on a grey camera", ROI_COLOR_SPOT, 0 | (255 << 16), 0 | (255 << 16), 0 | (255 << 16), 0, 0},
        {"defect: nothing to preview", ROI_DEFECT, 45, 100, 3, 0, 0},
        {"similarity: nothing to preview", ROI_SIMILARITY, 80, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EngineRig rig(W, H);
        CammerSingleton& es = editSet(rig);
        rig.setTemplate(0, 2, shown);
        rig.view.currentTemplate = 2;
        // The running set has another ROI in that slot: the preview uses the editing set.
        rig.addRect(0, QRect(QPoint(100, 80), QPoint(150, 110)), ROI_SPOT, 0, 10000, 255 << 8);
        const int i = editRect(rig, 0, QRect(QPoint(20, 20), QPoint(99, 79)), c.type, c.p1, c.p2, c.p3);
        rig.engine().VarTrain(0);
        rig.view.ngOverlay.setTo(255);  // what an earlier run left
        rig.view.roiValue[0][i] = 777;
        rig.view.alarmRects[0][i][0].x1 = 5;
        rig.view.overlayShown = false;
        rig.engine().RunTest(0, i);
        EXPECT_EQ(rig.view.roiValue[0][i], c.value) << c.what;
        EXPECT_EQ(cv::countNonZero(rig.view.ngOverlay), c.overlay) << c.what;
        EXPECT_EQ(cv::countNonZero(rig.view.ngOverlay(cv::Rect(20, 20, 80, 60))), c.overlay) << c.what;
        EXPECT_EQ(rig.view.alarmRects[0][i][0].x1, 0) << c.what;
        const bool band = c.type != ROI_DEFECT && c.type != ROI_SIMILARITY;
        EXPECT_EQ(rig.view.overlayShown, band) << c.what;
        EXPECT_EQ(es.roiCount[0], 1);
    }
}

TEST(EngineLiveTest, CountPreviewClearsOneStepBeforeTheEvaluation)
{
    // A count ROI 10 pixels high: the preview counts with k = 5 and shows 0 with k = 7, while
    // the evaluation still counts with k = 7.
    constexpr int W = 120, H = 60;
    cv::Mat img(H, W, CV_8UC1, cv::Scalar(20));
    for (int b = 0; b < 4; ++b)
        img(cv::Rect(14 + b * 22, 21, 8, 8)).setTo(250);
    struct Case {
        int p3;
        int preview, evaluation;
    };
    for (const Case& c : {Case{2, 4, 4}, Case{3, 0, 4}}) {
        EngineLog log;
        EngineRig rig(W, H);
        editSet(rig);
        rig.setTemplate(0, 0, img);
        const QRect r(QPoint(10, 20), QPoint(109, 29));  // 100 x 10
        const int i = editRect(rig, 0, r, ROI_WHITE_COUNT, 200, 0 | (100 << 16), c.p3);
        rig.addRect(0, r, ROI_WHITE_COUNT, 200, 0 | (100 << 16), c.p3);
        rig.engine().VarTrain(0);
        rig.engine().RunTest(0, i);
        EXPECT_EQ(rig.view.roiValue[0][i], c.preview) << c.p3;
        rig.runOn(0, img);
        EXPECT_EQ(rig.view.roiValue[0][i], c.evaluation) << c.p3;
    }
}

TEST(EngineLiveTest, ColourCameraPreviewsGreyTypesOnTheHueBufferLeftBehind)
{
    constexpr int W = 100, H = 80;
    EngineRig rig(W, H, true);
    editSet(rig);
    // The shown template is all black; the hue buffer still holds a bright square.
    rig.setTemplate(0, 0, cv::Mat(H, W, CV_8UC4, cv::Scalar(0, 0, 0, 0)));
    rig.view.hueBuffer.setTo(10);
    rig.view.hueBuffer(cv::Rect(30, 30, 12, 12)).setTo(220);
    const int i = editRect(rig, 0, QRect(QPoint(10, 10), QPoint(89, 69)), ROI_WHITE_AREA, 200, 0, 10000);
    rig.engine().RunTest(0, i);
    EXPECT_EQ(rig.view.roiValue[0][i], 140);  // 12 x 12 less the corners the opening takes
    // A colour spot measures the shown template's channels: black lies in the ranges 0..10.
    const int j = editRect(rig, 0, QRect(QPoint(10, 10), QPoint(29, 29)), ROI_COLOR_SPOT, 10 << 16, 10 << 16, 10 << 16);
    rig.engine().RunTest(0, j);
    EXPECT_EQ(rig.view.roiValue[0][j], 400);
}

TEST(EngineLiveTest, WithoutASelectedRoiNothingIsTouched)
{
    constexpr int W = 80, H = 60;
    EngineRig rig(W, H);
    editSet(rig);
    rig.setTemplate(0, 0, cv::Mat(H, W, CV_8UC1, cv::Scalar(0)));
    const int i = editRect(rig, 0, QRect(QPoint(10, 10), QPoint(40, 40)), ROI_BLACK_AREA, 50, 0, 10000);
    Paints paints(&rig.view);
    rig.view.ngOverlay.setTo(255);
    rig.view.roiValue[0][i] = 5;
    for (int roi : {-1, -7, 100, 1000}) {
        rig.engine().RunTest(0, roi);
        EXPECT_EQ(cv::countNonZero(rig.view.ngOverlay), W * H) << roi;
        EXPECT_EQ(rig.view.roiValue[0][i], 5) << roi;
    }
    EXPECT_EQ(paints.count(), 0);
    // An ROI slot past the detection's count: overlay and value cleared, no repaint.
    rig.view.roiValue[0][3] = 9;
    rig.engine().RunTest(0, 3);
    EXPECT_EQ(cv::countNonZero(rig.view.ngOverlay), 0);
    EXPECT_EQ(rig.view.roiValue[0][3], 0);
    EXPECT_FALSE(rig.view.overlayShown);
    EXPECT_EQ(paints.count(), 0);
    rig.engine().RunTest(0, i);
    EXPECT_EQ(rig.view.roiValue[0][i], 31 * 31);
    EXPECT_GT(paints.count(), 0);
}

// ---- ROI generation ----

TEST(EngineGenRoi, OneSampleOnAGridOfTwelveCavitiesGivesTwelveRois)
{
    // Screens of 1:1, 1.5:1 and 2:1 against the 640 x 480 image: copies land on the cavities in
    // image pixels whatever the view's divisors.
    const Plate p = plate(640, 480, 4, 3);
    struct Case {
        int showW, showH;
        int kind;
    };
    const Case cases[] = {{640, 480, CammerSingleton::ShapeRect}, {960, 720, CammerSingleton::ShapeRect},
                          {1280, 960, CammerSingleton::ShapeCircle}, {960, 600, CammerSingleton::ShapePolygon}};
    for (const Case& c : cases) {
        EngineRig rig(640, 480);
        gShowW = c.showW;
        gShowH = c.showH;
        rig.view.setFrameGeometry(640, 480, false);
        CammerSingleton& es = editSet(rig);
        rig.setTemplate(0, 0, p.tpl);
        rig.view.currentTemplate = 0;
        const cv::Rect cav = p.scene.cavities[6];
        // Something else in slot 20: slots above the generated ones stay as they were.
        editRect(rig, 0, QRect(5, 5, 20, 20), ROI_SPOT, 1, 2, 3);
        es.roiCount[0] = 0;
        const float sx = rig.view.screenScaleX, sy = rig.view.screenScaleY;
        if (c.kind == CammerSingleton::ShapeRect) {
            editRect(rig, 0, toScreen(rig, cav), ROI_WHITE_AREA, 200, 10, 5000);
        } else if (c.kind == CammerSingleton::ShapeCircle) {
            const int r = int(std::lround(cav.width / 2.0 * sx));
            editRing(rig, 0, QPoint(int(std::lround((cav.x + cav.width / 2.0) * sx)), int(std::lround((cav.y + cav.height / 2.0) * sy))),
                     r, r / 3, ROI_WHITE_AREA, 200, 10, 5000);
        } else {
            const cv::Point a(int(std::lround(cav.x * sx)), int(std::lround(cav.y * sy)));
            const int w = int(std::lround(cav.width * sx)), h = int(std::lround(cav.height * sy));
            editPolygon(rig, 0, {QPoint(a.x, a.y), QPoint(a.x + w, a.y), QPoint(a.x + w, a.y + h / 2),
                                 QPoint(a.x + w / 2, a.y + h), QPoint(a.x, a.y + h)},
                        ROI_WHITE_AREA, 200, 10, 5000);
        }
        const QRect sampleRect = imageRectOf(es, 0, 0);
        rig.view.currentRoi = 0;
        rig.engine().GenROI(0);
        ASSERT_EQ(es.roiCount[0], 12) << c.showW;
        const std::vector<int> hit = cavityOf(es, 0, p.scene.cavities, 2.5);
        std::vector<int> seen(12, 0);
        for (int i = 0; i < 12; ++i) {
            ASSERT_GE(hit[size_t(i)], 0) << "ROI " << i << " at " << c.showW;
            ++seen[size_t(hit[size_t(i)])];
            EXPECT_EQ(es.shapeType[0][i], c.kind);
            EXPECT_EQ(es.roiType[0][i], ROI_WHITE_AREA);
            EXPECT_EQ(es.param1[0][i], 200);
            EXPECT_EQ(es.param2[0][i], 10);
            EXPECT_EQ(es.param3[0][i], 5000);
            const QRect r = imageRectOf(es, 0, i);
            EXPECT_NEAR(r.width(), sampleRect.width(), 1) << i;
            EXPECT_NEAR(r.height(), sampleRect.height(), 1) << i;
            const cv::Mat& m = rig.view.editMasks[0][i];
            EXPECT_EQ(m.cols, r.width()) << i;
            EXPECT_EQ(m.rows, r.height()) << i;
            EXPECT_GT(cv::countNonZero(m), 0) << i;
        }
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(seen[size_t(k)], 1) << "cavity " << k << " at " << c.showW;
        EXPECT_EQ(rig.view.currentRoi, -1);
    }
}

TEST(EngineGenRoi, TwoSamplesShareTheTemplateLeftAndRight)
{
    // Two kinds of cavity: 3 x 2 small ones on the left, a 2 x 2 grid of others on the right.
    Plate left = plate(320, 480, 2, 3, 5);
    Plate right = plate(320, 480, 2, 2, 6);
    cv::Mat tpl;
    cv::hconcat(left.tpl, right.tpl, tpl);
    std::vector<cv::Rect> cavities = left.scene.cavities;
    for (cv::Rect r : right.scene.cavities)
        cavities.push_back(r + cv::Point(320, 0));

    EngineRig rig(640, 480);
    CammerSingleton& es = editSet(rig);
    rig.setTemplate(0, 0, tpl);
    editRect(rig, 0, QRect(QPoint(100, 100), QPoint(140, 140)), ROI_POSITION);  // never a sample
    const cv::Rect a = left.scene.cavities[0], b = right.scene.cavities[3] + cv::Point(320, 0);
    editRect(rig, 0, toScreen(rig, a), ROI_BLACK_AREA, 60, 1, 9000);
    editRect(rig, 0, toScreen(rig, b), ROI_WHITE_COUNT, 200, 1 << 16, 2);
    rig.engine().GenROI(0);
    ASSERT_EQ(es.roiCount[0], 10);
    const std::vector<int> hit = cavityOf(es, 0, cavities, 2.5);
    std::vector<int> seen(10, 0);
    for (int i = 0; i < 10; ++i) {
        ASSERT_GE(hit[size_t(i)], 0) << i;
        ++seen[size_t(hit[size_t(i)])];
        // Slots 0..5 from the first sample in the left half, 6..9 from the second in the right.
        EXPECT_EQ(hit[size_t(i)] < 6, i < 6) << i;
        EXPECT_EQ(es.roiType[0][i], i < 6 ? ROI_BLACK_AREA : ROI_WHITE_COUNT) << i;
        EXPECT_EQ(es.param1[0][i], i < 6 ? 60 : 200) << i;
    }
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(seen[size_t(k)], 1) << k;
}

TEST(EngineGenRoi, ASampleNotFoundStopsWhereGenerationGot)
{
    // Cavities 0, 1, 4, 5, 8 and 9 lie in the left half, the others in the right one.
    const Plate p = plate(640, 480, 4, 3);
    enum Second { None, Flat, LeftOnly, Right };
    struct Case {
        const char* what;
        bool positionOnly;  // the only ROI is a position ROI: no sample
        Second second;
        int count;
        bool repainted;
    };
    const Case cases[] = {{"no sample at all", true, None, 1, false},
                          {"one sample, found", false, None, 12, true},
                          // the first sample's instances cleared the selection: the panel's
                          // rebuild repainted the view before the second sample stopped it
                          {"second sample on bare plate: no model", false, Flat, 6, true},
                          {"second sample absent from the right half", false, LeftOnly, 6, true},
                          {"both found", false, Right, 12, true}};
    for (const Case& c : cases) {
        EngineRig rig(640, 480);
        CammerSingleton& es = editSet(rig);
        cv::Mat tpl = p.tpl.clone();
        if (c.second == Flat)
            tpl(cv::Rect(600, 440, 30, 30)).setTo(150);
        if (c.second == LeftOnly) {
            cv::Mat plate(240, 320, CV_8UC1);
            cv::RNG(2).fill(plate, cv::RNG::NORMAL, 160, 2);
            cv::resize(plate, tpl(cv::Rect(320, 0, 320, 480)), cv::Size(320, 480));
        }
        rig.setTemplate(0, 0, tpl);
        Paints paints(&rig.view);
        if (c.positionOnly) {
            editRect(rig, 0, QRect(10, 10, 50, 50), ROI_POSITION);
        } else {
            editRect(rig, 0, toScreen(rig, p.scene.cavities[5]), ROI_BLACK_AREA);
            if (c.second == Flat)
                editRect(rig, 0, QRect(QPoint(600, 440), QPoint(629, 469)), ROI_SPOT);
            else if (c.second == LeftOnly)
                editRect(rig, 0, toScreen(rig, p.scene.cavities[4]), ROI_SPOT);
            else if (c.second == Right)
                editRect(rig, 0, toScreen(rig, p.scene.cavities[6]), ROI_SPOT);
        }
        rig.engine().GenROI(0);
        EXPECT_EQ(es.roiCount[0], c.count) << c.what;
        EXPECT_EQ(paints.count() > 0, c.repainted) << c.what;
        if (!c.positionOnly) {
            EXPECT_EQ(es.roiType[0][5], ROI_BLACK_AREA) << c.what;
        }
    }
}

TEST(EngineGenRoi, NoSlotAboveTheHundredthIsWritten)
{
    // 12 x 10 small cavities: 116 like the samples (the four in the corners carry a bolt), 58 in
    // each half.
    const Plate p = plate(960, 800, 12, 10, 8);
    ASSERT_EQ(p.scene.cavities.size(), 120u);
    EngineRig rig(960, 800);
    CammerSingleton& es = editSet(rig);
    rig.setTemplate(0, 0, p.tpl);
    // Detection 1's first ROI sits right after detection 0's last slot in memory.
    editRect(rig, 1, QRect(1, 2, 3, 4), ROI_SPOT, 11, 22, 33);
    const ClustomRect before = es.rect[1][0];
    const cv::Mat beforeMask = rig.view.editMasks[1][0].clone();
    for (int samples : {1, 2}) {
        es.roiCount[0] = 0;
        editRect(rig, 0, toScreen(rig, p.scene.cavities[13]), ROI_BLACK_AREA, 60, 1, 100);
        if (samples == 2)
            editRect(rig, 0, toScreen(rig, p.scene.cavities[105]), ROI_WHITE_AREA, 200, 1, 100);
        rig.engine().GenROI(0);
        ASSERT_EQ(es.roiCount[0], 100) << samples;
        EXPECT_EQ(es.roiCount[1], 1);
        EXPECT_EQ(es.roiType[1][0], ROI_SPOT);
        EXPECT_EQ(es.param1[1][0], 11);
        EXPECT_EQ(es.shapeType[1][0], CammerSingleton::ShapeRect);
        EXPECT_EQ(es.rect[1][0].rect, before.rect);
        EXPECT_EQ(cv::norm(rig.view.editMasks[1][0], beforeMask, cv::NORM_INF), 0.0);
        // Every slot lies on a cavity, none twice; with two samples the first 58 are the left
        // half's.
        const std::vector<int> hit = cavityOf(es, 0, p.scene.cavities, 2.5);
        std::vector<int> seen(120, 0);
        for (int i = 0; i < 100; ++i) {
            ASSERT_GE(hit[size_t(i)], 0) << i;
            EXPECT_EQ(++seen[size_t(hit[size_t(i)])], 1) << i;
            if (samples == 2) {
                EXPECT_EQ(hit[size_t(i)] % 12 < 6, i < 58) << i;
            }
        }
    }
}

TEST(EngineGenRoi, ColourCameraSearchesItsHuePlane)
{
    synth::SceneLayout layout;
    layout.width = 640;
    layout.height = 480;
    layout.cavitiesX = 4;
    layout.cavitiesY = 3;
    layout.colour = true;
    layout.seed = 12;
    const synth::Scene sc = synth::mould(layout);
    for (int grayHue : {0, 1}) {
        EngineRig rig(640, 480, true);
        gisGrayHue = grayHue;
        CammerSingleton& es = editSet(rig);
        rig.setTemplate(0, 0, sc.image);
        editRect(rig, 0, toScreen(rig, sc.cavities[4]), ROI_COLOR_SPOT, 1, 2, 3);
        rig.engine().GenROI(0);
        EXPECT_EQ(es.roiCount[0], 12) << grayHue;
        const std::vector<int> hit = cavityOf(es, 0, sc.cavities, 2.5);
        for (size_t i = 0; i < hit.size(); ++i)
            EXPECT_GE(hit[i], 0) << i;
        gisGrayHue = 0;
    }
}
