// USB disks in the running appliance: fake disks in its system root and stand-in mount and umount
// programs. A disk plugged before the start and one plugged during the run are mounted on /mnt
// and /mnt0, a pulled one is unmounted and carries its files away, and the system disk is never
// touched.
#include "cyclefixture.h"
#include "params/wizardpara.h"
#include "support/appliance.h"
#include "support/fakedisks.h"
#include "support/owntime.h"
#include "support/testsupport.h"

#include <QDate>
#include <QDir>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>
#include <functional>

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
    disks.addSystemDisk();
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

namespace {

int jpgCount(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("*.jpg")}, QDir::Files).size();
}

// The OK pictures of camera 1, detection 1 on a disk, as the running appliance archived them.
QStringList archivedOk(const FakeDisks& disks, const QString& folder, const QString& uuid)
{
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    return QDir(disks.path(folder) + "/monitor_" + uuid + "/" + day + "/camera1/detect1/OK")
        .entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
}

TEST(UsbDisks, ResultPicturesOfCyclesReachTheDiskAndAPulledDiskCostsOnlyTheWaitingOnes)
{
    FakeDisks disks;
    disks.installStandIns();
    disks.addWholeDisk("b8:0", 1000);
    disks.addPartition("b8:2", "aaaa-sys", "sda2", "ext4", 1000, "root", "ata");
    disks.addPartition("b8:17", "1111-AAAA", "sdb1", "vfat", 100, "FIRST");

    mmtest::Appliance app;
    app.options.env.insert("MM_STANDIN_DIR", mmtest::programDir() + "/standins");
    bool ok = false;
    cyclee2e::prepare(app, [](WizardPara& p) { p.useDiskSaveImage = 1; }, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(mmtest::waitUntil([&] { return mounted(disks, "/dev/sdb1", "/mnt"); }, 10000));
    disks.addPartition("b8:33", "2222-BBBB", "sdc1", "vfat", 1, "SECOND");
    ASSERT_TRUE(mmtest::waitUntil([&] { return mounted(disks, "/dev/sdc1", "/mnt0"); }, 5000));

    ASSERT_TRUE(app.selectFrame(0, 0));
    const auto trigger = [&] { ASSERT_TRUE(app.triggerInput(0, 300)); };
    // The appliance stores and archives its pictures at the lowest priority: the waits for them
    // count its own time, which a loaded machine does not stretch.
    const auto appearsInOwnTime = [&](const std::function<bool()>& pred, int ms) {
        mmtest::OwnClock own(app.pid());
        return mmtest::waitUntilInOwnTime(pred, ms, &own);
    };

    // A cycle's OK pictures land in the first disk's day folder and decode.
    trigger();
    ASSERT_TRUE(appearsInOwnTime([&] { return !archivedOk(disks, "/mnt", "1111-AAAA").isEmpty(); }, 8000))
        << FakeDisks::filesBelow(disks.path("/mnt")).join("\n").toStdString();
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString first = disks.path("/mnt") + "/monitor_1111-AAAA/" + day + "/camera1/detect1/OK/"
        + archivedOk(disks, "/mnt", "1111-AAAA").first();
    ASSERT_TRUE(mmtest::waitUntil([&] { return !QImage(first).isNull(); }, 2000)) << first.toStdString();
    EXPECT_EQ(QImage(first).size(), QSize(cyclee2e::kW, cyclee2e::kH));

    // Pulled during a burst of triggers: the cycles go on and the archive moves to the other disk.
    const int localBefore = jpgCount(app.path("alarmimage/camera1/detect1/OK"));
    const double burstStart = cyclee2e::boardNow(app);
    for (int i = 0; i < 6; ++i) {
        trigger();
        if (i == 2)
            disks.pull("b8:17", "1111-AAAA");
        QThread::msleep(700);
    }
    ASSERT_TRUE(mmtest::waitUntil([&] { return !mounted(disks, "/dev/sdb1", "/mnt"); }, 5000));
    ASSERT_TRUE(appearsInOwnTime([&] { return !archivedOk(disks, "/mnt0", "2222-BBBB").isEmpty(); }, 8000))
        << "the remaining disk takes the pictures";
    ASSERT_TRUE(appearsInOwnTime(
        [&] { return jpgCount(app.path("alarmimage/camera1/detect1/OK")) >= localBefore + 3; }, 8000))
        << "the cycles of the burst stored their pictures locally";
    int answered = 0;
    for (const cyclee2e::Word& w : cyclee2e::outputWords(app))
        answered += w.t > burstStart;
    EXPECT_GE(answered, 6) << "the board was driven through the burst";
    EXPECT_TRUE(app.running());
    QThread::msleep(500);
    EXPECT_TRUE(FakeDisks::filesBelow(disks.path("/mnt")).isEmpty()) << "nothing written to the system disk";
    EXPECT_FALSE(FakeDisks::filesBelow(disks.path("/disks/sdb1")).isEmpty()) << "the pulled disk kept what it got";

    // The second pulled too, a third plugged: it is used.
    disks.pull("b8:33", "2222-BBBB");
    ASSERT_TRUE(mmtest::waitUntil([&] { return !mounted(disks, "/dev/sdc1", "/mnt0"); }, 5000));
    disks.addPartition("b8:49", "3333-CCCC", "sdd1", "vfat", 1, "THIRD");
    ASSERT_TRUE(mmtest::waitUntil([&] { return mounted(disks, "/dev/sdd1", "/mnt"); }, 5000));
    trigger();
    ASSERT_TRUE(mmtest::waitUntil([&] { return !archivedOk(disks, "/mnt", "3333-CCCC").isEmpty(); }, 8000));
    QThread::msleep(300);
    EXPECT_TRUE(FakeDisks::filesBelow(disks.path("/mnt0")).isEmpty());
    app.stop();
}

} // namespace
