// The operation log: one row per event in RECORD.db, the log of the current day; at each change
// of date the day's rows go to ./RECORD/<yyyy-MM-dd>.db and RECORD.db starts again from the
// empty RECORDNULL.db. time.txt names the day RECORD.db holds.
//
// A RECORD.db that is no whole log and cannot be set aside is left as it is: the rows go to a log
// beside it, RECORD.db.kept, for as long as that lasts, and the first start that finds a whole
// RECORD.db (or none) takes the kept rows back into it.
#include "mainwin/rizudovezo.h"
#include "core/uitext.h"
#include "mainwin/recordrows.h"

#include "core/changejournal.h"
#include "core/durablefile.h"
#include "core/globals.h"
#include "core/setaside.h"
#include "core/sqlcolumns.h"
#include "netsvc/drq_netmn.h"
#include "netsvc/viewwatch2qrn.h"
#include "platform/sys/clock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlError>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

const QString kRecordConnection = QStringLiteral("dbRecord");
const QString kArchiveConnection = QStringLiteral("dbRecordArchive");
const QString kRecordFile = QStringLiteral("RECORD.db");
const QString kTemplateFile = QStringLiteral("RECORDNULL.db");
const QString kKeptFile = QStringLiteral("RECORD.db.kept");  // the log while RECORD.db cannot be set aside
const QString kFreshFile = QStringLiteral("RECORD.db.new");  // the next day's log, being laid
const QString kDateFile = QStringLiteral("time.txt");
const QString kRecordDir = QStringLiteral("./RECORD");
const QString kRecordDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kRecordTable = QStringLiteral("RECORD");
const QString kTypeColumn = QStringLiteral("recordtype");
constexpr int kCheckDateMs = 60000;

// The file the rows of the day go to: RECORD.db, or RECORD.db.kept while RECORD.db is damaged
// and stays where it is.
QString gLiveFile = kRecordFile;

// Monotonic time of the last change of day that failed, -1 after one that succeeded. Rows
// written in the minute after a failure do not try it again each; the minute's check does.
qint64 gDayChangeFailedAt = -1;

// Rights-level texts of the rows, in the language shown.
enum RightsRow { kAdvancedText = 154, kPrimaryText = 155, kUnloggedText = 156 };

QString rightsText(int level)
{
    return langTextClamped(level == AdvancedUser ? kAdvancedText : level == PrimaryUser ? kPrimaryText : kUnloggedText);
}

QString dayOf(const QDateTime& t)
{
    return t.date().toString(kRecordDateFormat);
}

// A day as time.txt holds it: a real date written yyyy-MM-dd and nothing else. The archive
// file's name is made from it, so nothing else may reach a path.
bool isDayName(const QString& s)
{
    const QDate d = QDate::fromString(s, kRecordDateFormat);
    return d.isValid() && d.toString(kRecordDateFormat) == s;
}

// The first word of time.txt when it is a day; empty when the file is missing, unreadable or
// holds anything else.
QString readDateFile()
{
    QFile f(kDateFile);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QString word = QString::fromUtf8(f.read(4096))
                             .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
                             .value(0);
    if (!isDayName(word)) {
        qWarning().noquote() << "time.txt does not hold a date:" << word.left(40) << "- today is taken";
        return QString();
    }
    return word;
}

// time.txt replaced whole, without a line end: a power cut leaves the old date or the new one.
void writeDateFile(const QString& day)
{
    QString why;
    if (!writeFileDurably(kDateFile, day.toUtf8(), &why))
        qWarning().noquote() << "time.txt cannot be written:" << why;
}

// Opens "dbRecord" on the day's log when it is not open. A missing one is not created: an
// empty file without the table would only swallow the rows.
bool openRecord(QSqlDatabase& db)
{
    if (db.isValid() && db.isOpen())
        return true;
    if (!db.isValid()) {
        db = QSqlDatabase::contains(kRecordConnection)
            ? QSqlDatabase::database(kRecordConnection, false)
            : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kRecordConnection);
    }
    if (!QFileInfo(gLiveFile).isFile()) {
        qWarning().noquote() << "Operation log:" << gLiveFile << "is missing";
        return false;
    }
    db.setDatabaseName(gLiveFile);
    if (!db.open()) {
        qWarning().noquote() << "Operation log:" << gLiveFile << "does not open:" << db.lastError().text();
        return false;
    }
    addColumnIfNotExists(db, kRecordTable, kTypeColumn, QStringLiteral("TEXT"));
    return true;
}

