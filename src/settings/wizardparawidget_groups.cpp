// The settings dialog's parameter groups: a group is a named copy of the inspection set-up (the
// detection folders cammer<c><d> with their templates and masks, and PARAM.db) under
// ./paraGroup/<name>/, so that the appliance can be switched between moulds. Backup saves the
// running set-up under the typed name, restore copies a group back and restarts the appliance
// into it, delete removes a group; the group list shows the names and the name field filters it.
//
// The name is typed by the operator and names a folder: it is checked (groupNameAllowed) and
// handed to cp as one argument after "--", never through a shell. A group's position is its
// place in the whole list, found by name, whatever the filter shows; the active group's position
// (sysadd.txt) is kept pointing at the same group when an earlier one is deleted.
//
// Every change is a change of the journal (core/changejournal.h): a backup and a restore copy
// into a staging folder first and swap it in, with sysadd.txt, by renames in one switch once
// every copy succeeded; a deletion renames the group out of the list (and rewrites sysadd.txt
// when the active group's place changes) before it removes it. A failure leaves the group, the
// running set-up and sysadd.txt as they were; a power cut at any instant leaves the state before
// or after the change, which the next start completes and names. A restore is refused before it
// touches anything unless the group's PARAM.db is whole and every detection folder it names is
// there. The staging folders have hidden names, which the group list and the export of the
// program folder leave out.
//
// The backup's copies run on the global thread pool (the folder list fixed before) while this
// thread serves its events in a local loop, so that the inspection cycle and the I/O board keep
// going; the restore runs in this thread, because it ends in a restart and the cycle must not
// run on half-restored folders.
#include "settings/wizardparawidget.h"
#include "core/uitext.h"

#include "archive/backupsnapshot.h"

#include "core/besideeventloop.h"
#include "core/changejournal.h"
#include "core/globals.h"
#include "mainwin/leftchange.h"
#include "mainwin/rizudovezo.h"
#include "params/paramdbcheck.h"
#include "params/wizardpara.h"
#include "platform/sys/commandrunner.h"
#include "stats/resstatisticsparam.h"
#include "widgets/choosebox.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/edit.h"
#include "widgets/numcharinput.h"
#include "widgets/warnbox.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QThread>

#include <algorithm>


