#include "mainwin/operationlog.h"
#include "platform/sys/workthreads.h"

#include "core/changejournal.h"
#include "core/livedatabases.h"
#include "core/sqlcolumns.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <poll.h>
#include <sqlite3.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

int OperationLog::retryMs = 1000;
int OperationLog::pagesPerStep = 64;

namespace {

const QString kLogTemplate = QStringLiteral("RECORDNULL.db");
const QString kLogFresh = QStringLiteral("RECORD.db.new");  // the next day's log, being laid
const QString kLogDateFile = QStringLiteral("time.txt");
const QString kLogTable = QStringLiteral("RECORD");
const QString kLogTypeColumn = QStringLiteral("recordtype");
const QString kWriterConnection = QStringLiteral("dbRecordWriter");
const QString kWriterArchiveConnection = QStringLiteral("dbRecordWriterArchive");
const QString kSettleConnection = QStringLiteral("dbRecordSettle");
// A lock a reader holds on the file is waited for this long before the rows are tried later.
constexpr int kWriterBusyMs = 200;
// Without an eventfd the writer looks for rows this often.
constexpr int kPollMs = 20;
// A day's log is closed once the readers that have it open let it go: looked for this long.
constexpr int kSettleWaitMs = 2000;
constexpr int kSettleStepMs = 50;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool failedWith(QString* error, const QString& what, const QSqlQuery& q)
{
    *error = what + QStringLiteral(": ") + q.lastError().text();
    return false;
}

// Appends every row of the day's log (file), in their order, to the copy of an archive open on
// db. The copy is thrown away unless this succeeds, so it needs no journal.
bool appendDayTo(QSqlDatabase& db, const QString& file, QString* error)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA journal_mode=OFF"));
    q.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    addColumnIfNotExists(db, kLogTable, kLogTypeColumn, QStringLiteral("TEXT"));
    q.prepare(QStringLiteral("ATTACH DATABASE ? AS day"));
    q.addBindValue(QFileInfo(file).absoluteFilePath());
    if (!q.exec())
        return failedWith(error, file + QStringLiteral(" does not attach"), q);
    const bool ok = q.exec(QStringLiteral("INSERT INTO main.RECORD(recordtime, recordpassword, remarks, recordtype) "
                                          "SELECT recordtime, recordpassword, remarks, recordtype FROM day.RECORD ORDER BY rowid"))
        || failedWith(error, QStringLiteral("the rows do not reach the archive"), q);
    q.exec(QStringLiteral("DETACH DATABASE day"));
    return ok;
}

// The connection's file in write-ahead mode, each commit synced: readers and the writer run
// together, and a row whose transaction returned survives a power cut. False when the mode
// could not be taken now (a reader in the plain journal holds the file); the rows are written
// in the plain journal meanwhile, as safely.
bool enterWriteAhead(QSqlDatabase& db)
{
    QSqlQuery q(db);
    const bool wal = q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.next()
        && q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    q.finish();
    QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=FULL"));
    return wal;
}

bool syncToDisk(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadWrite) && ::fsync(f.handle()) == 0;
}

// A copy of from as to, on disk when it returns.
bool copyToDisk(const QString& from, const QString& to)
{
    QFile::remove(to);
    if (QFile::copy(from, to) && syncToDisk(to))
        return true;
    QFile::remove(to);
    return false;
}

// Whether file opens as a database with the log's table.
bool holdsLogTable(const QString& file)
{
    return withRecordDatabase(file, kWriterArchiveConnection,
                              [](QSqlDatabase& db) { return columnExists(db, kLogTable, QStringLiteral("recordtime")); });
}

// The archive of the day's rows (file) made under the staging name part, whole on disk: a copy
// of the file, or, when an archive of that date exists already at path (the clock went back and
// forth), a copy of it that keeps its rows and gains the day's.
bool stageArchive(const QString& file, const QString& path, const QString& part, QString* error)
{
    bool ok = false;
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        ok = QFile::copy(path, part)
            && withRecordDatabase(part, kWriterArchiveConnection, [&](QSqlDatabase& db) { return appendDayTo(db, file, error); })
            && syncToDisk(part);
    } else {
        // A whole copy that opens as the log holds every row of the day.
        ok = copyToDisk(file, part) && QFileInfo(part).size() == QFileInfo(file).size() && holdsLogTable(part);
    }
    if (!ok && error->isEmpty())
        *error = QStringLiteral("the archive cannot be made as ") + part;
    return ok;
}

