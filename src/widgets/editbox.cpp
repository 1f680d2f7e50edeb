/*
 * Edits an integer through step buttons and keypad digits, with curValue as the master copy: the
 * field's text is only produced from it and never parsed back. Buttons, digits and backspace first
 * change curValue and then call CheckRange(), which clamps it, has setValue() write the text and
 * emits valueChanged. EditParam reaches into its owning box for this, so it cannot work without
 * one. Limits and steps count in the stored unit, not in the number shown.
 */
#include "widgets/editbox.h"

#include "widgets/colorbutton.h"
#include "widgets/textfit.h"
#include "widgets/uifont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <limits>

namespace {

QString stepCaption(const char* sign, double step)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(sign), QString::number(step, 'g', 6));
}

// Keeps arithmetic on typed digits inside int; the range check clamps the result anyway.
int saturate(qint64 v)
{
    return int(qBound<qint64>(std::numeric_limits<int>::min(), v, std::numeric_limits<int>::max()));
}

} // namespace

// ---- EditParam ----

EditParam::EditParam(int flags, QString unit, EditBox* owner)
    : Edit(flags, owner, 1)
    , box(owner)
{
    setFocusPolicy(Qt::StrongFocus);
    setAlignment(Qt::AlignCenter);
    // Without a unit there is no label, no extra margin and no connection to ChangeLabelP().
    if (unit.isEmpty())
        return;
    unitLabel = new QLabel(unit, this);
    // A two-letter unit gets 27 * 2 + 10 = 64 pixels.
    unitLabel->setFixedSize(unitFontSize * unit.length() + 10, 50);
    unitLabel->setFont(uiFont(unitFontSize));
    unitLabel->setAlignment(Qt::AlignCenter);
    // The text never runs under the label.
    const QMargins m = textMargins();
    setTextMargins(m.left(), m.top(), unitLabel->width(), m.bottom());
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(unitLabel);
    connect(this, &QLineEdit::textChanged, this, &EditParam::ChangeLabelP);
}

// Overrides the text editing of Edit with arithmetic: 12 followed by key "5" gives 125, and with a
// maximum of 100 the field shows 100. In a type 2 box with scale 10, the keys 1 and 5 give 15,
// shown as 1.5.
void EditParam::addValue(QString key, bool first)
{
    const int digit = key.toInt();
    box->curValue = first ? digit : saturate(qint64(box->curValue) * 10 + digit);
    box->CheckRange();
}

// 125 becomes 12. first can stay as it is: once 0 is left, appending digit d gives 0 * 10 + d, the
// same as replacing.
void EditParam::deleteValue(bool& first)
{
    Q_UNUSED(first);
    box->curValue /= 10;
    box->CheckRange();
}

void EditParam::ChangeLabelP(QString text)
{
    if (!unitLabel)
        return;
    // About 13.5 pixels per character of the centred text.
    const int textHalf = int(text.length() * unitFontSize * 0.5);
    // The text is centred in the room left of the label, so half of room plus text width is the
    // text's right end. With a field of 150, a label of 64 and the text "12": (86 + 27) / 2 = 56.
    unitLabelX = ((width() - unitLabel->width()) + textHalf) / 2;
    unitLabel->move(unitLabelX, 1);
}

// ---- EditBox ----

