// The settings dialog's parameter groups: a group is a named copy of the inspection set-up (the
// detection folders cammer<c><d> with their templates and masks, and PARAM.db) under
// ./paraGroup/<name>/, so that the appliance can be switched between moulds. Backup saves the
// running set-up under the typed name, restore copies a group back and restarts the appliance
// into it, delete removes a group; the group list shows the names and the name field filters it.
//
// The name is typed by the operator and names a folder: it is checked (groupNameAllowed) and
// handed to cp and rm as one argument after "--", never through a shell. A group's position is
// its place in the whole list, found by name, whatever the filter shows; the active group's
// position is kept pointing at the same group when an earlier one is deleted.
//
// No step destroys what it has not yet replaced: a backup and a restore copy into a staging
// folder first and swap it in by renames only once every copy succeeded (a failed rename puts
// back what was moved), and a deletion renames the group out of the list before it removes it.
// A failure anywhere leaves the group, the running set-up and sysadd.txt as they were. The
// staging folders have hidden names, which the group list and the export of the program folder
// leave out.
//
// The backup's copies run on the global thread pool (the folder list fixed before) while this
// thread serves its events in a local loop, so that the inspection cycle and the I/O board keep
// going; the restore runs in this thread, because it ends in a restart and the cycle must not
// run on half-restored folders.
#include "settings/wizardparawidget.h"

#include "core/besideeventloop.h"
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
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

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    kRowIncomplete = 774,
    kRowRestoreFailed = 775,
    kRowBackupFailed = 776,
    kRowDeleteFailed = 777,
};

QString T(int row)
{
    return gaLanStr[row][gLan];
}

void tell(int row)
{
    if (!gpWarnBox)
        return;
    gpWarnBox->setText(T(row));
    gpWarnBox->exec();
}

bool ask(int row)
{
    if (!gpChooseBox)
        return false;
    gpChooseBox->setText(T(row));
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
    const CommandResult r = CommandRunner::instance().run(program, args);
    if (r.ok())
        return true;
    qCritical() << "parameter group:" << program << args << "failed, exit" << r.exitCode
                << QString::fromLocal8Bit(r.err).trimmed();
    return false;
}

// rename(2): within one file system it neither copies nor leaves half a result.
bool renameEntry(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    qCritical() << "parameter group: cannot rename" << from << "to" << to << std::strerror(errno);
    return false;
}

bool entryExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Removes folders (and whatever else the names hold) with rm -rf; true when rm exited 0.
bool removeTrees(const QStringList& paths)
{
    QStringList args{QStringLiteral("-rf"), QStringLiteral("--")};
    return runChecked(QStringLiteral("rm"), args << paths);
}

// Where a backup gathers its copies, and where an overwritten group waits until the new one is in
// its place.
const QString kBackupStaging = QStringLiteral("paraGroup/.backup-new");
const QString kBackupPrevious = QStringLiteral("paraGroup/.backup-old");

// Steps 6 to 9 of a backup, on a pool thread: each detection folder and then PARAM.db copied
// into the staging folder, with the waits after each copy that let the disk settle; then the
// staging folder becomes the group, an overwritten group's folder leaving only after that. True
// when the group holds the copies; on false the group folder is as it was before.
bool copyGroup(const QString& name, bool overwrite, const QStringList& folders)
{
    const QString group = groupPath(name);
    const QString target = kBackupStaging + QLatin1Char('/');
    auto fail = [] {
        removeTrees({kBackupStaging});
        return false;
    };
    // Leftovers of a backup that was cut short (a power cut) go first.
    if (!removeTrees({kBackupStaging, kBackupPrevious}))
        return false;
    if (!QDir().mkpath(kBackupStaging)) {
        qCritical() << "parameter group: cannot create" << kBackupStaging;
        return false;
    }
    for (const QString& folder : folders) {
        if (!QFileInfo(folder).isDir())
            continue;  // nothing was ever stored for this detection
        if (!runChecked(QStringLiteral("cp"), {QStringLiteral("-rf"), QStringLiteral("--"), folder, target}))
            return fail();
        QThread::msleep(100);
    }
    if (!runChecked(QStringLiteral("cp"),
                    {QStringLiteral("-rf"), QStringLiteral("--"), QLatin1String(kParamDb), target}))
        return fail();
    QThread::msleep(300);

    // Overwriting replaces the whole folder, so that detection folders the set-up no longer has
    // do not survive in the group.
    if (overwrite && !renameEntry(group, kBackupPrevious))
        return fail();
    if (!renameEntry(kBackupStaging, group)) {
        if (overwrite)
            renameEntry(kBackupPrevious, group);
        return fail();
    }
    if (overwrite) {
        if (!removeTrees({kBackupPrevious}))
            qWarning() << "parameter group: the replaced copy of" << name << "stays in" << kBackupPrevious;
        QThread::msleep(100);
    }
    return true;
}

