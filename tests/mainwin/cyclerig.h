#pragma once
// The inspection cycle in process: a main window with camera views that have no camera (frames of
// 64 x 48 grey pixels), the I/O board link without a board, and the engine's verdicts scripted per
// camera. A test sets the input word (gDataIn) as the board would report it, calls the cycle's
// passes, ticks and timers itself (nothing runs unless the test calls it), and reads the outputs
// the link publishes (outWord at each change), the operation-log rows, the result images queued
// to the writer and the production counters.
#include "archive/saveimageworker.h"
#include "camview/cammerwidget.h"
#include "core/controlport.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

class CycleWindow : public RiZuDovezo {
public:
    // Verdicts of the engine per camera, oldest first; an empty script judges OK.
    QList<bool> verdicts[8];
    QList<QPair<int, int>> evaluations;  // (camera, detection) in the order the engine ran
    QList<bool> untrained;               // per evaluation: a training of new templates was still due
    QStringList records;                 // operation-log rows, "<kind>|<text>"

    // Cameras whose stream has stopped: no frame comes since any moment. The others always have
    // one.
    bool frozen[8] = {};
    // Called as the engine is run for (camera, detection), before its verdict is taken: what the
    // board reports while a verdict is being given.
    std::function<void(int camera, int detect)> onEvaluate;

    void EvaluateCamera(int camera, int detect) override;
    void InsertRecord(const QString& remarks, const QString& type) override;
    bool cameraFrameSince(int camera, qint64) override { return !frozen[camera]; }
};

// Multi-detection, three detections of 0.5 s: 1 and 2 on input 0 (group 0, cut as `firstCut`
// says), 3 on input 2 (group 1, cut as `thirdCut` says).
void chainOnInputZero(WizardPara& p, int firstCut, int thirdCut);
// Only the mould detection, no delay.
void mouldOnly(WizardPara& p);

class CycleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the window for the parameters set so far: `cameras` views, gDNum from the system
    // function (2 standard, 4 two-colour and turntable, detectNum multi-detection).
    void build(int cameras = 1);

    // The board reports input i active or not (no polarity inversion in these tests).
    void setInput(int i, bool active);
    // One pass; an edge: input i goes active, then one pass.
    void pass() { win->Run(); }
    void edge(int i);
    // Input i active for the pass, then inactive again (one more pass).
    void pulse(int i);
    // Ticks of detection d's delay until its timer stops (at most `limit`); the ticks done.
    int tickUntilRun(int d, int limit = 1000);
    // From here on, each word the board is sent, with the engine's runs done since `before` runs
    // (sentWithRuns, oldest first).
    void recordSentWithRuns(int before);
    QList<QPair<int, int>> sentWithRuns;
    // Those words as "<word>@<runs>", for a failure's message.
    std::string sentTrace() const;
    // Until `done` (at most 20 rounds): the operator's re-check of a latch, each delay that counts
    // ticked to its next verdict (the first to end first), one pass.
    void runUntil(const std::function<bool()>& done);
    // A pending timer's time-out, as the event loop would deliver it; false when it was idle.
    bool fire(QTimer* t);

    bool outActive(int n) const { return (port->outWord >> n) & 1; }
    // The published output words (as the board is sent them), oldest first, and the outputs
    // active in the last one.
    QList<int> words;
    int activeOutputs() const { return port->outWord; }
    QList<stru_saveImage> images() const
    {
        const std::vector<stru_saveImage> w = writer->waiting();
        return QList<stru_saveImage>(w.begin(), w.end());
    }
    void judge(int camera, std::initializer_list<bool> results);
    // Multi-detection, detection 1 on input 0: camera 0 judges `results` (detection 1's NG first,
    // its re-check's OK next); the trigger latches detection 1 and the re-check clears it.
    void latchTheFirstAndReCheck(std::initializer_list<bool> results);
    // Standard function, the product and the mould on input 0: camera 0 judges `results` (the
    // product's NG first, its re-check's OK next); the trigger latches the product, its re-check
    // clears it, and the pass after forces the mould, whose delay then counts. Call it with
    // ASSERT_NO_FATAL_FAILURE.
    void latchTheProductAndForceTheMould(std::initializer_list<bool> results);
    // Mould only, a production limit of one OK mould, OK/NG as pulses or not (okNgPulse) with a
    // close pulse of 5 ticks: the trigger's OK reaches the limit. Call it with
    // ASSERT_NO_FATAL_FAILURE.
    void reachTheProductionLimit(int pulseMode);
    // Multi-detection chained on input 0 (chainOnInputZero(para, mode, 5)), built with no latch
    // kept from an earlier run; own gets the outputs of detections 1 and 2.
    void buildChainWithNothingKept(int mode, int own[2]);
    // The kept files' writer done with all it was handed, and its reports heard by the window.
    void settle();
    // The start of a window built after a restart: what was kept comes back, the board (its
    // replies in `reply`) said it held `held` (active outputs) before the start spoke, and a pass
    // has read its inputs. True when a latch came back.
    bool restartOnTheBoard(IOThread& reply, int held);
    // Multi-detection: runs the cycle on (the operator's re-check while latched, every delay, a
    // pass) until camera 0 has judged detection 1 and then detection 2 since `before` evaluations;
    // their positions since `before` in runs (-1: not judged).
    void runUntilOneAndTwoAreJudged(int before, int runs[2]);
    // A word sent to the board, with the runs done by then; `owed` when it must still withhold
    // what a verdict not yet given frees.
    struct SentWord {
        int word;
        int runs;
        bool owed = true;
    };
    // The words as "<word>@<runs>", for a failure's message.
    static std::string wordTrace(const QList<SentWord>& sent);
    // Every owed word sent up to the run of detection n's verdict (runs[n]) keeps its output own[n]
    // withheld.
    static void expectNoOutputFreeBeforeItsVerdict(const QList<SentWord>& sent, const int own[2], const int runs[2]);

    // A disk that holds every write of the kept files' writer until release() (or the end of the
    // scope): what the board hears before the file is written can be seen.
    class KeptWriteHold {
    public:
        KeptWriteHold();
        ~KeptWriteHold() { release(); }
        void release();

    private:
        QString m_file;
    };

    WizardPara para;
    WizardPara editCopy;
    std::unique_ptr<ControlPort> port;
    std::unique_ptr<CycleWindow> win;
    std::unique_ptr<SaveImageWorker> writer;

private:
    int saved[8] = {};
};