// Closes the day as one change (the journal "logday"): its rows archived under day, the file
// replaced by the empty log and time.txt naming today, all three or none of them. A power cut
// leaves the day open (the next start or check closes it) or closed, never archived twice. False
// when the file must stay as it is (nothing was lost; the next check tries again).
bool closeLogDay(const QString& file, const QDir& dir, const QString& day, const QString& today, QString* error)
{
    // Rows in a side file would be missing from the byte copy, and the side file would be taken
    // for the new log's.
    if (hasWalSideFiles(file)) {
        *error = file + QStringLiteral(" is open elsewhere in write-ahead mode");
        return false;
    }
    const QString path = dir.filePath(day + QStringLiteral(".db"));
    const QString part = path + QStringLiteral(".part");
    ChangeJournal change(QStringLiteral("logday"), day);
    if (!change.stage({part, kLogFresh}, error))
        return false;
    const bool hasRows = QFileInfo::exists(file);
    if (!copyToDisk(kLogTemplate, kLogFresh)) {
        *error = QStringLiteral("RECORDNULL.db cannot be copied");
        change.abandon();
        return false;
    }
    if ((hasRows && !stageArchive(file, path, part, error)) || !change.stageFile(kLogDateFile, today.toUtf8(), error)) {
        change.abandon();
        return false;
    }
    const QString aside = ChangeJournal::folder() + QStringLiteral("/logday-");
    if (hasRows) {
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            change.rename(path, aside + QStringLiteral("archive.old"));
            change.removeAtEnd(aside + QStringLiteral("archive.old"));
        }
        change.rename(part, path);
        change.rename(file, aside + QStringLiteral("record.old"));
        change.removeAtEnd(aside + QStringLiteral("record.old"));
    }
    change.rename(kLogFresh, file);
    return change.commit(error);
}

// The SQLite handle of an open Qt connection (the driver is the system's SQLite, as this
// program's).
sqlite3* handleOf(const QSqlDatabase& db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

}  // namespace

bool withRecordDatabase(const QString& file, const QString& connection, const std::function<bool(QSqlDatabase&)>& work)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        ok = db.open() && work(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

bool hasWalSideFiles(const QString& file)
{
    for (const char* side : {"-wal", "-shm"}) {
        const QFileInfo info(file + QLatin1String(side));
        if (info.exists() || info.isSymLink())
            return true;
    }
    return false;
}

bool settleLog(const QString& file, QString* why)
{
    const QFileInfo info(file);
    if (!info.exists() && !info.isSymLink())
        return true;
    bool settled = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kSettleConnection);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSettleStepMs));
        if (db.open()) {
            QSqlQuery q(db);
            settled = q.exec(QStringLiteral("PRAGMA journal_mode=DELETE")) && q.next()
                && q.value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0;
            if (!settled)
                *why = file + QStringLiteral(" is open elsewhere: ") + q.lastError().text();
            q.finish();
        } else {
            *why = file + QStringLiteral(" does not open: ") + db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(kSettleConnection);
    if (settled && hasWalSideFiles(file)) {
        *why = file + QStringLiteral(" keeps side files of the write-ahead mode");
        settled = false;
    }
    return settled;
}

// ------------------------------------------------------------------------- handing rows over

OperationLog::OperationLog(QObject* parent)
    : QObject(parent)
    , m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_wakeFd < 0)
        qCritical().noquote() << "Operation log: no eventfd; the writer looks for rows every" << kPollMs << "ms";
    m_thread = besideThread([this] { run(); });
    livedatabases::add(
        this, [this](const QString& path) { return writesTo(path); },
        [this](const QString& to, QString* why) { return copyTo(to, why); });
}

