// The HTTP API server in process, on a free port, against a state of the test's own: curl
// requests on every route, their refusals and errors, hostile input, and the two answers that
// run off the GUI thread (the count query, setting the clock).
#include "core/globals.h"
#include "netcore/jsonpieces.h"
#include "netcore/netlimits.h"
#include "netcore/peerquota.h"
#include "netcore/tcpreactor.h"
#include "netsvc/drq_netmn.h"
#include "netsvc/httpapiserver.h"
#include "netsvc/httpapistate.h"
#include "netsvc/subscriberregistry.h"
#include "periphsupport.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "stats/countgroup.h"
#include "stats/resstatisticsparam.h"
#include "stats/statsdayfile.h"
#include "support/loglines.h"
#include "support/sqlshell.h"
#include "support/testsupport.h"
#include "support/threadticks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <functional>
#include <memory>

namespace {

const QString kPrefix = QStringLiteral("/v18/http/");

// The state the handlers see, set by each test.
class FakeState : public HttpApiState {
public:
    bool on = true;
    int cameras = 2;
    int detects = 2;
    int run = 1;
    int result = 0;
    int current = 0;
    Counters c;
    bool hasRecord = false;
    LastRecord record;
    QSqlDatabase db;
    QDate day = QDate(2024, 3, 10);
    SubscriberRegistry* registry = nullptr;
    QList<QPair<QString, QString>> rows;  // inserted (remarks, type)
    int cleared = 0;

    bool apiSwitchedOn() const override { return on; }
    int cameraCount() const override { return cameras; }
    int detectCount() const override { return detects; }
    QString deviceSn() const override { return QStringLiteral("SN-77"); }
    QString deviceName() const override { return QStringLiteral("press7"); }
    int runState() const override { return run; }
    int resultState() const override { return result; }
    int currentDetect() const override { return current; }
    Counters counters() const override { return c; }
    void clearCounters() override
    {
        ++cleared;
        c = Counters();
    }
    void insertRecord(const QString& remarks, const QString& type) override { rows << qMakePair(remarks, type); }
    QSqlDatabase recordDb() const override { return db; }
    QDate today() const override { return day; }
    bool lastRecord(LastRecord* out) const override
    {
        if (hasRecord)
            *out = record;
        return hasRecord;
    }
    SubscriberRegistry* subscribers() override { return registry; }
    CountQuery::Params countParams(const QString& start, const QString& end) const override
    {
        CountQuery::Params p;
        p.start = QDateTime::fromString(start, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        p.end = QDateTime::fromString(end, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        p.group = QStringLiteral("default");
        p.cameraCount = cameras;
        p.detectCount = detects;
        p.today = day;
        return p;
    }
};

// One curl exchange.
struct Http {
    int exitCode = -1;
    int status = 0;
    QByteArray head;
    QByteArray body;
    QJsonObject json;
    qint64 ms = 0;
    bool hasHeader(const QString& line) const { return head.contains(line.toUtf8() + "\r\n"); }
    QString header(const QString& name) const
    {
        for (const QByteArray& l : head.split('\n'))
            if (l.toLower().startsWith(name.toLower().toUtf8() + ":"))
                return QString::fromUtf8(l.mid(name.size() + 1).trimmed());
        return QString();
    }
};

// curl started in the background, so that the server in this same thread can answer it. Its time
// bound only ends a hang: how long an answer takes is the machine's (a month of rows on a loaded
// two-core machine took more than 15 s), what a case judges is the answer.
constexpr int kCurlHangSeconds = 600;

class Curl {
public:
    // from: the local address to send from (127.0.0.2 ...), empty for the default.
    Curl(quint16 port, const QString& route, const QByteArray& body, const QString& from = QString())
    {
        static int n = 0;
        const QString file = mmtest::writeFile(QStringLiteral("body%1.json").arg(++n), body);
        timer_.start();
        p_.setProcessChannelMode(QProcess::SeparateChannels);
        QStringList args{QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--max-time"), QString::number(kCurlHangSeconds),
                         QStringLiteral("-A"), QStringLiteral("test#%1").arg(n), QStringLiteral("-H"),
                         QStringLiteral("Content-Type: application/json"), QStringLiteral("-H"), QStringLiteral("Expect:"),
                         QStringLiteral("--data-binary"), QLatin1Char('@') + file,
                         QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(route.startsWith(QLatin1Char('/')) ? route : kPrefix + route)};
        if (!from.isEmpty())
            args << QStringLiteral("--interface") << from;
        p_.start(QStringLiteral("curl"), args);
    }
    Http wait()
    {
        Http h;
        if (!mmtest::waitUntil([this] { return p_.state() == QProcess::NotRunning; }, (kCurlHangSeconds + 10) * 1000)) {
            p_.kill();
            p_.waitForFinished(2000);
            return h;
        }
        h.ms = timer_.elapsed();
        h.exitCode = p_.exitCode();
        const QByteArray out = p_.readAllStandardOutput();
        const int split = out.indexOf("\r\n\r\n");
        h.head = split < 0 ? out : out.left(split + 2);
        h.body = split < 0 ? QByteArray() : out.mid(split + 4);
        h.json = QJsonDocument::fromJson(h.body).object();
        const QList<QByteArray> first = h.head.left(h.head.indexOf("\r\n")).split(' ');
        h.status = first.value(1).toInt();
        return h;
    }

private:
    QProcess p_;
    QElapsedTimer timer_;
};

// The CPU time this process (the server, its jobs) has run so far, in ms: a bound on the work an
// answer took, which a loaded machine does not stretch as it stretches the answer's time.
qint64 processCpuMs()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (qint64(r.ru_utime.tv_sec) + r.ru_stime.tv_sec) * 1000 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
}

QByteArray js(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The operation log of one day, made with the sqlite3 tool.
void makeLog(const QString& file, const QStringList& rows)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QString sql = QStringLiteral("CREATE TABLE RECORD (recordtime TEXT, recordpassword TEXT, remarks TEXT, recordtype TEXT);");
    for (const QString& r : rows)
        sql += QStringLiteral("INSERT INTO RECORD VALUES (%1);").arg(r);
    QString error;
    mmtest::sqlShellText(file, sql, {}, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
}

int rowCount(const QString& file)
{
    return mmtest::sqlShellText(file, QStringLiteral("SELECT count(*) FROM RECORD;")).trimmed().toInt();
}

class HttpApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        net = DRQ_NETMN::getInstance();
        net->workspace = mmtest::programDir() + QStringLiteral("/ws/");
        QDir().mkpath(net->workspace);
        net->setWorkTask(false, false, true);
        net->clearPeriodRecordAndCache();
        server = std::make_unique<HttpApiServer>(net);
        state.registry = &server->registry;
        server->setState(&state);
        // A port found free may be taken by another test program's connection before the
        // server binds it: then it listens on the next one found free.
        for (int attempt = 0; attempt < 5; ++attempt) {
            server->port = periph::freeTcpPort();
            server->init();
            const auto reactor = server->currentReactor();
            if (reactor && reactor->isRunning())
                break;
        }
    }
    void TearDown() override
    {
        server.reset();
        state.db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("apiTestLog"));
        Clock::reset();
    }
    Http call(const QString& route, const QJsonObject& body = QJsonObject())
    {
        return Curl(server->port, route, js(body)).wait();
    }
    Http callRaw(const QString& route, const QByteArray& body) { return Curl(server->port, route, body).wait(); }

