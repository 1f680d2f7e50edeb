#include "platform/vision/surf.h"

#include "platform/vision/modelparts.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Registration. Below this standard deviation (grey levels) an area counts as flat: its
// correlation would only measure noise. Between kFlat and 2 x kFlat the flat and the textured
// measure are blended.
constexpr double kFlat = 6.0;
// Brightness drift the flat measure of the registration accepts, as a fraction of the brighter mean.
constexpr double kFlatDrift = 0.10;

// How well the crop at one shift lines up with a template: correlation where there is texture,
// closeness of the means where there is none. It only chooses the shift; the score is the
// windows' (windowSimilarity).
double registration(double meanT, double sdT, double meanC, double sdC, double cov, int diffLevel)
{
    const double drift = kFlatDrift * std::max(meanT, meanC);
    const double gap = std::max(0.0, std::fabs(meanT - meanC) - drift);
    const double flat = std::clamp(1.0 - gap / std::max(1, diffLevel), 0.0, 1.0);
    const double ncc = std::clamp(cov / (std::max(sdT, 1.0) * std::max(sdC, 1.0)), 0.0, 1.0);
    const double w = std::clamp((std::max(sdT, sdC) - kFlat) / kFlat, 0.0, 1.0);
    return (1.0 - w) * flat + w * ncc;
}

// Window comparison. kTexture (grey levels squared) is about the variance below which a window
// counts as plain: it stabilises the structure and contrast terms, so that noise on a plain
// surface neither breaks the correlation nor counts as contrast.
constexpr double kTexture = 30.0;
// Contrast: the ratio of the windows' spreads, as a logarithm; this much is free, and each unit
// beyond costs kContrastSlope (half the contrast: about 0.67). The spreads are compared above
// kGrain (grey levels squared), well above what sensor noise keeps after the smoothing (and
// what a colour camera's hue plane keeps of its grain), yet far below kTexture: the fine texture
// of a plain-looking surface counts, so that a flat patch where it was (an insert gone, a
// foreign object) is seen even where the structure term cannot tell texture from noise.
constexpr double kContrastFree = 0.10;
constexpr double kContrastSlope = 0.6;
constexpr double kGrain = 16.0;
// Brightness: the gap between the means beyond a few per cent of the taught mean and two grey
// levels (noise, lamp flicker) counts against the window, falling to 0 at kBrightSpan of the
// taught mean (a quarter darker or brighter: about 0.70). Dark windows are measured against
// kDarkFloor, so that a few grey levels on a black surface do not count as a large change.
constexpr double kBrightFree = 0.05;
constexpr double kBrightAbsolute = 2.0;
constexpr double kBrightSpan = 0.6;
constexpr double kDarkFloor = 32.0;

// Similarity is about how a part looks, not about its pixel noise: both sides are compared
// slightly smoothed, which takes most of the sensor noise (and the hue plane's jitter on greyish
// colours) out of the comparison while every feature of the size of a few pixels stays.
cv::Mat smoothed(const cv::Mat& img8)
{
    cv::Mat f;
    img8.convertTo(f, CV_32F);
    cv::GaussianBlur(f, f, cv::Size(5, 5), 1.2, 1.2, cv::BORDER_REPLICATE);
    return f;
}

// Sum over the w x h window at (x, y) of an integral image.
inline double windowSum(const cv::Mat& I, int x, int y, int w, int h)
{
    return I.at<double>(y + h, x + w) - I.at<double>(y, x + w) - I.at<double>(y + h, x) + I.at<double>(y, x);
}

// Offset of the vertex of the parabola through (-1, a), (0, b), (1, c), within half a step.
double vertex(double a, double b, double c)
{
    const double den = a - 2 * b + c;
    if (!(den < 0))
        return 0.0;
    return std::clamp(0.5 * (a - c) / den, -0.5, 0.5);
}

cv::Mat integralOf(const cv::Mat& f)
{
    cv::Mat sum;
    cv::integral(f, sum, CV_64F);
    return sum;
}

} // namespace

double SURF::windowSimilarity(double meanT, double varT, double meanC, double varC, double cov)
{
    varT = std::max(0.0, varT);
    varC = std::max(0.0, varC);
    const double structure = std::clamp((cov + kTexture) / (std::sqrt(varT * varC) + kTexture), 0.0, 1.0);
    const double logRatio = 0.5 * std::log((varC + kGrain) / (varT + kGrain));
    const double contrast =
        std::clamp(1.0 - kContrastSlope * std::max(0.0, std::fabs(logRatio) - kContrastFree), 0.0, 1.0);
    const double ref = std::max(meanT, kDarkFloor);
    const double gap = std::max(0.0, std::fabs(meanC - meanT) - kBrightFree * ref - kBrightAbsolute);
    const double brightness = std::clamp(1.0 - gap / (kBrightSpan * ref), 0.0, 1.0);
    return structure * contrast * brightness;
}

