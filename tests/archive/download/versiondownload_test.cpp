// Downloading a package from Debian's nginx (autoindex on 127.0.0.1:10440 in the test's private
// network), through the real dialog with its panels answered; the program folder is the system
// root's /root/bin-ZAV, its backups land in the system root's /root.
#include "archive/versiondownloaddialog.h"
#include "downloadrig.h"
#include "platform/sys/commandrunner.h"
#include "support/appliance.h"
#include "support/testsupport.h"
#include "widgets/colorbutton.h"

#include <QButtonGroup>
#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace dltest;

namespace {

QByteArray randomBytes(int n, quint32 seed)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (int i = 0; i < n; ++i)
        b[i] = char(g.generate() & 0xff);
    return b;
}

bool sameBytes(const QString& a, const QString& b)
{
    return QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}) == 0;
}

QStringList tarListing(const QString& archive)
{
    QProcess p;
    p.start(QStringLiteral("tar"), {QStringLiteral("-tzf"), archive});
    p.waitForFinished(30000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Everything in the program folder (name -> checksum), to see that nothing changed.
QMap<QString, QByteArray> folderState(const QString& dir)
{
    QMap<QString, QByteArray> out;
    for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        QFile f(fi.filePath());
        out.insert(fi.fileName(), f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1) : "dir");
    }
    return out;
}

} // namespace

class NginxDownloadTest : public DownloadTest {
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        if (QStandardPaths::findExecutable(QStringLiteral("nginx"), {"/usr/sbin", "/usr/bin"}).isEmpty())
            GTEST_SKIP() << "nginx is not installed (scripts/deps)";
        package = randomBytes(300 * 1024, 45);
        nginx.put(QStringLiteral("plastic/V17.5.tar.gz"), package);
        nginx.put(QStringLiteral("plastic/V17.4.rar"), "old");
        nginx.put(QStringLiteral("metal/V17/V17.6.tar.gz"), "metal");
        // The program folder as the appliance has it, with a package and a backup of earlier.
        mmtest::writeFile("mouldmonitor", "program");
        mmtest::writeFile("images/background.png", "picture");
        mmtest::writeFile("newupdate.tar.gz", "earlier package");
        mmtest::writeFile("newupdate.rar", "earlier rar");
        mmtest::writeFile(backupFolder() + "/bin-ZAV-2026-01-02-03:04:05.tar.gz", "earlier backup");
        mmtest::writeFile(backupFolder() + "/keep.tar.gz", "not a backup");
    }

    QByteArray package;
    Nginx nginx;
};

