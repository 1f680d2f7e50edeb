#include "stats/resstatisticsdatabase.h"

#include "core/globals.h"
#include "core/publictools.h"
#include "core/setaside.h"
#include "core/startupnotices.h"
#include "stats/resstatisticsparam.h"
#include "stats/statsdayfile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace {

const int kDatabaseSlots = 24;

// The counts row's text, or empty; *rowFound tells whether the row exists at all.
QString selectCounts(QSqlQuery& q, bool* rowFound = nullptr)
{
    QString text;
    bool found = false;
    if (q.exec(QStringLiteral("select value1 from resstatistics where name='statisticsjson'")) && q.next()) {
        found = true;
        text = q.value(0).toString();
    }
    if (rowFound)
        *rowFound = found;
    return text;
}

void fillSlots(QList<int>& hours, const QString& text)
{
    const QStringList values = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (int i = 0; i < values.size() && i < kDatabaseSlots && i < hours.size(); ++i)
        hours[i] = values.at(i).toInt();
}

} // namespace

namespace StatsDayFile {

DayFile::DayFile(const QString& base, const QString& path)
    : name_(ResStatisticsDatabase::connectionName(base))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(path);
    // Other threads read and write the same files; SQLite's locks make them wait their turn.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    open_ = db.open();
    if (open_) {
        // SQLite opens any file; one that is no database, or whose pages are damaged, shows only
        // when they are read: every page is checked, as the parameter database is.
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("PRAGMA quick_check"))) {
            open_ = false;
            damaged_ = damageError(probe.lastError().nativeErrorCode());
            qWarning().noquote() << path << "is not usable:" << probe.lastError().text();
        } else if (!probe.next() || probe.value(0).toString() != QLatin1String("ok")) {
            open_ = false;
            damaged_ = true;
            qWarning().noquote() << path << "is damaged:" << probe.value(0).toString();
        }
    }
}

bool damageError(const QString& nativeCode)
{
    // SQLITE_CORRUPT and SQLITE_NOTADB, with or without their extended codes.
    const int code = nativeCode.toInt() & 0xff;
    return code == 11 || code == 26;
}

bool isDamaged(const QString& path)
{
    return QFileInfo(path).isFile() && DayFile(QStringLiteral("dbFindResStatistics"), path).damaged();
}

DayFile::~DayFile()
{
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

QSqlDatabase DayFile::db() const
{
    return QSqlDatabase::database(name_, false);
}

void ensureTable(QSqlQuery& q)
{
    if (ResStatisticsDatabase::tableExists(q, QStringLiteral("resstatistics"))) {
        qInfo() << "statistics table exists, no need to create a new one.";
    } else if (q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (name TEXT PRIMARY KEY, value1 TEXT NOT NULL, "
                                     "value2 TEXT NOT NULL )")
                          .arg(QStringLiteral("resstatistics")))) {
        qInfo() << "statistics table created successfully.";
    } else {
        qWarning().noquote() << "Failed to create statistics table:" << q.lastError().text();
    }
}

bool writeDayFile(const QString& path, const QJsonObject& json)
{
    QFile::remove(path);
    bool saved = false;
    {
        DayFile f(QStringLiteral("dbResStatistics"), path);
        if (f.isOpen()) {
            QSqlQuery q(f.db());
            ensureTable(q);
            saved = ResStatisticsDatabase::saveCountFromJson(json, q);
        }
    }
    return saved && syncPath(path);
}

} // namespace StatsDayFile

using namespace StatsDayFile;

