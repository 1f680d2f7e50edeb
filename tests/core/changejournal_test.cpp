// The change journal: a multi-step change of the operator's data swapped in by renames, and the
// start-up's recovery of a change cut at any of its steps. The cuts are laid by hand here (the
// renames done before the cut, then the journal as it stood); the real binary is cut by the
// fault-injection test of the end-to-end tests.
#include "core/changejournal.h"
#include "core/changereasonrows.h"
#include "core/durablefile.h"
#include "core/globals.h"
#include "core/savefailurerows.h"
#include "core/startupnotices.h"
#include "core/uitext.h"
#include "platform/sys/commandrunner.h"
#include "support/leftjournals.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Every file and folder of the program folder: "<path>/" for a folder, "<path> <md5>" for a file.
QStringList tree()
{
    QStringList out;
    const QDir base(QDir::currentPath());
    QDirIterator it(base.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = base.relativeFilePath(path);
        if (rel.startsWith(QLatin1String("sysroot")))
            continue;
        out << (QFileInfo(path).isDir()
                    ? rel + QLatin1Char('/')
                    : rel + QLatin1Char(' ')
                          + QString::fromLatin1(QCryptographicHash::hash(mmtest::readFile(path), QCryptographicHash::Md5).toHex()));
    }
    out.sort();
    return out;
}

// The same without the journal folder, which stays (empty) once a change has run.
QStringList data()
{
    QStringList out;
    for (const QString& e : tree())
        if (!e.startsWith(QLatin1String(".changes/")))
            out << e;
    return out;
}

// A restore as the parameter groups make it: the set-up in use (two detection folders, PARAM.db,
// sysadd.txt) and the group's copies staged; the plan moves the set-up aside, the copies in and
// sysadd.txt over. Returns the plan's renames.
QList<QPair<QString, QString>> layRestore(ChangeJournal& change)
{
    mmtest::writeFile(QStringLiteral("cammer11/template0.bmp"), "live 11");
    mmtest::writeFile(QStringLiteral("cammer12/template0.bmp"), "live 12");
    mmtest::writeFile(QStringLiteral("PARAM.db"), "live parameters");
    mmtest::writeFile(QStringLiteral("sysadd.txt"), "-1\n");
    EXPECT_TRUE(change.stage({QStringLiteral(".stage"), QStringLiteral(".previous")}));
    mmtest::writeFile(QStringLiteral(".stage/cammer11/template0.bmp"), "group 11");
    mmtest::writeFile(QStringLiteral(".stage/PARAM.db"), "group parameters");
    QDir().mkpath(QStringLiteral(".previous"));
    EXPECT_TRUE(change.stageFile(QStringLiteral("sysadd.txt"), "0\n"));
    for (const char* e : {"cammer11", "cammer12", "PARAM.db"})
        change.rename(QLatin1String(e), QStringLiteral(".previous/") + QLatin1String(e));
    for (const char* e : {"cammer11", "PARAM.db"})
        change.rename(QStringLiteral(".stage/") + QLatin1String(e), QLatin1String(e));
    QList<QPair<QString, QString>> plan;
    // stageFile put sysadd.txt's two renames first.
    plan << qMakePair(QStringLiteral("sysadd.txt"), QStringLiteral(".changes/restore-0.old"))
         << qMakePair(QStringLiteral(".changes/restore-0.new"), QStringLiteral("sysadd.txt"));
    for (const char* e : {"cammer11", "cammer12", "PARAM.db"})
        plan << qMakePair(QLatin1String(e) + QString(), QStringLiteral(".previous/") + QLatin1String(e));
    for (const char* e : {"cammer11", "PARAM.db"})
        plan << qMakePair(QStringLiteral(".stage/") + QLatin1String(e), QLatin1String(e) + QString());
    return plan;
}

void runRenames(const QList<QPair<QString, QString>>& steps, int from, int to)
{
    for (int i = from; i < to; ++i)
        ASSERT_EQ(std::rename(QFile::encodeName(steps.at(i).first).constData(),
                              QFile::encodeName(steps.at(i).second).constData()),
                  0)
            << steps.at(i).first.toStdString();
}

