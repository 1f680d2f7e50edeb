// The ROI parameter panel on the shown view: where its block goes, slider ranges and captions by
// type, packed halves, type cycling, nudges, the next ROI under the finger, syncs.
#include "roieditrig.h"

#include "engine/param_roi.h"
#include "mainwin/rizudovezo.h"
#include "widgets/colorbutton.h"
#include "widgets/slider.h"
#include "support/screensize.h"
#include "support/touch.h"

#include <QLabel>
#include <functional>

namespace {

// Drives the ROI editor by touch on the shown view and checks what the parameter panel does in
// return: its place, hidden rows, ranges, captions and button texts. Each test draws a ROI first,
// which also selects it, then reads the panel's widgets and the ROI store that edit() returns,
// indexed by detection and then by ROI. The two sides must agree: sliders and buttons write into
// the store, while a test that changes the store or the enabled types directly calls
// ShowHideROIPara() before it reads the panel. The flags in para decide which types the type
// button can offer.
QString text(int row) { return gaLanStr[row][gLan]; }

class Panel : public RoiEditTest {
protected:
    // The flag is cleared after the base set-up, so it is the value in force when the test body
    // draws.
    void SetUp() override
    {
        RoiEditTest::SetUp();
        para.isSpotAlg = 0;  // new ROIs are defect ROIs: one slider row
    }
    // The same slot starts and ends the drawing: the first call opens polygon mode, each tap adds
    // a vertex, and the second call closes the shape into a ROI.
    void polygon(std::initializer_list<QPoint> points)
    {
        editor->SlotDrawPloygn();
        for (QPoint p : points)
            tap(p);
        editor->SlotDrawPloygn();
    }
    // The sensitivity slider is the top row of the block, so its top edge stands for the position
    // of the whole block.
    int firstRow() const { return view->sliderSensitivity->geometry().top(); }
};

TEST_F(Panel, TheBlockGoesAboveBelowOrInsideTheRoi)
{
    // This comes to 908, the top expected when no place above, below or inside the ROI will do.
    const int fallback = 1080 - 70 - 102;
    struct Case {
        const char* what;
        std::function<void()> draw;
        int top;
    };
    // The tops follow from 102 pixels of block and a gap of 20. Above a rectangle starting at 400
    // that gives 399 - 122 = 277. A rectangle from 50 to 200 has no room above, so the block
    // starts at 220. One from 50 to 1030 leaves room on neither side, so it starts inside at 69.
    // The ring's centre is at y 540, which gives 418.
    const Case cases[] = {
        {"above a rectangle", [this] { this->drawRect({300, 400}, {600, 600}); }, 399 - 102 - 20},
        {"below a rectangle at the top", [this] { this->drawRect({300, 50}, {600, 200}); }, 200 + 20},
        {"inside a tall rectangle", [this] { this->drawRect({300, 50}, {600, 1030}); }, 49 + 20},
        {"inside a tall ring, above its centre",
         [this] {
             this->win->drawTool = 4;
             this->drag({400, 40}, {1400, 1040});
         },
         540 - 122},
        {"in a gap between polygon rows",
         [this] { this->polygon({{100, 50}, {800, 60}, {800, 1000}, {100, 1030}}); }, 1000 - 122},
        {"default for a polygon without a gap",
         [this] {
             // The vertices zigzag with at most 100 pixels of height between neighbours, less than
             // the 122 the block needs with its gap, so no pair of rows can hold it.
             this->polygon({{100, 50}, {300, 150}, {100, 250}, {300, 350}, {100, 450}, {300, 550}, {100, 650},
                         {300, 750}, {100, 850}, {300, 950}, {100, 1030}});
         },
         fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptying the list makes every case draw ROI 0; otherwise the count below would grow with
        // each case.
        edit().roiCount[0] = 0;
        c.draw();
        ASSERT_EQ(count(), 1);
        ASSERT_EQ(view->currentRoi, 0);
        EXPECT_EQ(firstRow(), c.top);
        EXPECT_FALSE(view->sliderSensitivity->isHidden());
        EXPECT_TRUE(view->sliderArea->isHidden()) << "defect ROIs show one slider";
        // The button row right under the slider, inside the screen.
        EXPECT_EQ(view->funcButton->geometry().top(), c.top + 50);
        EXPECT_LE(view->funcButton->geometry().bottom(), 1080);
        // The right edge is 1384 in every case: only the height of the block follows the ROI, not
        // its horizontal place.
        EXPECT_EQ(view->sliderSensitivity->geometry().right(), 1920 / 2 + 424);
    }
}

// On the 1024 x 768 screen the view stands beside the editor's column: the panel's rows run
// across the view, its buttons in two rows and fine tuning's in a third. Every widget it shows
// lies whole on the screen, in the view, clear of the column, and is reached by touch.
class SmallPanel : public Panel {
protected:
    // As a fixture member it is constructed before SetUp() runs, so the set-up already happens at
    // the small size, and it lasts until the fixture is destroyed.
    mmtest::ScopedScreenSize small{1024, 768};
};

TEST_F(SmallPanel, EveryWidgetOfThePanelIsReachedBesideTheColumn)
{
    win->setGeometry(0, 0, 1024, 768);
    win->show();
    win->resultState = 3;
    editor->Reset(false);
    ASSERT_EQ(gSource, 0);
    ASSERT_LE(view->geometry().right(), editor->x()) << "the view beside the column";
    const int d = win->editDetect;  // the detection the editor opened on
    drawRect({250, 250}, {450, 400});
    ASSERT_EQ(count(d), 1);
    // Fine tuning has to be on before the widgets are counted, because its row of moves is part of
    // what must be reachable.
    ASSERT_TRUE(mmtest::tap(view->fineTuneButton));
    ASSERT_TRUE(view->fineTuneButton->isChecked());
    int shown = 0;
    // Direct children only, so a slider is checked as one widget whatever parts it is built from.
    for (QWidget* w : view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isHidden() || !(w->inherits("QAbstractButton") || w->inherits("QComboBox") || w->inherits("QAbstractSlider")))
            continue;
        ++shown;
        // Mapped into the window's coordinates, to be compared with the column's left edge.
        const QRect at(w->mapTo(win.get(), QPoint(0, 0)), w->size());
        EXPECT_FALSE(mmtest::touchPoint(w).isNull()) << w->metaObject()->className() << " at " << at.x() << "," << at.y();
        EXPECT_LT(at.right(), editor->x()) << w->metaObject()->className() << " clear of the column";
    }
    // The lower bound keeps the loop from passing just because few or no widgets were shown.
    EXPECT_GE(shown, 16) << "a slider, the type, the next ROI, the part and its steps, the bottom row, the moves";
    const int left = edit().rect[d][0].rect.left();
    ASSERT_TRUE(mmtest::tap(view->moveRightButton));
    EXPECT_GT(edit().rect[d][0].rect.left(), left);
    const int p1 = edit().param1[d][0];
    ASSERT_TRUE(mmtest::tap(view->sliderSensitivity->plusButton));
    // One touch on the slider's plus button must reach the stored parameter, and by exactly one.
    EXPECT_EQ(edit().param1[d][0], p1 + 1);
}

TEST_F(Panel, NoSelectionHidesTheRowsAndResetsMoveModeAndObject)
{
    drawRect({300, 400}, {600, 600});
    EXPECT_FALSE(view->fineTuneButton->isHidden());
    // Both are set to non-zero values by hand, so the zeros after deselecting prove a reset.
    view->moveMode = 1;
    view->editObject = 1;
    tap({1500, 900});
    EXPECT_EQ(view->currentRoi, -1);
    EXPECT_TRUE(view->sliderSensitivity->isHidden());
    EXPECT_TRUE(view->objectButton->isHidden());
    EXPECT_TRUE(view->fineTuneButton->isHidden());
    EXPECT_EQ(view->moveMode, 0);
    EXPECT_EQ(view->editObject, 0);
    EXPECT_EQ(view->moveAllButton->text(), text(12));
}

TEST_F(Panel, RangesAndCaptionsOfTheElevenTypes)
{
    // The three entries of lo, hi and caption belong to the sensitivity, area and minimum size
    // sliders, in that order; captions and typeText are rows of gaLanStr.
    const struct {
        int type;
        int lo[3], hi[3];
        int caption[3];
        int typeText;
    } cases[] = {
        {0, {0, 0, 1}, {100, 1000, 10}, {23, 24, 22}, 25},
        {1, {0, 0, 0}, {999999, 999999, 255}, {13, 14, 10}, 15},
        {2, {0, 0, 0}, {255, 255, 255}, {16, 16, 16}, 17},
        {3, {0, 0, 0}, {100, 10, 10}, {16, 16, 16}, 21},
        {4, {0, 0, 0}, {255, 50000, 50000}, {11, 13, 14}, 392},
        {5, {0, 0, 0}, {255, 50000, 50000}, {10, 13, 14}, 393},
        {6, {0, 0, 0}, {100, 50000, 255}, {362, 24, 16}, 398},
        {7, {0, 0, 1}, {255, 100, 100}, {10, 627, 22}, 521},
        {8, {0, 0, 1}, {255, 100, 100}, {11, 627, 22}, 626},
        {9, {0, 0, 0}, {255, 255, 255}, {743, 745, 747}, 710},
        {10, {1, 1, 1}, {2, 2, 2}, {16, 16, 16}, 583},
    };
    drawRect({300, 400}, {600, 600});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        edit().roiType[0][0] = c.type;
        int p1 = 0, p2 = 0, p3 = 0;
        // One ROI is reused for all types, so the defaults replace the values of the type before,
        // which may lie outside the new ranges.
        CammerWidget::GetFuncInitParam(c.type, p1, p2, p3);
        edit().param1[0][0] = p1;
        edit().param2[0][0] = p2;
        edit().param3[0][0] = p3;
        view->ShowHideROIPara();
        Slider* sliders[3] = {view->sliderSensitivity, view->sliderArea, view->sliderMinWH};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(sliders[k]->minimum(), c.lo[k]) << k;
            EXPECT_EQ(sliders[k]->maximum(), c.hi[k]) << k;
            EXPECT_EQ(sliders[k]->objectName(), text(c.caption[k])) << k;
        }
        EXPECT_EQ(view->funcButton->text(), text(c.typeText));
        // These types keep two values in one parameter, and only they need the button that
        // switches between the halves.
        const bool packed = c.type == 1 || c.type == 7 || c.type == 8 || c.type == 9;
        EXPECT_EQ(!view->paramSwitchButton->isHidden(), packed);
    }
    int p1 = 0, p2 = 0, p3 = 0;
    // Type 11 is past the last one: the call reports failure but still fills in a value, 45.
    EXPECT_FALSE(CammerWidget::GetFuncInitParam(11, p1, p2, p3));
    EXPECT_EQ(p1, 45);
}

