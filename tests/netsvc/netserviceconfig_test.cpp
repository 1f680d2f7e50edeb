// The network service settings file: what the services read from it, the start-up writer, and
// a writer killed half-way.
#include "core/globals.h"
#include "netsvc/drq_netmn.h"
#include "netsvcsupport.h"
#include "periphsupport.h"
#include "platform/sys/commandrunner.h"
#include "platform/sys/syspath.h"
#include "settings/netserviceconfig.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

QJsonObject readBack()
{
    return QJsonDocument::fromJson(mmtest::readFile(QStringLiteral("cnt_net/config.json"))).object();
}

// Each row feeds readServices one file. A file that exists but holds no usable object still counts
// as readable and yields the defaults: empty name, all switches off and the relative work folder.
TEST(NetServiceSettings, WhatTheServicesRead)
{
    const QString shipped = QStringLiteral("/root/bin-ZAV/cnt_net/workspace/");
    struct Case {
        const char* name;
        QByteArray file;  // empty: no file
        bool readable;
        QString devicename;
        bool net, video, api;
        QString workspace;
    };
    // Switches count only as JSON booleans: the string "true" and the number 1 both read as off. A
    // device name given as a number reads as empty, while the good switch beside it still counts.
    const Case cases[] = {
        {"all set", R"({"devicename":"press7","device_worknetfunc":true,"device_workvideo":true,"device_workapifunc":true})",
         true, "press7", true, true, true, "./cnt_net/workspace/"},
        {"switch as the string true", R"({"device_workapifunc":"true","device_worknetfunc":1})", true, "", false, false, false,
         "./cnt_net/workspace/"},
        {"device name as a number", R"({"devicename":12,"device_worknetfunc":true})", true, "", true, false, false,
         "./cnt_net/workspace/"},
        {"unparsable", R"({"devicename":"press7","device_workapifunc":true)", true, "", false, false, false,
         "./cnt_net/workspace/"},
        {"not an object", R"(["devicename","press7"])", true, "", false, false, false, "./cnt_net/workspace/"},
        {"foreign keys", R"({"agent_needokimg":true,"x":{"y":[1]},"device_workvideo":true})", true, "", false, true, false,
         "./cnt_net/workspace/"},
        {"shipped absolute workspace", R"({"workspace":"/root/bin-ZAV/cnt_net/workspace/"})", true, "", false, false, false,
         sysPath(shipped)},
        {"workspace not a string", R"({"workspace":5})", true, "", false, false, false, "./cnt_net/workspace/"},
        {"missing", QByteArray(), false, "", false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(QStringLiteral("cnt_net/config.json"));
        QDir().mkpath(QStringLiteral("cnt_net"));
        if (!c.file.isEmpty())
            mmtest::writeFile(QStringLiteral("cnt_net/config.json"), c.file);
        NetServiceConfig::Services s;
        // A marker that no file in the table contains. A failed read must leave it alone; a
        // successful one must replace it, even when the file has no name and the result is empty.
        s.devicename = QStringLiteral("untouched");
        ASSERT_EQ(NetServiceConfig::readServices(&s), c.readable);
        if (!c.readable) {
            EXPECT_EQ(s.devicename, "untouched");
            continue;
        }
        EXPECT_EQ(s.devicename, c.devicename);
        EXPECT_EQ(s.netfunc, c.net);
        EXPECT_EQ(s.video, c.video);
        EXPECT_EQ(s.apifunc, c.api);
        EXPECT_EQ(s.workspace, c.workspace);
    }
    // The shipped row compares with sysPath itself, so it would also pass if sysPath handed back
    // its input. This pins down the prefix.
    EXPECT_TRUE(sysPath(shipped).startsWith(mmtest::sysRoot())) << "absolute folders go through the system root";
}

TEST(NetServiceSettings, StartUpWriterKeepsForeignKeysOfAParsableFile)
{
    struct Case {
        const char* name;
        QByteArray before;  // empty: no file
        // Compared with QJsonObject::keys(), which is sorted, so a new key has to go in at its
        // alphabetical place.
        QStringList keys;
    };
    const Case cases[] = {
        {"parsable", R"({"devicename":"press7","version":"1.0","x":{"y":[1]},"device_workapifunc":true})",
         {"camcount", "device_workapifunc", "devicename", "version", "x"}},
        {"unparsable", R"({"devicename":"press7",)", {"camcount", "version"}},
        {"missing", QByteArray(), {"camcount", "version"}},
    };
    numCamera = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(QStringLiteral("cnt_net/config.json"));
        QDir().mkpath(QStringLiteral("cnt_net"));
        if (!c.before.isEmpty())
            mmtest::writeFile(QStringLiteral("cnt_net/config.json"), c.before);
        writeVersionToJson();
        const QByteArray bytes = mmtest::readFile(QStringLiteral("cnt_net/config.json"));
        const QJsonObject o = QJsonDocument::fromJson(bytes).object();
        EXPECT_EQ(o.keys(), c.keys);
        // The parsable row starts with version "1.0", so this also shows that an old version is
        // replaced, not kept like the foreign keys.
        EXPECT_EQ(o.value("version"), QJsonValue("18.22.1.85"));
        EXPECT_EQ(o.value("camcount"), QJsonValue(3)) << "a JSON number";
        // The trailing comma holds in each row because some key sorts after camcount:
        // device_workapifunc follows it in the first row, version in the other two.
        EXPECT_TRUE(bytes.contains("\n    \"camcount\": 3,\n")) << "indented, keys in order:\n" << bytes.toStdString();
        if (o.contains("x"))
            EXPECT_EQ(QJsonDocument(o.value("x").toObject()).toJson(QJsonDocument::Compact), R"({"y":[1]})");
    }
    // Between rows only config.json is removed, so a leftover from any of the three writes would
    // raise the count above one. Hidden files are listed too, as a temporary name may start with a
    // dot.
    EXPECT_TRUE(QDir(QStringLiteral("cnt_net")).entryList(QDir::Files | QDir::Hidden).size() == 1)
        << "no temporary file is left behind: " << QDir(QStringLiteral("cnt_net")).entryList(QDir::Files).join(' ').toStdString();
}

