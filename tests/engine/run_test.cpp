// Evaluation of a detection, type by type, on small synthetic frames.
#include "enginerig.h"

#include "core/globals.h"
#include "netsvc/drq_netmn.h"
#include "platform/vision/synthscene.h"

#include <QMutexLocker>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace {

// Each test builds a rig with one camera view, adds ROIs, teaches them with VarTrain and passes a
// frame with a known number of odd pixels through runOn. The verdict is then read back from the
// view (value, per-ROI flag, overall flag, alarm boxes), from the cached records keyed
// "camera;detection;ROI", and where it matters from the error log. ROIs and templates have to be
// in place before VarTrain, and VarTrain has to come before the run, because an inspection ROI
// without a trained model is NG. Frames are flat grey so that expected areas can be counted by
// hand.
constexpr int W = 120, H = 90;

// Serves both as template and as clean frame, so the difference between the two is exactly what a
// test paints on top.
cv::Mat flat(int grey = 100) { return cv::Mat(H, W, CV_8UC1, cv::Scalar(grey)); }

// Paints n pixels of value v, row by row, starting at (x, y) in rows of `width` pixels.
void paintPixels(cv::Mat& img, int x, int y, int width, int n, int v)
{
    // k / width is the row and k % width the column: 101 pixels in rows of 20 fill five rows and
    // put one pixel in a sixth. Nothing here checks bounds, so the caller must keep the block
    // inside the frame, and inside the ROI if every pixel is to count.
    for (int k = 0; k < n; ++k)
        img.at<uchar>(y + k / width, x + k % width) = uchar(v);
}

} // namespace

// Pins the limit as inclusive (100 passes, 101 fails) and the NG flag as a reversal of the
// verdict: with a template flagged as an NG image, a clean frame is NG and a flaw over the limit
// is OK.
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
    // The last three rows pin which detection's flag is read. With sysFunc 1 detection 2 reads
    // flag 0, with sysFunc 2 detection 3 reads flag 1, and with sysFunc 0 detection 2 ignores flag
    // 0 and stays OK.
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
        // Decides which limit counts. The ROI below asks for 150 while the system default is 100,
        // so 101 pixels are NG only if the default is used, and 150 pixels are OK only if the
        // ROI's own limit is.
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
        // The NG flag turns only the verdict; the measured area is reported unchanged, also when
        // 101 pixels count as OK.
        EXPECT_EQ(rig.view.roiValue[c.d][i], c.flawPixels) << c.what;
        EXPECT_EQ(rig.view.roiOk[c.d][i], !c.ng) << c.what;
        EXPECT_EQ(rig.view.allOk, !c.ng) << c.what;
        const param_roi r = rig.records().value(QString("0;%1;0").arg(c.d));
        EXPECT_EQ(r.value, c.flawPixels) << c.what;
        EXPECT_EQ(r.ok, c.ng ? 0 : 1) << c.what;
        // The record carries the ROI's own settings even in the cases judged by the system
        // defaults, so param2 is 150 although the limit applied was 100.
        EXPECT_EQ(r.param1, 45);
        EXPECT_EQ(r.param2, 150);
        EXPECT_EQ(r.param3, 1);
    }
}

