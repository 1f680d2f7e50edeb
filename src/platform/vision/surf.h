#pragma once
// Similarity model of one similarity ROI: how much a crop looks like the taught templates, as a
// score from 0 (unrelated) to 100 (the same picture).
//
// The score is the masked zero-mean normalised correlation with the best template, searched over
// small shifts so that a part lying a pixel or two off still scores high. Low-texture areas, where
// correlation only measures noise, are compared by their mean grey level instead, with the two
// measures blended smoothly in between. Brightness gain and offset barely move the score.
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
    // that differ from the best template, after its brightness is fitted, by more than diffLevel.
    // An invalid model or a crop of another size scores 0 with an empty (all 0) out.
    float Match(cv::Mat& crop, cv::Mat& out) const;

    static constexpr int kBaseSlack = 2;

private:
    struct Templ {
        cv::Mat img;       // 8-bit template
        cv::Mat zeroMean;  // its inner part less its mean, masked (float)
        double mean = 0, sd = 0;
    };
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

};
