// The clock beside threads that busy cores keep off them: a thread stopped anywhere in a reading
// never holds another thread's reading. Its local time's texts: Qt's, without Qt's lock.
#include "platform/sys/clock.h"
#include "platform/sys/localzone.h"
#include "support/scopedzone.h"
#include "support/sourcecheck.h"
#include "support/stoppedthread.h"
#include "support/testsupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

namespace {

TEST(ClockBesideStoppedThreads, NoReadingWaitsForAThreadStoppedInOne)
{
    struct Reading {
        const char* what;
        std::function<void()> busy;   // what the stopped thread does over and over
        std::function<void()> other;  // what another thread reads meanwhile
    };
    const Reading rows[] = {
        {"wall clock, then wall clock", [] { Clock::epochMs(); }, [] { Clock::epochMs(); }},
        {"monotonic, then wall clock", [] { Clock::monotonicMs(); }, [] { Clock::epochMs(); }},
        {"wall clock, then monotonic", [] { Clock::epochMs(); }, [] { Clock::monotonicMs(); }},
        {"local time, then wall clock", [] { Clock::now(); }, [] { Clock::epochMs(); }},
    };
    // The reading itself is nearly all of the busy loop, so a lock in it is caught held many times
    // over in a hundred stops.
    for (const Reading& row : rows)
        EXPECT_EQ(mmtest::heldWhileStopped(row.busy, row.other), 0) << row.what << ": a reading waited for a thread stopped in another";
}

// Every format the GUI thread's time texts use.
const char* const kFormats[] = {"yyyy-MM-dd hh.mm.ss", "yyyyMMdd-hhmmss-zzz", "yyyy-MM-dd_hh.mm.ss.zzz",
                                "yyyyMMdd_hhmmss.zzz", "hh.mm.ss", "yyyy-MM-dd"};

TEST(ClockLocalTexts, AreQtsTextsOfTheSameTimeInZonesWithAndWithoutSummerTime)
{
    // Local times at the edges: months, years, a leap day, milliseconds 0 and 999.
    const QDateTime edges[] = {
        QDateTime(QDate(2026, 1, 31), QTime(23, 59, 59, 999)), QDateTime(QDate(2026, 2, 1), QTime(0, 0, 0, 0)),
        QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999)), QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0, 0)),
        QDateTime(QDate(2024, 2, 29), QTime(12, 0, 0, 1)),      QDateTime(QDate(2026, 6, 30), QTime(9, 8, 7, 6)),
    };
    // UTC instants of the summer-time changes of the zones below in 2026 (Berlin: 29 March and
    // 25 October 01:00 UTC; New York: 8 March 07:00 and 1 November 06:00 UTC; Sydney: 4 April
    // 16:00 and 3 October 16:00 UTC).
    const QDateTime changes[] = {
        QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC),  QDateTime(QDate(2026, 10, 25), QTime(1, 0), Qt::UTC),
        QDateTime(QDate(2026, 3, 8), QTime(7, 0), Qt::UTC),   QDateTime(QDate(2026, 11, 1), QTime(6, 0), Qt::UTC),
        QDateTime(QDate(2026, 4, 4), QTime(16, 0), Qt::UTC),  QDateTime(QDate(2026, 10, 3), QTime(16, 0), Qt::UTC),
    };
    for (const char* tz : {"Europe/Berlin", "America/New_York", "Australia/Sydney", "CET-1CEST,M3.5.0,M10.5.0/3", "UTC"}) {
        mmtest::ScopedZone zone(tz);
        QList<qint64> times{0, -1, 1700000000000};
        for (const QDateTime& t : edges)
            times << t.toMSecsSinceEpoch();
        for (const QDateTime& t : changes)
            for (qint64 step : {-3600001LL, -1000LL, -1LL, 0LL, 1LL, 999LL, 3599999LL})
                times << t.toMSecsSinceEpoch() + step;
        for (qint64 ms : times) {
            const QDateTime qt = QDateTime::fromMSecsSinceEpoch(ms);
            for (const char* format : kFormats)
                EXPECT_EQ(Clock::localText(ms, QLatin1String(format)).toStdString(), qt.toString(QLatin1String(format)).toStdString())
                    << tz << " " << ms << " " << format;
            const Clock::LocalFields f = Clock::localFields(ms);
            // Fields, not a QDateTime made of them: a local time repeated at the end of summer time is two.
            EXPECT_EQ(QDate(f.year, f.month, f.day), qt.date()) << tz << " " << ms;
            EXPECT_EQ(QTime(f.hour, f.minute, f.second, f.ms), qt.time()) << tz << " " << ms;
        }
    }
}

