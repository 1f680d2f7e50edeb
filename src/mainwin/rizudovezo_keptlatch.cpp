// What withholds the board's outputs, and what of it survives a restart. Every output is active
// while one of its reasons holds it; the link derives the word from the reasons (core/
// outputword.h), so a reason that stands can't be released by a path that never asked.
//
// The reasons a power cut must not end are kept in a small file of the program folder: a latched
// NG (the part is still in the mould), an NG waiting for its automatic re-check, the production
// limit, a stop that cuts the mould, templates not yet checked. The board hears a reason first:
// its word is published at once, then the file is handed to the kept files' writer thread
// (core/latestwriter.h), so that a slow disk never delays an alarm; an end is published first
// too, and the file follows it (removed when the last reason ends). A program killed between
// the word and the file loses what the file did not yet hold (the time of one small durable
// write), and a program killed during a detection leaves no file at all: the board keeps the word
// until the restart speaks. The restart speaks only after the board has said what it holds (its
// first status reply), and withholds what a cycle's start withholds until a pass has read the
// board's inputs. A mould stage still on is taken as the trigger that judges the mould again;
// else mould closing the board held withheld that no kept reason explains comes back as a latch
// on every camera of the detection that ends the cycle, as a file that cannot be read does. A
// start-up that finds the file brings them back before the board hears its first word and
// before the cycle's first pass, so neither a pass nor a re-check can come between.
//
// The file (mainwin/keptfile.h, its one writer and reader): the latch (with a stage the machine
// signalled meanwhile, set aside behind it), an NG waiting for its re-check, the production limit,
// a stop that cuts, templates not yet checked, and the cycle under way: the outputs it withholds to
// the verdicts of its detections still to be judged (written after its trigger's word, rewritten
// with each verdict and each change of the word, gone once nothing of it is withheld), for a power
// cut that empties the board too. A file that does not read as its
// writer writes it, like a board that said nothing before the start spoke, is doubt: every output
// some detection withholds stays withheld, the first of them latched on every camera, and the
// operator is told.
#include "mainwin/rizudovezo.h"
#include "mainwin/rizudovezo_cycle_util.h"

#include "mainwin/keptfile.h"

#include "camview/cammerwidget.h"
#include "core/durablefile.h"
#include "platform/sys/clock.h"
#include "core/latestwriter.h"
#include "core/runmark.h"
#include "core/screenrows.h"
#include "mainwin/withholdrows.h"
#include "widgets/warnbox.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

using namespace cycle;
using boardout::Reason;

const char* const RiZuDovezo::kKeptLatchFile = "nglatch.json";

namespace {

constexpr int kKeptRetryMs = 5000;  // a file that could not be written is tried again this often

void setReason(Reason r, boardout::Outputs outputs)
{
    if (gpControlIO)
        gpControlIO->setWithhold(r, outputs);
}

}  // namespace

boardout::Outputs RiZuDovezo::latchOutputs(int d) const
{
    // The multi-detection function: each detection has its own output (the last one's is
    // terminal 1); the others: mould closing, and a product's ejection.
    if (multiFunction())
        return boardout::bit(2) | boardout::bit(multiOutput(d));
    boardout::Outputs o = boardout::bit(0) | boardout::bit(2);
    if (pairPosition(d) == 0)
        o |= boardout::bit(1);
    return o;
}

boardout::Outputs RiZuDovezo::reCheckOutputs(int d) const
{
    // The part stays in the mould: closing is withheld, and a product's ejection with it.
    boardout::Outputs o = boardout::bit(0);
    if (pairPosition(d) == 0 && gpWPara && !para().noEjectorCtrlProd && !para().ejectorPulseOnProdNg)
        o |= boardout::bit(1);
    return o;
}

bool RiZuDovezo::ngWaitsForReCheck(int pos) const
{
    if (!gpWPara || gFromTrain || resultState == 2 || multiFunction() || !validDetect(pos))
        return false;
    const WizardPara& p = para();
    if (p.okNgPulse || (pos == 0 && (p.prodNgNoEjector || p.ejectorPulseOnProdNg)) || (pos == 1 && p.moldNgClosePulse))
        return false;
    return reCheckCounts[pos] > 0;
}

