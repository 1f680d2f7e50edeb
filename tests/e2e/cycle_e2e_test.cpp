// The inspection cycle through the real binary: trigger pulses on the simulated board, OK and NG
// frames chosen on the simulated camera, outputs read from the frames the appliance sends to the
// board, images, the operation log and count.ini read from the program folder.
#include "cyclefixture.h"

#include "core/boardlinkrows.h"
#include "mainwin/rizudovezo.h"
#include "mainwin/withholdrows.h"
#include "params/wizardpara.h"
#include "support/keypad.h"
#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>

namespace {

using cyclee2e::boardNow;
using cyclee2e::outputWords;
using cyclee2e::waitForWord;
using cyclee2e::Word;
using cyclee2e::wordTrace;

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
        ASSERT_TRUE(app.selectFrame(partLeft ? 1 : 0, 0));
        ASSERT_TRUE(app.triggerInput(0, 300));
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
    app.options.env.insert(QStringLiteral("MM_STALL_WATCH"), QStringLiteral("1"));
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
    // 100 ms ticks of the GUI thread, which a loaded machine makes late: a delay may run over by
    // 0.4 s and by the time the GUI thread stood ready for a core meanwhile (the stall watch's
    // lines, which may reach the log a moment after the output).
    const auto lateBy = [&](const Word& from, const Word& to) {
        double over = 0;
        mmtest::waitUntil([&] {
            over = (to.t - from.t) - 0.3 - app.queuedMsBetween(app.wallTimeOf(from.t), app.wallTimeOf(to.t)) / 1000.0;
            return over <= 0.4;
        }, 3000);
        return over;
    };
    EXPECT_GE(ejection.t - cut.t, 0.25);
    EXPECT_LE(lateBy(cut, ejection), 0.4) << app.stallLines().toStdString();
    EXPECT_GE(closing.t - ejection.t, 0.25) << "the mould's delay follows the product's";
    EXPECT_LE(lateBy(ejection, closing), 0.4) << app.stallLines().toStdString();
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
    // The start holds the cycle's cuts until it has read the board's inputs.
    ASSERT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("the start's hold ends")), 10000));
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

} // namespace

// ---- No release that an inspection did not earn ----
// Every output word the appliance sends is read at the board; a case fails on any word that
// allows mould closing (output 0 inactive) or ejection (output 1 inactive) or ends the alarm
// while nothing earned it.
namespace {

// Where the finger goes on the 1920 x 1080 screen.
constexpr QPoint kCameraView{400, 400};   // a camera view: brings the side menu
constexpr QPoint kStartStop{1800, 212};   // the side menu's start/stop
constexpr QPoint kResample{1800, 366};    // the side menu's "Resample"
constexpr QPoint kQuestionYes{800, 640};  // the shared choice box's YES
constexpr QPoint kBoxConfirm{960, 640};   // a warning box's Confirm
constexpr QPoint kEndSet{1790, 267};      // the ROI editor's "End Set"
constexpr QPoint kSaveYes{800, 638};      // the save question's YES
constexpr QPoint kSettings{1800, 320};     // the side menu's settings
constexpr QPoint kDialogConfirm{1710, 930};  // the settings dialog's Confirm

class EarnedReleaseE2e : public CycleE2e {
protected:
    bool tapAt(QPoint p, int settleMs = 600)
    {
        const bool done = app.tap(p.x(), p.y());
        QThread::msleep(settleMs);  // the screen follows the touch
        return done;
    }
    // The first word after `since` with (active outputs & mask) == value.
    bool waitMasked(double since, int mask, int value, Word* found, int timeoutMs = 8000)
    {
        return waitForOutputs(since, [=](int w) { return (w & mask) == value; }, found, timeoutMs);
    }
    // Fails for every word in [from, to) with one of `held` inactive.
    void expectHeld(double from, double to, int held, const char* what)
    {
        for (const Word& w : outputs()) {
            if (w.t >= from && w.t < to) {
                EXPECT_EQ(w.word & held, held) << what << ": released at +" << (w.t - from) << " s; words "
                                               << wordTrace(outputWords(app), from, inverted).toStdString();
            }
        }
    }
    void printTrace(const char* what, double since)
    {
        std::printf("%s: %s\n", what, qPrintable(wordTrace(outputWords(app), since, inverted)));
    }
    // Lets `seconds` of board time pass after `from`, prints the words since `since` and fails
    // for every word from `from` on with one of `held` inactive.
    void expectHeldFor(double from, double seconds, int held, const char* what, double since)
    {
        ASSERT_TRUE(mmtest::waitUntil([&] { return boardNow(app) > from + seconds; }, int(seconds * 1000) + 5000));
        std::printf("checked (fails if %s): %s\n", what, qPrintable(wordTrace(outputWords(app), since, inverted)));
        expectHeld(from, boardNow(app) + 1, held, what);
    }
};

// "Resample": the next cycle takes the templates and the editor opens for checking them. The
// mould stays cut from the capture until the operator leaves the editor.
TEST_F(EarnedReleaseE2e, AResampledMouldStaysCutUntilTheNewTemplatesAreChecked)
{
    prepare([](WizardPara& p) {
        mouldOnly(p);
        p.isPswUsed = 0;
    });
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    ASSERT_TRUE(tapAt(kCameraView));
    ASSERT_TRUE(tapAt(kResample));
    ASSERT_TRUE(tapAt(kQuestionYes));
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(mmtest::uiText(139, 0))), 5000))
        << "the resample row";
    const double t0 = boardNow(app);
    trigger(false);
    // The capture ends 0.3 s after the trigger with the mould cut (the capture's cycle start does
    // not cut it: "resample without cut" is on); the editor then shows the new templates.
    Word cut{};
    ASSERT_TRUE(waitMasked(t0, 1, 1, &cut, 5000)) << "the mould cut after the capture: "
                                                  << wordTrace(outputWords(app), t0, inverted).toStdString();
    expectHeldFor(cut.t, 3.0, 1, "resample: mould close allowed before the templates were checked", t0);

    // The operator leaves the editor: the templates are checked, the mould may close.
    const double t1 = boardNow(app);
    ASSERT_TRUE(tapAt(kEndSet));
    ASSERT_TRUE(tapAt(kSaveYes));
    Word release{};
    EXPECT_TRUE(waitMasked(t1, 1, 0, &release)) << "released once the editor is left: "
                                                << wordTrace(outputWords(app), t0, inverted).toStdString();
    printTrace("resample: editor left", t0);
}

// A camera lost while a detection's delay counts: the run on the lost camera is judged NG and
// nothing is released while the camera is away, whether it went before the product run or
// between the product and the mould run.
struct LossCase {
    const char* name;
    int lossAfterMs;  // after the cut at the trigger; the product runs 1 s, the mould 2 s after it
    int held;         // outputs that must stay active from the loss on
};

class LostCameraE2e : public EarnedReleaseE2e, public ::testing::WithParamInterface<LossCase> {};

TEST_P(LostCameraE2e, ACountdownThatEndsWhileACameraIsLostReleasesNothing)
{
    const LossCase& c = GetParam();
    prepare([](WizardPara& p) {
        p.trigInDelay[0] = 10;
        p.trigInDelay[1] = 10;
    });
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    const double t0 = boardNow(app);
    trigger(false);
    Word cut{};
    ASSERT_TRUE(waitMasked(t0, 3, 3, &cut));
    QThread::msleep(c.lossAfterMs);
    ASSERT_TRUE(app.camera(QStringLiteral("fail-reconnect 0 forever")).startsWith(QLatin1String("ok")));
    const double lost = boardNow(app);
    ASSERT_TRUE(app.camera(QStringLiteral("lose 0")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(mmtest::uiText(655, 0).arg(1).arg(1))), 5000));
    // Both delays run out while the camera is away.
    expectHeldFor(lost, 3.5, c.held, "released while the camera was lost", t0);
    // The camera comes back: what the loss left is not released without an inspection.
    ASSERT_TRUE(app.camera(QStringLiteral("fail-reconnect 0 0")).startsWith(QLatin1String("ok")));
    const QString backLine = mmtest::uiText(656, 0).section(QStringLiteral("\\"), 0, 0);
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(backLine)), 8000)) << "the camera is back";
    expectHeldFor(boardNow(app), 1.5, 1, "released after the camera came back, with nothing inspected", t0);
}

INSTANTIATE_TEST_SUITE_P(Loss, LostCameraE2e,
                         ::testing::Values(LossCase{"lost before the product run", 100, 3},
                                           LossCase{"lost between the product and the mould run", 1400, 1}),
                         [](const ::testing::TestParamInfo<LossCase>& i) {
                             return i.param.lossAfterMs < 1000 ? std::string("BeforeTheProductRun")
                                                                : std::string("BeforeTheMouldRun");
                         });

