// The USB disk watcher against fake disks in the test's system root: what it skips, mounts,
// unmounts and announces, pass by pass.
#include "archive/diskmanager.h"
#include "archive/writerrig.h"  // prints QString in failures
#include "support/fakedisks.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

using fakedisks::FakeDisks;

namespace {

// googletest builds a new fixture for each test, so the fake disks start afresh. Tests lay out the
// disks that are to be there at the start, then construct a DiskManager, whose constructor decides
// what to skip. They then call pollOnce by hand for one pass at a time; just the last test runs
// the loop in its own thread.
class DiskWatcherTest : public testing::Test {
protected:
    void SetUp() override
    {
        // QSignalSpy keeps signal arguments as QVariants and a queued connection copies them by
        // type name. Both need the types registered before the first signal; without it a queued
        // announcement is dropped with a warning.
        qRegisterMetaType<UPanInfo>("UPanInfo");
        qRegisterMetaType<QVector<UPanInfo>>("QVector<UPanInfo>");
        disks.installStandIns();
        // Starting the stand-in alone can take the appliance's 200 ms on a loaded machine.
        DiskManager::umountWaitMs = 5000;
    }
    // The wait is a static member, so a value set by one test would carry over into the next.
    void TearDown() override { DiskManager::umountWaitMs = 200; }

    // The system disk: a whole-disk file, an EFI partition and the ext4 root, all on /dev/sda.
    void systemDisk()
    {
        // The number is the file's age, larger being older: 1000 puts the system's files well
        // before a disk plugged in at 50 or less.
        disks.addWholeDisk("b8:0", 1000);
        disks.addPartition("b8:1", "SYS-EFI", "sda1", "vfat", 1000, "EFI", "ata");
        disks.addPartition("b8:2", "aaaa-sys", "sda2", "ext4", 1000, "root", "ata");
    }

    // The name is appended without a slash: mnt("0") is the sibling folder /mnt0, not a folder
    // inside /mnt.
    QString mnt(const QString& name = "") { return disks.path("/mnt" + name); }

    // One line per disk, "uuid device folder", in the list's order, so that one comparison checks
    // content and order together and a failure prints both lists.
    static QStringList summary(const QVector<UPanInfo>& list)
    {
        QStringList out;
        for (const UPanInfo& i : list)
            out << i.uuid + " " + i.device + " " + i.mountPath;
        return out;
    }
    // The list carried by announcement i, counted from 0. The index must exist, so tests assert
    // the spy's size first.
    static QVector<UPanInfo> announced(const QSignalSpy& spy, int i)
    {
        return spy.at(i).at(0).value<QVector<UPanInfo>>();
    }

    // Outlives the watchers, which are locals of the test bodies and are destroyed before the
    // fixture.
    FakeDisks disks;
};

TEST_F(DiskWatcherTest, SkipsTheSystemDiskAndMountsAPluggedDiskOnTheFirstPass)
{
    systemDisk();
    disks.addWholeDisk("b8:16");
    disks.addPartition("b8:17", "1234-ABCD", "sdb1", "vfat", 50, "USBDISK");
    disks.putOnDisk("sdb1", "old.txt");
    // A mount left from an earlier run and the system's own.
    disks.addMount("/dev/sdc1", mnt("0"));

    DiskManager watcher;
    EXPECT_TRUE(watcher.skipList.contains("b8:1"));
    EXPECT_TRUE(watcher.skipList.contains("b8:2"));
    // At age 50 this file is younger than the ext4 root at 1000, so the constructor leaves it for
    // the first pass.
    EXPECT_FALSE(watcher.skipList.contains("b8:17"));
    // The stale mount goes at construction ("/mnt" names the /mnt0 line too: one vain umount of /mnt).
    EXPECT_EQ(disks.callsOf("umount").join("|"), "umount " + mnt() + "|umount " + mnt("0"));
    EXPECT_TRUE(mmtest::waitUntil([&] { return !disks.mounts().join("\n").contains(mnt("0")); }, 5000));

    // Attached after construction, so it counts what the passes announce.
    QSignalSpy spy(&watcher, &DiskManager::diskInfoChange);
    watcher.pollOnce();
    ASSERT_EQ(spy.size(), 1);
    const QVector<UPanInfo> list = announced(spy, 0);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].uuid, "1234-ABCD");
    EXPECT_EQ(list[0].device, "/dev/sdb1") << "the system's name of the node, outside the test root";
    EXPECT_EQ(list[0].label, "USBDISK");
    EXPECT_EQ(list[0].bus, "usb");
    EXPECT_EQ(list[0].mountPath, mnt());
    // These two stay empty in the announced entry, although the fake partition was given the type
    // vfat.
    EXPECT_TRUE(list[0].pathId.isEmpty());
    EXPECT_TRUE(list[0].fsType.isEmpty());
    EXPECT_TRUE(watcher.skipList.contains("b8:0")) << "a file without a uuid is never read again";
    EXPECT_TRUE(watcher.skipList.contains("b8:16"));
    EXPECT_EQ(disks.callsOf("mount"), QStringList{"mount /dev/sdb1 " + mnt()});
    EXPECT_TRUE(disks.mounts().contains("/dev/sdb1 " + mnt() + " vfat rw 0 0"));
    EXPECT_EQ(FakeDisks::filesBelow(mnt()), QStringList{"old.txt"});
    EXPECT_EQ(watcher.getMountPath(), QStringList{mnt()});

    // A pass that changes nothing announces nothing and mounts nothing.
    watcher.pollOnce();
    EXPECT_EQ(spy.size(), 1);
    EXPECT_EQ(disks.callsOf("mount").size(), 1);
    // Matching "sda" covers the whole disk and both its partitions, in mount and umount calls
    // alike.
    for (const QString& c : disks.calls())
        EXPECT_FALSE(c.contains("sda")) << c.toStdString();
}

