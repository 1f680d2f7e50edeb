#include "netsvc/httpapiserver.h"
#include "platform/sys/workthreads.h"

#include "core/globals.h"
#include "netsvc/drq_netmn.h"
#include "netsvc/httpapistate.h"
#include "netcore/netlimits.h"
#include "netsvc/tcp_push2app.h"
#include "platform/sys/commandrunner.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QThread>

namespace {
constexpr int kClockCommandMs = 3000;  // each of date and hwclock
}

HttpApiServer::HttpApiServer(DRQ_NETMN* owner_)
    : HttpManager(DRQT_TCP_SERVER)
    , owner(owner_)
    , own_state_(newMainWindowApiState(owner_, &registry))
    , pushes_(new Push2AppThread)
    , jobs_(new BesidePool)
{
    state_ = own_state_.get();
    max_body_bytes = kMaxBodyBytes;
    jobs_->setMaxThreadCount(2);
    connect(&delay_timer, &QTimer::timeout, this, &HttpApiServer::slot_delay_publish_detectinfo);
    for (const QString& path : HttpApiRoutes::paths())
        handlers.insert(path, [this](CTask_FormData request) { serve(request); });
    // A subscriber that refuses pushes lets its entries lapse.
    pushes_->onOutcome = [this](const QString& ip, quint16 port, bool ok, qint64 atMs) {
        QMetaObject::invokeMethod(this, [this, ip, port, ok, atMs] { registry.pushOutcome(ip, port, ok, atMs); }, Qt::QueuedConnection);
    };
    connect(&row_summary_timer_, &QTimer::timeout, this, [this] { row_quota_.flush(); });
    row_summary_timer_.start(5000);
}

HttpApiServer::~HttpApiServer()
{
    jobs_->waitForDone();
}

void HttpApiServer::setState(HttpApiState* state)
{
    state_ = state ? state : own_state_.get();
}

void HttpApiServer::init()
{
    startReactor(QHostAddress::Any, port, DISPATCH_SERIAL_URL);
    // A plain concatenation: the default work folder ends with a slash.
    registry.open(owner->workspace + QStringLiteral("subscriber.ini"));
    delay_timer.setInterval(1000);
    delay_timer.setSingleShot(true);
}

void HttpApiServer::finish_PeriodRecord()
{
    if (owner->device_workapifunc && !delay_timer.isActive())
        slot_delay_publish_detectinfo();
}

QList<Skt_Session> HttpApiServer::getSubscriber_FromTopic(QString topic)
{
    if (!owner->device_workapifunc)
        return {};
    return registry.lookup(topic);
}

void HttpApiServer::slot_delay_publish_detectinfo()
{
    if (!owner->device_workapifunc)
        return;
    DRQ_NETMN::sAPI_LastDetect_Info rec;
    if (!owner->period_records.copyValue(&rec))
        return;
    CTask_FormData push;
    push.url = QStringLiteral("/v18/http/post_detected_info");
    push.device_id = gDeviceID;
    push.json = rec.json;
    push.uuid = rec.uuid;
    publish_message(QStringLiteral("detected_info"), push);
}

int HttpApiServer::publish_message(QString topic, CTask_FormData params)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "publish_message", Qt::QueuedConnection, Q_ARG(QString, topic),
                                  Q_ARG(CTask_FormData, params));
        return 0;
    }
    // Each subscriber gets its own push client in the push thread, which connects, sends and
    // waits for the reply there: nothing here waits for a subscriber.
    const QList<Skt_Session> subscribers = getSubscriber_FromTopic(topic);
    for (const Skt_Session& s : subscribers) {
        // A port outside 0..65535 would wrap to another port; beyond the clients' bound the
        // message is dropped as for a subscriber that cannot be reached.
        if ((s.port < 0 || s.port > 65535 || !pushes_->push(s.ip, quint16(s.port), params)) && peerLogAdmits(s.ip))
            qWarning().noquote() << "[POST_2_APP]" << "ERROR NO CONNECTED" << params.url << "->" << s.ip;
    }
    return 1;
}

void HttpApiServer::serve(const CTask_FormData& request)
{
    // Behind a running job of its path (the dispatcher answers 503 only to another connection's
    // request that arrives while the path is busy) or of its own connection, or behind an
    // earlier request of its connection that waits, a request waits its turn.
    bool behind = running_jobs_.contains(request.url) || job_sessions_.contains(request.session_index);
    for (int i = 0; i < waiting_.size() && !behind; ++i)
        behind = waiting_.at(i).session_index == request.session_index;
    if (behind) {
        waiting_.append(request);
        return;
    }
    start(request);
}

void HttpApiServer::start(const CTask_FormData& request)
{
    // A build without the appliance's state serves nothing.
    if (!state_) {
        callback_immediately(request, 403, QStringLiteral("未启用API服务"));
        return;
    }
    const HttpApiRoutes::Answer a = HttpApiRoutes::handle(request, *state_);
    switch (a.kind) {
    case HttpApiRoutes::Answer::CountQuery:
        runCountQuery(request, a);
        break;
    case HttpApiRoutes::Answer::SetClock:
        runSetClock(request, a);
        break;
    case HttpApiRoutes::Answer::Records:
        // A year of archive days takes hundreds of milliseconds to read, and its answer can weigh
        // megabytes: it is made in pieces there, and the session streams them.
        runRecords(request, a);
        break;
    default:
        if (!a.row.isEmpty())
            writeRow(request, a.row, a.rowAlways);
        answer(request, a);
        break;
    }
}

