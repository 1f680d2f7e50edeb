/*
 * Builds test pictures of an injection mould from numbers alone, so that a seed gives the same
 * picture again. A layout is drawn into a clean scene together with the rectangles of its cavities
 * and inserts; copies of that scene can then be altered area by area, or warped by a pose and
 * rendered with flaws, light and noise. Colour pictures have four bytes per pixel with the last
 * held at 0, grey ones a single byte, and the later steps tell them apart by the channel count.
 * Apart from the constant paints no state is shared: random numbers come from a seed argument or,
 * for a pose, from the caller's generator.
 */
#include "platform/vision/synthscene.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace synth {

namespace {

// Colours of the scene's parts: grey value and blue, green, red for colour scenes.
struct Paint {
    double grey;
    cv::Scalar bgr;
};
const Paint kCavityFloor{78, cv::Scalar(70, 95, 120)};
const Paint kCavityRim{196, cv::Scalar(200, 195, 185)};
const Paint kPinFace{214, cv::Scalar(225, 215, 205)};
const Paint kPinRing{118, cv::Scalar(110, 120, 135)};
const Paint kInsert{124, cv::Scalar(40, 150, 190)};
const Paint kGate{52, cv::Scalar(30, 40, 160)};
const Paint kEngraving{46, cv::Scalar(45, 45, 50)};
const Paint kBolt{236, cv::Scalar(230, 232, 236)};

cv::Scalar colourOf(const Paint& p, bool colour) { return colour ? p.bgr : cv::Scalar::all(p.grey); }

// Joins four quarter arcs into one closed outline; the straight sides are simply the joins between
// the end of one arc and the start of the next. A negative thickness fills the shape, as in
// OpenCV's own drawing calls.
void roundedRect(cv::Mat& img, const cv::Rect& r, int radius, const cv::Scalar& c, int thickness)
{
    // Half the shorter side is the limit, since larger arcs would cross each other; at least 1
    // keeps an arc to draw in a tiny rectangle.
    radius = std::max(1, std::min({radius, r.width / 2, r.height / 2}));
    std::vector<cv::Point> pts;
    // The order must follow the angles in the loop below: with y pointing down, -90 to 0 degrees
    // is the top right corner, then bottom right, bottom left and top left. Another order would
    // make the outline cross itself.
    const cv::Point centres[4] = {{r.x + r.width - radius, r.y + radius},
                                  {r.x + r.width - radius, r.y + r.height - radius},
                                  {r.x + radius, r.y + r.height - radius},
                                  {r.x + radius, r.y + radius}};
    for (int q = 0; q < 4; ++q) {
        std::vector<cv::Point> arc;
        cv::ellipse2Poly(centres[q], cv::Size(radius, radius), 0, -90 + 90 * q, 90 * q, 10, arc);
        pts.insert(pts.end(), arc.begin(), arc.end());
    }
    if (thickness < 0)
        cv::fillPoly(img, std::vector<std::vector<cv::Point>>{pts}, c, cv::LINE_AA);
    else
        cv::polylines(img, std::vector<std::vector<cv::Point>>{pts}, true, c, thickness, cv::LINE_AA);
}

}  // namespace

// Sets the size, grid, colour and seed; the other layout fields, such as the missing inserts and
// the texture strength, keep their defaults for the caller to change.
SceneLayout sized(int width, int height, int cavitiesX, int cavitiesY, bool colour, uint64_t seed)
{
    SceneLayout s;
    s.width = width;
    s.height = height;
    s.cavitiesX = cavitiesX;
    s.cavitiesY = cavitiesY;
    s.colour = colour;
    s.seed = seed;
    return s;
}

