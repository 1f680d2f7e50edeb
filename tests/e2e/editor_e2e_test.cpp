// A latched mould NG handled through the ROI editor by the real binary: the camera shows a good
// mould again and the re-check input (input 2 with "input resets re-check") makes the editor
// inspect again; the board gets the released outputs and the operation log the passing line.
#include "cyclefixture.h"

#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using cyclee2e::boardNow;
using cyclee2e::outputWords;
using cyclee2e::Word;

TEST(EditorE2e, AReCheckInputAfterTheMouldTurnedOkReleasesTheLatch)
{
    mmtest::Appliance app;
    bool ok = false;
    const int inverted = cyclee2e::prepare(app, [](WizardPara& p) {
        p.isDetectProd = 0;
        p.isDetectEnabled[0] = 0;
        p.inputResetReCheck = 1;
    }, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    auto firstWord = [&](double since, int mask, int value, Word* found) {
        return mmtest::waitUntil([&] {
            for (const Word& w : outputWords(app)) {
                if (w.t >= since && ((w.word ^ inverted) & mask) == value) {
                    *found = w;
                    return true;
                }
            }
            return false;
        }, 8000);
    };

    // A part left in the mould: the mould NG latches with the cut and the alarm.
    ASSERT_TRUE(app.selectFrame(1, 0));
    const double t0 = boardNow(app);
    ASSERT_TRUE(app.triggerInput(0, 300));
    Word latch{};
    ASSERT_TRUE(firstWord(t0, 0b101, 0b101, &latch)) << "mould cut and alarm";
    QThread::msleep(500);
    for (const Word& w : outputWords(app))
        if (w.t > latch.t)
            EXPECT_EQ((w.word ^ inverted) & 0b101, 0b101) << "released before the re-check at " << w.t;

    // The operator took the part out; the re-check input inspects again.
    ASSERT_TRUE(app.selectFrame(0, 0));
    const double t1 = boardNow(app);
    ASSERT_TRUE(app.triggerInput(2, 300));
    Word release{};
    ASSERT_TRUE(firstWord(t1, 0b101, 0, &release)) << "mould close allowed and the alarm off";
    mmtest::Appliance::Record passed;
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^复检1次后通过$")), 5000, &passed));
    EXPECT_EQ(passed.type, QStringLiteral("operate"));
}

}  // namespace
