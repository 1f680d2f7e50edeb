// A row's time in the records answer: read as the log writes it, and read without the local-time
// conversions whose process-wide lock a stopped answer-building thread would hold.
#include "netsvc/httpapiroutes.h"
#include "support/stoppedthread.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

TEST(RecordTime, TheLogsTimeIsAnsweredAsWrittenAndAnythingElseIsEmpty)
{
    const struct {
        const char* stored;
        const char* answered;
    } rows[] = {
        {"00.00.00", "00:00:00"}, {"23.59.59", "23:59:59"}, {"07.05.09", "07:05:09"},
        {"24.00.00", ""},         {"12.60.00", ""},         {"12.00.60", ""},
        {"7.05.09", ""},          {"07:05:09", ""},         {"07.05.09 ", ""},
        {"0a.05.09", ""},         {"07.05.0", ""},          {"", ""},
        {"\xef\xbc\x90" "7.05.09", ""},  // a full-width digit
    };
    for (const auto& row : rows)
        EXPECT_EQ(HttpApiRoutes::answerTimeOfLogTime(QString::fromUtf8(row.stored)).toStdString(), row.answered)
            << "stored " << row.stored;
}

TEST(RecordTime, ATimeReadOnAStoppedThreadHoldsNoOtherThreadsLocalTime)
{
    const int held = mmtest::heldWhileStopped([] { HttpApiRoutes::answerTimeOfLogTime(QStringLiteral("13.45.07")); },
                                              [] { QDateTime::fromMSecsSinceEpoch(1700000000000).toString(); });
    EXPECT_EQ(held, 0) << "a local time waited for a thread stopped reading a row's time";
}

} // namespace
