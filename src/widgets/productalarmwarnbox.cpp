/*
 * Warning box whose confirmation goes to the main window, if there is one, before the base class
 * handles it.
 */
#include "widgets/productalarmwarnbox.h"

#include "core/controlport.h"
#include "core/globals.h"
#include "mainwin/rizudovezo.h"

ProductAlarmWarnBox::ProductAlarmWarnBox(QWidget* parent)
    : WarnBox(parent)
{
    setText(gaLanStr[720][gLan]);
}

void ProductAlarmWarnBox::accept()
{
    if (gpWin)
        gpWin->confirmProductionLimit();
    WarnBox::accept();
}
