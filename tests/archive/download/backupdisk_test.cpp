// The backup of the program folder after a download, on a small program disk of its own: a tmpfs
// mounted over the system root's /root in a mount namespace of the test's own (the test program
// runs again under `unshare -m --propagation private`; the host's mounts are never touched). The
// disk never runs below its reserve, a backup that fails or is cut short costs neither the earlier
// backup nor is it reported as a finished download, and a backup that fits replaces the earlier one.
#include "archive/versiondownloaddialog.h"
#include "downloadrig.h"
#include "core/globals.h"
#include "support/appliance.h"
#include "support/loglines.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <atomic>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

using namespace dltest;

namespace {

const char* kChildEnv = "MM_BACKUP_DISK_PARENT_NS";  // the mount namespace the child must not be in
const qint64 MiB = qint64(1) << 20;
const qint64 kDiskBytes = 16 * MiB;
const qint64 kReserve = 2 * MiB;
const QString kEarlierBackup = QStringLiteral("bin-ZAV-2026-01-02-03:04:05.tar.gz");
const QByteArray kEarlierPackage = "the package of earlier\n";

QString mountNamespace()
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/ns/mnt"));
}

QByteArray randomBytes(qint64 n, quint32 seed)
{
    QByteArray b(int(n), Qt::Uninitialized);
    QRandomGenerator g(seed);
    g.fillRange(reinterpret_cast<quint32*>(b.data()), int(n / 4));
    return b;
}

qint64 freeBytes(const QString& path)
{
    struct statvfs s;
    return ::statvfs(QFile::encodeName(path).constData(), &s) == 0 ? qint64(s.f_bavail) * qint64(s.f_frsize) : -1;
}

// The least room the disk had while it lived, looked at every millisecond from a thread of its own.
class FreeWatch {
public:
    explicit FreeWatch(const QString& path) : path_(path), least_(freeBytes(path))
    {
        thread_ = std::thread([this] {
            while (!done_) {
                least_ = qMin<qint64>(least_, freeBytes(path_));
                ::usleep(1000);
            }
        });
    }
    ~FreeWatch() { stop(); }
    qint64 stop()
    {
        if (thread_.joinable()) {
            done_ = true;
            thread_.join();
        }
        return least_;
    }

private:
    QString path_;
    std::atomic<qint64> least_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace

// The cases, run in the child below.
class BackupDiskTest : public DownloadTest {
protected:
    void SetUp() override
    {
        const QByteArray parent = qgetenv(kChildEnv);
        if (parent.isEmpty())
            GTEST_SKIP() << "run by BackupOnASmallProgramDisk.InAMountNamespaceOfItsOwn";
        // Never a mount in the namespace the test was started in.
        ASSERT_NE(mountNamespace(), QString::fromLocal8Bit(parent));
        DownloadTest::SetUp();
        disk_ = backupFolder();
        VersionDownloadDialog::diskReserveBytes = kReserve;
    }
    void TearDown() override
    {
        if (mounted_)
            ::umount2(QFile::encodeName(disk_).constData(), MNT_DETACH);
        if (!qEnvironmentVariableIsEmpty(kChildEnv))
            DownloadTest::TearDown();
    }

    // A fresh program disk: the program folder with `pictures` bytes of pictures that do not
    // compress, its package and backup of earlier.
    void freshDisk(qint64 pictures)
    {
        if (mounted_)
            ASSERT_EQ(::umount2(QFile::encodeName(disk_).constData(), MNT_DETACH), 0);
        QFile::remove(disk_ + "/bin-ZAV");  // the link to the test's program folder
        ASSERT_EQ(::mount("tmpfs", QFile::encodeName(disk_).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                          QByteArray("size=" + QByteArray::number(kDiskBytes)).constData()),
                  0)
            << std::strerror(errno);
        mounted_ = true;
        mmtest::writeFile(programFolder() + "/mouldmonitor", "program");
        mmtest::writeFile(programFolder() + "/alarmimage/camera1/detect1/NG/pictures.bin", randomBytes(pictures, 7));
        mmtest::writeFile(programFolder() + "/newupdate.tar.gz", kEarlierPackage);
        earlierBackup_ = randomBytes(256 * 1024, 9);
        mmtest::writeFile(disk_ + "/" + kEarlierBackup, earlierBackup_);
    }
    QString programFolder() const { return disk_ + "/bin-ZAV"; }
    QStringList backupsOnDisk() const
    {
        return QDir(disk_).entryList({"bin-ZAV-*"}, QDir::Files);
    }
    QStringList temporaryFiles() const
    {
        return QDir(disk_).entryList({".bin-ZAV-*"}, QDir::Files | QDir::Hidden)
            + QDir(programFolder()).entryList({".download-*"}, QDir::Files | QDir::Hidden);
    }