ResStatisticsDatabase::ResStatisticsDatabase(ResStatisticsParam* p, QObject* parent)
    : QObject(parent)
    , param(p)
{
    {
        // A day waiting beside the live file moves into its archive here too: never while a
        // reader counts it.
        QWriteLocker dayFiles(&StatsFiles::dayFilesLock());
        finishInterruptedArchives();
        finishInterruptedRollOver();
    }
    QFile::remove(kLiveFile + QStringLiteral(".tmp"));  // a template copy a power cut left unnamed
    if (!QFile::exists(kLiveFile))
        installTemplate();
    if (!DayFile(QStringLiteral("dbResStatistics"), kLiveFile).isOpen()) {
        // A live file that does not open would stop the appliance at every start: it is set aside
        // (never deleted), the empty template takes its place, the operator is told once, and the
        // start goes on.
        const QString aside = setAsideDamagedFile(kLiveFile);
        if (aside.isEmpty()) {
            qCritical().noquote() << "statistics: the live file does not open and cannot be set aside;"
                                     " the counts are not saved until it is replaced";
            return;
        }
        installTemplate();
        addStartupNotice(NoticeRow::kStatisticsSetAside, {QFileInfo(aside).fileName()});
    }
    DayFile f(QStringLiteral("dbResStatistics"), kLiveFile);
    if (!f.isOpen()) {
        qCritical().noquote() << "statistics: the live file" << kLiveFile << "does not open; the counts are not saved";
        return;
    }
    QSqlQuery q(f.db());
    ensureTable(q);
}

QString ResStatisticsDatabase::connectionName(const QString& base)
{
    QThread* here = QThread::currentThread();
    if (!QCoreApplication::instance() || here == QCoreApplication::instance()->thread())
        return base;
    return base + QStringLiteral("@%1").arg(quintptr(here), 0, 16);
}

QString ResStatisticsDatabase::removeSuffix(QString path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        path = path.left(dot);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool ResStatisticsDatabase::tableExists(QSqlQuery& query, const QString& tableName)
{
    query.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=:tableName;"));
    query.bindValue(QStringLiteral(":tableName"), tableName);
    return query.exec() && query.next();
}

bool ResStatisticsDatabase::saveCountFromJson(QJsonObject json, QSqlQuery query)
{
    const QString text = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented));
    query.prepare(QStringLiteral("INSERT INTO resstatistics (name, value1, value2) VALUES (:name, :value1, :value2) "
                                 "ON CONFLICT(name) DO UPDATE SET value1 = excluded.value1, value2 = excluded.value2"));
    query.bindValue(QStringLiteral(":name"), QStringLiteral("statisticsjson"));
    query.bindValue(QStringLiteral(":value1"), text);
    query.bindValue(QStringLiteral(":value2"), QString(QLatin1String("")));
    if (!query.exec()) {
        qWarning().noquote() << "Upsert failed:" << query.lastError().text();
        return false;
    }
    return true;
}

void ResStatisticsDatabase::loadCountDetect(CountDetect& detect, int c, int d, QSqlQuery& query)
{
    if (!query.exec(QStringLiteral("select value1 ,value2 from resstatistics where name='C%1_D%2'").arg(c).arg(d))
        || !query.next())
        return;
    fillSlots(detect.OK, query.value(0).toString());
    fillSlots(detect.NG, query.value(1).toString());
}

void ResStatisticsDatabase::loadCountCamera(CountCamera& camera, int c, QSqlQuery& query)
{
    for (int d = 0; d < gDNum && d < camera.detects.size(); ++d)
        loadCountDetect(camera.detects[d], c, d, query);
    loadCountDetect(camera.summary, c, 8, query);
}

bool ResStatisticsDatabase::loadCountFromJson(CountGroup& group, QSqlQuery& query)
{
    for (int c = 0; c < numCamera && c < group.cameras.size(); ++c)
        loadCountCamera(group.cameras[c], c, query);
    loadCountCamera(group.summary, 8, query);
    group.groupName = QStringLiteral("default");
    return true;
}

