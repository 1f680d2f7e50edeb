#include "netcore/session.h"

#include "netcore/jsonpieces.h"
#include "netcore/peerquota.h"
#include "netcore/sci_execobj_recv.h"
#include "netcore/tcpreactor.h"
#include "platform/sys/clock.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

// Bodies above the small size being received now, all sessions of the process together.
std::atomic<qint64> gBodyReserved{0};

// The read buffer of one recv; copied out before anything else runs in the thread.
constexpr int kReadChunk = 64 * 1024;
thread_local char tlsChunk[kReadChunk];

// A file body goes out a piece of this size at a time, the next once the socket holds less.
constexpr qint64 kFileChunk = 64 * 1024;
// After a last answer, what the peer still sends is read and dropped for at most this long.
constexpr qint64 kLingerMs = 2000;

// A request line of another HTTP version: "METHOD target HTTP/x".
bool isOtherVersionRequest(const QByteArray& head)
{
    for (const QByteArray& line : head.split('\n')) {
        const QList<QByteArray> pieces = line.trimmed().split(' ');
        QList<QByteArray> words;
        for (const QByteArray& p : pieces)
            if (!p.isEmpty())
                words << p;
        if (words.size() == 3 && words.at(2).startsWith("HTTP/"))
            return true;
    }
    return false;
}

// A request line that has not ended within the head's bound: a method (capital letters), a
// space and a target, no line end yet.
bool startsLongRequestLine(const QByteArray& buffer)
{
    int i = 0;
    while (i < buffer.size() && i < 32 && buffer.at(i) >= 'A' && buffer.at(i) <= 'Z')
        ++i;
    if (i == 0 || i >= buffer.size() || buffer.at(i) != ' ')
        return false;
    return buffer.indexOf('\n') < 0 || buffer.indexOf('\n') > Session::kMaxHeadBytes;
}

} // namespace

Session::Session(void* owner_, QTcpSocket* s, int idx)
    : index(idx)
    , owner(owner_)
    , limits_(NetLimits::get())
{
    if (DRQC::TcpReactor* r = reactor())
        max_body_ = qBound(0, r->maxBodyBytes.load(), kMaxBodyBytes);
    last_active_ms_ = Clock::monotonicMs();
    if (s) {
        // The session owns the socket: a socket a server handed out must not also be deleted
        // with the server.
        s->setParent(nullptr);
        socket.reset(s);
        peer_address = s->peerAddress();
        peer_port = s->peerPort();
        peer_host_ = SCI_ExecObj_Send::hostText(peer_address, peer_port);
        peer_ip_ = peer_address.toString().remove(QStringLiteral("::ffff:"));
        peer_key_ = peerShareKey(peer_address);
        qRegisterMetaType<SCI_ExecObj_Send>("SCI_ExecObj_Send");
        connect(s, &QIODevice::bytesWritten, this, [this](qint64) { afterDrain(); });
        connect(s, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState st) {
            // Never watch a descriptor the socket has given up: its number may come back with
            // another connection.
            if (st != QAbstractSocket::ConnectedState && reader_)
                reader_->setEnabled(false);
            if (st == QAbstractSocket::UnconnectedState)
                noteGone();
        });
        takeOverReading();
    }
}

Session::~Session()
{
    noteGone();
    if (DRQC::TcpReactor* r = reactor()) {
        // Leave the reactor's table before this object is gone, so that a sender in another
        // thread, which looks sessions up under the same lock, never reaches a dead one.
        QMutexLocker lock(&r->session_mutex);
        auto it = r->sessions.find(index);
        if (it != r->sessions.end() && (it->isNull() || it->data() == this))
            r->sessions.erase(it);
    }
    releaseBudget();
    file_.reset();
    pieces_.reset();
    noteLeaving();
    if (reader_)
        reader_->setEnabled(false);
    if (DRQC::TcpReactor* r = reactor(); r && accounted_ != 0)
        r->noteQueued(-accounted_);
    accounted_ = 0;
    if (socket) {
        disconnect(socket.get(), nullptr, this, nullptr);
        disconnect(socket.get(), &QIODevice::readyRead, nullptr, nullptr);
        // Hand what was written last (a reply sent just before the session was removed) to
        // the system before the socket goes.
        if (socket->state() == QAbstractSocket::ConnectedState || socket->state() == QAbstractSocket::ClosingState)
            socket->flush();
        socket.reset();
    }
    {
        QMutexLocker lock(&mutex);
        queue.clear();
    }
    while (isRunning()) {
        running = false;
        wait(100);
    }
    current.reset();
    buffer.clear();
}

