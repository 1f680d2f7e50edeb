// Parameter groups in the real appliance, reached by taps. A backup: eight cameras with eight
// detections each (64 detection folders) are copied under ./paraGroup while the appliance goes on
// talking to the simulated board and answers a trigger on time. A restore whose copy fails (a
// full disk, a disk that no longer answers): the mould's set-up in use stays whole and nothing
// restarts; the next restore goes through. The
// factory code goes in on the password keypad, whose digits are shuffled at every opening: they
// are read off a screenshot (support/keypad.h). Screens of the steps are kept in build/gallery
// (e2e_groups_*.png).
#include "cyclefixture.h"
#include "support/appliance.h"
#include "support/keypad.h"
#include "support/screenstates.h"
#include "support/gallery.h"
#include "support/testsupport.h"

#include "params/wizardpara.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Screen places (1920 x 1080): the settings dialog lies at (60, 65).
constexpr int kDialogX = 60, kDialogY = 65;
const QPoint kAdvanceButton(kDialogX + 1350, kDialogY + 890);
const QPoint kGroupNameEdit(kDialogX + 155, kDialogY + 145);
const QPoint kBackupButton(kDialogX + 372, kDialogY + 145);
const QPoint kRestoreButton(kDialogX + 372, kDialogY + 210);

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

// The output words the appliance sent to the board (command 1), at the board's time.
QList<QPair<double, int>> outputWords(mmtest::Appliance& app)
{
    QList<QPair<double, int>> out;
    for (const mmtest::BoardSim::Entry& e : app.board().log()) {
        if (e.dir == QLatin1String("host>") && e.bytes.size() >= 4 && uchar(e.bytes[1]) == 1)
            out << qMakePair(e.t, uchar(e.bytes[2]) | (uchar(e.bytes[3]) << 8));
    }
    return out;
}

// The last output word before board time t, -1 for none.
int outputWordBefore(mmtest::Appliance& app, double t)
{
    int word = -1;
    for (const auto& w : outputWords(app))
        if (w.first < t)
            word = w.second;
    return word;
}

// When the first output word after board time t that differs from `before` was sent, -1 for none.
double answeredAt(mmtest::Appliance& app, double t, int before)
{
    for (const auto& w : outputWords(app))
        if (w.first >= t && w.second != before)
            return w.first;
    return -1;
}

// A step's screen, grabbed and read back in the test's own folder (parallel copies of a case
// share the gallery), and kept in the gallery.
QString stepShot(const mmtest::Appliance& app, const QString& name)
{
    return app.path(name + QStringLiteral(".png"));
}
void keepInGallery(const mmtest::Appliance& app, const QString& name)
{
    mmtest::keepInGallery(stepShot(app, name), QStringLiteral("e2e_groups_") + name + QStringLiteral(".png"));
}

// Waits for the screen a step asks for; the last grab stays in the gallery.
bool waitForStep(mmtest::Appliance& app, const QString& name, const std::function<bool(const QImage&)>& shows)
{
    const bool shown = app.waitForScreen(stepShot(app, name), shows);
    keepInGallery(app, name);
    return shown;
}

// Taps `at` and waits for the screen the tap asks for.
bool tapAndWait(mmtest::Appliance& app, QPoint at, const QString& name, const std::function<bool(const QImage&)>& shows)
{
    return app.tap(at.x(), at.y()) && waitForStep(app, name, shows);
}

// The side menu, the settings dialog, and its advanced page behind the factory code, typed on a
// keypad whose digits are shuffled.
void openAdvancedPage(mmtest::Appliance& app)
{
    ASSERT_TRUE(tapAndWait(app, QPoint(400, 400), "side_menu", mmtest::sideMenuShown));
    // Opening loads every camera's settings before the dialog shows.
    ASSERT_TRUE(tapAndWait(app, QPoint(1800, 320), "settings", mmtest::settingsShown));
    ASSERT_TRUE(tapAndWait(app, kAdvanceButton, "password", mmtest::passwordBoxShown));
    QString why;
    ASSERT_TRUE(mmtest::typeOnShuffledKeypad(app, QStringLiteral("6294"), &why)) << why.toStdString();
    ASSERT_TRUE(waitForStep(app, "advanced", mmtest::advancedPageShown)) << "the advanced page";
}

