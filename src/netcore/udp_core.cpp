/*
 * Sends and receives UDP datagrams and keeps a table of the machine's network interfaces.
 * Listening sockets from addListen are polled by one loop on a pool thread, which passes each
 * datagram to the virtual AnalysisRecvMessage in the object's own thread. send_core either sends
 * at once or lets exchange send from a pool thread until an answer or a time limit comes. The
 * answer is not read from the sending socket: it arrives on a listening one and reaches exchange
 * through sig_sync_send_core, which the base AnalysisRecvMessage emits. A derived class must call
 * stopListen in its own destructor, while its handler still exists.
 */
#include "netcore/udp_core.h"
#include "platform/sys/workthreads.h"

#include "core/publictools.h"

#include <QDebug>
#include <QEventLoop>
#include <QNetworkInterface>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <cstring>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The bytes before the first zero byte.
QByteArray uptoNul(const char* data, int size)
{
    const void* nul = std::memchr(data, 0, size_t(size));
    return QByteArray(data, nul ? int(static_cast<const char*>(nul) - data) : size);
}

QString addressText(const sockaddr_in& a)
{
    return QString::fromStdString(nint2string(a.sin_addr.s_addr));
}

} // namespace

// ---------------------------------------------------------------- sending socket

KVU_BroadcastSocket::KVU_BroadcastSocket(Udpsend_Cond cond)
    : dst_ip(cond.dst_ip)
    , dst_port(cond.dst_port)
    , local_ip(cond.local_ip)
    , wait_ms(cond.wait_ms)
    , repeat_ms(cond.repeat_ms)
{
    std::memset(&dst_addr, 0, sizeof dst_addr);
    const in_addr_t local = inet_addr(local_ip.c_str());
    // The random port may be in use, so each failed bind closes its descriptor and the next
    // attempt draws another port. If all attempts fail, sock is not assigned here and the send and
    // query methods rely on its initial value to notice.
    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            continue;
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        set_socket_nonblock(fd);
        sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(RandPort() & 0xffff));
        a.sin_addr.s_addr = local;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            sock = fd;
            break;
        }
        ::close(fd);
    }
    dst_addr.sin_family = AF_INET;
    dst_addr.sin_port = htons(quint16(dst_port));
    dst_addr.sin_addr.s_addr = inet_addr(dst_ip.c_str());
}

KVU_BroadcastSocket::~KVU_BroadcastSocket()
{
    if (sock > 0)
        ::close(sock);
}

int KVU_BroadcastSocket::send(std::string data)
{
    if (sock <= 0)
        return -1;
    return int(::sendto(sock, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&dst_addr),
                        sizeof dst_addr));
}

int KVU_BroadcastSocket::send(const void* p, int len)
{
    // A length of 0 with a valid pointer passes this check and sends an empty datagram.
    if (!p || len < 0)
        return -1;
    return send(std::string(static_cast<const char*>(p), size_t(len)));
}

