// The Modbus/TCP server: its pool thread, the connections, framing and the answers.
#include "netsvc/modbusserver.h"
#include "platform/sys/workthreads.h"

#include "netcore/acceptguard.h"
#include "netcore/netlimits.h"
#include "platform/sys/clock.h"

#include <QDebug>
#include <QEventLoop>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

namespace {

constexpr int kMbapSize = 6;          // transaction id, protocol id, length
constexpr int kMinLength = 2;         // unit id and function code
constexpr int kMaxLength = 254;       // unit id and the largest PDU (253 bytes)
constexpr int kMaxReadQuantity = 125;
constexpr int kMaxWriteQuantity = 123;
constexpr int kLastWritable = ModbusServer::REG_CLEAR_COUNT;
// A connection whose answers are not taken away is not read further until they are.
constexpr qint64 kMaxUnsent = 64 * 1024;
constexpr qint64 kReadBuffer = 16 * 1024;
// How often idle connections are looked for and how often the bounds' closings are logged at most.
constexpr int kSweepMs = 1000;
constexpr qint64 kBoundLogMs = 60000;
// A master that has asked nothing this long has stopped polling: it may make room for a newcomer.
constexpr qint64 kPollGapMs = 10000;

int word(const QByteArray& b, int at)
{
    return (quint8(b[at]) << 8) | quint8(b[at + 1]);
}

void putWord(QByteArray& b, int at, int value)
{
    b[at] = char((value >> 8) & 0xff);
    b[at + 1] = char(value & 0xff);
}

void appendWord(QByteArray& b, int value)
{
    b.append(char((value >> 8) & 0xff));
    b.append(char(value & 0xff));
}

// The answer that carries an exception: the request's MBAP head and unit, function | 0x80, code.
void exceptionReply(QByteArray& frame, int code)
{
    const char function = char(quint8(frame[7]) | 0x80);
    frame.truncate(7);
    putWord(frame, 4, 3);
    frame.append(function);
    frame.append(char(code));
}

// The standard answer of a write: the first 12 bytes of the request with length 6.
void writeReply(QByteArray& frame)
{
    frame.truncate(12);
    putWord(frame, 4, 6);
}

}  // namespace

// One connection: its peer's address, the bytes of its unfinished request and when it last sent
// anything.
struct ModbusServer::Connection {
    QString peer;
    QByteArray buffer;
    qint64 lastActiveMs = 0;
};

// One wait of the pool thread on the GUI thread.
struct ModbusServer::GuiHop {
    QMutex mutex;
    QWaitCondition done;
    bool handled = false;
    bool abandoned = false;
};

ModbusServer::ModbusServer()
    : ModbusServer(QHostAddress::Any, 502)
{
}

ModbusServer::ModbusServer(const QHostAddress& address, quint16 port)
    : QObject(nullptr)
    , pool(QSharedPointer<BesidePool>::create())
{
    pool->setMaxThreadCount(1);
    connect(this, &ModbusServer::onRecvRequest, this, &ModbusServer::getData, Qt::DirectConnection);
    connect(this, &ModbusServer::modifyData, this, &ModbusServer::resetCounters, Qt::DirectConnection);
    reAction(address, port);
}

ModbusServer::~ModbusServer()
{
    if (isRunning())
        deinitialize();
}

bool ModbusServer::reAction(QHostAddress address, quint16 port)
{
    deinitialize();
    listen_address = address;
    listen_port = port;
    return initialize();
}

