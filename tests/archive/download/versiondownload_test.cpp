// Downloading a package from Debian's nginx (autoindex on 127.0.0.1:10440 in the test's private
// network), through the real dialog with its panels answered; the program folder is the system
// root's /root/bin-ZAV, its backups land in the system root's /root.
#include "archive/backupsnapshot.h"
#include "archive/versiondownloaddialog.h"
#include "downloadrig.h"
#include "mainwin/operationlog.h"
#include "platform/sys/commandrunner.h"
#include "support/progressstandins.h"
#include "support/appliance.h"
#include "support/threadticks.h"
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

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <thread>
#include <sys/syscall.h>
#include <unistd.h>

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

    // The busy panel says it downloads, then, in the same panel, that it backs up: the answerer
    // reads it once, whichever it says by then (what it says while the backup runs is checked
    // where the GUI thread's run through the backup is).
    ASSERT_EQ(answers.texts.size(), 3) << answers.texts.join(" | ").toStdString();
    EXPECT_EQ(answers.texts.at(0), QStringLiteral("是否开始下载该版本?"));
    EXPECT_TRUE(answers.texts.at(1) == gaLanStr[817][0] || answers.texts.at(1) == gaLanStr[983][0])
        << answers.texts.at(1).toStdString();
    EXPECT_EQ(answers.texts.at(2), QStringLiteral("下载成功\n重启后自动更新"));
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

// The GUI thread serves its events while the backup's thread measures, copies, archives and
// removes: it never sleeps waiting for that thread's work (the archive, a copy, a file removed, a
// lock). Judged by the longest the GUI thread slept in one gap between its ticks, less the time it
// stood ready for a core and the time it ran: its work, which a busy machine slows, does not
// count, a wait of its own does.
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
    // The ticks stand for the inspection cycle; they see whether the busy panel stood and the
    // buttons stayed disabled meanwhile.
    int ticksWhileBusy = 0;
    bool enabledWhileBusy = false;
    QStringList busyTexts;  // what the busy panel said, each text once
    QTimer cycle;
    cycle.setInterval(10);
    QObject::connect(&cycle, &QTimer::timeout, [&] {
        for (v_SelectBox* p : d.panels()) {
            if (p->type == 0 && p->isVisible()) {
                if (busyTexts.value(busyTexts.size() - 1) != p->text)
                    busyTexts << p->text;
                ++ticksWhileBusy;
                enabledWhileBusy = enabledWhileBusy || d.exitButton->isEnabled()
                                   || d.packageGroups.at(1)->button(0)->isEnabled();
            }
        }
    });
    PanelAnswerer answers(&d, 1);
    mmtest::ThreadTicks tick;
    QElapsedTimer total;
    total.start();
    tick.start();
    cycle.start();
    choose(d, QStringLiteral("V17.5.tar.gz"));
    cycle.stop();
    tick.stop();
    EXPECT_GE(total.elapsed(), 3000);
    EXPECT_EQ(answers.texts.last(), QStringLiteral("下载成功\n重启后自动更新"));
    // A gap holds the 10 ms the thread sleeps in its event loop for the next tick.
    EXPECT_LT(tick.longestAsleepInGap(), 50)
        << "the GUI thread slept " << tick.longestAsleepInGap() << " ms in a gap; " << tick.ownGapText();
    EXPECT_GE(ticksWhileBusy, 20);
    EXPECT_FALSE(enabledWhileBusy);
    // While the backup runs, the panel says so. Its download text can come and go between two
    // ticks of a late thread; no other text may stand in it, and the backup's comes last.
    ASSERT_FALSE(busyTexts.isEmpty());
    EXPECT_EQ(busyTexts.last(), gaLanStr[983][0]);
    EXPECT_TRUE(busyTexts == QStringList{gaLanStr[983][0]} || busyTexts == (QStringList{gaLanStr[817][0], gaLanStr[983][0]}))
        << busyTexts.join(" | ").toStdString();
    EXPECT_EQ(backups().size(), 1);
    EXPECT_EQ(newupdateFiles(), QStringList{"newupdate.tar.gz"});
}

