// The operation log: one row per event in RECORD.db, the log of the current day; at each change
// of date the day's rows go to ./RECORD/<yyyy-MM-dd>.db and RECORD.db starts again from the
// empty RECORDNULL.db. time.txt names the day RECORD.db holds.
//
// A RECORD.db that is no whole log and cannot be set aside is left as it is: the rows go to a log
// beside it, RECORD.db.kept, for as long as that lasts, and the first start that finds a whole
// RECORD.db (or none) takes the kept rows back into it.
#include "mainwin/rizudovezo.h"
#include "core/uitext.h"
#include "mainwin/operationlog.h"
#include "mainwin/recordrows.h"
#include "widgets/warnbox.h"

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
const QString kDateFile = QStringLiteral("time.txt");
const QString kRecordDir = QStringLiteral("./RECORD");
const QString kRecordDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kRecordTable = QStringLiteral("RECORD");
// How long the start waits for its day check (an archive of a large day takes a moment).
constexpr int kStartCheckMs = 30000;
const QString kTypeColumn = QStringLiteral("recordtype");

// The file the rows of the day go to: RECORD.db, or RECORD.db.kept while RECORD.db is damaged
// and stays where it is.
QString gLiveFile = kRecordFile;

// Rights-level texts of the rows, in the language shown.
enum RightsRow { kAdvancedText = 154, kPrimaryText = 155, kUnloggedText = 156 };

QString rightsText(int level)
{
    return langTextClamped(level == AdvancedUser ? kAdvancedText : level == PrimaryUser ? kPrimaryText : kUnloggedText);
}

