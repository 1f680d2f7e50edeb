/*
 * Provides the on-screen number pad that types into the main window's current editor. A digit key
 * goes through setContent to Edit::addValue, together with a flag that tells whether it starts a
 * new entry. Confirm goes through HideUpdate, which either submits the visible password box or
 * ends the editing by taking the focus away. The digit layout is chosen at each showing, shuffled
 * for a password field.
 */
#include "widgets/numberinput.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "widgets/colorbutton.h"
#include "widgets/edit.h"
#include "widgets/keypads.h"
#include "widgets/passwordbox.h"

#include <QButtonGroup>
#include <QPaintEvent>
#include <QRandomGenerator>

namespace {
const int kKeyW = 100, kKeyH = 70;
}

QVector<int> genRandomNumber()
{
    QVector<int> digits(10);
    for (int i = 0; i < 10; ++i)
        digits[i] = i;
    // Fisher-Yates: every order equally likely, each digit exactly once.
    QRandomGenerator* rng = QRandomGenerator::global();
    for (int i = 9; i > 0; --i)
        std::swap(digits[i], digits[int(rng->bounded(i + 1))]);
    return digits;
}

NumberInput::NumberInput(QWidget* parent)
    : QWidget(parent)
{
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    // Neither the pad nor its keys may take the focus: a tap would otherwise pull it from the
    // field being edited and end the editing.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(427, 230);
    declareKeypadFace(this);

    keyGroup = new QButtonGroup(this);
    for (int i = 0; i < 10; ++i) {
        digitKeys[i] = new ColorButton(QString::number((i + 1) % 10), this, 3);
        // Four keys to a row, 106 by 76 pixels apart. Index 9, the 0 key, lands at (111, 157), and
        // the two keys below continue that row at x = 217 and 323.
        digitKeys[i]->setGeometry(5 + 106 * (i % 4), 5 + 76 * (i / 4), kKeyW, kKeyH);
        digitKeys[i]->setFocusPolicy(Qt::NoFocus);
        keyGroup->addButton(digitKeys[i], i);
    }
    backKey = new ColorButton(gaLanStr[157][gLan], this, 3);
    backKey->setGeometry(217, 157, kKeyW, kKeyH);
    backKey->setFocusPolicy(Qt::NoFocus);
    confirmKey = new ColorButton(gaLanStr[121][gLan], this, 3);
    confirmKey->setGeometry(323, 157, kKeyW, kKeyH);
    confirmKey->setFocusPolicy(Qt::NoFocus);

    connect(keyGroup, &QButtonGroup::idClicked, this, &NumberInput::setContent);
    connect(backKey, &QPushButton::clicked, this, &NumberInput::eraseContent);
    connect(confirmKey, &QPushButton::clicked, this, &NumberInput::HideUpdate);
    hide();
}

NumberInput::~NumberInput()
{
    // Clears the global only if it still points to this pad, so another pad registered there is
    // left alone.
    if (gpNumPad == this)
        gpNumPad = nullptr;
}

void NumberInput::setContent(int id)
{
    if (id < 0 || id > 9)
        return;
    // The digit is read from the key's caption, not its id, because the captions may be shuffled.
    // A plain QLineEdit or a missing editor gets nothing, yet the first-key flag is still used up.
    if (Edit* e = qobject_cast<Edit*>(currentEditor()))
        e->addValue(digitKeys[id]->text(), firstKey);
    firstKey = false;
}

void NumberInput::eraseContent()
{
    if (Edit* e = qobject_cast<Edit*>(currentEditor()))
        e->deleteValue(firstKey);
}

void NumberInput::eraseAll()
{
    if (QLineEdit* e = currentEditor()) {
        e->setText(QString());
        e->setCursorPosition(0);
    }
    // The next digit starts a new entry instead of being appended.
    firstKey = true;
}

void NumberInput::HideUpdate()
{
    // Hiding repaints what the keypad covered, and nothing else.
    if (isVisible())
        hide();
    // The password box comes first: while it is visible its field keeps the focus, and the signal
    // reaches the accept slot connected in numPad.
    if (gpPasswordBox && gpPasswordBox->isVisible()) {
        emit chkpassword();
    } else if (QLineEdit* e = currentEditor()) {
        // Ends the editing: the focus out hides both keypads and clears the current editor.
        e->clearFocus();
    }
}

void NumberInput::relabel()
{
    backKey->setText(gaLanStr[157][gLan]);
    confirmKey->setText(gaLanStr[121][gLan]);
    for (ColorButton* key : findChildren<ColorButton*>())
        key->applyLanguage();
}

void NumberInput::paintEvent(QPaintEvent* e)
{
    paintKeypad(this, e->rect());
}

void NumberInput::showEvent(QShowEvent* e)
{
    // The editor must be set before the pad is shown, since its echo mode decides the layout here.
    // The other branch restores the usual order after a password entry.
    QLineEdit* editor = currentEditor();
    if (editor && editor->echoMode() == QLineEdit::Password) {
        const QVector<int> order = genRandomNumber();
        for (int i = 0; i < 10; ++i)
            digitKeys[i]->setText(QString::number(order[i]));
    } else {
        for (int i = 0; i < 10; ++i)
            digitKeys[i]->setText(QString::number((i + 1) % 10));
    }
    QWidget::showEvent(e);
}
