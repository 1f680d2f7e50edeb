/*
 * Builds one row that edits a minimum and a maximum as plain integers, with the current value
 * shown between them. The integers in EditTempBox are the real state and the field texts are only
 * written from them: a keypad digit reaches EditTempParam::addValue, which computes a new bound
 * and hands it to the box's setter, and the setter rewrites the text. Nothing is clamped until a
 * field loses focus, when CheckRange pulls both bounds into the permitted range.
 */
#include "widgets/edittempbox.h"

#include "widgets/textfit.h"
#include "widgets/uifont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <limits>

namespace {
QLabel* rowLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFixedSize(135, 50);
    label->setFont(uiFont(27));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(pal);
    label->setAlignment(Qt::AlignCenter);
    keepTextFitting(label);
    return label;
}
} // namespace

// ---- EditTempParam --------------------------------------------------------------------------

EditTempParam::EditTempParam(int flags, QString unit, EditTempBox* owner)
    : Edit(flags, owner, 1)
    , box(owner)
{
    // Without a unit the label stays null and ChangeLabelP is not connected.
    if (unit.isEmpty())
        return;
    unitLabel = new QLabel(unit, this);
    unitLabel->setFixedSize(unitFontSize * unit.size() + 10, 50);
    unitLabel->setFont(uiFont(unitFontSize));
    unitLabel->setAlignment(Qt::AlignCenter);
    // The right text margin is as wide as the label, so the digits never run underneath the unit.
    QMargins m = textMargins();
    m.setRight(unitLabel->width());
    setTextMargins(m);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(unitLabel);
    connect(this, &QLineEdit::textChanged, this, &EditTempParam::ChangeLabelP);
}

EditTempParam::~EditTempParam() = default;

void EditTempParam::ChangeLabelP(QString text)
{
    if (!unitLabel)
        return;
    // Half the sum of the free width and an estimated text width, at half a font size per
    // character. With a 150 pixel field, a 37 pixel label and the text "25": (113 + 27) / 2 = 70.
    unitLabelX = ((width() - unitLabel->width()) + int(text.length() * unitFontSize * 0.5)) / 2;
    unitLabel->move(unitLabelX, 1);
}

void EditTempParam::addValue(QString key, bool first)
{
    const bool isMax = box->checkFocus(this);
    // The 64-bit type matters: bound * 10 + digit can exceed an int before it is limited below.
    // The sum uses the stored integer, not the text, so with type 2 and scale 10 the keys 2 and 5
    // give 25, shown as 2.5.
    const qint64 bound = isMax ? box->getMaxValue() : box->getMinValue();
    const qint64 digit = key.toInt();
    // Nothing clamps while typing: keep a long run of digits from overflowing.
    const qint64 next = qBound<qint64>(std::numeric_limits<int>::min(), first ? digit : bound * 10 + digit,
                                       std::numeric_limits<int>::max());
    if (isMax)
        box->setMaxValue(int(next));
    else
        box->setMinValue(int(next));
}

void EditTempParam::focusInEvent(QFocusEvent* e)
{
    Edit::focusInEvent(e);
}

void EditTempParam::focusOutEvent(QFocusEvent* e)
{
    // This runs CheckRange at once, so the bounds are already clamped when the base class handles
    // the loss of focus.
    emit focusOut();
    Edit::focusOutEvent(e);
}

// ---- EditTempBox ----------------------------------------------------------------------------

EditTempBox::EditTempBox(int lower, int upper, int, int, QWidget* parent, const QString& titleText, QString unit,
                         int showType, int scaleBy)
    : QWidget(parent)
    , lowerValue(lower)
    , upperValue(upper)
    , minValue(lower)
    , maxValue(upper)
    , scale(scaleBy)
    , type(showType)
    , title(titleText)
{
    // The constructor stores the bounds but writes no text; the fields stay empty until a setter,
    // setValueRange or CheckRange runs.
    titleLabel = rowLabel(titleText, this);
    minEdit = new EditTempParam(9, unit, this);
    valueLabel = rowLabel(QString(), this);
    maxEdit = new EditTempParam(9, unit, this);
    for (EditTempParam* field : {minEdit, maxEdit}) {
        field->setFixedSize(150, 50);
        field->setFrame(true);
        field->setFont(uiFont(27));
        connect(field, &EditTempParam::focusOut, this, &EditTempBox::CheckRange);
    }
    rowLayout = new QHBoxLayout(this);
    rowLayout->addWidget(titleLabel);
    rowLayout->addWidget(minEdit);
    rowLayout->addWidget(valueLabel);
    rowLayout->addWidget(maxEdit);
    rowLayout->setSpacing(10);
    rowLayout->setSizeConstraint(QLayout::SetFixedSize);
}

EditTempBox::~EditTempBox() = default;

QString EditTempBox::textOf(int v) const
{
    // A scale of 0 falls through to the plain integer instead of dividing. For scale 10, 255
    // becomes "25.5".
    if (type == 2 && scale != 0)
        return QString::number(double(v) / scale, 'g', 6);
    return QString::number(v);
}

void EditTempBox::setValueRange(int min, int max)
{
    minValue = min;
    maxValue = max;
    setValueRange();
}

void EditTempBox::setValueRange()
{
    setMinValue(minValue);
    setMaxValue(maxValue);
}

void EditTempBox::setMinValue(int v)
{
    minValue = v;
    if (type == 0 || type == 2)
        minEdit->setText(textOf(v));
}

void EditTempBox::setMaxValue(int v)
{
    maxValue = v;
    if (type == 0 || type == 2)
        maxEdit->setText(textOf(v));
}

void EditTempBox::setValue(int v)
{
    curValue = v;
    if (type == 0 || type == 2)
        valueLabel->setText(textOf(v));
}

bool EditTempBox::judgeValue() const
{
    return curValue >= minValue && curValue <= maxValue;
}

bool EditTempBox::checkFocus(QLineEdit* field) const
{
    return field == maxEdit;
}

void EditTempBox::CheckRange()
{
    // The qMax keeps the range valid if upper is below lower; both bounds then become lower. With
    // limits 0 and 100, a typed 250 becomes 100.
    minValue = qBound(lowerValue, minValue, qMax(lowerValue, upperValue));
    maxValue = qBound(lowerValue, maxValue, qMax(lowerValue, upperValue));
    setValueRange();
}
