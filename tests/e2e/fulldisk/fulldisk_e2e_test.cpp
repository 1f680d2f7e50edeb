// A full disk under the real appliance: the test's program folder lies on a small file system of
// its own (tmpfs), mounted in a mount namespace that only this test process and the programs it
// starts see (the host's mounts are never touched), and filled up with a file while the appliance
// runs. What a full disk must not do: take a save that failed for one that was done, lose a
// setting, leave half a group or half a picture, or keep the appliance from judging. The log
// files, the command log and the simulated board's log lie outside it, so that the appliance can
// be read while its disk is full. Screens are kept in build/gallery (e2e_fulldisk_*.png).
#include "cameraorderrig.h"
#include "cyclefixture.h"
#include "core/savefailurerows.h"
#include "params/wizardpara.h"
#include "support/appliance.h"
#include "support/keypad.h"
#include "support/screenstates.h"
#include "support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace {

// Places on the 1920 x 1080 screen (the settings dialog's corner is at 60, 65).
const QPoint kCameraView(400, 400);
const QPoint kSettingsButton(1800, 320);
const QPoint kSemiAuto(1010, 257);
const QPoint kResample(1800, 366);  // the side menu's Resample
const QPoint kAreaButton(1800, 480);  // the side menu's area settings: the ROI editor
const QPoint kEndSet(1790, 267);      // the editor's save, on its template page
const QPoint kRectangleTool(1790, 345);
const QPoint kConfirm(1710, 930);
const QPoint kAdvanceButton(60 + 1350, 65 + 890);
const QPoint kGroupNameEdit(60 + 155, 65 + 145);
const QPoint kBackupButton(60 + 372, 65 + 145);
const QPoint kNetworkButton(810, 955);   // the settings' network button
const QPoint kCardEditButton(977, 212);  // the network dialog's first card row: its edit button
// The card editor (800 x 500 for a wired card) opens centred on the network dialog, its OK in its
// title bar.
const QPoint kCardEditorCorner(560, 290);
const QPoint kCardEditorOk(560 + 740, 290 + 30);
// The language choice of the system page: the current language where the list opens, the others
// in rows of 50 pixels below it.
const QPoint kLanguageChoice(60 + 1640 + 75, 65 + 167 + 27);

