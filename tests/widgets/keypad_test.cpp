// The numeric and alphanumeric keypads: captions, typing, shuffled password digits, Confirm.
#include "toolkitfixture.h"

#include "widgets/colorbutton.h"
#include "widgets/edit.h"
#include "params/wizardpara.h"
#include "widgets/passwordbox.h"
#include "widgets/textfit.h"

#include <QImage>
#include <QSet>
#include <QSignalSpy>
#include <cstring>

using namespace toolkittest;

namespace {

// Ten values, each within 0 to 9 and none repeated, must contain every digit once, so no separate
// check for missing digits is needed.
bool isPermutationOfDigits(const QVector<int>& v)
{
    if (v.size() != 10)
        return false;
    QSet<int> seen;
    for (int d : v)
    {
        if (d < 0 || d > 9 || seen.contains(d))
            return false;
        seen.insert(d);
    }
    return true;
}

// Records which digit has appeared on which key over 3000 draws. With even shuffles a given digit
// misses a given key with a chance of 0.9 to the power 3000, about 1 in 10^137, so a gap in the
// table points to a biased shuffle and not to bad luck.
TEST(GenRandomNumber, EveryDrawIsAPermutationAndEveryDigitReachesEveryKey)
{
    bool at[10][10] = {};
    for (int n = 0; n < 3000; ++n) {
        const QVector<int> v = genRandomNumber();
        // Must come before the table is written: it proves that there are ten values and that each
        // is a valid index.
        ASSERT_TRUE(isPermutationOfDigits(v));
        for (int i = 0; i < 10; ++i)
            at[i][v[i]] = true;
    }
    for (int i = 0; i < 10; ++i)
        for (int d = 0; d < 10; ++d)
            EXPECT_TRUE(at[i][d]) << "digit " << d << " never on key " << i;
}

using NumericKeypad = ToolkitTest;

// Reads the captions in key order. toInt() gives 0 for text that is no number, so a broken caption
// shows up as a wrong or repeated 0 in the comparisons.
QVector<int> captions(NumberInput* pad)
{
    QVector<int> v;
    for (ColorButton* key : pad->digitKeys)
        v << key->text().toInt();
    return v;
}

TEST_F(NumericKeypad, KeysAreLaidOutInThreeRowsOfFour)
{
    EXPECT_EQ(gpNumPad->size(), QSize(427, 230));
    // Keys are 100 by 70 with gaps of 6, four to a row. Key 9 falls in column 1 of row 2, at (111,
    // 157). Backspace and Confirm continue that row in columns 2 and 3, at x = 5 + 106 * 2 = 217
    // and 5 + 106 * 3 = 323.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(gpNumPad->digitKeys[i]->geometry(), QRect(5 + 106 * (i % 4), 5 + 76 * (i / 4), 100, 70)) << i;
    EXPECT_EQ(gpNumPad->backKey->geometry(), QRect(217, 157, 100, 70));
    EXPECT_EQ(gpNumPad->confirmKey->geometry(), QRect(323, 157, 100, 70));
    EXPECT_EQ(gpNumPad->backKey->text(), QStringLiteral("BS"));
    EXPECT_EQ(gpNumPad->confirmKey->text(), QStringLiteral("Confirm"));
    // A key that accepted focus would take it from the field being edited as soon as it was
    // clicked.
    for (QWidget* w : gpNumPad->findChildren<QWidget*>())
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
}

TEST_F(NumericKeypad, PlainFieldShowsOneToNineThenZeroAndPasswordFieldAShuffle)
{
    auto* plain = new Edit(5, win.get(), 1);
    plain->setGeometry(100, 100, 200, 50);
    auto* secret = new Edit(5, win.get(), 1);
    secret->setGeometry(100, 400, 200, 50);
    secret->setEchoMode(QLineEdit::Password);
    plain->show();
    secret->show();

    QTest::mouseClick(plain, Qt::LeftButton);
    EXPECT_EQ(captions(gpNumPad), (QVector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));

    // A set of the orders seen, so repeats collapse into one entry.
    QSet<QVector<int>> orders;
    for (int n = 0; n < 6; ++n) {
        QTest::mouseClick(secret, Qt::LeftButton);
        ASSERT_TRUE(gpNumPad->isVisible());
        const QVector<int> order = captions(gpNumPad);
        EXPECT_TRUE(isPermutationOfDigits(order));
        orders.insert(order);
        // Hidden after each round so that the next click is a new showing, which is what draws a
        // new order.
        gpNumPad->hide();
    }
    // Asks for more than one order, not six, because two shuffles may happen to agree. Six equal
    // ones out of 10! = 3628800 possible orders are out of the question in practice.
    EXPECT_GT(orders.size(), 1);  // a new order with each showing
}

TEST_F(NumericKeypad, ConfirmSubmitsTheVisiblePasswordBoxElseEndsTheEditing)
{
    // The box's own field stays empty, which is a wrong entry: the box stays open.
    WizardPara para;
    std::strcpy(para.password, "1234");
    // The global points at a local object, so it has to be cleared before the test returns.
    gpWPara = &para;
    gpPasswordBox = new PasswordBox(win.get());
    // Embeds the box in the test window instead of letting it open as a separate dialog window.
    gpPasswordBox->setWindowFlags(Qt::Widget);
    gpPasswordBox->setGeometry(585, 355, 750, 370);
    auto* secret = new Edit(5, gpPasswordBox, 1);
    secret->setGeometry(245, 70, 350, 50);
    secret->setEchoMode(QLineEdit::Password);
    gpPasswordBox->show();
    // Counts the submissions. While the password box is visible Confirm must raise this signal,
    // and once the box is hidden the count must stay where it is.
    QSignalSpy check(gpNumPad, &NumberInput::chkpassword);

    QTest::mouseClick(secret, Qt::LeftButton);
    ASSERT_TRUE(gpNumPad->isVisible());
    QTest::mouseClick(gpNumPad->confirmKey, Qt::LeftButton);
    EXPECT_EQ(check.count(), 1);
    EXPECT_FALSE(gpNumPad->isVisible());
    EXPECT_EQ(currentEditor(), secret);  // the box decides what happens to the field

    // Also from a hidden keypad.
    gpNumPad->HideUpdate();
    EXPECT_EQ(check.count(), 2);
    // Hiding the box switches Confirm to its other branch: from here on it ends the field's
    // editing, and the count stays at 2.
    gpPasswordBox->hide();

    auto* field = new Edit(5, win.get(), 1);
    field->setGeometry(100, 100, 200, 50);
    field->show();
    QSignalSpy focusOut(field, &Edit::focusOut);
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::mouseClick(gpNumPad->confirmKey, Qt::LeftButton);
    EXPECT_EQ(check.count(), 2);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(focusOut.count(), 1);
    EXPECT_FALSE(gpNumPad->isVisible());
    EXPECT_EQ(currentEditor(), nullptr);

    // HideUpdate on the hidden keypad still ends the editing of a focused field.
    field->setFocus();
    ASSERT_EQ(currentEditor(), field);
    gpNumPad->HideUpdate();
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(focusOut.count(), 2);

    // Takes the field inside the box with it, as its child. The globals are then cleared so that
    // later tests do not find a deleted box or a local that is gone.
    delete gpPasswordBox;
    gpPasswordBox = nullptr;
    gpWPara = nullptr;
}

TEST_F(NumericKeypad, FaceIsPaleGreenWithADarkOutline)
{
    gpNumPad->setParent(win.get());
    // Changing a widget's parent hides it, so it has to be shown again before it is grabbed.
    gpNumPad->show();
    const QImage img = gpNumPad->grab().toImage();
    EXPECT_EQ(img.pixel(2, 2), qRgb(200, 251, 240));
    // The keypad is 427 by 230, so x = 426 is its last column and y = 229 its last row. The face
    // is sampled at (2, 2), outside the keys, which start at 5.
    EXPECT_EQ(img.pixel(0, 100), QColor(QStringLiteral("#191532")).rgb());
    EXPECT_EQ(img.pixel(426, 100), QColor(QStringLiteral("#191532")).rgb());
    EXPECT_EQ(img.pixel(200, 229), QColor(QStringLiteral("#191532")).rgb());
}

using CharKeypad = ToolkitTest;

// Joins the captions of the ids first to last, both included. Letter keys are numbered row by row,
// so ids 11 to 36 read as the 26 characters of a page.
QString row(NumCharInput* pad, int first, int last)
{
    QString s;
    for (int id = first; id <= last; ++id)
        s += pad->keys[id]->text();
    return s;
}

TEST_F(CharKeypad, KeysAreLaidOutInFourRows)
{
    NumCharInput* pad = gpNumCharPad;
    EXPECT_EQ(pad->size(), QSize(785, 295));
    const struct {
        int id;
        // The table names the two ends of each row, and the keys between follow in steps of 70:
        // ids 0 to 10 run from x = 10 to 10 + 70 * 10 = 710, and ids 11 to 20 from 42 to 42 + 70 *
        // 9 = 672. Ids 37 to 40 are the wider keys for the special functions.
        QRect geometry;
    } keys[] = {
        {0, {10, 10, 65, 65}},   {10, {710, 10, 65, 65}}, {11, {42, 80, 65, 65}},   {20, {672, 80, 65, 65}},
        {21, {62, 150, 65, 65}}, {29, {622, 150, 65, 65}}, {30, {106, 220, 65, 65}}, {36, {526, 220, 65, 65}},
        {37, {695, 150, 80, 65}}, {38, {10, 220, 80, 65}}, {39, {605, 220, 80, 65}}, {40, {695, 220, 80, 65}},
    };
    for (const auto& k : keys)
        EXPECT_EQ(pad->keys[k.id]->geometry(), k.geometry) << k.id;
    EXPECT_EQ(row(pad, 0, 10), QStringLiteral("1234567890_"));
    EXPECT_EQ(pad->keys[NumCharInput::BackKey]->text(), QStringLiteral("BS"));
    EXPECT_EQ(pad->keys[NumCharInput::ConfirmKey]->text(), QStringLiteral("Confirm"));
}

TEST_F(CharKeypad, PageAndCaseKeysSwitchTheLetterRows)
{
    NumCharInput* pad = gpNumCharPad;
    pad->setParent(win.get());
    pad->show();
    const QString lower = QStringLiteral("qwertyuiopasdfghjklzxcvbnm");
    const QString upper = lower.toUpper();
    // One symbol for each letter key: 26 characters for ids 11 to 36, in the same order as the
    // letters above.
    const QString symbols = QStringLiteral("-=[]\\;',./@#$%^?*()`~!{}:\"");
    ASSERT_EQ(row(pad, 11, 36), lower);  // every showing starts on lower case

    // Each step starts from the page the one before left, so the rows cannot be reordered. The
    // page key names the page a press leads to, while the case key names the case in use and reads
    // "Lower" on the symbol page as well.
    const struct {
        int key;
        QString letters;
        const char* page;
        const char* caseKey;
    } steps[] = {
        {NumCharInput::CaseKey, upper, "symbol", "Capital"},
        {NumCharInput::PageKey, symbols, "character", "Lower"},
        {NumCharInput::PageKey, lower, "symbol", "Lower"},  // back to lower, not upper
        {NumCharInput::PageKey, symbols, "character", "Lower"},
        {NumCharInput::CaseKey, upper, "symbol", "Capital"},  // from symbols straight to upper
        {NumCharInput::CaseKey, lower, "symbol", "Lower"},
    };
    for (const auto& s : steps) {
        QTest::mouseClick(pad->keys[s.key], Qt::LeftButton);
        EXPECT_EQ(row(pad, 11, 36), s.letters);
        EXPECT_EQ(pad->keys[NumCharInput::PageKey]->text(), QString::fromLatin1(s.page));
        EXPECT_EQ(pad->keys[NumCharInput::CaseKey]->text(), QString::fromLatin1(s.caseKey));
    }
    QTest::mouseClick(pad->keys[NumCharInput::PageKey], Qt::LeftButton);
    // Key 15 is the fifth of the letter keys, so it carries the fifth symbol, the backslash, and
    // key 16 the semicolon after it.
    EXPECT_EQ(pad->keys[15]->text(), QStringLiteral("\\"));
    EXPECT_EQ(pad->keys[16]->text(), QStringLiteral(";"));

    // Shown again from the upper-case page: lower case.
    QTest::mouseClick(pad->keys[NumCharInput::PageKey], Qt::LeftButton);
    // Goes to upper case first, because a keypad already on lower case could not show that a new
    // showing resets the page.
    QTest::mouseClick(pad->keys[NumCharInput::CaseKey], Qt::LeftButton);
    pad->hide();
    pad->show();
    EXPECT_EQ(row(pad, 11, 36), lower);
}

TEST_F(CharKeypad, TypesAtTheEndOfTheFieldAndBackspaceLeavesTheCursorBeforeTheLastCharacter)
{
    auto* field = new Edit(6, win.get(), 1);
    field->setGeometry(100, 100, 300, 50);
    field->setText(QStringLiteral("cam"));
    field->show();

    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(gpNumCharPad->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("cam"));  // never emptied on opening
    ASSERT_TRUE(clickKey(gpNumCharPad, QStringLiteral("a")));
    QTest::mouseClick(gpNumCharPad->keys[NumCharInput::CaseKey], Qt::LeftButton);
    ASSERT_TRUE(clickKey(gpNumCharPad, QStringLiteral("B")));
    EXPECT_EQ(field->text(), QStringLiteral("camaB"));

    // Replaces the text from code while the keypad is open, and the keys must act on this new
    // text.
    field->setText(QStringLiteral("abc"));
    QTest::mouseClick(gpNumCharPad->keys[NumCharInput::BackKey], Qt::LeftButton);
    EXPECT_EQ(field->text(), QStringLiteral("ab"));
    // Backspace leaves the cursor between "a" and "b". The next key still types at the end and
    // gives "abx"; inserting at the cursor would give "axb".
    EXPECT_EQ(field->cursorPosition(), 1);
    // Back to lower case, as the keypad was left on capitals and no key would show "x".
    QTest::mouseClick(gpNumCharPad->keys[NumCharInput::CaseKey], Qt::LeftButton);
    ASSERT_TRUE(clickKey(gpNumCharPad, QStringLiteral("x")));
    EXPECT_EQ(field->text(), QStringLiteral("abx"));

    field->setText(QString());
    // Backspace on an empty field must change nothing.
    QTest::mouseClick(gpNumCharPad->keys[NumCharInput::BackKey], Qt::LeftButton);
    EXPECT_EQ(field->text(), QString());

    // Symbols type as shown.
    QTest::mouseClick(gpNumCharPad->keys[NumCharInput::PageKey], Qt::LeftButton);
    QTest::mouseClick(gpNumCharPad->keys[15], Qt::LeftButton);
    // Key 36 is the last letter key and carries the last symbol, the double quote, so the field
    // ends with a backslash and a quote.
    QTest::mouseClick(gpNumCharPad->keys[36], Qt::LeftButton);
    EXPECT_EQ(field->text(), QStringLiteral("\\\""));
}

TEST_F(CharKeypad, ConfirmHidesOnlyTheKeypadAndTheFieldKeepsEditing)
{
    auto* field = new Edit(6, win.get(), 1);
    field->setGeometry(100, 100, 300, 50);
    field->setText(QStringLiteral("net"));
    field->show();
    QSignalSpy focusOut(field, &Edit::focusOut);
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::mouseClick(gpNumCharPad->keys[NumCharInput::ConfirmKey], Qt::LeftButton);
    EXPECT_FALSE(gpNumCharPad->isVisible());
    // Here the character keypad differs from the numeric one, whose Confirm takes the focus away
    // and emits focusOut. The field stays the current editor, and another click opens the keypad
    // again with the text unchanged.
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(currentEditor(), field);
    EXPECT_EQ(focusOut.count(), 0);

    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_TRUE(gpNumCharPad->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("net"));

    // Return on an attached keyboard closes it too.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(gpNumCharPad->isVisible());
    EXPECT_TRUE(field->hasFocus());
}

// Every caption of both keypads on every page, in the font the key has.
void expectCaptionsFit(QWidget* pad, int lan, const char* page)
{
    for (ColorButton* key : pad->findChildren<ColorButton*>()) {
        // Style sheet fonts are applied when a widget is polished. Without this, a key that has
        // not been shown yet could be measured in the wrong font.
        key->ensurePolished();
        EXPECT_TRUE(textFits(key->font(), key->text(), key->textArea().size()))
            << "language " << lan << ", " << page << ": \"" << qPrintable(key->text()) << "\" at "
            << key->font().pixelSize() << " px in " << key->textArea().width() << " px";
    }
}

TEST_F(CharKeypad, EveryCaptionFitsItsKeyInEveryLanguage)
{
    for (int lan = 0; lan < 4; ++lan) {
        gLan = lan;
        // The keypads of the previous language are dropped after gLan is set, so the new ones are
        // built with their captions and font sizes in the language under test.
        delete gpNumPad;
        delete gpNumCharPad;
        NumberInput* num = numPad();
        NumCharInput* chars = numCharPad();
        chars->setParent(win.get());
        chars->show();
        expectCaptionsFit(chars, lan, "lower case");
        // Calls the slot directly instead of clicking the key. From the lower-case page it leads
        // to upper case, and the page slot below then leads to the symbols.
        chars->SlotCap();
        expectCaptionsFit(chars, lan, "upper case");
        chars->SlotChgChar_Punc();
        expectCaptionsFit(chars, lan, "symbols");
        num->setParent(win.get());
        num->show();
        expectCaptionsFit(num, lan, "digits");

        // The keys keep their size; a caption that fits keeps the size of its class.
        EXPECT_EQ(chars->keys[NumCharInput::PageKey]->geometry(), QRect(695, 150, 80, 65));
        EXPECT_EQ(num->confirmKey->geometry(), QRect(323, 157, 100, 70));
        num->digitKeys[0]->ensurePolished();
        // Shrinking is meant for captions that are too long. A single digit fits, so it must keep
        // the regular size for its class and language.
        EXPECT_EQ(num->digitKeys[0]->font().pixelSize(), ColorButton::fontPixelSize(3, lan)) << lan;
    }
}

TEST_F(CharKeypad, KeypadsFollowALanguageChange)
{
    // Built in English; the language changes to simplified Chinese while the keypads exist.
    NumCharInput* pad = gpNumCharPad;
    pad->setParent(win.get());
    pad->show();
    // Leaves the starting page, so that the checks below can tell a relabelling that keeps the
    // page from one that resets it.
    pad->SlotCap();  // the upper-case page
    ASSERT_EQ(pad->keys[NumCharInput::CaseKey]->text(), QStringLiteral("Capital"));

    gLan = 0;
    // Changing gLan alone does not touch keypads that already exist; this call renews their
    // captions and must leave the page as it is.
    relabelKeypads();
    EXPECT_EQ(pad->keys[NumCharInput::PageKey]->text(), gaLanStr[441][0]);
    EXPECT_EQ(pad->keys[NumCharInput::CaseKey]->text(), gaLanStr[159][0]) << "still the upper-case page";
    EXPECT_EQ(pad->keys[NumCharInput::BackKey]->text(), gaLanStr[157][0]);
    EXPECT_EQ(pad->keys[NumCharInput::ConfirmKey]->text(), gaLanStr[121][0]);
    EXPECT_EQ(gpNumPad->backKey->text(), gaLanStr[157][0]);
    EXPECT_EQ(gpNumPad->confirmKey->text(), gaLanStr[121][0]);
    gpNumPad->digitKeys[3]->ensurePolished();
    EXPECT_EQ(gpNumPad->digitKeys[3]->font().pixelSize(), 27) << "the Chinese size";

    // The switch keys work in the new language.
    QTest::mouseClick(pad->keys[NumCharInput::PageKey], Qt::LeftButton);
    // Ids 11 to 20 are the ten keys of the second row, so ten of the 26 symbols are enough to show
    // that the page changed.
    EXPECT_EQ(row(pad, 11, 20), QStringLiteral("-=[]\\;',./"));
    EXPECT_EQ(pad->keys[NumCharInput::PageKey]->text(), gaLanStr[442][0]);

    // Relabelled on the symbol page, in Japanese.
    gLan = 3;
    relabelKeypads();
    EXPECT_EQ(pad->keys[NumCharInput::PageKey]->text(), gaLanStr[442][3]);
    // On the symbol page the case key takes the lower-case caption, string 158, and not 159, which
    // belongs to the upper-case page.
    EXPECT_EQ(pad->keys[NumCharInput::CaseKey]->text(), gaLanStr[158][3]);
    QTest::mouseClick(pad->keys[NumCharInput::PageKey], Qt::LeftButton);
    EXPECT_EQ(row(pad, 11, 20), QStringLiteral("qwertyuiop"));
    expectCaptionsFit(pad, 3, "lower case after the change");

    // Without keypads there is nothing to relabel; the next keypad takes the language anyway.
    delete gpNumPad;
    delete gpNumCharPad;
    relabelKeypads();
    EXPECT_EQ(numPad()->confirmKey->text(), gaLanStr[121][3]);
}

// A keypad opens over a camera view. Its opening, the captions it sets as it opens, and its
// Confirm paint nothing of the view but what the keypad uncovers as it closes. (Each opening of the
// character keypad painted the view under every key again, 60-117 ms of the thread that runs the
// cycle; closing either keypad painted the whole window.)
TEST_F(CharKeypad, OpeningAndClosingAKeypadPaintNothingOfTheViewUnderItButWhatItUncovers)
{
    struct Case {
        const char* name;
        int flags;
        QWidget* pad;
        QWidget* confirm;
    };
    const Case cases[] = {
        {"character keypad", Edit::EditUseCharPad, gpNumCharPad, gpNumCharPad->keys[NumCharInput::ConfirmKey]},
        {"numeric keypad", 0, gpNumPad, gpNumPad->confirmKey},
    };
    auto* view = new PictureStandIn(win.get());
    view->setGeometry(win->rect());
    view->show();
    view->raise();
    PaintRecorder picture(view);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* field = new Edit(c.flags, win.get(), 1);
        field->setGeometry(300, 200, 300, 50);
        field->show();
        // The view was raised above everything else, so the field has to be raised over it to
        // receive the click.
        field->raise();
        PaintRecorder pad(c.pad);
        // Lets the paints caused by showing the field finish before the recorder is reset;
        // otherwise they would be blamed on the opening keypad.
        QCoreApplication::processEvents();
        picture.reset();

        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(c.pad->isVisible());
        // Keeps the event loop running until the keypad has painted. The pass after it lets any
        // late paints arrive, so that a second one would be counted.
        QTRY_VERIFY(pad.paints > 0);
        QCoreApplication::processEvents();
        // Taken while the keypad is open, as the same area is needed again after it has closed.
        const QRect covered = c.pad->geometry();
        EXPECT_TRUE(picture.painted.intersected(covered).isEmpty())
            << picture.paints << " paints of the view, " << picture.painted.intersected(covered).rectCount()
            << " pieces under the keypad";
        EXPECT_EQ(pad.paints, 1) << "the keypad painted once as it opens";

        // Separates the two phases: the opening may paint nothing of the view under the keypad,
        // while the closing has to paint that area again.
        picture.reset();
        QTest::mouseClick(c.confirm, Qt::LeftButton);
        ASSERT_FALSE(c.pad->isVisible());
        QCoreApplication::processEvents();
        // Equal regions, not just overlapping ones: a part left out would leave remains of the
        // keypad on the screen.
        EXPECT_EQ(picture.painted.intersected(covered), QRegion(covered)) << "what it uncovers";
        // Whatever else was painted must lie within the field, which may be redrawn as its editing
        // state changes. Any other area means that closing repainted more of the window than it
        // uncovered.
        EXPECT_TRUE(picture.painted.subtracted(QRegion(covered).united(field->geometry())).isEmpty())
            << "the view outside the keypad and its field: " << picture.painted.boundingRect().width() << " x "
            << picture.painted.boundingRect().height();
        // Removed before the next case, which puts its own field in the same place.
        delete field;
    }
}

} // namespace
