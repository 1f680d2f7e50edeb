// Parameter groups on the settings dialog's advanced page, in a temporary program folder with
// the real cp and rm: what a backup lays under ./paraGroup, what a restore brings back and in
// which order it ends in the (recorded, never run) restart, which group stays active after a
// deletion, how the name filter and the picked name work together, and that typed names never
// reach beyond their own folder.
//
// cp, rm, sync and reboot are stand-ins at the front of PATH: each writes its argument vector to
// the journal (one line, arguments separated by tabs) and cp and rm then run the real program.
#include "settingsrig.h"

#include "core/globals.h"
#include "mainwin/iostatus.h"
#include "platform/sys/commandrunner.h"
#include "stats/resstatisticsparam.h"
#include "support/logrows.h"
#include "support/progressstandins.h"
#include "support/modalanswer.h"
#include "support/sqlshell.h"
#include "support/testsupport.h"
#include "support/threadticks.h"
#include "widgets/colorbutton.h"
#include "widgets/passwordbox.h"
#include "widgets/combobox.h"
#include "widgets/edit.h"
#include "widgets/editbox.h"
#include "widgets/choosebox.h"
#include "widgets/warnbox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDialog>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QStringListModel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>

namespace {

QString text(int row)
{
    return gaLanStr[row][gLan];
}

// Every file and folder under dir, relative to it, sorted; folders named in skip left out.
QStringList tree(const QString& dir, const QStringList& skip = {})
{
    // The operation log's rows are written by its own thread: its journal comes and goes with them.
    // Its write-ahead index (RECORD.db-shm) changes with every reader, and holds no row.
    mmtest::waitForLogRows();
    QStringList out;
    const QDir base(QDir(dir).absolutePath());
    QDirIterator it(base.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = base.relativeFilePath(it.next());
        if (!skip.contains(rel.section(QLatin1Char('/'), 0, 0)) && rel != QLatin1String("RECORD.db-shm"))
            out << rel;
    }
    out.sort();
    return out;
}

// Every file and folder under dir, names in skip left out: "<path>/" for a folder, "<path> <md5 of
// its bytes>" for a file.
QStringList contents(const QString& dir, const QStringList& skip)
{
    QStringList out;
    for (const QString& rel : tree(dir, skip)) {
        const QFileInfo info(dir + QLatin1Char('/') + rel);
        out << (info.isDir() ? rel + QLatin1Char('/')
                             : rel + QLatin1Char(' ')
                                   + QString::fromLatin1(QCryptographicHash::hash(mmtest::readFile(info.filePath()),
                                                                                  QCryptographicHash::Md5).toHex()));
    }
    return out;
}

// diff -r: the exit status (0 the same).
int diffR(const QString& a, const QString& b)
{
    QProcess p;
    p.start(QStringLiteral("diff"), {QStringLiteral("-r"), a, b});
    p.waitForFinished(30000);
    return p.exitCode();
}

QStringList sqlite(const QString& db, const QString& query)
{
    mmtest::waitForLogRows();
    return mmtest::sqlShellText(db, query).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Answers the modal boxes in turn: the questions with the given results (then yes), messages
// with Confirm; records their texts and, for each, whether the box is what a finger on its
// middle touches.
class Answers {
public:
    explicit Answers(QList<int> results) : results_(std::move(results))
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QDialog* box = mmtest::ModalAnswer::openModalBox();
            if (!box || !box->isVisible())
                return;
            texts << mmtest::ModalAnswer::boxText(box);
            QWidget* top = box->window();
            QWidget* touched = box->isWindow() ? box : top->childAt(box->geometry().center());
            onTop << (touched && (touched == box || box->isAncestorOf(touched)));
            const bool question = box == static_cast<QDialog*>(gpChooseBox);
            box->done(question && !results_.isEmpty() ? results_.takeFirst() : 1);
        });
        timer_.start();
    }
    QStringList texts;
    QList<bool> onTop;

private:
    QList<int> results_;
    QTimer timer_;
};

} // namespace

class ParaGroupTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // A table for the system parameters, so that Confirm can save them.
        QSqlQuery(QSqlDatabase::database(QStringLiteral("dbIn"), false))
            .exec(QStringLiteral("create table sysparam (name TEXT, value TEXT)"));
        mmtest::keepProgramDirOnFailure();
        gpWarnBox = new WarnBox(nullptr);
        savedDNum = gDNum;
        CommandRunner::instance().setMode(CommandRunner::Mode::Real);
        journal = mmtest::programDir() + QStringLiteral("/journal.txt");
        const QByteArray log = "{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf '\\t%s' \"$a\"; done; "
                               "printf '\\n'; } >> '" + journal.toUtf8() + "'\n";
        // sync and reboot also note the time and how many "operate" rows the log holds then.
        const QByteArray probe = "printf '%s\\t%s\\t%s\\n' \"$(basename \"$0\")\" \"$(date +%s%3N)\" "
                                 "\"$(sqlite3 RECORD.db \"SELECT count(*) FROM RECORD WHERE recordtype='operate'\")\" >> '"
                                 + journal.toUtf8() + "'\n";
        mmtest::installStandIn(QStringLiteral("cp"), "#!/bin/sh\n" + log + "exec /bin/cp \"$@\"\n");
        mmtest::installStandIn(QStringLiteral("rm"), "#!/bin/sh\n" + log + "exec /bin/rm \"$@\"\n");
        mmtest::installStandIn(QStringLiteral("sync"), "#!/bin/sh\n" + probe);
        mmtest::installStandIn(QStringLiteral("reboot"), "#!/bin/sh\n" + probe);
        QFile::copy(mmtest::binaryDir() + QStringLiteral("/shipped/RECORDNULL.db"), QStringLiteral("RECORD.db"));
        mmtest::writeFile(QStringLiteral("paraGroup/default/PARAM.db"), "factory");
        mmtest::writeFile(QStringLiteral("sysadd.txt"), "-1\n");
        para.groupIndex = editCopy.groupIndex = -1;
        para.isDefectAlg = editCopy.isDefectAlg = 1;  // a set-up Confirm takes without a word
        ResStatisticsParam::getInstance()->curGroupName = QStringLiteral("default");
    }

    void TearDown() override
    {
        delete gpWarnBox;
        gpWarnBox = nullptr;
        gDNum = savedDNum;
        SettingsTest::TearDown();
    }

    // The set-up in use: `cameras` x `detections` folders with a template and a mask folder each,
    // and PARAM.db; then the dialog.
    void setUp(int cameras, int detections)
    {
        gDNum = detections;
        for (int c = 1; c <= 8; ++c)
            for (int d = 1; d <= 8; ++d)
                if (c <= cameras && d <= detections)
                    layDetection(c, d, "live");
        buildCameras(cameras);  // PARAM.db: the views' tables
        // The settings as the operator has them: opened, and confirmed once, so that what the
        // controls hold is the live set and a backup's Confirm finds nothing to ask about.
        open();
        {
            mmtest::ModalAnswer boxes(1, 4);
            dialog->accept();
        }
        open();
    }
    static void layDetection(int c, int d, const QByteArray& tag)
    {
        const QString dir = QStringLiteral("cammer%1%2").arg(c).arg(d);
        mmtest::writeFile(dir + QStringLiteral("/template0.bmp"), tag + " template " + dir.toUtf8());
        mmtest::writeFile(dir + QStringLiteral("/mask/mask0.bmp"), tag + " mask " + dir.toUtf8());
    }
    // The group's PARAM.db: the shipped one, its alarm password the group's name (so that the
    // groups' files differ).
    static void layGroupDb(const QString& name)
    {
        const QString db = QStringLiteral("paraGroup/%1/PARAM.db").arg(name);
        QFile::remove(db);
        ASSERT_TRUE(QFile::copy(mmtest::binaryDir() + QStringLiteral("/shipped/paraGroup/default/PARAM.db"), db));
        QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
        // On a connection of this process: a sqlite3 process started here held up the GUI thread
        // in the tests that time it.
        {
            QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("groupDb"));
            c.setDatabaseName(db);
            ASSERT_TRUE(c.open());
            QSqlQuery q(c);
            q.prepare(QStringLiteral("UPDATE sysparam SET value=? WHERE name='alarmPassword'"));
            q.addBindValue(name);
            ASSERT_TRUE(q.exec());
            q = QSqlQuery();
            c.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("groupDb"));
    }
    // A group folder as a backup leaves it, with this tag in its files.
    static void layGroup(const QString& name, int cameras, int detections, bool withDb = true)
    {
        for (int c = 1; c <= cameras; ++c)
            for (int d = 1; d <= detections; ++d) {
                const QString dir = QStringLiteral("paraGroup/%1/cammer%2%3").arg(name).arg(c).arg(d);
                mmtest::writeFile(dir + QStringLiteral("/template0.bmp"), name.toUtf8() + " template");
                mmtest::writeFile(dir + QStringLiteral("/mask/mask0.bmp"), name.toUtf8() + " mask");
            }
        if (withDb)
            layGroupDb(name);
    }

    // Types the name and presses Backup; every question answered with `answer`. The texts shown.
    QStringList backup(const QString& name, int answer = 1)
    {
        dialog->groupNameEdit->setText(name);
        mmtest::ModalAnswer boxes(answer, 8);
        dialog->SlotParaGroupBackup();
        return boxes.texts();
    }
    // The slot as a lambda (a member-pointer call was misbuilt in gcc's sanitizer build).
    QStringList press(const std::function<void()>& slot, int answer = 1)
    {
        mmtest::ModalAnswer boxes(answer, 8);
        slot();
        return boxes.texts();
    }
    // Chooses a group in the list by its name among the entries the list shows now.
    void choose(const QString& name)
    {
        const int i = dialog->groupList->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        ASSERT_GE(i, 0) << name.toStdString();
        dialog->groupList->setCurrentIndex(i);
    }
    QStringList journalLines() const
    {
        return QString::fromUtf8(mmtest::readFile(journal)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Makes the group at `index` of the whole list the active one, as a backup or restore leaves it.
    void makeActive(int index)
    {
        para.groupIndex = index;
        para.SaveAddFile();
        editCopy = para;
        ResStatisticsParam::getInstance()->curGroupName = para.groupName;
    }
    QString sysadd() const { return QString::fromUtf8(mmtest::readFile(QStringLiteral("sysadd.txt"))).trimmed(); }
    // The active group as the live set, the edit copy, sysadd.txt and the statistics have it.
    void expectActive(int index, const QString& name)
    {
        EXPECT_EQ(para.groupIndex, index);
        EXPECT_EQ(para.groupName, name);
        EXPECT_EQ(editCopy.groupIndex, index);
        EXPECT_EQ(editCopy.groupName, name);
        EXPECT_EQ(sysadd(), QString::number(index));
        EXPECT_EQ(ResStatisticsParam::getInstance()->curGroupName, name);
    }

    QString journal;
    int savedDNum = 0;
};

TEST_F(ParaGroupTest, BackupCopiesEveryDetectionFolderAndTheDatabase)
{
    setUp(2, 4);
    layGroup(QStringLiteral("Zeta"), 1, 1);
    dialog->ParaGroupUpdateList();
    const QStringList shown = backup(QStringLiteral("Mould 7"));
    ASSERT_EQ(shown.value(0), text(283));

    QStringList expected;
    for (int c = 1; c <= 2; ++c)
        for (int d = 1; d <= 4; ++d)
            expected << QStringLiteral("cammer%1%2").arg(c).arg(d);
    expected << QStringLiteral("PARAM.db");
    QStringList present =
        QDir(QStringLiteral("paraGroup/Mould 7")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    present.sort();
    QStringList sorted = expected;
    sorted.sort();
    EXPECT_EQ(present, sorted);
    for (const QString& e : expected.mid(0, expected.size() - 1))
        EXPECT_EQ(diffR(e, QStringLiteral("paraGroup/Mould 7/") + e), 0) << e.toStdString();
    // PARAM.db holds the same rows (SQLite's copy is its own file).
    EXPECT_EQ(sqlite(QStringLiteral("paraGroup/Mould 7/PARAM.db"), QStringLiteral(".dump")),
              sqlite(QStringLiteral("PARAM.db"), QStringLiteral(".dump")));
    EXPECT_EQ(sqlite(QStringLiteral("paraGroup/Mould 7/PARAM.db"), QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    // Each copy is one argument vector into the staging folder, which becomes the group once all
    // arrived, with sysadd.txt; then what they replaced goes (the sysadd.txt set aside is a file,
    // unlinked durably, not handed to rm). PARAM.db is copied by SQLite, not by cp.
    QStringList copies;
    for (const QString& e : expected.mid(0, expected.size() - 1))
        copies << QStringLiteral("cp\t-rf\t--\t%1\tparaGroup/.backup-new/").arg(e);
    EXPECT_EQ(journalLines(), copies);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral(".changes/backup-0.old")));
    EXPECT_EQ(tree(QStringLiteral("paraGroup"), {"Mould 7", "Zeta"}), (QStringList{"default", "default/PARAM.db"}));

    // The new group is listed, chosen and active; "default" is not listed.
    EXPECT_EQ(dialog->groupNames(), (QStringList{QStringLiteral("Mould 7"), QStringLiteral("Zeta")}));
    EXPECT_EQ(dialog->groupList->currentText(), QStringLiteral("Mould 7"));
    expectActive(0, QStringLiteral("Mould 7"));
}

TEST_F(ParaGroupTest, OverwriteLeavesOnlyWhatTheSetUpHasNow)
{
    setUp(2, 4);
    backup(QStringLiteral("M"));
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral("paraGroup/M/cammer24")));
    mmtest::writeFile(QStringLiteral("paraGroup/M/cammer11/old.bmp"), "stale");
    QFile::remove(journal);

    gDNum = 2;  // the set-up now has two detections
    const QStringList shown = backup(QStringLiteral("M"));
    EXPECT_EQ(shown.mid(0, 1), QStringList{text(283)});
    EXPECT_TRUE(shown.contains(text(284)));
    EXPECT_EQ(tree(QStringLiteral("paraGroup/M")),
              (QStringList{"PARAM.db", "cammer11", "cammer11/mask", "cammer11/mask/mask0.bmp", "cammer11/template0.bmp",
                           "cammer12", "cammer12/mask", "cammer12/mask/mask0.bmp", "cammer12/template0.bmp", "cammer21",
                           "cammer21/mask", "cammer21/mask/mask0.bmp", "cammer21/template0.bmp", "cammer22",
                           "cammer22/mask", "cammer22/mask/mask0.bmp", "cammer22/template0.bmp"}));
    // The old folder goes only once the new copy took its place.
    EXPECT_EQ(journalLines().last(), QStringLiteral("rm\t-rf\t--\tparaGroup/.backup-old"));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral(".changes/backup-0.old")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("paraGroup/.backup-old")));
    expectActive(0, QStringLiteral("M"));

    // Declining the overwrite keeps the group as it is.
    gDNum = 4;
    mmtest::writeFile(QStringLiteral("paraGroup/M/keep.txt"), "x");
    QFile::remove(journal);
    dialog->groupNameEdit->setText(QStringLiteral("M"));
    Answers answers({1, 0});
    dialog->SlotParaGroupBackup();
    EXPECT_EQ(answers.texts.mid(0, 1), QStringList{text(283)});
    EXPECT_EQ(answers.texts.mid(answers.texts.size() - 1), QStringList{text(284)});
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("paraGroup/M/keep.txt")));
    EXPECT_TRUE(journalLines().isEmpty());
    EXPECT_FALSE(dialog->groupBusy);
}

