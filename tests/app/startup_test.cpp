// The start-up around the main window: the environment probe, the waits for the network card
// script and the cameras with their splash steps, and the version keys of config.json.
#include "app/startup.h"
#include "core/globals.h"
#include "platform/sys/commandrunner.h"
#include "settings/netserviceconfig.h"
#include "widgets/splashframe.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Answers the probe as told and counts the waits instead of sleeping.
class CountingContext : public StartUpContext {
public:
    // The flag is turned round: probe() answers true for a desk, so CountingContext(true), the
    // appliance, answers false.
    explicit CountingContext(bool appliance) : probeResult(!appliance) {}
    bool probe() override { return probeResult; }
    // Returns at once, so the fifteen waits of the appliance take no real time.
    void waitOneSecond() override { ++waits; }
    bool probeResult;
    int waits = 0;
};

// Keeps the step numbers in the order shown and drops the text that goes with each.
QList<int> steps(const SplashFrame& s)
{
    QList<int> out;
    for (const auto& shown : s.shown)
        out << shown.first;
    return out;
}

// The answer of a command that started, ended with exit code 0 and printed `out`. A default
// CommandResult serves as the opposite, a command that never started.
CommandResult echoed(const QByteArray& out)
{
    CommandResult r;
    r.started = r.finished = true;
    r.exitCode = 0;
    r.out = out;
    return r;
}

TEST(StartUp, OnTheApplianceTheScriptRunsAndFifteenSecondsPass)
{
    SplashFrame splash;
    CountingContext ctx(true);
    waitForEnvironment(ctx, &splash);
    EXPECT_EQ(ctx.waits, 15);
    // The sixth entry, step 15, is where the camera text is checked below; 50 closes the list here
    // and is the only step on a desk.
    EXPECT_EQ(steps(splash), (QList<int>{6, 7, 8, 9, 10, 15, 18, 21, 23, 26, 29, 31, 34, 37, 39, 42, 50}));
    EXPECT_EQ(splash.shown.first().second, QStringLiteral("配置网卡中..."));
    EXPECT_EQ(splash.shown.at(5).second, QStringLiteral("等待相机开启..."));
    EXPECT_EQ(splash.shown.last().second, QStringLiteral("相机等待完毕..."));
    const QList<CommandRecord> cmds = CommandRunner::instance().records();
    ASSERT_EQ(cmds.size(), 1);
    EXPECT_EQ(cmds.first().text, QStringLiteral("python3 ./cnt_net/kvomv20_upnetcard.py &"));
    EXPECT_TRUE(cmds.first().detached) << "the script's end is not awaited";
}

TEST(StartUp, OnADeskNothingRunsAndNothingWaits)
{
    SplashFrame splash;
    CountingContext ctx(false);
    waitForEnvironment(ctx, &splash);
    EXPECT_EQ(ctx.waits, 0);
    EXPECT_EQ(steps(splash), QList<int>{50});
    EXPECT_TRUE(CommandRunner::instance().records().isEmpty());
}

