/*
 * Drives the inspection cycle step by step for the tests and records what it does. SetUp puts the
 * globals aside and points gpWPara at the fixture's own parameters; a test adjusts those and then
 * calls build, since the link, window and writer used by the other helpers exist only from there
 * on. A helper sets a bit of gDataIn, runs a pass or ticks a delay, and the engine's runs and the
 * words sent collect in lists in order. Several helpers compare positions in those lists to tell
 * what came before a verdict. TearDown waits for the file writer, frees the objects and puts the
 * globals back.
 */
#include "cyclerig.h"

#include "core/globals.h"
#include "core/uitext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QTimer>

#include <cstdlib>

void CycleWindow::EvaluateCamera(int camera, int detect)
{
    // The hook runs before this run is appended, so a word sent from inside it is still counted
    // without this evaluation.
    if (onEvaluate)
        onEvaluate(camera, detect);
    evaluations << qMakePair(camera, detect);
    untrained << gisReTrain;
    // The script belongs to the camera, not to the detection: with {false, true} whichever
    // detection runs first on this camera takes the NG.
    const bool ok = verdicts[camera].isEmpty() ? true : verdicts[camera].takeFirst();
    CammerWidget* v = cameraWidgets[camera];
    v->allOk = ok;
    v->roiOk[detect][0] = ok;
}

void CycleWindow::InsertRecord(const QString& remarks, const QString& type)
{
    records << type + QLatin1Char('|') + remarks;
}

void CycleTest::SetUp()
{
    fillLanguageTable();
    // The order here is the index order TearDown restores by; change both together.
    int s[8] = {gLan, gDNum, numCamera, gFromTrain, gSource, gisReTrain, gisReShape, gDataIn};
    std::copy(s, s + 8, saved);
    gLan = 1;
    gFromTrain = 0;
    gSource = -1;
    gisReTrain = gisReShape = false;
    gDataIn = 0;
    clearAllCounters();
    para = WizardPara();
    // Standard function: product and mould detection both on input 0, no delays.
    para.isDetectEnabled[0] = para.isDetectEnabled[1] = 1;
    para.isDetectProd = 1;
    para.trigInput[0] = para.trigInput[1] = 0;
    para.resampleNoCut = 0;
    gpWPara = &para;
    gpWParaBak = &editCopy;
}

void CycleTest::build(int cameras)
{
    gDNum = para.sysFunc == 3 ? para.detectNum : (para.sysFunc == 0 ? 2 : 4);
    port = std::make_unique<ControlPort>();
    gpControlIO = port.get();
    // Connected before the window exists, so words sent during the start are caught too; build
    // clears them at its end, and a test sees just what its own steps send.
    QObject::connect(port.get(), &ControlPort::sigIOChange, [this] { words << gDataOut; });  // what the board is sent
    win = std::make_unique<CycleWindow>();
    writer = std::make_unique<SaveImageWorker>(10, 10);
    win->imageWorker = writer.get();
    numCamera = cameras;
    for (int k = 0; k < cameras; ++k) {
        // The window is the view's parent and the view is the timer's, so resetting win deletes
        // them with it.
        auto* v = new CammerWidget(k, win.get());
        v->setFrameGeometry(64, 48, false);
        v->allOk = true;
        v->alarmBlinkTimer = new QTimer(v);
        win->cameraWidgets[k] = v;
    }
    win->StartDetect();
    words.clear();
}

void CycleTest::TearDown()
{
    // Nothing of this case is written after it.
    RiZuDovezo::waitCountsWritten();
    // The window goes first, while the link and the writer it was given still exist; the global
    // pointer is cleared before the link it names is freed.
    win.reset();
    gpControlIO = nullptr;
    port.reset();
    writer.reset();
    gpWPara = nullptr;
    gpWParaBak = nullptr;
    gLan = saved[0];
    gDNum = saved[1];
    numCamera = saved[2];
    gFromTrain = saved[3];
    gSource = saved[4];
    gisReTrain = saved[5];
    gisReShape = saved[6];
    gDataIn = saved[7];
}

