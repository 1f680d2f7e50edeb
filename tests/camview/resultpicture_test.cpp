// The result picture a view paints into a writer job, the labels of its ROIs, and the re-training
// frame it stores as template 0.
#include "paintrig.h"

#include "archive/stru_saveimage.h"
#include "camview/roilabels.h"
#include "core/globals.h"
#include "support/loglines.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// QImage::pixel gives alpha 0xFF for an RGB32 image, so these values can be compared with it
// directly.
constexpr QRgb kPureRed = 0xFFFF0000u;
constexpr QRgb kPureGreen = 0xFF00FF00u;

// Pixels of the pictures' red texts (255, 80, 80: light enough for their dark band).
int textRed(const QImage& image, const QRect& area)
{
    int n = 0;
    // Clipping keeps pixel() inside the image; an area wholly outside gives an empty rectangle, no
    // loop pass and a count of 0.
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The text colour has a red-green difference of 175 and passes. Pure red passes too,
            // so a measured area must keep clear of alarm boxes and NG outlines.
            n += qRed(p) > 200 && qGreen(p) < 110 && qBlue(p) < 110 && qRed(p) - qGreen(p) > 120 ? 1 : 0;
        }
    return n;
}

class ResultPicture : public PaintRig {
protected:
    // A 640 x 480 grey camera: ROI 0 an NG rectangle with one alarm box, ROI 1 an OK rectangle,
    // both of detection 1.
    void SetUp() override
    {
        PaintRig::SetUp();
        makeView(640, 480, false, QSize(640, 480));
        addRect(run.get(), 1, 0, QRect(QPoint(100, 150), QPoint(300, 350)));
        addRect(run.get(), 1, 1, QRect(QPoint(400, 150), QPoint(600, 350)));
        // makeView set every roiOk entry to true, so ROI 1 stays OK and only ROI 0 has to be
        // changed.
        view->roiOk[1][0] = false;
        view->allOk = false;
        // Slot 0 carries the number of boxes in its x1; the boxes themselves start at slot 1.
        view->alarmRects[1][0][0].x1 = 1;
        view->alarmRects[1][0][1] = AlarmRect{150, 200, 170, 240};  // last column 169, last row 239
    }

    stru_saveImage job(bool ok = false)
    {
        stru_saveImage j;
        j.camera = 0;
        // Has to be the detection SetUp gave its ROIs to, or the picture would show none of them.
        j.detect = 1;
        j.isOk = ok;
        j.name = QStringLiteral("2024-03-05_14.07.31.482");
        j.dir = QDir::currentPath();
        return j;
    }
};

} // namespace

TEST_F(ResultPicture, AlarmBoxesArePureRedOnTheirBorderOnlyAndOutlinesTakeTheirRoisResult)
{
    stru_saveImage j = job();
    view->SaveFailImage(j);
    const QImage& im = j.image;
    ASSERT_EQ(im.size(), QSize(640, 480));
    ASSERT_EQ(im.format(), QImage::Format_RGB32);

    // The box from (150, 200) to (169, 239), inclusive.
    for (QPoint p : {QPoint(150, 220), QPoint(169, 220), QPoint(160, 200), QPoint(160, 239), QPoint(150, 200),
                     QPoint(169, 239)})
        EXPECT_EQ(im.pixel(p), kPureRed) << p.x() << "," << p.y();
    // One point inside the box, one diagonally next to its corner and three just past its edges:
    // all stay grey, so the border is one pixel wide and the box is not filled.
    for (QPoint p : {QPoint(160, 220), QPoint(151, 201), QPoint(170, 220), QPoint(160, 240), QPoint(149, 220)})
        EXPECT_EQ(im.pixel(p), qRgb(kGrey, kGrey, kGrey)) << p.x() << "," << p.y();

    EXPECT_EQ(im.pixel(100, 250), kPureRed) << "the NG ROI's outline";
    EXPECT_EQ(im.pixel(400, 250), kPureGreen) << "the OK ROI's outline, although the camera is NG";
    EXPECT_EQ(im.pixel(450, 250), qRgb(kGrey, kGrey, kGrey));
}

