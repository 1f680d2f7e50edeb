// Pushes to subscribers: the registry of the HTTP API, the publication of each finished period
// record and each result picture, and the one-shot push clients, against real subscribers on
// loopback (python3's HTTP/1.1 server, raw listeners, listeners that never answer).
#include "core/globals.h"
#include "core/threadsched.h"
#include "netcore/peerquota.h"
#include "netcore/sci_execobj_send.h"
#include "netcore/tcpreactor.h"
#include "netsvc/drq_netmn.h"
#include "netsvc/httpapiserver.h"
#include "netsvc/tcp_push2app.h"
#include "platform/sys/clock.h"
#include "support/busyloops.h"
#include "support/loglines.h"
#include "support/owntime.h"
#include "support/testsupport.h"
#include "support/threadticks.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <algorithm>
#include <deque>
#include <memory>
#include <thread>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString kInfoPath = QStringLiteral("/v18/http/post_detected_info");
const QString kPicturePath = QStringLiteral("/v18/http/post_detected_picture");

// Log lines about a peer: those written while the test ran and those its log quota left out,
// which the quota tells once its minute has ended (the clock is moved on for that).
int linesAbout(const mmtest::LogLines& log, const QString& peer)
{
    Clock::advanceMs(PeerQuota::kWindowMs + 1);
    PeerQuota::logLines().flush();
    int n = log.count(QStringLiteral("-> ") + peer);
    const QRegularExpression summary(QStringLiteral("^\\[net\\] %1: (\\d+) log line").arg(QRegularExpression::escape(peer)));
    for (const QString& l : log.lines()) {
        const QRegularExpressionMatch m = summary.match(l);
        if (m.hasMatch())
            n += m.captured(1).toInt();
    }
    return n;
}

// One subscriber process (subscriber.py) and the folder it stores what it receives in.
struct Subscriber {
    std::unique_ptr<QProcess> proc;
    quint16 port = 0;
    QList<quint16> ports;  // every listener of a "full" subscriber with a count
    QString dir;

    QStringList files(const QString& suffix) const
    {
        QStringList names = QDir(dir).entryList({QStringLiteral("*") + suffix}, QDir::Files);
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return a.section('.', 0, 0).toInt() < b.section('.', 0, 0).toInt();
        });
        for (QString& n : names)
            n = dir + QLatin1Char('/') + n;
        return names;
    }
    int received() const { return files(QStringLiteral(".body")).size(); }
};

class Pushes : public testing::Test {
protected:
    void SetUp() override
    {
        net = DRQ_NETMN::getInstance();
        net->setWorkTask(false, false, true);
        net->devicename = QStringLiteral("press7");
        net->workspace = mmtest::programDir() + QStringLiteral("/ws/");
        QDir().mkpath(net->workspace);
        net->clearPeriodRecordAndCache();
        gDeviceID = QStringLiteral("DEV-0042");
        api = net->api_server;
        api->port = 0;
        api->init();
    }
    void TearDown() override
    {
        for (Subscriber& s : subs)
            if (s.proc) {
                s.proc->kill();
                s.proc->waitForFinished(3000);
            }
        // Clients of this test go before the next one counts them.
        mmtest::waitUntil([] { return Tcp_Push2APP::liveCount() == 0; }, 4000);
        net->setWorkTask(false, false, false);
        Clock::reset();
    }

    Subscriber& start(const char* mode, int rateOrCount = 0)
    {
        Subscriber s;
        s.dir = mmtest::programDir() + QStringLiteral("/sub%1").arg(subs.size());
        QDir().mkpath(s.dir);
        s.proc = std::make_unique<QProcess>();
        QStringList args{mmtest::sourceDir() + QStringLiteral("/tests/netsvc/subscriber.py"), QString::fromLatin1(mode), s.dir};
        if (rateOrCount)
            args << QString::number(rateOrCount);
        s.proc->start(QStringLiteral("/usr/bin/python3"), args);
        // The peer's start is not what a case judges: busy cores stretch it (a python start took
        // more than 5 s beside two busy loops per core); a start that fails is told at once.
        EXPECT_TRUE(s.proc->waitForStarted(-1));
        QByteArray line;
        QElapsedTimer t;
        t.start();
        while (!line.contains('\n') && t.elapsed() < 60000 && s.proc->state() == QProcess::Running) {
            s.proc->waitForReadyRead(200);
            line += s.proc->readAllStandardOutput();
        }
        EXPECT_TRUE(line.startsWith("PORT ")) << line.constData();
        for (const QByteArray& p : line.mid(5).trimmed().split(' '))
            s.ports << quint16(p.toInt());
        s.port = s.ports.value(0);
        subs.push_back(std::move(s));
        return subs.back();
    }

    // The port of a subscriber that has gone: nothing listens there any more.
    quint16 gonePort()
    {
        Subscriber& s = start("http");
        s.proc->kill();
        s.proc->waitForFinished(3000);
        return s.port;
    }

    // Each subscriber registers itself from a host of its own (the registry shares its places out
    // by registering address).
    QStringList subscribe(const QString& ip, const QJsonValue& port, const QString& topic)
    {
        QJsonObject o{{"subscriber_ip", ip}, {"subscriber_port", port}, {"subscriber_topic", topic}};
        const int p = port.toInt();
        return api->registry.subscribe(QJsonArray{o}, QStringLiteral("10.77.%1.%2").arg(p / 256 % 256).arg(p % 256));
    }
    QStringList subscribe(quint16 port, const QString& topic)
    {
        return subscribe(QStringLiteral("127.0.0.1"), int(port), topic);
    }

