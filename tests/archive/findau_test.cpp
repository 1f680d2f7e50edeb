// The export mount against a fake blkid, mount and umount: which partition it picks, what it
// unmounts first and when it reports the folder.
#include "archive/findau.h"
#include "archive/writerrig.h"  // prints QString in failures
#include "support/fakedisks.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using fakedisks::FakeDisks;

namespace {

// The vfat partition sda1 comes before the ext4 one and is on the same disk, so every case that
// starts with this text also checks that it is not taken for a USB stick.
const QByteArray kSys = "/dev/sda1: UUID=\"E1\" TYPE=\"vfat\" PARTUUID=\"p1\"\n"
                        "/dev/sda2: UUID=\"aaaa-sys\" BLOCK_SIZE=\"4096\" TYPE=\"ext4\" PARTUUID=\"p2\"\n";

struct Case {
    const char* name;
    QByteArray blkid;
    const char* mountedOn;  // "" or the device mounted by the fake mount
    const char* control;    // stand-in control, "" none
    bool found;
};

class FindAUTest : public testing::Test {
protected:
    void SetUp() override { disks.installStandIns(); }
    FakeDisks disks;
};

TEST_F(FindAUTest, PicksTheFirstUsbPartitionAfterTheSystemDisk)
{
    // The pick is the first vfat or ntfs partition listed after an ext4 line and not on that
    // line's disk. When sdb1 is ext4, sdb becomes the system disk, so sdb2 is passed over and sdc1
    // is picked. The type must come from the real TYPE field, not from a label that contains the
    // same text.
    const std::vector<Case> cases = {
        {"ext4 then vfat", kSys + "/dev/sdb1: LABEL=\"U\" UUID=\"1234-ABCD\" TYPE=\"vfat\"\n", "/dev/sdb1", "", true},
        {"ntfs and exfat too", kSys + "/dev/sdb1: UUID=\"01D\" TYPE=\"ntfs\"\n/dev/sdc1: TYPE=\"exfat\"\n", "/dev/sdb1",
         "", true},
        {"vfat before ext4", "/dev/sdb1: UUID=\"1234-ABCD\" TYPE=\"vfat\"\n" + kSys, "", "", false},
        {"no ext4", "/dev/sda1: TYPE=\"xfs\"\n/dev/sdb1: UUID=\"1234-ABCD\" TYPE=\"vfat\"\n", "", "", false},
        {"a partition of the system disk", kSys + "/dev/sda3: TYPE=\"vfat\"\n", "", "", false},
        {"an ext4 USB disk is never picked and becomes the system disk",
         kSys + "/dev/sdb1: TYPE=\"ext4\"\n/dev/sdb2: TYPE=\"vfat\"\n/dev/sdc1: TYPE=\"vfat\"\n", "/dev/sdc1", "", true},
        {"a label holding TYPE=\"ext4\" is a label",
         kSys + "/dev/sdb1: LABEL=\"TYPE=\\\"ext4\\\"\" UUID=\"1234-ABCD\" TYPE=\"vfat\"\n", "/dev/sdb1", "", true},
        {"a label holding TYPE=\"ext4\" by a blkid that does not escape",
         kSys + "/dev/sdb1: LABEL=\"TYPE=\"ext4\"\" UUID=\"1234-ABCD\" TYPE=\"vfat\"\n", "/dev/sdb1", "", true},
        {"ext2 is not a candidate", kSys + "/dev/sdb1: TYPE=\"ext2\"\n", "", "", false},
        {"no output", "", "", "", false},
        {"the mount does not show", kSys + "/dev/sdb1: TYPE=\"vfat\"\n", "", "mount-fail", false},
        {"blkid hangs", kSys + "/dev/sdb1: TYPE=\"vfat\"\n", "", "blkid-hang", false},
        {"mount hangs", kSys + "/dev/sdb1: TYPE=\"vfat\"\n", "", "mount-hang", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with just the root mounted, so a mount left by the previous case cannot
        // satisfy this one.
        mmtest::writeFile(disks.path("/proc/mounts"), "/dev/sda2 / ext4 rw 0 0\n");
        disks.setBlkid(c.blkid);
        if (*c.control)
            disks.set(c.control);
        QElapsedTimer t;
        t.start();
        const QString got = FindAU();
        // The control is cleared right after the call, so that it does not carry over into the
        // next case.
        if (*c.control) {
            disks.set(c.control, false);
            if (QString(c.control).endsWith("hang")) {
                EXPECT_LT(t.elapsed(), 2000) << "each command is waited for 1 s";
                QThread::msleep(2100);  // the killed stand-in's sleep ends before the next case
            }
        }
        EXPECT_EQ(got, c.found ? disks.path("/mnt") : QString());
        // The whole line is compared. It says vfat for the ntfs case too.
        if (*c.mountedOn)
            EXPECT_TRUE(disks.mounts().contains(QString(c.mountedOn) + " " + disks.path("/mnt") + " vfat rw 0 0"));
        // Without a candidate nothing may be mounted. Cases with a control are left out, because
        // there a mount may well have been tried.
        if (!c.found && !*c.control)
            EXPECT_TRUE(disks.callsOf("mount").isEmpty());
        // The log is emptied so that the check on mount calls sees the current case alone.
        mmtest::writeFile(disks.path("/calls.log"), "");
    }
}

TEST_F(FindAUTest, EmptiesMntFirstOncePerLineNamingIt)
{
    disks.setBlkid(kSys + "/dev/sdb1: TYPE=\"vfat\"\n");
    disks.addMount("/dev/sdc1", disks.path("/mnt"));
    disks.addMount("/dev/sdd1", disks.path("/mnt0"));
    EXPECT_EQ(FindAU(), disks.path("/mnt"));
    const QString mnt = disks.path("/mnt");
    // Two lines contain the text of the /mnt path, the one for sdc1 and the one for /mnt0, so
    // umount runs twice. Both calls name /mnt itself, which is why the disk on /mnt0 stays
    // mounted.
    EXPECT_EQ(disks.callsOf("umount"), (QStringList{"umount " + mnt, "umount " + mnt}));
    EXPECT_EQ(disks.callsOf("mount"), QStringList{"mount /dev/sdb1 " + mnt});
    EXPECT_TRUE(disks.mounts().contains("/dev/sdd1 " + disks.path("/mnt0") + " vfat rw 0 0")) << "/mnt0 untouched";
    EXPECT_FALSE(disks.mounts().join("\n").contains("/dev/sdc1"));
}

TEST_F(FindAUTest, TheDiskOnAnotherFolderIsNotTheExportFolder)
{
    // The watcher has the pick on /mnt0; the mount on /mnt fails.
    disks.setBlkid(kSys + "/dev/sdb1: TYPE=\"vfat\"\n");
    disks.addMount("/dev/sdb1", disks.path("/mnt0"));
    // The picked device does appear in the mount table, but on /mnt0. The result must therefore
    // depend on device and folder together; finding the device alone would report an export folder
    // with no disk on it.
    disks.set("mount-fail");
    EXPECT_EQ(FindAU(), QString());
}

} // namespace
