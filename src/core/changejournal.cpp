#include "core/changejournal.h"

#include "core/changereasonrows.h"
#include "core/durablefile.h"
#include "core/globals.h"
#include "core/publictools.h"
#include "platform/sys/commandrunner.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

const QString kFolder = QStringLiteral(".changes");
const QString kSuffix = QStringLiteral(".journal");

using Step = QPair<QString, QString>;

bool journalPresent(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A path inside the program folder is kept relative to it, so that the journal names the same
// files whichever way they were reached (a link into the folder) and wherever the folder is.
QString stored(const QString& path)
{
    const QFileInfo info(path);
    if (info.isRelative())
        return QDir::cleanPath(path);  // "./a" is "a"
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString here = QDir::current().canonicalPath();
    if (folder.isEmpty() || here.isEmpty())
        return path;
    if (folder == here)
        return info.fileName();
    if (folder.startsWith(here + QLatin1Char('/')))
        return folder.mid(here.size() + 1) + QLatin1Char('/') + info.fileName();
    return path;
}

QStringList stored(const QStringList& paths)
{
    QStringList out;
    for (const QString& p : paths)
        out << stored(p);
    return out;
}

QString journalPath(const QString& kind)
{
    return kFolder + QLatin1Char('/') + kind + kSuffix;
}

// Removes files (durably) and whole folders with rm -rf (through the command runner, as every
// command); true when nothing is left of them.
bool removeAll(const QStringList& paths)
{
    QStringList there;
    for (const QString& p : paths) {
        const QFileInfo info(p);
        if (info.isSymLink() || info.isFile())
            removeFileDurably(p);
        if (journalPresent(p))
            there << p;
    }
    if (there.isEmpty())
        return true;
    const CommandResult r = CommandRunner::instance().run(QStringLiteral("rm"), QStringList{QStringLiteral("-rf"), QStringLiteral("--")} + there);
    bool gone = true;
    for (const QString& p : there) {
        if (journalPresent(p)) {
            qWarning().noquote() << "change journal: cannot remove" << p << QString::fromLocal8Bit(r.err).trimmed();
            gone = false;
        } else {
            syncPath(QFileInfo(p).absolutePath());
        }
    }
    return gone;
}

// The renames of a sequence done before a cut: up to the last one whose source is gone (no rename
// replaces anything, so a source comes back only through a later rename of the sequence).
int lastDone(const QList<Step>& steps)
{
    for (int i = steps.size() - 1; i >= 0; --i)
        if (!journalPresent(steps.at(i).first))
            return i;
    return -1;
}

// Does the renames of steps from index `from` on; false (with *why, and in *told the reason the
// operator reads) at the first that cannot be done, target names that are taken included.
bool runSteps(const QList<Step>& steps, int from, int* failedAt, QString* why, ChangeRecovery* told = nullptr)
{
    for (int i = from; i < steps.size(); ++i) {
        const Step& s = steps.at(i);
        const bool inTheWay = journalPresent(s.second);
        if (inTheWay)
            *why = QStringLiteral("%1 is in the way of %2").arg(s.second, s.first);
        if (inTheWay || !renameDurably(s.first, s.second, why)) {
            if (told) {
                told->reason = inTheWay ? ChangeRecovery::InTheWay : ChangeRecovery::RenameRefused;
                told->reasonArgs = inTheWay ? QStringList{s.second, s.first} : QStringList{s.first, s.second};
            }
            *failedAt = i;
            return false;
        }
    }
    return true;
}

// The renames 0..done-1 taken back, as their own sequence (the last one first).
QList<Step> reversal(const QList<Step>& steps, int done)
{
    QList<Step> back;
    for (int i = done - 1; i >= 0; --i)
        back << Step(steps.at(i).second, steps.at(i).first);
    return back;
}

// The journal of kind removed, and the journal folder with it when no other journal is left.
void removeJournal(const QString& kind)
{
    removeFileDurably(journalPath(kind));
    if (QDir().rmdir(kFolder))
        syncPath(QStringLiteral("."));
}

QJsonArray stringsJson(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

QStringList fromJson(const QJsonValue& v)
{
    QStringList out;
    for (const QJsonValue& e : v.toArray())
        out << e.toString();
    return out;
}

} // namespace

ChangeJournal::ChangeJournal(const QString& kind, const QString& subject)
    : kind_(kind), subject_(subject)
{
}

ChangeJournal::~ChangeJournal() = default;

QString ChangeJournal::folder()
{
    return kFolder;
}

bool ChangeJournal::pending(const QString& kind)
{
    return journalPresent(journalPath(kind));
}

bool ChangeJournal::writeJournal(const QString& phase, int done, QString* why)
{
    QJsonArray renames;
    for (const Step& s : renames_)
        renames.append(QJsonArray{s.first, s.second});
    QJsonObject o{{QStringLiteral("kind"), kind_},
                  {QStringLiteral("subject"), subject_},
                  {QStringLiteral("phase"), phase},
                  {QStringLiteral("staging"), stringsJson(staging_)},
                  {QStringLiteral("renames"), renames},
                  {QStringLiteral("remove"), stringsJson(removals_)}};
    if (done >= 0)
        o.insert(QStringLiteral("done"), done);
    if (!QDir().mkpath(kFolder)) {
        if (why)
            *why = QStringLiteral("the folder %1 cannot be made").arg(kFolder);
        return false;
    }
    if (!writeFileDurably(journalPath(kind_), QJsonDocument(o).toJson(QJsonDocument::Indented), why))
        return false;
    open_ = true;
    return true;
}

bool ChangeJournal::stage(const QStringList& staging, QString* why)
{
    if (pending(kind_)) {
        if (why)
            *why = QStringLiteral("the journal of an earlier %1 is still there").arg(kind_);
        return false;
    }
    staging_ = stored(staging);
    // Left by a change that finished: no journal names them, so they hold nothing needed. So are
    // the files this kind of change staged or set aside in the journal folder.
    QStringList left = staging_;
    for (const QString& e : QDir(kFolder).entryList({kind_ + QStringLiteral("-*")}, QDir::AllEntries | QDir::Hidden | QDir::System))
        left << kFolder + QLatin1Char('/') + e;
    removeAll(left);
    if (!writeJournal(QStringLiteral("stage"), -1, why))
        return false;
    qInfo().noquote() << "change:" << kind_ << subject_ << "staging";
    return true;
}

bool ChangeJournal::stageFile(const QString& path, const QByteArray& bytes, QString* why)
{
    const int n = staged_++;
    const QString staged = QStringLiteral("%1/%2-%3.new").arg(kFolder, kind_).arg(n);
    staging_ << staged;
    if (!writeJournal(QStringLiteral("stage"), -1, why) || !writeFileDurably(staged, bytes, why))
        return false;
    if (journalPresent(path)) {
        const QString aside = QStringLiteral("%1/%2-%3.old").arg(kFolder, kind_).arg(n);
        rename(path, aside);
        removeAtEnd(aside);
    }
    rename(staged, path);
    return true;
}

void ChangeJournal::rename(const QString& from, const QString& to)
{
    renames_ << Step(stored(from), stored(to));
}

void ChangeJournal::removeAtEnd(const QString& path)
{
    removals_ << stored(path);
}

bool ChangeJournal::switchOver(QString* why)
{
    // Every rename must find its source and a free target when its turn comes: the plan is played
    // through on names first (a name moved away is gone, with what lies below it).
    QString reason;
    bool ready = true;
    QSet<QString> gone, added;
    auto there = [&](const QString& p) {
        if (added.contains(p))
            return true;
        for (QString q = p; !q.isEmpty(); q = q.section(QLatin1Char('/'), 0, -2)) {
            if (gone.contains(q))
                return false;
            if (!q.contains(QLatin1Char('/')))
                break;
        }
        return journalPresent(p);
    };
    for (const Step& s : renames_) {
        if (!there(s.first))
            reason = QStringLiteral("%1 is not there").arg(s.first);
        else if (there(s.second))
            reason = QStringLiteral("%1 is in the way").arg(s.second);
        else {
            gone.insert(s.first);
            added.remove(s.first);
            added.insert(s.second);
            gone.remove(s.second);
            continue;
        }
        ready = false;
        break;
    }
    // The staged copies (some made by other programs) are on the disk before the switch is named.
    if (ready && !syncFileSystemOf(QStringLiteral("."))) {
        reason = QStringLiteral("the staged copies cannot be flushed to the disk");
        ready = false;
    }
    ready = ready && writeJournal(QStringLiteral("switch"), -1, &reason);
    int failedAt = 0;
    if (ready && runSteps(renames_, 0, &failedAt, &reason)) {
        qInfo().noquote() << "change:" << kind_ << subject_ << "switched over";
        return true;
    }
    if (why)
        *why = reason;
    if (!ready) {
        abandon();
        return false;
    }
    // A rename was refused: the ones before it are taken back.
    qCritical().noquote() << "change:" << kind_ << subject_ << "cannot switch over:" << reason << "- taken back";
    QString back;
    int backFailed = 0;
    if (!writeJournal(QStringLiteral("undo"), failedAt, &back)
        || !runSteps(reversal(renames_, failedAt), 0, &backFailed, &back)) {
        qCritical().noquote() << "change:" << kind_ << subject_ << "cannot be taken back:" << back
                              << "- the journal stays for the next start";
        return false;
    }
    abandon();
    return false;
}

void ChangeJournal::finish()
{
    if (!removeAll(removals_ + staging_))
        qWarning().noquote() << "change:" << kind_ << subject_ << "done, but not all of what it replaced could be removed";
    if (open_)
        removeJournal(kind_);
    open_ = false;
    qInfo().noquote() << "change:" << kind_ << subject_ << "finished";
}

bool ChangeJournal::commit(QString* why)
{
    if (!switchOver(why))
        return false;
    finish();
    return true;
}

void ChangeJournal::abandon()
{
    removeAll(staging_);
    if (open_)
        removeJournal(kind_);
    open_ = false;
}

namespace {

// A free name in the journal folder for something set aside (never one a change of `kind` stages:
// those begin with the kind and are removed when the next change of it begins).
QString asideName(const QString& what, const QString& kind)
{
    for (int n = 0;; ++n) {
        const QString name = QStringLiteral("%1/%2-%3-%4").arg(kFolder, what, kind).arg(n);
        if (!journalPresent(name))
            return name;
    }
}

// What stands in the way of the renames from index `from` on, moved aside into the journal folder
// (kept): the renames can then be done.
void clearWay(const QList<Step>& steps, int from, const QString& kind)
{
    for (int i = from; i < steps.size(); ++i) {
        if (!journalPresent(steps.at(i).second))
            continue;
        const QString aside = asideName(QStringLiteral("inway"), kind);
        QString why;
        if (renameDurably(steps.at(i).second, aside, &why))
            qWarning().noquote() << "change:" << kind << "-" << steps.at(i).second << "was in the way, kept as" << aside;
        else
            qWarning().noquote() << "change:" << kind << "-" << why;
    }
}

// Finishes or undoes the change whose journal of `kind` is left. `settle`: asked for on a screen,
// after the start-up could not: what stands in the way of a rename is set aside first, a switch
// that cannot be finished is undone, and a journal that does not read is itself set aside (every
// file stays as it lies).
ChangeRecovery carryOut(const QString& kind, bool settle)
{
    const QString path = journalPath(kind);
    ChangeRecovery r;
    r.kind = kind;
    QFile f(path);
    const QJsonObject o = f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    f.close();
    r.subject = o.value(QStringLiteral("subject")).toString();
    const QString phase = o.value(QStringLiteral("phase")).toString();
    const QStringList staging = fromJson(o.value(QStringLiteral("staging")));
    const QStringList removals = fromJson(o.value(QStringLiteral("remove")));
    QList<Step> steps;
    for (const QJsonValue& v : o.value(QStringLiteral("renames")).toArray())
        steps << Step(v.toArray().at(0).toString(), v.toArray().at(1).toString());
    int failedAt = 0;
    auto undo = [&](int done) {
        const QList<Step> back = reversal(steps, qBound(0, done, steps.size()));
        if (settle)
            clearWay(back, lastDone(back) + 1, kind);
        if (runSteps(back, lastDone(back) + 1, &failedAt, &r.why, &r)) {
            r.result = ChangeRecovery::Undone;
            removeAll(staging);
        }
    };
    if (phase == QLatin1String("stage")) {
        r.result = ChangeRecovery::Undone;
        removeAll(staging);
    } else if (phase == QLatin1String("switch")) {
        if (settle)
            clearWay(steps, lastDone(steps) + 1, kind);
        if (runSteps(steps, lastDone(steps) + 1, &failedAt, &r.why, &r)) {
            r.result = ChangeRecovery::Finished;
            removeAll(removals + staging);
        } else if (settle) {
            undo(lastDone(steps) + 1);
        }
    } else if (phase == QLatin1String("undo") && o.value(QStringLiteral("done")).toInt(-1) >= 0) {
        undo(o.value(QStringLiteral("done")).toInt(-1));
    } else if (phase == QLatin1String("undo")) {
        r.why = QStringLiteral("the journal does not say how far the change went");
        r.reason = ChangeRecovery::NoProgress;
    } else {
        r.why = QStringLiteral("the journal %1 cannot be read").arg(path);
        r.reason = o.isEmpty() ? ChangeRecovery::JournalUnread : ChangeRecovery::NoProgress;
    }
    if (r.result == ChangeRecovery::Stuck && settle && (phase.isEmpty() || steps.isEmpty() || phase == QLatin1String("undo"))) {
        // Nothing it names can be trusted: the journal goes aside, the files stay as they lie.
        const QString aside = asideName(QStringLiteral("unread"), kind);
        if (!renameDurably(path, aside, &r.why)) {
            r.reason = ChangeRecovery::RenameRefused;
            r.reasonArgs = QStringList{path, aside};
        } else {
            qCritical().noquote() << "change:" << kind << r.subject << "- its journal is set aside as" << aside
                                  << "and every file stays as it lies";
            r.result = ChangeRecovery::SetAside;
            return r;
        }
    }
    if (r.result == ChangeRecovery::Stuck) {
        qCritical().noquote() << (settle ? "change:" : "start-up: the interrupted") << r.kind << "of" << r.subject
                              << "can neither be finished nor undone:" << r.why << "- every file it names is kept";
    } else {
        removeJournal(r.kind);
        qWarning().noquote() << (settle ? "change:" : "start-up: the interrupted") << r.kind << "of" << r.subject << "was"
                             << (r.result == ChangeRecovery::Finished ? "finished: the state after it is in use"
                                                                      : "undone: the state before it is in use");
    }
    return r;
}

} // namespace

QList<ChangeRecovery> ChangeJournal::left()
{
    QList<ChangeRecovery> out;
    for (const QString& name : QDir(kFolder).entryList({QLatin1Char('*') + kSuffix}, QDir::Files, QDir::Time | QDir::Reversed)) {
        ChangeRecovery r;
        r.kind = name.left(name.size() - kSuffix.size());
        QFile f(QDir(kFolder).filePath(name));
        const QJsonObject o = f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
        r.subject = o.value(QStringLiteral("subject")).toString();
        const QString phase = o.value(QStringLiteral("phase")).toString();
        r.why = o.isEmpty() ? QStringLiteral("its journal cannot be read") : QStringLiteral("phase %1").arg(phase);
        r.reason = o.isEmpty()                               ? ChangeRecovery::JournalUnread
                   : phase == QLatin1String("stage")  ? ChangeRecovery::CutWhileStaging
                   : phase == QLatin1String("switch") ? ChangeRecovery::CutWhileSwitching
                   : phase == QLatin1String("undo")   ? ChangeRecovery::CutWhileUndoing
                                                      : ChangeRecovery::NoProgress;
        out << r;
    }
    return out;
}

QString ChangeJournal::movedTo(const QString& kind, const QString& path)
{
    if (journalPresent(path))
        return QString();
    QFile f(journalPath(kind));
    const QJsonObject o = f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    const QString from = stored(path);
    for (const QJsonValue& v : o.value(QStringLiteral("renames")).toArray()) {
        const QString to = v.toArray().at(1).toString();
        if (v.toArray().at(0).toString() == from && !to.isEmpty() && QFileInfo(to).isFile())
            return to;
    }
    return QString();
}

QString ChangeRecovery::subjectText() const
{
    return subject.isEmpty() ? journalPath(kind) : subject;
}

QString ChangeRecovery::reasonText() const
{
    using namespace ChangeReasonRow;
    int row = 0;
    switch (reason) {
    case NoReason: return QString();
    case JournalUnread: row = kJournalUnread; break;
    case NoProgress: row = kNoProgress; break;
    case CutWhileStaging: row = kCutWhileStaging; break;
    case CutWhileSwitching: row = kCutWhileSwitching; break;
    case CutWhileUndoing: row = kCutWhileUndoing; break;
    case InTheWay: row = kInTheWay; break;
    case RenameRefused: row = kRenameRefused; break;
    }
    QString t = gaLanStr[row][(gLan >= 0 && gLan < 4) ? gLan : 0];
    return reasonArgs.size() == 2 ? t.arg(reasonArgs.at(0), reasonArgs.at(1)) : t;
}

ChangeRecovery ChangeJournal::settle(const QString& kind)
{
    return carryOut(kind, true);
}

QList<ChangeRecovery> recoverInterruptedChanges()
{
    QList<ChangeRecovery> out;
    const QDir dir(kFolder);
    if (!dir.exists())
        return out;
    // What a durable write left behind: never read, never needed.
    for (const QString& name : dir.entryList({QStringLiteral(".*.new")}, QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));

    for (const QString& name : dir.entryList({QLatin1Char('*') + kSuffix}, QDir::Files, QDir::Time | QDir::Reversed))
        out << carryOut(name.left(name.size() - kSuffix.size()), false);
    if (QDir().rmdir(kFolder))  // nothing left in it
        syncPath(QStringLiteral("."));
    return out;
}

bool switchInPackage(ChangeJournal& change, const QString& part, const QString& target, const QString& aside, QString* why)
{
    const QDir dir(QFileInfo(target).absolutePath());
    if (!dir.mkpath(aside)) {
        if (why)
            *why = QStringLiteral("the folder %1 could not be made").arg(aside);
        change.abandon();
        return false;
    }
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        if (name.section(QLatin1Char('.'), 0, 0) == QLatin1String("newupdate"))
            change.rename(dir.filePath(name), aside + QLatin1Char('/') + name);
    change.rename(part, target);
    return change.commit(why);
}