QJsonObject ResStatisticsDatabase::readDayFile(const QString& dbPath, bool* opened, const QString& liveDate,
                                               const QString& liveGroup, bool writeBack)
{
    DayFile f(QStringLiteral("dbFindResStatistics"), dbPath);
    *opened = f.isOpen();
    if (!f.isOpen())
        return QJsonObject();
    QSqlQuery q(f.db());
    QString text = selectCounts(q);
    if (text.isEmpty()) {
        // An older file: one group in the rows C<c>_D<d>, written back as the counts row.
        CountGroup g;
        g.morningStart = 8;
        g.nightStart = 20;
        ResStatisticsParam::initStuCountGroup(g, QStringLiteral("default"));
        loadCountFromJson(g, q);
        CountGroupList day;
        const QString base = removeSuffix(dbPath);
        const bool live = base == QLatin1String("ResStatistics");
        if (live) {
            day.date = liveDate;
            g.groupName = liveGroup;
        } else {
            day.date = base;
        }
        day.groups.append(g);
        const QJsonObject json = ResStatisticsParam::StuCountToJson(day);
        // Only the model knows the live day's date and group.
        if (writeBack && (!live || !liveDate.isEmpty())) {
            saveCountFromJson(json, q);
            bool rowFound = false;
            text = selectCounts(q, &rowFound);
            if (rowFound && text.isEmpty())
                qInfo() << "resstatistics laod statisticsjson fail";
        }
        if (text.isEmpty())
            text = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented));
    }
    q.clear();
    return QJsonDocument::fromJson(text.toLocal8Bit()).object();
}

void ResStatisticsDatabase::loadCountFromJson(QString dbPath, QJsonObject& json)
{
    bool opened = false;
    const QJsonObject day = readDayFile(dbPath, &opened, param->getCurDBDate(), param->getCurGroupName());
    if (opened)
        json = day;
}

bool ResStatisticsDatabase::holdsDay(const QJsonObject& day)
{
    return day.value(QStringLiteral("groups")).isArray();
}

QJsonObject ResStatisticsDatabase::readPastDay(const QString& archivePath, bool* ok)
{
    QStringList files = StatsFiles::waitingFiles(QStringLiteral("."), StatsFiles::dateOfFile(archivePath));
    if (QFileInfo(archivePath).isFile() || files.isEmpty())
        files.prepend(archivePath);
    *ok = true;
    CountGroupList sum;
    QJsonObject day;
    for (const QString& path : files) {
        bool opened = false;
        day = QFileInfo(path).isFile() ? readDayFile(path, &opened) : QJsonObject();
        if (!opened || !holdsDay(day)) {
            *ok = false;
            return QJsonObject();
        }
        if (files.size() > 1) {
            CountGroupList part;
            ResStatisticsParam::StuCountFromJson(part, day);
            ResStatisticsParam::normalizeHours(part);
            ResStatisticsParam::mergeCounts(sum, part);
        }
    }
    return files.size() > 1 ? ResStatisticsParam::StuCountToJson(sum) : day;
}

void ResStatisticsDatabase::loadCountFromJson(QString dbPath)
{
    bool ok = false;
    const QJsonObject day = readPastDay(dbPath, &ok);
    emit sigLoadFinish(day, ok);
}

void ResStatisticsDatabase::slotUpdateRecord(QString dbPath)
{
    loadCountFromJson(dbPath);
}

void ResStatisticsDatabase::slotReadSameDatePart(QString date)
{
    emit sigSameDatePart(date, ResStatisticsParam::StuCountToJson(ResStatisticsParam::sameDatePartOf(date)));
}

void ResStatisticsDatabase::slotSaveRecord(QString curDate, QJsonObject json, bool isMove, QJsonObject next)
{
    saveRecord(curDate, json, isMove, next);
}

