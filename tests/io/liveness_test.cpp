// The polling thread's stall guard, and a link without a board device.
#include "linkfixture.h"

#include "platform/serial/posix_qextserialport.h"
#include "platform/sys/clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

std::atomic<int> gStallWarnings{0};
QtMessageHandler gPreviousHandler = nullptr;

void countStallWarnings(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    if (type == QtWarningMsg && msg == QLatin1String("controlport_thread - main_thread > 10s will timeout exit"))
        ++gStallWarnings;
    else if (gPreviousHandler)
        gPreviousHandler(type, ctx, msg);
}

std::atomic<bool> gLineGoneSaid{false};

void noteLineGone(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    if (type == QtWarningMsg && msg.startsWith(QLatin1String("I/O board port")) && msg.contains(QLatin1String("has gone")))
        gLineGoneSaid = true;
    if (gPreviousHandler)
        gPreviousHandler(type, ctx, msg);
}

} // namespace

class LivenessTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        gStallWarnings = 0;
        gPreviousHandler = qInstallMessageHandler(countStallWarnings);
    }
    void TearDown() override
    {
        LinkTest::TearDown();
        qInstallMessageHandler(gPreviousHandler);
        gPreviousHandler = nullptr;
    }

    // True when the board hears next to no request for a good while: a request already under way
    // when the link stopped may still arrive (late, on a loaded machine), a polling link sends
    // hundreds.
    bool boardHearsNothing()
    {
        const long before = board->state().cmd2;
        QThread::msleep(1700);
        return board->state().cmd2 - before <= 2;
    }
};

// The guard counts whole seconds of the monotonic clock: 11 or more since the last refresh
// stalls the link; setting the wall clock either way changes nothing.
TEST_F(LivenessTest, PollingStopsWhenTheCycleIsElevenSecondsSilentAndResumesOnARefresh)
{
    struct Case {
        const char* name;
        qint64 wallShiftMs;   // the system clock is set by this much
        qint64 monotonicMs;   // time that passes without a refresh
        bool stalled;
    };
    const Case cases[] = {
        {"twelve seconds without a refresh", 0, 12000, true},
        {"seven seconds is still fresh", 0, 7000, false},
        {"clock set back a day, then twelve seconds", -86400000, 12000, true},
        {"clock set forward a day", 86400000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkTest::SetUp();
        gStallWarnings = 0;
        startBoard();
        startLink();
        port->updateThreadProtectTiming();
        ASSERT_TRUE(waitForPolls(3));

        Clock::setFixed(QDateTime::currentDateTime().addMSecs(c.wallShiftMs));
        Clock::advanceMs(c.monotonicMs);
        EXPECT_EQ(boardHearsNothing(), c.stalled);
        EXPECT_EQ(gStallWarnings.load() > 0, c.stalled);
        if (c.stalled) {
            // The stalled thread looks again every second: one refresh brings the requests back.
            port->updateThreadProtectTiming();
            EXPECT_TRUE(waitForPolls(3, 5000));
        }
        Clock::reset();
        LinkTest::TearDown();
    }
}

TEST_F(LivenessTest, AStalledLinkStillTakesNoOutputsUntilRefreshed)
{
    startBoard();
    startLink();
    port->updateThreadProtectTiming();
    ASSERT_TRUE(waitForPolls(3));
    Clock::advanceMs(11500);
    QThread::msleep(300);
    port->IOSetOut(0, 1);
    port->IOFlashOut();
    QThread::msleep(1200);
    EXPECT_EQ(board->state().outputs, 0);
    EXPECT_EQ(board->state().cmd1, 0);
    port->updateThreadProtectTiming();
    EXPECT_TRUE(mmtest::waitUntil([&] { return board->state().outputs == 1; }, 5000));
}

// Without a usable board device the link stays idle: no crash, no traffic, inputs stay 0.
TEST_F(LinkTest, AMissingOrUnusableDeviceLeavesTheLinkIdle)
{
    struct Case {
        const char* name;
        int kind;  // 0 nothing, 1 dangling link, 2 regular file, 3 folder
        bool portObject;
    };
    const Case cases[] = {
        {"no device file", 0, false},
        {"dangling link", 1, false},
        {"regular file", 2, true},
        {"folder", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const QString dev = mmtest::sysRoot() + "/dev/ttyS0";
        QDir().mkpath(mmtest::sysRoot() + "/dev");
        QFile::remove(dev);
        QDir(dev).removeRecursively();
        if (c.kind == 1)
            QFile::link(mmtest::sysRoot() + "/dev/pts-gone", dev);
        else if (c.kind == 2)
            mmtest::writeFile(dev, QByteArray());
        else if (c.kind == 3)
            QDir().mkpath(dev);

        startLink();
        EXPECT_EQ(gpCom != nullptr, c.portObject);
        if (gpCom) {
            EXPECT_FALSE(gpCom->isOpen());
        }
        port->IOSetOut(0, 1);
        port->IOFlashOut();
        port->updateThreadProtectTiming();
        QThread::msleep(200);
        EXPECT_TRUE(port->ioThread->isRunning());
        EXPECT_EQ(dataIn(), 0);
        int edges = 0;
        for (int i = 0; i < 9; ++i)
            edges |= port->IOInTrigger(i);
        EXPECT_EQ(edges, 0);
        if (c.kind == 2) {
            EXPECT_TRUE(mmtest::readFile(dev).isEmpty());
        }
        ComSend(2, 0);  // harmless without a port
        TearDown();
    }
}

// The board's device goes away and comes back (a USB adapter pulled and plugged): the link opens
// it again and sends the wanted outputs at once, before the board is asked anything.
TEST_F(LinkTest, ABoardThatComesBackIsOpenedAgainAndToldTheWantedOutputs)
{
    startBoard();
    startLink();
    port->IOSetOut(0, 1);
    port->IOSetOut(2, 1);
    port->IOFlashOut();
    ASSERT_TRUE(mmtest::waitUntil([&] { return board->state().outputs == 0b101; }, 5000));
    gLineGoneSaid = false;
    gPreviousHandler = qInstallMessageHandler(noteLineGone);
    ASSERT_TRUE(board->ok("unplug"));
    // The link finds the line gone while the device is away.
    const bool said = mmtest::waitUntil([] { return gLineGoneSaid.load(); }, 5000);
    qInstallMessageHandler(gPreviousHandler);
    gPreviousHandler = nullptr;
    ASSERT_TRUE(said) << "the line's loss noticed";
    const int framesBefore = board->hostFrames().size();
    ASSERT_TRUE(board->ok("plug"));
    // The board comes back with its outputs off; the link may have told it the word already.
    const int atPlug = board->state().outputs;
    ASSERT_TRUE(atPlug == 0 || atPlug == 0b101) << atPlug;
    ASSERT_TRUE(mmtest::waitUntil([&] { return board->state().outputs == 0b101; }, 5000)) << "told the wanted word";
    const QList<QByteArray> frames = board->hostFrames().mid(framesBefore);
    ASSERT_FALSE(frames.isEmpty());
    EXPECT_EQ(mmtest::hexBytes(frames.first()), "5F 01 05 00 65 F5") << "the wanted word first";
    EXPECT_TRUE(waitForPolls(3)) << "polled again";
}