QString KVU_BroadcastSocket::localAddress() const
{
    sockaddr_in a;
    socklen_t len = sizeof a;
    std::memset(&a, 0, sizeof a);
    // The port drawn in the constructor is not stored, so the kernel is asked for what the socket
    // is really bound to.
    if (sock <= 0 || getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return QString();
    return addressText(a);
}

int KVU_BroadcastSocket::localPort() const
{
    sockaddr_in a;
    socklen_t len = sizeof a;
    std::memset(&a, 0, sizeof a);
    if (sock <= 0 || getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

// ---------------------------------------------------------------- core

UDP_Core::UDP_Core(QObject* parent)
    : QObject(parent)
{
    // The listening loop queues a call with a sockaddr_in argument to another thread, and Qt can
    // copy such an argument only if its type is registered.
    qRegisterMetaType<sockaddr_in>("sockaddr_in");
    qRegisterMetaType<std::string>("std::string");
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : all) {
        if (iface.name() == QLatin1String("lo"))
            continue;
        char ip[32] = {0}, mask[32] = {0}, gateway[32] = {0}, mac[32] = {0};
        if (GetIfAddr(iface.name().toLatin1().constData(), ip, mask, gateway, mac) < 0)
            continue;
        // Entries are keyed by hardware address, so of two interfaces that report the same one the
        // later overwrites the earlier.
        DeviceNetInfo_Detail& rec = interfaces[QString::fromLatin1(mac)];
        rec.name = iface.name();
        rec.ip = QString::fromLatin1(ip);
        rec.netmask = QString::fromLatin1(mask);
        rec.reserved.clear();
        rec.mac = QString::fromLatin1(mac);
        rec.gateway = QString::fromLatin1(gateway);
        qInfo() << "UDP_Core modify:" << interfaces.keys();
    }
    uuid = new_uuid();
}

UDP_Core::~UDP_Core()
{
    // The loop works on a copy of the descriptor list, so it must have ended before the sockets
    // are closed; otherwise it could poll a number the system has already given to something else.
    stopListen();
    QMutexLocker lock(&sockets_mutex);
    for (int s : sockets)
        if (s > 0)
            ::close(s);
    sockets.clear();
}

BesidePool* UDP_Core::freePool()
{
    // The global pool may be taken by long-running loops; a listener or an exchange queued
    // behind them would never run (and a caller waiting for an exchange would hang).
    BesidePool* global = &BesidePool::shared();
    if (global->activeThreadCount() < global->maxThreadCount())
        return global;
    // Created on first need and then kept, so a listener started in it still has its pool when
    // later calls find the global one free again.
    if (!own_pool_) {
        own_pool_ = std::make_unique<BesidePool>();
        own_pool_->setMaxThreadCount(4);
    }
    return own_pool_.get();
}

int UDP_Core::addListen(std::string ip, int port)
{
    qInfo().noquote() << "listen:" << QString::fromStdString(ip) << "/" << port;
    listening = true;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return 4;
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        ::close(fd);
        return 2;
    }
    // A datagram that select announced can still be gone when it is read; a blocking socket would
    // then hold up the loop and with it stopListen.
    if (set_socket_nonblock(fd) < 0) {
        ::close(fd);
        return 8;
    }
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    // On Linux, a socket bound to a broadcast address receives only datagrams sent to that
    // address, not those sent to the host's own.
    a.sin_addr.s_addr = inet_addr(ip.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return 4;
    }
    QMutexLocker lock(&sockets_mutex);
    sockets.append(fd);
    // A running loop fetches the socket list anew on each pass, so it picks up this socket by
    // itself and a second loop is not started.
    if (!listen_future.isRunning())
        listen_future = freePool()->run([this] { Slot_StartListen(); });
    return 0;
}

// Returns once the loop has left its current pass, which can take a full select timeout. The
// sockets stay open and listed, so the next addListen watches them again along with its own.
void UDP_Core::stopListen()
{
    listening = false;
    if (listen_future.isRunning())
        listen_future.waitForFinished();
}

void UDP_Core::Slot_StartListen()
{
    while (listening) {
        QList<int> watched;
        {
            QMutexLocker lock(&sockets_mutex);
            // Copied so that the lock is not held during select, which would make addListen wait.
            watched = sockets;
        }
        if (watched.isEmpty()) {
            listening = false;
            break;
        }
        fd_set readable;
        FD_ZERO(&readable);
        int top = -1;
        for (int s : watched) {
            // An fd_set has room for descriptors below FD_SETSIZE only; setting a higher one would
            // write outside it.
            if (s > 0 && s < FD_SETSIZE) {
                FD_SET(s, &readable);
                top = qMax(top, s);
            }
        }
        // The timeout lets the loop notice a cleared listening flag without traffic. It is set up
        // on each pass because Linux changes the timeval during the call.
        timeval tv{0, kSelectWaitUs};
        if (::select(top + 1, &readable, nullptr, nullptr, &tv) <= 0)
            continue;
        for (int s : watched) {
            if (s <= 0 || s >= FD_SETSIZE || !FD_ISSET(s, &readable))
                continue;
            sockaddr_in local;
            socklen_t localLen = sizeof local;
            std::memset(&local, 0, sizeof local);
            getsockname(s, reinterpret_cast<sockaddr*>(&local), &localLen);
            char buf[kRecvBufferBytes];
            std::memset(buf, 0, sizeof buf);
            sockaddr_in saclient;
            socklen_t fromLen = sizeof saclient;
            std::memset(&saclient, 0, sizeof saclient);
            // MSG_TRUNC makes the result the datagram's real length, so that one larger than
            // the buffer is seen and dropped instead of handled in part.
            const ssize_t got = ::recvfrom(s, buf, sizeof buf, MSG_TRUNC, reinterpret_cast<sockaddr*>(&saclient),
                                           &fromLen);
            if (got < 0)
                continue;
            if (got > kRecvBufferBytes) {
                qInfo().noquote() << QStringLiteral("[UDP_RCV] %1/%2 <- %3/%4: datagram of %5 bytes over %6, dropped")
                                         .arg(addressText(local)).arg(ntohs(local.sin_port))
                                         .arg(addressText(saclient)).arg(ntohs(saclient.sin_port))
                                         .arg(got).arg(kRecvBufferBytes);
                continue;
            }
            // This copies the bytes, which a queued call needs because buf is reused before the
            // handler runs.
            const QByteArray recvbuf(buf, int(got));
            QString result = QStringLiteral("success");
            // Handlers run in the object's thread, so they need no lock for members used only
            // there. From a pool thread the call is queued and its result is not known here, so
            // the log step receives the preset "success". Delivery needs a running event loop in
            // the object's thread.
            if (QThread::currentThread() == thread()) {
                result = AnalysisRecvMessage(saclient, recvbuf);
            } else {
                QMetaObject::invokeMethod(this, "AnalysisRecvMessage", Qt::QueuedConnection,
                                          Q_ARG(sockaddr_in, saclient), Q_ARG(QByteArray, recvbuf));
            }
            const QByteArray text = uptoNul(buf, int(got));
            const QString line = QStringLiteral("[UDP_RCV] %1/%2 <- %3/%4 (%5): ")
                                     .arg(addressText(local)).arg(ntohs(local.sin_port))
                                     .arg(addressText(saclient)).arg(ntohs(saclient.sin_port))
                                     .arg(text.size())
                + QString::fromUtf8(text);
            PrintRecvMsg(result, line);
        }
    }
}

QString UDP_Core::AnalysisRecvMessage(sockaddr_in, const QByteArray& recvbuf)
{
    // Hands the datagram to a waiting exchange as text, cut at the first zero byte. An override
    // that does not emit this signal gives send_core no answer to wait for.
    emit sig_sync_send_core(QString::fromLatin1(uptoNul(recvbuf.constData(), recvbuf.size())));
    return QStringLiteral("success");
}

void UDP_Core::PrintRecvMsg(QString, QString line)
{
    qInfo("%s", line.toLatin1().constData());
}

DeviceNetInfo_Detail UDP_Core::foundNetBaseByIP(const QString& ip)
{
    // The table is keyed by hardware address, so finding an IP address means looking through the
    // values; no match yields a default-constructed record.
    for (auto it = interfaces.constBegin(); it != interfaces.constEnd(); ++it)
        if (it->ip == ip)
            return *it;
    return DeviceNetInfo_Detail();
}

QString UDP_Core::getSameUseNet(QString ip)
{
    QString result;
    for (auto it = interfaces.constBegin(); it != interfaces.constEnd(); ++it) {
        const QString own = getSubNet(it->ip, it->netmask);
        if (!own.isEmpty() && own == getSubNet(ip, it->netmask))
            result = it->ip;
    }
    return result;
}

// ---------------------------------------------------------------- sending

void UDP_Core::logSend(const KVU_BroadcastSocket& s, const std::string& sendbuf)
{
    const QString line = QStringLiteral("[UDP_SND] %1/%2 -> %3/%4 (%5): ")
                             .arg(s.localAddress()).arg(s.localPort())
                             .arg(QString::fromStdString(s.dst_ip)).arg(s.dst_port)
                             .arg(sendbuf.size())
        + QString::fromUtf8(uptoNul(sendbuf.data(), int(sendbuf.size())));
    PrintRecvMsg(line, line);
}

int UDP_Core::send_core(Udpsend_Cond cond, std::string sendbuf, std::string& recvbuf)
{
    // The results are 32 for a negative time, 16 when no answer came in time, and 0 otherwise.
    if (cond.wait_ms < 0 || cond.repeat_ms < 0)
        return 32;
    if (cond.wait_ms == 0) {
        KVU_BroadcastSocket s(cond);
        s.send(sendbuf);
        logSend(s, sendbuf);
        return 0;
    }
    int result = -1;
    QSemaphore done;
    freePool()->start([&] {
        result = exchange(cond, sendbuf, recvbuf);
        done.release();
    });
    // The task uses this call's variables by reference, so the function may not return before
    // exchange has finished. The calling thread handles no events meanwhile.
    done.acquire();
    return result == 0 ? 0 : 16;
}

int UDP_Core::exchange(const Udpsend_Cond& cond, const std::string& sendbuf, std::string& recvbuf)
{
    // The loop and timers are created on the pool thread and serve as context for the connections,
    // so all three handlers below run on that thread.
    KVU_BroadcastSocket s(cond);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QTimer sender;
    int result = -1;
    auto finish = [&](int r) {
        // Here -1 means undecided: whichever comes first, answer or time limit, fixes the result,
        // and a later event cannot change it.
        if (result != -1)
            return;
        result = r;
        loop.quit();
    };
    connect(&limit, &QTimer::timeout, &loop, [&] { finish(1); });
    connect(this, &UDP_Core::sig_sync_send_core, &loop, [&](QString recv) {
        if (result != -1)
            return;
        recvbuf = recv.toUtf8().toStdString();
        // Queued delivery brings the text over from the emitting thread, so recvbuf is written on
        // the thread that runs the loop.
        finish(0);
    }, Qt::QueuedConnection);
    connect(&sender, &QTimer::timeout, &loop, [&] {
        s.send(sendbuf);
        // An interval of 0 fires as soon as the loop runs and is stopped after one send. With
        // repeat_ms 200 the first send comes after 200 ms, not at once, and repeats every 200 ms
        // until the loop ends.
        if (cond.repeat_ms == 0)
            sender.stop();
        logSend(s, sendbuf);
    });
    // The timers start after the connections are made, so an answer to the first send finds its
    // receiver in place. A wait above kMaxWaitMs is cut to that limit.
    limit.start(qMin(cond.wait_ms, kMaxWaitMs));
    sender.start(cond.repeat_ms);
    loop.exec();
    limit.stop();
    sender.stop();
    return result;
}
