// The period record: opened at each cycle start, closed with the cycle's ROI results, then given
// the result pictures stored for the cycle.
#include "netsvc/drq_netmn.h"

#include "core/globals.h"
#include "netsvc/httpapiserver.h"
#include "netsvc/viewwatch2qrn.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The fields run from year to millisecond with fixed widths, so text order equals time order.
// PeriodRecords::place relies on this when it compares a start time with a job time.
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
    // completeBaseName drops only the last suffix and so keeps the dots inside the time: a name
    // ending in "_08.15.30.250.jpg" gives "08:15:30.250" as its time part.
    const QRegularExpressionMatch m = re.match(QFileInfo(path).completeBaseName());
    if (!m.hasMatch())
        return QString();
    return QStringLiteral("%1 %2:%3:%4.%5").arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4), m.captured(5));
}

// The key of a picture in its record: camera;detect;ok (ok 1 or 0).
QString pictureKey(int camera, int detect, bool ok)
{
    return QStringLiteral("%1;%2;%3").arg(camera).arg(detect).arg(ok ? 1 : 0);
}

// Anything but the engine's 1 counts as NG.
bool roiOk(const param_roi& r)
{
    return r.ok == 1;
}

// The algorithm array holds the value, then the low bytes of param1 to param3, then their second
// bytes. With param1 = 0x0203, entry 1 is 3 and entry 4 is 2; bits above the lowest sixteen are
// dropped.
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

// ---------------------------------------------------------------- the recent cycles

bool DRQ_NETMN::PeriodRecords::hasValue() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return !cycles.isEmpty();
}

// Copies the newest record under the lock, so the caller can read its copy without holding it. On
// false, *out is left as it was.
bool DRQ_NETMN::PeriodRecords::copyValue(sAPI_LastDetect_Info* out) const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (cycles.isEmpty())
        return false;
    *out = cycles.last().record;
    return true;
}

// Without a cycle this gives a default record with empty texts; callers that must tell the
// difference use copyValue.
DRQ_NETMN::sAPI_LastDetect_Info DRQ_NETMN::PeriodRecords::getValue() const
{
    sAPI_LastDetect_Info rec;
    copyValue(&rec);
    return rec;
}

void DRQ_NETMN::PeriodRecords::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    cycles.clear();
}

// Appends first and trims after, so the ninth cycle pushes out the oldest of eight. Only a cycle
// that was never finished can add to *gone, since finishing empties its waiting list.
void DRQ_NETMN::PeriodRecords::open(sAPI_LastDetect_Info rec, QList<Picture>* gone)
{
    std::lock_guard<std::mutex> lock(mutex);
    cycles.append({std::move(rec), {}});
    while (cycles.size() > kRecentCycles)
        *gone += cycles.takeFirst().waiting;
}

bool DRQ_NETMN::PeriodRecords::finishNewest(const QJsonObject& body, QList<Picture>* joined, QString* uuid)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (cycles.isEmpty())
        return false;
    Cycle& c = cycles.last();
    // The body must not be empty, because place takes an empty json as the sign of a cycle still
    // running.
    c.record.json = body;
    // Two waiting pictures with the same camera, detect and ok share one key: the record keeps the
    // path of the later one, while *joined still holds both and both are pushed.
    for (const Picture& p : qAsConst(c.waiting))
        c.record.pictures.insert(pictureKey(p.camera, p.detect, p.ok), p.path);
    *joined = std::move(c.waiting);
    // A moved-from list has no guaranteed content. Clearing it ensures that open reports nothing
    // for this cycle when it leaves the recent ones.
    c.waiting.clear();
    *uuid = c.record.uuid;
    return true;
}

DRQ_NETMN::PeriodRecords::Placed DRQ_NETMN::PeriodRecords::place(const Picture& p, const QString& jobTime, QString* uuid)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The last cycle started at or before the job (a name without a job time gives an empty
    // text, which sorts before every start).
    for (int i = cycles.size() - 1; i >= 0; --i) {
        Cycle& c = cycles[i];
        // With cycles started at 10:00:00.000 and 10:00:05.000, a job of 10:00:04.900 passes over
        // the newer and lands in the older; one of exactly 10:00:05.000 belongs to the newer.
        if (c.record.starttime > jobTime)
            continue;
        if (c.record.json.isEmpty()) {
            // The 65th waiting picture is turned away here; it is not offered to an older cycle,
            // whose record it would falsify.
            if (c.waiting.size() >= kWaitingPictures)
                return Placed::TooManyWaiting;
            c.waiting.append(p);
            return Placed::Waiting;
        }
        c.record.pictures.insert(pictureKey(p.camera, p.detect, p.ok), p.path);
        *uuid = c.record.uuid;
        return Placed::Joined;
    }
    return Placed::NoCycle;
}

// ---------------------------------------------------------------- the cycle's calls

bool DRQ_NETMN::dropWhenSwitchedOff()
{
    // The start, the finish and each picture ask this first; the video switch plays no part. If
    // one of them comes while both services are off, the running cycle loses its record, and
    // switching a service on again does not bring it back before the next start.
    if (device_worknetfunc || device_workapifunc)
        return false;
    clearPeriodRecordAndCache();
    return true;
}

void DRQ_NETMN::tellUnpushed(const QList<PeriodRecords::Picture>& pictures, const char* why)
{
    // Each picture gets its own line with the running total, and an empty list logs nothing. The
    // total is a plain int, so every caller has to be in the GUI thread.
    for (const PeriodRecords::Picture& p : pictures) {
        ++unpushed_pictures;
        qWarning().noquote() << QStringLiteral("result picture not pushed (%1): %2 (%3 result pictures pushed nowhere since the start)")
                                    .arg(QLatin1String(why), p.path)
                                    .arg(unpushed_pictures);
    }
}

