#include "params/inttext.h"

#include <limits>

void IntText::skipBlanks()
{
    while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
        ++m_pos;
}

bool IntText::atEnd()
{
    skipBlanks();
    return m_pos >= m_text.size();
}

int IntText::next()
{
    if (m_failed || atEnd())
        return 0;
    int i = m_pos;
    bool negative = false;
    if (m_text.at(i) == QLatin1Char('-') || m_text.at(i) == QLatin1Char('+')) {
        negative = m_text.at(i) == QLatin1Char('-');
        ++i;
    }
    const int firstDigit = i;
    // Saturates instead of wrapping, so that an overlong number stays out of range and the
    // range rules replace it.
    long long value = 0;
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    while (i < m_text.size() && m_text.at(i) >= QLatin1Char('0') && m_text.at(i) <= QLatin1Char('9')) {
        if (value < kLimit)
            value = value * 10 + (m_text.at(i).unicode() - '0');
        ++i;
    }
    if (i == firstDigit) {
        m_failed = true;
        return 0;
    }
    m_pos = i;
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}
