// Evaluation of a detection, type by type, on small synthetic frames.
#include "enginerig.h"

#include "core/globals.h"
#include "platform/vision/synthscene.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace {

constexpr int W = 120, H = 90;

cv::Mat flat(int grey = 100) { return cv::Mat(H, W, CV_8UC1, cv::Scalar(grey)); }

// Paints n pixels of value v, row by row, starting at (x, y) in rows of `width` pixels.
void paintPixels(cv::Mat& img, int x, int y, int width, int n, int v)
{
    for (int k = 0; k < n; ++k)
        img.at<uchar>(y + k / width, x + k % width) = uchar(v);
}

} // namespace

TEST(EngineRun, DefectAreaIsJudgedAgainstItsLimitAndTheNgTemplateFlag)
{
    struct Case {
        const char* what;
        int flawPixels;
        bool showAll;  // limit and opening size from the ROI instead of the system defaults
        int sysFunc;
        int d;
        int ngTemplateOn;  // detection whose template is flagged as an NG image, -1 none
        bool ng;
    };
    const Case cases[] = {
        {"area equal to the limit", 100, false, 0, 0, -1, false},
        {"one pixel over the limit", 101, false, 0, 0, -1, true},
        {"ROI limit 150, equal", 150, true, 0, 0, -1, false},
        {"ROI limit 150, one over", 151, true, 0, 0, -1, true},
        {"NG template, clean frame", 0, false, 0, 0, 0, true},
        {"NG template, flaw over the limit", 101, false, 0, 0, 0, false},
        {"two-colour: detection 2 uses flag 0", 0, false, 1, 2, 0, true},
        {"turntable: detection 3 uses flag 1", 0, false, 2, 3, 1, true},
        {"standard: detection 2 uses its own flag", 0, false, 0, 2, 0, false},
    };
    for (const Case& c : cases) {
        EngineLog log;
        EngineRig rig(W, H);
        rig.para.filterSize = 1;  // no opening: the area is the count of deviating pixels
        rig.para.showAllParam = c.showAll;
        rig.para.sysFunc = c.sysFunc;
        if (c.ngTemplateOn >= 0)
            rig.para.ngTemplate[c.ngTemplateOn] = 1;
        const int i = rig.addRect(c.d, QRect(QPoint(10, 10), QPoint(89, 69)), ROI_DEFECT, 45, 150, 1);
        rig.setTemplate(c.d, 0, flat());
        rig.engine().VarTrain(c.d);
        cv::Mat f = flat();
        paintPixels(f, 20, 20, 20, c.flawPixels, 200);
        rig.runOn(c.d, f);
        EXPECT_EQ(rig.view.roiValue[c.d][i], c.flawPixels) << c.what;
        EXPECT_EQ(rig.view.roiOk[c.d][i], !c.ng) << c.what;
        EXPECT_EQ(rig.view.allOk, !c.ng) << c.what;
        const param_roi r = rig.records().value(QString("0;%1;0").arg(c.d));
        EXPECT_EQ(r.value, c.flawPixels) << c.what;
        EXPECT_EQ(r.ok, c.ng ? 0 : 1) << c.what;
        EXPECT_EQ(r.param1, 45);
        EXPECT_EQ(r.param2, 150);
        EXPECT_EQ(r.param3, 1);
    }
}

TEST(EngineRun, DefectOpeningRemovesSpecksSmallerThanTheFilter)
{
    EngineLog log;
    EngineRig rig(W, H);  // filter 3, area 100: the defaults
    const int i = rig.addRect(0, QRect(QPoint(10, 10), QPoint(89, 69)), ROI_DEFECT, 45, 100, 3);
    rig.setTemplate(0, 0, flat());
    rig.engine().VarTrain(0);
    cv::Mat f = flat();
    for (int k = 0; k < 36; ++k)  // 36 isolated specks, away from the flaw
        f.at<uchar>(12 + (k / 6) * 8, 12 + (k % 6) * 7) = 250;
    cv::rectangle(f, cv::Rect(60, 40, 12, 12), cv::Scalar(30), -1);  // one 144-pixel flaw
    rig.runOn(0, f);
    const int v = rig.view.roiValue[0][i];
    EXPECT_GE(v, 130);  // the flaw less its rounded corners
    EXPECT_LE(v, 144);
    EXPECT_FALSE(rig.view.roiOk[0][i]);
    const AlarmRect* b = rig.view.alarmRects[0][i];
    ASSERT_EQ(b[0].x1, 1);
    EXPECT_EQ(b[1].x1, 60);
    EXPECT_EQ(b[1].y1, 40);
    EXPECT_EQ(b[1].x2, 72);  // one past the right edge
    EXPECT_EQ(b[1].y2, 52);
    EXPECT_EQ(cv::countNonZero(rig.view.ngOverlay), v);
}

