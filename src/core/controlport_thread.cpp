// The polling thread of the I/O board link.
#include "core/controlport.h"

#include "core/globals.h"
#include "platform/serial/posix_qextserialport.h"
#include "platform/sys/clock.h"

#include <QMutexLocker>
#include <sys/prctl.h>

namespace {
constexpr int kStallSeconds = 11;
constexpr unsigned long kSleepSlackNs = 1000;
}

IOThread::IOThread()
    : QThread(nullptr)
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
    while (!isInterruptionRequested()) {
        // A negative difference counts as fresh.
        if (livenessNow() - protectTime.load() >= kStallSeconds) {
            qWarning("controlport_thread - main_thread > 10s will timeout exit");
            napMs(1000);
            continue;
        }
        int o;
        {
            QMutexLocker lock(pMutexIO);
            o = gDataOut;
        }
        if (gisBeepUsed)
            o &= ~(1 << 2);
        if (gIOID != 0 && gpCom && gpCom->isOpen())
            pollBoard(o);
        QThread::msleep(5);
    }
}

void IOThread::pollBoard(int outWanted)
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

    if (frames.held() >= BoardFrameReader::kFrameLen) {
        bool resend = false;
        frames.take([&](const uchar* f) {
            if (parseFrame(f, outWanted))
                resend = true;
        });
        if (resend)
            ComSend(1, outWanted);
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
}

// Takes one valid board frame; returns true when the board holds other outputs than wanted.
bool IOThread::parseFrame(const uchar* f, int outWanted)
{
    switch (f[1]) {
    case 2: {
        const int in = f[2] | ((f[3] & 3) << 8);
        const int held = f[4] | ((f[5] & 3) << 8);
        bool changed;
        {
            QMutexLocker lock(pMutexIO);
            changed = in != gDataIn;
            inputToggles |= in ^ gDataIn;
            gDataIn = in;
        }
        // Stored first: the cycle step that the signal runs must see this word, so that a
        // short pulse is not read as the old level.
        if (changed)
            emit sigIOChange();
        return held != outWanted;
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
        return false;
    default:
        return false;
    }
}
