#pragma once
// The operation log's writer: the rows of the day go into RECORD.db (or RECORD.db.kept, where
// start-up put them) on a thread of its own, so that the caller (the GUI thread, which runs the
// inspection cycle) hands a row over and goes on; it never waits for the file, a lock of it or
// the disk, nor for a lock the writer holds: the hand-over is a push onto a list without a lock
// and a word to the thread through an eventfd. The thread writes the rows in the order handed over, the rows that piled up in one
// transaction, closes the day (archive, empty log, time.txt; one journaled change) before the
// first row or clearing of a later day, and owns the one connection that writes the file.
//
// A row that cannot be written now (the file locked by a reader, missing, the disk full) stays
// where it is, first in line, and is tried again (at the next row handed over, or after
// retryMs): no row is dropped. The caller hears once that rows wait (trouble) and once that they
// are written again (writesAgain). At most kMaxWaiting rows wait; one beyond them is refused and
// the caller hears it at once (the row is then told in the program's log, with its text).
//
// The file is kept in write-ahead mode while the writer has it open: a reader (the log page, the
// HTTP API, the backup's copy) holding a read transaction for as long as it likes never holds a
// row back, and a row is on the disk (the log synced) when its transaction returns. Before the
// file is handled as bytes (archived, renamed), it goes back to the plain journal, which holds
// only when no other connection has it open: every row is then in the file itself and no side
// file stays behind it (settleLog).
//
// A copy of the log for a backup (copyTo) is made by the same thread on its own connection in
// steps of a few pages with the rows handed over in between: SQLite carries each row written
// meanwhile into the copy too, so the copy is the log as it stands when the copy ends, and no
// row waits for the copy. The log offers the copy to the program folder's backup
// (core/livedatabases.h) while it lives.
#include <QDir>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QSqlDatabase;

class OperationLog : public QObject {
    Q_OBJECT
public:
    explicit OperationLog(QObject* parent = nullptr);
    // What waits is written first, as far as it can be.
    ~OperationLog() override;

    struct Row {
        QString time;     // "hh.mm.ss"
        QString level;    // the rights level's text
        QString remarks;
        QString type;
    };

    static constexpr int kMaxWaiting = 10000;
    static constexpr int kCheckDateMs = 60000;  // a failed change of day is tried again after this
    static int retryMs;        // a row that could not be written is tried again after this (1000)
    static int pagesPerStep;   // pages of a copy between two looks at the rows handed over (64)

    // Start-up, before the first row: the rows go to file, which holds the rows of day (empty:
    // not known), past days go to archive. What was handed over before is written first.
    void start(const QString& file, const QString& day, const QDir& archive);
    // A row of the given day ("yyyy-MM-dd", the date of the event) handed over at the monotonic
    // time atMs. False when it is refused (kMaxWaiting rows wait).
    bool append(const QString& day, qint64 atMs, const Row& row);
    // Every row of the day is deleted (after the rows handed over before).
    void clear(const QString& day, qint64 atMs);
    // The day is today: a log of an earlier day is archived.
    void checkDay(const QString& today, qint64 atMs);

    // Waits until everything handed over so far is done; false after timeoutMs (rows still wait).
    bool waitWritten(int timeoutMs = 10000);
    QString day() const;   // the day the file holds
    QString file() const;  // the file the rows go to
    int waiting() const;   // rows and clearings not written yet
    // Whether path names the file the rows go to.
    bool writesTo(const QString& path) const;

    // A whole copy of the log written to `to` (replaced), as the log stands when the copy ends.
    // Blocks the caller until it is made: never call it from the GUI thread. False with why.
    bool copyTo(const QString& to, QString* why);

    // Tests: while held, the thread writes nothing (a slow or locked disk a test ends when it
    // wants); rows handed over wait.
    void setHold(bool hold);

signals:
    // From the thread: rows cannot be written now (why; `waiting` of them wait), said once until
    // they are written again; or a row was refused (refused > 0: how many since the last time
    // the caller heard it).
    void trouble(const QString& why, int waiting, int refused);
    // From the thread: the rows that waited are written (`written` of them).
    void writesAgain(int written);
    // From the thread: the day was closed; the rows go to file, which holds day.
    void dayChanged(const QString& day, const QString& file);
    // From the thread: the day could not be closed now; the file still holds day.
    void dayKept(const QString& day);

private:
    struct Job {
        enum Kind { Start, Insert, Clear, Check } kind = Insert;
        QString day;
        qint64 atMs = 0;
        Row row;
        QString file;  // Start
        QDir archive;  // Start
    };
    struct Node {
        Job job;
        Node* next = nullptr;
    };
    struct Copy;

    void post(Job job);
    void wakeThread();
    void run();
    void takeInbox();  // the jobs handed over, in their order, onto m_jobs
    // Does the jobs at the front, as many as can be done now; returns how many, and false in
    // *failed (with why) when the next one could not be written.
    int work(const std::deque<Job>& jobs, bool* failed, QString* why);
    bool open(QString* why);
    void closeConnection();
    bool dayChangeDue(const Job& job) const;
    void closeDayFor(const Job& job);
    bool insertRows(const std::deque<Job>& jobs, size_t from, size_t to, QString* why);
    bool stepCopy(const std::shared_ptr<Copy>& c);  // one step of the copy under way; true when it has ended

    // Handed over without a lock: jobs pushed here (newest first), their number until done.
    std::atomic<Node*> m_inbox{nullptr};
    std::atomic<int> m_pending{0};
    std::atomic<bool> m_newSinceFailure{false};
    std::atomic<bool> m_hold{false};
    std::atomic<bool> m_stop{false};
    int m_wakeFd = -1;
    // Taken by the thread, by waitWritten and copyTo (never by a hand-over).
    mutable std::mutex m_mutex;
    std::condition_variable m_idle, m_copied;
    std::shared_ptr<Copy> m_copy;  // the copy asked for or under way
    QString m_dayShown;   // day and file, for the getters
    QString m_fileShown;
    std::thread m_thread;

    // The thread's own.
    std::deque<Job> m_jobs;
    qint64 m_retryAt = -1;      // steady ms before which a failed row is not tried again
    bool m_troubleTold = false;
    QString m_file = QStringLiteral("RECORD.db");
    QString m_day;
    QDir m_archive;
    qint64 m_dayChangeFailedAt = -1;
    QString m_connection;
    bool m_copyOpen = false;  // a copy reads the open connection's file
    quint64 m_openIno = 0;
    quint64 m_openDev = 0;
    bool m_walMode = false;  // the open connection has the file in write-ahead mode
};

// Runs work on a connection of its own (named connection) to an existing file; false when it
// does not open.
bool withRecordDatabase(const QString& file, const QString& connection, const std::function<bool(QSqlDatabase&)>& work);

// Puts the log's file back in the plain journal, so that every row is in the file itself and
// no side file (-wal, -shm) belongs to it: true when that holds (a missing file too). False
// with why while another connection has it open or rows stay in a side file; the file may then
// not be copied or renamed as bytes.
bool settleLog(const QString& file, QString* why);
// Whether file has side files of the write-ahead mode (which hold rows or belong to a reader).
bool hasWalSideFiles(const QString& file);
