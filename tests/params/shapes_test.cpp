#include "core/globals.h"
#include "core/imagegeometry.h"
#include "params/circle.h"
#include "params/polygon.h"
#include "params/rect.h"
#include "support/screensize.h"

#include <QImage>
#include <QPainter>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <opencv2/core.hpp>
#include <random>
#include <type_traits>
#include <vector>

static_assert(std::is_trivially_copyable_v<ClustomRect>);
static_assert(std::is_trivially_copyable_v<Circle>);
static_assert(std::is_trivially_copyable_v<RePolygon>);

namespace {

class Shapes : public ::testing::Test {
    mmtest::ScopedScreenSize screen{1024, 768};
};

Circle ring(int cx, int cy, int r, int inner = 0)
{
    Circle c;
    c.centerX = cx;
    c.centerY = cy;
    c.radius = r;
    c.innerRadius = inner;
    c.UpdateRect();
    return c;
}

// Constructs T in storage pre-filled with `fill` and returns the bytes.
template <typename T>
std::vector<unsigned char> constructedBytes(unsigned char fill)
{
    auto storage = std::make_unique<std::aligned_storage_t<sizeof(T), alignof(T)>>();
    std::memset(static_cast<void*>(storage.get()), fill, sizeof(T));
    T* t = new (storage.get()) T();
    std::vector<unsigned char> bytes(sizeof(T));
    std::memcpy(bytes.data(), static_cast<const void*>(t), sizeof(T));
    return bytes;
}

template <typename T>
void expectDefinedBytes()
{
    // whatever lay in the memory before, a new shape has the same bytes, padding included
    EXPECT_EQ(constructedBytes<T>(0x00), constructedBytes<T>(0xab));
    EXPECT_EQ(constructedBytes<T>(0x00), constructedBytes<T>(0xff));
}

cv::Mat fromRows(std::initializer_list<std::initializer_list<int>> rows)
{
    cv::Mat m(int(rows.size()), int(rows.begin()->size()), CV_8UC1);
    int i = 0;
    for (const auto& r : rows) {
        int j = 0;
        for (int v : r)
            m.at<uchar>(i, j++) = uchar(v ? 255 : 0);
        ++i;
    }
    return m;
}

bool sameMask(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::countNonZero(a != b) == 0);
}

QRgb at(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xffffff; }
constexpr QRgb kYellow = 0xffff00, kMagenta = 0xff00ff, kGreen = 0x00ff00, kWhite = 0xffffff;