// Pulse mode with a production limit of two mould OKs: the limit cuts the mould and raises the
// alarm, and the end of the OK pulse leaves both until the limit box is confirmed.
TEST_F(EarnedReleaseE2e, ThePulseEndLeavesTheProductionLimitCutUntilTheBoxIsConfirmed)
{
    prepare([](WizardPara& p) {
        mouldOnly(p);
        p.okNgPulse = 1;
        p.clampPulse = 5;
        p.okMoldNum = 2;
    });
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    const double t0 = boardNow(app);
    trigger(false);
    Word first{};
    ASSERT_TRUE(waitMasked(t0, 0b111, 0b010, &first)) << "the first OK pulse";
    Word firstEnd{};
    ASSERT_TRUE(waitMasked(first.t, 0b111, 0, &firstEnd)) << "its end";
    trigger(false);
    Word limit{};
    ASSERT_TRUE(waitMasked(firstEnd.t + 0.01, 0b101, 0b101, &limit)) << "the limit cuts the mould and raises the alarm: "
                                                                     << wordTrace(outputWords(app), t0, inverted).toStdString();
    expectHeldFor(limit.t, 2.0, 0b101, "pulse mode: the limit's cut undone while its box waits", t0);

    // Confirm: the limit box releases mould and alarm.
    const double t1 = boardNow(app);
    ASSERT_TRUE(tapAt(kBoxConfirm));
    Word released{};
    EXPECT_TRUE(waitMasked(t1, 0b101, 0, &released)) << wordTrace(outputWords(app), t0, inverted).toStdString();
    printTrace("pulse mode, limit confirmed", t0);
}

// A stop while an automatic re-check waits: the re-check never runs, the stop's mould cut
// stays, nothing more is counted.
TEST_F(EarnedReleaseE2e, AStopEndsAPendingReCheck)
{
    prepare([](WizardPara& p) {
        mouldOnly(p);
        p.reCheckNum[1] = 2;
        p.reCheckDelay = 50;  // 5 s
        p.stopClampWhenStop = 1;
        p.pswStopDetect = 0;
        p.showFactoryParam = 1;  // the outputs' initial states are on the page
    });
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    const double t0 = boardNow(app);
    trigger(true);
    Word cut{};
    ASSERT_TRUE(waitMasked(t0, 1, 1, &cut));
    // The NG is judged: its re-check, 5 s on, is kept for a restart.
    ASSERT_TRUE(mmtest::waitUntil([&] { return mmtest::readFile(app.path("nglatch.json")).contains("\"recheck\""); }, 5000))
        << "no re-check waits";
    // The part is taken out, and the operator stops detection.
    ASSERT_TRUE(app.camera(QStringLiteral("select 0 0")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(tapAt(kCameraView));
    ASSERT_TRUE(tapAt(kStartStop));
    ASSERT_TRUE(tapAt(kQuestionYes));
    mmtest::Appliance::Record stopRow;
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(mmtest::uiText(141, 0))), 5000, &stopRow));
    const double stopped = boardNow(app);
    expectHeldFor(stopped, 7.0, 1, "stop during a pending re-check: the stop's mould cut released", t0);
    EXPECT_EQ(app.countIni("list_allnum").toStringList().value(0, QStringLiteral("0")), "0") << "nothing counted";
    EXPECT_EQ(jpgCount(app.path("alarmimage/camera1/detect2/OK")), 0);
}

// While detection is stopped a camera loss does not touch the outputs by itself, but the pass
// that finds a camera lost cuts the mould.
TEST_F(EarnedReleaseE2e, AStoppedCycleCutsTheMouldWhenACameraIsLost)
{
    prepare([](WizardPara& p) {
        p.stopClampWhenStop = 0;
        p.pswStopDetect = 0;
    });
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    ASSERT_TRUE(tapAt(kCameraView));
    ASSERT_TRUE(tapAt(kStartStop));
    ASSERT_TRUE(tapAt(kQuestionYes));
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(mmtest::uiText(141, 0))), 5000));
    ASSERT_TRUE(mmtest::waitUntil([&] { return (outputs().last().word & 1) == 0; }, 3000)) << "stopped: mould close allowed";
    ASSERT_TRUE(app.camera(QStringLiteral("fail-reconnect 0 forever")).startsWith(QLatin1String("ok")));
    const double lost = boardNow(app);
    ASSERT_TRUE(app.camera(QStringLiteral("lose 0")).startsWith(QLatin1String("ok")));
    Word cut{};
    EXPECT_TRUE(waitMasked(lost, 1, 1, &cut, 4000)) << wordTrace(outputWords(app), lost, inverted).toStdString();
}

// Two cameras, the second one sees a part left: the mould NG latches however the first looks.
TEST_F(EarnedReleaseE2e, AnNgOnTheSecondCameraLatchesTheMould)
{
    bool ok = false;
    inverted = cyclee2e::prepareCameras(app, 2, mouldOnly, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.selectFrame(0, 0));
    ASSERT_TRUE(app.selectFrame(1, 1));
    const double t0 = boardNow(app);
    ASSERT_TRUE(app.triggerInput(0, 300));
    Word latch{};
    ASSERT_TRUE(waitMasked(t0, 0b101, 0b101, &latch));
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(runLine(2))), 5000));
    ASSERT_TRUE(mmtest::waitUntil([&] { return boardNow(app) > latch.t + 1.5; }, 5000));
    expectHeld(latch.t, boardNow(app) + 1, 0b101, "the second camera's NG released");
}

} // namespace

// ---- No release around a template check, the production limit, the door, a stop, a restart ----
namespace {

constexpr QPoint kSecondCamera{1400, 400};  // the right half of two cameras side by side
constexpr QPoint kEndSetOfTwoCameras{1790, 340};  // below the editor's camera choice
constexpr QRect kStripSign{7, 950, 400, 50};  // where the strip says that the board is silent

// The board's clock (its log's CLOCK_MONOTONIC seconds), also while it logs nothing.
double monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The board has answered a status request with input `bit` at `level` since board time `since`:
// the appliance has read it.
bool boardAnswered(mmtest::Appliance& app, int bit, bool level, double since, int timeoutMs = 5000)
{
    return mmtest::waitUntil([&] {
        for (const mmtest::BoardSim::Entry& e : app.board().log()) {
            if (e.t >= since && e.dir == QLatin1String("board>") && e.bytes.size() == 8 && uchar(e.bytes[1]) == 2 &&
                bool(uchar(e.bytes[2]) & (1 << bit)) == level)
                return true;
        }
        return false;
    }, timeoutMs);
}

class HeldE2e : public EarnedReleaseE2e {
protected:
    // The kept file holds `key` (the board heard its reason first; the file follows), or is gone
    // (it goes after the last reason's end was published), within 3 s.
    bool keptHolds(const char* key)
    {
        return mmtest::waitUntil([&] {
            QFile f(app.path(QStringLiteral("nglatch.json")));
            return f.open(QIODevice::ReadOnly) && f.readAll().contains(QByteArray("\"") + key + '"');
        }, 3000);
    }
    bool keptGone()
    {
        return mmtest::waitUntil([&] { return !QFile::exists(app.path(QStringLiteral("nglatch.json"))); }, 3000);
    }
    // Starts mould-only on a disk that holds every write of the kept files' writer while the file
    // *hold exists (the test removes it to let the writes go).
    void startMouldOnlyOnASlowDisk(QString* hold)
    {
        prepare(mouldOnly);
        *hold = app.path(QStringLiteral("kept-write-hold"));
        mmtest::writeFile(*hold, QByteArray());
        app.options.env.insert(QStringLiteral("MM_KEPT_WRITE_HOLD"), *hold);
        ASSERT_TRUE(app.start()) << app.output().toStdString();
    }

    // The operator asks for new templates (no password); the next trigger takes them. `row` is
    // the start of the resample's operation-log row.
    // True once the status strip shows its red board sign (`shown`) or no longer shows it, within
    // 3 s; the last picture is kept as `png` in the program folder.
    bool stripSign(const char* png, bool shown)
    {
        const QString shot = app.path(QString::fromLatin1(png));
        const bool seen = app.waitForScreen(shot, [shown](const QImage& s) {
            const double red = mmtest::colourShare(s, kStripSign, qRgb(255, 0, 0));
            return shown ? red > 0.02 : red < 0.005;
        }, 3000);
        if (!seen)
            std::printf("the strip's sign %s: see %s\n", shown ? "not shown" : "still shown", qPrintable(shot));
        return seen;
    }