TEST_F(NginxDownloadTest, ASuccessfulDownloadLeavesOnePackageAndOneBackup)
{
    DL_NEED_NETWORK();
    ASSERT_TRUE(nginx.start());
    VersionDownloadDialog d;
    ASSERT_TRUE(d.waitForListings());
    d.show();
    ASSERT_TRUE(d.reachable);
    ASSERT_EQ(d.columnTitles, (QVector<QString>{"metal", "plastic"}));
    PanelAnswerer answers(&d, 1);
    choose(d, QStringLiteral("V17.5.tar.gz"));

    EXPECT_EQ(answers.texts, (QStringList{"是否开始下载该版本?", "下载中...", "下载成功\n重启后自动更新"}));
    EXPECT_EQ(newupdateFiles(), QStringList{"newupdate.tar.gz"});
    EXPECT_TRUE(sameBytes(programFolder() + "/newupdate.tar.gz", nginx.root() + "/monitor/plastic/V17.5.tar.gz"));
    const QStringList b = backups();
    ASSERT_EQ(b.size(), 1);
    EXPECT_TRUE(QRegularExpression("^bin-ZAV-\\d{4}-\\d\\d-\\d\\d-\\d\\d:\\d\\d:\\d\\d\\.tar\\.gz$").match(b.first()).hasMatch()) << b.first().toStdString();
    EXPECT_TRUE(QFile::exists(backupFolder() + "/keep.tar.gz"));
    // The backup holds the program folder as it was before the download (the earlier package
    // among it), under the folder's own name, and no trace of the download's temporary file.
    const QStringList listing = tarListing(backupFolder() + "/" + b.first());
    EXPECT_TRUE(listing.contains("bin-ZAV/mouldmonitor")) << listing.join(' ').toStdString();
    EXPECT_TRUE(listing.contains("bin-ZAV/images/background.png"));
    EXPECT_TRUE(listing.contains("bin-ZAV/newupdate.tar.gz"));
    for (const QString& entry : listing)
        EXPECT_FALSE(entry.contains(".download-")) << entry.toStdString();
    // No temporary file is left; the buttons are back.
    EXPECT_TRUE(QDir(programFolder()).entryList({".download-*"}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(d.exitButton->isEnabled());
    EXPECT_TRUE(d.packageGroups.at(1)->button(0)->isEnabled());
}

// A package whose name holds an extension's letters elsewhere ("hangzhou" holds "gz") is stored
// under the one name the updater looks for, in place of the earlier one.
TEST_F(NginxDownloadTest, APackageIsStoredAsNewupdateWithItsExtensionWhateverItsName)
{
    DL_NEED_NETWORK();
    nginx.put(QStringLiteral("plastic/V17.5_hangzhou.tar.gz"), "hangzhou");
    ASSERT_TRUE(nginx.start());
    VersionDownloadDialog d;
    ASSERT_TRUE(d.waitForListings());
    d.show();
    PanelAnswerer answers(&d, 1);
    choose(d, QStringLiteral("V17.5_hangzhou.tar.gz"));
    EXPECT_EQ(answers.texts.last(), QStringLiteral("下载成功\n重启后自动更新"));
    EXPECT_EQ(newupdateFiles(), QStringList{"newupdate.tar.gz"});
    EXPECT_EQ(mmtest::readFile("newupdate.tar.gz"), QByteArray("hangzhou"));
}

TEST_F(NginxDownloadTest, AV17SubFolderPackageDownloadsFromItsFolder)
{
    DL_NEED_NETWORK();
    ASSERT_TRUE(nginx.start());
    VersionDownloadDialog d;
    ASSERT_TRUE(d.waitForListings());
    d.show();
    PanelAnswerer answers(&d, 1);
    choose(d, QStringLiteral("V17.6.tar.gz"));
    EXPECT_EQ(answers.texts.last(), QStringLiteral("下载成功\n重启后自动更新"));
    EXPECT_EQ(mmtest::readFile("newupdate.tar.gz"), QByteArray("metal"));
}

TEST_F(NginxDownloadTest, NoChangesNothing)
{
    DL_NEED_NETWORK();
    ASSERT_TRUE(nginx.start());
    const auto before = folderState(programFolder());
    const auto backupsBefore = folderState(backupFolder());
    VersionDownloadDialog d;
    ASSERT_TRUE(d.waitForListings());
    d.show();
    ASSERT_EQ(d.packageLists.size(), 2);
    PanelAnswerer answers(&d, 0);
    choose(d, QStringLiteral("V17.5.tar.gz"));
    EXPECT_EQ(answers.texts, QStringList{"是否开始下载该版本?"});
    EXPECT_EQ(folderState(programFolder()), before);
    EXPECT_EQ(folderState(backupFolder()), backupsBefore);
    EXPECT_TRUE(d.exitButton->isEnabled());
    EXPECT_TRUE(d.packageGroups.at(0)->button(0)->isEnabled());
}

TEST_F(NginxDownloadTest, AMissingPackageOrAStoppedServerFailsAndTouchesNoFile)
{
    DL_NEED_NETWORK();
    for (const char* fault : {"404", "stopped"}) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(nginx.start());
        const auto before = folderState(programFolder());
        const auto backupsBefore = folderState(backupFolder());
        VersionDownloadDialog d;
        ASSERT_TRUE(d.waitForListings());
        d.show();
        ASSERT_EQ(d.packageLists.size(), 2);
        if (QByteArray(fault) == "404")
            QFile::remove(nginx.root() + "/monitor/plastic/V17.5.tar.gz");
        else
            nginx.stop();
        PanelAnswerer answers(&d, 1);
        choose(d, QStringLiteral("V17.5.tar.gz"));
        EXPECT_EQ(answers.texts.value(0), QStringLiteral("是否开始下载该版本?"));
        EXPECT_EQ(answers.texts.last(), QStringLiteral("下载失败"));
        EXPECT_EQ(folderState(programFolder()), before);
        EXPECT_EQ(folderState(backupFolder()), backupsBefore);
        EXPECT_TRUE(d.exitButton->isEnabled());
        nginx.stop();
        nginx.put(QStringLiteral("plastic/V17.5.tar.gz"), package);
    }
}

TEST_F(NginxDownloadTest, ASilentListingGivesTheWarningAfterAboutOneSecond)
{
    DL_NEED_NETWORK();
    // A server that takes the connection and never answers.
    FixtureServer silent;
    ASSERT_TRUE(silent.listen());
    silent.setSilent(true);
    QElapsedTimer t;
    t.start();
    VersionDownloadDialog d;
    ASSERT_TRUE(d.waitForListings());
    EXPECT_FALSE(d.reachable);
    EXPECT_GE(t.elapsed(), 900);
    EXPECT_LT(t.elapsed(), 2500);
}

TEST_F(NginxDownloadTest, TheGuiThreadKeepsRunningWhileTheBackupTakesSeconds)
{
    DL_NEED_NETWORK();
    // A backup that takes 3 s more than tar needs.
    mmtest::installStandIn(QStringLiteral("tar"), "#!/bin/sh\nsleep 3\nexec /usr/bin/tar \"$@\"\n");
    ASSERT_TRUE(nginx.start());
    VersionDownloadDialog d;
    ASSERT_TRUE(d.waitForListings());
    d.show();
    ASSERT_EQ(d.packageLists.size(), 2);
    // A 10 ms timer stands for the inspection cycle; it records the longest gap between ticks
    // and whether the busy panel stood and the buttons stayed disabled meanwhile.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    int ticksWhileBusy = 0;
    bool enabledWhileBusy = false;
    QTimer cycle;
    QObject::connect(&cycle, &QTimer::timeout, [&] {
        longestGap = qMax(longestGap, sinceTick.restart());
        for (v_SelectBox* p : d.panels()) {
            if (p->type == 0 && p->isVisible()) {
                ++ticksWhileBusy;
                enabledWhileBusy = enabledWhileBusy || d.exitButton->isEnabled()
                                   || d.packageGroups.at(1)->button(0)->isEnabled();
            }
        }
    });
    PanelAnswerer answers(&d, 1);
    QElapsedTimer total;
    total.start();
    sinceTick.start();
    cycle.start(10);
    choose(d, QStringLiteral("V17.5.tar.gz"));
    cycle.stop();
    EXPECT_GE(total.elapsed(), 3000);
    EXPECT_EQ(answers.texts.last(), QStringLiteral("下载成功\n重启后自动更新"));
    EXPECT_LT(longestGap, 200) << "the GUI thread stood still for " << longestGap << " ms";
    EXPECT_GE(ticksWhileBusy, 200);
    EXPECT_FALSE(enabledWhileBusy);
    EXPECT_EQ(backups().size(), 1);
}
