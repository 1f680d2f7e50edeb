#pragma once
// Shape model for positioning: finds where, and how turned, a taught part lies in an image.
//
// The model is the set of edge points of a template crop (pixels whose grey step across two
// pixels reaches the contrast), each with its gradient direction. A pose (position of the
// reference point, turn) scores the mean agreement of the model's directions with the image's
// gradient directions at the posed points, weak image gradients counting less: 1 is a perfect
// fit, unrelated content scores near 0. Brightness gain and offset leave it unchanged, noise and
// a partly covered part lower it gradually.
//
// The search runs coarse to fine over an image pyramid: every position and turn of the top level
// is scored by correlation, the best candidates are followed down level by level within a few
// pixels and a fraction of the previous angle step, and the last level ends with sub-pixel and
// sub-step fits. Instances closer than half the model's smaller side are one instance.
//
// The reference point is crop pixel (w/2, h/2); its position in the caller's frame is given at
// creation and comes back in the results, so that a found instance says how far it lies from the
// model. Images are 8-bit single-channel; nothing here throws.
#include <opencv2/core.hpp>

#include <vector>

class FindShape {
public:
    FindShape() = default;

    bool IsValid() const { return valid_; }
    void Clear();

    // Builds the model from crop (8-bit) and mask (crop size, 255 = part of the model; empty =
    // the whole crop).
    //  minScore:   lowest score (percent) an instance must reach; 0 or below uses kDefaultMinScore
    //  angleRange: turns searched, -angleRange .. +angleRange degrees (0: none, 180: all)
    //  cx, cy:     position of the reference point (crop pixel (w/2, h/2)) in the caller's frame
    //  contrast:   1..254 the grey step an edge point must show; 255 (or out of range) chooses it
    //              from the crop
    //  accuracy:   0..10, finer final angle steps for higher values (angleStep())
    //  zoomLayers: pyramid levels (1 = full resolution only); 0 chooses; the model's size bounds it,
    //              and a search adds levels where the top one would be too costly to scan
    // Returns IsValid(): false for an empty or flat crop, an all-zero mask or a mask of another
    // size or type. The two reserved arguments are not used.
    bool CreateShape(const cv::Mat& crop, double minScore, int reserved, int angleRange, int cx, int cy,
                     bool reserved2, int contrast, cv::Mat mask, int accuracy, int zoomLayers);

    // Searches image for up to max(1, maxCount) instances (maxCount 0: the best one) and writes,
    // best first, for instance k: xs[k] = cx - instance reference x, ys[k] = cy - instance
    // reference y (reference in image pixels, rounded), angles[k] = the turn in degrees
    // (counter-clockwise positive) that brings the instance back to the model's orientation about
    // its reference point; count receives the number written. False, with count 0, when nothing
    // reaches the minimum score, the model is invalid, or image is empty, not 8-bit grey or
    // smaller than the model.
    bool Find(cv::Mat& image, int maxCount, int* xs, int* ys, double* count, double* angles) const;

    // One found instance in image pixels: where the model's reference point lies, how far the
    // instance is turned against the model (degrees, counter-clockwise positive) and its score 0..1.
    struct Match {
        double x = 0, y = 0;
        double angle = 0;
        double score = 0;
    };
    // The search behind Find, unrounded; ordered by score, then y, then x.
    std::vector<Match> search(const cv::Mat& image, int maxCount) const;

    int levels() const { return wantedLevels_; }
    double angleStep() const { return finalStep_; }    // final angle step in degrees
    double minScore() const { return minScore_; }       // 0..1
    double contrast() const { return contrast_; }       // edge threshold used, grey levels
    cv::Size modelSize() const { return size_; }
    int pointCount() const { return levels_.empty() ? 0 : int(levels_[0].all.size()); }

    static constexpr double kDefaultMinScore = 50.0;  // percent

    // Edge point of the model relative to the reference point, with its unit gradient direction.
    struct Point {
        float x, y;
        float dx, dy;
    };
    struct Level {
        std::vector<Point> all;   // every edge point
        std::vector<Point> used;  // those the fine scoring samples (all of them up to a limit)
        cv::Point2f ref;          // reference point in this level's crop pixels
        cv::Size size;            // crop size at this level
        double radius = 1;        // farthest point from the reference
        double step = 1;          // angle step (degrees) that moves the farthest point one pixel
    };

    struct Candidate {
        double x, y, angle, score;
    };

private:
    void build(const cv::Mat& crop, double minScore, int angleRange, int cx, int cy, int contrast,
               const cv::Mat& mask, int accuracy, int zoomLayers);
    std::vector<Candidate> topCandidates(const cv::Mat& img, int level, size_t limit) const;
    std::vector<double> topTurns(int level) const;
    double topWork(const cv::Mat& img, int level) const;

    bool valid_ = false;
    std::vector<Level> levels_;   // every level the model allows
    int wantedLevels_ = 0;        // levels asked for (bounded by the model)
    cv::Size size_;
    int cx_ = 0, cy_ = 0;
    double range_ = 0;       // degrees either way; 180 = full turn
    double minScore_ = 0.5;
    double contrast_ = 0;
    double finalStep_ = 1;
};