void RiZuDovezo::writeKept()
{
    keptfile::State st;
    st.latchDetect = keptLatchDetect;
    st.latchCameras = keptLatchDetect >= 0 ? keptLatchCameras : 0;
    for (int k = 0; k < 8 && keptLatchDetect >= 0; ++k) {
        if ((keptLatchCameras & (1u << k)) && !keptPictures[k].isEmpty())
            st.pictures.insert(k, keptPictures[k]);
    }
    st.reCheckDetect = kept.reCheckDetect;
    st.reCheckCameras = kept.reCheckDetect >= 0 ? kept.reCheckCameras : 0;
    st.reCheckLeft = kept.reCheckDetect >= 0 ? kept.reCheckLeft : 0;
    st.limit = kept.limit;
    st.stop = kept.stop;
    st.check = kept.check;
    st.cycleDetects = kept.cycleDetects | undecidedCycle.detects;
    st.cycleOutputs = st.cycleDetects ? (kept.cycleDetects ? kept.cycleOutputs : 0) | undecidedCycle.outputs : 0;
    // A stage set aside behind a latch is kept whole (its detections and every output it holds)
    // while it waits: beside the latch, and after its release until the chain the release starts
    // is over and the stage is judged.
    st.behindDetects = stageBehindLatch;
    st.behindOutputs = st.behindDetects ? stageHeld : 0;
    const QString path = QString::fromLatin1(kKeptLatchFile);
    const QByteArray bytes = keptfile::write(st);
    if (bytes.isEmpty())
        LatestWriter::instance().discard(path);
    else
        LatestWriter::instance().write(path, bytes);
}

void RiZuDovezo::keptWritten(const QString& path, bool ok, bool removal, const QString& why)
{
    if (path != QFileInfo(QString::fromLatin1(kKeptLatchFile)).absoluteFilePath())
        return;
    if (ok) {
        if (keptUnwritten)
            qInfo().noquote() << "the withheld outputs are kept in" << kKeptLatchFile << "again";
        keptUnwritten = false;
        if (keptRetryTimer)
            keptRetryTimer->stop();
        return;
    }
    qCritical().noquote() << "the withheld outputs could not be kept in" << kKeptLatchFile << "("
                          << (why.isEmpty() ? QStringLiteral("cannot remove") : why) << ") - a restart would not find them";
    if (removal)
        return;  // nothing held: a leftover file only holds more at a restart
    const QString text = gaLanStr[withholdrows::kRowNotKept][gLan].arg(why);
    if (!keptUnwritten)
        InsertRecord(text, QStringLiteral("info"));
    keptUnwritten = true;
    if (gpWarnBox) {
        gpWarnBox->setText(text);
        gpWarnBox->show();
        gpWarnBox->raise();
    }
    if (!keptRetryTimer) {
        keptRetryTimer = new QTimer(this);
        keptRetryTimer->setSingleShot(true);
        connect(keptRetryTimer, &QTimer::timeout, this, [this] { writeKept(); });
    }
    keptRetryTimer->start(kKeptRetryMs);
}

void RiZuDovezo::keepLatch(int d, uint cameras)
{
    // The latch withholds from here on, kept or not: an unkept latch is told to the operator.
    setReason(Reason::Latch, latchOutputs(d));
    if (keptLatchDetect == d && keptLatchCameras == cameras && !keptUnwritten)
        return;
    if (keptLatchDetect != d || keptLatchCameras != cameras)
        for (QString& picture : keptPictures)
            picture.clear();
    keptLatchDetect = d;
    keptLatchCameras = cameras;
    writeKept();
}

void RiZuDovezo::dropKeptLatch()
{
    setReason(Reason::Latch, 0);
    latchRestored = false;
    latchFromBoard = false;
    latchDoubtRow = 0;
    const bool had = keptLatchDetect >= 0;
    keptLatchDetect = -1;
    keptLatchCameras = 0;
    for (int k = 0; k < 8; ++k) {
        keptPictures[k].clear();
        if (k < numCamera && cameraWidgets[k])
            cameraWidgets[k]->keptPicture = QImage();
    }
    if (had || QFile::exists(QString::fromLatin1(kKeptLatchFile)))
        writeKept();
}

void RiZuDovezo::silenceLatchAlarm()
{
    if (gpControlIO)
        setReason(Reason::Latch, gpControlIO->withheld(Reason::Latch) & ~boardout::bit(2));
}

void RiZuDovezo::setReCheckWait(int d, uint cameras, int left)
{
    setReason(Reason::ReCheckWait, reCheckOutputs(d));
    if (kept.reCheckDetect != d || kept.reCheckCameras != cameras || kept.reCheckLeft != left || keptUnwritten) {
        kept.reCheckDetect = d;
        kept.reCheckCameras = cameras;
        kept.reCheckLeft = left;
        writeKept();
    }
}

void RiZuDovezo::endReCheckWait()
{
    if (gpControlIO && gpControlIO->withheld(Reason::ReCheckWait))
        setReason(Reason::ReCheckWait, 0);
    if (kept.reCheckDetect >= 0) {
        kept.reCheckDetect = -1;
        kept.reCheckCameras = 0;
        kept.reCheckLeft = 0;
        writeKept();
    }
}

