#include "netcore/acceptguard.h"

#include <QDebug>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

bool listenDeep(QTcpServer* server, const QHostAddress& address, quint16 port)
{
    const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    const int fd = ::socket(v4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return server->listen(address, port);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage ss{};
    socklen_t len;
    if (v4) {
        auto* in = reinterpret_cast<sockaddr_in*>(&ss);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        len = sizeof *in;
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        // Any takes IPv4 peers as well (as Qt's listen does); an IPv6 address only its own.
        const int v6only = address == QHostAddress(QHostAddress::Any) ? 0 : 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
        const Q_IPV6ADDR a = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &a, sizeof a);
        in6->sin6_scope_id = address.scopeId().toUInt();
        len = sizeof *in6;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&ss), len) != 0 || ::listen(fd, kListenBacklog) != 0
        || !server->setSocketDescriptor(fd)) {
        ::close(fd);
        return server->listen(address, port);
    }
    return true;
}

namespace {

constexpr int kPauseMs = 1000;

void listenAnew(QTcpServer* server, const QHostAddress& address, quint16 port, const char* who)
{
    server->close();
    if (listenDeep(server, address, port)) {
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
