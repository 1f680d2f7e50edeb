#pragma once
#include <QDateTime>

// The wall clock of in-process code that must be testable at a chosen date and time.
// In production it is the system clock; tests fix it or shift it. Any thread may read it, and no
// reading waits for another thread (now() converts to local time as QDateTime does).
namespace Clock {
QDateTime now();              // local date and time
qint64 epochMs();             // milliseconds since 1970-01-01 UTC
qint64 monotonicMs();         // never goes back, unaffected by setting the system clock

// Test control.
void setFixed(const QDateTime& t);  // now() returns t until advanced or reset
void advanceMs(qint64 ms);          // moves a fixed clock forward, or shifts the live one
void reset();                       // back to the system clock
}