void RiZuDovezo::setProductionLimit(bool reached)
{
    productionAlarm = reached ? 1 : 0;
    setReason(Reason::ProductionLimit, reached ? boardout::bit(0) | boardout::bit(2) : 0);
    if (kept.limit != reached || keptUnwritten) {
        kept.limit = reached;
        writeKept();
    }
}

void RiZuDovezo::confirmProductionLimit()
{
    productionCount = 0;
    productionAlarm = 0;
    // Mould closing allowed again (unless something else still holds it), the alarm off.
    releaseWhenEarned(0, Earned::LimitConfirmed);
    releaseWhenEarned(2, Earned::LimitConfirmed);
    setProductionLimit(false);
}

void RiZuDovezo::setStopCut(bool on)
{
    boardout::Outputs o = 0;
    if (on && gpWPara) {
        o |= para().stopClampWhenStop == 1 ? boardout::bit(0) : 0;
        o |= para().noEjectorWhenStop == 1 ? boardout::bit(1) : 0;
    }
    setReason(Reason::StopCut, o);
    const bool kept_ = on && gpWPara && para().stopClampWhenStop == 1;
    if (kept.stop != kept_ || keptUnwritten) {
        kept.stop = kept_;
        writeKept();
    }
}

void RiZuDovezo::setTemplateCheck(bool on)
{
    setReason(Reason::TemplateCheck, on ? boardout::bit(0) : 0);
    if (kept.check != on || keptUnwritten) {
        kept.check = on;
        writeKept();
    }
}

uint RiZuDovezo::allCameras() const
{
    return numCamera >= 8 ? 0xFFu : (1u << qMax(0, numCamera)) - 1;
}

bool RiZuDovezo::ngLatchesInMode(int d) const
{
    const WizardPara& p = para();
    const int pos = pairPosition(d);
    return !p.okNgPulse && !(pos == 0 && !multiFunction() && (p.prodNgNoEjector || p.ejectorPulseOnProdNg)) &&
        !(pos == 1 && p.moldNgClosePulse);
}

boardout::Detections RiZuDovezo::detections() const
{
    boardout::Detections det;
    if (!gpWPara)
        return det;
    const WizardPara& p = para();
    det.latchHoldsClosing = !multiFunction();
    const auto add = [&](int d, boardout::Outputs own) {
        if (!validDetect(d) || d >= gDNum || det.count >= 8)
            return;
        det.order[det.count++] = d;
        det.own[d] = own;
        det.latches[d] = ngLatchesInMode(d);
    };
    if (p.okNgPulse) {
        // Outputs are pulses: only the NG signal withholds (output 1 active is an OK's signal).
        for (int d = 0; d < gDNum && d < 8; ++d) {
            if (p.isDetectEnabled[d])
                add(d, boardout::bit(0));
        }
    } else if (multiFunction()) {
        // Each detection with a trigger group, its own output terminal.
        for (int d = 0; d < gDNum && d < 8; ++d) {
            if (p.isDetectEnabled[d] && p.detectTrigGroupUsed[d] != -1)
                add(d, boardout::bit(multiOutput(d)));
        }
    } else {
        // The product detection its ejection (where the product drives it), the mould detection
        // closing; the mould half in use first.
        const bool productCuts = !p.noEjectorCtrlProd && !p.prodNgNoEjector && !p.ejectorPulseOnProdNg;
        const int first = pairFunction() && halfSelect == 0 ? 2 : 0;
        const int halves[2] = {first, 2 - first};
        for (int h = 0; h < (pairFunction() ? 2 : 1); ++h) {
            const int half = halves[h];
            if (p.isDetectEnabled[half] && productCuts)
                add(half, boardout::bit(1));
            add(half + 1, boardout::bit(0));
        }
    }
    // Closing is always somebody's: with no detection of its own, the last one's.
    if (!(boardout::cuttable(det) & boardout::bit(0)) && !multiFunction())
        add(lastDetect(), boardout::bit(0));
    return det;
}

RiZuDovezo::CycleUnderWay RiZuDovezo::cycleUnderWay() const
{
    CycleUnderWay c;
    if (!gpWPara || !gpControlIO)
        return c;
    const boardout::Detections det = detections();
    const boardout::Outputs levels = gpControlIO->withheld(Reason::Cycle);
    for (int i = 0; i < det.count; ++i) {
        const int d = det.order[i];
        if (pairFunction() && (d < 2) != (halfSelect != 0))
            continue;  // the other mould half
        const int pos = multiFunction() ? d : pairPosition(d);
        if (!validDetect(pos) || pendingCameras[pos] == 0)
            continue;
        const boardout::Outputs held = levels & det.own[d];
        const bool running = detectTimers[pos] && detectTimers[pos]->isActive();
        if (held || (para().okNgPulse && running)) {
            c.outputs |= held;
            c.detects |= 1u << d;
        }
    }
    return c;
}

