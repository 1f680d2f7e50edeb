/*
 * Builds a 41-key pad that types by caption: a character key puts into the current editor whatever
 * its face shows, so changing the page only means rewriting captions. The page shown is kept in no
 * variable. The captions of the page and case keys tell it, so both switch slots set both of them,
 * and the two captions of a switch key must differ in every language. Showing the pad brings it
 * back to lower case.
 */
#include "widgets/numcharinput.h"
#include "core/uitext.h"

#include "core/globals.h"
#include "widgets/colorbutton.h"
#include "mainwin/rizudovezo.h"
#include "widgets/keypads.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QPaintEvent>

namespace {

// Keys 11..20, 21..29 and 30..36 of each page.
const char* const kLower[3] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
const char* const kUpper[3] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
// Each row is as long as the letter row it replaces (10, 9 and 7); a shorter one would leave old
// letters on the last keys.
const char* const kSymbols[3] = {"-=[]\\;',./", "@#$%^?*()", "`~!{}:\""};

const int kCharKey = 65, kSwitchW = 80;

} // namespace

NumCharInput::NumCharInput(QWidget* parent)
    : QWidget(parent)
{
    setWindowFlags(Qt::CustomizeWindowHint);
    // Neither the pad nor its keys take the focus, so a tap does not pull it away from the field
    // being filled.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(785, 295);
    declareKeypadFace(this);

    keyGroup = new QButtonGroup(this);
    const char* const row1 = "1234567890_";
    for (int id = 0; id < KeyCount; ++id) {
        ColorButton* key = new ColorButton(QString(), this, 3);
        key->setFocusPolicy(Qt::NoFocus);
        keys[id] = key;
        if (id <= 10)
            key->setGeometry(10 + 70 * id, 10, kCharKey, kCharKey);
        else if (id <= 20)
            key->setGeometry(42 + 70 * (id - 11), 80, kCharKey, kCharKey);
        else if (id <= 29)
            key->setGeometry(62 + 70 * (id - 21), 150, kCharKey, kCharKey);
        else if (id <= 36)
            key->setGeometry(106 + 70 * (id - 30), 220, kCharKey, kCharKey);
        else if (id == PageKey)
            key->setGeometry(width() - 90, 150, kSwitchW, kCharKey);
        else if (id == CaseKey)
            key->setGeometry(10, 220, kSwitchW, kCharKey);
        else if (id == BackKey)
            key->setGeometry(width() - 180, 220, kSwitchW, kCharKey);
        else
            key->setGeometry(width() - 90, 220, kSwitchW, kCharKey);
        // Keys 37 to 40 stay out of the group because its idClicked leads to setContent; each has
        // its own slot instead.
        if (id <= 36)
            keyGroup->addButton(key, id);
        if (id <= 10)
            key->setText(QString(QChar::fromLatin1(row1[id])));
    }
    setLetterRows(kLower);
    keys[PageKey]->setText(langText(441));
    keys[CaseKey]->setText(langText(158));
    keys[BackKey]->setText(langText(157));
    keys[ConfirmKey]->setText(langText(121));

    connect(keyGroup, &QButtonGroup::idClicked, this, &NumCharInput::setContent);
    connect(keys[PageKey], &QPushButton::clicked, this, &NumCharInput::SlotChgChar_Punc);
    connect(keys[CaseKey], &QPushButton::clicked, this, &NumCharInput::SlotCap);
    connect(keys[BackKey], &QPushButton::clicked, this, &NumCharInput::eraseContent);
    connect(keys[ConfirmKey], &QPushButton::clicked, this, &NumCharInput::HideUpdate);
    // An explicitly hidden child stays hidden when its parent is shown, so the pad appears only on
    // request.
    hide();
}

NumCharInput::~NumCharInput()
{
    // Another pad may have been registered since; only this one's own entry is cleared.
    if (gpNumCharPad == this)
        gpNumCharPad = nullptr;
}

void NumCharInput::setLetterRows(const char* const rows[3])
{
    // The id runs on across the rows: 10 + 9 + 7 characters fill keys 11 to 36. A 27th would
    // overwrite the caption of the page key.
    int id = 11;
    for (int r = 0; r < 3; ++r) {
        for (const char* c = rows[r]; *c; ++c, ++id) {
            keys[id]->setText(QString(QChar::fromLatin1(*c)));
        }
    }
}

void NumCharInput::SlotChgChar_Punc()
{
    // The page shown is read back from the captions of the two switch keys.
    if (keys[PageKey]->text() == langText(441)) {
        setLetterRows(kSymbols);
        keys[PageKey]->setText(langText(442));
    } else {
        setLetterRows(kLower);
        keys[PageKey]->setText(langText(441));
    }
    keys[CaseKey]->setText(langText(158));
}

// From the symbols page the case key reads row 158, so one press goes straight to capitals; the
// page key must then offer the symbols again.
void NumCharInput::SlotCap()
{
    if (keys[CaseKey]->text() == langText(158)) {
        setLetterRows(kUpper);
        keys[CaseKey]->setText(langText(159));
    } else {
        setLetterRows(kLower);
        keys[CaseKey]->setText(langText(158));
    }
    keys[PageKey]->setText(langText(441));
}

void NumCharInput::relabel()
{
    // The page cannot be read from the switch keys' captions, which are still in the old
    // language: the first letter key tells it.
    const QString first = keys[11]->text();
    // The pages start with q, Q and -, so one character is enough to tell them apart.
    const bool symbols = first == QLatin1String(kSymbols[0]).left(1);
    const bool upper = first == QLatin1String(kUpper[0]).left(1);
    keys[PageKey]->setText(langText(symbols ? 442 : 441));
    keys[CaseKey]->setText(langText(upper ? 159 : 158));
    keys[BackKey]->setText(langText(157));
    keys[ConfirmKey]->setText(langText(121));
    for (ColorButton* key : keys)
        key->applyLanguage();
}

void NumCharInput::setContent(int id)
{
    QLineEdit* e = currentEditor();
    if (!e || id < 0 || id > 36)
        return;
    const QByteArray caption = keys[id]->text().toLatin1();
    if (caption.isEmpty())
        return;
    // The character goes to the end wherever the cursor stands: 12 and key 5 give 125.
    e->setText(e->text() + QChar::fromLatin1(caption.at(0)));
    e->setCursorPosition(e->text().length());
}

void NumCharInput::eraseContent()
{
    QLineEdit* e = currentEditor();
    if (!e)
        return;
    QString t = e->text();
    // Chopping an empty text changes nothing. From abc, ab remains with the cursor at 1; from a
    // single character, the cursor goes to 0.
    t.chop(1);
    e->setText(t);
    // One before the end, as the operator is used to; the next key still appends at the end.
    e->setCursorPosition(qMax(0, t.length() - 1));
}

void NumCharInput::HideUpdate()
{
    // Hiding repaints what the keypad covered, and nothing else.
    if (isVisible())
        hide();
}

void NumCharInput::paintEvent(QPaintEvent* e)
{
    paintKeypad(this, e->rect());
}

void NumCharInput::showEvent(QShowEvent* e)
{
    // Every opening starts on the lower-case letters.
    keys[PageKey]->setText(langText(442));
    keys[CaseKey]->setText(langText(158));
    // With row 442 on the page key the toggle takes its else branch, which loads the lower-case
    // rows and restores row 441.
    SlotChgChar_Punc();
    QWidget::showEvent(e);
}