// Random numbers are drawn in a fixed order: cavity letters, then marks, then texture. A missing
// insert or the colour flag draws none, so two layouts differing just in those share letters and
// marks. Texture comes last so that switching it on moves nothing. A new draw placed earlier would
// change the scenes of existing seeds.
Scene mould(const SceneLayout& layout)
{
    const int W = std::max(32, layout.width), H = std::max(32, layout.height);
    const bool colour = layout.colour;
    // The product is unsigned and wraps on overflow, so large seeds are well defined.
    cv::RNG rng(layout.seed * 0x9E3779B97F4A7C15ull + 12345);
    Scene scene;

    // Plate: a light grey with a gentle illumination gradient.
    cv::Mat plate(H, W, colour ? CV_32FC3 : CV_32FC1);
    const cv::Scalar plateColour = colour ? cv::Scalar(150, 158, 164) : cv::Scalar::all(160);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            // The shade runs from -17 in the top left corner (-11 - 6) to nearly +17 in the bottom
            // right, so a grey plate of 160 spans about 143 to 177.
            const double shade = 22.0 * (double(x) / W - 0.5) + 12.0 * (double(y) / H - 0.5);
            if (colour)
                plate.at<cv::Vec3f>(y, x) = cv::Vec3f(float(plateColour[0] + shade), float(plateColour[1] + shade),
                                                      float(plateColour[2] + shade));
            else
                plate.at<float>(y, x) = float(plateColour[0] + shade);
        }
    }

    // Parts drawn on an 8-bit layer with a coverage mask, then laid over the plate.
    cv::Mat parts(H, W, colour ? CV_8UC3 : CV_8UC1, cv::Scalar::all(0));
    cv::Mat cover(H, W, CV_8UC1, cv::Scalar(0));
    // Runs fn twice, once for the paint and once for the coverage, so both layers get the same
    // shape. Anything random must therefore be drawn before the call: inside fn it would be drawn
    // twice and the layers would disagree. Later shapes paint over earlier ones.
    auto draw = [&](auto&& fn, const Paint& p) {
        fn(parts, colourOf(p, colour));
        fn(cover, cv::Scalar(255));
    };

    const int gx = std::max(1, layout.cavitiesX), gy = std::max(1, layout.cavitiesY);
    // Whole-number division: pixels left over at the right and bottom belong to no cell and stay
    // plate.
    const int cellW = W / gx, cellH = H / gy;
    for (int j = 0; j < gy; ++j) {
        for (int i = 0; i < gx; ++i) {
            const cv::Rect cell(i * cellW, j * cellH, cellW, cellH);
            // A margin of 18 % on either side: a cell 200 wide has mx = 36 and a cavity 128 wide.
            const int mx = cellW * 18 / 100, my = cellH * 18 / 100;
            const cv::Rect cav(cell.x + mx, cell.y + my, cellW - 2 * mx, cellH - 2 * my);
            scene.cavities.push_back(cav);
            const int rad = std::min(cav.width, cav.height) / 6;
            draw([&](cv::Mat& m, const cv::Scalar& c) { roundedRect(m, cav, rad, c, -1); }, kCavityFloor);
            draw([&](cv::Mat& m, const cv::Scalar& c) { roundedRect(m, cav, rad, c, 3); }, kCavityRim);
            // Two ejector pins and an insert, the same in every cavity.
            const int pr = std::max(3, std::min(cav.width, cav.height) / 9);
            for (int k = 0; k < 2; ++k) {
                const cv::Point pc(cav.x + cav.width * (k ? 72 : 28) / 100, cav.y + cav.height * 34 / 100);
                // The ring goes first, two pixels larger, and the face covers its middle; the
                // other way round the face would vanish.
                draw([&](cv::Mat& m, const cv::Scalar& c) { cv::circle(m, pc, pr + 2, c, -1, cv::LINE_AA); }, kPinRing);
                draw([&](cv::Mat& m, const cv::Scalar& c) { cv::circle(m, pc, pr, c, -1, cv::LINE_AA); }, kPinFace);
            }
            const cv::Rect ins(cav.x + cav.width * 30 / 100, cav.y + cav.height * 60 / 100, cav.width * 40 / 100,
                               std::max(4, cav.height * 18 / 100));
            // Recorded even when the insert is left out below, so that inserts and cavities keep
            // matching indices and a test can look where the insert ought to be.
            scene.inserts.push_back(ins);
            // Counted row by row from 0: in a grid three wide, i = 1 and j = 1 give 4, while the
            // engraved number is 5.
            const int index = j * gx + i;
            const bool missing = std::find(layout.missingInserts.begin(), layout.missingInserts.end(), index) !=
                                 layout.missingInserts.end();
            if (!missing)
                draw([&](cv::Mat& m, const cv::Scalar& c) { cv::rectangle(m, ins, c, -1, cv::LINE_AA); }, kInsert);
            // A runner gate from the cavity to the cell edge.
            const cv::Rect gate(cav.x + cav.width / 2 - 3, cell.y + 2, 6, std::max(1, my - 2));
            draw([&](cv::Mat& m, const cv::Scalar& c) { cv::rectangle(m, gate, c, -1, cv::LINE_AA); }, kGate);
            // The cavity number engraved on the plate beside it: the only thing that tells
            // cavities apart.
            const double fs = std::max(0.3, cellH / 240.0);
            // putText takes the bottom left of the text, so this point sits just above the cell's
            // lower edge.
            const cv::Point at(cell.x + 4, cell.y + cellH - std::max(4, my / 4));
            const std::string label = std::to_string(j * gx + i + 1) + char('A' + (rng.uniform(0, 26)));
            draw([&](cv::Mat& m, const cv::Scalar& c) {
                cv::putText(m, label, at, cv::FONT_HERSHEY_SIMPLEX, fs, c, std::max(1, int(fs * 2)), cv::LINE_AA);
            }, kEngraving);
        }
    }
    // Bolts in the plate's corners and a few random marks for the feature finder.
    const int br = std::max(4, std::min(W, H) / 40);
    const cv::Point bolts[4] = {{br * 2, br * 2}, {W - br * 2, br * 2}, {W - br * 2, H - br * 2}, {br * 2, H - br * 2}};
    for (const cv::Point& b : bolts) {
        draw([&](cv::Mat& m, const cv::Scalar& c) { cv::circle(m, b, br, c, -1, cv::LINE_AA); }, kBolt);
        draw([&](cv::Mat& m, const cv::Scalar& c) {
            cv::line(m, b - cv::Point(br / 2, 0), b + cv::Point(br / 2, 0), c, 2, cv::LINE_AA);
            cv::line(m, b - cv::Point(0, br / 2), b + cv::Point(0, br / 2), c, 2, cv::LINE_AA);
        }, kEngraving);
    }
    // The count grows with the area: 640 x 480 gives 6 + 5 = 11 marks.
    const int marks = 6 + (W * H) / 60000;
    for (int k = 0; k < marks; ++k) {
        // Drawn one at a time, the last coordinate first: the order in which a call's arguments are
        // evaluated is the compiler's own, and a seed must give the same scene with any compiler.
        const int py = rng.uniform(0, H);
        const cv::Point p(rng.uniform(0, W), py);
        const int len = rng.uniform(4, 4 + std::max(4, W / 40));
        // Half a turn is enough, as a line looks the same from either end. A mark that runs past
        // the border is clipped when drawn.
        const double a = rng.uniform(0.0, CV_PI);
        const cv::Point q = p + cv::Point(int(len * std::cos(a)), int(len * std::sin(a)));
        draw([&](cv::Mat& m, const cv::Scalar& c) { cv::line(m, p, q, c, 1, cv::LINE_AA); }, k % 2 ? kEngraving : kBolt);
    }

    cv::Mat partsF, coverF;
    parts.convertTo(partsF, colour ? CV_32FC3 : CV_32FC1);
    cover.convertTo(coverF, CV_32F, 1.0 / 255.0);
    // mul needs equal channel counts, so the coverage is repeated for blue, green and red.
    if (colour)
        cv::cvtColor(coverF, coverF, cv::COLOR_GRAY2BGR);
    // Scalar::all matters in colour: a plain 1.0 would fill just the first channel of the scalar
    // and spoil the other two.
    cv::Mat img = plate.mul(cv::Scalar::all(1.0) - coverF) + partsF.mul(coverF);
    // Parts lie on the plate with softened edges, as a lens shows them.
    cv::GaussianBlur(img, img, cv::Size(0, 0), 0.9);

    // Fine texture of the surfaces (machining marks, grain), scaled to the requested strength.
    if (layout.texture > 0) {
        cv::Mat tex(H, W, CV_32FC1);
        rng.fill(tex, cv::RNG::NORMAL, 0.0, 1.0);
        cv::GaussianBlur(tex, tex, cv::Size(0, 0), 1.2);
        cv::Scalar m, sd;
        // The blur lowers the spread of the noise by an amount not worked out here, so it is
        // measured and scaled out. layout.texture is thus the standard deviation in grey levels.
        // The lower bound avoids a division by zero.
        cv::meanStdDev(tex, m, sd);
        tex = tex * (layout.texture / std::max(1e-6, sd[0]));
        if (colour) {
            cv::Mat t3;
            cv::cvtColor(tex, t3, cv::COLOR_GRAY2BGR);
            img += t3;
        } else {
            img += tex;
        }
    }

    cv::Mat out8;
    img.convertTo(out8, colour ? CV_8UC3 : CV_8UC1);
    if (colour) {
        cv::cvtColor(out8, scene.image, cv::COLOR_BGR2BGRA);
        std::vector<cv::Mat> ch;
        cv::split(scene.image, ch);
        // The conversion to BGRA fills byte 3 with 255; it is cleared to match what render writes
        // there.
        ch[3].setTo(0);
        cv::merge(ch, scene.image);
    } else {
        scene.image = out8;
    }
    return scene;
}

