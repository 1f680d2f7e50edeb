#pragma once
// The local HTTP API on port 10100 (every address), through which plant systems read what the
// appliance does and give it a few commands. Its handlers run in the GUI thread, one path at a
// time (another connection's request for a path whose handler runs is answered 503); what they
// do is in httpapiroutes.h. The three slow answers, the count query, the operation log and
// setting the clock, run on a worker of the server's own while the GUI thread goes on; their
// path stays busy until they reply. Requests of a connection are served in order, each after
// the one before: those pipelined behind a running job of their connection wait for it, as do
// the requests of its path that were on their way before it started.
//
// A command that changes the appliance's state (the clock, counts that were not 0) always leaves
// its operation-log row; the rows of commands that change nothing are bounded per address and
// minute, and what was left out is told in one line a minute.
//
// The network service manager creates it, starts it (init) and hands it each finished period
// record for publication to the subscribers.
#include "netcore/httpmanager.h"
#include "netcore/peerquota.h"
#include "netsvc/httpapiroutes.h"
#include "netsvc/subscriberregistry.h"

#include <QHash>
#include <QSet>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

class DRQ_NETMN;
class HttpApiState;
class Push2AppThread;
class BesidePool;

class HttpApiServer : public HttpManager {
    Q_OBJECT
public:
    // The largest request body taken: every route's body is a small JSON object (64 subscribers
    // take about 6 kB); a larger one is answered 413 and never parsed.
    static constexpr int kMaxBodyBytes = 64 * 1024;

    explicit HttpApiServer(DRQ_NETMN* owner);
    ~HttpApiServer() override;

    // (Re)starts listening on port 10100 of every address (a port that cannot be bound leaves
    // the routes unreachable and nothing else) and reloads the subscribers from
    // <workspace>subscriber.ini.
    void init();
    // The manager has stored a finished period record: it is published at once.
    void finish_PeriodRecord();
    // The live subscribers of a topic; none while the API is switched off.
    QList<Skt_Session> getSubscriber_FromTopic(QString topic);

    // The state the handlers work on; the main window's unless a test sets its own (kept by
    // the caller, which outlives the server or sets it back to null for the default).
    void setState(HttpApiState* state);
    // The port init listens on (tests move it off 10100).
    quint16 port = 10100;

    DRQ_NETMN* owner;
    SubscriberRegistry registry;  // subscriber_settings, subscriber_groups
    QTimer delay_timer;           // 1000 ms, single shot; a hook that nothing starts

public slots:
    // Publishes the period record to the subscribers of "detected_info".
    void slot_delay_publish_detectinfo();
    // Sends a message to the live subscribers of a topic. From another thread (the result-image
    // writer) it re-queues itself into this server's thread and returns 0; 1 once sent here.
    int publish_message(QString topic, CTask_FormData params);

private:
    // A request from the dispatcher: started now, or kept waiting behind a running job.
    void serve(const CTask_FormData& request);
    void start(const CTask_FormData& request);
    void answer(const CTask_FormData& request, const HttpApiRoutes::Answer& a);
    // Runs work beside the GUI thread on a copy of the answer, which it completes (its result
    // added), the path busy meanwhile; then done (GUI thread) and the answer sent. A job whose
    // abandoned flag is set (its path released already) ends there.
    void runJob(const CTask_FormData& request, const HttpApiRoutes::Answer& a,
                std::function<void(HttpApiRoutes::Answer&)> work, std::function<void()> done = {},
                std::shared_ptr<std::atomic<bool>> abandoned = {});
    // A records query: read only for its peer, so it ends with nothing sent as soon as its
    // connection goes (before its first day when it has gone already); its path is free for
    // others from that moment.
    void runRecords(const CTask_FormData& request, const HttpApiRoutes::Answer& a);
    void sessionGone(int session) override;
    void runCountQuery(const CTask_FormData& request, const HttpApiRoutes::Answer& a);
    void runSetClock(const CTask_FormData& request, const HttpApiRoutes::Answer& a);
    // A path whose job runs off the GUI thread stays busy until the job's reply.
    void holdPath(const CTask_FormData& request);
    void releasePath(const QString& url, int session);
    // Serves, in order, the waiting requests whose path and connection are free again.
    void serveWaiting();
    // Writes an answer's operation-log row within the peer's share.
    void writeRow(const CTask_FormData& request, const QString& row, bool always);

    std::unique_ptr<HttpApiState> own_state_;
    // The thread of the push clients, from construction on.
    std::unique_ptr<Push2AppThread> pushes_;
    HttpApiState* state_ = nullptr;
    QSet<QString> running_jobs_;     // paths with a job running
    QSet<int> job_sessions_;         // connections with a job running
    QList<CTask_FormData> waiting_;  // requests behind a running job, in arrival order
    // Records queries running, by connection: the path, and the flag that abandons the query.
    struct Abandonable {
        QString url;
        std::shared_ptr<std::atomic<bool>> abandoned;
    };
    QHash<int, Abandonable> abandonable_;
    PeerQuota row_quota_{"operation-log row(s) of API commands", 10, 600};
    QTimer row_summary_timer_;
    // Declared last: destroyed first, waiting for the jobs that still run.
    std::unique_ptr<BesidePool> jobs_;
};
