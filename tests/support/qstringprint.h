#pragma once
// Readable QString values in test failures (GoogleTest finds PrintTo by argument lookup).
#include <QString>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
