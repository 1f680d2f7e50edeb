#include "netcore/acceptguard.h"

#include "platform/sys/clock.h"
#include "platform/sys/syspath.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <linux/filter.h>
#include <netinet/in.h>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

int listenBacklog()
{
    QFile f(sysPath(QStringLiteral("/proc/sys/net/core/somaxconn")));
    bool ok = false;
    const int allowed = f.open(QIODevice::ReadOnly) ? f.read(32).trimmed().toInt(&ok) : 0;
    return ok && allowed > 0 ? allowed : kListenBacklog;
}

namespace {

// A socket of the address and port, bound, not yet listening; -1 where it cannot be (errno says
// why). reusePort: others of the process may listen on the port beside it (acceptInRounds' own).
int boundSocket(const QHostAddress& address, quint16 port, bool reusePort)
{
    const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    const int fd = ::socket(v4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (reusePort)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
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
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&ss), len) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

quint16 boundPort(int fd)
{
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return 0;
    return ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_port
                                          : reinterpret_cast<const sockaddr_in*>(&ss)->sin_port);
}

} // namespace

bool listenDeep(QTcpServer* server, const QHostAddress& address, quint16 port)
{
    // The port as any other program would bind it: one in use fails here as it fails Qt's listen.
    // Only then is it bound to share it with the server's own second socket (acceptInRounds),
    // which no other program can join: its probe finds the port in use.
    const int probe = boundSocket(address, port, false);
    if (probe < 0)
        return server->listen(address, port);
    const quint16 chosen = port != 0 ? port : boundPort(probe);
    ::close(probe);
    const int fd = chosen != 0 ? boundSocket(address, chosen, true) : -1;
    if (fd < 0 || ::listen(fd, listenBacklog()) != 0 || !server->setSocketDescriptor(fd)) {
        if (fd >= 0)
            ::close(fd);
        return server->listen(address, port);
    }
    return true;
}

namespace {

constexpr int kPauseMs = 1000;

// The rounds of acceptInRounds, a child of the server they accept for: of the server's socket,
// and of a second socket of its port to which the SYNs of hosts set aside are steered.
class AcceptRounds : public QObject {
public:
    AcceptRounds(QTcpServer* server, int perRound, std::function<void(int)> take)
        : QObject(server)
        , server_(server)
        , per_round_(qMax(1, perRound))
        , take_(std::move(take))
    {
        setObjectName(QStringLiteral("acceptRounds"));
        connect(&expiry_, &QTimer::timeout, this, [this] { expire(); });
        expiry_.start(1000);
    }
    ~AcceptRounds() override { disarm(); }

    // Watches the socket the server listens on now; Qt's own accepting stays paused.
    void arm()
    {
        disarm();
        if (!server_->isListening())
            return;
        server_->pauseAccepting();
        main_ = new QSocketNotifier(server_->socketDescriptor(), QSocketNotifier::Read, this);
        connect(main_, &QSocketNotifier::activated, this, [this] { round(int(server_->socketDescriptor()), per_round_); });
        armAside();
    }
    void disarm()
    {
        delete main_;
        main_ = nullptr;
        delete aside_notifier_;
        aside_notifier_ = nullptr;
        if (aside_fd_ >= 0)
            ::close(aside_fd_);
        aside_fd_ = -1;
    }
    void setAside(const QString& key)
    {
        const bool known = aside_.contains(key);
        aside_.insert(key, Clock::monotonicMs());
        if (known)
            return;
        while (aside_.size() > kAsideHosts) {
            auto oldest = aside_.begin();
            for (auto it = aside_.begin(); it != aside_.end(); ++it)
                if (*it < *oldest)
                    oldest = it;
            aside_.erase(oldest);
        }
        steer();
    }

private:
    void armAside()
    {
        // The second socket of the port, with a queue of its own. Without a program to steer the
        // SYNs the system would share them out between the two: where it cannot be attached the
        // server keeps its one socket.
        const int fd = boundSocket(server_->serverAddress(), server_->serverPort(), true);
        if (fd < 0)
            return;
        if (::listen(fd, kAsideBacklog) != 0) {
            ::close(fd);
            return;
        }
        aside_fd_ = fd;
        if (!steer()) {
            ::close(aside_fd_);
            aside_fd_ = -1;
            return;
        }
        aside_notifier_ = new QSocketNotifier(aside_fd_, QSocketNotifier::Read, this);
        connect(aside_notifier_, &QSocketNotifier::activated, this, [this] { round(aside_fd_, kAsideRound); });
    }