void RiZuDovezo::keepCycleUnderWay()
{
    const CycleUnderWay c = cycleUnderWay();
    if (startUndecided) {
        // What the run before kept is decided on first and stays as it was read; a cycle this
        // run started meanwhile is kept beside it, so that no end of this run (its own stop
        // included) leaves that cycle unkept.
        if (c.outputs == undecidedCycle.outputs && c.detects == undecidedCycle.detects)
            return;
        undecidedCycle = c;
        writeKept();
        return;
    }
    const bool beside = undecidedCycle.detects != 0;
    undecidedCycle = {};
    if (!beside && c.outputs == kept.cycleOutputs && c.detects == kept.cycleDetects)
        return;
    kept.cycleOutputs = c.outputs;
    kept.cycleDetects = c.detects;
    writeKept();
}

void RiZuDovezo::setCameraLost(bool lost)
{
    if (gpControlIO && bool(gpControlIO->withheld(Reason::CameraLost)) != lost)
        setReason(Reason::CameraLost, lost ? boardout::bit(0) : 0);
}

void RiZuDovezo::holdUntilInputsRead()
{
    if (!gpControlIO || !gpWPara)
        return;
    // Every output some detection withholds from its trigger: what the board may hold from a
    // cycle under way, which the start does not know before it has heard the board.
    gpControlIO->awaitBoardInputs();
    // Under external triggering the set that started a cycle under way was lost with the program
    // that took it: until a set starts a cycle of this life, what the start holds (a re-check, a
    // detection pending behind its latch) is judged on a frame taken since this start, such as
    // the picture the operator has the cameras take of the emptied mould.
    if (para().externalTrig)
        externalSetMoment = Clock::monotonicMs();
    startHold = true;
    startInputsReadMs = -1;
    startUndecided = true;
    setReason(Reason::InputsUnread, boardout::cuttable(detections()));
}

void RiZuDovezo::endStartHold()
{
    if (!startHold || !gpControlIO || !gpControlIO->boardInputsRead())
        return;
    for (QTimer* t : confirmTimers) {
        if (t && t->isActive())
            return;
    }
    // Under external triggering the cameras are the trigger, and a set the machine triggered
    // before the hold's end may still be on its way: a frame in transfer, a set waiting for a
    // camera, a set taken in a busy pass. The hold lasts while one is open, and until the cameras
    // have had the time a set waits for a late camera since the inputs were read.
    if (gpWPara && para().externalTrig) {
        const qint64 now = Clock::monotonicMs();
        if (startInputsReadMs < 0)
            startInputsReadMs = now;
        if (cTrigImage.bits != 0 || (pendingTrigInput == 0 && takenSetMoment >= 0) ||
            now < startInputsReadMs + kFrameWaitMs)
            return;
    }
    startHold = false;
    qInfo("the board's inputs are read (0x%03X): the start's hold ends", gpControlIO->inWord);
    latchWhatTheBoardHeld();
    gpControlIO->setWithhold(Reason::InputsUnread, 0, false);  // the pass publishes its own word
}

void RiZuDovezo::publishOutputs()
{
    flush();
}

void RiZuDovezo::readPreviousEnd()
{
    const QString mark = QString::fromLatin1(runmark::kFile);
    previousEndWhy.clear();
    previousEnd = runmark::read(mark, &previousEndWhy);
    if (previousEnd == boardout::PreviousEnd::Unclean)
        qWarning().noquote() << "the run before did not end through the program's own stop: its kept writes may not all "
                                "have landed";
    else if (previousEnd == boardout::PreviousEnd::Unreadable)
        qCritical().noquote() << mark << "does not read as it is written (" << previousEndWhy
                              << "): the run before is taken as ended without its own stop";
    QString why;
    if (!runmark::begin(mark, &why)) {
        // Without its mark a kill of this run would look like its own stop to the next start.
        qCritical().noquote() << "the mark of the run" << mark << "could not be written (" << why << ")";
        InsertRecord(gaLanStr[withholdrows::kRowNotKept][gLan].arg(why), QStringLiteral("info"));
    }
}