// The journal with its phase set as the change would have written it.
void setPhase(const QString& phase, int done = -1)
{
    const QString path = QStringLiteral(".changes/restore.journal");
    QJsonObject o = QJsonDocument::fromJson(mmtest::readFile(path)).object();
    o.insert(QStringLiteral("phase"), phase);
    if (done >= 0)
        o.insert(QStringLiteral("done"), done);
    ASSERT_TRUE(writeFileDurably(path, QJsonDocument(o).toJson()));
}

void clearFolder()
{
    for (const QString& e : QDir(QDir::currentPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (e == QLatin1String("sysroot"))
            continue;
        const QFileInfo info(e);
        if (info.isDir())
            QDir(e).removeRecursively();
        else
            QFile::remove(e);
    }
}


// The state before and after the restore, taken from a run that is not cut.
struct States {
    QStringList before, after;
};

States restoreStates()
{
    States s;
    {
        ChangeJournal change(QStringLiteral("restore"), QStringLiteral("A"));
        layRestore(change);
        change.abandon();
    }
    s.before = data();
    {
        ChangeJournal change(QStringLiteral("restore"), QStringLiteral("A"));
        layRestore(change);
        EXPECT_TRUE(change.commit());
    }
    s.after = data();
    clearFolder();
    return s;
}
// rm runs for real: the journal removes what a change replaced with it.
class ChangeJournalTest : public ::testing::Test {
protected:
    void SetUp() override { CommandRunner::instance().setMode(CommandRunner::Mode::Real); }
    void TearDown() override { CommandRunner::instance().setMode(CommandRunner::Mode::Recording); }
};

} // namespace

TEST_F(ChangeJournalTest, ACommitSwapsTheStagedCopiesInAndLeavesNoStagingOrJournal)
{
    ChangeJournal change(QStringLiteral("restore"), QStringLiteral("A"));
    layRestore(change);
    QString why;
    ASSERT_TRUE(change.commit(&why)) << why.toStdString();
    EXPECT_EQ(mmtest::readFile(QStringLiteral("cammer11/template0.bmp")), QByteArray("group 11"));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("cammer12")));
    EXPECT_EQ(mmtest::readFile(QStringLiteral("PARAM.db")), QByteArray("group parameters"));
    EXPECT_EQ(mmtest::readFile(QStringLiteral("sysadd.txt")), QByteArray("0\n"));
    EXPECT_EQ(tree(), data());  // no journal, no journal folder
    EXPECT_FALSE(ChangeJournal::pending(QStringLiteral("restore")));
    EXPECT_TRUE(recoverInterruptedChanges().isEmpty());
}

// A cut after any number of the switch's renames: the start-up does the rest, and the program
// folder is the state after the change, byte for byte.
TEST_F(ChangeJournalTest, EveryCutOfTheSwitchIsFinishedAtStartUp)
{
    const States states = restoreStates();
    ASSERT_NE(states.before, states.after);
    for (int done = 0;; ++done) {
        SCOPED_TRACE(done);
        clearFolder();
        ChangeJournal change(QStringLiteral("restore"), QStringLiteral("A"));
        const QList<QPair<QString, QString>> plan = layRestore(change);
        if (done > plan.size())
            break;
        // What switchOver writes before its first rename, then the renames up to the cut.
        setPhase(QStringLiteral("stage"));
        {
            QJsonObject o = QJsonDocument::fromJson(mmtest::readFile(QStringLiteral(".changes/restore.journal"))).object();
            QJsonArray renames;
            for (const auto& s : plan)
                renames.append(QJsonArray{s.first, s.second});
            o.insert(QStringLiteral("renames"), renames);
            o.insert(QStringLiteral("remove"), QJsonArray{QStringLiteral(".changes/restore-0.old")});
            ASSERT_TRUE(writeFileDurably(QStringLiteral(".changes/restore.journal"), QJsonDocument(o).toJson()));
        }
        setPhase(QStringLiteral("switch"));
        runRenames(plan, 0, done);
        const QList<ChangeRecovery> r = recoverInterruptedChanges();
        ASSERT_EQ(r.size(), 1);
        EXPECT_EQ(r.first().result, ChangeRecovery::Finished) << r.first().why.toStdString();
        EXPECT_EQ(r.first().subject, QStringLiteral("A"));
        EXPECT_EQ(data(), states.after);
        EXPECT_FALSE(ChangeJournal::pending(QStringLiteral("restore")));
    }
}