    // A finished period record with one ROI result; its id.
    QString finishCycle()
    {
        net->start_PeriodRecord();
        param_roi r{};
        r.ok = 1;
        r.value = 77;
        {
            std::lock_guard<std::mutex> lock(net->cache_mutex);
            net->roi_cache.insert(QStringLiteral("0;0;0"), r);
        }
        net->finish_PeriodRecord();
        DRQ_NETMN::sAPI_LastDetect_Info rec;
        EXPECT_TRUE(net->period_records.copyValue(&rec));
        return rec.uuid;
    }
    QJsonObject recordBody()
    {
        DRQ_NETMN::sAPI_LastDetect_Info rec;
        net->period_records.copyValue(&rec);
        return rec.json;
    }
    // A result picture as the image writer stores it: named by the job's time (now).
    QString writePicture(int bytes, int cam = 1, int det = 1, bool ok = false)
    {
        QByteArray data(bytes, Qt::Uninitialized);
        for (int i = 0; i < bytes; ++i)
            data[i] = char((i * 131 + 7) % 251);
        const QString name = Clock::now().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss.zzz")) + QStringLiteral(".jpg");
        return QFileInfo(mmtest::writeFile(QStringLiteral("alarmimage/camera%1/detect%2/%3/%4")
                                               .arg(cam)
                                               .arg(det)
                                               .arg(ok ? "OK" : "NG")
                                               .arg(name),
                                           data))
            .absoluteFilePath();
    }

    DRQ_NETMN* net = nullptr;
    HttpApiServer* api = nullptr;
    std::deque<Subscriber> subs;  // references stay valid as it grows
};

// ---------------------------------------------------------------- delivery

