#include "netcore/tcpreactor.h"
#include "platform/sys/workthreads.h"

#include "core/publictools.h"
#include "netcore/netlimits.h"
#include "netcore/peerquota.h"
#include "netcore/replybuilder.h"
#include "netcore/session.h"
#include "platform/sys/clock.h"

#include <QAbstractSocket>
#include <QDebug>
#include <QEventLoop>
#include <QHash>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace DRQC {

std::atomic<int> TcpReactor::_increase_index_session{0};

namespace {
// Numbers the ids post_async gives to records without one. Atomic: services send from the GUI
// thread and from the result-image writer thread, and two records with one id would share a
// pending entry.
std::atomic<int> gPostAsyncIndex{0};
}

TcpReactor::TcpReactor()
    : socketThreadPool_(std::make_shared<BesidePool>())
    , builder_(std::make_unique<ReplyBuilder>([this](const SCI_ExecObj_Send& send) { queueSend(send); }))
{
    socketThreadPool_->setMaxThreadCount(1);
    socketThreadPool_->setExpiryTimeout(-1);
    qRegisterMetaType<CTask_FormData>("CTask_FormData");
    qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
    connect(&task_timer, &QTimer::timeout, this, &TcpReactor::expireTasks, Qt::QueuedConnection);
    connect(&session_timer, &QTimer::timeout, this, &TcpReactor::purgeSessions, Qt::QueuedConnection);
    task_timer.start(kTaskTimerMs);
    session_timer.start(kSessionTimerMs);
}

TcpReactor::~TcpReactor()
{
    task_timer.stop();
    session_timer.stop();
    builder_->stop();
    stopWorker();
}

// ---------------------------------------------------------------- lifecycle

bool TcpReactor::workerActive() const
{
    return socketThreadPool_->activeThreadCount() > 0;
}

bool TcpReactor::inWorkerThread() const
{
    return QThread::currentThread() == worker_thread_.load();
}

bool TcpReactor::reAction(const QHostAddress& addr, quint16 p)
{
    deinitialize();
    address = addr;
    port = p;
    return initialize();
}

bool TcpReactor::initialize()
{
    if (isRunning())
        return false;
    QSemaphore started;
    bool startResult = false;
    socketThreadPool_->start([this, &started, &startResult] { workerMain(&started, &startResult); });
    started.acquire();
    // The outcome of the start itself: a client whose connection failed must not read as
    // connected while its worker is still on the way out.
    return startResult && isRunning();
}