// The ROI editor open: its white source choice under the show/hide button, no box over it; and
// closed: the side menu's dark grey where that choice stood.
bool editorOpen(const QImage& s)
{
    return qGray(s.pixel(1850, 140)) > 210 && !mmtest::messageShown(s);
}
bool editorClosed(const QImage& s)
{
    return qGray(s.pixel(1850, 140)) < 100;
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
    // The log files, the command log, the binary's output and the simulated board's log (the
    // harness numbers it within the test process: the first few names) outside the small disk.
    void keepLogsOutside()
    {
        app.prepare();
        QDir().mkpath(outside.path() + QStringLiteral("/log"));
        QDir().mkpath(app.path(QStringLiteral("cnt_net/workspace")));
        QDir(app.path(QStringLiteral("cnt_net/workspace/log"))).removeRecursively();
        QFile::link(outside.path() + QStringLiteral("/log"), app.path(QStringLiteral("cnt_net/workspace/log")));
        QStringList files{QStringLiteral("commands.log"), QStringLiteral("appliance.out")};
        for (int n = 1; n <= 8; ++n)
            files << QStringLiteral("boardsim%1.log").arg(n);
        for (const QString& f : files) {
            mmtest::writeFile(outside.path() + QLatin1Char('/') + f, QByteArray());
            QFile::remove(app.path(f));
            QFile::link(outside.path() + QLatin1Char('/') + f, app.path(f));
        }
    }
    // The operation log outside the small disk too (SQLite follows the link): a row that claims a
    // change the full disk refused can still be written, and is seen.
    void keepRecordOutside()
    {
        ASSERT_TRUE(QFile::rename(app.path(QStringLiteral("RECORD.db")), outside.path() + QStringLiteral("/RECORD.db")));
        ASSERT_TRUE(QFile::link(outside.path() + QStringLiteral("/RECORD.db"), app.path(QStringLiteral("RECORD.db"))));
    }
    bool waitForScreen(const std::function<bool(const QImage&)>& pred, const QString& name, int timeoutMs = 15000)
    {
        QDir().mkpath(mmtest::galleryDir());
        return app.waitForScreen(mmtest::galleryDir() + QStringLiteral("/e2e_fulldisk_") + name + QStringLiteral(".png"), pred,
                                 timeoutMs);
    }
    bool tapAndWait(QPoint at, const std::function<bool(const QImage&)>& pred, const QString& name)
    {
        return app.tap(at.x(), at.y()) && waitForScreen(pred, name);
    }
    // Taps button n of the box on the screen (a message's Confirm, a question's yes), where it is.
    bool tapBox(int n = 0)
    {
        return mmtest::tapBoxButton(app, outside.path() + QStringLiteral("/box.png"), n);
    }
    void openSettings()
    {
        ASSERT_TRUE(tapAndWait(kCameraView, mmtest::sideMenuShown, QStringLiteral("side_menu"))) << "side menu";
        ASSERT_TRUE(tapAndWait(kSettingsButton, mmtest::settingsShown, QStringLiteral("settings"))) << "settings dialog";
    }
    // The settings on the advanced page, behind the factory code, and the group name "64" typed on
    // the character keypad (each key's character seen in the field).
    void nameAGroupOnTheAdvancedPage()
    {
        openSettings();
        ASSERT_TRUE(tapAndWait(kAdvanceButton, mmtest::passwordBoxShown, QStringLiteral("password"))) << "password box";
        QString why;
        ASSERT_TRUE(mmtest::typeOnShuffledKeypad(app, QStringLiteral("6294"), &why)) << why.toStdString();
        ASSERT_TRUE(waitForScreen(mmtest::advancedPageShown, QStringLiteral("advanced"))) << "advanced page";
        ASSERT_TRUE(mmtest::typeOnCharacterKeypad(app, kGroupNameEdit, {5, 3},  // "1234567890_": 6 and 4
                                                  mmtest::galleryDir() + QStringLiteral("/e2e_fulldisk_keypad.png")))
            << "the group name";
    }
    // Templates that are not pictures leave their detections not judged: the start says so in a
    // box as wide as its lines, confirmed here as the operator would before he goes on.
    void confirmStartBox()
    {
        ASSERT_TRUE(waitForScreen(mmtest::messageShown, QStringLiteral("start_box"))) << "no word of the detections not judged";
        confirmMessage();
    }
    // The failure's message confirmed: the box gone.
    void confirmMessage()
    {
        ASSERT_TRUE(tapBox());
        ASSERT_TRUE(waitForScreen([](const QImage& s) { return !mmtest::messageShown(s); }, QStringLiteral("message_confirmed")));
    }
    // Files below the program folder, but the filler, by path: their bytes.
    QMap<QString, QByteArray> filesBelow(const QString& relative) const
    {
        QMap<QString, QByteArray> out;
        QDirIterator it(app.path(relative), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (!f.endsWith(QLatin1String("/filler")))
                out[f.mid(app.dir().size() + 1)] = mmtest::readFile(f);
        }
        return out;
    }
    QString paramRow(const QString& name) const
    {
        return app.sql(QStringLiteral("PARAM.db"), QStringLiteral("SELECT value FROM sysparam WHERE name='%1'").arg(name))
            .value(0).value(0);
    }
    // The rows "ROI1-<n>" of the mould detection in PARAM.db, name and value.
    QList<QStringList> mouldRois() const
    {
        return app.sql(QStringLiteral("PARAM.db"), QStringLiteral("select name, value from cammer0 where name like 'ROI1-%' order by name"));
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
    ASSERT_TRUE(tapAndWait(kSemiAuto, mmtest::semiAutoTicked, QStringLiteral("semiauto")));
    disk.fill();
    ASSERT_TRUE(tapAndWait(kConfirm, mmtest::questionShown, QStringLiteral("confirm_question")));
    ASSERT_TRUE(tapBox(0));
    ASSERT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("the system parameters could not be saved")), 15000));
    ASSERT_TRUE(waitForScreen(mmtest::messageShown, QStringLiteral("not_saved")));
    EXPECT_EQ(paramRow(QStringLiteral("system1")), before);
    EXPECT_EQ(rowsOf(QStringLiteral("set")), 0) << "a row for a change that was not stored";

    // Room again: the message confirmed, Confirm asks again, and this time the change is stored.
    disk.free();
    confirmMessage();
    ASSERT_TRUE(tapAndWait(kConfirm, mmtest::questionShown, QStringLiteral("confirm_again"))) << "Confirm did not ask again";
    ASSERT_TRUE(tapBox(0));
    ASSERT_TRUE(mmtest::waitUntil([&] { return rowsOf(QStringLiteral("set")) == 1; }, 15000));
    EXPECT_EQ(paramRow(QStringLiteral("system1")).section(QLatin1Char(' '), 0, 0), QStringLiteral("1"));
}