// The record and every picture reach the subscribers of their topics with the path, the
// record's id as User-Agent, the Device-ID, the query in key order and the picture's own bytes;
// the replies' timing line is logged and no push client outlives its message.
TEST_F(Pushes, RecordAndPicturesReachTheirSubscribersAndTheClientsGo)
{
    mmtest::LogLines log;
    Subscriber& info = start("http");
    Subscriber& pics = start("http");
    subscribe(info.port, QStringLiteral("detected_info"));
    subscribe(pics.port, QStringLiteral("detected_picture"));

    const QString id = finishCycle();
    const QString big = writePicture(3 * 1024 * 1024 + 17, 2, 1, false);
    const QString small = writePicture(1000, 1, 2, true);
    net->add_PeriodRecord_Picture(1, 0, false, big);
    net->add_PeriodRecord_Picture(0, 1, true, small);

    // The pushes run at the lowest priority: the waits count the process's own time.
    ASSERT_TRUE(mmtest::waitUntilInOwnTime([&] { return info.received() == 1 && pics.received() == 2; }, 8000))
        << info.received() << " " << pics.received();
    ASSERT_TRUE(mmtest::waitUntilInOwnTime([] { return Tcp_Push2APP::liveCount() == 0; }, 3000));

    const auto h = mmtest::httpHeadFields(mmtest::readFile(info.files(".head").at(0)));
    EXPECT_EQ(h.value("@start"), QStringLiteral("POST /v18/http/post_detected_info HTTP/1.1"));
    EXPECT_EQ(h.value("user-agent"), id);
    EXPECT_EQ(h.value("device-id"), QStringLiteral("DEV-0042"));
    EXPECT_EQ(h.value("content-type"), QStringLiteral("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(mmtest::readFile(info.files(".body").at(0))).object();
    EXPECT_EQ(body, recordBody());
    EXPECT_FALSE(body.contains("pictures"));

    // Pictures: in the order published (the python server numbers requests as they come).
    struct Want {
        QString path;
        QString query;
    };
    const QList<Want> want{
        {big, QStringLiteral("camera_index=1&camera_result=false&detect_index=0&picture_name=") + QFileInfo(big).fileName()},
        {small, QStringLiteral("camera_index=0&camera_result=true&detect_index=1&picture_name=") + QFileInfo(small).fileName()},
    };
    QList<QString> seen;
    for (const QString& f : pics.files(".head")) {
        const auto ph = mmtest::httpHeadFields(mmtest::readFile(f));
        const QByteArray bytes = mmtest::readFile(QString(f).replace(".head", ".body"));
        bool matched = false;
        for (const Want& w : want)
            if (ph.value("@start") == QStringLiteral("POST /v18/http/post_detected_picture?%1 HTTP/1.1").arg(w.query)) {
                matched = true;
                seen << w.path;
                EXPECT_EQ(bytes, mmtest::readFile(w.path)) << w.path.toStdString();
                EXPECT_EQ(ph.value("content-type"), QStringLiteral("image/jpeg"));
                EXPECT_EQ(ph.value("user-agent"), id);
                EXPECT_EQ(ph.value("device-id"), QStringLiteral("DEV-0042"));
            }
        EXPECT_TRUE(matched) << ph.value("@start").toStdString();
    }
    EXPECT_EQ(seen.size(), 2);

    EXPECT_EQ(log.count(QStringLiteral("[Subscriber] ++++++++++++++++++++++++ /v18/http/post_detected_info send success! -> 127.0.0.1")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[Subscriber] ++++++++++++++++++++++++ /v18/http/post_detected_picture send success! -> 127.0.0.1")), 2);
    EXPECT_EQ(log.count(QStringLiteral("[POST_2_APP] - /v18/http/post_detected_info : all-time(ms):")), 1);
    EXPECT_EQ(log.count(QStringLiteral("app-recv(ms): 3 app-parse(ms): 12")), 3);
}

// The push's bytes are those the transport's writer puts on the wire for the same record: a
// JSON record, a picture streamed from its file and a picture whose file has gone.

// The image writer runs at the lowest priority: on a busy machine it stores a cycle's picture
// after the next cycle has started. The picture goes to the subscribers with its own cycle's id
// when that cycle was finished; one of a cycle never finished (a manual trigger) goes nowhere,
// not with an earlier cycle's id.
TEST_F(Pushes, APictureStoredAfterTheNextCycleStartedGoesWithItsOwnCycle)
{
    Subscriber& pics = start("http");
    subscribe(pics.port, QStringLiteral("detected_picture"));
    struct Case {
        const char* name;
        bool finished;  // the picture's cycle
    };
    const Case cases[] = {{"its cycle finished", true}, {"its cycle never finished", false}};
    QStringList want;  // user agents of the pushes due
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clock::advanceMs(10);
        QString own;
        if (c.finished) {
            own = finishCycle();
        } else {
            net->start_PeriodRecord();
        }
        const QString late = writePicture(1000, 1, 1, true);
        Clock::advanceMs(10);
        const QString next = finishCycle();
        net->add_PeriodRecord_Picture(0, 0, true, late);
        const QString onTime = writePicture(1000, 1, 1, false);
        net->add_PeriodRecord_Picture(0, 0, false, onTime);
        if (c.finished)
            want << own;
        want << next;
        // The pushes run at the lowest priority: the wait counts the process's own time.
        ASSERT_TRUE(mmtest::waitUntilInOwnTime([&] { return pics.received() == want.size(); }, 8000)) << pics.received();
    }
    mmtest::waitUntilInOwnTime([&] { return pics.received() > want.size(); }, 500);
    QStringList agents;
    for (const QString& f : pics.files(".head"))
        agents << mmtest::httpHeadFields(mmtest::readFile(f)).value("user-agent");
    agents.sort();
    want.sort();  // each push has a client of its own: they may arrive in any order
    EXPECT_EQ(agents, want);
    Clock::reset();
}
TEST_F(Pushes, BytesOnTheWireAreTheWritersBytes)
{
    Subscriber& raw = start("raw");
    subscribe(raw.port, QStringLiteral("detected_info"));
    subscribe(raw.port, QStringLiteral("detected_picture"));

    CTask_FormData record;
    record.url = kInfoPath;
    record.uuid = QStringLiteral("V18#press7@18bcfe56800");
    record.device_id = QStringLiteral("DEV-0042");
    record.json = QJsonObject{{"device_id", "press7"}, {"detect_result", true}, {"uuid", record.uuid}};
    CTask_FormData picture = record;
    picture.url = kPicturePath;
    picture.json = QJsonObject();
    picture.content_type = QStringLiteral("image/jpeg");
    picture.query = {{"picture_name", "x.jpg"}, {"camera_index", "0"}, {"detect_index", "1"}, {"camera_result", "true"}};
    picture.files.insert(writePicture(200000), QByteArray());
    CTask_FormData vanished = picture;
    vanished.files.clear();
    vanished.files.insert(mmtest::programDir() + QStringLiteral("/gone.jpg"), QByteArray());

    const QList<CTask_FormData> messages{record, picture, vanished};
    // What the transport's client reactor writes for each, to the same listener.
    QByteArrayList expected;
    for (const CTask_FormData& m : messages) {
        const int before = raw.files(".raw").size();
        DRQC::TcpCliReactor r;
        ASSERT_TRUE(r.reAction(QHostAddress::LocalHost, raw.port));
        r.post_async(m);
        QThread::msleep(300);
        r.deinitialize();
        ASSERT_TRUE(mmtest::waitUntil([&] { return raw.files(".raw").size() == before + 1; }, 5000));
        expected << mmtest::readFile(raw.files(".raw").last());
    }
    for (int i = 0; i < messages.size(); ++i) {
        const int before = raw.files(".raw").size();
        const QString topic = messages[i].url == kInfoPath ? "detected_info" : "detected_picture";
        EXPECT_EQ(api->publish_message(topic, messages[i]), 1);
        // Ends 3000 ms after it was made: the listener then has the whole connection.
        ASSERT_TRUE(mmtest::waitUntil([&] { return raw.files(".raw").size() == before + 1; }, 6000))
            << "message " << i << ": clients " << Tcp_Push2APP::liveCount() << ", subscribers "
            << api->getSubscriber_FromTopic(topic).size() << ", api " << net->device_workapifunc;
        EXPECT_EQ(mmtest::readFile(raw.files(".raw").last()), expected[i]) << "message " << i;
    }
    EXPECT_TRUE(expected[2].contains("Content-Type: application/json")) << expected[2].constData();
}

// ---------------------------------------------------------------- failures, topics, switch

// One subscriber that cannot be reached does not keep the other from getting the record; it
// causes the warning with path and address. A subscription naming both topics with a comma is
// not taken (it would hold a place and never be served); a port sent as text is stored as 0,
// looked up, and fails to connect; a port above 65535 is kept and looked up, but never connected.
TEST_F(Pushes, UnreachableSubscribersOddTopicsAndPorts)
{
    mmtest::LogLines log;
    Subscriber& good = start("http");
    Subscriber& both = start("http");
    const quint16 closedPort = gonePort();

    subscribe(closedPort, QStringLiteral("detected_info"));
    subscribe(good.port, QStringLiteral("detected_info"));
    const QStringList keys = subscribe(QStringLiteral("127.0.0.1"), int(both.port), QStringLiteral("detected_info,detected_picture"));
    subscribe(QStringLiteral("127.0.0.3"), QStringLiteral("9000"), QStringLiteral("detected_info"));
    subscribe(QStringLiteral("127.0.0.1"), 65536 + int(good.port), QStringLiteral("detected_info"));
    EXPECT_FALSE(keys.contains(QStringLiteral("127.0.0.1;%1;detected_info,detected_picture").arg(both.port)));
    EXPECT_TRUE(api->registry.subscriber_groups.contains(QStringLiteral("127.0.0.3;0;detected_info")));

    const QList<Skt_Session> live = api->getSubscriber_FromTopic(QStringLiteral("detected_info"));
    QStringList found;
    for (const Skt_Session& s : live)
        found << QStringLiteral("%1:%2").arg(s.ip).arg(s.port);
    found.sort();
    QStringList want{QStringLiteral("127.0.0.1:%1").arg(closedPort), QStringLiteral("127.0.0.1:%1").arg(good.port),
                     QStringLiteral("127.0.0.3:0"), QStringLiteral("127.0.0.1:%1").arg(65536 + good.port)};
    want.sort();
    EXPECT_EQ(found, want);
    EXPECT_TRUE(api->getSubscriber_FromTopic(QStringLiteral("detected_info,detected_picture")).isEmpty());

    finishCycle();
    ASSERT_TRUE(mmtest::waitUntil([&] { return good.received() == 1; }, 5000));
    ASSERT_TRUE(mmtest::waitUntil([&] {
        return log.count(QStringLiteral("[POST_2_APP] ERROR NO CONNECTED /v18/http/post_detected_info ->")) == 3;
    }, 3000));
    EXPECT_EQ(log.count(QStringLiteral("ERROR NO CONNECTED /v18/http/post_detected_info -> 127.0.0.1")), 2);
    EXPECT_EQ(log.count(QStringLiteral("ERROR NO CONNECTED /v18/http/post_detected_info -> 127.0.0.3")), 1);
    // The wrapped port (65536 + p) would have reached the good subscriber a second time.
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(good.received(), 1);
    EXPECT_EQ(both.received(), 0);
}

// Switched off, the API pushes nothing and leaves the file as it was; a picture published from
// another thread (the image writer's) returns 0 at once and is sent from the server's thread.
TEST_F(Pushes, SwitchedOffNothingGoesAndPicturesHopIntoTheServersThread)
{
    Subscriber& s = start("http");
    subscribe(s.port, QStringLiteral("detected_info"));
    subscribe(s.port, QStringLiteral("detected_picture"));
    const QString file = net->workspace + QStringLiteral("subscriber.ini");
    api->registry.flush();  // written beside the GUI thread
    const QByteArray before = mmtest::readFile(file);
    ASSERT_FALSE(before.isEmpty());

    CTask_FormData record;
    record.url = kInfoPath;
    record.uuid = QStringLiteral("V18#press7@1");
    record.json = QJsonObject{{"uuid", record.uuid}};
    net->setWorkTask(false, false, false);
    EXPECT_EQ(api->publish_message(QStringLiteral("detected_info"), record), 1);
    Clock::advanceMs(SubscriberRegistry::kLifeMs + 1);  // a lookup would now drop both entries
    EXPECT_TRUE(api->getSubscriber_FromTopic(QStringLiteral("detected_info")).isEmpty());
    Clock::reset();
    QThread::msleep(500);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.received(), 0);
    EXPECT_EQ(mmtest::readFile(file), before);

    net->setWorkTask(false, false, true);
    CTask_FormData picture;
    picture.url = kPicturePath;
    picture.uuid = QStringLiteral("V18#press7@2");
    picture.content_type = QStringLiteral("image/jpeg");
    picture.query = {{"camera_index", "0"}, {"detect_index", "0"}, {"camera_result", "true"}, {"picture_name", "p.jpg"}};
    const QString path = writePicture(5000);
    picture.files.insert(path, QByteArray());
    int result = -1;
    std::thread writer([&] { result = api->publish_message(QStringLiteral("detected_picture"), picture); });
    writer.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(s.received(), 0);  // nothing went before the server's thread ran
    ASSERT_TRUE(mmtest::waitUntil([&] { return s.received() == 1; }, 5000));
    EXPECT_EQ(mmtest::readFile(s.files(".body").at(0)), mmtest::readFile(path));
}

// ---------------------------------------------------------------- the registry

// A subscription lives one hour from its last registration on the settable clock: served at
// 3600000 ms, removed at 3600001 ms, from the file as well; registrations survive an init, and
// the file is written only when the entries change.
TEST_F(Pushes, RegistryLivesOneHourInItsFile)
{
    const qint64 t0 = 1700000000000;
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(t0));
    subscribe(9001, QStringLiteral("detected_info"));
    Clock::advanceMs(1000);
    subscribe(9002, QStringLiteral("detected_info"));
    const QString file = net->workspace + QStringLiteral("subscriber.ini");

    api->init();  // reloads from the file
    EXPECT_EQ(api->registry.subscriber_groups.value(QStringLiteral("127.0.0.1;9001;detected_info")).toLongLong(), t0);
    EXPECT_EQ(api->registry.subscriber_groups.size(), 2);

    // A comment that a rewrite of the file would drop.
    const QByteArray marked = "; untouched\n" + mmtest::readFile(file);
    mmtest::writeFile(file, marked);
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(t0 + SubscriberRegistry::kLifeMs));
    EXPECT_EQ(api->getSubscriber_FromTopic(QStringLiteral("detected_info")).size(), 2);
    EXPECT_EQ(api->getSubscriber_FromTopic(QStringLiteral("detected_picture")).size(), 0);
    api->registry.flush();
    EXPECT_EQ(mmtest::readFile(file), marked) << "rewritten without a change";

    Clock::advanceMs(1);  // 3600001 ms after the first registration
    const QList<Skt_Session> left = api->getSubscriber_FromTopic(QStringLiteral("detected_info"));
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].port, 9002);
    api->registry.flush();
    QSettings ini(file, QSettings::IniFormat);
    const QVariantMap stored = ini.value(QStringLiteral("subscriber_groups")).toMap();
    EXPECT_EQ(stored.keys(), QStringList{QStringLiteral("127.0.0.1;9002;detected_info")});
}

