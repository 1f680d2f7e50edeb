// The backup of the program folder that a downloaded package waits for before it takes its
// place: its room on the disk, the consistent copies of the databases and the archive tar makes
// of the rest, under a temporary name until it is whole. All of it runs on the backup's own
// thread; the GUI thread only serves its events until that thread says it is done, and logs what
// it had to say.
#include "archive/versiondownloaddialog.h"

#include "archive/backupsnapshot.h"
#include "archive/updatefolders.h"
#include "core/besideeventloop.h"
#include "core/livedatabases.h"
#include "core/publictools.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "platform/sys/workthreads.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

using updatefolders::backupFolder;
using updatefolders::programFolder;

namespace {

QString shellQuoted(const QString& s)
{
    QString q = s;
    q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

}  // namespace

QDebug BackupNotes::info()
{
    lines.append({false, QString()});
    return QDebug(&lines.last().second).noquote();
}

QDebug BackupNotes::warn()
{
    lines.append({true, QString()});
    return QDebug(&lines.last().second).noquote();
}

void BackupNotes::tell()
{
    for (const QPair<bool, QString>& line : qAsConst(lines)) {
        if (line.first)
            qWarning().noquote() << line.second.trimmed();
        else
            qInfo().noquote() << line.second.trimmed();
    }
    lines.clear();
}

qint64 VersionDownloadDialog::backupBytesBound(const QString& folder)
{
    // tar: per entry a 512-byte header (a long name takes up to two blocks more) and the data
    // padded to 512 bytes; two end blocks and the last 10 KiB record at most.
    qint64 tarBytes = 3 * 512 + 2 * 10240;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        if (fi.fileName().startsWith(QLatin1String(".download-")))
            continue;  // not part of the backup
        tarBytes += 3 * 512;
        if (fi.isFile() && !fi.isSymLink())
            tarBytes += (fi.size() + 511) / 512 * 512;
    }
    // gzip stores what does not compress with a few bytes per block, and adds its header.
    return tarBytes + tarBytes / 8192 + 4096;
}

bool VersionDownloadDialog::backupFits(qint64 bound, BackupNotes& notes)
{
    const qint64 free = QStorageInfo(backupFolder()).bytesAvailable();
    if (bound >= 0 && free >= 0 && free - diskReserveBytes >= bound)
        return true;
    notes.warn() << "update package: no room for the backup of the program folder:" << bound
                         << "bytes at most," << free << "bytes free," << diskReserveBytes << "of them kept free";
    return false;
}

void VersionDownloadDialog::removeCutBackup(BackupNotes& notes)
{
    const QString part = backupFolder() + QLatin1Char('/') + QLatin1String(kBackupPartName);
    if (QFileInfo(part).isFile() && QFile::remove(part))
        notes.info() << "update package: removed a backup cut short," << part;
    removeDatabaseCopies();
}

void VersionDownloadDialog::removeDatabaseCopies()
{
    const QString copies = backupFolder() + QLatin1Char('/') + QLatin1String(kBackupCopiesName);
    if (QFileInfo(copies).isDir())
        QDir(copies).removeRecursively();
}

void VersionDownloadDialog::deleteBackupFile(const QString& keep)
{
    QDir root(backupFolder());
    if (!root.exists())
        return;
    const QStringList entries = root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : entries) {
        if (!name.contains(QLatin1String(".tar.gz")))
            continue;
        const QStringList parts = name.split(QLatin1Char('-'));
        if (name != keep && parts.size() >= 3 && parts.at(0) + QLatin1Char('-') + parts.at(1) == QLatin1String("bin-ZAV"))
            QFile::remove(root.filePath(name));
    }
}

VersionDownloadDialog::Backup VersionDownloadDialog::backUpPackage()
{
    BackupNotes notes;
    Backup made = Backup::Failed;
    runBesideEventLoopOnOwnThread([&] {
        made = backUpFolder(notes);
        return true;
    });
    notes.tell();
    return made;
}