// Resample on a disk that fills up within it: no template goes and no mask is cleared, the
// operator is told and no row says it was done; with room again the same Resample goes through
// and leaves only the reference templates.
TEST_F(FullDisk, ResampleThatCannotBeWrittenChangesNoFileAndSaysSo)
{
    keepLogsOutside();
    ASSERT_NO_FATAL_FAILURE(keepRecordOutside());
    for (const char* d : {"cammer11", "cammer12"})
        for (const char* t : {"template0.bmp", "template1.bmp", "template2.bmp"})
            mmtest::writeFile(app.path(QStringLiteral("%1/%2").arg(QLatin1String(d), QLatin1String(t))),
                              QByteArray("taught ") + d + ' ' + t);
    const auto setUp = [&] {
        QMap<QString, QByteArray> files;
        for (const QString& d : QDir(app.dir()).entryList({QStringLiteral("cammer*")}, QDir::Dirs))
            for (const QString& f : QDir(app.path(d)).entryList(QDir::Files | QDir::Hidden))
                files[d + QLatin1Char('/') + f] = mmtest::readFile(app.path(d + QLatin1Char('/') + f));
        return files;
    };
    const auto resampleRows = [&] {
        int n = 0;
        for (const mmtest::Appliance::Record& r : app.records())
            for (int lan = 0; lan < 4; ++lan)
                n += r.remarks.contains(mmtest::uiText(139, lan)) ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    ASSERT_NO_FATAL_FAILURE(confirmStartBox());
    const QMap<QString, QByteArray> taught = setUp();
    ASSERT_TRUE(tapAndWait(kCameraView, mmtest::sideMenuShown, QStringLiteral("resample_menu")));
    // Room for the change's journal, not for a cleared mask (a frame's size): the change is begun,
    // then dropped.
    disk.fill(64 * 1024);
    ASSERT_TRUE(tapAndWait(kResample, mmtest::questionShown, QStringLiteral("resample_question")));
    ASSERT_TRUE(tapBox(0));
    ASSERT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("Resample: the templates and ignore masks stay as they were")), 15000));
    ASSERT_TRUE(waitForScreen(mmtest::messageShown, QStringLiteral("resample_not_begun")));
    EXPECT_EQ(setUp(), taught) << "a template or a mask changed";
    EXPECT_EQ(resampleRows(), 0) << "a row for a Resample that did not happen";

    disk.free();
    confirmMessage();
    ASSERT_TRUE(tapAndWait(kCameraView, mmtest::sideMenuShown, QStringLiteral("resample_menu_again")));
    ASSERT_TRUE(tapAndWait(kResample, mmtest::questionShown, QStringLiteral("resample_again")));
    ASSERT_TRUE(tapBox(0));
    ASSERT_TRUE(mmtest::waitUntil([&] { return resampleRows() == 1; }, 15000)) << "Resample did not go through with room";
    // The reference templates stay as taught; the others are gone.
    const QMap<QString, QByteArray> after = setUp();
    for (auto it = taught.begin(); it != taught.end(); ++it) {
        if (it.key().contains(QLatin1String("/template"))) {
            EXPECT_EQ(after.value(it.key()), it.key().endsWith(QLatin1String("template0.bmp")) ? it.value() : QByteArray())
                << it.key().toStdString();
        }
    }
}

// The editor's save on a full disk: PARAM.db keeps the ROIs it had, the operator is told, no row
// claims the new ROI and the editor stays open with it; with room again End Set stores it.
TEST_F(FullDisk, AnEditorSaveThatCannotBeStoredKeepsTheStoredRoisAndSaysSo)
{
    keepLogsOutside();
    ASSERT_NO_FATAL_FAILURE(keepRecordOutside());
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    const QList<QStringList> stored = mouldRois();
    ASSERT_TRUE(tapAndWait(kCameraView, mmtest::sideMenuShown, QStringLiteral("editor_menu")));
    ASSERT_TRUE(tapAndWait(kAreaButton, editorOpen, QStringLiteral("editor")));
    ASSERT_TRUE(app.tap(kRectangleTool.x(), kRectangleTool.y()));
    ASSERT_TRUE(app.drag(700, 400, 1000, 600));
    disk.fill();
    // The shipped folder has no template: the editor says so before it asks.
    ASSERT_TRUE(tapAndWait(kEndSet, mmtest::messageShown, QStringLiteral("editor_notemplate")));
    ASSERT_TRUE(tapBox());
    ASSERT_TRUE(waitForScreen(mmtest::questionShown, QStringLiteral("editor_question")));
    ASSERT_TRUE(tapBox(0));
    ASSERT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("PARAM.db: the ROIs of camera 1 could not be saved")), 15000));
    ASSERT_TRUE(waitForScreen(mmtest::messageShown, QStringLiteral("editor_not_saved")));
    EXPECT_EQ(mouldRois(), stored);
    EXPECT_EQ(rowsOf(QStringLiteral("set")), 0) << "a row for an ROI that was not stored";

    // The edit is kept, as the message says: the editor stays open with it (its white source
    // choice up, no box over it), and with room again the next End Set stores it and closes it.
    ASSERT_TRUE(tapBox());
    ASSERT_TRUE(waitForScreen(editorOpen, QStringLiteral("editor_kept"))) << "the editor closed over the edit";
    disk.free();
    ASSERT_TRUE(tapAndWait(kEndSet, mmtest::messageShown, QStringLiteral("editor_notemplate_again")));
    ASSERT_TRUE(tapBox());
    ASSERT_TRUE(waitForScreen(mmtest::questionShown, QStringLiteral("editor_question_again")));
    ASSERT_TRUE(tapBox(0));
    ASSERT_TRUE(mmtest::waitUntil([&] { return rowsOf(QStringLiteral("set")) == 1; }, 15000)) << "the kept edit was not stored";
    EXPECT_NE(mouldRois(), stored);
    EXPECT_TRUE(waitForScreen(editorClosed, QStringLiteral("editor_closed")));
}

