#include "core/controlport.h"

#include "core/globals.h"
#include "core/keptpolarity.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "platform/serial/posix_qextserialport.h"
#include "platform/sys/clock.h"
#include "platform/sys/syspath.h"

#include <QFile>
#include <QMutexLocker>
#include <algorithm>
#include <limits>

namespace {

// The live parameters; before they exist every I/O option reads as off.
const WizardPara& ioPara()
{
    static const WizardPara none;
    return gpWPara ? *gpWPara : none;
}

bool validIndex(int i) { return i >= 0 && i < 9; }

} // namespace

uchar calcLRC(uchar* p, ushort n)
{
    return boardSum(p, n);
}

void ComInit()
{
    const QString name = sysPath(QStringLiteral("/dev/ttyS%1").arg(gisCOM));
    if (!QFile::exists(name)) {
        gpCom = nullptr;
        return;
    }
    gpCom = new Posix_QextSerialPort(name, QextSerialBase::Polling);
    gpCom->open(QIODevice::ReadWrite);
    gpCom->setBaudRate(115200);
    gpCom->setDataBits(8);
    gpCom->setParity(QextSerialBase::ParityNone);
    gpCom->setStopBits(1);
    gpCom->setFlowControl(QextSerialBase::FlowOff);
    gpCom->setTimeout(1);
}

bool ComReopen()
{
    delete gpCom;
    gpCom = nullptr;
    ComInit();
    return gpCom && gpCom->isOpen();
}

void ComSend(int cmd, int value)
{
    // A port that could not be opened behaves like a silent board.
    if (!gpCom || !gpCom->isOpen())
        return;
    uchar frame[6];
    frame[0] = 0x5F;
    frame[1] = static_cast<uchar>(cmd & 0xFF);
    frame[2] = static_cast<uchar>(value & 0xFF);
    frame[3] = static_cast<uchar>((value >> 8) & 0xFF);
    frame[4] = calcLRC(frame, 4);
    frame[5] = 0xF5;
    gpCom->write(reinterpret_cast<const char*>(frame), 6);
}

// ---- ControlPort ----

ControlPort::ControlPort()
    : QObject(nullptr)
{
    gIOID = 1;
    ComInit();
    // Every output at rest in memory only: the polling thread starts later, and the main window
    // cuts the mould and sets the start's polarity before it does, so the board never hears this
    // word. The link alone (tools, its own tests) takes the polarity of the live parameters.
    IOResetAllOut();
    polarityFromParameters(*this, ioPara(), false);
}

void ControlPort::setPolarity(const boardout::Polarity& p)
{
    pol = p;
    IOFlashOut();
}

void ControlPort::setInputPolarity(const InputPolarity& p)
{
    inPol = p;
    QMutexLocker lock(pMutexIO);
    if (awaitingInputs) {
        for (int i = 0; i < 9; ++i)
            inLast[i] = (inPol.restWord() >> i) & 1;
    }
}

ControlPort::~ControlPort()
{
    // The appliance never destroys the link; this serves tools and tests that do.
    if (ioThread) {
        ioThread->requestInterruption();
        ioThread->wait();
        delete ioThread;
        ioThread = nullptr;
    }
    delete gpCom;
    gpCom = nullptr;
}

void ControlPort::InitIOThread()
{
    ioThread = new IOThread();
    ioThread->listenFirst = listenFirst;
    if (gpWin)
        connect(ioThread, &IOThread::sigIOChange, gpWin, &RiZuDovezo::Run);
    connect(ioThread, &IOThread::sigBoardSilent, this, [this](bool silent) {
        boardSilent = silent;
        if (gpWin)
            gpWin->boardLinkChanged(silent);
    });
    connect(ioThread, &IOThread::sigBoardRefuses, this, [this](bool refuses) {
        boardRefuses = refuses;
        if (gpWin)
            gpWin->boardRefusalChanged(refuses);
    });
    ioThread->start(QThread::InheritPriority);
}

int ControlPort::heldAtStart() const
{
    if (!ioThread)
        return -1;
    QMutexLocker lock(pMutexIO);
    return ioThread->heldAtStart;
}

