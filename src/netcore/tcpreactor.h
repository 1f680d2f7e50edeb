#pragma once
// TCP reactors: the engine under every HTTP-style service. A reactor owns one private worker
// thread in which all its sockets and sessions live, accepts connections (server) or opens
// one (client), keeps the table of its sessions and the table of pending requests with their
// timing, writes outgoing records to the right session and hands every complete incoming
// record to its service as a request or a response.
//
// One peer gets a fair share of what a reactor holds, and nothing it holds outlives a time
// bound (NetLimits): an address (an IPv6 /64) opens connections at a bounded rate and holds at
// most maxSessionsPerAddress sessions; with all maxSessions taken a newcomer is admitted at the
// cost of an address that holds more, else of a stuck session or one whose peer takes none of
// its replies (counted across the reconnects of its address), then one of an address that left
// its replies untaken, even while it waits for its next answer (for a newcomer not so marked),
// before an idle one of a client that reads them and has stopped asking (a client that polls
// keeps its place, the newcomer is refused). A few of the places (NetLimits::readerReserve) only
// an address known to take its replies may take, so that peers not known either way, all waiting
// for their answers, never hold every place a reader could come in by. Reply bytes its peers leave untaken are bounded per
// session and for all sessions (the session whose peer has kept its replies waiting longest
// goes first), and the sessions' time bounds are looked at every second (Session::sweep).
//
// The worker moves bytes: a large JSON message is built beside it (ReplyBuilder), so that a reply
// of megabytes never keeps the reactor's other sessions waiting.
#include "netcore/ctask_formdata.h"
#include "netcore/sci_execobj_send.h"

#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;
class BesidePool;
class QSemaphore;
class ReplyBuilder;
class Session;
struct NetLimits;

class CQTcpServer : public QTcpServer {
public:
    using QTcpServer::QTcpServer;
};

class CQTcpSocket : public QTcpSocket {
public:
    using QTcpSocket::QTcpSocket;
};

namespace DRQC {

class TcpReactor : public QObject {
    Q_OBJECT
public:
    // Pending records older than this are dropped by the expiry tick.
    static constexpr qint64 kTaskMaxAgeMs = 60000;
    static constexpr int kTaskTimerMs = 30001;
    static constexpr int kSessionTimerMs = 10001;
    // Newcomers that may wait for a place at once, all and of one address (adoptSocket).
    static constexpr int kMaxWaiting = 32;
    static constexpr int kMaxWaitingPerAddress = 2;

    TcpReactor();
    ~TcpReactor() override;

    virtual bool isRunning() const = 0;
    virtual bool reAction(const QHostAddress& address, quint16 port);
    virtual void blockAllRecvSIG();
    virtual bool post_sync(CTask_FormData& request, CTask_FormData& response, int timeout_ms);
    virtual bool post_async(const CTask_FormData& form);
    virtual QList<int> getAliveSession();
    virtual bool onStart() = 0;
    virtual void onFinish() = 0;
    virtual bool initialize();
    virtual void deinitialize();
    virtual void InitSession(Session* session);
    virtual void addSendQueue(const CTask_FormData& form);
    virtual void updateSoftCnted();

    void append_ClientSession(void* session);
    void remove_ClientSession(int index);

    // Pending-request table.
    void append_TcpTask(const CTask_FormData& form);
    void append_TcpTask(const QString& uuid);
    void update_TcpTsk_ByUuid(QString uuid, QString what, QList<QVariant> args);
    CVariant<TcpTsk_Info> getTcpTask(QString uuid);
    CVariant<TcpTsk_Info> remove_TaskFromList(QString uuid);
    bool isAliveTcpTask(QString uuid);
    int taskCount();

