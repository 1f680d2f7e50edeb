#include "netsvc/httpapiserver.h"

#include "core/globals.h"
#include "netsvc/drq_netmn.h"

#include <QThread>

HttpApiServer::HttpApiServer(DRQ_NETMN* owner_)
    : HttpManager(DRQT_TCP_SERVER)
    , owner(owner_)
{
    connect(&delay_timer, &QTimer::timeout, this, &HttpApiServer::slot_delay_publish_detectinfo);
}

HttpApiServer::~HttpApiServer() = default;

void HttpApiServer::init()
{
    startReactor(QHostAddress::Any, 10100, DISPATCH_SERIAL_URL);
    delay_timer.setInterval(1000);
    delay_timer.setSingleShot(true);
}

void HttpApiServer::finish_PeriodRecord()
{
    if (owner->device_workapifunc && !delay_timer.isActive())
        slot_delay_publish_detectinfo();
}

void HttpApiServer::slot_delay_publish_detectinfo()
{
    if (!owner->device_workapifunc)
        return;
    DRQ_NETMN::sAPI_LastDetect_Info rec;
    if (!owner->period_records.copyValue(&rec))
        return;
    CTask_FormData push;
    push.url = QStringLiteral("/v18/http/post_detected_info");
    push.device_id = gDeviceID;
    push.json = rec.json;
    push.uuid = rec.uuid;
    publish_message(QStringLiteral("detected_info"), push);
}

int HttpApiServer::publish_message(QString topic, CTask_FormData params)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "publish_message", Qt::QueuedConnection, Q_ARG(QString, topic),
                                  Q_ARG(CTask_FormData, params));
        return 0;
    }
    // No subscriber can register before the API serves its routes: nobody to send to.
    return 1;
}
