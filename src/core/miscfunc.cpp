#include "core/miscfunc.h"

#include <QFile>
#include <QString>
#include <algorithm>
#include <cstring>
#include <opencv2/imgproc.hpp>

namespace {

struct GreyTable {
    int v[768];
};

constexpr GreyTable makeGreyTable()
{
    GreyTable t{};
    constexpr double weights[3] = {0.299, 0.587, 0.114};
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 256; ++v)
            t.v[k * 256 + v] = static_cast<int>(v * weights[k] * 1024);
    return t;
}
constexpr GreyTable kGreyTable = makeGreyTable();

inline uchar greyOf(const uchar* p)
{
    const int* t = kGreyTable.v;
    return static_cast<uchar>((t[p[0]] + t[256 + p[1]] + t[512 + p[2]]) / 1024);
}

inline void greyRow(uchar* grey, const uchar* px, int n)
{
    for (int i = 0; i < n; ++i, px += 4)
        grey[i] = greyOf(px);
}

inline void hueRow(uchar* hue, const uchar* px, int n)
{
    for (int i = 0; i < n; ++i, px += 4)
        hue[i] = RGB2HueByte(px[0], px[1], px[2]);
}

inline void greyToPixelRow(const uchar* grey, uchar* px, int n)
{
    for (int i = 0; i < n; ++i, px += 4) {
        px[0] = px[1] = px[2] = grey[i];
        px[3] = 0;
    }
}

inline size_t pixels(int w, int h) { return (w > 0 && h > 0) ? size_t(w) * size_t(h) : 0; }

// Runs rowFn(outRow, inRow, cols) over every row of a 4-byte image and a 1-byte image.
template <typename RowFn>
bool convertRows(const cv::Mat& in, int inType, cv::Mat& out, int outType, RowFn rowFn)
{
    if (in.type() != inType || in.dims != 2)
        return false;
    cv::Mat result(in.rows, in.cols, outType);
    for (int y = 0; y < in.rows; ++y)
        rowFn(result.ptr<uchar>(y), in.ptr<uchar>(y), in.cols);
    out = result;
    return true;
}

inline uchar clampByte(int v) { return static_cast<uchar>(std::clamp(v, 0, 255)); }

enum class Yv12Out { Grey, Rgb24, Rgb32 };

bool yv12Convert(const uchar* src, uchar* dst, int w, int h, bool flip, Yv12Out kind)
{
    if (!src || !dst || w < 2 || h < 2)
        return false;
    const size_t lumaBytes = size_t(w) * size_t(h);
    const uchar* planeA = src + lumaBytes;
    const uchar* planeB = src + lumaBytes + lumaBytes / 4;
    const int cw = w / 2, ch = h / 2;
    const int outBytes = kind == Yv12Out::Grey ? 1 : (kind == Yv12Out::Rgb24 ? 3 : 4);
    for (int y = 0; y < h; ++y) {
        const uchar* luma = src + size_t(y) * w;
        // an odd last row or column shares the chroma sample before it
        const size_t chromaRow = size_t(std::min(y / 2, ch - 1)) * cw;
        uchar* out = dst + size_t(flip ? h - 1 - y : y) * w * outBytes;
        for (int x = 0; x < w; ++x) {
            const size_t ci = chromaRow + std::min(x / 2, cw - 1);
            const float Y = luma[x];
            const int a = planeA[ci] - 128;
            const int b = planeB[ci] - 128;
            const uchar c0 = clampByte(static_cast<int>(Y + 1.732446 * b));
            const uchar c1 = clampByte(static_cast<int>(Y - 0.698001 * b - 0.703125 * a));
            const uchar c2 = clampByte(static_cast<int>(Y + 1.370705 * a));
            switch (kind) {
            case Yv12Out::Grey:
                out[x] = static_cast<uchar>(static_cast<int>(0.299 * c2 + 0.587 * c1 + 0.114 * c0));
                break;
            case Yv12Out::Rgb24:
                out[3 * x] = c0;
                out[3 * x + 1] = c1;
                out[3 * x + 2] = c2;
                break;
            case Yv12Out::Rgb32:
                out[4 * x] = c0;
                out[4 * x + 1] = c1;
                out[4 * x + 2] = c2;
                out[4 * x + 3] = 0;
                break;
            }
        }
    }
    return true;
}

