#include "netcore/httpmanager.h"
#include "platform/sys/workthreads.h"

#include "netcore/netlimits.h"
#include "netcore/peerquota.h"
#include "netcore/tcpreactor.h"
#include "platform/sys/clock.h"

#include <QDebug>
#include <QHostAddress>
#include <QEventLoop>
#include <QThread>

HttpManager::HttpManager(DRQT_TYPE type)
    : QObject(nullptr)
    , reactor_type(type)
    , worker_pool(std::make_shared<BesidePool>())
{
    worker_pool->setMaxThreadCount(2);
    qRegisterMetaType<CTask_FormData>("CTask_FormData");
}

HttpManager::~HttpManager()
{
    releaseReactor();
    // Worker loops hold this object; they end before it goes.
    if (!workers.isEmpty())
        Reload_Future_Workfunc(true);
}

std::shared_ptr<DRQC::TcpReactor> HttpManager::currentReactor() const
{
    return std::atomic_load(&reactor);
}

void HttpManager::releaseReactor()
{
    // Stopped while this object still holds it, so that the last reference never drops in
    // the reactor's own worker thread (which would wait for itself).
    std::shared_ptr<DRQC::TcpReactor> old = std::atomic_exchange(&reactor, std::shared_ptr<DRQC::TcpReactor>());
    if (old)
        old->deinitialize();
    old.reset();
}

bool HttpManager::startReactor(const QHostAddress& address, quint16 port, int dispatch_mode)
{
    releaseReactor();
    std::shared_ptr<DRQC::TcpReactor> r;
    if (reactor_type == DRQT_TCP_SERVER)
        r = std::make_shared<DRQC::TcpServReactor>();
    else if (reactor_type == DRQT_TCP_CLIENT)
        r = std::make_shared<DRQC::TcpCliReactor>();
    if (!r)
        return false;
    const QString name = property("name").toString();
    if (!name.isEmpty())
        r->setProperty("name", name);

    if (max_body_bytes > 0)
        r->maxBodyBytes = max_body_bytes;
    r->blockAllRecvSIG();
    r->post_observer = [this](const CTask_FormData& form) { releaseOnReply(form); };
    r->session_gone_observer = [this](int session) { noteSessionGone(session); };
    Reload_Future_Workfunc(true);
    DRQC::TcpReactor* rp = r.get();
    switch (dispatch_mode) {
    case DISPATCH_QUEUED:
        connect(rp, &DRQC::TcpReactor::sigResponse, this, &HttpManager::SlotRecvResponse, Qt::QueuedConnection);
        connect(rp, &DRQC::TcpReactor::sigRequest, this, &HttpManager::SlotRecvRequest, Qt::QueuedConnection);
        break;
    case DISPATCH_DIRECT:
        connect(rp, &DRQC::TcpReactor::sigResponse, this, &HttpManager::SlotRecvResponse, Qt::QueuedConnection);
        connect(rp, &DRQC::TcpReactor::sigRequest, this, &HttpManager::SlotRecvRequest, Qt::DirectConnection);
        break;
    case DISPATCH_WORKERS:
        connect(rp, &DRQC::TcpReactor::sigRequest, this, [this](CTask_FormData form) {
            {
                QMutexLocker lock(&queue_mutex);
                request_queue.append(form);
            }
            emit new_message_arrive();
        }, Qt::DirectConnection);
        Reload_Future_Workfunc(false);
        break;
    case DISPATCH_SERIAL_URL:
        connect(rp, &DRQC::TcpReactor::sigResponse, this, &HttpManager::SlotRecvResponse, Qt::DirectConnection);
        connect(rp, &DRQC::TcpReactor::sigRequest, this, &HttpManager::SlotRecvRequest_Pre_ThreadMold2,
                Qt::DirectConnection);
        break;
    default:
        break;
    }
    std::atomic_store(&reactor, r);
    return r->reAction(address, port);
}

void HttpManager::callback_immediately(const CTask_FormData& request, int status, QString msg)
{
    CTask_FormData reply;
    reply.uuid = request.uuid;
    reply.session_index = request.session_index;
    reply.status = status;
    if (!msg.isEmpty())
        reply.msg = msg;
    if (std::shared_ptr<DRQC::TcpReactor> r = currentReactor())
        r->post_async(reply);
}

void HttpManager::sendAsync(const CTask_FormData& form)
{
    if (std::shared_ptr<DRQC::TcpReactor> r = currentReactor())
        r->post_async(form);
}

std::function<void(CTask_FormData)> HttpManager::handlerFor(const QString& url) const
{
    auto it = handlers.constFind(url);
    return it == handlers.constEnd() ? std::function<void(CTask_FormData)>() : it.value();
}

