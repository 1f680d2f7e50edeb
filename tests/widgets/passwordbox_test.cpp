// The password boxes and the rights levels: user password, factory code by date and hour, the
// alarm and no-check passwords, wrong entries and their hint, Cancel, and a keypad that died and
// came back still submitting the shared box.
#include "toolkitfixture.h"

#include "params/wizardpara.h"
#include "platform/sys/clock.h"
#include "support/testsupport.h"
#include "widgets/colorbutton.h"
#include "widgets/edit.h"
#include "widgets/passwordbox.h"
#include "widgets/textfit.h"

#include <QSignalSpy>
#include <QTimer>
#include <cstring>

using namespace toolkittest;

namespace {

// Types entries on the numeric keypad or sets them straight in the field, confirms or cancels,
// then reads back the rights level, the dialog result and the hint in the field. The tests share
// global state: gpWPara holds the passwords and the protection switch, the fixed Clock decides the
// hour-bound factory code, and gpPasswordBox is the box that the keypad's Confirm submits. SetUp
// therefore makes the parameters before a test makes a box, and TearDown removes the shared box
// and the parameters again. Boxes on the stack or in a unique_ptr are owned by their test, which
// also takes care of the keypad they may hold.
class PasswordTest : public ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // The parameters must exist before setUserPassword, which writes through gpWPara.
        gpWPara = new WizardPara;
        setUserPassword("1234");
        // 4 March, 05:06: the hour-bound factory entry is 6294 0304 05.
        Clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    }
    void TearDown() override
    {
        // Some tests make no shared box. The global is set to null after the delete so that the
        // next test does not find a dangling pointer.
        if (gpPasswordBox) {
            delete gpPasswordBox;
            gpPasswordBox = nullptr;
        }
        delete gpWPara;
        gpWPara = nullptr;
        ToolkitTest::TearDown();
    }
    static void setUserPassword(const char* text)
    {
        // The copy stops one byte short of the array and the whole array is zeroed first, so the
        // text stays terminated: a longer password is cut, and nothing of an earlier one remains
        // behind a shorter one.
        std::memset(gpWPara->password, 0, sizeof gpWPara->password);
        std::strncpy(gpWPara->password, text, sizeof gpWPara->password - 1);
    }
    // Touches the box's field and types the digits on the (shuffled) numeric keypad.
    static void typeEntry(PasswordBox* box, const QString& digits)
    {
        // Touching the field is what opens the keypad. A failed ASSERT in this helper leaves only
        // the helper; the calling test goes on.
        QTest::mouseClick(box->passwordEdit, Qt::LeftButton);
        ASSERT_TRUE(gpNumPad->isVisible());
        // Keys are found by their label because their places are shuffled. An empty entry clicks
        // no key and only opens the keypad.
        for (const QChar d : digits)
            ASSERT_TRUE(clickKey(gpNumPad, QString(d))) << qPrintable(QString(d));
        // The whole text is compared, so leftovers of an earlier entry would fail here and not
        // later as a puzzling wrong level.
        ASSERT_EQ(box->passwordEdit->text(), digits);
    }
    static void confirmOnKeypad()
    {
        // The Confirm key is looked up by its caption in the current language, the same string the
        // box's own confirm button shows.
        ASSERT_TRUE(clickKey(gpNumPad, gaLanStr[121][gLan]));
    }
    // Call it once per test: TearDown deletes just the box that gpPasswordBox points to at the
    // end.
    PasswordBox* sharedBox()
    {
        gpPasswordBox = new PasswordBox(win.get());
        return gpPasswordBox;
    }
};

