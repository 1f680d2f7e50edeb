/*
 * Two independent readers of blank-separated integers that answer bad input differently. IntText
 * moves a cursor through the text and returns an int whatever it finds, remembering a failure;
 * readWholeNumbers delivers either the numbers of the whole text or the first field that breaks
 * it.
 */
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
    // One above the int maximum, so that -2147483648 is still reached exactly. From there on
    // digits are consumed but not added, so value cannot overflow and the tail is not read as
    // another number.
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    while (i < m_text.size() && m_text.at(i) >= QLatin1Char('0') && m_text.at(i) <= QLatin1Char('9')) {
        if (value < kLimit)
            value = value * 10 + (m_text.at(i).unicode() - '0');
        ++i;
    }
    if (i == firstDigit) {
        // A lone sign also ends here. Running out of text returns 0 above without setting this.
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

WholeNumbers readWholeNumbers(const QString& text)
{
    WholeNumbers r;
    QVector<int> numbers;
    int pos = 0;
    const int size = text.size();
    while (true) {
        while (pos < size && text.at(pos).isSpace())
            ++pos;
        if (pos >= size)
            break;
        const int start = pos;
        while (pos < size && !text.at(pos).isSpace())
            ++pos;
        const QStringRef field = text.midRef(start, pos - start);
        int i = field.at(0) == QLatin1Char('-') ? 1 : 0;
        bool digits = i < field.size();
        long long value = 0;
        for (; digits && i < field.size(); ++i) {
            const QChar c = field.at(i);
            // The size is tested before the digit is added: 2147483648 passes the loop and is
            // refused below unless negative, while a further digit is refused here.
            if (c < QLatin1Char('0') || c > QLatin1Char('9') || value > std::numeric_limits<int>::max()) {
                digits = false;
                break;
            }
            value = value * 10 + (c.unicode() - '0');
        }
        if (field.at(0) == QLatin1Char('-'))
            value = -value;
        if (!digits || value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) {
            // Each earlier field added one number, so their count is this field's index: "4 x 7"
            // gives 1 and "x", with numbers left unset.
            r.badField = numbers.size();
            r.badText = field.toString();
            return r;
        }
        numbers.append(int(value));
    }
    r.numbers = numbers;
    return r;
}