    QString disk_;
    bool mounted_ = false;
    QByteArray earlierBackup_;
};

TEST_F(BackupDiskTest, TheBackupNeverFillsTheDiskNorCostsTheEarlierOne)
{
    DL_NEED_NETWORK();
    const QByteArray package = randomBytes(256 * 1024, 11);
    FixtureServer server;
    ASSERT_TRUE(server.listen());
    server.set("/monitor/", fixture("base_monitor.html").replace("V17.6.rar", "V17.9.tar.gz"));
    server.set("/monitor/V17.9.tar.gz", package);

    // A tar that finds the disk filled by something else meanwhile, and one killed half-way.
    const QByteArray fillsTheDisk = "#!/bin/sh\nhead -c 64M /dev/zero > \"$(dirname \"$2\")/filler\" 2>/dev/null\nexec /usr/bin/tar \"$@\"\n";
    const QByteArray killedHalfWay = "#!/bin/sh\nhead -c 1M /dev/urandom > \"$2\"\nkill -9 $$\n";
    const struct Case {
        const char* what;
        qint64 pictures;
        QByteArray tar;          // a stand-in, or the real tar
        qint64 cutBackup;        // bytes a backup cut short by a power cut left, 0 none
        qint64 packageRoom;      // room left for the package beside the backup; -1: all there is
        int resultRow;           // the result panel's text
        bool packageFetched;
        bool replaced;           // the new backup replaced the earlier one; else the earlier stays
    } cases[] = {
        {"fits", 4 * MiB, {}, 0, -1, 818, true, true},
        {"fits once a cut backup of earlier is gone", 4 * MiB, {}, 8 * MiB, -1, 818, true, true},
        {"no room for the backup beside the earlier one", 9 * MiB, {}, 0, -1, 859, false, false},
        {"no room for the package beside the backup", 4 * MiB, {}, 0, 100 * 1024, 819, true, false},
        // The package came whole: the panel says the backup failed, not the download.
        {"the disk fills meanwhile", 4 * MiB, fillsTheDisk, 0, -1, 976, true, false},
        {"tar killed half-way", 4 * MiB, killedHalfWay, 0, -1, 976, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshDisk(c.pictures);
        if (c.cutBackup)
            mmtest::writeFile(disk_ + "/" + VersionDownloadDialog::kBackupPartName, randomBytes(c.cutBackup, 3));
        QFile::remove(mmtest::programDir() + "/standins/tar");
        if (!c.tar.isEmpty())
            mmtest::installStandIn("tar", c.tar);
        server.clearRequested();
        VersionDownloadDialog::diskReserveBytes = kReserve;
        if (c.packageRoom >= 0)
            VersionDownloadDialog::diskReserveBytes =
                freeBytes(disk_) - VersionDownloadDialog::backupBytesBound(programFolder()) - c.packageRoom;
        const qint64 reserve = VersionDownloadDialog::diskReserveBytes;
        mmtest::LogLines log;

        VersionDownloadDialog d;
        ASSERT_TRUE(d.waitForListings());
        d.show();
        FreeWatch watch(disk_);
        PanelAnswerer answers(&d, 1);
        choose(d, "V17.9.tar.gz");
        const qint64 least = watch.stop();
        QFile::remove(disk_ + "/filler");

        EXPECT_EQ(answers.texts.value(answers.texts.size() - 1), gaLanStr[c.resultRow][gLan]);
        EXPECT_EQ(server.requested().contains("/monitor/V17.9.tar.gz"), c.packageFetched);
        if (c.tar != fillsTheDisk)
            EXPECT_GE(least, reserve) << "the disk ran below its reserve";
        if (c.packageRoom >= 0)
            EXPECT_EQ(log.count(QStringLiteral("a body of %1 bytes, more than the %2 taken").arg(package.size()).arg(c.packageRoom)), 1);
        EXPECT_EQ(temporaryFiles(), QStringList()) << "a cut backup or package stayed";
        const QStringList backups = backupsOnDisk();
        ASSERT_EQ(backups.size(), 1) << backups.join(' ').toStdString();
        if (c.replaced) {
            EXPECT_NE(backups.first(), kEarlierBackup);
            EXPECT_EQ(mmtest::readFile(programFolder() + "/newupdate.tar.gz"), package);
            QProcess tar;
            tar.start("/usr/bin/tar", {"-tzf", disk_ + "/" + backups.first()});
            ASSERT_TRUE(tar.waitForFinished(30000));
            EXPECT_EQ(tar.exitCode(), 0);
            EXPECT_TRUE(tar.readAllStandardOutput().contains("bin-ZAV/alarmimage/camera1/detect1/NG/pictures.bin"));
        } else {
            EXPECT_EQ(backups.first(), kEarlierBackup);
            EXPECT_EQ(mmtest::readFile(disk_ + "/" + kEarlierBackup), earlierBackup_) << "the earlier backup was harmed";
            EXPECT_EQ(mmtest::readFile(programFolder() + "/newupdate.tar.gz"), kEarlierPackage) << "the package took its place";
        }
    }
}

// Runs the cases above in a mount namespace of their own.
TEST(BackupOnASmallProgramDisk, InAMountNamespaceOfItsOwn)
{
    if (!qEnvironmentVariableIsEmpty(kChildEnv))
        GTEST_SKIP();
    if (QStandardPaths::findExecutable("unshare").isEmpty())
        GTEST_SKIP() << "unshare is not installed";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildEnv, mountNamespace());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("unshare", {"-m", "--propagation", "private", QCoreApplication::applicationFilePath(),
                            "--gtest_filter=BackupDiskTest.*"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    EXPECT_FALSE(out.contains("SKIPPED")) << out.toStdString();
}