OperationLog::~OperationLog()
{
    livedatabases::drop(this);
    m_hold = false;
    m_stop = true;
    wakeThread();
    if (m_thread.joinable())
        m_thread.join();
    for (Node* n = m_inbox.exchange(nullptr); n;) {
        Node* next = n->next;
        delete n;
        n = next;
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void OperationLog::start(const QString& file, const QString& day, const QDir& archive)
{
    Job job{Job::Start, day};
    job.file = file;
    job.archive = archive;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dayShown = day;
        m_fileShown = file;
    }
    post(std::move(job));
}

bool OperationLog::append(const QString& day, qint64 atMs, const Row& row)
{
    const int waiting = m_pending.load();
    if (waiting >= kMaxWaiting) {
        // The row's text stays in the program's log at least, and the caller hears it at once.
        qCritical().noquote() << "Operation log:" << waiting << "rows wait to be written; this row is not kept:" << row.time
                              << row.type << row.remarks;
        emit trouble(QStringLiteral("too many rows wait"), waiting, 1);
        return false;
    }
    post(Job{Job::Insert, day, atMs, row});
    return true;
}

void OperationLog::clear(const QString& day, qint64 atMs)
{
    post(Job{Job::Clear, day, atMs});
}

void OperationLog::checkDay(const QString& today, qint64 atMs)
{
    post(Job{Job::Check, today, atMs});
}

void OperationLog::post(Job job)
{
    Node* node = new Node{std::move(job), m_inbox.load(std::memory_order_relaxed)};
    while (!m_inbox.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {
    }
    ++m_pending;
    m_newSinceFailure = true;
    wakeThread();
}

void OperationLog::wakeThread()
{
    const quint64 one = 1;
    if (m_wakeFd >= 0 && ::write(m_wakeFd, &one, sizeof one) < 0 && errno != EAGAIN)
        qWarning().noquote() << "Operation log: the writer cannot be woken:" << std::strerror(errno);
}

bool OperationLog::waitWritten(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_pending.load() == 0; });
}

QString OperationLog::day() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dayShown;
}

QString OperationLog::file() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fileShown;
}

int OperationLog::waiting() const
{
    return m_pending.load();
}

bool OperationLog::writesTo(const QString& path) const
{
    const QString file = this->file();
    if (file.isEmpty())
        return false;
    const QFileInfo a(path), b(file);
    return a.absoluteFilePath() == b.absoluteFilePath()
        || (!a.canonicalFilePath().isEmpty() && a.canonicalFilePath() == b.canonicalFilePath());
}

void OperationLog::setHold(bool hold)
{
    m_hold = hold;
    wakeThread();
}

// ------------------------------------------------------------------------------ the thread

struct OperationLog::Copy {
    QString to;
    sqlite3* dest = nullptr;
    sqlite3_backup* backup = nullptr;
    bool begun = false;
    bool ended = false;  // under the mutex; ok and why are set before it
    bool ok = false;
    QString why;
    int busySteps = 0;
};

void OperationLog::takeInbox()
{
    Node* n = m_inbox.exchange(nullptr, std::memory_order_acquire);
    std::deque<Job> taken;
    while (n) {
        taken.push_front(std::move(n->job));  // newest first on the list
        Node* next = n->next;
        delete n;
        n = next;
    }
    for (Job& job : taken)
        m_jobs.push_back(std::move(job));
}

void OperationLog::run()
{
    for (;;) {
        takeInbox();
        std::shared_ptr<Copy> copy;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            copy = m_copy;
        }
        const bool hold = m_hold.load();
        const qint64 now = steadyMs();
        const bool retryDue = m_retryAt < 0 || now >= m_retryAt || m_newSinceFailure.exchange(false);
        const bool rowsToDo = !m_jobs.empty() && !hold && retryDue;
        const bool copyToDo = copy && !hold;
        if (!rowsToDo && !copyToDo) {
            if (m_stop && (m_jobs.empty() || hold || m_retryAt >= 0))
                break;
            // Asleep until a job, a copy or the end is handed over, or a failed row is due again.
            const int timeout = m_wakeFd < 0 ? kPollMs
                : (!m_jobs.empty() && m_retryAt >= 0 && !hold) ? int(std::max<qint64>(1, m_retryAt - now)) : -1;
            pollfd p{m_wakeFd, POLLIN, 0};
            if (::poll(m_wakeFd < 0 ? nullptr : &p, m_wakeFd < 0 ? 0 : 1, timeout) > 0) {
                quint64 count = 0;
                if (::read(m_wakeFd, &count, sizeof count) < 0 && errno != EAGAIN)
                    qWarning().noquote() << "Operation log: the writer's wake-up cannot be read:" << std::strerror(errno);
            }
            continue;
        }
        if (rowsToDo) {
            bool failed = false;
            QString why;
            const int done = work(m_jobs, &failed, &why);
            int written = 0;
            for (int i = 0; i < done; ++i) {
                written += m_jobs.front().kind == Job::Insert;
                m_jobs.pop_front();
            }
            if (done > 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_pending -= done;
                m_idle.notify_all();
            }
            if (failed) {
                m_retryAt = steadyMs() + retryMs;
                if (!m_troubleTold) {
                    m_troubleTold = true;
                    const int waiting = int(m_jobs.size());
                    qCritical().noquote() << "Operation log:" << why << "-" << waiting << "rows wait and are written when it can";
                    emit trouble(why, waiting, 0);
                }
            } else if (done > 0 || m_jobs.empty()) {
                m_retryAt = -1;
                if (m_troubleTold && m_jobs.empty()) {
                    m_troubleTold = false;
                    qInfo().noquote() << "Operation log: the rows that waited are written";
                    emit writesAgain(written);
                }
            }
        }
        if (copyToDo && stepCopy(copy)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            copy->ended = true;
            m_copy.reset();
            m_copied.notify_all();
        }
    }
    closeConnection();
}

