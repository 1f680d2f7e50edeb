/*
 * Gathers the lines of code under a root's src folder and helps tests hold them against rules.
 * sourceLines() supplies numbered lines, notAllowed() sifts hits through a list of exceptions, and
 * the planted-source functions run a check on a small temporary tree to prove that it finds what
 * it should.
 */
#include "support/sourcecheck.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mmtest {

QList<SourceLine> sourceLines(const QString& root, const QStringList& patterns)
{
    QList<SourceLine> out;
    QDirIterator it(root + QStringLiteral("/src"), patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        int n = 0;
        for (const QString& raw : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            // Counted before blank and comment lines are dropped, so the numbers are those of the
            // file, from 1.
            ++n;
            // For "a = 1; // one", `code` keeps "a = 1; " while the stored text keeps the whole
            // line, trimmed.
            const QString code = raw.section(QStringLiteral("//"), 0, 0);
            if (!code.trimmed().isEmpty() && !code.trimmed().startsWith(QLatin1Char('*')))
                out << SourceLine{QDir(root).relativeFilePath(path), n, code, raw.trimmed()};
        }
    }
    return out;
}

QStringList notAllowed(const QList<SourceLine>& hits, const QList<AllowedLine>& allowed, QStringList* unused)
{
    QStringList others;
    QSet<int> used;
    for (const SourceLine& h : hits) {
        bool covered = false;
        // Goes on after a match, so that every entry covering this line counts as used.
        for (int i = 0; i < allowed.size(); ++i) {
            if (h.file == QLatin1String(allowed[i].file) && h.code.contains(QLatin1String(allowed[i].fragment))) {
                covered = true;
                used.insert(i);
            }
        }
        if (!covered)
            others << QStringLiteral("%1:%2: %3").arg(h.file).arg(h.number).arg(h.text);
    }
    for (int i = 0; i < allowed.size(); ++i) {
        if (!used.contains(i) && unused)
            *unused << QStringLiteral("%1: \"%2\"").arg(QLatin1String(allowed[i].file), QLatin1String(allowed[i].fragment));
    }
    return others;
}

QList<int> foundInPlantedSource(const QStringList& lines, const std::function<QList<SourceLine>(const QString& root)>& check)
{
    QTemporaryDir tree;
    // Under src, because that is where sourceLines() looks below its root.
    QDir(tree.path()).mkpath(QStringLiteral("src/x"));
    QFile f(tree.path() + QStringLiteral("/src/x/planted.cpp"));
    // No line is numbered -1, so a tree that could not be written does not pass for a check that
    // found nothing.
    if (!f.open(QIODevice::WriteOnly) || f.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n') < 0)
        return {-1};
    // Closing flushes the text to disk before the check opens the file by its path.
    f.close();
    QList<int> numbers;
    for (const SourceLine& l : check(tree.path()))
        numbers << l.number;
    return numbers;
}

void expectFoundInPlanted(const QList<PlantedSource>& planted, const std::function<QList<SourceLine>(const QString& root)>& check)
{
    for (const PlantedSource& p : planted) {
        SCOPED_TRACE(p.what);
        // The numbers are compared in order, with repeats, and a mismatch does not stop the
        // remaining sources.
        EXPECT_EQ(foundInPlantedSource(p.lines, check), p.found);
    }
}

QString located(const QList<SourceLine>& hits)
{
    QStringList lines;
    for (const SourceLine& l : hits)
        lines << QStringLiteral("%1:%2: %3").arg(l.file).arg(l.number).arg(l.text);
    return lines.join(QLatin1Char('\n'));
}

} // namespace mmtest