namespace {

Change changeOf(Change::Kind kind, const cv::Rect& area)
{
    Change c;
    c.kind = kind;
    c.area = area;
    return c;
}

}  // namespace

Change cover(const cv::Rect& area, double level)
{
    Change c = changeOf(Change::Cover, area);
    c.level = level;
    return c;
}

// Just stores the parameters; the grains are drawn in changed(), so the same change applied to
// equally clipped areas gives the same pattern.
Change texture(const cv::Rect& area, double level, double spread, uint64_t seed)
{
    Change c = changeOf(Change::Texture, area);
    c.level = level;
    c.spread = spread;
    c.seed = seed;
    return c;
}

Change tint(const cv::Rect& area, double factor)
{
    Change c = changeOf(Change::Tint, area);
    c.factor = factor;
    return c;
}

// The factor scales the distance from the area's mean: 0 flattens the area, 1 leaves it alone.
// With a mean of 100 and a factor of 0.5, a pixel of 140 becomes 120.
Change contrast(const cv::Rect& area, double factor)
{
    Change c = changeOf(Change::Contrast, area);
    c.factor = factor;
    return c;
}

// The piece is not checked here: changed() skips the paste unless it is 8-bit single-channel and
// at least as large as the area.
Change paste(const cv::Rect& area, const cv::Mat& piece)
{
    Change c = changeOf(Change::Paste, area);
    c.piece = piece;
    return c;
}