    DRQ_NETMN* net = nullptr;
    FakeState state;
    std::unique_ptr<HttpApiServer> server;
};

// Switched off, every route refuses with 403 and the envelope alone; an unknown path is 404.
TEST_F(HttpApi, SwitchedOffEveryRouteIsRefused403WithoutDeviceId)
{
    state.on = false;
    for (const QString& path : HttpApiRoutes::paths()) {
        const Http h = call(path);
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(h.head.left(h.head.indexOf("\r\n")), QByteArray("HTTP/1.1 403 OK"));
        EXPECT_EQ(h.body, QStringLiteral("{\"code\":0,\"msg\":\"未启用API服务\",\"result\":{}}").toUtf8());
        EXPECT_TRUE(h.header(QStringLiteral("Device-ID")).isEmpty()) << h.head.toStdString();
    }
    EXPECT_EQ(state.cleared, 0);
    const Http h = call(QStringLiteral("/v18/http/nothing"));
    EXPECT_EQ(h.status, 404);
    EXPECT_EQ(h.json.value(QStringLiteral("msg")).toString(), QStringLiteral("no found url"));
}

TEST_F(HttpApi, ProductInfosWithTwoCameras)
{
    state.cameras = 2;
    state.c.allNum[0] = 11;
    state.c.allNum[1] = 12;
    state.c.allNum[2] = 99;  // not a camera in use
    state.c.failNum[0] = 3;
    state.c.failNum[1] = 4;
    state.c.allCycleNum[0] = 10;
    state.c.allCycleNum[6] = 40;  // the largest of all eight, camera in use or not
    state.c.syncNGCycleNum = 5;
    state.result = 2;
    state.current = 1;
    const Http h = call(QStringLiteral("get_product_infos"));
    ASSERT_EQ(h.status, 200);
    EXPECT_EQ(h.header(QStringLiteral("Device-ID")), QStringLiteral("SN-77"));
    EXPECT_EQ(h.header(QStringLiteral("Access-Control-Allow-Origin")), QStringLiteral("*"));
    const QJsonObject r = h.json.value(QStringLiteral("result")).toObject();
    EXPECT_EQ(r.value(QStringLiteral("camera_count")).toInt(), 2);
    EXPECT_EQ(r.value(QStringLiteral("device_sn")).toString(), QStringLiteral("SN-77"));
    EXPECT_EQ(r.value(QStringLiteral("device_id")).toString(), QStringLiteral("press7"));
    EXPECT_EQ(r.value(QStringLiteral("run_status")).toInt(), 1);
    EXPECT_EQ(r.value(QStringLiteral("detect_status")).toInt(), 2);
    EXPECT_EQ(r.value(QStringLiteral("detect_all")).toInt(), 40);
    EXPECT_EQ(r.value(QStringLiteral("detect_ng")).toInt(), 5);
    EXPECT_EQ(r.value(QStringLiteral("detect_all_detail")).toArray(), QJsonArray({11, 12}));
    EXPECT_EQ(r.value(QStringLiteral("detect_ng_detail")).toArray(), QJsonArray({3, 4}));

    // Stopped, NG latched on the first detection; then nothing latched.
    state.run = 3;
    state.current = 0;
    QJsonObject r2 = call(QStringLiteral("get_product_infos")).json.value(QStringLiteral("result")).toObject();
    EXPECT_EQ(r2.value(QStringLiteral("run_status")).toInt(), 0);
    EXPECT_EQ(r2.value(QStringLiteral("detect_status")).toInt(), 1);
    state.result = 1;
    r2 = call(QStringLiteral("get_product_infos")).json.value(QStringLiteral("result")).toObject();
    EXPECT_EQ(r2.value(QStringLiteral("detect_status")).toInt(), 0);
    // Only this route carries the CORS header.
    EXPECT_TRUE(call(QStringLiteral("get_records"), {{"datetime_start", "x"}}).header(QStringLiteral("Access-Control-Allow-Origin")).isEmpty());
}

TEST_F(HttpApi, LastDetectInfoBeforeDuringAndAfterACycle)
{
    Http h = call(QStringLiteral("get_last_detectinfo"));
    EXPECT_EQ(h.status, 403);
    EXPECT_EQ(h.json.value(QStringLiteral("msg")).toString(), QStringLiteral("获取列表为空，需要先检测后获取信息。"));

    state.hasRecord = true;  // the cycle runs: its body is still empty
    h = call(QStringLiteral("get_last_detectinfo"));
    EXPECT_EQ(h.status, 200);
    EXPECT_EQ(h.json.value(QStringLiteral("result")).toObject(), QJsonObject({{"pictures", QJsonArray()}}));

    state.record.json = QJsonObject({{"uuid", "V18#press7@1"}, {"detect_result", false}});
    state.record.pictures.insert(QStringLiteral("0;1;1"), QStringLiteral("/pm/alarmimage/camera1/detect2/OK/a.jpg"));
    state.record.pictures.insert(QStringLiteral("1;0;0"), QStringLiteral("./alarmimage/camera2/detect1/NG/b.jpg"));
    state.record.pictures.insert(QStringLiteral("1;0"), QStringLiteral("skipped.jpg"));
    h = call(QStringLiteral("get_last_detectinfo"));
    const QJsonObject r = h.json.value(QStringLiteral("result")).toObject();
    EXPECT_EQ(r.value(QStringLiteral("uuid")).toString(), QStringLiteral("V18#press7@1"));
    EXPECT_EQ(h.header(QStringLiteral("Device-ID")), QStringLiteral("SN-77"));
    const QJsonArray pictures = r.value(QStringLiteral("pictures")).toArray();
    ASSERT_EQ(pictures.size(), 2);
    EXPECT_EQ(pictures.at(0).toObject(),
              QJsonObject({{"camera_index", 0}, {"detect_index", 1}, {"detect_result", true}, {"picture_name", "a.jpg"}}));
    EXPECT_EQ(pictures.at(1).toObject(),
              QJsonObject({{"camera_index", 1}, {"detect_index", 0}, {"detect_result", false}, {"picture_name", "b.jpg"}}));
}

