#include "platform/vision/findshape.h"

#include "platform/vision/modelparts.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxLevels = 10;
constexpr int kMinPoints = 12;        // edge points a pyramid level needs to take part
constexpr int kMinTopSide = 12;       // the model's smaller side at the top level, pixels
constexpr size_t kMaxUsed = 2000;     // points sampled per pose in the fine stages
constexpr double kAutoFloor = 8.0;    // lowest edge threshold chosen automatically, grey levels
constexpr double kAutoShare = 0.3;    // automatic threshold: this share of the strong edges
constexpr double kFlatSpread = 2.0;   // a crop whose grey values spread less is flat
constexpr int kKeepAlways = 4;        // top-level candidates followed whatever they score
// Most samples (pixels x turns) the top level may transform; about a tenth of a second here.
constexpr double kTopBudget = 8e6;
constexpr double kPi = 3.14159265358979323846;

double deg2rad(double a) { return a * kPi / 180.0; }

// Turns in (-180, 180].
double wrap180(double a)
{
    a = std::fmod(a, 360.0);
    if (a <= -180.0)
        a += 360.0;
    else if (a > 180.0)
        a -= 360.0;
    return a;
}

// Gradient in grey levels across two pixels (a ramp of slope s gives 2s).
void gradient(const cv::Mat& img, cv::Mat& gx, cv::Mat& gy)
{
    cv::Sobel(img, gx, CV_32F, 1, 0, 3, 0.25, 0, cv::BORDER_REPLICATE);
    cv::Sobel(img, gy, CV_32F, 0, 1, 3, 0.25, 0, cv::BORDER_REPLICATE);
}

// Gradient directions of an image window.
struct Field {
    cv::Mat f;       // CV_32FC2
    cv::Point org;   // position of f's first pixel in the level's image
};

// Scratch memory kept per thread: fresh large allocations cost page faults on every search.
float* scratch(int slot, size_t floats)
{
    thread_local std::vector<float> store[4];
    if (store[slot].size() < floats)
        store[slot].resize(floats);
    return store[slot].data();
}

// The image's gradient directions (2 floats per pixel) over the window r of img, shortened where
// the gradient is weaker than t: noise then adds little to a score, and a real edge counts fully.
// The window's border pixels see their true neighbours in img.
Field directionField(const cv::Mat& img, cv::Rect r, double t)
{
    Field out;
    r &= cv::Rect(0, 0, img.cols, img.rows);
    out.org = r.tl();
    if (r.empty())
        return out;
    const size_t n = size_t(r.area());
    cv::Mat gx(r.size(), CV_32F, scratch(0, n)), gy(r.size(), CV_32F, scratch(1, n));
    cv::Mat mag(r.size(), CV_32F, scratch(2, n));
    out.f = cv::Mat(r.size(), CV_32FC2, scratch(3, 2 * n));
    gradient(img(r), gx, gy);
    cv::magnitude(gx, gy, mag);
    cv::max(mag, std::max(t, 1e-3), mag);
    cv::divide(gx, mag, gx);
    cv::divide(gy, mag, gy);
    cv::merge(std::vector<cv::Mat>{gx, gy}, out.f);
    return out;
}

// Edge threshold chosen from the crop: a share of its strong edges, never down into noise.
double autoContrast(const cv::Mat& crop, const cv::Mat& mask)
{
    cv::Mat gx, gy;
    gradient(crop, gx, gy);
    std::vector<float> mags;
    mags.reserve(crop.total());
    for (int y = 1; y + 1 < crop.rows; ++y) {
        const float* px = gx.ptr<float>(y);
        const float* py = gy.ptr<float>(y);
        const uchar* m = mask.ptr<uchar>(y);
        for (int x = 1; x + 1 < crop.cols; ++x)
            if (m[x])
                mags.push_back(std::sqrt(px[x] * px[x] + py[x] * py[x]));
    }
    if (mags.empty())
        return kAutoFloor;
    auto at = mags.begin() + std::min(mags.size() - 1, mags.size() * 98 / 100);
    std::nth_element(mags.begin(), at, mags.end());
    return std::max(kAutoFloor, kAutoShare * *at);
}

