/*
 * Holds what both WebSocket endpoints share: the JSON form of a message and the life of the worker
 * thread. initialize runs onStart on the pool thread and reports its result to the waiting caller;
 * the worker then loops until readyToClose and cleans up through onFinish. Sending is a signal
 * that the endpoint's socket object receives in its own thread.
 */
#include "netcore/webskt_core.h"
#include "platform/sys/workthreads.h"

#include "netcore/jsonbody.h"
#include "platform/sys/clock.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSemaphore>

// QJsonObject keeps its keys sorted, so the text reads like
// {"data":{},"url":"/a","user_agent":"x"}. The fields valid and socket stay local.
QByteArray CTask_FormData_WebSkt_Json::wireText() const
{
    QJsonObject o;
    o.insert(QStringLiteral("url"), url);
    o.insert(QStringLiteral("user_agent"), user_agent);
    o.insert(QStringLiteral("data"), data);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

WebSkt_Core::WebSkt_Core(QObject* parent)
    : QObject(parent)
    , pool(new BesidePool)
{
    pool->setMaxThreadCount(1);
    pool->setExpiryTimeout(-1);
    qRegisterMetaType<CTask_FormData_WebSkt_Json>("CTask_FormData_WebSkt_Json");
}

WebSkt_Core::~WebSkt_Core() = default;

CTask_FormData_WebSkt_Json WebSkt_Core::analyseBuffer_Setup1_Json(const QString& text)
{
    CTask_FormData_WebSkt_Json rec;
    QJsonParseError err;
    const QJsonDocument doc = parseNetworkJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError)
        return rec;
    const QJsonObject o = doc.object();
    if (!o.contains(QLatin1String("url")) || !o.contains(QLatin1String("user_agent")))
        return rec;
    // Going through QVariant also accepts a number, so 5 becomes "5".
    rec.url = o.value(QLatin1String("url")).toVariant().toString();
    rec.user_agent = o.value(QLatin1String("user_agent")).toVariant().toString();
    const QJsonValue data = o.value(QLatin1String("data"));
    // A missing or non-object data leaves valid false, although url and user_agent are already
    // filled.
    if (data.isObject()) {
        rec.data = data.toObject();
        rec.valid = true;
    }
    return rec;
}

bool WebSkt_Core::reAction(const QHostAddress& address, quint16 port)
{
    // The old worker must end first: onStart reads the address and port without a lock, and
    // initialize refuses while a worker is active.
    deinitialize();
    host_address = address;
    host_port = port;
    return initialize();
}

bool WebSkt_Core::isRunning()
{
    return pool->activeThreadCount() > 0;
}

bool WebSkt_Core::initialize()
{
    if (isRunning())
        return false;
    QSemaphore reported;
    bool started = false;
    pool->start([this, &reported, &started] {
        QEventLoop loop;
        const auto quitConn = connect(this, &WebSkt_Core::readyToClose, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        const bool ok = onStart();
        started = ok;
        reported.release();  // `started` and `reported` are gone once initialize returns
        if (!ok) {
            disconnect(quitConn);
            // A failed start is cleaned up too, so that whatever onStart had made is destroyed in
            // this thread.
            onFinish();
            return;
        }
        loop.exec();
        disconnect(quitConn);
        onFinish();
    });
    reported.acquire();
    return started;
}

void WebSkt_Core::deinitialize()
{
    if (!isRunning())
        return;
    emit readyToClose();
    // Waits for onFinish as well, so it must not be called from the worker itself.
    pool->waitForDone();
}

void WebSkt_Core::sendTextMessage(CTask_FormData_WebSkt_Json message)
{
    // The message is a copy, so the caller does not see the id made here.
    if (message.user_agent.isEmpty())
        message.user_agent = QStringLiteral("sc_webskt#") + Clock::now().toString(QStringLiteral("yyyyMMdd_hhmmss_zzz"));
    emit sig_send_message(message);
}