bool OperationLog::open(QString* why)
{
    struct stat st {};
    const bool present = ::stat(QFile::encodeName(m_file).constData(), &st) == 0 && S_ISREG(st.st_mode);
    if (!m_connection.isEmpty()) {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        // The file that was open is still the file the rows go to (not replaced under it), or a
        // copy is under way on it, which must end first.
        if (db.isOpen() && ((present && quint64(st.st_ino) == m_openIno && quint64(st.st_dev) == m_openDev) || m_copyOpen)) {
            if (!m_walMode && !m_copyOpen)
                m_walMode = enterWriteAhead(db);
            return true;
        }
        closeConnection();
    }
    // A missing file is not created: an empty file without the table would only swallow the rows.
    if (!present) {
        *why = m_file + QStringLiteral(" is missing");
        return false;
    }
    m_connection = kWriterConnection;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_file);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kWriterBusyMs));
    if (!db.open()) {
        *why = m_file + QStringLiteral(" does not open: ") + db.lastError().text();
        closeConnection();
        return false;
    }
    addColumnIfNotExists(db, kLogTable, kLogTypeColumn, QStringLiteral("TEXT"));
    m_walMode = enterWriteAhead(db);
    if (!m_walMode)
        qWarning().noquote() << "Operation log:" << m_file << "stays in the plain journal for now (a reader holds it)";
    m_openIno = quint64(st.st_ino);
    m_openDev = quint64(st.st_dev);
    return true;
}

void OperationLog::closeConnection()
{
    if (m_connection.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
    m_walMode = false;
}

bool OperationLog::dayChangeDue(const Job& job) const
{
    if (m_day.isEmpty() || job.day.isEmpty() || job.day == m_day)
        return false;
    const qint64 sinceFailure = job.atMs - m_dayChangeFailedAt;
    return m_dayChangeFailedAt < 0 || sinceFailure < 0 || sinceFailure >= kCheckDateMs;
}

void OperationLog::closeDayFor(const Job& job)
{
    // Opened once more before it closes: an older log gains the kind column, so that its archive
    // has it too.
    QString notOpen;
    open(&notOpen);
    closeConnection();
    // The file is archived as bytes: back in the plain journal first, which waits for the
    // readers that have it open (each is told to let it go) to close it.
    QString error;
    bool settled = settleLog(m_file, &error);
    for (qint64 until = steadyMs() + kSettleWaitMs; !settled && steadyMs() < until && !m_stop;) {
        ::usleep(kSettleStepMs * 1000);
        error.clear();
        settled = settleLog(m_file, &error);
    }
    if (!settled || !closeLogDay(m_file, m_archive, m_day, job.day, &error)) {
        qCritical().noquote() << "Operation log: the day" << m_day
                              << "is not archived; the log keeps its rows and the next check tries again:" << error;
        m_dayChangeFailedAt = job.atMs;
        emit dayKept(m_day);
        return;
    }
    m_dayChangeFailedAt = -1;
    qInfo().noquote() << "Operation log: the day" << m_day << "is archived," << m_file << "now holds" << job.day;
    m_day = job.day;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dayShown = m_day;
    }
    emit dayChanged(m_day, m_file);
}

int OperationLog::work(const std::deque<Job>& jobs, bool* failed, QString* why)
{
    const bool copying = m_copyOpen;
    size_t i = 0;
    while (i < jobs.size()) {
        const Job& job = jobs[i];
        // A copy under way reads the file: the file is not replaced under it. What would replace
        // it waits for its end.
        if ((job.kind == Job::Start || dayChangeDue(job)) && copying)
            break;
        if (job.kind == Job::Start) {
            closeConnection();
            m_file = job.file;
            m_day = job.day;
            m_archive = job.archive;
            m_dayChangeFailedAt = -1;
            ++i;
            continue;
        }
        if (dayChangeDue(job))
            closeDayFor(job);
        if (job.kind == Job::Check) {
            ++i;
            continue;
        }
        if (!open(why)) {
            *failed = true;
            break;
        }
        if (job.kind == Job::Clear) {
            QSqlQuery q(QSqlDatabase::database(m_connection, false));
            if (!q.exec(QStringLiteral("DELETE FROM RECORD"))) {
                *why = QStringLiteral("the day's rows cannot be deleted: ") + q.lastError().text();
                *failed = true;
                break;
            }
            ++i;
            continue;
        }
        // The rows up to the next job that is no row of this day, in one transaction.
        size_t end = i + 1;
        while (end < jobs.size() && jobs[end].kind == Job::Insert && !dayChangeDue(jobs[end]))
            ++end;
        if (!insertRows(jobs, i, end, why)) {
            *failed = true;
            break;
        }
        i = end;
    }
    return int(i);
}