    // Gives the port's sockets the program that sends a SYN of a host set aside to the second
    // socket (1) and every other to the server's (0).
    bool steer()
    {
        if (aside_fd_ < 0)
            return false;
        std::vector<sock_filter> code;
        std::vector<size_t> toAside, toServer;  // jumps to fill in
        auto add = [&](quint16 op, quint32 k, quint8 jt = 0, quint8 jf = 0) {
            code.push_back(BPF_STMT(op, k));
            code.back().jt = jt;
            code.back().jf = jf;
            return code.size() - 1;
        };
        QList<quint32> v4;
        QList<QPair<quint32, quint32>> v6;  // the /64's two words
        for (auto it = aside_.constBegin(); it != aside_.constEnd(); ++it) {
            const QHostAddress a(it.key().section(QLatin1Char('/'), 0, 0));
            bool isV4 = false;
            const quint32 four = a.toIPv4Address(&isV4);
            if (isV4) {
                v4 << four;
            } else if (a.protocol() == QAbstractSocket::IPv6Protocol) {
                const Q_IPV6ADDR b = a.toIPv6Address();
                auto word = [&](int i) { return quint32(b[i]) << 24 | quint32(b[i + 1]) << 16 | quint32(b[i + 2]) << 8 | b[i + 3]; };
                v6 << qMakePair(word(0), word(4));
            }
        }
        add(BPF_LD | BPF_B | BPF_ABS, quint32(SKF_NET_OFF));  // the IP header's version
        add(BPF_ALU | BPF_RSH | BPF_K, 4);
        const size_t isV6 = add(BPF_JMP | BPF_JEQ | BPF_K, 4);  // jf: to the IPv6 part
        add(BPF_LD | BPF_W | BPF_ABS, quint32(SKF_NET_OFF + 12));  // IPv4 source
        for (quint32 a : qAsConst(v4))
            toAside.push_back(add(BPF_JMP | BPF_JEQ | BPF_K, a));
        toServer.push_back(add(BPF_JMP | BPF_JA, 0));
        code[isV6].jf = quint8(code.size() - isV6 - 1);
        for (const auto& net : qAsConst(v6)) {
            add(BPF_LD | BPF_W | BPF_ABS, quint32(SKF_NET_OFF + 8));  // IPv6 source, its first half
            add(BPF_JMP | BPF_JEQ | BPF_K, net.first, 0, 2);
            add(BPF_LD | BPF_W | BPF_ABS, quint32(SKF_NET_OFF + 12));
            toAside.push_back(add(BPF_JMP | BPF_JEQ | BPF_K, net.second));
        }
        const size_t server = add(BPF_RET | BPF_K, 0);
        const size_t aside = add(BPF_RET | BPF_K, 1);
        for (size_t at : toAside)
            code[at].jt = quint8(aside - at - 1);
        for (size_t at : toServer)
            code[at].k = quint32(server - at - 1);
        sock_fprog program{quint16(code.size()), code.data()};
        if (::setsockopt(aside_fd_, SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program, sizeof program) == 0)
            return true;
        qWarning() << "the SYNs of hosts over their rate cannot be steered apart:" << std::strerror(errno);
        return false;
    }

    void expire()
    {
        const qint64 now = Clock::monotonicMs();
        bool changed = false;
        for (auto it = aside_.begin(); it != aside_.end();) {
            if (now - *it >= kAsideMs) {
                it = aside_.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
        if (changed)
            steer();
    }

    void round(int listening, int bound)
    {
        for (int k = 0; k < bound && main_; ++k) {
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
    QSocketNotifier* main_ = nullptr;
    int aside_fd_ = -1;
    QSocketNotifier* aside_notifier_ = nullptr;
    QHash<QString, qint64> aside_;  // peerShareKey: monotonic ms of the last time it was set aside
    QTimer expiry_;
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

void setAside(QTcpServer* server, const QString& key)
{
    if (AcceptRounds* rounds = roundsOf(server))
        rounds->setAside(key);
}

void acceptInRounds(QTcpServer* server, int perRound, std::function<void(int fd)> take)
{
    delete roundsOf(server);
    (new AcceptRounds(server, perRound, std::move(take)))->arm();
}