// An NG action closes the editor whatever its save did: the skip input over a latched NG, the
// edit's save refused by a full disk. The operator is told the edit is kept, and it is: the
// stored ROIs judge meanwhile (PARAM.db as it was, no row claims the edit, the mould cut and the
// alarm held until the skip goes on), and the next opening of the editor shows the edit, which
// End Set then stores where the finger drew it.
TEST_F(FullDisk, AnEditAnNgActionCouldNotStoreIsInTheEditorAtItsNextOpening)
{
    bool ok = false;
    // The mould detection alone, its template and one ROI; input 3 skips a latched NG.
    const int inverted = cyclee2e::prepare(app, [](WizardPara& p) {
        p.isDetectProd = 0;
        p.isDetectEnabled[0] = 0;
        p.noDetectRelease = 1;
    }, &ok);
    ASSERT_TRUE(ok);
    keepLogsOutside();
    ASSERT_NO_FATAL_FAILURE(keepRecordOutside());
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    ASSERT_EQ(mouldRois().size(), 1);
    // The rectangle drawn, clear of the fixture's ROI (screen 690..1140 x 270..585), and its
    // outline on the screen: a coloured line over the grey picture along its top edge.
    const QRect drawn(QPoint(1250, 650), QPoint(1550, 850));
    const auto outlined = [drawn](const QImage& s) {
        int coloured = 0;
        for (int x = drawn.left() + 30; x <= drawn.right() - 30; x += 20) {
            for (int y = drawn.top() - 3; y <= drawn.top() + 3; ++y) {
                const QColor c = s.pixelColor(x, y);
                if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 80) {
                    ++coloured;
                    break;
                }
            }
        }
        return coloured >= 10;  // of 13
    };
    const auto activeWords = [&](double since) {
        QList<cyclee2e::Word> out;
        for (cyclee2e::Word w : cyclee2e::outputWords(app))
            if (w.t >= since)
                out << cyclee2e::Word{w.t, w.word ^ inverted};
        return out;
    };

    ASSERT_TRUE(tapAndWait(kCameraView, mmtest::sideMenuShown, QStringLiteral("ngedit_menu")));
    ASSERT_TRUE(tapAndWait(kAreaButton, editorOpen, QStringLiteral("ngedit_editor")));
    ASSERT_TRUE(app.tap(kRectangleTool.x(), kRectangleTool.y()));
    ASSERT_TRUE(app.drag(drawn.left(), drawn.top(), drawn.right(), drawn.bottom()));
    ASSERT_TRUE(waitForScreen(outlined, QStringLiteral("ngedit_drawn"))) << "the drawn rectangle is not outlined";

    // A part left in the mould: the NG latches (mould cut, alarm) and the editor turns to its NG page.
    ASSERT_TRUE(app.selectFrame(1, 0));
    const double t0 = cyclee2e::boardNow(app);
    ASSERT_TRUE(app.triggerInput(0, 300));
    double latchedAt = -1;
    ASSERT_TRUE(mmtest::waitUntil([&] {
        for (const cyclee2e::Word& w : activeWords(t0))
            if ((w.word & 0b101) == 0b101) {
                latchedAt = w.t;
                return true;
            }
        return false;
    }, 15000)) << "no latched NG at the board";
    ASSERT_TRUE(waitForScreen([](const QImage& s) { return qRed(s.pixel(1700, 1040)) > 215 && qGreen(s.pixel(1700, 1040)) < 40; },
                              QStringLiteral("ngedit_ngpage")))
        << "the editor did not turn to its NG page";

    // The skip input on a full disk: the save it asks for first cannot be stored.
    const QByteArray param = mmtest::readFile(app.path(QStringLiteral("PARAM.db")));
    disk.fill();
    ASSERT_TRUE(app.triggerInput(3, 300));
    ASSERT_TRUE(waitForScreen(mmtest::questionShown, QStringLiteral("ngedit_question"))) << "the skip did not ask to save the edit";
    ASSERT_TRUE(tapBox(0));
    ASSERT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("PARAM.db: the ROIs of camera 1 could not be saved")), 15000));
    ASSERT_TRUE(waitForScreen(mmtest::messageShown, QStringLiteral("ngedit_not_saved")));
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("PARAM.db"))), param) << "PARAM.db changed";
    EXPECT_FALSE(QFileInfo::exists(app.path(QStringLiteral("PARAM.db-journal"))));
    EXPECT_EQ(rowsOf(QStringLiteral("set")), 0) << "a row for an ROI that was not stored";
    // Until the message is confirmed the skip has not gone on: every word since the latch holds
    // the mould cut and the alarm.
    const double toldAt = cyclee2e::boardNow(app);
    for (const cyclee2e::Word& w : activeWords(latchedAt))
        EXPECT_EQ(w.word & 0b101, 0b101) << "released at " << w.t - latchedAt << " s after the latch";

    // Confirmed: the skip closes the editor and releases the mould; the view judges on what is
    // stored, without the edit's outline.
    disk.free();
    confirmMessage();
    EXPECT_TRUE(mmtest::waitUntil([&] {
        for (const cyclee2e::Word& w : activeWords(toldAt))
            if ((w.word & 0b101) == 0)
                return true;
        return false;
    }, 15000)) << "the skip did not release the mould";
    ASSERT_TRUE(waitForScreen([&](const QImage& s) { return editorClosed(s) && !outlined(s); }, QStringLiteral("ngedit_closed")))
        << "the editor stayed open, or the view shows the edit that was not stored";
    EXPECT_EQ(mouldRois().size(), 1);

    // The next opening: the edit is there, as the message said, and End Set stores it.
    ASSERT_TRUE(tapAndWait(kCameraView, mmtest::sideMenuShown, QStringLiteral("ngedit_menu_again")));
    ASSERT_TRUE(tapAndWait(kAreaButton, editorOpen, QStringLiteral("ngedit_reopened")));
    EXPECT_TRUE(waitForScreen([&](const QImage& s) { return editorOpen(s) && outlined(s); }, QStringLiteral("ngedit_kept"), 5000))
        << "the editor opened without the edit that was kept";
    ASSERT_TRUE(app.tap(kEndSet.x(), kEndSet.y()));
    ASSERT_TRUE(waitForScreen(mmtest::questionShown, QStringLiteral("ngedit_question_again")))
        << "End Set asked nothing: the edit was not in the editor";
    ASSERT_TRUE(tapBox(0));
    QList<QStringList> rows;
    ASSERT_TRUE(mmtest::waitUntil([&] { return (rows = mouldRois()).size() == 2; }, 15000)) << "the kept edit was not stored";
    const QStringList f = rows[1].value(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Drawn on the view beside the column: kept in points of the whole screen.
    const QStringList dragged = {QString::number(mmtest::keptBesideColumn(1250)), QStringLiteral("650"),
                                 QString::number(mmtest::keptBesideColumn(1550)), QStringLiteral("850")};
    EXPECT_EQ(f.mid(f.size() - 4), dragged) << rows[1].value(1).toStdString();
    // The log's row comes from its own writer, after the store.
    EXPECT_TRUE(mmtest::waitUntil([&] { return rowsOf(QStringLiteral("set")) == 1; }, 15000)) << rowsOf(QStringLiteral("set"));
}

