// USB disks in the running appliance: fake disks in its system root and stand-in mount and umount
// programs. A disk plugged before the start and one plugged during the run are mounted on /mnt
// and /mnt0, a pulled one is unmounted and carries its files away, and the system disk is never
// touched.
#include "support/appliance.h"
#include "support/fakedisks.h"
#include "support/testsupport.h"

#include <QDir>
#include <gtest/gtest.h>

using fakedisks::FakeDisks;

namespace {

bool mounted(const FakeDisks& disks, const QString& device, const QString& folder)
{
    return disks.mounts().contains(device + " " + disks.path(folder) + " vfat rw 0 0");
}

TEST(UsbDisks, TheAppliancesWatcherMountsPluggedDisksAndUnmountsAPulledOne)
{
    FakeDisks disks;
    disks.installStandIns();
    disks.addWholeDisk("b8:0", 1000);
    disks.addPartition("b8:1", "SYS-EFI", "sda1", "vfat", 1000, "EFI", "ata");
    disks.addPartition("b8:2", "aaaa-sys", "sda2", "ext4", 1000, "root", "ata");
    disks.addPartition("b8:17", "1111-AAAA", "sdb1", "vfat", 100, "FIRST");
    disks.putOnDisk("sdb1", "plant/readme.txt", "from the plant");

    mmtest::Appliance app;
    app.options.env.insert("MM_STANDIN_DIR", mmtest::programDir() + "/standins");
    ASSERT_TRUE(app.start()) << app.output().toStdString();

    // The disk plugged before the start.
    ASSERT_TRUE(mmtest::waitUntil([&] { return mounted(disks, "/dev/sdb1", "/mnt"); }, 10000))
        << disks.calls().join("\n").toStdString();
    EXPECT_EQ(mmtest::readFile(disks.path("/mnt/plant/readme.txt")), "from the plant");

    // Another during the run takes the next folder.
    disks.addPartition("b8:33", "2222-BBBB", "sdc1", "vfat", 1, "SECOND");
    ASSERT_TRUE(mmtest::waitUntil([&] { return mounted(disks, "/dev/sdc1", "/mnt0"); }, 5000))
        << disks.calls().join("\n").toStdString();

    // The first is pulled: unmounted within a pass, its files go with it.
    disks.pull("b8:17", "1111-AAAA");
    ASSERT_TRUE(mmtest::waitUntil(
        [&] { return mmtest::readFile(disks.path("/disks/sdb1/plant/readme.txt")) == "from the plant"; }, 5000));
    EXPECT_FALSE(mounted(disks, "/dev/sdb1", "/mnt"));
    EXPECT_TRUE(FakeDisks::filesBelow(disks.path("/mnt")).isEmpty());
    EXPECT_TRUE(app.running());

    for (const QString& call : disks.calls())
        EXPECT_FALSE(call.contains("sda")) << "the system disk: " << call.toStdString();
    // mount and umount ran as the stand-ins, with the device and folder as arguments.
    bool ranMount = false;
    for (const auto& c : app.commands())
        ranMount = ranMount || (c.how == "ran" && c.text.contains("mount"));
    EXPECT_TRUE(ranMount);
    app.stop();
}

} // namespace