// Edge points of one pyramid level.
void buildLevel(const cv::Mat& crop, const cv::Mat& mask, cv::Point2f ref, double t, FindShape::Level& lv)
{
    lv = FindShape::Level();
    lv.ref = ref;
    lv.size = crop.size();
    cv::Mat gx, gy;
    gradient(crop, gx, gy);
    double r2 = 1.0;
    // The outermost pixels have only half a neighbourhood: their gradient is not the picture's.
    for (int y = 1; y + 1 < crop.rows; ++y) {
        const float* px = gx.ptr<float>(y);
        const float* py = gy.ptr<float>(y);
        const uchar* m = mask.ptr<uchar>(y);
        for (int x = 1; x + 1 < crop.cols; ++x) {
            if (!m[x])
                continue;
            const float g = std::sqrt(px[x] * px[x] + py[x] * py[x]);
            if (g < t || g <= 0)
                continue;
            FindShape::Point p{float(x - ref.x), float(y - ref.y), px[x] / g, py[x] / g};
            r2 = std::max(r2, double(p.x) * p.x + double(p.y) * p.y);
            lv.all.push_back(p);
        }
    }
    lv.radius = std::sqrt(r2);
    lv.step = std::atan(1.0 / lv.radius) * 180.0 / kPi;
    if (lv.all.size() <= kMaxUsed) {
        lv.used = lv.all;
    } else {
        const double stride = double(lv.all.size()) / kMaxUsed;
        lv.used.reserve(kMaxUsed);
        for (size_t k = 0; k < kMaxUsed; ++k)
            lv.used.push_back(lv.all[size_t(k * stride)]);
    }
}

// Mean agreement of the posed model points with the image's directions; points outside the
// image count as 0.
double poseScore(const FindShape::Level& lv, const Field& fd, double px, double py, double theta)
{
    const double c = std::cos(deg2rad(theta)), s = std::sin(deg2rad(theta));
    const cv::Mat& field = fd.f;
    const int W = field.cols, H = field.rows;
    px -= fd.org.x;
    py -= fd.org.y;
    double sum = 0;
    for (const FindShape::Point& p : lv.used) {
        const double x = px + c * p.x + s * p.y;
        const double y = py - s * p.x + c * p.y;
        const double fx0 = std::floor(x), fy0 = std::floor(y);
        const int x0 = int(fx0), y0 = int(fy0);
        if (x0 < 0 || y0 < 0 || x0 >= W - 1 || y0 >= H - 1)
            continue;
        const float ax = float(x - fx0), ay = float(y - fy0);
        const float* r0 = field.ptr<float>(y0) + 2 * x0;
        const float* r1 = field.ptr<float>(y0 + 1) + 2 * x0;
        const float gx = (1 - ay) * ((1 - ax) * r0[0] + ax * r0[2]) + ay * ((1 - ax) * r1[0] + ax * r1[2]);
        const float gy = (1 - ay) * ((1 - ax) * r0[1] + ax * r0[3]) + ay * ((1 - ax) * r1[1] + ax * r1[3]);
        const double dx = c * p.dx + s * p.dy;
        const double dy = -s * p.dx + c * p.dy;
        sum += dx * gx + dy * gy;
    }
    return lv.used.empty() ? 0.0 : sum / double(lv.used.size());
}

// Offset of the vertex of the parabola through (-1, a), (0, b), (1, c), within half a step.
double vertex(double a, double b, double c)
{
    const double den = a - 2 * b + c;
    if (den >= 0)
        return 0.0;
    return std::clamp(0.5 * (a - c) / den, -0.5, 0.5);
}

using Candidate = FindShape::Candidate;

bool better(const Candidate& a, const Candidate& b)
{
    if (a.score != b.score)
        return a.score > b.score;
    if (a.y != b.y)
        return a.y < b.y;
    return a.x < b.x;
}

// Greedy suppression in score order: a candidate closer than r to a kept one is dropped.
std::vector<Candidate> suppress(std::vector<Candidate> c, double r, size_t limit)
{
    std::sort(c.begin(), c.end(), better);
    std::vector<Candidate> kept;
    const double r2 = r * r;
    for (const Candidate& k : c) {
        bool near = false;
        for (const Candidate& o : kept) {
            const double ex = k.x - o.x, ey = k.y - o.y;
            if (ex * ex + ey * ey < r2) {
                near = true;
                break;
            }
        }
        if (!near) {
            kept.push_back(k);
            if (kept.size() >= limit)
                break;
        }
    }
    return kept;
}

}  // namespace

void FindShape::Clear()
{
    *this = FindShape();
}

bool FindShape::CreateShape(const cv::Mat& crop, double minScore, int, int angleRange, int cx, int cy, bool,
                            int contrast, cv::Mat mask, int accuracy, int zoomLayers)
{
    try {
        build(crop, minScore, angleRange, cx, cy, contrast, mask, accuracy, zoomLayers);
    } catch (const cv::Exception&) {
        Clear();
    }
    return valid_;
}