// Taps `button` of the advanced page and answers its question with yes, where the box stands.
void answerYes(mmtest::Appliance& app, QPoint button, const QString& name)
{
    ASSERT_TRUE(tapAndWait(app, button, name, mmtest::questionShown)) << name.toStdString();
    ASSERT_TRUE(mmtest::tapBoxButton(app, stepShot(app, name), 0)) << name.toStdString();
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

    openAdvancedPage(app);
    if (HasFatalFailure())
        return;

    // The group name on the character keypad: "64" ("1234567890_": 6 and 4).
    const bool typed = mmtest::typeOnCharacterKeypad(app, kGroupNameEdit, {5, 3}, stepShot(app, "name_typed"));
    keepInGallery(app, "name_typed");
    ASSERT_TRUE(typed) << "the group name";
    const QString group = app.path(QStringLiteral("paraGroup/64"));
    ASSERT_TRUE(tapAndWait(app, kBackupButton, "backup_question", mmtest::questionShown)) << "the backup's question";
    const double from = app.board().log().isEmpty() ? 0 : app.board().log().last().t;
    const double boardThreadQueuedFrom = app.threadQueuedMs(QStringLiteral("IOThread"));
    ASSERT_TRUE(mmtest::tapBoxButton(app, stepShot(app, "backup_question"), 0)) << "YES";

    // Half-way through the copies (gathered in the staging folder until the group takes its
    // place) a trigger comes.
    ASSERT_TRUE(mmtest::waitUntil([&] { return QFileInfo::exists(app.path(QStringLiteral("paraGroup/.backup-new/cammer41"))); }, 20000));
    const double triggerAt = app.board().log().last().t;
    const int wordBefore = outputWordBefore(app, triggerAt);
    // The board thread reads the trigger and the GUI thread answers it: what a loaded machine
    // kept them waiting for a core until the answer may add to its time; the backup must not.
    const double answerQueuedFrom = app.threadQueuedMs(QStringLiteral("IOThread")) + app.guiThreadQueuedMs();
    ASSERT_TRUE(app.pulseInput(0, 300));
    mmtest::waitUntil([&] { return answeredAt(app, triggerAt, wordBefore) >= 0; }, 5000);
    const double answerQueued = app.threadQueuedMs(QStringLiteral("IOThread")) + app.guiThreadQueuedMs() - answerQueuedFrom;
    // The window ends once the backup is over.
    ASSERT_TRUE(mmtest::waitUntil([&] { return QFileInfo::exists(group + QStringLiteral("/PARAM.db")); }, 30000));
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
    for (const mmtest::BoardSim::Entry& e : app.board().log()) {
        if (e.t < from || e.t > until || e.dir != QLatin1String("host>") || e.bytes.size() < 2)
            continue;
        if (uchar(e.bytes[1]) == 2) {
            longest = std::max(longest, e.t - last);
            last = e.t;
        }
    }
    const double answered = answeredAt(app, triggerAt, wordBefore);
    std::printf("backup window %.2f s, longest gap between status requests %.0f ms, trigger answered after %.0f ms"
                " (its threads stood ready for a core %.0f ms meanwhile)\n",
                until - from, longest * 1000, answered < 0 ? -1.0 : (answered - triggerAt) * 1000, answerQueued);
    EXPECT_GT(until - from, 6.4);  // 64 folders with their waits
    std::printf("the board thread stood ready for a core %.0f ms in all over the backup\n", boardThreadQueued);
    EXPECT_LT(longest * 1000, 200 + std::max(0.0, boardThreadQueued));
    ASSERT_GE(answered, 0) << "no output change after the trigger";
    EXPECT_LT((answered - triggerAt) * 1000, 1000 + std::max(0.0, answerQueued));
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

    openAdvancedPage(app);
    if (HasFatalFailure())
        return;

    const QStringList before = setUpOnDisk(app);
    const int operateBefore = countOperate(app);
    answerYes(app, kRestoreButton, "restore_question");
    if (HasFatalFailure())
        return;
    mmtest::Appliance::LogLine failed;
    ASSERT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("parameter group restore failed")), 15000, &failed));
    // The failure is told in a message box, once the set-up in use is back in its place.
    ASSERT_TRUE(waitForStep(app, "restore_failed", mmtest::messageShown)) << "the failed restore's message";
    const QStringList after = setUpOnDisk(app);
    std::printf("on disk before the restore:\n  %s\nafter the failed restore:\n  %s\n",
                qPrintable(before.join(QStringLiteral("\n  "))), qPrintable(after.join(QStringLiteral("\n  "))));
    EXPECT_EQ(after, before);
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("cammer12/template0.bmp"))), QByteArray("live cammer12"));
    EXPECT_EQ(countOperate(app), operateBefore);
    for (const mmtest::Appliance::Command& c : app.commands())
        EXPECT_FALSE(c.text.startsWith(QStringLiteral("reboot")) || c.text == QLatin1String("sync")) << c.text.toStdString();
    EXPECT_TRUE(app.running());

    // The disk no longer answers: cp reads and writes nothing, and is ended once it has made no
    // progress for the groups' bound (read in the machine's entries of the processes the appliance
    // started, as on a machine), not at the ceiling of half an hour. The restore fails as above.
    mmtest::installStandIn(QStringLiteral("cp"), "#!/bin/sh\ncase \"$*\" in\n*paraGroup/A/*) exec sleep 600;;\nesac\nexec /bin/cp \"$@\"\n");
    ASSERT_TRUE(mmtest::confirmMessageBox(app, app.path(QStringLiteral("full_message.png")))) << "the failed restore's message";
    QElapsedTimer hung;
    hung.start();
    answerYes(app, kRestoreButton, "restore_hangs");
    if (HasFatalFailure())
        return;
    mmtest::Appliance::LogLine ended;
    ASSERT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("parameter group: .* made no progress for \\d+ ms and was ended")), 120000,
                               &ended));
    ASSERT_TRUE(mmtest::waitUntil([&] { return app.countLog(QStringLiteral("parameter group restore failed")) == 2; }, 15000));
    std::printf("a restore whose copy hangs: %s, told after %.1f s\n", qPrintable(ended.text), double(hung.elapsed()) / 1000.0);
    ASSERT_TRUE(waitForStep(app, "restore_hung", mmtest::messageShown)) << "the hung restore's message";
    EXPECT_EQ(setUpOnDisk(app), before);
    EXPECT_EQ(countOperate(app), operateBefore);
    EXPECT_TRUE(app.running());

    // The disk has room again: the next restore goes through and ends in the restart (refused
    // and logged under test).
    mmtest::installStandIn(QStringLiteral("cp"), "#!/bin/sh\nexec /bin/cp \"$@\"\n");
    // The failure's message confirmed where it stands (it fits its text).
    ASSERT_TRUE(mmtest::confirmMessageBox(app, app.path(QStringLiteral("restore_message.png")))) << "the failed restore's message";
    answerYes(app, kRestoreButton, "restore_again");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^reboot")), 15000));
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("cammer11/template0.bmp"))), QByteArray("group A template"));
    EXPECT_FALSE(QFileInfo::exists(app.path(QStringLiteral("cammer12"))));
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("PARAM.db"))), mmtest::readFile(app.path(QStringLiteral("paraGroup/A/PARAM.db"))));
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("sysadd.txt"))).trimmed(), QByteArray("0"));
    EXPECT_FALSE(QFileInfo::exists(app.path(QStringLiteral(".paraGroup-restore"))));
    EXPECT_FALSE(QFileInfo::exists(app.path(QStringLiteral(".paraGroup-previous"))));
    EXPECT_EQ(countOperate(app), operateBefore + 1);
}

