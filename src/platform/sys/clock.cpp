#include "platform/sys/clock.h"

#include <QElapsedTimer>

#include <atomic>
#include <ctime>

// Every thread reads the clock, the cycle's and those at the lowest priority beside it alike: a
// lock here would let a thread kept off the cores with it held stop the cycle's next reading. So
// nothing here is locked: what the tests set is kept in atomics, the value before the flag that
// makes it count, and a reader takes each with one load.
namespace {
std::atomic<bool> gFixed{false};
std::atomic<qint64> gFixedMs{0};
std::atomic<qint64> gOffsetMs{0};
std::atomic<qint64> gMonotonicShift{0};

const QElapsedTimer& monotonicBase()
{
    static const QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
}

namespace Clock {

qint64 epochMs()
{
    if (gFixed.load())
        return gFixedMs.load();
    return QDateTime::currentMSecsSinceEpoch() + gOffsetMs.load();
}

QDateTime now()
{
    return QDateTime::fromMSecsSinceEpoch(epochMs());
}

qint64 monotonicMs()
{
    return monotonicBase().elapsed() + gMonotonicShift.load();
}

LocalFields localFields(qint64 ms)
{
    // Floored, as QDateTime takes a time before 1970.
    qint64 seconds = ms / 1000;
    int milli = int(ms % 1000);
    if (milli < 0) {
        milli += 1000;
        --seconds;
    }
    const time_t t = time_t(seconds);
    struct tm local {};
    if (!localtime_r(&t, &local))
        gmtime_r(&t, &local);
    return LocalFields{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, milli};
}

LocalFields localNow()
{
    return localFields(epochMs());
}

QString localText(qint64 ms, const QString& format)
{
    const LocalFields f = localFields(ms);
    QString out;
    out.reserve(format.size());
    for (int k = 0; k < format.size();) {
        const QChar c = format.at(k);
        int n = 1;
        while (k + n < format.size() && format.at(k + n) == c)
            ++n;
        // A field is its letter as many times as it has digits.
        const struct {
            char letter;
            int digits;
            int value;
        } fields[] = {{'y', 4, f.year},   {'M', 2, f.month},  {'d', 2, f.day}, {'h', 2, f.hour},
                      {'m', 2, f.minute}, {'s', 2, f.second}, {'z', 3, f.ms}};
        bool written = false;
        for (const auto& field : fields)
            if (c == QLatin1Char(field.letter) && n == field.digits) {
                out += QString::number(field.value).rightJustified(field.digits, QLatin1Char('0'));
                written = true;
            }
        if (!written) {
            Q_ASSERT_X(!c.isLetter() && c != QLatin1Char('\''), "Clock::localText", "a format letter it does not write");
            out += QString(n, c);
        }
        k += n;
    }
    return out;
}

QString localNowText(const QString& format)
{
    return localText(epochMs(), format);
}

void setFixed(const QDateTime& t)
{
    gFixedMs.store(t.toMSecsSinceEpoch());
    gFixed.store(true);
}

void advanceMs(qint64 ms)
{
    if (gFixed.load())
        gFixedMs.fetch_add(ms);
    else
        gOffsetMs.fetch_add(ms);
    gMonotonicShift.fetch_add(ms);
}

void reset()
{
    gFixed.store(false);
    gFixedMs.store(0);
    gOffsetMs.store(0);
    gMonotonicShift.store(0);
}

}
