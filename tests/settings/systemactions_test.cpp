// The settings dialog's system actions on a main window with simulated cameras, the shipped
// PARAM.db and RECORD.db: what each action asks, logs, saves, flushes and which command it ends
// with (the command runner recording, and in real mode, where every final command is refused
// under test), the exit path with the exit replaced, the counter reset, clearing the operation
// log, the passwords and the image archive settings.
#include "settingsrig.h"

#include "archive/saveimagesettingdailog.h"
#include "archive/saveimageworker.h"
#include "core/globals.h"
#include "core/leds.h"
#include "core/uitext.h"
#include "engine/cameramanager.h"
#include "settings/widgetchangecamera.h"
#include "platform/sys/commandrunner.h"
#include "platform/sys/deskstandin.h"
#include "support/logrows.h"
#include "support/modalanswer.h"
#include "support/sqlshell.h"
#include "support/testsupport.h"
#include "widgets/standingbox.h"
#include "widgets/checkbox.h"
#include "widgets/choosebox.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/edit.h"
#include "widgets/editdatetime.h"
#include "widgets/modifytimewidget.h"
#include "widgets/warnbox.h"

#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSqlQuery>
#include <QTimeEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

namespace {

// Column 1 belongs to language 1, which the actions start in (gLan and the stored language are
// both 1), so expected box and log texts come from the language table instead of being written out
// here.
QString en(int row)
{
    return gaLanStr[row][1];
}

// Waits for the log rows before it queries, because a count taken right after InsertRecord could
// otherwise miss a row still on its way. Used for updates as well; the result is trimmed, so a
// statement without output gives an empty string.
QString sqlite(const QString& db, const QString& query)
{
    mmtest::waitForLogRows();
    return mmtest::sqlShellText(db, query).trimmed();
}

// What happened, in order: boxes, operation-log rows, flushes, commands and the exit.
QStringList gJournal;

// The main window with its log rows and its flush written into the journal as well.
class JournalWin : public RiZuDovezo {
public:
    std::function<QString()> state;  // appended to log and flush entries
    void InsertRecord(const QString& remarks, const QString& type) override
    {
        RiZuDovezo::InsertRecord(remarks, type);
        note(QStringLiteral("log ") + remarks + QStringLiteral(" | ") + type);
    }
    void FLushAll() override
    {
        // Noted before the base class flushes, so the entry shows how things stand when the flush
        // begins. The exit test relies on this to see the cameras already stopped and closed at
        // that point.
        note(QStringLiteral("flush"));
        RiZuDovezo::FLushAll();
    }
    // The state text is worked out before the append. A state function that adds entries of its
    // own, as CommandTap::take does, therefore places the waiting commands in front of this entry,
    // which is where they belong in time.
    void note(const QString& what) { gJournal << what + (state ? state() : QString()); }
};

// Answers modal boxes from a script, in order; each answer may first work on the box.
class ScriptedBoxes : public QObject {
public:
    // For a ChooseBox, result 1 presses yes and any other value no. A WarnBox is confirmed
    // whatever the result says, and every other dialog is closed with the result as its return
    // code.
    struct Answer {
        int result;
        std::function<void(QDialog*)> before;
    };
    // Must exist before the action starts: the action blocks inside the box's own event loop, and
    // the timer is what still gets a turn there to find the box and answer it.
    explicit ScriptedBoxes(QList<Answer> script, std::function<QString()> state = {})
        : script_(std::move(script)), state_(std::move(state))
    {
        auto* t = new QTimer(this);
        t->setInterval(5);
        connect(t, &QTimer::timeout, this, &ScriptedBoxes::poll);
        t->start();
    }
    // Fails the test when fewer boxes appeared than the script has answers. That is why the tests
    // put the object into a block of its own around the action: the check runs as soon as the
    // action is over.
    ~ScriptedBoxes() override
    {
        EXPECT_EQ(next_, script_.size()) << "boxes answered of the script";
    }
    QList<QDialog*> seen;
    // Size and parent are read while the box is open, so a test can check them after the box has
    // closed.
    QList<QSize> sizes;
    QList<QWidget*> parents;

private:
    void poll()
    {
        QDialog* box = mmtest::ModalAnswer::openModalBox();
        // A box stays open over several timer ticks; last_ keeps it from using up a second answer.
        if (!box || box == last_)
            return;
        // A box beyond the script is reported and closed with 0. Left open, it would keep the
        // action, and with it the whole test run, waiting for ever.
        if (next_ >= script_.size()) {
            ADD_FAILURE() << "an unexpected box: " << mmtest::ModalAnswer::boxText(box).toStdString();
            box->done(0);
            return;
        }
        const Answer a = script_.at(next_++);
        last_ = box;
        seen << box;
        sizes << box->size();
        parents << boxStandsOver(box);  // the window it stands over
        gJournal << QStringLiteral("box ") + mmtest::ModalAnswer::boxText(box) + (state_ ? state_() : QString());
        // Works on the open box before the answer is given, for instance to fill in its fields or
        // to change the rights level while the question stands.
        if (a.before)
            a.before(box);
        // Answered in a later turn of the event loop, with the box as context, so the call is
        // dropped if the box is destroyed first. Pressing the real buttons runs the boxes' own
        // click handling. last_ is cleared afterwards so that the same box object, opened again
        // for the next question, counts as a new box.
        QTimer::singleShot(0, box, [box, a, this] {
            if (auto* w = qobject_cast<WarnBox*>(box))
                w->confirmButton->click();
            else if (auto* c = qobject_cast<ChooseBox*>(box))
                (a.result == 1 ? c->yesButton : c->noButton)->click();
            else
                box->done(a.result);
            last_ = nullptr;
        });
    }
    QList<Answer> script_;
    std::function<QString()> state_;
    int next_ = 0;
    // A QPointer becomes null when its box is deleted, so a later box that happens to get the same
    // address is not mistaken for the one already answered.
    QPointer<QDialog> last_;
};

} // namespace

// Swaps the rig's window for a JournalWin on working copies of the databases. A test calls
// openSettled first, runs an action under ScriptedBoxes and then compares gJournal, the database
// rows and the recorded commands with what it expects.
class SystemActionsTest : public SettingsTest {
protected:
    void SetUp() override
    {
        const QString shipped = mmtest::binaryDir() + QStringLiteral("/shipped/");
        const QString defaults = shipped + QStringLiteral("paraGroup/default/");
        const QPair<QString, QString> copies[] = {{defaults + QStringLiteral("PARAM.db"), QStringLiteral("PARAM.db")},
                                                   {shipped + QStringLiteral("RECORDNULL.db"), QStringLiteral("RECORD.db")}};
        for (const auto& c : copies) {
            ASSERT_TRUE(QFile::copy(c.first, c.second)) << c.first.toStdString();
            // Made writable whatever the permissions of the shipped file, because the tests update
            // PARAM.db and add rows to RECORD.db.
            QFile::setPermissions(c.second, QFile::ReadOwner | QFile::WriteOwner);
        }
        SettingsTest::SetUp();
        gpWarnBox = new WarnBox(nullptr);
        // The same window, writing its log rows and flushes into the journal.
        win->paramQuery = QSqlQuery();
        // The rig's window is destroyed before the JournalWin is constructed, so the two never
        // exist side by side. Its query was emptied first, since a live query holds on to its
        // database connection.
        win.reset();
        auto* jw = new JournalWin;
        journalWin = jw;
        win.reset(jw);
        ASSERT_TRUE(win->openParamDatabase());
        win->InitCountAndRecord();
        win->resize(gShowW, gShowH);
        win->show();
        // The journal is global and outlives each test, so what an earlier test or this set-up
        // wrote is dropped here.
        gJournal.clear();
    }
    void TearDown() override
    {
        // The hooks capture variables of the test body by reference, so they must not stay
        // installed beyond the test.
        setExitHook({});
        CommandRunner::instance().reset();
        // Back to recording even when a test in real mode stopped halfway, so that the next test
        // does not start out running its commands.
        CommandRunner::instance().setMode(CommandRunner::Mode::Recording);
        // The window can be absent when an ASSERT in SetUp ended it early.
        if (win) {
            win->recordDb.close();
            delete win->countSettings;
            // Nulled after the delete so that nothing in the window's own teardown meets a
            // dangling pointer.
            win->countSettings = nullptr;
        }
        SettingsTest::TearDown();
        delete gpWarnBox;
        gpWarnBox = nullptr;
        // Qt wants a connection closed and out of use before its name is removed. Freeing the name
        // lets the window of the next test open its log under the same one.
        QSqlDatabase::removeDatabase(QStringLiteral("dbRecord"));
        clearAllCounters();
    }

