#include "core/miscfunc.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

int pixel(uchar b0, uchar b1, uchar b2, uchar b3 = 0)
{
    int v;
    const uchar bytes[4] = {b0, b1, b2, b3};
    std::memcpy(&v, bytes, 4);
    return v;
}

// A buffer of exactly n bytes that ends where an unreadable page begins: reading one byte past
// it kills the test.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t n)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        pages = (n + page - 1) / page + 1;
        base = static_cast<uchar*>(mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base + (pages - 1) * page, page, PROT_NONE);
        data = base + (pages - 1) * page - n;
        pageSize = page;
    }
    ~GuardedBuffer() { munmap(base, pages * pageSize); }
    uchar* data;

private:
    uchar* base;
    size_t pages, pageSize;
};

} // namespace

TEST(PixelConversions, GreyAndHueOfTheBytesAsTheyLie)
{
    const struct { uchar b0, b1, b2; int grey, hue; } cases[] = {
        {255, 0, 0, 76, 0},
        {0, 255, 0, 149, 85},
        {0, 0, 255, 29, 170},
        {255, 255, 255, 254, 0},  // the truncated weights add up to just under 255
        {128, 128, 128, 127, 0},
        {0, 0, 0, 0, 0},
        {37, 37, 37, 36, 0},
        {255, 0, 1, 76, 254},     // the highest hue
        {255, 255, 0, 225, 42},
        {0, 255, 255, 178, 127},
        {255, 0, 255, 105, 212},
    };
    std::vector<int> px;
    for (const auto& c : cases)
        px.push_back(pixel(c.b0, c.b1, c.b2, 0x5a));  // byte 3 carries nothing
    const int n = int(px.size());
    const size_t count = px.size();
    std::vector<uchar> grey(count), grey2(count), hue(count);
    RGBA2Gray(grey.data(), px.data(), n, 1);
    RGB2Gray(grey2.data(), px.data(), 1, n);
    RGBA2Hue(hue.data(), px.data(), n, 1);
    cv::Mat mat(1, n, CV_8UC4, px.data()), greyMat, hueMat;
    ASSERT_TRUE(RGBA2Gray(mat, greyMat));
    ASSERT_TRUE(RGBA2Hue(mat, hueMat));
    for (int i = 0; i < n; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(testing::Message() << int(c.b0) << "," << int(c.b1) << "," << int(c.b2));
        EXPECT_EQ(grey[size_t(i)], c.grey);
        EXPECT_EQ(grey2[size_t(i)], c.grey);
        EXPECT_EQ(greyMat.at<uchar>(0, i), c.grey);
        EXPECT_EQ(hue[size_t(i)], c.hue);
        EXPECT_EQ(hueMat.at<uchar>(0, i), c.hue);
        EXPECT_EQ(RGB2HueByte(c.b0, c.b1, c.b2), c.hue);
    }
}

TEST(PixelConversions, HueStaysBelow255AndGreyColoursHaveNone)
{
    int highest = 0;
    for (int r = 0; r < 256; r += 3)
        for (int g = 0; g < 256; g += 3)
            for (int b = 0; b < 256; b += 3)
                highest = std::max(highest, int(RGB2HueByte(uchar(r), uchar(g), uchar(b))));
    EXPECT_LE(highest, 254);
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(RGB2HueByte(uchar(v), uchar(v), uchar(v)), 0) << v;
}