// A work folder given without its trailing slash puts the file beside it: a plain concatenation.
TEST_F(Pushes, WorkspaceWithoutSlashNamesTheFileBesideIt)
{
    net->workspace = mmtest::programDir() + QStringLiteral("/data/ws");
    QDir().mkpath(mmtest::programDir() + QStringLiteral("/data"));
    api->init();
    subscribe(9000, QStringLiteral("detected_info"));
    api->registry.flush();
    EXPECT_TRUE(QFileInfo(mmtest::programDir() + QStringLiteral("/data/wssubscriber.ini")).isFile());
}

// Only the two topics pushed are taken. One registering address holds at most 16 keys: the rest
// are skipped with one warning; four addresses fill the 64, a held key is always renewed, and a
// fifth address gets keys at the cost of the oldest entries of the addresses that hold the most.
// Once an hour has passed, places are free again.
TEST_F(Pushes, RegistryHoldsAtMost64KeysAndOneAddressItsShare)
{
    mmtest::LogLines log;
    const qint64 t0 = 1700000000000;
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(t0));
    SubscriberRegistry& reg = api->registry;
    auto entries = [](int first, int n, const char* topic = "detected_info") {
        QJsonArray a;
        for (int i = first; i < first + n; ++i)
            a.append(QJsonObject{{"subscriber_ip", "10.9.0.1"}, {"subscriber_port", i}, {"subscriber_topic", topic}});
        return a;
    };
    for (const char* topic : {"detected_picture_0", "detected_info,detected_picture", "Detected_info", ""})
        EXPECT_TRUE(reg.subscribe(entries(1, 1, topic), QStringLiteral("10.0.0.9")).isEmpty()) << topic;

    QStringList refused;
    EXPECT_EQ(reg.subscribe(entries(20000, 20), QStringLiteral("10.0.0.1"), &refused).size(), SubscriberRegistry::kMaxKeysPerPeer);
    EXPECT_EQ(refused.size(), 20 - SubscriberRegistry::kMaxKeysPerPeer);
    EXPECT_EQ(log.count(QStringLiteral("[Subscriber] registry full for 10.0.0.1 (16 keys held, at most 16 of one address): "
                                       "4 new key(s) skipped, the first 10.9.0.1;20016;detected_info")), 1)
        << log.lines().join('\n').toStdString();
    for (int k = 2; k <= 4; ++k) {
        Clock::advanceMs(1000);
        reg.subscribe(entries(20000 + 100 * k, 16), QStringLiteral("10.0.0.%1").arg(k));
    }
    ASSERT_EQ(reg.subscriber_groups.size(), SubscriberRegistry::kMaxKeys);
    // Renewed whatever the count.
    Clock::advanceMs(1000);
    reg.subscribe(entries(20003, 1), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(reg.subscriber_groups.value(QStringLiteral("10.9.0.1;20003;detected_info")).toLongLong(), t0 + 4000);
    EXPECT_EQ(reg.subscriber_groups.size(), SubscriberRegistry::kMaxKeys);

    // A fifth address takes keys at the cost of the oldest entries of the address holding the
    // most, until it holds as many as they, less one: 12 of its 16, the four others 13 each.
    refused.clear();
    const QStringList held = reg.subscribe(entries(30000, 16), QStringLiteral("10.0.0.5"), &refused);
    EXPECT_EQ(held.size(), SubscriberRegistry::kMaxKeys);
    EXPECT_EQ(refused.size(), 4);
    EXPECT_TRUE(held.contains(QStringLiteral("10.9.0.1;30011;detected_info")));
    EXPECT_FALSE(held.contains(QStringLiteral("10.9.0.1;30012;detected_info")));
    EXPECT_TRUE(held.contains(QStringLiteral("10.9.0.1;20003;detected_info"))) << "the renewed key is the newest of its address";

    // Once an hour has passed for the others, their places are free again.
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(t0 + 4000 + SubscriberRegistry::kLifeMs));
    QStringList left{QStringLiteral("10.9.0.1;20003;detected_info"), QStringLiteral("10.9.0.1;20064;detected_info")};
    for (int i = 30000; i < 30012; ++i)
        left << QStringLiteral("10.9.0.1;%1;detected_info").arg(i);
    EXPECT_EQ(reg.subscribe(entries(20064, 1), QStringLiteral("10.0.0.1")), left);
}