void ControlPort::startTaken()
{
    if (ioThread)
        ioThread->startTaken = true;
}

void ControlPort::IOSetOut(int i, int on)
{
    if (!validIndex(i))
        return;
    boardout::Outputs& cycle = reasons[int(boardout::Reason::Cycle)];
    cycle = on ? boardout::Outputs(cycle | boardout::bit(i)) : boardout::Outputs(cycle & ~boardout::bit(i));
    outWord = boardout::wordFor(reasons, pol);
}

void ControlPort::IOResetAllOut()
{
    for (int i = 0; i < 9; ++i)
        IOSetOut(i, 0);
}

void ControlPort::setWithhold(boardout::Reason r, boardout::Outputs outputs, bool publish)
{
    const int k = int(r);
    if (k < 0 || k >= boardout::kReasons)
        return;
    reasons[k] = outputs;
    if (publish)
        IOFlashOut();
    else
        outWord = boardout::wordFor(reasons, pol);
}

void ControlPort::awaitBoardInputs()
{
    for (int i = 0; i < 9; ++i)
        inLast[i] = (inPol.restWord() >> i) & 1;  // the level of an input at rest
    listenFirst = true;
    QMutexLocker lock(pMutexIO);
    awaitingInputs = true;
    if (ioThread)
        ioThread->inputToggles = ioThread->inputTogglesTwice = 0;  // changes from here on are the start's to read
}

bool ControlPort::outputActive(int i) const
{
    return validIndex(i) && (boardout::activeOutputs(reasons, pol) & boardout::bit(i));
}

void ControlPort::IOFlashOut()
{
    outWord = boardout::wordFor(reasons, pol);
    boardout::Withholds w = reasons;
    if (releaseHolds > 0) {
        heldPublish = true;
        heldActive |= boardout::activeOutputs(reasons, pol) & heldMask;
        w[int(boardout::Reason::Cycle)] |= heldActive;
    }
    int word;
    boardout::Outputs active;
    {
        // Read with the reply that stored the inputs: a stage the board reported before this word
        // keeps what it cuts and the last word withheld, until a pass has taken its edge.
        QMutexLocker lock(pMutexIO);
        w[int(boardout::Reason::Cycle)] |= untakenStageCutsLocked() & outActive;
        word = boardout::wordFor(w, pol);
        active = boardout::activeOutputs(w, pol);
        gDataOut = word;
        if (ioThread) {
            ++ioThread->wordNumber;
            ioThread->wordPolarity = pol;
            ioThread->stagesHeld = bool(stageCutsOf);
        }
    }
    outActive = active;
    if (word != out) {
        out = word;
        emit sigIOChange();
    }
}

void ControlPort::holdReleases(boardout::Outputs outputs)
{
    if (releaseHolds++ == 0) {
        heldMask = outputs;
        heldActive = outActive & outputs;
        heldPublish = false;
    }
}

void ControlPort::endReleaseHold()
{
    if (releaseHolds <= 0 || --releaseHolds > 0)
        return;
    heldActive = 0;
    heldMask = 0;
    if (heldPublish)
        IOFlashOut();
    heldPublish = false;
}

int ControlPort::IOState(int isOutput, int i)
{
    if (!validIndex(i))
        return 0;
    if (isOutput)
        return (outWord >> i) & 1;
    return inPol.active(i, (inWord >> i) & 1) ? 1 : 0;
}

