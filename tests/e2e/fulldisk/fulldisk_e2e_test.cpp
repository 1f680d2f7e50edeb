// A full disk under the real appliance: the test's program folder lies on a small file system of
// its own (tmpfs), mounted in a mount namespace that only this test process and the programs it
// starts see (the host's mounts are never touched), and filled up with a file while the appliance
// runs. What a full disk must not do: take a save that failed for one that was done, lose a
// setting or leave half a group. The log files and the command log lie outside it, so that
// the appliance can be read while its disk is full. Screens are kept in build/gallery
// (e2e_fulldisk_*.png).
#include "params/wizardpara.h"
#include "support/appliance.h"
#include "support/keypad.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace {

// Places on the 1920 x 1080 screen (the settings dialog's corner is at 60, 65).
const QPoint kCameraView(400, 400);
const QPoint kSettingsButton(1800, 320);
const QPoint kSemiAuto(1010, 257);
const QPoint kConfirm(1710, 930);
const QPoint kYes(800, 640);
const QPoint kWarnConfirm(960, 640);
const QPoint kAdvanceButton(60 + 1350, 65 + 890);
const QPoint kGroupNameEdit(60 + 155, 65 + 145);
const QPoint kBackupButton(60 + 372, 65 + 145);

int grey(const QImage& img, int x, int y)
{
    return qGray(img.pixel(x, y));
}
bool sideMenuShown(const QImage& s)
{
    return grey(s, 1900, 287) < 90;
}
bool settingsShown(const QImage& s)
{
    const QColor band = s.pixelColor(960, 90);
    return band.blue() > band.red() + 40;
}
bool questionShown(const QImage& s)
{
    const QColor ground = s.pixelColor(700, 560);
    return ground.blue() > ground.red() + 20;
}

// The test's program folder on a tmpfs of `megabytes`, in a private mount namespace.
class SmallDisk {
public:
    bool mount(int megabytes, QString* why)
    {
        dir_ = mmtest::programDir();
        if (::unshare(CLONE_NEWNS) != 0) {
            *why = QStringLiteral("no mount namespace of our own: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        // Nothing mounted from here on reaches the host.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            *why = QStringLiteral("the mounts cannot be made private");
            return false;
        }
        const QByteArray size = "size=" + QByteArray::number(megabytes) + "m";
        if (::mount("tmpfs", QFile::encodeName(dir_).constData(), "tmpfs", 0, size.constData()) != 0) {
            *why = QStringLiteral("no tmpfs on the program folder: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        mounted_ = true;
        QDir().mkpath(mmtest::sysRoot());
        return true;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(dir_).constData(), MNT_DETACH);
    }
    qint64 freeBytes() const
    {
        struct statvfs s {};
        return ::statvfs(QFile::encodeName(dir_).constData(), &s) == 0 ? qint64(s.f_bavail) * qint64(s.f_frsize) : -1;
    }
    // Fills the disk up to `leave` free bytes with a file of its own.
    void fill(qint64 leave = 0)
    {
        QFile f(dir_ + QStringLiteral("/filler"));
        ASSERT_TRUE(f.open(QIODevice::Append));
        const QByteArray block(64 * 1024, 'f');
        while (freeBytes() > leave + block.size() && f.write(block) == block.size())
            f.flush();
        const qint64 rest = freeBytes() - leave;
        if (rest > 0)
            f.write(block.left(int(std::min<qint64>(rest, block.size()))));
        f.close();
    }
    void free() { QFile::remove(dir_ + QStringLiteral("/filler")); }

private:
    QString dir_;
    bool mounted_ = false;
};

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        ASSERT_TRUE(disk.mount(256, &why)) << why.toStdString();
        ASSERT_TRUE(outside.isValid());
    }
    // The log files, the command log and the binary's output outside the small disk.
    void keepLogsOutside()
    {
        app.prepare();
        QDir().mkpath(outside.path() + QStringLiteral("/log"));
        QDir().mkpath(app.path(QStringLiteral("cnt_net/workspace")));
        QFile::link(outside.path() + QStringLiteral("/log"), app.path(QStringLiteral("cnt_net/workspace/log")));
        for (const char* f : {"commands.log", "appliance.out"}) {
            mmtest::writeFile(outside.path() + QLatin1Char('/') + QLatin1String(f), QByteArray());
            QFile::link(outside.path() + QLatin1Char('/') + QLatin1String(f), app.path(QLatin1String(f)));
        }
    }
    bool waitForScreen(const std::function<bool(const QImage&)>& pred, const QString& name, int timeoutMs = 15000)
    {
        const QString path = mmtest::galleryDir() + QStringLiteral("/e2e_fulldisk_") + name + QStringLiteral(".png");
        QDir().mkpath(mmtest::galleryDir());
        return mmtest::waitUntil([&] { return app.screenshot(path) && pred(QImage(path)); }, timeoutMs);
    }
    bool tapAndWait(QPoint at, const std::function<bool(const QImage&)>& pred, const QString& name)
    {
        return app.tap(at.x(), at.y()) && waitForScreen(pred, name);
    }
    void openSettings()
    {
        ASSERT_TRUE(tapAndWait(kCameraView, sideMenuShown, QStringLiteral("side_menu"))) << "side menu";
        ASSERT_TRUE(tapAndWait(kSettingsButton, settingsShown, QStringLiteral("settings"))) << "settings dialog";
    }
    QString paramRow(const QString& name) const
    {
        return app.sql(QStringLiteral("PARAM.db"), QStringLiteral("SELECT value FROM sysparam WHERE name='%1'").arg(name))
            .value(0).value(0);
    }
    int rowsOf(const QString& type) const
    {
        int n = 0;
        for (const mmtest::Appliance::Record& r : app.records())
            n += r.type == type ? 1 : 0;
        return n;
    }