// A language change on a full disk: the language cannot be stored, so the program does not restart
// into the old one as if the change were done: the save's message, no restart, no row of a switch,
// PARAM.db as it was.
TEST_F(FullDisk, ALanguageThatCannotBeStoredDoesNotRestart)
{
    keepLogsOutside();
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    const QString stored = paramRow(QStringLiteral("system2"));
    openSettings();
    const QPoint english(kLanguageChoice.x(), kLanguageChoice.y() + 50);
    ASSERT_TRUE(tapAndWait(kLanguageChoice, [&](const QImage& s) { return qGray(s.pixel(english.x() + 50, english.y())) > 200; },
                           QStringLiteral("language_list")))
        << "the language list";
    disk.fill();
    ASSERT_TRUE(tapAndWait(english, mmtest::questionShown, QStringLiteral("language_question")));
    ASSERT_TRUE(tapBox(0));
    ASSERT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("the language could not be stored")), 15000));
    ASSERT_TRUE(waitForScreen(mmtest::messageShown, QStringLiteral("language_not_saved")));
    EXPECT_TRUE(app.running());
    for (const mmtest::Appliance::Command& c : app.commands())
        EXPECT_FALSE(c.text.startsWith(QStringLiteral("reboot"))) << c.text.toStdString();
    EXPECT_EQ(paramRow(QStringLiteral("system2")), stored);
    for (const mmtest::Appliance::Record& r : app.records())
        EXPECT_NE(r.remarks, mmtest::uiText(319, 0)) << "a switch logged that did not happen";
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
    ASSERT_NO_FATAL_FAILURE(confirmStartBox());
    ASSERT_NO_FATAL_FAILURE(nameAGroupOnTheAdvancedPage());
    const QStringList top = QDir(app.dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    disk.fill(300 * 1024);  // the journal fits, a template does not
    ASSERT_TRUE(tapAndWait(kBackupButton, mmtest::questionShown, QStringLiteral("backup_question")));
    ASSERT_TRUE(tapBox(0));
    ASSERT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("parameter group backup failed")), 20000));
    ASSERT_TRUE(waitForScreen(mmtest::messageShown, QStringLiteral("backup_failed")));
    EXPECT_FALSE(QFileInfo::exists(app.path(QStringLiteral("paraGroup/64"))));
    EXPECT_EQ(QDir(app.path(QStringLiteral("paraGroup"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("default")});
    QStringList after = QDir(app.dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    after.removeAll(QStringLiteral("filler"));
    EXPECT_EQ(after, top) << "something of the backup is left";
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("sysadd.txt"))), QByteArray("-1\n"));

    disk.free();
    confirmMessage();
    ASSERT_NO_FATAL_FAILURE(nameAGroupOnTheAdvancedPage());
    ASSERT_TRUE(tapAndWait(kBackupButton, mmtest::questionShown, QStringLiteral("backup_again")));
    ASSERT_TRUE(tapBox(0));
    ASSERT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("change: backup 64 finished")), 20000));
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("paraGroup/64/cammer11/template0.bmp"))), QByteArray(400 * 1024, 't'));
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("sysadd.txt"))), QByteArray("0\n"));
}