int ControlPort::IOInTrigger(int i)
{
    const WizardPara& p = ioPara();
    int toggles = 0, twice = 0;
    {
        QMutexLocker lock(pMutexIO);
        if (awaitingInputs && ioThread && ioThread->statusHeard) {
            // The first word the board reported: an input active in it is an edge (it was at
            // rest before); one that came and went since then is a pulse, as in any pass.
            awaitingInputs = false;
        }
        inWord = gDataIn;
        if (awaitingInputs)
            inWord = inPol.restWord();
        if (ioThread && validIndex(i) && !awaitingInputs) {
            // Taken with the word it belongs to; input 3 also stands for the input it drives.
            toggles = ioThread->inputToggles & inPol.drivenBy(i);
            twice = ioThread->inputTogglesTwice & inPol.drivenBy(i);
            ioThread->inputToggles &= ~(1 << i);
            ioThread->inputTogglesTwice &= ~(1 << i);
        }
    }
    // Input 3 can also drive input 0, 1 or 2.
    inWord = inPol.fold(inWord);

    if (!validIndex(i))
        return 0;
    const bool b = (inWord >> i) & 1;
    const int result = edgeIn(i, b, toggles, twice) ? 1 : 0;

    // Safety door (input 1) opened: the alarm output goes off at once, unless what raised it (an
    // NG latch, the production limit) still holds it; the main window decides, as for every
    // release. The two-colour and turntable functions use the door differently and leave it
    // alone.
    if (p.sysFunc != 1 && p.sysFunc != 2) {
        const bool door = (inWord >> 1) & 1;
        const bool opened = inPol.active(1, inLast[1]) && !inPol.active(1, door);
        if (opened) {
            const bool alarmOn = outputActive(2);
            if (alarmOn) {
                if (gpWin)
                    gpWin->releaseWhenEarned(2, RiZuDovezo::Earned::DoorOpened);
                else
                    IOSetOut(2, 0);  // the link alone (tools, its own tests): no cycle, no latch
            }
            IOFlashOut();
            gisSafeDoorOpen = true;
        }
    }

    inLast[i] = b;
    return result;
}

int ControlPort::pulseEndWait(boardout::Outputs outputs, int pulseMs)
{
    if (!ioThread)
        return 0;
    const qint64 now = Clock::monotonicMs();
    qint64 stood = std::numeric_limits<qint64>::max();
    {
        QMutexLocker lock(pMutexIO);
        if (ioThread->boardHeld < 0)
            return 0;  // no board has answered: nothing shows the pulse
        for (int n = 0; n < boardout::kOutputs; ++n) {
            if (!(outputs & boardout::bit(n)))
                continue;
            if (((ioThread->boardHeld ^ gDataOut) >> n) & 1) {
                stood = -1;  // not shown yet: the word waits for the board's next reply
                break;
            }
            stood = std::min(stood, now - ioThread->boardHeldSince[n]);
        }
    }
    auto since = pulseWaitSince.find(outputs);
    if (since == pulseWaitSince.end())
        since = pulseWaitSince.emplace(outputs, now).first;
    if (stood >= pulseMs || now - since->second >= kPulseWaitMs) {
        pulseWaitSince.erase(since);
        return 0;
    }
    return stood < 0 ? kPulsePollMs : int(pulseMs - stood);
}

bool ControlPort::edgeIn(int i, bool level, int toggles, int twice) const
{
    if (!inPol.active(i, inLast[i]) && inPol.active(i, level))
        return true;
    // It went active and back (or active again) between two passes: a pulse the cycle slept through.
    return (toggles && bool(inLast[i]) == level) || twice;
}

int ControlPort::untakenEdgesLocked() const
{
    // Until the board's first reply every input is at rest: nothing is reported.
    if (awaitingInputs && !(ioThread && ioThread->statusHeard))
        return 0;
    const int word = inPol.fold(gDataIn);
    const int toggles = ioThread ? ioThread->inputToggles : 0;
    const int twice = ioThread ? ioThread->inputTogglesTwice : 0;
    int edges = 0;
    for (int i = 0; i < 9; ++i) {
        if (edgeIn(i, (word >> i) & 1, toggles & inPol.drivenBy(i), twice & inPol.drivenBy(i)))
            edges |= 1 << i;
    }
    return edges;
}

int ControlPort::untakenEdges() const
{
    QMutexLocker lock(pMutexIO);
    return untakenEdgesLocked();
}

boardout::Outputs ControlPort::untakenStageCutsLocked() const
{
    if (!stageCutsOf)
        return 0;
    const int edges = untakenEdgesLocked();
    boardout::Outputs cuts = 0;
    for (int i = 0; i < 9; ++i) {
        if (edges & (1 << i))
            cuts |= stageCutsOf(i);
    }
    return cuts;
}

void ControlPort::updateThreadProtectTiming()
{
    if (ioThread)
        ioThread->protectTime = IOThread::livenessNow();
}