// The frame conversions take many pixels a step: every one of the 2^24 colours, with any byte 3,
// must come out as the one-pixel hue, also at the row ends the wide steps do not reach and in
// the window of a larger frame.
TEST(PixelConversions, FrameHueEqualsThePixelHueForEveryColour)
{
    const int W = 4096, H = 4096;  // one pixel per colour: byte 0 and 1 from x, byte 2 from y
    cv::Mat px(H, W, CV_8UC4);
    for (int y = 0; y < H; ++y) {
        cv::Vec4b* row = px.ptr<cv::Vec4b>(y);
        for (int x = 0; x < W; ++x)
            row[x] = cv::Vec4b(uchar(x & 0xFF), uchar((x >> 8) | ((y & 0x0F) << 4)), uchar(y >> 4), uchar(x * 7 + y));
    }
    cv::Mat hue;
    ASSERT_TRUE(RGBA2Hue(px, hue));
    long long wrong = 0;
    for (int y = 0; y < H; ++y) {
        const cv::Vec4b* in = px.ptr<cv::Vec4b>(y);
        const uchar* out = hue.ptr<uchar>(y);
        for (int x = 0; x < W; ++x)
            if (out[x] != RGB2HueByte(in[x][0], in[x][1], in[x][2]) && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << int(in[x][0]) << "," << int(in[x][1]) << "," << int(in[x][2]) << ": "
                              << int(out[x]) << " instead of " << int(RGB2HueByte(in[x][0], in[x][1], in[x][2]));
    }
    EXPECT_EQ(wrong, 0);

    // every kernel this CPU has, on rows that end inside and past its steps
    const int n = 16 * 4096 + 37;
    for (int lanes : {1, 4, 8}) {
        SCOPED_TRACE(lanes);
        for (int y0 = 0; y0 < H; y0 += 16) {
            std::vector<uchar> out(size_t(n) + 1, 0xEE);
            if (!RGBA2HueLanes(out.data(), px.ptr<uchar>(y0), std::min(n, (H - y0) * W), lanes)) {
                EXPECT_EQ(lanes, 8) << "the one-pixel and four-pixel kernels run everywhere";
                break;
            }
            const int m = std::min(n, (H - y0) * W);
            EXPECT_EQ(out[size_t(m)], 0xEE) << "nothing past the pixels";
            const uchar* expected = hue.ptr<uchar>(y0);
            const int diff = int(std::mismatch(out.begin(), out.begin() + m, expected).first - out.begin());
            ASSERT_EQ(diff, m) << "row " << y0 << " pixel " << diff;
        }
    }
#if defined(__x86_64__)
    std::vector<uchar> one(1);
    EXPECT_TRUE(RGBA2HueLanes(one.data(), px.ptr<uchar>(0), 1, 4));
#endif
    EXPECT_FALSE(RGBA2HueLanes(nullptr, nullptr, 0, 2));

    // windows of 1 to 40 columns (row ends inside and past a step), rows with gaps between them
    for (int w = 1; w <= 40; ++w) {
        const cv::Rect r(w * 37 % 300, w * 11, w, 3);
        cv::Mat part, one;
        ASSERT_TRUE(RGBA2Hue(px(r), part));
        ASSERT_EQ(part.size(), r.size());
        std::vector<int> raw;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                const cv::Vec4b p = px.at<cv::Vec4b>(r.y + y, r.x + x);
                raw.push_back(pixel(p[0], p[1], p[2], p[3]));
            }
        std::vector<uchar> flat(raw.size());
        RGBA2Hue(flat.data(), raw.data(), w, r.height);
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                EXPECT_EQ(part.at<uchar>(y, x), hue.at<uchar>(r.y + y, r.x + x)) << w << ": " << x << "," << y;
                EXPECT_EQ(flat[size_t(y * w + x)], hue.at<uchar>(r.y + y, r.x + x)) << w << ": " << x << "," << y;
            }
    }
}

// A plane of the frame's size is written where it lies (the view's plane keeps its memory, and
// whoever shares it sees the new frame); one of another size or type gets memory of its own.
TEST(PixelConversions, FramePlanesAreWrittenInPlace)
{
    const cv::Mat frame(3, 5, CV_8UC4, cv::Scalar(0, 255, 0, 0));
    for (bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "hue");
        auto convert = [&](const cv::Mat& in, cv::Mat& out) { return grey ? RGBA2Gray(in, out) : RGBA2Hue(in, out); };
        const uchar expected = grey ? 149 : 85;
        cv::Mat plane(3, 5, CV_8UC1, cv::Scalar(7));
        const cv::Mat shared = plane;
        ASSERT_TRUE(convert(frame, plane));
        EXPECT_EQ(plane.data, shared.data);
        EXPECT_EQ(cv::countNonZero(shared == expected), 15);

        cv::Mat small(2, 5, CV_8UC1, cv::Scalar(7)), wide(3, 5, CV_16UC1, cv::Scalar(7));
        const cv::Mat keptSmall = small, keptWide = wide;
        ASSERT_TRUE(convert(frame, small));
        ASSERT_TRUE(convert(frame, wide));
        for (const cv::Mat* m : {&small, &wide}) {
            EXPECT_EQ(m->size(), cv::Size(5, 3));
            EXPECT_EQ(m->type(), CV_8UC1);
            EXPECT_EQ(cv::countNonZero(*m == expected), 15);
        }
        EXPECT_EQ(cv::countNonZero(keptSmall == 7), 10);  // the old memory is left alone
        EXPECT_EQ(cv::countNonZero(keptWide == 7), 15);
    }
}

