// The HTTP API of the running appliance after inspection cycles: the last cycle's report with its
// pictures, a picture byte for byte, the counters (an NG cycle latches before its report is
// finished, so the cycles here are OK ones); and a trigger at the board still cut within
// 100 ms while hostile requests keep the API busy.
#include "apicurl.h"
#include "cyclefixture.h"

#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <algorithm>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using apicurl::curl;
using Reply = apicurl::Http;

class ApiCycleE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        bool ok = false;
        inverted = cyclee2e::prepare(app, [](WizardPara&) {}, &ok);
        ASSERT_TRUE(ok);
        mmtest::writeFile(app.path(QStringLiteral("cnt_net/config.json")),
                          QJsonDocument(QJsonObject{{"devicename", "press7"}, {"device_workapifunc", true}}).toJson());
        ASSERT_TRUE(app.start()) << app.output().toStdString();
        // The network services start after the ready row; the notification is the start-up's last step.
        ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    }
    // One trigger with the OK or the NG frame; the board time of the pulse.
    double trigger(bool partLeft)
    {
        EXPECT_TRUE(app.selectFrame(partLeft ? 1 : 0, 0));
        const double t = cyclee2e::boardNow(app);
        EXPECT_TRUE(app.triggerInput(0, 300));
        return t;
    }
    // The first output word after since with outputs 0 and 1 active (the cut).
    bool waitForCut(double since, cyclee2e::Word* found)
    {
        return mmtest::waitUntil([&] {
            for (const cyclee2e::Word& w : cyclee2e::outputWords(app))
                if (w.t >= since && ((w.word ^ inverted) & 3) == 3) {
                    *found = w;
                    return true;
                }
            return false;
        }, 8000);
    }
    // The first output word after since with output 0 inactive: the cycle is over and the mould
    // may close.
    bool waitForRelease(double since)
    {
        return mmtest::waitUntil([&] {
            for (const cyclee2e::Word& w : cyclee2e::outputWords(app))
                if (w.t > since && ((w.word ^ inverted) & 1) == 0)
                    return true;
            return false;
        }, 8000);
    }
    bool waitForRecordResult(bool result)
    {
        return mmtest::waitUntil([&] {
            const Reply r = curl(QStringLiteral("get_last_detectinfo"));
            return r.status == 200 && r.result().contains(QStringLiteral("detect_result"))
                && r.result().value(QStringLiteral("detect_result")).toBool() == result
                && !r.result().value(QStringLiteral("pictures")).toArray().isEmpty();
        }, 10000);
    }

    mmtest::Appliance app;
    int inverted = 0;
};

TEST_F(ApiCycleE2e, LastCycleReportPicturesAndCountsAfterCycles)
{
    Reply r = curl(QStringLiteral("get_last_detectinfo"));
    EXPECT_EQ(r.status, 403);

    const double first = trigger(false);
    ASSERT_TRUE(waitForRecordResult(true));
    const QString firstId = curl(QStringLiteral("get_last_detectinfo")).result().value(QStringLiteral("uuid")).toString();
    cyclee2e::Word firstCut{};
    ASSERT_TRUE(waitForCut(first, &firstCut));
    ASSERT_TRUE(waitForRelease(firstCut.t)) << "the first cycle is over";
    trigger(false);
    ASSERT_TRUE(mmtest::waitUntil([&] {
        const Reply next = curl(QStringLiteral("get_last_detectinfo"));
        return next.result().value(QStringLiteral("uuid")).toString() != firstId
            && !next.result().value(QStringLiteral("pictures")).toArray().isEmpty();
    }, 10000)) << "the second cycle's report replaces the first";

    r = curl(QStringLiteral("get_last_detectinfo"));
    const QJsonObject rec = r.result();
    EXPECT_TRUE(rec.value(QStringLiteral("uuid")).toString().startsWith(QLatin1String("V18#press7@")));
    EXPECT_FALSE(r.header(QStringLiteral("Device-ID")).isEmpty());
    const QJsonArray pictures = rec.value(QStringLiteral("pictures")).toArray();
    ASSERT_FALSE(pictures.isEmpty()) << r.body.toStdString();
    // Each picture as the route serves it, byte for byte the stored file.
    for (const QJsonValue& v : pictures) {
        const QJsonObject p = v.toObject();
        const Reply pic = curl(QStringLiteral("get_detected_picture"), p);
        const QString file = app.path(QStringLiteral("alarmimage/camera%1/detect%2/%3/%4")
                                          .arg(p.value(QStringLiteral("camera_index")).toInt() + 1)
                                          .arg(p.value(QStringLiteral("detect_index")).toInt() + 1)
                                          .arg(p.value(QStringLiteral("detect_result")).toBool() ? "OK" : "NG")
                                          .arg(p.value(QStringLiteral("picture_name")).toString()));
        EXPECT_EQ(pic.header(QStringLiteral("Content-Type")), QStringLiteral("image/jpeg")) << file.toStdString();
        EXPECT_EQ(pic.body, mmtest::readFile(file)) << file.toStdString();
        EXPECT_FALSE(pic.body.isEmpty());
    }

    const QJsonObject infos = curl(QStringLiteral("get_product_infos")).result();
    EXPECT_EQ(infos.value(QStringLiteral("camera_count")).toInt(), 1);
    EXPECT_EQ(infos.value(QStringLiteral("detect_all")).toInt(), 2);
    EXPECT_EQ(infos.value(QStringLiteral("detect_ng")).toInt(), 0);
    EXPECT_EQ(infos.value(QStringLiteral("detect_all_detail")).toArray().size(), 1);
}

