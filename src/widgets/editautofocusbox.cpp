/*
 * Builds a row that reports requests to change a number but does not carry them out. A press on
 * either button emits the direction with the field's present value, and the field itself stays as
 * it was, so the receiver has to compute the new value and write it to valueEdit. The field starts
 * out empty.
 */
#include "widgets/editautofocusbox.h"

#include "core/globals.h"
#include "widgets/colorbutton.h"
#include "widgets/edit.h"
#include "widgets/textfit.h"
#include "widgets/uifont.h"

#include <QHBoxLayout>
#include <QLabel>

EditAutoFocusBox::EditAutoFocusBox(QString title, QWidget* parent)
    : QWidget(parent)
{
    const QFont font = uiFont(27);

    titleLabel = new QLabel(title, this);
    titleLabel->setFixedSize(160, 50);
    titleLabel->setFont(font);
    QPalette pal = titleLabel->palette();
    pal.setColor(QPalette::WindowText, Qt::yellow);
    titleLabel->setPalette(pal);
    keepTextFitting(titleLabel);

    reduceButton = new ColorButton(gaLanStr[718][gLan], this, 3);
    reduceButton->setFixedSize(270, 50);
    reduceButton->SetRepeat();
    reduceButton->setObjectName(QStringLiteral("pCBtnSub"));

    // 9 contains EditPadParentUp1 (0x8) and not EditUseCharPad (0x2): the numeric keypad opens in
    // this row's parent, where it is not confined to the row's small area.
    valueEdit = new Edit(9, this, 1);
    valueEdit->setFixedSize(150, 50);
    valueEdit->setFrame(true);
    valueEdit->setFont(font);
    valueEdit->setAlignment(Qt::AlignCenter);
    // Edit clamps while the text changes: 301 turns into 300 and 0 into 1. An empty text is not
    // clamped, and value() then gives 0.
    valueEdit->setRange(1, 300);

    amplifyButton = new ColorButton(gaLanStr[719][gLan], this, 3);
    amplifyButton->setFixedSize(270, 50);
    amplifyButton->SetRepeat();
    amplifyButton->setObjectName(QStringLiteral("pCBtnAdd"));

    connect(reduceButton, &QPushButton::clicked, this, [this] { emit ValueChange(-1, valueEdit->value()); });
    connect(valueEdit, &Edit::focusOut, this, [this] { emit ValueChange(0, valueEdit->value()); });
    connect(amplifyButton, &QPushButton::clicked, this, [this] { emit ValueChange(1, valueEdit->value()); });

    auto* row = new QHBoxLayout(this);
    row->setSpacing(10);
    row->addWidget(titleLabel);
    row->addWidget(reduceButton);
    row->addWidget(valueEdit);
    row->addWidget(amplifyButton);
    row->setSizeConstraint(QLayout::SetFixedSize);
}

EditAutoFocusBox::~EditAutoFocusBox() = default;

// A value of 3 for which changes both captions; other bits are ignored.
void EditAutoFocusBox::setBtnText(int which, QString reduceText, QString amplifyText)
{
    if (which & 0x1) {
        // Found by the object name set in the constructor; if the two names differ, the caption
        // silently stays as it was.
        if (auto* b = findChild<ColorButton*>(QStringLiteral("pCBtnSub")))
            b->setText(reduceText);
    }
    if (which & 0x2) {
        if (auto* b = findChild<ColorButton*>(QStringLiteral("pCBtnAdd")))
            b->setText(amplifyText);
    }
    update();
}