QImage canvas()
{
    QImage img(400, 400, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

} // namespace

TEST_F(Shapes, ArePlainValuesWithDefinedBytes)
{
    expectDefinedBytes<ClustomRect>();
    expectDefinedBytes<Circle>();
    expectDefinedBytes<RePolygon>();

    const ClustomRect r;
    EXPECT_TRUE(r.rect.isNull());
    EXPECT_TRUE(r.imageRect.isNull());
    EXPECT_FALSE(r.IsSelected());
    EXPECT_EQ(r.activeHandle, -1);
    const Circle c;
    EXPECT_EQ(c.radius, 0);
    EXPECT_EQ(c.innerRadius, 0);
    EXPECT_EQ(c.centerX, 0);
    EXPECT_EQ(c.activeHandle, -1);
    auto p = std::make_unique<RePolygon>();
    EXPECT_EQ(p->count, 0);
    EXPECT_EQ(p->node, -1);
    EXPECT_FALSE(p->getHand());
    EXPECT_TRUE(p->spareRect.isNull());

    // a copy is the same memory
    auto q = std::make_unique<RePolygon>();
    q->count = 3;
    q->points[2] = QPoint(7, 9);
    q->SetSelected(true);
    auto copy = std::make_unique<RePolygon>(*q);
    EXPECT_EQ(std::memcmp(static_cast<const void*>(copy.get()), static_cast<const void*>(q.get()), sizeof(RePolygon)), 0);
}

TEST_F(Shapes, RectangleHandlesAndSideBands)
{
    const struct { QRect rect; QPoint p; int handle; } cases[] = {
        // (10, 10)-(109, 49): width 100, height 40, side bands 25 in x and 10 in y
        {QRect(QPoint(10, 10), QPoint(109, 49)), {12, 13}, 0},
        {QRect(QPoint(10, 10), QPoint(109, 49)), {107, 12}, 2},
        {QRect(QPoint(10, 10), QPoint(109, 49)), {106, 47}, 4},
        {QRect(QPoint(10, 10), QPoint(109, 49)), {14, 46}, 6},
        {QRect(QPoint(10, 10), QPoint(109, 49)), {29, 29}, 0},   // 19 from the corner on both axes
        {QRect(QPoint(10, 10), QPoint(109, 49)), {30, 29}, 7},   // 20 away: the corner misses, the side band takes it
        {QRect(QPoint(10, 10), QPoint(109, 49)), {34, 30}, 7},
        {QRect(QPoint(10, 10), QPoint(109, 49)), {35, 30}, -1},
        {QRect(QPoint(10, 10), QPoint(109, 49)), {85, 30}, 3},
        {QRect(QPoint(10, 10), QPoint(109, 49)), {84, 30}, -1},
        {QRect(QPoint(10, 10), QPoint(109, 49)), {60, 19}, 1},
        {QRect(QPoint(10, 10), QPoint(109, 49)), {60, 20}, -1},
        {QRect(QPoint(10, 10), QPoint(109, 49)), {60, 40}, 5},
        {QRect(QPoint(10, 10), QPoint(109, 49)), {60, 39}, -1},
        {QRect(QPoint(10, 10), QPoint(109, 49)), {-10, 60}, -1}, // beside the left edge's ends
        // 6 wide: the side band is still 3
        {QRect(QPoint(100, 100), QPoint(105, 300)), {98, 200}, 7},
        {QRect(QPoint(100, 100), QPoint(105, 300)), {97, 200}, -1},
        {QRect(QPoint(100, 100), QPoint(105, 300)), {107, 200}, 3},
        // 400 wide: at most 50
        {QRect(QPoint(100, 100), QPoint(499, 300)), {149, 200}, 7},
        {QRect(QPoint(100, 100), QPoint(499, 300)), {150, 200}, -1},
        {QRect(QPoint(100, 100), QPoint(499, 300)), {300, 149}, 1},
        {QRect(QPoint(100, 100), QPoint(499, 300)), {300, 150}, -1},
    };
    for (const auto& c : cases) {
        ClustomRect r;
        r.rect = c.rect;
        r.SetSelected(true);
        int handle = 99;
        EXPECT_EQ(r.PtInCtrl(c.p, &handle), c.handle >= 0) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(handle, c.handle) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(r.activeHandle, c.handle);
    }
    ClustomRect r;
    r.rect = QRect(QPoint(10, 10), QPoint(109, 49));
    r.activeHandle = 3;
    int handle = 99;
    EXPECT_FALSE(r.PtInCtrl(QPoint(10, 10), &handle));  // not selected: no handles
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(r.activeHandle, -1);
}

TEST_F(Shapes, RectangleResizeMovesTheHandlesCoordinates)
{
    const QRect start(QPoint(100, 100), QPoint(199, 149));
    const struct { int handle; QRect after; bool x, y; } cases[] = {
        {0, QRect(QPoint(105, 97), QPoint(199, 149)), true, true},
        {1, QRect(QPoint(100, 97), QPoint(199, 149)), false, true},
        {2, QRect(QPoint(100, 97), QPoint(204, 149)), true, true},
        {3, QRect(QPoint(100, 100), QPoint(204, 149)), true, false},
        {4, QRect(QPoint(100, 100), QPoint(204, 146)), true, true},
        {5, QRect(QPoint(100, 100), QPoint(199, 146)), false, true},
        {6, QRect(QPoint(105, 100), QPoint(199, 146)), true, true},
        {7, QRect(QPoint(105, 100), QPoint(199, 149)), true, false},
        {8, start, false, false},
        {-1, start, false, false},
    };
    for (const auto& c : cases) {
        ClustomRect r;
        r.rect = start;
        r.dx = r.dy = 77;
        r.Resize(c.handle, QPoint(300, 300), QPoint(305, 297));
        EXPECT_EQ(r.rect, c.after) << c.handle;
        EXPECT_EQ(r.dx, c.x ? 5 : 77) << c.handle;
        EXPECT_EQ(r.dy, c.y ? -3 : 77) << c.handle;
    }
    // nothing is re-ordered while dragging
    ClustomRect r;
    r.rect = start;
    r.Resize(7, QPoint(0, 0), QPoint(150, 0));
    EXPECT_EQ(r.rect.left(), 250);
    EXPECT_EQ(r.rect.right(), 199);
}

TEST_F(Shapes, RectangleImageRectAndMask)
{
    const struct { QRect rect; float sx, sy; QRect image; } cases[] = {
        // the width is the converted width: lrintf(100 / 1.5) = 67, lrintf(50 / 1.5) = 33
        {QRect(QPoint(0, 0), QPoint(99, 49)), 1.5f, 1.5f, QRect(0, 0, 67, 33)},
        // ties go to even: 5 / 2 = 2.5 -> 2, 7 / 2 = 3.5 -> 4, 10 / 2 = 5
        {QRect(QPoint(5, 7), QPoint(14, 16)), 2.0f, 2.0f, QRect(2, 4, 5, 5)},
        {QRect(QPoint(300, 200), QPoint(399, 299)), 1.5f, 1.0546875f, QRect(200, 190, 67, 95)},
    };
    for (const auto& c : cases) {
        ClustomRect r;
        r.rect = c.rect;
        r.setShowA(c.sx, c.sy);
        r.setImageRect();
        EXPECT_EQ(r.imageRect, c.image) << c.rect.x();
        const cv::Mat mask = r.UpdateMask();
        EXPECT_EQ(mask.rows, c.image.height());
        EXPECT_EQ(mask.cols, c.image.width());
        EXPECT_EQ(cv::countNonZero(mask == 255), c.image.width() * c.image.height());
    }
    // a rectangle stored with swapped corners has no pixels instead of a negative-size image
    for (const QRect& swapped : {QRect(QPoint(200, 10), QPoint(100, 60)), QRect(QPoint(10, 60), QPoint(100, 10))}) {
        ClustomRect r;
        r.rect = swapped;
        r.setShowA(1.5f, 1.5f);
        r.setImageRect();
        EXPECT_TRUE(r.UpdateMask().empty());
    }
}

TEST_F(Shapes, RectangleAndRingContainTheirRectangleGrownBy20)
{
    ClustomRect r;
    r.rect = QRect(QPoint(100, 100), QPoint(199, 149));
    const Circle c = ring(150, 150, 50);  // rect (100, 100)-(199, 199)
    const struct { QPoint p; bool inRect, inRing; } cases[] = {
        {{80, 80}, true, true}, {{79, 100}, false, false}, {{219, 169}, true, true},
        {{220, 150}, false, false}, {{150, 169}, true, true}, {{150, 170}, false, true},
        {{150, 219}, false, true}, {{150, 220}, false, false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(r.Contains(k.p), k.inRect) << k.p.x() << "," << k.p.y();
        EXPECT_EQ(c.Contains(k.p), k.inRing) << k.p.x() << "," << k.p.y();
    }
}

TEST_F(Shapes, RingRadiiAreClampedInOrder)
{
    const struct { int cx, cy, r, ri; int radius, inner; QRect rect; } cases[] = {
        {500, 400, 100, 20, 100, 20, QRect(400, 300, 200, 200)},
        {500, 400, 100, 150, 100, 100, QRect(400, 300, 200, 200)},  // inner into 0..radius
        {500, 400, 100, -5, 100, 0, QRect(400, 300, 200, 200)},
        {30, 200, 50, 40, 30, 40, QRect(0, 170, 60, 60)},            // outer clamped to centerX afterwards
        {300, 20, 50, 0, 20, 0, QRect(280, 0, 40, 40)},              // ... and to centerY
    };
    for (const auto& k : cases) {
        const Circle c = ring(k.cx, k.cy, k.r, k.ri);
        EXPECT_EQ(c.radius, k.radius) << k.cx << "," << k.cy;
        EXPECT_EQ(c.innerRadius, k.inner) << k.cx << "," << k.cy;
        EXPECT_EQ(c.rect, k.rect) << k.cx << "," << k.cy;
    }

    // a ring at (30, 200) dragged to radius 50 is clamped to 30; an inner radius of 40 stays and
    // leaves no pixel in the mask
    Circle c = ring(30, 200, 100, 40);
    c.Resize(4, QPoint(0, 0), QPoint(80, 200));
    EXPECT_EQ(c.radius, 30);
    EXPECT_EQ(c.innerRadius, 40);
    EXPECT_EQ(c.rect.left(), 0);
    c.setShowA(1.0f, 1.0f);
    c.setImageRect();
    const cv::Mat mask = c.UpdateMask();
    EXPECT_EQ(mask.size(), cv::Size(60, 60));
    EXPECT_EQ(cv::countNonZero(mask), 0);

    // whichever handle is dragged, the outer circle passes through the pointer
    Circle d;
    d.centerX = 500;
    d.centerY = 400;
    d.Resize(1, QPoint(1, 1), QPoint(560, 480));
    EXPECT_EQ(d.radius, 100);
    d.Resize(6, QPoint(1, 1), QPoint(507, 407));  // sqrt(98) = 9.9 is truncated
    EXPECT_EQ(d.radius, 9);

    // UpdateAll takes centre and radius from rect
    Circle e;
    e.rect = QRect(100, 50, 41, 61);
    e.UpdateAll();
    EXPECT_EQ(e.radius, 20);
    EXPECT_EQ(e.centerX, 120);
    EXPECT_EQ(e.centerY, 70);
    EXPECT_EQ(e.rect, QRect(100, 50, 40, 40));
}

TEST_F(Shapes, RingHandleBand)
{
    Circle c = ring(500, 400, 100);
    c.SetSelected(true);
    const struct { QPoint p; int handle; } cases[] = {
        {{620, 400}, 3},   // d = 120, still in the band
        {{621, 400}, -1},  // d = 121
        {{420, 400}, 7},   // d = 80, the inner end of the band
        {{421, 400}, -1},
        {{500, 300}, 1}, {{519, 300}, 1}, {{500, 500}, 5}, {{481, 501}, 5},
        {{400, 419}, 7}, {{600, 381}, 3},
        {{429, 471}, 0},   // left of and below the centre (screen y grows downward)
        {{429, 329}, 6},   // left and above
        {{571, 471}, 2},   // right and below
        {{571, 329}, 4},   // right and above
        {{500, 400}, -1},
    };
    for (const auto& k : cases) {
        int handle = 99;
        EXPECT_EQ(c.PtInCtrl(k.p, &handle), k.handle >= 0) << k.p.x() << "," << k.p.y();
        EXPECT_EQ(handle, k.handle) << k.p.x() << "," << k.p.y();
        EXPECT_EQ(c.activeHandle, k.handle);
    }
    c.SetSelected(false);
    int handle = 99;
    EXPECT_FALSE(c.PtInCtrl(QPoint(620, 400), &handle));
    EXPECT_EQ(handle, -1);
}

TEST_F(Shapes, RingImageOutlineAndMask)
{
    // image radius 10: a 20 x 20 mask with the disc d^2 < 100 around (10, 10)
    Circle c = ring(100, 100, 20);
    c.setShowA(2.0f, 2.0f);
    c.setImageRect();
    EXPECT_EQ(c.imageRadius, 10);
    EXPECT_EQ(c.imageRect, QRect(40, 40, 20, 20));
    cv::Mat mask = c.UpdateMask();
    ASSERT_EQ(mask.size(), cv::Size(20, 20));
    const struct { int i, j; } px[] = {
        {10, 10}, {10, 0}, {10, 1}, {0, 10}, {1, 10}, {2, 4}, {4, 2}, {10, 14}, {10, 13}, {13, 10}, {19, 10}, {19, 19},
    };
    c.innerRadius = 8;  // image inner radius 4: d^2 < 16 is cut out
    c.setImageRect();
    EXPECT_EQ(c.imageInnerRadius, 4);
    const cv::Mat ringMask = c.UpdateMask();
    for (const auto& k : px) {
        const int d2 = (k.j - 10) * (k.j - 10) + (k.i - 10) * (k.i - 10);
        const uchar disc = d2 < 100 ? 255 : 0, inRing = (d2 >= 16 && d2 < 100) ? 255 : 0;
        EXPECT_EQ(mask.at<uchar>(k.i, k.j), disc) << k.i << "," << k.j;
        EXPECT_EQ(ringMask.at<uchar>(k.i, k.j), inRing) << k.i << "," << k.j;
    }
    EXPECT_EQ(cv::countNonZero(mask) - cv::countNonZero(ringMask), 45);  // the 45 points with d^2 < 16

    // different divisors (1920 x 1080 screen, 1280 x 1024 camera): the image square of a ring at
    // the right screen edge reaches past the frame; the shape keeps what was stored
    Circle edge = ring(1850, 500, 70);
    edge.setShowA(1.5f, 1.0546875f);
    edge.setImageRect();
    EXPECT_EQ(edge.centerX, 1850);
    EXPECT_EQ(edge.radius, 70);
    EXPECT_EQ(edge.imageCenterX, 1233);
    EXPECT_EQ(edge.imageRadius, 57);  // lrintf((46.67 + 66.37) / 2)
    EXPECT_EQ(edge.imageRect.right() + 1, 1290);
    EXPECT_EQ(edge.UpdateMask().size(), cv::Size(114, 114));
    cv::Rect frame, inMask;
    ASSERT_TRUE(clipImageRect(edge.imageRect, 1280, 1024, frame, inMask));
    EXPECT_EQ(frame, cv::Rect(1176, 417, 104, 114));
    EXPECT_EQ(inMask, cv::Rect(0, 0, 104, 114));

    // the image radius never exceeds the image centre
    Circle corner = ring(12, 40, 12);
    corner.setShowA(3.0f, 1.0f);
    corner.setImageRect();
    EXPECT_EQ(corner.imageCenterX, 4);
    EXPECT_EQ(corner.imageRadius, 4);
    EXPECT_EQ(corner.imageRect, QRect(0, 36, 8, 8));
}

TEST_F(Shapes, PolygonVerticesBoundsAndHits)
{
    // one vertex: empty image rectangle at its point, hit rectangle 20 up and left of it
    QPoint one(50, 60);
    RePolygon single(1, &one);
    single.setShowA(1.0f, 1.0f);
    single.setImageRect();
    EXPECT_EQ(single.imageRect, QRect(50, 60, 0, 0));
    EXPECT_EQ(single.rect, QRect(QPoint(30, 40), QPoint(49, 59)));
    EXPECT_TRUE(single.UpdateMask().empty());

    QPoint tri[3] = {{100, 100}, {300, 120}, {180, 260}};
    auto p = std::make_unique<RePolygon>(3, tri);
    p->setShowA(2.0f, 2.0f);
    p->setImageRect();
    EXPECT_EQ(p->imagePoints[1], QPoint(150, 60));
    EXPECT_EQ(p->imageRect, QRect(QPoint(50, 50), QPoint(149, 129)));
    EXPECT_EQ(p->rect, QRect(QPoint(80, 80), QPoint(299, 259)));

    // hits: the lowest vertex within 20, only while selected; freehand polygons too
    int node = 99;
    EXPECT_FALSE(p->PtInCtrl(QPoint(101, 101), &node));
    EXPECT_EQ(node, -1);
    p->SetSelected(true);
    p->SetHand(true);
    EXPECT_TRUE(p->PtInCtrl(QPoint(290, 130), &node));
    EXPECT_EQ(node, 1);
    EXPECT_EQ(p->node, 1);
    QPoint twice[2] = {{100, 100}, {105, 105}};
    RePolygon close(2, twice);
    close.SetSelected(true);
    EXPECT_TRUE(close.PtInCtrl(QPoint(104, 104), &node));
    EXPECT_EQ(node, 0);
    EXPECT_FALSE(close.PtInCtrl(QPoint(125, 100), &node));
    EXPECT_EQ(node, -1);

    // more than the capacity is clamped, a negative count is empty
    std::vector<QPoint> many(9000, QPoint(5, 5));
    auto big = std::make_unique<RePolygon>(9000, many.data());
    EXPECT_EQ(big->count, RePolygon::kMaxPoints);
    auto none = std::make_unique<RePolygon>(-4, many.data());
    EXPECT_EQ(none->count, 0);
}

TEST_F(Shapes, PolygonVertexDragStaysInsideTheScreen)
{
    const struct { QPoint to; bool moved; } cases[] = {
        {{3, 300}, true}, {{2, 300}, false}, {{1021, 300}, true}, {{1022, 300}, false},
        {{500, 2}, false}, {{500, 3}, true}, {{500, 766}, false}, {{500, 765}, true},
    };
    for (const auto& c : cases) {
        QPoint pts[3] = {{100, 100}, {500, 300}, {200, 400}};
        auto p = std::make_unique<RePolygon>(3, pts);
        p->setShowA(4.0f, 4.0f);  // the drag uses the divisors it is given, not these
        p->setImageRect();
        const QRect before = p->imageRect;
        p->Resize(1, QPoint(500, 300), c.to, 2.0f, 2.0f);
        EXPECT_EQ(p->dx, c.to.x() - 500);
        EXPECT_EQ(p->dy, c.to.y() - 300);
        EXPECT_EQ(p->points[1], c.moved ? c.to : QPoint(500, 300)) << c.to.x() << "," << c.to.y();
        const QPoint image(int(lrintf(c.to.x() / 2.0f)), int(lrintf(c.to.y() / 2.0f)));
        EXPECT_EQ(p->imagePoints[1], c.moved ? image : QPoint(125, 75));
        EXPECT_EQ(p->imageRect, before);  // bounds wait for setImageRect
    }
    // a vertex index the polygon does not have changes nothing but the offsets
    QPoint pts[3] = {{100, 100}, {500, 300}, {200, 400}};
    auto p = std::make_unique<RePolygon>(3, pts);
    auto untouched = std::make_unique<RePolygon>(*p);
    p->Resize(3, QPoint(0, 0), QPoint(10, 10), 1.0f, 1.0f);
    p->Resize(-1, QPoint(0, 0), QPoint(10, 10), 1.0f, 1.0f);
    EXPECT_EQ(p->dx, 10);
    p->dx = p->dy = 0;
    EXPECT_EQ(std::memcmp(static_cast<const void*>(p.get()), static_cast<const void*>(untouched.get()), sizeof(RePolygon)), 0);
}

TEST_F(Shapes, PolygonContainsByRectangleWhenSmall)
{
    const struct { int span; QPoint p; bool inside; } cases[] = {
        // hit rectangle 79 wide (span 59): the rectangle answers
        {59, {85, 85}, true}, {59, {130, 150}, true}, {59, {79, 150}, false},
        // 80 x 120: the polygon itself answers, strictly inside
        {60, {85, 85}, false}, {60, {130, 150}, true}, {60, {100, 150}, false}, {60, {101, 150}, true},
    };
    for (const auto& c : cases) {
        QPoint pts[4] = {{100, 100}, {100 + c.span, 100}, {100 + c.span, 200}, {100, 200}};
        auto p = std::make_unique<RePolygon>(4, pts);
        p->setImageRect();
        QPoint q = c.p;
        EXPECT_EQ(p->Contains(q), c.inside) << c.span << ": " << c.p.x() << "," << c.p.y();
    }
}

TEST_F(Shapes, PolygonMaskKeepsOnlyStrictlyInsidePixels)
{
    // a 4 x 3 rectangle of vertices: only the 2 x 1 inner pixels are strictly inside
    QPoint box[4] = {{10, 10}, {14, 10}, {14, 13}, {10, 13}};
    auto p = std::make_unique<RePolygon>(4, box);
    p->setImageRect();
    EXPECT_EQ(p->imageRect, QRect(QPoint(10, 10), QPoint(13, 12)));
    EXPECT_TRUE(sameMask(p->UpdateMask(), fromRows({{0, 0, 0, 0}, {0, 1, 1, 1}, {0, 1, 1, 1}})));

    // a triangle with a slanted edge through pixel centres: those pixels are outline
    QPoint tri[3] = {{0, 0}, {6, 0}, {0, 6}};
    auto t = std::make_unique<RePolygon>(3, tri);
    t->setImageRect();
    EXPECT_TRUE(sameMask(t->UpdateMask(), fromRows({
        {0, 0, 0, 0, 0, 0},
        {0, 1, 1, 1, 1, 0},
        {0, 1, 1, 1, 0, 0},
        {0, 1, 1, 0, 0, 0},
        {0, 1, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0},
    })));
}

TEST(PolygonMask, ScanlineFillEqualsThePerPixelTest)
{
    std::mt19937 rng(20240601);
    auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int checked = 0;
    auto check = [&](const std::vector<QPoint>& pts, const char* kind) {
        const int n = int(pts.size());
        auto poly = std::make_unique<RePolygon>(n, const_cast<QPoint*>(pts.data()));
        poly->setImageRect();
        const cv::Mat fast = poly->UpdateMask();
        const cv::Mat reference = polygonMaskPerPixel(pts.data(), n, poly->imageRect);
        ASSERT_TRUE(sameMask(fast, reference)) << kind << " polygon #" << checked << " with " << n << " vertices";
        // any window, also one reaching past the polygon on every side
        const QRect window = poly->imageRect.adjusted(-3, -2, 4, 5);
        ASSERT_TRUE(sameMask(polygonMaskScanline(pts.data(), n, window), polygonMaskPerPixel(pts.data(), n, window)))
            << kind << " polygon #" << checked << " in a wider window";
        ++checked;
    };
    for (int k = 0; k < 150; ++k) {  // random vertices: mostly self-intersecting
        std::vector<QPoint> pts(size_t(uniform(3, 30)));
        for (auto& q : pts) {
            // Drawn one at a time, the last coordinate first: the order in which a call's arguments are
            // evaluated is the compiler's own, and a seed must give the same polygons with any compiler.
            const int y = uniform(0, 50);
            q = QPoint(uniform(0, 60), y);
        }
        check(pts, "random");
    }
    for (int k = 0; k < 100; ++k) {  // axis-aligned: horizontal edges, collinear runs, touching corners
        std::vector<QPoint> pts;
        const int y0 = uniform(0, 40);  // drawn first, as above
        QPoint q(uniform(0, 40), y0);
        const int legs = 2 * uniform(2, 12);
        for (int i = 0; i < legs; ++i) {
            pts.push_back(q);
            if (i % 2 == 0)
                q.setX(uniform(0, 40));
            else
                q.setY(uniform(0, 40));
        }
        pts.push_back(QPoint(pts.front().x(), q.y()));
        check(pts, "axis-aligned");
    }
    for (int k = 0; k < 60; ++k) {  // stars and spikes: repeated vertices and zero-area edges
        std::vector<QPoint> pts;
        const int n = uniform(5, 24);
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n;
            const int r = (i % 2) ? uniform(2, 10) : uniform(12, 30);
            pts.push_back(QPoint(35 + int(r * cos(a)), 35 + int(r * sin(a))));
            if (uniform(0, 4) == 0)
                pts.push_back(pts.back());
            if (uniform(0, 5) == 0) {
                pts.push_back(QPoint(35, 35));
                pts.push_back(pts[pts.size() - 2]);
            }
        }
        check(pts, "star");
    }
    // a few hand-made degenerate ones
    check({{5, 5}, {20, 5}}, "segment");
    check({{5, 5}, {20, 20}, {35, 35}}, "collinear");
    check({{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}, {20, 0}, {20, 20}, {0, 20}}, "twice round");
    check({{0, 0}, {30, 0}, {30, 30}, {0, 30}, {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}, {0, 30}}, "with hole");
}

TEST_F(Shapes, DrawingOutlinesHandlesAndColours)
{
    // unselected rectangle: the painter's own colour, pen width 3
    {
        QImage img = canvas();
        QPainter painter(&img);
        painter.setPen(QPen(Qt::green, 1));
        ClustomRect r;
        r.rect = QRect(QPoint(100, 100), QPoint(199, 149));
        r.Draw(painter);
        EXPECT_EQ(painter.pen().width(), 1);  // the painter's state is restored
        painter.end();
        EXPECT_EQ(at(img, 150, 100), kGreen);
        EXPECT_EQ(at(img, 150, 101), kGreen);  // 3 pixels wide
        EXPECT_EQ(at(img, 90, 100), kWhite);   // no handles
    }
    // selected rectangle with the top-left corner active: that square yellow, the others and the
    // sides magenta; then with the top side active
    for (int active : {0, 1}) {
        QImage img = canvas();
        QPainter painter(&img);
        painter.setPen(QPen(Qt::green, 1));
        ClustomRect r;
        r.rect = QRect(QPoint(100, 100), QPoint(199, 149));
        r.SetSelected(true);
        r.activeHandle = active;
        r.Draw(painter);
        painter.end();
        EXPECT_EQ(at(img, 90, 100), active == 0 ? kYellow : kMagenta) << active;  // left edge of the top-left square
        EXPECT_EQ(at(img, 209, 100), kMagenta);                                    // top-right square
        EXPECT_EQ(at(img, 100, 159), kMagenta);                                    // bottom-left square
        EXPECT_EQ(at(img, 150, 100), active == 1 ? kYellow : kMagenta) << active;  // top side
        EXPECT_EQ(at(img, 150, 149), kMagenta);                                    // bottom side
    }
    // selected ring: four squares on the outer circle, magenta outline, yellow inner circle
    {
        QImage img = canvas();
        QPainter painter(&img);
        painter.setPen(QPen(Qt::green, 1));
        Circle c = ring(200, 200, 100, 40);
        c.SetSelected(true);
        c.activeHandle = 3;
        c.Draw(painter);
        painter.end();
        EXPECT_EQ(at(img, 290, 200), kYellow);   // left edge of the right square (active)
        EXPECT_EQ(at(img, 190, 100), kMagenta);  // left edge of the top square
        EXPECT_EQ(at(img, 200, 160), kYellow);   // top of the inner circle
        EXPECT_EQ(at(img, 250, 250), kWhite);    // inside the ring: no fill
        EXPECT_EQ(at(img, 271, 129), kMagenta);  // on the outer circle, away from the squares
    }
    // polygons: vertex squares unless freehand, the active vertex yellow
    for (bool hand : {false, true}) {
        QImage img = canvas();
        QPainter painter(&img);
        painter.setPen(QPen(Qt::green, 1));
        QPoint tri[3] = {{100, 100}, {300, 100}, {200, 300}};
        auto p = std::make_unique<RePolygon>(3, tri);
        p->SetSelected(true);
        p->SetHand(hand);
        p->node = 1;
        p->Draw(painter);
        painter.end();
        EXPECT_EQ(at(img, 200, 100), kMagenta) << hand;  // an edge
        EXPECT_EQ(at(img, 90, 105), hand ? kWhite : kMagenta) << hand;
        EXPECT_EQ(at(img, 290, 105), hand ? kWhite : kYellow) << hand;
    }
}
