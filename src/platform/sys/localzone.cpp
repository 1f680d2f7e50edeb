#include "platform/sys/localzone.h"
#include "platform/sys/workthreads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

using Seconds = std::int64_t;

// The C library's definitions, the next ones after the program's own.
struct Libc {
    struct tm* (*localtime_r)(const time_t*, struct tm*);
    struct tm* (*localtime)(const time_t*);
    struct tm* (*gmtime_r)(const time_t*, struct tm*);
    struct tm* (*gmtime)(const time_t*);
    time_t (*mktime)(struct tm*);
    time_t (*timegm)(struct tm*);
    void (*tzset)();
};

template <class F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

const Libc& libc()
{
    static const Libc l{
        next<decltype(Libc::localtime_r)>("localtime_r"), next<decltype(Libc::localtime)>("localtime"),
        next<decltype(Libc::gmtime_r)>("gmtime_r"),       next<decltype(Libc::gmtime)>("gmtime"),
        next<decltype(Libc::mktime)>("mktime"),           next<decltype(Libc::timegm)>("timegm"),
        next<decltype(Libc::tzset)>("tzset"),
    };
    return l;
}

Seconds floorDiv(Seconds a, Seconds b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
Seconds daysFromCivil(Seconds y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const Seconds era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + Seconds(doe) - 719468;
}

void civilFromDays(Seconds z, Seconds& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const Seconds era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = Seconds(yoe) + era * 400 + (m <= 2);
}

// The calendar fields of a count of seconds since 1970 (the time zone's fields are the caller's);
// false when its year does not fit the fields.
bool fieldsOf(Seconds s, struct tm* out)
{
    constexpr Seconds kMost = Seconds(1) << 52;
    if (s > kMost || s < -kMost)
        return false;
    const Seconds days = floorDiv(s, 86400);
    const Seconds rest = s - days * 86400;
    Seconds y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    if (y - 1900 > INT_MAX || y - 1900 < INT_MIN)
        return false;
    out->tm_year = int(y - 1900);
    out->tm_mon = int(m) - 1;
    out->tm_mday = int(d);
    out->tm_hour = int(rest / 3600);
    out->tm_min = int(rest / 60 % 60);
    out->tm_sec = int(rest % 60);
    out->tm_wday = int(days - floorDiv(days + 4, 7) * 7 + 4) % 7;
    out->tm_yday = int(days - daysFromCivil(y, 1, 1));
    return true;
}

// The count of seconds the fields stand for, as if they were UTC, out-of-range fields carried.
Seconds secondsOf(const struct tm& t)
{
    const Seconds y = Seconds(t.tm_year) + 1900 + floorDiv(t.tm_mon, 12);
    const unsigned m = unsigned(t.tm_mon - floorDiv(t.tm_mon, 12) * 12) + 1;
    const Seconds days = daysFromCivil(y, m, 1) + Seconds(t.tm_mday) - 1;
    return days * 86400 + Seconds(t.tm_hour) * 3600 + Seconds(t.tm_min) * 60 + t.tm_sec;
}

constexpr char kUtcName[] = "GMT";

// A stretch of time with one offset, daylight-saving flag and abbreviation, from `from` to the
// next stretch's start.
struct Span {
    Seconds from = 0;
    long offset = 0;
    int isdst = 0;
    char zone[16] = {};
};

struct Table {
    Seconds from = 0, to = 0;  // the times it answers: from <= t < to
    std::string tz;             // the value of TZ it was built for
    std::vector<Span> spans;    // ascending by from, the first from == from

    const Span* find(Seconds t) const
    {
        if (t < from || t >= to)
            return nullptr;
        auto it = std::upper_bound(spans.begin(), spans.end(), t, [](Seconds v, const Span& s) { return v < s.from; });
        return &*(it - 1);
    }
};

// The table readers use; nullptr before setUp() and while TZ cannot be tabled. A table is never
// freed once published (a reader may hold it): one is built a day, about 200 bytes.
std::atomic<const Table*> g_table{nullptr};
std::atomic<bool> g_setUp{false};
std::atomic<long> g_libcAnswers{0};  // conversions the C library answered after all

// The C library's answer, counted.
template <class F, class... A>
auto answeredByLibc(F f, A... a)
{
    g_libcAnswers.fetch_add(1, std::memory_order_relaxed);
    return f(a...);
}
std::mutex g_building;  // builders only, never a reader
std::vector<std::unique_ptr<const Table>> g_published;

bool forTz(const Table* t)
{
    const char* tz = std::getenv("TZ");
    return t && tz && t->tz == tz;
}

// The table to answer from: only when TZ is what it was built for (the C library answers with
// the zone of its last tzset(), and a TZ changed since is the caller's to apply).
const Table* current()
{
    const Table* t = g_table.load(std::memory_order_acquire);
    return forTz(t) ? t : nullptr;
}

bool localFields(const Table& table, Seconds t, struct tm* out)
{
    const Span* s = table.find(t);
    if (!s || !fieldsOf(t + s->offset, out))
        return false;
    out->tm_isdst = s->isdst;
    out->tm_gmtoff = s->offset;
    out->tm_zone = s->zone;
    return true;
}

// What the C library says of `t`, checked against the calendar above (a zone that counts leap
// seconds is not tabled).
bool ask(Seconds t, Span& s)
{
    struct tm lib {};
    const time_t tt = time_t(t);
    if (!libc().localtime_r(&tt, &lib) || !lib.tm_zone || std::strlen(lib.tm_zone) >= sizeof s.zone)
        return false;
    struct tm own {};
    if (!fieldsOf(t + lib.tm_gmtoff, &own) || own.tm_year != lib.tm_year || own.tm_mon != lib.tm_mon || own.tm_mday != lib.tm_mday
        || own.tm_hour != lib.tm_hour || own.tm_min != lib.tm_min || own.tm_sec != lib.tm_sec || own.tm_wday != lib.tm_wday
        || own.tm_yday != lib.tm_yday)
        return false;
    s.offset = lib.tm_gmtoff;
    s.isdst = lib.tm_isdst;
    std::strcpy(s.zone, lib.tm_zone);
    return true;
}

bool same(const Span& a, const Span& b)
{
    return a.offset == b.offset && a.isdst == b.isdst && std::strcmp(a.zone, b.zone) == 0;
}

// Times between two probes share their offset unless it changed twice within the step: no zone
// has changed its offset and back within 15 minutes.
constexpr Seconds kStep = 15 * 60;

std::unique_ptr<Table> build(Seconds now, const char* tz)
{
    auto table = std::make_unique<Table>();
    table->tz = tz;
    table->from = now - localzone::kBackSeconds;
    table->to = now + localzone::kAheadSeconds;
    Span cur;
    if (!ask(table->from, cur))
        return nullptr;
    cur.from = table->from;
    table->spans.push_back(cur);
    Seconds at = table->from;
    for (;;) {
        const Seconds probe = std::min(at + kStep, table->to - 1);
        if (probe <= at)
            break;
        Span s;
        if (!ask(probe, s))
            return nullptr;
        if (same(s, cur)) {
            at = probe;
            continue;
        }
        // The first second of the change.
        Seconds lo = at, hi = probe;
        while (hi - lo > 1) {
            const Seconds mid = lo + (hi - lo) / 2;
            Span m;
            if (!ask(mid, m))
                return nullptr;
            (same(m, cur) ? lo : hi) = mid;
        }
        if (!ask(hi, cur))
            return nullptr;
        cur.from = hi;
        table->spans.push_back(cur);
        at = hi;
    }
    return table;
}

// Builds and publishes the table for TZ as it is now (none when TZ is not set). The C library
// reads TZ first, so that it answers for the same zone.
void rebuild()
{
    std::lock_guard<std::mutex> lock(g_building);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const char* tz = std::getenv("TZ");
        if (!tz) {
            libc().tzset();
            g_table.store(nullptr, std::memory_order_release);
            return;
        }
        const std::string wanted = tz;
        libc().tzset();
        std::unique_ptr<Table> table = build(Seconds(std::time(nullptr)), wanted.c_str());
        const char* after = std::getenv("TZ");
        if (!after || wanted != after)
            continue;  // changed while it was built: again for the new value
        if (!table) {
            // A zone the table cannot hold: kept as one that answers nothing, so that the C library
            // answers without a new attempt on every call.
            table = std::make_unique<Table>();
            table->tz = wanted;
        }
        g_table.store(table.get(), std::memory_order_release);
        g_published.push_back(std::move(table));
        return;
    }
    g_table.store(nullptr, std::memory_order_release);
}

