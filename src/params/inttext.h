#pragma once
// Reads the decimal numbers of a stored value text one after the other, the way a formatted
// integer read does: blanks are skipped, a missing number reads as 0, and once a position holds
// something that is not a number, it and every later read yield 0.
#include <QString>

class IntText {
public:
    explicit IntText(const QString& text) : m_text(text) {}

    int next();
    // True when only blanks are left (nothing more to read).
    bool atEnd();

private:
    void skipBlanks();

    QString m_text;
    int m_pos = 0;
    bool m_failed = false;
};