    void resample(const QString& row)
    {
        ASSERT_TRUE(tapAt(kCameraView));
        ASSERT_TRUE(tapAt(kResample));
        ASSERT_TRUE(tapAt(kQuestionYes));
        ASSERT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(row)), 5000))
            << "the resample row";
    }

    // Starts with `adjust` and no password, asks for new templates and takes them with an empty
    // mould: from board time *t0 on, *cut is the capture's cut, the template check under way.
    void captureForTheCheck(const std::function<void(WizardPara&)>& adjust, double* t0, Word* cut)
    {
        prepare([&](WizardPara& p) {
            adjust(p);
            p.isPswUsed = 0;
        });
        ASSERT_TRUE(app.start()) << app.output().toStdString();
        ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
        resample(mmtest::uiText(585, 0) + mmtest::uiText(139, 0));
        *t0 = boardNow(app);
        trigger(false);
        ASSERT_TRUE(waitMasked(*t0, 1, 1, cut, 5000)) << "the capture's cut: " << wordTrace(outputWords(app), *t0, inverted).toStdString();
    }

    // Starts mould-only with "stop cuts the mould" (and `more`) and stops the detection: from board
    // time *t0 on, *cut is the stop's cut.
    void stopCuttingTheMould(const std::function<void(WizardPara&)>& more, double* t0, Word* cut)
    {
        prepare([&](WizardPara& p) {
            mouldOnly(p);
            p.stopClampWhenStop = 1;
            p.pswStopDetect = 0;
            more(p);
        });
        ASSERT_TRUE(app.start()) << app.output().toStdString();
        ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
        *t0 = boardNow(app);
        ASSERT_TRUE(tapAt(kCameraView));
        ASSERT_TRUE(tapAt(kStartStop));
        ASSERT_TRUE(tapAt(kQuestionYes));
        ASSERT_TRUE(waitMasked(*t0, 1, 1, cut)) << "the stop's cut";
    }

    // Starts with a production limit of one mould OK (and `more`) and reaches it with the first
    // cycle: from board time *t0 on, *limit is the word with the limit's cut and alarm.
    void reachTheLimit(const std::function<void(WizardPara&)>& more, double* t0, Word* limit)
    {
        prepare([&](WizardPara& p) {
            mouldOnly(p);
            p.okMoldNum = 1;
            more(p);
        });
        ASSERT_TRUE(app.start()) << app.output().toStdString();
        ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
        *t0 = boardNow(app);
        trigger(false);
        ASSERT_TRUE(waitMasked(*t0, 0b101, 0b101, limit)) << wordTrace(outputWords(app), *t0, inverted).toStdString();
    }
};

// Resample, then a cycle with a part left while the operator looks at the new templates. The mould
// stays cut from the capture on; leaving the check latches the NG, as any cycle would have.
struct CheckE2eCase {
    const char* name;
    bool product;  // the product detection too
    int held;      // outputs held from the NG cycle's alarm on
};

void PrintTo(const CheckE2eCase& c, std::ostream* os)
{
    *os << c.name;
}

class TemplateCheckE2e : public HeldE2e, public ::testing::WithParamInterface<CheckE2eCase> {};

TEST_P(TemplateCheckE2e, AnNgCycleDuringTheTemplateCheckKeepsTheMouldCutAndLatches)
{
    const CheckE2eCase& c = GetParam();
    double t0 = 0;
    Word cut{};
    ASSERT_NO_FATAL_FAILURE(captureForTheCheck([&](WizardPara& p) {
        if (!c.product)
            mouldOnly(p);
    }, &t0, &cut));
    // A part is left in the mould while the new templates are looked at.
    trigger(true);
    Word ng{};
    ASSERT_TRUE(waitMasked(cut.t, 0b100, 0b100, &ng, 5000)) << "the NG's alarm: " << wordTrace(outputWords(app), t0, inverted).toStdString();
    const double t1 = boardNow(app);
    ASSERT_TRUE(tapAt(kEndSet));
    ASSERT_TRUE(tapAt(kSaveYes));
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(runLine(1)) + "$"), 5000))
        << "the NG latched when the check ended";
    expectHeldFor(t1, 2.0, c.held, "the template check's NG released", t0);
    expectHeld(cut.t, boardNow(app) + 1, 1, "mould close allowed after the capture");
}

INSTANTIATE_TEST_SUITE_P(Held, TemplateCheckE2e,
                         ::testing::Values(CheckE2eCase{"MouldOnly", false, 0b101},
                                           CheckE2eCase{"ProductAndMould", true, 0b111}),
                         [](const ::testing::TestParamInfo<CheckE2eCase>& i) { return std::string(i.param.name); });

// "Camera sampling separately", two cameras: camera 2 takes its templates in the cycle in which
// camera 1 sees a part left. Camera 1's NG keeps the mould cut and the alarm on, and latches when
// the template check ends.
TEST_F(HeldE2e, ACaptureOfTheSecondCameraKeepsTheFirstCamerasNg)
{
    bool ok = false;
    inverted = cyclee2e::prepareCameras(app, 2, [](WizardPara& p) {
        mouldOnly(p);
        p.sampleSeparately = 1;
        p.isPswUsed = 0;
    }, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    ASSERT_TRUE(tapAt(kSecondCamera));  // camera 2 alone
    resample(mmtest::uiText(586, 0).arg(2) + mmtest::uiText(139, 0));
    ASSERT_TRUE(app.selectFrame(1, 0));
    ASSERT_TRUE(app.selectFrame(0, 1));
    const double t0 = boardNow(app);
    ASSERT_TRUE(app.triggerInput(0, 300));
    Word ng{};
    ASSERT_TRUE(waitMasked(t0, 0b101, 0b101, &ng, 5000)) << wordTrace(outputWords(app), t0, inverted).toStdString();
    expectHeldFor(ng.t, 2.5, 0b101, "camera 2's capture released camera 1's NG", t0);
    const double t1 = boardNow(app);
    ASSERT_TRUE(tapAt(kEndSetOfTwoCameras));
    ASSERT_TRUE(tapAt(kSaveYes));
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(runLine(1)) + "$"), 5000))
        << "camera 1's NG latched when the check ended";
    expectHeldFor(t1, 2.0, 0b101, "the template check's end released camera 1's NG", t0);
}

// The OK that reaches the production limit: from the trigger's cut on, no word lets the mould
// close until the limit's box is confirmed. Three rounds.
TEST_F(HeldE2e, TheOkThatReachesTheLimitNeverReleasesTheMould)
{
    prepare([](WizardPara& p) {
        mouldOnly(p);
        p.okMoldNum = 1;
    });
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const double t0 = boardNow(app);
        trigger(false);
        Word cut{}, limit{};
        ASSERT_TRUE(waitMasked(t0, 1, 1, &cut));
        ASSERT_TRUE(waitMasked(cut.t, 0b101, 0b101, &limit)) << wordTrace(outputWords(app), t0, inverted).toStdString();
        ASSERT_TRUE(mmtest::waitUntil([&] { return boardNow(app) > limit.t + 0.5; }, 5000));
        printTrace("limit reached", t0);
        expectHeld(cut.t, boardNow(app) + 1, 1, "the limit's OK released the mould");
        const double t1 = boardNow(app);
        ASSERT_TRUE(tapAt(kBoxConfirm));
        Word released{};
        ASSERT_TRUE(waitMasked(t1, 0b101, 0, &released)) << "the limit confirmed";
    }
}

// The safety door opened while the production limit's box waits: the limit's alarm stays, in
// both polarities of the alarm output.
class DoorE2e : public HeldE2e, public ::testing::WithParamInterface<int> {};

TEST_P(DoorE2e, OpeningTheDoorLeavesTheLimitsAlarm)
{
    app.options.boardInputs = 0b10;  // the door is closed
    double t0 = 0;
    Word limit{};
    const int alarmInverted = GetParam();
    ASSERT_NO_FATAL_FAILURE(reachTheLimit([&](WizardPara& p) { p.outInitState[2] = alarmInverted; }, &t0, &limit));
    const double opened = boardNow(app);
    ASSERT_TRUE(app.board().ok(QStringLiteral("set 1 0")));
    ASSERT_TRUE(boardAnswered(app, 1, false, opened));
    expectHeldFor(opened, 2.0, 0b101, "the door ended the limit's alarm", t0);
    // Its own end: the box.
    ASSERT_TRUE(app.board().ok(QStringLiteral("set 1 1")));
    const double t1 = boardNow(app);
    ASSERT_TRUE(tapAt(kBoxConfirm));
    Word released{};
    EXPECT_TRUE(waitMasked(t1, 0b101, 0, &released)) << wordTrace(outputWords(app), t0, inverted).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Held, DoorE2e, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param ? "InvertedAlarmOutput" : "AlarmOutput");
                         });

// The operator stops detection while the production limit's box waits: the question is seen and
// answered, and confirming the limit afterwards leaves the stop's mould cut.
TEST_F(HeldE2e, AStopAskedOverTheLimitsBoxIsAnsweredAndItsCutStays)
{
    double t0 = 0;
    Word limit{};
    ASSERT_NO_FATAL_FAILURE(reachTheLimit(
        [](WizardPara& p) {
            p.stopClampWhenStop = 1;
            p.pswStopDetect = 0;
        },
        &t0, &limit));
    ASSERT_TRUE(tapAt(kCameraView));
    ASSERT_TRUE(tapAt(kStartStop));
    ASSERT_TRUE(tapAt(kQuestionYes));
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(mmtest::uiText(141, 0))), 5000))
        << "the stop question answered over the limit's box";
    const double t1 = boardNow(app);
    ASSERT_TRUE(tapAt(kBoxConfirm));
    Word alarmOff{};
    ASSERT_TRUE(waitMasked(t1, 0b100, 0, &alarmOff)) << "the limit confirmed: "
                                                     << wordTrace(outputWords(app), t0, inverted).toStdString();
    expectHeldFor(t1, 2.0, 1, "the limit's Confirm released the stop's mould cut", t0);
}

