// The inspection cycle through the real binary: trigger pulses on the simulated board, OK and NG
// frames chosen on the simulated camera, outputs read from the frames the appliance sends to the
// board, images, the operation log and count.ini read from the program folder.
#include "cyclefixture.h"

#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace {

using cyclee2e::boardNow;
using cyclee2e::outputWords;
using cyclee2e::Word;

// The first output word after `since` (board time) that pred accepts; waits for it.
bool waitForWord(mmtest::Appliance& app, double since, const std::function<bool(int)>& pred, Word* found,
                 int timeoutMs = 8000)
{
    return mmtest::waitUntil([&] {
        for (const Word& w : outputWords(app)) {
            if (w.t >= since && pred(w.word)) {
                if (found)
                    *found = w;
                return true;
            }
        }
        return false;
    }, timeoutMs);
}

int jpgCount(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("*.jpg")}, QDir::Files).size();
}

class CycleE2e : public ::testing::Test {
protected:
    // Lays the program folder (cyclefixture.h) with the system parameters `adjust` sets.
    void prepare(const std::function<void(WizardPara&)>& adjust)
    {
        bool ok = false;
        inverted = cyclee2e::prepare(app, adjust, &ok);
        ASSERT_TRUE(ok);
    }

    // One trigger on input 0 with the camera showing the OK or the NG frame.
    void trigger(bool partLeft)
    {
        ASSERT_TRUE(app.camera(QStringLiteral("select %1 0").arg(partLeft ? 1 : 0)).startsWith(QLatin1String("ok")));
        QThread::msleep(300);  // the next passes pull the frame
        ASSERT_TRUE(app.pulseInput(0, 300));
    }

    // Output words as active outputs: bit n set while output n is active.
    QList<Word> outputs()
    {
        QList<Word> w = outputWords(app);
        for (Word& x : w)
            x.word ^= inverted;
        return w;
    }
    bool waitForOutputs(double since, const std::function<bool(int)>& pred, Word* found, int timeoutMs = 8000)
    {
        const int inv = inverted;
        return waitForWord(app, since, [&](int w) { return pred(w ^ inv); }, found, timeoutMs);
    }

    mmtest::Appliance app;
    int inverted = 0;  // output polarity: bit n inverts output n on the board
};

TEST_F(CycleE2e, AnAllOkCycleCutsAtTheTriggerAndReleasesEjectionThenClosing)
{
    prepare([](WizardPara&) {});
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    const double t0 = boardNow(app);
    trigger(false);
    Word cut{}, ejection{}, closing{};
    ASSERT_TRUE(waitForOutputs(t0, [](int w) { return (w & 3) == 3; }, &cut));
    ASSERT_TRUE(waitForOutputs(cut.t, [](int w) { return (w & 3) == 1; }, &ejection))
        << "product OK releases the ejector";
    ASSERT_TRUE(waitForOutputs(ejection.t, [](int w) { return (w & 1) == 0; }, &closing))
        << "mould OK releases the mould close";
    // Product after P = 0.3 s, mould after P + M = 0.6 s. Never early; the delays count in
    // 100 ms ticks of the GUI thread, which a loaded machine makes late.
    EXPECT_GE(ejection.t - cut.t, 0.25);
    EXPECT_LE(ejection.t - cut.t, 0.3 + 0.4);
    EXPECT_GE(closing.t - ejection.t, 0.25) << "the mould's delay follows the product's";
    EXPECT_LE(closing.t - ejection.t, 0.3 + 0.4);
    EXPECT_EQ((closing.word ^ inverted) & 4, 0);
    ASSERT_TRUE(mmtest::waitUntil([&] {
        return jpgCount(app.path("alarmimage/camera1/detect1/OK")) == 1 &&
            jpgCount(app.path("alarmimage/camera1/detect2/OK")) == 1;
    }, 5000));
    EXPECT_EQ(jpgCount(app.path("alarmimage/camera1/detect2/NG")), 0);
    ASSERT_TRUE(mmtest::waitUntil([&] { return app.countIni("list_allcyclenum").toStringList().value(0) == "1"; }, 5000))
        << app.countIni("list_allcyclenum").toStringList().join(',').toStdString();
    EXPECT_EQ(app.countIni("list_allnum").toStringList().value(0), "2");
    EXPECT_EQ(app.countIni("list_failnum").toStringList().value(0), "0");
}

} // namespace