// A picture by its indices and name: its bytes as image/jpeg; wrong indices, missing files and
// every name that could leave its folder get the error texts.
TEST_F(HttpApi, DetectedPictureOnlyFromItsFolder)
{
    QByteArray jpeg("\xff\xd8\xff\xe0 picture bytes \x00\x01\x02 end \xff\xd9", 30);
    mmtest::writeFile(QStringLiteral("alarmimage/camera2/detect1/NG/p.jpg"), jpeg);
    mmtest::writeFile(QStringLiteral("alarmimage/camera1/detect1/OK/q.jpg"), "ok picture");
    mmtest::writeFile(QStringLiteral("PARAM.db"), "secret");
    QFile::link(mmtest::programDir() + QStringLiteral("/PARAM.db"),
                mmtest::programDir() + QStringLiteral("/alarmimage/camera1/detect1/OK/link.jpg"));

    const Http good = call(QStringLiteral("get_detected_picture"),
                           {{"camera_index", 1}, {"detect_index", 0}, {"detect_result", false}, {"picture_name", "p.jpg"}});
    EXPECT_EQ(good.status, 200);
    EXPECT_EQ(good.header(QStringLiteral("Content-Type")), QStringLiteral("image/jpeg"));
    EXPECT_EQ(good.body, jpeg);
    EXPECT_EQ(good.header(QStringLiteral("Device-ID")), QStringLiteral("SN-77"));

    struct Case {
        QJsonObject body;
        QString error;
    };
    const auto pic = [](QJsonValue cam, QJsonValue det, QJsonValue ok, QJsonValue name) {
        QJsonObject o{{"camera_index", cam}, {"detect_index", det}, {"detect_result", ok}, {"picture_name", name}};
        return o;
    };
    const QString bad = QStringLiteral("参数错误"), none = QStringLiteral("未查询到图片");
    const QList<Case> cases = {
        {pic(2, 0, false, "p.jpg"), bad},     // camera index = camera count
        {pic(-1, 0, false, "p.jpg"), bad},
        {pic(0, 2, false, "p.jpg"), bad},     // detection index = detection count
        {pic("1", 0, false, "p.jpg"), bad},   // not a number
        {QJsonObject{{"picture_name", "p.jpg"}}, bad},
        {pic(1, 0, true, "p.jpg"), none},     // the OK folder has none
        {pic(0, 0, true, "missing.jpg"), none},
        {pic(0, 0, true, "../../../PARAM.db"), none},
        {pic(0, 0, true, "../OK/q.jpg"), none},
        {pic(0, 0, true, "/etc/passwd"), none},
        {pic(0, 0, true, "..\\..\\PARAM.db"), none},
        {pic(0, 0, true, QStringLiteral("q.jpg") + QChar(0) + QStringLiteral(".png")), none},
        {pic(0, 0, true, ""), none},
        {pic(0, 0, true, ".."), none},
        {pic(0, 0, true, "link.jpg"), none},  // a link out of the tree
        {pic(0, 0, true, 5), none},
    };
    for (const Case& c : cases) {
        const Http h = call(QStringLiteral("get_detected_picture"), c.body);
        SCOPED_TRACE(js(c.body).toStdString());
        EXPECT_EQ(h.status, 200);
        EXPECT_EQ(h.json.value(QStringLiteral("result")).toObject(), QJsonObject({{"errorstring", c.error}}));
    }
    EXPECT_EQ(call(QStringLiteral("get_detected_picture"), pic(0, 0, true, "q.jpg")).body, QByteArray("ok picture"));
}

class HttpApiRecords : public HttpApi {
protected:
    void SetUp() override
    {
        HttpApi::SetUp();
        const QString u = QStringLiteral("未登录"), a = QStringLiteral("高级用户");
        auto row = [](const QString& t, const QString& who, const QString& what, const QString& type) {
            return QStringLiteral("'%1','%2','%3','%4'").arg(t, who, what, type);
        };
        makeLog(QStringLiteral("RECORD/2024-03-01.db"), {row("21.00.00", u, "before", "set"), row("22.30.00", u, "day1", "API")});
        makeLog(QStringLiteral("RECORD/2024-03-02.db"), {row("12.00.00", a, "day2", "set")});
        makeLog(QStringLiteral("RECORD/2024-03-03.db"), {row("00.30.00", u, "day3", "set"), row("02.00.00", a, "after", "set")});
        makeLog(QStringLiteral("RECORD/notadate.db"), {row("12.00.00", a, "never", "set")});
        makeLog(QStringLiteral("RECORD.db"), {row("09.00.00", a, "today", "operate")});
        state.db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("apiTestLog"));
        state.db.setDatabaseName(QStringLiteral("RECORD.db"));
        ASSERT_TRUE(state.db.open());
    }
    QStringList remarks(const QJsonObject& body)
    {
        const Http h = call(QStringLiteral("get_records"), body);
        EXPECT_EQ(h.status, 200);
        QStringList out;
        for (const QJsonValue& r : h.json.value(QStringLiteral("result")).toObject().value(QStringLiteral("record")).toArray())
            out << r.toArray().at(2).toString();
        return out;
    }
    static QJsonObject range(const QString& from, const QString& to)
    {
        return {{"datetime_start", from}, {"datetime_end", to}};
    }
};

TEST_F(HttpApiRecords, RowsOfEachDayOfTheRangeFromItsArchive)
{
    const Http h = call(QStringLiteral("get_records"), range("2024-03-01 22:00:00", "2024-03-03 01:00:00"));
    const QJsonArray rows = h.json.value(QStringLiteral("result")).toObject().value(QStringLiteral("record")).toArray();
    ASSERT_EQ(rows.size(), 3) << h.body.toStdString();
    EXPECT_EQ(rows.at(0).toArray(), QJsonArray({"2024-03-01 22:30:00", "未登录", "day1", "API"}));
    EXPECT_EQ(rows.at(1).toArray(), QJsonArray({"2024-03-02 12:00:00", "高级用户", "day2", "set"}));
    EXPECT_EQ(rows.at(2).toArray(), QJsonArray({"2024-03-03 00:30:00", "未登录", "day3", "set"}));
}

TEST_F(HttpApiRecords, FiltersOnOperatorAndKind)
{
    QJsonObject q = range("2024-03-01 00:00:00", "2024-03-03 23:59:59");
    EXPECT_EQ(remarks(q), QStringList({"before", "day1", "day2", "day3", "after"}));
    q.insert(QStringLiteral("operator"), QString());  // unlogged
    EXPECT_EQ(remarks(q), QStringList({"before", "day1", "day3"}));
    q.insert(QStringLiteral("operator"), QStringLiteral("all"));
    EXPECT_EQ(remarks(q), QStringList({"before", "day1", "day2", "day3", "after"}));
    q.insert(QStringLiteral("recordtype"), QStringLiteral("API"));
    EXPECT_EQ(remarks(q), QStringList({"day1"}));
    q.insert(QStringLiteral("recordtype"), QStringLiteral("all"));
    q.insert(QStringLiteral("operator"), QStringLiteral("高级用户"));
    EXPECT_EQ(remarks(q), QStringList({"day2", "after"}));
    // Today comes from the live log, whatever the archive folder holds.
    state.day = QDate(2024, 3, 2);
    EXPECT_EQ(remarks(range("2024-03-02 00:00:00", "2024-03-02 23:59:59")), QStringList({"today"}));
}

TEST_F(HttpApiRecords, HostileValuesMatchNothingAndChangeNothing)
{
    for (const char* key : {"operator", "recordtype"}) {
        for (const char* value : {"x' OR '1'='1", "'; DROP TABLE RECORD; --", "\" OR 1=1 --"}) {
            QJsonObject q = range("2024-03-01 00:00:00", "2024-03-03 23:59:59");
            q.insert(QLatin1String(key), QString::fromUtf8(value));
            EXPECT_TRUE(remarks(q).isEmpty()) << key << " " << value;
        }
    }
    EXPECT_EQ(rowCount(QStringLiteral("RECORD/2024-03-01.db")), 2);
    EXPECT_EQ(rowCount(QStringLiteral("RECORD/2024-03-02.db")), 1);
    EXPECT_EQ(rowCount(QStringLiteral("RECORD.db")), 1);
    // Nothing was appended to the time either.
    EXPECT_TRUE(remarks(range("2024-03-01 00:00:00' OR '1'='1", "2024-03-03 23:59:59")).isEmpty());
}

