#include "platform/vision/graymatch.h"

#include "platform/vision/modelparts.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// For every pixel the lowest (or highest) value the picture takes within half a pixel of it,
// read with bilinear interpolation: the extremes over the pixel itself, the midpoints to its four
// neighbours and the corners shared with its diagonal neighbours. After whole-pixel registration
// a part lies at most half a pixel off, so its grey value stays within these. Beyond the crop
// the border pixels repeat. Averages are rounded outwards (down for the low, up for the high).
cv::Mat halfPixelExtreme(const cv::Mat& img, bool low)
{
    cv::Mat p;
    cv::copyMakeBorder(img, p, 1, 1, 1, 1, cv::BORDER_REPLICATE);
    cv::Mat out(img.size(), CV_8UC1);
    for (int y = 0; y < img.rows; ++y) {
        const uchar* r0 = p.ptr<uchar>(y);
        const uchar* r1 = p.ptr<uchar>(y + 1);
        const uchar* r2 = p.ptr<uchar>(y + 2);
        uchar* o = out.ptr<uchar>(y);
        for (int x = 0; x < img.cols; ++x) {
            const int c = r1[x + 1];
            const int l = r1[x], r = r1[x + 2], u = r0[x + 1], d = r2[x + 1];
            // sums of two (edge midpoints) and of four (corners)
            const int el = c + l, er = c + r, eu = c + u, ed = c + d;
            const int qul = el + u + r0[x], qur = er + u + r0[x + 2];
            const int qdl = el + d + r2[x], qdr = er + d + r2[x + 2];
            int v;
            if (low) {
                v = std::min(c, std::min(std::min(el, er) >> 1, std::min(eu, ed) >> 1));
                v = std::min(v, std::min(std::min(qul, qur), std::min(qdl, qdr)) >> 2);
            } else {
                v = std::max(c, (std::max(std::max(el, er), std::max(eu, ed)) + 1) >> 1);
                v = std::max(v, (std::max(std::max(qul, qur), std::max(qdl, qdr)) + 3) >> 2);
            }
            o[x] = uchar(v);
        }
    }
    return out;
}

} // namespace

void GrayMatch::Clear()
{
    *this = GrayMatch();
}

void GrayMatch::Create(int w, int h, const cv::Mat& mask, int)
{
    Clear();
    if (!vision::modelMask(w, h, mask, mask_))
        return;
    w_ = w;
    h_ = h;
    created_ = true;
}

void GrayMatch::AddTemp(const cv::Mat& crop)
{
    if (!created_ || !vision::isGray8(crop) || crop.cols != w_ || crop.rows != h_)
        return;
    if (count_ == 0) {
        min_ = crop.clone();
        max_ = crop.clone();
    } else {
        cv::min(min_, crop, min_);
        cv::max(max_, crop, max_);
    }
    ++count_;
    valid_ = false;  // a changed set needs training again
}

GrayMatch::Tolerance GrayMatch::toleranceFor(int sensitivity, int scale)
{
    if (scale <= 0)
        scale = 100;
    // q runs from 1 (sensitivity 0, loosest) to 0 (full scale, strictest). The spread follows
    // uneven light and lamp flicker, which grow with the grey value; the noise part covers the
    // sensor. Neither is wide enough to swallow a part that lies darker or brighter than taught.
    const double q = std::clamp(double(scale - sensitivity) / scale, 0.0, 1.0);
    return {0.03 + 0.07 * q, 4.0 + 14.0 * q};
}

