/*
 * Writes a change journal as JSON into the folder ChangeJournal reads, so that a test can start
 * from an interrupted change, and looks up what ChangeJournal::left() then reports. englishShown()
 * takes such a report and finds words of its log line in a text meant for the operator.
 */
#include "support/leftjournals.h"

#include "core/durablefile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace mmtest {

// The ASSERT macros need a void function; when one fails they leave only this function, and the
// calling test goes on.
void layJournal(const QString& kind, const QString& subject, const QString& phase,
                const QList<QPair<QString, QString>>& renames, int done)
{
    QJsonArray steps;
    for (const auto& r : renames)
        steps.append(QJsonArray{r.first, r.second});
    QJsonObject o{{QStringLiteral("kind"), kind}, {QStringLiteral("subject"), subject}, {QStringLiteral("phase"), phase},
                  {QStringLiteral("staging"), QJsonArray()}, {QStringLiteral("renames"), steps},
                  {QStringLiteral("remove"), QJsonArray()}};
    // A count of 0 is written as such; only a negative one leaves the key out.
    if (done >= 0)
        o.insert(QStringLiteral("done"), done);
    ASSERT_TRUE(QDir().mkpath(ChangeJournal::folder()));
    ASSERT_TRUE(writeFileDurably(ChangeJournal::folder() + QLatin1Char('/') + kind + QStringLiteral(".journal"),
                                 QJsonDocument(o).toJson()));
}

ChangeRecovery leftChangeOf(const QString& kind)
{
    for (const ChangeRecovery& r : ChangeJournal::left())
        if (r.kind == kind)
            return r;
    return ChangeRecovery();
}

QStringList englishShown(const QString& text, const ChangeRecovery& r)
{
    QStringList out;
    const QString names = r.reasonArgs.join(QLatin1Char(' ')) + QLatin1Char(' ') + r.subjectText() + QLatin1Char(' ') + r.kind;
    auto words = QRegularExpression(QStringLiteral("[A-Za-z]{2,}")).globalMatch(r.why);
    while (words.hasNext()) {
        const QString w = words.next().captured();
        // Both checks are case-sensitive substring searches: "file" is passed over when a name
        // contains "profile", and counts as shown when `text` does.
        if (!names.contains(w) && text.contains(w))
            out << w;
    }
    return out;
}

}  // namespace mmtest
