// Training and evaluation work on their ROIs side by side on OpenCV's threads, and colour frames
// become their hue or grey plane many pixels a step. Here every result of a run is compared with
// a plain reference that does the same one pixel and one ROI after the other, on grey and colour
// cameras, with one thread and with several; and what models trained on several threads find
// with what those trained on one find.
#include "enginerig.h"

#include "core/globals.h"
#include "core/imagegeometry.h"
#include "core/miscfunc.h"
#include "platform/vision/synthscene.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The 40 ROIs of placeRois must fit in this frame: its last cell starts at x = 279, y = 194 and is
// 34 by 40, so it ends at 313 and 234. A smaller W or H would push judged ROIs over the edge.
constexpr int W = 320, H = 240;

// The plane a colour frame is judged on, one pixel at a time.
cv::Mat referencePlane(const cv::Mat& frame, bool greyHue)
{
    // A grey frame already is the plane, but it is cloned so that a later change to the plane
    // cannot reach the frame's own pixels.
    if (frame.type() == CV_8UC1)
        return frame.clone();
    cv::Mat plane(frame.size(), CV_8UC1);
    for (int y = 0; y < frame.rows; ++y)
        for (int x = 0; x < frame.cols; ++x) {
            const cv::Vec4b p = frame.at<cv::Vec4b>(y, x);
            // The table holds one run of 256 entries per channel, hence the offsets 256 and 512.
            // The division by 1024 comes after the sum, so it is applied once per pixel and not
            // once per channel.
            plane.at<uchar>(y, x) =
                greyHue ? uchar((gaRGB2Gray[p[0]] + gaRGB2Gray[256 + p[1]] + gaRGB2Gray[512 + p[2]]) / 1024)
                        : RGB2HueByte(p[0], p[1], p[2]);
        }
    return plane;
}

// Both ends belong to the band: band(img, 90, 200) gives 255 for 90 and for 200, and 0 for 89 and
// 201. An inverted range gives an empty mask.
cv::Mat band(const cv::Mat& img, int lo, int hi)
{
    cv::Mat out;
    if (lo > hi)
        return cv::Mat::zeros(img.size(), CV_8UC1);
    cv::inRange(img, cv::Scalar(lo), cv::Scalar(hi), out);
    return out;
}

// The boxes are in frame coordinates and in the order findContours returns them, since the test
// compares them with the engine's by index.
struct Measured {
    int value = 0;  // what roiValue shows
    std::vector<cv::Rect> boxes;
};