// Without the opening the area would be 36 + 144 = 180 pixels. An upper bound of 144 therefore
// shows that the specks are gone, and the lower bound of 130 that the flaw itself survives.
TEST(EngineRun, DefectOpeningRemovesSpecksSmallerThanTheFilter)
{
    EngineLog log;
    EngineRig rig(W, H);  // filter 3, area 100: the defaults
    const int i = rig.addRect(0, QRect(QPoint(10, 10), QPoint(89, 69)), ROI_DEFECT, 45, 100, 3);
    rig.setTemplate(0, 0, flat());
    rig.engine().VarTrain(0);
    cv::Mat f = flat();
    // A 6 x 6 grid, 8 rows and 7 columns apart, ending at column 47 and row 52. The flaw starts at
    // column 60, so no speck can merge with it or with another speck.
    for (int k = 0; k < 36; ++k)  // 36 isolated specks, away from the flaw
        f.at<uchar>(12 + (k / 6) * 8, 12 + (k % 6) * 7) = 250;
    cv::rectangle(f, cv::Rect(60, 40, 12, 12), cv::Scalar(30), -1);  // one 144-pixel flaw
    rig.runOn(0, f);
    const int v = rig.view.roiValue[0][i];
    EXPECT_GE(v, 130);  // the flaw less its rounded corners
    EXPECT_LE(v, 144);
    EXPECT_FALSE(rig.view.roiOk[0][i]);
    const AlarmRect* b = rig.view.alarmRects[0][i];
    // Entry 0 of the box list holds the number of boxes in x1; the boxes themselves start at entry
    // 1.
    ASSERT_EQ(b[0].x1, 1);
    EXPECT_EQ(b[1].x1, 60);
    EXPECT_EQ(b[1].y1, 40);
    EXPECT_EQ(b[1].x2, 72);  // one past the right edge
    EXPECT_EQ(b[1].y2, 52);
    // The overlay shows the pixels left after the opening, the same ones that make up the value,
    // so removed specks are not drawn either.
    EXPECT_EQ(cv::countNonZero(rig.view.ngOverlay), v);
}

// Both area limits and both ends of the grey band are inclusive. Each is tried exactly at its
// limit and one step beyond, so an off-by-one in a comparison fails one of the rows.
TEST(EngineRun, GreyBandTypesCountTheirPixelsAgainstTheirLimits)
{
    // An 80 x 60 ROI (4800 pixels) on a plain background with `pixels` pixels painted `grey`.
    struct Case {
        const char* what;
        // The meaning depends on the type. A spot takes minimum area, maximum area and packed grey
        // band; black and white areas take the grey limit, then minimum and maximum area.
        int type, p1, p2, p3;
        int background;
        int grey;    // grey value painted
        int pixels;  // how many
        int value;   // pixels in the band
        bool ng;
        // What the record must hold: a spot reports its minimum and maximum area, while black and
        // white areas report 0 and their minimum area. For all three types param3 is -1.
        int recParam1, recParam2;
    };
    // The low byte holds one end and the next byte the other: 50 << 8 is 12800, plus 200 gives
    // 13000.
    const int band = 200 | (50 << 8);  // stored as 200, 50: used as 50..200
    // In the row with background 100 both the background and the painted 120 lie within 50..200,
    // so the whole ROI of 80 x 60 = 4800 pixels counts and exceeds the maximum of 200. The rows
    // painted 201 and 41 miss their band by one grey level, measure 0 and fail the minimum.
    const Case cases[] = {
        {"spot: area at its minimum", ROI_SPOT, 100, 200, band, 20, 120, 100, 100, false, 100, 200},
        {"spot: one below its minimum", ROI_SPOT, 101, 200, band, 20, 120, 100, 100, true, 101, 200},
        {"spot: area at its maximum, lower band end", ROI_SPOT, 10, 100, band, 20, 50, 100, 100, false, 10, 100},
        {"spot: one over its maximum, upper band end", ROI_SPOT, 10, 99, band, 20, 200, 100, 100, true, 10, 99},
        {"spot: grey outside the band", ROI_SPOT, 1, 500, band, 20, 201, 100, 0, true, 1, 500},
        {"spot: a background inside the band counts", ROI_SPOT, 100, 200, band, 100, 120, 100, 4800, true, 100, 200},
        {"black area: at the limit grey counts", ROI_BLACK_AREA, 40, 100, 100, 100, 40, 100, 100, false, 0, 100},
        {"black area: one over the maximum", ROI_BLACK_AREA, 40, 0, 99, 100, 40, 100, 100, true, 0, 0},
        {"black area: one grey level too bright", ROI_BLACK_AREA, 40, 100, 200, 100, 41, 100, 0, true, 0, 100},
        {"white area: at the limit grey counts", ROI_WHITE_AREA, 180, 100, 100, 100, 180, 100, 100, false, 0, 100},
        {"white area: below the minimum", ROI_WHITE_AREA, 180, 101, 200, 100, 180, 100, 100, true, 0, 101},
    };
    for (const Case& c : cases) {
        EngineLog log;
        EngineRig rig(W, H);
        rig.para.minSpot = 1;  // no opening
        const int i = rig.addRect(0, QRect(QPoint(10, 10), QPoint(89, 69)), c.type, c.p1, c.p2, c.p3);
        rig.engine().VarTrain(0);
        cv::Mat f = flat(c.background);
        // 100 pixels in rows of 30 reach column 44 and row 18, well inside the ROI, so none is
        // lost at its border.
        paintPixels(f, 15, 15, 30, c.pixels, c.grey);
        rig.runOn(0, f);
        EXPECT_EQ(rig.view.roiValue[0][i], c.value) << c.what;
        EXPECT_EQ(rig.view.roiOk[0][i], !c.ng) << c.what;
        EXPECT_EQ(rig.view.allOk, !c.ng) << c.what;
        const param_roi r = rig.records().value("0;0;0");
        EXPECT_EQ(r.roiType, c.type) << c.what;
        EXPECT_EQ(r.value, c.value) << c.what;
        EXPECT_EQ(r.ok, c.ng ? 0 : 1) << c.what;
        EXPECT_EQ(r.param1, c.recParam1) << c.what;
        EXPECT_EQ(r.param2, c.recParam2) << c.what;
        EXPECT_EQ(r.param3, -1) << c.what;
    }
}