namespace {

// Group `name` made as a backup makes it: the detection folders of the set-up in use and its
// PARAM.db (with the proof its saves wrote).
bool copyAsGroup(const mmtest::Appliance& app, const QString& name)
{
    const QString group = app.path(QStringLiteral("paraGroup/") + name);
    bool ok = QDir().mkpath(group) && QFile::copy(app.path(QStringLiteral("PARAM.db")), group + QStringLiteral("/PARAM.db"));
    for (const QString folder : {QStringLiteral("cammer11"), QStringLiteral("cammer12")})
        ok = ok && QDir().mkpath(group + QLatin1Char('/') + folder)
            && QFile::copy(app.path(folder + QStringLiteral("/template0.bmp")), group + QLatin1Char('/') + folder + QStringLiteral("/template0.bmp"));
    return ok;
}

// One mould detection on input 0 after the frame shown: whether closing was released after the
// cut, whether the alarm came, and the words (active outputs) as text.
void mouldCycle(mmtest::Appliance& app, int inverted, bool* released, bool* alarm, QString* words)
{
    const double t0 = cyclee2e::boardNow(app);
    ASSERT_TRUE(app.triggerInput(0, 300));
    mmtest::waitUntil([&] {
        *released = *alarm = false;
        words->clear();
        bool cut = false;
        for (cyclee2e::Word w : cyclee2e::outputWords(app)) {
            if (w.t < t0)
                continue;
            w.word ^= inverted;
            *words += QStringLiteral(" [+%1 0x%2]").arg(w.t - t0, 0, 'f', 3).arg(w.word, 3, 16, QLatin1Char('0'));
            *released = *released || (cut && !(w.word & 1));
            cut = cut || (w.word & 1);
            *alarm = *alarm || (cut && (w.word & 4));
        }
        return *released || *alarm;
    }, 8000);
}

} // namespace