bool fail(QString* error, const QString& what, const QSqlQuery& q)
{
    *error = what + QStringLiteral(": ") + q.lastError().text();
    return false;
}

// Appends every row of the day's log, in their order, to the copy of an archive open on db. The
// copy is thrown away unless this succeeds, so it needs no journal.
bool appendDay(QSqlDatabase& db, QString* error)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA journal_mode=OFF"));
    q.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    addColumnIfNotExists(db, kRecordTable, kTypeColumn, QStringLiteral("TEXT"));
    q.prepare(QStringLiteral("ATTACH DATABASE ? AS day"));
    q.addBindValue(QFileInfo(gLiveFile).absoluteFilePath());
    if (!q.exec())
        return fail(error, gLiveFile + QStringLiteral(" does not attach"), q);
    const bool ok = q.exec(QStringLiteral("INSERT INTO main.RECORD(recordtime, recordpassword, remarks, recordtype) "
                                          "SELECT recordtime, recordpassword, remarks, recordtype FROM day.RECORD ORDER BY rowid"))
        || fail(error, QStringLiteral("the rows do not reach the archive"), q);
    q.exec(QStringLiteral("DETACH DATABASE day"));
    return ok;
}

// Runs work on a connection of its own to an existing file; false when it does not open.
bool withDatabase(const QString& file, const std::function<bool(QSqlDatabase&)>& work)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kArchiveConnection);
        db.setDatabaseName(file);
        ok = db.open() && work(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(kArchiveConnection);
    return ok;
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
bool holdsLog(const QString& file)
{
    return withDatabase(file, [](QSqlDatabase& db) { return columnExists(db, kRecordTable, QStringLiteral("recordtime")); });
}

}  // namespace

namespace {

// Whether file opens as a whole operation log (see recordDatabaseWhole).
bool wholeLog(const QString& file, QString* why)
{
    if (!QFileInfo(file).isFile()) {
        *why = QStringLiteral("there is no ") + file;
        return false;
    }
    return withDatabase(file, [why](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next()) {
            *why = QStringLiteral("it is no database: ") + q.lastError().text();
            return false;
        }
        if (q.value(0).toString() != QLatin1String("ok")) {
            *why = QStringLiteral("it is damaged: ") + q.value(0).toString();
            return false;
        }
        if (!columnExists(db, kRecordTable, QStringLiteral("recordtime"))) {
            *why = QStringLiteral("it holds no operation log");
            return false;
        }
        return true;
    });
}

bool recordPresent(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// Appends the rows of the kept log to RECORD.db and empties the kept log, both in one
// transaction: a cut leaves the rows in one of them, never in both.
bool mergeKept(QString* error)
{
    return withDatabase(kRecordFile, [error](QSqlDatabase& db) {
        QSqlQuery q(db);
        addColumnIfNotExists(db, kRecordTable, kTypeColumn, QStringLiteral("TEXT"));
        q.prepare(QStringLiteral("ATTACH DATABASE ? AS kept"));
        q.addBindValue(QFileInfo(kKeptFile).absoluteFilePath());
        if (!q.exec())
            return fail(error, QStringLiteral("RECORD.db.kept does not attach"), q);
        // A kept log of an older program may lack the kind column: its rows take an empty kind.
        bool hasType = false;
        q.exec(QStringLiteral("PRAGMA kept.table_info(RECORD)"));
        while (q.next())
            hasType = hasType || q.value(1).toString() == kTypeColumn;
        const QString type = hasType ? kTypeColumn : QStringLiteral("''");
        const bool ok = (q.exec(QStringLiteral("BEGIN IMMEDIATE")) || fail(error, QStringLiteral("no transaction"), q))
            && (q.exec(QStringLiteral("INSERT INTO main.RECORD(recordtime, recordpassword, remarks, recordtype) "
                                      "SELECT recordtime, recordpassword, remarks, %1 FROM kept.RECORD ORDER BY rowid").arg(type))
                || fail(error, QStringLiteral("the kept rows do not reach RECORD.db"), q))
            && (q.exec(QStringLiteral("DELETE FROM kept.RECORD")) || fail(error, QStringLiteral("the kept rows stay"), q))
            && (q.exec(QStringLiteral("COMMIT")) || fail(error, QStringLiteral("the merge is not committed"), q));
        if (!ok)
            q.exec(QStringLiteral("ROLLBACK"));
        q.exec(QStringLiteral("DETACH DATABASE kept"));
        return ok;
    });
}

}  // namespace

bool RiZuDovezo::recordDatabaseWhole(QString* why)
{
    return wholeLog(kRecordFile, why);
}