TEST_F(ParaGroupTest, DefaultIsReservedOnlyInItsExactSpelling)
{
    setUp(1, 1);
    // Only the factory folder: the list is empty, restore and delete do nothing at all.
    EXPECT_TRUE(dialog->groupNames().isEmpty());
    EXPECT_EQ(dialog->groupList->count(), 0);
    EXPECT_TRUE(press([this] { dialog->SlotParaGroupRestore(); }).isEmpty());
    EXPECT_TRUE(press([this] { dialog->SlotParaGroupDelete(); }).isEmpty());

    const QStringList refused = backup(QStringLiteral("default"));
    EXPECT_EQ(refused, QStringList{text(653)});
    EXPECT_EQ(tree(QStringLiteral("paraGroup/default")), QStringList{"PARAM.db"});
    EXPECT_EQ(mmtest::readFile(QStringLiteral("paraGroup/default/PARAM.db")), QByteArray("factory"));
    EXPECT_TRUE(journalLines().isEmpty());

    EXPECT_EQ(backup(QString()), QStringList{text(282)});

    backup(QStringLiteral("Default"));
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("paraGroup/Default/PARAM.db")));
    EXPECT_EQ(dialog->groupNames(), QStringList{QStringLiteral("Default")});
    expectActive(0, QStringLiteral("Default"));
    dialog->ParaGroupUpdateList();
    EXPECT_EQ(dialog->groupNames(), QStringList{QStringLiteral("Default")});
}

TEST_F(ParaGroupTest, TypedNamesStayOneFolderUnderTheGroupFolder)
{
    setUp(1, 2);
    const QStringList before = tree(mmtest::programDir(), {"paraGroup", "journal.txt", "sysadd.txt"});
    struct Case {
        QString name;
        bool refused;
    };
    const Case cases[] = {
        {QStringLiteral("../RECORD"), true},
        {QStringLiteral("a/b"), true},
        {QStringLiteral("a\\b"), true},
        {QStringLiteral(".x"), true},
        {QStringLiteral(".."), true},
        {QStringLiteral("-rf"), true},
        {QStringLiteral("tab\there"), true},
        {QString(65, QLatin1Char('n')), true},
        {QString(64, QLatin1Char('n')), false},
        {QStringLiteral("x;touch y"), false},
        {QStringLiteral("$(reboot)"), false},
        {QStringLiteral("`id`"), false},
        {QStringLiteral("a -rf b"), false},
        {QStringLiteral("模具*?"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QFile::remove(journal);
        const QStringList shown = backup(c.name);
        if (c.refused) {
            EXPECT_EQ(shown, QStringList{text(773)});
            EXPECT_TRUE(journalLines().isEmpty());
            continue;
        }
        EXPECT_TRUE(QFileInfo(QStringLiteral("paraGroup/") + c.name + QStringLiteral("/PARAM.db")).isFile());
        // The name reaches no command: the copies go to the staging folder, renamed to it after.
        EXPECT_EQ(journalLines(), (QStringList{"cp\t-rf\t--\tcammer11\tparaGroup/.backup-new/",
                                               "cp\t-rf\t--\tcammer12\tparaGroup/.backup-new/"}));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral(".changes/backup-0.old")));
        EXPECT_EQ(para.groupName, c.name);
    }
    // Nothing appeared or went away outside ./paraGroup, no restart was asked for, and the group
    // folder holds exactly the accepted names, each one folder.
    EXPECT_EQ(tree(mmtest::programDir(), {"paraGroup", "journal.txt", "sysadd.txt"}), before);
    QStringList accepted;
    for (const Case& c : cases)
        if (!c.refused)
            accepted << c.name;
    accepted << QStringLiteral("default");
    accepted.sort();
    EXPECT_EQ(QDir(QStringLiteral("paraGroup")).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
              accepted);
    accepted.removeAll(QStringLiteral("default"));
    EXPECT_EQ(dialog->groupNames(), accepted);
    EXPECT_FALSE(journalLines().join(QLatin1Char('\n')).contains(QStringLiteral("reboot")));

    // Checked without a box, too.
    EXPECT_FALSE(WizardParaWidget::groupNameAllowed(QString()));
    EXPECT_FALSE(WizardParaWidget::groupNameAllowed(QStringLiteral("a\x7f")));
    EXPECT_TRUE(WizardParaWidget::groupNameAllowed(QStringLiteral("a.b-c")));
}

