// What releases mould closing (output 0), ejection (output 1) and the alarm (output 2): the rule
// every release follows, and the cycle's roads that must not release what no inspection earned
// (a lost camera, a template capture and what is judged while its templates are checked, the
// production limit, the safety door, a stop, a restart with an NG latched).
#include "cyclerig.h"

#include "core/globals.h"
#include "core/latestwriter.h"
#include "core/runmark.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QTimer>
#include <functional>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace {

using Earned = RiZuDovezo::Earned;

// Fails for every published word that makes an output of `mask` inactive after an earlier word
// had it active: a release.
void expectNoRelease(const QList<int>& words, int mask)
{
    int active = 0;
    for (int w : words) {
        EXPECT_EQ(active & ~w & mask, 0) << "released in 0x" << std::hex << w;
        active |= w & mask;
    }
}

// The rule: which causes release which output in which state. Every output starts active; the
// case's state is set, then releaseWhenEarned asked for outputs 0, 1 and 2.
TEST_F(CycleTest, AReleaseIsEarnedOnlyOutsideLossCaptureStopLatchAndLimit)
{
    struct Case {
        const char* name;
        std::function<void()> state;
        Earned why;
        bool released[3];  // outputs 0, 1, 2
    };
    auto lose = [this] { win->cameraWidgets[1]->cameraConnected = false; };
    auto staleFrame = [this] { ++win->cameraWidgets[1]->lossCount; };  // back, no frame since
    auto stopped = [this] { win->runState = 3; };
    auto latched = [this] { win->runState = 3; win->resultState = 2; };
    auto limit = [this] { win->productionAlarm = 1; };
    auto capture = [] { gFromTrain = 1; };
    auto nothing = [] {};
    const Case cases[] = {
        {"an OK, nothing in the way", nothing, Earned::JudgedOk, {true, true, true}},
        {"an OK with a camera lost", lose, Earned::JudgedOk, {false, false, true}},
        {"an OK on a frame from before a loss", staleFrame, Earned::JudgedOk, {false, false, true}},
        {"an OK while stopped", stopped, Earned::JudgedOk, {false, false, false}},
        {"an OK while latched", latched, Earned::JudgedOk, {false, false, false}},
        {"an OK while the limit box is open", limit, Earned::JudgedOk, {false, true, false}},
        {"an OK while captured templates wait", capture, Earned::JudgedOk, {false, true, true}},
        {"a pulse end while latched", latched, Earned::PulseEnd, {false, false, false}},
        {"a pulse end while the limit box is open", limit, Earned::PulseEnd, {false, true, false}},
        {"a pulse end while stopped", stopped, Earned::PulseEnd, {false, false, false}},
        {"the templates checked", capture, Earned::TemplatesChecked, {true, true, true}},
        {"the limit confirmed", limit, Earned::LimitConfirmed, {true, true, true}},
        {"the limit confirmed with a camera lost", [&] { limit(); lose(); }, Earned::LimitConfirmed,
         {false, false, true}},
        {"a start with a camera lost", lose, Earned::Start, {false, false, true}},
        {"a stop while the limit box is open", limit, Earned::Stop, {false, true, false}},
        {"a stop while captured templates wait", capture, Earned::Stop, {false, true, true}},
        {"the alarm silenced while latched", latched, Earned::AlarmSilenced, {false, false, true}},
        {"the door opened, nothing in the way", nothing, Earned::DoorOpened, {false, false, true}},
        {"the door opened while latched", latched, Earned::DoorOpened, {false, false, false}},
        {"the door opened while the limit box is open", limit, Earned::DoorOpened, {false, false, false}},
        {"the limit confirmed while stopped with the stop's mould cut", [&] { limit(); stopped(); para.stopClampWhenStop = 1; },
         Earned::LimitConfirmed, {false, true, true}},
        {"the limit confirmed while stopped without a mould cut", [&] { limit(); stopped(); para.stopClampWhenStop = 0; },
         Earned::LimitConfirmed, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(2);
        for (int n = 0; n < 3; ++n)
            port->IOSetOut(n, 1);
        c.state();
        for (int n = 0; n < 3; ++n) {
            EXPECT_EQ(win->releaseWhenEarned(n, c.why), c.released[n]) << "output " << n;
            EXPECT_EQ(outActive(n), !c.released[n]) << "output " << n;
        }
        gFromTrain = 0;
        TearDown();
        SetUp();
    }
}

// A camera lost while the mould's delay counts: its run judges NG without its frame, the mould
// and the alarm are held, and the loss is what the log says the NG was.
TEST_F(CycleTest, ACountdownEndingWithACameraLostJudgesNgOnTheOthersFramesOnly)
{
    mouldOnly(para);
    para.trigInDelay[1] = 5;
    build(2);
    pulse(0);
    ASSERT_TRUE(win->detectTimers[1]->isActive());
    EXPECT_TRUE(outActive(0));
    win->cameraWidgets[1]->cameraConnected = false;
    ++win->cameraWidgets[1]->lossCount;
    tickUntilRun(1);
    EXPECT_EQ(win->evaluations, (QList<QPair<int, int>>{{0, 1}})) << "the lost camera's old frame is not judged";
    EXPECT_EQ(win->resultState, 2);
    EXPECT_TRUE(outActive(0));
    EXPECT_TRUE(outActive(2));
    EXPECT_EQ(win->records, (QStringList{QStringLiteral("run|Camera 2 Mold not judged: camera 2 is lost"),
                                         QStringLiteral("run|Camera 2 Alarm")}));
    // Back, but without a new frame yet: the re-check of the latch still cannot release.
    win->cameraWidgets[1]->cameraConnected = true;
    win->ReCheck();
    EXPECT_EQ(win->resultState, 2);
    EXPECT_TRUE(outActive(0));
    // A frame taken since: judged, and its OK releases.
    win->cameraWidgets[1]->frameLossMark = win->cameraWidgets[1]->lossCount;
    win->ReCheck();
    EXPECT_EQ(win->resultState, 1);
    EXPECT_FALSE(outActive(0));
    EXPECT_FALSE(outActive(2));
}

// The pass that finds a camera lost cuts the mould, also after an OK released it.
TEST_F(CycleTest, ThePassCutsTheMouldThatAnOkReleasedOnceACameraIsLost)
{
    mouldOnly(para);
    build(2);
    pulse(0);
    ASSERT_FALSE(outActive(0));
    win->cameraWidgets[1]->cameraConnected = false;
    pass();
    EXPECT_TRUE(outActive(0));
    EXPECT_EQ(win->runTimer->interval(), 1000);
}

// The last capture of a resample: the mould is cut, CheckNG judges nothing, and only leaving the
// template check releases it.
TEST_F(CycleTest, ACaptureHoldsTheMouldUntilTheTemplatesAreChecked)
{
    mouldOnly(para);
    build(1);
    win->cameraWidgets[0]->retrainPending[1] = true;
    QDir().mkpath(win->cameraWidgets[0]->detectionFolder(1));
    win->triggerSource = 1;
    pulse(0);
    EXPECT_EQ(gFromTrain, 1) << "set before CheckNG runs";
    EXPECT_TRUE(outActive(0));
    EXPECT_TRUE(win->evaluations.isEmpty());
    // Cycles while the editor shows the new templates: judged by nobody, nothing released.
    pulse(0);
    EXPECT_TRUE(outActive(0));
    EXPECT_EQ(gAllNum[0].load(), 0);
    gFromTrain = 0;  // the editor's return
    win->BackTrain();
    EXPECT_FALSE(outActive(0));
}

// Pulse mode, production limit: the end of the last OK pulse ends the OK signal only; mould cut
// and alarm stay until the limit box is confirmed.
TEST_F(CycleTest, InPulseModeTheLimitOutlastsTheOkPulse)
{
    ASSERT_NO_FATAL_FAILURE(reachTheProductionLimit(1));
    EXPECT_EQ(activeOutputs() & 0b111, 0b111);
    ASSERT_TRUE(fire(win->notAllowCloseTimer));
    EXPECT_EQ(activeOutputs() & 0b111, 0b101);
}

// A stop while an automatic re-check waits for its delay: the re-check never runs, nothing is
// judged or counted, the stop's outputs stay.
TEST_F(CycleTest, AStopEndsThePendingReCheck)
{
    mouldOnly(para);
    para.reCheckNum[1] = 2;
    para.reCheckDelay = 50;
    para.stopClampWhenStop = 1;
    build();
    judge(0, {false, true});
    edge(0);
    pass();
    ASSERT_TRUE(win->reCheckTimer->isActive());
    win->StopDetect();
    EXPECT_FALSE(win->reCheckTimer->isActive());
    EXPECT_EQ(win->reCheckMode, 0);
    pass();
    fire(win->reCheckTimer);
    EXPECT_EQ(win->evaluations.size(), 1);
    EXPECT_EQ(gAllNum[0].load(), 0);
    EXPECT_TRUE(outActive(0));
}

// The OK that reaches the production limit: no published word lets the mould close, not even
// between the OK's release and the limit's cut.
TEST_F(CycleTest, TheLimitIsDecidedBeforeTheOkIsReleased)
{
    for (int pulseMode : {0, 1}) {
        SCOPED_TRACE(pulseMode);
        ASSERT_NO_FATAL_FAILURE(reachTheProductionLimit(pulseMode));
        EXPECT_EQ(activeOutputs() & 0b101, 0b101);
        expectNoRelease(words, 0b101);
        TearDown();
        SetUp();
    }
}

// The safety door's opening ends the alarm of a pulse, never that of a latch or of the production
// limit, in both polarities of the alarm output.
TEST_F(CycleTest, TheDoorEndsOnlyAPulsesAlarm)
{
    struct Case {
        const char* name;
        std::function<void()> raise;  // raises the alarm
        bool alarmAfter;
    };
    const Case cases[] = {
        {"the mould NG's close pulse", [this] { para.moldNgClosePulse = 1; para.clampPulse = 50; build(); judge(0, {false}); pulse(0); },
         false},
        {"a latched mould NG", [this] { build(); judge(0, {false}); pulse(0); }, true},
        {"the production limit", [this] { para.okMoldNum = 1; build(); pulse(0); }, true},
        {"an NG judged while new templates are checked",
         [this] {
             build();
             win->cameraWidgets[0]->retrainPending[1] = true;
             QDir().mkpath(win->cameraWidgets[0]->detectionFolder(1));
             win->triggerSource = 1;
             pulse(0);  // the capture
             judge(0, {false});
             pulse(0);
             tickUntilRun(1);
             ASSERT_EQ(gFromTrain, 1);
         },
         true},
    };
    for (int inverted : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (inverted ? ", inverted alarm output" : ""));
            mouldOnly(para);
            para.outInitState[2] = inverted;
            setInput(1, true);  // the door is closed
            c.raise();
            pass();
            auto alarm = [&] { return outActive(2) != bool(inverted); };
            ASSERT_TRUE(alarm());
            setInput(1, false);  // opened
            pass();
            EXPECT_TRUE(gisSafeDoorOpen);
            EXPECT_EQ(alarm(), c.alarmAfter);
            gisSafeDoorOpen = false;
            TearDown();
            SetUp();
        }
    }
}

