#pragma once
// Loopback peers for the transport tests: a connected socket pair in the test thread, a raw
// client that sends bytes and cuts what comes back into HTTP messages, and a little parser of
// one message's head lines.
#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <ostream>

// Readable byte strings in test failures.
inline void PrintTo(const QByteArray& b, std::ostream* os)
{
    *os << '"' << b.toPercentEncoding(" !\"#$&'()*+,/:;<=>?@[]^`{|}~").toStdString() << '"';
}

class CTask_FormData;

namespace nettest {

// One HTTP message as it came over the wire.
struct Wire {
    QByteArray head;               // without the empty line
    QByteArray body;
    QList<QByteArray> lines() const { return head.split('\n'); }  // each still ends in "\r"
    QByteArray headerLines() const;  // the head as "line|line|..." without CRs, for exact checks
};

// Cuts one complete message from the front of buf (head plus "Content-Length: " bytes);
// false while it is incomplete.
bool takeMessage(QByteArray& buf, Wire* out);

// A raw TCP client to 127.0.0.1, from `from` when set (another loopback address, 127.0.0.2 ...).
class RawClient {
public:
    RawClient() = default;
    explicit RawClient(const QHostAddress& from_) : from(from_) {}
    bool connectTo(quint16 port, int timeoutMs = 3000);
    void send(const QByteArray& bytes);
    // Waits for the next complete message (events are processed meanwhile).
    bool next(Wire* out, int timeoutMs = 5000);
    // Bytes received and not yet cut into messages.
    QByteArray& pending() { return buf_; }
    bool waitClosed(int timeoutMs = 5000);
    // True when nothing more arrives within ms.
    bool quietFor(int ms);
    QHostAddress from;
    QTcpSocket socket;

private:
    QByteArray buf_;
};

// A plain blocking client for use from a thread of its own while the test thread is busy
// (a handler blocking the service's thread).
class BlockingClient {
public:
    ~BlockingClient();
    // from: the loopback address to connect from (127.0.0.1 when null).
    bool connectTo(quint16 port, const char* from = nullptr);
    bool send(const QByteArray& bytes);
    // The next complete message, or false after timeoutMs.
    bool next(Wire* out, int timeoutMs = 5000);
    // True when nothing arrives within ms.
    bool quietFor(int ms);

private:
    int fd_ = -1;
    QByteArray buf_;
};

// A connected pair in this thread: `served` is the accepted side, `client` the connecting one.
class SocketPair {
public:
    bool open();
    QTcpServer server;
    QTcpSocket client;
    QTcpSocket* served = nullptr;
};

// Writes the record with the message writer on a fresh socket pair and returns the bytes the
// other end received until the writer returned and the wire went quiet. hostLine receives the
// "HOST: " line the writer must have written (the reading end's address).
QByteArray writeOut(const CTask_FormData& form, QByteArray* hostLine = nullptr);

} // namespace nettest