TEST(EngineRun, GreyBandTypesCountTheirPixelsAgainstTheirLimits)
{
    struct Case {
        const char* what;
        int type, p1, p2, p3;
        int grey;    // grey value painted
        int pixels;  // how many
        bool ng;
        int recParam1, recParam2;
    };
    const int band = 200 | (50 << 8);  // stored as 200, 50: used as 50..200
    const Case cases[] = {
        {"spot: area at its minimum", ROI_SPOT, 100, 200, band, 120, 100, false, 100, 200},
        {"spot: one below its minimum", ROI_SPOT, 101, 200, band, 120, 100, true, 101, 200},
        {"spot: area at its maximum", ROI_SPOT, 10, 100, band, 50, 100, false, 10, 100},
        {"spot: one over its maximum", ROI_SPOT, 10, 99, band, 200, 100, true, 10, 99},
        {"spot: grey outside the band", ROI_SPOT, 1, 500, band, 201, 100, true, 1, 500},
        {"black area: at the limit grey counts", ROI_BLACK_AREA, 40, 100, 100, 40, 100, false, 0, 100},
        {"black area: one over the maximum", ROI_BLACK_AREA, 40, 0, 99, 40, 100, true, 0, 0},
        {"black area: one grey level too bright", ROI_BLACK_AREA, 40, 100, 200, 41, 100, true, 0, 100},
        {"white area: at the limit grey counts", ROI_WHITE_AREA, 180, 100, 100, 180, 100, false, 0, 100},
        {"white area: below the minimum", ROI_WHITE_AREA, 180, 101, 200, 180, 100, true, 0, 101},
    };
    for (const Case& c : cases) {
        EngineLog log;
        EngineRig rig(W, H);
        rig.para.minSpot = 1;  // no opening
        const int i = rig.addRect(0, QRect(QPoint(10, 10), QPoint(89, 69)), c.type, c.p1, c.p2, c.p3);
        rig.engine().VarTrain(0);
        cv::Mat f = flat(100);
        paintPixels(f, 15, 15, 30, c.pixels, c.grey);
        rig.runOn(0, f);
        // 100 is inside the spot band: the background counts there too
        const bool backgroundCounts = c.type == ROI_SPOT;
        const bool inBand = c.type == ROI_BLACK_AREA ? c.grey <= c.p1 : c.grey >= c.p1;
        const int expected = inBand ? c.pixels : 0;
        if (!backgroundCounts) {
            EXPECT_EQ(rig.view.roiValue[0][i], expected) << c.what;
            EXPECT_EQ(rig.view.roiOk[0][i], !c.ng) << c.what;
        }
        const param_roi r = rig.records().value("0;0;0");
        EXPECT_EQ(r.roiType, c.type) << c.what;
        EXPECT_EQ(r.value, rig.view.roiValue[0][i]) << c.what;
        EXPECT_EQ(r.param1, c.recParam1) << c.what;
        EXPECT_EQ(r.param2, c.recParam2) << c.what;
        EXPECT_EQ(r.param3, -1) << c.what;
    }
}

