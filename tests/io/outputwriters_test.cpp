// The board's output word has one writer: the link derives it from the reasons that hold each
// output (core/outputword.h) and publishes it. This reads the sources and names, file:line, any
// other code that writes the word, sends it, computes a level from the outputs' polarity, or
// sets a reason outside the main window's one place.
#include "support/testsupport.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

struct Rule {
    const char* what;
    QRegularExpression pattern;
    QStringList allowed;  // files (relative to src/) where it belongs
};

QStringList violations(const Rule& rule)
{
    QStringList found;
    const QString root = mmtest::sourceDir() + QStringLiteral("/src");
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = path.mid(root.size() + 1);
        bool allowed = false;
        for (const QString& a : rule.allowed)
            allowed = allowed || rel == a || (a.endsWith(QLatin1Char('/')) && rel.startsWith(a));
        if (allowed)
            continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        int line = 0;
        QTextStream in(&f);
        while (!in.atEnd()) {
            const QString text = in.readLine();
            ++line;
            const QString code = text.section(QStringLiteral("//"), 0, 0);
            if (rule.pattern.match(code).hasMatch())
                found << QStringLiteral("src/%1:%2: %3").arg(rel).arg(line).arg(text.trimmed());
        }
    }
    return found;
}

template <size_t N>
void expectNone(const Rule (&rules)[N])
{
    for (const Rule& r : rules) {
        ASSERT_TRUE(r.pattern.isValid()) << r.what;
        const QStringList found = violations(r);
        EXPECT_TRUE(found.isEmpty()) << r.what << ":\n  " << found.join(QStringLiteral("\n  ")).toStdString();
    }
}

}  // namespace

TEST(OutputWriters, OnlyTheLinkWritesTheWordAndOnlyTheMainWindowSetsItsReasons)
{
    const Rule rules[] = {
        {"writes the published word",
         QRegularExpression(QStringLiteral(R"(\bgDataOut\s*([-+|&^]?=(?!=)))")),
         {QStringLiteral("core/controlport.cpp"), QStringLiteral("core/globals.cpp")}},
        {"writes the derived word",
         QRegularExpression(QStringLiteral(R"(\boutWord\s*([-+|&^]?=(?!=)))")),
         {QStringLiteral("core/controlport.cpp"), QStringLiteral("core/controlport.h")}},
        {"sends an output command to the board",
         QRegularExpression(QStringLiteral(R"(\bComSend\s*\(\s*1\s*,)")),
         {QStringLiteral("core/controlport_thread.cpp")}},
        {"writes to the board's port",
         QRegularExpression(QStringLiteral(R"(\bgpCom\s*->\s*write\s*\()")),
         {QStringLiteral("core/controlport.cpp")}},
        {"reads the outputs' polarity (only the derivation, the settings and their storage may)",
         QRegularExpression(QStringLiteral(R"(\boutInitState\b)")),
         {QStringLiteral("core/outputword.cpp"), QStringLiteral("params/"), QStringLiteral("settings/")}},
        {"sets a reason of the output word outside the main window's one place",
         QRegularExpression(QStringLiteral(R"(\b(IOSetOut|IOResetAllOut|IOFlashOut|setWithhold)\s*\()")),
         {QStringLiteral("core/controlport.cpp"), QStringLiteral("core/controlport.h"),
          QStringLiteral("mainwin/rizudovezo_cycle_util.h"), QStringLiteral("mainwin/rizudovezo_keptlatch.cpp")}},
    };
    expectNone(rules);
}

