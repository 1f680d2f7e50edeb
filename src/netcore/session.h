#pragma once
// One TCP connection of a reactor, on either side: collects the bytes that arrive, cuts them
// into HTTP/1.1 messages (head up to the empty line, then Content-Length body bytes), lets the
// reader turn each into a record and hands it to the reactor as a request or a response. It
// is also the connection's send entry. Everything but the send entry runs in the reactor's
// worker thread, the thread the session belongs to.
//
// Replies leave in the order of their requests: every request handed on holds a place in the
// session's reply order until its reply (matched by correlation id) has been written, so a
// 404 answered at once never overtakes the answer a handler is still building. A request the
// session answers itself (a body that does not decode: 400; another HTTP version: 505, then
// the connection closes) takes its place in that order too.
//
// The session reads its descriptor itself. It stops reading while the peer is too far ahead
// of its replies (NetLimits), so a peer that sends without reading is held back by TCP instead
// of growing the process; and it sees a peer's half-close, answers what was asked, then closes.
//
// Whatever the peer does, what it holds ends by a time bound (NetLimits, looked at by sweep):
// a head or body left incomplete, a request left unanswered, reply bytes left untaken (a file
// is streamed from disk a piece at a time as the peer takes it, and ends at its own limit), and
// on an accepted connection a long silence with nothing asked. A request the session cannot
// take (a head over its bound, another HTTP version) is answered, then the connection closes:
// its write side first, while what the peer still sends is read and dropped for a moment, so
// that the answer is not thrown away by a reset.
//
// The class is a QThread for its queue-driven variant of the hand-over, which the reactors
// never start.
#include "platform/sys/workthreads.h"
#include <atomic>
#include <optional>
#include "netcore/ctask_formdata.h"
#include "netcore/netlimits.h"
#include "netcore/sci_execobj_send.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QThread>
#include <memory>

class JsonPieces;
class QFile;
class QSocketNotifier;
class QTcpSocket;
class SCI_ExecObj_Recv;
namespace DRQC {
class TcpReactor;
}

class Session : public BesideThread {
    Q_OBJECT
public:
    // Framing bounds: a head larger than this, or a Content-Length above kMaxBodyBytes, closes
    // the connection without reading on. A service may accept smaller bodies only (its
    // reactor's maxBodyBytes): a larger one is never kept, its bytes are read and dropped as
    // they come, and a request is answered 413 in its turn.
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
    // True once the connection was closed for a bound it broke (oversize body, a message
    // incomplete for too long, an unanswered request, replies left untaken, the session limit).
    bool refused() const { return refused_; }
    // The connection is closed, or is being closed for a bound it broke: whatever its requests
    // still wait for reaches nobody. Any thread.
    bool gone() const { return gone_.load(); }
    // Nothing more of the peer is taken: refused, or a last answer given before closing.
    bool readsNoMore() const { return refused_ || input_done_; }
    // A framing step or a write of this session is on the stack.
    bool isBusy() const { return busy_ > 0; }

