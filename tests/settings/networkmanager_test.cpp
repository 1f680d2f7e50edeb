// The network card manager: card objects and the priority rule, loading the live cards from the
// card lists, the receive-speed sampler and the wifi scan. System files come from fixtures under
// the test's system root; commands are recorded and answered with canned output.
#include "settings/networkmanager.h"

#include "platform/sys/commandrunner.h"
#include "settings/netserviceconfig.h"
#include <QRandomGenerator>
#include <csignal>
#include "periphsupport.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Text that does not parse, or whose top level is not an object, gives an empty object and no
// error.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The singleton, brought back to its state at start for each test.
NetworkManager* freshManager()
{
    NetworkManager* m = NetworkManager::getInstance();
    // A timer left running by an earlier test would sample again as soon as events are processed
    // and refill the map cleared below.
    m->speedTimer.stop();
    m->cardList = QJsonArray();
    m->speedMap.clear();
    m->tickCount = 0;
    m->priorityName.clear();
    m->hotPoints.clear();
    m->wifiName.clear();
    // Tests compare the whole list of recorded commands or count its entries, so commands from
    // earlier tests must not remain in it.
    CommandRunner::instance().clearRecords();
    return m;
}

// The paths are simply joined, so abs must begin with a slash. The list and report constants of
// NetworkManager are passed through here as well.
QString sys(const QString& abs)
{
    return mmtest::sysRoot() + abs;
}

// Builds a /proc/net/dev in the kernel's layout: two header lines, the loopback row, then one row
// for each pair of card name and received bytes. Only the received bytes vary; the other columns
// are fixed. An interface counts as live in these tests when it has a row here.
QByteArray procNetDev(const QList<QPair<QString, quint64>>& rx)
{
    QByteArray out = "Inter-|   Receive                                                |  Transmit\n"
                     " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets\n"
                     "    lo:    1234      10    0    0    0     0          0         0     1234      10\n";
    for (const auto& r : rx)
        out += QStringLiteral("%1: %2      10    0    0    0     0          0         0        0       0\n")
                   .arg(r.first, 6).arg(r.second).toUtf8();
    return out;
}

// Picks the card script's runs out of all recorded commands, so other commands do not disturb the
// count.
QStringList scriptRuns()
{
    return CommandRunner::instance().recorded().filter(QStringLiteral("kvomv20_upnetcard"));
}

} // namespace

// ---------------------------------------------------------------- card objects