// A restart (kill -9, a power cut for the program) with an NG latched: the latch comes back, twice,
// and nothing is released until the operator's re-check passes; then the latch is gone for good.
// The board hears the latch first: a disk that holds the kept file's write does not delay it.
TEST_F(HeldE2e, AnNgLatchedAtAKillComesBackLatchedAfterTheStart)
{
    QString hold;
    ASSERT_NO_FATAL_FAILURE(startMouldOnlyOnASlowDisk(&hold));
    const double t0 = boardNow(app);
    trigger(true);
    Word latch{};
    ASSERT_TRUE(waitMasked(t0, 0b101, 0b101, &latch));
    EXPECT_FALSE(QFile::exists(app.path(QStringLiteral("nglatch.json")))) << "the latch waited for the disk";
    ASSERT_TRUE(QFile::remove(hold));
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(runLine(1)) + "$"), 5000));
    const QRegularExpression restored(QRegularExpression::escape(mmtest::uiText(RiZuDovezo::kRowLatchRestored, 0).arg(runLine(1))));
    // The kept latch names the result picture it was judged on, which the writer keeps: the
    // restarted appliance shows it.
    const auto keptPicture = [&] {
        QFile f(app.path(QStringLiteral("nglatch.json")));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return QJsonDocument::fromJson(f.readAll()).object().value("pictures").toObject().value("0").toString();
    };
    QString picture;
    ASSERT_TRUE(mmtest::waitUntil([&] {
        picture = keptPicture();
        return !picture.isEmpty() && QFile::exists(app.path(picture));
    }, 5000)) << "the kept latch names its picture: " << picture.toStdString();
    // Named within the program folder: a folder restored elsewhere still finds it.
    EXPECT_TRUE(picture.startsWith(QStringLiteral("alarmimage/camera1/detect2/NG/"))) << picture.toStdString();
    EXPECT_FALSE(QImage(app.path(picture)).isNull());
    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE(restart);
        app.stop();
        ASSERT_EQ((app.board().state().outputs ^ inverted) & 0b101, 0b101);
        const double t1 = boardNow(app);
        ASSERT_TRUE(app.start()) << app.output().toStdString();
        ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
        // Two seconds of words from the restarted appliance's first frame on (a loaded machine
        // takes seconds to start).
        double spoke = 0;
        ASSERT_TRUE(mmtest::waitUntil([&] {
            for (const mmtest::BoardSim::Entry& e : app.board().log()) {
                if (e.t >= t1 && e.dir == QLatin1String("host>")) {
                    spoke = e.t;
                    return true;
                }
            }
            return false;
        }, 10000)) << "the restarted appliance asks the board";
        expectHeldFor(t1, spoke - t1 + 2.0, 0b101, "the restart released the latched NG", t1);
        EXPECT_EQ((app.board().state().outputs ^ inverted) & 0b101, 0b101) << "what the board holds";
        ASSERT_TRUE(mmtest::waitUntil([&] {
            int n = 0;
            for (const mmtest::Appliance::Record& r : app.records())
                n += restored.match(r.remarks).hasMatch() && r.type == QLatin1String("run");
            return n == restart;
        }, 5000)) << "the row of the latch kept through the restart";
        EXPECT_EQ(keptPicture(), picture) << "the restart keeps the picture's name";
    }
    // The part is taken out; the door closes and the re-check passes: the latch ends.
    ASSERT_TRUE(app.selectFrame(0, 0));
    const double t2 = boardNow(app);
    ASSERT_TRUE(app.board().ok(QStringLiteral("set 1 1")));
    Word released{};
    ASSERT_TRUE(waitMasked(t2, 0b101, 0, &released)) << wordTrace(outputWords(app), t0, inverted).toStdString();
    EXPECT_TRUE(keptGone());
}

// Killed between the latch's word and its file (the disk held the write): the latch is lost with
// the program, the part is not. The board keeps the latch's word until the restarted appliance
// speaks; its first words withhold mould closing as a cycle's start does, and the machine's mould
// stage, still on, is the trigger that judges the mould again: the part latches anew, closing is
// never allowed in between.
TEST_F(HeldE2e, AnNgKilledBeforeItsFileIsWrittenIsJudgedAgainWhileTheStageStands)
{
    QString hold;
    ASSERT_NO_FATAL_FAILURE(startMouldOnlyOnASlowDisk(&hold));
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    ASSERT_TRUE(app.selectFrame(1, 0));  // a part left in the mould
    const double t0 = boardNow(app);
    ASSERT_TRUE(app.board().ok(QStringLiteral("set 0 1")));  // the mould stage, on while the mould is open
    Word latch{};
    ASSERT_TRUE(waitMasked(t0, 0b101, 0b101, &latch));
    ASSERT_FALSE(QFile::exists(app.path(QStringLiteral("nglatch.json"))));
    app.stop();
    EXPECT_EQ((app.board().state().outputs ^ inverted) & 0b101, 0b101) << "the board keeps the latch's word";
    ASSERT_TRUE(QFile::remove(hold));
    // The restarted camera still sees the part: its first frame is the NG one.
    QJsonObject scenario = QJsonDocument::fromJson(mmtest::readFile(app.path(QStringLiteral("scenario.json")))).object();
    QJsonArray cams = scenario.value(QStringLiteral("cameras")).toArray();
    QJsonObject cam = cams.at(0).toObject();
    const QJsonArray images = cam.value(QStringLiteral("images")).toArray();
    ASSERT_EQ(images.size(), 2);
    cam[QStringLiteral("images")] = QJsonArray{images.at(1), images.at(0)};
    cams[0] = cam;
    scenario[QStringLiteral("cameras")] = cams;
    mmtest::writeFile(app.path(QStringLiteral("scenario.json")), QJsonDocument(scenario).toJson());
    const int rows = recordsOf(app, runLine(1), QStringLiteral("run"));
    const double t1 = boardNow(app);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    Word again{};
    ASSERT_TRUE(waitMasked(t1, 0b101, 0b101, &again, 15000)) << "latched again: "
                                                            << wordTrace(outputWords(app), t0, inverted).toStdString();
    expectHeldFor(t1, again.t - t1 + 1.0, 0b001, "closing allowed before the mould was judged again", t0);
    EXPECT_TRUE(mmtest::waitUntil([&] { return recordsOf(app, runLine(1), QStringLiteral("run")) == rows + 1; }, 5000))
        << "the new latch's row";
    EXPECT_TRUE(keptHolds("detect")) << "the new latch kept";
    printTrace("killed before the latch's file was written", t0);
}

// Killed with the part maybe still in the mould and the machine's stage signal already over (a
// pulse): during a detection (its delay counting; the cycle under way is kept on the disk), or
// between an NG's word and its file (the disk held the writes: nothing is kept). The board kept
// closing withheld all the while, or lost it in a power cut of its own.
// The restart asks the board what it holds before it sends a word: closing stays withheld as a
// latch on the mould detection's cameras, the operation log says why, and the operator's
// re-check frees it as it frees any latch. A stage still on at the restart is judged again
// instead, and the judgement decides.
struct KilledCase {
    const char* name;
    bool ngWord;   // killed after the NG's word (else during the detection's delay)
    bool stageOn;  // the mould stage still on at the restart
    bool powered;  // the board lost its outputs too (a power cut): the cycle kept on the disk tells
};

void PrintTo(const KilledCase& c, std::ostream* os)
{
    *os << c.name;
}

class KilledE2e : public HeldE2e, public ::testing::WithParamInterface<KilledCase> {
protected:
    // Board time of the first frame the appliance sent after `since`.
    double spokeAfter(double since)
    {
        double spoke = -1;
        mmtest::waitUntil([&] {
            for (const mmtest::BoardSim::Entry& e : app.board().log()) {
                if (e.t >= since && e.dir == QLatin1String("host>")) {
                    spoke = e.t;
                    return true;
                }
            }
            return false;
        }, 15000);
        return spoke;
    }
};