TEST_F(PasswordTest, SharedBoxSetsTheRightsLevel)
{
    // isPswUsed selects the factory entry: 0 wants the plain 6294, 1 wants 6294 with month, day
    // and hour, here 6294030405. The factory entry is matched before the user password, so a user
    // password of 6294 gives AdvancedUser without protection; under protection 6294 is no longer
    // the factory entry and gives PrimaryUser.
    const struct {
        const char* name;
        int isPswUsed;
        const char* user;
        const char* entry;
        // The level before the entry. Rows that start at 1 or 2 show that a wrong entry takes away
        // a level already held.
        int before;
        int level;
        bool accepted;
    } cases[] = {
        {"FactoryCodeWithoutProtection", 0, "1234", "6294", 0, AdvancedUser, true},
        {"FactoryCodeOfThisHour", 1, "1234", "6294030405", 0, AdvancedUser, true},
        {"FactoryCodeOfTheLastHourIsWrong", 1, "1234", "6294030404", 1, Unlogged, false},
        {"HourBoundCodeWithoutProtectionIsWrong", 0, "1234", "6294030405", 0, Unlogged, false},
        {"PlainFactoryCodeUnderProtectionIsWrong", 1, "1234", "6294", 2, Unlogged, false},
        {"PlainCodeEqualToTheUserPassword", 1, "6294", "6294", 0, PrimaryUser, true},
        {"UserPasswordEqualToTheFactoryEntry", 0, "6294", "6294", 0, AdvancedUser, true},
        {"UserPassword", 1, "1234", "1234", 0, PrimaryUser, true},
        {"UserPasswordIsExact", 1, "1234", "12340", 2, Unlogged, false},
        {"EmptyUserPasswordAcceptsAnEmptyEntry", 1, "", "", 0, PrimaryUser, true},
        {"WrongEntryLogsOut", 0, "1234", "9999", 2, Unlogged, false},
    };
    PasswordBox* box = sharedBox();
    for (const auto& c : cases) {
        gpWPara->isPswUsed = c.isPswUsed;
        setUserPassword(c.user);
        win->rightsLevel = c.before;
        box->show();
        typeEntry(box, QString::fromLatin1(c.entry));
        confirmOnKeypad();  // the keypad's Confirm submits the shared box
        EXPECT_EQ(win->rightsLevel, c.level) << c.name;
        // A right entry closes the box; a wrong one leaves it open, emptied and with the
        // wrong-entry hint.
        EXPECT_EQ(box->isVisible(), !c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(box->result(), QDialog::Accepted) << c.name;
        } else {
            EXPECT_EQ(box->passwordEdit->text(), QString()) << c.name;
            EXPECT_EQ(box->passwordEdit->placeholderText(), gaLanStr[357][gLan]) << c.name;
        }
        // A refused box is still open. Hiding it lets the next row start with a fresh showing,
        // which empties the field.
        box->hide();
    }
}

TEST_F(PasswordTest, FactoryCodeFollowsTheHourAndTheDate)
{
    gpWPara->isPswUsed = 1;
    // The code takes the hour as it stands, without rounding: 23:59:59 on 31 December gives 1231
    // and 23, and one second later the code is 0101 and 00. Single-digit months, days and hours
    // are padded to two digits.
    const struct {
        QDateTime now;
        const char* entry;
    } cases[] = {
        {QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)), "6294123123"},
        {QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0)), "6294010100"},
        {QDateTime(QDate(2026, 7, 9), QTime(14, 30, 0)), "6294070914"},
    };
    PasswordBox* box = sharedBox();
    for (const auto& c : cases) {
        Clock::setFixed(c.now);
        EXPECT_EQ(PasswordBox::factoryEntry(true), QString::fromLatin1(c.entry));
        // Logged out first, so that AdvancedUser below can come from this entry alone.
        win->rightsLevel = Unlogged;
        box->show();
        typeEntry(box, QString::fromLatin1(c.entry));
        confirmOnKeypad();
        EXPECT_EQ(win->rightsLevel, AdvancedUser) << c.entry;
        // An hour later the same entry is wrong.
        Clock::advanceMs(3600 * 1000);
        // The accepted entry closed the box, so it has to be shown again for the second try.
        box->show();
        typeEntry(box, QString::fromLatin1(c.entry));
        confirmOnKeypad();
        // For the first row the clock now reads 00:59:59 on 1 January, whose code is 6294010100,
        // so 6294123123 fails and the level just gained is lost.
        EXPECT_EQ(win->rightsLevel, Unlogged) << c.entry;
        box->hide();
    }
}

