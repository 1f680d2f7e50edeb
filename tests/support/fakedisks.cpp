/*
 * Builds a small system tree under the test's root and supplies bash programs that act on it in
 * place of mount, umount and blkid. The C++ side and the scripts share no memory, only files:
 * /proc/mounts, the disks' contents in /disks, the switches in /ctl and the record in /calls.log.
 * The constructor lays out the folders the scripts rely on, so it comes before any command.
 * Methods that add, pull or rename disks edit the tree directly, and the scripts see the change at
 * their next call.
 */
#include "support/fakedisks.h"

#include "platform/sys/commandrunner.h"
#include "support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace fakedisks {

namespace {

// The device comes as /dev/sdb1, which selects disks/sdb1 under the root; the mount folder is used
// just as passed. What the folder held is moved aside before the disk's files move in, or the two
// would mix. The line in ctl/stack records where it went, so that umount can bring it back, also
// when mounts are stacked on one folder. A failing mount exits with 32 before it touches anything
// but the call log; with both switches set it hangs first, then fails.
const QByteArray kMount = R"(#!/bin/bash
R="$MM_SYSROOT"
echo "mount $*" >> "$R/calls.log"
[ -e "$R/ctl/mount-hang" ] && sleep 3
[ -e "$R/ctl/mount-fail" ] && exit 32
dev=$1; mp=$2
store="$R/disks/${dev#/dev/}"
mkdir -p "$store" "$mp"
n=$(date +%s%N)
hidden="$R/hidden/$n"
mkdir -p "$hidden"
shopt -s dotglob nullglob
for f in "$mp"/*; do mv "$f" "$hidden/"; done
for f in "$store"/*; do mv "$f" "$mp/"; done
echo "$dev $mp vfat rw 0 0" >> "$R/proc/mounts"
echo "$dev $mp $hidden" >> "$R/ctl/stack"
exit 0
)";

// The appliance waits only 200 ms for an unmount and kills a late one; a real unmount still
// finishes in the system. So does the stand-in: its work runs in a process of its own that the
// kill does not reach. A hang ("umount-hang") comes before the work: an unmount killed while it
// hangs changes nothing.
const QByteArray kUmount = R"(#!/bin/bash
R="$MM_SYSROOT"
echo "umount $*" >> "$R/calls.log"
[ -e "$R/ctl/umount-hang" ] && sleep 3
t=$1
work() {
  mapfile -t lines < "$R/proc/mounts"
  at=-1
  for i in "${!lines[@]}"; do
    read -r a b _ <<< "${lines[$i]}"
    if [ "$a" = "$t" ] || [ "$b" = "$t" ]; then at=$i; fi
  done
  [ "$at" -lt 0 ] && { echo "umount: $t: not mounted." >&2; return 32; }
  read -r dev mp _ <<< "${lines[$at]}"
  # The unmount takes effect first: the line goes, then the disk's files leave the folder.
  # Only the last matching line goes (a line may stand twice).
  unset "lines[$at]"
  if [ "${#lines[@]}" -gt 0 ]; then printf '%s\n' "${lines[@]}"; fi > "$R/proc/mounts.new.$$"
  mv "$R/proc/mounts.new.$$" "$R/proc/mounts"
  store="$R/disks/${dev#/dev/}"
  [ -d "$store" ] || mkdir -p "$store"
  shopt -s dotglob nullglob
  for f in "$mp"/*; do mv "$f" "$store/"; done
  hidden=""
  kept=()
  if [ -f "$R/ctl/stack" ]; then
    while read -r d m h; do
      if [ "$d" = "$dev" ] && [ "$m" = "$mp" ]; then hidden=$h; fi
      kept+=("$d $m $h")
    done < "$R/ctl/stack"
  fi
  if [ -n "$hidden" ] && [ -d "$hidden" ]; then
    for f in "$hidden"/*; do mv "$f" "$mp/"; done
    rmdir "$hidden"
    for k in "${kept[@]}"; do read -r d m h <<< "$k"; [ "$h" != "$hidden" ] && echo "$k"; done > "$R/ctl/stack.new"
    mv "$R/ctl/stack.new" "$R/ctl/stack"
  fi
  return 0
}
work &
wait $!
)";

// Succeeds even when ctl/blkid.out does not exist; the output is then empty.
const QByteArray kBlkid = R"(#!/bin/bash
R="$MM_SYSROOT"
echo "blkid $*" >> "$R/calls.log"
[ -e "$R/ctl/blkid-hang" ] && sleep 3
cat "$R/ctl/blkid.out" 2>/dev/null
exit 0
)";

// ReadWrite because setFileTime needs an open file and WriteOnly would empty it.
void setAge(const QString& path, int age)
{
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::currentDateTime().addSecs(-age), QFileDevice::FileModificationTime);
}

QStringList linesOf(const QString& path)
{
    return QString::fromUtf8(mmtest::readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

FakeDisks::FakeDisks()
    : m_root(mmtest::sysRoot())
{
    for (const char* d : {"/run/udev/data", "/dev/disk/by-uuid", "/dev/disk/by-path", "/proc", "/ctl", "/disks"})
        QDir().mkpath(m_root + QLatin1String(d));
    mmtest::writeFile(m_root + QStringLiteral("/proc/mounts"),
                      "sysfs /sys sysfs rw 0 0\n/dev/sda2 / ext4 rw,relatime 0 0\n");
}

void FakeDisks::installStandIns()
{
    mmtest::installStandIn(QStringLiteral("mount"), kMount);
    mmtest::installStandIn(QStringLiteral("umount"), kUmount);
    mmtest::installStandIn(QStringLiteral("blkid"), kBlkid);
    CommandRunner::instance().setMode(CommandRunner::Mode::Real);
}

QString FakeDisks::root() const { return m_root; }

QString FakeDisks::path(const QString& systemPath) const { return m_root + systemPath; }

void FakeDisks::addPartition(const QString& file, const QString& uuid, const QString& node, const QString& fsType,
                             int age, const QString& label, const QString& bus)
{
    QByteArray text = "S:disk/by-id/usb-Fake_" + node.toUtf8() + "\n";
    text += "S:disk/by-path/pci-0000:00:14.0-usb-0:1:1.0-scsi-0:0:0:0-part1\n";
    text += "S:disk/by-uuid/" + uuid.toUtf8() + "\n";
    if (!label.isEmpty())
        text += "S:disk/by-label/" + label.toUtf8() + "\n";
    text += "W:1\nE:ID_FS_UUID=" + uuid.toUtf8() + "\nE:ID_FS_TYPE=" + fsType.toUtf8() + "\nE:ID_BUS=" + bus.toUtf8()
        + "\n";
    const QString udev = mmtest::writeFile(path(QStringLiteral("/run/udev/data/") + file), text);
    // Has to follow the write, which sets the modification time to now.
    setAge(udev, age);
    mmtest::writeFile(path(QStringLiteral("/dev/") + node), QByteArray());
    QDir().mkpath(path(QStringLiteral("/disks/") + node));
    const QString link = path(QStringLiteral("/dev/disk/by-uuid/") + uuid);
    // QFile::link does not replace an existing link, so a UUID added again would keep its old
    // node.
    QFile::remove(link);
    // A relative target stays inside the test's root: from /dev/disk/by-uuid, ../../sdb1 is the
    // fake /dev/sdb1, where an absolute /dev/sdb1 would lead to the machine's own.
    QFile::link(QStringLiteral("../../") + node, link);
}

void FakeDisks::addWholeDisk(const QString& file, int age)
{
    const QString udev = mmtest::writeFile(path(QStringLiteral("/run/udev/data/") + file),
                                           "S:disk/by-id/usb-Fake_disk\nW:1\nE:ID_BUS=usb\nE:DEVTYPE=disk\n");
    setAge(udev, age);
}

void FakeDisks::addSystemDisk()
{
    addWholeDisk(QStringLiteral("b8:0"), 1000);
    // Bus "ata" and an age of 1000 s, against the default 100, set these partitions apart from a
    // stick added with the defaults.
    addPartition(QStringLiteral("b8:1"), QStringLiteral("SYS-EFI"), QStringLiteral("sda1"), QStringLiteral("vfat"), 1000,
                 QStringLiteral("EFI"), QStringLiteral("ata"));
    addPartition(QStringLiteral("b8:2"), QStringLiteral("aaaa-sys"), QStringLiteral("sda2"), QStringLiteral("ext4"), 1000,
                 QStringLiteral("root"), QStringLiteral("ata"));
}

// The node, the disk's files and its line in /proc/mounts stay. A disk pulled while mounted is
// thus still listed as mounted, and the fake umount still works on it.
void FakeDisks::pull(const QString& file, const QString& uuid)
{
    QFile::remove(path(QStringLiteral("/run/udev/data/") + file));
    QFile::remove(path(QStringLiteral("/dev/disk/by-uuid/") + uuid));
}

// The old node is known only from the link, so this needs the link in place and cannot follow
// pull().
void FakeDisks::renode(const QString& uuid, const QString& newNode)
{
    const QString link = path(QStringLiteral("/dev/disk/by-uuid/") + uuid);
    const QString oldNode = QFileInfo(QFile::symLinkTarget(link)).fileName();
    mmtest::writeFile(path(QStringLiteral("/dev/") + newNode), QByteArray());
    // The files follow the disk: after sdb1 becomes sdc1, a mount of /dev/sdc1 finds them. If the
    // disk is mounted meanwhile, its files are in the mount folder, and umount carries them to the
    // old node's folder, made anew.
    QDir().rename(path(QStringLiteral("/disks/") + oldNode), path(QStringLiteral("/disks/") + newNode));
    QFile::remove(link);
    QFile::link(QStringLiteral("../../") + newNode, link);
}

// Writes to the disk's store, not to a mount folder: on a disk already mounted the file shows up
// only at the next mount.
void FakeDisks::putOnDisk(const QString& node, const QString& relative, const QByteArray& content)
{
    mmtest::writeFile(path(QStringLiteral("/disks/") + node + QLatin1Char('/') + relative), content);
}

QStringList FakeDisks::mounts() const { return linesOf(path(QStringLiteral("/proc/mounts"))); }

// Adds the line alone: no files move and nothing is put aside. A second line for the same mount
// takes a second umount, as each call drops only the last match.
void FakeDisks::addMount(const QString& device, const QString& mountPoint)
{
    QFile f(path(QStringLiteral("/proc/mounts")));
    if (f.open(QIODevice::Append))
        f.write((device + QLatin1Char(' ') + mountPoint + QStringLiteral(" vfat rw 0 0\n")).toUtf8());
}

QStringList FakeDisks::calls() const { return linesOf(path(QStringLiteral("/calls.log"))); }

QStringList FakeDisks::callsOf(const QString& program) const
{
    QStringList out;
    // The space ends the program's name, so a longer name with the same beginning does not match.
    for (const QString& c : calls())
        if (c.startsWith(program + QLatin1Char(' ')))
            out << c;
    return out;
}

// The scripts test only whether the file exists, at each call; a switch stays on until it is set
// to false.
void FakeDisks::set(const QString& control, bool on)
{
    const QString p = path(QStringLiteral("/ctl/") + control);
    if (on)
        mmtest::writeFile(p, "1");
    else
        QFile::remove(p);
}

void FakeDisks::setBlkid(const QByteArray& output)
{
    mmtest::writeFile(path(QStringLiteral("/ctl/blkid.out")), output);
}

QStringList FakeDisks::filesBelow(const QString& folder)
{
    QStringList out;
    // System and Hidden also bring in dangling links and dot files, which a stray write could
    // leave behind. Folders are not listed, so an empty one goes unseen.
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace fakedisks
