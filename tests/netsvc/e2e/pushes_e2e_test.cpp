// Pushes to subscribers from the running appliance: inspection cycles on the simulated board and
// camera, subscribers registered through curl on port 10100, a python3 HTTP/1.1 subscriber and a
// raw listener, all in the test's own network namespace.
#include "../../e2e/cyclefixture.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace {

// curl POST of a JSON body to the API; the parsed reply body.
QJsonObject api(const QString& route, const QJsonObject& body = QJsonObject())
{
    static int n = 0;
    const QString file = mmtest::writeFile(QStringLiteral("push_curl%1.json").arg(++n), QJsonDocument(body).toJson(QJsonDocument::Compact));
    QProcess p;
    p.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("20"), QStringLiteral("-H"),
                                     QStringLiteral("Content-Type: application/json"), QStringLiteral("-H"), QStringLiteral("Expect:"),
                                     QStringLiteral("--data-binary"), QLatin1Char('@') + file,
                                     QStringLiteral("http://127.0.0.1:10100/v18/http/") + route});
    p.waitForFinished(25000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// subscriber.py in the appliance's network namespace: its port and folder.
struct Peer {
    std::unique_ptr<QProcess> proc;
    quint16 port = 0;
    QString dir;
    ~Peer()
    {
        if (proc) {
            proc->kill();
            proc->waitForFinished(3000);
        }
    }
    QStringList files(const QString& suffix) const
    {
        QStringList names = QDir(dir).entryList({QStringLiteral("*") + suffix}, QDir::Files);
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return a.section('.', 0, 0).toInt() < b.section('.', 0, 0).toInt();
        });
        for (QString& s : names)
            s = dir + QLatin1Char('/') + s;
        return names;
    }
};

void startPeer(Peer& p, const char* mode, const QString& name)
{
    p.dir = mmtest::programDir() + QLatin1Char('/') + name;
    QDir().mkpath(p.dir);
    p.proc = std::make_unique<QProcess>();
    p.proc->start(QStringLiteral("/usr/bin/python3"),
                  {mmtest::sourceDir() + QStringLiteral("/tests/netsvc/subscriber.py"), QString::fromLatin1(mode), p.dir});
    QByteArray line;
    for (int i = 0; i < 50 && !line.contains('\n'); ++i) {
        p.proc->waitForReadyRead(200);
        line += p.proc->readAllStandardOutput();
    }
    p.port = quint16(line.mid(5).trimmed().toInt());
}