void GrayMatch::Train(int sensitivity, int amplify, int scale, int bound)
{
    valid_ = false;
    lo_.release();
    hi_.release();
    ref_.release();
    coarseLo_.release();
    coarseHi_.release();
    coarseMask_.release();
    leanLo_.release();
    leanHi_.release();
    if (!created_ || count_ == 0)
        return;

    // Positional slack: the band of a pixel spans what the templates show within half a pixel
    // of it, the most a registered part lies off; amplify widens that by whole pixels, for
    // parts that also turn or flex a little. Outside the crop nothing is known; erosion and
    // dilation ignore the pixels beyond the border.
    lo_ = halfPixelExtreme(min_, true);
    hi_ = halfPixelExtreme(max_, false);
    const int a = std::clamp(amplify, 0, 4);
    if (a > 0) {
        const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * a + 1, 2 * a + 1));
        cv::erode(lo_, lo_, kernel);
        cv::dilate(hi_, hi_, kernel);
    }
    tol_ = toleranceFor(sensitivity, scale);
    if (bound > 0)
        tol_.noise = std::min(tol_.noise, double(bound));
    // The band ends with the tolerance, rounded and saturated to 0..255: a band end at 0 or 255
    // never flags on that side.
    lo_.convertTo(lo_, CV_8U, 1.0 - tol_.spread, -tol_.noise);
    hi_.convertTo(hi_, CV_8U, 1.0 + tol_.spread, tol_.noise);

    // Registration needs room to shift and some structure to lock on; flat or tiny crops are
    // compared where they lie. Kept: the inner part of the middle picture, less its mean.
    if (w_ > 2 * kSearch + 4 && h_ > 2 * kSearch + 4) {
        const cv::Rect inner(kSearch, kSearch, w_ - 2 * kSearch, h_ - 2 * kSearch);
        cv::Mat mid;
        cv::addWeighted(min_(inner), 0.5, max_(inner), 0.5, 0.0, mid);
        cv::Scalar mean, sd;
        cv::meanStdDev(mid, mean, sd);
        if (sd[0] >= 3.0) {
            mid.convertTo(ref_, CV_32F, 1.0, -mean[0]);
            refNorm_ = std::sqrt(ref_.dot(ref_));
        }
    }

    // The coarse band: the same, on the means over kPatch x kPatch windows. On a busy surface
    // the band of a single pixel is wide (its neighbours within half a pixel differ a lot), so
    // a small object only partly leaves it; the mean of a window moves by the object's full
    // contrast while texture, noise and residual misalignment average out. Its allowance is half
    // the pixels' noise allowance: a window's mean carries a seventh of the noise. Only windows
    // that lie wholly on compared pixels are judged, so nothing outside the drawn shape counts.
    const cv::Size box(kPatch, kPatch);
    cv::Mat minMean, maxMean;
    cv::blur(min_, minMean, box, cv::Point(-1, -1), cv::BORDER_REPLICATE);
    cv::blur(max_, maxMean, box, cv::Point(-1, -1), cv::BORDER_REPLICATE);
    const double allowance = tol_.noise * kCoarseNoise;
    coarseLo_ = halfPixelExtreme(minMean, true);
    coarseHi_ = halfPixelExtreme(maxMean, false);
    if (a > 0) {
        const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * a + 1, 2 * a + 1));
        cv::erode(coarseLo_, coarseLo_, kernel);
        cv::dilate(coarseHi_, coarseHi_, kernel);
    }
    coarseLo_.convertTo(coarseLo_, CV_8U, 1.0 - tol_.spread, -allowance);
    coarseHi_.convertTo(coarseHi_, CV_8U, 1.0 + tol_.spread, allowance);
    // What a pixel of such a window must differ by to be flagged: from the templates' middle,
    // by the spread and the same allowance.
    cv::Mat mid;
    cv::addWeighted(min_, 0.5, max_, 0.5, 0.0, mid);
    mid.convertTo(leanLo_, CV_8U, 1.0 - tol_.spread, -allowance);
    mid.convertTo(leanHi_, CV_8U, 1.0 + tol_.spread, allowance);
    cv::erode(mask_, coarseMask_, cv::getStructuringElement(cv::MORPH_RECT, box), cv::Point(-1, -1), 1,
              cv::BORDER_CONSTANT, cv::Scalar(0));
    valid_ = true;
}

cv::Mat GrayMatch::outOfBand(const cv::Mat& values, const cv::Mat& lo, const cv::Mat& hi)
{
    // Strict comparisons: a value equal to a band end is inside.
    cv::Mat below, above;
    cv::compare(values, lo, below, cv::CMP_LT);
    cv::compare(values, hi, above, cv::CMP_GT);
    cv::bitwise_or(below, above, below);
    return below;
}

