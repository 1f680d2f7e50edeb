#pragma once
// The base of every HTTP-style service: owns the service's TCP reactor, keeps the route table
// (exact request path -> handler), connects the reactor in one of four dispatch modes that
// decide the thread a handler runs in, answers an unknown path with 404 and, in the serial
// mode, a path whose handler is running at that moment for another connection with 503 (the
// path is free again as soon as the handler has sent its reply; a connection's own requests,
// pipelined behind the running one, are served in their turn), and routes the answer to one
// of the service's own requests to the handler registered under that request's path.
// Its log lines about a peer's requests stay within the peer's log quota (PeerQuota).
//
// A service fills `handlers` in its constructor; the table must not change once the reactor
// has started (it is read without a lock from the reactor's and the workers' threads).
#include "netcore/ctask_formdata.h"

#include <QFuture>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

class BesidePool;
namespace DRQC {
class TcpReactor;
}

class HttpManager : public QObject {
    Q_OBJECT
public:
    enum DispatchMode {
        DISPATCH_QUEUED = 1,      // requests and responses queued into the service's thread
        DISPATCH_DIRECT = 2,      // requests in the reactor's thread, responses queued
        DISPATCH_WORKERS = 3,     // requests on two worker threads, responses dropped
        DISPATCH_SERIAL_URL = 4,  // requests in the service's thread, 503 while the path's handler runs
    };

    explicit HttpManager(DRQT_TYPE type);
    ~HttpManager() override;

    virtual bool startReactor(const QHostAddress& address, quint16 port, int dispatch_mode);
    virtual void callback_immediately(const CTask_FormData& request, int status, QString msg);
    void sendAsync(const CTask_FormData& form);
    void Reload_Future_Workfunc(bool stop);

    // The reactor as any thread may read it while the service's thread replaces it.
    std::shared_ptr<DRQC::TcpReactor> currentReactor() const;

    std::shared_ptr<DRQC::TcpReactor> reactor;
    DRQT_TYPE reactor_type;
    // The largest message body the service takes (0: the transport's bound); a request with a
    // larger one is answered 413 before anything of it reaches a handler.
    int max_body_bytes = 0;
    QMap<QString, std::function<void(CTask_FormData)>> handlers;
    QMutex queue_mutex;
    QList<CTask_FormData> request_queue;
    QList<QFuture<void>> workers;
    std::shared_ptr<BesidePool> worker_pool;
    QList<QString> busy_urls;

protected:
    // A path's handler (or a job of it) runs for a request of session `session`: a request of
    // another session for the path is refused 503 until it is released (any thread).
    void markBusy(const QString& url, int session);
    void releaseBusy(const QString& url, int session);
    bool busyForAnother(const QString& url, int session);
    // A session went (its peer closed, or it was closed for a bound it broke): the paths it held
    // are free for other sessions at once, and the service hears of it in its own thread.
    virtual void sessionGone(int session) { Q_UNUSED(session); }
    // Whether a reply to the session can still reach its peer (any thread).
    bool sessionServing(int session) const;

signals:
    void readyToClose();
    void new_message_arrive();

public slots:
    virtual void SlotRecvResponse(CTask_FormData form, bool stashed);
    virtual void SlotRecvRequest(CTask_FormData form);
    virtual void SlotRecvRequest_Pre_ThreadMold2(CTask_FormData form);
    virtual void SlotRecvRequest_ThreadMold2(CTask_FormData form);

private:
    // The request whose handler runs in the serial mode (service thread).
    struct SerialRun {
        QString url;
        QString uuid;
        int session_index;
        bool released;
    };
    // A reply to the running request releases its path before it is sent: a peer that sends
    // its next request on receipt of the reply never finds the path still busy.
    void releaseOnReply(const CTask_FormData& reply);
    // The reactor's word that a session went (the session's thread).
    void noteSessionGone(int session);

    std::function<void(CTask_FormData)> handlerFor(const QString& url) const;
    void releaseReactor();
    void workerLoop(int generation);
    bool takeOneRequest();  // false when the queue was empty
    static void logReceipt(const char* tag, const CTask_FormData& form);

    // Serial mode: requests on their way to the service's thread, taken there one per event
    // in order; one wake-up of that thread serves all that came meanwhile. A request of an
    // address that takes its replies goes first (at most once in kReaderTurnMs per address),
    // one of an address that leaves them untaken after all others.
    void runStage2();
    bool takeStage2(CTask_FormData* form, bool* more);

    std::atomic<int> worker_generation_{0};
    QList<QPair<QString, int>> busy_runs_;  // beside busy_urls: the session of each run
    SerialRun* serial_run_ = nullptr;
    QMutex stage2_mutex_;
    struct Stage2Request {
        QString peerKey;  // peerShareKey of the request's peer
        CTask_FormData form;
    };
    QList<Stage2Request> stage2_queue_;
    static constexpr qint64 kReaderTurnMs = 500;
    QHash<QString, qint64> reader_turns_;  // by peerShareKey: monotonic ms it last went ahead
    bool stage2_posted_ = false;
};
