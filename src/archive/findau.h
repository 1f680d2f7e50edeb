#pragma once
// Mount for a one-off export: finds a USB disk partition with blkid and mounts it on /mnt.
#include <QString>

// Mounts the first vfat, ntfs or exfat partition that blkid lists after the system disk's ext4
// partition and outside the system disk on /mnt (through the root-path seam), after unmounting
// whatever sits there. Returns that folder when /proc/mounts then shows the partition on it,
// else an empty string. Blocks for up to about a second per command; works without the disk
// watcher.
QString FindAU();
