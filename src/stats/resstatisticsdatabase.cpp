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

const int kSlots = 24;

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
    for (int i = 0; i < values.size() && i < kSlots && i < hours.size(); ++i)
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
        // SQLite opens any file; one that is no database shows at the first statement.
        QSqlQuery probe(db);
        open_ = probe.exec(QStringLiteral("select count(*) from sqlite_master"));
        if (!open_)
            qWarning().noquote() << path << "is not usable:" << probe.lastError().text();
    }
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
    finishInterruptedArchives();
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
        qDebug().noquote() << "Upsert failed:" << query.lastError().text();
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

void ResStatisticsDatabase::loadCountFromJson(QString dbPath)
{
    bool opened = false;
    const QJsonObject day = readDayFile(dbPath, &opened);
    emit sigLoadFinish(opened ? day : QJsonObject(), opened);
}

void ResStatisticsDatabase::slotUpdateRecord(QString dbPath)
{
    loadCountFromJson(dbPath);
}

void ResStatisticsDatabase::slotSaveRecord(QString curDate, QJsonObject json, bool isMove)
{
    saveRecord(curDate, json, isMove);
}

bool ResStatisticsDatabase::saveRecord(const QString& curDate, const QJsonObject& json, bool isMove)
{
    QStringList archived;
    bool saved = false;
    {
        // Readers of several day files wait while a day moves between them. The signals go once
        // the files are free again: a receiver in this thread may read them.
        QWriteLocker dayFiles(&StatsFiles::dayFilesLock());
        saved = saveLocked(curDate, json, isMove, archived);
    }
    for (const QString& date : archived)
        emit sigDayArchived(date);
    return saved;
}

bool ResStatisticsDatabase::saveLocked(const QString& curDate, const QJsonObject& json, bool isMove, QStringList& archived)
{
    finishInterruptedArchives();
    retryUnarchived(archived);
    bool saved = false;
    {
        DayFile f(QStringLiteral("dbResStatistics"), kLiveFile);
        if (f.isOpen()) {
            QSqlQuery q(f.db());
            ensureTable(q);
            saved = saveCountFromJson(json, q);
        } else {
            qWarning().noquote() << "statistics: the live file does not open, the counts of" << curDate
                                 << "are not saved";
        }
    }
    if (!isMove)
        return saved;
    // The closed day: out of the live file into its archive; when the live file did not take it,
    // straight into the archive; when that fails too, kept for the next saves.
    const bool done = saved ? archiveLiveFile(curDate) : archiveJson(curDate, json);
    if (!done) {
        qWarning().noquote() << "statistics: the day" << curDate << "could not be archived, trying again at the next save";
        unarchived.append(qMakePair(curDate, json));
    } else {
        qInfo().noquote() << "statistics: the day" << curDate << "is archived";
    }
    archived << curDate;
    return saved;
}
