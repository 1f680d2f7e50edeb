// The period record: opened at each cycle start, closed with the cycle's ROI results, then given
// the result pictures stored for the cycle.
#include "netsvc/drq_netmn.h"

#include "core/globals.h"
#include "netsvc/httpapiserver.h"
#include "netsvc/viewwatch2qrn.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString kRecordTime = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");

QString nowText()
{
    return Clock::now().toString(kRecordTime);
}

// The job time in a result picture's file name ("yyyy-MM-dd_hh.mm.ss.zzz.jpg") written as a
// record time ("yyyy-MM-dd hh:mm:ss.zzz"), so that the two compare as texts; empty when the name
// carries none.
QString jobTimeOf(const QString& path)
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})_(\\d{2})\\.(\\d{2})\\.(\\d{2})\\.(\\d{3})$"));
    const QRegularExpressionMatch m = re.match(QFileInfo(path).completeBaseName());
    if (!m.hasMatch())
        return QString();
    return QStringLiteral("%1 %2:%3:%4.%5").arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4), m.captured(5));
}

// Anything but the engine's 1 counts as NG.
bool roiOk(const param_roi& r)
{
    return r.ok == 1;
}

QJsonObject roiObject(const param_roi& r)
{
    QJsonArray algorithm;
    algorithm << r.value << (r.param1 & 0xff) << (r.param2 & 0xff) << (r.param3 & 0xff) << ((r.param1 >> 8) & 0xff)
              << ((r.param2 >> 8) & 0xff) << ((r.param3 >> 8) & 0xff);
    QJsonObject o;
    o.insert(QStringLiteral("roi_index"), r.roiIndex);
    o.insert(QStringLiteral("roi_result"), roiOk(r));
    o.insert(QStringLiteral("roi_func"), r.roiType);
    o.insert(QStringLiteral("roi_algorithm"), algorithm);
    return o;
}

} // namespace

bool DRQ_NETMN::dropWhenSwitchedOff()
{
    if (device_worknetfunc || device_workapifunc)
        return false;
    clearPeriodRecordAndCache();
    return true;
}

void DRQ_NETMN::start_PeriodRecord()
{
    {
        std::lock_guard<std::mutex> lock(cache_mutex);
        roi_cache.clear();
    }
    period_records.clear();
    if (!device_worknetfunc && !device_workapifunc)
        return;
    const qint64 ms = Clock::epochMs();
    sAPI_LastDetect_Info rec;
    rec.starttime = QDateTime::fromMSecsSinceEpoch(ms).toString(kRecordTime);
    rec.uuid = QStringLiteral("V18#") + devicename + QStringLiteral("@") + QString::number(ms, 16);
    recent_cycles.append({rec.starttime, rec.uuid, false});
    while (recent_cycles.size() > kRecentCycles)
        recent_cycles.removeFirst();
    period_records.setValue(rec);
    remote_link->cycle_start_ms = ms;
}

void DRQ_NETMN::finish_PeriodRecord()
{
    if (dropWhenSwitchedOff())
        return;
    sAPI_LastDetect_Info rec;
    if (!period_records.copyValue(&rec))
        return;

    QJsonObject body;
    body.insert(QStringLiteral("device_id"), devicename);
    body.insert(QStringLiteral("device_sn"), gDeviceID);
    body.insert(QStringLiteral("curProjectName"), gpWPara ? gpWPara->getCurGroupName() : QStringLiteral("default"));
    QMap<QString, param_roi> cache;
    {
        std::lock_guard<std::mutex> lock(cache_mutex);
        cache = roi_cache;
    }
    body.insert(QStringLiteral("detail"), Parse_CacheDetectedRoiInfos_2_QJsonArray(cache));
    bool cycleOk = true;
    for (const param_roi& r : qAsConst(cache))
        cycleOk = cycleOk && roiOk(r);
    body.insert(QStringLiteral("detect_result"), cycleOk);
    body.insert(QStringLiteral("starttime"), rec.starttime);
    body.insert(QStringLiteral("finishtime"), nowText());
    body.insert(QStringLiteral("uuid"), rec.uuid);
    period_records.update([&](sAPI_LastDetect_Info& r) { r.json = body; });
    for (RecentCycle& c : recent_cycles)
        c.finished = c.finished || c.uuid == rec.uuid;

    if (device_workapifunc)
        api_server->finish_PeriodRecord();
    if (device_worknetfunc)
        remote_link->sndDetectOnceInfo();

    // The remembered result follows every cycle: after an NG cycle the time until the operator
    // clears its alarm is measured (and deducted from the next report), after an OK one nothing is.
    last_result.setValue(cycleOk);
    if (cycleOk)
        last_alarm_ms.clear();
    else
        last_alarm_ms.setValue(0);
}

