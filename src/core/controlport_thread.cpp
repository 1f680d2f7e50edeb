// The polling thread of the I/O board link.
#include "core/controlport.h"

#include "core/globals.h"
#include "platform/serial/posix_qextserialport.h"
#include "platform/sys/clock.h"

#include <QDebug>
#include <QMutexLocker>
#include <sys/prctl.h>

namespace {
constexpr int kStallSeconds = 11;
constexpr unsigned long kSleepSlackNs = 1000;
}

IOThread::IOThread()
    : CycleThread(nullptr)
{
}

int IOThread::livenessNow()
{
    // Monotonic: setting the system clock back must not make a stalled cycle look alive.
    return static_cast<int>((Clock::monotonicMs() / 1000) % 1000000000);
}

void IOThread::napMs(int ms)
{
    // Sleeps in short steps so that a requested interruption ends the loop quickly.
    while (ms > 0 && !isInterruptionRequested()) {
        const int step = ms < 50 ? ms : 50;
        QThread::msleep(static_cast<unsigned long>(step));
        ms -= step;
    }
}

void IOThread::run()
{
    // Each pass sleeps 5 ms, not 5 ms plus the kernel's default 50 us of timer slack: the reply
    // to a request and the output word that follows it each wait for one pass.
    prctl(PR_SET_TIMERSLACK, kSleepSlackNs, 0, 0, 0);
    protectTime = livenessNow();
    lastHeardMs = lastLineCheckMs = startedMs = Clock::monotonicMs();
    bool asking = true;
    while (!isInterruptionRequested()) {
        // A negative difference counts as fresh.
        if (livenessNow() - protectTime.load() >= kStallSeconds) {
            qWarning("controlport_thread - main_thread > 10s will timeout exit");
            asking = false;
            napMs(1000);
            continue;
        }
        int o = wordToSend();
        const qint64 now = Clock::monotonicMs();
        if (gIOID == 0) {
            asking = false;
        } else {
            // Silence and a disagreement count only while the board is asked.
            if (!asking) {
                lastHeardMs = now;
                disagreeSinceMs = -1;
            }
            asking = true;
            const bool heard = gpCom && gpCom->isOpen() && pollBoard(o, now);
            // A board that has said nothing by the time the start may drive it is sent the wanted
            // word all the same (the start's hold in it); what it replies later is this word.
            if (!heard && !spoken && listenFirst && mayDrive(now) && gpCom && gpCom->isOpen())
                sendOutputs(o, now);
            if (heard) {
                lastHeardMs = now;
                if (silentSaid) {
                    silentSaid = false;
                    qInfo("I/O board answers again");
                    emit sigBoardSilent(false);
                }
            } else if (now - lastHeardMs >= kLineCheckMs) {
                checkLine(o, now);
                if (now - lastHeardMs >= kSilentMs && !silentSaid) {
                    silentSaid = true;
                    qWarning("I/O board silent for %d s: its inputs are not seen, its outputs not confirmed",
                             kSilentMs / 1000);
                    emit sigBoardSilent(true);
                }
            }
        }
        QThread::msleep(5);
    }
}

int IOThread::wordToSend() const
{
    QMutexLocker lock(pMutexIO);
    int o = boardout::wordToSend(gDataOut, stagesHeld && wordNumber < firstFreshWord, lastSentWord, wordPolarity);
    if (gisBeepUsed)
        o &= ~(1 << 2);
    return o;
}

void IOThread::checkLine(int outWanted, qint64 now)
{
    if (now - lastLineCheckMs < kLineCheckMs)
        return;
    lastLineCheckMs = now;
    const bool usable = gpCom && gpCom->isOpen();
    if (usable && !gpCom->lineGone())
        return;
    // Gone, replaced or never there: open the device named again, when there is one.
    const QString name = gpCom ? gpCom->portName() : QString();
    if (usable)
        qWarning().noquote() << "I/O board port" << name << "has gone; opening it again when it is back";
    if (!ComReopen())
        return;
    frames = BoardFrameReader();  // bytes of the old line
    disagreeSinceMs = -1;         // a new line: what the old board held is over
    qWarning().noquote() << "I/O board port" << gpCom->portName() << "opened again; the wanted outputs sent";
    lastSentWord = -1;
    if (mayDrive(now))
        sendOutputs(outWanted, now);
}

bool IOThread::mayDrive(qint64 now) const
{
    return !listenFirst || startTaken.load() || now - startedMs >= kStartAskMs;
}

void IOThread::sendOutputs(int outWanted, qint64 now)
{
    if (outWanted != lastSentWord)
        repeats = 0;
    ComSend(1, outWanted);
    spoken = true;
    lastSentWord = outWanted;
    lastSentMs = now;
    ++repeats;
}