    // The worker thread runs (its loop has not ended), whatever the heartbeat says.
    bool workerActive() const;
    // A session's count of reply bytes its peer has not taken changed by delta (worker thread);
    // over the bound of all sessions the longest waiting are closed.
    void noteQueued(qint64 delta);
    // Reply bytes held for all sessions' peers.
    qint64 queuedBytes() const { return queued_bytes_.load(); }
    // Connections closed over their address's rate as soon as accepted (refusedOverRate).
    qint64 refusedAtAccept() const { return refused_at_accept_.load(); }
    // A session of the address (peerShareKey) went while its peer had left output untaken
    // since `since` (monotonic ms): a session the address opens next keeps counting from then
    // until one of its sessions has a reply wholly taken (noteRepliesTaken). Any thread.
    void noteLeftUntaken(const QString& key, qint64 since);
    void noteRepliesTaken(const QString& key);
    // Whether a session of the address (peerShareKey) went with output its peer left untaken,
    // and none of its replies has been taken whole since. Any thread.
    bool leftRepliesUntaken(const QString& key) const;
    // Whether a session of the address (peerShareKey) had its replies taken whole within the
    // last minute, and none has gone with output untaken since. Any thread.
    bool tookRepliesLately(const QString& key) const;
    // Since when the session's peer has taken none of its output, counted across the
    // reconnects of its address; none while nothing waits.
    std::optional<qint64> stalledSince(const Session* s) const;
    bool inWorkerThread() const;

    // Called by post_async with every record before it is sent, in the sending thread. Set
    // before the reactor starts (the service base releases a busy path through it).
    std::function<void(const CTask_FormData&)> post_observer;
    // Called once for each session that goes (its peer closed, or it was closed for a bound it
    // broke), with its index, in the session's thread as it goes. Set before the reactor starts.
    std::function<void(int)> session_gone_observer;
    // Whether the session is in the table and has not gone: a reply to it can still reach its
    // peer. Any thread.
    bool sessionServing(int index) const;

    // The largest body a session of this reactor takes (Session::kMaxBodyBytes: the transport's
    // own bound); set before the reactor starts.
    std::atomic<int> maxBodyBytes{64 * 1024 * 1024};

    std::shared_ptr<BesidePool> socketThreadPool_;
    mutable QMutex session_mutex;
    QMap<int, QPointer<Session>> sessions;
    QMutex task_mutex;
    QMap<QString, TcpTsk_Info> tasks;
    QTimer task_timer;
    QTimer session_timer;
    QHostAddress address;
    quint16 port = 0;           // after a listen on port 0: the port the system chose
    std::atomic<qint64> last_active_ms{0};
    std::atomic<int> alive_tick{0};

    static std::atomic<int> _increase_index_session;

signals:
    void sigRequest(CTask_FormData obj);
    void sigResponse(CTask_FormData obj, bool stashed);
    void readyToClose();

public slots:
    void expireTasks();     // the task timer's tick
    void purgeSessions();   // the session timer's tick

protected:
    // Stops the worker if it runs; derived destructors call it while their parts still exist.
    void stopWorker();
    // Numbers, wires and records a new session on a connected socket (worker thread). Sessions
    // whose peers have gone by then count for nothing once a limit is reached (taken as gone at
    // once). An address at its share makes room among its own sessions (an idle one closes, not
    // one just let in whose request may be on its way) or is refused; with all sessions taken the address holding the most gives one up, idle ones
    // first, unless the newcomer already holds as many. With none to spare the newcomer waits
    // for a place (NetLimits::newcomerWaitMs), unread, before it is refused. Closings and
    // refusals are logged within the peers' log quota. idleBound: the session closes after a
    // long silence. waitingSince: monotonic ms since which the newcomer has waited (-1: new).
    void adoptSocket(QTcpSocket* socket, bool idleBound = false, qint64 waitingSince = -1);
    // The sessions' time bounds, every second in the worker thread.
    void sweepSessions();
    // Whether an accepted connection of the address (peerShareKey) is within the rate at which
    // one address holding sessions may open more (worker thread).
    bool admitsNewConnection(const QString& key, const NetLimits& limits);
    // Closes an accepted connection (its bare descriptor) of an address that holds sessions and
    // opens more faster than its rate allows (admitsNewConnection); false when it is to be served
    // (worker thread). key: the address's peerShareKey, when refused.
    bool refusedOverRate(int fd, QString* key);
    // Whether the refusal of a connection over that rate is to be logged: within the address's
    // log quota, and in any case once a minute, so that lines of the flood itself never hide
    // that it is held back (worker thread).
    bool tellsRefusal(const QString& key);

private:
    void workerMain(QSemaphore* started, bool* startResult);
    // Sends the record to its sessions: in the worker thread at once, from another thread
    // through the outbox.
    void queueSend(const SCI_ExecObj_Send& send);
    // Records sent from other threads wait here for the worker, which takes them in order;
    // one wake-up of the worker serves all that came meanwhile.
    void drainOutbox();
    // Closes the sessions whose peers have kept replies waiting longest until the untaken bytes
    // of all fit their bound again (worker thread).
    void shedQueued();
    // A newcomer that finds every session taken and none to spare waits for a place, a few of
    // them (kMaxWaiting, kMaxWaitingPerAddress) and each for newcomerWaitMs at most; false when
    // it cannot wait (longer), and it is refused. A client known to read its replies
    // (tookRepliesLately) finding the line full takes the place of the newest one not known so.
    // The waiting are offered a place every kWaitingLookMs, those known to read their replies
    // first, then oldest first (worker thread).
    bool letWait(QTcpSocket* socket, bool idleBound, qint64 since, const QString& key, const NetLimits& limits);
    // Of the sessions, one of an address that left replies untaken (leftRepliesUntaken), the
    // one whose address began to leave them longest ago; none when no address is so marked.
    Session* ofAddressLeavingRepliesUntaken(const QList<Session*>& sessions) const;
    // Of the sessions waiting for their answers whose peers are not known to read their replies
    // (neither on their own connection nor by their address), the one that asked last.
    Session* lastAskerNotKnownToRead(const QList<Session*>& sessions) const;
    // Whether a newcomer of the address (peerShareKey) may take the place of a session waiting
    // for its answer, or of one told its path was busy: not when the address left replies untaken, or lost such a place itself
    // within kLeftUntakenMemoryMs (noteLostWaitingPlace).
    bool mayTakeAWaitingPlace(const QString& key) const;
    void noteLostWaitingPlace(const QString& key);
    void admitWaiting();