// A refused rename makes the change take back the renames done; a cut while it does so is taken
// back further at start-up: the state before the change.
TEST_F(ChangeJournalTest, EveryCutOfATakingBackEndsInTheStateBefore)
{
    const States states = restoreStates();
    for (int failedAt = 1;; ++failedAt) {
        bool more = true;
        for (int back = 0; back <= failedAt; ++back) {
            SCOPED_TRACE(QStringLiteral("failed at %1, %2 taken back").arg(failedAt).arg(back).toStdString());
            clearFolder();
            ChangeJournal change(QStringLiteral("restore"), QStringLiteral("A"));
            const QList<QPair<QString, QString>> plan = layRestore(change);
            if (failedAt >= plan.size()) {
                more = false;
                break;
            }
            QJsonObject o = QJsonDocument::fromJson(mmtest::readFile(QStringLiteral(".changes/restore.journal"))).object();
            QJsonArray renames;
            for (const auto& s : plan)
                renames.append(QJsonArray{s.first, s.second});
            o.insert(QStringLiteral("renames"), renames);
            ASSERT_TRUE(writeFileDurably(QStringLiteral(".changes/restore.journal"), QJsonDocument(o).toJson()));
            setPhase(QStringLiteral("undo"), failedAt);
            runRenames(plan, 0, failedAt);
            QList<QPair<QString, QString>> reversal;
            for (int i = failedAt - 1; i >= 0; --i)
                reversal << qMakePair(plan.at(i).second, plan.at(i).first);
            runRenames(reversal, 0, back);
            const QList<ChangeRecovery> r = recoverInterruptedChanges();
            ASSERT_EQ(r.size(), 1);
            EXPECT_EQ(r.first().result, ChangeRecovery::Undone) << r.first().why.toStdString();
            EXPECT_EQ(data(), states.before);
        }
        if (!more)
            break;
    }
}

TEST_F(ChangeJournalTest, ACutWhileStagingLeavesTheDataAsItWas)
{
    const States states = restoreStates();
    ChangeJournal change(QStringLiteral("restore"), QStringLiteral("A"));
    layRestore(change);  // staged, no switch yet: the journal says "stage"
    const QList<ChangeRecovery> r = recoverInterruptedChanges();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r.first().result, ChangeRecovery::Undone);
    EXPECT_EQ(data(), states.before);
}

TEST_F(ChangeJournalTest, ARefusedRenameTakesBackWhatMovedAndLeavesNoJournal)
{
    const States states = restoreStates();
    ChangeJournal change(QStringLiteral("restore"), QStringLiteral("A"));
    layRestore(change);
    change.rename(QStringLiteral("cammer11"), QStringLiteral("no-such-folder/cammer11"));  // refused: ENOENT
    QString why;
    EXPECT_FALSE(change.commit(&why));
    EXPECT_TRUE(why.contains(QStringLiteral("no-such-folder"))) << why.toStdString();
    EXPECT_EQ(data(), states.before);
    EXPECT_FALSE(ChangeJournal::pending(QStringLiteral("restore")));
}

// What no journal names may go; what a journal names never goes before the journal is dealt
// with: a change does not begin while a journal of its kind is left.
TEST_F(ChangeJournalTest, StagingNamesOfALeftJournalAreNeverRemoved)
{
    mmtest::writeFile(QStringLiteral(".stage/left over"), "from a finished change");
    {
        ChangeJournal change(QStringLiteral("backup"), QStringLiteral("B"));
        EXPECT_TRUE(change.stage({QStringLiteral(".stage")}));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral(".stage/left over")));
        mmtest::writeFile(QStringLiteral(".stage/only copy"), "held by the journal");
        // the program ends here: the journal stays
    }
    ChangeJournal next(QStringLiteral("backup"), QStringLiteral("C"));
    QString why;
    EXPECT_FALSE(next.stage({QStringLiteral(".stage")}, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("backup"))) << why.toStdString();
    EXPECT_EQ(mmtest::readFile(QStringLiteral(".stage/only copy")), QByteArray("held by the journal"));
    next.abandon();  // a change that never began removes nothing of another's
    EXPECT_EQ(mmtest::readFile(QStringLiteral(".stage/only copy")), QByteArray("held by the journal"));
}

