// Local time without the C library's time-zone lock: the program's conversions answer as the C
// library does, to the second and field, in zones with and without daylight saving, around each
// of their changes; while another thread holds the C library's lock (it waits in it on a zone file
// that does not come), a thread converting times as the cycle does (its log line, its QDateTime
// stamps, a local time back to seconds) is not held; main() sets it up once TZ is set, and no code
// of the program converts through a C library function that takes the lock on its own.
#include "platform/sys/localzone.h"
#include "support/sourcecheck.h"
#include "support/testsupport.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <glog/logging.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string fieldsText(const struct tm& t)
{
    char text[200];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d wday %d yday %d isdst %d gmtoff %ld zone %s", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday, t.tm_isdst, t.tm_gmtoff,
                  t.tm_zone ? t.tm_zone : "(none)");
    return text;
}

bool sameFields(const struct tm& a, const struct tm& b)
{
    return fieldsText(a) == fieldsText(b);
}

// Sets TZ for the test and back after it, through tzset() as a program would.
class ZoneFromTz {
public:
    explicit ZoneFromTz(const char* tz)
    {
        const char* was = std::getenv("TZ");
        had_ = was != nullptr;
        if (had_)
            was_ = was;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneFromTz()
    {
        if (had_)
            setenv("TZ", was_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string was_;
};

// The times to compare in one zone: random ones around now, as the program converts; each second
// around every change of offset in the table's window (found by asking the C library hour by hour).
std::vector<time_t> randomTimes(time_t now, std::mt19937_64& random)
{
    std::vector<time_t> out;
    // Within 100 days of now: differences() shifts them by up to 100 days, and mktime() may look
    // half a year further for a time with the daylight-saving flag it is given, all in the table.
    std::uniform_int_distribution<long> within(-100L * 86400, 100L * 86400);
    for (int i = 0; i < 600; ++i)
        out.push_back(now + within(random));
    return out;
}

std::vector<time_t> timesAroundChanges(time_t now)
{
    std::vector<time_t> out;
    struct tm before {}, after {};
    for (time_t t = now - localzone::kBackSeconds + 3600; t < now + localzone::kAheadSeconds - 3600; t += 3600) {
        const time_t prev = t - 3600;
        localzone::libc::localtime_r(&prev, &before);
        localzone::libc::localtime_r(&t, &after);
        if (before.tm_gmtoff == after.tm_gmtoff && before.tm_isdst == after.tm_isdst)
            continue;
        time_t lo = prev, hi = t;  // the first second of the change
        while (hi - lo > 1) {
            const time_t mid = lo + (hi - lo) / 2;
            struct tm m {};
            localzone::libc::localtime_r(&mid, &m);
            (m.tm_gmtoff == before.tm_gmtoff && m.tm_isdst == before.tm_isdst ? lo : hi) = mid;
        }
        for (time_t s = hi - 2; s <= hi + 2; ++s)
            out.push_back(s);
    }
    return out;
}

constexpr int kConversions = 2 + 4 * 3 + 1;  // of differences(), through the program's definitions
constexpr int kDaylightAsked = 4;              // of them mktime() with daylight saving

// Every way a time is converted, by the program's definitions and by the C library's own, with
// what differed ("" when nothing did).
std::string differences(time_t t)
{
    std::string out;
    struct tm own {}, lib {};
    localtime_r(&t, &own);
    localzone::libc::localtime_r(&t, &lib);
    if (!sameFields(own, lib))
        out += "localtime_r(" + std::to_string(t) + "): " + fieldsText(own) + " against " + fieldsText(lib) + "\n";
    gmtime_r(&t, &own);
    localzone::libc::gmtime_r(&t, &lib);
    if (!sameFields(own, lib))
        out += "gmtime_r(" + std::to_string(t) + "): " + fieldsText(own) + " against " + fieldsText(lib) + "\n";
    struct tm fields {};
    localzone::libc::localtime_r(&t, &fields);
    // The local fields as they are, and carried over (a day, an hour and a minute out of range),
    // with each daylight-saving flag a caller may give.
    struct Shift {
        int days, hours, minutes;
    } shifts[] = {{0, 0, 0}, {-40, 0, 0}, {0, 30, 0}, {100, -25, 90}};
    for (const Shift& s : shifts)
        for (int isdst : {-1, 0, 1}) {
            struct tm a = fields, b = fields;
            a.tm_mday += s.days, b.tm_mday += s.days;
            a.tm_hour += s.hours, b.tm_hour += s.hours;
            a.tm_min += s.minutes, b.tm_min += s.minutes;
            a.tm_isdst = b.tm_isdst = isdst;
            const time_t ta = mktime(&a), tb = localzone::libc::mktime(&b);
            if (ta != tb || !sameFields(a, b))
                out += "mktime(" + fieldsText(fields) + " shifted " + std::to_string(s.days) + "d " + std::to_string(s.hours) + "h "
                       + std::to_string(s.minutes) + "m, isdst " + std::to_string(isdst) + "): " + std::to_string(ta) + " "
                       + fieldsText(a) + " against " + std::to_string(tb) + " " + fieldsText(b) + "\n";
        }
    struct tm a = fields, b = fields;
    const time_t ga = timegm(&a), gb = localzone::libc::timegm(&b);
    if (ga != gb || !sameFields(a, b))
        out += "timegm(" + std::to_string(t) + "): " + fieldsText(a) + " against " + fieldsText(b) + "\n";
    return out;
}

// The thread's system call now, from the kernel's view of it ("-1" when it runs).
std::string systemCallOf(pid_t tid)
{
    const QString line = QString::fromLatin1(mmtest::readFile(QStringLiteral("/proc/self/task/%1/syscall").arg(tid)));
    return line.section(QLatin1Char(' '), 0, 0).trimmed().toStdString();
}

// In a fresh process: one thread holds the C library's time-zone lock, waiting in it for a zone
// file that is a pipe nobody writes; the main thread converts times as the cycle does. Ends with
// 0 when every conversion came back while the lock was held, 3 when the lock was not held (the
// case would show nothing); a conversion that waits for the lock ends it by the alarm.
[[noreturn]] void convertBesideAThreadHoldingTheLock(const std::string& pipe)
{
    alarm(20);
    setenv("TZ", "Europe/Berlin", 1);
    localzone::setUp();
    const std::string held = ":" + pipe;
    setenv("TZ", held.c_str(), 1);
    std::atomic<pid_t> holderTid{0};
    std::thread holder([&] {
        holderTid = pid_t(syscall(SYS_gettid));
        localzone::libc::tzset();  // opens the pipe with the lock held, and waits for a writer
    });
    // Waits until the holder sits in openat(2) of the pipe, inside the lock.
    while (holderTid == 0 || systemCallOf(holderTid) != std::to_string(SYS_openat))
        std::this_thread::yield();
    setenv("TZ", "Europe/Berlin", 1);
    std::atomic<bool> libraryAnswered{false};
    std::thread waiter([&] {
        const time_t t = 0;
        struct tm out {};
        localzone::libc::localtime_r(&t, &out);
        libraryAnswered = true;
    });

    // As the cycle converts: its log line, its stamps, a local time back to seconds.
    const time_t now = time(nullptr);
    struct tm local {}, utc {};
    localtime_r(&now, &local);
    gmtime_r(&now, &utc);
    struct tm back = local;
    back.tm_isdst = -1;
    const bool secondsBack = mktime(&back) == now;
    tzset();
    localtime(&now);
    LOG(INFO) << "a verdict's log line";
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz t"));
    const qint64 noon = QDateTime(QDate(2026, 7, 1), QTime(12, 0)).toMSecsSinceEpoch();
    const bool held_ = !libraryAnswered;

    const int fd = ::open(pipe.c_str(), O_WRONLY);
    ::close(fd);
    holder.join();
    waiter.join();
    if (!secondsBack || stamp.isEmpty() || noon != 1782900000000LL)
        _exit(4);
    _exit(held_ ? 0 : 3);
}

// Where code converts times other than through the program's own definitions, or main() does not
// set them up after TZ.
QList<mmtest::SourceLine> conversionsAroundIn(const QString& root)
{
    const QRegularExpression around(
        QStringLiteral(R"(\b(strftime|wcsftime|strptime|ctime|ctime_r|asctime|asctime_r|timelocal|getdate|put_time)\s*\(|\bRTLD_NEXT\b)"));
    const QRegularExpression mainStarts(QStringLiteral(R"(\bint\s+main\s*\()"));
    QList<mmtest::SourceLine> out;
    QString file;
    const mmtest::SourceLine* mainLine = nullptr;
    bool tzSet = false, setUp = false;
    auto endOfFile = [&] {
        if (mainLine && !setUp)
            out << *mainLine;
        mainLine = nullptr;
        tzSet = setUp = false;
    };
    const QList<mmtest::SourceLine> lines = mmtest::sourceLines(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.c")});
    for (const mmtest::SourceLine& l : lines) {
        if (l.file != file) {
            endOfFile();
            file = l.file;
        }
        if (around.match(l.code).hasMatch() && l.file != QLatin1String("src/platform/sys/localzone.cpp"))
            out << l;
        if (mainStarts.match(l.code).hasMatch())
            mainLine = &l;
        if (mainLine && l.code.contains(QLatin1String("qputenv(\"TZ\"")))
            tzSet = true;
        if (mainLine && l.code.trimmed() == QLatin1String("localzone::setUp();")) {
            if (!tzSet)
                out << l;
            setUp = true;
        }
    }
    endOfFile();
    return out;
}

} // namespace

TEST(LocalZone, AnswersAsTheCLibraryToTheSecondAndField)
{
    localzone::setUp();
    const time_t now = time(nullptr);
    struct Zone {
        const char* tz;
        int changes;         // has changes of offset within the table's window (-1: the machine's zone, either)
        bool tabled = true;  // answered from the table
    } zones[] = {
        {"Asia/Shanghai", 0},
        {"UTC", 0},
        {"Europe/Berlin", 1},
        {"America/New_York", 1},
        {"Australia/Lord_Howe", 1},  // half an hour of daylight saving
        {"Europe/Dublin", 1},        // daylight saving flagged in winter
        {"Pacific/Chatham", 1},      // +12:45
        {"America/Sao_Paulo", 0},   // daylight saving abolished
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1},
        {":/etc/localtime", -1},
        {"right/Europe/Berlin", 1, false},  // counts leap seconds, in UTC too: the C library answers
    };
    std::mt19937_64 draws(96);
    for (const Zone& z : zones) {
        SCOPED_TRACE(z.tz);
        ZoneFromTz zone(z.tz);
        ASSERT_EQ(localzone::tabled(now), z.tabled);
        if (z.tabled)
            ASSERT_TRUE(localzone::tabled(now - localzone::kBackSeconds + 86400) && localzone::tabled(now + localzone::kAheadSeconds - 2 * 86400));
        const std::vector<time_t> around = timesAroundChanges(now), random = randomTimes(now, draws);
        if (z.changes >= 0)
            EXPECT_EQ(around.empty(), z.changes == 0) << around.size() << " seconds around changes of offset in the window";
        std::string wrong;
        int wrongCount = 0;
        long libcBefore = 0;
        for (const std::vector<time_t>* times : {&around, &random}) {
            libcBefore = localzone::libcAnswers();
            for (time_t t : *times) {
                const std::string d = differences(t);
                if (!d.empty() && ++wrongCount <= 5)
                    wrong += d;
            }
        }
        EXPECT_EQ(wrongCount, 0) << wrong;
        // Of the random times' 15 conversions each, the C library answers only a local time that
        // a change skips or repeats (one hour or so a year), and, in a zone without daylight
        // saving, mktime() asked for it (it looks years away for a time that has it).
        const long libc = localzone::libcAnswers() - libcBefore;
        if (!z.tabled)
            EXPECT_EQ(libc, long(random.size()) * kConversions);
        else if (z.changes == 1)
            EXPECT_LT(libc, long(random.size()) * kConversions / 100);
        else if (z.changes == 0)
            EXPECT_EQ(libc, long(random.size()) * kDaylightAsked);
    }
    // Outside the window, and far outside any calendar year the fields hold: the C library's.
    ZoneFromTz berlin("Europe/Berlin");
    for (time_t t : {time_t(0), time_t(-1), now - 3 * localzone::kBackSeconds, now + 3 * localzone::kAheadSeconds, time_t(1) << 40,
                     -(time_t(1) << 40), time_t(1) << 58}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(differences(t), "");
    }
}

TEST(LocalZone, AThreadHoldingTheCLibrarysTimeLockStallsNoConversion)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string pipe = (dir.path() + QStringLiteral("/zone")).toStdString();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EXIT(convertBesideAThreadHoldingTheLock(pipe), testing::ExitedWithCode(0), "");
}

TEST(LocalZone, MainSetsItUpAfterTzAndNoCodeConvertsAroundIt)
{
    const QList<mmtest::SourceLine> hits = conversionsAroundIn(mmtest::sourceDir());
    EXPECT_TRUE(hits.isEmpty()) << "a time converted under the C library's lock, or main() without localzone::setUp() after TZ:\n"
                                << mmtest::located(hits).toStdString();
    mmtest::expectFoundInPlanted({
        {"set up after TZ", {"int main(int argc, char* argv[])", "{", "    qputenv(\"TZ\", \":/etc/localtime\");", "    localzone::setUp();", "}"}, {}},
        {"set up before TZ", {"int main()", "{", "    localzone::setUp();", "    qputenv(\"TZ\", \":/etc/localtime\");", "}"}, {3}},
        {"not set up", {"int main()", "{", "    qputenv(\"TZ\", \":/etc/localtime\");", "    return run();", "}"}, {1}},
        {"strftime", {"void f(char* b, const tm* t)", "{", "    strftime(b, 20, \"%Z\", t);", "}"}, {3}},
        {"std::put_time", {"    s << std::put_time(&t, \"%F %T\");"}, {1}},
        {"ctime and asctime", {"    puts(ctime(&t));", "    puts(asctime_r(&t, b));"}, {1, 2}},
        {"strptime", {"    strptime(text, \"%Y-%m-%d\", &t);"}, {1}},
        {"timelocal", {"    const time_t t = timelocal(&fields);"}, {1}},
        {"the C library's own by name", {"    auto f = dlsym(RTLD_NEXT, \"localtime_r\");"}, {1}},
        {"a name that only contains one", {"    const int mystrftime = 0;", "    // strftime(b, 20, \"%Z\", t);"}, {}},
    }, conversionsAroundIn);
}
