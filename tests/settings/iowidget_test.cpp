// The multi-detection I/O pages on the settings dialog, loaded from a PARAM.db of the multi-detection
// function: the input choices' cascade, the constraints between the detection boxes, Confirm into
// the edit copy (and nothing into PARAM.db), the refusal without a group for the last detection,
// the re-detect caption, the terminal names and stored values outside the tables.
#include "settingsrig.h"

#include "core/globals.h"
#include "mainwin/customionamewidget.h"
#include "mainwin/iowidget.h"
#include "support/modalanswer.h"
#include "support/sqlshell.h"
#include "support/testsupport.h"
#include "support/screensize.h"
#include "support/touch.h"
#include "widgets/checkbox.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/editbox.h"
#include "widgets/passwordbox.h"
#include "widgets/warnbox.h"

#include <QProcess>
#include <random>
#include <vector>

namespace {

// Column 1 matches the gLan = 1 that load() sets, so the expected texts come from the same column
// the pages show.
QString row(int r)
{
    return gaLanStr[r][1];
}

// What the sqlite3 shell prints for the statements on a database of the program folder.
QString sqlite(const QString& db, const QString& sql)
{
    // ASSERT and FAIL return without a value and cannot be used in a function that returns a
    // QString. ADD_FAILURE marks the test as failed and lets it go on with whatever text came
    // back.
    QString error;
    const QString text = mmtest::sqlShellText(db, sql, {}, &error);
    if (!error.isEmpty())
        ADD_FAILURE() << "sqlite3: " << error.toStdString();
    return text;
}

QString sysparamRows()
{
    // The fixed order makes two dumps comparable as plain text; an equal dump means that no name
    // or value has changed in between.
    return sqlite(QStringLiteral("PARAM.db"), QStringLiteral("SELECT name, value FROM sysparam ORDER BY rowid;"));
}

// A row of sysparam: the numbers, space-separated, filled up with zeros to 20.
// A stored row of `count` numbers: the values, then zeros.
QString numbers(const QList<int>& values, int count = 20)
{
    // Pads but does not cut: {3} with count 8 gives "3 0 0 0 0 0 0 0", while a list longer than
    // count is written whole.
    QStringList out;
    for (int v : values)
        out << QString::number(v);
    while (out.size() < count)
        out << QStringLiteral("0");
    return out.join(QLatin1Char(' '));
}

// Fixture for the pages of the multi-detection function. A test calls load() once to write its
// stored values, build the pages and open them, then works through r(), box() and the dialog, and
// compares the edit copy and the database with the state load() left behind.
class IOPagesTest : public SettingsTest {
protected:
    void SetUp() override
    {
        // The factory PARAM.db as the build generates it, before the rig opens it.
        sqlite(QStringLiteral("PARAM.db"), QString::fromUtf8(mmtest::readFile(mmtest::sourceDir() + "/data/param.sql")));
        SettingsTest::SetUp();
        gpWarnBox = new WarnBox(nullptr);
    }
    void TearDown() override
    {
        // The names page was constructed with the main window, so it goes before the base class
        // takes the window down, and the window's pointer to it is cleared so that none is left
        // dangling. If load() never ran, names is null and the delete does nothing.
        delete names;
        names = nullptr;
        win->ioNameWidget = nullptr;
        delete gpWarnBox;
        gpWarnBox = nullptr;
        SettingsTest::TearDown();
    }

