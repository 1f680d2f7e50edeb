/*
 * Turns a parsed API request into an Answer. handle looks the URL up in paths(), refuses unknown
 * paths and a switched-off API, and passes the rest to one function per path, which reads the
 * device through HttpApiState. Longer work is only described in the Answer, whose kind tells the
 * caller what is left to do: run a count query, collect log rows or set the clock. For log rows,
 * get_records picks the days and files, and recordRows later reads them into the JSON text in
 * slices. Clearing the counters and subscribing take effect at once.
 */
#include "netsvc/httpapiroutes.h"

#include "netcore/jsonpieces.h"
#include "netsvc/httpapistate.h"
#include "netsvc/subscriberregistry.h"

#include <QAtomicInteger>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <functional>

namespace HttpApiRoutes {

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
const QString kDayFormat = QStringLiteral("yyyy-MM-dd");
const QString kLogTimeFormat = QStringLiteral("hh.mm.ss");  // recordtime as the log stores it

const QString kApiOff = QStringLiteral("未启用API服务");
const QString kNoRecord = QStringLiteral("获取列表为空，需要先检测后获取信息。");
const QString kBadParameter = QStringLiteral("参数错误");
const QString kNoPicture = QStringLiteral("未查询到图片");
const QString kBadTime = QStringLiteral("错误的时间格式");
const QString kRegistryFull = QStringLiteral("订阅已满");
// The unlogged rights level as the log stores it in simplified Chinese (text row 156).
const QString kUnlogged = QStringLiteral("未登录");

Answer refusal(int status, const QString& text)
{
    Answer a;
    a.kind = Answer::Refusal;
    a.status = status;
    a.text = text;
    return a;
}

Answer built(const QJsonObject& json)
{
    Answer a;
    a.json = json;
    return a;
}

Answer httpapi__get_product_infos(HttpApiState& st)
{
    // The detail arrays cover at most eight cameras, as the counters do, while camera_count below
    // reports the number unclamped.
    const int cameras = qBound(0, st.cameraCount(), 8);
    const HttpApiState::Counters c = st.counters();
    // The total is the highest cycle count of the entries, not their sum: 5, 7 and 6 give 7.
    int all = c.allCycleNum[0];
    for (int v : c.allCycleNum)
        all = qMax(all, v);
    QJsonArray allDetail, ngDetail;
    for (int i = 0; i < cameras; ++i) {
        allDetail.append(c.allNum[i]);
        ngDetail.append(c.failNum[i]);
    }
    QJsonObject o;
    o.insert(QStringLiteral("camera_count"), st.cameraCount());
    o.insert(QStringLiteral("device_sn"), st.deviceSn());
    o.insert(QStringLiteral("device_id"), st.deviceName());
    o.insert(QStringLiteral("run_status"), st.runState() != 3 ? 1 : 0);
    // Gives 0 unless the result state is 2; in that state it gives 1 while the current detect is 0
    // and 2 otherwise.
    o.insert(QStringLiteral("detect_status"), st.resultState() != 2 ? 0 : st.currentDetect() == 0 ? 1 : 2);
    o.insert(QStringLiteral("detect_all"), all);
    o.insert(QStringLiteral("detect_ng"), c.syncNGCycleNum);
    o.insert(QStringLiteral("detect_all_detail"), allDetail);
    o.insert(QStringLiteral("detect_ng_detail"), ngDetail);
    Answer a = built(o);
    a.cors = true;
    return a;
}

Answer httpapi__get_production_count_bytime(const CTask_FormData& req, HttpApiState& st)
{
    const QJsonValue start = req.json.value(QStringLiteral("starttime"));
    const QJsonValue finish = req.json.value(QStringLiteral("finishtime"));
    // Three checks with two texts: a value that is no string is a bad parameter, a string that
    // does not parse is a bad time, and two valid times that CountQuery does not accept together
    // are a bad parameter again.
    if (!start.isString() || !finish.isString())
        return built(errorString(kBadParameter));
    const QDateTime from = QDateTime::fromString(start.toString(), kTimeFormat);
    const QDateTime to = QDateTime::fromString(finish.toString(), kTimeFormat);
    if (!from.isValid() || !to.isValid())
        return built(errorString(kBadTime));
    if (!CountQuery::acceptable(from, to))
        return built(errorString(kBadParameter));
    // Nothing is counted here. The answer carries the query's parameters, and its body so far
    // holds only the two device fields.
    Answer a;
    a.kind = Answer::CountQuery;
    a.count = st.countParams(start.toString(), finish.toString());
    a.json.insert(QStringLiteral("device_sn"), st.deviceSn());
    a.json.insert(QStringLiteral("device_id"), st.deviceName());
    return a;
}

Answer httpapi__get_last_detailinfo(HttpApiState& st)
{
    HttpApiState::LastRecord rec;
    if (!st.lastRecord(&rec))
        return refusal(403, kNoRecord);
    QJsonArray pictures;
    // The key "0;2;1" becomes camera_index 0, detect_index 2 and detect_result true. Only the file
    // name is given out, not the path; these four fields are what get_detected_picture asks for to
    // find the file again.
    for (auto it = rec.pictures.constBegin(); it != rec.pictures.constEnd(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char(';'));
        if (parts.size() != 3)
            continue;
        QJsonObject p;
        p.insert(QStringLiteral("camera_index"), parts.at(0).toInt());
        p.insert(QStringLiteral("detect_index"), parts.at(1).toInt());
        p.insert(QStringLiteral("detect_result"), parts.at(2).toInt() == 1);
        p.insert(QStringLiteral("picture_name"), QFileInfo(it.value()).fileName());
        pictures.append(p);
    }
    QJsonObject o = rec.json;
    o.insert(QStringLiteral("pictures"), pictures);
    return built(o);
}

// A picture name that stays a plain file name inside its folder.
bool plainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QLatin1String("..")) && !name.contains(QChar(0));
}

