// The parameter editor box: clamping, stepping by buttons and by keypad digits, the shown form
// by type and scale, and where the unit and the keypad go.
#include "toolkitfixture.h"

#include "widgets/colorbutton.h"
#include "widgets/editbox.h"
#include "widgets/textfit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>

using namespace toolkittest;

namespace {

// One run of the box: its set-up, the steps and what must be seen after them. The two lists run in
// parallel, shown[i] belonging to steps[i], so they must have the same length.
struct BoxCase {
    const char* name;
    int min, max, type, scale;
    bool use0;
    int start;
    // Steps: "open" touches the field (keypad opens), "k<d>" a digit key, "bs" backspace,
    // "+1" "-1" "+5" "-5" the step buttons, "ok" the keypad's Confirm (the field loses focus).
    std::vector<const char*> steps;
    std::vector<const char*> shown;  // the field's text after each step
    // This is the integer behind the field, not the shown number: with scale 10 a shown "2.5" is
    // 25.
    int value;                       // curValue at the end
};

// Digits build on the clamped integer and not on the text. In the first row 5 is raised to 10,
// then 3 gives 103, and 0 gives 1030, cut to 500. Backspace after opening works on the kept value
// although the field looks empty: 103 becomes 10, then 1, raised to 10. With use0 exactly 0 may
// lie below the minimum, but a step from it to 1 or -1 is raised to 10.
const BoxCase kBoxCases[] = {
    {"DigitsAreClampedAsTheyAreTyped", 10, 500, 0, 1, false, 100,
     {"open", "k5", "k3", "k0"}, {"", "10", "103", "500"}, 500},
    {"BackspaceDropsTheLastDigitAndClamps", 10, 500, 0, 1, false, 103,
     {"open", "bs", "bs"}, {"", "10", "10"}, 10},
    {"ZeroStaysWithUse0", 10, 500, 0, 1, true, 100, {"open", "k0"}, {"", "0"}, 0},
    {"MinusOneFromZeroGoesToTheMinimum", 10, 500, 0, 1, true, 0, {"-1"}, {"10"}, 10},
    {"PlusOneFromZeroGoesToTheMinimum", 10, 500, 0, 1, true, 0, {"+1"}, {"10"}, 10},
    {"ZeroWithoutUse0IsRaised", 10, 500, 0, 1, false, 100, {"open", "k0"}, {"", "10"}, 10},
    {"TenthsAreShownAsDecimals", 0, 100, 2, 10, false, 15, {"open", "k2", "k5"}, {"", "0.2", "2.5"}, 25},
    {"TenthsStepByButtons", 0, 100, 2, 10, false, 15, {"+1", "+5", "-5", "-5", "-5"},
     {"1.6", "2.1", "1.6", "1.1", "0.6"}, 6},
    {"StepsStopAtTheLimits", 0, 7, 0, 1, false, 5, {"+5", "+1", "-5", "-5", "-1"}, {"7", "7", "2", "0", "0"}, 0},
    {"LeavingAnEmptiedFieldShowsTheOldValue", 10, 500, 0, 1, false, 120, {"open", "ok"}, {"", "120"}, 120},
    // The second digit appends to the clamped first one: 10, then 102 (not 42).
    {"LeavingAfterTypingKeepsTheTypedValue", 10, 500, 0, 1, false, 120, {"open", "k4", "k2", "ok"},
     {"", "10", "102", "102"}, 102},
};

void PrintTo(const BoxCase& c, std::ostream* os)
{
    *os << c.name;
}

class EditBoxSteps : public ToolkitTest, public ::testing::WithParamInterface<BoxCase> {
};

TEST_P(EditBoxSteps, EveryStepClampsShowsAndSignalsOnce)
{
    const BoxCase& c = GetParam();
    auto* host = new QWidget(win.get());
    host->setGeometry(0, 0, 1900, 1000);
    auto* box = new EditBox(c.min, c.max, host, QStringLiteral("Delay"), QString(), c.type, c.scale);
    box->move(100, 100);
    // Must come before setValue: without use0 a start of 0 would be raised to the minimum.
    box->setUse0(c.use0);
    box->setValue(c.start);
    host->show();
    // The spy starts after the start value is set, so that signal isn't counted.
    QSignalSpy changed(box, &EditBox::valueChanged);

    for (size_t i = 0; i < c.steps.size(); ++i) {
        const QString step = QString::fromLatin1(c.steps[i]);
        const int before = changed.count();
        if (step == QLatin1String("open")) {
            QTest::mouseClick(box->edit, Qt::LeftButton);
            ASSERT_TRUE(gpNumPad->isVisible());
            EXPECT_EQ(gpNumPad->parentWidget(), host) << "the keypad opens one level up";
        } else if (step.startsWith(QLatin1Char('k'))) {
            ASSERT_TRUE(clickKey(gpNumPad, step.mid(1)));
        } else if (step == QLatin1String("bs")) {
            // Backspace and Confirm are found by their captions, which are looked up in the
            // current language.
            ASSERT_TRUE(clickKey(gpNumPad, gaLanStr[157][gLan]));
        } else if (step == QLatin1String("ok")) {
            ASSERT_TRUE(clickKey(gpNumPad, gaLanStr[121][gLan]));
            EXPECT_FALSE(box->edit->hasFocus());
        } else {
            // Any step name not recognised above ends up as the -5 button, so a new kind of step
            // needs its own branch before this one.
            ColorButton* b = step == QLatin1String("+1") ? box->addOneButton
                : step == QLatin1String("-1")            ? box->subOneButton
                : step == QLatin1String("+5")            ? box->addFiveButton
                                                         : box->subFiveButton;
            QTest::mouseClick(b, Qt::LeftButton);
        }
        EXPECT_EQ(box->edit->text(), QString::fromLatin1(c.shown[i])) << "after " << c.steps[i];
        // Opening the keypad changes nothing; every other step runs one range check.
        EXPECT_EQ(changed.count() - before, step == QLatin1String("open") ? 0 : 1) << "after " << c.steps[i];
        if (changed.count() > before) {
            // The signal must carry the value after clamping, the same one the box returns.
            EXPECT_EQ(changed.last().at(0).toInt(), box->value());
        }
    }
    EXPECT_EQ(box->value(), c.value);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditBoxSteps, ::testing::ValuesIn(kBoxCases),
                         [](const ::testing::TestParamInfo<BoxCase>& i) { return std::string(i.param.name); });

using EditBoxTest = ToolkitTest;

TEST_F(EditBoxTest, ButtonCaptionsAndShownValueFollowTheScale)
{
    // The captions divide by the scale for every type, but only type 2 shows its value divided: 15
    // at scale 10 is "1.5" for type 2 and "15" for type 0. Results have six significant digits and
    // no trailing zeros, so 20 / 10 is "2" and 5 / 3 is "1.66667".
    const struct {
        int type, scale, value;
        const char* shown;
        const char* captions[4];  // -5, -1, +1, +5
    } cases[] = {
        {0, 1, 7, "7", {"- 5", "- 1", "+ 1", "+ 5"}},
        {2, 1, 7, "7", {"- 5", "- 1", "+ 1", "+ 5"}},
        {2, 10, 15, "1.5", {"- 0.5", "- 0.1", "+ 0.1", "+ 0.5"}},
        {2, 10, 20, "2", {"- 0.5", "- 0.1", "+ 0.1", "+ 0.5"}},
        {2, 3, 10, "3.33333", {"- 1.66667", "- 0.333333", "+ 0.333333", "+ 1.66667"}},
        {0, 10, 15, "15", {"- 0.5", "- 0.1", "+ 0.1", "+ 0.5"}},
        // A box of another type leaves its field alone.
        {1, 1, 7, "", {"- 5", "- 1", "+ 1", "+ 5"}},
        // A scale of 0 must not divide by zero: the box shows its integer as it is.
        {2, 0, 7, "7", {"- 5", "- 1", "+ 1", "+ 5"}},
    };
    for (const auto& c : cases) {
        // The box lives on the stack with the window as parent. It is destroyed at the end of each
        // round and removes itself from the window, so the window won't delete it again.
        EditBox box(0, 100, win.get(), QStringLiteral("T"), QString(), c.type, c.scale);
        box.setValue(c.value);
        EXPECT_EQ(box.edit->text(), QString::fromLatin1(c.shown)) << c.type << "/" << c.scale;
        const ColorButton* buttons[4] = {box.subFiveButton, box.subOneButton, box.addOneButton, box.addFiveButton};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(buttons[i]->text(), QString::fromLatin1(c.captions[i])) << c.type << "/" << c.scale;
    }
}

TEST_F(EditBoxTest, NewRangeAppliesAtTheNextCheck)
{
    EditBox box(0, 500, win.get(), QStringLiteral("T"));
    box.setValue(300);
    QSignalSpy changed(&box, &EditBox::valueChanged);
    // Setting a range only stores it: the value 300 stays outside the new range without a signal.
    box.setRange(0, 200);
    EXPECT_EQ(box.value(), 300);
    EXPECT_EQ(box.edit->text(), QStringLiteral("300"));
    EXPECT_EQ(changed.count(), 0);
    // The step gives 299, and the check that follows brings it down to 200.
    box.SubOne();
    EXPECT_EQ(box.value(), 200);
    EXPECT_EQ(box.edit->text(), QStringLiteral("200"));
}

TEST_F(EditBoxTest, SetValueAlwaysSignalsEvenWithoutAChange)
{
    EditBox box(0, 500, win.get(), QStringLiteral("T"));
    box.setValue(42);
    QSignalSpy changed(&box, &EditBox::valueChanged);
    box.setValue(42);
    // The value is out of range; the signal must report the clamped 500, not 900.
    box.setValue(900);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 42);
    EXPECT_EQ(changed.at(1).at(0).toInt(), 500);
    // The quiet forms: no check, no display, no signal.
    box.setInputValue(-3);
    EXPECT_EQ(box.value(), -3);
    EXPECT_EQ(box.edit->text(), QStringLiteral("500"));
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(EditBoxTest, LongTypedNumbersNeverOverflow)
{
    EditBox box(0, 2147483647, win.get(), QStringLiteral("T"));
    box.setValue(2147483600);
    // Appending 9 to 2147483600 gives a number about ten times larger than an int can hold, so the
    // clamp has to happen before the result is stored in one. A wrapped result would show as a
    // negative or a small value.
    box.edit->addValue(QStringLiteral("9"), false);
    EXPECT_EQ(box.value(), 2147483647);
    // Starts from the limit itself, where appending a digit overflows again.
    box.edit->addValue(QStringLiteral("9"), false);
    EXPECT_EQ(box.value(), 2147483647);
}

TEST_F(EditBoxTest, HeldStepButtonRepeatsWithACheckForEachStep)
{
    EditBox box(0, 10000, win.get(), QStringLiteral("T"));
    box.setValue(100);
    box.move(10, 10);
    box.show();
    QSignalSpy changed(&box, &EditBox::valueChanged);
    QTest::mousePress(box.addOneButton, Qt::LeftButton);
    QTest::qWait(600);  // 300 ms before the first repeat, then every 50 ms
    QTest::mouseRelease(box.addOneButton, Qt::LeftButton);
    // Counted after the release, when no further repeat can come. About seven repeats fit into 600
    // ms; the limits below are wide because timers run late on a busy machine.
    const int steps = changed.count();
    EXPECT_GE(steps, 3);
    EXPECT_LE(steps, 20);
    // Every signal stands for one step of one, so the count and the value must agree, and the loop
    // below checks that no value is skipped or repeated.
    EXPECT_EQ(box.value(), 100 + steps);
    for (int i = 0; i < steps; ++i)
        EXPECT_EQ(changed.at(i).at(0).toInt(), 101 + i);
}

TEST_F(EditBoxTest, UnitLabelFollowsTheRightEndOfTheCentredText)
{
    EditBox box(0, 500, win.get(), QStringLiteral("Time"), QStringLiteral("ms"));
    box.show();
    QLabel* unit = box.edit->unitLabel;
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->size(), QSize(64, 50));
    // The margin is as wide as the unit label, which keeps the number clear of it.
    EXPECT_EQ(box.edit->textMargins().right(), 64);
    box.setValue(100);
    EXPECT_EQ(unit->pos(), QPoint(63, 1));
    box.setValue(5);
    // The text is centred in the 150 - 64 = 86 pixels left of the margin. A digit 13 wide thus
    // ends at (86 + 13) / 2 = 49, and the unit starts there. The longer "100" pushes it to 63.
    EXPECT_EQ(unit->pos(), QPoint((150 - 64 + 13) / 2, 1));