TEST_P(KilledE2e, ARestartKeepsClosingWithheldWhileThePartMayBeInTheMould)
{
    const KilledCase& c = GetParam();
    QString hold;
    if (c.ngWord) {
        ASSERT_NO_FATAL_FAILURE(startMouldOnlyOnASlowDisk(&hold));
    } else {
        prepare([](WizardPara& p) {
            mouldOnly(p);
            p.trigInDelay[1] = 50;  // the mould judged 5 s after its stage
        });
        ASSERT_TRUE(app.start()) << app.output().toStdString();
    }
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    const int held = c.ngWord ? 0b101 : 0b001;
    const double t0 = boardNow(app);
    if (c.stageOn) {
        ASSERT_TRUE(app.selectFrame(c.ngWord ? 1 : 0, 0));
        ASSERT_TRUE(app.board().ok(QStringLiteral("set 0 1")));
    } else {
        trigger(c.ngWord);  // a pulse, over before the kill
    }
    Word cut{};
    ASSERT_TRUE(waitMasked(t0, held, held, &cut)) << wordTrace(outputWords(app), t0, inverted).toStdString();
    ASSERT_TRUE(mmtest::waitUntil([&] { return bool(app.board().state().inputs & 1) == c.stageOn; }, 3000));
    if (c.ngWord)
        ASSERT_FALSE(QFile::exists(app.path(QStringLiteral("nglatch.json")))) << "the disk held every write";
    else
        ASSERT_TRUE(keptHolds("cycle")) << "the cycle under way kept";
    app.stop();
    ASSERT_EQ((app.board().state().outputs ^ inverted) & held, held) << "the board keeps the word";
    if (c.ngWord)
        ASSERT_TRUE(QFile::remove(hold));
    if (c.powered)
        ASSERT_TRUE(app.board().ok(QStringLiteral("outputs 0")));

    const QString why = mmtest::uiText(RiZuDovezo::kRowLatchFromBoard, 0).arg(runLine(1));
    const double t1 = boardNow(app);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    const double spoke = spokeAfter(t1);
    ASSERT_GE(spoke, t1) << "the restarted appliance asks the board";
    if (c.stageOn) {
        // Judged again on the clean mould: its OK releases closing, nothing is latched.
        Word released{};
        EXPECT_TRUE(waitMasked(t1, 0b101, 0, &released, 15000)) << wordTrace(outputWords(app), t0, inverted).toStdString();
        EXPECT_EQ(recordsOf(app, why, QStringLiteral("run")), 0);
        EXPECT_TRUE(keptGone());
        printTrace(c.name, t0);
        return;
    }
    expectHeldFor(t1, spoke - t1 + 2.0, 0b001, "closing allowed with the part maybe in the mould", t0);
    // The board's thread may speak the start's hold before the main thread has read the board's
    // reply and decided the latch (a loaded machine): the hold keeps closing, and the latch's word
    // follows it without a word between that lets closing go (checked above).
    Word first{};
    ASSERT_TRUE(waitForWord(app, t1, [](int) { return true; }, &first, 1000));
    EXPECT_EQ((first.word ^ inverted) & 0b001, 0b001) << "the board's first word holds closing";
    Word latched{};
    ASSERT_TRUE(waitForWord(app, t1, [&](int w) { return ((w ^ inverted) & 0b101) == 0b101; }, &latched, 5000))
        << wordTrace(outputWords(app), t0, inverted).toStdString();
    for (const Word& w : outputWords(app)) {
        if (w.t >= first.t && w.t <= latched.t)
            EXPECT_EQ((w.word ^ inverted) & 0b001, 0b001) << "closing allowed before the latch's word";
    }
    EXPECT_EQ((app.board().state().outputs ^ inverted) & 0b101, 0b101) << "what the board holds: latched";
    mmtest::Appliance::Record row;
    EXPECT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(why) + "$"), 5000, &row))
        << "the operation log says why";
    EXPECT_EQ(row.type, QStringLiteral("run"));
    EXPECT_TRUE(keptHolds("detect")) << "latched as any NG: kept";
    // The view of the latch, for looking at (<build>/gallery).
    EXPECT_TRUE(app.screenshot(mmtest::galleryDir() + QStringLiteral("/appliance-latch-at-restart-%1.png").arg(QLatin1String(c.name))));
    // The part is taken out; the door closes and the re-check passes: the latch ends.
    ASSERT_TRUE(app.selectFrame(0, 0));
    const double t2 = boardNow(app);
    ASSERT_TRUE(app.board().ok(QStringLiteral("set 1 1")));
    Word released{};
    EXPECT_TRUE(waitMasked(t2, 0b101, 0, &released)) << wordTrace(outputWords(app), t0, inverted).toStdString();
    EXPECT_TRUE(keptGone());
    printTrace(c.name, t0);
}

INSTANTIATE_TEST_SUITE_P(Held, KilledE2e,
                         ::testing::Values(KilledCase{"DuringADetection", false, false, false},
                                           KilledCase{"AfterTheNgWordBeforeItsFile", true, false, false},
                                           KilledCase{"DuringADetectionTheStageStillOn", false, true, false},
                                           KilledCase{"DuringADetectionTheBoardPoweredOff", false, false, true}),
                         [](const ::testing::TestParamInfo<KilledCase>& i) { return std::string(i.param.name); });

// Starts that find nothing held: after a cycle judged OK (killed, the board keeping its word at
// rest), and on a board just powered after the program's own stop (it holds no outputs; output 0
// is active at level 1). No latch: the board gets the word at rest. On a board just powered after
// a kill the kept files may lag what the board heard: the start holds by doubt, latches and says
// so, and the operator's re-check of the empty mould releases it.
TEST_F(HeldE2e, AStartOnABoardThatHoldsNothingLatchesNothing)
{
    prepare(mouldOnly);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    const double t0 = boardNow(app);
    trigger(false);
    Word cut{}, released{};
    ASSERT_TRUE(waitMasked(t0, 0b001, 0b001, &cut, 5000)) << wordTrace(outputWords(app), t0, inverted).toStdString();
    ASSERT_TRUE(waitMasked(cut.t, 0b001, 0, &released, 5000)) << wordTrace(outputWords(app), t0, inverted).toStdString();
    ASSERT_TRUE(keptGone()) << "the OK ended the cycle kept under way";
    const QString why = mmtest::uiText(RiZuDovezo::kRowLatchFromBoard, 0).arg(runLine(1));
    const QString doubt = mmtest::uiText(withholdrows::kRowUncleanEnd, 0).arg(runLine(1));
    struct End {
        const char* name;
        bool ownStop;  // else a kill
        bool powered;  // the board lost its outputs too
    };
    for (const End& e : {End{"after an OK", false, false}, End{"a board just powered after the program's own stop", true, true},
                         End{"a board just powered after a kill", false, true}}) {
        SCOPED_TRACE(e.name);
        if (e.ownStop)
            ASSERT_TRUE(app.quit());
        else
            app.stop();
        if (e.powered)
            ASSERT_TRUE(app.board().ok(QStringLiteral("outputs 0")));
        const bool doubted = e.powered && !e.ownStop;
        const QString holdEnds = QStringLiteral("the start's hold ends");
        const int ends = app.countLog(holdEnds);
        const double t1 = boardNow(app);
        ASSERT_TRUE(app.start()) << app.output().toStdString();
        ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
        EXPECT_TRUE(mmtest::waitUntil([&] { return app.countLog(holdEnds) > ends; }, 5000));
        ASSERT_TRUE(mmtest::waitUntil([&] { return boardNow(app) > t1 + 3.0; }, 10000));
        // The start's word comes when the start has heard the board, which a loaded machine
        // delays past any fixed moment; a latch never gives the word at rest.
        const auto active = [&] { return (app.board().state().outputs ^ inverted) & 0x1FF; };
        EXPECT_EQ(recordsOf(app, why, QStringLiteral("run")), 0) << "nothing latched from the board's word";
        if (!doubted) {
            EXPECT_TRUE(mmtest::waitUntil([&] { return active() == 0; }, 10000)) << "the word at rest: " << active();
            EXPECT_EQ(recordsOf(app, doubt, QStringLiteral("run")), 0) << "no doubt";
            EXPECT_FALSE(QFile::exists(app.path(QStringLiteral("nglatch.json"))));
        } else {
            EXPECT_TRUE(mmtest::waitUntil([&] { return recordsOf(app, doubt, QStringLiteral("run")) == 1; }, 10000))
                << "the doubt told";
            expectHeldFor(t1, boardNow(app) - t1, 0b001, "closing allowed after a kill the board cannot tell of", t1);
            EXPECT_EQ(active() & 0b101, 0b101) << "latched";
            EXPECT_TRUE(keptHolds("detect")) << "latched as any NG: kept";
            ASSERT_TRUE(app.selectFrame(0, 0));
            const double t2 = boardNow(app);
            ASSERT_TRUE(app.board().ok(QStringLiteral("set 1 1")));
            EXPECT_TRUE(waitMasked(t2, 0b101, 0, &released)) << "the re-check releases it: "
                                                             << wordTrace(outputWords(app), t1, inverted).toStdString();
            EXPECT_TRUE(keptGone());
        }
        printTrace(e.name, t1);
    }
}

// The board's device goes away (a USB adapter pulled) and comes back as a fresh board: the silence
// is said once, on the strip, in the log and in the operation log; the port is opened again and
// the board is sent the wanted word (the latched NG's cut and alarm).
TEST_F(HeldE2e, ABoardThatGoesAndComesBackIsToldTheWantedOutputs)
{
    prepare(mouldOnly);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    const double t0 = boardNow(app);
    trigger(true);
    Word latch{};
    ASSERT_TRUE(waitMasked(t0, 0b101, 0b101, &latch));
    QElapsedTimer gone;
    gone.start();
    ASSERT_TRUE(app.board().ok(QStringLiteral("unplug")));
    const QRegularExpression lossRow(QStringLiteral("^") + QRegularExpression::escape(mmtest::uiText(RiZuDovezo::kRowBoardSilent, 0)) + "$");
    mmtest::Appliance::Record loss;
    EXPECT_TRUE(app.waitForRecord(lossRow, 20000, &loss)) << "the loss in the operation log";
    EXPECT_GE(gone.elapsed(), 11500);
    EXPECT_EQ(loss.type, QStringLiteral("info"));
    EXPECT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("I/O board silent")), 3000));
    EXPECT_TRUE(stripSign("silent.png", true)) << "the strip says it";
    const double plugged = monotonicNow();  // the board logs nothing while unplugged
    ASSERT_TRUE(app.board().ok(QStringLiteral("plug")));
    Word told{};
    EXPECT_TRUE(waitMasked(plugged, 0b111, 0b101, &told, 5000)) << "the wanted word sent to the board that came back";
    EXPECT_TRUE(mmtest::waitUntil([&] { return ((app.board().state().outputs ^ inverted) & 0b111) == 0b101; }, 5000))
        << "the board holds 0x" << std::hex << (app.board().state().outputs ^ inverted);
    printTrace("words since the board came back", plugged);
    EXPECT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("I/O board answers again")), 5000));
    int losses = 0;
    for (const mmtest::Appliance::Record& r : app.records())
        losses += lossRow.match(r.remarks).hasMatch();
    EXPECT_EQ(losses, 1) << "said once";
}