TEST(StartUp, TheProbeWantsExactlyTheDevelopmentPluginFolder)
{
    // Only the first line counts, and it has to match to the letter: a trailing slash or a small q
    // makes it the appliance. The last case needs its explicit length of 34 (31 characters of
    // path, a zero byte, x and the newline), as QByteArray would otherwise stop at the zero byte
    // and the x would never be tested.
    struct Case {
        QByteArray shellSays;
        bool desk;
    } cases[] = {
        {"/opt/Qt5.15.7/plugins/platforms\n", true},
        {"/opt/Qt5.15.7/plugins/platforms\nmore\n", true},
        {"/opt/Qt5.15.7/plugins/platforms/\n", false},
        {"/opt/qt5.15.7/plugins/platforms\n", false},
        {"\n", false},
        {"", false},
        {QByteArray("/opt/Qt5.15.7/plugins/platforms\0x\n", 34), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shellSays.constData());
        // Drops the answer of the case before, so that each case gets only its own.
        CommandRunner::instance().clearCanned();
        CommandRunner::instance().addCanned(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"), echoed(c.shellSays));
        EXPECT_EQ(isOpen_Env(), c.desk);
    }
    // bash that cannot start: the appliance.
    CommandRunner::instance().clearCanned();
    CommandRunner::instance().addCanned(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"), CommandResult{});
    EXPECT_FALSE(isOpen_Env());
    const CommandRecord asked = CommandRunner::instance().records().last();
    EXPECT_EQ(asked.program, QStringLiteral("bash"));
    // The variable is expanded by the shell, not by the program, so it has to reach bash
    // unexpanded as one argument after -c.
    EXPECT_EQ(asked.args, (QStringList{"-c", "echo $QT_QPA_PLATFORM_PLUGIN_PATH"}));
}

TEST(StartUp, TheProbeAsksTheRealShell)
{
    CommandRunner::instance().setMode(CommandRunner::Mode::Real);
    // A null array means the variable was not set, an empty one that it was set to nothing; the
    // end of the test restores either state.
    const QByteArray saved = qgetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", kDevelopmentPluginPath);
    EXPECT_TRUE(isOpen_Env());
    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", "/usr/lib/x86_64-linux-gnu/qt5/plugins/platforms");
    EXPECT_FALSE(isOpen_Env());
    if (saved.isNull())
        qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    else
        qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", saved);
}

TEST(StartUp, VersionKeysWhateverTheFileHeld)
{
    // The first two are valid JSON but no objects, so nothing of them is kept and the file ends
    // with 2 keys. The third keeps its devicename and gains two, which makes 3.
    struct Case {
        const char* name;
        QByteArray before;
        int cameras;
    } cases[] = {
        {"an array", "[1, 2]", 2},
        {"a string", "\"x\"", 1},
        {"no camera", "{\"devicename\":\"p\"}", 0},
    };
    QDir().mkpath("cnt_net");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f("cnt_net/config.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.before);
        // Closed before the call, so that the bytes are on file when writeVersionToJson() reads
        // them.
        f.close();
        numCamera = c.cameras;
        writeVersionToJson();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        EXPECT_EQ(o.value("version").toString(), "18.22.1.85");
        EXPECT_TRUE(o.value("camcount").isDouble());
        // The default of -1 tells a missing key from a count of 0, which the last case expects.
        EXPECT_EQ(o.value("camcount").toInt(-1), c.cameras);
        EXPECT_EQ(o.size(), c.before.startsWith('{') ? 3 : 2);
    }
    // The camera count is a global and would carry over into later tests.
    numCamera = 0;
}

}  // namespace

namespace {

// Every command, run, recorded or refused, is appended to the file named by MM_COMMAND_LOG, so
// that a run of the whole binary can be checked afterwards.
TEST(CommandLog, EveryCommandIsAppendedWithHowItWentAndItsExit)
{
    // An absolute path, so the log stays in this test's folder wherever a command is run.
    const QString file = QDir::current().absoluteFilePath("commands.log");
    qputenv("MM_COMMAND_LOG", QFile::encodeName(file));
    CommandRunner& run = CommandRunner::instance();
    run.shell("cp -f RECORDNULL.db RECORD.db");           // recording mode: recorded, answered 0
    run.setMode(CommandRunner::Mode::Real);
    run.shell("reboot");                                    // under test: refused
    run.shellDetached("python3 ./cnt_net/kvomv20_upnetcard.py &");  // refused, detached
    run.shell("exit 3");                                    // ran
    run.shell("true\nexit 0");                              // ran; two lines logged as one
    run.shellDetached("true");                              // ran, detached
    // Ends the logging before the file is read, and keeps later tests from adding to it.
    qunsetenv("MM_COMMAND_LOG");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // One command has to be one line for this split to work, which is why the newline inside
    // "true\nexit 0" is logged as a backslash and an n.
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // The fields are how it went, waited or detached, the exit code and the text, parted by tabs.
    // A dash stands where no exit code is known: for a refused command, and for a detached one
    // even if it ran.
    EXPECT_EQ(lines, (QStringList{
                         "recorded\twaited\t0\tcp -f RECORDNULL.db RECORD.db",
                         "refused\twaited\t-\treboot",
                         "refused\tdetached\t-\tpython3 ./cnt_net/kvomv20_upnetcard.py &",
                         "ran\twaited\t3\texit 3",
                         "ran\twaited\t0\ttrue\\nexit 0",
                         "ran\tdetached\t-\ttrue",
                     }));
}

}  // namespace
