// The settings dialog's USB actions: the data export to a USB disk (copied on the global thread
// pool while the dialog waits in a local event loop, so the interface and the inspection cycle go
// on), the update from a USB disk and the factory reset. Both of the latter place a package as
// newupdate.<ext> in the program folder and reboot; the boot-time updater installs it.
//
// Every command runs as an argument vector, so that names from the USB disk are never read by a
// shell; every failed copy is noticed: an export that lost a copy does not report success, the
// local test images are emptied only after their own copy succeeded, and an update or factory
// reset whose package did not arrive whole leaves nothing behind and does not reboot.
#include "settings/wizardparawidget.h"

#include "archive/diskmanager.h"
#include "core/globals.h"
#include "core/leds.h"
#include "mainwin/rizudovezo.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "platform/sys/syspath.h"
#include "widgets/choosebox.h"
#include "widgets/colorbutton.h"
#include "widgets/exportdataselectdlg.h"
#include "widgets/warnbox.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <cstdio>
#include <memory>

bool WizardParaWidget::exportRunning = false;

namespace {

enum Row {
    kRowExported = 147,
    kRowNoDisk = 320,
    kRowUpdateQuestion = 323,
    kRowExportQuestion = 324,
    kRowFactoryReset = 551,
    kRowVersionWarning = 668,
    kRowExportStarted = 703,
    kRowExporting = 704,
    kRowUpdateDialog = 705,
    kRowPackageNotCopied = 785,
    kRowExportFailed = 786,
};

// The console login unit and the password file an update package may bring along.
const char kLoginUnit[] = "/root/bin-ZAV/getty@tty1.service";
const char kPasswdFile[] = "/root/bin-ZAV/passwd";
const char kLoginUnitFolder[] = "/etc/systemd/system/getty.target.wants/";
const char kSystemPasswd[] = "/etc/passwd";
const char kFactoryPackage[] = "paraGroup/default/20clearsh.tar.gz";
const char kFactoryTarget[] = "/root/bin-ZAV/newupdate.tar.gz";

QString T(int row)
{
    return gaLanStr[row][(gLan >= 0 && gLan < 4) ? gLan : 0];
}

void tell(QWidget* parent, const QString& text)
{
    if (gpWarnBox) {
        gpWarnBox->setText(text);
        gpWarnBox->exec();
        return;
    }
    WarnBox box(parent);
    box.setText(text);
    box.exec();
}

bool ask(QWidget* parent, const QString& question)
{
    if (gpChooseBox) {
        gpChooseBox->setText(question);
        return gpChooseBox->exec() == 1;
    }
    ChooseBox box(parent, 750, 370);
    box.setText(question);
    return box.exec() == 1;
}

// The mount paths of the USB disks, asking the operator to insert one while there is none.
// Empty when the operator gives up.
QStringList usbDisks(QWidget* parent)
{
    DiskManager* disks = DiskManager::getInstance();
    for (;;) {
        const QStringList paths = disks->getMountPath();
        if (!paths.isEmpty())
            return paths;
        if (!ask(parent, T(kRowNoDisk)))
            return {};
    }
}

void pause(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}

// --------------------------------------------------------------------------- the export worker

// What the worker is given at its start; it reads nothing else of the program's state.
struct ExportJob {
    QString mountPath;
    QString stamp;       // "yyyy-MM-dd_hh.mm.ss", the name of the export folder on the disk
    QStringList paths;   // the chosen kinds, as the main window's export path table names them
    int cameras = 0;     // numCamera at the start
    int detections = 0;  // gDNum at the start
};

class ExportWorker {
public:
    explicit ExportWorker(const ExportJob& job) : job_(job), target_(job.mountPath + '/' + job.stamp) {}

    // True when every command succeeded.
    bool run()
    {
        if (command(QStringLiteral("mkdir"), {QStringLiteral("--"), target_}, target_)) {
            for (const QString& path : job_.paths)
                exportPath(path);
        }
        pause(300);
        CommandRunner::instance().run(QStringLiteral("sync"), {}, -1);
        return failures_ == 0;
    }

private:
    // Runs the command; a failure is counted and logged with the path it concerned.
    bool command(const QString& program, QStringList args, const QString& path)
    {
        const CommandResult r = CommandRunner::instance().run(program, args, -1);
        if (r.ok())
            return true;
        ++failures_;
        qWarning().noquote() << "data export:" << program << "failed on" << path
                             << (r.started ? QStringLiteral("(exit code %1)").arg(r.exitCode)
                                           : QStringLiteral("(not started)"))
                             << QString::fromLocal8Bit(r.err).trimmed();
        return false;
    }