// Host frames of command `cmd` the board got in [from, to) of its clock.
int hostCommands(mmtest::Appliance& app, int cmd, double from, double to)
{
    int n = 0;
    for (const mmtest::BoardSim::Entry& e : app.board().log())
        n += e.dir == QLatin1String("host>") && e.bytes.size() == 6 && uchar(e.bytes[1]) == cmd && e.t >= from && e.t < to;
    return n;
}

int rowsMatching(mmtest::Appliance& app, const QRegularExpression& re)
{
    int n = 0;
    for (const mmtest::Appliance::Record& r : app.records())
        n += re.match(r.remarks).hasMatch();
    return n;
}

QRegularExpression wholeRow(int row)
{
    return QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(mmtest::uiText(row, 0)) + "$");
}

// The board answers every poll but does not take the output word (the NG's cut and alarm): after a
// short while that is a board fault, said once on the strip, in the log and in the operation log,
// while the word goes again a few times a second, not after every poll; once the board takes it,
// the sign goes. Then the board answers no poll but sends a valid frame of another command every
// 5 s: it is silent all the same.
TEST_F(HeldE2e, ABoardThatDoesNotTakeItsOutputsOrAnswersNoPollIsAFaultTheOperatorSees)
{
    prepare(mouldOnly);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));

    // Outputs refused.
    ASSERT_TRUE(app.board().ok(QStringLiteral("refuse 1")));
    const int heldBefore = app.board().state().outputs;
    const double t0 = boardNow(app);
    trigger(true);
    Word latch{};
    ASSERT_TRUE(waitMasked(t0, 0b101, 0b101, &latch));
    const QRegularExpression refusalRow = wholeRow(boardlinkrows::kRowBoardRefuses);
    mmtest::Appliance::Record refusal;
    EXPECT_TRUE(app.waitForRecord(refusalRow, 8000, &refusal)) << "the fault in the operation log";
    EXPECT_EQ(refusal.type, QStringLiteral("info"));
    mmtest::Appliance::LogLine said;
    EXPECT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("I/O board does not take its outputs")), 3000, &said));
    EXPECT_TRUE(stripSign("refused.png", true)) << "the strip says it";
    ASSERT_TRUE(mmtest::waitUntil([&] { return boardNow(app) > latch.t + 4.0; }, 8000));
    const int resent = hostCommands(app, 1, latch.t + 1.0, latch.t + 4.0);
    std::printf("refused: the board holds 0x%03x while 0x%03x is wanted; %d output commands in the 3 s from +1 s, "
                "the fault said at %s (the word sent at board time %.3f)\n",
                (app.board().state().outputs ^ inverted) & 0x3ff, (latch.word ^ inverted) & 0x3ff, resent,
                qPrintable(said.time.toString(QStringLiteral("hh:mm:ss.zzz"))), latch.t);
    EXPECT_EQ(app.board().state().outputs, heldBefore) << "refused all along";
    EXPECT_LE(resent, 36) << "a few a second, not one after every poll";
    EXPECT_GE(resent, 10) << "still sent while refused";

    // The board takes outputs again: it gets the word at once and the sign goes.
    const double t1 = boardNow(app);
    ASSERT_TRUE(app.board().ok(QStringLiteral("refuse 0")));
    EXPECT_TRUE(mmtest::waitUntil([&] { return ((app.board().state().outputs ^ inverted) & 0b101) == 0b101; }, 2000))
        << "the board holds 0x" << std::hex << (app.board().state().outputs ^ inverted);
    EXPECT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("I/O board holds the wanted outputs again")), 3000));
    EXPECT_TRUE(stripSign("refused.png", false)) << "the sign is gone";
    ASSERT_TRUE(mmtest::waitUntil([&] { return boardNow(app) > t1 + 1.5; }, 5000));
    EXPECT_EQ(hostCommands(app, 1, t1 + 0.5, t1 + 1.5), 0) << "held: nothing more sent";
    EXPECT_EQ(rowsMatching(app, refusalRow), 1) << "said once";

    // Polls unanswered, a temperature frame every 5 s.
    QElapsedTimer quiet;
    quiet.start();
    ASSERT_TRUE(app.board().ok(QStringLiteral("silent 1")));
    ASSERT_TRUE(app.board().ok(QStringLiteral("stray 3 5000")));
    const QRegularExpression silenceRow = wholeRow(RiZuDovezo::kRowBoardSilent);
    EXPECT_TRUE(app.waitForRecord(silenceRow, 20000)) << "silent, though a valid frame came every 5 s";
    std::printf("polls unanswered, a frame of command 3 every 5 s: said silent after %.1f s\n", quiet.elapsed() / 1000.0);
    EXPECT_GE(quiet.elapsed(), 11500);
    EXPECT_TRUE(stripSign("silent.png", true)) << "the strip says it";
    ASSERT_TRUE(app.board().ok(QStringLiteral("stray 3 0")));
    ASSERT_TRUE(app.board().ok(QStringLiteral("silent 0")));
    EXPECT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("I/O board answers again")), 5000));
}

// A camera lost for longer than the link's liveness: the cycle's passes go on once a second and
// keep the link alive. The board's device goes during the loss and comes back as a fresh board:
// its silence is said, and it is told the mould's cut at once, with the camera still away.
TEST_F(HeldE2e, ABoardPluggedAgainDuringALongCameraLossIsToldTheCutAtOnce)
{
    prepare([](WizardPara&) {});
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    const double t0 = boardNow(app);
    trigger(false);
    Word cycleCut{}, over{};
    ASSERT_TRUE(waitForOutputs(t0, [](int w) { return (w & 1) == 1; }, &cycleCut));
    ASSERT_TRUE(waitForOutputs(cycleCut.t + 0.001, [](int w) { return (w & 1) == 0; }, &over))
        << "the cycle is over: mould close allowed";
    ASSERT_TRUE(app.camera(QStringLiteral("fail-reconnect 0 forever")).startsWith(QLatin1String("ok")));
    const double lost = boardNow(app);
    ASSERT_TRUE(app.camera(QStringLiteral("lose 0")).startsWith(QLatin1String("ok")));
    Word cut{};
    ASSERT_TRUE(waitForOutputs(lost, [](int w) { return (w & 1) == 1; }, &cut, 3000)) << "output 0 cut at the board";
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(mmtest::uiText(655, 0).arg(1).arg(1))), 5000));

    ASSERT_TRUE(mmtest::waitUntil([&] { return boardNow(app) > lost + 1.0; }, 3000));
    const double gone = boardNow(app);
    ASSERT_TRUE(app.board().ok(QStringLiteral("unplug")));
    const QRegularExpression silenceRow = wholeRow(RiZuDovezo::kRowBoardSilent);
    mmtest::Appliance::Record silence;
    ASSERT_TRUE(app.waitForRecord(silenceRow, 20000, &silence)) << "the silence in the operation log";
    EXPECT_TRUE(stripSign("silent.png", true)) << "the strip says it";

    const double plugged = monotonicNow();  // the board logs nothing while unplugged
    ASSERT_GT(plugged - lost, 12.0) << "the loss is older than the link's liveness";
    ASSERT_TRUE(app.board().ok(QStringLiteral("plug")));
    Word told{};
    EXPECT_TRUE(waitForOutputs(plugged, [](int w) { return (w & 1) == 1; }, &told, 3000)) << "the cut sent to the board that came back";
    EXPECT_TRUE(mmtest::waitUntil([&] { return ((app.board().state().outputs ^ inverted) & 1) == 1; }, 3000))
        << "the board holds 0x" << std::hex << (app.board().state().outputs ^ inverted);
    std::printf("camera lost at board time %.3f, board unplugged at +%.1f s, plugged at +%.1f s, told 0x%03x %.2f s later\n",
                lost, gone - lost, plugged - lost, (told.word ^ inverted) & 0x3ff, told.t - plugged);
    EXPECT_LE(told.t - plugged, 1.5) << "at once";
    EXPECT_TRUE(mmtest::waitUntil([&] { return hostCommands(app, 2, plugged, 1e12) > 20; }, 3000))
        << "polled with the camera still lost";

    // The camera comes back: the link goes on.
    ASSERT_TRUE(app.camera(QStringLiteral("fail-reconnect 0 0")).startsWith(QLatin1String("ok")));
    const QString backLine = mmtest::uiText(656, 0).section(QStringLiteral("\\"), 0, 0);
    mmtest::Appliance::Record backRecord;
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(backLine)), 5000, &backRecord));
    EXPECT_EQ(backRecord.type, QStringLiteral("info"));
    EXPECT_EQ(rowsMatching(app, silenceRow), 1) << "said once";
}