// Result pictures on a full disk: the appliance goes on judging and answers the board as before (an
// OK releases, a part left keeps the mould cut and the alarm on); no picture is written half (every
// file below alarmimage is a picture that reads whole) and a picture not written is said; with room
// again the next result's picture is kept.
TEST_F(FullDisk, PicturesAreWholeOrNotThereAndTheCycleGoesOn)
{
    bool ok = false;
    const int inverted = cyclee2e::prepare(app, [](WizardPara& p) {
        p.isDetectProd = 0;  // the mould alone: one picture a result
        p.isDetectEnabled[0] = 0;
        p.picNumOK = 20;
        p.picNumNG = 20;
    }, &ok);
    ASSERT_TRUE(ok);
    keepLogsOutside();
    keepRecordOutside();
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    // The cycles count.ini holds (camera 1's), 0 before the first write.
    const auto cyclesKept = [&] {
        return mmtest::iniValue(app.path(QStringLiteral("cnt_net/workspace/count.ini")), QStringLiteral("list_allcyclenum"))
            .toStringList().value(0).toInt();
    };
    const auto opening = [](int language) { return QRegularExpression::escape(mmtest::uiText(977, language).section(QLatin1Char('%'), 0, 0)); };
    const QString countsNotSaved = QStringLiteral("(") + opening(0) + QStringLiteral("|") + opening(1) + QStringLiteral(")");
    const auto pictures = [&] {
        QStringList out;
        QDirIterator it(app.path(QStringLiteral("alarmimage")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        out.sort();
        return out;
    };
    const auto expectWhole = [&](const QStringList& files) {
        for (const QString& f : files) {
            EXPECT_TRUE(f.endsWith(QLatin1String(".jpg"))) << f.toStdString();
            EXPECT_FALSE(QImageReader(f).read().isNull()) << f.toStdString() << " does not read whole";
        }
    };
    // One cycle: the frame (0 OK, 1 a part left), the trigger, and the first word after it in which
    // `done` holds for the active outputs.
    const auto cycle = [&](int frame, const std::function<bool(int)>& done) {
        if (!app.selectFrame(frame, 0))
            return false;
        const double t0 = cyclee2e::boardNow(app);
        if (!app.triggerInput(0, 300))
            return false;
        return mmtest::waitUntil([&] {
            bool cut = false;
            for (const cyclee2e::Word& w : cyclee2e::outputWords(app)) {
                const int active = w.word ^ inverted;
                if (w.t < t0)
                    continue;
                cut = cut || (active & 1);
                if (cut && done(active))
                    return true;
            }
            return false;
        }, 15000);
    };
    const auto released = [](int active) { return (active & 3) == 0; };
    const auto latched = [](int active) { return (active & 0b101) == 0b101; };

    // With room: the OK's picture.
    ASSERT_TRUE(cycle(0, released));
    ASSERT_TRUE(mmtest::waitUntil([&] { return pictures().size() == 1; }, 15000)) << pictures().join('\n').toStdString();

    ASSERT_TRUE(mmtest::waitUntil([&] { return cyclesKept() == 1; }, 15000));

    // Full: an OK is released all the same, its pictures are not there and that is said; its count
    // is not on the disk, and the operator is told so at once (the operation log lies elsewhere).
    disk.fill();
    const int notWritten = app.countLog(QStringLiteral("result image not written"));
    ASSERT_TRUE(cycle(0, released)) << "an OK on a full disk was not released";
    ASSERT_TRUE(mmtest::waitUntil([&] { return app.countLog(QStringLiteral("result image not written")) > notWritten; }, 15000));
    EXPECT_EQ(pictures().size(), 1);
    expectWhole(pictures());
    mmtest::Appliance::Record told;
    EXPECT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^") + countsNotSaved), 15000, &told));
    EXPECT_EQ(told.type, QStringLiteral("info"));
    EXPECT_EQ(cyclesKept(), 1) << "count.ini holds the counts before, whole";

    // Room again: the count kept in memory reaches count.ini by itself, before any further cycle;
    // the next OK's pictures are kept, whole.
    disk.free();
    EXPECT_TRUE(mmtest::waitUntil([&] { return cyclesKept() == 2; }, 15000)) << "the count is not written again";
    ASSERT_TRUE(cycle(0, released));
    ASSERT_TRUE(mmtest::waitUntil([&] { return pictures().size() == 2; }, 15000)) << pictures().join('\n').toStdString();
    expectWhole(pictures());

    // Full again: a part left keeps the mould cut and raises the alarm, picture or none.
    disk.fill();
    ASSERT_TRUE(cycle(1, latched)) << "a part left on a full disk did not keep the mould cut";
    const double latchedAt = cyclee2e::boardNow(app);
    ASSERT_TRUE(mmtest::waitUntil([&] { return app.countLog(QStringLiteral("result image not written")) > notWritten + 1; }, 15000));
    ASSERT_TRUE(mmtest::waitUntil([&] { return cyclee2e::boardNow(app) > latchedAt + 1.5; }, 5000));
    for (const cyclee2e::Word& w : cyclee2e::outputWords(app)) {
        if (w.t > latchedAt) {
            EXPECT_EQ((w.word ^ inverted) & 0b101, 0b101) << "released at " << w.t;
        }
    }
    EXPECT_TRUE(app.running());
    expectWhole(pictures());
}

// A new camera order and a network card confirmed on a full disk, one after the other on one
// running appliance. SN.db keeps the order it held and both card lists their bytes, with nothing
// staged beside them and no change left for the start-up; the operator is told each time (no
// restart offered, no network script run over the old lists) and no row claims either change.
// Restarted with room again, the cameras stand in the order SN.db held (the first two positions
// each other's camera) and the start-up finds nothing to finish or undo.
TEST_F(FullDisk, ACameraOrderAndNetworkSettingsThatCannotBeStoredLeaveTheOldOnesInUse)
{
    cameraorder::Rig rig(app, 2, QStringLiteral("e2e_fulldisk_order_"));
    rig.setScenario();
    keepLogsOutside();
    ASSERT_NO_FATAL_FAILURE(keepRecordOutside());
    ASSERT_TRUE(rig.layPictures());
    {
        // The order in use: the second camera first.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fulldisk_sn"));
        db.setDatabaseName(app.path(QStringLiteral("SN.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("update sysparam set value='SIMCAM01' where name='serialNB0'")));
        ASSERT_TRUE(q.exec(QStringLiteral("update sysparam set value='SIMCAM00' where name='serialNB1'")));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fulldisk_sn"));
    const QByteArray order = mmtest::readFile(app.path(QStringLiteral("SN.db")));
    // One wired card, cd0, as the script wrote it: compact, with its own description key, so that
    // any rewrite (indented, the description merged) shows in the bytes.
    const QString root = mmtest::sysRoot();
    mmtest::writeFile(root + QStringLiteral("/proc/net/dev"),
                      "Inter-|   Receive |  Transmit\n face |bytes packets\n    lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                      "   cd0: 1000 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 0\n");
    mmtest::writeFile(root + QStringLiteral("/etc/netplan/netplan_prejson.txt"),
                      R"j({"netcard_info":[{"name":"cd0","address":"10.9.9.2","netmask":"255.255.255.0","gateway":"10.9.9.1",)j"
                      R"j("dns":"10.9.9.1","isdhcp":false,"iswifi":false,"ispriority":true,"describe":"LAN","describe_netplan":"static"}]})j");
    mmtest::writeFile(root + QStringLiteral("/etc/netplan/wifi_prejson.txt"), R"j({"netcard_info":[]})j");
    const QString netplan = QStringLiteral("sysroot/etc/netplan");
    const QMap<QString, QByteArray> lists = filesBelow(netplan);
    ASSERT_EQ(lists.size(), 2);
    const auto scriptRuns = [&] {
        int n = 0;
        for (const mmtest::Appliance::Command& c : app.commands())
            n += c.text.contains(QLatin1String("kvomv20_upnetcard.py")) ? 1 : 0;
        return n;
    };
    const auto networkRows = [&] {
        int n = 0;
        for (const mmtest::Appliance::Record& r : app.records())
            for (int row : {SaveFailureRow::kNetworkFinished, SaveFailureRow::kNetworkUndone})
                for (int lan = 0; lan < 4; ++lan)
                    n += r.remarks.startsWith(mmtest::uiText(row, lan).section(QLatin1Char('%'), 0, 0)) ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    ASSERT_TRUE(rig.waitFor(QStringLiteral("before"), [&](const QImage& s) { return rig.everyCellLive(s); }));
    ASSERT_EQ(rig.cameraAt(0), 1);
    ASSERT_EQ(rig.cameraAt(1), 0);

    // The two positions swapped back: the order the cameras were found in.
    ASSERT_TRUE(rig.openDialog()) << "the camera order dialog";
    ASSERT_TRUE(rig.choose(0, 1));
    ASSERT_TRUE(rig.choose(1, 0));
    disk.fill();
    ASSERT_TRUE(rig.confirm());
    ASSERT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("SN.db: the camera order is not saved")), 15000));
    ASSERT_TRUE(waitForScreen(mmtest::messageShown, QStringLiteral("order_not_saved")));
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("SN.db"))), order) << "SN.db changed";
    EXPECT_FALSE(QFileInfo::exists(app.path(QStringLiteral("SN.db-journal"))));
    for (const mmtest::Appliance::Record& r : app.records())
        EXPECT_FALSE(r.remarks.startsWith(QStringLiteral("Save SN"))) << "a row claims an order SN.db does not hold";
    for (const mmtest::Appliance::Command& c : app.commands())
        EXPECT_FALSE(c.text == QLatin1String("reboot") || c.text == QLatin1String("init 0")) << c.text.toStdString();
    confirmMessage();

    // The card editor confirmed, the disk still full.
    openSettings();
    ASSERT_TRUE(tapAndWait(kNetworkButton, [](const QImage& s) {
        const QColor c = s.pixelColor(1000, 400);
        return c.blue() <= c.red() + 15;  // the dialog's grey over the settings' dark blue
    }, QStringLiteral("network_dialog")));
    ASSERT_TRUE(tapAndWait(kCardEditButton, [](const QImage& s) {
        // The card editor's frame: its bottom line.
        for (int x = kCardEditorCorner.x() + 5; x < kCardEditorCorner.x() + 795; x += 10)
            if (s.pixel(x, kCardEditorCorner.y() + 499) != qRgb(0xbd, 0xbd, 0xbd))
                return false;
        return true;
    }, QStringLiteral("card_editor")));
    const int scriptsBefore = scriptRuns();
    ASSERT_TRUE(app.tap(kCardEditorOk.x(), kCardEditorOk.y()));
    ASSERT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("Network settings not applied, the card lists are as they were")), 15000));
    ASSERT_TRUE(waitForScreen(mmtest::messageShown, QStringLiteral("network_not_saved")));
    EXPECT_EQ(filesBelow(netplan), lists) << "a card list changed, or something was left beside them";
    EXPECT_EQ(filesBelow(QStringLiteral(".changes")), (QMap<QString, QByteArray>())) << "a change is left for the start-up";
    EXPECT_EQ(scriptRuns(), scriptsBefore) << "the network script ran over lists that were not written";

    disk.free();
    app.stop();
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    // The start-up behind: its notices (a row each) come before its notification.
    ASSERT_TRUE(mmtest::waitUntil([&] {
        int n = 0;
        for (const mmtest::Appliance::Command& c : app.commands())
            n += c.text.startsWith(QLatin1String("notify-send")) ? 1 : 0;
        return n == 2;
    }, 30000));
    ASSERT_TRUE(rig.waitFor(QStringLiteral("after"), [&](const QImage& s) { return rig.everyCellLive(s); }));
    EXPECT_EQ(rig.cameraAt(0), 1) << "the cameras left the order SN.db held";
    EXPECT_EQ(rig.cameraAt(1), 0);
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("SN.db"))), order);
    EXPECT_EQ(filesBelow(netplan), lists);
    EXPECT_EQ(filesBelow(QStringLiteral(".changes")), (QMap<QString, QByteArray>()));
    EXPECT_EQ(networkRows(), 0) << "the start-up found a network change to finish or undo";
}