// Without an ext4 root there is no age to compare with, so what is present at construction counts
// as the system's, even the vfat partition of age 50.
TEST_F(DiskWatcherTest, WithoutAnExt4PartitionEveryFilePresentIsSkippedAndALaterDiskMounts)
{
    disks.addWholeDisk("b8:0", 1000);
    disks.addPartition("b8:1", "SYS-XFS", "sda1", "xfs", 1000);
    disks.addPartition("b8:17", "1234-ABCD", "sdb1", "vfat", 50);

    DiskManager watcher;
    // b8:0, b8:1 and b8:17.
    EXPECT_EQ(watcher.skipList.size(), 3);
    QSignalSpy spy(&watcher, &DiskManager::diskInfoChange);
    watcher.pollOnce();
    EXPECT_EQ(spy.size(), 0) << "a disk plugged before the start is skipped for the run";
    EXPECT_TRUE(disks.callsOf("mount").isEmpty());

    // This file name was not there at construction, so it is not on the skip list.
    disks.addPartition("b8:33", "5678-EF01", "sdc1", "vfat", 1);
    watcher.pollOnce();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(summary(announced(spy, 0)), QStringList{"5678-EF01 /dev/sdc1 " + mnt()});
}

// The skip list holds file names, that is device numbers, and not contents. A name once on it
// stays skipped whatever the file says later.
TEST_F(DiskWatcherTest, AFileWithoutAUuidStaysSkippedWhenItLaterNamesOne)
{
    systemDisk();
    disks.addWholeDisk("b8:16");
    DiskManager watcher;
    QSignalSpy spy(&watcher, &DiskManager::diskInfoChange);
    watcher.pollOnce();
    EXPECT_TRUE(watcher.skipList.contains("b8:16"));
    // Another disk gets the same device numbers, this time a partition with a file system.
    disks.addPartition("b8:16", "9999-0000", "sdb", "vfat", 1);
    watcher.pollOnce();
    EXPECT_EQ(spy.size(), 0);
    EXPECT_TRUE(disks.callsOf("mount").isEmpty());
}

TEST_F(DiskWatcherTest, OneUuidInTwoFilesTakesTheNewestFile)
{
    systemDisk();
    disks.addPartition("b8:17", "1234-ABCD", "sdb1", "vfat", 60, "OLDER", "usb");
    // Age 10 against 60 makes this the newer file. Both carry the same uuid, so the list must hold
    // one entry and not two.
    disks.addPartition("b8:33", "1234-ABCD", "sdc1", "vfat", 10, "NEWER", "usb");
    DiskManager watcher;
    QSignalSpy spy(&watcher, &DiskManager::diskInfoChange);
    watcher.pollOnce();
    ASSERT_EQ(spy.size(), 1);
    const QVector<UPanInfo> list = announced(spy, 0);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].label, "NEWER");
    EXPECT_EQ(list[0].device, "/dev/sdc1") << "the link names the node";
}

