#pragma once
// The source checks: tests that read every source of src/ and name, as file:line, each line that
// does a thing other than through the one place meant for it, unless the line is one of a list of
// known places, each with its reason.
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace mmtest {

struct SourceLine {
    QString file;  // relative to the source tree
    int number;
    QString code;  // comments left out
    QString text;  // the whole line, trimmed
};

// Every line of code under <root>/src in files matching `patterns` (comment lines left out).
QList<SourceLine> sourceLines(const QString& root, const QStringList& patterns);

struct AllowedLine {
    const char* file;      // relative to the source tree
    const char* fragment;  // a piece of the line's code
    const char* why;
};

// The lines of `hits` no entry of `allowed` covers, as "file:line: text". Each entry that covers
// no line goes to `unused` as "file: fragment": a place that is gone leaves no permission behind
// for a new line to hide under.
QStringList notAllowed(const QList<SourceLine>& hits, const QList<AllowedLine>& allowed, QStringList* unused);

// The line numbers `check` names in a tree of its own holding only src/x/planted.cpp with `lines`:
// how a check's own test plants a spelling it must find (or must not take for one).
QList<int> foundInPlantedSource(const QStringList& lines, const std::function<QList<SourceLine>(const QString& root)>& check);

// A planted source and the line numbers a check must name in it.
struct PlantedSource {
    const char* what;
    QStringList lines;
    QList<int> found;
};

// Expects `check` to name each planted source's lines (a gtest expectation per source).
void expectFoundInPlanted(const QList<PlantedSource>& planted, const std::function<QList<SourceLine>(const QString& root)>& check);

// The lines as "file:line: text", one a line: what a source check's failure names.
QString located(const QList<SourceLine>& hits);

} // namespace mmtest
