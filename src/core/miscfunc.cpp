/*
 * Converts images between pixel layouts: four-byte pixels to grey or hue, grey back to four bytes,
 * separate planes, and YV12, 4:2:0 and Bayer mosaic data to colour. The pointer functions and the
 * cv::Mat ones share the same row functions; the Mat ones reach them through convertRows, which
 * checks the type, picks the output memory and spreads the rows over threads. Hue runs on the
 * widest vector kernel the CPU has, and RGB2HueByte finishes the pixels left at the end of a run.
 * Callers of the pointer functions supply output buffers large enough for the size they pass.
 */
#include "core/miscfunc.h"

#include <QFile>
#include <QString>
#include <algorithm>
#include <cstring>
#include <opencv2/imgproc.hpp>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

struct GreyTable {
    int v[768];
};

// Three tables of 256 entries, one per colour byte, each holding value times weight times 1024 cut
// to an integer. The cuts add up: white gives (78074 + 153277 + 29767) / 1024, which is 254 and
// not 255.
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

// The hue of a frame, many pixels a step. Each lane does RGB2HueByte's float operations in the
// same order (IEEE division, addition and multiplication round the same way in a lane as alone;
// the truncation is the same), so every byte equals the one-pixel hue: the sector of the highest
// byte, (the difference of the other two) / (highest - lowest) + the sector's start, times 42.5;
// 0 where the three bytes are equal. Hues are 0..254, so the saturating packs keep every value.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("sse2"))) inline __m128i hue4(__m128i px)
{
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128 r = _mm_cvtepi32_ps(_mm_and_si128(px, byteMask));
    const __m128 g = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 8), byteMask));
    const __m128 b = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 16), byteMask));
    const __m128 mx = _mm_max_ps(r, _mm_max_ps(g, b));
    const __m128 d = _mm_sub_ps(mx, _mm_min_ps(r, _mm_min_ps(g, b)));
    const __m128 grey = _mm_cmpeq_ps(d, _mm_setzero_ps());  // black included
    const __m128 rMax = _mm_cmpeq_ps(r, mx);
    // Ties go to r first, then g, as in the if chain of RGB2HueByte. The three masks never
    // overlap, so the picked values can simply be ORed together.
    const __m128 gMax = _mm_andnot_ps(rMax, _mm_cmpeq_ps(g, mx));
    const __m128 bMax = _mm_andnot_ps(_mm_or_ps(rMax, gMax), _mm_castsi128_ps(_mm_set1_epi32(-1)));
    auto pick = [](__m128 m, __m128 v) { return _mm_and_ps(m, v); };
    const __m128 num = _mm_or_ps(_mm_or_ps(pick(rMax, _mm_sub_ps(g, b)), pick(gMax, _mm_sub_ps(b, r))),
                                 pick(bMax, _mm_sub_ps(r, g)));
    // The 6 keeps the hue positive when r is highest and g is below b: for (200, 50, 100), -50 /
    // 150 + 6 is 5.667, and times 42.5 gives 240.
    const __m128 off = _mm_or_ps(_mm_or_ps(pick(_mm_and_ps(rMax, _mm_cmplt_ps(g, b)), _mm_set1_ps(6.0f)),
                                           pick(gMax, _mm_set1_ps(2.0f))),
                                 pick(bMax, _mm_set1_ps(4.0f)));
    // Equal bytes would divide 0 by 0; they divide by 1 here, and the last line forces their hue
    // to 0.
    const __m128 den = _mm_or_ps(_mm_andnot_ps(grey, d), pick(grey, _mm_set1_ps(1.0f)));
    const __m128 x = _mm_add_ps(_mm_div_ps(num, den), off);
    const __m128i h = _mm_cvttps_epi32(_mm_mul_ps(x, _mm_set1_ps(42.5f)));
    return _mm_andnot_si128(_mm_castps_si128(grey), h);
}

