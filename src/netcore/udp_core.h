#pragma once
// The base of the appliance's small datagram protocols. At construction it records the local
// IPv4 interfaces; it listens on any number of bound UDP sockets in one background loop and
// hands every datagram to a virtual handler in the object's own thread; it sends a datagram
// from a fresh socket bound to a chosen local address, at once or as a waiting exchange that
// repeats the datagram until a reply or a time limit ends it.
//
// Packets may hold zero bytes: they travel as raw bytes in std::string and QByteArray, and
// every length is the container's size.
#include <QByteArray>
#include <QFuture>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <netinet/in.h>
#include <string>

class BesidePool;

// One local network interface.
struct DeviceNetInfo_Detail {
    QString name;      // interface name
    QString ip;        // IPv4 address, dotted
    QString netmask;   // dotted
    QString reserved;  // always empty
    QString mac;       // "aa:bb:cc:dd:ee:ff", lower case
    QString gateway;   // default gateway, dotted
};

// The conditions of one send.
struct Udpsend_Cond {
    std::string dst_ip = "255.255.255.255";
    int dst_port = 10411;
    std::string local_ip = "0.0.0.0";  // the sending socket is bound to this address
    int wait_ms = 100;    // 0 send once; 1..1000 waiting exchange (more counts as 1000); < 0 refused
    int repeat_ms = 0;    // in an exchange, the interval of the repeated send; 0 once; < 0 refused
};

// The socket behind every send: bound to the local address on a random port, broadcast
// allowed, non-blocking. It owns the socket and closes it when destroyed.
class KVU_BroadcastSocket {
public:
    static constexpr int kBindAttempts = 1000;

    explicit KVU_BroadcastSocket(Udpsend_Cond cond);
    ~KVU_BroadcastSocket();
    KVU_BroadcastSocket(const KVU_BroadcastSocket&) = delete;
    KVU_BroadcastSocket& operator=(const KVU_BroadcastSocket&) = delete;

    // Bytes sent, or -1 when there is no socket or the send failed.
    int send(std::string data);
    int send(const void* p, int len);
    // The address and port the socket is bound to (empty and 0 without a socket).
    QString localAddress() const;
    int localPort() const;

    std::string dst_ip;
    int dst_port;
    std::string local_ip;
    int wait_ms;
    int repeat_ms;
    int sock = 0;          // 0: no socket could be bound
    sockaddr_in dst_addr;
};

class UDP_Core : public QObject {
    Q_OBJECT
public:
    // Receive buffer of one datagram; a larger datagram is dropped.
    static constexpr int kRecvBufferBytes = 2048;
    static constexpr int kSelectWaitUs = 200000;
    static constexpr int kMaxWaitMs = 1000;

    explicit UDP_Core(QObject* parent = nullptr);
    ~UDP_Core() override;

    // 0 listening; 2 broadcast option failed; 8 non-blocking failed; 4 bind failed.
    int addListen(std::string ip, int port);
    void stopListen();
    virtual void PrintRecvMsg(QString result, QString line);
    DeviceNetInfo_Detail foundNetBaseByIP(const QString& ip);
    QString getSameUseNet(QString ip);
    // 0 sent (or a reply came); 16 a waiting exchange ended without reply; 32 refused.
    int send_core(Udpsend_Cond cond, std::string sendbuf, std::string& recvbuf);

    QMap<QString, DeviceNetInfo_Detail> interfaces;  // keyed by the hardware address text
    QString uuid;                                    // identity text, 32 characters
    QFuture<void> listen_future;
    std::atomic<bool> listening{false};
    QList<int> sockets;
    QMutex sockets_mutex;

signals:
    void sig_sync_send_core(QString recv);

public slots:
    void Slot_StartListen();
    // Handles one datagram (its own bytes, no padding). The base emits its text up to the
    // first zero byte as sig_sync_send_core.
    virtual QString AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf);

protected:
    // One exchange of send_core, run in a thread other than the caller's.
    int exchange(const Udpsend_Cond& cond, const std::string& sendbuf, std::string& recvbuf);
    void logSend(const KVU_BroadcastSocket& s, const std::string& sendbuf);
    // A pool thread for a task that must not wait for a busy global pool.
    BesidePool* freePool();

private:
    std::unique_ptr<BesidePool> own_pool_;
};

Q_DECLARE_METATYPE(sockaddr_in)
Q_DECLARE_METATYPE(std::string)
