#pragma once
// The link to the serial I/O board that is wired to the moulding machine.
//
// Host to board, 6 bytes:  5F cmd value-low value-high check F5
// Board to host, 8 bytes:  5F cmd d0 d1 d2 d3 check F5
// The check byte is the plain 8-bit sum of the bytes before it.
//   cmd 1  host sends the output word; no reply is expected
//   cmd 2  status request; reply: input word d0 | (d1 & 3) << 8, outputs held d2 | (d3 & 3) << 8
//   cmd 3  temperature request, first bank; replies: one little-endian 32-bit value each
//   cmd 4  temperature request, second bank
//
// ControlPort (GUI thread) keeps the wanted outputs and latches inputs; IOThread polls the
// board every 5 ms. They share only gDataIn and gDataOut under pMutexIO. Outputs reach the
// board by reconciliation: when a status reply shows the board holding other outputs than
// gDataOut, the thread sends the output word. Only status replies count as the board's answer;
// a board that answers none for a while is silent, one that keeps holding other outputs than
// wanted does not take them: both are told to the GUI side.
#include "platform/sys/workthreads.h"
#include "core/boardframes.h"
#include "core/inputpolarity.h"
#include "core/outputword.h"

#include <QObject>
#include <QThread>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <map>

// 8-bit sum of the n bytes at p (0 for n = 0).
uchar calcLRC(uchar* p, ushort n);
// Opens the board port "/dev/ttyS<gisCOM>" into gpCom, or sets gpCom to null when the device
// file does not exist.
void ComInit();
// Sends one host frame for (cmd, low 16 bits of value); does nothing without a port.
void ComSend(int cmd, int value);
// Closes the board port (if any) and opens its device file again, as ComInit does; true when the
// port is open afterwards.
bool ComReopen();

class IOThread : public CycleThread {
    Q_OBJECT
public:
    IOThread();

    // Liveness time in whole seconds of the monotonic clock, refreshed by the inspection
    // cycle; the thread stops talking to the board while it is 11 s old or more.
    std::atomic<int> protectTime{0};

    // Whole seconds of the monotonic clock, the scale of protectTime.
    static int livenessNow();

    // At a start the board is sent no output word until it has said what it holds: its first
    // status reply keeps the outputs it held from the run before in heldAtStart, and the word
    // goes once the start has taken them (startTaken) or kStartAskMs after the thread started,
    // whichever comes first; a board that answered nothing by then is sent the wanted word then,
    // and nothing is inferred from its later replies. Set before start(); off, the thread drives
    // the board from its first reply (tools, the link's own tests).
    bool listenFirst = false;
    std::atomic<bool> startTaken{false};
    static constexpr int kStartAskMs = 1000;
    // The outputs the board's first status reply showed, before it was sent any word in this
    // run; -1 while there is none (guarded by pMutexIO).
    int heldAtStart = -1;

    // Input bits that changed since the cycle last read them (guarded by pMutexIO like gDataIn):
    // a pulse that is over before the cycle's next pass still reaches it as an edge.
    int inputToggles = 0;
    // Input bits that changed twice or more since then: whatever level the cycle read last and
    // reads now, the input went active in between (a pulse that came after the fall of the one
    // before, both within one late pass).
    int inputTogglesTwice = 0;
    // A status reply has been stored in gDataIn (guarded by pMutexIO): the board's inputs are known.
    bool statusHeard = false;
    // The outputs the board's last status reply showed (-1 before any), and for each output the
    // monotonic time of the pass from which its replies have shown it at that level (guarded by
    // pMutexIO).
    int boardHeld = -1;
    qint64 boardHeldSince[boardout::kOutputs] = {};
    // Guarded by pMutexIO as well. Each word the link publishes is numbered (wordNumber), with the
    // outputs' polarity it was derived with; a cycle that tells the link its stages' cuts sets
    // stagesHeld. A change of the inputs stored after word n makes n + 1 the first word derived
    // with it (firstFreshWord): until the link publishes that one, the word sent frees nothing the
    // last word sent withheld, for the change may be a stage that cuts it (wordToSend).
    quint64 wordNumber = 0;
    quint64 firstFreshWord = 0;
    boardout::Polarity wordPolarity;
    bool stagesHeld = false;