// A subscriber that refuses every push for a minute, three pushes at least, loses its entries
// before their hour; one that took a push in between keeps them.
TEST_F(Pushes, TheEntriesOfASubscriberThatRefusesPushesLapse)
{
    mmtest::LogLines log;
    Subscriber& good = start("http");
    const quint16 closedPort = gonePort();
    subscribe(closedPort, QStringLiteral("detected_info"));
    subscribe(closedPort, QStringLiteral("detected_picture"));
    subscribe(good.port, QStringLiteral("detected_info"));
    CTask_FormData record;
    record.url = kInfoPath;
    record.json = QJsonObject{{"a", 1}};
    // Each push's outcome reaches the GUI thread only after the clock has moved on below (its
    // events are not served meanwhile), as on a machine that keeps that thread from its core: a
    // refusal counts from the moment it was found, not from the moment it is told.
    auto publish = [&](int n) {
        record.uuid = QStringLiteral("V18#press7@lapse%1").arg(n);
        api->publish_message(QStringLiteral("detected_info"), record);
        const auto done = [&] { return good.received() == n && Tcp_Push2APP::liveCount() == 0; };
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 60000)
            QThread::msleep(5);
        return done();
    };
    const QString key = QStringLiteral("127.0.0.1;%1;detected_info").arg(closedPort);
    ASSERT_TRUE(publish(1));
    Clock::advanceMs(40000);
    ASSERT_TRUE(publish(2));
    ASSERT_TRUE(publish(3));
    QCoreApplication::processEvents();
    EXPECT_TRUE(api->registry.subscriber_groups.contains(key)) << "three refusals within 40 s";
    Clock::advanceMs(21000);
    ASSERT_TRUE(publish(4));
    // The lapse follows the fourth refusal's outcome on the GUI thread.
    ASSERT_TRUE(mmtest::waitUntil([&] { return !api->registry.subscriber_groups.contains(key); }, 15000)) << "refused for 61 s";
    EXPECT_FALSE(api->registry.subscriber_groups.contains(QStringLiteral("127.0.0.1;%1;detected_picture").arg(closedPort)));
    EXPECT_TRUE(api->registry.subscriber_groups.contains(QStringLiteral("127.0.0.1;%1;detected_info").arg(good.port)));
    EXPECT_EQ(log.count(QStringLiteral("[Subscriber] 127.0.0.1;%1 refused 4 pushes over 6").arg(closedPort)), 1);
    EXPECT_EQ(log.count(QStringLiteral(" s: its entries lapse")), 1);
    api->registry.flush();
    QSettings ini(net->workspace + QStringLiteral("subscriber.ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("subscriber_groups")).toMap().keys(),
              QStringList{QStringLiteral("127.0.0.1;%1;detected_info").arg(good.port)});
}

