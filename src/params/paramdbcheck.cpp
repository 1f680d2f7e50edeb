#include "params/paramdbcheck.h"

#include "params/cammersingleton.h"
#include "params/inttext.h"
#include "params/setupproof.h"
#include "params/wizardpara.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <optional>
#include <utility>

namespace {

constexpr int kMaxRois = 100;

QAtomicInteger<quint64> gSerial;

// Runs check on a connection of its own, named after prefix, and removes the connection after.
template <typename Check>
auto onConnection(const char* prefix, Check check)
{
    const QString name = QLatin1String(prefix) + QString::number(gSerial.fetchAndAddRelaxed(1));
    decltype(check(std::declval<QSqlDatabase&>())) r;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        r = check(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return r;
}

// The first number of a stored row when the row reads whole.
std::optional<int> firstNumber(const QString& value)
{
    const WholeNumbers read = readWholeNumbers(value);
    if (!read.numbers || read.numbers->isEmpty())
        return std::nullopt;
    return read.numbers->first();
}

// Detections per cycle of the file's system function, as the load derives them; every one of a
// file whose rows of the function do not read whole.
int detectionsOf(const QString& numFailDetect, const QString& system8)
{
    const std::optional<int> sysFunc = firstNumber(numFailDetect);
    if (!sysFunc)
        return CammerSingleton::kDetections;
    if (*sysFunc == 1 || *sysFunc == 2)
        return 4;
    if (*sysFunc == 3) {
        const std::optional<int> n = firstNumber(system8);
        return n && *n >= 2 && *n <= 8 ? *n : CammerSingleton::kDetections;
    }
    return 2;
}

ParamDbCheck examine(QSqlDatabase& db, int cameras)
{
    ParamDbCheck r;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA integrity_check"))) {
        r.why = QStringLiteral("it is no database: ") + q.lastError().text();
        return r;
    }
    QStringList problems;
    while (q.next())
        problems << q.value(0).toString();
    if (problems != QStringList{QStringLiteral("ok")}) {
        r.why = QStringLiteral("SQLite finds it damaged: ") + problems.mid(0, 3).join(QStringLiteral("; "));
        return r;
    }

    QHash<QString, QString> rows;
    QHash<QString, int> counts;
    if (!q.exec(QStringLiteral("select name, value from sysparam order by rowid"))) {
        r.why = QStringLiteral("table sysparam cannot be read: ") + q.lastError().text();
        return r;
    }
    while (q.next()) {
        const QString name = q.value(0).toString();
        if (++counts[name] == 1)
            rows.insert(name, q.value(1).toString());
    }
    // One row of each name the load reads, as the save writes them.
    for (const QString& name : WizardPara::loadedRows()) {
        if (counts.value(name) > 1) {
            r.why = QStringLiteral("table sysparam holds %1 rows named %2").arg(counts.value(name)).arg(name);
            return r;
        }
    }
    // The rows the load reads but never inserts: without them the members keep their defaults.
    for (const QString& name : WizardPara::neverCreatedRows()) {
        if (!rows.contains(name)) {
            r.why = QStringLiteral("table sysparam lacks the row ") + name;
            return r;
        }
    }

    const QString rowsFault = WizardPara::storedRowsFault(rows);
    if (!rowsFault.isEmpty()) {
        r.why = QStringLiteral("table sysparam does not read whole: ") + rowsFault;
        return r;
    }

    const int detections = detectionsOf(rows.value(QStringLiteral("numFailDetect")), rows.value(QStringLiteral("system8")));
    const QStringList tables = db.tables();
    for (int c = 0; c < cameras && c < 8; ++c) {
        const QString table = QStringLiteral("cammer%1").arg(c);
        if (!tables.contains(table))
            continue;  // the load makes it empty: no ROIs, nothing judged against a missing template
        QHash<QString, QString> camera;
        QStringList names;  // a name once per row
        if (!q.exec(QStringLiteral("select name, value from %1 order by rowid").arg(table))) {
            r.why = table + QStringLiteral(" cannot be read: ") + q.lastError().text();
            return r;
        }
        while (q.next()) {
            names << q.value(0).toString();
            if (!camera.contains(names.last()))
                camera.insert(names.last(), q.value(1).toString());
        }
        for (int d = 0; d < detections; ++d) {
            const QString detect = QStringLiteral("detect%1").arg(d);
            int n = 0, params[8] = {};
            CammerSingleton::LoadFaultDetail detail{};
            if (camera.contains(detect) &&
                CammerSingleton::readDetectNumbers(camera.value(detect), &n, params, &detail) != CammerSingleton::LoadNone) {
                r.why = QStringLiteral("%1 %2 does not read whole: \"%3\"").arg(table, detect, camera.value(detect));
                return r;
            }
            if (n < 0 || n > kMaxRois) {
                r.why = QStringLiteral("%1 %2 holds %3 ROIs").arg(table, detect).arg(n);
                return r;
            }
            for (int j = 0; j < n; ++j) {
                const QString roi = QStringLiteral("ROI%1-%2").arg(d).arg(j);
                if (!camera.contains(roi)) {
                    r.why = QStringLiteral("%1 lacks the row %2").arg(table, roi);
                    return r;
                }
                // The screen's size is this appliance's, not the file's: coordinates are left to the load.
                if (CammerSingleton::readRoiNumbers(camera.value(roi), 0, 0, nullptr, &detail) != CammerSingleton::LoadNone) {
                    r.why = QStringLiteral("%1 %2 does not read whole: \"%3\"").arg(table, roi, camera.value(roi));
                    return r;
                }
            }
            // As a whole, the detection's rows are what the editor writes.
            if (CammerSingleton::rowsFault(names, d, n, &detail) != CammerSingleton::LoadNone) {
                r.why = QStringLiteral("%1 does not hold detection %2 as saved: row %3").arg(table).arg(d).arg(QString::fromUtf8(detail.text));
                return r;
            }
            if (n > 0)
                r.folders << QStringLiteral("cammer%1%2").arg(c + 1).arg(d + 1);
        }
    }
    // Where it was proven when it was saved, its rows are the rows saved.
    const QString differs = setupproof::differingPart(q, cameras);
    if (!differs.isEmpty()) {
        r.why = QStringLiteral("its rows of %1 are not the rows saved with it").arg(differs);
        return r;
    }
    r.whole = true;
    return r;
}

} // namespace

