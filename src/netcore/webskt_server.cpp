/*
 * Runs the listening end of the WebSocket transport on the base's worker thread. New connections
 * enter the clients table, their texts are parsed and emitted as messages, and outgoing messages
 * go to one client or to all. The table is guarded by clients_lock because isCnted may be asked
 * from another thread, while the sockets themselves are used on the worker.
 */
#include "netcore/webskt_core.h"

#include "core/publictools.h"

#include <QDebug>
#include <QWebSocket>
#include <QWebSocketServer>

WebSkt_Server::WebSkt_Server(QObject* parent)
    : WebSkt_Core(parent)
{
}

WebSkt_Server::~WebSkt_Server()
{
    // The worker uses the table, the lock and onFinish of this class, so it must end before they
    // are destroyed.
    deinitialize();
}

int WebSkt_Server::isCnted()
{
    QReadLocker lock(&clients_lock);
    return clients.size();
}

bool WebSkt_Server::onStart()
{
    ws_server.reset(new QWebSocketServer(QStringLiteral("websocket"), QWebSocketServer::NonSecureMode));
    connect(ws_server.data(), &QWebSocketServer::newConnection, ws_server.data(), [this] { onNewConnection(); });
    // With the server object as context, the send runs on the worker, where the client sockets
    // live, whichever thread emitted the signal.
    connect(this, &WebSkt_Core::sig_send_message, ws_server.data(),
            [this](CTask_FormData_WebSkt_Json message) { sendToClients(message); });
    // On failure the base calls onFinish, which releases the server object made above.
    if (!ws_server->listen(host_address, host_port)) {
        qInfo("websocket listen fail");
        return false;
    }
    return true;
}

void WebSkt_Server::onFinish()
{
    // The connections go before the server that made them, each without calling back into a
    // table that is being emptied.
    QList<void*> open;
    {
        QWriteLocker lock(&clients_lock);
        // The table is copied and emptied under the lock, and the sockets are closed after its
        // release, so the lock is not held during socket calls.
        open = clients.keys();
        clients.clear();
    }
    for (void* c : open) {
        auto* client = static_cast<QWebSocket*>(c);
        // Closing can emit disconnected; without this, onDisconnected would schedule a second
        // deletion of a client that is deleted here.
        client->disconnect(this);
        client->close(QWebSocketProtocol::CloseCodeGoingAway);
        delete client;
    }
    if (ws_server) {
        ws_server->disconnect(this);
        ws_server->close();
    }
    ws_server.reset();
}

void WebSkt_Server::onNewConnection()
{
    while (ws_server && ws_server->hasPendingConnections()) {
        QWebSocket* client = ws_server->nextPendingConnection();
        if (!client)
            break;
        qInfo("WebSkt_Server has new client connected!");
        client->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
        client->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
        {
            QWriteLocker lock(&clients_lock);
            clients.insert(client, gettimeofday_ms());
        }
        // This object may live in another thread than the client, where an automatic connection
        // would queue the handlers. Direct ones run on the worker, beside the socket they use.
        connect(client, &QWebSocket::textMessageReceived, this,
                [this, client](const QString& text) { onTextMessage(client, text); }, Qt::DirectConnection);
        connect(client, &QWebSocket::disconnected, this, [this, client] { onDisconnected(client); },
                Qt::DirectConnection);
    }
}

void WebSkt_Server::onTextMessage(QWebSocket* client, const QString& text)
{
    {
        QWriteLocker lock(&clients_lock);
        // Inserting an existing key replaces its time. This happens before parsing, so a text that
        // turns out invalid also counts as activity.
        clients.insert(client, gettimeofday_ms());
    }
    CTask_FormData_WebSkt_Json message = analyseBuffer_Setup1_Json(text);
    if (!message.valid)
        return;
    message.socket = client;
    // Emitted with the lock released: a receiver connected directly may answer at once.
    emit sig_recv_message(message);
}

void WebSkt_Server::onDisconnected(QWebSocket* client)
{
    qInfo().noquote() << "WebSkt_Server had one client disconnected:" << client->peerAddress().toString()
                      << "close code" << int(client->closeCode()) << client->closeReason();
    // Deleted later because the client is still inside its own signal.
    client->deleteLater();
    QWriteLocker lock(&clients_lock);
    clients.remove(client);
}

void WebSkt_Server::sendToClients(const CTask_FormData_WebSkt_Json& message)
{
    const QString text = QString::fromUtf8(message.wireText());
    QReadLocker lock(&clients_lock);
    QList<void*> targets;
    // The pointer is looked up as a key before it is used as a socket, so one no longer in the
    // table is not dereferenced.
    if (message.socket && clients.contains(message.socket))
        targets << message.socket;
    else
        targets = clients.keys();
    for (void* c : targets) {
        if (static_cast<QWebSocket*>(c)->sendTextMessage(text) < 1)
            qWarning("QWebSocket send fail!");
    }
}