// Minimum and maximum area are both 100, so only the exact 10 x 10 patch passes; a band read
// wrongly would give 0 or take in the plate.
TEST(EngineRun, SpotBandStoredReversedIsUsedLowerFirst)
{
    // A dark plate (20) with a patch at 120: only the patch is inside 50..200.
    struct Case {
        int band;
        int area;
    };
    // The first two rows hold the same band in either byte order. The third also sets bit 16,
    // above the two bytes, and must measure the same: higher bits do not take part in the band.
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

// An opening that does not fit the ROI is no error of its own: the count comes out as 0, which is
// NG here because the range starts at 1.
TEST(EngineRun, CountOpeningMustFitTheRoisSmallerSide)
{
    // An ROI 10 pixels wide: opening size 2 x p3 + 1 must stay below 2 x (10 / 2) - 2 = 8.
    struct Case {
        int p3;
        int blobs;
        bool ng;
    };
    // p3 = 3 gives an opening of 7, which is below 8 and leaves both blobs. p3 = 4 gives 9, which
    // is too large, so nothing is counted. p3 = 0 gives size 1, which removes nothing.
    const Case cases[] = {{3, 2, false}, {4, 0, true}, {0, 2, false}};
    for (const Case& c : cases) {
        EngineLog log;
        EngineRig rig(W, H);
        // The low 16 bits hold one end of the range and the high 16 bits the other.
        const int range = 1 | (5 << 16);  // 1..5 blobs
        const int i = rig.addRect(0, QRect(QPoint(20, 10), QPoint(29, 79)), ROI_WHITE_COUNT, 128, range, c.p3);
        rig.engine().VarTrain(0);
        cv::Mat f = flat(60);
        // Blobs of 8 x 8 are just large enough to outlast the opening of 7, and at columns 21 to
        // 28 they lie inside the ROI's columns 20 to 29.
        cv::rectangle(f, cv::Rect(21, 15, 8, 8), cv::Scalar(220), -1);
        cv::rectangle(f, cv::Rect(21, 50, 8, 8), cv::Scalar(220), -1);
        rig.runOn(0, f);
        EXPECT_EQ(rig.view.roiValue[0][i], c.blobs) << c.p3;
        EXPECT_EQ(rig.view.roiOk[0][i], !c.ng) << c.p3;
        const param_roi r = rig.records().value("0;0;0");
        // Count types put no settings into the record; all three parameters are -1.
        EXPECT_EQ(r.param1, -1);
        EXPECT_EQ(r.param2, -1);
        EXPECT_EQ(r.param3, -1);
    }
}

// The count that is judged must not be taken from the box list, which stops at 99. A count of 99
// would fall below the minimum of 100 and turn this good frame NG.
TEST(EngineRun, CountsEveryBlobButKeeps99Boxes)
{
    EngineLog log;
    EngineRig rig(200, 160);
    const int range = 100 | (200 << 16);
    const int i = rig.addRect(0, QRect(QPoint(0, 0), QPoint(199, 159)), ROI_BLACK_COUNT, 50, range, 0);
    rig.engine().VarTrain(0);
    cv::Mat f(160, 200, CV_8UC1, cv::Scalar(200));
    // Ten rows of 15 blobs, 13 pixels apart across and 15 down. The last one starts at (186, 139),
    // so all 150 lie whole inside the 200 x 160 frame and none touch.
    for (int k = 0; k < 150; ++k)
        cv::rectangle(f, cv::Rect(4 + (k % 15) * 13, 4 + (k / 15) * 15, 3, 3), cv::Scalar(10), -1);
    rig.runOn(0, f);
    EXPECT_EQ(rig.view.roiValue[0][i], 150);
    EXPECT_TRUE(rig.view.roiOk[0][i]);
    EXPECT_EQ(rig.view.alarmRects[0][i][0].x1, 99);
    // For count types the record's value is the area, 150 blobs of 9 pixels = 1350, while the
    // view's value is the number of blobs.
    EXPECT_EQ(rig.records().value("0;0;0").value, 150 * 9);
    // the count range is read lower end first, whichever half holds it
    EngineRig other(200, 160);
    const int j = other.addRect(0, QRect(QPoint(0, 0), QPoint(199, 159)), ROI_BLACK_COUNT, 50, 200 | (100 << 16), 0);
    other.engine().VarTrain(0);
    other.runOn(0, f);
    EXPECT_TRUE(other.view.roiOk[0][j]);
}

// An untrained ROI is NG even with a minimum of 0. Its score is 0, so a plain comparison of score
// and minimum would let it pass.
TEST(EngineRun, SimilarityScoreDecidesAndAnUntrainedModelIsNg)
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
        {"untrained, minimum 0: nothing to compare with is no pass", false, false, 0, true},
        {"trained, same picture", true, false, 80, false},
        {"trained, part missing", true, true, 80, true},
    };
    // The template has a bright disc and a dark bar on a plain ground; the changed frame is the
    // bare ground, with both gone.
    cv::Mat tpl = flat(90);
    cv::circle(tpl, cv::Point(50, 40), 15, cv::Scalar(200), -1);
    cv::rectangle(tpl, cv::Rect(30, 55, 40, 10), cv::Scalar(40), -1);
    for (const Case& c : cases) {
        EngineLog log;
        EngineRig rig(W, H);
        const int i = rig.addRect(0, QRect(QPoint(20, 20), QPoint(79, 74)), ROI_SIMILARITY, c.minScore);
        // Without a template VarTrain still runs, but it leaves the ROI's model invalid.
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
        EXPECT_EQ(rig.view.allOk, !c.ng) << c.what;
        // A missing model is logged as an error, whereas a low score is an ordinary NG and logs
        // nothing.
        EXPECT_EQ(rig.loggedErrors().size(), c.trained ? 0 : 1) << c.what;
        const param_roi r = rig.records().value("0;0;0");
        EXPECT_EQ(r.ok, c.ng ? 0 : 1) << c.what;
        EXPECT_EQ(r.param1, c.minScore);
        EXPECT_EQ(r.param2, -1);
        EXPECT_EQ(r.param3, -1);
        // The view reports the score, but the record's value is the number of pixels marked in the
        // overlay, or -1 when there was no model to compare with.
        EXPECT_EQ(r.value, c.trained ? cv::countNonZero(rig.view.ngOverlay) : -1) << c.what;
    }
}