// The backup's archive is bounded by its progress, not by the clock: a tar that reads and writes
// nothing (a disk that no longer answers) is ended, the panel says the backup failed and the
// earlier package stays; a slow one that goes on is not ended.
TEST_F(NginxDownloadTest, TheBackupIsEndedOnlyWhenItsArchiveMakesNoProgress)
{
    DL_NEED_NETWORK();
    ASSERT_TRUE(nginx.start());
    ASSERT_TRUE(mmtest::showProcesses());  // tar's progress, as the machine shows it
    const mmtest::ScopedStillMs still(VersionDownloadDialog::backupStillMs, 500);
    for (const mmtest::ProgressCase& c : mmtest::hangingAndSlowStandIns("tar", "/usr/bin/tar", "exec sleep 30\n")) {
        SCOPED_TRACE(c.what);
        mmtest::installStandIn(QStringLiteral("tar"), c.standIn);
        VersionDownloadDialog d;
        ASSERT_TRUE(d.waitForListings());
        d.show();
        PanelAnswerer answers(&d, 1);
        choose(d, QStringLiteral("V17.5.tar.gz"));
        EXPECT_EQ(answers.texts.value(answers.texts.size() - 1),
                  c.made ? QStringLiteral("下载成功\n重启后自动更新") : QStringLiteral("备份失败\n更新包未保存"));
        EXPECT_EQ(mmtest::readFile(QStringLiteral("newupdate.tar.gz")) == "earlier package", !c.made);
        EXPECT_EQ(backups().size(), 1);
    }
}

// The bytes written by a thread, as the kernel counts them (every write: files, sockets, pipes).
static qint64 bytesWrittenByThread(pid_t tid)
{
    const QByteArray io = mmtest::readFile(QStringLiteral("/proc/self/task/%1/io").arg(tid));
    for (const QByteArray& line : io.split('\n'))
        if (line.startsWith("wchar: "))
            return line.mid(7).toLongLong();
    return -1;
}

// The package's bytes go to the disk from a thread of the download's own: the GUI thread, which
// runs the inspection cycle, writes none of them (a write may wait on a busy disk for seconds).
// The download's result, whole or failed, is as before.
TEST_F(NginxDownloadTest, TheGuiThreadWritesNoneOfThePackagesBytes)
{
    DL_NEED_NETWORK();
    const QByteArray large = randomBytes(8 * 1024 * 1024, 96);
    nginx.put(QStringLiteral("plastic/V17.7.tar.gz"), large);
    ASSERT_TRUE(nginx.start());
    VersionDownloadDialog d;
    ASSERT_TRUE(d.waitForListings());
    d.show();
    PanelAnswerer answers(&d, 1);
    const pid_t gui = pid_t(::syscall(SYS_gettid));
    const qint64 before = bytesWrittenByThread(gui);
    ASSERT_GE(before, 0) << "no per-thread I/O counts in /proc";
    choose(d, QStringLiteral("V17.7.tar.gz"));
    const qint64 written = bytesWrittenByThread(gui) - before;
    EXPECT_EQ(answers.texts.last(), QStringLiteral("下载成功\n重启后自动更新"));
    EXPECT_TRUE(sameBytes(programFolder() + "/newupdate.tar.gz", nginx.root() + "/monitor/plastic/V17.7.tar.gz"));
    std::printf("[ figure   ] the GUI thread wrote %lld bytes during the download of %d\n", written, int(large.size()));
    // Its own few writes (log lines, an eventfd) only.
    EXPECT_LT(written, 64 * 1024) << "the GUI thread wrote " << written << " bytes during the download of " << large.size();
}

// The backup is made while the appliance runs on: its databases are written (rows, a day archived,
// a file shrunk by a vacuum) and its log files grow while tar reads the folder. Each database goes
// into the backup whole, as it was at one instant; a file of the operator's that changes while it
// is read tears the backup, which is then refused and the earlier backup kept.
namespace {

// Writes a database of the program folder until stopped, as the cycle and the day archive do:
// rows with pictures' worth of bytes, each transaction keeping meta.total the number of rows,
// every third one deleting half of them and shrinking the file with a vacuum.
class BusyDatabase {
public:
    explicit BusyDatabase(const QString& path) : path_(path)
    {
        run([](QSqlDatabase& db) {
            QSqlQuery q(db);
            q.exec("CREATE TABLE rows(id INTEGER PRIMARY KEY, data BLOB)");
            q.exec("CREATE TABLE meta(total INTEGER)");
            q.exec("INSERT INTO meta VALUES(0)");
            return true;
        });
        for (int i = 0; i < 4; ++i)
            step(i * 7 + 1);  // about 4 MB before the backup begins
    }
    ~BusyDatabase() { stop(); }