    SmallDisk disk;
    QTemporaryDir outside{QDir::tempPath() + QStringLiteral("/fulldisk-XXXXXX")};
    mmtest::Appliance app;
};

} // namespace

// Confirm on a full disk: the save fails, and nothing says otherwise: no "set" row, PARAM.db as it
// was, the dialog still open with the change. With room again, Confirm asks again and stores it.
TEST_F(FullDisk, ConfirmThatCannotSaveIsAskedAgainOnceThereIsRoom)
{
    keepLogsOutside();
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    const QString before = paramRow(QStringLiteral("system1"));
    ASSERT_EQ(before.section(QLatin1Char(' '), 0, 0), QStringLiteral("0"));
    openSettings();
    ASSERT_TRUE(app.tap(kSemiAuto.x(), kSemiAuto.y()));
    QThread::msleep(500);
    disk.fill();
    ASSERT_TRUE(tapAndWait(kConfirm, questionShown, QStringLiteral("confirm_question")));
    ASSERT_TRUE(app.tap(kYes.x(), kYes.y()));
    ASSERT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("the system parameters could not be saved")), 15000));
    waitForScreen([](const QImage&) { return true; }, QStringLiteral("not_saved"));
    EXPECT_EQ(paramRow(QStringLiteral("system1")), before);
    EXPECT_EQ(rowsOf(QStringLiteral("set")), 0) << "a row for a change that was not stored";

    // Room again: the message confirmed, Confirm asks again, and this time the change is stored.
    disk.free();
    ASSERT_TRUE(app.tap(kWarnConfirm.x(), kWarnConfirm.y()));
    QThread::msleep(500);
    ASSERT_TRUE(tapAndWait(kConfirm, questionShown, QStringLiteral("confirm_again"))) << "Confirm did not ask again";
    ASSERT_TRUE(app.tap(kYes.x(), kYes.y()));
    ASSERT_TRUE(mmtest::waitUntil([&] { return rowsOf(QStringLiteral("set")) == 1; }, 15000));
    EXPECT_EQ(paramRow(QStringLiteral("system1")).section(QLatin1Char(' '), 0, 0), QStringLiteral("1"));
}