// Each channel range is packed as two 16-bit halves: red 200..250, green 0..60, blue 0..60. The
// background of 120 lies outside all three, so only the 10 x 10 patch can count.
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
    // The third row swaps blue and red; nothing matches, and it is OK only because its minimum is
    // 0. Green 61 is one above its range and drops the whole patch. A grey camera measures 0
    // without raising an error, so its verdict depends on the minimum alone.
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
        // The ROI's three parameters are taken up by the channel ranges, so the area limits come
        // from the shared parameters.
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

TEST(EngineRun, RoisThatCannotBeCutOutAreNgAndLogged)
{
    // Each case breaks the second of two black-area ROIs of detection 3 on camera 2.
    struct Case {
        // The outside-the-frame case shares code -3 with the empty box, so this text is also
        // compared below to tell the two apart.
        const char* what;
        int code;
        int type = ROI_BLACK_AREA;
    };
    // A type the engine has no rule for is never measured as clean: NG with its own code.
    const Case cases[] = {{"no mask", -1}, {"not trained: no inspection mask", -2}, {"empty box", -3},
                          {"box wholly outside the frame", -3}, {"type 42", -5, 42}, {"type 11", -5, 11}};
    for (const Case& c : cases) {
        EngineLog log;
        RecordingWindow win;
        EngineRig rig(W, H, false, 2);
        // The frame is grey 100 and the limit is 10, so both ROIs would measure 0 black pixels and
        // pass. A failure can therefore come only from the damage done below.
        const int ok = rig.addRect(3, QRect(QPoint(5, 5), QPoint(14, 14)), ROI_BLACK_AREA, 10, 0, 1000);
        const int bad = rig.addRect(3, QRect(QPoint(40, 40), QPoint(59, 59)), ROI_BLACK_AREA, 10, 0, 1000);
        // Skipping the training leaves both ROIs without an inspection mask, which is why this
        // case expects two errors. In the other cases the damage follows the training, so only the
        // second ROI is hit.
        if (c.code != -2)
            rig.engine().VarTrain(3);
        if (c.code == -1)
            rig.view.runMasks[3][bad].release();
        if (c.code == -3)
            rig.params->rect[3][bad].imageRect = QRect(40, 40, 0, 10);
        // Replaces the empty box set just above: this one starts at column 125 of a frame 120
        // wide.
        if (std::string(c.what) == "box wholly outside the frame")
            rig.params->rect[3][bad].imageRect = QRect(W + 5, 10, 20, 20);
        rig.params->roiType[3][bad] = c.type;
        // what an earlier run left: a value, boxes and an OK record of the broken ROI
        rig.view.roiValue[3][bad] = 77;
        rig.view.alarmRects[3][bad][0].x1 = 2;
        {
            param_roi earlier;
            earlier.ok = 1;
            DRQ_NETMN* net = DRQ_NETMN::getInstance();
            // The record cache belongs to a singleton, so it is changed under its mutex.
            std::lock_guard<std::mutex> lock(net->cache_mutex);
            net->roi_cache.insert(QString("2;3;%1").arg(bad), earlier);
        }
        rig.runOn(3, flat());
        EXPECT_FALSE(rig.view.allOk) << c.what;
        EXPECT_FALSE(rig.view.roiOk[3][bad]) << c.what;
        EXPECT_EQ(rig.view.roiValue[3][bad], 0) << c.what;
        EXPECT_EQ(rig.view.alarmRects[3][bad][0].x1, 0) << c.what;
        // The OK record planted above must be overwritten, not merely left alone: a report reading
        // the cache would otherwise take the broken ROI for good.
        const param_roi failed = rig.records().value(QString("2;3;%1").arg(bad));
        EXPECT_EQ(failed.ok, 0) << c.what;
        EXPECT_EQ(failed.value, -1) << c.what;
        EXPECT_EQ(failed.roiIndex, bad) << c.what;
        EXPECT_EQ(failed.roiType, c.type) << c.what;
        const QString line = QString("REG RUN ERROR = 2, 3, %1").arg(c.code);
        const QStringList errors = rig.loggedErrors();
        const int rois = c.code == -2 ? 2 : 1;  // without training both ROIs fail
        ASSERT_EQ(errors.size(), rois) << c.what << " " << errors.join('|').toStdString();
        // The broken ROI was added second, so its line is the last one, also when both ROIs fail.
        EXPECT_TRUE(errors.last().startsWith(line + ": camera 2, detection 3, ROI 1: ")) << errors.last().toStdString();
        ASSERT_EQ(win.records.size(), rois) << c.what;
        // The window gets only the short text with camera, detection and code; the log line
        // continues with the ROI and the reason.
        EXPECT_EQ(win.records.last(), qMakePair(line, QString("info"))) << c.what;
        if (c.code != -2) {
            // ROI 0 keeps its OK record because it is judged before the broken one.
            EXPECT_EQ(rig.records().value(QString("2;3;%1").arg(ok)).ok, 1) << c.what;
        }
    }
}