ParamDbCheck checkParamDatabase(const QString& path, int cameras)
{
    if (!QFileInfo(path).isFile()) {
        ParamDbCheck r;
        r.why = QStringLiteral("there is no file ") + path;
        return r;
    }
    return onConnection("paramDbCheck#", [&](QSqlDatabase& db) {
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open())
            return examine(db, cameras);
        ParamDbCheck r;
        r.why = QStringLiteral("it does not open: ") + db.lastError().text();
        return r;
    });
}

namespace {

bool refuse(QString* why, const QString& text)
{
    if (why)
        *why = text;
    return false;
}

// Every check on one connection; the caller removes it afterwards.
bool checkWhole(QSqlDatabase& db, const QString& path, QString* why)
{
    // Read-write: a transaction a power cut interrupted is rolled back by SQLite on the first
    // read, as the load's own connection would; nothing else is written.
    db.setDatabaseName(path);
    if (!db.open())
        return refuse(why, QStringLiteral("it does not open: ") + db.lastError().text());
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next())
        return refuse(why, QStringLiteral("it is no database: ") + q.lastError().text());
    if (q.value(0).toString() != QLatin1String("ok"))
        return refuse(why, QStringLiteral("it is damaged: ") + q.value(0).toString());
    QStringList tables{QStringLiteral("sysparam")};
    for (int c = 0; c < 8; ++c)
        tables << QStringLiteral("cammer%1").arg(c);
    QSet<QString> sysparamRows;
    for (const QString& table : tables) {
        QSet<QString> columns;
        if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            return refuse(why, table + QStringLiteral(" cannot be read: ") + q.lastError().text());
        while (q.next())
            columns << q.value(1).toString();
        if (columns.isEmpty())
            return refuse(why, QStringLiteral("it has no table ") + table);
        if (!columns.contains(QStringLiteral("name")) || !columns.contains(QStringLiteral("value")))
            return refuse(why, table + QStringLiteral(" has no columns name and value"));
        // Every row read: a damaged page shows here, not only in the row the load asks for.
        if (!q.exec(QStringLiteral("SELECT name, value FROM %1").arg(table)))
            return refuse(why, table + QStringLiteral(" cannot be read: ") + q.lastError().text());
        while (q.next()) {
            if (table == QLatin1String("sysparam"))
                sysparamRows << q.value(0).toString();
        }
        if (q.lastError().isValid())
            return refuse(why, table + QStringLiteral(" cannot be read whole: ") + q.lastError().text());
    }
    for (const QString& row : WizardPara::neverCreatedRows())
        if (!sysparamRows.contains(row))
            return refuse(why, QStringLiteral("sysparam has no row ") + row);
    return true;
}

}  // namespace

bool paramDatabaseWhole(const QString& path, QString* why)
{
    if (!QFileInfo(path).isFile())
        return refuse(why, QStringLiteral("there is no file ") + path);
    return onConnection("paramProbe", [&](QSqlDatabase& db) { return checkWhole(db, path, why); });
}

int storedLanguage(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return -1;
    return onConnection("paramLanguage", [&](QSqlDatabase& db) {
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            return -1;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT value FROM sysparam WHERE name = 'system2'")) || !q.next())
            return -1;
        return WizardPara::languageOfRow(q.value(0).toString());
    });
}