// Where a restore gathers the group's copies, and where the running set-up's entries wait until
// the group's are in their place.
const QString kRestoreStaging = QStringLiteral(".paraGroup-restore");
const QString kRestorePrevious = QStringLiteral(".paraGroup-previous");

// Steps 5 and 6 of a restore: every entry of the group folder (as "paraGroup/<name>/*" names
// them: hidden names left out) copied into the staging folder; once all arrived, the running
// set-up's detection folders `live` and every entry of the program folder that the group
// replaces are moved aside and the group's entries renamed into their places. True when the
// program folder holds the group; on false it holds exactly what it held before.
bool restoreGroupFiles(const QString& name, const QStringList& live)
{
    const QString group = groupPath(name);
    QStringList entries =
        QDir(group).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    // A group never holds the group folder; one laid there by hand would replace every group.
    if (entries.removeAll(QLatin1String(kGroupFolder)) > 0)
        qWarning() << "parameter group" << name << "holds a folder" << kGroupFolder << "- left out of the restore";
    if (!removeTrees({kRestoreStaging, kRestorePrevious}))
        return false;
    if (!QDir().mkpath(kRestoreStaging) || !QDir().mkpath(kRestorePrevious)) {
        qCritical() << "parameter group: cannot create" << kRestoreStaging << "and" << kRestorePrevious;
        removeTrees({kRestoreStaging, kRestorePrevious});
        return false;
    }
    QStringList args{QStringLiteral("-rf"), QStringLiteral("--")};
    for (const QString& e : entries)
        args << group + QLatin1Char('/') + e;
    args << kRestoreStaging + QLatin1Char('/');
    bool ok = runChecked(QStringLiteral("cp"), args);
    for (const QString& e : entries) {
        if (ok && !entryExists(kRestoreStaging + QLatin1Char('/') + e)) {
            qCritical() << "parameter group: the copy of" << name << "lacks" << e;
            ok = false;
        }
    }

    QStringList replaced = live;
    for (const QString& e : entries)
        if (!replaced.contains(e))
            replaced << e;
    QStringList moved, placed;
    for (const QString& e : replaced) {
        if (!ok)
            break;
        if (!entryExists(e))
            continue;
        ok = renameEntry(e, kRestorePrevious + QLatin1Char('/') + e);
        if (ok)
            moved << e;
    }
    for (const QString& e : entries) {
        if (!ok)
            break;
        ok = renameEntry(kRestoreStaging + QLatin1Char('/') + e, e);
        if (ok)
            placed << e;
    }
    if (ok) {
        if (!removeTrees({kRestoreStaging, kRestorePrevious}))
            qWarning() << "parameter group: the replaced set-up stays in" << kRestorePrevious;
        return true;
    }

    // Back as it was: the group's entries out, the running set-up's entries in.
    bool back = true;
    for (auto e = placed.crbegin(); e != placed.crend(); ++e)
        back = renameEntry(*e, kRestoreStaging + QLatin1Char('/') + *e) && back;
    for (auto e = moved.crbegin(); e != moved.crend(); ++e)
        back = renameEntry(kRestorePrevious + QLatin1Char('/') + *e, *e) && back;
    if (back)
        removeTrees({kRestoreStaging, kRestorePrevious});
    else
        qCritical() << "parameter group: entries of the running set-up could not be put back; they are in"
                    << kRestorePrevious;
    return false;
}

} // namespace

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
    // The live set's index, saved; the name derived from it; both into the edit copy, so that
    // Confirm sees no change, and the name to the statistics.
    if (!gpWPara)
        return;
    gpWPara->groupIndex = index;
    gpWPara->SaveAddFile();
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
        tell(kRowNameEmpty);
        return;
    }
    if (name == QLatin1String(kDefault)) {
        tell(kRowDefaultRefused);
        return;
    }
    if (!groupNameAllowed(name)) {
        tell(kRowNameRefused);
        return;
    }
    if (!ask(kRowBackupAsk))
        return;
    groupBusy = true;
    accept();  // PARAM.db holds the settings shown
    if (confirmNotSaved) {
        // PARAM.db does not hold the set-up the appliance runs: a group made of it would not either.
        qCritical() << "parameter group backup refused: the settings could not be saved" << name;
        groupBusy = false;
        tell(kRowBackupFailed);
        return;
    }

    const bool exists = WizardPara::paraGroupList().contains(name);
    if (exists && !ask(kRowOverwriteAsk)) {
        groupBusy = false;
        return;
    }

    // The copies run on the pool while this thread goes on serving the cycle and the screen.
    const QStringList folders = detectionFolders();
    if (!runBesideEventLoop([name, exists, folders] { return copyGroup(name, exists, folders); })) {
        qCritical() << "parameter group backup failed:" << name;
        groupBusy = false;
        tell(kRowBackupFailed);
        return;
    }
    if (!exists)
        ParaGroupUpdateList();
    const int position = WizardPara::paraGroupList().indexOf(name);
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
        tell(kRowNameRefused);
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
    // Nothing of the running set-up is touched unless the group holds its parameter database.
    if (!QFileInfo(groupPath(name) + QLatin1Char('/') + QLatin1String(kParamDb)).isFile()) {
        qWarning() << "parameter group" << name << "has no" << kParamDb << "- not restored";
        tell(kRowIncomplete);
        return;
    }
    if (!ask(kRowRestoreAsk))
        return;

    const int position = WizardPara::paraGroupList().indexOf(name);
    if (!restoreGroupFiles(name, detectionFolders())) {
        qCritical() << "parameter group restore failed:" << name << "- the set-up in use is kept, no restart";
        tell(kRowRestoreFailed);
        return;
    }
    // The next start loads the group and counts its statistics under its name.
    if (gpWPara) {
        gpWPara->groupIndex = position;
        gpWPara->SaveAddFile();
    }
    CommandRunner& run = CommandRunner::instance();
    run.run(QStringLiteral("sync"), {});
    if (gpWin) {
        gpWin->InsertRecord(T(kRowRestoreLog).arg(name), QStringLiteral("operate"));
        gpWin->FLushAll();
    }
    run.run(QStringLiteral("reboot"), {});
}