TEST(NetServiceSettings, WithoutTheFolderNothingIsWrittenAndNothingStarts)
{
    MM_IN_OWN_NETNS();  // the HTTP API would listen on port 10100
    writeVersionToJson();
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("cnt_net"))) << "no writer makes ./cnt_net";
    EXPECT_FALSE(NetServiceConfig::writeObject(QJsonObject{{"a", 1}}));

    DRQ_NETMN* net = DRQ_NETMN::getInstance();
    // All three are on, so a failed read that reset them to the defaults would show.
    net->setWorkTask(true, true, true);
    net->initStart();
    EXPECT_TRUE(net->device_worknetfunc && net->device_workvideo && net->device_workapifunc)
        << "the switches keep what was set last";
    EXPECT_TRUE(CommandRunner::instance().recorded().isEmpty()) << "the agent is neither stopped nor started";
    EXPECT_FALSE(netsvctest::accepts(10100)) << "nothing listens";
}

TEST(NetServiceSettings, InitStartTakesTheFileAndStartsTheServices)
{
    MM_IN_OWN_NETNS();
    DRQ_NETMN* net = DRQ_NETMN::getInstance();
    netsvctest::writeConfig({{"devicename", "press7"}, {"device_worknetfunc", false}, {"device_workapifunc", false},
                             {"workspace", "/root/bin-ZAV/cnt_net/workspace/"}});
    // The opposite of what the file gives, so the checks after initStart can't pass on values set
    // earlier. device_workvideo is missing from the file and must end up off as well.
    net->setWorkTask(true, true, true);
    net->start_PeriodRecord();
    net->initStart();
    EXPECT_EQ(net->devicename, "press7");
    EXPECT_FALSE(net->device_worknetfunc || net->device_workvideo || net->device_workapifunc) << "the file's switches win";
    EXPECT_FALSE(net->period_records.hasValue()) << "record and cache are emptied";
    EXPECT_EQ(net->workspace, mmtest::sysRoot() + "/root/bin-ZAV/cnt_net/workspace/");
    EXPECT_TRUE(QFileInfo(net->workspace).isDir()) << "the work folder is made, under the system root";
    EXPECT_TRUE(netsvctest::accepts(10100)) << "the API listens whatever its switch says";
    EXPECT_EQ(net->isAllowSnd_2_VW(), -1);
}

// The child of WriterKilledMidWriteLeavesTheOldOrTheNewFile: writes two large versions of the
// file by turns until it is killed.
TEST(NetServiceSettings, WriterChild)
{
    // Without this skip, an ordinary run of the whole suite would never leave the endless loop
    // below.
    const QByteArray target = qgetenv("MM_CONFIG_WRITER_TARGET");
    if (target.isEmpty())
        GTEST_SKIP() << "run by WriterKilledMidWriteLeavesTheOldOrTheNewFile";
    // 3 << 20 is 3,145,728 characters, which stretches each write so that a kill can land inside
    // it. The parent test checks for the same length, so the two must change together.
    const QString pad(3 << 20, QLatin1Char('x'));
    for (int generation = 1;; ++generation) {
        QJsonObject o{{"generation", generation % 2}, {"devicename", "press7"}, {"pad", pad}};
        NetServiceConfig::writeObject(o, QString::fromLocal8Bit(target));
    }
}

TEST(NetServiceSettings, WriterKilledMidWriteLeavesTheOldOrTheNewFile)
{
    const QString file = mmtest::programDir() + QStringLiteral("/cnt_net/config.json");
    QDir().mkpath(QFileInfo(file).absolutePath());
    int torn = 0;
    // The file stays in place between rounds, so from the second round on the wait below is met at
    // once, and the earlier file must survive whole if the kill comes before it is replaced.
    for (int round = 0; round < 12; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MM_CONFIG_WRITER_TARGET"), file);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=NetServiceSettings.WriterChild")});
        ASSERT_TRUE(child.waitForStarted(5000));
        ASSERT_TRUE(mmtest::waitUntil([&] { return QFileInfo::exists(file); }, 10000));
        // bounded(80) gives 0 to 79, so the kill comes 20 to 99 ms after the file is seen, at a
        // varying point of the write cycle. SIGKILL can't be caught, so the child gets no chance
        // to finish or clean up.
        QThread::msleep(20 + QRandomGenerator::global()->bounded(80));
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(5000);
        const QJsonObject o = QJsonDocument::fromJson(mmtest::readFile(file)).object();
        // A cut-off file doesn't parse and gives an empty object, which fails both comparisons.
        // generation isn't compared, because either version is a good outcome.
        if (o.value("devicename") != QJsonValue("press7") || o.value("pad").toString().size() != (3 << 20))
            ++torn;
    }
    EXPECT_EQ(torn, 0) << torn << " of 12 kills left a cut-off file";
}

} // namespace
