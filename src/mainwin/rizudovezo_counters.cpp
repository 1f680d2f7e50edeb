// The production counters: kept across restarts in ./cnt_net/workspace/count.ini, and one
// statistics record per counted evaluation.
#include "mainwin/rizudovezo.h"

#include "camview/cammerwidget.h"
#include "core/globals.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"

#include <QDebug>
#include <QSettings>

namespace {

constexpr int kCameras = 8;
constexpr int kCountLimit = 100000000;  // a stored count above it (or below 0) reads as 0

enum SysFunc { kStandard = 0, kTwoColour = 1, kTurntable = 2, kMultiDetect = 3 };

// Keys of count.ini, in the order they are written. The last one has a lower-case c.
const QString kAllNum = QStringLiteral("list_allnum");
const QString kFailNum = QStringLiteral("list_failnum");
const QString kSyncNGNum = QStringLiteral("gSyncNGNum");
const QString kAllCycleNum = QStringLiteral("list_allcyclenum");
const QString kFailCycleNum = QStringLiteral("list_failcyclenum");
const QString kSyncNGCycleNum = QStringLiteral("gSyncNGcycleNum");

// A stored list: the INI file gives a list of texts for two or more entries, a plain value
// for one.
QVariantList storedList(const QSettings& s, const QString& key)
{
    const QVariant v = s.value(key);
    if (!v.isValid())
        return {};
    if (v.type() == QVariant::List || v.type() == QVariant::StringList)
        return v.toList();
    return {v};
}

void readList(const QSettings& s, const QString& key, std::atomic<int>* counters)
{
    const QVariantList stored = storedList(s, key);
    for (int k = 0; k < kCameras && k < stored.size(); ++k) {
        bool ok = false;
        int n = stored.at(k).toInt(&ok);
        if (!ok || n < 0 || n > kCountLimit)
            n = 0;
        counters[k].store(n);
    }
}

QVariantList listOf(const std::atomic<int>* counters)
{
    QVariantList list;
    for (int k = 0; k < kCameras; ++k)
        list << counters[k].load();
    return list;
}

// Whether an evaluation of detection d ends the machine cycle, as the counters take it: in
// the two-colour and turntable functions each mould's pair of detections is a cycle of its
// own (the second one, 1 or 3, ends it), otherwise the last detection does.
bool endsCycle(int d)
{
    const int func = gpWPara ? gpWPara->sysFunc : kStandard;
    if (func == kTwoColour || func == kTurntable)
        return (d & 1) == 1;
    return d == gDNum - 1;
}

}  // namespace

void RiZuDovezo::CountRead()
{
    for (int k = 0; k < kCameras; ++k) {
        gAllNum[k].store(0);
        gFailNum[k].store(0);
        gAllCycleNum[k].store(0);
        gFailCycleNum[k].store(0);
    }
    gSyncNGNum.store(0);
    gSyncNGCycleNum.store(0);
    if (!countSettings)
        return;
    readList(*countSettings, kAllNum, gAllNum);
    readList(*countSettings, kFailNum, gFailNum);
    readList(*countSettings, kAllCycleNum, gAllCycleNum);
    readList(*countSettings, kFailCycleNum, gFailCycleNum);
    gSyncNGNum.store(countSettings->value(kSyncNGNum, 0).toInt());
    gSyncNGCycleNum.store(countSettings->value(kSyncNGCycleNum, 0).toInt());
}

void RiZuDovezo::CountWrite()
{
    if (!countSettings)
        return;
    countSettings->setValue(kAllNum, listOf(gAllNum));
    countSettings->setValue(kFailNum, listOf(gFailNum));
    countSettings->setValue(kSyncNGNum, gSyncNGNum.load());
    countSettings->setValue(kAllCycleNum, listOf(gAllCycleNum));
    countSettings->setValue(kFailCycleNum, listOf(gFailCycleNum));
    countSettings->setValue(kSyncNGCycleNum, gSyncNGCycleNum.load());
    // The file is replaced whole now: a counted cycle is on disk before the next pass.
    countSettings->sync();
    if (countSettings->status() != QSettings::NoError)
        qWarning().noquote() << "count.ini cannot be written:" << countSettings->fileName();
}

void RiZuDovezo::AddStatistics()
{
    const int hour = Clock::now().time().hour();
    QList<bool> cameraOk;
    for (int k = 0; k < numCamera; ++k) {
        const CammerWidget* view = cameraWidgets[k];
        cameraOk << (view && view->allOk);
    }
    emit sendRecord(currentDetect, hour, cameraOk, endsCycle(currentDetect));
}
