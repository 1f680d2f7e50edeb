// The settings dialog's USB actions: the data export to a USB disk (copied on the global thread
// pool while the dialog waits in a local event loop, so the interface and the inspection cycle go
// on), the update from a USB disk and the factory reset. Both of the latter place a package as
// newupdate.<ext> in the program folder and reboot; the boot-time updater installs it.
//
// Every command runs as an argument vector, so that names from the USB disk are never read by a
// shell; every failed copy is noticed: an export that lost a copy does not report success, the
// local test images are emptied only after their own copy succeeded, and an update or factory
// reset whose package did not arrive whole leaves nothing behind and does not reboot.
//
// Nothing is removed that was not copied: the export removes only the test images it listed
// before its copy and finds whole on the disk after it (the inspection cycle may save more
// meanwhile). A package takes its newupdate name, and older newupdate files go, only once it is
// whole and on the disk, in one switch of the change journal, so that the boot-time updater
// finds exactly one package, the earlier ones or the new one, whatever instant the power goes. The password file and the
// login unit an update brings along replace the system's only when they are whole, each in one
// step.
#include "settings/wizardparawidget.h"
#include "platform/sys/workthreads.h"
#include "core/uitext.h"

#include "archive/diskmanager.h"
#include "archive/procmounts.h"
#include "core/changejournal.h"
#include "core/globals.h"
#include "core/leds.h"
#include "core/publictools.h"
#include "mainwin/leftchange.h"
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
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <QVector>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>

#include <sys/stat.h>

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
    kRowExportedButRemoved = 980,
};

// The console login unit and the password file an update package may bring along.
const char kLoginUnit[] = "/root/bin-ZAV/getty@tty1.service";
const char kPasswdFile[] = "/root/bin-ZAV/passwd";
const char kLoginUnitFolder[] = "/etc/systemd/system/getty.target.wants/";
const char kSystemPasswd[] = "/etc/passwd";
const char kFactoryPackage[] = "paraGroup/default/20clearsh.tar.gz";
const char kFactoryTarget[] = "/root/bin-ZAV/newupdate.tar.gz";