void FindShape::build(const cv::Mat& crop, double minScore, int angleRange, int cx, int cy, int contrast,
                      const cv::Mat& mask, int accuracy, int zoomLayers)
{
    Clear();
    if (!vision::isGray8(crop) || crop.cols < 3 || crop.rows < 3)
        return;
    cv::Mat m;
    if (!vision::modelMask(crop.cols, crop.rows, mask, m))
        return;
    cv::threshold(m, m, 0, 255, cv::THRESH_BINARY);
    if (cv::countNonZero(m) == 0)
        return;
    cv::Scalar mean, sd;
    cv::meanStdDev(crop, mean, sd, m);
    if (sd[0] < kFlatSpread)
        return;

    contrast_ = (contrast >= 1 && contrast <= 254) ? double(contrast) : autoContrast(crop, m);
    minScore_ = std::clamp((minScore > 0 ? minScore : kDefaultMinScore) / 100.0, 0.01, 1.0);
    range_ = std::clamp(angleRange, 0, 180);
    cx_ = cx;
    cy_ = cy;
    size_ = crop.size();

    // Every level the model's size allows is built: the search may need more than asked when
    // the top level would otherwise cost too much.
    cv::Mat img = crop.clone(), msk = m;
    const cv::Point2f ref0(float(crop.cols / 2), float(crop.rows / 2));
    for (int l = 0; l < kMaxLevels; ++l) {
        if (l > 0) {
            if (std::min(img.cols, img.rows) / 2 < kMinTopSide)
                break;
            cv::Mat down, mdown;
            cv::pyrDown(img, down);
            cv::resize(msk, mdown, down.size(), 0, 0, cv::INTER_AREA);
            cv::threshold(mdown, mdown, 127, 255, cv::THRESH_BINARY);
            img = down;
            msk = mdown;
        }
        Level lv;
        const float f = 1.0f / float(1 << l);
        buildLevel(img, msk, cv::Point2f(ref0.x * f, ref0.y * f), contrast_, lv);
        if (int(lv.all.size()) < kMinPoints)
            break;
        levels_.push_back(std::move(lv));
    }
    if (levels_.empty())
        return;
    wantedLevels_ = std::min(int(levels_.size()), zoomLayers <= 0 ? kMaxLevels : zoomLayers);

    const double acc = std::clamp(accuracy, 0, 10);
    finalStep_ = std::min(levels_[0].step, 1.0 / (1.0 + acc));
    valid_ = true;
}

