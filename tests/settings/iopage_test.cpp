// The input/output and advanced pages: which outputs get an initial-state choice, what the
// system-function choice shows at once, how stored choices read, and the advanced page's
// editors, password fields and buttons.
#include "settingsrig.h"

#include "core/globals.h"
#include "widgets/checkbox.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/edit.h"
#include "widgets/editbox.h"
#include "widgets/textfit.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <memory>

// The smallest text an operator reads at arm's length on the 1920 x 1080 screen.
constexpr int kReadablePixelSize = 14;

// The output index counts from zero, so output 4 is O5. The rows pin one rule: the standard
// function shows four choices, or five with O5 set, whatever the detection count; the
// multi-detection function shows the larger of that number and the detection count. With function
// 3, five detections and O5 set, both give five, so output 5 stays hidden.
TEST_F(SettingsTest, OutputInitialStatesFollowTheFunctionTheDetectionsAndOutputO5)
{
    struct Case {
        int func, detectNum, out5, output;
        bool shown;
    };
    const Case cases[] = {
        {0, 2, 0, 3, true},  {0, 2, 0, 4, false}, {0, 2, 1, 4, true},  {0, 2, 1, 5, false},
        {0, 8, 0, 5, false}, {1, 6, 1, 5, false}, {3, 2, 0, 3, true},  {3, 2, 0, 4, false},
        {3, 2, 1, 4, true},  {3, 6, 0, 5, true},  {3, 6, 0, 6, false}, {3, 8, 0, 7, true},
        {3, 8, 0, 8, false}, {3, 4, 1, 4, true},  {3, 5, 1, 5, false},
    };
    buildCameras(1);
    int built = -1;
    for (const Case& c : cases) {
        // Only a change of function rebuilds the dialog, so the table keeps the rows of one
        // function together. Between rebuilds the same dialog answers, and checkOutputNum() has to
        // take the detection count from the edit copy and O5 from the check box at the moment of
        // the call.
        if (c.func != built) {
            para.sysFunc = c.func;
            rebuildDialog();
            built = c.func;
        }
        editCopy.detectNum = c.detectNum;
        dialog->prodAlarmOut5Check->setChecked(c.out5);
        EXPECT_EQ(dialog->checkOutputNum(c.output), c.shown)
            << "function " << c.func << " detections " << c.detectNum << " O5 " << c.out5 << " output " << c.output;
    }
}

TEST_F(SettingsTest, OutputO5ShowsTheFifthOutputsInitialStateAtOnce)
{
    para.showFactoryParam = 1;
    buildCameras(1);
    open();
    // At this rights level SlotToIO() goes straight to the page, with no code to enter first.
    win->rightsLevel = 2;
    dialog->SlotToIO();
    // The widget names count from zero: outInitState3 is the last choice shown without O5, and O5
    // itself owns outInitState4.
    ASSERT_TRUE(named("outInitState3")->isVisible());
    EXPECT_FALSE(named("outInitState4")->isVisible());
    // click() toggles the box as a touch would, so the choice has to appear without the page being
    // opened again.
    dialog->prodAlarmOut5Check->click();
    EXPECT_TRUE(named("outInitState4")->isVisible());
    EXPECT_FALSE(named("outInitState5")->isVisible());
    dialog->prodAlarmOut5Check->click();
    EXPECT_FALSE(named("outInitState4")->isVisible());
}

TEST_F(SettingsTest, TheFunctionChoiceShowsItsExtrasAtOnceWithoutChangingTheRunningFunction)
{
    buildCameras(1);
    open();
    win->rightsLevel = 2;
    dialog->SlotToIO();
    // Function 0 is running, so the extras start hidden; without this check the later ones could
    // pass on a widget that had been visible all along.
    ASSERT_FALSE(named("moldSide")->isVisible());
    // The item index is the function number itself, as para.sysFunc holds it: 0 standard, 1
    // two-colour, 3 multi-detection.
    dialog->sysFuncCombo->setCurrentIndex(3);  // "multi-Det"
    EXPECT_TRUE(named("customIOButton")->isVisible());
    EXPECT_TRUE(named("ioNameButton")->isVisible());
    EXPECT_FALSE(named("moldSide")->isVisible());
    dialog->sysFuncCombo->setCurrentIndex(1);  // "Two-color"
    EXPECT_TRUE(named("moldSide")->isVisible());
    EXPECT_FALSE(named("customIOButton")->isVisible());
    dialog->sysFuncCombo->setCurrentIndex(0);
    EXPECT_FALSE(named("moldSide")->isVisible());
    EXPECT_EQ(para.sysFunc, 0);
    EXPECT_EQ(para.sysFuncNew, 0);
}