    // A board that has answered no status request for this long while it was asked is reported
    // silent. Frames of other commands are no answer.
    static constexpr int kSilentMs = 12000;
    // A board whose status replies show other outputs than wanted for this long does not take
    // its outputs (a board that takes them shows the word one reply after it was sent).
    static constexpr int kRefusedMs = 2000;
    // While the board holds other outputs than wanted: a new word, and the first kQuickResends
    // repeats of it, go at once; further repeats at most once per kResendMs.
    static constexpr int kQuickResends = 3;
    static constexpr int kResendMs = 100;
    // While the board answers nothing, the port is looked at this often: a device that has gone
    // or been replaced (a USB adapter plugged again) is opened again and sent the wanted word.
    static constexpr int kLineCheckMs = 1000;

signals:
    // A status reply carried a new input word (already stored in gDataIn).
    void sigIOChange();
    // The board has been silent for kSilentMs (true), or answers again after that (false).
    void sigBoardSilent(bool silent);
    // The board has held other outputs than wanted for kRefusedMs (true), or holds the wanted
    // word again after that (false).
    void sigBoardRefuses(bool refuses);

protected:
    // The polling loop. It runs until the process ends (or an interruption is requested).
    void run() override;
    // The word to send the board now (see firstFreshWord).
    int wordToSend() const;

private:
    // One exchange with the board; true when a status reply came in.
    bool pollBoard(int outWanted, qint64 now);
    // Takes one valid board frame; the outputs a status reply shows the board holding, else -1.
    int parseFrame(const uchar* f);
    // Keeps what a status reply showed the board holding, and since when.
    void noteHeld(int held, qint64 now);
    // Compares what the board holds with the wanted word: sends the word (at a bounded rate)
    // and tells when the board keeps other outputs.
    void reconcile(int held, int outWanted, qint64 now);
    void sendOutputs(int outWanted, qint64 now);
    void napMs(int ms);
    // While silent: the port opened again when its device has gone, been replaced or never was.
    void checkLine(int outWanted, qint64 now);
    // The thread may send output words (see listenFirst).
    bool mayDrive(qint64 now) const;

    BoardFrameReader frames;     // received bytes not yet taken as frames
    int sCT = 0;                 // iteration counter of the request schedule
    int sCTIdx = 0;              // next gFTemp entry
    int sCTEnd = 8;              // end of the gFTemp bank the last temperature request fills
    qint64 lastHeardMs = 0;      // monotonic time of the last status reply, or of the start of asking
    qint64 lastLineCheckMs = 0;
    bool silentSaid = false;     // sigBoardSilent(true) went out for this silence
    qint64 disagreeSinceMs = -1; // first status reply of other outputs than wanted; -1 while they agree
    int lastSentWord = -1;       // the last output word sent, and when
    qint64 lastSentMs = 0;
    int repeats = 0;             // times lastSentWord was sent since the board last held it
    bool refusalSaid = false;    // sigBoardRefuses(true) went out for this disagreement
    qint64 startedMs = 0;        // monotonic time the thread started
    bool spoken = false;         // an output word went to the board in this run
};

class ControlPort : public QObject {
    Q_OBJECT
public:
    ControlPort();
    ~ControlPort() override;

    // Starts the polling thread; its input-change signal runs the inspection cycle step.
    void InitIOThread();

    // The cycle's own level of output i (0..8): active (1) or inactive (0); published by
    // IOFlashOut. It is one reason among those that make an output active (core/outputword.h).
    void IOSetOut(int i, int on);
    void IOResetAllOut();
    // A reason that makes `outputs` active (and no other output) from now on; published at once,
    // or with the next IOFlashOut when `publish` is false.
    void setWithhold(boardout::Reason r, boardout::Outputs outputs, bool publish = true);
    // The start-up: the board's inputs are unknown until the polling thread has stored a status
    // reply, and the board is sent no word until it has said what it holds (heldAtStart). Until
    // then every input reads as at rest (and was at rest before), so that an input found active
    // in the first reply is an edge; boardInputsRead() tells when a pass has read the board's
    // own word.
    void awaitBoardInputs();
    bool boardInputsRead() const { return !awaitingInputs; }
    // At a start (after awaitBoardInputs): the outputs the board held before this run spoke to
    // it, or -1 when it said nothing first. startTaken(): the start has taken them; from then on
    // the polling thread drives the board.
    int heldAtStart() const;
    void startTaken();
    boardout::Outputs withheld(boardout::Reason r) const { return reasons[int(r)]; }
    const boardout::Withholds& withholds() const { return reasons; }
    // The outputs' polarity the word is derived with. It is set by polarityFromParameters and the
    // start (core/keptpolarity.h) alone: from the set-up the operator taught, else the one kept
    // from it. The word it gives is published at once.
    const boardout::Polarity& polarity() const { return pol; }
    void setPolarity(const boardout::Polarity& p);
    // The inputs' polarity every input's level and edge is read with, set with the outputs' one
    // and from the same source. While the start awaits the board's inputs, they are at rest with it.
    const InputPolarity& inputPolarity() const { return inPol; }
    void setInputPolarity(const InputPolarity& p);
    // The only writer of the output word: derives it from the reasons and the outputs' polarity
    // as they are now, and publishes it to the polling thread; signals when it changed. A
    // polarity change is published by calling it. While releases are held, an output of the
    // held ones that was active in a word published or derived since the hold began stays
    // active in the published word.
    void IOFlashOut();
    // Holds the release of `outputs` (those whose active level withholds a permission) until the
    // last hold ends: a step that frees an output and may withhold it again at once (a verdict,
    // and the stage the machine signalled before it) reaches the board as one word, derived from
    // both. What becomes active is published at once. Holds nest; the end of the last publishes
    // the word as derived then, when the step published any.
    void holdReleases(boardout::Outputs outputs);
    void endReleaseHold();
    class ReleasesHeld {
    public:
        ReleasesHeld(ControlPort* port, boardout::Outputs outputs) : m_port(port)
        {
            if (m_port)
                m_port->holdReleases(outputs);
        }
        ~ReleasesHeld()
        {
            if (m_port)
                m_port->endReleaseHold();
        }
        ReleasesHeld(const ReleasesHeld&) = delete;
        ReleasesHeld& operator=(const ReleasesHeld&) = delete;

