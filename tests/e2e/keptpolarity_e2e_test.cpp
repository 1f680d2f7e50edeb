// The board is driven with the polarity of the set-up the operator taught, also when a start finds
// no such set-up: PARAM.db removed, a PARAM.db of noise, a restore left half done. The taught set-up here inverts mould
// closing (output 0), the alarm (output 2) and the ROI outputs (4..7), unlike the built-in defaults
// and the shipped set-up. A first start on the taught set-up gives the words at the board at rest,
// after an OK and at an NG; after a power cut the set-up is damaged and the binary started again:
// the board must hear the same word at rest, and the taught NG's word at a trigger on the clean
// mould (nothing is judged on what stands in), and keep it.
#include "cyclefixture.h"

#include "core/keptpolarity.h"
#include "core/polarityrows.h"
#include "mainwin/withholdrows.h"
#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

namespace keptpolaritye2e {

using cyclee2e::boardNow;
using cyclee2e::outputWords;
using cyclee2e::Word;

constexpr int kClean = 0, kPartLeft = 1;

struct Damage {
    const char* name;
    std::function<void(mmtest::Appliance&)> apply;
    int buttonY;  // the box's button: the noise's box says it in Chinese and English
};
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

QByteArray noise(int bytes)
{
    QByteArray b(bytes, 0);
    for (int i = 0; i < bytes; ++i)
        b[i] = char((i * 7919 + 13) % 251);
    return b;
}

class KeptPolarityE2e : public testing::TestWithParam<Damage> {
protected:
    // The word the board holds once this run of the program sent one (after board time `since`)
    // and no new word came for a second of its polls.
    int restWord(double since)
    {
        int word = -1;
        EXPECT_TRUE(mmtest::waitUntil([&] {
            const QList<Word> w = outputWords(app);
            if (w.isEmpty() || w.last().t < since)
                return false;
            word = w.last().word;
            return boardNow(app) - w.last().t >= 1.0;
        }, 15000)) << "the board never heard a word";
        return word;
    }

    // One trigger on `input` with the camera showing `frame`; the word the board holds when the
    // cycle has come to its end: after the release, or half a second after the alarm (read with
    // the taught polarity `inverted`). -1 when the trigger brought no word at all.
    int cycleWord(int frame, QString* words, int input = 0)
    {
        EXPECT_TRUE(app.selectFrame(frame, 0));
        const double t0 = boardNow(app);
        EXPECT_TRUE(app.triggerInput(input, 300));
        int last = -1;
        QElapsedTimer since;
        since.start();
        while (since.elapsed() < 8000) {
            words->clear();
            bool cut = false, released = false;
            double alarmAt = -1;
            last = -1;
            for (const Word& w : outputWords(app)) {
                if (w.t < t0)
                    continue;
                *words += QStringLiteral(" [+%1 0x%2]").arg(w.t - t0, 0, 'f', 3).arg(w.word, 3, 16, QLatin1Char('0'));
                const int active = w.word ^ inverted;
                cut = cut || (active & 1);
                released = released || (cut && !(active & 1));
                if (cut && (active & 4) && alarmAt < 0)
                    alarmAt = w.t;
                last = w.word;
            }
            if (released || (alarmAt >= 0 && boardNow(app) - alarmAt > 0.5))
                return last;
            QThread::msleep(50);
        }
        return last;
    }

    // A start whose PARAM.db is not the taught set-up: a box waits for the operator. Its button is
    // tapped, once the program is on the screen (its first log line comes after its display
    // connection; a touch before that could end the X server), until the start-up has gone past
    // it (the link's polarity is said after every box of the start): a tap after that could
    // reach a button of the main screen.
    void startPastTheBox()
    {
        const QString onScreen = QStringLiteral("* application ");
        const QString pastTheBox = QStringLiteral("the outputs' polarity:");
        const int runs = app.countLog(onScreen), past = app.countLog(pastTheBox);
        app.options.waitReady = false;
        ASSERT_TRUE(app.start()) << app.output().toStdString();
        ASSERT_TRUE(mmtest::waitUntil([&] { return app.countLog(onScreen) > runs; }, 60000)) << app.output().toStdString();
        const bool answered = mmtest::waitUntil([&] {
            if (app.countLog(pastTheBox) > past)
                return true;
            app.tap(960, GetParam().buttonY);
            return mmtest::waitUntil([&] { return app.countLog(pastTheBox) > past; }, 1000);
        }, 60000);
        if (!answered)
            app.screenshot(app.path(QStringLiteral("box.png")));
        ASSERT_TRUE(answered) << app.output().toStdString();
        ASSERT_TRUE(app.waitReady(30000)) << app.output().toStdString();
    }