void HttpManager::logReceipt(const char* tag, const CTask_FormData& form)
{
    if (!form.task_info.hasValue() || !peerLogAdmits(form.peer_ip))
        return;
    const TcpTsk_Info t = form.task_info.getValue();
    qInfo() << tag << form.url << "usetime_ms:" << t._tsk_finishrecv_timing - t._tsk_create_timing << "packs:"
            << t._tsk_recv_times;
}

// ---------------------------------------------------------------- requests

void HttpManager::SlotRecvRequest(CTask_FormData form)
{
    logReceipt("[Short_RCV][SlotRecvRequest] **********************", form);
    if (const auto handler = handlerFor(form.url)) {
        handler(form);
        return;
    }
    callback_immediately(form, 404, QString());
    if (peerLogAdmits(form.peer_ip))
        qInfo() << "SlotRecvRequest" << "404 Not Found";
}

void HttpManager::SlotRecvRequest_Pre_ThreadMold2(CTask_FormData form)
{
    logReceipt("[Short_RCV][SlotRecvRequest] **********************", form);
    if (!handlerFor(form.url)) {
        callback_immediately(form, 404, QString());
        if (peerLogAdmits(form.peer_ip))
            qInfo() << "SlotRecvRequest_Pre_ThreadMold2" << "404 Not Found";
        return;
    }
    // One job per path: another connection's request waits for nobody and is told at once; a
    // request pipelined behind this connection's own running one is served after it.
    if (busyForAnother(form.url, form.session_index)) {
        callback_immediately(form, 503, QString());
        if (peerLogAdmits(form.peer_ip))
            qInfo() << "SlotRecvRequest_Pre_ThreadMold2" << "503  Service Unavailable";
        return;
    }
    bool post;
    Stage2Request queued{peerShareKey(QHostAddress(form.peer_ip)), form};
    {
        QMutexLocker lock(&stage2_mutex_);
        stage2_queue_.append(std::move(queued));
        post = !stage2_posted_;
        stage2_posted_ = true;
    }
    if (post)
        QMetaObject::invokeMethod(this, [this] { runStage2(); }, Qt::QueuedConnection);
}

bool HttpManager::takeStage2(CTask_FormData* form, bool* more)
{
    const std::shared_ptr<DRQC::TcpReactor> r = currentReactor();
    QMutexLocker lock(&stage2_mutex_);
    if (stage2_queue_.isEmpty()) {
        stage2_posted_ = false;
        return false;
    }
    // Peers that leave their replies untaken and reconnect can keep a request of each of
    // their addresses queued here at all times; a client that reads its replies would wait
    // behind all of them, each making a reply it will not take. The first request of an address
    // that takes its replies goes first, then one of an address not known either way (so also
    // when peers not yet known come at once, as the first burst of such an attack), then the
    // rest. An address goes ahead of others at most once in kReaderTurnMs, so that a client
    // that reads but asks without pause never keeps a newcomer waiting. Requests of one address
    // (and so of one connection) keep their order.
    int pick = 0;
    if (r) {
        const qint64 now = Clock::monotonicMs();
        QHash<QString, int> rank;  // 0 a reader whose turn it is, 1 not known, 2 leaves its replies untaken
        int best = 3;
        for (int i = 0; i < stage2_queue_.size() && best > 0; ++i) {
            const QString& key = stage2_queue_.at(i).peerKey;
            auto it = rank.constFind(key);
            if (it != rank.constEnd())
                continue;  // a later request of an address waits for its first
            int k = 1;
            if (r->leftRepliesUntaken(key))
                k = 2;
            else if (r->tookRepliesLately(key) && now - reader_turns_.value(key, now - kReaderTurnMs) >= kReaderTurnMs)
                k = 0;
            rank.insert(key, k);
            if (k < best) {
                best = k;
                pick = i;
            }
        }
        if (best == 0 && pick > 0) {
            if (reader_turns_.size() > 1024) {
                for (auto it = reader_turns_.begin(); it != reader_turns_.end();)
                    it = now - *it >= kReaderTurnMs ? reader_turns_.erase(it) : std::next(it);
            }
            reader_turns_.insert(stage2_queue_.at(pick).peerKey, now);
        }
    }
    *form = stage2_queue_.takeAt(pick).form;
    *more = !stage2_queue_.isEmpty();
    stage2_posted_ = *more;
    return true;
}

void HttpManager::runStage2()
{
    CTask_FormData form;
    bool more;
    if (!takeStage2(&form, &more))
        return;
    // The next one gets an event of its own, so that a handler's nested event loop serves it
    // as it would any queued call.
    if (more)
        QMetaObject::invokeMethod(this, [this] { runStage2(); }, Qt::QueuedConnection);
    SlotRecvRequest_ThreadMold2(form);
}