TEST_F(ParaGroupTest, RestoreBringsTheGroupBackAndEndsInTheRestart)
{
    setUp(2, 2);
    layGroup(QStringLiteral("A"), 1, 1);
    layGroup(QStringLiteral("B"), 2, 2);
    mmtest::writeFile(QStringLiteral("paraGroup/B/.hidden"), "not copied");
    mmtest::writeFile(QStringLiteral("paraGroup/B/paraGroup/stray.txt"), "laid there by hand");
    mmtest::writeFile(QStringLiteral("SN.db"), "serials");
    dialog->ParaGroupUpdateList();
    choose(QStringLiteral("B"));

    const QStringList shown = press([this] { dialog->SlotParaGroupRestore(); });
    EXPECT_EQ(shown, QStringList{text(285)});

    // The group is copied into a staging folder, which is swapped in by renames and removed
    // with what it replaced.
    const QStringList lines = journalLines();
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("cp\t-rf\t--\tparaGroup/B/PARAM.db\tparaGroup/B/cammer11\tparaGroup/B/"
                                          "cammer12\tparaGroup/B/cammer21\tparaGroup/B/cammer22\t.paraGroup-restore/"));
    EXPECT_EQ(lines.at(1), QStringLiteral("rm\t-rf\t--\t.paraGroup-restore\t.paraGroup-previous"));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral(".changes/restore-0.old")));  // sysadd.txt set aside, unlinked
    // sync before the log row, the restart after it and after the flush's wait.
    const QStringList sync = lines.at(2).split(QLatin1Char('\t'));
    const QStringList reboot = lines.at(3).split(QLatin1Char('\t'));
    ASSERT_EQ(sync.value(0), QStringLiteral("sync"));
    ASSERT_EQ(reboot.value(0), QStringLiteral("reboot"));
    EXPECT_EQ(sync.value(2), QStringLiteral("0"));
    EXPECT_EQ(reboot.value(2), QStringLiteral("1"));
    EXPECT_GE(reboot.value(1).toLongLong() - sync.value(1).toLongLong(), 500);
    EXPECT_EQ(sqlite(QStringLiteral("RECORD.db"), QStringLiteral("SELECT remarks, recordtype FROM RECORD WHERE recordtype = 'operate'")),
              QStringList{text(286).arg(QStringLiteral("B")) + QStringLiteral("|operate")});
    EXPECT_FALSE(win->recordDb.isOpen());  // flushed

    for (const char* e : {"PARAM.db", "cammer11", "cammer12", "cammer21", "cammer22"})
        EXPECT_EQ(diffR(QStringLiteral("paraGroup/B/") + QLatin1String(e), QLatin1String(e)), 0) << e;
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral(".hidden")));
    // The group folder is not replaced by one inside a group.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("paraGroup/stray.txt")));
    EXPECT_EQ(sqlite(QStringLiteral("paraGroup/A/PARAM.db"), QStringLiteral("SELECT value FROM sysparam WHERE name='alarmPassword'")),
              QStringList{QStringLiteral("A")});
    EXPECT_EQ(mmtest::readFile(QStringLiteral("SN.db")), QByteArray("serials"));
    EXPECT_EQ(sysadd(), QStringLiteral("1"));
    EXPECT_EQ(para.groupName, QStringLiteral("B"));
}

