// The multi-detection I/O pages: the I/O configuration page with three detections (two groups,
// the boxes the groups forbid in grey) and with eight detections in four groups, and the I/O names
// page with a few functions chosen; in Chinese, English and traditional Chinese (its headings).
#include "gallery.h"

#include "core/globals.h"
#include "mainwin/customionamewidget.h"
#include "mainwin/iowidget.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "settings/wizardparawidget.h"
#include "widgets/checkbox.h"
#include "widgets/combobox.h"

#include <QApplication>
#include <memory>

void ioPageScenes(Gallery& gallery, RiZuDovezo& win)
{
    if (gLan > 2)
        return;
    WizardPara* savedPara = gpWPara;
    WizardPara* savedBak = gpWParaBak;
    WizardPara para, bak;
    para.sysFunc = para.sysFuncNew = 3;
    para.detectNum = 3;
    const int inFunc[8] = {0, 10, 11, 12, 13, 8, 9, 6};
    const int outFunc[8] = {0, 1, 2, 3, 8, 9, 12, 13};
    for (int i = 0; i < 8; ++i) {
        para.inFunc[i] = inFunc[i];
        para.outFunc[i] = outFunc[i];
        para.detectTrigGroup[i] = -1;
    }
    para.detectTrigGroup[0] = para.detectTrigGroup[1] = 0;
    para.detectTrigGroup[2] = 1;
    para.trigGroupInput[1] = 2;
    para.trigGroupCutMode[0] = 1;
    para.trigGroupCutMode[1] = 5;
    bak = para;
    gpWPara = &para;
    gpWParaBak = &bak;
    const bool winShown = win.isVisible();
    win.show();

    std::unique_ptr<WizardParaWidget> dialog(new WizardParaWidget(&win));
    win.paraWidget = dialog.get();
    dialog->show();
    IOWidget* page = dialog->ioWidget;
    dialog->SlotShowIOWidget();
    QApplication::processEvents();
    gallery.save(page, QStringLiteral("iopage_3"));

    // Eight detections in four groups: 0-1, 2-4, 5-6, 7; rising inputs.
    page->detectNumBox->setCurrentIndex(6);
    page->reset();
    const int groups[8] = {0, 0, 1, 1, 1, 2, 2, 3};
    for (int d = 0; d < 8; ++d)
        page->rows[groups[d]]->detectChecks[d]->click();
    page->rows[1]->inputBox->setCurrentIndex(2);
    page->rows[2]->inputBox->setCurrentIndex(3);
    page->rows[3]->inputBox->setCurrentIndex(2);
    for (int g = 0; g < 4; ++g)
        page->rows[g]->cutModeBox->setCurrentIndex(g == 3 ? 4 : g + 2 * (g == 2));
    QApplication::processEvents();
    gallery.save(page, QStringLiteral("iopage_8"));
    page->hide();

    auto* names = new CustomIONameWidget(&win);
    names->init();
    dialog->hide();
    names->show();
    QApplication::processEvents();
    gallery.save(names, QStringLiteral("ionames"));
    names->hide();
    delete names;

    win.paraWidget = nullptr;
    dialog.reset();
    if (!winShown)
        win.hide();
    gpWPara = savedPara;
    gpWParaBak = savedBak;
}
