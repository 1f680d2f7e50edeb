#pragma once
// Hours of the wall clock. A statistics slot is one hour as the clock on the wall shows it: on the
// night the clock goes back its repeated hour is one slot, on the night it jumps forward the
// skipped hour is a slot nobody can count into, and a day runs from the morning-shift hour of its
// date to the morning-shift hour of the next date, whatever the number of real hours between.
#include <QDateTime>

namespace WallHours {

// The wall hour of date at hour, counted from 1970-01-01 00:00 of the calendar.
inline qint64 index(const QDate& date, int hour)
{
    return qint64(QDate(1970, 1, 1).daysTo(date)) * 24 + hour;
}
inline qint64 index(const QDateTime& t)
{
    return index(t.date(), t.time().hour());
}

// The first moment at or after date at hour:00 that the clock shows: an hour the clock skips
// begins where the skip ends.
QDateTime start(const QDate& date, int hour);

}