namespace {

// Only the mould detection, on input 0 after 0.3 s.
void mouldOnly(WizardPara& p)
{
    p.isDetectProd = 0;
    p.isDetectEnabled[0] = 0;
}

QString runLine(int camera)
{
    QString text = mmtest::uiText(151, 0).arg(camera);
    text.chop(1);
    return text + mmtest::uiText(152, 0);
}

int recordsOf(const mmtest::Appliance& app, const QString& remarks, const QString& type)
{
    int n = 0;
    for (const mmtest::Appliance::Record& r : app.records())
        n += r.remarks == remarks && r.type == type;
    return n;
}

TEST_F(CycleE2e, ALatchedMouldNgHoldsTheCutAndAlarmUntilTheTimedReleaseSkipsIt)
{
    prepare([](WizardPara& p) {
        mouldOnly(p);
        p.moldNgTimedRelease = 1;
        p.out4Pulse = 30;
    });
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    const double t0 = boardNow(app);
    trigger(true);
    Word latch{}, release{};
    ASSERT_TRUE(waitForOutputs(t0, [](int w) { return (w & 0b1101) == 0b1101; }, &latch))
        << "mould cut, alarm and the release pulse on O4";
    // The release frees mould closing and ends the alarm; the two may reach the board in two
    // consecutive output commands.
    ASSERT_TRUE(waitForOutputs(latch.t, [](int w) { return (w & 0b1) == 0; }, &release, 8000));
    EXPECT_GE(release.t - latch.t, 2.9);
    EXPECT_LE(release.t - latch.t, 3.0 + 0.5);
    Word alarmOff{};
    ASSERT_TRUE(waitForOutputs(latch.t, [](int w) { return (w & 0b100) == 0; }, &alarmOff, 8000));
    EXPECT_NEAR(alarmOff.t, release.t, 0.2);
    // Nothing released the mould in between.
    for (const Word& w : outputs()) {
        if (w.t > latch.t && w.t < release.t) {
            EXPECT_EQ(w.word & 0b101, 0b101) << w.t;
        }
    }
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(mmtest::uiText(103, 0))), 5000));
    EXPECT_EQ(recordsOf(app, runLine(1), QStringLiteral("run")), 1);
    EXPECT_EQ(recordsOf(app, mmtest::uiText(103, 0), QStringLiteral("run")), 1);
    ASSERT_TRUE(mmtest::waitUntil([&] { return jpgCount(app.path("alarmimage/camera1/detect2/NG")) == 1; }, 5000));
    ASSERT_TRUE(mmtest::waitUntil([&] { return app.countIni("list_allnum").toStringList().value(0) == "2"; }, 5000))
        << "the NG and the skipped mould are both counted";
    EXPECT_EQ(app.countIni("list_failnum").toStringList().value(0), "1");
}

TEST_F(CycleE2e, TwoReChecksBeforeTheLatchCountOnceAndStoreOneNgImage)
{
    prepare([](WizardPara& p) {
        mouldOnly(p);
        p.reCheckNum[1] = 2;
        p.reCheckDelay = 0;
    });
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    trigger(true);
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(runLine(1))), 8000));
    ASSERT_TRUE(mmtest::waitUntil([&] { return app.countIni("list_failnum").toStringList().value(0) == "1"; }, 5000));
    QThread::msleep(1000);
    EXPECT_EQ(app.countIni("list_allnum").toStringList().value(0), "1");
    EXPECT_EQ(recordsOf(app, runLine(1), QStringLiteral("run")), 1);
    EXPECT_EQ(jpgCount(app.path("alarmimage/camera1/detect2/NG")), 1);
    EXPECT_EQ(jpgCount(app.path("alarmimage/camera1/detect2/OK")), 0);
}

TEST_F(CycleE2e, ATriggerShorterThanTheShakeEraseTimeIsNoTrigger)
{
    prepare([](WizardPara& p) { p.shakeEraseTime = 3; });
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    const double t0 = boardNow(app);
    ASSERT_TRUE(app.pulseInput(0, 100));
    QThread::msleep(1200);
    for (const Word& w : outputs())
        EXPECT_FALSE(w.t > t0 && (w.word & 2)) << "a cut after a 100 ms pulse";
    const double t1 = boardNow(app);
    ASSERT_TRUE(app.pulseInput(0, 600));
    Word cut{};
    ASSERT_TRUE(waitForOutputs(t1, [](int w) { return (w & 3) == 3; }, &cut));
    EXPECT_GE(cut.t - t1, 0.29);
}

TEST_F(CycleE2e, ALostCameraCutsTheMouldAndTheBoardIsLeftAloneUntilItIsBack)
{
    prepare([](WizardPara&) {});
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    trigger(false);
    QThread::msleep(1500);  // the cycle is over: mould close allowed
    ASSERT_EQ(outputs().last().word & 1, 0);
    ASSERT_TRUE(app.camera(QStringLiteral("fail-reconnect 0 forever")).startsWith(QLatin1String("ok")));
    const double lost = boardNow(app);
    ASSERT_TRUE(app.camera(QStringLiteral("lose 0")).startsWith(QLatin1String("ok")));
    Word cut{};
    ASSERT_TRUE(waitForOutputs(lost, [](int w) { return (w & 1) == 1; }, &cut, 3000)) << "output 0 cut at the board";
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(mmtest::uiText(655, 0).arg(1).arg(1))), 5000));

    // The passes stop refreshing the board link's liveness: no status request from 11 s on.
    QThread::msleep(13000);
    auto statusRequests = [&](double from, double to) {
        int n = 0;
        for (const mmtest::BoardSim::Entry& e : app.board().log())
            n += e.dir == QLatin1String("host>") && e.bytes.size() == 6 && uchar(e.bytes[1]) == 2 && e.t >= from && e.t < to;
        return n;
    };
    EXPECT_GT(statusRequests(lost, lost + 9.5), 1000);
    EXPECT_EQ(statusRequests(lost + 11.2, lost + 13.0), 0);
    ASSERT_TRUE(app.camera(QStringLiteral("fail-reconnect 0 0")).startsWith(QLatin1String("ok")));
    const double back = boardNow(app);
    // Row 656 holds a line break (written as an escape in the table): its first line is enough.
    const QString backLine = mmtest::uiText(656, 0).section(QStringLiteral("\\"), 0, 0);
    mmtest::Appliance::Record backRecord;
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(backLine)), 5000, &backRecord));
    EXPECT_EQ(backRecord.type, QStringLiteral("info"));
    ASSERT_TRUE(mmtest::waitUntil([&] { return statusRequests(back, 1e9) > 20; }, 5000)) << "polling back";
}

} // namespace
