#include "archive/diskmanager.h"
#include "platform/sys/workthreads.h"

#include "archive/procmounts.h"
#include "platform/sys/syspath.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QThread>
#include <unistd.h>

DiskManager* DiskManager::_instance = nullptr;
int DiskManager::umountWaitMs = 200;

namespace {

const int kMountWaitMs = 2000;
const int kMountSettleMs = 300;
const int kPassSleepMs = 50;

// The udev files of the SCSI-disk devices (USB disks among them), newest first.
QFileInfoList udevFiles(const QDir& dir)
{
    return dir.entryInfoList({QStringLiteral("b8:*")}, QDir::Files, QDir::Time);
}

// The lines of a udev data file, its text up to the first NUL; false when it does not open.
bool readUdevFile(const QString& path, QStringList* lines)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = f.readAll();
    const int nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    *lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
    return true;
}

QString lastPiece(const QString& line, QChar sep)
{
    return line.split(sep).last();
}

// A record of the construction scan: uuid, by-path name, bus and file-system type.
UPanInfo scanRecord(const QStringList& lines)
{
    UPanInfo r;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("S:disk/by-uuid/")))
            r.uuid = lastPiece(line, QLatin1Char('/'));
        if (line.startsWith(QLatin1String("S:disk/by-path/")))
            r.pathId = lastPiece(line, QLatin1Char('/'));
        else if (line.startsWith(QLatin1String("E:ID_BUS")))
            r.bus = lastPiece(line, QLatin1Char('='));
        else if (line.startsWith(QLatin1String("E:ID_FS_TYPE")))
            r.fsType = lastPiece(line, QLatin1Char('='));
    }
    return r;
}

// A record of the poll: uuid, bus and volume label.
UPanInfo pollRecord(const QStringList& lines)
{
    UPanInfo r;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("S:disk/by-uuid/")))
            r.uuid = lastPiece(line, QLatin1Char('/'));
        else if (line.startsWith(QLatin1String("E:ID_BUS")))
            r.bus = lastPiece(line, QLatin1Char('='));
        else if (line.startsWith(QLatin1String("S:disk/by-label")))
            r.label = lastPiece(line, QLatin1Char('/'));
    }
    return r;
}

QString deviceOf(const QString& uuid)
{
    QString device;
    get_device(uuid, device, DiskByUuid);
    return device;
}

// The target of a link as the system names it: a relative target is taken from the system's
// link folder, an absolute one inside the root-path seam loses the seam's folder.
QString systemTarget(const QString& linkPath, const QString& systemFolder)
{
    QByteArray buf(4096, '\0');
    const ssize_t n = ::readlink(QFile::encodeName(linkPath).constData(), buf.data(), buf.size() - 1);
    if (n <= 0)
        return QString();
    const QString raw = QFile::decodeName(buf.left(int(n)));
    if (!raw.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(systemFolder + raw);
    const QString root = sysPath(QStringLiteral("/"));
    if (root != QLatin1String("/") && raw.startsWith(root))
        return raw.mid(root.size() - 1);
    return raw;
}

} // namespace

void get_device(const QString& id, QString& device, DiskInfoType type)
{
    const QString folder = type == DiskByPath ? QStringLiteral("/dev/disk/by-path/") : QStringLiteral("/dev/disk/by-uuid/");
    const QDir dir(sysPath(folder));
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files, QDir::Time)) {
        if (fi.fileName() != id)
            continue;
        if (fi.isSymLink())
            device = systemTarget(fi.filePath(), folder);
        else
            qDebug() << "The provided path is not a symbolic link.";
        return;
    }
}

DiskManager::DiskManager(QObject* parent)
    : QObject(parent)
{
    udevDir.setPath(sysPath(QStringLiteral("/run/udev/data/")));
    QString systemDisk;
    QMap<QString, QString> uuidOfFile;
    for (const QFileInfo& fi : udevFiles(udevDir)) {
        QStringList lines;
        if (!readUdevFile(fi.filePath(), &lines))
            continue;
        const UPanInfo r = scanRecord(lines);
        if (r.fsType == QLatin1String("ext4")) {
            QString device = deviceOf(r.uuid);
            device.remove(QRegularExpression(QStringLiteral("\\d+$")));
            systemDisk = device;
        }
        uuidOfFile.insert(fi.fileName(), r.uuid);
    }
    qInfo().noquote() << "system disk:" << systemDisk;
    // Without an ext4 partition the system disk is unknown: every file seen now is skipped.
    for (auto it = uuidOfFile.cbegin(); it != uuidOfFile.cend(); ++it)
        if (systemDisk.isEmpty() || deviceOf(it.value()).contains(systemDisk))
            skipList.append(it.key());
    for (const QString& mp : mountPoints())
        clear_mount(mp);
}