    private:
        ControlPort* m_port;
    };
    // Output: bit i of the wanted word (electrical level). Input: whether input i is active
    // in the latched word.
    int IOState(int isOutput, int i);
    // Whether output i is active in the wanted word (whatever its polarity).
    bool outputActive(int i) const;
    // Latches the input word and reports whether input i (0..8) has just become active.
    int IOInTrigger(int i);
    // What the stage the machine signals on input i withholds, as the cycle cuts it when a pass
    // takes its edge (set by the cycle; none without it). While the board has reported such an
    // edge and no pass has taken it yet, no word is published that frees an output that stage
    // cuts: the verdict that frees it waits for the pass, which takes the stage (its cut keeps
    // the output withheld) or drops it (the word then frees it).
    void setStageCuts(std::function<boardout::Outputs(int input)> cuts) { stageCutsOf = std::move(cuts); }
    // The inputs (bit i) whose edge the board has reported and IOInTrigger has not taken yet.
    int untakenEdges() const;
    // Marks the inspection cycle alive for the polling thread.
    void updateThreadProtectTiming();
    // The end of a pulse on `outputs`, by what the board showed: 0 when its status replies have
    // shown those outputs as the published word gives them for pulseMs, else the milliseconds to
    // wait first. A board or a polling thread kept off the cores shows a pulse's word late, or
    // never when the pulse ended before a reply came: the pulse ends once it stood its length
    // at the board. The wait is bounded by kPulseWaitMs from the first call for these outputs;
    // after it, and without a board that answered, the pulse ends by the caller's clock.
    int pulseEndWait(boardout::Outputs outputs, int pulseMs);
    static constexpr int kPulseWaitMs = IOThread::kRefusedMs;
    static constexpr int kPulsePollMs = 5;

    bool inLast[9] = {};
    int outWord = 0;
    int inWord = 0;
    IOThread* ioThread = nullptr;
    // The board has been silent for IOThread::kSilentMs (GUI side of sigBoardSilent).
    bool boardSilent = false;
    // The board has held other outputs than wanted for IOThread::kRefusedMs (GUI side of
    // sigBoardRefuses).
    bool boardRefuses = false;

signals:
    void sigIOChange();

private:
    boardout::Withholds reasons{};  // why each output is active
    boardout::Polarity pol;         // how the outputs reach the wire
    InputPolarity inPol;            // how the inputs are read from the wire
    bool awaitingInputs = false;    // awaitBoardInputs() until the first status reply is latched
    bool listenFirst = false;       // awaitBoardInputs() was called: the thread listens before it speaks
    int out = 0;  // last published word
    boardout::Outputs outActive = 0;  // the outputs active in it
    int releaseHolds = 0;             // holdReleases() not yet ended
    boardout::Outputs heldMask = 0;   // the outputs whose release the holds keep back
    boardout::Outputs heldActive = 0; // of those, active in some word since the first hold began
    bool heldPublish = false;         // IOFlashOut was called while held
    std::map<boardout::Outputs, qint64> pulseWaitSince;  // first pulseEndWait() of a pulse that waits
    std::function<boardout::Outputs(int)> stageCutsOf;  // setStageCuts()
    // Whether input i reads as an edge: its level `level` in the folded word, against the level
    // a pass read last, with the changes the polling thread saw since (IOInTrigger's rule).
    bool edgeIn(int i, bool level, int toggles, int twice) const;
    // untakenEdges() and what their stages cut, with pMutexIO held.
    int untakenEdgesLocked() const;
    boardout::Outputs untakenStageCutsLocked() const;
};