// Works on a copy and applies the changes in order, so a later one sees the result of an earlier
// one where they overlap. Areas are clipped to the picture, and those wholly outside do nothing.
cv::Mat changed(const cv::Mat& scene, const std::vector<Change>& changes)
{
    cv::Mat out = scene.clone();
    const bool colour = out.channels() == 4;
    const int ncol = colour ? 3 : 1;  // byte 3 carries no colour
    for (const Change& c : changes) {
        const cv::Rect r = c.area & cv::Rect(0, 0, out.cols, out.rows);
        if (r.empty())
            continue;
        // A view into out, not a copy: writing to part changes the result.
        cv::Mat part = out(r);
        if (c.kind == Change::Paste &&
            (c.piece.type() != CV_8UC1 || c.piece.cols < c.area.width || c.piece.rows < c.area.height))
            continue;
        cv::Mat grains;
        if (c.kind == Change::Texture) {
            const int g = std::max(1, c.grain);
            // Rounded up so that whole grains cover the area: 10 pixels with grains of 4 need 3
            // columns, enlarged to 12, of which the first 10 are used.
            cv::Mat coarse((r.height + g - 1) / g, (r.width + g - 1) / g, CV_32F);
            cv::RNG(c.seed * 0x2545F4914F6CDD1Dull + 3).fill(coarse, cv::RNG::NORMAL, c.level, c.spread);
            cv::resize(coarse, grains, cv::Size(coarse.cols * g, coarse.rows * g), 0, 0, cv::INTER_NEAREST);
        }
        // Taken before the loop, which overwrites the very pixels it averages.
        cv::Scalar mean = cv::mean(part);
        for (int y = 0; y < r.height; ++y) {
            uchar* p = part.ptr<uchar>(y);
            for (int x = 0; x < r.width; ++x) {
                for (int k = 0; k < ncol; ++k) {
                    uchar& v = p[x * out.channels() + k];
                    switch (c.kind) {
                    case Change::Cover: v = cv::saturate_cast<uchar>(c.level); break;
                    case Change::Texture: v = cv::saturate_cast<uchar>(grains.at<float>(y, x)); break;
                    case Change::Tint: v = cv::saturate_cast<uchar>(v * c.factor); break;
                    case Change::Contrast: v = cv::saturate_cast<uchar>(mean[k] + (v - mean[k]) * c.factor); break;
                    // The offset accounts for clipping: an area starting at x = -3 has r.x = 0 and
                    // reads the piece from column 3, so the visible part stays in place.
                    case Change::Paste: v = c.piece.at<uchar>(r.y - c.area.y + y, r.x - c.area.x + x); break;
                    }
                }
            }
        }
    }
    return out;
}