DiskManager::~DiskManager()
{
    stop();
}

DiskManager* DiskManager::getInstance()
{
    if (!_instance)
        _instance = new DiskManager(nullptr);
    return _instance;
}

QStringList DiskManager::mountPoints()
{
    QStringList out{sysPath(QStringLiteral("/mnt"))};
    for (int i = 0; i < 4; ++i)
        out << sysPath(QStringLiteral("/mnt%1").arg(i));
    return out;
}

void DiskManager::start()
{
    stopped = false;
    future = BesidePool::shared().run([this] { loop(); });
}

void DiskManager::stop()
{
    stopped = true;
    future.waitForFinished();
}

void DiskManager::loop()
{
    // The loop holds its pool thread for the whole run: let the pool start another in its place,
    // so that the pool's other jobs never wait behind it.
    BesidePool::shared().releaseThread();
    while (!stopped) {
        QThread::msleep(kPassSleepMs);
        if (stopped)
            break;
        pollOnce();
    }
    BesidePool::shared().reserveThread();
}

void DiskManager::pollOnce()
{
    // 0. Pulled disks whose unmount ran out of time are unmounted again.
    retryUnmounts();

    // 1. Collect the partitions in the udev files, newest file first.
    QMap<QString, UPanInfo> found;
    for (const QFileInfo& fi : udevFiles(udevDir)) {
        if (skipList.contains(fi.fileName()))
            continue;
        QStringList lines;
        if (!readUdevFile(fi.filePath(), &lines))
            continue;
        const UPanInfo r = pollRecord(lines);
        if (r.uuid.isEmpty()) {
            skipList.append(fi.fileName());
            continue;
        }
        if (!found.contains(r.uuid))
            found.insert(r.uuid, r);
    }

    // 2. Check the listed partitions, last first.
    bool changed = false;
    int size;
    {
        QMutexLocker lock(&mutex);
        size = upanInfos.size();
    }
    for (int i = size - 1; i >= 0; --i) {
        UPanInfo entry;
        {
            QMutexLocker lock(&mutex);
            entry = upanInfos.at(i);
        }
        if (!found.contains(entry.uuid)) {
            unmountPulled(entry.device);
            removeUPanInfo(i);
            changed = true;
            continue;
        }
        found.remove(entry.uuid);
        const QString device = deviceOf(entry.uuid);
        if (device == entry.device)
            continue;
        if (device.isEmpty()) {
            unmountPulled(entry.device);
            removeUPanInfo(i);
            changed = true;
            continue;
        }
        // The disk came back under a new node: mounted again below.
        entry.device = device;
        entry.mountPath.clear();
        updateUPanInfo(entry);
    }

    // 3. Add the new partitions, in ascending uuid order.
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        if (!get_mountDisk(it.key()).uuid.isEmpty())
            continue;
        const QString device = deviceOf(it.key());
        if (device.isEmpty())
            continue;
        UPanInfo info;
        info.uuid = it.key();
        info.label = it->label;
        info.device = device;
        info.bus = it->bus;
        updateUPanInfo(info);
    }

    // 4. Mount what has no mount path, last first: the largest new uuid takes the first free folder.
    {
        QMutexLocker lock(&mutex);
        size = upanInfos.size();
    }
    for (int i = size - 1; i >= 0; --i) {
        UPanInfo entry;
        {
            QMutexLocker lock(&mutex);
            if (i >= upanInfos.size())
                continue;
            entry = upanInfos.at(i);
        }
        if (!entry.mountPath.isEmpty())
            continue;
        const QString mountPoint = get_efficientMountPath();
        if (!QFileInfo::exists(mountPoint))
            QDir().mkpath(mountPoint);
        clear_mount(entry.device);
        if (mountCommand(entry.device, mountPoint)) {
            entry.mountPath = mountPoint;
            updateUPanInfo(entry);
            changed = true;
        } else {
            removeUPanInfo(entry.uuid);
        }
    }

    // 5. Announce a changed list.
    if (changed) {
        QVector<UPanInfo> copy;
        {
            QMutexLocker lock(&mutex);
            copy = upanInfos;
        }
        emit diskInfoChange(copy);
    }
}

QStringList DiskManager::getMountPath()
{
    QMutexLocker lock(&mutex);
    QStringList out;
    for (const UPanInfo& info : upanInfos)
        if (!info.mountPath.isEmpty())
            out << info.mountPath;
    return out;
}

QStringList DiskManager::getMountPaths()
{
    return getMountPath();
}

