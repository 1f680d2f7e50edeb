#include "netsvc/tcp_push2app.h"
#include "platform/sys/workthreads.h"

#include "core/publictools.h"
#include "core/threadsched.h"
#include "netcore/peerquota.h"
#include "netcore/sci_execobj_recv.h"
#include "netcore/sci_execobj_send.h"
#include "platform/sys/clock.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTcpSocket>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <poll.h>

std::atomic<int> Tcp_Push2APP::live_{0};

namespace {
constexpr qint64 kPushChunk = 65536;  // as the transport's writer streams files
}

Tcp_Push2APP::Tcp_Push2APP()
    : HttpManager(DRQT_TCP_CLIENT)
{
    push_timer = new QTimer(this);
    push_timer->setSingleShot(true);
    connect(push_timer, &QTimer::timeout, this, [this] {
        // The push thread runs beside the cycle, at the lowest priority: busy cores can keep it
        // off them for seconds. The client's life is counted in the time the thread had, the time
        // by the clock less the time it stood ready for a core, so that a busy machine never cuts
        // a push the subscriber takes.
        const qint64 left = kLifeMs - ownMsSince(life_start_);
        if (left > 0)
            push_timer->start(int(left));
        else
            end();
    });
    life_start_ = ownClockNow();
    push_timer->start(kLifeMs);
}

Tcp_Push2APP::OwnClock Tcp_Push2APP::ownClockNow()
{
    return {QDeadlineTimer::current().deadlineNSecs(), threadSchedNow().queuedNs};
}

qint64 Tcp_Push2APP::ownMsSince(const OwnClock& start)
{
    const OwnClock now = ownClockNow();
    return ((now.wallNs - start.wallNs) - (now.queuedNs - start.queuedNs)) / 1000000;
}

Tcp_Push2APP::~Tcp_Push2APP()
{
    if (socket_)
        socket_->abort();
}

int Tcp_Push2APP::liveCount()
{
    return live_.load();
}

std::shared_ptr<void> Tcp_Push2APP::reservePlace(int limit)
{
    int cur = live_.load();
    do {
        if (cur >= limit)
            return nullptr;
    } while (!live_.compare_exchange_weak(cur, cur + 1));
    return std::shared_ptr<void>(new char(0), [](void* p) {
        delete static_cast<char*>(p);
        --live_;
    });
}

void Tcp_Push2APP::setMessage(const CTask_FormData& message)
{
    message_ = message;
}

bool Tcp_Push2APP::startReactor(const QHostAddress& address, quint16 port, int)
{
    peer_text_ = address.toString();
    socket_ = new QTcpSocket(this);
    connect_timer_ = new QTimer(this);
    connect_timer_->setSingleShot(true);
    connect(connect_timer_, &QTimer::timeout, this, [this] {
        // A thread kept off the cores finds its wait over and the connection's news unread at
        // once: what the socket holds decides, not which of the two it is told first. A
        // connection made or refused meanwhile is taken now (told through connected() or
        // errorOccurred()); one still under way waits for the time the thread had.
        pollfd settled{int(socket_->socketDescriptor()), POLLOUT, 0};
        if (socket_->state() == QAbstractSocket::ConnectingState && ::poll(&settled, 1, 0) == 1)
            socket_->waitForConnected(kConnectWaitMs);  // returns at once: the socket has its answer
        if (connected_ || ended_)
            return;
        const qint64 left = kConnectWaitMs - ownMsSince(connect_start_);
        if (left > 0)
            connect_timer_->start(int(left));
        else
            onConnectFailed();
    });
    connect(socket_, &QTcpSocket::connected, this, [this] { onConnected(); });
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (!connected_)
            onConnectFailed();
        else if (!ended_)
            end();  // the subscriber went away: nothing more to send or to wait for
    });
    connect(socket_, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
    connect(socket_, &QTcpSocket::bytesWritten, this, [this](qint64) { streamFile(); });
    if (address.isNull()) {
        QMetaObject::invokeMethod(this, [this] { onConnectFailed(); }, Qt::QueuedConnection);
        return false;
    }
    connect_start_ = ownClockNow();
    connect_timer_->start(kConnectWaitMs);
    socket_->connectToHost(address, port, QIODevice::ReadWrite);
    return true;
}

void Tcp_Push2APP::onConnectFailed()
{
    if (connected_ || ended_)
        return;
    if (peerLogAdmits(peer_text_))
        qWarning().noquote() << "[POST_2_APP]" << "ERROR NO CONNECTED" << message_.url << "->" << peer_text_;
    if (outcome)
        outcome(false);
    end();
}

void Tcp_Push2APP::onConnected()
{
    if (ended_ || connected_)
        return;
    connected_ = true;
    connect_timer_->stop();
    if (outcome)
        outcome(true);
    if (peerLogAdmits(peer_text_))
        qInfo().noquote() << "[Subscriber]"
                          << QStringLiteral("++++++++++++++++++++++++ %1 send success! -> %2").arg(message_.url, peer_text_);

    // The bytes are the transport writer's: the same head lines, the same JSON, the same
    // answer in place of a vanished file.
    const QString host = SCI_ExecObj_Send::hostText(socket_->peerAddress(), socket_->peerPort());
    if (message_.getTaskPkgType() == 3) {
        const QString path = message_.files.firstKey();
        auto f = std::make_unique<QFile>(path);
        if (path.isEmpty() || !QFileInfo(path).isFile() || !f->open(QIODevice::ReadOnly)) {
            socket_->write(SCI_ExecObj_Send::missingFileMessage(message_, host));
            return;
        }
        file_ = std::move(f);
        file_left_ = file_->size();
        socket_->write(SCI_ExecObj_Send::fileHead(message_, host, file_left_));
        streamFile();
        return;
    }
    SCI_ExecObj_Send send(message_);
    QByteArray bytes;
    if (send.serializeSmall(&bytes, host))
        socket_->write(bytes);
}