namespace {

constexpr char kGroupFolder[] = "paraGroup";
constexpr char kDefault[] = "default";
constexpr char kParamDb[] = "PARAM.db";
constexpr int kMaxNameLength = 64;

enum TextRow {
    kRowNameEmpty = 282,
    kRowBackupAsk = 283,
    kRowOverwriteAsk = 284,
    kRowRestoreAsk = 285,
    kRowRestoreLog = 286,
    kRowDeleteAsk = 287,
    kRowDefaultRefused = 653,
    kRowNameRefused = 773,
    kRowRestoreFailed = 775,
    kRowBackupFailed = 776,
    kRowDeleteFailed = 777,
};

void tellGroups(int row)
{
    if (!gpWarnBox)
        return;
    gpWarnBox->setText(langText(row));
    gpWarnBox->exec();
}

bool askGroups(int row)
{
    if (!gpChooseBox)
        return false;
    gpChooseBox->setText(langText(row));
    return gpChooseBox->exec() == 1;
}

// "paraGroup/<name>", the group's folder relative to the program folder.
QString groupPath(const QString& name)
{
    return QLatin1String(kGroupFolder) + QLatin1Char('/') + name;
}

// The detection folders of the set-up in use: cammer<c><d>, cameras outer, both from 1.
QStringList detectionFolders()
{
    QStringList out;
    for (int c = 1; c <= numCamera; ++c)
        for (int d = 1; d <= gDNum; ++d)
            out << QStringLiteral("cammer%1%2").arg(c).arg(d);
    return out;
}

// Runs one command; false (and a critical log line) when it did not end with exit status 0.
bool runChecked(const QString& program, const QStringList& args)
{
    // A copy beside the cycle's image work at the lowest priority takes as long as the machine
    // makes it take; one that has read and written nothing for this long (a disk that no longer
    // answers) is ended and the change fails.
    ProgressLimit limit;
    limit.stillMs = WizardParaWidget::groupCopyStillMs;
    const CommandResult r = CommandRunner::instance().runWhileProgressing(program, args, limit);
    if (r.ok())
        return true;
    if (r.stalled)
        qCritical() << "parameter group:" << program << args << "made no progress for"
                    << WizardParaWidget::groupCopyStillMs << "ms and was ended";
    else
        qCritical() << "parameter group:" << program << args << "failed, exit" << r.exitCode
                    << QString::fromLocal8Bit(r.err).trimmed();
    return false;
}

// How long the copy of PARAM.db waits, at most, for one write of the running program to end.
constexpr int kParamDbBusyMs = 10000;

bool entryExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Where a backup gathers its copies, and where an overwritten group waits until the new one is in
// its place.
const QString kBackupStaging = QStringLiteral("paraGroup/.backup-new");
const QString kBackupPrevious = QStringLiteral("paraGroup/.backup-old");
const QString kAddFile = QStringLiteral("sysadd.txt");

// Steps 6 to 9 of a backup, on a pool thread: each detection folder and then PARAM.db copied
// into the staging folder, with the waits after each copy that let the disk settle; then the
// staging folder becomes the group, an overwritten group's folder leaving only after that, and
// sysadd.txt names the group as active (index `active`), all in one switch of the change
// journal. True when the group holds the copies; on false the group folder and sysadd.txt are
// as they were before.
bool copyGroup(const QString& name, bool overwrite, const QStringList& folders, int active)
{
    const QString group = groupPath(name);
    const QString target = kBackupStaging + QLatin1Char('/');
    ChangeJournal change(QStringLiteral("backup"), name);
    QString why;
    auto fail = [&change, &why, &name] {
        qCritical().noquote() << "parameter group backup of" << name << "failed:" << why;
        change.abandon();
        return false;
    };
    if (!change.stage({kBackupStaging, kBackupPrevious}, &why))
        return fail();
    if (!QDir().mkpath(kBackupStaging)) {
        why = QStringLiteral("cannot create ") + kBackupStaging;
        return fail();
    }
    for (const QString& folder : folders) {
        if (!QFileInfo(folder).isDir())
            continue;  // nothing was ever stored for this detection
        if (!runChecked(QStringLiteral("cp"), {QStringLiteral("-rf"), QStringLiteral("--"), folder, target})) {
            why = QStringLiteral("the copy of ") + folder;
            return fail();
        }
        QThread::msleep(100);
    }
    // PARAM.db is written while it is copied (a setting saved from the network, the cycle's
    // settings): SQLite copies it at one instant, a few pages at a time, and checks the copy.
    QString copyWhy;
    if (backupsnapshot::copyDatabase(QLatin1String(kParamDb), target + QLatin1String(kParamDb), kParamDbBusyMs, &copyWhy)
        != backupsnapshot::Copied::Whole) {
        why = QStringLiteral("the copy of PARAM.db: ") + copyWhy;
        return fail();
    }
    QThread::msleep(300);
    if (!change.stageFile(kAddFile, WizardPara::addFileText(active), &why))
        return fail();

    // Overwriting replaces the whole folder, so that detection folders the set-up no longer has
    // do not survive in the group.
    if (overwrite)
        change.rename(group, kBackupPrevious);
    change.rename(kBackupStaging, group);
    if (!change.switchOver(&why)) {
        qCritical().noquote() << "parameter group backup of" << name << "failed:" << why;
        return false;
    }
    change.finish();
    if (overwrite)
        QThread::msleep(100);
    return true;
}

// Where a restore gathers the group's copies, and where the running set-up's entries wait until
// the group's are in their place.
const QString kRestoreStaging = QStringLiteral(".paraGroup-restore");
const QString kRestorePrevious = QStringLiteral(".paraGroup-previous");

// Steps 3 to 6 of a restore: every entry of the group folder (as "paraGroup/<name>/*" names
// them: hidden names left out) copied into the staging folder; once all arrived, in one switch of
// the change journal, the running set-up's detection folders `live` and every entry of the
// program folder that the group replaces are moved aside, the group's entries renamed into their
// places and sysadd.txt made to name the group (index `active`). True when the program folder
// holds the group; on false it holds exactly what it held before.
bool restoreGroupFiles(const QString& name, const QStringList& live, int active)
{
    const QString group = groupPath(name);
    QStringList entries =
        QDir(group).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    // A group never holds the group folder; one laid there by hand would replace every group.
    // sysadd.txt is the program folder's own: the restore writes it.
    for (const QString& own : {QString::fromLatin1(kGroupFolder), kAddFile})
        if (entries.removeAll(own) > 0)
            qWarning() << "parameter group" << name << "holds" << own << "- left out of the restore";
    ChangeJournal change(QStringLiteral("restore"), name);
    QString why;
    auto fail = [&change, &why, &name] {
        qCritical().noquote() << "parameter group restore of" << name << "failed:" << why;
        change.abandon();
        return false;
    };
    if (!change.stage({kRestoreStaging, kRestorePrevious}, &why))
        return fail();
    if (!QDir().mkpath(kRestoreStaging) || !QDir().mkpath(kRestorePrevious)) {
        why = QStringLiteral("cannot create the staging folders");
        return fail();
    }
    QStringList args{QStringLiteral("-rf"), QStringLiteral("--")};
    for (const QString& e : entries)
        args << group + QLatin1Char('/') + e;
    args << kRestoreStaging + QLatin1Char('/');
    if (!runChecked(QStringLiteral("cp"), args)) {
        why = QStringLiteral("the copy of the group");
        return fail();
    }
    for (const QString& e : entries) {
        if (!entryExists(kRestoreStaging + QLatin1Char('/') + e)) {
            why = QStringLiteral("the copy lacks ") + e;
            return fail();
        }
    }
    if (!change.stageFile(kAddFile, WizardPara::addFileText(active), &why))
        return fail();

    QStringList replaced = live;
    for (const QString& e : entries)
        if (!replaced.contains(e))
            replaced << e;
    for (const QString& e : replaced)
        if (entryExists(e))
            change.rename(e, kRestorePrevious + QLatin1Char('/') + e);
    for (const QString& e : entries)
        change.rename(kRestoreStaging + QLatin1Char('/') + e, e);
    if (!change.commit(&why)) {
        qCritical().noquote() << "parameter group restore of" << name << "failed:" << why;
        return false;
    }
    return true;
}

} // namespace

