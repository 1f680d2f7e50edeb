// The application object's touch rules: presses restart the logout and screen-off timers, a
// press while the screen is dark only wakes it, and with simulated cameras a 5 s press runs the
// touch calibration and restarts the machine.
#include "core/globals.h"
#include "core/uitext.h"
#include "engine/cameramanager.h"
#include "mainwin/mapplication.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "widgets/warnbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Stands in for the main window. Its flush does no work but keeps a copy of the commands recorded
// up to that moment, so a test can tell between which two commands the flush fell.
class FlushCountingWindow : public RiZuDovezo {
public:
    void FLushAll() override
    {
        ++flushes;
        commandsAtFlush = CommandRunner::instance().recorded();
    }
    int flushes = 0;
    QStringList commandsAtFlush;
};

// Counts only the presses that are delivered to it; one that the application object swallows
// leaves the count as it was.
class PressCounter : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// The application object is one for the whole program, so SetUp puts its fields and the globals
// back by hand, while the window and the press target are new for each test.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillLanguageTable();
        app = MApplication::_instance;
        ASSERT_NE(app, nullptr);
        // The timer outlives a test: left running, it could fire in the middle of the next one.
        app->tscTimer->stop();
        app->tscArmed = false;
        // The clock goes back to 10:00 for each test, so a touch time kept from the last test
        // could lie ahead of it and spoil the 10 ms comparison.
        MApplication::lasttouch = 0;
        MApplication::ts_first_enable = false;
        ts_calibrate_times = 0;
        ts_firstpress.clear();
        // Both times are in seconds, the timers' intervals in milliseconds: 300 becomes 300000 and
        // 600 becomes 600000 in timersRestarted().
        para.autoLogoutTime = 300;
        para.screenOffTime = 600;
        // The global points into this fixture, so TearDown has to clear it before the fixture
        // goes.
        gpWPara = &para;
        win = std::make_unique<FlushCountingWindow>();
        win->logoutTimer = new QTimer(win.get());
        target = new PressCounter;
        target->resize(200, 200);
        target->show();
        CameraManager::getInstance()->simulated = false;
        // From here the clock moves only by advanceMs(), which makes the gaps between presses
        // exact. QTimer still runs in real time.
        Clock::setFixed(QDateTime(QDate(2024, 5, 6), QTime(10, 0)));
    }
    void TearDown() override
    {
        delete target;
        win.reset();
        gpWPara = nullptr;
        // A box left over from a long press would be found by shownWarnBox() in a later test.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<WarnBox*>(w))
                delete w;
    }

    // A press 1 s after the last one (well outside the 10 ms of a bounce).
    void press()
    {
        Clock::advanceMs(1000);
        QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    }
    void release() { QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10)); }
    // Holds only while para has the times from SetUp, as the intervals are compared with fixed
    // numbers.
    bool timersRestarted() const
    {
        return win->logoutTimer->isActive() && win->logoutTimer->interval() == 300000 && win->backlightTimer->isActive()
            && win->backlightTimer->interval() == 600000;
    }
    void stopTimers()
    {
        win->logoutTimer->stop();
        win->backlightTimer->stop();
    }
    WarnBox* shownWarnBox() const
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<WarnBox*>(w); box && box->isVisible())
                return box;
        return nullptr;
    }

    MApplication* app = nullptr;
    WizardPara para;
    std::unique_ptr<FlushCountingWindow> win;
    PressCounter* target = nullptr;
};

TEST_F(ApplicationTest, WithRealCamerasAPressRestartsTheTimersAndNothingElse)
{
    press();
    EXPECT_TRUE(timersRestarted());
    EXPECT_EQ(target->presses, 1);
    EXPECT_FALSE(app->tscTimer->isActive()) << "no long press with real cameras";
    EXPECT_EQ(ts_calibrate_times, 0);

    // Either time 0: that timer is left alone.
    stopTimers();
    para.autoLogoutTime = 0;
    press();
    EXPECT_FALSE(win->logoutTimer->isActive());
    EXPECT_TRUE(win->backlightTimer->isActive());
    // The backlight timer still runs from the press before; without this stop the last check would
    // fail.
    stopTimers();
    para.autoLogoutTime = 300;
    para.screenOffTime = 0;
    press();
    EXPECT_TRUE(win->logoutTimer->isActive());
    EXPECT_FALSE(win->backlightTimer->isActive());
}