    std::unique_ptr<ReplyBuilder> builder_;
    std::atomic<QThread*> worker_thread_{nullptr};
    QMutex outbox_mutex_;
    QList<QPair<QPointer<Session>, SCI_ExecObj_Send>> outbox_;
    bool outbox_posted_ = false;
    QObject* worker_ctx_ = nullptr;  // an object of the worker thread while its loop runs
    std::atomic<int> outbox_posting_{0};
    std::atomic<qint64> queued_bytes_{0};
    std::atomic<qint64> refused_at_accept_{0};
    bool shed_posted_ = false;
    struct ConnectBucket {
        qint64 at = 0;       // monotonic ms of the last connection
        double tokens = 0;   // connections the address may still open at once
        qint64 refused = 0;
        qint64 told_at = 0;  // monotonic ms of the last line that said so (0: none)
    };
    QHash<QString, ConnectBucket> connect_buckets_;  // worker thread
    static constexpr int kWaitingLookMs = 100;
    struct Waiting {
        QPointer<QTcpSocket> socket;
        bool idleBound = false;
        qint64 since = 0;  // monotonic ms of its accept
        QString key;       // peerShareKey
    };
    QList<Waiting> waiting_;  // worker thread
    bool waiting_posted_ = false;
    struct LeftUntaken {
        qint64 since = 0;  // monotonic ms since which the address's peers have taken nothing
        qint64 at = 0;     // monotonic ms of its last session that went so
    };
    mutable QMutex untaken_mutex_;
    QHash<QString, LeftUntaken> left_untaken_;  // by peerShareKey
    QHash<QString, qint64> lost_waiting_;       // by peerShareKey: monotonic ms its session
                                                // waiting for an answer made room for a newcomer
    QHash<QString, qint64> took_replies_;       // by peerShareKey: monotonic ms of the last
                                                // session that went with its replies taken
};

class TcpServReactor : public TcpReactor {
    Q_OBJECT
public:
    TcpServReactor();
    ~TcpServReactor() override;
    bool isRunning() const override;
    bool onStart() override;
    void onFinish() override;

    std::shared_ptr<CQTcpServer> server;

    // Connections accepted in one round before the sessions' requests are read again.
    static constexpr int kAcceptRound = 64;

private:
    void takeAccepted(int fd);
};

class TcpCliReactor : public TcpReactor {
    Q_OBJECT
public:
    static constexpr int kConnectWaitMs = 200;

    TcpCliReactor();
    ~TcpCliReactor() override;
    bool isRunning() const override;
    QList<int> getAliveSession() override;
    bool onStart() override;
    void onFinish() override;
    bool hasSession();
};

} // namespace DRQC