// ---- Withheld outputs that a kill -9 must not end ----
// Each case holds an output for a reason the operator or the cycle has not ended, kills the
// appliance and starts it again on the same folder, and reads every word of the restarted
// appliance from its first frame on.
// Detection stopped with "stop cuts the mould": the operator turns "Output 1 initial state" on the
// I/O page (behind the factory code) and confirms with YES. The board holds at once the level the
// new polarity gives for the cut, not the old level, which now means closing allowed.
TEST_F(HeldE2e, AnOutputPolarityConfirmedWhileTheMouldIsCutIsSentAtOnce)
{
    double t0 = 0;
    Word cut{};
    ASSERT_NO_FATAL_FAILURE(stopCuttingTheMould([](WizardPara& p) {
        p.showFactoryParam = 1;  // the outputs' initial states are on the page
    }, &t0, &cut));
    const int before = app.board().state().outputs;
    ASSERT_EQ((before ^ inverted) & 1, 1) << "the board holds the cut";

    // The settings' input/output page; the dialog and its page lie at (60, 65).
    const QString shot = app.path(QStringLiteral("polarity.png"));
    auto menuShown = [](const QImage& s) { return s.pixel(1700, 140) == qRgb(50, 47, 47); };
    const QPoint output1(60 + 765 + 65, 65 + 406 + 25);  // "Output 1 initial state", a white list
    auto ioPage = [&](const QImage& s) { return s.pixelColor(output1.x() + 30, output1.y() - 12).lightness() > 200; };
    auto asking = [](const QImage& s) { return s.pixelColor(1000, 450).lightness() > 200; };  // the code's field
    if (!app.waitForScreen(shot, menuShown, 1000))
        ASSERT_TRUE(tapAt(kCameraView));
    ASSERT_TRUE(app.waitForScreen(shot, menuShown, 5000)) << "the side menu: see " << shot.toStdString();
    ASSERT_TRUE(tapAt(kSettings));
    bool onIOPage = false;
    for (int attempt = 0; attempt < 4 && !onIOPage; ++attempt) {
        ASSERT_TRUE(app.tap(60 + 945 + 105, 65 + 845 + 45, 300));  // the input/output page's tab
        if (!app.waitForScreen(shot, [&](const QImage& s) { return asking(s) || ioPage(s); }, 5000))
            continue;
        QString why;
        if (asking(QImage(shot)) && !mmtest::typeOnShuffledKeypad(app, QStringLiteral("6294"), &why)) {
            std::printf("%s\n", qPrintable(why));
            app.tap(1125, 624, 150);  // Cancel, and again
            continue;
        }
        onIOPage = app.waitForScreen(shot, ioPage, 5000);
    }
    ASSERT_TRUE(onIOPage) << "the input/output page: see " << shot.toStdString();
    ASSERT_TRUE(tapAt(output1));  // its list opens
    ASSERT_TRUE(app.keys({QStringLiteral("Down"), QStringLiteral("Return")}));
    QThread::msleep(300);
    const double asked = boardNow(app);
    ASSERT_TRUE(tapAt(kDialogConfirm));
    ASSERT_TRUE(tapAt(kQuestionYes));
    Word told{};
    const bool sent = waitForWord(app, asked, [&](int w) { return (w & 1) != (before & 1); }, &told, 5000);
    const int after = app.board().state().outputs;
    std::printf("polarity of output 1 confirmed: held 0x%03x before, 0x%03x after; the new level sent %.2f s after the Confirm\n",
                before, after, sent ? told.t - asked : -1.0);
    EXPECT_TRUE(sent) << "no word with the new level of output 1: " << wordTrace(outputWords(app), t0, 0).toStdString();
    EXPECT_EQ(after & 1, (before & 1) ^ 1) << "the board keeps the old level, under the new polarity closing allowed";
    EXPECT_EQ(after & ~1, before & ~1) << "the other outputs keep their levels";
    if (!sent)
        return;
    inverted ^= 1;  // the words from here on, read with the new polarity
    expectHeldFor(told.t, 1.0, 0b001, "the cut, read with the new polarity", told.t);
}

class KeptE2e : public HeldE2e {
protected:
    // Kills the appliance once the kept file holds `kept` (when named), starts it again and waits
    // for its first frame to the board; from board time *t1 on, the restarted appliance's words.
    void restart(double* t1, double* spoke, const char* kept = nullptr)
    {
        if (kept)
            ASSERT_TRUE(keptHolds(kept)) << "kept: " << kept;
        app.stop();
        *t1 = boardNow(app);
        ASSERT_TRUE(app.start()) << app.output().toStdString();
        ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
        ASSERT_TRUE(mmtest::waitUntil([&] {
            for (const mmtest::BoardSim::Entry& e : app.board().log()) {
                if (e.t >= *t1 && e.dir == QLatin1String("host>")) {
                    *spoke = e.t;
                    return true;
                }
            }
            return false;
        }, 10000)) << "the restarted appliance asks the board";
    }
    bool hasRecord(int row, const QString& arg = QString(), const char* type = nullptr)
    {
        const QString text = arg.isNull() ? mmtest::uiText(row, 0) : mmtest::uiText(row, 0).arg(arg);
        return app.waitForRecord(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(text) + "$"), 5000) &&
               (!type || [&] {
                   for (const mmtest::Appliance::Record& r : app.records())
                       if (r.remarks == text)
                           return r.type == QLatin1String(type);
                   return false;
               }());
    }
};

// An NG waiting for its automatic re-check (one re-check after 3 s), the part still in the mould:
// killed during the wait, the restarted appliance holds the mould from its first word and runs
// the re-check again; the part taken out meanwhile, its OK releases and the kept wait goes.
TEST_F(KeptE2e, AnNgWaitingForItsReCheckAtAKillWaitsAgainAfterTheStart)
{
    prepare([](WizardPara& p) {
        mouldOnly(p);
        p.reCheckNum[1] = 1;
        p.reCheckDelay = 30;
    });
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    const double t0 = boardNow(app);
    trigger(true);
    Word cut{};
    ASSERT_TRUE(waitMasked(t0, 1, 1, &cut));
    double t1 = 0, spoke = 0;
    ASSERT_NO_FATAL_FAILURE(restart(&t1, &spoke, "recheck"));
    // The re-check comes 3 s after the restarted cycle's first pass, which follows the first word.
    expectHeldFor(t1, spoke - t1 + 2.0, 0b001, "the restart released the NG waiting for its re-check", t1);
    EXPECT_EQ((app.board().state().outputs ^ inverted) & 1, 1) << "what the board holds after the first words";
    EXPECT_TRUE(hasRecord(withholdrows::kRowReCheckRestored, runLine(1), "run")) << "the row of the kept wait";
    Word released{};
    EXPECT_TRUE(waitMasked(t1, 1, 0, &released, 10000)) << "the re-check ran again: "
                                                       << wordTrace(outputWords(app), t1, inverted).toStdString();
    printTrace("restarted during a re-check wait", t1);
    EXPECT_TRUE(keptGone());
}

// The production limit's box is open: killed, the restarted appliance holds the cut and the alarm
// from its first word, says so in a row, shows the box; its Confirm releases.
TEST_F(KeptE2e, TheProductionLimitAtAKillComesBackWithItsBox)
{
    double t0 = 0;
    Word limit{};
    ASSERT_NO_FATAL_FAILURE(reachTheLimit([](WizardPara&) {}, &t0, &limit));
    double t1 = 0, spoke = 0;
    ASSERT_NO_FATAL_FAILURE(restart(&t1, &spoke, "limit"));
    expectHeldFor(t1, spoke - t1 + 2.0, 0b101, "the restart released the production limit", t1);
    EXPECT_TRUE(hasRecord(withholdrows::kRowLimitRestored, QString(), "run"));
    // Under the box the machine signals its mould stage and holds it, and the board is unplugged:
    // the edge starts nothing, the cycle's passes go on and keep the link asking, so the silence
    // is said, and the board plugged again is told the limit's cut and alarm.
    const double edgeAt = boardNow(app);
    ASSERT_TRUE(app.triggerInput(0, 300));
    ASSERT_TRUE(app.board().ok(QStringLiteral("set 0 1")));
    ASSERT_TRUE(app.board().ok(QStringLiteral("unplug")));
    const QRegularExpression lossRow(QStringLiteral("^") + QRegularExpression::escape(mmtest::uiText(RiZuDovezo::kRowBoardSilent, 0)) + "$");
    EXPECT_TRUE(app.waitForRecord(lossRow, 20000)) << "the silence under the box";
    const double plugged = monotonicNow();
    ASSERT_TRUE(app.board().ok(QStringLiteral("plug")));
    Word told{};
    EXPECT_TRUE(waitMasked(plugged, 0b101, 0b101, &told, 3000)) << "the plugged board told the limit: "
                                                               << wordTrace(outputWords(app), t1, inverted).toStdString();
    ASSERT_TRUE(app.board().ok(QStringLiteral("set 0 0")));
    std::printf("the replug under the box took %.1f s\n", boardNow(app) - edgeAt);
    const double t2 = boardNow(app);
    ASSERT_TRUE(tapAt(kBoxConfirm));
    Word released{};
    EXPECT_TRUE(waitMasked(t2, 0b101, 0, &released)) << "the box is there and its Confirm releases: "
                                                     << wordTrace(outputWords(app), t1, inverted).toStdString();
    EXPECT_TRUE(keptGone());
}