// Whether TZ changed since the table was built: then the C library's conversions that read TZ
// again (tzset, mktime, localtime) get a table for the new value first.
void followTz()
{
    if (!g_setUp.load(std::memory_order_acquire))
        return;
    const char* tz = std::getenv("TZ");
    const Table* t = g_table.load(std::memory_order_acquire);
    if (!tz || (t && t->tz == tz))
        return;  // without TZ the C library answers (it reads the system's zone file each time)
    rebuild();
}

// Keeps the table's window around now: built again when now is a day off its middle (a day
// passed, or the clock was set).
[[noreturn]] void keep()
{
    pthread_setname_np(pthread_self(), "localzone");
    std::mutex m;
    std::condition_variable never;
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
        never.wait_for(lock, std::chrono::minutes(10));
        const Table* t = g_table.load(std::memory_order_acquire);
        const Seconds now = Seconds(std::time(nullptr));
        const Seconds middle = t ? t->from + localzone::kBackSeconds : 0;
        if (!t || now - middle > 86400 || middle - now > 86400)
            rebuild();
    }
}

// The mktime() of the C library for a local time the table answers: the one time whose local
// fields these are, or, when the daylight-saving flag asks for the other one than they have, the
// time with the offset of the nearest time that has that flag, looked for week by week as far as
// the C library looks. False when the C library must answer.
bool tabledMktime(const Table& table, struct tm* tp, time_t* out)
{
    const Seconds local = secondsOf(*tp);
    Seconds found[2];
    const Span* of[2];
    int n = 0;
    for (const Span& s : table.spans) {
        const Seconds t = local - s.offset;
        if (table.find(t) == &s) {
            if (n == 2)
                return false;
            found[n] = t;
            of[n++] = &s;
        }
    }
    if (n == 0)
        return false;  // skipped by a change, or outside the table
    const int wanted = tp->tm_isdst;
    auto flagged = [wanted](int isdst) { return (isdst != 0) == (wanted != 0); };
    Seconds t;
    if (wanted < 0) {
        if (n != 1)
            return false;  // repeated by a change: the C library's choice
        t = found[0];
    } else if (n == 2) {
        if (flagged(of[0]->isdst) == flagged(of[1]->isdst))
            return false;
        t = flagged(of[0]->isdst) ? found[0] : found[1];
    } else if (flagged(of[0]->isdst)) {
        t = found[0];
    } else {
        constexpr Seconds kStride = 601200, kBound = 536454000 / 2 + 601200;
        t = found[0];
        bool near = false;
        for (Seconds delta = kStride; delta < kBound && !near; delta += kStride)
            for (int direction = -1; direction <= 1 && !near; direction += 2) {
                const Span* s = table.find(found[0] + direction * delta);
                if (!s)
                    return false;
                if (flagged(s->isdst)) {
                    t = local - s->offset;
                    near = true;
                }
            }
    }
    struct tm fields {};
    if (!localFields(table, t, &fields))
        return false;
    *tp = fields;
    *out = time_t(t);
    return true;
}

