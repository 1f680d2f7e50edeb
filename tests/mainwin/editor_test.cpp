// The ROI editor's column: its size and place, the page rules by source, NG latch and camera
// count, the edited detection Reset picks, and the button states of the drawing modes.
#include "editorrig.h"

#include "core/globals.h"
#include "params/wizardpara.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "support/touch.h"

#include <QSize>
#include <tuple>

namespace {

TEST_F(EditorTest, TheColumnIs240By1080AtTheRightEdgeOrAtTheLeft)
{
    buildEditor();
    win->resultState = 3;
    editor->Reset(false);
    EXPECT_EQ(editor->width(), 240);
    EXPECT_EQ(editor->height(), 1080);
    // The column stands 250 px left of the screen's right edge: 1920 - 250 = 1670, which leaves 10
    // px beside its 240.
    EXPECT_EQ(editor->x(), 1670);
    EXPECT_EQ(editor->y(), 0);
    editor->showHideButton->click();
    EXPECT_EQ(editor->x(), 0);
    editor->showHideButton->click();
    EXPECT_EQ(editor->x(), 1670);
    // A source change puts it back to the right.
    editor->showHideButton->click();
    // The click before has moved the column to the left, so the source change has something to
    // undo.
    editor->setSource(1);
    EXPECT_EQ(editor->x(), 1670);
}

TEST_F(EditorTest, ChoicesByCameraCountAndSystemFunction)
{
    buildEditor(1);
    EXPECT_EQ(editor->cameraBox->count(), 1);
    EXPECT_EQ(editor->sourceBox->count(), 5);
    EXPECT_EQ(editor->detectBox->count(), 2);
    EXPECT_EQ(editor->detectBox->itemText(1), QStringLiteral("Mold"));
    // The first argument is the system function, the second the detection count: function 3 gives
    // as many names as it is told, function 1 gives four even for a count of 0, and 4 gives an
    // empty list.
    EXPECT_EQ(DrawROIWidget::detectionNames(1, 0).size(), 4);
    EXPECT_EQ(DrawROIWidget::detectionNames(3, 6).size(), 6);
    EXPECT_TRUE(DrawROIWidget::detectionNames(4, 0).isEmpty());
    auto* two = new RecordingEditor(win.get());
    // Set before the next editor is built, because the camera choices are filled at construction:
    // two cameras give three entries, the last for both together, while one camera has a single
    // entry.
    numCamera = 2;
    auto* twoCams = new RecordingEditor(win.get());
    EXPECT_EQ(twoCams->cameraBox->count(), 3);
    EXPECT_EQ(twoCams->cameraBox->itemText(2), QStringLiteral("All Camera"));
    numCamera = 1;
    delete two;
    delete twoCams;
}

// One page of the editor and what it must show. `ng` stands for a latched NG, and `shown` holds
// one mark per button group, 'x' for shown and '.' for hidden, in the order of the groups in the
// test below.
struct PageCase {
    int source;
    bool ng;
    int cameras;
    // shown: source, camera, detection, page, End Set, drawing, pictures, Delete Temp,
    // Live<->Temp, Add As Temp, Don't Detect / Re-detected
    const char* shown;
};

class EditorPages : public EditorTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(EditorPages, ShowTheButtonsOfTheirSource)
{
    const PageCase c = GetParam();
    buildEditor(c.cameras);
    win->resultState = c.ng ? 2 : 3;
    editor->show();
    // The source is written directly and the page rule called by itself, so that the result does
    // not depend on what setSource does besides.
    gSource = c.source;
    editor->SlotChangePage();
    const QList<QWidget*> groups[] = {
        {editor->sourceBox}, {editor->cameraBox}, {editor->detectBox}, {editor->rangeBox}, {editor->returnButton},
        {editor->drawRectButton, editor->drawCircleButton, editor->drawPolygonButton, editor->drawHandButton,
         editor->copyAreaButton, editor->deleteRoiButton, editor->deleteAllRoiButton},
        {editor->prevPictureButton, editor->nextPictureButton}, {editor->deleteTemplateButton},
        {editor->autoChangeButton}, {editor->addTemplateButton}, {editor->noCheckButton, editor->reCheckButton}};
    QString got;
    for (const auto& g : groups) {
        bool all = true, any = false;
        for (QWidget* w : g) {
            all = all && shown(w);
            any = any || shown(w);
        }
        // A group is shown whole or hidden whole; if just some of its buttons were shown, `all`
        // would be false and `any` true.
        EXPECT_EQ(all, any);
        got += all ? QLatin1Char('x') : QLatin1Char('.');
    }
    EXPECT_EQ(got, QString::fromLatin1(c.shown)) << "source " << c.source << " ng " << c.ng << " cameras " << c.cameras;
    // Never on a page; the show/hide button always.
    for (QWidget* w : {static_cast<QWidget*>(editor->viewTemplateButton), static_cast<QWidget*>(editor->helpButton),
                       static_cast<QWidget*>(editor->showIgnoreButton), static_cast<QWidget*>(editor->ignoreAlarmButton),
                       static_cast<QWidget*>(editor->deleteIgnoreButton)})
        EXPECT_FALSE(shown(w));
    EXPECT_TRUE(shown(editor->showHideButton));
}

// Source 1 shows how the latch changes a page: without it "xx..x......" has End Set after the two
// choices, with it "xx......xxx" has Live<->Temp, Add As Temp and the two NG actions in its place.
// With one camera the second mark turns to '.', as there is no camera to choose. Source -1 shows
// none of the groups.
const PageCase kPages[] = {
    //       s c d p E draw pic del L<>T add skip
    PageCase{0, false, 2, "xxx.xxxx..."}, PageCase{0, true, 2, "xxx.xxxxx.."},
    PageCase{0, false, 1, "x.x.xxxx..."}, PageCase{1, false, 2, "xx..x......"},
    PageCase{1, true, 2, "xx......xxx"}, PageCase{1, true, 1, "x.......xxx"},
    PageCase{2, false, 2, "xxx.x.x..x."}, PageCase{2, true, 1, "x.x.x.x..x."},
    PageCase{3, false, 2, "xxxxx.x...."}, PageCase{4, true, 2, "xxxxx.x...."},
    PageCase{-1, false, 2, "..........."}, PageCase{-1, true, 1, "..........."}};

INSTANTIATE_TEST_SUITE_P(Table, EditorPages, ::testing::ValuesIn(kPages));

// Every page on both screens: each button and choice it shows lies whole on the screen and a
// touch in its middle reaches it; the rows keep their 76 px where they fit (the 1920 x 1080 screen
// up to 13 rows) and are lower where the page has more rows than the screen holds.
class EditorPagesInReach : public EditorTest, public ::testing::WithParamInterface<std::tuple<PageCase, QSize>> {};

TEST_P(EditorPagesInReach, EveryShownRowIsInReach)
{
    const PageCase c = std::get<0>(GetParam());
    const QSize size = std::get<1>(GetParam());
    // The screen size is replaced before the editor is built, so that the column is laid out for
    // it from the start.
    mmtest::ScopedScreenSize small(size.width(), size.height());
    buildEditor(c.cameras);
    win->setGeometry(QRect(QPoint(0, 0), size));
    win->show();
    win->resultState = c.ng ? 2 : 3;
    editor->show();
    // Brought to the front, since a view lying over the column would take the touches meant for
    // its buttons.
    editor->raise();
    gSource = c.source;
    editor->SlotChangePage();
    int rows = 0;
    // Direct children only: the inner widgets of a combo box would otherwise be taken for rows of
    // their own.
    for (QWidget* w : editor->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isHidden() || !(w->inherits("QAbstractButton") || w->inherits("QComboBox")))
            continue;
        rows += w == editor->nextPictureButton ? 0 : 1;  // the two picture buttons share a row
        EXPECT_FALSE(mmtest::touchPoint(w).isNull()) << w->metaObject()->className() << " at " << w->y() << " of "
                                                     << size.height();
    }
    // The show/hide button is on the pages whatever their source, so its height serves as the
    // measure of the row height.
    const int h = editor->showHideButton->height();
    // A row takes 76 px and a gap of 1, with no gap after the last, so n rows need n * 77 - 1.
    // Thirteen need 1000 px and the foot margin, which 1080 holds; on the 768 px screen ten would
    // already need 769, so there the rows have to shrink.
    if (rows * 77 - 1 + DrawROIWidget::kFootMargin <= size.height())
        EXPECT_EQ(h, 76) << rows << " rows keep their size where they fit";
    EXPECT_GE(h, 44) << "a finger's room";
}

