// External triggering through the real binary: two cameras take their pictures at the machine's
// signal (a "select" on the simulated camera is a trigger it took; a camera left out missed it),
// and the set of their frames starts the cycle. Read at the board: a set that every camera
// delivered into is judged as a trigger on input 0 is; a camera that misses its trigger is NG
// for that cycle with its reason, and its older frame never completes the set of a later trigger.
#include "cyclefixture.h"

#include "core/judgementrows.h"
#include "core/judgeablerows.h"
#include "core/storedrows.h"
#include "params/wizardpara.h"
#include "support/gallery.h"
#include "support/screenstates.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using cyclee2e::boardNow;
using cyclee2e::outputWords;
using cyclee2e::Word;

constexpr int kTriggerClean = 0, kTriggerPartLeft = 1;
constexpr QPoint kSideMenuAt{400, 400};      // a camera view: the side menu opens
constexpr QPoint kMouldSnapshot{1800, 518};  // its "模具抓拍" (mould snapshot), below "区域设置"
constexpr int kTriggerRowMould = 264;  // "Mold"

QString zhRow(int row) { return mmtest::uiText(row, 0); }

class ExternalTriggerE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        bool ok = false;
        inverted = cyclee2e::prepareCameras(app, 2, [](WizardPara& p) {
            p.isDetectProd = 0;  // the mould detection alone, 0.3 s after the set
            p.isDetectEnabled[0] = 0;
            p.externalTrig = 1;
            p.showSnapshot = 1;  // the side menu's manual snapshots
        }, &ok);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(app.start()) << app.output().toStdString();
        // The machine finds the appliance at rest: the start's hold is over and closing allowed
        // again before the first trigger, whose cut is then a word of its own.
        ASSERT_TRUE(mmtest::waitUntil([&] {
            const QList<Word> words = outputs(0);
            return !words.isEmpty() && !(words.last().word & 1);
        }, 10000)) << "the start's cut never ended";
    }

    // Output words as active outputs after board time `since`: bit n set while output n withholds.
    QList<Word> outputs(double since)
    {
        QList<Word> out;
        for (Word w : outputWords(app)) {
            w.word ^= inverted;
            if (w.t >= since)
                out << w;
        }
        return out;
    }

    // The words since `since`: whether the mould was cut and then released (closing allowed
    // again), whether the alarm came, and the words as text.
    void read(double since, bool* cut, bool* released, bool* alarm, QString* words)
    {
        *cut = *released = *alarm = false;
        words->clear();
        for (const Word& w : outputs(since)) {
            *words += QStringLiteral(" [+%1 0x%2]").arg(w.t - since, 0, 'f', 3).arg(w.word, 3, 16, QLatin1Char('0'));
            *released = *released || (*cut && !(w.word & 1));
            *cut = *cut || (w.word & 1);
            *alarm = *alarm || (w.word & 4);
        }
    }

    // The frames of one trigger: each camera in `frames` takes its picture (camera index, frame),
    // once the appliance has taken in the one before.
    void trigger(std::initializer_list<std::pair<int, int>> frames)
    {
        for (const auto& f : frames)
            ASSERT_TRUE(app.selectFrame(f.second, f.first)) << "camera " << f.first;
    }

    // Waits until the words since `since` show a release or an alarm, or timeoutMs passed.
    void settle(double since, int timeoutMs, bool* cut, bool* released, bool* alarm, QString* words)
    {
        QElapsedTimer t;
        t.start();
        do {
            read(since, cut, released, alarm, words);
            if (*released || *alarm)
                return;
            QThread::msleep(50);
        } while (t.elapsed() < timeoutMs);
    }

    mmtest::Appliance app;
    int inverted = 0;
};