bool RiZuDovezo::restoreKeptLatch()
{
    // What the writer still has under way is read back, not the file before it. A write a power
    // cut left half done is never read: its hidden copy goes.
    LatestWriter::instance().waitWritten();
    if (QFile::exists(durableTempPath(QString::fromLatin1(kKeptLatchFile))))
        removeFileDurably(durableTempPath(QString::fromLatin1(kKeptLatchFile)));
    // How the run before ended, then this run's own mark, on the disk before the board hears a
    // word of this run (its thread starts after the construction).
    readPreviousEnd();
    if (!gpWPara || !gpControlIO)
        return false;
    QFile file(QString::fromLatin1(kKeptLatchFile));
    keptfile::State st;
    if (file.exists()) {
        QString why = QStringLiteral("it cannot be opened");
        QByteArray bytes;
        const bool opened = file.open(QIODevice::ReadOnly);
        if (opened)
            bytes = file.readAll();
        keptfile::Limits limits;
        limits.detections = qBound(1, gDNum, 8);
        limits.cameras = qBound(0, numCamera, 8);
        limits.cycleOutputs = boardout::cuttable(detections());
        limits.stagesBehind = multiFunction();
        const std::optional<keptfile::State> read = opened ? keptfile::read(bytes, limits, &why) : std::nullopt;
        if (read) {
            st = *read;
        } else {
            startDoubtFile = QString::fromLatin1(kKeptLatchFile);
            startDoubtWhy = why;
            qCritical().noquote() << kKeptLatchFile << "does not read as it is written (" << why << "):"
                                  << QString::fromLatin1(bytes.left(200).toPercentEncoding(" {}[]:,\"_")) ;
        }
    }
    // Memory first holds what the file holds, so that bringing one reason back never writes the
    // file without the others.
    const bool latchKept = st.latchDetect >= 0;
    keptLatchDetect = st.latchDetect;
    keptLatchCameras = st.latchCameras;
    for (int k = 0; k < 8; ++k)
        keptPictures[k] = st.pictures.value(k);
    kept.limit = st.limit;
    kept.stop = st.stop && para().stopClampWhenStop == 1;
    // A latch kept beside the check is what the check's end would latch: it comes back alone.
    kept.check = st.check && !latchKept;
    // A cycle under way: the start decides on it once the board's inputs are read.
    kept.cycleOutputs = st.cycleOutputs;
    kept.cycleDetects = st.cycleDetects;
    underWayBeforeStart = st.cycleDetects;
    if (kept.cycleDetects)
        startUndecided = true;
    // A stage set aside behind the latch waits behind it again.
    stageBehindLatch = st.behindDetects;
    stageHeld = st.behindOutputs;
    kept.reCheckDetect = latchKept ? -1 : st.reCheckDetect;
    kept.reCheckCameras = latchKept ? 0 : st.reCheckCameras;
    kept.reCheckLeft = latchKept ? 0 : st.reCheckLeft;

    // The production limit: its cut and alarm, and its box at the first pass.
    if (kept.limit) {
        productionCount = para().okMoldNum;
        setProductionLimit(true);
        InsertRecord(gaLanStr[withholdrows::kRowLimitRestored][gLan], QStringLiteral("run"));
        qWarning().noquote() << "the production limit was kept through the restart";
    }
    // A stop that cut the mould: detection stays stopped, the mould cut.
    if (kept.stop) {
        StopDetect();
        InsertRecord(gaLanStr[withholdrows::kRowStopRestored][gLan], QStringLiteral("operate"));
        qWarning().noquote() << "the stop that cut the mould was kept through the restart";
    }
    // An NG waiting for its re-check waits again; the next pass runs the re-check.
    if (kept.reCheckDetect >= 0 && !kept.stop) {
        const int rd = kept.reCheckDetect;
        const int pos = pairPosition(rd);
        currentDetect = rd;
        bool camNg[8] = {};
        for (int k = 0; k < numCamera && k < 8; ++k) {
            camNg[k] = kept.reCheckCameras & (1u << k);
            if (camNg[k] && cameraWidgets[k])
                cameraWidgets[k]->allOk = false;
        }
        reCheckMode = 1;
        reCheckCounts[pos] = kept.reCheckLeft;
        // Its re-check waits its delay again, counted from the first pass: never at once.
        cycleReCheckDelay = para().reCheckDelay;
        const boardout::Outputs held = reCheckOutputs(rd);
        for (int n = 0; n < boardout::kOutputs; ++n) {
            if (held & boardout::bit(n))
                out(n, 1);  // withholds: the NG's cut, as before the restart
        }
        setReCheckWait(rd, kept.reCheckCameras, kept.reCheckLeft);
        InsertRecord(gaLanStr[withholdrows::kRowReCheckRestored][gLan].arg(alarmText(camNg)), QStringLiteral("run"));
        qWarning().noquote() << "an NG waiting for its re-check was kept through the restart: detection" << rd + 1;
    }
    // Templates taken and not yet checked: the mould stays cut and the check opens again.
    if (kept.check && !kept.stop) {
        gFromTrain = 1;
        out(0, 1);  // withholds until the templates are checked
        setTemplateCheck(true);
        InsertRecord(gaLanStr[withholdrows::kRowCheckRestored][gLan], QStringLiteral("run"));
        queueAreaCheck();
        qWarning().noquote() << "templates not yet checked were kept through the restart";
    } else if (kept.check) {
        setTemplateCheck(false);
    }
    bool latchedHere = latchKept;
    if (latchKept) {
        latchAtStart(st.latchDetect, st.latchCameras, st.pictures, gaLanStr[kRowLatchRestored][gLan]);
        qWarning().noquote() << "an NG latch was kept through the restart: detection" << st.latchDetect + 1
                             << "cameras" << QString::number(st.latchCameras, 2);
    }
    // Behind the restored latch, or (the latch released before the end) judged once the start
    // has decided.
    restoreStageBehindLatch();
    // What could not be read may have held anything: every output some detection withholds is
    // held, the first of them latched on every camera, and the operator told.
    if (!startDoubtFile.isEmpty()) {
        boardout::StartFacts f;
        f.end = previousEnd;
        f.heldWord = 0;  // the board is heard later; the doubt covers all it can hold
        f.keptDoubt = true;
        f.keptCycle = kept.cycleOutputs;
        f.keptDetects = kept.cycleDetects;
        f.keptLatch = latchKept ? st.latchDetect : -1;
        f.w = gpControlIO->withholds();
        const boardout::StartDecision decision = boardout::decideStart(f, detections());
        latchedHere = latchedHere || (decision.latch >= 0 && !decision.pulse);
        qCritical("%s does not read as it was written (%s): outputs 0x%03X withheld, detection %d %s",
                  qPrintable(startDoubtFile), qPrintable(startDoubtWhy), unsigned(decision.hold), decision.latch + 1,
                  decision.latch < 0 ? "(the kept latch stands)" : decision.pulse ? "signalled NG" : "latched");
        applyStartDecision(decision, gaLanStr[withholdrows::kRowKeptUnreadable][gLan].arg(startDoubtFile, startDoubtWhy),
                           screenrows::kRowKeptUnreadableShown);
    }
    gpControlIO->IOFlashOut();
    return latchedHere;
}