TEST_F(HttpApiRecords, BadTimesAndHugeRanges)
{
    for (const QJsonObject& q : {range("2024-03-01", "2024-03-03 23:59:59"), range("2024-03-01 00:00:00", ""),
                                 QJsonObject(), QJsonObject({{"datetime_start", 5}, {"datetime_end", 6}})}) {
        const Http h = call(QStringLiteral("get_records"), q);
        EXPECT_EQ(h.json.value(QStringLiteral("result")).toObject(), QJsonObject({{"errorstring", "错误的时间格式"}}))
            << js(q).toStdString();
    }
    // Years 0001 to 9999: only the days with a log are visited (five archived rows, today's one),
    // not 3.6 million days.
    const qint64 cpu = processCpuMs();
    const Http h = call(QStringLiteral("get_records"), range("0001-01-01 00:00:00", "9999-12-31 23:59:59"));
    EXPECT_EQ(h.json.value(QStringLiteral("result")).toObject().value(QStringLiteral("record")).toArray().size(), 6);
    EXPECT_LT(processCpuMs() - cpu, 1000) << "ms of CPU time";
    // An end before the start matches nothing.
    EXPECT_TRUE(remarks(range("2024-03-03 01:00:00", "2024-03-01 23:00:00")).isEmpty());
}

// The log is read beside the GUI thread a slice at a time: a day of more rows than a slice comes
// whole and in its order, and the live log stays writable meanwhile.
TEST_F(HttpApiRecords, ADayOfMoreRowsThanASliceComesWholeAndInOrder)
{
    {
        QSqlDatabase day = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("apiTestDay"));
        day.setDatabaseName(QStringLiteral("RECORD/2024-02-01.db"));
        ASSERT_TRUE(day.open());
        QSqlQuery q(day);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE RECORD (recordtime TEXT, recordpassword TEXT, remarks TEXT, recordtype TEXT)")));
        day.transaction();
        for (int i = 0; i < 4500; ++i)
            q.exec(QStringLiteral("INSERT INTO RECORD VALUES ('%1.%2.%3','未登录','r%4','set')")
                       .arg(i / 3600, 2, 10, QLatin1Char('0'))
                       .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(i % 60, 2, 10, QLatin1Char('0'))
                       .arg(i));
        ASSERT_TRUE(day.commit());
        day.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("apiTestDay"));
    const QStringList got = remarks(range("2024-02-01 00:00:00", "2024-02-01 23:59:59"));
    ASSERT_EQ(got.size(), 4500);
    EXPECT_EQ(got.first(), QStringLiteral("r0"));
    EXPECT_EQ(got.at(2000), QStringLiteral("r2000"));
    EXPECT_EQ(got.last(), QStringLiteral("r4499"));
    // The live log takes a row while a query of it may run.
    QSqlQuery insert(state.db);
    EXPECT_TRUE(insert.exec(QStringLiteral("INSERT INTO RECORD VALUES ('10.00.00','未登录','later','set')")));
}

// Clearing answers the empty envelope and leaves its row "API: 清除计数". A clear that changes the
// counts always leaves it; one of counts already 0 only within the peer's share of 10 rows a
// minute, and what was left out is told in one line once the minute has ended.
// A range of more rows than an answer carries: the first 100,000 in the log's order, and the
// "errorstring" that says so; a range of exactly 100,000 comes whole without it. The request is
// parsed and its rows read as the server's job does, here in the case's own thread: the job runs
// at the lowest priority, and a busy machine stretches its 100,000 rows past any reply wait
// (the pieces' way to the peer is the slice case's).
TEST_F(HttpApiRecords, ARangeOfMoreRowsThanAnAnswerCarriesGivesTheFirstAndSaysSo)
{
    auto fill = [](const QString& file, int first, int n) {
        const QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS RECORD (recordtime TEXT, recordpassword TEXT, remarks TEXT, recordtype TEXT);"
                                           "WITH RECURSIVE c(i) AS (SELECT ") + QString::number(first)
            + QStringLiteral(" UNION ALL SELECT i + 1 FROM c WHERE i < ") + QString::number(first + n - 1)
            + QStringLiteral(") INSERT INTO RECORD SELECT printf('%02d.%02d.%02d', i / 3600 % 24, i / 60 % 60, i % 60), '未登录', 'r' || i, 'set' FROM c;");
        QString error;
        mmtest::sqlShellText(file, sql, {}, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    };
    fill(QStringLiteral("RECORD/2024-02-01.db"), 0, 60000);
    fill(QStringLiteral("RECORD/2024-02-02.db"), 60000, 40000);
    CTask_FormData request;
    request.url = kPrefix + QStringLiteral("get_records");
    request.peer_ip = QStringLiteral("127.0.0.1");
    request.json = range("2024-02-01 00:00:00", "2024-02-02 23:59:59");
    const auto result = [&] {
        const HttpApiRoutes::Answer a = HttpApiRoutes::handle(request, state);
        EXPECT_EQ(a.kind, HttpApiRoutes::Answer::Records);
        const std::shared_ptr<const JsonPieces> text = HttpApiRoutes::recordRows(a.records);
        return text ? QJsonDocument::fromJson(text->whole()).object() : QJsonObject();
    };
    QJsonObject r = result();
    EXPECT_EQ(r.value(QStringLiteral("record")).toArray().size(), HttpApiRoutes::kMaxRecordRows);
    EXPECT_FALSE(r.contains(QStringLiteral("errorstring")));
    fill(QStringLiteral("RECORD/2024-02-02.db"), 100000, 1);
    r = result();
    const QJsonArray rows = r.value(QStringLiteral("record")).toArray();
    ASSERT_EQ(rows.size(), HttpApiRoutes::kMaxRecordRows);
    EXPECT_EQ(rows.first().toArray().at(2).toString(), QStringLiteral("r0"));
    EXPECT_EQ(rows.at(60000).toArray().at(2).toString(), QStringLiteral("r60000"));
    EXPECT_EQ(rows.last().toArray().at(2).toString(), QStringLiteral("r99999"));
    EXPECT_EQ(r.value(QStringLiteral("errorstring")).toString(), QStringLiteral("记录过多，只返回前100000条"));
}

