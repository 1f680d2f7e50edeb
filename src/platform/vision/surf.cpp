#include "platform/vision/surf.h"

#include "platform/vision/modelparts.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Below this standard deviation (grey levels) an area counts as flat: its correlation would only
// measure noise. Between kFlat and 2 x kFlat the flat and the textured measure are blended.
constexpr double kFlat = 6.0;
// Brightness drift the flat measure accepts for free, as a fraction of the brighter mean.
constexpr double kFlatDrift = 0.10;

double similarity(double meanT, double sdT, double meanC, double sdC, double cov, int diffLevel)
{
    const double drift = kFlatDrift * std::max(meanT, meanC);
    const double gap = std::max(0.0, std::fabs(meanT - meanC) - drift);
    const double flat = std::clamp(1.0 - gap / std::max(1, diffLevel), 0.0, 1.0);
    const double ncc = std::clamp(cov / (std::max(sdT, 1.0) * std::max(sdC, 1.0)), 0.0, 1.0);
    const double w = std::clamp((std::max(sdT, sdC) - kFlat) / kFlat, 0.0, 1.0);
    return (1.0 - w) * flat + w * ncc;
}

// Similarity is about how a part looks, not about its pixel noise: both sides are compared
// slightly smoothed, which takes most of the sensor noise (and the hue plane's jitter on greyish
// colours) out of the correlation while every feature of the size of a few pixels stays.
cv::Mat smoothed(const cv::Mat& img8)
{
    cv::Mat f;
    img8.convertTo(f, CV_32F);
    cv::GaussianBlur(f, f, cv::Size(5, 5), 1.2, 1.2, cv::BORDER_REPLICATE);
    return f;
}

} // namespace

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
    for (Templ& t : templates_) {
        cv::Mat f = smoothed(t.img)(inner);
        t.mean = f.dot(innerMask_) / n_;
        t.zeroMean = (f - t.mean).mul(innerMask_);
        t.sd = std::sqrt(std::max(0.0, t.zeroMean.dot(t.zeroMean) / n_));
    }
    valid_ = true;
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

    // Window sums of the crop and its square at every shift: from integral images when every
    // inner pixel is compared, else as masked sums.
    const int r = r_, iw = w_ - 2 * r, ih = h_ - 2 * r;
    const double n = n_;
    cv::Mat c, c2, sum, sq;
    c = smoothed(crop);
    if (fullMask_)
        cv::integral(c, sum, sq, CV_64F, CV_64F);
    else
        cv::multiply(c, c, c2);
    auto box = [&](const cv::Mat& I, int x, int y) {
        return I.at<double>(y + ih, x + iw) - I.at<double>(y, x + iw) - I.at<double>(y + ih, x) + I.at<double>(y, x);
    };

    double best = -1.0;
    int bestT = 0;
    cv::Point bestShift(0, 0);
    for (int y = 0; y <= 2 * r; ++y) {
        for (int x = 0; x <= 2 * r; ++x) {
            const cv::Rect win(x, y, iw, ih);
            const double S = fullMask_ ? box(sum, x, y) : innerMask_.dot(c(win));
            const double Q = fullMask_ ? box(sq, x, y) : innerMask_.dot(c2(win));
            const double meanC = S / n;
            const double sdC = std::sqrt(std::max(0.0, Q / n - meanC * meanC));
            for (size_t k = 0; k < templates_.size(); ++k) {
                const Templ& t = templates_[k];
                const double cov = t.zeroMean.dot(c(win)) / n;
                const double s = similarity(t.mean, t.sd, meanC, sdC, cov, diffLevel_);
                // Prefer the smaller shift on a tie so that results are stable.
                const int dist = std::abs(x - r) + std::abs(y - r);
                const int bestDist = std::abs(bestShift.x) + std::abs(bestShift.y);
                if (s > best + 1e-9 || (std::fabs(s - best) <= 1e-9 && dist < bestDist)) {
                    best = s;
                    bestT = int(k);
                    bestShift = cv::Point(x - r, y - r);
                }
            }
        }
    }

    // Dissimilar pixels against the best template at the best shift. Its brightness is fitted
    // by medians (gain from the ratios, then offset), which a covered part of the crop does not
    // drag along.
    const cv::Mat& tb = templates_[bestT].img;
    std::vector<cv::Point> pairs;  // (crop x, crop y) of compared pixels with a template pixel
    pairs.reserve(size_t(w_) * h_);
    std::vector<float> ratios;
    for (int y = 0; y < h_; ++y) {
        const int ty = y - bestShift.y;
        if (ty < 0 || ty >= h_)
            continue;
        const uchar* cr = crop.ptr<uchar>(y);
        const uchar* tr = tb.ptr<uchar>(ty);
        const uchar* mr = mask_.ptr<uchar>(ty);
        const uchar* mc = mask_.ptr<uchar>(y);
        for (int x = 0; x < w_; ++x) {
            const int tx = x - bestShift.x;
            if (tx < 0 || tx >= w_ || !mr[tx] || !mc[x])
                continue;
            pairs.emplace_back(x, y);
            if (tr[tx] >= 16)
                ratios.push_back(float(cr[x]) / tr[tx]);
        }
    }
    const double gain = std::clamp(ratios.size() >= 16 ? vision::median(ratios) : 1.0, 0.8, 1.25);
    std::vector<float> offsets;
    offsets.reserve(pairs.size());
    for (const cv::Point& p : pairs)
        offsets.push_back(float(crop.at<uchar>(p) - gain * tb.at<uchar>(p - bestShift)));
    const double offset = offsets.empty() ? 0.0 : vision::median(offsets);
    for (const cv::Point& p : pairs) {
        const double expect = gain * tb.at<uchar>(p - bestShift) + offset;
        if (std::fabs(crop.at<uchar>(p) - expect) > diffLevel_)
            out.at<uchar>(p) = 255;
    }
    return float(std::clamp(best * 100.0, 0.0, 100.0));
}