void RiZuDovezo::latchAtStart(int d, uint cameras, const QMap<int, QString>& pictures, const QString& row)
{
    currentDetect = d;
    if (multiFunction())
        multiDetect = d;  // the detection whose output its release gives
    if (pairFunction())
        halfSelect = d >= 2 ? 0 : 1;  // the mould half its re-check judges
    bool camNg[8] = {};
    for (int k = 0; k < numCamera && k < 8; ++k) {
        camNg[k] = cameras & (1u << k);
        // The picture each camera was judged on, where the result-image writer kept it.
        keptPictures[k] = camNg[k] ? pictures.value(k) : QString();
        if (camNg[k] && cameraWidgets[k]) {
            cameraWidgets[k]->allOk = false;
            cameraWidgets[k]->keptPicture = keptPictures[k].isEmpty()
                ? QImage()
                : QImage(keptPictures[k]).convertToFormat(QImage::Format_RGB32);
        }
    }
    // The latch's outputs withhold: mould closing, the ejection of a latched product, the alarm,
    // a multi-detection output.
    const boardout::Outputs held = latchOutputs(d);
    for (int n = 0; n < boardout::kOutputs; ++n) {
        if (held & boardout::bit(n))
            out(n, 1);
    }
    // What the latch holds of another detection's (a product's latch holds closing) waits for that
    // detection's verdict once the latch is released, as a cycle's cut does.
    const boardout::Detections det = detections();
    for (int i = 0; i < det.count; ++i) {
        const int other = det.order[i];
        const bool sameHalf = !pairFunction() || (other < 2) == (d < 2);
        if (other != d && sameHalf && (det.own[other] & held)) {
            pendingCameras[multiFunction() ? other : pairPosition(other)] |= allCameras();
            pendingBehindLatch |= 1u << other;
        }
        // Multi-detection: an output the start withholds for a detection (its duration cut) may
        // be that of a stage the machine gave while the latch stood, which the run before would
        // have judged after the release: that detection is judged after this release too.
        if (multiFunction() && other != d && gpControlIO && (gpControlIO->withheld(Reason::Cycle) & det.own[other]))
            pendingBehindLatch |= 1u << other;
    }
    // One that could not be read is written again as it is latched now.
    latchRestored = true;
    latchNg(camNg, row.arg(alarmText(camNg)));
}