TEST_F(PasswordTest, ExecReturnsOneForARightEntryAndZeroForCancel)
{
    PasswordBox* box = sharedBox();
    // exec() blocks in its own event loop, so the touches are queued beforehand and run once that
    // loop turns.
    QTimer::singleShot(0, [&] {
        typeEntry(box, QStringLiteral("1234"));
        // A wrong try first: the box stays open.
        box->passwordEdit->setText(QStringLiteral("77"));
        QTest::mouseClick(box->confirmButton, Qt::LeftButton);
        EXPECT_TRUE(box->isVisible());
        typeEntry(box, QStringLiteral("1234"));
        QTest::mouseClick(box->confirmButton, Qt::LeftButton);
    });
    // If the box stayed open, exec() would never return; after five seconds this makes it return
    // 0, and the check below fails instead of hanging.
    QTimer::singleShot(5000, box, &QDialog::reject);  // watchdog
    EXPECT_EQ(box->exec(), 1);
    EXPECT_EQ(win->rightsLevel, PrimaryUser);

    // AdvancedUser differs from the PrimaryUser that 1234 would give, so a Cancel that submitted
    // the entry would show up as a changed level.
    win->rightsLevel = AdvancedUser;
    QTimer::singleShot(0, [&] {
        typeEntry(box, QStringLiteral("1234"));
        QTest::mouseClick(box->cancelButton, Qt::LeftButton);
    });
    EXPECT_EQ(box->exec(), 0);
    EXPECT_EQ(win->rightsLevel, AdvancedUser) << "Cancel leaves the level as it was";
    EXPECT_FALSE(gpNumPad->isVisible());
    EXPECT_EQ(currentEditor(), nullptr) << "hiding the box ends the editing";
}

TEST_F(PasswordTest, TouchOnTheSharedBoxSubmitsIt)
{
    PasswordBox* box = sharedBox();
    box->show();
    typeEntry(box, QStringLiteral("1234"));
    // The point lies on the bare box: right of the field, which ends before x 600 here, and above
    // the buttons, which start at y 220.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(700, 30));
    EXPECT_EQ(win->rightsLevel, PrimaryUser);
    EXPECT_FALSE(box->isVisible());
}

TEST_F(PasswordTest, KeypadLeavesConfirmAndCancelWithinReach)
{
    // A touch on the box submits the entry, so a keypad over a button would leave no way to
    // cancel: the keypad opens beside the box, in the window that holds it.
    const struct {
        const char* name;
        bool shared;
        bool inWindow;  // the box is drawn inside the main window (else it is a window itself)
    } cases[] = {{"SharedBox", true, true}, {"StackBox", false, true}, {"BoxOfItsOwn", false, false}};
    for (const auto& c : cases) {
        // Owns the boxes that are not shared; the shared one belongs to gpPasswordBox and is
        // deleted in TearDown.
        std::unique_ptr<PasswordBox> stackBox;
        PasswordBox* box = c.shared ? sharedBox() : nullptr;
        if (!box) {
            // Without a parent the box becomes a top-level window.
            stackBox = std::make_unique<AlarmPasswordBox>(c.inWindow ? win.get() : nullptr);
            box = stackBox.get();
        }
        win->rightsLevel = PrimaryUser;
        box->show();
        // A window of its own is activated by the window system in its own time, so the test waits
        // before it touches the field.
        if (!c.inWindow) {
            ASSERT_TRUE(QTest::qWaitForWindowActive(box)) << c.name;
        }
        // 99 is a wrong entry: submitted to the shared box it would log out, so an unchanged
        // PrimaryUser after Cancel proves that nothing was submitted.
        typeEntry(box, QStringLiteral("99"));
        ASSERT_TRUE(gpNumPad->isVisible()) << c.name;

        // Global coordinates, because the keypad and the box need not be in the same window.
        const auto onScreen = [](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
        const QRect pad = onScreen(gpNumPad);
        EXPECT_FALSE(pad.intersects(onScreen(box->confirmButton))) << c.name;
        EXPECT_FALSE(pad.intersects(onScreen(box->cancelButton))) << c.name;
        EXPECT_FALSE(pad.intersects(onScreen(box->passwordEdit))) << c.name;
        EXPECT_LE(pad.bottom(), gShowH - 50) << c.name;
        if (c.inWindow) {
            EXPECT_EQ(gpNumPad->parentWidget(), win.get()) << c.name;
            // bottom() is the last row inside the box: a box that ends at row 724 puts the keypad
            // at row 730, with five free rows between them.
            EXPECT_EQ(pad.top(), onScreen(box).bottom() + 6) << c.name << ": just below the box";
            // A touch on either button reaches the button, not the keypad.
            for (QWidget* button : {static_cast<QWidget*>(box->confirmButton), static_cast<QWidget*>(box->cancelButton)}) {
                // childAt returns the topmost visible child at a point in the window's
                // coordinates, so a keypad lying over the button would be returned in its place.
                const QPoint centre = button->mapTo(win.get(), button->rect().center());
                EXPECT_EQ(win->childAt(centre), button) << c.name;
            }
        } else {
            EXPECT_TRUE(gpNumPad->isWindow()) << c.name;
        }

        // Cancel with the keypad open: nothing is submitted and the level stays.
        QSignalSpy accepted(box, &QDialog::accepted);
        QTest::mouseClick(box->cancelButton, Qt::LeftButton);
        EXPECT_FALSE(box->isVisible()) << c.name;
        EXPECT_EQ(box->result(), QDialog::Rejected) << c.name;
        EXPECT_EQ(accepted.count(), 0) << c.name;
        EXPECT_EQ(win->rightsLevel, PrimaryUser) << c.name;
        EXPECT_FALSE(gpNumPad && gpNumPad->isVisible()) << c.name;
        // A widget deletes its children. The keypad is detached before the box goes, so that it
        // does not die with it.
        if (gpNumPad)
            gpNumPad->setParent(nullptr);
        stackBox.reset();
        // Makes sure a keypad exists for the next round, which reads gpNumPad.
        numPad();
    }
}

// On the 1024 x 768 screen no side of the centred box holds the keypad: it takes the screen's
// bottom band and stays whole on the screen, every key in reach (the factory code's digits lie
// anywhere on the shuffled keys), clear of the box's field and buttons.
TEST_F(PasswordTest, OnTheSmallScreenTheKeypadLiesWholeOnTheScreen)
{
    // Set before the box is made, since its place is computed from them: 750 x 370 centred on 1024
    // x 768 covers columns 137 to 886 and rows 199 to 568, leaving 199 rows below.
    gShowW = 1024;
    gShowH = 768;
    win->setGeometry(0, 0, gShowW, gShowH);
    PasswordBox* box = sharedBox();
    box->show();
    typeEntry(box, QStringLiteral("62"));
    const auto inWindow = [this](QWidget* w) { return QRect(w->mapTo(win.get(), QPoint(0, 0)), w->size()); };
    const QRect pad = inWindow(gpNumPad);
    EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(pad)) << pad.x() << "," << pad.y() << " " << pad.width() << "x"
                                                      << pad.height();
    // The casts give the list one element type, as the buttons and the field are different
    // classes.
    for (QWidget* part : {static_cast<QWidget*>(box->confirmButton), static_cast<QWidget*>(box->cancelButton),
                          static_cast<QWidget*>(box->passwordEdit)})
        EXPECT_FALSE(pad.intersects(inWindow(part)));
    box->hide();
}