QString DiskManager::get_efficientMountPath()
{
    const QStringList used = getMountPaths();
    for (const QString& mp : mountPoints())
        if (!used.contains(mp))
            return mp;
    return mountPoints().last();
}

void DiskManager::updateUPanInfo(const UPanInfo& info)
{
    QMutexLocker lock(&mutex);
    bool listed = false;
    for (UPanInfo& entry : upanInfos) {
        if (entry.uuid != info.uuid)
            continue;
        entry.device = info.device;
        entry.bus = info.bus;
        entry.mountPath = info.mountPath;
        listed = true;
    }
    if (!listed)
        upanInfos.append(info);
}

void DiskManager::removeUPanInfo(int index)
{
    QMutexLocker lock(&mutex);
    if (index >= 0 && index < upanInfos.size())
        upanInfos.remove(index);
}

void DiskManager::removeUPanInfo(const QString& uuid)
{
    QMutexLocker lock(&mutex);
    for (int i = upanInfos.size() - 1; i >= 0; --i)
        if (upanInfos.at(i).uuid == uuid)
            upanInfos.remove(i);
}

UPanInfo DiskManager::get_mountDisk(const QString& uuid)
{
    QMutexLocker lock(&mutex);
    for (int i = upanInfos.size() - 1; i >= 0; --i)
        if (upanInfos.at(i).uuid == uuid)
            return upanInfos.at(i);
    return UPanInfo();
}

bool DiskManager::mountCommand(const QString& device, const QString& mountPoint)
{
    const CommandResult r = ProcMounts::diskShell(QStringLiteral("mount \"$1\" \"$2\""), QStringLiteral("mount"),
                                                  {device, mountPoint}, kMountWaitMs);
    qInfo().noquote() << QStringLiteral("mount %1 %2").arg(device, mountPoint) << device
                      << (r.finished ? "true" : "false");
    if (!r.finished)
        return false;
    QThread::msleep(kMountSettleMs);
    bool readable = false;
    ProcMounts::lines(&readable);
    if (!readable)
        return false;
    // The exact device on the exact folder: /mnt is not /mnt0, /dev/sdb1 not /dev/sdb10.
    const bool ok = ProcMounts::isMounted(device, mountPoint);
    qInfo() << "/proc/mounts" << (ok ? "true" : "false");
    return ok;
}

namespace {

bool mountedAnywhere(const QString& device)
{
    for (const QString& line : ProcMounts::lines())
        if (line.section(QLatin1Char(' '), 0, 0) == device)
            return true;
    return false;
}

} // namespace

void DiskManager::unmountPulled(const QString& device)
{
    clear_mount(device);
    // An unmount is given 200 ms; one that ran out of time (a loaded machine, a slow flush) left
    // the pulled disk mounted on its folder.
    if (!device.isEmpty() && mountedAnywhere(device)) {
        qWarning().noquote() << "the pulled disk" << device << "is still mounted: unmounted again on the next passes";
        unmountLater.insert(device, 0);
    }
}

void DiskManager::retryUnmounts()
{
    for (auto it = unmountLater.begin(); it != unmountLater.end();) {
        bool listed = false;
        {
            QMutexLocker lock(&mutex);
            for (const UPanInfo& info : qAsConst(upanInfos))
                listed = listed || info.device == it.key();
        }
        // A disk plugged in under the same node since is not the pulled one: its mount stays.
        if (listed || !mountedAnywhere(it.key())) {
            it = unmountLater.erase(it);
            continue;
        }
        clear_mount(it.key());
        if (!mountedAnywhere(it.key())) {
            qInfo().noquote() << "the pulled disk" << it.key() << "is unmounted";
            it = unmountLater.erase(it);
        } else if (++it.value() >= kUnmountTries) {
            qWarning().noquote() << "the pulled disk" << it.key() << "stays mounted after" << kUnmountTries << "more unmounts";
            it = unmountLater.erase(it);
        } else {
            ++it;
        }
    }
}

void DiskManager::clear_mount(const QString& target)
{
    qInfo("clear_mount");
    bool readable = false;
    const QStringList lines = ProcMounts::lines(&readable);
    if (!readable)
        return;
    int count = 0;
    for (const QString& line : lines)
        if (!target.isEmpty() && line.contains(target))
            ++count;
    for (int k = 0; k < count; ++k) {
        const CommandResult r =
            ProcMounts::diskShell(QStringLiteral("umount \"$1\""), QStringLiteral("umount"), {target}, umountWaitMs);
        qDebug().noquote() << "clear_mount:" << QStringLiteral("umount %1").arg(target) << k
                           << (r.finished ? "true" : "false");
    }
    qInfo() << "end" << "clear_mount";
}
