#include "widgets/lostcamerawarnbox.h"

#include "core/globals.h"
#include "core/leds.h"
#include "mainwin/rizudovezo.h"
#include "platform/sys/commandrunner.h"
#include "widgets/colorbutton.h"

#include <QThread>

LostCameraWarnBox::LostCameraWarnBox(QWidget* parent)
    : WarnBox(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    confirmRow = 209;
    confirmButton->setText(gaLanStr[confirmRow][gLan]);
    setText(gaLanStr[657][gLan]);
}

void LostCameraWarnBox::hideEvent(QHideEvent*)
{
    // Hiding the box does nothing more.
}

void LostCameraWarnBox::accept()
{
    // The log line goes first, so that the flush below writes it to the database.
    if (gpWin)
        gpWin->InsertRecord(gaLanStr[824][gLan], QStringLiteral("operate"));
    StopWTD();
    if (gpWin)
        gpWin->FLushAll();
    QThread::sleep(1);
    CommandRunner::instance().shell(QStringLiteral("init 0"));
    WarnBox::accept();  // reached only while the power-off has not yet taken effect
}
