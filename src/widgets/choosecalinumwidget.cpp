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

QVector<BoxedText> ChooseCaliNumWidget::paintedTexts() const
{
    // The band keeps 50 px from either side, so the question is centred on the box.
    return {boxText(question, QRect(QPoint(50, 50), QPoint(width() - 51, 99)), Qt::AlignCenter)};
}

void ChooseCaliNumWidget::paintEvent(QPaintEvent*)
{
    // The question box's face with the question above the list.
    QPainter p(this);
    paintBoxBackground(p, rect());
    for (const BoxedText& t : paintedTexts())
        paintBoxText(p, t);
    paintBoxFrame(p, rect());
}
