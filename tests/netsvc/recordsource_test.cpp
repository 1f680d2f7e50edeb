// The period records are one place: only the network service manager changes the recent cycles
// and their pictures; everyone else reads the newest record through its copy. A picture reaches
// them only through add_PeriodRecord_Picture on the GUI thread, which the result-image writer's
// delivery calls.
#include "support/sourcecheck.h"
#include "support/testsupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QList<mmtest::SourceLine> recordsChangedIn(const QString& root)
{
    // The records' own list or lock, or a picture handed in.
    static const QRegularExpression reach(QStringLiteral(
        R"(period_records\s*(\.|->)\s*(cycles|mutex|open|finishNewest|place|clear)\b|\badd_PeriodRecord_Picture\s*\()"));
    QList<mmtest::SourceLine> out;
    for (const mmtest::SourceLine& l : mmtest::sourceLines(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}))
        if (reach.match(l.code).hasMatch() && !l.file.startsWith(QLatin1String("src/netsvc/drq_netmn")))
            out << l;
    return out;
}

TEST(PeriodRecordSource, OnlyTheManagerChangesTheRecordsAndPicturesComeThroughTheWritersDelivery)
{
    const QList<mmtest::AllowedLine> allowed{
        {"src/archive/saveimageworker.cpp", "add_PeriodRecord_Picture(",
         "the writer's delivery, on the GUI thread, hands each stored picture to the record"},
    };
    QStringList unused;
    const QStringList hits = mmtest::notAllowed(recordsChangedIn(mmtest::sourceDir()), allowed, &unused);
    EXPECT_TRUE(hits.isEmpty()) << "the period records changed outside the network service manager:\n"
                                << hits.join('\n').toStdString();
    EXPECT_TRUE(unused.isEmpty()) << unused.join('\n').toStdString();
    mmtest::expectFoundInPlanted({
        {"the list", {"    net->period_records.cycles.clear();"}, {1}},
        {"the lock", {"    std::lock_guard<std::mutex> l(DRQ_NETMN::getInstance()->period_records.mutex);"}, {1}},
        {"a picture handed in", {"    DRQ_NETMN::getInstance()->add_PeriodRecord_Picture(0, 0, true, path);"}, {1}},
        {"a cycle opened", {"    owner->period_records.open(rec, &gone);"}, {1}},
        {"the newest record read", {"    if (!owner->period_records.copyValue(&rec))", "    net->period_records.getValue().uuid;"}, {}},
        {"in a comment", {"    // add_PeriodRecord_Picture(0, 0, true, path);"}, {}},
    }, recordsChangedIn);
}

} // namespace