    // Requests handed on whose replies have not been written yet.
    int pendingReplies() const { return slots_.size(); }
    // Reading stopped until the peer takes its replies.
    bool readingPaused() const { return paused_; }
    // Nothing asked and unanswered, nothing left to write: the session may be closed to admit
    // another one without anybody losing an answer.
    bool isIdle() const;
    // A request asked and its reply not yet written, and nothing else left to write.
    bool waitsForAnswer() const { return !slots_.isEmpty() && !outputPending(); }
    // Monotonic ms of the last request still waiting for its reply to be written; -1 for none.
    qint64 lastAskedMs() const { return slots_.isEmpty() ? -1 : slots_.last().since_ms; }
    // A reply was written on this connection and the peer has taken all it was sent.
    bool tookRepliesHere() const { return replied_ && !outputPending(); }
    // The last reply written here was the busy refusal (503): the peer was told to come again, it
    // is not served by its place meanwhile.
    bool toldBusy() const { return told_busy_; }
    // Reply bytes the peer has not taken yet (held by the socket), as last counted.
    qint64 queuedBytes() const { return accounted_; }
    // Monotonic ms since which output has waited for the peer without the peer taking any of it
    // (reply bytes untaken, in the process or in the system's send queue, a file being
    // streamed, replies behind it); none while nothing waits.
    std::optional<qint64> outputWaitingSince() const { return unsent_since_ms_; }
    // The peer's address as text, without "::ffff:".
    const QString& peerIp() const { return peer_ip_; }
    // The peer its address's share of sessions is counted for (peerShareKey).
    const QString& peerKey() const { return peer_key_; }
    // The peer as the HOST line of its messages gives it ("address:port").
    const QString& peerHost() const { return peer_host_; }
    // An accepted connection: it is closed after a long silence with nothing asked (idleSessionMs).
    void setIdleBound(bool on) { idle_bound_ = on; }
    // Part of a message received and the rest not (yet) come.
    bool holdsPartialMessage() const { return in_body || discarding_ > 0 || !buffer.isEmpty(); }
    // Complete messages received on this connection so far.
    int messagesReceived() const { return messages_received_; }
    // Monotonic ms of the last bytes received or reply written.
    qint64 lastActiveMs() const { return last_active_ms_; }
    // Closing or closed: no longer counts as one of the reactor's sessions.
    bool isClosing() const;
    // Closes the connection now, logged with the reason (session thread); reset as for refuse.
    void closeSession(const char* why, bool reset = false);
    // Whether the peer has gone (its end of stream or a reset waits in the system with nothing
    // of it before) where the session would read next: it is taken now as that read would take
    // it, and a session that owes the peer nothing closes at once (isClosing). Nothing is read.
    // Session thread.
    bool takesPeerGone();
    // The time bounds: an incomplete head or a stalled body, an unanswered request, reply bytes
    // left untaken, a file over its transfer limit, a silent idle connection, the end of a
    // closing answer's grace. Called by the reactor every second in the session's thread.
    void sweep();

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
    // (0). A reply that must wait for the replies to earlier requests, or a message that
    // arrives while another one (a streamed file) is being written, is held and written in
    // its turn (0).
    int SlotSendAction(SCI_ExecObj_Send send);
    // Deletes the session from its own thread, once no framing step or write of it is under
    // way; may be called from any thread.
    void scheduleDelete();

protected:
    void run() override;

private:
    // A request's place in the reply order.
    struct ReplySlot {
        quint64 id = 0;
        QString uuid;
        qint64 since_ms = 0;
        bool answered = false;
        bool close_after = false;
        QList<SCI_ExecObj_Send> out;
    };