// A records query whose connection goes before its answer (here closed by the server, its reply
// wait over) is read for nobody: it ends within the day it was reading, and its path is another
// connection's at once, not refused 503 while the abandoned query would have read on. Its days
// are held by a writer, so each day's read waits out its 2 s busy bound and fails.
TEST_F(HttpApiRecords, AQueryWhoseConnectionWentEndsAndLeavesItsPathToTheNext)
{
    constexpr int kDays = 20;
    QList<QSqlDatabase> writers;
    for (int d = 1; d <= kDays; ++d) {
        const QString file = QStringLiteral("RECORD/2024-02-%1.db").arg(d, 2, 10, QLatin1Char('0'));
        makeLog(file, {QStringLiteral("'12.00.00','未登录','held','set'")});
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder%1").arg(d));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.exec(QStringLiteral("BEGIN EXCLUSIVE;")).lastError().text().isEmpty());
        writers << db;
    }
    struct Release {
        QList<QSqlDatabase>& dbs;
        NetLimits saved = NetLimits::get();
        ~Release()
        {
            NetLimits::set(saved);
            QStringList names;
            for (QSqlDatabase& db : dbs) {
                names << db.connectionName();
                db.exec(QStringLiteral("ROLLBACK;"));
                db.close();
            }
            dbs.clear();
            for (const QString& n : names)
                QSqlDatabase::removeDatabase(n);
        }
    } release{writers};
    NetLimits limits = NetLimits::get();
    limits.replyWaitMs = 1000;
    NetLimits::set(limits);
    PeerQuota::logLines().reset();
    mmtest::LogLines log;
    const auto locked = [&] { return log.count(QStringLiteral("database is locked")); };

    const Http gone = call(QStringLiteral("get_records"), range("2024-02-01 00:00:00", "2024-02-20 23:59:59"));
    EXPECT_EQ(gone.status, 0) << "closed unanswered: " << gone.head.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("closed: request unanswered")), 1) << log.lines().join('\n').toStdString();
    const int readBeforeItWent = locked();

    const Http next = call(QStringLiteral("get_records"), range("2024-03-01 22:00:00", "2024-03-03 01:00:00"));
    EXPECT_EQ(next.status, 200) << next.head.toStdString();
    EXPECT_EQ(next.json.value(QStringLiteral("result")).toObject().value(QStringLiteral("record")).toArray().size(), 3);

    // Ended: the day being read when the connection went is the last it read.
    ASSERT_TRUE(mmtest::waitUntil([&] { return log.count(QStringLiteral("stopped: its connection is gone")) == 1; }, 60000))
        << log.lines().join('\n').toStdString();
    EXPECT_LE(locked(), readBeforeItWent + 1) << "days read for nobody";
}

TEST_F(HttpApi, ClearingTheCountsLeavesARowPerChangeAndThePeersShare)
{
    mmtest::LogLines log;
    const QPair<QString, QString> row{QStringLiteral("API: 清除计数"), QStringLiteral("API")};
    state.c.allNum[0] = 5;
    const Http h = call(QStringLiteral("set_clear_curcount"));
    EXPECT_EQ(h.status, 200);
    EXPECT_EQ(h.body, QByteArray("{\"code\":0,\"msg\":\"OK\",\"result\":{}}"));
    EXPECT_EQ(state.cleared, 1);
    EXPECT_EQ(state.rows, (QList<QPair<QString, QString>>{row}));
    for (int k = 0; k < 14; ++k)
        EXPECT_EQ(call(QStringLiteral("set_clear_curcount")).status, 200);
    EXPECT_EQ(state.cleared, 15);
    EXPECT_EQ(state.rows.size(), 11) << "the change, then ten within the share";
    struct Counted {
        const char* what;
        std::function<void(HttpApiState::Counters&)> set;
    };
    const Counted changes[] = {
        {"NG inspections of a camera", [](HttpApiState::Counters& c) { c.failNum[3] = 1; }},
        {"cycles of a camera", [](HttpApiState::Counters& c) { c.allCycleNum[7] = 2; }},
        {"NG cycles of a camera", [](HttpApiState::Counters& c) { c.failCycleNum[1] = 1; }},
        {"NG inspections of any camera", [](HttpApiState::Counters& c) { c.syncNGNum = 4; }},
        {"NG cycles of any camera", [](HttpApiState::Counters& c) { c.syncNGCycleNum = 1; }},
    };
    for (const Counted& c : changes) {
        const int before = state.rows.size();
        c.set(state.c);
        EXPECT_EQ(call(QStringLiteral("set_clear_curcount")).status, 200);
        EXPECT_EQ(state.rows.size(), before + 1) << c.what;
    }
    EXPECT_EQ(log.count(QStringLiteral("operation-log row(s)")), 0);
    Clock::advanceMs(PeerQuota::kWindowMs + 1000);
    EXPECT_EQ(call(QStringLiteral("set_clear_curcount")).status, 200);
    EXPECT_EQ(state.rows.size(), 17) << "a new minute, a new share";
    EXPECT_EQ(log.count(QStringLiteral("[net] 127.0.0.1: 4 operation-log row(s) of API commands left out in the last")), 1)
        << log.lines().join('\n').toStdString();
}

// The clock is set by date and hwclock off the GUI thread: other routes answer meanwhile, the
// path itself is busy until both ended, then the one reply and the one log row.
TEST_F(HttpApi, LocalClockThroughDateAndHwclock)
{
    const QString log = mmtest::programDir() + QStringLiteral("/clock.log");
    mmtest::installStandIn(QStringLiteral("date"),
                           QStringLiteral("#!/bin/sh\necho \"date $*\" >> %1\nsleep 2.5\n").arg(log).toUtf8());
    mmtest::installStandIn(QStringLiteral("hwclock"), QStringLiteral("#!/bin/sh\necho \"hwclock $*\" >> %1\n").arg(log).toUtf8());
    CommandRunner::instance().setMode(CommandRunner::Mode::Real);

    Curl first(server->port, QStringLiteral("set_localclock"), js({{"datetime", "2024-03-01 08:00:00"}}));
    ASSERT_TRUE(mmtest::waitUntil([&] { return QFile::exists(log); }, 5000));
    const Http other = call(QStringLiteral("get_product_infos"));
    EXPECT_EQ(other.status, 200);
    // An order, not a time: the other route was answered while date still ran (hwclock follows it).
    EXPECT_FALSE(mmtest::readFile(log).contains("hwclock")) << "the GUI thread waited for the clock";
    const Http second = call(QStringLiteral("set_localclock"), {{"datetime", "2024-03-01 09:00:00"}});
    EXPECT_EQ(second.status, 503);
    EXPECT_EQ(second.json.value(QStringLiteral("msg")).toString(), QStringLiteral("服务器忙碌中"));
    const Http done = first.wait();
    EXPECT_EQ(done.status, 200);
    EXPECT_EQ(done.json.value(QStringLiteral("result")).toObject(), QJsonObject({{"result", "success"}}));
    EXPECT_EQ(mmtest::readFile(log), QByteArray("date -s 2024-03-01 08:00:00\nhwclock --systohc\n"));
    ASSERT_EQ(state.rows.size(), 1);
    EXPECT_EQ(state.rows.at(0), qMakePair(QStringLiteral("API: 修改系统时间,2024-03-01 08:00:00"), QStringLiteral("API")));

    // Free again; texts that do not round-trip are refused and run nothing.
    QFile::remove(log);
    for (const QJsonObject& q : {QJsonObject({{"datetime", "2024-03-01 8:00:00"}}), QJsonObject({{"datetime", "2024-1-5 10:00:00"}}),
                                 QJsonObject({{"datetime", "2024-03-01 08:00:00; reboot"}}), QJsonObject()}) {
        const Http h = call(QStringLiteral("set_localclock"), q);
        EXPECT_EQ(h.json.value(QStringLiteral("result")).toObject(), QJsonObject({{"result", "时间格式错误"}})) << js(q).toStdString();
    }
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_EQ(state.rows.size(), 1);
}