TEST(NetCardObjects, ReadingTakesOnlyKeysOfTheirTypeAndWritesBackTheCardsOwnKeys)
{
    NetworkManager* m = freshManager();
    // Each input goes through json2stu() and back through stu2json(), and the whole object is
    // compared. That way a key that should have been dropped, such as describe_netplan or a wired
    // card's passwd, fails the test just like a wrong value.
    struct Case {
        const char* what;
        const char* in;
        const char* out;  // stu2json of what was read, priority name "eth0"
    } cases[] = {
        {"a string \"true\" is no flag: static card",
         R"j({"name":"eth0","isdhcp":"true","address":"192.0.2.5"})j",
         R"j({"address":"192.0.2.5","describe":"","dns":"","gateway":"","isdhcp":false,"ispriority":false,"iswifi":false,"mac":"","name":"eth0","netmask":"","status":""})j"},
        {"a wired card drops the wifi keys",
         R"j({"name":"eth0","iswifi":false,"use":false,"passwd":"secret","hotname":"x"})j",
         R"j({"address":"","describe":"","dns":"","gateway":"","isdhcp":false,"ispriority":false,"iswifi":false,"mac":"","name":"eth0","netmask":"","status":""})j"},
        {"the script's description is appended in brackets",
         R"j({"name":"eth0","describe":"LAN","describe_netplan":"static"})j",
         R"j({"address":"","describe":"LAN(static)","dns":"","gateway":"","isdhcp":false,"ispriority":false,"iswifi":false,"mac":"","name":"eth0","netmask":"","status":""})j"},
        {"an empty description gives the bracket alone",
         R"j({"name":"eth0","describe_netplan":"dhcp"})j",
         R"j({"address":"","describe":"(dhcp)","dns":"","gateway":"","isdhcp":false,"ispriority":false,"iswifi":false,"mac":"","name":"eth0","netmask":"","status":""})j"},
        {"a wifi card round trip keeps every key",
         R"j({"address":"192.0.2.9","describe":"WLAN","dns":"192.0.2.1","gateway":"192.0.2.1","hotname":"plant","isdhcp":true,"ispriority":true,"iswifi":true,"mac":"02:00:00:00:00:09","name":"eth0","netmask":"255.255.255.0","passwd":"p w","status":"up","use":false})j",
         R"j({"address":"192.0.2.9","describe":"WLAN","dns":"192.0.2.1","gateway":"192.0.2.1","hotname":"plant","isdhcp":true,"ispriority":true,"iswifi":true,"mac":"02:00:00:00:00:09","name":"eth0","netmask":"255.255.255.0","passwd":"p w","status":"up","use":false})j"},
        {"a number where a text belongs is left out",
         R"j({"name":"eth0","address":12,"ispriority":1})j",
         R"j({"address":"","describe":"","dns":"","gateway":"","isdhcp":false,"ispriority":false,"iswifi":false,"mac":"","name":"eth0","netmask":"","status":""})j"},
    };
    // The name matches the card in every case, so the priority written out depends only on the
    // flag that was read. The number 1 is not a boolean and therefore gives false.
    m->priorityName = QStringLiteral("eth0");
    for (const Case& c : cases) {
        const stu_netinfo card = NetworkManager::json2stu(obj(c.in));
        // Objects are compared by keys and values, so the order of keys in the case texts does not
        // matter.
        EXPECT_EQ(m->stu2json(card), obj(c.out)) << c.what << "\n"
            << QJsonDocument(m->stu2json(card)).toJson(QJsonDocument::Compact).toStdString();
    }
    // Without iswifi the card is wired, and the stored use and passwd are not taken over: use
    // stays true and the password stays empty.
    const stu_netinfo wired = NetworkManager::json2stu(obj(R"j({"name":"eth0","use":false,"passwd":"secret"})j"));
    EXPECT_TRUE(wired.use);
    EXPECT_TRUE(wired.passwd.isEmpty());
}

TEST(NetCardObjects, PriorityGoesOnlyToTheCardLastNamedAndEmptyListsAreWritten)
{
    NetworkManager* m = freshManager();
    // writeCardList() does not create the folder, so it has to be there before the write at the
    // end of this test.
    QDir().mkpath(sys(QStringLiteral("/etc/netplan")));
    stu_netinfo a = NetworkManager::json2stu(obj(R"j({"name":"eth0","ispriority":true})j"));
    stu_netinfo b = NetworkManager::json2stu(obj(R"j({"name":"eth1","ispriority":true})j"));
    // Rows are built in name order; each priority card names itself, the last one wins.
    m->priorityName = a.name;
    m->priorityName = b.name;
    // Both cards still carry their own flag. stu2json() writes true only if the flag is set and
    // the card's name is also the manager's priorityName, which is "eth1" at this point.
    EXPECT_FALSE(m->stu2json(a).value("ispriority").toBool());
    EXPECT_TRUE(m->stu2json(b).value("ispriority").toBool());
    // An edit confirmed with "RouteMetric" ticked on eth0 moves the mark there.
    a.ispriority = true;
    m->priorityName = a.name;
    EXPECT_TRUE(m->stu2json(a).value("ispriority").toBool());
    EXPECT_FALSE(m->stu2json(b).value("ispriority").toBool());
    // Clearing the box on the marked card leaves none marked.
    a.ispriority = false;
    // priorityName is still "eth0", but eth0's own flag is now off, and eth1 has the flag without
    // the name. Neither card meets both conditions.
    EXPECT_FALSE(m->stu2json(a).value("ispriority").toBool());

    ASSERT_TRUE(NetworkManager::writeCardList(NetworkManager::kWifiList, QJsonArray()));
    // An empty list is still written as an object with the netcard_info key, the same shape as a
    // filled one.
    EXPECT_EQ(QJsonDocument::fromJson(mmtest::readFile(sys(NetworkManager::kWifiList))).object(),
              obj(R"j({"netcard_info":[]})j"));
}

