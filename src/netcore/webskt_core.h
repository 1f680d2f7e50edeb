#pragma once
// A small WebSocket transport beside the TCP reactors: a server endpoint and a client endpoint
// on a common base, exchanging text messages that each carry one JSON object
// {"url", "user_agent", "data"}. Each endpoint does its socket work in a private pool of one
// thread with its own event loop; it is started by reAction(address, port) and stopped by
// readyToClose(). Received messages come out as sig_recv_message, messages to send go in
// through sendTextMessage (from any thread).
#include <QHostAddress>
#include <QJsonObject>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QReadWriteLock>
#include <QSharedPointer>
#include <QString>
#include <atomic>

class BesidePool;
class QTimer;
class QWebSocket;
class QWebSocketServer;

// One message. Received: `socket` is the connection it came from. To send: the connection it
// is meant for (a server sends a message without one, or for a connection it does not hold,
// to every client).
struct CTask_FormData_WebSkt_Json {
    bool valid = false;        // a received text parsed completely
    void* socket = nullptr;
    QString url;
    QString user_agent;        // the message's id
    QJsonObject data;

    // The wire text: compact JSON {"url", "user_agent", "data"}.
    QByteArray wireText() const;
};
Q_DECLARE_METATYPE(CTask_FormData_WebSkt_Json)

class WebSkt_Core : public QObject {
    Q_OBJECT
public:
    // A longer incoming message or frame closes the connection (close code 1009) unread.
    static constexpr qint64 kMaxMessageBytes = 16 * 1024 * 1024;
    static constexpr int kAliveTicks = 200;  // centiseconds without pong before a client reads 0

    explicit WebSkt_Core(QObject* parent = nullptr);
    ~WebSkt_Core() override;

    // Parses a received text; a record that is not valid is dropped by the receivers.
    static CTask_FormData_WebSkt_Json analyseBuffer_Setup1_Json(const QString& text);

    virtual int isCnted() = 0;
    virtual bool reAction(const QHostAddress& address, quint16 port);
    virtual void sendTextMessage(CTask_FormData_WebSkt_Json message);
    virtual bool isRunning();
    virtual bool onStart() = 0;
    virtual void onFinish() = 0;
    virtual bool initialize();
    virtual void deinitialize();

    QHostAddress host_address;
    quint16 host_port = 0;
    QSharedPointer<BesidePool> pool;

signals:
    void readyToClose();
    void sig_send_message(CTask_FormData_WebSkt_Json formdata);
    void sig_recv_message(CTask_FormData_WebSkt_Json formdata);
};

class WebSkt_Server : public WebSkt_Core {
    Q_OBJECT
public:
    explicit WebSkt_Server(QObject* parent = nullptr);
    ~WebSkt_Server() override;

    int isCnted() override;  // connected clients
    bool onStart() override;
    void onFinish() override;

    QSharedPointer<QWebSocketServer> ws_server;
    QReadWriteLock clients_lock;
    QMap<void*, qint64> clients;  // connection -> ms of its connection or last message

private:
    void onNewConnection();
    void onTextMessage(QWebSocket* client, const QString& text);
    void onDisconnected(QWebSocket* client);
    void sendToClients(const CTask_FormData_WebSkt_Json& message);
};

class WebSkt_Client : public WebSkt_Core {
    Q_OBJECT
public:
    static constexpr int kPingMs = 900;
    static constexpr int kConnectWaitMs = 200;

    explicit WebSkt_Client(QObject* parent = nullptr);
    ~WebSkt_Client() override;

    int isCnted() override;  // 1 while pongs come, else 0
    bool onStart() override;
    void onFinish() override;

    QSharedPointer<QWebSocket> web_socket;
    QTimer* ping_timer = nullptr;
    std::atomic<int> last_pong{0};  // centisecond tick of the connection or the last pong

private:
    std::atomic<bool> has_socket_{false};
};