// Converts whole groups of 16 pixels and returns how many it did; the caller must do the remaining
// 0 to 15. Loads and stores are unaligned, so any buffer address will do.
__attribute__((target("sse2"))) int hueRowSse2(uchar* hue, const uchar* px, int n)
{
    int i = 0;
    for (; i + 16 <= n; i += 16, px += 64) {
        const __m128i* in = reinterpret_cast<const __m128i*>(px);
        const __m128i lo = _mm_packs_epi32(hue4(_mm_loadu_si128(in)), hue4(_mm_loadu_si128(in + 1)));
        const __m128i hi = _mm_packs_epi32(hue4(_mm_loadu_si128(in + 2)), hue4(_mm_loadu_si128(in + 3)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(hue + i), _mm_packus_epi16(lo, hi));
    }
    return i;
}

// The same eight pixels at a time.
__attribute__((target("avx2"))) inline __m256i hue8(__m256i px)
{
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const __m256 r = _mm256_cvtepi32_ps(_mm256_and_si256(px, byteMask));
    const __m256 g = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(px, 8), byteMask));
    const __m256 b = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(px, 16), byteMask));
    const __m256 mx = _mm256_max_ps(r, _mm256_max_ps(g, b));
    const __m256 d = _mm256_sub_ps(mx, _mm256_min_ps(r, _mm256_min_ps(g, b)));
    const __m256 grey = _mm256_cmp_ps(d, _mm256_setzero_ps(), _CMP_EQ_OQ);
    const __m256 rMax = _mm256_cmp_ps(r, mx, _CMP_EQ_OQ);
    // The same order of ties as in hue4: the blend by `rMax` comes last and so overrides the one
    // by `gMax`, while b is what remains when neither is set.
    const __m256 gMax = _mm256_andnot_ps(rMax, _mm256_cmp_ps(g, mx, _CMP_EQ_OQ));
    // blend(a, b, m): b where m is set
    const __m256 num = _mm256_blendv_ps(_mm256_blendv_ps(_mm256_sub_ps(r, g), _mm256_sub_ps(b, r), gMax),
                                        _mm256_sub_ps(g, b), rMax);
    const __m256 rOff = _mm256_and_ps(_mm256_cmp_ps(g, b, _CMP_LT_OQ), _mm256_set1_ps(6.0f));
    const __m256 off = _mm256_blendv_ps(_mm256_blendv_ps(_mm256_set1_ps(4.0f), _mm256_set1_ps(2.0f), gMax), rOff, rMax);
    const __m256 den = _mm256_blendv_ps(d, _mm256_set1_ps(1.0f), grey);
    const __m256 x = _mm256_add_ps(_mm256_div_ps(num, den), off);
    const __m256i h = _mm256_cvttps_epi32(_mm256_mul_ps(x, _mm256_set1_ps(42.5f)));
    return _mm256_andnot_si256(_mm256_castps_si256(grey), h);
}

__attribute__((target("avx2"))) int hueRowAvx2(uchar* hue, const uchar* px, int n)
{
    int i = 0;
    for (; i + 32 <= n; i += 32, px += 128) {
        const __m256i* in = reinterpret_cast<const __m256i*>(px);
        // the packs work within 128-bit halves: lo holds pixels 0-3, 8-11 | 4-7, 12-15 as words
        const __m256i lo = _mm256_packs_epi32(hue8(_mm256_loadu_si256(in)), hue8(_mm256_loadu_si256(in + 1)));
        const __m256i hi = _mm256_packs_epi32(hue8(_mm256_loadu_si256(in + 2)), hue8(_mm256_loadu_si256(in + 3)));
        const __m256i bytes = _mm256_packus_epi16(lo, hi);  // 0-3 8-11 16-19 24-27 | 4-7 12-15 20-23 28-31
        // Each index moves a group of four pixels. Taking groups 0, 4, 1, 5 and so on puts 0-3,
        // 4-7, 8-11, 12-15 back in sequence; without it the hues would land at the wrong pixels.
        const __m256i ordered = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hue + i), ordered);
    }
    return i;
}