std::vector<FindShape::Match> FindShape::search(const cv::Mat& image, int maxCount) const
{
    std::vector<Match> out;
    if (!valid_ || !vision::isGray8(image) || image.cols < size_.width || image.rows < size_.height)
        return out;
    const size_t wanted = size_t(std::max(1, maxCount));

    // The image pyramid, no higher than the image still holds the model. Its top is the level
    // asked for, or a higher one when scoring every position and turn there would take too long.
    int L = 1;
    std::vector<cv::Mat> pyr(1, image);
    while (L < int(levels_.size()) && (L < wantedLevels_ || topWork(pyr.back(), L - 1) > kTopBudget)) {
        cv::Mat d;
        cv::pyrDown(pyr.back(), d);
        if (d.cols < levels_[L].size.width || d.rows < levels_[L].size.height)
            break;
        pyr.push_back(d);
        ++L;
    }

    std::vector<Candidate> cands = topCandidates(pyr[L - 1], L - 1, 2 * wanted + 8);
    auto clampTurn = [this](double a) { return range_ >= 180 ? wrap180(a) : std::clamp(a, -range_, range_); };
    const double keep = 0.5 * minScore_;

    // Down the pyramid, level by level: within a pixel of the doubled position and a previous
    // step of the turn. Directions are computed only where the surviving candidates can reach.
    Field field;
    for (int l = L - 1; l >= 0; --l) {
        const Level& lv = levels_[l];
        cv::Rect reach;
        const int margin = int(std::ceil(lv.radius)) + 8;
        for (Candidate& cd : cands) {
            if (l < L - 1) {
                cd.x *= 2;
                cd.y *= 2;
            }
            const cv::Rect r(int(cd.x) - margin, int(cd.y) - margin, 2 * margin + 1, 2 * margin + 1);
            reach = reach.empty() ? r : (reach | r);
        }
        field = directionField(pyr[l], reach, contrast_);
        const double prevStep = l < L - 1 ? levels_[l + 1].step : lv.step;
        const int K = range_ > 0 ? int(std::ceil(0.5 * prevStep / lv.step)) + 1 : 0;
        std::vector<Candidate> next;
        for (Candidate cd : cands) {
            for (int round = 0; round < 3; ++round) {
                Candidate b = cd;
                b.score = -2;
                for (int k = -K; k <= K; ++k) {
                    const double a = clampTurn(cd.angle + k * lv.step);
                    for (int ey = -1; ey <= 1; ++ey)
                        for (int ex = -1; ex <= 1; ++ex) {
                            const double v = poseScore(lv, field, cd.x + ex, cd.y + ey, a);
                            if (v > b.score)
                                b = {cd.x + ex, cd.y + ey, a, v};
                        }
                }
                const bool moved = b.x != cd.x || b.y != cd.y;
                cd = b;
                if (!moved)
                    break;
            }
            if (cd.score >= keep)
                next.push_back(cd);
        }
        cands.swap(next);
    }

    // Last level: the final angle step, then sub-pixel and sub-step fits.
    const Level& base = levels_[0];
    std::vector<Candidate> found;
    for (Candidate cd : cands) {
        if (range_ > 0 && finalStep_ < base.step) {
            const int K = int(std::ceil(base.step / finalStep_));
            Candidate b = cd;
            for (int k = -K; k <= K; ++k) {
                const double a = clampTurn(cd.angle + k * finalStep_);
                const double v = poseScore(base, field, cd.x, cd.y, a);
                if (v > b.score)
                    b = {cd.x, cd.y, a, v};
            }
            cd = b;
        }
        if (cd.score < minScore_)
            continue;
        const double sx = vertex(poseScore(base, field, cd.x - 1, cd.y, cd.angle), cd.score,
                                 poseScore(base, field, cd.x + 1, cd.y, cd.angle));
        const double sy = vertex(poseScore(base, field, cd.x, cd.y - 1, cd.angle), cd.score,
                                 poseScore(base, field, cd.x, cd.y + 1, cd.angle));
        double sa = 0;
        if (range_ > 0) {
            const double st = std::min(finalStep_, base.step);
            sa = st * vertex(poseScore(base, field, cd.x, cd.y, clampTurn(cd.angle - st)), cd.score,
                             poseScore(base, field, cd.x, cd.y, clampTurn(cd.angle + st)));
        }
        // Sampling between whole pixels only interpolates the scores of the pixels around, so the
        // peak between them is taken from the fit, with the score of the best whole pixel.
        found.push_back({cd.x + sx, cd.y + sy, clampTurn(cd.angle + sa), cd.score});
    }
    found = suppress(found, std::max(2.0, 0.5 * std::min(size_.width, size_.height)), wanted);
    for (const Candidate& c : found)
        out.push_back({c.x, c.y, c.angle, c.score});
    return out;
}

// The turns scored at level l: the whole range in steps that move the farthest point a pixel.
std::vector<double> FindShape::topTurns(int l) const
{
    const double step = levels_[l].step;
    std::vector<double> turns;
    if (range_ <= 0) {
        turns.push_back(0.0);
    } else if (range_ >= 180) {
        const int n = std::max(1, int(std::ceil(360.0 / step)));
        for (int k = 0; k < n; ++k)
            turns.push_back(-180.0 + k * 360.0 / n);
    } else {
        const int n = std::max(1, int(std::ceil(2.0 * range_ / step)));
        for (int k = 0; k <= n; ++k)
            turns.push_back(-range_ + k * 2.0 * range_ / n);
    }
    return turns;
}

// Samples transformed to score every position and turn with level l as the top.
double FindShape::topWork(const cv::Mat& img, int l) const
{
    const int P = int(std::ceil(levels_[l].radius)) + 2;
    return double(img.cols + 2 * P) * double(img.rows + 2 * P) * double(topTurns(l).size());
}