bool ModbusServer::initialize()
{
    {
        QMutexLocker lock(&hopMutex);
        closing = false;
    }
    QSemaphore tried;
    pool->start([this, &tried] {
        QEventLoop loop;
        connect(this, &ModbusServer::readyToClose, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        if (!onStart()) {
            tried.release();
            return;
        }
        tried.release();
        loop.exec();
        disconnect(this, &ModbusServer::readyToClose, &loop, &QEventLoop::quit);
        onFinish();
    });
    tried.acquire();
    return isRunning();
}

void ModbusServer::deinitialize()
{
    if (!isRunning())
        return;
    QSharedPointer<GuiHop> waiting;
    {
        QMutexLocker lock(&hopMutex);
        closing = true;
        waiting = currentHop;
    }
    if (waiting) {
        QMutexLocker lock(&waiting->mutex);
        if (!waiting->handled) {
            waiting->abandoned = true;
            waiting->done.wakeAll();
        }
    }
    emit readyToClose();
    if (!pool->waitForDone())
        qInfo() << "socketThreadPool_->waitForDone error!";
}

bool ModbusServer::isRunning() const
{
    return !server.isNull();
}

bool ModbusServer::onStart()
{
    QSharedPointer<QTcpServer> created(new QTcpServer());
    QTcpServer* srv = created.data();
    connect(srv, &QTcpServer::newConnection, srv, [this] { onNewConnection(); }, Qt::DirectConnection);
    if (!listenDeep(srv, listen_address, listen_port))
        return false;
    relistenAfterAcceptErrors(srv, listen_address, srv->serverPort(), "Modbus");
    auto* sweep = new QTimer(srv);
    connect(sweep, &QTimer::timeout, srv, [this] { sweepConnections(); });
    sweep->start(kSweepMs);
    server = created;
    return true;
}

void ModbusServer::onFinish()
{
    // The connections are the server's children and go with it.
    connections_.clear();
    server.reset();
}

void ModbusServer::onNewConnection()
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        qDebug().noquote() << QStringLiteral("connect ip: %1, port:%2")
                                  .arg(socket->peerAddress().toString())
                                  .arg(socket->peerPort());
        if (socket->state() != QAbstractSocket::ConnectedState) {
            socket->deleteLater();
            continue;
        }
        const QString peer = peerShareKey(socket->peerAddress());
        bool room = true;
        while (room && connections_.size() >= qMax(1, maxMasters.load()))
            room = makeRoom(peer);
        if (!room) {
            socket->abort();
            socket->deleteLater();
            ++refused_;
            sweepConnections();
            continue;
        }
        socket->setReadBufferSize(kReadBuffer);
        auto c = QSharedPointer<Connection>::create();
        c->peer = peer;
        c->lastActiveMs = Clock::monotonicMs();
        connections_.insert(socket, c);
        // The handlers hold the connection's state as long as the socket lives.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, c] { onReadyRead(socket, *c); });
        // Answers that had to wait let the connection be read again.
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, c] {
            if (socket->bytesAvailable() > 0)
                onReadyRead(socket, *c);
        });
        connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            connections_.remove(socket);
            socket->deleteLater();
        });
    }
}

bool ModbusServer::makeRoom(const QString& newcomer)
{
    // Counted per address (an IPv6 /64). The newcomer's address, when it holds as many as any,
    // gives up its own quietest: a host opening connection after connection closes its own. An
    // address holding more than one beyond the newcomer's gives up its quietest. Otherwise every
    // address is within its share: only a connection that has stopped polling makes room, and
    // with none the newcomer is refused; a master that polls keeps its place.
    QHash<QString, int> held;
    int most = 0;
    for (auto it = connections_.constBegin(); it != connections_.constEnd(); ++it)
        most = qMax(most, ++held[it.value()->peer]);
    const int mine = held.value(newcomer);
    const qint64 now = Clock::monotonicMs();
    auto eligible = [&](const Connection& c) {
        if (mine > 0 && mine >= most)
            return c.peer == newcomer;
        if (most > mine + 1)
            return held.value(c.peer) == most;
        return now - c.lastActiveMs >= kPollGapMs;
    };
    QTcpSocket* quietest = nullptr;
    qint64 since = 0;
    for (auto it = connections_.constBegin(); it != connections_.constEnd(); ++it) {
        if (!eligible(*it.value()))
            continue;
        if (!quietest || it.value()->lastActiveMs < since) {
            quietest = it.key();
            since = it.value()->lastActiveMs;
        }
    }
    if (!quietest)
        return false;
    // The table goes first: the connection's last words (its disconnected signal) find nothing.
    connections_.remove(quietest);
    quietest->abort();  // the descriptor is free at once
    quietest->deleteLater();
    ++evicted_;
    sweepConnections();
    return true;
}

void ModbusServer::sweepConnections()
{
    const qint64 now = Clock::monotonicMs();
    const qint64 limit = idleMs.load();
    QList<QTcpSocket*> idle;
    for (auto it = connections_.constBegin(); it != connections_.constEnd(); ++it)
        if (now - it.value()->lastActiveMs > limit)
            idle << it.key();
    for (QTcpSocket* socket : qAsConst(idle)) {
        connections_.remove(socket);
        socket->abort();
        socket->deleteLater();
        ++idleClosed_;
    }
    // One line for the closings of a minute, however many there were.
    if ((evicted_ > 0 || idleClosed_ > 0 || refused_ > 0) && (lastBoundLogMs_ < 0 || now - lastBoundLogMs_ >= kBoundLogMs)) {
        qWarning().noquote() << QStringLiteral("Modbus: closed %1 connection(s) to admit newer ones (at most %2 kept) "
                                               "and %3 silent for more than %4 s; refused %5 while all masters polled")
                                    .arg(evicted_)
                                    .arg(maxMasters.load())
                                    .arg(idleClosed_)
                                    .arg(limit / 1000)
                                    .arg(refused_);
        evicted_ = 0;
        idleClosed_ = 0;
        refused_ = 0;
        lastBoundLogMs_ = now;
    }
}

