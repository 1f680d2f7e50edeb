// Parameter groups in the real appliance, reached by taps. A backup: eight cameras with eight
// detections each (64 detection folders) are copied under ./paraGroup while the appliance goes on
// talking to the simulated board and answers a trigger on time. A restore whose copy fails: the
// mould's set-up in use stays whole and nothing restarts; the next restore goes through. The
// factory code goes in on the password keypad, whose digits are shuffled at every opening: they
// are read off a screenshot (support/keypad.h). Screens of the steps are kept in build/gallery
// (e2e_groups_*.png).
#include "support/appliance.h"
#include "support/keypad.h"
#include "support/screenstates.h"
#include "support/testsupport.h"

#include "params/wizardpara.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Screen places (1920 x 1080): the settings dialog lies at (60, 65).
constexpr int kDialogX = 60, kDialogY = 65;
const QPoint kAdvanceButton(kDialogX + 1350, kDialogY + 890);
const QPoint kGroupNameEdit(kDialogX + 155, kDialogY + 145);
const QPoint kBackupButton(kDialogX + 372, kDialogY + 145);
const QPoint kRestoreButton(kDialogX + 372, kDialogY + 210);
const QPoint kChooseYes(960 - 375 + 215, 540 - 185 + 285);  // YES of the 750 x 370 question box

// The multi-detection function with eight detections, all on input 0.
bool eightDetections(const QString& paramDb)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("groupsE2e"));
        db.setDatabaseName(paramDb);
        ok = db.open();
        QSqlQuery q(db);
        auto* p = new WizardPara;
        p->loadFrom(q);
        p->sysFunc = p->sysFuncNew = 3;
        p->detectNum = 8;
        for (int d = 0; d < 8; ++d) {
            p->detectTrigGroup[d] = 0;
            p->trigInDelay[d] = 1;
        }
        p->trigGroupInput[0] = 0;
        p->isDefectAlg = 1;
        p->saveTo(q);
        delete p;
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("groupsE2e"));
    return ok;
}

bool tap(mmtest::Appliance& app, QPoint at, int settleMs = 500)
{
    const bool ok = app.tap(at.x(), at.y());
    QThread::msleep(settleMs);
    return ok;
}

QImage screen(mmtest::Appliance& app, const QString& name)
{
    const QString path = mmtest::galleryDir() + QStringLiteral("/e2e_groups_") + name + QStringLiteral(".png");
    QDir().mkpath(QFileInfo(path).path());
    return app.screenshot(path) ? QImage(path).convertToFormat(QImage::Format_RGB32) : QImage();
}

// The on-screen keypad's top left corner: its face is painted in (200, 251, 240) inside a
// one-pixel frame.
QPoint keypadOrigin(const QImage& shot)
{
    const QRgb face = qRgb(200, 251, 240);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) == face)
                return QPoint(x - 1, y - 1);
    return QPoint(-1, -1);
}

} // namespace