void TcpReactor::workerMain(QSemaphore* started, bool* startResult)
{
    worker_thread_ = QThread::currentThread();
    QEventLoop loop;
    const auto quitConn = connect(this, &TcpReactor::readyToClose, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    const bool ok = onStart();
    *startResult = ok;
    if (!ok) {
        disconnect(quitConn);
        worker_thread_ = nullptr;
        started->release();
        return;
    }
    alive_tick = curtime_qint64_2_int();
    QObject ctx;
    {
        QMutexLocker lock(&outbox_mutex_);
        worker_ctx_ = &ctx;
    }
    started->release();
    QTimer heartbeat;
    heartbeat.setInterval(1000);
    connect(&heartbeat, &QTimer::timeout, &loop, [this] {
        alive_tick = curtime_qint64_2_int();
        sweepSessions();
        PeerQuota::logLines().flush();
    });
    heartbeat.start();
    loop.exec();
    heartbeat.stop();
    waiting_.clear();
    waiting_posted_ = false;
    {
        QMutexLocker lock(&outbox_mutex_);
        worker_ctx_ = nullptr;
        outbox_.clear();
        outbox_posted_ = false;
    }
    while (outbox_posting_.load() > 0)
        QThread::yieldCurrentThread();
    disconnect(quitConn);
    onFinish();
    worker_thread_ = nullptr;
}

void TcpReactor::deinitialize()
{
    // Stops a worker whose heartbeat has gone stale as well: it still holds the sockets.
    if (!isRunning() && !workerActive())
        return;
    stopWorker();
}

void TcpReactor::stopWorker()
{
    if (!workerActive())
        return;
    emit readyToClose();
    socketThreadPool_->waitForDone();
}

void TcpReactor::updateSoftCnted()
{
    last_active_ms = gettimeofday_ms();
}

void TcpReactor::blockAllRecvSIG()
{
    disconnect(this, &TcpReactor::sigResponse, nullptr, nullptr);
    disconnect(this, &TcpReactor::sigRequest, nullptr, nullptr);
}

// ---------------------------------------------------------------- sessions

namespace {

// Sessions an address holds from which its new connections count against its rate.
constexpr int kBoundedFromSessions = 2;

// A session that has not yet sent a whole message, or is stuck in the middle of one.
bool stuck(Session* s)
{
    return s->holdsPartialMessage() || s->messagesReceived() == 0;
}

// A connection let in since `before` that has not sent a whole message yet: its request may be on
// its way, unread. Closed for a newcomer it would lose that request, and the next newcomer in line
// would close the newcomer in turn. One quiet for longer is a victim as any stuck session.
bool justLetIn(Session* s, qint64 before)
{
    return stuck(s) && s->lastActiveMs() > before;
}

// A session nobody waits an answer on that is stuck goes before a keep-alive client between
// requests; then the one quiet longest. stuckBefore: only stuck ones quiet since then.
Session* firstIdle(const QList<Session*>& sessions, std::optional<qint64> stuckBefore = std::nullopt)
{
    Session* best = nullptr;
    for (Session* s : sessions) {
        if (!s->isIdle() || (stuckBefore && (!stuck(s) || s->lastActiveMs() > *stuckBefore)))
            continue;
        if (!best || (stuck(s) != stuck(best) ? stuck(s) : s->lastActiveMs() < best->lastActiveMs()))
            best = s;
    }
    return best;
}

// Of idle sessions whose last reply told them their path was busy, the one quiet longest: a place
// that serves nobody until its peer asks again.
Session* firstToldBusy(const QList<Session*>& sessions)
{
    Session* best = nullptr;
    for (Session* s : sessions)
        if (s->isIdle() && s->toldBusy() && (!best || s->lastActiveMs() < best->lastActiveMs()))
            best = s;
    return best;
}

// A client that asked this recently and took its replies is polling: a newcomer never closes it.
constexpr qint64 kReactorPollGapMs = 10000;

// An idle session of a client that has had its replies taken and asked within the poll gap: a
// plant client between two polls. Not one told its path was busy: nothing is served there until
// it asks again, and peers at an attack's start, each told so, would hold every place for the gap.
bool pollingReader(Session* s, qint64 now)
{
    return s->isIdle() && !s->toldBusy() && !stuck(s) && now - s->lastActiveMs() < kReactorPollGapMs;
}

// Of busy sessions, the one whose peer has kept output waiting longest, else the one quiet longest.
Session* longestWaiting(const QList<Session*>& sessions)
{
    Session* best = nullptr;
    auto since = [](Session* s) { return s->outputWaitingSince().value_or(s->lastActiveMs()); };
    for (Session* s : sessions)
        if (!best || since(s) < since(best))
            best = s;
    return best;
}

// The session whose peer has taken none of its output for longest (stalledSince), at least
// since `before`.
Session* longestStalled(const QList<Session*>& sessions, qint64 before,
                        const std::function<std::optional<qint64>(const Session*)>& stalledSince)
{
    Session* best = nullptr;
    qint64 bestSince = 0;
    for (Session* s : sessions) {
        const std::optional<qint64> since = stalledSince(s);
        if (since && *since <= before && (!best || *since < bestSince)) {
            best = s;
            bestSince = *since;
        }
    }
    return best;
}

// How long an address's untaken output is remembered after its last session that left it.
constexpr qint64 kLeftUntakenMemoryMs = 60000;

} // namespace

bool TcpReactor::admitsNewConnection(const QString& key, const NetLimits& limits)
{
    // A bucket of the burst's size per address, refilled at the average rate: a plant client
    // opening a connection per request is never near it, a host opening them as fast as it can
    // costs an accept and a close each, and nothing more.
    const qint64 now = Clock::monotonicMs();
    if (connect_buckets_.size() > 4096) {
        for (auto it = connect_buckets_.begin(); it != connect_buckets_.end();)
            it = now - it->at >= 60000 ? connect_buckets_.erase(it) : std::next(it);
    }
    ConnectBucket& b = connect_buckets_[key];
    const double burst = qMax(1, limits.newConnectionBurst);
    if (b.at == 0) {
        b.tokens = burst;
    } else {
        b.tokens = qMin(burst, b.tokens + double(now - b.at) * qMax(0, limits.newConnectionsPerSecond) / 1000.0);
    }
    b.at = now;
    if (b.tokens < 1.0) {
        ++b.refused;
        return false;
    }
    b.tokens -= 1.0;
    return true;
}

bool TcpReactor::tellsRefusal(const QString& key)
{
    const qint64 now = Clock::monotonicMs();
    ConnectBucket& b = connect_buckets_[key];
    const bool due = b.told_at == 0 || now - b.told_at >= 60000;
    if (!peerLogAdmits(key) && !due)
        return false;
    b.told_at = now;
    return true;
}

bool TcpReactor::refusedOverRate(int fd, QString* refusedKey)
{
    // An address that already holds two sessions opens further ones at a bounded rate: beyond it
    // they close as soon as accepted, before a byte of theirs is read and before any socket or
    // session is made for them. A client opening one connection after another, each closed
    // before the next, is never held back.
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&from), &len) != 0)
        return false;  // gone already: its socket finds out
    const QHostAddress peerAddress(reinterpret_cast<const sockaddr*>(&from));
    const QString key = peerShareKey(peerAddress);
    int mine = 0;
    {
        QMutexLocker lock(&session_mutex);
        for (auto it = sessions.constBegin(); it != sessions.constEnd(); ++it)
            mine += !it->isNull() && !(*it)->isClosing() && (*it)->peerKey() == key;
    }
    const NetLimits limits = NetLimits::get();
    if (mine < kBoundedFromSessions || admitsNewConnection(key, limits))
        return false;
    if (tellsRefusal(key)) {
        const quint16 port = from.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&from)->sin6_port)
                                                        : ntohs(reinterpret_cast<const sockaddr_in*>(&from)->sin_port);
        qWarning() << "TcpReactor:" << peerAddress.toString().remove(QStringLiteral("::ffff:")) << "holds" << mine
                   << "sessions and opens more faster than" << limits.newConnectionsPerSecond
                   << "a second: closing its connection from port" << port;
    }
    // Reset, as an aborted socket would: nothing of it lingers in the system.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    ++refused_at_accept_;
    if (refusedKey)
        *refusedKey = key;
    return true;
}