    // A power cut, the set-up damaged as the case says, and a start past its box; the board's time
    // before that start.
    double restartWithoutTheTaughtSetUp(int taughtRest)
    {
        app.stop();  // a power cut
        // The NG latched by the taught set-up would come back latched; the operator had reset it, and
        // the board holds the word at rest.
        EXPECT_TRUE(QFile::remove(app.path(QStringLiteral("nglatch.json"))));
        EXPECT_TRUE(app.board().ok(QStringLiteral("outputs %1").arg(taughtRest)));
        GetParam().apply(app);
        const double restart = boardNow(app);
        startPastTheBox();
        return restart;
    }

    // After the restart at board time `since`: the board holds the taught set-up's word at rest,
    // and a trigger on `input` with the clean mould leaves the taught set-up's NG word standing
    // (nothing is judged on what stands in).
    void expectTheTaughtWords(double since, int input, int taughtRest, int taughtNg)
    {
        QString words;
        const int rest = restWord(since);
        const int atOk = cycleWord(kClean, &words, input);
        std::printf("%s: at rest 0x%03x; a trigger on input %d with the clean mould: 0x%03x (%s)\n", GetParam().name,
                    rest, input, atOk, qPrintable(words));
        EXPECT_EQ(rest, taughtRest) << "at rest, read with the taught polarity";
        EXPECT_EQ(atOk, taughtNg) << "the trigger is seen, nothing is judged on what stands in: the taught NG word";
        EXPECT_EQ(outputWords(app).last().word, taughtNg) << "the NG stands at the board";
    }

    mmtest::Appliance app;
    int inverted = 0;
};

TEST_P(KeptPolarityE2e, AStartWithoutTheTaughtSetUpDrivesTheBoardWithItsPolarity)
{
    bool ok = false;
    inverted = cyclee2e::prepare(app, [](WizardPara& p) {
        p.isDetectProd = 0;  // the mould detection alone, 0.3 s after input 0
        p.isDetectEnabled[0] = 0;
        for (int o : {0, 2, 4, 5, 6, 7})
            p.outInitState[o] = 1;
    }, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(inverted, 0xF5);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    QString words;
    const int taughtRest = restWord(0);
    const int taughtOk = cycleWord(kClean, &words);
    std::printf("taught set-up: at rest 0x%03x; OK: 0x%03x (%s)\n", taughtRest, taughtOk, qPrintable(words));
    const int taughtNg = cycleWord(kPartLeft, &words);
    std::printf("taught set-up: NG: 0x%03x (%s)\n", taughtNg, qPrintable(words));
    ASSERT_EQ(taughtRest, 0x0F5) << "every output at rest";
    ASSERT_EQ(taughtOk, taughtRest) << "the OK releases every output";
    ASSERT_EQ(taughtNg ^ inverted, 0b101) << "the NG cuts the mould and sounds the alarm";

    const double restart = restartWithoutTheTaughtSetUp(taughtRest);
    if (HasFatalFailure())
        return;
    expectTheTaughtWords(restart, 0, taughtRest, taughtNg);
    const QString kept = mmtest::uiText(polarityrows::kRowPolarityKept, 0);
    EXPECT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(kept)), 5000))
        << "the operation log says the kept polarity stands in";
}

// The machine's mould stage is wired to the spare input 3, taught to drive input 0 (the shipped
// set-up leaves input 3 alone). Without the taught set-up the stage must still start the
// detection: read with the shipped polarity, no detection would run, the outputs would stay at
// rest and the machine would close the mould uninspected.
TEST_P(KeptPolarityE2e, AStartWithoutTheTaughtSetUpSeesTheMouldStageOnTheTaughtInput)
{
    constexpr int kStage = 3;
    bool ok = false;
    inverted = cyclee2e::prepare(app, [](WizardPara& p) {
        p.isDetectProd = 0;  // the mould detection alone, 0.3 s after input 0
        p.isDetectEnabled[0] = 0;
        p.in4Use = 1;        // input 3 drives input 0
    }, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    QString words;
    const int taughtRest = restWord(0);
    const int taughtNg = cycleWord(kPartLeft, &words, kStage);
    std::printf("taught set-up: at rest 0x%03x; NG on input 3: 0x%03x (%s)\n", taughtRest, taughtNg, qPrintable(words));
    ASSERT_EQ(taughtNg ^ inverted, 0b101) << "the stage on input 3 starts the detection: its NG cuts the mould";

    const double restart = restartWithoutTheTaughtSetUp(taughtRest);
    if (HasFatalFailure())
        return;
    expectTheTaughtWords(restart, kStage, taughtRest, taughtNg);
    EXPECT_EQ(app.countLog(QStringLiteral("input 3 drives 1 (")), 2) << "the taught start and this one read it so";
    const QString kept = mmtest::uiText(polarityrows::kRowInputPolarityKept, 0);
    EXPECT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(kept)), 5000))
        << "the operation log says the inputs' kept polarity stands in";
}