// Stopped with "stop cuts the mould": the restarted appliance comes up stopped, the mould cut; a
// trigger runs nothing; the operator's start ends it.
TEST_F(KeptE2e, AStopThatCutsTheMouldAtAKillComesBackStopped)
{
    double t0 = 0;
    Word cut{};
    ASSERT_NO_FATAL_FAILURE(stopCuttingTheMould([](WizardPara&) {}, &t0, &cut));
    double t1 = 0, spoke = 0;
    ASSERT_NO_FATAL_FAILURE(restart(&t1, &spoke, "stop"));
    EXPECT_TRUE(hasRecord(withholdrows::kRowStopRestored, QString(), "operate"));
    trigger(false);  // stopped: no cycle releases
    expectHeldFor(t1, spoke - t1 + 2.0, 0b001, "the restart ended the stop's cut", t1);
    EXPECT_EQ(jpgCount(app.path("alarmimage/camera1/detect2/OK")), 0) << "nothing judged while stopped";
}

// Killed while the operator checks new templates (after their capture, before End Set): the
// restarted appliance holds the mould from its first word, says so and opens the check again; an
// OK cycle and End Set then release it.
TEST_F(KeptE2e, ATemplateCheckAtAKillIsAskedAgainWithTheMouldCut)
{
    double t0 = 0;
    Word cut{};
    ASSERT_NO_FATAL_FAILURE(captureForTheCheck(mouldOnly, &t0, &cut));
    double t1 = 0, spoke = 0;
    ASSERT_NO_FATAL_FAILURE(restart(&t1, &spoke, "check"));
    expectHeldFor(t1, spoke - t1 + 2.0, 0b001, "the restart ended the template check unchecked", t1);
    EXPECT_EQ((app.board().state().outputs ^ inverted) & 1, 1) << "what the board holds after the first words";
    EXPECT_TRUE(hasRecord(withholdrows::kRowCheckRestored, QString(), "run")) << "the row of the kept check";
    const double t2 = boardNow(app);
    trigger(false);
    expectHeldFor(t2, 1.0, 0b001, "a cycle during the restored check released before End Set", t1);
    ASSERT_TRUE(tapAt(kEndSet));
    ASSERT_TRUE(tapAt(kSaveYes));
    Word released{};
    EXPECT_TRUE(waitMasked(t2, 1, 0, &released, 5000)) << "End Set of the asked check releases: "
                                                      << wordTrace(outputWords(app), t1, inverted).toStdString();
    printTrace("restarted during the template check", t1);
    EXPECT_TRUE(keptGone());
}

// Killed while a detection is under way: the machine's mould stage is on, the trigger read and the
// mould cut, the detection's delay (2 s) still counting. Started again with the input still on,
// the restarted appliance holds the mould from its first word: it reads the board's inputs, takes
// the stage as the trigger it is and judges the mould again; its OK releases. Killed again with
// the stage over, the start's hold ends once the inputs are read: nothing is under way.
TEST_F(KeptE2e, ADetectionUnderWayAtAKillIsHeldFromTheFirstWordAndJudgedAgain)
{
    prepare([](WizardPara& p) {
        mouldOnly(p);
        p.trigInDelay[1] = 20;
    });
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    ASSERT_TRUE(app.selectFrame(0, 0));
    const double t0 = boardNow(app);
    ASSERT_TRUE(app.board().ok(QStringLiteral("set 0 1")));
    Word cut{};
    ASSERT_TRUE(waitMasked(t0, 1, 1, &cut)) << "the trigger's cut";
    double t1 = 0, spoke = 0;
    ASSERT_NO_FATAL_FAILURE(restart(&t1, &spoke));
    // The restarted detection judges 2 s after its first pass, which follows the first word.
    expectHeldFor(t1, spoke - t1 + 1.0, 0b001, "the restart released a detection under way", t1);
    EXPECT_EQ((app.board().state().outputs ^ inverted) & 1, 1) << "what the board holds after the first words";
    Word released{};
    ASSERT_TRUE(waitMasked(t1, 1, 0, &released, 10000)) << "the detection was judged again: "
                                                       << wordTrace(outputWords(app), t1, inverted).toStdString();
    EXPECT_GE(released.t - spoke, 1.5) << "released before the restarted detection's delay ended";
    EXPECT_TRUE(mmtest::waitUntil([&] { return app.countIni("list_allcyclenum").toStringList().value(0) == "1"; }, 5000))
        << "the mould judged once, after the restart";
    printTrace("restarted during a detection", t1);

    // The stage over, killed and started again: held from the first word until the inputs are read.
    ASSERT_TRUE(app.board().ok(QStringLiteral("set 0 0")));
    double t2 = 0;
    ASSERT_NO_FATAL_FAILURE(restart(&t2, &spoke));
    Word idle{};
    ASSERT_TRUE(waitMasked(t2, 1, 0, &idle, 5000)) << wordTrace(outputWords(app), t2, inverted).toStdString();
    EXPECT_LT(idle.t - spoke, 3.0) << "no stage on: released once the inputs are read";
    printTrace("restarted with no stage on", t2);
}

// The door is opened while the operator checks new templates after an NG cycle: the NG's alarm
// stays; leaving the check latches it with its alarm. In both polarities of the alarm output.
class CheckDoorE2e : public HeldE2e, public ::testing::WithParamInterface<int> {};

TEST_P(CheckDoorE2e, TheDoorLeavesTheAlarmOfAnNgJudgedDuringTheTemplateCheck)
{
    app.options.boardInputs = 0b10;  // the door is closed
    const int alarmInverted = GetParam();
    double t0 = 0;
    Word cut{};
    ASSERT_NO_FATAL_FAILURE(captureForTheCheck([&](WizardPara& p) {
        mouldOnly(p);
        p.outInitState[2] = alarmInverted;
    }, &t0, &cut));
    trigger(true);
    Word ng{};
    ASSERT_TRUE(waitMasked(cut.t, 0b101, 0b101, &ng, 5000)) << "the NG's alarm: " << wordTrace(outputWords(app), t0, inverted).toStdString();
    const double opened = boardNow(app);
    ASSERT_TRUE(app.board().ok(QStringLiteral("set 1 0")));
    ASSERT_TRUE(boardAnswered(app, 1, false, opened));
    expectHeldFor(opened, 1.0, 0b101, "the door ended the alarm of the check's NG", t0);
    ASSERT_TRUE(app.board().ok(QStringLiteral("set 1 1")));
    const double t1 = boardNow(app);
    ASSERT_TRUE(tapAt(kEndSet));
    ASSERT_TRUE(tapAt(kSaveYes));
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(runLine(1)) + "$"), 5000))
        << "the NG latched when the check ended";
    expectHeldFor(t1, 2.0, 0b101, "the latch made at End Set without its alarm", t0);
    EXPECT_EQ((app.board().state().outputs ^ inverted) & 0b101, 0b101) << "what the board holds";
}

INSTANTIATE_TEST_SUITE_P(Held, CheckDoorE2e, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param ? "InvertedAlarmOutput" : "AlarmOutput");
                         });

// The latch cannot be kept (something stands where its file goes): the operator is told at once,
// by a box and an operation-log row, and the board holds the latch all the same.
TEST_F(KeptE2e, ALatchThatCannotBeKeptIsToldAtOnce)
{
    prepare(mouldOnly);
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    ASSERT_TRUE(QDir().mkpath(app.path(QStringLiteral("nglatch.json/in-the-way"))));
    const double t0 = boardNow(app);
    trigger(true);
    Word latch{};
    ASSERT_TRUE(waitMasked(t0, 0b101, 0b101, &latch));
    mmtest::Appliance::Record told;
    const QString first = mmtest::uiText(withholdrows::kRowNotKept, 0).section(QStringLiteral("%1"), 0, 0);
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(first)), 5000, &told))
        << "the row";
    EXPECT_EQ(told.type, QStringLiteral("info"));
    EXPECT_TRUE(app.waitForLog(QRegularExpression(QStringLiteral("could not be kept in nglatch.json")), 3000));
    const QString gallery = mmtest::galleryDir();
    QDir().mkpath(gallery);
    EXPECT_TRUE(app.screenshot(gallery + QStringLiteral("/appliance-latch-not-kept.png")));  // the box, for looking at
    expectHeldFor(latch.t, 1.0, 0b101, "the unkept latch released", t0);
}

} // namespace