void TcpReactor::adoptSocket(QTcpSocket* socket, bool idleBound, qint64 waitingSince)
{
    updateSoftCnted();
    const NetLimits limits = NetLimits::get();
    const QString peerText = socket->peerAddress().toString().remove(QStringLiteral("::ffff:"));
    const QString peer = peerShareKey(socket->peerAddress());
    QList<QPointer<Session>> guarded;
    QList<Session*> all;
    QHash<QString, QList<Session*>> byAddress;
    auto collect = [&] {
        guarded.clear();
        all.clear();
        byAddress.clear();
        {
            QMutexLocker lock(&session_mutex);
            for (auto it = sessions.constBegin(); it != sessions.constEnd(); ++it)
                if (!it->isNull() && !(*it)->isClosing())
                    guarded << *it;
        }
        for (const QPointer<Session>& s : qAsConst(guarded)) {
            all << s.data();
            byAddress[s->peerKey()] << s.data();
        }
    };
    collect();
    // At a limit, the sessions whose peers have gone meanwhile (answered, then closed by a client
    // that opens a connection per request) are taken as gone first, before this loop would come
    // to them: their places are free, and no open session is counted against them.
    if (byAddress.value(peer).size() >= limits.maxSessionsPerAddress
        || all.size() >= limits.maxSessions - qMax(0, limits.readerReserve)) {
        bool seen = false;
        for (Session* s : qAsConst(all))
            seen |= s->takesPeerGone();
        if (seen)
            collect();
    }
    const int mine = byAddress.value(peer).size();
    // Stuck sessions quiet since then may be closed for a newcomer; those let in later may not.
    const qint64 before = Clock::monotonicMs() - limits.stalledMs;
    // A few places are kept for addresses known to take their replies: in the first burst of an
    // attack every peer is new, none of them can be told from a reader yet, and while each waits
    // for its answer none can be closed for a reader coming in. Any other newcomer counts only
    // the places the others hold, and makes room among those.
    const bool reader = tookRepliesLately(peer);
    QList<Session*> others;
    if (!reader) {
        for (auto it = byAddress.constBegin(); it != byAddress.constEnd(); ++it)
            if (!tookRepliesLately(it.key()))
                others << it.value();
    }
    const bool reserveReached = !reader && others.size() >= limits.maxSessions - qMax(0, limits.readerReserve);

    Session* victim = nullptr;
    const char* why = nullptr;
    if (mine >= limits.maxSessionsPerAddress) {
        // The address holds its share: it makes room among its own sessions, or is refused. Not
        // at the cost of one just let in, whose request may be on its way.
        QList<Session*> own;
        for (Session* s : byAddress.value(peer))
            if (!justLetIn(s, before))
                own << s;
        victim = firstIdle(own);
        why = "closed to admit a newer connection of its address, which holds its share";
        if (!victim) {
            if (peerLogAdmits(peer))
                qWarning() << "TcpReactor:" << peerText << "holds its share of" << limits.maxSessionsPerAddress
                           << "sessions, none of them idle for long enough: refusing its connection from port" << socket->peerPort();
            socket->abort();
            socket->deleteLater();
            return;
        }
    } else if (all.size() >= limits.maxSessions || reserveReached) {
        // All taken. An address holding more than the newcomer will gives one up, an idle one
        // if it has one. Otherwise, of anybody: a session stuck for a while before its first
        // whole message, then one whose peer leaves its replies untaken, then an idle one of a
        // client that reads its replies but has asked nothing for a while. A session that waits
        // for its answer, takes its replies or polls stays; with none to spare the newcomer is
        // refused. At the reserve, only the places of the others are looked at: a reader's
        // would not free one the newcomer may take.
        // Short of all places taken, the reserve alone keeps the newcomer out: it makes room only at
        // the cost of a peer plainly not served by its place (stuck, or of an address that left
        // replies untaken), never of one that reads slowly or waits for its answer.
        const bool reserveOnly = reserveReached && all.size() < limits.maxSessions;
        if (reserveReached) {
            all = others;
            byAddress.clear();
            for (Session* s : qAsConst(all))
                byAddress[s->peerKey()] << s;
        }
        QString top;
        int most = 0;
        for (auto it = byAddress.constBegin(); it != byAddress.constEnd(); ++it)
            if (it.value().size() > most) {
                most = it.value().size();
                top = it.key();
            }
        if (most > mine + 1) {
            victim = firstIdle(byAddress.value(top));
            if (!victim)
                victim = longestWaiting(byAddress.value(top));
        }
        if (!victim)
            victim = firstIdle(all, before);
        // Told its path is busy, a peer is not served by its place: at an attack's start every
        // peer asking the same long answer is told so at once, and would hold its place idle.
        // Not for a newcomer of an address that lost such a place lately (or left replies
        // untaken): peers coming back would only take each other's places.
        if (!victim && mayTakeAWaitingPlace(peer)) {
            victim = firstToldBusy(all);
            if (victim)
                noteLostWaitingPlace(victim->peerKey());
        }
        if (!victim && !reserveOnly)
            victim = longestStalled(all, before, [this](const Session* s) { return stalledSince(s); });
        // A session of an address that leaves its replies untaken, while it waits for its next
        // answer, holds its place as long as the answer takes: readers coming in would wait
        // behind every such address. It makes room for a newcomer that has not left replies
        // untaken itself (such newcomers taking each other's places would only go round).
        if (!victim && !leftRepliesUntaken(peer))
            victim = ofAddressLeavingRepliesUntaken(all);
        if (!victim && !reserveOnly) {
            // The sessions of the others may still be waiting for their answers, which are
            // taken or left untaken only later: a client polling between two requests keeps its
            // place meanwhile, and the newcomer waits.
            // Nor does a connection just let in that has had no time to send its request yet:
            // the next newcomer in line would close it, and the line would go round.
            const qint64 now = Clock::monotonicMs();
            QList<Session*> spare;
            for (Session* s : qAsConst(all))
                if (!pollingReader(s, now) && !justLetIn(s, before))
                    spare << s;
            victim = firstIdle(spare);
        }
        why = "closed to admit another address, the reactor's sessions all taken";
        // At an attack's start every place may be held by peers not known either way, each
        // waiting for an answer that is made after the others' (the month's operation log, a
        // second and more each): none frees before the first answers are made and left untaken,
        // and a client asking meanwhile would wait seconds for a place. A newcomer whose address
        // holds none takes the place of the one that asked last, whose answer is the furthest
        // off. Not a newcomer of an address that left replies untaken or lost such a place lately
        // itself: peers coming back would only take each other's places, and a client let in
        // would lose its own.
        if (!victim && mine == 0 && mayTakeAWaitingPlace(peer)) {
            victim = lastAskerNotKnownToRead(all);
            if (victim) {
                why = "closed to admit another address: it waits for its answer, of all sessions of peers not known to read "
                      "their replies it asked last";
                noteLostWaitingPlace(victim->peerKey());
            }
        }
        if (!victim && letWait(socket, idleBound, waitingSince, peer, limits))
            return;
        if (!victim) {
            if (peerLogAdmits(peer))
                qWarning() << "TcpReactor: all" << (reserveReached ? limits.maxSessions - limits.readerReserve : limits.maxSessions)
                           << "sessions open to it busy and" << peerText
                           << "holds as many as any address: refusing its connection from port" << socket->peerPort();
            socket->abort();
            socket->deleteLater();
            return;
        }
    }
    if (victim) {
        if (peerLogAdmits(victim->peerKey()))
            qWarning() << "TcpReactor: session" << victim->index << "of" << victim->peerIp() << why << "(" << peerText
                       << socket->peerPort() << ")";
        victim->closeSession(why, victim->queuedBytes() > 0);
    }
    if (waitingSince >= 0)
        socket->setReadBufferSize(0);
    const int index = ++_increase_index_session;
    auto* session = new Session(this, socket, index);
    session->setIdleBound(idleBound);
    InitSession(session);
    append_ClientSession(session);
}