void RiZuDovezo::restoreStageBehindLatch()
{
    if (!stageBehindLatch)
        return;
    // Its outputs held as its signal held them, each detection of it owing a verdict on a frame
    // taken after the latch's release.
    for (int n = 0; n < boardout::kOutputs; ++n) {
        if (stageHeld & boardout::bit(n))
            out(n, 1);  // withholds
    }
    for (int d = 0; d < gDNum && d < 8; ++d) {
        if (stageBehindLatch & (1u << d))
            pendingCameras[d] |= allCameras();
    }
    qWarning("a stage set aside behind the latch was kept through the restart: detections 0x%02X, outputs 0x%03X",
             stageBehindLatch, unsigned(stageHeld));
}

void RiZuDovezo::judgePendingBehindLatch()
{
    if (!multiFunction() || resultState == 2 || !gpControlIO)
        return;
    // The first in the cycle's order whose output is still withheld runs as its stage would run
    // it (its verdict, the detections chained on it), without the stage's cuts: those would
    // withhold again what detections judged since have allowed. The rest follow it. It runs at
    // once, as a detection chained on a re-check's OK does, on a frame taken since: the machine
    // stood behind the latch; what it signals while this runs waits for the scan.
    // The latch's own chain is over: a stage that waited behind it joins what is pending, its
    // outputs now free to its own verdicts, the detection just judged included.
    const uint stage = stageBehindLatch;
    stageBehindLatch = 0;
    stageHeld = 0;
    pendingBehindLatch |= stage;
    const boardout::Detections det = detections();
    for (int i = 0; i < det.count && i < 8; ++i) {
        const int n = det.order[i];
        if (!(pendingBehindLatch & (1u << n)) || (n == multiDetect && !(stage & (1u << n))))
            continue;
        pendingBehindLatch &= ~(1u << n);
        if (!(gpControlIO->withheld(Reason::Cycle) & det.own[n]) || !detectTimers[n] || detectTimers[n]->isActive())
            continue;  // allowed meanwhile by a verdict of its own, or running
        qInfo("detection %d, left pending behind a latch, is judged now", n + 1);
        multiDetect = n;
        pendingCameras[n] |= allCameras();
        dispatchedSinceStart |= 1u << n;
        selfStarted |= 1u << n;  // the machine's signals meanwhile wait for it
        detectCountdown[n] = 0;
        detectTimers[n]->start(100);
        return;
    }
}

void RiZuDovezo::pulseNgAtStart(int d, const QString& row)
{
    // As an NG of this mode is signalled: outputs 0 and 2 (and no OK signal on output 1) for the
    // pulse time, then the pulse's end; nothing latches.
    const WizardPara& p = para();
    pulsedAtStart = true;
    currentDetect = d;
    if (multiFunction())
        multiDetect = d;
    out(0, 1);  // withholds
    if (p.okNgPulse)
        out(1, 0);  // no OK signal: a withdrawal
    out(2, 1);
    flush();
    if (p.clampPulse > 0)
        notAllowCloseTimer->start(p.clampPulse * 100);
    bool camNg[8] = {};
    for (int k = 0; k < numCamera && k < 8; ++k)
        camNg[k] = true;
    InsertRecord(row.arg(alarmText(camNg)), QStringLiteral("run"));
}

void RiZuDovezo::applyStartDecision(const boardout::StartDecision& dec, const QString& row, int viewRow)
{
    // Each held output waits for the verdict of its own detection, pending behind the latch.
    for (int n = 0; n < boardout::kOutputs; ++n) {
        if (dec.hold & boardout::bit(n))
            out(n, 1);  // withholds
    }
    const uint all = allCameras();
    for (int d = 0; d < gDNum && d < 8; ++d) {
        if (dec.pending & (1u << d))
            pendingCameras[multiFunction() ? d : pairPosition(d)] |= all;
    }
    pendingBehindLatch |= dec.pending;
    // What a doubt holds, and a detection whose output the kept cycle withheld, may have been under
    // way when the run before ended: pending behind its latch, it is judged at the release, not
    // left to a signal the machine gave before.
    underWayBeforeStart |= dec.signalled;
    if (dec.latch >= 0 && dec.pulse) {
        pulseNgAtStart(dec.latch, gaLanStr[withholdrows::kRowNgSignalledAtStart][gLan]);
    } else if (dec.latch >= 0) {
        latchAtStart(dec.latch, all, {}, row);
        latchDoubtRow = viewRow;
    } else if (dec.doubt && resultState == 2 && !row.isEmpty()) {
        // The kept latch stands; the doubt is told beside it.
        bool camNg[8] = {};
        for (int k = 0; k < numCamera && k < 8; ++k)
            camNg[k] = cameraWidgets[k] && !cameraWidgets[k]->allOk;
        InsertRecord(row.arg(alarmText(camNg)), QStringLiteral("run"));
        latchDoubtRow = viewRow;
    }
    flush();
    keepCycleUnderWay();
}