TEST(PixelConversions, GreyBackToFourBytePixels)
{
    uchar grey[3] = {0x80, 0x00, 0xff};
    int px[3], px2[3];
    std::memset(px, 0x77, sizeof px);
    Gray2RGBA(grey, px, 3, 1);
    Gray2RGB(grey, px2, 1, 3);
    const uchar* bytes = reinterpret_cast<const uchar*>(px);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bytes[4 * i], grey[i]);
        EXPECT_EQ(bytes[4 * i + 1], grey[i]);
        EXPECT_EQ(bytes[4 * i + 2], grey[i]);
        EXPECT_EQ(bytes[4 * i + 3], 0);
    }
    EXPECT_EQ(std::memcmp(px, px2, sizeof px), 0);

    cv::Mat g(2, 2, CV_8UC1, cv::Scalar(0x80)), out;
    ASSERT_TRUE(Gray2RGBA(g, out));
    EXPECT_EQ(out.type(), CV_8UC4);
    EXPECT_EQ(out.at<cv::Vec4b>(1, 1), cv::Vec4b(0x80, 0x80, 0x80, 0));
}

TEST(PixelConversions, CheckedFormsRefuseTheWrongPixelType)
{
    const cv::Mat threeBytes(4, 4, CV_8UC3, cv::Scalar(1, 2, 3)), grey(4, 4, CV_8UC1, cv::Scalar(9));
    cv::Mat out(1, 1, CV_8UC1, cv::Scalar(42));
    EXPECT_FALSE(RGBA2Gray(threeBytes, out));
    EXPECT_FALSE(RGBA2Hue(grey, out));
    EXPECT_FALSE(Gray2RGBA(threeBytes, out));
    EXPECT_EQ(out.size(), cv::Size(1, 1));
    EXPECT_EQ(out.at<uchar>(0, 0), 42);
    // a window of a larger frame (rows with gaps) converts row by row
    cv::Mat frame(6, 8, CV_8UC4, cv::Scalar(0, 255, 0, 0));
    frame(cv::Rect(0, 0, 8, 6)).setTo(cv::Scalar(0, 0, 0, 0));
    frame(cv::Rect(2, 1, 3, 2)).setTo(cv::Scalar(0, 255, 0, 0));
    cv::Mat hue;
    ASSERT_TRUE(RGBA2Hue(frame(cv::Rect(2, 1, 3, 2)), hue));
    EXPECT_EQ(hue.size(), cv::Size(3, 2));
    EXPECT_EQ(cv::countNonZero(hue == 85), 6);
}

TEST(PixelConversions, PlanesAndThreeBytePixels)
{
    uchar rgb[6] = {1, 2, 3, 4, 5, 6};
    uchar rgba[8];
    std::memset(rgba, 0xee, sizeof rgba);
    RGB2RGBA(rgba, rgb, 2, 1);
    const uchar expected[8] = {3, 2, 1, 0, 6, 5, 4, 0};
    EXPECT_EQ(std::memcmp(rgba, expected, 8), 0);

    uchar grey[2];
    Gray24To8(grey, rgb, 1, 2);
    EXPECT_EQ(grey[0], 1);
    EXPECT_EQ(grey[1], 4);

    uchar p0[2], p1[2], p2[2], back[8];
    const uchar px[8] = {10, 20, 30, 99, 40, 50, 60, 99};
    ExtractRGBA(p0, p1, p2, const_cast<uchar*>(px), 2, 1);
    EXPECT_EQ(p0[1], 40);
    EXPECT_EQ(p1[0], 20);
    EXPECT_EQ(p2[1], 60);
    GenRGBA(p0, p1, p2, back, 1, 2);
    const uchar joined[8] = {10, 20, 30, 0, 40, 50, 60, 0};
    EXPECT_EQ(std::memcmp(back, joined, 8), 0);
}