TEST(EngineRun, InspectionRoisWithoutATrainedModelAreNgWithCodeMinus2)
{
    // A defect or similarity ROI whose detection has no usable template (none, one of another
    // size, one of another channel count) has nothing to compare with: whatever the frame shows,
    // black or white, it is NG with the error code -2, and one warning line names camera,
    // detection and ROI. A trained ROI beside it is judged as usual.
    enum Template { None, OtherSize, OtherChannels };
    struct Case {
        const char* what;
        int type;
        Template tpl;
        bool colour;
    };
    const Case cases[] = {
        {"defect, no template", ROI_DEFECT, None, false},
        {"defect, template of another size", ROI_DEFECT, OtherSize, false},
        {"defect, 4-byte template on a grey camera", ROI_DEFECT, OtherChannels, false},
        {"defect, grey template on a colour camera", ROI_DEFECT, OtherChannels, true},
        {"similarity, no template", ROI_SIMILARITY, None, false},
        {"similarity, template of another size", ROI_SIMILARITY, OtherSize, false},
        {"similarity, 4-byte template on a grey camera", ROI_SIMILARITY, OtherChannels, false},
    };
    for (const Case& c : cases) {
        // Both extremes are tried because a comparison with an empty or zeroed model could make
        // one of them look clean.
        for (int grey : {0, 255}) {
            EngineLog log;
            RecordingWindow win;
            EngineRig rig(W, H, c.colour, 1);
            rig.para.colorAreaMin = 0;
            // The companion ROI needs no template, so it must still pass. On a grey camera it
            // measures 0, which is allowed because the minimum area was set to 0 above.
            const int good = rig.addRect(2, QRect(QPoint(5, 5), QPoint(24, 24)), ROI_COLOR_SPOT, 0xFFFF << 16,
                                         0xFFFF << 16, 0xFFFF << 16);
            const int i = rig.addRect(2, QRect(QPoint(30, 20), QPoint(89, 69)), c.type, 45, 100, 3);
            const int pixel = c.colour ? CV_8UC4 : CV_8UC1;
            switch (c.tpl) {
            case None:
                break;
            case OtherSize:
                rig.setTemplate(2, 0, cv::Mat(H, W + 8, pixel, cv::Scalar::all(grey)));
                break;
            case OtherChannels:
                rig.setTemplate(2, 0, cv::Mat(H, W, c.colour ? CV_8UC1 : CV_8UC4, cv::Scalar::all(grey)));
                break;
            }
            rig.engine().VarTrain(2);
            rig.runOn(2, cv::Mat(H, W, pixel, cv::Scalar::all(grey)));
            const std::string what = std::string(c.what) + (grey ? ", white frame" : ", black frame");
            EXPECT_FALSE(rig.view.roiOk[2][i]) << what;
            EXPECT_FALSE(rig.view.allOk) << what;
            EXPECT_TRUE(rig.view.roiOk[2][good]) << what;
            const param_roi r = rig.records().value(QString("1;2;%1").arg(i));
            EXPECT_EQ(r.ok, 0) << what;
            EXPECT_EQ(r.value, -1) << what;
            EXPECT_EQ(r.roiType, c.type) << what;
            const QStringList errors = rig.loggedErrors();
            // One line in all: the colour spot beside the failing ROI must not be reported as
            // untrained too.
            ASSERT_EQ(errors.size(), 1) << what << " " << errors.join('|').toStdString();
            EXPECT_TRUE(errors[0].startsWith(QString("REG RUN ERROR = 1, 2, -2: camera 1, detection 2, ROI %1: ").arg(i)))
                << errors[0].toStdString();
            ASSERT_EQ(win.records.size(), 1) << what;
            EXPECT_EQ(win.records[0], qMakePair(QString("REG RUN ERROR = 1, 2, -2"), QString("info"))) << what;
        }
    }
}