Answer httpapi__get_detected_picture(const CTask_FormData& req, HttpApiState& st)
{
    // An absent or non-integer index becomes -1 and fails the range check below. An absent
    // detect_result counts as NG.
    const int camera = req.json.value(QStringLiteral("camera_index")).toInt(-1);
    const int detect = req.json.value(QStringLiteral("detect_index")).toInt(-1);
    const bool ok = req.json.value(QStringLiteral("detect_result")).toBool(false);
    const QString name = req.json.value(QStringLiteral("picture_name")).toString();
    if (camera < 0 || detect < 0 || camera >= st.cameraCount() || detect >= st.detectCount())
        return built(errorString(kBadParameter));
    if (!plainName(name))
        return built(errorString(kNoPicture));
    const QString root = QStringLiteral("./alarmimage");
    // Indexes start from 0 in requests but from 1 in folder names: camera_index 0, detect_index 2
    // and detect_result true lead to camera1/detect3/OK.
    const QString path = QStringLiteral("%1/camera%2/detect%3/%4/%5")
                             .arg(root)
                             .arg(camera + 1)
                             .arg(detect + 1)
                             .arg(ok ? QStringLiteral("OK") : QStringLiteral("NG"), name);
    const QFileInfo file(path);
    // A link inside the tree must not lead out of it.
    const QString rootReal = QFileInfo(root).canonicalFilePath();
    // canonicalFilePath is empty for a folder that does not exist, and the prefix would then be
    // just "/", which fits every absolute path; hence the test of rootReal. The slash after the
    // root keeps a sibling folder whose name merely begins with the same letters from matching.
    if (!file.isFile() || rootReal.isEmpty() || !file.canonicalFilePath().startsWith(rootReal + QLatin1Char('/')))
        return built(errorString(kNoPicture));
    Answer a;
    a.file = path;
    return a;
}

// Numbers the database connections. Qt knows them by name for the whole process, and adding a name
// already in use would replace the other connection, so the counter is atomic.
QAtomicInteger<quint64> gArchiveSerial;
// Rows read from a log in one statement: the reader's lock on the live log never lasts longer.
constexpr int kSliceRows = 2000;
// Rows turned into text at a time.
constexpr int kBatchRows = 256;