TEST(NetCardObjects, TwoSavesWithoutChangesGiveIdenticalFiles)
{
    NetworkManager* m = freshManager();
    // The first load joins both descriptions into "LAN(static found)", and the save writes that
    // without describe_netplan. The second load then finds nothing to append. If the key were
    // saved too, each round would add one more bracket.
    mmtest::writeFile(sys(NetworkManager::kWiredList),
                      R"j({"netcard_info":[{"name":"eth0","describe":"LAN","describe_netplan":"static found","ispriority":true}]})j");
    // Only live cards are loaded, so eth0 needs a counter row here for the saved list to contain
    // it.
    mmtest::writeFile(sys(QStringLiteral("/proc/net/dev")), procNetDev({{"eth0", 5}}));
    m->priorityName = QStringLiteral("eth0");
    QByteArray saved[2];
    for (QByteArray& bytes : saved) {
        // With the wired list present and force false, each round reads back the file written by
        // the round before.
        ASSERT_TRUE(m->initnetcard(false));
        QJsonArray wired;
        for (const stu_netinfo& card : m->readNetInfo())
            wired.append(m->stu2json(card));
        ASSERT_TRUE(NetworkManager::writeCardList(NetworkManager::kWiredList, wired));
        bytes = mmtest::readFile(sys(NetworkManager::kWiredList));
    }
    EXPECT_EQ(saved[0], saved[1]);
    EXPECT_TRUE(saved[0].contains("\"LAN(static found)\"")) << saved[0].toStdString();
    EXPECT_FALSE(saved[0].contains("describe_netplan"));
}

TEST(NetCardObjects, AListIsReplacedWholeAndAnUnwritableFolderIsSkipped)
{
    freshManager();
    // No /etc/netplan under the root: nothing is written, nothing created.
    EXPECT_FALSE(NetworkManager::writeCardList(NetworkManager::kWiredList, QJsonArray()));
    EXPECT_FALSE(QFileInfo::exists(sys(QStringLiteral("/etc/netplan"))));
    // The old content is much longer than the new one. Writing over it in place without cutting it
    // off would leave a tail of x after the JSON, and the parse below would fail.
    mmtest::writeFile(sys(NetworkManager::kWiredList), QByteArray(5000, 'x'));
    ASSERT_TRUE(NetworkManager::writeCardList(NetworkManager::kWiredList, QJsonArray{obj(R"j({"name":"eth0"})j")}));
    // The list must be the only file in the folder, so a temporary file left behind by the
    // replacement would show up here.
    EXPECT_EQ(QDir(sys(QStringLiteral("/etc/netplan"))).entryList(QDir::Files), QStringList{"netplan_prejson.txt"});
    QJsonParseError err;
    QJsonDocument::fromJson(mmtest::readFile(sys(NetworkManager::kWiredList)), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError);
}

// ---------------------------------------------------------------- loading the cards

TEST(NetCardLoading, TheListsGiveTheLiveCardsOnce)
{
    NetworkManager* m = freshManager();
    mmtest::writeFile(sys(QStringLiteral("/proc/net/dev")), procNetDev({{"eth0", 1}, {"eth1", 2}, {"wlan0", 3}}));
    // The list mixes the cases that loading has to sort out: a card that is not live (eth9), a
    // second entry for eth0, and wlan0 entered without the wifi flag.
    mmtest::writeFile(sys(NetworkManager::kWiredList), R"j({"netcard_info":[
        {"name":"eth1","address":"192.0.2.11"},
        {"name":"eth9","address":"192.0.2.99"},
        {"name":"eth0","address":"192.0.2.10"},
        {"name":"eth0","address":"192.0.2.200"},
        {"name":"wlan0","address":"192.0.2.30"}]})j");
    // Both names are already taken by the wired list, which has precedence, so neither entry may
    // replace what was loaded from there.
    mmtest::writeFile(sys(NetworkManager::kWifiList), R"j({"netcard_info":[
        {"name":"wlan0","iswifi":true,"address":"192.0.2.31"},
        {"name":"eth1","iswifi":true}]})j");
    // The report is planted to show that it stays when live cards are found; the next test covers
    // its deletion.
    mmtest::writeFile(sys(NetworkManager::kReport), "report");

    EXPECT_TRUE(m->initnetcard(false));
    EXPECT_TRUE(scriptRuns().isEmpty()) << "the wired list is there and force is false";
    const QMap<QString, stu_netinfo> cards = m->readNetInfo();
    EXPECT_EQ(cards.keys(), (QStringList{"eth0", "eth1", "wlan0"}));  // eth9 is not live
    EXPECT_EQ(cards.value("eth0").address, "192.0.2.10");             // first of the two
    EXPECT_EQ(cards.value("wlan0").address, "192.0.2.30");            // from the wired list
    EXPECT_FALSE(cards.value("wlan0").iswifi);
    EXPECT_EQ(m->cardList.size(), 3);
    EXPECT_TRUE(QFileInfo::exists(sys(NetworkManager::kReport)));

    // An unparsable wifi list is ignored: the wired cards stay.
    mmtest::writeFile(sys(NetworkManager::kWiredList), R"j({"netcard_info":[{"name":"eth0"}]})j");
    // The closing bracket and brace are missing, so the document does not parse, although the
    // entry inside it is complete.
    mmtest::writeFile(sys(NetworkManager::kWifiList), R"j({"netcard_info":[{"name":"wlan0","iswifi":true})j");
    EXPECT_TRUE(m->initnetcard(false));
    // The cards of the first load are gone too: a load replaces the card list and does not add to
    // it.
    EXPECT_EQ(m->readNetInfo().keys(), QStringList{"eth0"});
}