cv::Point GrayMatch::registerShift(const cv::Mat& crop) const
{
    // Zero-mean normalised correlation of the inner part with the crop at every shift up to
    // kSearch; window sums from integral images, the cross term as one dot product per shift.
    const int R = kSearch, iw = ref_.cols, ih = ref_.rows;
    const double n = double(iw) * ih;
    cv::Mat c, sum, sq;
    crop.convertTo(c, CV_32F);
    cv::integral(c, sum, sq, CV_64F, CV_64F);
    auto box = [&](const cv::Mat& I, int x, int y) {
        return I.at<double>(y + ih, x + iw) - I.at<double>(y, x + iw) - I.at<double>(y + ih, x) + I.at<double>(y, x);
    };
    double best = -2.0;
    cv::Point s(0, 0);
    // Shift 0 first; another one must be clearly better, so noise alone never moves the crop.
    for (int k = -1; k < (2 * R + 1) * (2 * R + 1); ++k) {
        const int dx = k < 0 ? 0 : k % (2 * R + 1) - R, dy = k < 0 ? 0 : k / (2 * R + 1) - R;
        if (k >= 0 && dx == 0 && dy == 0)
            continue;
        const int x = R + dx, y = R + dy;
        const double S = box(sum, x, y);
        const double var = box(sq, x, y) - S * S / n;
        if (!(var > 1e-6))
            continue;
        const double ncc = ref_.dot(c(cv::Rect(x, y, iw, ih))) / (refNorm_ * std::sqrt(var));
        if (k < 0 || ncc > best + 1e-3) {
            best = ncc;
            s = cv::Point(dx, dy);
        }
    }
    return s;
}

void GrayMatch::Match(const cv::Mat& crop, cv::Mat& out) const
{
    lastShift_ = cv::Point(0, 0);
    if (crop.empty()) {
        out.release();
        return;
    }
    if (out.rows != crop.rows || out.cols != crop.cols || out.type() != CV_8UC1)
        out.create(crop.rows, crop.cols, CV_8UC1);
    out.setTo(0);
    if (!valid_ || !vision::isGray8(crop) || crop.cols != w_ || crop.rows != h_)
        return;

    const cv::Point s = ref_.empty() ? cv::Point(0, 0) : registerShift(crop);
    lastShift_ = s;
    // Crop pixels whose template pixel lies outside the model (a strip of |s| pixels) stay 0.
    const int w = w_ - std::abs(s.x), h = h_ - std::abs(s.y);
    const cv::Rect inCrop(std::max(0, s.x), std::max(0, s.y), w, h);
    const cv::Rect inModel(std::max(0, -s.x), std::max(0, -s.y), w, h);
    const cv::Mat c = crop(inCrop);
    const cv::Mat m = mask_(inModel);

    cv::Mat below = outOfBand(c, lo_(inModel), hi_(inModel));
    // The coarse band, where the window lies on compared pixels both where the part lies now
    // and in the model. Of a window out of its band, the pixels that differ from the templates'
    // middle by more than the spread and half the noise allowance are flagged: the area stays
    // that of pixels that deviate, never a window's undisturbed surroundings. (Without that a
    // colour camera's hue plane, whose grain is noise, would move window means into flags.)
    cv::Mat means;
    cv::blur(crop, means, cv::Size(kPatch, kPatch), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    cv::Mat coarse = outOfBand(means(inCrop), coarseLo_(inModel), coarseHi_(inModel));
    cv::bitwise_and(coarse, coarseMask_(inModel), coarse);
    cv::bitwise_and(coarse, coarseMask_(inCrop), coarse);
    if (cv::countNonZero(coarse) > 0) {
        cv::bitwise_and(coarse, outOfBand(c, leanLo_(inModel), leanHi_(inModel)), coarse);
        cv::bitwise_or(below, coarse, below);
    }
    // Compared pixels are those of the mask where the part lies now and where the ROI is drawn:
    // nothing outside the drawn shape (an ignored spot, a ring's hole) is ever flagged.
    cv::bitwise_and(below, m, below);
    cv::Mat dst = out(inCrop);
    cv::bitwise_and(below, mask_(inCrop), dst);
}