// Twelve pages on two screens make 24 cases.
INSTANTIATE_TEST_SUITE_P(Table, EditorPagesInReach,
                         ::testing::Combine(::testing::ValuesIn(kPages),
                                            ::testing::Values(QSize(1920, 1080), QSize(1024, 768))));

// Area setting on the 1024 x 768 screen, two cameras: the template page's fourteen rows stand on
// the screen, and "End Set" touched closes the editor.
TEST_F(EditorTest, OnTheSmallScreenEndSetIsReachedByTouch)
{
    mmtest::ScopedScreenSize small(1024, 768);
    buildEditor(2);
    win->setGeometry(0, 0, 1024, 768);
    win->show();
    openForArea();
    ASSERT_EQ(gSource, 0);
    // The same 250 px offset from the right edge as on the large screen, with the height following
    // the screen.
    EXPECT_EQ(editor->geometry(), QRect(1024 - 250, 0, 240, 768));
    // At full size the fourteen rows would take 1077 px, far beyond 768, so this row is in reach
    // only if the rows were lowered.
    EXPECT_FALSE(mmtest::touchPoint(editor->deleteTemplateButton).isNull()) << "the page's last row";
    ASSERT_TRUE(mmtest::tap(editor->returnButton));
    EXPECT_TRUE(editor->isHidden());
    EXPECT_EQ(gSource, -1);
}