// The rows of one day between two times ("hh.mm.ss") on an open database, a slice at a time in
// the log's order, each handed to `take` while it returns true; false once it has had enough.
bool queryDay(QSqlDatabase db, const QDate& day, const RecordsQuery& query, const QString& from, const QString& to,
              const std::function<bool(const QJsonArray&)>& take)
{
    // Pages by the last rowid seen instead of an offset, so rows added to the live log between
    // slices do not shift the next one. The times have a fixed width, so BETWEEN on texts follows
    // time order, both ends included. The leading rowid is column 0, which the loop reads back.
    QString sql = QStringLiteral("SELECT rowid, * FROM RECORD WHERE rowid > ? AND recordtime BETWEEN ? AND ?");
    if (query.byType)
        sql += QStringLiteral(" AND recordtype = ?");
    if (query.byOperator)
        sql += QStringLiteral(" AND recordpassword = ?");
    sql += QStringLiteral(" ORDER BY rowid LIMIT ?;");
    const QString date = day.toString(kDayFormat);
    qint64 after = -1;
    for (;;) {
        QSqlQuery q(db);
        bool done = q.prepare(sql);
        if (done) {
            // The values are bound by position, so the optional ones must come in the order in
            // which their conditions were added to the text above.
            q.addBindValue(after);
            q.addBindValue(from);
            q.addBindValue(to);
            if (query.byType)
                q.addBindValue(query.type);
            if (query.byOperator)
                q.addBindValue(query.op);
            q.addBindValue(kSliceRows);
            done = q.exec();
        }
        // A failed statement ends this day only: rows already handed over stay, and true lets the
        // caller go on with the next day.
        if (!done) {
            qWarning().noquote() << "查询失败：" << q.lastError().text();
            return true;
        }
        int n = 0;
        bool more = true;
        while (more && q.next()) {
            ++n;
            const QSqlRecord r = q.record();
            after = r.value(0).toLongLong();
            // Each row is time, operator, remarks, type; the operator comes from the
            // recordpassword column. A malformed log time leaves only the date and a space.
            more = take(QJsonArray{date + QLatin1Char(' ') + answerTimeOfLogTime(r.value(QStringLiteral("recordtime")).toString()),
                                   r.value(QStringLiteral("recordpassword")).toString(),
                                   r.value(QStringLiteral("remarks")).toString(),
                                   r.value(QStringLiteral("recordtype")).toString()});
        }
        q.finish();  // the lock on the log goes with the slice
        if (!more)
            return false;
        // A short slice is the last one: 4500 matching rows are read as 2000, 2000 and 500.
        // Exactly 4000 take a third statement that finds none.
        if (n < kSliceRows)
            return true;
    }
}

Answer httpapi__get_records(const CTask_FormData& req, HttpApiState& st)
{
    const QDateTime start = QDateTime::fromString(req.json.value(QStringLiteral("datetime_start")).toString(), kTimeFormat);
    const QDateTime end = QDateTime::fromString(req.json.value(QStringLiteral("datetime_end")).toString(), kTimeFormat);
    if (!start.isValid() || !end.isValid())
        return built(errorString(kBadTime));
    Answer a;
    a.kind = Answer::Records;
    RecordsQuery& query = a.records;
    const QString type = req.json.value(QStringLiteral("recordtype")).toString();
    QString op = req.json.value(QStringLiteral("operator")).toString();
    if (op.isEmpty())
        op = kUnlogged;
    // An absent key or "all" switches a filter off. A present but empty operator selects the rows
    // written while nobody was logged in, whereas a present but empty recordtype is compared as it
    // stands.
    query.byType = req.json.contains(QStringLiteral("recordtype")) && type != QLatin1String("all");
    query.type = type;
    query.byOperator = req.json.contains(QStringLiteral("operator")) && op != QLatin1String("all");
    query.op = op;

    const QDate first = start.date();
    const QDate last = end.date();
    // Only the days that have a log: today's live one and the archive files of the range, the
    // archive folder listed once.
    const QDate today = st.today();
    // A range whose end lies on an earlier day is no error: it leaves the list of days empty.
    if (first <= last) {
        QMap<QDate, QString> files;
        const QDir archive(QDir::currentPath() + QStringLiteral("/RECORD"));
        for (const QString& f : archive.entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name)) {
            const QString base = f.left(f.size() - 3);
            const QDate d = QDate::fromString(base, kDayFormat);
            // The name must be exactly the day it parses to, so other databases in the folder are
            // passed over. A file named after today is left out because today's rows come from the
            // live log.
            if (d.isValid() && d.toString(kDayFormat) == base && d >= first && d <= last && d != today)
                files.insert(d, archive.absoluteFilePath(f));
        }
        if (today >= first && today <= last) {
            // The live log: read through a connection of the job's own, on the same file.
            const QSqlDatabase db = st.recordDb();
            // An empty path marks a live log that is not open; recordRows logs that and skips the
            // day.
            files.insert(today, db.isValid() && db.isOpen() ? QFileInfo(db.databaseName()).absoluteFilePath() : QString());
        }
        for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
            const QDate& d = it.key();
            // Only the first and last day are narrowed. From 08:00:00 on one day to 17:30:00 two
            // days later, the first runs 08.00.00 to 23.59.59, the middle one is whole and the
            // last runs 00.00.00 to 17.30.00. A range within one day gets both limits.
            const QString from = d == first ? start.time().toString(kLogTimeFormat) : QStringLiteral("00.00.00");
            const QString to = d == last ? end.time().toString(kLogTimeFormat) : QStringLiteral("23.59.59");
            query.days.append({d, it.value(), from, to});
        }
    }
    return a;
}

