// A download that fails half-way leaves the program folder as it was: the package of earlier
// survives byte for byte, no backup is made or removed, no temporary file stays behind.
#include "archive/versiondownloaddialog.h"
#include "downloadrig.h"
#include "support/appliance.h"
#include "support/loglines.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStorageInfo>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace dltest;

namespace {

const QByteArray kEarlier = "the package of earlier\n";

QByteArray listingNaming(const QString& package)
{
    return fixture("base_monitor.html").replace("V17.6.rar", package.toLatin1());
}

// A folder marked immutable while it lives: the file system refuses to rename it, even to root.
class Immutable {
public:
    explicit Immutable(const QString& path)
        : path_(QFile::encodeName(path))
    {
        set_ = flip(true);
    }
    ~Immutable()
    {
        if (set_)
            flip(false);
    }
    bool set() const { return set_; }

private:
    bool flip(bool on)
    {
        const int fd = ::open(path_.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0)
            ::close(fd);
        return done;
    }
    QByteArray path_;
    bool set_ = false;
};

} // namespace

class DownloadFailureTest : public DownloadTest {
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        mmtest::writeFile("newupdate.tar.gz", kEarlier);
        mmtest::writeFile(backupFolder() + "/bin-ZAV-2026-01-02-03:04:05.tar.gz", "earlier backup");
    }

    // The last panel's text after choosing V17.9.tar.gz in a fresh dialog (YES to the question).
    QString downloadV179()
    {
        VersionDownloadDialog d;
        EXPECT_TRUE(d.waitForListings());
        d.show();
        EXPECT_EQ(d.packageLists.size(), 1);
        PanelAnswerer answers(&d, 1);
        choose(d, QStringLiteral("V17.9.tar.gz"));
        return answers.texts.value(answers.texts.size() - 1);
    }

    void expectNothingChanged()
    {
        EXPECT_EQ(mmtest::readFile("newupdate.tar.gz"), kEarlier);
        EXPECT_EQ(newupdateFiles(), QStringList{"newupdate.tar.gz"});
        EXPECT_EQ(backups(), QStringList{"bin-ZAV-2026-01-02-03:04:05.tar.gz"});
        EXPECT_TRUE(QDir(programFolder()).entryList({".download-*"}, QDir::Files | QDir::Hidden).isEmpty());
    }
};

// A body cut short, one whose end the server does not mark (a cut one would look the same), one
// that says it is larger than the bound and one that grows beyond it: each is a failure that
// changes nothing.
TEST_F(DownloadFailureTest, ABodyCutShortOrNotProvablyWholeOrTooLargeIsAFailure)
{
    DL_NEED_NETWORK();
    const qint64 savedMax = VersionDownloadDialog::maxPackageBytes;
    VersionDownloadDialog::maxPackageBytes = 1024 * 1024;
    for (const char* mode : {"length", "chunked", "nolength", "huge", "bigchunked"}) {
        SCOPED_TRACE(mode);
        // It serves a listing that names V17.9.tar.gz.
        const QString listing = mmtest::writeFile(sysroot_.path() + QStringLiteral("/cut_listing.html"), listingNaming("V17.9.tar.gz"));
        QProcess server;
        server.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(MM_DOWNLOAD_FIXTURES "/../cutserver.py"), listing, QString::fromLatin1(mode)});
        ASSERT_TRUE(server.waitForStarted(5000));
        ASSERT_TRUE(server.waitForReadyRead(5000)) << server.readAllStandardError().toStdString();
        EXPECT_EQ(downloadV179(), QStringLiteral("下载失败"));
        expectNothingChanged();
        server.kill();
        server.waitForFinished(3000);
        QFile::remove(listing);
    }
    VersionDownloadDialog::maxPackageBytes = savedMax;
}

// A disk without room beyond what is kept free for the pictures and databases: the backup that
// must come before the package cannot be made, so not a byte of the package is fetched, and the
// operator reads why. (A package larger than the room left beside the backup: the program disk
// test.)
TEST_F(DownloadFailureTest, ADiskWithoutRoomFetchesNothingAndSaysWhy)
{
    DL_NEED_NETWORK();
    mmtest::LogLines log;
    const qint64 savedReserve = VersionDownloadDialog::diskReserveBytes;
    VersionDownloadDialog::diskReserveBytes = QStorageInfo(programFolder()).bytesAvailable() + (qint64(1) << 30);
    FixtureServer server;
    ASSERT_TRUE(server.listen());
    server.set("/monitor/", listingNaming("V17.9.tar.gz"));
    server.set("/monitor/V17.9.tar.gz", QByteArray(300 * 1024, 'p'));
    EXPECT_EQ(downloadV179(), QStringLiteral("备份空间不足\n更新包未保存"));
    VersionDownloadDialog::diskReserveBytes = savedReserve;
    EXPECT_FALSE(server.requested().contains("/monitor/V17.9.tar.gz"));
    EXPECT_EQ(log.count(QStringLiteral("no room for the backup of the program folder")), 1);
    expectNothingChanged();
}