void SURF::Clear()
{
    *this = SURF();
}

void SURF::Create(int w, int h, const cv::Mat& mask)
{
    Clear();
    if (!vision::modelMask(w, h, mask, mask_))
        return;
    w_ = w;
    h_ = h;
    created_ = true;
}

void SURF::AddTemp(const cv::Mat& crop, int shift, int diffLevel, int minScore)
{
    if (!created_ || !vision::isGray8(crop) || crop.cols != w_ || crop.rows != h_)
        return;
    Templ t;
    t.img = crop.clone();
    templates_.push_back(t);
    shift_ = std::clamp(shift, 0, 8);
    diffLevel_ = diffLevel > 0 ? diffLevel : 50;
    minScore_ = minScore;
    valid_ = false;
}

void SURF::Train(int, int, int, int)
{
    valid_ = false;
    if (!created_ || templates_.empty() || cv::countNonZero(mask_) == 0)
        return;
    // The template's inner part (r pixels in from every side) is compared with the crop at every
    // shift of up to r pixels. Small ROIs get less slack so that something is left to compare.
    r_ = std::max(0, std::min(kBaseSlack + shift_, (std::min(w_, h_) - 2) / 2));
    const cv::Rect inner(r_, r_, w_ - 2 * r_, h_ - 2 * r_);
    mask_(inner).convertTo(innerMask_, CV_32F, 1.0 / 255.0);
    n_ = cv::sum(innerMask_)[0];
    if (n_ < 1.0)
        return;
    fullMask_ = cv::countNonZero(mask_(inner)) == inner.area();
    // Windows of a quarter of the compared width and height, never below kMinWindow pixels
    // (where the ROI allows): a tenth of the ROI changed covers most of at least one of them.
    auto side = [](int n) { return std::clamp((n + 2) / 4, std::min(kMinWindow, n), n); };
    window_ = cv::Size(side(inner.width), side(inner.height));
    sumM_ = integralOf(innerMask_);
    for (Templ& t : templates_) {
        t.smooth = smoothed(t.img)(inner).clone();
        t.mean = t.smooth.dot(innerMask_) / n_;
        t.zeroMean = (t.smooth - t.mean).mul(innerMask_);
        t.sd = std::sqrt(std::max(0.0, t.zeroMean.dot(t.zeroMean) / n_));
        const cv::Mat mt = t.smooth.mul(innerMask_);
        t.sumT = integralOf(mt);
        t.sumT2 = integralOf(mt.mul(t.smooth));
    }
    valid_ = true;
}

double SURF::leastSimilarWindow(const Templ& t, const cv::Mat& C) const
{
    const cv::Mat mc = fullMask_ ? C : C.mul(innerMask_);
    const cv::Mat sumC = integralOf(mc), sumC2 = integralOf(mc.mul(C)), sumTC = integralOf(mc.mul(t.smooth));
    // The w x h window at (x, y) of n compared pixels.
    auto window = [&](int x, int y, int w, int h, double n) {
        const double meanT = windowSum(t.sumT, x, y, w, h) / n, meanC = windowSum(sumC, x, y, w, h) / n;
        return windowSimilarity(meanT, windowSum(t.sumT2, x, y, w, h) / n - meanT * meanT, meanC,
                                windowSum(sumC2, x, y, w, h) / n - meanC * meanC,
                                windowSum(sumTC, x, y, w, h) / n - meanT * meanC);
    };
    const int ww = window_.width, wh = window_.height;
    // Windows with less than half their pixels compared say too little on their own.
    const double minPixels = 0.5 * ww * wh;
    double least = 2.0;
    for (int y = 0; y + wh <= C.rows; ++y) {
        for (int x = 0; x + ww <= C.cols; ++x) {
            const double n = windowSum(sumM_, x, y, ww, wh);
            if (n >= minPixels)
                least = std::min(least, window(x, y, ww, wh, n));
        }
    }
    if (least <= 1.0)
        return least;
    // A sparse mask leaves no window full enough: the compared pixels as one window.
    return window(0, 0, C.cols, C.rows, windowSum(sumM_, 0, 0, C.cols, C.rows));
}

