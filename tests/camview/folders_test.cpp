// Templates and ignore masks of the detection folders "./cammer<c><d>/", at a width that is not a
// multiple of 4: the files' rows are padded, the view's buffers are not.
#include "viewrig.h"

#include "core/globals.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <opencv2/imgcodecs.hpp>

using namespace viewrig;

namespace {

const int W = 637, H = 481;

// The default reference of an empty slot 0: white from w/4 to 3 x (w/4) and h/4 to 3 x (h/4),
// both ends included, black around.
cv::Mat defaultReference(int type)
{
    cv::Mat t = cv::Mat::zeros(H, W, type);
    t(cv::Rect(159, 120, 477 - 159 + 1, 360 - 120 + 1)).setTo(cv::Scalar::all(255));
    return t;
}

} // namespace

class FolderTest : public ViewTest, public testing::WithParamInterface<bool> {
protected:
    bool colour() const { return GetParam(); }
    int frameType() const { return colour() ? CV_8UC4 : CV_8UC1; }
    // A frame of this camera's kind as its template file gives it back: a colour file keeps no
    // fourth byte, it reads back as 255.
    cv::Mat frame(unsigned seed) const
    {
        cv::Mat f = noise(W, H, frameType(), seed);
        if (colour()) {
            cv::Mat alpha(H, W, CV_8UC1, cv::Scalar(255));
            cv::insertChannel(alpha, f, 3);
        }
        return f;
    }
    // A template of the other depth: 24-bit for a grey camera, 8-bit for a colour one.
    cv::Mat otherDepth(unsigned seed) const
    {
        return noise(W, H, colour() ? CV_8UC1 : CV_8UC3, seed);
    }
};

TEST_P(FolderTest, TemplatesAndMasksAreTakenOnlyAtTheCameraSizeAndDepth)
{
    para.sysFunc = 3;  // eight detection folders
    para.isColors[0] = colour();
    gTempNum = 10;
    // cammer11: only slot 3 is valid.
    const cv::Mat slot3 = frame(1);
    writeBmp("cammer11/template3.bmp", slot3);
    // cammer12: slot 1 of the other depth, slot 2 one pixel wider, slot 4 one row shorter.
    writeBmp("cammer12/template1.bmp", otherDepth(2));
    writeBmp("cammer12/template2.bmp", noise(W + 1, H, frameType(), 3));
    writeBmp("cammer12/template4.bmp", noise(W, H - 1, frameType(), 4));
    // cammer13: slot 0 and slot 7 valid.
    const cv::Mat slot0 = frame(5), slot7 = frame(6);
    writeBmp("cammer13/template0.bmp", slot0);
    writeBmp("cammer13/template7.bmp", slot7);
    // cammer14 to cammer17: an ignore mask of the right size, of another size, of another depth,
    // and one that is no image at all.
    const cv::Mat mask = noise(W, H, CV_8UC1, 7);
    writeBmp("cammer14/ignorepoint.bmp", mask);
    writeBmp("cammer15/ignorepoint.bmp", noise(W, H + 1, CV_8UC1, 8));
    writeBmp("cammer16/ignorepoint.bmp", noise(W, H, CV_8UC3, 9));
    mmtest::writeFile("cammer17/ignorepoint.bmp", "BM not really");

    for (int tempNum : {10, 5}) {
        SCOPED_TRACE(testing::Message() << "gTempNum " << tempNum);
        gTempNum = tempNum;
        CammerWidget* v = build(QJsonObject{{"colour", colour()}, {"width", W}, {"height", H}});
        ASSERT_TRUE(v->opened);
        ASSERT_EQ(v->isColor, colour());
        auto used = [v](int d) {
            std::vector<int> filled;
            for (int k = 0; k < 100; ++k) {
                if (v->templateUsed[d][k])
                    filled.push_back(k);
                EXPECT_EQ(v->templates[d][k].empty(), !v->templateUsed[d][k]) << d << " " << k;
            }
            return filled;
        };
        EXPECT_EQ(used(0), (std::vector<int>{0, 3}));
        EXPECT_EQ(v->templateCount[0], 2);
        EXPECT_TRUE(sameBytes(v->templates[0][3], slot3)) << "sheared or shifted rows";
        EXPECT_TRUE(sameBytes(v->templates[0][0], defaultReference(frameType())));
        EXPECT_FALSE(QFile::exists("cammer11/template0.bmp")) << "the default is not written";

        // Template files that are there but are no frame of this camera were taught and do not
        // read: no placeholder stands in for them, and the detection is not judged until they are
        // taught again.
        EXPECT_EQ(used(1), std::vector<int>{});
        EXPECT_EQ(v->templateCount[1], 0);
        EXPECT_FALSE(v->templateIsPlaceholder(1));
        EXPECT_EQ(v->unreadableTemplates[1], (QVector<int>{1, 2, 4}));
        EXPECT_TRUE(v->setupFaultWhy(1).contains(QLatin1String("./cammer12/template1.bmp"))) << v->setupFaultWhy(1).toStdString();
        EXPECT_EQ(cv::countNonZero(v->templateFrame(1, 1).reshape(1)), 0) << "an empty slot reads black";
        // A detection never taught (no file but slot 3's) judges against the placeholder.
        EXPECT_TRUE(v->templateIsPlaceholder(0));
        EXPECT_TRUE(v->setupFaultWhy(0).isEmpty()) << v->setupFaultWhy(0).toStdString();

        EXPECT_EQ(used(2), tempNum == 10 ? (std::vector<int>{0, 7}) : std::vector<int>{0});
        EXPECT_TRUE(sameBytes(v->templates[2][0], slot0));
        if (tempNum == 10)
            EXPECT_TRUE(sameBytes(v->templates[2][7], slot7));

        EXPECT_TRUE(sameBytes(v->ignoreMasks[3], mask));
        for (int d : {4, 5, 6, 7, 0}) {
            ASSERT_EQ(v->ignoreMasks[d].size(), cv::Size(W, H)) << d;
            EXPECT_EQ(cv::countNonZero(v->ignoreMasks[d]), 0) << d;
            // A mask file that does not read: what was ignored is not known.
            EXPECT_EQ(v->ignoreMaskUnreadable[d], d >= 4 && d <= 6) << d;
            EXPECT_EQ(v->setupFaultWhy(d).isEmpty(), !(d >= 4 && d <= 6)) << d;
        }

        // Taught again, the faults end: a frame into a slot, an ignore mask written (last round:
        // the mask file is whole afterwards).
        if (tempNum == 5) {
            ASSERT_TRUE(v->setTemplateFrame(1, 1, frame(11)));
            EXPECT_EQ(v->unreadableTemplates[1], (QVector<int>{2, 4}));
            v->SaveIgnorePoint(4);
            EXPECT_FALSE(v->ignoreMaskUnreadable[4]);
            EXPECT_TRUE(v->setupFaultWhy(4).isEmpty());
        }
    }
}