TEST(ParaGroupE2E, ABackupOfSixtyFourFoldersLeavesTheBoardAndTheCycleServed)
{
    mmtest::Appliance app;
    app.options.cameras = 8;
    app.prepare();
    ASSERT_TRUE(eightDetections(app.path(QStringLiteral("PARAM.db"))));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send")), 30000));
    for (int c = 1; c <= 8; ++c)
        for (int d = 1; d <= 8; ++d)
            mmtest::writeFile(app.path(QStringLiteral("cammer%1%2/template0.bmp").arg(c).arg(d)),
                              QByteArray(20000, char('A' + c + d)));

    ASSERT_TRUE(tap(app, QPoint(400, 400)));    // the side menu
    ASSERT_TRUE(tap(app, QPoint(1800, 320)));   // the settings
    QThread::msleep(2500);                      // opening loads every camera's settings

    // The advanced page wants the factory code, typed on a keypad whose digits are shuffled.
    ASSERT_TRUE(tap(app, kAdvanceButton));
    QString why;
    ASSERT_TRUE(mmtest::typeOnShuffledKeypad(app, QStringLiteral("6294"), &why)) << why.toStdString();
    QThread::msleep(800);

    // The group name on the character keypad: "64".
    ASSERT_TRUE(tap(app, kGroupNameEdit, 800));
    const QImage chars = screen(app, "keypad_name");
    const QPoint charsAt = keypadOrigin(chars);
    ASSERT_GE(charsAt.x(), 0) << "no keypad for the group name";
    for (const int id : {5, 3})  // "1234567890_": 6 and 4
        ASSERT_TRUE(tap(app, charsAt + QPoint(10 + 70 * id + 32, 10 + 32), 300));
    screen(app, "name_typed");
    ASSERT_TRUE(tap(app, kBackupButton, 800));
    const QString group = app.path(QStringLiteral("paraGroup/64"));
    screen(app, "backup_question");
    const double from = app.board().log().isEmpty() ? 0 : app.board().log().last().t;
    const double boardThreadQueuedFrom = app.threadQueuedMs(QStringLiteral("IOThread"));
    ASSERT_TRUE(tap(app, kChooseYes));

    // Half-way through the copies a trigger comes.
    ASSERT_TRUE(mmtest::waitUntil([&] { return QFileInfo::exists(group + QStringLiteral("/cammer41")); }, 20000));
    const double triggerAt = app.board().log().last().t;
    ASSERT_TRUE(app.pulseInput(0, 300));
    ASSERT_TRUE(mmtest::waitUntil([&] { return QFileInfo::exists(group + QStringLiteral("/PARAM.db")); }, 30000));
    QThread::msleep(500);
    const double until = app.board().log().last().t;
    // What a loaded machine kept the board thread waiting for a core over the backup: a gap between
    // its requests may be that long beyond its bound; the backup itself must not hold it up.
    const double boardThreadQueued = app.threadQueuedMs(QStringLiteral("IOThread")) - boardThreadQueuedFrom;

    // The group holds the 64 folders and PARAM.db.
    QStringList expected;
    for (int c = 1; c <= 8; ++c)
        for (int d = 1; d <= 8; ++d)
            expected << QStringLiteral("cammer%1%2").arg(c).arg(d);
    expected << QStringLiteral("PARAM.db");
    expected.sort();
    QStringList present = QDir(group).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    present.sort();
    EXPECT_EQ(present, expected);

    // The board was asked for its state all along, and the trigger changed the outputs at once.
    double last = from, longest = 0;
    double answered = -1;
    int wordBefore = -1;
    for (const mmtest::BoardSim::Entry& e : app.board().log()) {
        if (e.t < from || e.t > until || e.dir != QLatin1String("host>") || e.bytes.size() < 2)
            continue;
        if (uchar(e.bytes[1]) == 2) {
            longest = std::max(longest, e.t - last);
            last = e.t;
        } else if (uchar(e.bytes[1]) == 1 && e.bytes.size() >= 4) {
            const int word = uchar(e.bytes[2]) | (uchar(e.bytes[3]) << 8);
            if (e.t < triggerAt)
                wordBefore = word;
            else if (answered < 0 && word != wordBefore)
                answered = e.t;
        }
    }
    std::printf("backup window %.2f s, longest gap between status requests %.0f ms, trigger answered after %.0f ms\n",
                until - from, longest * 1000, answered < 0 ? -1.0 : (answered - triggerAt) * 1000);
    EXPECT_GT(until - from, 6.4);  // 64 folders with their waits
    std::printf("the board thread stood ready for a core %.0f ms in all over the backup\n", boardThreadQueued);
    EXPECT_LT(longest * 1000, 200 + std::max(0.0, boardThreadQueued));
    ASSERT_GE(answered, 0) << "no output change after the trigger";
    EXPECT_LT((answered - triggerAt) * 1000, 1000);
}

