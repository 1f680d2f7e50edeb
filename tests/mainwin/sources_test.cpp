// The editor's image sources: record pictures in pages of 100 (symbolic links are no pictures),
// stepping and its wrap, an empty folder, the recent-NG ring, refused detections and the refused
// password for the template source under NG.
#include "editorrig.h"

#include "core/globals.h"
#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>

namespace {

// Gives each test an editor that already shows the first record page. Names and times rise
// together, so the picture at index k of the newest-first list is p(249 - k): index 0 is p249,
// index 249 is p000.
class RecordPages : public EditorTest {
protected:
    void SetUp() override
    {
        // The base fixture must be ready before buildEditor() can use it.
        EditorTest::SetUp();
        buildEditor();
        // 250 pictures, picture i i seconds newer than picture i-1, and a link.
        const QString ng = win->alarmDirs[0][1][0].path();
        // A day back, so that even the newest picture, 249 seconds later, lies in the past.
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        for (int i = 0; i < 250; ++i) {
            // Padding to three digits makes name order equal to time order.
            const QString path = ng + QStringLiteral("/p%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
            mmtest::writeFile(path, "jpg");
            QFile f(path);
            f.open(QIODevice::ReadWrite);
            // Times are set by hand because files written in one loop can end up with the same
            // time, which would leave their order open. The file has to be open for this.
            f.setFileTime(base.addSecs(i), QFileDevice::FileModificationTime);
        }
        // The target is relative to the link's own folder, so the link resolves to a real picture.
        // Its name ends in .jpg, so a filter on names alone would let it in.
        QFile::link(QStringLiteral("p000.jpg"), ng + QStringLiteral("/zlink.jpg"));
        win->resultState = 3;
        editor->Reset(false);
        // The pictures lie in the folder of camera 0 and detection 1, so both are selected before
        // setSource(4) reads the list.
        editor->detectBox->setCurrentIndex(1);
        win->shownCamera = 0;
        editor->setSource(4);
    }
};

TEST_F(RecordPages, ListNewestFirstInPagesOfAHundredWithoutLinks)
{
    EXPECT_EQ(editor->picCount, 250);
    EXPECT_EQ(editor->picName, QStringLiteral("p249"));
    EXPECT_EQ(editor->picIsOk, 0);
    // 250 pictures need three pages, the last one only half full.
    ASSERT_EQ(editor->rangeBox->count(), 3);
    EXPECT_EQ(editor->rangeBox->itemText(0), QStringLiteral("1~100"));
    // The label gives the full range of the page, even though the last picture has index 249.
    EXPECT_EQ(editor->rangeBox->itemText(2), QStringLiteral("201~300"));
    EXPECT_FALSE(editor->picFiles.contains(QStringLiteral("zlink.jpg")));
}

// `from` and `to` are indexes into the whole list, not into the page.
struct StepCase {
    int page, from;
    bool next;
    int to;
};

// RecordPages already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class RecordSteps : public RecordPages, public ::testing::WithParamInterface<StepCase> {};

TEST_P(RecordSteps, WrapInsideTheirPage)
{
    const StepCase c = GetParam();
    editor->rangeBox->setCurrentIndex(c.page);
    // Set after the page, so that a change of page cannot move the starting point again.
    editor->picIndex = c.from;
    (c.next ? editor->nextPictureButton : editor->prevPictureButton)->click();
    EXPECT_EQ(editor->picIndex, c.to);
    EXPECT_EQ(editor->picName, QStringLiteral("p%1").arg(249 - c.to, 3, 10, QLatin1Char('0')));
}

// Page 2 covers the indexes 200 to 249, so a step on from 249 returns to 200 and a step back from
// 200 goes to 249, not 299. The full pages wrap at their own ends, 0 and 99 or 100 and 199.
INSTANTIATE_TEST_SUITE_P(Table, RecordSteps,
                         ::testing::Values(StepCase{2, 249, true, 200}, StepCase{2, 200, false, 249},
                                           StepCase{0, 99, true, 0}, StepCase{0, 0, false, 99},
                                           StepCase{1, 150, true, 151}, StepCase{1, 100, false, 199},
                                           StepCase{0, 5, false, 4}));

TEST_F(EditorTest, AnEmptyRecordFolderHasOnePageAndNothingToStep)
{
    buildEditor();
    openForArea();
    editor->setSource(3);
    EXPECT_EQ(editor->picCount, 0);
    EXPECT_EQ(editor->picIsOk, 1);
    // One page stays in the box even with nothing to list.
    ASSERT_EQ(editor->rangeBox->count(), 1);
    EXPECT_EQ(editor->rangeBox->itemText(0), QStringLiteral("1~100"));
    EXPECT_TRUE(editor->picName.isEmpty());
    editor->nextPictureButton->click();
    // With a count of 0 there is no index to wrap to, so the step leaves it where it was.
    EXPECT_EQ(editor->picIndex, 0);
}

TEST_F(EditorTest, TheRecentNgRingStepsOverItsTenSlots)
{
    buildEditor();
    openForArea();
    CammerWidget* v = win->cameraWidgets[0];
    const int d = win->editDetect;
    // Each slot gets a frame made with its own value, so the picture on display can be traced back
    // to one slot.
    for (int k = 0; k < 10; ++k)
        v->setRecentNgFrame(d, k, frame(0, 300 + k));
    // The count goes on past the ten slots. 15 means the ring has been round once and every slot
    // holds a frame, so stepping covers all ten and not 15.
    v->recentNgCount[d] = 15;
    editor->setSource(2);
    EXPECT_EQ(v->recentNgIndex, 0);
    QList<int> seen;
    // Eleven steps from slot 0 go once round the ring and one further, which shows the wrap from 9
    // to 0.
    for (int i = 0; i < 11; ++i) {
        editor->nextPictureButton->click();
        seen << v->recentNgIndex;
    }
    EXPECT_EQ(seen, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}));
    // The comparison marks each differing pixel, so a count of 0 means the display equals slot 1.
    EXPECT_EQ(cv::countNonZero(v->displayBuffer != v->recentNgFrame(d, 1)), 0);
    editor->prevPictureButton->click();
    editor->prevPictureButton->click();
    // From slot 1 two steps back go over 0 to 9, the wrap in the other direction.
    EXPECT_EQ(v->recentNgIndex, 9);
}