    void start()
    {
        thread_ = std::thread([this] {
            for (int i = 100; !done_; ++i) {
                step(i);
                ++transactions_;
            }
        });
    }
    int stop()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        return transactions_;
    }

    // integrity_check's answer and whether meta.total counts the rows, of the database at path.
    static QString whole(const QString& path)
    {
        QString answer;
        onConnection(path, [&](QSqlDatabase& db) {
            QSqlQuery q(db);
            if (!q.exec("PRAGMA integrity_check") || !q.next()) {
                answer = "no database: " + q.lastError().text();
                return false;
            }
            answer = q.value(0).toString();
            if (answer != "ok")
                return false;
            q.exec("SELECT (SELECT total FROM meta), (SELECT count(*) FROM rows)");
            if (!q.next() || q.value(0).toInt() != q.value(1).toInt() || q.value(1).toInt() == 0)
                answer = QString("meta.total %1 beside %2 rows").arg(q.value(0).toInt()).arg(q.value(1).toInt());
            return true;
        });
        return answer;
    }

private:
    template <typename F>
    static bool onConnection(const QString& path, F f)
    {
        static QAtomicInt serial;
        const QString name = QStringLiteral("busydb%1").arg(serial.fetchAndAddRelaxed(1));
        bool r = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(path);
            db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=20000");
            r = db.open() && f(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return r;
    }
    template <typename F>
    bool run(F f) { return onConnection(path_, f); }

    void step(int i)
    {
        run([i](QSqlDatabase& db) {
            QSqlQuery q(db);
            db.transaction();
            q.prepare("INSERT INTO rows(data) VALUES(?)");
            QByteArray blob(4096, Qt::Uninitialized);
            QRandomGenerator g{quint32(i)};
            for (int k = 0; k < 250; ++k) {
                g.fillRange(reinterpret_cast<quint32*>(blob.data()), blob.size() / 4);
                q.addBindValue(blob);
                q.exec();
            }
            if (i % 3 == 0)
                q.exec("DELETE FROM rows WHERE id % 2 = 0");
            q.exec("UPDATE meta SET total = (SELECT count(*) FROM rows)");
            db.commit();
            if (i % 3 == 0)
                q.exec("VACUUM");
            return true;
        });
    }

    QString path_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<int> transactions_{0};
};

// Appends to a file until stopped, as a log file grows.
class GrowingFile {
public:
    GrowingFile(const QString& path, int startBytes) : path_(path)
    {
        mmtest::writeFile(path, randomBytes(startBytes, 77));
    }
    ~GrowingFile() { stop(); }
    void start()
    {
        thread_ = std::thread([this] {
            QFile f(path_);
            f.open(QIODevice::Append);
            while (!done_) {
                f.write("a line more\n");
                f.flush();
                ::usleep(200);
            }
        });
    }
    void stop()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    QString path_;
    std::thread thread_;
    std::atomic<bool> done_{false};
};

QString extracted(const QString& archive, const QString& member, const QString& into)
{
    QProcess::execute("tar", {"-xzf", archive, "-C", into, member});
    return into + "/" + member;
}

}  // namespace