Answer httpapi__set_clear_curcount(HttpApiState& st)
{
    // Read before clearCounters, since afterwards nothing would tell whether there was something
    // to clear.
    const HttpApiState::Counters c = st.counters();
    bool counted = c.syncNGNum != 0 || c.syncNGCycleNum != 0;
    for (int i = 0; i < 8; ++i)
        counted = counted || c.allNum[i] != 0 || c.failNum[i] != 0 || c.allCycleNum[i] != 0 || c.failCycleNum[i] != 0;
    st.clearCounters();
    // Used for its form, not as a refusal: status 200 with an empty text.
    Answer a = refusal(200, QString());
    a.row = QStringLiteral("API: 清除计数");
    // A clear that changed the counts always leaves its row; one of counts already 0 only
    // within the peer's share of rows.
    a.rowAlways = counted;
    return a;
}

Answer httpapi__set_localclock(const CTask_FormData& req)
{
    // Errors of this call stand under "result", where success is reported too, and not under
    // "errorstring" as in the other calls.
    QJsonObject bad;
    bad.insert(QStringLiteral("result"), QStringLiteral("时间格式错误"));
    if (!req.json.contains(QStringLiteral("datetime")))
        return built(bad);
    const QString text = req.json.value(QStringLiteral("datetime")).toString();
    if (!exactTime(text))
        return built(bad);
    // The clock is not touched here; the checked text travels in the answer for whoever carries
    // out SetClock.
    Answer a;
    a.kind = Answer::SetClock;
    a.clockText = text;
    a.json.insert(QStringLiteral("result"), QStringLiteral("success"));
    return a;
}

Answer httpapi__subscriber_baseinfo(const CTask_FormData& req, HttpApiState& st)
{
    const QJsonValue list = req.json.value(QStringLiteral("subscriber"));
    if (!list.isArray())
        return built(errorString(kBadParameter));
    SubscriberRegistry* registry = st.subscribers();
    QJsonArray keys;
    QStringList refused;
    // The address comes from the connection, not from the request's body. Without a registry the
    // call still answers, with an empty list of keys.
    if (registry)
        for (const QString& k : registry->subscribe(list.toArray(), req.peer_ip, &refused))
            keys.append(k);
    QJsonObject o;
    o.insert(QStringLiteral("subscribe_result"), keys);
    // A subscriber the full registry did not take must not believe it will be sent anything.
    if (!refused.isEmpty())
        o.insert(QStringLiteral("errorstring"), kRegistryFull);
    return built(o);
}

} // namespace

const QStringList& paths()
{
    // The order is a contract with handle, which switches on the index. The last path is served by
    // the default branch, so a path appended after it would land there too until it gets a case of
    // its own.
    static const QStringList p = {
        QStringLiteral("/v18/http/get_product_infos"),     QStringLiteral("/v18/http/production_count_bytime"),
        QStringLiteral("/v18/http/get_last_detectinfo"),   QStringLiteral("/v18/http/get_detected_picture"),
        QStringLiteral("/v18/http/get_records"),           QStringLiteral("/v18/http/set_clear_curcount"),
        QStringLiteral("/v18/http/set_localclock"),        QStringLiteral("/v18/http/subscriber_baseinfo"),
    };
    return p;
}

QString answerTimeOfLogTime(const QString& logTime)
{
    if (logTime.size() != 8 || logTime.at(2) != QLatin1Char('.') || logTime.at(5) != QLatin1Char('.'))
        return QString();
    const int limits[] = {24, 60, 60};
    // The digit pairs start at 0, 3 and 6. "08.15.30" passes and becomes "08:15:30"; "24.00.00"
    // gives an empty text, since each pair must stay below its limit.
    for (int k = 0; k < 3; ++k) {
        const QChar hi = logTime.at(3 * k), lo = logTime.at(3 * k + 1);
        if (hi < QLatin1Char('0') || hi > QLatin1Char('9') || lo < QLatin1Char('0') || lo > QLatin1Char('9'))
            return QString();
        if ((hi.unicode() - '0') * 10 + (lo.unicode() - '0') >= limits[k])
            return QString();
    }
    QString answer = logTime;
    answer[2] = QLatin1Char(':');
    answer[5] = QLatin1Char(':');
    return answer;
}

