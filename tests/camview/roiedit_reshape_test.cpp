// Reshaping keeps the size that drawing asks for: a rectangle's corner or edge dragged onto or
// past the opposite one, or nudged there, and a ring's radius dragged onto its centre, nudged to
// nothing or overtaken by its inner radius, stop at the smallest shape drawing makes, a ring at the
// smallest that holds the pixels the judgement needs. The saved ROI keeps that size in PARAM.db and
// has those pixels.
#include "roieditrig.h"

#include "support/sqlshell.h"
#include "support/testsupport.h"

#include <QProcess>
#include <vector>
#include <opencv2/core.hpp>

namespace {

constexpr int kReshapeSpan = CammerWidget::kMinRoiSpan;  // 10 screen pixels
constexpr int kLeast = kReshapeSpan / 2;                 // the inner radius stays this far inside
// The smallest ring at this view's scale (1.5 and 1.05 screen pixels per image pixel): the one whose
// mask holds the 70 image pixels of the smallest rectangle (radius 5 holds 45, radius 6 holds 69).
constexpr int kSmallestRing = 7;

QString roiRow(const QString& name)
{
    return mmtest::sqlShellText(QStringLiteral("PARAM.db"), QStringLiteral("select value from cammer0 where name = '%1'").arg(name))
        .trimmed();
}

// One step of a reshape: a finger dragging from a handle to a point, or a nudge button pressed
// n times (step k: 0 "+10" / "Y -1", 1 "+1" / "X -1", 2 "-1" / "Y +1", 3 "-10" / "X +1") after
// `object` presses of the object button.
struct Step {
    QPoint from, to;
    int object = 0, k = 0, n = 0;
};
Step handle(QPoint from, QPoint to) { return Step{from, to}; }
Step nudges(int object, int k, int n) { return Step{{}, {}, object, k, n}; }

struct Collapse {
    const char* name;
    bool ring;
    std::vector<Step> steps;
    QRect rect;         // the rectangle afterwards (screen)
    int radius, inner;  // the ring afterwards
};

void PrintTo(const Collapse& c, std::ostream* os) { *os << c.name; }

class ReshapeTest : public RoiEditTest {
protected:
    void run(const std::vector<Step>& steps)
    {
        for (const Step& s : steps) {
            if (s.n == 0) {
                drag(s.from, s.to, 8);
                continue;
            }
            for (int i = 0; i < s.object; ++i)
                view->SlotChangeObject();
            for (int i = 0; i < s.n; ++i)
                view->SlotSize(s.k);
        }
    }
};

class Reshape : public ReshapeTest, public ::testing::WithParamInterface<Collapse> {};

TEST_P(Reshape, StopsAtTheSmallestShapeDrawingMakesAndSavesIt)
{
    const Collapse& c = GetParam();
    para.isSpotAlg = 0;
    para.isDetectEnabled[0] = 1;
    win->resultState = 3;
    if (c.ring) {
        win->drawTool = 4;
        drag({800, 300}, {1000, 500});  // centre (900, 400), radius 100
    } else {
        drawRect({300, 300}, {600, 500});
    }
    ASSERT_EQ(count(), 1);
    run(c.steps);

    CammerSingleton& s = edit();
    if (c.ring) {
        EXPECT_EQ(s.circle[0][0].radius, c.radius) << c.name;
        EXPECT_EQ(s.circle[0][0].innerRadius, c.inner) << c.name;
    } else {
        EXPECT_EQ(s.rect[0][0].rect, c.rect) << c.name;
    }

    // Saved: the running set, its mask with pixels to judge, and the row of PARAM.db.
    {
        mmtest::ModalAnswer yes(1, 2);  // the missing template's word, then the save question
        editor->SlotSaveData();
        EXPECT_EQ(yes.texts().value(1), gaLanStr[72][gLan]);
    }
    const cv::Mat& mask = view->runMasks[0][0];
    ASSERT_FALSE(mask.empty()) << c.name;
    EXPECT_TRUE(CammerSingleton::enoughPixels(mask, view->screenScaleX, view->screenScaleY)) << c.name;
    const QStringList f = roiRow(QStringLiteral("ROI0-0")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (c.ring) {
        // "... 0 <centre x> <centre y> <inner * 65536 + radius>"
        const qint64 radii = f.value(f.size() - 1).toLongLong();
        EXPECT_EQ(radii % 65536, c.radius) << c.name;
        EXPECT_EQ(radii / 65536, c.inner) << c.name;
    } else {
        // "... 0 <left> <top> <right> <bottom>"
        const QStringList corners = f.mid(f.size() - 4);
        EXPECT_EQ(corners, QStringList({QString::number(c.rect.left()), QString::number(c.rect.top()),
                                        QString::number(c.rect.right()), QString::number(c.rect.bottom())}))
            << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Collapses, Reshape,
    ::testing::Values(
        // The rectangle (300, 300)-(600, 500): handle 4 is its bottom-right corner, 0 its top-left
        // corner, 1 its top edge.
        Collapse{"corner onto the opposite corner", false, {handle({600, 500}, {300, 300})},
                 QRect(QPoint(300, 300), QPoint(300 + kReshapeSpan, 300 + kReshapeSpan)), 0, 0},
        Collapse{"corner past the opposite corner", false, {handle({300, 300}, {700, 650})},
                 QRect(QPoint(600 - kReshapeSpan, 500 - kReshapeSpan), QPoint(600, 500)), 0, 0},
        Collapse{"edge onto the opposite edge", false, {handle({450, 300}, {450, 500})},
                 QRect(QPoint(300, 500 - kReshapeSpan), QPoint(600, 500)), 0, 0},
        Collapse{"corner nudged onto the opposite corner", false,
                 {nudges(1, 1, 400), nudges(0, 0, 300)},  // bottom-right "X -1", then "Y -1"
                 QRect(QPoint(300, 300), QPoint(300 + kReshapeSpan, 300 + kReshapeSpan)), 0, 0},
        // The ring: handle 3 on its outer circle right of the centre.
        Collapse{"radius dragged onto the centre", true, {handle({1000, 400}, {900, 400})}, QRect(), kSmallestRing, 0},
        Collapse{"radius nudged by -10 to nothing", true, {nudges(0, 3, 20)}, QRect(), kSmallestRing, 0},
        Collapse{"inner radius nudged onto the outer one", true, {nudges(1, 0, 20)}, QRect(), 100, 100 - kLeast},
        Collapse{"outer radius nudged below the inner one", true,
                 {nudges(1, 0, 6), nudges(2, 3, 6)},  // inner radius 60; the outer one -10 six times
                 QRect(), 40, 40 - kLeast}),
    [](const ::testing::TestParamInfo<Collapse>& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST_F(ReshapeTest, AShapeAtTheScreenEdgeKeepsItsSizeToo)
{
    // A rectangle against the left edge whose right edge is dragged to the edge, and a ring whose
    // centre is nudged into the top-left corner: both stay inside the screen at the smallest size.
    drawRect({3, 300}, {200, 500});
    run({handle({200, 400}, {0, 400})});
    EXPECT_EQ(edit().rect[0][0].rect, QRect(QPoint(3, 300), QPoint(3 + kReshapeSpan, 500)));

    // A zero-size rectangle stored by an earlier version at the right edge, nudged: it grows to
    // the smallest size inside the screen, its fixed edge giving way.
    edit().rect[0][0].rect = QRect(QPoint(1915, 500), QPoint(1915, 500));
    run({nudges(1, 3, 1)});  // bottom-right "X +1"
    EXPECT_EQ(edit().rect[0][0].rect, QRect(QPoint(1917 - kReshapeSpan, 500), QPoint(1917, 500 + kReshapeSpan)));

    edit().roiCount[0] = 0;
    tap({1700, 1000});
    win->drawTool = 4;
    drag({100, 100}, {140, 140});
    ASSERT_EQ(count(), 1);
    run({nudges(2, 0, 200), nudges(0, 1, 200)});  // the centre: "Y -1", then "X -1", 200 times each
    const Circle& c = edit().circle[0][0];
    EXPECT_EQ(c.radius, kSmallestRing);
    EXPECT_GE(c.rect.left(), 3);
    EXPECT_GE(c.rect.top(), 3);
}

}  // namespace