TEST_F(Panel, PackedHalvesChangeOnlyTheirOwnBits)
{
    drawRect({300, 400}, {600, 600});
    CammerSingleton& s = edit();
    // Colour spots: red maximum changed, red minimum kept.
    s.roiType[0][0] = ROI_COLOR_SPOT;
    // The low half holds 5 and the high half 100. The panel shows the low half first, and writing
    // 200 to the high half must leave the 5 in place.
    s.param1[0][0] = (100 << 16) | 5;
    view->ShowHideROIPara();
    EXPECT_EQ(view->sliderSensitivity->value(), 5);
    view->SlotChangeParaShow();
    EXPECT_EQ(view->sliderSensitivity->value(), 100);
    EXPECT_EQ(view->sliderSensitivity->objectName(), text(742));
    view->sliderSensitivity->setValue(200);
    EXPECT_EQ(s.param1[0][0], (200 << 16) | 5);
    // Spot: grey bytes of param3.
    s.roiType[0][0] = ROI_SPOT;
    // 12800 is 50 << 8 with a low byte of 0, so the low byte takes 7 first and the high byte goes
    // from 50 to 60 afterwards.
    s.param3[0][0] = 12800;
    // The high half was on show for the previous type; after this call the sliders edit the low
    // part again.
    view->ShowHideROIPara();
    view->sliderMinWH->setValue(7);
    EXPECT_EQ(s.param3[0][0], (50 << 8) | 7);
    view->SlotChangeParaShow();
    EXPECT_EQ(view->sliderMinWH->value(), 50);
    view->sliderMinWH->setValue(60);
    EXPECT_EQ(s.param3[0][0], (60 << 8) | 7);
    // Counts: halves of param2.
    s.roiType[0][0] = ROI_WHITE_COUNT;
    // 6553601 is 100 * 65536 + 1: the low half reads 1 and the high half 100.
    s.param2[0][0] = 6553601;
    view->ShowHideROIPara();
    EXPECT_EQ(view->sliderArea->value(), 1);
    view->sliderArea->setValue(5);
    EXPECT_EQ(s.param2[0][0], (100 << 16) | 5);
    view->SlotChangeParaShow();
    EXPECT_EQ(view->sliderArea->objectName(), text(628));
    view->sliderArea->setValue(90);
    EXPECT_EQ(s.param2[0][0], (90 << 16) | 5);
}