QString RiZuDovezo::recordFile()
{
    return gLiveFile;
}

QString RiZuDovezo::keepRecordBeside(const QString& why)
{
    gLiveFile = kRecordFile;
    QString error, damage;
    if (recordPresent(kKeptFile) && !wholeLog(kKeptFile, &damage)) {
        qCritical().noquote() << "Operation log: RECORD.db.kept is no whole log either:" << damage;
        setAsideDamagedFile(kKeptFile, &error);
    }
    if (!recordPresent(kKeptFile) && error.isEmpty()) {
        QFile empty(kTemplateFile);
        if (!empty.open(QIODevice::ReadOnly))
            error = QStringLiteral("RECORDNULL.db cannot be read: ") + empty.errorString();
        else
            writeFileDurably(kKeptFile, empty.readAll(), &error);
    }
    if (!error.isEmpty() || !wholeLog(kKeptFile, &error)) {
        qCritical().noquote() << "Operation log: no row of this run can be kept:" << error;
        return langTextClamped(recordrows::kRowRecordRowsLost).arg(why, error);
    }
    qCritical().noquote() << "Operation log: RECORD.db stays as it is; the rows go to RECORD.db.kept";
    gLiveFile = kKeptFile;
    return langTextClamped(recordrows::kRowRecordKeptBeside).arg(why, kKeptFile);
}

QString RiZuDovezo::takeBackKeptRecord()
{
    gLiveFile = kRecordFile;
    QString why;
    if (!recordPresent(kKeptFile))
        return QString();
    if (!wholeLog(kKeptFile, &why)) {
        qWarning().noquote() << "Operation log: RECORD.db.kept is left as it is:" << why;
        return QString();
    }
    if (!recordPresent(kRecordFile)) {
        if (!renameDurably(kKeptFile, kRecordFile, &why)) {
            qCritical().noquote() << "Operation log: the kept rows do not go back:" << why;
            return QString();
        }
    } else if (!wholeLog(kRecordFile, &why)) {
        return QString();
    } else if (!mergeKept(&why) || !removeFileDurably(kKeptFile)) {
        qCritical().noquote() << "Operation log: the kept rows do not go back:" << why;
        return QString();
    }
    qInfo().noquote() << "Operation log: the rows kept in RECORD.db.kept are back in RECORD.db";
    return langTextClamped(recordrows::kRowRecordTakenBack).arg(kKeptFile);
}

namespace {

// The archive of the day's rows made under the staging name part, whole on disk: a copy of
// RECORD.db, or, when an archive of that date exists already at path (the clock went back and
// forth), a copy of it that keeps its rows and gains the day's.
bool stageArchive(const QString& path, const QString& part, QString* error)
{
    bool ok = false;
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        ok = QFile::copy(path, part) && withDatabase(part, [error](QSqlDatabase& db) { return appendDay(db, error); })
            && syncToDisk(part);
    } else {
        // A whole copy that opens as the log holds every row of the day.
        ok = copyToDisk(gLiveFile, part) && QFileInfo(part).size() == QFileInfo(gLiveFile).size() && holdsLog(part);
    }
    if (!ok && error->isEmpty())
        *error = QStringLiteral("the archive cannot be made as ") + part;
    return ok;
}

// Closes the day as one change (the journal "logday"): its rows archived under day, RECORD.db
// replaced by the empty log and time.txt naming today, all three or none of them. A power cut
// leaves the day open (the next start or check closes it) or closed, never archived twice. False
// when RECORD.db must stay as it is (nothing was lost; the next check tries again).
bool closeDay(const QDir& dir, const QString& day, const QString& today, QString* error)
{
    const QString path = dir.filePath(day + QStringLiteral(".db"));
    const QString part = path + QStringLiteral(".part");
    ChangeJournal change(QStringLiteral("logday"), day);
    if (!change.stage({part, kFreshFile}, error))
        return false;
    const bool hasRows = QFileInfo::exists(gLiveFile);
    if (!copyToDisk(kTemplateFile, kFreshFile)) {
        *error = QStringLiteral("RECORDNULL.db cannot be copied");
        change.abandon();
        return false;
    }
    if ((hasRows && !stageArchive(path, part, error)) || !change.stageFile(kDateFile, today.toUtf8(), error)) {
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
        change.rename(gLiveFile, aside + QStringLiteral("record.old"));
        change.removeAtEnd(aside + QStringLiteral("record.old"));
    }
    change.rename(kFreshFile, gLiveFile);
    return change.commit(error);
}

