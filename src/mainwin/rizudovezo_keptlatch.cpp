// The NG latch kept through a restart. While an NG is latched the mould stays cut; a power cut or
// a restart must not end that, because the part is still in the mould. The latch is kept in a
// small file of the program folder, on the disk before its cut is published, and removed when the
// latch ends (an OK that clears it, the operator's start). A start-up that finds the file latches
// again, as after any NG.
//
// The file: {"detect": <detection index>, "cameras": [<camera index>, ...]}. One that cannot be
// read (damaged) still says that a latch was kept: it comes back on every camera of the detection
// that ends the cycle.
#include "mainwin/rizudovezo.h"
#include "mainwin/rizudovezo_cycle_util.h"

#include "camview/cammerwidget.h"
#include "core/durablefile.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace cycle;

const char* const RiZuDovezo::kKeptLatchFile = "nglatch.json";

bool RiZuDovezo::keepLatch(int d, uint cameras)
{
    if (keptLatchDetect == d && keptLatchCameras == cameras)
        return true;
    QJsonArray list;
    for (int k = 0; k < 8; ++k) {
        if (cameras & (1u << k))
            list.append(k);
    }
    const QByteArray text = QJsonDocument(QJsonObject{{"detect", d}, {"cameras", list}}).toJson(QJsonDocument::Compact);
    if (!writeFileDurably(QString::fromLatin1(kKeptLatchFile), text)) {
        qCritical().noquote() << "the NG latch could not be kept in" << kKeptLatchFile
                              << "- a restart would not find it";
        return false;
    }
    keptLatchDetect = d;
    keptLatchCameras = cameras;
    return true;
}

void RiZuDovezo::dropKeptLatch()
{
    if (keptLatchDetect < 0 && !QFile::exists(QString::fromLatin1(kKeptLatchFile)))
        return;
    if (!removeFileDurably(QString::fromLatin1(kKeptLatchFile)))
        qCritical().noquote() << "the ended NG latch is still in" << kKeptLatchFile;
    keptLatchDetect = -1;
    keptLatchCameras = 0;
}

bool RiZuDovezo::restoreKeptLatch()
{
    QFile file(QString::fromLatin1(kKeptLatchFile));
    if (!file.exists() || !gpWPara || !gpControlIO)
        return false;
    const bool opened = file.open(QIODevice::ReadOnly);
    const QJsonObject kept = QJsonDocument::fromJson(opened ? file.readAll() : QByteArray()).object();
    int d = kept.value(QStringLiteral("detect")).toInt(-1);
    uint cameras = 0;
    for (const QJsonValue& c : kept.value(QStringLiteral("cameras")).toArray()) {
        const int k = c.toInt(-1);
        if (k >= 0 && k < numCamera && k < 8)
            cameras |= 1u << k;
    }
    const bool readable = d >= 0 && d < gDNum && d < 8 && cameras != 0;
    if (!readable) {
        // Damaged, or written for another set-up: a latch was kept all the same.
        qCritical().noquote() << kKeptLatchFile << "cannot be read as it was kept: every camera latched";
        d = pairFunction() && halfSelect == 0 ? 3 : lastDetect();
        cameras = numCamera >= 8 ? 0xFFu : (1u << qMax(0, numCamera)) - 1;
    }
    currentDetect = d;
    bool camNg[8] = {};
    for (int k = 0; k < numCamera && k < 8; ++k) {
        camNg[k] = cameras & (1u << k);
        if (camNg[k] && cameraWidgets[k])
            cameraWidgets[k]->allOk = false;
    }
    // The latch's outputs withhold: mould closing, the ejection of a latched product, the alarm.
    out(0, 1);
    if (pairPosition(d) == 0 && !multiFunction())
        out(1, 1);
    if (multiFunction())
        out(multiOutput(d), 1);
    out(2, 1);
    flush();
    // What the file holds; one that could not be read is written again as it is latched now.
    keptLatchDetect = readable ? d : -1;
    keptLatchCameras = readable ? cameras : 0;
    latchNg(camNg, gaLanStr[kRowLatchRestored][gLan].arg(alarmText(camNg)));
    qWarning().noquote() << "an NG latch was kept through the restart: detection" << d + 1 << "cameras"
                         << QString::number(cameras, 2);
    return true;
}