void Tcp_Push2APP::streamFile()
{
    // One piece at a time, as the subscriber takes them: a slow reader never makes the process
    // hold the whole picture.
    if (!file_ || ended_ || !socket_)
        return;
    if (socket_->bytesToWrite() >= kPushChunk)
        return;
    if (file_left_ <= 0) {
        file_.reset();
        return;
    }
    const QByteArray chunk = file_->read(qMin(file_left_, kPushChunk));
    if (chunk.isEmpty() || socket_->write(chunk) <= 0) {
        // The file shrank or the socket refused the bytes: nothing more will go out.
        file_.reset();
        return;
    }
    file_left_ -= chunk.size();
}

void Tcp_Push2APP::onReadyRead()
{
    if (ended_)
        return;
    in_ += socket_->readAll();
    for (;;) {
        if (!reply_) {
            const int endOfHead = in_.indexOf("\r\n\r\n");
            if (endOfHead < 0) {
                if (in_.size() > kMaxReplyHeadBytes + 3)
                    end();
                return;
            }
            QByteArray head = in_.left(endOfHead);
            in_.remove(0, endOfHead + 4);
            // The start line is the first line holding "HTTP/1.1"; a head without one is dropped.
            const int start = head.indexOf("HTTP/1.1");
            if (start < 0)
                continue;
            const int lineStart = head.lastIndexOf("\r\n", start);
            head.remove(0, lineStart < 0 ? 0 : lineStart + 2);
            reply_ = std::make_shared<SCI_ExecObj_Recv>(head, -1);
            reply_->setDuplex_Info(socket_->peerAddress(), socket_->peerPort());
            if (reply_->content_length > kMaxReplyBodyBytes) {
                end();
                return;
            }
        }
        const int need = reply_->getNeedLength();
        if (need > 0) {
            if (in_.isEmpty())
                return;
            const int take = qMin(need, in_.size());
            reply_->addBody(in_.left(take));
            in_.remove(0, take);
            if (reply_->getNeedLength() > 0)
                return;
        }
        const std::shared_ptr<SCI_ExecObj_Recv> done = std::move(reply_);
        reply_.reset();
        if (!done->analysisIntegrality())
            continue;
        const CTask_FormData form = done->getFormData();
        if (!form.url.isEmpty())
            SlotRecvRequest(form);
        else
            SlotRecvResponse(form, true);
        if (ended_)
            return;
    }
}

void Tcp_Push2APP::SlotRecvResponse(CTask_FormData form, bool)
{
    if (ended_ || form.uuid != property("uuid").toString())
        return;
    const double total = double(gettimeofday_ms() - property("create-time").toLongLong());
    int recv = -1, parse = -1;
    const QJsonValue result = form.json.value(QStringLiteral("result"));
    if (result.isObject()) {
        const QJsonObject r = result.toObject();
        recv = r.value(QStringLiteral("recv_time")).toInt(-1);
        parse = r.value(QStringLiteral("analysis_time")).toInt(-1);
    }
    qInfo().noquote() << "[POST_2_APP] -" << property("type").toString() << ": all-time(ms):" << total
                      << "app-recv(ms):" << recv << "app-parse(ms):" << parse;
    end();
}

void Tcp_Push2APP::SlotRecvRequest(CTask_FormData)
{
}

void Tcp_Push2APP::end()
{
    if (ended_)
        return;
    ended_ = true;
    push_timer->stop();
    if (connect_timer_)
        connect_timer_->stop();
    file_.reset();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    deleteLater();
}

// ---------------------------------------------------------------- the push thread

Push2AppThread::Push2AppThread()
    : thread_(new BesideThread)
    , hub_(new QObject)
{
    thread_->setObjectName(QStringLiteral("push2app"));
    hub_->moveToThread(thread_);
    // The clients go with the hub when the thread ends.
    QObject::connect(thread_, &QThread::finished, hub_, &QObject::deleteLater);
    thread_->start();
}

Push2AppThread::~Push2AppThread()
{
    thread_->quit();
    thread_->wait();
    delete thread_;
}

bool Push2AppThread::push(const QString& ip, quint16 port, const CTask_FormData& message)
{
    std::shared_ptr<void> place = Tcp_Push2APP::reservePlace(kMaxClients);
    if (!place)
        return false;
    const qint64 made = gettimeofday_ms();
    QObject* hub = hub_;
    std::function<void(bool)> outcome;
    if (onOutcome)
        outcome = [report = onOutcome, ip, port](bool connected) { report(ip, port, connected, Clock::epochMs()); };
    // Should the push thread end before it makes the client, the place goes with the call.
    QMetaObject::invokeMethod(hub, [hub, ip, port, message, made, place, outcome] {
        auto* client = new Tcp_Push2APP;
        client->place = place;
        client->outcome = outcome;
        client->setParent(hub);
        client->setProperty("create-time", made);
        client->setProperty("uuid", message.uuid);
        client->setProperty("type", message.url);
        client->setMessage(message);
        client->startReactor(QHostAddress(ip), port, HttpManager::DISPATCH_QUEUED);
    }, Qt::QueuedConnection);
    return true;
}