// A group exported from this appliance restores with its proof: the next start judges on it. A
// group whose rows were changed since it was saved is not restored.
TEST(ParaGroupE2E, AGroupRestoresWithItsProofAndOneChangedSinceIsRefused)
{
    mmtest::Appliance app;
    bool ok = false;
    const int inverted = cyclee2e::prepare(app, [](WizardPara& p) {
        p.isDetectProd = 0;  // the mould detection alone, 0.3 s after input 0
        p.isDetectEnabled[0] = 0;
    }, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(copyAsGroup(app, QStringLiteral("A")));
    ASSERT_TRUE(copyAsGroup(app, QStringLiteral("B")));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("groupsBehind"));
        db.setDatabaseName(app.path(QStringLiteral("paraGroup/B/PARAM.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // The area's type turned to "ignore" in B, behind the appliance's back.
        ASSERT_TRUE(q.exec(QStringLiteral("update cammer0 set value='3 25 100 2 1 0 0 690 270 1140 585' where name='ROI1-0'")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("groupsBehind"));
    mmtest::writeFile(app.path(QStringLiteral("sysadd.txt")), "0\n");  // A chosen in the list

    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send")), 30000));
    openAdvancedPage(app);
    if (HasFatalFailure())
        return;
    answerYes(app, kRestoreButton, "proof_restore_question");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^reboot")), 15000));
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("PARAM.db"))), mmtest::readFile(app.path(QStringLiteral("paraGroup/A/PARAM.db"))));

    // The restart the restore asked for: the restored set-up is judged (a part left now would
    // latch through the restart below, and the settings do not open while it stands).
    app.stop();
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send")), 30000));
    bool released = false, alarm = false;
    QString words;
    ASSERT_TRUE(app.selectFrame(0, 0));
    mouldCycle(app, inverted, &released, &alarm, &words);
    std::printf("group A restored, the clean mould:%s\n", words.toStdString().c_str());
    EXPECT_TRUE(released && !alarm) << words.toStdString();
    const QString notJudged = mmtest::uiText(872, 0).arg(1).arg(mmtest::uiText(264, 0)).section('%', 0, 0);
    for (const mmtest::Appliance::Record& r : app.records())
        EXPECT_FALSE(r.remarks.startsWith(notJudged)) << r.remarks.toStdString();
    // The OK ends the cycle kept under way once its file is gone: a stop before that is a stop
    // during a cycle, which the next start rightly latches.
    EXPECT_TRUE(mmtest::waitUntil([&] { return !QFile::exists(app.path(QStringLiteral("nglatch.json"))); }, 5000));

    // Group B, its area changed since it was saved: refused before anything is touched.
    app.stop();
    mmtest::writeFile(app.path(QStringLiteral("sysadd.txt")), "1\n");  // B chosen in the list
    const QByteArray inUse = mmtest::readFile(app.path(QStringLiteral("PARAM.db")));
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send")), 30000));
    const int reboots = int(app.commands().size());
    openAdvancedPage(app);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(tapAndWait(app, kRestoreButton, "proof_refused", mmtest::messageShown)) << "the refusal";
    EXPECT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("parameter group B is not restored: its PARAM.db is not whole, "
                                                                 "its rows of cammer0/detect1 are not the rows saved with it")),
                               5000));
    EXPECT_EQ(mmtest::readFile(app.path(QStringLiteral("PARAM.db"))), inUse);
    const QList<mmtest::Appliance::Command> commands = app.commands();
    for (int i = reboots; i < commands.size(); ++i)
        EXPECT_FALSE(commands[i].text.startsWith(QStringLiteral("reboot"))) << commands[i].text.toStdString();
}