TEST(PixelConversions, Yv12Frames)
{
    // 4 x 2 frame: luma 100 everywhere, left chroma block a = 22, b = -38, right block neutral
    const int w = 4, h = 2;
    std::vector<uchar> frame(yv12FrameBytes(w, h));
    ASSERT_EQ(frame.size(), 12u);
    std::fill(frame.begin(), frame.begin() + 8, 100);
    frame[3] = 200;               // luma of (3, 0)
    frame[8] = 150, frame[9] = 128;   // first chroma plane
    frame[10] = 90, frame[11] = 128;  // second chroma plane
    std::vector<uchar> rgb(size_t(w * h * 3)), rgba(size_t(w * h * 4), 0xee), grey(size_t(w * h)), flipped(grey.size());
    ASSERT_TRUE(YV12_to_RGB24(frame.data(), rgb.data(), w, h, false, false));
    ASSERT_TRUE(YV12_to_RGB32(frame.data(), rgba.data(), w, h, true, false));
    ASSERT_TRUE(YV12_to_Gray(frame.data(), grey.data(), w, h, false, false));
    ASSERT_TRUE(YV12_to_Gray(frame.data(), flipped.data(), w, h, false, true));
    // (0, 0): c0 = (int)(100 - 1.732446 * 38) = 34, c1 = (int)(100 + 0.698001 * 38 - 0.703125 * 22) = 111,
    // c2 = (int)(100 + 1.370705 * 22) = 130, grey (int)(0.299 * 130 + 0.587 * 111 + 0.114 * 34) = 107
    EXPECT_EQ(rgb[0], 34);
    EXPECT_EQ(rgb[1], 111);
    EXPECT_EQ(rgb[2], 130);
    EXPECT_EQ(rgba[4 * 5 + 0], 34);  // (1, 1) shares the chroma sample
    EXPECT_EQ(rgba[4 * 5 + 3], 0);
    EXPECT_EQ(grey[0], 107);
    EXPECT_EQ(rgb[3 * 3 + 0], 200);  // neutral chroma keeps the luma
    EXPECT_EQ(rgb[3 * 3 + 2], 200);
    EXPECT_EQ(rgb[3 * 7 + 1], 100);
    for (int x = 0; x < w; ++x) {
        EXPECT_EQ(flipped[size_t(x)], grey[size_t(w + x)]);
        EXPECT_EQ(flipped[size_t(w + x)], grey[size_t(x)]);
    }
}

TEST(PixelConversions, Yv12RefusesWhatItCannotConvert)
{
    std::vector<uchar> src(64, 128), dst(256, 7);
    const struct { uchar* src; uchar* dst; int w, h; } cases[] = {
        {src.data(), dst.data(), 1, 8},  // 1 pixel wide
        {src.data(), dst.data(), 8, 1},  // no chroma row
        {src.data(), dst.data(), 0, 0},
        {src.data(), dst.data(), -4, -4},
        {nullptr, dst.data(), 4, 4},
        {src.data(), nullptr, 4, 4},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(YV12_to_Gray(c.src, c.dst, c.w, c.h, false, false)) << c.w << "x" << c.h;
        EXPECT_FALSE(YV12_to_RGB24(c.src, c.dst, c.w, c.h, false, true));
        EXPECT_FALSE(YV12_to_RGB32(c.src, c.dst, c.w, c.h, false, false));
    }
    EXPECT_EQ(std::count(dst.begin(), dst.end(), 7), 256);
}

TEST(PixelConversions, Yv12OddSizesStayInsideTheFrame)
{
    for (const auto& size : {cv::Size(3, 3), cv::Size(5, 2), cv::Size(2, 5), cv::Size(7, 9)}) {
        const int w = size.width, h = size.height;
        const size_t n = yv12FrameBytes(w, h);
        GuardedBuffer frame(n);
        std::memset(frame.data, 128, n);
        frame.data[n - 1] = 90;  // last sample of the second chroma plane
        std::vector<uchar> rgb(size_t(w * h * 3));
        ASSERT_TRUE(YV12_to_RGB24(frame.data, rgb.data(), w, h, false, false)) << size;
        ASSERT_TRUE(YV12_to_Gray(frame.data, rgb.data(), w, h, false, true));
        ASSERT_TRUE(YV12_to_RGB32(frame.data, std::vector<uchar>(size_t(w * h * 4)).data(), w, h, false, false));
        // the bottom-right pixel uses that last chroma sample: c0 = (int)(128 - 1.732446 * 38)
        YV12_to_RGB24(frame.data, rgb.data(), w, h, false, false);
        EXPECT_EQ(rgb[size_t((w * h - 1) * 3)], 62) << size;
    }
}

TEST(PixelConversions, SemiPlanarFramesThroughOpenCv)
{
    cv::Mat yuv(6, 4, CV_8UC1);
    cv::RNG(11).fill(yuv, cv::RNG::UNIFORM, 0, 256);
    std::vector<uchar> grey(16), rgb(48), rgba(64);
    yuv420sp2gray(yuv, grey.data());
    yuv420sp2rgb(yuv, rgb.data());
    yuv420sp2rgba(yuv, rgba.data());
    cv::Mat expectGrey, expectRgb, expectRgba;
    cv::cvtColor(yuv, expectGrey, cv::COLOR_YUV2GRAY_420);
    cv::cvtColor(yuv, expectRgb, cv::COLOR_YUV2RGB_NV21);
    cv::cvtColor(yuv, expectRgba, cv::COLOR_YUV2RGBA_NV21);
    EXPECT_EQ(std::memcmp(grey.data(), expectGrey.data, 16), 0);
    EXPECT_EQ(std::memcmp(rgb.data(), expectRgb.data, 48), 0);
    EXPECT_EQ(std::memcmp(rgba.data(), expectRgba.data, 64), 0);
    // a frame OpenCV refuses (odd width) writes nothing and does not throw
    std::vector<uchar> untouched(64, 3);
    yuv420sp2rgb(cv::Mat(6, 3, CV_8UC1, cv::Scalar(0)), untouched.data());
    EXPECT_EQ(std::count(untouched.begin(), untouched.end(), 3), 64);
}

