// The main window's side menu in the standard and the multi-detection function, the I/O status
// strip in its variants, and the export status texts, each on a black 1920 x 1080 window; the
// corner texts also on a light one.
#include "gallery.h"

#include "archive/copy2movedisk.h"
#include "core/globals.h"
#include "mainwin/indexbutton.h"
#include "mainwin/iostatus.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"

#include <QLabel>
#include <QPixmap>
#include <QMutexLocker>
#include <functional>

namespace {

void setArchiveDisk(bool present)
{
    Copy2MoveDisk* archive = Copy2MoveDisk::getInstance();
    QMutexLocker lock(&archive->mutex);
    archive->prepath = present ? QStringLiteral("/mnt") : QString();
}

// A black window with the strip and the side menu, built for the parameters `p`.
struct Scene {
    explicit Scene(WizardPara& p)
        : para(p)
    {
        savedWin = gpWin;
        savedPara = gpWPara;
        gpWPara = &para;
        para.setBuiltinSignalNames();
        win = new RiZuDovezo;
        win->setGeometry(0, 0, gShowW, gShowH);
        win->setStyleSheet(QStringLiteral("RiZuDovezo{background:black;}"));
        strip = new IOStatusWidget(win);
        menu = new IndexButton(win);
        win->indexButton = menu;
        win->ioStatusWidget = strip;
        win->buildCornerLabels();
        win->show();
    }
    ~Scene()
    {
        delete win;
        gpWin = savedWin;
        gpWPara = savedPara;
        setArchiveDisk(false);
    }
    WizardPara& para;
    RiZuDovezo* win = nullptr;
    IOStatusWidget* strip = nullptr;
    IndexButton* menu = nullptr;
    RiZuDovezo* savedWin = nullptr;
    WizardPara* savedPara = nullptr;
};

WizardPara multiDetection(int detections)
{
    WizardPara p;
    p.sysFunc = 3;
    p.detectNum = detections;
    p.detectSlotNum = detections;
    for (int d = 0; d < 8; ++d)
        p.trigInput[d] = d < detections ? d : -1;
    p.trigGroupInput[0] = 7;
    return p;
}

}  // namespace

void mainwinScenes(Gallery& g)
{
    // The level lamps main loads for the strip (without a board every level reads inactive).
    if (!gpPixmapOUT[0]) {
        gpPixmapOUT[0] = new QPixmap(QStringLiteral("./images/OUT1.png"));
        gpPixmapOUT[1] = new QPixmap(QStringLiteral("./images/OUT0.png"));
    }
    const QRect column(gShowW - 240, 0, 240, gShowH);
    const QRect stripArea(0, gShowH - 180, gShowW, 180);
    const std::function<QStringList()> savedGroups = IOStatusWidget::groupList;
    IOStatusWidget::groupList = [] { return QStringList{QStringLiteral("default"), QStringLiteral("A-2031")}; };

    {
        WizardPara p;
        p.showSnapshot = 1;
        p.isDetectProd = 1;
        p.useStatistics = 1;
        p.isPswUsed = 1;
        Scene s(p);
        s.menu->show();
        g.save(s.win, QStringLiteral("sidemenu_standard"), column);
        g.save(s.win, QStringLiteral("strip_standard_unlogged"), stripArea);
        s.win->rightsLevel = PrimaryUser;
        p.groupIndex = 1;
        setArchiveDisk(true);
        s.win->cyclePeriod = 123;
        g.save(s.win, QStringLiteral("strip_standard_logged_group_disk"), stripArea);
        s.win->SlotExportProgress(40, 10);
        g.save(s.win, QStringLiteral("exportstatus_statistics"), QRect(gShowW - 240, gShowH - 160, 240, 160));
        s.win->SlotExportDataStart();
        g.save(s.win, QStringLiteral("exportstatus_data"), QRect(gShowW - 240, gShowH - 160, 240, 160));
        g.save(s.win, QStringLiteral("mainwin_standard"));
    }
    {
        WizardPara p;
        p.ejectorPulseOnProdNg = 1;
        Scene s(p);
        s.win->cyclePeriod = 5;
        g.save(s.win, QStringLiteral("strip_ejectorpulse"), stripArea);
    }
    {
        WizardPara p;
        p.prodAlarmOut5 = 1;
        p.isPswUsed = 1;
        Scene s(p);
        g.save(s.win, QStringLiteral("strip_productalarm"), stripArea);
    }
    {
        WizardPara p = multiDetection(8);
        p.isPswUsed = 1;
        p.groupIndex = 1;
        p.showSnapshot = 1;
        Scene s(p);
        setArchiveDisk(true);
        g.save(s.win, QStringLiteral("strip_multi8"), stripArea);
    }
    {
        WizardPara p = multiDetection(5);
        p.showSnapshot = 1;
        p.useStatistics = 1;
        gDNum = 5;
        Scene s(p);
        s.menu->ResetComboChooseManualTrig();
        s.menu->show();
        g.save(s.win, QStringLiteral("sidemenu_multi"), column);
        g.save(s.win, QStringLiteral("mainwin_multi"));
        gDNum = 2;
    }
    {
        // The corner texts over a light camera picture (the simulated camera's mould is light grey,
        // a bright part lighter still), during a data export.
        WizardPara p;
        Scene s(p);
        s.win->setStyleSheet(QStringLiteral("RiZuDovezo{background:#e6e6e6;}"));
        s.win->SlotExportProgress(40, 10);
        g.save(s.win, QStringLiteral("mainwin_light_picture"));
    }
    IOStatusWidget::groupList = savedGroups;
}
