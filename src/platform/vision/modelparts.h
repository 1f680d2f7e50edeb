#pragma once
// Small pieces the comparison models share.
#include <opencv2/core.hpp>

#include <algorithm>
#include <vector>

namespace vision {

inline bool isGray8(const cv::Mat& m) { return !m.empty() && m.type() == CV_8UC1; }

// The compared pixels of a w x h model: a copy of mask, or all pixels for an empty mask.
// False (and out left empty) for a zero size or a mask of another size or type.
inline bool modelMask(int w, int h, const cv::Mat& mask, cv::Mat& out)
{
    out.release();
    if (w <= 0 || h <= 0)
        return false;
    if (mask.empty()) {
        out = cv::Mat(h, w, CV_8UC1, cv::Scalar(255));
        return true;
    }
    if (mask.type() != CV_8UC1 || mask.cols != w || mask.rows != h)
        return false;
    out = mask.clone();
    return true;
}

// The median of v (reordered); v must not be empty.
inline double median(std::vector<float>& v)
{
    auto mid = v.begin() + v.size() / 2;
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

}  // namespace vision