    EditBox plain(0, 500, win.get(), QStringLiteral("Count"));
    // Without a unit no label is created, so code that uses the pointer must test it for null.
    EXPECT_EQ(plain.edit->unitLabel, nullptr);
}

TEST_F(EditBoxTest, LongTitleIsDrawnSmallerInItsBox)
{
    const struct {
        QString title;
        bool narrow;
        bool fullSize;
    } cases[] = {{QStringLiteral("Delay"), false, true},
                 {gaLanStr[685][1], false, false},  // "Re inspection delay"
                 {QStringLiteral("Exposure"), true, true},
                 {gaLanStr[685][1], true, false}};
    for (const auto& c : cases) {
        EditBox box(0, 500, win.get(), c.title);
        // The narrow form comes before the first show, so the title is fitted to 120 pixels from
        // the start.
        if (c.narrow)
            box.setSampleMode();
        box.show();
        // Drawing the box into an image forces layout and painting now, so the sizes and the font
        // read below are the final ones.
        box.grab();
        QLabel* title = box.titleLabel;
        EXPECT_EQ(title->size(), QSize(c.narrow ? 120 : 160, 50));
        EXPECT_TRUE(labelTextFits(title)) << qPrintable(c.title);
        // Compares two yes/no values: 27 pixels is the full size, kept only by titles that fit.
        // "Exposure" must keep it even in the narrow box.
        EXPECT_EQ(title->font().pixelSize() == 27, c.fullSize) << qPrintable(c.title) << " " << c.narrow;
        EXPECT_GE(title->font().pixelSize(), kReadablePixelSize) << qPrintable(c.title);
    }
    // A title set later is fitted as well.
    EditBox box(0, 500, win.get(), QStringLiteral("Gain"));
    box.show();
    // The text changes while the box is visible, so the fitting must run again and not only when
    // the box is built.
    box.setText(gaLanStr[685][1]);
    box.grab();
    EXPECT_TRUE(labelTextFits(box.titleLabel));
}

