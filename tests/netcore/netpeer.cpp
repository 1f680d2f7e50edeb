/*
 * Gives tests both ends of a loopback TCP connection and cuts the received bytes into HTTP
 * messages. Both clients append what they read to a buffer of their own and let takeMessage cut
 * from its front, so bytes behind one message stay there for the next call. RawClient waits
 * through mmtest::waitUntil on a Qt socket, BlockingClient through poll on a plain descriptor. A
 * client must be connected before it sends or reads. writeOut builds a SocketPair, lets the
 * message writer fill one end and collects the raw bytes at the other.
 */
#include "netpeer.h"

#include "netcore/sci_execobj_send.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {

QByteArray Wire::headerLines() const
{
    QByteArray h = head;
    h.replace("\r\n", "|");
    return h;
}

bool takeMessage(QByteArray& buf, Wire* out)
{
    const int end = buf.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QByteArray head = buf.left(end);
    // The name must begin a line, so "X-Content-Length: 5" does not match. Without a match the
    // body length is 0 and the message ends at its empty line.
    static const QRegularExpression lenRe(QStringLiteral("(?:^|\\r\\n)Content-Length: (\\d+)"));
    const auto m = lenRe.match(QString::fromUtf8(head));
    const int len = m.hasMatch() ? m.captured(1).toInt() : 0;
    // With a 23-byte head announcing 2 bytes, 23 + 4 + 2 = 29 bytes must be there; until then buf
    // and out stay untouched, so the caller can append more and try again.
    if (buf.size() < end + 4 + len)
        return false;
    if (out) {
        out->head = head;
        out->body = buf.mid(end + 4, len);
    }
    buf.remove(0, end + 4 + len);
    return true;
}

bool RawClient::connectTo(quint16 port, int timeoutMs)
{
    if (!from.isNull() && !socket.bind(from))
        return false;
    // Connected at some moment: a server that closes at once (a refused newcomer) may have done so
    // before the state is first looked at.
    bool connected = false;
    const QMetaObject::Connection seen =
        QObject::connect(&socket, &QAbstractSocket::connected, [&connected] { connected = true; });
    socket.connectToHost(QHostAddress::LocalHost, port);
    const bool ok = mmtest::waitUntil([&] { return connected || socket.state() == QAbstractSocket::ConnectedState; }, timeoutMs);
    // The lambda writes to a local variable by reference, so it must be disconnected before this
    // function returns.
    QObject::disconnect(seen);
    return ok;
}

void RawClient::send(const QByteArray& bytes)
{
    socket.write(bytes);
    socket.flush();
}

bool RawClient::next(Wire* out, int timeoutMs)
{
    return mmtest::waitUntil([&] {
        buf_ += socket.readAll();
        return takeMessage(buf_, out);
    }, timeoutMs);
}

bool RawClient::waitClosed(int timeoutMs)
{
    return mmtest::waitUntil([&] {
        buf_ += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, timeoutMs);
}

bool RawClient::quietFor(int ms)
{
    // Bytes buffered earlier don't count as noise, but bytes still unread in the socket do.
    const int before = buf_.size();
    mmtest::waitUntil([&] {
        buf_ += socket.readAll();
        return false;
    }, ms);
    return buf_.size() == before;
}

BlockingClient::~BlockingClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool BlockingClient::connectTo(quint16 port, const char* from)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ >= 0 && from) {
        // The port stays 0, so the system picks a free one and only the address is fixed.
        sockaddr_in src {};
        src.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from, &src.sin_addr) != 1
            || ::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0)
            return false;
    }
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool BlockingClient::send(const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd_, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool BlockingClient::next(Wire* out, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!takeMessage(buf_, out)) {
        // Recomputed each round, so a peer trickling bytes can't stretch the total wait: after
        // 1200 of 5000 ms, poll gets 3800.
        const int left = timeoutMs - int(t.elapsed());
        if (left <= 0)
            return false;
        pollfd p {fd_, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            return false;
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buf_.append(chunk, int(n));
    }
    return true;
}

bool BlockingClient::quietFor(int ms)
{
    pollfd p {fd_, POLLIN, 0};
    // Unlike RawClient's check, bytes left over in the buffer count as noise here; so does the
    // peer closing, which also wakes poll.
    return ::poll(&p, 1, ms) == 0 && buf_.isEmpty();
}

bool SocketPair::open()
{
    if (!server.listen(QHostAddress::LocalHost, 0))
        return false;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    return mmtest::waitUntil([&] {
        // The client can be connected before the server side is accepted, so the wait needs both
        // ends.
        if (!served && server.hasPendingConnections())
            served = server.nextPendingConnection();
        return served && client.state() == QAbstractSocket::ConnectedState;
    }, 3000);
}

QByteArray writeOut(const CTask_FormData& form, QByteArray* hostLine)
{
    SocketPair pair;
    if (!pair.open())
        return QByteArray("<no connection>");
    if (hostLine)
        *hostLine = "HOST: 127.0.0.1:" + QByteArray::number(pair.client.localPort());
    SCI_ExecObj_Send send(form);
    send.SerializeWrite(pair.served);
    pair.served->flush();
    QByteArray got;
    // Read until nothing more arrives for a moment.
    QElapsedTimer quiet;
    quiet.start();
    mmtest::waitUntil([&] {
        const QByteArray more = pair.client.readAll();
        if (!more.isEmpty()) {
            got += more;
            quiet.restart();
        }
        // Each arrival restarts the 100 ms, and the 10 s limit ends the wait if bytes keep coming.
        return quiet.elapsed() > 100;
    }, 10000);
    return got;
}

} // namespace nettest
