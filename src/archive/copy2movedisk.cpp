#include "archive/copy2movedisk.h"
#include "platform/sys/workthreads.h"

#include "archive/procmounts.h"
#include "platform/sys/clock.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>

#include <algorithm>

Copy2MoveDisk* Copy2MoveDisk::_instance = nullptr;

namespace {

const int kQueueMax = 11;
const int kTurnSleepMs = 50;

// Walks the folders of rel below the mount path `root`, one name at a time: false when a name is
// "." or "..", when a name on the disk is a symbolic link or not a folder, or (create false) when
// a folder is missing. With create, missing folders are made and named in `made`, outermost first.
bool walkFolders(const QString& root, const QString& rel, bool create, QStringList* made = nullptr)
{
    QString path = root;
    for (const QString& name : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            return false;
        path += QLatin1Char('/') + name;
        const QFileInfo fi(path);
        if (fi.isSymLink())
            return false;
        if (fi.exists()) {
            if (!fi.isDir())
                return false;
            continue;
        }
        if (!create || !QDir().mkdir(path))
            return false;
        if (made)
            made->append(path);
    }
    return true;
}

// Removes the entry `name` of the monitor_ folder: a folder with everything in it (links inside
// are removed, never followed), a link or file by itself. Nothing but a direct child is touched.
void removeChild(const QString& monitor, const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
        return;
    const QString path = monitor + QLatin1Char('/') + name;
    const QFileInfo fi(path);
    if (QFileInfo(fi.absolutePath()).absoluteFilePath() != QFileInfo(monitor).absoluteFilePath())
        return;
    bool ok;
    if (fi.isSymLink() || !fi.isDir())
        ok = QFile::remove(path);
    else
        ok = QDir(path).removeRecursively();
    qInfo().noquote() << "USB archive: removed" << path << (ok ? "" : "(in part)");
}

// Before folders are made for the day `date`: when the monitor_ folder would then hold more than
// `keep` folders, the first by name goes. False when that first one is the day's own folder (a day
// count of 0 or less): it would be removed at once, so nothing is made and nothing written.
bool pruneBeforeMaking(const QString& pre, const QString& monitor, const QString& date, int keep)
{
    const QString monitorRel = monitor.mid(pre.size() + 1);
    QStringList names;
    if (walkFolders(pre, monitorRel, false))
        names = QDir(monitor).entryList({QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    const bool dayThere = names.contains(date);
    if (!dayThere) {
        names.append(date);
        std::sort(names.begin(), names.end());
    }
    if (keep >= names.size())
        return true;
    if (names.first() == date) {
        if (dayThere)
            removeChild(monitor, date);
        return false;
    }
    removeChild(monitor, names.first());
    return true;
}

// Removes the pictures' temporary files below the monitor_ folder, walking real folders only (a
// link found on the disk is never followed). False when it was stopped before it was through.
bool removeCutPictures(const QString& monitor, const std::atomic<bool>& stopped)
{
    if (!QFileInfo(monitor).isDir() || QFileInfo(monitor).isSymLink())
        return true;
    int removed = 0;
    QDirIterator it(monitor, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (stopped)
            return false;
        it.next();
        const QFileInfo fi = it.fileInfo();
        if (fi.isFile() && !fi.isSymLink() && Copy2MoveDisk::isCutPictureName(fi.fileName()) && QFile::remove(fi.filePath()))
            ++removed;
    }
    if (removed)
        qInfo().noquote() << "USB archive: removed" << removed << "picture(s) cut short from" << monitor;
    return true;
}

} // namespace

bool Copy2MoveDisk::isCutPictureName(const QString& fileName)
{
    static const QRegularExpression cut(QStringLiteral("^.+\\.jpg\\.[A-Za-z]{6}$"));
    return cut.match(fileName).hasMatch();
}

Copy2MoveDisk::Copy2MoveDisk(QObject* parent)
    : QObject(parent)
{
}

Copy2MoveDisk::~Copy2MoveDisk()
{
    stop();
}

Copy2MoveDisk* Copy2MoveDisk::getInstance()
{
    if (!_instance)
        _instance = new Copy2MoveDisk(nullptr);
    return _instance;
}

void Copy2MoveDisk::start()
{
    stopped = false;
    if (_future.isRunning())
        return;  // one loop at a time
    _future = BesidePool::shared().run([this] { loop(); });
}

void Copy2MoveDisk::stop()
{
    stopped = true;
    _future.waitForFinished();
}

void Copy2MoveDisk::loop()
{
    // The loop holds its pool thread for the whole run: let the pool start another in its place.
    BesidePool::shared().releaseThread();
    while (!stopped) {
        QThread::msleep(kTurnSleepMs);
        if (stopped)
            break;
        writeOne();
    }
    qDebug() << "_future" << "exit";
    BesidePool::shared().reserveThread();
}

void Copy2MoveDisk::add_map_actqueue(const QString& srcDir, const QString& baseName, const QImage& image)
{
    if (stopped)
        return;
    QString pre;
    QString uuid;
    int keep;
    {
        QMutexLocker lock(&mutex);
        pre = prepath;
        uuid = device_id;
        keep = days;
    }
    if (pre.isEmpty())
        return;

    const QString date = Clock::now().toString(QStringLiteral("yyyyMMdd"));
    const int at = srcDir.indexOf(QLatin1String("alarmimage"));
    const QString sub = at >= 0 ? srcDir.mid(at + 11) : QString();
    const QString monitor = pre + QStringLiteral("/monitor_") + uuid;
    const QString folder = monitor + QLatin1Char('/') + date + QLatin1Char('/') + sub;

    // Between the watcher's unmount and the list that says so, the mount path is a bare folder of
    // the system disk: nothing is made or written there.
    if (!ProcMounts::isMountPoint(pre))
        return;
    const QString rel = folder.mid(pre.size() + 1);
    // The oldest day goes before anything is made: on a full disk the new folder cannot be made,
    // and only the removal makes room for it.
    if (!QFileInfo(folder).isDir() && !pruneBeforeMaking(pre, monitor, date, keep))
        return;
    QStringList made;
    if (!walkFolders(pre, rel, true, &made)) {
        qDebug().noquote() << "USB archive: no folder" << folder;
        return;
    }
    if (!ProcMounts::isMountPoint(pre)) {
        for (int i = made.size() - 1; i >= 0; --i)
            QDir().rmdir(made.at(i));
        return;
    }

    const QString target = folder + QLatin1Char('/') + baseName + QStringLiteral(".jpg");
    QMutexLocker lock(&mutex);
    if (imageQueue.size() < kQueueMax)
        imageQueue.insert(target, image);
}

void Copy2MoveDisk::writeOne()
{
    QString pre;
    QString target;
    QImage image;
    QString sweep;
    {
        QMutexLocker lock(&mutex);
        pre = prepath;
        if (pre.isEmpty()) {
            imageQueue.clear();
            return;
        }
        if (!unswept.isEmpty() && unswept == device_id) {
            sweep = pre + QStringLiteral("/monitor_") + device_id;
            unswept.clear();
        }
    }
    // A disk just chosen: what a picture cut short left on it goes first (in this thread, which
    // alone writes pictures, so no picture being written is taken for one).
    if (!sweep.isEmpty() && ProcMounts::isMountPoint(pre) && !removeCutPictures(sweep, stopped)) {
        QMutexLocker lock(&mutex);
        if (unswept.isEmpty() && sweep == prepath + QStringLiteral("/monitor_") + device_id)
            unswept = device_id;  // stopped half-way: the rest at the next start
    }
    {
        QMutexLocker lock(&mutex);
        if (prepath != pre)
            return;  // the disk changed meanwhile: the next turn
        if (imageQueue.isEmpty())
            return;
        auto first = imageQueue.begin();
        target = first.key();
        image = first.value();
        imageQueue.erase(first);
    }
    if (image.isNull() || !target.startsWith(pre + QLatin1Char('/')))
        return;  // nothing to write, or queued for a disk no longer in use
    if (!ProcMounts::isMountPoint(pre))
        return;
    if (!walkFolders(pre, QFileInfo(target).path().mid(pre.size() + 1), false))
        return;
    if (QFileInfo(target).isSymLink())
        QFile::remove(target);  // a link on the disk is replaced, never written through
    // Under a temporary name until the whole picture is on the disk: a full disk or a pulled stick
    // leaves no cut picture under the picture's name.
    QSaveFile file(target);
    if (!(file.open(QIODevice::WriteOnly) && image.save(&file, "JPG") && file.commit()))
        qDebug().noquote() << "USB archive: not written" << target;
    // Unmounted while writing: a file that landed in the bare folder goes.
    if (!ProcMounts::isMountPoint(pre))
        QFile::remove(target);
}

void Copy2MoveDisk::diskInfoChange(QVector<UPanInfo> infos)
{
    bool had;
    bool has;
    QString pre;
    QString uuid;
    {
        QMutexLocker lock(&mutex);
        had = !device_id.isEmpty();
        bool keep = false;
        if (had)
            for (const UPanInfo& info : infos)
                keep = keep || info.uuid == device_id;
        if (infos.isEmpty()) {
            prepath.clear();
            device_id.clear();
        } else if (!keep) {
            prepath = infos.first().mountPath;
            device_id = infos.first().uuid;
            unswept = device_id;
        }
        diskInUse.store(!prepath.isEmpty());
        has = !device_id.isEmpty();
        pre = prepath;
        uuid = device_id;
    }
    if (had != has && !stopped)
        emit diskStateChange(has);
    qDebug() << "prepath" << pre << "device_id" << uuid;
}
