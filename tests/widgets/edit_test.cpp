// The editor base: which keypad a touched field opens and where, the range clamp, typing through
// the numeric keypad, password fields, focus handling and keypads that died with their host.
#include "support/testsupport.h"
#include "toolkitfixture.h"

#include "settings/networksettingdialog.h"
#include "widgets/colorbutton.h"
#include "widgets/edit.h"
#include "widgets/passwordbox.h"

#include <QSignalSpy>

using namespace toolkittest;

namespace {

// One row of the placement table. Positions add up along the parents: for TwoLevelsUp x is 50 + 20
// + 100 = 170, and y is 60 + 30 + 100, plus the field's height of 50 and a gap of 5, which gives
// 245.
struct Placement {
    const char* name;
    int flags;
    QRect host;       // in the main window
    int depth;        // widgets between host and field: 0 field in host, 1 or 2 levels below
    QPoint fieldPos;  // in the field's parent
    bool inNetDialog; // host is the network settings dialog
    bool charPad;
    QPoint expected;  // keypad position in the host
};

// Fields are 200 x 50; numeric keypad 427 x 230, alphanumeric 785 x 295; screen 1920 x 1080.
const Placement kPlacements[] = {
    {"NumericBelowField", 5, {0, 0, 1000, 800}, 0, {100, 100}, false, false, {100, 155}},
    {"NumericAtRightEdge", 5, {0, 0, 1000, 800}, 0, {900, 100}, false, false, {573, 155}},
    {"NumericLowOnScreenMovesAbove", 5, {0, 0, 1920, 1080}, 0, {100, 900}, false, false, {100, 680}},
    {"NumericPulledIntoShortHost", 5, {0, 100, 1000, 600}, 0, {100, 450}, false, false, {100, 370}},
    {"CharPadBelowField", 6, {0, 0, 1000, 800}, 0, {100, 100}, false, true, {100, 155}},
    {"CharPadAtRightEdge", 6, {0, 0, 1000, 800}, 0, {600, 100}, false, true, {215, 155}},
    {"OneLevelUp", 9, {0, 0, 1920, 1080}, 1, {100, 100}, false, false, {150, 215}},
    {"OneLevelUpLowOnScreen", 9, {0, 0, 1920, 1080}, 1, {100, 800}, false, false, {150, 640}},
    {"TwoLevelsUp", 0x10 | 1, {0, 0, 1920, 1080}, 2, {100, 100}, false, false, {170, 245}},
    {"NetDialogBelowField", 33, {200, 100, 1200, 900}, 1, {100, 100}, true, false, {130, 655}},
    {"NetDialogLowOpensAbove", 33, {200, 100, 1200, 900}, 1, {100, 300}, true, false, {130, 565}},
};

// GoogleTest finds this through the namespace of the type and prints the row's name in failures;
// without it the raw bytes of the struct would be shown.
void PrintTo(const Placement& p, std::ostream* os)
{
    *os << p.name;
}

class EditPlacement : public ToolkitTest, public ::testing::WithParamInterface<Placement> {
};

TEST_P(EditPlacement, TouchedFieldOpensItsKeypadAtItsPlace)
{
    const Placement& c = GetParam();
    QWidget* host;
    if (c.inNetDialog) {
        // A card list is there: the dialog loads it without running the network script behind
        // the modal wait spinner (whose end would leave no window active to focus the field).
        mmtest::writeFile(mmtest::sysRoot() + QStringLiteral("/etc/netplan/netplan_prejson.txt"), "{\"netcard_info\":[]}");
        gpNetDialog = new NetworkSettingDialog(win.get());
        // Changing the window flags hides a widget, so this has to come before the show() below.
        gpNetDialog->setWindowFlags(Qt::Widget);  // drawn inside the window under test
        host = gpNetDialog;
    } else {
        host = new QWidget(win.get());
    }
    host->setGeometry(c.host);
    // Levels below the host: the first at (50, 60), in the dialog at (30, 500); the second at (20, 30).
    QWidget* parent = host;
    const QPoint levelPos[2] = {c.inNetDialog ? QPoint(30, 500) : QPoint(50, 60), QPoint(20, 30)};
    // With depth 0 the loop does nothing and the field sits directly in the host. All levels and
    // the field are created before host->show(), since children added to a visible parent stay
    // hidden until they are shown themselves.
    for (int i = 0; i < c.depth; ++i) {
        auto* level = new QWidget(parent);
        level->setGeometry(QRect(levelPos[i], QSize(1000, 1000)));
        parent = level;
    }
    auto* field = new Edit(c.flags, parent, 1);
    field->setGeometry(QRect(c.fieldPos, QSize(200, 50)));
    host->show();
    // The casts give both branches of the conditional one common type, as the two keypads are
    // different classes.
    QWidget* pad = c.charPad ? static_cast<QWidget*>(gpNumCharPad) : gpNumPad;
    QWidget* other = c.charPad ? static_cast<QWidget*>(gpNumPad) : gpNumCharPad;

    QTest::mouseClick(field, Qt::LeftButton);

    EXPECT_EQ(currentEditor(), field);
    ASSERT_TRUE(pad->isVisible());
    EXPECT_FALSE(other->isVisible());
    // Opening moves the keypad into the host. The position checked next is relative to that
    // parent, so it means something only if this holds.
    EXPECT_EQ(pad->parentWidget(), host);
    // At the right edge x is pulled back to 1000 - 427 = 573. In the short host y goes from 505 to
    // 600 - 230 = 370. Low on the screen the keypad goes above the field: 900 - 220 = 680 in a
    // plain host, and 800 - 235 = 565 in the dialog.
    EXPECT_EQ(pad->pos(), c.expected);
    if (c.inNetDialog) {
        // The keypad is now a child of the dialog and is deleted with it. The global is cleared so
        // that the next row doesn't meet a pointer to a dead dialog.
        delete gpNetDialog;
        gpNetDialog = nullptr;
    }
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Flags, EditPlacement, ::testing::ValuesIn(kPlacements),
                         [](const ::testing::TestParamInfo<Placement>& i) { return std::string(i.param.name); });

struct Clamp {
    int min, max;
    const char* text;
    const char* shown;
};

TEST(EditRange, TextIsClampedIntoTheRangeWhileItReadsAsAnInteger)
{
    // Text that isn't a whole number, such as "", "-" or "1.", stays as it is; otherwise a sign or
    // decimal could not be typed character by character. Bounds in the wrong order work as
    // 100..200. A bound of -1 on either side switches the clamp off altogether: "300" stays even
    // with 255 as the other bound.
    const Clamp cases[] = {
        {0, 255, "256", "255"}, {0, 255, "300", "255"}, {0, 255, "17", "17"},  {0, 255, "-4", "0"},
        {0, 255, "", ""},       {0, 255, "1.", "1."},   {0, 255, "-", "-"},    {0, 255, "ab", "ab"},
        {200, 100, "50", "100"}, {200, 100, "250", "200"}, {-1, 255, "300", "300"}, {0, -1, "300", "300"},
    };
    for (const Clamp& c : cases) {
        // A new field for each row, so no range or text carries over from the row before.
        Edit field(5, nullptr, 1);
        field.setRange(c.min, c.max);
        field.setText(QString::fromLatin1(c.text));
        EXPECT_EQ(field.text(), QString::fromLatin1(c.shown)) << c.min << ".." << c.max << " " << c.text;
    }
}

TEST(EditRange, SwappedBoundsAreStoredInOrder)
{
    Edit field(5, nullptr, 1);
    field.setRange(200, 100);
    field.setText(QStringLiteral("150"));
    // The stored bounds are read directly, because the text 150 lies inside the range and would
    // look the same with the bounds in either order.
    EXPECT_EQ(field.rangeMin, 100);
    EXPECT_EQ(field.rangeMax, 200);
}

TEST(EditValue, ReadsAndWritesNumbers)
{
    Edit field(5, nullptr, 1);
    field.setText(QStringLiteral("42"));
    EXPECT_EQ(field.value(), 42);
    // A number followed by other characters counts as no number: the result is 0, not 4.
    field.setText(QStringLiteral("4x"));
    EXPECT_EQ(field.value(), 0);
    field.setValue(-7);
    EXPECT_EQ(field.text(), QStringLiteral("-7"));
    // Fractions are written with six significant digits. 25000000 needs eight, so it switches to
    // the exponent form.
    field.setValue(1.0 / 3.0);
    EXPECT_EQ(field.text(), QStringLiteral("0.333333"));
    field.setValue(2.5e7);
    EXPECT_EQ(field.text(), QStringLiteral("2.5e+07"));
}

using EditKeypad = ToolkitTest;

// Key captions of the numeric keypad on a plain field: 1..9, then 0.
TEST_F(EditKeypad, NumericKeypadEmptiesTheFieldThenFirstDigitReplacesAndLaterOnesAppend)
{
    auto* field = new Edit(5, win.get(), 1);
    field->setGeometry(100, 100, 200, 50);
    field->setText(QStringLiteral("120"));
    field->show();

    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(gpNumPad->isVisible());
    // Opening alone already empties the field, before a key is touched.
    EXPECT_EQ(field->text(), QString());

    // Backspace on "7" leaves an empty field, and the next digit starts from there: "4", then
    // "40".
    const struct {
        const char* key;
        const char* text;
    } steps[] = {{"7", "7"}, {"3", "73"}, {"BS", "7"}, {"BS", ""}, {"4", "4"}, {"0", "40"}};
    for (const auto& s : steps) {
        ASSERT_TRUE(clickKey(gpNumPad, QString::fromLatin1(s.key))) << s.key;
        EXPECT_EQ(field->text(), QString::fromLatin1(s.text)) << "after " << s.key;
    }
    // Clicking the keys must not take the focus from the field, since losing it would close the
    // keypad.
    EXPECT_TRUE(field->hasFocus());

    // Touching the field again re-opens the keypad and starts over.
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_EQ(field->text(), QString());
    ASSERT_TRUE(clickKey(gpNumPad, QStringLiteral("9")));
    EXPECT_EQ(field->text(), QStringLiteral("9"));
}

TEST_F(EditKeypad, TypedValueIsClampedToTheFieldRange)
{
    auto* field = new Edit(5, win.get(), 1);
    field->setGeometry(100, 100, 200, 50);
    field->setRange(0, 255);
    field->show();
    QTest::mouseClick(field, Qt::LeftButton);
    // The text goes 2, 25, 256, and the clamp turns the last one into 255 as soon as it is typed.
    for (const char* key : {"2", "5", "6"})
        ASSERT_TRUE(clickKey(gpNumPad, QString::fromLatin1(key)));
    EXPECT_EQ(field->text(), QStringLiteral("255"));
}

TEST_F(EditKeypad, PasswordFieldIsEmptiedLosesFocusAndStaysTheCurrentEditor)
{
    auto* field = new Edit(5, win.get(), 1);
    field->setGeometry(100, 100, 350, 50);
    field->setEchoMode(QLineEdit::Password);
    field->setText(QStringLiteral("1234"));
    field->show();

    QTest::mouseClick(field, Qt::LeftButton);

    EXPECT_EQ(field->text(), QString());
    // This is the exception to the focus rule: a plain field stops being the current editor when
    // it loses focus, but a password field stays current so that the keys still reach it.
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Password:"));
    EXPECT_EQ(currentEditor(), field);
    ASSERT_TRUE(gpNumPad->isVisible());

    // The keys still type into it, as shown on their shuffled captions.
    const QString second = gpNumPad->digitKeys[0]->text();
    // The caption of key 0 is read before the clicks and that of key 3 after them. The test
    // therefore also needs the shuffled captions to stay put while digits are being typed.
    QTest::mouseClick(gpNumPad->digitKeys[3], Qt::LeftButton);
    QTest::mouseClick(gpNumPad->digitKeys[0], Qt::LeftButton);
    EXPECT_EQ(field->text(), gpNumPad->digitKeys[3]->text() + second);

    // A touch on another field ends it: that field becomes the current editor.
    auto* other = new Edit(5, win.get(), 1);
    other->setGeometry(100, 300, 200, 50);
    other->show();
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(currentEditor(), other);
}

TEST_F(EditKeypad, FocusOutHidesBothKeypadsBeforeTheFieldReportsIt)
{
    auto* first = new Edit(5, win.get(), 1);
    first->setGeometry(100, 100, 200, 50);
    auto* second = new Edit(6, win.get(), 1);
    second->setGeometry(100, 600, 200, 50);
    first->show();
    second->show();

    // A snapshot taken inside the signal. Once the click returns, the second field has already
    // opened its own keypad and become current, so the state in between could not be seen from
    // outside.
    struct Seen {
        bool numVisible, charVisible;
        QLineEdit* current;
    };
    QVector<Seen> seen;
    QObject::connect(first, &Edit::focusOut, [&] {
        seen.push_back({gpNumPad->isVisible(), gpNumCharPad->isVisible(), currentEditor()});
    });

    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_TRUE(gpNumPad->isVisible());
    // One click runs the whole chain: the first field loses focus, both keypads are hidden, the
    // current editor is cleared, focusOut is emitted, and then the second field takes over with
    // the alphanumeric keypad.
    QTest::mouseClick(second, Qt::LeftButton);

    ASSERT_EQ(seen.size(), 1);
    EXPECT_FALSE(seen[0].numVisible);
    EXPECT_FALSE(seen[0].charVisible);
    EXPECT_EQ(seen[0].current, nullptr);
    EXPECT_EQ(currentEditor(), second);
    EXPECT_TRUE(gpNumCharPad->isVisible());
    EXPECT_FALSE(gpNumPad->isVisible());
}

TEST_F(EditKeypad, ReturnOnAnAttachedKeyboardOpensThenClosesTheKeypad)
{
    auto* field = new Edit(5, win.get(), 1);
    field->setGeometry(100, 100, 200, 50);
    field->show();
    // Focus set from code makes the field current but opens no keypad; the first Return does that.
    field->setFocus();
    ASSERT_EQ(currentEditor(), field);
    QSignalSpy focusOut(field, &Edit::focusOut);

    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(gpNumPad->isVisible());
    EXPECT_EQ(gpNumPad->parentWidget(), win.get());

    // The second Return closes the keypad and drops the focus too, which must emit focusOut
    // exactly once.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(gpNumPad->isVisible());
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(currentEditor(), nullptr);
    EXPECT_EQ(focusOut.count(), 1);
}

TEST_F(EditKeypad, DotFromTheKeyboardIsSignalledAndTyped)
{
    auto* field = new Edit(9, win.get(), 1);
    field->setGeometry(100, 100, 200, 50);
    field->show();
    field->setFocus();
    QSignalSpy dot(field, &Edit::sig_Dot);
    // The characters are sent one key at a time. The dot raises its signal and still lands in the
    // text.
    QTest::keyClicks(field, QStringLiteral("1.2"));
    EXPECT_EQ(dot.count(), 1);
    EXPECT_EQ(field->text(), QStringLiteral("1.2"));
}

TEST_F(EditKeypad, PressOnTheMainWindowItselfHidesTheKeypadAndKeepsTheFocus)
{
    auto* field = new Edit(5, win.get(), 1);
    field->setGeometry(100, 100, 200, 50);
    field->show();
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(gpNumPad->isVisible());

    // The point lies clear of both the field and the keypad, which reaches to about x 527 and y
    // 385, so the press goes to the window itself. Only a press is sent, because the keypad has to
    // close before the button comes up.
    QTest::mousePress(win.get(), Qt::LeftButton, Qt::NoModifier, QPoint(1500, 900));
    EXPECT_FALSE(gpNumPad->isVisible());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(currentEditor(), field);
    // Completes the click so that no button remains pressed.
    QTest::mouseRelease(win.get(), Qt::LeftButton, Qt::NoModifier, QPoint(1500, 900));
}

TEST_F(EditKeypad, KeypadDestroyedWithItsHostIsCreatedAgainByTheNextFieldEvent)
{
    auto* dialog = new QWidget(win.get());
    dialog->setGeometry(100, 100, 900, 700);
    auto* field = new Edit(5, dialog, 1);
    field->setGeometry(50, 50, 200, 50);
    dialog->show();
    QTest::mouseClick(field, Qt::LeftButton);
    // The keypad must be a child of the dialog at this point, or deleting the dialog would not
    // destroy it.
    ASSERT_EQ(gpNumPad->parentWidget(), dialog);

    delete dialog;  // the keypad goes with it
    // The global has to read as null afterwards and not keep the old address, because later code
    // tests it to decide whether to create a keypad.
    EXPECT_EQ(gpNumPad, nullptr);
    EXPECT_EQ(currentEditor(), nullptr);

    // The first event of any field brings it back, parentless and hidden...
    auto* next = new Edit(5, win.get(), 1);
    // Nothing but the constructor has run on the new field, so the events it causes are already
    // enough to bring the keypad back.
    ASSERT_NE(gpNumPad, nullptr);
    EXPECT_EQ(gpNumPad->parentWidget(), nullptr);
    EXPECT_FALSE(gpNumPad->isVisible());
    // ...and a touch opens it as usual.
    next->setGeometry(100, 100, 200, 50);
    next->show();
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_TRUE(gpNumPad->isVisible());
    EXPECT_EQ(gpNumPad->parentWidget(), win.get());
}

TEST_F(EditKeypad, DeletedCurrentEditorIsNeverTypedInto)
{
    auto* field = new Edit(5, win.get(), 1);
    field->setGeometry(100, 100, 350, 50);
    field->setEchoMode(QLineEdit::Password);  // stays current without focus
    field->show();
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_EQ(currentEditor(), field);

    // The keypad stays open with no editor behind it. Each call below has to find the current
    // editor null and skip its work, and Confirm must still close the keypad.
    delete field;
    EXPECT_EQ(currentEditor(), nullptr);
    // Keys and Confirm on the open keypad have nothing to act on.
    QTest::mouseClick(gpNumPad->digitKeys[0], Qt::LeftButton);
    QTest::mouseClick(gpNumPad->backKey, Qt::LeftButton);
    gpNumPad->eraseAll();
    QTest::mouseClick(gpNumPad->confirmKey, Qt::LeftButton);
    EXPECT_FALSE(gpNumPad->isVisible());
    hideNumPad();
    hideNumCharPad();
}

TEST_F(EditKeypad, HelpersWorkWithoutKeypads)
{
    delete gpNumPad;
    delete gpNumCharPad;
    ASSERT_EQ(gpNumPad, nullptr);
    hideNumCharPad();  // nothing to hide
    EXPECT_EQ(gpNumCharPad, nullptr);
    // The order matters: hideNumCharPad is checked first to show that it creates nothing, as this
    // call does create a keypad.
    hideNumPad();      // Confirm behaviour needs the keypad: brought back, hidden
    ASSERT_NE(gpNumPad, nullptr);
    EXPECT_FALSE(gpNumPad->isVisible());
}

TEST_F(EditKeypad, NewNumericKeypadStillSubmitsThePasswordBox)
{
    gpPasswordBox = new PasswordBox(win.get());
    QSignalSpy accepted(gpPasswordBox, &QDialog::accepted);
    delete gpNumPad;
    // The box was made while the old keypad existed. The new one must be connected to it again, or
    // HideUpdate would no longer accept the box.
    numPad();
    gpPasswordBox->show();
    gpNumPad->HideUpdate();
    // Exactly one: a second connection to the same box would show up as a count of two.
    EXPECT_EQ(accepted.count(), 1);
    delete gpPasswordBox;
    gpPasswordBox = nullptr;
}

} // namespace