TEST(EngineRun, SpotBandStoredReversedIsUsedLowerFirst)
{
    // A dark plate (20) with a patch at 120: only the patch is inside 50..200.
    struct Case {
        int band;
        int area;
    };
    const Case cases[] = {{200 | (50 << 8), 100}, {50 | (200 << 8), 100}, {(1 << 16) | 200 | (50 << 8), 100}};
    for (const Case& c : cases) {
        EngineLog log;
        EngineRig rig(W, H);
        rig.para.minSpot = 1;
        const int i = rig.addRect(0, QRect(QPoint(10, 10), QPoint(89, 69)), ROI_SPOT, 100, 100, c.band);
        rig.engine().VarTrain(0);
        cv::Mat f = flat(20);
        cv::rectangle(f, cv::Rect(30, 30, 10, 10), cv::Scalar(120), -1);
        rig.runOn(0, f);
        EXPECT_EQ(rig.view.roiValue[0][i], c.area) << c.band;
        EXPECT_TRUE(rig.view.roiOk[0][i]) << c.band;
    }
}

TEST(EngineRun, CountOpeningMustFitTheRoisSmallerSide)
{
    // An ROI 10 pixels wide: opening size 2 x p3 + 1 must stay below 2 x (10 / 2) - 2 = 8.
    struct Case {
        int p3;
        int blobs;
        bool ng;
    };
    const Case cases[] = {{3, 2, false}, {4, 0, true}, {0, 2, false}};
    for (const Case& c : cases) {
        EngineLog log;
        EngineRig rig(W, H);
        const int range = 1 | (5 << 16);  // 1..5 blobs
        const int i = rig.addRect(0, QRect(QPoint(20, 10), QPoint(29, 79)), ROI_WHITE_COUNT, 128, range, c.p3);
        rig.engine().VarTrain(0);
        cv::Mat f = flat(60);
        cv::rectangle(f, cv::Rect(21, 15, 8, 8), cv::Scalar(220), -1);
        cv::rectangle(f, cv::Rect(21, 50, 8, 8), cv::Scalar(220), -1);
        rig.runOn(0, f);
        EXPECT_EQ(rig.view.roiValue[0][i], c.blobs) << c.p3;
        EXPECT_EQ(rig.view.roiOk[0][i], !c.ng) << c.p3;
        const param_roi r = rig.records().value("0;0;0");
        EXPECT_EQ(r.param1, -1);
        EXPECT_EQ(r.param2, -1);
        EXPECT_EQ(r.param3, -1);
    }
}

TEST(EngineRun, CountsEveryBlobButKeeps99Boxes)
{
    EngineLog log;
    EngineRig rig(200, 160);
    const int range = 100 | (200 << 16);
    const int i = rig.addRect(0, QRect(QPoint(0, 0), QPoint(199, 159)), ROI_BLACK_COUNT, 50, range, 0);
    rig.engine().VarTrain(0);
    cv::Mat f(160, 200, CV_8UC1, cv::Scalar(200));
    for (int k = 0; k < 150; ++k)
        cv::rectangle(f, cv::Rect(4 + (k % 15) * 13, 4 + (k / 15) * 15, 3, 3), cv::Scalar(10), -1);
    rig.runOn(0, f);
    EXPECT_EQ(rig.view.roiValue[0][i], 150);
    EXPECT_TRUE(rig.view.roiOk[0][i]);
    EXPECT_EQ(rig.view.alarmRects[0][i][0].x1, 99);
    EXPECT_EQ(rig.records().value("0;0;0").value, 150 * 9);
    // the count range is read lower end first, whichever half holds it
    EngineRig other(200, 160);
    const int j = other.addRect(0, QRect(QPoint(0, 0), QPoint(199, 159)), ROI_BLACK_COUNT, 50, 200 | (100 << 16), 0);
    other.engine().VarTrain(0);
    other.runOn(0, f);
    EXPECT_TRUE(other.view.roiOk[0][j]);
}