TEST(NetCardLoading, NoLiveCardEmptiesTheListAndDeletesTheReport)
{
    NetworkManager* m = freshManager();
    mmtest::writeFile(sys(QStringLiteral("/proc/net/dev")), procNetDev({{"eth0", 1}}));
    mmtest::writeFile(sys(NetworkManager::kWiredList), R"j({"netcard_info":[{"name":"eth0"}]})j");
    // This first load puts a card into the list, so finding it empty later shows that it was
    // cleared.
    ASSERT_TRUE(m->initnetcard(false));
    mmtest::writeFile(sys(NetworkManager::kWiredList), R"j({"netcard_info":[{"name":"eth7"}]})j");
    // This entry names a live card. It must still not appear, because loading ends once the wired
    // list yields no live card.
    mmtest::writeFile(sys(NetworkManager::kWifiList), R"j({"netcard_info":[{"name":"eth0","iswifi":true}]})j");
    mmtest::writeFile(sys(NetworkManager::kReport), "report");
    EXPECT_FALSE(m->initnetcard(false));
    EXPECT_TRUE(m->cardList.isEmpty()) << "the wifi list is not read then";
    EXPECT_FALSE(QFileInfo::exists(sys(NetworkManager::kReport)));
}

TEST(NetCardLoading, TheScriptRunsWhenTheWiredListIsMissingOrOnForce)
{
    NetworkManager* m = freshManager();
    mmtest::writeFile(sys(QStringLiteral("/proc/net/dev")), procNetDev({{"eth0", 1}}));
    // A made-up card that no file contains, so its presence after the failed load shows that the
    // old list was left alone.
    m->cardList = QJsonArray{obj(R"j({"name":"old"})j")};
    // The script run is only recorded here, so no list file appears and the load fails.
    EXPECT_FALSE(m->initnetcard(false));
    EXPECT_EQ(scriptRuns(), QStringList{"python3 ./cnt_net/kvomv20_upnetcard.py"});
    EXPECT_EQ(m->cardList.size(), 1) << "the card list stays when the script left no list";

    mmtest::writeFile(sys(NetworkManager::kWiredList), R"j({"netcard_info":[{"name":"eth0"}]})j");
    CommandRunner::instance().clearRecords();
    // The list file exists now, so it is force alone that makes the script run.
    EXPECT_TRUE(m->initnetcard(true));
    EXPECT_EQ(scriptRuns().size(), 1);
    EXPECT_EQ(m->readNetInfo().keys(), QStringList{"eth0"});
}

// ---------------------------------------------------------------- sampling

