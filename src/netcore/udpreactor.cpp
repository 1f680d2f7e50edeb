/*
 * Frames UDP datagrams into HTTP/1.1 messages and sends raw datagrams, with all socket work done
 * on one pool thread. initialize starts that thread and waits until the socket exists; the thread
 * then runs an event loop until readyToClose. Received bytes collect in buffer, where framing cuts
 * off a head and then its body, and a finished message leaves as a request or response signal.
 * sendMsg only emits a signal, which the worker's socket turns into a write.
 */
#include "netcore/udpreactor.h"
#include "platform/sys/workthreads.h"

#include "core/publictools.h"
#include "netcore/sci_execobj_recv.h"

#include <QAbstractSocket>
#include <QDebug>
#include <QEventLoop>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

namespace DRQC {

namespace {

// Offset of the start line (the first line holding "HTTP/1.1") in a head, or -1 when the head
// has none; lines before it are noise and dropped with it.
int startLineOffset(const QByteArray& head)
{
    // For "x\r\nGET / HTTP/1.1" the first line ends at 1 without a match, pos becomes 3, and 3 is
    // returned. A last line without CRLF ends at head.size(), so pos then passes the end and the
    // loop stops.
    int pos = 0;
    while (pos <= head.size()) {
        int eol = head.indexOf("\r\n", pos);
        if (eol < 0)
            eol = head.size();
        if (QByteArray::fromRawData(head.constData() + pos, eol - pos).contains("HTTP/1.1"))
            return pos;
        pos = eol + 2;
    }
    return -1;
}

} // namespace

UdpReactor::UdpReactor(QObject* parent)
    : QObject(parent)
    , socketThreadPool_(std::make_shared<BesidePool>())
{
    socketThreadPool_->setMaxThreadCount(1);
    socketThreadPool_->setExpiryTimeout(-1);
    // Signals queued between threads copy their arguments, which needs the types registered.
    qRegisterMetaType<CTask_FormData>("CTask_FormData");
    qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
}

UdpReactor::~UdpReactor()
{
    // The worker uses the members released below, so it must have ended first.
    deinitialize();
    socketThreadPool_.reset();
    current.reset();
    buffer.clear();
    socket.reset();
}

// ---------------------------------------------------------------- lifecycle

bool UdpReactor::isRunning() const
{
    return socketThreadPool_->activeThreadCount() > 0;
}

// The limit of 200 ticks is two seconds and the heartbeat refreshes once a second, so one late
// beat does not read as dead.
bool UdpReactor::getTimerAlived() const
{
    // A tick from before the centisecond counter wrapped gives a negative difference, which
    // also reads as alive.
    return curtime_qint64_2_int() - alive_tick.load() < kAliveTicks;
}

bool UdpReactor::initialize()
{
    if (isRunning())
        return false;
    QSemaphore started;
    socketThreadPool_->start([this, &started] { workerMain(&started); });
    // Blocks until the worker has tried onStart. The semaphore lives on this stack, so the worker
    // must not touch it after its release.
    started.acquire();
    return isRunning();
}

void UdpReactor::workerMain(QSemaphore* started)
{
    QEventLoop loop;
    // Queued, so that a readyToClose emitted between onStart and exec is delivered once the loop
    // runs; a direct quit before exec would be lost.
    const auto quitConn = connect(this, &UdpReactor::readyToClose, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    const bool ok = onStart();
    if (!ok) {
        disconnect(quitConn);
        started->release();
        return;
    }
    worker_thread_ = QThread::currentThread();
    alive_tick = curtime_qint64_2_int();
    started->release();
    QTimer heartbeat;
    heartbeat.setInterval(1000);
    connect(&heartbeat, &QTimer::timeout, &loop, [this] { alive_tick = curtime_qint64_2_int(); }, Qt::QueuedConnection);
    heartbeat.start();
    loop.exec();
    heartbeat.stop();
    disconnect(quitConn);
    // Cleared before the socket goes, so that a later sendMsg starts a new worker instead of
    // emitting to no one.
    worker_thread_ = nullptr;
    onFinish();
}

bool UdpReactor::onStart()
{
    socket = std::make_shared<QUdpSocket>();
    // The socket is made in this thread and is the context of both connections, so both handlers
    // run here even when sigSendMsg is emitted elsewhere.
    connect(socket.get(), &QUdpSocket::readyRead, socket.get(), [this] { onReadyRead(); });
    connect(this, &UdpReactor::sigSendMsg, socket.get(),
            [this](QByteArray content, QString ip, int port) { onSendMsg(content, ip, port); });
    return true;
}

void UdpReactor::onFinish()
{
    socket.reset();
}

void UdpReactor::deinitialize()
{
    // Must not be called from the worker while it runs: waitForDone would wait for the calling
    // thread itself.
    if (!isRunning())
        return;
    emit readyToClose();
    if (isRunning() && !socketThreadPool_->waitForDone())
        qInfo("socketThreadPool_->waitForDone error!");
}

bool UdpReactor::reAction()
{
    deinitialize();
    return initialize();
}

// ---------------------------------------------------------------- sending

bool UdpReactor::sendMsg(const QByteArray& content, QString ip, int port, bool restart)
{
    const bool inWorker = QThread::currentThread() == worker_thread_.load();
    if (inWorker && restart) {
        // The worker cannot wait for its own end; the datagram leaves from the socket it has.
        qInfo("UdpReactor: restart asked from the worker thread, sending on the current socket");
    } else if (worker_thread_.load() == nullptr || restart) {
        reAction();
    }
    // The result true means handed over, not sent: onSendMsg only logs a failed write.
    emit sigSendMsg(content, ip, port);
    return true;
}

void UdpReactor::onSendMsg(const QByteArray& content, const QString& ip, int port)
{
    if (!socket)
        return;
    const qint64 written = socket->writeDatagram(content, QHostAddress(ip), quint16(port));
    if (written != content.size())
        qInfo() << "udp heartsend error:" << written << content.size() << socket->localPort();
}

// ---------------------------------------------------------------- receiving

void UdpReactor::onReadyRead()
{
    while (socket && socket->hasPendingDatagrams()) {
        const qint64 size = socket->pendingDatagramSize();
        QByteArray datagram(int(qMax<qint64>(size, 0)), Qt::Uninitialized);
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 got = socket->readDatagram(datagram.data(), datagram.size(), &sender, &senderPort);
        if (got < 0)
            continue;
        datagram.truncate(int(got));
        buffer.append(datagram);
        analyseBuffer_Setup1(sender, senderPort);
    }
}

void UdpReactor::dropBuffered(const char* why)
{
    qWarning() << "UdpReactor: dropped" << buffer.size() << "buffered bytes:" << why;
    buffer.clear();
    current.reset();
    in_body = false;
}

void UdpReactor::analyseBuffer_Setup1(QHostAddress sender, unsigned short port)
{
    // Every message the buffer completes is handed on now, in order.
    while (frameStep(sender, port)) {
    }
}

// One framing step; true when it consumed a head or completed a message, so that the buffer
// may hold the next one.
bool UdpReactor::frameStep(const QHostAddress& sender, unsigned short port)
{
    if (!in_body) {
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            // Three bytes of the terminator may already be here: a head of exactly 65536 bytes
            // plus "\r\n\r" makes 65539 and still waits, while 65540 bytes without a terminator
            // prove the head too long.
            if (buffer.size() > kMaxHeadBytes + 3)
                dropBuffered("head over limit");
            return false;
        }
        if (end > kMaxHeadBytes) {
            dropBuffered("head over limit");
            return false;
        }
        QByteArray headBytes = buffer.left(end);
        buffer.remove(0, end + 4);
        const int start = startLineOffset(headBytes);
        if (start < 0)
            return true;  // a head without a start line is discarded
        headBytes.remove(0, start);

        current = std::make_shared<SCI_ExecObj_Recv>(headBytes, -1);
        current->setDuplex_Info(sender, port);
        if (current->content_length > kMaxBodyBytes) {
            // The body that follows cannot be told from a next message: it goes too.
            dropBuffered("Content-Length over limit");
            return false;
        }
        in_body = true;
    }
    if (!current) {
        in_body = false;
        return false;
    }
    const int need = current->getNeedLength();
    if (need > 0 && !buffer.isEmpty()) {
        // With 10 bytes needed and 14 buffered, 10 go to the body and 4 stay as the start of the
        // next head. With 6 buffered, all go in and the message waits for the next datagram.
        const int take = qMin(need, buffer.size());
        current->addBody(buffer.left(take));
        buffer.remove(0, take);
    }
    if (current->getNeedLength() > 0)
        return false;
    analyseBuffer_Setup2_5();
    in_body = false;
    current.reset();
    return true;
}

void UdpReactor::analyseBuffer_Setup2_5()
{
    const std::shared_ptr<SCI_ExecObj_Recv> msg = current;
    if (!msg || !msg->analysisIntegrality())
        return;  // a body that does not decode is dropped
    const CTask_FormData rec = msg->getFormData();
    // An empty url is what marks a record as a response.
    if (rec.url.isEmpty())
        emit sigResponse(rec);
    else
        emit sigRequest(rec);
}

} // namespace DRQC