void CycleTest::setInput(int i, bool active)
{
    QMutexLocker lock(pMutexIO);
    // Changes one bit and keeps the other inputs: input 2 sets or clears the value 4.
    gDataIn = active ? (gDataIn | (1 << i)) : (gDataIn & ~(1 << i));
}

void CycleTest::edge(int i)
{
    setInput(i, true);
    pass();
}

void CycleTest::pulse(int i)
{
    edge(i);
    setInput(i, false);
    pass();
}

int CycleTest::tickUntilRun(int d, int limit)
{
    int n = 0;
    // The limit ends the loop for a timer that does not stop by itself; an idle timer gives 0.
    while (win->detectTimers[d]->isActive() && n < limit) {
        win->TimerUp(d);
        ++n;
    }
    return n;
}

void CycleTest::recordSentWithRuns(int before)
{
    sentWithRuns.clear();
    // The connection lasts as long as the port, so a second call on the same port would append
    // each word twice. With `before` 3 and four evaluations done, a word is stored with 1.
    QObject::connect(port.get(), &ControlPort::sigIOChange,
                     [this, before] { sentWithRuns << qMakePair(int(gDataOut), int(win->evaluations.size()) - before); });
}

std::string CycleTest::sentTrace() const
{
    QStringList trace;
    // The word is in hexadecimal padded to three digits: 18 sent after one run reads "012@1".
    for (const auto& w : sentWithRuns)
        trace << QStringLiteral("%1@%2").arg(w.first, 3, 16, QLatin1Char('0')).arg(w.second);
    return trace.join(' ').toStdString();
}

// Gives up silently after its rounds, so the caller has to check the condition itself.
void CycleTest::runUntil(const std::function<bool()>& done)
{
    for (int n = 0; n < 20 && !done(); ++n) {
        if (win->resultState == 2)
            win->ReCheck();
        for (int d = 0; d < gDNum && !done(); ++d) {
            const int runs = win->evaluations.size();
            // Stops at one new evaluation, so `done` is asked again after each verdict and not
            // after a whole delay.
            for (int t = 0; t < 1000 && win->detectTimers[d]->isActive() && win->evaluations.size() == runs; ++t)
                win->TimerUp(d);
        }
        pass();
    }
}

bool CycleTest::fire(QTimer* t)
{
    if (!t->isActive())
        return false;
    // Stopped before the signal, as Qt does for a single shot, so a slot that starts the timer
    // again finds it running afterwards.
    if (t->isSingleShot())
        t->stop();
    QMetaObject::invokeMethod(t, "timeout");
    return true;
}

void CycleTest::judge(int camera, std::initializer_list<bool> results)
{
    for (bool r : results)
        win->verdicts[camera] << r;
}

void CycleTest::latchTheFirstAndReCheck(std::initializer_list<bool> results)
{
    judge(0, results);
    pulse(0);
    tickUntilRun(0);
    ASSERT_EQ(win->resultState, 2) << "detection 1 latched";
    win->ReCheck();
}

void CycleTest::latchTheProductAndForceTheMould(std::initializer_list<bool> results)
{
    ASSERT_NO_FATAL_FAILURE(latchTheFirstAndReCheck(results)) << "the product";
    pass();
    ASSERT_TRUE(win->detectTimers[1]->isActive()) << "the mould is forced";
}

void CycleTest::reachTheProductionLimit(int pulseMode)
{
    mouldOnly(para);
    para.okMoldNum = 1;
    para.okNgPulse = pulseMode;
    para.clampPulse = 5;
    // Built after the parameters are set. No verdict is scripted, so the single trigger is judged
    // OK and makes the one mould of the limit.
    build();
    pulse(0);
    ASSERT_EQ(win->productionAlarm, 1);
}