TEST(EngineRun, AFailedRunReplacesTheDetectionsRecordsWithFailedOnes)
{
    // A run that cannot be judged (a frame of another size or pixel format, an exception) must
    // not leave the previous run's OK records for a report to pick up, nor any ROI marked OK.
    // The view keeps its frame buffers: nothing is re-allocated to the odd frame's size.
    struct Case {
        const char* what;
        cv::Mat frame;  // empty: a good frame, then the aligned buffer broken before the evaluation
    };
    const Case cases[] = {
        {"frame of another size", cv::Mat(H + 6, W - 10, CV_8UC1, cv::Scalar(100))},
        {"frame with 4 bytes per pixel on a grey camera", cv::Mat(H, W, CV_8UC4, cv::Scalar::all(100))},
        {"exception during the evaluation", cv::Mat()},
    };
    for (const Case& c : cases) {
        EngineLog log;
        RecordingWindow win;
        EngineRig rig(W, H);
        // The ROIs get indices 0, 1 and 2 in this order, so the key "0;0;2" used below is the
        // defect ROI.
        const int area = rig.addRect(0, QRect(QPoint(5, 5), QPoint(24, 24)), ROI_BLACK_AREA, 10, 0, 1000);
        const int ignore = rig.addRect(0, QRect(QPoint(30, 5), QPoint(49, 24)), ROI_IGNORE);
        const int defect = rig.addRect(0, QRect(QPoint(30, 30), QPoint(99, 79)), ROI_DEFECT, 45, 100, 3);
        rig.setTemplate(0, 0, flat());
        rig.engine().VarTrain(0);
        // A good run first fills the cache with OK records, so the checks below can tell a
        // replaced record from one that was never written.
        rig.runOn(0, flat());
        ASSERT_TRUE(rig.view.allOk);
        ASSERT_EQ(rig.records().value("0;0;2").ok, 1);
        // Pointers to the pixel storage. A buffer allocated anew for the odd frame would show as
        // another address or size.
        const uchar* homography = rig.view.homographyBuffer.data;
        const uchar* aligned = rig.view.alignedBuffer.data;

        // The steps of a run are done by hand here so that the buffer can be broken between them.
        // The swap has to follow ShapeMatch, which fills the aligned buffer. Swapping exchanges
        // only the Mat headers, so the second swap brings back the original storage and the
        // address check below still holds.
        if (c.frame.empty()) {
            flat().copyTo(rig.view.rawBuffer);
            rig.engine().HomoTransShape(0);
            rig.engine().ShapeMatch();
            cv::Mat broken(10, 10, CV_8UC1, cv::Scalar(0));
            std::swap(rig.view.alignedBuffer, broken);
            rig.engine().Run(0);
            std::swap(rig.view.alignedBuffer, broken);
        } else {
            rig.runOn(0, c.frame);
        }
        EXPECT_FALSE(rig.view.allOk) << c.what;
        EXPECT_FALSE(rig.view.roiOk[0][area]) << c.what;
        EXPECT_FALSE(rig.view.roiOk[0][defect]) << c.what;
        const QMap<QString, param_roi> recs = rig.records();
        // One failed record for each ROI that is judged; the ignore area has none, before or after
        // the failure.
        EXPECT_EQ(recs.size(), 2) << c.what;
        for (int i : {area, defect}) {
            const param_roi r = recs.value(QString("0;0;%1").arg(i));
            EXPECT_EQ(r.ok, 0) << c.what << " ROI " << i;
            EXPECT_EQ(r.value, -1) << c.what << " ROI " << i;
            EXPECT_EQ(r.roiIndex, i) << c.what;
        }
        EXPECT_FALSE(recs.contains(QString("0;0;%1").arg(ignore))) << c.what;
        const QStringList errors = rig.loggedErrors();
        // A failure of the whole run is logged once for the detection with code -4 and names no
        // ROI, unlike the codes that belong to a single ROI.
        ASSERT_EQ(errors.size(), 1) << c.what << " " << errors.join('|').toStdString();
        EXPECT_TRUE(errors[0].startsWith("REG RUN ERROR = 0, 0, -4: camera 0, detection 0: ")) << errors[0].toStdString();
        ASSERT_EQ(win.records.size(), 1) << c.what;
        EXPECT_EQ(win.records[0], qMakePair(QString("REG RUN ERROR = 0, 0, -4"), QString("info"))) << c.what;
        EXPECT_EQ(rig.view.homographyBuffer.data, homography) << c.what;
        EXPECT_EQ(rig.view.alignedBuffer.data, aligned) << c.what;
        EXPECT_EQ(rig.view.alignedBuffer.size(), cv::Size(W, H)) << c.what;
        EXPECT_EQ(rig.view.homographyBuffer.size(), cv::Size(W, H)) << c.what;

        // the next good frame is judged as usual
        rig.runOn(0, flat());
        EXPECT_TRUE(rig.view.allOk) << c.what;
        EXPECT_EQ(rig.records().value("0;0;2").ok, 1) << c.what;
    }
}