TEST_F(EditBoxTest, RowAndNarrowForm)
{
    EditBox box(0, 500, win.get(), QStringLiteral("Gain"));
    box.show();
    EXPECT_EQ(box.titleLabel->size(), QSize(160, 50));
    EXPECT_EQ(box.edit->size(), QSize(150, 50));
    EXPECT_EQ(box.subFiveButton->size(), QSize(130, 50));
    // Left to right: title, -5, -1, field, +1, +5.
    const QWidget* order[] = {box.titleLabel, box.subFiveButton, box.subOneButton, box.edit, box.addOneButton,
                              box.addFiveButton};
    // right() is the last pixel inside a widget, so adding 1 gives the first one after it and 10
    // is the spacing of the row.
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(order[i]->x(), order[i - 1]->geometry().right() + 1 + 10) << i;
    EXPECT_EQ(box.titleLabel->palette().color(QPalette::WindowText), QColor(Qt::yellow));

    box.setSampleMode();
    // The layout reacts to the change through posted events; without this the old widths could
    // still be read.
    QCoreApplication::processEvents();
    EXPECT_EQ(box.titleLabel->width(), 120);
    EXPECT_EQ(box.subOneButton->width(), 90);
    EXPECT_EQ(box.addOneButton->width(), 90);
    EXPECT_EQ(box.edit->width(), 100);
    EXPECT_FALSE(box.subFiveButton->isVisible());
    EXPECT_FALSE(box.addFiveButton->isVisible());
    EXPECT_TRUE(box.subOneButton->isVisible());
    // Hidden buttons take no room in a layout. The box must shrink to the four widgets that remain
    // and not keep the width of the full row.
    EXPECT_EQ(box.width(), box.rowLayout->sizeHint().width());
}

} // namespace
