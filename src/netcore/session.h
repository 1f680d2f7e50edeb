#pragma once
// One TCP connection of a reactor, on either side: collects the bytes that arrive, cuts them
// into HTTP/1.1 messages (head up to the empty line, then Content-Length body bytes), lets the
// reader turn each into a record and hands it to the reactor as a request or a response. It
// is also the connection's send entry. Everything but the send entry runs in the reactor's
// worker thread, the thread the session belongs to.
//
// The class is a QThread for its queue-driven variant of the hand-over, which the reactors
// never start.
#include "netcore/ctask_formdata.h"
#include "netcore/sci_execobj_send.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QThread>
#include <memory>

class QTcpSocket;
class SCI_ExecObj_Recv;
namespace DRQC {
class TcpReactor;
}

class Session : public QThread {
    Q_OBJECT
public:
    // Framing bounds: a head larger than this, or a Content-Length above kMaxBodyBytes, closes
    // the connection without reading on.
    static constexpr int kMaxHeadBytes = 64 * 1024;
    static constexpr int kMaxBodyBytes = 64 * 1024 * 1024;

    Session(void* owner, QTcpSocket* socket, int index);
    ~Session() override;

    bool isWorking() const;

    void analyseBuffer_Setup1();    // framing: every complete message in the buffer
    void analyseBuffer_Setup2_5();  // hand-over of the current message
    void analyseBuffer_Setup2();    // starts the thread variant

    // The read handler's work on bytes already read: append and frame.
    void receiveBytes(const QByteArray& bytes);
    // True once the connection was closed for an oversize head or body.
    bool refused() const { return refused_; }
    // A framing step or a write of this session is on the stack.
    bool isBusy() const { return busy_ > 0; }

    int index = 0;
    bool running = false;
    std::shared_ptr<QTcpSocket> socket;
    QHostAddress peer_address;
    quint16 peer_port = 0;
    QMutex mutex;                                      // guards queue
    QByteArray buffer;
    std::shared_ptr<SCI_ExecObj_Recv> current;
    QList<std::shared_ptr<SCI_ExecObj_Recv>> queue;    // thread variant only; nothing fills it
    bool in_body = false;
    void* owner = nullptr;

signals:
    void sigResponse(CTask_FormData obj);
    void sigRequest(CTask_FormData obj);

public slots:
    // Writes the message when called in the session's thread (1) or re-posts the call there
    // (0). A message that arrives while another one (a streamed file) is being written on
    // this connection waits in the session's send queue and goes out right after it (0).
    int SlotSendAction(SCI_ExecObj_Send send);
    // Deletes the session from its own thread, once no framing step or write of it is under
    // way; may be called from any thread.
    void scheduleDelete();

protected:
    void run() override;

private:
    DRQC::TcpReactor* reactor() const;
    void onReadyRead();
    bool frameStep();
    void refuse(const char* why);
    void leaveBusy();

    int busy_ = 0;              // framing steps and writes of this session on the stack
    bool framing_ = false;
    bool writing_ = false;
    bool delete_pending_ = false;
    bool refused_ = false;
    QList<SCI_ExecObj_Send> send_queue_;
};
