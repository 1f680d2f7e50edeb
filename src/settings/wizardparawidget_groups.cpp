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
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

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

// Steps 6 to 9 of a backup, on a pool thread: the old group removed when it is overwritten, the
// folder made, each detection folder and then PARAM.db copied into it, with the waits after
// each copy that let the disk settle. True when every step succeeded.
bool copyGroup(const QString& name, bool overwrite, const QStringList& folders)
{
    const QString target = groupPath(name) + QLatin1Char('/');
    if (overwrite) {
        if (!runChecked(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), groupPath(name)}))
            return false;
        QThread::msleep(100);
    }
    if (!QDir().mkpath(groupPath(name))) {
        qCritical() << "parameter group: cannot create" << groupPath(name);
        return false;
    }
    for (const QString& folder : folders) {
        if (!QFileInfo(folder).isDir())
            continue;  // nothing was ever stored for this detection
        if (!runChecked(QStringLiteral("cp"), {QStringLiteral("-rf"), QStringLiteral("--"), folder, target}))
            return false;
        QThread::msleep(100);
    }
    if (!runChecked(QStringLiteral("cp"),
                    {QStringLiteral("-rf"), QStringLiteral("--"), QLatin1String(kParamDb), target}))
        return false;
    QThread::msleep(300);
    return true;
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

    const bool exists = WizardPara::paraGroupList().contains(name);
    if (exists && !ask(kRowOverwriteAsk)) {
        groupBusy = false;
        return;
    }

    // The copies run on the pool while this thread goes on serving the cycle and the screen.
    const QStringList folders = detectionFolders();
    QFutureWatcher<bool> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [name, exists, folders] {
        return copyGroup(name, exists, folders);
    }));
    if (!watcher.isFinished())
        loop.exec();
    const bool copied = watcher.result();

    if (!copied) {
        // A group that did not exist before is not left behind half made; an overwritten one
        // is incomplete and a restore refuses it while it lacks PARAM.db.
        if (!exists)
            runChecked(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), groupPath(name)});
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
    CommandRunner& run = CommandRunner::instance();
    for (const QString& folder : detectionFolders())
        run.run(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), folder});
    // Everything in the group folder comes into the program folder, as "paraGroup/<name>/*"
    // would: hidden names are left out.
    QStringList args{QStringLiteral("-rf"), QStringLiteral("--")};
    const QStringList entries =
        QDir(groupPath(name)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& e : entries)
        args << groupPath(name) + QLatin1Char('/') + e;
    args << QStringLiteral(".");
    if (!runChecked(QStringLiteral("cp"), args)) {
        qCritical() << "parameter group restore failed:" << name << "- no restart";
        tell(kRowRestoreFailed);
        return;
    }
    // The next start loads the group and counts its statistics under its name.
    if (gpWPara) {
        gpWPara->groupIndex = position;
        gpWPara->SaveAddFile();
    }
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

    const int position = WizardPara::paraGroupList().indexOf(name);
    const int active = gpWPara ? gpWPara->groupIndex : -1;
    if (position >= 0 && position == active)
        setActiveGroup(-1);  // the statistics count under "default" from now on

    const int source = groupNames().indexOf(name);
    if (source >= 0)
        groupList->sourceModel->removeRows(source, 1);
    // The removal of a group's folders (and the wait that lets the disk settle) runs on the pool
    // while this thread goes on serving the cycle and the screen; the group buttons do nothing
    // until it is done.
    groupBusy = true;
    const QString folder = groupPath(name);
    runBesideEventLoop([folder] {
        CommandRunner::instance().run(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), folder});
        QThread::msleep(100);
        return true;
    });
    groupBusy = false;
    if (QFileInfo::exists(groupPath(name))) {
        qCritical() << "parameter group" << name << "could not be deleted";
        ParaGroupUpdateList();
        tell(kRowDeleteFailed);
        return;
    }
    // The groups after the deleted one moved up by one: the active one keeps its name.
    if (position >= 0 && position < active)
        setActiveGroup(active - 1);
}