// The polarity the word is derived and the inputs are read with is the port's own: set from the
// system parameters in one place (polarityFromParameters, the only reader of them for it) and at
// the start from what is kept. A second reader could drive the board with the built-in or the
// shipped polarity, or read the machine's signals with it.
TEST(OutputWriters, TheWordIsDerivedFromTheKeptPolarityAlone)
{
    const Rule rules[] = {
        {"derives the outputs' polarity from parameters outside polarityFromParameters",
         QRegularExpression(QStringLiteral(R"(\bPolarity\s*::\s*of\s*\()")),
         {QStringLiteral("core/keptpolarity.cpp"), QStringLiteral("core/outputword.cpp")}},
        {"sets the port's polarity outside the link, polarityFromParameters and the start",
         QRegularExpression(QStringLiteral(R"(\b(setPolarity|setInputPolarity)\s*\()")),
         {QStringLiteral("core/controlport.cpp"), QStringLiteral("core/controlport.h"),
          QStringLiteral("core/keptpolarity.cpp")}},
        {"derives the inputs' polarity from parameters outside polarityFromParameters",
         QRegularExpression(QStringLiteral(R"(\bInputPolarity\s*::\s*of\s*\()")),
         {QStringLiteral("core/keptpolarity.cpp"), QStringLiteral("core/inputpolarity.cpp")}},
        {"reads the inputs' polarity from parameters (only its derivation, the settings and their storage may)",
         QRegularExpression(QStringLiteral(R"(\b(inInitState|in4Use)\b)")),
         {QStringLiteral("core/inputpolarity.cpp"), QStringLiteral("params/"), QStringLiteral("settings/")}},
    };
    expectNone(rules);
    // The one derivation itself: Polarity::of is called once, in polarityFromParameters.
    const QString kept = QString::fromUtf8(mmtest::readFile(mmtest::sourceDir() + QStringLiteral("/src/core/keptpolarity.cpp")));
    EXPECT_EQ(kept.count(QRegularExpression(QStringLiteral(R"(\bPolarity::of\s*\()"))), 1);
    EXPECT_EQ(kept.count(QRegularExpression(QStringLiteral(R"(\bInputPolarity::of\s*\()"))), 1);
}

// What a restart keeps and what it decides from lives in one place each: the kept file's one
// writer and reader (mainwin/keptfile.cpp), the cycle under way kept from one derivation
// (keepCycleUnderWay), the board's word at a start read only into the start's decision
// (boardout::decideStart), which alone reads a word's active outputs. A second reader could take
// the kept file leniently, a second decision could look at mould closing alone.
TEST(OutputWriters, WhatARestartKeepsAndDecidesLivesInOnePlace)
{
    const Rule rules[] = {
        {"reads or writes a key of the kept file outside its one reader and writer",
         QRegularExpression(QStringLiteral(R"re("(recheck|cycle|detects)")re")),
         {QStringLiteral("mainwin/keptfile.cpp"), QStringLiteral("core/outputword.cpp")}},
        {"keeps the cycle under way outside its one derivation and the start's reading",
         QRegularExpression(QStringLiteral(R"(\bcycle(Outputs|Detects)\s*([|&^]?=(?!=)))")),
         {QStringLiteral("mainwin/rizudovezo_keptlatch.cpp"), QStringLiteral("mainwin/keptfile.cpp"),
          QStringLiteral("mainwin/keptfile.h"), QStringLiteral("mainwin/rizudovezo.h")}},
        {"reads what the board held at a start outside the start's decision",
         QRegularExpression(QStringLiteral(R"(\bheldAtStart\b)")),
         {QStringLiteral("core/controlport.cpp"), QStringLiteral("core/controlport.h"),
          QStringLiteral("core/controlport_thread.cpp"), QStringLiteral("mainwin/rizudovezo_keptlatch.cpp")}},
        {"reads a word's active outputs outside the start's decision",
         QRegularExpression(QStringLiteral(R"(\bactiveInWord\s*\()")),
         {QStringLiteral("core/outputword.cpp"), QStringLiteral("core/outputword.h")}},
        {"holds or ends the start's hold outside its one place",
         QRegularExpression(QStringLiteral(R"(\bReason::InputsUnread\b)")),
         {QStringLiteral("core/outputword.cpp"), QStringLiteral("mainwin/rizudovezo_keptlatch.cpp")}},
    };
    expectNone(rules);
    // One decision: decideStart is called by the start's two moments alone (the kept file read, the
    // board heard), and the start's hold is every output a detection withholds.
    const QString kept = QString::fromUtf8(mmtest::readFile(mmtest::sourceDir() + QStringLiteral("/src/mainwin/rizudovezo_keptlatch.cpp")));
    EXPECT_EQ(kept.count(QRegularExpression(QStringLiteral(R"(\bdecideStart\s*\()"))), 2);
    // The kept withholds' place reads the file only through its one reader: no JSON of its own.
    EXPECT_FALSE(kept.contains(QRegularExpression(QStringLiteral(R"(\bQJson\w+|\bfromJson\b|\.to(Int|Bool|Object|Array)\s*\()"))))
        << "a second reading of the kept file";
    EXPECT_TRUE(kept.contains(QRegularExpression(QStringLiteral(R"(setReason\(Reason::InputsUnread,\s*boardout::cuttable\(detections\(\)\)\))"))));
}