    bool copy(const QStringList& sources, const QString& target)
    {
        QStringList args{QStringLiteral("-rf"), QStringLiteral("--")};
        args << sources << target;
        const bool ok = command(QStringLiteral("cp"), args, sources.join(QLatin1Char(' ')));
        pause(100);
        return ok;
    }

    static bool missing(const QString& folder)
    {
        if (QFileInfo(folder).isDir())
            return false;
        qInfo().noquote() << folder << "is not exists";
        return true;
    }

    // The entries a shell's "<folder>/*" names: everything but the hidden ones, by name.
    static QStringList entries(const QString& folder)
    {
        QStringList out;
        const QDir dir(folder);
        for (const QString& name : dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
            out << folder + '/' + name;
        return out;
    }

    void exportPath(const QString& path)
    {
        const QString into = target_ + '/';
        if (path.contains(QLatin1String("./*")) || path.contains(QLatin1String("./originalimage"))
            || path.contains(QLatin1String("./RECORD")) || path.contains(QLatin1String("./cnt_net/workspace/log"))) {
            QStringList sources;
            if (path.contains(QLatin1String("./*"))) {
                sources = entries(QStringLiteral("."));
            } else {
                if (missing(path))
                    return;
                sources << path;
            }
            if (sources.isEmpty())
                return;
            const bool copied = copy(sources, into);
            if (copied && path.contains(QLatin1String("./originalimage")))
                emptyTestImages(path);
            return;
        }
        if (path.contains(QLatin1String("./cammer"))) {
            const QString prefix = path.section(QLatin1Char('_'), 0, 0);
            forEachDetection([&](int c, int d) {
                const QString folder = QStringLiteral("%1%2%3").arg(prefix).arg(c).arg(d);
                if (!missing(folder))
                    copy({folder}, into);
            });
            return;
        }
        if (path.contains(QLatin1String("./alarmimage"))) {
            const QStringList parts = path.split(QLatin1Char('_'));
            if (parts.size() < 2) {
                if (!missing(path))
                    copy({path}, into);
                return;
            }
            forEachDetection([&](int c, int d) {
                const QString source = QStringLiteral("%1/camera%2/detect%3/%4").arg(parts.at(0)).arg(c).arg(d).arg(parts.at(1));
                const QString folder = QStringLiteral("%1/alarmimage/camera%2/detect%3").arg(target_).arg(c).arg(d);
                if (!command(QStringLiteral("mkdir"), {QStringLiteral("-p"), QStringLiteral("--"), folder}, folder))
                    return;
                if (!missing(source))
                    copy({source}, folder);
            });
        }
        // Any other path is not a kind of data this export knows.
    }

    void emptyTestImages(const QString& root)
    {
        forEachDetection([&](int c, int d) {
            const QStringList inside = entries(QStringLiteral("%1/cammer%2%3").arg(root).arg(c).arg(d));
            if (!inside.isEmpty()) {
                QStringList args{QStringLiteral("-rf"), QStringLiteral("--")};
                command(QStringLiteral("rm"), args << inside, root);
            }
            pause(100);
        });
        pause(300);
    }

    template <typename F>
    void forEachDetection(F f)
    {
        for (int c = 1; c <= job_.cameras; ++c)
            for (int d = 1; d <= job_.detections; ++d)
                f(c, d);
    }

    const ExportJob job_;
    const QString target_;
    int failures_ = 0;
};

// --------------------------------------------------------------------------- packages

// The package a file name stands for, by the first kind its name contains; empty for none.
QString packageTarget(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString name = parts.isEmpty() ? QString() : parts.last();
    for (const char* kind : {".tar.gz", ".tar.xz", ".rar", ".zip"}) {
        if (name.contains(QLatin1String(kind)))
            return QStringLiteral("./newupdate") + QLatin1String(kind);
    }
    return {};
}

// Copies the package beside its target under a temporary name and renames it into place once the
// copy exited 0 and is as long as its source; on failure no file of either name is left.
bool placePackage(const QString& source, const QString& target)
{
    const QString part = target + QStringLiteral(".part");
    const QFileInfo from(source);
    bool ok = from.isFile();
    if (ok) {
        const CommandResult r = CommandRunner::instance().run(
            QStringLiteral("cp"), {QStringLiteral("-f"), QStringLiteral("--"), source, part}, 600000);
        ok = r.ok() && QFileInfo(part).size() == QFileInfo(source).size();
        ok = ok && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) == 0;
    }
    if (!ok) {
        QFile::remove(part);
        qWarning().noquote() << "the package" << source << "could not be copied to" << target;
    }
    return ok;
}

void syncAndReboot()
{
    CommandRunner& run = CommandRunner::instance();
    run.run(QStringLiteral("sync"), {}, -1);
    run.run(QStringLiteral("reboot"), {});
}

} // namespace