// A group whose PARAM.db the appliance could not run on, or that lacks a detection folder its
// PARAM.db names, is refused before anything is touched: the set-up in use, sysadd.txt and the
// group stay as they are, and nothing is copied or restarted.
TEST_F(ParaGroupTest, AGroupThatIsNotWholeIsNotRestored)
{
    struct Case {
        const char* what;
        std::function<void()> spoil;  // on group "G" (one camera, two detections, whole)
    };
    const QString db = QStringLiteral("paraGroup/G/PARAM.db");
    auto sql = [db](const char* statement) { sqlite(db, QLatin1String(statement)); };
    const Case cases[] = {
        {"no PARAM.db", [db] { QFile::remove(db); }},
        {"PARAM.db is noise", [db] { mmtest::writeFile(db, QByteArray(20000, 'n')); }},
        {"PARAM.db cut at 4 KiB", [db] { mmtest::writeFile(db, mmtest::readFile(db).left(4096)); }},
        {"a folder named PARAM.db", [db] { QFile::remove(db); QDir().mkpath(db); }},
        {"sysparam without the row system3", [sql] { sql("DELETE FROM sysparam WHERE name='system3'"); }},
        {"no table sysparam", [sql] { sql("DROP TABLE sysparam"); }},
        {"a detection of 10000 ROIs", [sql] { sql("UPDATE cammer0 SET value='10000 0 0 0 0 0 0 0 0' WHERE name='detect0'"); }},
        {"a detection whose ROI rows are missing", [sql] { sql("UPDATE cammer0 SET value='2 0 0 0 0 0 0 0 0' WHERE name='detect1'"); }},
        {"the detection folder of a taught detection is missing",
         [sql] {
             sql("UPDATE cammer0 SET value='1 0 0 0 0 0 0 0 0' WHERE name='detect1';"
                 "INSERT INTO cammer0 VALUES('ROI1-0', '3 25 100 0 1 0 0 10 10 200 120')");
             QDir(QStringLiteral("paraGroup/G/cammer12")).removeRecursively();
         }},
    };
    setUp(1, 2);
    const QStringList live = tree(mmtest::programDir(), {"paraGroup", "journal.txt"});
    const QByteArray add = mmtest::readFile(QStringLiteral("sysadd.txt"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(QStringLiteral("paraGroup/G")).removeRecursively();
        layGroup(QStringLiteral("G"), 1, 2);
        c.spoil();
        const QStringList group = contents(QStringLiteral("paraGroup/G"), {});
        dialog->ParaGroupUpdateList();
        choose(QStringLiteral("G"));
        QFile::remove(journal);
        viewrig::LogLines log;
        EXPECT_EQ(press([this] { dialog->SlotParaGroupRestore(); }), QStringList{text(775)});
        EXPECT_TRUE(log.contains(QStringLiteral("is not restored"))) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(journalLines().isEmpty());
        EXPECT_EQ(tree(mmtest::programDir(), {"paraGroup", "journal.txt"}), live);
        EXPECT_EQ(mmtest::readFile(QStringLiteral("cammer11/template0.bmp")), QByteArray("live template cammer11"));
        EXPECT_EQ(mmtest::readFile(QStringLiteral("sysadd.txt")), add);
        EXPECT_EQ(contents(QStringLiteral("paraGroup/G"), {}), group);
        EXPECT_EQ(para.groupIndex, -1);
    }

    // The same group whole, with a taught detection and its folder: restored.
    QDir(QStringLiteral("paraGroup/G")).removeRecursively();
    layGroup(QStringLiteral("G"), 1, 2);
    sql("UPDATE cammer0 SET value='1 0 0 0 0 0 0 0 0' WHERE name='detect1';"
        "INSERT INTO cammer0 VALUES('ROI1-0', '3 25 100 0 1 0 0 10 10 200 120')");
    dialog->ParaGroupUpdateList();
    choose(QStringLiteral("G"));
    EXPECT_EQ(press([this] { dialog->SlotParaGroupRestore(); }), QStringList{text(285)});
    EXPECT_EQ(mmtest::readFile(QStringLiteral("PARAM.db")), mmtest::readFile(db));
    EXPECT_EQ(mmtest::readFile(QStringLiteral("cammer12/template0.bmp")), QByteArray("G template"));
}

TEST_F(ParaGroupTest, FailedRestoreLeavesTheSetUpInUseWhole)
{
    // The stand-ins fail the restore at different steps; each time the program folder must hold
    // what it held before, byte for byte, and nothing may say that a restart comes.
    QTemporaryDir otherFileSystem(QStringLiteral("/dev/shm/mmtest-XXXXXX"));
    ASSERT_TRUE(otherFileSystem.isValid());
    const QByteArray journalLine =
        "{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf '\\t%s' \"$a\"; done; printf '\\n'; } >> '"
        + journal.toUtf8() + "'\n";
    struct Case {
        const char* what;
        QByteArray cp, rm;  // stand-in bodies after the journal line
        QString logged;     // a word of the critical log line
    };
    const Case cases[] = {
        {"cp copies its first source, then the disk is full",
         "shift 2\nfor last; do :; done\n/bin/cp -rf -- \"$1\" \"$last\"\necho 'cp: no space left on device' >&2\nexit 1\n",
         "exec /bin/rm \"$@\"\n", QStringLiteral("no space left")},
        {"cp fails at once", "echo 'cp: no space left on device' >&2\nexit 1\n", "exec /bin/rm \"$@\"\n",
         QStringLiteral("no space left")},
        {"cp copies every entry but one file of a folder",
         "for last; do :; done\n/bin/cp \"$@\"\n/bin/rm -f \"$last\"/cammer11/mask/mask0.bmp\n"
         "echo 'cp: error writing mask0.bmp: No space left on device' >&2\nexit 1\n",
         "exec /bin/rm \"$@\"\n", QStringLiteral("No space left")},
        {"cp says it copied but copied nothing", "exit 0\n", "exec /bin/rm \"$@\"\n", QStringLiteral("lacks")},
        // The staging folder lies on another file system: every copy arrives, and the first
        // rename into the program folder fails after the set-up in use was moved aside.
        {"the swap fails half-way",
         "/bin/cp \"$@\" || exit\nfor last; do :; done\n/bin/mv \"$last\"* '" + otherFileSystem.path().toUtf8()
             + "'/ && /bin/rmdir \"$last\" && /bin/ln -s '" + otherFileSystem.path().toUtf8() + "' \"${last%/}\"\n",
         "exec /bin/rm \"$@\"\n", QStringLiteral("cannot be renamed")},
    };
    setUp(2, 2);
    layGroup(QStringLiteral("G"), 2, 1);
    mmtest::writeFile(QStringLiteral("cammer11/live-only.bmp"), "taught after the group was saved");
    dialog->ParaGroupUpdateList();
    const QStringList skip{"paraGroup", "journal.txt", "standins", "sysroot"};
    const QStringList before = contents(mmtest::programDir(), skip);
    ASSERT_TRUE(before.contains(QStringLiteral("cammer12/")));
    const QByteArray add = mmtest::readFile(QStringLiteral("sysadd.txt"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mmtest::installStandIn(QStringLiteral("cp"), "#!/bin/sh\n" + journalLine + c.cp);
        mmtest::installStandIn(QStringLiteral("rm"), "#!/bin/sh\n" + journalLine + c.rm);
        QFile::remove(journal);
        choose(QStringLiteral("G"));
        viewrig::LogLines log;
        EXPECT_EQ(press([this] { dialog->SlotParaGroupRestore(); }), (QStringList{text(285), text(775)}));
        EXPECT_EQ(contents(mmtest::programDir(), skip), before);
        EXPECT_EQ(mmtest::readFile(QStringLiteral("sysadd.txt")), add);
        EXPECT_EQ(para.groupIndex, -1);
        for (const QString& l : journalLines())
            EXPECT_FALSE(l.startsWith(QStringLiteral("reboot")) || l.startsWith(QStringLiteral("sync"))) << l.toStdString();
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_TRUE(sqlite(QStringLiteral("RECORD.db"), QStringLiteral("SELECT * FROM RECORD WHERE recordtype = 'operate'")).isEmpty());
    }

    // A restore after the failures finds nothing in its way.
    mmtest::installStandIn(QStringLiteral("cp"), "#!/bin/sh\nexec /bin/cp \"$@\"\n");
    mmtest::installStandIn(QStringLiteral("rm"), "#!/bin/sh\nexec /bin/rm \"$@\"\n");
    EXPECT_EQ(press([this] { dialog->SlotParaGroupRestore(); }), QStringList{text(285)});
    EXPECT_EQ(mmtest::readFile(QStringLiteral("PARAM.db")), mmtest::readFile(QStringLiteral("paraGroup/G/PARAM.db")));
    EXPECT_EQ(diffR(QStringLiteral("paraGroup/G/cammer11"), QStringLiteral("cammer11")), 0);
    // Detection folders the group does not hold are not kept from the set-up before.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("cammer12")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("cammer22")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral(".paraGroup-restore")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral(".paraGroup-previous")));
    EXPECT_EQ(sysadd(), QStringLiteral("0"));
}

TEST_F(ParaGroupTest, DeletionKeepsTheActiveMouldsName)
{
    struct Case {
        const char* what;
        QString deleted;
        int indexAfter;
        QString nameAfter;
    };
    // Groups A, B, C, D; C is active (position 2).
    const Case cases[] = {
        {"the active group", QStringLiteral("C"), -1, QStringLiteral("default")},
        {"an earlier group", QStringLiteral("A"), 1, QStringLiteral("C")},
        {"a later group", QStringLiteral("D"), 2, QStringLiteral("C")},
    };
    setUp(1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(QStringLiteral("paraGroup")).removeRecursively();
        mmtest::writeFile(QStringLiteral("paraGroup/default/PARAM.db"), "factory");
        for (const char* g : {"A", "B", "C", "D"})
            layGroup(QLatin1String(g), 1, 1);
        dialog->ParaGroupUpdateList();
        makeActive(2);
        ASSERT_EQ(para.groupName, QStringLiteral("C"));
        QFile::remove(journal);

        choose(c.deleted);
        EXPECT_EQ(press([this] { dialog->SlotParaGroupDelete(); }), QStringList{text(287)});
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("paraGroup/") + c.deleted));
        // Renamed out of the list first (with sysadd.txt when the active group's place changes),
        // then removed: the folder by rm, the sysadd.txt set aside by a durable unlink.
        EXPECT_EQ(journalLines(), QStringList{QStringLiteral("rm\t-rf\t--\tparaGroup/.deleted-0")});
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral(".changes/delete-0.old")));
        EXPECT_FALSE(dialog->groupNames().contains(c.deleted));
        expectActive(c.indexAfter, c.nameAfter);
        EXPECT_EQ(para.getCurGroupName(), c.nameAfter);  // the name each cycle's report carries
    }
}