namespace {
// Sample ifconfig blocks for the three states the sampler tells apart: eth0 is UP and RUNNING,
// eth1 is UP without RUNNING, and eth2 is not UP. kAll joins them with lo, separated by blank
// lines as ifconfig prints them.
const QByteArray kRunning = "eth0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500\n"
                            "        inet 192.0.2.10  netmask 255.255.255.0  broadcast 192.0.2.255\n";
const QByteArray kUpOnly = "eth1: flags=4099<UP,BROADCAST,MULTICAST>  mtu 1500\n"
                           "        ether 02:00:00:00:00:01  txqueuelen 1000  (Ethernet)\n";
const QByteArray kDown = "eth2: flags=4098<BROADCAST,MULTICAST>  mtu 1500\n"
                         "        ether 02:00:00:00:00:02  txqueuelen 1000  (Ethernet)\n";
const QByteArray kLo = "lo: flags=73<UP,LOOPBACK,RUNNING>  mtu 65536\n        inet 127.0.0.1  netmask 255.0.0.0\n";
const QByteArray kAll = kRunning + "\n" + kUpOnly + "\n" + kDown + "\n" + kLo;
} // namespace

TEST(NetCardSampling, MarksAndSpeedsFollowTheCounters)
{
    NetworkManager* m = freshManager();
    // Unsampled: the ifconfig step alone makes the entry.
    m->sampleOnce(kAll, nullptr);
    EXPECT_EQ(m->speedMap.keys(), (QStringList{"eth0", "eth1"})) << "never UP (eth2) and lo stay out";
    EXPECT_EQ(m->speedMap.value("eth0").speed, "0 kb/s");
    EXPECT_FALSE(m->speedMap.value("eth0").isactive);

    // Each row is one sample, and the speed is the growth since the row before divided by 2.5. A
    // new entry starts from zero, so the first row gives 1000 / 2.5 = 400 b/s. Units step by 1024:
    // 3840 / 2.5 = 1536, shown as 1.50kb/s, and 3932160 / 2.5 = 1572864, shown as 1.50mb/s. A card
    // is active when its counter has changed, so the order of the rows matters.
    struct Step {
        quint64 eth0, eth1;
        const char* speed0;
        bool active0;
        const char* speed1;
        bool active1;
    } steps[] = {
        {1000, 7, "400.00b/s", true, "2.80b/s", true},                  // first sample: all / 2.5
        {1000 + 3840, 7, "1.50kb/s", true, "0.00b/s", false},           // 1536 B/s; no traffic
        {4840 + 3932160, 7, "1.50mb/s", true, "0.00b/s", false},        // 1.5 MiB/s
        {4840 + 3932160, 7, "0.00b/s", false, "0.00b/s", false},
    };
    for (const Step& s : steps) {
        const QByteArray dev = procNetDev({{"eth0", s.eth0}, {"eth1", s.eth1}});
        m->sampleOnce(kAll, &dev);
        EXPECT_EQ(m->speedMap.value("eth0").speed, s.speed0) << s.eth0;
        EXPECT_EQ(m->speedMap.value("eth0").isactive, s.active0) << s.eth0;
        EXPECT_EQ(m->speedMap.value("eth1").speed, s.speed1) << s.eth0;
        EXPECT_EQ(m->speedMap.value("eth1").isactive, s.active1) << s.eth0;
        EXPECT_EQ(m->speedMap.value("eth0").lastbytes, s.eth0);
    }
    // A counter that went down (interface made anew): the difference wraps, a huge rate.
    const QByteArray wrapped = procNetDev({{"eth0", 100}, {"eth1", 7}});
    // The last count was 3937000. The unsigned difference to 100 wraps to just under 2 to the
    // power of 64; divided by 2.5 and by 1024 twice, that is about 7.04e12, hence the bound below.
    m->sampleOnce(kAll, &wrapped);
    EXPECT_TRUE(m->speedMap.value("eth0").speed.endsWith("mb/s"));
    // chopped(4) removes the "mb/s" so that the rest can be read as a number.
    EXPECT_GT(m->speedMap.value("eth0").speed.chopped(4).toDouble(), 7e12);
    EXPECT_TRUE(m->speedMap.value("eth0").isactive);
    // UP but not RUNNING: red at every tick, whatever the counters said before.
    const QByteArray dev = procNetDev({{"eth0", 100}, {"eth1", 9000}});
    // eth1 grows from 7 to 9000 and becomes active. The next call brings no counters, so its going
    // inactive again is due to the ifconfig text alone.
    m->sampleOnce(kAll, &dev);
    ASSERT_TRUE(m->speedMap.value("eth1").isactive);
    m->sampleOnce(kAll, nullptr);
    EXPECT_FALSE(m->speedMap.value("eth1").isactive);
    EXPECT_FALSE(m->speedMap.contains("eth2"));
}