TEST(EngineRun, SimilarityScoreDecidesAndAnUntrainedModelScoresZero)
{
    struct Case {
        const char* what;
        bool trained;
        bool changed;
        int minScore;
        bool ng;
    };
    const Case cases[] = {
        {"untrained, minimum 80", false, false, 80, true},
        {"untrained, minimum 0", false, false, 0, false},
        {"trained, same picture", true, false, 80, false},
        {"trained, part missing", true, true, 80, true},
    };
    cv::Mat tpl = flat(90);
    cv::circle(tpl, cv::Point(50, 40), 15, cv::Scalar(200), -1);
    cv::rectangle(tpl, cv::Rect(30, 55, 40, 10), cv::Scalar(40), -1);
    for (const Case& c : cases) {
        EngineLog log;
        EngineRig rig(W, H);
        const int i = rig.addRect(0, QRect(QPoint(20, 20), QPoint(79, 74)), ROI_SIMILARITY, c.minScore);
        if (c.trained)
            rig.setTemplate(0, 0, tpl);
        rig.engine().VarTrain(0);
        EXPECT_EQ(rig.engine().surfModels[0][i].IsValid(), c.trained) << c.what;
        cv::Mat f = c.changed ? flat(90) : tpl.clone();
        rig.runOn(0, f);
        const int score = rig.view.roiValue[0][i];
        if (!c.trained) {
            EXPECT_EQ(score, 0) << c.what;
        } else if (!c.changed) {
            EXPECT_GE(score, 99) << c.what;
        }
        EXPECT_EQ(rig.view.roiOk[0][i], !c.ng) << c.what;
        const param_roi r = rig.records().value("0;0;0");
        EXPECT_EQ(r.param1, c.minScore);
        EXPECT_EQ(r.param2, -1);
        EXPECT_EQ(r.param3, -1);
        EXPECT_EQ(r.value, cv::countNonZero(rig.view.ngOverlay)) << c.what;
    }
}

TEST(EngineRun, ColourSpotsNeedAllThreeChannelRangesAndAColourCamera)
{
    // Colour frames: byte 0 blue, byte 1 green, byte 2 red.
    const int red = 200 | (250 << 16), green = 0 | (60 << 16), blue = 60 | (0 << 16);  // blue stored reversed
    struct Case {
        const char* what;
        bool colourCamera;
        cv::Scalar patch;  // bytes 0..3 of the painted pixels
        int areaMin, areaMax;
        int value;
        bool ng;
    };
    const Case cases[] = {
        {"red patch inside all ranges", true, cv::Scalar(30, 40, 220, 0), 100, 100, 100, false},
        {"area one below the minimum", true, cv::Scalar(30, 40, 220, 0), 101, 1000, 100, true},
        {"red lies in byte 2, not byte 0", true, cv::Scalar(220, 40, 30, 0), 0, 1000, 0, false},
        {"green out of range", true, cv::Scalar(30, 61, 220, 0), 1, 1000, 0, true},
        {"grey camera measures nothing", false, cv::Scalar(0), 1000, 1000, 0, true},
        {"grey camera, minimum 0", false, cv::Scalar(0), 0, 1000, 0, false},
    };
    for (const Case& c : cases) {
        EngineLog log;
        EngineRig rig(W, H, c.colourCamera);
        rig.para.minSpot = 1;
        rig.para.colorAreaMin = c.areaMin;
        rig.para.colorAreaMax = c.areaMax;
        const int i = rig.addRect(0, QRect(QPoint(10, 10), QPoint(89, 69)), ROI_COLOR_SPOT, red, green, blue);
        rig.engine().VarTrain(0);
        cv::Mat f = c.colourCamera ? cv::Mat(H, W, CV_8UC4, cv::Scalar(120, 120, 120, 0)) : flat();
        cv::rectangle(f, cv::Rect(20, 20, 10, 10), c.patch, -1);
        rig.runOn(0, f);
        EXPECT_EQ(rig.view.roiValue[0][i], c.value) << c.what;
        EXPECT_EQ(rig.view.roiOk[0][i], !c.ng) << c.what;
        const param_roi r = rig.records().value("0;0;0");
        EXPECT_EQ(r.param1, -1);
        EXPECT_EQ(r.param2, -1);
        EXPECT_EQ(r.param3, -1);
    }
}