    // Cameras and the dialog; opened once and confirmed, so that the controls equal the live
    // set and a further Confirm has nothing to ask; then PARAM.db's "isPswUsed" row is spoilt
    // so that a save of the live set shows.
    void openSettled(int cameras = 2)
    {
        // Set before the first Confirm below; without it that Confirm would be refused and the
        // dialog would never settle.
        para.isDefectAlg = 1;  // Confirm refuses a set-up without a detection algorithm
        buildCameras(cameras);
        open();
        {
            mmtest::ModalAnswer any(1, 10, 200);
            dialog->accept();
        }
        open();
        gpWPara->SaveDatatoFile();  // PARAM.db holds the live set, the language with it
        spoilParam();
        // Cleared after the settling Confirm, so that the journal and the records hold nothing but
        // the tested action. The state function is installed last and from then on is appended to
        // each log and flush entry.
        gJournal.clear();
        CommandRunner::instance().clearRecords();
        journalWin->state = [this] { return state(); };
    }
    // The rig sets para.isPswUsed to 0, so '9' is a value the live set does not have. It stays in
    // the row until a save of the live set writes 0 back, and saved() takes that 0 as its proof.
    void spoilParam() { sqlite(QStringLiteral("PARAM.db"), QStringLiteral("UPDATE sysparam SET value='9' WHERE name='isPswUsed';")); }
    bool saved() const
    {
        return sqlite(QStringLiteral("PARAM.db"), QStringLiteral("SELECT value FROM sysparam WHERE name='isPswUsed';"))
            == QStringLiteral("0");
    }
    // Whether the settings were confirmed (Confirm hides the dialog) and saved.
    QString state() const
    {
        // Gives " []" while the dialog is open and the row still spoilt, " [confirmed]" when the
        // dialog is hidden but the save failed, and " [confirmed saved]" when both have happened.
        return QStringLiteral(" [%1%2]").arg(dialog->isVisible() ? QString() : QStringLiteral("confirmed"),
                                              saved() ? QStringLiteral(" saved") : QString());
    }
    // Each row becomes {remarks, recordtype}. The shell separates columns with '|' and rows with a
    // line break, so a remark containing either would be split up here.
    QList<QStringList> records() const
    {
        QList<QStringList> out;
        const QString all = sqlite(QStringLiteral("RECORD.db"), QStringLiteral("SELECT remarks, recordtype FROM RECORD;"));
        for (const QString& line : all.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out << line.split(QLatin1Char('|'));
        return out;
    }
    int storedLanguage() const
    {
        // The row holds several numbers separated by spaces, and the language is the one at index
        // 12, counted from 0. If the list is shorter the result is -1, which equals no language a
        // test expects.
        const QString v = sqlite(QStringLiteral("PARAM.db"), QStringLiteral("SELECT value FROM sysparam WHERE name='system2';"));
        return v.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(12, QStringLiteral("-1")).toInt();
    }

    // The window that `win` owns, under its own type, so that tests can set its state function. It
    // must not be deleted through this pointer.
    JournalWin* journalWin = nullptr;
};

namespace {

// The runner's commands are journalled as they are recorded: polled between the entries would
// lose their place, so every entry first takes in the commands recorded since the last one.
class CommandTap {
public:
    // Starts at the present count, so commands recorded before the tap was made are not
    // journalled.
    CommandTap() { taken = CommandRunner::instance().records().size(); }
    // Copies the commands from index `taken` on and then moves `taken` to the end: with 2 taken
    // and 4 recorded it adds the third and the fourth, and a second call at once adds nothing.
    // Clearing the runner's records while a tap is in use would leave `taken` too high and lose
    // commands.
    void take()
    {
        const QList<CommandRecord> all = CommandRunner::instance().records();
        for (int i = taken; i < all.size(); ++i)
            gJournal << QStringLiteral("cmd ") + all.at(i).text;
        taken = all.size();
    }
    int taken = 0;
};

struct ActionRow {
    const char* name;
    // Runs after openSettled, so it can change the databases without disturbing the settling
    // Confirm. May be null.
    std::function<void(SystemActionsTest&, WizardParaWidget*)> prepare;  // before the action
    std::function<void(WizardParaWidget*)> run;
    // One answer for each box the action opens, in order; one too many or too few fails the test.
    QList<ScriptedBoxes::Answer> answers;
    QStringList journal;       // expected, with the commands in place
    int language = 1;          // stored language afterwards
    QStringList records;       // rows of kind "operate" added, "remarks|operate"
};

// Both the fields of the clock box and the expected date command are made from this text, so it
// has to keep the format that setClockFields parses.
const QString kClock = QStringLiteral("2031-05-06 07:08:09");

void setClockFields(QDialog* box)
{
    auto* t = qobject_cast<ModifyTimeWidget*>(box);
    // A box of another type leaves just this function. poll still answers the box afterwards, so
    // the test fails without hanging.
    ASSERT_NE(t, nullptr);
    const QDateTime when = QDateTime::fromString(kClock, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    t->editor->dateEdit->setDate(when.date());
    t->editor->timeEdit->setTime(when.time());
}

void writeTsc(SystemActionsTest&, WizardParaWidget*)
{
    // The script leaves tsc.ran in the current folder, which is how the tests tell that it really
    // ran. It needs the executable permission because it is started directly as ./tsc.
    const QString path = mmtest::writeFile(QStringLiteral("tsc"), "#!/bin/sh\necho calibrated > tsc.ran\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Every save into PARAM.db fails as on a full disk.
void failSaves(SystemActionsTest&, WizardParaWidget*)
{
    // The trigger stops updates but leaves reading possible, so saved() and storedLanguage() still
    // work. It has to be created after openSettled, because the update in spoilParam would fail
    // too.
    sqlite(QStringLiteral("PARAM.db"), QStringLiteral("CREATE TRIGGER full BEFORE UPDATE ON sysparam "
                                                      "BEGIN SELECT RAISE(ROLLBACK, 'database or disk is full'); END;"));
}

// Built anew on each call. When the tests are registered just the size and the names matter; the
// test body calls it again after SetUp, and en() then reads the language table as it stands at
// that moment.
QList<ActionRow> actionRows()
{
    // The states that can follow an entry, spelled as SystemActionsTest::state writes them.
    // `confirmed` without "saved" belongs to the rows where PARAM.db refuses the update.
    const QString ok = QStringLiteral(" [confirmed saved]");
    const QString confirmed = QStringLiteral(" [confirmed]");
    const QString none = QStringLiteral(" []");
    // In ShutDownYesRestarts the first question finds nothing done yet, " []". Yes confirms and
    // saves, so the log row, the second question and the flush all carry " [confirmed saved]", and
    // the command comes last. In the clock rows date and hwclock stand before the next log row or
    // box, because that entry takes in the waiting commands first.
    return {
        {"ShutDownYesRestarts", nullptr, [](WizardParaWidget* d) { d->SlotShutDown(); },
         {{1, nullptr}, {1, nullptr}},
         {"box " + en(291) + none, "log " + en(292) + " | operate" + ok, "box " + en(293) + ok, "flush" + ok,
          "cmd reboot"},
         1, {en(292) + "|operate"}},
        {"ShutDownNoPowersOff", nullptr, [](WizardParaWidget* d) { d->SlotShutDown(); },
         {{1, nullptr}, {0, nullptr}},
         {"box " + en(291) + none, "log " + en(292) + " | operate" + ok, "box " + en(293) + ok, "flush" + ok,
          "cmd init 0"},
         1, {en(292) + "|operate"}},
        {"ShutDownDeclinedDoesNothing", nullptr, [](WizardParaWidget* d) { d->SlotShutDown(); },
         {{0, nullptr}}, {"box " + en(291) + none}, 1, {}},
        {"SameLanguageDoesNothing", nullptr, [](WizardParaWidget* d) {
             // 1 is the language in use; 4 and -1 lie outside the languages 0 to 3. The script of
             // this row is empty, so a question for any of the three calls would fail the test.
             d->SlotChangeLan(1);
             d->SlotChangeLan(4);
             d->SlotChangeLan(-1);
         },
         {}, {}, 1, {}},
        {"OtherLanguageRestarts", nullptr, [](WizardParaWidget* d) { d->languageCombo->setCurrentIndex(0); },
         {{1, nullptr}},
         {"box " + en(318) + none, "log " + en(319) + " | operate" + ok, "flush" + ok, "cmd reboot"},
         0, {en(319) + "|operate"}},
        {"LanguageDeclinedKeepsIt", nullptr, [](WizardParaWidget* d) { d->languageCombo->setCurrentIndex(3); },
         {{0, nullptr}}, {"box " + en(318) + none}, 1, {}},
        {"ClockIsSetThenRestarts", nullptr, [](WizardParaWidget* d) { d->SlotModifyTime(); },
         {{1, setClockFields}, {1, nullptr}},
         {"box " + none, "box " + en(402) + none, "cmd date -s '" + kClock + "'", "cmd hwclock --systohc",
          "log " + en(401) + " | operate" + ok, "flush" + ok, "cmd reboot"},
         1, {en(401) + "|operate"}},
        {"ClockBoxCancelledSetsNothing", nullptr, [](WizardParaWidget* d) { d->SlotModifyTime(); },
         {{0, nullptr}}, {"box " + none}, 1, {}},
        {"ClockQuestionDeclinedSetsNothing", nullptr, [](WizardParaWidget* d) { d->SlotModifyTime(); },
         {{1, nullptr}, {0, nullptr}}, {"box " + none, "box " + en(402) + none}, 1, {}},
        {"CalibrationRunsTscThenRestarts", writeTsc, [](WizardParaWidget* d) { d->SlotCalibration(); },
         {}, {"cmd ./tsc", "flush" + none, "cmd reboot"}, 1, {}},
        {"NoCalibrationProgramNoRestart", nullptr, [](WizardParaWidget* d) { d->SlotCalibration(); },
         {}, {}, 1, {}},
        // PARAM.db cannot take the settings (a full disk): the action stops at the save's message,
        // logs nothing, flushes nothing and does not end the program; the language stays.
        {"ShutDownNotSavedDoesNotPowerOff", failSaves, [](WizardParaWidget* d) { d->SlotShutDown(); },
         {{1, nullptr}, {1, nullptr}}, {"box " + en(291) + none, "box " + en(767) + confirmed}, 1, {}},
        {"LanguageNotSavedStaysAndDoesNotRestart", failSaves,
         [](WizardParaWidget* d) { d->languageCombo->setCurrentIndex(0); },
         {{1, nullptr}, {1, nullptr}}, {"box " + en(318) + none, "box " + en(767) + confirmed}, 1, {}},
        {"ClockNotSavedDoesNotRestart", failSaves, [](WizardParaWidget* d) { d->SlotModifyTime(); },
         {{1, setClockFields}, {1, nullptr}, {1, nullptr}},
         {"box " + none, "box " + en(402) + none, "cmd date -s '" + kClock + "'", "cmd hwclock --systohc",
          "box " + en(767) + confirmed},
         1, {}},
        {"ExitNotSavedDoesNotEnd", failSaves, [](WizardParaWidget* d) { d->SlotExit(); },
         {{1, nullptr}, {1, nullptr}}, {"box " + en(294) + none, "box " + en(767) + confirmed}, 1, {}},
    };
}

} // namespace

// How the command runner meets the actions' commands.
enum class Runner {
    Recording,  // records them, runs nothing
    Real,       // runs them; under test the final commands and the clock are refused
    Desk,       // a desk run: refused as well, and the machine's restart and power-off hand over to
                // the program's stand-ins (here a hook that notes them in the journal)
};

// Part of the test's name. The same table row runs once for each runner, and gtest requires the
// names within a suite to differ.
const char* runnerSuffix(Runner r)
{
    return r == Runner::Recording ? "_Recording" : r == Runner::Real ? "_RealRunner" : "_Desk";
}

// Rows of the table, each with the runner recording, running commands and on a desk.
class ActionTable : public SystemActionsTest, public ::testing::WithParamInterface<std::tuple<int, Runner>> {
protected:
    // Done here and not at the end of the test body, so that it also happens after a failed
    // ASSERT. The hook refers to a variable of that body, and MM_DESK would otherwise reach the
    // tests that follow.
    void TearDown() override
    {
        deskstandin::setHook({});
        qunsetenv("MM_DESK");
        SystemActionsTest::TearDown();
    }
};

TEST_P(ActionTable, EachActionAsksLogsSavesFlushesAndEndsWithItsCommand)
{
    const ActionRow row = actionRows().at(std::get<0>(GetParam()));
    const Runner runner = std::get<1>(GetParam());
    const bool real = runner != Runner::Recording;
    SCOPED_TRACE(row.name);
    const QString commandLog = mmtest::programDir() + QStringLiteral("/commands.log");
    qputenv("MM_COMMAND_LOG", commandLog.toUtf8());
    openSettled();
    if (row.prepare)
        row.prepare(*this, dialog);
    // Switched after openSettled and prepare, so that nothing but the action itself meets the real
    // runner.
    if (real)
        CommandRunner::instance().setMode(CommandRunner::Mode::Real);
    const int rowsBefore = records().size();
    CommandTap tap;
    if (runner == Runner::Desk) {
        qputenv("MM_DESK", "1");
        deskstandin::setHook([&tap](deskstandin::Action a) {
            // The command that led here is already recorded, so taking it in first puts "cmd
            // reboot" before "desk: starts again".
            tap.take();
            gJournal << (a == deskstandin::Action::Restart ? QStringLiteral("desk: starts again")
                                                           : QStringLiteral("desk: ends"));
        });
    }
    // Replaces the function openSettled installed: each log and flush entry now takes in the
    // waiting commands before it reads the state. The scripted boxes below get the same function,
    // so all kinds of entries share one order.
    journalWin->state = [this, &tap] {
        tap.take();
        return state();
    };
    {
        ScriptedBoxes boxes(row.answers, [this, &tap] {
            tap.take();
            return state();
        });
        row.run(dialog);
        // The closing command, such as reboot, has no later entry that would take it in.
        tap.take();
    }
    qunsetenv("MM_COMMAND_LOG");
    // The function refers to `tap`, which ends with this test body, while the window lives on into
    // TearDown and may still log or flush.
    journalWin->state = nullptr;
    // A program the runner really runs is not among its records. On a desk the restart or the
    // power-off follows its command at once, and only there.
    QStringList journal;
    for (const QString& e : row.journal) {
        if (real && e == QLatin1String("cmd ./tsc"))
            continue;
        journal << e;
        if (runner == Runner::Desk && e == QLatin1String("cmd reboot"))
            journal << QStringLiteral("desk: starts again");
        if (runner == Runner::Desk && e == QLatin1String("cmd init 0"))
            journal << QStringLiteral("desk: ends");
    }
    EXPECT_EQ(gJournal, journal);
    EXPECT_EQ(storedLanguage(), row.language);
    EXPECT_EQ(gLan, row.language) << "the language in use is the stored one";

    // Takes the rows added since rowsBefore. Those of another type than "operate" are left out of
    // the comparison.
    const QList<QStringList> rows = records().mid(rowsBefore);
    QStringList operate;
    for (const QStringList& r : rows)
        if (r.value(1) == QLatin1String("operate"))
            operate << r.join(QLatin1Char('|'));
    EXPECT_EQ(operate, row.records);

    // Real mode and desk: the program commands run, the final one (and the clock) are refused.
    const QStringList logged = QString::fromUtf8(mmtest::readFile(commandLog)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList expectLog;
    // Goes through the row's own journal and not the adjusted one above: ./tsc is missing from the
    // runner's records in real mode, but the command log does have a line for it.
    for (const QString& e : row.journal) {
        if (!e.startsWith(QStringLiteral("cmd ")))
            continue;
        const QString text = e.mid(4);
        const bool runs = real && text == QLatin1String("./tsc");
        // Four fields separated by tabs. For reboot they are "recorded", "waited", "0", "reboot"
        // when recording and "refused", "waited", "-", "reboot" otherwise; ./tsc in real mode
        // gives "ran", "waited", "0", "./tsc".
        expectLog << QStringLiteral("%1\twaited\t%2\t%3")
                         .arg(runs ? "ran" : real ? "refused" : "recorded", runs || !real ? "0" : "-", text);
    }
    EXPECT_EQ(logged, expectLog);
    if (real && row.journal.contains(QStringLiteral("cmd ./tsc"))) {
        EXPECT_EQ(mmtest::readFile(QStringLiteral("tsc.ran")), QByteArray("calibrated\n"));
    }
}

// The parameter is an index into the table, so a new row is picked up by itself and gives three
// tests, one for each runner. Its name has to be unique, since names such as
// ShutDownYesRestarts_Desk are made from it.
INSTANTIATE_TEST_SUITE_P(Actions, ActionTable,
                         ::testing::Combine(::testing::Range(0, int(actionRows().size())),
                                            ::testing::Values(Runner::Recording, Runner::Real, Runner::Desk)),
                         [](const ::testing::TestParamInfo<std::tuple<int, Runner>>& info) {
                             return std::string(actionRows().at(std::get<0>(info.param)).name)
                                 + runnerSuffix(std::get<1>(info.param));
                         });

// While an export copies to the USB disk, every action that restarts the appliance (or copies
// from the disk) is refused with the "Exporting" row: nothing asked, logged, saved or run.
struct BusyRow {
    const char* name;
    // A plain function pointer, null in the rows that need nothing prepared.
    void (*prepare)(SystemActionsTest&, WizardParaWidget*);
    std::function<void(WizardParaWidget*)> run;
};

// gtest finds this by the type of its argument and prints the row's name in its messages; without
// it the bytes of the struct would be dumped.
void PrintTo(const BusyRow& row, std::ostream* os) { *os << row.name; }

class WhileExporting : public SystemActionsTest, public ::testing::WithParamInterface<BusyRow> {
protected:
    void TearDown() override
    {
        // The flag is static and outlives the dialog. Left true, it would make the restarting
        // actions of later tests refuse as well.
        WizardParaWidget::exportRunning = false;
        SystemActionsTest::TearDown();
    }
};

TEST_P(WhileExporting, RestartingActionsAreRefusedWithTheExportingRow)
{
    const BusyRow row = GetParam();
    openSettled();
    // For calibration this writes a working tsc script, so the missing tsc.ran at the end shows
    // that the action was refused and not that there was no program to run.
    if (row.prepare)
        row.prepare(*this, dialog);
    const int rowsBefore = records().size();
    // Set after openSettled, so that opening and confirming the settings happen as usual and the
    // refusal concerns the action alone.
    WizardParaWidget::exportRunning = true;
    {
        ScriptedBoxes boxes({{1, nullptr}}, [this] { return state(); });
        row.run(dialog);
    }
    // The empty brackets say that at the time of the message the dialog was still open and nothing
    // had been saved.
    EXPECT_EQ(gJournal, QStringList{"box " + en(704) + " []"});
    EXPECT_TRUE(CommandRunner::instance().recorded().isEmpty());
    EXPECT_EQ(records().size(), rowsBefore);
    EXPECT_FALSE(saved());
    EXPECT_EQ(gLan, 1);
    EXPECT_EQ(storedLanguage(), 1);
    // The language row sets the index to 0 itself, so a refusal also has to turn the combo box
    // back to 1.
    EXPECT_EQ(dialog->languageCombo->currentIndex(), 1);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(QFile::exists(QStringLiteral("tsc.ran")));
}

INSTANTIATE_TEST_SUITE_P(
    Actions, WhileExporting,
    ::testing::Values(BusyRow{"ShutDown", nullptr, [](WizardParaWidget* d) { d->SlotShutDown(); }},
                      BusyRow{"Language", nullptr, [](WizardParaWidget* d) { d->languageCombo->setCurrentIndex(0); }},
                      BusyRow{"Clock", nullptr, [](WizardParaWidget* d) { d->SlotModifyTime(); }},
                      BusyRow{"Calibration", writeTsc, [](WizardParaWidget* d) { d->SlotCalibration(); }},
                      BusyRow{"UpdateFromUsb", nullptr, [](WizardParaWidget* d) { d->SlotUpdateApp(); }},
                      BusyRow{"FactoryReset", nullptr, [](WizardParaWidget* d) { d->SlotRestoreFactorySet(); }},
                      BusyRow{"Exit", nullptr, [](WizardParaWidget* d) { d->SlotExit(); }},
                      BusyRow{"GroupRestore", nullptr, [](WizardParaWidget* d) { d->SlotParaGroupRestore(); }}),
    [](const ::testing::TestParamInfo<BusyRow>& info) { return std::string(info.param.name); });

TEST_F(SystemActionsTest, ExitConfirmsSavesLogsStopsAndClosesEveryCameraFlushesAndEndsWithZero)
{
    openSettled(3);
    // Building the views has already produced calls on the cameras; they are dropped so that just
    // those made by the exit count.
    for (int c = 0; c < 3; ++c)
        clearCalls(c);
    int exitCode = -1;
    // The replacement returns, unlike a real exit, so SlotExit comes back and the test can look at
    // what it left behind.
    setExitHook([&exitCode](int code) {
        gJournal << QStringLiteral("exit %1").arg(code);
        exitCode = code;
    });
    // Joins the stop and close calls of each camera with '+' and the three cameras with ','.
    // Before the exit touches them this gives " cameras ,,"; other calls are ignored, but the
    // order of these two is kept.
    auto cameras = [this] {
        QStringList out;
        for (int c = 0; c < 3; ++c) {
            QStringList ends;
            for (const QString& call : calls(c))
                if (call == QLatin1String("stopGrab") || call == QLatin1String("closeCamera"))
                    ends << call;
            out << ends.join(QLatin1Char('+'));
        }
        return QStringLiteral(" cameras ") + out.join(QLatin1Char(','));
    };
    journalWin->state = [this, cameras] { return state() + cameras(); };
    {
        ScriptedBoxes boxes({{1, nullptr}, {1, nullptr}}, [this, cameras] { return state() + cameras(); });
        dialog->SlotExit();
    }
    const QString none = QStringLiteral(" cameras ,,");
    const QString closed = QStringLiteral(" cameras stopGrab+closeCamera,stopGrab+closeCamera,stopGrab+closeCamera");
    // The cameras are still untouched at the second box and all closed at the flush, so stopping
    // and closing them lies between the two. The log row is written before either.
    EXPECT_EQ(gJournal, (QStringList{"box " + en(294) + " []" + none, "log " + en(295) + " | operate [confirmed saved]" + none,
                                     "box " + en(296) + " [confirmed saved]" + none,
                                     "flush [confirmed saved]" + closed, "exit 0"}));
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(gisRunWTD);
    EXPECT_TRUE(CommandRunner::instance().recorded().isEmpty());
}

TEST_F(SystemActionsTest, ExitDeclinedChangesNothing)
{
    openSettled(1);
    int exits = 0;
    setExitHook([&exits](int) { ++exits; });
    {
        // Without a state function the journal entry is the bare text of the box, so the expected
        // entry below has no brackets.
        ScriptedBoxes boxes({{0, nullptr}});
        dialog->SlotExit();
    }
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(saved());
    EXPECT_EQ(gJournal, QStringList{"box " + en(294)});
}

// ---- counters and operation log ----

TEST_F(SystemActionsTest, CounterResetZeroesAllEightCamerasInUseOrNotAndLogsIt)
{
    openSettled(2);
    journalWin->state = nullptr;
    // Each counter and each camera gets a value of its own, none of them 0, so any one left out of
    // the reset shows. All eight are filled although two cameras are in use.
    auto fill = [] {
        for (int k = 0; k < 8; ++k) {
            gAllNum[k] = 100 + k;
            gFailNum[k] = 10 + k;
            gAllCycleNum[k] = 50 + k;
            gFailCycleNum[k] = 5 + k;
        }
        gSyncNGNum = 77;
        gSyncNGCycleNum = 33;
    };
    fill();
    {
        ScriptedBoxes no({{0, nullptr}});
        dialog->ResetTotal();
        ASSERT_EQ(no.seen.size(), 1);
        // The size gpChooseBox was made with in the rig, and the main window as the one it stands
        // over.
        EXPECT_EQ(no.sizes.value(0), QSize(750, 370));
        EXPECT_EQ(no.parents.value(0), win.get());
    }
    EXPECT_EQ(gAllNum[7].load(), 107);
    EXPECT_EQ(gSyncNGNum.load(), 77);
    // Declining must not write the file either; its absence here also proves that the counts read
    // further down come from the accepted reset.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("cnt_net/workspace/count.ini")));

    {
        ScriptedBoxes yes({{1, nullptr}});
        dialog->ResetTotal();
    }
    EXPECT_EQ(gJournal, (QStringList{"box " + en(616), "box " + en(616), "log " + en(255) + " | operate"}));
    // The counts are written in the background, so the file may be read only after this wait.
    ASSERT_TRUE(RiZuDovezo::waitCountsWritten());
    QSettings ini(QStringLiteral("cnt_net/workspace/count.ini"), QSettings::IniFormat);
    const QStringList zeros{"0", "0", "0", "0", "0", "0", "0", "0"};
    for (const char* key : {"list_allnum", "list_failnum", "list_allcyclenum", "list_failcyclenum"}) {
        SCOPED_TRACE(key);
        // A key that was not written shows up as "missing" in the failure message, instead of as
        // an empty list.
        const QStringList stored = ini.allKeys().contains(QLatin1String(key))
            ? ini.value(QLatin1String(key)).toStringList() : QStringList{QStringLiteral("missing")};
        EXPECT_EQ(stored, zeros);
    }
    EXPECT_EQ(ini.value(QStringLiteral("gSyncNGNum")).toInt(), 0);
    EXPECT_EQ(ini.value(QStringLiteral("gSyncNGcycleNum")).toInt(), 0);
    EXPECT_EQ(records().last(), (QStringList{en(255), QStringLiteral("operate")}));
}

namespace {

struct ClearCase {
    const char* name;
    int levelBefore;                  // rights level when the action starts
    QList<int> answers;               // -1: the password box, refused; otherwise the question's answer
    bool dropRightsDuringQuestion;    // the automatic logout comes while the question is open
    bool cleared;
};

} // namespace

TEST_F(SystemActionsTest, ClearingTheLogNeedsTheFactoryLevelAtBothChecksAndLeavesOneRow)
{
    // In RefusedAtTheSecondCheck the level passes the first check, and the answer 1 drops it to
    // Unlogged while the question is open. The second check then asks for the password, whose
    // refusal is the -1. The cases share one log, so the one that clears it comes last.
    const ClearCase cases[] = {
        {"RefusedAtTheFirstCheck", Unlogged, {-1}, false, false},
        {"QuestionDeclined", AdvancedUser, {0}, false, false},
        {"RefusedAtTheSecondCheck", AdvancedUser, {1, -1}, true, false},
        {"Granted", AdvancedUser, {1}, false, true},
    };
    openSettled(1);
    for (const ClearCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives the clearing something to remove in each case, and lets the count before and after
        // tell a refusal from a clearing.
        for (int i = 0; i < 3; ++i)
            win->InsertRecord(QStringLiteral("earlier %1").arg(i), QStringLiteral("info"));
        const int before = records().size();
        win->rightsLevel = c.levelBefore;
        QList<ScriptedBoxes::Answer> script;
        for (int a : c.answers) {
            // -1 turns into result 0, which closes the password box as refused.
            if (a == -1)
                script << ScriptedBoxes::Answer{0, nullptr};
            else
                script << ScriptedBoxes::Answer{a, [this, c](QDialog*) {
                               // Runs before the question is answered, thus between the two checks
                               // of the rights level.
                               if (c.dropRightsDuringQuestion)
                                   win->rightsLevel = Unlogged;
                           }};
        }
        {
            ScriptedBoxes boxes(script);
            dialog->SlotClearRecord();
        }
        if (c.cleared) {
            // The row that reports the clearing is written after the table was emptied, so it is
            // the one row left.
            EXPECT_EQ(records(), (QList<QStringList>{{en(298), QStringLiteral("operate")}}));
        } else {
            // An equal count means that neither was the log cleared nor a row about the attempt
            // added.
            EXPECT_EQ(records().size(), before);
        }
    }
}

// ---- passwords ----

TEST_F(SystemActionsTest, PasswordsAreCheckedThenStoredOnConfirmTheSettingsOneCutTo32Bytes)
{
    openSettled(1);
    const QString forty = QStringLiteral("1234567890123456789012345678901234567890");
    struct Case {
        // 0 is the settings password, 1 the no-detection password and 2 the alarm password; the
        // same number picks the pair of fields and the setter.
        int row;
        QString first, second;
        int message;
    };
    // Message 278 comes when either field is empty, also when both are; 280 when the two texts
    // differ, even if one is the beginning of the other, as with 123 and 1234.
    const Case refused[] = {
        {0, QString(), QStringLiteral("123"), 278}, {0, QStringLiteral("123"), QString(), 278},
        {1, QString(), QString(), 278},             {2, QStringLiteral("123"), QStringLiteral("124"), 280},
        {0, QStringLiteral("123"), QStringLiteral("1234"), 280},
    };
    // Lambdas rather than member pointers (a member-pointer call was misbuilt in gcc's sanitizer
    // build).
    const std::function<void()> setters[3] = {[this] { dialog->ChangePwd(); }, [this] { dialog->ChangeNotCheckPwd(); },
                                              [this] { dialog->ChangeAlarmPwd(); }};
    const QByteArray oldPassword(editCopy.password);
    const QString oldNoCheck = editCopy.nocheckPassword, oldAlarm = editCopy.alarmPassword;
    for (const Case& c : refused) {
        SCOPED_TRACE(c.first.toStdString() + "/" + c.second.toStdString());
        dialog->pswEdit[c.row][0]->setText(c.first);
        dialog->pswEdit[c.row][1]->setText(c.second);
        {
            ScriptedBoxes box({{1, nullptr}});
            setters[c.row]();
        }
        EXPECT_EQ(gJournal.value(gJournal.size() - 1), "box " + en(c.message));
    }
    // Checked once after all five refusals: none of them may have touched the edit copy.
    EXPECT_EQ(QByteArray(editCopy.password), oldPassword);
    EXPECT_EQ(editCopy.nocheckPassword, oldNoCheck);
    EXPECT_EQ(editCopy.alarmPassword, oldAlarm);

    // Forty digits each: the settings password keeps 32 bytes, the other two the whole text.
    gJournal.clear();
    for (int r = 0; r < 3; ++r) {
        dialog->pswEdit[r][0]->setText(forty);
        dialog->pswEdit[r][1]->setText(forty);
        {
            ScriptedBoxes box({{1, nullptr}});
            setters[r]();
        }
        // A password that was taken leaves both of its fields empty.
        EXPECT_TRUE(dialog->pswEdit[r][0]->text().isEmpty());
        EXPECT_TRUE(dialog->pswEdit[r][1]->text().isEmpty());
    }
    EXPECT_EQ(gJournal, (QStringList{"box " + en(279), "box " + en(279), "box " + en(279)}));  // and no operation-log row
    EXPECT_EQ(QByteArray(editCopy.password), forty.left(32).toLatin1());
    // Bytes 32 to 99 of the buffer, 100 - 32 = 68 of them, are all zero, so neither the cut digits
    // nor the rest of an older password remain behind the end.
    EXPECT_EQ(std::count(editCopy.password + 32, editCopy.password + 100, '\0'), 68);
    EXPECT_EQ(QByteArray(para.password), oldPassword);  // the live set waits for Confirm
    {
        mmtest::ModalAnswer yes(1, 10, 300);
        dialog->accept();
    }
    auto stored = [](const char* name) {
        return sqlite(QStringLiteral("PARAM.db"),
                      QStringLiteral("SELECT value FROM sysparam WHERE name='%1';").arg(QLatin1String(name)));
    };
    // The cut happened when the password was set, so Confirm stores 32 digits for this one and all
    // forty for the two kept as QString.
    EXPECT_EQ(stored("password"), forty.left(32));
    EXPECT_EQ(stored("nocheckPassword"), forty);
    EXPECT_EQ(stored("alarmPassword"), forty);
}

// ---- image archive settings ----

TEST_F(SystemActionsTest, ArchiveSettingsTakeTheSwitchesAndTheDaysOnlyWhenTheyAreANumber)
{
    openSettled(1);
    editCopy.days = 31;
    editCopy.lostUpanAlarm = 0;
    editCopy.useDiskSaveImage = 0;
    struct Case {
        const char* name;
        int result;
        QString days;
        bool on;
        // One value for both switches, since the callback below sets the two check boxes alike.
        int expectDays, expectSwitches;
    };
    // Each case starts from what the one before left. From 31 days, "abc" keeps 31 but turns the
    // switches on; the cancelled box changes nothing; "12" sets 12 and turns them off; the empty
    // text keeps 12 and turns them on again. The order therefore matters.
    const Case cases[] = {
        {"DaysAsText", 1, QStringLiteral("abc"), true, 31, 1},
        {"Cancelled", 0, QStringLiteral("12"), false, 31, 1},
        {"DaysANumber", 1, QStringLiteral("12"), false, 12, 0},
        {"DaysEmpty", 1, QString(), true, 12, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject shown;
        {
            ScriptedBoxes box({{c.result, [&c](QDialog* d) {
                                    auto* s = qobject_cast<SaveImageSettingDailog*>(d);
                                    ASSERT_NE(s, nullptr);
                                    s->daysEdit->setText(c.days);
                                    s->lostAlarmCheck->setChecked(c.on);
                                    s->useDiskCheck->setChecked(c.on);
                                }}});
            dialog->SlotSaveImageSetting();
        }
        EXPECT_EQ(editCopy.days, c.expectDays);
        EXPECT_EQ(editCopy.lostUpanAlarm, c.expectSwitches);
        EXPECT_EQ(editCopy.useDiskSaveImage, c.expectSwitches);
    }
    EXPECT_EQ(para.days, 31);  // the live set waits for Confirm
}

// ---- camera order ----

class CameraOrderTest : public SystemActionsTest {
protected:
    void SetUp() override
    {
        const QString sn = mmtest::binaryDir() + QStringLiteral("/shipped/paraGroup/default/SN.db");
        ASSERT_TRUE(QFile::copy(sn, QStringLiteral("SN.db")));
        QFile::setPermissions(QStringLiteral("SN.db"), QFile::ReadOwner | QFile::WriteOwner);
        SystemActionsTest::SetUp();
        // The manager is a single object shared by all tests and still holds the numbers of an
        // earlier one, so the list is emptied before it is read from this test's SN.db.
        CameraManager::getInstance()->serialNumbers.clear();
        CameraManager::getInstance()->loadCameraSN();
    }
    void TearDown() override
    {
        // Deleted while its parent window still exists; the window's pointer to it is cleared with
        // it.
        delete order;
        order = nullptr;
        win->changeCameraWidget = nullptr;
        CameraManager* m = CameraManager::getInstance();
        // The query is released before its database is closed. The manager lives on after the test
        // and would otherwise keep this test's SN.db open.
        m->snQuery = QSqlQuery();
        m->snDatabase.close();
        SystemActionsTest::TearDown();
    }
    // Hides the rig's build(cameras, i) within this class; buildWith, compiled in SettingsTest,
    // goes on calling the rig's. The settings dialog is hidden so that the order dialog can be
    // looked at alone.
    void build(int cameras)
    {
        openSettled(cameras);
        dialog->hide();
        order = new WidgetChangeCamera(win.get());
        win->changeCameraWidget = order;
        order->hide();
    }
    QStringList remembered() const
    {
        return sqlite(QStringLiteral("SN.db"),
                      QStringLiteral("SELECT value FROM sysparam WHERE name LIKE 'serialNB%' ORDER BY name;"))
            .split(QLatin1Char('\n'));
    }
    // Confirms the order as built: stored all the same, then the power question, answered no.
    void confirmIdentity(int n)
    {
        build(n);
        // Wipes the remembered numbers, so that storing the unchanged order can be told from not
        // storing at all.
        sqlite(QStringLiteral("SN.db"), QStringLiteral("UPDATE sysparam SET value='0';"));
        order->show();
        {
            ScriptedBoxes no({{0, nullptr}});
            order->okButton->click();
        }
        QStringList expect;
        for (int i = 0; i < n; ++i)
            expect << QStringLiteral("SIMCAM0%1").arg(i);
        // Places without a camera are stored as "0": for one camera the list is SIMCAM00 followed
        // by seven "0".
        while (expect.size() < 8)
            expect << QStringLiteral("0");
        EXPECT_EQ(remembered(), expect);
        // The "Save SN" log rows are left out, so what remains must be the power question alone.
        QStringList rest;
        for (const QString& e : gJournal)
            if (!e.startsWith(QStringLiteral("log Save SN")))
                rest << e;
        EXPECT_EQ(rest, QStringList{"box " + en(291)});
    }
    WidgetChangeCamera* order = nullptr;
};

TEST_F(CameraOrderTest, ReorderingHidesTheSettingsAndShowsTheDialogBuiltForTheCamerasOfTheStart)
{
    build(3);
    open();
    dialog->SlotToCamera();
    dialog->reorderButton->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(order->isVisible());
    // 550 by 560 in the middle of a 1920 by 1080 screen, which puts the corner at 685, 260.
    EXPECT_EQ(order->geometry(), QRect(1920 / 2 - 275, 1080 / 2 - 280, 550, 560));
    ASSERT_EQ(order->choices.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ComboBox* box = order->choices[i];
        EXPECT_EQ(box->geometry(), QRect(360, 10 + 60 * i, 160, 50));
        EXPECT_EQ(box->count(), 3);
        EXPECT_EQ(box->itemText(2), QStringLiteral("NO.3"));
        EXPECT_EQ(box->currentIndex(), i);
    }
    EXPECT_EQ(order->mapping, (QVector<int>{0, 1, 2}));
    EXPECT_EQ(order->okButton->geometry(), QRect(30, 490, 490, 50));
    EXPECT_EQ(order->okButton->text(), en(121));

    // The choice is kept across showings.
    order->choices[2]->setCurrentIndex(0);
    order->hide();
    order->show();
    // The repeated 0 is kept as it is; a repeat is looked at when OK is pressed, not when a row is
    // changed.
    EXPECT_EQ(order->mapping, (QVector<int>{0, 1, 0}));
    EXPECT_EQ(order->choices[2]->currentIndex(), 0);
}

TEST_F(CameraOrderTest, JapaneseIsWiderWithTheChoicesFurtherRight)
{
    // Set before the dialog is built, because its width and the place of the choices are settled
    // then. TearDown puts the old language back.
    gLan = 3;
    build(8);
    EXPECT_EQ(order->geometry(), QRect(1920 / 2 - 375, 1080 / 2 - 280, 750, 560));
    ASSERT_EQ(order->choices.size(), 8);
    // The eighth row starts at 10 + 60 * 7 = 430 and ends at 480, ten pixels above the OK button.
    EXPECT_EQ(order->choices[7]->geometry(), QRect(375, 10 + 60 * 7, 160, 50));
    EXPECT_EQ(order->okButton->geometry(), QRect(30, 490, 690, 50));
}

TEST_F(CameraOrderTest, TheRowTextsFitLeftOfTheirChoicesInEveryLanguage)
{
    build(8);
    for (int lan = 0; lan < 4; ++lan) {
        SCOPED_TRACE(lan);
        gLan = lan;
        // Built again for each language instead of using `order`, whose layout belongs to the
        // language it was built in.
        WidgetChangeCamera dialogOfLanguage(win.get());
        const QVector<BoxedText> texts = dialogOfLanguage.paintedTexts();
        ASSERT_EQ(texts.size(), 8);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(texts[i].text, gaLanStr[395][lan].arg(i + 1));
            EXPECT_TRUE(textFits(texts[i].font, texts[i].text, texts[i].box.size()));
            // right() is the last column inside the text's box, so being less than the x of the
            // choice means the two do not overlap.
            EXPECT_LT(texts[i].box.right(), dialogOfLanguage.choices[i]->x());
            EXPECT_EQ(texts[i].box.center().y(), dialogOfLanguage.choices[i]->geometry().center().y());
        }
    }
}

TEST_F(CameraOrderTest, SwappingTheFirstTwoRewritesSnDbThenOffersThePowerOff)
{
    build(3);
    const QStringList before = remembered();
    order->show();
    // Between this line and the next NO.2 is chosen twice, which is allowed until OK is pressed.
    order->choices[0]->setCurrentIndex(1);  // NO.2
    order->choices[1]->setCurrentIndex(0);  // NO.1
    {
        ScriptedBoxes no({{0, nullptr}});
        order->okButton->click();
    }
    EXPECT_FALSE(order->isVisible());
    EXPECT_EQ(remembered(), (QStringList{"SIMCAM01", "SIMCAM00", "SIMCAM02", "0", "0", "0", "0", "0"}))
        << before.join(' ').toStdString();
    // "no" to the power question: nothing more.
    QStringList logs;
    for (const QString& e : gJournal)
        if (!e.startsWith(QStringLiteral("log Save SN")))
            logs << e;
    EXPECT_EQ(logs, QStringList{"box " + en(291)});
    EXPECT_TRUE(CommandRunner::instance().recorded().isEmpty());
}

TEST_F(CameraOrderTest, ARepeatedNumberIsNamedFromOneAndNothingIsStored)
{
    build(3);
    // Remember the start-up order first, so that a rewrite would change the file.
    order->show();
    const QByteArray before = mmtest::readFile(QStringLiteral("SN.db"));
    order->choices[2]->setCurrentIndex(1);  // NO.2 twice
    {
        ScriptedBoxes warn({{1, nullptr}});
        order->okButton->click();
    }
    // The rows count from 0 and the message from 1, so the repeated index 1 is named as 2.
    EXPECT_EQ(gJournal, QStringList{"box " + en(361).arg(2)});
    // The dialog stays open so that the choice can be corrected.
    EXPECT_TRUE(order->isVisible());
    EXPECT_EQ(mmtest::readFile(QStringLiteral("SN.db")), before);
}

TEST_F(CameraOrderTest, TheIdentityOrderOfThreeIsStoredAndAskedToo)
{
    confirmIdentity(3);
}

TEST_F(CameraOrderTest, OneCameraGoesStraightToThePowerQuestion)
{
    confirmIdentity(1);
}

TEST_F(CameraOrderTest, WithoutCamerasOkClosesAndKeepsTheRememberedOrder)
{
    build(0);
    CameraManager::getInstance()->snQuery.finish();  // its read would hold the file
    // The names start with the eight characters of "serialNB" and SQLite counts from 1, so
    // substr(name,9) is what follows them: serialNB0 gets SIMCAM00. With these values in place a
    // store of an empty order would change the file.
    sqlite(QStringLiteral("SN.db"), QStringLiteral("UPDATE sysparam SET value='SIMCAM0'||substr(name,9) "
                                                   "WHERE name LIKE 'serialNB%';"));
    const QByteArray before = mmtest::readFile(QStringLiteral("SN.db"));
    order->show();
    ASSERT_TRUE(order->choices.isEmpty());
    {
        // An empty script: any box, the power question included, fails the test.
        ScriptedBoxes none({});
        order->okButton->click();
    }
    EXPECT_FALSE(order->isVisible());
    EXPECT_EQ(mmtest::readFile(QStringLiteral("SN.db")), before);
    EXPECT_EQ(remembered().first(), QStringLiteral("SIMCAM00"));
    EXPECT_TRUE(gJournal.isEmpty()) << gJournal.join('|').toStdString();
    EXPECT_TRUE(CommandRunner::instance().recorded().isEmpty());
    // The manager refuses an empty order of its own accord too.
    EXPECT_FALSE(CameraManager::getInstance()->resortCameraSN({}));
    EXPECT_EQ(mmtest::readFile(QStringLiteral("SN.db")), before);
}

// ---- the real exit ----

namespace {

// The child of the exit death test: a program folder of its own (the test framework gives a
// death test's child none), named in the file `note` of the parent's folder; the shipped
// databases, a main window with the operation log, a result image queued, and the settings
// dialog's Exit answered yes. Never returns when the exit works.
void exitChild(const QString& note)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/mmtest-XXXXXX"));
    // The folder must outlive this process, because the parent reads the database and the image in
    // it and then removes it itself.
    dir.setAutoRemove(false);
    QDir::setCurrent(dir.path());
    // Written before anything that could fail, so that the parent can find the folder. The note's
    // path is absolute and still points into the parent's folder after the change of directory.
    mmtest::writeFile(note, dir.path().toUtf8());
    qputenv("MM_SYSROOT", QFile::encodeName(dir.path() + QStringLiteral("/sysroot")));
    CommandRunner::instance().setMode(CommandRunner::Mode::Recording);
    const QString shipped = mmtest::binaryDir() + QStringLiteral("/shipped/");
    QFile::copy(shipped + QStringLiteral("paraGroup/default/PARAM.db"), QStringLiteral("PARAM.db"));
    QFile::copy(shipped + QStringLiteral("RECORDNULL.db"), QStringLiteral("RECORD.db"));
    QFile::setPermissions(QStringLiteral("PARAM.db"), QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(QStringLiteral("RECORD.db"), QFile::ReadOwner | QFile::WriteOwner);
    fillLanguageTable();
    gLan = 1;
    numCamera = 0;
    // Static, so that the global pointers to them stay valid while the process ends.
    static WizardPara live, edit;
    live.isDefectAlg = edit.isDefectAlg = 1;
    gpWPara = &live;
    gpWParaBak = &edit;
    gpChooseBox = new ChooseBox(nullptr, 750, 370);
    gpWarnBox = new WarnBox(nullptr);
    auto* win = new RiZuDovezo;
    win->openParamDatabase();
    win->InitCountAndRecord();
    auto* worker = new SaveImageWorker(10, 10, win);
    win->imageWorker = worker;
    auto* dialog = new WizardParaWidget(win);
    win->paraWidget = dialog;
    win->resize(gShowW, gShowH);
    win->show();
    win->SlotSystemPara();

    stru_saveImage job;
    job.name = QStringLiteral("2026-12-12_20.00.00.000");
    job.dir = dir.path() + QStringLiteral("/alarmimage/camera1/detect1/NG");
    QDir().mkpath(job.dir);
    job.image = QImage(32, 24, QImage::Format_RGB32);
    job.image.fill(Qt::red);
    // Queued right before the exit without waiting for it to be written, so the file can be there
    // afterwards only if the exit lets the worker finish.
    worker->enqueue(job);
    // Never deleted on purpose: the exit does not return to this function. The two answers are for
    // the exit question and the message that follows the log row.
    new ScriptedBoxes({{1, nullptr}, {1, nullptr}});
    dialog->SlotExit();
    // Reached only when the exit did not end the process; the death test then fails and shows this
    // line.
    std::fprintf(stderr, "SlotExit returned\n");
}

} // namespace

// The process really ends: run in a child process of its own.
TEST(SystemActionsDeathTest, ExitEndsWithZeroAfterTheLogRowAndTheQueuedImageAreOnDisk)
{
    // In this style gtest starts the test program afresh for the child instead of continuing in a
    // fork, so the child does not inherit a half-copied set of threads.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    mmtest::ScopedScreenSize screen(1920, 1080);
    fillLanguageTable();
    // The child runs this body again without a program folder: it takes the note's path from
    // the environment the parent hands down.
    if (!qEnvironmentVariableIsSet("MM_EXIT_TEST_NOTE"))
        qputenv("MM_EXIT_TEST_NOTE", (mmtest::programDir() + QStringLiteral("/child.txt")).toUtf8());
    const QString note = qEnvironmentVariable("MM_EXIT_TEST_NOTE");
    // The child must end by itself with code 0, not by a signal; the empty pattern accepts any
    // error output.
    EXPECT_EXIT(exitChild(note), testing::ExitedWithCode(0), "");
    // Removed so that a repeated run in this process takes the path of its own folder and not the
    // old one.
    qunsetenv("MM_EXIT_TEST_NOTE");

    const QString childDir = QString::fromUtf8(mmtest::readFile(note));
    // Only a test's own program folder is ever removed.
    ASSERT_TRUE(childDir.startsWith(QDir::tempPath() + QStringLiteral("/mmtest-"))) << childDir.toStdString();
    const QString record = childDir + QStringLiteral("/RECORD.db");
    // Comparing the whole output also shows that the row was written exactly once.
    EXPECT_EQ(sqlite(record, QStringLiteral("SELECT remarks, recordtype FROM RECORD WHERE remarks='%1';").arg(en(295))),
              en(295) + QStringLiteral("|operate"));
    EXPECT_TRUE(QFileInfo::exists(childDir + QStringLiteral("/alarmimage/camera1/detect1/NG/2026-12-12_20.00.00.000.jpg")));
    QDir(childDir).removeRecursively();
}