TEST(PixelConversions, BayerMosaicMeansOfTheNearestSamples)
{
    // rows: G C0 G C0 / C2 G C2 G / G C0 G C0 / C2 G C2 G (C0 -> byte 0, C2 -> byte 2)
    const uchar m[16] = {
        10, 200, 20, 210,
        100, 30, 110, 40,
        50, 220, 60, 230,
        120, 70, 130, 80,
    };
    std::vector<uchar> out(64, 0xee);
    Bayer2RGBA(m, out.data(), 4, 4);
    auto px = [&](int x, int y) { return cv::Vec4b(out[size_t((y * 4 + x) * 4)], out[size_t((y * 4 + x) * 4 + 1)],
                                                   out[size_t((y * 4 + x) * 4 + 2)], out[size_t((y * 4 + x) * 4 + 3)]); };
    // top-left green: one C0 to the right, one C2 below
    EXPECT_EQ(px(0, 0), cv::Vec4b(200, 10, 100, 0));
    // top row C0 at (1, 0): greens left, right and below (three at the edge), C2 on the two lower diagonals
    EXPECT_EQ(px(1, 0), cv::Vec4b(200, (10 + 20 + 30 + 1) / 3, (100 + 110 + 1) / 2, 0));
    // inner green (1, 1) of a C2 row: C0 above and below, C2 left and right
    EXPECT_EQ(px(1, 1), cv::Vec4b((200 + 220 + 1) / 2, 30, (100 + 110 + 1) / 2, 0));
    // inner C2 (2, 1): four greens, four C0 diagonals
    EXPECT_EQ(px(2, 1), cv::Vec4b((200 + 210 + 220 + 230 + 2) / 4, (20 + 30 + 40 + 60 + 2) / 4, 110, 0));
    // bottom-right green (3, 3): C0 above, C2 to the left
    EXPECT_EQ(px(3, 3), cv::Vec4b(230, 80, 130, 0));
    // left edge C2 (0, 3), last row: greens above and right, C0 on the upper diagonal
    EXPECT_EQ(px(0, 3), cv::Vec4b(220, (50 + 70 + 1) / 2, 120, 0));

    // one-row mosaics have no neighbour row
    const uchar line[4] = {10, 200, 20, 210};
    std::vector<uchar> one(16, 0xee);
    Bayer2RGBA(line, one.data(), 4, 1);
    EXPECT_EQ(one[4 * 1 + 1], (10 + 20 + 1) / 2);
    EXPECT_EQ(one[4 * 1 + 2], 0);  // no byte-2 sample anywhere
}

TEST(PixelConversions, GreyTableWrittenAsSource)
{
    EXPECT_EQ(gaRGB2Gray[255], 78074);
    EXPECT_EQ(gaRGB2Gray[256 + 255], 153277);
    EXPECT_EQ(gaRGB2Gray[512 + 255], 29767);
    EXPECT_EQ(gaRGB2Gray[0], 0);
    EXPECT_EQ(gaRGB2Gray[256 + 1], 601);  // (int)(0.587 * 1024)
    GenRGB2Gray();
    QFile f(QStringLiteral("a.c"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(f.readAll());
    ASSERT_TRUE(text.startsWith(QStringLiteral("int gaRGB2Gray[] = {\n    0, ")));
    ASSERT_TRUE(text.endsWith(QStringLiteral(", \n};")));
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 98);  // opening line, 96 lines of 8, closing line
    for (int k = 1; k <= 96; ++k)
        EXPECT_TRUE(lines[k].startsWith(QStringLiteral("    "))) << k;
    const QStringList values = text.mid(text.indexOf(QLatin1Char('{')) + 1)
                                   .split(QRegularExpression(QStringLiteral("[\\s,};]+")), Qt::SkipEmptyParts);
    ASSERT_EQ(values.size(), 768);
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(values[i].toInt(), gaRGB2Gray[i]) << i;
}
