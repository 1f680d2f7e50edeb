#include "camview/drawroiwidget.h"

DrawROIWidget::DrawROIWidget(QWidget* parent)
    : QWidget(parent)
{
    hide();
}
