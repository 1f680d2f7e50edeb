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
    [](const ::testing::TestParamInfo<Shape>& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

}  // namespace
