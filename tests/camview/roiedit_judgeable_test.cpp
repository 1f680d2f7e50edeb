// Every shape the editor keeps is one the judgement takes: each shape drawn, reshaped or nudged to
// the smallest the editor keeps is saved and then judged, not refused for its size or its pixels
// (at this view's scale a ring of radius 6 holds 69 image pixels and a 10 x 10 rectangle drawn as
// a quadrilateral about 60, where the smallest rectangle holds 70).
#include "roieditrig.h"

#include "core/judgeablerows.h"
#include "support/testsupport.h"

#include <functional>
#include <vector>
#include <opencv2/core.hpp>

namespace {

constexpr int kSpan = CammerWidget::kMinRoiSpan;

class JudgeableShapeTest : public RoiEditTest {
public:
    // The gestures the table's cases make.
    using RoiEditTest::drag;
    using RoiEditTest::drawRect;
    using RoiEditTest::para;
    using RoiEditTest::edit;
    using RoiEditTest::view;
    void SetUp() override
    {
        RoiEditTest::SetUp();
        para.isSpotAlg = 0;  // a defect area, judged
        para.isDetectEnabled[0] = 1;
        win->resultState = 3;
    }
    void ring(QPoint a, QPoint b)
    {
        win->drawTool = 4;
        drag(a, b);
    }
    void nudge(int object, int step, int n)
    {
        for (int i = 0; i < object; ++i)
            view->SlotChangeObject();
        for (int i = 0; i < n; ++i)
            view->SlotSize(step);
    }
protected:
    // What the judgement says of detection 0 once the editor saved it: empty when it is judged.
    QString judgedAfterSave()
    {
        mmtest::ModalAnswer yes(1, 2);  // the missing template's word, then the save question
        editor->SlotSaveData();
        return view->setupFaultWhy(0);
    }
};

// A case's name as gtest takes it: its words joined by "_".
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
}