QString dayOf(qint64 epochMs)
{
    return Clock::localText(epochMs, kRecordDateFormat);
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

// Runs work on a connection of its own to an existing file; false when it does not open.
bool withDatabase(const QString& file, const std::function<bool(QSqlDatabase&)>& work)
{
    return withRecordDatabase(file, kArchiveConnection, work);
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
    // The kept log is moved or removed as a file: every row in it first, no side file left.
    if (!settleLog(kKeptFile, &why)) {
        qCritical().noquote() << "Operation log: the kept rows do not go back:" << why;
        return QString();
    }
    if (!recordPresent(kRecordFile)) {
        if (!renameDurably(kKeptFile, kRecordFile, &why)) {
            qCritical().noquote() << "Operation log: the kept rows do not go back:" << why;
            return QString();
        }
    } else if (!wholeLog(kRecordFile, &why)) {
        return QString();
    } else if (!mergeKept(&why) || !settleLog(kKeptFile, &why) || !removeFileDurably(kKeptFile)) {
        qCritical().noquote() << "Operation log: the kept rows do not go back:" << why;
        return QString();
    }
    qInfo().noquote() << "Operation log: the rows kept in RECORD.db.kept are back in RECORD.db";
    return langTextClamped(recordrows::kRowRecordTakenBack).arg(kKeptFile);
}

void RiZuDovezo::InitCountAndRecord()
{
    const QString workspace = QDir::currentPath() + QStringLiteral("/cnt_net/workspace/");
    if (!QDir().mkpath(workspace))
        qWarning().noquote() << "The workspace folder cannot be created:" << workspace;
    countSettings = new QSettings(workspace + QStringLiteral("count.ini"), QSettings::IniFormat, QCoreApplication::instance());

    recordDir = QDir(kRecordDir);
    if (!recordDir.exists() && !QDir().mkpath(kRecordDir))
        qWarning().noquote() << "The operation log archive folder cannot be created";
    checkDateTimer = new QTimer(this);
    connect(checkDateTimer, &QTimer::timeout, this, &RiZuDovezo::SlotCheckDate);
    QString day = readDateFile();
    if (day.isEmpty()) {
        day = dayOf(Clock::epochMs());
        writeDateFile(day);
    }
    // The rows go to the writer's thread from here on. The start waits for the first day check,
    // so that a log the program was off over midnight with is archived before anything reads it.
    recordLog->start(gLiveFile, day, recordDir);
    SlotCheckDate();
    if (!recordLog->waitWritten(kStartCheckMs))
        qWarning().noquote() << "Operation log: the day check of the start has not ended; it goes on beside";
    // The connection the readers of today's rows use (the log page, the HTTP API).
    recordDb.close();
    recordReaderDay = recordLog->day();
    if (!openRecord(recordDb))
        qCritical().noquote() << "Operation log:" << gLiveFile << "is not open; rows wait until it opens";
    checkDateTimer->start(OperationLog::kCheckDateMs);

    CountRead();
}

QString RiZuDovezo::recordDay() const
{
    return recordLog->day();
}

bool RiZuDovezo::waitRecordsWritten(int timeoutMs)
{
    return recordLog->waitWritten(timeoutMs);
}

void RiZuDovezo::InsertRecord(const QString& remarks, const QString& type)
{
    const qint64 now = Clock::epochMs();
    const QString time = Clock::localText(now, QStringLiteral("hh.mm.ss"));
    const QString level = rightsText(rightsLevel);

    // The row goes to the remote platform too; the link sends it only while it is up.
    if (ViewWatch2QRN* link = DRQ_NETMN::getInstance()->remote_link)
        link->sndRecordOperate(QJsonObject{{QStringLiteral("recordtime"), time},
                                           {QStringLiteral("recordpassword"), level},
                                           {QStringLiteral("remarks"), remarks},
                                           {QStringLiteral("recordtype"), type}});

    // Handed to the writer's thread: a row of the new day goes into the new day's file, even
    // before the minute's check; one that cannot be written now waits there.
    letRecordGoForDay(dayOf(now));
    recordLog->append(dayOf(now), Clock::monotonicMs(), {time, level, remarks, type});
}

void RiZuDovezo::InsertRecord(const QString& remarks)
{
    InsertRecord(remarks, QStringLiteral(""));
}

void RiZuDovezo::ClearRecord()
{
    // After midnight the rows still in RECORD.db are yesterday's: they are archived, not deleted.
    const QString today = dayOf(Clock::epochMs());
    letRecordGoForDay(today);
    recordLog->clear(today, Clock::monotonicMs());
}

void RiZuDovezo::SlotCheckDate()
{
    const QString today = dayOf(Clock::epochMs());
    letRecordGoForDay(today);
    recordLog->checkDay(today, Clock::monotonicMs());
}

void RiZuDovezo::letRecordGoForDay(const QString& day)
{
    if (recordReaderDay.isEmpty() || day == recordReaderDay || !recordDb.isOpen())
        return;
    recordDb.close();
}

void RiZuDovezo::recordDayKept(const QString& day)
{
    qWarning().noquote() << "Operation log: the day" << day << "stays in" << gLiveFile << "for now";
    openRecord(recordDb);
}

void RiZuDovezo::recordDayChanged(const QString& day, const QString& file)
{
    qInfo().noquote() << "Operation log:" << file << "now holds" << day;
    // The readers' connection follows the file: the one it had open is the archive now.
    recordDb.close();
    recordReaderDay = day;
    openRecord(recordDb);
}

void RiZuDovezo::recordTrouble(const QString& why, int waiting, int refused)
{
    // Told once until the rows are written again; a refused row is told at once.
    if (refused == 0 && recordTroubleTold)
        return;
    if (refused > 0 && recordRefusedTold)
        return;
    (refused > 0 ? recordRefusedTold : recordTroubleTold) = true;
    const QString text = refused > 0 ? langTextClamped(recordrows::kRowRecordRowsRefused).arg(waiting)
                                     : langTextClamped(recordrows::kRowRecordRowsWait).arg(why).arg(waiting);
    if (gpWarnBox) {
        gpWarnBox->setText(text);
        gpWarnBox->show();
        gpWarnBox->raise();
    }
}

void RiZuDovezo::recordWritesAgain(int written)
{
    qInfo().noquote() << "Operation log:" << written << "rows that waited are written";
    recordTroubleTold = false;
    recordRefusedTold = false;
}