TEST_F(ResultPicture, TheMarkFollowsTheCamerasResultNotTheJobsFlag)
{
    const QRect mark(5, 50, 45, 33);  // "OK" or "NG" at (5, 80), 26 px
    const struct {
        bool cameraOk, jobOk;
    } cases[] = {{false, true}, {true, false}, {false, false}, {true, true}};
    // All four combinations are run, so a mark that followed the job's flag would fail in the
    // first two, where the flags differ.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "camera " << c.cameraOk << ", job " << c.jobOk);
        view->allOk = c.cameraOk;
        stru_saveImage j = job(c.jobOk);
        view->SaveFailImage(j);
        // More than 20 pixels means a drawn text rather than a few stray ones, while the other
        // colour must be missing altogether.
        EXPECT_GT(c.cameraOk ? greenish(j.image, mark) : textRed(j.image, mark), 20);
        EXPECT_EQ(c.cameraOk ? textRed(j.image, mark) : greenish(j.image, mark), 0);
        EXPECT_EQ(j.isOk, c.jobOk);
    }
}

TEST_F(ResultPicture, TheJobOwnsItsPictureTakenFromTheAlignedFrame)
{
    // The raw frame is still 100, so the three buffers hold 60, 200 and 100 and the value found in
    // the picture names the one it was taken from.
    view->alignedBuffer.setTo(60);
    view->displayBuffer.setTo(200);
    stru_saveImage j = job();
    view->SaveFailImage(j);
    // (320, 400) lies between the ROIs in x and below their last row 350, so no outline covers the
    // frame's value there.
    EXPECT_EQ(j.image.pixel(320, 400), qRgb(60, 60, 60));
    // Overwrites both possible sources after the call; a picture that merely pointed at either
    // buffer would change with it.
    view->rgbBuffer.setTo(cv::Scalar::all(255));  // the next paint of the view
    view->alignedBuffer.setTo(0);
    EXPECT_EQ(j.image.pixel(320, 400), qRgb(60, 60, 60));
    EXPECT_NE(j.image.constBits(), view->rgbBuffer.data);
}

TEST_F(ResultPicture, TheAlarmClearTextIsPrintedOnceAndTheResultOriginReset)
{
    const QRect clearText(55, 55, 40, 30);  // from (55, 80) up to the first label at x 100
    // With the camera OK the mark is green, so the red counted in this area comes from the clear
    // text and not from a neighbouring "NG".
    view->allOk = true;
    // This state makes the next picture carry the text. SaveFailImage sets it back to WAIT_DETECT,
    // which is why the second call below prints none.
    view->setDetectType(DT_SKIPPED);
    stru_saveImage j = job();
    view->SaveFailImage(j);
    EXPECT_EQ(view->detectType, WAIT_DETECT);
    EXPECT_GT(textRed(j.image, clearText), 20);

    view->SaveFailImage(j);
    EXPECT_EQ(textRed(j.image, clearText), 0) << "the next picture carries no clear text";
}

TEST_F(ResultPicture, ADetectionWithoutRoisGivesTheFrameAndTheMarkOnly)
{
    // The rectangles and the alarm box stay in their arrays, so this also shows that the painter
    // goes by the count.
    run->roiCount[1] = 0;
    stru_saveImage j = job();
    view->SaveFailImage(j);
    EXPECT_GT(textRed(j.image, QRect(5, 50, 45, 33)), 20);
    // Columns 60 to 639 and rows 90 to 479: the area right of and below the mark, where both ROIs
    // and the alarm box would otherwise show.
    EXPECT_EQ(notGrey(j.image, QRect(60, 90, 580, 390), kGrey), 0);
}