// The kept polarity itself does not read (a field of another type) when the start needs it
// (PARAM.db removed): the polarity the board was driven with is not known. The start says so and
// holds every output a detection can withhold, latched; the operator releases it as any latch.
class KeptPolarityDoubtE2e : public KeptPolarityE2e {};

TEST_P(KeptPolarityDoubtE2e, AKeptPolarityThatDoesNotReadIsDoubtThatHoldsAndIsTold)
{
    bool ok = false;
    inverted = cyclee2e::prepare(app, [](WizardPara& p) {
        p.isDetectProd = 0;  // the mould detection alone
        p.isDetectEnabled[0] = 0;
    }, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    const int taughtRest = restWord(0);
    app.stop();  // a power cut, the board at rest
    ASSERT_TRUE(app.board().ok(QStringLiteral("outputs %1").arg(taughtRest)));
    GetParam().apply(app);
    const double restart = boardNow(app);
    startPastTheBox();
    if (HasFatalFailure())
        return;
    const QString row = mmtest::uiText(withholdrows::kRowKeptUnreadable, 0).arg(QString::fromLatin1(keptpolarity::kFile));
    mmtest::Appliance::Record told;
    EXPECT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(row.left(row.indexOf(QLatin1String("%2"))))), 5000, &told))
        << "the operation log says the kept polarity does not read";
    EXPECT_EQ(told.type, QStringLiteral("run"));
    // Read with the shipped polarity that stands in (nothing inverted but what it inverts): closing
    // and the alarm held, latched, from the first word on.
    const int rest = restWord(restart);
    std::printf("the kept polarity unreadable: the word 0x%03x; %s\n", rest, qPrintable(told.remarks));
    EXPECT_NE(rest, taughtRest) << "not the word at rest";
    for (const Word& w : outputWords(app)) {
        if (w.t >= restart)
            EXPECT_EQ(w.word, rest) << "one word from the start on";
    }
}

INSTANTIATE_TEST_SUITE_P(
    KeptPolarity, KeptPolarityDoubtE2e,
    testing::Values(Damage{"PARAM_db_removed_and_a_kept_field_of_another_type", [](mmtest::Appliance& app) {
        ASSERT_TRUE(QFile::remove(app.path(QStringLiteral("PARAM.db"))));
        QByteArray kept = mmtest::readFile(app.path(QString::fromLatin1(keptpolarity::kFile)));
        ASSERT_TRUE(kept.contains("\"alarmSilent\":false"));
        kept.replace("\"alarmSilent\":false", "\"alarmSilent\":\"false\"");
        mmtest::writeFile(app.path(QString::fromLatin1(keptpolarity::kFile)), kept);
    }, 640}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    KeptPolarity, KeptPolarityE2e,
    testing::Values(Damage{"PARAM_db_removed", [](mmtest::Appliance& app) { ASSERT_TRUE(QFile::remove(app.path(QStringLiteral("PARAM.db")))); }, 640},
                    Damage{"PARAM_db_of_noise", [](mmtest::Appliance& app) { mmtest::writeFile(app.path(QStringLiteral("PARAM.db")), noise(20000)); }, 872},
                    // A parameter group restore cut after it moved PARAM.db aside, its journal not
                    // saying how far it went, in a folder of a version that kept no polarity: the
                    // set-up moved aside, which the machine last ran on, gives it.
                    Damage{"a_restore_left_half_done_and_no_polarity_kept", [](mmtest::Appliance& app) {
                        ASSERT_TRUE(QFile::remove(app.path(QString::fromLatin1(keptpolarity::kFile))));
                        cyclee2e::leaveRestoreHalfDone(app);
                        ASSERT_FALSE(QFile::exists(app.path(QStringLiteral("PARAM.db"))));
                    }, 640}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace keptpolaritye2e