void ModbusServer::onReadyRead(QTcpSocket* socket, Connection& c)
{
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->readAll();  // closing: nothing more is answered
        return;
    }
    if (socket->bytesToWrite() > kMaxUnsent)
        return;
    QByteArray& buffer = c.buffer;
    const QByteArray bytes = socket->readAll();
    if (!bytes.isEmpty())
        c.lastActiveMs = Clock::monotonicMs();
    buffer += bytes;
    QByteArray answers;
    const bool keep = takeFrames(buffer, answers);
    if (!answers.isEmpty())
        socket->write(answers);
    if (!keep) {
        buffer.clear();
        socket->disconnectFromHost();  // what was answered still leaves
    }
}

bool ModbusServer::takeFrames(QByteArray& buffer, QByteArray& answers)
{
    while (buffer.size() >= kMbapSize) {
        const int length = word(buffer, 4);
        if (length < kMinLength || length > kMaxLength)
            return false;
        const int size = kMbapSize + length;
        if (buffer.size() < size)
            break;
        QByteArray frame = buffer.left(size);
        buffer.remove(0, size);
        // Modbus is protocol id 0; a frame of another protocol is discarded unanswered.
        if (word(frame, 2) != 0)
            continue;
        if (!analysis(frame))
            return false;
        answers += frame;
    }
    return true;
}

bool ModbusServer::analysis(QByteArray& frame)
{
    const int function = quint8(frame[7]);
    start_address = frame.size() >= 10 ? word(frame, 8) : -1;
    quantity = frame.size() >= 12 ? word(frame, 10) : -1;
    switch (function) {
    case 3:
        return funcRead(frame);
    case 6:
    case 16:
        return funcWrite(frame);
    default:
        exceptionReply(frame, IllegalFunction);
        return true;
    }
}

bool ModbusServer::funcRead(QByteArray& frame)
{
    if (frame.size() < 12 || quantity < 1 || quantity > kMaxReadQuantity) {
        exceptionReply(frame, IllegalValue);
        return true;
    }
    if (start_address + quantity > 0x10000) {
        exceptionReply(frame, IllegalAddress);
        return true;
    }
    registers.clear();
    if (!hopToGui(&ModbusServer::onRecvRequest))
        return false;
    frame.truncate(8);
    putWord(frame, 4, 2 * quantity + 3);
    frame.append(char(2 * quantity));
    appendData(frame);
    return true;
}

bool ModbusServer::funcWrite(QByteArray& frame)
{
    const bool single = quint8(frame[7]) == 6;
    int first = start_address;
    int count = 1;
    int clearValue = -1;  // the value written to register 4, -1 when it is not written
    if (single) {
        if (frame.size() < 12) {
            exceptionReply(frame, IllegalValue);
            return true;
        }
        if (first == REG_CLEAR_COUNT)
            clearValue = quantity;  // function 6 carries the value where function 16 has the count
    } else {
        count = quantity;
        if (frame.size() < 13 || count < 1 || count > kMaxWriteQuantity || quint8(frame[12]) != 2 * count
            || frame.size() < 13 + 2 * count) {
            exceptionReply(frame, IllegalValue);
            return true;
        }
    }
    if (first + count > 0x10000 || first + count - 1 > kLastWritable) {
        exceptionReply(frame, IllegalAddress);
        return true;
    }
    if (!single && first <= REG_CLEAR_COUNT && REG_CLEAR_COUNT < first + count)
        clearValue = word(frame, 13 + 2 * (REG_CLEAR_COUNT - first));
    if (clearValue == 1) {
        counters_cleared = false;
        if (!hopToGui(&ModbusServer::modifyData))
            return false;
        if (!counters_cleared) {
            // Never answered as done when nothing was cleared.
            exceptionReply(frame, DeviceFailure);
            return true;
        }
    }
    writeReply(frame);
    return true;
}

void ModbusServer::appendData(QByteArray& frame)
{
    for (int i = start_address; i < start_address + quantity; ++i)
        appendWord(frame, i < registers.size() ? registers.at(i) : 0);
}

void ModbusServer::setModifyStauts(bool cleared)
{
    counters_cleared = cleared;
}

bool ModbusServer::hopToGui(void (ModbusServer::*signal)())
{
    if (QThread::currentThread() == thread()) {
        emit(this->*signal)();
        return true;
    }
    auto hop = QSharedPointer<GuiHop>::create();
    {
        QMutexLocker lock(&hopMutex);
        if (closing)
            return false;
        currentHop = hop;
    }
    QMetaObject::invokeMethod(
        this,
        [this, hop, signal] {
            QMutexLocker lock(&hop->mutex);
            if (hop->abandoned)
                return;
            emit(this->*signal)();
            hop->handled = true;
            hop->done.wakeAll();
        },
        Qt::QueuedConnection);
    bool handled = false;
    {
        QMutexLocker lock(&hop->mutex);
        while (!hop->handled && !hop->abandoned)
            hop->done.wait(&hop->mutex);
        handled = hop->handled;
    }
    QMutexLocker lock(&hopMutex);
    currentHop.reset();
    return handled;
}