bool TcpReactor::letWait(QTcpSocket* socket, bool idleBound, qint64 since, const QString& key, const NetLimits& limits)
{
    const qint64 now = Clock::monotonicMs();
    if (since < 0) {
        int theirs = 0;
        for (const Waiting& w : qAsConst(waiting_))
            theirs += w.key == key;
        if (theirs >= kMaxWaitingPerAddress)
            return false;
        if (waiting_.size() >= kMaxWaiting) {
            // A full line of peers not known to read their replies (the first burst of an attack,
            // before any of them has left a reply untaken) would refuse a client known to read
            // its own: it takes the place of the newest of them, which is refused.
            int drop = -1;
            if (tookRepliesLately(key))
                for (int i = waiting_.size() - 1; i >= 0 && drop < 0; --i)
                    if (!tookRepliesLately(waiting_.at(i).key))
                        drop = i;
            if (drop < 0)
                return false;
            const Waiting gone = waiting_.takeAt(drop);
            if (gone.socket) {
                if (peerLogAdmits(gone.key))
                    qWarning() << "TcpReactor: a connection of" << gone.key << "waiting for a place refused for one of"
                               << key << ", which reads its replies";
                gone.socket->abort();
                gone.socket->deleteLater();
            }
        }
        since = now;
        // Nothing of it is read meanwhile beyond a head: TCP holds the peer back.
        socket->setReadBufferSize(Session::kMaxHeadBytes);
    } else if (now - since >= limits.newcomerWaitMs) {
        return false;
    }
    waiting_.append({socket, idleBound, since, key});
    if (!waiting_posted_ && worker_ctx_) {
        waiting_posted_ = true;
        QTimer::singleShot(kWaitingLookMs, worker_ctx_, [this] { admitWaiting(); });
    }
    return true;
}

