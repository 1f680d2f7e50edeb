#pragma once
// The Modbus/TCP server on port 502 (every address). PLCs and plant systems poll the run state,
// the latched NG and the counts through holding registers 0 to 3 and clear the per-camera
// counts by writing 1 to register 4.
//
// The listening server and every connection live in a private one-thread pool; each request
// takes its register snapshot or its counter reset in the GUI thread (where the inspection cycle
// runs) while the pool thread waits. Once closing has begun the pool thread waits no longer, so
// stopping the server never deadlocks against a request in flight.
//
// Requests are framed by the MBAP length; a connection keeps the bytes of at most one
// unfinished request and answers its requests in order.
//
// Anyone on the plant network may connect: the server keeps at most `maxMasters` connections (a
// new one closes the quietest connection of its own address when that holds as many as any, else
// of an address holding more than one beyond its own, else one that has stopped polling; a
// master within its share that polls is never closed for a newcomer, which is refused) and closes a
// connection that has sent nothing for `idleMs`, far longer than any master's poll interval. A failed accept (the
// process out of descriptors) never leaves it deaf: it listens anew a second later. Served: function 3 (read holding
// registers), function 16 (write multiple registers) and function 6 (write single register)
// up to register 4; anything else gets a Modbus exception response.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <atomic>

class BesidePool;
class QTcpServer;
class QTcpSocket;

class ModbusServer : public QObject {
    Q_OBJECT
public:
    // The register map.
    enum Register {
        REG_RUN_STATUS = 0,     // 1 while detection runs, 0 when it is stopped
        REG_DETECT_STATUS = 1,  // 0; NG latched: 1 for the first detection, 2 for a later one
        REG_DETECT_COUNT = 2,   // largest per-camera inspection count, low 16 bits
        REG_NG_COUNT = 3,       // NG inspections of any camera, low 16 bits
        REG_CLEAR_COUNT = 4,    // write 1: clears the per-camera counts; reads 0
    };
    // Connection bounds; changed before (re)starting the server (tests).
    static constexpr int kMaxMasters = 32;
    static constexpr int kIdleMs = 60000;
    std::atomic<int> maxMasters{kMaxMasters};
    std::atomic<int> idleMs{kIdleMs};

    // Exception codes of the answers.
    enum Exception { IllegalFunction = 1, IllegalAddress = 2, IllegalValue = 3, DeviceFailure = 4 };

    // Listens on every address, port 502, at once.
    ModbusServer();
    // Listens on address:port at once.
    ModbusServer(const QHostAddress& address, quint16 port);
    ~ModbusServer() override;

    // Stops, then listens on address:port; whether it listens.
    bool reAction(QHostAddress address, quint16 port);
    // Starts the server in the pool and waits until it has tried to listen; whether it listens.
    bool initialize();
    // Stops the server and closes every connection; a request waiting on the GUI thread is
    // given up unanswered (nothing of it is done).
    void deinitialize();
    bool isRunning() const;

    // The frame handler of one connection (pool thread): answers every complete request at the
    // front of buffer, in order, appending the answers to answers, and keeps the rest (at most
    // one request's bytes). A frame whose protocol id is not 0 is discarded unanswered. False when the connection must be closed: a length under 2 or over
    // 254, or the server is closing.
    bool takeFrames(QByteArray& buffer, QByteArray& answers);

signals:
    void onRecvRequest();  // emitted in the GUI thread for a read: getData fills the snapshot
    void modifyData();     // emitted in the GUI thread for a write of 1 to register 4
    void readyToClose();   // ends the pool's event loop

public slots:
    // GUI thread: appends registers 0 to 3 to the snapshot.
    void getData();
    void setModifyStauts(bool cleared);

private:
    friend struct ModbusServerTestPeer;
    bool onStart();   // pool thread: creates the server and listens
    void onFinish();  // pool thread: releases the server and its connections
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket, Connection& c);
    // Pool thread: closes the connections quiet for idleMs; logs what the bounds closed.
    void sweepConnections();
    // Pool thread: makes room for one more connection of the address newcomer (peerShareKey)
    // by closing one; false when every other master is within its share and polls.
    bool makeRoom(const QString& newcomer);

    // Request handling (pool thread), on one whole request; frame becomes the answer. False:
    // no answer, the server is closing.
    bool analysis(QByteArray& frame);
    bool funcRead(QByteArray& frame);
    bool funcWrite(QByteArray& frame);
    void appendData(QByteArray& frame);

    // GUI thread: zeroes the per-camera inspection and NG counters and saves the counters.
    void resetCounters();
    // Emits signal in the GUI thread and waits until it has been handled there; false when
    // closing gave the wait up (the signal is then never emitted).
    bool hopToGui(void (ModbusServer::*signal)());

    QHostAddress listen_address;
    quint16 listen_port = 0;
    QSharedPointer<BesidePool> pool;
    QSharedPointer<QTcpServer> server;
    QList<quint16> registers;
    int start_address = 0;
    int quantity = 0;
    bool counters_cleared = false;

    struct GuiHop;
    QMutex hopMutex;                  // guards closing and currentHop
    bool closing = false;
    QSharedPointer<GuiHop> currentHop;

    // Pool thread only.
    QHash<QTcpSocket*, QSharedPointer<Connection>> connections_;
    int evicted_ = 0;       // closed to admit another since the last log line
    int idleClosed_ = 0;    // closed as idle since the last log line
    int refused_ = 0;       // new connections refused since the last log line
    qint64 lastBoundLogMs_ = -1;
};