    // PARAM.db of the multi-detection function: detection count, per group input and cut mode,
    // per detection group, terminal functions, order. The live set is loaded from it, the
    // dialog with its I/O page and the names page are built, and the settings are opened.
    struct Stored {
        // The defaults describe three detections, all in group 0 on input 0, with each terminal on
        // the function of its own index. Inputs and modes are indexed by group, groups by
        // detection, and inFunc and outFunc by terminal.
        int count = 3;
        std::vector<int> inputs = {0, 0, 0};
        std::vector<int> modes = {0, 0, 0};
        // The index is the detection and the value its group; -1 means no group, since 0 is
        // already a real one.
        std::vector<int> groups = {0, 0, 0, -1, -1, -1, -1, -1};
        std::vector<int> inFunc = {0, 1, 2, 3, 4, 5, 6, 7};
        std::vector<int> outFunc = {0, 1, 2, 3, 4, 5, 6, 7};
        int sequential = 1;
    };
    void load(const Stored& s)
    {
        // The row holds the count, eight group inputs and eight cut modes, 17 numbers in all,
        // which numbers() fills up to 20. A vector shorter than eight is completed here, so a test
        // needs to give only the groups it cares about.
        QList<int> system8{s.count};
        for (int k = 0; k < 8; ++k)
            system8 << (k < int(s.inputs.size()) ? s.inputs[size_t(k)] : 0);
        for (int k = 0; k < 8; ++k)
            system8 << (k < int(s.modes.size()) ? s.modes[size_t(k)] : 0);
        QList<int> system9;
        for (int k = 0; k < 8; ++k)
            system9 << (k < int(s.groups.size()) ? s.groups[size_t(k)] : -1);
        system9 << 5 << 5;
        QList<int> system10;
        for (int k = 0; k < 8; ++k)
            system10 << (k < int(s.inFunc.size()) ? s.inFunc[size_t(k)] : 0);
        for (int k = 0; k < 8; ++k)
            system10 << (k < int(s.outFunc.size()) ? s.outFunc[size_t(k)] : 0);
        system10 << 31 << 0 << 0 << 1;
        sqlite(QStringLiteral("PARAM.db"),
               QStringLiteral("UPDATE sysparam SET value='%1' WHERE name='numFailDetect';"
                              "UPDATE sysparam SET value='%2' WHERE name='system8';"
                              "UPDATE sysparam SET value='%3' WHERE name='system9';"
                              "UPDATE sysparam SET value='%4' WHERE name='system10';"
                              "UPDATE sysparam SET value='%5' WHERE name='system11';")
                   .arg(numbers({3}, 8), numbers(system8), numbers(system9), numbers(system10),
                        numbers({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, s.sequential})));
        // The shell has to write the rows before this call, which brings them into the live set;
        // the dialog is built only after that, so it starts from the stored values.
        para.LoadDatafromFile();
        gLan = 1;
        para.isPswUsed = 0;
        // The I/O page is there for the multi-detection function. If the rows did not yield
        // function 3, the later steps would work on a page that was not built, so load() stops
        // here.
        ASSERT_EQ(para.sysFunc, 3);
        buildCameras(1);
        page = dialog->ioWidget;
        ASSERT_NE(page, nullptr);
        names = new CustomIONameWidget(win.get());
        win->ioNameWidget = names;
        names->init();
        // The names page is built in advance but stays hidden until the dialog's "IO name" button
        // shows it.
        names->hide();
        open();
        win->rightsLevel = 2;
        dialog->SlotToIO();
        dialog->customIOButton->click();
        ASSERT_TRUE(page->isVisible());
        // Taken last, after all the writing done for the setup, so a later difference can only
        // come from what the test itself does.
        before = sysparamRows();
    }

    IOCheckComBO* r(int i) const { return page->rows[i]; }
    // Row i is a trigger group and column k a detection, so box(1, 2) puts detection 2 into group
    // 1.
    CheckBox* box(int i, int k) const { return page->rows[i]->detectChecks[k]; }
    // The list starts at two detections: three is item 1 and eight is item 6.
    void setCount(int count) { page->detectNumBox->setCurrentIndex(count - 2); }
    QStringList items(int i) const
    {
        QStringList out;
        for (int k = 0; k < r(i)->inputBox->count(); ++k)
            out << r(i)->inputBox->itemText(k);
        return out;
    }
    // Every box of the page: 'X' checked, 'o' enabled, '-' disabled; rows joined by '|'.
    QString boxes() const
    {
        QStringList rows;
        for (int i = 0; i < 8; ++i) {
            QString s;
            // A checked box reads 'X' even if it were disabled, as that test comes first. All 64
            // boxes are read, including those hidden by a smaller count.
            for (int k = 0; k < 8; ++k)
                s += box(i, k)->isChecked() ? QLatin1Char('X') : box(i, k)->isEnabled() ? QLatin1Char('o') : QLatin1Char('-');
            rows << s;
        }
        return rows.join(QLatin1Char('|'));
    }
    QList<int> visibleRows() const
    {
        QList<int> out;
        for (int i = 0; i < 8; ++i)
            if (r(i)->isVisibleTo(page))
                out << i;
        return out;
    }
    int visibleBoxes(int i) const
    {
        int n = 0;
        for (CheckBox* b : page->rows[i]->detectChecks)
            n += b->isVisibleTo(page) ? 1 : 0;
        return n;
    }