TEST(NetCardSampling, TheTickReadsIfconfigWithoutHoldingTheGuiThread)
{
    NetworkManager* m = freshManager();
    CommandRunner::instance().setMode(CommandRunner::Mode::Real);
    // An ifconfig that prints at once and then hangs for a second.
    const QString out = mmtest::writeFile(QStringLiteral("ifconfig.out"), kRunning + "\n" + kUpOnly);
    // exec replaces the shell with sleep, so ending the process ends the sleep too. Otherwise a
    // leftover sleep could keep the output pipe open.
    mmtest::installStandIn(QStringLiteral("ifconfig"),
                           QStringLiteral("#!/bin/sh\ncat '%1'\nexec sleep 1\n").arg(out).toUtf8());
    mmtest::writeFile(sys(QStringLiteral("/proc/net/dev")), procNetDev({{"eth0", 2500}, {"eth1", 0}}));

    m->NDSpeed_Touch(true, 500);
    ASSERT_TRUE(mmtest::waitUntil([&] { return m->speedMap.contains("eth0"); }, 3000));
    // 2500 / 2.5 is 1000, which is below 1024 and so still shown in b/s. eth1 has a counter of 0,
    // which is no change from the start, so it is not active.
    EXPECT_EQ(m->speedMap.value("eth0").speed, "1000.00b/s");  // first sample: 2500 / 2.5
    EXPECT_TRUE(m->speedMap.value("eth0").isactive);
    EXPECT_FALSE(m->speedMap.value("eth1").isactive);

    // A 100 ms cycle timer, as the inspection cycle's, over 6 s of sampling with a tick a second
    // (ifconfig answers at once and hangs, so each tick ends at its 200 ms deadline). The
    // timer's worst lateness in the window of each tick (from the tick to 350 ms after it: the
    // tick's start and its end) is set against its worst lateness in a window of the same length
    // half a second later, when no tick runs. Both windows share the machine's load of the
    // moment, and the median over the six ticks of each ignores a stray stall: a GUI thread that
    // waits for ifconfig holds the timer up some 200 ms at every tick, far above the 5 ms allowed.
    QElapsedTimer clock;
    QList<qint64> tickStarts;
    // Notes the time of each tick by watching the timer's events before the timer handles them. It
    // returns false so that the event goes on and the sampler still runs.
    struct TickWatch : QObject {
        QElapsedTimer* clock;
        QList<qint64>* starts;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Timer)
                starts->append(clock->elapsed());
            return false;
        }
    } watch;
    watch.clock = &clock;
    watch.starts = &tickStarts;
    m->speedTimer.installEventFilter(&watch);
    // Takes its list by value, so sorting leaves the caller's list alone. With an even count the
    // upper middle value is used: of six values, the fourth. An empty list gives 0.
    auto median = [](QList<qint64> v) {
        std::sort(v.begin(), v.end());
        return v.isEmpty() ? qint64(0) : v.at(v.size() / 2);
    };
    qint64 nearTicks = 0, between = 0;
    // One attempt within the limit is enough, so a burst of load on the machine does not fail the
    // test. A thread that really waits for ifconfig would miss the limit in all five.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QList<QPair<qint64, qint64>> intervals;  // (end, lateness) of each cycle
        qint64 last = 0;
        QTimer cycle;
        // Qt's default coarse timers may be off by 5 percent, which at 100 ms is the whole 5 ms
        // allowance.
        cycle.setTimerType(Qt::PreciseTimer);
        QObject::connect(&cycle, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            // Lateness is the time since the last shot beyond the 100 ms due. After a shot at
            // 1000, one at 1103 is 3 ms late. A shot that follows a late one can give a negative
            // value, which worstIn() ignores because it starts from 0.
            intervals.append({now, now - last - 100});
            last = now;
        });
        tickStarts.clear();
        // Restarted just before both timers, so tick times and interval ends are measured from the
        // same zero.
        clock.start();
        cycle.start(100);
        m->NDSpeed_Touch(true, 1000);
        // The condition is never true, so this just runs the event loop for 6.9 s. The sixth tick
        // comes at about 6000 ms and its quiet window ends at 6850, just inside that time.
        mmtest::waitUntil([] { return false; }, 6900);
        m->NDSpeed_Touch(false, 1000);
        cycle.stop();
        auto worstIn = [&](qint64 from, qint64 to) {
            qint64 worst = 0;
            for (const auto& i : qAsConst(intervals))
                if (i.first >= from && i.first <= to)
                    worst = std::max(worst, i.second);
            return worst;
        };
        QList<qint64> tickWorst, quietWorst;
        for (qint64 t : qAsConst(tickStarts)) {
            // The quiet window of this tick would reach past the last measured shot. Later ticks
            // start later still, so the loop can end here.
            if (t + 850 > last)
                break;
            tickWorst << worstIn(t, t + 350);
            quietWorst << worstIn(t + 500, t + 850);
        }
        // Six ticks are expected. Fewer than four would make the medians meaningless, so the test
        // stops instead of passing on too little data.
        ASSERT_GE(tickWorst.size(), 4) << "the sampler ticks once a second";
        nearTicks = median(tickWorst);
        between = median(quietWorst);
        if (nearTicks < between + 5)
            break;
    }
    // The timer belongs to the manager and outlives this test, while watch and the list it writes
    // to are local.
    m->speedTimer.removeEventFilter(&watch);
    EXPECT_LT(nearTicks, between + 5) << "the 100 ms timer was held up by the sampler (median worst lateness at the ticks "
                                      << nearTicks << " ms, between them " << between << " ms)";
}