TEST_P(FolderTest, ASavedIgnoreMaskIsThePlaneAsAnyReaderSeesIt)
{
    para.isColors[0] = colour();
    QDir().mkpath("cammer12");
    CammerWidget* v = build(QJsonObject{{"colour", colour()}, {"width", W}, {"height", H}});
    ASSERT_TRUE(v->opened);
    const cv::Mat mask = noise(W, H, CV_8UC1, 31) > 128;
    v->ignoreMasks[1] = mask.clone();
    v->SaveIgnorePoint(1);
    const QString file = mmtest::programDir() + "/cammer12/ignorepoint.bmp";
    const cv::Mat read = cv::imread(file.toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(read.empty());
    EXPECT_TRUE(sameBytes(read, mask)) << "OpenCV reads the plane back";
    QImage image(file);
    EXPECT_EQ(image.format(), QImage::Format_Indexed8);
    EXPECT_EQ(image.colorTable(), RiZuDovezo::grayColors());

    // Loaded again by the view it is the same plane.
    v->ignoreMasks[1] = cv::Mat();
    v->LoadIgnorePoint();
    EXPECT_TRUE(sameBytes(v->ignoreMasks[1], mask));

    // Without its folder the save fails, says where and why, and leaves no file.
    {
        LogLines log;
        v->SaveIgnorePoint(0);
        EXPECT_TRUE(log.contains("ignore mask not saved, the file keeps what it held: ./cammer11/.ignorepoint.bmp.new "
                                 "cannot be created: No such file or directory"))
            << log.lines().join('\n').toStdString();
        EXPECT_FALSE(QFile::exists("cammer11"));
    }
    // A save that cannot be made over a mask keeps the mask's bytes, and what is ignored is
    // still known.
    {
        ASSERT_TRUE(QDir().mkpath("cammer12/.ignorepoint.bmp.new"));  // the write's own name is taken
        const QByteArray before = mmtest::readFile(file);
        v->ignoreMasks[1] = noise(W, H, CV_8UC1, 32) > 128;
        LogLines log;
        v->SaveIgnorePoint(1);
        EXPECT_TRUE(log.contains("ignore mask not saved, the file keeps what it held: ./cammer12/.ignorepoint.bmp.new"))
            << log.lines().join('\n').toStdString();
        EXPECT_EQ(mmtest::readFile(file), before);
        EXPECT_FALSE(v->ignoreMaskUnreadable[1]);
        EXPECT_EQ(QDir("cammer12").entryList(QDir::Files | QDir::Hidden), QStringList{"ignorepoint.bmp"});
    }
}

INSTANTIATE_TEST_SUITE_P(GreyAndColour, FolderTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Colour" : "Grey"; });
