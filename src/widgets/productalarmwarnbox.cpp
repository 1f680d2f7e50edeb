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
    if (gpControlIO) {
        gpControlIO->IOSetOut(0, 0);  // mould closing allowed again
        gpControlIO->IOSetOut(2, 0);  // alarm off
        gpControlIO->IOFlashOut();
    }
    if (gpWin) {
        gpWin->productionCount = 0;
        gpWin->productionAlarm = 0;
    }
    WarnBox::accept();
}
