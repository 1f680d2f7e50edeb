#pragma once
// A change of the operator's data that takes more than one step (a parameter group restored,
// backed up or deleted, an update package placed) is made so that a power cut at any instant
// leaves the state before it or the state after it, whole, and the next start says which.
//
// Each change keeps a journal, ./.changes/<kind>.journal (JSON, replaced durably), that names its
// phase before the phase begins:
//   stage   copies are made under staging names; the data in use is untouched. Cut here, the
//           start-up removes what the journal names as staging: the state before the change.
//   switch  the staged copies are whole; the journal lists the renames that swap them in, in
//           order, and what is removed afterwards. Cut here, the start-up does the renames that
//           are left and the removals: the state after the change.
//   undo    a rename of the switch failed (a refusal of the file system, not a power cut); the
//           renames done are taken back in reverse order. Cut here, the start-up takes back the
//           rest: the state before the change.
// The journal goes last. Staging names hold the only good copy of something only while a
// journal names them; a change never begins while a journal of its kind is left, and the
// start-up finishes or undoes every journal before anything reads the set-up.
//
// No rename of a switch replaces anything: every target name is free when the switch begins (a
// file that is replaced is first renamed aside). So the renames done before a cut are the ones
// up to the last whose source name is gone, and the rest can be done or taken back without
// guessing.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct ChangeRecovery;

class ChangeJournal {
public:
    // kind names the change and its journal ("restore", "backup", "delete", "update"); subject
    // is what it is about (a group's name, a package), for the log and the start-up's message.
    ChangeJournal(const QString& kind, const QString& subject);
    ~ChangeJournal();
    ChangeJournal(const ChangeJournal&) = delete;
    ChangeJournal& operator=(const ChangeJournal&) = delete;

    // The journal folder, ./.changes, relative to the program folder.
    static QString folder();
    // True when a journal of this kind is left (a change the start-up could not finish): no new
    // change of the kind may begin, its staging names may hold the only copy.
    static bool pending(const QString& kind);
    // The changes whose journals are left (kind, subject, and in why its phase), oldest first.
    static QList<ChangeRecovery> left();
    // Asked for on a screen: finishes the left change of `kind`, or undoes it, after what stands
    // in the way of its renames was moved aside into the journal folder (kept there, named
    // "inway-<kind>-<n>"); a journal that does not read is set aside itself ("unread-<kind>-<n>")
    // and every file stays as it lies. Logged; the result says which, or Stuck and why.
    static ChangeRecovery settle(const QString& kind);
    // Where a left change of `kind` renamed the file at `path`: the name its journal gives, when
    // `path` is gone and a file lies there; empty otherwise. Nothing is moved.
    static QString movedTo(const QString& kind, const QString& path);

    // Phase stage: the journal names the staging paths (files or folders), which are removed
    // first when they are there (left over from a change that finished). False, with *why, when
    // a journal of this kind is left or the journal cannot be written; nothing was touched then.
    bool stage(const QStringList& staging, QString* why = nullptr);
    // While staging: bytes to replace the file at path with in the switch. They are written now,
    // durably, under a staging name; the switch renames the file aside and the staged one into
    // its place. False (the change must be dropped) when they cannot be written.
    bool stageFile(const QString& path, const QByteArray& bytes, QString* why = nullptr);

    // The plan of the switch, in order: renames (from must exist and to must be free when the
    // switch begins), and what is removed once every rename is done.
    void rename(const QString& from, const QString& to);
    void removeAtEnd(const QString& path);

    // Phase switch: the journal lists the plan, then every rename is done. True when the state
    // after the change is in place. On false (*why says which rename failed) the renames done
    // were taken back and the staging removed: the state before the change, and no journal.
    bool switchOver(QString* why = nullptr);
    // After switchOver: the removals, then the journal goes. May run on another thread.
    void finish();
    // switchOver and finish.
    bool commit(QString* why = nullptr);
    // Before the switch: the change is dropped; its staging and its journal are removed.
    void abandon();

    const QString& kind() const { return kind_; }
    const QString& subject() const { return subject_; }

private:
    bool writeJournal(const QString& phase, int done = -1, QString* why = nullptr);

    QString kind_, subject_;
    QStringList staging_;
    QList<QPair<QString, QString>> renames_;
    QStringList removals_;
    int staged_ = 0;
    bool open_ = false;  // a journal of this change is on the disk
};

// An update package takes its place: the whole file `part` gets the name `target`
// ("newupdate.<ext>" in the program folder) and every earlier package of that folder (each name
// whose part before its first "." is "newupdate", target's own included) goes into the folder
// `aside`, in one switch of `change`, whose staging names aside (made here) and may name part.
// A power cut leaves the earlier packages or the new one, never both and never none, and the
// updater at boot installs what it finds. False, with *why, when the switch could not be made:
// the earlier packages are where they were (part stays, unless staged).
bool switchInPackage(ChangeJournal& change, const QString& part, const QString& target, const QString& aside, QString* why);

// What the start-up did with one journal it found.
struct ChangeRecovery {
    enum Result { Finished, Undone, Stuck, SetAside };
    // What keeps a left change from being finished or undone, as the operator is told it.
    enum Reason { NoReason, JournalUnread, NoProgress, CutWhileStaging, CutWhileSwitching, CutWhileUndoing, InTheWay, RenameRefused };
    QString kind, subject;
    Result result = Stuck;
    QString why;  // for Stuck: what could not be done, for the log; the journal and every name it lists stay
    Reason reason = NoReason;
    QStringList reasonArgs;  // the file names the reason speaks of

    // What the change is about for the operator: its subject, or its journal's file when the
    // journal names none (or does not read).
    QString subjectText() const;
    // The reason in the language of the screens.
    QString reasonText() const;
};

// Finishes or undoes every change whose journal is in ./.changes (oldest first), and removes
// the hidden files a durable write left behind there. Runs at start-up before anything reads the
// set-up; logs each outcome.
QList<ChangeRecovery> recoverInterruptedChanges();
