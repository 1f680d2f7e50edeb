#include "engine/imghomotrans.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <exception>
#include <mutex>

namespace {

cv::Ptr<cv::Feature2D> detector() { return cv::SIFT::create(0, 3, 0.04, 10, 1.6); }

// Below this many keypoints on either side no homography can come out of the matching; the
// matcher is not even asked (it refuses empty descriptor sets with an exception).
constexpr size_t kMinPairs = 4;

} // namespace

ImgHomoTrans::ImgHomoTrans()
    : features(2), scale(1.0f)
{
}

bool ImgHomoTrans::setTemplate(const cv::Mat& tpl, const cv::Mat& mask, int minFeatures)
{
    features.assign(2, cv::detail::ImageFeatures());
    const double area = double(tpl.rows) * tpl.cols;
    if (area <= 0)
        return false;
    scale = std::min(1.0f, std::sqrt(float(kPixelBudget / area)));
    if (mask.empty()) {
        featureMask.release();
    } else {
        if (mask.type() != CV_8UC1 || mask.size() != tpl.size())
            return false;
        if (scale == 1.0f)
            featureMask = mask.clone();
        else
            cv::resize(mask, featureMask, cv::Size(), scale, scale, cv::INTER_LINEAR_EXACT);
    }
    findFeature(tpl, features[1], 1);
    return int(features[1].keypoints.size()) >= minFeatures;
}

void ImgHomoTrans::findFeature(const cv::Mat& img, cv::detail::ImageFeatures& out, int index)
{
    if (img.empty())
        return;
    cv::Mat grey = img;
    if (img.channels() == 3)
        cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
    cv::Mat scaled = grey;
    if (scale != 1.0f)
        cv::resize(grey, scaled, cv::Size(), scale, scale, cv::INTER_LINEAR_EXACT);
    const bool useMask = !featureMask.empty() && featureMask.type() == CV_8UC1 && featureMask.size() == scaled.size();
    if (useMask)
        cv::detail::computeImageFeatures(detector(), scaled, out, featureMask);
    else
        cv::detail::computeImageFeatures(detector(), scaled, out);
    out.img_idx = index;
}

bool ImgHomoTrans::transImageHomo(cv::Mat frame, cv::Mat& out, float matchConf)
{
    if (frame.empty())
        return false;
    if (features.size() != 2)
        features.resize(2);
    // Without template features nothing can match: the frame's are not worth extracting.
    if (features[1].keypoints.size() < kMinPairs)
        return false;
    findFeature(frame, features[0], 0);
    if (features[0].keypoints.size() < kMinPairs)
        return false;

    cv::detail::BestOf2NearestMatcher matcher(false, matchConf, 6, 6);
    cv::detail::MatchesInfo info;
    matcher(features[0], features[1], info);
    matcher.collectGarbage();

    // Keypoints back to full resolution: frame points are the source, template points the goal.
    std::vector<cv::Point2f> src, dst;
    src.reserve(info.matches.size());
    dst.reserve(info.matches.size());
    for (const cv::DMatch& m : info.matches) {
        src.push_back(features[0].keypoints[size_t(m.queryIdx)].pt / scale);
        dst.push_back(features[1].keypoints[size_t(m.trainIdx)].pt / scale);
    }
    if (src.size() < kMinPairs)
        return false;
    const cv::Mat H = cv::findHomography(src, dst, cv::RANSAC, 3.0, cv::noArray(), 2000, 0.995);
    if (H.empty())
        return false;
    cv::warpPerspective(frame, out, H, frame.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    return true;
}

void ImgHomoTrans::warmUp()
{
    static std::once_flag once;
    std::call_once(once, [] {
        cv::ocl::setUseOpenCL(false);
        // A textured picture of the feature budget's size and a turned copy of it through the
        // whole chain: the first extraction at that size costs several times a later one.
        const int side = int(std::sqrt(double(kPixelBudget)));
        cv::Mat a(side, side, CV_8UC1);
        cv::RNG rng(1);
        rng.fill(a, cv::RNG::UNIFORM, 0, 256);
        cv::GaussianBlur(a, a, cv::Size(0, 0), 2.0);
        cv::Mat b;
        const cv::Point2f c(side / 2.0f, side / 2.0f);
        cv::warpAffine(a, b, cv::getRotationMatrix2D(c, 5, 1.0), a.size());
        try {
            ImgHomoTrans t;
            t.setTemplate(a, cv::Mat(), 0);
            cv::Mat out;
            t.transImageHomo(b, out, 0.4f);
        } catch (const std::exception&) {
            // Only a warm-up: the real calls report their own failures.
        }
    });
}