TEST_F(NginxDownloadTest, EachDatabaseIsBackedUpWholeWhileItIsWrittenAndAFileTornByTheReadRefusesTheBackup)
{
    DL_NEED_NETWORK();
    struct Case {
        const char* what;
        const char* changingFile;  // relative to the program folder; grows throughout the backup
        bool made;
    } cases[] = {
        {"the operation log and a day archive written, a log file growing", "cnt_net/workspace/log/LOG_now.log", true},
        {"a file of the operator's set-up changing while it is read", "conf.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The earlier backup (written by SetUp, or by the case before) is the one to keep.
        const QStringList earlier = backups();
        ASSERT_EQ(earlier.size(), 1);
        const auto packageBytes = [this] {
            QFile f(programFolder() + "/newupdate.tar.gz");
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("none");
        };
        const QByteArray packageBefore = packageBytes();
        ASSERT_TRUE(nginx.start());
        BusyDatabase record(programFolder() + "/RECORD.db");
        QDir().mkpath(programFolder() + "/RECORD");
        BusyDatabase day(programFolder() + "/RECORD/2026-12-14.db");
        QDir().mkpath(QFileInfo(programFolder() + "/" + c.changingFile).path());
        GrowingFile growing(programFolder() + "/" + c.changingFile, 8 << 20);
        VersionDownloadDialog d;
        ASSERT_TRUE(d.waitForListings());
        d.show();
        PanelAnswerer answers(&d, 1);
        record.start();
        day.start();
        growing.start();
        choose(d, QStringLiteral("V17.5.tar.gz"));
        growing.stop();
        const int written = record.stop() + day.stop();
        EXPECT_GT(written, 0) << "the databases were not written during the backup";
        nginx.stop();
        // The copies of the databases never stay behind.
        EXPECT_FALSE(QFileInfo::exists(backupFolder() + "/" + VersionDownloadDialog::kBackupCopiesName));
        if (!c.made) {
            // The package came whole: the backup is what failed, and the panel says so.
            EXPECT_EQ(answers.texts.last(), QStringLiteral("备份失败\n更新包未保存"));
            EXPECT_EQ(backups(), earlier);
            // The earlier package stays: without a whole backup the new one does not take its place.
            EXPECT_EQ(packageBytes(), packageBefore);
            continue;
        }
        EXPECT_EQ(answers.texts.last(), QStringLiteral("下载成功\n重启后自动更新"));
        const QStringList now = backups();
        ASSERT_EQ(now.size(), 1);
        EXPECT_NE(now, earlier);
        const QString archive = backupFolder() + "/" + now.first();
        const QStringList listing = tarListing(archive);
        EXPECT_EQ(listing.count("bin-ZAV/RECORD.db"), 1) << listing.join(' ').toStdString();
        EXPECT_EQ(listing.count("bin-ZAV/RECORD/2026-12-14.db"), 1);
        EXPECT_TRUE(listing.contains("bin-ZAV/cnt_net/workspace/log/LOG_now.log"));
        for (const QString& entry : listing)
            EXPECT_FALSE(entry.contains("db-copies") || entry.endsWith("-journal")) << entry.toStdString();
        QTemporaryDir out;
        EXPECT_EQ(BusyDatabase::whole(extracted(archive, "bin-ZAV/RECORD.db", out.path())), "ok");
        EXPECT_EQ(BusyDatabase::whole(extracted(archive, "bin-ZAV/RECORD/2026-12-14.db", out.path())), "ok");
    }
}

TEST(BackupTarWords, OnlyTheLogsAndResultPicturesMayChangeWhileTheyAreRead)
{
    struct Case {
        const char* errors;
        bool acceptable;
    } cases[] = {
        {"", true},
        {"tar: bin-ZAV/./cnt_net/workspace/log/LOG_1.log: file changed as we read it\n"
         "tar: Exiting with failure status due to previous errors", true},
        {"tar: bin-ZAV/./alarmimage/camera1/detect1/NG/x.jpg: File removed before we read it", true},
        {"tar: bin-ZAV/./originalimage/cammer11/1.bmp: file changed as we read it", true},
        {"tar: bin-ZAV/./RECORD.db: File shrank by 202384384 bytes; padding with zeros", false},
        {"tar: bin-ZAV/./cnt_net/workspace/count.ini: file changed as we read it", false},
        {"tar: bin-ZAV/./cnt_net/workspace/log/LOG_1.log: file changed as we read it\n"
         "tar: bin-ZAV/./PARAM.db: file changed as we read it", false},
        {"tar: bin-ZAV/./alarmimagex/a.jpg: file changed as we read it", false},
        {"tar: something else went wrong", false},
        // A folder listed while a file came or a journal went: the files are named on their own.
        {"tar: bin-ZAV/.: file changed as we read it", true},
        {"tar: bin-ZAV/./RECORD: file changed as we read it", true},
        {"tar: bin-ZAV/./RECORD/2026-12-14.db: file changed as we read it", false},
        {"tar: bin-ZAV/./RECORD: File removed before we read it", false},
        {"tar: bin-ZAV/./boardsim1.sock: socket ignored", true},
        {"tar: bin-ZAV/./boardsim1.log: file changed as we read it", true},
        {"tar: bin-ZAV/./boardsim1.log: File removed before we read it", false},
    };
    QTemporaryDir folder;
    QDir(folder.path()).mkpath("RECORD");
    mmtest::writeFile(folder.path() + "/RECORD/2026-12-14.db", "a day");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errors);
        QString offending;
        EXPECT_EQ(backupsnapshot::onlyChangingFilesChanged("bin-ZAV", folder.path(), c.errors, &offending), c.acceptable);
        EXPECT_EQ(offending.isEmpty(), c.acceptable);
    }
}