void yuv420spConvert(const cv::Mat& yuv, uchar* dst, int code, int bytesPerPixel)
{
    if (yuv.empty() || !dst)
        return;
    const int height = static_cast<int>(yuv.rows / 1.5);
    cv::Mat out;
    try {
        cv::cvtColor(yuv, out, code);
    } catch (const cv::Exception&) {
        return;  // not a 4:2:0 frame OpenCV accepts (odd size, wrong type)
    }
    if (!out.isContinuous())
        out = out.clone();
    const size_t n = std::min(size_t(height) * size_t(yuv.cols) * size_t(bytesPerPixel), out.total() * out.elemSize());
    std::memcpy(dst, out.data, n);
}

// Colour of mosaic sample (x, y): 0 goes to output byte 0, 1 is green, 2 goes to output byte 2.
inline int bayerColour(int x, int y)
{
    if ((y & 1) == 0)
        return (x & 1) ? 0 : 1;
    return (x & 1) ? 1 : 2;
}

// One output row from the mosaic row y and its neighbours (null where the image ends).
void demosaicRow(const uchar* above, const uchar* row, const uchar* below, uchar* dst, int w, int y)
{
    const uchar* rows[3] = {above, row, below};
    for (int x = 0; x < w; ++x) {
        int best[3] = {3, 3, 3}, sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
        for (int r = 0; r < 3; ++r) {
            if (!rows[r])
                continue;
            for (int dx = -1; dx <= 1; ++dx) {
                const int sx = x + dx;
                if (sx < 0 || sx >= w)
                    continue;
                const int c = bayerColour(sx, y + r - 1);
                const int dist = (r != 1) + (dx != 0);  // 0 itself, 1 beside, 2 diagonal
                if (dist < best[c]) {
                    best[c] = dist;
                    sum[c] = 0;
                    count[c] = 0;
                }
                if (dist == best[c]) {
                    sum[c] += rows[r][sx];
                    ++count[c];
                }
            }
        }
        for (int c = 0; c < 3; ++c)
            dst[4 * x + c] = count[c] ? static_cast<uchar>((sum[c] + count[c] / 2) / count[c]) : 0;
        dst[4 * x + 3] = 0;
    }
}

} // namespace

const int (&gaRGB2Gray)[768] = kGreyTable.v;

void RGB2Gray(uchar* grey, int* px, int w, int h)
{
    greyRow(grey, reinterpret_cast<const uchar*>(px), int(pixels(w, h)));
}

void RGBA2Gray(uchar* grey, int* px, int w, int h) { RGB2Gray(grey, px, w, h); }

void RGBA2Hue(uchar* hue, int* px, int w, int h)
{
    hueRow(hue, reinterpret_cast<const uchar*>(px), int(pixels(w, h)));
}

uchar RGB2HueByte(uchar r, uchar g, uchar b)
{
    const float fr = r, fg = g, fb = b;
    const float mx = std::max(fr, std::max(fg, fb));
    const float mn = std::min(fr, std::min(fg, fb));
    if (mx == 0.0f || mx == mn)
        return 0;
    const float d = mx - mn;
    float x;
    if (fr == mx)
        x = (fg - fb) / d + (fg < fb ? 6.0f : 0.0f);
    else if (fg == mx)
        x = (fb - fr) / d + 2.0f;
    else
        x = (fr - fg) / d + 4.0f;
    return static_cast<uchar>(static_cast<int>(x * 42.5f));
}

void Gray2RGBA(uchar* grey, int* px, int w, int h)
{
    greyToPixelRow(grey, reinterpret_cast<uchar*>(px), int(pixels(w, h)));
}

bool RGBA2Gray(const cv::Mat& px, cv::Mat& grey) { return convertRows(px, CV_8UC4, grey, CV_8UC1, greyRow); }

bool RGBA2Hue(const cv::Mat& px, cv::Mat& hue) { return convertRows(px, CV_8UC4, hue, CV_8UC1, hueRow); }