void DRQ_NETMN::start_PeriodRecord()
{
    {
        // Emptied before the switches are looked at, so results of the previous cycle cannot mix
        // into this one in either case.
        std::lock_guard<std::mutex> lock(cache_mutex);
        roi_cache.clear();
    }
    if (dropWhenSwitchedOff())
        return;
    // One clock reading serves the start text, the uuid and the agent link, so the three agree. A
    // reading of 1000 ms would end the uuid in "@3e8".
    const qint64 ms = Clock::epochMs();
    sAPI_LastDetect_Info rec;
    rec.starttime = QDateTime::fromMSecsSinceEpoch(ms).toString(kRecordTime);
    rec.uuid = QStringLiteral("V18#") + devicename + QStringLiteral("@") + QString::number(ms, 16);
    QList<PeriodRecords::Picture> gone;
    period_records.open(rec, &gone);
    remote_link->cycle_start_ms = ms;
    tellUnpushed(gone, "its cycle was never finished");
}

void DRQ_NETMN::finish_PeriodRecord()
{
    if (dropWhenSwitchedOff())
        return;
    sAPI_LastDetect_Info rec;
    // No open cycle, for instance after a detection stop: nothing is sent and last_result keeps
    // its value. Cycles are opened and closed in the GUI thread only, so the record copied here is
    // the one finishNewest closes below.
    if (!period_records.copyValue(&rec))
        return;

    QJsonObject body;
    body.insert(QStringLiteral("device_id"), devicename);
    body.insert(QStringLiteral("device_sn"), gDeviceID);
    body.insert(QStringLiteral("curProjectName"), gpWPara ? gpWPara->getCurGroupName() : QStringLiteral("default"));
    QMap<QString, param_roi> cache;
    {
        // The body is built from a copy, which keeps the lock short for the engine's inserts.
        std::lock_guard<std::mutex> lock(cache_mutex);
        cache = roi_cache;
    }
    body.insert(QStringLiteral("detail"), Parse_CacheDetectedRoiInfos_2_QJsonArray(cache));
    // A single NG ROI makes the cycle NG; a cycle without any ROI result counts as OK.
    bool cycleOk = true;
    for (const param_roi& r : qAsConst(cache))
        cycleOk = cycleOk && roiOk(r);
    body.insert(QStringLiteral("detect_result"), cycleOk);
    body.insert(QStringLiteral("starttime"), rec.starttime);
    body.insert(QStringLiteral("finishtime"), nowText());
    body.insert(QStringLiteral("uuid"), rec.uuid);
    QList<PeriodRecords::Picture> joined;
    QString uuid;
    if (!period_records.finishNewest(body, &joined, &uuid))
        return;

    // Both services are told only after finishNewest, because until then the newest record has an
    // empty body.
    if (device_workapifunc)
        api_server->finish_PeriodRecord();
    if (device_worknetfunc)
        remote_link->sndDetectOnceInfo();
    // The pictures stored while the cycle ran follow its record.
    for (const PeriodRecords::Picture& p : qAsConst(joined))
        pushPicture(p, uuid);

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
    const PeriodRecords::Picture p{camera, detect, ok, path};
    QString uuid;
    // Only Joined fills uuid and pushes at once. A waiting picture is pushed later by
    // finish_PeriodRecord, under the uuid of the same cycle.
    switch (period_records.place(p, jobTimeOf(path), &uuid)) {
    case PeriodRecords::Placed::Joined:
        pushPicture(p, uuid);
        break;
    case PeriodRecords::Placed::Waiting:
        break;
    case PeriodRecords::Placed::NoCycle:
        tellUnpushed({p}, "no recent cycle takes it");
        break;
    case PeriodRecords::Placed::TooManyWaiting:
        tellUnpushed({p}, "its cycle keeps too many pictures until its finish");
        break;
    }
}

void DRQ_NETMN::pushPicture(const PeriodRecords::Picture& p, const QString& uuid)
{
    if (device_workapifunc) {
        CTask_FormData push;
        push.url = QStringLiteral("/v18/http/post_detected_picture");
        push.uuid = uuid;
        push.device_id = gDeviceID;
        push.content_type = QStringLiteral("image/jpeg");
        push.query.insert(QStringLiteral("camera_index"), QString::number(p.camera));
        push.query.insert(QStringLiteral("detect_index"), QString::number(p.detect));
        push.query.insert(QStringLiteral("camera_result"), p.ok ? QStringLiteral("true") : QStringLiteral("false"));
        push.query.insert(QStringLiteral("picture_name"), QFileInfo(p.path).fileName());
        push.files.insert(p.path, QByteArray());
        api_server->publish_message(QStringLiteral("detected_picture"), push);
    }
    if (device_worknetfunc)
        remote_link->sndAlarmPicture(p.camera, p.detect, p.ok, p.path, uuid);
}

// Groups the ROIs by camera and detect and gives each group its own result. The groups come in the
// text order of their keys, so detect 10 of a camera stands before its detect 2; readers have to
// go by the index fields, not by position.
QJsonArray DRQ_NETMN::Parse_CacheDetectedRoiInfos_2_QJsonArray(QMap<QString, param_roi> cache)
{
    QMap<QString, QList<param_roi>> groups;
    for (const param_roi& r : qAsConst(cache))
        groups[QStringLiteral("%1;%2").arg(r.cameraIndex).arg(r.detectIndex)].append(r);

    QJsonArray detail;
    for (auto g = groups.constBegin(); g != groups.constEnd(); ++g) {
        const QStringList parts = g.key().split(QLatin1Char(';'));
        // Keyed by number, so the ROIs of a group come in numeric order. Should two entries share
        // a roiIndex, the later object stays, but both count for the group's result.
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