// ---------------------------------------------------------------- bounds and the GUI thread

// At most 256 push clients live at once: subscribers that accept and never answer hold theirs
// for 3000 ms; what is published beyond is dropped with the warning, and all clients are gone
// shortly after their end.
TEST_F(Pushes, AtMost256ClientsLiveAtOnce)
{
    mmtest::LogLines log;
    std::vector<Subscriber*> listeners;
    for (int i = 0; i < 5; ++i)
        listeners.push_back(&start("silent"));
    for (Subscriber* l : listeners)
        subscribe(l->port, QStringLiteral("detected_info"));
    ASSERT_EQ(api->getSubscriber_FromTopic(QStringLiteral("detected_info")).size(), 5);

    CTask_FormData record;
    record.url = kInfoPath;
    record.json = QJsonObject{{"a", 1}};
    for (int i = 0; i < 60; ++i) {  // 300 pushes
        record.uuid = QStringLiteral("V18#press7@%1").arg(i);
        api->publish_message(QStringLiteral("detected_info"), record);
    }
    EXPECT_EQ(Tcp_Push2APP::liveCount(), Push2AppThread::kMaxClients);
    // The clients' ends come in the push thread's time, which busy cores stretch: the process's own.
    ASSERT_TRUE(mmtest::waitUntilInOwnTime([] { return Tcp_Push2APP::liveCount() == 0; }, 4500));
    // A line for each: the clients' "send success" and the warnings for those beyond the bound,
    // written or left out within the subscriber's log quota.
    const int warned = log.count(QStringLiteral("[POST_2_APP] ERROR NO CONNECTED /v18/http/post_detected_info -> 127.0.0.1"));
    EXPECT_LE(warned, 300 - Push2AppThread::kMaxClients);
    EXPECT_EQ(linesAbout(log, QStringLiteral("127.0.0.1")), 300);
}

