#include "support/sourcecheck.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>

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
            ++n;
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

} // namespace mmtest