DRQC::TcpReactor* Session::reactor() const
{
    return static_cast<DRQC::TcpReactor*>(owner);
}

bool Session::isWorking() const
{
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

bool Session::isClosing() const
{
    return refused_ || closing_ || !socket || socket->state() != QAbstractSocket::ConnectedState;
}

bool Session::isIdle() const
{
    return slots_.isEmpty() && !outputPending();
}

bool Session::outputPending() const
{
    return writing_ || streaming() || !send_queue_.isEmpty() || (socket && (socket->bytesToWrite() > 0 || systemUnsent() > 0));
}

std::optional<qint64> Session::peerTakenBytes() const
{
    // The bytes of this connection the peer's system has acknowledged, which it does only as
    // long as the peer reads: its receive window closes once its buffer is full.
    const int fd = socket ? int(socket->socketDescriptor()) : -1;
    tcp_info info{};
    socklen_t len = sizeof info;
    if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0
        || len < socklen_t(offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked))
        return std::nullopt;
    return qint64(info.tcpi_bytes_acked);
}

qint64 Session::systemUnsent() const
{
    // What the system holds for the peer and the peer has not taken: a peer that never reads
    // leaves a whole reply there once it fits the socket's send buffer.
    const int fd = socket ? int(socket->socketDescriptor()) : -1;
    int n = 0;
    if (fd < 0 || lingering_ || ::ioctl(fd, SIOCOUTQ, &n) != 0)
        return 0;
    return n;
}

// ---------------------------------------------------------------- reading

void Session::takeOverReading()
{
    // The session reads the descriptor itself and switches the socket's own read notifier
    // off: the socket would drop the connection, and every reply still to come, when the peer
    // half-closes after its request; and it would read on into memory while the session
    // waits for the peer to take its replies.
    const qintptr fd = socket->socketDescriptor();
    QSocketNotifier* own = nullptr;
    if (fd >= 0 && socket->state() == QAbstractSocket::ConnectedState) {
        const QList<QSocketNotifier*> notifiers = socket->findChildren<QSocketNotifier*>();
        for (QSocketNotifier* n : notifiers)
            if (n->type() == QSocketNotifier::Read && n->socket() == fd)
                own = n;
    }
    if (!own) {
        // A socket that is not connected, or one without a notifier of its own: it reads.
        connect(socket.get(), &QIODevice::readyRead, this, [this] {
            const QByteArray bytes = socket->readAll();
            if (!refused_)
                receiveBytes(bytes);
        });
        return;
    }
    // What the socket read before the session took over comes first (framed once the owner
    // has wired the session).
    const QByteArray early = socket->bytesAvailable() > 0 ? socket->readAll() : QByteArray();
    own->setEnabled(false);
    reader_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(reader_, &QSocketNotifier::activated, this, [this] { onReadable(); });
    if (!early.isEmpty()) {
        buffer = early;
        head_started_ms_ = last_active_ms_;
        QMetaObject::invokeMethod(this, [this] { analyseBuffer_Setup1(); }, Qt::QueuedConnection);
    }
}

void Session::onReadable()
{
    if (!reader_ || !socket)
        return;
    if (discard_input_ && !refused_) {
        dropInput();
        return;
    }
    if (framing_ || input_done_ || refused_ || closing_ || paused_) {
        // Read again once the framing step under way is over, or not at all.
        updateReading();
        return;
    }
    const int fd = int(socket->socketDescriptor());
    if (fd < 0) {
        reader_->setEnabled(false);
        return;
    }
    for (int round = 0; round < 16; ++round) {
        const ssize_t n = ::recv(fd, tlsChunk, sizeof tlsChunk, MSG_DONTWAIT);
        if (n > 0) {
            last_active_ms_ = Clock::monotonicMs();
            receiveBytes(QByteArray(tlsChunk, int(n)));
            if (n < kReadChunk || !reader_ || !reader_->isEnabled())
                return;
            continue;
        }
        if (n == 0) {
            onPeerClosed();
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // Reset by the peer, or another failure: the connection is gone.
            reader_->setEnabled(false);
            socket->abort();
        }
        return;
    }
}

