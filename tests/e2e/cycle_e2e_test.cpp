// The inspection cycle through the real binary: trigger pulses on the simulated board, OK and NG
// frames chosen on the simulated camera, outputs read from the frames the appliance sends to the
// board, images, the operation log and count.ini read from the program folder.
#include "support/appliance.h"
#include "support/testsupport.h"

#include "camview/cammerwidget.h"
#include "camview/parametersets.h"
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "params/cammersingleton.h"
#include "params/wizardpara.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int kW = 640, kH = 480;

// The mould scene the template shows, and the same with a part left in the ROI.
cv::Mat scene(bool partLeft)
{
    cv::Mat m(kH, kW, CV_8UC1);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            m.at<uchar>(y, x) = uchar(40 + (x * 3 + y * 2) % 60);
    cv::rectangle(m, cv::Rect(60, 60, 120, 90), cv::Scalar(200), cv::FILLED);
    cv::circle(m, cv::Point(500, 360), 50, cv::Scalar(10), cv::FILLED);
    if (partLeft)
        cv::rectangle(m, cv::Rect(260, 150, 90, 80), cv::Scalar(255), cv::FILLED);
    return m;
}

void writeGreyBmp(const QString& path, const cv::Mat& m)
{
    QImage img(m.cols, m.rows, QImage::Format_Indexed8);
    img.setColorTable(RiZuDovezo::grayColors());
    for (int y = 0; y < m.rows; ++y)
        std::memcpy(img.scanLine(y), m.ptr(y), size_t(m.cols));
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(img.save(path)) << path.toStdString();
}

// Output words the appliance sent to the board (command 1), with the board's time.
struct Word {
    double t;
    int word;
};

QList<Word> outputWords(mmtest::Appliance& app)
{
    QList<Word> out;
    for (const mmtest::BoardSim::Entry& e : app.board().log()) {
        if (e.dir == QLatin1String("host>") && e.bytes.size() == 6 && uchar(e.bytes[1]) == 1)
            out << Word{e.t, uchar(e.bytes[2]) | (uchar(e.bytes[3]) << 8)};
    }
    return out;
}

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

double boardNow(mmtest::Appliance& app)
{
    const QList<mmtest::BoardSim::Entry> log = app.board().log();
    return log.isEmpty() ? 0 : log.last().t;
}

int jpgCount(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("*.jpg")}, QDir::Files).size();
}

class CycleE2e : public ::testing::Test {
protected:
    // Lays the program folder: one camera of OK and NG frames (frame 0 OK, 1 NG, changed with
    // "select"), the OK frame as template of both detections, one ROI per detection over the spot
    // where a part is left, and the system parameters as `adjust` leaves them.
    void prepare(const std::function<void(WizardPara&)>& adjust)
    {
        const QString ok = app.path(QStringLiteral("ok.png")), ng = app.path(QStringLiteral("ng.png"));
        app.options.scenario = [ok, ng](QJsonObject& root) {
            QJsonArray cams = root.value(QStringLiteral("cameras")).toArray();
            QJsonObject c = cams.at(0).toObject();
            c[QStringLiteral("images")] = QJsonArray{ok, ng};
            c[QStringLiteral("width")] = kW;
            c[QStringLiteral("height")] = kH;
            c[QStringLiteral("advance")] = QStringLiteral("manual");
            cams[0] = c;
            root[QStringLiteral("cameras")] = cams;
        };
        app.prepare();
        ASSERT_TRUE(cv::imwrite(ok.toStdString(), scene(false)));
        ASSERT_TRUE(cv::imwrite(ng.toStdString(), scene(true)));
        for (int d = 1; d <= 2; ++d)
            writeGreyBmp(app.path(QStringLiteral("cammer1%1/template0.bmp").arg(d)), scene(false));

        const int savedW = gShowW, savedH = gShowH;
        gShowW = 1920;
        gShowH = 1080;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2eParam"));
            db.setDatabaseName(app.path(QStringLiteral("PARAM.db")));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            auto* para = new WizardPara;
            para->loadFrom(q);
            para->isDetectProd = 1;
            para->trigInDelay[0] = 3;
            para->trigInDelay[1] = 3;
            para->picNumOK = 50;
            para->picNumNG = 50;
            adjust(*para);
            inverted = 0;
            for (int o = 0; o < 9; ++o)
                inverted |= (para->outInitState[o] ? 1 : 0) << o;
            para->saveTo(q);

            CammerWidget view(0);
            view.setFrameGeometry(kW, kH, false);
            std::unique_ptr<CammerSingleton, ParameterSetDeleter> owned(newParameterSet(0, &view));
            CammerSingleton& set = *owned;
            for (int d = 0; d < 2; ++d) {
                set.roiCount[d] = 1;
                set.param3[d][0] = 3;
                set.param1[d][0] = 25;
                set.param2[d][0] = 100;
                set.roiType[d][0] = 0;
                set.shapeType[d][0] = CammerSingleton::ShapeRect;
                set.roiOutput[0] = 0;
                // Screen coordinates (3 screen pixels per image pixel across, 2.25 down).
                set.rect[d][0].rect = QRect(QPoint(3 * 230, int(2.25 * 120)), QPoint(3 * 380, int(2.25 * 260)));
            }
            set.saveTo(q);
            q = QSqlQuery();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("e2eParam"));
        gShowW = savedW;
        gShowH = savedH;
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
    // Product after P = 0.3 s, mould after P + M = 0.6 s.
    EXPECT_NEAR(ejection.t - cut.t, 0.3, 0.15);
    EXPECT_NEAR(closing.t - cut.t, 0.6, 0.15);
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
    ASSERT_TRUE(waitForOutputs(latch.t, [](int w) { return (w & 0b101) == 0; }, &release, 8000));
    EXPECT_NEAR(release.t - latch.t, 3.0, 0.25);
    // Nothing released the mould in between.
    for (const Word& w : outputs()) {
        if (w.t > latch.t && w.t < release.t)
            EXPECT_EQ(w.word & 0b101, 0b101) << w.t;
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