struct Shape {
    const char* name;
    std::function<void(JudgeableShapeTest&)> draw;
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

class SmallestKept : public JudgeableShapeTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(SmallestKept, IsJudged)
{
    GetParam().draw(*this);
    ASSERT_EQ(count(), 1) << "the editor keeps the shape";
    EXPECT_EQ(edit().shapeJudgeable(0, 0, view->editMasks[0][0], view->screenScaleX, view->screenScaleY),
              CammerSingleton::RoiUsable);
    EXPECT_EQ(judgedAfterSave(), QString());
    EXPECT_TRUE(CammerSingleton::enoughPixels(view->runMasks[0][0], view->screenScaleX, view->screenScaleY));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SmallestKept,
    ::testing::Values(
        Shape{"rectangle of 10 x 10", [](JudgeableShapeTest& t) { t.drawRect({100, 100}, {100 + kSpan, 100 + kSpan}); }},
        Shape{"quadrilateral of 10 x 10",
              [](JudgeableShapeTest& t) {
                  t.para.rectToQuad = 1;
                  t.drawRect({100, 100}, {100 + kSpan, 100 + kSpan});
              }},
        Shape{"ring dragged over 11 x 11", [](JudgeableShapeTest& t) { t.ring({300, 300}, {311, 311}); }},
        Shape{"ring dragged over 11 x 11 at the top left corner", [](JudgeableShapeTest& t) { t.ring({3, 3}, {14, 14}); }},
        Shape{"ring's radius dragged onto its centre",
              [](JudgeableShapeTest& t) {
                  t.ring({800, 300}, {1000, 500});
                  t.drag({1000, 400}, {900, 400}, 8);
              }},
        Shape{"ring's radius nudged to nothing",
              [](JudgeableShapeTest& t) {
                  t.ring({800, 300}, {1000, 500});
                  t.nudge(0, 3, 20);
              }},
        Shape{"ring's inner radius nudged onto a small outer one",
              [](JudgeableShapeTest& t) {
                  t.ring({300, 300}, {311, 311});
                  t.nudge(1, 0, 20);
              }},
        Shape{"rectangle's corner dragged onto the opposite one",
              [](JudgeableShapeTest& t) {
                  t.drawRect({300, 300}, {600, 500});
                  t.drag({600, 500}, {300, 300}, 8);
              }}),
    caseName<Shape>);

// Every way of moving a kept shape keeps it one the judgement takes: a move that would leave it
// fewer pixels than the smallest rectangle grows it to that or is put back (the operator told),
// and a copy that would be squeezed at the screen's edge is not made.
struct Move {
    const char* name;
    std::function<void(JudgeableShapeTest&)> make;  // the ROIs, the first one selected
    std::function<void(JudgeableShapeTest&)> move;  // the move, checked after each step
    int steps;
    bool refused;  // the operator is told the shape is not kept
    int count;     // ROIs afterwards
};

void PrintTo(const Move& m, std::ostream* os) { *os << m.name; }

// A flat triangle of about 300 screen pixels, 201 wide, its third vertex `rise` below the first:
// judgeable where it stands, a pixel's move or a vertex's nudge from too few pixels.
void triangle(JudgeableShapeTest& t, int j, int rise)
{
    QPoint points[3] = {{400, 400 + 50 * j}, {600, 400 + 50 * j}, {400, 400 + 50 * j + rise}};
    CammerSingleton& s = t.edit();
    s.polygon[0][j] = RePolygon(3, points);
    s.shapeType[0][j] = CammerSingleton::ShapePolygon;
    s.roiCount[0] = j + 1;
    // Its first vertex nudged a pixel out, as the operator would place it: the view builds its mask.
    t.view->setCurRoi(j);
    t.view->editObject = 0;
    t.view->SlotSize(1);
    t.view->setCurRoi(0);
}

class EachMove : public JudgeableShapeTest, public ::testing::WithParamInterface<Move> {};

TEST_P(EachMove, KeepsTheShapeJudgeable)
{
    const Move& m = GetParam();
    m.make(*this);
    ASSERT_EQ(view->currentRoi, 0);
    mmtest::ModalAnswer answers(1, 2 * m.steps);
    for (int step = 0; step < m.steps; ++step) {
        m.move(*this);
        for (int j = 0; j < count(); ++j)
            EXPECT_EQ(edit().shapeJudgeable(0, j, view->editMasks[0][j], view->screenScaleX, view->screenScaleY),
                      CammerSingleton::RoiUsable)
                << "area " << j + 1 << " after step " << step + 1;
    }
    EXPECT_EQ(count(), m.count);
    const QString refused = gaLanStr[judgeablerows::kRowShapeRefused][gLan].arg(kSpan);
    EXPECT_EQ(answers.texts().contains(refused), m.refused) << answers.texts().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Moves, EachMove,
    ::testing::Values(
        Move{"a triangle's vertex nudged onto the line of the others",
             [](JudgeableShapeTest& t) {
                 triangle(t, 0, 3);
                 t.nudge(2, 0, 0);  // the third vertex
             },
             [](JudgeableShapeTest& t) { t.view->SlotSize(0); }, 3, true, 1},
        Move{"the smallest rectangle moved a pixel at a time",
             [](JudgeableShapeTest& t) {
                 t.drawRect({100, 100}, {100 + kSpan, 100 + kSpan});
                 t.view->moveMode = 1;
             },
             [](JudgeableShapeTest& t) {
                 t.view->SlotMoveR();
                 t.view->SlotMoveB();
             },
             6, false, 1},
        Move{"the smallest rectangle's corner nudged a pixel at a time",
             [](JudgeableShapeTest& t) { t.drawRect({100, 100}, {100 + kSpan, 100 + kSpan}); },
             [](JudgeableShapeTest& t) {
                 t.view->SlotSize(3);
                 t.view->SlotSize(2);
             },
             6, false, 1},
        Move{"all areas moved a pixel at a time",
             [](JudgeableShapeTest& t) {
                 triangle(t, 0, 3);
                 triangle(t, 1, 3);
                 t.view->moveMode = 2;
             },
             [](JudgeableShapeTest& t) {
                 t.view->SlotMoveR();
                 t.view->SlotMoveB();
             },
             6, true, 2},
        Move{"a triangle copied into the corner",
             [](JudgeableShapeTest& t) { triangle(t, 0, 3); },
             [](JudgeableShapeTest& t) { t.view->SlotCopyArea({1915, 1075}); }, 1, true, 1},
        Move{"the smallest rectangle copied into the corner",
             [](JudgeableShapeTest& t) { t.drawRect({100, 100}, {100 + kSpan, 100 + kSpan}); },
             [](JudgeableShapeTest& t) { t.view->SlotCopyArea({1915, 1075}); }, 1, false, 2}),
    caseName<Move>);

}  // namespace