bool Session::takesPeerGone()
{
    // As onReadable would find it, without reading: only what the next read would take. Not while
    // bytes already read wait to be framed (what the socket read before the session took over):
    // they are framed first, as the loop does.
    if (!reader_ || !reader_->isEnabled() || !socket || !buffer.isEmpty() || discard_input_ || framing_ || input_done_
        || refused_ || closing_ || paused_)
        return false;
    const int fd = int(socket->socketDescriptor());
    if (fd < 0)
        return false;
    char byte = 0;
    ssize_t n = 0;
    do
        n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
        return false;
    if (n == 0) {
        onPeerClosed();
    } else {
        reader_->setEnabled(false);
        socket->abort();
    }
    return true;
}

void Session::onPeerClosed()
{
    // The peer sends no more; what it asked is still answered, then the connection closes.
    input_done_ = true;
    if (reader_)
        reader_->setEnabled(false);
    finishIfInputDone();
}

void Session::receiveBytes(const QByteArray& bytes)
{
    if (refused_ || input_done_)
        return;
    buffer.append(bytes);
    if (!in_body && !head_started_ms_)
        head_started_ms_ = Clock::monotonicMs();
    if (framing_) {
        // A read during a nested event loop of this session's own framing step (a handler
        // that streams a file): the step under way frames these bytes when it resumes.
        if (buffer.size() > kMaxHeadBytes + kMaxBodyBytes)
            refuse("buffer over limit");
        return;
    }
    analyseBuffer_Setup1();
}

bool Session::overLimits() const
{
    // Replies written behind a streamed file wait in the send queue: they count as unanswered.
    return slots_.size() + send_queue_.size() + (streaming() ? 1 : 0) >= limits_.maxPipelined
        || (socket && untakenBytes() > limits_.maxUnsentBytes);
}

void Session::updateReading()
{
    // Paused: messages read ahead wait to be framed, or the peer is too far ahead.
    paused_ = held_ || overLimits();
    if (!reader_)
        return;
    const bool connected = socket && socket->state() == QAbstractSocket::ConnectedState;
    const bool want = discard_input_ ? connected && !refused_
                                     : !paused_ && !framing_ && !input_done_ && !refused_ && !closing_ && connected;
    if (reader_->isEnabled() != want)
        reader_->setEnabled(want);
}

void Session::afterDrain()
{
    streamFile();
    account();
    if (held_ && !framing_ && !overLimits())
        analyseBuffer_Setup1();  // the messages read ahead first; it reads on afterwards
    else
        updateReading();
    finishIfInputDone();
}

void Session::finishIfInputDone()
{
    if (!input_done_ || closing_ || refused_ || !slots_.isEmpty() || writing_ || framing_ || streaming() || !socket)
        return;
    if (discard_input_) {
        // The last answer is out of the process before the write side closes.
        if (socket->bytesToWrite() == 0)
            beginLinger();
        return;
    }
    if (paused_)
        return;
    closing_ = true;
    if (reader_)
        reader_->setEnabled(false);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        socket->flush();
        socket->disconnectFromHost();  // after what is still to be written
    }
}

