#include "netcore/acceptguard.h"

#include "platform/sys/syspath.h"

#include <QDebug>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int listenBacklog()
{
    QFile f(sysPath(QStringLiteral("/proc/sys/net/core/somaxconn")));
    bool ok = false;
    const int allowed = f.open(QIODevice::ReadOnly) ? f.read(32).trimmed().toInt(&ok) : 0;
    return ok && allowed > 0 ? allowed : kListenBacklog;
}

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
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&ss), len) != 0 || ::listen(fd, listenBacklog()) != 0
        || !server->setSocketDescriptor(fd)) {
        ::close(fd);
        return server->listen(address, port);
    }
    return true;
}

namespace {

constexpr int kPauseMs = 1000;

// The rounds of acceptInRounds, a child of the server they accept for.
class AcceptRounds : public QObject {
public:
    AcceptRounds(QTcpServer* server, int perRound, std::function<void(int)> take)
        : QObject(server)
        , server_(server)
        , per_round_(qMax(1, perRound))
        , take_(std::move(take))
    {
        setObjectName(QStringLiteral("acceptRounds"));
    }
    // Watches the socket the server listens on now; Qt's own accepting stays paused.
    void arm()
    {
        disarm();
        if (!server_->isListening())
            return;
        server_->pauseAccepting();
        notifier_ = new QSocketNotifier(server_->socketDescriptor(), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { round(); });
    }
    void disarm()
    {
        delete notifier_;
        notifier_ = nullptr;
    }

private:
    void round()
    {
        const int listening = int(server_->socketDescriptor());
        for (int k = 0; k < per_round_ && notifier_; ++k) {
            const int fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                take_(fd);
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // Out of descriptors, or the socket broken: the server listens anew (or stays as it is
            // where nobody asked for that), and the rounds resume on its new socket.
            const int error = errno;
            disarm();
            qWarning() << "accepting a connection failed:" << std::strerror(error);
            emit server_->acceptError(error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM
                                          ? QAbstractSocket::SocketResourceError
                                          : QAbstractSocket::UnknownSocketError);
            return;
        }
    }

    QTcpServer* server_;
    int per_round_;
    std::function<void(int)> take_;
    QSocketNotifier* notifier_ = nullptr;
};

AcceptRounds* roundsOf(QTcpServer* server)
{
    // Known by its name: without a meta object of its own, a cast by type would take any child.
    return static_cast<AcceptRounds*>(server->findChild<QObject*>(QStringLiteral("acceptRounds"), Qt::FindDirectChildrenOnly));
}

void listenAnew(QTcpServer* server, const QHostAddress& address, quint16 port, const char* who)
{
    AcceptRounds* rounds = roundsOf(server);
    if (rounds)
        rounds->disarm();
    server->close();
    if (listenDeep(server, address, port)) {
        if (rounds)
            rounds->arm();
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

void acceptInRounds(QTcpServer* server, int perRound, std::function<void(int fd)> take)
{
    delete roundsOf(server);
    (new AcceptRounds(server, perRound, std::move(take)))->arm();
}