float SURF::Match(cv::Mat& crop, cv::Mat& out) const
{
    if (crop.empty()) {
        out.release();
        return 0.f;
    }
    if (out.rows != crop.rows || out.cols != crop.cols || out.type() != CV_8UC1)
        out.create(crop.rows, crop.cols, CV_8UC1);
    out.setTo(0);
    if (!valid_ || !vision::isGray8(crop) || crop.cols != w_ || crop.rows != h_)
        return 0.f;

    // Registration: window sums of the crop and its square at every shift, from integral images
    // when every inner pixel is compared, else as masked sums; per template the shift that
    // lines up best.
    const int r = r_, iw = w_ - 2 * r, ih = h_ - 2 * r;
    const double n = n_;
    cv::Mat c, c2, sum, sq;
    c = smoothed(crop);
    if (fullMask_)
        cv::integral(c, sum, sq, CV_64F, CV_64F);
    else
        cv::multiply(c, c, c2);
    const int span = 2 * r + 1;
    std::vector<cv::Mat> fits(templates_.size());  // per template the fit at every shift
    for (cv::Mat& f : fits)
        f = cv::Mat(span, span, CV_64F, cv::Scalar(-1.0));
    std::vector<double> bestFit(templates_.size(), -1.0);
    std::vector<cv::Point> bestShift(templates_.size(), cv::Point(0, 0));
    for (int y = 0; y <= 2 * r; ++y) {
        for (int x = 0; x <= 2 * r; ++x) {
            const cv::Rect win(x, y, iw, ih);
            const double S = fullMask_ ? windowSum(sum, x, y, iw, ih) : innerMask_.dot(c(win));
            const double Q = fullMask_ ? windowSum(sq, x, y, iw, ih) : innerMask_.dot(c2(win));
            const double meanC = S / n;
            const double sdC = std::sqrt(std::max(0.0, Q / n - meanC * meanC));
            const int dist = std::abs(x - r) + std::abs(y - r);
            for (size_t k = 0; k < templates_.size(); ++k) {
                const Templ& t = templates_[k];
                const double cov = t.zeroMean.dot(c(win)) / n;
                const double fit = registration(t.mean, t.sd, meanC, sdC, cov, diffLevel_);
                fits[k].at<double>(y, x) = fit;
                // Prefer the smaller shift on a tie so that results are stable.
                const cv::Point& b = bestShift[k];
                if (fit > bestFit[k] + 1e-9 ||
                    (std::fabs(fit - bestFit[k]) <= 1e-9 && dist < std::abs(b.x) + std::abs(b.y))) {
                    bestFit[k] = fit;
                    bestShift[k] = cv::Point(x - r, y - r);
                }
            }
        }
    }

    // The score: the least similar window, for the template that scores best. The crop is
    // compared at the fraction of a pixel where the fits around the best whole shift peak: half
    // a pixel off would cost the sharpest edges a good part of their correlation.
    double best = -1.0;
    size_t bestT = 0;
    for (size_t k = 0; k < templates_.size(); ++k) {
        const int bx = bestShift[k].x + r, by = bestShift[k].y + r;
        const cv::Mat& f = fits[k];
        const double fx = bx > 0 && bx < span - 1
                              ? vertex(f.at<double>(by, bx - 1), f.at<double>(by, bx), f.at<double>(by, bx + 1))
                              : 0.0;
        const double fy = by > 0 && by < span - 1
                              ? vertex(f.at<double>(by - 1, bx), f.at<double>(by, bx), f.at<double>(by + 1, bx))
                              : 0.0;
        cv::Mat C;
        if (fx == 0.0 && fy == 0.0)
            C = c(cv::Rect(bx, by, iw, ih));
        else
            cv::getRectSubPix(c, cv::Size(iw, ih), cv::Point2f(float(bx + fx + (iw - 1) / 2.0), float(by + fy + (ih - 1) / 2.0)),
                              C);
        const double s = leastSimilarWindow(templates_[k], C);
        if (s > best) {
            best = s;
            bestT = k;
        }
    }

    // Dissimilar pixels: those that differ from the best template, as taught, at its shift.
    const cv::Mat& tb = templates_[bestT].img;
    const cv::Point sh = bestShift[bestT];
    for (int y = 0; y < h_; ++y) {
        const int ty = y - sh.y;
        if (ty < 0 || ty >= h_)
            continue;
        const uchar* cr = crop.ptr<uchar>(y);
        const uchar* tr = tb.ptr<uchar>(ty);
        const uchar* mr = mask_.ptr<uchar>(ty);
        const uchar* mc = mask_.ptr<uchar>(y);
        uchar* o = out.ptr<uchar>(y);
        for (int x = 0; x < w_; ++x) {
            const int tx = x - sh.x;
            if (tx >= 0 && tx < w_ && mr[tx] && mc[x] && std::abs(int(cr[x]) - int(tr[tx])) > diffLevel_)
                o[x] = 255;
        }
    }
    return float(std::clamp(best * 100.0, 0.0, 100.0));
}