// A skipped ROI is not simply passed over: the value and box count an earlier run left on it are
// still cleared, so nothing stale remains in the view.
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

// The records follow the run's verdict so far, in ROI order, while the view's flags stay separate
// for each ROI. ROIs 2 and 4 pass on their own, yet their records say 0 because ROI 1 failed
// before them.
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
    // Blackens exactly ROI 1: 20 x 20 = 400 black pixels against its maximum of 10. The
    // neighbouring ROIs start right at its edges and see none of them.
    f(cv::Rect(20, 0, 20, 20)).setTo(0);
    rig.runOn(4, f);
    const QMap<QString, param_roi> recs = rig.records();
    ASSERT_EQ(recs.size(), 4);
    // -2 marks an ROI that must have no record at all, here the ignore area.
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

// Both the grey count and the defect model must use just the part of the ring inside the frame,
// without an error for the part outside.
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
    // The expected count is built apart from the engine: the visible part of the ring's mask is
    // pasted into an empty frame, then counted where the white patch lies. The cut rectangle runs
    // to the right and bottom edges of the frame, so it is valid only while the ring's square
    // reaches both.
    cv::Mat expected = cv::Mat::zeros(H, W, CV_8UC1);
    cv::Mat ring = rig.view.runMasks[0][i];
    const QRect sq = rig.params->circle[0][i].imageRect;
    ring(cv::Rect(0, 0, W - sq.x(), H - sq.y())).copyTo(expected(cv::Rect(sq.x(), sq.y(), W - sq.x(), H - sq.y())));
    const int inRing = cv::countNonZero(expected(cv::Rect(100, 50, 20, 40)));
    EXPECT_EQ(rig.view.roiValue[0][i], inRing);
    EXPECT_EQ(rig.view.roiValue[0][j], inRing);  // the defect model sees the same pixels
    EXPECT_FALSE(rig.view.roiOk[0][j]);
}

// The bounds are taken as given: 50 and 200 are kept, 49 and 201 dropped. The function does not
// sort them, so a lower bound of 200 with an upper one of 50 selects nothing; a band stored in
// reverse has to be put in order before the call.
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

// Template and frame differ in noise and by a shift of 1.5 and -1 pixels, and the score must still
// reach 90, ten above the ROI's minimum of 80, with gisGrayHue at 0 and at 1.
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
        // The setting is a global, so it goes back to 0 here; otherwise the second pass would
        // leave it at 1 for whatever test runs next. The checks above are EXPECTs, which do not
        // leave the loop early, so a failed one does not skip this line.
        gisGrayHue = 0;
    }
}
