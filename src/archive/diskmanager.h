#pragma once
// The USB disk watcher. It finds the partitions of USB disks in the udev database
// ("/run/udev/data/b8:*"), mounts each one on the first free one of /mnt, /mnt0 ... /mnt3,
// unmounts those that disappear and announces every change of the list with diskInfoChange.
// The partitions of the system disk (the disk of the ext4 partition found at construction) are
// never touched.
//
// Threads: the poll loop runs every 50 ms on the global thread pool; it alone changes the list,
// each change and each read from elsewhere under the mutex. diskInfoChange is emitted in the loop
// thread, so receivers in the GUI thread get it queued.
//
// System paths go through the root-path seam; mount and umount run through "bash -c" and the
// command runner.
#include "archive/upaninfo.h"

#include <QDir>
#include <QFuture>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVector>
#include <atomic>

// The link folder of get_device: 0 "/dev/disk/by-uuid/", 1 "/dev/disk/by-path/".
enum DiskInfoType { DiskByUuid = 0, DiskByPath = 1 };

// The device node a link of the folder names (for example /dev/sdb1 for a link "../../sdb1"),
// given as the system names it, outside the root-path seam. device is left as passed when the
// folder has no entry of that name.
void get_device(const QString& id, QString& device, DiskInfoType type);

class DiskManager : public QObject {
    Q_OBJECT
public:
    // Reads the udev database once: the system disk's files and the files without a file-system
    // UUID go onto the skip list; then unmounts whatever is mounted on the five mount points.
    explicit DiskManager(QObject* parent = nullptr);
    ~DiskManager() override;

    // The watcher, created on first use (in the GUI thread) and never destroyed.
    static DiskManager* getInstance();

    // Starts the poll loop (one pass every 50 ms); call only while no loop runs.
    void start();
    // Stops the loop; returns once the pass under way has finished.
    void stop();
    // One pass of the poll loop: collect, check, add, mount, announce.
    void pollOnce();

    // The mount paths of the listed partitions that are mounted, in list order.
    QStringList getMountPath();
    QStringList getMountPaths();
    // The folder for the next mount: the first of /mnt, /mnt0 ... /mnt3 not in use; /mnt3 when all are.
    QString get_efficientMountPath();
    // Under the mutex: every entry with info's uuid takes its device, bus and mount path; when none
    // has it, info is appended.
    void updateUPanInfo(const UPanInfo& info);
    void removeUPanInfo(int index);
    void removeUPanInfo(const QString& uuid);
    // A copy of the last entry with that uuid; all fields empty when none.
    UPanInfo get_mountDisk(const QString& uuid);

    // Mounts device on mountPoint; true when /proc/mounts then shows exactly that mount.
    bool mountCommand(const QString& device, const QString& mountPoint);
    // Unmounts target (device or folder) once for every line of /proc/mounts naming it.
    void clear_mount(const QString& target);
    // Unmounts a pulled disk's device; when its unmount ran out of time and it stays mounted,
    // the next passes unmount it again (up to kUnmountTries times).
    void unmountPulled(const QString& device);
    static constexpr int kUnmountTries = 20;
    // How long an unmount is waited for (200 ms); the tests give their stand-in more on a loaded
    // machine, where starting it alone can take that long.
    static int umountWaitMs;

    // The five mount points, through the root-path seam, in the order they are taken.
    static QStringList mountPoints();

    QDir udevDir;                // the udev database folder
    QStringList skipList;        // udev files never read again (loop thread only)
    QMap<QString, int> unmountLater;  // pulled devices still mounted, and their tries (loop thread only)
    QVector<UPanInfo> upanInfos; // the listed partitions
    QMutex mutex;                // guards upanInfos
    QFuture<void> future;        // the running poll loop
    std::atomic<bool> stopped{false};

    static DiskManager* _instance;

signals:
    // A copy of the whole list after a pass that changed it.
    void diskInfoChange(QVector<UPanInfo> infos);

private:
    void loop();
    void retryUnmounts();
};