void RiZuDovezo::latchWhatTheBoardHeld()
{
    const int held = gpControlIO->heldAtStart();
    // The board hears the word once it stands, the latch in it; the kept cycle is kept again as
    // the start leaves it. A stage set aside behind a latch released before the end, with no latch
    // now, is judged as the end of that release's chain would have judged it.
    struct Taken {
        RiZuDovezo* win;
        ~Taken()
        {
            win->startUndecided = false;
            gpControlIO->startTaken();
            if (win->stageBehindLatch && win->resultState != 2)
                win->judgePendingBehindLatch();
            win->keepCycleUnderWay();
        }
    } taken{this};
    if (!gpWPara)
        return;
    boardout::StartFacts f;
    f.end = previousEnd;
    f.heldWord = held;
    f.pol = gpControlIO->polarity();
    f.keptCycle = kept.cycleOutputs;
    f.keptDetects = kept.cycleDetects;
    f.keptLatch = latchRestored && resultState == 2 ? currentDetect : -1;
    f.w = gpControlIO->withholds();
    // A stage still on is judged again: what its detections withhold waits for their verdicts.
    const boardout::Detections det = detections();
    for (int d = 0; d < 8; ++d) {
        if (dispatchedSinceStart & (1u << d))
            f.judgedAgain |= det.own[d];
    }
    // So is a stage kept set aside behind a latch: what it holds waits for its own verdicts.
    f.judgedAgain |= stageHeld;
    boardout::StartDecision decision = boardout::decideStart(f, det);
    if (pulsedAtStart && decision.pulse)
        decision.latch = -1;  // signalled once already
    if (decision.latch < 0 && !decision.hold)
        return;
    // A board that said nothing before the start spoke held no word to tell of.
    const QByteArray heard = held >= 0 ? QByteArray("the board held 0x") + QByteArray::number(held, 16).toUpper().rightJustified(3, '0')
                                       : QByteArray("the board said nothing before the start spoke");
    const bool unheard = held < 0;
    if (decision.latch >= 0)
        qCritical("outputs 0x%03X were withheld when the program ended (%s, a cycle %s kept) and nothing kept explains "
                  "0x%03X: the program ended during a cycle or before its latch was kept; detection %d %s",
                  unsigned(decision.hold), heard.constData(), f.keptDetects ? "was" : "was not",
                  unsigned(decision.unexplained), decision.latch + 1, decision.pulse ? "signalled NG" : "latched");
    // What the operator reads: a board that said nothing; after an end that was not the program's
    // own, a board that shows nothing (its mark, where it did not read, named with why).
    QString row = gaLanStr[kRowLatchFromBoard][gLan];
    int viewRow = 0;
    if (unheard) {
        row = gaLanStr[withholdrows::kRowBoardUnheard][gLan];
        viewRow = screenrows::kRowBoardUnheardShown;
    } else if (decision.endDoubt && previousEnd == boardout::PreviousEnd::Unreadable) {
        row = gaLanStr[withholdrows::kRowKeptUnreadable][gLan].arg(QString::fromLatin1(runmark::kFile), previousEndWhy);
        viewRow = screenrows::kRowKeptUnreadableShown;
    } else if (decision.endDoubt) {
        row = gaLanStr[withholdrows::kRowUncleanEnd][gLan];
        viewRow = screenrows::kRowUncleanEndShown;
    }
    if (decision.endDoubt)
        qCritical("the run before did not end through the program's own stop (%s) and %s: outputs 0x%03X withheld, "
                  "detection %d %s",
                  previousEnd == boardout::PreviousEnd::Unreadable ? qPrintable(QStringLiteral("its mark does not read: ") + previousEndWhy)
                                                                  : "its mark is there",
                  heard.constData(), unsigned(decision.hold), decision.latch + 1,
                  decision.latch < 0 ? "(the kept latch stands)" : decision.pulse ? "signalled NG" : "latched");
    applyStartDecision(decision, row, viewRow);
    if (decision.latch >= 0 && !decision.pulse && viewRow == 0)
        latchFromBoard = true;
}