void TcpReactor::admitWaiting()
{
    waiting_posted_ = false;
    // Clients known to read their replies first, then the others, oldest first; one that still
    // finds no place waits on (it is put back in order), until its time is up.
    QList<Waiting> line = std::exchange(waiting_, {});
    std::stable_partition(line.begin(), line.end(), [this](const Waiting& w) { return tookRepliesLately(w.key); });
    for (const Waiting& w : line) {
        if (!w.socket)
            continue;
        if (w.socket->state() != QAbstractSocket::ConnectedState) {
            w.socket->deleteLater();
            continue;
        }
        adoptSocket(w.socket.data(), w.idleBound, w.since);
    }
}

void TcpReactor::noteLeftUntaken(const QString& key, qint64 since)
{
    // A peer that never takes its replies and reconnects each time its session is closed would
    // otherwise look fresh after every reconnect, and a newcomer would be admitted at the cost
    // of an idle client that reads its replies.
    const qint64 now = Clock::monotonicMs();
    QMutexLocker lock(&untaken_mutex_);
    if (left_untaken_.size() > 4096) {
        for (auto it = left_untaken_.begin(); it != left_untaken_.end();)
            it = now - it->at > kLeftUntakenMemoryMs ? left_untaken_.erase(it) : std::next(it);
    }
    took_replies_.remove(key);
    auto it = left_untaken_.find(key);
    if (it == left_untaken_.end() || now - it->at > kLeftUntakenMemoryMs)
        left_untaken_.insert(key, {since, now});
    else
        *it = {qMin(it->since, since), now};
}

void TcpReactor::noteRepliesTaken(const QString& key)
{
    const qint64 now = Clock::monotonicMs();
    QMutexLocker lock(&untaken_mutex_);
    left_untaken_.remove(key);
    if (took_replies_.size() > 4096) {
        for (auto it = took_replies_.begin(); it != took_replies_.end();)
            it = now - *it > kLeftUntakenMemoryMs ? took_replies_.erase(it) : std::next(it);
    }
    took_replies_.insert(key, now);
}

bool TcpReactor::tookRepliesLately(const QString& key) const
{
    QMutexLocker lock(&untaken_mutex_);
    auto it = took_replies_.constFind(key);
    return it != took_replies_.constEnd() && Clock::monotonicMs() - *it <= kLeftUntakenMemoryMs;
}

bool TcpReactor::mayTakeAWaitingPlace(const QString& key) const
{
    if (leftRepliesUntaken(key))
        return false;
    QMutexLocker lock(&untaken_mutex_);
    auto it = lost_waiting_.constFind(key);
    return it == lost_waiting_.constEnd() || Clock::monotonicMs() - *it > kLeftUntakenMemoryMs;
}

void TcpReactor::noteLostWaitingPlace(const QString& key)
{
    const qint64 now = Clock::monotonicMs();
    QMutexLocker lock(&untaken_mutex_);
    if (lost_waiting_.size() > 4096) {
        for (auto it = lost_waiting_.begin(); it != lost_waiting_.end();)
            it = now - *it > kLeftUntakenMemoryMs ? lost_waiting_.erase(it) : std::next(it);
    }
    lost_waiting_.insert(key, now);
}