// A change of the appliance's state is always logged: a peer that has spent its share of rows on
// clears of counts already 0 (12 of them, 10 logged) still leaves the row of its clock change.
TEST_F(HttpApi, AClockChangeIsLoggedWhateverRowsItsPeerSpentBefore)
{
    const QString log = mmtest::programDir() + QStringLiteral("/clock.log");
    mmtest::installStandIn(QStringLiteral("date"), QStringLiteral("#!/bin/sh\necho \"date $*\" >> %1\n").arg(log).toUtf8());
    mmtest::installStandIn(QStringLiteral("hwclock"), QStringLiteral("#!/bin/sh\n").toUtf8());
    CommandRunner::instance().setMode(CommandRunner::Mode::Real);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(call(QStringLiteral("set_clear_curcount")).status, 200);
    EXPECT_EQ(state.rows.size(), 10) << "no-ops are logged within the peer's share";
    const Http h = call(QStringLiteral("set_localclock"), {{"datetime", "2024-03-01 08:00:00"}});
    EXPECT_EQ(h.status, 200);
    EXPECT_EQ(mmtest::readFile(log), QByteArray("date -s 2024-03-01 08:00:00\n"));
    ASSERT_EQ(state.rows.size(), 11) << "the clock changed and no row says so";
    EXPECT_EQ(state.rows.last(), qMakePair(QStringLiteral("API: 修改系统时间,2024-03-01 08:00:00"), QStringLiteral("API")));
}

// A body whose object names a key twice means two things; Qt's parser also lost memory on it
// for good. It is refused like any malformed body (400, the same reply), the handler runs
// nothing, and the server goes on answering.
TEST_F(HttpApi, RepeatedKeyBodyIsRefusedAsMalformedAndServingGoesOn)
{
    const QString log = mmtest::programDir() + QStringLiteral("/clock.log");
    mmtest::installStandIn(QStringLiteral("date"), QStringLiteral("#!/bin/sh\necho \"date $*\" >> %1\n").arg(log).toUtf8());
    mmtest::installStandIn(QStringLiteral("hwclock"), QStringLiteral("#!/bin/sh\necho \"hwclock $*\" >> %1\n").arg(log).toUtf8());
    CommandRunner::instance().setMode(CommandRunner::Mode::Real);

    const Http malformed = callRaw(QStringLiteral("set_localclock"), R"({"datetime":,})");
    EXPECT_EQ(malformed.status, 400);
    EXPECT_EQ(malformed.body, QByteArray(R"({"code":-1,"msg":"json error: illegal value","result":{}})"));
    for (const QByteArray& body :
         {QByteArray(R"({"datetime":{"x":[1]},"datetime":"2024-03-01 08:00:00"})"),
          QByteArray(R"({"datetime":"2024-03-01 08:00:00","\u0064atetime":"2024-03-01 09:00:00"})"),
          QByteArray(R"({"datetime":"2024-03-01 08:00:00","x":{"a":[1],"a":{}}})")}) {
        const Http h = callRaw(QStringLiteral("set_localclock"), body);
        EXPECT_EQ(h.status, malformed.status) << body.toStdString();
        EXPECT_EQ(h.body, malformed.body) << body.toStdString();
    }
    EXPECT_FALSE(QFile::exists(log)) << mmtest::readFile(log).toStdString();
    EXPECT_TRUE(state.rows.isEmpty());

    const Http other = call(QStringLiteral("get_product_infos"));
    EXPECT_EQ(other.status, 200);
    const Http set = callRaw(QStringLiteral("set_localclock"), R"({"datetime":"2024-03-01 08:00:00","x":{"a":[1]},"y":{"a":{}}})");
    EXPECT_EQ(set.status, 200);
    EXPECT_EQ(set.json.value(QStringLiteral("result")).toObject(), QJsonObject({{"result", "success"}}));
    EXPECT_EQ(mmtest::readFile(log), QByteArray("date -s 2024-03-01 08:00:00\nhwclock --systohc\n"));
}

TEST_F(HttpApi, SubscriberRegistrationStoredAndExpiresAfterAnHour)
{
    const qint64 t0 = 1700000000000;
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(t0));
    const QJsonArray list{QJsonObject{{"subscriber_ip", "10.1.2.3"}, {"subscriber_port", 9000}, {"subscriber_topic", "detected_info"}},
                          QJsonObject{{"subscriber_ip", "10.1.2.4"}, {"subscriber_port", 9001}, {"subscriber_topic", "other"}},
                          QJsonObject{{"subscriber_ip", "10.1.2.5"}, {"subscriber_topic", "detected_picture"}},
                          QJsonObject{{"subscriber_ip", "10.1.2.6"}, {"subscriber_port", "80"}, {"subscriber_topic", "detected_picture"}},
                          5};
    const Http h = call(QStringLiteral("subscriber_baseinfo"), {{"subscriber", list}});
    EXPECT_EQ(h.json.value(QStringLiteral("result")).toObject(),
              QJsonObject({{"subscribe_result", QJsonArray({"10.1.2.3;9000;detected_info", "10.1.2.6;0;detected_picture"})}}));
    server->registry.flush();  // the file is written beside the GUI thread
    QSettings ini(net->workspace + QStringLiteral("subscriber.ini"), QSettings::IniFormat);
    const QVariantMap stored = ini.value(QStringLiteral("subscriber_groups")).toMap();
    EXPECT_EQ(stored.keys(), QStringList({"10.1.2.3;9000;detected_info", "10.1.2.6;0;detected_picture"}));
    EXPECT_EQ(stored.value(QStringLiteral("10.1.2.3;9000;detected_info")).toLongLong(), t0);

    // Kept over a restart of the server.
    server->init();
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(t0 + SubscriberRegistry::kLifeMs));
    ASSERT_EQ(server->getSubscriber_FromTopic(QStringLiteral("detected_info")).size(), 1);
    EXPECT_EQ(server->getSubscriber_FromTopic(QStringLiteral("detected_picture")).value(0).port, 0);
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(t0 + SubscriberRegistry::kLifeMs + 1));
    EXPECT_TRUE(server->getSubscriber_FromTopic(QStringLiteral("detected_info")).isEmpty());
    server->registry.flush();
    QSettings after(net->workspace + QStringLiteral("subscriber.ini"), QSettings::IniFormat);
    EXPECT_TRUE(after.value(QStringLiteral("subscriber_groups")).toMap().isEmpty());

    for (const QJsonObject& q : {QJsonObject(), QJsonObject({{"subscriber", "x"}}), QJsonObject({{"subscriber", QJsonObject()}})}) {
        const Http bad = call(QStringLiteral("subscriber_baseinfo"), q);
        EXPECT_EQ(bad.status, 200);
        EXPECT_EQ(bad.json.value(QStringLiteral("result")).toObject(), QJsonObject({{"errorstring", "参数错误"}}));
    }
}

