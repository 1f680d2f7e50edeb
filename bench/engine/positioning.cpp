// Positioning and ROI generation of the engine beside a bare OpenCV search: cv::matchTemplate
// (normalised, masked) of the model turned to every whole degree of the same range, on the
// images reduced by 4, the best places taken. Speed and accuracy are printed side by side: a
// faster search that lands beside the part would judge the mould wrongly.
#include "positioning.h"

#include "benchtiming.h"
#include "enginerig.h"

#include "core/globals.h"
#include "core/imagegeometry.h"
#include "platform/vision/synthscene.h"

#include <QtGlobal>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <vector>

using bench::measure;
using bench::row;
using bench::Timing;

namespace {

// Every frame, scene and rig here has this one size, and where() builds its homography from it, so
// a picture rendered at another size would be measured against false truth positions.
constexpr int W = 1280, H = 1024;

// The engine's info lines (one per search, one per generated ROI) are left out of the report.
class QuietInfo {
public:
    // previous_ is static because a Qt message handler is a plain function with no object to
    // reach. Only one QuietInfo may live at a time: a second would store drop itself as previous_,
    // and the next warning would call drop without end.
    QuietInfo() { previous_ = qInstallMessageHandler(drop); }
    ~QuietInfo() { qInstallMessageHandler(previous_); }

private:
    static void drop(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
    {
        // Warnings and errors still reach the former handler. The null test covers a message that
        // arrives after drop is installed but before previous_ is assigned.
        if (type != QtInfoMsg && previous_)
            previous_(type, ctx, msg);
    }
    static QtMessageHandler previous_;
};
QtMessageHandler QuietInfo::previous_ = nullptr;

// A found instance: where the model's reference point lies and how far the part is turned.
struct Place {
    // x and y are full-size image pixels. The angle is in degrees, in the sense
    // cv::getRotationMatrix2D turns, and score is the masked correlation.
    double x, y, angle, score;
};

// The bare search: every whole degree of -range..range (all 360 for 180), the model turned about
// its reference point, masked normalised correlation on the quarter-size images; the best
// places at least half the model's smaller side apart, up to maxCount, with a score of minScore.
std::vector<Place> bareSearch(const cv::Mat& model, const cv::Mat& image, int range, int maxCount, double minScore)
{
    // Must agree with the two pyrDown calls on each image, which halve it twice.
    const double f = 0.25;
    cv::Mat m, img;
    cv::pyrDown(model, m);
    cv::pyrDown(m, m);
    cv::pyrDown(image, img);
    cv::pyrDown(img, img);
    std::vector<double> angles;
    // At 180 the loop starts at -179, since -180 and 180 are the same turn: 360 angles in all. A
    // range of 30 gives 61.
    if (range <= 0)
        angles.push_back(0);
    else if (range >= 180)
        for (int a = -179; a <= 180; ++a)
            angles.push_back(a);
    else
        for (int a = -range; a <= range; ++a)
            angles.push_back(a);
    // The halves are whole-number divisions, as in the callers' own reference points, so both
    // sides mean the same pixel. A 640 x 512 model gives (320, 256), here (80, 64).
    const cv::Point2f ref(float(model.cols / 2) * float(f), float(model.rows / 2) * float(f));
    // The diagonal is the widest the model gets at any turn, so no corner is cut off. For 160 x
    // 128 it is 204.9, giving a side of 207.
    const int side = int(std::ceil(std::hypot(m.cols, m.rows))) + 2;
    // Correlation lies between -1 and 1, so -2 marks a pixel without a score and loses to every
    // real one.
    cv::Mat best(img.size(), CV_32F, cv::Scalar(-2)), bestAngle(img.size(), CV_32F, cv::Scalar(0));
    for (double a : angles) {
        // The model on a square canvas, reference point at the centre, turned.
        cv::Mat canvas(side, side, CV_8UC1, cv::Scalar(0)), mask(side, side, CV_8UC1, cv::Scalar(0));
        const cv::Point2f c(side / 2.0f, side / 2.0f);
        const cv::Rect at(int(c.x - ref.x), int(c.y - ref.y), m.cols, m.rows);
        m.copyTo(canvas(at));
        mask(at).setTo(255);
        const cv::Mat R = cv::getRotationMatrix2D(c, a, 1.0);
        cv::warpAffine(canvas, canvas, R, canvas.size(), cv::INTER_LINEAR);
        // Nearest neighbour keeps the mask at 0 or 255. Interpolated edge values would let pixels
        // mixed with the black canvas take part in the correlation.
        cv::warpAffine(mask, mask, R, mask.size(), cv::INTER_NEAREST);
        // Cropping to the turned model lets it be tried closer to the image edge than the whole
        // canvas would allow. A turn whose box exceeds the image is skipped, as matchTemplate
        // needs a template no larger than the image.
        const cv::Rect box = cv::boundingRect(mask);
        if (box.width > img.cols || box.height > img.rows)
            continue;
        cv::Mat res;
        cv::matchTemplate(img, canvas(box), res, cv::TM_CCOEFF_NORMED, mask(box));
        // The normalisation can divide zero by zero over a flat window. Set to -2, such a place
        // cannot win.
        cv::patchNaNs(res, -2);
        // Result (u, v) puts the canvas box there: the reference point at (u, v) + c - box.tl.
        const int ox = int(c.x) - box.x, oy = int(c.y) - box.y;
        for (int v = 0; v < res.rows; ++v)
            for (int u = 0; u < res.cols; ++u) {
                const float s = res.at<float>(v, u);
                float& b = best.at<float>(v + oy, u + ox);
                // Each pixel keeps its best turn; on a tie the angle tried first stays.
                if (s > b) {
                    b = s;
                    bestAngle.at<float>(v + oy, u + ox) = float(a);
                }
            }
    }
    std::vector<Place> out;
    const double r = 0.5 * std::min(m.cols, m.rows);
    // A maxCount of 0 still asks for one place. With a minScore of -1 the best scored place is
    // returned however poor it is; the list is empty only if no turn gave a usable score.
    for (int k = 0; k < std::max(1, maxCount); ++k) {
        double mx;
        cv::Point p;
        cv::minMaxLoc(best, nullptr, &mx, nullptr, &p);
        if (mx < minScore)
            break;
        // Dividing by 0.25 puts places on a 4 px grid, so rounding alone can cost up to 2 px along
        // each axis.
        out.push_back({p.x / f, p.y / f, bestAngle.at<float>(p), mx});
        // Blanks the disc around the place just taken, so the next pass finds another instance and
        // not the shoulder of this peak.
        cv::circle(best, p, int(r), cv::Scalar(-2), -1);
    }
    return out;
}

// Carries a point of the unmoved scene to where the pose puts it in the rendered frame. The third
// coordinate is divided out because a homography fixes its result only up to scale.
cv::Point2d where(const synth::Pose& pose, cv::Point2d p)
{
    const cv::Mat Hm = synth::homography(pose, cv::Size(W, H));
    cv::Mat v = (cv::Mat_<double>(3, 1) << p.x, p.y, 1.0);
    cv::Mat q = Hm * v;
    return {q.at<double>(0) / q.at<double>(2), q.at<double>(1) / q.at<double>(2)};
}

// The smaller way round the circle: 179 and -179 differ by 358, which gives 2.
double angleGap(double a, double b)
{
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}

// Declared ahead because benchPositioning calls it; the later unnamed namespace is the same one,
// so the definition there matches.
void benchStuckPart(int iterations);

}  // namespace

void benchPositioning(int iterations)
{
    std::printf("positioning, grey %d x %d, model = centre half, whole frame searched\n", W, H);
    const cv::Mat scene = synth::mould(synth::sized(W, H, 4, 3, false, 5)).image;
    const cv::Mat tpl = synth::snapshot(scene, 3, 1);
    const cv::Rect area(W / 4, H / 4, W / 2, H / 2);
    // (640, 512), the point of the model that bareSearch reports, so its places can be compared
    // with it directly.
    const cv::Point2d ref(area.x + area.width / 2, area.y + area.height / 2);
    struct Case {
        int range;
        synth::Pose pose;
    };
    const Case cases[] = {{0, {23.4, -17.8, 0, 0}}, {30, {-14.2, 9.6, 12.5, 0}}, {180, {8.3, 11.1, 140.0, 0}}};
    for (const Case& c : cases) {
        EngineLog log;
        QuietInfo quiet;
        EngineRig rig(W, H);
        rig.para.motionCorrect = 0;
        rig.para.maxOffset = 8000;
        rig.para.rotateAngle = c.range;
        rig.para.accuracy = 5;
        rig.para.zoomLayers = 5;
        rig.setTemplate(0, 0, tpl);
        synth::Lighting light;
        light.noise = 3;
        light.gain = 1.05;
        const cv::Mat frame = synth::render(scene, synth::homography(c.pose, scene.size()), light, {}, 2);
        // ShapeMatch takes no image, so the frame is handed over through the view. It is a copy,
        // as the bare search and Find still need the frame itself.
        frame.copyTo(rig.view.homographyBuffer);
        CammerRecong& e = rig.engine();

        // The model has to be built before ShapeMatch and before the Find call further down.
        const Timing tBuild = measure(iterations, [&] { e.CreateShape(0); });
        const Timing tFind = measure(iterations, [&] { e.ShapeMatch(); });
        const cv::Mat crop = tpl(area);
        // Filled inside the timed lambda and read after it, so at least one bare run must take
        // place.
        std::vector<Place> bare;
        const int bareRuns = std::min(iterations, 3);
        // Moving the frame is timed too, so the bare figure covers an aligned image and not just a
        // position. A part found at x = 663 needs a shift of 640 - 663 = -23, and the negated
        // angle turns it back.
        const Timing bFind = measure(bareRuns, [&] {
            bare = bareSearch(crop, frame, c.range, 0, -1.0);
            const Place& p = bare[0];
            const cv::Point shift(int(std::lround(ref.x - p.x)), int(std::lround(ref.y - p.y)));
            if (c.range > 0)
                TransformImage(frame, rig.view.alignedBuffer, shift, cv::Point(int(ref.x), int(ref.y)), -p.angle);
            else
                MoveImage(frame, rig.view.alignedBuffer, shift.x, shift.y);
        });
        const Timing bBuild = measure(iterations, [&] {
            cv::Mat m;
            cv::pyrDown(crop, m);
            cv::pyrDown(m, m);
        });
        char label[32];
        std::snprintf(label, sizeof label, "build %d", c.range);
        row(label, tBuild, bBuild);
        std::snprintf(label, sizeof label, "search %d", c.range);
        row(label, tFind, bFind);

        const cv::Point2d truth = where(c.pose, ref);
        int xs[1], ys[1];
        double n = 0, angles[1];
        cv::Mat img = frame.clone();
        if (e.shapeModels[0].Find(img, 0, xs, ys, &n, angles)) {
            // Find gives the correction, not the place: a shift of -23 means the part lies at 640
            // + 23 = 663. The angle is negated below for the same reason.
            const double ex = std::hypot(ref.x - xs[0] - truth.x, ref.y - ys[0] - truth.y);
            std::printf("    engine: error %.2f px, %.3f deg", ex, angleGap(-angles[0], c.pose.angle));
        } else {
            std::printf("    engine: not found");
        }
        std::printf("   bare: error %.2f px, %.3f deg\n", std::hypot(bare[0].x - truth.x, bare[0].y - truth.y),
                    angleGap(bare[0].angle, c.pose.angle));
    }
    benchStuckPart(iterations);
    std::printf("\n");
}

namespace {

// A flat part stuck in the cavity the model was taught on: the search finds the neighbouring
// cavities, lists every instance, measures the model's repeats in the template (first run only)
// and calls the part missing. The bare search simply takes its best place, a cavity away.
void benchStuckPart(int iterations)
{
    const synth::Scene sc = synth::mould(synth::sized(W, H, 4, 3, false, 5));
    const cv::Mat tpl = synth::snapshot(sc.image, 3, 1);
    const cv::Rect cav = sc.cavities[5];
    EngineLog log;
    QuietInfo quiet;
    EngineRig rig(W, H);
    rig.para.motionCorrect = 0;
    rig.para.maxOffset = 8000;
    rig.para.rotateAngle = 0;
    rig.para.accuracy = 5;
    rig.para.zoomLayers = 5;
    rig.setTemplate(0, 0, tpl);
    // Limits the model to one cavity, which is what makes its neighbours equally good matches; the
    // cases above add no region and use the centre half.
    rig.addRect(0, QRect(cav.x, cav.y, cav.width, cav.height), ROI_POSITION);
    synth::Lighting light;
    light.noise = 3;
    const cv::Mat stuck = synth::changed(sc.image, {synth::cover(cav, 128)});
    // The identity leaves the mould exactly where it was taught, so any shift is a mistake.
    const cv::Mat frame = synth::render(stuck, cv::Mat::eye(3, 3, CV_64F), light, {}, 2);
    frame.copyTo(rig.view.homographyBuffer);
    CammerRecong& e = rig.engine();
    e.CreateShape(0);
    const Timing tFind = measure(iterations, [&] { e.ShapeMatch(); });
    std::vector<Place> bare;
    const Timing bFind = measure(std::min(iterations, 3), [&] {
        bare = bareSearch(tpl(cav), frame, 0, 0, -1.0);
        const cv::Point shift(int(std::lround(cav.x + cav.width / 2 - bare[0].x)),
                              int(std::lround(cav.y + cav.height / 2 - bare[0].y)));
        MoveImage(frame, rig.view.alignedBuffer, shift.x, shift.y);
    });
    row("stuck part", tFind, bFind);
    // The bare runs wrote their own result into alignedBuffer, so the engine must run once more
    // before that buffer is judged.
    e.ShapeMatch();
    // A largest difference of 0 means that not one pixel changed.
    const bool unmoved = cv::norm(rig.view.alignedBuffer, frame, cv::NORM_INF) == 0;
    std::printf("    engine: %s (nearest repeat %.0f px)   bare: moved %.0f px, onto another cavity\n",
                unmoved ? "part missing, frame left where it lies" : "MOVED", e.repeatDistance[0],
                std::hypot(bare[0].x - (cav.x + cav.width / 2), bare[0].y - (cav.y + cav.height / 2)));
}

}  // namespace

void benchGenRoi(int iterations)
{
    std::printf("ROI generation, grey %d x %d, 4 x 3 cavities, one sample\n", W, H);
    const synth::Scene sc = synth::mould(synth::sized(W, H, 4, 3, false, 7));
    const cv::Mat tpl = synth::snapshot(sc.image, 3, 1);
    const cv::Rect sample = sc.cavities[5];
    for (int range : {0, 30}) {
        EngineLog log;
        QuietInfo quiet;
        EngineRig rig(W, H);
        static CammerSingleton* edit = new CammerSingleton(0, &rig.view);
        // edit outlives each rig, so it must be pointed at the new rig's view on every pass; the
        // view it knew before went with its rig.
        edit->owner = &rig.view;
        rig.view.editParams = edit;
        rig.para.rotateAngle = range;
        synth::Pose pose;
        pose.angle = range ? 4.0 : 0.0;  // the shown template turned a little
        synth::Lighting light;
        light.noise = 3;
        const cv::Mat shown = synth::render(sc.image, synth::homography(pose, tpl.size()), light, {}, 3);
        rig.setTemplate(0, 0, tpl);
        rig.setTemplate(0, 1, shown);
        rig.view.currentTemplate = 1;
        CammerRecong& e = rig.engine();
        // GenROI changes the ROI list, so every timed run first empties all eight counts and sets
        // up the single sample again. Otherwise later runs would start from the ROIs of earlier
        // ones.
        auto generate = [&] {
            for (int d = 0; d < 8; ++d)
                edit->roiCount[d] = 0;
            edit->roiCount[0] = 1;
            edit->shapeType[0][0] = CammerSingleton::ShapeRect;
            edit->roiType[0][0] = ROI_DEFECT;
            ClustomRect& r = edit->rect[0][0];
            r.rect = QRect(sample.x, sample.y, sample.width, sample.height);
            r.setShowA(rig.view.screenScaleX, rig.view.screenScaleY);
            r.setImageRect();
            rig.view.editMasks[0][0] = r.UpdateMask();
            e.GenROI(0);
        };
        const Timing tGen = measure(iterations, generate);
        std::vector<Place> bare;
        // The limit of 100 is far above the 12 cavities, so it is normally the score of 0.6 that
        // ends the list. The model comes from the taught template, the image is the shown one.
        const Timing bGen = measure(std::min(iterations, 3),
                                    [&] { bare = bareSearch(tpl(sample), shown, range, 100, 0.6); });
        char label[32];
        std::snprintf(label, sizeof label, "GenROI %d", range);
        row(label, tGen, bGen);

        // Instances on a cavity (within 2 px of its centre) and the worst error among them.
        auto recall = [&](const std::vector<cv::Point2d>& found, int& hits, double& worst) {
            hits = 0;
            worst = 0;
            for (const cv::Rect& cav : sc.cavities) {
                const cv::Point2d t = where(pose, cv::Point2d(cav.x + cav.width / 2.0, cav.y + cav.height / 2.0));
                // Each cavity takes its nearest instance. With nothing found the gap stays at 1e9
                // and there is no hit. Instances away from every cavity do not lower the count,
                // which is why the totals are printed beside it.
                double bestGap = 1e9;
                for (const cv::Point2d& p : found)
                    bestGap = std::min(bestGap, std::hypot(p.x - t.x, p.y - t.y));
                if (bestGap <= 2.0) {
                    ++hits;
                    worst = std::max(worst, bestGap);
                }
            }
        };
        std::vector<cv::Point2d> mine, theirs;
        for (int i = 0; i < edit->roiCount[0]; ++i) {
            // The centre is taken from left and width because QRect::right() is left + width - 1;
            // left 100 and width 41 give 120.5.
            const QRect r = edit->rect[0][i].imageRect;
            mine.push_back({r.left() + r.width() / 2.0, r.top() + r.height() / 2.0});
        }
        for (const Place& p : bare)
            theirs.push_back({p.x, p.y});
        int hm, hb;
        double wm, wb;
        recall(mine, hm, wm);
        recall(theirs, hb, wb);
        // The 12 is written into the text and stands for the 4 x 3 cavities asked for above;
        // change both together.
        std::printf("    engine: %d ROIs, %d of 12 cavities within 2 px (worst %.2f px)   bare: %zu places, %d of 12 "
                    "(worst %.2f px)\n",
                    edit->roiCount[0], hm, wm, bare.size(), hb, wb);
    }
    std::printf("\n");
}