Session* TcpReactor::lastAskerNotKnownToRead(const QList<Session*>& sessions) const
{
    Session* best = nullptr;
    for (Session* s : sessions) {
        if (!s->waitsForAnswer() || s->tookRepliesHere() || tookRepliesLately(s->peerKey()))
            continue;
        if (!best || s->lastAskedMs() > best->lastAskedMs())
            best = s;
    }
    return best;
}

Session* TcpReactor::ofAddressLeavingRepliesUntaken(const QList<Session*>& sessions) const
{
    const qint64 now = Clock::monotonicMs();
    Session* best = nullptr;
    qint64 bestSince = 0;
    QMutexLocker lock(&untaken_mutex_);
    for (Session* s : sessions) {
        auto it = left_untaken_.constFind(s->peerKey());
        if (it == left_untaken_.constEnd() || now - it->at > kLeftUntakenMemoryMs)
            continue;
        if (!best || it->since < bestSince) {
            best = s;
            bestSince = it->since;
        }
    }
    return best;
}

bool TcpReactor::leftRepliesUntaken(const QString& key) const
{
    QMutexLocker lock(&untaken_mutex_);
    auto it = left_untaken_.constFind(key);
    return it != left_untaken_.constEnd() && Clock::monotonicMs() - it->at <= kLeftUntakenMemoryMs;
}

std::optional<qint64> TcpReactor::stalledSince(const Session* s) const
{
    std::optional<qint64> since = s->outputWaitingSince();
    if (!since)
        return since;
    QMutexLocker lock(&untaken_mutex_);
    auto it = left_untaken_.constFind(s->peerKey());
    if (it != left_untaken_.constEnd() && Clock::monotonicMs() - it->at <= kLeftUntakenMemoryMs)
        since = qMin(*since, it->since);
    return since;
}

void TcpReactor::noteQueued(qint64 delta)
{
    const qint64 now = queued_bytes_ += delta;
    if (delta <= 0 || !inWorkerThread() || shed_posted_ || now <= NetLimits::get().maxQueuedBytes)
        return;
    QObject* ctx;
    {
        QMutexLocker out(&outbox_mutex_);
        ctx = worker_ctx_;
    }
    if (!ctx)
        return;
    shed_posted_ = true;
    // Not from within the write that counted the bytes: the session may be the one to go.
    QMetaObject::invokeMethod(ctx, [this] { shedQueued(); }, Qt::QueuedConnection);
}

void TcpReactor::shedQueued()
{
    const qint64 bound = NetLimits::get().maxQueuedBytes;
    while (queued_bytes_.load() > bound) {
        QList<Session*> holding;
        {
            QMutexLocker lock(&session_mutex);
            for (auto it = sessions.constBegin(); it != sessions.constEnd(); ++it)
                if (!it->isNull() && (*it)->queuedBytes() > 0 && !(*it)->refused() && (*it)->thread() == QThread::currentThread())
                    holding << it->data();
        }
        Session* victim = longestWaiting(holding);
        if (!victim)
            break;
        victim->closeSession("the replies of all sessions over their bound: the one left untaken longest goes", true);
    }
    shed_posted_ = false;
}

void TcpReactor::InitSession(Session* session)
{
    connect(session, &Session::sigRequest, this, [this](CTask_FormData obj) {
        updateSoftCnted();
        emit sigRequest(obj);
    }, Qt::DirectConnection);
    connect(session, &Session::sigResponse, this, [this](CTask_FormData obj) {
        updateSoftCnted();
        if (isAliveTcpTask(obj.uuid)) {
            obj.task_info = remove_TaskFromList(obj.uuid);
            emit sigResponse(obj, true);
        } else {
            emit sigResponse(obj, false);
        }
    }, Qt::DirectConnection);
    if (!session->socket)
        return;
    const int index = session->index;
    Session* const raw = session;
    // Every way a connection ends (closing, or an error or abort that skips closing) frees
    // its session.
    connect(session->socket.get(), &QAbstractSocket::stateChanged, this,
            [this, index, raw](QAbstractSocket::SocketState state) {
                if (state != QAbstractSocket::ClosingState && state != QAbstractSocket::UnconnectedState)
                    return;
                QMutexLocker lock(&session_mutex);
                auto it = sessions.constFind(index);
                if (it != sessions.constEnd() && it->data() == raw)
                    raw->scheduleDelete();
            }, Qt::QueuedConnection);
}