bool ResStatisticsDatabase::saveRecord(const QString& curDate, const QJsonObject& json, bool isMove,
                                       const QJsonObject& next)
{
    QStringList archived;
    QStringList setAside;
    bool saved = false;
    {
        // Readers of several day files wait while a day moves between them. The signals go once
        // the files are free again: a receiver in this thread may read them.
        QWriteLocker dayFiles(&StatsFiles::dayFilesLock());
        finishInterruptedArchives();
        retryUnarchived(archived);
        saved = isMove ? rollOverLocked(curDate, json, next, archived, setAside)
                       : saveLocked(curDate, json, setAside);
    }
    for (const QString& name : setAside)
        emit sigLiveFileSetAside(name);
    for (const QString& date : archived)
        emit sigDayArchived(date);
    return saved;
}

bool ResStatisticsDatabase::saveLive(const QString& curDate, const QJsonObject& json, QStringList& setAside)
{
    bool saved = false;
    bool damaged = false;
    {
        DayFile f(QStringLiteral("dbResStatistics"), kLiveFile);
        damaged = f.damaged();
        if (f.isOpen()) {
            QSqlQuery q(f.db());
            ensureTable(q);
            saved = saveCountFromJson(json, q);
            damaged = !saved && damageError(q.lastError().nativeErrorCode());
        }
    }
    if (!saved && damaged) {
        // Damaged inside: set aside for the supplier; the day, whole in memory, goes into a new
        // live file made from the template.
        const QString aside = setAsideDamagedFile(kLiveFile);
        if (!aside.isEmpty()) {
            setAside << QFileInfo(aside).fileName();
            installTemplate();
            DayFile f(QStringLiteral("dbResStatistics"), kLiveFile);
            if (f.isOpen()) {
                QSqlQuery q(f.db());
                ensureTable(q);
                saved = saveCountFromJson(json, q);
            }
        }
    }
    if (!saved)
        qWarning().noquote() << "statistics: the counts of" << curDate << "could not be saved in the live file";
    return saved;
}

bool ResStatisticsDatabase::saveLocked(const QString& curDate, const QJsonObject& json, QStringList& setAside)
{
    // A closed day still in the live file, waiting for its archive, is never written over.
    for (const auto& day : unarchived) {
        if (liveFileHolds(day.first)) {
            qWarning().noquote() << "statistics: the live file still holds the closed day" << day.first
                                 << "- the counts of" << curDate << "wait in memory";
            return false;
        }
    }
    return saveLive(curDate, json, setAside);
}

bool ResStatisticsDatabase::rollOverLocked(const QString& curDate, const QJsonObject& json, const QJsonObject& next,
                                           QStringList& archived, QStringList& setAside)
{
    StatsFiles::step("roll-over begins");
    // The new day's file first: what was counted after the closed day's end is on the disk before
    // the closed day leaves the live file, and a kill at any step keeps it.
    QFile::remove(kNextFile);
    if (!next.isEmpty()) {
        const QString tmp = kNextFile + QStringLiteral(".tmp");
        if (!writeDayFile(tmp, next) || !StatsFiles::renameReplacing(tmp, kNextFile)) {
            QFile::remove(tmp);
            qWarning().noquote() << "statistics: the new day's file cannot be made; the template follows the day"
                                 << curDate;
        }
    }
    StatsFiles::step("new day staged");
    // The closed day, marked as closed: a start that finds it so finishes its archive step.
    QJsonObject closed = json;
    closed.insert(QStringLiteral("closed"), true);
    const bool saved = saveLive(curDate, closed, setAside);
    StatsFiles::step("closed day saved");
    // Out of the live file into its archive; when the live file did not take it, straight into
    // the archive; when the archive cannot take it, beside the live file until it can.
    bool done = saved ? archiveLiveFile(curDate) : archiveJson(curDate, closed);
    if (!done && saved && keepUnarchived(curDate)) {
        installNext();
        done = true;
    } else if (done && !saved) {
        installNext();
    }
    if (!done) {
        qWarning().noquote() << "statistics: the day" << curDate << "could not be archived, trying again at the next save";
        unarchived.append(qMakePair(curDate, closed));
    } else {
        qInfo().noquote() << "statistics: the day" << curDate << "is archived";
    }
    archived << curDate;
    return saved;
}
