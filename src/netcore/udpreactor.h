#pragma once
// The HTTP/1.1 messages of the transport carried over UDP datagrams. A private worker thread
// owns one UDP socket; datagrams that arrive are framed into messages as a TCP session frames
// its byte stream and handed on as request or response records. Sending is raw: the caller
// gives the complete bytes of a datagram and where it goes. The socket is never bound to a
// chosen port: it receives what comes back to the port the system picked at its first send.
#include "netcore/ctask_formdata.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class QThread;
class BesidePool;
class QSemaphore;
class QUdpSocket;
class SCI_ExecObj_Recv;

namespace DRQC {

class UdpReactor : public QObject {
    Q_OBJECT
public:
    // Framing bounds, as for a TCP session: a head larger than kMaxHeadBytes or a
    // Content-Length above kMaxBodyBytes is dropped with what is buffered of it.
    static constexpr int kMaxHeadBytes = 64 * 1024;
    static constexpr int kMaxBodyBytes = 64 * 1024 * 1024;
    // The heartbeat reads alive while its last refresh is younger than this (centiseconds).
    static constexpr int kAliveTicks = 200;

    explicit UdpReactor(QObject* parent = nullptr);
    // Stops the worker first: its loop would otherwise outlive the object.
    ~UdpReactor() override;

    virtual bool reAction();
    virtual bool sendMsg(const QByteArray& content, QString ip, int port, bool restart = false);
    virtual bool getTimerAlived() const;
    virtual bool isRunning() const;
    virtual bool onStart();
    virtual void onFinish();
    virtual bool initialize();
    virtual void deinitialize();

    void analyseBuffer_Setup1(QHostAddress sender, unsigned short port);  // framing
    void analyseBuffer_Setup2_5();                                        // hand-over

    std::shared_ptr<BesidePool> socketThreadPool_;
    std::shared_ptr<QUdpSocket> socket;
    QByteArray buffer;
    bool in_body = false;
    std::shared_ptr<SCI_ExecObj_Recv> current;
    std::atomic<int> alive_tick{0};

signals:
    void sigResponse(CTask_FormData obj);
    void sigRequest(CTask_FormData obj);
    void sigSendMsg(QByteArray content, QString ip, int port);
    void readyToClose();

private:
    void workerMain(QSemaphore* started);
    void onReadyRead();
    void onSendMsg(const QByteArray& content, const QString& ip, int port);
    bool frameStep(const QHostAddress& sender, unsigned short port);
    void dropBuffered(const char* why);

    std::atomic<QThread*> worker_thread_{nullptr};
};

} // namespace DRQC
