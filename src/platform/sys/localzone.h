#pragma once
#include <ctime>

// Local time for every thread of the program without the C library's time-zone lock.
//
// The C library converts every time (localtime_r, gmtime_r, mktime, tzset, ...) under one lock of
// the whole process. The logging takes it three times for the prefix of every line, Qt for every
// local QDateTime, SQLite for its 'localtime'. A thread at the lowest priority kept off its core
// while it holds that lock holds every other thread that converts a time, the cycle's thread
// included, for as long as the busy cores keep it waiting (hundreds of milliseconds).
//
// After setUp() the program's own definitions of those functions (in localzone.cpp, linked into
// the executable ahead of the C library's, so the libraries call them too) answer from a table of
// the zone's offsets: every change of offset, daylight saving or abbreviation from kBackSeconds
// before now to kAheadSeconds after it, found by asking the C library (its own zone rules, so the
// answers are the same to the second and field). A thread of its own, beside the cycle, builds the
// table again once a day (or when the clock was set a day off); a reader takes the table with one
// atomic load and never waits.
// The C library still answers, as before, under its lock:
//   - a time outside the table, or when the time zone could not be tabled (one that counts leap
//     seconds, which the C library then counts in UTC too);
//   - when TZ is not the value the table was built for (a tzset() or mktime() then builds the
//     table again for it at once, on the calling thread), and when TZ is not set at all;
//   - mktime() of a local time that a change of offset skips or repeats and whose daylight saving
//     flag does not pick one, and of one whose flag no time of the table shares nearby.
namespace localzone {

constexpr long kBackSeconds = 400L * 86400;
constexpr long kAheadSeconds = 400L * 86400;

// Builds the table for the zone of TZ now and starts the thread that keeps it. Before it every
// conversion goes to the C library. Once, in main(); later calls do nothing.
void setUp();

// Whether a time is answered from the table (for tests and the program's own checks).
bool tabled(time_t t);

// How many conversions of the program's own definitions the C library answered (above).
long libcAnswers();

// The C library's own conversions, under its lock: for tests that compare.
namespace libc {
struct tm* localtime_r(const time_t* t, struct tm* out);
struct tm* gmtime_r(const time_t* t, struct tm* out);
time_t mktime(struct tm* tm);
time_t timegm(struct tm* tm);
void tzset();
}  // namespace libc

}  // namespace localzone