TEST_F(PasswordTest, WrongEntryHintLastsUntilTheFieldIsTypedIntoAndEmptiedAgain)
{
    PasswordBox* box = sharedBox();
    box->show();
    EXPECT_EQ(box->passwordEdit->placeholderText(), gaLanStr[125][gLan]);
    typeEntry(box, QStringLiteral("55"));
    confirmOnKeypad();
    EXPECT_EQ(box->passwordEdit->placeholderText(), gaLanStr[357][gLan]);
    // The hint is placeholder text, so it stays readable while typed digits remain masked.
    EXPECT_EQ(box->passwordEdit->echoMode(), QLineEdit::Password);

    // Typing hides the hint; emptying the field brings back the prompt.
    box->passwordEdit->setText(QStringLiteral("5"));
    // The placeholder itself is cleared, not just covered by the text, which is how the
    // wrong-entry hint is dropped for good.
    EXPECT_EQ(box->passwordEdit->placeholderText(), QString());
    box->passwordEdit->setText(QString());
    EXPECT_EQ(box->passwordEdit->placeholderText(), gaLanStr[125][gLan]);

    // The next showing starts empty with the prompt.
    box->passwordEdit->setText(QStringLiteral("8"));
    box->hide();
    box->show();
    EXPECT_EQ(box->passwordEdit->text(), QString());
    EXPECT_EQ(box->passwordEdit->placeholderText(), gaLanStr[125][gLan]);
}