// The state Reset finds and the detection it must choose for editing. `prodOn` goes to
// isDetectEnabled[0], and `ng` decides whether an NG is latched.
struct DetectCase {
    int sysFunc, current, prodOn, moldSide, ng, expected;
};

class EditorResetDetect : public EditorTest, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(EditorResetDetect, PicksTheEditedDetection)
{
    const DetectCase c = GetParam();
    buildEditor(1);
    para.sysFunc = c.sysFunc;
    para.isDetectEnabled[0] = c.prodOn;
    para.moldSide = c.moldSide;
    // The parameters change after the build, so the number of detections is set again by hand to
    // go with the system function.
    gDNum = c.sysFunc == 0 ? 2 : (c.sysFunc == 3 ? 4 : 4);
    win->currentDetect = c.current;
    win->resultState = c.ng ? 2 : 3;
    editor->Reset(false);
    EXPECT_EQ(win->editDetect, c.expected);
    // A latched NG opens on the live page (1), otherwise the template page (0) comes up.
    EXPECT_EQ(gSource, c.ng ? 1 : 0);
}

// In function 0 a current detection 0 gives way to 1 while it is switched off, but stays when an
// NG is latched. In the function 1 rows the result keeps the current detection's place in its pair
// and takes the pair from moldSide: current 3 with side 0 gives 1, current 0 with side 1 gives 2.
INSTANTIATE_TEST_SUITE_P(
    Table, EditorResetDetect,
    ::testing::Values(DetectCase{0, 0, 0, 0, 0, 1}, DetectCase{0, 0, 1, 0, 0, 0}, DetectCase{0, 0, 0, 0, 1, 0},
                      DetectCase{1, 2, 1, 0, 0, 0}, DetectCase{1, 3, 1, 0, 0, 1}, DetectCase{1, 0, 1, 1, 0, 2},
                      DetectCase{1, 1, 0, 1, 0, 3}, DetectCase{2, 2, 0, 2, 0, 3}, DetectCase{2, 1, 0, 2, 0, 1},
                      DetectCase{3, 0, 0, 0, 0, 1}, DetectCase{3, 0, 1, 0, 0, 0}, DetectCase{3, 2, 0, 0, 0, 2}));