int WizardParaWidget::groupCopyStillMs = 30000;

// ---- the list and the name filter ----

void WizardParaWidget::connectGroupControls()
{
    connect(groupNameEdit, &QLineEdit::textChanged, this, &WizardParaWidget::SlotParaGroupFilter);
    connect(groupList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WizardParaWidget::SlotParaGroupChange);
    connect(groupBackupButton, &QPushButton::clicked, this, &WizardParaWidget::SlotParaGroupBackup);
    connect(groupRestoreButton, &QPushButton::clicked, this, &WizardParaWidget::SlotParaGroupRestore);
    connect(groupDeleteButton, &QPushButton::clicked, this, &WizardParaWidget::SlotParaGroupDelete);
}

QStringList WizardParaWidget::groupNames() const
{
    return groupList ? groupList->sourceModel->stringList() : QStringList();
}

bool WizardParaWidget::groupNameAllowed(const QString& name)
{
    if (name.isEmpty() || name.toUcs4().size() > kMaxNameLength)
        return false;
    if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

void WizardParaWidget::ParaGroupUpdateList()
{
    const bool blocked = groupList->blockSignals(true);
    groupList->setStringList(WizardPara::paraGroupList());
    groupList->blockSignals(blocked);
}

void WizardParaWidget::SlotParaGroupFilter(const QString& text)
{
    // The choice is remembered by its place in the whole list: a filter that leaves nothing
    // gives the whole list back with the same group chosen.
    QSortFilterProxyModel* filter = groupList->filterModel;
    const int current = groupList->currentIndex();
    const int chosen = current >= 0 ? filter->mapToSource(filter->index(current, 0)).row() : -1;
    const bool blocked = groupList->blockSignals(true);
    groupList->setFilterFixedString(text);
    groupList->checkFilterResult(chosen);
    groupList->blockSignals(blocked);
}

void WizardParaWidget::SlotParaGroupChange(int index)
{
    Q_UNUSED(index);
    const bool blocked = groupNameEdit->blockSignals(true);  // picking does not filter
    groupNameEdit->setText(groupList->currentText());
    groupNameEdit->blockSignals(blocked);
}

// ---- the active group ----

void WizardParaWidget::setActiveGroup(int index)
{
    // The live set's index (sysadd.txt holds it already); the name derived from it; both into the
    // edit copy, so that Confirm sees no change, and the name to the statistics.
    if (!gpWPara)
        return;
    gpWPara->groupIndex = index;
    gpWPara->updateGroupName();
    if (gpWParaBak) {
        gpWParaBak->groupIndex = gpWPara->groupIndex;
        gpWParaBak->groupName = gpWPara->groupName;
    }
    ResStatisticsParam::getInstance()->curGroupName = gpWPara->groupName;
}

// ---- backup, restore, delete ----

void WizardParaWidget::SlotParaGroupBackup()
{
    if (groupBusy)
        return;
    const QString name = groupNameEdit->text();
    if (gpNumCharPad)
        gpNumCharPad->HideUpdate();
    if (name.isEmpty()) {
        tellGroups(kRowNameEmpty);
        return;
    }
    if (name == QLatin1String(kDefault)) {
        tellGroups(kRowDefaultRefused);
        return;
    }
    if (!groupNameAllowed(name)) {
        tellGroups(kRowNameRefused);
        return;
    }
    if (!askGroups(kRowBackupAsk))
        return;
    // A backup an earlier run left unsettled would refuse this one: the operator settles it first.
    if (!settleLeftChange(QStringLiteral("backup")))
        return;
    groupBusy = true;
    accept();  // PARAM.db holds the settings shown
    if (confirmNotSaved) {
        // PARAM.db does not hold the set-up the appliance runs: a group made of it would not either.
        qCritical() << "parameter group backup refused: the settings could not be saved" << name;
        groupBusy = false;
        tellGroups(kRowBackupFailed);
        return;
    }

    QStringList groups = WizardPara::paraGroupList();
    const bool exists = groups.contains(name);
    if (exists && !askGroups(kRowOverwriteAsk)) {
        groupBusy = false;
        return;
    }
    // The group becomes the active one: its place in the list it will be in.
    if (!exists) {
        groups << name;
        std::sort(groups.begin(), groups.end());
    }
    const int position = groups.indexOf(name);

    // The copies run on the pool while this thread goes on serving the cycle and the screen.
    const QStringList folders = detectionFolders();
    if (!runBesideEventLoop([name, exists, folders, position] { return copyGroup(name, exists, folders, position); })) {
        qCritical() << "parameter group backup failed:" << name;
        groupBusy = false;
        tellGroups(kRowBackupFailed);
        return;
    }
    if (!exists)
        ParaGroupUpdateList();
    const int source = groupNames().indexOf(name);
    int row = groupList->filterModel->mapFromSource(groupList->sourceModel->index(source, 0)).row();
    if (source >= 0 && row < 0) {
        const bool blocked = groupList->blockSignals(true);
        groupList->setFilterFixedString(QString());
        groupList->blockSignals(blocked);
        row = source;
    }
    groupList->setCurrentIndex(row);
    setActiveGroup(position);
    groupBusy = false;
}

QString WizardParaWidget::chosenGroup() const
{
    // Nothing while a backup copies, and nothing without a chosen group (never the group folder
    // as a whole). A name made outside the program that could not be typed here is refused.
    if (groupBusy || groupList->count() == 0 || groupList->currentIndex() < 0)
        return QString();
    const QString name = groupList->currentText();
    if (!groupNameAllowed(name) || name == QLatin1String(kDefault)) {
        tellGroups(kRowNameRefused);
        return QString();
    }
    return name;
}

void WizardParaWidget::SlotParaGroupRestore()
{
    // A restore rewrites the folders an export may be copying and restarts the appliance.
    if (refusedWhileExporting())
        return;
    const QString name = chosenGroup();
    if (name.isEmpty())
        return;
    // Nothing of the running set-up is touched unless the group holds a set-up the appliance can
    // run on: a parameter database that is whole, with every detection folder it names.
    const ParamDbCheck check = checkParamDatabase(groupPath(name) + QLatin1Char('/') + QLatin1String(kParamDb), numCamera);
    QString missing;
    for (const QString& folder : check.folders)
        if (missing.isEmpty() && !QFileInfo(groupPath(name) + QLatin1Char('/') + folder).isDir())
            missing = folder;
    if (!check.whole || !missing.isEmpty()) {
        qWarning().noquote() << "parameter group" << name << "is not restored:"
                             << (check.whole ? QStringLiteral("it lacks the detection folder ") + missing
                                             : QStringLiteral("its PARAM.db is not whole, ") + check.why);
        tellGroups(kRowRestoreFailed);
        return;
    }
    if (!askGroups(kRowRestoreAsk))
        return;
    // A restore an earlier run left unsettled would refuse this one: the operator settles it first.
    if (!settleLeftChange(QStringLiteral("restore")))
        return;

    // The next start loads the group and counts its statistics under its name.
    const int position = WizardPara::paraGroupList().indexOf(name);
    if (!restoreGroupFiles(name, detectionFolders(), position)) {
        qCritical() << "parameter group restore failed:" << name << "- the set-up in use is kept, no restart";
        tellGroups(kRowRestoreFailed);
        return;
    }
    if (gpWPara) {
        gpWPara->groupIndex = position;
        gpWPara->updateGroupName();
    }
    CommandRunner& run = CommandRunner::instance();
    run.run(QStringLiteral("sync"), {});
    if (gpWin) {
        gpWin->InsertRecord(langText(kRowRestoreLog).arg(name), QStringLiteral("operate"));
        gpWin->FLushAll();
    }
    run.run(QStringLiteral("reboot"), {});
}

void WizardParaWidget::SlotParaGroupDelete()
{
    const QString name = chosenGroup();
    if (name.isEmpty())
        return;
    if (!askGroups(kRowDeleteAsk))
        return;
    // A delete an earlier run left unsettled would refuse this one: the operator settles it first.
    if (!settleLeftChange(QStringLiteral("delete")))
        return;

    // The group leaves the list in one step, by a rename to a hidden name, together with
    // sysadd.txt when the active group's place changes: a removal that fails half-way never
    // leaves a half group that could be chosen and restored, and a power cut never leaves the
    // active index pointing at another group.
    const int position = WizardPara::paraGroupList().indexOf(name);
    const int active = gpWPara ? gpWPara->groupIndex : -1;
    // The groups after the deleted one move up by one: the active one keeps its name; the
    // statistics count under "default" from now on when the active one is deleted.
    int nowActive = active;
    if (position >= 0 && position == active)
        nowActive = -1;
    else if (position >= 0 && position < active)
        nowActive = active - 1;
    QString folder;
    for (int n = 0; folder.isEmpty() || entryExists(folder); ++n)
        folder = groupPath(QStringLiteral(".deleted-%1").arg(n));
    QStringList leftOver;  // what earlier deletions could not remove
    for (const QString& e : QDir(QLatin1String(kGroupFolder))
                                .entryList({QStringLiteral(".deleted-*")}, QDir::AllEntries | QDir::Hidden | QDir::System))
        leftOver << groupPath(e);

    // The change (its journal flushed to the disk at every phase) and the removal, with the wait
    // that lets the disk settle, run on the pool while this thread goes on serving the cycle and
    // the screen; the group buttons do nothing until it is done.
    groupBusy = true;
    QString why;
    bool removed = true;
    const bool switched = runBesideEventLoop([&] {
        ChangeJournal change(QStringLiteral("delete"), name);
        if (!change.stage({}, &why)
            || (nowActive != active && !change.stageFile(kAddFile, WizardPara::addFileText(nowActive), &why))) {
            change.abandon();
            return false;
        }
        change.rename(groupPath(name), folder);
        change.removeAtEnd(folder);
        for (const QString& e : leftOver)
            change.removeAtEnd(e);
        if (!change.switchOver(&why))
            return false;
        change.finish();
        QThread::msleep(100);
        removed = !entryExists(folder);
        return true;
    });
    groupBusy = false;
    if (!switched) {
        qCritical().noquote() << "parameter group" << name << "could not be deleted:" << why;
        tellGroups(kRowDeleteFailed);
        return;
    }
    const int source = groupNames().indexOf(name);
    if (source >= 0)
        groupList->sourceModel->removeRows(source, 1);
    if (nowActive != active)
        setActiveGroup(nowActive);
    if (!removed)
        qWarning() << "parameter group" << name << "deleted, but its files stay in" << folder;
}
