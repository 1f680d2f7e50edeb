/*
 * Reads the description of a synthetic mould scene and draws its frames. A frame is built in a
 * fixed order: the plate with its cavities, the parts left behind, the shift and rotation, the
 * noise, and last the reduction to grey. simCavities supplies the geometry to both the plate and
 * the parts, so the two always line up. Each random generator is local and seeded from the setup,
 * so frames can be drawn in any order, or repeatedly, with the same result.
 */
#include "simscene.h"

#include <QJsonArray>
#include <QJsonValue>
#include <opencv2/imgproc.hpp>

namespace {

// An element that is not a whole number becomes -1, which the users of these lists reject as a
// count, frame or cavity; a value that is not an array gives an empty list.
std::vector<int> intList(const QJsonValue& v)
{
    std::vector<int> out;
    for (const QJsonValue& e : v.toArray())
        out.push_back(e.toInt(-1));
    return out;
}

// Missing keys count as zero, so {} is a frame at rest without parts.
SimFramePose poseFromJson(const QJsonObject& o)
{
    SimFramePose p;
    p.dx = o.value(QStringLiteral("dx")).toDouble();
    p.dy = o.value(QStringLiteral("dy")).toDouble();
    p.angle = o.value(QStringLiteral("angle")).toDouble();
    p.parts = intList(o.value(QStringLiteral("parts")));
    return p;
}

// The plate at rest without parts: depends only on the seed, the grid and the size.
cv::Mat plate(const SimSceneSetup& setup, cv::Size size)
{
    cv::Mat img(size, CV_8UC3, cv::Scalar(140, 145, 150));
    // Signed 16-bit, because the grain goes below zero as well as above; the sum is then saturated
    // back to 8 bits. The blur ties neighbouring pixels together, so it looks like surface texture
    // rather than pixel noise.
    cv::Mat grain(size, CV_16SC3);
    cv::RNG rng(setup.seed);
    rng.fill(grain, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(4));
    cv::GaussianBlur(grain, grain, cv::Size(3, 3), 0);
    cv::Mat textured;
    cv::add(img, grain, textured, cv::noArray(), CV_8UC3);
    img = textured;

    // At 1280 x 1024 this is 1024 / 25 = 40. The outline is centred on the image border, so only
    // about its inner half shows.
    const int edge = std::max(2, std::min(size.width, size.height) / 25);
    cv::rectangle(img, cv::Rect(0, 0, size.width, size.height), cv::Scalar(70, 72, 75), edge);

    // An L-shaped mark in the top-left corner: the scene has no symmetry a rotation could hide.
    const int m = std::max(4, std::min(size.width, size.height) / 12);
    // At 1280 x 1024, m is 85 and the corner lies at 40 + 28 = 68, clear of the dark border. The
    // arms are 85 and 170 long.
    const cv::Point o(edge + m / 3, edge + m / 3);
    cv::rectangle(img, cv::Rect(o.x, o.y, m, std::max(2, m / 4)), cv::Scalar(35, 35, 40), cv::FILLED);
    cv::rectangle(img, cv::Rect(o.x, o.y, std::max(2, m / 4), m * 2), cv::Scalar(35, 35, 40), cv::FILLED);

    // The rim and the pin come after the fill, which would otherwise cover them.
    for (const cv::Rect& c : simCavities(setup, size)) {
        cv::rectangle(img, c, cv::Scalar(50, 55, 60), cv::FILLED);
        cv::rectangle(img, c, cv::Scalar(185, 190, 195), 2);
        const int r = std::max(1, std::min(c.width, c.height) / 8);
        cv::circle(img, (c.tl() + c.br()) / 2, r, cv::Scalar(205, 200, 200), cv::FILLED, cv::LINE_AA);
    }
    return img;
}

} // namespace

SimSceneSetup SimSceneSetup::fromJson(const QJsonObject& o)
{
    SimSceneSetup s;
    s.seed = quint64(o.value(QStringLiteral("seed")).toDouble(1));
    const std::vector<int> grid = intList(o.value(QStringLiteral("cavities")));
    // Both counts must be positive or the 3 x 2 grid stays: [0, 4] is ignored as a whole, [40, 2]
    // becomes 32 x 2.
    if (grid.size() == 2 && grid[0] > 0 && grid[1] > 0) {
        s.columns = std::min(grid[0], 32);
        s.rows = std::min(grid[1], 32);
    }
    s.noise = std::max(0.0, o.value(QStringLiteral("noise")).toDouble(2.0));

    const QJsonValue frames = o.value(QStringLiteral("frames"));
    // An array gives every pose itself, and "shift", "rotation" and the outer "parts" are not
    // read. An empty array still yields one frame at rest, so a parsed setup has at least one
    // frame.
    if (frames.isArray()) {
        s.frames.clear();
        for (const QJsonValue& f : frames.toArray())
            s.frames.push_back(poseFromJson(f.toObject()));
        if (s.frames.empty())
            s.frames.emplace_back();
    } else {
        const int n = std::clamp(frames.toInt(1), 1, 1000);
        const double shift = o.value(QStringLiteral("shift")).toDouble();
        const double rotation = o.value(QStringLiteral("rotation")).toDouble();
        // Seeded differently from the plate, which uses the seed itself. Poses are drawn in frame
        // order, so raising the count from 4 to 6 leaves frames 1 to 3 as they were.
        cv::RNG rng(s.seed * 7919 + 17);
        s.frames.assign(size_t(n), SimFramePose{});
        // Starts at 1 so that frame 0 stays at rest as the reference.
        for (int k = 1; k < n; ++k) {
            s.frames[size_t(k)].dx = rng.uniform(-shift, shift);
            s.frames[size_t(k)].dy = rng.uniform(-shift, shift);
            s.frames[size_t(k)].angle = rng.uniform(-rotation, rotation);
        }
        // Each pair is [frame, cavity]: [1, 4] adds cavity 4 to frame 1 and is dropped if there is
        // only one frame. The cavity number is checked when drawing.
        for (const QJsonValue& pair : o.value(QStringLiteral("parts")).toArray()) {
            const std::vector<int> fc = intList(pair);
            if (fc.size() == 2 && fc[0] >= 0 && fc[0] < n)
                s.frames[size_t(fc[0])].parts.push_back(fc[1]);
        }
    }
    return s;
}

