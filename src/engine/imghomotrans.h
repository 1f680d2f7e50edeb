#pragma once
// Homography aligner of one detection: SIFT features of the reference template, matched with
// each frame's features by the best-of-two-nearest rule, give a RANSAC homography that warps the
// frame onto the template's geometry.
#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/matchers.hpp>

#include <vector>

class ImgHomoTrans {
public:
    ImgHomoTrans();

    // Sets scale, feature mask and template features. False for an empty template or a mask that
    // is not 8-bit single-channel of the template's size (the aligner is then left without
    // template features), otherwise whether the template shows at least minFeatures keypoints
    // (it is used all the same).
    bool setTemplate(const cv::Mat& tpl, const cv::Mat& mask, int minFeatures);
    // Features of img (grey, or 3-channel converted to grey) at the aligner's scale, within the
    // feature mask when it fits; out's image index becomes index. Nothing happens for no data.
    void findFeature(const cv::Mat& img, cv::detail::ImageFeatures& out, int index);
    // Writes frame warped onto the template into out (frame's size, uncovered pixels 0). False,
    // with out untouched, when the frame is empty or shares too little with the template.
    bool transImageHomo(cv::Mat frame, cv::Mat& out, float matchConf);

    // Pays OpenCV's one-time costs of feature detection and matching (and switches OpenCL off)
    // once per process, so that the first aligned frame is not slower than the rest. Takes a few
    // hundred milliseconds the first time, nothing afterwards.
    static void warmUp();

    cv::Mat featureMask;                               // at the scaled size; empty: whole image
    std::vector<cv::detail::ImageFeatures> features;  // [0] the frame, [1] the template
    float scale;

    static constexpr int kPixelBudget = 500000;
};
