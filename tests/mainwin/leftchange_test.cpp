// The question about a change an earlier run left, and the message of its settling: they name what
// is stuck (its subject, or its journal's file when there is none) and why, in the operator's
// language.
#include "mainwin/leftchange.h"

#include "core/changejournal.h"
#include "core/globals.h"
#include "core/savefailurerows.h"
#include "core/uitext.h"
#include "support/leftjournals.h"
#include "support/modalanswer.h"
#include "support/testsupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// No "(network )" nor "（network ）": a subject is always named.
bool emptySubject(const QString& text, const QString& kind)
{
    return QRegularExpression(QRegularExpression::escape(kind) + QStringLiteral("\\s*[)）]")).match(text).hasMatch();
}

} // namespace

// Declined, the question is asked once per change and nothing is touched; its text names the
// change and what is stuck in the language of the screens, never the log's English line.
TEST(LeftChange, TheQuestionNamesWhatIsStuckInTheOperatorsLanguage)
{
    fillLanguageTable();
    mmtest::writeFile(ChangeJournal::folder() + QStringLiteral("/network.journal"), "{ damaged");
    mmtest::layJournal(QStringLiteral("restore"), QStringLiteral("A"), QStringLiteral("switch"));
    mmtest::layJournal(QStringLiteral("resample"), QString(), QStringLiteral("stage"));
    mmtest::layJournal(QStringLiteral("logday"), QStringLiteral("2026-12-14"), QStringLiteral("undo"));
    mmtest::layJournal(QStringLiteral("update"), QString(), QStringLiteral("later"));
    const int savedLan = gLan;
    for (const char* k : {"network", "restore", "resample", "logday", "update"}) {
        const QString kind = QLatin1String(k);
        const ChangeRecovery left = mmtest::leftChangeOf(kind);
        ASSERT_EQ(left.kind, kind);
        ASSERT_FALSE(left.why.isEmpty());
        for (int lan : {0, 1, 2, 3}) {
            gLan = lan;
            mmtest::ModalAnswer no(0);
            EXPECT_FALSE(settleLeftChange(kind)) << k;
            ASSERT_EQ(no.answered(), 1) << k;
            const QString text = no.text();
            EXPECT_EQ(text, gaLanStr[SaveFailureRow::kLeftChangeQuestion][lan].arg(kind, left.subjectText(), left.reasonText()))
                << k << " language " << lan;
            EXPECT_FALSE(emptySubject(text, kind)) << text.toStdString();
            EXPECT_FALSE(left.reasonText().isEmpty()) << k << " language " << lan;
            if (lan != 1) {
                EXPECT_EQ(mmtest::englishShown(text, left), QStringList()) << text.toStdString();
            }
        }
        EXPECT_TRUE(ChangeJournal::pending(kind)) << k << ": declined, it stays";
    }
    gLan = savedLan;
}

// Settled, the message names the change by its journal when it has no subject.
TEST(LeftChange, TheSettledChangeIsNamedByItsJournalWhenItHasNoSubject)
{
    fillLanguageTable();
    const int savedLan = gLan;
    for (int lan : {0, 1}) {
        gLan = lan;
        mmtest::layJournal(QStringLiteral("network"), QString(), QStringLiteral("stage"));
        mmtest::ModalAnswer yes(1, 2);
        EXPECT_TRUE(settleLeftChange(QStringLiteral("network")));
        ASSERT_EQ(yes.answered(), 2);
        EXPECT_EQ(yes.classNames().value(1), QStringLiteral("WarnBox"));
        EXPECT_EQ(yes.texts().value(1), gaLanStr[SaveFailureRow::kLeftChangeUndone][lan].arg(
                                            QStringLiteral("network"), QStringLiteral(".changes/network.journal")));
        EXPECT_FALSE(ChangeJournal::pending(QStringLiteral("network")));
    }
    gLan = savedLan;
}