// A backup on a disk that fills up during its copies: the message, no group, nothing left of the
// copies, the active group as it was; with room again the same backup goes through.
TEST_F(FullDisk, ABackupThatDoesNotFitLeavesNoHalfGroup)
{
    keepLogsOutside();
    for (const char* d : {"cammer11", "cammer12"})
        mmtest::writeFile(app.path(QStringLiteral("%1/template0.bmp").arg(QLatin1String(d))), QByteArray(400 * 1024, 't'));
    mmtest::writeFile(app.path(QStringLiteral("sysadd.txt")), "-1\n");
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    openSettings();
    ASSERT_TRUE(app.tap(kAdvanceButton.x(), kAdvanceButton.y()));
    QThread::msleep(700);
    QString why;
    ASSERT_TRUE(mmtest::typeOnShuffledKeypad(app, QStringLiteral("6294"), &why)) << why.toStdString();
    QThread::msleep(800);
    ASSERT_TRUE(app.tap(kGroupNameEdit.x(), kGroupNameEdit.y()));
    QThread::msleep(800);
    const QString shot = mmtest::galleryDir() + QStringLiteral("/e2e_fulldisk_keypad.png");
    ASSERT_TRUE(app.screenshot(shot));
    const QImage keys = QImage(shot).convertToFormat(QImage::Format_RGB32);
    QPoint origin(-1, -1);
    for (int y = 0; y < keys.height() && origin.x() < 0; ++y)
        for (int x = 0; x < keys.width(); ++x)
            if (keys.pixel(x, y) == qRgb(200, 251, 240)) {
                origin = QPoint(x - 1, y - 1);
                break;
            }
    ASSERT_GE(origin.x(), 0) << "no keypad for the group name";
    for (const int id : {5, 3}) {  // "64"
        ASSERT_TRUE(app.tap(origin.x() + 10 + 70 * id + 32, origin.y() + 10 + 32));
        QThread::msleep(300);
    }
    const QStringList top = QDir(app.dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    disk.fill(300 * 1024);  // the journal fits, a template does not
    ASSERT_TRUE(tapAndWait(kBackupButton, questionShown, QStringLiteral("backup_question")));
    ASSERT_TRUE(app.tap(kYes.x(), kYes.y()));
    ASSERT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("parameter group backup failed")), 20000));
    waitForScreen([](const QImage&) { return true; }, QStringLiteral("backup_failed"));
    EXPECT_FALSE(QFileInfo::exists(app.path(QStringLiteral("paraGroup/64"))));
    EXPECT_EQ(QDir(app.path(QStringLiteral("paraGroup"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("default")});
    QStringList after = QDir(app.dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    after.removeAll(QStringLiteral("filler"));
    EXPECT_EQ(after, top) << "something of the backup is left";
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("sysadd.txt"))), QByteArray("-1\n"));

    disk.free();
    ASSERT_TRUE(app.tap(kWarnConfirm.x(), kWarnConfirm.y()));
    QThread::msleep(500);
    openSettings();
    ASSERT_TRUE(app.tap(kAdvanceButton.x(), kAdvanceButton.y()));
    QThread::msleep(700);
    ASSERT_TRUE(mmtest::typeOnShuffledKeypad(app, QStringLiteral("6294"), &why)) << why.toStdString();
    QThread::msleep(800);
    ASSERT_TRUE(app.tap(kGroupNameEdit.x(), kGroupNameEdit.y()));
    QThread::msleep(800);
    for (const int id : {5, 3}) {
        ASSERT_TRUE(app.tap(origin.x() + 10 + 70 * id + 32, origin.y() + 10 + 32));
        QThread::msleep(300);
    }
    ASSERT_TRUE(tapAndWait(kBackupButton, questionShown, QStringLiteral("backup_again")));
    ASSERT_TRUE(app.tap(kYes.x(), kYes.y()));
    ASSERT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("change: backup 64 finished")), 20000));
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("paraGroup/64/cammer11/template0.bmp"))), QByteArray(400 * 1024, 't'));
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("sysadd.txt"))), QByteArray("0\n"));
}