// Three OK cycles with a subscriber of each topic and a raw listener of the records: every record
// body is get_last_detectinfo's "result" without "pictures", every picture of the record arrives
// with the query of its file in ./alarmimage and the file's own bytes, and the log shows the
// subscriber's times.
TEST(PushesE2E, CyclesReachTheSubscribersAsTheApiReportsThem)
{
    mmtest::Appliance app;
    bool ok = false;
    cyclee2e::prepare(app, [](WizardPara&) {}, &ok);
    ASSERT_TRUE(ok);
    mmtest::writeFile(app.path(QStringLiteral("cnt_net/config.json")),
                      QJsonDocument(QJsonObject{{"devicename", "press7"}, {"device_workapifunc", true}}).toJson());
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    // The network services start after the ready row; the notification is the start-up's last step.
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));

    Peer info, pics, raw;
    startPeer(info, "http", QStringLiteral("info"));
    startPeer(pics, "http", QStringLiteral("pics"));
    startPeer(raw, "raw", QStringLiteral("raw"));
    ASSERT_TRUE(info.port && pics.port && raw.port);
    QJsonArray list{
        QJsonObject{{"subscriber_ip", "127.0.0.1"}, {"subscriber_port", info.port}, {"subscriber_topic", "detected_info"}},
        QJsonObject{{"subscriber_ip", "127.0.0.1"}, {"subscriber_port", pics.port}, {"subscriber_topic", "detected_picture"}},
        QJsonObject{{"subscriber_ip", "127.0.0.1"}, {"subscriber_port", raw.port}, {"subscriber_topic", "detected_info"}},
    };
    QJsonObject reply;
    ASSERT_TRUE(mmtest::waitUntil([&] {
        reply = api(QStringLiteral("subscriber_baseinfo"), QJsonObject{{"subscriber", list}});
        return reply.value("result").toObject().value("subscribe_result").toArray().size() == 3;
    }, 10000)) << QJsonDocument(reply).toJson().constData();

    const int kCycles = 3;
    // One picture per detection of camera 0: the first detection's is stored while the cycle
    // runs and waits for its finish, the last one's comes after it.
    const int kPicturesPerCycle = 2;
    int picTotal = 0;
    for (int c = 0; c < kCycles; ++c) {
        ASSERT_TRUE(app.selectFrame(0, 0));
        ASSERT_TRUE(app.triggerInput(0, 300));
        // Each cycle: its record, then its pictures, whenever the writer stored them.
        ASSERT_TRUE(mmtest::waitUntil([&] { return info.files(".body").size() == c + 1; }, 15000)) << "cycle " << c;
        QJsonObject last;
        ASSERT_TRUE(mmtest::waitUntil([&] {
            last = api(QStringLiteral("get_last_detectinfo")).value("result").toObject();
            return last.value("pictures").toArray().size() == kPicturesPerCycle && pics.files(".body").size() == picTotal + last.value("pictures").toArray().size();
        }, 10000)) << "cycle " << c << ": " << pics.files(".body").size() << " pictures pushed, "
                   << QJsonDocument(last).toJson().constData();
        const QJsonArray pictures = last.take(QStringLiteral("pictures")).toArray();
        const QString recordFile = info.files(".body").last();
        EXPECT_EQ(QJsonDocument::fromJson(mmtest::readFile(recordFile)).object(), last) << "cycle " << c;
        const auto recordHead = mmtest::httpHeadFields(mmtest::readFile(QString(recordFile).replace(".body", ".head")));
        EXPECT_EQ(recordHead.value("@start"), QStringLiteral("POST /v18/http/post_detected_info HTTP/1.1"));
        EXPECT_EQ(recordHead.value("user-agent"), last.value("uuid").toString());
        EXPECT_FALSE(recordHead.value("device-id").isEmpty());
        EXPECT_EQ(recordHead.value("device-id"), last.value("device_sn").toString());

        // The cycle's two pictures, each with the query of its file and the file's bytes.
        const QStringList heads = pics.files(".head").mid(picTotal);
        picTotal += pictures.size();
        ASSERT_EQ(heads.size(), pictures.size());
        int matched = 0;
        for (const QJsonValue& v : pictures) {
            const QJsonObject p = v.toObject();
            const QString file = app.path(QStringLiteral("alarmimage/camera%1/detect%2/%3/%4")
                                              .arg(p.value("camera_index").toInt() + 1)
                                              .arg(p.value("detect_index").toInt() + 1)
                                              .arg(p.value("detect_result").toBool() ? "OK" : "NG")
                                              .arg(p.value("picture_name").toString()));
            const QString start = QStringLiteral("POST /v18/http/post_detected_picture?camera_index=%1&camera_result=%2&detect_index=%3&picture_name=%4 HTTP/1.1")
                                      .arg(p.value("camera_index").toInt())
                                      .arg(p.value("detect_result").toBool() ? "true" : "false")
                                      .arg(p.value("detect_index").toInt())
                                      .arg(p.value("picture_name").toString());
            for (const QString& h : heads) {
                const auto ph = mmtest::httpHeadFields(mmtest::readFile(h));
                if (ph.value("@start") != start)
                    continue;
                ++matched;
                EXPECT_EQ(ph.value("user-agent"), last.value("uuid").toString());
                EXPECT_EQ(ph.value("content-type"), QStringLiteral("image/jpeg"));
                const QByteArray body = mmtest::readFile(QString(h).replace(".head", ".body"));
                EXPECT_FALSE(body.isEmpty());
                EXPECT_EQ(body, mmtest::readFile(file)) << file.toStdString();
            }
        }
        EXPECT_EQ(matched, pictures.size()) << "cycle " << c;
    }

    // The raw listener got the records' bytes; each connection ended within the clients' life.
    ASSERT_TRUE(mmtest::waitUntil([&] { return raw.files(".raw").size() == kCycles; }, 6000));
    for (const QString& f : raw.files(".raw"))
        EXPECT_TRUE(mmtest::readFile(f).startsWith("POST /v18/http/post_detected_info HTTP/1.1\r\n")) << f.toStdString();
    EXPECT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("app-recv\\(ms\\): 3 app-parse\\(ms\\): 12")), 5000));
    EXPECT_EQ(app.countLog(QStringLiteral("[POST_2_APP] - /v18/http/post_detected_picture : all-time(ms):")), picTotal);
    EXPECT_EQ(app.countLog(QStringLiteral("[POST_2_APP] - /v18/http/post_detected_info : all-time(ms):")), kCycles);
}

} // namespace