TEST_F(ParaGroupTest, DeclinedQuestionsChangeNothing)
{
    setUp(1, 1);
    layGroup(QStringLiteral("A"), 1, 1);
    dialog->ParaGroupUpdateList();
    choose(QStringLiteral("A"));
    EXPECT_EQ(press([this] { dialog->SlotParaGroupDelete(); }, 0), QStringList{text(287)});
    EXPECT_EQ(press([this] { dialog->SlotParaGroupRestore(); }, 0), QStringList{text(285)});
    EXPECT_EQ(backup(QStringLiteral("New"), 0), QStringList{text(283)});
    EXPECT_TRUE(journalLines().isEmpty());
    EXPECT_EQ(dialog->groupNames(), QStringList{QStringLiteral("A")});
    EXPECT_EQ(sysadd(), QStringLiteral("-1"));
}

TEST_F(ParaGroupTest, FilterAndPickingWorkOnTheWholeList)
{
    setUp(1, 1);
    for (const char* g : {"Alpha", "Beta", "Gamma", "alpine"})
        layGroup(QLatin1String(g), 1, 1);
    dialog->ParaGroupUpdateList();
    EXPECT_EQ(dialog->groupNames(), (QStringList{"Alpha", "Beta", "Gamma", "alpine"}));
    choose(QStringLiteral("Gamma"));
    Edit* field = dialog->groupNameEdit;
    FuzzyComboBox* list = dialog->groupList;
    EXPECT_EQ(field->text(), QStringLiteral("Gamma"));  // picking fills the field

    // Text that no name contains: the whole list stays, and so does the choice.
    field->setText(QStringLiteral("zzz"));
    EXPECT_EQ(list->count(), 4);
    EXPECT_EQ(list->currentText(), QStringLiteral("Gamma"));
    EXPECT_EQ(field->text(), QStringLiteral("zzz"));

    // A filter, case ignored; picking under it fills the field and keeps the filter.
    field->setText(QStringLiteral("ALP"));
    ASSERT_EQ(list->count(), 2);
    if (list->currentIndex() == 1)
        list->setCurrentIndex(0);
    list->setCurrentIndex(1);
    EXPECT_EQ(list->currentText(), QStringLiteral("alpine"));
    EXPECT_EQ(field->text(), QStringLiteral("alpine"));
    EXPECT_EQ(list->count(), 2);
    // A choice made under a filter survives text that matches nothing: the whole list comes
    // back with the same group, not the one at the filtered position.
    field->setText(QStringLiteral("alpq"));
    EXPECT_EQ(list->count(), 4);
    EXPECT_EQ(list->currentText(), QStringLiteral("alpine"));
    field->setText(QStringLiteral("ALP"));
    ASSERT_EQ(list->currentText(), QStringLiteral("alpine"));
    // The status strip names groups by their place in the whole list, not the filtered one.
    EXPECT_EQ(IOStatusWidget::groupList(), (QStringList{"Alpha", "Beta", "Gamma", "alpine"}));

    // Restore under the filter acts on the chosen name and its whole-list position.
    press([this] { dialog->SlotParaGroupRestore(); });
    EXPECT_EQ(sysadd(), QStringLiteral("3"));
    EXPECT_EQ(para.groupName, QStringLiteral("alpine"));
    EXPECT_EQ(mmtest::readFile(QStringLiteral("PARAM.db")), mmtest::readFile(QStringLiteral("paraGroup/alpine/PARAM.db")));

    // Delete under a filter removes the chosen one; the active one (position 3) moves to 2.
    field->setText(QStringLiteral("e"));
    const int beta = list->findText(QStringLiteral("Beta"));
    ASSERT_GE(beta, 0);
    list->setCurrentIndex(beta);
    ASSERT_NE(beta, 1);  // the filtered index differs from the whole-list position
    press([this] { dialog->SlotParaGroupDelete(); });
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("paraGroup/Beta")));
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("paraGroup/Alpha")));
    EXPECT_EQ(dialog->groupNames(), (QStringList{"Alpha", "Gamma", "alpine"}));
    expectActive(2, QStringLiteral("alpine"));
}

TEST_F(ParaGroupTest, BackupCopiesWhileTheEventLoopRuns)
{
    setUp(2, 4);
    // Each copy takes a while; meanwhile the GUI thread serves its timers, and a group button
    // pressed then does nothing.
    mmtest::installStandIn(QStringLiteral("cp"), "#!/bin/sh\nsleep 0.05\nexec /bin/cp \"$@\"\n");
    mmtest::ThreadTicks tick;
    layGroup(QStringLiteral("Other"), 1, 1);
    dialog->ParaGroupUpdateList();
    choose(QStringLiteral("Other"));
    int pressedDuring = -1;
    QTimer::singleShot(300, [&] {
        pressedDuring = dialog->groupBusy ? 1 : 0;
        dialog->SlotParaGroupDelete();
        dialog->SlotParaGroupRestore();
        dialog->SlotParaGroupBackup();
    });
    tick.start();
    const QStringList shown = backup(QStringLiteral("Slow"));
    const qint64 took = tick.elapsed();
    tick.stop();
    EXPECT_EQ(pressedDuring, 1);
    EXPECT_EQ(shown, QStringList{text(283)});  // no further question: the presses did nothing
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("paraGroup/Other")));
    // 8 folders and PARAM.db with their waits: at least 8 x 100 + 300 ms.
    EXPECT_GE(took, 1100);
    EXPECT_LT(tick.longestOwnGap(), 200) << "the GUI thread stood still: " << tick.ownGapText();
    EXPECT_FALSE(dialog->groupBusy);
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("paraGroup/Slow/PARAM.db")));
}

