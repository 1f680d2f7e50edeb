// The HTTP API of the running appliance on port 10100, through curl in the test's own network
// namespace: every route and its errors, hostile input, the clock through stand-ins of date and
// hwclock, the subscriber file, counts from day files the statistics code wrote.
#include "apicurl.h"

#include "core/globals.h"
#include "stats/countgroup.h"
#include "stats/resstatisticsparam.h"
#include "stats/statsdayfile.h"
#include "support/appliance.h"
#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

using apicurl::CurlRun;
using apicurl::Http;
using apicurl::curl;

// Runs the sqlite3 command-line tool on the file, making its folder first because sqlite3 creates
// a missing database but not a missing folder. The assertions return from this helper only: a
// failed statement marks the test as failed, but the caller goes on.
void sqlite(const QString& file, const QString& sql)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, sql});
    ASSERT_TRUE(p.waitForFinished(10000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// The "result" object of an answered error. Cases compare the whole object with it, so a further
// key beside "errorstring" fails them too.
QJsonObject errorString(const QString& text)
{
    return QJsonObject{{"errorstring", text}};
}

// The appliance with two cameras and the API switched on (or off).
void startAppliance(mmtest::Appliance& app, bool api)
{
    app.options.cameras = 2;
    // Prepares the folder and the configuration but does not launch the process. The caller calls
    // app.start() itself, so whatever it puts under app.path() in between is there when the
    // appliance comes up.
    app.prepare();
    mmtest::writeFile(app.path(QStringLiteral("cnt_net/config.json")),
                      QJsonDocument(QJsonObject{{"devicename", "press7"}, {"device_workapifunc", api}}).toJson());
}

TEST(HttpApiE2E, SwitchedOffEveryRouteIs403AndUnknownPaths404)
{
    mmtest::Appliance app;
    startAppliance(app, false);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    // The network services start after the ready row; the notification is the start-up's last step.
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    // The routes are listed by hand, so a new route is covered here only once its name is added.
    for (const char* route : {"get_product_infos", "production_count_bytime", "get_last_detectinfo", "get_detected_picture",
                              "get_records", "set_clear_curcount", "set_localclock", "subscriber_baseinfo"}) {
        const Http h = curl(QLatin1String(route));
        // The whole status line is compared, since the reason phrase stays "OK" even with status
        // 403.
        EXPECT_EQ(h.head.left(h.head.indexOf("\r\n")), QByteArray("HTTP/1.1 403 OK")) << route;
        EXPECT_EQ(h.body, QStringLiteral("{\"code\":0,\"msg\":\"未启用API服务\",\"result\":{}}").toUtf8()) << route;
        EXPECT_TRUE(h.header(QStringLiteral("Device-ID")).isEmpty()) << route;
    }
    // With the API off an unknown path is still told apart from a refused one: 404, not 403.
    const Http none = curl(QStringLiteral("nothing"));
    EXPECT_EQ(none.status, 404);
}

// One appliance serves all the steps, and their order counts: archives, statistics and the picture
// are laid down before the start, and the report is asked for while no cycle has run.
TEST(HttpApiE2E, EveryRouteOfTheRunningAppliance)
{
    mmtest::Appliance app;
    const QString standins = mmtest::programDir() + QStringLiteral("/standins");
    const QString clockLog = mmtest::programDir() + QStringLiteral("/clock.log");
    // Logs its arguments and changes no clock. The line is written before the two-second sleep, so
    // the log file's appearance means that date is still running; the busy checks at the end rely
    // on that window.
    mmtest::installStandIn(QStringLiteral("date"), QStringLiteral("#!/bin/sh\necho \"date $*\" >> %1\nsleep 2\n").arg(clockLog).toUtf8());
    mmtest::installStandIn(QStringLiteral("hwclock"), QStringLiteral("#!/bin/sh\necho \"hwclock $*\" >> %1\n").arg(clockLog).toUtf8());
    app.options.env.insert(QStringLiteral("MM_STANDIN_DIR"), standins);
    app.options.env.insert(QStringLiteral("PATH"), standins + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    startAppliance(app, true);

    // Three days of operation-log archives made with sqlite3.
    const QString table = QStringLiteral("CREATE TABLE RECORD (recordtime TEXT, recordpassword TEXT, remarks TEXT, recordtype TEXT);");
    // The log stores times with dots and without a date; the API answers "2024-03-01 22:30:00",
    // the day coming from the archive's file name.
    sqlite(app.path(QStringLiteral("RECORD/2024-03-01.db")),
           table + QStringLiteral("INSERT INTO RECORD VALUES ('21.00.00','未登录','before','set'),('22.30.00','未登录','day1','API');"));
    sqlite(app.path(QStringLiteral("RECORD/2024-03-02.db")), table + QStringLiteral("INSERT INTO RECORD VALUES ('12.00.00','高级用户','day2','set');"));
    sqlite(app.path(QStringLiteral("RECORD/2024-03-03.db")),
           table + QStringLiteral("INSERT INTO RECORD VALUES ('00.30.00','未登录','day3','set'),('02.00.00','高级用户','after','set');"));
    // A statistics day written by the statistics code.
    {
        // The group is built with both globals at 2, matching the appliance's two cameras. They
        // belong to this whole test process, so they are put back at once.
        const int savedCameras = numCamera, savedDetects = gDNum;
        numCamera = 2;
        gDNum = 2;
        CountGroup g;
        ResStatisticsParam::initStuCountGroup(g, QStringLiteral("default"));
        numCamera = savedCameras;
        gDNum = savedDetects;
        // Slot 2 is the first one the 10:30 query below reads; its 7 OK and 1 NG give the expected
        // total of 8.
        g.summary.summary.OK[2] = 7;
        g.summary.summary.NG[2] = 1;
        CountGroupList l;
        l.date = QStringLiteral("2024-05-01");
        l.groups.append(g);
        QDir().mkpath(app.path(QStringLiteral("ResStatistics")));
        ASSERT_TRUE(StatsDayFile::writeDayFile(app.path(QStringLiteral("ResStatistics/2024-05-01.db")), ResStatisticsParam::StuCountToJson(l)));
    }
    // The length is given because the data holds a zero byte: without it the array would end after
    // 17 of the 22 bytes.
    const QByteArray jpeg("\xff\xd8\xff\xe0 e2e picture \x00\x01 \xff\xd9", 22);
    // Folder numbers count from 1 and request indices from 0: camera2/detect1/NG is camera_index
    // 1, detect_index 0, detect_result false.
    mmtest::writeFile(app.path(QStringLiteral("alarmimage/camera2/detect1/NG/2024-03-01_08.00.00.000.jpg")), jpeg);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    // The network services start after the ready row; the notification is the start-up's last step.
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));

    // Product state with two cameras.
    Http h = curl(QStringLiteral("get_product_infos"));
    ASSERT_EQ(h.status, 200) << h.head.toStdString();
    EXPECT_FALSE(h.header(QStringLiteral("Device-ID")).isEmpty());
    EXPECT_EQ(h.header(QStringLiteral("Access-Control-Allow-Origin")), QStringLiteral("*"));
    EXPECT_EQ(h.result().value(QStringLiteral("camera_count")).toInt(), 2);
    EXPECT_EQ(h.result().value(QStringLiteral("device_id")).toString(), QStringLiteral("press7"));
    EXPECT_EQ(h.result().value(QStringLiteral("detect_all_detail")).toArray().size(), 2);

    // No cycle yet.
    h = curl(QStringLiteral("get_last_detectinfo"));
    EXPECT_EQ(h.status, 403);
    // A switched-off API answers 403 as well; the message tells the two cases apart.
    EXPECT_EQ(h.json.value(QStringLiteral("msg")).toString(), QStringLiteral("获取列表为空，需要先检测后获取信息。"));

    // Pictures.
    h = curl(QStringLiteral("get_detected_picture"),
             {{"camera_index", 1}, {"detect_index", 0}, {"detect_result", false}, {"picture_name", "2024-03-01_08.00.00.000.jpg"}});
    EXPECT_EQ(h.header(QStringLiteral("Content-Type")), QStringLiteral("image/jpeg"));
    EXPECT_EQ(h.body, jpeg);
    // With two cameras the valid indices are 0 and 1, so 2 is a parameter error and no file is
    // looked for.
    EXPECT_EQ(curl(QStringLiteral("get_detected_picture"), {{"camera_index", 2}, {"detect_index", 0}, {"picture_name", "x.jpg"}}).result(),
              errorString(QStringLiteral("参数错误")));
    // Here the indices are valid and only the name is bad. Four levels up from
    // alarmimage/camera2/detect1/NG is the appliance's own folder. A climbing path, an absolute
    // path and a name with a zero character get the same answer as a missing file.
    for (const QString& name : {QStringLiteral("missing.jpg"), QStringLiteral("../../../../PARAM.db"), QStringLiteral("/etc/passwd"),
                                QStringLiteral("a") + QChar(0) + QStringLiteral("b.jpg")})
        EXPECT_EQ(curl(QStringLiteral("get_detected_picture"),
                       {{"camera_index", 1}, {"detect_index", 0}, {"detect_result", false}, {"picture_name", name}})
                      .result(),
                  errorString(QStringLiteral("未查询到图片")))
            << name.toStdString();

    // The operation log over three archived days.
    auto remarks = [](const Http& r) {
        // A row is time, operator, remarks, type, so index 2 is the remark. An answer without
        // "record" gives an empty list.
        QStringList out;
        for (const QJsonValue& v : r.result().value(QStringLiteral("record")).toArray())
            out << v.toArray().at(2).toString();
        return out;
    };
    // The range cuts into its first and last day: 21:00 on the 1st and 02:00 on the 3rd fall
    // outside, the middle day counts whole.
    h = curl(QStringLiteral("get_records"), {{"datetime_start", "2024-03-01 22:00:00"}, {"datetime_end", "2024-03-03 01:00:00"}});
    EXPECT_EQ(remarks(h), QStringList({"day1", "day2", "day3"}));
    EXPECT_EQ(h.result().value(QStringLiteral("record")).toArray().at(0).toArray(),
              QJsonArray({"2024-03-01 22:30:00", "未登录", "day1", "API"}));
    // An empty operator is a filter of its own, matching the rows of nobody logged in; "all" lifts
    // the filter and gives all 2 + 1 + 2 rows.
    QJsonObject q{{"datetime_start", "2024-03-01 00:00:00"}, {"datetime_end", "2024-03-03 23:59:59"}, {"operator", ""}};
    EXPECT_EQ(remarks(curl(QStringLiteral("get_records"), q)), QStringList({"before", "day1", "day3"}));
    q.insert(QStringLiteral("operator"), QStringLiteral("all"));
    EXPECT_EQ(remarks(curl(QStringLiteral("get_records"), q)).size(), 5);
    for (const char* hostile : {"x' OR '1'='1", "'; DROP TABLE RECORD; --"}) {
        q.insert(QStringLiteral("operator"), QLatin1String(hostile));
        EXPECT_TRUE(remarks(curl(QStringLiteral("get_records"), q)).isEmpty()) << hostile;
    }
    // Read from the database itself: the table still exists and holds both rows after the hostile
    // values.
    EXPECT_EQ(app.sql(QStringLiteral("RECORD/2024-03-01.db"), QStringLiteral("SELECT count(*) FROM RECORD")).value(0).value(0).toInt(), 2);
    h = curl(QStringLiteral("get_records"), {{"datetime_start", "0001-01-01 00:00:00"}, {"datetime_end", "9999-12-31 23:59:59"}});
    // At least five, because the running appliance's own log may add rows to the archived ones.
    EXPECT_GE(remarks(h).size(), 5);
    EXPECT_LT(h.ms, 2000);

    // Counts by time range.
    h = curl(QStringLiteral("production_count_bytime"), {{"starttime", "2024-05-01 10:30:00"}, {"finishtime", "2024-05-01 12:10:00"}});
    // 10:30 to 12:10 touches the hours 10, 11 and 12, hence three values, of which only the first
    // has counts.
    EXPECT_EQ(h.result().value(QStringLiteral("detect_all")).toArray(), QJsonArray({8, 0, 0})) << h.body.toStdString();
    EXPECT_EQ(h.result().value(QStringLiteral("device_id")).toString(), QStringLiteral("press7"));
    h = curl(QStringLiteral("production_count_bytime"), {{"starttime", "0001-01-01 00:00:00"}, {"finishtime", "9999-12-31 23:59:59"}});
    // Unlike the log query, which answers this same range, the count refuses it.
    EXPECT_EQ(h.result(), errorString(QStringLiteral("参数错误")));
    EXPECT_LT(h.ms, 2000);
    EXPECT_EQ(curl(QStringLiteral("production_count_bytime")).result(), errorString(QStringLiteral("参数错误")));

    // Subscribers.
    h = curl(QStringLiteral("subscriber_baseinfo"),
             {{"subscriber", QJsonArray{QJsonObject{{"subscriber_ip", "127.0.0.1"}, {"subscriber_port", 9000}, {"subscriber_topic", "detected_info"}},
                                        QJsonObject{{"subscriber_ip", "127.0.0.1"}, {"subscriber_port", 9001}, {"subscriber_topic", "nothing"}}}}});
    // The unknown topic is left out of the list without an error, and the valid entry beside it is
    // still taken.
    EXPECT_EQ(h.result().value(QStringLiteral("subscribe_result")).toArray(), QJsonArray({"127.0.0.1;9000;detected_info"}));
    // The file is written beside the GUI thread, a moment after the answer.
    QStringList stored;
    mmtest::waitUntil([&] {
        // A new QSettings in each poll picks up what is on disk by then. The wait's own result is
        // not checked, since the comparison after it fails on a list still empty.
        QSettings ini(app.path(QStringLiteral("cnt_net/workspace/subscriber.ini")), QSettings::IniFormat);
        stored = ini.value(QStringLiteral("subscriber_groups")).toMap().keys();
        return !stored.isEmpty();
    }, 5000);
    EXPECT_EQ(stored, QStringList({"127.0.0.1;9000;detected_info"}));
    EXPECT_EQ(curl(QStringLiteral("subscriber_baseinfo"), {{"subscriber", 1}}).result(), errorString(QStringLiteral("参数错误")));

    // Clearing the counters.
    h = curl(QStringLiteral("set_clear_curcount"));
    EXPECT_EQ(h.body, QByteArray("{\"code\":0,\"msg\":\"OK\",\"result\":{}}"));
    mmtest::Appliance::Record row;
    EXPECT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^API: 清除计数$")), 5000, &row));
    EXPECT_EQ(row.type, QStringLiteral("API"));
    // count.ini is written by its own thread, a moment after the clear.
    EXPECT_TRUE(mmtest::waitUntil([&] { return QFileInfo(app.path(QStringLiteral("cnt_net/workspace/count.ini"))).isFile(); }, 5000));

    // The clock: a slow date keeps the path busy, the rest of the API answers meanwhile.
    QFile::remove(clockLog);
    // CurlRun leaves this request running in the background, so the next ones meet it in progress;
    // its answer is collected by wait() further down.
    CurlRun first(QStringLiteral("set_localclock"), {{"datetime", "2024-03-01 08:00:00"}});
    ASSERT_TRUE(mmtest::waitUntil([&] { return QFile::exists(clockLog); }, 10000));
    const Http busy = curl(QStringLiteral("set_localclock"), {{"datetime", "2024-03-01 09:00:00"}});
    EXPECT_EQ(busy.status, 503);
    const Http meanwhile = curl(QStringLiteral("get_product_infos"));
    EXPECT_EQ(meanwhile.status, 200);
    // Below the two seconds date sleeps, so this answer cannot have waited for the clock to be
    // set.
    EXPECT_LT(meanwhile.ms, 1000);
    const Http set = first.wait();
    EXPECT_EQ(set.result(), QJsonObject({{"result", "success"}}));
    // Exactly two lines, date before hwclock: the request refused with 503 was not queued to run
    // later.
    EXPECT_EQ(mmtest::readFile(clockLog), QByteArray("date -s 2024-03-01 08:00:00\nhwclock --systohc\n"));
    EXPECT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^API: 修改系统时间,2024-03-01 08:00:00$")), 5000));
    // The hour lacks its leading zero. The log still has two lines afterwards, so the refused text
    // started no command.
    EXPECT_EQ(curl(QStringLiteral("set_localclock"), {{"datetime", "2024-03-01 8:00:00"}}).result(),
              QJsonObject({{"result", "时间格式错误"}}));
    EXPECT_EQ(mmtest::readFile(clockLog).count('\n'), 2);
    EXPECT_TRUE(app.running());
}

} // namespace