TEST_F(EditorTest, RefusedDetectionsWarnAndKeepTheEditedDetection)
{
    para.sysFunc = 1;
    para.moldSide = 0;
    para.isDetectEnabled[0] = 1;
    para.isDetectProd = 1;
    gDNum = 4;
    buildEditor(1);
    // Set once more, so that four detections apply whatever buildEditor() did to the global.
    gDNum = 4;
    win->resultState = 3;
    editor->Reset(false);
    const int before = win->editDetect;
    {
        // One answerer for each refusal, in a block of its own, so that it is gone before the next
        // box opens.
        mmtest::ModalAnswer confirm(1);
        editor->detectBox->setCurrentIndex(2);
        EXPECT_EQ(confirm.text(), gaLanStr[752][1]);
    }
    EXPECT_EQ(win->editDetect, before);
    // The box has already moved to entry 2 when the refusal comes, so it has to be put back to
    // match the edited detection.
    EXPECT_EQ(editor->detectBox->currentIndex(), before);
    // Product detection off: the product detection jumps to index 1.
    para.isDetectProd = 0;
    // Moves away from entry 0 first: a combo box reports only a real change, so choosing the
    // current entry again would test nothing.
    editor->detectBox->setCurrentIndex(1);
    {
        mmtest::ModalAnswer confirm(1);
        editor->detectBox->setCurrentIndex(0);
        EXPECT_EQ(confirm.text(), gaLanStr[118][1]);
    }
    EXPECT_EQ(editor->detectBox->currentIndex(), 1);
    EXPECT_EQ(win->editDetect, 1);
}

TEST_F(EditorTest, ARefusedPasswordForTheTemplateSourceKeepsTheLivePage)
{
    para.isPswUsed = 1;
    buildEditor();
    latchMould({0});
    ASSERT_EQ(gSource, 1);
    win->rightsLevel = Unlogged;
    editor->cameraBox->setCurrentIndex(0);
    editor->sourceBox->setCurrentIndex(0);  // no password box answers: refused
    EXPECT_EQ(gSource, 1);
    // The box must go back with the refusal; otherwise it would name a source that is not on
    // display.
    EXPECT_EQ(editor->sourceBox->currentIndex(), 1);
    EXPECT_TRUE(outActive(2));               // the alarm stays
    EXPECT_TRUE(shown(editor->reCheckButton));
    EXPECT_FALSE(shown(editor->drawRectButton));
    // Granted: the template page, the alarm output off.
    win->rightsLevel = PrimaryUser;
    editor->sourceBox->setCurrentIndex(0);
    EXPECT_EQ(gSource, 0);
    EXPECT_FALSE(outActive(2));
}

}  // namespace

TEST_F(EditorTest, ChoosingADetectionNamesItsSyncTargetOnTheSyncButton)
{
    para.isDetectProd = 1;
    buildEditor();
    // The copy buttons belong to the view's panel and are looked up only after it is built.
    win->cameraWidgets[0]->buildPanel();
    openForArea();
    ASSERT_EQ(gSource, 0);
    ColorButton* sync = win->cameraWidgets[0]->syncRoiButton;
    ASSERT_NE(sync, nullptr);
    // Standard function: the product detection copies to the mould detection and back.
    const int first = 1 - editor->detectBox->currentIndex();
    for (const int d : {first, 1 - first}) {
        editor->detectBox->setCurrentIndex(d);
        EXPECT_EQ(win->editDetect, d);
        // The button names the target and not the detection being edited: for 0 it shows row 754,
        // for 1 row 753.
        EXPECT_EQ(sync->text(), gaLanStr[787][gLan].arg(gaLanStr[d == 0 ? 754 : 753][gLan])) << d;
    }
}

// Opening the editor on the template page names the detection the copy button copies to, beside
// "sync param", and the copy asks in the operator's language.
TEST_F(EditorTest, OpeningNamesTheSyncTargetAndTheCopyAsksInTheOperatorsLanguage)
{
    const int savedLan = gLan;
    buildEditor();
    CammerWidget* v = win->cameraWidgets[0];
    v->buildPanel();
    for (int lan = 0; lan < 4; ++lan) {
        gLan = lan;
        // Opened afresh in each language, because the button's text is set on opening.
        editor->Restart();
        openForArea();
        ASSERT_EQ(gSource, 0);
        ASSERT_EQ(win->editDetect, 1);  // the mould detection (product detection off) copies to the product's
        EXPECT_EQ(v->syncRoiButton->text(), gaLanStr[787][lan].arg(gaLanStr[753][lan])) << lan;
        EXPECT_NE(v->syncRoiButton->text(), v->syncParamButton->text()) << lan;
        // Answers 0 to the question; the test needs only its text.
        mmtest::ModalAnswer no(0);
        v->SlotSyncROI();
        // The question names the source first and then the target, row 754 to row 753, while the
        // button names the target alone.
        EXPECT_EQ(no.text(), gaLanStr[788][lan].arg(gaLanStr[754][lan], gaLanStr[753][lan])) << lan;
    }
    gLan = savedLan;
}