TEST_F(PasswordTest, KeypadThatDiedWithItsHostStillSubmitsTheSharedBox)
{
    PasswordBox* shared = sharedBox();
    // A dialog on the stack holds the keypad when it closes: the keypad dies with it.
    {
        // The field is declared after the dialog and so is destroyed first, taking itself out of
        // the dialog's children. The dialog then deletes the children it still has, the keypad
        // among them.
        QWidget stackDialog(win.get());
        stackDialog.setGeometry(100, 100, 800, 600);
        Edit field(5, &stackDialog, 1);
        field.setGeometry(20, 20, 200, 50);
        stackDialog.show();
        QTest::mouseClick(&field, Qt::LeftButton);
        ASSERT_EQ(gpNumPad->parentWidget(), &stackDialog);
    }
    // The global reads null once the keypad is gone, so later code can tell that a new one is
    // needed.
    ASSERT_EQ(gpNumPad, nullptr);

    // The next field event brings a new keypad; its Confirm still submits the shared box.
    shared->show();
    typeEntry(shared, QStringLiteral("1234"));
    confirmOnKeypad();
    EXPECT_EQ(win->rightsLevel, PrimaryUser);
    EXPECT_FALSE(shared->isVisible());

    // And once more, with the keypad deleted outright and created by the helper.
    delete gpNumPad;
    numPad();
    // The first half ended at PrimaryUser; the reset keeps the second half independent of it.
    win->rightsLevel = Unlogged;
    shared->show();
    // The plain 6294 counts because this test leaves isPswUsed at its initial value, without
    // protection.
    typeEntry(shared, QStringLiteral("6294"));
    confirmOnKeypad();
    EXPECT_EQ(win->rightsLevel, AdvancedUser);
}

TEST_F(PasswordTest, SecondaryBoxesCheckTheirOwnPasswordAndLeaveTheLevelAlone)
{
    gpWPara->alarmPassword = QStringLiteral("1111");
    gpWPara->nocheckPassword = QStringLiteral("2222");
    // Each box accepts just its own password: the other box's password, the user password and the
    // factory code, which the shared box would take, are refused.
    const struct {
        const char* name;
        bool nocheck;
        const char* entry;
        bool accepted;
    } cases[] = {
        {"AlarmRight", false, "1111", true},        {"AlarmWrong", false, "2222", false},
        {"AlarmUserPassword", false, "1234", false}, {"AlarmFactoryCode", false, "6294", false},
        {"NocheckRight", true, "2222", true},        {"NocheckWrong", true, "1111", false},
    };
    for (const auto& c : cases) {
        // From the middle level both a rise and a logout would be noticed.
        win->rightsLevel = PrimaryUser;
        std::unique_ptr<PasswordBox> box;
        if (c.nocheck)
            box = std::make_unique<NocheckPasswordBox>(win.get());
        else
            box = std::make_unique<AlarmPasswordBox>(win.get());
        int result = -1;
        QTimer::singleShot(0, [&] {
            typeEntry(box.get(), QString::fromLatin1(c.entry));
            QTest::mouseClick(box->confirmButton, Qt::LeftButton);
            // A wrong entry leaves the box open, and exec() would go on waiting; Cancel ends it
            // with 0.
            if (box->isVisible()) {
                EXPECT_EQ(box->passwordEdit->text(), QString()) << c.name;
                EXPECT_EQ(box->passwordEdit->placeholderText(), gaLanStr[357][gLan]) << c.name;
                QTest::mouseClick(box->cancelButton, Qt::LeftButton);
            }
        });
        result = box->exec();
        EXPECT_EQ(result, c.accepted ? 1 : 0) << c.name;
        EXPECT_EQ(win->rightsLevel, PrimaryUser) << c.name;
        if (c.accepted) {
            // The keypad was taken out of the box, so it outlives it.
            ASSERT_NE(gpNumPad, nullptr) << c.name;
            EXPECT_EQ(gpNumPad->parentWidget(), nullptr) << c.name;
        }
        // The box goes first, then numPad() replaces the keypad if it went with the box.
        box.reset();
        numPad();
    }
}

TEST_F(PasswordTest, DefaultSecondaryPasswords)
{
    const struct {
        bool nocheck;
    } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        std::unique_ptr<PasswordBox> box;
        if (c.nocheck)
            box = std::make_unique<NocheckPasswordBox>(win.get());
        else
            box = std::make_unique<AlarmPasswordBox>(win.get());
        box->show();
        // No password has been set in the fresh parameters, so the built-in one must open both
        // boxes.
        box->passwordEdit->setText(QStringLiteral("3851"));
        box->accept();
        EXPECT_EQ(box->result(), QDialog::Accepted) << c.nocheck;
        // Detached before the box is destroyed at the end of the round, so that the keypad is not
        // deleted as its child.
        numPad()->setParent(nullptr);
    }
}