std::shared_ptr<const JsonPieces> recordRows(const RecordsQuery& query, const std::function<bool()>& stop)
{
    // The rows go into the text a batch at a time: no array of every row is ever made, nor one
    // block of the whole text.
    auto text = std::make_shared<JsonPieces>();
    QJsonArray batch;
    int rows = 0;
    bool cut = false;
    bool stopped = false;
    const auto flush = [&] {
        text->appendElements(batch, text->size() == 0);
        batch = QJsonArray();
    };
    const auto take = [&](const QJsonArray& row) {
        // The cut is noted only when a row beyond the limit turns up, so a result of exactly
        // kMaxRecordRows rows is not reported as cut.
        if (rows == kMaxRecordRows) {
            cut = true;
            return false;
        }
        ++rows;
        batch.append(row);
        // The stop function is asked once per full batch rather than per row, and may be empty.
        // Returning false makes queryDay give up the day.
        if (batch.size() == kBatchRows) {
            flush();
            stopped = stop && stop();
        }
        return !stopped;
    };
    for (const RecordsQuery::Day& day : query.days) {
        // A stop already seen within a day is kept and not asked for again.
        stopped = stopped || (stop && stop());
        if (cut || stopped)
            break;
        if (day.file.isEmpty()) {
            qWarning().noquote() << "Cannot open database: the live operation log is not open";
            continue;
        }
        const QString connection = QStringLiteral("dbApiRecord#%1").arg(gArchiveSerial.fetchAndAddRelaxed(1));
        {
            // The inner block ends the life of the handle before removeDatabase, which Qt
            // requires: a connection still referred to would be reported as in use. For the same
            // reason no query may outlive queryDay.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(day.file);
            // Read-only, so opening neither creates a file nor writes to the live log. A locked
            // database is retried for up to two seconds before the statement fails.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
            if (db.open())
                queryDay(db, day.date, query, day.from, day.to, take);
            else
                qWarning().noquote() << "Cannot open database:" << db.lastError().text();
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    }
    // A stopped run gives a null pointer, never a partial text; callers have to check for it.
    if (stopped)
        return nullptr;
    // Writes the rows short of a full batch: 600 rows go out as 256, 256 and here 88.
    flush();
    // {"errorstring": ..., "record": [rows]}, the keys in the order the JSON writer gives them.
    // The first rows in the log's order; the answer says where it was cut, and a later start
    // time asks for the rest.
    QByteArray head = "{";
    // The head is put in front last because only now is it known whether the rows were cut. Until
    // here the text must hold nothing but rows, as flush takes an empty text to mean the first
    // batch.
    if (cut)
        head += "\"errorstring\":" + JsonPieces::quoted(QStringLiteral("记录过多，只返回前%1条").arg(kMaxRecordRows)) + ',';
    head += "\"record\":[";
    text->prepend(head);
    text->append("]}", 2);
    return text;
}

QJsonObject errorString(const QString& text)
{
    QJsonObject o;
    o.insert(QStringLiteral("errorstring"), text);
    return o;
}

bool exactTime(const QString& text, QDateTime* out)
{
    const QDateTime t = QDateTime::fromString(text, kTimeFormat);
    // Writing the parsed time back must give the same text, which turns away any spelling the
    // parser tolerates but would not produce. *out is set only on success and may be null.
    if (!t.isValid() || t.toString(kTimeFormat) != text)
        return false;
    if (out)
        *out = t;
    return true;
}

Answer handle(const CTask_FormData& request, HttpApiState& state)
{
    // The path is checked before the switch, so an unknown path gets 404 even while the API is
    // off, and a known one gets 403 then.
    const int route = paths().indexOf(request.url);
    if (route < 0)
        return refusal(404, QString());
    if (!state.apiSwitchedOn())
        return refusal(403, kApiOff);
    switch (route) {
    case 0:
        return httpapi__get_product_infos(state);
    case 1:
        return httpapi__get_production_count_bytime(request, state);
    case 2:
        return httpapi__get_last_detailinfo(state);
    case 3:
        return httpapi__get_detected_picture(request, state);
    case 4:
        return httpapi__get_records(request, state);
    case 5:
        return httpapi__set_clear_curcount(state);
    case 6:
        return httpapi__set_localclock(request);
    default:
        return httpapi__subscriber_baseinfo(request, state);
    }
}

}