// The operation log beside the backup, written by its own writer as the appliance writes it: a
// log of 20 MB (a busy day's), a row handed over every 5 ms by the GUI thread from before the
// download until the backup is made. Every row handed over is in RECORD.db afterwards, in its
// order; every database in the backup passes SQLite's integrity check; the backup's log holds the
// rows up to one instant, in their order; and no hand-over waited for the file.
TEST_F(NginxDownloadTest, RowsHandedToTheLogDuringTheBackupAreAllWrittenAndEveryDatabaseInItIsWhole)
{
    DL_NEED_NETWORK();
    const QString record = programFolder() + "/RECORD.db";
    const auto cli = [](const QString& db, const QString& sql) {
        QProcess p;
        p.start("sqlite3", {db, sql});
        p.waitForFinished(120000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    cli(record, "CREATE TABLE RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT, recordtype TEXT);"
                "WITH RECURSIVE i(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM i WHERE n + 1 < 100000) "
                "INSERT INTO RECORD SELECT '10.00.00', 'Unlogged', 'earlier ' || n || ' ' || hex(randomblob(80)), 'run' FROM i;");
    ASSERT_GT(QFileInfo(record).size(), 20 << 20);
    QDir().mkpath(programFolder() + "/RECORD");
    ASSERT_TRUE(QFile::copy(record, programFolder() + "/RECORD/2026-12-14.db"));
    cli(programFolder() + "/ResStatistics.db", "CREATE TABLE resstatistics(name TEXT PRIMARY KEY, value1 TEXT NOT NULL, value2 TEXT NOT NULL);");

    OperationLog log;
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    log.start(record, today, QDir(programFolder() + "/RECORD"));
    ASSERT_TRUE(nginx.start());
    VersionDownloadDialog d;
    ASSERT_TRUE(d.waitForListings());
    d.show();
    PanelAnswerer answers(&d, 1);
    int handed = 0;
    qint64 longestHandOverUs = 0;
    QTimer rows;
    QObject::connect(&rows, &QTimer::timeout, [&] {
        QElapsedTimer t;
        t.start();
        EXPECT_TRUE(log.append(today, 0, {QStringLiteral("10.00.01"), QStringLiteral("Unlogged"), QStringLiteral("row %1").arg(handed), QStringLiteral("run")}));
        longestHandOverUs = std::max(longestHandOverUs, t.nsecsElapsed() / 1000);
        ++handed;
    });
    rows.start(5);
    QTest::qWait(200);
    choose(d, QStringLiteral("V17.5.tar.gz"));
    rows.stop();
    nginx.stop();
    ASSERT_TRUE(log.waitWritten());
    EXPECT_EQ(answers.texts.last(), QStringLiteral("下载成功\n重启后自动更新"));
    std::printf("[ figure   ] %d rows handed over during the download and its backup; the longest hand-over %lld us\n",
                handed, static_cast<long long>(longestHandOverUs));
    EXPECT_LT(longestHandOverUs, 100000) << "the GUI thread waited for the log";

    QStringList expected;
    for (int i = 0; i < handed; ++i)
        expected << QStringLiteral("row %1").arg(i);
    const QString inOrder = "SELECT remarks FROM RECORD WHERE remarks LIKE 'row %' ORDER BY rowid";
    EXPECT_EQ(cli(record, inOrder).split('\n', Qt::SkipEmptyParts), expected) << "every row, once, in its order";

    const QStringList now = backups();
    ASSERT_EQ(now.size(), 1);
    const QString archive = backupFolder() + "/" + now.first();
    QTemporaryDir out;
    int databases = 0;
    for (const QString& member : tarListing(archive)) {
        if (!member.endsWith(".db"))
            continue;
        ++databases;
        EXPECT_EQ(cli(extracted(archive, member, out.path()), "PRAGMA integrity_check"), "ok") << member.toStdString();
    }
    EXPECT_EQ(databases, 3);
    // The log, written in write-ahead mode, is in the backup as a plain file, whole in itself.
    EXPECT_EQ(cli(out.path() + "/bin-ZAV/RECORD.db", "PRAGMA journal_mode"), "delete");
    const QStringList copied = cli(out.path() + "/bin-ZAV/RECORD.db", inOrder).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(copied, expected.mid(0, copied.size())) << "the backup's log is the log of one instant";
    EXPECT_GT(copied.size(), 0);
    EXPECT_EQ(cli(out.path() + "/bin-ZAV/RECORD.db", "SELECT count(*) FROM RECORD WHERE remarks LIKE 'earlier %'"), "100000");
}

// A damaged file the appliance set aside, and a day file found damaged, are evidence for the
// supplier: the backup holds them byte for byte, and the package takes its place.
TEST_F(NginxDownloadTest, ADatabaseSetAsideOrFoundDamagedGoesIntoTheBackupAsItsBytes)
{
    DL_NEED_NETWORK();
    const auto cli = [](const QString& db, const QString& sql) {
        QProcess p;
        p.start("sqlite3", {db, sql});
        p.waitForFinished(30000);
        return p.exitCode();
    };
    // Set aside because it held no operation log: a sound database, all the same not copied as one.
    const QString aside = programFolder() + "/RECORD.db.damaged-20261214-101010";
    ASSERT_EQ(cli(aside, "CREATE TABLE other(x); INSERT INTO other VALUES(1);"), 0);
    // A day file whose pages are noise behind a database's first bytes.
    QDir().mkpath(programFolder() + "/ResStatistics");
    const QString day = programFolder() + "/ResStatistics/2026-12-13.db";
    mmtest::writeFile(day, QByteArray("SQLite format 3\0", 16) + QByteArray::fromHex("1000") + randomBytes(16 * 1024, 9));
    // And one whose table pages are overwritten.
    const QString torn = programFolder() + "/ResStatistics/2026-12-12.db";
    ASSERT_EQ(cli(torn, "CREATE TABLE resstatistics(name TEXT PRIMARY KEY, value1 TEXT NOT NULL, value2 TEXT NOT NULL);"
                        "WITH RECURSIVE i(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM i WHERE n + 1 < 2000) "
                        "INSERT INTO resstatistics SELECT 'row' || n, hex(randomblob(50)), '' FROM i;"), 0);
    {
        QFile f(torn);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(3 * 4096);
        f.write(randomBytes(4096, 10));
    }
    ASSERT_TRUE(nginx.start());
    VersionDownloadDialog d;
    ASSERT_TRUE(d.waitForListings());
    d.show();
    PanelAnswerer answers(&d, 1);
    choose(d, QStringLiteral("V17.5.tar.gz"));
    nginx.stop();
    EXPECT_EQ(answers.texts.last(), QStringLiteral("下载成功\n重启后自动更新"));
    const QStringList now = backups();
    ASSERT_EQ(now.size(), 1);
    const QString archive = backupFolder() + "/" + now.first();
    QTemporaryDir out;
    for (const QString& file : {aside, day, torn}) {
        const QString member = "bin-ZAV/" + QDir(programFolder()).relativeFilePath(file);
        SCOPED_TRACE(member.toStdString());
        EXPECT_TRUE(sameBytes(extracted(archive, member, out.path()), file));
    }
}
