#pragma once
// USB disks in the test's system root: udev data files ("b8:*") with set times, by-uuid links to
// real device nodes, a /proc/mounts of our own, and stand-in mount, umount and blkid programs that
// edit it and log their arguments.
//
// A disk's own files live in <root>/disks/<node> (sdb1 ...). The fake mount moves them into the
// mount folder (and puts whatever the bare folder held aside); the fake umount first drops the
// /proc/mounts line, then carries the folder's contents back to the disk and restores the bare
// folder, and finishes even when its caller stopped waiting, as a real unmount does. So a file
// found in a bare mount folder once every disk is gone was written to the system disk.
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace fakedisks {

class FakeDisks {
public:
    // Lays out the empty folders; the command runner stays as the test main left it (recording).
    FakeDisks();

    // Puts the stand-ins on PATH and switches the command runner to running commands.
    void installStandIns();

    QString root() const;
    // <root><path>, e.g. path("/mnt").
    QString path(const QString& systemPath) const;

    // A partition: udev file `file` (e.g. "b8:17") naming uuid, label, file-system type and bus,
    // the node /dev/<node> and the link /dev/disk/by-uuid/<uuid> -> ../../<node>. The file's
    // modification time is `age` seconds in the past (a smaller age is newer).
    void addPartition(const QString& file, const QString& uuid, const QString& node, const QString& fsType = "vfat",
                      int age = 100, const QString& label = QString(), const QString& bus = "usb");
    // A udev file without a file-system UUID (a whole disk).
    void addWholeDisk(const QString& file, int age = 100);
    // The appliance's own disk, as the disk watchers meet it: a whole disk with its EFI and root
    // partitions (sda1, sda2; the root one is mounted on / in the fake /proc/mounts).
    void addSystemDisk();
    // The disk is pulled: its udev file and link disappear.
    void pull(const QString& file, const QString& uuid);
    // The disk comes back under another node: the link points at the new node.
    void renode(const QString& uuid, const QString& newNode);
    // A file on the disk of `node` (as if written on another machine).
    void putOnDisk(const QString& node, const QString& relative, const QByteArray& content = "x");

    // The lines of the fake /proc/mounts, and a line added by hand.
    QStringList mounts() const;
    void addMount(const QString& device, const QString& mountPoint);
    // Every stand-in call, "mount <args>" etc., oldest first.
    QStringList calls() const;
    QStringList callsOf(const QString& program) const;
    // Control of the stand-ins: "mount-fail", "mount-hang" (3 s), "umount-hang", "blkid-hang".
    void set(const QString& control, bool on = true);
    // What the fake blkid prints.
    void setBlkid(const QByteArray& output);

    // Every file below folder (relative names, sorted); empty when it does not exist.
    static QStringList filesBelow(const QString& folder);

private:
    QString m_root;
};

} // namespace fakedisks
