// Backlight, LED bits and the watchdog flag, through the command runner and the ioctl seam.
#include "core/globals.h"
#include "core/leds.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "platform/sys/commandrunner.h"
#include "platform/sys/ioctlaccess.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <vector>

namespace {

// One recorded device request. The equality operator lets a whole sequence be compared as a
// vector, order included.
struct Ioctl {
    int fd;
    unsigned long request;
    bool operator==(const Ioctl& o) const { return fd == o.fd && request == o.request; }
};

// GoogleTest prints the requests through this when a comparison fails. The stream goes back to
// decimal so that the next descriptor is not printed in hex.
std::ostream& operator<<(std::ostream& os, const Ioctl& i)
{
    return os << "{fd " << i.fd << ", 0x" << std::hex << i.request << std::dec << "}";
}

// Qt takes a plain function as message handler, which cannot capture the fixture, so the collected
// lines and the previous handler are globals.
QStringList gInfoLines;
QtMessageHandler gPrevious = nullptr;
void keepInfo(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    if (type == QtInfoMsg)
        gInfoLines << msg;
    else if (gPrevious)
        gPrevious(type, ctx, msg);
}

class LedTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The hook captures this fixture, so it must be removed before the object dies. It answers
        // 0 and no request reaches a device.
        setIoctlHook([this](int fd, unsigned long request, void* arg) {
            EXPECT_EQ(arg, nullptr);
            calls.push_back({fd, request});
            return 0;
        });
        gInfoLines.clear();
        gPrevious = qInstallMessageHandler(keepInfo);
        savedLed = gfLED;
    }
    void TearDown() override
    {
        setIoctlHook(nullptr);
        qInstallMessageHandler(gPrevious);
        // The tests point this at a WizardPara on their own stack, which no longer exists once the
        // body has returned.
        gpWPara = nullptr;
        gfLED = savedLed;
    }
    std::vector<Ioctl> calls;
    int savedLed = -1;
};

// The %1 is replaced by the test's system root, so the expected command names a file below that
// directory. Writing 0 turns the light on and 1 turns it off.
const char* kBacklightOn = "echo 0 > %1/sys/class/backlight/intel_backlight/bl_power";
const char* kBacklightOff = "echo 1 > %1/sys/class/backlight/intel_backlight/bl_power";

} // namespace

