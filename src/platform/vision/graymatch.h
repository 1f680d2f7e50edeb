#pragma once
// Grey comparison model of one defect ROI.
//
// The model learns, per pixel, the band of grey values the good templates show around that pixel
// (within half a pixel, or whole pixels more with amplify, so that residual misalignment and
// interpolation still fit), widens it by a tolerance for uneven light and sensor noise, and flags
// every pixel of a crop that falls outside its band. Before comparing, the crop is registered
// onto the templates by the whole-pixel shift (up to three pixels) that fits best, so that a part
// lying a little off is compared where it lies. Brightness is compared as taught: a part that
// lies darker or brighter than the templates show it (a translucent part left in the cavity) is
// a flaw. The tolerance covers sensor noise and a few per cent of lamp flicker; a change of the
// whole frame's light is the caller's to compensate before matching.
// Images are 8-bit single-channel; crops may be views into larger images.
// Nothing here throws: unusable input leaves the model invalid or the output empty.
#include <opencv2/core.hpp>

class GrayMatch {
public:
    GrayMatch() = default;

    bool IsValid() const { return valid_; }
    void Clear();

    // Starts a new model for a w x h crop; mask (w x h, 8-bit) marks the compared pixels (255).
    // An empty mask compares every pixel. The last argument is reserved (0).
    void Create(int w, int h, const cv::Mat& mask, int reserved);
    // Adds one good template crop (w x h, 8-bit); the crop is copied.
    void AddTemp(const cv::Mat& crop);
    // Builds the band from the added templates. sensitivity: 0 (loose) .. scale (strict);
    // amplify: 0..4, whole pixels of positional slack on top of the built-in half; scale: the
    // sensitivity's full scale (100); bound: the largest noise allowance in grey levels (150).
    // Without any template the model stays invalid.
    void Train(int sensitivity, int amplify, int scale, int bound);
    // out becomes an 8-bit mask of the crop's size: 255 where the crop leaves its band inside the
    // compared pixels, 0 elsewhere. An invalid model or a crop of another size gives all 0.
    void Match(const cv::Mat& crop, cv::Mat& out) const;

    int templateCount() const { return count_; }
    // What the last Match found: the registration shift (crop pixel = template pixel + shift).
    cv::Point lastShift() const { return lastShift_; }

    // The tolerance a sensitivity gives: out of band means below
    // lo = minimum x (1 - spread) - noise or above hi = maximum x (1 + spread) + noise.
    struct Tolerance {
        double spread;
        double noise;
    };
    static Tolerance toleranceFor(int sensitivity, int scale);

    static constexpr int kSearch = 3;  // largest registration shift in pixels
    static constexpr int kPatch = 7;   // side of the windows the coarse band compares, pixels
    // Share of the noise allowance the coarse band keeps (a window's mean carries a seventh of
    // the pixels' noise; the rest stays as margin).
    static constexpr double kCoarseNoise = 0.5;

private:
    cv::Point registerShift(const cv::Mat& crop) const;
    // 255 where values lie outside [lo, hi].
    static cv::Mat outOfBand(const cv::Mat& values, const cv::Mat& lo, const cv::Mat& hi);

    int w_ = 0, h_ = 0;
    bool created_ = false;
    bool valid_ = false;
    int count_ = 0;
    cv::Mat mask_;
    cv::Mat min_, max_;    // per-pixel extremes over the added templates
    cv::Mat lo_, hi_;      // extremes widened by the positional slack and the tolerance
    cv::Mat coarseLo_, coarseHi_;  // the same band of kPatch x kPatch window means (half the noise)
    cv::Mat coarseMask_;   // pixels whose window lies wholly on compared pixels
    cv::Mat leanLo_, leanHi_;  // the templates' middle widened by the spread and half the noise
    cv::Mat ref_;          // zero-mean inner part of the band's middle, float (empty: no registration)
    double refNorm_ = 0;
    Tolerance tol_{0, 0};
    mutable cv::Point lastShift_;
};