TEST_F(ExternalTriggerE2e, ACameraThatMissesItsTriggerIsNgAndItsOlderFrameNeverCompletesALaterSet)
{
    bool cut = false, released = false, alarm = false;
    QString words;

    // The fair scene: both cameras take the clean mould at the trigger: OK, closing released.
    double t0 = boardNow(app);
    trigger({{0, kTriggerClean}, {1, kTriggerClean}});
    settle(t0, 8000, &cut, &released, &alarm, &words);
    std::printf("both cameras, the clean mould:%s\n", words.toStdString().c_str());
    ASSERT_TRUE(cut && released && !alarm) << "the whole set of a clean mould is OK:" << words.toStdString();

    // Cycle N: camera 2 misses its trigger. Cycle N+1, once N has been answered (at most the
    // machine's cycle of 3 s later): camera 1 misses its trigger while a part is left in its view
    // (it never shows it); camera 2 takes the clean mould. Camera 1's frame of cycle N must not
    // make a set with camera 2's frame of N+1.
    t0 = boardNow(app);
    trigger({{0, kTriggerClean}});
    settle(t0, 3000, &cut, &released, &alarm, &words);
    const double n1 = boardNow(app);
    trigger({{1, kTriggerClean}});
    settle(t0, 4000, &cut, &released, &alarm, &words);
    // Whatever the set of N+1 would bring comes within a second of its frames: read on that long.
    mmtest::waitUntil([&] { return boardNow(app) - n1 > 2.0; }, 5000);
    read(t0, &cut, &released, &alarm, &words);
    std::printf("camera 2 missed cycle N, camera 1 missed cycle N+1:%s\n", words.toStdString().c_str());
    EXPECT_TRUE(cut) << "no cut:" << words.toStdString();
    EXPECT_FALSE(released) << "a release on frames of another cycle:" << words.toStdString();
    EXPECT_TRUE(alarm) << "no NG:" << words.toStdString();
    const QString row = zhRow(judgementrows::kRowNotJudged).arg(2).arg(zhRow(kTriggerRowMould), zhRow(judgeablerows::kRowMissedTrigger).arg(2));
    EXPECT_TRUE(app.waitForRecord(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(row)), 5000))
        << row.toStdString();

    // The camera that missed says so on its view, with the age of the picture it shows (orange
    // lines under the result mark, in the right half of the screen); the other one has none.
    const QString png = app.path(QStringLiteral("appliance-missed-trigger.png"));
    EXPECT_TRUE(app.waitForScreen(png, [](const QImage& s) {
        return mmtest::colourShare(s, QRect(960, 150, 960, 300), qRgb(255, 153, 0)) > 0.002;
    })) << png.toStdString();
    mmtest::keepInGallery(png, QStringLiteral("appliance-missed-trigger.png"));
}

// The machine's trigger is the only picture a camera takes under external triggering: the mould
// snapshot has none of its own. It judges nothing and says so, with a row: never the pictures of
// the last trigger, however old, on which a part left since would be released.
TEST_F(ExternalTriggerE2e, AMouldSnapshotWithoutAPictureOfItsOwnJudgesNothingAndSaysWhy)
{
    bool cut = false, released = false, alarm = false;
    QString words;
    double t0 = boardNow(app);
    trigger({{0, kTriggerClean}, {1, kTriggerClean}});
    settle(t0, 8000, &cut, &released, &alarm, &words);
    ASSERT_TRUE(cut && released && !alarm) << "the whole set of a clean mould is OK:" << words.toStdString();

    // A part is left in the mould; no trigger comes. The operator asks for a snapshot of the mould.
    const QString shot = app.path(QStringLiteral("snapshot.png"));
    ASSERT_TRUE(mmtest::tapUntilShown(app, kSideMenuAt, shot, mmtest::sideMenuShown)) << "the side menu";
    const double pressed = boardNow(app);
    // The operator reads why in a message box.
    EXPECT_TRUE(mmtest::tapUntilShown(app, kMouldSnapshot, shot, mmtest::messageShown)) << shot.toStdString();
    const QString row = zhRow(storedrows::kRowManualNoPicture);
    const bool told = app.waitForRecord(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(row)), 8000);
    mmtest::waitUntil([&] { return boardNow(app) - pressed > 2.0; }, 5000);
    read(pressed, &cut, &released, &alarm, &words);
    std::printf("the mould snapshot under external triggering: words after the press:%s\n", words.toStdString().c_str());
    EXPECT_TRUE(told) << row.toStdString();
    EXPECT_TRUE(words.isEmpty()) << "nothing is judged, nothing changes at the board:" << words.toStdString();
    mmtest::keepInGallery(shot, QStringLiteral("appliance-snapshot-under-external-trigger.png"));
}

}  // namespace
