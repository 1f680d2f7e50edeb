// The ROI editor while the machine keeps cycling: nothing the running cycle does (an NG that
// latches, a detection run, a template capture, a later NG) discards what the operator drew or
// puts another picture under the page than the one it names; the editor's own boxes never take
// over a box that is already asking; the move-mode button stays within reach of a finger.
#include "editorrig.h"

#include "camview/parametersets.h"
#include "core/globals.h"
#include "params/wizardpara.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"

#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <opencv2/core.hpp>

namespace {

bool same(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a.reshape(1) != b.reshape(1)) == 0;
}

// A rectangle the operator drew into the mould detection's editing set of camera 1.
constexpr QRect kDrawn(QPoint(400, 300), QPoint(700, 500));

void drawInto(CammerWidget& v, CammerSingleton& s)
{
    const int n = s.roiCount[1];
    s.roiType[1][n] = 0;
    s.shapeType[1][n] = CammerSingleton::ShapeRect;
    s.rect[1][n].rect = kDrawn;
    s.rect[1][n].setShowA(v.screenScaleX, v.screenScaleY);
    s.rect[1][n].setImageRect();
    v.editMasks[1][n] = s.rect[1][n].UpdateMask();
    s.param1[1][n] = 45;
    s.param2[1][n] = 100;
    s.param3[1][n] = 3;
    s.roiCount[1] = n + 1;
}

class LatchWhileEditing : public EditorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LatchWhileEditing, TheDrawnRoiIsSavedByYes)
{
    const bool duringQuestion = GetParam();
    buildEditor();
    ASSERT_TRUE(win->openParamDatabase());
    openForArea();
    ASSERT_EQ(gSource, 0);
    ASSERT_EQ(win->editDetect, 1);
    drawInto(*win->cameraWidgets[0], *sets[0][1]);

    if (!duringQuestion) {
        // The NG latches while the operator draws: the editor turns to its NG page.
        latchMould({0});
        ASSERT_EQ(win->resultState, 2);
        EXPECT_EQ(gSource, 1);
        EXPECT_EQ(sets[0][1]->roiCount[1], 1) << "the drawn ROI left the editor";
        // Back on the template page ("Live<->Temp") the drawing is still there.
        editor->setSource(0);
        ASSERT_EQ(gSource, 0);
        EXPECT_EQ(sets[0][1]->roiCount[1], 1) << "the template page brought the running set back";
        // Every NG action ("Re-detected", "Don't Detect", "Add As Temp") saves first.
        mmtest::ModalAnswer yes(1);
        editor->SlotSaveData();
        EXPECT_EQ(yes.texts(), QStringList{gaLanStr[72][gLan]});
    } else {
        // "End Set" asks; the NG latches while the question waits; then the operator says yes.
        bool asking = false;
        std::unique_ptr<mmtest::ModalAnswer> yes;
        QTimer::singleShot(0, [&] {
            asking = mmtest::ModalAnswer::openModalBox() == chooseBox.get();
            latchMould({0});
            yes = std::make_unique<mmtest::ModalAnswer>(1);
        });
        editor->SlotReturn();
        EXPECT_TRUE(asking) << "no save question was open when the NG latched";
        ASSERT_TRUE(yes);
        EXPECT_EQ(yes->answered(), 1);
        EXPECT_EQ(win->resultState, 2);
        EXPECT_FALSE(editor->isHidden()) << "with the NG latched the editor stays on its NG page";
    }
    ASSERT_EQ(sets[0][0]->roiCount[1], 1) << "the running set did not get the drawn ROI";
    EXPECT_EQ(sets[0][0]->rect[1][0].rect, kDrawn);
    QSqlQuery q(win->paramQuery);
    ASSERT_TRUE(q.exec(QStringLiteral("select value from cammer0 where name='ROI1-0'")));
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(q.value(0).toString().endsWith(QStringLiteral("0 400 300 700 500"))) << q.value(0).toString().toStdString();
    const QStringList set = ofKind(QStringLiteral("set"));
    ASSERT_EQ(set.size(), 1);
    EXPECT_TRUE(set[0].contains(gaLanStr[80][gLan].arg(gaLanStr[74][gLan]).arg(1).arg(QString()))) << set[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Latch, LatchWhileEditing, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WhileTheSaveQuestionIsOpen" : "WhileDrawing");
                         });

// Edits declined at "End Set" stay in the editing set until the editor opens again: a new
// opening, by area setting or by a latched NG, starts from what the machine judges with.
TEST_F(EditorTest, AnEditorOpenedAfreshStartsFromTheRunningSets)
{
    buildEditor();
    for (bool byNg : {false, true}) {
        SCOPED_TRACE(byNg ? "opened by an NG" : "opened for area setting");
        openForArea();
        drawInto(*win->cameraWidgets[0], *sets[0][1]);
        {
            mmtest::ModalAnswer no(0);
            editor->SlotReturn();  // "no": the edits stay in the editing set, the editor closes
        }
        ASSERT_TRUE(editor->isHidden());
        ASSERT_EQ(sets[0][1]->roiCount[1], 1);
        if (byNg) {
            latchMould({0});
            ASSERT_EQ(gSource, 1);
        } else {
            openForArea();
        }
        EXPECT_EQ(sets[0][1]->roiCount[1], 0) << "a new opening shows what the machine judges with";
        win->StartDetect();
        editor->Restart();
    }
}

