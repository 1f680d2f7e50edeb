// The appliance on a desk, as scripts/run starts it (MM_DESK): where it would restart the machine
// the program starts again in its program folder, where it would power the machine off it ends,
// and in neither case does it run on after its flush. Ctrl-C and SIGTERM end it quietly; a crash
// still logs its stack. Everything is driven by touch and read from the folder, the board and the
// HTTP port; the first screen after each restart is kept in build/gallery (e2e_desk_*.png).
#include "cyclefixture.h"

#include "../netsvc/e2e/apicurl.h"
#include "params/wizardpara.h"
#include "support/appliance.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Places on the 1920 x 1080 screen: the settings dialog lies at (60, 65); its language choice
// (rows of 50 pixels, the current one where the choice is) and Shut Down on its system page; the
// question box (750 x 370, centred) with yes and no.
const QPoint kCameraView(400, 400);
const QPoint kSettingsButton(1800, 320);
const QPoint kLanguageChoice(60 + 1640 + 75, 65 + 167 + 27);
const QPoint kShutDown(60 + 1640 + 75, 65 + 228 + 27);
const QPoint kYes(800, 640);
const QPoint kNo(1120, 640);

const char* const kLanguageNames[4] = {"zh", "en", "tw", "ja"};

int grey(const QImage& img, int x, int y)
{
    return qGray(img.pixel(x, y));
}

// Screen states, told by a few pixels: the side menu's dark buttons at the right edge, the
// settings dialog's blue title band, an open list of the language choice (light rows), the
// question box's blue ground between the rows of camera cells.
bool sideMenuShown(const QImage& s)
{
    return grey(s, 1900, 287) < 90;
}
bool settingsShown(const QImage& s)
{
    const QColor band = s.pixelColor(960, 90);
    return band.blue() > band.red() + 40;
}
bool questionShown(const QImage& s)
{
    const QColor ground = s.pixelColor(700, 560);
    return ground.blue() > ground.red() + 20;
}

class DeskE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.options.env.insert(QStringLiteral("MM_DESK"), QStringLiteral("1"));
        QDir().mkpath(mmtest::galleryDir());
    }

    // Waits until the screen shows what pred looks for.
    bool waitForScreen(const std::function<bool(const QImage&)>& pred, int timeoutMs = 15000)
    {
        const QString path = app.path(QStringLiteral("screen.png"));
        return mmtest::waitUntil([&] { return app.screenshot(path) && pred(QImage(path)); }, timeoutMs);
    }
    bool tapAndWait(const QPoint& at, const std::function<bool(const QImage&)>& pred)
    {
        return app.tap(at.x(), at.y()) && waitForScreen(pred);
    }
    // A combo box's list opens on the press of a tap; on a loaded machine the release can reach
    // the list once it is shown and close it again on the current item. The tap is made again
    // then, at most `tries` times.
    bool tapUntilShown(const QPoint& at, const std::function<bool(const QImage&)>& pred, int tries = 3)
    {
        for (int i = 0; i < tries; ++i) {
            if (app.tap(at.x(), at.y()) && waitForScreen(pred, 5000))
                return true;
        }
        return false;
    }
    // Side menu, then the settings dialog on its system page.
    void openSettings()
    {
        ASSERT_TRUE(tapAndWait(kCameraView, sideMenuShown)) << "side menu";
        ASSERT_TRUE(tapAndWait(kSettingsButton, settingsShown)) << "settings dialog";
    }
    int count(const QString& text) const
    {
        int n = 0;
        for (const mmtest::Appliance::Command& c : app.commands())
            n += c.text.startsWith(text);
        return n;
    }
    int storedLanguage() const
    {
        const QList<QStringList> rows =
            app.sql(QStringLiteral("PARAM.db"), QStringLiteral("SELECT value FROM sysparam WHERE name='system2';"));
        return rows.value(0).value(0).split(QLatin1Char(' '), Qt::SkipEmptyParts).value(12, QStringLiteral("-1")).toInt();
    }

    mmtest::Appliance app;
};