TEST_F(DownloadFailureTest, APackageThatDoesNotArriveInTimeIsAFailure)
{
    DL_NEED_NETWORK();
    VersionDownloadDialog::downloadWaitMs = 500;  // 30 s on the appliance
    FixtureServer server;
    ASSERT_TRUE(server.listen());
    server.set("/monitor/", listingNaming("V17.9.tar.gz"));
    server.addSilentPath("/monitor/V17.9.tar.gz");
    VersionDownloadDialog d;
    ASSERT_TRUE(d.waitForListings());
    d.show();
    ASSERT_EQ(d.packageLists.size(), 1);
    PanelAnswerer answers(&d, 1);
    QElapsedTimer t;
    t.start();
    choose(d, QStringLiteral("V17.9.tar.gz"));
    EXPECT_GE(t.elapsed(), 450);  // a coarse timer may end up to 5 % early
    EXPECT_LT(t.elapsed(), 2500);
    EXPECT_EQ(answers.texts.last(), QStringLiteral("下载失败"));
    expectNothingChanged();
}

// Run in a child under a file size limit below the package's size (the parent below): every
// write beyond the limit fails, as on a full disk.
TEST_F(DownloadFailureTest, ChildWritingUnderAFileSizeLimit)
{
    const QByteArray folder = qgetenv("MM_DL_CHILD_PROGRAM");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by WriteFailureLeavesTheEarlierPackage";
    DL_NEED_NETWORK();
    // This child's program folder is the parent's.
    QFile::remove(backupFolder() + "/bin-ZAV");
    ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(folder), backupFolder() + "/bin-ZAV"));
    FixtureServer server;
    ASSERT_TRUE(server.listen());
    server.set("/monitor/", listingNaming("V17.9.tar.gz"));
    server.set("/monitor/V17.9.tar.gz", QByteArray(1024 * 1024, 'p'));
    EXPECT_EQ(downloadV179(), QStringLiteral("下载失败"));
}

TEST_F(DownloadFailureTest, WriteFailureLeavesTheEarlierPackage)
{
    if (!qEnvironmentVariableIsEmpty("MM_DL_CHILD_PROGRAM"))
        GTEST_SKIP();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MM_DL_CHILD_PROGRAM"), programFolder());
    // The backup of earlier lies in the child's own system root; here only the program folder
    // is shared.
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // 256 KiB: the 1 MiB package cannot be written; the signal of an oversize write is ignored
    // so that the write fails as on a full disk.
    child.start(QStringLiteral("bash"),
                {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 256; exec \"$0\" --gtest_filter=DownloadFailureTest.ChildWritingUnderAFileSizeLimit"),
                 QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    EXPECT_TRUE(out.contains("failed")) << out.toStdString();  // the write's failure, logged
    EXPECT_EQ(mmtest::readFile("newupdate.tar.gz"), kEarlier);
    EXPECT_EQ(newupdateFiles(), QStringList{"newupdate.tar.gz"});
    EXPECT_TRUE(QDir(programFolder()).entryList({".download-*"}, QDir::Files | QDir::Hidden).isEmpty());
}

// The new package takes its name as the earlier ones go, in one switch: when a rename of it is
// refused (here a folder by the new package's name that cannot be moved), the earlier package
// (another kind) is where it was, whole, and no part is left.
TEST_F(DownloadFailureTest, ARefusedRenameLeavesTheEarlierPackage)
{
    DL_NEED_NETWORK();
    ASSERT_TRUE(QFile::remove(QStringLiteral("newupdate.tar.gz")));
    mmtest::writeFile("newupdate.rar", kEarlier);
    mmtest::writeFile("newupdate.tar.gz/inside", "in the way");
    const Immutable inTheWay(programFolder() + QStringLiteral("/newupdate.tar.gz"));
    if (!inTheWay.set())
        GTEST_SKIP() << "the file system keeps no immutable flag";
    FixtureServer server;
    ASSERT_TRUE(server.listen());
    server.set("/monitor/", listingNaming("V17.9.tar.gz"));
    server.set("/monitor/V17.9.tar.gz", QByteArray(300 * 1024, 'p'));
    EXPECT_EQ(downloadV179(), QStringLiteral("下载失败"));
    EXPECT_EQ(mmtest::readFile("newupdate.rar"), kEarlier);
    EXPECT_EQ(newupdateFiles(), QStringList({"newupdate.rar", "newupdate.tar.gz"}));
    EXPECT_TRUE(QDir(programFolder()).entryList({".download-*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}