// Two orders are at work. The list goes up by uuid, while folders are handed out from the largest
// uuid down: 2222-BBBB gets /mnt, then 1111-AAAA gets /mnt0.
TEST_F(DiskWatcherTest, NewPartitionsAreListedByUuidAndTheLargestTakesTheFirstFreeFolder)
{
    systemDisk();
    disks.addPartition("b8:17", "2222-BBBB", "sdb1", "vfat", 20);
    disks.addPartition("b8:33", "1111-AAAA", "sdc1", "vfat", 10);
    DiskManager watcher;
    QSignalSpy spy(&watcher, &DiskManager::diskInfoChange);
    watcher.pollOnce();
    ASSERT_EQ(spy.size(), 1) << "one announcement for the pass";
    EXPECT_EQ(summary(announced(spy, 0)),
              (QStringList{"1111-AAAA /dev/sdc1 " + mnt("0"), "2222-BBBB /dev/sdb1 " + mnt()}));

    // A third one comes after the listed ones and takes the next free folder.
    disks.addPartition("b8:49", "0000-CCCC", "sdd1", "exfat", 1);
    watcher.pollOnce();
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(summary(announced(spy, 1)), (QStringList{"1111-AAAA /dev/sdc1 " + mnt("0"),
                                                       "2222-BBBB /dev/sdb1 " + mnt(), "0000-CCCC /dev/sdd1 " + mnt("1")}));
}

TEST_F(DiskWatcherTest, SixPartitionsShareTheLastFolder)
{
    systemDisk();
    const QStringList nodes{"sdb1", "sdc1", "sdd1", "sde1", "sdf1", "sdg1"};
    // For i = 0 this gives b8:17 with 1111-0000, for i = 5 b8:97 with 6666-0000; arg replaces
    // every %1 in the pattern.
    for (int i = 0; i < 6; ++i)
        disks.addPartition(QString("b8:%1").arg(17 + 16 * i), QString("%1%1%1%1-0000").arg(i + 1), nodes[i]);
    DiskManager watcher;
    QSignalSpy spy(&watcher, &DiskManager::diskInfoChange);
    watcher.pollOnce();
    ASSERT_EQ(spy.size(), 1);
    QStringList points;
    for (const UPanInfo& i : announced(spy, 0))
        points << i.mountPath;
    // From the largest uuid down: 6666 takes /mnt, 5555 /mnt0, 4444 /mnt1, 3333 /mnt2 and 2222
    // /mnt3. No folder is left for 1111, so it goes onto /mnt3 as well.
    EXPECT_EQ(points, (QStringList{mnt("3"), mnt("3"), mnt("2"), mnt("1"), mnt("0"), mnt()}));
    EXPECT_EQ(watcher.get_efficientMountPath(), mnt("3"));
}

TEST_F(DiskWatcherTest, APulledDiskIsUnmountedAndTheShorterListAnnounced)
{
    systemDisk();
    disks.addPartition("b8:17", "2222-BBBB", "sdb1", "vfat", 20);
    disks.addPartition("b8:33", "1111-AAAA", "sdc1", "vfat", 10);
    DiskManager watcher;
    QSignalSpy spy(&watcher, &DiskManager::diskInfoChange);
    watcher.pollOnce();
    mmtest::writeFile(mnt() + "/written.jpg", "jpeg");

    disks.pull("b8:17", "2222-BBBB");
    watcher.pollOnce();
    ASSERT_EQ(spy.size(), 2);
    // The remaining disk keeps /mnt0 and does not move to the freed /mnt.
    EXPECT_EQ(summary(announced(spy, 1)), QStringList{"1111-AAAA /dev/sdc1 " + mnt("0")});
    // The unmount names the device and not the folder.
    EXPECT_TRUE(disks.callsOf("umount").contains("umount /dev/sdb1"));
    // An unmount a loaded machine made late still ends, the files carried after the line.
    EXPECT_TRUE(mmtest::waitUntil([&] { return FakeDisks::filesBelow(mnt()).isEmpty(); }, 5000)) << "the disk took its files along";
    EXPECT_EQ(FakeDisks::filesBelow(disks.path("/disks/sdb1")), QStringList{"written.jpg"});

    // Only the link goes (its udev file stays): the disk is gone as well.
    disks.pull("b8:none", "1111-AAAA");
    watcher.pollOnce();
    ASSERT_EQ(spy.size(), 3);
    EXPECT_TRUE(announced(spy, 2).isEmpty()) << "the last disk gone: an empty list";
    EXPECT_TRUE(disks.callsOf("umount").contains("umount /dev/sdc1"));
    EXPECT_TRUE(mmtest::waitUntil([&] { return !disks.mounts().join("\n").contains("/mnt"); }, 5000));
}