// The mount paths of the USB disks, asking the operator to insert one while there is none.
// Empty when the operator gives up.
QStringList usbDisks()
{
    DiskManager* disks = DiskManager::getInstance();
    for (;;) {
        const QStringList paths = disks->getMountPath();
        if (!paths.isEmpty())
            return paths;
        if (!askBox(langTextClamped(kRowNoDisk)))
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
    // Files that were removed here while they were copied, and so are not on the disk.
    int removed() const { return removed_; }

private:
    // Runs the command; a failure is counted and logged with the path it concerned. Every command
    // writes onto the disk or removes what was copied there: it runs only while the disk is still
    // mounted where the export began.
    // A failure that `excused` finds no failure of the export is none (it is asked only after a
    // command that ran to its end).
    bool command(const QString& program, QStringList args, const QString& path,
                 const std::function<bool()>& excused = {})
    {
        if (!diskStillMounted())
            return false;
        const CommandResult r = CommandRunner::instance().run(program, args, -1);
        if (r.ok())
            return true;
        if (excused && r.started && r.finished && excused())
            return true;
        ++failures_;
        qWarning().noquote() << "data export:" << program << "failed on" << path
                             << (r.started ? QStringLiteral("(exit code %1)").arg(r.exitCode)
                                           : QStringLiteral("(not started)"))
                             << QString::fromLocal8Bit(r.err).trimmed();
        return false;
    }

    // A disk pulled during the export leaves its bare mount folder on the system disk: a step after
    // it would build the export's folders there and copy onto the system disk what the next mount
    // hides, and the test images would be removed as if they were on the disk. The first step that
    // finds the disk gone ends the export as failed.
    bool diskStillMounted()
    {
        if (diskGone_)
            return false;
        if (ProcMounts::isMountPoint(job_.mountPath))
            return true;
        diskGone_ = true;
        ++failures_;
        qWarning().noquote() << "data export: the USB disk is no longer mounted on" << job_.mountPath
                             << "; the export stops";
        return false;
    }

    // cp -rf of the sources into the folder `target`. The inspection cycle goes on meanwhile, and
    // its picture rotation removes the oldest pictures: one that cp listed and then found gone
    // makes cp fail, though everything that still exists was copied. Such a copy is whole but for
    // the files removed meanwhile, which are counted (the operator is told how many); any other
    // difference (a file here that is not on the disk whole, the disk gone) is a failed copy.
    bool copy(const QStringList& sources, const QString& target)
    {
        QStringList args{QStringLiteral("-rf"), QStringLiteral("--")};
        args << sources << target;
        const QVector<Copied> listed = listCopies(sources, target);
        const bool ok = command(QStringLiteral("cp"), args, sources.join(QLatin1Char(' ')), [&] {
            const int gone = removedMeanwhile(listed);
            if (gone <= 0)
                return false;
            removed_ += gone;
            qInfo().noquote() << "data export:" << gone << "file(s) of" << sources.join(QLatin1Char(' '))
                              << "were removed while they were copied (the picture rotation) and are not on the disk";
            return true;
        });
        pause(100);
        return ok;
    }

    // A file or folder cp -r takes, and where it puts it.
    struct Copied {
        QString from;
        QString to;
        bool folder = false;
    };

    static QVector<Copied> listCopies(const QStringList& sources, const QString& target)
    {
        QVector<Copied> out;
        for (const QString& source : sources) {
            const QString root = target + QLatin1Char('/') + QFileInfo(source).fileName();
            const QFileInfo top(source);
            out.push_back({source, root, top.isDir() && !top.isSymLink()});
            if (!out.last().folder)
                continue;
            QDirIterator it(source, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QFileInfo info = it.fileInfo();
                out.push_back({path, root + path.mid(source.size()), info.isDir() && !info.isSymLink()});
            }
        }
        return out;
    }

    // After a cp that failed: how many of the files listed before it are gone here and not on the
    // disk, when everything else listed is on the disk as it is here (folders as folders, links
    // as links, files of the same length); -1 when something that exists here was not copied.
    int removedMeanwhile(const QVector<Copied>& listed)
    {
        if (!diskStillMounted())
            return -1;
        int gone = 0;
        for (const Copied& c : listed) {
            const QByteArray from = QFile::encodeName(c.from), to = QFile::encodeName(c.to);
            struct stat here {}, there {};
            const bool hereNow = ::lstat(from.constData(), &here) == 0;
            const int why = errno;
            const bool onDisk = ::lstat(to.constData(), &there) == 0;
            if (!hereNow) {
                if (why != ENOENT)
                    return -1;
                gone += !onDisk && !c.folder;
                continue;
            }
            if (!onDisk || (here.st_mode & S_IFMT) != (there.st_mode & S_IFMT)
                || (S_ISREG(here.st_mode) && here.st_size != there.st_size))
                return -1;
        }
        return gone;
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
            const bool testImages = path.contains(QLatin1String("./originalimage"));
            const QVector<Listed> listed = testImages ? listTestImages(path) : QVector<Listed>();
            const bool copied = copy(sources, into);
            if (copied && testImages)
                emptyTestImages(path, listed);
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

    // The test images of one detection folder: its files and the folders inside it, parents first.
    struct Listed {
        QStringList files;
        QStringList folders;
    };

    // What the test-image folders <root>/cammer<c><d> hold before the copy, as a shell's
    // "<folder>/*" names it (hidden names left out), in the order of the detections.
    QVector<Listed> listTestImages(const QString& root)
    {
        QVector<Listed> out;
        forEachDetection([&](int c, int d) {
            Listed l;
            QDirIterator it(QStringLiteral("%1/cammer%2%3").arg(root).arg(c).arg(d),
                            QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QFileInfo info = it.fileInfo();
                (info.isDir() && !info.isSymLink() ? l.folders : l.files) << path;
            }
            out << l;
        });
        return out;
    }

    // Removes the listed test images that the export folder holds whole (as long as they are
    // here now), then the listed folders left empty. A picture saved during the copy, or still
    // being written when it was copied, stays for the next export.
    void emptyTestImages(const QString& root, const QVector<Listed>& listed)
    {
        const QString copyRoot = target_ + '/' + QFileInfo(root).fileName();
        int kept = 0;
        for (const Listed& l : listed) {
            QStringList doomed;
            for (const QString& file : l.files) {
                const QFileInfo here(file);
                const QFileInfo there(copyRoot + file.mid(root.size()));  // the listing starts with root
                if (there.exists() && there.size() == here.size())
                    doomed << file;
                else
                    ++kept;
            }
            for (int i = 0; i < doomed.size(); i += kRemoveBatch) {
                QStringList args{QStringLiteral("-f"), QStringLiteral("--")};
                command(QStringLiteral("rm"), args << doomed.mid(i, kRemoveBatch), root);
            }
            for (auto folder = l.folders.crbegin(); folder != l.folders.crend(); ++folder)
                QDir().rmdir(*folder);  // only when empty
            pause(100);
        }
        if (kept > 0)
            qInfo().noquote() << "data export:" << kept << "test images in" << root << "are kept: not exported whole";
        pause(300);
    }

    template <typename F>
    void forEachDetection(F f)
    {
        for (int c = 1; c <= job_.cameras; ++c)
            for (int d = 1; d <= job_.detections; ++d)
                f(c, d);
    }

    static constexpr int kRemoveBatch = 256;  // paths per rm

    const ExportJob job_;
    const QString target_;
    int failures_ = 0;
    int removed_ = 0;
    bool diskGone_ = false;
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

// Copies the package beside its target under a hidden name that is no package name; once the copy
// exited 0, is as long as its source and is on the disk, swaps it in as one change of the journal
// (core/changejournal.h): every earlier package of that folder (every name whose part before its
// first "." is "newupdate", the target's own name included) is renamed into a hidden folder, the
// copy renamed to the target, and the hidden folder removed. On failure no file of the copy is
// left and the earlier packages are where they were. A power cut leaves the earlier packages or
// the new one, never both and never a part: the updater at boot finds one or the other, and the
// next start finishes or undoes what is left.
bool placePackage(const QString& source, const QString& target)
{
    const QFileInfo to(target);
    const QDir dir(to.absolutePath());
    const QString part = dir.filePath(QStringLiteral(".usb-update.part"));
    const QString aside = dir.filePath(QStringLiteral(".usb-update-old"));
    ChangeJournal change(QStringLiteral("update"), to.fileName());
    QString why;
    bool ok = QFileInfo(source).isFile() && change.stage({part, aside}, &why);
    if (ok) {
        const CommandResult r = CommandRunner::instance().run(
            QStringLiteral("cp"), {QStringLiteral("-f"), QStringLiteral("--"), source, part}, 600000);
        ok = r.ok() && QFileInfo(part).size() == QFileInfo(source).size() && syncPath(part);
        if (!ok)
            why = QStringLiteral("the copy did not arrive whole");
        if (ok) {
            if (switchInPackage(change, part, target, aside, &why))
                return true;
            qWarning().noquote() << "the package" << source << "could not be placed as" << target << ":" << why;
            return false;  // the commit put back what it had moved
        }
    }
    change.abandon();
    qWarning().noquote() << "the package" << source << "could not be copied to" << target << ":" << why;
    return false;
}

// ----------------------------------------------------------------- system files of an update

// A password file fit to replace the system's: nothing but lines of one account each (seven
// fields, numeric user and group ids), the last one ended, and among them root with id 0. An
// empty or cut-off file is not.
bool passwdWhole(const QByteArray& text, QString* why)
{
    if (text.isEmpty() || !text.endsWith('\n') || text.contains('\0')) {
        *why = QStringLiteral("empty, not ended by a line break or not text");
        return false;
    }
    bool root = false;
    const QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.split(':');
        bool uid = false, gid = false;
        if (f.size() == 7) {
            f.at(2).toUInt(&uid);
            f.at(3).toUInt(&gid);
        }
        if (!uid || !gid || f.at(0).isEmpty()) {
            *why = QStringLiteral("not an account: ") + QString::fromLocal8Bit(line.left(40));
            return false;
        }
        root = root || (f.at(0) == "root" && f.at(2) == "0");
    }
    if (!root)
        *why = QStringLiteral("no root account");
    return root;
}

// A login unit fit to replace the system's: text with a [Service] section that starts a program,
// its last line ended.
bool loginUnitWhole(const QByteArray& text, QString* why)
{
    const QList<QByteArray> lines = text.split('\n');
    auto has = [&lines](const QByteArray& start, bool whole) {
        for (const QByteArray& l : lines)
            if (whole ? l.trimmed() == start : l.trimmed().startsWith(start))
                return true;
        return false;
    };
    if (text.isEmpty() || !text.endsWith('\n') || text.contains('\0') || !has("[Service]", true)
        || !has("ExecStart=", false)) {
        *why = QStringLiteral("empty, cut off or without [Service] and ExecStart=");
        return false;
    }
    return true;
}

// Copies `source` over `destination` in one step, as cp does through a link: beside the file
// under a temporary name, with the permissions of the file it replaces, then renamed over it.
// On failure the destination is as it was.
bool replaceSystemFile(const QString& source, const QString& destination)
{
    QString to = destination;
    const QFileInfo link(destination);
    if (link.isSymLink() && !link.canonicalFilePath().isEmpty())
        to = link.canonicalFilePath();
    const QFileInfo target(to);
    const QString part = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".usb-update");
    const CommandResult r = CommandRunner::instance().run(
        QStringLiteral("cp"), {QStringLiteral("-f"), QStringLiteral("--"), source, part});
    bool ok = r.ok() && QFileInfo(part).size() == QFileInfo(source).size();
    if (ok && target.exists())
        ok = QFile::setPermissions(part, QFile::permissions(to));
    ok = ok && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(to).constData()) == 0;
    if (!ok) {
        QFile::remove(part);
        qWarning().noquote() << "update:" << source << "could not replace" << to;
    }
    return ok;
}