    IOWidget* page = nullptr;
    // Owned by the fixture and deleted in TearDown(), while page belongs to the dialog and is only
    // borrowed.
    CustomIONameWidget* names = nullptr;
    QString before;
};

QString in(int f) { return QString::fromUtf8(gInName[f][1]); }
QString out(int f) { return QString::fromUtf8(gOutName[f][1]); }

TEST_F(IOPagesTest, CountThreeOffersTheFirstThreeInputsAndTheInputsNeverDecreaseDownTheRows)
{
    load({});
    EXPECT_EQ(page->detectNumBox->currentText(), row(502));
    EXPECT_EQ(visibleRows(), (QList<int>{0, 1, 2}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(visibleBoxes(i), 3) << "row " << i;
    EXPECT_EQ(items(0), (QStringList{in(0), in(1), in(2)}));

    // Each row offers the inputs from the one chosen in the row above up to the last of the count.
    // With row 0 on input 2 of 0..2, the rows below have that single item left.
    r(0)->inputBox->setCurrentIndex(2);
    EXPECT_EQ(r(0)->inputIndex, 2);
    for (int i : {1, 2}) {
        EXPECT_EQ(items(i), QStringList{in(2)}) << "row " << i;
        EXPECT_EQ(r(i)->inputIndex, 2);
        // firstInput is the input behind item 0, so a row's input is firstInput plus its list
        // index: here 2 + 0 = 2.
        EXPECT_EQ(r(i)->firstInput, 2);
    }

    // Row 1 on input 1 of the offered 0..2 once row 0 is back on 0; row 2 follows it.
    r(0)->inputBox->setCurrentIndex(0);
    EXPECT_EQ(items(1), (QStringList{in(0), in(1), in(2)}));
    EXPECT_EQ(r(1)->inputIndex, 2) << "a row's own input at or above the new first stays";
    // Row 1 offers 0..2 again, so item 1 is input 1, and row 2 now starts there and offers 1 and
    // 2.
    r(1)->inputBox->setCurrentIndex(1);
    EXPECT_EQ(r(1)->inputIndex, 1);
    EXPECT_EQ(items(2), (QStringList{in(1), in(2)}));

    // Going from eight to two and back checks both directions: inputs that no longer exist are
    // pulled below the new count, and the lists grow again afterwards.
    for (int count : {8, 2, 8}) {
        SCOPED_TRACE(count);
        setCount(count);
        EXPECT_EQ(visibleRows().size(), count);
        int prev = 0;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(visibleBoxes(i), count);
            EXPECT_GE(r(i)->inputIndex, prev) << "row " << i;
            EXPECT_LT(r(i)->inputIndex, count) << "row " << i;
            // The chain between rows: each list begins at the input of the row before, and row 0
            // at 0. With count 8 and the previous row on 2, six items remain.
            EXPECT_EQ(r(i)->firstInput, prev) << "row " << i;
            EXPECT_EQ(r(i)->inputBox->count(), count - prev);
            prev = r(i)->inputIndex;
        }
    }
}

TEST_F(IOPagesTest, AStoredGroupInputBelowThePreviousGroupsTakesTheFirstOfferedInput)
{
    Stored s;
    s.count = 4;
    // Row 0 keeps 2, so the stored 0 of row 1 is too low and becomes 2. Row 2 keeps its 3, which
    // lifts the 1 of row 3 to 3.
    s.inputs = {2, 0, 3, 1};
    load(s);
    EXPECT_EQ(r(0)->inputIndex, 2);
    EXPECT_EQ(r(1)->inputIndex, 2);
    EXPECT_EQ(r(1)->inputBox->currentIndex(), 0);
    EXPECT_EQ(r(2)->inputIndex, 3);
    EXPECT_EQ(r(3)->inputIndex, 3);
    // The stored groups leave detection 3, the last of four, without a group, and accept() would
    // refuse. Setting the entry directly lets the inputs be written.
    page->detectGroup[3] = 0;
    page->accept();
    EXPECT_EQ(QList<int>(editCopy.trigGroupInput, editCopy.trigGroupInput + 4), (QList<int>{2, 2, 3, 3}));
}

// A check at row r and detection d takes detections 0..d from the rows below and d onwards from
// the rows above. With a count of four, the rows above lose only detections up to 3, while the
// rows below are blocked down to the hidden row 7. Clicking a checked box again unchecks it.
TEST_F(IOPagesTest, CheckedBoxesForbidTheirNeighboursInOtherRowsAndFreeThemWhenUnchecked)
{
    Stored s;
    s.count = 4;
    s.groups = {-1, -1, -1, -1, -1, -1, -1, -1};
    load(s);
    const QString all = "oooooooo|oooooooo|oooooooo|oooooooo|oooooooo|oooooooo|oooooooo|oooooooo";
    ASSERT_EQ(boxes(), all);
    struct Step {
        int row, box;
        // The expected page after the click, in the form of boxes(); null skips the comparison for
        // a step that only prepares the next.
        const char* after;
    };
    struct Case {
        const char* name;
        QList<Step> steps;
    } cases[] = {
        {"box 2 on row 0 takes detections 0..2 from the rows below",
         {{0, 2, "ooXooooo|---ooooo|---ooooo|---ooooo|---ooooo|---ooooo|---ooooo|---ooooo"},
          {0, 2, "oooooooo|oooooooo|oooooooo|oooooooo|oooooooo|oooooooo|oooooooo|oooooooo"}}},
        {"a lower row takes the later detections, the upper rows lose them",
         {{0, 0, "Xooooooo|-ooooooo|-ooooooo|-ooooooo|-ooooooo|-ooooooo|-ooooooo|-ooooooo"},
          {1, 2, "Xo--oooo|-oXooooo|---ooooo|---ooooo|---ooooo|---ooooo|---ooooo|---ooooo"},
          {2, 3, "Xo--oooo|-oX-oooo|---Xoooo|----oooo|----oooo|----oooo|----oooo|----oooo"},
          // Unchecking row 1's box frees detection 2 only where no other check forbids it.
          {1, 2, "Xoo-oooo|-oo-oooo|-ooXoooo|----oooo|----oooo|----oooo|----oooo|----oooo"},
          {2, 3, "Xooooooo|-ooooooo|-ooooooo|-ooooooo|-ooooooo|-ooooooo|-ooooooo|-ooooooo"}}},
        {"one group takes detections 0 and 1, the next detection 2, the last group detection 3",
         {{0, 0, nullptr}, {0, 1, "XXoooooo|--oooooo|--oooooo|--oooooo|--oooooo|--oooooo|--oooooo|--oooooo"},
          {1, 2, "XX--oooo|--Xooooo|---ooooo|---ooooo|---ooooo|---ooooo|---ooooo|---ooooo"},
          {3, 3, "XX--oooo|--X-oooo|----oooo|---Xoooo|----oooo|----oooo|----oooo|----oooo"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty page, so its strings do not depend on the case before.
        page->reset();
        for (const Step& st : c.steps) {
            box(st.row, st.box)->click();
            if (st.after) {
                EXPECT_EQ(boxes(), QString::fromLatin1(st.after)) << "after row " << st.row << " box " << st.box;
            }
        }
    }
    page->reset();
    EXPECT_EQ(boxes(), all);
    for (int d = 0; d < 8; ++d)
        EXPECT_EQ(page->detectGroup[d], -1);
}

// Random touches on every count: the boxes' state always equals what the checked boxes forbid,
// and the groups always take consecutive runs of detections in row order.
TEST_F(IOPagesTest, AnySequenceOfTouchesKeepsEveryDetectionInOneGroupInRowOrder)
{
    load({});
    // The fixed seed gives the same touches on every run, so the count and step in a failure
    // message lead back to the same page.
    std::mt19937 rng(35);
    for (int count = 2; count <= 8; ++count) {
        setCount(count);
        page->reset();
        for (int step = 0; step < 150; ++step) {
            const int i = int(rng() % unsigned(count)), k = int(rng() % unsigned(count));
            box(i, k)->click();  // a disabled box ignores the touch
            for (int a = 0; a < count; ++a) {
                for (int b = 0; b < count; ++b) {
                    // The expected state is worked out afresh from the checked boxes alone,
                    // independent of the order of the touches. With box (1, 2) checked, (0, 3) and
                    // (2, 1) are forbidden, while (0, 1) and (2, 3) stay free.
                    bool forbidden = false;
                    for (int c = 0; c < count; ++c)
                        for (int d = 0; d < count; ++d)
                            if (c != a && box(c, d)->isChecked() && ((a < c && b >= d) || (a > c && b <= d)))
                                forbidden = true;
                    ASSERT_EQ(box(a, b)->isEnabled(), !forbidden)
                        << "count " << count << " step " << step << " box (" << a << "," << b << ") " << boxes().toStdString();
                    // Compared in both directions: a checked box means that the detection has this
                    // group, and an unchecked one that it has not. As detectGroup holds one value
                    // per detection, no detection can be checked in two rows.
                    ASSERT_EQ(page->detectGroup[b] == a, box(a, b)->isChecked());
                }
            }
            int lastGroup = -1;
            for (int d = 0; d < count; ++d) {
                // Detections without a group are skipped, so 0, -1, 1, 1 is in order, while 1, 0
                // is not.
                if (page->detectGroup[d] < 0)
                    continue;
                ASSERT_GE(page->detectGroup[d], lastGroup) << boxes().toStdString();
                lastGroup = page->detectGroup[d];
            }
        }
    }
}

TEST_F(IOPagesTest, ConfirmWritesTheGroupsIntoTheEditCopyAndNothingIntoTheDatabase)
{
    Stored s;
    s.groups = {-1, -1, -1, -1, -1, -1, -1, -1};
    load(s);
    page->reset();
    box(0, 0)->click();
    box(0, 1)->click();
    box(1, 2)->click();
    r(0)->cutModeBox->setCurrentIndex(1);
    r(1)->cutModeBox->setCurrentIndex(5);
    // This moves row 2 as well, which may not start below row 1; that is why the inputs written
    // are 0, 2, 2.
    r(1)->inputBox->setCurrentIndex(2);  // input choice 2 of the offered 0..2
    // The box has the opposite sense of the stored value: checked means isSequential 0.
    page->notSequentialBox->click();
    ASSERT_TRUE(page->notSequentialBox->isChecked());
    page->confirmButton->click();

    EXPECT_FALSE(page->isVisible());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(editCopy.detectNum, 3);
    EXPECT_EQ(QList<int>(editCopy.detectTrigGroup, editCopy.detectTrigGroup + 8), (QList<int>{0, 0, 1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(QList<int>(editCopy.trigGroupCutMode, editCopy.trigGroupCutMode + 3), (QList<int>{1, 5, 0}));
    EXPECT_EQ(QList<int>(editCopy.trigGroupInput, editCopy.trigGroupInput + 3), (QList<int>{0, 2, 2}));
    EXPECT_EQ(editCopy.isSequential, 0);
    EXPECT_EQ(para.isSequential, 1) << "the live set is the settings' Confirm's";
    // The stored groups were all -1, so a 1 here would mean that Confirm had written through to
    // the live set.
    EXPECT_EQ(para.detectTrigGroup[2], -1);
    EXPECT_EQ(sysparamRows(), before);
}

TEST_F(IOPagesTest, ConfirmWithoutAGroupForTheLastDetectionRefusesAndWritesNothing)
{
    load({});
    // A copy by value, taken before anything is touched, to compare the edit copy with after the
    // refusal.
    const WizardPara copy = editCopy;
    page->resetButton->click();
    // The answer has to be in place before the click, because a modal box holds up the call until
    // it is answered.
    mmtest::ModalAnswer answer(1);
    page->confirmButton->click();
    ASSERT_EQ(answer.answered(), 1);
    EXPECT_EQ(answer.text(), row(512));
    EXPECT_TRUE(page->isVisible()) << "the page stays open";
    EXPECT_EQ(QList<int>(editCopy.detectTrigGroup, editCopy.detectTrigGroup + 8),
              QList<int>(copy.detectTrigGroup, copy.detectTrigGroup + 8));
    // Reset has put -1 into the page's own groups; the 0 here shows that neither Reset nor the
    // refused Confirm reached the edit copy.
    EXPECT_EQ(editCopy.detectTrigGroup[0], 0) << "the stored groups are still in the edit copy";
    EXPECT_EQ(sysparamRows(), before);
}

TEST_F(IOPagesTest, EightDetectionsWithTheLastInGroupThreeCaptionTheReDetectionEighth)
{
    load({});
    setCount(8);
    page->reset();
    box(0, 0)->click();
    box(1, 1)->click();
    box(2, 2)->click();
    // Detections 3 to 6 are left without a group, and the page still accepts, since the last
    // detection has one.
    box(3, 7)->click();
    page->accept();
    ASSERT_FALSE(page->isVisible());
    EXPECT_EQ(editCopy.detectNum, 8);
    EXPECT_EQ(editCopy.detectTrigGroup[7], 3);
    EXPECT_EQ(dialog->reCheckNumBox->titleLabel->text(), row(511).arg(row(484)));
    // The check above builds the caption from the table; this one pins the finished wording, so a
    // wrong table row would show.
    EXPECT_EQ(dialog->reCheckNumBox->titleLabel->text(), QStringLiteral("re-detect 8th"));
}

TEST_F(IOPagesTest, TheNamesPageLabelsTheInputChoicesAndTheDetectionBoxes)
{
    load({});
    setCount(3);
    // "IO name" hides the dialog and shows the names page over the main window.
    page->hide();
    dialog->ioNameButton->click();
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_TRUE(names->isVisible());
    EXPECT_TRUE(win->pageOpen());
    // The terminal numbers are not simply the index plus one: input index 1 is labelled 3 and
    // output index 2 is labelled 4.
    EXPECT_EQ(names->inputLabels[1]->text(), QStringLiteral("Input 3"));
    EXPECT_EQ(names->outputLabels[2]->text(), QStringLiteral("Output 4"));
    // The numbers of choices set the valid ranges, 0..15 for input functions and 0..13 for output
    // functions.
    EXPECT_EQ(names->inputBoxes[0]->count(), 16);
    EXPECT_EQ(names->outputBoxes[0]->count(), 14);

    names->inputBoxes[0]->setCurrentIndex(10);   // "Neu A I"
    names->outputBoxes[0]->setCurrentIndex(9);   // "Rot": terminal 1, the last detection's
    names->outputBoxes[1]->setCurrentIndex(13);  // "Mac mov": terminal 2, detection 0's
    names->confirmButton->click();
    EXPECT_FALSE(names->isVisible());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(editCopy.inFunc[0], 10);
    EXPECT_EQ(editCopy.outFunc[0], 9);
    EXPECT_EQ(page->inFuncCopy[0], 10);
    // The last detection takes its name from output index 0, and detection d before it from index
    // d + 1. With three detections, box 2 therefore shows index 0, box 0 index 1 and box 1 index
    // 2.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r(i)->inputBox->itemText(0), QStringLiteral("Neu A I")) << "row " << i;
        EXPECT_EQ(box(i, 2)->text(), out(9)) << "the last detection: output terminal 1";
        EXPECT_EQ(box(i, 0)->text(), out(13)) << "detection 0: output terminal 2";
        EXPECT_EQ(box(i, 1)->text(), out(2)) << "detection 1: output terminal 4";
    }
    // With eight detections the last one moves to box 7, box 2 takes terminal 5's name.
    setCount(8);
    EXPECT_EQ(box(0, 7)->text(), out(9));
    EXPECT_EQ(box(0, 2)->text(), out(3));
    EXPECT_EQ(sysparamRows(), before);

    // Confirm without a change writes the same functions.
    const QList<int> inBefore(editCopy.inFunc, editCopy.inFunc + 8), outBefore(editCopy.outFunc, editCopy.outFunc + 8);
    // -5 is no function, so the old values can return only if accept() writes all eight entries.
    // They come from what the pages hold, not from the edit copy, which has just been overwritten.
    for (int i = 0; i < 8; ++i)
        editCopy.inFunc[i] = editCopy.outFunc[i] = -5;
    dialog->ioNameButton->click();
    names->accept();
    EXPECT_EQ(QList<int>(editCopy.inFunc, editCopy.inFunc + 8), inBefore);
    EXPECT_EQ(QList<int>(editCopy.outFunc, editCopy.outFunc + 8), outBefore);
}

TEST_F(IOPagesTest, StoredValuesOutsideTheTablesShowAsTheFirstItemOrNoGroup)
{
    Stored s;
    s.count = 3;
    // Each list mixes values just past the table, negative ones and the largest int, which would
    // overflow in a check that adds to it. The highest valid entries, input function 15 and output
    // function 13, stand beside them and have to survive.
    s.inputs = {9, -4, 2147483647};
    s.modes = {6, -1, 2};
    s.groups = {12, -7, 0, 0, 0, 0, 0, 0};
    s.inFunc = {99, -3, 16, 15, 0, 0, 0, 0};
    s.outFunc = {14, -1, 2147483647, 13, 0, 0, 0, 0};
    load(s);
    EXPECT_EQ(page->inFuncCopy[0], 0);
    EXPECT_EQ(page->inFuncCopy[2], 0);
    EXPECT_EQ(page->inFuncCopy[3], 15);
    EXPECT_EQ(page->outFuncCopy[0], 0);
    EXPECT_EQ(page->outFuncCopy[2], 0);
    EXPECT_EQ(page->outFuncCopy[3], 13);
    EXPECT_EQ(names->inputBoxes[0]->currentIndex(), 0);
    EXPECT_EQ(names->inputBoxes[1]->currentIndex(), 0);
    EXPECT_EQ(names->outputBoxes[2]->currentIndex(), 0);
    EXPECT_EQ(names->outputBoxes[3]->currentIndex(), 13);
    EXPECT_EQ(r(0)->inputIndex, 0);
    EXPECT_EQ(r(0)->inputBox->currentIndex(), 0);
    EXPECT_EQ(r(0)->inputBox->currentText(), in(0));
    EXPECT_EQ(r(0)->cutModeBox->currentIndex(), 0);
    EXPECT_EQ(r(1)->cutModeBox->currentIndex(), 0);
    // A stored group of 12 or -7 counts as no group instead of being moved to the first one,
    // unlike the inputs, modes and functions, which fall back to 0.
    EXPECT_EQ(QList<int>(page->detectGroup, page->detectGroup + 3), (QList<int>{-1, -1, 0}));
    // Detections 3 to 7 are stored with group 0 as well, but lie beyond the count of three and are
    // not checked.
    EXPECT_EQ(boxes().left(8), QStringLiteral("ooXooooo"));

    // This is accepted because detection 2, the last, has a valid group; the corrected values then
    // replace the stored ones in the edit copy.
    page->accept();
    EXPECT_EQ(QList<int>(editCopy.trigGroupInput, editCopy.trigGroupInput + 3), (QList<int>{0, 0, 0}));
    EXPECT_EQ(QList<int>(editCopy.trigGroupCutMode, editCopy.trigGroupCutMode + 2), (QList<int>{0, 0}));
    EXPECT_EQ(QList<int>(editCopy.detectTrigGroup, editCopy.detectTrigGroup + 3), (QList<int>{-1, -1, 0}));
    dialog->ioNameButton->click();
    names->accept();
    EXPECT_EQ(editCopy.inFunc[0], 0);
    EXPECT_EQ(editCopy.inFunc[1], 0);
    EXPECT_EQ(editCopy.outFunc[2], 0);
    for (int i = 0; i < 8; ++i) {
        EXPECT_GE(editCopy.inFunc[i], 0);
        EXPECT_LT(editCopy.inFunc[i], 16);
        EXPECT_GE(editCopy.outFunc[i], 0);
        EXPECT_LT(editCopy.outFunc[i], 14);
    }
}

// On the 1024 x 768 screen the dialog fills the screen and the I/O page fills the dialog: the
// rows scroll between the count and the buttons (sideways too, with eight detections). Eight
// detections are put in four groups and confirmed, and the names page, in two bands of four
// terminals, confirmed, by touch alone.
class SmallIOPagesTest : public IOPagesTest {
protected:
    // A member is constructed before SetUp() and destroyed after TearDown(), so the small screen
    // is in force while the pages are built and until they are gone.
    mmtest::ScopedScreenSize small{1024, 768};
};

TEST_F(SmallIOPagesTest, EightGroupsAndTheNamesAreConfirmedByTouchAlone)
{
    Stored s;
    s.count = 8;
    s.inputs = {0, 0, 0, 0, 0, 0, 0, 0};
    s.modes = {0, 0, 0, 0, 0, 0, 0, 0};
    load(s);
    ASSERT_TRUE(page->fitted());
    EXPECT_EQ(page->geometry(), dialog->rect());
    EXPECT_EQ(dialog->geometry(), QRect(0, 0, 1024, 768));
    ASSERT_EQ(visibleRows().size(), 8);
    // Every control of every row can be brought into reach, at its size.
    for (int i = 0; i < 8; ++i) {
        // Two lists and eight boxes for each row. The fixed height of 40 shows that the page
        // scrolls instead of squeezing its controls.
        QList<QWidget*> controls{r(i)->inputBox, r(i)->cutModeBox};
        for (int k = 0; k < 8; ++k)
            controls << box(i, k);
        for (QWidget* c : controls) {
            EXPECT_TRUE(mmtest::scrollIntoReach(c)) << "row " << i << " " << c->metaObject()->className() << " at "
                                                     << c->x();
            EXPECT_EQ(c->height(), 40);
        }
    }
    ASSERT_TRUE(mmtest::tap(page->resetButton));
    // Indexed by detection. The groups do not decrease, so tapping in order of detection always
    // meets an enabled box: after detections 0 and 1 in row 0, row 1 has lost only those two.
    const int groups[8] = {0, 0, 1, 1, 1, 2, 2, 3};
    for (int d = 0; d < 8; ++d) {
        // A tap needs a point that can be touched, so each box is scrolled into reach first;
        // tapping one row may also leave the next box outside the view.
        ASSERT_TRUE(mmtest::scrollIntoReach(box(groups[d], d))) << "detection " << d;
        ASSERT_TRUE(mmtest::tap(box(groups[d], d))) << "detection " << d;
        EXPECT_TRUE(box(groups[d], d)->isChecked()) << "detection " << d;
    }
    ASSERT_TRUE(mmtest::tap(page->confirmButton));
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(QList<int>(editCopy.detectTrigGroup, editCopy.detectTrigGroup + 8), QList<int>(groups, groups + 8));

    ASSERT_TRUE(mmtest::scrollIntoReach(dialog->ioNameButton));
    ASSERT_TRUE(mmtest::tap(dialog->ioNameButton));
    ASSERT_TRUE(names->isVisible());
    for (int i = 0; i < 8; ++i) {
        // A null touch point means that the control cannot be touched. The names page is not
        // scrolled here, so all sixteen lists have to be in reach at once.
        EXPECT_FALSE(mmtest::touchPoint(names->inputBoxes[i]).isNull()) << "input " << i;
        EXPECT_FALSE(mmtest::touchPoint(names->outputBoxes[i]).isNull()) << "output " << i;
    }
    // The order from top to bottom is inputs 1 to 4, outputs 1 to 4, inputs 5 to 8, outputs 5 to
    // 8; these two checks fix the place of the second band.
    EXPECT_LT(names->inputBoxes[4]->y(), names->outputBoxes[4]->y());
    EXPECT_GT(names->inputBoxes[4]->y(), names->outputBoxes[0]->y()) << "terminals 5 to 8 under 1 to 4";
    ASSERT_TRUE(mmtest::tap(names->confirmButton));
    EXPECT_FALSE(names->isVisible());
    EXPECT_TRUE(dialog->isVisible());
}

} // namespace

// The I/O pages lie behind the factory code: the code box, a child of the main window as the
// appliance makes it, must come over the settings dialog that asks for it.
TEST_F(SettingsTest, TheFactoryCodeBoxComesOverTheSettingsDialog)
{
    buildCameras(1);
    // As children of one window, the box and the dialog share a stacking order. setParent() also
    // hides a widget, so the box has to be shown again below.
    gpPasswordBox->setParent(win.get());
    open();
    // The dialog is put on top on purpose, so the box comes over it only if showing the box raises
    // it.
    dialog->raise();
    gpPasswordBox->show();
    const QPoint centre = gpPasswordBox->geometry().center();
    QWidget* top = win->childAt(centre);
    ASSERT_NE(top, nullptr);
    // childAt() may return the box itself or something inside it, and both mean that the box is on
    // top.
    EXPECT_TRUE(top == gpPasswordBox || gpPasswordBox->isAncestorOf(top)) << top->metaObject()->className();
    gpPasswordBox->hide();
}

// The names page hides the dialog, whose next show reloads every control from the edit copy:
// what was typed on the dialog before stays.
TEST_F(IOPagesTest, ValuesTypedBeforeTheNamesPageAreStillThereAfterIt)
{
    load({});
    page->hide();
    dialog->preCutBox->setValue(7);
    // Toggling, instead of setting a fixed state, makes sure that the value differs from the one
    // loaded, so a reload that lost it would be noticed.
    dialog->stopCutOut4Check->setChecked(!dialog->stopCutOut4Check->isChecked());
    const bool stop = dialog->stopCutOut4Check->isChecked();
    // The typed values have to reach the edit copy before the dialog is hidden, because the show
    // after the names page is confirmed fills the controls from there.
    dialog->ioNameButton->click();
    ASSERT_TRUE(names->isVisible());
    names->confirmButton->click();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->preCutBox->value(), 7);
    EXPECT_EQ(dialog->stopCutOut4Check->isChecked(), stop);
    EXPECT_EQ(para.preCut, 0) << "the live set is the settings' Confirm's";
}