// Subscribers whose connections are never answered, and one that reads a large picture slowly
// past the clients' 3000 ms end: the GUI thread never waits for any of them (a connection made, or
// a reply awaited, there holds it 200 ms and more, four silent subscribers 800 ms a publication),
// the real subscriber gets every record, and the slow one's client ends before the picture is
// through, with the connection closed. What is judged is what the code controls: the time the
// GUI thread waited and the CPU time it ran, not how late a loaded machine let its timer fire.
TEST_F(Pushes, SilentAndSlowSubscribersNeverHoldTheGuiThread)
{
    mmtest::LogLines log;
    Subscriber& real = start("http");
    Subscriber& slow = start("http", 400000);
    std::vector<Subscriber*> dead;
    for (int i = 0; i < 4; ++i)
        dead.push_back(&start("full"));
    for (Subscriber* d : dead)
        subscribe(d->port, QStringLiteral("detected_info"));
    subscribe(real.port, QStringLiteral("detected_info"));
    subscribe(slow.port, QStringLiteral("detected_picture"));

    // 400 kB/s until the client has ended: it ends first, with most of the 24 MB picture unsent
    // (more than the system's socket buffers can hold).
    const int size = 24 * 1024 * 1024;
    const QString path = writePicture(size);
    CTask_FormData picture;
    picture.url = kPicturePath;
    picture.uuid = QStringLiteral("V18#press7@slow");
    picture.content_type = QStringLiteral("image/jpeg");
    picture.query = {{"camera_index", "0"}, {"detect_index", "0"}, {"camera_result", "false"}, {"picture_name", "p.jpg"}};
    picture.files.insert(path, QByteArray());

    mmtest::ThreadTicks ticks;
    ticks.start();
    QElapsedTimer clock;
    clock.start();
    api->publish_message(QStringLiteral("detected_picture"), picture);
    CTask_FormData record;
    record.url = kInfoPath;
    record.json = QJsonObject{{"a", 1}};
    int records = 0;
    // The publications' own time in the GUI thread: the waits it entered and its work.
    qint64 worstAsleep = 0, worstCpu = 0;
    while (records < 15) {
        if (clock.elapsed() > records * 200) {
            record.uuid = QStringLiteral("V18#press7@%1").arg(records++);
            QElapsedTimer wall;
            wall.start();
            const ThreadSched before = threadSchedNow();
            api->publish_message(QStringLiteral("detected_info"), record);
            const ThreadSched after = threadSchedNow();
            const qint64 cpu = (after.cpuNs - before.cpuNs) / 1000000;
            worstCpu = std::max(worstCpu, cpu);
            worstAsleep = std::max(worstAsleep, wall.elapsed() - (after.queuedNs - before.queuedNs) / 1000000 - cpu);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Until the slow subscriber's client has ended: the GUI thread keeps ticking meanwhile. The
    // clients run at the lowest priority: the waits below count the process's own time, which
    // runs out when a client is never cut or a record lost, not while busy cores keep them waiting.
    mmtest::OwnClock own;
    const bool ended = mmtest::waitUntilInOwnTime([] { return Tcp_Push2APP::liveCount() == 0; }, 20000, &own);
    ticks.stop();
    // A wait for a subscriber is 200 ms and more; a lock a loaded machine keeps from its holder
    // for a time slice or two, tens of milliseconds.
    EXPECT_LT(ticks.longestAsleepInGap(), 150) << "the GUI thread waited: " << ticks.ownGapText();
    EXPECT_LT(ticks.longestCpuInGap(), 100) << ticks.cpuGapText();
    EXPECT_LT(worstAsleep, 150) << "a publication waited for its subscribers";
    EXPECT_LT(worstCpu, 50) << "a publication's own work";
    ASSERT_TRUE(ended) << Tcp_Push2APP::liveCount() << " push clients still live after " << own.text();
    // The slow subscriber, slow until now whatever the machine's load, reads the rest at once.
    mmtest::writeFile(slow.dir + QStringLiteral("/drain"), QByteArray());
    ASSERT_TRUE(mmtest::waitUntilInOwnTime([&] { return real.received() == records; }, 20000, &own))
        << real.received() << " of " << records << " records after " << own.text();
    // Each record's four warnings, each push's "send success" (the records and the picture).
    const int lines = linesAbout(log, QStringLiteral("127.0.0.1"));
    Clock::reset();
    EXPECT_EQ(lines, 4 * records + records + 1);
    // The slow subscriber saw its connection end with part of the picture.
    ASSERT_TRUE(mmtest::waitUntilInOwnTime([&] { return slow.files(".cut").size() == 1; }, 20000, &own)) << own.text();
    const qint64 got = QFileInfo(slow.files(".cut").at(0)).size();
    EXPECT_GT(got, 0);
    EXPECT_LT(got, size);
    EXPECT_EQ(slow.received(), 0);
}

// What the process holds: open descriptors and threads.
int openDescriptorCount()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}
int threads()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// Cycle after cycle through the network service manager, with 20 subscribers whose connections
// are never answered beside one real subscriber of both topics: the real one gets every record
// and every picture, and once the clients have ended the process holds the descriptors and
// threads it held before.
TEST_F(Pushes, CyclesWithTwentyDeadSubscribersLeaveNothingBehind)
{
    mmtest::LogLines log;
    Subscriber& real = start("http");
    Subscriber& dead = start("full", 20);
    ASSERT_EQ(dead.ports.size(), 20);
    for (quint16 p : dead.ports)
        subscribe(p, QStringLiteral("detected_info"));
    subscribe(real.port, QStringLiteral("detected_info"));
    subscribe(real.port, QStringLiteral("detected_picture"));
    const QString first = writePicture(20000);  // the folders exist before counting
    Q_UNUSED(first);
    api->registry.flush();  // its writer holds the file open while it writes
    const int fdsBefore = openDescriptorCount();
    const int threadsBefore = threads();

    const int kCycles = 40;
    QStringList ids;
    QList<QString> pictures;
    for (int i = 0; i < kCycles; ++i) {
        // Room for the cycle's pushes among the clients' places. The push thread gives them back;
        // it runs at the lowest priority, and busy cores can keep it from them for seconds while
        // the cycles go on, which fills every place (with the clients' ends on the clock and a
        // publication every 60 ms, 23 of the 80 deliveries came beside two busy loops per core).
        // A dead subscriber's client goes 200 ms into the push thread's time: the room comes
        // within a second of the process's own time.
        ASSERT_TRUE(mmtest::waitUntilInOwnTime([] { return Tcp_Push2APP::liveCount() <= Push2AppThread::kMaxClients - 22; }, 1000))
            << Tcp_Push2APP::liveCount() << " places taken before cycle " << i;
        ids << finishCycle();
        const QString path = writePicture(20000 + i, 1 + i % 2, 1, i % 3 != 0);
        pictures << path;
        net->add_PeriodRecord_Picture(i % 2, 0, i % 3 != 0, path);
        mmtest::waitUntil([] { return false; }, 60);
    }
    // The pushes run at the lowest priority: the deadlines count the process's own time, which
    // runs out when a delivery is lost or a client left, not while busy cores keep them waiting.
    mmtest::OwnClock own;
    ASSERT_TRUE(mmtest::waitUntilInOwnTime([&] { return real.received() == 2 * kCycles; }, 10000, &own))
        << real.received() << " of " << 2 * kCycles << " deliveries after " << own.text();
    ASSERT_TRUE(mmtest::waitUntilInOwnTime([] { return Tcp_Push2APP::liveCount() == 0; }, 4000, &own))
        << Tcp_Push2APP::liveCount() << " push clients still live after " << own.text();
    // Each cycle's twenty warnings and the real subscriber's two "send success", written or left
    // out within the log quota: the log grows by a few lines a minute, however many fail.
    EXPECT_LE(log.count(QStringLiteral("-> 127.0.0.1")), 60);
    EXPECT_EQ(linesAbout(log, QStringLiteral("127.0.0.1")), 20 * kCycles + 2 * kCycles);
    Clock::reset();

    QStringList gotIds;
    int pictureBodies = 0;
    for (const QString& f : real.files(".head")) {
        const auto h = mmtest::httpHeadFields(mmtest::readFile(f));
        const QByteArray body = mmtest::readFile(QString(f).replace(".head", ".body"));
        if (h.value("@start").startsWith(QStringLiteral("POST /v18/http/post_detected_info "))) {
            gotIds << h.value("user-agent");
            continue;
        }
        const QString name = h.value("@start").section(QStringLiteral("picture_name="), 1).section(' ', 0, 0);
        for (const QString& p : pictures)
            if (QFileInfo(p).fileName() == name && mmtest::readFile(p) == body)
                ++pictureBodies;
    }
    gotIds.sort();
    ids.sort();
    EXPECT_EQ(gotIds, ids);
    EXPECT_EQ(pictureBodies, kCycles);

    // Descriptors close as their clients go; give the last ones a moment. A pool thread idle for
    // its expiry ends meanwhile with its descriptor (a busy machine stretches the case past it):
    // what is judged is that nothing is left, not that nothing went.
    EXPECT_TRUE(mmtest::waitUntilInOwnTime([&] { return openDescriptorCount() <= fdsBefore; }, 2000))
        << openDescriptorCount() << " descriptors, " << fdsBefore << " before";
    EXPECT_LE(threads(), threadsBefore);
}

// The push thread runs at the lowest priority: on a core that other work keeps busy it runs a few
// milliseconds now and then, hundreds of milliseconds apart, and finds a connection made long ago
// together with its waits' ends. A live subscriber still gets every push, and a subscriber that
// never answers is still cut within the waits of the thread's own time. The busy loop is a process
// of its own on the push thread's core (the subscriber and this thread stay free to run elsewhere).
// A busy process on one of the cycle's cores with the push thread moved onto it: the push thread,
// at the lowest priority, then stands ready for that core most of the time it wants one.
struct KeptOffItsCore {
    pid_t tid = 0;  // the push thread's
    QProcess busy;

    bool start(Push2AppThread& pushes)
    {
        // The push thread's id, asked in the thread itself.
        auto* probe = new QObject;
        probe->moveToThread(pushes.thread());
        QMetaObject::invokeMethod(probe, [this] { tid = pid_t(::syscall(SYS_gettid)); }, Qt::BlockingQueuedConnection);
        probe->deleteLater();
        cpu_set_t one;
        CPU_ZERO(&one);
        const cpu_set_t two = mmtest::cycleCores();
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &two)) {
                CPU_SET(c, &one);
                break;
            }
        busy.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        return busy.waitForStarted(-1) && mmtest::pinTo(busy.processId(), one) && sched_setaffinity(tid, sizeof one, &one) == 0;
    }
    void stop()
    {
        if (busy.state() == QProcess::NotRunning)
            return;
        busy.kill();
        busy.waitForFinished(3000);
    }
    ~KeptOffItsCore() { stop(); }
    // The push thread's time since `from`: by the clock, and standing ready for a core.
    ThreadSched sched() const { return threadSchedAt(QByteArray("/proc/self/task/") + QByteArray::number(tid) + "/schedstat"); }
};

