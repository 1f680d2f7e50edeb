/*
 * Sends Qt's messages and crash reports to glog and tidies the log folders at start. The
 * constructor's order matters: folders are made and the old run's files archived first, then glog
 * is started and given its destinations, and only then is Qt's message handler installed. The
 * clean-up reads the severity links glog left behind to tell whether the last run logged an error.
 * All paths are relative, so the working directory must be settled before construction.
 */
#include "core/logmanager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <glog/logging.h>
#include <string>

namespace {

const char kLogDir[] = "./cnt_net/workspace/log/";
const char kStdoutDir[] = "./cnt_net/workspace/log_stdout/";
const int kMaxArchives = 20;
const int kMaxStdoutFiles = 50;

QString callerFile(const QMessageLogContext& context)
{
    // Qt leaves the file null when message context is not compiled in, as is usual in release
    // builds.
    if (!context.file)
        return QStringLiteral("unknow");
    const QString f = QString::fromUtf8(context.file);
    const int slash = f.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? f : f.mid(slash + 1);
}

// A name that is not taken yet: the archive name itself, or with "-<n>" before ".txt" when an
// earlier file of the same run time is already there (never overwrite an archive).
QString freeArchiveName(const QDir& dir, const QString& name)
{
    if (!dir.exists(name))
        return name;
    // The name must end in ".txt". The suffix adds no underscore, so the four-part form that the
    // renumbering needs is kept.
    const QString stem = name.left(name.size() - 4);  // without ".txt"
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1-%2.txt").arg(stem).arg(n);
        if (!dir.exists(candidate))
            return candidate;
    }
}

} // namespace

LogManager* LogManager::__instance = nullptr;

LogManager::LogManager(QObject* parent)
    : QObject(parent)
{
    __instance = this;
    QDir().mkpath(QString::fromLatin1(kLogDir));
    QDir().mkpath(QString::fromLatin1(kStdoutDir));
    clearup_cachelogfile();
    pruneStdoutFolder();

    // The logging library keeps the program name pointer for the whole process.
    static const std::string programName = QCoreApplication::applicationFilePath().toLatin1().toStdString();
    google::InitGoogleLogging(programName.c_str());
    FLAGS_log_dir = kLogDir;
    // Zero seconds of buffering: lines reach the file as they are logged, so little is lost in a
    // crash.
    FLAGS_logbufsecs = 0;
    // In megabytes; glog goes on in a new file beyond it.
    FLAGS_max_log_size = 200;
    FLAGS_stop_logging_if_full_disk = true;
    FLAGS_logtostderr = false;
    google::SetLogFilenameExtension(".log");
    // glog also writes a message to the files of the lower severities, so this one holds
    // everything logged.
    google::SetLogDestination(google::GLOG_INFO, "./cnt_net/workspace/log/LOG_");
    google::SetLogDestination(google::GLOG_WARNING, "./cnt_net/workspace/log/WARNING_");
    google::SetLogDestination(google::GLOG_ERROR, "./cnt_net/workspace/log/ERROR_");
    google::SetLogDestination(google::GLOG_FATAL, "./cnt_net/workspace/log/FATAL_");
    google::InstallFailureSignalHandler();
    google::InstallFailureWriter(&SignalHandle);
    qInstallMessageHandler(&LogManager::outputMessage);
}

void LogManager::outputMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    switch (type) {
    case QtDebugMsg:
        return;
    case QtInfoMsg:
        google::LogMessage(callerFile(context).toUtf8().constData(), context.line, google::GLOG_INFO).stream()
            << message.toUtf8().constData();
        return;
    case QtWarningMsg:
        // Logged at INFO with a text mark, so a warning creates no ERROR file and does not make
        // the next start name the archive "X_ERROR_".
        google::LogMessage(callerFile(context).toUtf8().constData(), context.line, google::GLOG_INFO).stream()
            << "---warning--- " << message.toUtf8().constData();
        return;
    case QtCriticalMsg:
        google::LogMessage(__FILE__, __LINE__, google::GLOG_ERROR).stream() << "\t" << message.toUtf8().constData();
        return;
    case QtFatalMsg:
        google::LogMessageFatal(__FILE__, __LINE__).stream() << "\t" << message.toUtf8().constData();
        return;  // not reached: a fatal message aborts
    }
}

void SignalHandle(const char* data, size_t size)
{
    // glog hands over a crash report in pieces, and each becomes an entry of its own. Being ERROR
    // entries, they also mark the run as failed for the next start. The flush puts them on the
    // disk before the process dies.
    google::LogMessage(__FILE__, __LINE__, google::GLOG_ERROR).stream() << std::string(data, size);
    google::FlushLogFiles(google::GLOG_ERROR);
}