// An unmount is given 200 ms. A pulled disk whose unmount ran out of time would stay mounted on its
// folder for good: the next passes unmount it, and leave alone a disk plugged in under its node.
TEST_F(DiskWatcherTest, APulledDiskWhoseUnmountRanOutOfTimeIsUnmountedOnTheNextPasses)
{
    DiskManager::umountWaitMs = 1000;  // short of the stand-in's hang of 3 s
    systemDisk();
    disks.addPartition("b8:17", "2222-BBBB", "sdb1", "vfat", 20);
    DiskManager watcher;
    QSignalSpy spy(&watcher, &DiskManager::diskInfoChange);
    // The space after the node keeps a longer name such as /dev/sdb10 from matching.
    const auto mounted = [&] { return disks.mounts().join("\n").contains("/dev/sdb1 "); };
    // Counts attempts, including those that ran out of time.
    const auto unmounts = [&] { return disks.callsOf("umount").count("umount /dev/sdb1"); };
    watcher.pollOnce();
    ASSERT_TRUE(mounted());

    disks.set("umount-hang");
    disks.pull("b8:17", "2222-BBBB");
    watcher.pollOnce();
    ASSERT_EQ(spy.size(), 2);
    EXPECT_TRUE(announced(spy, 1).isEmpty()) << "the pulled disk leaves the list at once";
    EXPECT_TRUE(mounted()) << "the unmount ran out of time";
    // The disk has already left the list, so this retry shows that the watcher remembers the
    // unfinished unmount apart from it.
    watcher.pollOnce();
    EXPECT_EQ(unmounts(), 2) << "tried again on the next pass";
    disks.set("umount-hang", false);
    QThread::msleep(100);
    watcher.pollOnce();
    EXPECT_TRUE(mmtest::waitUntil([&] { return !mounted(); }, 5000));
    watcher.pollOnce();
    // Two attempts hung and the third went through, so the fourth pass has nothing left to
    // unmount.
    EXPECT_EQ(unmounts(), 3) << "nothing more once it is gone";
    // One announcement for the plug and one for the pull; the retries are silent.
    EXPECT_EQ(spy.size(), 2);

    // Pulled again while unmounts hang, and another disk plugged in under the same node: once
    // it is listed, its mount stays.
    disks.addPartition("b8:17", "2222-BBBB", "sdb1", "vfat", 20);
    watcher.pollOnce();
    ASSERT_TRUE(mounted());
    disks.set("umount-hang");
    disks.pull("b8:17", "2222-BBBB");
    watcher.pollOnce();
    // New device numbers and a new uuid, but the old node. The pending unmount goes by /dev/sdb1,
    // so carrying it on would take this disk off its folder.
    disks.addPartition("b8:18", "3333-CCCC", "sdb1", "vfat", 20);
    watcher.pollOnce();
    disks.set("umount-hang", false);
    QThread::msleep(100);
    // The last announcement is read, since the number of passes that announced is not fixed here.
    const QStringList listed = summary(announced(spy, spy.size() - 1));
    ASSERT_EQ(listed.size(), 1);
    ASSERT_TRUE(listed.first().startsWith("3333-CCCC /dev/sdb1 ")) << listed.first().toStdString();
    // Everything from the third field on is the folder. It is taken from the list because the old
    // disk may still hold /mnt when the new one is mounted.
    const QString newMount = "/dev/sdb1 " + listed.first().section(' ', 2);
    ASSERT_TRUE(disks.mounts().join("\n").contains(newMount)) << disks.mounts().join("\n").toStdString();
    // Earlier attempts are in the count already, so only its growth matters. A forgotten retry
    // would show within the next three passes.
    const int before = unmounts();
    for (int i = 0; i < 3; ++i)
        watcher.pollOnce();
    EXPECT_EQ(unmounts(), before) << "the new disk is not unmounted";
    EXPECT_TRUE(disks.mounts().join("\n").contains(newMount)) << disks.mounts().join("\n").toStdString();
}

// The uuid is the same and only the node changes. That alone must count as a change: the disk is
// mounted from the new node, on the same folder, and announced.
TEST_F(DiskWatcherTest, ADiskUnderANewNodeIsMountedAgain)
{
    systemDisk();
    disks.addPartition("b8:17", "1234-ABCD", "sdb1");
    DiskManager watcher;
    QSignalSpy spy(&watcher, &DiskManager::diskInfoChange);
    watcher.pollOnce();
    disks.renode("1234-ABCD", "sdc1");
    watcher.pollOnce();
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(summary(announced(spy, 1)), QStringList{"1234-ABCD /dev/sdc1 " + mnt()});
    EXPECT_EQ(disks.callsOf("mount").last(), "mount /dev/sdc1 " + mnt());
}