// One ROI as the evaluation measures it, written out plainly.
Measured referenceRoi(EngineRig& rig, int d, int i, const cv::Mat& plane, const cv::Mat& colour, cv::Mat& overlay)
{
    CammerRecong& e = rig.engine();
    const CammerSingleton& p = *rig.params;
    const WizardPara& wp = rig.para;
    // Each shape keeps its image rectangle in an array of its own; whatever is neither rectangle
    // nor circle is taken as a polygon.
    const QRect& ir = p.shapeType[d][i] == CammerSingleton::ShapeRect     ? p.rect[d][i].imageRect
                      : p.shapeType[d][i] == CammerSingleton::ShapeCircle ? p.circle[d][i].imageRect
                                                                          : p.polygon[d][i].imageRect;
    cv::Rect r, inMask;
    EXPECT_TRUE(clipImageRect(ir, W, H, r, inMask));
    const cv::Mat crop = plane(r);
    cv::Mat inspection;
    // The detection's mask is in frame coordinates and the ROI's mask in its own, so the same area
    // is cut out with r from one and with inMask from the other.
    cv::bitwise_and(e.inspectMasks[d](r), rig.view.runMasks[d][i](inMask), inspection);
    cv::Mat ng = cv::Mat::zeros(r.size(), CV_8UC1);
    const int type = p.roiType[d][i], p1 = p.param1[d][i], p2 = p.param2[d][i], p3 = p.param3[d][i];
    const int spot = std::max(wp.minSpot, 1);
    // Side of the ellipse used for the opening below; 1 leaves the mask as it is.
    long long k = 1;
    int score = 0;
    switch (type) {
    case ROI_DEFECT:
        // The reference borrows the model the engine has trained, so this checks only the
        // evaluation. Differences in training show up in the comparison of seen with oneThread at
        // the end of the test.
        e.grayModels[d][i].Match(crop, ng);
        k = std::max(wp.showAllParam ? p3 : wp.filterSize, 1);
        break;
    case ROI_SIMILARITY: {
        // crop is a view into the plane that later ROIs are measured on, so Match gets a copy that
        // it may change freely.
        cv::Mat copy = crop.clone();
        score = int(e.surfModels[d][i].Match(copy, ng));
        break;
    }
    case ROI_SPOT:
        // The two limits are the low bytes of p3, in either order: 90 | (200 << 8) is 51290, which
        // gives back 90 and 200.
        ng = band(crop, std::min(p3 & 0xFF, (p3 >> 8) & 0xFF), std::max(p3 & 0xFF, (p3 >> 8) & 0xFF)) & inspection;
        k = spot;
        break;
    case ROI_BLACK_AREA:
    case ROI_WHITE_AREA:
    case ROI_BLACK_COUNT:
    case ROI_WHITE_COUNT: {
        const bool black = type == ROI_BLACK_AREA || type == ROI_BLACK_COUNT;
        // The threshold itself counts on both sides: with p1 = 110 a pixel of 110 is black for a
        // black type and white for a white one.
        ng = (black ? band(crop, 0, p1 & 0xFF) : band(crop, p1 & 0xFF, 255)) & inspection;
        if (type == ROI_BLACK_AREA || type == ROI_WHITE_AREA) {
            k = spot;
        } else {
            // p3 acts as a radius: 1 gives a kernel of 3, 2 gives 5, and a negative one ends at 1.
            // 2LL keeps a large p3 from overflowing int.
            k = std::max(2LL * p3 + 1, 1LL);
            // A kernel about as large as the ROI leaves nothing to count. For 34 by 40 the limit
            // is 2 * 17 - 2 = 32, so p3 = 15 (k = 31) is still opened and p3 = 16 (k = 33) gives
            // 0.
            if (k >= 2 * (std::min(r.width, r.height) / 2) - 2)
                ng.setTo(0);
        }
        break;
    }
    case ROI_COLOR_SPOT:
        if (!colour.empty()) {
            // Starts full and is cut down by each channel in turn, so a pixel stays only if all
            // three bands and the inspection mask hold it.
            ng.setTo(255);
            // The parameters run against the channel order: p1 limits channel 2, p2 channel 1 and
            // p3 channel 0.
            const int params[3] = {p1, p2, p3}, planeOf[3] = {2, 1, 0};
            for (int c = 0; c < 3; ++c) {
                cv::Mat channel;
                cv::extractChannel(colour(r), channel, planeOf[c]);
                // Each parameter packs two 16-bit limits, in either order: (60 << 16) | 250 is the
                // band 60 to 250. The mask after the shift removes the sign bits, so the wide
                // value gives 0 to 65535 and lets the whole channel through.
                const int a = params[c] & 0xFFFF, b = (params[c] >> 16) & 0xFFFF;
                ng &= band(channel, std::min(a, b), std::max(a, b)) & inspection;
            }
        }
        k = spot;
        break;
    }
    cv::Mat result = ng;
    // An empty mask skips the opening, which also means that no kernel is built for the oversized
    // k whose mask was cleared above.
    if (k > 1 && cv::countNonZero(ng) > 0)
        cv::morphologyEx(ng, result, cv::MORPH_OPEN,
                         cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(int(k), int(k))));
    // mark is a view into the caller's overlay, so the OR writes there and keeps what earlier ROIs
    // have marked.
    cv::Mat mark = overlay(r);
    mark |= result;
    std::vector<std::vector<cv::Point>> contours;
    // Only outer contours are taken: a hole inside a blob gives no box of its own and does not add
    // to the count.
    cv::findContours(result, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    Measured m;
    for (const auto& c : contours) {
        const cv::Rect b = cv::boundingRect(c);
        m.boxes.push_back(b + r.tl());
    }
    // The score, the number of blobs or the number of pixels, the last two taken after the
    // opening.
    m.value = type == ROI_SIMILARITY                                      ? score
              : type == ROI_WHITE_COUNT || type == ROI_BLACK_COUNT ? int(contours.size())
                                                                          : cv::countNonZero(result);
    return m;
}