// A template capture, then the operator looks at the new templates while cycles go on; what the
// engine judged meanwhile is judged when the operator leaves the check (BackTrain). A cycle right
// after the check is judged on the new templates and its OK allows closing.
struct CheckCase {
    const char* name;
    bool product;                 // the product detection too
    std::vector<std::vector<bool>> cycles;  // per cycle during the check: the verdicts, in run order
    bool cycleRunning;            // a cycle's mould run is still to come when the check ends
    bool released;                // output 0 released by the end of the check
    int latchedDetect;            // -1: no latch
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class TemplateCheck : public CycleTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(TemplateCheck, OnlyAnOkJudgedOnEveryCameraReleasesTheMouldAtTheEndOfTheCheck)
{
    const CheckCase& c = GetParam();
    if (!c.product)
        mouldOnly(para);
    para.trigInDelay[1] = c.cycleRunning ? 5 : 0;
    build(1);
    for (int d = c.product ? 0 : 1; d < 2; ++d) {
        win->cameraWidgets[0]->retrainPending[d] = true;
        QDir().mkpath(win->cameraWidgets[0]->detectionFolder(d));
    }
    win->triggerSource = 1;
    pulse(0);
    if (c.cycleRunning)
        tickUntilRun(1);
    ASSERT_EQ(gFromTrain, 1);
    ASSERT_TRUE(outActive(0));
    for (const std::vector<bool>& verdicts : c.cycles) {
        for (bool v : verdicts)
            judge(0, {v});
        pulse(0);
        tickUntilRun(1);
    }
    if (c.cycleRunning)
        pulse(0);  // its mould run counts down
    ASSERT_TRUE(outActive(0)) << "nothing released during the check";
    words.clear();
    gFromTrain = 0;  // the editor's return
    win->BackTrain();
    EXPECT_EQ(!outActive(0), c.released);
    for (int w : words)
        EXPECT_TRUE(c.released || (w & 1)) << "published 0x" << std::hex << w;
    EXPECT_EQ(win->resultState == 2, c.latchedDetect >= 0);
    if (c.latchedDetect >= 0) {
        EXPECT_EQ(win->currentDetect, c.latchedDetect);
        EXPECT_EQ(win->records.value(win->records.size() - 1), QStringLiteral("run|Camera 1 Alarm"));
        EXPECT_TRUE(outActive(2));
    }
    if (c.cycleRunning) {
        // The cycle's own mould run judges and releases.
        tickUntilRun(1);
        EXPECT_FALSE(outActive(0));
    }
    if (c.released) {
        // The machine's next cycle comes while the check's result is still shown, before the end
        // of the display would train the new templates: they are trained before the engine judges
        // it, and its clean mould allows closing at once.
        ASSERT_TRUE(win->showTimer->isActive());
        words.clear();
        win->untrained.clear();
        pulse(0);
        EXPECT_EQ(win->untrained.size(), c.product ? 2 : 1);
        EXPECT_FALSE(win->untrained.contains(true)) << "judged before the new templates were trained";
        ASSERT_FALSE(words.isEmpty());
        EXPECT_TRUE(words.first() & 1) << "the cycle's start cuts the mould";
        EXPECT_FALSE(outActive(0)) << "the clean mould's OK allows closing";
        EXPECT_FALSE(gisReTrain);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Release, TemplateCheck,
    ::testing::Values(CheckCase{"mould only, an NG cycle", false, {{false}}, false, false, 1},
                      CheckCase{"mould only, an NG then an OK cycle", false, {{false}, {true}}, false, true, -1},
                      CheckCase{"product and mould, both NG", true, {{false, false}}, false, false, 0},
                      CheckCase{"product NG, mould OK", true, {{false, true}}, false, false, 0},
                      CheckCase{"product and mould OK", true, {{true, true}}, false, true, -1},
                      CheckCase{"no cycle during the check", false, {}, false, true, -1},
                      CheckCase{"a cycle under way", false, {}, true, false, -1}),
    [](const ::testing::TestParamInfo<CheckCase>& i) {
        std::string n;
        for (const char* p = i.param.name; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                n += *p;
        return n;
    });

// "Camera sampling separately", two cameras: camera 2 takes its templates in the cycle in which
// camera 1 is judged NG. The capture does not wipe camera 1's NG: mould cut and alarm stay, and
// leaving the template check latches it.
TEST_F(CycleTest, ACaptureOfOneCameraKeepsTheOthersNg)
{
    mouldOnly(para);
    para.sampleSeparately = 1;
    build(2);
    win->cameraWidgets[1]->retrainPending[1] = true;
    QDir().mkpath(win->cameraWidgets[1]->detectionFolder(1));
    win->triggerSource = 1;
    judge(0, {false});
    pulse(0);
    ASSERT_EQ(gFromTrain, 1);
    EXPECT_FALSE(win->cameraWidgets[0]->allOk) << "camera 1's NG of this cycle";
    EXPECT_TRUE(outActive(0));
    EXPECT_TRUE(outActive(2)) << "its alarm";
    expectNoRelease(words, 0b101);
    gFromTrain = 0;
    win->BackTrain();
    EXPECT_EQ(win->resultState, 2);
    EXPECT_TRUE(outActive(0));
    EXPECT_TRUE(outActive(2));
    EXPECT_EQ(win->records.value(win->records.size() - 1), QStringLiteral("run|Camera 1 Alarm"));
}

// The latch in the program folder: its cut reaches the board first, then the file is written off
// the GUI thread (a slow disk never delays the alarm); its end is published first, then the file
// goes. The file as a restart reads it, once the writer is done with what it was handed:
QJsonObject keptLatch()
{
    EXPECT_TRUE(RiZuDovezo::waitCountsWritten());
    QFile f(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// ... and as the disk holds it now.
bool keptOnDisk()
{
    return QFile::exists(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
}

TEST_F(CycleTest, ALatchIsPublishedBeforeItIsKeptOnTheDiskAndReleasedBeforeItsFileGoes)
{
    mouldOnly(para);
    build(2);
    {
        KeptWriteHold slowDisk;
        judge(1, {false});
        pulse(0);
        ASSERT_EQ(win->resultState, 2);
        EXPECT_EQ(activeOutputs() & 0b101, 0b101) << "the NG's cut and alarm waited for the disk";
        EXPECT_FALSE(keptOnDisk());
    }
    EXPECT_EQ(keptLatch().value("detect"), QJsonValue(1));
    EXPECT_EQ(keptLatch().value("cameras"), QJsonValue(QJsonArray{1}));
    // A re-check that passes ends the latch, then its file.
    {
        KeptWriteHold slowDisk;
        win->ReCheck();
        EXPECT_EQ(win->resultState, 1);
        EXPECT_EQ(activeOutputs() & 0b101, 0) << "the release waited for the disk";
        EXPECT_TRUE(keptOnDisk()) << "the file went before the release was published";
    }
    EXPECT_TRUE(keptLatch().isEmpty());
    EXPECT_FALSE(keptOnDisk());
    // So does the operator's start.
    judge(0, {false});
    pulse(0);
    EXPECT_EQ(keptLatch().value("cameras"), QJsonValue(QJsonArray{0}));
    {
        KeptWriteHold slowDisk;
        win->StartDetect();
        EXPECT_EQ(activeOutputs() & 0b100, 0) << "the alarm's end waited for the disk";
        EXPECT_TRUE(keptOnDisk());
    }
    EXPECT_TRUE(keptLatch().isEmpty()) << QJsonDocument(keptLatch()).toJson().toStdString();
    EXPECT_FALSE(keptOnDisk());
}

// The latch names the result picture each NG camera was judged on, and a start-up that brings
// the latch back shows that picture on the camera's view in place of the live one (a latch kept
// through a restart showed "NG" over the live clean picture); where the picture was not kept
// (the writer keeps no NG pictures, or it was pruned), the live one, and no kept picture.
TEST_F(CycleTest, AKeptLatchShowsThePictureItWasJudgedOnAfterARestart)
{
    for (bool written : {true, false}) {
        SCOPED_TRACE(written ? "the picture kept" : "no picture kept");
        mouldOnly(para);
        build(2);
        judge(1, {false});
        pulse(0);
        ASSERT_EQ(win->resultState, 2);
        const QString named = keptLatch().value("pictures").toObject().value("1").toString();
        stru_saveImage job;
        for (const stru_saveImage& queued : images())
            if (queued.camera == 1 && !queued.isOk)
                job = queued;
        ASSERT_FALSE(job.image.isNull());
        // Named within the program folder (the test's current folder), which a restart reads from
        // wherever the folder lies.
        EXPECT_TRUE(QDir::isRelativePath(named)) << named.toStdString();
        EXPECT_EQ(QDir::current().absoluteFilePath(named), job.filePath());
        EXPECT_FALSE(keptLatch().value("pictures").toObject().contains("0")) << "camera 1 judged OK";
        // The writer's file, in a colour no camera of the rig sends.
        if (written) {
            ASSERT_TRUE(QDir().mkpath(job.dir));
            job.image.fill(QColor(0, 0, 255));
            ASSERT_TRUE(SaveImageWorker::writeJpeg(job));
        }
        // The restart.
        TearDown();
        SetUp();
        mouldOnly(para);
        build(2);
        ASSERT_TRUE(win->restoreKeptLatch());
        CammerWidget& view = *win->cameraWidgets[1];
        EXPECT_EQ(view.keptPicture.isNull(), !written);
        EXPECT_TRUE(win->cameraWidgets[0]->keptPicture.isNull());
        const QImage shown = view.grab().toImage();
        int blue = 0;
        for (int y = 0; y < shown.height(); y += 4)
            for (int x = 0; x < shown.width(); x += 4) {
                const QRgb c = shown.pixel(x, y);
                blue += qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60;
            }
        const int samples = ((shown.height() + 3) / 4) * ((shown.width() + 3) / 4);
        EXPECT_EQ(blue > samples / 2, written) << blue << " of " << samples << " samples blue";
        // The latch's end lets the live picture back.
        win->StartDetect();
        EXPECT_TRUE(view.keptPicture.isNull());
        QDir(job.dir).removeRecursively();
        TearDown();
        SetUp();
    }
}

// A start-up that finds a kept latch latches again: mould cut, alarm, the row; the file stays
// until the latch ends. A file that cannot be read holds every output and latches every camera of
// the first detection; none changes nothing.
TEST_F(CycleTest, AKeptLatchComesBackLatched)
{
    struct Case {
        const char* name;
        QByteArray file;    // empty: none
        bool latched;
        int detect;
        bool ng[2];
        const char* row;
    };
    const Case cases[] = {
        {"camera 2's mould NG", R"({"detect":1,"cameras":[1]})", true, 1, {false, true},
         "run|NG alarm kept through a restart: Camera 2 Alarm"},
        {"the product NG of both", R"({"detect":0,"cameras":[0,1]})", true, 0, {true, true},
         "run|NG alarm kept through a restart: Camera 1 Camera 2 Alarm"},
        {"damaged: every output held, the product (first) latched", "{\"detect\":1,\"came", true, 0, {true, true},
         "run|nglatch.json does not read as it was written (no JSON object): every output a detection can withhold is "
         "withheld: Camera 1 Camera 2 Alarm"},
        {"none", QByteArray(), false, 1, {false, false}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mouldOnly(para);
        para.isDetectEnabled[0] = 1;
        QFile::remove(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
        if (!c.file.isEmpty())
            mmtest::writeFile(QString::fromLatin1(RiZuDovezo::kKeptLatchFile), c.file);
        build(2);
        ASSERT_FALSE(outActive(0));
        EXPECT_EQ(win->restoreKeptLatch(), c.latched);
        EXPECT_EQ(win->resultState == 2, c.latched);
        EXPECT_EQ(outActive(0), c.latched);
        EXPECT_EQ(outActive(2), c.latched);
        EXPECT_EQ(outActive(1), c.latched && c.detect == 0);
        if (c.latched) {
            EXPECT_EQ(win->currentDetect, c.detect);
            EXPECT_EQ(win->runState, 3);
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ(!win->cameraWidgets[k]->allOk, c.ng[k]) << "camera " << k + 1;
            EXPECT_EQ(win->records, QStringList{QString::fromLatin1(c.row)});
            EXPECT_EQ(keptLatch().value("detect").toInt(-1), c.detect) << "kept until the latch ends";
        } else {
            EXPECT_TRUE(win->records.isEmpty());
        }
        TearDown();
        SetUp();
    }
}

// A kept file that does not read as its writer writes it (a flag as 1 or as a text, a key or a
// shape it never writes, nothing at all) may have held anything: every output a detection withholds
// stays withheld, the first detection latched on every camera, the mould's verdict pending behind
// it, and the operator told: a row in the operation log, another on the views.
TEST_F(CycleTest, AKeptFileThatDoesNotReadHoldsEveryOutputAndIsTold)
{
    const QByteArray files[] = {R"({"limit":1})", R"({"limit":"true"})", R"({"stop":1})", R"({"check":"true"})",
                                R"({"recheck":true})", R"({"recheck":{}})", R"({"foo":1})", "", "{}",
                                R"({"cycle":{"detect":1,"cameras":[0]}})"};
    for (const QByteArray& file : files) {
        SCOPED_TRACE(file.toStdString());
        para.stopClampWhenStop = 1;
        para.okMoldNum = 5;
        QFile::remove(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
        mmtest::writeFile(QString::fromLatin1(RiZuDovezo::kKeptLatchFile), file);
        build(2);
        ASSERT_EQ(activeOutputs() & 0b111, 0);
        EXPECT_TRUE(win->restoreKeptLatch());
        EXPECT_EQ(win->resultState, 2);
        EXPECT_EQ(win->currentDetect, 0) << "the product, first of the cycle";
        EXPECT_EQ(activeOutputs() & 0b111, 0b111) << "closing, ejection, the alarm";
        EXPECT_TRUE(!win->cameraWidgets[0]->allOk && !win->cameraWidgets[1]->allOk) << "every camera";
        EXPECT_NE(win->pendingCameras[1], 0u) << "the mould's verdict pending behind it";
        EXPECT_EQ(win->latchDoubtRow, 959);
        int told = 0;
        for (const QString& r : win->records)
            told += r.startsWith(QLatin1String("run|nglatch.json does not read as it was written ("));
        EXPECT_EQ(told, 1) << win->records.join(" / ").toStdString();
        // Kept as it is held now: the latch and the cycle behind it.
        const QJsonObject kept = keptLatch();
        EXPECT_EQ(kept.value("detect").toInt(-1), 0);
        EXPECT_EQ(kept.value("cameras"), QJsonValue(QJsonArray{0, 1}));
        EXPECT_EQ(kept.value("cycle").toObject().value("detects"), QJsonValue(QJsonArray{1}));
        TearDown();
        SetUp();
    }
}

// The cycle under way is kept whole once its trigger's word is out: every output it withholds and
// the detections that owe their verdicts (where outputs are pulses, the detection whose delay runs).
// A restart on a board powered off too (it holds nothing) brings all of it back: the first of them
// latched (or, where no NG latches, signalled NG), the others pending behind it.
TEST_F(CycleTest, TheCycleUnderWayIsKeptWholeAndComesBackWhole)
{
    struct Case {
        const char* name;
        std::function<void(WizardPara&)> set;
        QJsonArray outputs, detects;  // the kept cycle after the trigger
        int held;                     // active after the restart
        bool latched;
        int pendingBehind;            // the detection position left pending behind the latch (-1: none)
        int half = -1;                // two-colour: the mould half in use at the trigger (0: the right one)
    };
    const auto delays = [](WizardPara& p) {
        p.trigInDelay[0] = 20;
        p.trigInDelay[1] = 10;
    };
    const Case cases[] = {
        {"the product and the mould on one signal", delays, {0, 1}, {0, 1}, 0b111, true, 1},
        {"separate signals: the product's trigger", [&](WizardPara& p) { delays(p); p.separateSignal = 1; }, {1}, {0},
         0b111, true, 1},
        {"the mould alone", [&](WizardPara& p) { delays(p); mouldOnly(p); }, {0}, {1}, 0b101, true, -1},
        {"multi-detection, both outputs cut at the trigger",
         [&](WizardPara& p) {
             delays(p);
             p.sysFunc = 3;
             p.detectNum = 2;
             p.detectTrigGroupUsed[0] = p.detectTrigGroupUsed[1] = 0;
             p.trigGroupCutMode[0] = 0;
         },
         {0, 1}, {0, 1}, 0b111, true, 1},
        {"OK and NG pulses", [&](WizardPara& p) { delays(p); mouldOnly(p); p.okNgPulse = 1; p.clampPulse = 20; }, {}, {1},
         0b101, false, -1},
        {"two-colour, the right mould", [&](WizardPara& p) { delays(p); p.sysFunc = 1; p.isDetectEnabled[2] = p.isDetectEnabled[3] = 1; },
         {0, 1}, {2, 3}, 0b111, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
        c.set(para);
        build();
        if (c.half >= 0)
            win->halfSelect = c.half;
        pulse(0);
        settle();
        const QJsonObject cycle = keptLatch().value("cycle").toObject();
        EXPECT_EQ(cycle.value("outputs").toArray(), c.outputs);
        EXPECT_EQ(cycle.value("detects").toArray(), c.detects);
        // The restart, on a board that holds nothing.
        TearDown();
        SetUp();
        c.set(para);
        build();
        win->holdUntilInputsRead();
        win->restoreKeptLatch();
        IOThread reply;
        {
            QMutexLocker lock(pMutexIO);
            reply.heldAtStart = 0;
        }
        port->ioThread = &reply;
        win->latchWhatTheBoardHeld();
        port->ioThread = nullptr;
        port->setWithhold(boardout::Reason::InputsUnread, 0);
        EXPECT_EQ(activeOutputs() & 0b111, c.held) << "0x" << std::hex << activeOutputs();
        EXPECT_EQ(win->resultState == 2, c.latched);
        EXPECT_EQ(win->currentDetect, c.detects.first().toInt());
        if (c.half >= 0)
            EXPECT_EQ(win->halfSelect, c.half) << "its re-check judges the half it was latched on";
        for (int pos = 0; pos < 2; ++pos)
            EXPECT_EQ(win->pendingCameras[pos] != 0, pos == c.pendingBehind) << "detection " << pos;
        settle();
        TearDown();
        SetUp();
    }
}

// A mould latch a restart brought back, with the product left pending behind it (kept under way,
// or the board allowing closing while the program was down, so the machine may have opened the
// mould under the latch): the operator's release frees closing and the alarm as it does without a
// restart, and judges that product at once: ejection waits for its verdict and no longer.
TEST_F(CycleTest, ReleasingARestoredMouldLatchJudgesTheProductPendingBehindIt)
{
    struct Case {
        const char* name;
        QByteArray file;
        int board;         // what the board held before the start spoke
        bool productOk;    // the verdict of the product judged after the release
        int held;          // active after the restart
        int released;      // active once the release's verdict is in
        int settled;       // active after the product's verdict (no product judged: as released)
        bool productJudged;
    };
    const Case cases[] = {
        {"the product kept under way behind the latch, judged OK",
         R"({"detect":1,"cameras":[0,1],"cycle":{"outputs":[1],"detects":[0]}})", 0x007, true, 0b111, 0b010, 0b000,
         true},
        {"the product kept under way behind the latch, judged NG: it latches",
         R"({"detect":1,"cameras":[0,1],"cycle":{"outputs":[1],"detects":[0]}})", 0x007, false, 0b111, 0b010, 0b111,
         true},
        {"the board powered off: the next product behind the latch", R"({"detect":1,"cameras":[0,1]})", 0x000, true,
         0b111, 0b010, 0b000, true},
        {"closing held at the board, nothing behind the latch", R"({"detect":1,"cameras":[0,1]})", 0x005, true, 0b101,
         0b000, 0b000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        para.trigInDelay[0] = 20;
        para.trigInDelay[1] = 10;
        QFile::remove(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
        mmtest::writeFile(QString::fromLatin1(RiZuDovezo::kKeptLatchFile), c.file);
        build(2);
        win->holdUntilInputsRead();
        ASSERT_TRUE(win->restoreKeptLatch());
        IOThread reply;
        {
            QMutexLocker lock(pMutexIO);
            reply.heldAtStart = c.board;
        }
        port->ioThread = &reply;
        win->latchWhatTheBoardHeld();
        port->ioThread = nullptr;
        port->setWithhold(boardout::Reason::InputsUnread, 0);
        settle();
        ASSERT_EQ(win->resultState, 2);
        ASSERT_EQ(win->currentDetect, 1);
        EXPECT_EQ(activeOutputs() & 0b111, c.held) << "0x" << std::hex << activeOutputs();
        // The release: the mould judged again, OK on both cameras.
        judge(0, {true, c.productOk});
        judge(1, {true, c.productOk});
        win->ReCheck();
        EXPECT_NE(win->resultState, 2);
        EXPECT_EQ(activeOutputs() & 0b111, c.released) << "0x" << std::hex << activeOutputs();
        const int before = win->evaluations.size();
        pass();
        EXPECT_EQ(win->detectTimers[0]->isActive(), c.productJudged) << "the product's delay runs";
        EXPECT_EQ(activeOutputs() & 0b111, c.released) << "ejection held through the product's delay";
        tickUntilRun(0);
        int product = 0;
        for (int i = before; i < win->evaluations.size(); ++i)
            product += win->evaluations[i].second == 0;
        EXPECT_EQ(product, c.productJudged ? 2 : 0) << "both cameras judged the product";
        EXPECT_EQ(activeOutputs() & 0b111, c.settled) << "0x" << std::hex << activeOutputs();
        if (!c.productOk)
            EXPECT_EQ(win->currentDetect, 0) << "the product's NG latched";
        // Nothing stays forced for a later edge.
        EXPECT_EQ(win->forcedDetect, -1);
        settle();
        TearDown();
        SetUp();
    }
}

// Multi-detection: detections 1 and 2 on input 0 (cut as `mode` says), 3 on input 2. Detection 1's
// NG is released by its re-check, which chains detection 2; the machine's next cycle comes while
// detection 2 counts, and detection 2's NG latches: that cycle waits behind the latch, its outputs
// held. It is kept with the latch; a restart (the board keeping its word, or powered off) brings it
// back behind the restored latch, and after the operator's release each of its outputs is freed only
// by its own detection's verdict, in the cycle's order, as without the restart. A file that keeps
// the set beside the latch alone (its cycle not yet rewritten), after the program's own stop with
// the board powered off (no doubt then: only the set says what is held), holds it the same.
TEST_F(CycleTest, AStageSetAsideBehindALatchIsKeptWithItAndJudgedAfterTheReleaseOfARestart)
{
    struct Case {
        int mode;
        bool boardKept;  // else powered off with the program: it holds nothing
        bool ownStop = false;  // the program ended through its own stop, the file as it left it
    };
    const Case cases[] = {{1, true}, {1, false}, {3, true}, {5, true}, {5, false}, {1, false, true}};
    IOThread reply;  // the board's replies; outlives every port of the cases
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.boardKept ? ", the board kept its word" : ", powered off")
                                        << (c.ownStop ? ", the program's own stop" : ""));
        int own[2];
        buildChainWithNothingKept(c.mode, own);
        const int stageOutputs = (1 << own[0]) | (1 << own[1]);
        int word = 0;
        if (!c.ownStop) {
            // Detection 1: NG, its re-check OK; detection 2 chained: NG.
            latchTheFirstAndReCheck({false, true, false});
            pass();
            ASSERT_TRUE(win->detectTimers[1]->isActive()) << "the chained detection counts";
            pulse(0);  // the machine's next cycle
            const int judged = win->evaluations.size();
            while (win->evaluations.size() == judged)
                win->TimerUp(1);
            pass();
            ASSERT_EQ(win->resultState, 2) << "detection 2 latched";
            ASSERT_EQ(win->stageBehindLatch, 0b11u) << "the cycle waits behind the latch";
            // Kept as it is set aside, not only at the next rewrite of the cycle under way.
            const QJsonObject behind = keptLatch().value("behind").toObject();
            EXPECT_EQ(behind.value("detects").toArray(), (QJsonArray{0, 1})) << "kept with the latch";
            settle();
            word = activeOutputs();
            EXPECT_EQ(word & stageOutputs, stageOutputs);
        }

        // The restart.
        TearDown();
        if (c.ownStop) {
            // The program's own stop: every kept write landed, the mark removed. (runmark::end also
            // asks that no earlier write of this process failed, and a test before may have made one fail.)
            ASSERT_TRUE(LatestWriter::instance().waitWritten());
            QFile::remove(QString::fromLatin1(runmark::kFile));
            ASSERT_FALSE(QFile::exists(QString::fromLatin1(runmark::kFile)));
            const int lo = qMin(own[0], own[1]), hi = qMax(own[0], own[1]);
            mmtest::writeFile(QString::fromLatin1(RiZuDovezo::kKeptLatchFile),
                              QStringLiteral(R"({"detect":1,"cameras":[0],"behind":{"outputs":[%1,%2],"detects":[0,1]}})")
                                  .arg(lo).arg(hi).toUtf8());
        }
        SetUp();
        chainOnInputZero(para, c.mode, 5);
        build();
        ASSERT_TRUE(restartOnTheBoard(reply, c.boardKept ? word : 0));
        ASSERT_EQ(win->resultState, 2);
        ASSERT_EQ(win->currentDetect, 1) << "detection 2's latch";
        const int restored = stageOutputs | 0b100;
        EXPECT_EQ(activeOutputs() & restored, restored) << "0x" << std::hex << activeOutputs();
        EXPECT_EQ(keptLatch().value("behind").toObject().value("detects").toArray(), (QJsonArray{0, 1}))
            << "still kept for a restart before the release";

        // The release: detection 2's re-check, then the cycle behind it, all OK.
        QList<SentWord> sent;  // runs done since the release
        const int before = win->evaluations.size();
        QObject::connect(port.get(), &ControlPort::sigIOChange,
                         [&] { sent << SentWord{gDataOut, int(win->evaluations.size()) - before}; });
        judge(0, {true, true, true, true});
        win->ReCheck();
        int runs[2];
        runUntilOneAndTwoAreJudged(before, runs);
        ASSERT_GE(runs[0], 0) << "the cycle's detection 1 judged after the release";
        ASSERT_GE(runs[1], 0) << "and its detection 2 after it";
        expectNoOutputFreeBeforeItsVerdict(sent, own, runs);
        EXPECT_EQ(activeOutputs() & (stageOutputs | 0b100), 0) << wordTrace(sent);
        settle();
        EXPECT_FALSE(keptOnDisk()) << "nothing kept once the cycle is judged";
        TearDown();
        SetUp();
    }
}

// Multi-detection: detection 1 latches; the machine's next cycle comes under the latch and is set
// aside behind it. The operator's release (detection 1's re-check OK) chains detection 2 of the
// latched cycle, and the program ends while it counts: no latch is left, but the stage still waits
// for that chain. It is kept on until then, and a restart holds its outputs and judges it, each
// output freed only by its own detection's verdict. The board kept its word: nothing is doubted,
// nothing latched. The board powered off with the program: the start doubts and latches, and the
// stage still waits for its own verdicts behind that latch.
TEST_F(CycleTest, AStageSetAsideBehindALatchIsKeptUntilTheChainOfItsReleaseIsOver)
{
    struct Case {
        int mode;
        bool boardKept;  // else powered off with the program: it holds nothing
        bool latched;    // the start latches
    };
    const Case cases[] = {{1, true, false}, {5, true, false}, {3, true, false}, {1, false, true}, {5, false, true}};
    IOThread reply;  // the board's replies; outlives every port of the cases
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.boardKept ? ", the board kept its word" : ", powered off"));
        int own[2];
        buildChainWithNothingKept(c.mode, own);
        const int stageOutputs = (1 << own[0]) | (1 << own[1]);
        judge(0, {false, true});  // detection 1 NG, its re-check OK
        pulse(0);
        tickUntilRun(0);
        ASSERT_EQ(win->resultState, 2) << "detection 1 latched";
        pulse(0);  // the machine's next cycle, under the latch
        ASSERT_EQ(win->stageBehindLatch, 0b11u) << "it waits behind the latch";
        win->ReCheck();
        ASSERT_NE(win->resultState, 2);
        pass();
        ASSERT_TRUE(win->detectTimers[1]->isActive()) << "the release chains the latched cycle's detection 2";
        const QJsonObject kept = keptLatch();
        EXPECT_FALSE(kept.contains("detect")) << "no latch is left";
        EXPECT_EQ(kept.value("behind").toObject().value("detects").toArray(), (QJsonArray{0, 1}))
            << "the stage is kept while the release's chain runs";
        const int word = activeOutputs();
        ASSERT_EQ(word & stageOutputs, stageOutputs);

        // The restart.
        TearDown();
        SetUp();
        chainOnInputZero(para, c.mode, 5);
        build();
        const int before = win->evaluations.size();
        recordSentWithRuns(before);
        EXPECT_EQ(restartOnTheBoard(reply, c.boardKept ? word : 0), false) << "no latch was kept";
        EXPECT_EQ(win->resultState == 2, c.latched) << "0x" << std::hex << activeOutputs();
        EXPECT_EQ(activeOutputs() & stageOutputs, stageOutputs) << "0x" << std::hex << activeOutputs();
        // Every verdict OK from here on: each output of the stage is freed by its own detection's
        // last verdict, not before.
        runUntil([&] { return !(activeOutputs() & (stageOutputs | 0b100)); });
        int last[2] = {-1, -1};
        for (int i = before; i < win->evaluations.size(); ++i) {
            for (int n = 0; n < 2; ++n)
                if (win->evaluations[i] == qMakePair(0, n))
                    last[n] = i - before;
        }
        ASSERT_GE(last[0], 0) << "the stage's detection 1 judged";
        ASSERT_GT(last[1], last[0]) << "and its detection 2 after it";
        const std::string trace = sentTrace();
        for (const auto& w : sentWithRuns) {
            for (int n = 0; n < 2; ++n) {
                if (w.second <= last[n])
                    EXPECT_TRUE((w.first >> own[n]) & 1)
                        << "output " << own[n] << " free before its own verdict: " << trace;
            }
        }
        EXPECT_EQ(activeOutputs() & (stageOutputs | 0b100), 0) << trace;
        settle();
        EXPECT_FALSE(keptOnDisk()) << "nothing kept once the stage is judged";
        TearDown();
        SetUp();
    }
}

// Standard function: the mould forced after a product latch's release counts when the machine
// signals its next cycle, and the mould's NG latches: that cycle's product waits behind the latch
// with ejection held. It is kept as the cycle under way beside the latch, and after a restart (the
// board keeping its word, or powered off) the release judges it before ejection is freed.
TEST_F(CycleTest, AProductBehindAForcedMouldsLatchIsJudgedAfterTheReleaseOfARestart)
{
    struct Case {
        int separate;
        bool boardKept;
    };
    const Case cases[] = {{0, true}, {0, false}, {1, true}, {1, false}};
    const auto set = [](WizardPara& p, int separate) {
        p.separateSignal = separate;
        p.trigInput[1] = separate ? 2 : 0;
        p.trigInDelay[0] = 20;
        p.trigInDelay[1] = 10;
    };
    IOThread reply;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.separate ? "separate signals" : "joined signals")
                                        << (c.boardKept ? ", the board kept its word" : ", powered off"));
        QFile::remove(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
        set(para, c.separate);
        build();
        // The product: NG, its re-check OK; the forced mould: NG.
        ASSERT_NO_FATAL_FAILURE(latchTheProductAndForceTheMould({false, true, false}));
        pulse(0);  // the machine's next cycle
        tickUntilRun(1);
        ASSERT_EQ(win->resultState, 2) << "the forced mould latched";
        pass();
        settle();
        ASSERT_TRUE(outActive(1)) << "the next product's ejection held";
        const QJsonObject kept = keptLatch();
        EXPECT_EQ(kept.value("detect"), QJsonValue(1));
        EXPECT_EQ(kept.value("cycle").toObject().value("detects").toArray(), (QJsonArray{0})) << "the product kept";
        const int word = activeOutputs();

        TearDown();
        SetUp();
        set(para, c.separate);
        build();
        ASSERT_TRUE(restartOnTheBoard(reply, c.boardKept ? word : 0));
        ASSERT_EQ(win->currentDetect, 1) << "the mould's latch";
        EXPECT_EQ(activeOutputs() & 0b111, 0b111);
        // The release: the mould OK, then the product behind it OK.
        QList<SentWord> sent;  // runs done since the release
        const int before = win->evaluations.size();
        QObject::connect(port.get(), &ControlPort::sigIOChange,
                         [&] { sent << SentWord{gDataOut, int(win->evaluations.size()) - before}; });
        judge(0, {true, true});
        win->ReCheck();
        for (int n = 0; n < 5; ++n) {
            pass();
            tickUntilRun(0);
        }
        ASSERT_EQ(win->evaluations.mid(before), (QList<QPair<int, int>>{{0, 1}, {0, 0}})) << "the product judged after the release";
        for (const SentWord& w : sent)
            if (w.runs <= 1)
                EXPECT_TRUE(w.word & 2) << "ejection free before the product's verdict (word " << w.word << ")";
        EXPECT_EQ(activeOutputs() & 0b111, 0);
        settle();
        TearDown();
        SetUp();
    }
}

// Separate signals (the mould on input 2, every mould signal counted), product 2 s, mould 1 s.
static void separateSignals(WizardPara& p)
{
    p.separateSignal = 1;
    p.isSemiAuto = 1;
    p.trigInput[1] = 2;
    p.shieldPin = 0;
    p.trigInDelay[0] = 20;
    p.trigInDelay[1] = 10;
}

// Separate signals: a product latch a restart brought back, the mould pending behind it. Its
// release judges the mould at once only when the mould was under way when the run before ended
// (its signal came then, and the machine does not give it again while closing is withheld);
// otherwise the mould waits for the machine's own signal, as without a restart.
TEST_F(CycleTest, ReleasingARestoredProductLatchJudgesTheMouldOnlyWhenItWasUnderWay)
{
    struct Case {
        const char* name;
        QByteArray file;
        bool mouldAtOnce;  // judged after the release without a signal
    };
    const Case cases[] = {
        {"the product alone under way: the mould waits for its signal",
         R"({"cycle":{"outputs":[1],"detects":[0]}})", false},
        {"the mould under way too: judged after the release",
         R"({"cycle":{"outputs":[0,1],"detects":[0,1]}})", true},
    };
    IOThread reply;  // the board's replies; outlives every port of the cases
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        separateSignals(para);
        QFile::remove(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
        mmtest::writeFile(QString::fromLatin1(RiZuDovezo::kKeptLatchFile), c.file);
        build();
        win->holdUntilInputsRead();
        win->restoreKeptLatch();  // a cycle under way, no latch
        {
            QMutexLocker lock(pMutexIO);
            reply.heldAtStart = 0;  // the board powered off too: it holds nothing
            reply.statusHeard = true;
        }
        port->ioThread = &reply;
        pass();  // the board's inputs read: the start's hold ends
        settle();
        ASSERT_EQ(win->resultState, 2);
        ASSERT_EQ(win->currentDetect, 0) << "the product latched";
        ASSERT_TRUE(outActive(0)) << "closing held behind it";
        win->ReCheck();  // the part taken out: OK
        ASSERT_NE(win->resultState, 2);
        EXPECT_FALSE(outActive(1)) << "ejection freed";
        const int before = win->evaluations.size();
        for (int n = 0; n < 3; ++n) {
            pass();
            tickUntilRun(1);
        }
        const bool mouldJudged = win->evaluations.mid(before).contains(qMakePair(0, 1));
        EXPECT_EQ(mouldJudged, c.mouldAtOnce);
        EXPECT_EQ(outActive(0), !c.mouldAtOnce) << "closing waits for the mould's verdict";
        if (!c.mouldAtOnce) {
            // The machine's mould signal runs it, and its OK frees closing.
            pulse(2);
            tickUntilRun(1);
            EXPECT_TRUE(win->evaluations.mid(before).contains(qMakePair(0, 1)));
            EXPECT_FALSE(outActive(0));
        }
        port->ioThread = nullptr;
        settle();
        TearDown();
        SetUp();
    }
}

// Separate signals: the mould's NG latched and the program was killed with the board powered off:
// the restart brings the latch back and holds the product by doubt. The operator's re-check frees
// closing; killed again before the product is judged, the board keeping its word (closing released):
// the restart latches the product and holds closing under the new latch, the mould behind it. The
// machine, waiting to close, never signals the mould again: the product's release judges it.
TEST_F(CycleTest, AMouldWhoseClosingTheKeptCycleWithheldIsJudgedAtTheReleaseOfARestart)
{
    const auto set = [this] { separateSignals(para); };
    IOThread reply;
    QFile::remove(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
    // The run before: the mould's NG latched, the program killed with the board powered off.
    mmtest::writeFile(QString::fromLatin1(RiZuDovezo::kKeptLatchFile), R"({"detect":1,"cameras":[0]})");
    set();
    build();
    ASSERT_TRUE(restartOnTheBoard(reply, 0));
    ASSERT_EQ(win->currentDetect, 1) << "the mould's latch";
    ASSERT_EQ(activeOutputs() & 0b111, 0b111) << "the product held by doubt";
    // The operator's re-check: the mould OK frees closing and the alarm; ejection waits.
    judge(0, {true});
    win->ReCheck();
    pass();
    ASSERT_NE(win->resultState, 2);
    ASSERT_EQ(activeOutputs() & 0b111, 0b010) << "ejection waits for the product";
    const int word = activeOutputs();
    settle();
    TearDown();

    // Killed before the product was judged; what the disk held of the cycle.
    const char* const lagging[] = {
        R"({"cycle":{"detects":[0],"outputs":[1]}})",  // as it was: closing held only under the new latch
        R"({"cycle":{"detects":[0],"outputs":[0,1]}})",  // closing, without the mould
        R"({"cycle":{"detects":[0,1],"outputs":[0,1]}})",
    };
    for (const char* file : lagging) {
        SCOPED_TRACE(file);
        mmtest::writeFile(QString::fromLatin1(RiZuDovezo::kKeptLatchFile), file);
        SetUp();
        set();
        build();
        restartOnTheBoard(reply, word);
        ASSERT_EQ(win->resultState, 2);
        ASSERT_EQ(win->currentDetect, 0) << "the product latched";
        EXPECT_EQ(activeOutputs() & 0b111, 0b111);
        const int before = win->evaluations.size();
        judge(0, {true, true});
        win->ReCheck();
        for (int n = 0; n < 3; ++n) {
            pass();
            tickUntilRun(1);
        }
        EXPECT_EQ(win->evaluations.mid(before), (QList<QPair<int, int>>{{0, 0}, {0, 1}}))
            << "the product's re-check, then the mould";
        EXPECT_EQ(activeOutputs() & 0b111, 0) << "closing held for a mould the machine never signals again";
        settle();
        TearDown();
    }
    SetUp();
}

// Every reason a power cut must not end reaches the board first and the disk after, and leaves
// the board first and the file after; the word follows the reason alone, whatever the cycle's
// levels.
TEST_F(CycleTest, EachKeptReasonIsPublishedThenKeptAndGoesWithIt)
{
    struct Case {
        const char* name;
        const char* key;  // its key in the kept file
        int held;         // the outputs it holds
        std::function<void()> raise;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"an NG waiting for its re-check", "recheck", 0b001,
         [this] { para.reCheckNum[1] = 1; para.reCheckDelay = 50; judge(0, {false, true}); edge(0); pass(); },
         [this] { fire(win->reCheckTimer); }},
        {"the production limit", "limit", 0b101, [this] { para.okMoldNum = 1; pulse(0); },
         [this] { win->confirmProductionLimit(); }},
        {"a stop that cuts the mould", "stop", 0b001, [this] { para.stopClampWhenStop = 1; win->StopDetect(); },
         [this] { win->StartDetect(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mouldOnly(para);
        para.stopClampWhenStop = 0;
        QFile::remove(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
        build();
        {
            KeptWriteHold slowDisk;
            c.raise();
            EXPECT_EQ(activeOutputs() & c.held, c.held) << "the cut waited for the disk";
            EXPECT_FALSE(keptOnDisk());
        }
        EXPECT_TRUE(keptLatch().contains(QLatin1String(c.key))) << "kept";
        // The cycle's own levels released: the reason still holds.
        for (int n = 0; n < 3; ++n)
            port->IOSetOut(n, 0);
        port->IOFlashOut();
        EXPECT_EQ(activeOutputs() & c.held, c.held) << "held by the reason alone";
        {
            KeptWriteHold slowDisk;
            c.end();
            EXPECT_EQ(activeOutputs() & c.held, 0) << "the end waited for the disk";
            EXPECT_TRUE(keptOnDisk()) << "the file went before the end was published";
        }
        EXPECT_TRUE(keptLatch().isEmpty());
        EXPECT_FALSE(keptOnDisk()) << "gone with its end";
        TearDown();
        SetUp();
    }
}

// A start-up that finds kept reasons brings each back before the board hears a word: its outputs
// held, its state, its row. The file's latch keys keep meaning a latch.
TEST_F(CycleTest, KeptReasonsComeBackBeforeTheFirstWord)
{
    struct Case {
        const char* name;
        QByteArray file;
        int held;
        const char* row;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"an NG waiting for its re-check", R"({"recheck":{"detect":1,"cameras":[0],"left":1}})", 0b001,
         "run|NG waiting for its re-check kept through a restart: Camera 1 Alarm",
         [this] {
             EXPECT_EQ(win->reCheckMode, 1);
             EXPECT_EQ(win->currentDetect, 1);
             EXPECT_EQ(win->resultState, 0) << "not latched: the re-check runs again";
             // The next pass starts the re-check's delay again, never the re-check itself: the
             // board hears the wait's cut first. Its OK releases.
             judge(0, {true});
             pass();
             EXPECT_TRUE(win->evaluations.isEmpty()) << "re-checked at once after the start";
             EXPECT_TRUE(outActive(0));
             ASSERT_TRUE(win->reCheckTimer->isActive());
             EXPECT_EQ(win->reCheckTimer->interval(), 3000);
             fire(win->reCheckTimer);
             EXPECT_EQ(win->evaluations.size(), 1) << "re-checked";
             EXPECT_FALSE(outActive(0));
             settle();
             EXPECT_FALSE(keptOnDisk());
         }},
        {"the production limit", R"({"limit":true})", 0b101, "run|Production limit reached (kept through a restart)",
         [this] {
             EXPECT_EQ(win->productionAlarm, 1);
             win->confirmProductionLimit();
             EXPECT_EQ(activeOutputs() & 0b101, 0);
         }},
        {"a stop that cut the mould", R"({"stop":true})", 0b001, "operate|Detection stopped with the mould cut (kept through a restart)",
         [this] { EXPECT_EQ(win->runState, 3); }},
        {"templates not yet checked", R"({"check":true})", 0b001,
         "run|New templates not yet checked (kept through a restart): check them",
         [this] {
             EXPECT_EQ(gFromTrain, 1) << "nothing is judged until the check ends";
             gFromTrain = 0;  // the editor's return
             win->BackTrain();
             EXPECT_FALSE(outActive(0)) << "the check made: the mould may close";
             settle();
             EXPECT_FALSE(keptOnDisk());
         }},
        {"a latch beside the limit", R"({"detect":1,"cameras":[0],"limit":true})", 0b101, "run|Production limit reached (kept through a restart)",
         [this] {
             EXPECT_EQ(win->resultState, 2);
             EXPECT_EQ(win->productionAlarm, 1);
             win->confirmProductionLimit();
             EXPECT_EQ(activeOutputs() & 0b101, 0b101) << "the latch holds on";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mouldOnly(para);
        para.stopClampWhenStop = 1;
        para.reCheckNum[1] = 1;
        para.reCheckDelay = 30;
        para.okMoldNum = 3;
        QFile::remove(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
        mmtest::writeFile(QString::fromLatin1(RiZuDovezo::kKeptLatchFile), c.file);
        build(1);
        ASSERT_FALSE(outActive(0));
        win->restoreKeptLatch();
        EXPECT_EQ(activeOutputs() & c.held, c.held);
        EXPECT_TRUE(win->records.contains(QString::fromUtf8(c.row))) << win->records.join(" / ").toStdString();
        EXPECT_EQ(keptLatch(), QJsonDocument::fromJson(c.file).object()) << "the file as it was";
        c.check();
        TearDown();
        SetUp();
    }
}

// A kept reason that cannot be written is told at once, in the operation log, and the outputs
// stay held; written again once there is room.
TEST_F(CycleTest, AReasonThatCannotBeKeptIsToldAndStillHolds)
{
    mouldOnly(para);
    build(1);
    QFile::remove(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
    ASSERT_TRUE(QDir().mkpath(QString::fromLatin1(RiZuDovezo::kKeptLatchFile) + "/in-the-way"));
    judge(0, {false});
    pulse(0);
    EXPECT_EQ(win->resultState, 2);
    EXPECT_EQ(activeOutputs() & 0b101, 0b101);
    settle();
    EXPECT_TRUE(win->keptUnwritten);
    int told = 0;
    for (const QString& r : win->records)
        told += r.startsWith(QLatin1String("info|Warning: the withheld outputs cannot be kept on the disk"));
    EXPECT_EQ(told, 1);
    ASSERT_TRUE(QDir(QString::fromLatin1(RiZuDovezo::kKeptLatchFile)).removeRecursively());
    ASSERT_TRUE(fire(win->keptRetryTimer));
    settle();
    EXPECT_FALSE(win->keptUnwritten);
    EXPECT_EQ(keptLatch().value("detect").toInt(-1), 1);
}

} // namespace
