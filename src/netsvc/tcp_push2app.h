#pragma once
// One-shot pushes to the subscribers of the HTTP API: a Tcp_Push2APP carries one message to one
// subscriber over a connection of its own and then goes, at the latest 3000 ms of the push
// thread's own time after it was made. All push clients live in one thread, the push thread that
// Push2AppThread keeps for the API server, so that a subscriber that is slow, silent or
// unreachable never holds up the GUI thread and the inspection cycle in it: the connection is
// opened without blocking (given up after 200 ms of the thread's own time), the message is
// written as the transport's writer writes it (a picture is streamed from its file in 64 KiB
// pieces as the peer takes them), and the end closes the connection at once, whatever is still
// being sent.
#include "netcore/httpmanager.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QFile;
class QTcpSocket;
class QThread;
class QTimer;
class SCI_ExecObj_Recv;

class Tcp_Push2APP : public HttpManager {
    Q_OBJECT
public:
    // Both in the push thread's own time: the clock less the time the thread stood ready for a
    // core (a thread at the lowest priority beside busy cores can stand ready for seconds).
    static constexpr int kLifeMs = 3000;         // the longest a push client lives
    static constexpr int kConnectWaitMs = 200;   // the connection wait of a client reactor
    static constexpr int kMaxReplyHeadBytes = 64 * 1024;
    static constexpr int kMaxReplyBodyBytes = 1024 * 1024;

    Tcp_Push2APP();
    ~Tcp_Push2APP() override;

    // The message this client carries once connected; set before startReactor.
    void setMessage(const CTask_FormData& message);
    // Opens the connection to the subscriber without waiting for it (in the client's thread).
    // Connected within kConnectWaitMs (what the socket holds decides, not which of its news and
    // the wait's end the thread is told first): "send success" is logged and the message written;
    // otherwise the "ERROR NO CONNECTED" warning is logged and the client goes. Returns
    // whether the attempt was started (false for an address that is not one).
    bool startReactor(const QHostAddress& address, quint16 port, int dispatch_mode) override;

    // Push clients in the process: handed to a push thread and not yet destroyed.
    static int liveCount();
    // Takes one of `limit` places for a client (false when all are taken); the place is given
    // back when the returned holder goes, which the client keeps for its life.
    static std::shared_ptr<void> reservePlace(int limit);
    std::shared_ptr<void> place;
    // Told once whether the connection to the subscriber was made (push thread).
    std::function<void(bool connected)> outcome;

    QTimer* push_timer = nullptr;

public slots:
    // A reply with the push's id logs the timing line and ends the client; others are ignored.
    void SlotRecvResponse(CTask_FormData form, bool stashed) override;
    // Requests arriving on a push connection are ignored.
    void SlotRecvRequest(CTask_FormData form) override;

private:
    void onConnected();
    void onConnectFailed();
    void onReadyRead();
    void streamFile();
    // Closes the connection now (no waiting for what is unsent) and deletes the client later.
    void end();

    // The push thread's own time: the clock less the time it stood ready for a core.
    struct OwnClock {
        qint64 wallNs = 0;
        qint64 queuedNs = 0;
    };
    static OwnClock ownClockNow();
    static qint64 ownMsSince(const OwnClock& start);

    CTask_FormData message_;
    QString peer_text_;
    OwnClock life_start_, connect_start_;
    QTcpSocket* socket_ = nullptr;
    QTimer* connect_timer_ = nullptr;
    std::unique_ptr<QFile> file_;
    qint64 file_left_ = 0;
    QByteArray in_;
    std::shared_ptr<SCI_ExecObj_Recv> reply_;
    bool connected_ = false;
    bool ended_ = false;

    static std::atomic<int> live_;
};

// The push thread of the API server and the bound on its clients. Its thread runs from
// construction to destruction; destruction ends every client still alive.
class Push2AppThread {
public:
    static constexpr int kMaxClients = 256;

    Push2AppThread();
    ~Push2AppThread();
    Push2AppThread(const Push2AppThread&) = delete;
    Push2AppThread& operator=(const Push2AppThread&) = delete;

    // Hands one message for one subscriber to the push thread (any thread). False, and nothing
    // sent, while kMaxClients clients are alive.
    bool push(const QString& ip, quint16 port, const CTask_FormData& message);

    QThread* thread() const { return thread_; }

    // Told, in the push thread, whether each push connected to its subscriber and when that was
    // found (Clock::epochMs, taken there: the receiver may hear of it much later on a busy
    // machine); set before the first push.
    std::function<void(const QString& ip, quint16 port, bool connected, qint64 atMs)> onOutcome;

private:
    QThread* thread_ = nullptr;
    QObject* hub_ = nullptr;  // lives in the push thread; parent of its clients
};
