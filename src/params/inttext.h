#pragma once
// Reading the decimal numbers of a stored value text.
//
// readWholeNumbers is the one reader of stored rows a judgement rests on: it takes a text only
// when every blank-separated field of it is a plain decimal integer ("-" allowed) that fits an
// int, and says which field is not otherwise. The caller compares the count with what its row
// holds and the values with what the screens can set.
//
// IntText reads the way a formatted integer read does (blanks skipped, a missing number reads as
// 0, once a position holds something that is not a number every later read yields 0); it is for
// the small files no judgement reads (sysadd.txt).
#include <QString>
#include <QVector>

#include <optional>

struct WholeNumbers {
    std::optional<QVector<int>> numbers;  // every field, when the text reads whole
    int badField = -1;                    // else the first field that is not a number (from 0)
    QString badText;                      // and what it holds
};

[[nodiscard]] WholeNumbers readWholeNumbers(const QString& text);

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
