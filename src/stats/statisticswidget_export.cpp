// The statistics page's export: "Export DT", the worker's thread and the end of an export.
#include "archive/findau.h"
#include "platform/sys/workthreads.h"
#include "core/besideeventloop.h"
#include "core/uitext.h"
#include "core/globals.h"
#include "params/wizardpara.h"
#include "stats/dateseletdialog.h"
#include "stats/exportresultworker.h"
#include "stats/resstatisticsparam.h"
#include "stats/statisticsrows.h"
#include "stats/statisticswidget.h"
#include "widgets/choosebox.h"
#include "widgets/warnbox.h"

#include <QTimer>
#include <QThread>

namespace {

enum Row {
    kRowExported = 147,
    kRowNoDisk = 320,
    kRowBusy = 654,
    kRowStarted = 732,
    kRowExportFailed = 762,
};

} // namespace

void StatisticsWidget::setupExport()
{
    exportThread = new BesideThread();
    worker = new ExportResultWorker();
    worker->moveToThread(exportThread);
    qRegisterMetaType<QPair<QString, QString>>("QPair<QString,QString>");
    connect(this, &StatisticsWidget::sigExportData, this, [this] {
        ResStatisticsParam* m = ResStatisticsParam::getInstance();
        timerBeforeExport = m->saveTimer && m->saveTimer->isActive();
        m->setTimer(false);
    });
    connect(this, &StatisticsWidget::sigExportData, worker, &ExportResultWorker::work, Qt::QueuedConnection);
    connect(worker, &ExportResultWorker::exportProgress, this, &StatisticsWidget::sigExportProgress, Qt::QueuedConnection);
    connect(worker, &ExportResultWorker::finish, this, &StatisticsWidget::exportEnded, Qt::QueuedConnection);
    exportThread->start(QThread::InheritPriority);
}

void StatisticsWidget::teardownExport()
{
    if (!exportThread)
        return;
    exportThread->quit();
    exportThread->wait();
    delete worker;
    delete exportThread;
    worker = nullptr;
    exportThread = nullptr;
}

void StatisticsWidget::SlotExportData()
{
    if (!exportIdle || findingDisk) {
        tellBox(langText(kRowBusy));
        return;
    }
    for (;;) {
        // blkid, umount and mount wait on the disks: they run beside the event loop, so that the
        // cycle's passes go on meanwhile.
        QString mounted;
        findingDisk = true;
        runBesideEventLoop([&mounted] {
            mounted = FindAU();
            return true;
        });
        findingDisk = false;
        if (!mounted.isEmpty())
            break;
        if (!askBox(langText(kRowNoDisk)))
            return;
    }
    DateSeletDialog dialog(nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return;
    noticeBox(langText(kRowStarted));
    exportIdle = false;
    emit sigExportData(dialog.getDays());
}

void StatisticsWidget::exportEnded(bool ok, const QStringList& unreadable)
{
    exportIdle = true;
    // The save timer runs again as the statistics switch says (as before the export without one).
    ResStatisticsParam::getInstance()->setTimer(gpWPara ? gpWPara->useStatistics != 0 : timerBeforeExport);
    emit sigExportDataFinish();
    // Days that could not be read are named: their folders hold no counts of them.
    QString result = langText(ok ? kRowExported : kRowExportFailed);
    if (!unreadable.isEmpty())
        result += QLatin1Char('\n') + langText(statisticsrows::kRowExportUnreadable).arg(unreadable.join(QStringLiteral(", ")));
    tellBox(result);
}
