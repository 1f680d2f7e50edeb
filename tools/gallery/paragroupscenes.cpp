// The settings dialog's advanced page with the parameter-group list open: the whole list, and
// the list filtered by the text of the group name field; in Chinese and English. The open list
// is a window of its own, so these pictures are taken from the screen, cut to the dialog.
#include "gallery.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "settings/wizardparawidget.h"
#include "widgets/combobox.h"
#include "widgets/edit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <memory>

namespace {

// Runs the event loop for at least 300 ms, so that queued show, layout and paint events and short
// timers take effect before a picture is taken. One processEvents call would return as soon as the
// queue is empty; the sleep keeps the wait from spinning.
void settle()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

} // namespace

void paraGroupScenes(Gallery& gallery, RiZuDovezo& win)
{
    // Leaves before any global is changed, so there is nothing to restore on this path.
    if (gLan != 0 && gLan != 1)
        return;
    WizardPara* savedPara = gpWPara;
    WizardPara* savedBak = gpWParaBak;
    WizardPara para, bak;
    para.isDefectAlg = 1;
    para.tempNum = 10;
    para.maxOffset = 100;
    para.minSpot = 3;
    para.screenOffTime = 600;
    para.groupIndex = 2;
    bak = para;
    // The globals point at locals from here on; they must be set back before the function returns,
    // or they would dangle.
    gpWPara = &para;
    gpWParaBak = &bak;
    const bool winShown = win.isVisible();
    win.show();

    struct Scene {
        const char* name;
        const char* filter;
    };
    // The names below hold both "Mould" and "mould", so the filtered picture also shows how the
    // filter treats case.
    const Scene scenes[] = {{"settings_groups_open", ""}, {"settings_groups_filtered", "mould"}};
    const QStringList groups{QStringLiteral("A-2024"), QStringLiteral("Cap 38mm"), QStringLiteral("Mould 12"),
                             QStringLiteral("Mould 7"), QStringLiteral("Preform 24"), QStringLiteral("mould-test"),
                             QStringLiteral("模具 3")};
    for (const Scene& s : scenes) {
        std::unique_ptr<WizardParaWidget> dialog(new WizardParaWidget(&win));
        win.paraWidget = dialog.get();
        dialog->groupList->setStringList(groups);
        dialog->show();
        dialog->SlotToAdvance();
        // Index 2, counted from zero, is "Mould 12".
        dialog->groupList->setCurrentIndex(para.groupIndex);
        dialog->groupNameEdit->setText(QLatin1String(s.filter));
        settle();
        dialog->groupList->showPopup();
        settle();
        gallery.checkTexts(dialog.get(), Gallery::languageTag() + QLatin1Char('_') + QLatin1String(s.name));
        // Global coordinates, because the grab is of the screen: whatever part of the open list
        // hangs outside the dialog's rectangle is cut off.
        const QRect area(dialog->mapToGlobal(QPoint(0, 0)), dialog->size());
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                                         area.height());
        const QString path = gallery.outDir + QLatin1Char('/') + Gallery::languageTag() + QLatin1Char('_')
                             + QLatin1String(s.name) + QStringLiteral(".png");
        // A null grab also fails to save, so it counts as failed and the next scene still runs.
        if (shot.save(path)) {
            ++gallery.saved;
            std::printf("%s\n", qPrintable(path));
        } else {
            ++gallery.failed;
        }
        dialog->groupList->hidePopup();
        // Cleared before the unique_ptr deletes the dialog at the end of this pass, so win keeps
        // no dangling pointer.
        win.paraWidget = nullptr;
    }
    if (!winShown)
        win.hide();
    gpWPara = savedPara;
    gpWParaBak = savedBak;
}
