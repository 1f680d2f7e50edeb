// The statistics page with a day of counts, a camera tab, the export's date dialog and notice.
#include "gallery.h"

#include "core/globals.h"
#include "stats/camerastatisticswidget.h"
#include "stats/dateseletdialog.h"
#include "stats/resstatisticsparam.h"
#include "stats/statisticswidget.h"
#include "widgets/warnbox.h"

#include <QDateTime>
#include <QTabWidget>

namespace {

// A day of moldA: cameras 0 and 1 with two detections, a few NG in the night.
void fillDay(ResStatisticsParam* m)
{
    CountGroup g;
    ResStatisticsParam::initStuCountGroup(g, QStringLiteral("moldA"));
    for (int i = 0; i < 24; ++i) {
        // Spreads the counts between 40 and 62 without random numbers, so that each run gives the
        // same picture: i = 4 gives 40 + 28 % 23 = 45.
        const int ok = 40 + (i * 7) % 23;
        // Only the indexes 3, 8, 13, 18 and 23 get NG, with the values 2, 4, 3, 2 and 4.
        const int ng = (i % 5 == 3) ? 2 + i % 3 : 0;
        // Cameras and summary get the same numbers in every detection; the summary is not added up
        // from the cameras.
        for (CountCamera* c : {&g.cameras[0], &g.cameras[1], &g.summary}) {
            for (CountDetect& d : c->detects) {
                d.OK[i] = ok;
                d.NG[i] = ng;
            }
            c->summary.OK[i] = ok;
            c->summary.NG[i] = ng;
        }
    }
    m->live.groups = {g};
    m->live.date = QStringLiteral("2024-03-03");
    m->curGroupName = QStringLiteral("moldA");
    // The date and time are taken in the machine's local zone, then stored as seconds since the
    // epoch.
    m->dayStart = quint32(QDateTime(QDate(2024, 3, 3), QTime(8, 0)).toSecsSinceEpoch());
}

} // namespace

void statisticsScenes(Gallery& g)
{
    const int cameras = numCamera;
    const int detections = gDNum;
    // Both counts are set before the model and the page are touched, and put back at the end for
    // the scenes that follow.
    numCamera = 2;
    gDNum = 2;
    ResStatisticsParam* model = ResStatisticsParam::getInstance();
    fillDay(model);

    StatisticsWidget page;
    page.createWidget({gaLanStr[584][gLan], gaLanStr[263][gLan], gaLanStr[264][gLan]});
    // The page asks the model for a record and the model answers through sigLoadFinish. Both
    // directions are joined before the page is shown, because a signal sent earlier would be lost.
    QObject::connect(&page, &StatisticsWidget::sigUpdateRecord, model, &ResStatisticsParam::slotUpdateRecord);
    QObject::connect(model, &ResStatisticsParam::sigLoadFinish, &page, &StatisticsWidget::slotUpdateRecord);
    page.show();
    g.save(&page, QStringLiteral("statistics"));
    // The outer tab is chosen first, then the second tab inside that camera's page, so the picture
    // shows the inner one.
    page.cameraTabs->setCurrentIndex(2);
    page.cameraPages[2]->setCurrentIndex(1);
    g.save(&page, QStringLiteral("statistics_camera2_detect1"));
    page.hide();

    DateSeletDialog dates;
    dates.show();
    g.save(&dates, QStringLiteral("statistics_dates"));
    dates.hide();

    WarnBox notice;
    notice.setText(gaLanStr[732][gLan]);
    notice.show();
    g.save(&notice, QStringLiteral("statistics_export_notice"));
    notice.hide();

    numCamera = cameras;
    gDNum = detections;
}