TEST(EngineRun, RoisThatCannotBeCutOutAreLoggedAndMakeTheCameraNg)
{
    struct Case {
        const char* what;
        int code;
    };
    const Case cases[] = {{"no mask", -1}, {"not trained: no inspection mask", -2}, {"empty box", -3},
                          {"box wholly outside the frame", -3}};
    for (const Case& c : cases) {
        EngineLog log;
        EngineRig rig(W, H, false, 2);
        const int ok = rig.addRect(3, QRect(QPoint(5, 5), QPoint(14, 14)), ROI_BLACK_AREA, 10, 0, 1000);
        const int bad = rig.addRect(3, QRect(QPoint(40, 40), QPoint(59, 59)), ROI_BLACK_AREA, 10, 0, 1000);
        if (c.code != -2)
            rig.engine().VarTrain(3);
        if (c.code == -1)
            rig.view.runMasks[3][bad].release();
        if (c.code == -3)
            rig.params->rect[3][bad].imageRect = QRect(40, 40, 0, 10);
        if (std::string(c.what) == "box wholly outside the frame")
            rig.params->rect[3][bad].imageRect = QRect(W + 5, 10, 20, 20);
        rig.view.roiValue[3][bad] = 77;
        rig.runOn(3, flat());
        EXPECT_FALSE(rig.view.allOk) << c.what;
        EXPECT_TRUE(rig.view.roiOk[3][bad]) << c.what;  // the ROI itself is not marked
        EXPECT_EQ(rig.view.roiValue[3][bad], 77) << c.what;
        EXPECT_FALSE(rig.records().contains(QString("2;3;%1").arg(bad))) << c.what;
        const QStringList errors = rig.loggedErrors();
        const QString line = QString("REG RUN ERROR = 2, 3, %1").arg(c.code);
        EXPECT_TRUE(errors.contains(line)) << c.what << " " << errors.join('|').toStdString();
        if (c.code == -2)
            EXPECT_EQ(errors.size(), 2) << c.what;  // both ROIs
        else
            EXPECT_TRUE(rig.records().contains(QString("2;3;%1").arg(ok))) << c.what;
    }
}

TEST(EngineRun, SkippedTypesLeaveTheCameraOkAndWriteNothing)
{
    EngineLog log;
    EngineRig rig(W, H);
    for (int type : {ROI_IGNORE, ROI_POSITION, ROI_ANGLE_CORRECTION})
        rig.addRect(0, QRect(QPoint(10, 10), QPoint(40, 40)), type, 1, 2, 3);
    rig.view.roiValue[0][1] = 5;
    rig.view.alarmRects[0][1][0].x1 = 3;
    rig.engine().VarTrain(0);
    rig.runOn(0, flat());
    EXPECT_TRUE(rig.view.allOk);
    EXPECT_EQ(rig.view.roiValue[0][1], 0);
    EXPECT_EQ(rig.view.alarmRects[0][1][0].x1, 0);
    EXPECT_TRUE(rig.records().isEmpty());
}

TEST(EngineRun, RecordsCarryOkZeroOnceAnRoiOfTheRunIsNg)
{
    EngineLog log;
    EngineRig rig(W, H, false, 1);
    rig.para.minSpot = 1;
    // ROI 0 OK, ROI 1 NG (too much black), ROI 2 OK, ROI 3 an ignore area in between, ROI 4 OK
    rig.addRect(4, QRect(QPoint(0, 0), QPoint(19, 19)), ROI_BLACK_AREA, 10, 0, 1000);
    rig.addRect(4, QRect(QPoint(20, 0), QPoint(39, 19)), ROI_BLACK_AREA, 10, 0, 10);
    rig.addRect(4, QRect(QPoint(40, 0), QPoint(59, 19)), ROI_BLACK_AREA, 10, 0, 1000);
    rig.addRect(4, QRect(QPoint(60, 0), QPoint(79, 19)), ROI_IGNORE);
    rig.addRect(4, QRect(QPoint(80, 0), QPoint(99, 19)), ROI_WHITE_AREA, 200, 0, 1000);
    rig.engine().VarTrain(4);
    cv::Mat f = flat();
    f(cv::Rect(20, 0, 20, 20)).setTo(0);
    rig.runOn(4, f);
    const QMap<QString, param_roi> recs = rig.records();
    ASSERT_EQ(recs.size(), 4);
    const int expectedOk[] = {1, 0, 0, -2, 0};
    for (int i = 0; i < 5; ++i) {
        if (expectedOk[i] == -2) {
            EXPECT_FALSE(recs.contains(QString("1;4;%1").arg(i)));
            continue;
        }
        const param_roi r = recs.value(QString("1;4;%1").arg(i));
        EXPECT_EQ(r.cameraIndex, 1);
        EXPECT_EQ(r.detectIndex, 4);
        EXPECT_EQ(r.roiIndex, i);
        EXPECT_EQ(r.ok, expectedOk[i]) << i;
    }
    EXPECT_FALSE(rig.view.roiOk[4][1]);
    EXPECT_TRUE(rig.view.roiOk[4][2]);
    // a new run starts OK again and replaces the records
    rig.runOn(4, flat());
    EXPECT_TRUE(rig.view.allOk);
    EXPECT_TRUE(rig.view.roiOk[4][1]);
    EXPECT_EQ(rig.records().value("1;4;2").ok, 1);
}