VersionDownloadDialog::Backup VersionDownloadDialog::backUpFolder(BackupNotes& notes)
{
    const QString folder = programFolder();
    if (!QFileInfo(folder).isDir()) {
        notes.info() << "update package: no program folder" << folder << "to back up";
        return Backup::Failed;
    }
    const QString root = backupFolder();
    // Measured again: the folder has grown, and the disk filled, while the package came. The
    // copies of the databases lie beside the backup until it is whole.
    removeCutBackup(notes);
    qint64 bound = backupBytesBound(folder);
    QVector<backupsnapshot::DatabaseFile> databases = backupsnapshot::databasesIn(folder);
    for (const backupsnapshot::DatabaseFile& d : databases)
        bound += d.bytes + d.bytes / 8;
    if (!backupFits(bound, notes))
        return Backup::NoRoom;

    // The databases are written while the folder is read (the operation log at every cycle, the
    // statistics, a day archived): tar would take each as its bytes happen to lie, a page of one
    // instant beside a page of the next. They go in as copies SQLite makes a few pages at a time
    // (no writer waits for more than a step), checked whole, and the folder's walk leaves them
    // (and their journals) out.
    const QString copies = root + QLatin1Char('/') + QLatin1String(kBackupCopiesName);
    const QString copiesTop = QStringLiteral("bin-ZAV.db-copies");
    QString copyFailure;
    // The copies leave the processor and the disk to the cycle, as tar does.
    const bool copied = [&] {
        AtLowestPriority low;
        if (!QDir().mkpath(copies)) {
            copyFailure = QStringLiteral("no folder ") + copies;
            return false;
        }
        QStringList members;
        QVector<backupsnapshot::DatabaseFile> asCopies;
        for (const backupsnapshot::DatabaseFile& d : databases) {
            if (d.path.contains(QLatin1Char('\n'))) {
                copyFailure = d.path + QStringLiteral(": a name tar's lists cannot hold");
                return false;
            }
            const QString from = folder + QLatin1Char('/') + d.path;
            const QString to = copies + QLatin1Char('/') + copiesTop + QLatin1Char('/') + d.path;
            QString why;
            if (!QDir().mkpath(QFileInfo(to).path())) {
                copyFailure = QStringLiteral("no folder for the copy of ") + d.path;
                return false;
            }
            // The operation log is copied by its own writer, which goes on writing meanwhile.
            bool byWriter = false;
            const bool writerCopied = livedatabases::copyByWriter(from, to, &why, &byWriter);
            const backupsnapshot::Copied copy = !byWriter ? backupsnapshot::copyDatabase(from, to, databaseBusyMs, &why)
                : writerCopied                          ? backupsnapshot::checkCopy(to, &why)
                                                        : backupsnapshot::Copied::Failed;
            if (copy == backupsnapshot::Copied::Damaged) {
                // Evidence, not a database to restore from: tar takes it as it lies.
                notes.warn() << "update package:" << d.path << "is damaged (" << why
                                     << ") - it goes into the backup as its bytes";
                QFile::remove(to);
                continue;
            }
            if (copy != backupsnapshot::Copied::Whole) {
                copyFailure = d.path + QStringLiteral(": ") + why;
                return false;
            }
            asCopies << d;
            members << copiesTop + QStringLiteral("/./") + d.path;
        }
        databases = asCopies;
        const auto writeList = [](const QString& path, const QStringList& lines) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly | QIODevice::Truncate)
                && (lines.isEmpty() || f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLocal8Bit()) >= 0)
                && f.flush();
        };
        // Where the backups' folder lies inside the program folder (a test's system root does), the
        // backup being written and the copies are no part of what it holds.
        QStringList excluded = backupsnapshot::excludedMembers(QStringLiteral("bin-ZAV"), databases);
        const QString realRoot = QFileInfo(root).canonicalFilePath();
        for (const char* name : {kBackupPartName, kBackupCopiesName}) {
            const QString rel = QDir(QFileInfo(folder).canonicalFilePath())
                                    .relativeFilePath(realRoot + QLatin1Char('/') + QLatin1String(name));
            if (!rel.startsWith(QLatin1String("..")) && !QDir::isAbsolutePath(rel))
                excluded << QStringLiteral("bin-ZAV/./") + rel;
        }
        if (!writeList(copies + QStringLiteral("/members"), members)
            || !writeList(copies + QStringLiteral("/excluded"), excluded)) {
            copyFailure = QStringLiteral("the lists of the backup's databases could not be written in ") + copies;
            return false;
        }
        return true;
    }();
    if (!copied) {
        notes.warn() << "update package: backup of the program folder failed: no consistent copy of a database,"
                             << copyFailure;
        removeDatabaseCopies();
        return Backup::Failed;
    }

    const QString stamp = Clock::now().toString(QStringLiteral("yyyy-MM-dd-hh:mm:ss"));
    const QString name = QStringLiteral("bin-ZAV-") + stamp + QStringLiteral(".tar.gz");
    const QString part = root + QLatin1Char('/') + QLatin1String(kBackupPartName);
    // "bin-ZAV/." follows the program folder when it is a link, and the members are named
    // "bin-ZAV/..." all the same; the download's temporary file is not part of the program; tar's
    // listing goes nowhere. Compressing the whole folder takes seconds of a processor and the
    // disk: at the lowest CPU and I/O priority, so that the inspection cycle keeps its pace.
    // The databases' copies follow the folder's walk under the same member names. A durable
    // write's temporary file (".<name>.new") is no part of the folder: it is gone or has taken its
    // name a moment later. tar speaks the C locale: its complaints are read line by line below.
    const QString command = QStringLiteral("cd %1 && LC_ALL=C nice -n 19 ionice -c3 tar -zcvf %2 --exclude='.download-*' --exclude='.*.new' "
                                           "--anchored --no-wildcards --exclude-from=%3 "
                                           "--transform='s,^bin-ZAV/\\.,bin-ZAV,S;s,^bin-ZAV\\.db-copies/\\.,bin-ZAV,S' "
                                           "bin-ZAV/. -C %4 -T %5 >/dev/null")
                                .arg(shellQuoted(root), shellQuoted(part), shellQuoted(copies + QStringLiteral("/excluded")),
                                     shellQuoted(copies), shellQuoted(copies + QStringLiteral("/members")));
    // Bounded by its progress, not by the clock: a tar that reads and writes nothing for
    // backupStillMs (a disk that no longer answers) is ended, and the backup failed.
    ProgressLimit limit;
    limit.stillMs = backupStillMs;
    const CommandResult r = CommandRunner::instance().runWhileProgressing(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, limit);
    removeDatabaseCopies();
    // tar's 1 says a file changed or went while it was read. A log file that grew or a result
    // picture the writer pruned leaves the archive whole all the same; any other file read while it
    // changed is torn in it, and such a backup is no way back. Anything else (a full disk, a
    // killed tar) cut it short.
    const QString said = QString::fromLocal8Bit(r.err).trimmed();
    QString torn;
    if (!r.started || !r.finished || (r.exitCode != 0 && r.exitCode != 1)
        || (r.exitCode == 1 && !backupsnapshot::onlyChangingFilesChanged(QStringLiteral("bin-ZAV"), folder, said, &torn))) {
        if (r.stalled)
            notes.warn() << "update package: backup of the program folder failed: tar made no progress for"
                         << backupStillMs << "ms and was ended";
        else if (!torn.isEmpty())
            notes.warn() << "update package: backup of the program folder failed: a file changed while it was read,"
                                 << torn;
        else
            notes.warn() << "update package: backup of the program folder failed:" << said;
        QFile::remove(part);
        return Backup::Failed;
    }
    if (r.exitCode == 1)
        notes.info() << "update package: log files or result pictures changed while the program folder was backed up:"
                          << said;
    // On the disk before it takes a backup's name; the earlier backups go only then.
    if (!syncPath(part)
        || ::rename(QFile::encodeName(part).constData(), QFile::encodeName(root + QLatin1Char('/') + name).constData()) != 0) {
        notes.warn() << "update package: the backup" << part << "could not be stored as" << name << std::strerror(errno);
        QFile::remove(part);
        return Backup::Failed;
    }
    deleteBackupFile(name);
    syncPath(root);
    return Backup::Made;
}