void HttpApiServer::writeRow(const CTask_FormData& request, const QString& row, bool always)
{
    if (always || row_quota_.admit(peerShareKey(QHostAddress(request.peer_ip))))
        state_->insertRecord(row, QStringLiteral("API"));
}

void HttpApiServer::answer(const CTask_FormData& request, const HttpApiRoutes::Answer& a)
{
    if (a.kind == HttpApiRoutes::Answer::Refusal) {
        callback_immediately(request, a.status, a.text);
        return;
    }
    CTask_FormData reply;
    reply.uuid = request.uuid;
    reply.session_index = request.session_index;
    reply.device_id = state_->deviceSn();
    reply.status = 200;
    if (a.pieces) {
        reply.result_pieces = a.pieces;
    } else if (a.file.isEmpty()) {
        reply.json = a.json;
    } else {
        reply.files.insert(a.file, QByteArray());
        reply.content_type = QStringLiteral("image/jpeg");
    }
    if (a.cors)
        reply.headers.insert(QStringLiteral("Access-Control-Allow-Origin"), QStringLiteral("*"));
    sendAsync(reply);
}

void HttpApiServer::holdPath(const CTask_FormData& request)
{
    running_jobs_.insert(request.url);
    job_sessions_.insert(request.session_index);
    markBusy(request.url, request.session_index);
}

void HttpApiServer::releasePath(const QString& url, int session)
{
    running_jobs_.remove(url);
    job_sessions_.remove(session);
    releaseBusy(url, session);
}

void HttpApiServer::serveWaiting()
{
    // In arrival order; a request whose path or connection is busy again (a job started by one
    // served here) waits on, and so does every later one of its connection.
    QList<CTask_FormData> still;
    QSet<int> held;
    while (!waiting_.isEmpty()) {
        const CTask_FormData next = waiting_.takeFirst();
        if (held.contains(next.session_index) || running_jobs_.contains(next.url) || job_sessions_.contains(next.session_index)) {
            held.insert(next.session_index);
            still.append(next);
            continue;
        }
        start(next);
    }
    waiting_ = still + waiting_;
}

void HttpApiServer::runJob(const CTask_FormData& request, const HttpApiRoutes::Answer& a,
                           std::function<void(HttpApiRoutes::Answer&)> work, std::function<void()> done,
                           std::shared_ptr<std::atomic<bool>> abandoned)
{
    holdPath(request);
    auto* watcher = new QFutureWatcher<HttpApiRoutes::Answer>(this);
    connect(watcher, &QFutureWatcher<HttpApiRoutes::Answer>::finished, this, [this, watcher, request, done, abandoned] {
        const HttpApiRoutes::Answer built = watcher->result();
        watcher->deleteLater();
        if (abandoned) {
            if (abandoned->load())
                return;
            abandonable_.remove(request.session_index);
        }
        if (done)
            done();
        releasePath(request.url, request.session_index);
        answer(request, built);
        serveWaiting();
    });
    watcher->setFuture(jobs_->run([a, work = std::move(work)] {
        HttpApiRoutes::Answer built = a;
        built.kind = HttpApiRoutes::Answer::Built;
        work(built);
        return built;
    }));
}

void HttpApiServer::runCountQuery(const CTask_FormData& request, const HttpApiRoutes::Answer& a)
{
    runJob(request, a, [](HttpApiRoutes::Answer& done) { CountQuery::run(done.count, done.json); });
}

void HttpApiServer::runSetClock(const CTask_FormData& request, const HttpApiRoutes::Answer& a)
{
    const QString text = a.clockText;
    runJob(request, a, [text](HttpApiRoutes::Answer&) {
        // Program and arguments: the received text never reaches a shell.
        CommandRunner::instance().run(QStringLiteral("date"), {QStringLiteral("-s"), text}, kClockCommandMs);
        CommandRunner::instance().run(QStringLiteral("hwclock"), {QStringLiteral("--systohc")}, kClockCommandMs);
    }, [this, request, text] { writeRow(request, QStringLiteral("API: 修改系统时间,") + text, true); });
}

void HttpApiServer::runRecords(const CTask_FormData& request, const HttpApiRoutes::Answer& a)
{
    // Whether the connection is still there is asked beside the GUI thread only: the answer takes
    // the reactor's lock of its sessions, which a thread kept from its core may hold.
    const int session = request.session_index;
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    abandonable_.insert(session, {request.url, abandoned});
    const QString peer = request.peer_ip;
    runJob(request, a, [this, abandoned, session, peer](HttpApiRoutes::Answer& done) {
        // Asked between batches: the going of the connection ends the reading within one.
        const auto gone = [&] { return abandoned->load() || !sessionServing(session); };
        done.pieces = HttpApiRoutes::recordRows(done.records, gone);
        if (!done.pieces && peerLogAdmits(peer))
            qInfo().noquote() << "[net] get_records of session" << session << "stopped: its connection is gone";
    }, {}, abandoned);
}

void HttpApiServer::sessionGone(int session)
{
    // Requests of the connection still waiting reach nobody; a records query of it ends, and
    // its path is free at once (the query's end sends nothing).
    for (int i = waiting_.size() - 1; i >= 0; --i)
        if (waiting_.at(i).session_index == session)
            waiting_.removeAt(i);
    const auto it = abandonable_.constFind(session);
    if (it != abandonable_.constEnd()) {
        it->abandoned->store(true);
        releasePath(it->url, session);
        abandonable_.erase(it);
    }
    serveWaiting();
}