void DRQ_NETMN::add_PeriodRecord_Picture(int camera, int detect, bool ok, QString path)
{
    if (dropWhenSwitchedOff())
        return;
    if (!period_records.hasValue())
        return;
    const QString jobTime = jobTimeOf(path);
    QString uuid;
    {
        std::lock_guard<std::mutex> record(period_records.mutex);
        if (period_records.value_list.isEmpty())
            return;
        sAPI_LastDetect_Info& rec = period_records.value_list.first();
        // Made before the record's start: a picture of an earlier cycle that the writer stores
        // late (a name without a job time gives an empty text, which sorts before every start).
        // It goes with its own cycle's id, when that cycle was finished.
        if (jobTime < rec.starttime) {
            if (jobTime.isEmpty())
                return;
            for (int i = recent_cycles.size() - 1; i >= 0 && uuid.isEmpty(); --i) {
                const RecentCycle& c = recent_cycles.at(i);
                if (c.starttime > jobTime)
                    continue;
                if (!c.finished)
                    return;
                uuid = c.uuid;
            }
            if (uuid.isEmpty())
                return;
        } else {
            // Not finished yet: a picture of the running cycle.
            if (rec.json.isEmpty())
                return;
            rec.pictures.insert(QStringLiteral("%1;%2;%3").arg(camera).arg(detect).arg(ok ? 1 : 0), path);
            uuid = rec.uuid;
        }
    }

    if (device_workapifunc) {
        CTask_FormData push;
        push.url = QStringLiteral("/v18/http/post_detected_picture");
        push.uuid = uuid;
        push.device_id = gDeviceID;
        push.content_type = QStringLiteral("image/jpeg");
        push.query.insert(QStringLiteral("camera_index"), QString::number(camera));
        push.query.insert(QStringLiteral("detect_index"), QString::number(detect));
        push.query.insert(QStringLiteral("camera_result"), ok ? QStringLiteral("true") : QStringLiteral("false"));
        push.query.insert(QStringLiteral("picture_name"), QFileInfo(path).fileName());
        push.files.insert(path, QByteArray());
        api_server->publish_message(QStringLiteral("detected_picture"), push);
    }
    if (device_worknetfunc)
        remote_link->sndAlarmPicture(camera, detect, ok, path, uuid);
}

QJsonArray DRQ_NETMN::Parse_CacheDetectedRoiInfos_2_QJsonArray(QMap<QString, param_roi> cache)
{
    QMap<QString, QList<param_roi>> groups;
    for (const param_roi& r : qAsConst(cache))
        groups[QStringLiteral("%1;%2").arg(r.cameraIndex).arg(r.detectIndex)].append(r);

    QJsonArray detail;
    for (auto g = groups.constBegin(); g != groups.constEnd(); ++g) {
        const QStringList parts = g.key().split(QLatin1Char(';'));
        QMap<int, QJsonObject> rois;
        bool groupOk = true;
        for (const param_roi& r : g.value()) {
            rois.insert(r.roiIndex, roiObject(r));
            groupOk = groupOk && roiOk(r);
        }
        QJsonArray roiArray;
        for (const QJsonObject& o : qAsConst(rois))
            roiArray.append(o);
        QJsonObject group;
        group.insert(QStringLiteral("camera_index"), parts.first().toInt());
        group.insert(QStringLiteral("detect_index"), parts.last().toInt());
        group.insert(QStringLiteral("rois"), roiArray);
        group.insert(QStringLiteral("detect_result"), groupOk);
        detail.append(group);
    }
    return detail;
}
