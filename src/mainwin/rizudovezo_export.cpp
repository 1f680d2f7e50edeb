// The export path table the settings' data export offers, the export status texts in the
// window's orange status label, and the notices of the image archive's disk.
#include "mainwin/rizudovezo.h"
#include "core/uitext.h"

#include "archive/copy2movedisk.h"
#include "camview/picturebands.h"
#include "core/globals.h"
#include "mainwin/indexbutton.h"
#include "params/wizardpara.h"
#include "stats/statisticswidget.h"
#include "widgets/colorbutton.h"
#include "widgets/textfit.h"
#include "widgets/warnbox.h"

#include <QCoreApplication>
#include <QLabel>

namespace {

enum ExportRow {
    kRowStatisticsProgress = 723,
    kRowDiskInserted = 724,
    kRowDiskLostWarning = 725,
    kRowDiskLost = 726,
    kRowDataExport = 727,
};

// The status label is 240 pixels wide: a longer text is set in a smaller size or over two lines
// until it fits, so that the percentage is never cut off.
void setStatus(QLabel* label, const QString& status)
{
    if (!label)
        return;
    QFont base = label->font();
    base.setPixelSize(25);
    const TextFit fit = fitText(base, status, textRoom(label).size());
    // A status stands over the camera picture on the band the picture's texts have; no status, no band.
    label->setStyleSheet(QStringLiteral("QLabel{outline:0px;border:none;font-size:%1px;color:#ff9900;%2}")
                             .arg(fit.font.pixelSize())
                             .arg(status.isEmpty() ? QString() : textBandStyle()));
    label->setWordWrap(fit.wrapped);
    label->setText(status);
}

// The export categories' names, shown in the chooser in the current language.
QString category(int row)
{
    return gaLanStr[row][(gLan >= 0 && gLan < 4) ? gLan : 0];
}

}  // namespace

void RiZuDovezo::InitExportPaths()
{
    exportPaths.clear();
    exportPaths.append({category(805), QStringLiteral("./originalimage")});
    exportPaths.append({category(806), QStringLiteral("./cammer") + QStringLiteral("_template")});
    exportPaths.append({category(807), QStringLiteral("./alarmimage") + QStringLiteral("_OK")});
    exportPaths.append({category(808), QStringLiteral("./alarmimage") + QStringLiteral("_NG")});
    exportPaths.append({category(809), QStringLiteral("./RECORD")});
    exportPaths.append({category(810), QStringLiteral("./cnt_net/workspace/log")});
    exportAllName = category(804);
    exportAllPath = QStringLiteral("./*");
}

QStringList RiZuDovezo::getPathContext() const
{
    QStringList names;
    for (const stru_pathMap& entry : exportPaths)
        names << entry.name;
    return names;
}

QStringList RiZuDovezo::getExportPathByContext(const QStringList& names) const
{
    if (names.contains(exportAllName, Qt::CaseSensitive))
        return {exportAllPath};
    QStringList paths;
    for (const QString& name : names) {
        for (const stru_pathMap& entry : exportPaths) {
            if (entry.name == name) {
                paths << entry.path;
                break;
            }
        }
    }
    return paths;
}

QString RiZuDovezo::exportProgressText(int total, int done)
{
    // An export of a range without a day reports (0, 0): it has nothing to divide by and
    // shows 0. No clamping otherwise: 41 of 40 reads 102.
    const qint64 percent = total == 0 ? 0 : qint64(done) * 100 / total;
    return langTextClamped(kRowStatisticsProgress).arg(percent);
}

void RiZuDovezo::SlotExportDataStart()
{
    setStatus(statusLabel, langTextClamped(kRowDataExport));
}

void RiZuDovezo::SlotExportDataFinish()
{
    setStatus(statusLabel, QString());
}

void RiZuDovezo::SlotExportProgress(int total, int done)
{
    setStatus(statusLabel, exportProgressText(total, done));
}

void RiZuDovezo::SlotDiskStateChange(bool present)
{
    if (present) {
        InsertRecord(langTextClamped(kRowDiskInserted), QStringLiteral("info"));
        return;
    }
    // The warning does not wait for the operator: the cycle goes on behind it.
    if (gpWPara && gpWPara->lostUpanAlarm && gpWarnBox) {
        gpWarnBox->setText(langTextClamped(kRowDiskLostWarning));
        gpWarnBox->show();
    }
    InsertRecord(langTextClamped(kRowDiskLost), QStringLiteral("info"));
}

void RiZuDovezo::connectStatusNotices()
{
    StatisticsWidget* statistics = StatisticsWidget::getInstance();
    connect(statistics, &StatisticsWidget::sigExportDataFinish, this, &RiZuDovezo::SlotExportDataFinish);
    connect(statistics, &StatisticsWidget::sigExportProgress, this, &RiZuDovezo::SlotExportProgress);
    connect(Copy2MoveDisk::getInstance(), &Copy2MoveDisk::diskStateChange, this, &RiZuDovezo::SlotDiskStateChange);
    // The settings dialog announces its data export by these signals once it is there.
    if (paraWidget) {
        connect(paraWidget, SIGNAL(sigExportDataStart()), this, SLOT(SlotExportDataStart()));
        connect(paraWidget, SIGNAL(sigExportDataFinish()), this, SLOT(SlotExportDataFinish()));
    }
}

void RiZuDovezo::setStartStopRow(int row)
{
    if (auto* menu = qobject_cast<IndexButton*>(indexButton))
        menu->startStopButton->setText(langTextClamped(row));
}