TEST(EngineRun, RingsReachingPastTheFrameAreCutAtItsEdge)
{
    // A ring whose square sticks out on the right and at the bottom (as unequal divisors make it).
    EngineLog log;
    EngineRig rig(W, H);
    rig.para.minSpot = 1;
    rig.para.filterSize = 1;
    const int i = rig.addRing(0, QPoint(100, 60), 30, 0, ROI_WHITE_AREA, 200, 0, 100000);
    const int j = rig.addRing(0, QPoint(100, 60), 30, 0, ROI_DEFECT, 45, 100, 1);
    rig.setTemplate(0, 0, flat());
    rig.engine().VarTrain(0);
    EXPECT_TRUE(rig.engine().grayModels[0][j].IsValid());
    cv::Mat f = flat();
    f(cv::Rect(100, 50, 20, 40)).setTo(255);
    rig.runOn(0, f);
    EXPECT_TRUE(rig.loggedErrors().isEmpty());
    cv::Mat expected = cv::Mat::zeros(H, W, CV_8UC1);
    cv::Mat ring = rig.view.runMasks[0][i];
    const QRect sq = rig.params->circle[0][i].imageRect;
    ring(cv::Rect(0, 0, W - sq.x(), H - sq.y())).copyTo(expected(cv::Rect(sq.x(), sq.y(), W - sq.x(), H - sq.y())));
    const int inRing = cv::countNonZero(expected(cv::Rect(100, 50, 20, 40)));
    EXPECT_EQ(rig.view.roiValue[0][i], inRing);
    EXPECT_EQ(rig.view.roiValue[0][j], inRing);  // the defect model sees the same pixels
    EXPECT_FALSE(rig.view.roiOk[0][j]);
}

TEST(EngineRun, ThresholdFunctionKeepsTheInclusiveBand)
{
    EngineRig rig(8, 1);
    cv::Mat src(1, 8, CV_8UC1);
    const uchar v[8] = {0, 49, 50, 100, 200, 201, 255, 128};
    for (int k = 0; k < 8; ++k)
        src.at<uchar>(0, k) = v[k];
    cv::Mat dst;
    rig.engine().ThresholdFUNC(src, dst, 50, 200);
    const uchar want[8] = {0, 0, 255, 255, 255, 0, 0, 255};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(dst.at<uchar>(0, k), want[k]) << k;
    rig.engine().ThresholdFUNC(src, dst, 200, 50);
    EXPECT_EQ(cv::countNonZero(dst), 0);
}

TEST(EngineRun, AGoodColourPartIsSimilarOnItsHuePlane)
{
    // Greyish plate and coloured parts: the hue of greyish pixels jitters with sensor noise.
    const cv::Mat scene = synth::mould(synth::sized(200, 150, 1, 1, true)).image;
    synth::Lighting cam;
    cam.noise = 3;
    for (int greyHue : {0, 1}) {
        EngineLog log;
        EngineRig rig(200, 150, true);
        gisGrayHue = greyHue;
        const int i = rig.addRect(0, QRect(QPoint(20, 15), QPoint(179, 134)), ROI_SIMILARITY, 80);
        rig.setTemplate(0, 0, synth::snapshot(scene, 3, 1));
        rig.engine().VarTrain(0);
        synth::Pose pose;
        pose.dx = 1.5;
        pose.dy = -1;
        rig.runOn(0, synth::render(scene, synth::homography(pose, scene.size()), cam, {}, 2));
        EXPECT_GE(rig.view.roiValue[0][i], 90) << greyHue;
        EXPECT_TRUE(rig.view.roiOk[0][i]) << greyHue;
        gisGrayHue = 0;
    }
}