void Session::refuse(const char* why, bool reset)
{
    noteLeaving();
    if (peerLogAdmits(peer_ip_))
        qWarning() << "Session" << index << "of" << peer_ip_ << "closed:" << why;
    refused_ = true;
    noteGone();
    buffer.clear();
    current.reset();
    in_body = false;
    releaseBudget();
    slots_.clear();
    send_queue_.clear();
    file_.reset();
    pieces_.reset();
    pieces_left_ = 0;
    lingering_ = false;
    if (reader_)
        reader_->setEnabled(false);
    if (socket) {
        const int fd = int(socket->socketDescriptor());
        if (reset && fd >= 0) {
            const linger now{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        socket->abort();
    }
    account();
}

void Session::noteGone()
{
    if (gone_.exchange(true))
        return;
    if (DRQC::TcpReactor* r = reactor(); r && r->session_gone_observer)
        r->session_gone_observer(index);
}

void Session::noteLeaving()
{
    // Output left waiting for the peer when the session goes: the address's next session
    // counts its peer's stalling from here on.
    if (unsent_since_ms_ && !left_noted_) {
        left_noted_ = true;
        if (DRQC::TcpReactor* r = reactor())
            r->noteLeftUntaken(peer_key_, *unsent_since_ms_);
    } else if (replied_ && !unsent_since_ms_ && !left_noted_) {
        // A reply small enough to be taken between two looks leaves no mark of its own: the
        // peer that goes with all of its replies taken reads them.
        left_noted_ = true;
        if (DRQC::TcpReactor* r = reactor())
            r->noteRepliesTaken(peer_key_);
    }
}

void Session::closeSession(const char* why, bool reset)
{
    if (!refused_)
        refuse(why, reset);
}

void Session::sweep()
{
    if (refused_)
        return;
    const qint64 now = Clock::monotonicMs();
    if (lingering_) {
        if (now >= linger_until_)
            endLinger();
        return;
    }
    // Output that waits for the peer, closing or not: a file past its transfer limit, reply
    // bytes left untaken.
    if (file_ && now > file_deadline_) {
        refuse("file transfer over its time limit", true);
        return;
    }
    account();
    if (unsent_since_ms_ && now - *unsent_since_ms_ > limits_.writeWaitMs) {
        refuse("reply left untaken by the peer", true);
        return;
    }
    if (closing_)
        return;
    for (const ReplySlot& s : qAsConst(slots_)) {
        if (s.answered)
            continue;
        if (now - s.since_ms > limits_.replyWaitMs) {
            refuse("request unanswered");
            return;
        }
        break;
    }
    if (paused_ || input_done_)
        return;  // the peer waits for its replies, or sends no more
    if ((in_body && current) || discarding_ > 0) {
        if (now - last_active_ms_ > limits_.headTimeoutMs)
            refuse("body stalled");
    } else if (head_started_ms_ && !buffer.isEmpty() && now - *head_started_ms_ > limits_.headTimeoutMs) {
        refuse("head incomplete");
    } else if (idle_bound_ && isIdle() && !holdsPartialMessage() && now - last_active_ms_ > limits_.idleSessionMs) {
        // Nothing asked, nothing to write and no traffic: the connection closes as any server
        // closes a keep-alive connection it no longer keeps.
        if (peerLogAdmits(peer_ip_))
            qInfo() << "Session" << index << "of" << peer_ip_ << "closed: idle for" << limits_.idleSessionMs / 1000 << "s";
        closing_ = true;
        if (reader_)
            reader_->setEnabled(false);
        if (socket)
            socket->disconnectFromHost();
    }
}

void Session::account()
{
    const qint64 now = socket && !refused_ ? untakenBytes() : 0;
    if (now != accounted_) {
        if (DRQC::TcpReactor* r = reactor())
            r->noteQueued(now - accounted_);
        accounted_ = now;
    }
    const std::optional<qint64> taken = peerTakenBytes();
    if (!outputPending() || refused_) {
        if (unsent_since_ms_ && !refused_ && !lingering_ && isWorking()) {
            // The peer took all that waited for it: its address reads its replies.
            if (DRQC::TcpReactor* r = reactor())
                r->noteRepliesTaken(peer_key_);
        }
        unsent_since_ms_.reset();
    } else if (!unsent_since_ms_ || (taken && *taken > taken_mark_)) {
        // The bound counts from the last time the peer took anything: a slow reader of a long
        // reply keeps its session, a peer that takes nothing loses it.
        unsent_since_ms_ = Clock::monotonicMs();
    }
    if (taken)
        taken_mark_ = *taken;
    if (accounted_ > limits_.maxSessionQueuedBytes && !refused_)
        refuse("more reply bytes left untaken than a session may hold", true);
}

bool Session::reserveBudget(qint64 bytes)
{
    qint64 cur = gBodyReserved.load();
    do {
        if (cur + bytes > limits_.bodyBudgetBytes)
            return false;
    } while (!gBodyReserved.compare_exchange_weak(cur, cur + bytes));
    reserved_ = bytes;
    return true;
}

void Session::releaseBudget()
{
    if (reserved_ > 0)
        gBodyReserved -= reserved_;
    reserved_ = 0;
}

// ---------------------------------------------------------------- framing

void Session::analyseBuffer_Setup1()
{
    framing_ = true;
    ++busy_;
    // Every complete message in the buffer is handled now, in order: a pipelining peer must
    // not wait for its next send to get the answer to a request it already sent. Framing
    // stops while the peer is too far ahead of its replies.
    held_ = false;
    for (;;) {
        if (overLimits()) {
            held_ = !buffer.isEmpty();
            break;
        }
        if (!frameStep())
            break;
    }
    framing_ = false;
    if (!in_body && !buffer.isEmpty()) {
        if (!head_started_ms_)
            head_started_ms_ = Clock::monotonicMs();
    } else {
        head_started_ms_.reset();
    }
    updateReading();
    leaveBusy();
    finishIfInputDone();
}

// One framing step; true when it consumed a head or completed a message, so that the buffer
// may hold the next one.
bool Session::frameStep()
{
    if (refused_ || delete_pending_ || closing_)
        return false;
    if (discarding_ > 0) {
        const int take = int(qMin<qint64>(discarding_, buffer.size()));
        buffer.remove(0, take);
        discarding_ -= take;
        return discarding_ == 0;
    }
    DRQC::TcpReactor* r = reactor();
    if (!in_body) {
        const int end = buffer.indexOf("\r\n\r\n");
        if ((end < 0 && buffer.size() > kMaxHeadBytes + 3) || end > kMaxHeadBytes) {
            // A request is told why before the connection closes; anything else just closes.
            const SCI_ExecObj_Recv probe(buffer.left(kMaxHeadBytes), index);
            if (probe.form.url.isEmpty()) {
                if (startsLongRequestLine(buffer)) {
                    if (peerLogAdmits(peer_ip_))
                        qWarning() << "Session" << index << "of" << peer_ip_ << "request line over" << kMaxHeadBytes << "bytes: answered 414, closing";
                    head_started_ms_.reset();
                    answerHere(QString(), 414, QStringLiteral("request line too long"), true);
                    return false;
                }
                refuse("head over limit");
                return false;
            }
            if (peerLogAdmits(peer_ip_))
                qWarning() << "Session" << index << "of" << peer_ip_ << "request head over" << kMaxHeadBytes << "bytes: answered 431, closing";
            head_started_ms_.reset();
            answerHere(probe.uuid, 431, QStringLiteral("request header fields too large"), true);
            return false;
        }
        if (end < 0)
            return false;
        QByteArray headBytes = buffer.left(end);
        buffer.remove(0, end + 4);
        head_started_ms_.reset();

        // The start line is the first line holding "HTTP/1.1"; lines before it (noise, a
        // stray CR LF) are dropped. A head without one is discarded, unless it is a request
        // of another HTTP version, which is answered 505 before the connection closes.
        int pos = 0;
        bool found = false;
        while (pos <= headBytes.size()) {
            int eol = headBytes.indexOf("\r\n", pos);
            if (eol < 0)
                eol = headBytes.size();
            if (QByteArray::fromRawData(headBytes.constData() + pos, eol - pos).contains("HTTP/1.1")) {
                found = true;
                break;
            }
            pos = eol + 2;
        }
        if (!found) {
            if (!isOtherVersionRequest(headBytes))
                return true;
            const SCI_ExecObj_Recv probe(headBytes, index);
            answerHere(probe.uuid, 505, QStringLiteral("http version not supported"), true);
            return false;
        }
        headBytes.remove(0, pos);

        in_body = true;
        current = std::make_shared<SCI_ExecObj_Recv>(headBytes, index);
        current->setDuplex_Info(peer_address, peer_port);
        const int length = current->content_length;
        if (length > kMaxBodyBytes) {
            refuse("body over limit");
            return false;
        }
        if (length > max_body_) {
            // More than this service ever takes: not a byte of it is kept, nothing of it is
            // parsed, and the connection goes on after it.
            const bool request = !current->form.url.isEmpty();
            const QString uuid = current->form.uuid;
            if (peerLogAdmits(peer_ip_))
                qWarning() << "Session" << index << "of" << peer_ip_ << (request ? "request" : "response") << current->form.url
                           << "with a body of" << length << "bytes refused, at most" << max_body_ << "taken";
            current.reset();
            in_body = false;
            discarding_ = length;
            if (request)
                answerHere(uuid, 413, QStringLiteral("request body too large"), false);
            return !refused_;
        }
        if (length > limits_.smallBodyBytes && !reserveBudget(length)) {
            refuse("body budget of all sessions exhausted");
            return false;
        }
        if (length > 0)
            current->body.reserve(length);
        const QString uuid = current->form.uuid;
        if (r) {
            if (!current->form.url.isEmpty())
                r->append_TcpTask(uuid);
            r->update_TcpTsk_ByUuid(uuid, QStringLiteral("tskup_firstrecv_timing"), {});
            r->update_TcpTsk_ByUuid(uuid, QStringLiteral("tskup_chg_recvpacklength"), {QVariant(length)});
        }
        const int need = current->getNeedLength();
        if (need > 0 && !buffer.isEmpty()) {
            const int take = qMin(need, buffer.size());
            current->addBody(buffer.left(take));
            buffer.remove(0, take);
        }
    } else {
        if (!current) {
            in_body = false;
            return false;
        }
        const int need = current->getNeedLength();
        if (need > 0 && !buffer.isEmpty()) {
            if (r)
                r->update_TcpTsk_ByUuid(current->form.uuid, QStringLiteral("tskup_recv_times"), {});
            const int take = qMin(need, buffer.size());
            current->addBody(buffer.left(take));
            buffer.remove(0, take);
        }
    }

    if (current && current->getNeedLength() <= 0) {
        if (r)
            r->update_TcpTsk_ByUuid(current->form.uuid, QStringLiteral("tskup_finishrecv_timing"), {});
        ++messages_received_;
        analyseBuffer_Setup2_5();
        in_body = false;
        current.reset();
        releaseBudget();
        return !refused_;
    }
    return false;
}

void Session::analyseBuffer_Setup2_5()
{
    // Keep the message alive through the hand-over even if a nested event loop of a handler
    // frames further bytes of this connection.
    const std::shared_ptr<SCI_ExecObj_Recv> msg = current;
    if (!msg)
        return;
    DRQC::TcpReactor* r = reactor();
    if (!msg->analysisIntegrality()) {
        // A response that does not decode is dropped. A request is answered 400 with the
        // reason, in its turn: a peer left without an answer would wait for ever.
        if (!msg->form.url.isEmpty()) {
            if (r)
                r->remove_TaskFromList(msg->form.uuid);
            answerHere(msg->form.uuid, 400, msg->error, false);
        }
        return;
    }
    CTask_FormData rec = msg->getFormData();
    if (r)
        rec.task_info = r->getTcpTask(rec.uuid);
    if (!rec.url.isEmpty()) {
        if (r)
            r->remove_TaskFromList(rec.uuid);
        const quint64 outer = dispatching_;
        dispatching_ = openSlot(rec.uuid);
        emit sigRequest(rec);
        dispatching_ = outer;
    } else {
        emit sigResponse(rec);
    }
}

// ---------------------------------------------------------------- reply order

quint64 Session::openSlot(const QString& uuid)
{
    ReplySlot slot;
    slot.id = ++next_slot_id_;
    slot.uuid = uuid;
    slot.since_ms = Clock::monotonicMs();
    slots_.append(slot);
    return slot.id;
}

Session::ReplySlot* Session::matchSlot(const QString& uuid)
{
    // A reply made while its request is being handed on (a 404, a 503, a handler that answers
    // in the reactor's thread) is that request's; any other goes to the oldest unanswered
    // request with its correlation id (handlers answer in the order they are called).
    if (dispatching_ != 0) {
        for (ReplySlot& s : slots_)
            if (s.id == dispatching_ && !s.answered && s.uuid == uuid)
                return &s;
    }
    for (ReplySlot& s : slots_)
        if (!s.answered && s.uuid == uuid)
            return &s;
    return nullptr;
}

void Session::answerHere(const QString& uuid, int status, const QString& msg, bool closeAfter)
{
    CTask_FormData reply;
    reply.uuid = uuid;
    reply.session_index = index;
    reply.status = status;
    reply.code = -1;
    reply.msg = msg;
    if (closeAfter) {
        reply.headers.insert(QStringLiteral("Connection"), QStringLiteral("close"));
        // Nothing more is taken: the connection closes once this answer is out; what the peer
        // sends meanwhile is read and dropped.
        input_done_ = true;
        discard_input_ = true;
        buffer.clear();
        in_body = false;
        current.reset();
        releaseBudget();
    }
    const quint64 id = openSlot(uuid);
    for (ReplySlot& s : slots_) {
        if (s.id == id) {
            s.answered = true;
            s.out.append(SCI_ExecObj_Send(reply));
        }
    }
    flushSlots();
}

int Session::flushSlots()
{
    int wrote = 0;
    while (!slots_.isEmpty() && slots_.first().answered) {
        ReplySlot slot = slots_.takeFirst();
        for (SCI_ExecObj_Send& m : slot.out)
            wrote |= writeNow(m);
    }
    afterDrain();
    return wrote;
}

int Session::SlotSendAction(SCI_ExecObj_Send send)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, send]() { SlotSendAction(send); }, Qt::QueuedConnection);
        return 0;
    }
    if (send.form.url.isEmpty()) {
        if (ReplySlot* slot = matchSlot(send.form.uuid)) {
            slot->answered = true;
            slot->out.append(send);
            return flushSlots();
        }
    }
    return writeNow(send);
}