TEST_F(Panel, ADefectFilterSizeOutsideItsRangeIsPulledIntoIt)
{
    drawRect({300, 400}, {600, 600});
    // With nothing selected, the slider can be moved to 5 without a ROI as its target.
    view->setCurRoi(-1);
    view->sliderMinWH->setValue(5);
    view->setCurRoi(0);
    edit().roiType[0][0] = ROI_DEFECT;
    edit().param3[0][0] = 20;
    view->ShowHideROIPara();
    // The stored 20 itself becomes 10, the upper end of the range; the limit is not just a matter
    // of display.
    EXPECT_EQ(edit().param3[0][0], 10);
}

TEST_F(Panel, TheTypeButtonStepsThroughTheEnabledTypesWithTheirDefaults)
{
    drawRect({300, 400}, {600, 600});
    EXPECT_TRUE(view->funcButton->isHidden()) << "only defect enabled";
    para.isSpotAlg = 1;
    para.isWhiteNum = 1;
    view->ShowHideROIPara();
    EXPECT_FALSE(view->funcButton->isHidden());
    // The ROI starts as a defect ROI, so the first click gives the spot type; the fourth shows
    // that the cycle wraps round.
    const int expected[] = {ROI_SPOT, ROI_WHITE_COUNT, ROI_DEFECT, ROI_SPOT};
    for (int type : expected) {
        view->funcButton->click();
        EXPECT_EQ(edit().roiType[0][0], type);
    }
    EXPECT_EQ(edit().param3[0][0], 12800);
    // One flag left: the cycle comes back to the ROI's type and resets its parameters.
    para.isDefectAlg = 0;
    para.isWhiteNum = 0;
    // A value other than the default of 80, so that the reset can be seen.
    edit().param1[0][0] = 3;
    view->SlotChangeFunc();
    EXPECT_EQ(edit().roiType[0][0], ROI_SPOT);
    EXPECT_EQ(edit().param1[0][0], 80);
    // Similarity takes 0 for the two parameters it leaves alone.
    para.isSimilarity = 1;
    view->SlotChangeFunc();
    EXPECT_EQ(edit().roiType[0][0], ROI_SIMILARITY);
    EXPECT_EQ(edit().param2[0][0], 0);
}