// ---------------------------------------------------------------- wifi scan

TEST(NetCardWifi, TheScanResetsTheCardInItsJobAndListsEachNetworkOnce)
{
    NetworkManager* m = freshManager();
    CommandResult scan;
    scan.started = scan.finished = true;
    scan.exitCode = 0;
    // The sample holds an empty name, as a network that hides its name gives, a name with a space,
    // and a repeated one. The result keeps the order of first appearance.
    scan.out = "          ESSID:\"plant-a\"\n          ESSID:\"\"\n          ESSID:\"plant b\"\n          ESSID:\"plant-a\"\n";
    CommandRunner::instance().addCanned(QStringLiteral("iwlist"), scan);

    EXPECT_EQ(m->getHotPoints(QStringLiteral("wlan0")), (QStringList{"plant-a", "plant b"}));
    // The card is put back into managed mode by going down and up, and the scan may only follow
    // that, so the order of the two commands is part of the check.
    EXPECT_EQ(CommandRunner::instance().recorded(),
              (QStringList{"ifconfig wlan0 down \n iwconfig wlan0 mode managed \n ifconfig wlan0 up",
                           "bash -c 'iwlist wlan0 scan | grep ESSID'"}));

    // The card name becomes part of a shell command line, so a bad one must be turned down before
    // any command runs, the reset included. Besides shell characters and spaces, the list has a
    // name that would read as an option and one of 16 characters, one more than Linux allows for
    // an interface.
    for (const char* bad : {"", "wlan0;reboot", "$(reboot)", "a b", "-f", "abcdefghijklmnop"}) {
        CommandRunner::instance().clearRecords();
        EXPECT_TRUE(m->getHotPoints(QString::fromUtf8(bad)).isEmpty()) << bad;
        EXPECT_TRUE(CommandRunner::instance().recorded().isEmpty()) << bad;
    }
}

TEST(NetCardWifi, AWirelessCardIsALiveOneWithAWirelessFolder)
{
    freshManager();
    mmtest::writeFile(sys(QStringLiteral("/proc/net/dev")), procNetDev({{"eth0", 1}, {"wlan0", 1}}));
    // wlan1 gets a wireless folder as well but has no row in /proc/net/dev, so the folder alone
    // must not make it a wifi card.
    QDir().mkpath(sys(QStringLiteral("/sys/class/net/wlan0/wireless")));
    QDir().mkpath(sys(QStringLiteral("/sys/class/net/wlan1/wireless")));
    EXPECT_TRUE(NetworkManager::isWifi(QStringLiteral("wlan0")));
    EXPECT_FALSE(NetworkManager::isWifi(QStringLiteral("eth0")));
    EXPECT_FALSE(NetworkManager::isWifi(QStringLiteral("wlan1")));  // not live
    EXPECT_FALSE(NetworkManager::isWifi(QString()));
    EXPECT_TRUE(NetworkManager::chkIPformat(QStringLiteral("192.0.2.1")));
    EXPECT_TRUE(NetworkManager::chkIPformat(QStringLiteral("2001:db8::1")));
    EXPECT_FALSE(NetworkManager::chkIPformat(QStringLiteral("192.0.2.300")));
    EXPECT_FALSE(NetworkManager::chkIPformat(QString()));
}