TEST_F(Pushes, APushThreadKeptOffItsCoreLosesNoPushToALiveSubscriber)
{
    Subscriber& real = start("http");
    Subscriber& dead = start("full");
    Push2AppThread pushes;
    std::atomic<int> made{0}, failed{0};
    pushes.onOutcome = [&](const QString&, quint16 port, bool connected, qint64) {
        if (connected ? port == real.port : port == dead.port)
            ++(connected ? made : failed);
    };
    KeptOffItsCore keptOff;
    ASSERT_TRUE(keptOff.start(pushes));

    const int kPushes = 30;
    CTask_FormData record;
    record.url = kInfoPath;
    record.json = QJsonObject{{"a", 1}};
    for (int i = 0; i < kPushes; ++i) {
        record.uuid = QStringLiteral("V18#press7@%1").arg(i);
        ASSERT_TRUE(pushes.push(QStringLiteral("127.0.0.1"), real.port, record));
        ASSERT_TRUE(pushes.push(QStringLiteral("127.0.0.1"), dead.port, record));
        mmtest::waitUntil([] { return false; }, 20);
    }
    // Own time: the process's, which stops while the machine keeps the push thread waiting.
    mmtest::OwnClock own;
    const bool all = mmtest::waitUntilInOwnTime([&] { return real.received() == kPushes; }, 10000, &own, 120000);
    const bool cut = mmtest::waitUntilInOwnTime([] { return Tcp_Push2APP::liveCount() == 0; }, 4000, &own, 120000);
    keptOff.stop();
    EXPECT_TRUE(all) << real.received() << " of " << kPushes << " pushes after " << own.text();
    EXPECT_TRUE(cut) << Tcp_Push2APP::liveCount() << " push clients still live after " << own.text();
    EXPECT_EQ(made.load(), kPushes);
    EXPECT_EQ(failed.load(), kPushes);
}

// A client whose subscriber took the connection and never answers lives 3000 ms of the push
// thread's own time, however long the machine keeps the thread from a core meanwhile: the push
// thread works through a job of the clock's 3.2 s beside a busy process on its one core, so that
// the client's life timer comes when most of that time was spent standing ready.
TEST_F(Pushes, AClientLivesItsTimeInThePushThreadsOwnTime)
{
    Subscriber& silent = start("silent");
    Push2AppThread pushes;
    std::atomic<int> made{0};
    pushes.onOutcome = [&](const QString&, quint16, bool connected, qint64) { made += connected ? 1 : 0; };
    KeptOffItsCore keptOff;
    ASSERT_TRUE(keptOff.start(pushes));

    const ThreadSched before = keptOff.sched();
    QElapsedTimer wall;
    wall.start();
    CTask_FormData record;
    record.url = kInfoPath;
    record.uuid = QStringLiteral("V18#press7@held");
    record.json = QJsonObject{{"a", 1}};
    ASSERT_TRUE(pushes.push(QStringLiteral("127.0.0.1"), silent.port, record));
    mmtest::OwnClock own;
    ASSERT_TRUE(mmtest::waitUntilInOwnTime([&] { return made.load() == 1; }, 4000, &own, 120000)) << own.text();
    std::atomic<bool> worked{false};
    auto* job = new QObject;
    job->moveToThread(pushes.thread());
    QMetaObject::invokeMethod(job, [&, job] {
        while (wall.elapsed() < 3200)
            ;
        worked = true;
        job->deleteLater();
    }, Qt::QueuedConnection);
    ASSERT_TRUE(mmtest::waitUntilInOwnTime([&] { return worked.load(); }, 10000, &own, 120000)) << own.text();
    keptOff.stop();
    ASSERT_TRUE(mmtest::waitUntilInOwnTime([] { return Tcp_Push2APP::liveCount() == 0; }, 6000, &own, 120000)) << own.text();
    const ThreadSched after = keptOff.sched();
    const qint64 queued = (after.queuedNs - before.queuedNs) / 1000000;
    const qint64 ownLife = wall.elapsed() - queued;
    EXPECT_GT(queued, 1000) << "the push thread was not kept from its core";
    EXPECT_GE(ownLife, Tcp_Push2APP::kLifeMs - 20) << "the client ended after " << wall.elapsed() << " ms, " << queued << " of them standing ready";
    EXPECT_LT(ownLife, Tcp_Push2APP::kLifeMs + 2000);
}

} // namespace
