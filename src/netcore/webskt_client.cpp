/*
 * Runs the client end of a WebSocket connection on the base's worker thread. onStart opens the
 * connection and waits briefly in a local event loop for it to succeed; afterwards a timer sends
 * pings, and the pongs keep the connected state fresh. onFinish takes the timer and socket down in
 * the same thread.
 */
#include "netcore/webskt_core.h"

#include "core/publictools.h"

#include <QDebug>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

WebSkt_Client::WebSkt_Client(QObject* parent)
    : WebSkt_Core(parent)
{
}

WebSkt_Client::~WebSkt_Client()
{
    // Stopped here and not in the base, because the worker still calls this class's onFinish.
    deinitialize();
}

// Pings go out every 900 ms, so about two must stay unanswered before the 200 ticks, two seconds,
// run out. It reads only atomics, so other threads may ask.
int WebSkt_Client::isCnted()
{
    // A tick from before the centisecond counter wrapped gives a negative difference, which
    // also reads as connected.
    return has_socket_ && curtime_qint64_2_int() - last_pong.load() < kAliveTicks ? 1 : 0;
}

bool WebSkt_Client::onStart()
{
    web_socket.reset(new QWebSocket(QString(), QWebSocketProtocol::Version13, nullptr));
    web_socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    web_socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    has_socket_ = true;
    ping_timer = new QTimer;
    QWebSocket* ws = web_socket.data();
    QEventLoop wait;

    connect(ping_timer, &QTimer::timeout, ws, [ws] { ws->ping(QByteArrayLiteral("WebSkt_Client")); });
    connect(ws, &QWebSocket::textMessageReceived, ws, [this, ws](const QString& text) {
        CTask_FormData_WebSkt_Json message = analyseBuffer_Setup1_Json(text);
        if (!message.valid)
            return;
        message.socket = ws;
        emit sig_recv_message(message);
    });
    connect(ws, &QWebSocket::disconnected, ws, [ws] {
        qInfo().noquote() << "WebSkt_Client disconnected, close code" << int(ws->closeCode()) << ws->closeReason();
    });
    connect(ws, &QWebSocket::connected, ws, [this, ws, &wait] {
        qInfo().noquote() << "WebSkt_Client connected:" << ws->peerAddress().toString();
        last_pong = curtime_qint64_2_int();
        ping_timer->start(kPingMs);
        wait.quit();
    });
    connect(this, &WebSkt_Core::sig_send_message, ws, [ws](CTask_FormData_WebSkt_Json message) {
        if (ws->sendTextMessage(QString::fromUtf8(message.wireText())) < 1)
            qWarning("WebSkt_Client send fail!");
    });
    connect(ws, &QWebSocket::pong, ws, [this](quint64, const QByteArray&) { last_pong = curtime_qint64_2_int(); });

    // An IPv4-mapped address loses its "::ffff:" prefix, leaving the plain dotted form for the
    // URL.
    const QString url = QStringLiteral("ws://%1:%2")
                            .arg(host_address.toString().remove(QStringLiteral("::ffff:")))
                            .arg(host_port);
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &wait, &QEventLoop::quit);
    timeout.start(kConnectWaitMs);
    ws->open(QUrl(url));
    wait.exec();
    // A single-shot timer turns inactive when it fires, so a timer still active means that
    // connected ended the wait.
    const bool connectedFirst = timeout.isActive();
    qInfo().noquote() << "WebSkt_Client timer_connect_timeout.isActive()" << (connectedFirst ? "true" : "false");
    return connectedFirst;
}

void WebSkt_Client::onFinish()
{
    has_socket_ = false;
    // The timer goes before the socket, since its handler pings through the raw socket pointer.
    if (ping_timer) {
        ping_timer->stop();
        delete ping_timer;
        ping_timer = nullptr;
    }
    web_socket.reset();
}