void HttpManager::SlotRecvRequest_ThreadMold2(CTask_FormData form)
{
    const auto handler = handlerFor(form.url);
    if (!handler)
        return;
    markBusy(form.url, form.session_index);
    SerialRun run{form.url, form.uuid, form.session_index, false};
    SerialRun* const outer = serial_run_;
    serial_run_ = &run;
    handler(form);
    serial_run_ = outer;
    if (!run.released)
        releaseBusy(form.url, form.session_index);
}

void HttpManager::markBusy(const QString& url, int session)
{
    QMutexLocker lock(&queue_mutex);
    busy_urls.append(url);
    busy_runs_.append(qMakePair(url, session));
}

void HttpManager::releaseBusy(const QString& url, int session)
{
    QMutexLocker lock(&queue_mutex);
    // Released once: a run its session's going released already leaves the others' marks.
    if (busy_runs_.removeOne(qMakePair(url, session)))
        busy_urls.removeOne(url);
}

void HttpManager::noteSessionGone(int session)
{
    {
        QMutexLocker lock(&queue_mutex);
        for (int i = busy_runs_.size() - 1; i >= 0; --i) {
            if (busy_runs_.at(i).second != session)
                continue;
            busy_urls.removeOne(busy_runs_.at(i).first);
            busy_runs_.removeAt(i);
        }
    }
    QMetaObject::invokeMethod(this, [this, session] { sessionGone(session); }, Qt::QueuedConnection);
}

bool HttpManager::sessionServing(int session) const
{
    const std::shared_ptr<DRQC::TcpReactor> r = currentReactor();
    return r && r->sessionServing(session);
}

bool HttpManager::busyForAnother(const QString& url, int session)
{
    QMutexLocker lock(&queue_mutex);
    for (const QPair<QString, int>& run : qAsConst(busy_runs_))
        if (run.first == url && run.second != session)
            return true;
    return false;
}

void HttpManager::releaseOnReply(const CTask_FormData& reply)
{
    if (QThread::currentThread() != thread())
        return;
    SerialRun* const run = serial_run_;
    if (!run || run->released || !reply.url.isEmpty() || reply.uuid != run->uuid
        || reply.session_index != run->session_index)
        return;
    releaseBusy(run->url, run->session_index);
    run->released = true;
}

void HttpManager::SlotRecvResponse(CTask_FormData form, bool stashed)
{
    if (!stashed)
        return;
    const QString url = form.task_info.getValue()._tsk_url;
    if (const auto handler = handlerFor(url))
        handler(form);
}

// ---------------------------------------------------------------- worker mode

void HttpManager::Reload_Future_Workfunc(bool stop)
{
    ++worker_generation_;
    emit readyToClose();
    for (QFuture<void>& f : workers)
        if (f.isStarted())
            f.waitForFinished();
    // Ended loops are not kept.
    workers.clear();
    if (stop)
        return;
    const int generation = worker_generation_;
    for (int i = 0; i < worker_pool->maxThreadCount(); ++i)
        workers << worker_pool->run([this, generation] { workerLoop(generation); });
}

void HttpManager::workerLoop(int generation)
{
    QEventLoop loop;
    const auto quit = connect(this, &HttpManager::readyToClose, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    const auto take = connect(this, &HttpManager::new_message_arrive, &loop, [this] { takeOneRequest(); },
                              Qt::QueuedConnection);
    // A stop that came before the connections were made would never reach this loop.
    if (generation == worker_generation_) {
        // Requests queued before this loop was listening announced themselves to nobody: take
        // them as soon as the loop runs, or they would wait for the next request to arrive.
        QMetaObject::invokeMethod(&loop, [this] { while (takeOneRequest()) {} }, Qt::QueuedConnection);
        loop.exec();
    }
    disconnect(quit);
    disconnect(take);
}

bool HttpManager::takeOneRequest()
{
    CTask_FormData form;
    {
        QMutexLocker lock(&queue_mutex);
        if (request_queue.isEmpty())
            return false;
        form = request_queue.takeFirst();
    }
    qint64 usetime = -1, packs = -1;
    if (form.task_info.hasValue()) {
        const TcpTsk_Info t = form.task_info.getValue();
        usetime = t._tsk_finishrecv_timing - t._tsk_create_timing;
        packs = t._tsk_recv_times;
    }
    if (peerLogAdmits(form.peer_ip))
        qInfo() << "[Short_RCV] *********************************" << form.url << "usetime_ms:" << usetime << "packs:"
                << packs;
    if (const auto handler = handlerFor(form.url))
        handler(form);
    else
        callback_immediately(form, 404, QString());
    return true;
}