int Session::writeNow(SCI_ExecObj_Send& send)
{
    // Behind a message being written or a file being streamed a message waits its turn.
    if (writing_ || streaming()) {
        send_queue_.append(send);
        account();
        return 0;
    }
    writing_ = true;
    told_busy_ = send.form.status == 503;
    replied_ = replied_ || !told_busy_;
    ++busy_;
    writeOne(send);
    while (!streaming() && !send_queue_.isEmpty()) {
        SCI_ExecObj_Send next = send_queue_.takeFirst();
        writeOne(next);
    }
    writing_ = false;
    last_active_ms_ = Clock::monotonicMs();
    account();
    updateReading();
    leaveBusy();
    return 1;
}

void Session::writeOne(SCI_ExecObj_Send& send)
{
    if (refused_)
        return;
    if (!send.built.isEmpty()) {
        // Built beside the reactor's thread: only the bytes are moved here.
        if (isWorking()) {
            if (reader_)
                writeBytes(send.built);
            else
                socket->write(send.built);
        }
        return;
    }
    QByteArray bytes;
    if (reader_ && startPieces(send))
        return;
    if (reader_ && isWorking() && send.serializeSmall(&bytes, peer_host_))
        writeBytes(bytes);
    else if (!startFile(send))
        send.SerializeWrite(socket.get());
}