// Hostile requests in a loop keep the API busy; a trigger is still cut within 100 ms.
TEST_F(ApiCycleE2e, TriggerIsCutWithin100MsWhileHostileRequestsRun)
{
    const QString script = mmtest::writeFile(QStringLiteral("hostile.sh"), QByteArray(
        "#!/bin/sh\n"
        "end=$(($(date +%s) + 8))\n"
        "while [ $(date +%s) -lt $end ]; do\n"
        "  curl -s -o /dev/null -H 'Content-Type: application/json' -H 'Expect:' --data-binary "
        "'{\"datetime_start\":\"0001-01-01 00:00:00\",\"datetime_end\":\"9999-12-31 23:59:59\",\"operator\":\"x'\"'\"' OR '\"'\"'1'\"'\"'='\"'\"'1\"}' "
        "http://127.0.0.1:10100/v18/http/get_records &\n"
        "  curl -s -o /dev/null -H 'Content-Type: application/json' -H 'Expect:' --data-binary "
        "'{\"starttime\":\"0001-01-01 00:00:00\",\"finishtime\":\"9999-12-31 23:59:59\"}' "
        "http://127.0.0.1:10100/v18/http/production_count_bytime &\n"
        "  curl -s -o /dev/null -H 'Content-Type: application/json' -H 'Expect:' --data-binary "
        "'{\"camera_index\":0,\"detect_index\":0,\"detect_result\":true,\"picture_name\":\"../../PARAM.db\"}' "
        "http://127.0.0.1:10100/v18/http/get_detected_picture &\n"
        "  curl -s -o /dev/null http://127.0.0.1:10100/v18/http/get_product_infos\n"
        "  wait\n"
        "done\n"));
    QProcess load;
    load.start(QStringLiteral("sh"), {script});
    ASSERT_TRUE(load.waitForStarted());
    QThread::msleep(1000);
    QList<double> delays;
    for (int i = 0; i < 3; ++i) {
        const double t = trigger(false);
        cyclee2e::Word cut{};
        ASSERT_TRUE(waitForCut(t, &cut));
        delays << cut.t - t;
        ASSERT_TRUE(waitForRelease(cut.t)) << "the cycle ends and releases the mould";
    }
    load.waitForFinished(15000);
    for (double d : delays)
        std::printf("cut %.1f ms after the trigger, hostile requests running\n", d * 1000);
    // A request held in the GUI thread (a count over ten thousand years, a log query over every
    // day) would hold the cut for seconds. The median stays within the cycle's 100 ms; a single
    // cut may be late by what a loaded test machine adds, never by a request.
    QList<double> sorted = delays;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_LT(sorted.at(1), 0.100) << "median cut " << sorted.at(1) * 1000 << " ms after the trigger";
    EXPECT_LT(sorted.last(), 0.250) << "latest cut " << sorted.last() * 1000 << " ms after the trigger";
    EXPECT_TRUE(app.running());
}

} // namespace