TEST_F(LedTest, BacklightGoesThroughThePowerFileOrTheLedDevice)
{
    enum Para { NoParams, Supported, NotSupported };
    struct Case {
        const char* name;
        Para para;
        int fd;        // gfLED
        int on;
        const char* command;          // shell command run, or null
        std::vector<Ioctl> requests;  // device requests sent
        const char* logTail;          // the info line's path word
    };
    // The LED device is used only when parameters exist and do not list the CPU; otherwise the
    // shell command runs, even with a valid descriptor. Descriptor 0 still counts as a device, and
    // -1 sends nothing without falling back to the power file.
    const Case cases[] = {
        {"no parameters yet: power file on", NoParams, 5, 1, kBacklightOn, {}, "true"},
        {"no parameters yet: power file off", NoParams, 5, 0, kBacklightOff, {}, "true"},
        {"CPU listed as unsupported", NotSupported, 5, 0, kBacklightOff, {}, "true"},
        {"LED device on", Supported, 5, 1, nullptr, {{5, 0x5A018B00}}, "false"},
        {"LED device off", Supported, 5, 0, nullptr, {{5, 0x5A018A00}}, "false"},
        {"any non-zero means on", Supported, 5, 7, nullptr, {{5, 0x5A018B00}}, "false"},
        {"descriptor 0 is a device", Supported, 0, 0, nullptr, {{0, 0x5A018A00}}, "false"},
        {"no LED device: nothing sent", Supported, -1, 0, nullptr, {}, "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three records are emptied for each case, because the checks below compare complete
        // lists and would also catch an extra command, request or line.
        calls.clear();
        gInfoLines.clear();
        CommandRunner::instance().clearRecords();
        WizardPara p;
        p.cpuModelName = QStringLiteral("Test CPU @ 1.00GHz");
        if (c.para == NotSupported)
            p.configJson.insert(QStringLiteral("not_Support_LCD_CPU"), QJsonArray{QStringLiteral("Test CPU @ 1.00GHz")});
        // p lives for one pass of the loop, so the pointer is set anew in each pass before
        // LCDOnOff reads it.
        gpWPara = c.para == NoParams ? nullptr : &p;
        gfLED = c.fd;

        LCDOnOff(c.on);

        const QStringList expected =
            c.command ? QStringList{QString::fromLatin1(c.command).arg(mmtest::sysRoot())} : QStringList();
        EXPECT_EQ(CommandRunner::instance().recorded(), expected);
        EXPECT_EQ(calls, c.requests);
        // The logged value is the argument as given: 7 appears as 7, although it switches the
        // light on like 1.
        EXPECT_EQ(gInfoLines, QStringList{QStringLiteral("LCDOnOff isOn %1 %2").arg(c.on).arg(c.logTail)});
    }
}

TEST_F(LedTest, BacklightStateIsKeptByTheMainWindowWhateverThePath)
{
    // LCDOnOff is not handed a window, so this one has to exist before the first call.
    RiZuDovezo win;
    WizardPara p;
    gpWPara = &p;
    gfLED = -1;  // nothing can be sent, the state still follows
    LCDOnOff(0);
    // The field has the opposite sense of the argument: 1 means the light is off.
    EXPECT_EQ(win.backlightOff, 1);
    LCDOnOff(1);
    EXPECT_EQ(win.backlightOff, 0);
    gpWPara = nullptr;
    LCDOnOff(0);
    EXPECT_EQ(win.backlightOff, 1);
    EXPECT_TRUE(calls.empty());
}

// The LED mask lives for the whole process, so its sequence is checked in a fresh one.
TEST(LedDeathTest, EveryLedCallSendsTheWholeMaskStartingFromAllSet)
{
    // The threadsafe style starts the test program again for the child, so earlier tests in this
    // process cannot have changed the mask.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The low byte of each request is the mask. It starts at ff, clearing bit 7 gives 7f, and bit
    // 4 stays set because 3 is odd. Clearing bit 0 without a device gives 7e unseen, so clearing
    // bit 1 then sends 7c.
    EXPECT_EXIT(
        {
            fprintf(stderr, "LED:");
            setIoctlHook([](int fd, unsigned long request, void*) {
                fprintf(stderr, "[%d:%lx]", fd, request);
                return 0;
            });
            gfLED = 0;
            LEDOnOff(6, 1);   // already set: the full mask goes out
            LEDOnOff(7, 0);
            LEDOnOff(4, 3);   // only bit 0 of `on` counts
            LEDOnOff(8, 0);   // beyond the eight bits: ignored
            LEDOnOff(-1, 0);
            gfLED = -1;
            LEDOnOff(0, 0);   // no device: nothing sent, the mask still changes
            gfLED = 9;
            LEDOnOff(1, 0);
            fflush(stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0),
        "LED:\\[0:5a0180ff\\]\\[0:5a01807f\\]\\[0:5a01807f\\]\\[9:5a01807c\\]$");
}

TEST(Watchdog, StopWTDClearsTheFlagAndHoldsTheCallerASecond)
{
    // Set first, so that the check at the end can tell a cleared flag from one that was never set.
    gisRunWTD = true;
    QElapsedTimer t;
    t.start();
    StopWTD();
    // The few milliseconds below a full second allow for timer rounding.
    EXPECT_GE(t.elapsed(), 995);
    EXPECT_FALSE(gisRunWTD);
}

TEST(WatchdogDeathTest, ExitEndsTheProcessWithItsCodeAfterTheWatchdogStop)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    QElapsedTimer t;
    t.start();
    EXPECT_EXIT(
        {
            gisRunWTD = true;
            Exit(3);
        },
        testing::ExitedWithCode(3), "");
    // EXPECT_EXIT waits for the child to end, so the parent's clock includes the second the child
    // spends in the watchdog stop.
    EXPECT_GE(t.elapsed(), 995);
}