TEST_F(ApplicationTest, APressWithin10MsIsAnOrdinaryEvent)
{
    press();
    stopTimers();
    Clock::advanceMs(10);
    // Sent directly, since press() would first move the clock on by 1000 ms.
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(target->presses, 2) << "delivered";
    EXPECT_FALSE(win->logoutTimer->isActive()) << "but no timer restarts";
    // This press comes 11 ms after the second and 21 ms after the first, so it is outside the 10
    // ms whichever of them the gap is measured from.
    Clock::advanceMs(11);
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(timersRestarted());
}

TEST_F(ApplicationTest, APressOnTheDarkScreenOnlyWakesIt)
{
    win->backlightOff = 1;
    press();
    EXPECT_EQ(win->backlightOff, 0) << "the backlight is on again";
    EXPECT_TRUE(timersRestarted());
    EXPECT_EQ(target->presses, 0) << "the touch that wakes the screen reaches no widget";
    press();
    EXPECT_EQ(target->presses, 1);
}

TEST_F(ApplicationTest, WithSimulatedCamerasTheFirstPressIsOnlyRecorded)
{
    CameraManager::getInstance()->simulated = true;
    // Dark from the start, to show that the first press leaves even the backlight alone; the
    // second press then turns it on.
    win->backlightOff = 1;
    press();
    EXPECT_FALSE(ts_firstpress.isEmpty());
    EXPECT_EQ(ts_calibrate_times, 1);
    EXPECT_FALSE(app->tscTimer->isActive());
    EXPECT_FALSE(win->logoutTimer->isActive()) << "the very first press restarts no timer";
    EXPECT_EQ(win->backlightOff, 1) << "and does not wake the screen";
    EXPECT_EQ(target->presses, 1);

    press();
    EXPECT_TRUE(app->tscTimer->isActive());
    EXPECT_EQ(app->tscTimer->interval(), 5000);
    EXPECT_EQ(ts_calibrate_times, 2);
    EXPECT_EQ(win->backlightOff, 0);
    // Released before 5 s: the long press is cancelled; so it is by the network dialogs.
    release();
    EXPECT_FALSE(app->tscTimer->isActive());
    press();
    // The button is still down here, so it is this call and not a release that stops the timer.
    app->manualStopTscTimeup();
    EXPECT_FALSE(app->tscTimer->isActive());
    release();
    EXPECT_TRUE(CommandRunner::instance().recorded().filter("tsc").isEmpty());
}

TEST_F(ApplicationTest, AFiveSecondPressCalibratesTheTouchScreenAndRestarts)
{
    CameraManager::getInstance()->simulated = true;
    press();  // the first press after start
    press();
    // Measures real time, because the fixed Clock stands still while the test waits.
    QElapsedTimer held;
    held.start();
    // The wait runs the event loop, without which the 5000 ms timer could not fire; 7000 leaves it
    // 2 s to spare.
    ASSERT_TRUE(QTest::qWaitFor([this] { return app->tscArmed; }, 7000));
    // The measuring starts a little after the press has started the timer, hence the 100 ms of
    // allowance below 5000.
    EXPECT_GE(held.elapsed(), 4900);
    WarnBox* box = shownWarnBox();
    ASSERT_NE(box, nullptr) << "the message is shown without waiting";
    EXPECT_EQ(box->message, gaLanStr[370][gLan]);
    // While armed, presses are not counted.
    const int counted = ts_calibrate_times;
    press();
    EXPECT_EQ(ts_calibrate_times, counted);
    EXPECT_FALSE(app->tscTimer->isActive());

    // The commands wait for the finger to lift. In recording mode they are only noted, so no
    // machine restarts.
    release();
    const QStringList cmds = CommandRunner::instance().recorded().filter(QRegularExpression("tsc|reboot"));
    EXPECT_EQ(cmds, (QStringList{"./tsc", "reboot"}));
    EXPECT_EQ(win->flushes, 1);
    EXPECT_TRUE(win->commandsAtFlush.contains("./tsc") && !win->commandsAtFlush.contains("reboot"))
        << "flushed after the calibration, before the restart";
    EXPECT_FALSE(app->tscArmed);
}

TEST_F(ApplicationTest, BeforeTheMainWindowExistsALongPressDoesNothing)
{
    win.reset();
    CameraManager::getInstance()->simulated = true;
    press();
    press();
    ASSERT_TRUE(app->tscTimer->isActive());
    // Waits for the timer to run out and not for tscArmed, which has to stay false without a
    // window.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app->tscTimer->isActive(); }, 7000));
    EXPECT_FALSE(app->tscArmed);
    EXPECT_EQ(shownWarnBox(), nullptr);
}

}  // namespace