bool Session::startFile(SCI_ExecObj_Send& send)
{
    // Only a connected socket streams; the writer answers a missing file as it does anywhere.
    if (!isWorking() || send.form.getTaskPkgType() != 3)
        return false;
    const QString path = send.form.files.firstKey();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        writeBytes(SCI_ExecObj_Send::missingFileMessage(send.form, peer_host_));
        return true;
    }
    file_left_ = file->size();
    file_ = std::move(file);
    file_deadline_ = Clock::monotonicMs() + SCI_ExecObj_Send::fileTransferLimitMs();
    writeBytes(SCI_ExecObj_Send::fileHead(send.form, peer_host_, file_left_));
    streamFile();
    return true;
}

bool Session::startPieces(SCI_ExecObj_Send& send)
{
    if (!isWorking() || !send.form.result_pieces)
        return false;
    pieces_ = send.form.result_pieces;
    next_piece_ = 0;
    pieces_left_ = pieces_->size();
    pieces_tail_ = SCI_ExecObj_Send::piecesTail(send.form);
    writeBytes(SCI_ExecObj_Send::piecesHead(send.form, peer_host_));
    streamFile();
    return true;
}

qint64 Session::untakenBytes() const
{
    qint64 n = (socket ? socket->bytesToWrite() : 0) + pieces_left_;
    for (const SCI_ExecObj_Send& s : send_queue_)
        if (s.form.result_pieces)
            n += s.form.result_pieces->size();
    return n;
}

