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
// The file: {"detect": <detection index>, "cameras": [<camera index>, ...]} for the latch, with
// "pictures": {"<camera index>": <the result picture it was judged on, its path within the program
// folder>} once written, and
// beside it "recheck": {"detect", "cameras", "left"}, "limit": true, "stop": true for the others,
// and "cycle": {"detect", "cameras"} while a detection is under way (written after its trigger's
// word, ended by its result in the write that keeps its latch, or removed once closing is
// released), for a power cut that empties the board too.
// One that cannot be read (damaged) still says that something was held: it comes back as a latch
// on every camera of the detection that ends the cycle.
#include "mainwin/rizudovezo.h"
#include "mainwin/rizudovezo_cycle_util.h"

#include "camview/cammerwidget.h"
#include "core/durablefile.h"
#include "core/latestwriter.h"
#include "mainwin/withholdrows.h"
#include "widgets/warnbox.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

using namespace cycle;
using boardout::Reason;

const char* const RiZuDovezo::kKeptLatchFile = "nglatch.json";

namespace {

constexpr int kKeptRetryMs = 5000;  // a file that could not be written is tried again this often

QJsonArray cameraList(uint cameras)
{
    QJsonArray list;
    for (int k = 0; k < 8; ++k) {
        if (cameras & (1u << k))
            list.append(k);
    }
    return list;
}

uint camerasOf(const QJsonValue& v)
{
    uint cameras = 0;
    for (const QJsonValue& c : v.toArray()) {
        const int k = c.toInt(-1);
        if (k >= 0 && k < numCamera && k < 8)
            cameras |= 1u << k;
    }
    return cameras;
}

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
    QJsonObject o;
    if (keptLatchDetect >= 0) {
        o.insert(QStringLiteral("detect"), keptLatchDetect);
        o.insert(QStringLiteral("cameras"), cameraList(keptLatchCameras));
        QJsonObject pictures;
        for (int k = 0; k < 8; ++k)
            if ((keptLatchCameras & (1u << k)) && !keptPictures[k].isEmpty())
                pictures.insert(QString::number(k), keptPictures[k]);
        if (!pictures.isEmpty())
            o.insert(QStringLiteral("pictures"), pictures);
    }
    if (kept.reCheckDetect >= 0) {
        o.insert(QStringLiteral("recheck"), QJsonObject{{"detect", kept.reCheckDetect},
                                                         {"cameras", cameraList(kept.reCheckCameras)},
                                                         {"left", kept.reCheckLeft}});
    }
    if (kept.limit)
        o.insert(QStringLiteral("limit"), true);
    if (kept.stop)
        o.insert(QStringLiteral("stop"), true);
    if (kept.check)
        o.insert(QStringLiteral("check"), true);
    if (kept.cycleDetect >= 0)
        o.insert(QStringLiteral("cycle"), QJsonObject{{"detect", kept.cycleDetect}, {"cameras", cameraList(kept.cycleCameras)}});
    ++keptWrites;
    const QString path = QString::fromLatin1(kKeptLatchFile);
    if (o.isEmpty())
        LatestWriter::instance().discard(path);
    else
        LatestWriter::instance().write(path, QJsonDocument(o).toJson(QJsonDocument::Compact));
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

void RiZuDovezo::keepCycle(int d, uint cameras)
{
    if (!gpControlIO || !gpControlIO->outputActive(0) || (kept.cycleDetect == d && kept.cycleCameras == cameras && !keptUnwritten))
        return;
    kept.cycleDetect = d;
    kept.cycleCameras = cameras;
    writeKept();
}

void RiZuDovezo::endKeptCycle()
{
    if (kept.cycleDetect < 0)
        return;
    kept.cycleDetect = -1;
    kept.cycleCameras = 0;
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
    // Every input that can start a cycle; a product detection pending as a cycle's start makes it.
    bool product = false;
    for (int d = 0; d < gDNum && d < 8; d += 2)
        product = product || para().isDetectEnabled[d];
    product = product && numCamera > 0;
    boardout::Outputs o = 0;
    for (int y = 0; y < kInputs; ++y)
        o |= startCuts(y, product);
    gpControlIO->awaitBoardInputs();
    startHold = true;
    setReason(Reason::InputsUnread, o);
}

void RiZuDovezo::endStartHold()
{
    if (!startHold || !gpControlIO || !gpControlIO->boardInputsRead())
        return;
    for (QTimer* t : confirmTimers) {
        if (t && t->isActive())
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

bool RiZuDovezo::restoreKeptLatch()
{
    // What the writer still has under way is read back, not the file before it. A write a power
    // cut left half done is never read: its hidden copy goes.
    LatestWriter::instance().waitWritten();
    if (QFile::exists(durableTempPath(QString::fromLatin1(kKeptLatchFile))))
        removeFileDurably(durableTempPath(QString::fromLatin1(kKeptLatchFile)));
    QFile file(QString::fromLatin1(kKeptLatchFile));
    if (!file.exists() || !gpWPara || !gpControlIO)
        return false;
    const bool opened = file.open(QIODevice::ReadOnly);
    const QJsonDocument doc = QJsonDocument::fromJson(opened ? file.readAll() : QByteArray());
    const QJsonObject o = doc.object();
    const bool others = o.contains(QStringLiteral("recheck")) || o.contains(QStringLiteral("limit")) ||
        o.contains(QStringLiteral("stop")) || o.contains(QStringLiteral("check")) || o.contains(QStringLiteral("cycle"));
    const bool latchKept = !doc.isObject() || o.contains(QStringLiteral("detect")) ||
        o.contains(QStringLiteral("cameras")) || !others;
    int d = o.value(QStringLiteral("detect")).toInt(-1);
    uint cameras = camerasOf(o.value(QStringLiteral("cameras")));
    const bool readable = d >= 0 && d < gDNum && d < 8 && cameras != 0;
    const QJsonObject rc = o.value(QStringLiteral("recheck")).toObject();
    // Memory first holds what the file holds, so that bringing one reason back never writes the
    // file without the others.
    keptLatchDetect = latchKept && readable ? d : -1;
    keptLatchCameras = latchKept && readable ? cameras : 0;
    kept.limit = o.value(QStringLiteral("limit")).toBool();
    kept.stop = o.value(QStringLiteral("stop")).toBool() && para().stopClampWhenStop == 1;
    // A latch kept beside the check is what the check's end would latch: it comes back alone.
    kept.check = o.value(QStringLiteral("check")).toBool() && !latchKept;
    // A cycle under way: the start decides on it once the board's inputs are read. A damaged one
    // still says that closing was withheld.
    const QJsonValue cycle = o.value(QStringLiteral("cycle"));
    kept.cycleDetect = -1;
    kept.cycleCameras = 0;
    if (!latchKept && !cycle.isUndefined()) {
        const int cd = cycle.toObject().value(QStringLiteral("detect")).toInt(-1);
        kept.cycleDetect = cd >= 0 && cd < gDNum && cd < 8 ? cd : lastDetect();
        kept.cycleCameras = camerasOf(cycle.toObject().value(QStringLiteral("cameras")));
    }
    kept.reCheckDetect = -1;
    if (!latchKept && !rc.isEmpty()) {
        const int rd = rc.value(QStringLiteral("detect")).toInt(-1);
        kept.reCheckDetect = rd >= 0 && rd < gDNum && rd < 8 ? rd : lastDetect();
        kept.reCheckCameras = camerasOf(rc.value(QStringLiteral("cameras")));
        if (!kept.reCheckCameras)
            kept.reCheckCameras = numCamera >= 8 ? 0xFFu : (1u << qMax(0, numCamera)) - 1;
        kept.reCheckLeft = qMax(1, rc.value(QStringLiteral("left")).toInt(1));
    }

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
    if (!latchKept) {
        gpControlIO->IOFlashOut();
        return false;
    }

    if (!readable) {
        // Damaged, or written for another set-up: a latch was kept all the same.
        qCritical().noquote() << kKeptLatchFile << "cannot be read as it was kept: every camera latched";
        d = pairFunction() && halfSelect == 0 ? 3 : lastDetect();
        cameras = numCamera >= 8 ? 0xFFu : (1u << qMax(0, numCamera)) - 1;
    }
    latchAtStart(d, cameras, readable ? o.value(QStringLiteral("pictures")).toObject() : QJsonObject(),
                 gaLanStr[kRowLatchRestored][gLan]);
    qWarning().noquote() << "an NG latch was kept through the restart: detection" << d + 1 << "cameras"
                         << QString::number(cameras, 2);
    gpControlIO->IOFlashOut();
    return true;
}

void RiZuDovezo::latchAtStart(int d, uint cameras, const QJsonObject& pictures, const QString& row)
{
    currentDetect = d;
    bool camNg[8] = {};
    for (int k = 0; k < numCamera && k < 8; ++k) {
        camNg[k] = cameras & (1u << k);
        // The picture each camera was judged on, where the result-image writer kept it.
        keptPictures[k] = camNg[k] ? pictures.value(QString::number(k)).toString() : QString();
        if (camNg[k] && cameraWidgets[k]) {
            cameraWidgets[k]->allOk = false;
            cameraWidgets[k]->keptPicture = keptPictures[k].isEmpty()
                ? QImage()
                : QImage(keptPictures[k]).convertToFormat(QImage::Format_RGB32);
        }
    }
    // The latch's outputs withhold: mould closing, the ejection of a latched product, the alarm.
    const boardout::Outputs held = latchOutputs(d);
    for (int n = 0; n < boardout::kOutputs; ++n) {
        if (held & boardout::bit(n))
            out(n, 1);
    }
    // One that could not be read is written again as it is latched now.
    latchRestored = true;
    latchNg(camNg, row.arg(alarmText(camNg)));
}

void RiZuDovezo::latchWhatTheBoardHeld()
{
    const int held = gpControlIO->heldAtStart();
    // The board hears the word once it stands, the latch in it.
    struct Taken {
        ControlPort* port;
        ~Taken() { port->startTaken(); }
    } taken{gpControlIO};
    // A stage still on is judged again (its dispatch kept its own cycle).
    if (judgedSinceStart || !gpWPara)
        return;
    const int cycleDetect = kept.cycleDetect;
    const uint cycleCameras = kept.cycleCameras;
    kept.cycleDetect = -1;
    kept.cycleCameras = 0;
    if (!boardout::closingHeldUnexplained(held, cycleDetect >= 0, gpControlIO->polarity(), gpControlIO->withholds())) {
        if (cycleDetect >= 0)
            writeKept();  // what else is kept explains it
        return;
    }
    // Every camera of the detection that ends the cycle, or of the one kept under way.
    const int d = cycleDetect >= 0 ? cycleDetect : pairFunction() && halfSelect == 0 ? 3 : lastDetect();
    const uint all = numCamera >= 8 ? 0xFFu : (1u << qMax(0, numCamera)) - 1;
    const uint cameras = cycleDetect >= 0 && (cycleCameras & all) ? cycleCameras & all : all;
    // A board that said nothing before the start spoke held no word to tell of.
    const QByteArray heard = held >= 0 ? QByteArray("the board held 0x") + QByteArray::number(held, 16).toUpper().rightJustified(3, '0')
                                       : QByteArray("the board said nothing before the start spoke");
    qCritical("mould closing was withheld when the program ended (%s, a cycle %s kept) and nothing kept explains "
              "it: the program ended during a cycle or before its latch was kept; latched",
              heard.constData(), cycleDetect >= 0 ? "was" : "was not");
    latchAtStart(d, cameras, QJsonObject(), gaLanStr[kRowLatchFromBoard][gLan]);
    latchFromBoard = true;
}