// "Do not use the ejector pin when stopping detection" shares its row with the "IO name" button
// that only the multi-detection function shows: in the standard function the box reaches to the
// dialog's edge and its text keeps a readable size; choosing "multi-Det" hands the room back to
// the button at once, and the text still fits.
TEST_F(SettingsTest, ACheckBoxTakesTheRoomOfAButtonThatIsNotShown)
{
    gLan = 1;
    // A shared_ptr calls its deleter even for a null pointer, so the language goes back to 0 at
    // every exit from the test, also when a failed ASSERT returns early. Otherwise the tests that
    // follow in the same process would run in the wrong language.
    const std::shared_ptr<void> chinese(nullptr, [](void*) { gLan = 0; });
    buildCameras(1);
    rebuildDialog();
    open();
    win->rightsLevel = 2;
    dialog->SlotToIO();
    auto* box = dynamic_cast<CheckBox*>(named("noEjectorWhenStop"));
    ASSERT_TRUE(box && box->isVisible());
    ASSERT_FALSE(named("ioNameButton")->isVisible());
    // grab() paints the box at once, without waiting for the event loop, so the font read below is
    // the one in use after a paint at the present width.
    box->grab();
    // QRect::right() is the last column inside the rectangle, x + width - 1, hence the + 1 to
    // compare it with a width.
    EXPECT_EQ(box->geometry().right() + 1, dialog->width());
    EXPECT_GE(box->font().pixelSize(), 20) << "687 in the standard function";

    dialog->sysFuncCombo->setCurrentIndex(3);
    ASSERT_TRUE(named("ioNameButton")->isVisible());
    box->grab();
    // The gap is measured from the last column of the box: with the button at x 500 the box may
    // end at 490 at most.
    EXPECT_LE(box->geometry().right(), named("ioNameButton")->x() - 10);
    EXPECT_GE(box->font().pixelSize(), kReadablePixelSize);
    // The text may be on one line or wrapped, and each form is measured by its own function
    // against the same room.
    EXPECT_TRUE(box->wrapped() ? wrappedTextFits(box->font(), box->text(), textRoom(box).size())
                               : textFits(box->font(), box->text(), textRoom(box).size()));
}

TEST_F(SettingsTest, StoredChoicesReadAsTheirItemsWithTheirBlanks)
{
    // The values are set before the dialog is built and opened, and each is the zero-based index
    // of an item: comIndex 4 reads as the fifth port, COM5. The leading blanks belong to the item
    // texts, so the comparisons include them.
    para.in4Use = 2;
    para.out4Use = 3;
    para.outInitState[1] = 1;
    para.comIndex = 4;
    para.moldSide = 2;
    para.stopCutOut4 = 1;
    buildCameras(1);
    open();
    EXPECT_EQ(dialog->in4UseCombo->currentText(), QStringLiteral("  Safety"));
    EXPECT_EQ(dialog->out4UseCombo->currentText(), gaLanStr[409][1]);
    EXPECT_EQ(dialog->outInitCombo[1]->currentText(), gaLanStr[211][1]);
    EXPECT_EQ(dialog->outInitCombo[0]->currentText(), gaLanStr[204][1]);
    EXPECT_EQ(dialog->comCombo->currentText(), QStringLiteral("  COM5"));
    EXPECT_EQ(dialog->moldSideCombo->currentText(), gaLanStr[383][1]);
    EXPECT_TRUE(dialog->stopCutOut4Check->isChecked());

    // Every opening shows the edit copy's value again, whatever was touched before.
    dialog->stopCutOut4Check->click();
    dialog->in4UseCombo->setCurrentIndex(0);
    // Neither change is confirmed, so closing and opening again has to bring back the checked box
    // and index 2.
    dialog->hide();
    open();
    EXPECT_TRUE(dialog->stopCutOut4Check->isChecked());
    EXPECT_EQ(dialog->in4UseCombo->currentIndex(), 2);
}

