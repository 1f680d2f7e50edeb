#pragma once
#include <QDateTime>
#include <QString>

// The wall clock of in-process code that must be testable at a chosen date and time.
// In production it is the system clock; tests fix it or shift it. Any thread may read it, and no
// reading waits for another thread (now() converts to local time as QDateTime does).
namespace Clock {
QDateTime now();              // local date and time
qint64 epochMs();             // milliseconds since 1970-01-01 UTC
qint64 monotonicMs();         // never goes back, unaffected by setting the system clock

// The local date and time without Qt's environment lock. Every local QDateTime (now(),
// QDateTime::currentDateTime(), toString of one) sets the zone under a lock of Qt's that any
// thread converting a local time or reading an environment variable holds; a thread kept off the
// cores with it held holds the GUI thread's next local time. These ask the program's localtime_r
// (see localzone.h), and give the same fields and texts as QDateTime.
struct LocalFields {
    int year, month, day;  // month 1-12, day 1-31
    int hour, minute, second, ms;
};
LocalFields localFields(qint64 epochMs);
LocalFields localNow();  // of epochMs(): fixed or shifted as the test set it
// The time written in format as QDateTime::toString writes it, for the letters yyyy, MM, dd, hh,
// mm, ss and zzz (hh 00-23); every other character is written as it stands (no other letter,
// no quotes).
QString localText(qint64 epochMs, const QString& format);
QString localNowText(const QString& format);

// Test control.
void setFixed(const QDateTime& t);  // now() returns t until advanced or reset
void advanceMs(qint64 ms);          // moves a fixed clock forward, or shifts the live one
void reset();                       // back to the system clock
}