void CycleTest::buildChainWithNothingKept(int mode, int own[2])
{
    QFile::remove(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
    chainOnInputZero(para, mode, 5);
    build();
    own[0] = RiZuDovezo::multiOutput(0);
    own[1] = RiZuDovezo::multiOutput(1);
}

void CycleTest::settle()
{
    // The writer is waited for first, so that its reports are already queued when the events are
    // processed.
    ASSERT_TRUE(RiZuDovezo::waitCountsWritten()) << "the kept files' writer is stuck";
    QCoreApplication::processEvents();
}

// The file's existence is the hold. The process number in its name keeps test programs running
// side by side from holding each other.
CycleTest::KeptWriteHold::KeptWriteHold()
    : m_file(QDir::temp().absoluteFilePath(QStringLiteral("mm-kept-write-hold-%1").arg(QCoreApplication::applicationPid())))
{
    // Named once, while the writer is idle (it reads the name before each write).
    if (qgetenv("MM_KEPT_WRITE_HOLD") != m_file.toLocal8Bit()) {
        EXPECT_TRUE(RiZuDovezo::waitCountsWritten());
        ::setenv("MM_KEPT_WRITE_HOLD", qPrintable(m_file), 1);
    }
    QFile f(m_file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
}

void CycleTest::KeptWriteHold::release()
{
    QFile::remove(m_file);
}

void mouldOnly(WizardPara& p)
{
    p.isDetectEnabled[0] = 0;
    p.isDetectProd = 0;
}

void chainOnInputZero(WizardPara& p, int firstCut, int thirdCut)
{
    p.sysFunc = 3;
    p.detectNum = 3;
    p.isSequential = 0;
    for (int d = 0; d < 3; ++d) {
        p.isDetectEnabled[d] = 1;
        p.trigInDelay[d] = 5;
    }
    p.trigInput[0] = p.trigInput[1] = 0;
    p.trigInput[2] = 2;
    p.detectTrigGroupUsed[0] = p.detectTrigGroupUsed[1] = 0;
    // Maps detection 3 to group 1; the cut modes below are indexed by group, which is why
    // `thirdCut` goes to index 1.
    p.detectTrigGroupUsed[2] = 1;
    p.trigGroupCutMode[0] = firstCut;
    p.trigGroupCutMode[1] = thirdCut;
}

bool CycleTest::restartOnTheBoard(IOThread& reply, int held)
{
    win->holdUntilInputsRead();
    const bool latched = win->restoreKeptLatch();
    {
        QMutexLocker lock(pMutexIO);
        reply.heldAtStart = held;
        reply.statusHeard = true;
    }
    // The link knows the caller's reply object just for this one call, so no pointer to it is left
    // behind.
    port->ioThread = &reply;
    win->latchWhatTheBoardHeld();
    port->ioThread = nullptr;
    port->setWithhold(boardout::Reason::InputsUnread, 0);
    settle();
    return latched;
}

std::string CycleTest::wordTrace(const QList<SentWord>& sent)
{
    QStringList trace;
    for (const SentWord& s : sent)
        trace << QStringLiteral("%1@%2").arg(s.word, 3, 16, QLatin1Char('0')).arg(s.runs);
    return trace.join(QLatin1Char(' ')).toStdString();
}

void CycleTest::expectNoOutputFreeBeforeItsVerdict(const QList<SentWord>& sent, const int own[2], const int runs[2])
{
    for (const SentWord& s : sent) {
        for (int n = 0; n < 2; ++n) {
            // runs[n] is a position counted from 0, so a word sent with that many runs done still
            // precedes the verdict: for 2, words at 0 to 2 runs are checked and one at 3 is not. A
            // position of -1 checks nothing.
            if (s.owed && s.runs <= runs[n])
                EXPECT_TRUE((s.word >> own[n]) & 1) << "output " << own[n] << " free before its own verdict: " << wordTrace(sent);
        }
    }
}

void CycleTest::runUntilOneAndTwoAreJudged(int before, int runs[2])
{
    const auto runOf = [&](int d, int from) {
        for (int i = from; i >= 0 && i < win->evaluations.size() - before; ++i)
            if (win->evaluations[before + i] == qMakePair(0, d))
                return i;
        return -1;
    };
    for (int n = 0;; ++n) {
        // Searching from 1 passes over the first run after `before`. Runs of detections 0, 0, 1 on
        // camera 0 give the positions 1 and 2.
        runs[0] = runOf(0, 1);
        runs[1] = runs[0] < 0 ? -1 : runOf(1, runs[0] + 1);
        if (runs[1] >= 0 || n == 20)
            return;
        if (win->resultState == 2)
            win->ReCheck();
        for (int d = 0; d < gDNum; ++d)
            tickUntilRun(d);
        pass();
    }
}