thread_local struct tm t_localBuffer;
thread_local struct tm t_utcBuffer;

// UTC by the calendar, when the zone is tabled: the C library counts leap seconds in UTC too when
// TZ names a zone that has them (none is tabled).
bool utcFields(time_t t, struct tm* out)
{
    const Table* table = current();
    if (!table || table->spans.empty() || !fieldsOf(Seconds(t), out))
        return false;
    out->tm_isdst = 0;
    out->tm_gmtoff = 0;
    out->tm_zone = kUtcName;
    return true;
}

}  // namespace

namespace localzone {

void setUp()
{
    if (g_setUp.exchange(true))
        return;
    rebuild();
    besideThread(keep).detach();  // a day's rebuild waits for nothing the cycle does
}

long libcAnswers()
{
    return g_libcAnswers.load(std::memory_order_relaxed);
}

bool tabled(time_t t)
{
    const Table* table = current();
    return table && table->find(Seconds(t));
}

namespace libc {
struct tm* localtime_r(const time_t* t, struct tm* out)
{
    return ::libc().localtime_r(t, out);
}
struct tm* gmtime_r(const time_t* t, struct tm* out)
{
    return ::libc().gmtime_r(t, out);
}
time_t mktime(struct tm* tm)
{
    return ::libc().mktime(tm);
}
time_t timegm(struct tm* tm)
{
    return ::libc().timegm(tm);
}
void tzset()
{
    ::libc().tzset();
}
}  // namespace libc

}  // namespace localzone

// The program's definitions of the C library's conversions: the executable's own come first for
// every library the program loads.
extern "C" {

struct tm* localtime_r(const time_t* t, struct tm* out) noexcept
{
    if (const Table* table = current())
        if (localFields(*table, Seconds(*t), out))
            return out;
    return answeredByLibc(libc().localtime_r, t, out);
}

struct tm* localtime(const time_t* t) noexcept
{
    followTz();
    if (const Table* table = current())
        if (localFields(*table, Seconds(*t), &t_localBuffer))
            return &t_localBuffer;
    return answeredByLibc(libc().localtime, t);
}

struct tm* gmtime_r(const time_t* t, struct tm* out) noexcept
{
    return utcFields(*t, out) ? out : answeredByLibc(libc().gmtime_r, t, out);
}

struct tm* gmtime(const time_t* t) noexcept
{
    return utcFields(*t, &t_utcBuffer) ? &t_utcBuffer : answeredByLibc(libc().gmtime, t);
}

time_t mktime(struct tm* tp) noexcept
{
    followTz();
    time_t t;
    if (const Table* table = current())
        if (tabledMktime(*table, tp, &t))
            return t;
    return answeredByLibc(libc().mktime, tp);
}

time_t timegm(struct tm* tp) noexcept
{
    const Seconds s = secondsOf(*tp);  // the calendar's, used only when the zone is tabled
    struct tm fields {};
    if (!utcFields(time_t(s), &fields))
        return answeredByLibc(libc().timegm, tp);
    *tp = fields;
    return time_t(s);
}

void tzset() noexcept
{
    if (g_setUp.load(std::memory_order_acquire) && current())
        return;  // TZ as the table was built for: the C library would read nothing again
    libc().tzset();
    followTz();
}

}  // extern "C"
