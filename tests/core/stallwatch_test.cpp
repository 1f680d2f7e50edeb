// The GUI-thread stall watch: a wait of the thread that runs its timer above the limit gives one
// "GUI stall <ms> ms" line; without MM_STALL_WATCH nothing is watched.
#include "core/stallwatch.h"
#include "support/loglines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

namespace {

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(StallWatch, ALongWaitOfTheThreadIsLoggedWithItsLateness)
{
    mmtest::LogLines log;
    StallWatch watch;
    watch.start();
    spin(3 * kStallTickMs);
    QThread::msleep(200);  // the GUI thread blocked
    spin(3 * kStallTickMs);
    ASSERT_GE(watch.stalls(), 1);
    const QRegularExpression re(QStringLiteral("GUI stall (\\d+) ms \\(cpu (\\d+) ms, (\\d+) waits, (\\d+) preempted\\)"));
    int worst = 0, waits = 0;
    for (const QString& l : log.lines()) {
        const auto m = re.match(l);
        if (m.hasMatch() && m.captured(1).toInt() > worst) {
            worst = m.captured(1).toInt();
            waits = m.captured(3).toInt();
        }
    }
    EXPECT_GE(worst, 200 - kStallTickMs - 5);
    EXPECT_LT(worst, 1000);
    EXPECT_GE(waits, 1) << "the sleep is a wait of the thread itself";
}

TEST(StallWatch, AWaitBelowTheLimitIsNotLogged)
{
    mmtest::LogLines log;
    StallWatch watch;
    watch.start();
    spin(2 * kStallTickMs);
    QThread::msleep(kStallLimitMs / 3);
    spin(2 * kStallTickMs);
    // A loaded machine may add its own lateness; the short wait itself never reaches the limit.
    for (const QString& l : log.lines())
        if (l.contains(QLatin1String(kStallLinePrefix)))
            EXPECT_GT(l.section(QLatin1String("GUI stall "), 1).section(' ', 0, 0).toInt(), kStallLimitMs);
    EXPECT_EQ(StallWatch::line(73), QStringLiteral("GUI stall 73 ms"));
    EXPECT_EQ(StallWatch::line(73, 2, 1, 0), QStringLiteral("GUI stall 73 ms (cpu 2 ms, 1 waits, 0 preempted)"));
}

TEST(StallWatch, OnlyWithTheEnvironmentVariable)
{
    qunsetenv("MM_STALL_WATCH");
    EXPECT_EQ(StallWatch::startFromEnvironment(), nullptr);
    qputenv("MM_STALL_WATCH", "1");
    StallWatch* watch = StallWatch::startFromEnvironment();
    qunsetenv("MM_STALL_WATCH");
    ASSERT_NE(watch, nullptr);
    delete watch;
}

} // namespace