TEST(RoiLabels, ResultPictureLabelsByTypeAndRoiCount)
{
    WizardPara wp;
    wp.defectArea = 120;
    wp.colorAreaMin = 5;
    wp.colorAreaMax = 900;
    const int packed = (40 << 16) | 3;  // low 16 bits 3, high 16 bits 40
    const struct {
        int type, p1, p2, showAll;
        const char* param;
    } params[] = {
        {0, 7, 55, 0, "120"},     {0, 7, 55, 1, "55"},      {6, 80, 55, 0, "80"},       {1, 10, 90, 0, "10--90"},
        {7, 1, packed, 0, "3--40"}, {8, 1, packed, 0, "3--40"}, {9, 1, 2, 0, "5, 900"}, {2, 1, 2, 0, "2"},
        {3, 1, 4, 0, "4"},        {4, 1, 6, 0, "6"},        {5, 1, 7, 0, "7"},          {10, 1, 8, 0, "8"},
    };
    // For type 0 the text is the global defectArea 120, or the ROI's own p2 of 55 once
    // showAllParam is set. Type 9 takes both limits from wp, types 7 and 8 unpack p2, and type 6
    // shows p1.
    for (const auto& c : params) {
        wp.showAllParam = c.showAll;
        EXPECT_EQ(resultParamText(c.type, c.p1, c.p2, wp), QString::fromLatin1(c.param)) << "type " << c.type;
    }
    // Up to 10 ROIs the label carries the limit before the measured value; from 11 on only the
    // number and the value are left.
    EXPECT_EQ(resultLabel(10, 10, QStringLiteral("10--90"), 42), QStringLiteral("10: 10--90 / 42 "));
    EXPECT_EQ(resultLabel(1, 11, QStringLiteral("10--90"), 42), QStringLiteral("1: 42"));
}

TEST(RoiLabels, ViewLimitTextsLiveAndOnTheTemplatePage)
{
    WizardPara wp;
    wp.defectArea = 120;
    wp.filterSize = 3;
    wp.colorAreaMin = 5;
    wp.colorAreaMax = 900;
    const int p3Bytes = (200 << 8) | 30;        // b0 30, b1 200
    // Read as signed, the upper half would come out as -1 instead of 65535.
    const int p2Halves = (int)(0xFFFFu << 16) | 2;  // lo16 2, hi16 65535: read unsigned
    const struct {
        int type, p1, p2, p3, showAll;
        const char *live, *tpl;
    } cases[] = {
        {0, 7, 55, 9, 0, "120", "7, 120, 3"},
        {0, 7, 55, 9, 1, "55", "7,55,9"},
        {1, 10, 90, p3Bytes, 0, "10--90", "10--90,30--200"},
        {4, 0x1234, 20, 80, 0, "20--80", "52, 20"},
        {5, 0x0155, 20, 80, 0, "20--80", "85, 20"},
        {6, 75, 1, 1, 0, "75", "75"},
        {7, 0x0102, p2Halves, 4, 0, "2--65535", "2,2--65535,4"},
        {8, 0x0102, p2Halves, 4, 0, "2--65535", "2,2--65535,4"},
        {9, 1, 2, 3, 0, "5, 900", "5, 900"},
        {2, 1, 2, 3, 0, "2", "2"},
        {3, 1, 4, 3, 0, "4", "4"},
        {10, 1, 6, 3, 0, "6", "6"},
    };
    // Each row is asked twice, for the live view and for the template page. On the page types 4,
    // 5, 7 and 8 show only the low byte of p1: 0x1234 gives 0x34, which is 52, and 0x0102 gives 2.
    for (const auto& c : cases) {
        wp.showAllParam = c.showAll;
        EXPECT_EQ(viewLimitText(c.type, c.p1, c.p2, c.p3, false, wp), QString::fromLatin1(c.live)) << "type " << c.type;
        EXPECT_EQ(viewLimitText(c.type, c.p1, c.p2, c.p3, true, wp), QString::fromLatin1(c.tpl)) << "type " << c.type;
    }
    // The view's limit is 36 ROIs, where the result picture drops the parameter after 10.
    EXPECT_EQ(viewRoiText(36, 36, QStringLiteral("120"), 7), QStringLiteral("36: 120 / 7 "));
    EXPECT_EQ(viewRoiText(1, 37, QStringLiteral("120"), 7), QStringLiteral("1: 7"));
}