// Zero is a value of its own and is kept, while 1 to 29 become 30 and anything above 9999 becomes
// 9999. The table holds both sides of each limit: 29 gives 30, 30 stays, 9999 stays and 10000
// gives 9999.
TEST_F(SettingsTest, ScreenOffKeepsZeroAndRaisesShortTimesToThirty)
{
    buildCameras(1);
    open();
    const struct {
        int typed, kept;
    } cases[] = {{0, 0}, {1, 30}, {15, 30}, {29, 30}, {30, 30}, {9999, 9999}, {10000, 9999}};
    for (const auto& c : cases) {
        dialog->screenOffBox->setValue(c.typed);
        EXPECT_EQ(dialog->screenOffBox->value(), c.kept) << c.typed;
    }
    dialog->autoLogoutBox->setValue(0);
    EXPECT_EQ(dialog->autoLogoutBox->value(), 0);
}

TEST_F(SettingsTest, PasswordFieldsOpenEmptyButTheNoDetectionRowKeepsItsText)
{
    buildCameras(1);
    open();
    // Rows are the passwords (0 settings, 1 no-detection, 2 alarm) and the two columns are the
    // fields of each. The dialog is hidden and opened without a rebuild, so a text disappears only
    // if the opening clears it.
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 2; ++col)
            dialog->pswEdit[r][col]->setText(QStringLiteral("1234"));
    dialog->groupNameEdit->setText(QStringLiteral("mould7"));
    dialog->hide();
    open();
    for (int col = 0; col < 2; ++col) {
        EXPECT_TRUE(dialog->pswEdit[0][col]->text().isEmpty()) << "settings password";
        EXPECT_EQ(dialog->pswEdit[1][col]->text(), QStringLiteral("1234")) << "no-detection password";
        EXPECT_TRUE(dialog->pswEdit[2][col]->text().isEmpty()) << "alarm password";
        EXPECT_EQ(dialog->pswEdit[0][col]->echoMode(), QLineEdit::Password);
    }
    EXPECT_TRUE(dialog->groupNameEdit->text().isEmpty());
}

TEST_F(SettingsTest, ATouchWhereExitSitsReachesTheImageSaveSettings)
{
    buildCameras(1);
    open();
    win->rightsLevel = 2;
    dialog->SlotToAdvance();
    const QPoint centre = dialog->exitButton->geometry().center();
    QWidget* hit = dialog->childAt(centre);
    // childAt() returns the deepest widget at the point, which may lie inside a button. Climbing
    // to the dialog's direct child gives the control that takes the touch; if nothing is hit, the
    // loop ends with null and the comparison fails.
    while (hit && hit->parentWidget() != dialog)
        hit = hit->parentWidget();
    EXPECT_EQ(hit, dialog->imgSaveSetButton);
    EXPECT_EQ(dialog->imgSaveSetButton->text(), gaLanStr[698][gLan]);
}

TEST_F(SettingsTest, AdvancedPageLoadsItsEditorsAndBoxesFromTheEditCopy)
{
    para.maxOffset = 120;
    para.rotateAngle = 45;
    para.tempNum = 12;
    para.picNumNG = 300;
    para.screenOffTime = 0;
    para.showFactoryParam = 1;
    para.ngTemplate[1] = 1;
    para.useStatistics = 1;
    buildCameras(1);
    // This flag belongs to the main window and not to the parameter set, so it is set once
    // buildCameras() has run and still has to reach the box on opening.
    win->saveTestImages = true;
    open();
    EXPECT_EQ(dialog->maxOffsetBox->value(), 120);
    EXPECT_EQ(dialog->rotateAngleBox->value(), 45);
    EXPECT_EQ(dialog->tempNumBox->value(), 12);
    EXPECT_EQ(dialog->picNumNGBox->value(), 300);
    EXPECT_EQ(dialog->screenOffBox->value(), 0);
    EXPECT_TRUE(dialog->showFactoryCheck->isChecked());
    EXPECT_TRUE(dialog->saveTestImagesCheck->isChecked()) << "from the main window";
    EXPECT_TRUE(static_cast<CheckBox*>(named("ngTemplate1"))->isChecked());
    // The neighbouring template was left alone, which shows that each box reads its own entry of
    // the array.
    EXPECT_FALSE(static_cast<CheckBox*>(named("ngTemplate0"))->isChecked());
    EXPECT_TRUE(static_cast<CheckBox*>(named("useStatistics"))->isChecked());
    // The motion-correction box: 0 is checked, -1 unchecked.
    for (int stored : {0, -1}) {
        dialog->hide();
        // The edit copy and the live set get the same value, so the two agree when the dialog
        // opens. Hiding it first matters, because the controls are loaded on opening.
        editCopy.motionCorrect = stored;
        para.motionCorrect = stored;
        open();
        EXPECT_EQ(dialog->motionCorrectCheck->isChecked(), stored == 0);
    }
}