// Maps template points to picture points, which is the direction warpPerspective expects by
// default. The angle is in degrees about the centre of size, the shifts are in pixels.
cv::Mat homography(const Pose& pose, cv::Size size)
{
    const cv::Point2f c(size.width / 2.0f, size.height / 2.0f);
    cv::Mat R = cv::Mat::eye(3, 3, CV_64F);
    // The 2 x 3 result fits the top two rows in size and type, so it is written into R itself and
    // the last row stays 0 0 1.
    cv::getRotationMatrix2D(c, pose.angle, 1.0).copyTo(R.rowRange(0, 2));
    cv::Mat T = cv::Mat::eye(3, 3, CV_64F);
    T.at<double>(0, 2) = pose.dx;
    T.at<double>(1, 2) = pose.dy;
    cv::Mat K = cv::Mat::eye(3, 3, CV_64F);
    if (pose.perspective != 0) {
        const float p = float(pose.perspective);
        const float w = float(size.width), h = float(size.height);
        const cv::Point2f src[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
        // Pulls the upper corners in by p pixels and leaves the lower ones: at width 640, p = 10
        // puts the top edge between 10 and 630. p must stay below half the width, or the top edge
        // collapses or crosses over.
        const cv::Point2f dst[4] = {{p, 0}, {w - p, 0}, {w, h}, {0, h}};
        K = cv::getPerspectiveTransform(src, dst);
    }
    // Read from right to left: perspective first, then rotation, then shift. In another order the
    // shift itself would be turned or distorted.
    return T * R * K;
}

namespace {

// Pixel (x, y) is judged at its middle, hence the 0.5. A disc of diameter 1 at (5.5, 5.5) holds
// just pixel (5, 5); at (5, 5), a corner between pixels, it holds none.
bool inDisc(const Defect& d, int x, int y)
{
    const double r = d.diameter / 2.0;
    const double ex = x + 0.5 - d.centre.x, ey = y + 0.5 - d.centre.y;
    return ex * ex + ey * ey < r * r;
}

// How much of pixel (x, y) a solid flaw covers: 1 inside, 0 outside, a one-pixel soft edge.
double coverage(const Defect& d, int x, int y)
{
    // For a diameter of 6, a pixel 2.5 from the centre gets 1, one at 3 gets 0.5 and one at 3.5
    // gets 0.
    const double ex = x + 0.5 - d.centre.x, ey = y + 0.5 - d.centre.y;
    return std::clamp(d.diameter / 2.0 + 0.5 - std::sqrt(ex * ex + ey * ey), 0.0, 1.0);
}

}  // namespace

// Uses the same hard-edged disc as render does for flaws that are not solid. The soft edge of a
// solid flaw reaches up to half a pixel beyond this mask.
cv::Mat defectMask(const Defect& d, cv::Size size)
{
    cv::Mat m(size, CV_8UC1, cv::Scalar(0));
    const int r = d.diameter / 2 + 2;
    for (int y = std::max(0, int(d.centre.y) - r); y < std::min(size.height, int(d.centre.y) + r + 1); ++y)
        for (int x = std::max(0, int(d.centre.x) - r); x < std::min(size.width, int(d.centre.x) + r + 1); ++x)
            if (inDisc(d, x, y))
                m.at<uchar>(y, x) = 255;
    return m;
}

// Flaw positions are in the picture after the warp, so they do not move with the pose. Flaws draw
// no random numbers: with the same seed, pose and light, pictures with and without them differ
// just at the flaws.
cv::Mat render(const cv::Mat& tpl, const cv::Mat& H, const Lighting& light, const std::vector<Defect>& defects,
               uint64_t seed)
{
    if (tpl.empty())
        return cv::Mat();
    const bool colour = tpl.channels() == 4;
    const int nch = colour ? 4 : 1, ncol = colour ? 3 : 1;  // byte 3 carries no colour
    cv::Mat warped;
    // The mirrored border fills what the pose uncovers with plausible surface instead of black.
    cv::warpPerspective(tpl, warped, H, tpl.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);

    // What each flaw adds to its pixels, by the template value at its centre; or for a solid
    // one the level it shows, by the mean of the ring around it.
    struct Flaw {
        // Points into the caller's vector, which outlives this list.
        const Defect* d;
        cv::Rect box;
        double add[3];
        double level[3];
    };
    std::vector<Flaw> flaws;
    for (const Defect& d : defects) {
        const cv::Point c(int(d.centre.x), int(d.centre.y));
        if (c.x < 0 || c.y < 0 || c.x >= tpl.cols || c.y >= tpl.rows)
            continue;
        double centreGrey = 0;
        for (int k = 0; k < ncol; ++k)
            centreGrey += warped.ptr<uchar>(c.y)[c.x * nch + k];
        centreGrey /= ncol;
        // A flaw goes away from the nearer end of the grey range so that it stays visible: with a
        // contrast of 30, a centre of 200 gives 170 and one of 80 gives 110.
        const double sign = centreGrey > 127.5 ? -1.0 : 1.0;
        // An all-zero colour shift means none was set, and the contrast is used instead.
        const bool tinted = colour && d.colourShift != cv::Scalar();
        Flaw f;
        f.d = &d;
        const int r = d.diameter / 2 + 2;
        f.box = cv::Rect(c.x - r, c.y - r, 2 * r + 1, 2 * r + 1) & cv::Rect(0, 0, tpl.cols, tpl.rows);
        for (int k = 0; k < 3; ++k)
            f.add[k] = tinted ? d.colourShift[k] : sign * d.contrast;
        if (d.solid) {
            // A diameter of 6 gives r0 = 3 and r1 = 7. The ring starts at r0 + 1, clear of the
            // flaw's soft edge, and reads the warped picture before any flaw is laid on it.
            const double r0 = d.diameter / 2.0, r1 = r0 + std::max(4.0, r0 / 2);
            const int m = int(std::ceil(r1)) + 1;
            double sum[3] = {0, 0, 0};
            int n = 0;
            for (int y = std::max(0, c.y - m); y <= std::min(tpl.rows - 1, c.y + m); ++y) {
                for (int x = std::max(0, c.x - m); x <= std::min(tpl.cols - 1, c.x + m); ++x) {
                    const double e = std::hypot(x + 0.5 - d.centre.x, y + 0.5 - d.centre.y);
                    if (e < r0 + 1 || e >= r1)
                        continue;
                    for (int k = 0; k < ncol; ++k)
                        sum[k] += warped.ptr<uchar>(y)[x * nch + k];
                    ++n;
                }
            }
            double ring = 0;
            for (int k = 0; k < ncol; ++k)
                ring += sum[k] / std::max(1, n) / ncol;
            const double s = ring > 127.5 ? -1.0 : 1.0;
            // Keeps the surroundings' colour and shifts all channels alike. On a grey picture the
            // two spare entries are filled but not read.
            for (int k = 0; k < 3; ++k)
                f.level[k] = (k < ncol ? sum[k] / std::max(1, n) : ring) + s * d.contrast;
        }
        flaws.push_back(f);
    }

    // Row by row, without frame-sized temporaries: flaw, then light, then noise.
    cv::RNG rng(seed * 0xD1B54A32D192ED03ull + 7);
    // One row, reused for every line, with a value of its own per colour channel. It stays zero
    // when no noise is asked for, so the sum below needs no special case.
    cv::Mat noise(1, tpl.cols * ncol, CV_32F, cv::Scalar(0));
    cv::Mat out(tpl.size(), tpl.type());
    for (int y = 0; y < tpl.rows; ++y) {
        if (light.noise > 0)
            rng.fill(noise, cv::RNG::NORMAL, 0.0, light.noise);
        const uchar* w = warped.ptr<uchar>(y);
        const float* n = noise.ptr<float>(0);
        uchar* o = out.ptr<uchar>(y);
        for (int x = 0; x < tpl.cols; ++x) {
            const Flaw* hit = nullptr;
            double cover = 0;
            // Where flaws overlap the last one in the list wins; they do not add up.
            for (const Flaw& f : flaws) {
                if (!f.box.contains(cv::Point(x, y)))
                    continue;
                if (f.d->solid) {
                    const double c = coverage(*f.d, x, y);
                    if (c > 0) {
                        hit = &f;
                        cover = c;
                    }
                } else if (inDisc(*f.d, x, y)) {
                    hit = &f;
                }
            }
            for (int k = 0; k < ncol; ++k) {
                double v = w[x * nch + k];
                // A solid flaw moves the pixel towards its own level and hides the texture
                // beneath, while the other kind adds to the pixel and lets the texture show.
                if (hit)
                    v = hit->d->solid ? v + (hit->level[k] - v) * cover : v + hit->add[k];
                // Noise is added after the gain, so brighter light does not amplify it: 100 with
                // gain 1.2, offset -10 and noise 2.4 gives 112.4, stored as 112. Results beyond 0
                // to 255 are clamped.
                o[x * nch + k] = cv::saturate_cast<uchar>(v * light.gain + light.offset + n[x * ncol + k]);
            }
            if (colour)
                o[x * nch + 3] = 0;
        }
    }
    return out;
}

cv::Mat snapshot(const cv::Mat& tpl, double noise, uint64_t seed)
{
    Lighting camera;
    camera.noise = noise;
    return render(tpl, cv::Mat::eye(3, 3, CV_64F), camera, {}, seed);
}

// Advances the caller's generator, so successive calls give different poses. Without rotation the
// angle is not drawn, which also changes the numbers that later calls receive.
Pose jitter(cv::RNG& rng, double shift, double degrees)
{
    Pose p;
    p.dx = rng.uniform(-shift, shift);
    p.dy = rng.uniform(-shift, shift);
    if (degrees > 0)
        p.angle = rng.uniform(-degrees, degrees);
    return p;
}

}  // namespace synth
