// The clock beside threads that busy cores keep off them: a thread stopped anywhere in a reading
// never holds another thread's reading.
#include "platform/sys/clock.h"
#include "support/stoppedthread.h"

#include <gtest/gtest.h>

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

} // namespace