bool hasAvx2()
{
    // The CPU is asked once; later calls reuse the answer.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

// The pixels a step of the widest hue kernel this CPU runs: 8, 4, or 1 (one pixel at a time).
int widestHueLanes()
{
#if defined(__x86_64__) || defined(__i386__)
    return hasAvx2() ? 8 : 4;
#else
    return 1;
#endif
}

// The pixels before the first that the kernel of `lanes` pixels a step leaves to the one-pixel hue.
int hueRowLanes(uchar* hue, const uchar* px, int n, int lanes)
{
#if defined(__x86_64__) || defined(__i386__)
    if (lanes == 8)
        return hueRowAvx2(hue, px, n);
    if (lanes == 4)
        return hueRowSse2(hue, px, n);
#else
    (void)hue, (void)px, (void)n, (void)lanes;
#endif
    // Nothing done: the caller's one-pixel loop then takes the whole row.
    return 0;
}

inline void hueRow(uchar* hue, const uchar* px, int n)
{
    static const int lanes = widestHueLanes();
    int i = hueRowLanes(hue, px, n, lanes);
    // The kernel got its own copy of `px`, so the pointer is moved past the finished pixels here.
    for (px += 4 * i; i < n; ++i, px += 4)
        hue[i] = RGB2HueByte(px[0], px[1], px[2]);
}

inline void greyToPixelRow(const uchar* grey, uchar* px, int n)
{
    for (int i = 0; i < n; ++i, px += 4) {
        px[0] = px[1] = px[2] = grey[i];
        px[3] = 0;
    }
}

// Widened before the multiplication so that a large image does not overflow an int. A zero or
// negative side gives 0, and the loops that use it do nothing.
inline size_t pixels(int w, int h) { return (w > 0 && h > 0) ? size_t(w) * size_t(h) : 0; }

// Pixels of one band of rows that a conversion hands to one thread.
constexpr int kPixelsPerBand = 1 << 16;

// Runs rowFn(outRow, inRow, cols) over every row of a 4-byte image and a 1-byte image. An out
// that already is an image of in's size and outType is written in place (a frame's plane keeps
// its memory from frame to frame), unless it shares in's memory; else it gets new memory.
template <typename RowFn>
bool convertRows(const cv::Mat& in, int inType, cv::Mat& out, int outType, RowFn rowFn)
{
    if (in.type() != inType || in.dims != 2)
        return false;
    // Writing in place changes the pixels for every other Mat that shares out's buffer. A caller
    // that wants to keep an earlier result has to clone it.
    const bool inPlace = out.dims == 2 && out.type() == outType && out.rows == in.rows && out.cols == in.cols &&
                         out.datastart != in.datastart;
    cv::Mat result = inPlace ? out : cv::Mat(in.rows, in.cols, outType);
    // Every pixel on its own: a frame is converted in bands of rows on OpenCV's threads (the
    // bytes are the same however it is cut).
    const int band = std::max(1, kPixelsPerBand / std::max(in.cols, 1));
    const int bands = (in.rows + band - 1) / band;
    auto convert = [&](const cv::Range& r) {
        const int y0 = r.start * band, y1 = std::min(in.rows, r.end * band);
        // Without gaps between rows a band is handed over as one long run, so the slower one-pixel
        // hue is needed only at the band's end and not at the end of each row.
        if (in.isContinuous() && result.isContinuous())
            rowFn(result.ptr<uchar>(y0), in.ptr<uchar>(y0), (y1 - y0) * in.cols);
        else
            for (int y = y0; y < y1; ++y)
                rowFn(result.ptr<uchar>(y), in.ptr<uchar>(y), in.cols);
    };
    // `rowFn` runs on several threads at once here, so it may touch only the rows it is given. An
    // image without rows makes no bands and gives an empty result.
    if (bands > 1)
        cv::parallel_for_(cv::Range(0, bands), convert);
    else if (bands == 1)
        convert(cv::Range(0, 1));
    out = result;
    return true;
}

inline uchar clampByte(int v) { return static_cast<uchar>(std::clamp(v, 0, 255)); }

enum class Yv12Out { Grey, Rgb24, Rgb32 };

// Reads a full luma plane followed by two quarter-size chroma planes, without row padding, and
// writes `outBytes` per pixel, also unpadded. False, with `dst` untouched, for a null pointer or a
// side below 2, which would have no chroma sample.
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
        // Flipping changes only where a row is written, so the last source row comes first in the
        // output.
        uchar* out = dst + size_t(flip ? h - 1 - y : y) * w * outBytes;
        for (int x = 0; x < w; ++x) {
            const size_t ci = chromaRow + std::min(x / 2, cw - 1);
            const float Y = luma[x];
            // Chroma is stored around 128. At 128 in both planes a and b are 0, and all three
            // colour bytes equal the luma.
            const int a = planeA[ci] - 128;
            const int b = planeB[ci] - 128;
            const uchar c0 = clampByte(static_cast<int>(Y + 1.732446 * b));
            const uchar c1 = clampByte(static_cast<int>(Y - 0.698001 * b - 0.703125 * a));
            const uchar c2 = clampByte(static_cast<int>(Y + 1.370705 * a));
            switch (kind) {
            case Yv12Out::Grey:
                // Grey is taken from the clamped colours, not from the luma alone. With Y 250, a 0
                // and b 50 the colours are 255, 215 and 250, and the grey is 230.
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
    // The Mat holds the luma rows and half as many chroma rows below them: 720 rows are an image
    // 480 high.
    const int height = static_cast<int>(yuv.rows / 1.5);
    cv::Mat out;
    try {
        // Converted into a Mat of its own, so `dst` is untouched when OpenCV refuses the frame.
        cv::cvtColor(yuv, out, code);
    } catch (const cv::Exception&) {
        return;  // not a 4:2:0 frame OpenCV accepts (odd size, wrong type)
    }
    if (!out.isContinuous())
        out = out.clone();
    // Limited to what the conversion made, so the copy cannot read past the end of `out`.
    const size_t n = std::min(size_t(height) * size_t(yuv.cols) * size_t(bytesPerPixel), out.total() * out.elemSize());
    std::memcpy(dst, out.data, n);
}

// Colour of mosaic sample (x, y): 0 goes to output byte 0, 1 is green, 2 goes to output byte 2.
inline int bayerColour(int x, int y)
{
    // Even rows run 1, 0, 1, 0 and odd rows 2, 1, 2, 1. Only the parity of x and y counts.
    if ((y & 1) == 0)
        return (x & 1) ? 0 : 1;
    return (x & 1) ? 1 : 2;
}

// One output row from the mosaic row y and its neighbours (null where the image ends).
void demosaicRow(const uchar* above, const uchar* row, const uchar* below, uchar* dst, int w, int y)
{
    const uchar* rows[3] = {above, row, below};
    for (int x = 0; x < w; ++x) {
        // For each colour the nearest samples in the 3 by 3 window are averaged. `best` starts at
        // 3, beyond the largest distance of 2, so the first sample of a colour is accepted. At a
        // colour 0 sample inside the image, that colour is taken as it is, green from the four
        // pixels beside it and colour 2 from the four diagonals.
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
                // A nearer sample throws away the sum gathered from farther ones.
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
        // Half the count is added to round to nearest: 7 over 2 samples gives 4. A colour with no
        // sample in the window gives 0, as colour 2 does in an image of one row.
        for (int c = 0; c < 3; ++c)
            dst[4 * x + c] = count[c] ? static_cast<uchar>((sum[c] + count[c] / 2) / count[c]) : 0;
        dst[4 * x + 3] = 0;
    }
}

} // namespace

const int (&gaRGB2Gray)[768] = kGreyTable.v;

void RGB2Gray(uchar* grey, int* px, int w, int h)
{
    // The count is passed on as an int, so w * h has to fit in one.
    greyRow(grey, reinterpret_cast<const uchar*>(px), int(pixels(w, h)));
}

void RGBA2Gray(uchar* grey, int* px, int w, int h) { RGB2Gray(grey, px, w, h); }

void RGBA2Hue(uchar* hue, int* px, int w, int h)
{
    hueRow(hue, reinterpret_cast<const uchar*>(px), int(pixels(w, h)));
}

// The reference for the vector kernels: a change in its float steps has to be made in hue4 and
// hue8 too, or the last pixels of a run would differ from the rest. Pure green gives 2 * 42.5 = 85
// and pure blue 170.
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

bool RGBA2HueLanes(uchar* hue, const uchar* px, int n, int lanes)
{
    if (lanes != 1 && lanes != 4 && lanes != 8)
        return false;
    // Running a kernel the CPU lacks would stop the process with an illegal instruction. Refused
    // before `hue` is written.
    if (lanes > widestHueLanes())
        return false;
    int i = hueRowLanes(hue, px, n, lanes);
    for (px += 4 * i; i < n; ++i, px += 4)
        hue[i] = RGB2HueByte(px[0], px[1], px[2]);
    return true;
}

bool Gray2RGBA(const cv::Mat& grey, cv::Mat& px)
{
    return convertRows(grey, CV_8UC1, px, CV_8UC4,
                       [](uchar* out, const uchar* in, int n) { greyToPixelRow(in, out, n); });
}

void Gray2RGB(uchar* grey, int* px, int w, int h) { Gray2RGBA(grey, px, w, h); }

// Keeps the first byte of each triple, which is the grey value only when the three are equal.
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
        // Bytes 0 and 2 change places. `dst` must not overlap `src`: the output grows faster than
        // the input is read and would overwrite pixels still to come.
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

// OpenCV sets the fourth byte to 255 here, unlike the other conversions to four bytes, which set
// it to 0.
void yuv420sp2rgba(cv::Mat yuv, uchar* dst) { yuv420spConvert(yuv, dst, cv::COLOR_YUV420sp2RGBA, 4); }

void yuv420sp2gray(cv::Mat yuv, uchar* dst) { yuv420spConvert(yuv, dst, cv::COLOR_YUV420sp2GRAY, 1); }

size_t yv12FrameBytes(int w, int h)
{
    const size_t luma = pixels(w, h);
    // The second chroma plane starts a quarter of the luma after the first, also for odd sides: 5
    // by 5 needs 25 + 6 + 4 = 35 bytes.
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

// For the first and last rows, which have one neighbour: `next` is the row below when y is 0,
// otherwise the row above. It may be null for an image of one row.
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
    // The rows between the first and the last have both neighbours; an image of one or two rows
    // has none of them.
    for (int y = 1; y < h - 1; ++y)
        demosaicRow(src + (y - 1) * stride, src + y * stride, src + (y + 1) * stride, dst + y * stride * 4, w, y);
    if (h > 1)
        BorderBayer2RGBA(src + (h - 1) * stride, src + (h - 2) * stride, dst + (h - 1) * stride * 4, w, h - 1, h);
}

// Writes the grey table as C source, eight numbers a line, to "a.c" in the working directory,
// replacing a file of that name. Nothing happens when it cannot be opened.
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