namespace {

// A restore cut after two renames of its switch, with something in the way of the third, and a
// delete whose journal does not read: changes the start-up can neither finish nor undo.
void layStuckChanges()
{
    ChangeJournal change(QStringLiteral("restore"), QStringLiteral("A"));
    const QList<QPair<QString, QString>> plan = layRestore(change);
    {
        QJsonObject o = QJsonDocument::fromJson(mmtest::readFile(QStringLiteral(".changes/restore.journal"))).object();
        QJsonArray renames;
        for (const auto& s : plan)
            renames.append(QJsonArray{s.first, s.second});
        o.insert(QStringLiteral("renames"), renames);
        o.insert(QStringLiteral("phase"), QStringLiteral("switch"));
        ASSERT_TRUE(writeFileDurably(QStringLiteral(".changes/restore.journal"), QJsonDocument(o).toJson()));
    }
    runRenames(plan, 0, 2);
    mmtest::writeFile(QStringLiteral(".previous/cammer11"), "in the way");
    mmtest::writeFile(QStringLiteral(".changes/delete.journal"), "{ damaged");
}

} // namespace

// A journal whose next rename finds its target taken, or that cannot be read, is neither
// finished nor undone: everything it names stays, and so does the journal.
TEST_F(ChangeJournalTest, AJournalThatCannotBeCarriedOutKeepsEverything)
{
    layStuckChanges();
    const QStringList before = tree();
    const QList<ChangeRecovery> r = recoverInterruptedChanges();
    ASSERT_EQ(r.size(), 2);
    for (const ChangeRecovery& c : r) {
        EXPECT_EQ(c.result, ChangeRecovery::Stuck) << c.kind.toStdString();
        EXPECT_FALSE(c.why.isEmpty());
    }
    EXPECT_EQ(tree(), before);
    // Told as what it is: the restore's third rename finds a file where its copy must go.
    const ChangeRecovery& restore = r.at(0).kind == QLatin1String("restore") ? r.at(0) : r.at(1);
    const ChangeRecovery& del = r.at(0).kind == QLatin1String("delete") ? r.at(0) : r.at(1);
    EXPECT_EQ(restore.reason, ChangeRecovery::InTheWay);
    EXPECT_EQ(restore.reasonArgs, (QStringList{QStringLiteral(".previous/cammer11"), QStringLiteral("cammer11")}));
    EXPECT_EQ(del.reason, ChangeRecovery::JournalUnread);
}

// Where a left restore put PARAM.db: the start-up reads the set-up there (read only) while the
// change is stuck. Only a file the journal moved and that is gone from its place counts.
TEST_F(ChangeJournalTest, AFileALeftChangeMovedIsFoundWhereItsJournalSays)
{
    const QByteArray journal = R"({"subject":"A","phase":"undo","staging":[],"remove":[],)"
                               R"("renames":[["cammer11",".previous/cammer11"],["PARAM.db",".previous/PARAM.db"]]})";
    struct Case {
        const char* name;
        bool journalThere, movedThere, originalThere;
        QString found;
    };
    const Case cases[] = {
        {"moved", true, true, false, QStringLiteral(".previous/PARAM.db")},
        {"still in its place", true, true, true, QString()},
        {"gone from both places", true, false, false, QString()},
        {"no journal", false, true, false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearFolder();
        QDir().mkpath(QStringLiteral(".previous"));
        if (c.movedThere)
            mmtest::writeFile(QStringLiteral(".previous/PARAM.db"), "set-up");
        if (c.originalThere)
            mmtest::writeFile(QStringLiteral("PARAM.db"), "set-up");
        if (c.journalThere) {
            QDir().mkpath(ChangeJournal::folder());
            mmtest::writeFile(ChangeJournal::folder() + QStringLiteral("/restore.journal"), journal);
        }
        EXPECT_EQ(ChangeJournal::movedTo(QStringLiteral("restore"), QStringLiteral("PARAM.db")), c.found);
        EXPECT_EQ(ChangeJournal::movedTo(QStringLiteral("backup"), QStringLiteral("PARAM.db")), QString());
    }
    clearFolder();
}

// Settled from a screen: the restore is finished once what was in its way is moved aside (kept),
// the unreadable journal is set aside with every file as it lies; neither blocks a new change.
TEST_F(ChangeJournalTest, ALeftChangeIsSettledKeepingWhatWasInItsWay)
{
    layStuckChanges();
    recoverInterruptedChanges();
    QStringList kinds;
    for (const ChangeRecovery& c : ChangeJournal::left())
        kinds << c.kind + QLatin1Char(' ') + c.subject;
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("delete "), QStringLiteral("restore A")}));

    const ChangeRecovery restore = ChangeJournal::settle(QStringLiteral("restore"));
    EXPECT_EQ(restore.result, ChangeRecovery::Finished) << restore.why.toStdString();
    EXPECT_EQ(mmtest::readFile(QStringLiteral("cammer11/template0.bmp")), QByteArray("group 11"));
    EXPECT_EQ(mmtest::readFile(QStringLiteral("PARAM.db")), QByteArray("group parameters"));
    EXPECT_EQ(mmtest::readFile(QStringLiteral("sysadd.txt")), QByteArray("0\n"));
    EXPECT_EQ(mmtest::readFile(QStringLiteral(".changes/inway-restore-0")), QByteArray("in the way"));
    EXPECT_FALSE(ChangeJournal::pending(QStringLiteral("restore")));

    const ChangeRecovery del = ChangeJournal::settle(QStringLiteral("delete"));
    EXPECT_EQ(del.result, ChangeRecovery::SetAside);
    EXPECT_EQ(mmtest::readFile(QStringLiteral(".changes/unread-delete-0")), QByteArray("{ damaged"));
    EXPECT_FALSE(ChangeJournal::pending(QStringLiteral("delete")));
    EXPECT_TRUE(ChangeJournal::left().isEmpty());
    EXPECT_TRUE(recoverInterruptedChanges().isEmpty());
}