// ---------------------------------------------------------------- power cuts

// The child of ASaverKilledAtAnyMomentLeavesEveryFileWhole: saves both lists and the settings
// file by turns, two large versions each, until it is killed.
TEST(NetCardPowerCut, SaverChild)
{
    // The variable is set only by the parent test. In an ordinary run it is empty and the test is
    // skipped, which matters because the loop below has no end of its own.
    const QString programDir = qEnvironmentVariable("MM_CARD_SAVER_CHILD");
    if (programDir.isEmpty())
        GTEST_SKIP() << "run by ASaverKilledAtAnyMomentLeavesEveryFileWhole";
    // Points this process at the parent's system root. It has to be set before the first list is
    // written.
    qputenv("MM_SYSROOT", QFile::encodeName(programDir + QStringLiteral("/sysroot")));
    // One MiB of text for each of four cards makes every list about 4 MiB, so writing takes long
    // enough for a kill to land in the middle of it.
    const QString pad(1 << 20, QLatin1Char('x'));
    for (int generation = 0;; ++generation) {
        QJsonArray cards;
        for (int i = 0; i < 4; ++i)
            cards.append(QJsonObject{{"name", QStringLiteral("eth%1").arg(i)}, {"describe", pad}, {"status", generation % 2}});
        // The status switches between 0 and 1, so each save replaces the file with different
        // content.
        NetworkManager::writeCardList(NetworkManager::kWiredList, cards);
        NetworkManager::writeCardList(NetworkManager::kWifiList, cards);
        NetServiceConfig::writeObject(QJsonObject{{"generation", generation % 2}, {"pad", pad}},
                                      programDir + QStringLiteral("/cnt_net/config.json"));
    }
}

TEST(NetCardPowerCut, ASaverKilledAtAnyMomentLeavesEveryFileWhole)
{
    // The folder must exist beforehand, because writeCardList() writes nothing when it is missing.
    QDir().mkpath(sys(QStringLiteral("/etc/netplan")));
    QDir().mkpath(QStringLiteral("cnt_net"));
    // The child derives its root from the program folder. If the two roots differed, the parent
    // would check files that the child does not write.
    ASSERT_EQ(mmtest::sysRoot(), mmtest::programDir() + QStringLiteral("/sysroot"));
    const QStringList files{sys(NetworkManager::kWiredList), sys(NetworkManager::kWifiList),
                            mmtest::programDir() + QStringLiteral("/cnt_net/config.json")};
    for (int round = 0; round < 50; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MM_CARD_SAVER_CHILD"), mmtest::programDir());
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(mmtest::programDir());
        // The child is this same test program, with a filter that lets it run only SaverChild.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=NetCardPowerCut.SaverChild")});
        ASSERT_TRUE(child.waitForStarted(5000));
        // The kill has to wait until all three files exist, as a missing file would read as empty
        // and fail the parse below.
        ASSERT_TRUE(mmtest::waitUntil([&] {
            for (const QString& f : files)
                if (!QFileInfo::exists(f))
                    return false;
            return true;
        }, 10000));
        // A random pause of 5 to 64 ms spreads the kills over different points in the saving.
        // SIGKILL cannot be caught, so the child gets no chance to finish or tidy up.
        QThread::msleep(5 + QRandomGenerator::global()->bounded(60));
        ::kill(pid_t(child.processId()), SIGKILL);
        // The files are read only after the child has ended, so nothing is still writing to them.
        child.waitForFinished(5000);
        for (const QString& f : files) {
            QJsonParseError err;
            // A file that was cut short does not parse. Either version is accepted, since the
            // check is that the file is whole, not which save it came from.
            QJsonDocument::fromJson(mmtest::readFile(f), &err);
            ASSERT_EQ(err.error, QJsonParseError::NoError) << "round " << round << ": " << f.toStdString();
        }
    }
}