void TcpReactor::sweepSessions()
{
    QList<QPointer<Session>> all;
    {
        QMutexLocker lock(&session_mutex);
        for (auto it = sessions.constBegin(); it != sessions.constEnd(); ++it)
            if (!it->isNull())
                all << *it;
    }
    for (const QPointer<Session>& s : qAsConst(all))
        if (s && s->thread() == QThread::currentThread())
            s->sweep();
}

void TcpReactor::append_ClientSession(void* session)
{
    auto* s = static_cast<Session*>(session);
    QMutexLocker lock(&session_mutex);
    sessions.insert(s->index, QPointer<Session>(s));
}

void TcpReactor::remove_ClientSession(int index)
{
    // Sessions are picked under the lock but deleted after it is released: deleting runs
    // events (and destructors) that take the same lock again.
    QList<QPointer<Session>> doomed;
    {
        QMutexLocker lock(&session_mutex);
        for (auto it = sessions.begin(); it != sessions.end();) {
            if (it->isNull()) {
                it = sessions.erase(it);
            } else if (index == -1 || index == it.key()) {
                doomed << *it;
                it = sessions.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const QPointer<Session>& s : doomed) {
        if (!s)
            continue;
        // In its own thread and with none of its steps on the stack a session can go at
        // once; otherwise it goes as soon as its thread is free of it.
        if (s->thread() == QThread::currentThread() && !s->isBusy())
            delete s.data();
        else
            s->scheduleDelete();
    }
}

void TcpReactor::purgeSessions()
{
    remove_ClientSession(-2);
}

bool TcpReactor::sessionServing(int index) const
{
    QMutexLocker lock(&session_mutex);
    auto it = sessions.constFind(index);
    return it != sessions.constEnd() && !it->isNull() && !(*it)->gone();
}

QList<int> TcpReactor::getAliveSession()
{
    QMutexLocker lock(&session_mutex);
    QList<int> alive;
    for (auto it = sessions.constBegin(); it != sessions.constEnd(); ++it)
        if (!it->isNull() && (*it)->isWorking())
            alive << it.key();
    return alive;
}

// ---------------------------------------------------------------- sending

bool TcpReactor::post_async(const CTask_FormData& form)
{
    if (post_observer)
        post_observer(form);
    CTask_FormData copy(form);
    if (copy.uuid.isEmpty())
        copy.uuid = QStringLiteral("defalut#") + CTask_FormData::idTimeText()
            + QLatin1Char('#') + QString::number(++gPostAsyncIndex);
    // Only requests wait for an answer; a reply entry would sit in the table until expiry.
    // Recorded before the send so that a quick answer always finds it.
    if (!copy.url.isEmpty())
        append_TcpTask(copy);
    addSendQueue(copy);
    return true;
}

void TcpReactor::addSendQueue(const CTask_FormData& form)
{
    const SCI_ExecObj_Send send(form);
    if (form.session_index >= 0) {
        // A large body is built beside the worker, and so is anything behind one for its session.
        const bool large = ReplyBuilder::isLarge(form);
        QString key, host;
        {
            QMutexLocker lock(&session_mutex);
            auto it = sessions.constFind(form.session_index);
            if (it == sessions.constEnd() || it->isNull())
                return;
            key = (*it)->peerKey();
            host = (*it)->peerHost();
        }
        if (builder_->take(send, large, form.session_index, key, host))
            return;
    }
    queueSend(send);
}

void TcpReactor::queueSend(const SCI_ExecObj_Send& send)
{
    const CTask_FormData& form = send.form;
    QList<QPointer<Session>> targets;
    {
        QMutexLocker lock(&session_mutex);
        if (form.session_index == -1) {
            for (auto it = sessions.constBegin(); it != sessions.constEnd(); ++it)
                targets << *it;
        } else if (form.session_index != -2) {
            auto it = sessions.constFind(form.session_index);
            if (it != sessions.constEnd())
                targets << *it;
        }
        // From another thread the record waits in the outbox for the worker; it is queued
        // under the lock, which a session takes to leave the table before it dies.
        if (!inWorkerThread()) {
            QObject* ctx = nullptr;
            {
                QMutexLocker out(&outbox_mutex_);
                if (!worker_ctx_)
                    return;
                for (const QPointer<Session>& s : qAsConst(targets))
                    if (s)
                        outbox_.append(qMakePair(s, send));
                if (!outbox_posted_ && !outbox_.isEmpty()) {
                    outbox_posted_ = true;
                    ctx = worker_ctx_;
                    ++outbox_posting_;  // the worker keeps ctx until this post is done
                }
            }
            if (ctx) {
                QMetaObject::invokeMethod(ctx, [this] { drainOutbox(); }, Qt::QueuedConnection);
                --outbox_posting_;
            }
            return;
        }
    }
    // In the worker thread a write may run a nested event loop (a streamed file); the lock
    // must not be held across it.
    for (const QPointer<Session>& s : qAsConst(targets))
        if (s)
            s->SlotSendAction(send);
}

void TcpReactor::drainOutbox()
{
    for (;;) {
        QPair<QPointer<Session>, SCI_ExecObj_Send> item;
        bool again = false;
        {
            QMutexLocker out(&outbox_mutex_);
            if (outbox_.isEmpty()) {
                outbox_posted_ = false;
                return;
            }
            item = outbox_.takeFirst();
            // Pictures and files may stream for a while in a nested event loop: what follows
            // is taken up meanwhile by another round, not after them.
            again = !outbox_.isEmpty() && item.second.form.getTaskPkgType() >= 2;
        }
        if (again)
            QMetaObject::invokeMethod(worker_ctx_, [this] { drainOutbox(); }, Qt::QueuedConnection);
        if (item.first)
            item.first->SlotSendAction(item.second);
        if (again)
            return;
    }
}

bool TcpReactor::post_sync(CTask_FormData& request, CTask_FormData& response, int timeout_ms)
{
    if (getAliveSession().isEmpty())
        return false;
    if (timeout_ms < 1 || timeout_ms > 60000)
        return false;
    QEventLoop loop;
    QTimer::singleShot(timeout_ms, &loop, [&loop] {
        if (loop.isRunning())
            loop.exit(0);
    });
    const QString want = request.uuid;
    const auto matcher = connect(this, &TcpReactor::sigResponse, &loop, [&](CTask_FormData obj, bool stashed) {
        if (stashed && !loop.isRunning())
            return;
        if (!obj.uuid.contains(want))
            return;
        response = obj;
        loop.exit(1);
    });
    addSendQueue(request);
    append_TcpTask(request);
    const int r = loop.exec();
    disconnect(matcher);
    return r == 1;
}

// ---------------------------------------------------------------- pending requests

void TcpReactor::append_TcpTask(const CTask_FormData& form)
{
    if (form.uuid.isEmpty())
        return;
    TcpTsk_Info info(form.uuid);
    info._tsk_url = form.url;
    QMutexLocker lock(&task_mutex);
    tasks.insert(form.uuid, info);
}

void TcpReactor::append_TcpTask(const QString& uuid)
{
    if (uuid.isEmpty())
        return;
    TcpTsk_Info info(uuid);
    QMutexLocker lock(&task_mutex);
    tasks.insert(uuid, info);
}

void TcpReactor::update_TcpTsk_ByUuid(QString uuid, QString what, QList<QVariant> args)
{
    QMutexLocker lock(&task_mutex);
    auto it = tasks.find(uuid);
    if (it == tasks.end())
        return;
    if (what == QLatin1String("tskup_firstrecv_timing")) {
        it->_tsk_firstrecv_timing = gettimeofday_ms();
        it->_tsk_recv_times = 1;
    } else if (what == QLatin1String("tskup_recv_times")) {
        ++it->_tsk_recv_times;
    } else if (what == QLatin1String("tskup_finishrecv_timing")) {
        it->_tsk_finishrecv_timing = gettimeofday_ms();
    } else if (what == QLatin1String("tskup_chg_recvpacklength")) {
        it->tskup_chg_recvpacklength(args);
    } else if (what == QLatin1String("tskup_finishact_timing")) {
        it->_tsk_finishact_timing = gettimeofday_ms();
    }
}

CVariant<TcpTsk_Info> TcpReactor::getTcpTask(QString uuid)
{
    CVariant<TcpTsk_Info> holder;
    QMutexLocker lock(&task_mutex);
    auto it = tasks.constFind(uuid);
    if (it != tasks.constEnd())
        holder.setValue(*it);
    return holder;
}

CVariant<TcpTsk_Info> TcpReactor::remove_TaskFromList(QString uuid)
{
    CVariant<TcpTsk_Info> holder;
    QMutexLocker lock(&task_mutex);
    auto it = tasks.find(uuid);
    if (it == tasks.end())
        return holder;
    TcpTsk_Info info = *it;
    tasks.erase(it);
    info._tsk_finishact_timing = gettimeofday_ms();
    holder.setValue(info);
    return holder;
}

bool TcpReactor::isAliveTcpTask(QString uuid)
{
    QMutexLocker lock(&task_mutex);
    return tasks.contains(uuid);
}

int TcpReactor::taskCount()
{
    QMutexLocker lock(&task_mutex);
    return tasks.size();
}

void TcpReactor::expireTasks()
{
    const qint64 now = gettimeofday_ms();
    QMutexLocker lock(&task_mutex);
    for (auto it = tasks.begin(); it != tasks.end();) {
        if (now - it->_tsk_create_timing > kTaskMaxAgeMs)
            it = tasks.erase(it);
        else
            ++it;
    }
}

} // namespace DRQC