TEST_F(HttpApi, ProductionCountAnswersSeriesOrAnError)
{
    const int savedCameras = numCamera, savedDetects = gDNum;
    numCamera = 2;
    gDNum = 2;
    CountGroup g;
    ResStatisticsParam::initStuCountGroup(g, QStringLiteral("default"));
    numCamera = savedCameras;
    gDNum = savedDetects;
    g.summary.summary.OK[2] = 7;
    g.summary.summary.NG[2] = 1;
    CountGroupList l;
    l.date = QStringLiteral("2024-05-01");
    l.groups.append(g);
    QDir().mkpath(QStringLiteral("ResStatistics"));
    ASSERT_TRUE(StatsDayFile::writeDayFile(QStringLiteral("ResStatistics/2024-05-01.db"), ResStatisticsParam::StuCountToJson(l)));

    const Http h = call(QStringLiteral("production_count_bytime"),
                        {{"starttime", "2024-05-01 10:30:00"}, {"finishtime", "2024-05-01 12:10:00"}});
    EXPECT_EQ(h.status, 200);
    EXPECT_EQ(h.header(QStringLiteral("Device-ID")), QStringLiteral("SN-77"));
    const QJsonObject r = h.json.value(QStringLiteral("result")).toObject();
    EXPECT_EQ(r.value(QStringLiteral("detect_all")).toArray(), QJsonArray({8, 0, 0}));
    EXPECT_EQ(r.value(QStringLiteral("detect_ng")).toArray(), QJsonArray({1, 0, 0}));
    EXPECT_EQ(r.value(QStringLiteral("detect_all_detail")).toArray().size(), 2);
    EXPECT_EQ(r.value(QStringLiteral("every_detect")).toArray().size(), 2);
    EXPECT_EQ(r.value(QStringLiteral("device_sn")).toString(), QStringLiteral("SN-77"));
    EXPECT_EQ(r.value(QStringLiteral("device_id")).toString(), QStringLiteral("press7"));

    struct Case {
        QJsonObject body;
        QString error;
    };
    const QList<Case> cases = {
        {QJsonObject(), "参数错误"},
        {QJsonObject({{"starttime", "2024-05-01 10:30:00"}}), "参数错误"},
        {QJsonObject({{"starttime", 1}, {"finishtime", "2024-05-01 12:10:00"}}), "参数错误"},
        {QJsonObject({{"starttime", "yesterday"}, {"finishtime", "2024-05-01 12:10:00"}}), "错误的时间格式"},
        {QJsonObject({{"starttime", "2024-05-01 10:30:00"}, {"finishtime", "2024-05-01"}}), "错误的时间格式"},
        {QJsonObject({{"starttime", "0001-01-01 00:00:00"}, {"finishtime", "9999-12-31 23:59:59"}}), "参数错误"},
        {QJsonObject({{"starttime", "2024-01-01 00:00:00"}, {"finishtime", "2025-01-02 00:00:00"}}), "参数错误"},
    };
    for (const Case& c : cases) {
        const qint64 cpu = processCpuMs();
        const Http e = call(QStringLiteral("production_count_bytime"), c.body);
        EXPECT_EQ(e.status, 200);
        EXPECT_LT(processCpuMs() - cpu, 1000) << "ms of CPU time: a range refused before it is counted";
        EXPECT_EQ(e.json.value(QStringLiteral("result")).toObject(), QJsonObject({{"errorstring", c.error}})) << js(c.body).toStdString();
    }
    // A body that is no JSON is answered too (by the transport).
    const Http raw = callRaw(QStringLiteral("production_count_bytime"), "not json");
    EXPECT_NE(raw.status, 0) << raw.head.toStdString();
}

} // namespace