// Every judged type on one detection, as rectangles, rings and polygons, over plate, parts and
// their edges; with an ignore ROI across some of them and one ROI wholly outside the frame. Enough
// of them, and enough to train, for training and evaluation to work side by side.
std::vector<int> placeRois(EngineRig& rig, std::vector<int>& broken)
{
    std::vector<int> judged;
    const int wide = 0xFFFF << 16;
    // The shape follows n % 3 and the table has 12 entries, so each entry meets the same shape
    // every round: entry 1 is always a ring, entry 2 always a polygon. Reordering or resizing the
    // table changes which types are tried on which shapes.
    const int types[] = {ROI_DEFECT,     ROI_SIMILARITY, ROI_SPOT,        ROI_DEFECT,      ROI_BLACK_AREA, ROI_WHITE_AREA,
                         ROI_DEFECT,     ROI_BLACK_COUNT, ROI_WHITE_COUNT, ROI_SIMILARITY, ROI_COLOR_SPOT, ROI_DEFECT};
    const int kinds = int(sizeof types / sizeof types[0]);
    int n = 0, trained = 0;
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 8; ++col, ++n) {
            const int type = types[n % kinds];
            const int x = 6 + col * 39, y = 6 + row * 47;
            int p1 = 45, p2 = 100, p3 = 3;
            switch (type) {
            case ROI_SPOT: p1 = 10; p2 = 1000; p3 = 90 | (200 << 8); break;
            case ROI_BLACK_AREA: p1 = 110; p2 = 0; p3 = 100000; break;
            case ROI_WHITE_AREA: p1 = 150; p2 = 20; p3 = 600; break;
            case ROI_BLACK_COUNT: p1 = 100; p2 = 1 << 16; p3 = 1; break;
            case ROI_WHITE_COUNT: p1 = 140; p2 = 3 << 16; p3 = 2; break;
            case ROI_COLOR_SPOT: p1 = (60 << 16) | 250; p2 = wide; p3 = (40 << 16) | 220; break;
            case ROI_SIMILARITY: p1 = 70; break;
            default: p3 = 1 + n % 4; break;
            }
            int i;
            // Among the rings the last size alternates between 6 and 0: n = 1 gives 6, n = 4 gives
            // 0, n = 7 gives 6 again.
            if (n % 3 == 1)
                i = rig.addRing(0, QPoint(x + 17, y + 20), 17, n % 2 ? 6 : 0, type, p1, p2, p3);
            else if (n % 3 == 2)
                i = rig.addPolygon(0, {QPoint(x, y), QPoint(x + 33, y + 4), QPoint(x + 29, y + 39), QPoint(x + 3, y + 34)},
                                   type, p1, p2, p3);
            else
                i = rig.addRect(0, QRect(x, y, 34, 40), type, p1, p2, p3);
            judged.push_back(i);  // a colour spot on a grey camera too: it measures 0
            trained += type == ROI_DEFECT || type == ROI_SIMILARITY;
        }
    // The 40 ROIs hold 21 that train: 6 in each of three full rounds of the table and 3 in the
    // four left over. Below the engine's limit the test would no longer reach the side by side
    // path.
    EXPECT_GE(trained, CammerRecong::kSideBySideRois);
    EXPECT_GE(int(judged.size()), CammerRecong::kSideBySideRois);
    // Spans x 40 to 129 and y 30 to 49, so it cuts into the ring, the polygon and the rectangle in
    // columns 1 to 3 of the top row. Its index goes into neither list.
    rig.addRect(0, QRect(40, 30, 90, 20), ROI_IGNORE);
    broken.push_back(rig.addRect(0, QRect(W + 10, 20, 30, 30), ROI_BLACK_AREA, 100, 0, 1000));
    return judged;
}

} // namespace