void WizardParaWidget::SlotParaGroupDelete()
{
    const QString name = chosenGroup();
    if (name.isEmpty())
        return;
    if (!ask(kRowDeleteAsk))
        return;

    // The group leaves the list in one step, by a rename to a hidden name: a removal that fails
    // half-way never leaves a half group that could be chosen and restored.
    const int position = WizardPara::paraGroupList().indexOf(name);
    QStringList doomed;  // with what earlier deletions could not remove
    for (const QString& e : QDir(QLatin1String(kGroupFolder))
                                .entryList({QStringLiteral(".deleted-*")}, QDir::AllEntries | QDir::Hidden | QDir::System))
        doomed << groupPath(e);
    QString folder;
    for (int n = 0; folder.isEmpty() || entryExists(folder); ++n)
        folder = groupPath(QStringLiteral(".deleted-%1").arg(n));
    doomed << folder;
    if (!renameEntry(groupPath(name), folder)) {
        qCritical() << "parameter group" << name << "could not be deleted";
        tell(kRowDeleteFailed);
        return;
    }
    const int source = groupNames().indexOf(name);
    if (source >= 0)
        groupList->sourceModel->removeRows(source, 1);
    // The groups after the deleted one moved up by one: the active one keeps its name; the
    // statistics count under "default" from now on when the active one was deleted.
    const int active = gpWPara ? gpWPara->groupIndex : -1;
    if (position >= 0 && position == active)
        setActiveGroup(-1);
    else if (position >= 0 && position < active)
        setActiveGroup(active - 1);

    // The removal (and the wait that lets the disk settle) runs on the pool while this thread goes
    // on serving the cycle and the screen; the group buttons do nothing until it is done.
    groupBusy = true;
    const bool removed = runBesideEventLoop([doomed] {
        const bool ok = removeTrees(doomed);
        QThread::msleep(100);
        return ok;
    });
    groupBusy = false;
    if (!removed || entryExists(folder))
        qWarning() << "parameter group" << name << "deleted, but its files stay in" << folder;
}