// Whether a row or a clearing written now must close the day first: the date has changed
// since RECORD.db was started (and no change of day failed within the minute).
bool dayChangeDue(const QString& recordDate)
{
    if (recordDate.isEmpty() || dayOf(Clock::now()) == recordDate)
        return false;
    const qint64 sinceFailure = Clock::monotonicMs() - gDayChangeFailedAt;
    return gDayChangeFailedAt < 0 || sinceFailure < 0 || sinceFailure >= kCheckDateMs;
}

}  // namespace

void RiZuDovezo::InitCountAndRecord()
{
    const QString workspace = QDir::currentPath() + QStringLiteral("/cnt_net/workspace/");
    if (!QDir().mkpath(workspace))
        qWarning().noquote() << "The workspace folder cannot be created:" << workspace;
    countSettings = new QSettings(workspace + QStringLiteral("count.ini"), QSettings::IniFormat, QCoreApplication::instance());

    if (!openRecord(recordDb))
        qCritical().noquote() << "Operation log:" << gLiveFile << "is not open; rows are lost until it opens";

    recordDir = QDir(kRecordDir);
    if (!recordDir.exists() && !QDir().mkpath(kRecordDir))
        qWarning().noquote() << "The operation log archive folder cannot be created";
    checkDateTimer = new QTimer(this);
    connect(checkDateTimer, &QTimer::timeout, this, &RiZuDovezo::SlotCheckDate);
    recordDate = readDateFile();
    if (recordDate.isEmpty()) {
        recordDate = dayOf(Clock::now());
        writeDateFile(recordDate);
    }
    SlotCheckDate();
    checkDateTimer->start(kCheckDateMs);

    CountRead();
}

void RiZuDovezo::InsertRecord(const QString& remarks, const QString& type)
{
    // A row of the new day goes into the new day's file, even before the minute's check.
    if (dayChangeDue(recordDate))
        SlotCheckDate();
    if (!openRecord(recordDb))
        return;
    const QString time = Clock::now().toString(QStringLiteral("hh.mm.ss"));
    const QString level = rightsText(rightsLevel);

    // The row goes to the remote platform too; the link sends it only while it is up.
    if (ViewWatch2QRN* link = DRQ_NETMN::getInstance()->remote_link)
        link->sndRecordOperate(QJsonObject{{QStringLiteral("recordtime"), time},
                                           {QStringLiteral("recordpassword"), level},
                                           {QStringLiteral("remarks"), remarks},
                                           {QStringLiteral("recordtype"), type}});

    // The values are bound: a remark is stored as typed, whatever quotes or SQL it holds.
    QSqlQuery q(recordDb);
    q.prepare(QStringLiteral("INSERT INTO RECORD(recordtime, recordpassword, remarks, recordtype) VALUES(?, ?, ?, ?)"));
    // A null string would be stored as NULL: the columns hold text, an empty one at least.
    for (const QString& value : {time, level, remarks, type})
        q.addBindValue(value.isNull() ? QStringLiteral("") : value);
    if (!q.exec())
        qWarning().noquote() << "Operation log: the row is lost:" << q.lastError().text() << remarks;
}

void RiZuDovezo::InsertRecord(const QString& remarks)
{
    InsertRecord(remarks, QStringLiteral(""));
}

void RiZuDovezo::ClearRecord()
{
    // After midnight the rows still in RECORD.db are yesterday's: they are archived, not deleted.
    if (dayChangeDue(recordDate))
        SlotCheckDate();
    if (!openRecord(recordDb))
        return;
    QSqlQuery q(recordDb);
    if (!q.exec(QStringLiteral("DELETE FROM RECORD")))
        qWarning().noquote() << "Operation log: the day's rows cannot be deleted:" << q.lastError().text();
}

void RiZuDovezo::SlotCheckDate()
{
    const QString today = dayOf(Clock::now());
    if (today == recordDate || !isDayName(recordDate))
        return;
    // Opened once more before it closes: an older RECORD.db gains the kind column, so that its
    // archive has it too.
    openRecord(recordDb);
    recordDb.close();
    QString error;
    if (!closeDay(recordDir, recordDate, today, &error)) {
        qCritical().noquote() << "Operation log: the day" << recordDate
                              << "is not archived; RECORD.db keeps its rows and the next check tries again:" << error;
        gDayChangeFailedAt = Clock::monotonicMs();
        return;
    }
    gDayChangeFailedAt = -1;
    qInfo().noquote() << "Operation log: the day" << recordDate << "is archived, RECORD.db now holds" << today;
    recordDate = today;
}