TEST_F(ParaGroupTest, DeleteRemovesWhileTheEventLoopRuns)
{
    setUp(1, 1);
    // A slow removal (a large group on a busy disk): meanwhile the GUI thread serves its timers,
    // and a group button pressed then does nothing.
    mmtest::installStandIn(QStringLiteral("rm"), "#!/bin/sh\nsleep 0.3\nexec /bin/rm \"$@\"\n");
    layGroup(QStringLiteral("Gone"), 1, 1);
    layGroup(QStringLiteral("Kept"), 1, 1);
    dialog->ParaGroupUpdateList();
    choose(QStringLiteral("Gone"));
    mmtest::ThreadTicks tick;
    int pressedDuring = -1;
    QTimer::singleShot(150, [&] {
        pressedDuring = dialog->groupBusy ? 1 : 0;
        dialog->SlotParaGroupDelete();
        dialog->SlotParaGroupRestore();
    });
    tick.start();
    const QStringList shown = press([this] { dialog->SlotParaGroupDelete(); });
    const qint64 took = tick.elapsed();
    tick.stop();
    EXPECT_EQ(shown, QStringList{text(287)});  // no further question: the presses did nothing
    EXPECT_EQ(pressedDuring, 1);
    EXPECT_GE(took, 400);  // the removal and the 100 ms after it
    EXPECT_LT(tick.longestOwnGap(), 200) << "the GUI thread stood still: " << tick.ownGapText();
    EXPECT_FALSE(dialog->groupBusy);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("paraGroup/Gone")));
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("paraGroup/Kept")));
    EXPECT_EQ(dialog->groupNames(), QStringList{"Kept"});
}

// A cp that, copying the last detection folder, lays a folder where the copy of PARAM.db goes: the
// database's copy then fails.
const QByteArray kDatabaseCopyFails = "for a in \"$@\"; do [ \"$a\" = cammer12 ] && mkdir -p paraGroup/.backup-new/PARAM.db; done\n"
                                      "exec /bin/cp \"$@\"\n";

TEST_F(ParaGroupTest, FailedBackupLeavesNoHalfGroup)
{
    setUp(1, 2);
    mmtest::installStandIn(
        QStringLiteral("cp"),
        "#!/bin/sh\n" + kDatabaseCopyFails);
    const QStringList shown = backup(QStringLiteral("Full"));
    EXPECT_EQ(shown, (QStringList{text(283), text(776)}));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("paraGroup/Full")));
    EXPECT_TRUE(dialog->groupNames().isEmpty());
    EXPECT_EQ(sysadd(), QStringLiteral("-1"));
    EXPECT_EQ(para.groupIndex, -1);
}