TEST_F(SettingsTest, EveryInitialStateChoiceHasItsOwnLabelBesideIt)
{
    struct Case {
        int func, detectNum, out5;
        int outputs;  // initial-state choices shown
    };
    const Case cases[] = {{0, 2, 0, 4}, {0, 2, 1, 5}, {3, 4, 0, 4}, {3, 5, 0, 5}, {3, 6, 0, 6}, {3, 8, 1, 8}};
    para.showFactoryParam = 1;
    buildCameras(1);
    // The function, count and O5 go into the live set before each rebuild, so every case starts
    // from stored values and not from touches on a standing dialog.
    for (const Case& c : cases) {
        para.sysFunc = c.func;
        para.detectNum = c.detectNum;
        para.prodAlarmOut5 = c.out5;
        rebuildDialog();
        open();
        win->rightsLevel = 2;
        dialog->SlotToIO();
        const auto labels = dialog->ioPageLabels();
        // Two labels come before those of the initial states, so output i has its label at index 2
        // + i. ASSERT stops the test on a wrong size, before the indexing below could run past the
        // list.
        ASSERT_EQ(labels.size(), 2 + c.outputs) << "function " << c.func << " detections " << c.detectNum;
        EXPECT_EQ(labels[0].second, gaLanStr[203][gLan]);
        EXPECT_EQ(labels[0].first.y(), dialog->in4UseCombo->y());
        for (int i = 0; i < c.outputs; ++i) {
            EXPECT_TRUE(dialog->outInitCombo[i]->isVisible());
            EXPECT_EQ(labels[2 + i].first.y(), dialog->outInitCombo[i]->y()) << "output " << i;
            EXPECT_EQ(labels[2 + i].first.height(), dialog->outInitCombo[i]->height());
        }
        // Output 3 has a fixed text of its own. Beyond four outputs the last label carries the
        // number of the last output, so six outputs end with the text for 6.
        EXPECT_EQ(labels[2 + 3].second, gaLanStr[281][gLan]);
        if (c.outputs > 4)
            EXPECT_EQ(labels.last().second, gaLanStr[496][gLan].arg(c.outputs));
        dialog->hide();
    }
}

TEST_F(SettingsTest, OpRecordOpensTheLogPageWithTodayFirstAndAgainKeepsIt)
{
    QDir().mkpath(QStringLiteral("RECORD"));
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. The name alone is enough for the day to be listed.
    QFile(QStringLiteral("RECORD/2026-12-08.db")).open(QIODevice::WriteOnly);
    buildCameras(1);
    win->recordDir = QDir(QStringLiteral("./RECORD"));  // as the construction sets it
    open();
    win->rightsLevel = 2;
    dialog->SlotToAdvance();
    dialog->recordButton->click();
    EXPECT_EQ(dialog->pageIndex, 5);
    EXPECT_TRUE(named("recordList")->isVisible());
    EXPECT_TRUE(named("recordTable")->isVisible());
    EXPECT_FALSE(named("maxOffset")->isVisible());
    // One day was put on disk by hand; the other row is today.
    ASSERT_EQ(dialog->recordList->count(), 2);
    EXPECT_EQ(dialog->recordList->item(1)->text(), QStringLiteral("2026-12-08"));
    EXPECT_EQ(dialog->recordList->currentRow(), 0) << "today first";

    // Calling SlotToRecord() again while the log page is open must not jump back to today. Hiding
    // the dialog, by contrast, returns it to page 0.
    dialog->recordList->setCurrentRow(1);
    dialog->SlotToRecord();
    EXPECT_EQ(dialog->recordList->currentRow(), 1) << "the day chosen stays";
    dialog->hide();
    EXPECT_EQ(dialog->pageIndex, 0);
}