void LogManager::clearup_cachelogfile()
{
    QDir dir(QString::fromLatin1(kLogDir));
    if (!dir.exists())
        return;

    // 1. The previous run's links: ".ERROR" tells that it logged an error; the INFO link goes,
    //    the other links go with the files they point at (the LOG_ files stay).
    bool hadError = false;
    const QFileInfoList links = dir.entryInfoList({QStringLiteral("*")}, QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const QFileInfo& fi : links) {
        // `exists()` follows the link, so a dangling link is skipped here and stays.
        if (!fi.exists() || !fi.isSymLink())
            continue;
        const QString path = fi.filePath();
        // glog creates a severity's file and link only at its first message, so the link's
        // presence is the sign of an error.
        if (path.contains(QLatin1String(".ERROR")))
            hadError = true;
        if (path.contains(QLatin1String(".INFO"))) {
            QFile::remove(path);
        } else {
            const QString target = fi.symLinkTarget();
            QFile::remove(path);
            if (!target.isEmpty())
                QFile::remove(target);
        }
    }

    // 2. Archive list: numbered names, lowest number first.
    QStringList candidates = dir.entryList({QStringLiteral("*.*")}, QDir::Files | QDir::System, QDir::Name);
    auto numberOf = [](const QString& name, bool* ok) {
        // "3_LOG_yyyyMMdd_hhmmss.txt" splits into four parts and gives 3. A name still starting
        // with "X" has four parts too but no number, so it is refused.
        const QStringList parts = name.split(QLatin1Char('_'));
        *ok = false;
        if (parts.size() != 4)
            return -1;
        bool isNum = false;
        const int n = parts.first().toInt(&isNum);
        *ok = isNum && n >= 0 && !parts.first().startsWith(QLatin1Char('+'));
        return n;
    };
    QStringList archive;
    for (;;) {
        // Each round takes out the highest number left and puts it in front, which leaves
        // `archive` ascending and `candidates` with the unnumbered names only.
        int best = -1, bestIdx = -1;
        for (int i = 0; i < candidates.size(); ++i) {
            bool ok = false;
            const int n = numberOf(candidates.at(i), &ok);
            if (ok && n > best) {
                best = n;
                bestIdx = i;
            }
        }
        if (bestIdx < 0)
            break;
        archive.prepend(candidates.takeAt(bestIdx));
    }

    // 3. The previous run's live files become archives; anything else matching "*.*" goes.
    for (const QString& name : candidates) {
        const QStringList parts = name.split(QLatin1Char('_'));
        if (parts.size() == 2) {
            // "LOG_yyyyMMdd-hhmmss.<rest>" has two parts, and the stamp is the second up to its
            // first dot. A stamp that does not parse gives "X_LOG_.txt", which has three parts and
            // is deleted by step 5.
            const QString stamp = parts.at(1).section(QLatin1Char('.'), 0, 0);
            const QDateTime t = QDateTime::fromString(stamp, QStringLiteral("yyyyMMdd-hhmmss"));
            const QString text = t.isValid() ? t.toString(QStringLiteral("yyyyMMdd_hhmmss")) : QString();
            const QString wanted = (hadError ? QStringLiteral("X_ERROR_") : QStringLiteral("X_LOG_")) + text + QStringLiteral(".txt");
            const QString newName = freeArchiveName(dir, wanted);
            // Appended behind the numbered ones, so the list stays oldest first. A file that
            // cannot be renamed stays out of the list and keeps its name.
            if (dir.rename(name, newName))
                archive.append(newName);
        } else {
            dir.remove(name);
        }
    }

    // 4. Keep the newest 20.
    while (archive.size() > kMaxArchives)
        dir.remove(archive.takeFirst());

    // 5. Renumber from 1; a name that is not of four parts is deleted and its number stays free.
    for (int i = 0; i < archive.size(); ++i) {
        QStringList parts = archive.at(i).split(QLatin1Char('_'));
        if (parts.size() != 4) {
            dir.remove(archive.at(i));
            continue;
        }
        // With 20 archives and one new file, step 4 drops number 1; then 2 becomes 1, 20 becomes
        // 19 and the "X" file becomes 20.
        parts[0] = QString::number(i + 1);
        const QString newName = parts.join(QLatin1Char('_'));
        if (newName != archive.at(i) && !dir.exists(newName))
            dir.rename(archive.at(i), newName);
    }
}

void LogManager::pruneStdoutFolder()
{
    QDir dir(QString::fromLatin1(kStdoutDir));
    // QDir::Time sorts the newest first, so the files taken from the end are the oldest.
    QFileInfoList files = dir.entryInfoList({QStringLiteral("*")}, QDir::Files, QDir::Time);
    while (files.size() > kMaxStdoutFiles)
        QFile::remove(files.takeLast().filePath());
}
