/*
 * Puts whole files on the disk by writing and syncing a temporary, renaming it over the target and
 * then syncing the folder that holds the name. The plain writer and the copy share one path
 * through writeSynced and renameReplacing, while NewestWrites renames by itself so that its check
 * of the number and the rename sit under one mutex. The rest reads dates out of day file names and
 * holds two process-wide objects, the day files' lock and the step hook.
 */
#include "stats/statsfiles.h"

#include "core/publictools.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QReadWriteLock>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace StatsFiles {

bool renameReplacing(const QString& from, const QString& to)
{
    // rename(2) replaces an existing target in one step, which QFile::rename refuses to do, but it
    // works only within one file system.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        qWarning().noquote() << "rename" << from << "to" << to << "failed:" << strerror(errno);
        return false;
    }
    syncPath(QFileInfo(to).absolutePath());
    return true;
}

namespace {

// bytes in the file tmp, synced; false (and no tmp) when they are not on the disk.
bool writeSynced(const QString& tmp, const QByteArray& bytes)
{
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The flush hands Qt's buffer to the kernel and has to come before fsync, which can only sync
    // what the kernel already has.
    if (f.write(bytes) != bytes.size() || !f.flush() || ::fsync(f.handle()) != 0) {
        f.close();
        QFile::remove(tmp);
        return false;
    }
    return true;
}

} // namespace

bool writeReplacing(const QString& path, const QByteArray& bytes)
{
    const QString tmp = path + QStringLiteral(".tmp");
    if (!writeSynced(tmp, bytes))
        return false;
    if (!renameReplacing(tmp, path)) {
        QFile::remove(tmp);
        return false;
    }
    return true;
}

NewestWrites::NewestWrites(QString path)
    : path_(std::move(path))
{
}

quint64 NewestWrites::ask()
{
    return ++asked_;
}

bool NewestWrites::write(const QByteArray& bytes, quint64 number, const QString& tmp)
{
    if (!writeSynced(tmp, bytes))
        return false;
    {
        // Only the check and the rename are held: the slow parts (the write, its flush, the
        // folder's) run outside, so that a thread kept off its core here holds no other writer
        // for long.
        QMutexLocker newest(&newest_);
        // If writes 1 and 2 are asked for and 2 gets here first, onDisk_ is 2, so write 1 drops
        // its temporary and still returns true.
        if (number <= onDisk_) {
            QFile::remove(tmp);
            return true;
        }
        if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path_).constData()) != 0) {
            qWarning().noquote() << "rename" << tmp << "to" << path_ << "failed:" << strerror(errno);
            QFile::remove(tmp);
            return false;
        }
        // Set only after the rename worked, so that a failed write does not shut out an older one
        // still on its way.
        onDisk_ = number;
    }
    syncPath(QFileInfo(path_).absolutePath());
    return true;
}

bool copyReplacing(const QString& from, const QString& to)
{
    QFile src(from);
    if (!src.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = src.readAll();
    // readAll gives no sign of a read that broke off; without this check a shortened copy could
    // replace the target.
    if (src.error() != QFileDevice::NoError)
        return false;
    return writeReplacing(to, bytes);
}

QString dateOfFile(const QString& path)
{
    static const QRegularExpression forms(QStringLiteral(
        "^(?:(\\d{4}-\\d{2}-\\d{2})\\.db|ResStatistics-(\\d{4}-\\d{2}-\\d{2})-\\d+\\.unarchived)$"));
    const QRegularExpressionMatch m = forms.match(QFileInfo(path).fileName());
    if (!m.hasMatch())
        return QString();
    const QString date = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    // The pattern checks digits only: "2024-02-30.db" matches it but is no calendar day, and gives
    // an empty string.
    return QDate::fromString(date, QStringLiteral("yyyy-MM-dd")).isValid() ? date : QString();
}

QStringList waitingFiles(const QString& folder, const QString& date)
{
    const QDir dir(folder);
    QStringList paths;
    const QString pattern = QStringLiteral("ResStatistics-%1-*.unarchived").arg(date.isEmpty() ? QStringLiteral("*") : date);
    // Names sort as text, so of one date the file with n = 10 comes before n = 2.
    for (const QString& name : dir.entryList({pattern}, QDir::Files, QDir::Name)) {
        if (!dateOfFile(name).isEmpty())
            paths << dir.filePath(name);
    }
    return paths;
}

QReadWriteLock& dayFilesLock()
{
    static QReadWriteLock lock;
    return lock;
}

namespace {
QMutex gHookMutex;
std::function<void(const char*)> gHook;
}

void setStepHook(std::function<void(const char* step)> hook)
{
    QMutexLocker lock(&gHookMutex);
    gHook = std::move(hook);
}

void step(const char* name)
{
    std::function<void(const char*)> hook;
    {
        // The hook is copied under the mutex and called outside it, so that it may itself call
        // step or setStepHook without a deadlock.
        QMutexLocker lock(&gHookMutex);
        hook = gHook;
    }
    if (hook)
        hook(name);
}

}
