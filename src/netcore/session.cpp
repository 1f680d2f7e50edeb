#include "netcore/session.h"

#include "netcore/sci_execobj_recv.h"
#include "netcore/tcpreactor.h"

#include <QDebug>
#include <QMutexLocker>
#include <QTcpSocket>

Session::Session(void* owner_, QTcpSocket* s, int idx)
    : index(idx)
    , owner(owner_)
{
    if (s) {
        // The session owns the socket: a socket a server handed out must not also be deleted
        // with the server.
        s->setParent(nullptr);
        socket.reset(s);
        peer_address = s->peerAddress();
        peer_port = s->peerPort();
        connect(s, &QIODevice::readyRead, s, [this] { onReadyRead(); });
        qRegisterMetaType<SCI_ExecObj_Send>("SCI_ExecObj_Send");
    }
}

Session::~Session()
{
    if (DRQC::TcpReactor* r = reactor()) {
        // Leave the reactor's table before this object is gone, so that a sender in another
        // thread, which looks sessions up under the same lock, never reaches a dead one.
        QMutexLocker lock(&r->session_mutex);
        auto it = r->sessions.find(index);
        if (it != r->sessions.end() && (it->isNull() || it->data() == this))
            r->sessions.erase(it);
    }
    if (socket) {
        disconnect(socket.get(), &QIODevice::readyRead, nullptr, nullptr);
        // Hand what was written last (a reply sent just before the session was removed) to
        // the system before the socket goes.
        if (socket->state() == QAbstractSocket::ConnectedState)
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

void Session::onReadyRead()
{
    if (!socket)
        return;
    const QByteArray bytes = socket->readAll();
    if (refused_)
        return;
    receiveBytes(bytes);
}

void Session::receiveBytes(const QByteArray& bytes)
{
    if (refused_)
        return;
    buffer.append(bytes);
    if (framing_) {
        // A read during a nested event loop of this session's own framing step (a handler
        // that streams a file): the step under way frames these bytes when it resumes.
        if (buffer.size() > kMaxHeadBytes + kMaxBodyBytes)
            refuse("buffer over limit");
        return;
    }
    analyseBuffer_Setup1();
}

void Session::refuse(const char* why)
{
    qWarning() << "Session" << index << "closed:" << why;
    refused_ = true;
    buffer.clear();
    current.reset();
    in_body = false;
    if (socket)
        socket->abort();
}

void Session::analyseBuffer_Setup1()
{
    framing_ = true;
    ++busy_;
    // Every complete message in the buffer is handled now, in order: a pipelining peer must
    // not wait for its next send to get the answer to a request it already sent.
    while (frameStep()) {
    }
    framing_ = false;
    leaveBusy();
}

// One framing step; true when it consumed a head or completed a message, so that the buffer
// may hold the next one.
bool Session::frameStep()
{
    if (refused_ || delete_pending_)
        return false;
    DRQC::TcpReactor* r = reactor();
    if (!in_body) {
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buffer.size() > kMaxHeadBytes + 3)
                refuse("head over limit");
            return false;
        }
        if (end > kMaxHeadBytes) {
            refuse("head over limit");
            return false;
        }
        QByteArray headBytes = buffer.left(end);
        buffer.remove(0, end + 4);

        // The start line is the first line holding "HTTP/1.1"; lines before it (noise, a
        // stray CR LF) are dropped. A head without one is discarded.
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
        if (!found)
            return true;
        headBytes.remove(0, pos);

        in_body = true;
        current = std::make_shared<SCI_ExecObj_Recv>(headBytes, index);
        current->setDuplex_Info(peer_address, peer_port);
        if (current->content_length > kMaxBodyBytes) {
            refuse("body over limit");
            return false;
        }
        const QString uuid = current->form.uuid;
        if (r) {
            if (!current->form.url.isEmpty())
                r->append_TcpTask(uuid);
            r->update_TcpTsk_ByUuid(uuid, QStringLiteral("tskup_firstrecv_timing"), {});
            r->update_TcpTsk_ByUuid(uuid, QStringLiteral("tskup_chg_recvpacklength"),
                                    {QVariant(current->content_length)});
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
        analyseBuffer_Setup2_5();
        in_body = false;
        current.reset();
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
        // Undecodable: no hand-over and no reply; its pending record goes with it.
        if (r && !msg->form.url.isEmpty())
            r->remove_TaskFromList(msg->form.uuid);
        return;
    }
    CTask_FormData rec = msg->getFormData();
    if (r)
        rec.task_info = r->getTcpTask(rec.uuid);
    if (!rec.url.isEmpty()) {
        if (r)
            r->remove_TaskFromList(rec.uuid);
        emit sigRequest(rec);
    } else {
        emit sigResponse(rec);
    }
}

int Session::SlotSendAction(SCI_ExecObj_Send send)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "SlotSendAction", Qt::QueuedConnection, Q_ARG(SCI_ExecObj_Send, send));
        return 0;
    }
    if (writing_) {
        send_queue_.append(send);
        return 0;
    }
    writing_ = true;
    ++busy_;
    send.SerializeWrite(socket.get());
    while (!send_queue_.isEmpty()) {
        SCI_ExecObj_Send next = send_queue_.takeFirst();
        next.SerializeWrite(socket.get());
    }
    writing_ = false;
    leaveBusy();
    return 1;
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