TEST_F(Panel, NudgesMoveCornersRadiiCentreAndVerticesWithTheirTexts)
{
    // The buttons act on the selected object: for a rectangle first the top-left corner, then the
    // bottom-right one. Two presses take (300, 400) to (299, 399).
    drawRect({300, 400}, {600, 600});
    EXPECT_EQ(view->objectButton->text(), text(30));
    view->add10Button->click();  // top-left y - 1
    view->add1Button->click();   // x - 1
    EXPECT_EQ(edit().rect[0][0].rect.topLeft(), QPoint(299, 399));
    view->SlotChangeObject();
    EXPECT_EQ(view->objectButton->text(), text(29));
    view->sub10Button->click();  // bottom-right x + 1
    EXPECT_EQ(edit().rect[0][0].rect.bottomRight(), QPoint(601, 600));

    tap({1700, 1000});  // deselects: the object is the first part again
    edit().roiCount[0] = 0;
    win->drawTool = 4;
    drag({800, 300}, {1000, 500});
    const int r = edit().circle[0][0].radius;
    EXPECT_EQ(view->add10Button->text(), QStringLiteral("+10"));
    EXPECT_EQ(view->objectButton->text(), text(26));
    view->add10Button->click();
    EXPECT_EQ(edit().circle[0][0].radius, r + 10);
    // A ring has three objects, with the centre as the third, so the third change of object
    // returns to 0. The same button adds 10 to a radius but moves the centre up by 1, and its text
    // changes accordingly.
    view->SlotChangeObject();
    EXPECT_EQ(view->objectButton->text(), text(28));
    view->SlotChangeObject();
    EXPECT_EQ(view->objectButton->text(), text(27));
    EXPECT_EQ(view->add10Button->text(), QStringLiteral("Y -1"));
    const int cy = edit().circle[0][0].centerY;
    view->add10Button->click();
    EXPECT_EQ(edit().circle[0][0].centerY, cy - 1);
    view->SlotChangeObject();
    EXPECT_EQ(view->editObject, 0);
}

TEST_F(Panel, RoiSwitchStepsThroughTheRoisUnderTheLastTouch)
{
    // The first two rectangles share the area from 500 to 600, which holds the touch at (550,
    // 550). The third lies apart, so stepping must go 0, 1, 0 and leave it out.
    drawRect({300, 300}, {600, 600});
    drawRect({500, 500}, {800, 800});
    drawRect({1200, 200}, {1400, 400});
    tap({1700, 1000});  // deselect
    press({550, 550});
    release({550, 550});
    ASSERT_EQ(view->currentRoi, 0);
    view->nextRoiButton->click();
    EXPECT_EQ(view->currentRoi, 1);
    EXPECT_TRUE(edit().rect[0][1].IsSelected());
    EXPECT_FALSE(edit().rect[0][0].IsSelected());
    view->nextRoiButton->click();
    EXPECT_EQ(view->currentRoi, 0);
}

TEST_F(Panel, SyncParamCopiesTheParametersToRoisOfTheSameType)
{
    drawRect({300, 300}, {600, 600});
    drawRect({900, 300}, {1200, 600});
    // ROI 1 was drawn last and is the current one, so the copy must run from it to ROI 0.
    edit().param1[0][1] = 77;
    view->syncParamButton->click();
    EXPECT_EQ(edit().param1[0][0], 77);
}

} // namespace