// A stage the board reported and no pass has taken yet keeps what it cuts withheld in every word:
// the one writer of the published word reads those stages in the section that writes it, so no
// release, in any function and for any output, reaches the board around them. A second write of
// the word, a write outside that section, or a cycle that never tells the link its stages' cuts
// would let a verdict free an output the board's last reply had already asked to cut.
TEST(OutputWriters, EveryPublishedWordKeepsTheCutsOfTheStagesTheBoardReported)
{
    const QString port = QString::fromUtf8(mmtest::readFile(mmtest::sourceDir() + QStringLiteral("/src/core/controlport.cpp")));
    const QRegularExpression write(QStringLiteral(R"(\bgDataOut\s*=(?!=))"));
    ASSERT_EQ(port.count(write), 1) << "the word is published in one place";
    const int body = port.indexOf(QStringLiteral("void ControlPort::IOFlashOut()"));
    ASSERT_GE(body, 0);
    const int end = port.indexOf(QRegularExpression(QStringLiteral(R"(\n\}\n)")), body);
    const QString flash = port.mid(body, end - body);
    const QRegularExpression section(QStringLiteral(
        R"(QMutexLocker lock\(pMutexIO\);\s*(//[^\n]*\n\s*)*w\[int\(boardout::Reason::Cycle\)\] \|= untakenStageCutsLocked\(\) & outActive;)"
        R"(\s*word = boardout::wordFor\(w, pol\);\s*active = boardout::activeOutputs\(w, pol\);\s*gDataOut = word;)"));
    EXPECT_TRUE(flash.contains(section)) << "IOFlashOut no longer derives the word it publishes with the untaken stages' cuts, under the lock that stores the board's replies";
    // The polling thread sends the published word only through wordToSend, which keeps what the
    // last word sent withheld while the word was derived before the inputs it stored changed.
    const QString thread = QString::fromUtf8(mmtest::readFile(mmtest::sourceDir() + QStringLiteral("/src/core/controlport_thread.cpp")));
    EXPECT_EQ(thread.count(QRegularExpression(QStringLiteral(R"(\bgDataOut\b)"))), 1);
    EXPECT_TRUE(thread.contains(QStringLiteral("boardout::wordToSend(gDataOut, stagesHeld && wordNumber < firstFreshWord, lastSentWord, wordPolarity)")));
    EXPECT_TRUE(thread.contains(QRegularExpression(QStringLiteral(R"(if \(changed\)\s*firstFreshWord = wordNumber \+ 1;)"))));
    EXPECT_TRUE(port.contains(QRegularExpression(QStringLiteral(R"(gDataOut = word;\s*if \(ioThread\) \{\s*\+\+ioThread->wordNumber;)"))));
    // The cycle tells the link its stages' cuts where it connects to it, from the rule that cuts them.
    const QString cycle = QString::fromUtf8(mmtest::readFile(mmtest::sourceDir() + QStringLiteral("/src/mainwin/rizudovezo_cycle.cpp")));
    EXPECT_TRUE(cycle.contains(QRegularExpression(QStringLiteral(R"(setStageCuts\(\[this\]\(int y\) \{ return gpWPara \? stageCuts\(y\))"))));
}