TEST_F(ParaGroupTest, FailedBackupOverAGroupKeepsTheGroup)
{
    // The operator agrees to overwrite "M"; the copy then fails. "M" must stay the group it was,
    // complete and restorable, and stay the active one.
    setUp(1, 2);
    layGroup(QStringLiteral("M"), 1, 2);
    dialog->ParaGroupUpdateList();
    makeActive(0);
    const QStringList group = contents(QStringLiteral("paraGroup/M"), {});
    struct Case {
        const char* what;
        QByteArray cp;
    };
    const Case cases[] = {
        {"the database copy fails", kDatabaseCopyFails},
        {"the second detection folder's copy fails",
         "for a in \"$@\"; do [ \"$a\" = cammer12 ] && { echo 'cp: disk full' >&2; exit 1; }; done\nexec /bin/cp \"$@\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mmtest::installStandIn(QStringLiteral("cp"), "#!/bin/sh\n" + c.cp);
        const QStringList shown = backup(QStringLiteral("M"));
        EXPECT_EQ(shown, (QStringList{text(283), text(284), text(776)}));
        EXPECT_EQ(contents(QStringLiteral("paraGroup/M"), {}), group);
        EXPECT_EQ(tree(QStringLiteral("paraGroup"), {"M", "default"}), QStringList());
        EXPECT_EQ(dialog->groupNames(), QStringList{"M"});
        expectActive(0, QStringLiteral("M"));
        EXPECT_FALSE(dialog->groupBusy);
    }
}

// A copy is ended only when it makes no progress: a slow one (a busy machine) runs past the
// limit and the group is made; one that reads and writes nothing (a disk that no longer answers)
// is ended, the operator is told, and no half group is left.
TEST_F(ParaGroupTest, ABackupsCopyIsEndedOnlyWhenItMakesNoProgress)
{
    setUp(1, 2);
    ASSERT_TRUE(mmtest::showProcesses());  // the copies' progress, as the machine shows it
    const mmtest::ScopedStillMs still(WizardParaWidget::groupCopyStillMs, 500);
    // The hanging copy hangs on the second folder.
    for (const mmtest::ProgressCase& c :
         mmtest::hangingAndSlowStandIns("copy", "/bin/cp", "for a in \"$@\"; do [ \"$a\" = cammer12 ] && exec sleep 30; done\n")) {
        SCOPED_TRACE(c.what);
        const QString name = QString::fromStdString(c.what).split(QLatin1Char(' ')).last();
        mmtest::installStandIn(QStringLiteral("cp"), c.standIn);
        const QStringList shown = backup(name);
        if (c.made) {
            EXPECT_EQ(shown, QStringList{text(283)});
            EXPECT_TRUE(QFileInfo::exists(QStringLiteral("paraGroup/") + name + QStringLiteral("/cammer12")));
            EXPECT_TRUE(dialog->groupNames().contains(name));
        } else {
            EXPECT_EQ(shown, (QStringList{text(283), text(776)}));
            EXPECT_FALSE(QFileInfo::exists(QStringLiteral("paraGroup/") + name));
            EXPECT_FALSE(dialog->groupNames().contains(name));
        }
        EXPECT_FALSE(dialog->groupBusy);
    }
}

// PARAM.db is written while the group copies it (a setting saved from the network): the group's
// copy is the database at one instant, never pages of one write beside pages of the next. Two
// marks, one on the database's first pages and one on its last, are set to the same number by
// every write; 8 MB lie between them.
TEST_F(ParaGroupTest, TheGroupsCopyOfTheDatabaseIsNeverTornByAWriteBesideIt)
{
    setUp(1, 1);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("torn-setup"));
        db.setDatabaseName(QStringLiteral("PARAM.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE markfirst (n INTEGER)")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO markfirst VALUES (0)")));
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE filler (b BLOB)")));
        ASSERT_TRUE(q.exec(QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 2000) "
                                          "INSERT INTO filler SELECT randomblob(4000) FROM k")));
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE marklast (n INTEGER)")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO marklast VALUES (0)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("torn-setup"));
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    // The writer starts once the backup has begun (Confirm has saved the settings by then).
    std::thread writer([&] {
        while (!stop && !QFileInfo::exists(QStringLiteral("paraGroup/.backup-new")))
            QThread::msleep(1);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("torn-writer"));
            db.setDatabaseName(QStringLiteral("PARAM.db"));
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=20000"));
            if (db.open()) {
                QSqlQuery q(db);
                for (int n = 1; !stop; ++n) {
                    if (db.transaction() && q.exec(QStringLiteral("UPDATE markfirst SET n = %1").arg(n))
                        && q.exec(QStringLiteral("UPDATE marklast SET n = %1").arg(n)) && db.commit())
                        ++writes;
                    QThread::msleep(2);  // a writer that lets a reader in between its writes
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("torn-writer"));
    });
    const QStringList shown = backup(QStringLiteral("T"));
    stop = true;
    writer.join();
    EXPECT_EQ(shown, QStringList{text(283)});
    EXPECT_GT(writes.load(), 0);
    const QString copy = QStringLiteral("paraGroup/T/PARAM.db");
    EXPECT_EQ(sqlite(copy, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    EXPECT_EQ(sqlite(copy, QStringLiteral("SELECT n FROM markfirst")), sqlite(copy, QStringLiteral("SELECT n FROM marklast")));
}

TEST_F(ParaGroupTest, BackupIsRefusedWhenConfirmCouldNotSaveTheSettings)
{
    // A group is the set-up the appliance runs; when Confirm could not write it into PARAM.db,
    // the PARAM.db a backup would copy is another one.
    setUp(1, 1);
    dialog->findChild<EditBox*>(QStringLiteral("tempNum"))->setValue(para.tempNum + 1);
    QSqlQuery(QSqlDatabase::database(QStringLiteral("dbIn"), false)).exec(QStringLiteral("DROP TABLE sysparam"));
    const QStringList shown = backup(QStringLiteral("Unsaved"));
    ASSERT_GE(shown.size(), 3);
    EXPECT_EQ(shown.mid(0, 3), (QStringList{text(283), text(234), text(767)}));
    EXPECT_EQ(shown.last(), text(776));
    EXPECT_FALSE(shown.contains(text(284)));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("paraGroup/Unsaved")));
    EXPECT_TRUE(dialog->groupNames().isEmpty());
    EXPECT_TRUE(journalLines().isEmpty());
    expectActive(-1, QStringLiteral("default"));
    EXPECT_FALSE(dialog->groupBusy);
}

TEST_F(ParaGroupTest, DeletionThatFailsHalfWayLeavesNoGroupToChoose)
{
    // rm removes the group's PARAM.db and then fails: what is left of the group must not be
    // listed (a restore of it would bring back half a set-up), and the active group's place
    // follows the deletion as after a complete one.
    setUp(1, 1);
    for (const char* g : {"A", "B", "C"})
        layGroup(QLatin1String(g), 1, 1);
    dialog->ParaGroupUpdateList();
    makeActive(2);
    mmtest::installStandIn(QStringLiteral("rm"),
                           "#!/bin/sh\nfor a in \"$@\"; do [ -d \"$a\" ] && /bin/rm -f \"$a/PARAM.db\"; done\n"
                           "echo 'rm: cannot remove: Input/output error' >&2\nexit 1\n");
    choose(QStringLiteral("A"));
    viewrig::LogLines log;
    EXPECT_EQ(press([this] { dialog->SlotParaGroupDelete(); }), QStringList{text(287)});
    EXPECT_EQ(WizardPara::paraGroupList(), (QStringList{"B", "C"}));
    EXPECT_EQ(dialog->groupNames(), (QStringList{"B", "C"}));
    expectActive(1, QStringLiteral("C"));
    EXPECT_TRUE(log.contains(QStringLiteral("stay in")));
    EXPECT_FALSE(dialog->groupBusy);

    // The next deletion takes what the failed one left along.
    mmtest::installStandIn(QStringLiteral("rm"), "#!/bin/sh\nexec /bin/rm \"$@\"\n");
    choose(QStringLiteral("B"));
    press([this] { dialog->SlotParaGroupDelete(); });
    EXPECT_EQ(tree(QStringLiteral("paraGroup"), {"C", "default"}), QStringList());
    expectActive(0, QStringLiteral("C"));
}

TEST_F(ParaGroupTest, MessagesAndThePasswordShowOverTheSettingsDialog)
{
    // As in the appliance: the shared boxes live inside the main window and the dialog, shown
    // after them, covers the middle of the screen.
    setUp(1, 1);
    gpWarnBox->setParent(win.get());
    gpPasswordBox->setParent(win.get());
    gpChooseBox->setParent(win.get());
    gpChooseBox->setWindowFlags(gpChooseBox->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    dialog->hide();
    open();
    dialog->groupNameEdit->setText(QStringLiteral("-x"));
    {
        Answers answers({});
        dialog->SlotParaGroupBackup();
        ASSERT_EQ(answers.texts, QStringList{text(773)});
        EXPECT_EQ(answers.onTop, QList<bool>{true}) << "the message lies under the dialog";
    }
    dialog->groupNameEdit->setText(QStringLiteral("x"));
    {
        Answers answers({0});
        dialog->SlotParaGroupBackup();
        ASSERT_EQ(answers.texts, QStringList{text(283)});
        EXPECT_EQ(answers.onTop, QList<bool>{true}) << "the question lies under the dialog";
    }
    win->rightsLevel = 0;
    {
        Answers answers({0});
        dialog->SlotToAdvance();  // asks for the factory code
        ASSERT_EQ(answers.onTop.size(), 1);
        EXPECT_TRUE(answers.onTop.first()) << "the password box lies under the dialog";
    }
}