// Every position of the top level where the model lies inside the image, at every turn of the
// range: the sum over the turned model's points of the agreement of directions is a correlation,
// done at once for both components as one complex correlation (real part) in the frequency domain.
std::vector<Candidate> FindShape::topCandidates(const cv::Mat& img, int l, size_t limit) const
{
    const Level& top = levels_[l];
    const std::vector<double> turns = topTurns(l);
    const int x0 = int(std::ceil(top.ref.x)), y0 = int(std::ceil(top.ref.y));
    const int x1 = std::max(x0, int(std::floor(img.cols - top.size.width + top.ref.x)));
    const int y1 = std::max(y0, int(std::floor(img.rows - top.size.height + top.ref.y)));

    // The field padded by the model's reach, so that turned points off the image read 0, and
    // padded further to a fast transform size (only positions that never wrap are read).
    const int P = int(std::ceil(top.radius)) + 2;
    const Field fd = directionField(img, cv::Rect(0, 0, img.cols, img.rows), contrast_);
    const int N = cv::getOptimalDFTSize(img.cols + 2 * P), M = cv::getOptimalDFTSize(img.rows + 2 * P);
    cv::Mat padded(M, N, CV_32FC2, cv::Scalar::all(0));
    fd.f.copyTo(padded(cv::Rect(P, P, img.cols, img.rows)));
    cv::Mat spectrum;
    cv::dft(padded, spectrum, cv::DFT_COMPLEX_OUTPUT);

    cv::Mat best(y1 - y0 + 1, x1 - x0 + 1, CV_32F, cv::Scalar(-2.0f));
    cv::Mat bestTurn(best.size(), CV_32S, cv::Scalar(0));
    const double n = double(top.all.size());
    cv::Mat kernel(M, N, CV_32FC2), kspec, prod, corr;
    for (size_t j = 0; j < turns.size(); ++j) {
        const double c = std::cos(deg2rad(turns[j])), s = std::sin(deg2rad(turns[j]));
        // Point i at offset o_i from the reference goes to kernel cell o_i mod (N, M): the
        // correlation at u then reads the field at u + o_i, the reference point sitting at u.
        kernel.setTo(cv::Scalar::all(0));
        for (const Point& p : top.all) {
            const int ox = int(std::lround(c * p.x + s * p.y)), oy = int(std::lround(-s * p.x + c * p.y));
            float* k = kernel.ptr<float>((oy + M) % M) + 2 * ((ox + N) % N);
            k[0] += float(c * p.dx + s * p.dy);
            k[1] += float(-s * p.dx + c * p.dy);
        }
        cv::dft(kernel, kspec, cv::DFT_COMPLEX_OUTPUT);
        cv::mulSpectrums(spectrum, kspec, prod, 0, true);
        cv::dft(prod, corr, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_COMPLEX_OUTPUT);
        for (int y = y0; y <= y1; ++y) {
            const float* row = corr.ptr<float>(y + P);
            float* b = best.ptr<float>(y - y0);
            int* bt = bestTurn.ptr<int>(y - y0);
            for (int x = x0; x <= x1; ++x) {
                const float val = float(row[2 * (x + P)] / n);
                if (val > b[x - x0]) {
                    b[x - x0] = val;
                    bt[x - x0] = int(j);
                }
            }
        }
    }

    // Local maxima, best first, apart from each other.
    std::vector<Candidate> cands;
    for (int y = 0; y < best.rows; ++y) {
        for (int x = 0; x < best.cols; ++x) {
            const float v = best.at<float>(y, x);
            bool peak = true;
            for (int ey = -1; ey <= 1 && peak; ++ey)
                for (int ex = -1; ex <= 1; ++ex) {
                    const int yy = y + ey, xx = x + ex;
                    if ((ex || ey) && yy >= 0 && xx >= 0 && yy < best.rows && xx < best.cols &&
                        best.at<float>(yy, xx) > v) {
                        peak = false;
                        break;
                    }
                }
            if (peak)
                cands.push_back({double(x + x0), double(y + y0), turns[bestTurn.at<int>(y, x)], double(v)});
        }
    }
    cands = suppress(cands, std::max(1.0, 0.5 * std::min(top.size.width, top.size.height)), limit);
    std::vector<Candidate> kept;
    for (size_t k = 0; k < cands.size(); ++k)
        if (k < size_t(kKeepAlways) || cands[k].score >= 0.5 * minScore_)
            kept.push_back(cands[k]);
    return kept;
}

bool FindShape::Find(cv::Mat& image, int maxCount, int* xs, int* ys, double* count, double* angles) const
{
    if (count)
        *count = 0;
    if (!xs || !ys || !count || !angles)
        return false;
    std::vector<Match> found;
    try {
        found = search(image, maxCount);
    } catch (const cv::Exception&) {
        found.clear();
    }
    for (size_t k = 0; k < found.size(); ++k) {
        xs[k] = int(std::lround(cx_ - found[k].x));
        ys[k] = int(std::lround(cy_ - found[k].y));
        angles[k] = wrap180(-found[k].angle);
    }
    *count = double(found.size());
    return !found.empty();
}
