// The settings dialog's USB actions as the operator meets them: the export chooser with the main
// window's kinds of data, and the update's file dialog on the first of two USB disks (temporary
// folders listed as mounted partitions under a system root of their own, so that no disk of this
// machine is touched); in all four languages.
#include "gallery.h"

#include "archive/diskmanager.h"
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "settings/wizardparawidget.h"
#include "widgets/colorbutton.h"
#include "widgets/exportdataselectdlg.h"
#include "widgets/warnbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

namespace {

void touch(const QString& path, int size)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray(size, 'p'));
}

void addDisk(const QString& uuid, const QString& mount)
{
    UPanInfo info;
    info.uuid = uuid;
    info.mountPath = mount;
    DiskManager::getInstance()->updateUPanInfo(info);
}

} // namespace

void usbScenes(Gallery& gallery, RiZuDovezo& win)
{
    // The disks' folders are named like the mount points they stand for: the file dialog's side
    // bar shows their names.
    QTemporaryDir root, media;
    if (!root.isValid() || !media.isValid())
        return;
    QDir(media.path()).mkpath(QStringLiteral("mnt"));
    QDir(media.path()).mkpath(QStringLiteral("mnt0"));
    const QDir diskA(media.path() + QStringLiteral("/mnt")), diskB(media.path() + QStringLiteral("/mnt0"));
    const QByteArray savedRoot = qgetenv("MM_SYSROOT");
    qputenv("MM_SYSROOT", QFile::encodeName(root.path()));
    for (const char* name : {"v18.22.1.86.tar.gz", "v18.22.1.85.tar.xz", "mould-7.zip", "readme.txt"})
        touch(diskA.path() + QLatin1Char('/') + QLatin1String(name), 4096);
    diskA.mkdir(QStringLiteral("2026-12-10_08.30.00"));
    addDisk(QStringLiteral("gallery-A"), diskA.path());
    addDisk(QStringLiteral("gallery-B"), diskB.path());

    WizardPara* savedPara = gpWPara;
    WizardPara* savedBak = gpWParaBak;
    WizardPara para, bak;
    gpWPara = &para;
    gpWParaBak = &bak;
    win.InitExportPaths();
    {
        WizardParaWidget dialog(&win);
        // The boxes the actions open are answered here: messages confirmed, the two scenes saved
        // once their content has been laid out, then left without choosing.
        QElapsedTimer since;
        QWidget* seen = nullptr;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (auto* warn = qobject_cast<WarnBox*>(box)) {
                warn->confirmButton->click();
                return;
            }
            if (box != seen) {
                seen = box;
                since.start();
                if (auto* chooser = dynamic_cast<ExportDataSelectDlg*>(box)) {
                    chooser->itemBoxes.value(0)->setChecked(true);
                    chooser->itemBoxes.value(3)->setChecked(true);
                }
                return;
            }
            if (since.elapsed() < 600)
                return;
            gallery.save(box, qobject_cast<QFileDialog*>(box) ? QStringLiteral("usb_updatefiles")
                                                               : QStringLiteral("usb_exportchooser"));
            seen = nullptr;
            box->reject();
        });
        poll.start();
        dialog.SlotExportData();
        dialog.SlotUpdateApp();
    }
    for (const char* uuid : {"gallery-A", "gallery-B"})
        DiskManager::getInstance()->removeUPanInfo(QLatin1String(uuid));
    gpWPara = savedPara;
    gpWParaBak = savedBak;
    if (savedRoot.isNull())
        qunsetenv("MM_SYSROOT");
    else
        qputenv("MM_SYSROOT", savedRoot);
}