TEST_F(PasswordTest, ReportingDialogAlwaysWantsTheHourBoundCode)
{
    // Without protection the shared box would take the plain 6294; this dialog refuses it and
    // still wants 6294030405.
    gpWPara->isPswUsed = 0;
    PasswordDialog dialog(win.get());
    const struct {
        const char* entry;
        // What the dialog reports: 2 for the factory entry, 1 for the user password, 0 for no
        // match. It leaves the window's rights level to others.
        int matched;
        bool accepted;
    } cases[] = {{"6294030405", 2, true}, {"1234", 1, true}, {"6294", 0, false}};
    for (const auto& c : cases) {
        win->rightsLevel = Unlogged;
        dialog.show();
        // Showing the dialog clears the match of the previous row.
        EXPECT_EQ(dialog.matchedLevel, 0);
        dialog.passwordEdit->setText(QString::fromLatin1(c.entry));
        dialog.accept();
        EXPECT_EQ(dialog.matchedLevel, c.matched) << c.entry;
        EXPECT_EQ(!dialog.isVisible(), c.accepted) << c.entry;
        EXPECT_EQ(win->rightsLevel, Unlogged) << c.entry;
        dialog.hide();
    }
}

TEST_F(PasswordTest, BoxLayoutByLanguage)
{
    // Language 3 has a wider field and a label that starts further left; the other three share one
    // layout.
    const struct {
        int lan;
        int fieldWidth;
        int labelLeft;
    } cases[] = {{1, 350, 95}, {0, 350, 95}, {2, 350, 95}, {3, 420, 45}};
    for (const auto& c : cases) {
        // Set before the box is made, so that its captions and layout are those of this language.
        gLan = c.lan;
        PasswordBox box(win.get());
        box.show();
        EXPECT_EQ(box.geometry(), QRect(gShowW / 2 - 375, gShowH / 2 - 185, 750, 370));
        EXPECT_EQ(box.passwordEdit->geometry(), QRect(245, 70, c.fieldWidth, 50)) << c.lan;
        EXPECT_EQ(box.confirmButton->geometry(), QRect(100, 220, 220, 100));
        EXPECT_EQ(box.cancelButton->geometry(), QRect(430, 220, 220, 100));
        EXPECT_EQ(box.confirmButton->text(), gaLanStr[121][c.lan]);
        EXPECT_EQ(box.cancelButton->text(), gaLanStr[124][c.lan]);

        // The label is painted in yellow, starting at its left edge.
        const QImage img = box.grab().toImage();
        // Starts past the right edge: if no yellow pixel is found it stays at 750 and the upper
        // limit below fails.
        int left = img.width();
        for (int y = 75; y <= 114; ++y)
            for (int x = 0; x < 245; ++x) {
                const QColor px = img.pixelColor(x, y);
                if (px.red() > 200 && px.green() > 200 && px.blue() < 80)
                    left = qMin(left, x);
            }
        EXPECT_GE(left, c.labelLeft) << c.lan;
        // Six pixels of slack, because the first glyph need not begin exactly at the edge of its
        // box.
        EXPECT_LE(left, c.labelLeft + 6) << c.lan;
        EXPECT_EQ(img.pixelColor(1, 1), QColor(Qt::white)) << "frame";
        const BoxedText label = box.paintedTexts().value(0);
        EXPECT_TRUE(textFits(label.font, label.text, label.box.size())) << c.lan;

        // The prompt and the hint of a wrong entry: one line each, whole in the field.
        for (int i = 0; i < 2; ++i) {
            // The first round measures the prompt, the second the hint that the refused entry put
            // in its place.
            const QString prompt = box.passwordEdit->placeholderText();
            box.grab();
            EXPECT_FALSE(prompt.contains(QLatin1Char('\n'))) << c.lan;
            EXPECT_LE(textExtent(box.passwordEdit->font(), prompt).width(), textRoom(box.passwordEdit).width())
                << c.lan << " " << qPrintable(prompt);
            // 0 is neither the user password 1234 nor a factory entry, so accept() is bound to
            // refuse it.
            box.passwordEdit->setText(QStringLiteral("0"));
            box.accept();  // wrong: the hint replaces the prompt
            ASSERT_TRUE(box.isVisible());
        }
        box.hide();
    }
    gLan = 1;
}

} // namespace
