#include "camview/drawroiwidget.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"

DrawROIWidget::DrawROIWidget(QWidget* parent)
    : QWidget(parent)
{
    hide();
}

void DrawROIWidget::SlotHelp()
{
    gHelpC = 6;  // the alarm help page
    if (gpWin && gpWin->helpWidget)
        gpWin->helpWidget->show();
}