namespace {

QString apiScript(const char* name)
{
    return mmtest::sourceDir() + QStringLiteral("/tests/netsvc/api/") + QLatin1String(name);
}

// Runs a python3 peer of the server (events served meanwhile); its output lines.
QStringList peer(const QStringList& args, int timeoutMs = 60000)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), args);
    EXPECT_TRUE(p.waitForStarted(5000));
    EXPECT_TRUE(mmtest::waitUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Requests of a path that were on their way before its job (the count query, the clock) started
// are served in turn once it replied; only what arrives while it runs is refused 503.
TEST_F(HttpApi, RequestsQueuedBeforeAJobOfTheirPathAreServedInTurn)
{
    mmtest::installStandIn(QStringLiteral("date"), "#!/bin/sh\nsleep 0.3\n");
    mmtest::installStandIn(QStringLiteral("hwclock"), "#!/bin/sh\n");
    CommandRunner::instance().setMode(CommandRunner::Mode::Real);
    const struct {
        const char* route;
        QJsonObject body;
    } cases[] = {
        {"production_count_bytime", {{"starttime", "2024-05-01 10:30:00"}, {"finishtime", "2024-05-01 12:10:00"}}},
        {"set_localclock", {{"datetime", "2024-03-01 08:00:00"}}},
        {"get_records", {{"datetime_start", "2024-03-01 00:00:00"}, {"datetime_end", "2024-03-03 23:59:59"}}},
        {"get_product_infos", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        const QString body = mmtest::writeFile(QStringLiteral("pipelined.json"), js(c.body));
        const QString arg = kPrefix + QLatin1String(c.route) + QLatin1Char('=') + body;
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {apiScript("pipelined.py"), QString::number(server->port), arg, arg, arg});
        ASSERT_TRUE(p.waitForStarted(5000));
        // This thread (the server's) stands still until all three are on their way to it, as
        // when the cycle holds it: the three reach the dispatcher before the first one starts.
        ASSERT_TRUE(p.waitForReadyRead(10000));
        ASSERT_EQ(p.readLine().trimmed(), QByteArray("sent"));
        QThread::msleep(300);
        ASSERT_TRUE(mmtest::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(p.readAllStandardOutput().trimmed(), QByteArray("200 200 200"));
    }
    EXPECT_EQ(state.rows.size(), 3) << "each clock request set the clock once";
}

// Requests pipelined on one connection behind its own running job, whatever their path, reach the
// dispatcher while the job runs: each is served after the one before, all answered 200 in order.
TEST_F(HttpApi, RequestsOfAConnectionBehindItsOwnJobAreServedInOrder)
{
    const QString log = mmtest::programDir() + QStringLiteral("/clock.log");
    mmtest::installStandIn(QStringLiteral("date"), QStringLiteral("#!/bin/sh\nsleep 0.3\necho \"date $*\" >> %1\n").arg(log).toUtf8());
    mmtest::installStandIn(QStringLiteral("hwclock"), "#!/bin/sh\n");
    CommandRunner::instance().setMode(CommandRunner::Mode::Real);
    state.c.allNum[0] = 3;
    const QString clock = kPrefix + QStringLiteral("set_localclock=") + mmtest::writeFile(QStringLiteral("clock.json"), R"({"datetime":"2024-03-01 08:00:00"})");
    const QString later = kPrefix + QStringLiteral("set_localclock=") + mmtest::writeFile(QStringLiteral("later.json"), R"({"datetime":"2024-03-01 09:00:00"})");
    const QString products = kPrefix + QStringLiteral("get_product_infos=-");
    const QString clear = kPrefix + QStringLiteral("set_clear_curcount=-");
    EXPECT_EQ(peer({apiScript("pipelined.py"), QString::number(server->port), "--repeat", "2", "--gap-ms", "100", clock, products, clear, later}),
              (QStringList{"sent", "2 of 2 connections answered 200 in order; statuses 200:8"}));
    EXPECT_EQ(mmtest::readFile(log), QByteArray("date -s 2024-03-01 08:00:00\ndate -s 2024-03-01 09:00:00\n"
                                                "date -s 2024-03-01 08:00:00\ndate -s 2024-03-01 09:00:00\n"));
    EXPECT_EQ(state.cleared, 2);
}

// No route takes a body larger than 64 KiB: it is answered 413 before a byte of it is parsed,
// and the connection goes on with the next request.
TEST_F(HttpApi, ABodyAboveTheBoundIs413AndTheConnectionGoesOn)
{
    const QString small = mmtest::writeFile(QStringLiteral("small.json"), "{}");
    const QString products = kPrefix + QStringLiteral("get_product_infos=") + small;
    for (int size : {HttpApiServer::kMaxBodyBytes + 1, 19 * 1024 * 1024}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(peer({apiScript("pipelined.py"), QString::number(server->port), "--big", QString::number(size), products}),
                  (QStringList{"sent", "413 200"}));
    }
    EXPECT_TRUE(server->registry.subscriber_groups.isEmpty());
    // Up to the bound a body is taken.
    QJsonArray list;
    QByteArray body;
    for (int i = 0; body.size() < HttpApiServer::kMaxBodyBytes - 200; ++i) {
        list.append(QJsonObject{{"subscriber_ip", "10.0.0.1"}, {"subscriber_port", i}, {"subscriber_topic", "x"}});
        body = js({{"subscriber", list}});
    }
    // Padded to the bound exactly it is taken; one byte more is refused.
    body += QByteArray(HttpApiServer::kMaxBodyBytes - body.size(), ' ');
    EXPECT_EQ(callRaw(QStringLiteral("subscriber_baseinfo"), body).status, 200) << body.size();
    EXPECT_EQ(callRaw(QStringLiteral("subscriber_baseinfo"), body + ' ').status, 413) << body.size() + 1;
}

// One address holds its share of the registry (16 keys) and is told that the rest were not taken,
// in its answer and in one log line per request; four addresses fill the registry, and a fifth is
// still taken at the cost of the oldest entry of one that holds the most.
TEST_F(HttpApi, EveryAddressGetsItsShareOfTheRegistry)
{
    mmtest::LogLines log;
    auto entries = [](const char* ip, int n) {
        QJsonArray a;
        for (int i = 0; i < n; ++i)
            a.append(QJsonObject{{"subscriber_ip", ip}, {"subscriber_port", 20000 + i}, {"subscriber_topic", "detected_info"}});
        return QJsonObject{{"subscriber", a}};
    };
    auto from = [&](const char* address, const QJsonObject& body) {
        return Curl(server->port, QStringLiteral("subscriber_baseinfo"), js(body), QLatin1String(address)).wait();
    };
    Http h = from("127.0.0.1", entries("10.0.0.1", 64));
    QJsonObject r = h.json.value(QStringLiteral("result")).toObject();
    EXPECT_EQ(r.value(QStringLiteral("subscribe_result")).toArray().size(), SubscriberRegistry::kMaxKeysPerPeer);
    EXPECT_EQ(r.value(QStringLiteral("errorstring")).toString(), QStringLiteral("订阅已满"));
    EXPECT_EQ(log.count(QStringLiteral("[Subscriber] registry full for 127.0.0.1")), 1) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("48 new key(s) skipped")), 1);
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        h = from(address, entries(address, 16));
        EXPECT_FALSE(h.json.value(QStringLiteral("result")).toObject().contains(QStringLiteral("errorstring"))) << address;
    }
    ASSERT_EQ(server->registry.subscriber_groups.size(), SubscriberRegistry::kMaxKeys);
    h = from("127.0.0.5", entries("127.0.0.5", 1));
    r = h.json.value(QStringLiteral("result")).toObject();
    EXPECT_FALSE(r.contains(QStringLiteral("errorstring")));
    EXPECT_TRUE(r.value(QStringLiteral("subscribe_result")).toArray().contains(QStringLiteral("127.0.0.5;20000;detected_info")));
    EXPECT_EQ(server->registry.subscriber_groups.size(), SubscriberRegistry::kMaxKeys);
}

// Whatever a peer sends to the registration, within the bound or beyond it, the GUI thread (the
// server's) never stands still 100 ms of its own, and every body gets an answer.
TEST_F(HttpApi, HostileSubscriberBodiesNeverHoldTheGuiThread)
{
    // The address's share taken first: the costly case of every new key being refused.
    QJsonArray many;
    for (int i = 0; i < SubscriberRegistry::kMaxKeys; ++i)
        many.append(QJsonObject{{"subscriber_ip", "10.0.0.1"}, {"subscriber_port", 20000 + i}, {"subscriber_topic", "detected_info"}});
    call(QStringLiteral("subscriber_baseinfo"), {{"subscriber", many}});
    mmtest::ThreadTicks ticks;
    ticks.start();
    const QStringList answers = peer({apiScript("hostilebodies.py"), QString::number(server->port), "60", "40",
                                      QString::number(HttpApiServer::kMaxBodyBytes)}, 120000);
    const QStringList beyond = peer({apiScript("hostilebodies.py"), QString::number(server->port), "61", "6",
                                     QString::number(4 * 1024 * 1024)}, 120000);
    ticks.stop();
    ASSERT_EQ(answers.size(), 40);
    for (const QString& a : answers + beyond) {
        const QString status = a.section(QLatin1Char(' '), 2);
        const int size = a.section(QLatin1Char(' '), 0, 0).toInt();
        EXPECT_TRUE(status == (size > HttpApiServer::kMaxBodyBytes ? QStringLiteral("413") : status)) << a.toStdString();
        EXPECT_TRUE(status == "200" || status == "400" || status == "413") << a.toStdString();
    }
    // The handlers' work on the bodies, not how long a loaded machine kept the thread off a core.
    EXPECT_LT(ticks.longestCpuInGap(), 100) << ticks.cpuGapText();
    EXPECT_EQ(server->registry.subscriber_groups.size(), SubscriberRegistry::kMaxKeysPerPeer) << "one address's share";
}

// Out of descriptors, the server's accept fails and Qt stops accepting for good; a second later
// the server listens anew, so the API answers once descriptors are free. (The test runs in a child
// process of its own: the limit stays there.)
TEST_F(HttpApi, AcceptingGoesOnOnceDescriptorsAreFreeAgain)
{
    MM_IN_OWN_NETNS();
    mmtest::LogLines log;
    QString why;
    ASSERT_TRUE(periph::connectWhileExhausted(server->port, log, &why)) << why.toStdString();
    EXPECT_EQ(call(QStringLiteral("get_product_infos")).status, 200);
    // On its fresh socket the server accepts on without stopping again.
    const int failures = log.count(QStringLiteral("accepting a connection failed"));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(call(QStringLiteral("get_product_infos")).status, 200);
    EXPECT_EQ(log.count(QStringLiteral("accepting a connection failed")), failures);
}