TEST_F(DiskWatcherTest, AMountThatFailsOrHangsIsRetriedEveryPassWithoutAnAnnouncement)
{
    systemDisk();
    disks.addPartition("b8:17", "1234-ABCD", "sdb1");
    DiskManager watcher;
    QSignalSpy spy(&watcher, &DiskManager::diskInfoChange);

    disks.set("mount-fail");
    watcher.pollOnce();
    watcher.pollOnce();
    EXPECT_EQ(spy.size(), 0);
    // One attempt for each pass, with no giving up after the first failure.
    EXPECT_EQ(disks.callsOf("mount").size(), 2);
    EXPECT_TRUE(watcher.getMountPath().isEmpty());

    disks.set("mount-fail", false);
    disks.set("mount-hang");
    QElapsedTimer t;
    t.start();
    watcher.pollOnce();
    EXPECT_GE(t.elapsed(), 1900) << "the mount is waited for 2 s";
    EXPECT_LT(t.elapsed(), 3000) << "and no longer";
    EXPECT_EQ(spy.size(), 0);
    {
        // The list is read under the watcher's mutex, in a block of its own so that the lock is
        // released before the next pollOnce. A pass needing the same mutex would otherwise wait
        // for ever.
        QMutexLocker lock(&watcher.mutex);
        EXPECT_TRUE(watcher.upanInfos.isEmpty());
    }

    disks.set("mount-hang", false);
    QThread::msleep(1200);  // the killed stand-in's sleep is over
    watcher.pollOnce();
    // The failed passes left no entry behind, so the disk still counts as new and its first good
    // mount is announced.
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(summary(announced(spy, 0)), QStringList{"1234-ABCD /dev/sdb1 " + mnt()});
}

TEST_F(DiskWatcherTest, AMountOnAnotherFolderIsNotTakenForTheAskedOne)
{
    systemDisk();
    disks.addPartition("b8:17", "1234-ABCD", "sdb1");
    DiskManager watcher;
    // The device is already on /mnt0; mounting it on /mnt fails.
    disks.addMount("/dev/sdb1", mnt("0"));
    disks.set("mount-fail");
    EXPECT_FALSE(watcher.mountCommand("/dev/sdb1", mnt()));
}

TEST_F(DiskWatcherTest, TheLoopAnnouncesToTheGuiThreadQueuedAndStopWaitsForThePass)
{
    systemDisk();
    DiskManager watcher;
    QObject receiver;
    QVector<UPanInfo> got;
    QThread* gotIn = nullptr;
    // The receiver belongs to the test's thread and the signal comes from the loop's, so Qt queues
    // the call. It runs while waitUntil handles events, which is why got and gotIn need no lock.
    QObject::connect(&watcher, &DiskManager::diskInfoChange, &receiver, [&](QVector<UPanInfo> list) {
        got = list;
        gotIn = QThread::currentThread();
    });
    watcher.start();
    // Added after construction and start, so it is the loop that has to find it.
    disks.addPartition("b8:17", "1234-ABCD", "sdb1");
    ASSERT_TRUE(mmtest::waitUntil([&] { return !got.isEmpty(); }, 5000));
    EXPECT_EQ(gotIn, QThread::currentThread()) << "the list arrives in the receiver's thread";
    EXPECT_EQ(summary(got), QStringList{"1234-ABCD /dev/sdb1 " + mnt()});

    // A pass under way (a hanging mount) is finished before stop returns.
    disks.set("mount-hang");
    disks.addPartition("b8:33", "5678-EF01", "sdc1");
    // The second mount call in the log shows that the pass is inside the hanging mount; stopping
    // earlier could miss it.
    ASSERT_TRUE(mmtest::waitUntil([&] { return disks.callsOf("mount").size() == 2; }, 5000));
    QElapsedTimer t;
    t.start();
    watcher.stop();
    // The mount is waited for 2 s, and part of that is gone before the timer starts, hence the
    // lower bound of 1500. A stop that did not wait would return almost at once.
    EXPECT_GE(t.elapsed(), 1500);
    EXPECT_TRUE(watcher.future.isFinished());
    const int calls = disks.calls().size();
    QThread::msleep(300);
    EXPECT_EQ(disks.calls().size(), calls) << "no pass after stop";
}

} // namespace