// Re-training: the raw frame becomes the aligned and displayed frame and template 0, and the file
// template0.bmp holds exactly its pixels, also at a width that is not a multiple of 4.
TEST_F(PaintRig, ReTrainingStoresTheRawFrameAsTemplateZeroOnDisk)
{
    for (bool colour : {false, true}) {
        SCOPED_TRACE(colour ? "colour" : "grey");
        // Bitmap rows are padded to a multiple of 4 bytes, so a grey row of 637 bytes takes 640 in
        // the file; a writer that mixed up width and row length would shear the picture.
        makeView(637, 101, colour, QSize(637, 101));
        cv::Mat noise(101, 637, colour ? CV_8UC4 : CV_8UC1);
        // The upper bound is exclusive, so the bytes run from 0 to 255.
        cv::randu(noise, 0, 256);
        noise.copyTo(view->rawBuffer);
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("cammer12")));
        // A file left by an earlier run or by the previous pass must not stand in for the one this
        // call writes.
        QFile::remove(QStringLiteral("cammer12/template0.bmp"));

        view->SaveReTrainImage(1);

        // The infinity norm is the largest single difference, so 0 means that every byte agrees,
        // the fourth channel included.
        for (const cv::Mat* m : {&view->alignedBuffer, &view->displayBuffer, &view->templates[1][0]})
            EXPECT_EQ(cv::norm(*m, noise, cv::NORM_INF), 0);
        const cv::Mat file = cv::imread("cammer12/template0.bmp", cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(file.empty());
        ASSERT_EQ(file.cols, 637);
        ASSERT_EQ(file.rows, 101);
        if (colour) {
            cv::Mat bgr;
            // The file is compared without the fourth channel; cv::norm needs both matrices to
            // have the same type.
            cv::cvtColor(noise, bgr, cv::COLOR_BGRA2BGR);
            EXPECT_EQ(cv::norm(file, bgr, cv::NORM_INF), 0);
        } else {
            cv::Mat grey = file;
            // A grey bitmap may be decoded to three equal channels; converting those back to grey
            // keeps each value.
            if (file.channels() == 3)
                cv::cvtColor(file, grey, cv::COLOR_BGR2GRAY);
            EXPECT_EQ(cv::norm(grey, noise, cv::NORM_INF), 0);
        }
    }
}

// The file and the view keep the template they had: the view never judges on a template that a
// restart would not find.
TEST_F(PaintRig, AReTrainingFrameThatCannotBeSavedLeavesTheTemplateItHadAndIsLogged)
{
    makeView(64, 48, false, QSize(64, 48));
    // The old template holds 4 and the new frame 9, so the pixel read below tells which of the two
    // the view kept.
    view->templates[0][0] = cv::Mat(48, 64, CV_8UC1, cv::Scalar(4));
    view->rawBuffer.setTo(9);
    mmtest::LogLines log;
    // Relies on the folder being absent from the working directory. Detection 0 of this camera
    // belongs to cammer11, detection 1 to the cammer12 used above.
    view->SaveReTrainImage(0);  // no folder ./cammer11
    EXPECT_EQ(log.count(QStringLiteral("template not saved, the file and the view keep the template they had")), 1);
    ASSERT_FALSE(view->templates[0][0].empty());
    EXPECT_EQ(view->templates[0][0].at<uchar>(10, 10), 4);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("cammer11/template0.bmp")));
}

TEST(RoiLabels, TheRunningReCheckIsCountedWhereItsCountIsKept)
{
    WizardPara wp;
    wp.reCheckNum[0] = 4;
    wp.reCheckNum[1] = 3;
    const int left[8] = {1, 1, 0, 0, 0, 2, 0, 0};
    const struct {
        int sysFunc, d, shown;
    } cases[] = {
        {0, 1, 2}, {0, 0, 3},          // standard: per detection
        {1, 3, 2}, {2, 2, 3},          // two-colour, turntable: per pair position
        {3, 5, -2}, {3, 7, 0},         // multi-detection: no count beyond the first two
    };
    // The number shown is the configured count minus what is left. Standard, detection 1: 3 - 1 =
    // 2. Two-colour, detection 3 uses position 1 for both values, again 3 - 1 = 2.
    // Multi-detection, detection 5 has no configured count, so 0 - 2 = -2.
    for (const auto& c : cases) {
        wp.sysFunc = c.sysFunc;
        EXPECT_EQ(reCheckOrdinal(c.d, wp, left), c.shown) << "function " << c.sysFunc << ", detection " << c.d;
    }
}