// Detection runs, template captures and later NG frames while the editor shows a picture of its
// own: the picture stays, and what the page offers to add is what it shows.
TEST_F(EditorTest, TheCycleNeverPutsAnotherPictureUnderThePage)
{
    buildEditor(1);
    CammerWidget* v = win->cameraWidgets[0];
    v->rawBuffer = frame(0, 500);
    openForArea();
    ASSERT_EQ(gSource, 0);
    const cv::Mat shownTemplate = v->templateFrame(1, 0).clone();
    ASSERT_TRUE(same(v->displayBuffer, shownTemplate));

    // A detection run, OK and NG, evaluates the live frame: the template stays on the page.
    for (bool verdict : {true, false}) {
        judge(0, {verdict});
        win->RunAlgorithm(0, 1);
        EXPECT_TRUE(same(v->displayBuffer, shownTemplate)) << "after a run judged " << verdict;
    }
    // A capture into another detection leaves the page; into the shown slot it shows the new
    // template there.
    v->SaveReTrainImage(0);
    EXPECT_TRUE(same(v->displayBuffer, shownTemplate));
    v->rawBuffer = frame(0, 501);
    v->SaveReTrainImage(1);
    EXPECT_TRUE(same(v->displayBuffer, v->rawBuffer)) << "the shown slot holds the captured frame now";
    EXPECT_TRUE(same(v->templateFrame(1, 0), v->rawBuffer));

    // The live page takes the run's frame as before.
    editor->setSource(1);
    v->rawBuffer = frame(0, 502);
    judge(0, {true});
    win->RunAlgorithm(0, 1);
    EXPECT_TRUE(same(v->displayBuffer, v->rawBuffer));

    // The recent NG page: a later NG takes the ring slot shown; "Add As Temp" adds the frame shown.
    v->setRecentNgFrame(1, 0, frame(0, 600));
    v->recentNgCount[1] = 10;  // the next NG goes to slot 0
    editor->setSource(2);
    ASSERT_EQ(gSource, 2);
    const cv::Mat seen = v->displayBuffer.clone();
    ASSERT_TRUE(same(seen, frame(0, 600)));
    v->alignedBuffer = frame(0, 700);
    v->setDetectType(DT_MANUAL);
    judge(0, {false});
    win->RunAlgorithm(0, 1);
    ASSERT_TRUE(same(v->recentNgFrame(1, 0), frame(0, 700))) << "the ring moved on";
    EXPECT_TRUE(same(v->displayBuffer, seen));
    const int free = v->templateCount[1];
    mmtest::ModalAnswer yes(1);
    editor->SlotAddTemp();
    ASSERT_EQ(v->templateUsed[1][free], 1);
    EXPECT_TRUE(same(v->templateFrame(1, free), seen)) << "the template is not the frame the operator looked at";
}

// A box the editor opens while the shared one asks something else: its own box, the shared one
// keeps its question and takes its own answer.
TEST_F(EditorTest, TheEditorNeverTakesOverABoxThatIsAsking)
{
    buildEditor(1);
    openForArea();
    QStringList asked;
    QString outerAfter;
    QTimer::singleShot(0, [&] {
        mmtest::ModalAnswer answer(0, 1);
        editor->SlotDeleteAllROI();  // "Be sure to delete all the areas?", answered no
        asked = answer.texts();
        outerAfter = chooseBox->question;
        chooseBox->noButton->click();
    });
    chooseBox->setText(QStringLiteral("Be sure to resample the template?"));
    EXPECT_EQ(chooseBox->exec(), 0);
    EXPECT_EQ(asked, QStringList{gaLanStr[67][gLan]});
    EXPECT_EQ(outerAfter, QStringLiteral("Be sure to resample the template?"));
}

// "Hide Set" is pressed where it stands, with the editor's column at the right edge (its usual
// place) and at the left one.
TEST_F(EditorTest, TheMoveModeButtonIsWithinReachBesideTheColumn)
{
    buildEditor(1);
    CammerWidget* v = win->cameraWidgets[0];
    v->buildPanel();
    win->show();
    openForArea();
    win->ChangeCammer();  // the edited camera fills the screen
    drawInto(*v, *sets[0][1]);
    v->setCurRoi(0);
    sets[0][1]->rect[1][0].SetSelected(true);
    v->fineTuneButton->setChecked(true);
    v->ShowHideROIPara();
    ASSERT_TRUE(v->moveAllButton->isVisible());
    for (bool left : {false, true}) {
        if (left)
            editor->SlotShowHide();
        ASSERT_EQ(editor->panelOnLeft, left);
        const QPoint centre = v->moveAllButton->mapTo(win.get(), v->moveAllButton->rect().center());
        QWidget* under = win->childAt(centre);
        ASSERT_EQ(under, v->moveAllButton) << "column at the " << (left ? "left" : "right");
        const QString before = v->moveAllButton->text();
        QTest::mouseClick(under, Qt::LeftButton);
        EXPECT_NE(v->moveAllButton->text(), before) << "the press did not reach the button";
    }
}

// The size hints' legend (its captions at the view's left, above the bottom row) stays clear of the
// editor's column on either side.
TEST_F(EditorTest, TheLegendIsNotUnderTheColumn)
{
    buildEditor(1);
    CammerWidget* v = win->cameraWidgets[0];
    win->show();
    openForArea();
    win->ChangeCammer();
    for (bool left : {false, true}) {
        if (editor->panelOnLeft != left)
            editor->SlotShowHide();
        for (int y = v->height() - 200; y < v->height() - 60; y += 10) {
            const QPoint at = v->mapTo(win.get(), QPoint(v->legendLeft + 2, y));
            const QWidget* under = win->childAt(at);
            EXPECT_FALSE(under && (under == editor || editor->isAncestorOf(under)))
                << "column at the " << (left ? "left" : "right") << ", y " << y;
        }
    }
}

}  // namespace
