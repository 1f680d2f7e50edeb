// The boxes of the settings' system actions: the camera order dialog with three and eight
// cameras, the clock box as the settings open it, and the counter-reset question over the main
// window.
#include "gallery.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "settings/widgetchangecamera.h"
#include "widgets/choosebox.h"
#include "widgets/combobox.h"
#include "widgets/editdatetime.h"
#include "widgets/modifytimewidget.h"

#include <QDateEdit>
#include <QTimeEdit>

void systemScenes(Gallery& g, RiZuDovezo& win)
{
    const int savedCameras = numCamera;
    win.show();
    for (int n : {3, 8}) {
        numCamera = n;
        WidgetChangeCamera order(&win);
        if (n == 3) {  // a new order being chosen: NO.2, NO.1, NO.3
            order.choices[0]->setCurrentIndex(1);
            order.choices[1]->setCurrentIndex(0);
        }
        order.show();
        g.save(&order, QStringLiteral("cameraorder%1").arg(n));
    }
    numCamera = savedCameras;
    {
        ModifyTimeWidget box;
        box.editor->dateEdit->setDate(QDate(2026, 12, 12));
        box.editor->timeEdit->setTime(QTime(20, 30, 15));
        box.show();
        g.save(&box, QStringLiteral("systemclock"));
    }
    {
        ChooseBox box(&win, 750, 370);
        box.setText(gaLanStr[616][gLan]);
        box.show();
        g.save(&box, QStringLiteral("resetcount"));
    }
    win.hide();
}