TEST(ClockLocalTexts, FollowTheFixedAndTheShiftedClock)
{
    mmtest::ScopedZone zone("Europe/Berlin");
    const QDateTime fixed(QDate(2026, 10, 25), QTime(2, 59, 59, 999));
    Clock::setFixed(fixed);
    EXPECT_EQ(Clock::localNowText(QStringLiteral("yyyy-MM-dd hh.mm.ss.zzz")), fixed.toString(QStringLiteral("yyyy-MM-dd hh.mm.ss.zzz")));
    Clock::advanceMs(1);
    EXPECT_EQ(Clock::localNow().hour, fixed.addMSecs(1).time().hour());
    Clock::reset();
    Clock::advanceMs(-2LL * 86400 * 1000);
    const QString shifted = Clock::localNowText(QStringLiteral("yyyy-MM-dd"));
    Clock::reset();
    EXPECT_EQ(shifted, QDateTime::currentDateTime().addDays(-2).toString(QStringLiteral("yyyy-MM-dd")));
}

// Qt takes its environment lock for every local QDateTime and every environment variable it
// reads: a thread stopped in one of those holds it. The GUI thread's time texts do not wait.
TEST(ClockLocalTexts, NoneWaitsForAThreadStoppedInQtsEnvironmentLock)
{
    mmtest::ScopedZone zone("Europe/Berlin");
    localzone::setUp();  // the program's localtime_r, as main() sets it up
    const auto inQtsLock = [] {
        QDateTime::currentDateTime();
        qEnvironmentVariable("HOME");
    };
    EXPECT_EQ(mmtest::heldWhileStopped(inQtsLock, [] { Clock::localNowText(QStringLiteral("yyyy-MM-dd_hh.mm.ss.zzz")); }), 0);
    EXPECT_EQ(mmtest::heldWhileStopped(inQtsLock, [] { Clock::localNow(); }), 0);
    // The case shows something: Qt's own local time waits for that thread.
    EXPECT_GT(mmtest::heldWhileStopped(inQtsLock, [] { QDateTime::currentDateTime(); }, 200), 0);
}

// The GUI thread runs the cycle: its time texts, the status strip's clock, the record's day and
// time and the counters' hour come from Clock's lock-free local time, never from a local
// QDateTime of now.
QList<mmtest::SourceLine> localNowReadsIn(const QString& root, const QRegularExpression& files)
{
    const QRegularExpression read(QStringLiteral(
        R"(\b(QDateTime\s*::\s*currentDateTime|Clock\s*::\s*now|QTime\s*::\s*currentTime|QDate\s*::\s*currentDate)\s*\()"));
    QList<mmtest::SourceLine> out;
    for (const mmtest::SourceLine& l : mmtest::sourceLines(root, {QStringLiteral("*.cpp")}))
        if (files.match(l.file).hasMatch() && read.match(l.code).hasMatch())
            out << l;
    return out;
}

TEST(ClockLocalTexts, TheGuiThreadsTimeReadsGoThroughTheLockFreeLocalTime)
{
    const QRegularExpression guiFiles(QStringLiteral(
        R"(^src/mainwin/(iostatus|rizudovezo_cycle\w*|rizudovezo_record|rizudovezo_counters|mapplication)\.cpp$)"));
    const QList<mmtest::SourceLine> hits = localNowReadsIn(mmtest::sourceDir(), guiFiles);
    EXPECT_TRUE(hits.isEmpty()) << "a local time of now under Qt's environment lock on the GUI thread:\n" << mmtest::located(hits).toStdString();
    const auto planted = [](const QString& root) { return localNowReadsIn(root, QRegularExpression(QStringLiteral("^src/x/planted\\.cpp$"))); };
    mmtest::expectFoundInPlanted({
        {"currentDateTime", {"    const QString t = QDateTime::currentDateTime().toString(f);"}, {1}},
        {"Clock::now", {"    const int h = Clock::now().time().hour();", "    x = Clock :: now ();"}, {1, 2}},
        {"current time and date", {"    QTime::currentTime();", "    QDate::currentDate();"}, {1, 2}},
        {"lock-free and commented", {"    Clock::localNowText(f);", "    Clock::localText(QDateTime::currentMSecsSinceEpoch(), f);",
                                     "    // QDateTime::currentDateTime()", "    QDateTime::currentDateTimeUtc();"}, {}},
    }, planted);
}

} // namespace