EditBox::EditBox(int min, int max, QWidget* parent, const QString& titleText, QString unit, int showType, int divisorScale)
    : QWidget(parent)
    , minValue(min)
    , maxValue(max)
    , scale(divisorScale)
    , type(showType)
    , title(titleText)
{
    titleLabel = new QLabel(title, this);
    titleLabel->setFixedSize(160, 50);
    titleLabel->setFont(uiFont(27));
    QPalette pal = titleLabel->palette();
    pal.setColor(QPalette::WindowText, Qt::yellow);
    titleLabel->setPalette(pal);
    keepTextFitting(titleLabel);

    // The captions show the step in displayed units: scale 10 gives "- 0.5" and "- 0.1", while the
    // slots still move curValue by 5 and 1.
    const double d = divisor();
    subFiveButton = new ColorButton(stepCaption("-", 5.0 / d), this, 3);
    subOneButton = new ColorButton(stepCaption("-", 1.0 / d), this, 3);
    addOneButton = new ColorButton(stepCaption("+", 1.0 / d), this, 3);
    addFiveButton = new ColorButton(stepCaption("+", 5.0 / d), this, 3);
    for (ColorButton* b : {subFiveButton, subOneButton, addOneButton, addFiveButton}) {
        b->setFixedSize(130, 50);
        b->SetRepeat();
    }
    connect(subFiveButton, &QPushButton::clicked, this, &EditBox::SubFive);
    connect(subOneButton, &QPushButton::clicked, this, &EditBox::SubOne);
    connect(addOneButton, &QPushButton::clicked, this, &EditBox::AddOne);
    connect(addFiveButton, &QPushButton::clicked, this, &EditBox::AddFive);

    // The keypad opens in the box's parent, the field's grandparent. The field's own setRange() is
    // left unset, so Edit::SlotRange does not touch the text; limits apply to curValue, which in
    // type 2 is not the number shown.
    edit = new EditParam(Edit::EditPadParentUp1 | 1, unit, this);
    edit->setFixedSize(150, 50);
    edit->setFrame(true);
    edit->setFont(uiFont(27));
    connect(edit, &Edit::focusOut, this, &EditBox::CheckRange);

    rowLayout = new QHBoxLayout(this);
    rowLayout->addWidget(titleLabel);
    rowLayout->addWidget(subFiveButton);
    rowLayout->addWidget(subOneButton);
    rowLayout->addWidget(edit);
    rowLayout->addWidget(addOneButton);
    rowLayout->addWidget(addFiveButton);
    rowLayout->setSpacing(10);
    // The box takes the size its visible children need, so hiding step buttons makes the row
    // narrower.
    rowLayout->setSizeConstraint(QLayout::SetFixedSize);
}

int EditBox::divisor() const
{
    // A scale of 0 or less would divide by zero; such a box shows its integer as it is.
    return scale > 0 ? scale : 1;
}

void EditBox::setRange(int min, int max)
{
    minValue = min;
    maxValue = max;
}

void EditBox::setUse0(bool on)
{
    use0 = on;
}

void EditBox::setSampleMode()
{
    titleLabel->setFixedWidth(120);
    subOneButton->setFixedWidth(90);
    addOneButton->setFixedWidth(90);
    edit->setFixedWidth(100);
    subFiveButton->hide();
    addFiveButton->hide();
}

void EditBox::step(int delta)
{
    // The sum is formed in 64 bits, so a step at the end of the int range cannot wrap round to the
    // other limit.
    curValue = saturate(qint64(curValue) + delta);
    CheckRange();
}

void EditBox::AddOne()
{
    step(1);
}

void EditBox::SubOne()
{
    step(-1);
}

void EditBox::AddFive()
{
    step(5);
}

void EditBox::SubFive()
{
    step(-5);
}

int EditBox::value()
{
    return curValue;
}

// The value may lie outside the range until the next CheckRange(), which also runs when the field
// loses focus.
void EditBox::setInputValue(int v)
{
    curValue = v;
}

void EditBox::setValue(int v)
{
    curValue = v;
    CheckRange();
}

// Any type other than 0 and 2 leaves the field's text alone.
void EditBox::setValue()
{
    if (type == 0)
        edit->setText(QString::number(curValue));
    else if (type == 2)
        edit->setText(QString::number(double(curValue) / divisor(), 'g', 6));
}

// With a minimum of 5, a value of 3 becomes 5, and 0 becomes 5 unless use0 is set. The signal goes
// out even when nothing changed, so a valueChanged handler that calls setValue(int) on the same
// box would recurse without end; setInputValue() followed by setValue() updates it silently.
void EditBox::CheckRange()
{
    if (curValue < minValue) {
        if (!(curValue == 0 && use0))
            curValue = minValue;
    } else if (curValue > maxValue) {
        curValue = maxValue;
    }
    setValue();
    emit valueChanged(curValue);
}

// Changes the label only; the title member keeps the constructor's text.
void EditBox::setText(QString text)
{
    titleLabel->setText(text);
}

int EditBox::getType()
{
    return type;
}

void EditBox::setSampleShow()
{
    for (ColorButton* b : {subFiveButton, subOneButton, addOneButton, addFiveButton})
        b->hide();
}

void EditBox::setLabelColor(QColor c)
{
    QPalette pal = titleLabel->palette();
    pal.setColor(QPalette::WindowText, c);
    titleLabel->setPalette(pal);
}

void EditBox::paintEvent(QPaintEvent*)
{
    // The box paints nothing of its own.
}
