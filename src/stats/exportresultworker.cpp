/*
 * Exports the day files of a date range as folders on the mounted disk. work() is the slot that
 * runs it all: it collects the files, hands them to the export program, moves the result folders
 * with a shell command and syncs. total, done and unreadable belong to one run: work() resets
 * them, and the output callback in exportToHistogram updates them. A failed step does not end the
 * run early but makes the ok of the closing finish signal false.
 */
#include "stats/exportresultworker.h"

#include "archive/procmounts.h"
#include "platform/sys/clock.h"
#include "platform/sys/syspath.h"
#include "stats/resstatisticsdatabase.h"
#include "stats/statsfiles.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

const char* const ExportResultWorker::kProgram = "./cnt_net/export_result_statistics/export_result_statistics";

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

// The order of the tests matters: the exit code means something only for a process that started
// and finished.
void logEnd(const CommandResult& r)
{
    if (!r.started)
        qInfo() << "Process could not be started!";
    else if (!r.finished)
        qInfo() << "Process crashed!";
    else
        qInfo() << "Process finished with exit code:" << r.exitCode;
}

// The folders directly inside ./ResStatistics.
QStringList resultFolders()
{
    return QDir(QStringLiteral("./ResStatistics")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

ExportResultWorker::ExportResultWorker(QObject* parent)
    : QObject(parent)
{
}

CommandResult runAndPrintOutput(const QString& program, const QStringList& args, int timeout)
{
    qDebug() << args;
    const CommandResult r = CommandRunner::instance().run(program, args, timeout);
    if (!r.out.isEmpty())
        qDebug().noquote() << QString::fromLocal8Bit(r.out);
    if (!r.err.isEmpty())
        qDebug().noquote() << QString::fromLocal8Bit(r.err);
    logEnd(r);
    return r;
}

QDate ExportResultWorker::liveDate(const QDate& today)
{
    const QString live = QStringLiteral("ResStatistics.db");
    if (!QFileInfo(live).isFile())
        return today;
    bool opened = false;
    // The last argument keeps this a pure read: an older file is converted in memory but not
    // written back. A file that does not open gives an empty object, so the date is invalid and
    // today is returned.
    const QJsonObject day = ResStatisticsDatabase::readDayFile(live, &opened, QString(), QString(), false);
    const QDate date = QDate::fromString(day.value(QStringLiteral("date")).toString(), kDateFormat);
    return date.isValid() ? date : today;
}

QStringList ExportResultWorker::filesInRange(const QDate& start, const QDate& end, const QDate& liveDate)
{
    QStringList files;
    const QStringList entries = QDir(QStringLiteral("./ResStatistics"))
                                    .entryList({QStringLiteral("*.db")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                                               QDir::Name);
    for (const QString& name : entries) {
        // The part before the first dot has to be a date: "2024-03-05.db" is taken when its day
        // lies in the range, both ends included, while "notes.db" is skipped. Sorting by name puts
        // such files in date order.
        const QDate day = QDate::fromString(name.section(QLatin1Char('.'), 0, 0), kDateFormat);
        if (day.isValid() && start <= day && day <= end)
            files << QStringLiteral("./ResStatistics/") + name;
    }
    // Closed days waiting beside the live file for their archive folder.
    for (const QString& path : StatsFiles::waitingFiles(QStringLiteral("."))) {
        const QDate day = QDate::fromString(StatsFiles::dateOfFile(path), kDateFormat);
        if (start <= day && day <= end)
            files << path;
    }
    if (start <= liveDate && liveDate <= end)
        files << QStringLiteral("./ResStatistics.db");
    return files;
}

bool ExportResultWorker::exportToHistogram(const QString& program, const QStringList& args, int timeout)
{
    qInfo() << "start export to histogram";
    const CommandResult r = CommandRunner::instance().run(program, args, timeout, QByteArray(),
                                                          [this](const QByteArray& raw) {
                                                              const QString line = QString::fromLocal8Bit(raw);
                                                              if (line.startsWith(QLatin1String("Done"))) {
                                                                  ++done;
                                                                  emit exportProgress(total, done);
                                                              } else if (line.startsWith(QLatin1String("Unreadable "))) {
                                                                  // In "Unreadable 2024-03-05
                                                                  // ./ResStatistics/2024-03-05.db: ..." field 1 is the
                                                                  // date.
                                                                  const QString date = line.section(QLatin1Char(' '), 1, 1);
                                                                  // A day can be in two files, its archive and one
                                                                  // waiting beside the live file, yet is named once.
                                                                  if (!unreadable.contains(date))
                                                                      unreadable << date;
                                                              }
                                                              qDebug().noquote() << line;
                                                          });
    if (!r.err.isEmpty())
        qDebug().noquote() << QString::fromLocal8Bit(r.err);
    logEnd(r);
    return r.ok();
}

void ExportResultWorker::work(QPair<QString, QString> dates)
{
    qInfo() << "start export Statistics result work";
    // One reading of the clock serves both the folder name and the fallback date, so a run over
    // midnight does not mix two days.
    const QDateTime now = Clock::now();
    const QString stamp = now.toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
    const QDate start = QDate::fromString(dates.first, kDateFormat);
    const QDate end = QDate::fromString(dates.second, kDateFormat);

    const QStringList files = filesInRange(start, end, liveDate(now.date()));
    // Counts files, not days: each path needs its own "Done" line.
    total = files.size();
    done = 0;
    unreadable.clear();
    emit exportProgress(total, 0);

    const bool converted = exportToHistogram(QString::fromLatin1(kProgram), {files.join(QLatin1Char(','))}, -1);
    // A shortfall is only logged here: the folders that were made still go to the disk, and finish
    // reports the failure.
    if (!converted || done < total)
        qWarning().noquote() << "statistics export: the export program finished" << done << "of" << total << "files";

    // Only onto the disk that is still mounted on /mnt: never into the system disk's bare folder.
    const QString mnt = sysPath(QStringLiteral("/mnt"));
    bool moved = false;
    if (ProcMounts::isMountPoint(mnt)) {
        QDir(mnt).mkdir(stamp);
        // Only the folders directly inside move; the .db files stay. Folders left behind by an
        // earlier run go along too.
        runAndPrintOutput(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"),
                           QStringLiteral("find ./ResStatistics -mindepth 1 -maxdepth 1 -type d -exec mv {} \"%1/%2/\" \\; ")
                               .arg(mnt, stamp)},
                          -1);
        // A failed mv does not show in the exit code of find, so the test is that no folder is
        // left behind. The second mount check catches a disk that went away during the move, when
        // mv would have filled the bare folder.
        moved = resultFolders().isEmpty() && ProcMounts::isMountPoint(mnt);
    } else {
        qWarning().noquote() << "statistics export:" << mnt << "is no longer a mounted disk; results stay in ./ResStatistics";
    }
    bool synced = false;
    if (moved) {
        synced = CommandRunner::instance().shell(QStringLiteral("sync"), -1).ok();
        qInfo() << "sync finish";
    }
    // With 4 of 5 files done, ok is false even when the folders arrived and were synced.
    emit finish(converted && done >= total && moved && synced, unreadable);
}
