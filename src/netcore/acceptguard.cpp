#include "netcore/acceptguard.h"

#include <QDebug>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

namespace {

constexpr int kPauseMs = 1000;

void listenAnew(QTcpServer* server, const QHostAddress& address, quint16 port, const char* who)
{
    server->close();
    if (server->listen(address, port)) {
        qInfo() << who << ": listening anew on" << address.toString() << port;
        return;
    }
    qWarning() << who << ": listening on" << address.toString() << port << "again failed:" << server->errorString();
    QTimer::singleShot(kPauseMs, server, [=] { listenAnew(server, address, port, who); });
}

} // namespace

void relistenAfterAcceptErrors(QTcpServer* server, const QHostAddress& address, quint16 port, const char* who)
{
    QObject::connect(server, &QTcpServer::acceptError, server, [=](QAbstractSocket::SocketError e) {
        qWarning() << who << ": accepting a connection failed:" << e << server->errorString() << "- listening anew in"
                   << kPauseMs << "ms";
        QTimer::singleShot(kPauseMs, server, [=] { listenAnew(server, address, port, who); });
    });
}
