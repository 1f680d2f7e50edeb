#pragma once
// Similarity model of one similarity ROI: how much a crop looks like the taught templates, as a
// score from 0 (unrelated) to 100 (the same picture).
//
// The crop is first registered onto each template by the shift (up to a few pixels) at which they
// correlate best, so that a part lying a pixel or two off is compared where it lies. Then every
// window of a quarter of the ROI's width and height is compared with the same window of the
// template by its structure (correlation), its contrast and its brightness, all as taught; the
// score is that of the least similar window, for the best template. A change of a tenth of the
// ROI (a foreign object, a missing insert) therefore shows fully in the score, and so does a ROI
// that lies darker, brighter or flatter than taught. Sensor noise, a few per cent of lamp
// flicker and a pixel or two of jitter leave it high. Low-texture windows, where correlation
// only measures noise, count by their brightness and contrast alone.
// Images are 8-bit single-channel; nothing here throws.
#include <opencv2/core.hpp>

#include <vector>

class SURF {
public:
    SURF() = default;

    bool IsValid() const { return valid_; }
    void Clear();

    // Starts a new model for a w x h crop; mask (w x h, 8-bit, 255 = compared) may be empty.
    void Create(int w, int h, const cv::Mat& mask);
    // Adds one template crop (copied). shift: pixels of positional slack searched beyond the
    // built-in two; diffLevel: grey difference from which a pixel counts as dissimilar in the
    // output mask; minScore: the ROI's minimum score (kept for reference).
    void AddTemp(const cv::Mat& crop, int shift, int diffLevel, int minScore);
    // Finishes the model; valid once at least one template was added. Arguments reserved (0).
    void Train(int, int, int, int);
    // Returns the score 0..100 of crop and writes out (8-bit, crop size): 255 on compared pixels
    // that differ from the best template, as taught, by more than diffLevel.
    // An invalid model or a crop of another size scores 0 with an empty (all 0) out.
    float Match(cv::Mat& crop, cv::Mat& out) const;

    // What one window of the crop scores against the same window of a template (0..1), from
    // the two windows' means, variances and covariance (grey levels, squared for the latter).
    static double windowSimilarity(double meanT, double varT, double meanC, double varC, double cov);

    static constexpr int kBaseSlack = 2;
    static constexpr int kMinWindow = 8;  // smallest window side compared, pixels

private:
    struct Templ {
        cv::Mat img;       // 8-bit template
        cv::Mat smooth;    // its inner part, smoothed (float)
        cv::Mat zeroMean;  // that less its mean, masked (float)
        double mean = 0, sd = 0;
        cv::Mat sumT, sumT2;  // integral images of the masked inner part and of its square
    };
    // The least similar window of C (the smoothed crop where it lies over t's inner part) against t.
    double leastSimilarWindow(const Templ& t, const cv::Mat& C) const;

    int w_ = 0, h_ = 0;
    bool created_ = false;
    bool valid_ = false;
    int shift_ = 0;
    int diffLevel_ = 50;
    int minScore_ = 0;
    cv::Mat mask_;
    std::vector<Templ> templates_;
    int r_ = 0;             // shift searched, pixels
    cv::Mat innerMask_;     // compared inner pixels, 0 or 1 (float)
    double n_ = 0;          // their number
    bool fullMask_ = false; // every inner pixel compared
    cv::Size window_;       // window compared, pixels
    cv::Mat sumM_;          // integral image of innerMask_
};
