// libFuzzer target over the HTTP API's handlers: the first byte picks the route, the rest is the
// request body (JSON when it parses, otherwise none, as the transport hands it over: through
// parseNetworkJson, which refuses repeated keys). Runs in a temporary program folder that it
// fills at start: an operation log of today and three archived days, an alarm-image tree, a
// secret file beside it, statistics day files.
// Oracles: no crash or sanitizer report; the operation logs keep their rows; a picture answer
// names a file inside ./alarmimage only; a clock answer carries an exact time text.
#include "netcore/ctask_formdata.h"
#include "netcore/jsonbody.h"
#include "netcore/jsonpieces.h"
#include "netsvc/httpapiroutes.h"
#include "netsvc/httpapistate.h"
#include "netsvc/subscriberregistry.h"
#include "stats/countquery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdio>
#include <cstdlib>

namespace {

// Installed as Qt's message handler. It drops the text of warnings that malformed inputs provoke,
// so the output is left to the fuzzer and to fail().
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The abort is what makes libFuzzer keep the current input as a crash. The setup helpers use it
// too, so a half-built folder ends the run instead of weakening the oracles.
void fail(const char* what)
{
    std::fprintf(stderr, "oracle broken: %s\n", what);
    std::abort();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Opening with WriteOnly alone truncates, so a second run in the same folder starts from the
    // same bytes.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        fail("cannot lay the program folder");
}

// A database file made with one connection that is gone afterwards.
void makeDb(const QString& path, const QStringList& statements)
{
    // SQLite creates a missing database file but not a missing folder, and RECORD and
    // ResStatistics may not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        // The inner block ends the lives of db and q before removeDatabase, which Qt requires,
        // since a connection must have no handles or queries left when it is removed. Removing it
        // also frees the name for the next file.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzzsetup"));
        db.setDatabaseName(path);
        if (!db.open())
            fail("cannot make a database");
        QSqlQuery q(db);
        for (const QString& s : statements)
            if (!q.exec(s))
                fail("cannot fill a database");
        q.clear();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fuzzsetup"));
}

// The order matters: index 0 is the live log and 1 to 3 are the archives. gRows uses the same
// index, while gArchives is shifted down by one.
const QStringList kLogs = {QStringLiteral("RECORD.db"), QStringLiteral("RECORD/2024-03-01.db"),
                           QStringLiteral("RECORD/2024-03-02.db"), QStringLiteral("RECORD/2024-03-03.db")};

QStringList logRows(int n)
{
    QStringList s{QStringLiteral("CREATE TABLE RECORD (recordtime TEXT, recordpassword TEXT, remarks TEXT, recordtype TEXT)")};
    // The first arg fills the hour and the second the row number, so n = 2 gives rows at 10.00.00
    // and 11.00.00.
    for (int i = 0; i < n; ++i)
        s << QStringLiteral("INSERT INTO RECORD VALUES ('%1.00.00', '未登录', 'row %2', 'set')").arg(10 + i).arg(i);
    return s;
}

// The handle is passed by value but shares the open connection. A failed query gives -1, which
// matches none of the expected counts of 1 to 4, so a dropped or unreadable table trips the oracle
// as well.
int rowsOf(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM RECORD")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// Stands in for the running program with fixed answers, so that what a handler does depends on the
// input and the prepared folder. The handlers read the live log through the same db handle that
// the row oracle uses.
class FuzzState : public HttpApiState {
public:
    QSqlDatabase db;
    SubscriberRegistry registry;

    bool apiSwitchedOn() const override { return true; }
    int cameraCount() const override { return 2; }
    int detectCount() const override { return 2; }
    QString deviceSn() const override { return QStringLiteral("SN"); }
    QString deviceName() const override { return QStringLiteral("press"); }
    int runState() const override { return 1; }
    int resultState() const override { return 2; }
    int currentDetect() const override { return 1; }
    Counters counters() const override { return Counters(); }
    void clearCounters() override {}
    // Writes nothing, so even a route that reports an action through it must leave the live log's
    // row count as it was.
    void insertRecord(const QString&, const QString&) override {}
    QSqlDatabase recordDb() const override { return db; }
    // One day after the newest archive, 2024-03-03, and fixed so that a saved input behaves the
    // same on any date.
    QDate today() const override { return QDate(2024, 3, 4); }
    bool lastRecord(LastRecord* out) const override
    {
        out->json.insert(QStringLiteral("uuid"), QStringLiteral("V18#press@1"));
        // The first picture is one that the setup really lays down. The second entry has a key
        // without numbers and an empty path, so handlers also meet a malformed record.
        out->pictures.insert(QStringLiteral("0;0;1"), QStringLiteral("./alarmimage/camera1/detect1/OK/a.jpg"));
        out->pictures.insert(QStringLiteral("x;;"), QStringLiteral(""));
        return true;
    }
    SubscriberRegistry* subscribers() override { return &registry; }
    CountQuery::Params countParams(const QString& start, const QString& end) const override
    {
        CountQuery::Params p;
        // Text that does not fit the format gives an invalid QDateTime, not an error, so bad times
        // from the request travel on into the query parameters.
        p.start = QDateTime::fromString(start, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        p.end = QDateTime::fromString(end, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        p.group = QStringLiteral("default");
        p.cameraCount = 2;
        p.detectCount = 2;
        p.shiftMorningHour = 6;
        p.today = today();
        return p;
    }
};

FuzzState* gState = nullptr;
QString gAlarmRoot;
// Expected rows per log, with one place for each entry of kLogs; a longer list needs a larger
// array.
int gRows[4] = {};
QList<QSqlDatabase> gArchives;  // read-only views for the oracle

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Held by pointer and never deleted, so the application object is not destroyed while the
    // process exits.
    static QCoreApplication* app = new QCoreApplication(*argc, *argv);
    (void)app;
    qInstallMessageHandler(quiet);
    for (int i = 0; i < kLogs.size(); ++i) {
        // The file may remain from an earlier run in this folder, and CREATE TABLE would then fail
        // on the existing table.
        QFile::remove(kLogs.at(i));
        makeDb(kLogs.at(i), logRows(i + 1));
        // The logs get 1, 2, 3 and 4 rows, so a mix-up between them shows as a wrong count too.
        gRows[i] = i + 1;
    }
    writeFile(QStringLiteral("alarmimage/camera1/detect1/OK/a.jpg"), "jpeg");
    writeFile(QStringLiteral("alarmimage/camera2/detect2/NG/b.jpg"), "jpeg");
    writeFile(QStringLiteral("PARAM.db"), "outside");
    // A link inside the picture tree that leads out of it. A check of the path text alone would
    // accept out.jpg; the oracle resolves it to PARAM.db and rejects it.
    QFile::link(QFileInfo(QStringLiteral("PARAM.db")).absoluteFilePath(),
                QStringLiteral("alarmimage/camera1/detect1/OK/out.jpg"));
    // The day disagrees with countParams on purpose of coverage: one camera against two, morning
    // hour 8 against 6, lists of unequal length and IDs of -1.
    const QString day = QStringLiteral(
        "{\"date\":\"2024-05-01\",\"groups\":[{\"groupName\":\"default\",\"morningStart\":8,\"cameraCount\":1,"
        "\"detectCount\":1,\"datas\":[{\"cameraID\":0,\"data\":[{\"detectID\":0,\"OK\":[1,2,3],\"NG\":[1]},"
        "{\"detectID\":-1,\"OK\":[4],\"NG\":[]}]},{\"cameraID\":-1,\"data\":[{\"detectID\":-1,\"OK\":[5,6],\"NG\":[7]}]}]}]}");
    for (const QString& f : {QStringLiteral("ResStatistics/2024-05-01.db"), QStringLiteral("ResStatistics.db")}) {
        QFile::remove(f);
        makeDb(f, {QStringLiteral("CREATE TABLE resstatistics (name TEXT, value1 TEXT, value2 TEXT)"),
                   QStringLiteral("INSERT INTO resstatistics VALUES ('statisticsjson', '%1', '')").arg(day)});
    }
    // Has to come after the tree is laid, because canonicalFilePath is empty for a missing path.
    // An empty root would turn the prefix below into "/" and let every absolute path pass.
    gAlarmRoot = QFileInfo(QStringLiteral("alarmimage")).canonicalFilePath();

    gState = new FuzzState;
    gState->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbRecord"));
    gState->db.setDatabaseName(QStringLiteral("RECORD.db"));
    if (!gState->db.open())
        fail("cannot open the live log");
    gState->registry.open(QDir::currentPath() + QStringLiteral("/subscriber.ini"));
    for (int i = 1; i < kLogs.size(); ++i) {
        QSqlDatabase a = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("oracle%1").arg(i));
        a.setDatabaseName(kLogs.at(i));
        // Connect options take effect when the connection opens, so they must be set before
        // open().
        a.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!a.open())
            fail("cannot open an archive");
        gArchives << a;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QStringList& paths = HttpApiRoutes::paths();
    CTask_FormData req;
    // A first byte beyond the last route gives an unknown address, so the handling of unmatched
    // requests is fuzzed as well.
    req.url = data[0] < paths.size() ? paths.at(data[0]) : QStringLiteral("/v18/http/none");
    req.raw_body = QByteArray(reinterpret_cast<const char*>(data + 1), int(size - 1));
    const QJsonDocument doc = parseNetworkJson(req.raw_body);
    // A body such as [1] parses but is no object, so req.json stays empty while raw_body still
    // holds the bytes.
    if (doc.isObject())
        req.json = doc.object();

    // Groups left by an earlier input would make the result depend on the order of inputs, and a
    // saved crash might not repeat by itself.
    gState->registry.subscriber_groups.clear();
    const HttpApiRoutes::Answer a = HttpApiRoutes::handle(req, *gState);
    // The registry's file is written by a thread of its own: it ends within the input, so that
    // no write is under way when the fuzzer ends the process (exit tears Qt's globals down under it).
    gState->registry.flush();

    if (a.kind == HttpApiRoutes::Answer::Built && !a.file.isEmpty()) {
        // Resolves links and ".." and is empty for a missing file, so an answer naming no existing
        // file fails too. The slash after the root keeps a sibling such as alarmimage2 from
        // matching.
        const QString real = QFileInfo(a.file).canonicalFilePath();
        if (real.isEmpty() || !real.startsWith(gAlarmRoot + QLatin1Char('/')))
            fail("a picture answer names a file outside ./alarmimage");
    }
    if (a.kind == HttpApiRoutes::Answer::SetClock && !HttpApiRoutes::exactTime(a.clockText))
        fail("a clock answer carries an inexact time");
    if (a.kind == HttpApiRoutes::Answer::CountQuery) {
        // Tested before the query runs, so an excessive range is reported as such instead of
        // appearing as a slow or hanging input.
        if (!CountQuery::acceptable(a.count.start, a.count.end))
            fail("a count query over an unbounded range");
        QJsonObject out = a.json;
        CountQuery::run(a.count, out);
    }
    if (a.kind == HttpApiRoutes::Answer::Records) {
        // A day without a file is allowed. RECORD/2024-03-01.db passes by its folder and RECORD.db
        // by its name, while PARAM.db matches neither and fails.
        for (const HttpApiRoutes::RecordsQuery::Day& d : a.records.days)
            if (!d.file.isEmpty() && !QFileInfo(d.file).absolutePath().endsWith(QLatin1String("/RECORD"))
                && QFileInfo(d.file).fileName() != QLatin1String("RECORD.db"))
                fail("a records query names a file that is no operation log");
        QJsonParseError error{};
        const QJsonDocument text = QJsonDocument::fromJson(HttpApiRoutes::recordRows(a.records)->whole(), &error);
        if (error.error != QJsonParseError::NoError || !text.object().value(QStringLiteral("record")).isArray())
            fail("a records answer is no JSON object with its rows");
    }
    // Checked after every input whatever the answer's kind, since any route might have reached the
    // database.
    if (rowsOf(gState->db) != gRows[0])
        fail("the live operation log changed");
    // Archive i belongs to log i + 1, so the expected counts are 2, 3 and 4.
    for (int i = 0; i < gArchives.size(); ++i)
        if (rowsOf(gArchives.at(i)) != gRows[i + 1])
            fail("an archived operation log changed");
    return 0;
}