// The login unit and the password file that came with the update replace the system's when both
// are there and whole; otherwise the system keeps its own.
void takeOverSystemFiles()
{
    const QString unit = sysPath(QLatin1String(kLoginUnit));
    const QString passwd = sysPath(QLatin1String(kPasswdFile));
    if (!QFileInfo::exists(unit) || !QFileInfo::exists(passwd))
        return;
    QFile unitFile(unit), passwdFile(passwd);
    QString why;
    const bool whole = unitFile.open(QIODevice::ReadOnly) && loginUnitWhole(unitFile.readAll(), &why)
        && passwdFile.open(QIODevice::ReadOnly) && passwdWhole(passwdFile.readAll(), &why);
    if (!whole) {
        qWarning().noquote() << "update: the system keeps its login unit and password file;"
                             << (why.isEmpty() ? QStringLiteral("cannot read") : why) << "in" << unit << "or" << passwd;
        return;
    }
    const QString unitTarget = sysPath(QLatin1String(kLoginUnitFolder)) + QFileInfo(unit).fileName();
    if (replaceSystemFile(unit, unitTarget))
        replaceSystemFile(passwd, sysPath(QLatin1String(kSystemPasswd)));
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

bool WizardParaWidget::refusedWhileExporting()
{
    if (!exportRunning)
        return false;
    tellBox(langTextClamped(kRowExporting));
    return true;
}

void WizardParaWidget::SlotExportData()
{
    if (refusedWhileExporting())
        return;
    const QStringList disks = usbDisks();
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
    if (chosen.isEmpty() || !askBox(langTextClamped(kRowExportQuestion)))
        return;
    if (gpWarnBox) {
        gpWarnBox->setText(langTextClamped(kRowExportStarted));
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
    auto removed = std::make_shared<int>(0);
    QEventLoop loop;
    bool done = false;
    BesidePool::shared().start([job, ok, removed, &loop, &done] {
        ExportWorker worker(job);
        *ok = worker.run();
        *removed = worker.removed();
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
    // Exported, but not every file the operator chose is on the disk: those the rotation removed
    // meanwhile are not, and the operator is told how many.
    tellBox(!*ok ? langTextClamped(kRowExportFailed)
                 : *removed > 0 ? langTextClamped(kRowExportedButRemoved).arg(*removed)
                                : langTextClamped(kRowExported));
}

void WizardParaWidget::SlotUpdateApp()
{
    if (refusedWhileExporting())
        return;
    const QStringList disks = usbDisks();
    if (disks.isEmpty())
        return;
    tellBox(langTextClamped(kRowVersionWarning));

    QString path;
    {
        QFileDialog dialog(this, langTextClamped(kRowUpdateDialog));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QList<QUrl> side;
        for (const QString& mount : disks)
            side << QUrl::fromLocalFile(mount);
        dialog.setSidebarUrls(side);
        dialog.setDirectory(disks.first());
        dialog.setViewMode(QFileDialog::List);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(langTextClamped(812) + QStringLiteral("(*.[r,t]ar* *.zip)"));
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
    if (path.size() <= 2 || !askBox(langTextClamped(kRowUpdateQuestion)) || !settleLeftChange(QStringLiteral("update")))
        return;
    StopWTD();

    const QString target = packageTarget(path);
    if (target.isEmpty())
        return;
    const bool placed = placePackage(path, target);
    pause(300);
    if (!placed) {
        tellBox(langTextClamped(kRowPackageNotCopied));
        return;
    }
    if (RiZuDovezo* w = win ? win : gpWin)
        w->FLushAll();
    takeOverSystemFiles();
    syncAndReboot();
}

void WizardParaWidget::SlotRestoreFactorySet()
{
    if (refusedWhileExporting())
        return;
    if (!askBox(langTextClamped(kRowFactoryReset) + QLatin1Char('?')) || !settleLeftChange(QStringLiteral("update")))
        return;
    if (!placePackage(QLatin1String(kFactoryPackage), sysPath(QLatin1String(kFactoryTarget)))) {
        tellBox(langTextClamped(kRowPackageNotCopied));
        return;
    }
    syncAndReboot();
}