void Session::streamFile()
{
    // The next piece once the socket holds less than one: the process never holds more of the
    // result than that in the socket, however slowly the peer reads.
    while (pieces_ && socket && !refused_ && isWorking() && socket->bytesToWrite() < kFileChunk) {
        if (next_piece_ >= pieces_->count()) {
            writeBytes(pieces_tail_);
            pieces_.reset();
            pieces_left_ = 0;
            break;
        }
        const QByteArray& piece = pieces_->piece(next_piece_++);
        pieces_left_ -= piece.size();
        writeBytes(piece);
    }
    // The next piece once the socket holds less than one: the process never holds more of the
    // file than that, however slowly the peer reads.
    while (file_ && socket && !refused_ && socket->bytesToWrite() < kFileChunk) {
        if (file_left_ <= 0) {
            file_.reset();
            break;
        }
        const QByteArray chunk = file_->read(qMin(file_left_, kFileChunk));
        if (chunk.isEmpty()) {
            // The file shrank: the peer can never get what the head announced.
            refuse("file shorter than announced");
            return;
        }
        file_left_ -= chunk.size();
        socket->write(chunk);
    }
    if (!streaming() && !writing_ && !send_queue_.isEmpty()) {
        SCI_ExecObj_Send next = send_queue_.takeFirst();
        writeNow(next);
    }
}