// From simplified Chinese through English, traditional Chinese and Japanese back to simplified
// Chinese: each choice restarts the program (the same process, the same folder) in the new
// language, stored in PARAM.db, its ports served again by the new start.
TEST_F(DeskE2E, ALanguageChangeStartsTheProgramAgainInTheNewLanguage)
{
    // An LED device, which the program opens at its start and keeps open.
    const QString led = mmtest::writeFile(mmtest::sysRoot() + QStringLiteral("/dev/led"), QByteArray());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    const qint64 pid = app.pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(storedLanguage(), 0);
    int from = 0;
    for (int to : {1, 2, 3, 0}) {
        SCOPED_TRACE(kLanguageNames[to]);
        const int starts = app.readyRows();
        const int shown = count(QStringLiteral("notify-send"));
        const int reboots = count(QStringLiteral("reboot"));
        openSettings();
        const QPoint item(kLanguageChoice.x(), kLanguageChoice.y() + 50 * (to - from));
        ASSERT_TRUE(tapUntilShown(kLanguageChoice, [&](const QImage& s) { return grey(s, item.x() + 50, item.y()) > 200; }))
            << "the language list";
        ASSERT_TRUE(tapAndWait(item, questionShown)) << "the question";
        ASSERT_TRUE(app.tap(kYes.x(), kYes.y()));

        // The machine's restart is refused and the program starts again: a new ready row in the
        // new language, the first screen shown, the same process.
        ASSERT_TRUE(mmtest::waitUntil([&] { return app.readyRows() > starts || !app.running(); }, 60000));
        ASSERT_TRUE(app.running()) << app.output().right(3000).toStdString();
        ASSERT_TRUE(mmtest::waitUntil([&] { return count(QStringLiteral("notify-send")) > shown; }, 30000));
        EXPECT_EQ(app.pid(), pid);
        EXPECT_EQ(count(QStringLiteral("reboot")), reboots + 1);
        for (const mmtest::Appliance::Command& c : app.commands())
            if (c.text == QLatin1String("reboot")) {
                EXPECT_EQ(c.how, QStringLiteral("refused"));
            }
        EXPECT_EQ(app.countLog(QStringLiteral("desk: in place of the machine's reboot the program starts again")),
                  reboots + 1);
        // Its own stop: the kept writes landed and the mark of the run cleared before the new start.
        EXPECT_EQ(app.countLog(QStringLiteral("the run ends through its own stop")), reboots + 1);
        EXPECT_EQ(app.countLog(QStringLiteral("did not end through the program's own stop")), 0);
        // The latest ready row (row 150 in any language) is in the new one.
        QString ready;
        for (const mmtest::Appliance::Record& r : app.records())
            for (int lang = 0; lang < 4; ++lang)
                if (r.remarks == mmtest::uiText(150, lang).arg(1))
                    ready = r.remarks;
        EXPECT_EQ(ready, mmtest::uiText(150, to).arg(1));
        EXPECT_EQ(storedLanguage(), to);
        bool logged = false;
        for (const mmtest::Appliance::Record& r : app.records())
            logged = logged || (r.remarks == mmtest::uiText(319, from) && r.type == QLatin1String("operate"));
        EXPECT_TRUE(logged) << "row 319 in the language it was chosen in";
        // The new start listens on the HTTP port again: the old start's socket did not pass to it.
        int status = 0;
        EXPECT_TRUE(mmtest::waitUntil([&] { return (status = apicurl::curl(QStringLiteral("get_product_infos")).status) != 0; },
                                      15000));
        EXPECT_EQ(status, 403) << "the API is off in the shipped settings";
        // Nor did any other descriptor: the LED device is open once.
        int ledOpen = 0;
        for (const QFileInfo& fd : QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryInfoList(QDir::System | QDir::Files))
            ledOpen += fd.symLinkTarget() == QFileInfo(led).canonicalFilePath();
        EXPECT_EQ(ledOpen, 1);
        EXPECT_TRUE(app.screenshot(mmtest::galleryDir() + QStringLiteral("/e2e_desk_%1_after_restart.png").arg(kLanguageNames[to])));
        from = to;
    }
}

