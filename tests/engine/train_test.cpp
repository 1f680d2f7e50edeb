// Training: inspection mask, template walk, colour planes, brightness target.
#include "enginerig.h"

#include "core/globals.h"
#include "core/miscfunc.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace {

// The tests place ROIs and bars by literal coordinates inside this frame, out to corner (114, 84).
// A smaller frame would make OpenCV refuse the cv::Rect cuts that no longer fit.
constexpr int W = 120, H = 90;

// Each call allocates its own image, so a test can draw into the result without changing another
// one.
cv::Mat flat(int grey = 100) { return cv::Mat(H, W, CV_8UC1, cv::Scalar(grey)); }

} // namespace

TEST(EngineTrain, InspectionMaskIsTheInvertedIgnoreMaskWithIgnoreRoisLaidOver)
{
    EngineLog log;
    EngineRig rig(W, H);
    // Covers x and y from 0 to 39, more than the ring's box on its right and lower sides, so that
    // ignore points remain both inside and outside that box.
    rig.view.ignoreMasks[0](cv::Rect(0, 0, 40, 40)).setTo(255);      // ignore points
    rig.addRing(0, QPoint(20, 20), 15, 0, ROI_IGNORE);                // box (5,5)..(34,34)
    rig.addRect(0, QRect(QPoint(80, 60), QPoint(99, 79)), ROI_IGNORE);
    rig.engine().VarTrain(0);
    const cv::Mat& m = rig.engine().inspectMasks[0];
    ASSERT_EQ(m.size(), cv::Size(W, H));
    struct Probe {
        int x, y;
        int inspected;
        const char* what;
    };
    // Point (6, 6) is about 19.8 from the ring's centre, beyond its radius of 15, yet inside its
    // box. The ignore point there is expected to be gone, so an ignore ROI rewrites its whole box
    // and not just its own shape. Points (2, 2) and (37, 37) lie outside the box and keep their
    // ignore points.
    const Probe probes[] = {
        {20, 20, 0, "inside the ignore ring"},
        {6, 6, 255, "ring's box outside the ring: un-ignored"},
        {37, 37, 0, "ignore point outside the ring's box"},
        {2, 2, 0, "ignore point outside the ring's box"},
        {60, 30, 255, "plain frame"},
        {90, 70, 0, "ignore rectangle"},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(m.at<uchar>(p.y, p.x), p.inspected) << p.what;
}

TEST(EngineTrain, IgnoredPixelsNeverMakeADefect)
{
    EngineLog log;
    EngineRig rig(W, H);
    rig.para.filterSize = 1;
    // The returned index is the ROI's place in roiValue, roiOk and the engine's model lists.
    const int i = rig.addRect(0, QRect(QPoint(10, 10), QPoint(109, 79)), ROI_DEFECT, 45, 20, 1);
    rig.addRect(0, QRect(QPoint(20, 20), QPoint(49, 49)), ROI_IGNORE);
    rig.view.ignoreMasks[0](cv::Rect(70, 20, 20, 20)).setTo(255);
    rig.setTemplate(0, 0, flat());
    rig.engine().VarTrain(0);
    cv::Mat f = flat();
    // Spans 25 to 44 both ways, inside the ignore ROI's 20 to 49. The other patch, x 72 to 86 and
    // y 22 to 36, likewise stays clear of the edge of its ignore points, so the expected value is
    // exactly 0.
    f(cv::Rect(25, 25, 20, 20)).setTo(250);  // under the ignore ROI
    f(cv::Rect(72, 22, 15, 15)).setTo(0);    // under ignore points
    rig.runOn(0, f);
    EXPECT_EQ(rig.view.roiValue[0][i], 0);
    EXPECT_TRUE(rig.view.allOk);
    // The frame still carries both ignored patches, 400 and 225 pixels. Only this 5 by 5 patch may
    // count, which gives 25.
    f(cv::Rect(60, 60, 5, 5)).setTo(250);
    rig.runOn(0, f);
    EXPECT_EQ(rig.view.roiValue[0][i], 25);
}

TEST(EngineTrain, TheWalkTeachesTheFirstUsedSlotsUpToTheTemplateCount)
{
    // Slots 2 and 5 are used: slot 2 shows a dark bar, slot 5 a bright bar.
    cv::Mat a = flat(), b = flat();
    // The bars lie in separate rows, 30 to 39 and 50 to 59, so each picture differs from the other
    // in 800 pixels and a model taught just one of them must reject the other.
    a(cv::Rect(30, 30, 40, 10)).setTo(20);
    b(cv::Rect(30, 50, 40, 10)).setTo(230);
    struct Case {
        const char* what;
        int count;    // CammerWidget::templateCount
        int tempNum;  // gTempNum: slots walked
        bool aTaught, bTaught;
    };
    // A count of 0 still teaches one slot, and a count above the number of used slots is no error.
    // With tempNum 5 the walk covers slots 0 to 4, so slot 5 is not reached although the count of
    // 2 would allow it.
    const Case cases[] = {
        {"count 0: the first used slot only", 0, 10, true, false},
        {"count 1", 1, 10, true, false},
        {"count 2: both", 2, 10, true, true},
        {"count 9: both, no more exist", 9, 10, true, true},
        {"slot 5 beyond the slots walked", 2, 5, true, false},
    };
    for (const Case& c : cases) {
        EngineLog log;
        EngineRig rig(W, H);
        // This is a global and not part of rig.para, so each case sets it again before training.
        gTempNum = c.tempNum;
        rig.para.filterSize = 1;
        const int i = rig.addRect(0, QRect(QPoint(0, 0), QPoint(W - 1, H - 1)), ROI_DEFECT, 45, 0, 1);
        rig.setTemplate(0, 2, a, c.count);
        rig.setTemplate(0, 5, b, c.count);
        rig.engine().VarTrain(0);
        EXPECT_EQ(rig.engine().grayModels[0][i].templateCount(), int(c.aTaught) + int(c.bTaught)) << c.what;
        // The target norm comes from the last slot taught and is no sum or mean over the slots: b
        // where it was taught, otherwise a.
        const double lastNorm = cv::norm(c.bTaught ? b : a, cv::NORM_L2);
        EXPECT_DOUBLE_EQ(rig.engine().templateNorm[0], lastNorm) << c.what;
        rig.runOn(0, a);
        EXPECT_EQ(rig.view.roiOk[0][i], c.aTaught) << c.what;
        rig.runOn(0, b);
        EXPECT_EQ(rig.view.roiOk[0][i], c.bTaught) << c.what;
    }
}

TEST(EngineTrain, WithoutTemplatesModelsStayUntrainedAndTheNormUnset)
{
    EngineLog log;
    EngineRig rig(W, H);
    const int i = rig.addRect(0, QRect(QPoint(10, 10), QPoint(59, 59)), ROI_DEFECT, 45, 100, 3);
    const int j = rig.addRect(0, QRect(QPoint(60, 10), QPoint(109, 59)), ROI_SIMILARITY, 80);
    rig.engine().VarTrain(0);
    EXPECT_FALSE(rig.engine().grayModels[0][i].IsValid());
    EXPECT_FALSE(rig.engine().surfModels[0][j].IsValid());
    // Zero is the unset state of the norm, which the brightness step below has to treat as no
    // target.
    EXPECT_EQ(rig.engine().templateNorm[0], 0.0);
    // brightness matching stays off while there is no target: the frame is judged as it is
    rig.para.matchBrightness = 1;
    // The corners are inclusive, so the ROI is 50 by 20 pixels. Frame grey 40 is below the 50
    // given here, so all 1000 pixels count; a frame scaled to some other brightness could give a
    // different number.
    const int k = rig.addRect(0, QRect(QPoint(10, 60), QPoint(59, 79)), ROI_BLACK_AREA, 50, 0, 100000);
    rig.engine().VarTrain(0);
    cv::Mat f = flat(40);
    rig.runOn(0, f);
    EXPECT_EQ(rig.view.roiValue[0][k], 50 * 20);
    // training again after templates were removed drops the earlier models
    rig.setTemplate(0, 0, flat());
    rig.engine().VarTrain(0);
    EXPECT_TRUE(rig.engine().grayModels[0][i].IsValid());
    // Only the used flag is cleared and the test leaves the slot's picture alone, so the flag by
    // itself must keep the slot out of training.
    rig.view.templateUsed[0][0] = 0;
    rig.engine().VarTrain(0);
    EXPECT_FALSE(rig.engine().grayModels[0][i].IsValid());
}

TEST(EngineTrain, BrightnessMatchingBringsTheFrameToTheTemplatesNorm)
{
    // At 55 % the greys 160 and 60 become exactly 88 and 33. The dimmed frame is a pure scaling of
    // the template, which one gain can undo.
    cv::Mat tpl = flat(160);
    cv::rectangle(tpl, cv::Rect(30, 20, 40, 30), cv::Scalar(60), -1);
    for (int on : {0, 1}) {
        EngineLog log;
        EngineRig rig(W, H);
        rig.para.matchBrightness = on;
        const int i = rig.addRect(0, QRect(QPoint(10, 10), QPoint(109, 79)), ROI_DEFECT, 45, 100, 3);
        rig.setTemplate(0, 0, tpl);
        rig.engine().VarTrain(0);
        cv::Mat dim;
        tpl.convertTo(dim, CV_8U, 0.55);  // the lamp at 55 %: more than the model matches away
        rig.runOn(0, dim);
        // The same dim frame must fail with matching off and pass with it on, so the pass is owed
        // to the matching and not to a loose model.
        EXPECT_EQ(rig.view.roiOk[0][i], bool(on)) << on;
        EXPECT_EQ(cv::countNonZero(rig.view.alignedBuffer != dim), 0);  // the frame itself is kept
    }
}

TEST(EngineTrain, ColourCamerasTrainOnEachSlotsHueOrGreyPlane)
{
    // Two used slots; the planes are worked out once per slot and equal what each ROI would
    // get from converting the slot itself.
    cv::Mat s0(H, W, CV_8UC4, cv::Scalar(40, 90, 200, 0)), s1(H, W, CV_8UC4, cv::Scalar(40, 90, 200, 0));
    cv::rectangle(s0, cv::Rect(20, 20, 30, 30), cv::Scalar(200, 60, 30, 0), -1);
    cv::rectangle(s1, cv::Rect(60, 40, 30, 30), cv::Scalar(30, 200, 60, 0), -1);
    for (int greyHue : {0, 1}) {
        EngineLog log;
        EngineRig rig(W, H, true);
        // A global that chooses the plane for training and judging alike, so it has to be set
        // before VarTrain and stay unchanged until the last runOn of the round.
        gisGrayHue = greyHue;
        rig.para.filterSize = 1;
        const int i = rig.addRect(0, QRect(QPoint(5, 5), QPoint(114, 84)), ROI_DEFECT, 45, 0, 1);
        const int j = rig.addRect(0, QRect(QPoint(10, 10), QPoint(99, 79)), ROI_SIMILARITY, 80);
        rig.addRect(0, QRect(QPoint(0, 0), QPoint(9, 9)), ROI_WHITE_AREA, 1, 0, 10);
        rig.setTemplate(0, 0, s0, 2);
        rig.setTemplate(0, 1, s1, 2);
        rig.engine().VarTrain(0);

        cv::Mat p0, p1;
        if (greyHue) {
            RGBA2Gray(s0, p0);
            RGBA2Gray(s1, p1);
        } else {
            RGBA2Hue(s0, p0);
            RGBA2Hue(s1, p1);
        }
        EXPECT_DOUBLE_EQ(rig.engine().templateNorm[0], cv::norm(p1, cv::NORM_L2)) << greyHue;
        EXPECT_EQ(cv::countNonZero(rig.view.hueBuffer != p1), 0) << greyHue;  // left by the last slot

        GrayMatch ref;
        // The same box as ROI i: 114 - 5 + 1 = 110 wide and 84 - 5 + 1 = 80 high. The reference
        // model is taught both planes in slot order with the ROI's own 45 and 0, so its result can
        // be compared pixel by pixel.
        const cv::Rect box(5, 5, 110, 80);
        ref.Create(box.width, box.height, cv::Mat(), 0);
        ref.AddTemp(p0(box));
        ref.AddTemp(p1(box));
        ref.Train(45, 0, 100, 150);
        cv::Mat probe = p0.clone();
        // The patch covers x 70 to 81 and y 10 to 21, which is plain background in both slots, so
        // neither template can explain it.
        probe(cv::Rect(70, 10, 12, 12)).setTo(greyHue ? 250 : 120);
        cv::Mat want, got;
        ref.Match(probe(box), want);
        rig.engine().grayModels[0][i].Match(probe(box), got);
        EXPECT_EQ(cv::countNonZero(want != got), 0) << greyHue;
        // Without this check, two empty results would count as agreement.
        EXPECT_GT(cv::countNonZero(got), 0) << greyHue;
        EXPECT_TRUE(rig.engine().surfModels[0][j].IsValid());

        // both slots judge OK on the colour camera
        rig.runOn(0, s0);
        EXPECT_TRUE(rig.view.roiOk[0][i]) << greyHue;
        EXPECT_TRUE(rig.view.roiOk[0][j]) << greyHue;
        rig.runOn(0, s1);
        EXPECT_TRUE(rig.view.roiOk[0][i]) << greyHue;
        EXPECT_TRUE(rig.view.roiOk[0][j]) << greyHue;
        // Put back so that later tests in the same process start with the flag at 0.
        gisGrayHue = 0;
    }
}

TEST(EngineTrain, TheEngineTrainsEveryEnabledDetectionWhenItIsBuilt)
{
    EngineLog log;
    EngineRig rig(W, H);
    rig.para.isDetectEnabled[1] = 1;
    rig.para.isDetectEnabled[6] = 1;
    // Detection 0 gets the same ROI and template as the others but is not enabled by this test, so
    // a missing model there is due to the switch and not to missing input.
    for (int d : {0, 1, 6}) {
        rig.addRect(d, QRect(QPoint(10, 10), QPoint(59, 59)), ROI_DEFECT, 45, 100, 3);
        rig.setTemplate(d, 0, flat());
    }
    // Nothing here calls VarTrain, so the models checked below come from building the engine. The
    // switches, ROIs and templates must therefore be in place before this call.
    CammerRecong& e = rig.engine();
    EXPECT_FALSE(e.grayModels[0][0].IsValid());
    EXPECT_TRUE(e.grayModels[1][0].IsValid());
    EXPECT_TRUE(e.grayModels[6][0].IsValid());
    EXPECT_TRUE(e.inspectMasks[0].empty());
    EXPECT_FALSE(e.inspectMasks[1].empty());
    for (int d = 0; d < 8; ++d)
        EXPECT_EQ(e.searchRects[d], cv::Rect(0, 0, 0, 0));
}

TEST(EngineTrain, AFrameOfTheWrongShapeIsJudgedNgWithoutThrowing)
{
    // A view whose buffers do not hold the frame (a camera that changed size): no crash, NG.
    EngineLog log;
    EngineRig rig(W, H);
    rig.addRect(0, QRect(QPoint(10, 10), QPoint(59, 59)), ROI_BLACK_AREA, 50, 0, 100000);
    rig.engine().VarTrain(0);
    // The ROI reaches to (59, 59), far outside this 10 by 10 frame, so judging it as usual would
    // read past the image.
    rig.runOn(0, cv::Mat(10, 10, CV_8UC1, cv::Scalar(0)));
    EXPECT_FALSE(rig.view.allOk);
    EXPECT_EQ(rig.records().value("0;0;0").ok, 0);
    // the next good frame is judged normally
    rig.runOn(0, flat());
    EXPECT_TRUE(rig.view.allOk);
}