// What the start-up tells of each change: its own rows for the changes of the operator's data,
// no empty subject ("(restore )") for a journal that did not read: the journal names it then.
TEST(StartupNotices, EachChangeIsToldInItsOwnRowAndAStuckOneByWhatItIs)
{
    fillLanguageTable();
    const int savedLan = gLan;
    gLan = 1;
    struct Case {
        ChangeRecovery recovery;
        QString text;
    };
    const Case cases[] = {
        {{QStringLiteral("restore"), QStringLiteral("A"), ChangeRecovery::Finished, {}, ChangeRecovery::NoReason, {}}, gaLanStr[NoticeRow::kRestoreFinished][1].arg(QStringLiteral("A"))},
        {{QStringLiteral("resample"), QString(), ChangeRecovery::Undone, {}, ChangeRecovery::NoReason, {}}, gaLanStr[SaveFailureRow::kResampleUndone][1]},
        {{QStringLiteral("logday"), QStringLiteral("2026-12-14"), ChangeRecovery::Finished, {}, ChangeRecovery::NoReason, {}},
         gaLanStr[SaveFailureRow::kLogDayFinished][1].arg(QStringLiteral("2026-12-14"))},
        {{QStringLiteral("network"), QString(), ChangeRecovery::Finished, {}, ChangeRecovery::NoReason, {}}, gaLanStr[SaveFailureRow::kNetworkFinished][1]},
        {{QStringLiteral("restore"), QString(), ChangeRecovery::Stuck, QStringLiteral("unread"), ChangeRecovery::JournalUnread, {}},
         gaLanStr[NoticeRow::kChangeStuck][1].arg(QStringLiteral("restore"), QStringLiteral(".changes/restore.journal"))},
    };
    takeStartupNotices();
    for (const Case& c : cases)
        addRecoveryNotice(c.recovery);
    const QList<StartupNotice> told = takeStartupNotices();
    ASSERT_EQ(told.size(), int(std::size(cases)));
    for (int i = 0; i < told.size(); ++i)
        EXPECT_EQ(told.at(i).text(), cases[i].text);
    gLan = savedLan;
}


