#include "widgets/choosecalinumwidget.h"

#include "widgets/combobox.h"
#include "widgets/uifont.h"
#include "widgets/warnbox.h"

#include <QPainter>

ChooseCaliNumWidget::ChooseCaliNumWidget(QWidget* parent)
    : ChooseBox(parent, 750, 370)
{
    pointsCombo = new ComboBox(this);
    pointsCombo->setFont(uiFont(33));
    pointsCombo->move(((width() - 1) - 199) / 2, height() / 4 + 30);
    pointsCombo->setFixedSize(200, 50);
    pointsCombo->addItems({QStringLiteral(" 4 "), QStringLiteral(" 9 "), QStringLiteral(" 25 ")});
    pointsCombo->setItemHeight(50);
}

void ChooseCaliNumWidget::paintEvent(QPaintEvent*)
{
    // The question box's face with the question above the list.
    QPainter p(this);
    paintBoxBackground(p, rect());
    paintBoxText(p, QRect(QPoint(50, 50), QPoint(width() + 49, 99)), Qt::AlignCenter, question);
    paintBoxFrame(p, rect());
}