// Shut Down, yes, and "no" to the restart: the program ends (status 0), having written what the
// cycles that ran while the restart question waited counted and pictured, and PARAM.db whole.
TEST_F(DeskE2E, ShutDownWithoutRestartEndsTheProgramWithNothingLost)
{
    bool ok = false;
    const int inverted = cyclee2e::prepare(app, [](WizardPara&) {}, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    openSettings();
    ASSERT_TRUE(tapAndWait(kShutDown, questionShown)) << "power-off question";
    ASSERT_TRUE(app.tap(kYes.x(), kYes.y()));
    // The settings are confirmed and saved and the line logged before the restart question.
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(mmtest::uiText(292, 0))), 15000));
    ASSERT_TRUE(waitForScreen(questionShown)) << "restart question";

    // Cycles while the question waits: each all OK, two pictures each (product and mould).
    ASSERT_TRUE(app.selectFrame(0, 0));
    constexpr int kCycles = 3;
    for (int k = 0; k < kCycles; ++k) {
        const double t0 = cyclee2e::boardNow(app);
        ASSERT_TRUE(app.triggerInput(0, 300));
        auto released = [&] {
            bool cut = false;
            for (const cyclee2e::Word& w : cyclee2e::outputWords(app)) {
                const int active = w.word ^ inverted;
                if (w.t < t0)
                    continue;
                cut = cut || (active & 3) == 3;
                if (cut && (active & 3) == 0)
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(mmtest::waitUntil(released, 10000)) << "cycle " << k << " at the board";
    }
    ASSERT_TRUE(app.tap(kNo.x(), kNo.y()));
    ASSERT_TRUE(mmtest::waitUntil([&] { return !app.running(); }, 30000)) << "the program ends";
    EXPECT_EQ(app.exitStatus(), 0) << app.output().right(3000).toStdString();

    // Powered off in its stand-in's way: the command refused, the program ended, not restarted.
    const QList<mmtest::Appliance::Command> commands = app.commands();
    ASSERT_FALSE(commands.isEmpty());
    EXPECT_EQ(commands.last().text, QStringLiteral("init 0"));
    EXPECT_EQ(commands.last().how, QStringLiteral("refused"));
    EXPECT_EQ(app.countLog(QStringLiteral("desk: in place of the machine's init 0 the program ends")), 1);
    EXPECT_EQ(app.readyRows(), 1);
    EXPECT_FALSE(QFile::exists(app.path(QStringLiteral("running.json")))) << "the mark of the run cleared by its own stop";
    // Nothing lost: the counters, the pictures, the operation log and PARAM.db.
    EXPECT_EQ(app.countIni(QStringLiteral("list_allcyclenum")).toStringList().value(0), QString::number(kCycles));
    for (const char* folder : {"alarmimage/camera1/detect1/OK", "alarmimage/camera1/detect2/OK"}) {
        const int pictures = QDir(app.path(QLatin1String(folder))).entryList({QStringLiteral("*.jpg")}, QDir::Files).size();
        EXPECT_EQ(pictures, kCycles) << folder;
    }
    EXPECT_EQ(app.sql(QStringLiteral("PARAM.db"), QStringLiteral("PRAGMA integrity_check;")).value(0).value(0),
              QStringLiteral("ok"));
    EXPECT_EQ(app.sql(QStringLiteral("RECORD.db"), QStringLiteral("PRAGMA integrity_check;")).value(0).value(0),
              QStringLiteral("ok"));
    EXPECT_EQ(storedLanguage(), 0);
}

// Ctrl-C and SIGTERM: the program ends by itself, status 0, one line in the log, no stack trace
// and no error log. A crash (SIGSEGV) still logs its stack.
struct SignalRow {
    const char* name;
    int signal;
    bool quiet;
};

void PrintTo(const SignalRow& row, std::ostream* os)
{
    *os << row.name;
}

class DeskSignals : public DeskE2E, public ::testing::WithParamInterface<SignalRow> {};

TEST_P(DeskSignals, APlainTerminationEndsQuietlyACrashLogsItsStack)
{
    const SignalRow row = GetParam();
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    const qint64 pid = app.pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), row.signal), 0);
    ASSERT_TRUE(mmtest::waitUntil([&] { return !app.running(); }, 30000));

    QString log;
    for (const mmtest::Appliance::LogLine& l : app.logLines())
        log += l.text + QLatin1Char('\n');
    const QString everything = log + app.output();
    const QStringList errorLogs =
        QDir(app.path(QStringLiteral("cnt_net/workspace/log"))).entryList({QStringLiteral("ERROR_*")}, QDir::Files);
    if (row.quiet) {
        EXPECT_EQ(app.exitStatus(), 0) << app.output().toStdString();
        const QString line = row.signal == SIGINT ? QStringLiteral("ended by SIGINT (Ctrl-C)") : QStringLiteral("ended by SIGTERM");
        EXPECT_EQ(app.countLog(line), 1) << log.right(2000).toStdString();
        EXPECT_FALSE(everything.contains(QLatin1String("*** SIG"))) << everything.right(3000).toStdString();
        EXPECT_FALSE(everything.contains(QLatin1String("stack trace"))) << everything.right(3000).toStdString();
        EXPECT_TRUE(errorLogs.isEmpty()) << errorLogs.join(' ').toStdString();
        EXPECT_FALSE(QFile::exists(app.path(QStringLiteral("running.json")))) << "the mark of the run cleared by its own stop";
    } else {
        EXPECT_TRUE(QFile::exists(app.path(QStringLiteral("running.json")))) << "a crash is no stop of its own";
        EXPECT_NE(app.exitStatus(), 0);
        EXPECT_TRUE(everything.contains(QStringLiteral("*** SIGSEGV"))) << everything.right(3000).toStdString();
        EXPECT_TRUE(everything.contains(QLatin1String("stack trace"))) << everything.right(3000).toStdString();
        EXPECT_EQ(app.countLog(QStringLiteral("ended by")), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Desk, DeskSignals,
                         ::testing::Values(SignalRow{"CtrlC", SIGINT, true}, SignalRow{"Sigterm", SIGTERM, true},
                                           SignalRow{"Crash", SIGSEGV, false}),
                         [](const ::testing::TestParamInfo<SignalRow>& info) { return std::string(info.param.name); });

} // namespace