std::vector<cv::Rect> simCavities(const SimSceneSetup& setup, cv::Size size)
{
    std::vector<cv::Rect> out;
    // A sixth of the image stays free on each side, and a cavity fills the middle 70 % of its
    // cell. At 1280 x 1024 with 3 x 2 cavities, mx is 213 and my 170, a cell is about 284.7 x 342,
    // and cavity 0 is 199 x 239 at (255, 221).
    const int mx = size.width / 6, my = size.height / 6;
    const double cw = double(size.width - 2 * mx) / setup.columns;
    const double ch = double(size.height - 2 * my) / setup.rows;
    // Cavity numbers rest on this order, row * columns + column: with three columns, cavity 4 is
    // the middle one of the second row.
    for (int r = 0; r < setup.rows; ++r) {
        for (int c = 0; c < setup.columns; ++c) {
            const int x0 = mx + int(c * cw + cw * 0.15), y0 = my + int(r * ch + ch * 0.15);
            out.emplace_back(x0, y0, std::max(1, int(cw * 0.7)), std::max(1, int(ch * 0.7)));
        }
    }
    return out;
}

cv::Mat renderSimFrame(const SimSceneSetup& setup, int k, cv::Size size, bool colour)
{
    // A k outside the frame list throws std::out_of_range.
    const SimFramePose& pose = setup.frames.at(size_t(k));
    cv::Mat img = plate(setup, size);

    const std::vector<cv::Rect> cavities = simCavities(setup, size);
    for (int c : pose.parts) {
        // Drops numbers the grid does not have, the -1 of an unreadable entry included.
        if (c < 0 || c >= int(cavities.size()))
            continue;
        const cv::Rect& r = cavities[size_t(c)];
        const cv::Point centre = (r.tl() + r.br()) / 2;
        // These are half-axes, so the part spans about 80 % of the cavity: it hides the pin but
        // leaves a dark surround.
        const cv::Size axes(std::max(1, r.width * 2 / 5), std::max(1, r.height * 2 / 5));
        // The grey frame is not the colour frame converted: this red would come out near 103,
        // darker than the plate, so grey frames get a bright part instead.
        const cv::Scalar body = colour ? cv::Scalar(40, 60, 210) : cv::Scalar(230, 230, 230);
        cv::ellipse(img, centre, axes, 0, 0, 360, body, cv::FILLED, cv::LINE_AA);
        cv::ellipse(img, centre, axes, 0, 0, 360, cv::Scalar(90, 90, 90), 2, cv::LINE_AA);
    }

    // Parts are already drawn and move with the plate. A frame at rest skips the resampling and
    // stays sharp.
    if (pose.dx != 0 || pose.dy != 0 || pose.angle != 0) {
        cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(size.width / 2.0f, size.height / 2.0f), pose.angle, 1.0);
        // Added to the last column, the shift applies after the rotation, along the image axes: dx
        // 3, dy -2 moves the picture 3 right and 2 up.
        m.at<double>(0, 2) += pose.dx;
        m.at<double>(1, 2) += pose.dy;
        cv::Mat moved;
        cv::warpAffine(img, moved, m, size, cv::INTER_LINEAR, cv::BORDER_REFLECT);
        img = moved;
    }

    // Noise follows the move because it belongs to the sensor, not the plate. With k in the seed
    // it differs between frames yet repeats for the same one.
    if (setup.noise > 0) {
        cv::Mat n(size, CV_16SC3);
        cv::RNG rng(setup.seed * 1000003 + quint64(k) + 1);
        rng.fill(n, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(setup.noise));
        cv::Mat noisy;
        cv::add(img, n, noisy, cv::noArray(), CV_8UC3);
        img = noisy;
    }

    if (!colour) {
        cv::Mat grey;
        cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
        return grey;
    }
    return img;
}