void Session::beginLinger()
{
    closing_ = true;
    lingering_ = true;
    linger_until_ = Clock::monotonicMs() + kLingerMs;
    const int fd = int(socket->socketDescriptor());
    if (fd >= 0)
        ::shutdown(fd, SHUT_WR);
    updateReading();
    dropInput();
}

void Session::dropInput()
{
    const int fd = socket ? int(socket->socketDescriptor()) : -1;
    if (fd < 0)
        return;
    for (int round = 0; round < 64; ++round) {
        const ssize_t n = ::recv(fd, tlsChunk, sizeof tlsChunk, MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            // The peer has closed (or the connection is gone): nothing is left to protect.
            if (lingering_)
                endLinger();
            else if (reader_)
                reader_->setEnabled(false);
        }
        return;
    }
}

void Session::endLinger()
{
    lingering_ = false;
    discard_input_ = false;
    if (reader_)
        reader_->setEnabled(false);
    if (socket)
        socket->abort();
}

void Session::writeBytes(const QByteArray& bytes)
{
    int done = 0;
    if (socket->bytesToWrite() == 0) {
        const int fd = int(socket->socketDescriptor());
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                done += int(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                socket->abort();  // the peer is gone
                return;
            }
            break;
        }
    }
    if (done < bytes.size())
        socket->write(bytes.constData() + done, bytes.size() - done);
}

void Session::scheduleDelete()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "scheduleDelete", Qt::QueuedConnection);
        return;
    }
    if (busy_ > 0) {
        delete_pending_ = true;
        return;
    }
    if (!delete_pending_) {
        delete_pending_ = true;
        deleteLater();
    }
}

void Session::leaveBusy()
{
    if (--busy_ == 0 && delete_pending_)
        deleteLater();
}

// ---------------------------------------------------------------- thread variant

void Session::analyseBuffer_Setup2()
{
    if (!isRunning()) {
        running = true;
        start(QThread::InheritPriority);
    }
}

void Session::run()
{
    while (running) {
        QThread::msleep(1);
        std::shared_ptr<SCI_ExecObj_Recv> msg;
        {
            QMutexLocker lock(&mutex);
            if (queue.isEmpty())
                break;
            msg = queue.takeFirst();
        }
        if (!msg->analysisIntegrality())
            continue;
        const CTask_FormData rec = msg->getFormData();
        if (rec.url.isEmpty())
            emit sigResponse(rec);
        else
            emit sigRequest(rec);
    }
    running = false;
}