void IOThread::reconcile(int held, int outWanted, qint64 now)
{
    // The start has not yet taken what the board held: it is not spoken to.
    if (!mayDrive(now))
        return;
    if (held == outWanted) {
        disagreeSinceMs = -1;
        repeats = 0;
        if (refusalSaid) {
            refusalSaid = false;
            qInfo("I/O board holds the wanted outputs again: 0x%03X", held);
            emit sigBoardRefuses(false);
        }
        return;
    }
    // The disagreement is timed from its first reply, whatever words are wanted meanwhile: a
    // board that takes its outputs ends it one reply after each word.
    if (disagreeSinceMs < 0)
        disagreeSinceMs = now;
    // A new word goes at once, and so do the first repeats (a frame lost on the line costs one
    // poll); a board that keeps refusing is not flooded.
    if (outWanted != lastSentWord || repeats <= kQuickResends || now - lastSentMs >= kResendMs)
        sendOutputs(outWanted, now);
    if (!refusalSaid && now - disagreeSinceMs >= kRefusedMs) {
        refusalSaid = true;
        qWarning("I/O board does not take its outputs: it holds 0x%03X for %d s, 0x%03X wanted", held,
                 kRefusedMs / 1000, outWanted);
        emit sigBoardRefuses(true);
    }
}

bool IOThread::pollBoard(int outWanted, qint64 now)
{
    // Take at most what fits behind the bytes already held; a larger backlog stays in the
    // driver and is read in the next passes.
    const qint64 waiting = gpCom->bytesWaiting();
    if (waiting > 0) {
        const qint64 room = frames.room();
        const qint64 take = waiting < room ? waiting : room;
        const qint64 got = take > 0 ? gpCom->read(reinterpret_cast<char*>(frames.tail()), take) : 0;
        if (got > 0)
            frames.appended(static_cast<int>(got));
    }

    // Only a status reply answers the board's poll; the outputs the last one shows are what the
    // board holds now (earlier replies of the same read may still show an older word).
    int held = -1;
    if (frames.held() >= BoardFrameReader::kFrameLen) {
        frames.take([&](const uchar* f) {
            const int h = parseFrame(f);
            if (h >= 0)
                held = h;
        });
    }
    // The word as it stands after the replies just stored: one derived before a change they
    // brought frees nothing yet.
    if (held >= 0) {
        noteHeld(held, now);
        reconcile(held, wordToSend(), now);
    }

    ++sCT;
    if (sCT == 200) {
        sCTIdx = 0;
        sCTEnd = 8;
        ComSend(3, 0);
    } else if (sCT == 210) {
        sCTIdx = 8;
        sCTEnd = 16;
        sCT = 0;
        ComSend(4, 0);
    } else {
        ComSend(2, 0);
    }
    return held >= 0;
}

void IOThread::noteHeld(int held, qint64 now)
{
    QMutexLocker lock(pMutexIO);
    for (int n = 0; n < boardout::kOutputs; ++n) {
        if (boardHeld < 0 || (((boardHeld ^ held) >> n) & 1))
            boardHeldSince[n] = now;
    }
    boardHeld = held;
}

int IOThread::parseFrame(const uchar* f)
{
    switch (f[1]) {
    case 2: {
        const int in = f[2] | ((f[3] & 3) << 8);
        // The reply has room for ten outputs; the word has nine. A tenth bit is no output of it
        // (compared, it would read as a board that never takes its word).
        const int held = (f[4] | ((f[5] & 3) << 8)) & boardout::kWordMask;
        bool changed;
        {
            QMutexLocker lock(pMutexIO);
            // The first reply is no change of a word heard before it (the start reads what it
            // finds active as an edge); every change after it reaches the cycle's next pass,
            // the start's first pass too: a stage that comes and goes before it is not lost.
            changed = in != gDataIn;
            if (changed)
                firstFreshWord = wordNumber + 1;
            if (statusHeard) {
                inputTogglesTwice |= inputToggles & (in ^ gDataIn);
                inputToggles |= in ^ gDataIn;
            }
            gDataIn = in;
            statusHeard = true;
            // What the board held from the run before: only a reply before any word of this run.
            if (listenFirst && !spoken && heldAtStart < 0)
                heldAtStart = held;
        }
        // Stored first: the cycle step that the signal runs must see this word, so that a
        // short pulse is not read as the old level.
        if (changed)
            emit sigIOChange();
        return held;
    }
    case 3:
    case 4:
        // At most eight replies per request: extra ones are dropped instead of running past
        // the table.
        if (sCTIdx < sCTEnd) {
            const quint32 v = quint32(f[2]) | (quint32(f[3]) << 8) | (quint32(f[4]) << 16)
                | (quint32(f[5]) << 24);
            gFTemp[sCTIdx++] = static_cast<qint32>(v);
        }
        return -1;
    default:
        return -1;
    }
}
