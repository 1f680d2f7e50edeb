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
    if (gpWin) {
        gpWin->productionCount = 0;
        gpWin->productionAlarm = 0;
        // Mould closing allowed again (unless something else still holds it), the alarm off.
        gpWin->releaseWhenEarned(0, RiZuDovezo::Earned::LimitConfirmed);
        gpWin->releaseWhenEarned(2, RiZuDovezo::Earned::LimitConfirmed);
    }
    if (gpControlIO)
        gpControlIO->IOFlashOut();
    WarnBox::accept();
}
