// The production counters: kept across restarts in ./cnt_net/workspace/count.ini, and one
// statistics record per counted evaluation.
#include "mainwin/rizudovezo.h"

#include "camview/cammerwidget.h"
#include "core/globals.h"
#include "core/latestwriter.h"
#include "core/uitext.h"
#include "widgets/warnbox.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSettings>
#include <QTimer>

#include <atomic>

namespace {

constexpr int kCameras = 8;
constexpr int kCountLimit = 100000000;  // a stored count above it (or below 0) reads as 0
constexpr int kRowCountsNotSaved = 977;  // "The production counts could not be saved (%1): ..."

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

// The six counters as CountWrite took them, for one count.ini.
struct CountSnapshot {
    QString file;
    QVariantList all, fail, allCycle, failCycle;
    int syncNg = 0, syncNgCycle = 0;
};

QByteArray joined(const QVariantList& list)
{
    QByteArray out;
    for (const QVariant& v : list)
        out += (out.isEmpty() ? QByteArray() : QByteArray(", ")) + QByteArray::number(v.toInt());
    return out;
}

// count.ini as QSettings writes and reads it (group General, its keys in sorted order, a list
// of two or more entries as "a, b, c"), with the counts of c. Whatever else the old file holds
// (a key or a group of another program) is kept as it stands.
QByteArray countFileBytes(const CountSnapshot& c, const QByteArray& old)
{
    const QList<QPair<QString, QByteArray>> ours{{kSyncNGNum, QByteArray::number(c.syncNg)},
                                                 {kSyncNGCycleNum, QByteArray::number(c.syncNgCycle)},
                                                 {kAllCycleNum, joined(c.allCycle)},
                                                 {kAllNum, joined(c.all)},
                                                 {kFailCycleNum, joined(c.failCycle)},
                                                 {kFailNum, joined(c.fail)}};
    QByteArray general, groups;
    bool inGeneral = true;  // lines before any group header belong to General
    for (const QByteArray& line : old.split('\n')) {
        const QByteArray t = line.trimmed();
        if (t.isEmpty())
            continue;
        if (t.startsWith('[')) {
            inGeneral = t == "[General]";
            if (!inGeneral)
                groups += (groups.isEmpty() ? QByteArray() : QByteArray("\n")) + t + '\n';
            continue;
        }
        if (!inGeneral) {
            groups += t + '\n';
            continue;
        }
        const QString key = QString::fromUtf8(t.left(t.indexOf('=')).trimmed());
        bool isOurs = false;
        for (const auto& k : ours)
            isOurs = isOurs || k.first == key;
        if (!isOurs)
            general += t + '\n';
    }
    QByteArray out("[General]\n");
    for (const auto& k : ours)
        out += k.first.toUtf8() + '=' + k.second + '\n';
    out += general;
    if (!groups.isEmpty())
        out += '\n' + groups;
    return out;
}

}  // namespace

bool RiZuDovezo::waitCountsWritten(int timeoutMs)
{
    return LatestWriter::instance().waitWritten(timeoutMs);
}

void RiZuDovezo::setCountWriteHold(void (*hold)())
{
    LatestWriter::instance().setHold(hold);
}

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
    // What a CountWrite still has under way is read back, not the file before it.
    waitCountsWritten();
    countSettings->sync();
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
    CountSnapshot s;
    s.file = countSettings->fileName();
    s.all = listOf(gAllNum);
    s.fail = listOf(gFailNum);
    s.syncNg = gSyncNGNum.load();
    s.allCycle = listOf(gAllCycleNum);
    s.failCycle = listOf(gFailCycleNum);
    s.syncNgCycle = gSyncNGCycleNum.load();
    // Off the GUI thread; a power cut or a full disk leaves the counts before or these, whole.
    // What else the file holds (a key or a group of another program) is kept as it stands.
    LatestWriter::instance().compose(s.file, [s](const QByteArray& old) {
        // The folder may not be there yet (a fresh program folder): the first write lays it.
        QDir().mkpath(QFileInfo(s.file).absolutePath());
        return countFileBytes(s, old);
    });
}

int RiZuDovezo::countRetryMs = 5000;

void RiZuDovezo::countsWritten(const QString& path, bool ok, bool, const QString& why)
{
    if (!countSettings || path != QFileInfo(countSettings->fileName()).absoluteFilePath())
        return;
    if (ok) {
        if (countsUnwritten)
            qInfo().noquote() << "count.ini holds the production counts again";
        countsUnwritten = false;
        return;
    }
    // The counts go on in memory; a restart now would begin from the file's older ones.
    qCritical().noquote() << "count.ini could not be written (" << why << ") - tried again in" << countRetryMs << "ms";
    const QString text = langTextClamped(kRowCountsNotSaved).arg(why);
    if (!countsUnwritten) {
        InsertRecord(text, QStringLiteral("info"));
        if (gpWarnBox) {
            gpWarnBox->setText(text);
            gpWarnBox->show();
            gpWarnBox->raise();
        }
    }
    countsUnwritten = true;
    if (!countRetryTimer) {
        countRetryTimer = new QTimer(this);
        countRetryTimer->setSingleShot(true);
        connect(countRetryTimer, &QTimer::timeout, this, &RiZuDovezo::CountWrite);
    }
    countRetryTimer->start(countRetryMs);
}

void RiZuDovezo::AddStatistics()
{
    const int hour = Clock::localNow().hour;
    QList<bool> cameraOk;
    for (int k = 0; k < numCamera; ++k) {
        const CammerWidget* view = cameraWidgets[k];
        cameraOk << (view && view->allOk);
    }
    emit sendRecord(currentDetect, hour, cameraOk, endsCycle(currentDetect));
}
