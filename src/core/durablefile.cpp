/*
 * Puts file changes on disk for the rest of the program. Copying a file and saving an image both
 * build the whole content in memory and end in writeFileDurably, which alone creates the hidden
 * file. One mutex lets only a single such write run at a time, while renames and removals do not
 * take it. Failures are turned into text through say, which accepts a null error pointer.
 */
#include "core/durablefile.h"

#include "core/publictools.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Two threads writing the same file would share its hidden name.
QMutex gWriting;

void say(QString* error, const QString& what)
{
    if (error)
        *error = what;
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

QString durableTempPath(const QString& path)
{
    // The hidden file stays in the target's own folder, so the later rename does not cross file
    // systems. "a/b.bmp" gives "a/.b.bmp.new".
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".new");
}

bool writeFileDurably(const QString& path, const QByteArray& bytes, QString* error)
{
    QMutexLocker lock(&gWriting);
    const QString tmp = durableTempPath(path);
    const QByteArray tmpName = QFile::encodeName(tmp);
    // O_TRUNC without O_EXCL lets a leftover from an interrupted write be reused instead of
    // blocking this one.
    const int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        say(error, QStringLiteral("%1 cannot be created: %2").arg(tmp, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    qint64 done = 0;
    int failure = 0;
    // write may take only part of the data: with 10000 bytes and 4096 taken, the next round asks
    // for 5904. Empty bytes skip the loop and give an empty file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so ENOSPC stands in and the loop ends instead of
            // spinning.
            failure = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    // The data must be on the disk before the rename, or a power cut could leave the new name on
    // missing content.
    if (!failure && ::fsync(fd) != 0)
        failure = errno;
    // The descriptor is closed on failure too, and the first error is the one reported.
    if (::close(fd) != 0 && !failure)
        failure = errno;
    if (failure) {
        ::unlink(tmpName.constData());
        say(error, QStringLiteral("%1 cannot be written: %2").arg(tmp, QString::fromLocal8Bit(std::strerror(failure))));
        return false;
    }
    if (std::rename(tmpName.constData(), QFile::encodeName(path).constData()) != 0) {
        // Saved at once, because unlink may overwrite errno.
        const int e = errno;
        ::unlink(tmpName.constData());
        say(error, QStringLiteral("%1 cannot replace %2: %3").arg(tmp, path, QString::fromLocal8Bit(std::strerror(e))));
        return false;
    }
    syncPath(folderOf(path));
    return true;
}

bool copyFileDurably(const QString& from, const QString& to, QString* error)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        say(error, QStringLiteral("%1 cannot be read: %2").arg(from, source.errorString()));
        return false;
    }
    const QByteArray bytes = source.readAll();
    // readAll returns what it got before an error; without this check a cut-off copy would replace
    // the target.
    if (source.error() != QFileDevice::NoError) {
        say(error, QStringLiteral("%1 cannot be read: %2").arg(from, source.errorString()));
        return false;
    }
    return writeFileDurably(to, bytes, error);
}

bool renameDurably(const QString& from, const QString& to, QString* error)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        say(error, QStringLiteral("%1 cannot be renamed to %2: %3")
                       .arg(from, to, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    const QString target = folderOf(to);
    syncPath(target);
    if (folderOf(from) != target)
        syncPath(folderOf(from));
    return true;
}

bool removeFileDurably(const QString& path)
{
    // A file that was already absent counts as removed, and no folder needs flushing then.
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        return errno == ENOENT;
    syncPath(folderOf(path));
    return true;
}

QByteArray encodedImage(const QImage& image, const QString& path)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    // The suffix names the format, so "mask.BMP" is saved as "bmp". A failed save may leave
    // partial bytes in the buffer, hence the fresh empty array.
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format.constData()))
        return QByteArray();
    return bytes;
}

bool writeImageDurably(const QString& path, const QImage& image, QString* error)
{
    const QByteArray bytes = encodedImage(image, path);
    if (bytes.isEmpty()) {
        say(error, QStringLiteral("%1 cannot be encoded").arg(path));
        return false;
    }
    return writeFileDurably(path, bytes, error);
}