namespace {

// The program folder's set-up as a restore touches it: every file of the detection folders, the
// parameter database and the active group, each with the md5 of its bytes; folders end in "/".
QStringList setUpOnDisk(const mmtest::Appliance& app)
{
    QStringList out;
    const QDir dir(app.dir());
    QStringList names = dir.entryList({QStringLiteral("cammer*"), QStringLiteral("PARAM.db"), QStringLiteral("sysadd.txt"),
                                       QStringLiteral(".paraGroup*")},
                                      QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QFileInfo top(dir.filePath(name));
        QStringList files{name};
        if (top.isDir()) {
            out << name + QLatin1Char('/');
            files = QDir(top.filePath()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
            for (QString& f : files)
                f = name + QLatin1Char('/') + f;
        }
        for (const QString& f : files)
            out << f + QLatin1Char(' ')
                       + QString::fromLatin1(
                           QCryptographicHash::hash(mmtest::readFile(dir.filePath(f)), QCryptographicHash::Md5).toHex());
    }
    return out;
}

int countOperate(const mmtest::Appliance& app)
{
    int n = 0;
    for (const mmtest::Appliance::Record& r : app.records())
        n += r.type == QLatin1String("operate") ? 1 : 0;
    return n;
}

} // namespace

TEST(ParaGroupE2E, ARestoreWhoseCopyFailsKeepsTheSetUpInUseAndDoesNotRestart)
{
    mmtest::Appliance app;
    app.prepare();
    // The set-up in use, and group "A" saved earlier with one detection folder and its own
    // parameters; "A" is the active group, so the group list shows it when the dialog opens.
    for (const char* d : {"cammer11", "cammer12"}) {
        mmtest::writeFile(app.path(QLatin1String(d) + QStringLiteral("/template0.bmp")), QByteArray("live ") + d);
        mmtest::writeFile(app.path(QLatin1String(d) + QStringLiteral("/mask/mask0.bmp")), QByteArray("live mask ") + d);
    }
    mmtest::writeFile(app.path(QStringLiteral("paraGroup/A/cammer11/template0.bmp")), "group A template");
    ASSERT_TRUE(QFile::copy(app.path(QStringLiteral("PARAM.db")), app.path(QStringLiteral("paraGroup/A/PARAM.db"))));
    mmtest::writeFile(app.path(QStringLiteral("sysadd.txt")), "0\n");
    // cp copies the first file of the group and then finds the disk full.
    mmtest::installStandIn(QStringLiteral("cp"),
                           "#!/bin/sh\ncase \"$*\" in\n*paraGroup/A/*)\n  shift 2\n  for last; do :; done\n"
                           "  /bin/cp -rf -- \"$1\" \"$last\"\n  echo 'cp: error writing: No space left on device' >&2\n"
                           "  exit 1;;\nesac\nexec /bin/cp \"$@\"\n");
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send")), 30000));
    // Templates that are not pictures: the start's box says their detections are not judged, as
    // wide as its lines; confirmed as the operator would.
    ASSERT_TRUE(mmtest::confirmMessageBox(app, app.path(QStringLiteral("start_box.png")))) << "the start's box";

    ASSERT_TRUE(tap(app, QPoint(400, 400)));    // the side menu
    ASSERT_TRUE(tap(app, QPoint(1800, 320)));   // the settings
    QThread::msleep(2500);
    ASSERT_TRUE(tap(app, kAdvanceButton));
    QString why;
    ASSERT_TRUE(mmtest::typeOnShuffledKeypad(app, QStringLiteral("6294"), &why)) << why.toStdString();
    QThread::msleep(800);
    screen(app, "restore_chosen");

    const QStringList before = setUpOnDisk(app);
    const int operateBefore = countOperate(app);
    ASSERT_TRUE(tap(app, kRestoreButton, 800));
    screen(app, "restore_question");
    ASSERT_TRUE(tap(app, kChooseYes));
    mmtest::Appliance::LogLine failed;
    ASSERT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("parameter group restore failed")), 15000, &failed));
    QThread::msleep(500);
    screen(app, "restore_failed");
    const QStringList after = setUpOnDisk(app);
    std::printf("on disk before the restore:\n  %s\nafter the failed restore:\n  %s\n",
                qPrintable(before.join(QStringLiteral("\n  "))), qPrintable(after.join(QStringLiteral("\n  "))));
    EXPECT_EQ(after, before);
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("cammer12/template0.bmp"))), QByteArray("live cammer12"));
    EXPECT_EQ(countOperate(app), operateBefore);
    for (const mmtest::Appliance::Command& c : app.commands())
        EXPECT_FALSE(c.text.startsWith(QStringLiteral("reboot")) || c.text == QLatin1String("sync")) << c.text.toStdString();
    EXPECT_TRUE(app.running());

    // The disk has room again: the next restore goes through and ends in the restart (refused
    // and logged under test).
    mmtest::installStandIn(QStringLiteral("cp"), "#!/bin/sh\nexec /bin/cp \"$@\"\n");
    // The failure's message confirmed where it stands (it fits its text).
    ASSERT_TRUE(mmtest::confirmMessageBox(app, app.path(QStringLiteral("restore_message.png")))) << "the failed restore's message";
    ASSERT_TRUE(tap(app, kRestoreButton, 800));
    ASSERT_TRUE(tap(app, kChooseYes));
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^reboot")), 15000));
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("cammer11/template0.bmp"))), QByteArray("group A template"));
    EXPECT_FALSE(QFileInfo::exists(app.path(QStringLiteral("cammer12"))));
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("PARAM.db"))), mmtest::readFile(app.path(QStringLiteral("paraGroup/A/PARAM.db"))));
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("sysadd.txt"))).trimmed(), QByteArray("0"));
    EXPECT_FALSE(QFileInfo::exists(app.path(QStringLiteral(".paraGroup-restore"))));
    EXPECT_FALSE(QFileInfo::exists(app.path(QStringLiteral(".paraGroup-previous"))));
    EXPECT_EQ(countOperate(app), operateBefore + 1);
}