TEST_F(EditorTest, ResetCopiesTheRunningSetsAndRestartCloses)
{
    buildEditor();
    sets[0][0]->roiCount[1] = 1;
    sets[0][0]->param1[1][0] = 42;
    // The count differs from the running set's 1, so the check below can tell a copy from edits
    // that were left standing or added to.
    sets[0][1]->roiCount[1] = 7;  // stale edits of an earlier opening
    win->resultState = 3;
    editor->Reset(false);
    // isVisible also needs the parent window to be on the screen; isHidden tells the editor's own
    // state even when the window was not shown.
    EXPECT_TRUE(editor->isVisible() || !editor->isHidden());
    EXPECT_EQ(sets[0][1]->roiCount[1], 1);
    EXPECT_EQ(sets[0][1]->param1[1][0], 42);
    EXPECT_EQ(editor->reCheckTimes, 1);
    editor->Restart();
    EXPECT_TRUE(editor->isHidden());
    EXPECT_EQ(win->resultState, 0);
}

TEST_F(EditorTest, EndSetWithNgLatchedSavesAndStaysOnTheLivePage)
{
    buildEditor();
    latchMould({0});
    ASSERT_EQ(win->resultState, 2);
    ASSERT_FALSE(editor->isHidden());
    EXPECT_EQ(gSource, 1);
    // Moves away from the live page first, so that the return to source 1 is seen to come from
    // SlotReturn. Without a latch the same call closes the editor.
    editor->setSource(2);
    editor->SlotReturn();
    EXPECT_EQ(gSource, 1);
    EXPECT_FALSE(editor->isHidden());
    // The live page has no End Set while the NG is latched, in line with its row in the page
    // table.
    EXPECT_FALSE(shown(editor->returnButton));
}

// The continuous modes and tool state, with the five marks expected for each. `areas` and `copies`
// switch continuous drawing and copying, `tool` is the drawing tool, `hand` is polygonPending.
struct CheckCase {
    int areas, copies, tool;
    bool hand, copyMode;
    // enabled and checked of: rect, circle, polygon, hand, copy
    const char* enabled;
    const char* checked;
};

class EditorCheckable : public EditorTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(EditorCheckable, DrawingButtonsFollowTheMode)
{
    const CheckCase c = GetParam();
    buildEditor(1);
    para.continueArea = c.areas;
    para.continueCopyArea = c.copies;
    win->drawTool = c.tool;
    win->polygonPending = c.hand;
    win->copyAreaMode = c.copyMode;
    editor->setCheckable();
    QString en, ch;
    for (ColorButton* b : {editor->drawRectButton, editor->drawCircleButton, editor->drawPolygonButton,
                           editor->drawHandButton, editor->copyAreaButton}) {
        en += b->isEnabled() ? QLatin1Char('x') : QLatin1Char('.');
        ch += b->isChecked() ? QLatin1Char('x') : QLatin1Char('.');
    }
    EXPECT_EQ(en, QString::fromLatin1(c.enabled));
    EXPECT_EQ(ch, QString::fromLatin1(c.checked));
    // Whether a button can stay pressed depends on its continuous mode alone, not on the tool in
    // use.
    EXPECT_EQ(editor->drawRectButton->isCheckable(), bool(c.areas));
    EXPECT_EQ(editor->copyAreaButton->isCheckable(), bool(c.copies));
}

// With both continuous modes off, a tool and copyMode leave the five buttons enabled and
// unchecked. With continuous drawing on, tool 1 leaves just the rectangle, 4 the circle, and 2 the
// polygon or, with `hand`, the hand button; tool 3 disables all five. Continuous copying locks the
// others only once copyMode is on.
INSTANTIATE_TEST_SUITE_P(
    Table, EditorCheckable,
    ::testing::Values(CheckCase{0, 0, 1, false, true, "xxxxx", "....."}, CheckCase{1, 0, 0, false, false, "xxxxx", "....."},
                      CheckCase{1, 0, 1, false, false, "x....", "x...."}, CheckCase{1, 0, 4, false, false, ".x...", ".x..."},
                      CheckCase{1, 0, 2, false, false, "..x..", "..x.."}, CheckCase{1, 0, 2, true, false, "...x.", "...x."},
                      CheckCase{1, 0, 3, false, false, ".....", "....."}, CheckCase{0, 1, 0, false, true, "....x", "....x"},
                      CheckCase{1, 1, 0, false, true, "....x", "....x"}, CheckCase{0, 1, 0, false, false, "xxxxx", "....."}));

}  // namespace