TEST(EngineRunReference, EveryResultEqualsTheOneAfterTheOtherReference)
{
    struct Camera {
        const char* what;
        bool colour;
        int greyHue;
        int matchBrightness;
    };
    const Camera cameras[] = {{"grey camera", false, 0, 0},
                              {"colour camera on hue", true, 0, 0},
                              {"colour camera on grey", true, 1, 0},
                              {"colour camera on hue, brightness matched", true, 0, 1}};
    // OpenCV's thread count holds for the whole process, so it is put back at the end for the
    // tests that follow.
    const int threadsBefore = cv::getNumThreads();
    for (const Camera& cam : cameras) {
        const cv::Mat scene = synth::mould(synth::sized(W, H, 3, 2, cam.colour, 7)).image;
        // frames: the part as taught, moved, with flaws, with something left on the plate, darker
        synth::Lighting light;
        light.noise = 3;
        synth::Pose moved;
        moved.dx = 1.5;
        moved.dy = -1;
        synth::Defect flaw;
        flaw.centre = cv::Point2d(70, 45);
        flaw.diameter = 12;
        synth::Defect other = flaw;
        other.centre = cv::Point2d(180, 120);
        other.colourShift = cam.colour ? cv::Scalar(80, -40, 0) : cv::Scalar();
        synth::Lighting dark = light;
        dark.gain = 0.8;
        const cv::Mat still = synth::homography(synth::Pose(), scene.size());
        // Rendered once per camera with fixed seeds, outside the loop over threads, so that both
        // passes judge identical pixels.
        const std::vector<cv::Mat> frames = {
            synth::render(scene, still, light, {}, 11),
            synth::render(scene, synth::homography(moved, scene.size()), light, {}, 12),
            synth::render(scene, still, light, {flaw, other}, 13),
            synth::render(synth::changed(scene, {synth::cover(cv::Rect(150, 90, 60, 50), 20)}), still, light, {}, 14),
            synth::render(scene, still, dark, {flaw}, 15),
        };
        std::vector<int> oneThread;  // every ROI's value and box count on every frame, trained and run on one thread
        // One thread has to come first, because its results are what the second pass is compared
        // with.
        for (int threads : {1, 8}) {
            const std::string what = std::string(cam.what) + ", " + std::to_string(threads) + " threads";
            cv::setNumThreads(threads);
            EngineLog log;
            RecordingWindow win;
            EngineRig rig(W, H, cam.colour, 3);
            gisGrayHue = cam.greyHue;
            rig.para.matchBrightness = cam.matchBrightness;
            rig.para.colorAreaMin = 50;
            rig.para.colorAreaMax = 2000;
            std::vector<int> broken;
            const std::vector<int> judged = placeRois(rig, broken);
            rig.setTemplate(0, 0, synth::snapshot(scene, 3, 1), 2);
            rig.setTemplate(0, 1, synth::snapshot(scene, 3, 2), 2);
            rig.engine().VarTrain(0);
            int ngRois = 0, okRois = 0;
            std::vector<int> seen;
            for (size_t f = 0; f < frames.size(); ++f) {
                SCOPED_TRACE(what + ", frame " + std::to_string(f));
                rig.runOn(0, frames[f]);
                cv::Mat plane = referencePlane(frames[f], cam.greyHue);
                if (cam.colour) {
                    // Has to come before the brightness step, which changes the reference plane
                    // but is not part of the conversion checked here.
                    ASSERT_EQ(cv::norm(plane, rig.view.hueBuffer, cv::NORM_INF), 0) << "the plane of the frame";
                }
                if (cam.matchBrightness) {
                    ASSERT_GT(rig.engine().templateNorm[0], 0);
                    // Scales the whole frame, not each ROI, to the template's L2 norm: a frame at
                    // 20000 against a template at 25000 is multiplied by 1.25, so 100 becomes 125.
                    // A norm of 0 would turn the plane black, hence the assertion before it.
                    cv::normalize(plane.clone(), plane, rig.engine().templateNorm[0], 0, cv::NORM_L2, -1);
                }
                cv::Mat overlay = cv::Mat::zeros(H, W, CV_8UC1);
                for (int i : judged) {
                    const Measured m = referenceRoi(rig, 0, i, plane, cam.colour ? frames[f] : cv::Mat(), overlay);
                    EXPECT_EQ(rig.view.roiValue[0][i], m.value) << "ROI " << i;
                    const AlarmRect* boxes = rig.view.alarmRects[0][i];
                    // Entry 0 carries the number of boxes in x1 and the boxes start at entry 1. At
                    // most 99 are kept, while a count is not capped: 120 blobs show as value 120
                    // with 99 boxes. The right and bottom edges lie one past the last pixel.
                    ASSERT_EQ(boxes[0].x1, std::min(int(m.boxes.size()), 99)) << "ROI " << i;
                    for (int b = 0; b < boxes[0].x1; ++b) {
                        const cv::Rect& e = m.boxes[size_t(b)];
                        EXPECT_EQ(boxes[b + 1].x1, e.x) << "ROI " << i << " box " << b;
                        EXPECT_EQ(boxes[b + 1].y1, e.y) << "ROI " << i << " box " << b;
                        EXPECT_EQ(boxes[b + 1].x2, e.x + e.width) << "ROI " << i << " box " << b;
                        EXPECT_EQ(boxes[b + 1].y2, e.y + e.height) << "ROI " << i << " box " << b;
                    }
                    (rig.view.roiOk[0][i] ? okRois : ngRois)++;
                    seen.push_back(rig.view.roiValue[0][i]);
                    seen.push_back(boxes[0].x1);
                }
                // The reference overlay holds the judged ROIs only, so this also fails if the
                // ignored or the broken ROI leaves a mark.
                EXPECT_EQ(cv::norm(overlay, rig.view.ngOverlay, cv::NORM_INF), 0) << "the NG overlay";
                // the broken ROIs fail in their index order, after the ROIs before them
                const QStringList errors = rig.loggedErrors();
                // The log keeps growing over the frames of a rig: with one broken ROI there are
                // three errors after frame 2, and the newest, at index 2, belongs to that frame.
                ASSERT_EQ(errors.size(), int(broken.size()) * int(f + 1));
                for (size_t b = 0; b < broken.size(); ++b)
                    EXPECT_TRUE(errors[int(errors.size() - broken.size() + b)].contains(QString("ROI %1:").arg(broken[b])))
                        << errors.join('|').toStdString();
                EXPECT_FALSE(rig.view.allOk);
                // each record's ok: 0 once an ROI before it (or itself) is NG
                bool allOk = true;
                const QMap<QString, param_roi> recs = rig.records();
                for (int i = 0; i < rig.params->roiCount[0]; ++i) {
                    const QString key = QString("3;0;%1").arg(i);
                    if (std::find(broken.begin(), broken.end(), i) != broken.end()) {
                        allOk = false;
                        EXPECT_EQ(recs.value(key).value, -1) << "ROI " << i;
                        continue;
                    }
                    // The ignore ROI is in neither list; it is passed over and does not affect the
                    // running verdict.
                    if (std::find(judged.begin(), judged.end(), i) == judged.end())
                        continue;
                    // Once false it stays false for the rest of the frame: verdicts OK, OK, NG, OK
                    // are recorded as 1, 1, 0, 0.
                    allOk = allOk && rig.view.roiOk[0][i];
                    EXPECT_EQ(recs.value(key).ok, allOk ? 1 : 0) << "ROI " << i;
                }
            }
            // models trained side by side judge as those trained one after the other
            if (threads == 1)
                oneThread = seen;
            else
                EXPECT_EQ(seen, oneThread) << what;
            // the frames show both verdicts, so that the comparison covers both
            EXPECT_GT(ngRois, 3) << what;
            EXPECT_GT(okRois, 10) << what;
            // A global that outlives the rig, so it is reset before the next pass or test.
            gisGrayHue = 0;
        }
    }
    cv::setNumThreads(threadsBefore);
}