void WizardParaWidget::connectUsbActions()
{
    connect(exportDataButton, &QPushButton::clicked, this, &WizardParaWidget::SlotExportData);
    connect(updateAppButton, &QPushButton::clicked, this, &WizardParaWidget::SlotUpdateApp);
    connect(restoreFactoryButton, &QPushButton::clicked, this, &WizardParaWidget::SlotRestoreFactorySet);
}

void WizardParaWidget::SlotExportData()
{
    if (exportRunning) {
        tell(this, T(kRowExporting));
        return;
    }
    const QStringList disks = usbDisks(this);
    if (disks.isEmpty())
        return;
    RiZuDovezo* w = win ? win : gpWin;
    if (!w)
        return;
    QStringList chosen;
    {
        ExportDataSelectDlg chooser(w->getPathContext(), w->exportAllName, this);
        if (chooser.exec() != 1)
            return;
        chosen = chooser.getResult();
    }
    if (chosen.isEmpty() || !ask(this, T(kRowExportQuestion)))
        return;
    if (gpWarnBox) {
        gpWarnBox->setText(T(kRowExportStarted));
        gpWarnBox->show();
    }

    ExportJob job;
    job.paths = w->getExportPathByContext(chosen);
    job.mountPath = disks.first();
    job.stamp = Clock::now().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
    job.cameras = numCamera;
    job.detections = gDNum;

    exportRunning = true;
    auto ok = std::make_shared<bool>(false);
    QEventLoop loop;
    bool done = false;
    QThreadPool::globalInstance()->start([job, ok, &loop, &done] {
        *ok = ExportWorker(job).run();
        QMetaObject::invokeMethod(&loop, [&loop, &done] {
            done = true;
            loop.quit();
        }, Qt::QueuedConnection);
    });
    emit sigExportDataStart();
    if (!done)
        loop.exec();

    exportRunning = false;
    emit sigExportDataFinish();
    tell(this, T(*ok ? kRowExported : kRowExportFailed));
}

void WizardParaWidget::SlotUpdateApp()
{
    const QStringList disks = usbDisks(this);
    if (disks.isEmpty())
        return;
    tell(this, T(kRowVersionWarning));

    QString path;
    {
        QFileDialog dialog(this, T(kRowUpdateDialog));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QList<QUrl> side;
        for (const QString& mount : disks)
            side << QUrl::fromLocalFile(mount);
        dialog.setSidebarUrls(side);
        dialog.setDirectory(disks.first());
        dialog.setViewMode(QFileDialog::List);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("更新包(*.[r,t]ar* *.zip)"));
        dialog.resize(gShowW - 50, gShowH - 100);
        const int px = gShowW <= 800 ? 20 : 30;
        QFont font(QStringLiteral("wqy-microhei"));
        font.setPixelSize(px);
        dialog.setFont(font);
        // Under the main window's style sheet a font set on the dialog does not reach its parts.
        dialog.setStyleSheet(QStringLiteral("*{font-family:\"wqy-microhei\";font-size:%1px;}").arg(px));
        if (dialog.exec() != QDialog::Accepted)
            return;
        path = dialog.selectedFiles().value(0);
    }
    if (path.size() <= 2 || !ask(this, T(kRowUpdateQuestion)))
        return;
    StopWTD();

    const QString target = packageTarget(path);
    if (target.isEmpty())
        return;
    const bool placed = placePackage(path, target);
    pause(300);
    if (!placed) {
        tell(this, T(kRowPackageNotCopied));
        return;
    }
    if (RiZuDovezo* w = win ? win : gpWin)
        w->FLushAll();
    const QString unit = sysPath(QLatin1String(kLoginUnit));
    const QString passwd = sysPath(QLatin1String(kPasswdFile));
    if (QFileInfo::exists(unit) && QFileInfo::exists(passwd)) {
        CommandRunner& run = CommandRunner::instance();
        run.run(QStringLiteral("cp"), {QStringLiteral("-f"), QStringLiteral("--"), unit, sysPath(QLatin1String(kLoginUnitFolder))});
        run.run(QStringLiteral("cp"), {QStringLiteral("-f"), QStringLiteral("--"), passwd, sysPath(QLatin1String(kSystemPasswd))});
    }
    syncAndReboot();
}

void WizardParaWidget::SlotRestoreFactorySet()
{
    if (!ask(this, T(kRowFactoryReset) + QLatin1Char('?')))
        return;
    if (!placePackage(QLatin1String(kFactoryPackage), sysPath(QLatin1String(kFactoryTarget)))) {
        tell(this, T(kRowPackageNotCopied));
        return;
    }
    syncAndReboot();
}