bool Gray2RGBA(const cv::Mat& grey, cv::Mat& px)
{
    return convertRows(grey, CV_8UC1, px, CV_8UC4,
                       [](uchar* out, const uchar* in, int n) { greyToPixelRow(in, out, n); });
}

void Gray2RGB(uchar* grey, int* px, int w, int h) { Gray2RGBA(grey, px, w, h); }

void Gray24To8(uchar* dst, uchar* src, int w, int h)
{
    const size_t n = pixels(w, h);
    for (size_t i = 0; i < n; ++i)
        dst[i] = src[3 * i];
}

void RGB2RGBA(uchar* dst, uchar* src, int w, int h)
{
    const size_t n = pixels(w, h);
    for (size_t i = 0; i < n; ++i, dst += 4, src += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 0;
    }
}

void ExtractRGBA(uchar* p0, uchar* p1, uchar* p2, uchar* px, int w, int h)
{
    const size_t n = pixels(w, h);
    for (size_t i = 0; i < n; ++i, px += 4) {
        p0[i] = px[0];
        p1[i] = px[1];
        p2[i] = px[2];
    }
}

void GenRGBA(uchar* p0, uchar* p1, uchar* p2, uchar* px, int w, int h)
{
    const size_t n = pixels(w, h);
    for (size_t i = 0; i < n; ++i, px += 4) {
        px[0] = p0[i];
        px[1] = p1[i];
        px[2] = p2[i];
        px[3] = 0;
    }
}

void yuv420sp2rgb(cv::Mat yuv, uchar* dst) { yuv420spConvert(yuv, dst, cv::COLOR_YUV420sp2RGB, 3); }

void yuv420sp2rgba(cv::Mat yuv, uchar* dst) { yuv420spConvert(yuv, dst, cv::COLOR_YUV420sp2RGBA, 4); }

void yuv420sp2gray(cv::Mat yuv, uchar* dst) { yuv420spConvert(yuv, dst, cv::COLOR_YUV420sp2GRAY, 1); }

size_t yv12FrameBytes(int w, int h)
{
    const size_t luma = pixels(w, h);
    return luma + luma / 4 + pixels(w / 2, h / 2);
}

bool YV12_to_Gray(uchar* src, uchar* dst, int w, int h, bool, bool flip)
{
    return yv12Convert(src, dst, w, h, flip, Yv12Out::Grey);
}

bool YV12_to_RGB24(uchar* src, uchar* dst, int w, int h, bool, bool flip)
{
    return yv12Convert(src, dst, w, h, flip, Yv12Out::Rgb24);
}

bool YV12_to_RGB32(uchar* src, uchar* dst, int w, int h, bool, bool flip)
{
    return yv12Convert(src, dst, w, h, flip, Yv12Out::Rgb32);
}

void BorderBayer2RGBA(const uchar* row, const uchar* next, uchar* dst, int w, int y, int)
{
    if (y == 0)
        demosaicRow(nullptr, row, next, dst, w, y);
    else
        demosaicRow(next, row, nullptr, dst, w, y);
}

void Bayer2RGBA(const uchar* src, uchar* dst, int w, int h)
{
    if (!src || !dst || w <= 0 || h <= 0)
        return;
    const size_t stride = size_t(w);
    BorderBayer2RGBA(src, h > 1 ? src + stride : nullptr, dst, w, 0, h);
    for (int y = 1; y < h - 1; ++y)
        demosaicRow(src + (y - 1) * stride, src + y * stride, src + (y + 1) * stride, dst + y * stride * 4, w, y);
    if (h > 1)
        BorderBayer2RGBA(src + (h - 1) * stride, src + (h - 2) * stride, dst + (h - 1) * stride * 4, w, h - 1, h);
}

void GenRGB2Gray()
{
    QByteArray text("int gaRGB2Gray[] = {");
    for (int i = 0; i < 768; ++i) {
        if (i % 8 == 0)
            text += "\n    ";
        text += QByteArray::number(gaRGB2Gray[i]) + ", ";
    }
    text += "\n};";
    QFile f(QStringLiteral("a.c"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}
