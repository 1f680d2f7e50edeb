/*
 * Creates the single manager object, takes its switches, device name and work folder from the
 * settings file, and starts the two network services. A run of initStart copies the settings into
 * the fields, empties the cycle records and only then starts the agent link and the HTTP API. The
 * records and the ROI cache are emptied together under both locks, and the waiting pictures are
 * reported afterwards.
 */
#include "netsvc/drq_netmn.h"

#include "netcore/jsonbody.h"
#include "netsvc/httpapiserver.h"
#include "netsvc/viewwatch2qrn.h"
#include "platform/sys/commandrunner.h"
#include "settings/netserviceconfig.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

DRQ_NETMN* DRQ_NETMN::__instance = nullptr;

DRQ_NETMN::DRQ_NETMN()
    : HttpManager(DRQT_TCP_CLIENT)
    , workspace(NetServiceConfig::kDefaultWorkspace)
{
    api_server = new HttpApiServer(this);
    remote_link = new ViewWatch2QRN(this);
    if (device_worknetfunc)
        getNTP_Timing_sync();
}

DRQ_NETMN* DRQ_NETMN::getInstance()
{
    // Created by the start-up sequence in the GUI thread before any other thread asks.
    if (!__instance)
        __instance = new DRQ_NETMN();
    return __instance;
}

void DRQ_NETMN::setWorkTask(bool net, bool video, bool api)
{
    device_worknetfunc = net;
    device_workvideo = video;
    device_workapifunc = api;
}

void DRQ_NETMN::initStart()
{
    NetServiceConfig::Services s;
    if (!NetServiceConfig::readServices(&s))
        return;
    devicename = s.devicename;
    device_worknetfunc = s.netfunc;
    device_workvideo = s.video;
    device_workapifunc = s.apifunc;
    workspace = s.workspace;
    if (!QFileInfo(workspace).isDir())
        QDir().mkpath(workspace);
    // Records opened under the previous settings carry the previous device name in their uuid, so
    // they go before the services start with the new one.
    clearPeriodRecordAndCache();
    remote_link->init();
    api_server->init();
}

QVariant DRQ_NETMN::getConfigValue(const QString& key)
{
    QJsonObject obj;
    if (NetServiceConfig::readObject(&obj) != NetServiceConfig::Parsed || !obj.contains(key))
        return QVariant();
    return obj.value(key).toVariant();
}

int DRQ_NETMN::isAllowSnd_2_VW()
{
    return remote_link->isAllowSnd_2_VW();
}

void DRQ_NETMN::clearPeriodRecordAndCache()
{
    // Collected under the locks but reported after them, so that the engine's threads never wait
    // for log output to insert a result.
    QList<PeriodRecords::Picture> waiting;
    {
        std::lock_guard<std::mutex> cache(cache_mutex);
        std::lock_guard<std::mutex> record(period_records.mutex);
        for (const PeriodRecords::Cycle& c : qAsConst(period_records.cycles))
            waiting += c.waiting;
        // The list is emptied directly: period_records.clear() would lock the same non-recursive
        // mutex again and hang.
        period_records.cycles.clear();
        roi_cache.clear();
    }
    tellUnpushed(waiting, "the records were emptied before its cycle finished");
}

void DRQ_NETMN::getNTP_Timing_sync()
{
    const QVariant addr = getConfigValue(QStringLiteral("serveraddr"));
    const QVariant port = getConfigValue(QStringLiteral("serverport"));
    // Both values must be JSON strings. A port written as the number 8080 arrives as a numeric
    // variant and ends the call here.
    if (addr.userType() != QMetaType::QString || port.userType() != QMetaType::QString)
        return;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(addr.toString());
    url.setPort(port.toString().toInt());
    url.setPath(QStringLiteral("/monitor17/api/time"));

    QNetworkAccessManager access;
    QNetworkReply* reply = access.get(QNetworkRequest(url));
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The nested loop waits at most one second, and this thread goes on handling other events
    // meanwhile.
    timeout.start(1000);
    if (!reply->isFinished())
        loop.exec();
    QByteArray data;
    if (!reply->isFinished()) {
        // abort() emits finished, which must no longer reach the loop that has already ended.
        QObject::disconnect(reply, nullptr, &loop, nullptr);
        reply->abort();
    } else if (reply->error() == QNetworkReply::NoError) {
        data = reply->readAll();
    }
    reply->deleteLater();

    QString timeText;
    QJsonParseError error;
    const QJsonDocument doc = parseNetworkJson(data, &error);
    if (!data.isEmpty() && error.error == QJsonParseError::NoError) {
        const QJsonValue result = doc.object().value(QStringLiteral("result"));
        const QJsonValue t = result.toObject().value(QStringLiteral("time"));
        // The time must be a JSON number of milliseconds since the epoch; it is written out in
        // local time, as date reads it.
        if (result.isObject() && t.isDouble())
            timeText = QDateTime::fromMSecsSinceEpoch(qint64(t.toDouble())).toString(QStringLiteral("yyyyMMdd hh:mm:ss"));
    }
    if (timeText.isEmpty())
        return;
    // Program and arguments: the server's text never reaches a shell.
    CommandRunner::instance().run(QStringLiteral("date"), {QStringLiteral("-s"), timeText});
    // Comes second because it copies the system time, just set by date, to the hardware clock.
    CommandRunner::instance().run(QStringLiteral("hwclock"), {QStringLiteral("--systohc")});
}