    DRQC::TcpReactor* reactor() const;
    void takeOverReading();
    void onReadable();
    void onPeerClosed();
    bool frameStep();
    // Closes the connection now; reset: at once and for good, with a reset, so that neither the
    // process nor the system keeps the replies the peer left untaken.
    void refuse(const char* why, bool reset = false);
    void leaveBusy();
    // Tells the reactor when the session goes with output its peer left untaken.
    void noteLeaving();
    bool overLimits() const;
    // Reads while the peer is not too far ahead and nothing stops it; resumes framing what
    // was read ahead once replies have gone out; closes once input is over and all answered.
    void updateReading();
    void afterDrain();
    void finishIfInputDone();
    void releaseBudget();
    bool reserveBudget(qint64 bytes);
    // Counts the reply bytes the socket holds for the peer (the reactor's total too) and when
    // output began to wait; closes a session over its own bound.
    void account();
    // A file body streamed a piece at a time as the peer takes it: starts it (head written);
    // false when the message has no file to stream.
    bool startFile(SCI_ExecObj_Send& send);
    // A result made in pieces (CTask_FormData::result_pieces), written as the peer takes them;
    // false when the message has none or the connection is gone.
    bool startPieces(SCI_ExecObj_Send& send);
    // Writes the next pieces of the file or the result once the socket holds less than one.
    void streamFile();
    // A body is being streamed: a file or a result in pieces.
    bool streaming() const { return file_ || pieces_; }
    // Reply bytes still to go to the peer: those the socket holds, and those of results in
    // pieces not yet handed to it (the one being streamed and those waiting behind it).
    qint64 untakenBytes() const;
    // After the answer that ends the connection: the write side closes, input is read and
    // dropped until the peer closes or the grace ends.
    void beginLinger();
    void endLinger();
    void dropInput();
    bool outputPending() const;
    // Reply bytes the system still holds in the connection's send queue.
    qint64 systemUnsent() const;
    // Bytes of the connection the peer has taken so far (none when the system does not say).
    std::optional<qint64> peerTakenBytes() const;
    // Answers a request from the session itself, in its place in the reply order.
    void answerHere(const QString& uuid, int status, const QString& msg, bool closeAfter);
    quint64 openSlot(const QString& uuid);
    ReplySlot* matchSlot(const QString& uuid);
    int flushSlots();
    int writeNow(SCI_ExecObj_Send& send);
    void writeOne(SCI_ExecObj_Send& send);
    // Bytes for the peer: straight to the descriptor while the socket holds nothing unsent
    // (no write notifier to arm and disarm for each reply), the rest through the socket.
    void writeBytes(const QByteArray& bytes);

    NetLimits limits_;
    int max_body_ = kMaxBodyBytes;  // the service's bound on one body
    qint64 discarding_ = 0;         // bytes of a refused body still to be read and dropped
    QString peer_host_;                  // the peer as replies' HOST lines give it
    QSocketNotifier* reader_ = nullptr;  // the session's own read notifier (null: Qt reads)
    int busy_ = 0;              // framing steps and writes of this session on the stack
    bool framing_ = false;
    bool writing_ = false;
    bool delete_pending_ = false;
    bool refused_ = false;
    std::atomic<bool> gone_{false};
    // Marks the session gone and tells the reactor's observer, once.
    void noteGone();
    bool paused_ = false;       // not reading: held_, or the peer too far ahead of its replies
    bool held_ = false;         // framing stopped at the limits with bytes left in the buffer
    bool input_done_ = false;   // the peer half-closed, or the session reads no more
    bool closing_ = false;
    qint64 reserved_ = 0;       // share of the body budget held by the current message
    qint64 last_active_ms_ = 0;
    std::optional<qint64> head_started_ms_;  // first byte of the head being collected, if any
    int messages_received_ = 0;
    QString peer_ip_;
    QString peer_key_;
    bool idle_bound_ = false;
    bool discard_input_ = false;  // after a last answer: what the peer sends is dropped
    bool lingering_ = false;
    bool left_noted_ = false;  // the reactor was told of output left untaken
    bool replied_ = false;     // a reply was written, not counting busy refusals (a few bytes any
                               // receive buffer takes, read or not)
    bool told_busy_ = false;   // the last reply written was a busy refusal
    qint64 linger_until_ = 0;
    qint64 accounted_ = 0;        // reply bytes in the socket, as counted in the reactor's total
    std::optional<qint64> unsent_since_ms_;  // since the peer last took reply bytes
    qint64 taken_mark_ = 0;       // the peer's taken bytes when last counted
    std::unique_ptr<QFile> file_; // the file body being streamed
    qint64 file_left_ = 0;
    std::shared_ptr<const JsonPieces> pieces_;  // the result being streamed
    int next_piece_ = 0;
    qint64 pieces_left_ = 0;      // its bytes not yet handed to the socket
    QByteArray pieces_tail_;      // what follows its last piece
    qint64 file_deadline_ = 0;
    quint64 next_slot_id_ = 0;
    quint64 dispatching_ = 0;     // the slot of the request being handed on
    QList<ReplySlot> slots_;
    QList<SCI_ExecObj_Send> send_queue_;
};