// What keeps a left change from being finished or undone is told to the operator in the language
// of the screens, each case from a journal as it lies: never the log's English line in the Chinese
// text, never an empty subject; the log keeps its English.
TEST_F(ChangeJournalTest, WhatIsStuckIsToldInTheOperatorsLanguage)
{
    using namespace ChangeReasonRow;
    fillLanguageTable();
    mmtest::writeFile(QStringLiteral(".changes/delete.journal"), "{ damaged");
    mmtest::layJournal(QStringLiteral("backup"), QStringLiteral("B"), QStringLiteral("stage"));
    mmtest::layJournal(QStringLiteral("network"), QString(), QStringLiteral("switch"));
    mmtest::layJournal(QStringLiteral("resample"), QString(), QStringLiteral("undo"));
    mmtest::layJournal(QStringLiteral("update"), QStringLiteral("pkg.tar"), QStringLiteral("later"));
    struct Case {
        ChangeRecovery r;
        int row;
        QStringList args;
    };
    QList<Case> cases{
        {mmtest::leftChangeOf(QStringLiteral("delete")), kJournalUnread, {}},
        {mmtest::leftChangeOf(QStringLiteral("backup")), kCutWhileStaging, {}},
        {mmtest::leftChangeOf(QStringLiteral("network")), kCutWhileSwitching, {}},
        {mmtest::leftChangeOf(QStringLiteral("resample")), kCutWhileUndoing, {}},
        {mmtest::leftChangeOf(QStringLiteral("update")), kNoProgress, {}},
    };
    QDir(ChangeJournal::folder()).removeRecursively();

    // The start-up: an undo that does not say how far it went; a rename whose target is taken.
    mmtest::layJournal(QStringLiteral("logday"), QStringLiteral("2026-12-14"), QStringLiteral("undo"));
    mmtest::writeFile(QStringLiteral("RECORD.db"), "rows");
    mmtest::writeFile(QStringLiteral("RECORD/2026-12-14.db"), "archive");
    mmtest::layJournal(QStringLiteral("restore"), QStringLiteral("A"), QStringLiteral("switch"),
               {{QStringLiteral("RECORD.db"), QStringLiteral("RECORD/2026-12-14.db")}});
    for (const ChangeRecovery& r : recoverInterruptedChanges())
        cases << Case{r, r.kind == QLatin1String("logday") ? kNoProgress : kInTheWay,
                      r.kind == QLatin1String("logday") ? QStringList()
                                                        : QStringList{QStringLiteral("RECORD/2026-12-14.db"), QStringLiteral("RECORD.db")}};
    QDir(ChangeJournal::folder()).removeRecursively();

    // Settled from a screen: a switch whose next rename has no folder to go to, and whose taking
    // back has none either.
    mmtest::writeFile(QStringLiteral("moved"), "moved in");
    mmtest::writeFile(QStringLiteral("staged"), "next");
    mmtest::layJournal(QStringLiteral("delete"), QStringLiteral("C"), QStringLiteral("switch"),
               {{QStringLiteral("gone/moved"), QStringLiteral("moved")}, {QStringLiteral("staged"), QStringLiteral("nofolder/staged")}});
    const ChangeRecovery settled = ChangeJournal::settle(QStringLiteral("delete"));
    ASSERT_EQ(settled.result, ChangeRecovery::Stuck);
    EXPECT_EQ(mmtest::readFile(QStringLiteral("moved")), QByteArray("moved in")) << "every file stays";
    cases << Case{settled, kRenameRefused, {QStringLiteral("moved"), QStringLiteral("gone/moved")}};

    ASSERT_EQ(cases.size(), 8);
    const int savedLan = gLan;
    for (const Case& c : cases) {
        const std::string what = (c.r.kind + QLatin1Char(' ') + c.r.why).toStdString();
        EXPECT_FALSE(c.r.why.isEmpty()) << what << ": the log's line";
        EXPECT_EQ(c.r.reasonArgs, c.args) << what;
        EXPECT_FALSE(c.r.subjectText().trimmed().isEmpty()) << what;
        if (c.r.subject.isEmpty()) {
            EXPECT_EQ(c.r.subjectText(), ChangeJournal::folder() + QLatin1Char('/') + c.r.kind + QStringLiteral(".journal"));
        }
        for (int lan : {0, 1, 2, 3}) {
            gLan = lan;
            QString want = gaLanStr[c.row][lan];
            if (c.args.size() == 2)
                want = want.arg(c.args.at(0), c.args.at(1));
            EXPECT_FALSE(gaLanStr[c.row][lan].isEmpty()) << what << " language " << lan;
            EXPECT_EQ(c.r.reasonText(), want) << what << " language " << lan;
            if (lan != 1) {
                EXPECT_EQ(mmtest::englishShown(c.r.reasonText(), c.r), QStringList()) << what << " language " << lan;
            }
        }
    }
    gLan = savedLan;
}