bool OperationLog::insertRows(const std::deque<Job>& jobs, size_t from, size_t to, QString* why)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    const bool many = to - from > 1;
    if (many && !q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return failedWith(why, QStringLiteral("no transaction for the rows"), q);
    // The values are bound: a remark is stored as typed, whatever quotes or SQL it holds.
    q.prepare(QStringLiteral("INSERT INTO RECORD(recordtime, recordpassword, remarks, recordtype) VALUES(?, ?, ?, ?)"));
    for (size_t k = from; k < to; ++k) {
        const Row& r = jobs[k].row;
        // A null string would be stored as NULL: the columns hold text, an empty one at least.
        for (const QString& value : {r.time, r.level, r.remarks, r.type})
            q.addBindValue(value.isNull() ? QStringLiteral("") : value);
        if (!q.exec()) {
            failedWith(why, QStringLiteral("the rows cannot be written"), q);
            if (many)
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    }
    if (many) {
        QSqlQuery commit(db);
        if (!commit.exec(QStringLiteral("COMMIT"))) {
            failedWith(why, QStringLiteral("the rows are not committed"), commit);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    }
    return true;
}

// ------------------------------------------------------------------------------- the copy

bool OperationLog::copyTo(const QString& to, QString* why)
{
    auto copy = std::make_shared<Copy>();
    copy->to = to;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_copied.wait(lock, [this] { return !m_copy; });  // one copy at a time
    m_copy = copy;
    lock.unlock();
    wakeThread();
    lock.lock();
    m_copied.wait(lock, [&copy] { return copy->ended; });
    if (!copy->ok && why)
        *why = copy->why;
    return copy->ok;
}

bool OperationLog::stepCopy(const std::shared_ptr<Copy>& c)
{
    auto end = [this, &c](bool ok, const QString& why) {
        if (c->backup)
            sqlite3_backup_finish(c->backup);
        c->backup = nullptr;
        if (c->dest)
            sqlite3_close(c->dest);
        c->dest = nullptr;
        m_copyOpen = false;
        c->ok = ok;
        c->why = why;
        if (!ok)
            QFile::remove(c->to);
        return true;
    };
    if (!c->begun) {
        // Nothing may replace the file while the copy reads it: what was handed over before the
        // copy was asked for is done first, as far as it can be.
        QString why;
        if (!open(&why))
            return end(false, why);
        sqlite3* source = handleOf(QSqlDatabase::database(m_connection, false));
        if (!source)
            return end(false, QStringLiteral("no SQLite handle of the log's connection"));
        QFile::remove(c->to);
        if (sqlite3_open_v2(QFile::encodeName(c->to).constData(), &c->dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr)
            != SQLITE_OK)
            return end(false, QString::fromUtf8(sqlite3_errmsg(c->dest)));
        c->backup = sqlite3_backup_init(c->dest, "main", source, "main");
        if (!c->backup)
            return end(false, QString::fromUtf8(sqlite3_errmsg(c->dest)));
        c->begun = true;
        m_copyOpen = true;
    }
    const int rc = sqlite3_backup_step(c->backup, pagesPerStep);
    if (rc == SQLITE_DONE) {
        const int finished = sqlite3_backup_finish(c->backup);
        c->backup = nullptr;
        if (finished != SQLITE_OK)
            return end(false, QString::fromUtf8(sqlite3_errstr(finished)));
        // The copy carries the log's write-ahead mode in its header: made a plain file, whole in
        // itself, as every copy of the log has been.
        if (sqlite3_exec(c->dest, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return end(false, QString::fromUtf8(sqlite3_errmsg(c->dest)));
        return end(true, QString());
    }
    if (rc == SQLITE_OK)
        return false;
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        // The copy's own file locked by someone else: tried again, but not for ever.
        if (++c->busySteps < 20000)
            return false;
    }
    return end(false, QString::fromUtf8(sqlite3_errstr(rc)));
}
